// Scripts' bitmaps: their pixels, Flash's premultiplied colour and the scalar forms of the
// hot loops.

#include "engine/movie/swf/SwfBitmapData.h"

#include <algorithm>
#include <cmath>

namespace zel {

void TSwfBitmapData::Make(int32_t w, int32_t h, bool transparent, uint32_t argb) {
  // Dispose runs first so the old pixels' bytes leave the Live counter before the new ones are
  // added. It also sets Disposed, which is why the flag is cleared right after. A transparent
  // bitmap keeps its fill premultiplied: 0x80FF0000 gives red (255*128+127)/255 = 128, so
  // 0x80800000 is stored. An opaque bitmap keeps the colour with alpha forced to 255.
  Dispose();
  Disposed = false;
  Width = w;
  Height = h;
  Transparent = transparent;
  const uint32_t colour = transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
  // The product is taken in size_t so that a large width times height does not overflow int32_t.
  Px.assign(static_cast<size_t>(w) * static_cast<size_t>(h), colour);
  if (Live) *Live += Bytes();
}

void TSwfBitmapData::Dispose() {
  // The subtraction is capped at the counter's current value, so the counter cannot go below zero.
  if (Live) *Live -= std::min(*Live, Bytes());
  Px.clear();
  Px.shrink_to_fit();
  Width = Height = 0;
  Disposed = true;
}

// Each colour channel becomes c*a/255, rounded to the nearest value by the +127. Full alpha
// returns the pixel unchanged, and zero alpha gives all-zero.
uint32_t SwfPremultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto pm = [&](int s) { return ((((argb >> s) & 0xFF) * a + 127) / 255) << s; };
  return (a << 24) | pm(16) | pm(8) | pm(0);
}

uint32_t SwfUnmultiply(uint32_t pm) {
  const uint32_t a = pm >> 24;
  if (a == 255) return pm;
  if (a == 0) return 0;
  // Through a truncated reciprocal of alpha, as Flash reads its pixels back.
  const uint32_t inv = 0xFF00 / a;
  // The channel is scaled by 0xFF00/a and rounded back down by >>8. For 0x80800000, inv is
  // 65280/128 = 510, and red is (128*510+127)>>8 = 255. The min caps channels that exceed their
  // alpha at 255.
  auto un = [&](int s) { return std::min<uint32_t>((((pm >> s) & 0xFF) * inv + 0x7F) >> 8, 255) << s; };
  return (a << 24) | un(16) | un(8) | un(0);
}

// The multipliers become 8.8 fixed point, so 1.0 gives 256 and 0.5 gives 128. The offsets are kept
// as whole numbers. Both are clamped to the int16 range, and any non-finite value gives 0.
void SwfCxformFixed(const TSwfPixelCxform& cx, int32_t mult[4], int32_t add[4]) {
  for (size_t i = 0; i < 4; ++i) {
    const double m = cx.Mult[i] * 256, a = cx.Add[i];
    mult[i] = std::isfinite(m) ? static_cast<int32_t>(std::clamp(m, -32768.0, 32767.0)) : 0;
    add[i] = std::isfinite(a) ? static_cast<int32_t>(std::clamp(a, -32768.0, 32767.0)) : 0;
  }
}

void SwfBitmapFillScalar(uint32_t* dst, size_t count, uint32_t value) { std::fill(dst, dst + count, value); }

// This is source-over on premultiplied pixels, out = s + d*(255-sa)/255 per byte, alpha included.
// An opaque source is copied straight, and a fully transparent one leaves dst untouched.
void SwfBitmapOverScalar(const uint32_t* src, uint32_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t s = src[i], sa = s >> 24;
    if (sa == 255) {
      dst[i] = s;
      continue;
    }
    if (sa == 0) continue;
    const uint32_t d = dst[i], k = 255 - sa;
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const uint32_t v = ((s >> sh) & 0xFF) + ((d >> sh) & 0xFF) * k / 255;
      out |= std::min<uint32_t>(v, 255) << sh;
    }
    dst[i] = out;
  }
}

// Each pixel is unpremultiplied and then transformed per channel as (ch*mult>>8)+add, clamped to
// 0..255. It is premultiplied again at the end. For example, a channel of 200 with mult 128 and
// add 10 gives 100+10 = 110. The channel slots run R, G, B, A to match the index order of mult and
// add.
void SwfBitmapCxformScalar(uint32_t* px, size_t count, const int32_t* mult, const int32_t* add,
                           bool transparent) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = SwfUnmultiply(px[i]);
    int32_t ch[4] = {static_cast<int32_t>((c >> 16) & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
                     static_cast<int32_t>(c & 0xFF), static_cast<int32_t>(c >> 24)};
    for (int k = 0; k < 4; ++k) ch[k] = std::clamp(((ch[k] * mult[k]) >> 8) + add[k], 0, 255);
    if (!transparent) ch[3] = 255;
    const uint32_t out = (static_cast<uint32_t>(ch[3]) << 24) | (static_cast<uint32_t>(ch[0]) << 16) |
                         (static_cast<uint32_t>(ch[1]) << 8) | static_cast<uint32_t>(ch[2]);
    px[i] = SwfPremultiply(out);
  }
}

namespace {

const TSwfBitmapKernels kScalar = {SwfBitmapFillScalar, SwfBitmapOverScalar, SwfBitmapCxformScalar};

}  // namespace

// The result is null when the machine lacks the asked level. The AVX2 table is given only in
// builds with x86 levels and for levels from Avx2 up; every other case gets the scalar table.
const TSwfBitmapKernels* SwfBitmapKernelsFor(TIsa isa) {
  if (!MachineHas(isa)) return nullptr;
#if ZEL_HAVE_X86_LEVELS
  static const TSwfBitmapKernels kAvx2 = {SwfBitmapFillAvx2, SwfBitmapOverAvx2, SwfBitmapCxformAvx2};
  if (isa >= TIsa::Avx2) return &kAvx2;
#endif
  return &kScalar;
}

const TSwfBitmapKernels& SwfBitmapKernels() {
  // The table is chosen once, on the first call, and reused afterwards.
  static const TSwfBitmapKernels* k = SwfBitmapKernelsFor(MachineIsa());
  return *k;
}

}  // namespace zel
