// The choice of kernel: the best one this processor runs, unless a test forces
// another; and the clean register state every fill starts from.
#include "iRotate/RenderKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ROT3D_RENDER_X86 1
#endif

namespace {

TRenderKernel BestKernel()
{
#if defined(ROT3D_RENDER_X86)
    // The processor is asked once, on the first call, and the answer is kept. Both features are
    // required because the AVX2 kernel is compiled for both; AVX2 without FMA still gives Scalar.
    static const TRenderKernel Best = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                                          ? TRenderKernel::Avx2
                                          : TRenderKernel::Scalar;
    return Best;
#else
    return TRenderKernel::Scalar;
#endif
}

// Set only by TRenderKernelOverride.
bool GForced = false;
// Means something only while GForced is true.
TRenderKernel GForcedKernel = TRenderKernel::Scalar;

#if defined(ROT3D_RENDER_X86)
// The target attribute allows the AVX instruction here even when the rest of the build does not
// assume AVX, so callers must check the processor first.
__attribute__((target("avx"))) void ZeroUpper() { _mm256_zeroupper(); }
#endif

} // namespace

const char* RenderKernelName(TRenderKernel Kernel)
{
    switch (Kernel) {
    case TRenderKernel::Exact:
        return "exact";
    case TRenderKernel::Scalar:
        return "scalar";
    case TRenderKernel::Avx2:
        return "avx2";
    }
    return "?";
}

std::vector<TRenderKernel> SupportedRenderKernels()
{
    std::vector<TRenderKernel> Kernels{TRenderKernel::Exact, TRenderKernel::Scalar};
    if (BestKernel() == TRenderKernel::Avx2)
        Kernels.push_back(TRenderKernel::Avx2);
    return Kernels;
}

TRenderKernel CurrentRenderKernel() { return GForced ? GForcedKernel : BestKernel(); }

// The initializers save the old state before the body overwrites it, so overrides can nest,
// provided they end in reverse order.
TRenderKernelOverride::TRenderKernelOverride(TRenderKernel Kernel) : FWasForced(GForced), FPrevious(GForcedKernel)
{
    GForced = true;
    GForcedKernel = Kernel;
}

TRenderKernelOverride::~TRenderKernelOverride()
{
    GForced = FWasForced;
    GForcedKernel = FPrevious;
}

void RenderInternal::ClearUpperState()
{
#if defined(ROT3D_RENDER_X86)
    // Tests AVX, not AVX2: the upper register halves exist from AVX on, and without it the
    // instruction would fault.
    static const bool Avx = __builtin_cpu_supports("avx");
    if (Avx)
        ZeroUpper();
#endif
}
