// The turn as one value (TTurn): its outline, its bounds and the plan of its
// rendering, for both projections; the perspective geometry itself (near
// plane, clipping, projection towards the eye, the box and its bound).
//
// Guarantees: with TProjection::Orthographic every result is the one of the
// orthographic functions (they are called); with TProjection::Perspective
// every step is that of docs/perspective.md, in extended precision in the
// order written there.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Rotation.h"
#include "pixels/CheckedArithmetic.h"

#include <cmath>
#include <cstddef>

using namespace RenderInternal;

namespace {

// How far the box may reach to each side of the centre: at least MinReach,
// and ReachPerSide times the selection's longer side. The near plane
// magnifies no point more than 16 times about the centre and no turned point
// lies farther from it than half the diagonal, less than the longer side; so
// the bound never cuts what the projection gives, and a selection scaled up
// (with its depth) keeps a box scaled up with it, as the window's saves need.
constexpr double MinReach = 4096;
constexpr double ReachPerSide = 16;

double MaxReach(const TRect& Rect)
{
    const double W = std::fabs(static_cast<double>(Rect.Right) - static_cast<double>(Rect.Left));
    const double H = std::fabs(static_cast<double>(Rect.Bottom) - static_cast<double>(Rect.Top));
    const double Reach = ReachPerSide * (W > H ? W : H);
    return Reach > MinReach ? Reach : MinReach;
}

bool IsPerspective(const TTurn& Turn) { return Turn.Projection == TProjection::Perspective; }

// A point in front of the eye projected along the line from the eye onto the
// screen plane.
TPoint3D ProjectTowardsEye(const TPoint3D& P, const TPoint3D& Center, long double V)
{
    const long double K = (-V) / (P.Z - V);
    return Point3D(Center.X + (P.X - Center.X) * K, Center.Y + (P.Y - Center.Y) * K, 0);
}

// The turned corners clipped at the near plane and projected; 0 to 5 points
// in outline order, the first not repeated.
TPoint3DArray PerspectiveOutline(const TRect& Rect, const TTurn& Turn)
{
    CheckViewDepth(Turn.ViewZ);
    const long double V = Turn.ViewZ;
    const TPoint3D Center = RectCentroid(Rect);
    const TTurnSines Sines = TurnSines(Turn.AngleX * DegToRad, Turn.AngleY * DegToRad, Turn.AngleZ * DegToRad);
    TPoint3DArray Corners = RectCorners3D(Rect);
    for (TPoint3D& P : Corners)
        P = TurnPoint(P, Center, Sines);
    // A corner at the eye's depth would project to infinity, one behind it to
    // the wrong side.
    const long double N = (-V) / 16;
    const long double ZNear = V + N;
    TPoint3DArray Clipped;
    for (std::size_t I = 0; I < Corners.size(); ++I) {
        const TPoint3D& Q = Corners[I];
        const TPoint3D& R = Corners[(I + 1) % Corners.size()];
        const bool QIn = Q.Z >= ZNear;
        const bool RIn = R.Z >= ZNear;
        if (QIn)
            Clipped.push_back(Q);
        if (QIn != RIn) {
            const long double S = (ZNear - Q.Z) / (R.Z - Q.Z);
            Clipped.push_back(Point3D(Q.X + S * (R.X - Q.X), Q.Y + S * (R.Y - Q.Y), ZNear));
        }
    }
    for (TPoint3D& P : Clipped)
        P = ProjectTowardsEye(P, Center, V);
    return Clipped;
}

void PerspectiveBounds(const TRect& Rect, TRect& Bounds, const TTurn& Turn)
{
    const TPoint3DArray Points = PerspectiveOutline(Rect, Turn);
    const TPoint3D Center = RectCentroid(Rect);
    const double Cx = static_cast<double>(Center.X);
    const double Cy = static_cast<double>(Center.Y);
    TRect Result;
    if (Points.empty()) {
        Result.Left = Result.Right = Trunc32(Cx);
        Result.Top = Result.Bottom = Trunc32(Cy);
        Bounds = Result;
        return;
    }
    // Narrowed to double as the orthographic bounds are, then kept within
    // the reach of the centre: the box stays bounded by the selection's own
    // size however near the eye the outline comes.
    const double Reach = MaxReach(Rect);
    auto Clamp = [Reach](double X, double Mid) {
        X = X < Mid - Reach ? Mid - Reach : X;
        return X > Mid + Reach ? Mid + Reach : X;
    };
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    for (std::size_t I = 0; I < Points.size(); ++I) {
        const double X = Clamp(static_cast<double>(Points[I].X), Cx);
        const double Y = Clamp(static_cast<double>(Points[I].Y), Cy);
        MinX = I == 0 || X < MinX ? X : MinX;
        MaxX = I == 0 || X > MaxX ? X : MaxX;
        MinY = I == 0 || Y < MinY ? Y : MinY;
        MaxY = I == 0 || Y > MaxY ? Y : MaxY;
    }
    Result.Left = Trunc32(MinX);
    Result.Top = Trunc32(MinY);
    Result.Right = Ceil32(MaxX);
    Result.Bottom = Ceil32(MaxY);
    Bounds = Result;
}

} // namespace

void RenderInternal::CheckViewDepth(long double V)
{
    if (!(std::isfinite(V) && V < 0))
        throw ERangeError();
}

TPoint3DArray TurnedOutline(const TRect& Rect, const TTurn& Turn)
{
    if (!IsPerspective(Turn))
        return RotatedOutlineDeg(Rect, Turn.AngleX, Turn.AngleY, Turn.AngleZ, Turn.ViewZ);
    TPoint3DArray Points = PerspectiveOutline(Rect, Turn);
    if (!Points.empty()) {
        const TPoint3D First = Points[0];
        Points.push_back(First);
    }
    return Points;
}

void DrawTurnedRect(TCanvas& Canvas, const TRect& Rect, bool Closed, const TTurn& Turn)
{
    const TPoint3DArray Points = TurnedOutline(Rect, Turn);
    if (!Points.empty())
        DrawPoint3DArray(Canvas, Points, Closed);
}

void TurnedBounds(const TRect& Rect, TRect& Bounds, const TTurn& Turn)
{
    if (IsPerspective(Turn))
        PerspectiveBounds(Rect, Bounds, Turn);
    else
        RotatedBoundsDeg(Rect, Bounds, Turn.AngleX, Turn.AngleY, Turn.AngleZ, Turn.ViewZ);
}

TRenderPlan PlanRender(const TRect& Rect, const TTurn& Turn)
{
    // The checks of the renderer's own plan, in its order.
    TRenderPlan Plan;
    Plan.Rect = Rect;
    Plan.Turn = Turn;
    TurnedBounds(Rect, Plan.Bounds, Turn);
    CheckedSub(Rect.Right, Rect.Left);
    CheckedSub(Rect.Bottom, Rect.Top);
    Plan.Width = CheckedSub(Plan.Bounds.Right, Plan.Bounds.Left);
    Plan.Height = CheckedSub(Plan.Bounds.Bottom, Plan.Bounds.Top);
    return Plan;
}

TRect DrawTurnedOutline(TCanvas& Canvas, const TRect& Rect, const TTurn& Turn)
{
    if (!IsPerspective(Turn)) {
        DrawRotatedRect(Canvas, Rect, false, Turn.AngleX, Turn.AngleY, Turn.AngleZ, Turn.ViewZ);
        TRect Bounds;
        RotatedBoundsDeg(Rect, Bounds, Turn.AngleX, Turn.AngleY, Turn.AngleZ, Turn.ViewZ);
        Canvas.FrameRect(Bounds);
        return Bounds;
    }
    TRenderPlan Plan;
    if (!PlanRenderQuietly(Rect, Turn, Plan))
        return TRect{};
    DrawTurnedRect(Canvas, Rect, false, Plan.Turn);
    Canvas.FrameRect(Plan.Bounds);
    return Plan.Bounds;
}

TRenderPlan PlanRows(const TRenderPlan& Plan, std::int32_t First, std::int32_t Count)
{
    if (First < 0 || Count < 0 || Count > Plan.Height - First)
        throw ERangeError();
    TRenderPlan Rows = Plan;
    Rows.Bounds.Top = Plan.Bounds.Top + First;
    Rows.Bounds.Bottom = Rows.Bounds.Top + Count;
    Rows.Height = Count;
    return Rows;
}

bool PlanRenderQuietly(const TRect& Rect, const TTurn& Turn, TRenderPlan& Plan) noexcept
{
    TTurn Quiet = Turn;
    if (IsPerspective(Quiet) && !(Quiet.ViewZ < 0))
        Quiet.ViewZ = -1;
    try {
        Plan = PlanRender(Rect, Quiet);
        return true;
    } catch (...) {
        // Whatever stops the plan (a selection beyond 32 bits, memory) means
        // there is nothing to show; the window shows nothing instead of an
        // error.
        return false;
    }
}
