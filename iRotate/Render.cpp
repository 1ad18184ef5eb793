// The renderer's entry points: every output pixel is traced back through the
// rotation onto the source picture and sampled there bilinearly.
//
// Guarantees: RotateBitmap leaves in Dst exactly the bytes of the definition
// (render/Definition.cpp), and raises its errors at the same pixel with the
// same bytes written before it, whatever the number of threads (the fill,
// render/Fill.cpp). RotateBitmapViewDeg leaves what RotateBitmapDeg followed
// by a resize to the view would.
//
// Stages of one call: Plan (bounds, sizes, guards, MakeBackTrace) -> the fill
// (MakeFastMap, then one kernel call per row).
#include "iRotate/render/Fill.h"
#include "iRotate/render/Internal.h"
#include "pixels/CheckedArithmetic.h"

#include <algorithm>

using namespace RenderInternal;

namespace {

// Bounds, sizes and guards. Returns false when a guard fails (Dst is then
// left alone); raises before anything is changed when the bounds or a size
// difference fail.
bool Plan(const TBitmap* Src, const TRect& Rect, const TBitmap* Dst, long double AngleX, long double AngleY,
          long double AngleZ, long double ViewZ, TPlan& Out)
{
    const TPoint3D Center = RectCentroid(Rect);
    RotatedBounds(Rect, Out.Bounds, AngleX, AngleY, AngleZ, ViewZ);
    // The selection's own size no longer guards anything (a selection past the
    // picture renders white there), but it is still checked like every size.
    CheckedSub(Rect.Right, Rect.Left);
    CheckedSub(Rect.Bottom, Rect.Top);
    Out.OutW = CheckedSub(Out.Bounds.Right, Out.Bounds.Left);
    Out.OutH = CheckedSub(Out.Bounds.Bottom, Out.Bounds.Top);
    if (Src == nullptr || Src->PixelFormat() != pf24bit || Dst == nullptr)
        return false;
    Out.Trace = MakeBackTrace(Rect, Center, AngleX, AngleY, AngleZ);
    return true;
}

// The fill's plan from a public one: its bounds and sizes as they are, the
// guards of Plan, and the trace of its projection.
bool PlanFrom(const TRenderPlan& RP, const TBitmap* Src, const TBitmap* Dst, TPlan& Out)
{
    Out.Bounds = RP.Bounds;
    Out.OutW = RP.Width;
    Out.OutH = RP.Height;
    Out.RowLimit = false;
    if (Src == nullptr || Src->PixelFormat() != pf24bit || Dst == nullptr)
        return false;
    const TTurn& T = RP.Turn;
    Out.Sampling = T.Sampling;
    Out.SmoothEdges = T.SmoothEdges;
    if (T.Projection == TProjection::Perspective) {
        CheckViewDepth(T.ViewZ);
        Out.Perspective = true;
        Out.PerspectiveTrace =
            MakePerspectiveTrace(RP.Rect, T.AngleX * DegToRad, T.AngleY * DegToRad, T.AngleZ * DegToRad, T.ViewZ);
    } else {
        Out.Trace =
            MakeBackTrace(RP.Rect, RectCentroid(RP.Rect), T.AngleX * DegToRad, T.AngleY * DegToRad, T.AngleZ * DegToRad);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Entry points

void RotateBitmap(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX, long double AngleY,
                  long double AngleZ, long double ViewZ, int Threads)
{
    if (Threads < 0)
        throw ERangeError();
    TPlan P;
    if (!Plan(Src, Rect, Dst, AngleX, AngleY, AngleZ, ViewZ, P))
        return;
    RenderFull(P, *Src, *Dst, Threads);
}

void RotateBitmapDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX, long double AngleY,
                     long double AngleZ, long double ViewZ, int Threads)
{
    RotateBitmap(Src, Rect, Dst, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ, Threads);
}

void RotateBitmapViewDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                         long double AngleY, long double AngleZ, long double ViewZ, int ViewW, int ViewH)
{
    if (ViewW < 0 || ViewH < 0)
        throw ERangeError();
    TPlan P;
    if (!Plan(Src, Rect, Dst, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ, P)) {
        if (Dst != nullptr)
            Resize(*Dst, ViewW, ViewH);
        return;
    }
    RenderView(P, *Src, *Dst, ViewW, ViewH);
}

void RenderPlanned(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst, int Threads)
{
    if (Threads < 0)
        throw ERangeError();
    TPlan P;
    if (!PlanFrom(Plan, Src, Dst, P))
        return;
    RenderFull(P, *Src, *Dst, Threads);
}

void RenderPlannedView(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst, int ViewW, int ViewH)
{
    RenderPlannedView(Plan, Src, Dst, ViewW, ViewH, 1);
}

void RenderPlannedView(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst, int ViewW, int ViewH, int Threads)
{
    if (ViewW < 0 || ViewH < 0 || Threads < 0)
        throw ERangeError();
    TPlan P;
    if (!PlanFrom(Plan, Src, Dst, P)) {
        if (Dst != nullptr)
            Resize(*Dst, ViewW, ViewH);
        return;
    }
    RenderView(P, *Src, *Dst, ViewW, ViewH, Threads);
}

bool RenderTurnedView(const TBitmap* Src, const TRect& Rect, const TTurn& Turn, TBitmap* Dst, int ViewW,
                      int ViewH)
{
    if (Turn.Projection == TProjection::Orthographic && Turn.Sampling == TSampling::Bilinear && !Turn.SmoothEdges) {
        RotateBitmapViewDeg(Src, Rect, Dst, Turn.AngleX, Turn.AngleY, Turn.AngleZ, Turn.ViewZ, ViewW, ViewH);
        return true;
    }
    TRenderPlan Plan;
    if (!PlanRenderQuietly(Rect, Turn, Plan))
        return false;
    RenderPlannedView(Plan, Src, Dst, ViewW, ViewH);
    return true;
}

// The box widened by two pixels on every side holds every point any sampling
// traces for its pixels (area's sub-points lie within a pixel of the pixel's
// own). The map is affine in orthographic, so that widened box lands on a
// parallelogram; the rows read are those of its part over the picture's
// columns. Smooth edges clamp a point beside the picture onto its edge, at
// the point's own row, but only for a pixel that has a point on the picture:
// so the columns are widened by a pixel's extent on the picture. Bicubic
// reads two rows below a sample's cell; four rows cover that and any
// rounding.
std::int32_t RowsReadFrom(const TRenderPlan& Plan, std::int32_t W, std::int32_t H)
{
    if (H <= 0 || W <= 0 || Plan.Width <= 0 || Plan.Height <= 0)
        return 0;
    const TTurn& T = Plan.Turn;
    if (T.Projection != TProjection::Orthographic)
        return H;
    const TBackTrace Trace =
        MakeBackTrace(Plan.Rect, RectCentroid(Plan.Rect), T.AngleX * DegToRad, T.AngleY * DegToRad, T.AngleZ * DegToRad);
    const long double X0 = static_cast<long double>(Plan.Bounds.Left) - 2;
    const long double Y0 = static_cast<long double>(Plan.Bounds.Top) - 2;
    const long double X1 = X0 + Plan.Width + 4, Y1 = Y0 + Plan.Height + 4;
    long double U[4], V[4];
    TraceBack(Trace, X0, Y0, U[0], V[0]);
    TraceBack(Trace, X1, Y0, U[1], V[1]);
    TraceBack(Trace, X1, Y1, U[2], V[2]);
    TraceBack(Trace, X0, Y1, U[3], V[3]);
    for (int I = 0; I < 4; ++I)
        if (!std::isfinite(U[I]) || !std::isfinite(V[I]))
            return H;
    // A pixel's extent on the picture: the map's steps along x and y.
    const long double Extent = (std::fabs(U[1] - U[0]) + std::fabs(V[1] - V[0])) / (X1 - X0) +
                               (std::fabs(U[3] - U[0]) + std::fabs(V[3] - V[0])) / (Y1 - Y0);
    const long double Low = -Extent - 4, High = static_cast<long double>(W) + Extent + 4;
    if (!std::isfinite(Extent))
        return H;
    // The parallelogram clipped to Low <= u <= High, edge by edge; the
    // largest v of what is left.
    long double MaxV = -std::numeric_limits<long double>::infinity();
    for (int I = 0; I < 4; ++I) {
        const int J = (I + 1) % 4;
        const auto Keep = [&](long double Uc, long double Vc) {
            if (Uc >= Low && Uc <= High)
                MaxV = std::max(MaxV, Vc);
        };
        Keep(U[I], V[I]);
        for (const long double Edge : {Low, High}) {
            if ((U[I] < Edge) != (U[J] < Edge) && U[I] != U[J]) {
                const long double S = (Edge - U[I]) / (U[J] - U[I]);
                MaxV = std::max(MaxV, V[I] + S * (V[J] - V[I]));
            }
        }
    }
    if (MaxV == -std::numeric_limits<long double>::infinity() || MaxV + 4 < 0)
        return 0;
    const long double Rows = std::floor(MaxV) + 4 + Extent;
    return Rows >= static_cast<long double>(H) ? H : static_cast<std::int32_t>(Rows);
}
