// The AVX-512 rows of the samplings beyond the default: area's sub-points
// eight at a time, in double, for a pixel that lies surely inside the
// picture; everything else as the scalar rows do it (kernels/ScalarSampled.cpp).
//
// Guarantees: the eight lanes compute each sub-point's position and bilinear
// value with the scalar loop's operations (a multiply-add may fuse, and the
// lanes' sums are added in another order: roundings of values below 2^16,
// far inside the value's tolerance), so every byte the scalar row would
// write is the one written here, and every pixel it hands down is handed
// down here too, to the same exact evaluation.
// GCC 12's AVX-512 intrinsics make their "undefined" operands from
// themselves, which -Wmaybe-uninitialized reports wherever they are inlined:
// a false report, silenced for this file (as in kernels/Avx512.cpp).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"
#include "iRotate/render/Simd.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

// The sub-point offsets of an NX x NY grid in row order, padded to whole
// vectors of eight; index log2(N).
struct TGrid {
    alignas(64) double X[256];
    alignas(64) double Y[256];
};

const TGrid& GridOf(int NX, int NY)
{
    static const auto Grids = [] {
        static TGrid G[5][5];
        for (int A = 0; A < 5; ++A)
            for (int B = 0; B < 5; ++B) {
                const int NX1 = 1 << A, NY1 = 1 << B;
                for (int K = 0; K < 256; ++K) {
                    const bool In = K < NX1 * NY1;
                    G[A][B].X[K] = In ? static_cast<double>(SubOffset(K % NX1, NX1)) : 0;
                    G[A][B].Y[K] = In ? static_cast<double>(SubOffset(K / NX1, NY1)) : 0;
                }
            }
        return &G[0][0];
    }();
    const int A = __builtin_ctz(unsigned(NX)), B = __builtin_ctz(unsigned(NY));
    return Grids[A * 5 + B];
}

// One channel (byte Shift / 8) of eight packed pixels, as doubles.
ROT3D_AVX512 inline __m512d ChannelOf(__m256i Px, int Shift, __m256i Byte)
{
    return _mm512_cvtepi32_pd(_mm256_and_si256(_mm256_srli_epi32(Px, Shift), Byte));
}

template <bool Perspective>
ROT3D_AVX512 bool AreaInsideAvx512Of(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY,
                                     double* Sum)
{
    const TSource& S = M.Source;
    // Byte offsets within the source in 32 bits, as the gathers take them.
    if (S.Stride > std::numeric_limits<std::int32_t>::max() / S.H)
        return false;
    const TGrid& G = GridOf(NX, NY);
    const int Count = NX * NY;
    const TFastMap& F = M.Map;
    const TPerspectiveMap& P = M.PMap;
    const __m512d VDX = _mm512_set1_pd(DX), VDY = _mm512_set1_pd(DY);
    const __m512d One = _mm512_set1_pd(1);
    const __m256i Stride = _mm256_set1_epi32(static_cast<int>(S.Stride));
    const __m256i Three = _mm256_set1_epi32(3), Two = _mm256_set1_epi32(2);
    const __m256i Byte = _mm256_set1_epi32(0xFF);
    const void* Base = S.Base;
    __m512d Acc[3] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
    for (int K = 0; K < Count; K += 8) {
        const __mmask8 Lanes = Count - K >= 8 ? __mmask8(0xFF) : static_cast<__mmask8>((1u << (Count - K)) - 1);
        const __m512d SX = _mm512_add_pd(VDX, _mm512_load_pd(G.X + K));
        const __m512d SY = _mm512_add_pd(VDY, _mm512_load_pd(G.Y + K));
        __m512d U, V;
        if constexpr (Perspective) {
            const __m512d Den = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(P.G0), _mm512_mul_pd(_mm512_set1_pd(P.GY), SY)),
                                              _mm512_mul_pd(_mm512_set1_pd(P.GX), SX));
            const __m512d R = _mm512_div_pd(One, Den);
            const __m512d NU = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(P.NU0), _mm512_mul_pd(_mm512_set1_pd(P.NUY), SY)),
                                             _mm512_mul_pd(_mm512_set1_pd(P.NUX), SX));
            const __m512d NV = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(P.NV0), _mm512_mul_pd(_mm512_set1_pd(P.NVY), SY)),
                                             _mm512_mul_pd(_mm512_set1_pd(P.NVX), SX));
            U = _mm512_add_pd(_mm512_set1_pd(P.U0), _mm512_mul_pd(NU, R));
            V = _mm512_add_pd(_mm512_set1_pd(P.V0), _mm512_mul_pd(NV, R));
        } else {
            U = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(F.U00), _mm512_mul_pd(_mm512_set1_pd(F.UY), SY)),
                              _mm512_mul_pd(_mm512_set1_pd(F.UX), SX));
            V = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(F.V00), _mm512_mul_pd(_mm512_set1_pd(F.VY), SY)),
                              _mm512_mul_pd(_mm512_set1_pd(F.VX), SX));
        }
        // Masked lanes sit at the pixel's centre, inside too.
        U = _mm512_mask_blend_pd(Lanes, _mm512_set1_pd(1), U);
        V = _mm512_mask_blend_pd(Lanes, _mm512_set1_pd(1), V);
        const __m256i IU = _mm512_cvttpd_epi32(U), IV = _mm512_cvttpd_epi32(V);
        const __m512d FU = _mm512_sub_pd(U, _mm512_cvtepi32_pd(IU));
        const __m512d FV = _mm512_sub_pd(V, _mm512_cvtepi32_pd(IV));
        const __m512d GU = _mm512_sub_pd(One, FU), GV = _mm512_sub_pd(One, FV);
        const __m256i Off = _mm256_add_epi32(_mm256_mullo_epi32(IV, Stride), _mm256_mullo_epi32(IU, Three));
        const __m256i OffB = _mm256_add_epi32(Off, Stride);
        // The pixel and its right neighbour, the latter read from two bytes
        // on (its last byte is the cell's last), in this row and the next.
        const __m256i P00 = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), Lanes, Off, Base, 1);
        const __m256i P10 = _mm256_srli_epi32(
            _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), Lanes, _mm256_add_epi32(Off, Two), Base, 1), 8);
        const __m256i P01 = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), Lanes, OffB, Base, 1);
        const __m256i P11 = _mm256_srli_epi32(
            _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), Lanes, _mm256_add_epi32(OffB, Two), Base, 1), 8);
        for (int Ch = 0; Ch < 3; ++Ch) {
            const int Shift = 8 * Ch;
            const __m512d Top = _mm512_add_pd(_mm512_mul_pd(ChannelOf(P00, Shift, Byte), GU),
                                              _mm512_mul_pd(ChannelOf(P10, Shift, Byte), FU));
            const __m512d Bottom = _mm512_add_pd(_mm512_mul_pd(ChannelOf(P01, Shift, Byte), GU),
                                                 _mm512_mul_pd(ChannelOf(P11, Shift, Byte), FU));
            const __m512d Value = _mm512_add_pd(_mm512_mul_pd(Top, GV), _mm512_mul_pd(Bottom, FV));
            Acc[Ch] = _mm512_mask_add_pd(Acc[Ch], Lanes, Acc[Ch], Value);
        }
    }
    for (int Ch = 0; Ch < 3; ++Ch)
        Sum[Ch] = _mm512_reduce_add_pd(Acc[Ch]);
    return true;
}

bool AreaInsideAvx512(const TFillMaps& M, std::int32_t DX, std::int32_t DY, int NX, int NY, double* Sum)
{
    return M.Perspective ? AreaInsideAvx512Of<true>(M, DX, DY, NX, NY, Sum)
                         : AreaInsideAvx512Of<false>(M, DX, DY, NX, NY, Sum);
}

} // namespace

// Nearest, eight pixels a step: each lane's position from the double map with
// the scalar tier's operations (a multiply-add may fuse: within the bound),
// its tests as masks (white; undecided near a border, a half, or where the
// perspective bound fails), and the chosen pixel gathered. Lanes not decided
// go through NearestPixel, in pixel order.
ROT3D_AVX512 void FastNearestRowAvx512(const TRowJob& J, std::int32_t Cols)
{
    const TFillMaps& M = *J.M;
    const TSource& S = M.Source;
    if (S.W < 2 || S.H < 1 || S.Stride > std::numeric_limits<std::int32_t>::max() / S.H ||
        3 * std::int64_t(S.W) > std::numeric_limits<std::int32_t>::max()) {
        for (std::int32_t DX = J.From; DX < Cols; ++DX)
            NearestPixel(J, DX);
        return;
    }
    const TFastMap& Place = M.Perspective ? M.PMap.Place : M.Map;
    const TPerspectiveMap& P = M.PMap;
    const TFastMap& F = M.Map;
    const double DY = J.DY;
    const __m512d Tol = _mm512_set1_pd(Place.Tol), NTol = _mm512_set1_pd(-Place.Tol);
    const __m512d W = _mm512_set1_pd(S.W), H = _mm512_set1_pd(S.H);
    const __m512d Half = _mm512_set1_pd(0.5);
    const __m512d Step = _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i LastC = _mm256_set1_epi32(S.W - 1), LastR = _mm256_set1_epi32(S.H - 1);
    const __m256i Stride = _mm256_set1_epi32(static_cast<int>(S.Stride)), Three = _mm256_set1_epi32(3);
    const __m256i One = _mm256_set1_epi32(1), Zero = _mm256_setzero_si256();
    std::uint8_t* Out = J.Row.data();
    for (std::int32_t DX = J.From; DX < Cols; DX += 8) {
        const int Lanes = std::min(8, Cols - DX);
        const __mmask8 Live = static_cast<__mmask8>((1u << Lanes) - 1);
        const __m512d X = _mm512_add_pd(_mm512_set1_pd(DX), Step);
        __m512d U, V;
        __mmask8 White = 0, Sure = Live;
        if (M.Perspective) {
            const __m512d Den = _mm512_add_pd(_mm512_set1_pd(P.G0 + P.GY * DY), _mm512_mul_pd(_mm512_set1_pd(P.GX), X));
            White = _mm512_mask_cmp_pd_mask(Live, Den, _mm512_set1_pd(P.WhiteBelow), _CMP_LT_OQ);
            const __m512d R = _mm512_div_pd(_mm512_set1_pd(1), Den);
            const __m512d A = _mm512_mul_pd(_mm512_set1_pd(P.NM), R), B = _mm512_mul_pd(_mm512_set1_pd(P.DM), R);
            Sure = _mm512_mask_cmp_pd_mask(Live, Den, _mm512_setzero_pd(), _CMP_GT_OQ) &
                   _mm512_cmp_pd_mask(B, _mm512_set1_pd(MaxB), _CMP_LE_OQ) &
                   _mm512_cmp_pd_mask(_mm512_mul_pd(A, _mm512_add_pd(_mm512_set1_pd(2), B)), _mm512_set1_pd(P.Lim),
                                      _CMP_LE_OQ);
            const __m512d NU = _mm512_add_pd(_mm512_set1_pd(P.NU0 + P.NUY * DY), _mm512_mul_pd(_mm512_set1_pd(P.NUX), X));
            const __m512d NV = _mm512_add_pd(_mm512_set1_pd(P.NV0 + P.NVY * DY), _mm512_mul_pd(_mm512_set1_pd(P.NVX), X));
            U = _mm512_add_pd(_mm512_set1_pd(P.U0), _mm512_mul_pd(NU, R));
            V = _mm512_add_pd(_mm512_set1_pd(P.V0), _mm512_mul_pd(NV, R));
        } else {
            U = _mm512_add_pd(_mm512_set1_pd(F.U00 + F.UY * DY), _mm512_mul_pd(_mm512_set1_pd(F.UX), X));
            V = _mm512_add_pd(_mm512_set1_pd(F.V00 + F.VY * DY), _mm512_mul_pd(_mm512_set1_pd(F.VX), X));
        }
        // PlaceFast's tests, lane by lane.
        const __mmask8 Placed = Sure & static_cast<__mmask8>(~White);
        const __mmask8 Off = _mm512_mask_cmp_pd_mask(Placed, U, NTol, _CMP_LT_OQ) |
                             _mm512_mask_cmp_pd_mask(Placed, V, NTol, _CMP_LT_OQ) |
                             _mm512_mask_cmp_pd_mask(Placed, U, _mm512_add_pd(W, Tol), _CMP_GE_OQ) |
                             _mm512_mask_cmp_pd_mask(Placed, V, _mm512_add_pd(H, Tol), _CMP_GE_OQ);
        const __mmask8 In = _mm512_mask_cmp_pd_mask(Placed, U, Tol, _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(V, Tol, _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(U, _mm512_sub_pd(W, Tol), _CMP_LT_OQ) &
                            _mm512_cmp_pd_mask(V, _mm512_sub_pd(H, Tol), _CMP_LT_OQ) & static_cast<__mmask8>(~Off);
        const __m512d Us = _mm512_mask_blend_pd(In, _mm512_setzero_pd(), U);
        const __m512d Vs = _mm512_mask_blend_pd(In, _mm512_setzero_pd(), V);
        const __m256i IU = _mm512_cvttpd_epi32(Us), IV = _mm512_cvttpd_epi32(Vs);
        const __m512d FU = _mm512_sub_pd(Us, _mm512_cvtepi32_pd(IU));
        const __m512d FV = _mm512_sub_pd(Vs, _mm512_cvtepi32_pd(IV));
        // A fraction within the bound of a half is left to the exact position.
        const __mmask8 Tie = _mm512_mask_cmp_pd_mask(In, _mm512_abs_pd(_mm512_sub_pd(FU, Half)), Tol, _CMP_LE_OQ) |
                             _mm512_mask_cmp_pd_mask(In, _mm512_abs_pd(_mm512_sub_pd(FV, Half)), Tol, _CMP_LE_OQ);
        const __mmask8 Take = In & static_cast<__mmask8>(~Tie);
        const __mmask8 Right = _mm512_cmp_pd_mask(FU, Half, _CMP_GT_OQ);
        const __mmask8 Down = _mm512_cmp_pd_mask(FV, Half, _CMP_GT_OQ);
        const __m256i C = _mm256_min_epi32(_mm256_mask_add_epi32(IU, Right, IU, One), LastC);
        const __m256i Rw = _mm256_min_epi32(_mm256_mask_add_epi32(IV, Down, IV, One), LastR);
        // Four bytes ending with the pixel's last: from a byte before it, or
        // from the pixel itself in column 0 (then the fourth is the next
        // pixel's, within the row).
        const __mmask8 First = _mm256_cmpeq_epi32_mask(C, Zero);
        const __m256i Back = _mm256_mask_mov_epi32(One, First, Zero);
        const __m256i Offset =
            _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Rw, Stride), _mm256_mullo_epi32(C, Three)), Back);
        __m256i Px = _mm256_mmask_i32gather_epi32(Zero, Take, Offset, S.Base, 1);
        Px = _mm256_srlv_epi32(Px, _mm256_slli_epi32(Back, 3));
        alignas(32) std::uint32_t Lane[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(Lane), Px);
        const unsigned Done = static_cast<unsigned>(Take | Off | White);
        for (int L = 0; L < Lanes; ++L) {
            std::uint8_t* O = Out + 3 * std::ptrdiff_t(DX + L);
            if ((Take >> L) & 1) {
                O[0] = static_cast<std::uint8_t>(Lane[L]);
                O[1] = static_cast<std::uint8_t>(Lane[L] >> 8);
                O[2] = static_cast<std::uint8_t>(Lane[L] >> 16);
            } else if ((Done >> L) & 1) {
                O[0] = O[1] = O[2] = 255;
            } else {
                NearestPixel(J, DX + L);
            }
        }
    }
    ClearUpperState();
}

namespace {

// The weights of docs/sampling.md for eight fractions, as the scalar tier
// evaluates them.
ROT3D_AVX512 inline void CubicWeights8(__m512d F, __m512d* W)
{
    const __m512d Half = _mm512_set1_pd(0.5), One = _mm512_set1_pd(1);
    W[0] = _mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(-0.5), F), One), F), Half), F);
    W[1] = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(1.5), F), _mm512_set1_pd(2.5)), F), F), One);
    W[2] = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(-1.5), F), _mm512_set1_pd(2)), F), Half), F);
    W[3] = _mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(Half, F), Half), F), F);
}

} // namespace

// Bicubic, eight pixels a step, for the lanes the double map places surely
// at least a pixel inside the picture's first column and row and two before
// its last (so no neighbour is clamped, whichever cell the position falls
// in: the convolution is continuous across cells); each channel rounded
// where it lies further than the bound from a half, as the scalar tier
// decides. Lanes not decided go through BicubicPixel, in pixel order.
ROT3D_AVX512 void FastBicubicRowAvx512(const TRowJob& J, std::int32_t Cols)
{
    const TFillMaps& M = *J.M;
    const TSource& S = M.Source;
    if (S.W < 4 || S.H < 4 || S.Stride > std::numeric_limits<std::int32_t>::max() / S.H ||
        3 * std::int64_t(S.W) > std::numeric_limits<std::int32_t>::max()) {
        for (std::int32_t DX = J.From; DX < Cols; ++DX)
            BicubicPixel(J, DX);
        return;
    }
    const TFastMap& Place = M.Perspective ? M.PMap.Place : M.Map;
    const TPerspectiveMap& P = M.PMap;
    const TFastMap& F = M.Map;
    const double DY = J.DY;
    const double VTol = 2048 * Place.Tol + 1e-8;
    const __m512d Lo = _mm512_set1_pd(1 + Place.Tol);
    const __m512d HiU = _mm512_set1_pd(S.W - 2 - Place.Tol), HiV = _mm512_set1_pd(S.H - 2 - Place.Tol);
    const __m512d Step = _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i Stride = _mm256_set1_epi32(static_cast<int>(S.Stride)), Three = _mm256_set1_epi32(3);
    const __m256i Byte = _mm256_set1_epi32(0xFF), Zero = _mm256_setzero_si256();
    std::uint8_t* Out = J.Row.data();
    for (std::int32_t DX = J.From; DX < Cols; DX += 8) {
        const int Lanes = std::min(8, Cols - DX);
        const __mmask8 Live = static_cast<__mmask8>((1u << Lanes) - 1);
        const __m512d X = _mm512_add_pd(_mm512_set1_pd(DX), Step);
        __m512d U, V;
        __mmask8 Sure = Live;
        if (M.Perspective) {
            const __m512d Den = _mm512_add_pd(_mm512_set1_pd(P.G0 + P.GY * DY), _mm512_mul_pd(_mm512_set1_pd(P.GX), X));
            const __m512d R = _mm512_div_pd(_mm512_set1_pd(1), Den);
            const __m512d A = _mm512_mul_pd(_mm512_set1_pd(P.NM), R), B = _mm512_mul_pd(_mm512_set1_pd(P.DM), R);
            Sure = _mm512_mask_cmp_pd_mask(Live, Den, _mm512_setzero_pd(), _CMP_GT_OQ) &
                   _mm512_cmp_pd_mask(B, _mm512_set1_pd(MaxB), _CMP_LE_OQ) &
                   _mm512_cmp_pd_mask(_mm512_mul_pd(A, _mm512_add_pd(_mm512_set1_pd(2), B)), _mm512_set1_pd(P.Lim),
                                      _CMP_LE_OQ);
            const __m512d NU = _mm512_add_pd(_mm512_set1_pd(P.NU0 + P.NUY * DY), _mm512_mul_pd(_mm512_set1_pd(P.NUX), X));
            const __m512d NV = _mm512_add_pd(_mm512_set1_pd(P.NV0 + P.NVY * DY), _mm512_mul_pd(_mm512_set1_pd(P.NVX), X));
            U = _mm512_add_pd(_mm512_set1_pd(P.U0), _mm512_mul_pd(NU, R));
            V = _mm512_add_pd(_mm512_set1_pd(P.V0), _mm512_mul_pd(NV, R));
        } else {
            U = _mm512_add_pd(_mm512_set1_pd(F.U00 + F.UY * DY), _mm512_mul_pd(_mm512_set1_pd(F.UX), X));
            V = _mm512_add_pd(_mm512_set1_pd(F.V00 + F.VY * DY), _mm512_mul_pd(_mm512_set1_pd(F.VX), X));
        }
        const __mmask8 In = _mm512_mask_cmp_pd_mask(Sure, U, Lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(V, Lo, _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(U, HiU, _CMP_LT_OQ) & _mm512_cmp_pd_mask(V, HiV, _CMP_LT_OQ);
        if (In == 0) {
            for (int L = 0; L < Lanes; ++L)
                BicubicPixel(J, DX + L);
            continue;
        }
        const __m512d Us = _mm512_mask_blend_pd(In, Lo, U), Vs = _mm512_mask_blend_pd(In, Lo, V);
        const __m256i IU = _mm512_cvttpd_epi32(Us), IV = _mm512_cvttpd_epi32(Vs);
        __m512d WU[4], WV[4];
        CubicWeights8(_mm512_sub_pd(Us, _mm512_cvtepi32_pd(IU)), WU);
        CubicWeights8(_mm512_sub_pd(Vs, _mm512_cvtepi32_pd(IV)), WV);
        // Row IV - 1 + K from byte 3 (IU - 1): its 12 bytes in three words.
        const __m256i Base0 = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(IV, _mm256_set1_epi32(1)), Stride),
                                               _mm256_mullo_epi32(_mm256_sub_epi32(IU, _mm256_set1_epi32(1)), Three));
        __m512d Sum[3] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
        for (int K = 0; K < 4; ++K) {
            const __m256i Off = _mm256_add_epi32(Base0, _mm256_mullo_epi32(_mm256_set1_epi32(K), Stride));
            __m256i Word[3];
            for (int Q = 0; Q < 3; ++Q)
                Word[Q] = _mm256_mmask_i32gather_epi32(Zero, In, _mm256_add_epi32(Off, _mm256_set1_epi32(4 * Q)),
                                                       S.Base, 1);
            for (int Ch = 0; Ch < 3; ++Ch) {
                __m512d Row = _mm512_setzero_pd();
                for (int I = 0; I < 4; ++I) {
                    const int At = 3 * I + Ch;
                    const __m512d C = _mm512_cvtepi32_pd(
                        _mm256_and_si256(_mm256_srli_epi32(Word[At / 4], 8 * (At % 4)), Byte));
                    Row = I == 0 ? _mm512_mul_pd(WU[0], C) : _mm512_add_pd(Row, _mm512_mul_pd(WU[I], C));
                }
                Sum[Ch] = _mm512_add_pd(Sum[Ch], _mm512_mul_pd(WV[K], Row));
            }
        }
        // Rounded, clamped, and undecided within the bound of a half.
        __mmask8 Take = In;
        __m256i Bytes[3];
        for (int Ch = 0; Ch < 3; ++Ch) {
            const __m512d Vl = Sum[Ch];
            const __m512d Frac = _mm512_sub_pd(Vl, _mm512_roundscale_pd(Vl, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
            const __mmask8 Low = _mm512_cmp_pd_mask(Vl, _mm512_set1_pd(0.5 - VTol), _CMP_LT_OQ);
            const __mmask8 High = _mm512_cmp_pd_mask(Vl, _mm512_set1_pd(254.5 + VTol), _CMP_GT_OQ);
            const __mmask8 Near =
                _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(Frac, _mm512_set1_pd(0.5))), _mm512_set1_pd(VTol), _CMP_LE_OQ);
            Take &= static_cast<__mmask8>(Low | High | ~Near);
            const __m512d Clamped = _mm512_min_pd(_mm512_max_pd(Vl, _mm512_setzero_pd()), _mm512_set1_pd(255));
            Bytes[Ch] = _mm512_cvtpd_epi32(_mm512_roundscale_pd(Clamped, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
        }
        alignas(32) std::int32_t B[3][8];
        for (int Ch = 0; Ch < 3; ++Ch)
            _mm256_store_si256(reinterpret_cast<__m256i*>(B[Ch]), Bytes[Ch]);
        for (int L = 0; L < Lanes; ++L) {
            if ((Take >> L) & 1) {
                std::uint8_t* O = Out + 3 * std::ptrdiff_t(DX + L);
                O[0] = static_cast<std::uint8_t>(B[0][L]);
                O[1] = static_cast<std::uint8_t>(B[1][L]);
                O[2] = static_cast<std::uint8_t>(B[2][L]);
            } else {
                BicubicPixel(J, DX + L);
            }
        }
    }
    ClearUpperState();
}

void FastSampledRowAvx512(const TRowJob& J, std::int32_t Cols)
{
    SampledRow(J, Cols, AreaInsideAvx512);
    ClearUpperState();
}

#else

void FastSampledRowAvx512(const TRowJob& J, std::int32_t Cols) { FastSampledRowScalar(J, Cols); }
void FastNearestRowAvx512(const TRowJob& J, std::int32_t Cols) { FastSampledRowScalar(J, Cols); }
void FastBicubicRowAvx512(const TRowJob& J, std::int32_t Cols) { FastSampledRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
