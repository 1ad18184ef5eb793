#pragma once
// The trackbar the window's sliders are, with the change rule the window
// relies on: OnChange after every scroll notification of a user action and
// after a change made in code, never while the form is read. Qt calls
// OnChange through Application::Guard, so an error ends the user's action and
// is reported once; SetPosition instead lets the error reach its caller.
#include "widgets/Controls.h"

#include <QPoint>
#include <QSlider>
#include <QString>
#include <functional>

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
    // On a dark palette the style's focus mark is hard to see: a frame in the
    // palette's highlight colour marks the focused slider. A light palette
    // paints as the style does.
    void paintEvent(QPaintEvent* Event) override;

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
