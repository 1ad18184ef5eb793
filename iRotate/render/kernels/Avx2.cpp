// The AVX2 fast kernel: eight output pixels per step, chosen at run time on
// processors with AVX2 and FMA.
//
// Guarantees: the same as the scalar kernel's (kernels/Scalar.cpp), lane by lane:
// a pixel is written from the vector only when the double map places it
// further than Tol from every border it is tested against and each of its
// channels lies further than ValueTol + FloatSlack from a half (a sample in
// the last column or row is taken from the cell before it, which has a column
// to its right and a row below; see Fractions). Every other pixel of the
// eight (or of the fewer that end a row) goes through ScalarPixel, in pixel
// order, after the decided pixels before it have been written; so an error
// raised there leaves exactly the bytes before its pixel.
//
// The four neighbours of a lane are read as two 8-byte loads: row IV from
// byte 3 IU (pixels IU and IU + 1, then two bytes that belong to pixel IU + 2,
// the row's padding or the first bytes of row IV + 1, which exists since
// IV + 1 < H), row IV + 1 from byte 3 IU - 2 (the two bytes before belong to
// row IV). Lanes not sampled read at offset 0, which is just as safe.
#include "iRotate/render/kernels/Avx2Lanes.h"
#include "iRotate/render/kernels/RowAhead.h"
#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>


namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

using namespace Avx2Lanes;

} // namespace

ROT3D_AVX2 void FastRowAvx2(const TRowJob& J, std::int32_t Cols)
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
    const auto Slow = [&J](std::int32_t DX) { ScalarPixel(J, DX); };
    const double BaseU = M.U00 + M.UY * J.DY;
    const double BaseV = M.V00 + M.VY * J.DY;
    const __m256d UX = _mm256_set1_pd(M.UX), VX = _mm256_set1_pd(M.VX);
    const __m256d BU = _mm256_set1_pd(BaseU), BV = _mm256_set1_pd(BaseV);
    const __m256d Lo = _mm256_setr_pd(0, 1, 2, 3), Hi = _mm256_setr_pd(4, 5, 6, 7);
    // The tests of PlaceFast: white beyond Tol outside the picture; sampled
    // here only at least Tol inside it.
    const __m256d Tol = _mm256_set1_pd(M.Tol), MinusTol = _mm256_set1_pd(-M.Tol);
    const __m256d WhiteU = _mm256_set1_pd(S.W + M.Tol), WhiteV = _mm256_set1_pd(S.H + M.Tol);
    const __m256d InU = _mm256_set1_pd(S.W - M.Tol), InV = _mm256_set1_pd(S.H - M.Tol);
    const __m256 Near = _mm256_set1_ps(static_cast<float>(M.ValueTol) + FloatSlack);
    const __m256i Stride = _mm256_set1_epi32(static_cast<std::int32_t>(S.Stride));
    const __m128i LastU = _mm_set1_epi32(S.W - 2), LastV = _mm_set1_epi32(S.H - 2);

    const TRun Run = InsideRun(M.Tol, S, BaseU, M.UX, BaseV, M.VX, Cols);
    TRowAhead Ahead(M, S, BaseU, BaseV, J.From);
    static_assert(TRowAhead::Pixels == 16);
    // The last step may hold fewer than eight pixels: the lanes past the row
    // are neither sampled nor written.
    for (std::int32_t DX = J.From; DX < Cols; DX += 8) {
        if (((DX - J.From) & 8) == 0)
            Ahead.Fetch();
        const int Lanes = Cols - DX < 8 ? Cols - DX : 8;
        const int Valid = (1 << Lanes) - 1;
        const __m256d D = _mm256_set1_pd(DX);
        const __m256d U0 = _mm256_fmadd_pd(UX, _mm256_add_pd(D, Lo), BU);
        const __m256d U1 = _mm256_fmadd_pd(UX, _mm256_add_pd(D, Hi), BU);
        const __m256d V0 = _mm256_fmadd_pd(VX, _mm256_add_pd(D, Lo), BV);
        const __m256d V1 = _mm256_fmadd_pd(VX, _mm256_add_pd(D, Hi), BV);
        const bool AllInside = DX >= Run.Begin && DX + 8 <= Run.End;
        const int WhiteBits = AllInside ? 0
                                        : (WhiteLanes(U0, V0, MinusTol, WhiteU, WhiteV) |
                                           (WhiteLanes(U1, V1, MinusTol, WhiteU, WhiteV) << 4)) &
                                              Valid;
        const int InBits =
            AllInside ? 0xFF
                      : (InsideLanes(U0, V0, Tol, InU, InV) | (InsideLanes(U1, V1, Tol, InU, InV) << 4)) & Valid;
        const TEdge Edge{!AllInside, LastU, LastV};
        WriteEight(Out, DX, S, Stride, Near, U0, U1, V0, V1, WhiteBits, InBits, Edge, Slow, Lanes);
    }
}

#else

void FastRowAvx2(const TRowJob& J, std::int32_t Cols) { FastRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
