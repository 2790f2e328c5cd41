// The blend kernels on 512-bit vectors (processors with AVX-512BW).

#include "engine/raster/BlendKernels.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_AVX512
namespace zel {
namespace {

#define ZEL_VECTOR_BYTES 64
typedef uint32_t VU32Bits __attribute__((vector_size(64)));

inline bool AllZero(VU32Bits v) {
  const __m512i x = reinterpret_cast<__m512i>(v);
  return _mm512_test_epi32_mask(x, x) == 0;
}

// Thirty-two 32-bit lanes holding 0..0xFFFF stored as thirty-two 16-bit values.
inline void Narrow16(uint16_t* out, VU32Bits a, VU32Bits b) {
  typedef uint16_t VU16Half __attribute__((vector_size(32)));
  const VU16Half x = __builtin_convertvector(a, VU16Half), y = __builtin_convertvector(b, VU16Half);
  __builtin_memcpy(out, &x, 32);
  __builtin_memcpy(out + 16, &y, 32);
}

// Every pixel's alpha in both of its 16-bit halves: one byte shuffle.
inline VU32Bits AlphaInBothLanes(VU32Bits p) {
#define ZEL_PICK_QUARTER 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1
  typedef char VPick __attribute__((vector_size(64)));
  const VPick pickBytes = {ZEL_PICK_QUARTER, ZEL_PICK_QUARTER, ZEL_PICK_QUARTER, ZEL_PICK_QUARTER};
#undef ZEL_PICK_QUARTER
  const __m512i pick = reinterpret_cast<__m512i>(pickBytes);
  return reinterpret_cast<VU32Bits>(_mm512_shuffle_epi8(reinterpret_cast<__m512i>(p), pick));
}

#include "engine/raster/BlendVector.inc"

}  // namespace

void FillBlendKernelsAvx512(TBlendKernelTable& t) {
  // The surface copy is bound by memory, and 512-bit stores made it slower than 256-bit ones
  // (1.12-1.17 of memcpy against 0.82-1.00): it keeps the form of the level below.
  const TCopyOpaqueFn copy = t.copyOpaque;
  FillVectorTable(t);
  t.copyOpaque = copy;
}

}  // namespace zel
ZEL_TARGET_END
#endif
