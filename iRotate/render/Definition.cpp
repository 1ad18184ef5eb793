// The renderer's definition: what byte every output pixel gets. Output pixel
// (x, y) is lifted onto the plane of the turned selection, turned back onto
// the picture (Z, then Y, then X, by the opposite angles), located on a pixel
// cell, and its channels blended bilinearly and rounded, all in extended
// precision in the order written here, with every index checked.
//
// The perspective projection traces along the ray from the eye instead
// (docs/perspective.md, step 6); ExactSample, the location and blend of a
// traced point, is the same for both.
//
// Guarantees: the bytes and errors are those of PointOnPlane, RotateZ,
// RotateY and RotateX called per pixel (the rotations share their bodies with
// those functions, so the equality holds by construction), followed by the
// checked reads and stores of the rows. The faster tiers elsewhere are
// measured against this file and fall back to it.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Rotation.h"
#include "pixels/CheckedArithmetic.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace RenderInternal {

namespace {

// One source byte, checked as a row of bytes 0..32767 is checked.
std::uint8_t SourceByte(const std::uint8_t* Row, std::int64_t RowBytes, std::int32_t Index)
{
    if (Index < 0 || Index > MaxRowByte || Index >= RowBytes)
        throw ERangeError();
    return Row[Index];
}

// The truncation of 0 <= X < 2^31 - 1, without the x87 truncation (which
// switches the rounding mode twice, slowly): X rounded to double is within
// half a unit of its last place, so it truncates to trunc(X) or, rounded up
// across a whole number, to one more; the exact comparison decides which.
std::int32_t TruncBelow32(long double X)
{
    const std::int32_t I = static_cast<std::int32_t>(static_cast<double>(X));
    return static_cast<long double>(I) > X ? I - 1 : I;
}

// One channel blended from its four neighbours (top-left, bottom-left,
// top-right, bottom-right) and rounded to nearest, ties to even; a value
// outside a byte raises ERangeError.
std::uint8_t BlendChannel(long double C00, long double C01, long double C10, long double C11, long double FU,
                          long double FV)
{
    const long double Top = C00 * (1 - FU) + C10 * FU;
    const long double Bottom = C01 * (1 - FU) + C11 * FU;
    const std::int32_t Value = Round32(Top * (1 - FV) + Bottom * FV);
    if (Value < 0 || Value > 255)
        throw ERangeError();
    return static_cast<std::uint8_t>(Value);
}

} // namespace

TBackTrace MakeBackTrace(const TRect& Rect, const TPoint3D& Center, long double AngleX, long double AngleY,
                         long double AngleZ)
{
    TBackTrace T;
    T.Center = Center;
    // Three corners of the selection turned in the order of the outline; they
    // span the plane every output pixel is lifted onto.
    const TPoint3DArray Corners = RectCorners3D(Rect);
    const TTurnSines Sines = TurnSines(AngleX, AngleY, AngleZ);
    TPoint3D P[3];
    for (int I = 0; I < 3; ++I)
        P[I] = TurnPoint(Corners[static_cast<std::size_t>(I)], T.Center, Sines);
    PlaneFromPoints(P[0], P[1], P[2], T.A, T.B, T.C, T.D);
    SinCos(-AngleX, T.SinX, T.CosX);
    SinCos(-AngleY, T.SinY, T.CosY);
    SinCos(-AngleZ, T.SinZ, T.CosZ);
    return T;
}

void TraceBack(const TBackTrace& T, long double X, long double Y, long double& U, long double& V)
{
    TPoint3D S = PointOnPlane(T.A, T.B, T.C, T.D, X, Y);
    S = RotateZSinCos(S, T.Center, T.SinZ, T.CosZ);
    S = RotateYSinCos(S, T.Center, T.SinY, T.CosY);
    S = RotateXSinCos(S, T.Center, T.SinX, T.CosX);
    U = S.X;
    V = S.Y;
}

// Outside, in this order: not finite (an edge-on plane), negative (truncation
// toward zero would fold -1 < u < 0 onto column 0 with a negative weight; -0
// stays inside), beyond 32 bits when truncated, beyond the picture. For a
// finite u >= 0 and W < 2^31 the last two say the same as u >= W (the
// truncation of u is at least W exactly when u is), and so for v.
bool Locate(long double U, long double V, std::int32_t W, std::int32_t H, std::int32_t& IU, std::int32_t& IV,
            long double& FU, long double& FV)
{
    if (!std::isfinite(U) || !std::isfinite(V))
        return false;
    if (U < 0 || V < 0)
        return false;
    if (U >= W || V >= H)
        return false;
    IU = TruncBelow32(U);
    IV = TruncBelow32(V);
    FU = U - IU;
    FV = V - IV;
    return true;
}

void ExactPixel(const TBackTrace& T, const TBitmap& Src, std::int32_t X, std::int32_t Y, TByteRow Row,
                std::int32_t DX)
{
    long double U, V;
    TraceBack(T, X, Y, U, V);
    ExactSample(U, V, Src, Row, DX);
}

void ExactSample(long double U, long double V, const TBitmap& Src, TByteRow Row, std::int32_t DX)
{
    auto Store = [&](int Ch, std::uint8_t Value) { Row[CheckedAdd(CheckedMul(3, DX), Ch)] = Value; };
    const std::int32_t W = Src.Width();
    const std::int32_t H = Src.Height();
    std::int32_t IU = 0, IV = 0;
    long double FU = 0, FV = 0;
    if (!Locate(U, V, W, H, IU, IV, FU, FV)) {
        for (int Ch = 0; Ch < 3; ++Ch)
            Store(Ch, std::uint8_t(255));
        return;
    }
    const std::int64_t RowBytes = std::int64_t(W) * 3;
    const std::uint8_t* R0 = Src.ScanLine(IV);
    const std::uint8_t* R1 = IV == H - 1 ? R0 : Src.ScanLine(CheckedAdd(IV, 1));
    const bool LastColumn = IU == W - 1;
    for (int Ch = 0; Ch < 3; ++Ch) {
        const std::int32_t I0 = CheckedAdd(CheckedMul(3, IU), Ch);
        const std::int32_t I1 = LastColumn ? I0 : CheckedAdd(CheckedMul(3, CheckedAdd(IU, 1)), Ch);
        const long double C00 = SourceByte(R0, RowBytes, I0);
        const long double C01 = SourceByte(R1, RowBytes, I0);
        const long double C10 = SourceByte(R0, RowBytes, I1);
        const long double C11 = SourceByte(R1, RowBytes, I1);
        Store(Ch, BlendChannel(C00, C01, C10, C11, FU, FV));
    }
}

// ExactSample without the row limit: every index lies within the picture
// (Locate saw to that) and the output row, so nothing but the blend's own
// range is checked; the blend is the same.
void ExactSampleWide(long double U, long double V, const TBitmap& Src, std::uint8_t* Out)
{
    const std::int32_t W = Src.Width();
    const std::int32_t H = Src.Height();
    std::int32_t IU = 0, IV = 0;
    long double FU = 0, FV = 0;
    if (!Locate(U, V, W, H, IU, IV, FU, FV)) {
        Out[0] = Out[1] = Out[2] = 255;
        return;
    }
    const std::ptrdiff_t Column = 3 * std::ptrdiff_t(IU);
    const std::uint8_t* R0 = Src.ScanLine(IV) + Column;
    const std::uint8_t* R1 = (IV == H - 1 ? Src.ScanLine(IV) : Src.ScanLine(IV + 1)) + Column;
    const int Next = IU == W - 1 ? 0 : 3;
    for (int Ch = 0; Ch < 3; ++Ch)
        Out[Ch] = BlendChannel(R0[Ch], R1[Ch], R0[Next + Ch], R1[Next + Ch], FU, FV);
}

TPerspectiveTrace MakePerspectiveTrace(const TRect& Rect, long double AngleX, long double AngleY,
                                       long double AngleZ, long double V)
{
    TPerspectiveTrace T;
    T.Back = MakeBackTrace(Rect, RectCentroid(Rect), AngleX, AngleY, AngleZ);
    T.V = V;
    const TBackTrace& B = T.Back;
    T.Num = -(B.A * B.Center.X + B.B * B.Center.Y + B.C * V + B.D);
    return T;
}

bool PerspectiveTraceBack(const TPerspectiveTrace& T, long double X, long double Y, long double& U,
                          long double& V)
{
    const TBackTrace& B = T.Back;
    const long double DX = X - B.Center.X;
    const long double DY = Y - B.Center.Y;
    const long double Den = B.A * DX + B.B * DY - B.C * T.V;
    // Den = 0 gives an infinity or a not-a-number here, never a trap: both
    // fail the test below, as a ray parallel to the plane must.
    const long double Tr = T.Num / Den;
    if (!(std::isfinite(Tr) && Tr > 0))
        return false;
    TPoint3D S = Point3D(B.Center.X + Tr * DX, B.Center.Y + Tr * DY, T.V - Tr * T.V);
    S = RotateZSinCos(S, B.Center, B.SinZ, B.CosZ);
    S = RotateYSinCos(S, B.Center, B.SinY, B.CosY);
    S = RotateXSinCos(S, B.Center, B.SinX, B.CosX);
    U = S.X;
    V = S.Y;
    return true;
}

void ExactPerspectivePixel(const TPerspectiveTrace& T, const TBitmap& Src, std::int32_t X, std::int32_t Y,
                           TByteRow Row, std::int32_t DX)
{
    long double U = 0, V = 0;
    if (!PerspectiveTraceBack(T, X, Y, U, V)) {
        // Not a number is outside: the same three stores as any white pixel.
        U = V = std::numeric_limits<long double>::quiet_NaN();
    }
    ExactSample(U, V, Src, Row, DX);
}

void ExactRowPixel(const TRowJob& J, std::int32_t DX)
{
    const TFillMaps& M = *J.M;
    if (M.Sampled()) {
        ExactSampledPixel(J, DX);
        return;
    }
    const std::int32_t X = J.Left + DX;
    if (M.RowLimit) {
        if (M.Perspective)
            ExactPerspectivePixel(M.PTrace, *M.Src, X, J.Y, J.Row, DX);
        else
            ExactPixel(M.Trace, *M.Src, X, J.Y, J.Row, DX);
        return;
    }
    long double U = 0, V = 0;
    if (!M.Perspective)
        TraceBack(M.Trace, X, J.Y, U, V);
    else if (!PerspectiveTraceBack(M.PTrace, X, J.Y, U, V))
        U = V = std::numeric_limits<long double>::quiet_NaN();
    ExactSampleWide(U, V, *M.Src, J.Row.data() + 3 * std::ptrdiff_t(DX));
}

} // namespace RenderInternal
