#pragma once
// What a canvas draws on, for the canvas and the block copy alike: the
// surface's size, and a painter on it set up for the canvas's pixel rules
// (aliased, brush origin at the surface origin, hatches over what was
// there). An 8-bit bitmap is painted through a 32-bit copy. Internal to the
// pixel layer.
#include "pixels/Graphics.h"

#include <QColor>
#include <QPaintDevice>
#include <QPainter>
#include <QSize>
#include <functional>
#include <utility>

namespace PixelsInternal {

inline int BytesPerPixel(TPixelFormat Format)
{
    switch (Format) {
    case pf8bit:
        return 1;
    case pf24bit:
        return 3;
    case pfDevice:
        break;
    }
    return 4;
}

inline QColor ToQColor(TColor C) { return QColor(GetRValue(C), GetGValue(C), GetBValue(C)); }

inline void Prepare(QPainter& P)
{
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setBrushOrigin(0, 0);
    // A hatch leaves the pixels between its lines as they are.
    P.setBackgroundMode(Qt::TransparentMode);
}

inline QSize SurfaceSize(TBitmap* Bitmap, QPainter* Painter)
{
    if (Painter) {
        const QPaintDevice* Device = Painter->device();
        return Device ? QSize(Device->width(), Device->height()) : QSize(0, 0);
    }
    if (Bitmap && !Bitmap->Image().isNull())
        return QSize(Bitmap->Width(), Bitmap->Height());
    return QSize(0, 0);
}

inline QSize SurfaceSize(const TCanvas& Canvas) { return SurfaceSize(Canvas.Bitmap(), Canvas.Painter()); }

// Runs Work on a thread of Qt's global thread pool and waits for it, raising
// here what Work raises; runs it here when the pool has no thread free. Qt
// splits the fills of a painter on a 24-bit picture into tasks for that pool,
// batch by batch of a line's pixels, and the handing over costs many times
// the drawing (a four-line outline on a 2200 x 2100 picture: 1.6 ms against
// 0.14). Painted from a thread of the pool, Qt fills in place: the same
// pixels, one handing over.
void InQtThreadPool(const std::function<void()>& Work);

// Runs Draw with a painter on the surface: the widget's painter (its state
// restored afterwards) or a painter opened for this one call on the bitmap.
template <class Draw> void PaintSurface(TBitmap* Bitmap, QPainter* Painter, Draw&& D)
{
    if (Painter) {
        Painter->save();
        Prepare(*Painter);
        D(*Painter);
        Painter->restore();
        return;
    }
    if (!Bitmap || Bitmap->Image().isNull())
        return;
    QImage& Image = Bitmap->Image();
    if (Image.format() != QImage::Format_Indexed8) {
        InQtThreadPool([&] {
            QPainter P(&Image);
            Prepare(P);
            D(P);
        });
        return;
    }
    // Qt cannot paint on an indexed picture.
    QImage Work = Image.convertToFormat(QImage::Format_RGB32);
    if (Work.isNull())
        throw EOutOfResources();
    {
        QPainter P(&Work);
        Prepare(P);
        D(P);
    }
    QImage Back = Work.convertToFormat(QImage::Format_Indexed8, Image.colorTable());
    if (Back.isNull())
        throw EOutOfResources();
    Image = std::move(Back);
}

} // namespace PixelsInternal
