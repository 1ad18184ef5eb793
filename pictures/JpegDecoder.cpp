// Reading JPEG through libjpeg into 24-bit rows; see JpegDecoder.h.
//
// libjpeg gives up by calling error_exit, which must not return: it jumps
// back to the call into libjpeg that failed, past libjpeg's frames and this
// file's callbacks, none of which holds anything with a destructor. Its
// warnings are kept, to be weighed by the caller: a file that ends before the
// picture does is a warning to libjpeg ("Premature end of JPEG file"), which
// then makes up the rest of the picture.
#include "pictures/JpegDecoder.h"

#include "pixels/PixelMemory.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>
#include <unistd.h>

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
    ssize_t Got = 0;
    const std::size_t Want = std::size_t(std::min<long long>(sizeof S->Buffer, S->Size - S->At));
    if (Want > 0) {
        do
            Got = ::pread(S->Fd, S->Buffer, Want, S->At);
        while (Got < 0 && errno == EINTR);
    }
    if (Got <= 0) {
        if (Got < 0)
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
    S->At += Got;
    S->Manager.next_input_byte = S->Buffer;
    S->Manager.bytes_in_buffer = std::size_t(Got);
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

} // namespace

TJpegRead ReadJpeg(int Fd, long long Size, QImage& Picture, std::vector<std::string>& HeaderSaid,
                   std::vector<std::string>& Said)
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
    if (!Guarded(Failure, [Info] { jpeg_read_header(Info, TRUE); }))
        return TJpegRead::Failed;
    Failure.Said = &Said;
    if (Info->jpeg_color_space == JCS_CMYK || Info->jpeg_color_space == JCS_YCCK)
        return TJpegRead::NotMine;
    Info->out_color_space = JCS_EXT_BGR;
    if (!Guarded(Failure, [Info] { jpeg_start_decompress(Info); }))
        return TJpegRead::Failed;
    if (Info->output_components != 3 || Info->output_width > 0x7fffffffu || Info->output_height > 0x7fffffffu)
        return TJpegRead::NotMine;
    Picture = NewZeroImage(int(Info->output_width), int(Info->output_height), QImage::Format_BGR888);
    if (Picture.isNull()) {
        Said.push_back("out of memory for a picture of " + std::to_string(Info->output_width) + " x " +
                       std::to_string(Info->output_height));
        return TJpegRead::Failed;
    }
    uchar* Bits = Picture.bits();
    const qsizetype Stride = Picture.bytesPerLine();
    const bool Read = Guarded(Failure, [Info, Bits, Stride] {
        JSAMPROW Rows[16];
        while (Info->output_scanline < Info->output_height) {
            const JDIMENSION First = Info->output_scanline;
            const JDIMENSION Count = std::min<JDIMENSION>(16, Info->output_height - First);
            for (JDIMENSION K = 0; K < Count; ++K)
                Rows[K] = Bits + Stride * qsizetype(First + K);
            jpeg_read_scanlines(Info, Rows, Count);
        }
        jpeg_finish_decompress(Info);
    });
    return Read ? TJpegRead::Decoded : TJpegRead::Failed;
}
