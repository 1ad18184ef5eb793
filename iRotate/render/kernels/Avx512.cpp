// The AVX-512 fast kernel: sixteen output pixels per step, chosen at run time
// on processors with AVX-512 (F, BW, DQ, VL, VBMI) and FMA.
//
// Guarantees: the same as the eight-pixel kernel's (kernels/Avx2.cpp), lane by
// lane: a pixel is written from the vector only when the double map places it
// further than Tol from every border it is tested against and each of its
// channels lies further than ValueTol + FloatSlack from a half (a sample in
// the last column or row is taken from the cell before it, see Fractions).
// Every other pixel of the sixteen (or of the fewer that end a row) goes
// through ScalarPixel, in pixel order, after the decided pixels before it
// have been written; so an error raised there leaves exactly the bytes
// before its pixel.
//
// The neighbours are read as in the eight-pixel kernel, 8 bytes of row IV
// from byte 3 IU and 8 bytes of row IV + 1 from two bytes before it, with
// plain loads; lanes not sampled read at offset 0. Gathers of the same bytes
// were slower on every case measured, up to twice as slow where the lanes
// fall on rows far apart (a quarter turn).

// GCC 12's AVX-512 intrinsics make their "undefined" operands from
// themselves, which -Wmaybe-uninitialized reports at their lines in the
// header wherever they are inlined: a false report, silenced for this file
// (before the header is first included).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"
#include "iRotate/render/Simd.h"

#include <cstdint>
#include <cstring>

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

// The fraction of a position as float, and its truncation, for lanes 0-7
// (P0) and 8-15 (P1); with Edge, a position past Last + 1 (in the picture's
// last column or row) as cell Last at fraction 1, for the reason the
// eight-lane Fractions gives (kernels/Avx2Lanes.h).
template <bool Edge> ROT3D_AVX512 inline __m512 Fractions(__m512d P0, __m512d P1, __m256i Last, __m512i& Whole)
{
    __m256i I0 = _mm512_cvttpd_epi32(P0);
    __m256i I1 = _mm512_cvttpd_epi32(P1);
    if constexpr (Edge) {
        I0 = _mm256_min_epi32(I0, Last);
        I1 = _mm256_min_epi32(I1, Last);
    }
    Whole = _mm512_inserti64x4(_mm512_castsi256_si512(I0), I1, 1);
    __m512d D0 = _mm512_sub_pd(P0, _mm512_cvtepi32_pd(I0));
    __m512d D1 = _mm512_sub_pd(P1, _mm512_cvtepi32_pd(I1));
    if constexpr (Edge) {
        D0 = _mm512_min_pd(D0, _mm512_set1_pd(1));
        D1 = _mm512_min_pd(D1, _mm512_set1_pd(1));
    }
    const __m256 F0 = _mm512_cvtpd_ps(D0);
    const __m256 F1 = _mm512_cvtpd_ps(D1);
    return _mm512_insertf32x8(_mm512_castps256_ps512(F0), F1, 1);
}

// One channel of the sixteen left and right neighbours in a row, as float,
// from the loads A (lanes 0 1 4 5 8 9 12 13) and B (the others): a byte
// shuffle puts, in each 128-bit block, the left pixels' byte of A's two lanes
// and then their right pixels' byte; interleaving A's and B's blocks gives
// lanes 0 .. 15 in order. First is the byte of the left pixel's channel.
template <int First>
ROT3D_AVX512 inline void Neighbours(__m512i A, __m512i B, __m512& Left, __m512& Right)
{
    const __m512i Pick = _mm512_broadcast_i32x4(_mm_setr_epi8(First, -1, -1, -1, First + 8, -1, -1, -1,  //
                                                              First + 3, -1, -1, -1, First + 11, -1, -1, -1));
    const __m512i SA = _mm512_shuffle_epi8(A, Pick);
    const __m512i SB = _mm512_shuffle_epi8(B, Pick);
    Left = _mm512_cvtepi32_ps(_mm512_unpacklo_epi64(SA, SB));
    Right = _mm512_cvtepi32_ps(_mm512_unpackhi_epi64(SA, SB));
}

// One channel (Ch) of sixteen pixels blended and rounded, at its byte's
// place; lanes whose value lies further than Within from every whole number
// (within Near of a half) join Unsure.
template <int Ch>
ROT3D_AVX512 inline __m512i BlendChannel(__m512i R0A, __m512i R0B, __m512i R1A, __m512i R1B, __m512 FU, __m512 FV,
                                         __m512 Within, __mmask16& Unsure)
{
    __m512 A00, A10, A01, A11;
    Neighbours<Ch>(R0A, R0B, A00, A10);
    Neighbours<Ch + 2>(R1A, R1B, A01, A11);
    const __m512 Top = _mm512_fmadd_ps(FU, _mm512_sub_ps(A10, A00), A00);
    const __m512 Bottom = _mm512_fmadd_ps(FU, _mm512_sub_ps(A11, A01), A01);
    const __m512 Value = _mm512_fmadd_ps(FV, _mm512_sub_ps(Bottom, Top), Top);
    // Rounded to nearest (the rounding mode given, not the current one); the
    // distance to that whole number, which the reduction gives exactly,
    // tells a value near a half.
    const __m512i Whole = _mm512_cvt_roundps_epi32(Value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 Away = _mm512_abs_ps(_mm512_reduce_round_ps(Value, _MM_FROUND_TO_NEAREST_INT, _MM_FROUND_NO_EXC));
    Unsure = static_cast<__mmask16>(Unsure | _mm512_cmp_ps_mask(Away, Within, _CMP_GT_OQ));
    return _mm512_slli_epi32(Whole, 8 * Ch);
}

// The first Lanes of sixteen pixels of 0x00RRGGBB written as 3 * Lanes bytes;
// the masked store leaves every byte after them alone.
ROT3D_AVX512 inline void StorePixels(std::uint8_t* Out, __m512i Pixels, int Lanes)
{
    alignas(64) static constexpr std::uint8_t Squeeze[64] = {
        0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
        29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57,
        58, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    const __m512i Bytes = _mm512_permutexvar_epi8(_mm512_load_si512(Squeeze), Pixels);
    _mm512_mask_storeu_epi8(Out, (std::uint64_t(1) << (3 * Lanes)) - 1, Bytes);
}

// Lanes the double map puts surely outside the picture (PlaceFast's white).
ROT3D_AVX512 inline __mmask8 WhiteLanes(__m512d U, __m512d V, __m512d MinusTol, __m512d WhiteU, __m512d WhiteV)
{
    return static_cast<__mmask8>(_mm512_cmp_pd_mask(U, MinusTol, _CMP_LT_OQ) |
                                 _mm512_cmp_pd_mask(V, MinusTol, _CMP_LT_OQ) |
                                 _mm512_cmp_pd_mask(U, WhiteU, _CMP_GE_OQ) | _mm512_cmp_pd_mask(V, WhiteV, _CMP_GE_OQ));
}

// Lanes surely at least Tol inside the picture.
ROT3D_AVX512 inline __mmask8 InsideLanes(__m512d U, __m512d V, __m512d Tol, __m512d InU, __m512d InV)
{
    return static_cast<__mmask8>(_mm512_cmp_pd_mask(U, Tol, _CMP_GE_OQ) & _mm512_cmp_pd_mask(V, Tol, _CMP_GE_OQ) &
                                 _mm512_cmp_pd_mask(U, InU, _CMP_LT_OQ) & _mm512_cmp_pd_mask(V, InV, _CMP_LT_OQ));
}

// Pixels DX .. DX + Lanes - 1 in order: those in Done from Pixels, the others
// through the scalar tiers.
ROT3D_AVX512 void WriteMixed(const TRowJob& J, std::int32_t DX, int Lanes, unsigned Done, __m512i Pixels)
{
    alignas(64) std::uint32_t Lane[16];
    _mm512_store_si512(Lane, Pixels);
    WriteLanes(J, DX, Lanes, Done, Lane);
}

// The eight bytes at Base + O[I] for the eight I of Pick, in that order.
ROT3D_AVX512 inline __m512i LoadEight(const std::uint8_t* Base, const std::int32_t* O, const int (&Pick)[8])
{
    std::int64_t Q[8];
    for (int I = 0; I < 8; ++I)
        std::memcpy(&Q[I], Base + O[Pick[I]], 8);
    const __m128i Q01 = _mm_insert_epi64(_mm_cvtsi64_si128(Q[0]), Q[1], 1);
    const __m128i Q23 = _mm_insert_epi64(_mm_cvtsi64_si128(Q[2]), Q[3], 1);
    const __m128i Q45 = _mm_insert_epi64(_mm_cvtsi64_si128(Q[4]), Q[5], 1);
    const __m128i Q67 = _mm_insert_epi64(_mm_cvtsi64_si128(Q[6]), Q[7], 1);
    const __m256i Lo = _mm256_inserti128_si256(_mm256_castsi128_si256(Q01), Q23, 1);
    const __m256i Hi = _mm256_inserti128_si256(_mm256_castsi128_si256(Q45), Q67, 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(Lo), Hi, 1);
}

} // namespace

ROT3D_AVX512 void FastRowAvx512(const TRowJob& J, std::int32_t Cols)
{
    // Copies, not references: the stores into the row may alias any memory,
    // and would make the compiler reload every field after each of them.
    const TFastMap M = J.M->Map;
    const TSource S = J.M->Source;
    if (!WideLoadsFit(S)) {
        FastRowScalar(J, Cols);
        return;
    }
    std::uint8_t* Out = J.Row.data();
    const double BaseU = M.U00 + M.UY * J.DY;
    const double BaseV = M.V00 + M.VY * J.DY;
    const __m512d UX = _mm512_set1_pd(M.UX), VX = _mm512_set1_pd(M.VX);
    const __m512d BU = _mm512_set1_pd(BaseU), BV = _mm512_set1_pd(BaseV);
    const __m512d Lo = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512d Hi = _mm512_setr_pd(8, 9, 10, 11, 12, 13, 14, 15);
    const __m512d Tol = _mm512_set1_pd(M.Tol), MinusTol = _mm512_set1_pd(-M.Tol);
    const __m512d WhiteU = _mm512_set1_pd(S.W + M.Tol), WhiteV = _mm512_set1_pd(S.H + M.Tol);
    const __m512d InU = _mm512_set1_pd(S.W - M.Tol), InV = _mm512_set1_pd(S.H - M.Tol);
    const __m256i LastU = _mm256_set1_epi32(S.W - 2), LastV = _mm256_set1_epi32(S.H - 2);
    const float Near = static_cast<float>(M.ValueTol) + FloatSlack;
    const __m512 Within = _mm512_set1_ps(0.5f - Near);
    const __m512i Stride = _mm512_set1_epi32(static_cast<std::int32_t>(S.Stride));
    const __m512i WhitePixels = _mm512_set1_epi32(0xFFFFFF);
    // The loads' lanes: A gets 0 1 4 5 8 9 12 13, B the others (see
    // Neighbours).
    static constexpr int PickA[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    static constexpr int PickB[8] = {2, 3, 6, 7, 10, 11, 14, 15};

    const TRun Run = InsideRun(M.Tol, S, BaseU, M.UX, BaseV, M.VX, Cols);
    // The last step may hold fewer than sixteen pixels: the lanes past the
    // row are neither sampled nor written.
    for (std::int32_t DX = J.From; DX < Cols; DX += 16) {
        const int Lanes = Cols - DX < 16 ? Cols - DX : 16;
        const unsigned Valid = (1u << Lanes) - 1;
        const __m512d D = _mm512_set1_pd(DX);
        const __m512d U0 = _mm512_fmadd_pd(UX, _mm512_add_pd(D, Lo), BU);
        const __m512d U1 = _mm512_fmadd_pd(UX, _mm512_add_pd(D, Hi), BU);
        const __m512d V0 = _mm512_fmadd_pd(VX, _mm512_add_pd(D, Lo), BV);
        const __m512d V1 = _mm512_fmadd_pd(VX, _mm512_add_pd(D, Hi), BV);
        const bool AllInside = DX >= Run.Begin && DX + 16 <= Run.End;
        const unsigned WhiteBits =
            AllInside ? 0u
                      : (unsigned(WhiteLanes(U0, V0, MinusTol, WhiteU, WhiteV)) |
                         (unsigned(WhiteLanes(U1, V1, MinusTol, WhiteU, WhiteV)) << 8)) &
                            Valid;
        const unsigned InBits = AllInside ? 0xFFFFu
                                          : (unsigned(InsideLanes(U0, V0, Tol, InU, InV)) |
                                             (unsigned(InsideLanes(U1, V1, Tol, InU, InV)) << 8)) &
                                                Valid;
        if (InBits == 0) {
            if (WhiteBits == Valid)
                StorePixels(Out + 3 * DX, WhitePixels, Lanes);
            else
                WriteMixed(J, DX, Lanes, WhiteBits, WhitePixels);
            continue;
        }
        __m512i IU, IV;
        const __m512 FU = AllInside ? Fractions<false>(U0, U1, LastU, IU) : Fractions<true>(U0, U1, LastU, IU);
        const __m512 FV = AllInside ? Fractions<false>(V0, V1, LastV, IV) : Fractions<true>(V0, V1, LastV, IV);
        const __m512i Off = _mm512_maskz_add_epi32(static_cast<__mmask16>(InBits), _mm512_mullo_epi32(IV, Stride),
                                                   _mm512_add_epi32(IU, _mm512_add_epi32(IU, IU)));
        const __m512i Off1 = _mm512_sub_epi32(_mm512_add_epi32(Off, Stride), _mm512_set1_epi32(2));
        alignas(64) std::int32_t O0[16], O1[16];
        _mm512_store_si512(O0, Off);
        _mm512_store_si512(O1, Off1);
        const __m512i R0A = LoadEight(S.Base, O0, PickA);
        const __m512i R0B = LoadEight(S.Base, O0, PickB);
        const __m512i R1A = LoadEight(S.Base, O1, PickA);
        const __m512i R1B = LoadEight(S.Base, O1, PickB);
        __mmask16 Unsure = 0;
        __m512i Pixels = BlendChannel<0>(R0A, R0B, R1A, R1B, FU, FV, Within, Unsure);
        Pixels = _mm512_or_si512(Pixels, BlendChannel<1>(R0A, R0B, R1A, R1B, FU, FV, Within, Unsure));
        Pixels = _mm512_or_si512(Pixels, BlendChannel<2>(R0A, R0B, R1A, R1B, FU, FV, Within, Unsure));
        Pixels = _mm512_mask_mov_epi32(Pixels, static_cast<__mmask16>(WhiteBits), WhitePixels);
        const unsigned Done = (InBits & ~unsigned(Unsure)) | WhiteBits;
        if (Done == Valid)
            StorePixels(Out + 3 * DX, Pixels, Lanes);
        else
            WriteMixed(J, DX, Lanes, Done, Pixels);
    }
}

#else

void FastRowAvx512(const TRowJob& J, std::int32_t Cols) { FastRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
