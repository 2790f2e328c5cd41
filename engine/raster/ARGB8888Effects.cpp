// Whole-image operations of TARGB8888: the screen-transition mixes, alpha transfer, scrolling,
// the thumbnail downscale, and the picture effects of animation image items.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Numbers.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/BlendKernels.h"
#include "engine/raster/ImageEffects.h"

namespace zel {

namespace {

// Rounding kept inside the int32 range (NaN gives 0).
int32_t RoundEven32(double v) {
  // NaN is the only value unequal to itself. It must be caught here because std::clamp would hand
  // it back unchanged, and casting NaN to int32 is undefined.
  if (!(v == v)) return 0;
  // Clamping to the int32 limits before rounding keeps the cast defined for huge or infinite
  // inputs; 1e12, for example, gives 2147483647.
  return static_cast<int32_t>(RoundHalfEven(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// A table entry: rounded half away from zero and held to 0..255.
uint8_t TableEntry(double v) {
  // Zero, negatives and NaN all fail v > 0 and give 0.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  // v is positive here, so adding 0.5 and flooring rounds halves away from zero: 127.5 gives 128
  // and 254.4 gives 254.
  return static_cast<uint8_t>(std::floor(v + 0.5));
}

// The first destination row and the row step under the interlace setting.
void InterlaceRows(int32_t dstY, int32_t& first, int32_t& step) {
  first = 0;
  step = 1;
  // InterlaceMode and InterlaceParity are shared settings, read again on every call.
  if (InterlaceMode) {
    // With interlace on, only destination rows whose parity equals InterlaceParity are drawn. For
    // dstY 5 and parity 0 the offset is 1, so rows 6, 8, 10 are drawn and the odd rows keep what
    // they held.
    if ((dstY & 1) != InterlaceParity) first = 1;
    step = 2;
  }
}

// The common frame of the two-source mixes: the clipped rectangle, or false when nothing is
// drawn (rule: source 2 must also reach the destination rectangle).
bool ClipMix(const TBitmap* s1, const TBitmap* dest, const TBitmap* s2, int32_t dstX,
             int32_t dstY, int32_t srcX1, int32_t srcY1, int32_t srcX2, int32_t srcY2, bool rule,
             TBlitClip& c) {
  // Any missing bitmap means nothing is drawn, before any clipping.
  if (!s1 || !dest || !s2) return false;
  // ClipBlit trims the requested source rectangle against source 1 and the destination and leaves
  // the result in c.
  if (!ClipBlit(s1->Width(), s1->Height(), dest->Width(), dest->Height(), dstX, dstY, srcX1, srcY1,
                srcX2, srcY2, c))
    return false;
  // Widened so that a position plus a size cannot overflow int32 in the checks below.
  const int64_t w = c.width, h = c.height;
  // A rule mix also requires source 2 to cover the clipped rectangle at its destination position.
  if (rule && (s2->Width() < c.dstX + w || s2->Height() < c.dstY + h)) return false;
  // Both mixes read source 2 at the same source coordinates as source 1, so it must cover that
  // rectangle too. If it does not, the whole draw is dropped rather than clipped further.
  if (s2->Width() < c.srcX + w || s2->Height() < c.srcY + h) return false;
  // At least two columns are needed, because the row kernels are given width & ~1 and a single
  // column would give them 0.
  return c.width >= 2 && c.height >= 1;
}

}  // namespace

// ---------------------------------------------------------------- transitions

void TARGB8888::CrossFade(TARGB8888* dest, const TARGB8888* source2, int32_t dstX, int32_t dstY,
                          int32_t srcX1, int32_t srcY1, int32_t srcX2, int32_t srcY2,
                          int32_t factor) const {
  TBlitClip c;
  if (!dest || !source2 ||
      !ClipMix(bitmap_, dest->bitmap_, source2->bitmap_, dstX, dstY, srcX1, srcY1, srcX2, srcY2,
               false, c))
    return;
  // The row kernel is fetched once per call from the active kernel set. The weight w handed to
  // each row lies in 0..127: factor 128 gives (255 - 128) >> 1 = 63, and factor 300 is clamped to
  // 255 and gives 0.
  const TCrossFadeRowFn row = ActiveBlendKernels().crossFade;
  // Factor 255 gives source 1 exactly, 0 nearly source 2.
  const int32_t w = (255 - std::clamp(factor, 0, 255)) >> 1;
  // The kernels take an even pixel count: a clipped width of 101 passes 100, so the last column is
  // not handed to them.
  const int32_t width = c.width & ~1;
  int32_t first, step;
  InterlaceRows(c.dstY, first, step);
  // Under interlace, i starts at 0 or 1 and steps by 2, so source and destination rows stay
  // paired.
  for (int32_t i = first; i < c.height; i += step)
    row(dest->bitmap_->Row(c.dstY + i) + c.dstX, bitmap_->Row(c.srcY + i) + c.srcX,
        source2->bitmap_->Row(c.srcY + i) + c.srcX, width, w);
}

void TARGB8888::RuleBlend(TARGB8888* dest, const TARGB8888* source2, int32_t dstX, int32_t dstY,
                          int32_t srcX1, int32_t srcY1, int32_t srcX2, int32_t srcY2,
                          int32_t progress, int32_t smoothing) const {
  TBlitClip c;
  // A progress of 0 or below draws nothing at all, before the clip is even computed.
  if (progress <= 0 || !dest || !source2 ||
      !ClipMix(bitmap_, dest->bitmap_, source2->bitmap_, dstX, dstY, srcX1, srcY1, srcX2, srcY2,
               true, c))
    return;
  int32_t h, e;
  // h and e are derived once from progress and smoothing and passed unchanged to every row.
  RuleWeightParams(progress, smoothing, h, e);
  const TRuleBlendRowFn row = ActiveBlendKernels().ruleBlend;
  const int32_t width = c.width & ~1;
  int32_t first, step;
  InterlaceRows(c.dstY, first, step);
  for (int32_t i = first; i < c.height; i += step)
    row(dest->bitmap_->Row(c.dstY + i) + c.dstX, bitmap_->Row(c.srcY + i) + c.srcX,
        source2->bitmap_->Row(c.srcY + i) + c.srcX, width, h, e);
}

// Copies this image's rectangle to the same place in dest and then blends colour over those
// destination pixels; dest may be this image itself.
void TARGB8888::BlendColor(TARGB8888* dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint32_t colour, uint8_t mode) const {
  if (!bitmap_ || !dest || !dest->bitmap_) return;
  // Reversed corners are swapped, and the rectangle is then clipped only against this image.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap_->Width());
  y2 = std::min(y2, bitmap_->Height());
  // A rectangle that runs past dest is not clipped to it: nothing is drawn.
  if (x2 > dest->bitmap_->Width() || y2 > dest->bitmap_->Height()) return;
  // As with the mixes, at least two columns are needed, since the width passed on is rounded down
  // to even.
  if (x2 - x1 < 2 || y2 - y1 < 1) return;
  // An opaque colour in mode 2 is drawn with the mode 1 fill routine.
  if (mode == 2 && (colour >> 24) == 255) mode = 1;
  const TFillBlendFn blend = SelectFillBlend(mode);
  const int32_t width = (x2 - x1) & ~1;
  int32_t first, step;
  InterlaceRows(y1, first, step);
  for (int32_t y = y1 + first; y < y2; y += step) {
    uint32_t* d = dest->bitmap_->Row(y) + x1;
    const uint32_t* s = bitmap_->Row(y) + x1;
    // When dest is this image the rows coincide, and the copy is skipped because memcpy onto
    // itself is not allowed.
    if (d != s) std::memcpy(d, s, static_cast<size_t>(width) * 4);
    blend(d, width, colour);
  }
}

// The low byte (blue) of each pixel of other becomes the alpha of the matching pixel here. The
// colour bytes stay, and only the overlap of the two sizes changes.
void TARGB8888::SetAlphaFrom(const TARGB8888* other) {
  if (!bitmap_ || !other || !other->bitmap_) return;
  const int32_t w = std::min(bitmap_->Width(), other->bitmap_->Width());
  const int32_t h = std::min(bitmap_->Height(), other->bitmap_->Height());
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* d = bitmap_->Row(y);
    const uint32_t* s = other->bitmap_->Row(y);
    for (int32_t x = 0; x < w; ++x) d[x] = (d[x] & 0x00FFFFFFu) | (s[x] & 0xFF) << 24;
  }
}

// The image is filled first and the copy is then drawn back at offset (dx, dy), so the strip the
// moved picture no longer covers keeps fillColour.
void TARGB8888::Scroll(int32_t dx, int32_t dy, uint32_t fillColour) {
  if (!bitmap_) return;
  TARGB8888 copy;
  // A separate copy is needed because the picture is read from and written to the same bitmap.
  copy.Assign(this);
  const int32_t w = bitmap_->Width(), h = bitmap_->Height();
  FillRect(0, 0, w, h, fillColour);
  copy.CopyRectTo(this, dx, dy, 0, 0, w, h);
}

// Each destination pixel is the average of a bw x bh source block. The block's top-left corner
// moves through the source in steps of stepX / 1024 and stepY / 1024.
void TARGB8888::DownscaleAverage(TARGB8888* dest, int32_t dstX1, int32_t dstY1, int32_t dstX2,
                                 int32_t dstY2, int32_t srcX1, int32_t srcY1, int32_t srcX2,
                                 int32_t srcY2) const {
  if (!bitmap_ || !dest || !dest->bitmap_) return;
  TBitmap& out = *dest->bitmap_;
  // Both rectangles are clipped to their own images without keeping the ratio between them, so a
  // clipped source is squeezed into the clipped destination.
  srcX1 = std::max(srcX1, 0);
  srcY1 = std::max(srcY1, 0);
  srcX2 = std::min(srcX2, bitmap_->Width());
  srcY2 = std::min(srcY2, bitmap_->Height());
  dstX1 = std::max(dstX1, 0);
  dstY1 = std::max(dstY1, 0);
  dstX2 = std::min(dstX2, out.Width());
  dstY2 = std::min(dstY2, out.Height());
  const int64_t sw = int64_t{srcX2} - srcX1, sh = int64_t{srcY2} - srcY1;
  const int64_t dw = int64_t{dstX2} - dstX1, dh = int64_t{dstY2} - dstY1;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // A destination larger than the source takes one pixel per block instead of dividing by 0.
  const int64_t bw = std::max<int64_t>(1, sw / dw), bh = std::max<int64_t>(1, sh / dh);
  // k is a 12-bit fixed-point reciprocal of the block size. A 3 x 3 block gives k = 455; nine
  // pixels of 255 sum to 2295, and (2295 * 455) >> 12 = 254.
  const uint64_t k = static_cast<uint64_t>(4096 / (bw * bh));
  // Steps are in 1/1024 pixel. A 640-wide source drawn into 160 columns gives stepX 4096, so
  // column x reads source columns 4x to 4x + 3.
  const int64_t stepX = sw * 1024 / dw, stepY = sh * 1024 / dh;
  for (int64_t y = 0; y < dh; ++y) {
    const int64_t top = srcY1 + y * stepY / 1024;
    uint32_t* d = out.Row(static_cast<int32_t>(dstY1 + y)) + dstX1;
    for (int64_t x = 0; x < dw; ++x) {
      const int64_t left = srcX1 + x * stepX / 1024;
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t r = top; r < top + bh; ++r) {
        const uint32_t* s = bitmap_->Row(static_cast<int32_t>(r));
        for (int64_t col = left; col < left + bw; ++col)
          for (int c = 0; c < 4; ++c) sum[c] += (s[col] >> (8 * c)) & 0xFF;
      }
      uint32_t p = 0;
      for (int c = 0; c < 4; ++c)
        p |= static_cast<uint32_t>(std::min<uint64_t>(255, (sum[c] * k) >> 12)) << (8 * c);
      d[x] = p;
    }
  }
}

// ---------------------------------------------------------------- resampling

void TARGB8888::ResampleTo(TARGB8888* dest, int32_t dstX1, int32_t dstY1, int32_t dstX2,
                           int32_t dstY2, int32_t srcX1, int32_t srcY1, int32_t srcX2,
                           int32_t srcY2) const {
  // Scales a source rectangle bilinearly onto a destination rectangle of dest, using source
  // positions in 1/1024 pixel and 7-bit blend weights.
  if (!bitmap_ || !dest || !dest->bitmap_) return;
  if (dstX1 > dstX2) std::swap(dstX1, dstX2);
  if (dstY1 > dstY2) std::swap(dstY1, dstY2);
  if (srcX1 > srcX2) std::swap(srcX1, srcX2);
  if (srcY1 > srcY2) std::swap(srcY1, srcY2);
  const int32_t W = bitmap_->Width(), H = bitmap_->Height();
  // The destination rectangle may leave a margin of 2 or more pixels at the left or top, or 3 or
  // more at the right or bottom, of an area the size of this image. In that case the whole area of
  // dest is first cleared to 0, so the uncovered border is transparent black.
  if (dstX1 > 1 || dstY1 > 1 || dstX2 < W - 2 || dstY2 < H - 2) dest->FillRect(0, 0, W, H, 0);
  const int64_t dw = int64_t{dstX2} - dstX1, dh = int64_t{dstY2} - dstY1;
  const int64_t sw = int64_t{srcX2} - srcX1, sh = int64_t{srcY2} - srcY1;
  // Empty rectangles stop here, after that clearing.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // A 100-wide source drawn into 200 columns gives stepX 512, half a source pixel per destination
  // pixel.
  const int64_t stepX = sw * 1024 / dw, stepY = sh * 1024 / dh;
  TBitmap& out = *dest->bitmap_;
  // Destination columns and rows whose source falls outside the source rectangle or the
  // image are left out: the clip, in proportion.
  struct TTap {
    int32_t dst, at, next, frac;
  };
  // For one axis, this lists the destination positions that get drawn, each with its two source
  // neighbours and blend fraction. Columns and rows share it, so both axes clip alike.
  auto taps = [](int64_t d1, int64_t dn, int32_t dLimit, int64_t s1, int64_t s2, int64_t step,
                 int32_t sLimit) {
    std::vector<TTap> list;
    // lo and hi keep d1 + i inside 0..dLimit - 1 of dest.
    const int64_t lo = std::max<int64_t>(0, -d1), hi = std::min<int64_t>(dn, dLimit - d1);
    for (int64_t i = lo; i < hi; ++i) {
      // s is the source position in 1/1024 pixel. s = 10752 gives at = 10 and frac = (10752 >> 3)
      // & 127 = 64, the top 7 bits of the fraction.
      const int64_t s = s1 * 1024 + i * step;
      const int64_t at = s >> 10;
      // A destination pixel whose source falls outside the source rectangle or the image is
      // skipped and keeps its old or cleared value.
      if (at < std::max<int64_t>(0, s1) || at >= std::min<int64_t>(sLimit, s2)) continue;
      // At the last column or row the neighbour is the pixel itself, so the edge is never blended
      // with anything past it.
      const int64_t next = at + 1 < sLimit ? at + 1 : at;
      list.push_back({static_cast<int32_t>(d1 + i), static_cast<int32_t>(at),
                      static_cast<int32_t>(next), static_cast<int32_t>((s >> 3) & 127)});
    }
    return list;
  };
  const std::vector<TTap> cols = taps(dstX1, dw, out.Width(), srcX1, srcX2, stepX, W);
  const std::vector<TTap> rows = taps(dstY1, dh, out.Height(), srcY1, srcY2, stepY, H);
  for (const TTap& r : rows) {
    const uint32_t* top = bitmap_->Row(r.at);
    const uint32_t* bottom = bitmap_->Row(r.next);
    uint32_t* d = out.Row(r.dst);
    const int32_t q = r.frac;
    for (const TTap& c : cols) {
      const int32_t t = c.frac;
      uint32_t p = 0;
      for (int ch = 0; ch < 32; ch += 8) {
        const int32_t a = static_cast<int32_t>((top[c.at] >> ch) & 0xFF);
        const int32_t b = static_cast<int32_t>((top[c.next] >> ch) & 0xFF);
        const int32_t e = static_cast<int32_t>((bottom[c.at] >> ch) & 0xFF);
        const int32_t f = static_cast<int32_t>((bottom[c.next] >> ch) & 0xFF);
        // Each channel is blended across with t and the two results then down with q. Weights run
        // 0..127, and each stage shifts by 7.
        const int32_t upper = (a * (127 - t) + b * t) >> 7;
        const int32_t lower = (e * (127 - t) + f * t) >> 7;
        p |= static_cast<uint32_t>((upper * (127 - q) + lower * q) >> 7) << ch;
      }
      d[c.dst] = p;
    }
  }
}

// Scales the picture by scaleX and scaleY about (centreX, centreY). For width 640 and scaleX 2,
// the target runs from centreX - 640 to centreX + 640.
void TARGB8888::ZoomAt(int32_t centreX, int32_t centreY, double scaleX, double scaleY) {
  if (!bitmap_) return;
  const int32_t w = bitmap_->Width(), h = bitmap_->Height();
  const int64_t x1 = int64_t{centreX} + RoundEven32(-w / 2.0 * scaleX);
  const int64_t y1 = int64_t{centreY} + RoundEven32(-h / 2.0 * scaleY);
  const int64_t x2 = x1 + RoundEven32(scaleX * w), y2 = y1 + RoundEven32(scaleY * h);
  TARGB8888 copy;
  copy.Assign(this);
  // fit keeps each corner within ±2^30 so it survives the int32 parameters of ResampleTo.
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
  copy.ResampleTo(this, fit(x1), fit(y1), fit(x2), fit(y2), 0, 0, w, h);
  UpdateHasAlpha();
}

// Scales so that image point (pointX, pointY) lands in the image centre. Width 640, pointX 100 and
// scaleX 2 give a target from 120 to 1400, and 100 maps to 120 + 200 = 320.
void TARGB8888::ZoomAround(double pointX, double pointY, double scaleX, double scaleY) {
  if (!bitmap_) return;
  const int32_t w = bitmap_->Width(), h = bitmap_->Height();
  TARGB8888 copy;
  copy.Assign(this);
  copy.ResampleTo(this, RoundEven32(w / 2.0 - scaleX * pointX),
                  RoundEven32(h / 2.0 - scaleY * pointY),
                  RoundEven32(w / 2.0 + scaleX * (w - pointX)),
                  RoundEven32(h / 2.0 + scaleY * (h - pointY)), 0, 0, w, h);
  UpdateHasAlpha();
}

// Stretches the source rectangle x1..x2, y1..y2 over the whole image; an empty or reversed
// rectangle leaves the image unchanged.
void TARGB8888::StretchRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!bitmap_ || x1 >= x2 || y1 >= y2) return;
  TARGB8888 copy;
  copy.Assign(this);
  copy.ResampleTo(this, 0, 0, bitmap_->Width(), bitmap_->Height(), x1, y1, x2, y2);
  UpdateHasAlpha();
}

// ---------------------------------------------------------------- blur

namespace {

// Radii past this add nothing but ever more copies of the edge; it keeps the sums in 64 bits.
constexpr int64_t kMaxBlurRadius = 65535;

// How often each of n pixels (0..n-1, edges repeated outward) falls in the window
// [-r, r] centred on pixel 0; only the first min(n, r + 1) can, and the last one takes the
// repeats past the edge.
std::vector<int64_t> FirstWindowCounts(int64_t n, int64_t r) {
  // For n = 5 and r = 2 the counts are {3, 1, 1}; for n = 2 and r = 3 they are {4, 3}. In every
  // case they add up to 2r + 1.
  std::vector<int64_t> count(static_cast<size_t>(std::min(n, r + 1)), 1);
  count[0] += r;  // positions -r..-1 repeat pixel 0
  if (r + 1 > n) count.back() += r + 1 - n;
  return count;
}

// One box pass with running sums: every channel of every pixel becomes the sum over the
// (2rx + 1) x (2ry + 1) window, div the window size. The cost does not depend on the radii.
void BoxPass(const TBitmap& in, TBitmap& out, int64_t rx, int64_t ry) {
  const int32_t W = in.Width(), H = in.Height();
  // n is the window size, and each output channel is the window sum divided by n, truncated; rx =
  // ry = 1 gives n = 9.
  const uint64_t n = static_cast<uint64_t>(2 * rx + 1) * static_cast<uint64_t>(2 * ry + 1);
  auto clampRow = [H](int64_t y) { return static_cast<int32_t>(std::clamp<int64_t>(y, 0, H - 1)); };
  auto clampCol = [W](int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, 0, W - 1)); };
  // col holds, per column and channel, the sum over the ry-window of rows around the current row,
  // with edges repeated. For row 0 it is seeded from FirstWindowCounts.
  std::vector<uint64_t> col(static_cast<size_t>(W) * 4, 0);
  const std::vector<int64_t> rowCounts = FirstWindowCounts(H, ry);
  for (size_t j = 0; j < rowCounts.size(); ++j) {
    const uint32_t* s = in.Row(static_cast<int32_t>(j));
    for (int32_t x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c)
        col[4 * x + c] += static_cast<uint64_t>(rowCounts[j]) * ((s[x] >> (8 * c)) & 0xFF);
  }
  const std::vector<int64_t> colCounts = FirstWindowCounts(W, rx);
  for (int32_t y = 0; y < H; ++y) {
    // Moving down one row adds row y + ry and drops row y - ry - 1. Both are clamped to the image,
    // which repeats the edge rows.
    if (y > 0) {
      const uint32_t* add = in.Row(clampRow(y + ry));
      const uint32_t* sub = in.Row(clampRow(y - ry - 1));
      for (int32_t x = 0; x < W; ++x)
        for (int c = 0; c < 4; ++c)
          col[4 * x + c] = col[4 * x + c] + ((add[x] >> (8 * c)) & 0xFF) -
                           ((sub[x] >> (8 * c)) & 0xFF);
    }
    // The horizontal sum for x = 0 is seeded the same way, from the column sums with the edge
    // column repeated.
    uint64_t sum[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < colCounts.size(); ++i)
      for (int c = 0; c < 4; ++c) sum[c] += static_cast<uint64_t>(colCounts[i]) * col[4 * i + c];
    uint32_t* d = out.Row(y);
    for (int32_t x = 0; x < W; ++x) {
      uint32_t p = 0;
      for (int c = 0; c < 4; ++c) p |= static_cast<uint32_t>(sum[c] / n) << (8 * c);
      d[x] = p;
      const size_t add = 4 * static_cast<size_t>(clampCol(x + rx + 1));
      const size_t sub = 4 * static_cast<size_t>(clampCol(x - rx));
      // Slides the window one column right. The difference may wrap in unsigned arithmetic, but
      // the sum it is added to still comes out right modulo 2^64.
      for (int c = 0; c < 4; ++c) sum[c] += col[add + c] - col[sub + c];
    }
  }
}

}  // namespace

// Two box passes with the same radii give a tent-shaped weighting rather than a flat one.
void TARGB8888::Blur(int32_t width, int32_t height) {
  if (!bitmap_) return;
  // Blur(1, 1) is the smallest blur, a 3 x 3 window: only sizes both 0 or less do nothing.
  if (width <= 0 && height <= 0) return;
  // Each radius is half the size, at least 1: width 5 gives rx 2, and any width up to 3 gives 1.
  int64_t rx = width / 2, ry = height / 2;
  rx = std::clamp<int64_t>(rx, 1, kMaxBlurRadius);
  ry = std::clamp<int64_t>(ry, 1, kMaxBlurRadius);
  if (bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return;
  // BoxPass reads its input while writing its output, so the first pass goes into scratch and the
  // second back into the image.
  TBitmap scratch(bitmap_->Width(), bitmap_->Height());
  BoxPass(*bitmap_, scratch, rx, ry);
  BoxPass(scratch, *bitmap_, rx, ry);
}

// ---------------------------------------------------------------- tables

void TARGB8888::ApplyTables(const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  // Each table must have 256 entries and is indexed by the channel value; alpha is kept as it is.
  if (!bitmap_ || !red || !green || !blue) return;
  for (int32_t y = 0; y < bitmap_->Height(); ++y) {
    uint32_t* d = bitmap_->Row(y);
    for (int32_t x = 0; x < bitmap_->Width(); ++x) {
      const uint32_t p = d[x];
      d[x] = (p & 0xFF000000u) | static_cast<uint32_t>(red[(p >> 16) & 0xFF]) << 16 |
             static_cast<uint32_t>(green[(p >> 8) & 0xFF]) << 8 | blue[p & 0xFF];
    }
  }
}

void TARGB8888::ApplyTable(const uint8_t* table) { ApplyTables(table, table, table); }

// Maps inLow to outLow and inHigh to outHigh along a straight line, held to 0..255. With inputs
// 50..200 mapped to 0..255, input 125 gives 127.5 and so 128.
void TARGB8888::ToneLine(double inLow, double outLow, double inHigh, double outHigh) {
  if (!bitmap_) return;
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    // Equal outputs give a flat table. Equal inputs give a hard threshold at inLow instead of a
    // division by zero.
    if (outLow == outHigh) {
      table[i] = TableEntry(outLow);
    } else if (inLow == inHigh) {
      table[i] = i < inLow ? 0 : 255;
    } else {
      const double k = (outHigh - outLow) / (inHigh - inLow);
      table[i] = TableEntry(i * k + outLow - inLow * k);
    }
  }
  ApplyTable(table);
}

// The two bounds may come in either order; the range between them is stretched to 0..255.
void TARGB8888::Levels(double a, double b) { ToneLine(std::min(a, b), 0, std::max(a, b), 255); }

// Brightness shifts both output ends by brightness * 100. Positive contrast narrows the input
// range and negative contrast narrows the output range, each by 127 * contrast per end: contrast
// 0.4 maps inputs 51..204 to b..255 + b.
void TARGB8888::BrightnessContrast(double brightness, double contrast) {
  auto round = [](double v) { return static_cast<double>(RoundHalfAway(std::clamp(v, -1e9, 1e9))); };
  const double b = round(brightness * 100);
  const double c = contrast;
  if (c > 0)
    ToneLine(round(127 * c), b, round(255 - 127 * c), 255 + b);
  else if (c < 0)
    ToneLine(0, round(-127 * c) + b, 255, round(255 + 127 * c) + b);
  else
    ToneLine(0, b, 255, 255 + b);
}

void TARGB8888::Gamma(double g) {
  // No exponent for a gamma of 0 or below: the picture stays as it is.
  if (!bitmap_ || !(g > 0)) return;
  uint8_t table[256];
  // Gamma 2 maps 64 to 255 * sqrt(64 / 255), about 127.7, so 128.
  for (int i = 0; i < 256; ++i) table[i] = TableEntry(255 * std::pow(i / 255.0, 1 / g));
  ApplyTable(table);
}

void TARGB8888::ColourFilter(uint32_t colour, int32_t kind) {
  // Only kinds 2 to 7 build tables; any other kind leaves the picture unchanged. In every kind,
  // the alpha byte of colour weights the colour.
  if (!bitmap_ || kind < 2 || kind > 7) return;
  const int32_t a = static_cast<int32_t>(colour >> 24);
  uint8_t tables[3][256];  // red, green, blue
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t c = static_cast<int32_t>((colour >> (16 - 8 * ch)) & 0xFF);
    // k is the colour channel scaled by alpha. In kind 4 it instead fades from 255 toward the
    // channel as alpha rises, so a transparent colour gives k = 255.
    const int32_t k = kind == 4 ? (255 * (255 - a) + c * a) / 255 : (c * a) / 255;
    for (int32_t i = 0; i < 256; ++i) {
      int32_t v;
      switch (kind) {
        // Kind 2 mixes each value toward the colour channel by alpha.
        case 2: v = (i * (255 - a) + a * c) >> 8; break;
        // Kind 3 lightens: k = 0 keeps i, and k = 255 gives 255.
        case 3: v = i + k - (i * k) / 255; break;
        // Kind 4 scales by k, so full red at full alpha roughly keeps red and zeroes green and
        // blue.
        case 4: v = (i * k) >> 8; break;
        // Kind 5 gives the distance between value and k; kind 6 keeps the larger and kind 7 the
        // smaller.
        case 5: v = i > k ? i - k : k - i; break;
        case 6: v = std::max(i, k); break;
        default: v = std::min(i, k); break;
      }
      tables[ch][i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
  ApplyTables(tables[0], tables[1], tables[2]);
}

void TARGB8888::Saturation(double s) {
  if (!bitmap_) return;
  // Saturation 0 gives a = 0, and each channel becomes c * 255 >> 8, close to unchanged.
  // Saturation -1 gives a = d = 85, so every channel becomes 85 * sum >> 8, about the mean: grey.
  // Since d + 2a is always 255, a grey pixel stays near its value for any s.
  const int64_t a = RoundHalfAway(std::clamp(-85 * s, -1e6, 1e6));
  const int64_t d = 255 - 2 * a;
  for (int32_t y = 0; y < bitmap_->Height(); ++y) {
    uint32_t* row = bitmap_->Row(y);
    for (int32_t x = 0; x < bitmap_->Width(); ++x) {
      const uint32_t p = row[x];
      const int64_t ch[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
      const int64_t sum = ch[0] + ch[1] + ch[2];
      uint32_t out = p & 0xFF000000u;
      for (int c = 0; c < 3; ++c) {
        // Negative results are possible when a is negative and are clamped to 0 below.
        const int64_t v = (ch[c] * d + a * (sum - ch[c])) >> 8;
        out |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << (16 - 8 * c);
      }
      row[x] = out;
    }
  }
}

// Rows are read from copy, taken before anything is written, because a vertical flip reads rows
// the loop has already replaced.
void TARGB8888::Mirror(bool horizontal, bool vertical) {
  if (!bitmap_ || (!horizontal && !vertical)) return;
  const TBitmap copy = *bitmap_;
  const int32_t w = copy.Width(), h = copy.Height();
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* s = copy.Row(vertical ? h - 1 - y : y);
    uint32_t* d = bitmap_->Row(y);
    if (horizontal)
      std::reverse_copy(s, s + w, d);
    else
      std::copy(s, s + w, d);
  }
}

// ---------------------------------------------------------------- effect scripts

namespace {

// Passes each TImageEffects call on to the TARGB8888 method of the same name. ZoomAt rounds the
// centre with RoundEven32, and Levels hands its int bounds on as doubles.
class TPictureEffects final : public TImageEffects {
 public:
  void ZoomAt(TARGB8888& image, double x, double y, double zoomX, double zoomY) override {
    image.ZoomAt(RoundEven32(x), RoundEven32(y), zoomX, zoomY);
  }
  void ZoomAround(TARGB8888& image, double x, double y, double zoomX, double zoomY) override {
    image.ZoomAround(x, y, zoomX, zoomY);
  }
  void StretchRect(TARGB8888& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    image.StretchRect(x1, y1, x2, y2);
  }
  void Blur(TARGB8888& image, int32_t width, int32_t height) override { image.Blur(width, height); }
  void BrightnessContrast(TARGB8888& image, double brightness, double contrast) override {
    image.BrightnessContrast(brightness, contrast);
  }
  void Gamma(TARGB8888& image, double gamma) override { image.Gamma(gamma); }
  void Levels(TARGB8888& image, int32_t low, int32_t high) override { image.Levels(low, high); }
  void ToneLine(TARGB8888& image, double inLow, double outLow, double inHigh,
                double outHigh) override {
    image.ToneLine(inLow, outLow, inHigh, outHigh);
  }
  void ColourFilter(TARGB8888& image, uint32_t colour, int32_t kind) override {
    image.ColourFilter(colour, kind);
  }
  void Saturation(TARGB8888& image, double saturation) override { image.Saturation(saturation); }
  void Mirror(TARGB8888& image, bool horizontal, bool vertical) override {
    image.Mirror(horizontal, vertical);
  }
};

}  // namespace

// One instance is built on the first call and returned by reference to every caller.
TImageEffects& PictureEffects() {
  static TPictureEffects effects;
  return effects;
}

}  // namespace zel
