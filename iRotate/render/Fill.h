#pragma once
// Internal to iRotate: the fill's plan, decided by the entry points
// (Render.cpp) before any bitmap is touched, and the fill's own entry points
// (render/Fill.cpp).
#include "iRotate/render/Internal.h"

#include <cstdint>

namespace RenderInternal {

// Everything a fill needs, decided before Dst is touched.
struct TPlan {
    TRect Bounds;
    std::int32_t OutW = 0;
    std::int32_t OutH = 0;
    TBackTrace Trace;
    // The perspective projection's trace, when Perspective.
    bool Perspective = false;
    TPerspectiveTrace PerspectiveTrace;
    // With the row limit (the window's functions) or without it (plans).
    bool RowLimit = true;
    // Plans only: the sampling and edges of docs/sampling.md.
    TSampling Sampling = TSampling::Bilinear;
    bool SmoothEdges = false;
};

// Dst at W x H, as SetWidth and SetHeight leave it.
void Resize(TBitmap& Dst, std::int32_t W, std::int32_t H);

// The whole box of P rendered into Dst, which becomes P.OutW x P.OutH (24-bit).
void RenderFull(const TPlan& P, const TBitmap& Src, TBitmap& Dst, int Threads);

// The top-left ViewW x ViewH of P's rendering, as RenderFull followed by a
// resize of Dst to the view leaves it.
void RenderView(const TPlan& P, const TBitmap& Src, TBitmap& Dst, int ViewW, int ViewH, int Threads = 1);

} // namespace RenderInternal
