// The redraw of the whole window, end to end: both views, as a trackbar step
// runs it. A selection larger than the view must cost about what the view
// costs, since only the view's part of the rendering is ever seen; so must
// the perspective view (Ctrl+P), which renders the same view through its
// plan. WindowStep times a slider step key to screen, in a window of up to
// 3840 x 2160 with a 4000 x 3000 photograph fully selected, in both
// projections.
//
// It runs offscreen (the default) or on an X server (QT_QPA_PLATFORM=xcb;
// bench/window_bench_xvfb.sh starts Xvfb with a 3840 x 2160 screen). What a
// step's time covers:
// - on X: from the moment the arrow key's press (and release) is handed to
//   the X server through the XTEST extension, on a connection of its own as
//   a keyboard would, until the window's every paint the key caused has been
//   flushed to the server and the server has answered a request sent after
//   them on the window's own connection (a round trip, so it has processed
//   the flushes: the pixels are in its frame buffer). In between: the server
//   delivers the key, Qt reads and dispatches it, the slider moves, both
//   views are redrawn and painted, and the events the paint posted (the
//   slider, its value box, the status line) are processed.
// - offscreen: from QTest::keyClick on the slider until the events it posted
//   are processed; the paints go to Qt's offscreen surfaces.
#include "Main/Main.h"
#include "Main/Views.h"
#include "pictures/PictureFiles.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(ROT3D_BENCH_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/uio.h>
#define ROT3D_BENCH_ON_X 1
#endif

namespace {

std::unique_ptr<TForm1> Form;

// Selects From-To with the mouse handlers, then turns it (30, 40, 50).
void Prepare(TPoint From, TPoint To)
{
    Form->TrackX->SetPosition(0);
    Form->TrackY->SetPosition(0);
    Form->TrackZ->SetPosition(0);
    Form->PaintBox1MouseDown(Form->PaintBox1, mbLeft, 0, From.X, From.Y);
    Form->PaintBox1MouseMove(Form->PaintBox1, 0, To.X, To.Y);
    Form->PaintBox1MouseUp(Form->PaintBox1, mbLeft, 0, To.X, To.Y);
    Form->TrackX->SetPosition(30);
    Form->TrackY->SetPosition(40);
    Form->TrackZ->SetPosition(50);
}

void Redraw(benchmark::State& State, TPoint From, TPoint To)
{
    Prepare(From, To);
    for (auto _ : State)
        Form->TrackXChange(Form->TrackV);
    benchmark::DoNotOptimize(Form->Buffer2().Image().constBits());
}

void WholePicture(benchmark::State& State) { Redraw(State, Point(0, 0), Point(250, 250)); }
// The same in perspective, at the default depth and closer.
void PerspectiveRedraw(benchmark::State& State, int Depth)
{
    Form->TrackV->SetPosition(Depth);
    Form->SetPerspective(true);
    Redraw(State, Point(0, 0), Point(250, 250));
    Form->SetPerspective(false);
    Form->TrackV->SetPosition(-500);
}
void Perspective500(benchmark::State& State) { PerspectiveRedraw(State, -500); }
void Perspective200(benchmark::State& State) { PerspectiveRedraw(State, -200); }
// Dragged from far below and right of the view up to its top-left corner.
void Selection4000(benchmark::State& State) { Redraw(State, Point(4000, 4000), Point(0, 0)); }
// The same size dragged the other way.
void Selection4000Forward(benchmark::State& State) { Redraw(State, Point(0, 0), Point(4000, 4000)); }

// One view's paint onto a surface of the screen's format: straight from the
// back buffer, as the views paint, and through a block copy that first copies
// the buffer (as they painted before), side by side.
template <bool Straight> void PaintView(benchmark::State& State)
{
    Prepare(Point(0, 0), Point(250, 250));
    QImage Surface(Form->PaintBox1->size(), QImage::Format_RGB32);
    QPainter Painter(&Surface);
    TCanvas Canvas(&Painter);
    TBitmap Buffer;
    Buffer.Assign(Form->Buffer1().Image());
    for (auto _ : State) {
        if constexpr (Straight)
            PaintBuffer(Painter, Surface.width(), Surface.height(), Buffer);
        else
            BitBlt(Canvas, 0, 0, Surface.width(), Surface.height(), Buffer.Canvas(), 0, 0, SRCCOPY);
    }
    benchmark::DoNotOptimize(Surface.constBits());
}
void PaintStraight(benchmark::State& State) { PaintView<true>(State); }
void PaintThroughCopy(benchmark::State& State) { PaintView<false>(State); }

// A 4000 x 3000 photograph opened in the window, turned as a user turns it:
// the redraw runs on the fitted copy, so it costs what the built-in picture
// costs.
void LargePicture(benchmark::State& State)
{
    QImage Photo(4000, 3000, QImage::Format_RGB32);
    for (int Y = 0; Y < Photo.height(); ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(Photo.scanLine(Y));
        for (int X = 0; X < Photo.width(); ++X)
            Row[X] = qRgb(X & 255, Y & 255, (X + Y) & 255);
    }
    Form->OpenImage(Photo, QStringLiteral("photograph"));
    Prepare(Point(20, 20), Point(230, 170));
    for (auto _ : State)
        Form->TrackXChange(Form->TrackV);
    benchmark::DoNotOptimize(Form->Buffer2().Image().constBits());
    Form = std::make_unique<TForm1>();
    Form->show();
}

// A photograph-like picture: smooth shading, edges, and a little noise, so
// that scaling and sampling meet what a camera's picture gives them.
QImage Photograph(int W, int H)
{
    QImage Photo(W, H, QImage::Format_RGB32);
    QRandomGenerator Noise(7);
    for (int Y = 0; Y < H; ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(Photo.scanLine(Y));
        for (int X = 0; X < W; ++X) {
            const double U = double(X) / W, V = double(Y) / H;
            const int N = Noise.bounded(16) - 8;
            const int R = int(128 + 100 * std::sin(9 * U + 4 * V)) + N;
            const int G = int(128 + 90 * std::cos(7 * V - 3 * U * U)) + N;
            const int B = ((X / 97 + Y / 61) & 1 ? 200 : 60) + N;
            Row[X] = qRgb(std::clamp(R, 0, 255), std::clamp(G, 0, 255), std::clamp(B, 0, 255));
        }
    }
    return Photo;
}

#ifdef ROT3D_BENCH_ON_X
// Keys pressed as a keyboard presses them: XTEST's FakeInput on a connection
// of our own, to whichever window has the X focus. Only libxcb's core is
// needed: the request is written out here (the XTEST protocol, FakeInput
// is its request 2).
class TXKeyboard {
public:
    TXKeyboard() : FConnection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(FConnection))
            return;
        const xcb_query_extension_reply_t* Test = xcb_get_extension_data(FConnection, &XTest);
        if (!Test || !Test->present)
            return;
        const xcb_setup_t* Setup = xcb_get_setup(FConnection);
        const xcb_keycode_t First = Setup->min_keycode;
        const int Count = Setup->max_keycode - First + 1;
        xcb_get_keyboard_mapping_reply_t* Map = xcb_get_keyboard_mapping_reply(
            FConnection, xcb_get_keyboard_mapping(FConnection, First, static_cast<uint8_t>(Count)), nullptr);
        if (!Map)
            return;
        const xcb_keysym_t* Syms = xcb_get_keyboard_mapping_keysyms(Map);
        for (int K = 0; K < Count; ++K)
            for (int I = 0; I < Map->keysyms_per_keycode; ++I) {
                const xcb_keysym_t Sym = Syms[K * Map->keysyms_per_keycode + I];
                if (Sym == 0xff51 && !FLeft)  // XK_Left
                    FLeft = static_cast<xcb_keycode_t>(First + K);
                if (Sym == 0xff53 && !FRight)  // XK_Right
                    FRight = static_cast<xcb_keycode_t>(First + K);
            }
        std::free(Map);
    }
    ~TXKeyboard() { xcb_disconnect(FConnection); }
    TXKeyboard(const TXKeyboard&) = delete;
    TXKeyboard& operator=(const TXKeyboard&) = delete;
    bool Ready() const { return FLeft && FRight; }
    // Presses and releases the arrow key; returns once the requests are sent.
    void Click(bool Right)
    {
        const xcb_keycode_t Key = Right ? FRight : FLeft;
        Send(2, Key);  // KeyPress
        Send(3, Key);  // KeyRelease
        xcb_flush(FConnection);
    }

private:
    struct TFakeInput {
        uint8_t Major = 0, Minor = 0;
        uint16_t Length = 0;
        uint8_t Type = 0, Detail = 0, Pad0[2] = {};
        uint32_t Time = 0;  // now
        uint32_t Root = 0;  // none: the pointer's screen
        uint8_t Pad1[8] = {};
        int16_t RootX = 0, RootY = 0;
        uint8_t Pad2[7] = {};
        uint8_t Device = 0;  // the core keyboard
    };
    static_assert(sizeof(TFakeInput) == 36);
    void Send(uint8_t Type, xcb_keycode_t Key)
    {
        TFakeInput Out;
        Out.Type = Type;
        Out.Detail = Key;
        // xcb_send_request writes the opcodes and length into the request,
        // and needs two spare vectors before the ones it is given.
        iovec Parts[4] = {};
        Parts[2].iov_base = &Out;
        Parts[2].iov_len = sizeof Out;
        const xcb_protocol_request_t Request{2, &XTest, 2, 1};
        xcb_send_request(FConnection, 0, Parts + 2, &Request);
    }
    static inline xcb_extension_t XTest{"XTEST", 0};
    xcb_connection_t* FConnection;
    xcb_keycode_t FLeft = 0, FRight = 0;
};

// A round trip on the window's own connection to the X server: every
// request Qt sent before it (the flushes of the paints) has been processed.
void RoundTrip(xcb_connection_t* Connection)
{
    std::free(xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
}
#endif

// One slider step key to screen, as the opening comment says; false when
// the key did not reach the slider within 10 s (the window lost the focus).
bool StepKeyToScreen(TForm1& Window, bool Right)
{
    const int Before = Window.TrackX->Position();
#ifdef ROT3D_BENCH_ON_X
    // The offscreen platform may answer for X11 too: only xcb's window is on
    // the server.
    auto* X = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (X && QGuiApplication::platformName() == QLatin1String("xcb")) {
        static TXKeyboard Keyboard;
        if (!Keyboard.Ready())
            return false;
        QTimer Watchdog;
        Watchdog.setSingleShot(true);
        bool Late = false;
        QObject::connect(&Watchdog, &QTimer::timeout, [&] { Late = true; });
        Watchdog.start(10000);
        Keyboard.Click(Right);
        while (Window.TrackX->Position() == Before && !Late)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        RoundTrip(X->connection());
        return !Late;
    }
#endif
    QTest::keyClick(Window.TrackX, Right ? Qt::Key_Right : Qt::Key_Left);
    QCoreApplication::processEvents();
    return Window.TrackX->Position() != Before;
}

// A slider step, key to screen: an arrow key on the X slider, its change
// handler redrawing both views, both views painted, in a grown window of
// W x H with the 4000 x 3000 photograph fully selected (Ctrl+A) and turned
// (Y 20, Z 10). The X angle sweeps from -180 to 180 and back, so the steps
// meet every scale the right view needs, the first use of each included.
// Each repetition opens the picture afresh. Besides the time a step, the
// counters give the median, the 95th percentile and the slowest step of the
// repetition in ms, and how many of its steps took longer than 16 ms.
void WindowStep(benchmark::State& State)
{
    const int W = int(State.range(0)), H = int(State.range(1));
    const bool Persp = State.range(2) != 0;
    static const QImage Photo = Photograph(4000, 3000);
    auto Window = std::make_unique<TForm1>();
    Window->move(0, 0);
    Window->show();
    if (!QTest::qWaitForWindowExposed(Window.get())) {
        State.SkipWithError("the window was not shown");
        return;
    }
    Window->Grow();
    Window->resize(W, H);
    if (!QTest::qWaitFor([&] { return Window->size() == QSize(W, H); })) {
        State.SkipWithError("the window did not take its size");
        return;
    }
    QCoreApplication::processEvents();
    Window->OpenImage(Photo, QStringLiteral("photograph"));
    Window->SelectAll();
    Window->TrackY->SetPosition(20);
    Window->TrackZ->SetPosition(10);
    Window->SetPerspective(Persp);
    Window->TrackX->SetPosition(-180);
    Window->activateWindow();
    if (!QTest::qWaitForWindowActive(Window.get())) {
        State.SkipWithError("the window did not get the focus");
        return;
    }
    Window->TrackX->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> Steps;
    int Direction = 1;
    for (auto _ : State) {
        if (Window->TrackX->Position() == Window->TrackX->Max())
            Direction = -1;
        else if (Window->TrackX->Position() == Window->TrackX->Min())
            Direction = 1;
        const auto Start = std::chrono::steady_clock::now();
        if (!StepKeyToScreen(*Window, Direction > 0)) {
            State.SkipWithError("the arrow key did not reach the slider");
            return;
        }
        const auto End = std::chrono::steady_clock::now();
        const double Seconds = std::chrono::duration<double>(End - Start).count();
        State.SetIterationTime(Seconds);
        Steps.push_back(Seconds * 1000);
    }
    std::sort(Steps.begin(), Steps.end());
    if (!Steps.empty()) {
        State.counters["median_ms"] = Steps[Steps.size() / 2];
        State.counters["p95_ms"] = Steps[Steps.size() * 95 / 100];
        State.counters["slowest_ms"] = Steps.back();
        State.counters["over_16ms"] =
            double(Steps.end() - std::upper_bound(Steps.begin(), Steps.end(), 16.0));
    }
    State.SetLabel(QGuiApplication::platformName().toStdString() + ", " +
                   std::string(Persp ? "perspective" : "orthographic") + " " + std::to_string(W) + "x" +
                   std::to_string(H) + ", right view " + std::to_string(Window->Buffer2().Width()) + "x" +
                   std::to_string(Window->Buffer2().Height()));
    benchmark::DoNotOptimize(Window->Buffer2().Image().constBits());
}

void WindowSizes(benchmark::internal::Benchmark* B)
{
    for (int Persp : {0, 1})
        for (const auto& [W, H] : {std::pair{1280, 800}, std::pair{1920, 1080}, std::pair{2560, 1440},
                                   std::pair{3840, 2160}})
            B->Args({W, H, Persp});
}

// An 8000 x 6000 JPEG: its reduced first look, as the window shows it while
// the rest is decoded, and the whole opening (read on a worker, fitted and
// shown).
QString LargeJpeg()
{
    static QTemporaryFile File(QDir::tempPath() + QStringLiteral("/rot3d-bench-XXXXXX.jpg"));
    if (File.fileName().isEmpty() || File.size() == 0) {
        File.open();
        Photograph(8000, 6000).save(&File, "JPEG", 90);
        File.flush();
    }
    return File.fileName();
}
void JpegFirstLook(benchmark::State& State)
{
    const std::string Name = QFile::encodeName(LargeJpeg()).toStdString();
    for (auto _ : State)
        benchmark::DoNotOptimize(ReadJpegPreview(Name, 8));
}
void OpenJpeg8000(benchmark::State& State)
{
    const QString Name = LargeJpeg();
    auto Window = std::make_unique<TForm1>();
    Window->show();
    for (auto _ : State)
        Window->OpenPicture(Name);
}
// Ctrl+C of an 8000 x 6000 result: rendered, encoded as PNG and put on the
// clipboard.
void Copy8000(benchmark::State& State)
{
    auto Window = std::make_unique<TForm1>();
    Window->show();
    Window->OpenImage(Photograph(8000, 6000), QStringLiteral("photograph"));
    Window->SelectAll();
    for (auto _ : State)
        Window->CopyPicture();
}
BENCHMARK(JpegFirstLook)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(OpenJpeg8000)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->UseRealTime();
BENCHMARK(Copy8000)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->UseRealTime();

BENCHMARK(WindowStep)
    ->Apply(WindowSizes)
    ->UseManualTime()
    ->Iterations(361)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WholePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(Perspective500)->Unit(benchmark::kMillisecond);
BENCHMARK(Perspective200)->Unit(benchmark::kMillisecond);
BENCHMARK(LargePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintThroughCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(Selection4000)->Unit(benchmark::kMillisecond);
BENCHMARK(Selection4000Forward)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every benchmark (the median when it is
// repeated) for the ratio printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}
    std::map<std::string, double> Seconds;
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
            if ((R.run_type == Run::RT_Iteration && R.iterations > 0) || Median)
                Seconds[R.run_name.function_name] = R.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // A screen that holds the largest window measured.
    QTemporaryFile Screen;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && Screen.open()) {
        Screen.write(R"({ "screens": [ { "name": "screen", "x": 0, "y": 0, "width": 3840, "height": 2160,)"
                     R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })");
        Screen.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + Screen.fileName().toLocal8Bit());
    }
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    Form = std::make_unique<TForm1>();
    Form->show();
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    if (Reporter.Seconds.count("PaintStraight") && Reporter.Seconds.count("PaintThroughCopy"))
        std::printf("PaintStraight / PaintThroughCopy: %.3f\n",
                    Reporter.Seconds["PaintStraight"] / Reporter.Seconds["PaintThroughCopy"]);
    for (const char* Large : {"Selection4000", "Selection4000Forward"})
        if (Reporter.Seconds.count(Large) && Reporter.Seconds.count("WholePicture"))
            std::printf("%s / WholePicture: %.3f (at most 1.5)\n", Large,
                        Reporter.Seconds[Large] / Reporter.Seconds["WholePicture"]);
    for (const char* Perspective : {"Perspective500", "Perspective200"})
        if (Reporter.Seconds.count(Perspective) && Reporter.Seconds.count("WholePicture"))
            std::printf("%s / WholePicture: %.3f\n", Perspective,
                        Reporter.Seconds[Perspective] / Reporter.Seconds["WholePicture"]);
    Form.reset();
    benchmark::Shutdown();
    return 0;
}
