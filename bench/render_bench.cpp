// The renderer against its peers, cv::warpAffine and cv::warpPerspective
// (bilinear, white border, the same map, one thread), over a sweep of angle
// triples:
// - "view": the 250 x 250 picture, all of it selected, rendered into the
//   250 x 250 right view (RotateBitmapViewDeg, as the window renders it);
//   the peer renders the part of the view the rendering covers;
// - "full": a 1000 x 1000 picture rendered to its whole bounding box
//   (RotateBitmapDeg); the peer renders the same box.
// - "persp500", "persp200": the 250 x 250 picture, all of it selected, in
//   perspective at view depth -500 or -200, into the 250 x 250 view
//   (PlanRender and RenderPlannedView, as the window renders it); the peer is
//   cv::warpPerspective with the same homography over the part of the view
//   the rendering covers.
// Each both in a clean register state and right after Qt has filled a 32-bit
// image (which leaves the upper halves of the AVX registers dirty, as in the
// window, whose back buffers are filled on every redraw).
//
// Before timing, every case's bytes are checked against the literal
// evaluation. Every iteration times the renderer and then the peer, and each
// case runs several repetitions interleaved at random with the other cases,
// so that a burst of load on a shared machine falls on both and on no case
// alone; a case's ratio is the renderer's median time over the peer's. The
// table ends with the median and the worst ratio over the sweep, the worst
// taken over outputs of at least 10,000 pixels.
#include "iRotate/iRotate.h"
#include "reference/Compare.h"
#include "reference/LiteralRender.h"

#include <benchmark/benchmark.h>

#ifdef ROT3D_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int ViewSize = 250;
constexpr int MinWorstPixels = 10000;

struct TAngles {
    int X, Y, Z;
};

std::vector<TAngles> Sweep()
{
    std::vector<TAngles> A = {{30, 40, 50}, {0, 0, 0},  {0, 0, 90},  {0, 0, 45},  {10, -20, 5}, {80, 10, 0},
                              {89, 0, 0},   {60, -90, 0}, {90, 0, 0}, {0, 89, 30}, {179, 1, -1}};
    std::mt19937 Rng(20240917);
    std::uniform_int_distribution<int> Degree(-180, 180);
    for (int I = 0; I < 20; ++I) {
        const int X = Degree(Rng), Y = Degree(Rng), Z = Degree(Rng);
        A.push_back({X, Y, Z});
    }
    return A;
}

enum TSetup { suView, suFull, suPersp500, suPersp200 };
constexpr TSetup Setups[] = {suView, suFull, suPersp500, suPersp200};
const char* SetupName(TSetup S)
{
    const char* Names[] = {"view", "full", "persp500", "persp200"};
    return Names[S];
}
int SourceSize(TSetup S) { return S == suFull ? 1000 : ViewSize; }
bool IsPerspective(TSetup S) { return S == suPersp500 || S == suPersp200; }
long double ViewDepth(TSetup S) { return S == suPersp200 ? -200 : -500; }
// Rendered into the window's view rather than to the whole box.
bool IntoView(TSetup S) { return S != suFull; }

// A deterministic picture with smooth gradients and some hard edges.
std::unique_ptr<TBitmap> MakePicture(int Size)
{
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(Size, Size);
    for (int Y = 0; Y < Size; ++Y) {
        TByteRow Row = B->ScanLine(Y);
        for (int X = 0; X < Size; ++X) {
            Row.data()[3 * X] = static_cast<std::uint8_t>(X * 255 / Size);
            Row.data()[3 * X + 1] = static_cast<std::uint8_t>(Y * 255 / Size);
            Row.data()[3 * X + 2] = static_cast<std::uint8_t>(((X / 16 + Y / 16) % 2) * 200 + (X * Y) % 55);
        }
    }
    return B;
}

const TBitmap& Picture(int Size)
{
    static std::map<int, std::unique_ptr<TBitmap>> Cache;
    auto& P = Cache[Size];
    if (!P)
        P = MakePicture(Size);
    return *P;
}

// What Qt does to the register state when it fills a 32-bit image.
void DirtyUpperState()
{
    static QImage Image(64, 64, QImage::Format_RGB32);
    Image.fill(0xff336699u);
    benchmark::DoNotOptimize(Image.constBits());
}

#if defined(__x86_64__)
__attribute__((target("avx"))) void CleanUpperState() { __builtin_ia32_vzeroupper(); }

// XGETBV with ECX = 1: which register states are in use (bit 2: the upper
// halves of the YMM registers). -1 where the processor cannot tell.
long long UpperStateInUse()
{
    unsigned A, B, C, D;
    __asm__("cpuid" : "=a"(A), "=b"(B), "=c"(C), "=d"(D) : "a"(0xD), "c"(1));
    if ((A & 4) == 0)
        return -1;
    unsigned Lo, Hi;
    __asm__ volatile("xgetbv" : "=a"(Lo), "=d"(Hi) : "c"(1));
    return (Lo >> 2) & 1;
}
#else
void CleanUpperState() {}
long long UpperStateInUse() { return -1; }
#endif

// The renderer's call for one case, into a destination kept between calls
// (as the window keeps its back buffer).
struct TCase {
    TSetup Setup;
    TAngles A;
    TRect Rect;
    int Pixels = 0;     // the output the peer renders
    int OutW = 0, OutH = 0;
    TBitmap Dst;
    // Per state (clean, dirty): the time of every call, in microseconds.
    std::vector<double> OursUs[2], PeerUs[2];
#ifdef ROT3D_HAVE_OPENCV
    cv::Mat PeerSrc, PeerDst, Map;
#endif
    TTurn Turn() const
    {
        return TTurn{static_cast<long double>(A.X), static_cast<long double>(A.Y), static_cast<long double>(A.Z),
                     ViewDepth(Setup), TProjection::Perspective};
    }
    void Render()
    {
        const TBitmap& Src = Picture(SourceSize(Setup));
        if (IsPerspective(Setup))
            RenderPlannedView(PlanRender(Rect, Turn()), &Src, &Dst, ViewSize, ViewSize);
        else if (Setup == suView)
            RotateBitmapViewDeg(&Src, Rect, &Dst, A.X, A.Y, A.Z, 0, ViewSize, ViewSize);
        else
            RotateBitmapDeg(&Src, Rect, &Dst, A.X, A.Y, A.Z, 0);
    }
#ifdef ROT3D_HAVE_OPENCV
    void Peer()
    {
        if (IsPerspective(Setup)) {
            cv::warpPerspective(PeerSrc, PeerDst, Map, cv::Size(OutW, OutH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                                cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
            return;
        }
        cv::warpAffine(PeerSrc, PeerDst, Map, cv::Size(OutW, OutH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    }
#endif
};

std::vector<std::unique_ptr<TCase>> GCases;

// The renderer's map from output pixel (dx, dy) to source point (u, v) is
// affine: its coefficients read off the plane and the back rotation at three
// pixels.
void AffineMap(const TRect& R, const TAngles& Deg, double M[6], TRect& Bounds)
{
    const long double X = Deg.X * DegToRad, Y = Deg.Y * DegToRad, Z = Deg.Z * DegToRad;
    RotatedBounds(R, Bounds, X, Y, Z, 0);
    const TPoint3D C = RectCentroid(R);
    auto Turn = [&](TPoint3D P) { return RotateZ(RotateY(RotateX(P, C, X), C, Y), C, Z); };
    long double A, B, Cc, D;
    PlaneFromPoints(Turn(Point3D(R.Left, R.Top)), Turn(Point3D(R.Left, R.Bottom)), Turn(Point3D(R.Right, R.Bottom)),
                    A, B, Cc, D);
    auto Back = [&](int DX, int DY) {
        const TPoint3D S = PointOnPlane(A, B, Cc, D, Bounds.Left + DX, Bounds.Top + DY);
        return RotateX(RotateY(RotateZ(S, C, -Z), C, -Y), C, -X);
    };
    const TPoint3D P00 = Back(0, 0), P10 = Back(1, 0), P01 = Back(0, 1);
    M[0] = static_cast<double>(P10.X - P00.X);
    M[1] = static_cast<double>(P01.X - P00.X);
    M[2] = static_cast<double>(P00.X);
    M[3] = static_cast<double>(P10.Y - P00.Y);
    M[4] = static_cast<double>(P01.Y - P00.Y);
    M[5] = static_cast<double>(P00.Y);
    for (int I = 0; I < 6; ++I)
        if (!std::isfinite(M[I]))
            M[I] = 0;  // an edge-on plane: nothing of it lands on the picture
}

// The perspective map from output pixel (i, j) of the box to source point
// (u, v) is a homography: with dX = x - Cx, dY = y - Cy, the ray parameter is
// t = Num / Den, Den = A dX + B dY - Cc V, and u = Cx + MU . (t dX, t dY, V - t V)
// with MU the first row of the back rotation (v likewise with its second
// row); multiplied by Den, both are affine in (i, j).
void PerspectiveMap(const TRect& R, const TAngles& Deg, long double V, double M[9], TRect& Bounds)
{
    const long double X = Deg.X * DegToRad, Y = Deg.Y * DegToRad, Z = Deg.Z * DegToRad;
    Bounds = PlanRender(R, TTurn{static_cast<long double>(Deg.X), static_cast<long double>(Deg.Y),
                                 static_cast<long double>(Deg.Z), V, TProjection::Perspective})
                 .Bounds;
    const TPoint3D C = RectCentroid(R);
    auto Turn = [&](TPoint3D P) { return RotateZ(RotateY(RotateX(P, C, X), C, Y), C, Z); };
    long double A, B, Cc, D;
    PlaneFromPoints(Turn(Point3D(R.Left, R.Top)), Turn(Point3D(R.Left, R.Bottom)), Turn(Point3D(R.Right, R.Bottom)),
                    A, B, Cc, D);
    const long double Num = -(A * C.X + B * C.Y + Cc * V + D);
    const TPoint3D O = Point3D(0, 0, 0);
    auto Back = [&](TPoint3D P) { return RotateX(RotateY(RotateZ(P, O, -Z), O, -Y), O, -X); };
    const TPoint3D EX = Back(Point3D(1, 0, 0)), EY = Back(Point3D(0, 1, 0)), EZ = Back(Point3D(0, 0, 1));
    // The three affine functions at pixel (i, j): u Den, v Den, Den.
    auto Rows = [&](long double I, long double J, long double Out[3]) {
        const long double DX = Bounds.Left + I - C.X, DY = Bounds.Top + J - C.Y;
        const long double Den = A * DX + B * DY - Cc * V;
        Out[0] = (C.X + EZ.X * V) * Den + Num * (EX.X * DX + EY.X * DY - EZ.X * V);
        Out[1] = (C.Y + EZ.Y * V) * Den + Num * (EX.Y * DX + EY.Y * DY - EZ.Y * V);
        Out[2] = Den;
    };
    long double F00[3], F10[3], F01[3];
    Rows(0, 0, F00);
    Rows(1, 0, F10);
    Rows(0, 1, F01);
    for (int K = 0; K < 3; ++K) {
        M[3 * K] = static_cast<double>(F10[K] - F00[K]);
        M[3 * K + 1] = static_cast<double>(F01[K] - F00[K]);
        M[3 * K + 2] = static_cast<double>(F00[K]);
    }
    for (int I = 0; I < 9; ++I)
        if (!std::isfinite(M[I]))
            M[I] = 0;
}

// Builds the case and checks the renderer's bytes against the literal
// evaluation (cut to the view for the view).
bool Prepare(TCase& C)
{
    const int Size = SourceSize(C.Setup);
    const TBitmap& Src = Picture(Size);
    C.Rect = Rect(0, 0, Size, Size);
    double M[9];
    TRect Bounds;
    if (IsPerspective(C.Setup))
        PerspectiveMap(C.Rect, C.A, ViewDepth(C.Setup), M, Bounds);
    else
        AffineMap(C.Rect, C.A, M, Bounds);
    C.OutW = Bounds.Right - Bounds.Left;
    C.OutH = Bounds.Bottom - Bounds.Top;
    if (IntoView(C.Setup)) {
        C.OutW = std::min(C.OutW, ViewSize);
        C.OutH = std::min(C.OutH, ViewSize);
    }
    C.Pixels = C.OutW * C.OutH;
#ifdef ROT3D_HAVE_OPENCV
    C.PeerSrc = cv::Mat(Size, Size, CV_8UC3, const_cast<std::uint8_t*>(Src.ScanLine(0)), Src.Image().bytesPerLine());
    const int MapRows = IsPerspective(C.Setup) ? 3 : 2;
    C.Map = cv::Mat(MapRows, 3, CV_64F);
    std::memcpy(C.Map.ptr<double>(), M, sizeof(double) * 3 * std::size_t(MapRows));
#endif
    C.Render();
    TBitmap Literal;
    if (IsPerspective(C.Setup))
        LiteralRotateBitmapPerspectiveDeg(&Src, C.Rect, &Literal, C.A.X, C.A.Y, C.A.Z, ViewDepth(C.Setup));
    else
        LiteralRotateBitmapDeg(&Src, C.Rect, &Literal, C.A.X, C.A.Y, C.A.Z, 0);
    if (IntoView(C.Setup)) {
        Literal.SetWidth(ViewSize);
        Literal.SetHeight(ViewSize);
    }
    return SameBytes(C.Dst, Literal);
}

void PrepareState(bool Dirty)
{
    if (Dirty)
        DirtyUpperState();
    else
        CleanUpperState();
}

template <class TCall> double TimeUs(TCall&& Call)
{
    const auto T0 = std::chrono::steady_clock::now();
    Call();
    const auto T1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(T1 - T0).count();
}

// One iteration times the renderer and then the peer, each right after the
// register state is prepared, so that both meet the same load on a shared
// machine; the renderer's time is what Google Benchmark reports.
void Run(benchmark::State& State, TCase* C, bool Dirty)
{
    for (auto _ : State) {
        PrepareState(Dirty);
        const double Ours = TimeUs([C] { C->Render(); });
        C->OursUs[Dirty].push_back(Ours);
        State.SetIterationTime(Ours * 1e-6);
#ifdef ROT3D_HAVE_OPENCV
        // warpAffine takes an empty size to mean the source's.
        if (C->Pixels > 0) {
            PrepareState(Dirty);
            C->PeerUs[Dirty].push_back(TimeUs([C] { C->Peer(); }));
        }
#endif
    }
}

std::string Key(TSetup S, bool Dirty, std::size_t I)
{
    return std::string(SetupName(S)) + "/" + (Dirty ? "dirty" : "clean") + "/" + std::to_string(I);
}

// Progress only: a dot per benchmark.
class TDotReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>&) override { std::fputc('.', stderr); }
};

double Median(std::vector<double> V)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const std::size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The renderer runs on one thread (the GUI's); so does its peer here.
#ifdef ROT3D_HAVE_OPENCV
    cv::setNumThreads(1);
#endif
    const long long Before = UpperStateInUse();
    DirtyUpperState();
    const long long AfterFill = UpperStateInUse();
    CleanUpperState();
    const long long AfterClean = UpperStateInUse();
    std::printf("Upper AVX state in use (XGETBV ECX=1, bit 2): at start %lld, after QImage::fill %lld, "
                "after vzeroupper %lld\n",
                Before, AfterFill, AfterClean);

    const std::vector<TAngles> Angles = Sweep();
    bool AllSame = true;
    for (const TSetup S : Setups)
        for (const TAngles& A : Angles) {
            auto C = std::make_unique<TCase>();
            C->Setup = S;
            C->A = A;
            if (!Prepare(*C)) {
                std::printf("%s (%d, %d, %d): renderer DOES NOT MATCH the literal evaluation\n", SetupName(S), A.X,
                            A.Y, A.Z);
                AllSame = false;
            }
            GCases.push_back(std::move(C));
        }
    std::printf("Bytes of all %zu cases %s the literal evaluation\n", GCases.size(),
                AllSame ? "match" : "do NOT all match");

    for (std::size_t I = 0; I < GCases.size(); ++I) {
        TCase* C = GCases[I].get();
        const int Iterations = IntoView(C->Setup) ? 20 : 3;
        const int Repetitions = IntoView(C->Setup) ? 9 : 11;
        for (const bool Dirty : {false, true})
            benchmark::RegisterBenchmark(Key(C->Setup, Dirty, I % Angles.size()).c_str(),
                                         [C, Dirty](benchmark::State& St) { Run(St, C, Dirty); })
                ->UseManualTime()
                ->Iterations(Iterations)
                ->Repetitions(Repetitions)
                ->Unit(benchmark::kMicrosecond);
    }

    std::string Interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> Args{argv[0], Interleave.data()};
    Args.insert(Args.end(), argv + (argc > 0 ? 1 : 0), argv + argc);
    int ArgCount = static_cast<int>(Args.size());
    benchmark::Initialize(&ArgCount, Args.data());
    TDotReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    std::fputc('\n', stderr);

    // The table: medians in microseconds, ratio = ours / peer.
    for (const TSetup S : Setups) {
        const char* What[] = {"250 x 250 picture, whole selection, into the 250 x 250 view",
                              "1000 x 1000 picture, whole selection, full bounding box",
                              "perspective at -500, 250 x 250 picture, whole selection, into the view",
                              "perspective at -200, 250 x 250 picture, whole selection, into the view"};
        std::printf("\n%s: %s\n", SetupName(S), What[S]);
        std::printf("| angles | pixels | ours clean | peer clean | ratio | ours dirty | peer dirty | ratio |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
        std::vector<double> Ratios[2], Worst[2];
        for (std::size_t I = 0; I < Angles.size(); ++I) {
            const TCase& C = *GCases[std::size_t(S) * Angles.size() + I];
            std::printf("| %d, %d, %d | %d |", C.A.X, C.A.Y, C.A.Z, C.Pixels);
            for (const bool Dirty : {false, true}) {
                if (C.OursUs[Dirty].empty()) {
                    std::printf(" - | - | - |");
                    continue;
                }
                const double Ours = Median(C.OursUs[Dirty]);
                if (C.Pixels == 0) {
                    // Nothing to render, yet the view is painted: counted as
                    // infinitely slower.
                    Ratios[Dirty].push_back(HUGE_VAL);
                    std::printf(" %.1f | - | inf |", Ours);
                    continue;
                }
                if (C.PeerUs[Dirty].empty()) {
                    std::printf(" %.1f | - | - |", Ours);
                    continue;
                }
                const double Peer = Median(C.PeerUs[Dirty]);
                const double Ratio = Ours / Peer;
                Ratios[Dirty].push_back(Ratio);
                if (C.Pixels >= MinWorstPixels)
                    Worst[Dirty].push_back(Ratio);
                std::printf(" %.1f | %.1f | %.2f |", Ours, Peer, Ratio);
            }
            std::printf("\n");
        }
        for (const bool Dirty : {false, true})
            if (!Ratios[Dirty].empty())
                std::printf("%s, %s: median ratio %.2f, worst %.2f (outputs of %d pixels or more)\n",
                            SetupName(S), Dirty ? "after QImage::fill" : "clean", Median(Ratios[Dirty]),
                            Worst[Dirty].empty() ? 0.0 : *std::max_element(Worst[Dirty].begin(), Worst[Dirty].end()),
                            MinWorstPixels);
    }
    return AllSame ? 0 : 1;
}
