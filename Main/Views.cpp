// The window's drawing, step by step as its handlers run it, on bitmaps only.
#include "Main/Views.h"

#include "iRotate/iRotate.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

void CreateBitmap24(std::unique_ptr<TBitmap>& Bitmap, int Width, int Height)
{
    Bitmap = std::make_unique<TBitmap>();
    Bitmap->SetWidth(Width);
    Bitmap->SetHeight(Height);
    Bitmap->SetPixelFormat(pf24bit);
}

void FillBitmap(TBitmap& Bitmap, TColor Color, TBrushStyle Style)
{
    const TBrush Saved = Bitmap.Canvas().Brush;
    Bitmap.Canvas().Brush.Color = Color;
    Bitmap.Canvas().Brush.Style = Style;
    Bitmap.Canvas().FillRect(Rect(0, 0, Bitmap.Width(), Bitmap.Height()));
    Bitmap.Canvas().Brush = Saved;
}

void DrawPicture(TBitmap& Buffer, TBitmap& Source)
{
    FillBitmap(Buffer, clWhite, bsSolid);
    BitBlt(Buffer.Canvas(), 0, 0, Buffer.Width(), Buffer.Height(), Source.Canvas(), 0, 0, SRCCOPY);
}

void DrawRubberBand(TBitmap& Buffer, TBitmap& Source, TPoint Start, TPoint End)
{
    DrawPicture(Buffer, Source);
    Buffer.Canvas().Brush.Color = clBlack;
    Buffer.Canvas().Brush.Style = bsDiagCross;
    Buffer.Canvas().Rectangle(Start.X, Start.Y, End.X, End.Y);
}

void DrawSelection(TBitmap& Buffer, TBitmap& Source, const TRect& Selection)
{
    DrawPicture(Buffer, Source);
    Buffer.Canvas().Rectangle(Selection);
}

TRect DrawTurnedSelection(TBitmap& Buffer, TBitmap& Source, const TRect& Selection, const TTurn& Turn)
{
    DrawPicture(Buffer, Source);
    Buffer.Canvas().Brush.Color = clBlue;
    return DrawTurnedOutline(Buffer.Canvas(), Selection, Turn);
}

namespace {

// A one-pixel line sets no pixel further than a pixel from its ideal
// segment; two leave room for how the painter rounds its ends.
constexpr int OutlinePad = 2;

// Boxes covering the segment A-B, widened by OutlinePad, within Clip: pieces
// of at most 32 pixels along the segment, so that a long slanted edge adds a
// thin band, not the box of the whole edge.
void AddSegment(std::vector<QRect>& Boxes, long double AX, long double AY, long double BX, long double BY,
                const QRect& Clip)
{
    // The part of the segment within Clip (Liang and Barsky's clipping), so
    // that coordinates far beyond the view cost nothing.
    long double T0 = 0, T1 = 1;
    const long double DX = BX - AX, DY = BY - AY;
    const long double P[4] = {-DX, DX, -DY, DY};
    const long double Q[4] = {AX - Clip.left(), Clip.right() + 1 - AX, AY - Clip.top(), Clip.bottom() + 1 - AY};
    for (int I = 0; I < 4; ++I) {
        if (P[I] == 0) {
            if (Q[I] < 0)
                return;
            continue;
        }
        const long double R = Q[I] / P[I];
        if (P[I] < 0)
            T0 = std::max(T0, R);
        else
            T1 = std::min(T1, R);
    }
    if (T0 > T1)
        return;
    const long double Along = std::max(std::fabs(DX), std::fabs(DY)) * (T1 - T0);
    const int Pieces = std::max(1, static_cast<int>(std::ceil(Along / 32)));
    for (int I = 0; I < Pieces; ++I) {
        const long double S0 = T0 + (T1 - T0) * I / Pieces, S1 = T0 + (T1 - T0) * (I + 1) / Pieces;
        const long double X0 = AX + DX * S0, X1 = AX + DX * S1, Y0 = AY + DY * S0, Y1 = AY + DY * S1;
        const int L = static_cast<int>(std::floor(std::min(X0, X1))) - OutlinePad;
        const int T = static_cast<int>(std::floor(std::min(Y0, Y1))) - OutlinePad;
        const int R = static_cast<int>(std::ceil(std::max(X0, X1))) + OutlinePad;
        const int B = static_cast<int>(std::ceil(std::max(Y0, Y1))) + OutlinePad;
        Boxes.push_back(QRect(QPoint(L, T), QPoint(R, B)) & Clip);
    }
}

// C clamped to From .. To, in 64 bits first: a bound may lie anywhere in 32.
int Clamped(std::int64_t C, int From, int To) { return static_cast<int>(std::clamp<std::int64_t>(C, From, To)); }

} // namespace

QRegion TurnedSelectionArea(const TRect& Selection, const TTurn& Turn, const TRect& Bounds, int Width, int Height)
{
    const QRect Whole(0, 0, std::max(Width, 0), std::max(Height, 0));
    if (Whole.isEmpty())
        return QRegion();
    std::vector<QRect> Boxes;
    try {
        TTurn Drawn = Turn;
        bool Outlined = true;
        if (Turn.Projection == TProjection::Perspective) {
            TRenderPlan Plan;
            Outlined = PlanRenderQuietly(Selection, Turn, Plan);
            Drawn = Plan.Turn;
        }
        if (Outlined) {
            const TPoint3DArray Points = TurnedOutline(Selection, Drawn);
            const QRect Clip = Whole.adjusted(-OutlinePad, -OutlinePad, OutlinePad, OutlinePad);
            for (std::size_t I = 0; I < Points.size(); ++I) {
                const TPoint A = Point3DToPoint(Points[I]), B = Point3DToPoint(Points[(I + 1) % Points.size()]);
                AddSegment(Boxes, A.X, A.Y, B.X, B.Y, Clip);
            }
            // The frame of the bounds: its four edges.
            const int Lo = -OutlinePad - 1;
            const int L = Clamped(std::min<std::int64_t>(Bounds.Left, Bounds.Right), Lo, Width + OutlinePad + 1);
            const int R = Clamped(std::max<std::int64_t>(Bounds.Left, Bounds.Right), Lo, Width + OutlinePad + 1);
            const int T = Clamped(std::min<std::int64_t>(Bounds.Top, Bounds.Bottom), Lo, Height + OutlinePad + 1);
            const int B = Clamped(std::max<std::int64_t>(Bounds.Top, Bounds.Bottom), Lo, Height + OutlinePad + 1);
            const auto Edge = [&](int L0, int T0, int R0, int B0) {
                const QPoint From(L0 - OutlinePad, T0 - OutlinePad), To(R0 + OutlinePad, B0 + OutlinePad);
                Boxes.push_back(QRect(From, To) & Whole);
            };
            Edge(L, T, R, T);
            Edge(L, B, R, B);
            Edge(L, T, L, B);
            Edge(R, T, R, B);
        }
    } catch (...) {
        return QRegion(Whole);
    }
    QRegion Area;
    for (const QRect& Box : Boxes)
        if (!Box.isEmpty())
            Area += Box & Whole;
    return Area;
}

// Within Changed, what DrawPicture draws: the picture's pixels where it
// reaches, white beyond; a plain copy of rows, as its fill and block copy
// leave them.
TRect RedrawTurnedSelection(TBitmap& Buffer, TBitmap& Source, const QRegion& Changed, const TRect& Selection,
                            const TTurn& Turn)
{
    QImage& To = Buffer.Image();
    const QImage& From = std::as_const(Source).Image();
    if (To.format() != QImage::Format_BGR888 || From.format() != QImage::Format_BGR888)
        return DrawTurnedSelection(Buffer, Source, Selection, Turn);
    uchar* Bits = To.bits();
    const qsizetype Line = To.bytesPerLine();
    for (const QRect& R : Changed & QRegion(To.rect())) {
        const int Copied = std::clamp(From.width() - R.left(), 0, R.width());
        for (int Y = R.top(); Y <= R.bottom(); ++Y) {
            uchar* Row = Bits + Line * Y + 3 * std::size_t(R.left());
            const int Picture = Y < From.height() ? Copied : 0;
            if (Picture > 0)
                std::memcpy(Row, From.constScanLine(Y) + 3 * std::size_t(R.left()), 3 * std::size_t(Picture));
            std::memset(Row + 3 * std::size_t(Picture), 0xFF, 3 * std::size_t(R.width() - Picture));
        }
    }
    Buffer.Canvas().Brush.Color = clBlue;
    return DrawTurnedOutline(Buffer.Canvas(), Selection, Turn);
}

// Only the part of the rendering the view shows is rendered, so a redraw
// costs what the view costs however large the selection.
void DrawTurnedView(TBitmap& Buffer, TBitmap& Source, const TRect& Selection, const TTurn& Turn, int ViewW,
                    int ViewH)
{
    if (RenderTurnedView(&Source, Selection, Turn, &Buffer, ViewW, ViewH))
        return;
    Buffer.SetWidth(ViewW);
    Buffer.SetHeight(ViewH);
    FillBitmap(Buffer, clWhite, bsSolid);
}

namespace {

// N pixels of 24 bits (bytes blue, green, red) as opaque 32-bit ones.
void WidenRowPlain(const std::uint8_t* In, std::uint32_t* Out, int N)
{
    for (int X = 0; X < N; ++X)
        Out[X] = 0xFF000000u | std::uint32_t(In[3 * X + 2]) << 16 | std::uint32_t(In[3 * X + 1]) << 8 |
                 std::uint32_t(In[3 * X]);
}

#if defined(__x86_64__) || defined(__i386__)
// The same, four pixels a shuffle: the bytes of each pixel spread to four,
// the fourth made opaque. A load reads 16 bytes for the 12 it uses, so the
// last pixels (whose load would pass the row's end) go one by one.
__attribute__((target("ssse3"))) void WidenRowSsse3(const std::uint8_t* In, std::uint32_t* Out, int N)
{
    const __m128i Spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i Opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int X = 0;
    for (; X + 6 <= N; X += 4) {
        const __m128i Pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + 3 * X));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + X), _mm_or_si128(_mm_shuffle_epi8(Pixels, Spread), Opaque));
    }
    WidenRowPlain(In + 3 * X, Out + X, N - X);
}
#endif

// A view of millions of pixels is widened on every repaint: the shuffle where
// the processor has it, the same bytes either way.
void WidenRow(const std::uint8_t* In, std::uint32_t* Out, int N)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool Ssse3 = __builtin_cpu_supports("ssse3");
    if (Ssse3)
        return WidenRowSsse3(In, Out, N);
#endif
    WidenRowPlain(In, Out, N);
}

// Rows of 24-bit pixels widened to 32 bits (opaque), into Scratch, which
// keeps its memory from one paint to the next. The painter would widen them
// itself, pixel by pixel through its general path, several times slower on a
// view of millions of pixels; the pixels it draws are the same.
const QImage& Widened(const QImage& Pixels, const QRect& Shown, QImage& Scratch)
{
    if (Scratch.width() < Shown.width() || Scratch.height() < Shown.height())
        Scratch = QImage(std::max(Scratch.width(), Shown.width()), std::max(Scratch.height(), Shown.height()),
                         QImage::Format_RGB32);
    for (int Y = 0; Y < Shown.height(); ++Y) {
        const std::uint8_t* In = Pixels.constScanLine(Shown.top() + Y) + 3 * Shown.left();
        auto* Out = reinterpret_cast<std::uint32_t*>(Scratch.scanLine(Y));
        WidenRow(In, Out, Shown.width());
    }
    return Scratch;
}

// Rows of 24-bit pixels widened as Widened widens them, straight into the
// image the painter paints on, where it paints on a 32-bit image one to one
// (a window's backing store): within the painter's clip, the pixels the
// paint through Widened would leave there, without the scratch image and
// the copy from it. False, touching nothing, for any other painter.
bool WidenedInPlace(QPainter& Painter, const QImage& Pixels, const QRect& Shown)
{
    QPaintEngine* Engine = Painter.paintEngine();
    if (!Engine || Engine->type() != QPaintEngine::Raster || !Engine->paintDevice() ||
        Engine->paintDevice()->devType() != QInternal::Image || Painter.opacity() != 1)
        return false;
    auto* Target = static_cast<QImage*>(Engine->paintDevice());
    const QImage::Format Format = Target->format();
    if (Format != QImage::Format_RGB32 && Format != QImage::Format_ARGB32 &&
        Format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform Device = Painter.deviceTransform();
    if (Device.type() > QTransform::TxTranslate || Device.dx() != std::floor(Device.dx()) ||
        Device.dy() != std::floor(Device.dy()))
        return false;
    const QPoint Offset(static_cast<int>(Device.dx()), static_cast<int>(Device.dy()));
    QRegion Area = QRegion(Shown.translated(Offset)) & QRegion(Target->rect());
    if (!Engine->systemClip().isEmpty())
        Area &= Engine->systemClip();
    if (Painter.hasClipping())
        Area &= Painter.clipRegion().translated(Offset);
    uchar* Bits = Target->bits();
    const qsizetype Line = Target->bytesPerLine();
    for (const QRect& R : Area) {
        const QPoint From = R.topLeft() - Offset;
        for (int Y = 0; Y < R.height(); ++Y) {
            const std::uint8_t* In = Pixels.constScanLine(From.y() + Y) + 3 * From.x();
            auto* Out = reinterpret_cast<std::uint32_t*>(Bits + Line * (R.top() + Y)) + R.left();
            WidenRow(In, Out, R.width());
        }
    }
    return true;
}

} // namespace

void PaintBuffer(QPainter& Painter, int Width, int Height, const TBitmap& Buffer)
{
    const QImage& Pixels = Buffer.Image();
    const QRect Shown = QRect(0, 0, Width, Height).intersected(Pixels.rect());
    if (Shown.isEmpty())
        return;
    if (Pixels.format() == QImage::Format_BGR888 && !Pixels.isNull() && WidenedInPlace(Painter, Pixels, Shown))
        return;
    Painter.save();
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (Pixels.format() == QImage::Format_BGR888 && !Pixels.isNull()) {
        static QImage Scratch;
        Painter.drawImage(Shown.topLeft(), Widened(Pixels, Shown, Scratch), QRect(QPoint(0, 0), Shown.size()));
    } else {
        Painter.drawImage(QPoint(0, 0), Pixels, Shown);
    }
    Painter.restore();
}

// ------------------------------------------------------------ fitting

void FitPicture(const TBitmap& Picture, TBitmap& Fitted) { FitPictureTo(Picture, Fitted, ViewSide, ViewSide); }

void FitPictureTo(const TBitmap& Picture, TBitmap& Fitted, int MaxW, int MaxH)
{
    const int W = Picture.Width(), H = Picture.Height();
    MaxW = std::max(MaxW, 1);
    MaxH = std::max(MaxH, 1);
    if (W <= MaxW && H <= MaxH) {
        Fitted.Assign(Picture.Image());
        Fitted.SetPixelFormat(pf24bit);
        return;
    }
    // The side that fits tighter reaches the view; the other keeps the
    // proportion. For a square view this is its side over the longer side.
    const long double Scale =
        std::min(static_cast<long double>(MaxW) / W, static_cast<long double>(MaxH) / H);
    const int FW = std::max(1, static_cast<int>(std::lround(W * Scale)));
    const int FH = std::max(1, static_cast<int>(std::lround(H * Scale)));
    ScalePicture(Picture, Fitted, Point(FW, FH));
}

namespace {

// Rows 0 .. Rows - 1 done by Row, split between the processors (at most
// MaxThreads, at most four) for large work: each row is the same whoever
// does it.
template <class F> void ForRows(int Rows, long long WorkPerRow, const F& Row, int MaxThreads = 4)
{
    const long long Work = WorkPerRow * Rows;
    const int Threads = Work < (1 << 20) ? 1
                                         : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                                      std::min({4, MaxThreads, std::max(1, Rows)}));
    if (Threads == 1) {
        for (int Y = 0; Y < Rows; ++Y)
            Row(Y);
        return;
    }
    std::vector<std::thread> Workers;
    const auto Part = [&](int T) {
        for (int Y = Rows * T / Threads; Y < Rows * (T + 1) / Threads; ++Y)
            Row(Y);
    };
    for (int T = 1; T < Threads; ++T)
        Workers.emplace_back(Part, T);
    Part(0);
    for (std::thread& W : Workers)
        W.join();
}

// The picture's pixels as 24-bit rows (a copy only when it is not 24-bit).
QImage Rows24(const TBitmap& Picture)
{
    const QImage& Image = Picture.Image();
    if (Image.format() == QImage::Format_BGR888)
        return Image;
    QImage Converted = Image.convertToFormat(QImage::Format_BGR888);
    if (Converted.isNull())
        throw EOutOfResources();
    return Converted;
}

QImage NewRows24(int W, int H)
{
    QImage Image(W, H, QImage::Format_BGR888);
    if (Image.isNull())
        throw EOutOfResources();
    return Image;
}

// Each output column (or row) of a box filter from In to Out samples: the
// input samples its span [i * In / Out, (i + 1) * In / Out) covers, each
// weighed by the part it covers, in 256ths that add up to exactly 256.
struct TTaps {
    std::vector<int> First;   // the first input sample of output i
    std::vector<int> Count;   // how many
    std::vector<int> Weights; // Stride per output
    int Stride = 0;
};

TTaps BoxTaps(int In, int Out)
{
    TTaps T;
    T.Stride = In / Out + 2;
    T.First.resize(std::size_t(Out));
    T.Count.resize(std::size_t(Out));
    T.Weights.assign(std::size_t(Out) * std::size_t(T.Stride), 0);
    for (int I = 0; I < Out; ++I) {
        // Span ends in 1/Out units of an input sample: [I * In, (I + 1) * In).
        const std::int64_t Begin = std::int64_t(I) * In, End = std::int64_t(I + 1) * In;
        const int First = static_cast<int>(Begin / Out), Last = static_cast<int>((End - 1) / Out);
        int* W = &T.Weights[std::size_t(I) * std::size_t(T.Stride)];
        int Sum = 0, Largest = 0;
        for (int J = First; J <= Last; ++J) {
            const std::int64_t From = std::max<std::int64_t>(Begin, std::int64_t(J) * Out);
            const std::int64_t To = std::min<std::int64_t>(End, std::int64_t(J + 1) * Out);
            const int Weight = static_cast<int>(((To - From) * 256 + In / 2) / In);
            W[J - First] = Weight;
            Sum += Weight;
            if (Weight > W[Largest])
                Largest = J - First;
        }
        W[Largest] += 256 - Sum;
        T.First[std::size_t(I)] = First;
        T.Count[std::size_t(I)] = Last - First + 1;
    }
    return T;
}

// Each 2 x 2 block averaged into one pixel (a last odd column or row pairs
// with itself), rounded to nearest.
QImage Halve(const QImage& In)
{
    const int W = In.width(), H = In.height(), HW = (W + 1) / 2, HH = (H + 1) / 2;
    QImage Out = NewRows24(HW, HH);
    uchar* Bits = Out.bits();
    const qsizetype Line = Out.bytesPerLine();
    ForRows(HH, 4LL * HW, [&](int Y) {
        const std::uint8_t* A = In.constScanLine(2 * Y);
        const std::uint8_t* B = In.constScanLine(std::min(2 * Y + 1, H - 1));
        std::uint8_t* O = Bits + Line * Y;
        for (int X = 0; X < HW; ++X) {
            const int L = 6 * X, R = 2 * X + 1 < W ? L + 3 : L;
            for (int C = 0; C < 3; ++C)
                O[3 * X + C] = static_cast<std::uint8_t>((A[L + C] + A[R + C] + B[L + C] + B[R + C] + 2) >> 2);
        }
    });
    return Out;
}

// Sums[i] += Weight * Row[i] for i below N, in 16 bits: the callers' sums
// stay below 2^16, so the products and sums wrap nowhere. Sixteen samples a
// step where the processor has SSE2.
void AddWeighed(std::uint16_t* Sums, const std::uint8_t* Row, std::size_t N, std::uint16_t Weight)
{
    std::size_t I = 0;
#if defined(__SSE2__)
    const __m128i W = _mm_set1_epi16(static_cast<short>(Weight)), Zero = _mm_setzero_si128();
    for (; I + 16 <= N; I += 16) {
        const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + I));
        auto* S = reinterpret_cast<__m128i*>(Sums + I);
        const __m128i Low = _mm_mullo_epi16(_mm_unpacklo_epi8(Bytes, Zero), W);
        const __m128i High = _mm_mullo_epi16(_mm_unpackhi_epi8(Bytes, Zero), W);
        _mm_storeu_si128(S, _mm_add_epi16(_mm_loadu_si128(S), Low));
        _mm_storeu_si128(S + 1, _mm_add_epi16(_mm_loadu_si128(S + 1), High));
    }
#endif
    for (; I < N; ++I)
        Sums[I] = static_cast<std::uint16_t>(Sums[I] + Weight * Row[I]);
}

// Out[x] (three bytes) = (sum over the taps i of WX[i] * P[3 i + c] + 2^15)
// >> 16 for each channel c, where P = Column + 3 First[x] and WX are x's
// weights in Taps: one output row of BoxScale's pass across, Used taps each.
// The integer sums are the same whatever the order; where the processor has
// SSE2 two pixels go a step, their 32-bit products from the 16-bit halves
// (Pairs, when it is not null).
template <int N> void FilterAcross(std::uint8_t* O, const std::uint16_t* Column, const TTaps& Across,
                                   const std::uint16_t* Pairs, int W, int Taps)
{
    const int Used = N > 0 ? N : Taps;
    int X = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    // Pairs holds, for the pixels 2p and 2p + 1 and each tap i, eight 16-bit
    // weights: 2p's four times, then 2p + 1's. The fourth lane of each pixel
    // reads the next sample (or the zeros past the last), and is dropped.
    const __m128i Half = _mm_set1_epi32(32768);
    for (; Pairs && X + 2 <= W; X += 2) {
        const std::uint16_t* P0 = Column + 3 * std::size_t(Across.First[std::size_t(X)]);
        const std::uint16_t* P1 = Column + 3 * std::size_t(Across.First[std::size_t(X) + 1]);
        const std::uint16_t* WP = Pairs + std::size_t(X / 2) * std::size_t(Taps) * 8;
        __m128i S0 = Half, S1 = Half;
        for (int I = 0; I < Used; ++I) {
            const __m128i V = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P0 + 3 * I)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P1 + 3 * I)));
            const __m128i Wt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(WP + 8 * I));
            const __m128i Lo = _mm_mullo_epi16(V, Wt), Hi = _mm_mulhi_epu16(V, Wt);
            S0 = _mm_add_epi32(S0, _mm_unpacklo_epi16(Lo, Hi));
            S1 = _mm_add_epi32(S1, _mm_unpackhi_epi16(Lo, Hi));
        }
        // Each sum is below 2^24 + 2^15, so its top half is a byte.
        const __m128i Words = _mm_packs_epi32(_mm_srli_epi32(S0, 16), _mm_srli_epi32(S1, 16));
        const auto Bytes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(Words, Words)));
        const std::uint64_t Six = (Bytes & 0xFFFFFFu) | ((Bytes >> 8) & 0xFFFFFF000000u);
        // Eight bytes in one store where a pixel follows, whose first two
        // bytes its own step writes next.
        if (X + 3 <= W)
            std::memcpy(O + 3 * std::size_t(X), &Six, 8);
        else
            std::memcpy(O + 3 * std::size_t(X), &Six, 6);
    }
#else
    (void)Pairs;
#endif
    for (; X < W; ++X) {
        const std::uint16_t* P = Column + 3 * std::size_t(Across.First[std::size_t(X)]);
        const int* WX = &Across.Weights[std::size_t(X) * std::size_t(Across.Stride)];
        std::uint32_t B = 0, G = 0, R = 0;
        for (int I = 0; I < Used; ++I) {
            const auto Wx = static_cast<std::uint32_t>(WX[I]);
            B += Wx * P[3 * I];
            G += Wx * P[3 * I + 1];
            R += Wx * P[3 * I + 2];
        }
        O[3 * X] = static_cast<std::uint8_t>((B + 32768) >> 16);
        O[3 * X + 1] = static_cast<std::uint8_t>((G + 32768) >> 16);
        O[3 * X + 2] = static_cast<std::uint8_t>((R + 32768) >> 16);
    }
}

// The weights of Across laid out as FilterAcross's SSE2 steps read them,
// Taps taps a pixel (those past a pixel's Count are 0); none when a weight is
// below 0. (Where a side shrinks by about a hundred times or more, the
// rounded weights can add up to well over 256, and the largest, taking back
// the difference, falls below 0: the scalar sums, modulo 2^32, keep their
// bytes, but the SSE2 products take unsigned 16-bit weights.)
std::vector<std::uint16_t> PairWeights(const TTaps& Across, int W, int Taps)
{
    if (std::any_of(Across.Weights.begin(), Across.Weights.end(), [](int Weight) { return Weight < 0; }))
        return {};
    std::vector<std::uint16_t> Pairs(std::size_t(W / 2) * std::size_t(Taps) * 8);
    for (int X = 0; X + 2 <= W; X += 2)
        for (int Half = 0; Half < 2; ++Half)
            for (int I = 0; I < Taps; ++I) {
                const int Weight = Across.Weights[std::size_t(X + Half) * std::size_t(Across.Stride) + std::size_t(I)];
                for (int C = 0; C < 4; ++C)
                    Pairs[(std::size_t(X / 2) * std::size_t(Taps) + std::size_t(I)) * 8 + std::size_t(4 * Half + C)] =
                        static_cast<std::uint16_t>(Weight);
            }
    return Pairs;
}

// In box-filtered to W x H (each no larger than In's), in 16 bits of
// fraction, rounded to nearest. Each output row first sums down the input
// rows it covers, weighed (at most 256 * 255, so 16 bits hold it), then
// across; the sums are exact integers, so the order gives the same bytes as
// filtering across first, and the pass down runs over whole rows of bytes.
QImage BoxScale(const QImage& In, int W, int H, int MaxThreads = 4)
{
    const TTaps Across = BoxTaps(In.width(), W), Down = BoxTaps(In.height(), H);
    QImage Out = NewRows24(W, H);
    uchar* Bits = Out.bits();
    const qsizetype Line = Out.bytesPerLine();
    const std::size_t Samples = 3 * std::size_t(In.width());
    const int Taps = *std::max_element(Across.Count.begin(), Across.Count.end());
    const std::vector<std::uint16_t> PairsHeld = PairWeights(Across, W, Taps);
    const std::uint16_t* const Pairs = PairsHeld.empty() ? nullptr : PairsHeld.data();
    ForRows(H, static_cast<long long>(Samples) * Down.Stride + 3LL * W * Taps, [&](int Y) {
        // Past the last sample, zeros: the last outputs read all Taps taps,
        // their weights beyond Count being 0, and a 16-bit sample more.
        std::vector<std::uint16_t> Column(Samples + 3 * std::size_t(Taps), 0);
        const int First = Down.First[std::size_t(Y)], Count = Down.Count[std::size_t(Y)];
        const int* WY = &Down.Weights[std::size_t(Y) * std::size_t(Down.Stride)];
        std::uint16_t* C = Column.data();
        for (int J = 0; J < Count; ++J)
            AddWeighed(C, In.constScanLine(First + J), Samples, static_cast<std::uint16_t>(WY[J]));
        std::uint8_t* O = Bits + Line * Y;
        // The copies the views use shrink by less than half from a halving:
        // two or three taps, unrolled.
        if (Taps == 2)
            FilterAcross<2>(O, C, Across, Pairs, W, Taps);
        else if (Taps == 3)
            FilterAcross<3>(O, C, Across, Pairs, W, Taps);
        else
            FilterAcross<0>(O, C, Across, Pairs, W, Taps);
    }, MaxThreads);
    return Out;
}

} // namespace

const QImage& TPictureHalves::Level(const TBitmap& Picture, TPoint Size)
{
    if (FLevels.empty())
        FLevels.push_back(Rows24(Picture));
    std::size_t L = 0;
    for (;;) {
        const QImage& At = FLevels[L];
        if (At.width() < 2 * Size.X || At.height() < 2 * Size.Y || At.width() < 2 || At.height() < 2)
            return At;
        if (L + 1 == FLevels.size())
            FLevels.push_back(Halve(At));
        ++L;
    }
}

void ScalePicture(const TBitmap& Picture, TBitmap& Scaled, TPoint Size)
{
    TPictureHalves Halves;
    ScalePicture(Picture, Halves, Scaled, Size);
}

// Larger than the picture on a side (no fit asks for it), Qt's smooth scaling.
void ScalePicture(const TBitmap& Picture, TPictureHalves& Halves, TBitmap& Scaled, TPoint Size)
{
    if (Size.X > Picture.Width() || Size.Y > Picture.Height()) {
        const QImage Large =
            Picture.Image().scaled(Size.X, Size.Y, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (Large.isNull())
            throw EOutOfResources();
        Scaled.Assign(Large);
        Scaled.SetPixelFormat(pf24bit);
        return;
    }
    const QImage& From = Halves.Level(Picture, Size);
    Scaled.Assign(From.width() == Size.X && From.height() == Size.Y ? From : BoxScale(From, Size.X, Size.Y));
    Scaled.SetPixelFormat(pf24bit);
}

namespace {

// floor(C * P / F + 1/2) = floor((2 * C * P + F) / (2 * F)), in 64 bits: |C|
// is below 2^31 and P, F below 2^30 (no bitmap side reaches that).
std::int32_t ToPicture(std::int32_t C, std::int32_t F, std::int32_t P)
{
    if (F == P)
        return C;
    const std::int64_t Num = 2 * std::int64_t(C) * P + F, Den = 2 * std::int64_t(F);
    std::int64_t Q = Num / Den;
    if (Num % Den != 0 && Num < 0)
        --Q;
    if (Q < std::numeric_limits<std::int32_t>::min() || Q > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(Q);
}

// Sides that ToPicture's 64 bits hold.
void CheckSizes(TPoint Fitted, TPoint Picture)
{
    if (Fitted.X <= 0 || Fitted.Y <= 0 || Fitted.X >= (1 << 30) || Fitted.Y >= (1 << 30) || Picture.X >= (1 << 30) ||
        Picture.Y >= (1 << 30) || Picture.X < 0 || Picture.Y < 0)
        throw ERangeError();
}

} // namespace

TRect PictureRect(const TRect& Selection, TPoint Fitted, TPoint Picture)
{
    CheckSizes(Fitted, Picture);
    return Rect(ToPicture(Selection.Left, Fitted.X, Picture.X), ToPicture(Selection.Top, Fitted.Y, Picture.Y),
                ToPicture(Selection.Right, Fitted.X, Picture.X), ToPicture(Selection.Bottom, Fitted.Y, Picture.Y));
}

std::int32_t PictureDepth(std::int32_t Depth, TPoint Fitted, TPoint Picture)
{
    CheckSizes(Fitted, Picture);
    return Fitted.X >= Fitted.Y ? ToPicture(Depth, Fitted.X, Picture.X) : ToPicture(Depth, Fitted.Y, Picture.Y);
}

long double CopyDepth(std::int32_t Depth, TPoint Fitted, TPoint Picture, TPoint Copy)
{
    const std::int32_t Full = PictureDepth(Depth, Fitted, Picture);
    const bool Across = Fitted.X >= Fitted.Y;
    const std::int32_t PictureSide = Across ? Picture.X : Picture.Y, CopySide = Across ? Copy.X : Copy.Y;
    if (PictureSide <= 0 || CopySide == PictureSide)
        return Full;
    return static_cast<long double>(Full) * CopySide / PictureSide;
}

// ------------------------------------------------------------ the grown right view

const TBitmap& TScaledPictures::At(const TBitmap& Picture, const TBitmap& Fitted, TPoint Size)
{
    if (Size.X == Picture.Width() && Size.Y == Picture.Height())
        return Picture;
    if (Size.X == Fitted.Width() && Size.Y == Fitted.Height())
        return Fitted;
    const auto Found = std::find_if(FKept.begin(), FKept.end(),
                                    [&](const TKept& K) { return K.Size.X == Size.X && K.Size.Y == Size.Y; });
    if (Found != FKept.end()) {
        FKept.splice(FKept.begin(), FKept, Found);
        return FKept.front().Bitmap;
    }
    std::list<TKept> Made(1);
    Made.front().Size = Size;
    const auto Pending = std::find_if(FPending.begin(), FPending.end(),
                                      [&](const TPending& P) { return P.Size.X == Size.X && P.Size.Y == Size.Y; });
    QImage Ready;
    if (Pending != FPending.end()) {
        Ready = Pending->Image.get();
        FPending.erase(Pending);
    }
    // A copy the worker could not make is made here, raising what it raises.
    if (Ready.isNull())
        ScalePicture(Picture, FHalves, Made.front().Bitmap, Size);
    else {
        Made.front().Bitmap.Assign(Ready);
        Made.front().Bitmap.SetPixelFormat(pf24bit);
    }
    Keep(Made);
    return FKept.front().Bitmap;
}

void TScaledPictures::Keep(std::list<TKept>& Made)
{
    // A sweep of a slider back and forth meets each scale on its way out and
    // again on its way back: the copies of all its scales are kept, so that
    // the way back makes none. Their sizes fall by 2^(1/8) a step, so all of
    // them together take about twelve times the largest (some 70 MB for a
    // 4K view); the least recently used go first beyond the budget.
    FKept.splice(FKept.begin(), Made);
    std::int64_t Bytes = 0;
    for (auto K = FKept.begin(); K != FKept.end(); ++K) {
        Bytes += std::int64_t(K->Bitmap.Image().sizeInBytes());
        if (Bytes > KeptBytes && K != FKept.begin()) {
            FKept.erase(K, FKept.end());
            break;
        }
    }
}

void TScaledPictures::Prepare(const TBitmap& Picture, const TBitmap& Fitted, TPoint Size)
{
    const auto Is = [&](TPoint S) { return S.X == Size.X && S.Y == Size.Y; };
    if (Size.X < 1 || Size.Y < 1 || Size.X > Picture.Width() || Size.Y > Picture.Height() ||
        Is(Point(Picture.Width(), Picture.Height())) || Is(Point(Fitted.Width(), Fitted.Height())) ||
        std::any_of(FKept.begin(), FKept.end(), [&](const TKept& K) { return Is(K.Size); }) ||
        std::any_of(FPending.begin(), FPending.end(), [&](const TPending& P) { return Is(P.Size); }))
        return;
    // Finished copies join the kept ones; while a few are still on their way
    // no more are started (the step never waits for a worker it does not
    // need).
    for (auto P = FPending.begin(); P != FPending.end();) {
        if (P->Image.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++P;
            continue;
        }
        std::list<TKept> Made(1);
        Made.front().Size = P->Size;
        const QImage Ready = P->Image.get();
        P = FPending.erase(P);
        if (!Ready.isNull()) {
            Made.front().Bitmap.Assign(Ready);
            Made.front().Bitmap.SetPixelFormat(pf24bit);
            Keep(Made);
        }
    }
    constexpr std::size_t MaxPending = 2;
    if (FPending.size() >= MaxPending)
        return;
    try {
        // The halvings are made here, before the worker reads them; it holds
        // its own reference to the level, which no one writes.
        const QImage From = FHalves.Level(Picture, Size);
        FPending.push_back(TPending{Size, std::async(std::launch::async, [From, Size]() noexcept {
                                        try {
                                            return From.width() == Size.X && From.height() == Size.Y
                                                       ? From
                                                       : BoxScale(From, Size.X, Size.Y, 1);
                                        } catch (...) {
                                            return QImage();
                                        }
                                    })});
    } catch (const std::exception&) {
        // Not made ahead (no memory for the halvings, no thread): a step
        // that needs it makes it.
    }
}

namespace {

long double Span(std::int32_t A, std::int32_t B)
{
    return std::fabs(static_cast<long double>(B) - static_cast<long double>(A));
}

} // namespace

long double FittedScale(long double Start, int Step)
{
    return Start * std::exp2(-static_cast<long double>(Step) / FittedSteps);
}

TPoint FittedCopySize(TPoint PictureSize, long double Start, int Step)
{
    const long double Scale = FittedScale(Start, Step);
    return Scale == 1 ? PictureSize
                      : Point(std::max(1, static_cast<int>(std::lround(PictureSize.X * Scale))),
                              std::max(1, static_cast<int>(std::lround(PictureSize.Y * Scale))));
}

TFittedView PlanFittedView(const TRect& Selection, const TRect& Picture, TPoint FittedSize, TPoint PictureSize,
                           const TTurn& Turn, int ViewW, int ViewH)
{
    TFittedView View;
    ViewW = std::max(ViewW, 1);
    ViewH = std::max(ViewH, 1);
    long double Start = 1;
    const long double SelW = Span(Picture.Left, Picture.Right), SelH = Span(Picture.Top, Picture.Bottom);
    if (SelW > ViewW)
        Start = std::min(Start, ViewW / SelW);
    if (SelH > ViewH)
        Start = std::min(Start, ViewH / SelH);
    // Each step scales by 2^(-1/16), about 4.4 %: a box never falls far
    // short of the view, and a sweep of a slider meets only a few scales.
    constexpr int Steps = FittedSteps, MaxStep = 64 * Steps;
    for (int N = 0; N <= MaxStep;) {
        const long double Scale = FittedScale(Start, N);
        const TPoint Size = FittedCopySize(PictureSize, Start, N);
        TRenderPlan Plan;
        bool Planned = false;
        try {
            const bool AsFitted = Size.X == FittedSize.X && Size.Y == FittedSize.Y;
            const TRect R = AsFitted ? Selection : PictureRect(Picture, PictureSize, Size);
            TTurn T = Turn;
            if (T.Projection == TProjection::Perspective && !AsFitted && std::isfinite(T.ViewZ) &&
                T.ViewZ < 0 && T.ViewZ >= std::numeric_limits<std::int32_t>::min())
                T.ViewZ = CopyDepth(static_cast<std::int32_t>(T.ViewZ), FittedSize, PictureSize, Size);
            Planned = PlanRenderQuietly(R, T, Plan);
        } catch (const EError&) {
            Planned = false;
        }
        const bool Smallest = Size.X == 1 && Size.Y == 1;
        if (Planned) {
            View = TFittedView{true, Scale, Size, Plan, Start, N};
            if ((Plan.Width <= ViewW && Plan.Height <= ViewH) || Smallest)
                return View;
            // The box scales with the copy: jump close to the scale that
            // fits, then step.
            const long double Over = std::max(static_cast<long double>(Plan.Width) / ViewW,
                                              static_cast<long double>(Plan.Height) / ViewH);
            N += std::max(1, static_cast<int>(std::floor(Steps * std::log2(Over))) - 1);
        } else {
            if (Smallest)
                break;
            ++N;
        }
    }
    // Nothing fits (a box that no scale brings into the view): the smallest
    // planned, cut at the view, or nothing.
    return View;
}

void DrawFittedView(TBitmap& Buffer, const TFittedView& View, const TBitmap& Scaled, int ViewW, int ViewH,
                    int Threads)
{
    const TBrush Saved = Buffer.Canvas().Brush;
    // The view beyond the box is white. A buffer of the view's size is
    // rendered in place: no new memory on a slider step.
    Buffer.Canvas().Brush.Color = clWhite;
    Buffer.Canvas().Brush.Style = bsSolid;
    if (View.Planned) {
        RenderPlannedView(View.Plan, &Scaled, &Buffer, ViewW, ViewH, Threads);
    } else {
        Buffer.SetSize(0, 0);
        Buffer.SetWidth(ViewW);
        Buffer.SetHeight(ViewH);
    }
    Buffer.Canvas().Brush = Saved;
}
