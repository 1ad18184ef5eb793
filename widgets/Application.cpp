// The error report: each error once, in a box, with a full stop after its
// text; a report that itself fails is dropped with a line on standard error
// rather than thrown into Qt.
#include "widgets/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <new>
#include <utility>

namespace Application {

namespace {

void MessageBoxReport(const std::string& Message)
{
    // Without a GUI application (the command-line tools) there is nothing to
    // show a box on; the message still has to go somewhere.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", Message.c_str());
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(),
                          QString::fromStdString(Message));
}

TErrorReport& CurrentReport()
{
    static TErrorReport Report = MessageBoxReport;
    return Report;
}

} // namespace

TErrorReport SetErrorReport(TErrorReport Report)
{
    if (!Report)
        Report = MessageBoxReport;
    return std::exchange(CurrentReport(), std::move(Report));
}

std::string ErrorMessage(const std::exception& E)
{
    // The library's own text for this one is not meant for users.
    if (dynamic_cast<const std::bad_alloc*>(&E))
        return "Out of memory.";
    std::string Text = E.what();
    if (Text.empty() || Text.back() != '.')
        Text += '.';
    return Text;
}

void ShowException(const std::exception& E)
{
    // Called from Guard, which promises not to throw: a report that fails
    // (no memory left for the message, a broken test report) is dropped.
    try {
        const TErrorReport Report = CurrentReport();
        Report(ErrorMessage(E));
    } catch (...) {
        std::fputs("Error while reporting an error\n", stderr);
    }
}

} // namespace Application
