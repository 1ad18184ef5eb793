// The perspective renderer: the definition of every byte (docs/perspective.md,
// step 6), its double-precision map with an error bound per pixel, and the
// scalar kernel and the fill that use them.
//
// Guarantees: FillRowsPerspective leaves the bytes of ExactPerspectivePixel
// and raises its errors at the same pixel with the same bytes before it. A
// pixel is written from the double map only when its bound proves the
// decision the extended evaluation takes (outside, or the cell and every
// channel's rounding); every other pixel goes through the definition, in
// pixel order. The sampling is the orthographic renderer's (ExactSample,
// PlaceFast, BlendDouble).
#include "iRotate/Perspective.h"
#include "iRotate/RenderKernels.h"
#include "iRotate/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace RenderInternal {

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

namespace {

// The map in double for box pixel (i, j) = (x - Left, y - Top). With the sign
// s of Num folded in, so that the ray meets the plane in front of the eye
// exactly when the denominator is positive:
//   den = G0 + GX i + GY j                      (s times Den)
//   u   = U0 + (NU0 + NUX i + NUY j) / den      (and v likewise)
// since S - C = t (dX, dY, -V) + (0, 0, V) and the back rotation is linear
// about C; t = |Num| / den.
//
// Error bound. Over the box, |dX| <= XM and |dY| <= YM; the terms of Den are
// below DM = |A| XM + |B| YM + |C| |V|, those of the numerators below
// NM = 2 |Num| (XM + YM + |V|) (the back rotation's coefficients are at most
// 2), and the constant parts below BM = |Cx| + |Cy| + 2 |V|. Per pixel, with
// r = 1/den, a = NM r bounds |t| (|dX| + |dY| + |V|) and both |u - U0| and
// |v - V0|, and b = DM r is the relative weight of an error in den. The
// extended evaluation is within 2^-61 b a + 2^-53 (BM + a) of the real map
// (the relative error of Den is 2^-62 b, of t one rounding more, then the
// rotations as in the orthographic bound); the double one, whose
// coefficients are rounded and whose evaluation adds a few roundings of terms
// below 4 NM and 4 DM, within 2^-49 (a (1 + b)) + 2^-52 (BM + a). Together
// below 2^-48 (a (2 + b) + BM): Tol = 2^-44 (a (2 + b) + BM) bounds the gap
// between the two results with a factor 16 to spare. A pixel is taken from the
// double map only when that is at most Tol = 2^-24, i.e.
// a (2 + b) <= 2^20 - BM, and b <= 2^30 (den surely of the sign of Den).
struct TPerspectiveMap {
    bool Usable = false;
    double G0 = 0, GX = 0, GY = 0;
    double NU0 = 0, NUX = 0, NUY = 0, U0 = 0;
    double NV0 = 0, NVX = 0, NVY = 0, V0 = 0;
    double NM = 0, DM = 0, Lim = 0;
    double WhiteBelow = 0;  // den below this: Den surely negative
    TFastMap Place;         // Tol and ValueTol for PlaceFast and the blend
};

constexpr double MapTol = 0x1p-24;
constexpr double MaxB = 0x1p30;

TPerspectiveMap MakePerspectiveMap(const TPerspectiveTrace& T, const TRect& Bounds)
{
    TPerspectiveMap M;
    const TBackTrace& B = T.Back;
    if (!(T.Num != 0 && std::isfinite(T.Num)))
        return M;
    const long double Sign = T.Num > 0 ? 1 : -1;
    const long double AbsNum = std::fabs(T.Num);
    const long double Cx = B.Center.X, Cy = B.Center.Y, V = T.V;
    const long double X0 = Bounds.Left - Cx, Y0 = Bounds.Top - Cy;
    const long double XM = std::max(std::fabs(X0), std::fabs(Bounds.Right - Cx));
    const long double YM = std::max(std::fabs(Y0), std::fabs(Bounds.Bottom - Cy));
    // The back rotation: u - Cx = MUX (Sx - Cx) + MUY (Sy - Cy) + MUZ Sz.
    const long double MUX = B.CosZ * B.CosY;
    const long double MUY = -B.SinZ * B.CosY;
    const long double MUZ = B.SinY;
    const long double MVX = B.SinZ * B.CosX + B.CosZ * B.SinY * B.SinX;
    const long double MVY = B.CosZ * B.CosX - B.SinZ * B.SinY * B.SinX;
    const long double MVZ = -B.CosY * B.SinX;
    M.G0 = static_cast<double>(Sign * (B.A * X0 + B.B * Y0 - B.C * V));
    M.GX = static_cast<double>(Sign * B.A);
    M.GY = static_cast<double>(Sign * B.B);
    M.NU0 = static_cast<double>(AbsNum * (MUX * X0 + MUY * Y0 - MUZ * V));
    M.NUX = static_cast<double>(AbsNum * MUX);
    M.NUY = static_cast<double>(AbsNum * MUY);
    M.U0 = static_cast<double>(Cx + MUZ * V);
    M.NV0 = static_cast<double>(AbsNum * (MVX * X0 + MVY * Y0 - MVZ * V));
    M.NVX = static_cast<double>(AbsNum * MVX);
    M.NVY = static_cast<double>(AbsNum * MVY);
    M.V0 = static_cast<double>(Cy + MVZ * V);
    const long double DM = std::fabs(B.A) * XM + std::fabs(B.B) * YM + std::fabs(B.C) * std::fabs(V);
    const long double NM = 2 * AbsNum * (XM + YM + std::fabs(V));
    const long double BM = std::fabs(Cx) + std::fabs(Cy) + 2 * std::fabs(V);
    M.DM = static_cast<double>(DM);
    M.NM = static_cast<double>(NM);
    M.Lim = static_cast<double>(0x1p20L - BM);
    M.WhiteBelow = -static_cast<double>(DM) / MaxB;
    M.Place.Tol = MapTol;
    M.Place.ValueTol = 512 * MapTol + 1e-9;
    M.Place.Usable = true;
    const double All[] = {M.G0, M.GX, M.GY, M.NU0, M.NUX, M.NUY, M.U0, M.NV0, M.NVX, M.NVY, M.V0, M.DM, M.NM};
    M.Usable = M.Lim > 0 && M.DM > 0 &&
               std::all_of(std::begin(All), std::end(All), [](double X) { return std::isfinite(X); });
    return M;
}

// One pixel from the double map, den and the numerators given. Returns false,
// having written nothing, when the bound cannot prove its bytes.
inline bool FastPerspectivePixel(const TPerspectiveMap& M, const TSource& S, double Den, double NU, double NV,
                                 std::uint8_t* Out)
{
    if (Den < M.WhiteBelow) {
        Out[0] = Out[1] = Out[2] = 255;
        return true;
    }
    const double R = 1 / Den;
    const double A = M.NM * R, B = M.DM * R;
    if (!(Den > 0 && B <= MaxB && A * (2 + B) <= M.Lim))
        return false;
    const double U = M.U0 + NU * R;
    const double V = M.V0 + NV * R;
    int IU = 0, IV = 0;
    switch (PlaceFast(M.Place, S, U, V, IU, IV)) {
    case fpWhite:
        Out[0] = Out[1] = Out[2] = 255;
        return true;
    case fpUndecided:
        return false;
    case fpInside:
        break;
    }
    return BlendDouble(CellAt(S, IU, IV), U - IU, V - IV, M.Place.ValueTol, Out);
}

void FastPerspectiveRow(const TPerspectiveMap& M, const TSource& S, const TPerspectiveTrace& T, const TBitmap& Src,
                        TByteRow Row, std::int32_t Left, std::int32_t Y, std::int32_t DY, std::int32_t Cols)
{
    const double G = M.G0 + M.GY * DY;
    const double NU = M.NU0 + M.NUY * DY;
    const double NV = M.NV0 + M.NVY * DY;
    std::uint8_t* Out = Row.data();
    for (std::int32_t DX = 0; DX < Cols; ++DX) {
        if (!FastPerspectivePixel(M, S, G + M.GX * DX, NU + M.NUX * DX, NV + M.NVX * DX, Out + 3 * DX))
            ExactPerspectivePixel(T, Src, Left + DX, Y, Row, DX);
    }
}

} // namespace

void FillRowsPerspective(const TPerspectiveTrace& T, const TRect& Bounds, const TBitmap& Src, TBitmap& Dst,
                         std::int32_t Rows, std::int32_t Cols)
{
    if (Rows <= 0 || Cols <= 0)
        return;
    ClearUpperState();
    const TPerspectiveMap M = MakePerspectiveMap(T, Bounds);
    TSource S;
    // As in the orthographic fill: a source that is Dst changes under the
    // fill, and only the first MaxRowPixels pixels of a row are addressable.
    const bool Fast =
        CurrentRenderKernel() != TRenderKernel::Exact && M.Usable && &Src != &Dst && MakeSource(Src, S);
    const std::int32_t FastCols = Fast ? std::min(Cols, MaxRowPixels) : 0;
    for (std::int32_t DY = 0; DY < Rows; ++DY) {
        const std::int32_t Y = Bounds.Top + DY;
        const TByteRow Row = Dst.ScanLine(DY);
        if (FastCols > 0)
            FastPerspectiveRow(M, S, T, Src, Row, Bounds.Left, Y, DY, FastCols);
        for (std::int32_t DX = FastCols; DX < Cols; ++DX)
            ExactPerspectivePixel(T, Src, Bounds.Left + DX, Y, Row, DX);
    }
}

} // namespace RenderInternal
