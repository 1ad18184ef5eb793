#pragma once
// Internal to the renderer (not part of the public header): every fast kernel
// and the choice between them, in one table (Kernels.cpp). The process takes
// the best kernel its processor runs, or the one the environment variable
// ROT3D_KERNEL names, once, on first use; tests force each in turn, since all
// of them must give the same bytes.
//
// A row kernel renders columns J.From .. Cols - 1 of one output row (Cols <=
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
    // The same, the bilinear rows reading their neighbours by gathers: the
    // choice where gathers run at full speed (render/Kernels.cpp).
    Avx512Gather,
};

namespace RenderInternal {

using TRowKernel = void (*)(const TRowJob& J, std::int32_t Cols);

// One row of the table: a kernel and its row for each projection (none for
// Exact, whose every pixel goes to the definition), with the default
// sampling and with each other one (docs/sampling.md), indexed
// [TSampling - 1][perspective]. A kernel without a row of its own for a
// sampling names the scalar one.
// AsksAhead: the bilinear rows ask for the picture's lines a few rows down
// before they read them (kernels/RowAhead.h), so a perspective fill walks
// them along whole rows; without it, in strips (render/Fill.cpp).
struct TKernelSet {
    TRenderKernel Kernel;
    const char* Name;
    TRowKernel Orthographic;
    TRowKernel Perspective;
    TRowKernel Sampled[3][2];
    bool AsksAhead = false;
};

// The row of Set for a sampling and projection (none for Exact).
inline TRowKernel RowKernelFor(const TKernelSet& Set, TSampling Sampling, bool Perspective)
{
    if (Sampling == TSampling::Bilinear)
        return Perspective ? Set.Perspective : Set.Orthographic;
    return Set.Sampled[static_cast<int>(Sampling) - 1][Perspective ? 1 : 0];
}

// The set the fill uses now: the forced one, else the process's choice
// (which raises when ROT3D_KERNEL names no kernel this processor runs).
const TKernelSet& CurrentKernelSet();

void FastRowScalar(const TRowJob& J, std::int32_t Cols);             // kernels/Scalar.cpp
void FastPerspectiveRowScalar(const TRowJob& J, std::int32_t Cols);  // kernels/Scalar.cpp
void FastRowAvx2(const TRowJob& J, std::int32_t Cols);               // kernels/Avx2.cpp
void FastPerspectiveRowAvx2(const TRowJob& J, std::int32_t Cols);    // kernels/Avx2Perspective.cpp
void FastRowAvx512(const TRowJob& J, std::int32_t Cols);             // kernels/Avx512.cpp
void FastRowAvx512Gather(const TRowJob& J, std::int32_t Cols);       // kernels/Avx512.cpp
void FastPerspectiveRowAvx512(const TRowJob& J, std::int32_t Cols);        // kernels/Avx512Perspective.cpp
void FastPerspectiveRowAvx512Gather(const TRowJob& J, std::int32_t Cols);  // kernels/Avx512Perspective.cpp

// Leaves a clean upper register state (vzeroupper) where AVX exists: legacy
// SSE code after a dirty state pays for every instruction on some processors.
// Every fill calls it before its first kernel.
void ClearUpperState();

} // namespace RenderInternal

const char* RenderKernelName(TRenderKernel Kernel);
// The kernels this processor runs, the best last.
std::vector<TRenderKernel> SupportedRenderKernels();
// The kernel the fill uses now: the forced one, else the process's choice.
TRenderKernel CurrentRenderKernel();

// While it lives, the fill uses Kernel (which must be supported), whatever
// ROT3D_KERNEL says.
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
