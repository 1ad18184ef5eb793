// rot3d-render run as the user runs it: the real executable in a scratch
// folder, its pictures held against what the renderer gives for the same
// picture, its failures against their exit status, their one line and an
// OUTPUT that must stay as it was. Command lines it refuses call the command
// in this process, in the same folder.
#include "iRotate/iRotate.h"
#include "iRotate/render/Kernels.h"
#include "rot3d-render/RenderCommand.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ROT3D_RENDER_EXE
#error "ROT3D_RENDER_EXE must name the rot3d-render executable"
#endif

namespace {

constexpr int PicW = 64;
constexpr int PicH = 48;

struct TLimit {
    int Resource = RLIMIT_FSIZE;
    rlim_t Value = 0; // 0: none
};

struct TResult {
    int Exit = -1;
    std::string Out, Err;
};

// A picture with detail in every channel, so that a wrong sample shows.
QImage Pattern(int W, int H)
{
    QImage Image(W, H, QImage::Format_RGB888);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            Image.setPixel(X, Y, qRgb((X * 7 + Y * 3) & 255, (X * Y) & 255, ((X ^ Y) * 5) & 255));
    return Image;
}

// 40 colours in a table (more than 16, so that BMP keeps 8 bits a pixel),
// laid out in diagonal bands.
QImage PalettePattern(int W, int H)
{
    QImage Image(W, H, QImage::Format_Indexed8);
    QList<QRgb> Table;
    for (int I = 0; I < 40; ++I)
        Table.append(qRgb(I * 6, 255 - I * 5, (I * 71) & 255));
    Image.setColorTable(Table);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            Image.setPixel(X, Y, uint((X + 2 * Y) / 3 % 40));
    return Image;
}

std::vector<std::uint8_t> Bgr(const QImage& Image)
{
    const QImage B = Image.convertToFormat(QImage::Format_BGR888);
    std::vector<std::uint8_t> Bytes;
    for (int Y = 0; Y < B.height(); ++Y)
        Bytes.insert(Bytes.end(), B.constScanLine(Y), B.constScanLine(Y) + std::size_t(B.width()) * 3);
    return Bytes;
}

std::vector<std::uint8_t> Bgr(const TBitmap& B)
{
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    std::vector<std::uint8_t> Bytes;
    for (int Y = 0; Y < B.Height(); ++Y)
        Bytes.insert(Bytes.end(), B.ScanLine(Y), B.ScanLine(Y) + std::size_t(B.Width()) * 3);
    return Bytes;
}

// "" when the decoded picture holds exactly the bitmap's pixels.
std::string Difference(const QImage& Got, const TBitmap& Want)
{
    std::ostringstream Os;
    if (Got.isNull())
        return "no picture";
    if (Got.width() != Want.Width() || Got.height() != Want.Height()) {
        Os << "size " << Got.width() << "x" << Got.height() << " vs " << Want.Width() << "x" << Want.Height();
        return Os.str();
    }
    const std::vector<std::uint8_t> A = Bgr(Got), B = Bgr(Want);
    for (std::size_t I = 0; I < A.size(); ++I)
        if (A[I] != B[I]) {
            const std::size_t Row = std::size_t(Want.Width()) * 3;
            Os << "row " << I / Row << " byte " << I % Row << ": " << int(A[I]) << " vs " << int(B[I]);
            return Os.str();
        }
    return "";
}

// The window's way to its 24-bit picture, written out here on its own.
void Source24(const QString& Path, TBitmap& Bitmap)
{
    const QImage Picture(Path);
    ASSERT_FALSE(Picture.isNull()) << Path.toStdString();
    Bitmap.Assign(Picture);
    Bitmap.SetPixelFormat(pf24bit);
}

// ------------------------------------------------------------------ output

struct TRenderCase {
    std::string Name;
    std::vector<std::string> Options;
    TRect Rect;      // as the options give it (the whole picture by default)
    long double X, Y, Z;
};

std::vector<TRenderCase> RenderCases()
{
    const TRect Whole = Rect(0, 0, PicW, PicH);
    return {
        {"defaults", {}, Whole, 0, 0, 0},
        {"inside, about Z", {"--rect", "10,5,50,40", "--angles", "0,0,30"}, Rect(10, 5, 50, 40), 0, 0, 30},
        {"dragged up and left",
         {"--rect", "50,40,10,5", "--angles", "25,-40,15"},
         Rect(50, 40, 10, 5),
         25,
         -40,
         15},
        {"past the picture, depth given",
         {"--rect", "-20,-10,90,70", "--angles", "10,20,-30", "--view-depth", "100"},
         Rect(-20, -10, 90, 70),
         10,
         20,
         -30},
        {"fractional degrees", {"--angles=0.1,+179.25,-90.125"}, Whole, 0.1L, 179.25L, -90.125L},
        {"edge-on", {"--rect", "8,8,56,40", "--angles", "60,-90,0"}, Rect(8, 8, 56, 40), 60, -90, 0},
    };
}

class CliTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // What Run starts the program with.
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();

    QString Path(const std::string& Name) const { return Dir.filePath(QString::fromStdString(Name)); }

    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    void Save(const QImage& Image, const std::string& Name, const char* Format = nullptr, int Quality = -1)
    {
        ASSERT_TRUE(Image.save(Path(Name), Format, Quality)) << Name;
    }

    void WriteBytes(const std::string& Name, const QByteArray& Bytes)
    {
        QFile F(Path(Name));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        ASSERT_EQ(F.write(Bytes), Bytes.size());
    }

    QByteArray ReadBytes(const std::string& Name) const
    {
        QFile F(Path(Name));
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
    }

    QStringList Listing() const
    {
        return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // Runs the program in the scratch folder, so that names are given and
    // reported as the user types them, under Limit as a shell's ulimit sets
    // it: RLIMIT_FSIZE makes every write beyond that many bytes fail (with
    // EFBIG rather than a signal, as a full disk would), RLIMIT_AS bounds the
    // address space. StandardOutput, when given, is the file standard output
    // goes to.
    TResult Run(const std::vector<std::string>& Args, TLimit Limit = {},
                const QString& StandardOutput = QString()) const
    {
        QProcess P;
        P.setWorkingDirectory(Dir.path());
        P.setProcessEnvironment(Environment);
        if (!StandardOutput.isEmpty())
            P.setStandardOutputFile(StandardOutput);
        if (Limit.Value > 0)
            P.setChildProcessModifier([Limit] {
                // As a shell's ulimit leaves it: the program must not die
                // of the signal the limit raises.
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit Set{Limit.Value, Limit.Value};
                setrlimit(Limit.Resource, &Set);
            });
        QStringList List;
        for (const std::string& A : Args)
            List << QString::fromStdString(A);
        P.start(QStringLiteral(ROT3D_RENDER_EXE), List);
        TResult R;
        if (!P.waitForFinished(120000) || P.exitStatus() != QProcess::NormalExit)
            return R;
        R.Exit = P.exitCode();
        R.Out = P.readAllStandardOutput().toStdString();
        R.Err = P.readAllStandardError().toStdString();
        return R;
    }

    // The command called in this process, in the scratch folder as Run runs
    // it: for a run that ends at the command line, a process of its own
    // would only cost time.
    TResult RunHere(const std::vector<std::string>& Args) const
    {
        const QString Previous = QDir::currentPath();
        EXPECT_TRUE(QDir::setCurrent(Dir.path()));
        std::ostringstream Out, Err;
        TResult R;
        R.Exit = RenderCommand::Run(Args, Out, Err);
        EXPECT_TRUE(QDir::setCurrent(Previous));
        R.Out = Out.str();
        R.Err = Err.str();
        return R;
    }

    // Every render case on one source picture: the program's output must be
    // what RotateBitmapDeg renders from the same picture, made 24-bit as the
    // window makes it, and nothing but OUTPUT may appear beside it. The
    // rendering to compare with keeps the depth at -500 whatever the case
    // gives: the depth must change nothing.
    void ExpectRenders(const std::string& Input)
    {
        TBitmap Source;
        Source24(Path(Input), Source);
        for (const TRenderCase& C : RenderCases()) {
            SCOPED_TRACE(C.Name + " on " + Input);
            std::vector<std::string> Args = C.Options;
            Args.push_back(Input);
            Args.push_back("out.png");
            QFile::remove(Path("out.png"));
            const QStringList Before = Listing();
            const TResult R = Run(Args);
            ASSERT_EQ(R.Exit, 0) << R.Err;
            EXPECT_EQ(R.Out, "");
            EXPECT_EQ(R.Err, "");
            TBitmap Want;
            RotateBitmapDeg(&Source, C.Rect, &Want, C.X, C.Y, C.Z, -500);
            EXPECT_EQ(Difference(QImage(Path("out.png")), Want), "");
            QStringList After = Listing();
            After.removeAll("out.png");
            EXPECT_EQ(After, Before);
        }
    }
};

TEST_F(CliTest, PngOutputIsTheRendererByteForByte)
{
    Save(Pattern(PicW, PicH), "in.png");
    ExpectRenders("in.png");
}

// --perspective renders the same turn's plan in perspective, --threads
// changes nothing but the time, and a perspective without the view point in
// front of the picture, or a thread count out of range, is a usage error.
TEST_F(CliTest, PerspectiveAndThreads)
{
    Save(Pattern(PicW, PicH), "in.png");
    TBitmap Source;
    Source24(Path("in.png"), Source);
    struct TRow {
        std::vector<std::string> Options;
        TTurn Turn;
    };
    const TRow Rows[] = {
        {{"--angles", "30,-20,10", "--perspective"}, TTurn{30, -20, 10, -500, TProjection::Perspective}},
        {{"--angles", "60,0,0", "--view-depth", "-40", "--perspective", "--threads", "3"},
         TTurn{60, 0, 0, -40, TProjection::Perspective}},
        {{"--angles", "30,-20,10", "--threads", "1"}, TTurn{30, -20, 10, -500, TProjection::Orthographic}},
        {{"--angles", "30,-20,10", "--threads", "7"}, TTurn{30, -20, 10, -500, TProjection::Orthographic}},
        // The samplings and smooth edges are the plan's, in either projection.
        {{"--angles", "0,0,30", "--interpolation", "nearest"},
         TTurn{0, 0, 30, -500, TProjection::Orthographic, TSampling::Nearest}},
        {{"--angles", "0,0,30", "--interpolation=bicubic", "--threads", "3"},
         TTurn{0, 0, 30, -500, TProjection::Orthographic, TSampling::Bicubic}},
        {{"--angles", "0,0,30", "--interpolation", "Bicubic"},
         TTurn{0, 0, 30, -500, TProjection::Orthographic, TSampling::Bicubic}},
        {{"--angles", "70,0,0", "--view-depth", "-60", "--perspective", "--interpolation", "area"},
         TTurn{70, 0, 0, -60, TProjection::Perspective, TSampling::Area}},
        {{"--angles", "20,30,40", "--interpolation", "bilinear", "--smooth-edges"},
         TTurn{20, 30, 40, -500, TProjection::Orthographic, TSampling::Bilinear, true}},
        {{"--angles", "40,0,10", "--perspective", "--smooth-edges", "--interpolation", "area", "--threads", "2"},
         TTurn{40, 0, 10, -500, TProjection::Perspective, TSampling::Area, true}},
    };
    for (const TRow& Row : Rows) {
        std::vector<std::string> Args = Row.Options;
        Args.insert(Args.end(), {"in.png", "out.png"});
        const TResult R = Run(Args);
        ASSERT_EQ(R.Exit, 0) << R.Err;
        TBitmap Want;
        RenderPlanned(PlanRender(Rect(0, 0, PicW, PicH), Row.Turn), &Source, &Want);
        EXPECT_EQ(Difference(QImage(Path("out.png")), Want), "") << Args[1];
    }
    const std::vector<std::string> Refused[] = {
        {"--perspective", "--view-depth", "0", "in.png", "out.png"},
        {"--perspective", "--view-depth", "10", "in.png", "out.png"},
        {"--threads", "0", "in.png", "out.png"},
        {"--threads", "1025", "in.png", "out.png"},
    };
    for (const std::vector<std::string>& Args : Refused)
        EXPECT_EQ(RunHere(Args).Exit, RenderCommand::ExitUsage) << Args[0] << " " << Args[2];
}

// Rows of any width: a box wider than a window's row, a picture sampled past
// it, in either projection and through --view, all the renderer's plan.
TEST_F(CliTest, RowsOfAnyWidth)
{
    Save(Pattern(PicW, PicH), "in.png");
    Save(Pattern(12000, 2), "wide.png");
    struct TRow {
        std::vector<std::string> Options;
        std::string Input;
        TRect Rect;
        TTurn Turn;
        int ViewW = 0, ViewH = 0;
    };
    const TTurn Flat{0, 0, 0, -500, TProjection::Orthographic};
    const TRow Rows[] = {
        {{"--rect", "0,0,20000,10"}, "in.png", Rect(0, 0, 20000, 10), Flat},
        {{"--rect", "0,0,20000,10", "--view", "12000x5"}, "in.png", Rect(0, 0, 20000, 10), Flat, 12000, 5},
        {{"--rect", "11000,0,11100,2", "--angles", "0,0,30"}, "wide.png", Rect(11000, 0, 11100, 2),
         TTurn{0, 0, 30, -500, TProjection::Orthographic}},
        {{"--angles", "50,0,0", "--perspective", "--view-depth", "-20000"}, "wide.png", Rect(0, 0, 12000, 2),
         TTurn{50, 0, 0, -20000, TProjection::Perspective}},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Options[0] + " " + Row.Options[1] + " " + Row.Input);
        TBitmap Source;
        Source24(Path(Row.Input), Source);
        std::vector<std::string> Args = Row.Options;
        Args.insert(Args.end(), {Row.Input, "out.png"});
        const TResult R = Run(Args);
        ASSERT_EQ(R.Exit, 0) << R.Err;
        TBitmap Want;
        const TRenderPlan Plan = PlanRender(Row.Rect, Row.Turn);
        if (Row.ViewW > 0)
            RenderPlannedView(Plan, &Source, &Want, Row.ViewW, Row.ViewH);
        else
            RenderPlanned(Plan, &Source, &Want);
        EXPECT_TRUE(Want.Width() > 10922 || Source.Width() > 10922);
        EXPECT_EQ(Difference(QImage(Path("out.png")), Want), "");
    }
}

// ROT3D_KERNEL forces a kernel in either projection: each one this processor
// runs writes the renderer's bytes and --verbose names it; one it lacks, or
// a name of none, is refused before the picture is read, OUTPUT untouched.
TEST_F(CliTest, ForcedKernels)
{
    Save(Pattern(PicW, PicH), "in.png");
    TBitmap Source;
    Source24(Path("in.png"), Source);
    const std::vector<TRenderKernel> Runs = SupportedRenderKernels();
    std::string Running;
    for (const TRenderKernel K : Runs)
        Running += (Running.empty() ? "" : ", ") + std::string(RenderKernelName(K));
    for (const TProjection Projection : {TProjection::Orthographic, TProjection::Perspective}) {
        TBitmap Want;
        RenderPlanned(PlanRender(Rect(0, 0, PicW, PicH), TTurn{30, -20, 10, -500, Projection}), &Source, &Want);
        for (const TRenderKernel Kernel :
             {TRenderKernel::Exact, TRenderKernel::Scalar, TRenderKernel::Avx2, TRenderKernel::Avx512}) {
            const std::string Name = RenderKernelName(Kernel);
            SCOPED_TRACE(Name + (Projection == TProjection::Perspective ? " in perspective" : ""));
            Environment.insert("ROT3D_KERNEL", QString::fromStdString(Name));
            QFile::remove(Path("out.png"));
            std::vector<std::string> Args{"--angles", "30,-20,10", "--verbose", "in.png", "out.png"};
            if (Projection == TProjection::Perspective)
                Args.insert(Args.begin(), "--perspective");
            const TResult R = Run(Args);
            if (std::find(Runs.begin(), Runs.end(), Kernel) != Runs.end()) {
                ASSERT_EQ(R.Exit, 0) << R.Err;
                EXPECT_NE(R.Err.find("rot3d-render: rendering with the " + Name + " kernel\n"), std::string::npos)
                    << R.Err;
                EXPECT_EQ(Difference(QImage(Path("out.png")), Want), "");
            } else {
                EXPECT_EQ(R.Exit, RenderCommand::ExitFailure);
                EXPECT_EQ(R.Err, "rot3d-render: ROT3D_KERNEL=" + Name + ": this processor does not run the " + Name +
                                     " kernel (it runs " + Running + ")\n");
                EXPECT_FALSE(QFile::exists(Path("out.png")));
            }
        }
    }
    Environment.insert("ROT3D_KERNEL", "sse9");
    const TResult R = Run({"in.png", "out.png"});
    EXPECT_EQ(R.Exit, RenderCommand::ExitFailure);
    EXPECT_EQ(R.Err, "rot3d-render: ROT3D_KERNEL=sse9: no such kernel (exact, scalar, avx2, avx512, avx512-gather)\n");
}

// A box of several bands in every encoder written band by band: the same
// bytes whatever the number of threads, and the PNG's pixels the renderer's
// (the JPEG's what a whole compression of them gives).
// From a JPEG, the bands are rendered while the picture's later rows still
// decode, each once the rows it reads are in: the same bytes again.
TEST_F(CliTest, BandsGiveTheSameBytesForEveryThreadCount)
{
    Save(Pattern(900, 700), "big.png");
    Save(Pattern(900, 700), "big.jpg", "JPG", 90);
    for (const std::string Input : {"big.png", "big.jpg"})
    for (const std::string Output : {"out.png", "out.jpg", "out.ppm"}) {
        TBitmap Source, Want;
        Source24(Path(Input), Source);
        RenderPlanned(PlanRender(Rect(0, 0, 900, 700), TTurn{0, 0, 30}), &Source, &Want);
        QByteArray First;
        for (const char* Threads : {"1", "2", "3", "8"}) {
            SCOPED_TRACE(Input + " to " + Output + " on " + Threads + " threads");
            const TResult R = Run({"--angles", "0,0,30", "--threads", Threads, Input, Output});
            ASSERT_EQ(R.Exit, 0) << R.Err;
            if (First.isEmpty()) {
                First = ReadBytes(Output);
            } else {
                EXPECT_EQ(ReadBytes(Output), First);
            }
        }
        if (Output == "out.png") {
            EXPECT_EQ(Difference(QImage(Path(Output)), Want), "");
        } else if (Output == "out.ppm") {
            // Written band by band, the very file Qt's writer makes.
            QByteArray Whole;
            QBuffer Buffer(&Whole);
            Buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(QImageWriter(&Buffer, "ppm").write(Want.Image()));
            EXPECT_EQ(ReadBytes(Output), Whole);
        } else {
            // Bands of 64 rows compressed apart, a restart marker between
            // each two, lose what a whole compression loses and no more.
            QByteArray Whole;
            QBuffer Buffer(&Whole);
            Buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(QImageWriter(&Buffer, "jpeg").write(Want.Image()));
            EXPECT_EQ(QImage(Path(Output)), QImage::fromData(Whole));
            const QByteArray Bytes = ReadBytes(Output);
            int Restarts = 0;
            for (qsizetype At = Bytes.indexOf(char(0xFF)); At >= 0; At = Bytes.indexOf(char(0xFF), At + 1))
                if (At + 1 < Bytes.size() && (std::uint8_t(Bytes[At + 1]) & 0xF8) == 0xD0) {
                    EXPECT_EQ(std::uint8_t(Bytes[At + 1]), 0xD0 + Restarts++ % 8);
                }
            EXPECT_EQ(Restarts, (Want.Height() + 63) / 64 - 1);
        }
    }
}

// A JPEG that fails in its last rows, after the bands have begun on the rows
// above: the failure the reading meets, as on one thread, and OUTPUT as it
// was.
TEST_F(CliTest, JpegFailingLateFailsAlikeOnEveryThreadCount)
{
    Save(Pattern(1200, 900), "whole.jpg", "JPG", 90);
    const QByteArray Whole = ReadBytes("whole.jpg");
    QByteArray Corrupt = Whole;
    // A marker no scan may hold, near the end of the scan.
    const qsizetype At = Whole.size() * 19 / 20;
    Corrupt[At] = char(0xFF);
    Corrupt[At + 1] = char(0xC4);
    WriteBytes("corrupt.jpg", Corrupt);
    WriteBytes("cut.jpg", Whole.first(Whole.size() * 19 / 20));
    const QByteArray Precious("precious bytes\n");
    for (const char* Input : {"cut.jpg", "corrupt.jpg"})
        for (const char* Angles : {"0,0,0", "0,0,30", "60,0,0"}) {
            std::string Said;
            for (const char* Threads : {"1", "3"}) {
                SCOPED_TRACE(std::string(Input) + " turned " + Angles + " on " + Threads + " threads");
                WriteBytes("out.png", Precious);
                const QStringList Before = Listing();
                const TResult R = Run({"--angles", Angles, "--threads", Threads, Input, "out.png"});
                EXPECT_EQ(R.Exit, 1);
                EXPECT_NE(R.Err.find(std::string(" '") + Input + "'"), std::string::npos) << R.Err;
                if (Said.empty())
                    Said = R.Err;
                EXPECT_EQ(R.Err, Said);
                EXPECT_EQ(ReadBytes("out.png"), Precious);
                EXPECT_EQ(Listing(), Before);
            }
        }
}

// JPEG output of every shape, a band or many, rows and columns short of a
// block: it reads back without a word from libjpeg (which rot3d-render
// would refuse), as the pixels of a whole compression by Qt's writer.
TEST_F(CliTest, JpegOutputOfAnyShapeReadsBackClean)
{
    for (const QSize Size : {QSize(1, 1), QSize(200, 1), QSize(1, 200), QSize(17, 65), QSize(300, 129)}) {
        SCOPED_TRACE(std::to_string(Size.width()) + " x " + std::to_string(Size.height()));
        const QImage Picture = Pattern(Size.width(), Size.height());
        Save(Picture, "in.png");
        ASSERT_EQ(Run({"in.png", "out.jpg"}).Exit, 0);
        const TResult Back = Run({"--verbose", "out.jpg", "back.png"});
        EXPECT_EQ(Back.Exit, 0) << Back.Err;
        EXPECT_EQ(Back.Err.find("Corrupt"), std::string::npos) << Back.Err;
        QByteArray Whole;
        QBuffer Buffer(&Whole);
        Buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&Buffer, "jpeg").write(Picture.convertToFormat(QImage::Format_RGB32)));
        EXPECT_EQ(QImage(Path("out.jpg")), QImage::fromData(Whole));
    }
}

// Compared with the rendering of the decoded JPEG: the program must add no
// loss of its own. The file has two stray bytes before its scan, a flaw
// libjpeg warns about and reads past with the picture whole: the run is as
// quiet as any other, and only --verbose passes the warning on.
TEST_F(CliTest, JpegInputIsRenderedAsDecoded)
{
    Save(Pattern(PicW, PicH), "plain.jpg", "JPG", 90);
    QByteArray Jpeg = ReadBytes("plain.jpg");
    const qsizetype Scan = Jpeg.indexOf("\xFF\xDA");
    ASSERT_GT(Scan, 0);
    WriteBytes("in.jpg", Jpeg.insert(Scan, QByteArray(2, '\0')));
    ExpectRenders("in.jpg");
    const TResult R = Run({"--verbose", "in.jpg", "out.png"});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Err.rfind("rot3d-render: reading 'in.jpg': Corrupt JPEG data: 2 extraneous bytes before marker "
                          "0xda\n",
                          0),
              0u)
        << R.Err;
}

TEST_F(CliTest, PaletteBmpInputGoesThroughItsColourTable)
{
    Save(PalettePattern(PicW, PicH), "in.bmp", "BMP");
    const QByteArray File = ReadBytes("in.bmp");
    ASSERT_GT(File.size(), 30);
    ASSERT_EQ(File[28], 8) << "the fixture must be an 8-bit palette BMP";
    ASSERT_EQ(QImage(Path("in.bmp")).format(), QImage::Format_Indexed8);
    ExpectRenders("in.bmp");
}

// The format follows OUTPUT's extension, whatever its case, for every
// lossless format the tests can read back.
TEST_F(CliTest, OutputFormatFollowsTheExtension)
{
    Save(Pattern(PicW, PicH), "in.png");
    TBitmap Source, Want;
    Source24(Path("in.png"), Source);
    RotateBitmapDeg(&Source, Rect(4, 4, 60, 44), &Want, 0, 0, 20, -500);
    const struct {
        std::string Output;
        QByteArray Magic;
    } Cases[] = {{"out.png", "\x89PNG"},
                 {"out.bmp", "BM"},
                 {"out.ppm", "P6"},
                 {"out.xpm", "/* XPM */"},
                 {"OUT.PNG", "\x89PNG"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Output);
        const TResult R = Run({"--rect", "4,4,60,44", "--angles", "0,0,20", "in.png", C.Output});
        ASSERT_EQ(R.Exit, 0) << R.Err;
        EXPECT_TRUE(ReadBytes(C.Output).startsWith(C.Magic));
        EXPECT_EQ(Difference(QImage(Path(C.Output)), Want), "");
    }
}

// --view: the box cut or widened from its top-left, white where it widens,
// as the window's right view shows it. The view is written band by band like
// the box: one far larger than the box renders under a memory limit that
// could never hold it whole, the same on any number of threads.
TEST_F(CliTest, ViewCutsOrWidensTheBoxWithWhite)
{
    Save(Pattern(PicW, PicH), "in.png");
    TBitmap Source;
    Source24(Path("in.png"), Source);
    const struct {
        std::string View;
        int W, H;
        std::vector<std::string> More;
    } Cases[] = {
        {"30x20", 30, 20, {}},
        {"300X200", 300, 200, {}},
        {"250x10", 250, 10, {}},
        // 4.3 MiB whole, in bands of at most 1 MiB.
        {"300x5000", 300, 5000, {"--memory-limit", "2M"}},
        {"300x5000", 300, 5000, {"--memory-limit", "2M", "--threads", "3"}},
        {"20x3000", 20, 3000, {"--threads", "2"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.View + " " + std::to_string(C.More.size()));
        std::vector<std::string> Args{"--rect", "50,40,10,5", "--angles", "25,-40,15", "--view", C.View};
        Args.insert(Args.end(), C.More.begin(), C.More.end());
        Args.insert(Args.end(), {"in.png", "out.png"});
        const TResult R = Run(Args);
        ASSERT_EQ(R.Exit, 0) << R.Err;
        TBitmap Want;
        RotateBitmapDeg(&Source, Rect(50, 40, 10, 5), &Want, 25, -40, 15, -500);
        Want.Canvas().Brush.Color = clWhite;
        Want.SetWidth(C.W);
        Want.SetHeight(C.H);
        EXPECT_EQ(Difference(QImage(Path("out.png")), Want), "");
    }
}

// A pixel half seen through is laid over white, channel by channel:
// c * 128 / 255 + 127, rounded; one not seen at all is white. The same for a
// picture with every pixel its own colour and for a palette picture whose
// table holds the transparency.
TEST_F(CliTest, TransparentPixelsAreLaidOverWhite)
{
    const QRgb Colours[3] = {qRgba(200, 100, 50, 128), qRgba(10, 20, 30, 0), qRgba(1, 2, 3, 255)};
    QImage Direct(3, 1, QImage::Format_ARGB32);
    QImage Palette(3, 1, QImage::Format_Indexed8);
    Palette.setColorTable({Colours[0], Colours[1], Colours[2]});
    for (int X = 0; X < 3; ++X) {
        Direct.setPixel(X, 0, Colours[X]);
        Palette.setPixel(X, 0, uint(X));
    }
    Save(Direct, "direct.png");
    Save(Palette, "palette.png");
    ASSERT_EQ(ReadBytes("palette.png")[25], 3) << "the fixture must be a palette PNG";
    for (const std::string Input : {"direct.png", "palette.png"}) {
        SCOPED_TRACE(Input);
        ASSERT_TRUE(QImage(Path(Input)).hasAlphaChannel());
        const TResult R = Run({Input, "out.png"});
        ASSERT_EQ(R.Exit, 0) << R.Err;
        const QImage Out = QImage(Path("out.png")).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(Out.size(), QSize(3, 1));
        EXPECT_EQ(Out.pixel(0, 0), qRgb(227, 177, 152));
        EXPECT_EQ(Out.pixel(1, 0), qRgb(255, 255, 255));
        EXPECT_EQ(Out.pixel(2, 0), qRgb(1, 2, 3));
    }
}

// Pixel coordinates are those of the picture as a viewer shows it: a photo
// taken sideways, left half red and right half blue, tagged to be turned 90
// degrees clockwise, is 20 wide and 40 high with red on top.
TEST_F(CliTest, OrientationTagIsApplied)
{
    QImage Image(40, 20, QImage::Format_RGB888);
    Image.fill(Qt::blue);
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 20; ++X)
            Image.setPixel(X, Y, qRgb(255, 0, 0));
    Save(Image, "plain.jpg", "JPG", 95);
    // Qt turns the pixels rather than tag them, so the tag is put in by hand:
    // an Exif segment holding orientation 6, after the JFIF segment.
    QByteArray Jpeg = ReadBytes("plain.jpg");
    ASSERT_TRUE(Jpeg.startsWith("\xFF\xD8\xFF\xE0"));
    const int AfterJfif = 4 + (uchar(Jpeg[4]) << 8 | uchar(Jpeg[5]));
    const QByteArray Exif("\xFF\xE1\x00\x22"
                          "Exif\x00\x00"
                          "MM\x00\x2A\x00\x00\x00\x08"
                          "\x00\x01"
                          "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                          "\x00\x00\x00\x00",
                          36);
    WriteBytes("in.jpg", Jpeg.insert(AfterJfif, Exif));
    ASSERT_EQ(QImageReader(Path("in.jpg")).transformation(), QImageIOHandler::TransformationRotate90);

    const TResult R = Run({"in.jpg", "out.png"});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    const QImage Out(Path("out.png"));
    ASSERT_EQ(Out.size(), QSize(20, 40));
    EXPECT_GT(qRed(Out.pixel(10, 5)), 200);
    EXPECT_LT(qBlue(Out.pixel(10, 5)), 60);
    EXPECT_GT(qBlue(Out.pixel(10, 34)), 200);
    EXPECT_LT(qRed(Out.pixel(10, 34)), 60);
}

TEST_F(CliTest, VerboseTellsTheBoundsAndStillWrites)
{
    Save(Pattern(PicW, PicH), "in.png");
    const TResult R = Run({"--verbose", "--rect", "0,0,100,50", "--angles", "0,0,90", "in.png", "out.png"});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find("bounds 25,-25,75,75 (50 x 100)"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find(" ms"), std::string::npos) << R.Err;
    EXPECT_EQ(QImage(Path("out.png")).size(), QSize(50, 100));
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput)
{
    TResult R = Run({"--help"});
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Out.rfind("Usage: rot3d-render [--rect L,T,R,B]", 0), 0u) << R.Out;
    EXPECT_NE(R.Out.find("\n  --    "), std::string::npos) << "names '--'";
    EXPECT_NE(R.Out.find("rot3d-render -h | --help | --version\n"), std::string::npos) << "names '-h'";
    EXPECT_EQ(R.Err, "");
    const TResult Short = RunHere({"-h"});
    EXPECT_EQ(Short.Exit, 0);
    EXPECT_EQ(Short.Out, R.Out);
    EXPECT_EQ(Short.Err, "");
    R = Run({"--version"});
    EXPECT_EQ(R.Exit, 0);
    EXPECT_EQ(R.Out, "rot3d-render " ROT3D_VERSION "\n");
    EXPECT_EQ(R.Err, "");
}

// Asked for by a script, they must not claim success when they could not be
// written out.
TEST_F(CliTest, HelpAndVersionFailOnAFullDisk)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    for (const std::string Option : {"--help", "--version"}) {
        SCOPED_TRACE(Option);
        const TResult R = Run({Option}, {}, "/dev/full");
        EXPECT_EQ(R.Exit, 1);
        EXPECT_EQ(R.Err, "rot3d-render: cannot write to standard output: No space left on device\n");
    }
}

// ------------------------------------------------------------------ errors

struct TErrorCase {
    std::vector<std::string> Args;
    int Exit;
    std::string Line;    // the whole of standard error, less the final newline
    bool Prefix = false; // Line is only how it starts: Qt's own words follow
};

constexpr const char* SeeHelp = "; see 'rot3d-render --help'";

std::vector<TErrorCase> ErrorCases()
{
    const auto Usage = [](std::string Text) { return "rot3d-render: " + Text + SeeHelp; };
    const auto Fail = [](std::string Text) { return "rot3d-render: " + Text; };
    return {
        {{"--frobnicate", "in.png", "out.png"}, 2, Usage("unknown option '--frobnicate'")},
        {{"-dash.png", "out.png"},
         2,
         Usage("unknown option '-dash.png' (for a file of that name, put '--' before it or write './-dash.png')")},
        {{"in.png", "out.png", "--rect"}, 2, Usage("--rect needs a value")},
        {{"--angles", "1,2", "in.png", "out.png"}, 2, Usage("--angles takes three numbers X,Y,Z, not '1,2'")},
        {{"--angles", "1,2,3x", "in.png", "out.png"}, 2, Usage("--angles: '3x' is not a number")},
        {{"--angles", "nan,0,0", "in.png", "out.png"}, 2, Usage("--angles: 'nan' is not a finite number")},
        {{"--angles", "0,-inf,0", "in.png", "out.png"}, 2, Usage("--angles: '-inf' is not a finite number")},
        {{"--view-depth", "1e99999", "in.png", "out.png"},
         2,
         Usage("--view-depth: '1e99999' is too large or too small a number")},
        {{"--rect", "0,0,3000000000,1", "in.png", "out.png"},
         2,
         Usage("--rect: '3000000000' is outside the 32-bit range")},
        {{"--rect", "0,0,1.5,1", "in.png", "out.png"}, 2, Usage("--rect: '1.5' is not a whole number")},
        {{"--rect", "1.5,0,3,4.5", "in.png", "out.png"}, 2, Usage("--rect: '1.5' is not a whole number")},
        {{"--view", "0x5", "in.png", "out.png"}, 2, Usage("--view: '0x5' is not a size of at least 1 x 1")},
        {{"--interpolation", "cubic", "in.png", "out.png"},
         2,
         Usage("--interpolation: 'cubic' is not one of nearest, bilinear, bicubic, area")},
        {{"--interpolation", "in.png", "out.png"},
         2,
         Usage("--interpolation: 'in.png' is not one of nearest, bilinear, bicubic, area")},
        {{"--smooth-edges=yes", "in.png", "out.png"}, 2, Usage("--smooth-edges takes no value")},
        {{"--view", "10x", "in.png", "out.png"}, 2, Usage("--view: '10x' is missing the height")},
        {{"--view", "X10", "in.png", "out.png"}, 2, Usage("--view: 'X10' is missing the width")},
        {{"--memory-limit", "1023K", "in.png", "out.png"}, 2, Usage("--memory-limit: '1023K' is less than 1M")},
        {{"--memory-limit", "8E", "in.png", "out.png"},
         2,
         Usage("--memory-limit: '8E' is not a size such as 800M or 4G (K, M, G and T are times 1024, 1024^2...)")},
        {{"--memory-limit", "-1G", "in.png", "out.png"},
         2,
         Usage("--memory-limit: '-1G' is not a size such as 800M or 4G (K, M, G and T are times 1024, 1024^2...)")},
        {{"--memory-limit", "8388608T", "in.png", "out.png"}, 2, Usage("--memory-limit: '8388608T' is too large")},

        {{"in.png"}, 2, Usage("missing OUTPUT after INPUT 'in.png'")},
        {{"in.png", "out.png", "more.png"}, 2, Usage("one INPUT and one OUTPUT only; 'more.png' is one too many")},
        {{"", "out.png"}, 2, Usage("INPUT is an empty file name")},
        {{"in.png", ""}, 2, Usage("OUTPUT is an empty file name")},
        {{"in.png", "out.xyz"},
         2,
         "rot3d-render: cannot write pictures of type 'xyz' (OUTPUT 'out.xyz'); writable: ",
         true},
        // Written by Qt, but not as the rendering: scaled down, or grey.
        {{"in.png", "out.ico"},
         2,
         "rot3d-render: cannot write pictures of type 'ico' (OUTPUT 'out.ico'); writable: bmp, jpeg, jpg, png, ppm",
         true},
        {{"in.png", "out.pgm"}, 2, "rot3d-render: cannot write pictures of type 'pgm' (OUTPUT 'out.pgm'); ", true},
        {{"missing.png", "out.png"}, 1, Fail("cannot read 'missing.png': No such file or directory")},
        {{"garbage.png", "out.png"}, 1, Fail("cannot read 'garbage.png' as a picture: "), true},
        // libpng would say so on standard error besides.
        {{"cut.png", "out.png"}, 1, Fail("cannot read 'cut.png' as a picture: "), true},
        // Qt decodes this one, the missing part grey, and only says so on
        // standard error.
        {{"cut.jpg", "out.png"},
         1,
         Fail("cannot decode 'cut.jpg': the file ends before the picture does (Premature end of JPEG file)")},
        {{"in.png", "nodir/out.png"}, 1, Fail("cannot write 'nodir/out.png': No such file or directory")},
        // Written by Qt, a BMP is held whole: within the memory limit (a PNG
        // or JPEG of the same box is written band by band).
        {{"--memory-limit", "512M", "--rect", "0,0,10000,20000", "in.png", "out.bmp"},
         1,
         Fail("the turned selection's box of 10000 x 20000 pixels is more than this program will hold in memory: "
              "Out of system resources")},
        {{"--rect", "10,10,10,40", "in.png", "out.png"},
         1,
         Fail("the turned selection's box 10,10,10,40 is 0 x 30 pixels: there is nothing to render")},
        {{"--rect", "0,0,2000000000,2000000000", "--angles", "0,0,45", "in.png", "out.png"},
         1,
         Fail("the turned selection reaches beyond 32-bit pixel coordinates: Range check error")},
        {{"--rect", "-2147483648,0,2147483647,10", "in.png", "out.png"},
         1,
         Fail("the selection -2147483648,0,2147483647,10 spans more than 2147483647 pixels: Integer overflow")},
        // A selection given is planned before the picture is read: a box
        // that cannot be kept costs no decoding.
        {{"--rect", "10,10,10,40", "missing.png", "out.png"},
         1,
         Fail("the turned selection's box 10,10,10,40 is 0 x 30 pixels: there is nothing to render")},
        // The whole picture is planned from the size its header declares.
        {{"--angles", "90,0,0", "cut.jpg", "out.png"},
         1,
         Fail("the turned selection's box 0,24,64,24 is 64 x 0 pixels: there is nothing to render")},
        {{"--angles", "90,0,0", "cut.png", "out.png"},
         1,
         Fail("the turned selection's box 0,24,64,24 is 64 x 0 pixels: there is nothing to render")},
    };
}

std::string Joined(const std::vector<std::string>& Args)
{
    std::string S;
    for (const std::string& A : Args)
        S += (S.empty() ? "" : " ") + A;
    return S;
}

// Each failure: its status, its one line, and OUTPUT (given or not) exactly as
// it was, with no temporary file left beside it.
TEST_F(CliTest, FailuresSayWhyAndLeaveOutputAsItWas)
{
    Save(Pattern(PicW, PicH), "in.png");
    Save(Pattern(PicW, PicH), "whole.jpg", "JPG", 90);
    Save(Pattern(12000, 2), "wide.png");
    WriteBytes("garbage.png", "this is not a picture\n");
    // Cut in the middle of the pixel data, past the headers.
    WriteBytes("cut.png", ReadBytes("in.png").first(ReadBytes("in.png").size() / 2));
    WriteBytes("cut.jpg", ReadBytes("whole.jpg").first(ReadBytes("whole.jpg").size() * 2 / 3));
    const QByteArray Precious("precious bytes\n");
    WriteBytes("out.png", Precious);
    WriteBytes("out.xyz", Precious);
    const QStringList Before = Listing();
    for (const TErrorCase& C : ErrorCases()) {
        SCOPED_TRACE(Joined(C.Args));
        // A wrong command line ends before any file is opened: those rows
        // call the command in this process.
        const TResult R = C.Exit == RenderCommand::ExitUsage ? RunHere(C.Args) : Run(C.Args);
        EXPECT_EQ(R.Exit, C.Exit);
        EXPECT_EQ(R.Out, "");
        ASSERT_FALSE(R.Err.empty());
        EXPECT_EQ(R.Err.find('\n'), R.Err.size() - 1) << "one line: " << R.Err;
        const std::string Line = R.Err.substr(0, R.Err.size() - 1);
        if (C.Prefix)
            EXPECT_EQ(Line.rfind(C.Line, 0), 0u) << Line;
        else
            EXPECT_EQ(Line, C.Line);
        EXPECT_EQ(ReadBytes("out.png"), Precious);
        EXPECT_EQ(ReadBytes("out.xyz"), Precious);
        EXPECT_EQ(Listing(), Before);
    }
}

// A write that fails partway, after the first kilobyte: OUTPUT keeps its old
// bytes, and the partial picture is gone.
TEST_F(CliTest, WriteFailingPartwayLeavesOutputAsItWas)
{
    Save(Pattern(400, 300), "in.png");
    const QByteArray Precious("precious bytes\n");
    for (const std::string Output : {"out.bmp", "out.png", "out.jpg"}) {
        SCOPED_TRACE(Output);
        WriteBytes(Output, Precious);
        const QStringList Before = Listing();
        const TResult R = Run({"--angles", "0,0,30", "in.png", Output}, {RLIMIT_FSIZE, 1024});
        EXPECT_EQ(R.Exit, 1);
        EXPECT_EQ(R.Err, "rot3d-render: cannot write '" + Output + "': File too large\n");
        EXPECT_EQ(ReadBytes(Output), Precious);
        EXPECT_EQ(Listing(), Before);
    }
}

// Names that are not plain files: a symbolic link is written through, the
// file it leads to replaced (or made, for a link that leads nowhere yet) and
// the link kept; a device or a pipe is written
// into; closed standard descriptors make no file of ours take their place.
TEST_F(CliTest, LinksDevicesAndClosedDescriptors)
{
    Save(Pattern(PicW, PicH), "in.png");
    ASSERT_EQ(Run({"in.png", "want.png"}).Exit, 0);
    const QByteArray Want = ReadBytes("want.png");

    // A link's relative target is taken from the link's folder; one that
    // leads nowhere (yet) has its file made there.
    WriteBytes("target.png", "old");
    ASSERT_TRUE(QDir(Dir.path()).mkdir("sub"));
    ASSERT_EQ(::symlink("last.png", Path("sub/next.png").toLocal8Bit().constData()), 0);
    const struct {
        const char* Link;
        const char* Target;
        const char* Written;
    } Links[] = {
        {"link.png", "target.png", "target.png"},
        {"dangling.png", "new.png", "new.png"},
        {"sub/up.png", "../from-sub.png", "from-sub.png"},
        {"chain.png", "sub/next.png", "sub/last.png"},
    };
    for (const auto& L : Links) {
        SCOPED_TRACE(L.Link);
        ASSERT_EQ(::symlink(L.Target, Path(L.Link).toLocal8Bit().constData()), 0);
        const TResult R = Run({"in.png", L.Link});
        EXPECT_EQ(R.Exit, 0) << R.Err;
        char Kept[256] = {};
        EXPECT_GT(::readlink(Path(L.Link).toLocal8Bit().constData(), Kept, sizeof Kept - 1), 0);
        EXPECT_STREQ(Kept, L.Target);
        EXPECT_EQ(ReadBytes(L.Written), Want);
    }

    ASSERT_EQ(::mkfifo(Path("pipe").toLocal8Bit().constData(), 0600), 0);
    QProcess Reader; // opens the pipe in its own process, not here
    Reader.setWorkingDirectory(Dir.path());
    Reader.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cat pipe")});
    EXPECT_EQ(Run({"--format", "png", "in.png", "pipe"}).Exit, 0);
    ASSERT_TRUE(Reader.waitForFinished());
    EXPECT_EQ(Reader.readAllStandardOutput(), Want);
    struct stat St {};
    ASSERT_EQ(::stat(Path("pipe").toLocal8Bit().constData(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode));

    const std::string Exe = ROT3D_RENDER_EXE;
    const struct {
        std::string Shell;
        int Exit;
    } Closed[] = {
        {"'" + Exe + "' in.png closed.png 2>&-", 0},
        {"'" + Exe + "' --format png in.png - >&-", 1},
    };
    for (const auto& C : Closed) {
        QProcess Shell;
        Shell.setWorkingDirectory(Dir.path());
        Shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromStdString(C.Shell)});
        ASSERT_TRUE(Shell.waitForFinished());
        EXPECT_EQ(Shell.exitCode(), C.Exit) << C.Shell;
    }
    EXPECT_EQ(ReadBytes("closed.png"), Want);
}

// A signal ignored when the program starts (nohup, a shell's trap '') leaves
// it running to the end; one that is not stops it, leaving nothing behind.
// The signal comes while the program reads its standard input: a picture
// larger than the pipe holds has gone into the pipe, so the program has
// read from it, its handlers in place, and waits for the rest.
TEST_F(CliTest, SignalsIgnoredAtStartStayIgnored)
{
    Save(Pattern(300, 300), "in.ppm");
    const QByteArray Picture = ReadBytes("in.ppm");
    const struct {
        int Signal;
        bool Ignored;
    } Cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGPIPE, true}, {SIGTERM, false}, {SIGHUP, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Signal) + (C.Ignored ? " ignored" : " not ignored"));
        QFile::remove(Path("out.png"));
        const QStringList Before = Listing();
        QProcess P;
        P.setWorkingDirectory(Dir.path());
        const int Signal = C.Signal;
        P.setChildProcessModifier([Signal, Ignored = C.Ignored] { std::signal(Signal, Ignored ? SIG_IGN : SIG_DFL); });
        P.start(QStringLiteral(ROT3D_RENDER_EXE), {QStringLiteral("--format"), QStringLiteral("png"),
                                                   QStringLiteral("-"), QStringLiteral("out.png")});
        ASSERT_TRUE(P.waitForStarted());
        P.write(Picture);
        while (P.bytesToWrite() > 0)
            ASSERT_TRUE(P.waitForBytesWritten(120000));
        ASSERT_EQ(::kill(pid_t(P.processId()), C.Signal), 0);
        P.closeWriteChannel();
        ASSERT_TRUE(P.waitForFinished(120000));
        if (C.Ignored) {
            EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(P.exitCode(), 0) << P.readAllStandardError().toStdString();
            EXPECT_EQ(QImage(Path("out.png")).size(), QSize(300, 300));
        } else {
            EXPECT_EQ(P.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(Listing(), Before);
        }
    }
}

// Whether process Pid holds open a file in Folder other than Except.
bool WritesIn(pid_t Pid, const QString& Folder, const QString& Except)
{
    const QDir Fds(QStringLiteral("/proc/%1/fd").arg(Pid));
    for (const QFileInfo& Fd : Fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString Target = Fd.symLinkTarget();
        if (Target.startsWith(Folder + "/") && Target != Except)
            return true;
    }
    return false;
}

// Killed outright while it writes (SIGKILL, which nothing can catch), the
// program leaves OUTPUT as it was and nothing beside it: what it writes has
// no name until it is complete. The view is large enough that writing it
// takes seconds, and the kill comes once the program has a file open in the
// folder besides its input.
TEST_F(CliTest, KilledOutrightLeavesNothingBeside)
{
    Save(Pattern(PicW, PicH), "in.png");
    WriteBytes("out.png", "precious");
    const QStringList Before = Listing();
    const QString Folder = QDir(Dir.path()).canonicalPath();
    QProcess P;
    P.setWorkingDirectory(Dir.path());
    P.setProcessEnvironment(Environment);
    P.start(QStringLiteral(ROT3D_RENDER_EXE), {"--compression", "9", "--threads", "1", "--view", "40000x40000",
                                               "in.png", "out.png"});
    ASSERT_TRUE(P.waitForStarted());
    const pid_t Pid = pid_t(P.processId());
    bool Writing = false;
    while (!Writing && QFileInfo::exists(QStringLiteral("/proc/%1/fd/0").arg(Pid)))
        Writing = WritesIn(Pid, Folder, Folder + "/in.png");
    ASSERT_TRUE(Writing) << "the program ended before it wrote";
    ASSERT_EQ(::kill(Pid, SIGKILL), 0);
    ASSERT_TRUE(P.waitForFinished(120000));
    EXPECT_EQ(P.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Listing(), Before);
    EXPECT_EQ(ReadBytes("out.png"), "precious");
}

// Under a bound on the address space (ulimit -v) the program does on eight
// threads whatever it does on one, and writes the same file: 300000 KiB is
// where eight threads' own malloc arenas once left no room for the bands.
TEST_F(CliTest, ThreadsFitABoundedAddressSpace)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any bound here";
#endif
    Save(Pattern(4000, 3000), "in.ppm");
    for (const rlim_t KiB : {200000, 300000, 400000}) {
        for (const std::string Format : {"jpg", "png"}) {
            SCOPED_TRACE(std::to_string(KiB) + " KiB, " + Format);
            const TLimit Limit{RLIMIT_AS, KiB * 1024};
            const TResult One = Run({"--threads", "1", "--angles", "0,0,30", "in.ppm", "one." + Format}, Limit);
            const TResult Eight = Run({"--threads", "8", "--angles", "0,0,30", "in.ppm", "eight." + Format}, Limit);
            if (KiB >= 300000) {
                EXPECT_EQ(One.Exit, 0) << One.Err;
            }
            EXPECT_EQ(Eight.Exit, One.Exit) << Eight.Err;
            if (One.Exit == 0) {
                EXPECT_EQ(ReadBytes("eight." + Format), ReadBytes("one." + Format));
            }
        }
    }
}

// --memory-limit sets the most a picture may take, in any unit: a picture of
// 1000 x 400 takes 1.5 MiB as Qt reads it, refused under 1 MiB with how to
// raise the limit, rendered under 2 MiB or more.
TEST_F(CliTest, MemoryLimitIsTheUsersToSet)
{
    Save(Pattern(1000, 400), "in.png");
    const struct {
        const char* Limit;
        int Exit;
        std::string Err;
    } Cases[] = {
        {"1M", 1,
         "rot3d-render: cannot read 'in.png': the picture is 1000 x 400 pixels, 2 MiB in memory, more than the 1 MiB "
         "this program holds (--memory-limit raises it)\n"},
        {"1048576", 1, "rot3d-render: cannot read 'in.png': the picture is 1000 x 400 pixels, 2 MiB in memory, "
                       "more than the 1 MiB this program holds (--memory-limit raises it)\n"},
        {"2M", 0, ""},
        {"2048k", 0, ""},
        {"1GiB", 0, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Limit);
        QFile::remove(Path("out.png"));
        const TResult R = Run({"--memory-limit", C.Limit, "in.png", "out.png"});
        EXPECT_EQ(R.Exit, C.Exit);
        EXPECT_EQ(R.Err, C.Err);
        if (C.Exit == 0)
            EXPECT_EQ(QImage(Path("out.png")).size(), QSize(1000, 400));
        else
            EXPECT_FALSE(QFile::exists(Path("out.png")));
    }
}

// ------------------------------------------------------------------ parsing

// Numbers are read the same whatever the locale, as long double, and a value
// may follow its option with "=".
TEST(CliArguments, NumbersAndForms)
{
    using RenderCommand::ParseArguments;
    const RenderCommand::TOptions O = ParseArguments({"--angles", "0.1,-1e-3,+7.5", "--rect=-3,+4,-5,6",
                                                      "--view-depth=-0.25e1", "--view", "7X9", "a.bmp", "b.jpeg"});
    EXPECT_EQ(O.AngleX, 0.1L);
    EXPECT_EQ(O.AngleY, -1e-3L);
    EXPECT_EQ(O.AngleZ, 7.5L);
    EXPECT_TRUE(O.HasRect);
    EXPECT_EQ(O.Selection, Rect(-3, 4, -5, 6));
    EXPECT_EQ(O.ViewZ, -2.5L);
    EXPECT_TRUE(O.HasView);
    EXPECT_EQ(O.ViewW, 7);
    EXPECT_EQ(O.ViewH, 9);
    EXPECT_EQ(O.Format, "jpeg");

    const RenderCommand::TOptions D = ParseArguments({"--", "-in.png", "dir.v2/out.PPM"});
    EXPECT_FALSE(D.HasRect);
    EXPECT_FALSE(D.HasView);
    EXPECT_EQ(D.ViewZ, -500);
    EXPECT_EQ(D.Input, "-in.png");
    EXPECT_EQ(D.Format, "ppm");

    EXPECT_THROW(ParseArguments({"in.png", "dir.png/out"}), RenderCommand::EUsageError);
    EXPECT_THROW(ParseArguments({"--angles", "0x1p3,0,0", "in.png", "out.png"}), RenderCommand::EUsageError);
    EXPECT_THROW(ParseArguments({"--angles", " 1,0,0", "in.png", "out.png"}), RenderCommand::EUsageError);
}

} // namespace
