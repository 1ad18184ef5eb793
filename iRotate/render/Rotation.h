#pragma once
// Internal to iRotate (not part of the public header): the three rotations
// with their sine and cosine given, so that the renderer, which takes the
// sines once per call, turns points with the very same operations as RotateX,
// RotateY and RotateZ, which take them per call; and the turn of a corner (X,
// then Y, then Z) that the outline, the bounds and the renderer's plane share.
#include "iRotate/iRotate.h"

namespace RenderInternal {

// Sine and cosine of one angle; EInvalidOp when the angle has none (not
// finite).
void SinCos(long double Angle, long double& S, long double& C);

// P turned about the axis through Center by the angle whose sine is S and
// cosine is C: d = P - Center turned, then Center added back, component by
// component as SubPoint3D and AddPoint3D do. Inline: the renderer's traced
// pixels run them by the thousand.
inline TPoint3D RotateXSinCos(const TPoint3D& P, const TPoint3D& Center, long double S, long double C)
{
    const TPoint3D D{P.X - Center.X, P.Y - Center.Y, P.Z - Center.Z};
    const TPoint3D R{D.X, D.Y * C - D.Z * S, D.Y * S + D.Z * C};
    return TPoint3D{R.X + Center.X, R.Y + Center.Y, R.Z + Center.Z};
}

inline TPoint3D RotateYSinCos(const TPoint3D& P, const TPoint3D& Center, long double S, long double C)
{
    const TPoint3D D{P.X - Center.X, P.Y - Center.Y, P.Z - Center.Z};
    const TPoint3D R{D.X * C + D.Z * S, D.Y, (-D.X) * S + D.Z * C};
    return TPoint3D{R.X + Center.X, R.Y + Center.Y, R.Z + Center.Z};
}

inline TPoint3D RotateZSinCos(const TPoint3D& P, const TPoint3D& Center, long double S, long double C)
{
    const TPoint3D D{P.X - Center.X, P.Y - Center.Y, P.Z - Center.Z};
    const TPoint3D R{D.X * C - D.Y * S, D.X * S + D.Y * C, D.Z};
    return TPoint3D{R.X + Center.X, R.Y + Center.Y, R.Z + Center.Z};
}

// The sines and cosines of the three angles of one turn. sinl and cosl are
// functions of the angle alone: taken once, they are the values RotateX,
// RotateY and RotateZ take at every point.
struct TTurnSines {
    long double SX = 0, CX = 1, SY = 0, CY = 1, SZ = 0, CZ = 1;
};

// Taken in the order X, Y, Z, so that a non-finite angle raises where the
// per-call rotations would first raise.
inline TTurnSines TurnSines(long double AngleX, long double AngleY, long double AngleZ)
{
    TTurnSines S;
    SinCos(AngleX, S.SX, S.CX);
    SinCos(AngleY, S.SY, S.CY);
    SinCos(AngleZ, S.SZ, S.CZ);
    return S;
}

// P turned about Center first about X, then Y, then Z.
inline TPoint3D TurnPoint(const TPoint3D& P, const TPoint3D& Center, const TTurnSines& S)
{
    TPoint3D R = RotateXSinCos(P, Center, S.SX, S.CX);
    R = RotateYSinCos(R, Center, S.SY, S.CY);
    return RotateZSinCos(R, Center, S.SZ, S.CZ);
}

} // namespace RenderInternal
