// The grown window: the layout that follows the window's size, back buffers at
// the screen's device pixels, the picture refitted to the left view, the
// right view showing the whole turned selection fitted into it, and the
// controls a grown window adds (value boxes and the status line). Nothing here
// runs before the window grows, so the window as designed stays as it was.
#include "Main/Main.h"

#include "Main/Layout.h"
#include "Main/Views.h"
#include "iRotate/iRotate.h"
#include "widgets/Application.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMoveEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A view's size in device pixels at Ratio (at least 1 x 1).
TPoint DeviceSize(const QRect& View, qreal Ratio)
{
    return Point(std::max(1, static_cast<int>(std::lround(View.width() * Ratio))),
                 std::max(1, static_cast<int>(std::lround(View.height() * Ratio))));
}

QString Percent(long double Scale)
{
    const long double P = Scale * 100;
    return P >= 10 ? QString::number(static_cast<double>(P), 'f', 0) + QLatin1Char('%')
                   : QString::number(static_cast<double>(P), 'g', 2) + QLatin1Char('%');
}

// A slider's value box. A whole number typed past the range goes to the
// range's nearest end (a plain spin box drops the digit that passes it:
// 500 became 50), and a number with decimals to the nearest whole one (a
// plain one dropped the point: -7.5 became -75). Return or Enter takes the
// value and gives the keys back to the slider, so that the window's
// shortcuts (Ctrl+Z, Ctrl+C, Ctrl+A) are the window's again and not the
// box's text editing; Escape drops what was typed and does the same. Ctrl+Z
// and Ctrl+Shift+Z are the window's too while the text has nothing to undo
// or redo.
class TValueBox : public QSpinBox {
public:
    TValueBox(QWidget* Parent, QWidget* Slider) : QSpinBox(Parent), FSlider(Slider)
    {
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }

protected:
    QValidator::State validate(QString& Text, int& Pos) const override
    {
        const QValidator::State State = QSpinBox::validate(Text, Pos);
        qlonglong Typed = 0;
        return State == QValidator::Invalid && Number(Text, Typed) ? QValidator::Intermediate : State;
    }
    void fixup(QString& Text) const override
    {
        qlonglong Typed = 0;
        if (Number(Text, Typed))
            Text = prefix() + textFromValue(static_cast<int>(std::clamp<qlonglong>(Typed, minimum(), maximum()))) +
                   suffix();
        else
            QSpinBox::fixup(Text);
    }
    // Escape is the window's shortcut too (it cancels a drag): in the box it
    // is the box's.
    bool event(QEvent* Event) override
    {
        if (Event->type() == QEvent::ShortcutOverride) {
            const auto* Key = static_cast<QKeyEvent*>(Event);
            if (Key->key() == Qt::Key_Escape && Key->modifiers() == Qt::NoModifier) {
                Event->accept();
                return true;
            }
            if ((Key->matches(QKeySequence::Undo) && !lineEdit()->isUndoAvailable()) ||
                (Key->matches(QKeySequence::Redo) && !lineEdit()->isRedoAvailable())) {
                Event->ignore();
                return true;
            }
        }
        return QSpinBox::event(Event);
    }
    void keyPressEvent(QKeyEvent* Event) override
    {
        switch (Event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            QSpinBox::keyPressEvent(Event);
            GiveKeysBack();
            return;
        case Qt::Key_Escape:
            lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
            GiveKeysBack();
            Event->accept();
            return;
        default:
            QSpinBox::keyPressEvent(Event);
        }
    }

private:
    // To the slider, by the keyboard: the style then frames the slider as it
    // frames a control reached by Tab.
    void GiveKeysBack()
    {
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        FSlider->setFocus(Qt::ShortcutFocusReason);
    }
    // The whole number Text holds between the prefix and the suffix.
    bool Number(const QString& Text, qlonglong& Typed) const
    {
        QStringView Core(Text);
        if (Core.startsWith(prefix()))
            Core = Core.mid(prefix().size());
        if (!suffix().isEmpty() && Core.endsWith(suffix()))
            Core.chop(suffix().size());
        bool Ok = false;
        Typed = Core.trimmed().toLongLong(&Ok);
        if (Ok)
            return true;
        // Decimals, rounded half away from zero; what lies past the range
        // needs no more than to be past it.
        const double Real = Core.trimmed().toDouble(&Ok);
        if (!Ok || !std::isfinite(Real))
            return false;
        Typed = std::llround(std::clamp(Real, -1e15, 1e15));
        return true;
    }

    QWidget* FSlider;
};

} // namespace

// ---------------------------------------------------------------- growing

void TForm1::Grow()
{
    if (FGrown)
        return;
    FGrown = true;
    // Page Up/Down of the depth move it by tens: 2 is no step across 1,011
    // positions. The angles keep theirs.
    TrackV->setPageStep(10);
    MakeGrownControls();
    Relayout();
}

// The user resizing or maximising the window grows it; so does any resize
// once it has grown. A resize made in code (not by the window system) leaves
// the window as designed.
void TForm1::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    Application::Guard([&] {
        if (FGrown)
            Relayout();
        else if (Event->spontaneous() && Event->size() != DesignedClientSize)
            Grow();
    });
}

void TForm1::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange &&
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0)
        Application::Guard([&] { Grow(); });
}

// A window manager frames the window once it is shown, and the frame can then
// reach past the screen (a window as wide as a scaled screen, 2 pixels too
// wide with a frame of 1 on either side). Its placing moves the window: then
// the grown window shrinks and moves to keep its frame on the screen. A
// window that fits with its frame is left where the user put it, and the
// window as designed as it is. Only that first placing: later moves are the
// user's, and maximising moves the window before its state says maximised,
// where shrinking it would make the maximised size the one it goes back to.
void TForm1::moveEvent(QMoveEvent* Event)
{
    QWidget::moveEvent(Event);
    if (Event->spontaneous() && !FPlaced) {
        FPlaced = true;
        Application::Guard([&] { KeepFrameOnScreen(); });
    }
}

// The room a value box takes beside its slider and the status line's
// height, as LayoutFor takes them; none before the window has grown.
QSize TForm1::GrownControlsRoom() const
{
    return QSize(FValues[3] ? FValues[3]->sizeHint().width() + 2 : 0,
                 FStatus ? FStatus->fontMetrics().height() + 4 : 0);
}

// A picture opened into the window as designed makes it roomy, as an image
// program opens a picture: four fifths of the screen's free area, and never
// less than the designed size with its value boxes and status line, so that
// each slider shows its value; within the screen, the frame included.
void TForm1::MakeRoomy()
{
    const QScreen* Screen = screen();
    if (!Screen || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0)
        return;
    const QRect Available = Screen->availableGeometry();
    const QSize Room = GrownControlsRoom();
    const QSize Wanted = QSize(Available.width() * 4 / 5, Available.height() * 4 / 5)
                             .expandedTo(LeastFullClientSize(Room.width(), Room.height()));
    if (Wanted.width() <= width() && Wanted.height() <= height())
        return;
    resize(Wanted.expandedTo(size()));
    const QSize Frame = frameGeometry().size() - size();
    if (!ShrinkIntoScreen(Available))
        move(PlaceOnScreen(QRect(pos(), size() + Frame), Available));
}

void TForm1::KeepFrameOnScreen()
{
    const QScreen* Screen = screen();
    if (FGrown && Screen && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) == 0)
        ShrinkIntoScreen(Screen->availableGeometry());
}

// Shrinks the window, and moves it, so that its frame lies in Available
// (no smaller than the room there, however large its minimum); false,
// changing nothing, when the frame fits.
bool TForm1::ShrinkIntoScreen(const QRect& Available)
{
    const QSize Frame = frameGeometry().size() - size();
    const QSize Room(std::max(1, Available.width() - Frame.width()), std::max(1, Available.height() - Frame.height()));
    if (width() <= Room.width() && height() <= Room.height())
        return false;
    setMinimumSize(std::min(minimumWidth(), Room.width()), std::min(minimumHeight(), Room.height()));
    resize(std::min(width(), Room.width()), std::min(height(), Room.height()));
    move(PlaceOnScreen(QRect(pos(), size() + Frame), Available));
    return true;
}

// A screen that cannot hold the window as designed, or that is scaled, gets a
// grown window: no larger than the screen's available area (its frame
// included), with the views drawn at the screen's device pixels.
void TForm1::FitToScreen()
{
    const QScreen* Screen = screen();
    if (!Screen)
        return;
    const QRect Available = Screen->availableGeometry();
    setMinimumSize(std::min(DesignedClientSize.width(), Available.width()),
                   std::min(DesignedClientSize.height(), Available.height()));
    const bool TooLarge = ShrinkIntoScreen(Available);
    if (TooLarge || Screen->devicePixelRatio() != 1)
        Grow();
}

void TForm1::MakeGrownControls()
{
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("StatusLine"));
    // Not selectable: a selectable label lays out a text document on every
    // change and repaints twice, 1.5 ms of a slider step in a 4K window.
    FStatus->setAccessibleName(QStringLiteral("Status"));
    FStatus->hide();
    const std::array<TTrackBar*, 4> Tracks{TrackX, TrackY, TrackZ, TrackV};
    const QString Names[] = {QStringLiteral("X "), QStringLiteral("Y "), QStringLiteral("Z "),
                             QStringLiteral("Depth ")};
    for (std::size_t I = 0; I < Tracks.size(); ++I) {
        TTrackBar* Track = Tracks[I];
        auto* Box = new TValueBox(this, Track);
        Box->setObjectName(Track->objectName() + QStringLiteral("Value"));
        Box->setRange(Track->Min(), Track->Max());
        Box->setPrefix(Names[I]);
        if (I < 3)
            Box->setSuffix(QStringLiteral("\u00B0"));
        Box->setSingleStep(Track->singleStep());
        Box->setValue(Track->Position());
        Box->setAccessibleName(Track->accessibleName());
        Box->setKeyboardTracking(false);
        Box->hide();
        // A typed value moves its slider as the user's own change; the
        // slider's every change, by whatever means, shows in the box.
        QObject::connect(Box, &QSpinBox::valueChanged, this, [Track](int Value) {
            Application::Guard([&] { Track->SetPosition(Value); });
        });
        QObject::connect(Track, &QAbstractSlider::valueChanged, Box, [Box](int Value) {
            const QSignalBlocker Quiet(Box);
            Box->setValue(Value);
        });
        FValues[I] = Box;
    }
}

// The controls where the layout puts them for the window's size; the back
// buffers at the views' device pixels, the picture refitted, both views
// redrawn when a view's size changed.
void TForm1::Relayout()
{
    if (!FGrown || FRelayingOut)
        return;
    FRelayingOut = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } Done{FRelayingOut};

    const QSize Room = GrownControlsRoom();
    const TWindowLayout L = LayoutFor(size(), Room.width(), Room.height());
    PaintBox1->setGeometry(L.PaintBox1);
    Image1->setGeometry(L.Image1);
    PaintBox2->setGeometry(L.PaintBox2);
    const std::array<TTrackBar*, 4> Tracks{TrackX, TrackY, TrackZ, TrackV};
    for (std::size_t I = 0; I < Tracks.size(); ++I) {
        Tracks[I]->setGeometry(L.Tracks[I]);
        if (FValues[I]) {
            FValues[I]->setGeometry(L.Values[I]);
            FValues[I]->setVisible(L.ValuesShown);
        }
    }
    if (FStatus) {
        FStatus->setGeometry(L.Status);
        FStatus->setVisible(L.StatusShown);
    }

    const qreal Ratio = devicePixelRatioF();
    const TPoint Left = DeviceSize(L.PaintBox1, Ratio), Right = DeviceSize(L.PaintBox2, Ratio);
    const bool Same = Ratio == FPixelRatio && FBuffer1->Width() == Left.X && FBuffer1->Height() == Left.Y &&
                      FBuffer2->Width() == Right.X && FBuffer2->Height() == Right.Y;
    if (!Same) {
        CancelDrag();
        FPixelRatio = Ratio;
        PaintBox1->SetPointerScale(Ratio);
        PaintBox2->SetPointerScale(Ratio);
        RefitPicture(Left.X, Left.Y);
        const TBrush Brush1 = FBuffer1->Canvas().Brush, Brush2 = FBuffer2->Canvas().Brush;
        CreateBitmap24(FBuffer1, Left.X, Left.Y);
        CreateBitmap24(FBuffer2, Right.X, Right.Y);
        FBuffer1->Canvas().Brush = Brush1;
        FBuffer2->Canvas().Brush = Brush2;
        TrackXChange(this);
    }
    ShowStatus();
}

// The left view's copy of the picture for a view of ViewW x ViewH device
// pixels. The selection keeps its place on the picture: exact in picture
// pixels (FPictureSelection), rounded onto the new copy for the view.
void TForm1::RefitPicture(int ViewW, int ViewH)
{
    const TBitmap& Full = Picture();
    if (!FPicture && Full.Width() <= ViewW && Full.Height() <= ViewH)
        return;
    auto Fitted = std::make_unique<TBitmap>();
    FitPictureTo(Full, *Fitted, ViewW, ViewH);
    if (Fitted->Width() == FSource->Width() && Fitted->Height() == FSource->Height())
        return;
    const TPoint PictureSize = Point(Full.Width(), Full.Height());
    if (!FPictureSelection) {
        try {
            FPictureSelection = PictureSelection();
        } catch (const EError&) {
            // A selection beyond what the picture's pixels can count stays
            // where it is on the view.
        }
    }
    if (Fitted->Width() == Full.Width() && Fitted->Height() == Full.Height()) {
        FSource = std::move(FPicture);
    } else {
        if (!FPicture)
            FPicture = std::move(FSource);
        FSource = std::move(Fitted);
    }
    if (FPictureSelection) {
        try {
            FRect = PictureRect(*FPictureSelection, PictureSize, Point(FSource->Width(), FSource->Height()));
        } catch (const EError&) {
            FPictureSelection.reset();
        }
    }
}

// The whole turned selection fitted into the right view, rendered from the
// picture at the view's own resolution.
void TForm1::DrawRightView(const TTurn& Turn)
{
    const TBitmap& Full = Picture();
    const int W = FBuffer2->Width(), H = FBuffer2->Height();
    FRightView = TFittedView{};
    try {
        FRightView = PlanFittedView(FRect, PictureSelection(), Point(FSource->Width(), FSource->Height()),
                                    Point(Full.Width(), Full.Height()), Turn, W, H);
    } catch (const EError&) {
        // A selection whose picture pixels leave 32 bits: nothing to show.
    }
    const TBitmap& Scaled = FRightView.Planned ? FScaled.At(Full, *FSource, FRightView.Size) : *FSource;
    DrawFittedView(*FBuffer2, FRightView, Scaled, W, H);
    // A slider's next step needs at most the next scale either way (a
    // degree turns a box by less than a step of scale): those copies are
    // made on a worker now, not in that step.
    if (FRightView.Planned) {
        const TPoint Size = Point(Full.Width(), Full.Height());
        for (const int Step : {FRightView.Step + 1, FRightView.Step - 1})
            if (Step >= 0)
                FScaled.Prepare(Full, *FSource, FittedCopySize(Size, FRightView.Start, Step));
    }
}

// ---------------------------------------------------------------- status

QString TForm1::StatusText() const
{
    QString Selection, Result;
    try {
        // Left, top, right, bottom, whichever way the selection was dragged.
        const TRect R = PictureSelection();
        const auto [Left, Right] = std::minmax(R.Left, R.Right);
        const auto [Top, Bottom] = std::minmax(R.Top, R.Bottom);
        Selection = QStringLiteral("Selection %1, %2 \u2013 %3, %4 (%5 \u00D7 %6)")
                        .arg(Left)
                        .arg(Top)
                        .arg(Right)
                        .arg(Bottom)
                        .arg(static_cast<long long>(Right) - Left)
                        .arg(static_cast<long long>(Bottom) - Top);
    } catch (const EError&) {
        Selection = QStringLiteral("Selection beyond the picture's range");
    }
    try {
        const TRenderPlan Plan = KeptPlan();
        Result = QStringLiteral("result %1 \u00D7 %2").arg(Plan.Width).arg(Plan.Height);
    } catch (const EError&) {
        Result = QStringLiteral("no result");
    }
    // Along the picture's longer side: the shorter one of a strip a pixel
    // wide keeps its pixel however small the copy.
    const TBitmap& Full = Picture();
    const bool Across = Full.Width() >= Full.Height();
    const long double LeftScale = static_cast<long double>(Across ? FSource->Width() : FSource->Height()) /
                                  std::max(1, Across ? Full.Width() : Full.Height());
    QString Views = QStringLiteral("view %1").arg(Percent(LeftScale));
    if (FGrown && FRightView.Planned && FRightView.Scale != LeftScale)
        Views += QStringLiteral(", right %1").arg(Percent(FRightView.Scale));
    QString Samples = QString::fromLatin1(SamplingName(FSampling));
    if (FSmoothEdges)
        Samples += QStringLiteral(", smooth edges");
    return QStringList{Selection, Result, FPerspective ? QStringLiteral("perspective") : QStringLiteral("orthographic"),
                       Samples, Views}
        .join(QStringLiteral(" \u00B7 "));
}

// A line too long for the window ends in an ellipsis; its tooltip holds it
// whole.
void TForm1::ShowStatus()
{
    if (FStatus && FStatus->isVisible())
        ShowStatus(StatusText());
}

void TForm1::ShowStatus(const QString& Text)
{
    if (!FStatus || !FStatus->isVisible())
        return;
    FStatus->setText(FStatus->fontMetrics().elidedText(Text, Qt::ElideRight, FStatus->contentsRect().width()));
    FStatus->setToolTip(Text);
}
