// The glyph row blend on 128-bit vectors (every x86-64 processor), four pixels at a time.

#include "engine/raster/GlyphBlend.h"

#include <cstring>

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_SSE2
namespace zel {
namespace {

// Two pixels (16-bit channels) moved toward the colour by their coverage, truncated toward zero.
__m128i Toward(__m128i p16, __m128i c16, __m128i v16) {
  const __m128i diff = _mm_sub_epi16(c16, p16);
  // The 32-bit products are rebuilt from the low and high 16-bit halves; diff is -255..255 and
  // coverage is 0..255, so each product fits.
  const __m128i lo = _mm_mullo_epi16(diff, v16), hi = _mm_mulhi_epi16(diff, v16);
  __m128i x0 = _mm_unpacklo_epi16(lo, hi), x1 = _mm_unpackhi_epi16(lo, hi);
  const __m128i round = _mm_set1_epi32(255);
  // Adding 255 to a negative product before the arithmetic shift makes the divide by 256 truncate
  // toward zero, as in the scalar form: -100 becomes 155 >> 8 = 0, where a bare shift would give
  // -1.
  x0 = _mm_srai_epi32(_mm_add_epi32(x0, _mm_and_si128(_mm_srai_epi32(x0, 31), round)), 8);
  x1 = _mm_srai_epi32(_mm_add_epi32(x1, _mm_and_si128(_mm_srai_epi32(x1, 31), round)), 8);
  // The quotients stay within -255..255, so the signed pack never saturates.
  return _mm_add_epi16(p16, _mm_packs_epi32(x0, x1));
}

__m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

void BlendGlyphRowSse2(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t c) {
  const __m128i zero = _mm_setzero_si128();
  // The colour widened to 16-bit channels, twice over, to match the two pixels that Toward takes.
  const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c)), zero);
  const uint32_t ca = c >> 24;
  const uint32_t fresh = ((c & 0xFF) * 255) >> 8 | (((c >> 8 & 0xFF) * 255) >> 8) << 8 |
                         (((c >> 16 & 0xFF) * 255) >> 8) << 16;
  const __m128i fresh16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(fresh)), zero);
  // The set lanes are each pixel's alpha channel. Select takes the coverage product there and the
  // RGB of fresh in the other lanes.
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i ca16 = _mm_set1_epi16(static_cast<int16_t>(ca));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t v4;
    std::memcpy(&v4, coverage + i, 4);
    // When all four coverages are zero the four pixels are left untouched, so the load and the
    // store are skipped.
    if (v4 == 0) continue;
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i v8 = _mm_cvtsi32_si128(static_cast<int>(v4));
    v8 = _mm_unpacklo_epi8(v8, v8);
    v8 = _mm_unpacklo_epi16(v8, v8);  // each pixel's coverage in its four bytes
    const __m128i vlo = _mm_unpacklo_epi8(v8, zero), vhi = _mm_unpackhi_epi8(v8, zero);
    const __m128i blended = _mm_packus_epi16(Toward(_mm_unpacklo_epi8(p, zero), c16, vlo),
                                             Toward(_mm_unpackhi_epi8(p, zero), c16, vhi));
    // ca × v is at most 65025, so the low 16 bits of the product are exact and the logical shift
    // gives (ca × v) >> 8, as the scalar form does.
    const __m128i alo = _mm_srli_epi16(_mm_mullo_epi16(ca16, vlo), 8);
    const __m128i ahi = _mm_srli_epi16(_mm_mullo_epi16(ca16, vhi), 8);
    const __m128i freshPixels = _mm_packus_epi16(Select(alphaLanes, alo, fresh16),
                                                 Select(alphaLanes, ahi, fresh16));
    const __m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero);
    const __m128i uncovered = _mm_cmpeq_epi32(v8, zero);
    // The cases come in the scalar loop's order: no coverage keeps the pixel, a transparent pixel
    // takes the fresh colour, and any other pixel is blended.
    const __m128i out = Select(uncovered, p, Select(transparent, freshPixels, blended));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
  }
  // The last one to three pixels go through the scalar form.
  if (i < n) BlendGlyphRowScalar(dst + i, coverage + i, n - i, c);
}

}  // namespace

void FillGlyphKernelsSse2(TGlyphKernelTable& t) { t.blendRow = BlendGlyphRowSse2; }

}  // namespace zel
ZEL_TARGET_END
#endif
