#include "base/CpuDispatch.h"

#include <cstdlib>
#include <cstring>

namespace zel {

namespace {

TIsa Detect() {
#if ZEL_HAVE_X86_LEVELS
  __builtin_cpu_init();
  // __builtin_cpu_supports also checks that the system saves the wide registers.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) return TIsa::Avx512;
  if (__builtin_cpu_supports("avx2")) return TIsa::Avx2;
  return TIsa::Sse2;
#else
  return TIsa::Scalar;
#endif
}

// ZEL_CPU_LEVEL (scalar, sse2, avx2, avx512) lowers the level, never raises it: benchmarks use
// it to measure the forms of a smaller processor on a bigger one.
TIsa Chosen() {
  TIsa isa = Detect();
  if (const char* want = std::getenv("ZEL_CPU_LEVEL"))
    for (TIsa level : kAllIsas)
      if (std::strcmp(want, IsaName(level)) == 0 && static_cast<int>(level) < static_cast<int>(isa))
        isa = level;
  return isa;
}

}  // namespace

TIsa MachineIsa() {
  static const TIsa isa = Chosen();
  return isa;
}

const char* IsaName(TIsa isa) {
  switch (isa) {
    case TIsa::Sse2: return "sse2";
    case TIsa::Avx2: return "avx2";
    case TIsa::Avx512: return "avx512";
    default: return "scalar";
  }
}

}  // namespace zel
