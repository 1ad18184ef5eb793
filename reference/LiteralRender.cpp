// The literal renderer: each step of the definition as written, checked the
// way the program checks it, and nothing precomputed.
#include "reference/LiteralRender.h"

#include "pixels/CheckedArithmetic.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A source row read as the byte row it is: indexes within the row, and with
// the row limit 0..32767 only.
std::uint8_t ReadByte(const TBitmap& Src, const std::uint8_t* Row, std::int32_t Index, bool RowLimit)
{
    if (Index < 0 || (RowLimit && Index > TByteRow::MaxIndex) || std::int64_t(Index) >= std::int64_t(Src.Width()) * 3)
        throw ERangeError();
    return Row[Index];
}

// Byte Index of an output row, likewise.
std::uint8_t& WriteByte(TByteRow Row, std::int32_t Index, bool RowLimit)
{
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
    bool Outside = !std::isfinite(U) || !std::isfinite(V);
    if (!Outside)
        Outside = U < 0 || V < 0;
    if (!Outside)
        Outside = std::trunc(U) > std::numeric_limits<std::int32_t>::max() ||
                  std::trunc(V) > std::numeric_limits<std::int32_t>::max();
    std::int32_t IU = 0, IV = 0;
    if (!Outside) {
        IU = Trunc32(U);
        IV = Trunc32(V);
        Outside = !(IU < Src->Width() && IV < Src->Height());
    }
    if (Outside) {
        for (int Ch = 0; Ch < 3; ++Ch)
            WriteByte(Row, CheckedAdd(CheckedMul(3, DX), Ch), RowLimit) = 255;
        return;
    }
    const long double FU = U - IU;
    const long double FV = V - IV;
    const std::uint8_t* R0 = Src->ScanLine(IV);
    const std::uint8_t* R1 = IV == Src->Height() - 1 ? R0 : Src->ScanLine(CheckedAdd(IV, 1));
    const bool LastColumn = IU == Src->Width() - 1;
    for (int Ch = 0; Ch < 3; ++Ch) {
        const std::int32_t I0 = CheckedAdd(CheckedMul(3, IU), Ch);
        const std::int32_t I1 = LastColumn ? I0 : CheckedAdd(CheckedMul(3, CheckedAdd(IU, 1)), Ch);
        const long double C00 = ReadByte(*Src, R0, I0, RowLimit);
        const long double C01 = ReadByte(*Src, R1, I0, RowLimit);
        const long double C10 = ReadByte(*Src, R0, I1, RowLimit);
        const long double C11 = ReadByte(*Src, R1, I1, RowLimit);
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

void LiteralRotateBitmap(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                         long double AngleY, long double AngleZ, long double ViewZ, bool RowLimit)
{
    // 1. Centre, bounds and the four checked size differences.
    const TPoint3D Center = RectCentroid(Rect);
    TRect Bounds;
    RotatedBounds(Rect, Bounds, AngleX, AngleY, AngleZ, ViewZ);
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
    const TPoint3D P2 = RotateZ(
        RotateY(RotateX(Point3D(Rect.Left, Rect.Bottom, 0), Center, AngleX), Center, AngleY), Center, AngleZ);
    const TPoint3D P3 = RotateZ(
        RotateY(RotateX(Point3D(Rect.Right, Rect.Bottom, 0), Center, AngleX), Center, AngleY), Center, AngleZ);
    long double A, B, C, D;
    PlaneFromPoints(P1, P2, P3, A, B, C, D);

    // 5. Every output pixel.
    for (std::int64_t Y = Bounds.Top; Y <= std::int64_t(Bounds.Bottom) - 1; ++Y) {
        const std::int32_t DY = CheckedSub(static_cast<std::int32_t>(Y), Bounds.Top);
        if (DY < 0 || DY >= Dst->Height())
            continue;
        TByteRow Row = Dst->ScanLine(DY);
        for (std::int64_t X = Bounds.Left; X <= std::int64_t(Bounds.Right) - 1; ++X) {
            const std::int32_t DX = CheckedSub(static_cast<std::int32_t>(X), Bounds.Left);
            if (DX < 0 || DX >= Dst->Width())
                continue;
            TPoint3D S = PointOnPlane(A, B, C, D, static_cast<long double>(X), static_cast<long double>(Y));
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
    LiteralRotateBitmap(Src, Rect, Dst, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ, RowLimit);
}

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
            const long double Den = A * RayX + B * RayY - C * V;
            const long double T = Num / Den;
            if (!std::isfinite(T) || !(T > 0)) {
                for (int Ch = 0; Ch < 3; ++Ch)
                    WriteByte(Row, CheckedAdd(CheckedMul(3, DX), Ch), RowLimit) = 255;
                continue;
            }
            TPoint3D S = Point3D(Center.X + T * RayX, Center.Y + T * RayY, V - T * V);
            S = RotateZ(S, Center, -RZ);
            S = RotateY(S, Center, -RY);
            S = RotateX(S, Center, -RX);
            LiteralSample(Src, S.X, S.Y, Row, DX, RowLimit);
        }
    }
}
