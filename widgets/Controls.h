#pragma once
// The few controls the window is built from, over Qt widgets: a paint box that
// paints from the program's back buffer, a trackbar with the change rule the
// window relies on, and an image that shows a picture unscaled.
//
// Handlers are plain std::function members, set by the window after its form
// is built, so that no handler runs while the form is read. Qt calls them
// through Application::Guard, so an error ends the handler and is reported
// once; TTrackBar::SetPosition instead lets the error reach its caller.
#include "pixels/Graphics.h"

#include <QImage>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <functional>

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent = std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;

enum TControlStyleFlag : unsigned { csOpaque = 1 };

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* Parent = nullptr);

    TNotifyEvent OnPaint;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    int Width() const { return width(); }
    int Height() const { return height(); }

    // The surface to draw on; valid only inside OnPaint.
    TCanvas& Canvas();

    // csOpaque: a repaint does not erase the background first.
    unsigned ControlStyle() const { return FControlStyle; }
    void SetControlStyle(unsigned Style);

    // Paints now, before returning.
    void Repaint();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    void CancelDrag();
    unsigned FControlStyle = 0;
    Qt::MouseButtons FHeld;
    TCanvas* FCanvas = nullptr;
};

// What a trackbar is for, as a hovering mouse and a screen reader tell it:
// a name (also the tooltip) and a longer description, both with the position.
struct TTrackBarHint {
    QString Name;
    QString Description;
};
using TTrackBarHintEvent = std::function<TTrackBarHint(int Position)>;

// A horizontal trackbar. OnChange runs after every scroll notification of a
// user action (a key, a click on the track, the wheel, each move of the thumb
// and its release), also one that leaves the position where it was, and after
// SetPosition only when the position really changes. The position is always
// applied before OnChange runs.
//
// Holding the button on the track pages the thumb towards the pointer and
// stops paging once the thumb is under it. An error raised by OnChange ends
// the user's action before it is reported: the paging and the press of a held
// button end, and a held key's auto-repeat is ignored until the key is let go.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* Parent = nullptr);

    TNotifyEvent OnChange;

    int Position() const { return value(); }
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    // An error raised by OnChange reaches the caller.
    void SetPosition(int Value);

    // Sets the tooltip, accessible name and accessible description from Hint
    // now and again whenever the position changes, by the user or in code.
    void SetHint(TTrackBarHintEvent Hint);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void timerEvent(QTimerEvent* Event) override;

private:
    template <class F> void UserAction(F&& QtHandler, int Key = 0);
    void EndUserAction(int Key);
    bool ThumbReachedPointer() const;
    void ShowHint();

    int FNotifications = 0;
    bool FInUserAction = false;
    // Where the pointer is while a button is held on the trackbar.
    QPoint FPointer;
    // The left button is down on the track (not the thumb), and no error has
    // ended that action.
    bool FTrackHeld = false;
    // The key whose auto-repeat ended in an error; 0 when none.
    int FIgnoredRepeatKey = 0;
    TTrackBarHintEvent FHint;
};

// Shows its picture unscaled from the top-left corner, cut at its own size.
class TImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString pictureFile READ PictureFile WRITE SetPictureFile)
public:
    explicit TImage(QWidget* Parent = nullptr);

    const QImage& Picture() const { return FPicture; }
    QString PictureFile() const { return FPictureFile; }
    void SetPictureFile(const QString& File);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QString FPictureFile;
    QImage FPicture;
};
