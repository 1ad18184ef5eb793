#include "rot3d-render/RenderCommand.h"

#include "iRotate/iRotate.h"
#include "pixels/CheckedArithmetic.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

#ifndef ROT3D_VERSION
#error "ROT3D_VERSION must be defined by the build"
#endif

namespace RenderCommand {

namespace {

constexpr const char* Program = "rot3d-render";

// Output pixels 0 .. MaxRowPixels - 1 of a row, and source pixels alike, have
// all three bytes within the renderer's addressable row.
constexpr int MaxRowPixels = (TByteRow::MaxIndex + 1) / 3;

// Qt refuses to decode pictures above 128 MB by default, less than an
// ordinary 48-megapixel photograph takes; the bitmap layer has its own limit.
constexpr int ReadLimitMegabytes = 2048;

std::string Quoted(std::string_view S) { return "'" + std::string(S) + "'"; }

std::vector<std::string_view> SplitFields(std::string_view Text, char Separator)
{
    std::vector<std::string_view> Fields;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t End = Text.find(Separator, Start);
        if (End == std::string_view::npos) {
            Fields.push_back(Text.substr(Start));
            return Fields;
        }
        Fields.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
}

// from_chars takes no leading plus sign; a user may well write one.
std::string_view WithoutPlus(std::string_view S)
{
    if (S.size() > 1 && S.front() == '+' && S[1] != '-' && S[1] != '+')
        S.remove_prefix(1);
    return S;
}

std::int32_t ParseWhole(std::string_view Field, std::string_view Option)
{
    const std::string_view S = WithoutPlus(Field);
    std::int32_t Value = 0;
    const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    if (Error == std::errc::result_out_of_range)
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is outside the 32-bit range");
    if (S.empty() || Error != std::errc() || End != S.data() + S.size())
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is not a whole number");
    return Value;
}

// Locale-independent, and only finite values: the geometry has no use for an
// infinite angle or depth.
long double ParseReal(std::string_view Field, std::string_view Option)
{
    const std::string_view S = WithoutPlus(Field);
    long double Value = 0;
    const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value, std::chars_format::general);
    if (Error == std::errc::result_out_of_range)
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is too large or too small a number");
    if (S.empty() || Error != std::errc() || End != S.data() + S.size())
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is not a number");
    if (!std::isfinite(Value))
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is not a finite number");
    return Value;
}

std::vector<std::string_view> Fields(std::string_view Value, std::string_view Option, char Separator,
                                     std::size_t Count, std::string_view Shape)
{
    std::vector<std::string_view> F = SplitFields(Value, Separator);
    if (F.size() != Count)
        throw EUsageError(std::string(Option) + " takes " + std::string(Shape) + ", not " + Quoted(Value));
    return F;
}

std::string AsciiLower(std::string S)
{
    for (char& C : S)
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
    return S;
}

// The formats whose writers keep the rendering's every pixel, in 24-bit
// colour and at its full size (JPEG and WebP but for their compression).
// Qt writes more, but not the rendering: ico and cur scale a picture down to
// at most 256 pixels a side, pbm, pgm and xbm drop its colour.
constexpr std::string_view FullColourFormats[] = {"bmp", "jpeg", "jpg", "png", "ppm", "tif", "tiff", "webp", "xpm"};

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

// The writer's name for the format OUTPUT's extension asks for.
QByteArray OutputFormat(const std::string& Output)
{
    const std::size_t Slash = Output.rfind('/');
    const std::string Name = Slash == std::string::npos ? Output : Output.substr(Slash + 1);
    const std::size_t Dot = Name.rfind('.');
    if (Dot == std::string::npos || Dot == 0 || Dot + 1 == Name.size())
        throw EUsageError("OUTPUT " + Quoted(Output) + " has no extension to tell its format by (one of: " +
                          WritableFormats() + ")");
    const QByteArray Format = QByteArray::fromStdString(AsciiLower(Name.substr(Dot + 1)));
    if (!WritableFormatList().contains(Format))
        throw EUsageError("cannot write pictures of type " + Quoted(Format.toStdString()) + " (OUTPUT " +
                          Quoted(Output) + "); writable: " + WritableFormats());
    return Format;
}

std::uint8_t OverWhite(int Channel, int Alpha)
{
    return std::uint8_t((Channel * Alpha + 255 * (255 - Alpha) + 127) / 255);
}

std::string Text(const QString& S) { return S.toStdString(); }

std::string Size(std::int64_t W, std::int64_t H) { return std::to_string(W) + " x " + std::to_string(H); }

std::string RectText(const TRect& R)
{
    return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
           std::to_string(R.Bottom);
}

std::string Milliseconds(std::chrono::steady_clock::duration D)
{
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%.1f ms", std::chrono::duration<double, std::milli>(D).count());
    return Buffer;
}

// Qt's image plugins and file engine speak through Qt's message log, which
// prints to standard error: lines around the program's own one, and for a
// JPEG cut short the only sign that part of the picture is missing grey.
// While one of these lives, the messages are kept here instead; a fatal one
// still goes to the handler before, as Qt aborts right after it.
class TQtMessages {
public:
    TQtMessages() : Outer(Active), Previous(qInstallMessageHandler(&Collect))
    {
        const std::lock_guard<std::mutex> Lock(Guard);
        Active = this;
    }
    ~TQtMessages()
    {
        qInstallMessageHandler(Previous);
        const std::lock_guard<std::mutex> Lock(Guard);
        Active = Outer;
    }
    TQtMessages(const TQtMessages&) = delete;
    TQtMessages& operator=(const TQtMessages&) = delete;

    std::vector<std::string> Taken() const
    {
        const std::lock_guard<std::mutex> Lock(Guard);
        return Messages;
    }

private:
    static void Collect(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
    {
        QtMessageHandler Forward = nullptr;
        {
            const std::lock_guard<std::mutex> Lock(Guard);
            if (Active == nullptr)
                return;
            if (Type == QtFatalMsg) {
                Forward = Active->Previous;
            } else {
                // Called from inside the decoders' C code: nothing may be
                // thrown through it, and a message lost for want of memory
                // is no loss.
                try {
                    Active->Messages.push_back(Message.toStdString());
                } catch (...) {
                }
                return;
            }
        }
        Forward(Type, Context, Message);
    }

    static inline std::mutex Guard;
    static inline TQtMessages* Active = nullptr;
    TQtMessages* const Outer;
    const QtMessageHandler Previous;
    std::vector<std::string> Messages;
};

// libpng, left with its own error handler by Qt, prints its errors straight
// to standard error ("libpng error: Read Error"). While one of these lives,
// standard error goes to an unnamed temporary file instead. Where that cannot
// be set up, the chatter is printed as before: it is no failure of the run.
class TStandardErrorCapture {
public:
    TStandardErrorCapture()
    {
        std::fflush(stderr);
        File = std::tmpfile();
        if (File == nullptr)
            return;
        Saved = dup(STDERR_FILENO);
        if (Saved < 0 || dup2(fileno(File), STDERR_FILENO) < 0) {
            if (Saved >= 0)
                close(Saved);
            Saved = -1;
            std::fclose(File);
            File = nullptr;
        }
    }
    ~TStandardErrorCapture()
    {
        if (File == nullptr)
            return;
        std::fflush(stderr);
        dup2(Saved, STDERR_FILENO);
        close(Saved);
        std::fclose(File);
    }
    TStandardErrorCapture(const TStandardErrorCapture&) = delete;
    TStandardErrorCapture& operator=(const TStandardErrorCapture&) = delete;

    // The lines written so far.
    std::vector<std::string> Taken() const
    {
        std::vector<std::string> Lines;
        if (File == nullptr)
            return Lines;
        std::fflush(stderr);
        std::string Text;
        char Buffer[4096];
        for (off_t At = 0;;) {
            const ssize_t Got = pread(fileno(File), Buffer, sizeof Buffer, At);
            if (Got <= 0)
                break;
            Text.append(Buffer, std::size_t(Got));
            At += Got;
        }
        for (std::string_view Line : SplitFields(Text, '\n'))
            if (!Line.empty())
                Lines.emplace_back(Line);
        return Lines;
    }

private:
    std::FILE* File = nullptr;
    int Saved = -1;
};

// Everything the image libraries say while one of these lives, kept from the
// user's terminal.
class TLibraryMessages {
public:
    std::vector<std::string> Taken() const
    {
        std::vector<std::string> All = Qt.Taken();
        for (std::string& Line : Direct.Taken())
            All.push_back(std::move(Line));
        return All;
    }

private:
    TStandardErrorCapture Direct;
    TQtMessages Qt;
};

// libjpeg's words for data that stop before the picture does; Qt then hands
// out the picture with the rest left grey, as if it had been read.
bool SaysTruncated(const std::string& Message)
{
    return AsciiLower(Message).find("premature end") != std::string::npos;
}

void Tell(std::ostream* Log, const std::string& What, const std::vector<std::string>& Messages)
{
    if (Log != nullptr)
        for (const std::string& M : Messages)
            *Log << Program << ": " << What << ": " << M << "\n";
}

// Runs Work with the libraries' messages kept back, and hands them out in
// Said once standard error is the user's again, before Work's exception, if
// any, goes on.
template <typename TWork>
void Quietly(std::vector<std::string>& Said, TWork&& Work)
{
    std::exception_ptr Failure;
    {
        const TLibraryMessages Messages;
        try {
            Work();
        } catch (...) {
            Failure = std::current_exception();
        }
        Said = Messages.Taken();
    }
    if (Failure)
        std::rethrow_exception(Failure);
}

QImage DecodeFile(const std::string& Input)
{
    QFile File(QFile::decodeName(Input.c_str()));
    if (!File.open(QIODevice::ReadOnly))
        throw ERunError("cannot read " + Quoted(Input) + ": " + Text(File.errorString()));
    // The content decides, not the name: a photograph saved as .png by
    // mistake still reads.
    QImageReader Reader(&File);
    Reader.setDecideFormatFromContent(true);
    // Pixel coordinates as a viewer shows the picture.
    Reader.setAutoTransform(true);
    QImage Picture = Reader.read();
    if (Picture.isNull())
        throw ERunError("cannot read " + Quoted(Input) + " as a picture: " + Text(Reader.errorString()));
    return Picture;
}

// Log, when given, receives what the decoder said along the way.
QImage ReadPicture(const std::string& Input, std::ostream* Log)
{
    const std::string What = "reading " + Quoted(Input);
    QImage Picture;
    std::vector<std::string> Said;
    try {
        Quietly(Said, [&] { Picture = DecodeFile(Input); });
    } catch (...) {
        Tell(Log, What, Said);
        throw;
    }
    Tell(Log, What, Said);
    for (const std::string& M : Said)
        if (SaysTruncated(M))
            throw ERunError("cannot decode " + Quoted(Input) + ": the file ends before the picture does (" + M + ")");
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
            throw ERunError(Cannot + Text(Writer.errorString()));
    }
    // A temporary file beside OUTPUT that replaces it only once complete.
    QSaveFile File(QFile::decodeName(Output.c_str()));
    if (!File.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ERunError(Cannot + Text(File.errorString()));
    // A short write is retried, so that the failure that stopped it comes
    // back with the system's reason.
    for (qsizetype Done = 0; Done < Encoded.size();) {
        const qint64 Written = File.write(Encoded.constData() + Done, Encoded.size() - Done);
        if (Written <= 0) {
            const std::string Reason = Text(File.errorString());
            File.cancelWriting();
            throw ERunError(Cannot + Reason);
        }
        Done += Written;
    }
    if (!File.commit())
        throw ERunError(Cannot + Text(File.errorString()));
}

// Log, when given, receives what the encoder said along the way.
void WritePicture(const QImage& Picture, const std::string& Output, const QByteArray& Format, std::ostream* Log)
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

// What a range error in the pixel loop comes from: a row of the output or of
// the picture longer than a row's addressable bytes.
std::string RangeCause(std::int32_t OutW, int SourceW)
{
    const std::string Limit = ", a row holds at most " + std::to_string(MaxRowPixels);
    if (OutW > MaxRowPixels && SourceW > MaxRowPixels)
        return "the turned selection is " + std::to_string(OutW) + " pixels wide and the picture " +
               std::to_string(SourceW) + Limit;
    if (OutW > MaxRowPixels)
        return "the turned selection is " + std::to_string(OutW) + " pixels wide" + Limit;
    // A wide picture renders as long as no sample reaches past the first
    // MaxRowPixels columns; this one did.
    if (SourceW > MaxRowPixels)
        return "the turned selection samples the picture beyond column " + std::to_string(MaxRowPixels - 1) +
               " (it is " + std::to_string(SourceW) + " pixels wide" + Limit + ")";
    return "the renderer failed on this selection and these angles";
}

void Render(const TOptions& O, std::ostream& Err)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Start = Clock::now();

    TBitmap Source;
    {
        const QImage Picture = ReadPicture(O.Input, O.Verbose ? &Err : nullptr);
        try {
            ToBitmap24(Picture, Source);
        } catch (const EError& E) {
            throw ERunError("cannot hold " + Quoted(O.Input) + " (" + Size(Picture.width(), Picture.height()) +
                            ") in memory: " + E.what());
        }
    }
    const TRect Selection = O.HasRect ? O.Selection : Rect(0, 0, Source.Width(), Source.Height());
    const Clock::time_point Read = Clock::now();

    // The renderer checks all this too; checked here first, its errors can be
    // told in the user's terms.
    try {
        CheckedSub(Selection.Right, Selection.Left);
        CheckedSub(Selection.Bottom, Selection.Top);
    } catch (const EError& E) {
        throw ERunError("the selection " + RectText(Selection) + " spans more than 2147483647 pixels: " + E.what());
    }
    TRect Bounds;
    try {
        RotatedBoundsDeg(Selection, Bounds, O.AngleX, O.AngleY, O.AngleZ, O.ViewZ);
    } catch (const EError& E) {
        throw ERunError("the turned selection reaches beyond 32-bit pixel coordinates: " + std::string(E.what()));
    }
    std::int32_t OutW = 0, OutH = 0;
    try {
        OutW = CheckedSub(Bounds.Right, Bounds.Left);
        OutH = CheckedSub(Bounds.Bottom, Bounds.Top);
    } catch (const EError& E) {
        throw ERunError("the turned selection's box " + RectText(Bounds) + " spans more than 2147483647 pixels: " +
                        E.what());
    }
    if (OutW == 0 || OutH == 0)
        throw ERunError("the turned selection's box " + RectText(Bounds) + " is " + Size(OutW, OutH) +
                        " pixels: there is nothing to render");
    if (O.Verbose)
        Err << Program << ": " << O.Input << ": " << Size(Source.Width(), Source.Height()) << ", read in "
            << Milliseconds(Read - Start) << "\n"
            << Program << ": selection " << RectText(Selection) << ", bounds " << RectText(Bounds) << " ("
            << Size(OutW, OutH) << ")\n";

    TBitmap Result;
    // Sized straight in the renderer's format: a bitmap that starts in the
    // device format would be filled and then converted, the size of the whole
    // box each time, before a single pixel is rendered.
    Result.SetPixelFormat(pf24bit);
    try {
        if (O.HasView)
            RotateBitmapViewDeg(&Source, Selection, &Result, O.AngleX, O.AngleY, O.AngleZ, O.ViewZ, O.ViewW,
                                O.ViewH);
        else
            RotateBitmapDeg(&Source, Selection, &Result, O.AngleX, O.AngleY, O.AngleZ, O.ViewZ);
    } catch (const ERangeError& E) {
        throw ERunError(RangeCause(OutW, Source.Width()) + ": " + E.what());
    } catch (const EOutOfResources& E) {
        throw ERunError((O.HasView ? "the view of " + Size(O.ViewW, O.ViewH)
                                   : "the turned selection's box of " + Size(OutW, OutH)) +
                        " pixels is more than this program will hold in memory: " + E.what());
    } catch (const EError& E) {
        throw ERunError("the renderer failed on this selection and these angles: " + std::string(E.what()));
    }
    // The renderer leaves its destination alone, without a word, when it
    // declines to render; never write that out as if it were the picture.
    const int WantW = O.HasView ? O.ViewW : OutW, WantH = O.HasView ? O.ViewH : OutH;
    if (Result.PixelFormat() != pf24bit || Result.Width() != WantW || Result.Height() != WantH)
        throw ERunError("the renderer declined the selection " + RectText(Selection) + " on a picture of " +
                        Size(Source.Width(), Source.Height()) + " and rendered nothing");
    const Clock::time_point Rendered = Clock::now();

    WritePicture(Result.Image(), O.Output, O.Format, O.Verbose ? &Err : nullptr);
    if (O.Verbose)
        Err << Program << ": rendered " << Size(Result.Width(), Result.Height()) << " in "
            << Milliseconds(Rendered - Read) << ", wrote " << O.Output << " in "
            << Milliseconds(Clock::now() - Rendered) << "\n";
}

} // namespace

std::string UsageText()
{
    return std::string("Usage: rot3d-render [--rect L,T,R,B] [--angles X,Y,Z] [--view-depth V]\n"
                       "                    [--view WxH] [--verbose] INPUT OUTPUT\n"
                       "       rot3d-render --help | --version\n"
                       "\n"
                       "Turns the selection of INPUT in three dimensions about its centre (X, then Y,\n"
                       "then Z), projects it onto the screen plane and writes the turned selection's\n"
                       "whole bounding box to OUTPUT: every output pixel traced back onto the picture\n"
                       "and sampled bilinearly, white where the trace leaves the picture.\n"
                       "\n"
                       "  --rect L,T,R,B     the selection in picture pixels, corners in any order,\n"
                       "                     may reach past the picture (default: the whole picture)\n"
                       "  --angles X,Y,Z     degrees about the X, Y and Z axes (default 0,0,0)\n"
                       "  --view-depth V     depth of the view point (default -500); the projection is\n"
                       "                     orthographic and does not use it\n"
                       "  --view WxH         write only W x H pixels from the box's top-left corner,\n"
                       "                     white where the box is smaller\n"
                       "  --verbose          print the bounds and the time taken\n"
                       "  --help, --version  print this text or the version and exit\n"
                       "  --                 ends the options, for a file name that begins with '-'\n"
                       "\n"
                       "INPUT is any picture Qt reads; a palette picture is taken through its colour\n"
                       "table and transparent pixels are laid over white. OUTPUT's extension chooses\n"
                       "its format, one of: ") +
           WritableFormats() +
           ".\n"
           "\n"
           "Exit status: 0 done, 1 the picture could not be read, turned or written,\n"
           "2 the command line is wrong. On failure OUTPUT is left as it was.\n";
}

TOptions ParseArguments(const std::vector<std::string>& Args)
{
    TOptions O;
    std::vector<std::string> Operands;
    bool OptionsEnded = false;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-') {
            Operands.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        const std::size_t Equals = Arg.find('=');
        const std::string Name = Arg.substr(0, Equals);
        const bool Inline = Equals != std::string::npos;
        auto Flag = [&] {
            if (Inline)
                throw EUsageError(Name + " takes no value");
        };
        auto Value = [&]() -> std::string {
            if (Inline)
                return Arg.substr(Equals + 1);
            if (I + 1 >= Args.size())
                throw EUsageError(Name + " needs a value");
            return Args[++I];
        };
        if (Name == "--help" || Name == "-h") {
            Flag();
            O.Action = TAction::Help;
        } else if (Name == "--version") {
            Flag();
            if (O.Action != TAction::Help)
                O.Action = TAction::Version;
        } else if (Name == "--verbose") {
            Flag();
            O.Verbose = true;
        } else if (Name == "--rect") {
            const std::string V = Value();
            const auto F = Fields(V, Name, ',', 4, "four whole numbers L,T,R,B");
            O.Selection = Rect(ParseWhole(F[0], Name), ParseWhole(F[1], Name), ParseWhole(F[2], Name),
                               ParseWhole(F[3], Name));
            O.HasRect = true;
        } else if (Name == "--angles") {
            const std::string V = Value();
            const auto F = Fields(V, Name, ',', 3, "three numbers X,Y,Z");
            O.AngleX = ParseReal(F[0], Name);
            O.AngleY = ParseReal(F[1], Name);
            O.AngleZ = ParseReal(F[2], Name);
        } else if (Name == "--view-depth") {
            O.ViewZ = ParseReal(Value(), Name);
        } else if (Name == "--view") {
            const std::string V = Value();
            const std::string Lower = AsciiLower(V);
            const auto F = Fields(Lower, Name, 'x', 2, "a size WxH");
            if (F[0].empty())
                throw EUsageError(Name + ": " + Quoted(V) + " is missing the width");
            if (F[1].empty())
                throw EUsageError(Name + ": " + Quoted(V) + " is missing the height");
            O.ViewW = ParseWhole(F[0], Name);
            O.ViewH = ParseWhole(F[1], Name);
            if (O.ViewW < 1 || O.ViewH < 1)
                throw EUsageError(Name + ": " + Quoted(V) + " is not a size of at least 1 x 1");
            O.HasView = true;
        } else {
            // Every option is a long one: a single dash, a dot or a slash is
            // rather a file name that happens to begin with '-'.
            const bool FileLike = Arg.rfind("--", 0) != 0 || Arg.find_first_of("./") != std::string::npos;
            throw EUsageError("unknown option " + Quoted(FileLike ? Arg : Name) +
                              (FileLike ? " (for a file of that name, put '--' before it or write " +
                                              Quoted("./" + Arg) + ")"
                                        : std::string()));
        }
    }
    if (O.Action != TAction::Render)
        return O;
    if (Operands.empty())
        throw EUsageError("missing INPUT and OUTPUT");
    if (Operands.size() == 1)
        throw EUsageError("missing OUTPUT after INPUT " + Quoted(Operands[0]));
    if (Operands.size() > 2)
        throw EUsageError("one INPUT and one OUTPUT only; " + Quoted(Operands[2]) + " is one too many");
    // No file has an empty name; said here, it is not taken for a file
    // that cannot be opened.
    if (Operands[0].empty())
        throw EUsageError("INPUT is an empty file name");
    if (Operands[1].empty())
        throw EUsageError("OUTPUT is an empty file name");
    O.Input = Operands[0];
    O.Output = Operands[1];
    O.Format = OutputFormat(O.Output);
    return O;
}

void ToBitmap24(const QImage& Picture, TBitmap& Bitmap)
{
    if (!Picture.hasAlphaChannel()) {
        Bitmap.Assign(Picture);
        Bitmap.SetPixelFormat(pf24bit);
        return;
    }
    // Qt would drop the alpha and keep the colour behind it; the views show
    // white behind a picture.
    const QImage Straight = Picture.convertToFormat(QImage::Format_ARGB32);
    QImage Flat(Picture.width(), Picture.height(), QImage::Format_BGR888);
    if (Straight.isNull() || Flat.isNull())
        throw EOutOfResources();
    for (int Y = 0; Y < Flat.height(); ++Y) {
        const QRgb* In = reinterpret_cast<const QRgb*>(Straight.constScanLine(Y));
        std::uint8_t* Out = Flat.scanLine(Y);
        for (int X = 0; X < Flat.width(); ++X) {
            const int A = qAlpha(In[X]);
            Out[3 * X] = OverWhite(qBlue(In[X]), A);
            Out[3 * X + 1] = OverWhite(qGreen(In[X]), A);
            Out[3 * X + 2] = OverWhite(qRed(In[X]), A);
        }
    }
    Bitmap.Assign(Flat);
    Bitmap.SetPixelFormat(pf24bit);
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    TOptions O;
    try {
        O = ParseArguments(Args);
    } catch (const EUsageError& E) {
        Err << Program << ": " << E.what() << "; see '" << Program << " --help'\n";
        return ExitUsage;
    }
    if (O.Action != TAction::Render) {
        // Whoever asked reads it from a pipe or a file: a full disk or a
        // closed pipe there is a failure, not a silent success.
        errno = 0;
        Out << (O.Action == TAction::Help ? UsageText() : std::string(Program) + " " + ROT3D_VERSION + "\n");
        Out.flush();
        if (!Out) {
            const int Error = errno;
            Err << Program << ": cannot write to standard output"
                << (Error != 0 ? ": " + std::generic_category().message(Error) : std::string()) << "\n";
            return ExitFailure;
        }
        return ExitOk;
    }
    QImageReader::setAllocationLimit(ReadLimitMegabytes);
    try {
        Render(O, Err);
        return ExitOk;
    } catch (const ERunError& E) {
        Err << Program << ": " << E.what() << "\n";
    } catch (const std::bad_alloc&) {
        Err << Program << ": out of memory\n";
    } catch (const std::exception& E) {
        Err << Program << ": " << E.what() << "\n";
    }
    return ExitFailure;
}

} // namespace RenderCommand
