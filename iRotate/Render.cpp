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
