// The program's entry: the application, the one window, the message loop.
#include "Main/Main.h"
#include "widgets/Application.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The path to give back to the user; argv[0] when the system will not say.
std::string ExecutablePath(const char* Argv0)
{
    std::error_code Error;
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
    return Error ? std::string(Argv0) : Self.string();
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display Qt would abort with a message about platform plugins;
    // say what is missing and how to run anyway.
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "rot3d: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); run it under Xvfb: xvfb-run -a %s\n",
                     ExecutablePath(argc > 0 ? argv[0] : "rot3d").c_str());
        return 1;
    }
    QApplication App(argc, argv);
    // On Wayland the desktop finds the menu entry, and with it the icon and
    // the name to show for the window, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.rot3d.rot3d"));
    QApplication::setQuitOnLastWindowClosed(true);
    // X11 window managers draw the title bar's icon from the window's own
    // _NET_WM_ICON, not from the menu entry: hand them every size drawn.
    QIcon Icon;
    for (const QFileInfo& File : QDir(QStringLiteral(":/icons")).entryInfoList())
        Icon.addFile(File.filePath());
    QApplication::setWindowIcon(Icon);
    try {
        TForm1 Form1;
        Form1.show();
        return App.exec();
    } catch (const std::exception& E) {
        // Only the building of the window gets here: once the loop runs, every
        // handler's error is reported where Qt called it.
        Application::ShowException(E);
        return 1;
    }
}
