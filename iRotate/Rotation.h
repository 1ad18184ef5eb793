#pragma once
// Internal to iRotate (not part of the public header): the three rotations
// with their sine and cosine given, so that the renderer, which takes the
// sines once per call, turns points with the very same operations as RotateX,
// RotateY and RotateZ, which take them per call.
#include "iRotate/iRotate.h"

// Sine and cosine of one angle; EInvalidOp when the angle has none (not
// finite).
void SinCos(long double Angle, long double& S, long double& C);

// P turned about the axis through Center by the angle whose sine is S and
// cosine is C.
TPoint3D RotateXSinCos(const TPoint3D& P, const TPoint3D& Center, long double S, long double C);
TPoint3D RotateYSinCos(const TPoint3D& P, const TPoint3D& Center, long double S, long double C);
TPoint3D RotateZSinCos(const TPoint3D& P, const TPoint3D& Center, long double S, long double C);
