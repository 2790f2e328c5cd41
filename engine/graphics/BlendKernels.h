#pragma once

// The per-pixel blend of every draw: colour stage, mode formulas, and the row loops with their
// transparent-pixel skipping. Shared by the blit, fill, quad and compositor code.

#include <algorithm>
#include <cstdint>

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

// Blends n source pixels over n destination pixels: the first pixel alone when n is odd
// (skipped when its source alpha is 0), then pairs (skipped when both alphas are 0).
using TRowBlendFn = void (*)(uint32_t* dst, const uint32_t* src, int32_t n,
                             const TColourStage& cs);
TRowBlendFn SelectRowBlend(uint8_t mode, const TColourStage& cs);

// Blends one colour over n pixels with a mode's formula (no skipping).
using TFillBlendFn = void (*)(uint32_t* dst, int32_t n, uint32_t colour);
TFillBlendFn SelectFillBlend(uint8_t mode);

// The blit clipping: source rectangle ordered and cut to the source, destination position cut
// to the destination, moving the source with it.
struct TBlitClip {
  int32_t dstX = 0, dstY = 0, srcX = 0, srcY = 0, width = 0, height = 0;
};
bool ClipBlit(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH, int64_t dstX, int64_t dstY,
              int64_t srcX1, int64_t srcY1, int64_t srcX2, int64_t srcY2, TBlitClip& out);

}  // namespace zel
