// Points in three dimensions, rotations, planes, and the outline and bounds of
// a turned rectangle.
//
// Every result here is an exact function of x87 extended arithmetic carried
// out in the order written; the expected bounds and outlines in the tests
// depend on it to the last bit, so expressions are kept in that order and are
// not folded or rearranged.
#include "iRotate/iRotate.h"
#include "iRotate/render/Internal.h"
#include "iRotate/render/Rotation.h"
#include "pixels/CheckedArithmetic.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

using namespace RenderInternal;

namespace {

// Index of the last element as the canvas expects it (-1 for an empty array).
int LastIndex(std::size_t Size)
{
    if (Size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw ERangeError();
    return static_cast<int>(Size) - 1;
}

// The centre of Rect and the view point built on it; the view point only
// travels to Project3D, which does not read it.
void CenterAndViewPoint(const TRect& Rect, long double ViewZ, TPoint3D& Center, TPoint3D& ViewPoint)
{
    Center = RectCentroid(Rect);
    ViewPoint = Center;
    ViewPoint.Z = ViewZ;
}

} // namespace

TPoint3D Point3D(long double X, long double Y, long double Z) { return TPoint3D{X, Y, Z}; }

TPoint3D Point3D(long double X, long double Y) { return TPoint3D{X, Y, 0}; }

TPoint3D AddPoint3D(const TPoint3D& A, const TPoint3D& B) { return TPoint3D{A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }

TPoint3D SubPoint3D(const TPoint3D& A, const TPoint3D& B) { return TPoint3D{A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }

// A non-finite angle has no sine: raise instead of letting a not-a-number
// spread into the coordinates.
void RenderInternal::SinCos(long double Angle, long double& S, long double& C)
{
    S = sinl(Angle);
    C = cosl(Angle);
    if (std::isnan(S) || std::isnan(C))
        throw EInvalidOp();
}

TPoint3D RotateX(const TPoint3D& P, const TPoint3D& Center, long double Angle)
{
    long double S, C;
    SinCos(Angle, S, C);
    return RotateXSinCos(P, Center, S, C);
}

TPoint3D RotateY(const TPoint3D& P, const TPoint3D& Center, long double Angle)
{
    long double S, C;
    SinCos(Angle, S, C);
    return RotateYSinCos(P, Center, S, C);
}

TPoint3D RotateZ(const TPoint3D& P, const TPoint3D& Center, long double Angle)
{
    long double S, C;
    SinCos(Angle, S, C);
    return RotateZSinCos(P, Center, S, C);
}

TPoint3D RotateXDeg(const TPoint3D& P, const TPoint3D& Center, long double Angle)
{
    return RotateX(P, Center, Angle * DegToRad);
}

TPoint3D RotateYDeg(const TPoint3D& P, const TPoint3D& Center, long double Angle)
{
    return RotateY(P, Center, Angle * DegToRad);
}

TPoint3D RotateZDeg(const TPoint3D& P, const TPoint3D& Center, long double Angle)
{
    return RotateZ(P, Center, Angle * DegToRad);
}

TPoint3D Project3D(const TPoint3D& P, const TPoint3D& /*ViewPoint*/) { return TPoint3D{P.X, P.Y, 0}; }

TPoint Point3DToPoint(const TPoint3D& P)
{
    const std::int32_t X = Round32(P.X);
    const std::int32_t Y = Round32(P.Y);
    return Point(X, Y);
}

TPointArray RectCorners(const TRect& R)
{
    return TPointArray{Point(R.Left, R.Top), Point(R.Left, R.Bottom), Point(R.Right, R.Bottom),
                       Point(R.Right, R.Top)};
}

TPoint3DArray RectCorners3D(const TRect& R)
{
    const long double L = R.Left;
    const long double T = R.Top;
    const long double Rt = R.Right;
    const long double B = R.Bottom;
    return TPoint3DArray{Point3D(L, T, 0), Point3D(L, B, 0), Point3D(Rt, B, 0), Point3D(Rt, T, 0)};
}

TPoint3D PolygonCentroid(const TPointArray& Points)
{
    // A mean of nothing would be 0/0.
    if (Points.empty())
        throw EInvalidOp();
    TDoubleArray Xs(Points.size());
    TDoubleArray Ys(Points.size());
    for (std::size_t I = 0; I < Points.size(); ++I) {
        Xs[I] = Points[I].X;
        Ys[I] = Points[I].Y;
    }
    // Summed in extended precision: 32-bit coordinates add up exactly.
    long double SumX = 0;
    for (const double V : Xs)
        SumX += V;
    long double SumY = 0;
    for (const double V : Ys)
        SumY += V;
    const long double Count = static_cast<long double>(Points.size());
    return Point3D(SumX / Count, SumY / Count, 0);
}

TPoint3D RectCentroid(const TRect& R) { return PolygonCentroid(RectCorners(R)); }

void RotatedBounds(const TRect& Rect, TRect& Bounds, long double AngleX, long double AngleY, long double AngleZ,
                   long double ViewZ)
{
    TPoint3D Center, ViewPoint;
    CenterAndViewPoint(Rect, ViewZ, Center, ViewPoint);
    const TPoint3DArray Corners = RectCorners3D(Rect);
    TDoubleArray Xs(Corners.size());
    TDoubleArray Ys(Corners.size());
    const TTurnSines Sines = TurnSines(AngleX, AngleY, AngleZ);
    for (std::size_t I = 0; I < Corners.size(); ++I) {
        const TPoint3D P = Project3D(TurnPoint(Corners[I], Center, Sines), ViewPoint);
        // Narrowed to double before the extremes: a residue of the rotation
        // below half a double ulp must vanish here, or a box of whole
        // numbers would grow by a pixel.
        Xs[I] = static_cast<double>(P.X);
        Ys[I] = static_cast<double>(P.Y);
    }
    double MinX = Xs[0], MaxX = Xs[0], MinY = Ys[0], MaxY = Ys[0];
    for (std::size_t I = 1; I < Xs.size(); ++I) {
        MinX = Xs[I] < MinX ? Xs[I] : MinX;
        MaxX = Xs[I] > MaxX ? Xs[I] : MaxX;
        MinY = Ys[I] < MinY ? Ys[I] : MinY;
        MaxY = Ys[I] > MaxY ? Ys[I] : MaxY;
    }
    TRect Result;
    Result.Left = Trunc32(MinX);
    Result.Top = Trunc32(MinY);
    Result.Right = Ceil32(MaxX);
    Result.Bottom = Ceil32(MaxY);
    Bounds = Result;
}

void RotatedBoundsDeg(const TRect& Rect, TRect& Bounds, long double AngleX, long double AngleY, long double AngleZ,
                      long double ViewZ)
{
    RotatedBounds(Rect, Bounds, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ);
}

void DrawPointArray(TCanvas& Canvas, const TPointArray& Points, bool Closed)
{
    // Plain function pointers: GCC's bounds sanitizer misreads a table of
    // member-function pointers.
    using TDrawProc = void (*)(TCanvas&, const TPointArray&, int);
    static constexpr TDrawProc Draw[2] = {
        [](TCanvas& C, const TPointArray& P, int Last) { C.Polyline(P, Last); },
        [](TCanvas& C, const TPointArray& P, int Last) { C.Polygon(P, Last); },
    };
    Draw[Closed ? 1 : 0](Canvas, Points, LastIndex(Points.size()));
}

void DrawPoint3DArray(TCanvas& Canvas, const TPoint3DArray& Points, bool Closed)
{
    // Every point is rounded before anything is drawn, so a point out of
    // range leaves the canvas as it was.
    TPointArray Rounded(Points.size());
    for (std::size_t I = 0; I < Points.size(); ++I)
        Rounded[I] = Point3DToPoint(Points[I]);
    DrawPointArray(Canvas, Rounded, Closed);
}

TPoint3DArray RenderInternal::RotatedOutlineDeg(const TRect& Rect, long double AngleX, long double AngleY,
                                                long double AngleZ, long double ViewZ)
{
    TPoint3D Center, ViewPoint;
    CenterAndViewPoint(Rect, ViewZ, Center, ViewPoint);
    TPoint3DArray Points = RectCorners3D(Rect);
    // The first corner again at the end, so that an open polyline shows all
    // four edges.
    const TPoint3D First = Points[0];
    Points.push_back(First);
    for (TPoint3D& P : Points) {
        P = RotateXDeg(P, Center, AngleX);
        P = RotateYDeg(P, Center, AngleY);
        P = RotateZDeg(P, Center, AngleZ);
        P = Project3D(P, ViewPoint);
    }
    return Points;
}

void DrawRotatedRect(TCanvas& Canvas, const TRect& Rect, bool Closed, long double AngleX, long double AngleY,
                     long double AngleZ, long double ViewZ)
{
    DrawPoint3DArray(Canvas, RenderInternal::RotatedOutlineDeg(Rect, AngleX, AngleY, AngleZ, ViewZ), Closed);
}

void PlaneFromPoints(const TPoint3D& P1, const TPoint3D& P2, const TPoint3D& P3, long double& A, long double& B,
                     long double& C, long double& D)
{
    const TPoint3D U = SubPoint3D(P2, P1);
    const TPoint3D V = SubPoint3D(P3, P1);
    A = U.Y * V.Z - U.Z * V.Y;
    B = U.Z * V.X - U.X * V.Z;
    C = U.X * V.Y - U.Y * V.X;
    D = -(A * P1.X + B * P1.Y + C * P1.Z);
}

TPoint3D PointOnPlane(long double A, long double B, long double C, long double D, long double X, long double Y)
{
    // A plane seen edge-on has C = 0 (or -0): no depth lies above the point.
    // A tiny non-zero C gives an enormous depth; that is left to the caller,
    // whose trace then leaves the picture.
    if (C == 0)
        return Point3D(X, Y, 0);
    return Point3D(X, Y, ((-A) * X - B * Y - D) / C);
}
