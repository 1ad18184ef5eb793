#pragma once
// Bitmaps and canvases over QImage and QPainter.
//
// A TBitmap in the 24-bit pixel format keeps its pixels as rows of 3 bytes per
// pixel in blue, green, red order, row 0 at the top (QImage::Format_BGR888).
// Its canvas keeps its brush and pen from one call to the next. Colours are
// TColor values 0x00BBGGRR (red in the low byte).
#include "pixels/Errors.h"
#include "pixels/Types.h"

#include <QImage>
#include <cstdint>
#include <memory>

class QPainter;
class TBitmap;

// The most bytes a bitmap's pixels may take (rows padded to 4 bytes) unless
// the program sets another limit; a larger size raises EOutOfResources
// before anything is allocated.
constexpr std::int64_t MaxPixelBytes = std::int64_t(512) << 20;

// The limit in force: MaxPixelBytes until the program sets its own (at least
// 1), before it makes its bitmaps.
std::int64_t PixelByteLimit();
void SetPixelByteLimit(std::int64_t Bytes);

using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;

constexpr TColor RGB(std::uint8_t R, std::uint8_t G, std::uint8_t B)
{
    return TColor(R) | (TColor(G) << 8) | (TColor(B) << 16);
}
constexpr std::uint8_t GetRValue(TColor C) { return std::uint8_t(C & 0xFF); }
constexpr std::uint8_t GetGValue(TColor C) { return std::uint8_t((C >> 8) & 0xFF); }
constexpr std::uint8_t GetBValue(TColor C) { return std::uint8_t((C >> 16) & 0xFF); }

// bsDiagCross paints only its hatch lines (8-pixel diagonal grid aligned to
// the surface origin); what lies between them is left as it was.
enum TBrushStyle { bsSolid, bsClear, bsDiagCross };

enum TPixelFormat { pfDevice, pf8bit, pf24bit };

// Raises EOutOfResources for a W x H picture in Format whose pixels (rows
// padded to 4 bytes, as Qt keeps them) would exceed PixelByteLimit().
void CheckAllocatable(std::int64_t W, std::int64_t H, TPixelFormat Format);

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// The pen is always black, one pixel, solid; it is kept as a value so that a
// canvas can say what it draws with.
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

// A drawing surface: a bitmap's pixels, or a widget while it paints.
// Rectangles follow the half-open pixel rule: Rect(L, T, R, B) covers columns
// min(L,R) .. max(L,R)-1 and rows min(T,B) .. max(T,B)-1, whichever way round
// it is given. Coordinates anywhere in the 32-bit range are safe; what lies
// outside the surface is clipped.
class TCanvas {
public:
    TBrush Brush;
    TPen Pen;

    explicit TCanvas(TBitmap* Owner) : FOwner(Owner) {}
    explicit TCanvas(QPainter* Painter) : FPainter(Painter) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Pen outline, brush fill.
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
    // One-pixel border of R painted with the brush (in its hatch when it is one).
    void FrameRect(const TRect& R);
    // R painted with the brush, no outline.
    void FillRect(const TRect& R);
    // Open polyline through Points[0..LastIndex] with the pen.
    void Polyline(const TPointArray& Points, int LastIndex);
    // Polygon through Points[0..LastIndex]: pen outline, brush fill.
    void Polygon(const TPointArray& Points, int LastIndex);

    TBitmap* Bitmap() const { return FOwner; }
    QPainter* Painter() const { return FPainter; }

private:
    template <class Draw> void Paint(Draw&& D);
    TBitmap* FOwner = nullptr;
    QPainter* FPainter = nullptr;
};

// Checked view of one pixel row as bytes 0..32767. An index outside that
// range, or beyond the row's own bytes, raises ERangeError.
class TByteRow {
public:
    TByteRow(std::uint8_t* Data, int Size) : FData(Data), FSize(Size) {}
    std::uint8_t& operator[](int Index) const
    {
        if (Index < 0 || Index > MaxIndex || Index >= FSize)
            throw ERangeError();
        return FData[Index];
    }
    std::uint8_t* data() const { return FData; }
    int size() const { return FSize; }
    static constexpr int MaxIndex = 32767;

private:
    std::uint8_t* FData;
    int FSize;
};

class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Keep the old picture at the top-left; new area takes the brush colour.
    // A negative size raises ERangeError; one the system cannot allocate
    // raises EOutOfResources, and the bitmap is then left as it was.
    void SetWidth(int Value);
    void SetHeight(int Value);
    void SetSize(int W, int H);

    TPixelFormat PixelFormat() const { return FFormat; }
    // Converts the pixels (an 8-bit picture through its colour table).
    void SetPixelFormat(TPixelFormat Value);

    // Row Row of the pixels (0 at the top); raises ERangeError for a row that
    // does not exist.
    TByteRow ScanLine(int Row);
    const std::uint8_t* ScanLine(int Row) const;

    TCanvas& Canvas() { return FCanvas; }

    // Takes a copy of a picture: its size, its pixel format (8-bit pictures
    // keep their colour table) and its pixels.
    void Assign(const QImage& Picture);

    // The pixels as Qt sees them (null while either side is 0).
    const QImage& Image() const { return FImage; }
    QImage& Image() { return FImage; }

private:
    void Rebuild(int W, int H, TPixelFormat Format);
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = pfDevice;
    QImage FImage;
    // The 8-bit colour table, kept while the picture is empty too.
    QList<QRgb> FColorTable;
    TCanvas FCanvas;
};

enum TRasterOp { SRCCOPY };

// Plain block copy of Width x Height pixels from Src at (XSrc, YSrc) onto Dst at
// (X, Y), clipped to both surfaces.
void BitBlt(TCanvas& Dst, int X, int Y, int Width, int Height, const TCanvas& Src, int XSrc, int YSrc,
            TRasterOp Rop = SRCCOPY);
