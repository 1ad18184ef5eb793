// The fill: output rows visited in row order (a plan's perspective fill in
// strips of a few rows, which decides no byte: nothing raises there), each
// pixel handed down the tiers of render/Internal.h (fast, traced, exact)
// until one decides it; with
// more than one thread, the rows split into bands rendered side by side; and
// the view's part of a rendering.
//
// Guarantees: the bytes of the definition (render/Definition.cpp) and its
// errors, raised at the same pixel with the same bytes written before it,
// whatever the number of threads. RenderView leaves what RenderFull followed
// by a resize to the view would.
#include "iRotate/render/Fill.h"
#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace RenderInternal {

namespace {

// What every band of one fill shares, decided once before any row is touched.
struct TFill {
    const TPlan* Plan = nullptr;
    TFillMaps Maps;
    TRowKernel FastRow = nullptr;  // for columns 0 .. FastCols - 1
    std::int32_t Cols = 0;
    std::int32_t FastCols = 0;
    // Plans: the fast kernel walks each group of StripRows rows in strips of
    // StripCols columns (0: whole rows).
    std::int32_t StripRows = 0;
    std::int32_t StripCols = 0;
};

// The strips of a perspective plan's fill: 16 rows by 128 columns (384
// bytes of a row) measured fastest on 1000 x 1000 and 4000 x 3000 pictures,
// the rows' sources then mostly still in the second level cache.
constexpr std::int32_t StripRows = 16;
constexpr std::int32_t StripCols = 128;

// A group of rows whose fast columns the kernel walks strip by strip: the
// source lines a turned row reads are read again by the rows below it while
// still in the cache. Only where nothing can raise in the pixel loop (no
// row limit), so the order of the pixels decides no byte.
void FillStrips(const TFill& F, const std::vector<TByteRow>& Rows, std::int32_t Begin, std::int32_t End)
{
    const TPlan& P = *F.Plan;
    for (std::int32_t X0 = 0; X0 < F.FastCols; X0 += F.StripCols) {
        const std::int32_t X1 = std::min(F.FastCols, X0 + F.StripCols);
        for (std::int32_t DY = Begin; DY < End; ++DY)
            F.FastRow(TRowJob{&F.Maps, Rows[std::size_t(DY)], P.Bounds.Left, P.Bounds.Top + DY, DY, X0}, X1);
    }
    if (F.Maps.SmoothEdges)
        for (std::int32_t DY = Begin; DY < End; ++DY)
            SmoothEdgesRow(TRowJob{&F.Maps, Rows[std::size_t(DY)], P.Bounds.Left, P.Bounds.Top + DY, DY},
                           F.FastCols);
}

// Rows Begin .. End - 1, in pixel order, as the exact evaluation would: the
// first failed check raises at its pixel with the bytes before it written.
void FillBand(const TFill& F, const std::vector<TByteRow>& Rows, std::int32_t Begin, std::int32_t End)
{
    ClearUpperState();
    const TPlan& P = *F.Plan;
    if (F.StripCols > 0) {
        for (std::int32_t DY = Begin; DY < End; DY += F.StripRows)
            FillStrips(F, Rows, DY, std::min(End, DY + F.StripRows));
        return;
    }
    for (std::int32_t DY = Begin; DY < End; ++DY) {
        const TRowJob Job{&F.Maps, Rows[std::size_t(DY)], P.Bounds.Left, P.Bounds.Top + DY, DY};
        if (F.FastCols > 0) {
            F.FastRow(Job, F.FastCols);
            if (F.Maps.SmoothEdges)
                SmoothEdgesRow(Job, F.FastCols);
        }
        for (std::int32_t DX = F.FastCols; DX < F.Cols; ++DX)
            ExactRowPixel(Job, DX);
    }
}

// The maps of P's projection and the row kernel of Kernels for it. Returns
// false when no fast tier may run: the exact kernel, a map too imprecise to
// decide anything, or a source that is the destination (the samples then
// read what the fill has just written, in exactly the order the pixels are
// visited; only the exact path follows it).
bool MakeMaps(const TPlan& P, const TKernelSet& Kernels, const TBitmap& Src, const TBitmap& Dst, TFill& F)
{
    TFillMaps& M = F.Maps;
    M.Src = &Src;
    M.Perspective = P.Perspective;
    M.RowLimit = P.RowLimit;
    M.Sampling = P.Sampling;
    M.SmoothEdges = P.SmoothEdges;
    // The other samplings trace points up to a pixel beside the box's own.
    const long double Margin = M.Sampled() ? 1 : 0;
    bool Usable = false;
    if (P.Perspective) {
        M.PTrace = P.PerspectiveTrace;
        M.PMap = MakePerspectiveMap(M.PTrace, P.Bounds, Margin);
        Usable = M.PMap.Usable;
    } else {
        M.Trace = P.Trace;
        M.Map = MakeFastMap(M.Trace, P.Bounds, Margin);
        Usable = M.Map.Usable;
    }
    F.FastRow = RowKernelFor(Kernels, M.Sampling, P.Perspective);
    const bool Fast = F.FastRow != nullptr && Usable && &Src != &Dst && MakeSource(Src, M.Source);
    if (!P.RowLimit)
        M.Source.CellLimit = std::numeric_limits<std::int32_t>::max();
    // An unturned selection copies rows, where no read can fail: every
    // sampling gives the picture's own bytes at whole positions (area with a
    // one-point grid), and every smooth edge there is whole.
    if (Fast && !P.Perspective && M.Map.Shift && M.Source.W - 1 <= M.Source.CellLimit)
        F.FastRow = ShiftRow;
    return Fast;
}

// A band too small to pay for a thread of its own.
constexpr std::int64_t MinBandPixels = 4096;
constexpr int MaxBands = 256;
// Bands per thread: each thread takes the next band when it is done with
// one, so a thread the system preempts (an X server on the same two cores,
// say) holds up no more than a band, and one that finishes early takes over.
constexpr int BandsPerThread = 4;

// How many threads a fill runs on.
int ThreadCount(int Threads, std::int32_t Rows, std::int32_t Cols, bool Parallel)
{
    if (Threads == 0)
        Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (!Parallel || Threads <= 1)
        return 1;
    const std::int64_t ByWork = std::max<std::int64_t>(1, std::int64_t(Rows) * Cols / MinBandPixels);
    return static_cast<int>(std::min<std::int64_t>({Threads, Rows, ByWork, MaxBands}));
}

// How many bands of rows a fill on Threads threads is split into.
int BandCount(int Threads, std::int32_t Rows, std::int32_t Cols)
{
    const std::int64_t ByWork = std::max<std::int64_t>(1, std::int64_t(Rows) * Cols / MinBandPixels);
    return static_cast<int>(std::min<std::int64_t>({std::int64_t(Threads) * BandsPerThread, Rows, ByWork, MaxBands}));
}

// One band of a fill split across threads: its rows, what it raised, and, when
// a band before it could raise, the bytes it is about to overwrite.
struct TBand {
    std::int32_t Begin = 0, End = 0;
    std::exception_ptr Error;
    std::vector<std::uint8_t> Saved;
};

// Renders output rows 0 .. Rows - 1, columns 0 .. Cols - 1 of the box into Dst
// (at least that large, 24-bit), leaving exactly the bytes and raising exactly
// the error of a fill in row order, whatever Threads is (0: one thread per
// core). The bands of rows are independent, so the threads take them one after
// another in any order; when one raises, the bands before it are complete
// (every band is, once the threads are joined) and its own rows stop at
// the failing pixel as in row order, and the rows of the bands after it get
// their old bytes back.
void FillRows(const TPlan& P, const TKernelSet& Kernels, const TBitmap& Src, TBitmap& Dst, std::int32_t Rows,
              std::int32_t Cols, int Threads = 1)
{
    if (Rows <= 0 || Cols <= 0)
        return;
    ClearUpperState();
    TFill F;
    F.Plan = &P;
    F.Cols = Cols;
    // With the row limit only the first MaxRowPixels pixels of a row are
    // addressable; the next one raises, from the exact path, with its first
    // bytes written.
    const std::int32_t Addressable = P.RowLimit ? MaxRowPixels : Cols;
    F.FastCols = MakeMaps(P, Kernels, Src, Dst, F) ? std::min(Cols, Addressable) : 0;
    // Strips pay in perspective only, where a row's samples spread over
    // many source lines at a changing step; a turned orthographic row reads
    // at a constant step, which the processor's prefetch follows better
    // along whole rows (measured: strips made it 5 to 25 % slower). Rows
    // that ask for their lines ahead (bilinear on AVX2 and AVX-512) find them
    // in the cache along whole rows in perspective too: on a 4000 x 3000
    // picture whole rows took 0.42 to 0.46 of OpenCV's time, strips 0.46.
    const bool AsksAhead = Kernels.AsksAhead && P.Sampling == TSampling::Bilinear;
    if (P.Perspective && !P.RowLimit && F.FastCols == Cols && !AsksAhead) {
        F.StripRows = StripRows;
        F.StripCols = StripCols;
    }
    // Rows are fetched here, on one thread: the first write access to a
    // shared picture copies it.
    std::vector<TByteRow> RowsOf;
    RowsOf.reserve(std::size_t(Rows));
    for (std::int32_t DY = 0; DY < Rows; ++DY)
        RowsOf.push_back(Dst.ScanLine(DY));
    // Bands need a source that is not the destination, and rows short enough
    // that row 0 (which then raises at its pixel MaxRowPixels) is not the
    // only one written. A source no wider than a row's addressable pixels
    // cannot fail a read either (a sample reads columns below MaxRowPixels
    // only), so nothing else can raise; a wider one can fail anywhere, and
    // then every band but the first keeps the bytes it overwrites.
    // Without the row limit nothing can raise but the blend's range, which
    // bytes never leave.
    const int Workers = ThreadCount(Threads, Rows, Cols, &Src != &Dst && Cols <= Addressable);
    if (Workers == 1) {
        FillBand(F, RowsOf, 0, Rows);
        return;
    }
    const int Bands = BandCount(Workers, Rows, Cols);
    const bool MayRaise = P.RowLimit && Src.Width() > MaxRowPixels;
    const std::size_t RowBytes = std::size_t(Cols) * 3;
    std::vector<TBand> Band(static_cast<std::size_t>(Bands));
    try {
        for (int K = 0; K < Bands; ++K) {
            TBand& B = Band[std::size_t(K)];
            B.Begin = static_cast<std::int32_t>(std::int64_t(Rows) * K / Bands);
            B.End = static_cast<std::int32_t>(std::int64_t(Rows) * (K + 1) / Bands);
            if (MayRaise && K > 0)
                B.Saved.resize(RowBytes * std::size_t(B.End - B.Begin));
        }
    } catch (const std::bad_alloc&) {
        // No room to keep the old bytes: in row order on this thread instead.
        FillBand(F, RowsOf, 0, Rows);
        return;
    }
    for (TBand& B : Band)
        for (std::int32_t DY = B.Begin; DY < B.End && !B.Saved.empty(); ++DY)
            std::memcpy(B.Saved.data() + RowBytes * std::size_t(DY - B.Begin), RowsOf[std::size_t(DY)].data(),
                        RowBytes);
    // Each thread takes the next band not yet taken until none is left.
    std::atomic<std::size_t> Next{0};
    auto Run = [&F, &RowsOf, &Band, &Next]() {
        for (std::size_t K; (K = Next.fetch_add(1)) < Band.size();) {
            TBand& B = Band[K];
            try {
                FillBand(F, RowsOf, B.Begin, B.End);
            } catch (...) {
                B.Error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> Helpers;
    for (int K = 1; K < Workers; ++K) {
        try {
            Helpers.emplace_back(Run);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the bands wait for those there are
        }
    }
    Run();
    for (std::thread& H : Helpers)
        H.join();
    const auto Failed = std::find_if(Band.begin(), Band.end(), [](const TBand& B) { return B.Error != nullptr; });
    if (Failed == Band.end())
        return;
    for (auto B = Failed + 1; B != Band.end(); ++B)
        for (std::int32_t DY = B->Begin; DY < B->End && !B->Saved.empty(); ++DY)
            std::memcpy(RowsOf[std::size_t(DY)].data(), B->Saved.data() + RowBytes * std::size_t(DY - B->Begin),
                        RowBytes);
    std::rethrow_exception(Failed->Error);
}

} // namespace

// ---------------------------------------------------------------------------
// Sizes

void Resize(TBitmap& Dst, std::int32_t W, std::int32_t H)
{
    Dst.SetWidth(W);
    Dst.SetHeight(H);
}

namespace {

// Dst at W x H in 24 bits, as SetWidth, SetHeight and SetPixelFormat leave it
// for a fill that writes every pixel or raises. Resizing to the size it
// already has copies every old pixel onto new memory: skipped.
void SizeForFill(TBitmap& Dst, std::int32_t W, std::int32_t H)
{
    if (Dst.PixelFormat() == pf24bit && Dst.Width() == W && Dst.Height() == H)
        return;
    Resize(Dst, W, H);
    Dst.SetPixelFormat(pf24bit);
}

// Paints everything of a 24-bit Dst outside its top-left Cols x Rows with
// the brush colour, as growing a Cols x Rows bitmap to its size would.
void PaintOutside(TBitmap& Dst, std::int32_t Cols, std::int32_t Rows)
{
    if (Dst.Width() <= 0 || Dst.Height() <= 0)
        return;
    const TColor Brush = Dst.Canvas().Brush.Color;
    // One row of the brush colour; every span painted starts on a pixel, so
    // at a multiple of 3 into it.
    const std::size_t RowBytes = std::size_t(Dst.Width()) * 3;
    std::vector<std::uint8_t> Pattern(RowBytes);
    Pattern[0] = GetBValue(Brush);
    Pattern[1] = GetGValue(Brush);
    Pattern[2] = GetRValue(Brush);
    for (std::size_t Done = 3; Done < RowBytes; Done *= 2)
        std::memcpy(Pattern.data() + Done, Pattern.data(), std::min(Done, RowBytes - Done));
    for (std::int32_t Y = 0; Y < Dst.Height(); ++Y) {
        const std::size_t From = Y < Rows ? std::size_t(Cols) * 3 : 0;
        if (From < RowBytes)
            std::memcpy(Dst.ScanLine(Y).data() + From, Pattern.data() + From, RowBytes - From);
    }
}

// How RotateBitmapViewDeg arrives at the full rendering cut to the view.
struct TViewFill {
    // Render the whole box, then cut: a source wider than a row's
    // addressable bytes can fail a read anywhere in the box, and a source that
    // is Dst changes with every size.
    bool Full = false;
    // The size Dst is rendered at, and the part of it filled.
    std::int32_t W = 0, H = 0, Rows = 0, Cols = 0;
    // The full rendering raises at a pixel the view does not hold (byte
    // 32,768 of row 0): the view keeps what was rendered before it.
    bool RaiseAfter = false;
};

TViewFill DecideViewFill(const TPlan& P, const TBitmap& Src, const TBitmap& Dst, int ViewW, int ViewH)
{
    TViewFill F;
    if (&Src == &Dst || (P.RowLimit && Src.Width() > MaxRowPixels)) {
        F.Full = true;
        F.W = F.Cols = P.OutW;
        F.H = F.Rows = P.OutH;
        return F;
    }
    // Otherwise the only check that can fail in the whole box is the byte
    // index of output pixel MaxRowPixels of row 0. The view keeps what the box
    // holds at its top-left: sizing Dst to the smaller of the two keeps the
    // same old pixels there, and new ones take the same brush colour.
    F.W = F.Cols = std::min(P.OutW, ViewW);
    F.H = F.Rows = std::min(P.OutH, ViewH);
    const bool RowTooWide = P.RowLimit && P.OutW > MaxRowPixels && P.OutH > 0;
    F.RaiseAfter = RowTooWide && !(F.Cols > MaxRowPixels && F.Rows > 0);
    if (F.RaiseAfter)
        F.Rows = std::min(F.Rows, 1);
    return F;
}

} // namespace

void RenderFull(const TPlan& P, const TBitmap& Src, TBitmap& Dst, int Threads)
{
    const TKernelSet& Kernels = CurrentKernelSet();
    SizeForFill(Dst, P.OutW, P.OutH);
    FillRows(P, Kernels, Src, Dst, P.OutH, P.OutW, Threads);
}

void RenderView(const TPlan& P, const TBitmap& Src, TBitmap& Dst, int ViewW, int ViewH, int Threads)
{
    const TKernelSet& Kernels = CurrentKernelSet();
    const TViewFill F = DecideViewFill(P, Src, Dst, ViewW, ViewH);
    // A 24-bit Dst already of the view's size (every redraw but the first) is
    // rendered in place: its old pixels are what the resize to the rendered
    // part would keep, and outside that part the resize back to the view would
    // leave the brush colour.
    const bool InPlace = !F.Full && Dst.PixelFormat() == pf24bit && Dst.Width() == ViewW && Dst.Height() == ViewH;
    if (InPlace)
        PaintOutside(Dst, F.W, F.H);
    else
        SizeForFill(Dst, F.W, F.H);
    try {
        FillRows(P, Kernels, Src, Dst, F.Rows, F.Cols, Threads);
    } catch (...) {
        if (!InPlace)
            Resize(Dst, ViewW, ViewH);
        throw;
    }
    if (!InPlace)
        Resize(Dst, ViewW, ViewH);
    if (F.RaiseAfter)
        throw ERangeError();
}

} // namespace RenderInternal
