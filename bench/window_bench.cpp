// The redraw of the whole window, end to end: both views, as a trackbar step
// runs it. A selection larger than the view must cost about what the view
// costs, since only the view's part of the rendering is ever seen; so must
// the perspective view (Ctrl+P), which renders the same view through its
// plan.
#include "Main/Main.h"
#include "Main/Views.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
