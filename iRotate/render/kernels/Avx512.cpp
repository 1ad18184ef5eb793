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
// from byte 3 IU and 8 bytes of row IV + 1 from two bytes before it; lanes
// not sampled read at offset 0. FastRowAvx512 reads them with plain loads,
// FastRowAvx512Gather with gathers: on a processor whose microcode slows
// gathers down (against Gather Data Sampling) these were slower on every
// case measured, up to twice as slow where the lanes fall on rows far apart
// (a quarter turn); where they run at full speed, they are faster.

#include "iRotate/render/kernels/Avx512Lanes.h"
#include "iRotate/render/kernels/RowAhead.h"

#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"

#include <cstdint>

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

using namespace Avx512Lanes;

template <bool Gather> ROT3D_AVX512 void FastRowAvx512Of(const TRowJob& J, std::int32_t Cols)
{
    // Copies, not references: the stores into the row may alias any memory,
    // and would make the compiler reload every field after each of them.
    const TFastMap M = J.M->Map;
    const TSource S = J.M->Source;
    if (!WideLoadsFit(S)) {
        FastRowScalar(J, Cols);
        return;
    }
    const double BaseU = M.U00 + M.UY * J.DY;
    const double BaseV = M.V00 + M.VY * J.DY;
    const __m512d UX = _mm512_set1_pd(M.UX), VX = _mm512_set1_pd(M.VX);
    const __m512d BU = _mm512_set1_pd(BaseU), BV = _mm512_set1_pd(BaseV);
    const __m512d Lo = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512d Hi = _mm512_setr_pd(8, 9, 10, 11, 12, 13, 14, 15);
    const __m512d Tol = _mm512_set1_pd(M.Tol), MinusTol = _mm512_set1_pd(-M.Tol);
    const __m512d WhiteU = _mm512_set1_pd(S.W + M.Tol), WhiteV = _mm512_set1_pd(S.H + M.Tol);
    const __m512d InU = _mm512_set1_pd(S.W - M.Tol), InV = _mm512_set1_pd(S.H - M.Tol);
    const TPicture Picture = PictureOf(S, M.ValueTol);

    const TRun Run = InsideRun(M.Tol, S, BaseU, M.UX, BaseV, M.VX, Cols);
    TRowAhead Ahead(M, S, BaseU, BaseV, J.From);
    // The last step may hold fewer than sixteen pixels: the lanes past the
    // row are neither sampled nor written.
    for (std::int32_t DX = J.From; DX < Cols; DX += 16) {
        Ahead.Fetch();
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
        WriteSixteen<Gather>(J, DX, Lanes, Picture, U0, U1, V0, V1, WhiteBits, InBits, !AllInside, ScalarPixel);
    }
}

} // namespace

void FastRowAvx512(const TRowJob& J, std::int32_t Cols) { FastRowAvx512Of<false>(J, Cols); }
void FastRowAvx512Gather(const TRowJob& J, std::int32_t Cols) { FastRowAvx512Of<true>(J, Cols); }

#else

void FastRowAvx512(const TRowJob& J, std::int32_t Cols) { FastRowScalar(J, Cols); }
void FastRowAvx512Gather(const TRowJob& J, std::int32_t Cols) { FastRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
