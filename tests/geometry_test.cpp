// Points, rotations, corners, centroids, and the outline and bounds of a
// turned rectangle.
#include "iRotate/iRotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

// Printers for the test messages; found by gtest through the types' namespace.
static void PrintTo(const TPoint3D& P, std::ostream* Os)
{
    *Os << "(" << static_cast<double>(P.X) << ", " << static_cast<double>(P.Y) << ", " << static_cast<double>(P.Z)
        << ")";
}

// Fields print in the order in which Rect takes its arguments, so a rectangle in a failure message
// can be typed straight back into a test case.
static std::ostream& operator<<(std::ostream& Os, const TRect& R)
{
    return Os << "Rect(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
}

static std::ostream& operator<<(std::ostream& Os, const TPoint& P) { return Os << "(" << P.X << ", " << P.Y << ")"; }

namespace {

// The ends of the 32-bit coordinate range, 2147483647 and -2147483648. The range cases below sit
// on them or just beyond.
constexpr std::int32_t MaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MinInt = std::numeric_limits<std::int32_t>::min();
// Rounded to long double, so its cosine is a tiny residue and not exactly 0. Results of quarter
// turns are therefore compared with a tolerance.
constexpr long double HalfPi = std::numbers::pi_v<long double> / 2;

using TRotate = TPoint3D (*)(const TPoint3D&, const TPoint3D&, long double);

// The three checks are non-fatal and labelled, so one run reports every coordinate that is off. A
// NaN coordinate fails too, because no comparison with NaN holds.
void ExpectNear(const TPoint3D& Actual, const TPoint3D& Expected, long double Tolerance)
{
    EXPECT_LE(std::fabs(Actual.X - Expected.X), Tolerance) << "X";
    EXPECT_LE(std::fabs(Actual.Y - Expected.Y), Tolerance) << "Y";
    EXPECT_LE(std::fabs(Actual.Z - Expected.Z), Tolerance) << "Z";
}

} // namespace

// ---------------------------------------------------------------------------
// Points and rotations

TEST(Point3DTest, TwoCoordinatesLieInTheScreenPlane)
{
    EXPECT_EQ(Point3D(3, 4), Point3D(3, 4, 0));
    EXPECT_EQ(AddPoint3D(Point3D(1, 2, 3), Point3D(10, 20, 30)), Point3D(11, 22, 33));
    EXPECT_EQ(SubPoint3D(Point3D(1, 2, 3), Point3D(10, 20, 30)), Point3D(-9, -18, -27));
}

// The comparison is exact, with no tolerance. It can be, because all coordinates here are whole
// numbers or halves: shifting a point by the centre and back loses no bits. New points or centres
// should keep to such values, as a coordinate like 0.1 could bring in rounding of its own.
TEST(RotateTest, AngleZeroIsExactIdentity)
{
    const TRotate Rotations[] = {RotateX, RotateY, RotateZ, RotateXDeg, RotateYDeg, RotateZDeg};
    const TPoint3D Points[] = {Point3D(0, 0, 0), Point3D(10, 20, 0), Point3D(-7.5, 12.5, 3), Point3D(249.5, -0.5, -4)};
    const TPoint3D Centers[] = {Point3D(0, 0, 0), Point3D(50, 25, 0), Point3D(124.5, 0.5, 0), Point3D(-3.5, 7, 0)};
    for (std::size_t R = 0; R < std::size(Rotations); ++R)
        for (const TPoint3D& P : Points)
            for (const TPoint3D& C : Centers) {
                // The rotation is named by its index in the table: 0 to 2 are the radian forms
                // about X, Y and Z, 3 to 5 the degree forms in the same order.
                SCOPED_TRACE(testing::Message() << "rotation " << R << ", point " << testing::PrintToString(P)
                                                << ", centre " << testing::PrintToString(C));
                EXPECT_EQ(Rotations[R](P, C, 0), P);
            }
}

// A point on the centre has offset 0 in each coordinate, and 0 times any finite sine or cosine is
// 0. The result must therefore be exact even for angles such as 100 radians, which is many full
// turns.
TEST(RotateTest, CentreStaysForEveryAngle)
{
    const TRotate Rotations[] = {RotateX, RotateY, RotateZ};
    const long double Angles[] = {0, 0.3L, HalfPi, -2, std::numbers::pi_v<long double>, 100};
    const TPoint3D C = Point3D(124.5, -33, 7);
    for (std::size_t R = 0; R < std::size(Rotations); ++R)
        for (const long double A : Angles) {
            SCOPED_TRACE(testing::Message() << "rotation " << R << ", angle " << static_cast<double>(A));
            EXPECT_EQ(Rotations[R](C, C, A), C);
        }
}

TEST(RotateTest, PositiveQuarterTurnDirections)
{
    struct Case {
        const char* Name;
        TRotate Rotate;
        TPoint3D P, Center, Expected;
    };
    // The directions are cyclic: Z takes +X to +Y, X takes +Y to +Z, Y takes +Z to +X. The sign
    // about Y is the easy one to get wrong, so both of its cases matter. In the last case the
    // offset from the centre is (10, 0), which turns to (0, 10) and gives (50, 35).
    const Case Cases[] = {
        // +X towards +Y: clockwise on a screen whose Y grows downwards.
        {"Z turns +X to +Y", RotateZ, Point3D(10, 0, 0), Point3D(0, 0, 0), Point3D(0, 10, 0)},
        {"Z turns +Y to -X", RotateZ, Point3D(0, 10, 0), Point3D(0, 0, 0), Point3D(-10, 0, 0)},
        {"X turns +Y to +Z", RotateX, Point3D(0, 10, 0), Point3D(0, 0, 0), Point3D(0, 0, 10)},
        {"X keeps X", RotateX, Point3D(7, 0, 0), Point3D(0, 0, 0), Point3D(7, 0, 0)},
        {"Y turns +Z to +X", RotateY, Point3D(0, 0, 10), Point3D(0, 0, 0), Point3D(10, 0, 0)},
        {"Y turns +X to -Z", RotateY, Point3D(10, 0, 0), Point3D(0, 0, 0), Point3D(0, 0, -10)},
        {"about an off-origin centre", RotateZ, Point3D(60, 25, 0), Point3D(50, 25, 0), Point3D(50, 35, 0)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The residue of the cosine is scaled by the offset of 10 and still stays below 1e-15,
        // while a wrong sign or axis would be off by 10 or more.
        ExpectNear(C.Rotate(C.P, C.Center, HalfPi), C.Expected, 1e-15L);
    }
}

TEST(RotateTest, DegreeFormsMultiplyByDegToRad)
{
    struct Case {
        TRotate Radians, Degrees;
    };
    const Case Cases[] = {{RotateX, RotateXDeg}, {RotateY, RotateYDeg}, {RotateZ, RotateZDeg}};
    const TPoint3D P = Point3D(3, -40.5, 12);
    const TPoint3D Center = Point3D(0.5, 7, 0);
    // The values beside 90 matter most: the bounds tests below show that a hundred-thousandth of a
    // degree there moves a box edge by a whole pixel.
    const long double Degrees[] = {1, 45, 89.99999L, 90, 90.00001L, -137, 180};
    for (const Case& C : Cases)
        for (const long double D : Degrees) {
            SCOPED_TRACE(testing::Message() << "degrees " << static_cast<double>(D));
            // Bit for bit: the conversion is one multiplication in extended.
            EXPECT_EQ(C.Degrees(P, Center, D), C.Radians(P, Center, D * DegToRad));
        }
    // Only near, not equal: 90 * DegToRad and HalfPi are rounded on separate paths and may differ
    // in their last bits.
    ExpectNear(RotateXDeg(P, Center, 90), RotateX(P, Center, HalfPi), 1e-15L);
}

// An infinite or NaN angle has no sine or cosine. It has to surface as an exception here, not
// travel on as NaN coordinates.
TEST(RotateTest, NonFiniteAngleRaisesInvalidOp)
{
    const long double Inf = std::numeric_limits<long double>::infinity();
    EXPECT_THROW(RotateZ(Point3D(1, 2), Point3D(0, 0), Inf), EInvalidOp);
    EXPECT_THROW(RotateX(Point3D(1, 2), Point3D(0, 0), std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
}

// The projection is parallel: X and Y pass through unchanged and Z becomes 0, with no scaling by
// depth. The view points include one at depth 0 and one behind the plane to show that neither
// changes the result.
TEST(Project3DTest, IgnoresViewPoint)
{
    const TPoint3D P = Point3D(12.25, -3.5, 99);
    for (const TPoint3D& View : {Point3D(0, 0, 0), Point3D(50, 25, 250), Point3D(-1e9L, 3, -1)}) {
        SCOPED_TRACE(testing::PrintToString(View));
        EXPECT_EQ(Project3D(P, View), Point3D(12.25, -3.5, 0));
    }
}

TEST(Point3DToPointTest, RoundsHalvesToEvenAndIgnoresZ)
{
    struct Case {
        TPoint3D P;
        TPoint Expected;
    };
    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and -2.5 gives -2 but -3.5 gives
    // -4. The Z of 1e30 would not fit in 32 bits, so it must not be converted at all. In the last
    // case -2147483648.5 is a tie whose even neighbour is MinInt itself, hence still in range.
    const Case Cases[] = {
        {Point3D(2.5, -0.5, 7), Point(2, 0)},
        {Point3D(3.5, -2.5, 0), Point(4, -2)},
        {Point3D(-3.5, 0.49999999L, 1e30L), Point(-4, 0)},
        {Point3D(2147483647.4L, -2147483648.5L, 0), Point(MaxInt, MinInt)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.P));
        EXPECT_EQ(Point3DToPoint(C.P), C.Expected);
    }
}

TEST(Point3DToPointTest, RangeErrorBeyond32Bits)
{
    const TPoint3D Cases[] = {
        Point3D(2147483647.5L, 0),   // the tie goes to the even 2^31
        Point3D(0, -2147483649.0L),
        Point3D(3e9L, 0),
    };
    for (const TPoint3D& P : Cases) {
        SCOPED_TRACE(testing::PrintToString(P));
        EXPECT_THROW(Point3DToPoint(P), ERangeError);
    }
}

// ---------------------------------------------------------------------------
// Corners and centroids

TEST(RectCornersTest, OrderAndRolesKeptForReversedRects)
{
    // The last rectangle spans the whole 32-bit range, so any width or height worked out in 32
    // bits on the way would overflow.
    for (const TRect& R : {Rect(10, 20, 30, 40), Rect(30, 40, 10, 20), Rect(MinInt, MaxInt, MaxInt, MinInt)}) {
        SCOPED_TRACE(testing::PrintToString(R));
        // The walk goes Left-Top, Left-Bottom, Right-Bottom, Right-Top by field, not by position.
        // For Rect(30, 40, 10, 20) it starts at (30, 40), although that is the lower right corner
        // on the screen.
        const TPointArray Expected{Point(R.Left, R.Top), Point(R.Left, R.Bottom), Point(R.Right, R.Bottom),
                                   Point(R.Right, R.Top)};
        EXPECT_EQ(RectCorners(R), Expected);
        const TPoint3DArray Corners3D = RectCorners3D(R);
        // Fatal on purpose: the loop below indexes four corners and would read past the end of a
        // shorter array.
        ASSERT_EQ(Corners3D.size(), 4u);
        for (std::size_t I = 0; I < 4; ++I)
            EXPECT_EQ(Corners3D[I], Point3D(Expected[I].X, Expected[I].Y, 0)) << "corner " << I;
    }
    // The expectation above is built from the fields of R; this one pins the same order in plain
    // numbers.
    const TPointArray Literal{Point(10, 20), Point(10, 40), Point(30, 40), Point(30, 20)};
    EXPECT_EQ(RectCorners(Rect(10, 20, 30, 40)), Literal);
}

TEST(CentroidTest, Rects)
{
    struct Case {
        TRect R;
        TPoint3D Expected;
    };
    const Case Cases[] = {
        {Rect(10, 20, 30, 40), Point3D(20, 30, 0)},
        {Rect(30, 40, 10, 20), Point3D(20, 30, 0)},
        {Rect(0, 0, 1, 1), Point3D(0.5, 0.5, 0)},
        {Rect(0, 0, 100, 51), Point3D(50, 25.5, 0)},
        // The sums must not wrap in 32 bits.
        {Rect(MaxInt, MaxInt, MaxInt, MaxInt), Point3D(MaxInt, MaxInt, 0)},
        {Rect(MinInt, MinInt, MaxInt, MaxInt), Point3D(-0.5, -0.5, 0)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.R));
        EXPECT_EQ(RectCentroid(C.R), C.Expected);
    }
}

TEST(CentroidTest, PolygonMeanIsExtendedSumOverCount)
{
    // The expected value is divided in long double and compared exactly, so a mean computed in
    // double would fail. The X coordinates 0, 1 and 0 sum to 1, over 3 points.
    EXPECT_EQ(PolygonCentroid({Point(0, 0), Point(1, 0), Point(0, 1)}), Point3D(1.0L / 3, 1.0L / 3, 0));
    EXPECT_EQ(PolygonCentroid({Point(-7, 9)}), Point3D(-7, 9, 0));
}

// With no points the mean would be 0 divided by 0, which is an invalid operation and not a
// centroid at the origin.
TEST(CentroidTest, EmptyPolygonRaisesInvalidOp)
{
    EXPECT_THROW(PolygonCentroid(TPointArray{}), EInvalidOp);
}

// ---------------------------------------------------------------------------
// Bounds of the turned rectangle

namespace {

// R may be given reversed, but Expected is in order, with Left <= Right and Top <= Bottom. One
// expectation serves both the degree and the radian form.
struct BoundsCase {
    const char* Name;
    TRect R;
    long double AX, AY, AZ; // degrees
    TRect Expected;
};

void CheckBounds(const BoundsCase& C)
{
    SCOPED_TRACE(C.Name);
    // The depth of the view point must not matter.
    for (const long double ViewZ : {0.0L, 250.0L, -1e6L}) {
        SCOPED_TRACE(testing::Message() << "ViewZ " << static_cast<double>(ViewZ));
        // A start value that no case expects, so a call that returned without writing its result
        // would be noticed.
        TRect Bounds = Rect(-1, -1, -1, -1);
        RotatedBoundsDeg(C.R, Bounds, C.AX, C.AY, C.AZ, ViewZ);
        EXPECT_EQ(Bounds, C.Expected);
        TRect Radians = Rect(-1, -1, -1, -1);
        RotatedBounds(C.R, Radians, C.AX * DegToRad, C.AY * DegToRad, C.AZ * DegToRad, ViewZ);
        EXPECT_EQ(Radians, C.Expected);
    }
}

} // namespace

TEST(RotatedBoundsTest, ExactResults)
{
    // The smallest coordinates are truncated and the largest rounded up. For the quarter turn the
    // centre is (50, 25) and the half sizes 50 and 25 change places, giving X from 50 - 25 to 50 +
    // 25 and Y from 25 - 50 to 25 + 50. With the odd height the flattened line lies at Y = 25.5,
    // which becomes 25 and 26. In the diagonal case the corners lie 14.14 from the origin, which
    // becomes -14 and 15.
    const BoundsCase Cases[] = {
        {"unturned", Rect(10, 20, 30, 40), 0, 0, 0, Rect(10, 20, 30, 40)},
        {"unturned, given reversed", Rect(30, 40, 10, 20), 0, 0, 0, Rect(10, 20, 30, 40)},
        {"initial selection", Rect(0, 0, 1, 1), 0, 0, 0, Rect(0, 0, 1, 1)},
        // cos(90 degrees) leaves a residue that only narrowing to double
        // removes; in double throughout Left would be 24.
        {"quarter turn about Z", Rect(0, 0, 100, 50), 0, 0, 90, Rect(25, -25, 75, 75)},
        {"edge-on about X", Rect(0, 0, 100, 50), 90, 0, 0, Rect(0, 25, 100, 25)},
        {"edge-on about X, odd height", Rect(0, 0, 100, 51), 90, 0, 0, Rect(0, 25, 100, 26)},
        // Around a centre Y of 0 the residue survives truncation and ceiling.
        {"edge-on about X, centred on 0", Rect(-10, -10, 10, 10), 90, 0, 0, Rect(-10, 0, 10, 1)},
        // Truncation goes toward zero, so a negative smallest coordinate is
        // rounded up while the largest goes up too.
        {"diagonal about the origin", Rect(-10, -10, 10, 10), 0, 0, 45, Rect(-14, -14, 15, 15)},
        // X first, then Z: the flattened line is stood upright. The other
        // order would give a horizontal line.
        {"X then Z", Rect(0, 0, 100, 50), 90, 0, 90, Rect(50, -25, 50, 75)},
    };
    for (const BoundsCase& C : Cases)
        CheckBounds(C);
}

// Worked for 89.99999: the angle is off by about 1.75e-7 radians, so the half width grows from 25
// to about 25.000009 and the half height from 50 to about 50.000004. Left, 24.999991, truncates to
// 24 and Right rounds up to 76; Top, -25.000004, truncates back to -25 and Bottom rounds up to 76.
TEST(RotatedBoundsTest, NearQuarterTurnAboutZ)
{
    // Just off 90 degrees the corners lie a few millionths outside the
    // whole-number box, and truncation and ceiling widen it on the right and
    // bottom and, above zero, on the left; a top edge below zero stays.
    const BoundsCase Cases[] = {
        {"89.99999", Rect(0, 0, 100, 50), 0, 0, 89.99999L, Rect(24, -25, 76, 76)},
        {"90", Rect(0, 0, 100, 50), 0, 0, 90, Rect(25, -25, 75, 75)},
        {"90.00001", Rect(0, 0, 100, 50), 0, 0, 90.00001L, Rect(24, -25, 76, 76)},
        {"-89.99999", Rect(0, 0, 100, 50), 0, 0, -89.99999L, Rect(24, -25, 76, 76)},
        {"-90", Rect(0, 0, 100, 50), 0, 0, -90, Rect(25, -25, 75, 75)},
    };
    for (const BoundsCase& C : Cases)
        CheckBounds(C);
}

// The output may be assigned only once all four edges have been converted, so that a caller who
// catches the error still holds the old bounds.
TEST(RotatedBoundsTest, RangeErrorLeavesBoundsUntouched)
{
    struct Case {
        const char* Name;
        TRect R;
    };
    // Turned by 45 degrees, the corners reach beyond the 32-bit range.
    const Case Cases[] = {
        {"near the low limit", Rect(MinInt, MinInt, MinInt + 1000, MinInt + 1000)},
        {"near the high limit", Rect(MaxInt - 1000, MaxInt - 1000, MaxInt, MaxInt)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TRect Before = Rect(1, 2, 3, 4);
        TRect Bounds = Before;
        EXPECT_THROW(RotatedBoundsDeg(C.R, Bounds, 0, 0, 45, 0), ERangeError);
        EXPECT_EQ(Bounds, Before);
    }
}

// ---------------------------------------------------------------------------
// Drawing the outline

namespace {

// A 48 x 48 bitmap to draw on, white.
void MakeCanvas(TBitmap& B)
{
    B.SetWidth(48);
    B.SetHeight(48);
    B.SetPixelFormat(pf24bit);
}

// Valid only for 24-bit bitmaps and for coordinates inside them, as nothing is checked here. A
// pixel takes three bytes in the order blue, green, red, so pixel 1 is bytes 3 to 5 and its red is
// byte 5.
TColor PixelAt(const TBitmap& B, int X, int Y)
{
    const std::uint8_t* Row = B.ScanLine(Y);
    return RGB(Row[3 * X + 2], Row[3 * X + 1], Row[3 * X]);
}

struct PixelCase {
    int X, Y;
    TColor Expected;
};

} // namespace

TEST(OutlineTest, OutlinesLandOnTheirPixels)
{
    // The angle is in degrees. Brush shows only where Closed is true, since only a closed outline
    // is filled.
    struct TRow {
        const char* What;
        bool Closed;
        long double AZ, ViewZ;
        TColor Brush;
        std::vector<PixelCase> Pixels;
    };
    const TRow Rows[] = {
        {"unturned, open",
         false,
         0,
         250,
         clWhite,
         {
             // Corners and the middles of the four edges.
             {10, 20, clBlack}, {10, 40, clBlack}, {30, 40, clBlack}, {30, 20, clBlack},
             {10, 30, clBlack}, {20, 40, clBlack}, {30, 30, clBlack}, {20, 20, clBlack},
             // An open polyline fills nothing; nothing strays outside.
             {20, 30, clWhite}, {11, 21, clWhite}, {29, 39, clWhite},
             {9, 30, clWhite},  {31, 30, clWhite}, {20, 19, clWhite}, {20, 41, clWhite}, {0, 0, clWhite},
         }},
        {"closed: filled with the brush",
         true,
         0,
         0,
         clBlue,
         {{10, 20, clBlack}, {20, 40, clBlack}, {20, 30, clBlue}, {5, 30, clWhite}}},
        // Rect(10, 20, 30, 40) turned 90 degrees about its centre (20, 30) is
        // the same square; the outline lands on the same pixels.
        {"a quarter turn about Z",
         false,
         90,
         0,
         clWhite,
         {{10, 20, clBlack}, {30, 40, clBlack}, {20, 20, clBlack}, {20, 30, clWhite}}},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.What);
        // A fresh bitmap for each row, so no pixel of an earlier outline can satisfy or spoil a
        // later check.
        TBitmap B;
        MakeCanvas(B);
        B.Canvas().Brush.Color = Row.Brush;
        DrawRotatedRect(B.Canvas(), Rect(10, 20, 30, 40), Row.Closed, 0, 0, Row.AZ, Row.ViewZ);
        for (const PixelCase& C : Row.Pixels) {
            SCOPED_TRACE(testing::Message() << "pixel (" << C.X << ", " << C.Y << ")");
            EXPECT_EQ(PixelAt(B, C.X, C.Y), C.Expected);
        }
    }
}

TEST(OutlineTest, RangeErrorLeavesCanvasUntouched)
{
    TBitmap B;
    MakeCanvas(B);
    // A deep copy, since QImage shares its pixels on plain assignment and the reference must not
    // depend on the bitmap being drawn on.
    const QImage Before = B.Image().copy();
    // Turned by 45 degrees, corners leave the 32-bit range.
    EXPECT_THROW(DrawRotatedRect(B.Canvas(), Rect(MaxInt - 1000, 0, MaxInt, 1000), false, 0, 0, 45, 0),
                 ERangeError);
    // This also shows that the second attempt below starts from the same untouched image.
    EXPECT_EQ(B.Image(), Before);
    // The first two points would land on the bitmap; the third cannot be
    // rounded, and nothing is drawn.
    const TPoint3DArray Points{Point3D(1, 1), Point3D(40, 40), Point3D(3e9L, 5)};
    // All points have to be rounded before the first line is drawn; converting each one as it is
    // reached would leave a line from (1, 1) to (40, 40) behind.
    EXPECT_THROW(DrawPoint3DArray(B.Canvas(), Points, false), ERangeError);
    EXPECT_EQ(B.Image(), Before);
}
