#include "base/CpuDispatch.h"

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

}  // namespace

TIsa MachineIsa() {
  static const TIsa isa = Detect();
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
