#pragma once
// The renderer evaluated literally, step by step and pixel by pixel: every
// pixel lifts its screen point onto the plane with PointOnPlane and turns it
// back with three calls of RotateZ, RotateY and RotateX, each taking its own
// sine and cosine; every byte goes through a checked row index. Slow on
// purpose: it is the yardstick the real renderer is compared with, byte for
// byte, error for error.
//
// The traced point counts as outside the picture (white), in this order, when
// it is not finite, negative (-0 is inside), beyond 32 bits when truncated,
// or beyond the picture. Sizes are not guarded against the selection.
//
// RowLimit: as the window's functions render, a row addressed through its
// bytes 0..32767 only (a pixel past them raises ERangeError); without it, as
// plans render, rows of any width, every byte by the same steps.
#include "iRotate/iRotate.h"

void LiteralRotateBitmap(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                         long double AngleY, long double AngleZ, long double ViewZ, bool RowLimit = true);
void LiteralRotateBitmapDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                            long double AngleY, long double AngleZ, long double ViewZ, bool RowLimit = true);

// The perspective projection (docs/perspective.md), angles in degrees: the
// box from TurnedBounds, then every pixel's ray from the eye traced onto the
// plane (white when it meets it behind the eye or not at all), turned back
// with RotateZ, RotateY and RotateX per pixel and sampled as above.
void LiteralRotateBitmapPerspectiveDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                                       long double AngleY, long double AngleZ, long double ViewZ,
                                       bool RowLimit = true);

// Any turn with its sampling and edges (docs/sampling.md), as a plan renders
// it (rows of any width), angles in degrees: the box from TurnedBounds, then
// for every pixel each point the sampling asks for traced literally (the
// projection's own steps, RotateZ, RotateY and RotateX per point) and
// sampled step by step. With the default sampling and hard edges it is
// the literal renderer above without the row limit.
void LiteralRenderTurn(const TBitmap* Src, const TRect& Rect, const TTurn& Turn, TBitmap* Dst);
