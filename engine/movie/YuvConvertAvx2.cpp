// The YUV 4:2:0 row on 256-bit vectors, 32 pixels at a time in 16-bit lanes. A chroma term is
// worked out once for its two pixels; a vector of pixels holds pixels 0-7 and 16-23 (or 8-15
// and 24-31), the order unpacking gives, so packing the two puts them back in a row.

#include "engine/movie/YuvConvert.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_AVX2
namespace zel {
namespace {

// Sixteen chroma samples, centred and * 256.
__m256i Chroma(const uint8_t* c) {
  const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)),
                                  _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm256_slli_epi16(_mm256_cvtepu8_epi16(b), 8);
}

struct TChannels {
  __m256i r, g, b;
};

// Sixteen pixels' channels (x >> 6, not yet clamped); y holds Y * 256, the terms one per pixel.
// Sums can pass 16 bits only where the channel clamps to 255 anyway: they saturate.
TChannels Pixels(__m256i y, __m256i vr, __m256i gSub, __m256i ub) {
  const __m256i l =
      _mm256_sub_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(19077)), _mm256_set1_epi16(1160));
  return {_mm256_srai_epi16(_mm256_adds_epi16(l, vr), 6),
          _mm256_srai_epi16(_mm256_subs_epi16(l, gSub), 6),
          _mm256_srai_epi16(_mm256_adds_epi16(l, ub), 6)};
}

// Pixels x .. x + 31 of a row into dst, from the chroma terms of their 16 samples.
void Store32(uint32_t* dst, const uint8_t* y, __m256i vr, __m256i gSub, __m256i ub) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i yy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  const TChannels a = Pixels(_mm256_unpacklo_epi8(zero, yy), _mm256_unpacklo_epi16(vr, vr),
                             _mm256_unpacklo_epi16(gSub, gSub), _mm256_unpacklo_epi16(ub, ub));
  const TChannels b = Pixels(_mm256_unpackhi_epi8(zero, yy), _mm256_unpackhi_epi16(vr, vr),
                             _mm256_unpackhi_epi16(gSub, gSub), _mm256_unpackhi_epi16(ub, ub));
  // 32 bytes of each channel in pixel order, clamped by the pack.
  const __m256i r8 = _mm256_packus_epi16(a.r, b.r), g8 = _mm256_packus_epi16(a.g, b.g),
                b8 = _mm256_packus_epi16(a.b, b.b);
  const __m256i bgLo = _mm256_unpacklo_epi8(b8, g8), bgHi = _mm256_unpackhi_epi8(b8, g8);
  const __m256i raLo = _mm256_unpacklo_epi8(r8, opaque), raHi = _mm256_unpackhi_epi8(r8, opaque);
  const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo), p1 = _mm256_unpackhi_epi16(bgLo, raLo);
  const __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi), p3 = _mm256_unpackhi_epi16(bgHi, raHi);
  auto* out = reinterpret_cast<__m256i*>(dst);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
  _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

struct TTerms {
  __m256i vr, gSub, ub;
};

TTerms Terms(const uint8_t* u, const uint8_t* v) {
  const __m256i cu = Chroma(u), cv = Chroma(v);
  return {_mm256_mulhi_epi16(cv, _mm256_set1_epi16(26149)),
          _mm256_add_epi16(_mm256_mulhi_epi16(cu, _mm256_set1_epi16(6419)),
                           _mm256_mulhi_epi16(cv, _mm256_set1_epi16(13320))),
          _mm256_add_epi16(_mm256_srai_epi16(cu, 2),
                           _mm256_mulhi_epi16(cu, _mm256_set1_epi16(16666)))};
}

void YuvRowAvx2(uint32_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t n) {
  int32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const TTerms t = Terms(u + x / 2, v + x / 2);
    Store32(dst + x, y + x, t.vr, t.gSub, t.ub);
  }
  if (x < n) YuvRowScalar(dst + x, y + x, u + x / 2, v + x / 2, n - x);
}

void YuvRowPairAvx2(uint32_t* dst0, uint32_t* dst1, const uint8_t* y0, const uint8_t* y1,
                    const uint8_t* u, const uint8_t* v, int32_t n) {
  int32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const TTerms t = Terms(u + x / 2, v + x / 2);
    Store32(dst0 + x, y0 + x, t.vr, t.gSub, t.ub);
    Store32(dst1 + x, y1 + x, t.vr, t.gSub, t.ub);
  }
  if (x < n) {
    YuvRowScalar(dst0 + x, y0 + x, u + x / 2, v + x / 2, n - x);
    YuvRowScalar(dst1 + x, y1 + x, u + x / 2, v + x / 2, n - x);
  }
}

}  // namespace

void FillYuvKernelsAvx2(TYuvKernelTable& t) {
  t.row = YuvRowAvx2;
  t.rowPair = YuvRowPairAvx2;
}

}  // namespace zel
ZEL_TARGET_END
#endif
