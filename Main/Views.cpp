// The window's drawing, step by step as its handlers run it, on bitmaps only.
#include "Main/Views.h"

#include "iRotate/iRotate.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

void CreateBitmap24(std::unique_ptr<TBitmap>& Bitmap, int Width, int Height)
{
    Bitmap = std::make_unique<TBitmap>();
    Bitmap->SetWidth(Width);
    Bitmap->SetHeight(Height);
    Bitmap->SetPixelFormat(pf24bit);
}

void FillBitmap(TBitmap& Bitmap, TColor Color, TBrushStyle Style)
{
    const TBrush Saved = Bitmap.Canvas().Brush;
    Bitmap.Canvas().Brush.Color = Color;
    Bitmap.Canvas().Brush.Style = Style;
    Bitmap.Canvas().FillRect(Rect(0, 0, Bitmap.Width(), Bitmap.Height()));
    Bitmap.Canvas().Brush = Saved;
}

void DrawPicture(TBitmap& Buffer, TBitmap& Source)
{
    FillBitmap(Buffer, clWhite, bsSolid);
    BitBlt(Buffer.Canvas(), 0, 0, Buffer.Width(), Buffer.Height(), Source.Canvas(), 0, 0, SRCCOPY);
}

void DrawRubberBand(TBitmap& Buffer, TBitmap& Source, TPoint Start, TPoint End)
{
    DrawPicture(Buffer, Source);
    Buffer.Canvas().Brush.Color = clBlack;
    Buffer.Canvas().Brush.Style = bsDiagCross;
    Buffer.Canvas().Rectangle(Start.X, Start.Y, End.X, End.Y);
}

void DrawSelection(TBitmap& Buffer, TBitmap& Source, const TRect& Selection)
{
    DrawPicture(Buffer, Source);
    Buffer.Canvas().Rectangle(Selection);
}

TRect DrawTurnedSelection(TBitmap& Buffer, TBitmap& Source, const TRect& Selection, const TTurn& Turn)
{
    DrawPicture(Buffer, Source);
    Buffer.Canvas().Brush.Color = clBlue;
    return DrawTurnedOutline(Buffer.Canvas(), Selection, Turn);
}

// Only the part of the rendering the view shows is rendered, so a redraw
// costs what the view costs however large the selection.
void DrawTurnedView(TBitmap& Buffer, TBitmap& Source, const TRect& Selection, const TTurn& Turn, int ViewW,
                    int ViewH)
{
    if (RenderTurnedView(&Source, Selection, Turn, &Buffer, ViewW, ViewH))
        return;
    Buffer.SetWidth(ViewW);
    Buffer.SetHeight(ViewH);
    FillBitmap(Buffer, clWhite, bsSolid);
}

void PaintBuffer(QPainter& Painter, int Width, int Height, const TBitmap& Buffer)
{
    const QImage& Pixels = Buffer.Image();
    const QRect Shown = QRect(0, 0, Width, Height).intersected(Pixels.rect());
    if (Shown.isEmpty())
        return;
    Painter.save();
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    Painter.drawImage(QPoint(0, 0), Pixels, Shown);
    Painter.restore();
}

// ------------------------------------------------------------ fitting

void FitPicture(const TBitmap& Picture, TBitmap& Fitted) { FitPictureTo(Picture, Fitted, ViewSide, ViewSide); }

void FitPictureTo(const TBitmap& Picture, TBitmap& Fitted, int MaxW, int MaxH)
{
    const int W = Picture.Width(), H = Picture.Height();
    MaxW = std::max(MaxW, 1);
    MaxH = std::max(MaxH, 1);
    if (W <= MaxW && H <= MaxH) {
        Fitted.Assign(Picture.Image());
        Fitted.SetPixelFormat(pf24bit);
        return;
    }
    // The side that fits tighter reaches the view; the other keeps the
    // proportion. For a square view this is its side over the longer side.
    const long double Scale =
        std::min(static_cast<long double>(MaxW) / W, static_cast<long double>(MaxH) / H);
    const int FW = std::max(1, static_cast<int>(std::lround(W * Scale)));
    const int FH = std::max(1, static_cast<int>(std::lround(H * Scale)));
    ScalePicture(Picture, Fitted, Point(FW, FH));
}

void ScalePicture(const TBitmap& Picture, TBitmap& Scaled, TPoint Size)
{
    const QImage Small = Picture.Image().scaled(Size.X, Size.Y, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (Small.isNull())
        throw EOutOfResources();
    Scaled.Assign(Small);
    Scaled.SetPixelFormat(pf24bit);
}

namespace {

// floor(C * P / F + 1/2) = floor((2 * C * P + F) / (2 * F)), in 64 bits: |C|
// is below 2^31 and P, F below 2^30 (no bitmap side reaches that).
std::int32_t ToPicture(std::int32_t C, std::int32_t F, std::int32_t P)
{
    if (F == P)
        return C;
    const std::int64_t Num = 2 * std::int64_t(C) * P + F, Den = 2 * std::int64_t(F);
    std::int64_t Q = Num / Den;
    if (Num % Den != 0 && Num < 0)
        --Q;
    if (Q < std::numeric_limits<std::int32_t>::min() || Q > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(Q);
}

// Sides that ToPicture's 64 bits hold.
void CheckSizes(TPoint Fitted, TPoint Picture)
{
    if (Fitted.X <= 0 || Fitted.Y <= 0 || Fitted.X >= (1 << 30) || Fitted.Y >= (1 << 30) || Picture.X >= (1 << 30) ||
        Picture.Y >= (1 << 30) || Picture.X < 0 || Picture.Y < 0)
        throw ERangeError();
}

} // namespace

TRect PictureRect(const TRect& Selection, TPoint Fitted, TPoint Picture)
{
    CheckSizes(Fitted, Picture);
    return Rect(ToPicture(Selection.Left, Fitted.X, Picture.X), ToPicture(Selection.Top, Fitted.Y, Picture.Y),
                ToPicture(Selection.Right, Fitted.X, Picture.X), ToPicture(Selection.Bottom, Fitted.Y, Picture.Y));
}

std::int32_t PictureDepth(std::int32_t Depth, TPoint Fitted, TPoint Picture)
{
    CheckSizes(Fitted, Picture);
    return Fitted.X >= Fitted.Y ? ToPicture(Depth, Fitted.X, Picture.X) : ToPicture(Depth, Fitted.Y, Picture.Y);
}

// ------------------------------------------------------------ the grown right view

const TBitmap& TScaledPictures::At(const TBitmap& Picture, const TBitmap& Fitted, TPoint Size)
{
    if (Size.X == Picture.Width() && Size.Y == Picture.Height())
        return Picture;
    if (Size.X == Fitted.Width() && Size.Y == Fitted.Height())
        return Fitted;
    const auto Found = std::find_if(FKept.begin(), FKept.end(),
                                    [&](const TKept& K) { return K.Size.X == Size.X && K.Size.Y == Size.Y; });
    if (Found != FKept.end()) {
        FKept.splice(FKept.begin(), FKept, Found);
        return FKept.front().Bitmap;
    }
    std::list<TKept> Made(1);
    Made.front().Size = Size;
    ScalePicture(Picture, Made.front().Bitmap, Size);
    // A few sizes cover a slider's sweep: the scale moves in steps.
    constexpr std::size_t Kept = 6;
    if (FKept.size() >= Kept)
        FKept.pop_back();
    FKept.splice(FKept.begin(), Made);
    return FKept.front().Bitmap;
}

namespace {

long double Span(std::int32_t A, std::int32_t B)
{
    return std::fabs(static_cast<long double>(B) - static_cast<long double>(A));
}

} // namespace

TFittedView PlanFittedView(const TRect& Selection, const TRect& Picture, TPoint FittedSize, TPoint PictureSize,
                           const TTurn& Turn, int ViewW, int ViewH)
{
    TFittedView View;
    ViewW = std::max(ViewW, 1);
    ViewH = std::max(ViewH, 1);
    long double Start = 1;
    const long double SelW = Span(Picture.Left, Picture.Right), SelH = Span(Picture.Top, Picture.Bottom);
    if (SelW > ViewW)
        Start = std::min(Start, ViewW / SelW);
    if (SelH > ViewH)
        Start = std::min(Start, ViewH / SelH);
    // Each step scales by 2^(-1/16), about 4.4 %: a box never falls far
    // short of the view, and a sweep of a slider meets only a few scales.
    constexpr int Steps = 16, MaxStep = 64 * Steps;
    for (int N = 0; N <= MaxStep;) {
        const long double Scale = Start * std::exp2(-static_cast<long double>(N) / Steps);
        const TPoint Size = Scale == 1 ? PictureSize
                                       : Point(std::max(1, static_cast<int>(std::lround(PictureSize.X * Scale))),
                                               std::max(1, static_cast<int>(std::lround(PictureSize.Y * Scale))));
        TRenderPlan Plan;
        bool Planned = false;
        try {
            const bool AsFitted = Size.X == FittedSize.X && Size.Y == FittedSize.Y;
            const TRect R = AsFitted ? Selection : PictureRect(Picture, PictureSize, Size);
            TTurn T = Turn;
            if (T.Projection == TProjection::Perspective && !AsFitted && std::isfinite(T.ViewZ) &&
                T.ViewZ < 0 && T.ViewZ >= std::numeric_limits<std::int32_t>::min())
                T.ViewZ = PictureDepth(static_cast<std::int32_t>(T.ViewZ), FittedSize, Size);
            Planned = PlanRenderQuietly(R, T, Plan);
        } catch (const EError&) {
            Planned = false;
        }
        const bool Smallest = Size.X == 1 && Size.Y == 1;
        if (Planned) {
            View = TFittedView{true, Scale, Size, Plan};
            if ((Plan.Width <= ViewW && Plan.Height <= ViewH) || Smallest)
                return View;
            // The box scales with the copy: jump close to the scale that
            // fits, then step.
            const long double Over = std::max(static_cast<long double>(Plan.Width) / ViewW,
                                              static_cast<long double>(Plan.Height) / ViewH);
            N += std::max(1, static_cast<int>(std::floor(Steps * std::log2(Over))) - 1);
        } else {
            if (Smallest)
                break;
            ++N;
        }
    }
    // Nothing fits (a box that no scale brings into the view): the smallest
    // planned, cut at the view, or nothing.
    return View;
}

void DrawFittedView(TBitmap& Buffer, const TFittedView& View, const TBitmap& Scaled, int ViewW, int ViewH,
                    int Threads)
{
    const TBrush Saved = Buffer.Canvas().Brush;
    if (View.Planned)
        RenderPlanned(View.Plan, &Scaled, &Buffer, Threads);
    else
        Buffer.SetSize(0, 0);
    // The view beyond the box is white.
    Buffer.Canvas().Brush.Color = clWhite;
    Buffer.Canvas().Brush.Style = bsSolid;
    Buffer.SetWidth(ViewW);
    Buffer.SetHeight(ViewH);
    Buffer.Canvas().Brush = Saved;
}
