// The window's keyboard habits: Ctrl+A selects the whole picture, Ctrl+R
// resets the turn, F1 shows the keys `rot3d --help` lists, Shift+F10 and the
// Menu key open the views' menu, Ctrl+Q quits.
#include "GuiFixture.h"

#include "Main/Keys.h"
#include "pixels/Bitmap24.h"

#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

class KeysTest : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    void Keys(Qt::Key K, Qt::KeyboardModifiers M = Qt::ControlModifier) { QTest::keyClick(Form->TrackY, K, M); }
    // The views after one redraw from the sliders as they stand.
    std::pair<QImage, QImage> Redrawn()
    {
        Form->TrackXChange(Form->TrackX);
        return {Pixels(Form->Buffer1()), Pixels(Form->Buffer2())};
    }
};

// On the built-in picture and on one scaled to fit, in both projections: one
// redraw each, the depth kept.
TEST_F(KeysTest, SelectAllAndResetTurnRedrawOnce)
{
    QTemporaryDir Dir;
    QImage Made(600, 400, QImage::Format_RGB32);
    Made.fill(qRgb(90, 140, 200));
    const QString File = Dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(Made.save(File));
    for (const bool Opened : {false, true})
        for (const bool Perspective : {false, true}) {
            SCOPED_TRACE(testing::Message() << (Opened ? "opened" : "built-in") << (Perspective ? ", perspective" : ""));
            if (Opened)
                Form->OpenPicture(File);
            Form->SetPerspective(Perspective);
            Drag(QPointF(10, 20), QPointF(100, 80));
            SetAngles(30, 40, 50);
            Form->TrackV->SetPosition(-200);
            const TRect Dragged = Form->Selection();
            Redraws.clear();
            RecordRedraws();

            Keys(Qt::Key_R);
            EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 0, 0, -200}}));
            EXPECT_EQ(Form->Selection(), Dragged);
            const auto [Left, Right] = std::pair{Pixels(Form->Buffer1()), Pixels(Form->Buffer2())};
            EXPECT_TRUE(SameImage(Left, Redrawn().first));
            EXPECT_TRUE(SameImage(Right, Redrawn().second));

            SetAngles(-20, 0, 10);
            Press(QPointF(5, 5));
            MoveTo(QPointF(30, 30));
            Redraws.clear();
            Keys(Qt::Key_A);
            EXPECT_FALSE(Form->Dragging()) << "a drag in progress ends";
            EXPECT_EQ(Redraws, (std::vector<TAngles>{{0, 0, 0, -200}}));
            EXPECT_EQ(Form->Selection(), Rect(0, 0, Form->Source().Width(), Form->Source().Height()));
            EXPECT_EQ(Form->PictureSelection(), Rect(0, 0, Form->Picture().Width(), Form->Picture().Height()));
            const QImage AllLeft = Pixels(Form->Buffer1()), AllRight = Pixels(Form->Buffer2());
            EXPECT_TRUE(SameImage(AllLeft, Redrawn().first));
            EXPECT_TRUE(SameImage(AllRight, Redrawn().second));
            Release(QPointF(30, 30));
            EXPECT_EQ(Form->Selection(), Rect(0, 0, Form->Source().Width(), Form->Source().Height()))
                << "the cancelled drag's release selects nothing";
            for (TTrackBar* Track : Tracks())
                Track->OnChange = [this](QObject* S) { Form->TrackXChange(S); };
        }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(KeysTest, F1ShowsTheKeysHelpLists)
{
    QString Shown;
    CloseWhatOpens([&] { Keys(Qt::Key_F1, Qt::NoModifier); },
                   [&](QWidget* Opened) {
                       if (auto* Text = Opened->findChild<QPlainTextEdit*>())
                           Shown = Text->toPlainText();
                   });
    EXPECT_EQ(Shown.trimmed().toStdString(), QString::fromLatin1(WindowKeys).trimmed().toStdString());
    for (const char* Key : {"Ctrl+A", "Ctrl+R", "F1", "Ctrl+Q", "Shift+F10"})
        EXPECT_TRUE(Shown.contains(QString::fromLatin1(Key))) << Key;
}

TEST_F(KeysTest, ShiftF10AndTheMenuKeyOpenTheViewMenu)
{
    const std::string Menu = "Undo, Redo, Open\u2026, Save\u2026, Copy, Copy command line, Select all, Reset turn, Perspective, Sampling";
    EXPECT_EQ(OpenedMenu([&] { Keys(Qt::Key_F10, Qt::ShiftModifier); }).join(u", ").toStdString(), Menu);
    // The Menu key, as the window system delivers it: a request for the
    // focused slider's menu.
    Form->TrackY->setFocus();
    const QStringList Opened = OpenedMenu([&] {
        QContextMenuEvent Event(QContextMenuEvent::Keyboard, QPoint(5, 5), Form->TrackY->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(Form->TrackY, &Event);
    });
    EXPECT_EQ(Opened.join(u", ").toStdString(), Menu);
    // A right click on a slider opens nothing.
    EXPECT_TRUE(OpenedMenu([&] {
                    QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                            Form->TrackY->mapToGlobal(QPoint(5, 5)));
                    QApplication::sendEvent(Form->TrackY, &Event);
                }).isEmpty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(KeysTest, CtrlQCloses)
{
    // The test's other windows are still to come.
    const bool Quits = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ASSERT_TRUE(Form->isVisible());
    Keys(Qt::Key_Q);
    EXPECT_FALSE(Form->isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(Quits);
}

} // namespace

namespace {

// The focused slider is marked in the highlight colour on a dark palette;
// on a light one it paints as the style does.
TEST_F(GuiFixture, FocusIsVisibleOnADarkPalette)
{
    QPalette Dark = Form->palette();
    Dark.setColor(QPalette::Window, QColor(40, 40, 40));
    Dark.setColor(QPalette::Highlight, QColor(250, 120, 0));
    struct TCase {
        const char* What;
        bool DarkPalette, Focused;
        bool Framed;
    };
    const TCase Cases[] = {
        {"dark, focused", true, true, true},
        {"dark, not focused", true, false, false},
        {"light, focused", false, true, false},
    };
    const QPalette Light = Form->palette();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Form->setPalette(C.DarkPalette ? Dark : Light);
        Form->activateWindow();
        if (C.Focused)
            Form->TrackY->setFocus();
        else
            Form->TrackX->setFocus();
        QCoreApplication::processEvents();
        const QImage Shot = Form->TrackY->grab().toImage();
        const QColor Corner = Shot.pixelColor(1, 1);
        EXPECT_EQ(Corner == Dark.color(QPalette::Highlight), C.Framed) << Corner.name().toStdString();
    }
    Form->setPalette(Light);
}

} // namespace
