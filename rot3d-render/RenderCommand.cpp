// rot3d-render's run: the picture read, the selection turned by the window's
// renderer band by band as the bands are written, on more than one thread
// while the picture's later rows still decode; every failure one line and
// an exit status, with OUTPUT left as it was. Why a selection cannot be kept
// is worded in pictures/KeepReasons.h, which the window shares.
#include "rot3d-render/RenderCommand.h"

#include "iRotate/iRotate.h"
#include "pictures/KeepReasons.h"
#include "pictures/PictureFiles.h"
#include "pixels/Bitmap24.h"
#include "pixels/CheckedArithmetic.h"
#include "pixels/PixelMemory.h"

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <ostream>
#include <system_error>
#include <thread>
#include <vector>

using namespace PixelsInternal;

#ifndef ROT3D_VERSION
#error "ROT3D_VERSION must be defined by the build"
#endif

namespace RenderCommand {

namespace {

constexpr const char* Program = "rot3d-render";


std::string Size(std::int64_t W, std::int64_t H) { return std::to_string(W) + " x " + std::to_string(H); }

std::string RectText(const TRect& R)
{
    return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
           std::to_string(R.Bottom);
}

std::string Milliseconds(std::chrono::steady_clock::duration D)
{
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%.1f ms", std::chrono::duration<double, std::milli>(D).count());
    return Buffer;
}


// The renderer left its destination alone, without a word: it declined to
// render, and that must never be written out as if it were the picture.
struct EDeclined {};

// Result as the renderer left it: W x H in 24 bits, or EDeclined.
void CheckRendered(const TBitmap& Result, int W, int H)
{
    if (Result.PixelFormat() != pf24bit || Result.Width() != W || Result.Height() != H)
        throw EDeclined();
}

// A band that waited for rows of a picture whose reading failed: the
// reading's failure is the one told.
struct EReadingFailed {};

// The picture read on a thread of its own, so that bands are rendered while
// its later rows still decode: each band waits only for the rows it reads.
// Rows come in as they decode for a JPEG in its own orientation; any other
// picture is whole before its first band begins. On one thread (Alongside
// false) the picture is read whole where it is made, as before any band.
// The reading's own failure is told however far the bands have gone, and
// the output is committed only after the reading has ended well: a file
// that turns out corrupt in its last rows still leaves OUTPUT as it was.
class TReading {
public:
    using TRead = std::function<QImage(const TDecodedRowsHook&)>;

    TReading(bool Alongside, const TRead& Read)
    {
        if (Alongside) {
            try {
                FThread = std::thread([this, Read] { Run(Read, [this](const QImage& P, int Rows) { Came(P, Rows); }); });
                return;
            } catch (const std::system_error&) {
                // no thread to be had: read it here
            }
        }
        Run(Read, {});
    }
    ~TReading() { Stop(); }
    TReading(const TReading&) = delete;
    TReading& operator=(const TReading&) = delete;

    // The picture once it is made, its rows perhaps still coming; raises
    // what the reading raised when it failed first.
    QImage Picture()
    {
        std::unique_lock<std::mutex> Hold(FLock);
        FChanged.wait(Hold, [this] { return FBegun || FEnded; });
        if (FFailure)
            std::rethrow_exception(FFailure);
        return FPicture;
    }
    bool Whole()
    {
        const std::lock_guard<std::mutex> Hold(FLock);
        return FEnded && !FFailure;
    }
    // Waits until the top Rows rows are in; raises EReadingFailed when they
    // never will be.
    void WaitForRows(int Rows)
    {
        std::unique_lock<std::mutex> Hold(FLock);
        FChanged.wait(Hold, [&] { return FRows >= Rows || FEnded || FStopped; });
        if (FRows < Rows)
            throw EReadingFailed();
    }
    // Waits until the reading has ended; raises what it raised.
    void Finish()
    {
        if (FThread.joinable())
            FThread.join();
        if (FFailure)
            std::rethrow_exception(FFailure);
    }
    // When the reading ended; once Finish has returned.
    std::chrono::steady_clock::time_point EndedAt() const { return FEndedAt; }
    // The bands failed: the reading ends at its next rows, unheard.
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> Hold(FLock);
            FStopped = true;
            FChanged.notify_all();
        }
        if (FThread.joinable())
            FThread.join();
    }

private:
    struct EStopped {};

    void Run(const TRead& Read, const TDecodedRowsHook& Hook)
    {
        QImage Read_;
        std::exception_ptr Failure;
        try {
            Read_ = Read(Hook);
        } catch (const EStopped&) {
        } catch (...) {
            Failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> Hold(FLock);
        if (!Failure && !FBegun)
            FPicture = std::move(Read_);
        FFailure = Failure;
        if (!Failure)
            FRows = FPicture.height();
        FEnded = true;
        FEndedAt = std::chrono::steady_clock::now();
        FChanged.notify_all();
    }
    void Came(const QImage& Picture, int Rows)
    {
        const std::lock_guard<std::mutex> Hold(FLock);
        if (FStopped)
            throw EStopped();
        if (!FBegun) {
            FPicture = Picture;
            FBegun = true;
        }
        FRows = Rows;
        FChanged.notify_all();
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    QImage FPicture;
    bool FBegun = false, FEnded = false, FStopped = false;
    int FRows = 0;
    std::exception_ptr FFailure;
    std::chrono::steady_clock::time_point FEndedAt;
    std::thread FThread;
};

// Whether the picture is read beside the bands: with more than one thread to
// render on, and an address space the user has not bounded (a reading
// thread's stack and arena would take from the room the bands are sized by).
bool ReadAlongside(int Threads)
{
    const int Workers = Threads == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : Threads;
    return Workers > 1 && !AddressSpaceLimit();
}

// The box Selection turned by Turn fills, or the reason it cannot be kept.
TRenderPlan PlanBox(const TRect& Selection, const TTurn& Turn)
{
    // The renderer checks all this too; checked here first, its errors can be
    // told in the user's terms.
    try {
        CheckedSub(Selection.Right, Selection.Left);
        CheckedSub(Selection.Bottom, Selection.Top);
    } catch (const EError& E) {
        throw ERunError(KeepReasons::SelectionSpan(Selection, E));
    }
    TRenderPlan Plan;
    try {
        Plan = PlanRender(Selection, Turn);
    } catch (const EError& E) {
        throw ERunError(KeepReasons::Plan(E));
    }
    if (Plan.Width == 0 || Plan.Height == 0)
        throw ERunError(KeepReasons::NothingToRender(Plan.Bounds, Plan.Width, Plan.Height));
    return Plan;
}

void Render(const TOptions& O, std::ostream& Err)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Start = Clock::now();

    // A ROT3D_KERNEL this processor cannot follow is refused before the
    // picture is read.
    const char* Kernel = nullptr;
    try {
        Kernel = RenderKernelInUse();
    } catch (const EError& E) {
        throw ERunError(E.what());
    }

    // The box is planned from the selection alone, before a pixel of the
    // picture is decoded, so that a request that cannot be kept costs no
    // decoding: given with --rect, before the picture is read at all;
    // otherwise from the size its header declares, and again from the size
    // decoded should that differ.
    const TTurn Turn{O.AngleX,
                     O.AngleY,
                     O.AngleZ,
                     O.ViewZ,
                     O.Perspective ? TProjection::Perspective : TProjection::Orthographic,
                     O.Sampling,
                     O.SmoothEdges};
    TRenderPlan Plan;
    if (O.HasRect)
        Plan = PlanBox(O.Selection, Turn);
    const TDeclaredSizeHook PlanWhole = [&](int W, int H) { Plan = PlanBox(Rect(0, 0, W, H), Turn); };

    const TLibraryLog Log{O.Verbose ? &Err : nullptr, Program};
    SetPictureByteLimit(O.MemoryLimit > 0 ? O.MemoryLimit : DefaultMemoryLimit(), "--memory-limit raises it");
    const TPictureFile Input{O.Input, IsStandardStream(O.Input)};
    TReading Reading(ReadAlongside(O.Threads), [&](const TDecodedRowsHook& Rows) {
        return ReadPicture(Input, Log, O.HasRect ? nullptr : PlanWhole, Rows);
    });
    TBitmap Source;
    {
        const QImage Picture = Reading.Picture();
        try {
            ToBitmap24(Picture, Source);
        } catch (const EError& E) {
            throw ERunError("cannot hold " + Quoted(O.Input) + " (" + Size(Picture.width(), Picture.height()) +
                            ") in memory: " + E.what());
        }
    }
    const TRect Selection = O.HasRect ? O.Selection : Rect(0, 0, Source.Width(), Source.Height());
    const Clock::time_point Read = Clock::now();
    const bool Streaming = !Reading.Whole();
    if (!O.HasRect && !(Plan.Rect == Selection))
        Plan = PlanBox(Selection, Turn);
    const TRect Bounds = Plan.Bounds;
    const std::int32_t OutW = Plan.Width, OutH = Plan.Height;
    if (O.Verbose)
        Err << Program << ": " << O.Input << ": " << Size(Source.Width(), Source.Height())
            << (Streaming ? ", its header read in " : ", read in ") << Milliseconds(Read - Start)
            << (Streaming ? ", its rows rendered as they decode" : "") << "\n"
            << Program << ": selection " << RectText(Selection) << ", bounds " << RectText(Bounds) << " ("
            << Size(OutW, OutH) << ")\n"
            << Program << ": rendering with the " << Kernel << " kernel"
            << (O.Sampling == TSampling::Bilinear ? "" : std::string(", ") + SamplingName(O.Sampling) + " sampling")
            << (O.SmoothEdges ? ", smooth edges" : "") << "\n";

    const TPictureFile Output{O.Output, IsStandardStream(O.Output)};
    const TWriteSettings Settings{O.Quality, O.Compression};
    try {
        // The view is the box's top-left corner, white past the box: written
        // band by band like the box itself, so neither is ever held whole.
        const int W = O.HasView ? O.ViewW : OutW, H = O.HasView ? O.ViewH : OutH;
        TPictureWriter Writer(Output, O.Format, W, H, Log, Settings);
        WriteBands(Writer, O.Threads, [&](TPictureBand& Band) {
            // Each band sized straight in the renderer's format.
            Band.Bitmap.SetPixelFormat(pf24bit);
            const std::int32_t First = std::min<std::int32_t>(Band.First, OutH);
            const std::int32_t InBox = std::min<std::int32_t>(Band.Count, OutH - First);
            const TRenderPlan Rows = PlanRows(Plan, First, InBox);
            Reading.WaitForRows(RowsReadFrom(Rows, Source.Width(), Source.Height()));
            if (O.HasView)
                RenderPlannedView(Rows, &Source, &Band.Bitmap, W, Band.Count);
            else
                RenderPlanned(Rows, &Source, &Band.Bitmap);
            CheckRendered(Band.Bitmap, W, Band.Count);
            Band.Rows = Band.Bitmap.Image().constScanLine(0);
            Band.Stride = Band.Bitmap.Image().bytesPerLine();
        });
        Reading.Finish();
        Writer.Finish();
        if (O.Verbose && Streaming)
            Err << Program << ": " << O.Input << ": decoded in " << Milliseconds(Reading.EndedAt() - Start) << "\n";
        if (O.Verbose)
            Err << Program << ": rendered and wrote " << Size(W, H) << " to " << O.Output << " in "
                << Milliseconds(Clock::now() - Read) << "\n";
    } catch (...) {
        // A band that waited in vain, or one that failed while the reading
        // failed too: the reading's failure is the first.
        Reading.Stop();
        Reading.Finish();
        try {
            throw;
        } catch (const EPictureFileError&) {
            throw;
        } catch (const EOutOfResources& E) {
            throw ERunError(O.HasView ? KeepReasons::ViewTooLarge(O.ViewW, O.ViewH, E)
                                      : KeepReasons::BoxTooLarge(OutW, OutH, E));
        } catch (const EDeclined&) {
            throw ERunError(KeepReasons::Declined(Selection, Source.Width(), Source.Height()));
        } catch (const EError& E) {
            throw ERunError(KeepReasons::RenderFailed(E));
        } catch (const EReadingFailed&) {
            // Not reached: a reading that leaves a band waiting has failed.
            throw ERunError("cannot read " + Quoted(O.Input));
        }
    }
}

} // namespace

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    TOptions O;
    try {
        O = ParseArguments(Args);
    } catch (const EUsageError& E) {
        Err << Program << ": " << E.what() << "; see '" << Program << " --help'\n";
        return ExitUsage;
    }
    if (O.Action != TAction::Render) {
        // Whoever asked reads it from a pipe or a file: a full disk or a
        // closed pipe there is a failure, not a silent success.
        errno = 0;
        Out << (O.Action == TAction::Help ? UsageText() : std::string(Program) + " " + ROT3D_VERSION + "\n");
        Out.flush();
        if (!Out) {
            const int Error = errno;
            Err << Program << ": cannot write to standard output"
                << (Error != 0 ? ": " + std::generic_category().message(Error) : std::string()) << "\n";
            return ExitFailure;
        }
        return ExitOk;
    }
    try {
        Render(O, Err);
        return ExitOk;
    } catch (const ERunError& E) {
        Err << Program << ": " << E.what() << "\n";
    } catch (const std::bad_alloc&) {
        Err << Program << ": out of memory\n";
    } catch (const std::exception& E) {
        Err << Program << ": " << E.what() << "\n";
    }
    return ExitFailure;
}

} // namespace RenderCommand
