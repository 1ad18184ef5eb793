// Fuzzes the renderer with any selection (any 32-bit corners), any finite
// angles and view depth, small sources of either pixel format, and absent
// bitmaps. Every call must either complete with Dst as large as the turned
// selection's bounds (or the view), or raise one of the program's errors;
// an error raised before the resize must leave Dst untouched. Every case is
// rendered with every kernel the processor runs, which must agree byte for
// byte and error for error; small boxes are also compared with the literal
// evaluation, and the view with the full rendering cut to the view. The
// perspective projection is held to its literal evaluation on the same inputs,
// and so is every sampling with and without smooth edges.
#include "iRotate/render/Kernels.h"
#include "iRotate/iRotate.h"
#include "reference/Compare.h"
#include "reference/LiteralRender.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* What)
{
    std::fprintf(stderr, "render_fuzz: %s\n", What);
    std::abort();
}

void Check(bool Ok, const char* What)
{
    if (!Ok)
        Fail(What);
}

void Check(bool Ok, const std::string& What, TRenderKernel Kernel)
{
    if (!Ok)
        Fail((What + " (kernel " + RenderKernelName(Kernel) + ")").c_str());
}

// "ok" or the error's text; anything but our errors is a finding.
std::string Result(const std::function<void()>& Call)
{
    try {
        return Outcome(Call);
    } catch (...) {
        Fail("an exception that is not one of the program's errors");
    }
}

// One call on a fresh Dst: its outcome, and Dst before and after.
struct TRun {
    std::string Got;
    TShot Old, New;
};

// Call made with every kernel the processor runs, each on a Dst made afresh
// by Make and checked by Expect; every kernel must give the first one's
// outcome and bytes, and the first one's run is returned.
TRun OnEveryKernel(const std::string& What, const std::function<void(TBitmap&)>& Make,
                   const std::function<void(TBitmap&)>& Call,
                   const std::function<void(const TRun&, TRenderKernel)>& Expect)
{
    std::vector<TRun> Runs;
    for (const TRenderKernel Kernel : SupportedRenderKernels()) {
        const TRenderKernelOverride Force(Kernel);
        TBitmap Dst;
        Make(Dst);
        TRun Run;
        Run.Old = Shot(Dst);
        Run.Got = Result([&] { Call(Dst); });
        Run.New = Shot(Dst);
        Expect(Run, Kernel);
        if (!Runs.empty()) {
            Check(Run.Got == Runs.front().Got, What + ": not the first kernel's outcome", Kernel);
            Check(Run.New == Runs.front().New, What + ": not the first kernel's bytes", Kernel);
        }
        Runs.push_back(std::move(Run));
    }
    return Runs.front();
}

std::int32_t Coordinate(FuzzedDataProvider& In)
{
    switch (In.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return In.ConsumeIntegral<std::int32_t>();
    case 1:
        return In.ConsumeIntegralInRange<std::int32_t>(-100000, 100000);
    default:
        return In.ConsumeIntegralInRange<std::int32_t>(-80, 150);
    }
}

long double Angle(FuzzedDataProvider& In)
{
    switch (In.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return In.ConsumeFloatingPoint<double>();
    case 1:
        return In.ConsumeFloatingPointInRange<double>(-360, 360);
    default:
        return In.ConsumeIntegralInRange(-180, 180);
    }
}

// The same turn in perspective, at the fuzzed depth and at its negation (so
// that both sides of the screen are reached): the plan raises what the
// literal evaluation raises, and a small box renders the literal bytes, in
// full and cut to the view.
template <class TMakeDst>
void CheckPerspective(const TBitmap* Src, const TRect& R, bool NoDst, long double AX, long double AY, long double AZ,
                      long double ViewZ, int ViewW, int ViewH, TMakeDst&& MakeDst)
{
    for (const long double V : {ViewZ, -ViewZ}) {
        const TTurn Turn{AX, AY, AZ, V, TProjection::Perspective};
        TRenderPlan Plan;
        const std::string Planned = Result([&] { Plan = PlanRender(R, Turn); });
        TRenderPlan Quiet;
        static_cast<void>(PlanRenderQuietly(R, Turn, Quiet));
        if (std::getenv("RENDER_FUZZ_VERBOSE") != nullptr)
            std::fprintf(stderr, "perspective at %.21Lg: %s, box %d x %d\n", V, Planned.c_str(), Plan.Width,
                         Plan.Height);
        if (Planned != "ok") {
            TBitmap Literal;
            MakeDst(Literal);
            const std::string Want = Result([&] {
                LiteralRotateBitmapPerspectiveDeg(Src, R, NoDst ? nullptr : &Literal, AX, AY, AZ, V, false);
            });
            Check(Want == Planned, "perspective: the plan's error is not the literal evaluation's");
            continue;
        }
        // docs/perspective.md, step 4: within max(4096, 16 x the longer side) of the centre.
        const long double Side = std::max(std::fabs(static_cast<long double>(R.Right) - R.Left),
                                          std::fabs(static_cast<long double>(R.Bottom) - R.Top));
        const long double Reach = std::max(4096.0L, 16 * Side);
        Check(Plan.Width <= 2 * Reach + 1 && Plan.Height <= 2 * Reach + 1, "perspective: box beyond its bound");
        // A box of no area may still have billions of rows to walk.
        if (std::int64_t(Plan.Width) * Plan.Height > 256 || Plan.Width > 4096 || Plan.Height > 4096)
            continue;
        TBitmap Got, Literal, View;
        MakeDst(Got);
        MakeDst(Literal);
        MakeDst(View);
        const std::string Full = Result([&] { RenderPlanned(Plan, Src, NoDst ? nullptr : &Got); });
        // A plan renders rows of any width.
        const std::string Want = Result([&] {
            LiteralRotateBitmapPerspectiveDeg(Src, R, NoDst ? nullptr : &Literal, AX, AY, AZ, V, false);
        });
        Check(Full == Want, "perspective: not the literal evaluation's outcome");
        Check(Shot(Got) == Shot(Literal), "perspective: not the literal evaluation's bytes");
        const std::string Viewed =
            Result([&] { RenderPlannedView(Plan, Src, NoDst ? nullptr : &View, ViewW, ViewH); });
        if (Want == "ok" && !NoDst && Src != nullptr && Src->PixelFormat() == pf24bit) {
            Literal.SetWidth(ViewW);
            Literal.SetHeight(ViewH);
            Check(Viewed == Want && Shot(View) == Shot(Literal), "perspective: view not the full rendering cut");
        }
    }
}

// The turn in either projection with a sampling and edges of its own: a
// small box renders the literal bytes on every kernel, and rows below those
// RowsReadFrom names for a band of it never change the band's bytes.
void CheckSampled(const TBitmap& Src, const TRect& R, const TTurn& Turn)
{
    TRenderPlan Plan;
    if (Result([&] { Plan = PlanRender(R, Turn); }) != "ok" || std::int64_t(Plan.Width) * Plan.Height > 256 ||
        Plan.Width > 4096 || Plan.Height > 4096 || Src.PixelFormat() != pf24bit)
        return;
    TBitmap Literal;
    if (Result([&] { LiteralRenderTurn(&Src, R, Turn, &Literal); }) != "ok")
        return;
    for (const TRenderKernel Kernel : SupportedRenderKernels()) {
        const TRenderKernelOverride Force(Kernel);
        TBitmap Got;
        Check(Result([&] { RenderPlanned(Plan, &Src, &Got); }) == "ok", "sampled: the plan's rendering raised", Kernel);
        Check(Shot(Got) == Shot(Literal), "sampled: not the literal evaluation's bytes", Kernel);
    }
    if (Plan.Height == 0 || Src.Width() == 0 || Src.Height() == 0)
        return;
    const std::int32_t First = Plan.Height / 2;
    const TRenderPlan Rows = PlanRows(Plan, First, Plan.Height - First);
    const std::int32_t Read = RowsReadFrom(Rows, Src.Width(), Src.Height());
    Check(Read >= 0 && Read <= Src.Height(), "sampled: rows read beyond the picture");
    TBitmap Scrambled;
    Scrambled.Assign(Src.Image().copy());
    for (std::int32_t Y = Read; Y < Src.Height(); ++Y) {
        const TByteRow Row = Scrambled.ScanLine(Y);
        for (int X = 0; X < Row.size(); ++X)
            Row.data()[X] = static_cast<std::uint8_t>(~Row.data()[X]);
    }
    TBitmap Want, Got;
    RenderPlanned(Rows, &Src, &Want);
    RenderPlanned(Rows, &Scrambled, &Got);
    Check(Shot(Got) == Shot(Want), "sampled: a band read a row below those RowsReadFrom names");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    FuzzedDataProvider In(Data, Size);
    const bool NoSrc = In.ConsumeIntegralInRange(0, 15) == 0;
    const bool NoDst = In.ConsumeIntegralInRange(0, 15) == 0;
    const TPixelFormat SrcFormat = In.ConsumeIntegralInRange(0, 7) == 0 ? pf8bit : pf24bit;
    const int SrcW = In.ConsumeIntegralInRange(0, 64), SrcH = In.ConsumeIntegralInRange(0, 64);
    const int DstW = In.ConsumeIntegralInRange(0, 8), DstH = In.ConsumeIntegralInRange(0, 8);
    const TColor Brush = In.ConsumeIntegral<std::uint32_t>() & 0xFFFFFF;
    const int ViewW = In.ConsumeIntegralInRange(0, 40), ViewH = In.ConsumeIntegralInRange(0, 40);
    TRect R;
    R.Left = Coordinate(In);
    R.Top = Coordinate(In);
    R.Right = Coordinate(In);
    R.Bottom = Coordinate(In);
    const long double AX = Angle(In), AY = Angle(In), AZ = Angle(In);
    const long double ViewZ = In.ConsumeFloatingPoint<double>();

    if (std::getenv("RENDER_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr,
                     "src %s %dx%d%s dst %dx%d%s brush %06x view %dx%d rect (%d, %d, %d, %d) angles %.21Lg %.21Lg "
                     "%.21Lg viewz %.21Lg\n",
                     NoSrc ? "absent" : "", SrcW, SrcH, SrcFormat == pf8bit ? " 8-bit" : "", DstW, DstH,
                     NoDst ? " absent" : "", unsigned(Brush), ViewW, ViewH, R.Left, R.Top, R.Right, R.Bottom, AX, AY,
                     AZ, ViewZ);

    TBitmap SrcBitmap;
    MakeBitmap(SrcBitmap, SrcW, SrcH, In.ConsumeIntegral<std::uint8_t>());
    SrcBitmap.SetPixelFormat(SrcFormat);
    const TBitmap* Src = NoSrc ? nullptr : &SrcBitmap;
    auto MakeDst = [&](TBitmap& B) { MakeBitmap(B, DstW, DstH, 0, Brush); };

    CheckPerspective(Src, R, NoDst, AX, AY, AZ, ViewZ, ViewW, ViewH, MakeDst);
    // Taken last, so that the corpus made before the samplings keeps its
    // meaning (an exhausted input gives the default, bilinear).
    {
        const auto Sampling = static_cast<TSampling>(In.ConsumeIntegralInRange(0, 3));
        const bool Smooth = In.ConsumeBool();
        if (!NoSrc && (Sampling != TSampling::Bilinear || Smooth))
            for (const TProjection P : {TProjection::Orthographic, TProjection::Perspective})
                CheckSampled(SrcBitmap, R, TTurn{AX, AY, AZ, ViewZ < 0 ? ViewZ : -ViewZ, P, Sampling, Smooth});
    }

    // What the call should do, from the bounds and the sizes.
    TRect Bounds;
    const std::string BoundsError = Result([&] { RotatedBoundsDeg(R, Bounds, AX, AY, AZ, ViewZ); });
    std::int64_t OutW = -1, OutH = -1;
    std::string Before = BoundsError;
    if (BoundsError == "ok") {
        OutW = std::int64_t(Bounds.Right) - Bounds.Left;
        OutH = std::int64_t(Bounds.Bottom) - Bounds.Top;
        const std::int64_t SelW = std::int64_t(R.Right) - R.Left, SelH = std::int64_t(R.Bottom) - R.Top;
        auto Fits = [](std::int64_t V) { return V >= INT32_MIN && V <= INT32_MAX; };
        if (!Fits(SelW) || !Fits(SelH) || !Fits(OutW) || !Fits(OutH))
            Before = "Integer overflow";
        Check(OutW >= 0 && OutH >= 0, "bounds not normalised");
    }
    const bool Guarded = NoSrc || NoDst || SrcFormat != pf24bit;
    // Small enough to render in full: a box of no area may still be wide, but
    // a wide Dst costs its allocation in every run.
    const bool Small = Before == "ok" && OutW * OutH <= 4096 && OutW <= 100000 && OutH <= 100000;
    const bool RowTooWide = OutW > TByteRow::MaxIndex / 3 && OutH > 0;

    // The full rendering, only where the box is small enough to afford.
    if (Before != "ok" || Small) {
        const TRun Full = OnEveryKernel(
            "full", MakeDst, [&](TBitmap& B) { RotateBitmapDeg(Src, R, NoDst ? nullptr : &B, AX, AY, AZ, ViewZ); },
            [&](const TRun& Run, TRenderKernel Kernel) {
                if (Before != "ok") {
                    Check(Run.Got == Before, "full: not the error of the bounds or sizes", Kernel);
                    Check(Run.New == Run.Old, "full: Dst changed by an error before the resize", Kernel);
                    return;
                }
                Check(Run.Got == "ok", "full: a small box raised", Kernel);
                if (Guarded) {
                    Check(Run.New == Run.Old, "full: Dst changed by a failed guard", Kernel);
                } else {
                    Check(Run.New.W == OutW && Run.New.H == OutH, "full: Dst not the size of the bounds", Kernel);
                    Check(Run.New.Format == pf24bit, "full: Dst not 24-bit", Kernel);
                }
            });
        if (Before != "ok")
            return 0;
        if (OutW * OutH <= 256) {
            TBitmap LiteralBitmap;
            MakeDst(LiteralBitmap);
            const std::string Want = Result([&] {
                LiteralRotateBitmapDeg(Src, R, NoDst ? nullptr : &LiteralBitmap, AX, AY, AZ, ViewZ);
            });
            Check(Want == Full.Got, "full: not the literal evaluation's outcome");
            Check(Shot(LiteralBitmap) == Full.New, "full: not the literal evaluation's bytes");
        }
    }

    // The view, for every box.
    const TRun View = OnEveryKernel(
        "view", MakeDst,
        [&](TBitmap& B) { RotateBitmapViewDeg(Src, R, NoDst ? nullptr : &B, AX, AY, AZ, ViewZ, ViewW, ViewH); },
        [&](const TRun& Run, TRenderKernel Kernel) {
            if (Before != "ok") {
                Check(Run.Got == Before, "view: not the error of the bounds or sizes", Kernel);
                Check(Run.New == Run.Old, "view: Dst changed by an error before the resize", Kernel);
                return;
            }
            if (NoDst) {
                Check(Run.Got == "ok" && Run.New == Run.Old, "view: no Dst, yet something happened", Kernel);
                return;
            }
            Check(Run.Got == (RowTooWide && !Guarded ? "Range check error" : "ok"), "view: unexpected outcome",
                  Kernel);
            Check(Run.New.W == ViewW && Run.New.H == ViewH, "view: Dst not the size of the view", Kernel);
        });
    if (Before == "ok" && !NoDst && Small) {
        TBitmap Full;
        MakeDst(Full);
        const std::string Want = Result([&] {
            RotateBitmapDeg(Src, R, &Full, AX, AY, AZ, ViewZ);
            Full.SetWidth(ViewW);
            Full.SetHeight(ViewH);
        });
        if (std::getenv("RENDER_FUZZ_VERBOSE") != nullptr)
            std::fprintf(stderr, "view: %s, full then cut: %s\n", View.Got.c_str(), Want.c_str());
        Check(Want == View.Got, "view: not the full rendering's outcome");
        Check(Shot(Full) == View.New, "view: not the full rendering cut to the view");
    }
    return 0;
}
