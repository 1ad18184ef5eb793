// The choice of kernel: the best one this processor runs, unless a test forces
// another; and the clean register state every fill starts from.
#include "iRotate/render/Kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ROT3D_RENDER_X86 1
#endif

namespace {

// Whether this processor runs the kernel.
bool Runs(TRenderKernel Kernel)
{
#if defined(ROT3D_RENDER_X86)
    static const bool Avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const bool Avx512 = Avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512vbmi");
#else
    constexpr bool Avx2 = false, Avx512 = false;
#endif
    switch (Kernel) {
    case TRenderKernel::Exact:
    case TRenderKernel::Scalar:
        return true;
    case TRenderKernel::Avx2:
        return Avx2;
    case TRenderKernel::Avx512:
        return Avx512;
    }
    return false;
}

TRenderKernel BestKernel()
{
    return Runs(TRenderKernel::Avx512) ? TRenderKernel::Avx512
           : Runs(TRenderKernel::Avx2) ? TRenderKernel::Avx2
                                       : TRenderKernel::Scalar;
}

// Set only by TRenderKernelOverride.
bool GForced = false;
TRenderKernel GForcedKernel = TRenderKernel::Scalar;

#if defined(ROT3D_RENDER_X86)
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
    case TRenderKernel::Avx512:
        return "avx512";
    }
    return "?";
}

std::vector<TRenderKernel> SupportedRenderKernels()
{
    std::vector<TRenderKernel> Kernels;
    for (const TRenderKernel Kernel :
         {TRenderKernel::Exact, TRenderKernel::Scalar, TRenderKernel::Avx2, TRenderKernel::Avx512})
        if (Runs(Kernel))
            Kernels.push_back(Kernel);
    return Kernels;
}

TRenderKernel CurrentRenderKernel() { return GForced ? GForcedKernel : BestKernel(); }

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
    static const bool Avx = __builtin_cpu_supports("avx");
    if (Avx)
        ZeroUpper();
#endif
}
