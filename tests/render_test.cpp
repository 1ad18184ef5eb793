// The renderer: the edge cases that show its rules, and the real renderer
// against the literal evaluation, byte for byte, on every kernel the
// processor runs: seeded random cases and a table of chosen ones, up to
// whole pictures of 1000 x 1000.
#include "iRotate/render/Kernels.h"
#include "iRotate/iRotate.h"
#include "pixels/CheckedArithmetic.h"
#include "reference/Compare.h"
#include "reference/LiteralRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t MaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MinInt = std::numeric_limits<std::int32_t>::min();
constexpr int ViewSize = 250;

std::string Describe(const TRect& R)
{
    std::ostringstream Os;
    Os << "Rect(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
    return Os.str();
}

void SetPixel(TBitmap& B, int X, int Y, std::uint8_t Blue, std::uint8_t Green, std::uint8_t Red)
{
    TByteRow R = B.ScanLine(Y);
    R[3 * X] = Blue;
    R[3 * X + 1] = Green;
    R[3 * X + 2] = Red;
}

const std::uint8_t* Pixel(const TBitmap& B, int X, int Y) { return B.ScanLine(Y) + 3 * X; }

bool IsWhite(const TBitmap& B, int X, int Y)
{
    const std::uint8_t* P = Pixel(B, X, Y);
    return P[0] == 255 && P[1] == 255 && P[2] == 255;
}

// The traced source point of output pixel (DX, DY), computed the long way.
void Trace(const TRect& R, long double AX, long double AY, long double AZ, int DX, int DY, long double& U,
           long double& V)
{
    AX *= DegToRad;
    AY *= DegToRad;
    AZ *= DegToRad;
    TRect Bounds;
    RotatedBounds(R, Bounds, AX, AY, AZ, 0);
    const TPoint3D C = RectCentroid(R);
    const TPoint3D P1 = RotateZ(RotateY(RotateX(Point3D(R.Left, R.Top), C, AX), C, AY), C, AZ);
    const TPoint3D P2 = RotateZ(RotateY(RotateX(Point3D(R.Left, R.Bottom), C, AX), C, AY), C, AZ);
    const TPoint3D P3 = RotateZ(RotateY(RotateX(Point3D(R.Right, R.Bottom), C, AX), C, AY), C, AZ);
    long double A, B, Cc, D;
    PlaneFromPoints(P1, P2, P3, A, B, Cc, D);
    TPoint3D S = PointOnPlane(A, B, Cc, D, Bounds.Left + DX, Bounds.Top + DY);
    S = RotateX(RotateY(RotateZ(S, C, -AZ), C, -AY), C, -AX);
    U = S.X;
    V = S.Y;
}

} // namespace

// ---------------------------------------------------------------------------
// Plane

TEST(PlaneTest, PassesThroughItsThreePointsAndGivesDepthAboveAPoint)
{
    const TPoint3D P1 = Point3D(1, 2, 3), P2 = Point3D(4, 0, 5), P3 = Point3D(-2, 7, 1);
    long double A, B, C, D;
    PlaneFromPoints(P1, P2, P3, A, B, C, D);
    for (const TPoint3D& P : {P1, P2, P3}) {
        EXPECT_EQ(A * P.X + B * P.Y + C * P.Z + D, 0);
        EXPECT_NEAR(static_cast<double>(PointOnPlane(A, B, C, D, P.X, P.Y).Z), static_cast<double>(P.Z), 1e-15);
    }
    // The screen plane itself: z = 0 everywhere.
    PlaneFromPoints(Point3D(0, 0), Point3D(0, 5), Point3D(7, 5), A, B, C, D);
    EXPECT_EQ(A, 0);
    EXPECT_EQ(B, 0);
    EXPECT_NE(C, 0);
    EXPECT_EQ(D, 0);
    EXPECT_EQ(PointOnPlane(A, B, C, D, 3, 4), Point3D(3, 4, 0));
}

TEST(PlaneTest, EdgeOnPlaneGivesDepthZero)
{
    for (const long double C : {0.0L, -0.0L}) {
        const TPoint3D P = PointOnPlane(1, 2, C, 3, 10, 20);
        EXPECT_EQ(P, Point3D(10, 20, 0));
    }
}

// ---------------------------------------------------------------------------
// Edge cases, each run once with every kernel the processor runs

// For the test listing: the kernel by its name.
static void PrintTo(TRenderKernel Kernel, std::ostream* Os) { *Os << RenderKernelName(Kernel); }

namespace {

// The kernel a test's parameter names is forced while the test runs.
class TOnKernel : public testing::TestWithParam<TRenderKernel> {
    const TRenderKernelOverride FForce{GetParam()};
};

// Test names take letters, digits and underscores only: avx512-gather is
// listed as avx512_gather.
std::string KernelName(const testing::TestParamInfo<TRenderKernel>& Info)
{
    std::string Name = RenderKernelName(Info.param);
    for (char& C : Name)
        if (C == '-')
            C = '_';
    return Name;
}

class RotateBitmapTest : public TOnKernel {};
class RotateBitmapViewTest : public TOnKernel {};

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryKernel, RotateBitmapTest, testing::ValuesIn(SupportedRenderKernels()), KernelName);
INSTANTIATE_TEST_SUITE_P(EveryKernel, RotateBitmapViewTest, testing::ValuesIn(SupportedRenderKernels()), KernelName);

TEST_P(RotateBitmapTest, AllAnglesZeroCopiesTheSelectionAndWhiteBeyondThePicture)
{
    TBitmap Src;
    MakeBitmap(Src, 30, 20, 1);
    struct TRow {
        TRect Rect;
    };
    const TRow Rows[] = {
        {Rect(5, 3, 25, 15)},   {Rect(25, 15, 5, 3)},  // either orientation
        {Rect(20, 10, 40, 30)},                        // past the right and bottom
        {Rect(-6, -4, 5, 5)},                          // past the left and top
        {Rect(-3, -3, 33, 23)},                        // past every edge
        {Rect(0, 0, 1, 1)},                            // the initial selection
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Describe(Row.Rect));
        TBitmap Dst;
        RotateBitmapDeg(&Src, Row.Rect, &Dst, 0, 0, 0, 0);
        const int L = std::min(Row.Rect.Left, Row.Rect.Right), T = std::min(Row.Rect.Top, Row.Rect.Bottom);
        ASSERT_EQ(Dst.Width(), std::abs(Row.Rect.Right - Row.Rect.Left));
        ASSERT_EQ(Dst.Height(), std::abs(Row.Rect.Bottom - Row.Rect.Top));
        ASSERT_EQ(Dst.PixelFormat(), pf24bit);
        for (int Y = 0; Y < Dst.Height(); ++Y)
            for (int X = 0; X < Dst.Width(); ++X) {
                const int SX = L + X, SY = T + Y;
                const bool Inside = SX >= 0 && SX < Src.Width() && SY >= 0 && SY < Src.Height();
                const std::uint8_t* Got = Pixel(Dst, X, Y);
                for (int Ch = 0; Ch < 3; ++Ch)
                    ASSERT_EQ(Got[Ch], Inside ? Pixel(Src, SX, SY)[Ch] : 255) << X << "," << Y << " ch " << Ch;
            }
    }
}

TEST_P(RotateBitmapTest, TurningAboutZShowsTheTurnedPictureInItsBox)
{
    TBitmap Src;
    MakeBitmap(Src, 40, 40, 2);
    // A quarter turn of a 20 x 10 selection: a 10 x 20 box about the same centre
    // whose pixels are the source's, turned.
    const TRect R = Rect(5, 10, 25, 20);
    for (const long double AZ : {90.0L, -90.0L}) {
        SCOPED_TRACE(static_cast<double>(AZ));
        TBitmap Dst;
        RotateBitmapDeg(&Src, R, &Dst, 0, 0, AZ, 0);
        ASSERT_EQ(Dst.Width(), 10);
        ASSERT_EQ(Dst.Height(), 20);
        for (int Y = 0; Y < 20; ++Y)
            for (int X = 0; X < 10; ++X) {
                // Screen (10 + X, 5 + Y) about the centre (15, 15).
                const int DX = 10 + X - 15, DY = 5 + Y - 15;
                const int SX = AZ > 0 ? 15 + DY : 15 - DY;
                const int SY = AZ > 0 ? 15 - DX : 15 + DX;
                for (int Ch = 0; Ch < 3; ++Ch)
                    ASSERT_EQ(Pixel(Dst, X, Y)[Ch], Pixel(Src, SX, SY)[Ch]) << X << "," << Y;
            }
    }
    // Thirty degrees: the box's corners outside the turned selection show the
    // picture around it, and white beyond the picture's edge.
    TBitmap Dst;
    RotateBitmapDeg(&Src, Rect(2, 10, 38, 30), &Dst, 0, 0, 30, 0);
    EXPECT_FALSE(IsWhite(Dst, Dst.Width() / 2, 0));
    EXPECT_TRUE(IsWhite(Dst, 0, 0));
}

TEST_P(RotateBitmapTest, MissingNeighboursOnTheLastColumnAndRowAreTheSampleItself)
{
    // A picture of one colour, 2 x 2: every sample is on a last column or row
    // or next to it, so whatever the turn, a pixel is that colour exactly or
    // white.
    TBitmap Src;
    MakeBitmap(Src, 2, 2, 5);
    for (int I = 0; I < 4; ++I)
        SetPixel(Src, I % 2, I / 2, 10, 20, 30);
    TBitmap Dst;
    RotateBitmapDeg(&Src, Rect(-2, -2, 4, 4), &Dst, 10, 20, 30, 0);
    int Coloured = 0;
    for (int Y = 0; Y < Dst.Height(); ++Y)
        for (int X = 0; X < Dst.Width(); ++X) {
            const std::uint8_t* P = Pixel(Dst, X, Y);
            if (!IsWhite(Dst, X, Y)) {
                ++Coloured;
                EXPECT_EQ(P[0], 10);
                EXPECT_EQ(P[1], 20);
                EXPECT_EQ(P[2], 30);
            }
        }
    EXPECT_GT(Coloured, 0);

    // A picture whose last column and last row are one colour: a sample that
    // lands on either blends that colour with itself.
    MakeBitmap(Src, 6, 6, 6);
    for (int I = 0; I < 6; ++I) {
        SetPixel(Src, 5, I, 1, 2, 3);
        SetPixel(Src, I, 5, 1, 2, 3);
    }
    const TRect R = Rect(0, 0, 6, 6);
    RotateBitmapDeg(&Src, R, &Dst, 0, 0, 7, 0);
    int OnEdge = 0;
    for (int Y = 0; Y < Dst.Height(); ++Y)
        for (int X = 0; X < Dst.Width(); ++X) {
            long double U, V;
            Trace(R, 0, 0, 7, X, Y, U, V);
            if (U >= 0 && V >= 0 && U < 6 && V < 6 && (U >= 5 || V >= 5)) {
                ++OnEdge;
                const std::uint8_t* P = Pixel(Dst, X, Y);
                EXPECT_EQ(P[0], 1);
                EXPECT_EQ(P[1], 2);
                EXPECT_EQ(P[2], 3);
            }
        }
    EXPECT_GT(OnEdge, 3);
}

TEST_P(RotateBitmapTest, OutsideThePictureIsWhiteExactly)
{
    TBitmap Src;
    MakeBitmap(Src, 10, 10, 7);
    for (const long double AZ : {0.0L, 30.0L}) {
        TBitmap Dst;
        RotateBitmapDeg(&Src, Rect(100, 100, 120, 110), &Dst, 10, 20, AZ, 0);
        ASSERT_GT(Dst.Width() * Dst.Height(), 0);
        const TShot S = Shot(Dst);
        for (const std::uint8_t B : S.Bytes)
            ASSERT_EQ(B, 255);
    }
}

TEST_P(RotateBitmapTest, AbsentBitmapsAndAn8BitSourceLeaveTheDestinationAlone)
{
    TBitmap Src, Grey, Dst;
    MakeBitmap(Src, 10, 10, 8);
    MakeBitmap(Grey, 10, 10, 8);
    Grey.SetPixelFormat(pf8bit);
    MakeBitmap(Dst, 4, 3, 9);
    const TShot Before = Shot(Dst);
    RotateBitmapDeg(nullptr, Rect(0, 0, 5, 5), &Dst, 0, 0, 30, 0);
    EXPECT_EQ(Difference(Shot(Dst), Before), "");
    RotateBitmapDeg(&Grey, Rect(0, 0, 5, 5), &Dst, 0, 0, 30, 0);
    EXPECT_EQ(Difference(Shot(Dst), Before), "");
    EXPECT_EQ(Outcome([&] { RotateBitmapDeg(&Src, Rect(0, 0, 5, 5), nullptr, 0, 0, 30, 0); }), "ok");
    EXPECT_EQ(Outcome([&] { RotateBitmapDeg(nullptr, Rect(0, 0, 5, 5), nullptr, 0, 0, 30, 0); }), "ok");
}

// The faults we do not reproduce: none of these raises in ordinary use.
TEST_P(RotateBitmapTest, ReachingPastTheLeftAndTopEdgesIsWhiteNotAnError)
{
    // A slight turn of the whole picture traces the box's left and top border
    // pixels to -1 < u < 0 or -1 < v < 0, which truncate to 0.
    TBitmap Src;
    MakeBitmap(Src, 20, 20, 10);
    const TRect R = Rect(0, 0, 20, 20);
    TBitmap Dst;
    ASSERT_EQ(Outcome([&] { RotateBitmapDeg(&Src, R, &Dst, 0, 0, 3, 0); }), "ok");
    int JustPast = 0;
    for (int Y = 0; Y < Dst.Height(); ++Y)
        for (int X = 0; X < Dst.Width(); ++X) {
            long double U, V;
            Trace(R, 0, 0, 3, X, Y, U, V);
            if (U < 0 || V < 0) {
                EXPECT_TRUE(IsWhite(Dst, X, Y)) << X << "," << Y;
                JustPast += (U > -1 && U < 0) || (V > -1 && V < 0);
            }
        }
    EXPECT_GT(JustPast, 0);
}

TEST_P(RotateBitmapTest, OversizedSelectionShowsThePictureThenWhite)
{
    TBitmap Src, Dst;
    MakeBitmap(Src, 30, 30, 11);
    RotateBitmapDeg(&Src, Rect(0, 0, 80, 10), &Dst, 0, 0, 0, 0);
    EXPECT_EQ(Pixel(Dst, 29, 9)[1], Pixel(Src, 29, 9)[1]);
    EXPECT_TRUE(IsWhite(Dst, 30, 0));
    EXPECT_TRUE(IsWhite(Dst, 79, 9));
}

TEST_P(RotateBitmapTest, ErrorsAndWhatTheyLeave)
{
    TBitmap Src;
    MakeBitmap(Src, 20, 20, 12);
    struct TRow {
        const char* Name;
        TRect Rect;
        long double AZ;
        std::string Error;
        bool Untouched;  // raised before Dst changes
    };
    const TRow Rows[] = {
        {"selection width beyond 32 bits", Rect(MinInt, 0, MaxInt, 10), 0, "Integer overflow", true},
        {"selection height beyond 32 bits", Rect(0, MaxInt, 10, MinInt), 0, "Integer overflow", true},
        {"bounds beyond 32 bits", Rect(MaxInt - 10, MaxInt - 10, MaxInt, MaxInt), 45, "Range check error", true},
        // Row byte 32,768 is the third byte of output pixel 10,922 of row 0.
        {"output row wider than 10,922 pixels", Rect(0, 0, 10923, 3), 0, "Range check error", false},
        {"output row of 10,922 pixels", Rect(0, 0, 10922, 3), 0, "ok", false},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        TBitmap Dst, Literal;
        MakeBitmap(Dst, 5, 4, 13, RGB(1, 2, 3));
        MakeBitmap(Literal, 5, 4, 13, RGB(1, 2, 3));
        const TShot Before = Shot(Dst);
        EXPECT_EQ(Outcome([&] { RotateBitmapDeg(&Src, Row.Rect, &Dst, 0, 0, Row.AZ, 0); }), Row.Error);
        EXPECT_EQ(Outcome([&] { LiteralRotateBitmapDeg(&Src, Row.Rect, &Literal, 0, 0, Row.AZ, 0); }), Row.Error);
        EXPECT_EQ(Difference(Shot(Dst), Shot(Literal)), "");
        if (Row.Untouched) {
            EXPECT_EQ(Difference(Shot(Dst), Before), "");
        }
    }
    // The wide row: written up to its byte 32,767, the rows after it as the
    // resize left them (the old picture, then the brush colour).
    TBitmap Dst;
    MakeBitmap(Dst, 5, 4, 13, RGB(1, 2, 3));
    const TShot Before = Shot(Dst);
    EXPECT_THROW(RotateBitmapDeg(&Src, Rect(0, 0, 10923, 3), &Dst, 0, 0, 0, 0), ERangeError);
    ASSERT_EQ(Dst.Width(), 10923);
    EXPECT_EQ(Pixel(Dst, 3, 0)[0], Pixel(Src, 3, 0)[0]);
    EXPECT_EQ(Dst.ScanLine(0).data()[32767], 255);
    EXPECT_EQ(Dst.ScanLine(0).data()[32768], 1);  // the brush's red byte: RGB(1, 2, 3)
    EXPECT_EQ(Pixel(Dst, 2, 1)[0], Before.Bytes[15 + 6]);
    EXPECT_EQ(Pixel(Dst, 20, 1)[2], 1);
}

TEST_P(RotateBitmapTest, SourceRowsWiderThanTheirAddressableBytesRaiseAtTheRead)
{
    // Sampling pixel 10,921 also reads pixel 10,922, whose last byte is 32,768.
    TBitmap Src;
    MakeBitmap(Src, 10930, 2, 14);
    struct TRow {
        TRect Rect;
        long double AZ;
        std::string Error;
    };
    const TRow Rows[] = {
        {Rect(10900, 0, 10921, 2), 0, "ok"},
        {Rect(10900, 0, 10925, 2), 0, "Range check error"},
        {Rect(10900, 0, 10940, 2), 3, "Range check error"},
        {Rect(0, 0, 10, 2), 30, "ok"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Describe(Row.Rect));
        TBitmap Dst, Literal;
        EXPECT_EQ(Outcome([&] { RotateBitmapDeg(&Src, Row.Rect, &Dst, 0, 0, Row.AZ, 0); }), Row.Error);
        EXPECT_EQ(Outcome([&] { LiteralRotateBitmapDeg(&Src, Row.Rect, &Literal, 0, 0, Row.AZ, 0); }), Row.Error);
        EXPECT_EQ(Difference(Shot(Dst), Shot(Literal)), "");
        for (const int View : {5, 30, ViewSize}) {
            SCOPED_TRACE(View);
            TBitmap ViewDst;
            MakeBitmap(Literal, 3, 3, 15);
            MakeBitmap(ViewDst, 3, 3, 15);
            const std::string Error = Outcome([&] {
                LiteralRotateBitmapDeg(&Src, Row.Rect, &Literal, 0, 0, Row.AZ, 0);
            });
            Literal.SetWidth(View);
            Literal.SetHeight(View);
            EXPECT_EQ(Outcome([&] { RotateBitmapViewDeg(&Src, Row.Rect, &ViewDst, 0, 0, Row.AZ, 0, View, View); }),
                      Error);
            EXPECT_EQ(Difference(Shot(ViewDst), Shot(Literal)), "");
        }
    }
}

// ---------------------------------------------------------------------------
// The real renderer against the literal evaluation

namespace {

// One seeded random case: a small noisy source, a selection of any orientation
// near or past its edges (sometimes far away, sometimes zero-sized), angles
// from the interesting whole degrees and from anywhere, and a destination
// with old content and its own brush colour.
struct TCase {
    int SrcW = 0, SrcH = 0;
    TRect Rect;
    long double AX = 0, AY = 0, AZ = 0, V = 0;
    int DstW = 0, DstH = 0;
    TColor Brush = clWhite;
    std::uint32_t Seed = 0;

    std::string Name() const
    {
        std::ostringstream Os;
        Os.precision(21);
        Os << "src " << SrcW << "x" << SrcH << " " << Describe(Rect) << " angles " << AX << ", " << AY << ", " << AZ
           << " dst " << DstW << "x" << DstH << " seed " << Seed;
        return Os.str();
    }
};

long double RandomAngle(std::mt19937& Rng)
{
    static const long double Whole[] = {0, 0, 90, -90, 180, -180, 45, 30, -60, 270, 89.99999L, 90.00001L, -0.0L};
    switch (Rng() % 4) {
    case 0:
    case 1:
        return Whole[Rng() % std::size(Whole)];
    case 2:
        return static_cast<long double>(static_cast<int>(Rng() % 361) - 180);
    default:
        return std::uniform_real_distribution<long double>(-360, 360)(Rng);
    }
}

TCase RandomCase(std::uint32_t Seed)
{
    std::mt19937 Rng(Seed);
    TCase C;
    C.Seed = Seed;
    const int Sizes[] = {0, 1, 2, 3, 5, 8, 13, 21, 34};
    C.SrcW = Sizes[Rng() % std::size(Sizes)];
    C.SrcH = Sizes[Rng() % std::size(Sizes)];
    auto Coord = [&](int Size) { return static_cast<int>(Rng() % unsigned(Size + 30)) - 15; };
    C.Rect = Rect(Coord(C.SrcW), Coord(C.SrcH), Coord(C.SrcW), Coord(C.SrcH));
    switch (Rng() % 8) {
    case 0:
        C.Rect.Right = C.Rect.Left;
        break;
    case 1:
        C.Rect.Bottom = C.Rect.Top;
        break;
    case 2: {
        // Far from the picture: coordinates where the double map is coarse.
        const int Shift = (Rng() % 2 ? 1 : -1) * (Rng() % 2 ? 1000000 : 1000000000);
        C.Rect = Rect(C.Rect.Left + Shift, C.Rect.Top - Shift, C.Rect.Right + Shift, C.Rect.Bottom - Shift);
        break;
    }
    default:
        break;
    }
    C.AX = RandomAngle(Rng);
    C.AY = RandomAngle(Rng);
    C.AZ = RandomAngle(Rng);
    C.V = static_cast<int>(Rng() % 1011) - 1000;
    C.DstW = static_cast<int>(Rng() % 6);
    C.DstH = static_cast<int>(Rng() % 6);
    C.Brush = Rng() % 2 ? clWhite : TColor(Rng() & 0xFFFFFF);
    return C;
}

} // namespace

TEST(RotateBitmapExactnessTest, RealRendererMatchesLiteralEvaluationByteForByte)
{
    for (const TRenderKernel Kernel : SupportedRenderKernels()) {
        SCOPED_TRACE(RenderKernelName(Kernel));
        const TRenderKernelOverride Force(Kernel);
        int Rendered = 0;
        for (std::uint32_t Seed = 1; Seed <= 600; ++Seed) {
            const TCase C = RandomCase(Seed);
            SCOPED_TRACE(C.Name());
            TBitmap Src, Dst, Literal;
            MakeBitmap(Src, C.SrcW, C.SrcH, Seed);
            MakeBitmap(Dst, C.DstW, C.DstH, Seed + 1, C.Brush);
            MakeBitmap(Literal, C.DstW, C.DstH, Seed + 1, C.Brush);
            const std::string Want =
                Outcome([&] { LiteralRotateBitmapDeg(&Src, C.Rect, &Literal, C.AX, C.AY, C.AZ, C.V); });
            ASSERT_EQ(Outcome([&] { RotateBitmapDeg(&Src, C.Rect, &Dst, C.AX, C.AY, C.AZ, C.V); }), Want);
            ASSERT_EQ(Difference(Shot(Dst), Shot(Literal)), "");
            Rendered += Want == "ok" && Dst.Width() * Dst.Height() > 0;
        }
        EXPECT_GT(Rendered, 300);
    }
}

TEST(RotateBitmapExactnessTest, ViewMatchesTheFullRenderingCutToTheView)
{
    for (const TRenderKernel Kernel : SupportedRenderKernels()) {
        SCOPED_TRACE(RenderKernelName(Kernel));
        const TRenderKernelOverride Force(Kernel);
        for (std::uint32_t Seed = 1001; Seed <= 1200; ++Seed) {
            std::mt19937 Rng(Seed);
            const int ViewW = static_cast<int>(Rng() % 40), ViewH = static_cast<int>(Rng() % 40);
            const TCase First = RandomCase(Seed);
            TBitmap Dst, Literal;
            MakeBitmap(Dst, First.DstW, First.DstH, Seed + 1, First.Brush);
            MakeBitmap(Literal, First.DstW, First.DstH, Seed + 1, First.Brush);
            // Twice into the same bitmap: the second call finds it at the
            // view's size, as every redraw but the first does.
            for (const TCase& C : {First, RandomCase(Seed + 5000)}) {
                SCOPED_TRACE(C.Name() + " view " + std::to_string(ViewW) + "x" + std::to_string(ViewH));
                TBitmap Src;
                MakeBitmap(Src, C.SrcW, C.SrcH, C.Seed);
                const std::string Want = Outcome([&] {
                    LiteralRotateBitmapDeg(&Src, C.Rect, &Literal, C.AX, C.AY, C.AZ, C.V);
                    Literal.SetWidth(ViewW);
                    Literal.SetHeight(ViewH);
                });
                ASSERT_EQ(
                    Outcome([&] { RotateBitmapViewDeg(&Src, C.Rect, &Dst, C.AX, C.AY, C.AZ, C.V, ViewW, ViewH); }),
                    Want);
                ASSERT_EQ(Difference(Shot(Dst), Shot(Literal)), "");
            }
        }
    }
}

TEST_P(RotateBitmapViewTest, GuardsAndErrorsAsTheFullRenderingCutToTheView)
{
    TBitmap Src, Grey;
    MakeBitmap(Src, 40, 40, 18);
    MakeBitmap(Grey, 40, 40, 18);
    Grey.SetPixelFormat(pf8bit);
    struct TRow {
        const char* Name;
        const TBitmap* Src;
        TRect Rect;
        int ViewW, ViewH;
        std::string Error;
    };
    const TRow Rows[] = {
        {"no source", nullptr, Rect(0, 0, 20, 20), 30, 30, "ok"},
        {"8-bit source", &Grey, Rect(0, 0, 20, 20), 30, 30, "ok"},
        {"size overflow", &Src, Rect(MinInt, 0, MaxInt, 10), 30, 30, "Integer overflow"},
        {"wide row, narrow view", &Src, Rect(0, 0, 11000, 30), 30, 30, "Range check error"},
        {"wide row, no view rows", &Src, Rect(0, 0, 11000, 30), 30, 0, "Range check error"},
        {"wide row, wide view", &Src, Rect(0, 0, 11000, 3), 10950, 2, "Range check error"},
        {"wide row, no rows", &Src, Rect(0, 0, 11000, 0), 30, 30, "ok"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        TBitmap Dst, Literal;
        MakeBitmap(Dst, 12, 8, 19, RGB(7, 8, 9));
        MakeBitmap(Literal, 12, 8, 19, RGB(7, 8, 9));
        const TShot Before = Shot(Dst);
        const std::string Want = Outcome([&] {
            bool Resized = false;
            try {
                TRect Bounds;
                RotatedBoundsDeg(Row.Rect, Bounds, 0, 0, 0, 0);
                CheckedSub(Row.Rect.Right, Row.Rect.Left);
                Resized = true;
                LiteralRotateBitmapDeg(Row.Src, Row.Rect, &Literal, 0, 0, 0, 0);
            } catch (const EError&) {
                // A failure in the pixel loop leaves the view-sized part.
                if (Resized) {
                    Literal.SetWidth(Row.ViewW);
                    Literal.SetHeight(Row.ViewH);
                }
                throw;
            }
            Literal.SetWidth(Row.ViewW);
            Literal.SetHeight(Row.ViewH);
        });
        EXPECT_EQ(Outcome([&] { RotateBitmapViewDeg(Row.Src, Row.Rect, &Dst, 0, 0, 0, 0, Row.ViewW, Row.ViewH); }),
                  Want);
        EXPECT_EQ(Want, Row.Error);
        EXPECT_EQ(Difference(Shot(Dst), Shot(Literal)), "");
    }
    EXPECT_EQ(Outcome([&] { RotateBitmapViewDeg(&Src, Rect(0, 0, 5, 5), nullptr, 0, 0, 0, 0, 30, 30); }), "ok");
}

// ---------------------------------------------------------------------------
// Chosen cases against the literal evaluation, on every kernel

namespace {

// A seeded noisy picture as MakeBitmap makes it.
struct TNoise {
    int W = 0, H = 0;
    std::uint32_t Seed = 0;
};

// A selection and the angles it is turned by, in degrees.
struct TTurnedSelection {
    TRect Rect{};
    long double AX = 0, AY = 0, AZ = 0;
};

enum class TInto {
    Box,   // RotateBitmapDeg: the whole bounding box
    View,  // RotateBitmapViewDeg: the box cut or widened to View
};

// What a row's rendering is held to. The literal evaluation renders the
// whole box, slowly: a view far smaller than its box is held to the real
// renderer's own full rendering cut to the view (the same kernel's, held to
// the literal evaluation by the rows that render whole boxes).
enum class THeldTo { Literal, FullRendering };

struct TLiteralRow {
    std::string What;
    TNoise Src{};
    TTurnedSelection Turn{};
    TInto Into = TInto::Box;
    int ViewW = 0, ViewH = 0;
    TNoise Dst{};           // what Dst holds before the call
    bool InPlace = false;   // Src is Dst itself (Dst's noise is then unused)
    THeldTo HeldTo = THeldTo::Literal;
    int WantW = -1, WantH = -1;  // the size Dst must end with, where a row pins it

    std::string Name() const
    {
        std::ostringstream Os;
        Os.precision(21);
        Os << What << ": src " << Src.W << "x" << Src.H << (InPlace ? " (also dst)" : "") << " "
           << Describe(Turn.Rect) << " angles " << Turn.AX << ", " << Turn.AY << ", " << Turn.AZ;
        if (Into == TInto::View)
            Os << " view " << ViewW << "x" << ViewH;
        return Os.str();
    }
};

std::vector<TLiteralRow> LiteralRows()
{
    std::vector<TLiteralRow> Rows;

    // Selections of no width or height, onto a bitmap with old content: the
    // box keeps the size the turn gives it.
    struct TZero {
        TTurnedSelection Turn;
        int W, H;
    };
    const TZero Zero[] = {
        {{Rect(40, 40, 40, 90), 0, 0, 30}, 26, 44},  {{Rect(40, 40, 40, 90), 0, 0, 0}, 0, 50},
        {{Rect(40, 40, 40, 90), 45, 0, 0}, 0, 36},   {{Rect(40, 40, 40, 90), 0, 45, 0}, 0, 50},
        {{Rect(40, 40, 40, 90), 0, 0, 180}, 0, 50},  {{Rect(40, 60, 90, 60), 0, 0, 0}, 50, 0},
        {{Rect(40, 60, 90, 60), 0, 0, 180}, 50, 0},  {{Rect(40, 60, 90, 60), 0, 0, 30}, 44, 26},
        {{Rect(40, 40, 40, 40), 10, 20, 30}, 0, 0},
    };
    for (const TZero& Z : Zero)
        Rows.push_back({.What = "zero width or height",
                        .Src = {100, 100, 3},
                        .Turn = Z.Turn,
                        .Dst = {7, 5, 4},
                        .WantW = Z.W,
                        .WantH = Z.H});

    // Edge-on planes and selections larger than the picture.
    struct TNamed {
        const char* What;
        TTurnedSelection Turn;
    };
    const TNamed EdgeOn[] = {
        {"edge-on, C a rounding residue", {Rect(5, 5, 25, 20), 60, -90, 0}},
        {"edge-on, C is 0: no rows", {Rect(5, 5, 25, 20), 90, 0, 0}},
        {"edge-on, no columns", {Rect(5, 5, 25, 20), 0, 90, 0}},
        {"edge-on, turned on", {Rect(5, 5, 25, 20), -90, 45, 30}},
        // C a rounding residue and the depth's terms near 2^55: the double
        // map's tolerance is many pixels, and it decides only white.
        {"edge-on about X, then turned about Y and Z", {Rect(0, 0, 30, 30), 90, 20, 10}},
        {"the same, the other way round", {Rect(28, 29, 1, 2), -90, -35, 200}},
        {"wider than the picture, left to right", {Rect(0, 0, 80, 10), 0, 0, 0}},
        {"taller, top to bottom", {Rect(0, 0, 10, 70), 0, 0, 20}},
        {"and the other way round", {Rect(80, 70, 0, 0), 10, 0, 0}},
    };
    for (const TNamed& E : EdgeOn)
        Rows.push_back({.What = E.What, .Src = {30, 30, 11}, .Turn = E.Turn});

    // The eight-pixel kernel reads a pixel's neighbours with loads wider than
    // the pixels, into the bytes after a row; rows of 12 and 24 bytes have no
    // padding, so past the last row's end lies the end of the picture. Turned
    // a little, the box samples every cell up to the last row and column (and
    // under the address sanitizer, a read past the picture fails).
    const TNoise Narrow[] = {{4, 4, 21}, {8, 3, 21}, {8, 9, 21}, {2, 2, 21},
                             {2, 7, 21}, {1, 5, 21}, {5, 1, 21}, {3, 2, 21}};
    const long double Turns[][3] = {{0, 0, 3}, {0, 0, -33}, {20, 10, 95}, {0, 0, 0}};
    for (const TNoise& Src : Narrow)
        for (const auto& T : Turns)
            Rows.push_back({.What = "narrow, unpadded picture",
                            .Src = Src,
                            .Turn = {Rect(-6, -6, Src.W + 6, Src.H + 6), T[0], T[1], T[2]}});

    // Selections much larger than the view, into a view with old content.
    struct TLarge {
        TTurnedSelection Turn;
        THeldTo HeldTo;
    };
    const TLarge Large[] = {
        {{Rect(0, 0, 250, 250), 30, 40, 50}, THeldTo::Literal},
        {{Rect(-700, -700, 900, 900), 30, 40, 50}, THeldTo::FullRendering},
        {{Rect(900, 900, -700, -700), 0, 0, 0}, THeldTo::FullRendering},
        {{Rect(-300, 100, 1200, 160), 0, 0, 17}, THeldTo::FullRendering},
        {{Rect(-600, -600, 800, 800), 89.99999L, 0, 0}, THeldTo::Literal},
    };
    for (const TLarge& L : Large)
        Rows.push_back({.What = "selection much larger than the view",
                        .Src = {ViewSize, ViewSize, 16},
                        .Turn = L.Turn,
                        .Into = TInto::View,
                        .ViewW = ViewSize,
                        .ViewH = ViewSize,
                        .Dst = {ViewSize, ViewSize, 17},
                        .HeldTo = L.HeldTo});

    // The source is the destination: each sample reads what the rendering
    // has written so far, in pixel order.
    const TTurnedSelection InPlace[] = {
        {Rect(2, 3, 20, 17), 0, 0, 30},
        {Rect(20, 17, 2, 3), 10, 20, 30},
        {Rect(-5, -5, 30, 30), 0, 0, 0},
    };
    for (const TTurnedSelection& T : InPlace)
        for (const TInto Into : {TInto::Box, TInto::View})
            Rows.push_back({.What = "source that is also the destination",
                            .Src = {24, 20, 20},
                            .Turn = T,
                            .Into = Into,
                            .ViewW = 15,
                            .ViewH = 12,
                            .InPlace = true});

    // Full size: the 250 x 250 picture, all of it selected, into the window's
    // 250 x 250 view, and a 1000 x 1000 picture to its whole box, each at a
    // few of the angles the benchmark times (a right angle, edge-on, nearly
    // edge-on, and turned about every axis).
    const long double ViewTurns[][3] = {{30, 40, 50}, {0, 0, 90}, {60, -90, 0}, {144, 115, -28}};
    for (const auto& T : ViewTurns)
        Rows.push_back({.What = "the window's view",
                        .Src = {ViewSize, ViewSize, 30},
                        .Turn = {Rect(0, 0, ViewSize, ViewSize), T[0], T[1], T[2]},
                        .Into = TInto::View,
                        .ViewW = ViewSize,
                        .ViewH = ViewSize,
                        .Dst = {ViewSize, ViewSize, 31}});
    const long double BoxTurns[][3] = {{30, 40, 50}, {0, 89, 30}};
    for (const auto& T : BoxTurns)
        Rows.push_back({.What = "a large picture's whole box",
                        .Src = {1000, 1000, 32},
                        .Turn = {Rect(0, 0, 1000, 1000), T[0], T[1], T[2]}});
    return Rows;
}

enum class TRenderer { Literal, Real };

// Renders Row into Dst, made afresh from the row, with the renderer given;
// Dst ends as the call leaves it. "ok" or the error raised.
std::string RenderRow(const TLiteralRow& Row, TRenderer By, TInto Into, TBitmap& Dst)
{
    TBitmap Picture;
    if (Row.InPlace) {
        MakeBitmap(Dst, Row.Src.W, Row.Src.H, Row.Src.Seed);
    } else {
        MakeBitmap(Picture, Row.Src.W, Row.Src.H, Row.Src.Seed);
        MakeBitmap(Dst, Row.Dst.W, Row.Dst.H, Row.Dst.Seed);
    }
    const TBitmap* Src = Row.InPlace ? &Dst : &Picture;
    const TTurnedSelection& T = Row.Turn;
    return Outcome([&] {
        if (By == TRenderer::Real && Into == TInto::View) {
            RotateBitmapViewDeg(Src, T.Rect, &Dst, T.AX, T.AY, T.AZ, 0, Row.ViewW, Row.ViewH);
            return;
        }
        if (By == TRenderer::Literal)
            LiteralRotateBitmapDeg(Src, T.Rect, &Dst, T.AX, T.AY, T.AZ, 0);
        else
            RotateBitmapDeg(Src, T.Rect, &Dst, T.AX, T.AY, T.AZ, 0);
        if (Into == TInto::View) {
            Dst.SetWidth(Row.ViewW);
            Dst.SetHeight(Row.ViewH);
        }
    });
}

} // namespace

// Every row on every kernel the processor runs, the literal evaluation made
// once a row.
TEST(RotateBitmapExactnessTest, ChosenCasesMatchTheLiteralEvaluationOnEveryKernel)
{
    for (const TLiteralRow& Row : LiteralRows()) {
        SCOPED_TRACE(Row.Name());
        TBitmap Literal;
        TShot Want;
        if (Row.HeldTo == THeldTo::Literal) {
            ASSERT_EQ(RenderRow(Row, TRenderer::Literal, Row.Into, Literal), "ok");
            Want = Shot(Literal);
        }
        if (Row.WantW >= 0) {
            EXPECT_EQ(Literal.Width(), Row.WantW);
            EXPECT_EQ(Literal.Height(), Row.WantH);
        }
        for (const TRenderKernel Kernel : SupportedRenderKernels()) {
            SCOPED_TRACE(RenderKernelName(Kernel));
            const TRenderKernelOverride Force(Kernel);
            if (Row.HeldTo == THeldTo::FullRendering) {
                TBitmap Full;
                ASSERT_EQ(RenderRow(Row, TRenderer::Real, TInto::Box, Full), "ok");
                Full.SetWidth(Row.ViewW);
                Full.SetHeight(Row.ViewH);
                Want = Shot(Full);
            }
            TBitmap Dst;
            ASSERT_EQ(RenderRow(Row, TRenderer::Real, Row.Into, Dst), "ok");
            EXPECT_EQ(Difference(Shot(Dst), Want), "");
        }
    }
}
