// Reading picture files, with the checks that make a failure one line and
// never a wrong picture. Pictures come out as a viewer shows them: JPEG
// turned by rot3d's own decoder as its Exif orientation says, the rest (and
// JPEG in CMYK) by Qt's reader.
#include "pictures/PictureFiles.h"

#include "pictures/LibraryMessages.h"

#include "pictures/FileDevices.h"
#include "pictures/JpegDecoder.h"
#include "pixels/PixelMemory.h"

#include <QBuffer>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <climits>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PixelsInternal;

namespace {

std::string Text(const QString& S) { return S.toStdString(); }

// How a decoder reads its file, where it is not simply asking for exactly the
// bytes its picture needs next, so that any request the file cannot fill
// means it ends before the picture does.
struct TReadingHabit {
    std::string_view Format;
    // It reads in blocks of a fixed size, so that the last block of a whole
    // file falls short; it has run out of file only when it asks again with
    // nothing left.
    bool Blocks;
    // Its header is found by reading the whole file (GIF's size is that of
    // its first frame, found among all its blocks).
    bool HeaderReadsAll;
    // It reads on past the end of a whole file (XPM, line by line), so that
    // only its failure, once it has read the last byte, tells.
    bool ReadsPastTheEnd = false;
};
constexpr TReadingHabit ReadingHabits[] = {
    {"gif", true, true}, {"jpeg", true, false}, {"jpg", true, false}, {"xpm", false, false, true}};

std::string Label(const TPictureFile& F) { return F.Standard ? "standard input" : Quoted(F.Name); }

std::string Mebibytes(std::int64_t Bytes)
{
    return std::to_string((Bytes >> 20) + ((Bytes & ((1 << 20) - 1)) != 0)) + " MiB";
}

// Sizes from a header, whatever they declare, in arithmetic that cannot
// overflow: a result beyond 64 bits is Countless, more than any limit.
constexpr std::int64_t Countless = std::numeric_limits<std::int64_t>::max();

std::int64_t Product(std::int64_t A, std::int64_t B)
{
    std::int64_t P = 0;
    return A == Countless || B == Countless || __builtin_mul_overflow(A, B, &P) ? Countless : P;
}

std::int64_t Sum(std::int64_t A, std::int64_t B)
{
    std::int64_t S = 0;
    return A == Countless || B == Countless || __builtin_add_overflow(A, B, &S) ? Countless : S;
}

bool Contains(const std::string& Text, std::string_view Part)
{
    return AsciiLower(Text).find(Part) != std::string::npos;
}

// libjpeg's words for data that stop before the picture does; Qt then hands
// out the picture with the rest left grey, as if it had been read.
bool SaysTruncated(const std::string& Message) { return Contains(Message, "premature end"); }

// libjpeg's words for entropy-coded data it could not make sense of: the
// pixels after that point are guesses. Said while the header is read, it
// concerns bytes between the header's segments, which it skips, the picture
// whole.
bool SaysCorrupt(const std::string& Message) { return Contains(Message, "corrupt jpeg data"); }

// Bytes a picture of W x H takes in Qt's Format, rows padded to 4 bytes as Qt
// keeps them; an unknown format is taken at 8 bytes a pixel, the most any
// decoder here gives.
std::int64_t PixelBytes(std::int64_t W, std::int64_t H, QImage::Format Format)
{
    const int Bits = Format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(Format).bitsPerPixel();
    const std::int64_t RowBits = Sum(Product(W, Bits), 31);
    return Product(RowBits == Countless ? Countless : RowBits / 32 * 4, H);
}

// A RIFF file (WebP) declares its length in its first 8 bytes; its decoder
// reads it whole and, given less, fails without saying why.
bool EndsBeforeItsContainer(int Fd, qint64 FileSize)
{
    unsigned char Head[8];
    if (FileSize < qint64(sizeof Head) || ::pread(Fd, Head, sizeof Head, 0) != qint64(sizeof Head) ||
        std::memcmp(Head, "RIFF", 4) != 0)
        return false;
    const std::uint32_t Length = std::uint32_t(Head[4]) | std::uint32_t(Head[5]) << 8 |
                                 std::uint32_t(Head[6]) << 16 | std::uint32_t(Head[7]) << 24;
    return qint64(Length) + 8 > FileSize;
}

// A width and a height as a header declares them: Countless where the
// number does not fit 64 bits, its digits then kept to say it.
struct TDeclaredSize {
    std::int64_t W = 0, H = 0;
    std::string WDigits, HDigits;

    std::string Said() const
    {
        return (WDigits.empty() ? std::to_string(W) : WDigits) + " x " +
               (HDigits.empty() ? std::to_string(H) : HDigits);
    }
};

TDeclaredSize Declared(std::int64_t W, std::int64_t H)
{
    TDeclaredSize Size;
    Size.W = W;
    Size.H = H;
    return Size;
}

// Where the frame header (SOF) of a JPEG whose first N bytes are at Head
// begins, found by walking the segments before it as libjpeg walks them:
// bytes between segments that start no marker are skipped, as libjpeg skips
// them (with a warning), so that they hide no frame from the weighing. N
// where none begins within the N bytes.
std::size_t JpegFrameAt(const unsigned char* Head, std::size_t N)
{
    if (N < 2 || Head[0] != 0xFF || Head[1] != 0xD8)
        return N;
    for (std::size_t At = 2; At + 4 <= N;) {
        if (Head[At] != 0xFF) {
            ++At;
            continue;
        }
        const unsigned Marker = Head[At + 1];
        if (Marker == 0xFF || Marker == 0x00 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7)) {
            At += Marker == 0xFF ? 1 : 2; // fill bytes; no marker; markers without a segment
            continue;
        }
        if (Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC)
            return At;
        At += 2 + (std::size_t(Head[At + 2]) << 8 | Head[At + 3]);
    }
    return N;
}

// How many colour components a JPEG's frame header declares: 4 for CMYK
// and YCCK, which Qt's reader decodes into 4 bytes a pixel; 0 unknown.
int JpegComponents(const unsigned char* Head, std::size_t N)
{
    const std::size_t At = JpegFrameAt(Head, N);
    return At + 10 <= N ? Head[At + 9] : 0;
}

// The size the header of a BMP, GIF, JPEG, PNG or PNM picture (PBM, PGM, PPM)
// declares, where it lies in the N bytes at Head; 0 x 0 when it is none of
// them or says no size there.
TDeclaredSize SniffedSize(const unsigned char* Head, std::size_t N, std::string_view Format)
{
    auto Little = [&](std::size_t At, int Bytes) {
        std::uint32_t V = 0;
        for (int K = Bytes - 1; K >= 0; --K)
            V = V << 8 | Head[At + std::size_t(K)];
        return V;
    };
    if (Format == "bmp" && N >= 26 && Head[0] == 'B' && Head[1] == 'M') {
        if (Little(14, 4) == 12)
            return Declared(Little(18, 2), Little(20, 2));
        // Width and height are signed; a negative height is a picture
        // stored top-down.
        return Declared(std::abs(std::int64_t(std::int32_t(Little(18, 4)))),
                        std::abs(std::int64_t(std::int32_t(Little(22, 4)))));
    }
    // The logical screen, little-endian, right after the signature: the
    // first frame lies within it.
    if (Format == "gif" && N >= 10 && std::memcmp(Head, "GIF8", 4) == 0)
        return Declared(Little(6, 2), Little(8, 2));
    // Width and height, big-endian, in the IHDR chunk that must come first.
    if (Format == "png" && N >= 24 && std::memcmp(Head + 12, "IHDR", 4) == 0) {
        auto Big = [&](std::size_t At) {
            return std::uint32_t(Head[At]) << 24 | std::uint32_t(Head[At + 1]) << 16 |
                   std::uint32_t(Head[At + 2]) << 8 | std::uint32_t(Head[At + 3]);
        };
        return Declared(Big(16), Big(20));
    }
    // The frame header, found by walking the segments before it; libjpeg
    // gives no size past the most it decodes.
    if ((Format == "jpeg" || Format == "jpg") && N >= 2 && Head[0] == 0xFF && Head[1] == 0xD8) {
        auto Big16 = [&](std::size_t At) { return std::uint32_t(Head[At]) << 8 | std::uint32_t(Head[At + 1]); };
        const std::size_t At = JpegFrameAt(Head, N);
        return At + 9 <= N ? Declared(Big16(At + 7), Big16(At + 5)) : TDeclaredSize{};
    }
    if ((Format == "pbm" || Format == "pgm" || Format == "ppm") && N >= 2 && Head[0] == 'P') {
        TDeclaredSize Sniffed;
        std::int64_t* Numbers[2] = {&Sniffed.W, &Sniffed.H};
        std::string* Digits[2] = {&Sniffed.WDigits, &Sniffed.HDigits};
        std::size_t At = 2;
        for (int K = 0; K < 2; ++K) {
            std::int64_t& V = *Numbers[K];
            for (;;) { // blanks, and comments to the end of their line
                while (At < N && std::isspace(Head[At]))
                    ++At;
                if (At < N && Head[At] == '#')
                    while (At < N && Head[At] != '\n')
                        ++At;
                else
                    break;
            }
            if (At >= N || !std::isdigit(Head[At]))
                return {};
            std::string Said;
            for (; At < N && std::isdigit(Head[At]); ++At) {
                V = Sum(Product(V, 10), Head[At] - '0');
                if (!Said.empty() || Head[At] != '0')
                    Said += char(Head[At]);
            }
            // The number may go on past the bytes read.
            if (At == N)
                return {};
            if (V == Countless)
                *Digits[K] = Said;
        }
        return Sniffed;
    }
    return {};
}

// The fewest bytes of coded data a JPEG whose first N bytes are at Head can
// hold, by its frame header; 0 where that is not known. With Huffman coding
// every 8 x 8 block of a component takes a code of at least one bit for its
// DC difference, and in a sequential file one more for the end of its AC
// coefficients; a file may carry one component alone (the others decoded
// flat), so the component of fewest blocks is the one weighed.
std::int64_t JpegLeastBytes(const unsigned char* Head, std::size_t N)
{
    if (N < 2 || Head[0] != 0xFF || Head[1] != 0xD8)
        return 0;
    auto Big16 = [&](std::size_t At) { return std::int64_t(Head[At]) << 8 | std::int64_t(Head[At + 1]); };
    if (const std::size_t At = JpegFrameAt(Head, N); At < N) {
        const unsigned Marker = Head[At + 1];
        {
            // Baseline, extended and progressive Huffman frames only.
            if (Marker > 0xC2 || At + 10 > N)
                return 0;
            const std::int64_t H = Big16(At + 5), W = Big16(At + 7);
            const std::size_t Components = Head[At + 9];
            if (Components == 0 || At + 10 + 3 * Components > N)
                return 0;
            std::int64_t MaxH = 1, MaxV = 1;
            for (std::size_t K = 0; K < Components; ++K) {
                const unsigned char Factors = Head[At + 11 + 3 * K];
                if ((Factors >> 4) == 0 || (Factors & 15) == 0)
                    return 0;
                MaxH = std::max<std::int64_t>(MaxH, Factors >> 4);
                MaxV = std::max<std::int64_t>(MaxV, Factors & 15);
            }
            std::int64_t Fewest = -1;
            for (std::size_t K = 0; K < Components; ++K) {
                const unsigned char Factors = Head[At + 11 + 3 * K];
                const std::int64_t Across = ((W * (Factors >> 4) + MaxH - 1) / MaxH + 7) / 8;
                const std::int64_t Down = ((H * (Factors & 15) + MaxV - 1) / MaxV + 7) / 8;
                if (Fewest < 0 || Across * Down < Fewest)
                    Fewest = Across * Down;
            }
            return Fewest * (Marker == 0xC2 ? 1 : 2) / 8;
        }
    }
    return 0;
}

// The same in the first kilobyte of file Fd.
TDeclaredSize SniffedSize(int Fd, std::string_view Format)
{
    unsigned char Head[1024];
    const ssize_t Got = ::pread(Fd, Head, sizeof Head, 0);
    return Got > 0 ? SniffedSize(Head, std::size_t(Got), Format) : TDeclaredSize{};
}

// What a picture's header says, as Qt's reader read it.
struct THeader {
    QByteArray Format;
    QSize Declared;
    // How the decoder will hold the picture.
    QImage::Format Holds = QImage::Format_Invalid;
    bool Jpeg = false;
    TReadingHabit Habit{};
    // The file ran out before the header did.
    bool RanOut = false;

    std::string_view Name() const { return {Format.constData(), std::size_t(Format.size())}; }
};

// Whether a decoder with Habit ran out of file, by the requests it made.
bool RanOutOfFile(const TReadingHabit& Habit, const TReadDevice::TTally& T)
{
    return !Habit.ReadsPastTheEnd && (Habit.Blocks ? T.AtEnd : T.Short);
}

// The most a picture of Size, as Header declares it, takes in memory while
// it is read: what the decoder holds (a JPEG is read straight into 24 bits),
// and the renderer's 24-bit bitmap.
std::int64_t BytesHeld(const THeader& Header, TDeclaredSize Size)
{
    const std::int64_t W = Size.W, H = Size.H;
    const bool Straight = Header.Jpeg || !Header.Declared.isValid();
    std::int64_t Bytes =
        std::max(Straight ? 0 : PixelBytes(W, H, Header.Holds), PixelBytes(W, H, QImage::Format_BGR888));
    // A JPEG's decoder turns it a quarter when its orientation tag says
    // so, whichever way round Qt declares it: its 24-bit rows, padded to
    // 4 bytes, must fit either way.
    if (Header.Jpeg)
        Bytes = std::max(Bytes, PixelBytes(H, W, QImage::Format_BGR888));
    return Bytes;
}

// The reason every check for a file cut short gives.
constexpr char EndsEarly[] = "the file ends before the picture does";

// The bytes of a stream looked at before any is kept: enough for every
// reader to know its format and, for the formats whose size comes first, to
// read it.
constexpr std::size_t StreamHeadBytes = std::size_t(1) << 16;

// The most of a stream kept: a picture of the most pixel data this program
// holds, stored as it is decoded, with room to spare for its headers and
// framing. No format read from binary data takes more for as many pixels; a
// plain-text PNM or XPM that does reads from a file, not from a stream.
std::int64_t StreamByteLimit() { return Sum(PictureByteLimit(), PictureByteLimit() / 8); }

// Formats whose header, size and all, comes in their first bytes.
constexpr std::string_view SizeFirst[] = {"bmp", "gif", "pbm", "pgm", "png", "ppm", "webp"};

// Whether the N bytes at Head, a JPEG's first, lead on from segment to
// segment to its end or to its scan. libjpeg skips bytes that are no marker
// in search of the next: where none is left, nothing after them is a JPEG.
bool JpegSegmentsGoOn(const unsigned char* Head, std::size_t N)
{
    for (std::size_t At = 2; At < N;) {
        if (Head[At] != 0xFF) {
            const void* Next = std::memchr(Head + At, 0xFF, N - At);
            if (Next == nullptr)
                return false;
            At = std::size_t(static_cast<const unsigned char*>(Next) - Head);
            continue;
        }
        if (At + 3 >= N)
            return true;
        const unsigned Marker = Head[At + 1];
        if (Marker == 0xDA) // the scan: entropy-coded data follow
            return true;
        if (Marker == 0xFF || Marker == 0x00 || Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD7))
            At += Marker == 0xFF ? 1 : 2; // fill bytes, stray bytes, markers without a segment
        else
            At += 2 + (std::size_t(Head[At + 2]) << 8 | Head[At + 3]);
    }
    return true;
}

// Whether the N bytes at Head, a classic TIFF's first, give its first
// directory an offset no directory can have: within the header itself.
bool TiffDirectoryNowhere(const unsigned char* Head, std::size_t N)
{
    if (N < 8)
        return false;
    const bool Little = Head[0] == 'I' && Head[1] == 'I' && Head[2] == 42 && Head[3] == 0;
    const bool Big = Head[0] == 'M' && Head[1] == 'M' && Head[2] == 0 && Head[3] == 42;
    if (!Little && !Big)
        return false;
    std::uint32_t Offset = 0;
    for (int K = 0; K < 4; ++K)
        Offset = Offset << 8 | Head[Little ? 7 - K : 4 + K];
    return Offset < 8;
}

// Raises the failure of a stream whose first bytes, Head, are no start of a
// picture any reader takes, so that no more of it is read: no reader knows
// them, they are one whose size comes first and give none, or a JPEG's
// segments lead nowhere.
void CheckStreamHead(const QByteArray& Head, const std::string& What, const TLibraryLog& Log)
{
    QBuffer Buffer;
    Buffer.setData(Head);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer);
    Reader.setDecideFormatFromContent(true);
    bool Readable = false;
    QSize Declared;
    QByteArray Format;
    std::vector<std::string> Said;
    Quietly(Said, [&] {
        Readable = Reader.canRead();
        if (Readable) {
            Format = QImageReader::imageFormat(&Buffer);
            Declared = Reader.size();
        }
    });
    Tell(Log, "reading " + What, Said);
    const std::string CannotRead = "cannot read " + What + " as a picture: ";
    if (!Readable)
        throw EPictureFileError(CannotRead + Text(Reader.errorString()));
    const std::string_view Name(Format.constData(), std::size_t(Format.size()));
    if (!Declared.isEmpty())
        return;
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Head.constData());
    const std::string In = " in its first " + std::to_string(Head.size() >> 10) + " KiB";
    if ((Name == "jpeg" || Name == "jpg") && !JpegSegmentsGoOn(Bytes, std::size_t(Head.size())))
        throw EPictureFileError(CannotRead + "it begins as " + std::string(Name) + " but its segments end" + In);
    // A TIFF's first directory, which holds its size, may lie anywhere after
    // the header, but somewhere it must.
    if ((Name == "tiff" || Name == "tif") && TiffDirectoryNowhere(Bytes, std::size_t(Head.size())))
        throw EPictureFileError(CannotRead + "it begins as " + std::string(Name) +
                                " but its first directory is nowhere" + In);
    if (std::find(std::begin(SizeFirst), std::end(SizeFirst), Name) == std::end(SizeFirst))
        return;
    const TDeclaredSize Sniffed = SniffedSize(Bytes, std::size_t(Head.size()), Name);
    if (Sniffed.W <= 0 || Sniffed.H <= 0)
        throw EPictureFileError(CannotRead + "it begins as " + std::string(Name) + " but gives no size" + In);
}

// The input as a regular file: a pipe, a terminal or a device is first
// copied to an unnamed temporary file, since decoders and the size check
// before decoding need to seek; no further than its first bytes when they
// are no picture's, nor than the most a picture this program holds takes.
TDescriptor SeekableInput(TDescriptor In, const std::string& What, qint64& Size, const TLibraryLog& Log)
{
    struct stat St {};
    if (fstat(In.Get(), &St) != 0)
        throw EPictureFileError("cannot read " + What + ": " + SystemText(errno));
    if (S_ISDIR(St.st_mode))
        throw EPictureFileError("cannot read " + What + ": " + SystemText(EISDIR));
    if (S_ISREG(St.st_mode)) {
        Size = St.st_size;
        return In;
    }
    std::vector<char> Buffer(StreamHeadBytes);
    TTransfer Got = ReadAll(In.Get(), Buffer.data(), Buffer.size());
    // A stream that ends within its head is weighed as any file; a read that
    // failed is told once what came before it is kept.
    if (Got.Done == Buffer.size())
        CheckStreamHead(QByteArray::fromRawData(Buffer.data(), qsizetype(Got.Done)), What, Log);
    TDescriptor Copy = UnnamedTemporaryFile("cannot keep " + What + " in a temporary file: ");
    Size = 0;
    for (;;) {
        if (Size + qint64(Got.Done) > StreamByteLimit())
            throw EPictureFileError("cannot read " + What + " as a picture: it goes on past " +
                                    Mebibytes(StreamByteLimit()) + ", more than a picture takes within " +
                                    HeldLimitText());
        // What was read before a failure is kept first, as it came.
        const TTransfer Put = WriteAll(Copy.Get(), Buffer.data(), Got.Done, Size);
        if (Put.Error != 0)
            throw EPictureFileError("cannot keep " + What + " in a temporary file: " + SystemText(Put.Error));
        if (Got.Error != 0)
            throw EPictureFileError("cannot read " + What + ": " + SystemText(Got.Error));
        Size += qint64(Got.Done);
        if (Got.Done < Buffer.size())
            return Copy;
        Got = ReadAll(In.Get(), Buffer.data(), Buffer.size());
    }
}

// The input as a regular file of Size bytes, neither empty nor shorter than
// its container says.
TDescriptor OpenInput(const TPictureFile& Input, const std::string& What, qint64& Size, const TLibraryLog& Log)
{
    TDescriptor In(Input.Standard ? dup(STDIN_FILENO) : ::open(Input.Name.c_str(), O_RDONLY | O_CLOEXEC));
    if (In.Get() < 0)
        throw EPictureFileError("cannot read " + What + ": " + SystemText(errno));
    TDescriptor File = SeekableInput(std::move(In), What, Size, Log);
    if (Size == 0)
        throw EPictureFileError("cannot read " + What + " as a picture: the file is empty");
    if (EndsBeforeItsContainer(File.Get(), Size))
        throw EPictureFileError("cannot read " + What + " as a picture: " + EndsEarly);
    return File;
}

// One picture file being read, step by step: opened, its header read and
// weighed, then decoded by rot3d's JPEG decoder or by Qt's reader. Every step
// raises EPictureFileError with the whole line for the user.
class TPictureRead {
public:
    TPictureRead(const TPictureFile& Input, const TLibraryLog& Log, const TDeclaredSizeHook& Sized,
                 const TDecodedRowsHook& Decoded);
    TPictureRead(const TPictureRead&) = delete;
    TPictureRead& operator=(const TPictureRead&) = delete;

    QImage Decode();

private:
    THeader ReadHeader();
    void WeighHeader(const THeader& Header) const;
    std::optional<QImage> DecodeJpeg() const;
    QImage DecodeWithQt(const THeader& Header);
    void CheckWholeFile(const THeader& Header, bool Decoded, const std::vector<std::string>& Said);
    void CheckNotCorrupt(const std::vector<std::string>& Said) const;

    std::string CannotRead() const { return "cannot read " + FWhat + " as a picture: "; }
    std::string CannotDecode() const { return "cannot decode " + FWhat + ": "; }
    // Why Qt's reader failed: the system's reason where a read failed.
    std::string ReaderFailure() const
    {
        return FDevice.Error() != 0 ? SystemText(FDevice.Error()) : Text(FReader.errorString());
    }
    void TellLog(const std::vector<std::string>& Said) const { Tell(FLog, "reading " + FWhat, Said); }

    const TLibraryLog& FLog;
    const TDeclaredSizeHook& FSized;
    const TDecodedRowsHook& FDecoded;
    std::string FWhat;
    qint64 FSize = 0;
    TDescriptor FFile;
    TReadDevice FDevice;
    QImageReader FReader;
};

TPictureRead::TPictureRead(const TPictureFile& Input, const TLibraryLog& Log, const TDeclaredSizeHook& Sized,
                           const TDecodedRowsHook& Decoded)
    : FLog(Log), FSized(Sized), FDecoded(Decoded), FWhat(Label(Input)), FFile(OpenInput(Input, FWhat, FSize, Log)), FDevice(FFile.Get(), FSize),
      FReader(&FDevice)
{
    FDevice.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The content decides, not the name: a photograph saved as .png by
    // mistake still reads.
    FReader.setDecideFormatFromContent(true);
    // Pixel coordinates as a viewer shows the picture.
    FReader.setAutoTransform(true);
    // Qt's own check, in case a decoder declares no size before it decodes.
    QImageReader::setAllocationLimit(int(std::min<std::int64_t>(PictureByteLimit() >> 20, INT_MAX)));
}

QImage TPictureRead::Decode()
{
    const THeader Header = ReadHeader();
    WeighHeader(Header);
    // JPEG read straight into 24 bits and turned by its orientation tag
    // there, which Qt misses in some files; colour spaces Qt converts in its
    // own way go to Qt's reader.
    if (Header.Jpeg)
        if (std::optional<QImage> Picture = DecodeJpeg())
            return *std::move(Picture);
    return DecodeWithQt(Header);
}

// The header: the format, the size and how the decoder will hold it.
THeader TPictureRead::ReadHeader()
{
    THeader Header;
    bool Readable = false;
    std::vector<std::string> Said;
    Quietly(Said, [&] {
        Readable = FReader.canRead();
        // Finding the format lets every reader look at the first bytes,
        // some at more than a tiny picture's file holds: only what the
        // header's own reading asks for tells whether the file ran out.
        FDevice.TakeTally();
        Header.Format = FReader.format();
        Header.Declared = FReader.size();
        Header.Holds = FReader.imageFormat();
    });
    TellLog(Said);
    const std::string_view Name = Header.Name();
    Header.Jpeg = Name == "jpeg" || Name == "jpg";
    for (const TReadingHabit& H : ReadingHabits)
        if (H.Format == Name)
            Header.Habit = H;
    Header.RanOut = RanOutOfFile(Header.Habit, FDevice.TakeTally()) && !Header.Habit.HeaderReadsAll;
    if (!Readable)
        throw EPictureFileError(CannotRead() + ReaderFailure());
    return Header;
}

// The size the header declares, weighed before a single pixel is decoded.
void TPictureRead::WeighHeader(const THeader& Header) const
{
    // Qt's readers give no size for some pictures they will not decode (a
    // BMP, JPEG, PNG or PNM header declaring far too many pixels); the
    // header is read here then, so that the refusal can say why.
    const TDeclaredSize Sniffed = Header.Declared.isValid()
                                      ? Declared(Header.Declared.width(), Header.Declared.height())
                                      : SniffedSize(FFile.Get(), Header.Name());
    // A JPEG's first segments: its frame header says how many components it
    // has, and how many bytes its coded data take at the least.
    std::vector<unsigned char> JpegHead;
    if (Header.Jpeg) {
        JpegHead.resize(std::size_t(1) << 17);
        const ssize_t Got = ::pread(FFile.Get(), JpegHead.data(), JpegHead.size(), 0);
        JpegHead.resize(Got > 0 ? std::size_t(Got) : 0);
    }
    if (Sniffed.W > 0 && Sniffed.H > 0) {
        std::int64_t Bytes = BytesHeld(Header, Sniffed);
        // CMYK and YCCK are Qt's to decode, into the 4 bytes a pixel it
        // declares, not rot3d's 3.
        if (Header.Jpeg && JpegComponents(JpegHead.data(), JpegHead.size()) == 4)
            Bytes = std::max(Bytes, PixelBytes(Sniffed.W, Sniffed.H, Header.Holds));
        if (Bytes > PictureByteLimit())
            throw EPictureFileError("cannot read " + FWhat + ": the picture is " + Sniffed.Said() + " pixels, " +
                                    (Bytes == Countless ? std::string("beyond counting") : Mebibytes(Bytes)) +
                                    " in memory, more than " + HeldLimitText());
    } else if (Header.RanOut) {
        throw EPictureFileError(CannotRead() + EndsEarly);
    }
    // A JPEG far shorter than its pixels could be coded in is refused before
    // they are decoded, however few it declares.
    if (Header.Jpeg) {
        const std::int64_t Least = JpegLeastBytes(JpegHead.data(), JpegHead.size());
        if (FSize < Least)
            throw EPictureFileError(CannotRead() + EndsEarly + ": " + std::to_string(FSize) + " bytes, where " +
                                    Sniffed.Said() + " pixels take at least " + std::to_string(Least));
    }
}

// The picture by rot3d's JPEG decoder; none where Qt's reader is to decode
// it.
std::optional<QImage> TPictureRead::DecodeJpeg() const
{
    QImage Picture;
    // The header's messages were told as Qt read it.
    std::vector<std::string> HeaderSaid, JpegSaid;
    const TJpegRead Result = ReadJpeg(FFile.Get(), FSize, Picture, HeaderSaid, JpegSaid, FSized, 1, FDecoded);
    TellLog(JpegSaid);
    HeaderSaid.insert(HeaderSaid.end(), JpegSaid.begin(), JpegSaid.end());
    // Said only when the file itself ran out; data that stop short of a
    // segment's end inside the file are corrupt data.
    for (const std::string& M : HeaderSaid)
        if (Contains(M, "premature end of jpeg file"))
            throw EPictureFileError((Result == TJpegRead::Decoded ? CannotDecode() : CannotRead()) + EndsEarly +
                                    " (" + M + ")");
    if (Result == TJpegRead::Failed)
        throw EPictureFileError(CannotRead() +
                                (HeaderSaid.empty() ? std::string("libjpeg gave up") : HeaderSaid.back()));
    CheckNotCorrupt(JpegSaid);
    if (Result == TJpegRead::NotMine)
        return std::nullopt;
    return Picture;
}

// The picture by Qt's reader.
QImage TPictureRead::DecodeWithQt(const THeader& Header)
{
    // Decoded into a picture of defined pixels, where the decoder takes the
    // one it is given: what a decoder leaves unwritten is never memory that
    // held something else.
    QImage Picture;
    if (FSized && Header.Declared.isValid()) {
        const bool Quarter = FReader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize Shown = Quarter ? Header.Declared.transposed() : Header.Declared;
        FSized(Shown.width(), Shown.height());
    }
    if (Header.Declared.isValid() && Header.Holds != QImage::Format_Invalid) {
        Picture = NewZeroImage(Header.Declared.width(), Header.Declared.height(), Header.Holds);
    }
    bool Decoded = false;
    std::vector<std::string> Said;
    Quietly(Said, [&] { Decoded = FReader.read(&Picture); });
    TellLog(Said);
    CheckWholeFile(Header, Decoded, Said);
    if (!Decoded || Picture.isNull())
        throw EPictureFileError(CannotRead() + ReaderFailure());
    CheckNotCorrupt(Said);
    return Picture;
}

// Raises the failure of a file that ended before its picture did, as the
// decoder's messages or its requests for bytes tell.
void TPictureRead::CheckWholeFile(const THeader& Header, bool Decoded, const std::vector<std::string>& Said)
{
    const TReadDevice::TTally Tally = FDevice.TakeTally();
    const bool RanOut = RanOutOfFile(Header.Habit, Tally);
    // libjpeg's "premature end" also comes from a marker inside the data of
    // a whole file: the file ran out only when the device says so.
    for (const std::string& M : Said)
        if (SaysTruncated(M) && (RanOut || Contains(M, "premature end of jpeg file")))
            throw EPictureFileError(CannotDecode() + EndsEarly + " (" + M + ")");
    if (Header.RanOut || RanOut)
        throw EPictureFileError((Decoded ? CannotDecode() : CannotRead()) + EndsEarly);
    // A decoder that asks only for what its picture needs, failing once it
    // has read the very last byte, had too few: some check how much is left
    // before they ask.
    if (!Decoded && !Header.Habit.Blocks && Header.Name() != "webp" && Tally.Reached)
        throw EPictureFileError(CannotRead() + EndsEarly);
}

// Raises the failure of a picture whose data libjpeg found corrupt.
void TPictureRead::CheckNotCorrupt(const std::vector<std::string>& Said) const
{
    for (const std::string& M : Said)
        if (SaysCorrupt(M))
            throw EPictureFileError(CannotDecode() + M);
}

} // namespace

QImage ReadPicture(const TPictureFile& Input, const TLibraryLog& Log, const TDeclaredSizeHook& Sized,
                   const TDecodedRowsHook& Decoded)
{
    return TPictureRead(Input, Log, Sized, Decoded).Decode();
}

QImage ReadPicture(const std::string& Input, const TLibraryLog& Log) { return ReadPicture(TPictureFile{Input}, Log); }

QImage ReadJpegPreview(const std::string& Input, int Reduce)
{
    try {
        const int Fd = ::open(Input.c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            return {};
        struct TClose {
            int Fd;
            ~TClose() { ::close(Fd); }
        } Close{Fd};
        struct stat Info {};
        unsigned char Magic[2] = {};
        if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || ::pread(Fd, Magic, 2, 0) != 2 || Magic[0] != 0xFF ||
            Magic[1] != 0xD8)
            return {};
        QImage Picture;
        std::vector<std::string> HeaderSaid, Said;
        if (ReadJpeg(Fd, static_cast<long long>(Info.st_size), Picture, HeaderSaid, Said, {}, Reduce) !=
            TJpegRead::Decoded)
            return {};
        return Picture;
    } catch (...) {
        // Only a first look: the full reading says what went wrong.
        return {};
    }
}
