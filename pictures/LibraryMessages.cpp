// The capture of the image libraries' messages: Qt's through its message
// handler, the direct ones through standard error moved to a temporary file.
// A capture that cannot be set up lets the chatter through: that is no
// failure of the run.
#include "pictures/LibraryMessages.h"

#include "pictures/FileDevices.h"
#include "pictures/PictureFiles.h"

#include <ostream>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <mutex>
#include <sstream>

#include <unistd.h>

namespace {

// Qt's image plugins and file engine speak through Qt's message log, which
// prints to standard error: lines around the program's own one, and for a
// JPEG cut short the only sign that part of the picture is missing grey.
// While one of these lives, the messages are kept here instead; a fatal one
// still goes to the handler before, as Qt aborts right after it.
class TQtMessages {
public:
    TQtMessages() : Outer(Active), Previous(qInstallMessageHandler(&Collect))
    {
        const std::lock_guard<std::mutex> Lock(Guard);
        Active = this;
    }
    ~TQtMessages()
    {
        qInstallMessageHandler(Previous);
        const std::lock_guard<std::mutex> Lock(Guard);
        Active = Outer;
    }
    TQtMessages(const TQtMessages&) = delete;
    TQtMessages& operator=(const TQtMessages&) = delete;

    std::vector<std::string> Taken() const
    {
        const std::lock_guard<std::mutex> Lock(Guard);
        return Messages;
    }

private:
    static void Collect(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
    {
        QtMessageHandler Forward = nullptr;
        {
            const std::lock_guard<std::mutex> Lock(Guard);
            if (Active == nullptr)
                return;
            if (Type == QtFatalMsg) {
                Forward = Active->Previous;
            } else {
                // Called from inside the decoders' C code: nothing may be
                // thrown through it, and a message lost for want of memory
                // is no loss.
                try {
                    Active->Messages.push_back(Message.toStdString());
                } catch (...) {
                }
                return;
            }
        }
        Forward(Type, Context, Message);
    }

    static inline std::mutex Guard;
    static inline TQtMessages* Active = nullptr;
    TQtMessages* const Outer;
    const QtMessageHandler Previous;
    std::vector<std::string> Messages;
};

// libpng, left with its own error handler by Qt, prints its errors straight
// to standard error ("libpng error: Read Error"). While one of these lives,
// standard error goes to an unnamed temporary file instead. Where that cannot
// be set up, the chatter is printed as before: it is no failure of the run.
class TStandardErrorCapture {
public:
    TStandardErrorCapture()
    {
        std::fflush(stderr);
        try {
            TDescriptor Unnamed = UnnamedTemporaryFile("");
            File = ::fdopen(Unnamed.Get(), "w+");
            if (File != nullptr)
                Unnamed.Release();
        } catch (const EPictureFileError&) {
        }
        if (File == nullptr)
            return;
        Saved = dup(STDERR_FILENO);
        if (Saved < 0 || dup2(fileno(File), STDERR_FILENO) < 0) {
            if (Saved >= 0)
                close(Saved);
            Saved = -1;
            std::fclose(File);
            File = nullptr;
        }
    }
    ~TStandardErrorCapture()
    {
        if (File == nullptr)
            return;
        std::fflush(stderr);
        dup2(Saved, STDERR_FILENO);
        close(Saved);
        std::fclose(File);
    }
    TStandardErrorCapture(const TStandardErrorCapture&) = delete;
    TStandardErrorCapture& operator=(const TStandardErrorCapture&) = delete;

    // The lines written so far.
    std::vector<std::string> Taken() const
    {
        std::vector<std::string> Lines;
        if (File == nullptr)
            return Lines;
        std::fflush(stderr);
        std::string Text;
        char Buffer[4096];
        for (off_t At = 0;;) {
            const ssize_t Got = pread(fileno(File), Buffer, sizeof Buffer, At);
            if (Got <= 0)
                break;
            Text.append(Buffer, std::size_t(Got));
            At += Got;
        }
        std::istringstream Stream(Text);
        for (std::string Line; std::getline(Stream, Line);)
            if (!Line.empty())
                Lines.push_back(std::move(Line));
        return Lines;
    }

private:
    std::FILE* File = nullptr;
    int Saved = -1;
};

} // namespace

struct TLibraryMessages::TParts {
    TStandardErrorCapture Direct;
    TQtMessages Qt;
};

TLibraryMessages::TLibraryMessages() : FParts(std::make_unique<TParts>()) {}

TLibraryMessages::~TLibraryMessages() = default;

std::vector<std::string> TLibraryMessages::Taken() const
{
    std::vector<std::string> All = FParts->Qt.Taken();
    for (std::string& Line : FParts->Direct.Taken())
        All.push_back(std::move(Line));
    return All;
}

void Tell(const TLibraryLog& Log, const std::string& What, const std::vector<std::string>& Messages)
{
    if (Log.Out != nullptr)
        for (const std::string& M : Messages)
            *Log.Out << Log.Program << ": " << What << ": " << M << "\n";
}
