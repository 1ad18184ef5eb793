#pragma once
// JPEG read by rot3d itself through libjpeg, straight into the renderer's
// 24-bit layout (bytes blue, green, red) with libjpeg's default decoding,
// the same pixels Qt's reader gives, without Qt's 32-bit picture and its
// conversion. The Exif orientation tag is applied here, so that the picture
// comes out as a viewer shows it, wherever the tag sits among the segments
// and whatever integer type holds it. Internal to the picture files.
#include <QImage>
#include <functional>
#include <string>
#include <vector>

enum class TJpegRead {
    Decoded,  // Picture holds it; Said what libjpeg warned about on the way
    NotMine,  // colour spaces Qt converts in its own way (CMYK, YCCK): Qt's
    Failed,   // libjpeg gave up; the last of Said says why
};

// The JPEG in the first Size bytes of file Fd. Picture is W x H as its header
// declares (H x W when its orientation turns it a quarter), zero-filled
// before decoding, so that rows libjpeg does not reach are defined. What libjpeg said while it read the header goes to HeaderSaid
// (a flaw between the header's segments, which it skips, leaves the picture
// whole), the rest to Said.
// Sized, when given, is called with the picture's size as a viewer shows
// it once its header is read, before decoding; what it raises passes on.
// Reduce, a power of two up to 8, has libjpeg scale while it decodes: each
// side about 1 / Reduce of the picture's, for a quick first look (1: the
// picture itself).
// Decoded, when given and the rows come straight in the picture's layout (no
// orientation to apply), is called with Picture once it is made, before a
// row is decoded (Rows 0), then after every few rows with how many from the
// top are in; what it raises passes on, ending the decoding.
TJpegRead ReadJpeg(int Fd, long long Size, QImage& Picture, std::vector<std::string>& HeaderSaid,
                   std::vector<std::string>& Said, const std::function<void(int W, int H)>& Sized = {},
                   int Reduce = 1, const std::function<void(const QImage& Picture, int Rows)>& Decoded = {});
