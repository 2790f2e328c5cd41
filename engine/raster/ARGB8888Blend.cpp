// Blits, fills and the blend kernels of TARGB8888.

#include <algorithm>
#include <cstring>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/BlendKernels.h"

namespace zel {

// Packs one draw's colour transform for the kernels. add keeps only its RGB; multiply keeps its
// alpha byte, which callers fill with opacity. kind gets bit 2 when multiply is not 0xFFFFFFFF and
// bit 1 when any add channel is set, so kind 0 means pixels pass through unchanged. For example,
// add 0 with multiply 0x80FFFFFF gives kind 2.
TColourStage SelectColourStage(uint32_t addColour, uint32_t multiplyWithOpacity) {
  TColourStage cs;
  cs.add = addColour & 0xFFFFFFu;
  cs.multiply = multiplyWithOpacity;
  cs.kind = (cs.multiply != 0xFFFFFFFFu ? 2 : 0) | (cs.add != 0 ? 1 : 0);
  return cs;
}

namespace {

// Installs the scalar kernels for blend mode K. Rows are indexed by colour-stage kind: kind 0 gets
// the variant with no colour work, and kinds 1 to 3 share the variant that applies add and
// multiply.
template <int K>
void FillScalarRows(TBlendKernelTable& t) {
  t.row[K][0] = &ScalarRowBlend<K, 0>;
  t.row[K][1] = &ScalarRowBlend<K, 1>;
  t.row[K][2] = &ScalarRowBlend<K, 1>;
  t.row[K][3] = &ScalarRowBlend<K, 1>;
  t.fill[K] = &ScalarFillBlend<K>;
}

// Drops alpha and keeps the top 5, 6 and 5 bits of red, green and blue. For example, 0xFFFF8040
// becomes 0xF800 | 0x0400 | 0x08 = 0xFC08.
void ScalarTo565(uint16_t* out, const uint32_t* src, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t p = src[x];
    out[x] = static_cast<uint16_t>((p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x1F));
  }
}

// Packs the same way as ScalarTo565, but with 5 bits of green and the top bit left at 0.
void ScalarTo555(uint16_t* out, const uint32_t* src, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t p = src[x];
    out[x] = static_cast<uint16_t>((p >> 9 & 0x7C00) | (p >> 6 & 0x03E0) | (p >> 3 & 0x1F));
  }
}

// Holds one complete kernel table per instruction-set level, indexed by the numeric value of TIsa,
// as both BlendKernelsFor and ActiveBlendKernels index it.
struct TAllTables {
  TBlendKernelTable level[4];
  TAllTables() {
    TBlendKernelTable& t = level[0];
    FillScalarRows<0>(t);
    FillScalarRows<2>(t);
    FillScalarRows<3>(t);
    FillScalarRows<4>(t);
    FillScalarRows<5>(t);
    FillScalarRows<6>(t);
    FillScalarRows<7>(t);
    FillScalarRows<8>(t);
    FillScalarRows<9>(t);
    // Mode 1 gets no scalar row kernel here. FillRectBlend sends mode 1 to kernel 0, and BlitRect
    // copies rows with memcpy when mode 1 meets a kind-0 stage.
    t.row[1][0] = t.row[1][1] = t.row[1][2] = t.row[1][3] = nullptr;
    t.ruleWipe = &ScalarRuleWipeRow;
    t.crossFade = &ScalarCrossFadeRow;
    t.ruleBlend = &ScalarRuleBlendRow;
    t.to565 = &ScalarTo565;
    t.to555 = &ScalarTo555;
    t.copyOpaque = &ScalarCopyOpaque;
    // Each level starts from the one below and replaces what it has.
    level[1] = level[0];
#if ZEL_HAVE_X86_LEVELS
    FillBlendKernelsSse2(level[1]);
#endif
    level[2] = level[1];
    level[3] = level[2];
#if ZEL_HAVE_X86_LEVELS
    // AVX2 and AVX-512 tables are filled only when the machine reports them; otherwise a level
    // stays a copy of the one below. Without ZEL_HAVE_X86_LEVELS, all four levels are the scalar
    // table.
    if (MachineHas(TIsa::Avx2)) FillBlendKernelsAvx2(level[2]);
    level[3] = level[2];
    if (MachineHas(TIsa::Avx512)) FillBlendKernelsAvx512(level[3]);
#endif
  }
};

// The function-local static builds every level once, on the first call.
const TAllTables& AllTables() {
  static const TAllTables tables;
  return tables;
}

}  // namespace

// Returns null when the machine lacks isa; otherwise returns that level's table.
const TBlendKernelTable* BlendKernelsFor(TIsa isa) {
  if (!MachineHas(isa)) return nullptr;
  return &AllTables().level[static_cast<int>(isa)];
}

const TBlendKernelTable& ActiveBlendKernels() {
  // Picked once, on the first call, from MachineIsa(); every later call returns the same table.
  static const TBlendKernelTable& active = AllTables().level[static_cast<int>(MachineIsa())];
  return active;
}

// Clips a source rectangle, given by two corners in either order, against both images. Whatever is
// cut from the source start moves the destination origin, and the reverse. int64 keeps these sums
// from overflowing. Example: source 0..30, dstX -10, dstW 50 gives srcX1 10, dstX 0 and width
// min(20, 50) = 20.
bool ClipBlit(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH, int64_t dstX, int64_t dstY,
              int64_t srcX1, int64_t srcY1, int64_t srcX2, int64_t srcY2, TBlitClip& out) {
  if (srcX1 > srcX2) std::swap(srcX1, srcX2);
  if (srcY1 > srcY2) std::swap(srcY1, srcY2);
  if (srcX1 == srcX2 || srcY1 == srcY2) return false;
  if (srcX1 >= srcW || srcY1 >= srcH || srcX2 <= 0 || srcY2 <= 0) return false;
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
  // Rejects a block that starts past the destination's right or bottom edge, or ends at or before
  // 0.
  if (dstX >= dstW || dstY >= dstH) return false;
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
  opacity &= 0xFF;
  if (!bitmap_ || opacity == 0 || !dest || !dest->bitmap_) return;
  TBitmap& out = *dest->bitmap_;
  TBlitClip c;
  if (!ClipBlit(bitmap_->Width(), bitmap_->Height(), out.Width(), out.Height(), RoundCoord(dstX),
                RoundCoord(dstY), RoundCoord(srcX1), RoundCoord(srcY1), RoundCoord(srcX2),
                RoundCoord(srcY2), c))
    return;
  // Turns the destination row window into offsets within the clipped block. For example, dstY 10,
  // height 50 and rows 32..64 give i from 22 to 50, which are destination rows 32 to 59.
  const int64_t first = std::max<int64_t>(0, int64_t{rowTop} - c.dstY);
  const int64_t last = std::min<int64_t>(c.height, int64_t{rowBottom} - c.dstY);
  if (first >= last) return;
  // A source without alpha drawn at full opacity blends exactly like a copy.
  if (mode == 2 && !HasAlpha() && opacity == 255) mode = 1;
  // Opacity rides in the multiply's alpha byte, so the stage is kind 0 only with a white multiply,
  // opacity 255 and no add.
  const uint32_t multiply = (multiplyRGB & 0xFFFFFFu) | static_cast<uint32_t>(opacity) << 24;
  const TColourStage cs = SelectColourStage(addColour, multiply);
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
  // A white multiply, opacity 255, no add and mode 1 make every row a memcpy. The row window
  // admits destination rows 0 to 1023 only.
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
  // The width is rounded down to even, so an odd last column is left as it was; fewer than 2
  // columns draw nothing.
  const int32_t width = c.width & ~1;
  if (width < 2 || c.height < 1) return;
  int32_t first = 0, step = 1;
  // In interlace mode only rows whose parity matches InterlaceParity are averaged. For example,
  // dstY 5 with parity 0 starts at i = 1, which is row 6.
  if (InterlaceMode) {
    if ((c.dstY & 1) != InterlaceParity) first = 1;
    step = 2;
  }
  for (int32_t i = first; i < c.height; i += step) {
    const uint32_t* s = bitmap_->Row(c.srcY + i) + c.srcX;
    uint32_t* d = out.Row(c.dstY + i) + c.dstX;
    // Halves each channel, masking off the bit shifted in from its neighbour, and adds the halves.
    // This gives a per-channel mean that loses each low bit: 0xFF and 0x01 give 0x7F + 0x00 =
    // 0x7F.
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
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b.Width());
  y2 = std::min(y2, b.Height());
  return x2 - x1 >= 1 && y2 - y1 >= 1;
}

}  // namespace

void TARGB8888::FillRectBlend(uint32_t colour, uint8_t mode, double fx1, double fy1, double fx2,
                              double fy2, int32_t rowTop, int32_t rowBottom) {
  // A colour with zero alpha draws nothing, except in mode 1, which stores the colour as it is.
  if (!bitmap_ || (mode != 1 && (colour >> 24) == 0)) return;
  int32_t x1, y1, x2, y2;
  if (!ClipFillRect(*bitmap_, fx1, fy1, fx2, fy2, x1, y1, x2, y2)) return;
  const int32_t top = std::max(y1, rowTop);
  const int32_t bottom = std::min(y2, rowBottom);
  // Mode 2 at full alpha is a plain store.
  if (mode == 2 && (colour >> 24) == 255) mode = 1;
  // Mode 1 is kernel 0: a plain store of the colour.
  const TFillBlendFn blend = SelectFillBlend(mode == 1 ? 0 : mode);
  const int32_t n = x2 - x1;
  for (int32_t y = top; y < bottom; ++y)
    if (InterlaceRowWritten(y)) blend(bitmap_->Row(y) + x1, n, colour);
}

void TARGB8888::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  FillRectBlend(colour, 1, x1, y1, x2, y2, 0, 1024);
}

void TARGB8888::FillRectSum(uint32_t colour1, uint32_t colour2, double x1, double y1, double x2,
                            double y2, int32_t alpha, uint8_t mode, int32_t rowTop,
                            int32_t rowBottom) {
  // Takes the per-channel saturated sum of the two colours' RGB; the alpha comes from the low byte
  // of alpha instead.
  const uint32_t colour = (AddArgbSaturated(colour2, colour1) & 0xFFFFFFu) |
                          (static_cast<uint32_t>(alpha) & 0xFF) << 24;
  FillRectBlend(colour, mode, x1, y1, x2, y2, rowTop, rowBottom);
}

void TARGB8888::SetAlphaRect(int32_t fx1, int32_t fy1, int32_t fx2, int32_t fy2, int32_t alpha) {
  if (!bitmap_) return;
  // Any alpha outside 0..255 is treated as opaque.
  if (alpha < 0 || alpha > 255) alpha = 255;
  int32_t x1, y1, x2, y2;
  if (!ClipFillRect(*bitmap_, fx1, fy1, fx2, fy2, x1, y1, x2, y2)) return;
  const uint32_t a = static_cast<uint32_t>(alpha) << 24;
  for (int32_t y = y1; y < y2; ++y) {
    uint32_t* d = bitmap_->Row(y);
    for (int32_t x = x1; x < x2; ++x) d[x] = (d[x] & 0x00FFFFFFu) | a;
  }
  // The flag goes to 1 whenever a non-opaque alpha is written. It returns to 0 only when it was 1
  // and the whole image has just been set opaque.
  if (alpha != 255)
    hasAlphaFlag_ = 1;
  else if (x1 == 0 && y1 == 0 && x2 == bitmap_->Width() && y2 == bitmap_->Height() &&
           hasAlphaFlag_ == 1)
    hasAlphaFlag_ = 0;
}

}  // namespace zel
