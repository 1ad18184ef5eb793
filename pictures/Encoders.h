#pragma once
// Encoders that take a picture a band of rows at a time, top to bottom,
// straight into an open file, so that no encoded file and no whole picture
// need be held in memory. Rows are 24-bit pixels, bytes blue, green, red, as
// the renderer's bitmap holds them. Internal to the picture files.
//
// The bands are the encoder's own (BandRows()), and the bytes written depend
// on the picture alone: never on who prepared which band, nor when.
#include "pictures/PictureFiles.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TWriteDevice;

// What an encoder made of a band's rows before they are put in the file, and
// room it works in; kept with the band (TPictureBand).
struct TBandWork {
    std::vector<std::uint8_t> Packed;
    std::vector<std::uint8_t> Scratch;
    std::uint32_t Sum = 0;
};

class TRowEncoder {
public:
    virtual ~TRowEncoder() = default;
    // Rows in every band but the last.
    virtual int BandRows() const = 0;
    // The work on a band that needs no other band: on any thread, for several
    // bands at once. Raises std::bad_alloc.
    virtual void Prepare(const TPictureBand& Band, TBandWork& Work) const = 0;
    // Band after band in order, one at a time; the band's rows still there,
    // and Work as Prepare left it.
    virtual void Put(const TPictureBand& Band, TBandWork& Work) = 0;
    // After the last band: everything handed to the device.
    virtual void Finish() = 0;
};

// The encoder of Format (one of WritableFormatList()) for a W x H picture
// into Device. Failures raise EPictureFileError, Cannot followed by the
// reason; the device's own failures are the caller's to weigh.
std::unique_ptr<TRowEncoder> MakeEncoder(TWriteDevice& Device, const QByteArray& Format, int W, int H,
                                         const TWriteSettings& Settings, const std::string& Cannot);
