#pragma once
// Internal to the renderer: the AVX2 lane operations that the fast kernels
// of both projections share (kernels/Avx2.cpp, kernels/Avx2Perspective.cpp):
// masks, the eight-pixel gather and bilinear blend with its test for
// channels near a half, and the 24-byte store. Included only by files that
// hold AVX2 code; every function carries its own target attribute.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Simd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(ROT3D_RENDER_X86)

namespace RenderInternal {
namespace Avx2Lanes {

// Eight bits as eight lanes of all ones or zeros.
ROT3D_AVX2 inline __m256i LaneMask(int Bits)
{
    const __m256i Bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(Bits), Bit), Bit);
}

// Samples that may lie in the picture's last column or row (On), and the
// last cell of a row and of a column, W - 2 and H - 2 (see Fractions).
struct TEdge {
    bool On = false;
    __m128i LastU, LastV;
};

// The fraction of a position as float, and its truncation. With Edge, a
// position in the picture's last column (or row), past Last + 1, is taken as
// cell Last at fraction 1: the blend repeats that column there, so its value
// is the one at Last + 1 itself, which cell Last gives at fraction 1
// (exactly, in float) from bytes that all exist.
template <bool Edge> ROT3D_AVX2 inline __m256 Fractions(__m256d P0, __m256d P1, __m128i Last, __m256i& Whole)
{
    __m128i I0 = _mm256_cvttpd_epi32(P0);
    __m128i I1 = _mm256_cvttpd_epi32(P1);
    if constexpr (Edge) {
        I0 = _mm_min_epi32(I0, Last);
        I1 = _mm_min_epi32(I1, Last);
    }
    Whole = _mm256_set_m128i(I1, I0);
    __m256d D0 = _mm256_sub_pd(P0, _mm256_cvtepi32_pd(I0));
    __m256d D1 = _mm256_sub_pd(P1, _mm256_cvtepi32_pd(I1));
    if constexpr (Edge) {
        D0 = _mm256_min_pd(D0, _mm256_set1_pd(1));
        D1 = _mm256_min_pd(D1, _mm256_set1_pd(1));
    }
    return _mm256_set_m128(_mm256_cvtpd_ps(D1), _mm256_cvtpd_ps(D0));
}

// Eight bytes at Base + Offset for each of four offsets. Plain loads: as
// fast as a gather here, and much faster where microcode slows gathers down.
ROT3D_AVX2 inline __m256i Load4(const std::uint8_t* Base, __m128i Offset)
{
    alignas(16) std::int32_t O[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(O), Offset);
    // Read back from memory: left to itself, GCC takes each offset out of
    // the register (vmovd, vpextrd), which is slower (see Avx512Lanes.h).
    asm volatile("" : : "r"(O) : "memory");
    std::uint64_t Q[4];
    for (int I = 0; I < 4; ++I)
        std::memcpy(&Q[I], Base + O[I], 8);
    return _mm256_setr_epi64x(static_cast<long long>(Q[0]), static_cast<long long>(Q[1]),
                              static_cast<long long>(Q[2]), static_cast<long long>(Q[3]));
}

// The byte at Shift of eight 32-bit lanes, as float.
template <int Shift> ROT3D_AVX2 inline __m256 ChannelOf(__m256i P)
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(P, Shift), _mm256_set1_epi32(0xFF)));
}

// One channel (the byte at Shift) of eight pixels blended and rounded; lanes
// whose value lies within Near of a half join Unsure.
template <int Shift>
ROT3D_AVX2 inline __m256i BlendChannel(__m256i C00, __m256i C10, __m256i C01, __m256i C11, __m256 FU, __m256 FV,
                                       __m256 Near, __m256& Unsure)
{
    const __m256 A00 = ChannelOf<Shift>(C00), A10 = ChannelOf<Shift>(C10);
    const __m256 A01 = ChannelOf<Shift>(C01), A11 = ChannelOf<Shift>(C11);
    const __m256 Top = _mm256_fmadd_ps(FU, _mm256_sub_ps(A10, A00), A00);
    const __m256 Bottom = _mm256_fmadd_ps(FU, _mm256_sub_ps(A11, A01), A01);
    const __m256 Value = _mm256_fmadd_ps(FV, _mm256_sub_ps(Bottom, Top), Top);
    // Rounded to nearest (the rounding mode given, not the current one); the
    // distance to that whole number is exact (the two lie within a factor
    // of two of each other, or the whole number is 0) and tells a value near
    // a half.
    const __m256 Whole = _mm256_round_ps(Value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 Away = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(Value, Whole));
    const __m256 Within = _mm256_sub_ps(_mm256_set1_ps(0.5f), Near);
    Unsure = _mm256_or_ps(Unsure, _mm256_cmp_ps(Away, Within, _CMP_GT_OQ));
    return _mm256_slli_epi32(_mm256_cvttps_epi32(Whole), Shift);
}

// Eight pixels of 0x00RRGGBB written as 24 bytes.
ROT3D_AVX2 inline void Store24(std::uint8_t* Out, __m256i Pixels)
{
    const __m256i Squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m256i Bytes = _mm256_shuffle_epi8(Pixels, Squeeze);
    Bytes = _mm256_permutevar8x32_epi32(Bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm256_castsi256_si128(Bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + 16), _mm256_extracti128_si256(Bytes, 1));
}

// Lanes the double map puts surely outside the picture (PlaceFast's white).
ROT3D_AVX2 inline int WhiteLanes(__m256d U, __m256d V, __m256d MinusTol, __m256d WhiteU, __m256d WhiteV)
{
    return _mm256_movemask_pd(
        _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(U, MinusTol, _CMP_LT_OQ), _mm256_cmp_pd(V, MinusTol, _CMP_LT_OQ)),
                     _mm256_or_pd(_mm256_cmp_pd(U, WhiteU, _CMP_GE_OQ), _mm256_cmp_pd(V, WhiteV, _CMP_GE_OQ))));
}

// Lanes surely at least Tol inside the picture and before In (the last
// column and row, or, where the samples take them, the far border less Tol).
ROT3D_AVX2 inline int InsideLanes(__m256d U, __m256d V, __m256d Tol, __m256d InU, __m256d InV)
{
    return _mm256_movemask_pd(
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(U, Tol, _CMP_GE_OQ), _mm256_cmp_pd(V, Tol, _CMP_GE_OQ)),
                      _mm256_and_pd(_mm256_cmp_pd(U, InU, _CMP_LT_OQ), _mm256_cmp_pd(V, InV, _CMP_LT_OQ))));
}


// The lanes in InBits of the positions (U0 | U1, V0 | V1), each surely inside
// the picture, before its last column and row (or anywhere in them with Edge)
// and at least Tol from its first, sampled and blended: eight pixels of
// 0x00RRGGBB in lane order 0 .. 7. Lanes whose channels lie within Near of a
// half are set in Unsure (a lane mask); lanes outside InBits read at offset 0
// and hold nothing of use.
template <bool Edge>
ROT3D_AVX2 inline __m256i SampleEight(const TSource& S, __m256i Stride, __m256 Near, __m256d U0, __m256d U1,
                                      __m256d V0, __m256d V1, int InBits, const TEdge& E, __m256& Unsure)
{
    __m256i IU, IV;
    const __m256 FU8 = Fractions<Edge>(U0, U1, E.LastU, IU);
    const __m256 FV8 = Fractions<Edge>(V0, V1, E.LastV, IV);
    __m256i Off = _mm256_add_epi32(_mm256_mullo_epi32(IV, Stride), _mm256_add_epi32(IU, _mm256_add_epi32(IU, IU)));
    if (InBits != 0xFF)
        Off = _mm256_and_si256(LaneMask(InBits), Off);
    // Row IV from byte 3 IU, row IV + 1 from two bytes before it: both
    // neighbours of a row in one load, lanes 0-3 and 4-7 apart.
    const __m256i Off1 = _mm256_sub_epi32(_mm256_add_epi32(Off, Stride), _mm256_set1_epi32(2));
    const __m256i R0Lo = Load4(S.Base, _mm256_castsi256_si128(Off));
    const __m256i R0Hi = Load4(S.Base, _mm256_extracti128_si256(Off, 1));
    const __m256i R1Lo = Load4(S.Base, _mm256_castsi256_si128(Off1));
    const __m256i R1Hi = Load4(S.Base, _mm256_extracti128_si256(Off1, 1));
    // Each 8-byte load as two 32-bit pixels (left, right neighbour)...
    const __m256i Split0 = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 8, 9, 10, -1, 11, 12, 13, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 8, 9, 10, -1, 11, 12, 13, -1);
    const __m256i Split1 = _mm256_setr_epi8(2, 3, 4, -1, 5, 6, 7, -1, 10, 11, 12, -1, 13, 14, 15, -1,  //
                                            2, 3, 4, -1, 5, 6, 7, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256 P0Lo = _mm256_castsi256_ps(_mm256_shuffle_epi8(R0Lo, Split0));
    const __m256 P0Hi = _mm256_castsi256_ps(_mm256_shuffle_epi8(R0Hi, Split0));
    const __m256 P1Lo = _mm256_castsi256_ps(_mm256_shuffle_epi8(R1Lo, Split1));
    const __m256 P1Hi = _mm256_castsi256_ps(_mm256_shuffle_epi8(R1Hi, Split1));
    // ...then the left ones and the right ones of eight lanes, in the lane
    // order 0 1 4 5 2 3 6 7 (restored before the store).
    const __m256i C00 = _mm256_castps_si256(_mm256_shuffle_ps(P0Lo, P0Hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i C10 = _mm256_castps_si256(_mm256_shuffle_ps(P0Lo, P0Hi, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i C01 = _mm256_castps_si256(_mm256_shuffle_ps(P1Lo, P1Hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i C11 = _mm256_castps_si256(_mm256_shuffle_ps(P1Lo, P1Hi, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i Order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256 FU = _mm256_permutevar8x32_ps(FU8, Order);
    const __m256 FV = _mm256_permutevar8x32_ps(FV8, Order);
    Unsure = _mm256_setzero_ps();
    __m256i Pixels = BlendChannel<0>(C00, C10, C01, C11, FU, FV, Near, Unsure);
    Pixels = _mm256_or_si256(Pixels, BlendChannel<8>(C00, C10, C01, C11, FU, FV, Near, Unsure));
    Pixels = _mm256_or_si256(Pixels, BlendChannel<16>(C00, C10, C01, C11, FU, FV, Near, Unsure));
    // Back to lanes 0 .. 7 (the order is its own inverse).
    Pixels = _mm256_permutevar8x32_epi32(Pixels, Order);
    Unsure = _mm256_permutevar8x32_ps(Unsure, Order);
    return Pixels;
}

// Pixels DX .. DX + Lanes - 1 of the row at Out in order: those in Done from
// Pixels, the others through Slow(pixel), so that an error raised there
// leaves exactly the bytes before its pixel.
template <class TSlow>
ROT3D_AVX2 inline void WriteMixed(std::uint8_t* Out, std::int32_t DX, int Done, __m256i Pixels, TSlow&& Slow,
                                  int Lanes = 8)
{
    alignas(32) std::uint32_t Lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(Lane), Pixels);
    for (int L = 0; L < Lanes; ++L) {
        if ((Done >> L) & 1)
            std::memcpy(Out + 3 * (DX + L), &Lane[L], 3);
        else
            Slow(DX + L);
    }
}

// Pixels DX .. DX + Lanes - 1 of the row at Out (eight, or the fewer that end
// a row, whose bits alone are set in WhiteBits and InBits), at positions
// (U0:U1, V0:V1): the lanes in WhiteBits white, the lanes in InBits sampled
// where the float blend decides them, every other pixel through Slow, in
// pixel order.
template <class TSlow>
ROT3D_AVX2 inline void WriteEight(std::uint8_t* Out, std::int32_t DX, const TSource& S, __m256i Stride, __m256 Near,
                                  __m256d U0, __m256d U1, __m256d V0, __m256d V1, int WhiteBits, int InBits,
                                  const TEdge& E, TSlow&& Slow, int Lanes = 8)
{
    const __m256i WhitePixels = _mm256_set1_epi32(0xFFFFFF);
    if (InBits == 0) {
        if (WhiteBits == 0xFF)
            Store24(Out + 3 * DX, WhitePixels);
        else
            WriteMixed(Out, DX, WhiteBits, WhitePixels, Slow, Lanes);
        return;
    }
    __m256 Unsure;
    __m256i Pixels = E.On ? SampleEight<true>(S, Stride, Near, U0, U1, V0, V1, InBits, E, Unsure)
                          : SampleEight<false>(S, Stride, Near, U0, U1, V0, V1, InBits, E, Unsure);
    if (WhiteBits != 0)
        Pixels = _mm256_blendv_epi8(Pixels, WhitePixels, LaneMask(WhiteBits));
    const int Done = (InBits & ~_mm256_movemask_ps(Unsure)) | WhiteBits;
    if (Done == 0xFF)
        Store24(Out + 3 * DX, Pixels);
    else
        WriteMixed(Out, DX, Done, Pixels, Slow, Lanes);
}

} // namespace Avx2Lanes
} // namespace RenderInternal

#endif
