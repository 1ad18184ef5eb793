// The paint box and the image: Qt's events turned into the handlers' calls,
// each run through Application::Guard so that no error reaches Qt's frames.
#include "widgets/Controls.h"

#include "widgets/Application.h"
#include "widgets/Pointer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <stdexcept>
#include <utility>

namespace {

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

void TPaintBox::Repaint(const QRegion& Area) { repaint(Area); }

QPoint TPaintBox::Pointer(const QMouseEvent* Event) const
{
    if (FPointerScale == 1)
        return PointerOf(Event);
    return QPoint(PixelOf(Event->position().x() * FPointerScale), PixelOf(Event->position().y() * FPointerScale));
}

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
        const QPoint At = Pointer(Event);
        Application::Guard([&] { OnMouseDown(this, Button, Shift, At.x(), At.y()); });
    }
}

void TPaintBox::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnMouseMove) {
        const TShiftState Shift = ShiftOf(Event->modifiers(), Event->buttons());
        const QPoint At = Pointer(Event);
        Application::Guard([&] { OnMouseMove(this, Shift, At.x(), At.y()); });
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
        const QPoint At = Pointer(Event);
        Application::Guard([&] { OnMouseUp(this, Button, Shift, At.x(), At.y()); });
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
    if (FHeld && OnMouseCancel)
        Application::Guard([&] { OnMouseCancel(this); });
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
