// The mix stages on 128-bit vectors (every x86-64 processor).

#include "engine/audio/MixKernels.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_SSE2
namespace zel {
namespace {

// Four 32-bit products divided by 256, truncated toward zero as C's division is.
inline __m128i Div256(__m128i p) {
  return _mm_srai_epi32(_mm_add_epi32(p, _mm_srli_epi32(_mm_srai_epi32(p, 31), 24)), 8);
}

void ScaleSse2(int16_t* samples, size_t count, int32_t gain) {
  const __m128i g = _mm_set1_epi16(static_cast<int16_t>(gain));
  // Results of gains up to 255 lie within ±32640, so the clamp changes only the larger gains'.
  const __m128i hi = _mm_set1_epi16(32766), lo = _mm_set1_epi16(-32766);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    const __m128i pl = _mm_mullo_epi16(s, g), ph = _mm_mulhi_epi16(s, g);
    const __m128i a = Div256(_mm_unpacklo_epi16(pl, ph));
    const __m128i b = Div256(_mm_unpackhi_epi16(pl, ph));
    const __m128i r = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(a, b), hi), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), r);
  }
  ScalarScaleSamples(samples + i, count - i, gain);
}

void AccumulateSse2(int32_t* sum, const int16_t* samples, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    const __m128i a = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
    const __m128i b = _mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16);
    __m128i* d = reinterpret_cast<__m128i*>(sum + i);
    _mm_storeu_si128(d, _mm_add_epi32(_mm_loadu_si128(d), a));
    _mm_storeu_si128(d + 1, _mm_add_epi32(_mm_loadu_si128(d + 1), b));
  }
  ScalarAccumulate(sum + i, samples + i, count - i);
}

void MixOutSse2(int16_t* out, const int32_t* sum, size_t count, int32_t master) {
  size_t i = 0;
  // Full master level leaves every sum as it is (× 255 div 255); other levels stay scalar.
  if (master == 255) {
    const __m128i hi = _mm_set1_epi16(32767), lo = _mm_set1_epi16(-32767);
    for (; i + 8 <= count; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4));
      const __m128i r = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(a, b), hi), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
  }
  ScalarMixOut(out + i, sum + i, count - i, master);
}

}  // namespace

void FillMixKernelsSse2(TMixKernelTable& t) {
  t.scale = &ScaleSse2;
  t.accumulate = &AccumulateSse2;
  t.out = &MixOutSse2;
}

}  // namespace zel
ZEL_TARGET_END
#endif
