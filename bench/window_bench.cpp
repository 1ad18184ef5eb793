// The redraw of the whole window, end to end: both views, as a trackbar step
// runs it. A selection larger than the view must cost about what the view
// costs, since only the view's part of the rendering is ever seen.
#include "Main/Main.h"

#include <QApplication>
#include <QImage>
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
// Dragged from far below and right of the view up to its top-left corner.
void Selection4000(benchmark::State& State) { Redraw(State, Point(4000, 4000), Point(0, 0)); }
// The same size dragged the other way.
void Selection4000Forward(benchmark::State& State) { Redraw(State, Point(0, 0), Point(4000, 4000)); }

// Both views painted from their back buffers onto a surface of the screen's
// format, as an exposed window paints them.
void PaintViews(benchmark::State& State)
{
    Prepare(Point(0, 0), Point(250, 250));
    QImage Surface(Form->PaintBox1->size(), QImage::Format_RGB32);
    for (auto _ : State) {
        Form->PaintBox1->render(&Surface);
        Form->PaintBox2->render(&Surface);
    }
    benchmark::DoNotOptimize(Surface.constBits());
}

BENCHMARK(WholePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintViews)->Unit(benchmark::kMicrosecond);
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
    for (const char* Large : {"Selection4000", "Selection4000Forward"})
        if (Reporter.Seconds.count(Large) && Reporter.Seconds.count("WholePicture"))
            std::printf("%s / WholePicture: %.3f (at most 1.5)\n", Large,
                        Reporter.Seconds[Large] / Reporter.Seconds["WholePicture"]);
    Form.reset();
    benchmark::Shutdown();
    return 0;
}
