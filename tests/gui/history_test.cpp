// What the window remembers: undo and redo (Ctrl+Z, Ctrl+Shift+Z) of
// selections, angles, the projection and opened pictures, each coming back
// exactly, a slider's sweep undone in one step; and the last folder used,
// across runs.
#include "GuiFixture.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class HistoryTest : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    void Undo() { QTest::keyClick(Form->TrackX, Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { QTest::keyClick(Form->TrackX, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    struct TSeen {
        TRect Selection, OnPicture;
        TAngles A;
        bool Perspective;
        QString Title;
        QImage Left, Right;
    };
    TSeen Seen() const
    {
        return {Form->Selection(), Form->PictureSelection(), Positions(), Form->Perspective(), Form->windowTitle(),
                Pixels(Form->Buffer1()), Pixels(Form->Buffer2())};
    }
    void ExpectSeen(const TSeen& S) const
    {
        EXPECT_EQ(Form->Selection(), S.Selection);
        EXPECT_EQ(Form->PictureSelection(), S.OnPicture);
        EXPECT_EQ(Positions(), S.A);
        EXPECT_EQ(Form->Perspective(), S.Perspective);
        EXPECT_EQ(Form->windowTitle(), S.Title);
        EXPECT_TRUE(SameImage(Form->Buffer2().Image(), S.Right));
    }
    QString MakePicture(int W, int H, QRgb C)
    {
        QImage I(W, H, QImage::Format_RGB32);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                I.setPixel(X, Y, X % 3 ? C : qRgb(X & 255, Y & 255, 90));
        const QString Path = Dir.filePath(QStringLiteral("p%1.png").arg(W));
        EXPECT_TRUE(I.save(Path));
        return Path;
    }
    QTemporaryDir Dir;
};

// Every kind of change, one after another; undone to the start, then redone
// to the end, each step showing exactly what it showed.
TEST_F(HistoryTest, UndoesAndRedoesEveryChange)
{
    // Grown at its designed size, as an opened picture leaves it; opened
    // into the window as designed, a picture would make it roomy first.
    Form->Grow();
    EXPECT_FALSE(Form->UndoAction()->isEnabled());
    std::vector<TSeen> Steps;
    const std::vector<std::function<void()>> Changes = {
        [this] { Drag({20, 30}, {150, 120}); },
        [this] { Key(Form->TrackX, Qt::Key_Right); Key(Form->TrackX, Qt::Key_Right); },  // one sweep
        [this] { Key(Form->TrackZ, Qt::Key_PageUp); },
        [this] { Form->TrackV->SetPosition(-250); },
        [this] { QTest::keyClick(Form.get(), Qt::Key_P, Qt::ControlModifier); },
        [this] { Form->OpenPicture(MakePicture(600, 400, qRgb(200, 40, 40))); },
        [this] { Drag({10, 10}, {100, 90}); },
        [this] { QTest::keyClick(Form.get(), Qt::Key_A, Qt::ControlModifier); },
        [this] { SetAngles(10, 20, 30); },
        [this] { QTest::keyClick(Form.get(), Qt::Key_R, Qt::ControlModifier); },
        [this] { Form->OpenPicture(MakePicture(300, 500, qRgb(40, 40, 200))); },
    };
    // The start: both views white, nothing selected yet.
    Steps.push_back(Seen());
    for (const auto& Change : Changes) {
        Change();
        Steps.push_back(Seen());
    }
    // SetAngles moves three sliders: three changes.
    std::size_t Undos = 0;
    for (std::size_t I = Steps.size() - 1; I > 0; --I) {
        SCOPED_TRACE(testing::Message() << "undo to step " << I - 1);
        Undo();
        ++Undos;
        if (I == 9) {
            // SetAngles' first two sliders, then the state before it.
            Undo();
            Undo();
            Undos += 2;
        }
        const TSeen& S = Steps[I - 1];
        EXPECT_EQ(Form->Selection(), S.Selection);
        EXPECT_EQ(Positions(), S.A);
        EXPECT_EQ(Form->Perspective(), S.Perspective);
        EXPECT_EQ(Form->windowTitle(), S.Title);
        if (I > 1) {  // the start's views were white, before any redraw
            EXPECT_TRUE(SameImage(Form->Buffer2().Image(), S.Right));
        }
    }
    EXPECT_FALSE(Form->UndoAction()->isEnabled());
    Undo();
    EXPECT_EQ(Positions(), Steps[0].A) << "nothing further back";
    for (std::size_t I = 0; I < Undos; ++I)
        Redo();
    ExpectSeen(Steps.back());
    EXPECT_FALSE(Form->RedoAction()->isEnabled());
    // A new change after an undo drops what could be redone.
    Undo();
    Drag({5, 5}, {50, 50});
    EXPECT_FALSE(Form->RedoAction()->isEnabled());
    EXPECT_TRUE(Errors.empty());
}

// An opened picture undone brings the earlier picture back whole: saving
// it gives what it gave before.
TEST_F(HistoryTest, UndoingAnOpenBringsThePictureBack)
{
    Form->OpenPicture(MakePicture(800, 600, qRgb(10, 120, 10)));
    Drag({30, 20}, {200, 150});
    SetAngles(25, 0, 0);
    TBitmap Before;
    Form->RenderPicture(Before);
    const TSeen S = Seen();
    const QString File = Form->PictureFile();
    Form->OpenPicture(MakePicture(640, 480, qRgb(10, 10, 120)));
    Undo();
    ExpectSeen(S);
    EXPECT_EQ(Form->PictureFile(), File);
    EXPECT_EQ(Form->Picture().Width(), 800);
    TBitmap After;
    Form->RenderPicture(After);
    EXPECT_TRUE(SameImage(After.Image(), Before.Image()));
    Redo();
    EXPECT_EQ(Form->Picture().Width(), 640);
    EXPECT_TRUE(Errors.empty());
}

// The pictures kept for undo stay within their budget: opened one after
// another, the oldest can no longer be undone, the others still can.
TEST_F(HistoryTest, UndoKeepsEarlierPicturesWithinItsBudget)
{
    // Two earlier pictures of 400 x 300 (360,000 bytes each), not three.
    Form->SetHistoryBytes(800000);
    for (int W = 400; W <= 403; ++W)
        Form->OpenPicture(MakePicture(W, 300, qRgb(W & 255, 60, 90)));
    while (Form->CanUndo())
        Undo();
    EXPECT_EQ(Form->Picture().Width(), 401);
    while (Form->CanRedo())
        Redo();
    EXPECT_EQ(Form->Picture().Width(), 403);
    EXPECT_TRUE(Errors.empty());
}

} // namespace

namespace {

// The folder last opened from or saved to is remembered across runs (a new
// window): the open dialog starts there and the save dialog suggests it for
// the built-in picture. The tests' settings live in a folder of their own.
// The picture named on the command line starts the history: undo goes back
// to it, never to the built-in picture before it.
TEST_F(HistoryTest, ThePictureTheProgramStartsWithStartsTheHistory)
{
    const QString File = MakePicture(640, 480, qRgb(10, 120, 10));
    Form->OpenStartingPicture(File);
    EXPECT_FALSE(Form->CanUndo());
    const TSeen Opened = Seen();
    Drag({20, 20}, {90, 70});
    SetAngles(30, 0, 0);
    Undo();
    Undo();
    ExpectSeen(Opened);
    EXPECT_FALSE(Form->CanUndo());
    Undo();
    ExpectSeen(Opened);
    // A picture that cannot be read leaves the history as it was.
    Redo();
    EXPECT_THROW(Form->OpenStartingPicture(Dir.filePath(QStringLiteral("missing.png"))), EError);
    EXPECT_TRUE(Form->CanUndo());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(HistoryTest, TheLastFolderIsRememberedAcrossRuns)
{
    QTemporaryDir Opened, Saved;
    QImage I(40, 30, QImage::Format_RGB32);
    I.fill(qRgb(1, 2, 3));
    const QString File = QDir(Opened.path()).filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(I.save(File));
    const struct {
        std::function<void(TForm1&)> Do;
        QString Folder;
    } Rows[] = {
        {[&](TForm1& F) { F.OpenPicture(File); }, Opened.path()},
        {[&](TForm1& F) {
             F.SelectAll();
             F.SavePicture(QDir(Saved.path()).filePath(QStringLiteral("b.png")));
         },
         Saved.path()},
    };
    for (const auto& Row : Rows) {
        Row.Do(*Form);
        // A new run: another window.
        Form = std::make_unique<TForm1>();
        EXPECT_EQ(TForm1::LastFolder(), QFileInfo(Row.Folder).absoluteFilePath());
        EXPECT_EQ(QFileInfo(Form->SuggestedOutput()).absolutePath(), QFileInfo(Row.Folder).absoluteFilePath());
        QString Shown;
        CloseWhatOpens([&] { Form->OpenDialog(); },
                       [&](QWidget* W) {
                           if (auto* D = qobject_cast<QFileDialog*>(W))
                               Shown = D->directory().absolutePath();
                       });
        EXPECT_EQ(Shown, QFileInfo(Row.Folder).absoluteFilePath());
    }
    EXPECT_TRUE(Errors.empty());
}

} // namespace
