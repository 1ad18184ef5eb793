#pragma once
// The program's one window: the picture on the left, where a selection is
// dragged; four trackbars (angles about X, Y and Z in whole degrees, and the
// view depth); the turned selection on the right.
//
// Neither view is ever drawn directly: the handlers draw into the view's back
// buffer (FBuffer1, FBuffer2) and then repaint the view, whose paint handler
// draws the buffer onto the screen. Everything runs on the GUI thread; an
// error ends the handler it is raised in and is reported by the control that
// called it.
#include "Main/Views.h"
#include "widgets/Controls.h"
#include "widgets/TrackBar.h"
#include "pixels/Graphics.h"
#include "pixels/Types.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QContextMenuEvent;
class QMoveEvent;
class QLabel;
class QResizeEvent;
class QSpinBox;
class QDragEnterEvent;
class QDropEvent;
class QMenu;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
public:
    // Builds the controls from the form description, runs FormCreate, and only
    // then binds the handlers, so none runs while the form is built.
    explicit TForm1(QWidget* Parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The components, owned by the window as Qt children.
    TPaintBox* PaintBox1 = nullptr;
    TTrackBar* TrackX = nullptr;
    TTrackBar* TrackY = nullptr;
    TTrackBar* TrackZ = nullptr;
    TTrackBar* TrackV = nullptr;
    TImage* Image1 = nullptr;
    TPaintBox* PaintBox2 = nullptr;

    // The handlers; public so that a caller can run one as the controls do.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void PaintBox1MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void PaintBox1Paint(QObject* Sender);
    void PaintBox1MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void PaintBox1MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
    // The change handler of all four trackbars (the name is the first one's).
    void TrackXChange(QObject* Sender);
    void PaintBox2Paint(QObject* Sender);

    // ------------------------------------------------------------ pictures
    // (Main/MainPictures.cpp)

    // Opens the picture file File, read as rot3d-render reads it, and shows
    // it at once: fitted to the left view, the selection the whole picture,
    // the angle sliders at 0 (the depth slider kept), both views redrawn.
    // Raises the reading layer's error; the window then keeps its picture.
    void OpenPicture(const QString& File);
    // The picture named on the command line: opened as OpenPicture opens it,
    // and the history starts with it (there is nothing of the user's before
    // it to go back to).
    void OpenStartingPicture(const QString& File);
    // The same for a picture given as image data, with no file behind it;
    // Title names it in the caption.
    void OpenImage(const QImage& Picture, const QString& Title);
    // The selection mapped from the fitted copy to the picture's pixels
    // (PictureRect in Main/Views.h).
    TRect PictureSelection() const;
    // The turned selection's whole bounding box rendered from the picture at
    // its full resolution, as rot3d-render renders it; in perspective with
    // the depth scaled by the fit (PictureDepth), so that it is the right
    // view's rendering at full size.
    void RenderPicture(TBitmap& Result);
    // Writes that rendering to File in the format its extension names, as
    // rot3d-render writes it: whole or not at all.
    void SavePicture(const QString& File);
    // Why File's name says no format saving writes, as rot3d-render says it;
    // empty when it names one.
    static std::string UnwritableName(const QString& File);
    // The same with a JPEG or WebP quality of 0 to 100 (-1: the default, as
    // rot3d-render's --quality takes it); other formats ignore it.
    void SavePicture(const QString& File, int Quality);
    // The rot3d-render command that writes the same file as SavePicture(Output);
    // raises when the picture has no file.
    // The program is named as the shell finds it: by name when on PATH,
    // otherwise by its full path (RenderProgram). The command carries
    // --quality when Output is the file last saved with a quality other than
    // the default.
    QString RenderCommandLine(const QString& Output) const;
    static QString RenderProgram();
    // The file the copied command writes and the save dialog suggests:
    // SuggestedOutput when its folder can be written, otherwise the same name
    // in the user's pictures folder (or home).
    QString CommandOutput() const;
    // The file to suggest: the last one saved, else beside the picture, else
    // in the folder last used (remembered across runs), else in the working
    // directory.
    QString SuggestedOutput() const;
    // The folder a picture was last opened from or saved to, in this run or
    // an earlier one; empty when none (or it is gone).
    static QString LastFolder();

    // What the keys and the views' menu run; errors are reported, not raised.
    void OpenDialog();
    void SaveDialog();
    void CopyPicture();
    void CopyCommandLine();
    // Escape, and whatever takes the pointer or the keys during a drag (the
    // system, a dialog, the menu): ends the drag without a selection, the
    // left view as it was.
    void CancelDrag();
    // Ctrl+A: the selection exactly the whole picture, the angles 0.
    void SelectAll();
    // Ctrl+R: the angles 0, the selection kept.
    void ResetTurn();
    // F1: the keys, as `rot3d --help` lists them.
    void ShowKeys();
    // Ctrl+Q: closes the window, which ends the program.
    void Quit();
    // Shift+F10 and the Menu key: the menu a right click opens.
    void OpenViewMenu();

    // The projection the views, saving and copying use: orthographic at every
    // start; Ctrl+P and the views' menu switch it. Switching redraws
    // both views at once and says in the depth slider's hint whether the
    // depth is in use.
    bool Perspective() const { return FPerspective; }
    void SetPerspective(bool On);
    // How the views, saving and copying sample the picture: bilinear with
    // hard edges at every start; the Sampling submenu of the views' menu
    // changes it, and both views are redrawn at once.
    TSampling Sampling() const { return FSampling; }
    bool SmoothEdges() const { return FSmoothEdges; }
    void SetSampling(TSampling Sampling, bool SmoothEdges);
    QMenu* SamplingMenu() const { return FSamplingMenu.get(); }

    // The picture at full resolution (the built-in one unless one was opened)
    // and its file, empty for the built-in picture and dropped image data.
    const TBitmap& Picture() const { return FPicture ? *FPicture : *FSource; }
    QString PictureFile() const { return FPictureFile; }
    QAction* OpenAction() const { return FOpenAction; }
    QAction* SaveAction() const { return FSaveAction; }
    QAction* CopyAction() const { return FCopyAction; }
    QAction* CopyCommandAction() const { return FCopyCommandAction; }
    QAction* PerspectiveAction() const { return FPerspectiveAction; }
    QAction* SelectAllAction() const { return FSelectAllAction; }
    QAction* ResetTurnAction() const { return FResetTurnAction; }

    // Where a window whose frame is Frame goes so that all of it lies in
    // Available: where it is when it fits, otherwise moved in just enough
    // (to the top-left corner of Available when it is larger).
    static QPoint PlaceOnScreen(const QRect& Frame, const QRect& Available);

    // ------------------------------------------------------------ growing
    // (Main/MainGrown.cpp)

    // The window starts as designed: 650 x 266, both views 250 x 250, and a
    // programmatic resize moves nothing. It grows (for good) once the user
    // resizes or maximises it, once a picture is opened, or when the screen
    // is too small or scaled: from then on the controls follow the window's
    // size (Main/Layout.h), the back buffers are drawn at the screen's
    // device pixels, the left view fits the picture to its size, the right
    // view shows the whole turned selection fitted into it (PlanFittedView),
    // and the value boxes and status line appear where there is room.
    bool Grown() const { return FGrown; }
    void Grow();
    // The right view's plan of the last redraw of a grown window.
    const TFittedView& RightView() const { return FRightView; }
    // The device pixels per pointer unit the back buffers are drawn at.
    qreal PixelRatio() const { return FPixelRatio; }
    // The status line (what it says), and the value box beside each slider
    // (TrackX .. TrackV); null until the window grows.
    QLabel* StatusLine() const { return FStatus; }
    QSpinBox* ValueBox(int Track) const { return FValues[std::size_t(Track)]; }
    QString StatusText() const;

    // ------------------------------------------------------------ history
    // (Main/MainHistory.cpp)

    // Ctrl+Z and Ctrl+Shift+Z: the selection, the four sliders, the
    // projection and the picture as they were before and after each change
    // the user made. A slider moved step by step (keys, the thumb, a typed
    // value) is one change until another control changes something.
    void Undo();
    void Redo();
    // The most bytes of pictures left behind that undo keeps to bring back
    // (1 GiB unless set); beyond it the oldest opens can no longer be undone.
    void SetHistoryBytes(std::int64_t Bytes) { FHistoryBytes = Bytes; }
    bool CanUndo() const { return FHistoryAt > 0; }
    bool CanRedo() const { return FHistoryAt + 1 < FHistory.size(); }
    QAction* UndoAction() const { return FUndoAction; }
    QAction* RedoAction() const { return FRedoAction; }

    // Read-only views of the state, for tests and benchmarks.
    const TBitmap& Buffer1() const { return *FBuffer1; }
    const TBitmap& Buffer2() const { return *FBuffer2; }
    const TBitmap& Source() const { return *FSource; }
    TRect Selection() const { return FRect; }
    TPoint DragStart() const { return FStart; }
    bool Dragging() const { return FDragging; }

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;

private:
    static QString ProgramName();
    void AddActions();
    // The menu a right click on either view opens, made in this one place.
    void BuildViewMenu(QMenu& Menu);
    void ExecViewMenu(const QPoint& Global);
    void OfferKeeping();
    bool KeepsNoPixel() const;
    // A picture read and fitted, ready for the window.
    struct TAdoption {
        std::unique_ptr<TBitmap> Full, Fitted;
        TPictureHalves Halves;  // of Full, for the right view's copies
        int ViewW = 0, ViewH = 0;
    };
    static TAdoption PrepareAdoption(const QImage& Image, const std::string& Name, int ViewW, int ViewH);
    void Adopt(const QImage& Image, const std::string& Name, const QString& File, const QString& Title);
    void Adopt(TAdoption Prepared, const QString& File, const QString& Title);
    static void SetOpaque(TPaintBox* PaintBox);
    static void PaintView(QObject* Sender, const TBitmap& Buffer);
    // A view's back buffer as its last redraw left it: the key of its pixels,
    // the key of the picture beneath (the left view's; 0 on the right), and
    // the part that may differ from that plain picture (from white, on the
    // right). A redraw then repaints only that part and its own.
    struct TShownView {
        qint64 Pixels = 0;
        qint64 Under = 0;
        QRegion Area;
    };
    static std::optional<QRegion> TakeShown(std::optional<TShownView>& Shown, const TBitmap& Buffer, qint64 Under);
    static void RepaintChanged(TPaintBox* Box, std::optional<TShownView>& Shown, const std::optional<QRegion>& Was,
                               const QRegion& Area, const TBitmap& Buffer, qint64 Under);
    TTurn SliderTurn() const;
    TTurn ShownTurn() const;
    // ShownTurn on the picture at full size, as saving and copying use it.
    TTurn KeptTurn() const;
    void KeptRequest(TRect& Selection, TTurn& Turn) const;
    TRenderPlan KeptPlan() const;
    void TogglePerspective();
    void DescribeControls();
    void DescribeDepth();
    void BindHandlers();
    void UnbindHandlers();
    // Growing (Main/MainGrown.cpp).
    void FitToScreen();
    void KeepFrameOnScreen();
    void MakeRoomy();
    QSize GrownControlsRoom() const;
    bool ShrinkIntoScreen(const QRect& Available);
    void Relayout();
    void RefitPicture(int ViewW, int ViewH);
    void DrawRightView(const TTurn& Turn);
    // The status line (elided, whole in its tooltip): what StatusText says,
    // or Text; nothing while the line is hidden.
    void ShowStatus();
    void ShowStatus(const QString& Text);
    void MakeGrownControls();
    // History (Main/MainHistory.cpp).
    struct TPictureRecord {
        // The picture at full size while it is not the window's; empty while it is.
        std::unique_ptr<TBitmap> Full;
        QString File;
        QString Title;
    };

    // The selection as the left view had it (Rect on a copy of FittedSize) and
    // on the picture's pixels (Exact, when they can count it), so that a state
    // comes back right on another fit of the picture, and a refit alone is no
    // change.
    struct TState {
        TRect Rect;
        TPoint FittedSize;
        std::optional<TRect> Exact;
        bool Anchored = false;  // Exact was the window's FPictureSelection
        int X = 0, Y = 0, Z = 0, V = 0;
        bool Perspective = false;
        std::shared_ptr<TPictureRecord> Picture;
        bool operator==(const TState& O) const
        {
            const bool SameSelection = Exact && O.Exact ? *Exact == *O.Exact
                                                        : Rect == O.Rect && FittedSize.X == O.FittedSize.X &&
                                                              FittedSize.Y == O.FittedSize.Y;
            return SameSelection && X == O.X && Y == O.Y && Z == O.Z && V == O.V && Perspective == O.Perspective &&
                   Picture == O.Picture;
        }
    };
    TState CurrentState() const;
    void Record(const QObject* By);
    void Restore(const TState& State);
    void StashPicture();
    void OfferHistory();
    void ForgetOldPictures();
    friend class THistoryHold;

    std::unique_ptr<Ui::TForm1> FUi;
    std::unique_ptr<TBitmap> FSource;
    std::unique_ptr<TBitmap> FBuffer1;
    std::unique_ptr<TBitmap> FBuffer2;
    std::optional<TShownView> FLeftShown;
    std::optional<TShownView> FRightShown;
    // The picture at full resolution when FSource is a fitted copy of it.
    std::unique_ptr<TBitmap> FPicture;
    QString FPictureFile;
    QString FLastSaved;
    int FLastQuality = -1;
    // The left view and its brush as the press found them, for Escape; the
    // release of a cancelled drag is not a selection.
    QImage FBeforeDrag;
    TBrush FBrushBeforeDrag;
    bool FDragCancelled = false;
    QAction* FOpenAction = nullptr;
    QAction* FSaveAction = nullptr;
    QAction* FCopyAction = nullptr;
    QAction* FCopyCommandAction = nullptr;
    QAction* FCancelDragAction = nullptr;
    QAction* FPerspectiveAction = nullptr;
    // Not a child widget of the window's, which holds its form's controls
    // alone.
    std::unique_ptr<QMenu> FSamplingMenu;
    QAction* FSmoothEdgesAction = nullptr;
    QAction* FSelectAllAction = nullptr;
    QAction* FResetTurnAction = nullptr;
    QAction* FKeysAction = nullptr;
    QAction* FQuitAction = nullptr;
    bool FPerspective = false;
    TSampling FSampling = TSampling::Bilinear;
    bool FSmoothEdges = false;
    bool FGrown = false;
    bool FPlaced = false;  // the window manager's first placing was seen
    bool FRelayingOut = false;
    qreal FPixelRatio = 1;
    // The selection in picture pixels while it is exact and FRect only its
    // rounding onto a refitted copy (after a resize); empty otherwise.
    std::optional<TRect> FPictureSelection;
    TScaledPictures FScaled;
    TFittedView FRightView;
    QLabel* FStatus = nullptr;
    std::vector<TState> FHistory;
    std::size_t FHistoryAt = 0;
    std::int64_t FHistoryBytes = std::int64_t(1) << 30;
    int FHistoryHold = 0;
    const QObject* FLastChangeBy = nullptr;
    std::shared_ptr<TPictureRecord> FCurrentPicture;
    QAction* FUndoAction = nullptr;
    QAction* FRedoAction = nullptr;
    std::array<QSpinBox*, 4> FValues{};
    bool FDragging = false;
    TPoint FStart;
    TRect FRect;
};

// Holds the window's history while a change made of several steps runs (a
// release, Select All, an open, an undo itself) and records it once at its
// end, as made by By (nothing when By is null).
class THistoryHold {
public:
    THistoryHold(TForm1& Form, const QObject* By) : FForm(Form), FBy(By) { ++FForm.FHistoryHold; }
    ~THistoryHold()
    {
        if (--FForm.FHistoryHold == 0 && FBy)
            FForm.Record(FBy);
    }
    THistoryHold(const THistoryHold&) = delete;
    THistoryHold& operator=(const THistoryHold&) = delete;

private:
    TForm1& FForm;
    const QObject* FBy;
};
