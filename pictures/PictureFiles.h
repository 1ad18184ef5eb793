#pragma once
// Picture files as rot3d's programs read and write them, so that both take a
// file the same way and fail on it with the same line.
//
// Reading: the content decides the format, a JPEG's orientation is applied;
// the size a file declares is weighed before a single pixel is decoded, and a
// file that ends before its picture does, or whose data the decoder finds
// corrupt, is a failure, never a picture with parts missing. A stream
// (standard input, a pipe, a device) is read no further than its first bytes
// when no reader takes them for a picture's, nor than the most a picture
// this program holds could take.
// Writing: only formats that keep every pixel of the rendering, encoded
// straight into a temporary file beside the target, synced, then moved over
// the target; on any failure the target is left as it was. File names are
// bytes, passed to the system as given whatever the locale. The image
// libraries' own messages never reach the terminal unless asked for.
#include "pixels/Errors.h"
#include "pixels/Graphics.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// A picture file that could not be read or written; what() is the whole line
// for the user, without the program's name.
class EPictureFileError : public EError {
public:
    using EError::EError;
};

// Where the image libraries' messages go: nowhere (Out null), or to Out as
// lines "Program: reading 'name': message".
struct TLibraryLog {
    std::ostream* Out = nullptr;
    std::string Program;
};

// A picture file by name (its bytes as given), or standard input or output,
// which messages then call so.
struct TPictureFile {
    std::string Name;
    bool Standard = false;
};

// How the encoders work; -1 is the default, the same for both programs.
struct TWriteSettings {
    int Quality = -1;     // JPEG and WebP, 0 to 100 (default 75)
    int Compression = -1; // PNG, zlib's level 0 to 9 (default DefaultPngCompression)
};
constexpr int DefaultPngCompression = 1;
constexpr int DefaultJpegQuality = 75;

// Dots per metre every picture written records: Qt's default of 100 dots per
// inch, the same for a process with a screen and one without.
constexpr int WrittenDotsPerMeter = 3937;

// The most pixel data a picture may take, decoded and as the renderer's
// bitmap alike: the bitmap layer's own limit in force (PixelByteLimit()).
std::int64_t PictureByteLimit();
// Sets that limit for the whole program, before any picture is read;
// HowToRaise, when not empty, ends every refusal for want of memory, in
// parentheses, telling the user how to raise it.
void SetPictureByteLimit(std::int64_t Bytes, const std::string& HowToRaise);
// The refusal's text: "the N MiB this program holds", and how to raise it.
std::string HeldLimitText();

struct TBandWork;

// Rows First .. First + Count - 1 of a picture on their way into a file:
// 24-bit pixels, bytes blue, green, red, as the renderer's bitmap holds them,
// each row Stride bytes after the one before.
struct TPictureBand {
    TPictureBand();
    ~TPictureBand();
    TPictureBand(const TPictureBand&) = delete;
    TPictureBand& operator=(const TPictureBand&) = delete;

    int First = 0;
    int Count = 0;
    const std::uint8_t* Rows = nullptr;
    std::ptrdiff_t Stride = 0;
    // Where whoever fills the band may keep its rows, from band to band.
    TBitmap Bitmap;

private:
    friend class TPictureWriter;
    // The writer's own: what the encoder made of the rows before they are
    // put in the file, and room it works in, kept from band to band by
    // whoever reuses the band, so that large buffers are not mapped afresh
    // for every band.
    std::unique_ptr<TBandWork> FWork;
};

class TRowEncoder;
class TWriteDevice;
class TOutputFile;

// A W x H picture written to Output in Format (one of WritableFormatList())
// band by band as its rows come, so that neither the whole picture nor the
// whole file need be held (PNG and JPEG; the other formats keep the picture
// until Finish). Band K holds rows K * BandRows() on, BandRows() of them, the
// last band what is left. Every band is prepared (on any thread, several at
// once), then put, in order on one thread at a time; Finish after the last
// band replaces Output with the complete file. The bytes written depend on
// the picture alone, whatever the threads. Raises EPictureFileError; Output
// is left as it was until Finish succeeds, and so when the writer goes
// unfinished.
class TPictureWriter {
public:
    TPictureWriter(const TPictureFile& Output, const QByteArray& Format, int W, int H, const TLibraryLog& Log,
                   const TWriteSettings& Settings);
    ~TPictureWriter();
    TPictureWriter(const TPictureWriter&) = delete;
    TPictureWriter& operator=(const TPictureWriter&) = delete;

    int Width() const { return FW; }
    int Height() const { return FH; }
    int BandRows() const;
    int Bands() const { return (FH + BandRows() - 1) / BandRows(); }
    // Band set to band K's First and Count; its Rows and Stride are the
    // caller's to set.
    void Begin(int K, TPictureBand& Band) const;
    void Prepare(TPictureBand& Band) const;
    void Put(TPictureBand& Band);
    void Finish();

private:
    TPictureFile FOutput;
    TLibraryLog FLog;
    int FW, FH;
    int FNextBand = 0;
    std::unique_ptr<TOutputFile> FFile;
    std::unique_ptr<TWriteDevice> FDevice;
    std::unique_ptr<TRowEncoder> FEncoder;
};

// Every band of Writer, on Threads threads side by side (0: one per core):
// Fill sets a band's Rows and Stride (rendering them into Band.Bitmap, say),
// on any thread, one band at a time per thread; the writer prepares the band
// on the same thread and puts it in once the bands before it are in. So
// filling, compressing and writing share the cores, and no more than a band
// per thread is held; the file is the same for every Threads. On a failure
// no later band is begun, and what the first failing band in row order
// raised (Fill's error or the writer's) is raised once every thread is done.
// The caller then calls Finish, or not.
void WriteBands(TPictureWriter& Writer, int Threads, const std::function<void(TPictureBand&)>& Fill);

// The size a picture's header declares, as a viewer shows it (its
// orientation applied), told before a pixel is decoded; what it raises ends
// the reading.
using TDeclaredSizeHook = std::function<void(int W, int H)>;

// For a reader that puts a picture's rows to use while the rest decode:
// called with the picture ReadPicture is to return once it is made, before a
// row is decoded (Rows 0), then every few rows with how many from the top
// are in, final. Only where the rows come straight in the returned layout
// (a JPEG in its own orientation); for any other picture never, and it
// returns whole. The picture is shared: read it through a copy, never
// change it. What the hook raises ends the reading. That the rows are in
// says nothing of the rest of the file: the reading may still fail.
using TDecodedRowsHook = std::function<void(const QImage& Picture, int Rows)>;

// The picture in Input. Raises EPictureFileError. Sized, when given, is
// called once the header is read and weighed, before decoding, with the size
// the header declares; not at all when the header declares none. Decoded as
// above.
QImage ReadPicture(const TPictureFile& Input, const TLibraryLog& Log, const TDeclaredSizeHook& Sized = {},
                   const TDecodedRowsHook& Decoded = {});
QImage ReadPicture(const std::string& Input, const TLibraryLog& Log);
// A quick first look at the JPEG file Input while it is read in full: decoded
// at about 1 / Reduce of its size (a power of two up to 8) by libjpeg's
// scaling, its orientation applied. A null picture for anything else, and
// for a file libjpeg cannot decode; raises nothing.
QImage ReadJpegPreview(const std::string& Input, int Reduce);

// Picture written to Output in Format (one of WritableFormatList()). Raises
// EPictureFileError, leaving Output as it was.
void WritePicture(const QImage& Picture, const TPictureFile& Output, const QByteArray& Format,
                  const TLibraryLog& Log, const TWriteSettings& Settings);
void WritePicture(const QImage& Picture, const std::string& Output, const QByteArray& Format,
                  const TLibraryLog& Log);
// The same, given up when Cancelled is set before the file is complete: no
// later band is begun, Output is left as it was and the result is false.
// (Set while the complete file replaces Output, it comes too late: true.)
bool WritePicture(const QImage& Picture, const TPictureFile& Output, const QByteArray& Format,
                  const TLibraryLog& Log, const TWriteSettings& Settings, const std::atomic<bool>& Cancelled);

// For a program that reads and writes picture files, first thing: the three
// standard descriptors opened on /dev/null where they are closed (a closed
// standard output then fails every write).
void KeepStandardDescriptorsOpen();
// For a program that writes picture files: a file being written is removed
// when SIGINT, SIGTERM or SIGHUP stops the program, and a file size limit
// fails the write (with its line) instead of killing the program.
void RemoveTemporaryFilesOnSignals();

// The writers' names of the formats written, and the same as a list to show.
QList<QByteArray> WritableFormatList();
std::string WritableFormats();

// How names and words appear in the messages: 'name'; ASCII lower case.
std::string Quoted(std::string_view S);
std::string AsciiLower(std::string S);
