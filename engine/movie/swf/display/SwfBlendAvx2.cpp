// The blend modes' combine on 256-bit vectors (processors with AVX2): eight pixels at a time,
// each channel in 32-bit lanes, every step of the scalar formula kept as it is written.

#include <cstddef>
#include <cstdint>

#include "engine/movie/swf/display/SwfEffects.h"

#if ZEL_HAVE_X86_LEVELS
#include <immintrin.h>

ZEL_TARGET_BEGIN_AVX2
namespace zel {
namespace {

// (v + 127) / 255 cut toward zero, as the scalar form divides (negative v only comes from a
// colour above its alpha). |v + 127| stays below 2^24, where the float quotient is within half
// a unit in the last place of the true one and so never crosses an integer.
inline __m256i Div255(__m256i v) {
  const __m256 x = _mm256_cvtepi32_ps(_mm256_add_epi32(v, _mm256_set1_epi32(127)));
  return _mm256_cvttps_epi32(_mm256_div_ps(x, _mm256_set1_ps(255.0f)));
}

inline __m256i Mul(__m256i a, __m256i b) { return _mm256_mullo_epi32(a, b); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i Set(int v) { return _mm256_set1_epi32(v); }

struct TLanes {
  __m256i s, d, sa, da;
};

// The separable modes' colour channel, as the scalar form's Separable.
template <int kMode>
inline __m256i Separable(const TLanes& l) {
  const __m256i c255 = Set(255);
  const __m256i under = Add(Div255(Mul(l.s, Sub(c255, l.da))), Div255(Mul(l.d, Sub(c255, l.sa))));
  if constexpr (kMode == kBlendMultiply) {
    return Add(Div255(Mul(l.s, l.d)), under);
  } else if constexpr (kMode == kBlendScreen) {
    return Sub(Add(l.s, l.d), Div255(Mul(l.s, l.d)));
  } else if constexpr (kMode == kBlendLighten) {
    return Add(Div255(_mm256_max_epi32(Mul(l.s, l.da), Mul(l.d, l.sa))), under);
  } else if constexpr (kMode == kBlendDarken) {
    return Add(Div255(_mm256_min_epi32(Mul(l.s, l.da), Mul(l.d, l.sa))), under);
  } else if constexpr (kMode == kBlendDifference) {
    return Sub(Add(l.s, l.d), _mm256_slli_epi32(Div255(_mm256_min_epi32(Mul(l.s, l.da), Mul(l.d, l.sa))), 1));
  } else if constexpr (kMode == kBlendOverlay || kMode == kBlendHardLight) {
    const __m256i low = Div255(_mm256_slli_epi32(Mul(l.s, l.d), 1));
    const __m256i high =
        Div255(Sub(Mul(l.sa, l.da), _mm256_slli_epi32(Mul(Sub(l.da, l.d), Sub(l.sa, l.s)), 1)));
    // Overlay looks at the ground, hard light at the layer: 2c <= its alpha takes the low form.
    const __m256i c = kMode == kBlendOverlay ? l.d : l.s;
    const __m256i ca = kMode == kBlendOverlay ? l.da : l.sa;
    const __m256i isHigh = _mm256_cmpgt_epi32(_mm256_slli_epi32(c, 1), ca);
    return Add(under, _mm256_blendv_epi8(low, high, isHigh));
  } else {
    return Add(l.s, Div255(Mul(l.d, Sub(c255, l.sa))));
  }
}

// One channel's result before the final clamp; kAlpha for the alpha channel.
template <int kMode, bool kAlpha>
inline __m256i Channel(const TLanes& l) {
  const __m256i c255 = Set(255);
  if constexpr (kMode == kBlendAdd) {
    return _mm256_min_epi32(Add(l.s, l.d), c255);
  } else if constexpr (kMode == kBlendSubtract) {
    if constexpr (kAlpha) return l.da;
    else return _mm256_max_epi32(Sub(l.d, l.s), _mm256_setzero_si256());
  } else if constexpr (kMode == kBlendInvert) {
    if constexpr (kAlpha) return l.da;
    else return Add(Div255(Mul(l.d, Sub(c255, l.sa))), Div255(Mul(Sub(l.da, l.d), l.sa)));
  } else if constexpr (kMode == kBlendAlpha) {
    return Div255(Mul(l.d, l.sa));
  } else if constexpr (kMode == kBlendErase) {
    return Div255(Mul(l.d, Sub(c255, l.sa)));
  } else {
    if constexpr (kAlpha) return Sub(Add(l.sa, l.da), Div255(Mul(l.sa, l.da)));
    else return Separable<kMode>(l);
  }
}

inline __m256i Byte(__m256i p, int shift) {
  return _mm256_and_si256(_mm256_srli_epi32(p, shift), _mm256_set1_epi32(0xFF));
}

template <int kMode>
void BlendRun(const uint32_t* layer, uint32_t* ground, size_t count) {
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + i));
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ground + i));
    TLanes l;
    l.sa = _mm256_srli_epi32(sp, 24);
    l.da = _mm256_srli_epi32(dp, 24);
    l.s = l.sa;
    l.d = l.da;
    const __m256i a = _mm256_min_epi32(_mm256_max_epi32(Channel<kMode, true>(l), zero), Set(255));
    __m256i out = _mm256_slli_epi32(a, 24);
    for (int shift = 16; shift >= 0; shift -= 8) {
      l.s = Byte(sp, shift);
      l.d = Byte(dp, shift);
      const __m256i c = _mm256_max_epi32(_mm256_min_epi32(Channel<kMode, false>(l), a), zero);
      out = _mm256_or_si256(out, _mm256_slli_epi32(c, shift));
    }
    if constexpr (kMode != kBlendAdd && kMode != kBlendAlpha) {
      // A clear layer pixel leaves the ground as it is.
      out = _mm256_blendv_epi8(out, dp, _mm256_cmpeq_epi32(l.sa, zero));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ground + i), out);
  }
  if (i < count) SwfBlendPixelsScalar(static_cast<uint8_t>(kMode), layer + i, ground + i, count - i);
}

void BlendAvx2(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count) {
  switch (mode) {
    case kBlendMultiply: BlendRun<kBlendMultiply>(layer, ground, count); break;
    case kBlendScreen: BlendRun<kBlendScreen>(layer, ground, count); break;
    case kBlendLighten: BlendRun<kBlendLighten>(layer, ground, count); break;
    case kBlendDarken: BlendRun<kBlendDarken>(layer, ground, count); break;
    case kBlendDifference: BlendRun<kBlendDifference>(layer, ground, count); break;
    case kBlendAdd: BlendRun<kBlendAdd>(layer, ground, count); break;
    case kBlendSubtract: BlendRun<kBlendSubtract>(layer, ground, count); break;
    case kBlendInvert: BlendRun<kBlendInvert>(layer, ground, count); break;
    case kBlendAlpha: BlendRun<kBlendAlpha>(layer, ground, count); break;
    case kBlendErase: BlendRun<kBlendErase>(layer, ground, count); break;
    case kBlendOverlay: BlendRun<kBlendOverlay>(layer, ground, count); break;
    case kBlendHardLight: BlendRun<kBlendHardLight>(layer, ground, count); break;
    default: BlendRun<kBlendNormal>(layer, ground, count); break;
  }
}

}  // namespace
}  // namespace zel
ZEL_TARGET_END

namespace zel {
void SwfBlendPixelsAvx2(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count) {
  BlendAvx2(mode, layer, ground, count);
}
}  // namespace zel
#endif
