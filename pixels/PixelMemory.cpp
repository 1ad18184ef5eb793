// Large pictures in memory mapped for 2 MiB pages, small ones as QImage
// allocates them, and the spare memory of the packed picture released last;
// see PixelMemory.h.
#include "pixels/PixelMemory.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>
#include <sys/resource.h>

namespace PixelsInternal {

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;

// Below this the page faults do not show, and a mapping of its own per
// picture would only waste address space.
constexpr std::int64_t MappedFrom = std::int64_t(8) << 20;

struct TMapping {
    void* Base;
    std::size_t Length;
};

void Unmap(void* Info)
{
    const TMapping* M = static_cast<TMapping*>(Info);
    ::munmap(M->Base, M->Length);
    delete M;
}

// The memory of the packed picture released last, kept for the next one
// (see NewPackedImage): its pages are in place, so the next picture costs
// no page faults and no zeroing, which on a virtual machine take a third of
// the time of turning a large picture. One mapping at most, of at most
// SpareLimit bytes; a request it does not fit unmaps it.
constexpr std::size_t SpareLimit = std::size_t(1) << 30;
std::mutex GSpareLock;
TMapping GSpare{nullptr, 0};

void KeepOrUnmap(void* Info)
{
    TMapping* M = static_cast<TMapping*>(Info);
    TMapping Old{nullptr, 0};
    if (M->Length <= SpareLimit) {
        const std::lock_guard<std::mutex> Lock(GSpareLock);
        Old = GSpare;
        GSpare = *M;
    } else {
        Old = *M;
    }
    if (Old.Base != nullptr)
        ::munmap(Old.Base, Old.Length);
    delete M;
}

// The spare mapping when it holds Length bytes and is less than twice as
// long (a larger one would hold memory the picture does not use), else null;
// a spare that does not fit is unmapped.
void* TakeSpare(std::size_t Length, std::size_t& Mapped)
{
    TMapping Spare{nullptr, 0};
    {
        const std::lock_guard<std::mutex> Lock(GSpareLock);
        Spare = GSpare;
        GSpare = TMapping{nullptr, 0};
    }
    if (Spare.Base == nullptr)
        return nullptr;
    if (Spare.Length >= Length && Spare.Length / 2 < Length) {
        Mapped = Spare.Length;
        return Spare.Base;
    }
    ::munmap(Spare.Base, Spare.Length);
    return nullptr;
}

// Length bytes of zeros aligned to a huge page, or null. The mapping is made
// a huge page longer and its ends trimmed, so that the pages the picture
// starts and ends on can be whole huge pages.
void* MapAligned(std::size_t Length, std::size_t& Mapped)
{
    const std::size_t Rounded = (Length + HugePage - 1) / HugePage * HugePage;
    void* Raw = ::mmap(nullptr, Rounded + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Raw == MAP_FAILED)
        return nullptr;
    const std::uintptr_t Start = reinterpret_cast<std::uintptr_t>(Raw);
    const std::uintptr_t Aligned = (Start + HugePage - 1) / HugePage * HugePage;
    if (Aligned > Start)
        ::munmap(Raw, Aligned - Start);
    if (const std::size_t Tail = HugePage - (Aligned - Start); Tail > 0)
        ::munmap(reinterpret_cast<void*>(Aligned + Rounded), Tail);
    void* Base = reinterpret_cast<void*>(Aligned);
    // Only a request: where the system refuses, the pages are small.
    ::madvise(Base, Rounded, MADV_HUGEPAGE);
    Mapped = Rounded;
    return Base;
}

// A W x H picture of rows RowBytes apart in Bytes of mapped memory, unmapped
// with the picture's last copy; null when it cannot be had. The memory is
// fresh (zero, in 2 MiB pages where the system gives them); with Reuse, it
// may be the spare one instead, and is kept as the spare when released.
QImage MappedImage(std::int64_t Bytes, int W, int H, std::int64_t RowBytes, QImage::Format Format, bool Reuse)
{
    std::size_t Mapped = 0;
    void* Base = Reuse ? TakeSpare(std::size_t(Bytes), Mapped) : nullptr;
    if (Base == nullptr)
        Base = MapAligned(std::size_t(Bytes), Mapped);
    if (Base == nullptr)
        return QImage();
    TMapping* Info = new (std::nothrow) TMapping{Base, Mapped};
    if (Info == nullptr) {
        ::munmap(Base, Mapped);
        return QImage();
    }
    QImage Image(static_cast<uchar*>(Base), W, H, qsizetype(RowBytes), Format, Reuse ? KeepOrUnmap : Unmap, Info);
    if (Image.isNull())
        Unmap(Info);
    return Image;
}

} // namespace

QImage NewZeroImage(int W, int H, QImage::Format Format)
{
    if (W <= 0 || H <= 0 || Format == QImage::Format_Invalid)
        return QImage();
    const std::int64_t Bits = QImage::toPixelFormat(Format).bitsPerPixel();
    const std::int64_t RowBytes = (W * Bits + 31) / 32 * 4;
    const std::int64_t Bytes = RowBytes * H;
    if (Bytes < MappedFrom || RowBytes > INT32_MAX || Format == QImage::Format_Indexed8) {
        QImage Image(W, H, Format);
        if (!Image.isNull())
            std::memset(Image.bits(), 0, std::size_t(Image.sizeInBytes()));
        return Image;
    }
    if (std::uint64_t(Bytes) > SIZE_MAX / 2)
        return QImage();
    return MappedImage(Bytes, W, H, RowBytes, Format, false);
}

QImage NewPackedImage(int W, int H, QImage::Format Format)
{
    if (W <= 0 || H <= 0 || Format == QImage::Format_Invalid || Format == QImage::Format_Indexed8)
        return QImage();
    const std::int64_t Bits = QImage::toPixelFormat(Format).bitsPerPixel();
    if (Bits <= 0 || Bits % 8 != 0)
        return QImage();
    const std::int64_t RowBytes = W * (Bits / 8);
    if (RowBytes > INT32_MAX || std::uint64_t(RowBytes) * std::uint64_t(H) > SIZE_MAX / 2)
        return QImage();
    const std::int64_t Bytes = RowBytes * H;
    if (Bytes < MappedFrom) {
        void* Base = std::malloc(std::size_t(Bytes));
        if (Base == nullptr)
            return QImage();
        QImage Image(static_cast<uchar*>(Base), W, H, qsizetype(RowBytes), Format, std::free, Base);
        if (Image.isNull())
            std::free(Base);
        return Image;
    }
    return MappedImage(Bytes, W, H, RowBytes, Format, true);
}

TPrefault::TPrefault(void* Base, std::size_t Length)
{
#if defined(__linux__)
    if (Base == nullptr || Length < std::size_t(MappedFrom))
        return;
    const long Page = ::sysconf(_SC_PAGESIZE);
    if (Page <= 0)
        return;
    const std::uintptr_t Start = reinterpret_cast<std::uintptr_t>(Base);
    const std::uintptr_t From = (Start + std::uintptr_t(Page) - 1) / std::uintptr_t(Page) * std::uintptr_t(Page);
    const std::uintptr_t To = (Start + Length) / std::uintptr_t(Page) * std::uintptr_t(Page);
    if (To <= From)
        return;
    try {
        FThread = std::thread([this, From, To] {
            // A huge page at a time, so that the writer rarely waits for a
            // fault this thread is in the middle of.
            constexpr std::uintptr_t Step = HugePage;
            for (std::uintptr_t At = From; At < To && !FStop.load(std::memory_order_relaxed); At += Step) {
                const std::uintptr_t End = std::min(To, At + Step);
                if (::madvise(reinterpret_cast<void*>(At), End - At, MADV_POPULATE_WRITE) != 0)
                    return;  // not on this system: the writer faults the pages in itself
            }
        });
    } catch (const std::system_error&) {
        // No thread: the writer faults the pages in itself.
    }
#else
    (void)Base;
    (void)Length;
#endif
}

TPrefault::~TPrefault()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

std::optional<unsigned long long> AddressSpaceLimit()
{
    rlimit Space{};
    if (::getrlimit(RLIMIT_AS, &Space) != 0 || Space.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<unsigned long long>(Space.rlim_cur);
}

QImage ConvertedImage(const QImage& Picture, QImage::Format Format)
{
    if (Picture.format() == Format)
        return Picture;
    if (Picture.format() != QImage::Format_RGB32 || Format != QImage::Format_BGR888)
        return Picture.convertToFormat(Format);
    QImage Out = NewZeroImage(Picture.width(), Picture.height(), Format);
    if (Out.isNull())
        return Out;
    // Sizes and rows fetched once: QImage's accessors are calls into Qt.
    const int W = Out.width(), H = Out.height();
    uchar* Bits = Out.bits();
    const qsizetype Stride = Out.bytesPerLine();
    for (int Y = 0; Y < H; ++Y) {
        const QRgb* In = reinterpret_cast<const QRgb*>(Picture.constScanLine(Y));
        uchar* Row = Bits + Stride * Y;
        for (int X = 0; X < W; ++X) {
            Row[3 * X] = uchar(qBlue(In[X]));
            Row[3 * X + 1] = uchar(qGreen(In[X]));
            Row[3 * X + 2] = uchar(qRed(In[X]));
        }
    }
    return Out;
}

} // namespace PixelsInternal
