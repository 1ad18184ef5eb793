// Devices over file descriptors: reads that tell a decoder's requests past
// the end, writes that keep the system's first failure.
#include "pictures/FileDevices.h"

#include "pictures/PictureFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Large enough that a decoder's small requests (a byte, a row, a chunk
// header) cost no system call each.
constexpr qint64 BlockSize = qint64(1) << 16;

} // namespace

TDescriptor::~TDescriptor() { Close(); }

TDescriptor& TDescriptor::operator=(TDescriptor&& Other) noexcept
{
    if (this != &Other) {
        Close();
        FFd = Other.Release();
    }
    return *this;
}

int TDescriptor::Close()
{
    if (FFd < 0)
        return 0;
    // Linux releases the descriptor even when close fails, EINTR included:
    // it must not be closed again.
    const int Result = ::close(FFd);
    FFd = -1;
    return Result == 0 ? 0 : errno;
}

std::string SystemText(int Error) { return std::strerror(Error); }

TReadDevice::TReadDevice(int Fd, qint64 Size) : FFd(Fd), FSize(Size) {}

bool TReadDevice::seek(qint64 Pos)
{
    if (Pos < 0 || !QIODevice::seek(Pos))
        return false;
    FOffset = Pos;
    return true;
}

TReadDevice::TTally TReadDevice::TakeTally()
{
    const TTally T = FTally;
    FTally = TTally();
    return T;
}

qint64 TReadDevice::readData(char* Data, qint64 MaxSize)
{
    if (MaxSize <= 0)
        return 0;
    if (FOffset >= FSize)
        FTally.AtEnd = true;
    if (MaxSize > FSize - FOffset)
        FTally.Short = true;
    qint64 Done = 0;
    while (Done < MaxSize && FOffset < FSize) {
        const qint64 BlockEnd = FBlockStart + qint64(FBlock.size());
        if (FOffset >= FBlockStart && FOffset < BlockEnd) {
            const qint64 N = std::min(MaxSize - Done, BlockEnd - FOffset);
            std::memcpy(Data + Done, FBlock.data() + (FOffset - FBlockStart), std::size_t(N));
            Done += N;
            FOffset += N;
            continue;
        }
        // A large request goes straight to its destination; a small one
        // fills the block it starts in.
        const bool Direct = MaxSize - Done >= BlockSize;
        char* To = Direct ? Data + Done : nullptr;
        qint64 Want = Direct ? MaxSize - Done : std::min(BlockSize, FSize - FOffset);
        if (!Direct) {
            FBlock.resize(std::size_t(Want));
            To = FBlock.data();
        }
        const ssize_t Got = ::pread(FFd, To, std::size_t(Want), FOffset);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0) {
            FError = errno;
            FBlock.clear();
            return Done > 0 ? Done : -1;
        }
        if (Got == 0) {
            // The file shrank under us: its end is where the reads stop.
            FSize = FOffset;
            FTally.Short = true;
            FBlock.clear();
            break;
        }
        if (Direct) {
            Done += Got;
            FOffset += Got;
        } else {
            FBlock.resize(std::size_t(Got));
            FBlockStart = FOffset;
        }
    }
    if (FOffset >= FSize)
        FTally.Reached = true;
    return Done;
}

TWriteDevice::TWriteDevice(int Fd) : FFd(Fd) {}

bool TWriteDevice::seek(qint64 Pos)
{
    if (Pos < 0 || !Drain() || !QIODevice::seek(Pos))
        return false;
    FOffset = Pos;
    return true;
}

bool TWriteDevice::Drain()
{
    std::size_t Done = 0;
    while (FError == 0 && Done < FBuffer.size()) {
        const ssize_t Written = ::pwrite(FFd, FBuffer.data() + Done, FBuffer.size() - Done, FOffset);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0) {
            // A write of nothing at all would be retried for ever.
            FError = Written < 0 ? errno : EIO;
            break;
        }
        Done += std::size_t(Written);
        FOffset += Written;
    }
    FBuffer.clear();
    return FError == 0;
}

qint64 TWriteDevice::writeData(const char* Data, qint64 Size)
{
    if (FError != 0)
        return -1;
    FBuffer.insert(FBuffer.end(), Data, Data + Size);
    FEnd = std::max(FEnd, FOffset + qint64(FBuffer.size()));
    if (qint64(FBuffer.size()) >= 4 * BlockSize && !Drain())
        return -1;
    return Size;
}

// A temporary file that is gone once closed. Raises EPictureFileError, the
// system's reason after Cannot.
TDescriptor UnnamedTemporaryFile(const std::string& Cannot)
{
    // In the folder TMPDIR names, as the user expects of temporary files.
    const char* Dir = std::getenv("TMPDIR");
    const std::string Folder = Dir != nullptr && *Dir != '\0' ? Dir : "/tmp";
    TDescriptor File(::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (File.Get() >= 0)
        return File;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string Name = Folder + "/rot3d-XXXXXX";
    File = TDescriptor(::mkostemp(Name.data(), O_CLOEXEC));
    if (File.Get() < 0)
        throw EPictureFileError(Cannot + SystemText(errno));
    ::unlink(Name.c_str());
    return File;
}
