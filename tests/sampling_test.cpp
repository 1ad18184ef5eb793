// The samplings beyond bilinear and smooth edges (docs/sampling.md): every
// kernel this processor runs, with one thread and with several, held to the
// literal evaluation byte for byte over a table of turns in both
// projections, magnified and shrunk, at the picture's edges and on half-pixel
// ties; and the default held to what it always was.
#include "iRotate/render/Kernels.h"
#include "iRotate/iRotate.h"
#include "reference/Compare.h"
#include "reference/LiteralRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace {

// Noise over gradients with hard steps, so that every cell, every overshoot
// of the cubic and every tie shows.
void Picture(TBitmap& B, int W, int H, unsigned Seed = 5)
{
    B.SetPixelFormat(pf24bit);
    B.SetSize(W, H);
    std::mt19937 Rng(Seed);
    for (int Y = 0; Y < H; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y).data();
        for (int X = 0; X < 3 * W; ++X) {
            const int Step = ((X / 3 + Y) / 4) % 2 == 0 ? 0 : 200;
            Row[X] = static_cast<std::uint8_t>((Step + X * 3 + Y * 5 + static_cast<int>(Rng() % 48)) & 0xFF);
        }
    }
}

TTurn Turn(long double X, long double Y, long double Z, long double V, TProjection P, TSampling S = TSampling::Bilinear,
           bool Smooth = false)
{
    return TTurn{X, Y, Z, V, P, S, Smooth};
}

constexpr TProjection Ortho = TProjection::Orthographic;
constexpr TProjection Persp = TProjection::Perspective;

struct TCase {
    const char* What;
    int W, H;
    TRect Rect;
    TTurn Turn;
};

const TCase Cases[] = {
    {"unturned", 24, 18, Rect(0, 0, 24, 18), Turn(0, 0, 0, -500, Ortho)},
    {"turned about Z", 30, 22, Rect(0, 0, 30, 22), Turn(0, 0, 30, -500, Ortho)},
    {"a quarter turn about a half-pixel centre (ties)", 21, 16, Rect(0, 0, 21, 16), Turn(0, 0, 90, -500, Ortho)},
    {"sixty degrees about a half-pixel centre (ties)", 21, 15, Rect(0, 0, 21, 15), Turn(0, 0, 60, -500, Ortho)},
    {"shrunk: nearly edge-on about X", 30, 60, Rect(0, 0, 30, 60), Turn(86, 0, 10, -500, Ortho)},
    {"shrunk in both directions", 64, 64, Rect(0, 0, 64, 64), Turn(75, 80, 20, -500, Ortho)},
    {"selection past the picture", 20, 16, Rect(-6, -5, 27, 22), Turn(20, 30, 40, -500, Ortho)},
    {"a one-pixel picture", 1, 1, Rect(0, 0, 1, 1), Turn(10, 20, 30, -500, Ortho)},
    {"a one-row picture", 25, 1, Rect(0, 0, 25, 1), Turn(0, 0, 15, -500, Ortho)},
    {"zero width", 20, 16, Rect(8, 2, 8, 14), Turn(30, 30, 0, -500, Ortho)},
    {"edge-on", 20, 16, Rect(0, 0, 20, 16), Turn(90, 0, 0, -500, Ortho)},
    {"edge-on about X, then turned about Y and Z", 30, 24, Rect(0, 0, 30, 24), Turn(90, 20, 10, -500, Ortho)},
    {"perspective, flat", 24, 18, Rect(0, 0, 24, 18), Turn(0, 0, 0, -300, Persp)},
    {"perspective, magnified near the eye", 16, 14, Rect(0, 0, 16, 14), Turn(25, 15, 5, -12, Persp)},
    {"perspective, tilted far away", 60, 60, Rect(0, 0, 60, 60), Turn(70, 0, 0, -60, Persp)},
    {"perspective, horizon across the box", 30, 24, Rect(2, 2, 28, 22), Turn(-70, 50, 0, -40, Persp)},
    {"perspective, rays parallel to the plane", 30, 24, Rect(0, 0, 30, 24), Turn(80, 0, 45, -30, Persp)},
    {"perspective, edge-on through the eye", 24, 18, Rect(0, 0, 24, 18), Turn(90, 0, 0, -50, Persp)},
    {"perspective, past the picture, backwards", 20, 16, Rect(26, 20, -4, -3), Turn(150, -30, 200, -300, Persp)},
};

const TSampling Samplings[] = {TSampling::Nearest, TSampling::Bilinear, TSampling::Bicubic, TSampling::Area};

std::string Describe(const TCase& C, TSampling S, bool Smooth)
{
    return std::string(C.What) + ", " + SamplingName(S) + (Smooth ? ", smooth edges" : "");
}

} // namespace

TEST(Sampling, EveryKernelGivesTheLiteralBytes)
{
    for (const TCase& C : Cases) {
        TBitmap Src;
        Picture(Src, C.W, C.H);
        for (const TSampling S : Samplings)
            for (const bool Smooth : {false, true}) {
                TTurn T = C.Turn;
                T.Sampling = S;
                T.SmoothEdges = Smooth;
                TBitmap Want;
                LiteralRenderTurn(&Src, C.Rect, T, &Want);
                const TRenderPlan Plan = PlanRender(C.Rect, T);
                for (const TRenderKernel K : SupportedRenderKernels()) {
                    SCOPED_TRACE(Describe(C, S, Smooth) + ", kernel " + RenderKernelName(K));
                    const TRenderKernelOverride Force(K);
                    TBitmap Got;
                    RenderPlanned(Plan, &Src, &Got);
                    EXPECT_EQ(Difference(Got, Want), "");
                    // The window's part of it: its top-left corner.
                    TBitmap View;
                    RenderPlannedView(Plan, &Src, &View, 9, 7);
                    TBitmap Cut;
                    LiteralRenderTurn(&Src, C.Rect, T, &Cut);
                    Cut.SetWidth(9);
                    Cut.SetHeight(7);
                    EXPECT_EQ(Difference(View, Cut), "");
                }
            }
    }
}

TEST(Sampling, EveryThreadCountGivesTheLiteralBytes)
{
    // Boxes of some 20,000 pixels, split into up to four bands.
    struct TBig {
        TRect Rect;
        TTurn Turn;
    };
    const TBig Big[] = {
        {Rect(0, 0, 150, 110), Turn(20, 30, 25, -500, Ortho)},
        {Rect(0, 0, 150, 110), Turn(60, 0, 10, -150, Persp)},
    };
    TBitmap Src;
    Picture(Src, 150, 110, 9);
    for (const TBig& B : Big)
        for (const TSampling S : Samplings)
            for (const bool Smooth : {false, true}) {
                TTurn T = B.Turn;
                T.Sampling = S;
                T.SmoothEdges = Smooth;
                TBitmap Want;
                LiteralRenderTurn(&Src, B.Rect, T, &Want);
                const TRenderPlan Plan = PlanRender(B.Rect, T);
                for (const TRenderKernel K : SupportedRenderKernels())
                    for (const int Threads : {1, 3, 0}) {
                        SCOPED_TRACE(std::string(SamplingName(S)) + (Smooth ? " smooth" : "") + " " +
                                     (T.Projection == Persp ? "perspective" : "orthographic") + " kernel " +
                                     RenderKernelName(K) + " threads " + std::to_string(Threads));
                        const TRenderKernelOverride Force(K);
                        TBitmap Got;
                        RenderPlanned(Plan, &Src, &Got, Threads);
                        EXPECT_EQ(Difference(Got, Want), "");
                    }
            }
}

// A perspective plan's fill walks its rows in strips of columns: boxes
// several strips wide, ending in part of one, and rows in groups that end in
// part of one, so that each kernel starts at a strip's first column, stops at
// its last and leaves the rest to the next strip, in every sampling.
TEST(Sampling, StripsOfAPerspectiveFillGiveTheLiteralBytes)
{
    struct TWide {
        int W, H;
        TRect Rect;
        TTurn Turn;
    };
    const TWide Wide[] = {
        {300, 37, Rect(0, 0, 300, 37), Turn(20, 25, 5, -600, Persp)},
        {290, 40, Rect(-9, -3, 283, 41), Turn(-30, 10, 170, -250, Persp)},
    };
    for (const TWide& C : Wide) {
        TBitmap Src;
        Picture(Src, C.W, C.H, 11);
        for (const TSampling S : Samplings)
            for (const bool Smooth : {false, true}) {
                TTurn T = C.Turn;
                T.Sampling = S;
                T.SmoothEdges = Smooth;
                TBitmap Want;
                LiteralRenderTurn(&Src, C.Rect, T, &Want);
                const TRenderPlan Plan = PlanRender(C.Rect, T);
                ASSERT_GT(Plan.Width, 256);
                for (const TRenderKernel K : SupportedRenderKernels()) {
                    SCOPED_TRACE(Describe(TCase{"wide", C.W, C.H, C.Rect, T}, S, Smooth) + ", kernel " +
                                 RenderKernelName(K));
                    const TRenderKernelOverride Force(K);
                    TBitmap Got;
                    RenderPlanned(Plan, &Src, &Got);
                    EXPECT_EQ(Difference(Got, Want), "");
                }
            }
    }
}

// The literal evaluation of the default is the renderer's own literal
// evaluation without the row limit, and so the default plan's bytes stay
// what they were.
TEST(Sampling, TheDefaultIsTheBilinearDefinition)
{
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TBitmap Src;
        Picture(Src, C.W, C.H);
        TBitmap Old, New, Planned;
        const TTurn& T = C.Turn;
        if (T.Projection == Persp)
            LiteralRotateBitmapPerspectiveDeg(&Src, C.Rect, &Old, T.AngleX, T.AngleY, T.AngleZ, T.ViewZ, false);
        else
            LiteralRotateBitmapDeg(&Src, C.Rect, &Old, T.AngleX, T.AngleY, T.AngleZ, T.ViewZ, false);
        LiteralRenderTurn(&Src, C.Rect, T, &New);
        EXPECT_EQ(Difference(New, Old), "");
        RenderPlanned(PlanRender(C.Rect, T), &Src, &Planned);
        EXPECT_EQ(Difference(Planned, Old), "");
    }
}

// What each choice must give on its own terms, whatever the definitions'
// details: the picture itself where no turn moves it; area as bilinear where
// the picture is magnified; smooth edges changing only pixels the picture's
// edge crosses.
TEST(Sampling, ChoicesKeepTheirPromises)
{
    TBitmap Src;
    Picture(Src, 24, 18);
    const TRect R = Rect(0, 0, 24, 18);
    for (const TSampling S : Samplings) {
        SCOPED_TRACE(SamplingName(S));
        TBitmap Got;
        RenderPlanned(PlanRender(R, Turn(0, 0, 0, -500, Ortho, S, true)), &Src, &Got);
        EXPECT_EQ(Difference(Got, Src), "");
    }
    // Turned in the screen's plane: every footprint spans under a pixel in
    // u and in v, and area is bilinear.
    for (const TProjection P : {Ortho, Persp}) {
        TBitmap Bilinear, Area;
        RenderPlanned(PlanRender(R, Turn(0, 0, 35, -100, P)), &Src, &Bilinear);
        RenderPlanned(PlanRender(R, Turn(0, 0, 35, -100, P, TSampling::Area)), &Src, &Area);
        EXPECT_EQ(Difference(Area, Bilinear), "");
    }
    // Smooth edges: the pixels far inside the turned picture, and the white
    // ones far outside it, are as they were; some on its edge are not.
    TBitmap Hard, Smooth;
    const TTurn Z = Turn(0, 0, 30, -500, Ortho);
    RenderPlanned(PlanRender(R, Z), &Src, &Hard);
    RenderPlanned(PlanRender(R, Turn(0, 0, 30, -500, Ortho, TSampling::Bilinear, true)), &Src, &Smooth);
    ASSERT_EQ(Hard.Width(), Smooth.Width());
    int Changed = 0;
    for (int Y = 0; Y < Hard.Height(); ++Y)
        for (int X = 0; X < 3 * Hard.Width(); ++X)
            Changed += Hard.ScanLine(Y)[X] != Smooth.ScanLine(Y)[X];
    EXPECT_GT(Changed, 0);
    EXPECT_EQ(Hard.ScanLine(Hard.Height() / 2)[3 * (Hard.Width() / 2)],
              Smooth.ScanLine(Hard.Height() / 2)[3 * (Hard.Width() / 2)]);
    EXPECT_EQ(Smooth.ScanLine(0)[0], 255);
}

TEST(Sampling, TheWindowsViewRendersTheChoiceThroughThePlan)
{
    TBitmap Src;
    Picture(Src, 40, 30);
    const TRect R = Rect(3, 2, 37, 28);
    for (const TSampling S : Samplings)
        for (const TProjection P : {Ortho, Persp}) {
            SCOPED_TRACE(SamplingName(S));
            const TTurn T = Turn(30, 20, 10, -200, P, S, S != TSampling::Bilinear);
            TBitmap View, Want;
            ASSERT_TRUE(RenderTurnedView(&Src, R, T, &View, 25, 25));
            RenderPlannedView(PlanRender(R, T), &Src, &Want, 25, 25);
            EXPECT_EQ(Difference(View, Want), "");
        }
}

TEST(Sampling, NamesRoundTrip)
{
    for (const TSampling S : Samplings) {
        TSampling Back = TSampling::Bilinear;
        ASSERT_TRUE(SamplingFromName(SamplingName(S), Back));
        EXPECT_EQ(Back, S);
    }
    TSampling Kept = TSampling::Area;
    for (const char* Bad : {"", "Nearest", "cubic", "bilinear ", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(SamplingFromName(Bad, Kept));
    EXPECT_EQ(Kept, TSampling::Area);
}

// A picture decoded from the top down is rendered band by band as its rows
// come in, each band once RowsReadFrom's rows are there: whatever lies below
// them must not change a byte of the band, in any sampling or projection,
// whatever the turn shrinks or magnifies, the selection past the picture.
TEST(Sampling, BandsReadNoRowBelowWhatTheyClaim)
{
    struct TBig {
        const char* What;
        TRect Rect;
        TTurn Turn;
    };
    const TBig Big[] = {
        {"turned about Z", Rect(0, 0, 160, 120), Turn(0, 0, 30, -500, Ortho)},
        {"turned about Z the other way", Rect(0, 0, 160, 120), Turn(0, 0, -150, -500, Ortho)},
        {"tilted both ways", Rect(0, 0, 160, 120), Turn(50, -35, 20, -500, Ortho)},
        {"shrunk nearly edge-on", Rect(0, 0, 160, 120), Turn(84, 0, 12, -500, Ortho)},
        {"upside down about X", Rect(0, 0, 160, 120), Turn(180, 0, 5, -500, Ortho)},
        {"a selection past the picture", Rect(-30, 60, 120, 200), Turn(10, 20, 40, -500, Ortho)},
        {"a selection inside", Rect(40, 30, 90, 70), Turn(0, 0, 45, -500, Ortho)},
        {"perspective", Rect(0, 0, 160, 120), Turn(30, 20, 10, -200, Persp)},
    };
    TBitmap Src, Scrambled;
    Picture(Src, 160, 120, 11);
    for (const TBig& B : Big)
        for (const TSampling S : Samplings)
            for (const bool Smooth : {false, true}) {
                SCOPED_TRACE(std::string(B.What) + ", " + SamplingName(S) + (Smooth ? ", smooth edges" : ""));
                TTurn T = B.Turn;
                T.Sampling = S;
                T.SmoothEdges = Smooth;
                const TRenderPlan Plan = PlanRender(B.Rect, T);
                std::int64_t Unread = 0;
                for (std::int32_t First = 0; First < Plan.Height; First += 8) {
                    const TRenderPlan Rows = PlanRows(Plan, First, std::min(8, Plan.Height - First));
                    const std::int32_t Read = RowsReadFrom(Rows, Src.Width(), Src.Height());
                    ASSERT_GE(Read, 0);
                    ASSERT_LE(Read, Src.Height());
                    Unread += Src.Height() - Read;
                    Scrambled.Assign(Src.Image().copy());
                    for (int Y = Read; Y < Src.Height(); ++Y) {
                        std::uint8_t* Row = Scrambled.ScanLine(Y).data();
                        for (int X = 0; X < 3 * Src.Width(); ++X)
                            Row[X] = static_cast<std::uint8_t>(~Row[X] ^ (X * 7));
                    }
                    TBitmap Want, Got;
                    RenderPlanned(Rows, &Src, &Want);
                    RenderPlanned(Rows, &Scrambled, &Got);
                    ASSERT_EQ(Difference(Got, Want), "") << "rows " << First << " on, " << Read << " read";
                }
                // Where rows can be told, many are told: the bands of a turn
                // wait for less than the whole picture.
                if (T.Projection == Ortho) {
                    EXPECT_GT(Unread, 0);
                }
            }
}
