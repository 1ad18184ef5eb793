// The renderer's entry points and the fill: every output pixel is traced back
// through the rotation onto the source picture and sampled there bilinearly.
//
// Guarantees: RotateBitmap leaves in Dst exactly the bytes of the definition
// (RenderExact.cpp), and raises its errors at the same pixel with the same
// bytes written before it: the fill visits the pixels in row order and hands
// each one down the tiers of RenderInternal.h (fast, traced, exact) until one
// decides it. RotateBitmapViewDeg leaves what RotateBitmapDeg followed by a
// resize to the view would.
//
// Stages of one call: Plan (bounds, sizes, guards, MakeBackTrace) -> FillRows
// (MakeFastMap, then one kernel call per row).
#include "iRotate/Perspective.h"
#include "iRotate/RenderInternal.h"
#include "iRotate/RenderKernels.h"
#include "pixels/CheckedArithmetic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace RenderInternal;

namespace {

// Everything a fill needs, decided before Dst is touched.
struct TPlan {
    TRect Bounds;
    std::int32_t OutW = 0;
    std::int32_t OutH = 0;
    TBackTrace Trace;
    // The perspective projection's trace, when Perspective.
    bool Perspective = false;
    TPerspectiveTrace PerspectiveTrace;
};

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

// Renders output rows 0 .. Rows - 1, columns 0 .. Cols - 1 of the box into Dst
// (at least that large, 24-bit), in row order, as the exact evaluation would:
// the first failed check raises at its pixel with the bytes before it written.
void FillRows(const TPlan& P, const TBitmap& Src, TBitmap& Dst, std::int32_t Rows, std::int32_t Cols)
{
    if (Rows <= 0 || Cols <= 0)
        return;
    if (P.Perspective) {
        FillRowsPerspective(P.PerspectiveTrace, P.Bounds, Src, Dst, Rows, Cols);
        return;
    }
    ClearUpperState();
    const TRenderKernel Kernel = CurrentRenderKernel();
    const TFastMap M = MakeFastMap(P.Trace, P.Bounds);
    TSource S;
    // When Src is Dst the samples read what the fill has just written, in
    // exactly the order the pixels are visited; only the exact path follows it.
    const bool Fast = Kernel != TRenderKernel::Exact && M.Usable && &Src != &Dst && MakeSource(Src, S);
    const auto FastRow = Kernel == TRenderKernel::Avx2 ? FastRowAvx2 : FastRowScalar;
    // Only the first MaxRowPixels pixels of a row are addressable; the next one
    // raises, from the exact path, with its first bytes written.
    const std::int32_t FastCols = Fast ? std::min(Cols, MaxRowPixels) : 0;
    for (std::int32_t DY = 0; DY < Rows; ++DY) {
        const std::int32_t Y = P.Bounds.Top + DY;
        const TByteRow Row = Dst.ScanLine(DY);
        if (FastCols > 0)
            FastRow(TRowJob{&M, &S, &P.Trace, &Src, Row, P.Bounds.Left, Y, DY}, FastCols);
        for (std::int32_t DX = FastCols; DX < Cols; ++DX)
            ExactPixel(P.Trace, Src, P.Bounds.Left + DX, Y, Row, DX);
    }
}

// ---------------------------------------------------------------------------
// Sizes

void Resize(TBitmap& Dst, std::int32_t W, std::int32_t H)
{
    Dst.SetWidth(W);
    Dst.SetHeight(H);
}

// Dst at W x H in 24 bits, as SetWidth, SetHeight and SetPixelFormat leave it
// for a fill that writes every pixel or raises. Resizing to the size it
// already has copies every old pixel onto new memory: skipped.
void SizeForFill(TBitmap& Dst, std::int32_t W, std::int32_t H)
{
    if (Dst.PixelFormat() == pf24bit && Dst.Width() == W && Dst.Height() == H)
        return;
    Resize(Dst, W, H);
    Dst.SetPixelFormat(pf24bit);
}

// Paints everything of a 24-bit Dst outside its top-left Cols x Rows with
// the brush colour, as growing a Cols x Rows bitmap to its size would.
void PaintOutside(TBitmap& Dst, std::int32_t Cols, std::int32_t Rows)
{
    if (Dst.Width() <= 0 || Dst.Height() <= 0)
        return;
    const TColor Brush = Dst.Canvas().Brush.Color;
    // One row of the brush colour; every span painted starts on a pixel, so
    // at a multiple of 3 into it.
    const std::size_t RowBytes = std::size_t(Dst.Width()) * 3;
    std::vector<std::uint8_t> Pattern(RowBytes);
    Pattern[0] = GetBValue(Brush);
    Pattern[1] = GetGValue(Brush);
    Pattern[2] = GetRValue(Brush);
    for (std::size_t Done = 3; Done < RowBytes; Done *= 2)
        std::memcpy(Pattern.data() + Done, Pattern.data(), std::min(Done, RowBytes - Done));
    for (std::int32_t Y = 0; Y < Dst.Height(); ++Y) {
        const std::size_t From = Y < Rows ? std::size_t(Cols) * 3 : 0;
        if (From < RowBytes)
            std::memcpy(Dst.ScanLine(Y).data() + From, Pattern.data() + From, RowBytes - From);
    }
}

// How RotateBitmapViewDeg arrives at the full rendering cut to the view.
struct TViewFill {
    // Render the whole box, then cut: a source wider than a row's
    // addressable bytes can fail a read anywhere in the box, and a source that
    // is Dst changes with every size.
    bool Full = false;
    // The size Dst is rendered at, and the part of it filled.
    std::int32_t W = 0, H = 0, Rows = 0, Cols = 0;
    // The full rendering raises at a pixel the view does not hold (byte
    // 32,768 of row 0): the view keeps what was rendered before it.
    bool RaiseAfter = false;
};

TViewFill DecideViewFill(const TPlan& P, const TBitmap& Src, const TBitmap& Dst, int ViewW, int ViewH)
{
    TViewFill F;
    if (&Src == &Dst || Src.Width() > MaxRowPixels) {
        F.Full = true;
        F.W = F.Cols = P.OutW;
        F.H = F.Rows = P.OutH;
        return F;
    }
    // Otherwise the only check that can fail in the whole box is the byte
    // index of output pixel MaxRowPixels of row 0. The view keeps what the box
    // holds at its top-left: sizing Dst to the smaller of the two keeps the
    // same old pixels there, and new ones take the same brush colour.
    F.W = F.Cols = std::min(P.OutW, ViewW);
    F.H = F.Rows = std::min(P.OutH, ViewH);
    const bool RowTooWide = P.OutW > MaxRowPixels && P.OutH > 0;
    F.RaiseAfter = RowTooWide && !(F.Cols > MaxRowPixels && F.Rows > 0);
    if (F.RaiseAfter)
        F.Rows = std::min(F.Rows, 1);
    return F;
}

void RenderFull(const TPlan& P, const TBitmap& Src, TBitmap& Dst)
{
    SizeForFill(Dst, P.OutW, P.OutH);
    FillRows(P, Src, Dst, P.OutH, P.OutW);
}

void RenderView(const TPlan& P, const TBitmap& Src, TBitmap& Dst, int ViewW, int ViewH)
{
    const TViewFill F = DecideViewFill(P, Src, Dst, ViewW, ViewH);
    // A 24-bit Dst already of the view's size (every redraw but the first) is
    // rendered in place: its old pixels are what the resize to the rendered
    // part would keep, and outside that part the resize back to the view would
    // leave the brush colour.
    const bool InPlace = !F.Full && Dst.PixelFormat() == pf24bit && Dst.Width() == ViewW && Dst.Height() == ViewH;
    if (InPlace)
        PaintOutside(Dst, F.W, F.H);
    else
        SizeForFill(Dst, F.W, F.H);
    try {
        FillRows(P, Src, Dst, F.Rows, F.Cols);
    } catch (...) {
        if (!InPlace)
            Resize(Dst, ViewW, ViewH);
        throw;
    }
    if (!InPlace)
        Resize(Dst, ViewW, ViewH);
    if (F.RaiseAfter)
        throw ERangeError();
}

// The fill's plan from a public one: its bounds and sizes as they are, the
// guards of Plan, and the trace of its projection.
bool PlanFrom(const TRenderPlan& RP, const TBitmap* Src, const TBitmap* Dst, TPlan& Out)
{
    Out.Bounds = RP.Bounds;
    Out.OutW = RP.Width;
    Out.OutH = RP.Height;
    if (Src == nullptr || Src->PixelFormat() != pf24bit || Dst == nullptr)
        return false;
    const TTurn& T = RP.Turn;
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
                  long double AngleZ, long double ViewZ)
{
    TPlan P;
    if (!Plan(Src, Rect, Dst, AngleX, AngleY, AngleZ, ViewZ, P))
        return;
    RenderFull(P, *Src, *Dst);
}

void RotateBitmapDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX, long double AngleY,
                     long double AngleZ, long double ViewZ)
{
    RotateBitmap(Src, Rect, Dst, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ);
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

void RenderPlanned(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst)
{
    TPlan P;
    if (!PlanFrom(Plan, Src, Dst, P))
        return;
    RenderFull(P, *Src, *Dst);
}

void RenderPlannedView(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst, int ViewW, int ViewH)
{
    if (ViewW < 0 || ViewH < 0)
        throw ERangeError();
    TPlan P;
    if (!PlanFrom(Plan, Src, Dst, P)) {
        if (Dst != nullptr)
            Resize(*Dst, ViewW, ViewH);
        return;
    }
    RenderView(P, *Src, *Dst, ViewW, ViewH);
}
