// rot3d-render on hostile and unusual picture files, and as a Unix tool: files
// cut short in every format read, declared sizes beyond what the program
// holds, JPEG orientation tags, corrupt JPEG data, names that are not UTF-8,
// the standard streams, the encoders' settings and the WebP and TIFF round
// trips. The executable is started with fork and exec, so that its arguments
// reach it as bytes.
#include "iRotate/iRotate.h"
#include "pictures/PictureFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <cstdio> // before jpeglib.h, which needs FILE
#include <jpeglib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ROT3D_RENDER_EXE
#error "ROT3D_RENDER_EXE must name the rot3d-render executable"
#endif

namespace {

struct TRun {
    int Exit = -1;
    std::string Out, Err;
};

// A picture with detail in every channel, so that a wrong sample shows.
QImage Detailed(int W, int H)
{
    QImage Image(W, H, QImage::Format_RGB888);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            Image.setPixel(X, Y, qRgb((X * 7 + Y * 3) & 255, (X * Y) & 255, ((X ^ Y) * 5) & 255));
    return Image;
}

QByteArray Encoded(const QImage& Image, const char* Format, int Quality = -1)
{
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, Format);
    Writer.setQuality(Quality);
    EXPECT_TRUE(Writer.write(Image)) << Format << ": " << Writer.errorString().toStdString();
    return Bytes;
}

// A GIF of W x H in 40 colours, its LZW codes all 9 bits wide: a clear code
// before every 250 pixels keeps the code table from growing.
QByteArray Gif(int W, int H)
{
    QByteArray G("GIF89a");
    auto Word = [&](int V) {
        G.append(char(V & 255));
        G.append(char(V >> 8));
    };
    Word(W);
    Word(H);
    G.append("\xF7\x00\x00", 3); // global table of 256 colours
    for (int I = 0; I < 256; ++I) {
        G.append(char(I * 6));
        G.append(char(255 - I));
        G.append(char(I * 71));
    }
    G.append(",", 1);
    Word(0);
    Word(0);
    Word(W);
    Word(H);
    G.append('\0');
    G.append('\x08'); // minimum code size
    std::vector<int> Codes;
    for (int P = 0; P < W * H; ++P) {
        if (P % 250 == 0)
            Codes.push_back(256);
        Codes.push_back((P % W + 2 * (P / W)) / 3 % 40);
    }
    Codes.push_back(257);
    QByteArray Data;
    std::uint32_t Bits = 0;
    int Count = 0;
    for (const int C : Codes) {
        Bits |= std::uint32_t(C) << Count;
        Count += 9;
        while (Count >= 8) {
            Data.append(char(Bits & 255));
            Bits >>= 8;
            Count -= 8;
        }
    }
    if (Count > 0)
        Data.append(char(Bits & 255));
    for (qsizetype At = 0; At < Data.size(); At += 255) {
        const QByteArray Block = Data.mid(At, 255);
        G.append(char(Block.size()));
        G.append(Block);
    }
    G.append('\0');
    G.append(';');
    return G;
}

// rot3d-render's argument vector for execv, built before fork: the strings
// and the pointers into them (so it is neither copied nor moved).
struct TProgramArgv {
    std::vector<std::string> Strings;
    std::vector<char*> Pointers;
    explicit TProgramArgv(const std::vector<std::string>& Args) : Strings{ROT3D_RENDER_EXE}
    {
        Strings.insert(Strings.end(), Args.begin(), Args.end());
        for (std::string& A : Strings)
            Pointers.push_back(A.data());
        Pointers.push_back(nullptr);
    }
    TProgramArgv(const TProgramArgv&) = delete;
    TProgramArgv& operator=(const TProgramArgv&) = delete;
};

class PictureFilesTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;

    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    std::string Path(const std::string& Name) const { return Dir.path().toStdString() + "/" + Name; }

    // Through the system's calls, so that a name's bytes are used as given.
    void WriteBytes(const std::string& Name, const QByteArray& Bytes) const
    {
        const int Fd = open(Path(Name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(Fd, 0) << Name;
        EXPECT_EQ(write(Fd, Bytes.constData(), std::size_t(Bytes.size())), Bytes.size()) << Name;
        close(Fd);
    }

    QByteArray ReadBytes(const std::string& Name) const
    {
        const int Fd = open(Path(Name).c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            return "<missing>";
        QByteArray Bytes;
        char Buffer[4096];
        for (ssize_t Got; (Got = read(Fd, Buffer, sizeof Buffer)) > 0;)
            Bytes.append(Buffer, Got);
        close(Fd);
        return Bytes;
    }

    // The folder's names as bytes, sorted.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> Names;
        DIR* D = opendir(Dir.path().toLocal8Bit().constData());
        if (D == nullptr)
            return Names;
        while (const dirent* E = readdir(D))
            if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0)
                Names.push_back(E->d_name);
        closedir(D);
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    // Runs the program in the scratch folder with Args as bytes. Standard
    // input is the file StdinFile, or a pipe holding StdinPipe; standard
    // output is collected through a pipe.
    TRun Run(const std::vector<std::string>& Args, const std::string& StdinFile = "",
             const QByteArray& StdinPipe = QByteArray()) const
    {
        TRun R;
        const std::string ErrFile = Path(".stderr");
        int OutPipe[2], InPipe[2] = {-1, -1};
        if (pipe(OutPipe) != 0)
            return R;
        if (!StdinPipe.isEmpty()) {
            EXPECT_LT(StdinPipe.size(), 60000) << "must fit in the pipe";
            if (pipe(InPipe) != 0 || write(InPipe[1], StdinPipe.constData(), std::size_t(StdinPipe.size())) !=
                                         StdinPipe.size())
                return R;
            close(InPipe[1]);
        }
        const std::string DirPath = Dir.path().toStdString();
        const TProgramArgv Argv(Args);
        const pid_t Child = fork();
        if (Child == 0) {
            if (chdir(DirPath.c_str()) != 0)
                _exit(126);
            const int In = InPipe[0] >= 0 ? InPipe[0]
                                          : open(StdinFile.empty() ? "/dev/null" : StdinFile.c_str(), O_RDONLY);
            const int Err = open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (In < 0 || Err < 0 || dup2(In, 0) < 0 || dup2(OutPipe[1], 1) < 0 || dup2(Err, 2) < 0)
                _exit(126);
            close(OutPipe[0]);
            execv(Argv.Pointers[0], Argv.Pointers.data());
            _exit(127);
        }
        close(OutPipe[1]);
        if (InPipe[0] >= 0)
            close(InPipe[0]);
        char Buffer[4096];
        for (ssize_t Got; (Got = read(OutPipe[0], Buffer, sizeof Buffer)) > 0;)
            R.Out.append(Buffer, std::size_t(Got));
        close(OutPipe[0]);
        int Status = 0;
        if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
            return R;
        R.Exit = WEXITSTATUS(Status);
        R.Err = ReadBytes(".stderr").toStdString();
        unlink(ErrFile.c_str());
        return R;
    }

    // Runs the program with Args, standard input a pipe fed Head and then
    // zeros up to Total bytes, for as long as the program reads, and
    // TMPDIR the folder "tmp". Fed: the bytes that went into the pipe.
    TRun RunOnStream(const std::vector<std::string>& Args, const QByteArray& Head, std::int64_t Total,
                     std::int64_t& Fed) const
    {
        TRun R;
        Fed = 0;
        const std::string OutFile = Path(".stdout"), ErrFile = Path(".stderr"), Tmp = Path("tmp");
        int InPipe[2];
        if (pipe(InPipe) != 0)
            return R;
        const TProgramArgv Argv(Args);
        const std::string DirPath = Dir.path().toStdString();
        const pid_t Child = fork();
        if (Child == 0) {
            const int Out = open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int Err = open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (chdir(DirPath.c_str()) != 0 || setenv("TMPDIR", Tmp.c_str(), 1) != 0 || Out < 0 || Err < 0 ||
                dup2(InPipe[0], 0) < 0 || dup2(Out, 1) < 0 || dup2(Err, 2) < 0)
                _exit(126);
            close(InPipe[1]);
            execv(Argv.Pointers[0], Argv.Pointers.data());
            _exit(127);
        }
        close(InPipe[0]);
        // The program's end is seen as a failed write, not a signal here.
        const sighandler_t Previous = signal(SIGPIPE, SIG_IGN);
        std::vector<char> Chunk(std::size_t(1) << 16, '\0');
        for (bool First = true; Fed < Total; First = false) {
            const QByteArray Bytes = First ? Head : QByteArray::fromRawData(Chunk.data(), qsizetype(Chunk.size()));
            const ssize_t Put = write(InPipe[1], Bytes.constData(), std::size_t(Bytes.size()));
            if (Put < 0 && errno == EINTR)
                continue;
            if (Put <= 0)
                break;
            Fed += Put;
        }
        close(InPipe[1]);
        signal(SIGPIPE, Previous);
        int Status = 0;
        if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
            return R;
        R.Exit = WEXITSTATUS(Status);
        R.Out = ReadBytes(".stdout").toStdString();
        R.Err = ReadBytes(".stderr").toStdString();
        unlink(OutFile.c_str());
        unlink(ErrFile.c_str());
        return R;
    }

    // A failure: status 1, one line on standard error holding Part, nothing
    // on standard output, and the folder as it was.
    void ExpectFailure(const std::vector<std::string>& Args, const std::string& Part)
    {
        const QByteArray Precious("precious bytes\n");
        WriteBytes("out.png", Precious);
        const std::vector<std::string> Before = Listing();
        const TRun R = Run(Args);
        EXPECT_EQ(R.Exit, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err.find('\n'), R.Err.size() - 1) << "one line: " << R.Err;
        EXPECT_NE(R.Err.find(Part), std::string::npos) << R.Err;
        EXPECT_EQ(ReadBytes("out.png"), Precious);
        EXPECT_EQ(Listing(), Before);
    }
};

// ------------------------------------------------------------ cut short

// Every format read, cut in its header, in its pixel data and just before the
// pixel data ends: the file ends before the picture does, whatever the
// decoder would have made of the rest.
TEST_F(PictureFilesTest, PicturesCutShortFailInEveryFormat)
{
    const QImage Picture = Detailed(27, 15);
    QImage Palette = Picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    ASSERT_GT(Palette.colorCount(), 16);
    struct TCase {
        std::string Name;
        QByteArray Bytes;
        std::vector<qsizetype> Cuts; // bytes kept; negative: counted from the end
    };
    const QByteArray Bmp24 = Encoded(Picture, "bmp"), Bmp8 = Encoded(Palette, "bmp");
    ASSERT_EQ(Bmp24[28], 24);
    ASSERT_EQ(Bmp8[28], 8);
    const std::vector<TCase> Cases = {
        // The BMP rows end the file: one byte less is one pixel less.
        {"bmp24.bmp", Bmp24, {20, 60, Bmp24.size() / 2, -14, -1}},
        {"bmp8.bmp", Bmp8, {40, Bmp8.size() - 200, -1}},
        // Its trailer and its last block's end byte are no pixels.
        {"gif.gif", Gif(27, 15), {10, 800, -100, -4}},
        {"png.png", Encoded(Picture, "png"), {30, 100, -40}},
        {"jpeg.jpg", Encoded(Picture, "jpeg", 95), {100, -300, -20}},
        {"ppm.ppm", Encoded(Picture, "ppm"), {10, 600, -1}},
        {"tiff.tif", Encoded(Picture, "tiff"), {6, 100, 600}},
        {"webp.webp", Encoded(Picture, "webp", 100), {20, 100, -10}},
        {"xpm.xpm", Encoded(Palette, "xpm"), {100, -200}},
    };
    for (const TCase& C : Cases) {
        ASSERT_FALSE(C.Bytes.isEmpty()) << C.Name;
        WriteBytes(C.Name, C.Bytes);
        const TRun Whole = Run({C.Name, "whole.png"});
        ASSERT_EQ(Whole.Exit, 0) << C.Name << ": " << Whole.Err;
        for (const qsizetype Cut : C.Cuts) {
            const qsizetype Kept = Cut < 0 ? C.Bytes.size() + Cut : Cut;
            SCOPED_TRACE(C.Name + " cut to " + std::to_string(Kept) + " of " + std::to_string(C.Bytes.size()));
            WriteBytes("cut", C.Bytes.first(Kept));
            ExpectFailure({"cut", "out.png"}, "the file ends before the picture does");
        }
    }
}

// Pictures of a pixel or two, their files shorter than the first bytes some
// readers look at to know a format: they read whole, and cut by a byte they
// still end before the picture does.
TEST_F(PictureFilesTest, TinyPicturesRead)
{
    const struct {
        const char* Name;
        QByteArray Bytes;
        QSize Size; // none: the file is cut short
        QRgb First;
    } Cases[] = {
        {"p6.ppm", QByteArray("P6 1 1 255\n\x10\x20\x30"), {1, 1}, qRgb(0x10, 0x20, 0x30)},
        {"p6-two.ppm", QByteArray("P6 2 1 255\n\x10\x20\x30\x40\x50\x60"), {2, 1}, qRgb(0x10, 0x20, 0x30)},
        {"p5.pgm", QByteArray("P5 1 1 255\n\x80"), {1, 1}, qRgb(0x80, 0x80, 0x80)},
        {"p4.pbm", QByteArray("P4 1 1\n\x80"), {1, 1}, qRgb(0, 0, 0)},
        {"p3.ppm", QByteArray("P3 1 1 255 1 2 3\n"), {1, 1}, qRgb(1, 2, 3)},
        {"p6-cut.ppm", QByteArray("P6 1 1 255\n\x10\x20"), {}, 0},
        {"p5-cut.pgm", QByteArray("P5 1 1 255\n"), {}, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteBytes(C.Name, C.Bytes);
        if (!C.Size.isValid()) {
            ExpectFailure({C.Name, "out.png"}, "the file ends before the picture does");
            continue;
        }
        const TRun R = Run({C.Name, "tiny.png"});
        ASSERT_EQ(R.Exit, 0) << R.Err;
        const QImage Got(QString::fromStdString(Path("tiny.png")));
        EXPECT_EQ(Got.size(), C.Size);
        EXPECT_EQ(Got.pixel(0, 0), C.First);
    }
}

// ------------------------------------------------------------ sizes

// A small PNG whose IHDR declares W x H, its checksum made right again.
QByteArray PngDeclaring(std::uint32_t W, std::uint32_t H)
{
    QByteArray Png = Encoded(Detailed(8, 8), "png");
    EXPECT_EQ(Png.mid(12, 4), "IHDR");
    const auto Put32 = [&](qsizetype At, std::uint32_t V) {
        for (int I = 0; I < 4; ++I)
            Png[At + I] = char(V >> (24 - 8 * I));
    };
    Put32(16, W);
    Put32(20, H);
    std::uint32_t Crc = 0xFFFFFFFFu;
    for (qsizetype I = 12; I < 29; ++I) {
        Crc ^= std::uint8_t(Png[I]);
        for (int K = 0; K < 8; ++K)
            Crc = Crc & 1 ? (Crc >> 1) ^ 0xEDB88320u : Crc >> 1;
    }
    Put32(29, ~Crc);
    return Png;
}

// A 24-bit BMP header alone, declaring W x H (a negative H: top-down).
QByteArray BmpDeclaring(std::int32_t W, std::int32_t H)
{
    QByteArray Bmp = Encoded(Detailed(2, 2), "bmp").first(54);
    for (int I = 0; I < 4; ++I) {
        Bmp[18 + I] = char(std::uint32_t(W) >> (8 * I));
        Bmp[22 + I] = char(std::uint32_t(H) >> (8 * I));
    }
    return Bmp;
}

// A PNG header claiming more pixels than the bitmap layer holds: refused with
// its size as soon as the header is read, even when the selection is small;
// as is a JPEG too short for the pixels it declares.
TEST_F(PictureFilesTest, DeclaredSizeBeyondTheLimitIsRefusedBeforeDecoding)
{
    WriteBytes("huge.png", PngDeclaring(22000, 22000));

    // A BMP header alone, claiming 16000 x 12000 pixels of 24 bits.
    WriteBytes("bomb.bmp", BmpDeclaring(16000, 12000));
    // Headers Qt's readers give no size for: the size is read here.
    WriteBytes("bigger.bmp", BmpDeclaring(30000, -30000));
    WriteBytes("bomb.ppm", "P6\n# made by hand\n60000 60000\n255\n");
    WriteBytes("empty.png", "");

    // The limit of the machines these were first refused on, whatever this
    // one's memory.
    const std::string Limit = "--memory-limit=512M";
    ExpectFailure({Limit, "bigger.bmp", "out.png"}, "the picture is 30000 x 30000 pixels, 2575 MiB in memory");
    ExpectFailure({Limit, "bomb.ppm", "out.png"}, "the picture is 60000 x 60000 pixels, ");
    ExpectFailure({"empty.png", "out.png"}, "cannot read 'empty.png' as a picture: the file is empty");
    ExpectFailure({Limit, "huge.png", "out.png"}, "'huge.png': the picture is 22000 x 22000 pixels, ");
    ExpectFailure({Limit, "--rect", "0,0,100,100", "huge.png", "out.png"}, "the picture is 22000 x 22000 pixels, ");
    ExpectFailure({Limit, "bomb.bmp", "out.png"}, "the picture is 16000 x 12000 pixels, ");
    const TRun R = Run({Limit, "huge.png", "out.png"});
    EXPECT_NE(R.Err.find("more than the 512 MiB this program holds (--memory-limit raises it)"), std::string::npos)
        << R.Err;

    // JPEGs far shorter than their frames could be coded in, within the
    // limit: a few hundred bytes declaring 65280 x 2053 pixels, sequential
    // (two bits a block at least) and progressive (one), cost their header.
    for (const bool Progressive : {false, true}) {
        SCOPED_TRACE(Progressive ? "progressive" : "sequential");
        QByteArray Jpeg;
        QBuffer Buffer(&Jpeg);
        Buffer.open(QIODevice::WriteOnly);
        QImageWriter Writer(&Buffer, "jpeg");
        Writer.setProgressiveScanWrite(Progressive);
        ASSERT_TRUE(Writer.write(Detailed(16, 16)));
        const qsizetype Sof = Jpeg.indexOf(Progressive ? "\xFF\xC2" : "\xFF\xC0");
        ASSERT_GT(Sof, 0);
        Jpeg.replace(Sof + 5, 4, QByteArray("\x08\x05\xFF\x00", 4)); // 2053 rows of 65280
        WriteBytes("short.jpg", Jpeg);
        // 4:2:0: the blue and red differences have 4080 x 129 blocks.
        ExpectFailure({"short.jpg", "out.png"},
                      "cannot read 'short.jpg' as a picture: the file ends before the picture does: " +
                          std::to_string(Jpeg.size()) + " bytes, where 65280 x 2053 pixels take at least " +
                          std::to_string(4080 * 129 * (Progressive ? 1 : 2) / 8));
        // Bytes that start no marker before the frame, which libjpeg skips
        // with a warning, hide it from no weighing.
        Jpeg.insert(Sof, QByteArray(9, '\x01'));
        WriteBytes("short.jpg", Jpeg);
        ExpectFailure({"short.jpg", "out.png"}, "the file ends before the picture does: " +
                                                    std::to_string(Jpeg.size()) + " bytes, where 65280 x 2053");
    }
}

// A W x H CMYK JPEG (Adobe's inverted CMYK, as photo editors write it),
// which Qt's writer cannot make; its inks vary across the picture.
QByteArray CmykJpeg(int W, int H)
{
    jpeg_compress_struct Info{};
    jpeg_error_mgr Errors{};
    Info.err = jpeg_std_error(&Errors);
    jpeg_create_compress(&Info);
    unsigned char* Out = nullptr;
    unsigned long Size = 0;
    jpeg_mem_dest(&Info, &Out, &Size);
    Info.image_width = JDIMENSION(W);
    Info.image_height = JDIMENSION(H);
    Info.input_components = 4;
    Info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 90, TRUE);
    jpeg_start_compress(&Info, TRUE);
    std::vector<JSAMPLE> Row(std::size_t(W) * 4);
    while (Info.next_scanline < Info.image_height) {
        const int Y = int(Info.next_scanline);
        for (int X = 0; X < W; ++X)
            for (int C = 0; C < 4; ++C)
                Row[std::size_t(X * 4 + C)] = JSAMPLE((X * 7 + Y * 5 + C * 60) % 256);
        JSAMPROW Rows[1] = {Row.data()};
        jpeg_write_scanlines(&Info, Rows, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    QByteArray Bytes(reinterpret_cast<const char*>(Out), qsizetype(Size));
    std::free(Out);
    return Bytes;
}

// CMYK JPEGs go to Qt's reader, which decodes them into 4 bytes a pixel and
// hears only the first of libjpeg's warnings: weighed at those 4 bytes, and
// their data checked as any JPEG's, so that a stray byte in the header (the
// one warning Qt then hears) hides no data cut short.
TEST_F(PictureFilesTest, CmykJpegsAreWeighedAndCheckedAsTheyAreRead)
{
    const QByteArray Cmyk = CmykJpeg(64, 64);
    WriteBytes("cmyk.jpg", Cmyk);
    const TRun Whole = Run({"cmyk.jpg", "whole.png"});
    ASSERT_EQ(Whole.Exit, 0) << Whole.Err;

    const qsizetype Sof = Cmyk.indexOf("\xFF\xC0");
    const qsizetype Dqt = Cmyk.indexOf("\xFF\xDB");
    ASSERT_GT(Sof, 0);
    ASSERT_GT(Dqt, 0);
    QByteArray Cut = Cmyk.first(Cmyk.size() - 200);
    WriteBytes("cut.jpg", Cut);
    ExpectFailure({"cut.jpg", "out.png"}, "'cut.jpg'");
    Cut.insert(Dqt, QByteArray(9, '\x01'));
    WriteBytes("stray.jpg", Cut);
    ExpectFailure({"stray.jpg", "out.png"}, "'stray.jpg'");

    // 2816 x 61441 pixels take 495 MiB at 3 bytes and 661 at 4: beyond a
    // limit of 512 MiB as Qt holds them, refused from the header even with
    // stray bytes hiding the frame from a walk that stopped at them.
    QByteArray Huge = Cmyk;
    Huge.replace(Sof + 5, 4, QByteArray("\xF0\x01\x0B\x00", 4));
    Huge.insert(Dqt, QByteArray(9, '\x01'));
    WriteBytes("huge.jpg", Huge);
    ExpectFailure({"--memory-limit=512M", "huge.jpg", "out.png"}, "the picture is 2816 x 61441 pixels, 661 MiB in memory");
}

// Headers declaring sizes whose bytes do not fit 64 bits, or only just: each
// is refused with the size it declares, never let through by a product
// that wrapped round.
TEST_F(PictureFilesTest, OverflowingDeclaredSizesAreRefusedWithTheirSize)
{
    QByteArray Jpeg = Encoded(Detailed(8, 8), "jpeg");
    const qsizetype Sof = Jpeg.indexOf("\xFF\xC0");
    ASSERT_GT(Sof, 0);
    Jpeg.replace(Sof + 5, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
    QByteArray Gif89 = Gif(2, 2);
    ASSERT_EQ(Gif89[781], ',');
    Gif89.replace(6, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
    Gif89.replace(786, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
    const struct {
        const char* Name;
        QByteArray Bytes;
        std::string Size;
    } Cases[] = {
        {"p6.ppm", "P6 1099511627776 4194304\n255\n", "1099511627776 x 4194304"},
        {"p6-max.ppm", "P6\n9223372036854775807 9223372036854775807\n255\n",
         "9223372036854775807 x 9223372036854775807"},
        {"p5-digits.pgm", "P5 000123456789012345678901234567890 7\n255\n", "123456789012345678901234567890 x 7"},
        {"p4.pbm", "P4\n# comment\n4294967296 4294967296\n", "4294967296 x 4294967296"},
        {"p3.ppm", "P3 4294967295 2147483648 255\n", "4294967295 x 2147483648"},
        {"max.bmp", BmpDeclaring(0x7FFFFFFF, std::int32_t(0x80000000u)), "2147483647 x 2147483648"},
        {"max.png", PngDeclaring(0x7FFFFFFF, 0x7FFFFFFF), "2147483647 x 2147483647"},
        {"max.jpg", Jpeg, "65535 x 65535"},
        {"max.gif", Gif89, "65535 x 65535"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteBytes(C.Name, C.Bytes);
        ExpectFailure({"--memory-limit=512M", C.Name, "out.png"},
                      "cannot read '" + std::string(C.Name) + "': the picture is " + C.Size + " pixels, ");
    }
}

// JPEG is read by libjpeg straight into 24 bits: every kind Qt writes must
// come out as the pixels Qt's own reader gives.
TEST_F(PictureFilesTest, JpegReadsAsQtReadsIt)
{
    const QImage Colour = Detailed(67, 45);
    const struct {
        const char* What;
        QImage Picture;
        bool Progressive;
        int Quality;
    } Cases[] = {
        {"baseline", Colour, false, 75},
        {"fine", Colour, false, 98},
        {"progressive", Colour, true, 80},
        {"grey", Colour.convertToFormat(QImage::Format_Grayscale8), false, 85},
        {"one pixel", Colour.copy(0, 0, 1, 1), false, 75},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        QBuffer Buffer;
        Buffer.open(QIODevice::WriteOnly);
        QImageWriter Writer(&Buffer, "jpeg");
        Writer.setQuality(C.Quality);
        Writer.setProgressiveScanWrite(C.Progressive);
        ASSERT_TRUE(Writer.write(C.Picture));
        WriteBytes("in.jpg", Buffer.data());
        const QImage Ours = ReadPicture(Path("in.jpg"), TLibraryLog());
        EXPECT_EQ(Ours.convertToFormat(QImage::Format_BGR888),
                  QImage(QString::fromStdString(Path("in.jpg"))).convertToFormat(QImage::Format_BGR888));
    }
}

// A JPEG segment: its marker, its length and Content.
QByteArray Segment(char Marker, const QByteArray& Content)
{
    const qsizetype Length = Content.size() + 2;
    return QByteArray("\xFF", 1) + Marker + char(Length >> 8) + char(Length & 255) + Content;
}

// An APP1 segment of Exif data whose first directory holds one entry, the
// orientation Value as a SHORT (type 3) or a LONG (type 4), in Intel or
// Motorola byte order.
QByteArray ExifSegment(std::uint32_t Value, std::uint32_t Type = 3, bool Intel = false)
{
    QByteArray Tiff(Intel ? "II" : "MM");
    const auto Put = [&](std::uint32_t V, int Bytes) {
        for (int I = 0; I < Bytes; ++I)
            Tiff.append(char((V >> (8 * (Intel ? I : Bytes - 1 - I))) & 255));
    };
    Put(42, 2);
    Put(8, 4); // the first directory, right after this header
    Put(1, 2);
    Put(0x0112, 2);
    Put(Type, 2);
    Put(1, 4);
    Put(Value, Type == 3 ? 2 : 4);
    Put(0, Type == 3 ? 2 : 0);
    Put(0, 4); // no next directory
    return Segment('\xE1', QByteArray("Exif\0\0", 6) + Tiff);
}

// The orientation tag is applied to the decoded pixels as a viewer applies
// it, whichever integer type holds it and wherever its segment sits after
// another APP1 segment (XMP); Exif data cut short leave the picture as
// stored. Every case must give the pixels Qt's reader gives for the plain
// tag (a SHORT in the first APP1 segment) of the orientation expected.
TEST_F(PictureFilesTest, JpegOrientationIsApplied)
{
    const QByteArray Jpeg = Encoded(Detailed(13, 7), "jpeg", 90);
    ASSERT_TRUE(Jpeg.startsWith("\xFF\xD8"));
    const auto After = [&](const QByteArray& Segments) { return QByteArray(Jpeg).insert(2, Segments); };
    const auto Shown = [&](std::uint32_t Orientation) {
        WriteBytes("want.jpg", After(ExifSegment(Orientation)));
        QImageReader Reader(QString::fromStdString(Path("want.jpg")));
        Reader.setAutoTransform(true);
        return Reader.read().convertToFormat(QImage::Format_BGR888);
    };
    constexpr char XmpContent[] = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
    const QByteArray Xmp = Segment('\xE1', QByteArray(XmpContent, sizeof XmpContent - 1));
    QByteArray CutShort = ExifSegment(6);
    CutShort[19] = 2; // two entries declared, one there
    const struct {
        std::string What;
        QByteArray Segments;
        std::uint32_t Shows;
    } Cases[] = {
        {"1", ExifSegment(1), 1},
        {"2", ExifSegment(2, 3, true), 2},
        {"3", ExifSegment(3), 3},
        {"4", ExifSegment(4, 3, true), 4},
        {"5", ExifSegment(5), 5},
        {"6", ExifSegment(6, 3, true), 6},
        {"7", ExifSegment(7), 7},
        {"8", ExifSegment(8, 3, true), 8},
        {"LONG", ExifSegment(6, 4, true), 6},
        {"after XMP", Xmp + ExifSegment(8), 8},
        {"cut short", CutShort, 1},
    };
    const QImage Stored = Shown(1);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const QImage Want = Shown(C.Shows);
        if (C.Shows != 1) {
            ASSERT_NE(Want, Stored) << "Qt must turn the plain tag";
        }
        WriteBytes("in.jpg", After(C.Segments));
        const QImage Ours = ReadPicture(Path("in.jpg"), TLibraryLog());
        EXPECT_EQ(Ours.format(), QImage::Format_BGR888);
        EXPECT_EQ(Ours, Want);
    }
}

// ------------------------------------------------------------ corrupt data

// Zeros in the middle of a JPEG's scan: libjpeg decodes on with guesses and
// says so; the run fails with its words.
TEST_F(PictureFilesTest, CorruptJpegDataFailsWithTheDecodersReason)
{
    QByteArray Jpeg = Encoded(Detailed(64, 48), "jpeg", 95);
    const qsizetype Scan = Jpeg.indexOf("\xFF\xDA");
    ASSERT_GT(Scan, 0);
    const qsizetype From = Scan + (Jpeg.size() - Scan) / 3;
    Jpeg.replace(From, 300, QByteArray(300, '\0'));
    WriteBytes("bad.jpg", Jpeg);
    ExpectFailure({"bad.jpg", "out.png"}, "rot3d-render: cannot decode 'bad.jpg': Corrupt JPEG data: ");

    // A marker in the middle of the scan ends its data early: corrupt data
    // too, not a file that ends before its picture does.
    Jpeg = Encoded(Detailed(64, 48), "jpeg", 95);
    Jpeg.replace(Scan + (Jpeg.size() - Scan) / 3, 2, QByteArray("\xFF\xD9", 2));
    WriteBytes("bad.jpg", Jpeg);
    ExpectFailure({"bad.jpg", "out.png"},
                  "rot3d-render: cannot decode 'bad.jpg': Corrupt JPEG data: premature end of data segment");
}

// ------------------------------------------------------------ names

// A Latin-1 name is no UTF-8: read and written under exactly its bytes.
TEST_F(PictureFilesTest, NamesThatAreNotUtf8AreKeptByteForByte)
{
    const std::string In = "caf\xE9.png", Out = "r\xE9sultat.png";
    WriteBytes(In, Encoded(Detailed(20, 10), "png"));
    const TRun R = Run({"--angles", "0,0,30", In, Out});
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Listing(), (std::vector<std::string>{In, Out}));
    EXPECT_TRUE(ReadBytes(Out).startsWith("\x89PNG"));
    // QTemporaryDir would take these names through the locale, and miss them.
    for (const std::string& Name : {In, Out})
        unlink(Path(Name).c_str());
}

// ------------------------------------------------------------ streams

// '-' reads standard input (a file or a pipe) and writes standard output,
// the same bytes as with files.
TEST_F(PictureFilesTest, StandardInputAndOutput)
{
    const QByteArray Png = Encoded(Detailed(40, 30), "png");
    WriteBytes("in.png", Png);
    const std::vector<std::string> Angles{"--angles", "10,20,30"};
    auto With = [&](std::vector<std::string> Args) {
        Args.insert(Args.begin(), Angles.begin(), Angles.end());
        return Args;
    };
    ASSERT_EQ(Run(With({"in.png", "file.png"})).Exit, 0);
    const QByteArray Want = ReadBytes("file.png");

    TRun R = Run(With({"-", "stdin.png"}), Path("in.png"));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(ReadBytes("stdin.png"), Want);

    R = Run(With({"-", "piped.png"}), "", Png);
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(ReadBytes("piped.png"), Want);

    R = Run(With({"--format", "png", "in.png", "-"}));
    ASSERT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(QByteArray::fromStdString(R.Out), Want);

    // A picture cut short on standard input says so too.
    R = Run(With({"-", "out.png"}), "", Png.first(Png.size() / 2));
    EXPECT_EQ(R.Exit, 1);
    EXPECT_EQ(R.Err, "rot3d-render: cannot read standard input as a picture: the file ends before the picture does\n");

    R = Run(With({"in.png", "-"}));
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Err.rfind("rot3d-render: OUTPUT '-' is standard output: name its format with --format", 0), 0u)
        << R.Err;
}

// An endless stream is read no further than its first bytes when they are
// no picture's: 64 MiB of zeros stand for /dev/zero, and for the rest of a
// PNG, PPM, GIF, TIFF or JPEG whose signature they follow; a stream that could be a picture, no
// further than the largest picture the program holds could take. The
// program stops reading, says why in one line and keeps no temporary file.
TEST_F(PictureFilesTest, StreamsAreReadNoFurtherThanAPictureReaches)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir("tmp"));
    constexpr std::int64_t MiB = std::int64_t(1) << 20;
    const std::string CannotRead = "cannot read standard input as a picture: ";
    const struct {
        const char* Name;
        QByteArray Head;
        std::int64_t Total;
        std::string Line;
    } Cases[] = {
        {"zeros", QByteArray(1, '\0'), 64 * MiB, CannotRead + "Unsupported image format"},
        {"png signature", "\x89PNG\r\n\x1a\n", 64 * MiB,
         CannotRead + "it begins as png but gives no size in its first 64 KiB"},
        {"ppm magic", "P6\n", 64 * MiB, CannotRead + "it begins as ppm but gives no size in its first 64 KiB"},
        {"gif signature", "GIF89a", 64 * MiB, CannotRead + "it begins as gif but gives no size in its first 64 KiB"},
        {"tiff signature", QByteArray("II*\0", 4), 64 * MiB,
         CannotRead + "it begins as tiff but its first directory is nowhere in its first 64 KiB"},
        {"big-endian tiff", QByteArray("MM\0*", 4), 64 * MiB,
         CannotRead + "it begins as tiff but its first directory is nowhere in its first 64 KiB"},
        {"jpeg signature", "\xFF\xD8\xFF", 64 * MiB,
         CannotRead + "it begins as jpeg but its segments end in its first 64 KiB"},
        {"jpeg header",
         QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20),
         64 * MiB,
         CannotRead + "it begins as jpeg but its segments end in its first 64 KiB"},
        // A segment longer than the first bytes: what follows may be a JPEG.
        {"jpeg segment", QByteArray("\xFF\xD8\xFF\xE1\xFF\xFF", 6), 600 * MiB,
         CannotRead + "it goes on past 576 MiB, more than a picture takes within the 512 MiB this program holds "
                      "(--memory-limit raises it)"},
    };
    const QByteArray Precious("precious bytes\n");
    WriteBytes("out.png", Precious);
    const std::vector<std::string> Before = Listing();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::int64_t Fed = 0;
        const TRun R = RunOnStream({"--memory-limit=512M", "-", "out.png"}, C.Head, C.Total, Fed);
        EXPECT_EQ(R.Exit, 1);
        EXPECT_EQ(R.Err, "rot3d-render: " + C.Line + "\n");
        EXPECT_LT(Fed, C.Total);
        EXPECT_EQ(ReadBytes("out.png"), Precious);
        EXPECT_EQ(Listing(), Before);
        EXPECT_TRUE(QDir(QString::fromStdString(Path("tmp"))).isEmpty());
    }
}

// ------------------------------------------------------------ encoders

// The window writes through the same function with its defaults: its file is
// byte for byte the one rot3d-render writes without options, for every
// format whose encoder takes a setting.
TEST_F(PictureFilesTest, DefaultSettingsAreTheWindowsBytes)
{
    const QImage Picture = Detailed(50, 40);
    WriteBytes("in.png", Encoded(Picture, "png"));
    TBitmap Source, Result;
    Source.Assign(Picture);
    Source.SetPixelFormat(pf24bit);
    RotateBitmapDeg(&Source, Rect(0, 0, 50, 40), &Result, 0, 0, 30, -500);
    for (const std::string Format : {"png", "jpg", "webp"}) {
        SCOPED_TRACE(Format);
        ASSERT_EQ(Run({"--angles", "0,0,30", "in.png", "cli." + Format}).Exit, 0);
        WritePicture(Result.Image(), Path("window." + Format), QByteArray::fromStdString(Format), TLibraryLog());
        EXPECT_EQ(ReadBytes("window." + Format), ReadBytes("cli." + Format));
    }
}

// Each setting reaches its encoder: a smaller file for a lower quality or a
// higher compression.
TEST_F(PictureFilesTest, QualityAndCompressionReachTheEncoder)
{
    WriteBytes("in.png", Encoded(Detailed(64, 48), "png"));
    const struct {
        std::vector<std::string> Smaller, Larger;
        std::string Output;
    } Cases[] = {
        {{"--quality", "20"}, {"--quality", "95"}, "out.jpg"},
        {{"--quality", "20"}, {"--quality", "95"}, "out.webp"},
        {{"--compression", "9"}, {"--compression", "0"}, "out.png"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Output);
        std::vector<std::string> Args = C.Smaller;
        Args.insert(Args.end(), {"in.png", C.Output});
        ASSERT_EQ(Run(Args).Exit, 0);
        const qsizetype Small = ReadBytes(C.Output).size();
        Args = C.Larger;
        Args.insert(Args.end(), {"in.png", C.Output});
        ASSERT_EQ(Run(Args).Exit, 0);
        EXPECT_LT(Small, ReadBytes(C.Output).size());
    }
}

// A write cancelled before the file is complete leaves the file the user had
// and nothing beside it, in the formats written band by band and in those
// kept whole until the end; not cancelled, it writes.
TEST_F(PictureFilesTest, ACancelledWriteLeavesTheOldFile)
{
    const QImage Picture = Detailed(300, 200);
    for (const std::string Format : {"png", "jpg", "bmp"}) {
        SCOPED_TRACE(Format);
        const std::string Name = "kept." + Format;
        WriteBytes(Name, "the user's own bytes");
        const std::atomic<bool> Cancelled{true}, Going{false};
        EXPECT_FALSE(WritePicture(Picture, TPictureFile{Path(Name)}, QByteArray::fromStdString(Format),
                                  TLibraryLog(), TWriteSettings(), Cancelled));
        EXPECT_EQ(ReadBytes(Name), QByteArray("the user's own bytes"));
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromStdString(Name)});
        EXPECT_TRUE(WritePicture(Picture, TPictureFile{Path(Name)}, QByteArray::fromStdString(Format),
                                 TLibraryLog(), TWriteSettings(), Going));
        EXPECT_NE(ReadBytes(Name), QByteArray("the user's own bytes"));
        QFile::remove(QString::fromStdString(Path(Name)));
    }
}

// WebP (lossless at quality 100) and TIFF: written and read back, every pixel
// the rendering's.
TEST_F(PictureFilesTest, WebpAndTiffRoundTrip)
{
    WriteBytes("in.png", Encoded(Detailed(64, 48), "png"));
    ASSERT_EQ(Run({"--angles", "0,0,30", "in.png", "want.png"}).Exit, 0);
    const QImage Want = QImage(QString::fromStdString(Path("want.png"))).convertToFormat(QImage::Format_RGB888);
    for (const std::string Output : {"out.webp", "out.tif"}) {
        SCOPED_TRACE(Output);
        TRun R = Run({"--quality", "100", "--angles", "0,0,30", "in.png", Output});
        ASSERT_EQ(R.Exit, 0) << R.Err;
        R = Run({Output, "back.png"});
        ASSERT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(QImage(QString::fromStdString(Path("back.png"))).convertToFormat(QImage::Format_RGB888), Want);
    }
}

} // namespace
