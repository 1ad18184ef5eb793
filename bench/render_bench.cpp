// The renderer's speed: the whole 250 x 250 picture and a 1000 x 1000 source,
// fully selected and turned (30, 40, 50) degrees; the literal evaluation on the
// first for comparison; and, when OpenCV is there, cv::warpAffine with bilinear
// sampling and a white border on the same affine map as the peer. Ends with the
// ratios renderer / warpAffine. Before timing, checks that the renderer's bytes
// are the literal evaluation's.
#include "iRotate/iRotate.h"
#include "reference/LiteralRender.h"

#include <benchmark/benchmark.h>

#ifdef ROT3D_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long double AX = 30, AY = 40, AZ = 50;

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

bool SameBytes(const TBitmap& A, const TBitmap& B)
{
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return false;
    for (int Y = 0; Y < A.Height(); ++Y)
        if (std::memcmp(A.ScanLine(Y), B.ScanLine(Y), std::size_t(A.Width()) * 3) != 0)
            return false;
    return true;
}

void BM_Render(benchmark::State& State)
{
    const int Size = static_cast<int>(State.range(0));
    const TBitmap& Src = Picture(Size);
    TBitmap Dst;
    for (auto _ : State) {
        RotateBitmapDeg(&Src, Rect(0, 0, Size, Size), &Dst, AX, AY, AZ, 0);
        benchmark::DoNotOptimize(Dst.ScanLine(0));
    }
    State.counters["pixels"] = Dst.Width() * Dst.Height();
}
BENCHMARK(BM_Render)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Literal(benchmark::State& State)
{
    const int Size = static_cast<int>(State.range(0));
    const TBitmap& Src = Picture(Size);
    TBitmap Dst;
    for (auto _ : State) {
        LiteralRotateBitmapDeg(&Src, Rect(0, 0, Size, Size), &Dst, AX, AY, AZ, 0);
        benchmark::DoNotOptimize(Dst.ScanLine(0));
    }
}
BENCHMARK(BM_Literal)->Arg(250)->Unit(benchmark::kMillisecond);

// The right view only: the whole picture selected, and a 4000 x 4000 selection
// dragged far past it, both cut to 250 x 250.
void BM_RenderView(benchmark::State& State)
{
    const int Sel = static_cast<int>(State.range(0));
    const TBitmap& Src = Picture(250);
    TBitmap Dst;
    for (auto _ : State) {
        RotateBitmapViewDeg(&Src, Rect(0, 0, Sel, Sel), &Dst, AX, AY, AZ, 0, 250, 250);
        benchmark::DoNotOptimize(Dst.ScanLine(0));
    }
}
BENCHMARK(BM_RenderView)->Arg(250)->Arg(4000)->Unit(benchmark::kMillisecond);

// The whole picture at angle 0: every sample lies on a whole pixel.
void BM_RenderIdentity(benchmark::State& State)
{
    const TBitmap& Src = Picture(250);
    TBitmap Dst;
    for (auto _ : State) {
        RotateBitmapDeg(&Src, Rect(0, 0, 250, 250), &Dst, 0, 0, 0, 0);
        benchmark::DoNotOptimize(Dst.ScanLine(0));
    }
}
BENCHMARK(BM_RenderIdentity)->Unit(benchmark::kMillisecond);

#ifdef ROT3D_HAVE_OPENCV

// The renderer's map from output pixel (dx, dy) to source point (u, v) is
// affine: read its coefficients off the plane and the back rotation at three
// pixels.
void AffineMap(const TRect& R, double M[6], int& OutW, int& OutH)
{
    const long double X = AX * DegToRad, Y = AY * DegToRad, Z = AZ * DegToRad;
    TRect Bounds;
    RotatedBounds(R, Bounds, X, Y, Z, 0);
    OutW = Bounds.Right - Bounds.Left;
    OutH = Bounds.Bottom - Bounds.Top;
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
}

void BM_WarpAffine(benchmark::State& State)
{
    const int Size = static_cast<int>(State.range(0));
    const TBitmap& Src = Picture(Size);
    cv::Mat S(Size, Size, CV_8UC3);
    for (int Y = 0; Y < Size; ++Y)
        std::memcpy(S.ptr(Y), Src.ScanLine(Y), std::size_t(Size) * 3);
    double M[6];
    int OutW, OutH;
    AffineMap(Rect(0, 0, Size, Size), M, OutW, OutH);
    const cv::Mat Map(2, 3, CV_64F, M);
    cv::Mat D;
    for (auto _ : State) {
        cv::warpAffine(S, D, Map, cv::Size(OutW, OutH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
        benchmark::DoNotOptimize(D.data);
    }
    State.counters["pixels"] = OutW * OutH;
}
BENCHMARK(BM_WarpAffine)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

#endif

// Console output as usual, and the mean time of every run kept for the
// ratios at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Ms;
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs)
            if (R.run_type == Run::RT_Iteration)
                Ms[R.benchmark_name()] = R.GetAdjustedRealTime();  // every case is in milliseconds
        ConsoleReporter::ReportRuns(Runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Exactness first: the same bytes as the literal evaluation.
    for (const int Size : {250, 1000}) {
        TBitmap Fast, Literal;
        RotateBitmapDeg(&Picture(Size), Rect(0, 0, Size, Size), &Fast, AX, AY, AZ, 0);
        LiteralRotateBitmapDeg(&Picture(Size), Rect(0, 0, Size, Size), &Literal, AX, AY, AZ, 0);
        std::printf("%d x %d: renderer %s the literal evaluation byte for byte\n", Size, Size,
                    SameBytes(Fast, Literal) ? "matches" : "DOES NOT MATCH");
    }

#ifdef ROT3D_HAVE_OPENCV
    // The renderer runs on one thread (the GUI's); so does its peer here.
    cv::setNumThreads(1);
#endif
    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    auto Ratio = [&](const std::string& A, const std::string& B) {
        const auto IA = Reporter.Ms.find(A), IB = Reporter.Ms.find(B);
        if (IA != Reporter.Ms.end() && IB != Reporter.Ms.end() && IB->second > 0)
            std::printf("%-22s %9.3f ms / %-20s %9.3f ms = %7.2f\n", A.c_str(), IA->second, B.c_str(), IB->second,
                        IA->second / IB->second);
    };
    std::printf("\nRatios:\n");
    Ratio("BM_Render/250", "BM_WarpAffine/250");
    Ratio("BM_Render/1000", "BM_WarpAffine/1000");
    Ratio("BM_Literal/250", "BM_Render/250");
    Ratio("BM_RenderView/4000", "BM_RenderView/250");
    return 0;
}
