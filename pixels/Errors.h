#pragma once
// The program's errors and the checked arithmetic that raises them.
//
// Every failed check throws one of the exception types below; its what() is the
// text the user sees (the error report adds a full stop). Integer sizes and
// indexes are 32-bit signed, real arithmetic is done in long double (x87
// extended precision, 64-bit mantissa).
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

// Results are defined in x87 extended precision; elsewhere long double is
// another type and every rendered byte could differ.
static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::radix == 2,
              "rot3d needs long double to be x87 extended precision (64-bit mantissa)");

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

// Real-to-integer conversions. A value that is not finite, or whose integer
// result lies outside the 64-bit range, raises EInvalidOp; a result that does
// not fit 32 bits raises ERangeError. Never undefined, whatever the input.
std::int32_t Trunc32(long double X);   // toward zero: -2.5 -> -2, 2.5 -> 2
std::int32_t Round32(long double X);   // to nearest, ties to even: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2
std::int32_t Ceil32(long double X);    // smallest integer not below: -2.5 -> -2, 2.5 -> 3

// Overflow-checked 32-bit arithmetic: raises EIntOverflow instead of wrapping.
std::int32_t CheckedAdd(std::int32_t A, std::int32_t B);
std::int32_t CheckedSub(std::int32_t A, std::int32_t B);
std::int32_t CheckedMul(std::int32_t A, std::int32_t B);

// Real division that raises instead of producing an infinity or a not-a-number:
// 0/0 raises EInvalidOp, x/0 raises EZeroDivide, an infinite quotient EOverflow.
long double CheckedDiv(long double A, long double B);

// Raises EInvalidOp for a not-a-number and EOverflow for an infinity; returns X.
long double CheckedReal(long double X);
