// The box blur's column pass on 256-bit vectors (processors with AVX2): eight columns share
// one running sum each, exactly as the scalar form keeps it.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/movie/swf/SwfEffects.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_AVX2
namespace zel {
namespace {

inline __m256i Load8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Eight 32-bit lanes of 0..255 stored as eight bytes.
inline void Store8(uint8_t* p, __m256i v) {
  const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
  const __m128i w = _mm_packus_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
}

void BlurColumnsAvx2(uint8_t* plane, int w, int h, int ry, int outside) {
  const int win = 2 * ry + 1;
  const int full = w / 8 * 8;
  std::vector<uint8_t> line(static_cast<size_t>(h) * 8);
  // The sums stay far below 2^24 and the window below 2^12, so the float quotient truncates to
  // the integer one.
  const __m256 winF = _mm256_set1_ps(static_cast<float>(win));
  const __m256i half = _mm256_set1_epi32(win / 2);
  const __m256i outV = _mm256_set1_epi32(outside);
  for (int x = 0; x < full; x += 8) {
    __m256i sum = _mm256_set1_epi32(outside * ry + outside * std::max(0, ry - h));
    for (int y = 0; y < ry && y < h; ++y)
      sum = _mm256_add_epi32(sum, Load8(plane + static_cast<size_t>(y) * w + x));
    for (int y = 0; y < h; ++y) {
      const __m256i in = y + ry < h ? Load8(plane + static_cast<size_t>(y + ry) * w + x) : outV;
      sum = _mm256_add_epi32(sum, in);
      const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(sum, half)), winF);
      Store8(&line[static_cast<size_t>(y) * 8], _mm256_cvttps_epi32(q));
      const __m256i out = y - ry >= 0 ? Load8(plane + static_cast<size_t>(y - ry) * w + x) : outV;
      sum = _mm256_sub_epi32(sum, out);
    }
    for (int y = 0; y < h; ++y)
      std::memcpy(plane + static_cast<size_t>(y) * w + x, &line[static_cast<size_t>(y) * 8], 8);
  }
  if (full < w) {
    // The last columns: the scalar form on a narrow copy of them.
    const int rest = w - full;
    std::vector<uint8_t> tail(static_cast<size_t>(rest) * h);
    for (int y = 0; y < h; ++y)
      std::memcpy(&tail[static_cast<size_t>(y) * rest], plane + static_cast<size_t>(y) * w + full, rest);
    SwfBlurColumnsScalar(tail.data(), rest, h, ry, outside);
    for (int y = 0; y < h; ++y)
      std::memcpy(plane + static_cast<size_t>(y) * w + full, &tail[static_cast<size_t>(y) * rest], rest);
  }
}

}  // namespace
}  // namespace zel
ZEL_TARGET_END

namespace zel {
void SwfBlurColumnsAvx2(uint8_t* plane, int w, int h, int ry, int outside) {
  BlurColumnsAvx2(plane, w, h, ry, outside);
}
}  // namespace zel
#endif
