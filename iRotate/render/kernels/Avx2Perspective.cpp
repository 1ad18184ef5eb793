// The AVX2 perspective kernel: eight output pixels per step, their positions
// from the double homography (one division per pixel, four at a time), their
// samples and blends as the orthographic AVX2 kernel takes them.
//
// Guarantees: the same as the scalar perspective kernel's, lane by lane: a
// pixel is written from the vector only when its own error bound holds
// (den > 0, b <= MaxB, a (2 + b) <= Lim, see TPerspectiveMap) and the map
// places it further than MapTol from every border it is tested against,
// inside the picture (a sample in its last column or row taken from the cell
// before it, as the orthographic kernel takes it), with every channel
// further than ValueTol + FloatSlack from a half; or when den proves
// the ray misses the plane in front of the eye. Every other pixel of the eight
// goes through PerspectivePixel, in pixel order, after the decided pixels
// before it have been written.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"
#include "iRotate/render/kernels/Avx2Lanes.h"
#include "iRotate/render/kernels/RowAhead.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

namespace {

using namespace Avx2Lanes;

// Four lanes of the map: den, and the position where the bound holds.
struct TFour {
    __m256d U, V;
    int Proven;  // the bound holds
    int Missed;  // den proves the ray misses the plane in front of the eye
};

ROT3D_AVX2 inline TFour MapFour(const TPerspectiveMap& M, __m256d I, double G, double NU, double NV)
{
    const __m256d Den = _mm256_fmadd_pd(_mm256_set1_pd(M.GX), I, _mm256_set1_pd(G));
    const __m256d NumU = _mm256_fmadd_pd(_mm256_set1_pd(M.NUX), I, _mm256_set1_pd(NU));
    const __m256d NumV = _mm256_fmadd_pd(_mm256_set1_pd(M.NVX), I, _mm256_set1_pd(NV));
    const __m256d R = _mm256_div_pd(_mm256_set1_pd(1.0), Den);
    const __m256d A = _mm256_mul_pd(_mm256_set1_pd(M.NM), R);
    const __m256d B = _mm256_mul_pd(_mm256_set1_pd(M.DM), R);
    const __m256d Weight = _mm256_mul_pd(A, _mm256_add_pd(_mm256_set1_pd(2.0), B));
    const __m256d Ok = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(Den, _mm256_setzero_pd(), _CMP_GT_OQ),
                      _mm256_cmp_pd(B, _mm256_set1_pd(MaxB), _CMP_LE_OQ)),
        _mm256_cmp_pd(Weight, _mm256_set1_pd(M.Lim), _CMP_LE_OQ));
    TFour F;
    F.U = _mm256_fmadd_pd(NumU, R, _mm256_set1_pd(M.U0));
    F.V = _mm256_fmadd_pd(NumV, R, _mm256_set1_pd(M.V0));
    F.Proven = _mm256_movemask_pd(Ok);
    F.Missed = _mm256_movemask_pd(_mm256_cmp_pd(Den, _mm256_set1_pd(M.WhiteBelow), _CMP_LT_OQ));
    return F;
}

// Lanes the map puts surely outside the picture, and surely at least Tol
// inside it (its last column and row included: they are sampled as the
// orthographic kernel samples them, see Fractions in kernels/Avx2Lanes.h).
ROT3D_AVX2 inline void Place(const TFour& F, const TSource& S, double Tol, int& White, int& Inside)
{
    const __m256d T = _mm256_set1_pd(Tol), MinusT = _mm256_set1_pd(-Tol);
    White = _mm256_movemask_pd(_mm256_or_pd(
        _mm256_or_pd(_mm256_cmp_pd(F.U, MinusT, _CMP_LT_OQ), _mm256_cmp_pd(F.V, MinusT, _CMP_LT_OQ)),
        _mm256_or_pd(_mm256_cmp_pd(F.U, _mm256_set1_pd(S.W + Tol), _CMP_GE_OQ),
                     _mm256_cmp_pd(F.V, _mm256_set1_pd(S.H + Tol), _CMP_GE_OQ))));
    Inside = _mm256_movemask_pd(_mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(F.U, T, _CMP_GE_OQ), _mm256_cmp_pd(F.V, T, _CMP_GE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(F.U, _mm256_set1_pd(S.W - Tol), _CMP_LT_OQ),
                      _mm256_cmp_pd(F.V, _mm256_set1_pd(S.H - Tol), _CMP_LT_OQ))));
}

} // namespace

ROT3D_AVX2 void FastPerspectiveRowAvx2(const TRowJob& J, std::int32_t Cols)
{
    // Copies, not references: the stores into the row may alias any memory,
    // and would make the compiler reload every field after each of them.
    const TPerspectiveMap M = J.M->PMap;
    const TSource S = J.M->Source;
    if (!WideLoadsFit(S)) {
        FastPerspectiveRowScalar(J, Cols);
        return;
    }
    std::uint8_t* Out = J.Row.data();
    const auto Slow = [&J](std::int32_t DX) { PerspectivePixel(J, DX); };
    const double G = M.G0 + M.GY * J.DY;
    const double NU = M.NU0 + M.NUY * J.DY;
    const double NV = M.NV0 + M.NVY * J.DY;
    const __m256 Near = _mm256_set1_ps(static_cast<float>(M.Place.ValueTol) + FloatSlack);
    const __m256i Stride = _mm256_set1_epi32(static_cast<std::int32_t>(S.Stride));
    const __m256d Lo = _mm256_setr_pd(0, 1, 2, 3), Hi = _mm256_setr_pd(4, 5, 6, 7);
    const TEdge Edge{true, _mm_set1_epi32(S.W - 2), _mm_set1_epi32(S.H - 2)};
    TPerspectiveAhead Ahead(M, S, J.DY, J.From);
    std::int32_t DX = J.From;
    for (; DX + 8 <= Cols; DX += 8) {
        if (((DX - J.From) & 8) == 0)
            Ahead.Fetch();
        const __m256d D = _mm256_set1_pd(DX);
        const TFour F0 = MapFour(M, _mm256_add_pd(D, Lo), G, NU, NV);
        const TFour F1 = MapFour(M, _mm256_add_pd(D, Hi), G, NU, NV);
        int White0, Inside0, White1, Inside1;
        Place(F0, S, M.Place.Tol, White0, Inside0);
        Place(F1, S, M.Place.Tol, White1, Inside1);
        const int Proven = F0.Proven | (F1.Proven << 4);
        const int WhiteBits = (F0.Missed | (F1.Missed << 4)) | (Proven & (White0 | (White1 << 4)));
        const int InBits = Proven & (Inside0 | (Inside1 << 4));
        WriteEight(Out, DX, S, Stride, Near, F0.U, F1.U, F0.V, F1.V, WhiteBits, InBits, Edge, Slow);
    }
    for (; DX < Cols; ++DX)
        PerspectivePixel(J, DX);
}

#else

void FastPerspectiveRowAvx2(const TRowJob& J, std::int32_t Cols) { FastPerspectiveRowScalar(J, Cols); }

#endif

} // namespace RenderInternal
