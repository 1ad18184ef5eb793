// Writing picture files: the encoder fed band by band, on every core, into a
// temporary file beside the target, synced, then moved over it, so that the
// target is the whole new file or as it was. Standard output gets the file
// once complete.
#include "pictures/PictureFiles.h"

#include "pictures/Encoders.h"
#include "pictures/FileDevices.h"
#include "pictures/LibraryMessages.h"
#include "pixels/PixelMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

using namespace PixelsInternal;

namespace {

std::string OutputLabel(const TPictureFile& F) { return F.Standard ? "standard output" : Quoted(F.Name); }

// Target's directory, for the temporary file beside it.
std::string DirectoryOf(const std::string& Name)
{
    const std::size_t Slash = Name.rfind('/');
    if (Slash == std::string::npos)
        return ".";
    return Slash == 0 ? "/" : Name.substr(0, Slash);
}

// The permissions a new file gets.
mode_t NewFileMode()
{
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

// Copies the whole of file From to To, each write checked.
void CopyTo(int To, int From, const std::string& Cannot)
{
    std::vector<char> Buffer(std::size_t(1) << 16);
    for (off_t At = 0;;) {
        // What was read before a failure is passed on first, as it came.
        const TTransfer Got = ReadAll(From, Buffer.data(), Buffer.size(), At);
        const TTransfer Put = WriteAll(To, Buffer.data(), Got.Done);
        if (Put.Error != 0)
            throw EPictureFileError(Cannot + SystemText(Put.Error));
        if (Got.Error != 0)
            throw EPictureFileError(Cannot + SystemText(Got.Error));
        if (Got.Done < Buffer.size())
            return;
        At += off_t(Got.Done);
    }
}

} // namespace

// The temporary file being written, for the signal handler: removed when
// the program is stopped by a signal before the file is complete.
namespace {
char PendingTemporary[4096];
volatile std::sig_atomic_t Pending = 0;

void Forget() { Pending = 0; }

void Remember(const std::string& Name)
{
    if (Name.size() >= sizeof PendingTemporary)
        return;
    Pending = 0;
    std::memcpy(PendingTemporary, Name.c_str(), Name.size() + 1);
    Pending = 1;
}

extern "C" void RemoveAndDie(int Signal)
{
    if (Pending != 0)
        ::unlink(PendingTemporary);
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
}

// The file a name leads to, through any symbolic links, whether it exists or
// not: the file is written where the last link points, and the links are
// kept. A link's relative target is taken from the link's own folder; a
// chain longer than the system follows (a loop) is replaced where it starts.
std::string Resolved(const std::string& Name)
{
    std::string Path = Name;
    for (int Links = 0; Links < 40; ++Links) {
        struct stat St {};
        if (::lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode))
            return Path;
        std::string Target(std::size_t(St.st_size > 0 ? St.st_size : 4095) + 1, '\0');
        const ssize_t Got = ::readlink(Path.c_str(), Target.data(), Target.size());
        if (Got <= 0 || std::size_t(Got) >= Target.size())
            return Path;
        Target.resize(std::size_t(Got));
        Path = Target[0] == '/' ? Target : DirectoryOf(Path) + "/" + Target;
    }
    return Name;
}

// Whether Name is something other than a regular file that can be written
// (a device, a pipe, a socket), which must be written into, not replaced.
bool WrittenInPlace(const std::string& Name)
{
    struct stat St {};
    return ::stat(Name.c_str(), &St) == 0 && !S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode);
}
// How many of Wanted workers, each with a band of BandBytes, the address
// space has room for when the user bounds it (ulimit -v): the calling thread
// needs room for its band, and every helper beside it for a stack as well.
// The file is the same for any number of workers, so a bounded process does
// with fewer what it could do with one, rather than fail for want of room.
// Unbounded, all of them.
int AffordableWorkers(int Wanted, std::int64_t BandBytes)
{
    const std::optional<unsigned long long> Limit = AddressSpaceLimit();
    if (Wanted <= 1 || !Limit)
        return Wanted;
    unsigned long long Pages = 0;
    if (std::FILE* Statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(Statm, "%llu", &Pages) != 1)
            Pages = 0;
        std::fclose(Statm);
    }
    const long PageSize = ::sysconf(_SC_PAGESIZE);
    if (Pages == 0 || PageSize <= 0)
        return 1;
    std::size_t Stack = std::size_t(8) << 20;
    pthread_attr_t Defaults;
    if (::pthread_getattr_default_np(&Defaults) == 0) {
        ::pthread_attr_getstacksize(&Defaults, &Stack);
        ::pthread_attr_destroy(&Defaults);
    }
    // A band is held as rows, as the encoder's work and as what it made of
    // them, with room to spare for the libraries' own state.
    const long double Band = 4.0L * static_cast<long double>(BandBytes) + static_cast<long double>(1 << 20);
    const long double Room = static_cast<long double>(*Limit) -
                             static_cast<long double>(Pages) * static_cast<long double>(PageSize) - Band;
    const long double Helpers = std::floor(Room / (Band + static_cast<long double>(Stack)));
    return Helpers < 1 ? 1 : Helpers >= Wanted - 1 ? Wanted : 1 + static_cast<int>(Helpers);
}

} // namespace

void KeepStandardDescriptorsOpen()
{
    // Opened where closed, so that no file of ours takes a standard
    // descriptor's number: standard input readable but empty, standard
    // output failing every write (a picture sent there fails, not vanishes),
    // standard error swallowing.
    const struct {
        int Fd;
        int Flags;
    } Standard[] = {{STDIN_FILENO, O_RDONLY}, {STDOUT_FILENO, O_RDONLY}, {STDERR_FILENO, O_WRONLY}};
    for (const auto& S : Standard)
        if (::fcntl(S.Fd, F_GETFD) < 0 && errno == EBADF) {
            const int Fd = ::open("/dev/null", S.Flags);
            if (Fd >= 0 && Fd != S.Fd) {
                ::dup2(Fd, S.Fd);
                ::close(Fd);
            }
        }
}

void RemoveTemporaryFilesOnSignals()
{
    // A signal ignored when the program starts (nohup, a shell's trap '')
    // was meant not to stop it: it stays ignored.
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction Old {};
        if (::sigaction(Signal, nullptr, &Old) == 0 && Old.sa_handler == SIG_IGN)
            continue;
        std::signal(Signal, RemoveAndDie);
    }
    // A file size limit then fails the write, with its line, instead of
    // killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

// Where a picture is encoded on its way to Output: a temporary file beside
// the file Output leads to, on the same file system, that replaces it once
// complete; or, for standard output and for a device or pipe named as
// Output, an unnamed one copied there whole (some encoders seek back over
// what they wrote, which a pipe cannot do, and a failed encoding then sends
// nothing at all).
//
// The file beside Output has no name while it is written (O_TMPFILE), so
// that a process killed outright (SIGKILL, a power cut) leaves nothing
// behind; it is given a name only once complete and synced, for the moment
// it takes to rename it over Output. A file system without unnamed files
// gets a named temporary from the start, removed on the signals that can be
// caught.
class TOutputFile {
public:
    explicit TOutputFile(const TPictureFile& Output)
        : FOutput(Output), FCannot(Output.Standard ? std::string("cannot write to standard output: ")
                                                   : "cannot write " + Quoted(Output.Name) + ": ")
    {
        if (!Output.Standard && WrittenInPlace(Output.Name)) {
            FTarget = TDescriptor(::open(Output.Name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
            if (FTarget.Get() < 0)
                throw EPictureFileError(FCannot + SystemText(errno));
        }
        if (Output.Standard || FTarget.Get() >= 0) {
            FFile = UnnamedTemporaryFile(FCannot);
            return;
        }
        FName = Resolved(Output.Name);
        FFile = TDescriptor(::open(DirectoryOf(FName).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (FFile.Get() >= 0) {
            FUnnamed = true;
            return;
        }
        MakeNamed();
    }
    ~TOutputFile()
    {
        if (!FTemporary.empty()) {
            Forget();
            FFile.Close();
            ::unlink(FTemporary.c_str());
        }
    }
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    int Fd() const { return FFile.Get(); }
    const std::string& Cannot() const { return FCannot; }

    // The complete file in Output's place.
    void Commit()
    {
        if (FOutput.Standard || FTarget.Get() >= 0) {
            CopyTo(FOutput.Standard ? STDOUT_FILENO : FTarget.Get(), FFile.Get(), FCannot);
            if (const int Error = FTarget.Close(); Error != 0)
                throw EPictureFileError(FCannot + SystemText(Error));
            return;
        }
        struct stat Old {};
        const bool Replaces = ::stat(FName.c_str(), &Old) == 0 && S_ISREG(Old.st_mode);
        if (::fchmod(FFile.Get(), Replaces ? Old.st_mode & 07777 : NewFileMode()) != 0)
            throw EPictureFileError(FCannot + SystemText(errno));
        // The owner too, where this user may give it (a user's own file
        // stays theirs when root writes over it).
        if (Replaces && (Old.st_uid != ::geteuid() || Old.st_gid != ::getegid()) &&
            ::fchown(FFile.Get(), Old.st_uid, Old.st_gid) != 0) {
            // Not this user's to give: the new file is theirs, as any new file.
        }
        if (::fsync(FFile.Get()) != 0)
            throw EPictureFileError(FCannot + SystemText(errno));
        if (FUnnamed)
            Name();
        if (const int Error = FFile.Close(); Error != 0)
            throw EPictureFileError(FCannot + SystemText(Error));
        if (::rename(FTemporary.c_str(), FName.c_str()) != 0)
            throw EPictureFileError(FCannot + SystemText(errno));
        Forget();
        FTemporary.clear();
    }

private:
    // A named temporary file beside Output, removed on a caught signal.
    void MakeNamed()
    {
        FTemporary = DirectoryOf(FName) + "/.rot3d-XXXXXX";
        FFile = TDescriptor(::mkostemp(FTemporary.data(), O_CLOEXEC));
        if (FFile.Get() < 0) {
            const int Error = errno;
            FTemporary.clear();
            throw EPictureFileError(FCannot + SystemText(Error));
        }
        Remember(FTemporary);
    }

    // The unnamed file, complete, linked beside Output under a name of its
    // own. Linking an open file by its descriptor goes through /proc; where
    // that fails, the file is copied into a named one instead.
    void Name()
    {
        const std::string Self = "/proc/self/fd/" + std::to_string(FFile.Get());
        for (int Attempt = 0; Attempt < 100; ++Attempt) {
            std::string Candidate = DirectoryOf(FName) + "/.rot3d-XXXXXX";
            // A unique name, made and freed at once, so that the link has
            // one no other file takes; should another take it even so, the
            // link fails with EEXIST and the next name is tried.
            const int Probe = ::mkostemp(Candidate.data(), O_CLOEXEC);
            if (Probe < 0)
                break;
            ::close(Probe);
            ::unlink(Candidate.c_str());
            if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                FTemporary = Candidate;
                Remember(FTemporary);
                return;
            }
            if (errno != EEXIST)
                break;
        }
        TDescriptor Unnamed = std::move(FFile);
        MakeNamed();
        CopyTo(FFile.Get(), Unnamed.Get(), FCannot);
        if (::fsync(FFile.Get()) != 0)
            throw EPictureFileError(FCannot + SystemText(errno));
    }

    TPictureFile FOutput;
    std::string FCannot;
    std::string FName;
    std::string FTemporary;
    bool FUnnamed = false;
    TDescriptor FFile;
    TDescriptor FTarget;
};

TPictureBand::TPictureBand() : FWork(std::make_unique<TBandWork>()) {}

TPictureBand::~TPictureBand() = default;

TPictureWriter::TPictureWriter(const TPictureFile& Output, const QByteArray& Format, int W, int H,
                               const TLibraryLog& Log, const TWriteSettings& Settings)
    : FOutput(Output), FLog(Log), FW(W), FH(H)
{
    if (W <= 0 || H <= 0)
        throw EPictureFileError("cannot write " + OutputLabel(Output) + ": a picture of " + std::to_string(W) +
                                " x " + std::to_string(H) + " pixels has nothing to write");
    FFile = std::make_unique<TOutputFile>(Output);
    FDevice = std::make_unique<TWriteDevice>(FFile->Fd());
    FDevice->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    FEncoder = MakeEncoder(*FDevice, Format, W, H, Settings, FFile->Cannot());
}

TPictureWriter::~TPictureWriter() = default;

int TPictureWriter::BandRows() const { return FEncoder->BandRows(); }

void TPictureWriter::Begin(int K, TPictureBand& Band) const
{
    Band.First = K * BandRows();
    Band.Count = std::min(BandRows(), FH - Band.First);
}

void TPictureWriter::Prepare(TPictureBand& Band) const { FEncoder->Prepare(Band, *Band.FWork); }

void TPictureWriter::Put(TPictureBand& Band)
{
    FEncoder->Put(Band, *Band.FWork);
    ++FNextBand;
    // The device's failure first: it carries the system's reason.
    if (FDevice->Error() != 0)
        throw EPictureFileError(FFile->Cannot() + SystemText(FDevice->Error()));
}

void TPictureWriter::Finish()
{
    if (FNextBand != Bands())
        throw EPictureFileError(FFile->Cannot() + "the picture ended after " + std::to_string(FNextBand) + " of " +
                                std::to_string(Bands()) + " bands");
    std::vector<std::string> Said;
    try {
        // Qt's encoders and the libraries under them may speak.
        Quietly(Said, [&] {
            FEncoder->Finish();
            if (!FDevice->Drain() || FDevice->Error() != 0)
                throw EPictureFileError(FFile->Cannot() + SystemText(FDevice->Error()));
            FFile->Commit();
        });
    } catch (...) {
        Tell(FLog, "writing " + OutputLabel(FOutput), Said);
        throw;
    }
    Tell(FLog, "writing " + OutputLabel(FOutput), Said);
}

void WriteBands(TPictureWriter& Writer, int Threads, const std::function<void(TPictureBand&)>& Fill)
{
    const int Bands = Writer.Bands();
    const int Workers = AffordableWorkers(
        std::clamp(Threads == 0 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : Threads, 1,
                   Bands),
        std::int64_t(Writer.Width()) * 3 * Writer.BandRows());
    std::mutex Lock;
    std::condition_variable Turn;
    int Next = 0, Written = 0;
    int FailedAt = Bands;
    std::exception_ptr Failure;
    auto Work = [&] {
        TPictureBand Band;
        for (;;) {
            int K = 0;
            {
                const std::lock_guard<std::mutex> Hold(Lock);
                if (Next >= FailedAt)
                    return;
                K = Next++;
            }
            try {
                Writer.Begin(K, Band);
                Fill(Band);
                Writer.Prepare(Band);
                {
                    std::unique_lock<std::mutex> Hold(Lock);
                    Turn.wait(Hold, [&] { return Written == K || FailedAt < K; });
                    if (FailedAt < K)
                        return;
                }
                // Only the band whose turn it is gets here.
                Writer.Put(Band);
                const std::lock_guard<std::mutex> Hold(Lock);
                ++Written;
                Turn.notify_all();
            } catch (...) {
                const std::lock_guard<std::mutex> Hold(Lock);
                if (K < FailedAt) {
                    FailedAt = K;
                    Failure = std::current_exception();
                }
                Turn.notify_all();
                return;
            }
        }
    };
    std::vector<std::thread> Helpers;
    for (int N = 1; N < Workers; ++N) {
        try {
            Helpers.emplace_back(Work);
        } catch (const std::system_error&) {
            break; // no thread to be had: fewer of them
        }
    }
    Work();
    for (std::thread& H : Helpers)
        H.join();
    if (Failure)
        std::rethrow_exception(Failure);
}

namespace {

// Raised from a band to stop the writing of a cancelled picture.
struct TGivenUp {};

} // namespace

bool WritePicture(const QImage& Picture, const TPictureFile& Output, const QByteArray& Format,
                  const TLibraryLog& Log, const TWriteSettings& Settings, const std::atomic<bool>& Cancelled)
{
    const QImage Rows = ConvertedImage(Picture, QImage::Format_BGR888);
    if (Rows.isNull() && !Picture.isNull())
        throw EPictureFileError("cannot write " + OutputLabel(Output) + ": out of memory");
    TPictureWriter Writer(Output, Format, Rows.width(), Rows.height(), Log, Settings);
    try {
        WriteBands(Writer, 0, [&Rows, &Cancelled](TPictureBand& Band) {
            if (Cancelled)
                throw TGivenUp{};
            Band.Rows = Rows.constScanLine(Band.First);
            Band.Stride = Rows.bytesPerLine();
        });
    } catch (const TGivenUp&) {
        return false;
    }
    if (Cancelled)
        return false;
    Writer.Finish();
    return true;
}

void WritePicture(const QImage& Picture, const TPictureFile& Output, const QByteArray& Format,
                  const TLibraryLog& Log, const TWriteSettings& Settings)
{
    const std::atomic<bool> Never{false};
    WritePicture(Picture, Output, Format, Log, Settings, Never);
}

void WritePicture(const QImage& Picture, const std::string& Output, const QByteArray& Format,
                  const TLibraryLog& Log)
{
    WritePicture(Picture, TPictureFile{Output}, Format, Log, TWriteSettings());
}
