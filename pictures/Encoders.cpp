// Which encoder writes which format: rot3d's own for PNG, JPEG and PPM, which
// take the picture band by band; Qt's for the others, given the whole picture
// once its last band is in.
#include "pictures/Encoders.h"

#include "pictures/FileDevices.h"
#include "pixels/PixelMemory.h"

#include <QImage>
#include <QImageWriter>
#include <cstring>
#include <string>
#include <new>

using namespace PixelsInternal;

std::unique_ptr<TRowEncoder> MakePngEncoder(TWriteDevice& Device, int W, int H, int Level, const std::string& Cannot);
std::unique_ptr<TRowEncoder> MakeJpegEncoder(TWriteDevice& Device, int W, int H, int Quality,
                                             const std::string& Cannot);

namespace {

class TQtEncoder final : public TRowEncoder {
public:
    TQtEncoder(TWriteDevice& Device, const QByteArray& Format, int W, int H, int Quality, const std::string& Cannot)
        : FDevice(Device), FFormat(Format), FQuality(Quality), FCannot(Cannot)
    {
        // The whole picture is held: within the bitmap layer's limit.
        CheckAllocatable(W, H, pf24bit);
        FPicture = NewZeroImage(W, H, QImage::Format_BGR888);
        if (FPicture.isNull())
            throw std::bad_alloc();
        FPicture.setDotsPerMeterX(WrittenDotsPerMeter);
        FPicture.setDotsPerMeterY(WrittenDotsPerMeter);
        // Taken once, here: Prepare writes rows of its own band only, from
        // any thread.
        FBits = FPicture.bits();
    }

    int BandRows() const override { return 64; }

    void Prepare(const TPictureBand& Band, TBandWork&) const override
    {
        const std::size_t RowBytes = std::size_t(FPicture.width()) * 3;
        for (int Y = 0; Y < Band.Count; ++Y)
            std::memcpy(FBits + FPicture.bytesPerLine() * (Band.First + Y), Band.Rows + Band.Stride * Y, RowBytes);
    }

    void Put(const TPictureBand&, TBandWork&) override {}

    void Finish() override
    {
        QImageWriter Writer(&FDevice, FFormat);
        if (FQuality >= 0)
            Writer.setQuality(FQuality);
        if (!Writer.write(FPicture) && FDevice.Error() == 0)
            throw EPictureFileError(FCannot + Writer.errorString().toStdString());
    }

private:
    TWriteDevice& FDevice;
    QByteArray FFormat;
    int FQuality;
    std::string FCannot;
    QImage FPicture;
    uchar* FBits = nullptr;
};

// Binary PPM, the header Qt's writer gives it, then every row as it comes:
// red, green, blue. Nothing held but a band per thread.
class TPpmEncoder final : public TRowEncoder {
public:
    TPpmEncoder(TWriteDevice& Device, int W, int H) : FDevice(Device), FW(W)
    {
        const std::string Head = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
        FDevice.write(Head.data(), qint64(Head.size()));
    }

    int BandRows() const override { return 64; }

    void Prepare(const TPictureBand& Band, TBandWork& Work) const override
    {
        const std::size_t RowBytes = std::size_t(FW) * 3;
        Work.Packed.resize(RowBytes * std::size_t(Band.Count));
        std::uint8_t* Out = Work.Packed.data();
        for (int Y = 0; Y < Band.Count; ++Y) {
            const std::uint8_t* In = Band.Rows + Band.Stride * Y;
            for (std::size_t X = 0; X < RowBytes; X += 3, Out += 3) {
                Out[0] = In[X + 2];
                Out[1] = In[X + 1];
                Out[2] = In[X];
            }
        }
    }

    void Put(const TPictureBand&, TBandWork& Work) override
    {
        FDevice.write(reinterpret_cast<const char*>(Work.Packed.data()), qint64(Work.Packed.size()));
    }

    void Finish() override {}

private:
    TWriteDevice& FDevice;
    int FW;
};

} // namespace

std::unique_ptr<TRowEncoder> MakeEncoder(TWriteDevice& Device, const QByteArray& Format, int W, int H,
                                         const TWriteSettings& Settings, const std::string& Cannot)
{
    if (Format == "png")
        return MakePngEncoder(Device, W, H, Settings.Compression >= 0 ? Settings.Compression : DefaultPngCompression,
                              Cannot);
    if (Format == "jpeg" || Format == "jpg")
        return MakeJpegEncoder(Device, W, H, Settings.Quality >= 0 ? Settings.Quality : DefaultJpegQuality, Cannot);
    if (Format == "ppm")
        return std::make_unique<TPpmEncoder>(Device, W, H);
    return std::make_unique<TQtEncoder>(Device, Format, W, H, Settings.Quality, Cannot);
}
