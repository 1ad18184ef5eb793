// The program's entry: the command line, then the application, the one
// window and the message loop. --help, --version and a wrong command line
// are answered before any window system is touched, so they work without a
// display.
#include "Main/Keys.h"
#include "Main/Main.h"
#include "iRotate/iRotate.h"
#include "pictures/PictureFiles.h"
#include "widgets/Application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef ROT3D_VERSION
#error "ROT3D_VERSION must be defined by the build"
#endif

namespace {

constexpr int ExitUsage = 2;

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

const char* const ExitStatus = "\nExit status: 0 when the window was closed, 1 when it could not start,\n"
                               "2 when the command line is wrong.\n";

// What the command line asks for: the window (with Picture, when given), or an
// answer on the terminal with its exit status. PlatformGiven: Qt's -platform
// names the window system, so no display need be set.
struct TCommand {
    bool Window = true;
    int Status = 0;
    QString Picture;
    bool PlatformGiven = false;
};

// The options QApplication takes for itself, left in the command line for it:
// the name, the value's name (none for a flag) and what it does.
struct TQtOption {
    const char* Name;
    const char* Value;
    const char* Help;
};
constexpr TQtOption QtOptions[] = {
    {"platform", "NAME", "the window system's plugin (xcb, wayland, offscreen...)"},
    {"platformpluginpath", "PATH", "where to look for that plugin"},
    {"platformtheme", "NAME", "the platform theme"},
    {"plugin", "NAME", "an input plugin to load"},
    {"display", "NAME", "the X display (X11)"},
    {"geometry", "GEOMETRY", "the window's size and place (X11)"},
    {"qwindowgeometry", "GEOMETRY", "the window's size and place"},
    {"qwindowicon", "FILE", "the window's icon"},
    {"qwindowtitle", "TITLE", "the window's title"},
    {"style", "NAME", "the widget style (Fusion...)"},
    {"stylesheet", "FILE", "a style sheet"},
    {"session", "ID", "the session to restore"},
    {"reverse", "", "lay the window out right to left"},
    {"nograb", "", "never grab the mouse or the keyboard (X11)"},
    {"dograb", "", "grab them even when running in a debugger (X11)"},
    {"sync", "", "talk to the X server synchronously (X11)"},
};

QString QtOptionsText()
{
    QString Text = QStringLiteral("\nQt's own options (one dash or two):\n");
    for (const TQtOption& O : QtOptions) {
        QString Left = QStringLiteral("  -") + QLatin1String(O.Name);
        if (*O.Value)
            Left += QLatin1Char(' ') + QLatin1String(O.Value);
        Text += Left.leftJustified(29) + QLatin1Char(' ') + QLatin1String(O.Help) + QLatin1Char('\n');
    }
    return Text;
}

TCommand ParseCommandLine(int argc, char** argv)
{
    QStringList Args;
    for (int I = 0; I < argc; ++I)
        Args << QString::fromLocal8Bit(argv[I]);
    QCommandLineParser Parser;
    // "-platform" is one of Qt's options, not -p -l -a...
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    Parser.setApplicationDescription(QStringLiteral(
        "Turns a rectangular part of a picture in three dimensions and shows the result live."));
    const QCommandLineOption Help = Parser.addHelpOption();
    const QCommandLineOption Version = Parser.addVersionOption();
    for (const TQtOption& O : QtOptions) {
        QCommandLineOption Option(QLatin1String(O.Name), QLatin1String(O.Help), QLatin1String(O.Value));
        Option.setFlags(QCommandLineOption::HiddenFromHelp);
        Parser.addOption(Option);
    }
    Parser.addPositionalArgument(QStringLiteral("PICTURE"),
                                 QStringLiteral("The picture to open (default: the built-in one)."),
                                 QStringLiteral("[PICTURE]"));
    TCommand Command;
    const bool Parsed = Parser.parse(Args);
    const bool WantsAllHelp = Parsed && Parser.isSet(QStringLiteral("help-all"));
    const bool WantsHelp = Parsed && (Parser.isSet(Help) || WantsAllHelp);
    if (Parsed && !WantsHelp && !Parser.isSet(Version) && Parser.positionalArguments().size() <= 1) {
        if (!Parser.positionalArguments().isEmpty())
            Command.Picture = Parser.positionalArguments().constFirst();
        Command.PlatformGiven = Parser.isSet(QStringLiteral("platform"));
        return Command;
    }
    // The answer goes to the terminal: an application without a window
    // system gives the parser the program's name.
    Command.Window = false;
    QCoreApplication Core(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ROT3D_VERSION));
    const QString Name = QCoreApplication::applicationName();
    if (!Parsed || Parser.positionalArguments().size() > 1) {
        // Worded as rot3d-render words it: the option as typed, in lower case.
        QString Why = Parsed ? QStringLiteral("more than one picture given") : Parser.errorText();
        if (!Parsed && !Parser.unknownOptionNames().isEmpty()) {
            const QString Option = Parser.unknownOptionNames().constFirst();
            Why = QStringLiteral("unknown option '%1%2'").arg(Option.size() == 1 ? "-" : "--", Option);
        }
        if (Why.endsWith(QLatin1Char('.')))
            Why.chop(1);
        if (!Why.isEmpty())
            Why[0] = Why[0].toLower();
        std::fprintf(stderr, "%s: %s; see '%s --help'\n", qPrintable(Name), qPrintable(Why), qPrintable(Name));
        Command.Status = ExitUsage;
        return Command;
    }
    const QString Keys = QStringLiteral("\nIn the window:\n") + QString::fromLatin1(WindowKeys);
    const QString Text = WantsHelp ? Parser.helpText() + (WantsAllHelp ? QtOptionsText() : QString()) + Keys +
                                         QString::fromLatin1(ExitStatus)
                                   : Name + QLatin1Char(' ') + QStringLiteral(ROT3D_VERSION) + QLatin1Char('\n');
    const QByteArray Bytes = Text.toLocal8Bit();
    if (std::fwrite(Bytes.constData(), 1, std::size_t(Bytes.size()), stdout) != std::size_t(Bytes.size()) ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", qPrintable(Name));
        Command.Status = 1;
    }
    return Command;
}

} // namespace

int main(int argc, char** argv)
{
    KeepStandardDescriptorsOpen();
    RemoveTemporaryFilesOnSignals();
    const TCommand Command = ParseCommandLine(argc, argv);
    if (!Command.Window)
        return Command.Status;
    // A ROT3D_KERNEL this processor cannot follow would fail every rendering:
    // refused before the window opens.
    try {
        RenderKernelInUse();
    } catch (const std::exception& E) {
        std::fprintf(stderr, "rot3d: %s\n", E.what());
        return 1;
    }
    // Without a display Qt would abort with a message about platform plugins;
    // say what is missing and how to run anyway.
    if (!Command.PlatformGiven && !DisplayAvailable()) {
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
        // A picture that cannot be read is reported in one box; the window
        // keeps the built-in picture.
        if (!Command.Picture.isEmpty())
            Application::Guard([&] { Form1.OpenStartingPicture(Command.Picture); });
        return App.exec();
    } catch (const std::exception& E) {
        // Only the building of the window gets here: once the loop runs, every
        // handler's error is reported where Qt called it.
        Application::ShowException(E);
        return 1;
    }
}
