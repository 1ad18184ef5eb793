// The scalar fast kernels of both projections: one pixel at a time from the
// double map, placed on the picture by one test for both, its channels
// blended together in single precision with SSE2 (where the build targets
// it), in double when the float blend cannot decide.
//
// Guarantees: a pixel is written here only when the double map places it
// further than Tol from every border it is tested against, and every channel
// of the blend lies further than ValueTol (+ FloatSlack for the float blend)
// from a half; then its bytes are the definition's (in perspective, only
// where the homography's own bound proves the position too). Every other
// pixel goes down to the traced or the exact tier, in pixel order.
#include "iRotate/render/Internal.h"
#include "iRotate/render/Kernels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace RenderInternal {

namespace {

#if defined(__SSE2__)
inline __m128 LoadPixel(const std::uint8_t* P)
{
    const __m128i Zero = _mm_setzero_si128();
    __m128i I = _mm_cvtsi32_si128(int(P[0] | (unsigned(P[1]) << 8) | (unsigned(P[2]) << 16)));
    I = _mm_unpacklo_epi16(_mm_unpacklo_epi8(I, Zero), Zero);
    return _mm_cvtepi32_ps(I);
}

// All three channels at once in single precision, within FloatSlack of the
// double blend. Returns false, having written nothing, when a channel lies
// within ValueTol + FloatSlack of a half.
inline bool BlendFloat(const TCell& Cell, double DU, double DV, double ValueTol, std::uint8_t* Out)
{
    const __m128 FU = _mm_set1_ps(static_cast<float>(DU));
    const __m128 FV = _mm_set1_ps(static_cast<float>(DV));
    const __m128 C00 = LoadPixel(Cell.R0), C10 = LoadPixel(Cell.R0 + Cell.Next);
    const __m128 C01 = LoadPixel(Cell.R1), C11 = LoadPixel(Cell.R1 + Cell.Next);
    const __m128 Top = _mm_add_ps(C00, _mm_mul_ps(FU, _mm_sub_ps(C10, C00)));
    const __m128 Bottom = _mm_add_ps(C01, _mm_mul_ps(FU, _mm_sub_ps(C11, C01)));
    const __m128 Value = _mm_add_ps(Top, _mm_mul_ps(FV, _mm_sub_ps(Bottom, Top)));
    // Rounded half up by truncation; a value near a half (where half up and
    // half to even could differ, or the exact value could lie on the other
    // side) is left to the double blend.
    const __m128 Half = _mm_add_ps(Value, _mm_set1_ps(0.5f));
    const __m128i Whole = _mm_cvttps_epi32(Half);
    const __m128 Frac = _mm_sub_ps(Half, _mm_cvtepi32_ps(Whole));
    const __m128 Near = _mm_set1_ps(static_cast<float>(ValueTol) + FloatSlack);
    const __m128 Unsure =
        _mm_or_ps(_mm_cmplt_ps(Frac, Near), _mm_cmpgt_ps(Frac, _mm_sub_ps(_mm_set1_ps(1.0f), Near)));
    if ((_mm_movemask_ps(Unsure) & 7) != 0)
        return false;
    const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(Whole, Whole), Whole);
    const int Packed = _mm_cvtsi128_si32(Bytes);
    Out[0] = static_cast<std::uint8_t>(Packed);
    Out[1] = static_cast<std::uint8_t>(Packed >> 8);
    Out[2] = static_cast<std::uint8_t>(Packed >> 16);
    return true;
}
#else
inline bool BlendFloat(const TCell&, double, double, double, std::uint8_t*) { return false; }
#endif

// One output pixel from the double map. Returns false, having written
// nothing, when the double result cannot decide it (or the sample would read
// past the addressable bytes of a row).
//
// Only the outside tests need the exact position: the blend itself is
// continuous across cell borders (a sample on a border gives the border
// pixel's bytes from either side, and the last column and row repeat
// themselves), and moves by at most 255 per pixel of u or v in each channel.
// So a double position in another cell than the exact one still gives a value
// within ValueTol of the exact blend.
inline bool FastPixel(const TFastMap& M, const TSource& S, double U, double V, std::uint8_t* Out)
{
    int IU = 0, IV = 0;
    switch (PlaceFast(M, S, U, V, IU, IV)) {
    case fpWhite:
        Out[0] = Out[1] = Out[2] = 255;
        return true;
    case fpUndecided:
        return false;
    case fpInside:
        break;
    }
    const TCell Cell = CellAt(S, IU, IV);
    const double FU = U - IU, FV = V - IV;
    return BlendFloat(Cell, FU, FV, M.ValueTol, Out) || BlendDouble(Cell, FU, FV, M.ValueTol, Out);
}

} // namespace

void ScalarPixel(const TRowJob& J, std::int32_t DX)
{
    const TFastMap& M = J.M->Map;
    const double U = (M.U00 + M.UY * J.DY) + M.UX * DX;
    const double V = (M.V00 + M.VY * J.DY) + M.VX * DX;
    if (!FastPixel(M, J.M->Source, U, V, J.Row.data() + 3 * DX))
        SlowPixel(J, DX);
}

void WriteLanes(const TRowJob& J, std::int32_t DX, int Lanes, unsigned Done, const std::uint32_t* Lane,
                TPixelTiers Slow)
{
    std::uint8_t* Out = J.Row.data();
    for (int L = 0; L < Lanes; ++L) {
        if ((Done >> L) & 1)
            std::memcpy(Out + 3 * (DX + L), &Lane[L], 3);
        else
            Slow(J, DX + L);
    }
}

void FastRowScalar(const TRowJob& J, std::int32_t Cols)
{
    for (std::int32_t DX = J.From; DX < Cols; ++DX)
        ScalarPixel(J, DX);
}

namespace {

// One pixel from the double homography, den and the numerators given: white
// where den proves the ray misses the plane in front of the eye, else placed
// and blended as an orthographic pixel once the bound proves the position.
// Returns false, having written nothing, when the bound cannot prove its
// bytes.
inline bool FastPerspectivePixel(const TPerspectiveMap& M, const TSource& S, double Den, double NU, double NV,
                                 std::uint8_t* Out)
{
    if (Den < M.WhiteBelow) {
        Out[0] = Out[1] = Out[2] = 255;
        return true;
    }
    const double R = 1 / Den;
    const double A = M.NM * R, B = M.DM * R;
    if (!(Den > 0 && B <= MaxB && A * (2 + B) <= M.Lim))
        return false;
    return FastPixel(M.Place, S, M.U0 + NU * R, M.V0 + NV * R, Out);
}

} // namespace

void PerspectivePixel(const TRowJob& J, std::int32_t DX)
{
    const TPerspectiveMap& M = J.M->PMap;
    const double Den = (M.G0 + M.GY * J.DY) + M.GX * DX;
    const double NU = (M.NU0 + M.NUY * J.DY) + M.NUX * DX;
    const double NV = (M.NV0 + M.NVY * J.DY) + M.NVX * DX;
    if (!FastPerspectivePixel(M, J.M->Source, Den, NU, NV, J.Row.data() + 3 * DX))
        ExactRowPixel(J, DX);
}

void FastPerspectiveRowScalar(const TRowJob& J, std::int32_t Cols)
{
    for (std::int32_t DX = J.From; DX < Cols; ++DX)
        PerspectivePixel(J, DX);
}

} // namespace RenderInternal
