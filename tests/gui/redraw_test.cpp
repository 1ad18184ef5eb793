// The redraw that every trackbar runs: the turned outline and its bounds on
// the left, the rendering of the turned selection on the right.
#include "GuiFixture.h"

#include <QKeyEvent>
#include <functional>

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
            EXPECT_TRUE(SameImage(Form->Buffer1().Image(), TurnedLeft(Sel, Now)));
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
    // release's redraw draws the outline, but the width overflows.
    Drag({-2100000000.0, -2100000000.0}, {2100000000.0, 2100000000.0});
    EXPECT_EQ(Form->Selection(), Rect(-2100000000, -2100000000, 2100000000, 2100000000));
    EXPECT_EQ(Errors, (std::vector<std::string>{"Integer overflow."}));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
    Errors.clear();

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

// A selection dragged far to the right, as a wide screen lets the pointer go:
// every redraw fails, the turned selection being wider than a bitmap's row.
// A press held on a track, or a held arrow key, is one action and gives one
// report however long it lasts. The report here stands in for the modal box:
// Qt's event loop runs while it is open, for longer than Qt waits before it
// repeats a page, and the box takes the release. Afterwards the window answers
// as ever.
TEST_F(RedrawTest, AHeldTrackbarReportsAFailingRedrawOnce)
{
    Drag({10, 20}, {11990, 120});
    ASSERT_EQ(Errors, (std::vector<std::string>{"Range check error."})) << "the release's redraw";
    Errors.clear();
    Application::SetErrorReport([this](const std::string& Message) {
        Errors.push_back(Message);
        // Open until its time is up or another report comes; the test counts
        // the reports afterwards.
        if (Errors.size() == 1)
            static_cast<void>(QTest::qWaitFor([this] { return Errors.size() > 1; }, 800));
    });
    const auto SendKey = [](QWidget* Target, QEvent::Type Type, bool AutoRepeat) {
        QKeyEvent Event(Type, Qt::Key_Right, Qt::NoModifier, QString(), AutoRepeat);
        QApplication::sendEvent(Target, &Event);
    };
    const QPointF OnTheTrack(Form->TrackX->width() - 6, Form->TrackX->height() / 2);
    struct Case {
        const char* Action;
        TTrackBar* Track;
        std::function<void()> Hold, LetGo;
    };
    const Case Cases[] = {
        {"press on the track of TrackX", Form->TrackX,
         [&] { Send(Form->TrackX, QEvent::MouseButtonPress, Qt::LeftButton, OnTheTrack); },
         [&] { Send(Form->TrackX, QEvent::MouseButtonRelease, Qt::LeftButton, OnTheTrack); }},
        {"hold Right on TrackY", Form->TrackY,
         [&] {
             SendKey(Form->TrackY, QEvent::KeyPress, false);
             for (int I = 0; I < 5; ++I) {
                 SendKey(Form->TrackY, QEvent::KeyRelease, true);
                 SendKey(Form->TrackY, QEvent::KeyPress, true);
             }
         },
         [&] { SendKey(Form->TrackY, QEvent::KeyRelease, false); }},
    };
    RecordRedraws();
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Action);
        Errors.clear();
        Redraws.clear();
        C.Hold();
        EXPECT_FALSE(QTest::qWaitFor([this] { return Errors.size() > 1; }, 700));
        C.LetGo();
        EXPECT_EQ(Errors, std::vector<std::string>{"Range check error."});
        EXPECT_EQ(Redraws.size(), 1u);
        EXPECT_FALSE(C.Track->isSliderDown());
    }
    EXPECT_EQ(Positions(), (TAngles{2, 1, 0, -500}));

    // A new selection that fits; its release sets the angles back to 0 with
    // one redraw each, then a click on a track redraws at the press and at
    // the release, and a key once.
    Errors.clear();
    Redraws.clear();
    Drag({50, 60}, {150, 160});
    Send(Form->TrackZ, QEvent::MouseButtonPress, Qt::LeftButton, OnTheTrack);
    Send(Form->TrackZ, QEvent::MouseButtonRelease, Qt::LeftButton, OnTheTrack);
    const QImage Before = Pixels(Form->Buffer2());
    Key(Form->TrackV, Qt::Key_Right);
    EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 1, 0, -500}, {0, 0, 0, -500}, {0, 0, 2, -500}, {0, 0, 2, -500}, {0, 0, 2, -499}}));
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), RenderedView(Before, Rect(50, 60, 150, 160), Positions())));
}

} // namespace
