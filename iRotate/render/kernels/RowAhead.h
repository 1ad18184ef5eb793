#pragma once
// Internal to the renderer's bilinear rows (AVX2 and AVX-512): the picture's
// cache lines a row a few rows further down will read, asked for while this
// row renders.
//
// A turned row crosses the picture's rows at a slant, a few pixels of each,
// so the processor's own prefetch, which follows runs of addresses, cannot
// tell which line comes next; with the picture out of the cache (a large
// picture, or one the window has not touched since its last step) every new
// line then waits a whole memory latency. The row below reads nearly the
// same lines, shifted by one step of the map, so asking for the lines
// RowsAhead rows down while this row is sampled has them in the cache when
// they are read (measured on a 1532 x 1149 picture out of the cache: a
// rendering on one thread in 4.9 ms instead of 9.0; in the cache, the same
// time either way).
//
// A perspective row (TPerspectiveAhead) asks in the same way for the points
// its map gives RowsAhead rows down; a point behind the eye or off the
// picture only asks for a line at the picture's border.
//
// Only the addresses read change, never a byte written: a prefetch reads
// nothing the program sees, and every point asked for is clamped into the
// picture first. Pictures that fit the cache are not asked for at all (on a
// 250 x 250 picture the asking alone cost a tenth).
#include "iRotate/render/Internal.h"
#include "iRotate/render/Simd.h"

#include <cstdint>

namespace RenderInternal {

#if defined(ROT3D_RENDER_X86)

class TRowAhead {
public:
    // Output rows between the row sampled and the row its lines are asked for.
    static constexpr int RowsAhead = 4;
    // Pixels of a row between two askings: four points each, both rows of
    // each point's cell.
    static constexpr int Pixels = 16;
    // Pictures of fewer bytes are taken to stay in the cache.
    static constexpr std::int64_t MinBytes = std::int64_t(1) << 20;

    // For the row whose first sample lies at (BaseU, BaseV), from column From.
    ROT3D_AVX TRowAhead(const TFastMap& M, const TSource& S, double BaseU, double BaseV, std::int32_t From)
        : TRowAhead(S)
    {
        const __m256d Points = FirstPoints(From);
        FU = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(M.UX), Points), _mm256_set1_pd(BaseU + M.UY * RowsAhead));
        FV = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(M.VX), Points), _mm256_set1_pd(BaseV + M.VY * RowsAhead));
        FStepU = _mm256_set1_pd(Pixels * M.UX);
        FStepV = _mm256_set1_pd(Pixels * M.VX);
    }

    // Asks for the lines of the next Pixels pixels, RowsAhead rows down.
    ROT3D_AVX void Fetch()
    {
        if (!FOn)
            return;
        Ask(FU, FV);
        FU = _mm256_add_pd(FU, FStepU);
        FV = _mm256_add_pd(FV, FStepV);
    }

protected:
    // The picture's part: where it lies and how far a point may go.
    ROT3D_AVX explicit TRowAhead(const TSource& S)
        : FMaxU(_mm256_set1_pd(S.W - 1)), FMaxV(_mm256_set1_pd(S.H - 2)), FBase(S.Base), FStride(S.Stride),
          FOn(Worth(S))
    {
    }

    static bool Worth(const TSource& S)
    {
        return S.H >= 2 && S.W >= 1 && S.Stride > 0 && S.Stride * std::int64_t(S.H) >= MinBytes;
    }
    static ROT3D_AVX __m256d FirstPoints(std::int32_t From)
    {
        return _mm256_add_pd(_mm256_set1_pd(From), _mm256_setr_pd(0, 5, 10, 15));
    }

    // Both rows of the cells at four points (U, V), each clamped into the
    // picture.
    ROT3D_AVX void Ask(__m256d U, __m256d V) const
    {
        const __m256d Zero = _mm256_setzero_pd();
        // max_pd returns its second operand for a NaN: such a point asks for
        // the picture's first column or row.
        alignas(16) std::int32_t IU[4], IV[4];
        const __m128i ClampedU = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(U, Zero), FMaxU));
        const __m128i ClampedV = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(V, Zero), FMaxV));
        _mm_store_si128(reinterpret_cast<__m128i*>(IU), ClampedU);
        _mm_store_si128(reinterpret_cast<__m128i*>(IV), ClampedV);
        // Read back from memory: taken lane by lane out of the register, the
        // four points would queue on the one shuffle port the row needs.
        asm volatile("" ::: "memory");
        for (int K = 0; K < 4; ++K) {
            const std::uint8_t* Cell = FBase + FStride * IV[K] + 3 * std::ptrdiff_t(IU[K]);
            _mm_prefetch(reinterpret_cast<const char*>(Cell), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(Cell + FStride), _MM_HINT_T0);
        }
    }

    __m256d FU, FV, FStepU, FStepV;
    __m256d FMaxU, FMaxV;
    const std::uint8_t* FBase;
    std::ptrdiff_t FStride;
    bool FOn;
};

// The same for a perspective row: the map's numerators and denominator are
// linear in the pixel, so the points RowsAhead rows down cost one division
// of four lanes an asking.
class TPerspectiveAhead : private TRowAhead {
public:
    ROT3D_AVX TPerspectiveAhead(const TPerspectiveMap& M, const TSource& S, std::int32_t DY, std::int32_t From)
        : TRowAhead(S)
    {
        const __m256d Points = FirstPoints(From);
        const double Y = static_cast<double>(DY) + RowsAhead;
        FDen = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(M.GX), Points), _mm256_set1_pd(M.G0 + M.GY * Y));
        FU = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(M.NUX), Points), _mm256_set1_pd(M.NU0 + M.NUY * Y));
        FV = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(M.NVX), Points), _mm256_set1_pd(M.NV0 + M.NVY * Y));
        FStepDen = _mm256_set1_pd(Pixels * M.GX);
        FStepU = _mm256_set1_pd(Pixels * M.NUX);
        FStepV = _mm256_set1_pd(Pixels * M.NVX);
        FU0 = _mm256_set1_pd(M.U0);
        FV0 = _mm256_set1_pd(M.V0);
    }

    ROT3D_AVX void Fetch()
    {
        if (!FOn)
            return;
        const __m256d R = _mm256_div_pd(_mm256_set1_pd(1.0), FDen);
        Ask(_mm256_add_pd(_mm256_mul_pd(FU, R), FU0), _mm256_add_pd(_mm256_mul_pd(FV, R), FV0));
        FDen = _mm256_add_pd(FDen, FStepDen);
        FU = _mm256_add_pd(FU, FStepU);
        FV = _mm256_add_pd(FV, FStepV);
    }

private:
    __m256d FDen, FStepDen, FU0, FV0;
};

#endif

} // namespace RenderInternal
