// The renderer's speed-ups held to the literal evaluation: the full rendering
// split across threads (the same bytes and the same error for every count),
// and the cases the fast tiers decide without tracing a pixel in extended
// precision.
#include "iRotate/render/Kernels.h"
#include "iRotate/iRotate.h"
#include "reference/Compare.h"
#include "reference/LiteralRender.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

namespace {

struct TCase {
    TRect Rect;
    long double AX, AY, AZ;
};

std::string Describe(const TCase& T)
{
    std::ostringstream Os;
    Os << "Rect(" << T.Rect.Left << ", " << T.Rect.Top << ", " << T.Rect.Right << ", " << T.Rect.Bottom
       << ") turned " << double(T.AX) << ", " << double(T.AY) << ", " << double(T.AZ);
    return Os.str();
}

// The real renderer with each count of threads and the literal one, from the
// same source into destinations alike before: the same outcome, the same
// bytes. Returns the literal outcome.
std::string ExpectLiteral(const TBitmap& Src, const TCase& T, std::initializer_list<int> Counts)
{
    TBitmap Literal;
    MakeBitmap(Literal, 7, 5, 99, RGB(1, 2, 3));
    const std::string Want = Outcome([&] { LiteralRotateBitmapDeg(&Src, T.Rect, &Literal, T.AX, T.AY, T.AZ, 0); });
    for (const int Threads : Counts) {
        SCOPED_TRACE(Describe(T) + " threads " + std::to_string(Threads));
        TBitmap Real;
        MakeBitmap(Real, 7, 5, 99, RGB(1, 2, 3));
        EXPECT_EQ(Outcome([&] { RotateBitmapDeg(&Src, T.Rect, &Real, T.AX, T.AY, T.AZ, 0, Threads); }), Want);
        EXPECT_EQ(Difference(Real, Literal), "");
    }
    return Want;
}

} // namespace

// ---------------------------------------------------------------------------
// Threads

TEST(RotateBitmapThreadsTest, EveryThreadCountGivesTheLiteralBytes)
{
    // Outputs from a few pixels to a hundred thousand, so that every count
    // from one band to eight of them is met.
    TBitmap Src;
    MakeBitmap(Src, 240, 160, 1);
    const TCase Turns[] = {
        {Rect(0, 0, 240, 160), 0, 0, 0},      {Rect(0, 0, 240, 160), 30, 40, 50},
        {Rect(0, 0, 240, 160), 0, 0, 90},     {Rect(-40, -30, 280, 190), 10, -20, 5},
        {Rect(0, 0, 240, 160), 60, -90, 0},   {Rect(230, 150, 10, 5), 0, 89, 30},
        {Rect(100, 100, 103, 110), 0, 0, 17}, {Rect(0, 0, 240, 3), 0, 0, 0},
    };
    for (const TCase& T : Turns)
        ExpectLiteral(Src, T, {1, 2, 3, 8, 0});
}

TEST(RotateBitmapThreadsTest, AnErrorInAnyBandLeavesWhatRowOrderLeaves)
{
    // Sampling column 10,921 of a wider picture reads past a row's
    // addressable bytes. Turned 20 degrees, the first sample there lies about
    // a third of the way down the box: in the first band of two, the second
    // of three and the third of eight; the bands after it must leave their
    // rows as the resize left them.
    TBitmap Src;
    MakeBitmap(Src, 10930, 300, 2);
    EXPECT_EQ(ExpectLiteral(Src, TCase{Rect(10500, 0, 10921, 300), 0, 0, 20}, {1, 2, 3, 8}), "Range check error");
    // The same picture, sampled only in its first columns: no error.
    EXPECT_EQ(ExpectLiteral(Src, TCase{Rect(0, 0, 400, 300), 0, 0, 20}, {8}), "ok");
}

TEST(RotateBitmapThreadsTest, RowsTooWideAndTheSourceAsDestination)
{
    TBitmap Src;
    MakeBitmap(Src, 40, 30, 3);
    // Row byte 32,768 raises in row 0, whatever the count.
    EXPECT_EQ(ExpectLiteral(Src, TCase{Rect(0, 0, 10923, 30), 0, 0, 0}, {1, 4}), "Range check error");
    // A source that is the destination reads what was just written, in order.
    TBitmap Real, Literal;
    MakeBitmap(Real, 200, 150, 4);
    MakeBitmap(Literal, 200, 150, 4);
    RotateBitmapDeg(&Real, Rect(0, 0, 200, 150), &Real, 10, 20, 30, 0, 8);
    LiteralRotateBitmapDeg(&Literal, Rect(0, 0, 200, 150), &Literal, 10, 20, 30, 0);
    EXPECT_EQ(Difference(Real, Literal), "");
}

// The window's functions address a row's first 32,768 bytes only; a plan
// renders rows of any width, every pixel by the same steps: on every kernel
// and thread count its bytes are the literal evaluation's without the limit,
// in either projection, whole and in the view's part.
TEST(RotateBitmapThreadsTest, PlansRenderRowsOfAnyWidth)
{
    struct TWideCase {
        const char* What;
        int W, H;
        TRect Rect;
        TTurn Turn;
    };
    const TWideCase Cases[] = {
        {"a panorama unturned", 11000, 8, Rect(0, 0, 11000, 8), TTurn{0, 0, 0, -500, TProjection::Orthographic}},
        {"a panorama tilted", 11000, 16, Rect(0, 0, 11000, 16), TTurn{60, 0, 0, -500, TProjection::Orthographic}},
        {"samples past a window's row", 10930, 300, Rect(10500, 0, 10921, 300),
         TTurn{0, 0, 20, -500, TProjection::Orthographic}},
        {"a panorama in perspective", 11000, 16, Rect(0, 0, 11000, 16),
         TTurn{40, 0, 0, -20000, TProjection::Perspective}},
    };
    for (const TWideCase& C : Cases) {
        TBitmap Src, Literal;
        MakeBitmap(Src, C.W, C.H, 8);
        MakeBitmap(Literal, 7, 5, 99, RGB(1, 2, 3));
        const TTurn& T = C.Turn;
        const bool Perspective = T.Projection == TProjection::Perspective;
        EXPECT_EQ(Outcome([&] {
                      if (Perspective)
                          LiteralRotateBitmapPerspectiveDeg(&Src, C.Rect, &Literal, T.AngleX, T.AngleY, T.AngleZ,
                                                            T.ViewZ, false);
                      else
                          LiteralRotateBitmapDeg(&Src, C.Rect, &Literal, T.AngleX, T.AngleY, T.AngleZ, 0, false);
                  }),
                  "ok")
            << C.What;
        const TRenderPlan Plan = PlanRender(C.Rect, T);
        EXPECT_TRUE(Plan.Width > 10922 || C.W > 10922) << C.What;
        TBitmap Cut;
        MakeBitmap(Cut, 7, 5, 99, RGB(1, 2, 3));
        LiteralRotateBitmapDeg(&Literal, Rect(0, 0, Literal.Width(), Literal.Height()), &Cut, 0, 0, 0, 0, false);
        Cut.SetWidth(Plan.Width - 3);
        Cut.SetHeight(4);
        for (const TRenderKernel Kernel : SupportedRenderKernels()) {
            const TRenderKernelOverride Force(Kernel);
            for (const int Threads : {1, 3}) {
                SCOPED_TRACE(std::string(C.What) + ", " + RenderKernelName(Kernel) + ", threads " +
                             std::to_string(Threads));
                TBitmap Real;
                MakeBitmap(Real, 7, 5, 99, RGB(1, 2, 3));
                EXPECT_EQ(Outcome([&] { RenderPlanned(Plan, &Src, &Real, Threads); }), "ok");
                EXPECT_EQ(Difference(Real, Literal), "");
            }
            TBitmap View;
            MakeBitmap(View, 7, 5, 99, RGB(1, 2, 3));
            EXPECT_EQ(Outcome([&] { RenderPlannedView(Plan, &Src, &View, Plan.Width - 3, 4); }), "ok");
            EXPECT_EQ(Difference(View, Cut), "") << C.What << ", view, " << RenderKernelName(Kernel);
            // On threads, and in place into a view already of its size (the
            // window's every redraw): the same bytes.
            for (const int Threads : {0, 1, 3}) {
                TBitmap InPlace;
                MakeBitmap(InPlace, Plan.Width - 3, 4, 77, RGB(1, 2, 3));
                EXPECT_EQ(Outcome([&] { RenderPlannedView(Plan, &Src, &InPlace, Plan.Width - 3, 4, Threads); }),
                          "ok");
                EXPECT_EQ(Difference(InPlace, Cut), "")
                    << C.What << ", view in place, " << RenderKernelName(Kernel) << ", threads " << Threads;
            }
        }
    }
}

TEST(RotateBitmapThreadsTest, ANegativeCountRaisesBeforeAnythingChanges)
{
    TBitmap Src, Dst, Before;
    MakeBitmap(Src, 20, 20, 5);
    MakeBitmap(Dst, 7, 5, 6);
    MakeBitmap(Before, 7, 5, 6);
    EXPECT_EQ(Outcome([&] { RotateBitmapDeg(&Src, Rect(0, 0, 20, 20), &Dst, 0, 0, 30, 0, -1); }),
              "Range check error");
    EXPECT_EQ(Difference(Dst, Before), "");
}

// ---------------------------------------------------------------------------
// Decisions the fast tiers take without tracing

TEST(RotateBitmapFastTest, ChannelsExactlyOnAHalfRoundToEven)
{
    // A quarter turn about a centre half a pixel off the pixel grid samples
    // every pixel halfway between two columns, and 60 or 120 degrees about X
    // many halfway between two rows: channels that lie exactly on a half
    // wherever the two neighbours differ by an odd amount (hundreds here).
    TBitmap Src;
    MakeBitmap(Src, 37, 24, 9);
    const TCase Turns[] = {
        {Rect(0, 0, 37, 24), 0, 0, 90},
        {Rect(0, 0, 37, 24), 0, 0, -90},
        {Rect(0, 0, 37, 23), 60, 0, 0},
        {Rect(0, 0, 36, 24), 120, 0, 0},
    };
    for (const TRenderKernel Kernel : SupportedRenderKernels()) {
        SCOPED_TRACE(RenderKernelName(Kernel));
        const TRenderKernelOverride Force(Kernel);
        for (const TCase& T : Turns)
            ExpectLiteral(Src, T, {1});
    }
}

TEST(RotateBitmapFastTest, UnturnedSelectionsCopyTheirRowsExactly)
{
    // No angle turns: every sample is its own pixel, exactly, so rows are
    // copied and white added where they leave the picture; only exact zeros
    // qualify (a tiny angle or a half turn leaves residues).
    TBitmap Src, Wide;
    MakeBitmap(Src, 37, 23, 7);
    MakeBitmap(Wide, 10930, 3, 8);
    struct TRow {
        const TBitmap* Src;
        TCase Turn;
    };
    const TRow Rows[] = {
        {&Src, {Rect(0, 0, 37, 23), 0, 0, 0}},
        {&Src, {Rect(40, 30, -9, -5), -0.0L, 0, -0.0L}},
        {&Src, {Rect(5, 4, 6, 20), 0, 0, 0}},
        {&Src, {Rect(3, 20, 30, 20), 0, 0, 0}},
        {&Src, {Rect(-1000000000, -999999990, -999999980, -999999985), 0, 0, 0}},
        {&Src, {Rect(1000000000, 5, 1000000050, 9), 0, 0, 0}},
        {&Src, {Rect(0, 0, 37, 23), 1e-30L, 0, 0}},
        {&Src, {Rect(0, 0, 37, 23), 0, 0, 180}},
        {&Wide, {Rect(10800, 0, 10930, 3), 0, 0, 0}},
        {&Wide, {Rect(10800, 0, 10921, 3), 0, 0, 0}},
    };
    for (const TRenderKernel Kernel : SupportedRenderKernels()) {
        SCOPED_TRACE(RenderKernelName(Kernel));
        const TRenderKernelOverride Force(Kernel);
        for (const TRow& Row : Rows)
            ExpectLiteral(*Row.Src, Row.Turn, {1, 3});
    }
}
