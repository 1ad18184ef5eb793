// The trackbar: Qt's slider with the change rule applied to every way a user
// can move it (keys, the track, the thumb, the wheel) and to SetPosition.
#include "widgets/TrackBar.h"

#include "widgets/Application.h"
#include "widgets/Pointer.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWheelEvent>
#include <utility>

TTrackBar::TTrackBar(QWidget* Parent) : QSlider(Qt::Horizontal, Parent)
{
    // Qt announces an action before it applies the new value, so the
    // notifications are only counted here and OnChange runs once the event
    // that caused them is done (see UserAction). Counted only while a user
    // event is being handled: a value set in code is announced by SetPosition.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) {
        if (FInUserAction)
            ++FNotifications;
    });
    // Letting go of the thumb is a notification of its own, even where the
    // thumb stays.
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        if (FInUserAction)
            ++FNotifications;
    });
    connect(this, &QAbstractSlider::valueChanged, this, [this] { ShowHint(); });
}

void TTrackBar::SetPosition(int Value)
{
    Value = std::clamp(Value, minimum(), maximum());
    if (Value == value())
        return;
    setValue(Value);
    if (OnChange)
        OnChange(this);
}

void TTrackBar::SetHint(TTrackBarHintEvent Hint)
{
    FHint = std::move(Hint);
    ShowHint();
}

void TTrackBar::ShowHint()
{
    if (!FHint)
        return;
    Application::Guard([&] {
        const TTrackBarHint Hint = FHint(value());
        // A tooltip already showing for this trackbar keeps up with it (a
        // slider moved by keys while the pointer rests on it).
        if (QToolTip::isVisible() && QToolTip::text() == toolTip() && !toolTip().isEmpty())
            QToolTip::showText(QCursor::pos(), Hint.Name, this);
        setToolTip(Hint.Name);
        setAccessibleName(Hint.Name);
        setAccessibleDescription(Hint.Description);
    });
}

// Runs Qt's handler of a user event, then OnChange once for every notification
// it produced, with the position applied. Errors are reported here, so they
// never unwind through Qt; the first one ends the action (Key: the key that
// started it, 0 for none) and the notifications still pending with it.
template <class F> void TTrackBar::UserAction(F&& QtHandler, int Key)
{
    // An OnChange that opens a message box handles events inside it; such a
    // nested user event counts its own notifications.
    const int OuterCount = std::exchange(FNotifications, 0);
    const bool OuterActive = std::exchange(FInUserAction, true);
    const int Before = value();
    QtHandler();
    int Count = std::exchange(FNotifications, OuterCount);
    FInUserAction = OuterActive;
    // A move that Qt makes without announcing it is a notification all the
    // same (the thumb jumping under the pointer at the end of paging).
    if (Count == 0 && value() != Before)
        Count = 1;
    bool Failed = false;
    for (int I = 0; I < Count && !Failed; ++I)
        if (OnChange)
            Application::Guard([&] { OnChange(this); },
                               [&] {
                                   Failed = true;
                                   EndUserAction(Key);
                               });
}

// Runs before the error box opens. The box is modal: it takes the button's
// release and the key's release, so Qt would go on paging from its timer, and
// a held key would go on repeating once the box is gone, each step failing
// again with another box.
void TTrackBar::EndUserAction(int Key)
{
    setRepeatAction(SliderNoAction);
    FTrackHeld = false;
    // Qt forgets a press on the track or the thumb only at a release. This one
    // ends it now, without a notification; the real release, should it still
    // come, finds nothing to end.
    QMouseEvent Release(QEvent::MouseButtonRelease, QPointF(FPointer), mapToGlobal(QPointF(FPointer)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    const bool OuterActive = std::exchange(FInUserAction, false);
    QSlider::mouseReleaseEvent(&Release);
    FInUserAction = OuterActive;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    if (Key != 0)
        FIgnoredRepeatKey = Key;
}

void TTrackBar::keyPressEvent(QKeyEvent* Event)
{
    if (FIgnoredRepeatKey != 0 && Event->isAutoRepeat() && Event->key() == FIgnoredRepeatKey) {
        Event->accept();
        return;
    }
    if (!Event->isAutoRepeat())
        FIgnoredRepeatKey = 0;
    UserAction([&] { QSlider::keyPressEvent(Event); }, Event->key());
}

void TTrackBar::keyReleaseEvent(QKeyEvent* Event)
{
    // Auto-repeat comes as releases and presses marked as repeats; only the
    // last, unmarked release lets the key go.
    if (FIgnoredRepeatKey != 0 && Event->key() == FIgnoredRepeatKey) {
        if (!Event->isAutoRepeat())
            FIgnoredRepeatKey = 0;
        Event->accept();
        return;
    }
    UserAction([&] { QSlider::keyReleaseEvent(Event); });
}

void TTrackBar::mousePressEvent(QMouseEvent* Event)
{
    FPointer = PointerOf(Event);
    UserAction([&] {
        QSlider::mousePressEvent(Event);
        // A left button held on the track rather than on the thumb: its
        // release ends the paging, which is a notification of its own as
        // letting go of the thumb is. Known before OnChange runs, so that an
        // error there can end it.
        if (Event->button() == Qt::LeftButton)
            FTrackHeld = !isSliderDown();
    });
}

void TTrackBar::mouseMoveEvent(QMouseEvent* Event)
{
    FPointer = PointerOf(Event);
    UserAction([&] { QSlider::mouseMoveEvent(Event); });
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* Event)
{
    FPointer = PointerOf(Event);
    const bool EndsTrackHold = FTrackHeld && Event->button() == Qt::LeftButton;
    if (EndsTrackHold)
        FTrackHeld = false;
    UserAction([&] {
        QSlider::mouseReleaseEvent(Event);
        if (EndsTrackHold)
            ++FNotifications;
    });
}

void TTrackBar::wheelEvent(QWheelEvent* Event)
{
    UserAction([&] { QSlider::wheelEvent(Event); });
}

// Whether the thumb has come under the pointer, or gone past it in the
// direction of the paging (the pointer may have moved back).
bool TTrackBar::ThumbReachedPointer() const
{
    QStyleOptionSlider Option;
    initStyleOption(&Option);
    const QRect Thumb = style()->subControlRect(QStyle::CC_Slider, &Option, QStyle::SC_SliderHandle, this);
    const bool Rightwards = (repeatAction() == SliderPageStepAdd) != Option.upsideDown;
    return Rightwards ? Thumb.right() >= FPointer.x() : Thumb.left() <= FPointer.x();
}

// Holding the button on the track repeats the page step from a timer. Qt
// stops paging once the thumb comes within two pages of the point pressed and
// jumps it there without announcing the move, but leaves its timer running,
// announcing on every tick an action that moves nothing. Here the repeat ends
// for good once the thumb is under the pointer, as on native trackbars, or
// once Qt has stopped paging.
void TTrackBar::timerEvent(QTimerEvent* Event)
{
    const SliderAction Repeat = repeatAction();
    if (Repeat == SliderNoAction ||
        ((Repeat == SliderPageStepAdd || Repeat == SliderPageStepSub) && ThumbReachedPointer())) {
        setRepeatAction(SliderNoAction);
        return;
    }
    UserAction([&] { QSlider::timerEvent(Event); });
}

void TTrackBar::paintEvent(QPaintEvent* Event)
{
    QSlider::paintEvent(Event);
    if (!hasFocus() || palette().color(QPalette::Window).lightness() >= 128)
        return;
    QPainter Painter(this);
    Painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

