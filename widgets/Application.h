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
//
// Before the report, BeforeReport (if given) runs: the message box is modal
// and runs an event loop of its own, so whatever the failed handler belongs
// to (a held slider, an auto-repeating key) must be ended first, or its next
// step would run, fail and report again from inside the box.
template <class F> void Guard(F&& Handler, const std::function<void()>& BeforeReport = {}) noexcept
{
    const auto Report = [&](const std::exception& E) {
        if (BeforeReport) {
            try {
                BeforeReport();
            } catch (...) {
                // An action that would not end is no reason to keep the
                // error from the user.
            }
        }
        ShowException(E);
    };
    try {
        Handler();
    } catch (const std::exception& E) {
        Report(E);
    } catch (...) {
        Report(std::runtime_error("Unknown error"));
    }
}

} // namespace Application
