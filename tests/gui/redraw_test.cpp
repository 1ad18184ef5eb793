// The redraw that every trackbar runs: the turned outline and its bounds on
// the left, the rendering of the turned selection on the right.
#include "GuiFixture.h"

namespace {

using RedrawTest = GuiFixture;

TEST_F(RedrawTest, DepthBeforeAnyDragShowsTheFirstPixel)
{
    Key(Form->TrackV, Qt::Key_Right);
    EXPECT_EQ(Form->TrackV->Position(), -499);
    const QImage Picture = Form->Source().Image(), Left = Form->Buffer1().Image();
    // Left: the picture, touched only by the tiny outline and frame at its corner.
    EXPECT_TRUE(SameImage(Left.copy(3, 0, 247, 250), Picture.copy(3, 0, 247, 250)));
    EXPECT_TRUE(SameImage(Left.copy(0, 3, 250, 247), Picture.copy(0, 3, 250, 247)));
    // Right: source pixel (0, 0) at the top-left, on white.
    QImage Expected = White();
    Expected.setPixel(0, 0, Picture.pixel(0, 0));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Expected));
    EXPECT_TRUE(SameImage(Form->PaintBox2->grab().toImage(), Expected)) << "the view shows its buffer";
    EXPECT_TRUE(Errors.empty());
}

// With every angle 0, the outline of the selection in black and the frame of
// the same rectangle in the brush (solid blue while no drag has moved).
TEST_F(RedrawTest, UnturnedSelectionShowsOutlineFrameAndCopy)
{
    Form->PaintBox1MouseDown(Form->PaintBox1, mbLeft, 0, 10, 20);
    Form->PaintBox1MouseUp(Form->PaintBox1, mbLeft, 0, 30, 40);
    Key(Form->TrackV, Qt::Key_Left);
    const QImage Picture = Form->Source().Image(), Left = Form->Buffer1().Image();
    const QRgb Black = qRgb(0, 0, 0), Blue = qRgb(0, 0, 255);
    const struct {
        int X, Y;
        QRgb Color;
    } Rows[] = {
        {30, 30, Black}, {20, 40, Black}, {30, 40, Black},                 // outline beyond the frame
        {10, 30, Blue},  {20, 20, Blue},  {29, 39, Blue},  {10, 20, Blue}, // frame over the outline
        {20, 30, Picture.pixel(20, 30)}, {31, 30, Picture.pixel(31, 30)}, {9, 20, Picture.pixel(9, 20)},
    };
    for (const auto& Row : Rows)
        EXPECT_EQ(Left.pixel(Row.X, Row.Y), Row.Color) << "at (" << Row.X << ", " << Row.Y << ")";
    const QImage Right = Form->Buffer2().Image();
    EXPECT_TRUE(SameImage(Right.copy(0, 0, 20, 20), Picture.copy(10, 20, 20, 20)));
    EXPECT_TRUE(SameImage(Right.copy(20, 0, 230, 250), White(230, 250)));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(RedrawTest, DepthAloneChangesNothingVisible)
{
    Drag({30, 40}, {200, 180});
    for (int I = 0; I < 5; ++I)
        Key(Form->TrackX, Qt::Key_PageUp);
    Form->TrackZ->SetPosition(35);
    const QImage Left = Pixels(Form->Buffer1()), Right = Pixels(Form->Buffer2());
    RecordRedraws();
    for (Qt::Key K : {Qt::Key_Home, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Left, Qt::Key_Right}) {
        Key(Form->TrackV, K);
        EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
        EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
    }
    EXPECT_EQ(Redraws.size(), 5u);
    EXPECT_EQ(Positions(), (TAngles{10, 0, 35, 10}));
    EXPECT_TRUE(Errors.empty());
}

// Both views against the geometry and the renderer for the same selection and
// angles: the left one drawn on the picture, the right one rendered whole and
// cut or widened to the view.
TEST_F(RedrawTest, ViewsMatchTheRendererForEverySelectionAndAngle)
{
    const TRect Selections[] = {
        Rect(0, 0, 250, 250),       Rect(200, 200, 50, 80), Rect(40, 40, 40, 90),    Rect(40, 60, 90, 60),
        Rect(-100, -50, 300, 260),  Rect(400, 300, -150, -100), Rect(240, 10, 10, 240),
    };
    const TAngles Angles[] = {
        {30, 40, 50, -500}, {0, 0, 90, -500}, {89, 0, 0, 0}, {90, 0, 0, -1000}, {0, 90, 0, 10},
        {60, -90, 0, -500}, {180, 180, 180, -500}, {-180, 45, -30, -500}, {0, 0, 30, -500},
    };
    for (const TRect& Sel : Selections) {
        Drag({qreal(Sel.Left), qreal(Sel.Top)}, {qreal(Sel.Right), qreal(Sel.Bottom)});
        ASSERT_EQ(Form->Selection(), Sel);
        for (const TAngles& A : Angles) {
            SCOPED_TRACE(testing::Message() << Sel << " turned " << A);
            SetAngles(A.X, A.Y, A.Z);
            Form->TrackV->SetPosition(A.V);
            // One more redraw from the keyboard, from a known right view.
            const QImage Before = Pixels(Form->Buffer2());
            Key(Form->TrackV, Qt::Key_Home);
            const TAngles Now = Positions();
            EXPECT_TRUE(SameImage(Form->Buffer2().Image(), RenderedView(Before, Sel, Now)));
            const QImage Left = SourceWith({clBlue, bsDiagCross}, [&](TCanvas& C) {
                DrawRotatedRect(C, Sel, false, Now.X, Now.Y, Now.Z, Now.V);
                TRect Bounds;
                RotatedBoundsDeg(Sel, Bounds, Now.X, Now.Y, Now.Z, Now.V);
                C.FrameRect(Bounds);
            });
            EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
        }
        SetAngles(0, 0, 0);
    }
    EXPECT_TRUE(Errors.empty());
}

// Errors raised inside a redraw started by a key: each reported once with its
// text and a full stop, the right view left as it was, the window usable.
TEST_F(RedrawTest, ErrorsInARedrawAreReportedOnce)
{
    Drag({20, 20}, {120, 150});
    Key(Form->TrackZ, Qt::Key_Right);
    Form->TrackZ->SetPosition(0);
    const QImage Right = Pixels(Form->Buffer2());
    ASSERT_TRUE(Errors.empty());

    // Corners near the 32-bit limits, selected with all angles at 0: the
    // release runs no redraw.
    Drag({-2100000000.0, -2100000000.0}, {2100000000.0, 2100000000.0});
    EXPECT_EQ(Form->Selection(), Rect(-2100000000, -2100000000, 2100000000, 2100000000));
    EXPECT_TRUE(Errors.empty());

    // Turned by 2 degrees the outline's corners round beyond 32 bits.
    Key(Form->TrackZ, Qt::Key_PageUp);
    EXPECT_EQ(Errors, (std::vector<std::string>{"Range check error."}));
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Form->Source().Image()));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));

    // Turned by -180 degrees the outline fits, the width does not.
    Key(Form->TrackZ, Qt::Key_Home);
    EXPECT_EQ(Errors, (std::vector<std::string>{"Range check error.", "Integer overflow."}));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));

    // Still usable.
    Drag({50, 60}, {150, 160});
    Key(Form->TrackY, Qt::Key_PageDown);
    EXPECT_EQ(Errors.size(), 2u);
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), RenderedView(Right, Rect(50, 60, 150, 160), Positions())));
    EXPECT_TRUE(SameImage(Form->PaintBox2->grab().toImage(), Form->Buffer2().Image()));
}

} // namespace
