// Reading and writing picture files, with the checks that make a failure
// one line and never a wrong picture or a half-written file.
#include "pictures/PictureFiles.h"

#include "pictures/LibraryMessages.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <ostream>
#include <vector>

namespace {

// Qt refuses to decode pictures above 128 MB by default, less than an
// ordinary 48-megapixel photograph takes; the bitmap layer has its own limit.
constexpr int ReadLimitMegabytes = 2048;

std::string Text(const QString& S) { return S.toStdString(); }

// The formats whose writers keep the rendering's every pixel, in 24-bit
// colour and at its full size (JPEG and WebP but for their compression).
// Qt writes more, but not the rendering: ico and cur scale a picture down to
// at most 256 pixels a side, pbm, pgm and xbm drop its colour.
constexpr std::string_view FullColourFormats[] = {"bmp", "jpeg", "jpg", "png", "ppm", "tif", "tiff", "webp", "xpm"};

// libjpeg's words for data that stop before the picture does; Qt then hands
// out the picture with the rest left grey, as if it had been read.
bool SaysTruncated(const std::string& Message)
{
    return AsciiLower(Message).find("premature end") != std::string::npos;
}

void Tell(const TLibraryLog& Log, const std::string& What, const std::vector<std::string>& Messages)
{
    if (Log.Out != nullptr)
        for (const std::string& M : Messages)
            *Log.Out << Log.Program << ": " << What << ": " << M << "\n";
}

QImage DecodeFile(const std::string& Input)
{
    QFile File(QFile::decodeName(Input.c_str()));
    if (!File.open(QIODevice::ReadOnly))
        throw EPictureFileError("cannot read " + Quoted(Input) + ": " + Text(File.errorString()));
    // The content decides, not the name: a photograph saved as .png by
    // mistake still reads.
    QImageReader Reader(&File);
    Reader.setDecideFormatFromContent(true);
    // Pixel coordinates as a viewer shows the picture.
    Reader.setAutoTransform(true);
    QImage Picture = Reader.read();
    if (Picture.isNull())
        throw EPictureFileError("cannot read " + Quoted(Input) + " as a picture: " + Text(Reader.errorString()));
    return Picture;
}

void WriteFile(const QImage& Picture, const std::string& Output, const QByteArray& Format)
{
    const std::string Cannot = "cannot write " + Quoted(Output) + ": ";
    // Encoded in memory first: the image writers do not all notice a short
    // write, and a file device does not always flag one, so the bytes are
    // written out here, each write checked.
    QByteArray Encoded;
    {
        QBuffer Buffer(&Encoded);
        Buffer.open(QIODevice::WriteOnly);
        QImageWriter Writer(&Buffer, Format);
        if (!Writer.write(Picture))
            throw EPictureFileError(Cannot + Text(Writer.errorString()));
    }
    // A temporary file beside OUTPUT that replaces it only once complete.
    QSaveFile File(QFile::decodeName(Output.c_str()));
    if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EPictureFileError(Cannot + Text(File.errorString()));
    // A short write is retried, so that the failure that stopped it comes
    // back with the system's reason.
    for (qsizetype Done = 0; Done < Encoded.size();) {
        const qint64 Written = File.write(Encoded.constData() + Done, Encoded.size() - Done);
        if (Written <= 0) {
            const std::string Reason = Text(File.errorString());
            File.cancelWriting();
            throw EPictureFileError(Cannot + Reason);
        }
        Done += Written;
    }
    if (!File.commit())
        throw EPictureFileError(Cannot + Text(File.errorString()));
}

} // namespace

std::string Quoted(std::string_view S) { return "'" + std::string(S) + "'"; }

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

QImage ReadPicture(const std::string& Input, const TLibraryLog& Log)
{
    const std::string What = "reading " + Quoted(Input);
    QImage Picture;
    std::vector<std::string> Said;
    QImageReader::setAllocationLimit(ReadLimitMegabytes);
    try {
        Quietly(Said, [&] { Picture = DecodeFile(Input); });
    } catch (...) {
        Tell(Log, What, Said);
        throw;
    }
    Tell(Log, What, Said);
    for (const std::string& M : Said)
        if (SaysTruncated(M))
            throw EPictureFileError("cannot decode " + Quoted(Input) + ": the file ends before the picture does (" + M + ")");
    return Picture;
}

void WritePicture(const QImage& Picture, const std::string& Output, const QByteArray& Format,
                  const TLibraryLog& Log)
{
    const std::string What = "writing " + Quoted(Output);
    std::vector<std::string> Said;
    try {
        Quietly(Said, [&] { WriteFile(Picture, Output, Format); });
    } catch (...) {
        Tell(Log, What, Said);
        throw;
    }
    Tell(Log, What, Said);
}
