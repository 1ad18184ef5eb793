// The perspective projection in the window: Ctrl+P switches the views to it
// and back, the depth slider then moves the eye, nothing the sliders or a
// drag reach opens an error box, and what is kept is what is shown. The
// default start (orthographic) is the other GUI tests' business.
#include "GuiFixture.h"

#include "Main/Views.h"

#include <QClipboard>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

namespace {

class PerspectiveTest : public GuiFixture {
protected:
    static TTurn Perspective(TAngles A)
    {
        TTurn T = TurnOf(A);
        T.Projection = TProjection::Perspective;
        return T;
    }

    // The right view as the library renders the plan for the window.
    QImage PlannedView(TRect Selection, const TTurn& Turn) const
    {
        TBitmap Src;
        Src.Assign(Form->Source().Image());
        TBitmap Dst;
        RenderPlannedView(PlanRender(Selection, Turn), &Src, &Dst, Form->PaintBox2->Width(),
                          Form->PaintBox2->Height());
        return Dst.Image();
    }

    // The left view after a redraw with Turn (the brush hatched by the drag).
    QImage PlannedLeft(TRect Selection, const TTurn& Turn) const
    {
        TBitmap Source;
        Source.Assign(Form->Source().Image());
        std::unique_ptr<TBitmap> B;
        CreateBitmap24(B, Form->PaintBox1->Width(), Form->PaintBox1->Height());
        B->Canvas().Brush.Style = bsDiagCross;
        DrawTurnedSelection(*B, Source, Selection, Turn);
        return B->Image();
    }
};

TEST_F(PerspectiveTest, CtrlPSwitchesBothViewsAndBack)
{
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Drag(QPointF(30, 40), QPointF(210, 190));
    SetAngles(50, 20, 10);
    Form->TrackV->SetPosition(-200);
    const TRect Selection = Form->Selection();
    const QImage Left = Pixels(Form->Buffer1()), Right = Pixels(Form->Buffer2());
    const QString Hint = Form->TrackV->toolTip();
    ASSERT_FALSE(Form->Perspective());

    QTest::keyClick(Form.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(Form->Perspective());
    EXPECT_TRUE(Form->PerspectiveAction()->isChecked());
    const QImage Expected = PlannedView(Selection, Perspective({50, 20, 10, -200}));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Expected));
    EXPECT_FALSE(SameImage(Right, Expected)) << "the perspective view must differ";
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), PlannedLeft(Selection, Perspective({50, 20, 10, -200}))));
    EXPECT_TRUE(Form->TrackV->toolTip().contains(QStringLiteral("perspective")))
        << Form->TrackV->toolTip().toStdString();

    // The depth slider moves the eye live.
    Key(Form->TrackV, Qt::Key_PageDown);
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), PlannedView(Selection, Perspective({50, 20, 10, -202}))));
    EXPECT_TRUE(Form->TrackV->toolTip().startsWith(QStringLiteral("View depth: -202 (the eye")));
    Key(Form->TrackV, Qt::Key_PageUp);

    QTest::keyClick(Form.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(Form->Perspective());
    EXPECT_FALSE(Form->PerspectiveAction()->isChecked());
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
    EXPECT_EQ(Form->TrackV->toolTip(), Hint);
    EXPECT_TRUE(Errors.empty());
}

// Depths the slider reaches in front of, on and behind the picture, edge-on
// and reversed planes, corners behind the eye, selections of no pixel and
// far beyond the view: the views show what the quiet plan allows, silently.
TEST_F(PerspectiveTest, NoSettingOpensAnErrorBox)
{
    const struct {
        QPointF From, To;
        TAngles A;
    } Rows[] = {
        {{20, 20}, {230, 230}, {0, 0, 0, 0}},       {{20, 20}, {230, 230}, {30, 40, 0, 10}},
        {{20, 20}, {230, 230}, {60, 0, 0, -1}},     {{0, 0}, {250, 250}, {60, 0, 0, -100}},
        {{0, 0}, {250, 250}, {90, 0, 0, -500}},     {{0, 0}, {250, 250}, {0, 89, 0, -500}},
        {{0, 0}, {250, 250}, {180, 0, 0, -1}},      {{0, 0}, {250, 250}, {-89, 180, 90, -1000}},
        {{100, 100}, {100, 100}, {30, 30, 0, -1}},  {{100, 100}, {101, 101}, {89, 0, 0, 5}},
        {{-30000, -20000}, {30000, 20000}, {45, 45, 45, -1}},
        {{40000, 40000}, {-40000, 0}, {89, -89, 0, -1000}},
    };
    Form->SetPerspective(true);
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.From.x() << "," << Row.From.y() << " - " << Row.To.x() << ","
                                        << Row.To.y() << " " << Row.A);
        Drag(Row.From, Row.To);
        EXPECT_NO_THROW({
            SetAngles(Row.A.X, Row.A.Y, Row.A.Z);
            Form->TrackV->SetPosition(Row.A.V);
        });
        EXPECT_TRUE(Errors.empty()) << Errors.front();
        Errors.clear();
    }
    // A depth of 0 or more is shown as the closest view, -1.
    Drag(QPointF(20, 20), QPointF(230, 230));
    SetAngles(30, 40, 0);
    Form->TrackV->SetPosition(7);
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), PlannedView(Form->Selection(), Perspective({30, 40, 0, -1}))));
}

// Saving, copying and the copied command line follow the projection shown,
// with the depth as shown.
TEST_F(PerspectiveTest, KeepsWhatIsShown)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("built-in.png"));
    ASSERT_TRUE(Form->Source().Image().save(File));
    Form->OpenPicture(File);
    // Small, so that the closest view's box stays small.
    Drag(QPointF(100, 100), QPointF(106, 104));
    SetAngles(40, -30, 0);
    Form->TrackV->SetPosition(3);
    Form->SetPerspective(true);
    const TRect R = Form->PictureSelection();
    TBitmap Kept;
    Form->RenderPicture(Kept);
    TBitmap Expected;
    RenderPlanned(PlanRender(R, Perspective({40, -30, 0, -1})), &Form->Picture(), &Expected);
    EXPECT_TRUE(SameImage(Kept.Image(), Expected.Image()));
    EXPECT_TRUE(Form->RenderCommandLine(QStringLiteral("out.png"))
                    .contains(QStringLiteral(" --view-depth -1 --perspective ")))
        << Form->RenderCommandLine(QStringLiteral("out.png")).toStdString();
    Form->SetPerspective(false);
    EXPECT_FALSE(Form->RenderCommandLine(QStringLiteral("out.png")).contains(QStringLiteral("perspective")));
    EXPECT_TRUE(Form->RenderCommandLine(QStringLiteral("out.png")).contains(QStringLiteral(" --view-depth 3 ")));
}

// On a picture larger than the view the depth is in the view's pixels: kept
// at full size it is scaled by the fit, so that the saved picture, the copy
// and the copied command's are the right view's scaled up.
TEST_F(PerspectiveTest, KeepsWhatIsShownAtTheFullSize)
{
    // Grown at its designed size, as an opened picture leaves it; opened
    // into the window as designed, a picture would make it roomy first.
    Form->Grow();
    const struct {
        int W, H;
        QPointF From, To;
        int Depth, FullDepth;  // the slider's, and as kept
    } Rows[] = {
        {2000, 1500, {20, 30}, {200, 170}, -500, -4000},
        {600, 400, {10, 10}, {240, 160}, -120, -288},  // 2.4 times
        {300, 1000, {5, 5}, {70, 240}, -200, -800},  // fitted along its height
        {120, 90, {10, 10}, {100, 80}, -500, -500},  // shown 1:1
    };
    QTemporaryDir Dir;
    Form->SetPerspective(true);
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.W << " x " << Row.H);
        QImage Made(Row.W, Row.H, QImage::Format_RGB32);
        for (int Y = 0; Y < Row.H; ++Y)
            for (int X = 0; X < Row.W; ++X)
                Made.setPixel(X, Y, qRgb((X * 7) & 255, (Y * 5) & 255, ((X ^ Y) * 3) & 255));
        const QString File = Dir.filePath(QStringLiteral("photo-%1.bmp").arg(Row.W));
        ASSERT_TRUE(Made.save(File));
        Form->OpenPicture(File);
        Drag(Row.From, Row.To);
        SetAngles(40, -25, 10);
        Form->TrackV->SetPosition(Row.Depth);
        const TRenderPlan View = PlanRender(Form->Selection(), Perspective({40, -25, 10, Row.Depth}));
        const TRenderPlan Full = PlanRender(Form->PictureSelection(), Perspective({40, -25, 10, Row.FullDepth}));
        TBitmap Expected;
        RenderPlanned(Full, &Form->Picture(), &Expected);

        TBitmap Kept;
        Form->RenderPicture(Kept);
        EXPECT_TRUE(SameImage(Kept.Image(), Expected.Image()));
        // The box is the view's scaled by the fit, to within the rounding of
        // both boxes' edges and of the fitted copy's sides.
        const double Fit = std::max(1.0, static_cast<double>(std::max(Row.W, Row.H)) / ViewSide);
        EXPECT_NEAR(Kept.Width() / Fit, View.Width, 3);
        EXPECT_NEAR(Kept.Height() / Fit, View.Height, 3);
        Form->CopyPicture();
        EXPECT_TRUE(SameImage(QGuiApplication::clipboard()->image(), Expected.Image()));
        const QString Command = Form->RenderCommandLine(QStringLiteral("out.png"));
        EXPECT_TRUE(Command.contains(QStringLiteral(" --view-depth %1 --perspective ").arg(Row.FullDepth)))
            << Command.toStdString();
    }
    EXPECT_TRUE(Errors.empty());
}

TEST(PictureDepthTest, ScalesAlongTheLongerSideAndRoundsAsTheSelection)
{
    const struct {
        std::int32_t Depth;
        TPoint Fitted, Picture;
        std::int32_t Want;
    } Rows[] = {
        {-500, {250, 188}, {2000, 1500}, -4000}, {-37, {250, 167}, {600, 400}, -89},
        {-200, {75, 250}, {300, 1000}, -800},    {-1, {250, 250}, {251, 251}, -1},
        {-3, {250, 250}, {375, 375}, -4},        {-500, {120, 90}, {120, 90}, -500},
        {-1000, {250, 1}, {100000, 1}, -400000},
    };
    for (const auto& Row : Rows)
        EXPECT_EQ(PictureDepth(Row.Depth, Row.Fitted, Row.Picture), Row.Want) << Row.Depth;
    EXPECT_THROW(PictureDepth(-500, {0, 10}, {100, 10}), ERangeError);
}

} // namespace
