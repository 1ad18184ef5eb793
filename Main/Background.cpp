// The worker thread and the nested event loop of the window's long work.
#include "Main/Background.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <limits>
#include <thread>

namespace {

// Runs a long job on a std::thread while a nested QEventLoop keeps the GUI thread handling events.
// The input filter and this flag are set before the worker starts; the worker stores any
// exception, then posts the quit that ends the loop. The GUI thread joins it before reading that
// exception.
bool GBusy = false;

// Holds back the user's input to one window: it must not change what the
// worker reads.
class THoldInput : public QObject {
public:
    explicit THoldInput(QWidget* Window) : FWindow(Window) { qApp->installEventFilter(this); }
    ~THoldInput() override { qApp->removeEventFilter(this); }
    THoldInput(const THoldInput&) = delete;
    THoldInput& operator=(const THoldInput&) = delete;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        // True drops the event. The progress dialog is a window of its own, so its window() is not
        // FWindow and its Cancel button keeps working.
        const auto* Widget = qobject_cast<const QWidget*>(Watched);
        return Widget != nullptr && Widget->window() == FWindow;
    }

private:
    QWidget* FWindow;
};

} // namespace

bool Busy() { return GBusy; }

bool RunInBackground(QWidget* Window, const QString& Label,
                     const std::function<void(const std::atomic<bool>& Cancelled)>& Work)
{
    std::atomic<bool> Cancelled{false};
    std::exception_ptr Error;
    QEventLoop Loop;
    const THoldInput Hold(Window);
    GBusy = true;
    // The range 0 to 0 gives a busy indicator, as Work reports no progress.
    QProgressDialog Progress(Label, QStringLiteral("Cancel"), 0, 0, Window);
    Progress.setWindowModality(Qt::WindowModal);
    Progress.setAutoClose(false);
    Progress.setAutoReset(false);
    // Shown only for work that lasts: what ends sooner shows nothing.
    Progress.setMinimumDuration(std::numeric_limits<int>::max());
    QTimer Show;
    Show.setSingleShot(true);
    QObject::connect(&Show, &QTimer::timeout, &Progress, [&Progress] { Progress.show(); });
    Show.start(500);
    QObject::connect(&Progress, &QProgressDialog::canceled, &Progress, [&Cancelled, &Progress] {
        // Atomic because the worker may read it meanwhile; the loop runs on until Work returns.
        Cancelled = true;
        Progress.hide();
    });
    std::thread Worker([&] {
        try {
            Work(Cancelled);
        } catch (...) {
            Error = std::current_exception();
        }
        // Queued, so that the quit runs on the GUI thread inside exec(); a direct quit() before
        // exec() started would be lost and the loop would not end.
        QMetaObject::invokeMethod(&Loop, [&Loop] { Loop.quit(); }, Qt::QueuedConnection);
    });
    Loop.exec();
    // After this the worker no longer uses the captured locals, and its write to Error is visible
    // here.
    Worker.join();
    GBusy = false;
    Show.stop();
    Progress.hide();
    if (Error)
        std::rethrow_exception(Error);
    return !Cancelled;
}
