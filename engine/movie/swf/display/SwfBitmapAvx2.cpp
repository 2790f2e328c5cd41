// Scripts' bitmap loops on 256-bit vectors (processors with AVX2): eight pixels at a time, each
// channel in 32-bit lanes, every step of the scalar formula kept exact.

#include <cstddef>
#include <cstdint>

#include "engine/movie/swf/display/SwfBitmapData.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

namespace zel {
namespace {

// 0xFF00 / a, the reciprocal the scalar form reads pixels back through (0 for no alpha).
struct TInverse {
  // Indexed by an alpha byte, so each of the 256 possible lanes has an entry. Entry 0 makes every
  // colour of a clear pixel read back as 0, as SwfUnmultiply returns for alpha 0.
  int32_t V[256];
  TInverse() {
    V[0] = 0;
    for (int a = 1; a < 256; ++a) V[a] = 0xFF00 / a;
  }
};
const TInverse kInverse;

}  // namespace
}  // namespace zel

ZEL_TARGET_BEGIN_AVX2
namespace zel {
namespace {

inline __m256i Set(int v) { return _mm256_set1_epi32(v); }
inline __m256i Channel(__m256i p, int shift) { return _mm256_and_si256(_mm256_srli_epi32(p, shift), Set(0xFF)); }

// x / 255 rounded down, exact for 0 <= x <= 65535.
inline __m256i Div255Floor(__m256i x) {
  // Adding 1 and then y >> 8 supplies the 256/255 factor. For example, x = 255 gives y = 256 and
  // (256 + 1) >> 8 = 1, while x = 254 gives (255 + 0) >> 8 = 0.
  const __m256i y = _mm256_add_epi32(x, Set(1));
  return _mm256_srli_epi32(_mm256_add_epi32(y, _mm256_srli_epi32(y, 8)), 8);
}

// (x + 127) / 255 rounded down, exact for 0 <= x <= 65025.
inline __m256i Div255Round(__m256i x) {
  // For example, x = 128 gives y = 256 and (256 + 1) >> 8 = 1, the same as (128 + 127) / 255. x =
  // 127 gives 255 >> 8 = 0.
  const __m256i y = _mm256_add_epi32(x, Set(128));
  return _mm256_srli_epi32(_mm256_add_epi32(y, _mm256_srli_epi32(y, 8)), 8);
}

void FillAvx2(uint32_t* dst, size_t count, uint32_t value) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
  size_t i = 0;
  // Whole groups of eight go in unaligned stores; the last count % 8 words are written one by one.
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  for (; i < count; ++i) dst[i] = value;
}

void OverAvx2(const uint32_t* src, uint32_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i sa = _mm256_srli_epi32(s, 24);
    // At source alpha 255, k is 0, so every channel becomes the source's own. This gives the
    // scalar form's copy case without a branch.
    const __m256i k = _mm256_sub_epi32(Set(255), sa);
    __m256i out = _mm256_setzero_si256();
    // All four bytes, alpha included, use one formula: source plus ground * k / 255 rounded down,
    // capped at 255 for a colour above its alpha. Products are at most 255 * 255 = 65025, inside
    // Div255Floor's exact range.
    for (int sh = 0; sh < 32; sh += 8) {
      const __m256i q = Div255Floor(_mm256_mullo_epi32(Channel(d, sh), k));
      const __m256i v = _mm256_min_epi32(_mm256_add_epi32(Channel(s, sh), q), Set(255));
      out = _mm256_or_si256(out, _mm256_sllv_epi32(v, Set(sh)));
    }
    // A source of no alpha leaves the ground as it is.
    const __m256i keep = _mm256_cmpeq_epi32(sa, _mm256_setzero_si256());
    out = _mm256_blendv_epi8(out, d, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
  }
  // Fewer than eight words remain here, possibly none.
  SwfBitmapOverScalar(src + i, dst + i, count - i);
}

void CxformAvx2(uint32_t* px, size_t count, const int32_t* mult, const int32_t* add, bool transparent) {
  size_t i = 0;
  const __m256i m[4] = {Set(mult[0]), Set(mult[1]), Set(mult[2]), Set(mult[3])};
  const __m256i o[4] = {Set(add[0]), Set(add[1]), Set(add[2]), Set(add[3])};
  // Index k lines up with the r g b a order of mult and add as SwfCxformFixed fills them.
  const int shifts[4] = {16, 8, 0, 24};  // r g b a
  for (; i + 8 <= count; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
    const __m256i a = _mm256_srli_epi32(p, 24);
    // Each lane fetches 0xFF00 / alpha from kInverse, indexed by its own alpha.
    const __m256i inv = _mm256_i32gather_epi32(kInverse.V, a, 4);
    __m256i ch[4];
    for (int k = 0; k < 4; ++k) {
      __m256i c = Channel(p, shifts[k]);
      if (k < 3) {
        // This unpremultiplies like SwfUnmultiply. For example, alpha 128 gives an inverse of 510,
        // and red 64 becomes (64 * 510 + 127) >> 8 = 127. Alpha 255 gives an inverse of 256, so
        // colours come back unchanged.
        c = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c, inv), Set(0x7F)), 8), Set(255));
      }
      // The arithmetic shift keeps negative multipliers negative, matching the scalar int32 >> 8.
      c = _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(c, m[k]), 8), o[k]);
      ch[k] = _mm256_max_epi32(_mm256_min_epi32(c, Set(255)), _mm256_setzero_si256());
    }
    if (!transparent) ch[3] = Set(255);
    __m256i out = _mm256_slli_epi32(ch[3], 24);
    for (int k = 0; k < 3; ++k)
      out = _mm256_or_si256(out, _mm256_sllv_epi32(Div255Round(_mm256_mullo_epi32(ch[k], ch[3])), Set(shifts[k])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + i), out);
  }
  SwfBitmapCxformScalar(px + i, count - i, mult, add, transparent);
}

}  // namespace
}  // namespace zel
ZEL_TARGET_END

namespace zel {
// Defined outside the AVX2 target region so any caller can name them. SwfBitmapKernelsFor hands
// them out only after MachineHas(isa) passes for a level at or above Avx2.
void SwfBitmapFillAvx2(uint32_t* dst, size_t count, uint32_t value) { FillAvx2(dst, count, value); }
void SwfBitmapOverAvx2(const uint32_t* src, uint32_t* dst, size_t count) { OverAvx2(src, dst, count); }
void SwfBitmapCxformAvx2(uint32_t* px, size_t count, const int32_t* mult, const int32_t* add, bool transparent) {
  CxformAvx2(px, count, mult, add, transparent);
}
}  // namespace zel
#endif
