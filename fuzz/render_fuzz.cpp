// Fuzzes the renderer with any selection (any 32-bit corners), any finite
// angles and view depth, small sources of either pixel format, and absent
// bitmaps. Every call must either complete with Dst as large as the turned
// selection's bounds (or the view), or raise one of the program's errors;
// an error raised before the resize must leave Dst untouched. Small boxes are
// also compared byte for byte with the literal evaluation, and the view with
// the full rendering cut to the view. The perspective projection is held to
// its literal evaluation on the same inputs.
#include "iRotate/iRotate.h"
#include "reference/LiteralRender.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TShot {
    int W = 0, H = 0;
    TPixelFormat Format = pfDevice;
    std::vector<std::uint8_t> Bytes;
    bool operator==(const TShot&) const = default;
};

TShot Shot(const TBitmap& B)
{
    TShot S{B.Width(), B.Height(), B.PixelFormat(), {}};
    const std::size_t Row = std::size_t(B.Width()) * (B.PixelFormat() == pf8bit ? 1 : B.PixelFormat() == pf24bit ? 3 : 4);
    for (int Y = 0; Y < B.Height(); ++Y)
        if (const std::uint8_t* P = B.ScanLine(Y))
            S.Bytes.insert(S.Bytes.end(), P, P + Row);
    return S;
}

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

// "ok" or the error's text; anything but our errors is a finding.
template <class F> std::string Outcome(F&& Call)
{
    try {
        Call();
        return "ok";
    } catch (const EError& E) {
        return E.what();
    } catch (...) {
        Fail("an exception that is not one of the program's errors");
    }
}

void MakeBitmap(TBitmap& B, FuzzedDataProvider& In, int W, int H, TPixelFormat Format, TColor Brush)
{
    B.Canvas().Brush.Color = Brush;
    B.SetPixelFormat(pf24bit);
    B.SetSize(W, H);
    const std::uint8_t Seed = In.ConsumeIntegral<std::uint8_t>();
    for (int Y = 0; Y < H; ++Y) {
        TByteRow Row = B.ScanLine(Y);
        for (int I = 0; I < 3 * W; ++I)
            Row.data()[I] = static_cast<std::uint8_t>(Seed * 31 + Y * 7 + I * 13 + (I * Y) % 5);
    }
    B.SetPixelFormat(Format);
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
        const std::string Planned = Outcome([&] { Plan = PlanRender(R, Turn); });
        TRenderPlan Quiet;
        static_cast<void>(PlanRenderQuietly(R, Turn, Quiet));
        if (Planned != "ok") {
            TBitmap Literal;
            MakeDst(Literal);
            const std::string Want =
                Outcome([&] { LiteralRotateBitmapPerspectiveDeg(Src, R, NoDst ? nullptr : &Literal, AX, AY, AZ, V); });
            Check(Want == Planned, "perspective: the plan's error is not the literal evaluation's");
            continue;
        }
        Check(Plan.Width <= 8193 && Plan.Height <= 8193, "perspective: box beyond its bound");
        if (std::int64_t(Plan.Width) * Plan.Height > 256)
            continue;
        TBitmap Got, Literal, View;
        MakeDst(Got);
        MakeDst(Literal);
        MakeDst(View);
        const std::string Full = Outcome([&] { RenderPlanned(Plan, Src, NoDst ? nullptr : &Got); });
        const std::string Want =
            Outcome([&] { LiteralRotateBitmapPerspectiveDeg(Src, R, NoDst ? nullptr : &Literal, AX, AY, AZ, V); });
        Check(Full == Want, "perspective: not the literal evaluation's outcome");
        Check(Shot(Got) == Shot(Literal), "perspective: not the literal evaluation's bytes");
        const std::string Viewed =
            Outcome([&] { RenderPlannedView(Plan, Src, NoDst ? nullptr : &View, ViewW, ViewH); });
        if (Want == "ok" && !NoDst && Src != nullptr && Src->PixelFormat() == pf24bit) {
            Literal.SetWidth(ViewW);
            Literal.SetHeight(ViewH);
            Check(Viewed == Want && Shot(View) == Shot(Literal), "perspective: view not the full rendering cut");
        }
    }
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
    MakeBitmap(SrcBitmap, In, SrcW, SrcH, SrcFormat, clWhite);
    const TBitmap* Src = NoSrc ? nullptr : &SrcBitmap;
    auto MakeDst = [&](TBitmap& B) {
        FuzzedDataProvider Fixed(Data, 0);
        MakeBitmap(B, Fixed, DstW, DstH, pf24bit, Brush);
    };

    CheckPerspective(Src, R, NoDst, AX, AY, AZ, ViewZ, ViewW, ViewH, MakeDst);

    // What the call should do, from the bounds and the sizes.
    TRect Bounds;
    const std::string BoundsError = Outcome([&] { RotatedBoundsDeg(R, Bounds, AX, AY, AZ, ViewZ); });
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
        TBitmap DstBitmap;
        MakeDst(DstBitmap);
        TBitmap* Dst = NoDst ? nullptr : &DstBitmap;
        const TShot Old = Shot(DstBitmap);
        const std::string Got = Outcome([&] { RotateBitmapDeg(Src, R, Dst, AX, AY, AZ, ViewZ); });
        if (Before != "ok") {
            Check(Got == Before, "full: not the error of the bounds or sizes");
            Check(Shot(DstBitmap) == Old, "full: Dst changed by an error before the resize");
            return 0;
        }
        Check(Got == "ok", "full: a small box raised");
        if (Guarded) {
            Check(Shot(DstBitmap) == Old, "full: Dst changed by a failed guard");
        } else {
            Check(DstBitmap.Width() == OutW && DstBitmap.Height() == OutH, "full: Dst not the size of the bounds");
            Check(DstBitmap.PixelFormat() == pf24bit, "full: Dst not 24-bit");
        }
        if (OutW * OutH <= 256) {
            TBitmap LiteralBitmap;
            MakeDst(LiteralBitmap);
            const std::string Want = Outcome([&] {
                LiteralRotateBitmapDeg(Src, R, NoDst ? nullptr : &LiteralBitmap, AX, AY, AZ, ViewZ);
            });
            Check(Want == Got, "full: not the literal evaluation's outcome");
            Check(Shot(LiteralBitmap) == Shot(DstBitmap), "full: not the literal evaluation's bytes");
        }
    }

    // The view, for every box.
    TBitmap ViewBitmap;
    MakeDst(ViewBitmap);
    TBitmap* Dst = NoDst ? nullptr : &ViewBitmap;
    const TShot Old = Shot(ViewBitmap);
    const std::string Got = Outcome([&] { RotateBitmapViewDeg(Src, R, Dst, AX, AY, AZ, ViewZ, ViewW, ViewH); });
    if (Before != "ok") {
        Check(Got == Before, "view: not the error of the bounds or sizes");
        Check(Shot(ViewBitmap) == Old, "view: Dst changed by an error before the resize");
        return 0;
    }
    if (NoDst) {
        Check(Got == "ok" && Shot(ViewBitmap) == Old, "view: no Dst, yet something happened");
        return 0;
    }
    Check(Got == (RowTooWide && !Guarded ? "Range check error" : "ok"), "view: unexpected outcome");
    Check(ViewBitmap.Width() == ViewW && ViewBitmap.Height() == ViewH, "view: Dst not the size of the view");
    if (Small) {
        TBitmap Full;
        MakeDst(Full);
        const std::string Want = Outcome([&] {
            RotateBitmapDeg(Src, R, &Full, AX, AY, AZ, ViewZ);
            Full.SetWidth(ViewW);
            Full.SetHeight(ViewH);
        });
        if (std::getenv("RENDER_FUZZ_VERBOSE") != nullptr)
            std::fprintf(stderr, "view: %s, full then cut: %s\n", Got.c_str(), Want.c_str());
        Check(Want == Got, "view: not the full rendering's outcome");
        Check(Shot(Full) == Shot(ViewBitmap), "view: not the full rendering cut to the view");
    }
    return 0;
}
