#pragma once

// The per-pixel blend of every draw: colour stage, mode formulas, and the row loops with their
// transparent-pixel skipping. Shared by the blit, fill, quad and compositor code.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/CpuDispatch.h"

namespace zel {

// The colour stage of an image source: multiply (RGB with the opacity in the top byte), then
// add (RGB).
struct TColourStage {
  uint32_t multiply = 0xFFFFFFFFu;
  uint32_t add = 0;
  int kind = 0;  // 0 none, 1 add only, 2 multiply only, 3 multiply then add
};

TColourStage SelectColourStage(uint32_t addColour, uint32_t multiplyWithOpacity);

inline uint32_t ApplyColourStage(uint32_t p, const TColourStage& cs) {
  if (cs.kind & 2) {
    const uint32_t m = cs.multiply;
    p = ((p & 0xFF) * (m & 0xFF) >> 8) | (((p >> 8) & 0xFF) * ((m >> 8) & 0xFF) >> 8) << 8 |
        (((p >> 16) & 0xFF) * ((m >> 16) & 0xFF) >> 8) << 16 | ((p >> 24) * (m >> 24) >> 8) << 24;
  }
  if (cs.kind & 1) {
    const uint32_t a = cs.add;
    const uint32_t b = std::min<uint32_t>(255, (p & 0xFF) + (a & 0xFF));
    const uint32_t g = std::min<uint32_t>(255, ((p >> 8) & 0xFF) + ((a >> 8) & 0xFF));
    const uint32_t r = std::min<uint32_t>(255, ((p >> 16) & 0xFF) + ((a >> 16) & 0xFF));
    p = (p & 0xFF000000u) | r << 16 | g << 8 | b;
  }
  return p;
}

// Kernel numbers: the mode codes 2..9; 0 stands for every copy code (0, 1, 10..127).
inline int KernelOfMode(uint8_t mode) {
  const int m = mode & 0x7F;
  return (m >= 2 && m <= 9) ? m : 0;
}

// One channel of a mode's formula; s and a are the colour-staged source channel and alpha.
template <int K>
inline int BlendChannel(int s, int a, int d, int w, bool isAlpha) {
  int r;
  if constexpr (K == 0) {
    r = s;
  } else if constexpr (K == 2) {
    r = s + (((d - s) * w) >> 7);
  } else if constexpr (K == 3) {
    const int sp = (s * a) >> 8;
    r = sp + d - ((sp * d) >> 8);
  } else if constexpr (K == 4) {
    const int m = (s * d) >> 8;
    r = m + (((d - m) * w) >> 7);
  } else if constexpr (K == 5) {
    const int e = isAlpha ? 0 : d;
    const int t = s > e ? s - e : e - s;
    r = t + (((e - t) * w) >> 7);
  } else if constexpr (K == 6) {
    const int m = std::max(s, d);
    r = m + (((d - m) * w) >> 7);
  } else if constexpr (K == 7) {
    const int m = std::min(s, d);
    r = m + (((d - m) * w) >> 7);
  } else if constexpr (K == 8) {
    r = ((s * a) >> 8) + d;
  } else {
    r = d - ((s * a) >> 8);
  }
  return r < 0 ? 0 : r > 255 ? 255 : r;
}

// Mode 2 on four 16-bit lanes at once; exact to the channel formula.
inline uint32_t BlendAlphaSwar(uint32_t src, uint32_t dst) {
  const uint64_t w = ((255 - (src >> 24)) >> 1);
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
  const uint64_t s = (src | static_cast<uint64_t>(src) << 24) & kLanes;
  const uint64_t d = (dst | static_cast<uint64_t>(dst) << 24) & kLanes;
  // d*w + 0x8000 - s*w stays within 383..65153 per lane: no carries or borrows cross lanes.
  const uint64_t t = d * w + 0x8000800080008000ull - s * w;
  const uint64_t r = s + ((t >> 7) & 0x01FF01FF01FF01FFull) - 0x0100010001000100ull;
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(r >> 32) << 8;
}

template <int K>
inline uint32_t BlendPixel(uint32_t src, uint32_t dst) {
  if constexpr (K == 0) {
    return src;
  } else if constexpr (K == 2) {
    return BlendAlphaSwar(src, dst);
  } else {
    const int a = static_cast<int>(src >> 24);
    const int w = (255 - a) >> 1;
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
      const int s = static_cast<int>((src >> (8 * c)) & 0xFF);
      const int d = static_cast<int>((dst >> (8 * c)) & 0xFF);
      out |= static_cast<uint32_t>(BlendChannel<K>(s, a, d, w, c == 3)) << (8 * c);
    }
    return out;
  }
}

template <int K, int Stage>
inline uint32_t StagedBlend(uint32_t s, uint32_t d, const TColourStage& cs) {
  if constexpr (Stage != 0) s = ApplyColourStage(s, cs);
  return BlendPixel<K>(s, d);
}

// Blends n source pixels over n destination pixels: the first pixel alone when n is odd
// (skipped when its source alpha is 0), then pairs (skipped when both alphas are 0). This is
// the reference form; the vector forms match it bit for bit.
template <int K, int Stage>
void ScalarRowBlend(uint32_t* dst, const uint32_t* src, int32_t n, const TColourStage& cs) {
  int32_t i = 0;
  if (n & 1) {
    if (src[0] >> 24) dst[0] = StagedBlend<K, Stage>(src[0], dst[0], cs);
    i = 1;
  }
  for (; i < n; i += 2) {
    if (((src[i] | src[i + 1]) >> 24) == 0) continue;
    dst[i] = StagedBlend<K, Stage>(src[i], dst[i], cs);
    dst[i + 1] = StagedBlend<K, Stage>(src[i + 1], dst[i + 1], cs);
  }
}

template <int K>
void ScalarFillBlend(uint32_t* dst, int32_t n, uint32_t colour) {
  for (int32_t i = 0; i < n; ++i) dst[i] = BlendPixel<K>(colour, dst[i]);
}

// The rule wipe's weight of a rule value a: the signed 16-bit product (a - h) * e clamped to
// 0..255, halved.
inline int32_t RuleWipeWeight(int32_t a, int32_t h, int32_t e) {
  const int32_t f = static_cast<int16_t>(static_cast<uint16_t>(
      static_cast<uint64_t>(static_cast<int64_t>(a - h) * e) & 0xFFFF));
  return (f < 0 ? 0 : f > 255 ? 255 : f) >> 1;
}

inline void ScalarRuleWipeRow(uint32_t* dst, const uint32_t* src, int32_t n, int32_t h, int32_t e) {
  for (int32_t x = 0; x < n; ++x) {
    const int32_t w = RuleWipeWeight(static_cast<int32_t>(src[x] >> 24), h, e);
    uint32_t r = 0;
    for (int ch = 0; ch < 4; ++ch) {
      const int32_t sc = static_cast<int32_t>((src[x] >> (8 * ch)) & 0xFF);
      const int32_t dc = static_cast<int32_t>((dst[x] >> (8 * ch)) & 0xFF);
      r |= static_cast<uint32_t>(std::clamp(sc + (((dc - sc) * w) >> 7), 0, 255)) << (8 * ch);
    }
    dst[x] = r;
  }
}

// The h and e of RuleWipeWeight for a progress and a smoothing.
inline void RuleWeightParams(int32_t progress, int32_t smoothing, int32_t& h, int32_t& e) {
  // e is a 32-bit integer: smoothing 31 makes it negative, as the shift would.
  e = static_cast<int32_t>(1u << (smoothing & 31));
  const int32_t q = e > 0 ? 256 / e : 0;
  const int64_t g = int64_t{progress} * (q + 255) / 255;
  h = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(g - q) & 0xFFFF));
}

// The whole-screen transitions mix two sources into a third image: every channel, alpha
// included, s1 + ((s2 - s1) * w) >> 7, with one weight 0..127 for the row (cross fade) or the
// rule wipe's weight of the first source's alpha (rule blend).
inline uint32_t LerpPixel(uint32_t s1, uint32_t s2, int32_t w) {
  uint32_t out = 0;
  for (int c = 0; c < 32; c += 8) {
    const int32_t a = static_cast<int32_t>((s1 >> c) & 0xFF);
    const int32_t b = static_cast<int32_t>((s2 >> c) & 0xFF);
    out |= static_cast<uint32_t>(a + (((b - a) * w) >> 7)) << c;
  }
  return out;
}

inline void ScalarCrossFadeRow(uint32_t* dst, const uint32_t* s1, const uint32_t* s2, int32_t n,
                               int32_t w) {
  for (int32_t x = 0; x < n; ++x) dst[x] = LerpPixel(s1[x], s2[x], w);
}

inline void ScalarRuleBlendRow(uint32_t* dst, const uint32_t* s1, const uint32_t* s2, int32_t n,
                               int32_t h, int32_t e) {
  for (int32_t x = 0; x < n; ++x)
    dst[x] = LerpPixel(s1[x], s2[x], RuleWipeWeight(static_cast<int32_t>(s1[x] >> 24), h, e));
}

using TRowBlendFn = void (*)(uint32_t* dst, const uint32_t* src, int32_t n,
                             const TColourStage& cs);
// Blends one colour over n pixels with a mode's formula (no skipping); kernel 0 stores it.
using TFillBlendFn = void (*)(uint32_t* dst, int32_t n, uint32_t colour);
// One row of the rule wipe: every channel s + ((d - s) * RuleWipeWeight(source alpha)) >> 7.
using TRuleWipeRowFn = void (*)(uint32_t* dst, const uint32_t* src, int32_t n, int32_t h,
                                int32_t e);
using TCrossFadeRowFn = void (*)(uint32_t* dst, const uint32_t* s1, const uint32_t* s2, int32_t n,
                                 int32_t w);
using TRuleBlendRowFn = void (*)(uint32_t* dst, const uint32_t* s1, const uint32_t* s2, int32_t n,
                                 int32_t h, int32_t e);
// One row converted to 16-bit pixels (RGB 565 or 555).
using TConvert16Fn = void (*)(uint16_t* dst, const uint32_t* src, int32_t n);
// n pixels copied to a 32-bit screen, which shows no transparency: alpha set opaque. n may span
// many rows when both sides keep their rows back to back.
using TCopyOpaqueFn = void (*)(uint32_t* dst, const uint32_t* src, size_t n);

inline void ScalarCopyOpaque(uint32_t* dst, const uint32_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = src[i] | 0xFF000000u;
}

// Every kernel of one processor level. Rows: kernel number (KernelOfMode) by colour-stage kind.
struct TBlendKernelTable {
  TRowBlendFn row[10][4] = {};
  TFillBlendFn fill[10] = {};
  TRuleWipeRowFn ruleWipe = nullptr;
  TCrossFadeRowFn crossFade = nullptr;
  TRuleBlendRowFn ruleBlend = nullptr;
  TConvert16Fn to565 = nullptr;
  TConvert16Fn to555 = nullptr;
  TCopyOpaqueFn copyOpaque = nullptr;
};

// The table of a level, complete (slots a level lacks hold the lower level's form), or nullptr
// when this machine cannot run that level.
const TBlendKernelTable* BlendKernelsFor(TIsa isa);
// The table of the machine's level, chosen once.
const TBlendKernelTable& ActiveBlendKernels();

// The level files fill their slots (ZEL_HAVE_X86_LEVELS only).
void FillBlendKernelsSse2(TBlendKernelTable& t);
void FillBlendKernelsAvx2(TBlendKernelTable& t);
void FillBlendKernelsAvx512(TBlendKernelTable& t);

inline TRowBlendFn SelectRowBlend(uint8_t mode, const TColourStage& cs,
                                  const TBlendKernelTable& t = ActiveBlendKernels()) {
  return t.row[KernelOfMode(mode)][cs.kind & 3];
}
inline TFillBlendFn SelectFillBlend(uint8_t mode,
                                    const TBlendKernelTable& t = ActiveBlendKernels()) {
  return t.fill[KernelOfMode(mode)];
}

// The blit clipping: source rectangle ordered and cut to the source, destination position cut
// to the destination, moving the source with it.
struct TBlitClip {
  int32_t dstX = 0, dstY = 0, srcX = 0, srcY = 0, width = 0, height = 0;
};
bool ClipBlit(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH, int64_t dstX, int64_t dstY,
              int64_t srcX1, int64_t srcY1, int64_t srcX2, int64_t srcY2, TBlitClip& out);

}  // namespace zel
