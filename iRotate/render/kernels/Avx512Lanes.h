#pragma once
// Internal to the renderer: the AVX-512 lane operations of the sixteen-pixel
// bilinear kernels (kernels/Avx512.cpp): the fractions and cells of sixteen
// positions, their neighbours read with plain loads, the blend with its test
// for channels near a half (together: SampleSixteen), the masks of lanes
// surely outside and surely inside the picture, the 48-byte store, and the
// writing of a step's sixteen pixels (WriteSixteen). Included only by files that hold
// AVX-512 code; every function carries its own target attribute.

// GCC 12's AVX-512 intrinsics make their "undefined" operands from
// themselves, which -Wmaybe-uninitialized (and, for some of them,
// -Wuninitialized) reports at their lines in the header wherever they are
// inlined: a false report, silenced for the files that include this one
// (before the header is first included).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "iRotate/render/Internal.h"
#include "iRotate/render/Simd.h"

#include <cstdint>
#include <cstring>

#if defined(ROT3D_RENDER_X86)

namespace RenderInternal {
namespace Avx512Lanes {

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

// The eight bytes at Base + O[I] for the I in the low eight lanes of Index,
// in that order, by one gather.
ROT3D_AVX512 inline __m512i GatherEight(const std::uint8_t* Base, __m512i O, __m512i Index)
{
    return _mm512_i32gather_epi64(_mm512_castsi512_si256(_mm512_permutexvar_epi32(Index, O)), Base, 1);
}

// What sampling sixteen lanes reads, made once per row: the picture's bytes
// and stride, its last cells (see Fractions), and the largest distance from
// a whole number at which a blended channel is decided.
struct TPicture {
    const std::uint8_t* Base;
    __m512i Stride;
    __m256i LastU, LastV;
    __m512 Within;
};

ROT3D_AVX512 inline TPicture PictureOf(const TSource& S, double ValueTol)
{
    const float Near = static_cast<float>(ValueTol) + FloatSlack;
    return TPicture{S.Base, _mm512_set1_epi32(static_cast<std::int32_t>(S.Stride)), _mm256_set1_epi32(S.W - 2),
                    _mm256_set1_epi32(S.H - 2), _mm512_set1_ps(0.5f - Near)};
}

// The lanes in InBits of the positions (U0 | U1, V0 | V1), each surely inside
// the picture, before its last column and row (or anywhere in them with
// Edge) and at least Tol from its first, sampled and blended: sixteen pixels
// of 0x00RRGGBB in lane order. Lanes whose channels lie near a half join
// Unsure; lanes outside InBits read at offset 0 and hold nothing of use.
// With Gather, the neighbours are read by four gathers of eight instead of
// 32 plain loads: the same bytes, in half the time where gathers run at full
// speed, and in several times the time where microcode slows them down (see
// the kernel table, render/Kernels.cpp).
template <bool Edge, bool Gather>
ROT3D_AVX512 inline __m512i SampleSixteen(const TPicture& P, __m512d U0, __m512d U1, __m512d V0, __m512d V1,
                                          unsigned InBits, __mmask16& Unsure)
{
    // The loads' lanes: A gets 0 1 4 5 8 9 12 13, B the others (see
    // Neighbours).
    [[maybe_unused]] static constexpr int PickA[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    [[maybe_unused]] static constexpr int PickB[8] = {2, 3, 6, 7, 10, 11, 14, 15};
    __m512i IU, IV;
    const __m512 FU = Fractions<Edge>(U0, U1, P.LastU, IU);
    const __m512 FV = Fractions<Edge>(V0, V1, P.LastV, IV);
    const __m512i Off = _mm512_maskz_add_epi32(static_cast<__mmask16>(InBits), _mm512_mullo_epi32(IV, P.Stride),
                                               _mm512_add_epi32(IU, _mm512_add_epi32(IU, IU)));
    const __m512i Off1 = _mm512_sub_epi32(_mm512_add_epi32(Off, P.Stride), _mm512_set1_epi32(2));
    __m512i R0A, R0B, R1A, R1B;
    if constexpr (Gather) {
        const __m512i IndexA = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 0, 1, 4, 5, 8, 9, 12, 13);
        const __m512i IndexB = _mm512_setr_epi32(2, 3, 6, 7, 10, 11, 14, 15, 2, 3, 6, 7, 10, 11, 14, 15);
        R0A = GatherEight(P.Base, Off, IndexA);
        R0B = GatherEight(P.Base, Off, IndexB);
        R1A = GatherEight(P.Base, Off1, IndexA);
        R1B = GatherEight(P.Base, Off1, IndexB);
    } else {
        alignas(64) std::int32_t O0[16], O1[16];
        _mm512_store_si512(O0, Off);
        _mm512_store_si512(O1, Off1);
        // Left to itself, GCC takes the offsets for the loads out of Off and
        // Off1 lane by lane (vmovq, vpextrq), which made the row take 1.6
        // times as long on a Sapphire Rapids class Xeon. The empty asm makes
        // it read them back from the arrays just stored.
        asm volatile("" : : "r"(O0), "r"(O1) : "memory");
        R0A = LoadEight(P.Base, O0, PickA);
        R0B = LoadEight(P.Base, O0, PickB);
        R1A = LoadEight(P.Base, O1, PickA);
        R1B = LoadEight(P.Base, O1, PickB);
    }
    __m512i Pixels = BlendChannel<0>(R0A, R0B, R1A, R1B, FU, FV, P.Within, Unsure);
    Pixels = _mm512_or_si512(Pixels, BlendChannel<1>(R0A, R0B, R1A, R1B, FU, FV, P.Within, Unsure));
    return _mm512_or_si512(Pixels, BlendChannel<2>(R0A, R0B, R1A, R1B, FU, FV, P.Within, Unsure));
}

// Pixels DX .. DX + Lanes - 1 of the row in order: those in Done from
// Pixels, the others through Slow, so that an error raised there leaves
// exactly the bytes before its pixel.
ROT3D_AVX512 inline void WriteMixed(const TRowJob& J, std::int32_t DX, int Lanes, unsigned Done, __m512i Pixels,
                                    TPixelTiers Slow)
{
    alignas(64) std::uint32_t Lane[16];
    _mm512_store_si512(Lane, Pixels);
    WriteLanes(J, DX, Lanes, Done, Lane, Slow);
}

// Pixels DX .. DX + Lanes - 1 of the row (sixteen, or the fewer that end it,
// whose bits alone are set in WhiteBits and InBits), at positions (U0 | U1,
// V0 | V1): the lanes in WhiteBits white, the lanes in InBits sampled where
// the float blend decides them (Edge: some may lie in the picture's last
// column or row), every other pixel through Slow, in pixel order.
template <bool Gather>
ROT3D_AVX512 inline void WriteSixteen(const TRowJob& J, std::int32_t DX, int Lanes, const TPicture& P, __m512d U0,
                                      __m512d U1, __m512d V0, __m512d V1, unsigned WhiteBits, unsigned InBits,
                                      bool Edge, TPixelTiers Slow)
{
    std::uint8_t* Out = J.Row.data() + 3 * DX;
    const unsigned Valid = (1u << Lanes) - 1;
    const __m512i WhitePixels = _mm512_set1_epi32(0xFFFFFF);
    if (InBits == 0) {
        if (WhiteBits == Valid)
            StorePixels(Out, WhitePixels, Lanes);
        else
            WriteMixed(J, DX, Lanes, WhiteBits, WhitePixels, Slow);
        return;
    }
    __mmask16 Unsure = 0;
    __m512i Pixels = Edge ? SampleSixteen<true, Gather>(P, U0, U1, V0, V1, InBits, Unsure)
                          : SampleSixteen<false, Gather>(P, U0, U1, V0, V1, InBits, Unsure);
    Pixels = _mm512_mask_mov_epi32(Pixels, static_cast<__mmask16>(WhiteBits), WhitePixels);
    const unsigned Done = (InBits & ~unsigned(Unsure)) | WhiteBits;
    if (Done == Valid)
        StorePixels(Out, Pixels, Lanes);
    else
        WriteMixed(J, DX, Lanes, Done, Pixels, Slow);
}

} // namespace Avx512Lanes
} // namespace RenderInternal

#endif
