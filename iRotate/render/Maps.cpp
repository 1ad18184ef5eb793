// The fast maps of both projections and the orthographic traced tier.
//
// Guarantees: MakeFastMap gives a double copy of the exact map together with
// a bound Tol on its error (a position) and ValueTol (a channel value), so
// that every decision the double value takes further than that from its
// border is the decision the exact value takes. TracedPixel writes a pixel
// only when the exact position and a double blend decide all of its bytes;
// SlowPixel hands everything else to the definition. InsideRun finds the
// pixels of a row that the vector kernels may sample without a test; ShiftRow
// copies the rows of an unturned selection.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace RenderInternal {

// The exact evaluation is, as real arithmetic, the affine function whose
// coefficients are derived here (the plane's depth is affine in x and y, the
// three rotations are linear); both it and this copy differ from that
// function by rounding errors only.
//
// Error bound. Let R bound the magnitude of every term that enters the exact
// evaluation: |x|, |y|, the centre, and the terms of the depth
// (|A x| + |B y| + |D|) / |C|. Sines and cosines are at most 1, so every
// intermediate of the three rotations stays below 4R, and each of its ~40
// extended operations adds at most 2^-64 * 4R, spread by at most a factor 2
// per rotation: the extended result is within 2^-55 R of the real one. The
// coefficients below are rounded to double (relative 2^-53) and the double
// evaluation of u = U00 + UX*dx + UY*dy (rows first, then the column, or fused
// into one multiply-add) adds at most three more roundings of terms below 4R:
// within 2^-48 R. Tol = 2^-40 R leaves a factor of more than 100 over both
// together.
//
// An outside test taken from the double value u_d stands whenever u_d is more
// than Tol from its border (u < 0, u >= W). A channel blend, whose slope in u
// and in v is at most 255, differs by at most 2 * 255 * Tol plus a few
// roundings of values below 256; a rounding of a channel that far from a half
// stands too.
namespace {

// Whether the back trace is exactly the identity: no angle turns (every sine
// zero, every cosine one) and the plane has no slope and passes through depth
// zero (A = B = D = 0, as the unturned selection gives; a zero width or
// height gives C = 0 too). Then the depth is a zero, each rotation gives back
// d = P - Center itself (d * 1 and d * 0 are exact, the zeros' signs aside,
// which no byte sees), and (X - cx) + cx is X exactly for whole X and a
// half-whole cx below 2^52: every output pixel samples (x, y) exactly, with
// fractions zero. The double map then holds U00 = Left, UX = 1, UY = 0 (and
// V likewise) without error, so every decision it takes is exact.
bool IsPlainShift(const TBackTrace& T)
{
    return T.SinX == 0 && T.SinY == 0 && T.SinZ == 0 && T.CosX == 1 && T.CosY == 1 && T.CosZ == 1 && T.A == 0 &&
           T.B == 0 && T.D == 0;
}

// The back rotation as one linear map: a point S turned back by -Z, -Y and
// -X about the centre c lands at u - cx = UX (Sx - cx) + UY (Sy - cy) + UZ Sz,
// and v - cy likewise; what both projections' maps are made of.
struct TBackMatrix {
    long double UX, UY, UZ, VX, VY, VZ;
};

TBackMatrix BackMatrix(const TBackTrace& T)
{
    return TBackMatrix{T.CosZ * T.CosY,
                       -T.SinZ * T.CosY,
                       T.SinY,
                       T.SinZ * T.CosX + T.CosZ * T.SinY * T.SinX,
                       T.CosZ * T.CosX - T.SinZ * T.SinY * T.SinX,
                       -T.CosY * T.SinX};
}

} // namespace

TFastMap MakeFastMap(const TBackTrace& T, const TRect& Bounds, long double Margin)
{
    TFastMap M;
    // Depth z = ZX*x + ZY*y + Z0 (0 when C is 0).
    long double ZX = 0, ZY = 0, Z0 = 0;
    const long double XMax = std::max(std::fabs(static_cast<long double>(Bounds.Left)),
                                      std::fabs(static_cast<long double>(Bounds.Right))) + Margin;
    const long double YMax = std::max(std::fabs(static_cast<long double>(Bounds.Top)),
                                      std::fabs(static_cast<long double>(Bounds.Bottom))) + Margin;
    long double ZMax = 0;
    if (T.C != 0) {
        ZX = -T.A / T.C;
        ZY = -T.B / T.C;
        Z0 = -T.D / T.C;
        ZMax = (std::fabs(T.A) * XMax + std::fabs(T.B) * YMax + std::fabs(T.D)) / std::fabs(T.C);
    }
    const long double R = XMax + YMax + std::fabs(T.Center.X) + std::fabs(T.Center.Y) + ZMax;
    const auto [MUX, MUY, MUZ, MVX, MVY, MVZ] = BackMatrix(T);
    const long double L = Bounds.Left;
    const long double Tp = Bounds.Top;
    const long double Cx = T.Center.X;
    const long double Cy = T.Center.Y;
    const long double Z00 = ZX * L + ZY * Tp + Z0;
    const long double U00 = Cx + MUX * (L - Cx) + MUY * (Tp - Cy) + MUZ * Z00;
    const long double V00 = Cy + MVX * (L - Cx) + MVY * (Tp - Cy) + MVZ * Z00;
    M.U00 = static_cast<double>(U00);
    M.V00 = static_cast<double>(V00);
    M.UX = static_cast<double>(MUX + MUZ * ZX);
    M.UY = static_cast<double>(MUY + MUZ * ZY);
    M.VX = static_cast<double>(MVX + MVZ * ZX);
    M.VY = static_cast<double>(MVY + MVZ * ZY);
    M.Tol = static_cast<double>(std::ldexp(R, -40));
    if (IsPlainShift(T) && R < 0x1p52L) {
        M.Tol = 0;
        M.Shift = true;
    }
    M.ValueTol = 512 * M.Tol + 1e-9;
    // However large the tolerance (coordinates near 2^30, or an almost
    // edge-on plane), the bound holds: the double copy then decides no
    // sample (every channel lies within ValueTol of a half), but it still
    // finds the pixels that trace far off the picture white, which on an
    // almost edge-on plane are nearly all of them.
    M.Usable = std::isfinite(R) && std::isfinite(M.Tol) && std::isfinite(M.U00) && std::isfinite(M.V00) &&
               std::isfinite(M.UX) && std::isfinite(M.UY) && std::isfinite(M.VX) && std::isfinite(M.VY);
    return M;
}

bool MakeSource(const TBitmap& Src, TSource& Out)
{
    Out.W = Src.Width();
    Out.H = Src.Height();
    if (Out.W <= 0 || Out.H <= 0) {
        Out.Base = nullptr;
        Out.Stride = 0;
        return true;
    }
    Out.Base = Src.ScanLine(0);
    Out.Stride = Out.H > 1 ? Src.ScanLine(1) - Out.Base : 0;
    return Out.Base != nullptr && Src.ScanLine(Out.H - 1) == Out.Row(Out.H - 1);
}

namespace {

// TraceBack's operations in its order, inlined: the depth as PointOnPlane
// takes it, then the rotations of Rotation.h, which TraceBack runs too. The
// right angles trace a few hundred border pixels per view this way.
inline void TraceInline(const TBackTrace& T, long double X, long double Y, long double& U, long double& V)
{
    TPoint3D P{X, Y, T.C == 0 ? 0 : ((-T.A) * X - T.B * Y - T.D) / T.C};
    P = RotateZSinCos(P, T.Center, T.SinZ, T.CosZ);
    P = RotateYSinCos(P, T.Center, T.SinY, T.CosY);
    P = RotateXSinCos(P, T.Center, T.SinX, T.CosX);
    U = P.X;
    V = P.Y;
}

// Whether 0 <= F < 1 is a whole multiple of 2^-20. When both fractions are,
// every product and sum of the blend of bytes is a multiple of 2^-40 below
// 2^9: double holds each exactly, as extended precision does, so the double
// blend is the definition's value itself and a half is a true tie (a turn of
// 60 degrees or a quarter about a half-pixel centre samples on halves).
bool OnGrid(long double F)
{
    const double D = static_cast<double>(F);
    const double Scaled = D * 0x1p20;
    return D == F && Scaled == static_cast<double>(static_cast<std::int32_t>(Scaled));
}

// A channel held exactly, rounded to nearest with ties to even, as the
// definition rounds.
int RoundExact(double Value)
{
    const int Whole = static_cast<int>(Value);
    const double Frac = Value - Whole;
    return Frac > 0.5 || (Frac == 0.5 && Whole % 2 != 0) ? Whole + 1 : Whole;
}

// A pixel whose position the double map cannot decide (on or near the
// picture's edge, as every pixel of the first row and column is at angle 0),
// or whose channels lie too near a half for it: the position traced exactly,
// the blend in double from the exact fractions, which differs from the
// extended blend by a few roundings only, or not at all. Returns false,
// having written nothing, when a channel lies near a half and the blend is
// not exact, or the sample would read past a row's addressable bytes.
bool TracedPixel(const TBackTrace& T, const TSource& S, std::int32_t X, std::int32_t Y, std::uint8_t* Out)
{
    long double U, V;
    TraceInline(T, X, Y, U, V);
    std::int32_t IU = 0, IV = 0;
    long double FU = 0, FV = 0;
    if (!Locate(U, V, S.W, S.H, IU, IV, FU, FV)) {
        Out[0] = Out[1] = Out[2] = 255;
        return true;
    }
    if (IU >= S.CellLimit)
        return false;
    const TCell Cell = CellAt(S, IU, IV);
    if (BlendDouble(Cell, static_cast<double>(FU), static_cast<double>(FV), 1e-9, Out))
        return true;
    return OnGrid(FU) && OnGrid(FV) &&
           BlendDoubleWith(Cell, static_cast<double>(FU), static_cast<double>(FV), RoundExact, Out);
}

// Where Lo <= P0 + Step * x < Hi holds for real x, narrowed to [From, To).
void Narrow(double P0, double Step, double Lo, double Hi, double& From, double& To)
{
    if (Step == 0) {
        if (!(P0 >= Lo && P0 < Hi))
            To = From;
        return;
    }
    const double A = (Lo - P0) / Step, B = (Hi - P0) / Step;
    From = std::max(From, std::min(A, B));
    To = std::min(To, std::max(A, B));
}

bool SurelyInside(double U, double V, double Tol, const TSource& S)
{
    return U >= Tol && V >= Tol && U < S.W - 1 && V < S.H - 1;
}

} // namespace

void SlowPixel(const TRowJob& J, std::int32_t DX)
{
    const std::int32_t X = J.Left + DX;
    if (!TracedPixel(J.M->Trace, J.M->Source, X, J.Y, J.Row.data() + 3 * DX))
        ExactRowPixel(J, DX);
}

void ShiftRow(const TRowJob& J, std::int32_t Cols)
{
    const TSource& S = J.M->Source;
    std::int64_t From = 0, To = 0;  // the columns that lie on the picture
    if (J.Y >= 0 && J.Y < S.H) {
        From = std::clamp<std::int64_t>(-std::int64_t(J.Left), 0, Cols);
        To = std::clamp<std::int64_t>(std::int64_t(S.W) - J.Left, From, Cols);
    }
    std::uint8_t* Out = J.Row.data();
    std::memset(Out, 255, std::size_t(3 * From));
    if (To > From)
        std::memcpy(Out + 3 * From, S.Row(J.Y) + 3 * (J.Left + From), std::size_t(3 * (To - From)));
    std::memset(Out + 3 * To, 255, std::size_t(3 * (Cols - To)));
}

// The run is found in real arithmetic, a pixel in from each end, then
// confirmed at its first and last pixel with the very multiply-adds the lanes
// use: those round monotonically in x, so every pixel between two that pass
// the tests (each an interval) passes them too.
TRun InsideRun(double Tol, const TSource& S, double BaseU, double UX, double BaseV, double VX, std::int32_t Cols)
{
    double From = 1, To = Cols - 1;
    Narrow(BaseU, UX, Tol, S.W - 1, From, To);
    Narrow(BaseV, VX, Tol, S.H - 1, From, To);
    TRun Run;
    if (!(From < To))
        return Run;
    const std::int32_t First = static_cast<std::int32_t>(std::ceil(From));
    const std::int32_t Last = static_cast<std::int32_t>(std::floor(To));  // inclusive
    Run.Begin = (First + 7) / 8 * 8;
    Run.End = Run.Begin + std::max(0, (Last + 1 - Run.Begin) / 8 * 8);
    if (Run.End <= Run.Begin)
        return TRun{};
    for (const std::int32_t X : {Run.Begin, Run.End - 1})
        if (!SurelyInside(std::fma(UX, double(X), BaseU), std::fma(VX, double(X), BaseV), Tol, S))
            return TRun{};
    return Run;
}

TPerspectiveMap MakePerspectiveMap(const TPerspectiveTrace& T, const TRect& Bounds, long double Margin)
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
    const long double XM = std::max(std::fabs(X0), std::fabs(Bounds.Right - Cx)) + Margin;
    const long double YM = std::max(std::fabs(Y0), std::fabs(Bounds.Bottom - Cy)) + Margin;
    const auto [MUX, MUY, MUZ, MVX, MVY, MVZ] = BackMatrix(B);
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

} // namespace RenderInternal
