// The window on the user's own pictures: opening one (a file, the open
// dialog, a drop), fitting it to the left view, and keeping the turned
// selection at the picture's full resolution (a file, the clipboard, the
// rot3d-render command that writes the same file). Reading, the formats and
// the atomic write are the reading layer's (pictures/), shared with
// rot3d-render, so a saved file is byte for byte what that command writes.
#include "Main/Main.h"

#include "Main/Background.h"
#include "Main/Keys.h"
#include "Main/Layout.h"
#include "Main/Views.h"
#include "iRotate/iRotate.h"
#include "pictures/KeepReasons.h"
#include "pictures/OutputFormat.h"
#include "pictures/PictureFiles.h"
#include "pixels/Bitmap24.h"
#include "pixels/CheckedArithmetic.h"
#include "widgets/Application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QKeySequence>
#include <QMenu>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QMimeData>
#include <QRegularExpression>
#include <QInputDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QStringList>
#include <QUrl>
#include <utility>

#include <sys/stat.h>

namespace {

// The file name's bytes as the system takes them.
std::string NameBytes(const QString& File) { return QFile::encodeName(File).toStdString(); }

// Dialog at the size it wants, but within the screen Over is on, a window
// manager's frame allowed for: on a small or scaled screen (1280 x 800 at
// a scale of 2) its buttons stay in reach.
void FitOnScreen(QWidget& Dialog, const QWidget& Over, QSize Wanted)
{
    const QScreen* Screen = Over.screen();
    if (!Screen)
        return;
    constexpr int FrameSides = 16, FrameTitle = 48;
    const QSize Room = (Screen->availableGeometry().size() - QSize(FrameSides, FrameTitle)).expandedTo(QSize(1, 1));
    Dialog.setMinimumSize(Dialog.minimumSizeHint().boundedTo(Room));
    Dialog.resize(Wanted.boundedTo(Room));
}

// A word the shell reads back as it is.
QString ShellQuoted(const QString& Word)
{
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z0-9_./,:=+@%-]+$"));
    if (Plain.match(Word).hasMatch())
        return Word;
    QString Quoted = Word;
    Quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + Quoted + QLatin1Char('\'');
}

QString Patterns(const QList<QByteArray>& Formats)
{
    QStringList List;
    for (const QByteArray& F : Formats)
        List << QStringLiteral("*.") + QString::fromLatin1(F);
    return List.join(QLatin1Char(' '));
}

// A busy pointer while the picture is rendered at full size and written.
class TBusy {
public:
    TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusy() { QApplication::restoreOverrideCursor(); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
};

} // namespace

namespace {

// The folder the user last opened a picture from or saved one to, kept
// across runs in the user's settings.
const QString LastFolderKey = QStringLiteral("LastFolder");

QSettings UserSettings() { return QSettings(QStringLiteral("rot3d"), QStringLiteral("rot3d")); }

void RememberFolder(const QString& File)
{
    UserSettings().setValue(LastFolderKey, QFileInfo(File).absolutePath());
}

} // namespace

QString TForm1::LastFolder()
{
    const QString Folder = UserSettings().value(LastFolderKey).toString();
    return !Folder.isEmpty() && QFileInfo(Folder).isDir() ? Folder : QString();
}

// The formats written with a quality.
static bool TakesQuality(const QByteArray& Format) { return Format == "jpeg" || Format == "jpg" || Format == "webp"; }

QString TForm1::ProgramName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

// ---------------------------------------------------------------- actions

void TForm1::AddActions()
{
    const auto Add = [this](const QString& Text, const QKeySequence& Keys, void (TForm1::*Run)()) {
        auto* Action = new QAction(Text, this);
        Action->setShortcut(Keys);
        // Nothing runs while a picture is read, rendered or written.
        QObject::connect(Action, &QAction::triggered, this, [this, Run] {
            if (!Busy())
                Application::Guard([&] { (this->*Run)(); });
        });
        addAction(Action);
        return Action;
    };
    FOpenAction = Add(QStringLiteral("Open\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O), &TForm1::OpenDialog);
    FSaveAction = Add(QStringLiteral("Save\u2026"), QKeySequence(Qt::CTRL | Qt::Key_S), &TForm1::SaveDialog);
    FCopyAction = Add(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), &TForm1::CopyPicture);
    FCopyCommandAction = Add(QStringLiteral("Copy command line"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                             &TForm1::CopyCommandLine);
    FCancelDragAction = Add(QStringLiteral("Cancel the drag"), QKeySequence(Qt::Key_Escape), &TForm1::CancelDrag);
    FPerspectiveAction =
        Add(QStringLiteral("Perspective"), QKeySequence(Qt::CTRL | Qt::Key_P), &TForm1::TogglePerspective);
    FPerspectiveAction->setCheckable(true);
    FPerspectiveAction->setChecked(FPerspective);
    // The samplings, one checked at a time, and smooth edges beside them.
    FSamplingMenu = std::make_unique<QMenu>(QStringLiteral("Sampling"));
    auto* Samplings = new QActionGroup(FSamplingMenu.get());
    const auto Choose = [this](TSampling Kind, bool Smooth) {
        if (!Busy())
            Application::Guard([&] { SetSampling(Kind, Smooth); });
    };
    for (const auto& [Kind, Text] : {std::pair{TSampling::Bilinear, "Bilinear"}, std::pair{TSampling::Nearest, "Nearest"},
                                     std::pair{TSampling::Bicubic, "Bicubic"}, std::pair{TSampling::Area, "Area"}}) {
        QAction* Action = FSamplingMenu->addAction(QString::fromLatin1(Text));
        Action->setCheckable(true);
        Action->setChecked(Kind == FSampling);
        Action->setData(static_cast<int>(Kind));
        Samplings->addAction(Action);
        const TSampling Chosen = Kind;
        QObject::connect(Action, &QAction::triggered, this, [this, Choose, Chosen] { Choose(Chosen, FSmoothEdges); });
    }
    FSamplingMenu->addSeparator();
    FSmoothEdgesAction = FSamplingMenu->addAction(QStringLiteral("Smooth edges"));
    FSmoothEdgesAction->setCheckable(true);
    FSmoothEdgesAction->setChecked(FSmoothEdges);
    QObject::connect(FSmoothEdgesAction, &QAction::triggered, this,
                     [this, Choose](bool On) { Choose(FSampling, On); });
    FSelectAllAction = Add(QStringLiteral("Select all"), QKeySequence(Qt::CTRL | Qt::Key_A), &TForm1::SelectAll);
    FResetTurnAction = Add(QStringLiteral("Reset turn"), QKeySequence(Qt::CTRL | Qt::Key_R), &TForm1::ResetTurn);
    FKeysAction = Add(QStringLiteral("Keys"), QKeySequence(Qt::Key_F1), &TForm1::ShowKeys);
    FUndoAction = Add(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), &TForm1::Undo);
    FRedoAction = Add(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TForm1::Redo);
    OfferHistory();
    FQuitAction = Add(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), &TForm1::Quit);
    // The keyboard's way to the menu a right click opens; the Menu key
    // arrives as a request for a context menu (contextMenuEvent).
    Add(QStringLiteral("Menu"), QKeySequence(Qt::SHIFT | Qt::Key_F10), &TForm1::OpenViewMenu);
    OfferKeeping();
    setAcceptDrops(true);
    for (TPaintBox* View : {PaintBox1, PaintBox2}) {
        View->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(View, &QWidget::customContextMenuRequested, this,
                         [this, View](const QPoint& At) { ExecViewMenu(View->mapToGlobal(At)); });
    }
}

void TForm1::ExecViewMenu(const QPoint& Global)
{
    CancelDrag();
    QMenu Menu(this);
    BuildViewMenu(Menu);
    Menu.exec(Global);
}

// From the keyboard the menu opens over the right view, which shows what
// most of its actions keep.
void TForm1::OpenViewMenu()
{
    ExecViewMenu(PaintBox2->mapToGlobal(QPoint(PaintBox2->width() / 2, PaintBox2->height() / 2)));
}

// The Menu key asks the focused control for its menu; none of the sliders
// has one, so the request reaches the window. A right click keeps to the
// views.
void TForm1::contextMenuEvent(QContextMenuEvent* Event)
{
    if (Event->reason() != QContextMenuEvent::Keyboard)
        return QWidget::contextMenuEvent(Event);
    Event->accept();
    Application::Guard([&] { OpenViewMenu(); });
}

// Exactly the whole picture, as opening it selects it.
void TForm1::SelectAll()
{
    CancelDrag();
    const THistoryHold Hold(*this, this);
    FRect = Rect(0, 0, FSource->Width(), FSource->Height());
    FPictureSelection.reset();
    ResetTurn();
}

// The angles at 0 without a redraw each; the one redraw shows them all, run
// as TrackX's own change would run it, through its binding.
void TForm1::ResetTurn()
{
    const THistoryHold Hold(*this, this);
    for (TTrackBar* Track : {TrackX, TrackY, TrackZ})
        Track->setValue(0);
    if (TrackX->OnChange)
        TrackX->OnChange(TrackX);
}

// The keys in columns, in a box that fits the screen and scrolls what does
// not.
void TForm1::ShowKeys()
{
    CancelDrag();
    QDialog Box(this);
    Box.setWindowTitle(ProgramName() + QStringLiteral(" keys"));
    auto* Text = new QPlainTextEdit(QString::fromLatin1(WindowKeys), &Box);
    Text->setReadOnly(true);
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Close, &Box);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Box, &QDialog::reject);
    auto* Layout = new QVBoxLayout(&Box);
    Layout->addWidget(Text);
    Layout->addWidget(Buttons);
    // The whole text without scrolling where the screen has room for it.
    const QFontMetrics Metrics(Text->font());
    const QStringList Lines = QString::fromLatin1(WindowKeys).split(QLatin1Char('\n'));
    int Widest = 0;
    for (const QString& Line : Lines)
        Widest = std::max(Widest, Metrics.horizontalAdvance(Line));
    const QSize Margins(4 * Metrics.averageCharWidth() + Layout->contentsMargins().left() +
                            Layout->contentsMargins().right(),
                        Buttons->sizeHint().height() + 3 * Layout->spacing() + Layout->contentsMargins().top() +
                            Layout->contentsMargins().bottom() + 2 * Metrics.height());
    FitOnScreen(Box, *this, QSize(Widest, Metrics.lineSpacing() * int(Lines.size())) + Margins);
    Box.exec();
}

void TForm1::Quit()
{
    CancelDrag();
    close();
}

void TForm1::BuildViewMenu(QMenu& Menu)
{
    Menu.addAction(FUndoAction);
    Menu.addAction(FRedoAction);
    Menu.addSeparator();
    Menu.addAction(FOpenAction);
    Menu.addAction(FSaveAction);
    Menu.addSeparator();
    Menu.addAction(FCopyAction);
    Menu.addAction(FCopyCommandAction);
    Menu.addSeparator();
    Menu.addAction(FSelectAllAction);
    Menu.addAction(FResetTurnAction);
    // How the view is rendered, in a group of its own.
    Menu.addSeparator();
    Menu.addAction(FPerspectiveAction);
    Menu.addMenu(FSamplingMenu.get());
    // A disabled action's hint says why.
    Menu.setToolTipsVisible(true);
}

// A checkable action has already changed its state when it is triggered.
void TForm1::TogglePerspective() { SetPerspective(FPerspectiveAction->isChecked()); }

void TForm1::CancelDrag()
{
    if (!FDragging)
        return;
    FDragging = false;
    FDragCancelled = true;
    FBuffer1->Image() = FBeforeDrag;
    FBuffer1->Canvas().Brush = FBrushBeforeDrag;
    PaintBox1->Repaint();
}

// ---------------------------------------------------------------- opening

// A dialog takes the pointer and the keys: a drag in progress ends first, so
// that nothing after the dialog completes it.
void TForm1::OpenDialog()
{
    CancelDrag();
    QList<QByteArray> Readable = QImageReader::supportedImageFormats();
    QFileDialog Dialog(this, QStringLiteral("Open a picture"));
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setNameFilters({QStringLiteral("Pictures (%1)").arg(Patterns(Readable)), QStringLiteral("All files (*)")});
    if (!FPictureFile.isEmpty())
        Dialog.setDirectory(QFileInfo(FPictureFile).absolutePath());
    else if (!LastFolder().isEmpty())
        Dialog.setDirectory(LastFolder());
    FitOnScreen(Dialog, *this, Dialog.sizeHint());
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return;
    OpenPicture(Dialog.selectedFiles().constFirst());
}

// Read on a worker thread while the window repaints: a JPEG shows first as
// libjpeg decodes it at an eighth of its size, the whole picture behind it.
void TForm1::OpenPicture(const QString& File)
{
    const std::string Name = NameBytes(File);
    // A named pipe, a socket or a terminal can keep a read waiting for bytes
    // no one sends, and Cancel cannot stop a read that waits: the window
    // opens files only (rot3d-render reads the others).
    struct stat Info {};
    if (stat(Name.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode))
        throw EPictureFileError("cannot read " + Quoted(Name) + " as a picture: it is not a regular file");
    const QImage Before = FBuffer1->Image().copy();
    TAdoption Prepared;
    const int ViewW = FBuffer1->Width(), ViewH = FBuffer1->Height();
    const QString Opening = QStringLiteral("Opening %1\u2026").arg(QFileInfo(File).fileName());
    QImage Preview;
    bool PreviewShown = false;
    // The status line says what the first look is: until the picture is
    // whole, the selection and result it describes are the old picture's.
    const auto ShowPreview = [this, &Preview, &PreviewShown, &Opening] {
        if (Preview.isNull())
            return;
        Application::Guard([&] {
            TBitmap Small, Shown;
            ToBitmap24(Preview, Small);
            FitPictureTo(Small, Shown, FBuffer1->Width(), FBuffer1->Height());
            DrawPicture(*FBuffer1, Shown);
            ShowStatus(Opening);
            PaintBox1->Repaint();
            PreviewShown = true;
        });
    };
    bool Done = false;
    try {
        Done = RunInBackground(this, Opening,
                               [&](const std::atomic<bool>& Cancelled) {
                                   Preview = ReadJpegPreview(Name, 8);
                                   if (!Preview.isNull())
                                       QMetaObject::invokeMethod(this, ShowPreview, Qt::BlockingQueuedConnection);
                                   if (!Cancelled)
                                       Prepared = PrepareAdoption(ReadPicture(Name, TLibraryLog{}), Name,
                                                                  ViewW, ViewH);
                               });
    } catch (...) {
        if (PreviewShown) {
            FBuffer1->Image() = Before;
            PaintBox1->Repaint();
            ShowStatus();
        }
        throw;
    }
    if (!Done) {
        if (PreviewShown) {
            FBuffer1->Image() = Before;
            PaintBox1->Repaint();
            ShowStatus();
        }
        return;
    }
    Adopt(std::move(Prepared), File, QFileInfo(File).fileName());
    RememberFolder(File);
}

void TForm1::OpenImage(const QImage& Image, const QString& Title)
{
    if (Image.isNull())
        throw EPictureFileError("the dropped data holds no picture");
    Adopt(Image, Title.toStdString(), QString(), Title);
}

// The picture held in the renderer's format and fitted to a view of
// ViewW x ViewH: touches nothing of the window, so that it runs on a worker.
TForm1::TAdoption TForm1::PrepareAdoption(const QImage& Image, const std::string& Name, int ViewW, int ViewH)
{
    TAdoption A;
    A.Full = std::make_unique<TBitmap>();
    try {
        ToBitmap24(Image, *A.Full);
    } catch (const EError& E) {
        throw EPictureFileError("cannot hold " + Quoted(Name) + " (" + std::to_string(Image.width()) + " x " +
                                std::to_string(Image.height()) + ") in memory: " + E.what());
    }
    A.Fitted = std::make_unique<TBitmap>();
    FitPictureTo(*A.Full, *A.Fitted, ViewW, ViewH);
    A.Halves.Level(*A.Full, Point(1, 1));
    A.ViewW = ViewW;
    A.ViewH = ViewH;
    return A;
}

void TForm1::Adopt(const QImage& Image, const std::string& Name, const QString& File, const QString& Title)
{
    Adopt(PrepareAdoption(Image, Name, FBuffer1->Width(), FBuffer1->Height()), File, Title);
}

// Everything that can fail runs before the window changes.
void TForm1::Adopt(TAdoption Prepared, const QString& File, const QString& Title)
{
    auto Full = std::move(Prepared.Full);
    // An opened picture grows the window, roomy when it was as designed, and
    // is fitted to the left view as the view now is.
    const bool AsDesigned = !FGrown && size() == DesignedClientSize;
    Grow();
    if (AsDesigned)
        MakeRoomy();
    auto Fitted = std::move(Prepared.Fitted);
    if (Prepared.ViewW != FBuffer1->Width() || Prepared.ViewH != FBuffer1->Height()) {
        Fitted = std::make_unique<TBitmap>();
        FitPictureTo(*Full, *Fitted, FBuffer1->Width(), FBuffer1->Height());
    }
    const bool Scaled = Fitted->Width() != Full->Width() || Fitted->Height() != Full->Height();
    // The picture left behind stays with the history, for Ctrl+Z.
    const THistoryHold Hold(*this, this);
    StashPicture();
    FCurrentPicture = std::make_shared<TPictureRecord>();
    FSource = std::move(Fitted);
    FPicture = Scaled ? std::move(Full) : nullptr;
    FPictureFile = File.isEmpty() ? QString() : QFileInfo(File).absoluteFilePath();
    FLastSaved.clear();
    setWindowTitle(ProgramName() + QStringLiteral(" - ") + Title);
    CancelDrag();
    FRect = Rect(0, 0, FSource->Width(), FSource->Height());
    FPictureSelection.reset();
    FScaled.Clear();
    FScaled.TakeHalves(std::move(Prepared.Halves));
    // Set without a redraw each; the one redraw below shows the new picture.
    for (TTrackBar* Track : {TrackX, TrackY, TrackZ})
        Track->setValue(0);
    TrackXChange(this);
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event)
{
    const QMimeData* Data = Event->mimeData();
    if (Data->hasImage() || (Data->hasUrls() && !Data->urls().isEmpty() && Data->urls().constFirst().isLocalFile()))
        Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event)
{
    const QMimeData* Data = Event->mimeData();
    Event->acceptProposedAction();
    Application::Guard([&] {
        if (Data->hasUrls() && !Data->urls().isEmpty() && Data->urls().constFirst().isLocalFile())
            OpenPicture(Data->urls().constFirst().toLocalFile());
        else
            OpenImage(qvariant_cast<QImage>(Data->imageData()), QStringLiteral("dropped picture"));
    });
}

// ---------------------------------------------------------------- keeping

// Save and Copy are offered while the turned selection has a pixel to keep
// and say why not otherwise, rather than failing after the file dialog.
void TForm1::OfferKeeping()
{
    if (!FSaveAction)
        return;
    const bool Empty = KeepsNoPixel();
    const QString Why = FRect.Left == FRect.Right || FRect.Top == FRect.Bottom
                            ? QStringLiteral("Select a part of the picture first: the selection covers no pixel")
                            : QStringLiteral("Turn the selection from edge-on first: as turned now it covers no pixel");
    for (QAction* Action : {FSaveAction, FCopyAction}) {
        Action->setEnabled(!Empty);
        Action->setToolTip(Empty ? Why : QString());
    }
    // The command line reads the picture from its file and keeps what Save
    // keeps.
    const bool NoFile = FPictureFile.isEmpty();
    FCopyCommandAction->setEnabled(!Empty && !NoFile);
    FCopyCommandAction->setToolTip(
        NoFile ? QStringLiteral("Open a picture from a file first: rot3d-render reads the picture from its file")
               : Empty ? Why
                       : QString());
}

// Sized as RenderPicture sizes its result. A selection that the plan refuses
// is not called empty: keeping it reports its error as ever.
bool TForm1::KeepsNoPixel() const
{
    try {
        const TRenderPlan Plan = PlanRender(PictureSelection(), KeptTurn());
        return Plan.Width == 0 || Plan.Height == 0;
    } catch (const EError&) {
        return false;
    }
}

TRect TForm1::PictureSelection() const
{
    if (FPictureSelection)
        return *FPictureSelection;
    const TBitmap& Full = Picture();
    return PictureRect(FRect, Point(FSource->Width(), FSource->Height()), Point(Full.Width(), Full.Height()));
}

// The views' depth is in the fitted copy's pixels; scaled as the selection is,
// the picture at full size is what the right view shows, scaled up.
TTurn TForm1::KeptTurn() const
{
    TTurn Turn = ShownTurn();
    if (Turn.Projection == TProjection::Perspective) {
        const TBitmap& Full = Picture();
        Turn.ViewZ = PictureDepth(static_cast<std::int32_t>(Turn.ViewZ), Point(FSource->Width(), FSource->Height()),
                                  Point(Full.Width(), Full.Height()));
    }
    return Turn;
}

// The selection and the turn on the picture's pixels, raising why not in
// rot3d-render's words (pictures/KeepReasons.h) when they leave 32 bits.
void TForm1::KeptRequest(TRect& Selection, TTurn& Turn) const
{
    try {
        Selection = PictureSelection();
        Turn = KeptTurn();
    } catch (const EError& E) {
        throw EError(KeepReasons::Plan(E));
    }
}

// The plan of RenderPicture, with the checks rot3d-render makes in its order.
TRenderPlan TForm1::KeptPlan() const
{
    TRect Selection;
    TTurn Turn;
    KeptRequest(Selection, Turn);
    try {
        CheckedSub(Selection.Right, Selection.Left);
        CheckedSub(Selection.Bottom, Selection.Top);
    } catch (const EError& E) {
        throw EError(KeepReasons::SelectionSpan(Selection, E));
    }
    try {
        return PlanRender(Selection, Turn);
    } catch (const EError& E) {
        throw EError(KeepReasons::Plan(E));
    }
}

// Every failure says why, as rot3d-render says it for the same request.
void TForm1::RenderPicture(TBitmap& Result)
{
    TBitmap& Full = FPicture ? *FPicture : *FSource;
    // The plan raises here what the rendering cannot honour, in either
    // projection.
    const TRenderPlan Plan = KeptPlan();
    const std::int32_t W = Plan.Width, H = Plan.Height;
    if (W == 0 || H == 0)
        throw EError(KeepReasons::NothingToRender(Plan.Bounds, W, H));
    // Sized straight in the renderer's format, as rot3d-render does.
    Result.SetPixelFormat(pf24bit);
    try {
        RenderPlanned(Plan, &Full, &Result);
    } catch (const EOutOfResources& E) {
        throw EError(KeepReasons::BoxTooLarge(W, H, E));
    } catch (const EError& E) {
        throw EError(KeepReasons::RenderFailed(E));
    }
    if (Result.Width() != W || Result.Height() != H)
        throw EError(KeepReasons::Declined(Plan.Rect, Full.Width(), Full.Height()));
    // A new picture takes its resolution from the screen, and PNG, BMP and
    // JPEG files record it. rot3d-render has no screen, so its pictures carry
    // Qt's default of 100 dots per inch; so do the window's.
    constexpr int DotsPerMeter = WrittenDotsPerMeter;
    Result.Image().setDotsPerMeterX(DotsPerMeter);
    Result.Image().setDotsPerMeterY(DotsPerMeter);
}

// Rendered and written on a worker thread while the window repaints.
void TForm1::SavePicture(const QString& File) { SavePicture(File, -1); }

// Said as rot3d-render says it of its OUTPUT.
std::string TForm1::UnwritableName(const QString& File)
{
    const std::string Name = NameBytes(File);
    if (!WritableFormatOf(Name).isEmpty())
        return {};
    const QString Suffix = QFileInfo(File).suffix();
    if (Suffix.isEmpty())
        return Quoted(Name) + " has no extension to tell its format by (one of: " + WritableFormats() + ")";
    return "cannot write pictures of type " + Quoted(Suffix.toLower().toStdString()) + " (" + Quoted(Name) +
           "); writable: " + WritableFormats();
}

void TForm1::SavePicture(const QString& File, int Quality)
{
    const std::string Name = NameBytes(File);
    const QByteArray Format = WritableFormatOf(Name);
    if (Format.isEmpty())
        throw EPictureFileError(UnwritableName(File));
    const TBusy Waiting;
    const bool Done = RunInBackground(this, QStringLiteral("Saving %1\u2026").arg(QFileInfo(File).fileName()),
                                      [&](const std::atomic<bool>& Cancelled) {
                                          TBitmap Result;
                                          RenderPicture(Result);
                                          // Cancelled while it is written, the
                                          // file the user had stays.
                                          if (!Cancelled)
                                              WritePicture(Result.Image(), TPictureFile{Name}, Format,
                                                           TLibraryLog{}, TWriteSettings{Quality, -1}, Cancelled);
                                      });
    if (!Done)
        return;
    FLastSaved = QFileInfo(File).absoluteFilePath();
    FLastQuality = TakesQuality(Format) ? Quality : -1;
    RememberFolder(File);
}

// Beside the picture, named after it; in the working directory for the
// built-in picture.
QString TForm1::SuggestedOutput() const
{
    if (!FLastSaved.isEmpty())
        return FLastSaved;
    const QString Folder = LastFolder().isEmpty() ? QDir::currentPath() : LastFolder();
    const QFileInfo Info(FPictureFile.isEmpty() ? QDir(Folder).filePath(QStringLiteral("picture")) : FPictureFile);
    return Info.absoluteDir().filePath(Info.completeBaseName() + QStringLiteral("-turned.png"));
}

// As for opening, a drag in progress ends before the dialog.
void TForm1::SaveDialog()
{
    CancelDrag();
    QFileDialog Dialog(this, QStringLiteral("Save the turned selection"));
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setDefaultSuffix(QStringLiteral("png"));
    Dialog.setNameFilter(QStringLiteral("Pictures (%1)").arg(Patterns(WritableFormatList())));
    // Where the copied command would write: a folder the user can write.
    Dialog.selectFile(CommandOutput());
    FitOnScreen(Dialog, *this, Dialog.sizeHint());
    QString File;
    for (;;) {
        if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
            return;
        File = Dialog.selectedFiles().constFirst();
        const std::string Why = UnwritableName(File);
        if (Why.empty())
            break;
        // Said, then the dialog again at the same name: a mistyped
        // extension costs no second walk through the folders.
        Application::ShowException(EPictureFileError(Why));
        Dialog.selectFile(File);
    }
    // JPEG and WebP lose detail by a quality the user picks; the other
    // formats keep every pixel.
    int Quality = -1;
    if (TakesQuality(WritableFormatOf(NameBytes(File)))) {
        bool Chosen = false;
        Quality = QInputDialog::getInt(this, QStringLiteral("Quality"),
                                       QStringLiteral("Quality of %1, from 0 (smallest file) to 100:")
                                           .arg(QFileInfo(File).fileName()),
                                       FLastQuality >= 0 ? FLastQuality : DefaultJpegQuality, 0, 100, 5, &Chosen);
        if (!Chosen)
            return;
    }
    SavePicture(File, Quality);
}

// Rendered and encoded as PNG on a worker thread by the writers' own PNG
// encoder: an application that pastes it takes the PNG as it is, and none
// waits for the picture to be converted on the GUI thread.
void TForm1::CopyPicture()
{
    const TBusy Waiting;
    TBitmap Result;
    QByteArray Png;
    const bool Done = RunInBackground(this, QStringLiteral("Copying\u2026"), [&](const std::atomic<bool>& Cancelled) {
        RenderPicture(Result);
        if (Cancelled)
            return;
        const QTemporaryDir Dir;
        if (!Dir.isValid())
            throw EPictureFileError("cannot make a folder for the copied picture: " + Dir.errorString().toStdString());
        const QString File = Dir.filePath(QStringLiteral("copied.png"));
        WritePicture(Result.Image(), NameBytes(File), "png", TLibraryLog{});
        QFile Encoded(File);
        if (!Encoded.open(QIODevice::ReadOnly))
            throw EPictureFileError("cannot read back the copied picture: " + Encoded.errorString().toStdString());
        Png = Encoded.readAll();
    });
    if (!Done)
        return;
    auto* Data = new QMimeData;
    Data->setData(QStringLiteral("image/png"), Png);
    Data->setImageData(Result.Image());
    QGuiApplication::clipboard()->setMimeData(Data);
}

// The program's word in the copied command: its name when the shell finds
// it on PATH, otherwise the full path of the one installed beside this
// program (or built beside it), so that the command runs as pasted.
QString TForm1::RenderProgram()
{
    const QString Name = QStringLiteral("rot3d-render");
    if (!QStandardPaths::findExecutable(Name).isEmpty())
        return Name;
    const QDir Here(QCoreApplication::applicationDirPath());
    for (const QString& Candidate : {Here.filePath(Name), Here.filePath(QStringLiteral("../rot3d-render/") + Name)}) {
        const QFileInfo Info(Candidate);
        if (Info.isFile() && Info.isExecutable())
            return Info.canonicalFilePath();
    }
    return Name;
}

QString TForm1::RenderCommandLine(const QString& Output) const
{
    if (FPictureFile.isEmpty())
        throw EError("this picture has no file for rot3d-render to read: open one from a file first");
    // The depth as the views show it: the slider's, or -1 for a perspective
    // depth of 0 or more, which rot3d-render would refuse; in perspective
    // scaled to the picture's pixels.
    TRect R;
    TTurn Turn;
    KeptRequest(R, Turn);
    const bool Perspective = Turn.Projection == TProjection::Perspective;
    // The quality chosen for the file last saved, when it is the output and
    // not the default.
    const bool Quality = FLastQuality >= 0 && FLastQuality != DefaultJpegQuality &&
                         QFileInfo(Output).absoluteFilePath() == FLastSaved &&
                         TakesQuality(WritableFormatOf(NameBytes(Output)));
    return QStringLiteral("%1 --rect %2,%3,%4,%5 --angles %6,%7,%8 --view-depth %9")
               .arg(ShellQuoted(RenderProgram()))
               .arg(R.Left)
               .arg(R.Top)
               .arg(R.Right)
               .arg(R.Bottom)
               .arg(TrackX->Position())
               .arg(TrackY->Position())
               .arg(TrackZ->Position())
               .arg(Perspective ? static_cast<int>(Turn.ViewZ) : TrackV->Position()) +
           (Perspective ? QStringLiteral(" --perspective") : QString()) +
           (Turn.Sampling != TSampling::Bilinear
                ? QStringLiteral(" --interpolation ") + QString::fromLatin1(SamplingName(Turn.Sampling))
                : QString()) +
           (Turn.SmoothEdges ? QStringLiteral(" --smooth-edges") : QString()) +
           (Quality ? QStringLiteral(" --quality %1").arg(FLastQuality) : QString()) + QLatin1Char(' ') +
           ShellQuoted(FPictureFile) + QLatin1Char(' ') + ShellQuoted(Output);
}

// Into a folder the user can write: the suggested one when it is writable,
// otherwise the user's pictures folder (or home).
QString TForm1::CommandOutput() const
{
    const QFileInfo Suggested(SuggestedOutput());
    if (QFileInfo(Suggested.absolutePath()).isWritable())
        return Suggested.absoluteFilePath();
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir() || !QFileInfo(Folder).isWritable())
        Folder = QDir::homePath();
    return QDir(Folder).filePath(Suggested.fileName());
}

void TForm1::CopyCommandLine() { QGuiApplication::clipboard()->setText(RenderCommandLine(CommandOutput())); }
