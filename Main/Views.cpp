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

void FitPicture(const TBitmap& Picture, TBitmap& Fitted)
{
    const int W = Picture.Width(), H = Picture.Height();
    if (W <= ViewSide && H <= ViewSide) {
        Fitted.Assign(Picture.Image());
        Fitted.SetPixelFormat(pf24bit);
        return;
    }
    // The longer side becomes ViewSide; the other keeps the proportion.
    const long double Scale = static_cast<long double>(ViewSide) / std::max(W, H);
    const int FW = std::max(1, static_cast<int>(std::lround(W * Scale)));
    const int FH = std::max(1, static_cast<int>(std::lround(H * Scale)));
    const QImage Small = Picture.Image().scaled(FW, FH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (Small.isNull())
        throw EOutOfResources();
    Fitted.Assign(Small);
    Fitted.SetPixelFormat(pf24bit);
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
