// The perspective projection: its geometry's decisions (near plane, box bound,
// view depths at and behind the screen), the turn API against the
// orthographic functions, and every kernel against the literal evaluation,
// byte for byte, on a table of the cases that matter.
#include "iRotate/render/Kernels.h"
#include "iRotate/iRotate.h"
#include "reference/Compare.h"
#include "reference/LiteralRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

TTurn Perspective(long double X, long double Y, long double Z, long double V)
{
    return TTurn{X, Y, Z, V, TProjection::Perspective};
}

// A picture of noise over gradients, so that every blend and every cell
// shows.
void Picture(TBitmap& B, int W, int H)
{
    B.SetPixelFormat(pf24bit);
    B.SetSize(W, H);
    std::mt19937 Rng(13);
    for (int Y = 0; Y < H; ++Y) {
        std::uint8_t* Row = B.ScanLine(Y).data();
        for (int X = 0; X < 3 * W; ++X)
            Row[X] = static_cast<std::uint8_t>((X * 5 + Y * 7 + static_cast<int>(Rng() % 64)) & 0xFF);
    }
}

// Size and every byte of a 24-bit bitmap.
std::vector<std::uint8_t> Bytes(const TBitmap& B)
{
    std::vector<std::uint8_t> Out{static_cast<std::uint8_t>(B.Width() & 0xFF),
                                  static_cast<std::uint8_t>(B.Height() & 0xFF)};
    for (int Y = 0; Y < B.Height(); ++Y) {
        const std::uint8_t* P = B.ScanLine(Y);
        Out.insert(Out.end(), P, P + 3 * B.Width());
    }
    return Out;
}

// The name of the error Call raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const std::exception& E) {
        return typeid(E).name();
    }
    return "";
}

struct TCase {
    const char* What;
    TRect Rect;
    long double X, Y, Z, V;
};

const TCase Cases[] = {
    {"turned", Rect(6, 5, 38, 29), 30, 40, 50, -500},
    {"flat, far", Rect(0, 0, 44, 36), 0, 0, 0, -1000},
    {"flat, nearest", Rect(0, 0, 44, 36), 0, 0, 0, -1},
    {"tilted, near", Rect(4, 4, 40, 32), 35, 0, 10, -60},
    {"corners behind the eye", Rect(0, 0, 44, 36), 60, 0, 0, -10},
    {"corners near the eye", Rect(2, 1, 42, 35), 0, 75, 20, -16},
    {"at one pixel from the screen", Rect(3, 3, 30, 20), 20, 30, 0, -1},
    {"rays parallel to the plane", Rect(0, 0, 44, 36), 80, 0, 45, -30},
    {"horizon across the box", Rect(5, 5, 40, 30), -70, 50, 0, -40},
    {"edge-on through the eye", Rect(0, 0, 44, 36), 90, 0, 0, -50},
    {"edge-on about Y", Rect(0, 0, 44, 36), 0, 90, 0, -200},
    {"nearly edge-on", Rect(0, 0, 44, 36), 60, -90, 0, -100},
    {"zero width", Rect(10, 5, 10, 30), 30, 30, 0, -100},
    {"drawn backwards, past the picture", Rect(50, 40, -6, -4), 150, -30, 200, -300},
};

TEST(Perspective, EveryKernelGivesTheLiteralBytes)
{
    TBitmap Src;
    Picture(Src, 48, 40);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TBitmap Want;
        const std::string WantError =
            ErrorOf([&] { LiteralRotateBitmapPerspectiveDeg(&Src, C.Rect, &Want, C.X, C.Y, C.Z, C.V); });
        const TRenderPlan Plan = PlanRender(C.Rect, Perspective(C.X, C.Y, C.Z, C.V));
        EXPECT_EQ(Plan.Width, Want.Width());
        EXPECT_EQ(Plan.Height, Want.Height());
        EXPECT_LE(Plan.Width, 8193);
        EXPECT_LE(Plan.Height, 8193);
        for (const TRenderKernel Kernel : SupportedRenderKernels()) {
            SCOPED_TRACE(RenderKernelName(Kernel));
            const TRenderKernelOverride Force(Kernel);
            TBitmap Got;
            EXPECT_EQ(ErrorOf([&] { RenderPlanned(Plan, &Src, &Got); }), WantError);
            EXPECT_EQ(Bytes(Got), Bytes(Want));
            // The window's view: the top-left of the same rendering.
            TBitmap View, Cut;
            ErrorOf([&] { LiteralRotateBitmapPerspectiveDeg(&Src, C.Rect, &Cut, C.X, C.Y, C.Z, C.V); });
            Cut.SetWidth(25);
            Cut.SetHeight(20);
            EXPECT_EQ(ErrorOf([&] { RenderPlannedView(Plan, &Src, &View, 25, 20); }), WantError);
            EXPECT_EQ(Bytes(View), Bytes(Cut));
        }
    }
}

// The rows split into bands on threads, as in the orthographic projection:
// every count gives the literal bytes.
TEST(Perspective, EveryThreadCountGivesTheLiteralBytes)
{
    struct TThreadCase {
        const char* What;
        int W, H;
        TRect Rect;
        long double X, Y, Z, V;
        const char* Outcome;
    };
    const TThreadCase ThreadCases[] = {
        {"turned", 240, 160, Rect(0, 0, 240, 160), 30, 40, 50, -500, "ok"},
        {"horizon across the box", 240, 160, Rect(-40, -30, 280, 190), -70, 50, 0, -300, "ok"},
        {"flat", 240, 160, Rect(0, 0, 240, 160), 0, 0, 0, -800, "ok"},
        // Column 10,921 of a wider picture lies past the bytes a window's
        // row addresses; a plan reads it as any other.
        {"reads past a window's row", 10930, 300, Rect(10500, 0, 10921, 300), 0, 0, 20, -2000, "ok"},
        // Large enough that the rows ask for their lines ahead, some of the
        // points asked for behind the eye or off the picture.
        {"horizon across a large picture", 700, 600, Rect(-100, -80, 800, 680), -70, 50, 0, -900, "ok"},
    };
    for (const TThreadCase& C : ThreadCases) {
        TBitmap Src, Literal;
        MakeBitmap(Src, C.W, C.H, 2);
        MakeBitmap(Literal, 7, 5, 99, RGB(1, 2, 3));
        const std::string Want =
            Outcome([&] { LiteralRotateBitmapPerspectiveDeg(&Src, C.Rect, &Literal, C.X, C.Y, C.Z, C.V, false); });
        EXPECT_EQ(Want, C.Outcome) << C.What;
        const TRenderPlan Plan = PlanRender(C.Rect, Perspective(C.X, C.Y, C.Z, C.V));
        for (const TRenderKernel Kernel : SupportedRenderKernels()) {
            const TRenderKernelOverride Force(Kernel);
            for (const int Threads : {1, 2, 3, 8, 0}) {
                SCOPED_TRACE(testing::Message() << C.What << ", " << RenderKernelName(Kernel) << ", threads "
                                                << Threads);
                TBitmap Real;
                MakeBitmap(Real, 7, 5, 99, RGB(1, 2, 3));
                EXPECT_EQ(Outcome([&] { RenderPlanned(Plan, &Src, &Real, Threads); }), Want);
                EXPECT_EQ(Difference(Real, Literal), "");
            }
        }
    }
}

// Wider views at the window's size: many pixels near the horizon and near the
// picture's edges, so that every tier of the fast path decides some.
TEST(Perspective, WindowSizedRenderingsMatchTheLiteralOnes)
{
    TBitmap Src;
    Picture(Src, 250, 250);
    std::mt19937 Rng(20261215);
    std::uniform_int_distribution<int> Degree(-180, 180);
    for (int I = 0; I < 6; ++I) {
        const long double X = Degree(Rng), Y = Degree(Rng), Z = Degree(Rng);
        const long double V = I % 2 == 0 ? -500 : -200;
        SCOPED_TRACE(testing::Message() << X << ", " << Y << ", " << Z << " at " << V);
        TBitmap Want;
        LiteralRotateBitmapPerspectiveDeg(&Src, Rect(0, 0, 250, 250), &Want, X, Y, Z, V);
        const TRenderPlan Plan = PlanRender(Rect(0, 0, 250, 250), Perspective(X, Y, Z, V));
        for (const TRenderKernel Kernel : SupportedRenderKernels()) {
            SCOPED_TRACE(RenderKernelName(Kernel));
            const TRenderKernelOverride Force(Kernel);
            TBitmap Got;
            RenderPlanned(Plan, &Src, &Got);
            EXPECT_EQ(Bytes(Got), Bytes(Want));
        }
    }
}

TEST(Perspective, FlatSelectionLooksAsInTheOrthographicProjection)
{
    TBitmap Src;
    Picture(Src, 48, 40);
    for (const long double V : {-1000.0L, -1.0L}) {
        TBitmap Ortho, Persp;
        RotateBitmapDeg(&Src, Rect(3, 4, 30, 33), &Ortho, 0, 0, 0, V);
        RenderPlanned(PlanRender(Rect(3, 4, 30, 33), Perspective(0, 0, 0, V)), &Src, &Persp);
        EXPECT_EQ(Bytes(Persp), Bytes(Ortho));
    }
}

TEST(Perspective, ViewDepthAtOrBehindTheScreenIsAnErrorExceptInTheWindow)
{
    const TRect R = Rect(0, 0, 250, 250);
    for (const long double V : {0.0L, 10.0L, std::numeric_limits<long double>::quiet_NaN(),
                                -std::numeric_limits<long double>::infinity()}) {
        SCOPED_TRACE(static_cast<double>(V));
        EXPECT_THROW(PlanRender(R, Perspective(30, 0, 0, V)), ERangeError);
        TRect Bounds = Rect(1, 2, 3, 4);
        EXPECT_THROW(TurnedBounds(R, Bounds, Perspective(30, 0, 0, V)), ERangeError);
        EXPECT_EQ(Bounds, Rect(1, 2, 3, 4));
    }
    for (const long double V : {0.0L, 10.0L}) {
        TRenderPlan Quiet;
        ASSERT_TRUE(PlanRenderQuietly(R, Perspective(30, 0, 0, V), Quiet));
        EXPECT_EQ(Quiet.Turn.ViewZ, -1);
        EXPECT_EQ(Quiet.Bounds, PlanRender(R, Perspective(30, 0, 0, -1)).Bounds);
    }
    // A selection whose bounds leave 32 bits: an error for the library, nothing
    // to show for the window.
    const TRect Huge = Rect(2147483400, 0, 2147483640, 240);
    EXPECT_THROW(PlanRender(Huge, Perspective(0, 0, 45, -100)), ERangeError);
    TRenderPlan Untouched;
    Untouched.Width = 7;
    EXPECT_FALSE(PlanRenderQuietly(Huge, Perspective(0, 0, 45, -100), Untouched));
    EXPECT_EQ(Untouched.Width, 7);
}

TEST(Perspective, OutlineIsClippedAtTheNearPlaneAndTheBoxBounded)
{
    // 60 degrees about X brings the top edge of a 250-pixel selection 108
    // pixels towards the viewer, behind an eye at 100: the top corners are
    // replaced by the points where the sides cross the near plane (Z = -93.75),
    // magnified 16 times. A selection four times as wide reaches beyond 4096
    // pixels to each side and keeps its whole box: the bound grows with it.
    const TRect R = Rect(0, 0, 250, 250);
    const TPoint3DArray Outline = TurnedOutline(R, Perspective(60, 0, 0, -100));
    ASSERT_EQ(Outline.size(), 5u);
    EXPECT_EQ(Outline.front(), Outline.back());
    EXPECT_EQ(Outline[1].Y, Outline[2].Y);  // the far (bottom) edge, kept
    EXPECT_LT(Outline[1].Y, 250);           // shrunk towards the centre
    EXPECT_LT(Outline[0].Y, -700);          // the near crossing, far above
    TRect Bounds;
    TurnedBounds(R, Bounds, Perspective(60, 0, 0, -100));
    EXPECT_EQ(Bounds.Top, static_cast<std::int32_t>(std::trunc(static_cast<double>(Outline[0].Y))));
    EXPECT_EQ(Bounds.Bottom, static_cast<std::int32_t>(std::ceil(static_cast<double>(Outline[1].Y))));
    const TPoint3DArray Wide = TurnedOutline(Rect(0, 0, 1000, 1000), Perspective(60, 0, 0, -100));
    TurnedBounds(Rect(0, 0, 1000, 1000), Bounds, Perspective(60, 0, 0, -100));
    double MinX = 500, MaxX = 500;
    for (const TPoint3D& P : Wide) {
        MinX = std::min(MinX, static_cast<double>(P.X));
        MaxX = std::max(MaxX, static_cast<double>(P.X));
    }
    EXPECT_LT(MinX, 500 - 4096);
    EXPECT_EQ(Bounds.Left, static_cast<std::int32_t>(std::trunc(MinX)));
    EXPECT_EQ(Bounds.Right, static_cast<std::int32_t>(std::ceil(MaxX)));
    // Far away the perspective tends to the orthographic projection.
    TRect Far, Ortho;
    TurnedBounds(R, Far, Perspective(30, 40, 50, -1e12L));
    RotatedBoundsDeg(R, Ortho, 30, 40, 50, -500);
    EXPECT_EQ(Far, Ortho);
}

// The window shows a fitted copy and keeps the picture at full size: a
// selection and a depth scaled by the same factor give the box scaled by it,
// each edge within the factor (the view's rounding) and one pixel (the
// picture's), however far the box reaches.
TEST(Perspective, ScaledSelectionAndDepthGiveTheScaledBox)
{
    const struct {
        TRect Rect;
        long double X, Y, Z, V;
        std::int32_t Scale;
    } Rows[] = {
        {Rect(0, 0, 250, 250), 60, 0, 0, -100, 8},
        {Rect(20, 30, 200, 180), 40, -25, 10, -500, 8},
        {Rect(200, 150, 30, 40), 0, 70, 0, -120, 16},
        {Rect(0, 0, 250, 167), -50, 30, 0, -60, 10},
        {Rect(5, 5, 9, 8), 75, 0, 0, -3, 40},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.Scale << " x (" << Row.X << ", " << Row.Y << ", " << Row.Z << ", "
                                        << Row.V << ")");
        const std::int32_t K = Row.Scale;
        TRect View, Full;
        TurnedBounds(Row.Rect, View, Perspective(Row.X, Row.Y, Row.Z, Row.V));
        const TRect Scaled = Rect(Row.Rect.Left * K, Row.Rect.Top * K, Row.Rect.Right * K, Row.Rect.Bottom * K);
        TurnedBounds(Scaled, Full, Perspective(Row.X, Row.Y, Row.Z, Row.V * K));
        EXPECT_NEAR(Full.Left, View.Left * K, K + 1);
        EXPECT_NEAR(Full.Top, View.Top * K, K + 1);
        EXPECT_NEAR(Full.Right, View.Right * K, K + 1);
        EXPECT_NEAR(Full.Bottom, View.Bottom * K, K + 1);
    }
}

TEST(Perspective, OrthographicTurnGivesWhatTheOrthographicFunctionsGive)
{
    TBitmap Src;
    Picture(Src, 48, 40);
    const TRect R = Rect(40, 35, 2, 3);
    for (const TTurn& T : {TTurn{30, 40, 50, -500, TProjection::Orthographic},
                           TTurn{60, -90, 0, 10, TProjection::Orthographic},
                           TTurn{0, 0, 90, 0, TProjection::Orthographic}}) {
        TRect Want;
        RotatedBoundsDeg(R, Want, T.AngleX, T.AngleY, T.AngleZ, T.ViewZ);
        const TRenderPlan Plan = PlanRender(R, T);
        EXPECT_EQ(Plan.Bounds, Want);
        TBitmap Full, FullWant, View, ViewWant;
        RenderPlanned(Plan, &Src, &Full);
        RotateBitmapDeg(&Src, R, &FullWant, T.AngleX, T.AngleY, T.AngleZ, T.ViewZ);
        EXPECT_EQ(Bytes(Full), Bytes(FullWant));
        RenderPlannedView(Plan, &Src, &View, 30, 30);
        RotateBitmapViewDeg(&Src, R, &ViewWant, T.AngleX, T.AngleY, T.AngleZ, T.ViewZ, 30, 30);
        EXPECT_EQ(Bytes(View), Bytes(ViewWant));
        EXPECT_EQ(TurnedOutline(R, T).size(), 5u);
    }
}

} // namespace

// A box rendered band by band, in bands of a few rows each, is the box
// rendered whole, row for row, in both projections; bands outside the box
// are refused.
TEST(Perspective, BandsOfRowsAreTheWholeRenderingsRows)
{
    TBitmap Src;
    Picture(Src, 48, 40);
    for (const TCase& C : Cases) {
        for (const TProjection Projection : {TProjection::Orthographic, TProjection::Perspective}) {
            SCOPED_TRACE(std::string(C.What) + (Projection == TProjection::Perspective ? ", perspective" : ""));
            const TRenderPlan Plan = PlanRender(C.Rect, TTurn{C.X, C.Y, C.Z, C.V, Projection});
            TBitmap Whole, Band;
            RenderPlanned(Plan, &Src, &Whole);
            std::vector<std::uint8_t> Rows, Want;
            for (std::int32_t First = 0; First < Plan.Height; First += 7) {
                const std::int32_t Count = std::min(7, Plan.Height - First);
                RenderPlanned(PlanRows(Plan, First, Count), &Src, &Band, 2);
                ASSERT_EQ(Band.Height(), Count);
                for (int Y = 0; Y < Count; ++Y) {
                    const std::uint8_t* P = Band.ScanLine(Y).data();
                    const std::uint8_t* Q = Whole.ScanLine(First + Y).data();
                    Rows.insert(Rows.end(), P, P + 3 * Band.Width());
                    Want.insert(Want.end(), Q, Q + 3 * Whole.Width());
                }
            }
            EXPECT_EQ(Rows, Want);
        }
    }
    const TRenderPlan Plan = PlanRender(Rect(0, 0, 10, 10), TTurn{});
    // First and Count are captured through copies: Clang 14 cannot capture a structured binding.
    for (const auto& [First, Count] : {std::pair{-1, 1}, std::pair{0, -1}, std::pair{0, Plan.Height + 1},
                                       std::pair{Plan.Height, 1}, std::pair{1, INT32_MAX}})
        EXPECT_EQ(ErrorOf([&, First = First, Count = Count] { PlanRows(Plan, First, Count); }),
                  typeid(ERangeError).name())
            << First;
    EXPECT_EQ(PlanRows(Plan, Plan.Height, 0).Height, 0);
}
