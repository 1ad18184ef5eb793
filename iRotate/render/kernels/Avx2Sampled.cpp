// The AVX2 rows of the samplings beyond the default: nearest and bicubic four
// pixels at a time, area's sub-points four at a time, in double; every pixel
// the vectors do not decide as the scalar rows do it
// (kernels/ScalarSampled.cpp).
//
// Guarantees: each lane's position comes from the double map with the scalar
// tier's operations (a multiply-add may fuse, as in the other AVX2 kernels:
// within the map's bound, which has a factor 16 to spare), its tests are the
// scalar tier's, lane by lane, and its value is rounded only where it lies
// further than the scalar tier's tolerance from a half (area's lanes add
// their sums in another order: roundings of values below 2^16, far inside
// that tolerance). So every byte written here is the definition's, and every
// pixel not decided goes to the scalar row's own pixel (NearestPixel,
// BicubicPixel) or sum, then to the same exact evaluation, in pixel order.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"
#include "iRotate/render/Simd.h"
#include "iRotate/render/kernels/Avx2Lanes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

using namespace Avx2Lanes;

// Four pixels DX .. DX + 3 of a row placed by the double map as MapPoint
// places each: the position, the lanes whose den proves a miss (perspective
// only), and the lanes whose bound holds (all, orthographic).
struct TFour {
    __m256d U, V;
    int Missed = 0;
    int Sure = 0xF;
};

ROT3D_AVX2 inline TFour MapFour(const TFillMaps& M, double DY, __m256d X)
{
    TFour R;
    if (!M.Perspective) {
        const TFastMap& F = M.Map;
        R.U = _mm256_fmadd_pd(_mm256_set1_pd(F.UX), X, _mm256_set1_pd(F.U00 + F.UY * DY));
        R.V = _mm256_fmadd_pd(_mm256_set1_pd(F.VX), X, _mm256_set1_pd(F.V00 + F.VY * DY));
        return R;
    }
    const TPerspectiveMap& P = M.PMap;
    const __m256d Den = _mm256_fmadd_pd(_mm256_set1_pd(P.GX), X, _mm256_set1_pd(P.G0 + P.GY * DY));
    const __m256d Inv = _mm256_div_pd(_mm256_set1_pd(1), Den);
    const __m256d A = _mm256_mul_pd(_mm256_set1_pd(P.NM), Inv), B = _mm256_mul_pd(_mm256_set1_pd(P.DM), Inv);
    R.Missed = _mm256_movemask_pd(_mm256_cmp_pd(Den, _mm256_set1_pd(P.WhiteBelow), _CMP_LT_OQ));
    R.Sure = _mm256_movemask_pd(_mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(Den, _mm256_setzero_pd(), _CMP_GT_OQ),
                      _mm256_cmp_pd(B, _mm256_set1_pd(MaxB), _CMP_LE_OQ)),
        _mm256_cmp_pd(_mm256_mul_pd(A, _mm256_add_pd(_mm256_set1_pd(2), B)), _mm256_set1_pd(P.Lim), _CMP_LE_OQ)));
    const __m256d NU = _mm256_fmadd_pd(_mm256_set1_pd(P.NUX), X, _mm256_set1_pd(P.NU0 + P.NUY * DY));
    const __m256d NV = _mm256_fmadd_pd(_mm256_set1_pd(P.NVX), X, _mm256_set1_pd(P.NV0 + P.NVY * DY));
    R.U = _mm256_fmadd_pd(NU, Inv, _mm256_set1_pd(P.U0));
    R.V = _mm256_fmadd_pd(NV, Inv, _mm256_set1_pd(P.V0));
    return R;
}

// Lanes of (U, V) within the open box Lo < U < HiU, Lo < V < HiV; Lo and Hi
// already hold the tolerance.
ROT3D_AVX2 inline int Within(__m256d U, __m256d V, __m256d Lo, __m256d HiU, __m256d HiV)
{
    return _mm256_movemask_pd(
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(U, Lo, _CMP_GE_OQ), _mm256_cmp_pd(V, Lo, _CMP_GE_OQ)),
                      _mm256_and_pd(_mm256_cmp_pd(U, HiU, _CMP_LT_OQ), _mm256_cmp_pd(V, HiV, _CMP_LT_OQ))));
}

// Whether the source's every byte offset fits the 32-bit lanes, rows do not
// overlap, and no column is left to the definition (the samplings run for
// plans, without the row limit).
inline bool LanesFit(const TSource& S, int MinSide)
{
    return S.W >= MinSide && S.H >= MinSide && S.CellLimit >= S.W && S.Stride >= 3 * std::ptrdiff_t(S.W) &&
           S.Stride <= std::numeric_limits<std::int32_t>::max() / S.H;
}

} // namespace

// Nearest, four pixels a step: PlaceFast's tests and the half-pixel test as
// masks, the chosen pixel copied. Lanes not decided go through NearestPixel,
// in pixel order.
ROT3D_AVX2 void FastNearestRowAvx2(const TRowJob& J, std::int32_t Cols)
{
    const TFillMaps& M = *J.M;
    const TSource S = M.Source;
    if (!LanesFit(S, 1)) {
        for (std::int32_t DX = J.From; DX < Cols; ++DX)
            NearestPixel(J, DX);
        return;
    }
    const double Tol = (M.Perspective ? M.PMap.Place : M.Map).Tol;
    const double DY = J.DY;
    const __m256d VTol = _mm256_set1_pd(Tol), NTol = _mm256_set1_pd(-Tol);
    const __m256d WhiteU = _mm256_set1_pd(S.W + Tol), WhiteV = _mm256_set1_pd(S.H + Tol);
    const __m256d InU = _mm256_set1_pd(S.W - Tol), InV = _mm256_set1_pd(S.H - Tol);
    const __m256d Half = _mm256_set1_pd(0.5), Sign = _mm256_set1_pd(-0.0);
    const __m256d Step = _mm256_setr_pd(0, 1, 2, 3);
    const __m128i LastC = _mm_set1_epi32(S.W - 1), LastR = _mm_set1_epi32(S.H - 1);
    std::uint8_t* Out = J.Row.data();
    for (std::int32_t DX = J.From; DX < Cols; DX += 4) {
        const int Lanes = std::min(4, Cols - DX);
        const int Live = (1 << Lanes) - 1;
        const TFour F = MapFour(M, DY, _mm256_add_pd(_mm256_set1_pd(DX), Step));
        const int Missed = F.Missed & Live;
        const int Placed = F.Sure & ~Missed & Live;
        const int Off = WhiteLanes(F.U, F.V, NTol, WhiteU, WhiteV) & Placed;
        const int In = Within(F.U, F.V, VTol, InU, InV) & Placed & ~Off;
        const int White = Missed | Off;
        if (In == 0 && White == Live) {
            for (int L = 0; L < Lanes; ++L)
                std::memset(Out + 3 * std::ptrdiff_t(DX + L), 255, 3);
            continue;
        }
        const __m256d InMask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(
            _mm_and_si128(_mm_set1_epi32(In), _mm_setr_epi32(1, 2, 4, 8)), _mm_setr_epi32(1, 2, 4, 8))));
        const __m256d Us = _mm256_and_pd(InMask, F.U), Vs = _mm256_and_pd(InMask, F.V);
        const __m128i IU = _mm256_cvttpd_epi32(Us), IV = _mm256_cvttpd_epi32(Vs);
        const __m256d FU = _mm256_sub_pd(Us, _mm256_cvtepi32_pd(IU));
        const __m256d FV = _mm256_sub_pd(Vs, _mm256_cvtepi32_pd(IV));
        // A fraction within the bound of a half is left to the exact position.
        const int Tie = _mm256_movemask_pd(
            _mm256_or_pd(_mm256_cmp_pd(_mm256_andnot_pd(Sign, _mm256_sub_pd(FU, Half)), VTol, _CMP_LE_OQ),
                         _mm256_cmp_pd(_mm256_andnot_pd(Sign, _mm256_sub_pd(FV, Half)), VTol, _CMP_LE_OQ)));
        const int Take = In & ~Tie;
        // Plus one where the fraction passes a half (a mask is -1).
        const __m128i Right = _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_cmp_pd(FU, Half, _CMP_GT_OQ), _mm256_set1_pd(1)));
        const __m128i Down = _mm256_cvtpd_epi32(_mm256_and_pd(_mm256_cmp_pd(FV, Half, _CMP_GT_OQ), _mm256_set1_pd(1)));
        alignas(16) std::int32_t C[4], R[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(C), _mm_min_epi32(_mm_add_epi32(IU, Right), LastC));
        _mm_store_si128(reinterpret_cast<__m128i*>(R), _mm_min_epi32(_mm_add_epi32(IV, Down), LastR));
        for (int L = 0; L < Lanes; ++L) {
            std::uint8_t* O = Out + 3 * std::ptrdiff_t(DX + L);
            if ((Take >> L) & 1)
                std::memcpy(O, S.Row(R[L]) + 3 * std::ptrdiff_t(C[L]), 3);
            else if ((White >> L) & 1)
                std::memset(O, 255, 3);
            else
                NearestPixel(J, DX + L);
        }
    }
    ClearUpperState();
}

namespace {

// The weights of docs/sampling.md for four fractions, as the scalar tier
// evaluates them (w1 and w3 are ((a F) F) + b; a multiply-add may fuse).
ROT3D_AVX2 inline void CubicWeights4(__m256d F, __m256d* W)
{
    const __m256d Half = _mm256_set1_pd(0.5), One = _mm256_set1_pd(1);
    W[0] = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(-0.5), F), One), F), Half), F);
    W[1] = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(1.5), F), _mm256_set1_pd(2.5)), F), F), One);
    W[2] = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(-1.5), F), _mm256_set1_pd(2)), F), Half), F);
    W[3] = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(Half, F), Half), F), F);
}

// Byte B of each 32-bit lane, as double.
template <int B> ROT3D_AVX2 inline __m256d ByteOf(__m128i Word)
{
    return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(Word, 8 * B), _mm_set1_epi32(0xFF)));
}

// One channel of a row of four lanes: A0 P(c0) + A1 P(c1) + A2 P(c2) + A3 P(c3)
// left to right, from the row's 12 bytes in three words.
template <int Ch> ROT3D_AVX2 inline __m256d CubicRow(const __m128i* Word, const __m256d* A)
{
    // Byte 3 I + Ch of the twelve is byte (3 I + Ch) % 4 of word (3 I + Ch) / 4.
    constexpr int B0 = Ch, B1 = 3 + Ch, B2 = 6 + Ch, B3 = 9 + Ch;
    __m256d R = _mm256_mul_pd(A[0], ByteOf<B0 % 4>(Word[B0 / 4]));
    R = _mm256_fmadd_pd(A[1], ByteOf<B1 % 4>(Word[B1 / 4]), R);
    R = _mm256_fmadd_pd(A[2], ByteOf<B2 % 4>(Word[B2 / 4]), R);
    return _mm256_fmadd_pd(A[3], ByteOf<B3 % 4>(Word[B3 / 4]), R);
}

} // namespace

// Bicubic, four pixels a step, for the lanes the double map places surely at
// least a pixel inside the picture's first column and row and two before its
// last (so no neighbour is clamped, whichever cell the position falls in: the
// convolution is continuous across cells); each channel rounded where it lies
// further than the bound from a half, as the scalar tier decides; white where
// the ray misses or the position lies surely outside the picture. Lanes not
// decided go through BicubicPixel, in pixel order.
ROT3D_AVX2 void FastBicubicRowAvx2(const TRowJob& J, std::int32_t Cols)
{
    const TFillMaps& M = *J.M;
    const TSource S = M.Source;
    if (!LanesFit(S, 4)) {
        for (std::int32_t DX = J.From; DX < Cols; ++DX)
            BicubicPixel(J, DX);
        return;
    }
    const double Tol = (M.Perspective ? M.PMap.Place : M.Map).Tol;
    const double DY = J.DY;
    const double VTol = 2048 * Tol + 1e-8;
    const __m256d Lo = _mm256_set1_pd(1 + Tol);
    const __m256d HiU = _mm256_set1_pd(S.W - 2 - Tol), HiV = _mm256_set1_pd(S.H - 2 - Tol);
    const __m256d NTol = _mm256_set1_pd(-Tol);
    const __m256d WhiteU = _mm256_set1_pd(S.W + Tol), WhiteV = _mm256_set1_pd(S.H + Tol);
    const __m256d Step = _mm256_setr_pd(0, 1, 2, 3);
    const __m128i Stride = _mm_set1_epi32(static_cast<int>(S.Stride));
    const __m256d Low = _mm256_set1_pd(0.5 - VTol), High = _mm256_set1_pd(254.5 + VTol);
    const __m256d Near = _mm256_set1_pd(VTol), Half = _mm256_set1_pd(0.5), Sign = _mm256_set1_pd(-0.0);
    std::uint8_t* Out = J.Row.data();
    for (std::int32_t DX = J.From; DX < Cols; DX += 4) {
        const int Lanes = std::min(4, Cols - DX);
        const int Live = (1 << Lanes) - 1;
        const TFour F = MapFour(M, DY, _mm256_add_pd(_mm256_set1_pd(DX), Step));
        const int Missed = F.Missed & Live;
        const int Placed = F.Sure & ~Missed & Live;
        const int In = Within(F.U, F.V, Lo, HiU, HiV) & Placed;
        // Missed, or placed surely outside the picture: white.
        const int White = Missed | (WhiteLanes(F.U, F.V, NTol, WhiteU, WhiteV) & Placed);
        if (In == 0) {
            for (int L = 0; L < Lanes; ++L) {
                if ((White >> L) & 1)
                    std::memset(Out + 3 * std::ptrdiff_t(DX + L), 255, 3);
                else
                    BicubicPixel(J, DX + L);
            }
            continue;
        }
        const __m256d InMask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(
            _mm_and_si128(_mm_set1_epi32(In), _mm_setr_epi32(1, 2, 4, 8)), _mm_setr_epi32(1, 2, 4, 8))));
        const __m256d Us = _mm256_blendv_pd(Lo, F.U, InMask), Vs = _mm256_blendv_pd(Lo, F.V, InMask);
        const __m128i IU = _mm256_cvttpd_epi32(Us), IV = _mm256_cvttpd_epi32(Vs);
        __m256d WU[4], WV[4];
        CubicWeights4(_mm256_sub_pd(Us, _mm256_cvtepi32_pd(IU)), WU);
        CubicWeights4(_mm256_sub_pd(Vs, _mm256_cvtepi32_pd(IV)), WV);
        // Row IV - 1 + K from byte 3 (IU - 1): its 12 bytes in three words,
        // read by plain loads (a gather is slower here).
        const __m128i One = _mm_set1_epi32(1);
        alignas(16) std::int32_t Off[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(Off),
                        _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(IV, One), Stride),
                                      _mm_mullo_epi32(_mm_sub_epi32(IU, One), _mm_set1_epi32(3))));
        const std::uint8_t* At[4] = {S.Base + Off[0], S.Base + Off[1], S.Base + Off[2], S.Base + Off[3]};
        __m256d Sum[3] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
        for (int K = 0; K < 4; ++K) {
            std::uint64_t Q[4];
            std::uint32_t R[4];
            for (int L = 0; L < 4; ++L) {
                std::memcpy(&Q[L], At[L], 8);
                std::memcpy(&R[L], At[L] + 8, 4);
                At[L] += S.Stride;
            }
            const __m128 A = _mm_castsi128_ps(_mm_set_epi64x(static_cast<long long>(Q[1]), static_cast<long long>(Q[0])));
            const __m128 B = _mm_castsi128_ps(_mm_set_epi64x(static_cast<long long>(Q[3]), static_cast<long long>(Q[2])));
            const __m128i Word[3] = {_mm_castps_si128(_mm_shuffle_ps(A, B, _MM_SHUFFLE(2, 0, 2, 0))),
                                     _mm_castps_si128(_mm_shuffle_ps(A, B, _MM_SHUFFLE(3, 1, 3, 1))),
                                     _mm_setr_epi32(static_cast<int>(R[0]), static_cast<int>(R[1]),
                                                    static_cast<int>(R[2]), static_cast<int>(R[3]))};
            Sum[0] = _mm256_fmadd_pd(WV[K], CubicRow<0>(Word, WU), Sum[0]);
            Sum[1] = _mm256_fmadd_pd(WV[K], CubicRow<1>(Word, WU), Sum[1]);
            Sum[2] = _mm256_fmadd_pd(WV[K], CubicRow<2>(Word, WU), Sum[2]);
        }
        // Rounded, clamped, and undecided within the bound of a half.
        int Take = In;
        __m128i Bytes[3];
        for (int Ch = 0; Ch < 3; ++Ch) {
            const __m256d Vl = Sum[Ch];
            const __m256d Frac = _mm256_sub_pd(Vl, _mm256_floor_pd(Vl));
            const __m256d Sure = _mm256_or_pd(
                _mm256_or_pd(_mm256_cmp_pd(Vl, Low, _CMP_LT_OQ), _mm256_cmp_pd(Vl, High, _CMP_GT_OQ)),
                _mm256_cmp_pd(_mm256_andnot_pd(Sign, _mm256_sub_pd(Frac, Half)), Near, _CMP_GT_OQ));
            Take &= _mm256_movemask_pd(Sure);
            const __m256d Clamped = _mm256_min_pd(_mm256_max_pd(Vl, _mm256_setzero_pd()), _mm256_set1_pd(255));
            Bytes[Ch] = _mm256_cvtpd_epi32(_mm256_round_pd(Clamped, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
        }
        // Lane L's bytes in the low three bytes of 32-bit lane L.
        alignas(16) std::uint32_t Px[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(Px),
                        _mm_or_si128(Bytes[0], _mm_or_si128(_mm_slli_epi32(Bytes[1], 8), _mm_slli_epi32(Bytes[2], 16))));
        for (int L = 0; L < Lanes; ++L) {
            if ((Take >> L) & 1)
                std::memcpy(Out + 3 * std::ptrdiff_t(DX + L), &Px[L], 3);
            else if ((White >> L) & 1)
                std::memset(Out + 3 * std::ptrdiff_t(DX + L), 255, 3);
            else
                BicubicPixel(J, DX + L);
        }
    }
    ClearUpperState();
}

namespace {

// The sub-point offsets of an NX x NY grid in row order; index log2(N).
struct TGrid {
    alignas(32) double X[256];
    alignas(32) double Y[256];
};

const TGrid& GridOf(int NX, int NY)
{
    static const auto Grids = [] {
        static TGrid G[5][5];
        for (int A = 0; A < 5; ++A)
            for (int B = 0; B < 5; ++B) {
                const int NX1 = 1 << A, NY1 = 1 << B;
                for (int K = 0; K < NX1 * NY1; ++K) {
                    G[A][B].X[K] = static_cast<double>(SubOffset(K % NX1, NX1));
                    G[A][B].Y[K] = static_cast<double>(SubOffset(K / NX1, NY1));
                }
            }
        return &G[0][0];
    }();
    return Grids[__builtin_ctz(unsigned(NX)) * 5 + __builtin_ctz(unsigned(NY))];
}

// Byte B of each 64-bit lane as double: put in the low mantissa of 2^52,
// which is then taken away again (both exact).
template <int B> ROT3D_AVX2 inline __m256d ByteOf64(__m256i Q)
{
    const __m256i Pick = _mm256_setr_epi8(B, -1, -1, -1, -1, -1, -1, -1, 8 + B, -1, -1, -1, -1, -1, -1, -1,  //
                                          B, -1, -1, -1, -1, -1, -1, -1, 8 + B, -1, -1, -1, -1, -1, -1, -1);
    const __m256i Exponent = _mm256_set1_epi64x(0x4330000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(Q, Pick), Exponent)),
                         _mm256_set1_pd(0x1p52));
}

// One channel's bilinear value at four sub-points: Q0 holds the pixel and
// its right neighbour from byte 0 of row IV, Q1 the two below from byte 2 of
// row IV + 1.
template <int Ch>
ROT3D_AVX2 inline __m256d Bilinear4(__m256i Q0, __m256i Q1, __m256d FU, __m256d GU, __m256d FV, __m256d GV)
{
    const __m256d Top = _mm256_fmadd_pd(ByteOf64<Ch>(Q0), GU, _mm256_mul_pd(ByteOf64<3 + Ch>(Q0), FU));
    const __m256d Bottom = _mm256_fmadd_pd(ByteOf64<2 + Ch>(Q1), GU, _mm256_mul_pd(ByteOf64<5 + Ch>(Q1), FU));
    return _mm256_fmadd_pd(Top, GV, _mm256_mul_pd(Bottom, FV));
}

// Area's sum over the sub-points of a pixel whose corners lie surely inside
// the picture before its last column and row (AreaFast sees to that), four
// sub-points a step, each placed and blended with the scalar loop's
// operations. A grid has at least two points each way, so whole steps.
template <bool Perspective>
ROT3D_AVX2 bool AreaInsideAvx2Of(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum)
{
    const TSource& S = M.Source;
    if (!LanesFit(S, 2))
        return false;
    const TGrid& G = GridOf(NX, NY);
    const int Count = NX * NY;
    const TFastMap& F = M.Map;
    const TPerspectiveMap& P = M.PMap;
    const __m256d VDX = _mm256_set1_pd(DX), VDY = _mm256_set1_pd(DY);
    const __m256d One = _mm256_set1_pd(1);
    const __m128i Stride = _mm_set1_epi32(static_cast<int>(S.Stride)), Three = _mm_set1_epi32(3);
    const __m128i Back = _mm_set1_epi32(static_cast<int>(S.Stride) - 2);
    __m256d Acc[3] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (int K = 0; K < Count; K += 4) {
        const __m256d SX = _mm256_add_pd(VDX, _mm256_load_pd(G.X + K));
        const __m256d SY = _mm256_add_pd(VDY, _mm256_load_pd(G.Y + K));
        __m256d U, V;
        if constexpr (Perspective) {
            const __m256d Den = _mm256_fmadd_pd(_mm256_set1_pd(P.GX), SX,
                                                _mm256_fmadd_pd(_mm256_set1_pd(P.GY), SY, _mm256_set1_pd(P.G0)));
            const __m256d R = _mm256_div_pd(One, Den);
            const __m256d NU = _mm256_fmadd_pd(_mm256_set1_pd(P.NUX), SX,
                                               _mm256_fmadd_pd(_mm256_set1_pd(P.NUY), SY, _mm256_set1_pd(P.NU0)));
            const __m256d NV = _mm256_fmadd_pd(_mm256_set1_pd(P.NVX), SX,
                                               _mm256_fmadd_pd(_mm256_set1_pd(P.NVY), SY, _mm256_set1_pd(P.NV0)));
            U = _mm256_fmadd_pd(NU, R, _mm256_set1_pd(P.U0));
            V = _mm256_fmadd_pd(NV, R, _mm256_set1_pd(P.V0));
        } else {
            U = _mm256_fmadd_pd(_mm256_set1_pd(F.UX), SX, _mm256_fmadd_pd(_mm256_set1_pd(F.UY), SY, _mm256_set1_pd(F.U00)));
            V = _mm256_fmadd_pd(_mm256_set1_pd(F.VX), SX, _mm256_fmadd_pd(_mm256_set1_pd(F.VY), SY, _mm256_set1_pd(F.V00)));
        }
        const __m128i IU = _mm256_cvttpd_epi32(U), IV = _mm256_cvttpd_epi32(V);
        const __m256d FU = _mm256_sub_pd(U, _mm256_cvtepi32_pd(IU));
        const __m256d FV = _mm256_sub_pd(V, _mm256_cvtepi32_pd(IV));
        const __m256d GU = _mm256_sub_pd(One, FU), GV = _mm256_sub_pd(One, FV);
        // Row IV from byte 3 IU (the cell's two pixels, then two bytes of the
        // next pixel, the padding or the next row, which exists); row IV + 1
        // from two bytes before (the last two of row IV or its padding).
        const __m128i Off = _mm_add_epi32(_mm_mullo_epi32(IV, Stride), _mm_mullo_epi32(IU, Three));
        const __m256i Q0 = Load4(S.Base, Off);
        const __m256i Q1 = Load4(S.Base, _mm_add_epi32(Off, Back));
        Acc[0] = _mm256_add_pd(Acc[0], Bilinear4<0>(Q0, Q1, FU, GU, FV, GV));
        Acc[1] = _mm256_add_pd(Acc[1], Bilinear4<1>(Q0, Q1, FU, GU, FV, GV));
        Acc[2] = _mm256_add_pd(Acc[2], Bilinear4<2>(Q0, Q1, FU, GU, FV, GV));
    }
    for (int Ch = 0; Ch < 3; ++Ch) {
        const __m128d Pair = _mm_add_pd(_mm256_castpd256_pd128(Acc[Ch]), _mm256_extractf128_pd(Acc[Ch], 1));
        Sum[Ch] = _mm_cvtsd_f64(_mm_add_sd(Pair, _mm_unpackhi_pd(Pair, Pair)));
    }
    return true;
}

bool AreaInsideAvx2(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum)
{
    return M.Perspective ? AreaInsideAvx2Of<true>(M, DX, DY, NX, NY, Sum)
                         : AreaInsideAvx2Of<false>(M, DX, DY, NX, NY, Sum);
}

// Lanes whose den leaves the position undecided.
inline int Undecided(const TFour& F) { return ~F.Sure & ~F.Missed & 0xF; }

// Lanes whose extent lies within ETol of a threshold of GridCounts.
ROT3D_AVX2 inline int NearGrid(__m256d E, double ETol)
{
    const __m256d Sign = _mm256_set1_pd(-0.0), T = _mm256_set1_pd(ETol);
    const __m256d D1 = _mm256_andnot_pd(Sign, _mm256_sub_pd(E, _mm256_set1_pd(1)));
    const __m256d D4 = _mm256_andnot_pd(Sign, _mm256_sub_pd(E, _mm256_set1_pd(4)));
    const __m256d D8 = _mm256_andnot_pd(Sign, _mm256_sub_pd(E, _mm256_set1_pd(8)));
    return _mm256_movemask_pd(_mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(D1, T, _CMP_LE_OQ), _mm256_cmp_pd(D4, T, _CMP_LE_OQ)),
                                           _mm256_cmp_pd(D8, T, _CMP_LE_OQ)));
}

} // namespace

// Area, four pixels a step: the three traces of each pixel (its own, the
// right and the lower neighbour's) and its four corners placed as vectors,
// the tests of AreaFast (kernels/ScalarSampled.cpp) taken lane by lane on
// them, then each pixel summed on its own: white, the bilinear blend where
// the grid is one point, the untested sum where every corner lies surely
// inside. Every other pixel goes through AreaPixel, in pixel order.
ROT3D_AVX2 void FastAreaRowAvx2(const TRowJob& J, std::int32_t Cols)
{
    const TFillMaps& M = *J.M;
    const TSource S = M.Source;
    const TFastMap& Place = M.Perspective ? M.PMap.Place : M.Map;
    const double Tol = Place.Tol, ETol = 2 * Tol + 1e-12, RTol = Place.ValueTol + 1e-8;
    const double DY = J.DY;
    const __m256d Step = _mm256_setr_pd(0, 1, 2, 3), Half = _mm256_set1_pd(0.5), One = _mm256_set1_pd(1);
    const __m256d Sign = _mm256_set1_pd(-0.0);
    const __m256d VTol = _mm256_set1_pd(Tol), NTol = _mm256_set1_pd(-Tol);
    const __m256d KeepU = _mm256_set1_pd(S.W - 1 - Tol), KeepV = _mm256_set1_pd(S.H - 1 - Tol);
    const __m256d WhiteU = _mm256_set1_pd(S.W + Tol), WhiteV = _mm256_set1_pd(S.H + Tol);
    std::uint8_t* Out = J.Row.data();
    for (std::int32_t DX = J.From; DX < Cols; DX += 4) {
        const int Lanes = std::min(4, Cols - DX);
        const int Live = (1 << Lanes) - 1;
        const __m256d X = _mm256_add_pd(_mm256_set1_pd(DX), Step);
        const TFour P0 = MapFour(M, DY, X), P1 = MapFour(M, DY, _mm256_add_pd(X, One)),
                    P2 = MapFour(M, DY + 1, X);
        const int Missed = P0.Missed | P1.Missed | P2.Missed;
        const __m256d EX = _mm256_max_pd(_mm256_andnot_pd(Sign, _mm256_sub_pd(P1.U, P0.U)),
                                          _mm256_andnot_pd(Sign, _mm256_sub_pd(P1.V, P0.V)));
        const __m256d EY = _mm256_max_pd(_mm256_andnot_pd(Sign, _mm256_sub_pd(P2.U, P0.U)),
                                          _mm256_andnot_pd(Sign, _mm256_sub_pd(P2.V, P0.V)));
        const int Hand =
            (Undecided(P0) | Undecided(P1) | Undecided(P2) | ((NearGrid(EX, ETol) | NearGrid(EY, ETol)) & ~Missed)) & Live;
        const int Point = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(EX, One, _CMP_LE_OQ),
                                                           _mm256_cmp_pd(EY, One, _CMP_LE_OQ))) &
                          ~Missed & ~Hand & Live;
        // The corners, for the pixels of more than one point.
        int Inside = 0, White = 0;
        if ((Live & ~Hand & ~Point) != 0) {
            int AllMissed = 0xF, Left = 0xF, Right = 0xF, Above = 0xF, Below = 0xF;
            Inside = 0xF;
            for (int K = 0; K < 4; ++K) {
                const TFour C = MapFour(M, DY + (K & 2 ? 0.5 : -0.5), _mm256_add_pd(X, K & 1 ? Half : -Half));
                const int Placed = C.Sure & ~C.Missed;
                Inside &= Within(C.U, C.V, VTol, KeepU, KeepV) & Placed;
                AllMissed &= C.Missed;
                Left &= _mm256_movemask_pd(_mm256_cmp_pd(C.U, NTol, _CMP_LT_OQ)) & Placed;
                Right &= _mm256_movemask_pd(_mm256_cmp_pd(C.U, WhiteU, _CMP_GE_OQ)) & Placed;
                Above &= _mm256_movemask_pd(_mm256_cmp_pd(C.V, NTol, _CMP_LT_OQ)) & Placed;
                Below &= _mm256_movemask_pd(_mm256_cmp_pd(C.V, WhiteV, _CMP_GE_OQ)) & Placed;
            }
            White = AllMissed | Left | Right | Above | Below;
        }
        alignas(32) double U0[4], V0[4], EXs[4], EYs[4];
        _mm256_store_pd(U0, P0.U);
        _mm256_store_pd(V0, P0.V);
        _mm256_store_pd(EXs, EX);
        _mm256_store_pd(EYs, EY);
        for (int L = 0; L < Lanes; ++L) {
            const std::int32_t PX = DX + L;
            std::uint8_t* O = Out + 3 * std::ptrdiff_t(PX);
            if ((Hand >> L) & 1) {
                AreaPixel(J, PX, AreaInsideAvx2);
                continue;
            }
            if ((Point >> L) & 1) {
                // One point, the pixel's own: the bilinear blend.
                int IU = 0, IV = 0;
                switch (PlaceFast(Place, S, U0[L], V0[L], IU, IV)) {
                case fpWhite:
                    std::memset(O, 255, 3);
                    break;
                case fpUndecided:
                    ExactSampledPixel(J, PX);
                    break;
                case fpInside:
                    if (!BlendDouble(CellAt(S, IU, IV), U0[L] - IU, V0[L] - IV, Place.ValueTol, O))
                        ExactSampledPixel(J, PX);
                    break;
                }
                continue;
            }
            if ((White >> L) & 1) {
                std::memset(O, 255, 3);
                continue;
            }
            int NX = 16, NY = 16;
            if (!((Missed >> L) & 1))
                GridCounts(EXs[L], EYs[L], NX, NY);
            double Sum[3];
            if (!((Inside >> L) & 1) || !AreaInsideAvx2(M, PX, J.DY, NX, NY, Sum)) {
                AreaPixel(J, PX, AreaInsideAvx2);
                continue;
            }
            const double Count = NX * NY;
            int Value[3];
            bool Sure = true;
            for (int Ch = 0; Ch < 3 && Sure; ++Ch)
                Sure = (Value[Ch] = RoundChannel(Sum[Ch] / Count, RTol)) >= 0;
            if (!Sure) {
                ExactSampledPixel(J, PX);
                continue;
            }
            for (int Ch = 0; Ch < 3; ++Ch)
                O[Ch] = static_cast<std::uint8_t>(Value[Ch]);
        }
    }
    ClearUpperState();
}

#else

void FastAreaRowAvx2(const TRowJob& J, std::int32_t Cols) { FastSampledRowScalar(J, Cols); }
void FastNearestRowAvx2(const TRowJob& J, std::int32_t Cols) { FastSampledRowScalar(J, Cols); }
void FastBicubicRowAvx2(const TRowJob& J, std::int32_t Cols) { FastSampledRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
