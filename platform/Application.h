#pragma once
// The application's top-level error report.
//
// Qt calls our code from its own frames (event handlers, paint events); an
// error must never unwind through those. Every place where Qt calls us runs the
// handler through Guard(), which catches the error and reports it once: its
// text followed by a full stop, in a message box with an error icon. The
// window stays usable afterwards.
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace Application {

// Receives the finished message ("Range check error."). The default shows a
// critical message box; tests install their own.
using TErrorReport = std::function<void(const std::string& Message)>;

// Installs Report (an empty function restores the message box) and returns the
// previous one.
TErrorReport SetErrorReport(TErrorReport Report);

// The text shown for an error: its own text with a full stop, unless it ends
// with one already.
std::string ErrorMessage(const std::exception& E);

void ShowException(const std::exception& E);

// Runs Handler; an error it raises is reported here and goes no further.
template <class F> void Guard(F&& Handler) noexcept
{
    try {
        Handler();
    } catch (const std::exception& E) {
        ShowException(E);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
}

} // namespace Application
