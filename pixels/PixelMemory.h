#pragma once
// Memory for the pixels of large pictures. A picture of tens of megabytes
// touched for the first time costs the system one page fault per 4 KiB page,
// which on a virtual machine takes longer than rendering the page; such
// pictures are mapped asking for 2 MiB pages instead (transparent huge pages,
// where the system grants them), a fault per 2 MiB. The pixels and the
// image's layout are what QImage gives, whichever memory holds them.
#include <QImage>

#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>

namespace PixelsInternal {

// A W x H picture in Format with every byte 0, padding included, rows padded
// to 4 bytes as Qt pads them; a null image when it cannot be had.
QImage NewZeroImage(int W, int H, QImage::Format Format);

// A W x H picture in Format (whole bytes a pixel) with its rows packed, one
// right after the other (bytesPerLine() is W pixels, no padding), for a
// caller that writes every byte before it reads any: the bytes are left as
// they come. For a caller that makes one such picture after another (the
// Python module's results): the memory of a large one (8 MiB to 1 GiB) is
// kept when it is released, for the next that fits it (at least as large,
// under twice its size) and unmapped by the next that does not. So one
// result after another costs no page faults, but up to the last result's
// size stays mapped after its release. A null image when it cannot be had.
QImage NewPackedImage(int W, int H, QImage::Format Format);

// Faults in the pages of Length bytes at Base on a thread of its own while
// the caller writes them front to back (a decoder filling a large picture
// from NewZeroImage): the system then zeroes the fresh pages on another core
// than the writer's, ahead of it. Only for memory the caller keeps while
// this lives; the destructor stops the thread and waits for it. Does
// nothing below 8 MiB, without a thread to be had, or where the system
// cannot (MADV_POPULATE_WRITE, Linux 5.14).
class TPrefault {
public:
    TPrefault(void* Base, std::size_t Length);
    ~TPrefault();
    TPrefault(const TPrefault&) = delete;
    TPrefault& operator=(const TPrefault&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// The bound on the process's address space in bytes (ulimit -v), none when
// it is unbounded: under a bound, what threads and mappings reserve has to
// fit it, and callers take fewer threads or make no copy beside another.
std::optional<unsigned long long> AddressSpaceLimit();

// Picture in Format, as QImage::convertToFormat gives it, in memory from
// NewZeroImage: converted here where it is a plain copy of bytes (32-bit RGB
// to 24-bit BGR), by Qt otherwise. Null when it cannot be had.
QImage ConvertedImage(const QImage& Picture, QImage::Format Format);

} // namespace PixelsInternal
