// Pictures made 24-bit for the renderer, transparency laid over white exactly.
#include "pixels/Bitmap24.h"

#include <cstdint>

namespace {

std::uint8_t OverWhite(int Channel, int Alpha)
{
    return std::uint8_t((Channel * Alpha + 255 * (255 - Alpha) + 127) / 255);
}

} // namespace

void ToBitmap24(const QImage& Picture, TBitmap& Bitmap)
{
    if (!Picture.hasAlphaChannel()) {
        Bitmap.Assign(Picture);
        Bitmap.SetPixelFormat(pf24bit);
        return;
    }
    // Qt would drop the alpha and keep the colour behind it; the views show
    // white behind a picture.
    const QImage Straight = Picture.convertToFormat(QImage::Format_ARGB32);
    QImage Flat(Picture.width(), Picture.height(), QImage::Format_BGR888);
    if (Straight.isNull() || Flat.isNull())
        throw EOutOfResources();
    for (int Y = 0; Y < Flat.height(); ++Y) {
        const QRgb* In = reinterpret_cast<const QRgb*>(Straight.constScanLine(Y));
        std::uint8_t* Out = Flat.scanLine(Y);
        for (int X = 0; X < Flat.width(); ++X) {
            const int A = qAlpha(In[X]);
            Out[3 * X] = OverWhite(qBlue(In[X]), A);
            Out[3 * X + 1] = OverWhite(qGreen(In[X]), A);
            Out[3 * X + 2] = OverWhite(qRed(In[X]), A);
        }
    }
    Bitmap.Assign(Flat);
    Bitmap.SetPixelFormat(pf24bit);
}
