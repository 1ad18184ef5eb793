// Devices over file descriptors: reads that tell a decoder's requests past
// the end, writes that keep the system's first failure; and the reads and
// writes under them, which no interrupting signal or short transfer stops.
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

TTransfer ReadAll(int Fd, void* Data, std::size_t Size, off_t Offset)
{
    TTransfer T;
    while (T.Done < Size) {
        char* To = static_cast<char*>(Data) + T.Done;
        const ssize_t Got = Offset < 0 ? ::read(Fd, To, Size - T.Done)
                                       : ::pread(Fd, To, Size - T.Done, Offset + off_t(T.Done));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            T.Error = errno;
        if (Got <= 0)
            break;
        T.Done += std::size_t(Got);
    }
    return T;
}

TTransfer WriteAll(int Fd, const void* Data, std::size_t Size, off_t Offset)
{
    TTransfer T;
    while (T.Done < Size) {
        const char* From = static_cast<const char*>(Data) + T.Done;
        const ssize_t Put = Offset < 0 ? ::write(Fd, From, Size - T.Done)
                                       : ::pwrite(Fd, From, Size - T.Done, Offset + off_t(T.Done));
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put <= 0) {
            T.Error = Put < 0 ? errno : EIO;
            break;
        }
        T.Done += std::size_t(Put);
    }
    return T;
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
        // A failure after some bytes is met again by the next read.
        const TTransfer Read = ReadAll(FFd, To, std::size_t(Want), FOffset);
        const qint64 Got = qint64(Read.Done);
        if (Got == 0 && Read.Error != 0) {
            FError = Read.Error;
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
    if (FError == 0) {
        const TTransfer Written = WriteAll(FFd, FBuffer.data(), FBuffer.size(), FOffset);
        FOffset += qint64(Written.Done);
        FError = Written.Error;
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
