// ReadAll and WriteAll, every read and write of the picture files: they go on
// after a short transfer until all is moved or the file ends, at the offset
// given without moving the descriptor, and say how far they got when the
// system refuses.
#include "pictures/FileDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::vector<char> Pattern(std::size_t Size)
{
    std::vector<char> Bytes(Size);
    for (std::size_t I = 0; I < Size; ++I)
        Bytes[I] = char(I * 131 % 251);
    return Bytes;
}

struct TPipe {
    int Read = -1, Write = -1;
    TPipe()
    {
        int Fds[2];
        if (::pipe(Fds) == 0) {
            Read = Fds[0];
            Write = Fds[1];
        }
    }
    ~TPipe()
    {
        CloseWrite();
        if (Read >= 0)
            ::close(Read);
    }
    void CloseWrite()
    {
        if (Write >= 0)
            ::close(Write);
        Write = -1;
    }
};

} // namespace

TEST(FileDevices, ReadAllGoesOnAfterShortReadsUntilFullOrEnded)
{
    // A packet socket hands out one packet a read: every piece sent is a
    // short read. (Whole pieces: a packet read in part loses its rest.)
    const std::vector<char> Sent = Pattern(10000);
    int Fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, Fds), 0);
    for (std::size_t At = 0; At < Sent.size(); At += 500)
        ASSERT_EQ(WriteAll(Fds[1], Sent.data() + At, 500).Error, 0);
    ::close(Fds[1]);
    std::vector<char> Got(6000);
    const TTransfer First = ReadAll(Fds[0], Got.data(), Got.size());
    EXPECT_EQ(First.Done, Got.size());
    EXPECT_EQ(First.Error, 0);
    std::vector<char> Rest(6000);
    const TTransfer Second = ReadAll(Fds[0], Rest.data(), Rest.size());
    ::close(Fds[0]);
    EXPECT_EQ(Second.Done, Sent.size() - Got.size()) << "the end of the file is a short transfer";
    EXPECT_EQ(Second.Error, 0);
    Got.insert(Got.end(), Rest.begin(), Rest.begin() + std::ptrdiff_t(Second.Done));
    EXPECT_EQ(Got, Sent);
}

TEST(FileDevices, OffsetsAreThoseGivenAndTheDescriptorStaysWhereItWas)
{
    FILE* Scratch = std::tmpfile();
    ASSERT_NE(Scratch, nullptr);
    const int Fd = fileno(Scratch);
    const std::vector<char> Bytes = Pattern(300);
    ASSERT_EQ(WriteAll(Fd, Bytes.data(), 100).Done, 100u); // at the position, which moves
    ASSERT_EQ(WriteAll(Fd, Bytes.data() + 100, 200, 100).Done, 200u);
    EXPECT_EQ(::lseek(Fd, 0, SEEK_CUR), 100);
    std::vector<char> Back(300);
    const TTransfer Read = ReadAll(Fd, Back.data(), Back.size(), 0);
    EXPECT_EQ(Read.Done, 300u);
    EXPECT_EQ(Back, Bytes);
    // From the middle, past the end: the bytes there are, and no failure.
    const TTransfer Tail = ReadAll(Fd, Back.data(), Back.size(), 250);
    EXPECT_EQ(Tail.Done, 50u);
    EXPECT_EQ(Tail.Error, 0);
    EXPECT_EQ(std::vector<char>(Back.begin(), Back.begin() + 50), std::vector<char>(Bytes.begin() + 250, Bytes.end()));
    EXPECT_EQ(::lseek(Fd, 0, SEEK_CUR), 100);
    std::fclose(Scratch);
}

TEST(FileDevices, FailuresSayHowFarTheTransferGot)
{
    // A pipe that takes no more: what fit is written, then the system's
    // refusal.
    TPipe Pipe;
    ASSERT_GE(Pipe.Read, 0);
    ASSERT_EQ(::fcntl(Pipe.Write, F_SETFL, O_NONBLOCK), 0);
    const int Capacity = ::fcntl(Pipe.Write, F_GETPIPE_SZ);
    ASSERT_GT(Capacity, 0);
    const std::vector<char> Bytes = Pattern(std::size_t(Capacity) * 2);
    const TTransfer Full = WriteAll(Pipe.Write, Bytes.data(), Bytes.size());
    EXPECT_EQ(Full.Done, std::size_t(Capacity));
    EXPECT_EQ(Full.Error, EAGAIN);

    // The wrong way round: refused before a byte moves.
    char Byte = 0;
    const TTransfer ReadFromWriteEnd = ReadAll(Pipe.Write, &Byte, 1);
    EXPECT_EQ(ReadFromWriteEnd.Done, 0u);
    EXPECT_EQ(ReadFromWriteEnd.Error, EBADF);
    const TTransfer WriteToReadEnd = WriteAll(Pipe.Read, &Byte, 1);
    EXPECT_EQ(WriteToReadEnd.Done, 0u);
    EXPECT_EQ(WriteToReadEnd.Error, EBADF);
    // Nothing to move: no call at all, so no failure even here.
    EXPECT_EQ(WriteAll(Pipe.Read, &Byte, 0).Error, 0);
}
