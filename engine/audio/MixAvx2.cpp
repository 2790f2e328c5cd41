// The mix stages on 256-bit vectors. Unpacking and packing both work within each 128-bit lane,
// so the samples come out in their order.

#include "engine/audio/MixKernels.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_AVX2
namespace zel {
namespace {

// Divides each 32-bit lane by 256, rounding toward zero: negative lanes get 255 added before the
// arithmetic shift, so -1 gives 0 and -256 gives -1.
inline __m256i Div256(__m256i p) {
  return _mm256_srai_epi32(_mm256_add_epi32(p, _mm256_srli_epi32(_mm256_srai_epi32(p, 31), 24)), 8);
}

// Sixteen samples per pass; the tail goes to the scalar code. The gain is taken as a 16-bit value.
void ScaleAvx2(int16_t* samples, size_t count, int32_t gain) {
  const __m256i g = _mm256_set1_epi16(static_cast<int16_t>(gain));
  const __m256i hi = _mm256_set1_epi16(32766), lo = _mm256_set1_epi16(-32766);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
    // Low and high halves of each 32-bit product, interleaved below to rebuild the products before
    // dividing.
    const __m256i pl = _mm256_mullo_epi16(s, g), ph = _mm256_mulhi_epi16(s, g);
    const __m256i a = Div256(_mm256_unpacklo_epi16(pl, ph));
    const __m256i b = Div256(_mm256_unpackhi_epi16(pl, ph));
    // Saturating pack to 16 bits, then clamped to ±32766.
    const __m256i r = _mm256_max_epi16(_mm256_min_epi16(_mm256_packs_epi32(a, b), hi), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + i), r);
  }
  ScalarScaleSamples(samples + i, count - i, gain);
}

void AccumulateAvx2(int32_t* sum, const int16_t* samples, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* s = reinterpret_cast<const __m128i*>(samples + i);
    // Widens sixteen samples to 32 bits in two halves of eight and adds them to the running sums.
    const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(s));
    const __m256i b = _mm256_cvtepi16_epi32(_mm_loadu_si128(s + 1));
    __m256i* d = reinterpret_cast<__m256i*>(sum + i);
    _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), a));
    _mm256_storeu_si256(d + 1, _mm256_add_epi32(_mm256_loadu_si256(d + 1), b));
  }
  ScalarAccumulate(sum + i, samples + i, count - i);
}

void MixOutAvx2(int16_t* out, const int32_t* sum, size_t count, int32_t master) {
  size_t i = 0;
  // Only master 255 takes the vector path; any other master value goes entirely to the scalar
  // code.
  if (master == 255) {
    const __m256i hi = _mm256_set1_epi32(32767), lo = _mm256_set1_epi32(-32767);
    for (; i + 16 <= count; i += 16) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + i + 8));
      const __m256i ca = _mm256_max_epi32(_mm256_min_epi32(a, hi), lo);
      const __m256i cb = _mm256_max_epi32(_mm256_min_epi32(b, hi), lo);
      // packs works per lane: put the lanes back in order.
      const __m256i r = _mm256_permute4x64_epi64(_mm256_packs_epi32(ca, cb), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
    }
  }
  ScalarMixOut(out + i, sum + i, count - i, master);
}

}  // namespace

// Points the table's three stages at these AVX2 versions.
void FillMixKernelsAvx2(TMixKernelTable& t) {
  t.scale = &ScaleAvx2;
  t.accumulate = &AccumulateAvx2;
  t.out = &MixOutAvx2;
}

}  // namespace zel
ZEL_TARGET_END
#endif
