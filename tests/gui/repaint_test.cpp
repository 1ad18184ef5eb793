// A slider step repaints only the parts of the views that can have changed:
// the left view where its outline was and is, the right view within the
// rendering's boxes. The parts left alone must still show what a whole
// repaint shows: the area the left view's drawing may change really holds
// every pixel it changes, and after steps, drags, switches and resizes each
// view on the screen (the window's backing store, as the repaints left it)
// is what painting it whole gives.
#include "GuiFixture.h"

#include "Main/Views.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

// Every pixel where the turned selection's drawing differs from the plain
// picture lies in TurnedSelectionArea, in both projections, for selections
// of every direction, partly or wholly outside the buffer, and degenerate.
TEST(TurnedSelectionAreaTest, HoldsEveryPixelTheOutlineChanges)
{
    const struct {
        TRect Selection;
        int X, Y, Z, V;
    } Rows[] = {
        {Rect(20, 20, 230, 170), 30, 40, 50, -500}, {Rect(230, 170, 20, 20), -75, 10, 5, -300},
        {Rect(0, 0, 250, 250), 0, 0, 0, -500},      {Rect(0, 0, 250, 250), 179, -89, 33, -200},
        {Rect(-300, -40, 600, 200), 12, 70, -140, -400}, {Rect(100, 100, 100, 180), 45, 0, 45, -500},
        {Rect(60, 90, 61, 91), 90, 90, 90, -100},   {Rect(4000, 4000, 0, 0), 7, -3, 11, -500},
        {Rect(10, 200, 240, 10), 0, 85, 0, -60},    {Rect(-2000000000, 5, 2000000000, 9), 0, 0, 1, -500},
    };
    TBitmap Source;
    {
        QImage Picture(200, 160, QImage::Format_RGB32);
        for (int Y = 0; Y < Picture.height(); ++Y)
            for (int X = 0; X < Picture.width(); ++X)
                Picture.setPixel(X, Y, qRgb((X * 7) & 255, (Y * 5) & 255, ((X ^ Y) * 3) & 255));
        Source.Assign(Picture);
        Source.SetPixelFormat(pf24bit);
    }
    for (const bool Perspective : {false, true})
        for (const auto& Row : Rows) {
            TTurn Turn;
            Turn.AngleX = Row.X;
            Turn.AngleY = Row.Y;
            Turn.AngleZ = Row.Z;
            Turn.ViewZ = Row.V;
            Turn.Projection = Perspective ? TProjection::Perspective : TProjection::Orthographic;
            std::unique_ptr<TBitmap> Plain, Turned;
            CreateBitmap24(Plain, 250, 250);
            CreateBitmap24(Turned, 250, 250);
            DrawPicture(*Plain, Source);
            TRect Bounds;
            try {
                Bounds = DrawTurnedSelection(*Turned, Source, Row.Selection, Turn);
            } catch (const EError&) {
                continue;  // no redraw to repaint
            }
            const QRegion Area = TurnedSelectionArea(Row.Selection, Turn, Bounds, 250, 250);
            const QImage A = Plain->Image(), B = Turned->Image();
            int Outside = 0, Changed = 0;
            for (int Y = 0; Y < 250; ++Y)
                for (int X = 0; X < 250; ++X)
                    if (A.pixel(X, Y) != B.pixel(X, Y)) {
                        ++Changed;
                        Outside += !Area.contains(QPoint(X, Y));
                    }
            EXPECT_EQ(Outside, 0) << Row.Selection << (Perspective ? " perspective" : " orthographic") << ", "
                                  << Changed << " pixels changed";
        }
}

// A view's paint widens its buffer's pixels as Qt converts them, onto a
// window's image (straight into it) and onto any other surface, for every
// width a row's widening splits differently, at every offset of the clip.
TEST(PaintBufferTest, WidensEveryPixelAsQtConverts)
{
    QImage Pixels(45, 7, QImage::Format_BGR888);
    for (int Y = 0; Y < Pixels.height(); ++Y)
        for (int X = 0; X < Pixels.width(); ++X)
            Pixels.setPixel(X, Y, qRgb((X * 37 + Y) & 255, (X * 11 + 3 * Y) & 255, (X * X + Y * 5) & 255));
    TBitmap Buffer;
    Buffer.Assign(Pixels);
    Buffer.SetPixelFormat(pf24bit);
    ASSERT_EQ(Buffer.Image().format(), QImage::Format_BGR888);
    for (int W = 1; W <= Pixels.width(); ++W)
        for (const int Left : {0, 1, 3}) {
            QImage Window(W + 4, 7, QImage::Format_RGB32), Other(W + 4, 7, QImage::Format_RGB888);
            for (QImage* Surface : {&Window, &Other}) {
                Surface->fill(Qt::red);
                QPainter Painter(Surface);
                Painter.setClipRect(QRect(Left, 1, W, 5));
                PaintBuffer(Painter, W, 7, Buffer);
            }
            QImage Expected(W + 4, 7, QImage::Format_RGB32);
            Expected.fill(Qt::red);
            {
                QPainter Painter(&Expected);
                Painter.drawImage(QRect(Left, 1, std::max(0, W - Left), 5),
                                  Pixels.convertToFormat(QImage::Format_RGB32),
                                  QRect(Left, 1, std::max(0, W - Left), 5));
            }
            EXPECT_TRUE(SameImage(Window, Expected)) << "width " << W << ", clip from " << Left;
            EXPECT_TRUE(SameImage(Other, Expected)) << "width " << W << ", clip from " << Left;
        }
}

class RepaintTest : public GuiFixture {
protected:
    // The view as the screen shows it: its part of the window's backing
    // store, which only repaints write.
    static QImage OnScreen(QWidget* View)
    {
        const QPoint At = View->mapTo(View->window(), QPoint(0, 0));
        return View->screen()
            ->grabWindow(View->window()->winId(), At.x(), At.y(), View->width(), View->height())
            .toImage();
    }
    // Both views on the screen are what a whole repaint paints.
    ::testing::AssertionResult ShownWhole(const char* After)
    {
        for (TPaintBox* View : {Form->PaintBox1, Form->PaintBox2}) {
            const ::testing::AssertionResult Same = SameImage(OnScreen(View), View->grab().toImage());
            if (!Same)
                return ::testing::AssertionFailure() << View->objectName().toStdString() << " after " << After << ": "
                                                     << Same.message();
        }
        return ::testing::AssertionSuccess();
    }
    // The left view's buffer is what drawing the turned selection afresh on
    // the plain picture gives.
    ::testing::AssertionResult LeftAsDrawnAfresh()
    {
        TTurn Turn;
        Turn.AngleX = Form->TrackX->Position();
        Turn.AngleY = Form->TrackY->Position();
        Turn.AngleZ = Form->TrackZ->Position();
        Turn.ViewZ = Form->TrackV->Position();
        Turn.Projection = Form->Perspective() ? TProjection::Perspective : TProjection::Orthographic;
        Turn.Sampling = Form->Sampling();
        Turn.SmoothEdges = Form->SmoothEdges();
        std::unique_ptr<TBitmap> Afresh;
        CreateBitmap24(Afresh, Form->Buffer1().Width(), Form->Buffer1().Height());
        TBitmap Source;
        Source.Assign(Form->Source().Image());
        Source.SetPixelFormat(pf24bit);
        // The frame is drawn in the style a drag left on the brush.
        Afresh->Canvas().Brush.Style = BrushStyle;
        DrawTurnedSelection(*Afresh, Source, Form->Selection(), Turn);
        return SameImage(Form->Buffer1().Image(), Afresh->Image());
    }
    // The region of every paint of View from now on, in order.
    void RecordPaints(QWidget* View, std::vector<QRegion>& Paints)
    {
        struct TRecorder : QObject {
            std::vector<QRegion>* Into = nullptr;
            bool eventFilter(QObject*, QEvent* Event) override
            {
                if (Event->type() == QEvent::Paint)
                    Into->push_back(static_cast<QPaintEvent*>(Event)->region());
                return false;
            }
        };
        auto* Recorder = new TRecorder;
        Recorder->setParent(View);
        Recorder->Into = &Paints;
        View->installEventFilter(Recorder);
    }
    TBrushStyle BrushStyle = bsSolid;
    void Step(TTrackBar* Track, int Position)
    {
        Track->SetPosition(Position);
        QCoreApplication::processEvents();
    }
};

TEST_F(RepaintTest, StepsLeaveNoStalePixels)
{
    Form->Grow();
    Form->resize(1100, 700);
    QCoreApplication::processEvents();
    QImage Photo(1600, 1200, QImage::Format_RGB32);
    for (int Y = 0; Y < Photo.height(); ++Y)
        for (int X = 0; X < Photo.width(); ++X)
            Photo.setPixel(X, Y, qRgb((X * 3) & 255, (Y * 7) & 255, ((X + Y) / 5) & 255));
    Form->OpenImage(Photo, QStringLiteral("photograph"));
    Form->SelectAll();
    QCoreApplication::processEvents();
    std::vector<QRegion> LeftPaints;
    RecordPaints(Form->PaintBox1, LeftPaints);
    ASSERT_TRUE(ShownWhole("the picture opened"));

    const auto Sweep = [&](const char* What) {
        for (int X = -180; X <= 180; X += 23) {
            Step(Form->TrackX, X);
            Step(Form->TrackY, (X * 7) % 90);
            Step(Form->TrackZ, X / 3);
            if (!ShownWhole(What))
                return ::testing::AssertionFailure() << ShownWhole(What).message() << " at X " << X;
            if (!LeftAsDrawnAfresh())
                return ::testing::AssertionFailure() << What << ", left buffer at X " << X << ": "
                                                     << LeftAsDrawnAfresh().message();
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(Sweep("orthographic steps"));
    // Most of the view is the picture, which a step leaves alone.
    const QRegion Whole(Form->PaintBox1->rect());
    ASSERT_FALSE(LeftPaints.empty());
    std::size_t Partial = 0;
    for (const QRegion& Paint : LeftPaints)
        Partial += Paint != Whole;
    EXPECT_GT(Partial, LeftPaints.size() / 2) << "slider steps repaint the left view only where its outline moves";

    Form->SetPerspective(true);
    EXPECT_TRUE(ShownWhole("the switch to perspective"));
    EXPECT_TRUE(Sweep("perspective steps"));
    for (int Depth : {-100, -20, -900, 0})
        Step(Form->TrackV, Depth);
    EXPECT_TRUE(ShownWhole("depth steps"));

    // A drag draws the rubber band and the selection over the outline.
    Drag(QPointF(30, 40), QPointF(300, 200));
    BrushStyle = bsDiagCross;
    EXPECT_TRUE(ShownWhole("a drag"));
    EXPECT_TRUE(Sweep("steps after a drag"));
    Press(QPointF(10, 10));
    MoveTo(QPointF(200, 150));
    Form->CancelDrag();
    EXPECT_TRUE(ShownWhole("a cancelled drag"));
    Step(Form->TrackZ, 17);
    EXPECT_TRUE(ShownWhole("a step after a cancelled drag"));

    Form->SetSampling(TSampling::Bicubic, true);
    EXPECT_TRUE(Sweep("steps sampled otherwise"));
    Form->SetPerspective(false);
    Form->resize(800, 520);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ShownWhole("a resize"));
    EXPECT_TRUE(Sweep("steps after a resize"));
    Form->Undo();
    Form->Undo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ShownWhole("undoing"));
    Form->OpenImage(Photo.scaled(500, 900), QStringLiteral("another"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ShownWhole("another picture"));
    EXPECT_TRUE(Sweep("steps on another picture"));
    EXPECT_TRUE(Errors.empty());
}

} // namespace
