// The window on a screen scaled by 2 (1280 x 800 device pixels, 640 x 400 of
// the window's own): it fits the screen, grows at once, and draws both views
// at device pixels, the pointer counted in them too. Its own binary: the
// screen is the application's.
#include "GuiFixture.h"

#include "Main/Views.h"

#include <QScreen>
#include <QTemporaryDir>

namespace {

using HiDpiTest = GuiFixture;

TEST_F(HiDpiTest, TheWindowFitsTheScreenAndDrawsAtDevicePixels)
{
    ASSERT_EQ(Form->screen()->devicePixelRatio(), 2);
    const QRect Available = Form->screen()->availableGeometry();
    EXPECT_TRUE(Available.contains(Form->frameGeometry())) << "the whole window is on the screen";
    ASSERT_TRUE(Form->Grown());
    EXPECT_EQ(Form->PixelRatio(), 2);
    for (const auto& [View, Buffer] : {std::pair{Form->PaintBox1, &Form->Buffer1()},
                                       std::pair{Form->PaintBox2, &Form->Buffer2()}}) {
        EXPECT_EQ(Buffer->Width(), 2 * View->width());
        EXPECT_EQ(Buffer->Height(), 2 * View->height());
    }

    // A picture of one-pixel stripes shows pixel for pixel in both views.
    QTemporaryDir Dir;
    QImage Stripes(200, 150, QImage::Format_RGB32);
    for (int Y = 0; Y < 150; ++Y)
        for (int X = 0; X < 200; ++X)
            Stripes.setPixel(X, Y, X % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QString File = Dir.filePath(QStringLiteral("stripes.png"));
    ASSERT_TRUE(Stripes.save(File));
    Form->OpenPicture(File);
    EXPECT_EQ(Form->Source().Width(), 200) << "not scaled: the view has the device pixels for it";
    const QImage Right = Form->PaintBox2->grab().toImage();
    EXPECT_EQ(Right.devicePixelRatio(), 2);
    EXPECT_TRUE(SameImage(Right.copy(0, 0, 200, 150), Stripes));
    EXPECT_TRUE(SameImage(Form->PaintBox1->grab().toImage(), Form->Buffer1().Image()));

    // The pointer in the view's units selects device pixels.
    Drag({10, 15}, {60, 40});
    EXPECT_EQ(Form->Selection(), Rect(20, 30, 120, 80));
    EXPECT_EQ(Form->PictureSelection(), Rect(20, 30, 120, 80));
    EXPECT_TRUE(Errors.empty());
}

} // namespace
