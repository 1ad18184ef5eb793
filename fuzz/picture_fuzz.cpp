// Fuzzes reading picture files: any bytes, as a file. Every read must either
// give a picture within the size limit or raise EPictureFileError (never
// crash, leak, read uninitialised memory or run past a buffer); a picture
// read is then written as PNG and JPEG by rot3d's own encoders, band by band
// on two threads, and the PNG must read back to the same pixels (where the
// encoders and the reader take them at all).
#include "pictures/PictureFiles.h"
#include "pixels/Bitmap24.h"

#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* What)
{
    std::fprintf(stderr, "picture_fuzz: %s\n", What);
    std::abort();
}

// Data as a file of its own, named through /proc.
struct TMemoryFile {
    int Fd;
    std::string Name;
    TMemoryFile(const std::uint8_t* Data, std::size_t Size) : Fd(memfd_create("picture", MFD_CLOEXEC))
    {
        if (Fd < 0 || (Size > 0 && ::write(Fd, Data, Size) != ssize_t(Size)))
            Fail("cannot make the input file");
        Name = "/proc/self/fd/" + std::to_string(Fd);
    }
    ~TMemoryFile() { ::close(Fd); }
};

// The same pixels, row by row: QImage's == also weighs the colour space,
// which the PNG writer does not carry.
bool SamePixels(const QImage& A, const QImage& B)
{
    if (A.size() != B.size() || A.format() != B.format())
        return false;
    const auto Row = std::size_t(A.width()) * std::size_t(A.depth() / 8);
    for (int Y = 0; Y < A.height(); ++Y)
        if (std::memcmp(A.constScanLine(Y), B.constScanLine(Y), Row) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const TMemoryFile In(Data, Size);
    QImage Picture;
    try {
        Picture = ReadPicture(In.Name, TLibraryLog{});
    } catch (const EPictureFileError&) {
        return 0;
    }
    if (Picture.isNull() || std::int64_t(Picture.bytesPerLine()) * Picture.height() > PictureByteLimit())
        Fail("a picture read is null or beyond the limit");
    TBitmap Bitmap;
    ToBitmap24(Picture, Bitmap);
    static const std::string Dir = [] {
        char Template[] = "/tmp/picture_fuzz-XXXXXX";
        if (::mkdtemp(Template) == nullptr)
            Fail("cannot make a scratch folder");
        return std::string(Template);
    }();
    for (const char* Format : {"png", "jpeg"}) {
        const std::string Out = Dir + "/out." + Format;
        QImage Back;
        try {
            // Refusals are answers too: a JPEG is at most 65500 pixels a
            // side, and a PNG read back is weighed at Qt's 4 bytes a pixel.
            WritePicture(Bitmap.Image(), Out, Format, TLibraryLog{});
            Back = ReadPicture(Out, TLibraryLog{});
        } catch (const EPictureFileError&) {
            continue;
        }
        if (Back.size() != Bitmap.Image().size())
            Fail("a picture written reads back at another size");
        if (std::string(Format) == "png" && !SamePixels(Back.convertToFormat(QImage::Format_BGR888), Bitmap.Image()))
            Fail("a PNG written reads back with other pixels");
    }
    return 0;
}
