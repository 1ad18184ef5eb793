// Painting on a bitmap from a thread of Qt's global thread pool (see
// InQtThreadPool in Surface.h): the same pixels as on the calling thread, and
// what the painting raises is raised on the calling thread.
#include "pixels/Surface.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <exception>

namespace PixelsInternal {

void InQtThreadPool(const std::function<void()>& Work)
{
    QThreadPool* Pool = QThreadPool::globalInstance();
    if (!Pool || Pool->contains(QThread::currentThread())) {
        Work();
        return;
    }
    std::exception_ptr Error;
    QSemaphore Done;
    // tryStart, not start: a pool whose threads are all busy (with work that
    // may wait for this thread) would never run a queued task.
    const bool Started = Pool->tryStart([&] {
        try {
            Work();
        } catch (...) {
            Error = std::current_exception();
        }
        Done.release();
    });
    if (!Started) {
        Work();
        return;
    }
    Done.acquire();
    if (Error)
        std::rethrow_exception(Error);
}

} // namespace PixelsInternal
