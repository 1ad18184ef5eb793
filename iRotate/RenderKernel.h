#pragma once
// Internal to the renderer (not part of the public header): which fast kernel
// fills the rows. The fill picks the best one this processor runs; tests
// force each in turn, since all of them must give the same bytes.
#include <vector>

enum class TRenderKernel {
    Exact,   // no fast tier: every pixel evaluated as defined
    Scalar,  // one pixel at a time (SSE2 where built for it)
    Avx2,    // eight pixels at a time (AVX2 and FMA)
};

const char* RenderKernelName(TRenderKernel Kernel);
// The kernels this processor runs, the fill's own choice last.
std::vector<TRenderKernel> SupportedRenderKernels();
// The kernel the fill uses now.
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
