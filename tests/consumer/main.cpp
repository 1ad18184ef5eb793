// Renders a small picture through the installed library and checks what any
// user of it would rely on: the bounding box's size, an unturned copy, white
// outside the picture, an error carrying the program's text, and a picture
// with an alpha channel taken in as the programs take it (over white).
#include <iRotate/iRotate.h>
#include <pixels/Bitmap24.h>

#include <QImage>

#include <cstdio>
#include <cstring>

int main()
{
    TBitmap Src;
    Src.SetPixelFormat(pf24bit);
    Src.SetSize(4, 3);
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 12; ++X)
            Src.ScanLine(Y)[X] = static_cast<std::uint8_t>(20 * Y + X);

    TBitmap Dst;
    RotateBitmapDeg(&Src, Rect(-1, 0, 4, 3), &Dst, 0, 0, 0, -500);
    if (Dst.Width() != 5 || Dst.Height() != 3) {
        std::fprintf(stderr, "consumer: box %d x %d, expected 5 x 3\n", Dst.Width(), Dst.Height());
        return 1;
    }
    const TBitmap& Out = Dst;
    const TBitmap& In = Src;
    for (int Y = 0; Y < 3; ++Y) {
        const std::uint8_t* Row = Out.ScanLine(Y);
        const std::uint8_t White[3] = {255, 255, 255};
        if (std::memcmp(Row, White, 3) != 0 || std::memcmp(Row + 3, In.ScanLine(Y), 12) != 0) {
            std::fprintf(stderr, "consumer: row %d differs\n", Y);
            return 1;
        }
    }

    QImage Clear(2, 1, QImage::Format_ARGB32);
    Clear.setPixel(0, 0, qRgba(0, 0, 0, 0));
    Clear.setPixel(1, 0, qRgba(255, 0, 0, 128));
    TBitmap Flat;
    ToBitmap24(Clear, Flat);
    const std::uint8_t Over[6] = {255, 255, 255, 127, 127, 255};  // B, G, R
    if (Flat.Width() != 2 || std::memcmp(static_cast<const TBitmap&>(Flat).ScanLine(0), Over, 6) != 0) {
        std::fprintf(stderr, "consumer: alpha not laid over white\n");
        return 1;
    }

    TBitmap Wide;
    try {
        // Turned by 90 degrees a 20,000-pixel-tall selection becomes a row
        // wider than a row of bytes can address.
        RotateBitmapDeg(&Src, Rect(0, 0, 4, 20000), &Wide, 0, 0, 90, 0);
    } catch (const ERangeError& E) {
        if (std::strcmp(E.what(), "Range check error") == 0)
            return 0;
    }
    std::fprintf(stderr, "consumer: no range error for a row of 20,000 pixels\n");
    return 1;
}
