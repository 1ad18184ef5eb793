// Reading JPEG through libjpeg into 24-bit rows; see JpegDecoder.h.
//
// libjpeg gives up by calling error_exit, which must not return: it jumps
// back to the call into libjpeg that failed, past libjpeg's frames and this
// file's callbacks, none of which holds anything with a destructor. Its
// warnings are kept, to be weighed by the caller: a file that ends before the
// picture does is a warning to libjpeg ("Premature end of JPEG file"), which
// then makes up the rest of the picture.
//
// The orientation comes from the first APP1 segment that holds Exif data,
// read from the segment's bytes as libjpeg kept them: every offset in it is
// checked against the segment's end, and a tag that is missing, malformed or
// out of range leaves the picture as stored, as it would be in a viewer that
// knows no orientation.
#include "pictures/JpegDecoder.h"

#include "pictures/FileDevices.h"
#include "pixels/PixelMemory.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

using namespace PixelsInternal;

namespace {

struct TFailure {
    jpeg_error_mgr Manager;
    std::jmp_buf Back;
    std::vector<std::string>* Said;
};

void Keep(j_common_ptr Info)
{
    char Message[JMSG_LENGTH_MAX];
    (*Info->err->format_message)(Info, Message);
    try {
        reinterpret_cast<TFailure*>(Info->err)->Said->push_back(Message);
    } catch (...) {
        // No room for the message: nothing may leave through libjpeg.
    }
}

[[noreturn]] void GiveUp(j_common_ptr Info)
{
    Keep(Info);
    std::longjmp(reinterpret_cast<TFailure*>(Info->err)->Back, 1);
}

// Warnings (level -1) are kept, every one of them; trace messages are not.
void Tell(j_common_ptr Info, int Level)
{
    if (Level < 0)
        Keep(Info);
}

struct TSource {
    jpeg_source_mgr Manager;
    int Fd;
    long long Size;
    long long At;
    JOCTET Buffer[1 << 16];
};

const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};

void StartSource(j_decompress_ptr) {}

boolean FillSource(j_decompress_ptr Info)
{
    TSource* S = reinterpret_cast<TSource*>(Info->src);
    const std::size_t Want = std::size_t(std::min<long long>(sizeof S->Buffer, S->Size - S->At));
    // A failure after some bytes is met again by the next fill.
    const TTransfer Read = ReadAll(S->Fd, S->Buffer, Want, off_t(S->At));
    const std::size_t Got = Read.Done;
    if (Got == 0) {
        if (Read.Error != 0)
            ERREXIT(Info, JERR_FILE_READ);
        if (S->At == 0)
            ERREXIT(Info, JERR_INPUT_EMPTY);
        // As libjpeg's own sources do: a warning, then an end of image, so
        // that what was read still comes out and the caller decides.
        WARNMS(Info, JWRN_JPEG_EOF);
        S->Manager.next_input_byte = EndOfImage;
        S->Manager.bytes_in_buffer = sizeof EndOfImage;
        return TRUE;
    }
    S->At += static_cast<long long>(Got);
    S->Manager.next_input_byte = S->Buffer;
    S->Manager.bytes_in_buffer = Got;
    return TRUE;
}

void SkipSource(j_decompress_ptr Info, long Count)
{
    TSource* S = reinterpret_cast<TSource*>(Info->src);
    while (Count > 0) {
        if (S->Manager.bytes_in_buffer == 0)
            (*S->Manager.fill_input_buffer)(Info);
        const std::size_t Step = std::min<std::size_t>(std::size_t(Count), S->Manager.bytes_in_buffer);
        S->Manager.next_input_byte += Step;
        S->Manager.bytes_in_buffer -= Step;
        Count -= long(Step);
    }
}

void EndSource(j_decompress_ptr) {}

// libjpeg's state, destroyed however the read ends.
struct TDecompress {
    jpeg_decompress_struct Info{};
    bool Created = false;
    TDecompress() = default;
    ~TDecompress()
    {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
    TDecompress(const TDecompress&) = delete;
    TDecompress& operator=(const TDecompress&) = delete;
};

// Runs Call, a call into libjpeg; false when libjpeg gave up.
template <typename TCall>
bool Guarded(TFailure& F, const TCall& Call)
{
    if (setjmp(F.Back) != 0)
        return false;
    Call();
    return true;
}

// "Exif" and two zero bytes open the APP1 segment that holds Exif data.
constexpr char ExifHead[] = "Exif\0";
constexpr std::size_t ExifHeadSize = sizeof ExifHead;

// The orientation, 1 to 8, that Exif data in TIFF structure (offsets count
// from its first byte) give in their first picture's directory; 1 where they
// give none.
int TiffOrientation(const JOCTET* Tiff, std::size_t Size)
{
    if (Size < 8 || Tiff[0] != Tiff[1] || (Tiff[0] != 'I' && Tiff[0] != 'M'))
        return 1;
    const bool Motorola = Tiff[0] == 'M';
    // Callers have checked that the bytes lie within Size.
    const auto Read = [Tiff, Motorola](std::size_t At, int Bytes) {
        std::uint32_t V = 0;
        for (int I = 0; I < Bytes; ++I)
            V |= std::uint32_t(Tiff[At + std::size_t(I)]) << (8 * (Motorola ? Bytes - 1 - I : I));
        return V;
    };
    if (Read(2, 2) != 42)
        return 1;
    const std::size_t Directory = Read(4, 4);
    if (Directory > Size || Size - Directory < 2)
        return 1;
    const std::size_t Entries = Read(Directory, 2);
    constexpr std::size_t EntrySize = 12;
    if ((Size - Directory - 2) / EntrySize < Entries)
        return 1;
    for (std::size_t E = 0; E < Entries; ++E) {
        const std::size_t At = Directory + 2 + E * EntrySize;
        if (Read(At, 2) != 0x0112)
            continue;
        const std::uint32_t Type = Read(At + 2, 2);
        constexpr std::uint32_t Short = 3, Long = 4;
        if (Read(At + 4, 4) != 1 || (Type != Short && Type != Long))
            return 1;
        // Either sits at the start of the entry's value field.
        const std::uint32_t Value = Read(At + 8, Type == Short ? 2 : 4);
        return Value >= 1 && Value <= 8 ? int(Value) : 1;
    }
    return 1;
}

// The orientation of the first APP1 segment holding Exif data; any later
// one does not count.
int Orientation(j_decompress_ptr Info)
{
    for (jpeg_saved_marker_ptr M = Info->marker_list; M != nullptr; M = M->next)
        if (M->marker == JPEG_APP0 + 1 && M->data_length >= ExifHeadSize &&
            std::memcmp(M->data, ExifHead, ExifHeadSize) == 0)
            return TiffOrientation(M->data + ExifHeadSize, M->data_length - ExifHeadSize);
    return 1;
}

// Where a viewer shows the pixels of a picture of orientation 2 to 8: a
// pixel at (X, Y) of the W x H picture stored goes to (U, V) with U, V = X, Y
// or, turned a quarter (5 to 8), Y, X, then mirrored along either axis as
// the orientation says: 2 mirrored left to right, 3 turned half round, 4
// mirrored top to bottom, 5 transposed, 6 turned a quarter clockwise, 7
// transposed across the other diagonal, 8 turned a quarter anticlockwise.
// The rows are placed band by band as they are decoded, so that the picture
// is never held twice.
class TOrientedRows {
public:
    // Shown made, H x W when turned a quarter; null when there is no room.
    TOrientedRows(int W, int H, int Orientation) : FW(W)
    {
        // By orientation; 0 and 1 leave pixels where they are.
        constexpr TMove Moves[9] = {{false, false, false}, {false, false, false}, {false, true, false},
                                    {false, true, true},   {false, false, true},  {true, false, false},
                                    {true, true, false},   {true, true, true},    {true, false, true}};
        FMove = Moves[Orientation];
        Shown = FMove.Swap ? NewZeroImage(H, W, QImage::Format_BGR888) : NewZeroImage(W, H, QImage::Format_BGR888);
        if (Shown.isNull())
            return;
        // Byte offsets in Shown of the first pixel and of a step along X and Y.
        const qsizetype Line = Shown.bytesPerLine();
        const qsizetype StepU = FMove.MirrorU ? -3 : 3, StepV = FMove.MirrorV ? -Line : Line;
        FFirst = (FMove.MirrorU ? qsizetype(Shown.width() - 1) * 3 : 0) +
                 (FMove.MirrorV ? qsizetype(Shown.height() - 1) * Line : 0);
        FStepX = FMove.Swap ? StepV : StepU;
        FStepY = FMove.Swap ? StepU : StepV;
    }

    // Stored rows Y0 .. Y0 + Count - 1, each RowBytes after the one before.
    void Place(const uchar* Rows, qsizetype RowBytes, int Y0, int Count)
    {
        uchar* To = Shown.bits();
        const auto Move = [&](int X, int Y) {
            std::memcpy(To + (FFirst + X * FStepX + Y * FStepY), Rows + (qsizetype(Y - Y0) * RowBytes + X * 3), 3);
        };
        // Turned a quarter, the band is read across, so that the writes run
        // along Shown's rows rather than down its columns.
        if (FMove.Swap) {
            for (int X = 0; X < FW; ++X)
                for (int Y = Y0; Y < Y0 + Count; ++Y)
                    Move(X, Y);
        } else {
            for (int Y = Y0; Y < Y0 + Count; ++Y)
                for (int X = 0; X < FW; ++X)
                    Move(X, Y);
        }
    }

    QImage Shown;

private:
    struct TMove {
        bool Swap, MirrorU, MirrorV;
    };
    TMove FMove{};
    int FW;
    qsizetype FFirst = 0, FStepX = 0, FStepY = 0;
};

} // namespace

TJpegRead ReadJpeg(int Fd, long long Size, QImage& Picture, std::vector<std::string>& HeaderSaid,
                   std::vector<std::string>& Said, const std::function<void(int W, int H)>& Sized, int Reduce,
                   const std::function<void(const QImage& Picture, int Rows)>& Decoded)
{
    TDecompress D;
    j_decompress_ptr Info = &D.Info;
    TFailure Failure{};
    Failure.Said = &HeaderSaid;
    Info->err = jpeg_std_error(&Failure.Manager);
    Failure.Manager.error_exit = GiveUp;
    Failure.Manager.emit_message = Tell;
    if (!Guarded(Failure, [Info] { jpeg_create_decompress(Info); }))
        return TJpegRead::Failed;
    D.Created = true;
    TSource Source{};
    Source.Manager.init_source = StartSource;
    Source.Manager.fill_input_buffer = FillSource;
    Source.Manager.skip_input_data = SkipSource;
    Source.Manager.resync_to_restart = jpeg_resync_to_restart;
    Source.Manager.term_source = EndSource;
    Source.Fd = Fd;
    Source.Size = Size;
    Info->src = &Source.Manager;
    // APP1 segments are kept whole, none of them more than 64 KiB and all of
    // them no more than the file holds, for the Exif data among them.
    if (!Guarded(Failure, [Info] { jpeg_save_markers(Info, JPEG_APP0 + 1, 0xFFFF); }))
        return TJpegRead::Failed;
    if (!Guarded(Failure, [Info] { jpeg_read_header(Info, TRUE); }))
        return TJpegRead::Failed;
    Failure.Said = &Said;
    // Kept by libjpeg only until the decoding finishes.
    const int Turn = Orientation(Info);
    if (Info->jpeg_color_space == JCS_CMYK || Info->jpeg_color_space == JCS_YCCK) {
        // Qt decodes these in its own way, but its reader hears only the
        // first of libjpeg's warnings: a stray byte in the header would hide
        // data cut short or corrupt. Decoded here first, a row at a time and
        // thrown away, every warning is heard as for any other JPEG. (A
        // reduced first look leaves that to the whole reading.)
        if (Reduce > 1)
            return TJpegRead::NotMine;
        Info->out_color_space = JCS_CMYK;
        if (!Guarded(Failure, [Info] { jpeg_start_decompress(Info); }))
            return TJpegRead::Failed;
        std::vector<JSAMPLE> Row(std::size_t(Info->output_width) * std::size_t(Info->output_components));
        while (Info->output_scanline < Info->output_height) {
            JSAMPROW Rows[1] = {Row.data()};
            if (!Guarded(Failure, [Info, &Rows] { jpeg_read_scanlines(Info, Rows, 1); }))
                return TJpegRead::Failed;
        }
        if (!Guarded(Failure, [Info] { jpeg_finish_decompress(Info); }))
            return TJpegRead::Failed;
        return TJpegRead::NotMine;
    }
    if (Sized) {
        // Outside libjpeg's calls: what it raises unwinds no frame of
        // libjpeg's, and the state is destroyed on the way out.
        const int W = int(Info->image_width), H = int(Info->image_height);
        Sized(Turn >= 5 ? H : W, Turn >= 5 ? W : H);
    }
    Info->out_color_space = JCS_EXT_BGR;
    if (Reduce > 1) {
        Info->scale_num = 1;
        Info->scale_denom = static_cast<unsigned>(std::min(Reduce, 8));
        Info->dct_method = JDCT_IFAST;
        Info->do_fancy_upsampling = FALSE;
    }
    if (!Guarded(Failure, [Info] { jpeg_start_decompress(Info); }))
        return TJpegRead::Failed;
    if (Info->output_components != 3 || Info->output_width > 0x7fffffffu || Info->output_height > 0x7fffffffu)
        return TJpegRead::NotMine;
    const auto NoRoom = [&Said](const QImage& For, long long W, long long H) {
        if (For.isNull())
            Said.push_back("out of memory for a picture of " + std::to_string(W) + " x " + std::to_string(H));
        return For.isNull();
    };
    const int W = int(Info->output_width), H = int(Info->output_height);
    if (Turn == 1) {
        Picture = NewZeroImage(W, H, QImage::Format_BGR888);
        if (NoRoom(Picture, W, H))
            return TJpegRead::Failed;
        // Taken before Decoded sees the picture: a shared picture is then
        // never copied away from the rows being written.
        uchar* Bits = Picture.bits();
        const qsizetype Stride = Picture.bytesPerLine();
        const TPrefault Ahead(Decoded ? Bits : nullptr, std::size_t(Picture.sizeInBytes()));
        if (Decoded)
            Decoded(Picture, 0);
        // 16 rows a call, whole lines of blocks: Decoded hears of them as
        // they come, outside libjpeg's calls.
        while (Info->output_scanline < Info->output_height) {
            const bool Read = Guarded(Failure, [Info, Bits, Stride] {
                JSAMPROW Rows[16];
                const JDIMENSION First = Info->output_scanline;
                const JDIMENSION Count = std::min<JDIMENSION>(16, Info->output_height - First);
                for (JDIMENSION K = 0; K < Count; ++K)
                    Rows[K] = Bits + Stride * qsizetype(First + K);
                for (JDIMENSION Done = 0; Done < Count && Info->output_scanline < Info->output_height;)
                    Done += jpeg_read_scanlines(Info, Rows + Done, Count - Done);
            });
            if (!Read)
                return TJpegRead::Failed;
            if (Decoded)
                Decoded(Picture, int(Info->output_scanline));
        }
        return Guarded(Failure, [Info] { jpeg_finish_decompress(Info); }) ? TJpegRead::Decoded : TJpegRead::Failed;
    }
    // Decoded a band at a time into rows of its own, each band placed where
    // the orientation shows it; rows libjpeg does not reach stay zero.
    TOrientedRows Oriented(W, H, Turn);
    if (NoRoom(Oriented.Shown, Turn >= 5 ? H : W, Turn >= 5 ? W : H))
        return TJpegRead::Failed;
    constexpr int Band = 16;
    const qsizetype RowBytes = qsizetype(W) * 3;
    std::vector<uchar> Rows;
    try {
        Rows.resize(std::size_t(RowBytes) * Band);
    } catch (const std::bad_alloc&) {
        Said.push_back("out of memory for a picture of " + std::to_string(W) + " x " + std::to_string(H));
        return TJpegRead::Failed;
    }
    for (int First = 0; First < H; First += Band) {
        const int Count = std::min(Band, H - First);
        std::fill(Rows.begin(), Rows.end(), uchar(0));
        uchar* Bits = Rows.data();
        const bool Read = Guarded(Failure, [Info, Bits, RowBytes, Count] {
            JSAMPROW Pointers[Band];
            for (int K = 0; K < Count; ++K)
                Pointers[K] = Bits + RowBytes * K;
            for (int Done = 0; Done < Count && Info->output_scanline < Info->output_height;)
                Done += int(jpeg_read_scanlines(Info, Pointers + Done, JDIMENSION(Count - Done)));
        });
        if (!Read)
            return TJpegRead::Failed;
        Oriented.Place(Bits, RowBytes, First, Count);
    }
    if (!Guarded(Failure, [Info] { jpeg_finish_decompress(Info); }))
        return TJpegRead::Failed;
    Picture = std::move(Oriented.Shown);
    return TJpegRead::Decoded;
}
