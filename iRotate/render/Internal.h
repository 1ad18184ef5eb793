#pragma once
// Internal to the renderer (not part of the public header): the pieces its
// files share. The bytes of every output pixel are defined by the extended
// precision evaluation (render/Definition.cpp); the fast tiers (render/Maps.cpp and
// one kernel file per instruction set) only ever write a byte they have shown
// to be that one, and hand every other pixel down, in pixel order:
//
//   fast   the double copy of the map (TFastMap) and a float or double blend;
//   traced the position traced exactly, the blend in double (TracedPixel);
//   exact  the definition itself (ExactPixel), which also raises the errors.
#include "iRotate/iRotate.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace RenderInternal {

// The largest byte index a pixel row may be addressed with.
constexpr int MaxRowByte = TByteRow::MaxIndex;
// Pixels 0 .. MaxRowPixels - 1 of a row have all three bytes addressable.
constexpr int MaxRowPixels = (MaxRowByte + 1) / 3;

// ---------------------------------------------------------------------------
// The definition (render/Definition.cpp)

// The back rotation of one call: the plane of the turned selection, its
// centre, and the sine and cosine of each opposite angle, taken once per call.
// sinl and cosl are functions of their argument alone, so taking them once
// gives the values every per-pixel rotation would take.
struct TBackTrace {
    long double A = 0, B = 0, C = 0, D = 0;
    TPoint3D Center;
    long double SinX = 0, CosX = 1, SinY = 0, CosY = 1, SinZ = 0, CosZ = 1;
};

// The plane through three corners of Rect turned X, then Y, then Z about
// Center, and the sines of the opposite angles.
TBackTrace MakeBackTrace(const TRect& Rect, const TPoint3D& Center, long double AngleX, long double AngleY,
                         long double AngleZ);

// The screen point (X, Y) lifted onto the plane and turned back onto the
// picture: Z by -AngleZ, then Y by -AngleY, then X by -AngleX.
void TraceBack(const TBackTrace& T, long double X, long double Y, long double& U, long double& V);

// Where a traced point falls on a W x H picture: false when outside (white).
bool Locate(long double U, long double V, std::int32_t W, std::int32_t H, std::int32_t& IU, std::int32_t& IV,
            long double& FU, long double& FV);

// Output pixel (X, Y) of the box evaluated as defined, stored as pixel DX of
// Row through its checked byte index; a failed check raises with the channels
// before it stored.
void ExactPixel(const TBackTrace& T, const TBitmap& Src, std::int32_t X, std::int32_t Y, TByteRow Row,
                std::int32_t DX);

// ---------------------------------------------------------------------------
// The fast map (render/Maps.cpp)

// The map in double: u ~ U00 + UX*dx + UY*dy (and v likewise) for output pixel
// (dx, dy) of the box, with the bound Tol on its error; see MakeFastMap.
struct TFastMap {
    bool Usable = false;
    double U00 = 0, UX = 0, UY = 0;
    double V00 = 0, VX = 0, VY = 0;
    double Tol = 0;       // on u, v and the fractions
    double ValueTol = 0;  // on a blended channel value
    // Every pixel samples (x, y) itself, exactly, with fractions zero (no
    // angle turns): its bytes are the picture's there, or white.
    bool Shift = false;
};

// Margin widens the box the bound holds over by that many pixels on every
// side, for samplings that trace points between and beside the box's pixels.
TFastMap MakeFastMap(const TBackTrace& T, const TRect& Bounds, long double Margin = 0);

// A 24-bit source as one block of rows Stride bytes apart (a TBitmap's rows
// are one QImage).
struct TSource {
    const std::uint8_t* Base = nullptr;
    std::ptrdiff_t Stride = 0;
    std::int32_t W = 0, H = 0;
    // The first column whose cell the fast tiers leave to the definition:
    // with the row limit, a sample there reads past a row's addressable
    // bytes (MaxRowPixels - 1); without it, none.
    std::int32_t CellLimit = MaxRowPixels - 1;
    const std::uint8_t* Row(std::int32_t I) const { return Base + Stride * I; }
};

// False when Src's rows do not lie Stride apart in one block (then only the
// exact path reads it).
bool MakeSource(const TBitmap& Src, TSource& Out);

// One output row for the fast kernels (defined below, with the maps of both
// projections).
struct TRowJob;

// The four neighbours of a sample in cell (IU, IV): R0 and R1 point at column
// IU of the row and of the row below (the row itself on the last row); Next is
// the byte step to the column on the right (0 on the last column, which
// stands in for its missing neighbour).
struct TCell {
    const std::uint8_t* R0;
    const std::uint8_t* R1;
    int Next;
};

inline TCell CellAt(const TSource& S, int IU, int IV)
{
    const std::uint8_t* R0 = S.Row(IV) + 3 * IU;
    const std::uint8_t* R1 = (IV == S.H - 1 ? S.Row(IV) : S.Row(IV + 1)) + 3 * IU;
    return TCell{R0, R1, IU == S.W - 1 ? 0 : 3};
}

// Where the double map puts a sample. fpInside sets its cell (IU, IV), which
// then surely satisfies 0 <= U < W and 0 <= V < H and has all its bytes
// addressable; fpUndecided means the exact position has to decide.
enum TFastPlace { fpWhite, fpUndecided, fpInside };

inline TFastPlace PlaceFast(const TFastMap& M, const TSource& S, double U, double V, int& IU, int& IV)
{
    const double Tol = M.Tol;
    if (U < -Tol || V < -Tol || U >= S.W + Tol || V >= S.H + Tol)
        return fpWhite;
    if (U < Tol || V < Tol || U >= S.W - Tol || V >= S.H - Tol)
        return fpUndecided;
    IU = static_cast<int>(U);
    IV = static_cast<int>(V);
    return IU >= S.CellLimit ? fpUndecided : fpInside;
}

// A channel rounded to nearest (ties to even), or -1 when the value lies too
// close to a half for the double result to decide. Values here lie within a
// rounding error of 0..255.
inline int RoundChannel(double Value, double ValueTol)
{
    const int Whole = static_cast<int>(Value);
    const double Frac = Value - Whole;
    if (std::fabs(Frac - 0.5) <= ValueTol)
        return -1;
    return Frac > 0.5 ? Whole + 1 : Whole;
}

// The blend in double, each channel rounded by Round (a channel, or -1 when
// undecided). Returns false, having written nothing, when Round cannot decide
// a channel.
template <class TRound>
inline bool BlendDoubleWith(const TCell& C, double FU, double FV, TRound Round, std::uint8_t* Out)
{
    int Value[3];
    for (int Ch = 0; Ch < 3; ++Ch) {
        const double Top = C.R0[Ch] * (1 - FU) + C.R0[C.Next + Ch] * FU;
        const double Bottom = C.R1[Ch] * (1 - FU) + C.R1[C.Next + Ch] * FU;
        Value[Ch] = Round(Top * (1 - FV) + Bottom * FV);
        if (Value[Ch] < 0)
            return false;
    }
    Out[0] = static_cast<std::uint8_t>(Value[0]);
    Out[1] = static_cast<std::uint8_t>(Value[1]);
    Out[2] = static_cast<std::uint8_t>(Value[2]);
    return true;
}

// The blend in double. Returns false, having written nothing, when a channel
// lies within ValueTol of a half.
inline bool BlendDouble(const TCell& C, double FU, double FV, double ValueTol, std::uint8_t* Out)
{
    return BlendDoubleWith(C, FU, FV, [ValueTol](double Value) { return RoundChannel(Value, ValueTol); }, Out);
}

// The float blend's distance from the double blend: bytes and their
// differences are exact in float; every product and sum below 510 rounds by
// at most 2^-24 of it, the fractions by 2^-25: about 2.2e-4 in all (a fused
// multiply-add rounds less). A channel further than ValueTol + FloatSlack from
// a half rounds the same as the exact value.
constexpr float FloatSlack = 5e-4f;

// The traced and exact tiers for pixel DX of the row: the position traced
// exactly and the blend in double, or, when that cannot decide either, the
// definition.
void SlowPixel(const TRowJob& J, std::int32_t DX);

// Pixel DX through all three tiers, the fast one in scalar code.
void ScalarPixel(const TRowJob& J, std::int32_t DX);

// The tiers below a vector kernel for one pixel of a row: ScalarPixel, or
// PerspectivePixel (declared below).
using TPixelTiers = void (*)(const TRowJob& J, std::int32_t DX);

// Pixels DX .. DX + Lanes - 1 of a row in order: those whose bit is set in
// Done from Lane (0x00RRGGBB), the others through Slow; what the vector
// kernels do with a step not all of whose pixels they decided
// (kernels/Scalar.cpp).
void WriteLanes(const TRowJob& J, std::int32_t DX, int Lanes, unsigned Done, const std::uint32_t* Lane,
                TPixelTiers Slow);

// Whether the vector kernels' wide loads fit S: a cell on the right and a
// row below exist, offsets fit 32 bits, and rows do not overlap.
inline bool WideLoadsFit(const TSource& S)
{
    return S.W >= 2 && S.H >= 2 && S.W - 1 <= S.CellLimit && S.Stride >= 3 * std::ptrdiff_t(S.W) &&
           S.Stride <= std::numeric_limits<std::int32_t>::max() / S.H;
}

// Whole groups of eight pixels [Begin, End) of a row that all lie surely
// inside the picture, before its last column and row and at least Tol from
// its first, as the double map places them; empty when unsure.
struct TRun {
    std::int32_t Begin = 0, End = 0;
};

// Columns 0 .. Cols - 1 of a row of a map that is a plain shift, on a source
// no wider than a row's addressable pixels (so no read can fail): the
// picture's bytes where the row lies on it, white elsewhere. Always given
// whole rows (J.From is 0).
void ShiftRow(const TRowJob& J, std::int32_t Cols);

// The run of the first Cols pixels of a row whose double positions start at
// (BaseU, BaseV) and step by (UX, VX) (render/Maps.cpp).
TRun InsideRun(double Tol, const TSource& S, double BaseU, double UX, double BaseV, double VX, std::int32_t Cols);

// ---------------------------------------------------------------------------
// The perspective projection (docs/perspective.md): the pieces the geometry
// (Turn.cpp) and the renderer share


// ERangeError unless V is a finite number below 0 (an eye in front of the
// picture).
void CheckViewDepth(long double V);

// The outline's four corners turned as DrawRotatedRect turns them (RotateXDeg,
// RotateYDeg, RotateZDeg per point), projected orthographically, the first
// repeated at the end (Geometry.cpp).
TPoint3DArray RotatedOutlineDeg(const TRect& Rect, long double AngleX, long double AngleY, long double AngleZ,
                                long double ViewZ);

// The perspective back trace of one call: the orthographic one (plane, centre,
// opposite sines), the view depth, and the plane's value at the eye negated.
struct TPerspectiveTrace {
    TBackTrace Back;
    long double V = -1;
    long double Num = 0;
};

// Angles in radians; V already checked.
TPerspectiveTrace MakePerspectiveTrace(const TRect& Rect, long double AngleX, long double AngleY,
                                       long double AngleZ, long double V);

// Screen point (X, Y) traced along the ray from the eye onto the plane and
// turned back onto the picture. False when the ray does not meet the plane in
// front of the eye (the pixel is white).
bool PerspectiveTraceBack(const TPerspectiveTrace& T, long double X, long double Y, long double& U,
                          long double& V);

// The exact sample at (U, V) of Src stored as pixel DX of Row, the same for
// both projections (render/Definition.cpp).
void ExactSample(long double U, long double V, const TBitmap& Src, TByteRow Row, std::int32_t DX);

// Output pixel (X, Y) of the box as defined.
void ExactPerspectivePixel(const TPerspectiveTrace& T, const TBitmap& Src, std::int32_t X, std::int32_t Y,
                           TByteRow Row, std::int32_t DX);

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

TPerspectiveMap MakePerspectiveMap(const TPerspectiveTrace& T, const TRect& Bounds, long double Margin = 0);

// The bound's limits: positions within MapTol, and b (the weight of an error
// in den) at most MaxB.
constexpr double MapTol = 0x1p-24;
constexpr double MaxB = 0x1p30;

// ---------------------------------------------------------------------------
// One fill, for either projection

// What every row of one fill shares, decided once before any row is touched:
// the projection, which selects the trace and the map the tiers read, the
// source the fast tiers sample, and the picture the definition reads.
struct TFillMaps {
    bool Perspective = false;
    // The window's functions address a row's first MaxRowByte + 1 bytes only
    // (a pixel past them raises ERangeError); plans render rows of any
    // width, every pixel by the same definition.
    bool RowLimit = true;
    TBackTrace Trace;             // orthographic: the definition's trace
    TFastMap Map;                 //   and its double copy
    TPerspectiveTrace PTrace;     // perspective: the definition's trace
    TPerspectiveMap PMap;         //   and its double copy
    TSource Source;
    const TBitmap* Src = nullptr;
    // Plans only (no row limit); the defaults are the definition above.
    TSampling Sampling = TSampling::Bilinear;
    bool SmoothEdges = false;
    bool Sampled() const { return Sampling != TSampling::Bilinear || SmoothEdges; }
};

// One output row for the fast kernels: where it goes, and what the lower
// tiers need.
struct TRowJob {
    const TFillMaps* M;
    TByteRow Row;
    std::int32_t Left;  // box column of DX = 0
    std::int32_t Y;     // box row
    std::int32_t DY;    // output row
    // The first column the kernel renders: a plan's fill walks a band of rows
    // in strips of columns, so that rows next to each other reuse the
    // picture's cache lines a turned row reads (see render/Fill.cpp).
    std::int32_t From = 0;
};

// Output pixel DX of the row as defined, in the fill's projection, with the
// fill's row limit or without it.
void ExactRowPixel(const TRowJob& J, std::int32_t DX);

// Pixel DX of a perspective row through every tier, the fast one in scalar
// code (kernels/Scalar.cpp).
void PerspectivePixel(const TRowJob& J, std::int32_t DX);

// ---------------------------------------------------------------------------
// Samplings beyond the default (docs/sampling.md)

// Screen point (X, Y) traced in the fill's projection; false when the ray
// misses the plane in front of the eye (perspective only).
bool TracePoint(const TFillMaps& M, long double X, long double Y, long double& U, long double& V);

// Output pixel DX of a row with the fill's sampling and edges, as defined
// (render/Sampling.cpp); the exact tier of every sampled fill.
void ExactSampledPixel(const TRowJob& J, std::int32_t DX);

// The fast scalar rows of the sampled fills, for either projection
// (kernels/ScalarSampled.cpp): every pixel the double map decides, the rest
// through ExactSampledPixel.
void FastSampledRowScalar(const TRowJob& J, std::int32_t Cols);

// Area's sum over the NX x NY sub-points of a pixel whose four corners
// (+-1/2) the double map places surely inside the picture before its last
// column and row (then every sub-point lies there, and in perspective the
// map's bound holds over the square), per channel, in double; false when it
// cannot be taken this way (the caller then sums with tests). One per
// instruction set; SampledRow runs the scalar rows with the one given.
using TAreaSum = bool (*)(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum);
void SampledRow(const TRowJob& J, std::int32_t Cols, TAreaSum InsideSum);
void FastSampledRowAvx512(const TRowJob& J, std::int32_t Cols);  // kernels/Avx512Sampled.cpp
void FastAreaRowAvx2(const TRowJob& J, std::int32_t Cols);       // kernels/Avx2Sampled.cpp
// Pixel DX of an area row through the scalar fast tier summing with
// InsideSum, else as defined.
void AreaPixel(const TRowJob& J, std::int32_t DX, TAreaSum InsideSum);
// Pixel DX of a nearest row through the scalar fast tier, else as defined.
void NearestPixel(const TRowJob& J, std::int32_t DX);
void FastNearestRowAvx512(const TRowJob& J, std::int32_t Cols);  // kernels/Avx512Sampled.cpp
void FastNearestRowAvx2(const TRowJob& J, std::int32_t Cols);    // kernels/Avx2Sampled.cpp
// Likewise for bicubic.
void BicubicPixel(const TRowJob& J, std::int32_t DX);
void FastBicubicRowAvx512(const TRowJob& J, std::int32_t Cols);  // kernels/Avx512Sampled.cpp
void FastBicubicRowAvx2(const TRowJob& J, std::int32_t Cols);    // kernels/Avx2Sampled.cpp

// After a row's samples are written: every pixel that the turned picture may
// cover only in part evaluated again with smooth edges, and every one it
// surely does not cover made white (kernels/ScalarSampled.cpp).
void SmoothEdgesRow(const TRowJob& J, std::int32_t Cols);

// The sub-point offsets of docs/sampling.md: (2i + 1) / (2N) - 1/2.
inline long double SubOffset(int I, int N) { return static_cast<long double>(2 * I + 1) / (2 * N) - 0.5L; }

// The grid counts for the footprint's extents (docs/sampling.md, area): one
// point where neither exceeds 1 (magnified), else per axis 2 up to E = 1,
// then the least of 4, 8, 16 at least E (16 when none is, or E is not a
// number).
inline void GridCounts(long double EX, long double EY, int& NX, int& NY)
{
    NX = NY = 1;
    if (EX <= 1 && EY <= 1)
        return;
    auto Count = [](long double E) { return E <= 1 ? 2 : E <= 4 ? 4 : E <= 8 ? 8 : 16; };
    NX = Count(EX);
    NY = Count(EY);
}

} // namespace RenderInternal
