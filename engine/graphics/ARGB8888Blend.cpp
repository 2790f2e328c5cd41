// Blits, fills and the blend kernels of TARGB8888.

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/graphics/ARGB8888Lib.h"
#include "engine/graphics/BlendKernels.h"

namespace zel {

// Bit 1 is set unless multiply is exactly 0xFFFFFFFF, and bit 0 when any RGB byte of add is
// nonzero; the add's top byte is dropped. E.g. white at opacity 128 gives multiply 0x80FFFFFF and
// kind 2.
TColourStage SelectColourStage(uint32_t addColour, uint32_t multiplyWithOpacity) {
  TColourStage cs;
  cs.add = addColour & 0xFFFFFFu;
  cs.multiply = multiplyWithOpacity;
  cs.kind = (cs.multiply != 0xFFFFFFFFu ? 2 : 0) | (cs.add != 0 ? 1 : 0);
  return cs;
}

namespace {

// RowForStage instantiates only Stage 0 and 1; Stage 1 calls ApplyColourStage, which tests
// cs.kind's bits itself to pick multiply, add or both.
template <int K, int Stage>
inline uint32_t StagedBlend(uint32_t s, uint32_t d, const TColourStage& cs) {
  if constexpr (Stage != 0) s = ApplyColourStage(s, cs);
  return BlendPixel<K>(s, d);
}

template <int K, int Stage>
void RowBlend(uint32_t* dst, const uint32_t* src, int32_t n, const TColourStage& cs) {
  int32_t i = 0;
  // An odd count takes the first pixel alone so the rest pair up; skipping tests the source alpha
  // before the colour stage.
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

#ifdef __SSE2__
// Mode 2 without a colour stage, four pixels (two pairs) per step. The channels are split into
// even (B, R) and odd (G, A) bytes on 16-bit lanes, so no unpacking or packing is needed; the
// integer formula is the one of BlendAlphaSwar, so the results are identical.
void RowBlendAlphaSse2(uint32_t* dst, const uint32_t* src, int32_t n, const TColourStage& cs) {
  int32_t i = 0;
  // Same odd-first split as RowBlend, so the pairs seen below line up with the scalar loop's
  // pairs.
  if (n & 1) {
    if (src[0] >> 24) dst[0] = BlendPixel<2>(src[0], dst[0]);
    i = 1;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i lane255 = _mm_set1_epi32(255);
  const __m128i evenBytes = _mm_set1_epi16(0x00FF);
  // Four pixels per step; a remainder of 1..3 goes to RowBlend after the loop.
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i a = _mm_srli_epi32(s, 24);
    const __m128i clear = _mm_cmpeq_epi32(a, zero);
    // One test for the common case: bits 0..7 flag alpha 0, bits 8..15 alpha 255.
    const int flags = _mm_movemask_epi8(_mm_packs_epi32(clear, _mm_cmpeq_epi32(a, lane255)));
    // E.g. alpha 255 gives weight 0, alpha 128 gives 63, and alpha 0 gives 127.
    __m128i w = _mm_srli_epi32(_mm_sub_epi32(lane255, a), 1);  // (255 - a) >> 1
    __m128i* out = reinterpret_cast<__m128i*>(dst + i);
    if (flags != 0) {
      if ((flags & 0xFF) == 0xFF) continue;  // both pairs skipped
      // All four alphas are 255, so the result is the source unchanged.
      if (flags == 0xFF00) {
        _mm_storeu_si128(out, s);  // weight 0: the source itself
        continue;
      }
      // A pair whose two alphas are 0 keeps the destination: weight 128 gives exactly d.
      const __m128i pairClear =
          _mm_and_si128(clear, _mm_shuffle_epi32(clear, _MM_SHUFFLE(2, 3, 0, 1)));
      // The compare mask is -1, so this raises the weight from 127 to 128 only for pixels in an
      // all-clear pair; a lone alpha-0 pixel beside a visible one keeps 127, as BlendPixel<2>
      // would give it.
      w = _mm_sub_epi32(w, pairClear);
    }
    const __m128i d = _mm_loadu_si128(out);
    // Copies the weight into both 16-bit halves so mullo_epi16 applies it to every channel of the
    // pixel.
    const __m128i w16 = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    // s + ((d - s) * w) >> 7 stays within 0..255 (and (d - s) * 128 within 16 bits): the lanes
    // need no clamping.
    auto lerp = [&](__m128i s16, __m128i d16) {
      const __m128i t = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(d16, s16), w16), 7);
      return _mm_add_epi16(s16, t);
    };
    // Even lanes hold B and R, odd lanes hold G and A after the 8-bit shift; each result fits in 8
    // bits, so they recombine with a shift and OR.
    const __m128i even = lerp(_mm_and_si128(s, evenBytes), _mm_and_si128(d, evenBytes));
    const __m128i odd = lerp(_mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8));
    _mm_storeu_si128(out, _mm_or_si128(even, _mm_slli_epi16(odd, 8)));
  }
  // Remainder pixels use the scalar loop, which gives identical results.
  if (i < n) RowBlend<2, 0>(dst + i, src + i, n - i, cs);
}
#endif

// The SSE2 row is used only for mode 2 with kind 0; any colour stage falls back to the staged
// scalar loop.
template <int K>
TRowBlendFn RowForStage(int stage) {
#ifdef __SSE2__
  if constexpr (K == 2)
    if (stage == 0) return &RowBlendAlphaSse2;
#endif
  if (stage == 0) return &RowBlend<K, 0>;
  return &RowBlend<K, 1>;
}

template <int K>
void FillBlend(uint32_t* dst, int32_t n, uint32_t colour) {
  for (int32_t i = 0; i < n; ++i) dst[i] = BlendPixel<K>(colour, dst[i]);
}

}  // namespace

// Codes 2..9, after the top bit is masked off, get their own kernel; every other code gets kernel
// 0, which copies but still skips pairs whose alphas are both 0.
TRowBlendFn SelectRowBlend(uint8_t mode, const TColourStage& cs) {
  switch (KernelOfMode(mode)) {
    case 2: return RowForStage<2>(cs.kind);
    case 3: return RowForStage<3>(cs.kind);
    case 4: return RowForStage<4>(cs.kind);
    case 5: return RowForStage<5>(cs.kind);
    case 6: return RowForStage<6>(cs.kind);
    case 7: return RowForStage<7>(cs.kind);
    case 8: return RowForStage<8>(cs.kind);
    case 9: return RowForStage<9>(cs.kind);
    default: return RowForStage<0>(cs.kind);
  }
}

// Unlike the row blends, fills never skip: kernel 0 writes the colour into every pixel, whatever
// its alpha.
TFillBlendFn SelectFillBlend(uint8_t mode) {
  switch (KernelOfMode(mode)) {
    case 2: return &FillBlend<2>;
    case 3: return &FillBlend<3>;
    case 4: return &FillBlend<4>;
    case 5: return &FillBlend<5>;
    case 6: return &FillBlend<6>;
    case 7: return &FillBlend<7>;
    case 8: return &FillBlend<8>;
    case 9: return &FillBlend<9>;
    default: return &FillBlend<0>;
  }
}

// Inputs are int64, so the shifts below are done wider than the int32 results. E.g. a 100x100
// source into a 50x50 destination at dstX -10 gives srcX 10, dstX 0 and width min(90, 50) = 50.
bool ClipBlit(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH, int64_t dstX, int64_t dstY,
              int64_t srcX1, int64_t srcY1, int64_t srcX2, int64_t srcY2, TBlitClip& out) {
  if (srcX1 > srcX2) std::swap(srcX1, srcX2);
  if (srcY1 > srcY2) std::swap(srcY1, srcY2);
  if (srcX1 == srcX2 || srcY1 == srcY2) return false;
  if (srcX1 >= srcW || srcY1 >= srcH || srcX2 <= 0 || srcY2 <= 0) return false;
  // A source start left of 0 moves the destination right by the same amount, so pixels stay
  // aligned.
  if (srcX1 < 0) {
    dstX -= srcX1;
    srcX1 = 0;
  }
  if (srcY1 < 0) {
    dstY -= srcY1;
    srcY1 = 0;
  }
  srcX2 = std::min<int64_t>(srcX2, srcW);
  srcY2 = std::min<int64_t>(srcY2, srcH);
  if (dstX >= dstW || dstY >= dstH) return false;
  // Rejects a rectangle that ends at or above or left of the destination's origin before any
  // cutting.
  if (dstX + (srcX2 - srcX1) <= 0 || dstY + (srcY2 - srcY1) <= 0) return false;
  if (dstX < 0) {
    srcX1 -= dstX;
    dstX = 0;
  }
  if (dstY < 0) {
    srcY1 -= dstY;
    dstY = 0;
  }
  const int64_t w = std::min(srcX2 - srcX1, dstW - dstX);
  const int64_t h = std::min(srcY2 - srcY1, dstH - dstY);
  if (w <= 0 || h <= 0) return false;
  out = {static_cast<int32_t>(dstX), static_cast<int32_t>(dstY), static_cast<int32_t>(srcX1),
         static_cast<int32_t>(srcY1),  static_cast<int32_t>(w),    static_cast<int32_t>(h)};
  return true;
}

void TARGB8888::BlitRect(TARGB8888* dest, uint32_t addColour, double dstX, double dstY,
                         double srcX1, double srcY1, double srcX2, double srcY2,
                         uint32_t multiplyRGB, int32_t opacity, uint8_t mode, int32_t rowTop,
                         int32_t rowBottom) const {
  // Only the low byte counts, so 256 becomes 0 and nothing is drawn.
  opacity &= 0xFF;
  if (!bitmap_ || opacity == 0 || !dest || !dest->bitmap_) return;
  TBitmap& out = *dest->bitmap_;
  TBlitClip c;
  if (!ClipBlit(bitmap_->Width(), bitmap_->Height(), out.Width(), out.Height(), RoundCoord(dstX),
                RoundCoord(dstY), RoundCoord(srcX1), RoundCoord(srcY1), RoundCoord(srcX2),
                RoundCoord(srcY2), c))
    return;
  // rowTop..rowBottom is a band of destination rows turned into offsets within the clipped
  // rectangle. E.g. dstY 10, height 20 and band 15..25 give offsets 5..14.
  const int64_t first = std::max<int64_t>(0, int64_t{rowTop} - c.dstY);
  const int64_t last = std::min<int64_t>(c.height, int64_t{rowBottom} - c.dstY);
  if (first >= last) return;
  // With HasAlpha false and full opacity, alpha blending is demoted to copy mode 1.
  if (mode == 2 && !HasAlpha() && opacity == 255) mode = 1;
  // Opacity rides in the top byte, so any opacity below 255 makes the stage kind 2 or 3.
  const uint32_t multiply = (multiplyRGB & 0xFFFFFFu) | static_cast<uint32_t>(opacity) << 24;
  const TColourStage cs = SelectColourStage(addColour, multiply);
  // Only mode 1 without a colour stage is a raw memcpy; other copy codes go through kernel 0 and
  // skip transparent pairs.
  const bool plainCopy = cs.kind == 0 && mode == 1;
  const TRowBlendFn blend = plainCopy ? nullptr : SelectRowBlend(mode, cs);
  for (int64_t i = first; i < last; ++i) {
    const int32_t y = c.dstY + static_cast<int32_t>(i);
    if (!InterlaceRowWritten(y)) continue;
    const uint32_t* s = bitmap_->Row(c.srcY + static_cast<int32_t>(i)) + c.srcX;
    uint32_t* d = out.Row(y) + c.dstX;
    if (plainCopy)
      std::memcpy(d, s, static_cast<size_t>(c.width) * 4);
    else
      blend(d, s, c.width, cs);
  }
}

void TARGB8888::CopyRectTo(TARGB8888* dest, int32_t dstX, int32_t dstY, int32_t srcX1,
                           int32_t srcY1, int32_t srcX2, int32_t srcY2) const {
  // White multiply, opacity 255, no add and mode 1 select the memcpy path; destination rows from
  // 1024 on are not written.
  BlitRect(dest, 0, dstX, dstY, srcX1, srcY1, srcX2, srcY2, 0xFFFFFF, 255, 1, 0, 1024);
}

void TARGB8888::AverageTo(TARGB8888* dest, int32_t dstX, int32_t dstY, int32_t srcX1,
                          int32_t srcY1, int32_t srcX2, int32_t srcY2) const {
  if (!bitmap_ || !dest || !dest->bitmap_) return;
  TBitmap& out = *dest->bitmap_;
  TBlitClip c;
  if (!ClipBlit(bitmap_->Width(), bitmap_->Height(), out.Width(), out.Height(), dstX, dstY, srcX1,
                srcY1, srcX2, srcY2, c))
    return;
  // Width is rounded down to even, so an odd last column is left untouched; e.g. 5 becomes 4, and
  // 1 returns early.
  const int32_t width = c.width & ~1;
  if (width < 2 || c.height < 1) return;
  int32_t first = 0, step = 1;
  if (InterlaceMode) {
    // Starts on the first row whose destination parity equals InterlaceParity, then steps two rows
    // at a time.
    if ((c.dstY & 1) != InterlaceParity) first = 1;
    step = 2;
  }
  for (int32_t i = first; i < c.height; i += step) {
    const uint32_t* s = bitmap_->Row(c.srcY + i) + c.srcX;
    uint32_t* d = out.Row(c.dstY + i) + c.dstX;
    // Each byte is halved before adding, so no carry crosses channels; low bits are lost, e.g. 255
    // and 1 average to 127. Alpha is averaged too.
    for (int32_t x = 0; x < width; ++x)
      d[x] = ((s[x] >> 1) & 0x7F7F7F7Fu) + ((d[x] >> 1) & 0x7F7F7F7Fu);
  }
}

namespace {

// Corners rounded, put in order and clipped to the image; false when nothing is left.
bool ClipFillRect(const TBitmap& b, double fx1, double fy1, double fx2, double fy2, int32_t& x1,
                  int32_t& y1, int32_t& x2, int32_t& y2) {
  x1 = RoundCoord(fx1);
  y1 = RoundCoord(fy1);
  x2 = RoundCoord(fx2);
  y2 = RoundCoord(fy2);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return false;
  // Clamped rather than shifted: a fill has no source to keep aligned.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b.Width());
  y2 = std::min(y2, b.Height());
  return x2 - x1 >= 1 && y2 - y1 >= 1;
}

}  // namespace

void TARGB8888::FillRectBlend(uint32_t colour, uint8_t mode, double fx1, double fy1, double fx2,
                              double fy2, int32_t rowTop, int32_t rowBottom) {
  // Every mode except 1 does nothing for colour alpha 0; mode 1 writes the colour even when it is
  // fully transparent.
  if (!bitmap_ || (mode != 1 && (colour >> 24) == 0)) return;
  int32_t x1, y1, x2, y2;
  if (!ClipFillRect(*bitmap_, fx1, fy1, fx2, fy2, x1, y1, x2, y2)) return;
  // An empty intersection with the band leaves top >= bottom, and the loop does not run.
  const int32_t top = std::max(y1, rowTop);
  const int32_t bottom = std::min(y2, rowBottom);
  // An opaque colour under alpha blending becomes a straight fill.
  if (mode == 2 && (colour >> 24) == 255) mode = 1;
  const TFillBlendFn blend = mode == 1 ? nullptr : SelectFillBlend(mode);
  const int32_t n = x2 - x1;
  for (int32_t y = top; y < bottom; ++y) {
    if (!InterlaceRowWritten(y)) continue;
    uint32_t* d = bitmap_->Row(y) + x1;
    if (blend)
      blend(d, n, colour);
    else
      std::fill(d, d + n, colour);
  }
}

void TARGB8888::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  // Writes colour as is, including its alpha, into rows below 1024 only.
  FillRectBlend(colour, 1, x1, y1, x2, y2, 0, 1024);
}

void TARGB8888::FillRectSum(uint32_t colour1, uint32_t colour2, double x1, double y1, double x2,
                            double y2, int32_t alpha, uint8_t mode, int32_t rowTop,
                            int32_t rowBottom) {
  // RGB comes from AddArgbSaturated of the two colours; its alpha byte is replaced by the low byte
  // of alpha.
  const uint32_t colour = (AddArgbSaturated(colour2, colour1) & 0xFFFFFFu) |
                          (static_cast<uint32_t>(alpha) & 0xFF) << 24;
  FillRectBlend(colour, mode, x1, y1, x2, y2, rowTop, rowBottom);
}

void TARGB8888::SetAlphaRect(int32_t fx1, int32_t fy1, int32_t fx2, int32_t fy2, int32_t alpha) {
  if (!bitmap_) return;
  // Any value outside 0..255 becomes 255.
  if (alpha < 0 || alpha > 255) alpha = 255;
  int32_t x1, y1, x2, y2;
  if (!ClipFillRect(*bitmap_, fx1, fy1, fx2, fy2, x1, y1, x2, y2)) return;
  const uint32_t a = static_cast<uint32_t>(alpha) << 24;
  for (int32_t y = y1; y < y2; ++y) {
    uint32_t* d = bitmap_->Row(y);
    for (int32_t x = x1; x < x2; ++x) d[x] = (d[x] & 0x00FFFFFFu) | a;
  }
  // Any alpha below 255 marks the image; only 255 over the whole image clears it, and only a flag
  // of exactly 1, since a partial rectangle may leave other translucent pixels.
  if (alpha != 255)
    hasAlphaFlag_ = 1;
  else if (x1 == 0 && y1 == 0 && x2 == bitmap_->Width() && y2 == bitmap_->Height() &&
           hasAlphaFlag_ == 1)
    hasAlphaFlag_ = 0;
}

}  // namespace zel
