#pragma once
// The controls the window is built from, over Qt widgets: a paint box that
// paints from the program's back buffer and an image that shows a picture
// unscaled (the trackbar is in widgets/TrackBar.h).
//
// Handlers are plain std::function members, set by the window after its form
// is built, so that no handler runs while the form is read. Qt calls them
// through Application::Guard, so an error ends the handler and is reported
// once.
#include "pixels/Graphics.h"

#include <QImage>
#include <QRegion>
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
    // The system took a drag away (the window was deactivated, another widget
    // took the pointer): runs first, then every button still held ends as an
    // OnMouseUp at (-1, -1).
    TNotifyEvent OnMouseCancel;

    int Width() const { return width(); }
    int Height() const { return height(); }

    // The surface to draw on; valid only inside OnPaint.
    TCanvas& Canvas();

    // csOpaque: a repaint does not erase the background first.
    unsigned ControlStyle() const { return FControlStyle; }
    void SetControlStyle(unsigned Style);

    // Paints now, before returning.
    void Repaint();
    // Paints only Area (in the view's own coordinates) now: what lies
    // outside it stays as last painted.
    void Repaint(const QRegion& Area);

    // The handlers' pixels per pointer unit: the view's device pixels when
    // its back buffer is drawn at the screen's resolution (1 by default).
    qreal PointerScale() const { return FPointerScale; }
    void SetPointerScale(qreal Scale) { FPointerScale = Scale; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    void CancelDrag();
    QPoint Pointer(const QMouseEvent* Event) const;
    unsigned FControlStyle = 0;
    qreal FPointerScale = 1;
    Qt::MouseButtons FHeld;
    TCanvas* FCanvas = nullptr;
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
