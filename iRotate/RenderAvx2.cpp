// The AVX2 fast kernel: eight output pixels per step, chosen at run time on
// processors with AVX2 and FMA.
//
// Guarantees: the same as the scalar kernel's (RenderScalar.cpp), lane by lane:
// a pixel is written from the vector only when the double map places it
// further than Tol from every border it is tested against, inside a cell with
// a column to its right and a row below, and each of its channels lies
// further than ValueTol + FloatSlack from a half. Every other pixel of the
// eight goes through ScalarPixel, in pixel order, after the decided pixels
// before it have been written; so an error raised there leaves exactly the
// bytes before its pixel.
//
// The four neighbours of a lane are read as two 8-byte loads: row IV from
// byte 3 IU (pixels IU and IU + 1, then two bytes that belong to pixel IU + 2,
// the row's padding or the first bytes of row IV + 1, which exists since
// IV + 1 < H), row IV + 1 from byte 3 IU - 2 (the two bytes before belong to
// row IV). Lanes not sampled read at offset 0, which is just as safe.
#include "iRotate/RenderInternal.h"
#include "iRotate/RenderKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ROT3D_RENDER_X86 1
#define ROT3D_AVX2 __attribute__((target("avx2,fma")))
#endif

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

// Eight bits as eight lanes of all ones or zeros.
ROT3D_AVX2 inline __m256i LaneMask(int Bits)
{
    const __m256i Bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(Bits), Bit), Bit);
}

// The fraction of a position as float, and its truncation.
ROT3D_AVX2 inline __m256 Fractions(__m256d P0, __m256d P1, __m256i& Whole)
{
    const __m128i I0 = _mm256_cvttpd_epi32(P0);
    const __m128i I1 = _mm256_cvttpd_epi32(P1);
    Whole = _mm256_set_m128i(I1, I0);
    const __m128 F0 = _mm256_cvtpd_ps(_mm256_sub_pd(P0, _mm256_cvtepi32_pd(I0)));
    const __m128 F1 = _mm256_cvtpd_ps(_mm256_sub_pd(P1, _mm256_cvtepi32_pd(I1)));
    return _mm256_set_m128(F1, F0);
}

// Eight bytes at Base + Offset for each of four offsets. Plain loads: as
// fast as a gather here, and much faster where microcode slows gathers down.
ROT3D_AVX2 inline __m256i Load4(const std::uint8_t* Base, __m128i Offset)
{
    alignas(16) std::int32_t O[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(O), Offset);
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

// One channel (the byte at Shift) of eight pixels blended and rounded half
// up; lanes whose value lies within Near of a half join Unsure.
template <int Shift>
ROT3D_AVX2 inline __m256i BlendChannel(__m256i C00, __m256i C10, __m256i C01, __m256i C11, __m256 FU, __m256 FV,
                                       __m256 Near, __m256& Unsure)
{
    const __m256 A00 = ChannelOf<Shift>(C00), A10 = ChannelOf<Shift>(C10);
    const __m256 A01 = ChannelOf<Shift>(C01), A11 = ChannelOf<Shift>(C11);
    const __m256 Top = _mm256_fmadd_ps(FU, _mm256_sub_ps(A10, A00), A00);
    const __m256 Bottom = _mm256_fmadd_ps(FU, _mm256_sub_ps(A11, A01), A01);
    const __m256 Value = _mm256_fmadd_ps(FV, _mm256_sub_ps(Bottom, Top), Top);
    const __m256 Half = _mm256_add_ps(Value, _mm256_set1_ps(0.5f));
    const __m256i Whole = _mm256_cvttps_epi32(Half);
    const __m256 Frac = _mm256_sub_ps(Half, _mm256_cvtepi32_ps(Whole));
    const __m256 Far = _mm256_sub_ps(_mm256_set1_ps(1.0f), Near);
    Unsure = _mm256_or_ps(Unsure, _mm256_or_ps(_mm256_cmp_ps(Frac, Near, _CMP_LT_OQ),
                                               _mm256_cmp_ps(Frac, Far, _CMP_GT_OQ)));
    return _mm256_slli_epi32(Whole, Shift);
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

// Lanes surely at least Tol inside the picture and before its last column
// and row.
ROT3D_AVX2 inline int InsideLanes(__m256d U, __m256d V, __m256d Tol, __m256d InU, __m256d InV)
{
    return _mm256_movemask_pd(
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(U, Tol, _CMP_GE_OQ), _mm256_cmp_pd(V, Tol, _CMP_GE_OQ)),
                      _mm256_and_pd(_mm256_cmp_pd(U, InU, _CMP_LT_OQ), _mm256_cmp_pd(V, InV, _CMP_LT_OQ))));
}

// Pixels DX .. DX + 7 in order: those in Done from Pixels, the others
// through the scalar tiers.
ROT3D_AVX2 void WriteMixed(const TRowJob& J, std::int32_t DX, unsigned Done, __m256i Pixels)
{
    alignas(32) std::uint32_t Lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(Lane), Pixels);
    WriteLanes(J, DX, 8, Done, Lane);
}

} // namespace

ROT3D_AVX2 void FastRowAvx2(const TRowJob& J, std::int32_t Cols)
{
    const TFastMap& M = *J.Map;
    const TSource& S = *J.Source;
    if (!WideLoadsFit(S)) {
        FastRowScalar(J, Cols);
        return;
    }
    std::uint8_t* Out = J.Row.data();
    const double BaseU = M.U00 + M.UY * J.DY;
    const double BaseV = M.V00 + M.VY * J.DY;
    const __m256d UX = _mm256_set1_pd(M.UX), VX = _mm256_set1_pd(M.VX);
    const __m256d BU = _mm256_set1_pd(BaseU), BV = _mm256_set1_pd(BaseV);
    const __m256d Lo = _mm256_setr_pd(0, 1, 2, 3), Hi = _mm256_setr_pd(4, 5, 6, 7);
    // The tests of PlaceFast: white beyond Tol outside the picture; sampled
    // here only at least Tol inside and before the last column and row.
    const __m256d Tol = _mm256_set1_pd(M.Tol), MinusTol = _mm256_set1_pd(-M.Tol);
    const __m256d WhiteU = _mm256_set1_pd(S.W + M.Tol), WhiteV = _mm256_set1_pd(S.H + M.Tol);
    const __m256d InU = _mm256_set1_pd(S.W - 1), InV = _mm256_set1_pd(S.H - 1);
    const __m256 Near = _mm256_set1_ps(static_cast<float>(M.ValueTol) + FloatSlack);
    const __m256i Stride = _mm256_set1_epi32(static_cast<std::int32_t>(S.Stride));

    const TRun Run = InsideRun(M.Tol, S, BaseU, M.UX, BaseV, M.VX, Cols);
    std::int32_t DX = 0;
    for (; DX + 8 <= Cols; DX += 8) {
        const __m256d D = _mm256_set1_pd(DX);
        const __m256d U0 = _mm256_fmadd_pd(UX, _mm256_add_pd(D, Lo), BU);
        const __m256d U1 = _mm256_fmadd_pd(UX, _mm256_add_pd(D, Hi), BU);
        const __m256d V0 = _mm256_fmadd_pd(VX, _mm256_add_pd(D, Lo), BV);
        const __m256d V1 = _mm256_fmadd_pd(VX, _mm256_add_pd(D, Hi), BV);
        const bool AllInside = DX >= Run.Begin && DX + 8 <= Run.End;
        const int WhiteBits = AllInside ? 0
                                        : WhiteLanes(U0, V0, MinusTol, WhiteU, WhiteV) |
                                              (WhiteLanes(U1, V1, MinusTol, WhiteU, WhiteV) << 4);
        const int InBits =
            AllInside ? 0xFF : InsideLanes(U0, V0, Tol, InU, InV) | (InsideLanes(U1, V1, Tol, InU, InV) << 4);
        const __m256i WhitePixels = _mm256_set1_epi32(0xFFFFFF);
        if (InBits == 0) {
            if (WhiteBits == 0xFF)
                Store24(Out + 3 * DX, WhitePixels);
            else
                WriteMixed(J, DX, static_cast<unsigned>(WhiteBits), WhitePixels);
            continue;
        }
        __m256i IU, IV;
        const __m256 FU8 = Fractions(U0, U1, IU);
        const __m256 FV8 = Fractions(V0, V1, IV);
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
        __m256 Unsure = _mm256_setzero_ps();
        __m256i Pixels = BlendChannel<0>(C00, C10, C01, C11, FU, FV, Near, Unsure);
        Pixels = _mm256_or_si256(Pixels, BlendChannel<8>(C00, C10, C01, C11, FU, FV, Near, Unsure));
        Pixels = _mm256_or_si256(Pixels, BlendChannel<16>(C00, C10, C01, C11, FU, FV, Near, Unsure));
        // Back to lanes 0 .. 7 (the order is its own inverse).
        Pixels = _mm256_permutevar8x32_epi32(Pixels, Order);
        Unsure = _mm256_permutevar8x32_ps(Unsure, Order);
        if (WhiteBits != 0)
            Pixels = _mm256_blendv_epi8(Pixels, WhitePixels, LaneMask(WhiteBits));
        const int Done = (InBits & ~_mm256_movemask_ps(Unsure)) | WhiteBits;
        if (Done == 0xFF)
            Store24(Out + 3 * DX, Pixels);
        else
            WriteMixed(J, DX, static_cast<unsigned>(Done), Pixels);
    }
    for (; DX < Cols; ++DX)
        ScalarPixel(J, DX);
}

#else

void FastRowAvx2(const TRowJob& J, std::int32_t Cols) { FastRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
