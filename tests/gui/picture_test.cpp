// The window on the user's own pictures: opening (a file, a drop, a bad
// file), the fit to the left view, Escape during a drag, and keeping the
// result, which must be byte for byte what rot3d-render writes.
#include "GuiFixture.h"

#include "Main/Background.h"
#include "Main/Views.h"
#include "pictures/PictureFiles.h"
#include "pixels/Bitmap24.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <thread>
#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <sys/stat.h>

namespace {

class PictureTest : public GuiFixture {
protected:
    // A picture of W x H with something in every pixel, written as Name.
    QString MakePicture(int W, int H, const QString& Name = QStringLiteral("photo.png"))
    {
        QImage I(W, H, QImage::Format_RGB32);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                I.setPixel(X, Y, qRgb((X * 7) & 255, (Y * 5) & 255, ((X ^ Y) * 3) & 255));
        const QString Path = Dir.filePath(Name);
        EXPECT_TRUE(I.save(Path));
        return Path;
    }
    static QByteArray Bytes(const QString& Path)
    {
        QFile F(Path);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }
    QTemporaryDir Dir;
};

// Shown 1:1 up to 250 x 250, otherwise scaled down with the aspect kept; the
// selection becomes the whole picture, the angles 0, the depth stays, and
// both views show it at once.
TEST_F(PictureTest, OpeningShowsTheWholePictureFitted)
{
    // Grown at its designed size, as an opened picture leaves it; opened
    // into the window as designed, a picture would make it roomy first.
    Form->Grow();
    const struct {
        int W, H, FW, FH;
    } Rows[] = {{100, 80, 100, 80}, {250, 250, 250, 250}, {600, 400, 250, 167}, {300, 1000, 75, 250}};
    for (const auto& Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.W << " x " << Row.H);
        SetAngles(20, 0, -30);
        Form->TrackV->SetPosition(-200);
        const QString File = MakePicture(Row.W, Row.H);
        Form->OpenPicture(File);
        EXPECT_EQ(Form->windowTitle(), "rot3d_gui_tests - photo.png");
        EXPECT_EQ(Form->PictureFile(), QFileInfo(File).absoluteFilePath());
        EXPECT_EQ(Form->Picture().Width(), Row.W);
        EXPECT_EQ(Form->Source().Width(), Row.FW);
        EXPECT_EQ(Form->Source().Height(), Row.FH);
        TBitmap Full, Fitted;
        ToBitmap24(QImage(File), Full);
        FitPicture(Full, Fitted);
        EXPECT_TRUE(SameImage(Form->Source().Image(), Fitted.Image()));
        EXPECT_EQ(Form->Selection(), Rect(0, 0, Row.FW, Row.FH));
        EXPECT_EQ(Form->PictureSelection(), Rect(0, 0, Row.W, Row.H)) << "the whole view maps to the whole picture";
        EXPECT_EQ(Positions(), (TAngles{0, 0, 0, -200}));
        EXPECT_TRUE(SameImage(Form->Buffer1().Image(), TurnedLeft(Form->Selection(), {0, 0, 0, -200}, bsSolid)));
        EXPECT_TRUE(
            SameImage(Form->Buffer2().Image(), RenderedView(White(), Form->Selection(), {0, 0, 0, -200})));
    }
    EXPECT_TRUE(Errors.empty());
}

TEST(PictureRectTest, MapsTheFittedCopyOntoThePictureByRounding)
{
    const TPoint Fitted = Point(250, 167), Full = Point(4000, 3000);
    EXPECT_EQ(PictureRect(Rect(0, 0, 250, 167), Fitted, Full), Rect(0, 0, 4000, 3000));
    EXPECT_EQ(PictureRect(Rect(250, 167, 0, 0), Fitted, Full), Rect(4000, 3000, 0, 0));
    // 1 * 16 = 16; 1 * 3000 / 167 = 17.96 -> 18; -1 -> -16, -18 (floor of -17.46).
    EXPECT_EQ(PictureRect(Rect(1, 1, -1, -1), Fitted, Full), Rect(16, 18, -16, -18));
    EXPECT_EQ(PictureRect(Rect(-7, 3, 300, 2000000000), Point(100, 80), Point(100, 80)),
              Rect(-7, 3, 300, 2000000000));
    EXPECT_THROW(PictureRect(Rect(0, 0, 2000000000, 1), Fitted, Full), ERangeError);
}

// A file that is no picture, or a named pipe (whose reading would wait for
// a writer, past any Cancel): one report with the reason; the window keeps
// the picture, the caption and both views it had.
TEST_F(PictureTest, ABadFileIsReportedOnceAndChangesNothing)
{
    Drag({10, 10}, {100, 100});
    const QImage Left = Pixels(Form->Buffer1()), Right = Pixels(Form->Buffer2());
    const QString Broken = Dir.filePath(QStringLiteral("broken.png"));
    QFile F(Broken);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("not a picture at all");
    F.close();
    const QString Pipe = Dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
    const struct {
        QString File;
        const char* Says;
    } Cases[] = {{Broken, "cannot read '"}, {Pipe, "' as a picture: it is not a regular file"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File.toStdString());
        Errors.clear();
        Application::Guard([&] { Form->OpenPicture(C.File); });
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_NE(Errors[0].find(QFileInfo(C.File).fileName().toStdString()), std::string::npos) << Errors[0];
        EXPECT_NE(Errors[0].find(C.Says), std::string::npos) << Errors[0];
        EXPECT_EQ(Form->windowTitle(), "rot3d_gui_tests");
        EXPECT_TRUE(Form->PictureFile().isEmpty());
        EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
        EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
        EXPECT_EQ(Form->Selection(), Rect(10, 10, 100, 100));
    }
}

// A file dropped onto the window opens as from the command line; image data
// opens with no file behind it.
TEST_F(PictureTest, DroppingAFileOrImageDataOpensIt)
{
    // Grown at its designed size, as an opened picture leaves it; opened
    // into the window as designed, a picture would make it roomy first.
    Form->Grow();
    const QString File = MakePicture(400, 300);
    const auto Drop = [&](QMimeData& Data) {
        QDragEnterEvent Enter(QPoint(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &Enter);
        ASSERT_TRUE(Enter.isAccepted());
        QDropEvent Dropped(QPointF(100, 100), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &Dropped);
    };
    QMimeData Urls;
    Urls.setUrls({QUrl::fromLocalFile(File)});
    Drop(Urls);
    EXPECT_EQ(Form->PictureFile(), QFileInfo(File).absoluteFilePath());
    EXPECT_EQ(Form->Source().Width(), 250);
    EXPECT_EQ(Form->Source().Height(), 188);

    QMimeData Image;
    Image.setImageData(QImage(File).copy(0, 0, 90, 70));
    Drop(Image);
    EXPECT_TRUE(Form->PictureFile().isEmpty());
    EXPECT_EQ(Form->windowTitle(), "rot3d_gui_tests - dropped picture");
    EXPECT_EQ(Form->Selection(), Rect(0, 0, 90, 70));
    EXPECT_TRUE(Errors.empty());
}

// Escape during a drag ends it without a selection: the left view and the
// selection stay as they were, and the release that follows selects nothing.
TEST_F(PictureTest, EscapeCancelsADrag)
{
    QApplication::setActiveWindow(Form.get());
    Drag({20, 30}, {120, 140});
    const QImage Left = Pixels(Form->Buffer1()), Right = Pixels(Form->Buffer2());
    RecordRedraws();
    Press({200, 200});
    MoveTo({60, 70});
    Key(Form->TrackX, Qt::Key_Escape);
    EXPECT_FALSE(Form->Dragging());
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
    Release({50, 50});
    EXPECT_EQ(Form->Selection(), Rect(20, 30, 120, 140));
    EXPECT_TRUE(Redraws.empty());
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Right));
    MoveTo({10, 10});
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), Left));
    // The next drag selects as ever.
    Drag({5, 5}, {50, 60});
    EXPECT_EQ(Form->Selection(), Rect(5, 5, 50, 60));
    EXPECT_TRUE(Errors.empty());
}

// A picture opened during a drag (chosen in the open dialog while the system
// left the drag alone) ends the drag: the release that follows selects
// nothing on the new picture.
TEST_F(PictureTest, OpeningAPictureEndsADrag)
{
    Press({20, 30});
    MoveTo({120, 140});
    Form->OpenPicture(MakePicture(100, 80));
    EXPECT_FALSE(Form->Dragging());
    MoveTo({60, 70});
    Release({60, 70});
    EXPECT_EQ(Form->Selection(), Rect(0, 0, 100, 80));
    EXPECT_TRUE(SameImage(Form->Buffer1().Image(), TurnedLeft(Rect(0, 0, 100, 80), {0, 0, 0, -500}, bsSolid)));
    EXPECT_TRUE(Errors.empty());
}

// Save and Copy are offered while the turned selection has a pixel to keep,
// exactly when RenderPicture renders one; otherwise they are disabled, their
// hint says why and Ctrl+S opens no dialog. The start's selection has a pixel.
TEST_F(PictureTest, SaveAndCopyAreOfferedOnlyWithAPixelToKeep)
{
    const QString Empty = QStringLiteral("Select a part of the picture first: the selection covers no pixel");
    const QString EdgeOn = QStringLiteral("Turn the selection from edge-on first: as turned now it covers no pixel");
    const struct {
        const char* Name;
        QPoint From, To;
        TAngles A;
        bool Perspective;
        QString Hint; // empty: offered
    } Rows[] = {
        {"the start", {}, {}, {0, 0, 0, -500}, false, {}},
        {"a click", {70, 80}, {70, 80}, {0, 0, 0, -500}, false, Empty},
        {"a drag", {10, 20}, {100, 80}, {0, 0, 0, -500}, false, {}},
        {"a drag along a row", {10, 20}, {200, 20}, {0, 0, 0, -500}, false, Empty},
        {"a click, turned", {70, 80}, {70, 80}, {30, 40, 50, -500}, false, Empty},
        {"a drag, turned", {10, 20}, {100, 80}, {30, 40, 50, -500}, false, {}},
        {"a drag, edge-on", {10, 20}, {100, 80}, {90, 0, 0, -500}, false, EdgeOn},
        {"a drag, edge-on about Y", {10, 20}, {100, 80}, {0, 90, 0, -500}, false, EdgeOn},
        {"a drag in perspective", {10, 20}, {100, 80}, {30, 0, 0, -500}, true, {}},
        {"a click in perspective", {70, 80}, {70, 80}, {30, 0, 0, -500}, true, Empty},
        {"a drag, edge-on in perspective", {10, 20}, {100, 80}, {90, 0, 0, -500}, true, EdgeOn},
        {"a drag, back from edge-on", {10, 20}, {100, 80}, {80, 0, 0, -500}, false, {}},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        if (Row.From != QPoint() || Row.To != QPoint())
            Drag(Row.From, Row.To);
        Form->SetPerspective(Row.Perspective);
        SetAngles(Row.A.X, Row.A.Y, Row.A.Z);
        bool Renders = true;
        try {
            TBitmap Kept;
            Form->RenderPicture(Kept);
        } catch (const EError&) {
            Renders = false;
        }
        EXPECT_EQ(Renders, Row.Hint.isEmpty());
        for (const QAction* Action : {Form->SaveAction(), Form->CopyAction()}) {
            SCOPED_TRACE(Action->text().toStdString());
            EXPECT_EQ(Action->isEnabled(), Renders);
            // Offered, the hint is the one every action has by itself.
            const QString Hint = Row.Hint.isEmpty() ? QAction(Action->text()).toolTip() : Row.Hint;
            EXPECT_EQ(Action->toolTip().toStdString(), Hint.toStdString());
        }
        bool Opened = false;
        QApplication::setActiveWindow(Form.get());
        CloseWhatOpens([&] { QTest::keyClick(Form->TrackX, Qt::Key_S, Qt::ControlModifier); },
                       [&](QWidget*) { Opened = true; });
        EXPECT_EQ(Opened, Renders) << "Ctrl+S";
    }
    // The views' menu shows a disabled action's hint.
    CloseWhatOpens(
        [&] {
            QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(5, 5), Form->PaintBox2->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(Form->PaintBox2, &Event);
        },
        [](QWidget* Menu) { EXPECT_TRUE(qobject_cast<QMenu*>(Menu)->toolTipsVisible()); });
    EXPECT_TRUE(Errors.empty());
}

// The copied command line is offered only when it can run: the picture has a
// file for rot3d-render to read, and the selection a pixel to keep.
TEST_F(PictureTest, TheCommandLineIsOfferedOnlyWhenItCanRun)
{
    const QAction* Command = Form->CopyCommandAction();
    const QString NoFile =
        QStringLiteral("Open a picture from a file first: rot3d-render reads the picture from its file");
    const QString Empty = QStringLiteral("Select a part of the picture first: the selection covers no pixel");
    const QString Offered = QAction(Command->text()).toolTip();
    EXPECT_FALSE(Command->isEnabled()) << "the built-in picture has no file";
    EXPECT_EQ(Command->toolTip(), NoFile);
    Form->OpenPicture(MakePicture(300, 200));
    EXPECT_TRUE(Command->isEnabled());
    EXPECT_EQ(Command->toolTip(), Offered);
    Drag({70, 80}, {70, 80});
    EXPECT_FALSE(Command->isEnabled());
    EXPECT_EQ(Command->toolTip(), Empty);
    Drag({10, 20}, {100, 80});
    EXPECT_TRUE(Command->isEnabled());
    EXPECT_TRUE(Errors.empty());
}

// Saving renders the selection from the full picture and writes exactly what
// the copied rot3d-render command writes; a save that fails leaves the target
// as it was.
TEST_F(PictureTest, SavedFileIsWhatTheCopiedCommandWrites)
{
    const struct {
        int W, H;
        QPoint From, To;
        int X, Y, Z;
        bool Perspective;
        const char* Output;
        TSampling Sampling = TSampling::Bilinear;
        bool Smooth = false;
    } Rows[] = {
        {120, 90, {10, 20}, {100, 80}, 30, -20, 15, false, "small.png"},
        {1000, 700, {230, 160}, {-20, 10}, 0, 60, 0, false, "large.bmp"},
        {900, 900, {0, 0}, {250, 250}, 10, 20, 30, false, "whole.png"},
        {600, 400, {20, 30}, {200, 180}, 40, -25, 10, true, "perspective.png"},
        // The sampling chosen in the views' menu travels with them.
        {120, 90, {10, 20}, {100, 80}, 30, -20, 15, false, "nearest.png", TSampling::Nearest},
        {600, 400, {20, 30}, {200, 180}, 40, -25, 10, true, "bicubic-smooth.png", TSampling::Bicubic, true},
        {1000, 700, {0, 0}, {250, 250}, 70, 0, 0, true, "area.png", TSampling::Area},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Output);
        Form->OpenPicture(MakePicture(Row.W, Row.H, QStringLiteral("in-%1.png").arg(Row.W)));
        Drag(Row.From, Row.To);
        SetAngles(Row.X, Row.Y, Row.Z);
        Form->SetPerspective(Row.Perspective);
        Form->SetSampling(Row.Sampling, Row.Smooth);
        const QString Saved = Dir.filePath(QString::fromLatin1(Row.Output));
        Form->SavePicture(Saved);
        Form->CopyCommandLine();
        const QString Command = QGuiApplication::clipboard()->text();
        // The command names the file just saved; it is written again beside.
        const QString Again = Dir.filePath(QStringLiteral("again-") + QString::fromLatin1(Row.Output));
        QString Line = Command;
        Line.replace(QStringLiteral(" ") + Saved, QStringLiteral(" ") + Again);
        QStringList Words = Line.split(QLatin1Char(' '));
        // By name when the shell finds it; otherwise by the full path of the
        // program built beside this one, which is then what runs.
        const QString Program = Words.takeFirst();
        if (!QStandardPaths::findExecutable(QStringLiteral("rot3d-render")).isEmpty()) {
            ASSERT_EQ(Program, "rot3d-render") << Command.toStdString();
        } else {
            ASSERT_TRUE(QFileInfo(Program).isAbsolute()) << Command.toStdString();
            ASSERT_EQ(QFileInfo(Program).canonicalFilePath(),
                      QFileInfo(QStringLiteral(ROT3D_RENDER_PROGRAM)).canonicalFilePath());
        }
        // The program itself: with no screen, it writes what a user's run
        // writes (a process with one would record the screen's resolution).
        QProcess Render;
        Render.start(QStringLiteral(ROT3D_RENDER_PROGRAM), Words);
        ASSERT_TRUE(Render.waitForFinished(60000));
        ASSERT_EQ(Render.exitCode(), 0) << Render.readAllStandardError().toStdString();
        const QByteArray Written = Bytes(Saved);
        EXPECT_FALSE(Written.isEmpty());
        EXPECT_TRUE(Written == Bytes(Again)) << Command.toStdString();
        EXPECT_EQ(Command.contains(QStringLiteral(" --interpolation ")), Row.Sampling != TSampling::Bilinear);
        EXPECT_EQ(Command.contains(QStringLiteral(" --smooth-edges")), Row.Smooth);
    }
    const QString Target = Dir.filePath(QStringLiteral("small.png"));
    const QByteArray Before = Bytes(Target);
    EXPECT_THROW(Form->SavePicture(Dir.filePath(QStringLiteral("no such dir/x.png"))), EError);
    EXPECT_THROW(Form->SavePicture(Dir.filePath(QStringLiteral("small.xyz"))), EError);
    EXPECT_TRUE(Bytes(Target) == Before);
    // Names that say no format written here, said as rot3d-render says them.
    const struct {
        const char* Name;
        const char* Says;
    } Unwritable[] = {
        {"small.XYZ", "cannot write pictures of type 'xyz' ('%1'); writable: "},
        {"small", "'%1' has no extension to tell its format by (one of: "},
    };
    for (const auto& U : Unwritable) {
        const QString File = Dir.filePath(QString::fromLatin1(U.Name));
        try {
            Form->SavePicture(File);
            ADD_FAILURE() << U.Name << " was saved";
        } catch (const EError& E) {
            EXPECT_TRUE(QString::fromStdString(E.what()).startsWith(QString::fromLatin1(U.Says).arg(File)))
                << E.what();
        }
    }
    EXPECT_TRUE(Errors.empty());
}

// In the save dialog, a name that says no format written here is said once,
// and the dialog opens again at that name; nothing is written.
TEST_F(PictureTest, ABadNameOpensTheSaveDialogAgain)
{
    const QString Bad = Dir.filePath(QStringLiteral("turned.xyz"));
    QStringList Shown;
    QTimer Driver;
    QObject::connect(&Driver, &QTimer::timeout, [&] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!Dialog || !Dialog->isVisible())
            return;
        Shown << Dialog->selectedFiles().value(0);
        if (Shown.size() == 1) {
            Dialog->selectFile(Bad);
            static_cast<QDialog*>(Dialog)->accept();
        } else {
            Dialog->reject();
        }
    });
    Driver.start(0);
    Form->SaveDialog();
    Driver.stop();
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[1], Bad);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(Errors[0]).startsWith(
        QStringLiteral("cannot write pictures of type 'xyz' ('%1'); writable: ").arg(Bad)))
        << Errors[0];
    EXPECT_FALSE(QFileInfo::exists(Bad));
}

// The views' menu offers the samplings: bilinear with hard edges at every
// start; a choice redraws the right view at once, and going back to bilinear
// gives back its very bytes.
TEST_F(PictureTest, TheSamplingMenuRedrawsTheRightView)
{
    EXPECT_EQ(Form->Sampling(), TSampling::Bilinear);
    EXPECT_FALSE(Form->SmoothEdges());
    QStringList Items, Checked;
    for (QAction* Action : Form->SamplingMenu()->actions()) {
        if (Action->isSeparator())
            continue;
        Items << Action->text();
        if (Action->isChecked())
            Checked << Action->text();
    }
    EXPECT_EQ(Items.join(u", ").toStdString(), "Bilinear, Nearest, Bicubic, Area, Smooth edges");
    EXPECT_EQ(Checked.join(u", ").toStdString(), "Bilinear");

    Form->OpenPicture(MakePicture(160, 120));
    SetAngles(30, -20, 15);
    const QImage Bilinear = Form->Buffer2().Image().copy();
    for (QAction* Action : Form->SamplingMenu()->actions()) {
        if (Action->text() == QStringLiteral("Nearest"))
            Action->trigger();
    }
    EXPECT_EQ(Form->Sampling(), TSampling::Nearest);
    EXPECT_FALSE(SameImage(Form->Buffer2().Image(), Bilinear));
    Form->SetSampling(TSampling::Bilinear, false);
    EXPECT_TRUE(SameImage(Form->Buffer2().Image(), Bilinear));
    EXPECT_TRUE(Errors.empty());
}

// A request that cannot be kept says why in rot3d-render's words for the
// same request, whether saved or copied, and not only the library's error.
TEST_F(PictureTest, FailuresToKeepSayWhyAsTheCommandLineDoes)
{
    // Grown at its designed size, as an opened picture leaves it; opened
    // into the window as designed, a picture would make it roomy first.
    Form->Grow();
    const struct {
        const char* Name;
        int W, H;
        QPoint From, To;
        TAngles A;
        bool Perspective;
        std::string Why;  // without the report's full stop
    } Rows[] = {
        // 400 times along the row, the selection spans more than 32 bits (in
        // perspective, where the view draws a selection of any width).
        {"a selection wider than 32 bits", 100000, 1, {-2700000, 0}, {2700000, 1}, {0, 0, 0, -500}, true,
         "the selection -1080000000,0,1080000000,1 spans more than 2147483647 pixels: Integer overflow"},
        {"a selection beyond 32 bits", 100000, 1, {0, 0}, {6000000, 1}, {0, 0, 0, -500}, true,
         "the turned selection reaches beyond 32-bit pixel coordinates: Range check error"},
        // The top of the whole picture tilted up to the near plane, magnified
        // 16 times: a box far larger than the bitmap layer holds.
        {"a box too large to hold", 2000, 1500, {0, 0}, {250, 188}, {45, 0, 0, -70}, true, ""},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        Form->OpenPicture(MakePicture(Row.W, Row.H, QStringLiteral("fail-%1.png").arg(Row.W)));
        Form->SetPerspective(Row.Perspective);
        Drag(Row.From, Row.To);
        SetAngles(Row.A.X, Row.A.Y, Row.A.Z);
        Form->TrackV->SetPosition(Row.A.V);
        std::string Why = Row.Why;
        if (Why.empty()) {
            const TTurn Kept{45, 0, 0, -560, TProjection::Perspective};  // the depth scaled by 8
            const TRenderPlan Plan = PlanRender(Form->PictureSelection(), Kept);
            Why = "the turned selection's box of " + std::to_string(Plan.Width) + " x " + std::to_string(Plan.Height) +
                  " pixels is more than this program will hold in memory: Out of system resources";
        }
        Errors.clear();
        ASSERT_TRUE(Form->CopyAction()->isEnabled());
        Form->CopyAction()->trigger();
        EXPECT_EQ(Errors, std::vector<std::string>{Why + "."});
        const QString Target = Dir.filePath(QStringLiteral("kept.png"));
        try {
            Form->SavePicture(Target);
            ADD_FAILURE() << "saved";
        } catch (const EError& E) {
            EXPECT_EQ(E.what(), Why);
        }
        EXPECT_FALSE(QFileInfo::exists(Target));
    }
}

} // namespace

namespace {

// The long work of the window: done, failed (its error raised on the GUI
// thread, once), and cancelled from the progress dialog that appears while
// it runs; the window's input held back meanwhile.
TEST_F(PictureTest, LongWorkRunsOffTheGuiThread)
{
    enum class TEnd { Done, Raises, Cancelled };
    struct TCase {
        const char* What;
        TEnd End;
    };
    const TCase Cases[] = {{"done", TEnd::Done}, {"raises", TEnd::Raises}, {"cancelled", TEnd::Cancelled}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::thread::id Gui = std::this_thread::get_id();
        std::thread::id Ran;
        int KeysSeen = 0;
        // Once the worker runs: a key for the window (held back), and, to
        // cancel, Cancel pressed on the dialog as soon as it shows.
        QTimer Poll;
        QObject::connect(&Poll, &QTimer::timeout, [&] {
            QTest::keyClick(Form->TrackX, Qt::Key_Right);
            if (C.End != TEnd::Cancelled)
                return;
            for (auto* Dialog : Form->findChildren<QProgressDialog*>())
                if (auto* Button = Dialog->findChild<QPushButton*>(); Button && Dialog->isVisible())
                    Button->click();
        });
        const int Before = Form->TrackX->Position();
        Poll.start(0);
        std::string Error;
        bool Finished = false;
        try {
            Finished = RunInBackground(Form.get(), QStringLiteral("Working"), [&](const std::atomic<bool>& Cancelled) {
                Ran = std::this_thread::get_id();
                if (C.End == TEnd::Raises)
                    throw EPictureFileError("cannot read 'x': it is not there");
                while (C.End == TEnd::Cancelled && !Cancelled)
                    std::this_thread::yield();
            });
        } catch (const EError& E) {
            Error = E.what();
        }
        Poll.stop();
        KeysSeen = Form->TrackX->Position() - Before;
        EXPECT_NE(Ran, Gui);
        EXPECT_EQ(Finished, C.End == TEnd::Done);
        EXPECT_EQ(Error, C.End == TEnd::Raises ? "cannot read 'x': it is not there" : "");
        EXPECT_EQ(KeysSeen, 0);
        EXPECT_FALSE(Busy());
    }
}

// Ctrl+C puts the rendering on the clipboard as PNG bytes of its own, besides
// the picture: what another program pastes is that PNG.
TEST_F(PictureTest, CopyOffersThePngItself)
{
    Form->OpenPicture(MakePicture(300, 200));
    Form->TrackZ->SetPosition(30);
    TBitmap Expected;
    Form->RenderPicture(Expected);
    Form->CopyPicture();
    const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(Data, nullptr);
    const QByteArray Png = Data->data(QStringLiteral("image/png"));
    ASSERT_TRUE(Png.startsWith("\x89PNG"));
    EXPECT_TRUE(SameImage(QImage::fromData(Png, "PNG"), Expected.Image()));
    EXPECT_TRUE(SameImage(QGuiApplication::clipboard()->image(), Expected.Image()));
}

// A JPEG's first look: decoded by libjpeg at a fraction of its size; nothing
// for other files.
TEST_F(PictureTest, AJpegGivesAReducedFirstLook)
{
    QImage Photo(160, 96, QImage::Format_RGB32);
    Photo.fill(qRgb(200, 40, 90));
    const QString Jpeg = Dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(Photo.save(Jpeg, "JPEG", 95));
    struct TCase {
        const char* What;
        QString File;
        int Reduce;
        QSize Size;  // 0 x 0: no first look
    };
    const TCase Cases[] = {
        {"an eighth", Jpeg, 8, QSize(20, 12)},
        {"a half", Jpeg, 2, QSize(80, 48)},
        {"whole", Jpeg, 1, QSize(160, 96)},
        {"a PNG", MakePicture(40, 30), 8, QSize(0, 0)},
        {"no file", Dir.filePath(QStringLiteral("none.jpg")), 8, QSize(0, 0)},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const QImage Look = ReadJpegPreview(QFile::encodeName(C.File).toStdString(), C.Reduce);
        EXPECT_EQ(Look.size(), C.Size);
        if (!Look.isNull()) {
            const QColor Middle = Look.pixelColor(Look.width() / 2, Look.height() / 2);
            EXPECT_NEAR(Middle.red(), 200, 6);
            EXPECT_NEAR(Middle.green(), 40, 6);
            EXPECT_NEAR(Middle.blue(), 90, 6);
        }
    }
}

// A JPEG or WebP saved at a chosen quality is what the copied command
// writes, which carries --quality unless the quality is the default; the
// other formats take none.
TEST_F(PictureTest, TheChosenQualityIsSavedAndCopied)
{
    struct TCase {
        const char* Output;
        int Quality;
        const char* Option;  // in the copied command, or "" for none
    };
    const TCase Cases[] = {
        {"q50.jpg", 50, " --quality 50 "},
        {"q75.jpeg", 75, ""},
        {"q90.webp", 90, " --quality 90 "},
        {"plain.png", -1, ""},
    };
    Form->OpenPicture(MakePicture(160, 120));
    SetAngles(10, 20, 30);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Output);
        const QString Saved = Dir.filePath(QString::fromLatin1(C.Output));
        Form->SavePicture(Saved, C.Quality);
        const QString Command = Form->RenderCommandLine(Saved);
        EXPECT_EQ(Command.contains(QStringLiteral(" --quality ")), *C.Option != 0) << Command.toStdString();
        if (*C.Option) {
            EXPECT_TRUE(Command.contains(QString::fromLatin1(C.Option))) << Command.toStdString();
        }
        const QString Again = Dir.filePath(QStringLiteral("again-") + QString::fromLatin1(C.Output));
        QStringList Words = QString(Command).replace(QStringLiteral(" ") + Saved, QStringLiteral(" ") + Again)
                                .split(QLatin1Char(' '));
        Words.removeFirst();
        QProcess Render;
        Render.start(QStringLiteral(ROT3D_RENDER_PROGRAM), Words);
        ASSERT_TRUE(Render.waitForFinished(60000));
        ASSERT_EQ(Render.exitCode(), 0) << Render.readAllStandardError().toStdString();
        EXPECT_FALSE(Bytes(Saved).isEmpty());
        EXPECT_TRUE(Bytes(Saved) == Bytes(Again)) << Command.toStdString();
    }
    // Another output than the file saved takes the default.
    EXPECT_FALSE(Form->RenderCommandLine(Dir.filePath(QStringLiteral("other.jpg"))).contains(QStringLiteral("--quality")));
    EXPECT_TRUE(Errors.empty());
}

// The copied command, and the save dialog with it, write into a folder the
// user can write: beside the picture when that folder is writable,
// otherwise the user's pictures folder or home.
TEST_F(PictureTest, TheCopiedCommandWritesWhereTheUserCan)
{
    Form->OpenPicture(MakePicture(60, 40, QStringLiteral("here.png")));
    EXPECT_EQ(Form->CommandOutput(), Dir.filePath(QStringLiteral("here-turned.png")));
    const QString Locked = Dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(Locked));
    const QString Inside = QDir(Locked).filePath(QStringLiteral("there.png"));
    ASSERT_TRUE(QFile::copy(Dir.filePath(QStringLiteral("here.png")), Inside));
    Form->OpenPicture(Inside);
    QFile::setPermissions(Locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool CanWrite = QFileInfo(Locked).isWritable();  // as root every folder is
    const QString Output = Form->CommandOutput();
    QString Suggested;
    QTimer Driver;
    QObject::connect(&Driver, &QTimer::timeout, [&] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (Dialog && Dialog->isVisible()) {
            Suggested = Dialog->selectedFiles().value(0);
            Dialog->reject();
        }
    });
    Driver.start(0);
    Form->SaveDialog();
    Driver.stop();
    EXPECT_EQ(Suggested, Output);
    QFile::setPermissions(Locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(Output.endsWith(QStringLiteral("/there-turned.png"))) << Output.toStdString();
    if (CanWrite) {
        EXPECT_EQ(Output, QDir(Locked).filePath(QStringLiteral("there-turned.png")));
    } else {
        EXPECT_NE(QFileInfo(Output).absolutePath(), Locked);
        EXPECT_TRUE(QFileInfo(QFileInfo(Output).absolutePath()).isWritable()) << Output.toStdString();
    }
}

} // namespace

