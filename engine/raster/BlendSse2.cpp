// The blend kernels on 128-bit vectors (every x86-64 processor).

#include "engine/raster/BlendKernels.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_SSE2
namespace zel {
namespace {

#define ZEL_VECTOR_BYTES 16
typedef uint32_t VU32Bits __attribute__((vector_size(16)));

inline bool AllZero(VU32Bits v) {
  const __m128i x = reinterpret_cast<__m128i>(v);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(x, _mm_setzero_si128())) == 0xFFFF;
}

// Eight 32-bit lanes holding 0..0xFFFF stored as eight 16-bit values.
inline void Narrow16(uint16_t* out, VU32Bits a, VU32Bits b) {
  // Sign-extending the low halves makes the signed saturating pack exact.
  const __m128i x = _mm_srai_epi32(_mm_slli_epi32(reinterpret_cast<__m128i>(a), 16), 16);
  const __m128i y = _mm_srai_epi32(_mm_slli_epi32(reinterpret_cast<__m128i>(b), 16), 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(x, y));
}

// Every pixel's alpha in both of its 16-bit halves.
inline VU32Bits AlphaInBothLanes(VU32Bits p) { return (p >> 24) | ((p >> 8) & 0x00FF0000u); }

#include "engine/raster/BlendVector.inc"

}  // namespace

void FillBlendKernelsSse2(TBlendKernelTable& t) { FillVectorTable(t); }

}  // namespace zel
ZEL_TARGET_END
#endif
