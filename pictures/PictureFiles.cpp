// The formats picture files are written in, and how names and words appear
// in the messages about them.
#include "pictures/PictureFiles.h"

#include <QImageWriter>

namespace {

// The formats whose writers keep the rendering's every pixel, in 24-bit
// colour and at its full size (JPEG and WebP but for their compression).
// Qt writes more, but not the rendering: ico and cur scale a picture down to
// at most 256 pixels a side, pbm, pgm and xbm drop its colour.
constexpr std::string_view FullColourFormats[] = {"bmp", "jpeg", "jpg", "png", "ppm", "tif", "tiff", "webp", "xpm"};

std::string HowToRaiseTheLimit;

} // namespace

std::int64_t PictureByteLimit() { return PixelByteLimit(); }

void SetPictureByteLimit(std::int64_t Bytes, const std::string& HowToRaise)
{
    SetPixelByteLimit(Bytes);
    HowToRaiseTheLimit = HowToRaise;
}

std::string HeldLimitText()
{
    const std::int64_t Limit = PictureByteLimit();
    return "the " + std::to_string((Limit >> 20) + ((Limit & ((1 << 20) - 1)) != 0)) + " MiB this program holds" +
           (HowToRaiseTheLimit.empty() ? std::string() : " (" + HowToRaiseTheLimit + ")");
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a
// literal added to a temporary string at -O3.
std::string Quoted(std::string_view S) { return std::string("'").append(S).append("'"); }

std::string AsciiLower(std::string S)
{
    for (char& C : S)
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
    return S;
}

// Those of them this Qt has a writer for.
QList<QByteArray> WritableFormatList()
{
    QList<QByteArray> List;
    for (const QByteArray& F : QImageWriter::supportedImageFormats())
        for (const std::string_view Kept : FullColourFormats)
            if (std::string_view(F.constData(), std::size_t(F.size())) == Kept)
                List.append(F);
    return List;
}

std::string WritableFormats()
{
    std::string List;
    for (const QByteArray& F : WritableFormatList())
        List += (List.empty() ? "" : ", ") + F.toStdString();
    return List;
}
