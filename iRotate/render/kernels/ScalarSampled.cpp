// The scalar fast rows of the samplings beyond the default (nearest,
// bicubic, area; docs/sampling.md) for both projections, and the smooth
// edges' pass over a written row. Every kernel of the table runs these for a
// sampling it has no row of its own for.
//
// Guarantees: a pixel is written here only when the double map (its bound
// widened by a pixel, render/Fill.cpp) places every point the sampling
// traces further than Tol from every border it is tested against, every
// decision on a fraction or an extent lies further than its error from its
// threshold, and every channel lies further from a half than the value's
// error (Tol times the sampling's slope, plus the double arithmetic's own
// rounding); then its bytes are the definition's. Every other pixel goes to
// ExactSampledPixel.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace RenderInternal {

namespace {

// Where the double map puts box point (DX, DY) (whole or not).
enum TAt { atMissed, atUndecided, atPlaced };

inline TAt MapPoint(const TFillMaps& M, double DX, double DY, double& U, double& V)
{
    if (!M.Perspective) {
        const TFastMap& F = M.Map;
        U = (F.U00 + F.UY * DY) + F.UX * DX;
        V = (F.V00 + F.VY * DY) + F.VX * DX;
        return atPlaced;
    }
    const TPerspectiveMap& P = M.PMap;
    const double Den = (P.G0 + P.GY * DY) + P.GX * DX;
    if (Den < P.WhiteBelow)
        return atMissed;
    const double R = 1 / Den;
    const double A = P.NM * R, B = P.DM * R;
    if (!(Den > 0 && B <= MaxB && A * (2 + B) <= P.Lim))
        return atUndecided;
    U = P.U0 + ((P.NU0 + P.NUY * DY) + P.NUX * DX) * R;
    V = P.V0 + ((P.NV0 + P.NVY * DY) + P.NVX * DX) * R;
    return atPlaced;
}

inline const TFastMap& PlaceOf(const TFillMaps& M) { return M.Perspective ? M.PMap.Place : M.Map; }

inline void White(std::uint8_t* Out) { Out[0] = Out[1] = Out[2] = 255; }

// Where the double map places output pixel (DX, DY) for a sampling at one
// point: white where the ray surely misses or the point lies surely off the
// picture, undecided where the exact position has to decide, else inside,
// with the point and its cell.
inline TFastPlace PlacePixel(const TFillMaps& M, std::int32_t DX, std::int32_t DY, double& U, double& V, int& IU,
                             int& IV)
{
    const TAt At = MapPoint(M, DX, DY, U, V);
    if (At != atPlaced)
        return At == atMissed ? fpWhite : fpUndecided;
    return PlaceFast(PlaceOf(M), M.Source, U, V, IU, IV);
}

// A channel that may lie anywhere (the cubic overshoots), rounded and
// clamped to a byte; -1 when too near a half to decide.
inline int ClampedChannel(double Value, double Tol)
{
    if (Value < 0.5 - Tol)
        return 0;
    if (Value > 254.5 + Tol)
        return 255;
    return RoundChannel(Value, Tol);
}

bool NearestFast(const TFillMaps& M, std::int32_t DX, std::int32_t DY, std::uint8_t* Out)
{
    double U = 0, V = 0;
    int IU = 0, IV = 0;
    if (const TFastPlace Place = PlacePixel(M, DX, DY, U, V, IU, IV); Place != fpInside) {
        if (Place == fpWhite)
            White(Out);
        return Place == fpWhite;
    }
    const TFastMap& F = PlaceOf(M);
    const TSource& S = M.Source;
    // A fraction near 0 or 1 may belong to the neighbouring cell, but rounds
    // onto the same pixel from either; only one near a half is in doubt.
    const double FU = U - IU, FV = V - IV;
    if (std::fabs(FU - 0.5) <= F.Tol || std::fabs(FV - 0.5) <= F.Tol)
        return false;
    const int C = std::min(IU + (FU > 0.5), S.W - 1);
    const int R = std::min(IV + (FV > 0.5), S.H - 1);
    const std::uint8_t* P = S.Row(R) + 3 * std::ptrdiff_t(C);
    Out[0] = P[0];
    Out[1] = P[1];
    Out[2] = P[2];
    return true;
}

inline void CubicWeights(double F, double* W)
{
    W[0] = ((-0.5 * F + 1) * F - 0.5) * F;
    W[1] = (1.5 * F - 2.5) * F * F + 1;
    W[2] = ((-1.5 * F + 2) * F + 0.5) * F;
    W[3] = (0.5 * F - 0.5) * F * F;
}

// The cubic convolution moves by less than 1,000 per pixel of u or v in each
// channel (the weights' slopes add up to at most 3, the rows' weights to at
// most 1.25, times 255), continuously across cells and the clamped border;
// the double evaluation adds roundings of values below 512.
bool BicubicFast(const TFillMaps& M, std::int32_t DX, std::int32_t DY, std::uint8_t* Out)
{
    double U = 0, V = 0;
    int IU = 0, IV = 0;
    if (const TFastPlace Place = PlacePixel(M, DX, DY, U, V, IU, IV); Place != fpInside) {
        if (Place == fpWhite)
            White(Out);
        return Place == fpWhite;
    }
    const TFastMap& F = PlaceOf(M);
    const TSource& S = M.Source;
    double A[4], B[4];
    CubicWeights(U - IU, A);
    CubicWeights(V - IV, B);
    int Col[4];
    for (int K = 0; K < 4; ++K)
        Col[K] = 3 * std::clamp(IU - 1 + K, 0, S.W - 1);
    double Sum[3] = {0, 0, 0};
    for (int K = 0; K < 4; ++K) {
        const std::uint8_t* Row = S.Row(std::clamp(IV - 1 + K, 0, S.H - 1));
        for (int Ch = 0; Ch < 3; ++Ch) {
            const double R = ((A[0] * Row[Col[0] + Ch] + A[1] * Row[Col[1] + Ch]) + A[2] * Row[Col[2] + Ch]) +
                             A[3] * Row[Col[3] + Ch];
            Sum[Ch] += B[K] * R;
        }
    }
    const double Tol = 2048 * F.Tol + 1e-8;
    int Value[3];
    for (int Ch = 0; Ch < 3; ++Ch)
        if ((Value[Ch] = ClampedChannel(Sum[Ch], Tol)) < 0)
            return false;
    for (int Ch = 0; Ch < 3; ++Ch)
        Out[Ch] = static_cast<std::uint8_t>(Value[Ch]);
    return true;
}

// Whether E lies further than Tol from every threshold of GridCount.
inline bool ExtentSure(double E, double Tol)
{
    for (const double T : {1.0, 4.0, 8.0})
        if (std::fabs(E - T) <= Tol)
            return false;
    return true;
}

// The sub-points of a pixel whose four corners (+-1/2) the double map places
// (in perspective with the bound proven, which then holds over the whole
// square: den is affine, the bound grows as den falls, so it is weakest at a
// corner) surely inside the picture, before its last column and row (AreaFast
// sees to that): then all of them lie there too (the square's image is
// convex), and are summed without a test, by the very operations MapPoint
// and the tested loop use.
template <bool Perspective>
bool AreaInsideOf(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum)
{
    const TSource& S = M.Source;
    const TFastMap& F = M.Map;
    const TPerspectiveMap& P = M.PMap;
    double OX[16];
    for (int I = 0; I < NX; ++I)
        OX[I] = DX + static_cast<double>(SubOffset(I, NX));
    double S0 = 0, S1 = 0, S2 = 0;
    for (int J = 0; J < NY; ++J) {
        const double SY = DY + static_cast<double>(SubOffset(J, NY));
        const double A0 = Perspective ? P.G0 + P.GY * SY : F.U00 + F.UY * SY;
        const double A1 = Perspective ? P.NU0 + P.NUY * SY : F.V00 + F.VY * SY;
        const double A2 = Perspective ? P.NV0 + P.NVY * SY : 0;
        for (int I = 0; I < NX; ++I) {
            const double SX = OX[I];
            double U, V;
            if constexpr (Perspective) {
                const double R = 1 / (A0 + P.GX * SX);
                U = P.U0 + (A1 + P.NUX * SX) * R;
                V = P.V0 + (A2 + P.NVX * SX) * R;
            } else {
                U = A0 + F.UX * SX;
                V = A1 + F.VX * SX;
            }
            const int IU = static_cast<int>(U), IV = static_cast<int>(V);
            const double FU = U - IU, FV = V - IV;
            const std::uint8_t* R0 = S.Row(IV) + 3 * std::ptrdiff_t(IU);
            const std::uint8_t* R1 = R0 + S.Stride;
            const double GU = 1 - FU, GV = 1 - FV;
            S0 += (R0[0] * GU + R0[3] * FU) * GV + (R1[0] * GU + R1[3] * FU) * FV;
            S1 += (R0[1] * GU + R0[4] * FU) * GV + (R1[1] * GU + R1[4] * FU) * FV;
            S2 += (R0[2] * GU + R0[5] * FU) * GV + (R1[2] * GU + R1[5] * FU) * FV;
        }
    }
    Sum[0] = S0;
    Sum[1] = S1;
    Sum[2] = S2;
    return true;
}

bool AreaInside(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum)
{
    return M.Perspective ? AreaInsideOf<true>(M, DX, DY, NX, NY, Sum) : AreaInsideOf<false>(M, DX, DY, NX, NY, Sum);
}

bool AreaTested(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum);

// A pixel's right neighbour as the double map placed it, which is the next
// pixel's own point (the same arguments give the same result).
struct TPlaced {
    std::int32_t DX = -1;
    TAt At = atUndecided;
    double U = 0, V = 0;
};

bool AreaFast(const TFillMaps& M, std::int32_t DX, std::int32_t DY, TAreaSum InsideSum, TPlaced& Next,
              std::uint8_t* Out)
{
    const TFastMap& F = PlaceOf(M);
    const TSource& S = M.Source;
    double U[3], V[3];
    bool Missed = false;
    for (int K = 0; K < 3; ++K) {
        TAt At;
        if (K == 0 && Next.DX == DX) {
            At = Next.At;
            U[0] = Next.U;
            V[0] = Next.V;
        } else {
            At = MapPoint(M, DX + (K == 1), DY + (K == 2), U[K], V[K]);
        }
        if (K == 1)
            Next = TPlaced{DX + 1, At, U[1], V[1]};
        if (At == atUndecided)
            return false;
        Missed = Missed || At == atMissed;
    }
    int NX = 16, NY = 16;
    if (!Missed) {
        // Each position within Tol, so each difference within 2 Tol.
        const double EX = std::max(std::fabs(U[1] - U[0]), std::fabs(V[1] - V[0]));
        const double EY = std::max(std::fabs(U[2] - U[0]), std::fabs(V[2] - V[0]));
        const double ETol = 2 * F.Tol + 1e-12;
        if (!ExtentSure(EX, ETol) || !ExtentSure(EY, ETol))
            return false;
        GridCounts(EX, EY, NX, NY);
    }
    if (NX == 1) {
        // One point, the pixel's own: the bilinear blend, decided as the
        // default's scalar tier decides it (Sum / 1 is the value itself).
        int IU = 0, IV = 0;
        switch (PlaceFast(F, S, U[0], V[0], IU, IV)) {
        case fpWhite:
            White(Out);
            return true;
        case fpUndecided:
            return false;
        case fpInside:
            break;
        }
        return BlendDouble(CellAt(S, IU, IV), U[0] - IU, V[0] - IV, F.ValueTol, Out);
    }
    // The pixel's square: surely inside (every sub-point is), or surely
    // beyond one border of the picture or missed at every corner (every
    // sub-point is white, and so is the average).
    bool Inside = true;
    unsigned WhiteBy = 31;
    for (int K = 0; K < 4; ++K) {
        double CU = 0, CV = 0;
        const TAt At = MapPoint(M, DX + (K & 1 ? 0.5 : -0.5), DY + (K & 2 ? 0.5 : -0.5), CU, CV);
        if (At != atPlaced) {
            Inside = false;
            WhiteBy &= At == atMissed ? 1u : 0u;
            continue;
        }
        Inside = Inside && CU >= F.Tol && CV >= F.Tol && CU < S.W - 1 - F.Tol && CV < S.H - 1 - F.Tol;
        WhiteBy &= (CU < -F.Tol ? 2u : 0u) | (CU >= S.W + F.Tol ? 4u : 0u) | (CV < -F.Tol ? 8u : 0u) |
                   (CV >= S.H + F.Tol ? 16u : 0u);
    }
    if (WhiteBy != 0) {
        White(Out);
        return true;
    }
    double Sum[3] = {0, 0, 0};
    if (Inside && InsideSum(M, DX, DY, NX, NY, Sum)) {
        // every sub-point placed and sampled without a test
    } else {
        for (int Ch = 0; Ch < 3; ++Ch)
            Sum[Ch] = 0;
        if (!AreaTested(M, DX, DY, NX, NY, Sum))
            return false;
    }
    const double Count = NX * NY;
    const double Tol = F.ValueTol + 1e-8;
    int Value[3];
    for (int Ch = 0; Ch < 3; ++Ch)
        if ((Value[Ch] = RoundChannel(Sum[Ch] / Count, Tol)) < 0)
            return false;
    for (int Ch = 0; Ch < 3; ++Ch)
        Out[Ch] = static_cast<std::uint8_t>(Value[Ch]);
    return true;
}

bool AreaTested(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum)
{
    const TFastMap& F = PlaceOf(M);
    const TSource& S = M.Source;
    for (int J = 0; J < NY; ++J) {
        const double SY = DY + static_cast<double>(SubOffset(J, NY));
        for (int I = 0; I < NX; ++I) {
            const double SX = DX + static_cast<double>(SubOffset(I, NX));
            double SU = 0, SV = 0;
            const TAt At = MapPoint(M, SX, SY, SU, SV);
            if (At == atUndecided)
                return false;
            int IU = 0, IV = 0;
            const TFastPlace Place = At == atMissed ? fpWhite : PlaceFast(F, S, SU, SV, IU, IV);
            if (Place == fpUndecided)
                return false;
            if (Place == fpWhite) {
                Sum[0] += 255;
                Sum[1] += 255;
                Sum[2] += 255;
                continue;
            }
            const TCell C = CellAt(S, IU, IV);
            const double FU = SU - IU, FV = SV - IV;
            for (int Ch = 0; Ch < 3; ++Ch) {
                const double Top = C.R0[Ch] * (1 - FU) + C.R0[C.Next + Ch] * FU;
                const double Bottom = C.R1[Ch] * (1 - FU) + C.R1[C.Next + Ch] * FU;
                Sum[Ch] += Top * (1 - FV) + Bottom * FV;
            }
        }
    }
    return true;
}

} // namespace

void BicubicPixel(const TRowJob& J, std::int32_t DX)
{
    if (!BicubicFast(*J.M, DX, J.DY, J.Row.data() + 3 * std::ptrdiff_t(DX)))
        ExactSampledPixel(J, DX);
}

void AreaPixel(const TRowJob& J, std::int32_t DX, TAreaSum InsideSum)
{
    TPlaced Next;
    if (!AreaFast(*J.M, DX, J.DY, InsideSum, Next, J.Row.data() + 3 * std::ptrdiff_t(DX)))
        ExactSampledPixel(J, DX);
}

void NearestPixel(const TRowJob& J, std::int32_t DX)
{
    if (!NearestFast(*J.M, DX, J.DY, J.Row.data() + 3 * std::ptrdiff_t(DX)))
        ExactSampledPixel(J, DX);
}

void FastSampledRowScalar(const TRowJob& J, std::int32_t Cols) { SampledRow(J, Cols, AreaInside); }

void SampledRow(const TRowJob& J, std::int32_t Cols, TAreaSum InsideSum)
{
    const TFillMaps& M = *J.M;
    std::uint8_t* Row = J.Row.data();
    TPlaced Next;
    for (std::int32_t DX = J.From; DX < Cols; ++DX) {
        std::uint8_t* Out = Row + 3 * std::ptrdiff_t(DX);
        bool Done = false;
        switch (M.Sampling) {
        case TSampling::Nearest:
            Done = NearestFast(M, DX, J.DY, Out);
            break;
        case TSampling::Bicubic:
            Done = BicubicFast(M, DX, J.DY, Out);
            break;
        case TSampling::Area:
            Done = AreaFast(M, DX, J.DY, InsideSum, Next, Out);
            break;
        case TSampling::Bilinear:
            break;
        }
        if (!Done)
            ExactSampledPixel(J, DX);
    }
}

// The 16 sub-points lie within the image of the square of the four outer
// ones, which is convex (the map is affine, or a homography with den > 0 over
// the square): when all four lie surely inside, so do all 16 (the coverage is
// whole and the row's pixel stands); when all four lie surely on the outer
// side of one border, or all miss, so do all 16 (white).
//
// Along a row each corner's keep test holds on an interval of columns (a
// line meets a convex region in an interval; the region shrunk by the
// tolerance is convex too), and so does each border's white test (a
// half-plane, the same for all four corners but for a shift), so once the
// first and the last kept pixel are found from either end, every pixel
// between them is kept untested; and a run of white pixels from one border is
// found by bisection, every pixel between two white by it white too.
void SmoothEdgesRow(const TRowJob& J, std::int32_t Cols)
{
    const TFillMaps& M = *J.M;
    const TSource& S = M.Source;
    const double Tol = 2 * PlaceOf(M).Tol;
    // The points whose being inside keeps the row's pixel: the coverage's
    // outer sub-points, or area's corners, which hold all its sub-points.
    const double K = M.Sampling == TSampling::Area ? 0.5 : 3.0 / 8;
    constexpr double O = 3.0 / 8;
    const double Keep[4][2] = {{-K, -K}, {K, -K}, {-K, K}, {K, K}};
    const double Outer[4][2] = {{-O, -O}, {O, -O}, {-O, O}, {O, O}};
    // Within the picture's area and where clamping moves no sample point
    // (onto the last column it would move the cubic's).
    const double KeepU = S.W - 1 - Tol, KeepV = S.H - 1 - Tol;
    auto Kept = [&](std::int32_t DX) {
        for (const auto& Off : Keep) {
            double U = 0, V = 0;
            if (MapPoint(M, DX + Off[0], J.DY + Off[1], U, V) != atPlaced ||
                !(U >= Tol && V >= Tol && U < KeepU && V < KeepV))
                return false;
        }
        return true;
    };
    // The borders (bit 0: missed, 1 to 4: left, right, above, below) beyond
    // which all four outer sub-points surely lie.
    auto WhiteBy = [&](std::int32_t DX) {
        unsigned All = 31;
        for (const auto& Off : Outer) {
            double U = 0, V = 0;
            const TAt At = MapPoint(M, DX + Off[0], J.DY + Off[1], U, V);
            if (At == atUndecided)
                return 0u;
            const unsigned Mask = At == atMissed ? 1u
                                                 : (U < -0.5 - Tol ? 2u : 0u) | (U >= S.W - 0.5 + Tol ? 4u : 0u) |
                                                       (V < -0.5 - Tol ? 8u : 0u) | (V >= S.H - 0.5 + Tol ? 16u : 0u);
            All &= Mask;
            if (All == 0)
                return 0u;
        }
        return All;
    };
    std::uint8_t* Row = J.Row.data();
    // From From towards To (exclusive) by Step (+1 or -1), up to the first
    // kept pixel, which is returned (To when none is).
    auto Walk = [&](std::int32_t From, std::int32_t To, std::int32_t Step) {
        std::int32_t DX = From;
        while (DX != To) {
            if (const unsigned Mask = WhiteBy(DX)) {
                // Gallop, then bisect, for the last pixel white by a border
                // of Mask; the run lies within [From, To).
                std::int32_t Last = DX;
                std::int64_t Reach = 1;
                std::int32_t Beyond = To;
                for (;;) {
                    const std::int64_t Next = std::int64_t(Last) + Step * Reach;
                    if ((Step > 0 && Next >= To) || (Step < 0 && Next <= To))
                        break;
                    if (!(WhiteBy(static_cast<std::int32_t>(Next)) & Mask)) {
                        Beyond = static_cast<std::int32_t>(Next);
                        break;
                    }
                    Last = static_cast<std::int32_t>(Next);
                    Reach *= 2;
                }
                while ((Beyond - Last) * Step > 1) {
                    const std::int32_t Mid = Last + (Beyond - Last) / 2;
                    if (WhiteBy(Mid) & Mask)
                        Last = Mid;
                    else
                        Beyond = Mid;
                }
                const std::int32_t Lo = std::min(DX, Last), Hi = std::max(DX, Last);
                std::fill(Row + 3 * std::ptrdiff_t(Lo), Row + 3 * (std::ptrdiff_t(Hi) + 1), std::uint8_t(255));
                DX = Last + Step;
                continue;
            }
            if (Kept(DX))
                return DX;
            ExactSampledPixel(J, DX);
            DX += Step;
        }
        return To;
    };
    const std::int32_t First = Walk(0, Cols, 1);
    if (First < Cols)
        Walk(Cols - 1, First, -1);
}

} // namespace RenderInternal
