#pragma once
// Where the window's controls go for a given client size. At the designed
// size (650 x 266) every control is exactly where the form puts it; a larger
// window gives both views, and the sliders' column, the room; a smaller one
// (a screen without room for the designed size) shrinks the views. The
// controls a grown window adds (a value box beside each slider, the status
// line under the views) are placed only where the room for them is spare, so
// that at the designed size nothing moves.
#include <QRect>
#include <QSize>
#include <array>

// The client size the form designs.
inline constexpr QSize DesignedClientSize(650, 266);

struct TWindowLayout {
    QRect PaintBox1, Image1, PaintBox2;
    // TrackX, TrackY, TrackZ, TrackV.
    std::array<QRect, 4> Tracks;
    // A value box beside each slider, when ValuesShown.
    std::array<QRect, 4> Values;
    bool ValuesShown = false;
    // The status line under the views, when StatusShown.
    QRect Status;
    bool StatusShown = false;
};

// The layout of a client area of Client. ValueWidth is the room one value box
// takes beside its slider (0: none); StatusHeight the status line's height
// (0: none). Each is shown only once the window has grown by that much.
TWindowLayout LayoutFor(QSize Client, int ValueWidth = 0, int StatusHeight = 0);
// The least client size whose layout shows the value boxes and the status
// line of those measures.
QSize LeastFullClientSize(int ValueWidth, int StatusHeight);
