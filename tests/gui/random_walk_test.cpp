// A long seeded walk of user events through the real widgets: presses, moves
// and releases of every button anywhere (far outside the view too), drags and
// clicks on the trackbars, their keys, and the system taking a drag away.
// Ordinary use never reports an error, and both back buffers keep the size of
// their views.
#include "GuiFixture.h"

#include <random>

namespace {

// Within this distance of the view every selection, however turned, has a
// bounding box narrower than the widest row a bitmap can have (pixels of 3
// bytes, byte indexes up to 32,767).
constexpr int ScreenReach = 3500;
constexpr int WidestRow = 32768 / 3;

class RandomWalk : public GuiFixture {
protected:
    std::mt19937 Random{20240611};

    int Uniform(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Random); }

    // Mostly over and around the view, often as far as a large screen lets
    // the pointer go, rarely beyond any screen.
    QPointF AnyPoint(QWidget* Over)
    {
        const int Kind = Uniform(0, 99);
        const int Reach = Kind < 70 ? 60 : Kind < 98 ? ScreenReach : 1000000;
        return QPointF(Uniform(-Reach, Over->width() + Reach), Uniform(-Reach, Over->height() + Reach));
    }

    // Qt gives every event to the widget that took the first press until all
    // buttons are up again; otherwise to the widget the pointer is over.
    QWidget* Target(QWidget* Over) { return Held ? FGrabber : Over; }

    void Step()
    {
        QWidget* const Widgets[] = {Form->PaintBox1, Form->PaintBox1, Form->PaintBox1, Form->TrackX,
                                    Form->TrackY,    Form->TrackZ,    Form->TrackV};
        QWidget* Over = Widgets[Uniform(0, 6)];
        static constexpr Qt::MouseButton Buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton,
                                                      Qt::MiddleButton};
        const Qt::MouseButton Button = Buttons[Uniform(0, 3)];
        switch (Uniform(0, 9)) {
        case 0:
        case 1:
            if (!Held)
                FGrabber = Over;
            Send(Target(Over), QEvent::MouseButtonPress, Button, AnyPoint(Target(Over)));
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            Send(Target(Over), QEvent::MouseMove, Qt::NoButton, AnyPoint(Target(Over)));
            break;
        case 6:
        case 7:
            // Also buttons that are not down: the window must ignore those.
            Send(Target(Over), QEvent::MouseButtonRelease, Button, AnyPoint(Target(Over)));
            break;
        case 8: {
            static constexpr Qt::Key Keys[] = {Qt::Key_Left,   Qt::Key_Right,    Qt::Key_Up,   Qt::Key_Down,
                                               Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
            Key(Tracks()[Uniform(0, 3)], Keys[Uniform(0, 7)]);
            break;
        }
        default:
            if (Uniform(0, 19) == 0) {
                QEvent Deactivate(QEvent::WindowDeactivate);
                QApplication::sendEvent(Form->PaintBox1, &Deactivate);
                Held = {};
            } else {
                Key(Tracks()[Uniform(0, 3)], Uniform(0, 1) ? Qt::Key_PageUp : Qt::Key_Left);
            }
        }
    }

private:
    QWidget* FGrabber = nullptr;
};

// The one error a user can meet: a selection dragged so far beyond any screen
// that its turned bounding box is wider than a bitmap row can be.
bool Expected(const std::string& Error, const TRect& Selection, const TAngles& A)
{
    TRect Bounds;
    RotatedBoundsDeg(Selection, Bounds, A.X, A.Y, A.Z, A.V);
    const long long Width = (long long)Bounds.Right - Bounds.Left, Height = (long long)Bounds.Bottom - Bounds.Top;
    return Error == "Range check error." && Width > WidestRow && Height > 0;
}

TEST_F(RandomWalk, UserEventsNeverFailAndKeepTheBuffersAtViewSize)
{
    constexpr int Events = 6000;
    RecordRedraws();
    std::size_t Seen = 0;
    int Refused = 0;
    for (int I = 0; I < Events; ++I) {
        Step();
        const TBitmap& B1 = Form->Buffer1();
        const TBitmap& B2 = Form->Buffer2();
        ASSERT_TRUE(B1.Width() == 250 && B1.Height() == 250 && B2.Width() == 250 && B2.Height() == 250)
            << "after event " << I << ": buffers " << B1.Width() << "x" << B1.Height() << " and " << B2.Width()
            << "x" << B2.Height();
        for (; Seen < Errors.size(); ++Seen, ++Refused)
            ASSERT_TRUE(Expected(Errors[Seen], Form->Selection(), Positions()))
                << "after event " << I << ": " << Errors[Seen] << " with " << Form->Selection() << " at "
                << Positions();
    }
    // The walk turned things often, and nearly every redraw rendered.
    EXPECT_GT(Redraws.size(), std::size_t(Events / 10));
    EXPECT_LT(std::size_t(Refused), Redraws.size() / 10);
}

} // namespace
