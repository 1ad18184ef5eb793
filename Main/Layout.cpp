// The window's layout as a function of its size; see Main/Layout.h.
#include "Main/Layout.h"

#include <algorithm>

namespace {

// The form's own measures.
constexpr int Margin = 8;          // around the views
constexpr int LeftGap = 6;         // PaintBox1 to the sliders' column
constexpr int RightGap = 7;        // the sliders' column to PaintBox2
constexpr int ColumnWidth = 121;   // the sliders' column
constexpr int ImageSide = 33;
constexpr int TrackTop = 48, TrackPitch = 40, TrackHeight = 33;
constexpr int StatusGap = 4;

} // namespace

TWindowLayout LayoutFor(QSize Client, int ValueWidth, int StatusHeight)
{
    TWindowLayout L;
    const int Extra = Client.width() - DesignedClientSize.width();
    // The sliders' column takes the first ValueWidth pixels of a wider window
    // (room for the value boxes), then a sixth of what is left; the views
    // share the rest, the left one (the picture) taking the larger half.
    int Column = ColumnWidth, LeftW = 250, RightW = 250;
    if (Extra > 0) {
        const int ForValues = std::min(Extra, std::max(ValueWidth, 0));
        const int Rest = Extra - ForValues;
        Column += ForValues + Rest / 6;
        const int Views = Extra - (Column - ColumnWidth);
        RightW += Views / 2;
        LeftW += Views - Views / 2;
        L.ValuesShown = ValueWidth > 0 && ForValues == ValueWidth;
    } else {
        // Smaller than designed: the views shrink, the column keeps its width.
        LeftW = std::max(1, LeftW + Extra - Extra / 2);
        RightW = std::max(1, RightW + Extra / 2);
    }
    L.StatusShown = StatusHeight > 0 && Client.height() - StatusHeight - StatusGap >= DesignedClientSize.height();
    const int ViewH =
        std::max(1, Client.height() - 2 * Margin - (L.StatusShown ? StatusHeight + StatusGap : 0));

    L.PaintBox1 = QRect(Margin, Margin, LeftW, ViewH);
    const int ColumnX = Margin + LeftW + LeftGap;
    L.Image1 = QRect(ColumnX, Margin, ImageSide, ImageSide);
    L.PaintBox2 = QRect(ColumnX + Column + RightGap, Margin, RightW, ViewH);
    const int TrackW = Column - (L.ValuesShown ? ValueWidth : 0);
    for (int I = 0; I < 4; ++I) {
        L.Tracks[std::size_t(I)] = QRect(ColumnX, TrackTop + I * TrackPitch, TrackW, TrackHeight);
        if (L.ValuesShown)
            L.Values[std::size_t(I)] =
                QRect(ColumnX + TrackW + 2, TrackTop + I * TrackPitch + 4, ValueWidth - 2, TrackHeight - 8);
    }
    if (L.StatusShown)
        L.Status = QRect(Margin, Margin + ViewH + StatusGap, Client.width() - 2 * Margin, StatusHeight);
    return L;
}

QSize LeastFullClientSize(int ValueWidth, int StatusHeight)
{
    return DesignedClientSize + QSize(ValueWidth, StatusHeight + StatusGap);
}
