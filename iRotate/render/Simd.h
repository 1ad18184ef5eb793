#pragma once
// Internal to the renderer: the instruction sets its kernels are built for,
// named once for every file. ROT3D_RENDER_X86 is defined where the processor
// family has them; ROT3D_AVX, ROT3D_AVX2 and ROT3D_AVX512 mark a function
// compiled for that set, which only ever runs where the kernel table
// (Kernels.cpp) has found that the processor runs the set.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ROT3D_RENDER_X86 1
#define ROT3D_AVX __attribute__((target("avx")))
#define ROT3D_AVX2 __attribute__((target("avx2,fma")))
#define ROT3D_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,fma")))
#endif
