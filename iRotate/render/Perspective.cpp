// The perspective renderer: the definition of every byte (docs/perspective.md,
// step 6), its double-precision map with an error bound per pixel, and the
// scalar kernel and the fill that use them (the AVX2 kernel is
// kernels/Avx2Perspective.cpp).
//
// Guarantees: FillRowsPerspective leaves the bytes of ExactPerspectivePixel
// and raises its errors at the same pixel with the same bytes before it. A
// pixel is written from the double map only when its bound proves the
// decision the extended evaluation takes (outside, or the cell and every
// channel's rounding); every other pixel goes through the definition, in
// pixel order. The sampling is the orthographic renderer's (ExactSample,
// PlaceFast, BlendDouble).
#include "iRotate/render/Perspective.h"
#include "iRotate/render/Kernels.h"
#include "iRotate/render/Rotation.h"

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

TPerspectiveMap MakePerspectiveMap(const TPerspectiveTrace& T, const TRect& Bounds)
{
    TPerspectiveMap M;
    const TBackTrace& B = T.Back;
    if (!std::isfinite(T.Num))
        return M;
    if (T.Num == 0) {
        // The eye lies on the plane (an edge-on plane through the centre):
        // t = Num / Den is a zero or not a number for every ray, never above
        // 0, and every pixel white. A den of 0 is below WhiteBelow.
        M.WhiteBelow = std::numeric_limits<double>::infinity();
        M.Place.Usable = M.Usable = true;
        return M;
    }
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

} // namespace

void PerspectivePixel(const TPerspectiveRow& J, std::int32_t DX)
{
    const TPerspectiveMap& M = *J.Map;
    const double Den = (M.G0 + M.GY * J.DY) + M.GX * DX;
    const double NU = (M.NU0 + M.NUY * J.DY) + M.NUX * DX;
    const double NV = (M.NV0 + M.NVY * J.DY) + M.NVX * DX;
    if (!FastPerspectivePixel(M, *J.Source, Den, NU, NV, J.Row.data() + 3 * DX))
        ExactPerspectivePixel(*J.Trace, *J.Src, J.Left + DX, J.Y, J.Row, DX);
}

void FastPerspectiveRowScalar(const TPerspectiveRow& J, std::int32_t Cols)
{
    for (std::int32_t DX = 0; DX < Cols; ++DX)
        PerspectivePixel(J, DX);
}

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
    // The perspective has no sixteen-pixel row: where the AVX-512 kernel is
    // chosen, the eight-pixel one runs (that machine has AVX2 too).
    const TRenderKernel Kernel = CurrentRenderKernel();
    const auto FastRow = Kernel == TRenderKernel::Avx2 || Kernel == TRenderKernel::Avx512 ? FastPerspectiveRowAvx2
                                                                                          : FastPerspectiveRowScalar;
    for (std::int32_t DY = 0; DY < Rows; ++DY) {
        const std::int32_t Y = Bounds.Top + DY;
        const TByteRow Row = Dst.ScanLine(DY);
        if (FastCols > 0)
            FastRow(TPerspectiveRow{&M, &S, &T, &Src, Row, Bounds.Left, Y, DY}, FastCols);
        for (std::int32_t DX = FastCols; DX < Cols; ++DX)
            ExactPerspectivePixel(T, Src, Bounds.Left + DX, Y, Row, DX);
    }
}

} // namespace RenderInternal
