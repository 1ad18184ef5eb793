// The window as the program starts it: layout, trackbars, the picture, and
// both views white until the first drag or trackbar change.
#include "GuiFixture.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFileInfo>
#include <QToolTip>

namespace {

using WindowTest = GuiFixture;

// Checks the form that the fixture builds from the outside: widget geometry, trackbar values,
// tooltip and accessibility texts, and pixels grabbed from the controls or read from the bitmaps
// behind them. Expected values stand as literals in tables, one row per control, and a scoped
// trace names the control that failed. Tests that press keys first read the starting state, then
// change it, because a tooltip is compared before and after each step. The placement test needs no
// form and calls a static function with plain rectangles.
TEST_F(WindowTest, CaptionIsTheExecutableNameWithoutDirectoryAndExtension)
{
    EXPECT_EQ(Form->windowTitle(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    EXPECT_EQ(Form->windowTitle(), "rot3d_gui_tests");
}

TEST_F(WindowTest, BothViewsStartWhiteAndPaintFromTheirBuffers)
{
    for (const TBitmap* Buffer : {&Form->Buffer1(), &Form->Buffer2()}) {
        EXPECT_EQ(Buffer->PixelFormat(), pf24bit);
        EXPECT_TRUE(SameImage(Buffer->Image(), White()));
    }
    // The selection starts as the single pixel at the origin, not as an empty rectangle.
    EXPECT_EQ(Form->Selection(), Rect(0, 0, 1, 1));
    EXPECT_FALSE(Form->Dragging());
    for (TPaintBox* Box : {Form->PaintBox1, Form->PaintBox2}) {
        SCOPED_TRACE(Box->objectName().toStdString());
        EXPECT_TRUE(Box->ControlStyle() & csOpaque);
        // Grabbing makes the control paint itself, so this covers the paint path, while the loop
        // above looks at the buffers directly.
        EXPECT_TRUE(SameImage(Box->grab().toImage(), White()));
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, ControlsSitWhereTheFormPutsThem)
{
    EXPECT_EQ(Form->pos(), QPoint(220, 103)) << "the frame's corner";
    EXPECT_EQ(Form->size(), QSize(650, 266)) << "the client area";
    // A QFont returns the family that was asked for, not the one the system matched, so this holds
    // on a machine without the font.
    EXPECT_EQ(Form->font().family(), QString::fromUtf8("ＭＳ ゴシック"));
    // Each rectangle is left, top, width, height. The row adds up across the 650-pixel client
    // width: the first view ends at 258, the middle column runs from 264 to 385, and the second
    // view runs from 392 to 642, leaving a margin of 8.
    const struct {
        QWidget* Control;
        QRect Geometry;
    } Rows[] = {
        {Form->PaintBox1, {8, 8, 250, 250}},   {Form->Image1, {264, 8, 33, 33}},
        {Form->PaintBox2, {392, 8, 250, 250}}, {Form->TrackX, {264, 48, 121, 33}},
        {Form->TrackY, {264, 88, 121, 33}},    {Form->TrackZ, {264, 128, 121, 33}},
        {Form->TrackV, {264, 168, 121, 33}},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Control->objectName().toStdString());
        EXPECT_EQ(Row.Control->geometry(), Row.Geometry);
        EXPECT_EQ(Row.Control->parentWidget(), Form.get());
    }
    // Nothing follows the window's size.
    Form->resize(900, 500);
    for (const auto& Row : Rows)
        EXPECT_EQ(Row.Control->geometry(), Row.Geometry);

    // Created in the form's order; tab order X, Y, Z, V.
    QStringList Created;
    // Qt lists children in the order they were created; the widget check drops helper objects that
    // are no controls.
    for (QObject* Child : Form->children())
        if (Child->isWidgetType())
            Created << Child->objectName();
    EXPECT_EQ(Created, (QStringList{"PaintBox1", "Image1", "PaintBox2", "TrackX", "TrackY", "TrackZ", "TrackV"}));
    EXPECT_EQ(Form->TrackX->nextInFocusChain(), Form->TrackY);
    EXPECT_EQ(Form->TrackY->nextInFocusChain(), Form->TrackZ);
    EXPECT_EQ(Form->TrackZ->nextInFocusChain(), Form->TrackV);
}

TEST_F(WindowTest, TrackbarRangesAndPositions)
{
    // The ranges and steps here are what the key presses in the next test build on: an arrow moves
    // by 1, a page key by 2, and End goes to Max.
    const struct {
        TTrackBar* Track;
        int Min, Max, Position, Ticks;
    } Rows[] = {
        {Form->TrackX, -180, 180, 0, 20},
        {Form->TrackY, -180, 180, 0, 20},
        {Form->TrackZ, -180, 180, 0, 20},
        {Form->TrackV, -1000, 10, -500, 100},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Track->objectName().toStdString());
        EXPECT_EQ(Row.Track->Min(), Row.Min);
        EXPECT_EQ(Row.Track->Max(), Row.Max);
        EXPECT_EQ(Row.Track->Position(), Row.Position);
        EXPECT_EQ(Row.Track->tickInterval(), Row.Ticks);
        EXPECT_EQ(Row.Track->tickPosition(), QSlider::TicksBothSides);
        EXPECT_EQ(Row.Track->orientation(), Qt::Horizontal);
        EXPECT_EQ(Row.Track->singleStep(), 1);
        EXPECT_EQ(Row.Track->pageStep(), 2);
    }
}

// A hovering mouse and a screen reader are told what each trackbar turns and
// where it stands, as it moves and when it is set in code, and what each view
// shows.
TEST_F(WindowTest, ControlsSayWhatTheyDo)
{
    const auto Told = [](QWidget* W, QAccessible::Text T) {
        return QAccessible::queryAccessibleInterface(W)->text(T);
    };
    // Set is assigned in code, then Key is pressed, and Name and Description are the texts after
    // both. For X, 30 and Left give 29; for Y, -180 and Page Up give -178; for V, End jumps from
    // -40 to the maximum, 10.
    const struct {
        TTrackBar* Track;
        int Set;
        Qt::Key Key;
        QString Start, Name, Description;
    } Rows[] = {
        {Form->TrackX, 30, Qt::Key_Left, u"Turn about X: 0\u00B0"_qs, u"Turn about X: 29\u00B0"_qs,
         u"Turns the selection about the X axis through its centre, now by 29\u00B0."_qs},
        {Form->TrackY, -180, Qt::Key_PageUp, u"Turn about Y: 0\u00B0"_qs, u"Turn about Y: -178\u00B0"_qs,
         u"Turns the selection about the Y axis through its centre, now by -178\u00B0."_qs},
        {Form->TrackZ, 90, Qt::Key_Right, u"Turn about Z: 0\u00B0"_qs, u"Turn about Z: 91\u00B0"_qs,
         u"Turns the selection about the Z axis through its centre, now by 91\u00B0."_qs},
        {Form->TrackV, -40, Qt::Key_End, u"View depth: -500 (not used by the orthographic view)"_qs,
         u"View depth: 10 (not used by the orthographic view)"_qs,
         u"The depth of the view point, now 10. The orthographic view does not use it."_qs},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Track->objectName().toStdString());
        EXPECT_EQ(Row.Track->toolTip(), Row.Start);
        // Checked before the key press, so that a tooltip refreshed only by user input would fail
        // here.
        Row.Track->SetPosition(Row.Set);
        EXPECT_TRUE(Row.Track->toolTip().contains(QString::number(Row.Set))) << Row.Track->toolTip().toStdString();
        Key(Row.Track, Row.Key);
        EXPECT_EQ(Row.Track->toolTip(), Row.Name);
        EXPECT_EQ(Told(Row.Track, QAccessible::Name), Row.Name);
        EXPECT_EQ(Told(Row.Track, QAccessible::Description), Row.Description);
    }
    EXPECT_EQ(Told(Form->PaintBox1, QAccessible::Name), "Picture and selection");
    EXPECT_EQ(Told(Form->PaintBox2, QAccessible::Name), "Turned selection");
}

// The designed place unless the window would reach off the available screen.
TEST(PlaceOnScreenTest, MovesTheWindowInsideOnlyWhenItWouldNotFit)
{
    // The window's right edge is 220 + 650 = 870 and its bottom 103 + 266 = 369, so an 870 x 369
    // screen just fits. At 800 wide the left becomes 800 - 650 = 150. At 640 wide it cannot fit
    // and takes the screen's left edge. With a top of 30 and a height of 320, the place is 350 -
    // 266 = 84.
    const QRect Window(220, 103, 650, 266);
    const struct {
        QRect Available;
        QPoint Place;
    } Rows[] = {
        {{0, 0, 1024, 768}, {220, 103}}, {{0, 0, 870, 369}, {220, 103}}, {{0, 0, 800, 600}, {150, 103}},
        {{0, 0, 640, 300}, {0, 34}},     {{0, 30, 1024, 320}, {220, 84}}, {{1920, 0, 1280, 720}, {1920, 103}},
    };
    for (const auto& Row : Rows)
        EXPECT_EQ(TForm1::PlaceOnScreen(Window, Row.Available), Row.Place)
            << Row.Available.width() << " x " << Row.Available.height();
}

// A tooltip that is showing follows the slider as keys move it.
TEST_F(WindowTest, AShowingTooltipFollowsTheSlider)
{
    QToolTip::showText(Form->TrackZ->mapToGlobal(QPoint(5, 5)), Form->TrackZ->toolTip(), Form->TrackZ);
    ASSERT_TRUE(QToolTip::isVisible());
    Key(Form->TrackZ, Qt::Key_Right);
    EXPECT_EQ(QToolTip::text(), u"Turn about Z: 1\u00B0"_qs);
    // The tooltip belongs to the whole application, so it is hidden here rather than left showing
    // for the next test.
    QToolTip::hideText();
}

// The working copy is 24-bit with the colours of the picture's colour table.
TEST_F(WindowTest, SourceIsThePictureIn24Bits)
{
    const QImage Picture(":/picture.bmp");
    // Reading a pixel's index below is valid only for an indexed image, so the test stops here on
    // any other format.
    ASSERT_EQ(Picture.format(), QImage::Format_Indexed8);
    const TBitmap& Source = Form->Source();
    ASSERT_EQ(Source.PixelFormat(), pf24bit);
    ASSERT_EQ(Source.Width(), 250);
    ASSERT_EQ(Source.Height(), 250);
    int Wrong = 0;
    for (int Y = 0; Y < 250; ++Y) {
        const std::uint8_t* Row = Source.ScanLine(Y);
        for (int X = 0; X < 250; ++X) {
            const QRgb C = Picture.color(Picture.pixelIndex(X, Y));
            // Bytes are stored blue, green, red. Mismatched pixels are counted, so a wrong
            // conversion gives one failure instead of up to 62,500.
            Wrong += Row[3 * X] != qBlue(C) || Row[3 * X + 1] != qGreen(C) || Row[3 * X + 2] != qRed(C);
        }
    }
    EXPECT_EQ(Wrong, 0);
    // The image control shows the same picture, unscaled, cut to 33 x 33.
    EXPECT_EQ(Form->Image1->Picture().size(), QSize(250, 250));
    EXPECT_TRUE(SameImage(Form->Image1->grab().toImage(), Picture.copy(0, 0, 33, 33)));
}

} // namespace
