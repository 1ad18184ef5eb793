// The window's handlers: selection by mouse on the left view and the redraw
// of both views whenever a trackbar changes, each drawing into a back buffer
// and then repainting its view.
#include "Main/Main.h"

#include "Main/Views.h"
#include "ui_Main.h"

#include <QAction>
#include <QMenu>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QRectF>
#include <QScreen>
#include <algorithm>
#include <QString>
#include <utility>

TForm1::TForm1(QWidget* Parent) : QWidget(Parent), FUi(std::make_unique<Ui::TForm1>())
{
    FUi->setupUi(this);
    PaintBox1 = FUi->PaintBox1;
    TrackX = FUi->TrackX;
    TrackY = FUi->TrackY;
    TrackZ = FUi->TrackZ;
    TrackV = FUi->TrackV;
    Image1 = FUi->Image1;
    PaintBox2 = FUi->PaintBox2;
    // The form description places the window; Qt's form compiler only sizes
    // it. On a screen too small for that place (or scaled up) it moves in.
    move(220, 103);
    if (const QScreen* Screen = screen())
        move(PlaceOnScreen(frameGeometry(), Screen->availableGeometry()));
    DescribeControls();
    FormCreate(this);
    BindHandlers();
    AddActions();
    FitToScreen();
    FCurrentPicture = std::make_shared<TPictureRecord>();
    Record(nullptr);
}

TForm1::~TForm1()
{
    // Nothing may reach the handlers once the bitmaps are gone (the children
    // outlive this body).
    UnbindHandlers();
    FormDestroy(this);
}

void TForm1::BindHandlers()
{
    PaintBox1->OnMouseDown = [this](QObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
        PaintBox1MouseDown(S, B, Sh, X, Y);
    };
    PaintBox1->OnMouseMove = [this](QObject* S, TShiftState Sh, int X, int Y) { PaintBox1MouseMove(S, Sh, X, Y); };
    PaintBox1->OnMouseUp = [this](QObject* S, TMouseButton B, TShiftState Sh, int X, int Y) {
        PaintBox1MouseUp(S, B, Sh, X, Y);
    };
    // A drag the system takes away ends as Escape ends it; the release at
    // (-1, -1) that follows is then no selection.
    PaintBox1->OnMouseCancel = [this](QObject*) { CancelDrag(); };
    PaintBox1->OnPaint = [this](QObject* S) { PaintBox1Paint(S); };
    PaintBox2->OnPaint = [this](QObject* S) { PaintBox2Paint(S); };
    // TrackXChange is the change handler of all four trackbars, not only of
    // TrackX: any slider's change redraws both views from all four positions.
    for (TTrackBar* Track : {TrackX, TrackY, TrackZ, TrackV})
        Track->OnChange = [this](QObject* S) { TrackXChange(S); };
}

void TForm1::UnbindHandlers()
{
    PaintBox1->OnMouseDown = nullptr;
    PaintBox1->OnMouseMove = nullptr;
    PaintBox1->OnMouseUp = nullptr;
    PaintBox1->OnMouseCancel = nullptr;
    PaintBox1->OnPaint = nullptr;
    PaintBox2->OnPaint = nullptr;
    for (TTrackBar* Track : {TrackX, TrackY, TrackZ, TrackV})
        Track->OnChange = nullptr;
}

QPoint TForm1::PlaceOnScreen(const QRect& Frame, const QRect& Available)
{
    QPoint Place = Frame.topLeft();
    Place.setX(std::max(Available.left(), std::min(Place.x(), Available.right() + 1 - Frame.width())));
    Place.setY(std::max(Available.top(), std::min(Place.y(), Available.bottom() + 1 - Frame.height())));
    return Place;
}

// What a hovering mouse and a screen reader are told; nothing here moves or
// resizes a control.
void TForm1::DescribeControls()
{
    PaintBox1->setAccessibleName(QStringLiteral("Picture and selection"));
    PaintBox1->setAccessibleDescription(
        QStringLiteral("The picture: drag a rectangle over it to choose the part to turn."));
    PaintBox2->setAccessibleName(QStringLiteral("Turned selection"));
    PaintBox2->setAccessibleDescription(QStringLiteral("The chosen part of the picture as the sliders turn it."));
    PaintBox1->setToolTip(QStringLiteral(
        "Drag over the picture to choose the part to turn (Escape cancels the drag).\n"
        "Ctrl+O opens a picture; you can also drop one onto the window."));
    PaintBox2->setToolTip(QStringLiteral(
        "The turned selection.\nCtrl+S saves it at the picture's full size, Ctrl+C copies it,\n"
        "Ctrl+Shift+C copies the rot3d-render command that writes the same file.\n"
        "Right-click for these as a menu."));
    const std::pair<TTrackBar*, QChar> Angles[] = {{TrackX, u'X'}, {TrackY, u'Y'}, {TrackZ, u'Z'}};
    // Axis is captured through a copy of its own: Clang 14 cannot capture a structured binding.
    for (const auto& [Track, Axis] : Angles)
        Track->SetHint([Axis = Axis](int Position) {
            const QString Degrees = QString::number(Position);
            return TTrackBarHint{
                QStringLiteral("Turn about %1: %2\u00B0").arg(Axis, Degrees),
                QStringLiteral("Turns the selection about the %1 axis through its centre, now by %2\u00B0.")
                    .arg(Axis, Degrees)};
        });
    DescribeDepth();
}

// The depth slider's hint says whether the projection shown uses the depth.
void TForm1::DescribeDepth()
{
    TrackV->SetHint([Used = FPerspective](int Position) {
        const QString Depth = QString::number(Position);
        if (!Used)
            return TTrackBarHint{
                QStringLiteral("View depth: %1 (not used by the orthographic view)").arg(Depth),
                QStringLiteral("The depth of the view point, now %1. The orthographic view does not use it.")
                    .arg(Depth)};
        return TTrackBarHint{
            QStringLiteral("View depth: %1 (the eye of the perspective view; 0 and above show as -1)").arg(Depth),
            QStringLiteral("The depth of the view point, now %1. The perspective view puts its eye there, in front "
                           "of the picture; depths of 0 and above are shown as -1.")
                .arg(Depth)};
    });
}

// ---------------------------------------------------------------- helpers

// The view is painted whole from its back buffer, so erasing it first would
// only flicker.
void TForm1::SetOpaque(TPaintBox* PaintBox)
{
    PaintBox->SetControlStyle(PaintBox->ControlStyle() | csOpaque);
}

// ---------------------------------------------------------------- window

void TForm1::FormCreate(QObject*)
{
    setWindowTitle(ProgramName());
    FDragging = false;
    FRect = Rect(0, 0, 1, 1);
    CreateBitmap24(FBuffer1, PaintBox1->Width(), PaintBox1->Height());
    CreateBitmap24(FBuffer2, PaintBox2->Width(), PaintBox2->Height());
    FSource = std::make_unique<TBitmap>();
    FSource->Assign(Image1->Picture());
    FSource->SetPixelFormat(pf24bit);
    SetOpaque(PaintBox1);
    SetOpaque(PaintBox2);
}

void TForm1::FormDestroy(QObject*)
{
    FBuffer1.reset();
    FBuffer2.reset();
    FSource.reset();
}

void TForm1::PaintBox1Paint(QObject* Sender) { PaintView(Sender, *FBuffer1); }

void TForm1::PaintBox2Paint(QObject* Sender) { PaintView(Sender, *FBuffer2); }

void TForm1::PaintView(QObject* Sender, const TBitmap& Buffer)
{
    auto* Box = qobject_cast<TPaintBox*>(Sender);
    if (!Box)
        return;
    QPainter& Painter = *Box->Canvas().Painter();
    const qreal Ratio = Box->PointerScale();
    if (Ratio == 1)
        return PaintBuffer(Painter, Box->Width(), Box->Height(), Buffer);
    // The buffer holds the view's device pixels: drawn one to one.
    Painter.save();
    Painter.scale(1 / Ratio, 1 / Ratio);
    PaintBuffer(Painter, Buffer.Width(), Buffer.Height(), Buffer);
    Painter.restore();
}

// ---------------------------------------------------------------- selection

// Only the left button selects; the right one opens the views' menu instead.
void TForm1::PaintBox1MouseDown(QObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    if (Button != mbLeft)
        return;
    FBeforeDrag = FBuffer1->Image().copy();
    FBrushBeforeDrag = FBuffer1->Canvas().Brush;
    FDragCancelled = false;
    FDragging = true;
    FStart = Point(X, Y);
    PaintBox1->Repaint();
}

// The rubber band: the picture with a hatched rectangle from the press to the
// pointer. The hatch brush stays on the canvas after the handler.
void TForm1::PaintBox1MouseMove(QObject*, TShiftState, int X, int Y)
{
    if (!FDragging)
        return;
    DrawRubberBand(*FBuffer1, *FSource, FStart, Point(X, Y));
    PaintBox1->Repaint();
}

// The selection is kept as dragged. Each angle trackbar that is not at 0 runs
// a redraw when it is reset; when none was, the redraw runs once here, so the
// right view always shows the selection the left one does. An error in a
// redraw ends this handler there.
void TForm1::PaintBox1MouseUp(QObject*, TMouseButton Button, TShiftState, int X, int Y)
{
    if (Button != mbLeft || std::exchange(FDragCancelled, false))
        return;
    const THistoryHold Hold(*this, PaintBox1);
    FDragging = false;
    FRect = Rect(FStart.X, FStart.Y, X, Y);
    FPictureSelection.reset();
    const bool Turned = TrackX->Position() != 0 || TrackY->Position() != 0 || TrackZ->Position() != 0;
    TrackX->SetPosition(0);
    TrackY->SetPosition(0);
    TrackZ->SetPosition(0);
    // Run as TrackX's own change would run it, through its binding.
    if (!Turned && TrackX->OnChange)
        TrackX->OnChange(TrackX);
    DrawSelection(*FBuffer1, *FSource, FRect);
    PaintBox1->Repaint();
}

// ---------------------------------------------------------------- redraw

// The positions as reals, read in the order X, Y, Z, depth.
TTurn TForm1::SliderTurn() const
{
    TTurn Turn;
    Turn.AngleX = TrackX->Position();
    Turn.AngleY = TrackY->Position();
    Turn.AngleZ = TrackZ->Position();
    Turn.ViewZ = TrackV->Position();
    Turn.Projection = FPerspective ? TProjection::Perspective : TProjection::Orthographic;
    Turn.Sampling = FSampling;
    Turn.SmoothEdges = FSmoothEdges;
    return Turn;
}

// The turn the views show: in perspective with the depth the quiet plan takes
// (a depth of 0 or more shows as -1), so that what is kept is what is seen.
TTurn TForm1::ShownTurn() const
{
    const TTurn Turn = SliderTurn();
    TRenderPlan Plan;
    if (Turn.Projection == TProjection::Perspective && PlanRenderQuietly(FRect, Turn, Plan))
        return Plan.Turn;
    return Turn;
}

void TForm1::SetPerspective(bool On)
{
    FPerspective = On;
    if (FPerspectiveAction)
        FPerspectiveAction->setChecked(On);
    DescribeDepth();
    TrackXChange(this);
}

void TForm1::SetSampling(TSampling Kind, bool Smooth)
{
    FSampling = Kind;
    FSmoothEdges = Smooth;
    if (FSamplingMenu) {
        for (QAction* Action : FSamplingMenu->actions())
            if (Action != FSmoothEdgesAction && Action->isCheckable())
                Action->setChecked(Action->data().toInt() == static_cast<int>(Kind));
        FSmoothEdgesAction->setChecked(Smooth);
    }
    TrackXChange(this);
}

// The one change handler of all four trackbars.
void TForm1::TrackXChange(QObject* Sender)
{
    Record(Sender);
    OfferKeeping();
    const TTurn Turn = SliderTurn();
    const qint64 Picture = FSource->Image().cacheKey();
    const std::optional<QRegion> LeftWas = TakeShown(FLeftShown, *FBuffer1, Picture);
    const TRect Bounds = LeftWas ? RedrawTurnedSelection(*FBuffer1, *FSource, *LeftWas, FRect, Turn)
                                 : DrawTurnedSelection(*FBuffer1, *FSource, FRect, Turn);
    RepaintChanged(PaintBox1, FLeftShown, LeftWas,
                   TurnedSelectionArea(FRect, Turn, Bounds, FBuffer1->Width(), FBuffer1->Height()), *FBuffer1,
                   Picture);
    const std::optional<QRegion> RightWas = TakeShown(FRightShown, *FBuffer2, 0);
    QRegion RightArea;
    if (FGrown) {
        DrawRightView(Turn);
        if (FRightView.Planned)
            RightArea = QRect(0, 0, std::min(FRightView.Plan.Width, FBuffer2->Width()),
                              std::min(FRightView.Plan.Height, FBuffer2->Height()));
    } else {
        DrawTurnedView(*FBuffer2, *FSource, FRect, Turn, PaintBox2->Width(), PaintBox2->Height());
        RightArea = QRect(0, 0, FBuffer2->Width(), FBuffer2->Height());
    }
    RepaintChanged(PaintBox2, FRightShown, RightWas, RightArea, *FBuffer2, 0);
    ShowStatus();
}

// The record of what the view shows, taken before its buffer is drawn over:
// its part that may differ from the plain picture (or white) while the
// buffer is as the last redraw left it on that same picture, nothing
// otherwise (another drawing, a new buffer or picture), so that the view is
// then repainted whole. An error in the drawing that follows leaves no record.
std::optional<QRegion> TForm1::TakeShown(std::optional<TShownView>& Shown, const TBitmap& Buffer, qint64 Under)
{
    std::optional<QRegion> Was;
    if (Shown && Shown->Pixels == Buffer.Image().cacheKey() && Shown->Under == Under)
        Was = std::move(Shown->Area);
    Shown.reset();
    return Was;
}

// Outside both what the buffer held before (Was) and holds now (Area) it
// shows the plain picture both times: only the rest is repainted.
void TForm1::RepaintChanged(TPaintBox* Box, std::optional<TShownView>& Shown, const std::optional<QRegion>& Was,
                            const QRegion& Area, const TBitmap& Buffer, qint64 Under)
{
    if (!Was) {
        Box->Repaint();
    } else if (const qreal Ratio = Box->PointerScale(); Ratio == 1) {
        Box->Repaint(*Was | Area);
    } else {
        // The buffer's device pixels in the view's units, rounded outward.
        const QRect Changed = (*Was | Area).boundingRect();
        Box->Repaint(QRectF(Changed.x() / Ratio, Changed.y() / Ratio, Changed.width() / Ratio,
                            Changed.height() / Ratio)
                         .toAlignedRect()
                         .adjusted(-1, -1, 1, 1));
    }
    Shown = TShownView{Buffer.Image().cacheKey(), Under, Area};
}
