// The blend kernels on 256-bit vectors (processors with AVX2).

#include "engine/raster/BlendKernels.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_AVX2
namespace zel {
namespace {

#define ZEL_VECTOR_BYTES 32
typedef uint32_t VU32Bits __attribute__((vector_size(32)));

inline bool AllZero(VU32Bits v) {
  const __m256i x = reinterpret_cast<__m256i>(v);
  return _mm256_testz_si256(x, x) != 0;
}

// Sixteen 32-bit lanes holding 0..0xFFFF stored as sixteen 16-bit values.
inline void Narrow16(uint16_t* out, VU32Bits a, VU32Bits b) {
  // The pack works per 128-bit half; the permute puts the quarters back in order.
  const __m256i p = _mm256_packus_epi32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(p, 0xD8));
}

// Every pixel's alpha in both of its 16-bit halves: one byte shuffle.
inline VU32Bits AlphaInBothLanes(VU32Bits p) {
  const __m256i pick = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                        3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  return reinterpret_cast<VU32Bits>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(p), pick));
}

#include "engine/raster/BlendVector.inc"

}  // namespace

void FillBlendKernelsAvx2(TBlendKernelTable& t) { FillVectorTable(t); }

}  // namespace zel
ZEL_TARGET_END
#endif
