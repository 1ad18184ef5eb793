// The window that grows: the layout for every size, the window system's resize
// (not one made in code) growing it, the picture refitted to the left view
// with the selection kept on the picture, and the right view showing the
// whole turned selection fitted into it, rendered from the picture at the
// view's resolution.
#include "GuiFixture.h"

#include "Main/Background.h"
#include "Main/Layout.h"
#include "Main/Views.h"
#include "pixels/Bitmap24.h"

#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>

namespace {

class GrowTest : public GuiFixture {
protected:
    // A picture of W x H with something in every pixel.
    QString MakePicture(int W, int H)
    {
        QImage I(W, H, QImage::Format_RGB32);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                I.setPixel(X, Y, qRgb((X * 7) & 255, (Y * 5) & 255, ((X ^ Y) * 3) & 255));
        const QString Path = Dir.filePath(QStringLiteral("photo-%1x%2.png").arg(W).arg(H));
        EXPECT_TRUE(I.save(Path));
        return Path;
    }
    // As the window system resizes it: through the platform window, so that
    // the window hears of it as of a user's resize.
    void SystemResize(int W, int H)
    {
        // The geometry the platform reports for the show comes first.
        QCoreApplication::processEvents();
        Form->windowHandle()->resize(W, H);
        QCoreApplication::processEvents();
    }
    // The right view as the library gives it for the window's state: the
    // picture scaled to the view plan's size, the selection and depth on that
    // copy, rendered whole and widened with white to the view.
    QImage ExpectedRight(const TTurn& Turn) const
    {
        const TFittedView& V = Form->RightView();
        const TBitmap& Full = Form->Picture();
        EXPECT_TRUE(V.Planned);
        TBitmap Scaled;
        ScalePicture(Full, Scaled, V.Size);
        const bool AsFitted = V.Size.X == Form->Source().Width() && V.Size.Y == Form->Source().Height();
        const TRect R = AsFitted ? Form->Selection()
                                 : PictureRect(Form->PictureSelection(), Point(Full.Width(), Full.Height()), V.Size);
        TTurn T = Turn;
        if (T.Projection == TProjection::Perspective && !AsFitted)
            T.ViewZ = CopyDepth(static_cast<std::int32_t>(T.ViewZ),
                                Point(Form->Source().Width(), Form->Source().Height()),
                                Point(Full.Width(), Full.Height()), V.Size);
        TRenderPlan Plan;
        EXPECT_TRUE(PlanRenderQuietly(R, T, Plan));
        TBitmap Dst;
        RenderPlanned(Plan, Full.Width() == V.Size.X && Full.Height() == V.Size.Y ? &Full : &Scaled, &Dst);
        Dst.SetWidth(Form->Buffer2().Width());
        Dst.SetHeight(Form->Buffer2().Height());
        return Dst.Image();
    }
    QTemporaryDir Dir;
};

// At the designed size every control is where the form puts it, with or
// without room asked for the added controls; larger sizes give the views and
// the sliders the room and add the value boxes and the status line only once
// there is room for them; smaller sizes shrink the views.
TEST(LayoutTest, FollowsTheSize)
{
    const TWindowLayout D = LayoutFor(DesignedClientSize, 70, 20);
    EXPECT_EQ(D.PaintBox1, QRect(8, 8, 250, 250));
    EXPECT_EQ(D.Image1, QRect(264, 8, 33, 33));
    EXPECT_EQ(D.PaintBox2, QRect(392, 8, 250, 250));
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(D.Tracks[std::size_t(I)], QRect(264, 48 + 40 * I, 121, 33));
    EXPECT_FALSE(D.ValuesShown);
    EXPECT_FALSE(D.StatusShown);

    const struct {
        QSize Client;
        bool Values, Status;
    } Rows[] = {
        {{651, 266}, false, false}, {{719, 289}, false, false}, {{720, 290}, true, true},
        {{1000, 700}, true, true},  {{1920, 1080}, true, true}, {{3840, 2160}, true, true},
        {{600, 266}, false, false}, {{400, 200}, false, false}, {{650, 300}, false, true},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.Client.width() << " x " << Row.Client.height());
        const TWindowLayout L = LayoutFor(Row.Client, 70, 20);
        EXPECT_EQ(L.ValuesShown, Row.Values);
        EXPECT_EQ(L.StatusShown, Row.Status);
        const QRect Client(QPoint(0, 0), Row.Client);
        // Left to right without overlap, all inside the client area.
        EXPECT_LT(L.PaintBox1.right(), L.Tracks[0].left());
        EXPECT_LT(L.Tracks[0].right(), L.PaintBox2.left());
        if (L.ValuesShown) {
            EXPECT_LT(L.Values[0].right(), L.PaintBox2.left());
        }
        EXPECT_EQ(L.PaintBox2.right(), Client.right() - 8);
        if (Row.Client.height() >= 266) {
            EXPECT_TRUE(Client.contains(L.PaintBox1) && Client.contains(L.PaintBox2));
            // The views never shrink below the designed ones in a larger window.
            EXPECT_GE(L.PaintBox1.height(), 250);
            if (Row.Client.width() >= 650) {
                EXPECT_GE(L.PaintBox1.width(), L.PaintBox2.width()) << "the picture's view is the larger";
                EXPECT_GE(L.PaintBox2.width(), 250);
                EXPECT_GE(L.Tracks[0].width(), 121) << "the sliders stretch";
            }
        }
        if (L.StatusShown) {
            EXPECT_TRUE(Client.contains(L.Status));
            EXPECT_GT(L.Status.top(), L.PaintBox1.bottom());
        }
        if (Row.Client.width() < 650) {
            EXPECT_LT(L.PaintBox1.width() + L.PaintBox2.width(), 500);
        }
    }
}

// A resize made in code keeps the window as designed (WindowTest); the
// window system's resize grows it: the controls follow, the back buffers
// follow the views, and the added controls appear.
TEST_F(GrowTest, TheWindowSystemsResizeGrowsTheWindow)
{
    Drag({20, 30}, {120, 90});
    ASSERT_FALSE(Form->Grown());
    SystemResize(1000, 700);
    ASSERT_TRUE(Form->Grown());
    EXPECT_EQ(Form->size(), QSize(1000, 700));
    const TWindowLayout L = LayoutFor(Form->size(), Form->ValueBox(3)->sizeHint().width() + 2,
                                      Form->StatusLine()->fontMetrics().height() + 4);
    EXPECT_EQ(Form->PaintBox1->geometry(), L.PaintBox1);
    EXPECT_EQ(Form->PaintBox2->geometry(), L.PaintBox2);
    EXPECT_EQ(Form->TrackV->geometry(), L.Tracks[3]);
    EXPECT_EQ(Form->Buffer1().Width(), L.PaintBox1.width());
    EXPECT_EQ(Form->Buffer2().Height(), L.PaintBox2.height());
    EXPECT_TRUE(Form->ValueBox(0)->isVisible());
    EXPECT_TRUE(Form->StatusLine()->isVisible());
    EXPECT_EQ(Form->Selection(), Rect(20, 30, 120, 90)) << "the built-in picture stays 1:1";
    // The left view shows the picture and the turned selection at the new size.
    EXPECT_TRUE(SameImage(Form->PaintBox1->grab().toImage(), Form->Buffer1().Image()));
    EXPECT_TRUE(SameImage(Form->PaintBox2->grab().toImage(), Form->Buffer2().Image()));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), ExpectedRight(TurnOf(Positions()))));
    // Back to the designed size: the designed layout, the added controls gone.
    SystemResize(650, 266);
    EXPECT_EQ(Form->PaintBox2->geometry(), QRect(392, 8, 250, 250));
    EXPECT_EQ(Form->TrackX->geometry(), QRect(264, 48, 121, 33));
    EXPECT_FALSE(Form->ValueBox(0)->isVisible());
    EXPECT_FALSE(Form->StatusLine()->isVisible());
    EXPECT_TRUE(Errors.empty());
}

// A picture opened into the window as designed makes it roomy, so that each
// slider shows its value and the status line shows, within the screen; a
// window already grown keeps its size.
TEST_F(GrowTest, APictureOpenedIntoTheDesignedWindowMakesItRoomy)
{
    ASSERT_EQ(Form->size(), QSize(650, 266));
    Form->OpenPicture(MakePicture(400, 300));
    const QRect Free = Form->screen()->availableGeometry();
    EXPECT_EQ(Form->size(), QSize(Free.width() * 4 / 5, Free.height() * 4 / 5).expandedTo(QSize(650, 266)));
    EXPECT_TRUE(Free.contains(Form->geometry()));
    EXPECT_TRUE(Form->ValueBox(0)->isVisible());
    EXPECT_TRUE(Form->StatusLine()->isVisible());
    EXPECT_EQ(Form->Source().Width(), Form->Buffer1().Width()) << "fitted into the larger left view";
    EXPECT_GT(Form->Source().Width(), 250);

    SystemResize(700, 300);
    Form->OpenPicture(MakePicture(300, 200));
    EXPECT_EQ(Form->size(), QSize(700, 300));
    EXPECT_TRUE(Errors.empty());
}

// The picture is fitted into the larger left view; the right view shows the
// whole turned selection, scaled down by the largest step that fits it, in
// both projections, never cut at the right or bottom.
TEST_F(GrowTest, TheRightViewShowsTheWholeTurnedSelection)
{
    const struct {
        int W, H;
        QSize Window;
        TAngles A;
        bool Perspective;
    } Rows[] = {
        {600, 400, {650, 266}, {0, 0, 0, -500}, false},     {600, 400, {650, 266}, {30, 20, 45, -500}, false},
        {2000, 1500, {1000, 700}, {0, 0, 0, -500}, false},  {2000, 1500, {1000, 700}, {40, -25, 10, -500}, false},
        {2000, 1500, {1000, 700}, {40, -25, 10, -500}, true}, {2000, 1500, {1000, 700}, {60, 0, 0, -100}, true},
        {300, 1000, {900, 500}, {0, 0, 90, -500}, false},   {120, 90, {1200, 800}, {10, 20, 30, -500}, false},
        {120, 90, {1200, 800}, {10, 20, 30, -50}, true},    {4000, 3000, {1920, 1080}, {0, 0, 45, -500}, false},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.W << " x " << Row.H << " in " << Row.Window.width() << " x "
                                        << Row.Window.height() << " " << Row.A << (Row.Perspective ? " persp" : ""));
        SystemResize(Row.Window.width(), Row.Window.height());
        Form->OpenPicture(MakePicture(Row.W, Row.H));
        ASSERT_TRUE(Form->Grown());
        Form->SetPerspective(Row.Perspective);
        SetAngles(Row.A.X, Row.A.Y, Row.A.Z);
        Form->TrackV->SetPosition(Row.A.V);
        // Fitted into the left view.
        const int LW = Form->Buffer1().Width(), LH = Form->Buffer1().Height();
        EXPECT_TRUE(Form->Source().Width() == std::min(Row.W, LW) || Form->Source().Height() == std::min(Row.H, LH));
        EXPECT_LE(Form->Source().Width(), LW);
        EXPECT_LE(Form->Source().Height(), LH);
        EXPECT_EQ(Form->PictureSelection(), Rect(0, 0, Row.W, Row.H));

        const TFittedView& V = Form->RightView();
        ASSERT_TRUE(V.Planned);
        const int RW = Form->Buffer2().Width(), RH = Form->Buffer2().Height();
        EXPECT_LE(V.Plan.Width, RW) << "never cut at the right";
        EXPECT_LE(V.Plan.Height, RH) << "never cut at the bottom";
        EXPECT_LE(V.Scale, 1);
        // The largest step: one step larger would not fit (or would be above
        // the unturned selection's fit).
        const long double Start = std::min<long double>({1.0L, static_cast<long double>(RW) / Row.W,
                                                         static_cast<long double>(RH) / Row.H});
        if (V.Scale < Start) {
            TTurn T = TurnOf(Row.A);
            T.Projection = Row.Perspective ? TProjection::Perspective : TProjection::Orthographic;
            const TFittedView Bigger =
                PlanFittedView(Form->Selection(), Form->PictureSelection(),
                               Point(Form->Source().Width(), Form->Source().Height()), Point(Row.W, Row.H), T,
                               static_cast<int>(RW * 1.05), static_cast<int>(RH * 1.05));
            EXPECT_GT(Bigger.Scale, V.Scale) << "a view 5% larger takes a larger step";
        }
        TTurn T = TurnOf(Row.A);
        T.Projection = Row.Perspective ? TProjection::Perspective : TProjection::Orthographic;
        EXPECT_TRUE(SameImage(Form->Buffer2().Image(), ExpectedRight(T)));
        EXPECT_TRUE(SameImage(Form->PaintBox2->grab().toImage(), Form->Buffer2().Image()));
        // Not a scaled-up 250-pixel rendering: at full size it is rendered
        // from the picture at the view's own resolution.
        if (Row.W <= RW && Row.H <= RH && Row.A.X == 0 && Row.A.Y == 0 && Row.A.Z == 0) {
            EXPECT_TRUE(SameImage(Form->Buffer2().Image().copy(0, 0, Row.W, Row.H),
                                  Form->Picture().Image().convertToFormat(QImage::Format_BGR888)));
        }
    }
    EXPECT_TRUE(Errors.empty());
}

// Growing and shrinking the window refits the picture; the selection keeps
// its place on the picture exactly, so that saving is unchanged by a resize.
// In perspective the right view has the saved result's shape at the closest
// depths too, drawn from a copy much smaller than the picture.
TEST_F(GrowTest, TheRightViewHasTheSavedShapeAtSmallDepths)
{
    SystemResize(900, 500);
    Form->OpenPicture(MakePicture(4000, 3000));
    Drag({200, 100}, {300, 200});
    Form->SetPerspective(true);
    const QRegularExpression Result(QStringLiteral("result (\\d+) \u00D7 (\\d+)"));
    for (const int Depth : {-1, -3, -10, -100}) {
        SCOPED_TRACE(Depth);
        Form->TrackV->SetPosition(Depth);
        SetAngles(30, 0, 0);
        const QRegularExpressionMatch Saved = Result.match(Form->StatusLine()->text());
        ASSERT_TRUE(Saved.hasMatch()) << Form->StatusLine()->text().toStdString();
        const TFittedView& V = Form->RightView();
        ASSERT_TRUE(V.Planned);
        EXPECT_LT(V.Size.X, 4000 / 4) << "a copy much smaller than the picture";
        // The saved result scaled to the view's width, to within the view's
        // rounding of its box to whole pixels.
        const double Height = Saved.captured(2).toDouble() * V.Plan.Width / Saved.captured(1).toDouble();
        EXPECT_NEAR(V.Plan.Height, Height, 1.5 + Height / 50) << V.Plan.Width << " x " << V.Plan.Height << " shows "
                                                              << Saved.captured(0).toStdString();
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(GrowTest, AResizeKeepsTheSelectionOnThePicture)
{
    Form->OpenPicture(MakePicture(3000, 2000));
    Drag({17, 23}, {201, 150});
    SetAngles(20, 10, 0);
    const TRect Picked = Form->PictureSelection();
    TBitmap Before;
    Form->RenderPicture(Before);
    for (const QSize Size : {QSize(1400, 900), QSize(800, 400), QSize(650, 266), QSize(1920, 1080)}) {
        SCOPED_TRACE(testing::Message() << Size.width() << " x " << Size.height());
        SystemResize(Size.width(), Size.height());
        EXPECT_EQ(Form->PictureSelection(), Picked);
        EXPECT_EQ(Positions(), (TAngles{20, 10, 0, -500}));
        TBitmap After;
        Form->RenderPicture(After);
        EXPECT_TRUE(SameImage(After.Image(), Before.Image()));
        // The left view's selection is the picture's rounded onto its copy.
        EXPECT_EQ(Form->Selection(), PictureRect(Picked, Point(3000, 2000),
                                                 Point(Form->Source().Width(), Form->Source().Height())));
    }
    // A new drag on the grown view selects on its copy.
    Drag({100, 100}, {500, 400});
    EXPECT_EQ(Form->Selection(), Rect(100, 100, 500, 400));
    EXPECT_EQ(Form->PictureSelection(),
              PictureRect(Rect(100, 100, 500, 400), Point(Form->Source().Width(), Form->Source().Height()),
                          Point(3000, 2000)));
    EXPECT_TRUE(Errors.empty());
}

// The value boxes show the sliders' positions, by whatever means they move,
// and a typed value moves its slider and redraws.
TEST_F(GrowTest, ValueBoxesFollowAndMoveTheSliders)
{
    SystemResize(1000, 600);
    Drag({20, 20}, {200, 200});
    const struct {
        int Track;
        int Typed;
    } Rows[] = {{0, 30}, {1, -45}, {2, 180}, {3, -120}};
    RecordRedraws();
    for (const auto& Row : Rows) {
        TTrackBar* Track = Tracks()[std::size_t(Row.Track)];
        QSpinBox* Box = Form->ValueBox(Row.Track);
        SCOPED_TRACE(Track->objectName().toStdString());
        ASSERT_TRUE(Box && Box->isVisible());
        EXPECT_EQ(Box->value(), Track->Position());
        Key(Track, Qt::Key_Right);
        EXPECT_EQ(Box->value(), Track->Position());
        Redraws.clear();
        Box->setFocus();
        Box->selectAll();
        QTest::keyClicks(Box, QString::number(Row.Typed));
        QTest::keyClick(Box, Qt::Key_Return);
        EXPECT_EQ(Track->Position(), Row.Typed);
        EXPECT_EQ(Redraws.size(), 1u);
    }
    // Reset turn: the boxes follow.
    Form->ResetTurn();
    EXPECT_EQ(Form->ValueBox(0)->value(), 0);
    EXPECT_TRUE(Form->ValueBox(0)->prefix().startsWith(QLatin1Char('X')));
    EXPECT_TRUE(Form->ValueBox(3)->prefix().startsWith(QStringLiteral("Depth")));
    EXPECT_TRUE(Errors.empty());
}

// A number typed past a box's range goes to its nearest end. Return hands the
// keys back to the slider, so that the window's shortcuts work again (Ctrl+Z
// undoes the typed value rather than the box's text); Escape drops what was
// typed and does the same.
TEST_F(GrowTest, ValueBoxesClampAndGiveTheKeysBack)
{
    SystemResize(1000, 600);
    Drag({20, 20}, {200, 200});
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    const struct {
        int Track;
        const char* Typed;
        Qt::Key Ends;
        int Wanted;
    } Rows[] = {
        {0, "500", Qt::Key_Return, 180},   {1, "-1000", Qt::Key_Enter, -180}, {3, "-2000", Qt::Key_Return, -1000},
        {3, "50", Qt::Key_Return, 10},     {2, "45", Qt::Key_Escape, 0},      {2, "-7.5", Qt::Key_Return, -8},
        {0, "12.4", Qt::Key_Return, 12},
    };
    for (const auto& Row : Rows) {
        TTrackBar* Track = Tracks()[std::size_t(Row.Track)];
        QSpinBox* Box = Form->ValueBox(Row.Track);
        SCOPED_TRACE(Track->objectName().toStdString() + " " + Row.Typed);
        const int Before = Track->Position();
        Box->setFocus();
        Box->selectAll();
        QTest::keyClicks(Box, QString::fromLatin1(Row.Typed));
        QTest::keyClick(Box, Row.Ends);
        EXPECT_EQ(Track->Position(), Row.Ends == Qt::Key_Escape ? Before : Row.Wanted);
        EXPECT_EQ(Box->value(), Track->Position());
        EXPECT_EQ(QApplication::focusWidget(), Track);
        EXPECT_TRUE(Form->testAttribute(Qt::WA_KeyboardFocusChange)) << "the slider is framed as by Tab";
        Form->setAttribute(Qt::WA_KeyboardFocusChange, false);
        if (Row.Ends != Qt::Key_Escape && Before != Row.Wanted) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(Track->Position(), Before) << "Ctrl+Z undoes the typed value";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(Track->Position(), Row.Wanted);
        }
    }
    // Typed, then Tab to the next box, whose text has nothing to undo: Ctrl+Z
    // is the window's.
    const int Before = Form->TrackX->Position();
    Form->ValueBox(0)->setFocus();
    Form->ValueBox(0)->selectAll();
    QTest::keyClicks(Form->ValueBox(0), QStringLiteral("33"));
    QTest::keyClick(Form->ValueBox(0), Qt::Key_Tab);
    ASSERT_EQ(Form->TrackX->Position(), 33);
    QWidget* Next = QApplication::focusWidget();
    ASSERT_NE(Next, Form->ValueBox(0));
    QTest::keyClick(Next, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form->TrackX->Position(), Before);
    EXPECT_TRUE(Errors.empty());
}

// The depth pages by tens once the window has grown.
TEST_F(GrowTest, TheDepthPagesByTens)
{
    SystemResize(900, 500);
    Form->TrackV->SetPosition(-500);
    Key(Form->TrackV, Qt::Key_PageUp);
    EXPECT_EQ(Form->TrackV->Position(), -490);
    Key(Form->TrackV, Qt::Key_PageDown);
    Key(Form->TrackV, Qt::Key_PageDown);
    EXPECT_EQ(Form->TrackV->Position(), -510);
    EXPECT_EQ(Form->TrackX->pageStep(), 2) << "the angles keep theirs";
}

// The status line: the selection in picture pixels, the result's full size,
// the projection and the views' scales.
TEST_F(GrowTest, TheStatusLineSaysWhereThingsStand)
{
    SystemResize(1200, 700);
    Form->OpenPicture(MakePicture(4000, 3000));
    const QLabel* Status = Form->StatusLine();
    ASSERT_TRUE(Status && Status->isVisible());
    const double Left = Form->Source().Width() * 100.0 / 4000;
    const struct {
        std::function<void()> Do;
        QStringList Says;
    } Rows[] = {
        {[] {},
         {u"Selection 0, 0 \u2013 4000, 3000 (4000 \u00D7 3000)"_qs, u"result 4000 \u00D7 3000"_qs, u"orthographic"_qs,
          QStringLiteral("view %1%").arg(Left, 0, 'f', 0)}},
        {[this] { SetAngles(0, 0, 90); }, {u"result 3000 \u00D7 4000"_qs}},
        {[this] { Form->SetPerspective(true); }, {u"perspective"_qs}},
    };
    for (const auto& Row : Rows) {
        Row.Do();
        for (const QString& Part : Row.Says)
            EXPECT_TRUE(Status->text().contains(Part)) << Status->text().toStdString() << " lacks "
                                                       << Part.toStdString();
    }
    // A drag: the selection in picture pixels, as saving takes it.
    Form->SetPerspective(false);
    Drag({0, 0}, {100, 50});
    const TRect R = Form->PictureSelection();
    EXPECT_NE(R.Right, 100) << "picture pixels, not the view's";
    EXPECT_TRUE(Status->text().startsWith(u"Selection 0, 0 \u2013 %1, %2 (%1 \u00D7 %2)"_qs.arg(R.Right).arg(R.Bottom)))
        << Status->text().toStdString();
    EXPECT_EQ(Status->toolTip(), Status->text());
    // A strip a pixel wide: the view's scale is that of its length, not of
    // the pixel it keeps across.
    Form->OpenPicture(MakePicture(1, 5000));
    ASSERT_EQ(Form->Source().Width(), 1);
    EXPECT_TRUE(Status->text().contains(
        QStringLiteral("view %1%").arg(Form->Source().Height() * 100.0 / 5000, 0, 'f', 0)))
        << Status->text().toStdString();
    Form->OpenPicture(MakePicture(4000, 3000));
    Drag({0, 0}, {100, 50});
    // Dragged the other way: still left, top, right, bottom.
    Drag({100, 50}, {0, 0});
    EXPECT_EQ(Form->PictureSelection(), Rect(R.Right, R.Bottom, 0, 0));
    EXPECT_TRUE(Status->text().startsWith(u"Selection 0, 0 \u2013 %1, %2 (%1 \u00D7 %2)"_qs.arg(R.Right).arg(R.Bottom)))
        << Status->text().toStdString();
    // A window too narrow for the line: it ends in an ellipsis, the tooltip
    // holds it whole.
    SystemResize(650, 300);
    ASSERT_TRUE(Status->isVisible());
    ASSERT_GT(Status->fontMetrics().horizontalAdvance(Status->toolTip()), Status->contentsRect().width());
    EXPECT_TRUE(Status->text().endsWith(QChar(0x2026))) << Status->text().toStdString();
    EXPECT_TRUE(Status->toolTip().startsWith(Status->text().chopped(1))) << Status->toolTip().toStdString();
    EXPECT_LE(Status->fontMetrics().horizontalAdvance(Status->text()), Status->contentsRect().width());
    EXPECT_TRUE(Errors.empty());
}

// While a JPEG's first look stands in the left view, the status line says
// the picture is being opened, not where the old picture's selection stood.
TEST_F(GrowTest, TheFirstLookSaysThePictureIsOpening)
{
    SystemResize(1200, 700);
    Form->OpenPicture(MakePicture(400, 300));
    QImage Photo(3200, 2400, QImage::Format_RGB32);
    Photo.fill(qRgb(20, 160, 60));
    const QString Jpeg = Dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(Photo.save(Jpeg, "JPEG", 90));
    const QLabel* Status = Form->StatusLine();
    ASSERT_TRUE(Status && Status->isVisible());
    // What the status line said whenever the left view was painted while
    // the picture was being read.
    QStringList Said;
    struct TWatch : QObject {
        const QLabel* Status;
        QStringList* Said;
        bool eventFilter(QObject*, QEvent* E) override
        {
            if (E->type() == QEvent::Paint && Busy())
                Said->append(Status->text());
            return false;
        }
    } Watch;
    Watch.Status = Status;
    Watch.Said = &Said;
    Form->PaintBox1->installEventFilter(&Watch);
    Form->OpenPicture(Jpeg);
    Form->PaintBox1->removeEventFilter(&Watch);
    ASSERT_FALSE(Said.isEmpty()) << "the first look was shown";
    for (const QString& Text : Said)
        EXPECT_EQ(Text.toStdString(), u"Opening photo.jpg\u2026"_qs.toStdString());
    EXPECT_TRUE(Status->text().startsWith(u"Selection 0, 0 \u2013 3200, 2400"_qs)) << Status->text().toStdString();
    EXPECT_TRUE(Errors.empty());
}

} // namespace

// The copies the views render from: each pixel the mean of the part of the
// picture it covers, whether it starts from the picture or from halvings
// kept for an earlier size.
TEST(ScalePictureTest, AveragesWhatEachPixelCovers)
{
    struct TCase {
        const char* What;
        int W, H;
        TPoint Size;
        // The picture's pixel at (X, Y) and the copy's expected at (0, 0).
        QRgb (*Pixel)(int X, int Y);
        QRgb Corner;
    };
    const TCase Cases[] = {
        {"a flat colour stays flat", 97, 61, Point(13, 9), [](int, int) { return qRgb(10, 200, 77); },
         qRgb(10, 200, 77)},
        {"black and white columns halve to grey", 64, 8, Point(32, 4),
         [](int X, int) { return X % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }, qRgb(128, 128, 128)},
        {"an odd width's last column pairs with itself", 5, 2, Point(1, 1),
         [](int X, int) { return X == 4 ? qRgb(255, 0, 0) : qRgb(0, 0, 0); }, qRgb(85, 0, 0)},
        {"three pixels onto two weigh by the part covered", 3, 1, Point(2, 1),
         [](int X, int) { return X == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255); }, qRgb(85, 85, 85)},
        {"the same size is a copy", 4, 3, Point(4, 3), [](int X, int Y) { return qRgb(X * 50, Y * 80, 9); },
         qRgb(0, 0, 9)},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        QImage Image(C.W, C.H, QImage::Format_RGB32);
        for (int Y = 0; Y < C.H; ++Y)
            for (int X = 0; X < C.W; ++X)
                Image.setPixel(X, Y, C.Pixel(X, Y));
        TBitmap Picture;
        ToBitmap24(Image, Picture);
        TBitmap Scaled;
        ScalePicture(Picture, Scaled, C.Size);
        ASSERT_EQ(Scaled.Width(), C.Size.X);
        ASSERT_EQ(Scaled.Height(), C.Size.Y);
        EXPECT_EQ(Scaled.Image().pixel(0, 0), C.Corner);
        if (C.Pixel(0, 0) == C.Pixel(C.W - 1, C.H - 1) && C.Pixel(1, 1) == C.Pixel(0, 0)) {
            EXPECT_EQ(Scaled.Image().pixel(C.Size.X - 1, C.Size.Y - 1), C.Corner);
        }
        // Kept halvings, made for a smaller size first, give the same bytes.
        TPictureHalves Halves;
        TBitmap Smaller, Again;
        ScalePicture(Picture, Halves, Smaller, Point(1, 1));
        ScalePicture(Picture, Halves, Again, C.Size);
        EXPECT_EQ(Again.Image(), Scaled.Image());
    }
}

// The box filter spelled out: the weights of input samples First.. of output
// I, each the part of the sample the output covers in 256ths of the output,
// rounded to nearest, the largest (the first of equals) taking what the
// rounding left over.
std::vector<std::pair<int, int>> LiteralBoxWeights(int In, int Out, int I)
{
    std::vector<std::pair<int, int>> Weights;
    const long long Begin = 1LL * I * In, End = 1LL * (I + 1) * In;
    int Sum = 0;
    std::size_t Largest = 0;
    for (long long J = Begin / Out; J * Out < End; ++J) {
        const long long Covered = std::min(End, (J + 1) * Out) - std::max(Begin, J * Out);
        Weights.emplace_back(int(J), int((Covered * 256 + In / 2) / In));
        Sum += Weights.back().second;
        if (Weights.back().second > Weights[Largest].second)
            Largest = Weights.size() - 1;
    }
    Weights[Largest].second += 256 - Sum;
    return Weights;
}

// Copies larger than half the picture are filtered from the picture itself:
// every byte is the literal sum of the weights across and down, rounded, for
// two, three and more taps across and odd and even widths.
TEST(ScalePictureTest, EveryByteIsTheLiteralBoxFilter)
{
    QImage Image(517, 389, QImage::Format_RGB32);
    QRandomGenerator Noise(5);
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            Image.setPixel(X, Y, Noise.generate() | 0xFF000000u);
    TBitmap Picture;
    ToBitmap24(Image, Picture);
    const QImage Rows = Picture.Image().convertToFormat(QImage::Format_RGB888);
    for (const TPoint Size : {Point(516, 388), Point(301, 250), Point(259, 195), Point(260, 389), Point(2, 389),
                              Point(3, 300)}) {
        SCOPED_TRACE(testing::Message() << Size.X << " x " << Size.Y);
        TBitmap Scaled;
        ScalePicture(Picture, Scaled, Size);
        const QImage Got = Scaled.Image().convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(Got.size(), QSize(Size.X, Size.Y));
        int Wrong = 0;
        for (int Y = 0; Y < Size.Y && Wrong < 5; ++Y) {
            const auto Down = LiteralBoxWeights(Rows.height(), Size.Y, Y);
            for (int X = 0; X < Size.X && Wrong < 5; ++X) {
                const auto Across = LiteralBoxWeights(Rows.width(), Size.X, X);
                for (int C = 0; C < 3; ++C) {
                    long long Sum = 0;
                    for (const auto& [J, WY] : Down)
                        for (const auto& [I, WX] : Across)
                            Sum += 1LL * WY * WX * Rows.constScanLine(J)[3 * I + C];
                    const int Expected = int((Sum + 32768) >> 16), Actual = Got.constScanLine(Y)[3 * X + C];
                    if (Actual != Expected) {
                        ++Wrong;
                        ADD_FAILURE() << "(" << X << ", " << Y << ") channel " << C << ": " << Actual
                                      << ", expected " << Expected;
                    }
                }
            }
        }
    }
}

// Copies made ahead on a worker (Prepare) are the copies a step would make
// itself: the same bytes for every size, whichever halving they start from
// and however many taps their filter takes, and a size Prepare does not make
// (larger than the picture) is still made by At.
TEST(ScaledPicturesTest, CopiesMadeAheadAreTheCopiesMadeAtTheStep)
{
    QImage Image(517, 389, QImage::Format_RGB32);
    QRandomGenerator Noise(11);
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            Image.setPixel(X, Y, qRgb((X * 3 + Y) & 255, Noise.bounded(256), (X ^ Y) & 255));
    TBitmap Picture, Fitted;
    ToBitmap24(Image, Picture);
    FitPicture(Picture, Fitted);
    const TPoint Sizes[] = {Point(259, 195), Point(401, 300), Point(200, 150), Point(97, 61),
                            Point(130, 98),  Point(1, 1),     Point(600, 389)};
    TScaledPictures Ahead, AtStep;
    for (const TPoint Size : Sizes)
        Ahead.Prepare(Picture, Fitted, Size);
    for (const TPoint Size : Sizes) {
        SCOPED_TRACE(testing::Message() << Size.X << " x " << Size.Y);
        TBitmap Expected;
        ScalePicture(Picture, Expected, Size);
        // Prepared again while earlier ones may still be on their way.
        Ahead.Prepare(Picture, Fitted, Size);
        const QImage Made = Ahead.At(Picture, Fitted, Size).Image();
        EXPECT_EQ(Made, Expected.Image());
        EXPECT_EQ(AtStep.At(Picture, Fitted, Size).Image(), Made);
    }
    // Dropped with copies still on their way: Clear waits for them.
    Ahead.Prepare(Picture, Fitted, Point(300, 226));
    Ahead.Clear();
}

// A slider swept out and back meets each scale twice: the way back finds
// every copy the way out made, rather than making it again.
TEST(ScaledPicturesTest, ASweepBackFindsTheCopiesOfTheWayOut)
{
    QImage Image(640, 480, QImage::Format_RGB32);
    Image.fill(qRgb(30, 90, 150));
    TBitmap Picture, Fitted;
    ToBitmap24(Image, Picture);
    FitPicture(Picture, Fitted);
    const TPoint Size = Point(Picture.Width(), Picture.Height());
    constexpr int Steps = 48;  // scales 1 to 1/8 of 0.9
    TScaledPictures Copies;
    std::vector<qint64> Out;
    for (int Step = 0; Step < Steps; ++Step)
        Out.push_back(Copies.At(Picture, Fitted, FittedCopySize(Size, 0.9L, Step)).Image().cacheKey());
    for (int Step = Steps - 1; Step >= 0; --Step) {
        SCOPED_TRACE(Step);
        EXPECT_EQ(Copies.At(Picture, Fitted, FittedCopySize(Size, 0.9L, Step)).Image().cacheKey(),
                  Out[std::size_t(Step)]);
    }
}
