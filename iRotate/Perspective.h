#pragma once
// Internal to iRotate (not part of the public header): the perspective
// projection's pieces that the geometry (Turn.cpp) and the renderer
// (RenderPerspective.cpp) share, as docs/perspective.md defines them.
#include "iRotate/RenderInternal.h"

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
// both projections (RenderExact.cpp).
void ExactSample(long double U, long double V, const TBitmap& Src, TByteRow Row, std::int32_t DX);

// Output pixel (X, Y) of the box as defined.
void ExactPerspectivePixel(const TPerspectiveTrace& T, const TBitmap& Src, std::int32_t X, std::int32_t Y,
                           TByteRow Row, std::int32_t DX);

// FillRows for the perspective projection: output rows 0 .. Rows - 1,
// columns 0 .. Cols - 1 of the box Bounds, in row order, the bytes and errors
// of the definition.
void FillRowsPerspective(const TPerspectiveTrace& T, const TRect& Bounds, const TBitmap& Src, TBitmap& Dst,
                         std::int32_t Rows, std::int32_t Cols);

} // namespace RenderInternal
