// The box blur's passes on 256-bit vectors (processors with AVX2). Down the columns, eight
// columns keep one running sum each, exactly as the scalar form keeps it; along the rows, a
// strip of eight rows is turned on its side, run down as eight columns and turned back.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/movie/swf/display/SwfEffects.h"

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

// Eight rows of eight bytes turned on their side: out[8 * i + k] = rows[k][i].
inline void Transpose8x8(const uint8_t* const rows[8], uint8_t* out) {
  __m128i a[8];
  for (int k = 0; k < 8; ++k) a[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k]));
  const __m128i t0 = _mm_unpacklo_epi8(a[0], a[1]), t1 = _mm_unpacklo_epi8(a[2], a[3]);
  const __m128i t2 = _mm_unpacklo_epi8(a[4], a[5]), t3 = _mm_unpacklo_epi8(a[6], a[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(u0, u2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi32(u0, u2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi32(u1, u3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi32(u1, u3));
}

// The float quotient below truncates to the integer one while the dividend stays below 2^24.
inline bool FloatQuotientExact(int r) { return int64_t{255} * (2 * r + 1) + r < (int64_t{1} << 24); }

void BlurColumnsAvx2(uint8_t* plane, int w, int h, int ry, int outside) {
  if (!FloatQuotientExact(ry)) {
    SwfBlurColumnsScalar(plane, w, h, ry, outside);
    return;
  }
  const int win = 2 * ry + 1;
  const int full = w / 8 * 8;
  std::vector<uint8_t> line(static_cast<size_t>(h) * 8);
  // (sum + win / 2) / win: the float quotient is within half a unit in the last place of the
  // true one, which lies at least 1 / win from the next integer; exact below 2^24.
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

void BlurRowsAvx2(uint8_t* plane, int w, int h, int rx, int outside) {
  if (!FloatQuotientExact(rx)) {
    SwfBlurRowsScalar(plane, w, h, rx, outside);
    return;
  }
  const int full = h / 8 * 8;
  const int blocks = w / 8 * 8;
  std::vector<uint8_t> side(static_cast<size_t>(w) * 8);
  for (int y0 = 0; y0 < full; y0 += 8) {
    uint8_t* strip = plane + static_cast<size_t>(y0) * w;
    const uint8_t* rows[8];
    for (int x = 0; x < blocks; x += 8) {
      for (int k = 0; k < 8; ++k) rows[k] = strip + static_cast<size_t>(k) * w + x;
      Transpose8x8(rows, &side[static_cast<size_t>(x) * 8]);
    }
    for (int x = blocks; x < w; ++x)
      for (int k = 0; k < 8; ++k) side[static_cast<size_t>(x) * 8 + k] = strip[static_cast<size_t>(k) * w + x];
    BlurColumnsAvx2(side.data(), 8, w, rx, outside);
    uint8_t block[64];
    for (int x = 0; x < blocks; x += 8) {
      for (int k = 0; k < 8; ++k) rows[k] = &side[static_cast<size_t>(x + k) * 8];
      Transpose8x8(rows, block);
      for (int k = 0; k < 8; ++k) std::memcpy(strip + static_cast<size_t>(k) * w + x, block + 8 * k, 8);
    }
    for (int x = blocks; x < w; ++x)
      for (int k = 0; k < 8; ++k) strip[static_cast<size_t>(k) * w + x] = side[static_cast<size_t>(x) * 8 + k];
  }
  if (full < h) SwfBlurRowsScalar(plane + static_cast<size_t>(full) * w, w, h - full, rx, outside);
}

}  // namespace
}  // namespace zel
ZEL_TARGET_END

namespace zel {
void SwfBlurColumnsAvx2(uint8_t* plane, int w, int h, int ry, int outside) {
  BlurColumnsAvx2(plane, w, h, ry, outside);
}
void SwfBlurRowsAvx2(uint8_t* plane, int w, int h, int rx, int outside) {
  BlurRowsAvx2(plane, w, h, rx, outside);
}
}  // namespace zel
#endif
