#pragma once
// A shown window (offscreen) driven through its real widgets, with the error
// report replaced by a recorder, and the expectations a test compares the back
// buffers with.
//
// Mouse events are sent the way the window system delivers them while a
// button is held: every move and the release go to the widget that received
// the press, at coordinates that may lie far outside it. Keys go through
// QTest. Nothing here waits or sleeps.
#include "Main/Main.h"
#include "iRotate/iRotate.h"
#include "widgets/Application.h"

#include <QApplication>
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

// The positions of the four trackbars as one redraw read them.
struct TAngles {
    int X = 0, Y = 0, Z = 0, V = 0;
    friend bool operator==(const TAngles&, const TAngles&) = default;
    friend std::ostream& operator<<(std::ostream& Os, const TAngles& A)
    {
        return Os << "(" << A.X << ", " << A.Y << ", " << A.Z << ", v " << A.V << ")";
    }
};

inline std::ostream& operator<<(std::ostream& Os, const TRect& R)
{
    return Os << "Rect(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
}

// Pixel-exact comparison that says where two pictures first differ.
inline ::testing::AssertionResult SameImage(const QImage& Actual, const QImage& Expected)
{
    if (Actual.size() != Expected.size())
        return ::testing::AssertionFailure() << "size " << Actual.width() << "x" << Actual.height() << ", expected "
                                             << Expected.width() << "x" << Expected.height();
    const QImage A = Actual.convertToFormat(QImage::Format_RGB32);
    const QImage E = Expected.convertToFormat(QImage::Format_RGB32);
    int Differ = 0, FirstX = -1, FirstY = -1;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X)
            if (A.pixel(X, Y) != E.pixel(X, Y) && Differ++ == 0) {
                FirstX = X;
                FirstY = Y;
            }
    if (Differ == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Differ << " pixels differ, first at (" << FirstX << ", " << FirstY << "): "
                                         << std::hex << A.pixel(FirstX, FirstY) << " instead of "
                                         << E.pixel(FirstX, FirstY);
}

class GuiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPreviousReport = Application::SetErrorReport([this](const std::string& Message) { Errors.push_back(Message); });
        Form = std::make_unique<TForm1>();
        Form->show();
    }

    void TearDown() override
    {
        Form.reset();
        Application::SetErrorReport(FPreviousReport);
    }

    // ------------------------------------------------------------ mouse

    void Send(QWidget* Target, QEvent::Type Type, Qt::MouseButton Button, QPointF Pos)
    {
        if (Type == QEvent::MouseButtonPress)
            Held |= Button;
        else if (Type == QEvent::MouseButtonRelease)
            Held &= ~Qt::MouseButtons(Button);
        const QPointF Global = Pos + QPointF(Target->mapToGlobal(QPoint(0, 0)));
        QMouseEvent Event(Type, Pos, Global, Button, Held, Qt::NoModifier);
        QApplication::sendEvent(Target, &Event);
    }

    // On the left view.
    void Press(QPointF P, Qt::MouseButton B = Qt::LeftButton)
    {
        Send(Form->PaintBox1, QEvent::MouseButtonPress, B, P);
    }
    void MoveTo(QPointF P) { Send(Form->PaintBox1, QEvent::MouseMove, Qt::NoButton, P); }
    void Release(QPointF P, Qt::MouseButton B = Qt::LeftButton)
    {
        Send(Form->PaintBox1, QEvent::MouseButtonRelease, B, P);
    }
    // Press, two moves (half-way and to the end), release.
    void Drag(QPointF From, QPointF To, Qt::MouseButton B = Qt::LeftButton)
    {
        Press(From, B);
        MoveTo((From + To) / 2);
        MoveTo(To);
        Release(To, B);
    }

    // ------------------------------------------------------------ trackbars

    std::array<TTrackBar*, 4> Tracks() const { return {Form->TrackX, Form->TrackY, Form->TrackZ, Form->TrackV}; }

    TAngles Positions() const
    {
        return {Form->TrackX->Position(), Form->TrackY->Position(), Form->TrackZ->Position(), Form->TrackV->Position()};
    }

    // From now on every redraw appends the positions it ran with to Redraws.
    void RecordRedraws()
    {
        for (TTrackBar* Track : Tracks()) {
            TNotifyEvent Handler = Track->OnChange;
            Track->OnChange = [this, Handler](QObject* Sender) {
                Redraws.push_back(Positions());
                Handler(Sender);
            };
        }
    }

    void Key(QWidget* Target, Qt::Key K) { QTest::keyClick(Target, K); }

    // ------------------------------------------------------------ menus and dialogs

    // Runs Open; the menu or dialog it opens is shown to Look and closed, so
    // that Open returns. The closing runs as soon as that window's own event
    // loop starts; nothing waits for it.
    static void CloseWhatOpens(const std::function<void()>& Open, const std::function<void(QWidget*)>& Look = {})
    {
        QTimer Closer;
        Closer.setSingleShot(true);
        QObject::connect(&Closer, &QTimer::timeout, [&] {
            QWidget* Opened = QApplication::activePopupWidget();
            if (!Opened)
                Opened = QApplication::activeModalWidget();
            if (!Opened)
                return;
            if (Look)
                Look(Opened);
            Opened->close();
        });
        Closer.start(0);
        Open();
    }

    // The actions of the menu Open opens, separators left out; empty when
    // no menu opens.
    static QStringList OpenedMenu(const std::function<void()>& Open)
    {
        QStringList Texts;
        CloseWhatOpens(Open, [&](QWidget* Opened) {
            if (auto* Menu = qobject_cast<QMenu*>(Opened))
                for (const QAction* Action : Menu->actions())
                    if (!Action->isSeparator())
                        Texts << Action->text();
        });
        return Texts;
    }

    // Sets the angle trackbars in code (each change redraws).
    void SetAngles(int X, int Y, int Z)
    {
        Form->TrackX->SetPosition(X);
        Form->TrackY->SetPosition(Y);
        Form->TrackZ->SetPosition(Z);
    }

    // ------------------------------------------------------------ expectations

    static QImage Pixels(const TBitmap& B) { return B.Image().copy(); }

    // The left view's picture (Main/Views.h), with Draw applied on a canvas
    // whose brush is Brush.
    QImage SourceWith(TBrush Brush, const std::function<void(TCanvas&)>& Draw) const
    {
        TBitmap Source;
        Source.Assign(Form->Source().Image());
        std::unique_ptr<TBitmap> B;
        CreateBitmap24(B, Form->PaintBox1->Width(), Form->PaintBox1->Height());
        DrawPicture(*B, Source);
        B->Canvas().Brush = Brush;
        Draw(B->Canvas());
        return B->Image();
    }

    static TTurn TurnOf(TAngles A)
    {
        TTurn T;
        T.AngleX = A.X;
        T.AngleY = A.Y;
        T.AngleZ = A.Z;
        T.ViewZ = A.V;
        return T;
    }

    // The left view after a redraw with A, the brush's style being Style.
    QImage TurnedLeft(TRect Selection, TAngles A, TBrushStyle Style = bsDiagCross) const
    {
        TBitmap Source;
        Source.Assign(Form->Source().Image());
        std::unique_ptr<TBitmap> B;
        CreateBitmap24(B, Form->PaintBox1->Width(), Form->PaintBox1->Height());
        B->Canvas().Brush.Style = Style;
        DrawTurnedSelection(*B, Source, Selection, TurnOf(A));
        return B->Image();
    }

    // What the right view holds after a redraw that renders the whole bounding
    // box of Selection and then cuts or widens it to the view with white,
    // starting from the view's previous content Before.
    QImage RenderedView(const QImage& Before, TRect Selection, TAngles A) const
    {
        TBitmap Src;
        Src.Assign(Form->Source().Image());
        TBitmap Dst;
        Dst.Assign(Before);
        RotateBitmapDeg(&Src, Selection, &Dst, A.X, A.Y, A.Z, A.V);
        Dst.SetWidth(Form->PaintBox2->Width());
        Dst.SetHeight(Form->PaintBox2->Height());
        return Dst.Image();
    }

    static QImage White(int W = 250, int H = 250)
    {
        QImage I(W, H, QImage::Format_BGR888);
        I.fill(Qt::white);
        return I;
    }

    std::unique_ptr<TForm1> Form;
    std::vector<std::string> Errors;
    std::vector<TAngles> Redraws;
    Qt::MouseButtons Held;

private:
    Application::TErrorReport FPreviousReport;
};
