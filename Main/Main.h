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

#include <QWidget>
#include <memory>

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

    // Read-only views of the state, for tests and benchmarks.
    const TBitmap& Buffer1() const { return *FBuffer1; }
    const TBitmap& Buffer2() const { return *FBuffer2; }
    const TBitmap& Source() const { return *FSource; }
    TRect Selection() const { return FRect; }
    TPoint DragStart() const { return FStart; }
    bool Dragging() const { return FDragging; }

private:
    static void SetOpaque(TPaintBox* PaintBox);
    static void PaintView(QObject* Sender, const TBitmap& Buffer);
    TTurn SliderTurn() const;
    void DescribeControls();
    void BindHandlers();
    void UnbindHandlers();

    std::unique_ptr<Ui::TForm1> FUi;
    std::unique_ptr<TBitmap> FSource;
    std::unique_ptr<TBitmap> FBuffer1;
    std::unique_ptr<TBitmap> FBuffer2;
    bool FDragging = false;
    TPoint FStart;
    TRect FRect;
};
