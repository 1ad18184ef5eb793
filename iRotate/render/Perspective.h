#pragma once
// Internal to iRotate (not part of the public header): the perspective
// projection's pieces that the geometry (Turn.cpp) and the renderer
// (render/Definition.cpp, Maps.cpp, Fill.cpp and the kernels) share, as
// docs/perspective.md defines them.
#include "iRotate/render/Internal.h"

#include <cstdint>

namespace RenderInternal {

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

// FillRows for the perspective projection: output rows 0 .. Rows - 1,
// columns 0 .. Cols - 1 of the box Bounds, in row order, the bytes and errors
// of the definition.
void FillRowsPerspective(const TPerspectiveTrace& T, const TRect& Bounds, const TBitmap& Src, TBitmap& Dst,
                         std::int32_t Rows, std::int32_t Cols);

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

TPerspectiveMap MakePerspectiveMap(const TPerspectiveTrace& T, const TRect& Bounds);

// The bound's limits: positions within MapTol, and b (the weight of an error
// in den) at most MaxB.
constexpr double MapTol = 0x1p-24;
constexpr double MaxB = 0x1p30;

// One output row of the fast perspective kernels and what the lower tiers
// need.
struct TPerspectiveRow {
    const TPerspectiveMap* Map;
    const TSource* Source;
    const TPerspectiveTrace* Trace;
    const TBitmap* Src;
    TByteRow Row;
    std::int32_t Left;  // box column of DX = 0
    std::int32_t Y;     // box row
    std::int32_t DY;    // output row
};

// Pixel DX of the row through every tier, the fast one in scalar code.
void PerspectivePixel(const TPerspectiveRow& J, std::int32_t DX);

// Columns 0 .. Cols - 1 (Cols <= MaxRowPixels) of one row, in pixel order,
// each through the tiers: scalar (kernels/Scalar.cpp), AVX2 and FMA
// (kernels/Avx2Perspective.cpp).
void FastPerspectiveRowScalar(const TPerspectiveRow& J, std::int32_t Cols);
void FastPerspectiveRowAvx2(const TPerspectiveRow& J, std::int32_t Cols);

} // namespace RenderInternal
