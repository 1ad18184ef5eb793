#pragma once
// The devices picture files are decoded from and encoded to, over POSIX file
// descriptors so that a file name's bytes reach the system as given, in any
// locale. Internal to the picture files.
//
// ReadAll and WriteAll move bytes between a descriptor and memory for the
// devices and the copies through temporary files: they retry what a signal
// interrupts and go on after a short transfer.
//
// TReadDevice tells whether a decoder ever asked for bytes beyond the end of
// the file: the sign, for a decoder that asks only for what the picture needs,
// that the file ends before the picture does. TWriteDevice keeps the first
// failure of the system's writes, so that no short write goes unnoticed
// whatever the encoder does with the result of its writes.
#include <QIODevice>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

// A file descriptor that is closed once, when its holder goes.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int Fd) : FFd(Fd) {}
    ~TDescriptor();
    TDescriptor(TDescriptor&& Other) noexcept : FFd(Other.Release()) {}
    TDescriptor& operator=(TDescriptor&& Other) noexcept;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return FFd; }
    int Release()
    {
        const int Fd = FFd;
        FFd = -1;
        return Fd;
    }
    // close(2)'s own result: a write the system reports only here is a
    // failure too. 0, or the errno.
    int Close();

private:
    int FFd = -1;
};

// Random access to a regular file of known size, read ahead in blocks of its
// own so that the decoder's requests reach readData exactly as made.
class TReadDevice : public QIODevice {
public:
    TReadDevice(int Fd, qint64 Size);

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    bool seek(qint64 Pos) override;

    // Since the last call: whether a request reached past the last byte,
    // whether one came when nothing was left, and whether the last byte was
    // read.
    struct TTally {
        bool Short = false;
        bool AtEnd = false;
        bool Reached = false;
    };
    TTally TakeTally();
    // The errno of a read that failed, or 0.
    int Error() const { return FError; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int FFd;
    qint64 FSize;
    qint64 FOffset = 0;
    TTally FTally;
    int FError = 0;
    std::vector<char> FBlock;
    qint64 FBlockStart = 0;
};

// Writes at the device's position through a buffer of its own; the first
// failure is kept (Error()) and makes every later write fail.
class TWriteDevice : public QIODevice {
public:
    explicit TWriteDevice(int Fd);

    bool isSequential() const override { return false; }
    qint64 size() const override { return FEnd; }
    bool seek(qint64 Pos) override;
    // Writes out what is buffered; false (with Error() set) on failure.
    bool Drain();
    int Error() const { return FError; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Size) override;

private:
    int FFd;
    qint64 FOffset = 0; // the position of FBuffer's first byte
    qint64 FEnd = 0;
    int FError = 0;
    std::vector<char> FBuffer;
};

// What ReadAll or WriteAll did: the bytes moved, and the errno of the call
// that failed, or 0.
struct TTransfer {
    std::size_t Done = 0;
    int Error = 0;
};

// Up to Size bytes of Fd into Data, from Offset or, where Offset is negative,
// from Fd's own position (a pipe's, a terminal's): reads the system
// interrupts are retried and short ones continued, until Size bytes are in,
// the file ends (Done short of Size) or a read fails (Error, with Done the
// bytes read before it).
TTransfer ReadAll(int Fd, void* Data, std::size_t Size, off_t Offset = -1);
// Size bytes of Data written to Fd, at Offset or, where Offset is negative,
// at Fd's own position, writes the system interrupts retried and short ones
// continued, until all are written or a write fails (Error, with Done the
// bytes written before it). A write that writes nothing fails with EIO: it
// would be retried for ever.
TTransfer WriteAll(int Fd, const void* Data, std::size_t Size, off_t Offset = -1);

// The text of errno value Error, as the system says it.
std::string SystemText(int Error);

// A temporary file that is gone once closed. Raises EPictureFileError, the
// system's reason after Cannot.
TDescriptor UnnamedTemporaryFile(const std::string& Cannot);
