#pragma once
// The program's errors.
//
// Every failed check throws one of the exception types below; its what() is the
// text the user sees (the error report adds a full stop). The checks that
// raise them are in pixels/CheckedArithmetic.h.
#include <stdexcept>
#include <string>

class EError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ERangeError : public EError {
public:
    ERangeError() : EError("Range check error") {}
};

class EIntOverflow : public EError {
public:
    EIntOverflow() : EError("Integer overflow") {}
};

class EInvalidOp : public EError {
public:
    EInvalidOp() : EError("Invalid floating point operation") {}
};

class EZeroDivide : public EError {
public:
    EZeroDivide() : EError("Floating point division by zero") {}
};

class EOverflow : public EError {
public:
    EOverflow() : EError("Floating point overflow") {}
};

// A bitmap larger than the system will allocate.
class EOutOfResources : public EError {
public:
    EOutOfResources() : EError("Out of system resources") {}
};
