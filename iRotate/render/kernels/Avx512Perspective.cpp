// The AVX-512 perspective kernel: sixteen output pixels per step, their
// positions from the double homography (one division per pixel, eight at a
// time), their samples and blends as the sixteen-pixel orthographic kernel
// takes them (kernels/Avx512Lanes.h), with plain loads or with gathers as the
// kernel table chooses.
//
// Guarantees: the same as the eight-pixel perspective kernel's
// (kernels/Avx2Perspective.cpp), lane by lane: each lane's map is the same
// sequence of double operations, a pixel is written from the vector only
// when its own error bound holds (den > 0, b <= MaxB, a (2 + b) <= Lim, see
// TPerspectiveMap) and the map places it further than MapTol from every
// border it is tested against, inside the picture (a sample in its last
// column or row taken from the cell before it), with every channel further
// than ValueTol + FloatSlack from a half; or when den proves the ray misses
// the plane in front of the eye. Every other pixel of the sixteen (or of the
// fewer that end a row) goes through PerspectivePixel, in pixel order, after
// the decided pixels before it have been written.
#include "iRotate/render/kernels/Avx512Lanes.h"
#include "iRotate/render/kernels/RowAhead.h"

#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"

#include <cstdint>

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

using namespace Avx512Lanes;

// Eight lanes of the map: the position, and which lanes the bound holds for
// and which den proves to miss the plane in front of the eye.
struct TEight {
    __m512d U, V;
    __mmask8 Proven, Missed;
};

ROT3D_AVX512 inline TEight MapEight(const TPerspectiveMap& M, __m512d I, double G, double NU, double NV)
{
    const __m512d Den = _mm512_fmadd_pd(_mm512_set1_pd(M.GX), I, _mm512_set1_pd(G));
    const __m512d NumU = _mm512_fmadd_pd(_mm512_set1_pd(M.NUX), I, _mm512_set1_pd(NU));
    const __m512d NumV = _mm512_fmadd_pd(_mm512_set1_pd(M.NVX), I, _mm512_set1_pd(NV));
    const __m512d R = _mm512_div_pd(_mm512_set1_pd(1.0), Den);
    const __m512d A = _mm512_mul_pd(_mm512_set1_pd(M.NM), R);
    const __m512d B = _mm512_mul_pd(_mm512_set1_pd(M.DM), R);
    const __m512d Weight = _mm512_mul_pd(A, _mm512_add_pd(_mm512_set1_pd(2.0), B));
    TEight E;
    E.Proven = static_cast<__mmask8>(_mm512_cmp_pd_mask(Den, _mm512_setzero_pd(), _CMP_GT_OQ) &
                                     _mm512_cmp_pd_mask(B, _mm512_set1_pd(MaxB), _CMP_LE_OQ) &
                                     _mm512_cmp_pd_mask(Weight, _mm512_set1_pd(M.Lim), _CMP_LE_OQ));
    E.Missed = _mm512_cmp_pd_mask(Den, _mm512_set1_pd(M.WhiteBelow), _CMP_LT_OQ);
    E.U = _mm512_fmadd_pd(NumU, R, _mm512_set1_pd(M.U0));
    E.V = _mm512_fmadd_pd(NumV, R, _mm512_set1_pd(M.V0));
    return E;
}

template <bool Gather> ROT3D_AVX512 void FastPerspectiveRowAvx512Of(const TRowJob& J, std::int32_t Cols)
{
    // Copies, not references: the stores into the row may alias any memory,
    // and would make the compiler reload every field after each of them.
    const TPerspectiveMap M = J.M->PMap;
    const TSource S = J.M->Source;
    if (!WideLoadsFit(S)) {
        FastPerspectiveRowScalar(J, Cols);
        return;
    }
    const double G = M.G0 + M.GY * J.DY;
    const double NU = M.NU0 + M.NUY * J.DY;
    const double NV = M.NV0 + M.NVY * J.DY;
    const __m512d Lo = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512d Hi = _mm512_setr_pd(8, 9, 10, 11, 12, 13, 14, 15);
    const double Tol = M.Place.Tol;
    const __m512d PlusTol = _mm512_set1_pd(Tol), MinusTol = _mm512_set1_pd(-Tol);
    const __m512d WhiteU = _mm512_set1_pd(S.W + Tol), WhiteV = _mm512_set1_pd(S.H + Tol);
    const __m512d InU = _mm512_set1_pd(S.W - Tol), InV = _mm512_set1_pd(S.H - Tol);
    const TPicture Picture = PictureOf(S, M.Place.ValueTol);
    // The last step may hold fewer than sixteen pixels: the lanes past the
    // row are mapped but neither sampled nor written.
    // Each step maps the next one before it samples its own: the divisions
    // then run while the step waits for its loads.
    TEight N0 = MapEight(M, _mm512_add_pd(_mm512_set1_pd(J.From), Lo), G, NU, NV);
    TEight N1 = MapEight(M, _mm512_add_pd(_mm512_set1_pd(J.From), Hi), G, NU, NV);
    TPerspectiveAhead Ahead(M, S, J.DY, J.From);
    for (std::int32_t DX = J.From; DX < Cols; DX += 16) {
        Ahead.Fetch();
        const int Lanes = Cols - DX < 16 ? Cols - DX : 16;
        const unsigned Valid = (1u << Lanes) - 1;
        const TEight E0 = N0, E1 = N1;
        const __m512d D = _mm512_set1_pd(DX + 16);
        N0 = MapEight(M, _mm512_add_pd(D, Lo), G, NU, NV);
        N1 = MapEight(M, _mm512_add_pd(D, Hi), G, NU, NV);
        const unsigned Proven = unsigned(E0.Proven) | (unsigned(E1.Proven) << 8);
        const unsigned Missed = unsigned(E0.Missed) | (unsigned(E1.Missed) << 8);
        const unsigned Outside = unsigned(WhiteLanes(E0.U, E0.V, MinusTol, WhiteU, WhiteV)) |
                                 (unsigned(WhiteLanes(E1.U, E1.V, MinusTol, WhiteU, WhiteV)) << 8);
        const unsigned Inside = unsigned(InsideLanes(E0.U, E0.V, PlusTol, InU, InV)) |
                                (unsigned(InsideLanes(E1.U, E1.V, PlusTol, InU, InV)) << 8);
        const unsigned WhiteBits = (Missed | (Proven & Outside)) & Valid;
        const unsigned InBits = Proven & Inside & Valid;
        WriteSixteen<Gather>(J, DX, Lanes, Picture, E0.U, E1.U, E0.V, E1.V, WhiteBits, InBits, true,
                             PerspectivePixel);
    }
}

} // namespace

void FastPerspectiveRowAvx512(const TRowJob& J, std::int32_t Cols) { FastPerspectiveRowAvx512Of<false>(J, Cols); }
void FastPerspectiveRowAvx512Gather(const TRowJob& J, std::int32_t Cols)
{
    FastPerspectiveRowAvx512Of<true>(J, Cols);
}

#else

void FastPerspectiveRowAvx512(const TRowJob& J, std::int32_t Cols) { FastPerspectiveRowScalar(J, Cols); }
void FastPerspectiveRowAvx512Gather(const TRowJob& J, std::int32_t Cols) { FastPerspectiveRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
