// The kernel table and the choice made from it: the best kernel this
// processor runs, unless ROT3D_KERNEL names another (or a test forces one);
// and the clean register state every fill starts from.
//
// Guarantees: the process's choice is made once, on first use, and never
// changes; a ROT3D_KERNEL that names no kernel, or one this processor lacks,
// is refused by every call that asks for the choice, with a line that says
// what it runs.
#include "iRotate/render/Kernels.h"
#include "iRotate/render/Simd.h"

#include "pixels/Errors.h"

#include <cstdlib>
#include <fstream>
#include <string>

using namespace RenderInternal;

namespace {

// AVX-512's two rows differ only in how the bilinear rows of both
// projections read the picture (kernels/Avx512Lanes.h).
// The samplings beyond the default run the scalar rows on every kernel that
// has none of its own; AVX2 and AVX-512 have their own for all three.
constexpr TRowKernel S = FastSampledRowScalar;
constexpr TRowKernel A2 = FastAreaRowAvx2;
constexpr TRowKernel N2 = FastNearestRowAvx2;
constexpr TRowKernel B2 = FastBicubicRowAvx2;
constexpr TRowKernel A512 = FastSampledRowAvx512;
constexpr TRowKernel N512 = FastNearestRowAvx512;
constexpr TRowKernel B512 = FastBicubicRowAvx512;
constexpr TKernelSet Table[] = {
    {TRenderKernel::Exact, "exact", nullptr, nullptr, {}},
    {TRenderKernel::Scalar, "scalar", FastRowScalar, FastPerspectiveRowScalar, {{S, S}, {S, S}, {S, S}}},
    {TRenderKernel::Avx2, "avx2", FastRowAvx2, FastPerspectiveRowAvx2, {{N2, N2}, {B2, B2}, {A2, A2}}, true},
    {TRenderKernel::Avx512, "avx512", FastRowAvx512, FastPerspectiveRowAvx512,
     {{N512, N512}, {B512, B512}, {A512, A512}}, true},
    {TRenderKernel::Avx512Gather, "avx512-gather", FastRowAvx512Gather, FastPerspectiveRowAvx512Gather,
     {{N512, N512}, {B512, B512}, {A512, A512}}, true},
};

const TKernelSet& SetOf(TRenderKernel Kernel) { return Table[static_cast<int>(Kernel)]; }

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
    case TRenderKernel::Avx512Gather:
        return Avx512;
    }
    return false;
}

// Whether gathers run at full speed: on Intel processors, unless microcode
// against Gather Data Sampling (Intel's cores from Skylake to Tiger Lake)
// makes a gather of eight take several times as long as eight loads; Linux
// says in sysfs whether it is in force. Where the file is missing or says
// anything else, and on AMD's processors (where the renderer's gathers were
// slower than its plain loads at every size measured, on a Zen 4 EPYC),
// the plain loads are the safe choice.
bool GathersAreFast()
{
#if defined(ROT3D_RENDER_X86)
    if (!__builtin_cpu_is("intel"))
        return false;
#endif
    std::ifstream File("/sys/devices/system/cpu/vulnerabilities/gather_data_sampling");
    std::string State;
    if (!std::getline(File, State))
        return false;
    return State.starts_with("Not affected") || State.starts_with("Vulnerable");
}

TRenderKernel BestKernel()
{
    if (Runs(TRenderKernel::Avx512)) {
        static const bool Gathers = GathersAreFast();
        return Gathers ? TRenderKernel::Avx512Gather : TRenderKernel::Avx512;
    }
    return Runs(TRenderKernel::Avx2) ? TRenderKernel::Avx2 : TRenderKernel::Scalar;
}

std::string Names(bool OnlyRunning)
{
    std::string List;
    for (const TKernelSet& Set : Table)
        if (!OnlyRunning || Runs(Set.Kernel))
            List += (List.empty() ? "" : ", ") + std::string(Set.Name);
    return List;
}

// The process's choice, or why ROT3D_KERNEL cannot be followed.
struct TChoice {
    TRenderKernel Kernel = TRenderKernel::Scalar;
    std::string Refusal;
};

TChoice Choose()
{
    const char* Asked = std::getenv("ROT3D_KERNEL");
    if (Asked == nullptr || *Asked == '\0')
        return TChoice{BestKernel(), {}};
    const std::string Name = Asked;
    for (const TKernelSet& Set : Table) {
        if (Name != Set.Name)
            continue;
        if (Runs(Set.Kernel))
            return TChoice{Set.Kernel, {}};
        return TChoice{BestKernel(), "ROT3D_KERNEL=" + Name + ": this processor does not run the " + Name +
                                         " kernel (it runs " + Names(true) + ")"};
    }
    return TChoice{BestKernel(), "ROT3D_KERNEL=" + Name + ": no such kernel (" + Names(false) + ")"};
}

const TChoice& ProcessChoice()
{
    static const TChoice Choice = Choose();
    return Choice;
}

// Set only by TRenderKernelOverride.
bool GForced = false;
TRenderKernel GForcedKernel = TRenderKernel::Scalar;

#if defined(ROT3D_RENDER_X86)
ROT3D_AVX void ZeroUpper() { _mm256_zeroupper(); }
#endif

} // namespace

const char* RenderKernelName(TRenderKernel Kernel) { return SetOf(Kernel).Name; }

std::vector<TRenderKernel> SupportedRenderKernels()
{
    std::vector<TRenderKernel> Kernels;
    for (const TKernelSet& Set : Table)
        if (Runs(Set.Kernel))
            Kernels.push_back(Set.Kernel);
    return Kernels;
}

TRenderKernel CurrentRenderKernel()
{
    if (GForced)
        return GForcedKernel;
    const TChoice& Choice = ProcessChoice();
    if (!Choice.Refusal.empty())
        throw EError(Choice.Refusal);
    return Choice.Kernel;
}

const TKernelSet& RenderInternal::CurrentKernelSet() { return SetOf(CurrentRenderKernel()); }

const char* RenderKernelInUse() { return RenderKernelName(CurrentRenderKernel()); }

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
