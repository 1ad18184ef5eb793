// Drawing on a canvas: rectangles, lines and polygons, cut to the surface
// before Qt draws them. Every pixel rule the window relies on (lines with both
// end points, rectangles over half-open ranges, hatches aligned to the
// surface) is drawn here pixel by pixel, not left to the paint engine's
// antialiasing.
#include "pixels/Graphics.h"

#include "pixels/Surface.h"

#include <QBrush>
#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QPolygonF>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace PixelsInternal;

// Pixel rules of this canvas (all drawing is aliased, brush origin at the
// surface origin):
// - Rectangle, FrameRect and FillRect work on whole pixels: the half-open
//   rectangle's border row and column pixels take the pen (Rectangle) or the
//   brush (FrameRect), and its inside takes the brush. They are clipped here in
//   64-bit arithmetic, so any 32-bit coordinates are safe.
// - Lines and polygons are rasterised by Qt; a line includes both its end
//   points. A polyline of a single point draws nothing (it has no segment).
//   Qt's raster engine works in fixed point, so a shape with a coordinate far
//   beyond any surface is first clipped here, in double, to the surface grown
//   by a margin; its cut edges then lie off the surface and stay invisible.
// - An 8-bit bitmap is painted through a 32-bit copy whose colours are mapped
//   back to the nearest entries of the bitmap's colour table.

namespace {

// Coordinates within this magnitude go to Qt as they are.
constexpr std::int64_t SafeCoord = std::int64_t(1) << 20;

// How far beyond the surface a clipped line or polygon may still reach.
constexpr double ClipMargin = 16.0;

QPen MakePen(const TPen& Pen)
{
    // Square caps make a one-pixel line include its last point.
    return QPen(QBrush(ToQColor(Pen.Color)), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

QBrush MakeBrush(const TBrush& Brush)
{
    switch (Brush.Style) {
    case bsSolid:
        return QBrush(ToQColor(Brush.Color), Qt::SolidPattern);
    case bsDiagCross:
        return QBrush(ToQColor(Brush.Color), Qt::DiagCrossPattern);
    case bsClear:
        break;
    }
    return QBrush(Qt::NoBrush);
}

// The half-open rectangle [L, R) x [T, B) cut to the surface; empty when
// nothing of it is on the surface.
QRect ClipRect(std::int64_t L, std::int64_t T, std::int64_t R, std::int64_t B, QSize Surface)
{
    L = std::max<std::int64_t>(L, 0);
    T = std::max<std::int64_t>(T, 0);
    R = std::min<std::int64_t>(R, Surface.width());
    B = std::min<std::int64_t>(B, Surface.height());
    if (L >= R || T >= B)
        return QRect();
    return QRect(int(L), int(T), int(R - L), int(B - T));
}

struct TSpan {
    std::int64_t L, T, R, B;
    bool Empty() const { return L == R || T == B; }
};

TSpan Normalised(std::int64_t X1, std::int64_t Y1, std::int64_t X2, std::int64_t Y2)
{
    return TSpan{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
}

// The four one-pixel border strips of a non-empty span, cut to the surface.
std::vector<QRect> BorderStrips(const TSpan& S, QSize Surface)
{
    std::vector<QRect> Strips;
    for (const QRect& R : {ClipRect(S.L, S.T, S.R, S.T + 1, Surface), ClipRect(S.L, S.B - 1, S.R, S.B, Surface),
                           ClipRect(S.L, S.T, S.L + 1, S.B, Surface), ClipRect(S.R - 1, S.T, S.R, S.B, Surface)})
        if (!R.isEmpty())
            Strips.push_back(R);
    return Strips;
}

void CheckLastIndex(const TPointArray& Points, int LastIndex)
{
    if (LastIndex < -1 || std::int64_t(LastIndex) >= std::int64_t(Points.size()))
        throw ERangeError();
}

bool HasHugeCoord(const TPointArray& Points, int LastIndex)
{
    for (int I = 0; I <= LastIndex; ++I)
        if (std::abs(std::int64_t(Points[I].X)) > SafeCoord || std::abs(std::int64_t(Points[I].Y)) > SafeCoord)
            return true;
    return false;
}

QRectF ClipBox(QSize Surface)
{
    return QRectF(QPointF(-ClipMargin, -ClipMargin), QPointF(Surface.width() + ClipMargin, Surface.height() + ClipMargin));
}

// Liang-Barsky: the part of segment A-B inside Box, false when none is.
bool ClipSegment(QPointF& A, QPointF& B, const QRectF& Box)
{
    const double DX = B.x() - A.x(), DY = B.y() - A.y();
    double T0 = 0.0, T1 = 1.0;
    auto Edge = [&](double P, double Q) {
        if (P == 0.0)
            return Q >= 0.0;
        const double R = Q / P;
        if (P < 0.0) {
            if (R > T1)
                return false;
            T0 = std::max(T0, R);
        } else {
            if (R < T0)
                return false;
            T1 = std::min(T1, R);
        }
        return true;
    };
    if (!Edge(-DX, A.x() - Box.left()) || !Edge(DX, Box.right() - A.x()) || !Edge(-DY, A.y() - Box.top()) ||
        !Edge(DY, Box.bottom() - A.y()))
        return false;
    const QPointF Start = A;
    A = QPointF(Start.x() + T0 * DX, Start.y() + T0 * DY);
    B = QPointF(Start.x() + T1 * DX, Start.y() + T1 * DY);
    return true;
}

QPolygon ToPolygon(const TPointArray& Points, int LastIndex)
{
    QPolygon Poly;
    for (int I = 0; I <= LastIndex; ++I)
        Poly.append(QPoint(Points[I].X, Points[I].Y));
    return Poly;
}

// Sutherland-Hodgman: the polygon cut to Box, edge by edge.
QPolygonF ClipPolygon(QPolygonF Poly, const QRectF& Box)
{
    struct TEdge {
        int Axis;      // 0: x, 1: y
        double Limit;
        bool KeepAbove;
    };
    const TEdge Edges[4] = {{0, Box.left(), true}, {0, Box.right(), false}, {1, Box.top(), true}, {1, Box.bottom(), false}};
    for (const TEdge& E : Edges) {
        auto Coord = [&](const QPointF& P) { return E.Axis == 0 ? P.x() : P.y(); };
        auto Inside = [&](const QPointF& P) { return E.KeepAbove ? Coord(P) >= E.Limit : Coord(P) <= E.Limit; };
        auto Cross = [&](const QPointF& P, const QPointF& Q) {
            const double T = (E.Limit - Coord(P)) / (Coord(Q) - Coord(P));
            return E.Axis == 0 ? QPointF(E.Limit, P.y() + T * (Q.y() - P.y()))
                               : QPointF(P.x() + T * (Q.x() - P.x()), E.Limit);
        };
        QPolygonF Out;
        for (qsizetype I = 0; I < Poly.size(); ++I) {
            const QPointF& Cur = Poly[I];
            const QPointF& Prev = Poly[(I + Poly.size() - 1) % Poly.size()];
            if (Inside(Cur)) {
                if (!Inside(Prev))
                    Out.append(Cross(Prev, Cur));
                Out.append(Cur);
            } else if (Inside(Prev)) {
                Out.append(Cross(Prev, Cur));
            }
        }
        Poly = std::move(Out);
        if (Poly.isEmpty())
            break;
    }
    return Poly;
}

enum class TFigure { Open, Closed };

// Polyline and Polygon: the pen through Points[0..LastIndex] and, closed, the
// brush inside. With a point beyond SafeCoord only what lies near the surface
// is drawn: the open figure segment by segment, the closed one as one clipped
// polygon.
void DrawFigure(const TCanvas& Canvas, const TPointArray& Points, int LastIndex, TFigure Figure)
{
    const bool Closed = Figure == TFigure::Closed;
    CheckLastIndex(Points, LastIndex);
    const QSize Surface = SurfaceSize(Canvas);
    if (LastIndex < (Closed ? 0 : 1) || Surface.isEmpty())
        return;
    const QPen Line = MakePen(Canvas.Pen);
    const QBrush Fill = MakeBrush(Canvas.Brush);
    auto Paint = [&](auto&& Draw) {
        PaintSurface(Canvas.Bitmap(), Canvas.Painter(), [&](QPainter& P) {
            P.setPen(Line);
            if (Closed)
                P.setBrush(Fill);
            Draw(P);
        });
    };
    if (!HasHugeCoord(Points, LastIndex)) {
        const QPolygon Poly = ToPolygon(Points, LastIndex);
        Paint([&](QPainter& P) {
            if (Closed)
                P.drawPolygon(Poly);
            else
                P.drawPolyline(Poly);
        });
        return;
    }
    const QRectF Box = ClipBox(Surface);
    if (Closed) {
        const QPolygonF Poly = ClipPolygon(QPolygonF(ToPolygon(Points, LastIndex)), Box);
        if (!Poly.isEmpty())
            Paint([&](QPainter& P) { P.drawPolygon(Poly); });
        return;
    }
    std::vector<QLineF> Segments;
    for (int I = 0; I < LastIndex; ++I) {
        QPointF A(Points[I].X, Points[I].Y), B(Points[I + 1].X, Points[I + 1].Y);
        if (ClipSegment(A, B, Box))
            Segments.emplace_back(A, B);
    }
    if (!Segments.empty())
        Paint([&](QPainter& P) { P.drawLines(Segments.data(), int(Segments.size())); });
}

} // namespace

// ---------------------------------------------------------------------------
// TCanvas

template <class Draw> void TCanvas::Paint(Draw&& D) { PaintSurface(FOwner, FPainter, std::forward<Draw>(D)); }

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    const TSpan S = Normalised(X1, Y1, X2, Y2);
    if (S.Empty())
        return;
    const QSize Surface = SurfaceSize(*this);
    const std::vector<QRect> Outline = BorderStrips(S, Surface);
    const QRect Inside = Brush.Style == bsClear ? QRect() : ClipRect(S.L + 1, S.T + 1, S.R - 1, S.B - 1, Surface);
    if (Outline.empty() && Inside.isEmpty())
        return;
    const QBrush Fill = MakeBrush(Brush);
    const QColor PenColor = ToQColor(Pen.Color);
    Paint([&](QPainter& P) {
        if (!Inside.isEmpty())
            P.fillRect(Inside, Fill);
        for (const QRect& R : Outline)
            P.fillRect(R, PenColor);
    });
}

void TCanvas::FrameRect(const TRect& R)
{
    const TSpan S = Normalised(R.Left, R.Top, R.Right, R.Bottom);
    if (S.Empty() || Brush.Style == bsClear)
        return;
    const std::vector<QRect> Strips = BorderStrips(S, SurfaceSize(*this));
    if (Strips.empty())
        return;
    const QBrush Fill = MakeBrush(Brush);
    Paint([&](QPainter& P) {
        for (const QRect& Strip : Strips)
            P.fillRect(Strip, Fill);
    });
}

void TCanvas::FillRect(const TRect& R)
{
    const TSpan S = Normalised(R.Left, R.Top, R.Right, R.Bottom);
    if (S.Empty() || Brush.Style == bsClear)
        return;
    const QRect Area = ClipRect(S.L, S.T, S.R, S.B, SurfaceSize(*this));
    if (Area.isEmpty())
        return;
    const QBrush Fill = MakeBrush(Brush);
    Paint([&](QPainter& P) { P.fillRect(Area, Fill); });
}

void TCanvas::Polyline(const TPointArray& Points, int LastIndex)
{
    DrawFigure(*this, Points, LastIndex, TFigure::Open);
}

void TCanvas::Polygon(const TPointArray& Points, int LastIndex)
{
    DrawFigure(*this, Points, LastIndex, TFigure::Closed);
}
