#pragma once
// The window's long work (reading, rendering and writing large pictures) on a
// thread of its own, while the GUI thread keeps handling its events: the
// window repaints, and after about half a second a progress dialog offers
// Cancel. The caller still finds the work done when the call returns, so
// that what follows it (showing the picture, filling the clipboard) runs on
// the GUI thread as before.
#include <QString>
#include <atomic>
#include <functional>

class QWidget;

// Runs Work on a worker thread and returns once it is done. Meanwhile the
// user's input to Window is held back (the dialog's is not), and Busy()
// is true. Cancel sets the flag Work is given; Work stops where it can. What
// Work raises is raised here, on the GUI thread, after the worker has ended:
// never through a Qt frame. Returns false when the user cancelled.
bool RunInBackground(QWidget* Window, const QString& Label,
                     const std::function<void(const std::atomic<bool>& Cancelled)>& Work);

// True while RunInBackground waits for a worker.
bool Busy();
