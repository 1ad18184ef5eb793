// The checked conversions and arithmetic: each check is made the way a 64-bit
// conversion or a 32-bit assignment would make it, before anything can wrap.
#include "pixels/CheckedArithmetic.h"

#include <cmath>
#include <limits>

namespace {

// 2^63: the first magnitude a 64-bit integer conversion cannot hold.
constexpr long double Two63 = 9223372036854775808.0L;

// Integer result of a conversion, checked the way a 64-bit conversion and a
// 32-bit assignment check it: outside 64 bits (or not a number) is an invalid
// operation, outside 32 bits a range error.
std::int32_t Narrow(long double Whole)
{
    if (!(Whole > -Two63 - 1.0L && Whole < Two63))
        throw EInvalidOp();
    if (Whole < std::numeric_limits<std::int32_t>::min() || Whole > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(Whole);
}

std::int32_t FromWide(std::int64_t V)
{
    if (V < std::numeric_limits<std::int32_t>::min() || V > std::numeric_limits<std::int32_t>::max())
        throw EIntOverflow();
    return static_cast<std::int32_t>(V);
}

} // namespace

std::int32_t Trunc32(long double X)
{
    if (!std::isfinite(X))
        throw EInvalidOp();
    return Narrow(std::trunc(X));
}

std::int32_t Round32(long double X)
{
    if (!std::isfinite(X))
        throw EInvalidOp();
    // roundevenl does not depend on the current rounding mode.
    return Narrow(roundevenl(X));
}

std::int32_t Ceil32(long double X)
{
    if (!std::isfinite(X))
        throw EInvalidOp();
    return Narrow(std::ceil(X));
}

std::int32_t CheckedAdd(std::int32_t A, std::int32_t B) { return FromWide(std::int64_t(A) + B); }
std::int32_t CheckedSub(std::int32_t A, std::int32_t B) { return FromWide(std::int64_t(A) - B); }
std::int32_t CheckedMul(std::int32_t A, std::int32_t B) { return FromWide(std::int64_t(A) * B); }

long double CheckedDiv(long double A, long double B)
{
    if (std::isnan(A) || std::isnan(B))
        throw EInvalidOp();
    if (B == 0) {
        if (A == 0)
            throw EInvalidOp();
        throw EZeroDivide();
    }
    if (std::isinf(A) && std::isinf(B))
        throw EInvalidOp();
    return CheckedReal(A / B);
}

long double CheckedReal(long double X)
{
    if (std::isnan(X))
        throw EInvalidOp();
    if (std::isinf(X))
        throw EOverflow();
    return X;
}
