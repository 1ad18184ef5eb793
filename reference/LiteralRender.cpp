// The literal renderer: each step of the definition as written, checked the
// way the program checks it, and nothing precomputed.
#include "reference/LiteralRender.h"

#include "pixels/CheckedArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A source row read as the byte row it is: indexes within the row, and with
// the row limit 0..32767 only.
std::uint8_t ReadByte(const TBitmap& Src, const std::uint8_t* Row, std::int32_t Index, bool RowLimit)
{
    // With RowLimit on, an index above MaxIndex raises even where the row is longer: at width
    // 10923 the last byte is 32768, one past the limit. The product is taken in 64 bits so a wide
    // Src cannot overflow it.
    if (Index < 0 || (RowLimit && Index > TByteRow::MaxIndex) || std::int64_t(Index) >= std::int64_t(Src.Width()) * 3)
        throw ERangeError();
    return Row[Index];
}

// Byte Index of an output row, likewise.
std::uint8_t& WriteByte(TByteRow Row, std::int32_t Index, bool RowLimit)
{
    // The row's own operator applies the limit; without RowLimit the row's length is the bound and
    // data() goes round the operator.
    if (RowLimit)
        return Row[Index];
    if (Index < 0 || Index >= Row.size())
        throw ERangeError();
    return Row.data()[Index];
}

// The traced point (U, V) located on Src and blended, stored as pixel DX of
// Row: white when outside, in the order of the checks.
void LiteralSample(const TBitmap* Src, long double U, long double V, TByteRow Row, std::int32_t DX, bool RowLimit)
{
    // This must come first: a NaN compares false with everything, so it would pass the tests below
    // and reach Trunc32.
    bool Outside = !std::isfinite(U) || !std::isfinite(V);
    // The sign is tested before truncation, since -0.3 truncates to 0 and would otherwise count as
    // inside.
    if (!Outside)
        Outside = U < 0 || V < 0;
    // Keeps values too large for 32 bits away from Trunc32.
    if (!Outside)
        Outside = std::trunc(U) > std::numeric_limits<std::int32_t>::max() ||
                  std::trunc(V) > std::numeric_limits<std::int32_t>::max();
    std::int32_t IU = 0, IV = 0;
    if (!Outside) {
        IU = Trunc32(U);
        IV = Trunc32(V);
        // The upper bounds use the truncated values, so on a width of 10 a U of 9.7 is still
        // inside and 10.0 is not.
        Outside = !(IU < Src->Width() && IV < Src->Height());
    }
    if (Outside) {
        for (int Ch = 0; Ch < 3; ++Ch)
            WriteByte(Row, CheckedAdd(CheckedMul(3, DX), Ch), RowLimit) = 255;
        return;
    }
    // U and V are not negative here, so both fractions lie in 0 up to but not including 1.
    const long double FU = U - IU;
    const long double FV = V - IV;
    const std::uint8_t* R0 = Src->ScanLine(IV);
    // The last row is its own lower neighbour, and the last column below its own right one, so the
    // blend never reads past the picture.
    const std::uint8_t* R1 = IV == Src->Height() - 1 ? R0 : Src->ScanLine(CheckedAdd(IV, 1));
    const bool LastColumn = IU == Src->Width() - 1;
    for (int Ch = 0; Ch < 3; ++Ch) {
        const std::int32_t I0 = CheckedAdd(CheckedMul(3, IU), Ch);
        const std::int32_t I1 = LastColumn ? I0 : CheckedAdd(CheckedMul(3, CheckedAdd(IU, 1)), Ch);
        // The first digit is the column step and the second the row step: C10 is the right
        // neighbour, C01 the one below.
        const long double C00 = ReadByte(*Src, R0, I0, RowLimit);
        const long double C01 = ReadByte(*Src, R1, I0, RowLimit);
        const long double C10 = ReadByte(*Src, R0, I1, RowLimit);
        const long double C11 = ReadByte(*Src, R1, I1, RowLimit);
        // With C00 = 100, C10 = 200 and FU = 0.25, Top is 125. If Bottom is 50 and FV is 0.5,
        // Value is 87.5 before rounding.
        const long double Top = C00 * (1 - FU) + C10 * FU;
        const long double Bottom = C01 * (1 - FU) + C11 * FU;
        const long double Value = Top * (1 - FV) + Bottom * FV;
        const std::int32_t Byte = Round32(Value);
        if (Byte < 0 || Byte > 255)
            throw ERangeError();
        WriteByte(Row, CheckedAdd(CheckedMul(3, DX), Ch), RowLimit) = static_cast<std::uint8_t>(Byte);
    }
}

} // namespace

// Works backwards: each output pixel is put on the turned plane, turned back about the centre and
// sampled from Src. The angles are in radians. Bounds and sizes are computed before the guards, so
// a rectangle that overflows raises even when Src or Dst is null; Dst is untouched until the
// guards have passed.
void LiteralRotateBitmap(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                         long double AngleY, long double AngleZ, long double ViewZ, bool RowLimit)
{
    // 1. Centre, bounds and the four checked size differences.
    const TPoint3D Center = RectCentroid(Rect);
    TRect Bounds;
    RotatedBounds(Rect, Bounds, AngleX, AngleY, AngleZ, ViewZ);
    // SelW and SelH are wanted only for the overflow check in the subtraction; the casts below
    // keep the compiler from warning about unused values.
    const std::int32_t SelW = CheckedSub(Rect.Right, Rect.Left);
    const std::int32_t SelH = CheckedSub(Rect.Bottom, Rect.Top);
    const std::int32_t OutW = CheckedSub(Bounds.Right, Bounds.Left);
    const std::int32_t OutH = CheckedSub(Bounds.Bottom, Bounds.Top);
    static_cast<void>(SelW);
    static_cast<void>(SelH);

    // 2. Guards (the two size guards are gone).
    if (Src == nullptr)
        return;
    if (Src->PixelFormat() != pf24bit)
        return;
    if (Dst == nullptr)
        return;

    // 3. Size and format.
    Dst->SetWidth(OutW);
    Dst->SetHeight(OutH);
    Dst->SetPixelFormat(pf24bit);

    // 4. The plane through three turned corners.
    const TPoint3D P1 = RotateZ(RotateY(RotateX(Point3D(Rect.Left, Rect.Top, 0), Center, AngleX), Center, AngleY),
                                Center, AngleZ);
    // Three corners fix the plane. Each is turned about X, then Y, then Z, and the loop below has
    // to undo exactly that order.
    const TPoint3D P2 = RotateZ(
        RotateY(RotateX(Point3D(Rect.Left, Rect.Bottom, 0), Center, AngleX), Center, AngleY), Center, AngleZ);
    const TPoint3D P3 = RotateZ(
        RotateY(RotateX(Point3D(Rect.Right, Rect.Bottom, 0), Center, AngleX), Center, AngleY), Center, AngleZ);
    long double A, B, C, D;
    PlaneFromPoints(P1, P2, P3, A, B, C, D);

    // 5. Every output pixel.
    for (std::int64_t Y = Bounds.Top; Y <= std::int64_t(Bounds.Bottom) - 1; ++Y) {
        // X and Y are picture coordinates and may be negative; DX and DY count from the corner of
        // Bounds. With Bounds.Top = -5, the row Y = -5 is stored as row 0.
        const std::int32_t DY = CheckedSub(static_cast<std::int32_t>(Y), Bounds.Top);
        if (DY < 0 || DY >= Dst->Height())
            continue;
        TByteRow Row = Dst->ScanLine(DY);
        // The counter and the bound are 64-bit, so neither the subtraction nor the last increment
        // can overflow at the ends of the 32-bit range.
        for (std::int64_t X = Bounds.Left; X <= std::int64_t(Bounds.Right) - 1; ++X) {
            const std::int32_t DX = CheckedSub(static_cast<std::int32_t>(X), Bounds.Left);
            if (DX < 0 || DX >= Dst->Width())
                continue;
            TPoint3D S = PointOnPlane(A, B, C, D, static_cast<long double>(X), static_cast<long double>(Y));
            // The turns are undone last one first, with negated angles. Rotations about different
            // axes do not commute, so another order would miss the source point. Afterwards S.X
            // and S.Y are positions on Src.
            S = RotateZ(S, Center, -AngleZ);
            S = RotateY(S, Center, -AngleY);
            S = RotateX(S, Center, -AngleX);
            LiteralSample(Src, S.X, S.Y, Row, DX, RowLimit);
        }
    }
    // 6. Dst keeps the size OutW x OutH.
}

void LiteralRotateBitmapDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                            long double AngleY, long double AngleZ, long double ViewZ, bool RowLimit)
{
    // ViewZ is a distance, not an angle, and is passed on unconverted.
    LiteralRotateBitmap(Src, Rect, Dst, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ, RowLimit);
}

// Follows the same path as LiteralRotateBitmap, but finds the plane point along a ray from the
// eye. The angles go into TTurn in degrees and are converted separately for the rotations made
// here.
void LiteralRotateBitmapPerspectiveDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                                       long double AngleY, long double AngleZ, long double ViewZ, bool RowLimit)
{
    // 1. Centre, the box of the projected outline, the checked sizes.
    const TPoint3D Center = RectCentroid(Rect);
    TTurn Turn;
    Turn.AngleX = AngleX;
    Turn.AngleY = AngleY;
    Turn.AngleZ = AngleZ;
    Turn.ViewZ = ViewZ;
    Turn.Projection = TProjection::Perspective;
    TRect Bounds;
    TurnedBounds(Rect, Bounds, Turn);
    // The results are dropped; these two calls are there to raise when the rectangle's extent does
    // not fit.
    CheckedSub(Rect.Right, Rect.Left);
    CheckedSub(Rect.Bottom, Rect.Top);
    const std::int32_t OutW = CheckedSub(Bounds.Right, Bounds.Left);
    const std::int32_t OutH = CheckedSub(Bounds.Bottom, Bounds.Top);

    // 2. Guards.
    if (Src == nullptr || Src->PixelFormat() != pf24bit || Dst == nullptr)
        return;

    // 3. Size and format.
    Dst->SetWidth(OutW);
    Dst->SetHeight(OutH);
    Dst->SetPixelFormat(pf24bit);

    // 4. The plane through three turned corners, and the plane's value at the
    //    eye negated.
    const long double RX = AngleX * DegToRad, RY = AngleY * DegToRad, RZ = AngleZ * DegToRad;
    const TPoint3D P1 = RotateZ(RotateY(RotateX(Point3D(Rect.Left, Rect.Top, 0), Center, RX), Center, RY), Center, RZ);
    const TPoint3D P2 =
        RotateZ(RotateY(RotateX(Point3D(Rect.Left, Rect.Bottom, 0), Center, RX), Center, RY), Center, RZ);
    const TPoint3D P3 =
        RotateZ(RotateY(RotateX(Point3D(Rect.Right, Rect.Bottom, 0), Center, RX), Center, RY), Center, RZ);
    long double A, B, C, D;
    PlaneFromPoints(P1, P2, P3, A, B, C, D);
    const long double V = ViewZ;
    // A ray point is (Center.X + T * RayX, Center.Y + T * RayY, V - T * V). Put into A*x + B*y +
    // C*z + D = 0 and solved for T, this gives Num / Den. Num does not depend on the pixel, so it
    // is computed once.
    const long double Num = -(A * Center.X + B * Center.Y + C * V + D);

    // 5. Every output pixel: the ray from the eye (Center.X, Center.Y, V)
    //    through (X, Y, 0) meets the plane at parameter T.
    for (std::int64_t Y = Bounds.Top; Y <= std::int64_t(Bounds.Bottom) - 1; ++Y) {
        const std::int32_t DY = CheckedSub(static_cast<std::int32_t>(Y), Bounds.Top);
        TByteRow Row = Dst->ScanLine(DY);
        for (std::int64_t X = Bounds.Left; X <= std::int64_t(Bounds.Right) - 1; ++X) {
            const std::int32_t DX = CheckedSub(static_cast<std::int32_t>(X), Bounds.Left);
            const long double RayX = static_cast<long double>(X) - Center.X;
            const long double RayY = static_cast<long double>(Y) - Center.Y;
            // For a flat plane with A = B = D = 0, C = 1 and V = 100, Num and Den are both -100,
            // so T = 1 and the pixel maps to itself.
            const long double Den = A * RayX + B * RayY - C * V;
            const long double T = Num / Den;
            // A ray parallel to the plane makes Den 0 and T infinite or NaN; a T of 0 or less
            // meets the plane at or behind the eye. Both give white.
            if (!std::isfinite(T) || !(T > 0)) {
                for (int Ch = 0; Ch < 3; ++Ch)
                    WriteByte(Row, CheckedAdd(CheckedMul(3, DX), Ch), RowLimit) = 255;
                continue;
            }
            TPoint3D S = Point3D(Center.X + T * RayX, Center.Y + T * RayY, V - T * V);
            // Undoes Z, Y, X in that order, using the angles in radians.
            S = RotateZ(S, Center, -RZ);
            S = RotateY(S, Center, -RY);
            S = RotateX(S, Center, -RX);
            LiteralSample(Src, S.X, S.Y, Row, DX, RowLimit);
        }
    }
}

namespace {

// One turn traced literally: the plane, the centre and the angles in
// radians, every point turned back by its own three rotations.
struct TLiteralTrace {
    // Center, the angles and the plane must be filled in before Trace is called. Num and V are
    // read only when Perspective is set.
    TPoint3D Center;
    long double A = 0, B = 0, C = 0, D = 0, Num = 0, V = 0;
    long double RX = 0, RY = 0, RZ = 0;
    bool Perspective = false;

    // False when the ray misses the plane in front of the eye.
    bool Trace(long double X, long double Y, long double& U, long double& W) const
    {
        // On a miss U and W keep what the caller put there, so the result has to be checked before
        // they are used. The second coordinate is called W because V is the eye's height.
        TPoint3D S;
        if (Perspective) {
            const long double RayX = X - Center.X;
            const long double RayY = Y - Center.Y;
            const long double Den = A * RayX + B * RayY - C * V;
            const long double T = Num / Den;
            if (!std::isfinite(T) || !(T > 0))
                return false;
            S = Point3D(Center.X + T * RayX, Center.Y + T * RayY, V - T * V);
        } else {
            // Without perspective there is no miss to report; a non-finite point is passed on and
            // the callers test for it.
            S = PointOnPlane(A, B, C, D, X, Y);
        }
        S = RotateZ(S, Center, -RZ);
        S = RotateY(S, Center, -RY);
        S = RotateX(S, Center, -RX);
        U = S.X;
        W = S.Y;
        return true;
    }
};

// Accepts U from 0 up to but not including the width, and V likewise. A point that passes is
// therefore fit for Trunc32 in LiteralValue.
bool OnPicture(const TBitmap& Src, long double U, long double V)
{
    return std::isfinite(U) && std::isfinite(V) && !(U < 0) && !(V < 0) && U < Src.Width() && V < Src.Height();
}

// Col and Row are clamped, so a neighbour beyond the border repeats the edge pixel. Src needs at
// least one pixel, or the clamp would give -1; for an empty Src both OnPicture and the coverage
// count fail first.
long double Channel(const TBitmap& Src, std::int64_t Col, std::int64_t Row, int Ch)
{
    Col = std::min<std::int64_t>(std::max<std::int64_t>(Col, 0), Src.Width() - 1);
    Row = std::min<std::int64_t>(std::max<std::int64_t>(Row, 0), Src.Height() - 1);
    return Src.ScanLine(static_cast<std::int32_t>(Row))[3 * Col + Ch];
}

// The value of one channel at a point on the picture, before rounding.
long double LiteralValue(const TBitmap& Src, TSampling Sampling, long double U, long double V, int Ch)
{
    // The callers pass points that are not negative, so truncation rounds down and the fractions
    // stay below 1.
    const std::int64_t IU = Trunc32(U), IV = Trunc32(V);
    const long double FU = U - IU, FV = V - IV;
    if (Sampling == TSampling::Nearest) {
        std::int64_t Col = IU, Row = IV;
        // Ties go to the even index: 2.5 gives 2 and 3.5 gives 4. The result may be one past the
        // last column, which Channel pulls back.
        if (FU > 0.5L || (FU == 0.5L && IU % 2 == 1))
            Col = IU + 1;
        if (FV > 0.5L || (FV == 0.5L && IV % 2 == 1))
            Row = IV + 1;
        return Channel(Src, Col, Row, Ch);
    }
    if (Sampling == TSampling::Bicubic) {
        // Cubic convolution weights for the pixels at -1, 0, 1 and 2, summing to 1. F = 0 gives 0,
        // 1, 0, 0; F = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625. The negative weights can push a
        // result outside 0..255, which is why LiteralRenderTurn clamps.
        auto Weights = [](long double F, long double* W) {
            W[0] = ((-0.5L * F + 1) * F - 0.5L) * F;
            W[1] = (1.5L * F - 2.5L) * F * F + 1;
            W[2] = ((-1.5L * F + 2) * F + 0.5L) * F;
            W[3] = (0.5L * F - 0.5L) * F * F;
        };
        long double A[4], B[4], R[4];
        Weights(FU, A);
        Weights(FV, B);
        // Blends four rows horizontally, from IV - 1 to IV + 2, before B blends the results
        // vertically.
        for (int K = 0; K < 4; ++K)
            R[K] = A[0] * Channel(Src, IU - 1, IV - 1 + K, Ch) + A[1] * Channel(Src, IU, IV - 1 + K, Ch) +
                   A[2] * Channel(Src, IU + 1, IV - 1 + K, Ch) + A[3] * Channel(Src, IU + 2, IV - 1 + K, Ch);
        return B[0] * R[0] + B[1] * R[1] + B[2] * R[2] + B[3] * R[3];
    }
    // Bilinear blend; on the last column or row Channel returns the edge pixel again for the
    // missing neighbour.
    const long double Top = Channel(Src, IU, IV, Ch) * (1 - FU) + Channel(Src, IU + 1, IV, Ch) * FU;
    const long double Bottom = Channel(Src, IU, IV + 1, Ch) * (1 - FU) + Channel(Src, IU + 1, IV + 1, Ch) * FU;
    return Top * (1 - FV) + Bottom * FV;
}

// A traced point sampled: 255 when it missed, or lies off the picture and is
// not to be clamped onto it.
long double PointValue(const TBitmap& Src, TSampling Sampling, bool Traced, long double U, long double V,
                       bool Clamped, int Ch)
{
    // Non-finite values are turned away before the clamp, which could otherwise make an ordinary
    // position out of an infinity.
    if (!Traced || !std::isfinite(U) || !std::isfinite(V))
        return 255;
    if (Clamped) {
        // The limit is the last pixel's own position, so U = -0.4 becomes 0 and takes the edge
        // colour instead of white.
        U = std::min(std::max(U, 0.0L), static_cast<long double>(Src.Width() - 1));
        V = std::min(std::max(V, 0.0L), static_cast<long double>(Src.Height() - 1));
    } else if (!OnPicture(Src, U, V)) {
        return 255;
    }
    return LiteralValue(Src, Sampling, U, V, Ch);
}

long double Offset(int I, int N) { return static_cast<long double>(2 * I + 1) / (2 * N) - 0.5L; }

// Samples along one axis for a source step of E pixels, so a step of 3 takes 4. It never returns
// 1; PixelValue picks that itself when both steps are small. Powers of two keep Offset exact in
// binary.
int Count(long double E)
{
    if (E <= 1)
        return 2;
    if (E <= 4)
        return 4;
    if (E <= 8)
        return 8;
    return 16;
}

// The pixel's value per channel before the final rounding; White set when
// the pixel is white whatever its value.
void PixelValue(const TBitmap& Src, const TLiteralTrace& T, TSampling Sampling, std::int64_t X, std::int64_t Y,
                bool Clamped, long double* Value, bool& White)
{
    const long double LX = static_cast<long double>(X), LY = static_cast<long double>(Y);
    White = false;
    if (Sampling != TSampling::Area) {
        long double U = 0, V = 0;
        const bool Traced = T.Trace(LX, LY, U, V);
        // When Clamped is set, a point off the picture is not white here, because the caller's
        // coverage count already accounts for the edge.
        if (!Traced || !std::isfinite(U) || !std::isfinite(V) || (!Clamped && !OnPicture(Src, U, V))) {
            White = true;
            return;
        }
        for (int Ch = 0; Ch < 3; ++Ch)
            Value[Ch] = PointValue(Src, Sampling, Traced, U, V, Clamped, Ch);
        return;
    }
    // Traces the pixel and its right and lower neighbours to measure how far the source point
    // moves per output step.
    long double U0 = 0, V0 = 0, U1 = 0, V1 = 0, U2 = 0, V2 = 0;
    const bool T0 = T.Trace(LX, LY, U0, V0);
    const bool T1 = T.Trace(LX + 1, LY, U1, V1);
    const bool T2 = T.Trace(LX, LY + 1, U2, V2);
    // The finest grid stands when one of the three traces misses or is not finite, as no step can
    // be measured then.
    int NX = 16, NY = 16;
    if (T0 && T1 && T2 && std::isfinite(U0) && std::isfinite(V0) && std::isfinite(U1) && std::isfinite(V1) &&
        std::isfinite(U2) && std::isfinite(V2)) {
        const long double EX = std::max(std::fabs(U1 - U0), std::fabs(V1 - V0));
        const long double EY = std::max(std::fabs(U2 - U0), std::fabs(V2 - V0));
        // At a step of one source pixel or less on both axes, a single sample at the pixel's
        // middle is enough. Otherwise each axis is counted alone: EX = 3 and EY = 0.5 give a grid
        // of 4 by 2.
        if (EX <= 1 && EY <= 1) {
            NX = NY = 1;
        } else {
            NX = Count(EX);
            NY = Count(EY);
        }
    }
    for (int Ch = 0; Ch < 3; ++Ch) {
        long double Sum = 0;
        for (int J = 0; J < NY; ++J)
            for (int I = 0; I < NX; ++I) {
                long double U = 0, V = 0;
                const bool Traced = T.Trace(LX + Offset(I, NX), LY + Offset(J, NY), U, V);
                // A sub-point that misses adds 255, and so does one off the picture unless
                // Clamped, so such pixels shade towards white.
                Sum = Sum + PointValue(Src, TSampling::Bilinear, Traced, U, V, Clamped, Ch);
            }
        Value[Ch] = Sum / (NX * NY);
    }
}

} // namespace

// Renders a turn with the sampling and edge handling it asks for. Each output pixel gets a
// coverage count, then a value from PixelValue, then a mix with white, and is rounded last. As in
// the functions above, sizes are checked before the guards and Dst is changed after them.
void LiteralRenderTurn(const TBitmap* Src, const TRect& Rect, const TTurn& Turn, TBitmap* Dst)
{
    TRect Bounds;
    TurnedBounds(Rect, Bounds, Turn);
    CheckedSub(Rect.Right, Rect.Left);
    CheckedSub(Rect.Bottom, Rect.Top);
    const std::int32_t OutW = CheckedSub(Bounds.Right, Bounds.Left);
    const std::int32_t OutH = CheckedSub(Bounds.Bottom, Bounds.Top);
    if (Src == nullptr || Src->PixelFormat() != pf24bit || Dst == nullptr)
        return;
    Dst->SetWidth(OutW);
    Dst->SetHeight(OutH);
    Dst->SetPixelFormat(pf24bit);

    // The order matters: Turned reads the centre and the angles, and Num needs the finished plane.
    TLiteralTrace T;
    T.Center = RectCentroid(Rect);
    T.RX = Turn.AngleX * DegToRad;
    T.RY = Turn.AngleY * DegToRad;
    T.RZ = Turn.AngleZ * DegToRad;
    T.Perspective = Turn.Projection == TProjection::Perspective;
    T.V = Turn.ViewZ;
    auto Turned = [&](std::int32_t X, std::int32_t Y) {
        return RotateZ(RotateY(RotateX(Point3D(X, Y, 0), T.Center, T.RX), T.Center, T.RY), T.Center, T.RZ);
    };
    PlaneFromPoints(Turned(Rect.Left, Rect.Top), Turned(Rect.Left, Rect.Bottom), Turned(Rect.Right, Rect.Bottom),
                    T.A, T.B, T.C, T.D);
    T.Num = -(T.A * T.Center.X + T.B * T.Center.Y + T.C * T.V + T.D);

    for (std::int64_t Y = Bounds.Top; Y < Bounds.Bottom; ++Y) {
        std::uint8_t* Row = Dst->ScanLine(static_cast<std::int32_t>(Y - Bounds.Top)).data();
        for (std::int64_t X = Bounds.Left; X < Bounds.Right; ++X) {
            // The offset stays inside the row because Dst was given the width of Bounds above.
            std::uint8_t* Out = Row + 3 * (X - Bounds.Left);
            // Coverage: how many of the 4 x 4 sub-points land on the picture.
            int K = 16;
            // Without smooth edges K stays 16, so the pixel is neither skipped as uncovered nor
            // mixed with white.
            if (Turn.SmoothEdges) {
                K = 0;
                for (int J = 0; J < 4; ++J)
                    for (int I = 0; I < 4; ++I) {
                        // A source pixel reaches half a pixel to each side of its position, so the
                        // picture spans -0.5 to Width - 0.5 here, not 0 to Width as in OnPicture.
                        long double U = 0, V = 0;
                        if (T.Trace(static_cast<long double>(X) + Offset(I, 4),
                                    static_cast<long double>(Y) + Offset(J, 4), U, V) &&
                            std::isfinite(U) && std::isfinite(V) && U >= -0.5L && V >= -0.5L &&
                            U < Src->Width() - 0.5L && V < Src->Height() - 0.5L)
                            ++K;
                    }
            }
            long double Value[3] = {255, 255, 255};
            bool White = K == 0;
            // SmoothEdges is passed as Clamped: K already carries the share of white, and
            // whitening the samples too would count the edge twice.
            if (!White)
                PixelValue(*Src, T, Turn.Sampling, X, Y, Turn.SmoothEdges, Value, White);
            for (int Ch = 0; Ch < 3; ++Ch) {
                if (White) {
                    Out[Ch] = 255;
                    continue;
                }
                long double C = Value[Ch];
                // Mixes by coverage: C = 100 with K = 4 gives (400 + 255 * 12) / 16 = 216.25.
                if (Turn.SmoothEdges)
                    C = (C * K + 255 * (16 - K)) / 16;
                const std::int32_t Byte = Round32(C);
                // Clamps where LiteralSample would raise, since bicubic values may overshoot.
                Out[Ch] = static_cast<std::uint8_t>(Byte < 0 ? 0 : Byte > 255 ? 255 : Byte);
            }
        }
    }
}
