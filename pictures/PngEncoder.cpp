// PNG written by rot3d itself: 8-bit RGB, never interlaced, 100 dpi, the
// rows compressed band by band so that the bands can be compressed side by
// side on every core, into one zlib stream whatever the number of threads.
//
// Each band is a raw deflate stream of its own, started afresh and ended by
// a sync flush (the last by the stream's end), so that the bands follow one
// another as one stream; the Adler-32 sums of the bands are combined in
// order. Rows are filtered by PNG's Average filter, and the first row of a
// band, which may not look at the band before it, by Sub. Levels 1 to 5
// compress them with zlib's run-length strategy: on a photograph turned in
// rot3d it gave a file 9 % smaller than zlib's default strategy at level 9 in
// a third of the time, and on a flat drawing the same size (any level of it
// gives the same file there). Levels 6 to 9 take zlib's default strategy,
// which searches for repeated strings: slower, and smaller only for pictures
// that repeat themselves.
#include "pictures/Encoders.h"

#include "pictures/FileDevices.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

constexpr std::array<std::uint8_t, 8> Signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
enum : std::uint8_t { FilterSub = 1, FilterAverage = 3 };

void PutBigEndian(std::vector<std::uint8_t>& Out, std::uint32_t V)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Out.push_back(std::uint8_t(V >> Shift));
}

class TPngEncoder final : public TRowEncoder {
public:
    TPngEncoder(TWriteDevice& Device, int W, int H, int Level, const std::string& Cannot)
        : FDevice(Device), FW(W), FH(H), FLevel(Level), FCannot(Cannot)
    {
        // About a mebibyte of filtered bytes a band: enough that starting
        // each band's compression afresh costs little.
        const std::int64_t RowBytes = std::int64_t(W) * 3 + 1;
        FBandRows = int(std::clamp<std::int64_t>((std::int64_t(1) << 20) / RowBytes, 1, H));
        std::vector<std::uint8_t> Head(Signature.begin(), Signature.end());
        Device.write(reinterpret_cast<const char*>(Head.data()), qint64(Head.size()));
        std::vector<std::uint8_t> Header;
        PutBigEndian(Header, std::uint32_t(W));
        PutBigEndian(Header, std::uint32_t(H));
        Header.insert(Header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, filters, no interlace
        Chunk("IHDR", Header);
        std::vector<std::uint8_t> Density;
        PutBigEndian(Density, WrittenDotsPerMeter);
        PutBigEndian(Density, WrittenDotsPerMeter);
        Density.push_back(1); // per metre
        Chunk("pHYs", Density);
    }

    int BandRows() const override { return FBandRows; }

    void Prepare(const TPictureBand& Band, TBandWork& Work) const override
    {
        const std::size_t RowBytes = std::size_t(FW) * 3;
        std::vector<std::uint8_t>& Filtered = Work.Scratch;
        Filtered.resize(std::size_t(Band.Count) * (RowBytes + 1));
        std::vector<std::uint8_t> Prior(RowBytes), Row(RowBytes);
        for (int Y = 0; Y < Band.Count; ++Y) {
            // The bitmap's blue, green, red as PNG's red, green, blue.
            const std::uint8_t* In = Band.Rows + Band.Stride * Y;
            for (std::size_t X = 0; X < RowBytes; X += 3) {
                Row[X] = In[X + 2];
                Row[X + 1] = In[X + 1];
                Row[X + 2] = In[X];
            }
            std::uint8_t* Out = Filtered.data() + std::size_t(Y) * (RowBytes + 1);
            *Out++ = Y == 0 ? FilterSub : FilterAverage;
            const std::size_t Lead = std::min<std::size_t>(3, RowBytes);
            if (Y == 0) {
                std::memcpy(Out, Row.data(), Lead);
                for (std::size_t I = 3; I < RowBytes; ++I)
                    Out[I] = std::uint8_t(Row[I] - Row[I - 3]);
            } else {
                for (std::size_t I = 0; I < Lead; ++I)
                    Out[I] = std::uint8_t(Row[I] - (Prior[I] >> 1));
                for (std::size_t I = 3; I < RowBytes; ++I)
                    Out[I] = std::uint8_t(Row[I] - ((Row[I - 3] + Prior[I]) >> 1));
            }
            std::swap(Prior, Row);
        }
        Work.Sum = std::uint32_t(adler32_z(1, Filtered.data(), Filtered.size()));
        Work.Packed.clear();
        Deflate(Filtered, Band.First + Band.Count == FH, Work.Packed);
    }

    void Put(const TPictureBand& Band, TBandWork& Work) override
    {
        // zlib's header first: deflate with a 32 KiB window, and the level
        // class zlib itself records for this strategy and level; its
        // Adler-32 of the whole stream last.
        const unsigned Class = Strategy() == Z_RLE || FLevel < 2 ? 0 : FLevel < 6 ? 1 : FLevel == 6 ? 2 : 3;
        const unsigned Check = 0x78u << 8 | Class << 6;
        const std::uint8_t Header[2] = {0x78, std::uint8_t((Check + 31 - Check % 31) & 0xff)};
        FSum = std::uint32_t(
            adler32_combine(FSum, Work.Sum, z_off_t(std::size_t(Band.Count) * (std::size_t(FW) * 3 + 1))));
        std::vector<std::uint8_t> Sum;
        PutBigEndian(Sum, FSum);
        const bool First = Band.First == 0, Last = Band.First + Band.Count == FH;
        Chunk("IDAT", {{Header, First ? sizeof Header : 0},
                       {Work.Packed.data(), Work.Packed.size()},
                       {Sum.data(), Last ? Sum.size() : 0}});
    }

    void Finish() override { Chunk("IEND", {}); }

private:
    int Strategy() const { return FLevel >= 6 ? Z_DEFAULT_STRATEGY : Z_RLE; }

    struct TPiece {
        const std::uint8_t* Data;
        std::size_t Size;
    };

    // One chunk of the pieces' bytes in turn: length, type, data, CRC of
    // type and data.
    void Chunk(const char (&Type)[5], std::initializer_list<TPiece> Pieces)
    {
        std::size_t Length = 0;
        for (const TPiece& P : Pieces)
            Length += P.Size;
        if (Length > 0x7fffffffu)
            throw EPictureFileError(FCannot + "a PNG chunk would exceed 2 GiB");
        std::array<std::uint8_t, 8> Head{};
        for (int I = 0; I < 4; ++I) {
            Head[std::size_t(I)] = std::uint8_t(Length >> (24 - 8 * I));
            Head[std::size_t(4 + I)] = std::uint8_t(Type[I]);
        }
        uLong Crc = crc32_z(0, Head.data() + 4, 4);
        FDevice.write(reinterpret_cast<const char*>(Head.data()), qint64(Head.size()));
        for (const TPiece& P : Pieces) {
            if (P.Size == 0) // zlib takes a null buffer for a request for the initial value
                continue;
            Crc = crc32_z(Crc, P.Data, P.Size);
            FDevice.write(reinterpret_cast<const char*>(P.Data), qint64(P.Size));
        }
        std::vector<std::uint8_t> Tail;
        PutBigEndian(Tail, std::uint32_t(Crc));
        FDevice.write(reinterpret_cast<const char*>(Tail.data()), qint64(Tail.size()));
    }
    void Chunk(const char (&Type)[5], const std::vector<std::uint8_t>& Data)
    {
        Chunk(Type, {{Data.data(), Data.size()}});
    }

    // In as raw deflate data appended to Out, ended so that another band's
    // can follow (Last: the stream's end).
    void Deflate(std::vector<std::uint8_t>& In, bool Last, std::vector<std::uint8_t>& Out) const
    {
        z_stream Z{};
        if (deflateInit2(&Z, FLevel, Z_DEFLATED, -15, 8, Strategy()) != Z_OK)
            throw std::bad_alloc();
        struct TEnd {
            z_stream& Z;
            ~TEnd() { deflateEnd(&Z); }
        } End{Z};
        Out.resize(deflateBound(&Z, In.size()) + 16);
        Z.next_in = In.data();
        Z.avail_in = uInt(In.size());
        Z.next_out = Out.data();
        Z.avail_out = uInt(Out.size());
        for (;;) {
            const int Result = deflate(&Z, Last ? Z_FINISH : Z_SYNC_FLUSH);
            if (Result == Z_STREAM_END || (!Last && Result == Z_OK && Z.avail_in == 0 && Z.avail_out > 0))
                break;
            if (Result != Z_OK && Result != Z_BUF_ERROR)
                throw EPictureFileError(FCannot + "zlib failed: " + (Z.msg != nullptr ? Z.msg : "no reason given"));
            const std::size_t Done = Out.size() - Z.avail_out;
            Out.resize(Out.size() * 2);
            Z.next_out = Out.data() + Done;
            Z.avail_out = uInt(Out.size() - Done);
        }
        Out.resize(Out.size() - Z.avail_out);
    }

    TWriteDevice& FDevice;
    int FW, FH, FLevel;
    int FBandRows = 1;
    std::string FCannot;
    std::uint32_t FSum = 1;
};

} // namespace

std::unique_ptr<TRowEncoder> MakePngEncoder(TWriteDevice& Device, int W, int H, int Level, const std::string& Cannot)
{
    return std::make_unique<TPngEncoder>(Device, W, H, Level, Cannot);
}
