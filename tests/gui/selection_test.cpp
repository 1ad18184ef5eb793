// Dragging a selection over the left view with the mouse.
#include "GuiFixture.h"

#include <QContextMenuEvent>

#include <climits>
#include <functional>

namespace {

using SelectionTest = GuiFixture;

const TBrush Hatch{clBlack, bsDiagCross};
const TBrush BlueHatch{clBlue, bsDiagCross};

TEST_F(SelectionTest, RubberBandFollowsThePointerWhileDragging)
{
    Press({20, 30});
    EXPECT_TRUE(Form->Dragging());
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), White())) << "a press alone draws nothing";
    MoveTo({60, 200});
    MoveTo({120, 90});
    const QImage Band = SourceWith(Hatch, [](TCanvas& C) { C.Rectangle(20, 30, 120, 90); });
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Band));
    EXPECT_TRUE(SameImage(Form->PaintBox1->grab().toImage(), Band)) << "the view shows its buffer";

    // The hatch paints only its lines: inside the band both the picture and
    // black lines show.
    const QImage Picture = Form->Source().Image(), Left = Form->Buffer1().Image();
    int Kept = 0, Black = 0;
    for (int Y = 31; Y < 89; ++Y)
        for (int X = 21; X < 119; ++X) {
            Kept += Left.pixel(X, Y) == Picture.pixel(X, Y);
            Black += Left.pixel(X, Y) == qRgb(0, 0, 0);
        }
    EXPECT_GT(Kept, 0);
    EXPECT_GT(Black, 0);
    EXPECT_EQ(Left.pixel(150, 150), Picture.pixel(150, 150));
    EXPECT_EQ(Left.pixel(20, 30), qRgb(0, 0, 0)) << "outlined with the pen";
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), White())) << "the right view waits for a trackbar";
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SelectionTest, ReleaseKeepsTheSelectionAsDraggedAndDrawsIt)
{
    RecordRedraws();
    Drag({200, 200}, {50, 80});
    EXPECT_FALSE(Form->Dragging());
    EXPECT_EQ(Form->Selection(), Rect(200, 200, 50, 80));
    // All angles were 0 already: the redraw runs once anyway, so the right
    // view shows the new selection and the brush is left blue.
    EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 0, 0, -500}}));
    EXPECT_TRUE(
        SameImage(Form->Buffer1().Image(), SourceWith(BlueHatch, [](TCanvas& C) { C.Rectangle(200, 200, 50, 80); })));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), RenderedView(White(), Rect(200, 200, 50, 80), {0, 0, 0, -500})));

    // Moves without a button change nothing once the drag is over.
    const QImage After = Pixels(Form->Buffer1());
    MoveTo({10, 10});
    MoveTo({100, 100});
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), After));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SelectionTest, ReleaseResetsTheAnglesOneRedrawEach)
{
    SetAngles(30, 40, 0);
    Form->TrackV->SetPosition(-200);
    RecordRedraws();
    Drag({30, 40}, {130, 190});
    EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 40, 0, -200}, {0, 0, 0, -200}}));
    EXPECT_EQ(Positions(), (TAngles{0, 0, 0, -200}));
    // The left view ends with the selection, its outline overwritten; the
    // redraws left the brush blue.
    const TRect Sel = Rect(30, 40, 130, 190);
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), SourceWith(BlueHatch, [&](TCanvas& C) { C.Rectangle(Sel); })));
    // The right view: the unrotated copy of the selection at its top-left.
    const QImage Right = Form->Buffer2().Image(), Picture = Form->Source().Image();
    EXPECT_TRUE(SameImage(Right.copy(0, 0, 100, 150), Picture.copy(30, 40, 100, 150)));
    EXPECT_TRUE(SameImage(Right.copy(100, 0, 150, 250), White(150, 250)));
    EXPECT_TRUE(SameImage(Right.copy(0, 150, 250, 100), White(250, 100)));

    // With every angle at 0 the next release redraws once: the right view
    // follows the new selection.
    Redraws.clear();
    Drag({0, 0}, {10, 10});
    EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 0, 0, -200}}));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), RenderedView(Right, Rect(0, 0, 10, 10), {0, 0, 0, -200})));
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SelectionTest, ClickWithoutMoveSelectsAnEmptyRectangle)
{
    Press({70, 80});
    Release({70, 80});
    EXPECT_EQ(Form->Selection(), Rect(70, 80, 70, 80));
    // No move set a brush: the rectangle is drawn with the one left before.
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), SourceWith({}, [](TCanvas& C) { C.Rectangle(70, 80, 70, 80); })));
    // The next redraw leaves the right view white.
    Drag({0, 0}, {250, 250});
    Form->TrackZ->SetPosition(10);
    Press({70, 80});
    Release({70, 80});
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), White()));
    EXPECT_TRUE(Errors.empty());
}

// Every direction, past every edge: the selection is kept as dragged, the
// redraws that follow render it like the renderer does, and nothing fails.
TEST_F(SelectionTest, DragsPastEveryEdgeInEveryDirection)
{
    const struct {
        QPoint From, To;
    } Rows[] = {
        {{10, 10}, {240, 240}},   {{240, 240}, {10, 10}},  {{240, 10}, {10, 240}},   {{10, 240}, {240, 10}},
        {{100, 100}, {-60, 120}}, {{100, 100}, {320, 90}}, {{100, 100}, {110, -80}}, {{100, 100}, {90, 400}},
        {{200, 200}, {-300, -250}}, {{-40, -40}, {300, 300}}, {{300, 300}, {-40, -40}}, {{125, 125}, {125, 125}},
        {{600, -50}, {-500, 700}},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << "drag (" << Row.From.x() << ", " << Row.From.y() << ") to ("
                                        << Row.To.x() << ", " << Row.To.y() << ")");
        Form->TrackZ->SetPosition(0);
        Drag(Row.From, Row.To);
        const TRect Sel = Rect(Row.From.x(), Row.From.y(), Row.To.x(), Row.To.y());
        ASSERT_EQ(Form->Selection(), Sel);
        const QImage Before = Pixels(Form->Buffer2());
        Key(Form->TrackZ, Qt::Key_PageUp);
        Key(Form->TrackY, Qt::Key_Right);
        EXPECT_EQ(Positions(), (TAngles{0, 1, 2, -500}));
        EXPECT_TRUE(SameImage(Form->Buffer2().Image(), RenderedView(RenderedView(Before, Sel, {0, 0, 2, -500}), Sel,
                                                                     {0, 1, 2, -500})));
        Form->TrackY->SetPosition(0);
    }
    EXPECT_TRUE(Errors.empty());
}

// Only the left button selects. A drag with the right or the middle button,
// over the view or released outside it, leaves the selection, the angles and
// both views as they were, and neither button ends a left drag.
TEST_F(SelectionTest, OnlyTheLeftButtonSelects)
{
    Drag({20, 30}, {120, 140});
    SetAngles(10, 20, 30);
    const QImage Left = Pixels(Form->Buffer1()), Right = Pixels(Form->Buffer2());
    RecordRedraws();
    const struct {
        const char* Name;
        Qt::MouseButton Button;
        QPointF From, Over, To;
    } Rows[] = {
        {"right", Qt::RightButton, {50, 60}, {100, 90}, {120, 100}},
        {"right", Qt::RightButton, {50, 60}, {300, 20}, {400, -30}},
        {"right", Qt::RightButton, {70, 80}, {70, 80}, {70, 80}},
        {"middle", Qt::MiddleButton, {50, 60}, {100, 90}, {120, 100}},
        {"middle", Qt::MiddleButton, {200, 10}, {-30, 300}, {-40, 310}},
        {"middle", Qt::MiddleButton, {70, 80}, {70, 80}, {70, 80}},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.Name << " button from (" << Row.From.x() << ", " << Row.From.y()
                                        << ") to (" << Row.To.x() << ", " << Row.To.y() << ")");
        Press(Row.From, Row.Button);
        EXPECT_FALSE(Form->Dragging());
        MoveTo(Row.Over);
        Release(Row.To, Row.Button);
        MoveTo({100, 100});
        EXPECT_EQ(Form->Selection(), Rect(20, 30, 120, 140));
        EXPECT_EQ(Positions(), (TAngles{10, 20, 30, -500}));
        EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
        EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
    }
    EXPECT_TRUE(Redraws.empty());

    Press({5, 5});
    MoveTo({40, 50});
    Press({40, 50}, Qt::MiddleButton);
    Release({40, 50}, Qt::MiddleButton);
    EXPECT_TRUE(Form->Dragging()) << "a middle click does not end a left drag";
    Release({50, 60});
    EXPECT_EQ(Form->Selection(), Rect(5, 5, 50, 60));
    EXPECT_TRUE(Errors.empty());
}

// A right press on either view opens the views' menu, delivered as the window
// system delivers it (the press, then the request for the menu); on the left
// view it starts no selection.
TEST_F(SelectionTest, RightPressOpensTheViewMenu)
{
    const std::string Menu =
        "Undo, Redo, Open\u2026, Save\u2026, Copy, Copy command line, Select all, Reset turn, Perspective, Sampling";
    for (TPaintBox* View : {Form->PaintBox1, Form->PaintBox2}) {
        SCOPED_TRACE(View->objectName().toStdString());
        const QPoint At = View->mapTo(Form.get(), QPoint(60, 70));
        const QStringList Opened =
            OpenedMenu([&] { QTest::mousePress(Form->windowHandle(), Qt::RightButton, {}, At); });
        EXPECT_EQ(Opened.join(u", ").toStdString(), Menu);
        QTest::mouseRelease(Form->windowHandle(), Qt::RightButton, {}, At);
        EXPECT_FALSE(Form->Dragging());
        EXPECT_EQ(Form->Selection(), Rect(0, 0, 1, 1));
        EXPECT_TRUE(SameImage(Form->Buffer1().Image(), White()));
    }
    EXPECT_TRUE(Errors.empty());
}

// Whatever takes the focus or the pointer during a drag ends it without a
// selection: the selection, the angles and both views stay as they were, and
// the moves and the release that follow (once the dialog or the menu has
// closed) select nothing. A dialog ends the drag itself also where the system
// would not: with the window inactive, its opening deactivates nothing.
TEST_F(SelectionTest, InterruptedDragKeepsTheSelection)
{
    QWidget Other;
    Other.resize(50, 50);
    Other.show();
    const auto Send = [](QWidget* Target, QEvent::Type Type) {
        QEvent Event(Type);
        QApplication::sendEvent(Target, &Event);
    };
    const struct {
        const char* Name;
        bool Active;
        std::function<void()> Interrupt;
    } Rows[] = {
        {"another window takes the focus", true, [&] { QApplication::setActiveWindow(&Other); }},
        {"the window is deactivated", true, [&] { Send(Form.get(), QEvent::WindowDeactivate); }},
        {"another widget takes the pointer", true, [&] { Send(Form->PaintBox1, QEvent::UngrabMouse); }},
        {"Ctrl+S, Escape in the dialog", true,
         [&] { CloseWhatOpens([&] { QTest::keyClick(Form->TrackX, Qt::Key_S, Qt::ControlModifier); }); }},
        {"Ctrl+O, Escape in the dialog", true,
         [&] { CloseWhatOpens([&] { QTest::keyClick(Form->TrackX, Qt::Key_O, Qt::ControlModifier); }); }},
        {"Save, inactive", false, [&] { CloseWhatOpens([&] { Form->SaveAction()->trigger(); }); }},
        {"Open, inactive", false, [&] { CloseWhatOpens([&] { Form->OpenAction()->trigger(); }); }},
        {"a right click opens the menu", true,
         [&] {
             Press({150, 160}, Qt::RightButton);
             CloseWhatOpens([&] {
                 QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(150, 160),
                                         Form->PaintBox1->mapToGlobal(QPoint(150, 160)));
                 QApplication::sendEvent(Form->PaintBox1, &Event);
             });
             Release({150, 160}, Qt::RightButton);
         }},
    };
    Drag({20, 30}, {120, 140});
    SetAngles(10, 20, 30);
    const QImage Left = Pixels(Form->Buffer1()), Right = Pixels(Form->Buffer2());
    RecordRedraws();
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        QApplication::setActiveWindow(Row.Active ? Form.get() : nullptr);
        Press({200, 210});
        MoveTo({300, 310});
        Row.Interrupt();
        EXPECT_FALSE(Form->Dragging());
        EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left)) << "the rubber band is gone";
        MoveTo({-10, -10});
        Release({-10, -10});
        EXPECT_EQ(Form->Selection(), Rect(20, 30, 120, 140));
        EXPECT_EQ(Positions(), (TAngles{10, 20, 30, -500}));
        EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
        EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
    }
    EXPECT_TRUE(Redraws.empty());
    Drag({5, 5}, {50, 60});
    EXPECT_EQ(Form->Selection(), Rect(5, 5, 50, 60)) << "the next drag selects as ever";
    EXPECT_TRUE(Errors.empty());
}

// Corners near the 32-bit limits, reached through the mouse: the selection is
// stored before the redraws of the release run, and an error in one of them
// ends the release there, reported once.
TEST_F(SelectionTest, ExtremeSelectionEndsTheReleaseWithTheError)
{
    SetAngles(10, 0, 45);
    const QImage Right = Pixels(Form->Buffer2());
    RecordRedraws();
    Press({-2000000000.0, -2000000000.0});
    MoveTo({0, 0});
    Release({2000000000.0, 2000000000.0});
    EXPECT_FALSE(Form->Dragging());
    EXPECT_EQ(Form->Selection(), Rect(-2000000000, -2000000000, 2000000000, 2000000000));
    // TrackX's reset redrew with (0, 0, 45): the turned outline's corners lie
    // beyond 32 bits when rounded for drawing.
    EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 0, 45, -500}}));
    EXPECT_EQ(Errors, (std::vector<std::string>{"Range check error."}));
    EXPECT_EQ(Form->TrackZ->Position(), 45) << "the remaining resets did not run";
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Form->Source().Image()))
        << "the failed redraw had only copied the picture; the release drew no rectangle";
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));

    // The release called directly lets the error out. With all angles back at
    // 0 the outline fits, but the selection's width overflows in the renderer,
    // which then leaves the right view as it was.
    Errors.clear();
    Redraws.clear();
    Form->PaintBox1MouseDown(Form->PaintBox1, mbLeft, 0, INT_MIN, INT_MIN);
    try {
        Form->PaintBox1MouseUp(Form->PaintBox1, mbLeft, 0, INT_MAX, INT_MAX);
        ADD_FAILURE() << "no error";
    } catch (const EError& E) {
        EXPECT_STREQ(E.what(), "Integer overflow");
    }
    EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 0, 0, -500}}));
    EXPECT_EQ(Form->Selection(), Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    EXPECT_FALSE(Form->Dragging());
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
    EXPECT_TRUE(Errors.empty()) << "nothing reported on the way out";

    // The window stays usable.
    Drag({10, 20}, {60, 90});
    Key(Form->TrackZ, Qt::Key_Right);
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), RenderedView(Right, Rect(10, 20, 60, 90), {0, 0, 1, -500})));
    EXPECT_TRUE(Errors.empty());
}

} // namespace
