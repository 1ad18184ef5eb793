// The samplings beyond the bilinear default (docs/sampling.md), evaluated
// exactly: nearest, bicubic (Catmull-Rom), area (a box filter over the
// pixel's footprint, bilinear where the turn does not shrink the picture),
// and smooth edges. Also the names the command line and the window use.
//
// Guarantees: every byte is the one docs/sampling.md defines, in extended
// precision in the order written there; the traces are the definition's own
// (TraceBack and PerspectiveTraceBack, render/Definition.cpp). Only plans
// sample this way, so every index lies within the picture and nothing here
// raises.
#include "iRotate/render/Internal.h"
#include "pixels/CheckedArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace RenderInternal {

namespace {

// A traced point's values per channel before rounding, or white.
struct TValue {
    // White starts true so that an early return in PointValue means white. C is 255 as well,
    // because AreaValue adds the channels of its samples without looking at the flag.
    bool White = true;
    long double C[3] = {255, 255, 255};
};

bool Inside(long double U, long double V, std::int32_t W, std::int32_t H)
{
    // The range is half-open: with W = 10, U = 9.75 is inside and U = 10 is not. A point in the
    // last cell therefore has no right-hand neighbour, which is why the samplers clamp their
    // indices.
    return std::isfinite(U) && std::isfinite(V) && U >= 0 && V >= 0 && U < W && V < H;
}

// A point known to be inside, split into its cell and fractions.
void Split(long double U, long double V, std::int32_t& IU, std::int32_t& IV, long double& FU, long double& FV)
{
    IU = static_cast<std::int32_t>(U);  // exact: 0 <= U < W < 2^31
    IV = static_cast<std::int32_t>(V);
    FU = U - IU;
    FV = V - IV;
}

// The index comes in as 64 bits so that callers can add to a 32-bit cell number without overflow.
// N must be at least 1, since std::clamp needs ordered bounds; PointValue turns away empty
// pictures first.
std::int32_t Clamp(std::int64_t I, std::int32_t N) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(I, 0, N - 1)); }

const std::uint8_t* PixelAt(const TBitmap& Src, std::int32_t C, std::int32_t R)
{
    return Src.ScanLine(R) + 3 * std::ptrdiff_t(C);
}

void BilinearAt(const TBitmap& Src, long double U, long double V, long double* Out)
{
    const std::int32_t W = Src.Width(), H = Src.Height();
    std::int32_t IU, IV;
    long double FU, FV;
    Split(U, V, IU, IV, FU, FV);
    // In the last column or row the neighbour is the pixel itself: with W = 10 and U = 9.25, IU
    // and C1 are both 9, and the blend returns that pixel's own value.
    const std::int32_t C1 = Clamp(std::int64_t(IU) + 1, W), R1 = Clamp(std::int64_t(IV) + 1, H);
    const std::uint8_t* P00 = PixelAt(Src, IU, IV);
    const std::uint8_t* P10 = PixelAt(Src, C1, IV);
    const std::uint8_t* P01 = PixelAt(Src, IU, R1);
    const std::uint8_t* P11 = PixelAt(Src, C1, R1);
    for (int Ch = 0; Ch < 3; ++Ch) {
        const long double Top = P00[Ch] * (1 - FU) + P10[Ch] * FU;
        const long double Bottom = P01[Ch] * (1 - FU) + P11[Ch] * FU;
        Out[Ch] = Top * (1 - FV) + Bottom * FV;
    }
}

void NearestAt(const TBitmap& Src, long double U, long double V, long double* Out)
{
    std::int32_t IU, IV;
    long double FU, FV;
    Split(U, V, IU, IV, FU, FV);
    // Ties go to the even index: U = 2.5 stays at 2, while U = 3.5 moves to 4, or back to 3 by the
    // clamp when W is 4.
    const bool Right = FU > 0.5L || (FU == 0.5L && IU % 2 != 0);
    const bool Down = FV > 0.5L || (FV == 0.5L && IV % 2 != 0);
    const std::uint8_t* P =
        PixelAt(Src, Clamp(std::int64_t(IU) + Right, Src.Width()), Clamp(std::int64_t(IV) + Down, Src.Height()));
    for (int Ch = 0; Ch < 3; ++Ch)
        Out[Ch] = P[Ch];
}

// Weights of the samples at -1, 0, 1 and 2 relative to the cell, for fraction F. They add up to 1:
// F = 0 gives 0, 1, 0, 0, and F = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625. The negative outer
// weights let a result leave 0 .. 255, which ToByte must cut off.
void CubicWeights(long double F, long double* W)
{
    W[0] = ((-0.5L * F + 1) * F - 0.5L) * F;
    W[1] = (1.5L * F - 2.5L) * F * F + 1;
    W[2] = ((-1.5L * F + 2) * F + 0.5L) * F;
    W[3] = (0.5L * F - 0.5L) * F * F;
}

void BicubicAt(const TBitmap& Src, long double U, long double V, long double* Out)
{
    const std::int32_t W = Src.Width(), H = Src.Height();
    std::int32_t IU, IV;
    long double FU, FV;
    Split(U, V, IU, IV, FU, FV);
    long double A[4], B[4];
    CubicWeights(FU, A);
    CubicWeights(FV, B);
    // Columns beyond the border repeat the border pixel: IU = 0 in a picture at least three wide
    // reads columns 0, 0, 1, 2.
    std::int32_t Col[4];
    for (int K = 0; K < 4; ++K)
        Col[K] = Clamp(std::int64_t(IU) - 1 + K, W);
    long double Rows[4][3];
    for (int K = 0; K < 4; ++K) {
        const std::uint8_t* Row = Src.ScanLine(Clamp(std::int64_t(IV) - 1 + K, H));
        for (int Ch = 0; Ch < 3; ++Ch) {
            // The sum starts from the first product and adds in index order. Floating-point
            // addition is not associative, so another order could change the last bits and, near a
            // tie, the byte.
            long double Sum = A[0] * Row[3 * Col[0] + Ch];
            for (int I = 1; I < 4; ++I)
                Sum = Sum + A[I] * Row[3 * Col[I] + Ch];
            Rows[K][Ch] = Sum;
        }
    }
    for (int Ch = 0; Ch < 3; ++Ch) {
        long double Sum = B[0] * Rows[0][Ch];
        for (int K = 1; K < 4; ++K)
            Sum = Sum + B[K] * Rows[K][Ch];
        Out[Ch] = Sum;
    }
}

// The sampling at one traced point (not area): white outside, unless Clamped,
// when a finite point is clamped onto the picture instead.
TValue PointValue(TSampling Sampling, const TBitmap& Src, bool Traced, long double U, long double V, bool Clamped)
{
    TValue R;
    const std::int32_t W = Src.Width(), H = Src.Height();
    if (!Traced || W <= 0 || H <= 0)
        return R;
    if (Clamped) {
        // This test must come before the clamp: min and max would let a not-a-number through, and
        // Split would then convert it to an integer, which is undefined.
        if (!std::isfinite(U) || !std::isfinite(V))
            return R;
        // Clamping stops at W - 1, the last pixel's own position, so with W = 10 both 9.3 and 12
        // become 9.
        U = std::min(std::max(U, 0.0L), static_cast<long double>(W - 1));
        V = std::min(std::max(V, 0.0L), static_cast<long double>(H - 1));
    } else if (!Inside(U, V, W, H)) {
        return R;
    }
    R.White = false;
    switch (Sampling) {
    case TSampling::Nearest:
        NearestAt(Src, U, V, R.C);
        break;
    case TSampling::Bicubic:
        BicubicAt(Src, U, V, R.C);
        break;
    case TSampling::Bilinear:
    case TSampling::Area:
        BilinearAt(Src, U, V, R.C);
        break;
    }
    return R;
}

// Area: steps 1 to 4 of docs/sampling.md.
TValue AreaValue(const TFillMaps& M, std::int32_t X, std::int32_t Y, bool Clamped)
{
    const TBitmap& Src = *M.Src;
    long double U[3], V[3];
    const long double PX[3] = {static_cast<long double>(X), static_cast<long double>(X) + 1,
                               static_cast<long double>(X)};
    const long double PY[3] = {static_cast<long double>(Y), static_cast<long double>(Y),
                               static_cast<long double>(Y) + 1};
    bool Finite = true;
    // Finite stands last so that all three corners are traced even after one fails. The trace
    // stands first so that its U and V, which start uninitialised, are not read when it returns
    // false.
    for (int K = 0; K < 3; ++K)
        Finite = TracePoint(M, PX[K], PY[K], U[K], V[K]) && std::isfinite(U[K]) && std::isfinite(V[K]) && Finite;
    // The 16 by 16 grid stays in force when a corner has no finite trace and the footprint cannot
    // be measured.
    int NX = 16, NY = 16;
    if (Finite) {
        GridCounts(std::max(std::fabs(U[1] - U[0]), std::fabs(V[1] - V[0])),
                   std::max(std::fabs(U[2] - U[0]), std::fabs(V[2] - V[0])), NX, NY);
    }
    TValue R;
    // Never flagged white: when all samples miss, the average is 255 anyway.
    R.White = false;
    long double Sum[3] = {0, 0, 0};
    for (int J = 0; J < NY; ++J) {
        const long double SY = static_cast<long double>(Y) + SubOffset(J, NY);
        for (int I = 0; I < NX; ++I) {
            const long double SX = static_cast<long double>(X) + SubOffset(I, NX);
            long double SU = 0, SV = 0;
            const bool Traced = TracePoint(M, SX, SY, SU, SV);
            const TValue S = PointValue(TSampling::Bilinear, Src, Traced, SU, SV, Clamped);
            // Samples that miss count as 255, so a pixel straddling the border fades to white: one
            // miss among four samples over black gives 255 / 4 = 63.75.
            for (int Ch = 0; Ch < 3; ++Ch)
                Sum[Ch] = Sum[Ch] + S.C[Ch];
        }
    }
    const long double Count = NX * NY;
    for (int Ch = 0; Ch < 3; ++Ch)
        R.C[Ch] = Sum[Ch] / Count;
    return R;
}

TValue SampledValue(const TFillMaps& M, std::int32_t X, std::int32_t Y, bool Clamped)
{
    // Area needs the output pixel's coordinates, since it traces many points of its own; the other
    // samplings need just the one traced here.
    if (M.Sampling == TSampling::Area)
        return AreaValue(M, X, Y, Clamped);
    long double U = 0, V = 0;
    const bool Traced = TracePoint(M, X, Y, U, V);
    return PointValue(M.Sampling, *M.Src, Traced, U, V, Clamped);
}

std::uint8_t ToByte(long double Value)
{
    // The clamp comes before the narrowing, which would wrap: a bicubic 260 would become 4 instead
    // of 255.
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(Round32(Value), 0, 255));
}

// Whether a traced point lies in the picture's area: the unit squares about
// its pixels.
bool InArea(long double U, long double V, std::int32_t W, std::int32_t H)
{
    // Pixels are centred on whole coordinates, so for W = 10 the area runs from -0.5 up to, but
    // not including, 9.5, unlike the 0 .. W range of Inside.
    return std::isfinite(U) && std::isfinite(V) && U >= -0.5L && V >= -0.5L && U < W - 0.5L && V < H - 0.5L;
}

// How many of the 16 sub-points of pixel (X, Y) land in the picture's area.
int Coverage(const TFillMaps& M, std::int32_t X, std::int32_t Y)
{
    int K = 0;
    for (int J = 0; J < 4; ++J)
        for (int I = 0; I < 4; ++I) {
            long double U = 0, V = 0;
            if (TracePoint(M, static_cast<long double>(X) + SubOffset(I, 4),
                           static_cast<long double>(Y) + SubOffset(J, 4), U, V) &&
                InArea(U, V, M.Src->Width(), M.Src->Height()))
                ++K;
        }
    return K;
}

} // namespace

bool TracePoint(const TFillMaps& M, long double X, long double Y, long double& U, long double& V)
{
    // A true result does not promise finite coordinates; the callers test for that themselves.
    if (M.Perspective)
        return PerspectiveTraceBack(M.PTrace, X, Y, U, V);
    TraceBack(M.Trace, X, Y, U, V);
    return true;
}

void ExactSampledPixel(const TRowJob& J, std::int32_t DX)
{
    const TFillMaps& M = *J.M;
    const std::int32_t X = J.Left + DX;
    std::uint8_t* Out = J.Row.data() + 3 * std::ptrdiff_t(DX);
    int K = 16;
    if (M.SmoothEdges)
        K = Coverage(M, X, J.Y);
    if (K == 0) {
        Out[0] = Out[1] = Out[2] = 255;
        return;
    }
    // With smooth edges the position is clamped, because a pixel can be partly covered while its
    // own point falls outside the picture; it then takes the border's colour, not white.
    const TValue Value = SampledValue(M, X, J.Y, M.SmoothEdges);
    for (int Ch = 0; Ch < 3; ++Ch) {
        long double C = Value.C[Ch];
        // The blend with white uses the unrounded value, so rounding happens once. Black with K =
        // 4 gives 255 * 12 / 16 = 191.25.
        if (M.SmoothEdges)
            C = (C * K + 255 * (16 - K)) / 16;
        // White can still be set when K > 0: some sub-points may meet the plane although the
        // pixel's own ray does not.
        Out[Ch] = Value.White ? std::uint8_t(255) : ToByte(C);
    }
}

} // namespace RenderInternal

const char* SamplingName(TSampling Sampling)
{
    switch (Sampling) {
    case TSampling::Nearest:
        return "nearest";
    case TSampling::Bicubic:
        return "bicubic";
    case TSampling::Area:
        return "area";
    case TSampling::Bilinear:
        break;
    }
    return "bilinear";
}

// Matches the exact, case-sensitive names of SamplingName, so the two cannot drift apart. On
// failure Sampling keeps its old value; a new enumerator must also be added to the list below.
bool SamplingFromName(const char* Name, TSampling& Sampling)
{
    if (Name == nullptr)
        return false;
    for (const TSampling S : {TSampling::Bilinear, TSampling::Nearest, TSampling::Bicubic, TSampling::Area})
        if (std::strcmp(Name, SamplingName(S)) == 0) {
            Sampling = S;
            return true;
        }
    return false;
}
