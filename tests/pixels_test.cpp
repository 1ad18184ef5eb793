// The pixel layer: checked conversions and arithmetic, bitmaps, canvas
// primitives and the block copy.
#include "pixels/CheckedArithmetic.h"
#include "pixels/Errors.h"
#include "pixels/Graphics.h"
#include "pixels/PixelMemory.h"
#include "pixels/Surface.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QThread>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace PixelsInternal;

namespace {

// Exercises the pixel layer from checked number conversions up to block copies, mostly by running
// tables of cases against expected outcomes. A small helper turns whatever an operation throws
// into an enum value, so success and each kind of error can stand in one table column. Drawing
// tests build a new bitmap of known colour, draw on it, and compare it as rows of characters or
// pixel by pixel against a rule worked out in the test. Bitmaps are local to a test or belong to a
// fixture that is set up anew for each test, so no drawing carries over.
constexpr std::int32_t MaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MinInt = std::numeric_limits<std::int32_t>::min();
// The cases around this value need a long double with at least 64 significant bits. With 53 bits,
// Two63 - 1 would round to 2^63 itself and land on the other side of the boundary.
constexpr long double Two63 = 9223372036854775808.0L;
constexpr long double Inf = std::numeric_limits<long double>::infinity();
constexpr long double NaN = std::numeric_limits<long double>::quiet_NaN();

// What a checked operation gives: a value or one of the errors.
enum TOutcome { Value, Range, Invalid, IntOverflow, ZeroDivide, FloatOverflow, OutOfResources };

// Runs the callable once and reports how it ended. The callable's own result is not returned, so
// callers store it through a captured reference. An exception of a type not listed here passes
// through, and the test framework reports it as a failure.
template <class F> TOutcome Outcome(F&& Run)
{
    try {
        Run();
        return Value;
    } catch (const ERangeError&) {
        return Range;
    } catch (const EInvalidOp&) {
        return Invalid;
    } catch (const EIntOverflow&) {
        return IntOverflow;
    } catch (const EZeroDivide&) {
        return ZeroDivide;
    } catch (const EOverflow&) {
        return FloatOverflow;
    } catch (const EOutOfResources&) {
        return OutOfResources;
    }
}

// ---------------------------------------------------------------------------
// Checked conversions and arithmetic

TEST(Errors, TextsAreTheSystemOnes)
{
    EXPECT_STREQ(ERangeError().what(), "Range check error");
    EXPECT_STREQ(EIntOverflow().what(), "Integer overflow");
    EXPECT_STREQ(EInvalidOp().what(), "Invalid floating point operation");
}

// The plain function pointer lets the three conversions share one table. Result counts only when
// Expected is Value; the zeros in the error rows are fillers.
struct TConversionCase {
    const char* Name;
    std::int32_t (*Convert)(long double);
    long double X;
    TOutcome Expected;
    std::int32_t Result;
};

TEST(Conversion, Table)
{
    // The 32-bit limit applies to the converted number, not to the input. Trunc32 accepts
    // 2147483647.9 because it drops to MaxInt, while Ceil32 refuses the smaller 2147483647.25
    // because it rises to 2^31. Round32 takes -2147483648.5 to the even neighbour MinInt, which
    // fits, but -2147483649.5 goes to -2147483650, which does not.
    const TConversionCase Cases[] = {
        // Truncation toward zero against the ceiling, at the halves.
        {"Trunc", Trunc32, 2.5L, Value, 2},
        {"Trunc", Trunc32, -2.5L, Value, -2},
        {"Trunc", Trunc32, -0.5L, Value, 0},
        {"Trunc", Trunc32, 2.99999L, Value, 2},
        {"Ceil", Ceil32, 2.5L, Value, 3},
        {"Ceil", Ceil32, -2.5L, Value, -2},
        {"Ceil", Ceil32, -0.5L, Value, 0},
        {"Ceil", Ceil32, 2.00001L, Value, 3},
        {"Ceil", Ceil32, 7.0L, Value, 7},
        // Ties to even.
        {"Round", Round32, 0.5L, Value, 0},
        {"Round", Round32, 1.5L, Value, 2},
        {"Round", Round32, 2.5L, Value, 2},
        {"Round", Round32, 3.5L, Value, 4},
        {"Round", Round32, -2.5L, Value, -2},
        {"Round", Round32, -3.5L, Value, -4},
        {"Round", Round32, 2.50001L, Value, 3},
        // Just inside and just outside 32 bits.
        {"Trunc", Trunc32, 2147483647.9L, Value, MaxInt},
        {"Trunc", Trunc32, 2147483648.0L, Range, 0},
        {"Trunc", Trunc32, -2147483648.9L, Value, MinInt},
        {"Trunc", Trunc32, -2147483649.0L, Range, 0},
        {"Ceil", Ceil32, 2147483646.5L, Value, MaxInt},
        {"Ceil", Ceil32, 2147483647.25L, Range, 0},
        {"Ceil", Ceil32, -2147483648.75L, Value, MinInt},
        {"Ceil", Ceil32, -2147483649.0L, Range, 0},
        {"Round", Round32, 2147483646.5L, Value, 2147483646},
        {"Round", Round32, 2147483647.5L, Range, 0}, // the even neighbour is 2^31
        {"Round", Round32, -2147483648.5L, Value, MinInt},
        {"Round", Round32, -2147483649.5L, Range, 0},
        // The 64-bit boundary: inside is a range error, beyond an invalid operation.
        {"Trunc", Trunc32, Two63 - 1, Range, 0},
        {"Trunc", Trunc32, Two63, Invalid, 0},
        {"Trunc", Trunc32, -Two63, Range, 0},
        {"Trunc", Trunc32, -Two63 - 1, Invalid, 0},
        {"Round", Round32, Two63 - 0.5L, Invalid, 0}, // ties up to 2^63
        {"Round", Round32, -Two63, Range, 0},
        {"Ceil", Ceil32, -Two63 - 0.5L, Range, 0}, // ceiling comes back to -2^63
        {"Ceil", Ceil32, Two63 - 0.5L, Invalid, 0},
        {"Trunc", Trunc32, 1e30L, Invalid, 0},
        {"Round", Round32, -1e30L, Invalid, 0},
        // Not finite.
        {"Trunc", Trunc32, NaN, Invalid, 0},
        {"Round", Round32, NaN, Invalid, 0},
        {"Ceil", Ceil32, NaN, Invalid, 0},
        {"Trunc", Trunc32, Inf, Invalid, 0},
        {"Round", Round32, -Inf, Invalid, 0},
        {"Ceil", Ceil32, Inf, Invalid, 0},
    };
    for (const TConversionCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + "(" + std::to_string(static_cast<double>(C.X)) + ")");
        std::int32_t Result = 0;
        EXPECT_EQ(Outcome([&] { Result = C.Convert(C.X); }), C.Expected);
        // After an error the conversion has stored nothing, so there is no result to compare.
        if (C.Expected == Value) {
            EXPECT_EQ(Result, C.Result);
        }
    }
}

struct TArithmeticCase {
    const char* Name;
    std::int32_t (*Op)(std::int32_t, std::int32_t);
    std::int32_t A, B;
    TOutcome Expected;
    std::int32_t Result;
};

TEST(CheckedArithmetic, Table)
{
    // The rows sit on both sides of the limits. 46340 squared is 2147395600 and fits, while 46341
    // squared is 2147488281 and does not. The negative side reaches one further than the positive:
    // 65536 * -32768 is exactly MinInt, but 65536 * 32768 overflows, and so does 0 - MinInt,
    // whereas -1 - MinInt is MaxInt.
    const TArithmeticCase Cases[] = {
        {"Add", CheckedAdd, MaxInt - 1, 1, Value, MaxInt},
        {"Add", CheckedAdd, MaxInt, 1, IntOverflow, 0},
        {"Add", CheckedAdd, MinInt, -1, IntOverflow, 0},
        {"Add", CheckedAdd, MinInt, MaxInt, Value, -1},
        {"Sub", CheckedSub, MinInt + 1, 1, Value, MinInt},
        {"Sub", CheckedSub, MinInt, 1, IntOverflow, 0},
        {"Sub", CheckedSub, 0, MinInt, IntOverflow, 0},
        {"Sub", CheckedSub, -1, MinInt, Value, MaxInt},
        {"Mul", CheckedMul, 46340, 46340, Value, 2147395600},
        {"Mul", CheckedMul, 46341, 46341, IntOverflow, 0},
        {"Mul", CheckedMul, -1, MinInt, IntOverflow, 0},
        {"Mul", CheckedMul, MinInt, 1, Value, MinInt},
        {"Mul", CheckedMul, 65536, -32768, Value, MinInt},
        {"Mul", CheckedMul, 65536, 32768, IntOverflow, 0},
    };
    for (const TArithmeticCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + "(" + std::to_string(C.A) + ", " + std::to_string(C.B) + ")");
        std::int32_t Result = 0;
        EXPECT_EQ(Outcome([&] { Result = C.Op(C.A, C.B); }), C.Expected);
        if (C.Expected == Value) {
            EXPECT_EQ(Result, C.Result);
        }
    }
}

TEST(CheckedArithmetic, DivisionAndRealsRaiseInsteadOfNonFinite)
{
    // Zero by zero is an invalid operation, while any other number by zero here is a division by
    // zero. In the last row both operands are finite, but the quotient would be 1e8000, beyond the
    // range of long double.
    const struct {
        long double A, B;
        TOutcome Expected;
    } Cases[] = {
        {1, 4, Value},   {0, 0, Invalid},   {1, 0, ZeroDivide},   {-1, 0, ZeroDivide},
        {NaN, 1, Invalid}, {Inf, Inf, Invalid}, {1e4000L, 1e-4000L, FloatOverflow},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(static_cast<double>(C.A)) + " / " + std::to_string(static_cast<double>(C.B)));
        EXPECT_EQ(Outcome([&] { CheckedDiv(C.A, C.B); }), C.Expected);
    }
    // A quarter is exact in binary, so plain equality is enough.
    EXPECT_EQ(CheckedDiv(1, 4), 0.25L);
    EXPECT_EQ(Outcome([] { CheckedReal(NaN); }), Invalid);
    // An infinite real counts as overflow here, whereas the integer conversions above report
    // infinity as an invalid operation.
    EXPECT_EQ(Outcome([] { CheckedReal(-Inf); }), FloatOverflow);
}

// ---------------------------------------------------------------------------
// Bitmaps

TColor PixelAt(const TBitmap& B, int X, int Y)
{
    // QImage looks up the colour table for indexed pictures, so this works for every format used
    // here. The result is rebuilt as a TColor so that it can be compared with the cl constants. X
    // and Y must lie inside the bitmap.
    const QRgb P = B.Image().pixel(X, Y);
    return RGB(std::uint8_t(qRed(P)), std::uint8_t(qGreen(P)), std::uint8_t(qBlue(P)));
}

// A bitmap of W x H in Format, filled with Color; its brush is left white and solid.
void Make(TBitmap& B, int W, int H, TColor Color, TPixelFormat Format = pf24bit)
{
    B.SetPixelFormat(Format);
    B.Canvas().Brush = TBrush{Color, bsSolid};
    // Resizing paints the pixels it adds with the current brush, so the colour has to be set
    // before the size. Pixels already present would keep their colour, which is why callers pass a
    // bitmap that has no size yet.
    B.SetSize(W, H);
    B.Canvas().Brush = TBrush{};
}

// The picture as one string per row: '.' white, '#' black, 'r' red,
// 'b' blue, 'g' lime, '?' anything else.
std::vector<std::string> Picture(const TBitmap& B)
{
    // Gives one string per row and one character per pixel. A bitmap with no rows gives an empty
    // list, and one with no columns gives empty strings.
    std::vector<std::string> Rows;
    for (int Y = 0; Y < B.Height(); ++Y) {
        std::string Row;
        for (int X = 0; X < B.Width(); ++X) {
            switch (PixelAt(B, X, Y)) {
            case clWhite: Row += '.'; break;
            case clBlack: Row += '#'; break;
            case clRed: Row += 'r'; break;
            case clBlue: Row += 'b'; break;
            case clLime: Row += 'g'; break;
            default: Row += '?'; break;
            }
        }
        Rows.push_back(Row);
    }
    return Rows;
}

TEST(Bitmap, TwentyFourBitRowsAreBlueGreenRedBytes)
{
    TBitmap B;
    Make(B, 3, 2, clWhite);
    B.Canvas().Brush.Color = clBlue;
    B.Canvas().FillRect(Rect(0, 0, 3, 2));
    // The row is a view into the bitmap, not a copy: the bytes written through it below are read
    // back as a pixel.
    const TByteRow Row = B.ScanLine(1);
    ASSERT_EQ(Row.size(), 9); // exactly 3 bytes a pixel, no padding
    EXPECT_EQ(Row[0], 255);
    EXPECT_EQ(Row[1], 0);
    EXPECT_EQ(Row[2], 0);

    // Bytes 3 to 5 belong to the second pixel of the row, at X = 1.
    Row[3] = 3; // blue
    Row[4] = 2; // green
    Row[5] = 1; // red
    EXPECT_EQ(PixelAt(B, 1, 1), RGB(1, 2, 3));
    EXPECT_EQ(PixelAt(B, 1, 0), clBlue) << "row 0 is the top row and a separate one";
}

TEST(Bitmap, ScanLineRangeChecks)
{
    TBitmap Small;
    Make(Small, 5, 4, clWhite);
    EXPECT_THROW(Small.ScanLine(-1), ERangeError);
    EXPECT_THROW(Small.ScanLine(4), ERangeError);
    // The const overload is a separate function and needs its own check.
    EXPECT_THROW(std::as_const(Small).ScanLine(4), ERangeError);
    // Five pixels of three bytes make 15 bytes, so 14 is the last valid index.
    EXPECT_NO_THROW(Small.ScanLine(3)[14]);
    for (int Index : {-1, 15, 32768, MaxInt}) {
        SCOPED_TRACE(Index);
        EXPECT_THROW(Small.ScanLine(3)[Index], ERangeError);
    }

    // A row longer than 32768 bytes is still reached only up to byte 32767.
    TBitmap Wide;
    // 11000 pixels take 33000 bytes, which passes the index limit. The size still reports the full
    // row, so looping up to size() with the index operator would raise at byte 32768.
    Make(Wide, 11000, 1, clWhite);
    EXPECT_EQ(Wide.ScanLine(0).size(), 33000);
    EXPECT_NO_THROW(Wide.ScanLine(0)[32767]);
    EXPECT_THROW(Wide.ScanLine(0)[32768], ERangeError);

    // Rows of an empty-width bitmap exist but hold no bytes.
    TBitmap Thin;
    // QImage is null once a dimension is zero, so the bitmap must keep its height of 3 apart from
    // the image for row 2 to be accepted.
    Thin.SetSize(0, 3);
    EXPECT_TRUE(Thin.Image().isNull());
    EXPECT_EQ(Thin.ScanLine(2).size(), 0);
    EXPECT_THROW(Thin.ScanLine(2)[0], ERangeError);
}

TEST(Bitmap, ResizeKeepsTopLeftAndFillsWithBrushColour)
{
    TBitmap B;
    Make(B, 2, 2, clWhite);
    B.Canvas().Brush.Color = clBlack;
    B.Canvas().FillRect(Rect(0, 0, 1, 1));
    B.Canvas().Brush.Color = clBlue;
    B.Canvas().FillRect(Rect(1, 1, 2, 2));

    // The brush changes between the two steps to show that each resize uses the colour current at
    // that moment. The two added columns are red on both old rows, and the new third row is lime
    // over its whole width of 4, including the columns just added.
    B.Canvas().Brush.Color = clRed;
    B.SetWidth(4);
    B.Canvas().Brush.Color = clLime;
    B.SetHeight(3);
    EXPECT_EQ(Picture(B), (std::vector<std::string>{"#.rr", ".brr", "gggg"}));
    EXPECT_EQ(B.PixelFormat(), pf24bit);

    // Shrinking cuts; growing again does not bring the cut pixels back.
    B.SetSize(1, 1);
    // White differs from the colours that were cut off, so an old blue or red pixel coming back
    // would show.
    B.Canvas().Brush.Color = clWhite;
    B.SetSize(2, 2);
    EXPECT_EQ(Picture(B), (std::vector<std::string>{"#.", ".."}));
}

TEST(Bitmap, RefusedSizesLeaveTheBitmapAsItWas)
{
    // The third row shows that a negative size is reported first, even next to a height that could
    // not be allocated. In the last row the bitmap is 3 pixels wide; its 9 bytes a row are padded
    // to 12, and 50,000,000 rows make 600 MB.
    const struct {
        const char* Name;
        std::function<void(TBitmap&)> Resize;
        TOutcome Expected;
    } Cases[] = {
        {"width -1", [](TBitmap& B) { B.SetWidth(-1); }, Range},
        {"height -1", [](TBitmap& B) { B.SetHeight(-1); }, Range},
        {"-1 x huge", [](TBitmap& B) { B.SetSize(-1, MaxInt); }, Range},
        {"huge width", [](TBitmap& B) { B.SetWidth(MaxInt); }, OutOfResources},
        {"huge x huge", [](TBitmap& B) { B.SetSize(MaxInt, MaxInt); }, OutOfResources},
        {"600 MB tall", [](TBitmap& B) { B.SetHeight(50000000); }, OutOfResources},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        Make(B, 3, 2, clBlue);
        // Red differs from the bitmap's blue, so pixels painted by a half-done resize would show
        // in the comparison below.
        B.Canvas().Brush.Color = clRed;
        EXPECT_EQ(Outcome([&] { C.Resize(B); }), C.Expected);
        EXPECT_EQ(B.Width(), 3);
        EXPECT_EQ(B.Height(), 2);
        EXPECT_EQ(Picture(B), (std::vector<std::string>{"bbb", "bbb"}));
    }
}

TEST(Bitmap, EightBitPictureConvertsThroughItsColourTable)
{
    // The fourth table entry has three different components, so the check at the end reveals any
    // swap of red, green and blue.
    QImage Indexed(3, 2, QImage::Format_Indexed8);
    Indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(10, 20, 30)});
    const int Indexes[2][3] = {{2, 1, 0}, {3, 3, 0}};
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X)
            Indexed.setPixel(X, Y, uint(Indexes[Y][X]));

    TBitmap B;
    B.Assign(Indexed);
    EXPECT_EQ(B.PixelFormat(), pf8bit);
    EXPECT_EQ(B.ScanLine(0).size(), 3);
    // Before the conversion a row holds table indexes, one byte a pixel; the 3 is the index, not a
    // colour value.
    EXPECT_EQ(B.ScanLine(1)[0], 3);

    B.SetPixelFormat(pf24bit);
    ASSERT_EQ(B.Width(), 3);
    ASSERT_EQ(B.Height(), 2);
    EXPECT_EQ(Picture(B)[0], "bgr");
    const TByteRow Row = B.ScanLine(1);
    // Entry 3 is the colour (10, 20, 30), stored as blue 30, green 20, red 10.
    EXPECT_EQ((std::vector<int>{Row[0], Row[1], Row[2]}), (std::vector<int>{30, 20, 10}));
}

TEST(Bitmap, EightBitBitmapDrawsInItsOwnTable)
{
    QImage Indexed(2, 1, QImage::Format_Indexed8);
    // White is 0, red 1, black 2 and blue 3. The row read at the end is made up of these numbers.
    Indexed.setColorTable({qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 255)});
    Indexed.fill(0u);
    TBitmap B;
    B.Assign(Indexed);

    // Emptied and grown again, it still has its table.
    B.SetSize(0, 0);
    B.SetSize(2, 1); // white from the default brush
    // The table has no such colour, so the two pixels that the next resize adds must take the
    // index of the closest entry, 1.
    B.Canvas().Brush.Color = RGB(250, 10, 0); // nearest entry: red
    B.SetWidth(4);
    B.Canvas().Brush.Color = clBlue;
    B.Canvas().FillRect(Rect(3, 0, 4, 1));
    TBitmap Black;
    Make(Black, 1, 1, clBlack);
    // Copying from a 24-bit bitmap has to turn black into this bitmap's index 2. The final row is
    // then 2 from this copy, 0 from the first resize, 1 from the widening and 3 from the blue
    // fill.
    BitBlt(B.Canvas(), 0, 0, 1, 1, Black.Canvas(), 0, 0);
    const TByteRow Row = B.ScanLine(0);
    EXPECT_EQ((std::vector<int>{Row[0], Row[1], Row[2], Row[3]}), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(B.Image().colorTable(), Indexed.colorTable());
}

TEST(Bitmap, AssignKeepsSizeAndPicksTheFormat)
{
    const struct {
        QImage::Format From;
        TPixelFormat Expected;
    } Cases[] = {{QImage::Format_RGB888, pf24bit}, {QImage::Format_BGR888, pf24bit}, {QImage::Format_RGB32, pfDevice},
                 {QImage::Format_ARGB32, pfDevice}, {QImage::Format_Indexed8, pf8bit}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(int(C.From));
        QImage Source(5, 3, C.From);
        // An indexed image stores table positions, so it needs a table first and is then filled
        // with index 0, which is blue.
        if (C.From == QImage::Format_Indexed8) {
            Source.setColorTable({qRgb(0, 0, 255)});
            Source.fill(0u);
        } else {
            Source.fill(QColor(0, 0, 255));
        }
        TBitmap B;
        B.Assign(Source);
        EXPECT_EQ(B.PixelFormat(), C.Expected);
        EXPECT_EQ(B.Width(), 5);
        EXPECT_EQ(B.Height(), 3);
        EXPECT_EQ(PixelAt(B, 4, 2), clBlue);

        // A copy: drawing on the bitmap leaves the source alone.
        B.SetPixelFormat(pf24bit);
        // QImage copies share their pixels until one is written to. Drawing here must therefore
        // separate the bitmap from Source, which the last check confirms.
        B.Canvas().Brush.Color = clRed;
        B.Canvas().FillRect(Rect(0, 0, 5, 3));
        EXPECT_EQ(QColor(Source.pixel(0, 0)), QColor(0, 0, 255));
    }
}

// A bitmap is painted from a thread of Qt's pool: the work runs there once,
// what it raises is raised on the caller, and work already on a thread of
// the pool runs where it is.
TEST(Canvas, PaintingFromQtsPoolRaisesOnTheCaller)
{
    QThread* Ran = nullptr;
    int Runs = 0;
    // The variables are captured by reference and read straight after the call, so the call must
    // not return before the work has finished.
    InQtThreadPool([&] {
        Ran = QThread::currentThread();
        ++Runs;
        QThread* Nested = nullptr;
        // A pool thread that waited for another pool thread could wait forever once all of them
        // were busy, so nested work has to stay on its thread.
        InQtThreadPool([&] { Nested = QThread::currentThread(); });
        EXPECT_EQ(Nested, Ran);
    });
    EXPECT_EQ(Runs, 1);
    EXPECT_NE(Ran, nullptr);
    EXPECT_THROW(InQtThreadPool([] { throw ERangeError(); }), ERangeError);
}

// Pictures of 8 MiB and more live in memory of their own; their pixels and
// layout must be Qt's all the same, on both sides of that size.
TEST(PixelMemory, LargePicturesHoldWhatQtWouldHold)
{
    // All widths are odd, so 24-bit rows need padding to a multiple of four bytes: 7 pixels take
    // 21 bytes padded to 24, and 2049 take 6147 padded to 6148. A layout without Qt's padding
    // would differ.
    for (const QSize Size : {QSize(7, 5), QSize(2049, 1025), QSize(1449, 1449)}) {
        SCOPED_TRACE(Size.width());
        QImage Source(Size, QImage::Format_RGB32);
        for (int Y = 0; Y < Source.height(); ++Y) {
            QRgb* Row = reinterpret_cast<QRgb*>(Source.scanLine(Y));
            // qRgb keeps the low eight bits of each component, so large or negative values simply
            // wrap and give a varied pattern.
            for (int X = 0; X < Source.width(); ++X)
                Row[X] = qRgb(X * 7 + Y, X ^ Y, Y * 3 - X);
        }
        const QImage Zero = NewZeroImage(Size.width(), Size.height(), QImage::Format_BGR888);
        ASSERT_FALSE(Zero.isNull());
        EXPECT_EQ(Zero.bytesPerLine(), QImage(Size, QImage::Format_BGR888).bytesPerLine());
        // Runs over the whole line length, so the padding bytes must be zero as well.
        for (int Y = 0; Y < Zero.height(); ++Y)
            for (qsizetype X = 0; X < Zero.bytesPerLine(); ++X)
                ASSERT_EQ(Zero.constScanLine(Y)[X], 0);
        EXPECT_EQ(ConvertedImage(Source, QImage::Format_BGR888), Source.convertToFormat(QImage::Format_BGR888));

        TBitmap B;
        B.Assign(Source);
        B.SetPixelFormat(pf24bit);
        EXPECT_EQ(B.Image(), Source.convertToFormat(QImage::Format_BGR888));
        // The three new columns take the brush colour, so only the part that was there before is
        // compared with Qt's conversion.
        B.SetWidth(Size.width() + 3);  // a copy of its own, still Qt's layout
        EXPECT_EQ(B.Image().copy(0, 0, Size.width(), Size.height()), Source.convertToFormat(QImage::Format_BGR888));
    }
}

// ---------------------------------------------------------------------------
// Canvas

TEST(Canvas, RectangleCoversTheHalfOpenRangeWhicheverWayRound)
{
    // The right and bottom coordinates are not covered: (1, 1, 5, 4) fills X 1 to 4 and Y 1 to 3,
    // whichever corner comes first. A shape one or two pixels thick is all outline, and one of
    // zero width draws nothing. In the last row the right and bottom edges fall outside the
    // bitmap, so the fill runs up to its border.
    const struct {
        int X1, Y1, X2, Y2;
        std::vector<std::string> Expected;
    } Cases[] = {
        {1, 1, 5, 4, {"......", ".####.", ".#rr#.", ".####.", "......"}},
        {5, 4, 1, 1, {"......", ".####.", ".#rr#.", ".####.", "......"}},
        {5, 1, 1, 4, {"......", ".####.", ".#rr#.", ".####.", "......"}},
        {2, 1, 3, 4, {"......", "..#...", "..#...", "..#...", "......"}},
        {0, 0, 2, 2, {"##....", "##....", "......", "......", "......"}},
        {2, 1, 2, 4, {"......", "......", "......", "......", "......"}},
        {4, 3, 9, 9, {"......", "......", "......", "....##", "....#r"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(::testing::Message() << "Rectangle(" << C.X1 << ", " << C.Y1 << ", " << C.X2 << ", " << C.Y2 << ")");
        TBitmap B;
        Make(B, 6, 5, clWhite);
        B.Canvas().Brush.Color = clRed;
        B.Canvas().Rectangle(C.X1, C.Y1, C.X2, C.Y2);
        EXPECT_EQ(Picture(B), C.Expected);
    }
}

TEST(Canvas, ClearBrushDrawsOnlyTheOutline)
{
    TBitmap B;
    Make(B, 4, 4, clBlue);
    // With a clear brush, Rectangle still draws its black pen outline, while FillRect and
    // FrameRect paint with the brush alone and so leave the picture as it is.
    B.Canvas().Brush.Style = bsClear;
    B.Canvas().Rectangle(0, 0, 4, 4);
    B.Canvas().FillRect(Rect(0, 0, 4, 4));
    B.Canvas().FrameRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(Picture(B), (std::vector<std::string>{"####", "#bb#", "#bb#", "####"}));
}

// Fixture: a blue picture, and the same picture wholly covered by a red hatch.
class Hatch : public ::testing::Test {
protected:
    static constexpr int Size = 20;
    void SetUp() override
    {
        // Tests draw on Blue and use Hatched as the reference. Both are rebuilt for each test,
        // since gtest creates a new fixture object every time.
        Make(Blue, Size, Size, clBlue);
        Make(Hatched, Size, Size, clBlue);
        Hatched.Canvas().Brush = TBrush{clRed, bsDiagCross};
        Hatched.Canvas().FillRect(Rect(0, 0, Size, Size));
    }
    TBitmap Blue, Hatched;
};

TEST_F(Hatch, PaintsOnlyItsLinesInTheBrushColour)
{
    int Red = 0, Shown = 0;
    for (const std::string& Row : Picture(Hatched))
        for (char C : Row) {
            Red += C == 'r';
            Shown += C == 'b';
            // A third colour would mean that the lines were blended with the background instead of
            // being drawn in whole pixels.
            EXPECT_TRUE(C == 'r' || C == 'b') << C;
        }
    EXPECT_GT(Red, 0);
    EXPECT_GT(Shown, Red) << "the picture shows through between the lines";
}

TEST_F(Hatch, IsAlignedToTheSurfaceOrigin)
{
    Blue.Canvas().Brush = TBrush{clRed, bsDiagCross};
    // The corners are given in reverse and cover X 3 to 19 and Y 5 to 19.
    Blue.Canvas().FillRect(Rect(Size, Size, 3, 5));
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X)
            ASSERT_EQ(PixelAt(Blue, X, Y), X >= 3 && Y >= 5 ? PixelAt(Hatched, X, Y) : clBlue) << X << "," << Y;
}

TEST_F(Hatch, RectangleOutlinesWithThePenAndHatchesInside)
{
    Blue.Canvas().Brush = TBrush{clRed, bsDiagCross};
    Blue.Canvas().Rectangle(2, 3, 15, 17);
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            const bool Inside = X >= 2 && X < 15 && Y >= 3 && Y < 17;
            // The far edges are one less than the given coordinates: 14 for a right of 15, and 16
            // for a bottom of 17.
            const bool Border = Inside && (X == 2 || X == 14 || Y == 3 || Y == 16);
            ASSERT_EQ(PixelAt(Blue, X, Y), Border ? clBlack : Inside ? PixelAt(Hatched, X, Y) : clBlue) << X << "," << Y;
        }
}

TEST_F(Hatch, FrameRectPaintsTheHatchPixelsOfTheBorderOnly)
{
    Blue.Canvas().Brush = TBrush{clRed, bsDiagCross};
    Blue.Canvas().FrameRect(Rect(15, 16, 2, 3));
    // Both counts must end above zero. This shows that the border crosses hatch lines as well as
    // the gaps between them, so the comparison has tested both.
    int Painted = 0, Unpainted = 0;
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
            const bool Border = X >= 2 && X < 15 && Y >= 3 && Y < 16 && (X == 2 || X == 14 || Y == 3 || Y == 15);
            const TColor Want = Border ? PixelAt(Hatched, X, Y) : clBlue;
            ASSERT_EQ(PixelAt(Blue, X, Y), Want) << X << "," << Y;
            if (Border)
                (Want == clRed ? Painted : Unpainted) += 1;
        }
    EXPECT_GT(Painted, 0);
    EXPECT_GT(Unpainted, 0);
}

TEST(Canvas, FrameRectSolid)
{
    // Reversed corners are put in order first, so (3, 1, 1, 3) covers X 1 to 2 and Y 1 to 2, a
    // square with no inside. The first row is a single pixel, and the last has no width and paints
    // nothing.
    const struct {
        TRect R;
        std::vector<std::string> Expected;
    } Cases[] = {
        {Rect(1, 1, 2, 2), {"....", ".r..", "....", "...."}},
        {Rect(0, 0, 4, 4), {"rrrr", "r..r", "r..r", "rrrr"}},
        {Rect(3, 1, 1, 3), {"....", ".rr.", ".rr.", "...."}},
        {Rect(1, 1, 1, 3), {"....", "....", "....", "...."}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(::testing::Message() << C.R.Left << "," << C.R.Top << "," << C.R.Right << "," << C.R.Bottom);
        TBitmap B;
        Make(B, 4, 4, clWhite);
        B.Canvas().Brush.Color = clRed;
        B.Canvas().FrameRect(C.R);
        EXPECT_EQ(Picture(B), C.Expected);
    }
}

TEST(Canvas, HugeRectanglesAreClippedExactly)
{
    // Widths such as MaxInt - MinInt do not fit in 32 bits, so clipping cannot rely on a 32-bit
    // width. In the first row only the right and bottom edges, at X = 4 and Y = 4, cross the
    // bitmap. In the second all four edges lie outside and only the fill is seen. The third has
    // its X coordinates reversed, which puts the left edge at X = 1.
    const struct {
        int X1, Y1, X2, Y2;
        std::vector<std::string> Expected;
    } Cases[] = {
        {-2000000000, -2000000000, 5, 5, {"rrrr#.", "rrrr#.", "rrrr#.", "rrrr#.", "#####.", "......"}},
        {MinInt, MinInt, MaxInt, MaxInt, {"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"}},
        {MaxInt, MinInt, 1, MaxInt, {".#rrrr", ".#rrrr", ".#rrrr", ".#rrrr", ".#rrrr", ".#rrrr"}},
        {MaxInt - 1, 0, MaxInt, 5, {"......", "......", "......", "......", "......", "......"}},
        {MinInt, MinInt, MinInt + 1, MaxInt, {"......", "......", "......", "......", "......", "......"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(::testing::Message() << "Rectangle(" << C.X1 << ", " << C.Y1 << ", " << C.X2 << ", " << C.Y2 << ")");
        TBitmap B;
        Make(B, 6, 6, clWhite);
        B.Canvas().Brush.Color = clRed;
        B.Canvas().Rectangle(C.X1, C.Y1, C.X2, C.Y2);
        EXPECT_EQ(Picture(B), C.Expected);
        TBitmap F;
        Make(F, 6, 6, clWhite);
        F.Canvas().Brush.Color = clBlack;
        F.Canvas().FrameRect(Rect(C.X1, C.Y1, C.X2, C.Y2));
        // FrameRect leaves the inside alone, so the expected picture is the rectangle's with its
        // red fill turned back to white. The frame's brush is black to match the pen.
        std::vector<std::string> Outline = C.Expected;
        for (std::string& Row : Outline)
            for (char& Ch : Row)
                Ch = Ch == 'r' ? '.' : Ch;
        EXPECT_EQ(Picture(F), Outline) << "the frame is the rectangle's outline";
    }
}

TEST(Canvas, LinesIncludeBothEndPoints)
{
    TBitmap B;
    Make(B, 6, 4, clWhite);
    // The last argument is the index of the last point, not the number of points: 2 for three
    // points.
    B.Canvas().Polyline({Point(1, 1), Point(4, 1), Point(4, 3)}, 2);
    EXPECT_EQ(Picture(B), (std::vector<std::string>{"......", ".####.", "....#.", "....#."}));
}

TEST(Canvas, PolylineAndPolygonCheckTheLastIndex)
{
    const TPointArray Points{Point(0, 0), Point(3, 0), Point(3, 3)};
    // Both functions have the same signature, so a member pointer runs the same index checks on
    // each.
    for (auto Draw : {&TCanvas::Polyline, &TCanvas::Polygon}) {
        TBitmap B;
        Make(B, 4, 4, clWhite);
        EXPECT_THROW((B.Canvas().*Draw)(Points, -2), ERangeError);
        EXPECT_THROW((B.Canvas().*Draw)(Points, 3), ERangeError);
        EXPECT_THROW((B.Canvas().*Draw)(TPointArray{}, 0), ERangeError);
        (B.Canvas().*Draw)(Points, -1);
        (B.Canvas().*Draw)(TPointArray{}, -1);
        EXPECT_EQ(Picture(B), (std::vector<std::string>{"....", "....", "....", "...."}));
    }
    TBitmap B;
    Make(B, 4, 4, clWhite);
    B.Canvas().Polyline(Points, 0);
    EXPECT_EQ(Picture(B), (std::vector<std::string>{"....", "....", "....", "...."})) << "a single point draws nothing";
    // An index of 1 uses only the first two points, which gives the top edge across all four
    // pixels.
    B.Canvas().Polyline(Points, 1);
    EXPECT_EQ(Picture(B)[0], "####");
}

// A shape with coordinates near the 32-bit limits must draw what the same
// shape with moderate coordinates (same lines through the surface) draws.
TEST(Canvas, HugeLinesAndPolygonsMatchTheirModerateTwins)
{
    const int Far = 2000000000, Near = 1000;
    // The twins need not be exactly the same line, only the same within the 10 x 10 surface. The
    // first wedge edge has a slope of about 0.5 in the huge version and 999 / 1999 in the moderate
    // one, a difference of well under a hundredth of a pixel across the surface.
    const struct {
        const char* Name;
        bool Closed;
        TPointArray Huge, Moderate;
    } Cases[] = {
        {"horizontal", false, {Point(-Far, 3), Point(Far, 3)}, {Point(-Near, 3), Point(Near, 3)}},
        {"diagonal", false, {Point(MinInt + 1, MinInt + 1), Point(MaxInt, MaxInt)}, {Point(-Near, -Near), Point(Near, Near)}},
        {"corner", false, {Point(2, -Far), Point(2, 5), Point(Far, 5)}, {Point(2, -Near), Point(2, 5), Point(Near, 5)}},
        {"half plane", true, {Point(-Far, -Far), Point(4, -Far), Point(4, Far), Point(-Far, Far)},
         {Point(-Near, -Near), Point(4, -Near), Point(4, Near), Point(-Near, Near)}},
        {"wedge", true, {Point(1, 1), Point(Far, Far / 2), Point(1, Far)}, {Point(1, 1), Point(2 * Near, Near), Point(1, 2 * Near)}},
        {"everything", true, {Point(MinInt, MinInt), Point(MaxInt, MinInt), Point(MaxInt, MaxInt), Point(MinInt, MaxInt)},
         {Point(-Near, -Near), Point(Near, -Near), Point(Near, Near), Point(-Near, Near)}},
        {"off the surface", true, {Point(Far, Far), Point(MaxInt, Far), Point(MaxInt, MaxInt)},
         {Point(Near, Near), Point(2 * Near, Near), Point(2 * Near, 2 * Near)}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap Huge, Moderate;
        // Both versions go through the same steps, so only the coordinates can make the pictures
        // differ.
        for (auto [B, Points] : {std::pair{&Huge, &C.Huge}, std::pair{&Moderate, &C.Moderate}}) {
            Make(*B, 10, 10, clWhite);
            B->Canvas().Brush.Color = clRed;
            if (C.Closed)
                B->Canvas().Polygon(*Points, int(Points->size()) - 1);
            else
                B->Canvas().Polyline(*Points, int(Points->size()) - 1);
        }
        EXPECT_EQ(Picture(Huge), Picture(Moderate));
        // Comparing the twins alone would pass if both were wrong in the same way, so two shapes
        // are also checked against a written-out row. The half plane ends with its outline at X =
        // 4, and the diagonal crosses row 7 at X = 7.
        if (C.Name == std::string("half plane")) {
            EXPECT_EQ(Picture(Huge)[7], "rrrr#.....");
        }
        if (C.Name == std::string("diagonal")) {
            EXPECT_EQ(Picture(Huge)[7], ".......#..");
        }
    }
}

// ---------------------------------------------------------------------------
// Block copy

// A W x H source whose every pixel is different.
void MakeSource(TBitmap& B, int W, int H, TPixelFormat Format)
{
    // Pixel (X, Y) gets blue 10 + X, green 20 + Y and red 99, so its colour tells where it came
    // from. The sources here are 4 x 4, far below the width or height at which a byte would wrap.
    Make(B, W, H, clWhite, pf24bit);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            for (int I = 0; I < 3; ++I)
                B.ScanLine(Y)[3 * X + I] = std::uint8_t(I == 0 ? 10 + X : I == 1 ? 20 + Y : 99);
    // The conversion comes last because the loop above writes three bytes a pixel, which only fits
    // the 24-bit layout.
    B.SetPixelFormat(Format);
}

// X and Y are where the copy starts on the destination, W and H its size, and XSrc and YSrc the
// source pixel that lands on that start.
struct TBlitCase {
    int X, Y, W, H, XSrc, YSrc;
};

// Used with a 4 x 4 source and a 5 x 6 destination. In {1, 1, 3, 2, -1, -1} the copy starts
// outside the source, so only destination pixels (2, 2) and (3, 2) are written, from source (0, 0)
// and (1, 0). The rows with MaxInt and MinInt have end points or offsets that overflow 32 bits,
// and the last two have no area.
const TBlitCase BlitCases[] = {
    {0, 0, 4, 4, 0, 0},
    {2, 1, 4, 4, 0, 0},
    {-2, -1, 6, 6, 0, 0},
    {0, 0, 6, 6, 1, 2},
    {1, 1, 3, 2, -1, -1},
    {0, 0, MaxInt, MaxInt, 0, 0},
    {MinInt, MinInt, MaxInt, MaxInt, MinInt, MinInt},
    {MaxInt, 0, MaxInt, 4, 0, 0},
    {0, 0, 4, 4, MaxInt, MinInt},
    {-1, 0, 3, 4, MinInt, 0},
    {0, 0, 0, 4, 0, 0},
    {0, 0, -4, 4, 0, 0},
};

// What a clipped plain copy gives, pixel by pixel.
TColor Expected(const TBlitCase& C, const TBitmap& Src, int DX, int DY)
{
    // Works backwards from a destination pixel to the source pixel it would come from. The sums
    // use 64 bits because a start near a limit plus a size or offset leaves the 32-bit range.
    const std::int64_t SX = std::int64_t(DX) - C.X + C.XSrc, SY = std::int64_t(DY) - C.Y + C.YSrc;
    // Both tests are needed. For the row that starts at MinInt with size MaxInt, destination (0,
    // 0) maps to source (0, 0), which exists, but the copy ends before MinInt + MaxInt = -1 and
    // never reaches it.
    const bool InCopy = DX >= C.X && DX < std::int64_t(C.X) + C.W && DY >= C.Y && DY < std::int64_t(C.Y) + C.H;
    const bool InSource = SX >= 0 && SX < Src.Width() && SY >= 0 && SY < Src.Height();
    return InCopy && InSource ? PixelAt(Src, int(SX), int(SY)) : clWhite;
}

TEST(BitBlt, ClipsToBothSurfacesInEveryFormatPair)
{
    const TPixelFormat Formats[] = {pf24bit, pfDevice};
    for (TPixelFormat SrcFormat : Formats)
        for (TPixelFormat DstFormat : Formats)
            for (const TBlitCase& C : BlitCases) {
                SCOPED_TRACE(::testing::Message() << "formats " << SrcFormat << "->" << DstFormat << " BitBlt(" << C.X
                                                  << ", " << C.Y << ", " << C.W << ", " << C.H << ", " << C.XSrc << ", "
                                                  << C.YSrc << ")");
                TBitmap Src, Dst;
                MakeSource(Src, 4, 4, SrcFormat);
                // The destination is larger than the source and white, so pixels that no case may
                // touch stay visible as white.
                Make(Dst, 5, 6, clWhite, DstFormat);
                BitBlt(Dst.Canvas(), C.X, C.Y, C.W, C.H, Src.Canvas(), C.XSrc, C.YSrc, SRCCOPY);
                for (int Y = 0; Y < Dst.Height(); ++Y)
                    for (int X = 0; X < Dst.Width(); ++X)
                        ASSERT_EQ(PixelAt(Dst, X, Y), Expected(C, Src, X, Y)) << X << "," << Y;
            }
}

TEST(BitBlt, OverlappingCopyWithinOneBitmap)
{
    // The three cases move the pixels down and right, up and left, and right and up. No single
    // copying order suits all of them: a simple forward copy would read pixels it had already
    // overwritten in the first case.
    for (const TBlitCase& C : {TBlitCase{1, 1, 4, 4, 0, 0}, TBlitCase{0, 0, 4, 4, 1, 1}, TBlitCase{1, 0, 3, 4, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << C.X << "," << C.Y << " from " << C.XSrc << "," << C.YSrc);
        TBitmap B, Before;
        MakeSource(B, 4, 4, pf24bit);
        // Built the same way as B and left unchanged, this stands for the picture before the copy.
        MakeSource(Before, 4, 4, pf24bit);
        BitBlt(B.Canvas(), C.X, C.Y, C.W, C.H, B.Canvas(), C.XSrc, C.YSrc);
        for (int Y = 0; Y < 4; ++Y)
            for (int X = 0; X < 4; ++X) {
                const int SX = X - C.X + C.XSrc, SY = Y - C.Y + C.YSrc;
                // Part of the target area may map outside the bitmap. With {0, 0, 4, 4, 1, 1},
                // pixel (3, 3) would come from (4, 4), so it must keep its old colour.
                const bool Copied = X >= C.X && X < C.X + C.W && Y >= C.Y && Y < C.Y + C.H && SX >= 0 && SX < 4 &&
                                    SY >= 0 && SY < 4;
                ASSERT_EQ(PixelAt(B, X, Y), Copied ? PixelAt(Before, SX, SY) : PixelAt(Before, X, Y)) << X << "," << Y;
            }
    }
}

TEST(BitBlt, OntoAPainterAndNotFromOne)
{
    TBitmap Src;
    MakeSource(Src, 4, 4, pf24bit);
    QImage Screen(3, 3, QImage::Format_RGB32);
    Screen.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read pixel by pixel below.
        QPainter P(&Screen);
        TCanvas Canvas(&P);
        BitBlt(Canvas, -1, 1, 4, 4, Src.Canvas(), 0, 0);
        // The exception is caught by hand because its text is checked too; reaching the line after
        // the call means that nothing was raised.
        try {
            BitBlt(Src.Canvas(), 0, 0, 1, 1, Canvas, 0, 0);
            ADD_FAILURE() << "copied from a painter";
        } catch (const EError& E) {
            EXPECT_STREQ(E.what(), "Canvas does not allow drawing");
        }
    }
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 3; ++X) {
            // The copy starts at X = -1 and Y = 1, so screen pixel (0, 1) shows source (1, 0): red
            // 99, green 20, blue 11. Row 0 lies above the copy and stays white.
            const QRgb Want = Y == 0 ? qRgb(255, 255, 255) : qRgb(99, 20 + Y - 1, 10 + X + 1);
            EXPECT_EQ(Screen.pixel(X, Y), Want) << X << "," << Y;
        }
}

} // namespace
