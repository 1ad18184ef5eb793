#pragma once
// Internal to the renderer (not part of the public header): every fast kernel
// and the choice between them, in one place. The fill picks the best kernel
// this processor runs; tests force each in turn, since all of them must give
// the same bytes.
//
// A kernel renders columns 0 .. Cols - 1 of one output row (Cols <=
// MaxRowPixels), in pixel order, every pixel through the tiers of
// render/Internal.h, so that a raised error leaves exactly the pixels before
// its own written. Each kernel's file holds the code of one instruction set.
#include "iRotate/render/Internal.h"

#include <cstdint>
#include <vector>

enum class TRenderKernel {
    Exact,   // no fast tier: every pixel evaluated as defined
    Scalar,  // one pixel at a time (SSE2 where built for it)
    Avx2,    // eight pixels at a time (AVX2 and FMA)
    Avx512,  // sixteen pixels at a time (AVX-512 F, BW, DQ, VL, VBMI and FMA)
};

const char* RenderKernelName(TRenderKernel Kernel);
// The kernels this processor runs, the fill's own choice last.
std::vector<TRenderKernel> SupportedRenderKernels();
// The kernel the fill uses now: the forced one, else the best.
TRenderKernel CurrentRenderKernel();

// While it lives, the fill uses Kernel (which must be supported).
class TRenderKernelOverride {
public:
    explicit TRenderKernelOverride(TRenderKernel Kernel);
    ~TRenderKernelOverride();
    TRenderKernelOverride(const TRenderKernelOverride&) = delete;
    TRenderKernelOverride& operator=(const TRenderKernelOverride&) = delete;

private:
    bool FWasForced;
    TRenderKernel FPrevious;
};

namespace RenderInternal {

void FastRowScalar(const TRowJob& J, std::int32_t Cols);  // kernels/Scalar.cpp (SSE2 where built for it)
void FastRowAvx2(const TRowJob& J, std::int32_t Cols);    // kernels/Avx2.cpp (AVX2 and FMA)
void FastRowAvx512(const TRowJob& J, std::int32_t Cols);  // kernels/Avx512.cpp (AVX-512 and FMA)

// Leaves a clean upper register state (vzeroupper) where AVX exists: legacy
// SSE code after a dirty state pays for every instruction on some processors.
// Every fill calls it before its first kernel (render/Kernels.cpp).
void ClearUpperState();

} // namespace RenderInternal
