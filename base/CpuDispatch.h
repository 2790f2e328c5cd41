#pragma once

// Processor levels of the hot kernels (blends, conversions, checksums), chosen once at start-up.
//
// How a module adds a kernel:
//   1. Put a function pointer for it in the module's kernel table (a plain struct, e.g.
//      TBlendKernelTable in engine/raster/BlendKernels.h) and write its scalar form: that
//      form is the reference every other form must match bit for bit.
//   2. Write the vector forms in the module's per-level files (e.g. BlendSse2.cpp,
//      BlendAvx2.cpp, BlendAvx512.cpp): the code between ZEL_TARGET_BEGIN_<LEVEL> and
//      ZEL_TARGET_END is compiled for that level only, so the program as a whole stays baseline
//      x86-64. Keep such code in an anonymous namespace (no inline function with outside
//      linkage may be compiled for a higher level) and include every header before the
//      BEGIN line.
//   3. Each level's file fills the slots it has in that level's table; a slot it leaves empty
//      keeps the form of the level below. The module answers its table for a level
//      (nullptr when the machine lacks it) so that tests run every form the machine has.

#include <cstdint>

namespace zel {

enum class TIsa : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
inline constexpr TIsa kAllIsas[] = {TIsa::Scalar, TIsa::Sse2, TIsa::Avx2, TIsa::Avx512};

// The highest level the processor (and its operating system) supports, asked once; the
// environment variable ZEL_CPU_LEVEL (scalar, sse2, avx2, avx512) can lower it.
TIsa MachineIsa();
inline bool MachineHas(TIsa isa) { return static_cast<int>(isa) <= static_cast<int>(MachineIsa()); }
const char* IsaName(TIsa isa);

}  // namespace zel

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEL_HAVE_X86_LEVELS 1
#if defined(__clang__)
#define ZEL_TARGET_BEGIN(spec) \
  _Pragma(ZEL_TARGET_STR(clang attribute push(__attribute__((target(spec))), apply_to = function)))
#define ZEL_TARGET_END _Pragma("clang attribute pop")
#else
#define ZEL_TARGET_BEGIN(spec) _Pragma("GCC push_options") _Pragma(ZEL_TARGET_STR(GCC target(spec)))
#define ZEL_TARGET_END _Pragma("GCC pop_options")
#endif
#define ZEL_TARGET_STR(x) #x
#define ZEL_TARGET_BEGIN_SSE2 ZEL_TARGET_BEGIN("sse2")
#define ZEL_TARGET_BEGIN_AVX2 ZEL_TARGET_BEGIN("avx2")
#define ZEL_TARGET_BEGIN_AVX512 ZEL_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx2")
#else
#define ZEL_HAVE_X86_LEVELS 0
#endif
