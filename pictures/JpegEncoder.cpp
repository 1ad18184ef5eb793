// JPEG written by rot3d itself through libjpeg, band by band, the bands
// compressed side by side: baseline, 4:2:0, 100 dpi in a JFIF header, the
// quality asked for (75 unless told), as Qt's writer makes them, with a
// restart marker between bands.
//
// libjpeg gives up by calling error_exit, which must not return: it jumps
// back to the call into libjpeg that failed (Guarded), past frames of
// libjpeg's and of this file's callbacks, none of which holds anything
// with a destructor. The device's failures are not libjpeg's: they are
// kept by the device and weighed once the file is done.
#include "pictures/Encoders.h"

#include "pictures/FileDevices.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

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

// The destination: a buffer that grows as libjpeg fills it.
struct TMemoryDestination {
    jpeg_destination_mgr Manager;
    std::vector<std::uint8_t>* Bytes;
};

// The buffer made Size bytes long; no exception may cross libjpeg's frames,
// so a failure is libjpeg's own way out.
void Size(j_compress_ptr Info, std::vector<std::uint8_t>& Bytes, std::size_t Size)
{
    bool Failed = false;
    try {
        Bytes.resize(Size);
    } catch (const std::bad_alloc&) {
        Failed = true;
    }
    if (Failed)
        ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
}

void StartMemory(j_compress_ptr Info)
{
    TMemoryDestination* D = reinterpret_cast<TMemoryDestination*>(Info->dest);
    Size(Info, *D->Bytes, std::max<std::size_t>(D->Bytes->capacity(), std::size_t(1) << 16));
    D->Manager.next_output_byte = D->Bytes->data();
    D->Manager.free_in_buffer = D->Bytes->size();
}

boolean GrowMemory(j_compress_ptr Info)
{
    TMemoryDestination* D = reinterpret_cast<TMemoryDestination*>(Info->dest);
    const std::size_t Full = D->Bytes->size();
    Size(Info, *D->Bytes, 2 * Full);
    D->Manager.next_output_byte = D->Bytes->data() + Full;
    D->Manager.free_in_buffer = D->Bytes->size() - Full;
    return TRUE;
}

void EndMemory(j_compress_ptr Info)
{
    TMemoryDestination* D = reinterpret_cast<TMemoryDestination*>(Info->dest);
    D->Bytes->resize(D->Bytes->size() - D->Manager.free_in_buffer);
}

// One compression into memory, on the thread that makes it: libjpeg's
// state, destroyed once created, and where it goes when it gives up.
class TCompression {
public:
    TCompression(int W, int H, int Quality, std::vector<std::uint8_t>& Bytes, const std::string& Cannot)
        : FCannot(Cannot)
    {
        j_compress_ptr Info = &FInfo;
        Info->err = jpeg_std_error(&FFailure.Manager);
        FFailure.Manager.error_exit = GiveUp;
        FFailure.Manager.output_message = SayNothing;
        if (!Guarded([Info] { jpeg_create_compress(Info); }))
            Fail();
        FCreated = true;
        FDestination.Manager.init_destination = StartMemory;
        FDestination.Manager.empty_output_buffer = GrowMemory;
        FDestination.Manager.term_destination = EndMemory;
        FDestination.Bytes = &Bytes;
        Info->dest = &FDestination.Manager;
        Info->image_width = JDIMENSION(W);
        Info->image_height = JDIMENSION(H);
        Info->input_components = 3;
        Info->in_color_space = JCS_EXT_BGR; // the bitmap's byte order
        if (!Guarded([Info, Quality] {
                jpeg_set_defaults(Info);
                jpeg_set_quality(Info, Quality, TRUE);
                Info->density_unit = 1; // dots per inch
                Info->X_density = Info->Y_density = UINT16(WrittenDotsPerMeter * 0.0254 + 0.5);
            }))
            Fail();
    }
    ~TCompression()
    {
        if (FCreated)
            jpeg_destroy_compress(&FInfo);
    }
    TCompression(const TCompression&) = delete;
    TCompression& operator=(const TCompression&) = delete;

    j_compress_ptr Info() { return &FInfo; }

    // Runs Call, a call into libjpeg, raising its failure.
    template <typename TCall>
    void Run(const TCall& Call)
    {
        if (!Guarded(Call))
            Fail();
    }

private:
    template <typename TCall>
    bool Guarded(const TCall& Call)
    {
        if (setjmp(FFailure.Back) != 0)
            return false;
        Call();
        return true;
    }
    [[noreturn]] void Fail() { throw EPictureFileError(FCannot + "libjpeg: " + FFailure.Message); }

    jpeg_compress_struct FInfo{};
    bool FCreated = false;
    TJpegFailure FFailure{};
    TMemoryDestination FDestination{};
    std::string FCannot;
};

// Big-endian 16 bits at At.
std::size_t Word(const std::vector<std::uint8_t>& Bytes, std::size_t At)
{
    return std::size_t(Bytes[At]) << 8 | Bytes[At + 1];
}

// Where the entropy-coded data of the JPEG of one scan made here in Bytes
// begin: right after its scan header.
std::size_t ScanData(const std::vector<std::uint8_t>& Bytes, const std::string& Cannot)
{
    std::size_t At = 2; // past the start-of-image marker
    while (At + 4 <= Bytes.size() && Bytes[At] == 0xFF && Bytes[At + 1] != 0xDA)
        At += 2 + Word(Bytes, At + 2);
    if (At + 4 > Bytes.size() || At + 2 + Word(Bytes, At + 2) > Bytes.size())
        throw EPictureFileError(Cannot + "libjpeg made a file of an unexpected form");
    return At + 2 + Word(Bytes, At + 2);
}

// Bytes, a whole JPEG of one scan made here, cut down to its scan's
// entropy-coded data: everything after the scan header, but the end marker.
void KeepScanData(std::vector<std::uint8_t>& Bytes, const std::string& Cannot)
{
    const std::size_t Data = ScanData(Bytes, Cannot);
    if (Bytes.size() < Data + 2 || Bytes[Bytes.size() - 2] != 0xFF || Bytes[Bytes.size() - 1] != 0xD9)
        throw EPictureFileError(Cannot + "libjpeg made a file of an unexpected form");
    Bytes.erase(Bytes.end() - 2, Bytes.end());
    Bytes.erase(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Data));
}

// A baseline JPEG whose bands of 64 rows (four rows of 16-pixel blocks at
// 4:2:0) are compressed side by side: a restart marker after each band
// resets the coder, so each band's data is a scan of that band alone, which
// libjpeg makes on the band's own thread. The file is the one libjpeg makes
// of the whole picture with a restart interval of one band, whatever thread
// made what; a picture of one band has no restarts, as any other writer's.
class TJpegEncoder final : public TRowEncoder {
public:
    TJpegEncoder(TWriteDevice& Device, int W, int H, int Quality, const std::string& Cannot)
        : FDevice(Device), FW(W), FQuality(Quality), FCannot(Cannot)
    {
        // The header libjpeg writes for the whole picture, given before its
        // first row is compressed.
        std::vector<std::uint8_t> Header;
        {
            TCompression Whole(W, H, Quality, Header, Cannot);
            j_compress_ptr Info = Whole.Info();
            const std::vector<std::uint8_t> Black(std::size_t(W) * 3, 0);
            JSAMPROW Row = const_cast<JSAMPROW>(Black.data()); // libjpeg only reads it
            Whole.Run([Info, H, W, &Row] {
                if (H > BandHeight)
                    Info->restart_interval = unsigned(BandHeight / 16 * ((W + 15) / 16));
                jpeg_start_compress(Info, TRUE);
                jpeg_write_scanlines(Info, &Row, 1);
            });
            // A picture of no more rows than a block's has been compressed
            // whole by now: only the header up to its scan's is kept.
            Header.resize(std::size_t(Info->dest->next_output_byte - Header.data()));
            Whole.Run([Info] { jpeg_abort_compress(Info); });
            Header.resize(ScanData(Header, Cannot));
        }
        FDevice.write(reinterpret_cast<const char*>(Header.data()), qint64(Header.size()));
    }

    int BandRows() const override { return BandHeight; }

    void Prepare(const TPictureBand& Band, TBandWork& Work) const override
    {
        std::vector<JSAMPROW> Pointers(std::size_t(Band.Count));
        for (int Y = 0; Y < Band.Count; ++Y)
            Pointers[std::size_t(Y)] = const_cast<JSAMPROW>(Band.Rows + Band.Stride * Y); // libjpeg only reads them
        TCompression Part(FW, Band.Count, FQuality, Work.Packed, FCannot);
        j_compress_ptr Info = Part.Info();
        JSAMPARRAY Rows = Pointers.data();
        const JDIMENSION Count = JDIMENSION(Band.Count);
        Part.Run([Info, Rows, Count] {
            jpeg_start_compress(Info, TRUE);
            for (JDIMENSION Done = 0; Done < Count;)
                Done += jpeg_write_scanlines(Info, Rows + Done, Count - Done);
            jpeg_finish_compress(Info);
        });
        KeepScanData(Work.Packed, FCannot);
    }

    void Put(const TPictureBand& Band, TBandWork& Work) override
    {
        if (Band.First > 0) {
            const char Restart[2] = {char(0xFF), char(0xD0 + (Band.First / BandHeight - 1) % 8)};
            FDevice.write(Restart, 2);
        }
        FDevice.write(reinterpret_cast<const char*>(Work.Packed.data()), qint64(Work.Packed.size()));
    }

    void Finish() override
    {
        const char End[2] = {char(0xFF), char(0xD9)};
        FDevice.write(End, 2);
    }

private:
    static constexpr int BandHeight = 64;

    TWriteDevice& FDevice;
    int FW;
    int FQuality;
    std::string FCannot;
};

} // namespace

std::unique_ptr<TRowEncoder> MakeJpegEncoder(TWriteDevice& Device, int W, int H, int Quality, const std::string& Cannot)
{
    return std::make_unique<TJpegEncoder>(Device, W, H, Quality, Cannot);
}
