#pragma once
// Where the pointer is, as the controls' handlers take it: the whole pixel it
// is over, for any position Qt reports, however far off the widget.
#include <QMouseEvent>
#include <QPoint>
#include <QtGlobal>
#include <climits>
#include <cmath>

// Pointer positions are reals in Qt; the handlers take the pixel the pointer
// is over. Clamped first so that no position, however far off, converts
// outside the int range.
inline int PixelOf(qreal V)
{
    const qreal F = std::floor(V);
    if (!(F >= qreal(INT_MIN)))
        return INT_MIN;
    if (F > qreal(INT_MAX))
        return INT_MAX;
    return int(F);
}

inline QPoint PointerOf(const QMouseEvent* Event)
{
    return QPoint(PixelOf(Event->position().x()), PixelOf(Event->position().y()));
}
