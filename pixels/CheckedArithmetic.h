#pragma once
// The rounding and checked-arithmetic rules that every output byte depends on.
//
// Integer sizes and indexes are 32-bit signed; real arithmetic is done in long
// double (x87 extended precision, 64-bit mantissa, rounding to nearest). A
// failed check raises one of the errors of pixels/Errors.h, never undefined
// behaviour, whatever the input.
#include "pixels/Errors.h"

#include <cstdint>
#include <limits>

// Results are defined in x87 extended precision; elsewhere long double is
// another type and every rendered byte could differ.
static_assert(std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::radix == 2,
              "rot3d needs long double to be x87 extended precision (64-bit mantissa)");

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
