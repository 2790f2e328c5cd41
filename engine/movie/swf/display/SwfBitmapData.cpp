// Scripts' bitmaps: their pixels, Flash's premultiplied colour and the scalar forms of the
// hot loops.

#include "engine/movie/swf/display/SwfBitmapData.h"

#include <algorithm>
#include <cmath>

namespace zel {

void TSwfBitmapData::Make(int32_t w, int32_t h, bool transparent, uint32_t argb) {
  // Dispose runs first so the old pixels' bytes leave Live before the new ones are added. It also
  // sets Disposed, which is cleared on the next line.
  Dispose();
  Disposed = false;
  Width = w;
  Height = h;
  Transparent = transparent;
  // An opaque bitmap stores the colour with alpha forced to 255 and no premultiplying.
  const uint32_t colour = transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
  Px.assign(static_cast<size_t>(w) * static_cast<size_t>(h), colour);
  if (Live) *Live += Bytes();
}

void TSwfBitmapData::Dispose() {
  // The min keeps the shared counter from wrapping below zero. A second Dispose subtracts nothing,
  // because Bytes() is then 0.
  if (Live) *Live -= std::min(*Live, Bytes());
  Px.clear();
  Px.shrink_to_fit();
  Width = Height = 0;
  Disposed = true;
}

uint32_t SwfPremultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  // For example, 0x80FF0000 has a = 128, and red becomes (255 * 128 + 127) / 255 = 128, giving
  // 0x80800000.
  auto pm = [&](int s) { return ((((argb >> s) & 0xFF) * a + 127) / 255) << s; };
  return (a << 24) | pm(16) | pm(8) | pm(0);
}

uint32_t SwfUnmultiply(uint32_t pm) {
  const uint32_t a = pm >> 24;
  if (a == 255) return pm;
  if (a == 0) return 0;
  // Through a truncated reciprocal of alpha, as Flash reads its pixels back.
  const uint32_t inv = 0xFF00 / a;
  auto un = [&](int s) { return std::min<uint32_t>((((pm >> s) & 0xFF) * inv + 0x7F) >> 8, 255) << s; };
  return (a << 24) | un(16) | un(8) | un(0);
}

void SwfCxformFixed(const TSwfPixelCxform& cx, int32_t mult[4], int32_t add[4]) {
  for (size_t i = 0; i < 4; ++i) {
    const double m = cx.Mult[i] * 256, a = cx.Add[i];
    // Multipliers are scaled by 256, so 1.0 becomes 256 and 0.5 becomes 128. Clamping to 16 bits
    // keeps a byte times a multiplier inside int32. NaN or infinity gives 0.
    mult[i] = std::isfinite(m) ? static_cast<int32_t>(std::clamp(m, -32768.0, 32767.0)) : 0;
    add[i] = std::isfinite(a) ? static_cast<int32_t>(std::clamp(a, -32768.0, 32767.0)) : 0;
  }
}

void SwfBitmapFillScalar(uint32_t* dst, size_t count, uint32_t value) { std::fill(dst, dst + count, value); }

void SwfBitmapOverScalar(const uint32_t* src, uint32_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t s = src[i], sa = s >> 24;
    // For example, source 0x80400000 over ground 0xFF0000FF uses k = 127. Alpha is 128 + 127 =
    // 255, red is 64 and blue is 127, giving 0xFF40007F.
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

void SwfBitmapCxformScalar(uint32_t* px, size_t count, const int32_t* mult, const int32_t* add,
                           bool transparent) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = SwfUnmultiply(px[i]);
    int32_t ch[4] = {static_cast<int32_t>((c >> 16) & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
                     static_cast<int32_t>(c & 0xFF), static_cast<int32_t>(c >> 24)};
    // The >> 8 undoes the 256 scale of SwfCxformFixed's multipliers.
    for (int k = 0; k < 4; ++k) ch[k] = std::clamp(((ch[k] * mult[k]) >> 8) + add[k], 0, 255);
    if (!transparent) ch[3] = 255;
    const uint32_t out = (static_cast<uint32_t>(ch[3]) << 24) | (static_cast<uint32_t>(ch[0]) << 16) |
                         (static_cast<uint32_t>(ch[1]) << 8) | static_cast<uint32_t>(ch[2]);
    px[i] = SwfPremultiply(out);
  }
}

namespace {

// Gradient noise of one lattice: a permutation of 256 made from the seed by the minimal
// standard generator, the classic fade and the eight gradient directions.
struct TLattice {
  std::array<uint8_t, 512> Perm{};
  explicit TLattice(int64_t seed) {
    // The seed is brought into 1..2147483646. For example, 0 becomes 2147483646 and -5 becomes
    // 2147483641.
    seed %= 2147483647;
    if (seed <= 0) seed += 2147483646;
    std::array<uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i) p[size_t(i)] = static_cast<uint8_t>(i);
    for (int i = 255; i > 0; --i) {
      // The product stays below 2^31 * 16807, inside int64. Each step swaps p[i] with a random
      // slot at or below i.
      seed = seed * 16807 % 2147483647;
      std::swap(p[size_t(i)], p[size_t(seed % (i + 1))]);
    }
    // The table is doubled so that Perm[Perm[cx] + cy] can reach index 255 + 255 without leaving
    // it.
    for (size_t i = 0; i < 512; ++i) Perm[i] = p[i & 255];
  }
  static double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }
  static double Grad(int h, double x, double y) {
    switch (h & 7) {
      case 0: return x + y;
      case 1: return x - y;
      case 2: return -x + y;
      case 3: return -x - y;
      case 4: return x;
      case 5: return -x;
      case 6: return y;
      default: return -y;
    }
  }
  // wrapX, wrapY: the lattice repeats after that many cells (stitching), 0 for never.
  double At(double x, double y, int wrapX, int wrapY) const {
    // Past where a lattice cell can be told apart, noise is flat.
    if (!(std::fabs(x) < 1e15) || !(std::fabs(y) < 1e15)) return 0;
    const double fx = std::floor(x), fy = std::floor(y);
    // The mask keeps indices non-negative for negative coordinates; for example, a floor of -1
    // becomes 65535.
    int xi = static_cast<int>(static_cast<int64_t>(fx) & 0xFFFF), yi = static_cast<int>(static_cast<int64_t>(fy) & 0xFFFF);
    const double xf = x - fx, yf = y - fy;
    auto cell = [&](int cx, int cy) {
      // Wrapping before the & 255 makes cell wrapX fetch the same gradient as cell 0, so the noise
      // tiles.
      if (wrapX > 0) cx %= wrapX;
      if (wrapY > 0) cy %= wrapY;
      return Perm[size_t(Perm[size_t(cx & 255)] + (cy & 255))];
    };
    const double u = Fade(xf), v = Fade(yf);
    const double a = Grad(cell(xi, yi), xf, yf), b = Grad(cell(xi + 1, yi), xf - 1, yf);
    const double c = Grad(cell(xi, yi + 1), xf, yf - 1), d = Grad(cell(xi + 1, yi + 1), xf - 1, yf - 1);
    // The four corner gradients are blended along x with the fade weight u, then along y with v.
    const double top = a + u * (b - a), bottom = c + u * (d - c);
    return top + v * (bottom - top);
  }
};

}  // namespace

void SwfPerlin(TSwfBitmapData& b, double baseX, double baseY, int octaves, int32_t seed,
               bool stitch, bool fractal, int32_t options, bool gray,
               const std::vector<std::pair<double, double>>& offsets) {
  const int channels = gray ? 1 : 3;
  std::vector<TLattice> lattices;
  // One lattice per colour channel in use plus one for alpha, with seeds seed, seed + 1013, and so
  // on. Alpha always takes the last one.
  for (int k = 0; k < channels + 1; ++k) lattices.emplace_back(int64_t{seed} + k * 1013);
  const bool alpha = (options & 8) && b.Transparent;
  for (int32_t y = 0; y < b.Height; ++y)
    for (int32_t x = 0; x < b.Width; ++x) {
      uint32_t ch[4] = {0, 0, 0, 255};
      for (int k = 0; k < 4; ++k) {
        // Grey computes only red, regardless of the colour bits, and copies it to green and blue.
        // Channels left out stay 0, and alpha stays 255.
        const bool used = k == 3 ? alpha : gray ? k == 0 : (options >> k) & 1;
        if (!used) continue;
        const TLattice& lat = lattices[size_t(k == 3 ? channels : gray ? 0 : k)];
        // A base size of 0 gives a frequency of 0, so every pixel samples the same coordinate
        // along that axis.
        double sum = 0, amp = 1, total = 0, fx = baseX != 0 ? 1 / baseX : 0, fy = baseY != 0 ? 1 / baseY : 0;
        for (int o = 0; o < octaves; ++o) {
          const auto [ox, oy] = o < static_cast<int>(offsets.size()) ? offsets[size_t(o)] : std::pair<double, double>{0, 0};
          // For example, width 100 and baseX 50 give fx = 0.02 and a wrap of 2 cells, then 4 cells
          // in the next octave as fx doubles.
          const int wrapX = stitch && fx > 0 ? std::max(1, static_cast<int>(std::lround(b.Width * fx))) : 0;
          const int wrapY = stitch && fy > 0 ? std::max(1, static_cast<int>(std::lround(b.Height * fy))) : 0;
          const double n = lat.At((x + (std::isfinite(ox) ? ox : 0)) * fx, (y + (std::isfinite(oy) ? oy : 0)) * fy, wrapX, wrapY);
          sum += (fractal ? n : std::fabs(n)) * amp;
          total += amp;
          amp /= 2;
          fx *= 2;
          fy *= 2;
        }
        const double v = total > 0 ? sum / total : 0;
        // Fractal noise maps -1..1 onto 0..255, so v = 0 gives 127.5 and then 127 after the cast.
        // Turbulence scales the magnitude up by 255.
        const double level = fractal ? (v + 1) * 127.5 : v * 255;
        ch[k] = static_cast<uint32_t>(std::clamp(level, 0.0, 255.0));
      }
      if (gray) ch[1] = ch[2] = ch[0];
      const uint32_t argb = (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
      b.At(x, y) = b.Transparent ? SwfPremultiply(argb) : (argb | 0xFF000000u);
    }
}

namespace {

const TSwfBitmapKernels kScalar = {SwfBitmapFillScalar, SwfBitmapOverScalar, SwfBitmapCxformScalar};

}  // namespace

const TSwfBitmapKernels* SwfBitmapKernelsFor(TIsa isa) {
  // Any level the machine lacks yields nullptr, even the scalar one.
  if (!MachineHas(isa)) return nullptr;
#if ZEL_HAVE_X86_LEVELS
  static const TSwfBitmapKernels kAvx2 = {SwfBitmapFillAvx2, SwfBitmapOverAvx2, SwfBitmapCxformAvx2};
  if (isa >= TIsa::Avx2) return &kAvx2;
#endif
  return &kScalar;
}

const TSwfBitmapKernels& SwfBitmapKernels() {
  // Chosen once on first call; the dereference relies on the machine's own level passing
  // MachineHas.
  static const TSwfBitmapKernels* k = SwfBitmapKernelsFor(MachineIsa());
  return *k;
}

}  // namespace zel
