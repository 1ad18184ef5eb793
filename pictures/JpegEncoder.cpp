// JPEG written by rot3d itself through libjpeg, row by row as the bands
// come: baseline, 4:2:0, 100 dpi in a JFIF header, the quality asked for
// (75 unless told), as Qt's writer makes them.
//
// libjpeg gives up by calling error_exit, which must not return: it jumps
// back to the call into libjpeg that failed (Guarded), past frames of
// libjpeg's and of this file's callbacks, none of which holds anything
// with a destructor. The destination's failures are not libjpeg's: they are
// kept by the device and weighed once the file is done.
#include "pictures/Encoders.h"

#include "pictures/FileDevices.h"

#include <csetjmp>
#include <vector>

#include <jpeglib.h>

namespace {

struct TJpegFailure {
    jpeg_error_mgr Manager;
    std::jmp_buf Back;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void GiveUp(j_common_ptr Info)
{
    TJpegFailure* F = reinterpret_cast<TJpegFailure*>(Info->err);
    (*Info->err->format_message)(Info, F->Message);
    std::longjmp(F->Back, 1);
}

// libjpeg's warnings while encoding concern its own tables, never the
// pixels; they are not printed.
void SayNothing(j_common_ptr) {}

// The destination: libjpeg's buffer, emptied into the device.
struct TJpegDestination {
    jpeg_destination_mgr Manager;
    TWriteDevice* Device;
    unsigned char Buffer[1 << 16];
};

void StartDestination(j_compress_ptr Info)
{
    TJpegDestination* D = reinterpret_cast<TJpegDestination*>(Info->dest);
    D->Manager.next_output_byte = D->Buffer;
    D->Manager.free_in_buffer = sizeof D->Buffer;
}

boolean EmptyDestination(j_compress_ptr Info)
{
    TJpegDestination* D = reinterpret_cast<TJpegDestination*>(Info->dest);
    D->Device->write(reinterpret_cast<const char*>(D->Buffer), qint64(sizeof D->Buffer));
    D->Manager.next_output_byte = D->Buffer;
    D->Manager.free_in_buffer = sizeof D->Buffer;
    return TRUE;
}

void EndDestination(j_compress_ptr Info)
{
    TJpegDestination* D = reinterpret_cast<TJpegDestination*>(Info->dest);
    D->Device->write(reinterpret_cast<const char*>(D->Buffer), qint64(sizeof D->Buffer - D->Manager.free_in_buffer));
}

// libjpeg's state, destroyed once created, however the encoder's
// construction ends.
struct TCompress {
    jpeg_compress_struct Info{};
    bool Created = false;
    TCompress() = default;
    ~TCompress()
    {
        if (Created)
            jpeg_destroy_compress(&Info);
    }
    TCompress(const TCompress&) = delete;
    TCompress& operator=(const TCompress&) = delete;
};

class TJpegEncoder final : public TRowEncoder {
public:
    TJpegEncoder(TWriteDevice& Device, int W, int H, int Quality, const std::string& Cannot) : FCannot(Cannot)
    {
        j_compress_ptr Info = &FCompress.Info;
        Info->err = jpeg_std_error(&FFailure.Manager);
        FFailure.Manager.error_exit = GiveUp;
        FFailure.Manager.output_message = SayNothing;
        if (!Guarded([Info] { jpeg_create_compress(Info); }))
            Fail();
        FCompress.Created = true;
        FDestination.Manager.init_destination = StartDestination;
        FDestination.Manager.empty_output_buffer = EmptyDestination;
        FDestination.Manager.term_destination = EndDestination;
        FDestination.Device = &Device;
        Info->dest = &FDestination.Manager;
        Info->image_width = JDIMENSION(W);
        Info->image_height = JDIMENSION(H);
        Info->input_components = 3;
        Info->in_color_space = JCS_EXT_BGR; // the bitmap's byte order
        const bool Started = Guarded([Info, Quality] {
            jpeg_set_defaults(Info);
            jpeg_set_quality(Info, Quality, TRUE);
            Info->density_unit = 1; // dots per inch
            Info->X_density = Info->Y_density = UINT16(WrittenDotsPerMeter * 0.0254 + 0.5);
            jpeg_start_compress(Info, TRUE);
        });
        if (!Started)
            Fail();
    }

    int BandRows() const override { return 64; }
    void Prepare(const TPictureBand&, TBandWork&) const override {}

    void Put(const TPictureBand& Band, TBandWork&) override
    {
        FRows.resize(std::size_t(Band.Count));
        for (int Y = 0; Y < Band.Count; ++Y)
            FRows[std::size_t(Y)] = const_cast<JSAMPROW>(Band.Rows + Band.Stride * Y); // libjpeg only reads them
        j_compress_ptr Info = &FCompress.Info;
        JSAMPARRAY Rows = FRows.data();
        const JDIMENSION Count = JDIMENSION(Band.Count);
        if (!Guarded([Info, Rows, Count] {
                for (JDIMENSION Done = 0; Done < Count;)
                    Done += jpeg_write_scanlines(Info, Rows + Done, Count - Done);
            }))
            Fail();
    }

    void Finish() override
    {
        j_compress_ptr Info = &FCompress.Info;
        if (!Guarded([Info] { jpeg_finish_compress(Info); }))
            Fail();
    }

private:
    // Runs Call, a call into libjpeg; false when libjpeg gave up.
    template <typename TCall>
    bool Guarded(const TCall& Call)
    {
        if (setjmp(FFailure.Back) != 0)
            return false;
        Call();
        return true;
    }
    [[noreturn]] void Fail() { throw EPictureFileError(FCannot + "libjpeg: " + FFailure.Message); }

    TCompress FCompress;
    TJpegFailure FFailure{};
    TJpegDestination FDestination{};
    std::string FCannot;
    std::vector<JSAMPROW> FRows;
};

} // namespace

std::unique_ptr<TRowEncoder> MakeJpegEncoder(TWriteDevice& Device, int W, int H, int Quality, const std::string& Cannot)
{
    return std::make_unique<TJpegEncoder>(Device, W, H, Quality, Cannot);
}
