// Bitmaps over QImage, and the block copy between canvases: every size and
// row index is checked, and no bitmap's pixels take more than the limit in
// force (MaxPixelBytes unless the program sets its own).
#include "pixels/Graphics.h"

#include "pixels/PixelMemory.h"
#include "pixels/Surface.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace PixelsInternal;

namespace {

// Keeps each bitmap's pixels in a QImage whose format follows its pixel format, and copies blocks
// of pixels between canvases. Changes of size, format or content build the new image aside and
// move it in only after the last check, so a throw leaves size, format and pixels as they were.
// The size setters all go through one rebuild, which checks the byte limit before it allocates.
// The block copy clips first, then moves raw rows where both formats agree and paints through Qt
// otherwise.
QImage::Format QtFormat(TPixelFormat Format)
{
    switch (Format) {
    case pf8bit:
        return QImage::Format_Indexed8;
    case pf24bit:
        return QImage::Format_BGR888;
    case pfDevice:
        break;
    }
    return QImage::Format_RGB32;
}

QList<QRgb> GreyTable()
{
    QList<QRgb> Table;
    Table.reserve(256);
    for (int I = 0; I < 256; ++I)
        Table.append(qRgb(I, I, I));
    return Table;
}

// The table entry nearest to C by the sum of the channel differences, the
// measure Qt uses when it maps painted colours back into a table.
unsigned NearestIndex(const QList<QRgb>& Table, TColor C)
{
    unsigned Best = 0;
    int BestDistance = -1;
    for (qsizetype I = 0; I < Table.size(); ++I) {
        const int Distance = std::abs(qRed(Table[I]) - GetRValue(C)) + std::abs(qGreen(Table[I]) - GetGValue(C)) +
                             std::abs(qBlue(Table[I]) - GetBValue(C));
        if (BestDistance < 0 || Distance < BestDistance) {
            BestDistance = Distance;
            Best = unsigned(I);
        }
    }
    return Best;
}

} // namespace

namespace {
std::atomic<std::int64_t> ByteLimit{MaxPixelBytes};
} // namespace

std::int64_t PixelByteLimit() { return ByteLimit.load(std::memory_order_relaxed); }

void SetPixelByteLimit(std::int64_t Bytes)
{
    // A limit of 1 already refuses every non-empty bitmap, since a padded row takes at least 4
    // bytes.
    ByteLimit.store(std::max<std::int64_t>(Bytes, 1), std::memory_order_relaxed);
}

void CheckAllocatable(std::int64_t W, std::int64_t H, TPixelFormat Format)
{
    // Rounds the row up to a multiple of 4: five 24-bit pixels are 15 bytes and take 16.
    const std::int64_t Line = (W * BytesPerPixel(Format) + 3) / 4 * 4;
    // Dividing the limit avoids a product that could overflow, and rounding down loses nothing:
    // with a limit of 100 and 3 rows, 100 / 3 is 33, so rows of 36 bytes (108) fail and rows of 32
    // (96) pass. The test of H also guards the division.
    if (H > 0 && Line > PixelByteLimit() / H)
        throw EOutOfResources();
}

// ---------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap() : FCanvas(this) {}

void TBitmap::SetWidth(int Value) { Rebuild(Value, FHeight, FFormat); }
void TBitmap::SetHeight(int Value) { Rebuild(FWidth, Value, FFormat); }
void TBitmap::SetSize(int W, int H) { Rebuild(W, H, FFormat); }

void TBitmap::Rebuild(int W, int H, TPixelFormat Format)
{
    if (W < 0 || H < 0)
        throw ERangeError();
    CheckAllocatable(W, H, Format);
    if (Format == pf8bit && FColorTable.isEmpty())
        FColorTable = GreyTable();
    QImage Next;
    // With either side 0 the image stays null but both sizes are still recorded, so SetWidth(10)
    // and then SetHeight(5) on an empty bitmap end with a 10 x 5 image.
    if (W > 0 && H > 0) {
        Next = NewZeroImage(W, H, QtFormat(Format));
        if (Next.isNull())
            throw EOutOfResources();
        if (Format == pf8bit) {
            // The table must be in place before the fill, which writes an index into it rather
            // than a colour.
            Next.setColorTable(FColorTable);
            Next.fill(NearestIndex(FColorTable, FCanvas.Brush.Color));
        } else {
            Next.fill(ToQColor(FCanvas.Brush.Color));
        }
        QImage Old = FImage;
        // The rows below are copied as raw bytes, so both images must have the same pixel layout.
        if (!Old.isNull() && Old.format() != Next.format())
            Old = Format == pf8bit ? Old.convertToFormat(Next.format(), FColorTable) : Old.convertToFormat(Next.format());
        if (!Old.isNull()) {
            // Counts pixel bytes only, not row padding: cutting a 24-bit picture from 10 to 4
            // columns copies 12 bytes a row.
            const std::size_t Bytes = std::size_t(std::min(W, Old.width())) * BytesPerPixel(Format);
            const int Rows = std::min(H, Old.height());
            for (int Y = 0; Y < Rows; ++Y)
                std::memcpy(Next.scanLine(Y), Old.constScanLine(Y), Bytes);
        }
    }
    FImage = std::move(Next);
    FWidth = W;
    FHeight = H;
    FFormat = Format;
}

void TBitmap::SetPixelFormat(TPixelFormat Value)
{
    if (Value == FFormat)
        return;
    if (!FImage.isNull()) {
        CheckAllocatable(FWidth, FHeight, Value);
        QImage Next = Value == pf8bit ? FImage.convertToFormat(QtFormat(Value)) : ConvertedImage(FImage, QtFormat(Value));
        if (Next.isNull())
            throw EOutOfResources();
        // Qt chose this table during the conversion; later resizes need it to keep the indexes
        // meaning the same colours.
        if (Value == pf8bit)
            FColorTable = Next.colorTable();
        FImage = std::move(Next);
    }
    if (Value == pf8bit && FColorTable.isEmpty()) {
        FColorTable = GreyTable();
        if (!FImage.isNull())
            FImage.setColorTable(FColorTable);
    }
    FFormat = Value;
}

TByteRow TBitmap::ScanLine(int Row)
{
    if (Row < 0 || Row >= FHeight)
        throw ERangeError();
    // A bitmap of width 0 can still have rows; they hold no bytes, so any index into one raises
    // ERangeError.
    if (FImage.isNull())
        return TByteRow(nullptr, 0);
    // The size leaves out the padding, so indexing past the last pixel raises. The row points into
    // the current image and must not be used after a resize, format change or Assign.
    return TByteRow(FImage.scanLine(Row), FWidth * BytesPerPixel(FFormat));
}

const std::uint8_t* TBitmap::ScanLine(int Row) const
{
    if (Row < 0 || Row >= FHeight)
        throw ERangeError();
    return FImage.isNull() ? nullptr : FImage.constScanLine(Row);
}

void TBitmap::Assign(const QImage& Picture)
{
    // Only size and pixels are cleared; the pixel format and colour table stay for the next
    // resize.
    if (Picture.isNull()) {
        FImage = QImage();
        FWidth = 0;
        FHeight = 0;
        return;
    }
    TPixelFormat Format = pfDevice;
    QImage Next;
    switch (Picture.format()) {
    case QImage::Format_Indexed8:
        Format = pf8bit;
        Next = Picture;
        if (Next.colorTable().isEmpty())
            Next.setColorTable(GreyTable());
        break;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB666:
        Format = pf24bit;
        Next = Picture.convertToFormat(QImage::Format_BGR888);
        break;
    default:
        Next = Picture.convertToFormat(QImage::Format_RGB32);
        break;
    }
    if (Next.isNull())
        throw EOutOfResources();
    if (Format == pf8bit)
        FColorTable = Next.colorTable();
    FImage = std::move(Next);
    FWidth = FImage.width();
    FHeight = FImage.height();
    FFormat = Format;
}

// ---------------------------------------------------------------------------
// BitBlt

void BitBlt(TCanvas& Dst, int X, int Y, int Width, int Height, const TCanvas& Src, int XSrc, int YSrc, TRasterOp)
{
    TBitmap* From = Src.Bitmap();
    if (!From)
        throw EError("Canvas does not allow drawing");
    const QImage& Source = From->Image();
    const QSize Target = SurfaceSize(Dst);
    if (Width <= 0 || Height <= 0 || Source.isNull() || Target.isEmpty())
        return;

    // The destination span that both the source and the destination cover.
    const std::int64_t DX = std::int64_t(X) - XSrc, DY = std::int64_t(Y) - YSrc;
    // DX is where source column 0 would land. With X = -3, Width = 10, XSrc = 2 and a source 6
    // wide, DX is -5, the span is columns 0 to 1 exclusive, and SX becomes 5.
    const std::int64_t X0 = std::max({std::int64_t(X), DX, std::int64_t(0)});
    const std::int64_t Y0 = std::max({std::int64_t(Y), DY, std::int64_t(0)});
    const std::int64_t X1 = std::min({std::int64_t(X) + Width, DX + Source.width(), std::int64_t(Target.width())});
    const std::int64_t Y1 = std::min({std::int64_t(Y) + Height, DY + Source.height(), std::int64_t(Target.height())});
    if (X0 >= X1 || Y0 >= Y1)
        return;
    const int W = int(X1 - X0), H = int(Y1 - Y0);
    const int SX = int(X0 - DX), SY = int(Y0 - DY);

    TBitmap* To = Dst.Bitmap();
    // 8-bit bitmaps are left out even when both are 8-bit, because equal indexes may stand for
    // different colours in their two tables.
    if (To && To->PixelFormat() == From->PixelFormat() && To->PixelFormat() != pf8bit) {
        QImage& Image = To->Image();
        Image.bits(); // detach now, so that the row pointers below stay valid
        const int Bpp = BytesPerPixel(To->PixelFormat());
        const std::size_t Bytes = std::size_t(W) * Bpp;
        // Within one bitmap, copy rows in the order that reads each before it is overwritten.
        const bool Upwards = To == From && Y0 > SY;
        for (int I = 0; I < H; ++I) {
            const int Row = Upwards ? H - 1 - I : I;
            // Source and target may overlap within a single row when a bitmap is shifted sideways,
            // which memcpy does not allow.
            std::memmove(Image.scanLine(int(Y0) + Row) + X0 * Bpp, Source.constScanLine(SY + Row) + std::size_t(SX) * Bpp,
                         Bytes);
        }
        return;
    }
    // A separate copy, so painting onto the bitmap it came from cannot change pixels still to be
    // read.
    const QImage Piece = Source.copy(SX, SY, W, H);
    if (Piece.isNull())
        throw EOutOfResources();
    PaintSurface(To, Dst.Painter(), [&](QPainter& P) {
        P.setCompositionMode(QPainter::CompositionMode_Source);
        P.setRenderHint(QPainter::SmoothPixmapTransform, false);
        P.drawImage(QPoint(int(X0), int(Y0)), Piece);
    });
}
