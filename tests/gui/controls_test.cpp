// The controls driven through Qt's own test events, offscreen.
#include "widgets/Application.h"
#include "widgets/Controls.h"
#include "widgets/TrackBar.h"
#include "pixels/Errors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// Replaces the message box for the length of a test and keeps what it shows.
struct TCollectedReports {
    std::vector<std::string> Messages;
    // Held by value so the destructor can put it back. Nested collectors unwind in reverse order,
    // each handing the report back to the one around it.
    Application::TErrorReport Previous;
    TCollectedReports()
    {
        // The recorder captures this, so the collector has to stay at one address for as long as
        // it is installed. Use it as a plain local and do not copy it.
        Previous = Application::SetErrorReport([this](const std::string& M) { Messages.push_back(M); });
    }
    ~TCollectedReports() { Application::SetErrorReport(Previous); }
};

// ------------------------------------------------------------ error report

TEST(ErrorReport, MessageEndsWithExactlyOneFullStop)
{
    struct Case {
        std::string Text, Expected;
    };
    // A stop is appended only when the text does not already end in one. Two trailing dots are
    // therefore left as two, neither trimmed to one nor grown to three.
    const Case Cases[] = {
        {"Range check error", "Range check error."},
        {"Integer overflow", "Integer overflow."},
        {"Already a sentence.", "Already a sentence."},
        {"Ends in dots..", "Ends in dots.."},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(Application::ErrorMessage(std::runtime_error(C.Text)), C.Expected);
    }
    EXPECT_EQ(Application::ErrorMessage(ERangeError()), "Range check error.");
    // The text of std::bad_alloc::what() is up to the standard library, so this message has to be
    // chosen by exception type rather than taken from what().
    EXPECT_EQ(Application::ErrorMessage(std::bad_alloc()), "Out of memory.");
}

TEST(ErrorReport, GuardReportsOnceAndSwallows)
{
    TCollectedReports Reports;
    Application::Guard([] { throw EInvalidOp(); });
    Application::Guard([] { throw std::bad_alloc(); });
    // An int is no std::exception and carries no text to show, so the report falls back to a fixed
    // message.
    Application::Guard([] { throw 42; });
    // A call that succeeds adds nothing, which is why four calls leave three messages.
    Application::Guard([] {});
    EXPECT_EQ(Reports.Messages,
              (std::vector<std::string>{"Invalid floating point operation.", "Out of memory.", "Unknown error."}));
}

// What the failed handler belongs to is ended before the report opens; a
// handler that succeeds ends nothing.
TEST(ErrorReport, GuardEndsTheActionBeforeReporting)
{
    // Both the end action and the report write into this one list, so their relative order shows
    // up in the comparison.
    std::vector<std::string> Order;
    const Application::TErrorReport Previous =
        Application::SetErrorReport([&](const std::string& M) { Order.push_back("report " + M); });
    const auto End = [&] { Order.push_back("end"); };
    // Succeeds, so it leaves neither an "end" nor a report in Order.
    Application::Guard([] {}, End);
    Application::Guard([] { throw ERangeError(); }, End);
    // Here the end action throws as well. The second error is swallowed, and the report still
    // speaks of the first one, the 42, as "Unknown error." and not as an integer overflow.
    Application::Guard([] { throw 42; }, [&] {
        Order.push_back("end");
        throw EIntOverflow();
    });
    // The recorder refers to the local Order, so it must be taken out before this test returns.
    Application::SetErrorReport(Previous);
    EXPECT_EQ(Order, (std::vector<std::string>{"end", "report Range check error.", "end", "report Unknown error."}));
}

TEST(ErrorReport, SetErrorReportReturnsThePreviousOne)
{
    TCollectedReports Outer;
    {
        TCollectedReports Inner;
        Application::ShowException(EIntOverflow());
        EXPECT_EQ(Inner.Messages, std::vector<std::string>{"Integer overflow."});
    }
    // Inner has gone out of scope and its destructor has reinstalled Outer's recorder, so this
    // error lands in Outer.
    Application::ShowException(ERangeError());
    // Exactly one message also shows that the overflow shown while Inner was installed did not
    // reach Outer.
    EXPECT_EQ(Outer.Messages, std::vector<std::string>{"Range check error."});
}

// ------------------------------------------------------------ trackbar

// A trackbar as the window sets them up, with a handler that notes the
// position it sees each time it runs.
class TrackBarTest : public ::testing::Test {
protected:
    // A subclass is needed because initStyleOption and repeatAction are protected in Qt's slider
    // classes.
    struct TBar : TTrackBar {
        // Asks the style where the handle is drawn for the current value. The rectangle is a
        // snapshot: fetch it again after the position, range or size has changed.
        QRect Thumb() const
        {
            QStyleOptionSlider Opt;
            initStyleOption(&Opt);
            return style()->subControlRect(QStyle::CC_Slider, &Opt, QStyle::SC_SliderHandle, this);
        }
        using TTrackBar::repeatAction;
    };
    TBar Bar;
    // The position at each run of the handler, in order. Tests clear it after setting a start
    // value, so that only the input under test is counted.
    std::vector<int> Seen;

    void SetUp() override
    {
        Bar.setRange(-180, 180);
        Bar.setSingleStep(1);
        Bar.setPageStep(2);
        Bar.setValue(0);
        Bar.resize(300, 33);
        Bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Bar));
        // Installed last, so that nothing done while setting the bar up can end up in Seen.
        Bar.OnChange = [this](QObject* Sender) {
            EXPECT_EQ(Sender, &Bar);
            Seen.push_back(Bar.Position());
        };
    }
};

TEST_F(TrackBarTest, EveryKeyActionRunsOnceWithThePositionApplied)
{
    struct Case {
        int Start;
        Qt::Key Key;
        int Expected;
    };
    // A key at the end of the range still counts as a run: Right at 180 leaves 180 and Seen is
    // {180}. A page that would overshoot is cut, so PageUp from 179 gives 180 and not 181.
    const Case Cases[] = {
        {0, Qt::Key_Right, 1},       {0, Qt::Key_Left, -1},        {179, Qt::Key_Right, 180},
        {180, Qt::Key_Right, 180},   {-180, Qt::Key_Left, -180},   {-180, Qt::Key_Down, -180},
        {0, Qt::Key_PageUp, 2},      {179, Qt::Key_PageUp, 180},   {180, Qt::Key_PageUp, 180},
        {-179, Qt::Key_PageDown, -180}, {5, Qt::Key_Home, -180},   {-180, Qt::Key_Home, -180},
        {5, Qt::Key_End, 180},       {180, Qt::Key_End, 180},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << "start " << C.Start << " key " << C.Key);
        Bar.setValue(C.Start);
        Seen.clear();
        QTest::keyClick(&Bar, C.Key);
        EXPECT_EQ(Bar.Position(), C.Expected);
        // One entry only, and it is the new position. A handler run before the key was applied
        // would have noted C.Start instead.
        EXPECT_EQ(Seen, std::vector<int>{C.Expected});
    }
}

TEST_F(TrackBarTest, KeysThatAreNoTrackbarKeysRunNothing)
{
    QTest::keyClick(&Bar, Qt::Key_A);
    QTest::keyClick(&Bar, Qt::Key_Tab);
    EXPECT_TRUE(Seen.empty());
}

TEST_F(TrackBarTest, SetPositionRunsOnlyWhenThePositionChanges)
{
    struct Case {
        int Start, Set, Expected;
        bool Runs;
    };
    // What counts is the position after clipping. Setting 500 from 0 gives 180 and runs the
    // handler; setting 500 from 180 clips to the same 180 and runs nothing.
    const Case Cases[] = {
        {0, 0, 0, false},       {0, 30, 30, true},       {30, 0, 0, true},
        {0, 500, 180, true},    {180, 500, 180, false},  {-180, -181, -180, false},
        {0, -181, -180, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Start << " -> " << C.Set);
        Bar.setValue(C.Start);
        Seen.clear();
        Bar.SetPosition(C.Set);
        EXPECT_EQ(Bar.Position(), C.Expected);
        EXPECT_EQ(Seen, C.Runs ? std::vector<int>{C.Expected} : std::vector<int>{});
    }
}

TEST_F(TrackBarTest, NothingRunsWithoutAHandler)
{
    Bar.OnChange = nullptr;
    Bar.SetPosition(40);
    QTest::keyClick(&Bar, Qt::Key_Right);
    // SetPosition brought it to 40 and the key added the single step of 1, both with an empty
    // OnChange that must not be called.
    EXPECT_EQ(Bar.Position(), 41);
}

TEST_F(TrackBarTest, ErrorInSetPositionReachesTheCaller)
{
    TCollectedReports Reports;
    Bar.OnChange = [](QObject*) { throw ERangeError(); };
    // A change made in code has a caller that can handle the error, so the exception passes
    // through to it. The error report is not involved.
    EXPECT_THROW(Bar.SetPosition(10), ERangeError);
    // The position is applied before the handler runs and is not rolled back when the handler
    // throws.
    EXPECT_EQ(Bar.Position(), 10);
    EXPECT_TRUE(Reports.Messages.empty());
}

TEST_F(TrackBarTest, ErrorFromAKeyIsReportedOnceAndGoesNoFurther)
{
    TCollectedReports Reports;
    Bar.OnChange = [](QObject*) { throw EIntOverflow(); };
    // A key has no caller of ours to catch the error, and exceptions must not travel through Qt's
    // event delivery. The error therefore ends in the report.
    QTest::keyClick(&Bar, Qt::Key_Right);
    EXPECT_EQ(Bar.Position(), 1);
    EXPECT_EQ(Reports.Messages, std::vector<std::string>{"Integer overflow."});
    // Still usable afterwards.
    Bar.OnChange = [this](QObject*) { Seen.push_back(Bar.Position()); };
    QTest::keyClick(&Bar, Qt::Key_Right);
    EXPECT_EQ(Seen, std::vector<int>{2});
}

TEST_F(TrackBarTest, ThumbDragRunsForEveryMoveAndForTheRelease)
{
    // Pressing on the centre takes hold of the thumb. A press beside it would page the track
    // instead.
    const QPoint Grip = Bar.Thumb().center();
    QTest::mousePress(&Bar, Qt::LeftButton, {}, Grip);
    // Taking hold of the thumb is not yet a notification.
    EXPECT_TRUE(Seen.empty());
    std::vector<int> After;
    // Both offsets are measured from Grip, not from the previous move, so the thumb travels 45
    // pixels in all.
    for (int Dx : {20, 45}) {
        QTest::mouseMove(&Bar, Grip + QPoint(Dx, 0));
        After.push_back(Bar.Position());
    }
    QTest::mouseRelease(&Bar, Qt::LeftButton, {}, Grip + QPoint(45, 0));
    After.push_back(Bar.Position());
    EXPECT_GT(After[0], 0);
    EXPECT_GT(After[1], After[0]);
    // The release leaves the thumb where it is and still runs the handler.
    EXPECT_EQ(After[2], After[1]);
    // Three runs are expected, one for each move and one for the release, each seeing the position
    // that was current at that moment.
    EXPECT_EQ(Seen, After);
}

TEST_F(TrackBarTest, ReleasingTheThumbUnmovedStillRuns)
{
    const QPoint Grip = Bar.Thumb().center();
    QTest::mouseClick(&Bar, Qt::LeftButton, {}, Grip);
    EXPECT_EQ(Bar.Position(), 0);
    // The position never changed, so this single run can only come from the release.
    EXPECT_EQ(Seen, std::vector<int>{0});
}

// The press pages once; letting go of the track is a notification too, like
// letting go of the thumb.
TEST_F(TrackBarTest, ClickOnTheTrackStepsAPageAndRunsAgainAtTheRelease)
{
    const QRect Thumb = Bar.Thumb();
    // Three pixels from the right end is far beyond the thumb, which stands in the middle at 0, so
    // the press pages up by the page step of 2.
    QTest::mouseClick(&Bar, Qt::LeftButton, {}, QPoint(Bar.width() - 3, Thumb.center().y()));
    EXPECT_EQ(Bar.Position(), 2);
    EXPECT_EQ(Seen, (std::vector<int>{2, 2}));
    Seen.clear();
    QTest::mouseClick(&Bar, Qt::LeftButton, {}, QPoint(2, Thumb.center().y()));
    EXPECT_EQ(Bar.Position(), 0);
    EXPECT_EQ(Seen, (std::vector<int>{0, 0}));
}

TEST_F(TrackBarTest, WheelRunsOnceWithThePositionApplied)
{
    // An angle delta of 120 is one notch of an ordinary wheel. The point is about the middle of
    // the 300 x 33 bar.
    QWheelEvent Wheel(QPointF(150, 16), Bar.mapToGlobal(QPointF(150, 16)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Bar, &Wheel);
    // How far a notch goes depends on Qt's wheel settings, so the test asks only that the position
    // moved and that the handler saw the result.
    EXPECT_NE(Bar.Position(), 0);
    EXPECT_EQ(Seen, std::vector<int>{Bar.Position()});
}

// Holding the button on the track: Qt's timer pages the thumb towards the
// pointer, one run per page, until the thumb is under the pointer; then
// nothing more runs while the button stays down, and its release runs once
// (as after a click on the track). With a large page Qt ends the paging itself by
// putting the thumb under the pointer; that move runs once too.
TEST_F(TrackBarTest, HoldOnTheTrackPagesUntilTheThumbIsUnderThePointer)
{
    struct Case {
        int PageStep, Beyond;
    };
    // With a page of 2 the thumb creeps up to the pointer in many small runs. With a page of 30 it
    // comes near in big jumps, which is where a last partial move can occur.
    const Case Cases[] = {{2, 12}, {30, 60}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << "page " << C.PageStep << ", pointer " << C.Beyond << " px beyond the thumb");
        Bar.setValue(0);
        Bar.setPageStep(C.PageStep);
        Seen.clear();
        // The spy serves for its wait(), which returns true as soon as an action is triggered and
        // false once the time has passed without one.
        QSignalSpy Actions(&Bar, &QAbstractSlider::actionTriggered);
        // Measured while the thumb still stands at 0. The pointer stays put from here on and the
        // thumb moves towards it.
        const QPoint Pointer(Bar.Thumb().right() + C.Beyond, Bar.Thumb().center().y());
        QTest::mousePress(&Bar, Qt::LeftButton, {}, Pointer);
        // Qt repeats every 50 ms after a first wait of 500 ms; nothing for a
        // second means the paging has stopped.
        for (int I = 0; I < 100 && Actions.wait(1000); ++I) {
        }
        const QRect Thumb = Bar.Thumb();
        EXPECT_TRUE(Thumb.left() <= Pointer.x() && Pointer.x() <= Thumb.right())
            << "thumb " << Thumb.left() << ".." << Thumb.right() << ", pointer " << Pointer.x();
        // The press accounts for the first run, so a second one must have come from the timer. The
        // checks below also index the last two entries.
        ASSERT_GE(Seen.size(), 2u) << "the timer paged";
        EXPECT_EQ(Seen.back(), Bar.Position());
        // Each run but the last must be a whole number of pages: 2, 4, 6 and so on, or 30, 60. The
        // last is left out because it may be the shorter move that puts the thumb under the
        // pointer.
        for (size_t I = 0; I + 1 < Seen.size(); ++I)
            EXPECT_EQ(Seen[I], C.PageStep * int(I + 1)) << "run " << I;
        EXPECT_GT(Seen.back(), Seen[Seen.size() - 2]) << "every run moved the thumb";
        EXPECT_EQ(Bar.repeatAction(), QAbstractSlider::SliderNoAction);

        // The release adds one more run at the unchanged position, so the expected list is the
        // present one with its last position repeated.
        std::vector<int> AtRelease = Seen;
        AtRelease.push_back(Bar.Position());
        QTest::mouseRelease(&Bar, Qt::LeftButton, {}, Pointer);
        EXPECT_EQ(Seen, AtRelease);
    }
}

// An error from the handler ends the user's action that raised it, before the
// report: Qt's page repeat, the thumb's drag, a key's auto-repeat. The report
// here behaves like the modal message box: it runs Qt's event loop while it is
// open, for longer than Qt waits before its first repeat, and the mouse
// release or the key release happens meanwhile, so the trackbar never sees it.
TEST_F(TrackBarTest, AnErrorEndsTheActionThatRaisedIt)
{
    // Events are built by hand because QTest's key functions cannot mark an event as an
    // auto-repeat.
    const auto KeyEvent = [this](QEvent::Type Type, bool AutoRepeat) {
        QKeyEvent Event(Type, Qt::Key_Right, Qt::NoModifier, QString(), AutoRepeat);
        QApplication::sendEvent(&Bar, &Event);
    };
    struct Case {
        const char* Action;
        // Start raises the error. GoOn sends the input that would carry the action on if it had
        // not been ended.
        std::function<void()> Start, GoOn;
        // The position expected after Start, or -1 where it depends on the style's pixel geometry
        // and is only checked for staying the same.
        int Position;
    };
    const int Y = Bar.Thumb().center().y(), Grip = Bar.Thumb().center().x();
    const Case Cases[] = {
        {"hold on the track",
         [&] { QTest::mousePress(&Bar, Qt::LeftButton, {}, QPoint(Bar.width() - 3, Y)); },
         [] {}, 2},
        {"drag the thumb",
         [&] {
             QTest::mousePress(&Bar, Qt::LeftButton, {}, QPoint(Grip, Y));
             // The press alone runs nothing, so it is this move that makes the handler throw.
             QTest::mouseMove(&Bar, QPoint(Grip + 20, Y));
         },
         [&] {
             QTest::mouseMove(&Bar, QPoint(Grip + 40, Y));
             QTest::mouseMove(&Bar, QPoint(Grip + 60, Y));
         },
         -1},
        {"hold a key",
         [&] { KeyEvent(QEvent::KeyPress, false); },
         [&] {
             // Auto-repeat comes as release and press pairs marked as repeats.
             for (int I = 0; I < 5; ++I) {
                 KeyEvent(QEvent::KeyRelease, true);
                 KeyEvent(QEvent::KeyPress, true);
             }
         },
         1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Action);
        // Done before the throwing handler is installed below, so returning to 0 cannot itself
        // raise an error, in later rounds either.
        Bar.setValue(0);
        QSignalSpy Actions(&Bar, &QAbstractSlider::actionTriggered);
        TCollectedReports Reports;
        std::vector<std::string>& Messages = Reports.Messages;
        // Takes the place of the collector's own recorder while keeping its list. The collector's
        // destructor still restores the report that was there before the test.
        Application::SetErrorReport([&](const std::string& M) {
            Messages.push_back(M);
            // Only the first report waits. A second one, which would be a failure, is noted
            // without opening another nested event loop.
            if (Messages.size() == 1)
                Actions.wait(800);
        });
        Bar.OnChange = [](QObject*) { throw ERangeError(); };
        C.Start();
        ASSERT_EQ(Messages, std::vector<std::string>{"Range check error."});
        const int Position = Bar.Position();
        if (C.Position >= 0) {
            EXPECT_EQ(Position, C.Position);
        }
        C.GoOn();
        // Qt's first repeat would come after 500 ms, so 700 ms without an action shows that no
        // timer is left running. For the hold on the track, whose GoOn is empty, this wait is the
        // main check.
        EXPECT_FALSE(Actions.wait(700)) << "the action went on";
        EXPECT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Bar.Position(), Position);
        EXPECT_EQ(Bar.repeatAction(), QAbstractSlider::SliderNoAction);
        EXPECT_FALSE(Bar.isSliderDown());
        // The real releases come, late; then the trackbar answers as ever.
        QTest::mouseRelease(&Bar, Qt::LeftButton, {}, QPoint(Grip, Y));
        KeyEvent(QEvent::KeyRelease, false);
        // The throwing handler is still in place here, so a notification caused by a late release
        // would have added a second message.
        EXPECT_EQ(Messages.size(), 1u);
        Bar.OnChange = [this](QObject*) { Seen.push_back(Bar.Position()); };
        Seen.clear();
        KeyEvent(QEvent::KeyPress, false);
        KeyEvent(QEvent::KeyPress, true);
        KeyEvent(QEvent::KeyRelease, false);
        QTest::mouseClick(&Bar, Qt::LeftButton, {}, QPoint(Bar.width() - 3, Y));
        // The key press adds 1, its auto-repeat another 1, the click pages by 2, and the click's
        // release runs once more in place. After the hold on the track, where Position is 2, that
        // makes 3, 4, 6, 6.
        EXPECT_EQ(Seen, (std::vector<int>{Position + 1, Position + 2, Position + 4, Position + 4}));
    }
}

// ------------------------------------------------------------ paint box

class PaintBoxTest : public ::testing::Test {
protected:
    enum Kind { Down, Move, Up, Cancel };
    struct Event {
        Kind What;
        // Moves and cancellations carry no button; the recorders fill in mbLeft there so that
        // whole events can be compared.
        TMouseButton Button;
        TShiftState Shift;
        int X, Y;
        bool operator==(const Event&) const = default;
    };
    // gtest prints failed comparisons with this. As a friend of the class that Event is nested in,
    // it is found by argument-dependent lookup.
    friend std::ostream& operator<<(std::ostream& Os, const Event& E)
    {
        return Os << "{" << E.What << " b" << E.Button << " s" << E.Shift << " " << E.X << "," << E.Y << "}";
    }

    QWidget Window;
    // Owned by Window as its child, so it is not deleted here.
    TPaintBox* Box = new TPaintBox(&Window);
    std::vector<Event> Events;

    void SetUp() override
    {
        Window.resize(400, 400);
        Box->setGeometry(50, 50, 250, 250);
        Box->OnMouseDown = [this](QObject*, TMouseButton B, TShiftState S, int X, int Y) {
            Events.push_back({Down, B, S, X, Y});
        };
        Box->OnMouseMove = [this](QObject*, TShiftState S, int X, int Y) {
            Events.push_back({Move, mbLeft, S, X, Y});
        };
        Box->OnMouseUp = [this](QObject*, TMouseButton B, TShiftState S, int X, int Y) {
            Events.push_back({Up, B, S, X, Y});
        };
        Window.show();
        // The box reacts to its window losing activation, so each test has to start with the
        // window active.
        QApplication::setActiveWindow(&Window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
};

TEST_F(PaintBoxTest, HeldButtonKeepsReachingTheBoxOutsideIt)
{
    struct Case {
        Qt::MouseButton QtButton;
        TMouseButton Button;
        // The state bit of the pressed button, expected in the shift state from the press until
        // just before the release.
        TShiftState Held;
        Qt::KeyboardModifiers Mods;
        TShiftState Keys;
    };
    const Case Cases[] = {
        {Qt::LeftButton, mbLeft, ssLeft, {}, 0},
        {Qt::RightButton, mbRight, ssRight, {}, 0},
        {Qt::MiddleButton, mbMiddle, ssMiddle, {}, 0},
        {Qt::LeftButton, mbLeft, ssLeft, Qt::ShiftModifier | Qt::ControlModifier, ssShift | ssCtrl},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << "button " << C.Button << " keys " << C.Keys);
        Events.clear();
        QTest::mousePress(Box, C.QtButton, C.Mods, QPoint(10, 20));
        QTest::mouseMove(Box, QPoint(-20, 300));
        QTest::mouseMove(Box, QPoint(270, -5));
        // The box sits at (50, 50) in the window, so this point is (450, 20) there, outside the
        // 400 pixel wide window as well as the box.
        QTest::mouseRelease(Box, C.QtButton, C.Mods, QPoint(400, -30));
        // The press already counts its button as held and the release no longer does. QTest's
        // mouseMove passes no modifiers, so moves show the button alone. In the last case the
        // states are shift, ctrl and left; left; left; then shift and ctrl.
        const std::vector<Event> Expected = {
            {Down, C.Button, C.Keys | C.Held, 10, 20},
            {Move, mbLeft, C.Held, -20, 300},
            {Move, mbLeft, C.Held, 270, -5},
            {Up, C.Button, C.Keys, 400, -30},
        };
        EXPECT_EQ(Events, Expected);
    }
}

TEST_F(PaintBoxTest, MovesWithoutAButtonReachTheBox)
{
    QTest::mouseMove(Box, QPoint(100, 120));
    ASSERT_FALSE(Events.empty());
    const Event& Last = Events.back();
    EXPECT_EQ(Last.What, Move);
    // Only the button bits are masked out and tested, so the check does not depend on the other
    // bits of the state.
    EXPECT_EQ(Last.Shift & (ssLeft | ssRight | ssMiddle), 0u);
    EXPECT_EQ(QPoint(Last.X, Last.Y), QPoint(100, 120));
}

TEST_F(PaintBoxTest, LosingActivationEndsTheDragAtMinusOne)
{
    QTest::mousePress(Box, Qt::LeftButton, {}, QPoint(30, 40));
    QWidget Other;
    Other.resize(50, 50);
    Other.show();
    QApplication::setActiveWindow(&Other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Other));
    ASSERT_FALSE(Events.empty());
    // The closing event has no real pointer position, hence -1, -1, and its state is 0 because the
    // button no longer counts as held.
    EXPECT_EQ(Events.back(), (Event{Up, mbLeft, 0, -1, -1}));
    // Qt's own release of that button comes later and is not a second one.
    const size_t Count = Events.size();
    QApplication::setActiveWindow(&Window);
    QTest::mouseRelease(Box, Qt::LeftButton, {}, QPoint(30, 40));
    // Only events after Count matter. Moves may still arrive when the window is activated again; a
    // second Up may not.
    for (size_t I = Count; I < Events.size(); ++I)
        EXPECT_NE(Events[I].What, Up);
}

// A drag the system takes away is announced as cancelled, then each button
// still held ends at (-1, -1); with no button held nothing is announced.
TEST_F(PaintBoxTest, ATakenDragIsCancelledBeforeItsReleases)
{
    Box->OnMouseCancel = [this](QObject*) { Events.push_back({Cancel, mbLeft, 0, 0, 0}); };
    QEvent Ungrab(QEvent::UngrabMouse);
    // No button is held yet, so losing the mouse must stay silent. The same event object is sent
    // again below with two buttons down.
    QApplication::sendEvent(Box, &Ungrab);
    EXPECT_TRUE(Events.empty());
    QTest::mousePress(Box, Qt::LeftButton, {}, QPoint(30, 40));
    QTest::mousePress(Box, Qt::MiddleButton, {}, QPoint(30, 40));
    Events.clear();
    QApplication::sendEvent(Box, &Ungrab);
    // The state shrinks as the buttons are ended one by one: the left button's Up still reports
    // the middle one as held, and the middle button's Up reports none.
    EXPECT_EQ(Events, (std::vector<Event>{{Cancel, mbLeft, 0, 0, 0}, {Up, mbLeft, ssMiddle, -1, -1},
                                          {Up, mbMiddle, 0, -1, -1}}));
    Events.clear();
    QTest::mouseRelease(Box, Qt::MiddleButton, {}, QPoint(30, 40));
    QTest::mouseRelease(Box, Qt::LeftButton, {}, QPoint(30, 40));
    // Both buttons were ended by the ungrab, so their real releases must not produce a second Up.
    EXPECT_TRUE(Events.empty());
}

TEST_F(PaintBoxTest, RepaintPaintsBeforeReturning)
{
    int Painted = 0;
    Box->SetControlStyle(csOpaque);
    EXPECT_TRUE(Box->testAttribute(Qt::WA_OpaquePaintEvent));
    Box->OnPaint = [&](QObject* Sender) {
        EXPECT_EQ(Sender, Box);
        // An ASSERT returns from the lambda at once, so without a painter Painted would stay 0 and
        // the count below would fail too.
        ASSERT_NE(Box->Canvas().Painter(), nullptr);
        ++Painted;
    };
    Box->Repaint();
    // No event loop has run since the call, so the count is 1 only if Repaint painted
    // synchronously.
    EXPECT_EQ(Painted, 1);
    // The canvas exists only while OnPaint runs; asking for it at any other time throws.
    EXPECT_THROW(Box->Canvas(), std::logic_error);
}

TEST_F(PaintBoxTest, ErrorWhilePaintingIsReportedOnce)
{
    TCollectedReports Reports;
    Box->OnPaint = [](QObject*) { throw ERangeError(); };
    Box->Repaint();
    EXPECT_EQ(Reports.Messages, std::vector<std::string>{"Range check error."});
    // The canvas is withdrawn even when the handler leaves by an exception, so no painter outlives
    // its paint event.
    EXPECT_THROW(Box->Canvas(), std::logic_error);
}

TEST_F(PaintBoxTest, WithoutOpaqueTheBackgroundIsTheWindowColour)
{
    // Paints nothing, so whatever the shot shows is the background the box gets when csOpaque is
    // not set.
    Box->OnPaint = [](QObject*) {};
    const QImage Shot = Box->grab().toImage();
    EXPECT_EQ(Shot.pixelColor(5, 5), Box->palette().window().color());
}

// ------------------------------------------------------------ image

TEST(ImageTest, ShowsThePictureUnscaledFromTheCorner)
{
    TImage Image;
    // Much smaller than the 250 x 250 picture, so scaling, centring or an offset would show up in
    // the pixel comparison.
    Image.resize(33, 33);
    Image.SetPictureFile(":/picture.bmp");
    EXPECT_EQ(Image.PictureFile(), ":/picture.bmp");
    ASSERT_FALSE(Image.Picture().isNull());
    EXPECT_EQ(Image.Picture().format(), QImage::Format_Indexed8);
    EXPECT_EQ(Image.Picture().size(), QSize(250, 250));
    const QImage Shot = Image.grab().toImage();
    ASSERT_EQ(Shot.size(), QSize(33, 33));
    // The mask drops the alpha byte, which may differ between the grabbed image and the indexed
    // picture; only the colours have to match.
    for (int Y = 0; Y < 33; ++Y)
        for (int X = 0; X < 33; ++X)
            ASSERT_EQ(Shot.pixel(X, Y) & 0xFFFFFF, Image.Picture().pixel(X, Y) & 0xFFFFFF) << X << "," << Y;
}

} // namespace
