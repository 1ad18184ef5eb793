#include "widgets/Controls.h"

#include "widgets/Application.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// Pointer positions are reals in Qt; the handlers take the pixel the pointer
// is over. Clamped first so that no position, however far off, converts
// outside the int range.
int PixelOf(qreal V)
{
    const qreal F = std::floor(V);
    if (!(F >= qreal(INT_MIN)))
        return INT_MIN;
    if (F > qreal(INT_MAX))
        return INT_MAX;
    return int(F);
}

bool MapButton(Qt::MouseButton Button, TMouseButton& Result)
{
    switch (Button) {
    case Qt::LeftButton: Result = mbLeft; return true;
    case Qt::RightButton: Result = mbRight; return true;
    case Qt::MiddleButton: Result = mbMiddle; return true;
    default: return false;
    }
}

TShiftState ShiftOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons)
{
    TShiftState S = 0;
    if (Modifiers & Qt::ShiftModifier) S |= ssShift;
    if (Modifiers & Qt::AltModifier) S |= ssAlt;
    if (Modifiers & Qt::ControlModifier) S |= ssCtrl;
    if (Buttons & Qt::LeftButton) S |= ssLeft;
    if (Buttons & Qt::RightButton) S |= ssRight;
    if (Buttons & Qt::MiddleButton) S |= ssMiddle;
    return S;
}

QPoint PointerOf(const QMouseEvent* Event)
{
    return QPoint(PixelOf(Event->position().x()), PixelOf(Event->position().y()));
}

} // namespace

// ---------------------------------------------------------------- TPaintBox

TPaintBox::TPaintBox(QWidget* Parent) : QWidget(Parent)
{
    // Moves over the view reach OnMouseMove with no button held as well.
    setMouseTracking(true);
}

TCanvas& TPaintBox::Canvas()
{
    if (!FCanvas)
        throw std::logic_error("TPaintBox::Canvas used outside OnPaint");
    return *FCanvas;
}

void TPaintBox::SetControlStyle(unsigned Style)
{
    FControlStyle = Style;
    setAttribute(Qt::WA_OpaquePaintEvent, (Style & csOpaque) != 0);
}

void TPaintBox::Repaint() { repaint(); }

void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    if (!(FControlStyle & csOpaque))
        Painter.fillRect(rect(), palette().window());
    TCanvas Surface(&Painter);
    FCanvas = &Surface;
    if (OnPaint)
        Application::Guard([&] { OnPaint(this); });
    FCanvas = nullptr;
}

void TPaintBox::mousePressEvent(QMouseEvent* Event)
{
    TMouseButton Button;
    if (!MapButton(Event->button(), Button))
        return QWidget::mousePressEvent(Event);
    // Qt keeps sending this widget the moves and the release of every button
    // pressed here, also outside it, until all are released.
    FHeld |= Event->button();
    if (OnMouseDown) {
        const TShiftState Shift = ShiftOf(Event->modifiers(), Event->buttons());
        const int X = PixelOf(Event->position().x()), Y = PixelOf(Event->position().y());
        Application::Guard([&] { OnMouseDown(this, Button, Shift, X, Y); });
    }
}

void TPaintBox::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnMouseMove) {
        const TShiftState Shift = ShiftOf(Event->modifiers(), Event->buttons());
        const int X = PixelOf(Event->position().x()), Y = PixelOf(Event->position().y());
        Application::Guard([&] { OnMouseMove(this, Shift, X, Y); });
    }
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* Event)
{
    TMouseButton Button;
    // A release of a button whose drag was already ended for it (or that was
    // pressed elsewhere) is not a release of ours.
    if (!MapButton(Event->button(), Button) || !(FHeld & Event->button()))
        return QWidget::mouseReleaseEvent(Event);
    FHeld &= ~Qt::MouseButtons(Event->button());
    if (OnMouseUp) {
        const TShiftState Shift = ShiftOf(Event->modifiers(), Event->buttons());
        const int X = PixelOf(Event->position().x()), Y = PixelOf(Event->position().y());
        Application::Guard([&] { OnMouseUp(this, Button, Shift, X, Y); });
    }
}

void TPaintBox::changeEvent(QEvent* Event)
{
    if (Event->type() == QEvent::ActivationChange && !isActiveWindow())
        CancelDrag();
    QWidget::changeEvent(Event);
}

bool TPaintBox::event(QEvent* Event)
{
    // Qt hands WindowDeactivate down to the children of the window; the
    // ungrab comes when another widget takes the pointer.
    if (Event->type() == QEvent::WindowDeactivate || Event->type() == QEvent::UngrabMouse)
        CancelDrag();
    return QWidget::event(Event);
}

// The system took the drag away: each button still held ends as a release at
// (-1, -1), and Qt's own release of it later is ignored.
void TPaintBox::CancelDrag()
{
    static constexpr std::pair<Qt::MouseButton, TMouseButton> Buttons[] = {
        {Qt::LeftButton, mbLeft}, {Qt::RightButton, mbRight}, {Qt::MiddleButton, mbMiddle}};
    for (const auto& [QtButton, Button] : Buttons) {
        if (!(FHeld & QtButton))
            continue;
        FHeld &= ~Qt::MouseButtons(QtButton);
        if (OnMouseUp) {
            const TShiftState Shift = ShiftOf(QGuiApplication::keyboardModifiers(), FHeld);
            const TMouseButton B = Button;
            Application::Guard([&] { OnMouseUp(this, B, Shift, -1, -1); });
        }
    }
}

// ---------------------------------------------------------------- TTrackBar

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

// ---------------------------------------------------------------- TImage

TImage::TImage(QWidget* Parent) : QWidget(Parent) {}

void TImage::SetPictureFile(const QString& File)
{
    FPictureFile = File;
    // Loaded as stored: an 8-bit picture keeps its colour table.
    FPicture = QImage(File);
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull())
        return;
    QPainter Painter(this);
    Painter.drawImage(QPoint(0, 0), FPicture);
}
