/*
 * Pixel effects over premultiplied ARGB words (alpha in the top byte): blend modes, box blur, and
 * the filters built from them. The blur runs one byte plane at a time, as a running-sum pass along
 * rows and then down columns for each pass. The row, column and blend passes come as one set of
 * kernels, scalar or AVX2, picked by instruction set. Shadows, glows and bevels blur a copy of the
 * alpha plane, turn it into colour, and then combine it with the source pixel by pixel. The colour
 * matrix and convolution work on straight colours, which are unpremultiplied and then
 * premultiplied again.
 */
#include "engine/movie/swf/display/SwfEffects.h"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

// Rounds v / 255 to the nearest integer for v >= 0; for example 255 * 128 = 32640 gives (32640 +
// 127) / 255 = 128.
inline int Div255(int v) { return (v + 127) / 255; }
inline uint32_t Ch(uint32_t p, int shift) { return (p >> shift) & 0xFF; }
// Clamps each channel to 0..255 before packing, so a formula that overshoots cannot spill into a
// neighbouring byte.
inline uint32_t Pack(int a, int r, int g, int b) {
  return (uint32_t(std::clamp(a, 0, 255)) << 24) | (uint32_t(std::clamp(r, 0, 255)) << 16) |
         (uint32_t(std::clamp(g, 0, 255)) << 8) | uint32_t(std::clamp(b, 0, 255));
}

// One colour channel under a separable mode; s, d premultiplied, sa, da alphas (0..255).
int Separable(uint8_t mode, int s, int d, int sa, int da) {
  // The part of each side lying where the other is clear: s * (1 - da) + d * (1 - sa), in 0..255
  // units.
  const int under = Div255(s * (255 - da)) + Div255(d * (255 - sa));
  switch (mode) {
    case kBlendMultiply: return Div255(s * d) + under;
    case kBlendScreen: return s + d - Div255(s * d);
    case kBlendLighten: return Div255(std::max(s * da, d * sa)) + under;
    case kBlendDarken: return Div255(std::min(s * da, d * sa)) + under;
    // Both sides at full alpha give |s - d|: s + d - 2 * min(s, d).
    case kBlendDifference: return s + d - 2 * Div255(std::min(s * da, d * sa));
    case kBlendOverlay:
      return under + (2 * d <= da ? Div255(2 * s * d) : Div255(sa * da - 2 * (da - d) * (sa - s)));
    case kBlendHardLight:
      return under + (2 * s <= sa ? Div255(2 * s * d) : Div255(sa * da - 2 * (da - d) * (sa - s)));
    // Any other mode is plain source-over: s + d * (1 - sa).
    default: return s + Div255(d * (255 - sa));
  }
}

}  // namespace

void SwfBlendPixelsScalar(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t sp = layer[i];
    const int sa = static_cast<int>(Ch(sp, 24));
    // Alpha takes the ground away where the layer is clear too.
    if (sa == 0 && mode != kBlendAdd && mode != kBlendAlpha) continue;
    const uint32_t dp = ground[i];
    const int da = static_cast<int>(Ch(dp, 24));
    int out[4];
    // c runs over alpha, red, green and blue, at shifts 24, 16, 8 and 0.
    for (int c = 0; c < 4; ++c) {
      const int shift = 24 - 8 * c;
      const int s = static_cast<int>(Ch(sp, shift)), d = static_cast<int>(Ch(dp, shift));
      int v;
      switch (mode) {
        case kBlendAdd: v = std::min(s + d, 255); break;
        // Subtract and Invert keep the ground's alpha (c == 0) and change only its colours.
        case kBlendSubtract: v = c == 0 ? da : std::max(d - s, 0); break;
        case kBlendInvert: v = c == 0 ? da : Div255(d * (255 - sa)) + Div255((da - d) * sa); break;
        case kBlendAlpha: v = Div255(d * sa); break;
        case kBlendErase: v = Div255(d * (255 - sa)); break;
        default:
          v = c == 0 ? sa + da - Div255(sa * da) : Separable(mode, s, d, sa, da);
          break;
      }
      out[c] = v;
    }
    // Colours are held at or below alpha so that the word stays a valid premultiplied pixel.
    const int a = std::clamp(out[0], 0, 255);
    ground[i] = Pack(a, std::min(out[1], a), std::min(out[2], a), std::min(out[3], a));
  }
}

// Each output is the rounded mean of a window of 2 * ry + 1 rows centred on it, and rows beyond
// the plane count as `outside`. For example, ry = 1 with the column 0, 255, 0 and outside 0 gives
// 85, 85, 85.
void SwfBlurColumnsScalar(uint8_t* plane, int w, int h, int ry, int outside) {
  std::vector<uint8_t> line(static_cast<size_t>(h));
  const int win = 2 * ry + 1;
  for (int x = 0; x < w; ++x) {
    // The window before row 0 holds the ry rows above the plane, all `outside`, plus rows 0..ry-1.
    int sum = outside * ry;
    for (int y = 0; y < ry && y < h; ++y) sum += plane[static_cast<size_t>(y) * w + x];
    // When the plane has fewer than ry rows, the rows missing from rows 0..ry-1 lie below it and
    // count as `outside` too.
    sum += outside * std::max(0, ry - h);
    for (int y = 0; y < h; ++y) {
      const int in = y + ry < h ? plane[static_cast<size_t>(y + ry) * w + x] : outside;
      sum += in;
      // The window is written to `line` and not to the plane, because the sum still has to
      // subtract row y - ry, read from the unblurred plane.
      line[y] = static_cast<uint8_t>((sum + win / 2) / win);
      const int out = y - ry >= 0 ? plane[static_cast<size_t>(y - ry) * w + x] : outside;
      sum -= out;
    }
    // The column is written back only after all of its sums are done.
    for (int y = 0; y < h; ++y) plane[static_cast<size_t>(y) * w + x] = line[y];
  }
}

void SwfBlurRowsScalar(uint8_t* plane, int w, int h, int rx, int outside) {
  std::vector<uint8_t> line(static_cast<size_t>(w));
  const int win = 2 * rx + 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = &plane[static_cast<size_t>(y) * w];
    int sum = outside * rx;
    for (int x = 0; x < rx && x < w; ++x) sum += row[x];
    sum += outside * std::max(0, rx - w);
    for (int x = 0; x < w; ++x) {
      const int in = x + rx < w ? row[x + rx] : outside;
      sum += in;
      line[x] = static_cast<uint8_t>((sum + win / 2) / win);
      const int out = x - rx >= 0 ? row[x - rx] : outside;
      sum -= out;
    }
    std::copy(line.begin(), line.end(), row);
  }
}

namespace {

// The kernels are listed in the order rows, columns, blend.
constexpr TSwfEffectKernels kScalarKernels{SwfBlurRowsScalar, SwfBlurColumnsScalar,
                                           SwfBlendPixelsScalar};
#if ZEL_HAVE_X86_LEVELS
constexpr TSwfEffectKernels kAvx2Kernels{SwfBlurRowsAvx2, SwfBlurColumnsAvx2, SwfBlendPixelsAvx2};
#endif

}  // namespace

// Gives null when the machine lacks the requested level. AVX2 and any level above it get the
// vector kernels, and lower levels get the scalar ones.
const TSwfEffectKernels* SwfEffectKernelsFor(TIsa isa) {
  if (!MachineHas(isa)) return nullptr;
#if ZEL_HAVE_X86_LEVELS
  if (static_cast<int>(isa) >= static_cast<int>(TIsa::Avx2)) return &kAvx2Kernels;
#endif
  return &kScalarKernels;
}

void SwfBlendPixels(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count) {
  // The kernels are picked once, at the first call, and kept for every later call.
  static const TSwfEffectKernels* const kernels = SwfEffectKernelsFor(MachineIsa());
  kernels->Blend(mode, layer, ground, count);
}

void SwfBlurPlane(std::vector<uint8_t>& plane, int w, int h, int rx, int ry, int passes,
                  int outside, TIsa isa) {
  // A non-positive size, or a plane smaller than w * h, leaves the plane as it is.
  if (w <= 0 || h <= 0 || plane.size() < static_cast<size_t>(w) * h) return;
  const TSwfEffectKernels* kernels = SwfEffectKernelsFor(isa);
  if (!kernels) kernels = &kScalarKernels;
  outside = std::clamp(outside, 0, 255);
  // Once a radius passes 255 times the line's length, every window rounds to `outside` alone:
  // a wider one gives the same bytes, and the sums stay small.
  rx = std::min<int64_t>(rx, int64_t{255} * w);
  ry = std::min<int64_t>(ry, int64_t{255} * h);
  // Each pass blurs the rows, then the columns. A radius of 0 skips that direction, and 0 passes
  // leave the plane unchanged.
  for (int pass = 0; pass < passes; ++pass) {
    if (rx > 0) kernels->BlurRows(plane.data(), w, h, rx, outside);
    if (ry > 0) kernels->BlurColumns(plane.data(), w, h, ry, outside);
  }
}

namespace {

// Box blur of one plane of bytes (stride = w), outside taken as `outside`.
void BlurPlane(std::vector<uint8_t>& plane, int w, int h, int rx, int ry, int passes, int outside) {
  SwfBlurPlane(plane, w, h, rx, ry, passes, outside, MachineIsa());
}

// Half the scaled blur, rounded to pixels; for example, blur 8 at scale 1 gives radius 4. Values
// at or past kMaxFilterReach give kMaxFilterReach.
int Radius(double blur, double scale) {
  const double r = std::clamp(blur, 0.0, kMaxFilterBlur) * scale / 2;
  return r < kMaxFilterReach ? static_cast<int>(std::lround(r)) : kMaxFilterReach;
}
// Negative pass counts become 0, so the blur is skipped.
int Passes(const TSwfFilter& f) { return std::clamp<int>(f.Passes, 0, kMaxFilterPasses); }

void Offset(const TSwfFilter& f, double scale, int& dx, int& dy) {
  // A shift past the picture moves all of it out: the same at any larger distance.
  const double d = std::clamp(std::clamp(f.Distance, -kMaxFilterDistance, kMaxFilterDistance) * scale,
                              -double{kMaxFilterReach}, double{kMaxFilterReach});
  // The angle is in radians, and a non-finite one points along +x. For example, distance 4 at
  // angle 0 gives dx = 4, dy = 0.
  const double angle = std::isfinite(f.Angle) ? f.Angle : 0;
  dx = static_cast<int>(std::lround(std::cos(angle) * d));
  dy = static_cast<int>(std::lround(std::sin(angle) * d));
}

// The plane moved by (dx, dy): what lies at p comes from p - (dx, dy).
std::vector<uint8_t> Shifted(const std::vector<uint8_t>& a, int w, int h, int dx, int dy, uint8_t outside) {
  // Pixels with no source inside the plane keep `outside`; for example, dx = 2 leaves columns 0
  // and 1 as `outside`.
  std::vector<uint8_t> out(a.size(), outside);
  for (int y = 0; y < h; ++y) {
    const int sy = y - dy;
    if (sy < 0 || sy >= h) continue;
    for (int x = 0; x < w; ++x) {
      const int sx = x - dx;
      if (sx >= 0 && sx < w) out[static_cast<size_t>(y) * w + x] = a[static_cast<size_t>(sy) * w + sx];
    }
  }
  return out;
}

uint32_t Over(uint32_t top, uint32_t under) {
  const int ta = static_cast<int>(Ch(top, 24));
  int o[4];
  for (int c = 0; c < 4; ++c) {
    const int shift = 24 - 8 * c;
    o[c] = static_cast<int>(Ch(top, shift)) + Div255(static_cast<int>(Ch(under, shift)) * (255 - ta));
  }
  return Pack(o[0], o[1], o[2], o[3]);
}

uint32_t Scaled(uint32_t p, int k) {  // premultiplied p times k/255
  return Pack(Div255(int(Ch(p, 24)) * k), Div255(int(Ch(p, 16)) * k), Div255(int(Ch(p, 8)) * k),
              Div255(int(Ch(p, 0)) * k));
}

// A straight 0xRRGGBBAA colour at coverage v (0..255) as a premultiplied word.
uint32_t Tint(uint32_t rgba, int v) {
  // The alpha of the colour is in its low byte and is scaled by the coverage, and red, green and
  // blue are then premultiplied by that alpha. For example, 0xFF000080 at v = 255 gives alpha 128
  // and red 128.
  const int a = Div255(static_cast<int>(rgba & 0xFF) * v);
  return Pack(a, Div255(int(rgba >> 24) * a), Div255(int((rgba >> 16) & 0xFF) * a),
              Div255(int((rgba >> 8) & 0xFF) * a));
}

std::array<uint32_t, 256> GradientTable(const TSwfFilter& f) {
  std::array<uint32_t, 256> t{};
  if (f.Stops.empty()) return t;
  for (int i = 0; i < 256; ++i) {
    // k ends on the last stop whose successor lies at or beyond i, so i is interpolated between
    // stop k and stop k + 1.
    size_t k = 0;
    while (k + 1 < f.Stops.size() && f.Stops[k + 1].first < i) ++k;
    const auto& a = f.Stops[k];
    const auto& b = k + 1 < f.Stops.size() ? f.Stops[k + 1] : a;
    double u = 0;
    // Indices before the first stop take its colour; past the last stop, b is a, and u stays 0.
    if (i <= a.first) u = 0;
    else if (b.first > a.first) u = std::min(1.0, double(i - a.first) / (b.first - a.first));
    uint32_t c = 0;
    for (int s = 0; s < 32; s += 8) {
      const double ca = (a.second >> s) & 0xFF, cb = (b.second >> s) & 0xFF;
      c |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * u)) << s;
    }
    t[i] = c;
  }
  return t;
}

void ShadowLike(const TSwfFilter& f, TSwfPixels& pic, double scale, bool gradient) {
  const int w = pic.W, h = pic.H;
  const size_t n = pic.Px.size();
  std::vector<uint8_t> a(n);
  // Inner effects work on the inverse of alpha, so the area outside the shape is what gets blurred
  // inward.
  for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(f.Inner ? 255 - Ch(pic.Px[i], 24) : Ch(pic.Px[i], 24));
  int dx = 0, dy = 0;
  // A plain glow is never shifted; only drop shadows and gradient glows are offset.
  if (f.Kind == TSwfFilter::DropShadow || gradient) Offset(f, scale, dx, dy);
  // The shift and the blur fill with the same value (opaque for inner, clear otherwise), so the
  // edges of the plane match the shape's outside.
  std::vector<uint8_t> s = (dx || dy) ? Shifted(a, w, h, dx, dy, f.Inner ? 255 : 0) : std::move(a);
  BlurPlane(s, w, h, Radius(f.BlurX, scale), Radius(f.BlurY, scale), Passes(f), f.Inner ? 255 : 0);
  const auto table = gradient ? GradientTable(f) : std::array<uint32_t, 256>{};
  const double strength = std::clamp(f.Strength, 0.0, 255.0);
  for (size_t i = 0; i < n; ++i) {
    // Strength multiplies the blurred alpha, and the result is capped at full coverage.
    const int v = std::min(255, static_cast<int>(s[i] * strength + 0.5));
    // A gradient glow takes its colour and opacity from its ramp at the glow's strength.
    uint32_t shadow = gradient ? Tint(table[v], 255) : Tint(f.Colour, v);
    const uint32_t src = pic.Px[i];
    const int sa = static_cast<int>(Ch(src, 24));
    uint32_t out;
    // An inner shadow is cut to the source's alpha. Knockout, or no compositing, gives the shadow
    // alone, without the source.
    if (f.Inner) {
      shadow = Scaled(shadow, sa);
      out = (f.Knockout || !f.CompositeSource) ? shadow : Over(shadow, src);
    } else if (f.Knockout) {
      // An outer knockout keeps the shadow only where the source is clear.
      out = Scaled(shadow, 255 - sa);
    } else {
      out = f.CompositeSource ? Over(src, shadow) : shadow;
    }
    pic.Px[i] = out;
  }
}

void BevelLike(const TSwfFilter& f, TSwfPixels& pic, double scale, bool gradient) {
  const int w = pic.W, h = pic.H;
  const size_t n = pic.Px.size();
  std::vector<uint8_t> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(Ch(pic.Px[i], 24));
  BlurPlane(a, w, h, Radius(f.BlurX, scale), Radius(f.BlurY, scale), Passes(f), 0);
  int dx = 0, dy = 0;
  Offset(f, scale, dx, dy);
  // Light falls against the angle: edges facing it are lit, those turned away shaded.
  const std::vector<uint8_t> ahead = Shifted(a, w, h, -dx, -dy, 0);  // a(p + d)
  const std::vector<uint8_t> behind = Shifted(a, w, h, dx, dy, 0);   // a(p - d)
  const auto table = gradient ? GradientTable(f) : std::array<uint32_t, 256>{};
  const double strength = std::clamp(f.Strength, 0.0, 255.0);
  for (size_t i = 0; i < n; ++i) {
    // The difference between the blurred alpha one offset ahead and one offset behind, so a
    // positive value is an edge facing the light.
    const int diff = int(ahead[i]) - int(behind[i]);
    const int hl = std::min(255, static_cast<int>(std::max(diff, 0) * strength + 0.5));
    const int sh = std::min(255, static_cast<int>(std::max(-diff, 0) * strength + 0.5));
    uint32_t bevel;
    // 128 is flat, and the highlight side maps higher; for example, hl = 200, sh = 0 reads entry
    // 228.
    if (gradient) bevel = Tint(table[std::clamp(128 + (hl - sh) / 2, 0, 255)], 255);
    else bevel = hl ? Tint(f.Highlight, hl) : Tint(f.Colour, sh);
    const uint32_t src = pic.Px[i];
    const int sa = static_cast<int>(Ch(src, 24));
    uint32_t out;
    // OnTop covers the whole picture with the bevel; inner bevels are cut to the source's alpha,
    // and outer ones to where the source is clear.
    if (f.OnTop) {
      out = (f.Knockout || !f.CompositeSource) ? bevel : Over(bevel, src);
    } else if (f.Inner) {
      bevel = Scaled(bevel, sa);
      out = (f.Knockout || !f.CompositeSource) ? bevel : Over(bevel, src);
    } else {
      bevel = Scaled(bevel, 255 - sa);
      out = (f.Knockout || !f.CompositeSource) ? bevel : Over(src, bevel);
    }
    pic.Px[i] = out;
  }
}

// Straight colours of a premultiplied word, as doubles r g b a.
void Straight(uint32_t p, double c[4]) {
  const double a = Ch(p, 24);
  c[3] = a;
  // Colours come in red, green, blue order, with alpha last; a clear pixel gives black.
  for (int k = 0; k < 3; ++k) c[k] = a > 0 ? Ch(p, 16 - 8 * k) * 255.0 / a : 0;
}
uint32_t FromStraight(const double c[4]) {
  const int a = static_cast<int>(std::lround(std::clamp(c[3], 0.0, 255.0)));
  auto ch = [&](double v) { return Div255(static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))) * a); };
  return Pack(a, ch(c[0]), ch(c[1]), ch(c[2]));
}

void ColourMatrix(const TSwfFilter& f, TSwfPixels& pic) {
  // Four rows of five: the red, green, blue and alpha weights, then an offset in 0..255 units.
  // Missing entries keep the identity, and non-finite entries become 0.
  float m[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  for (size_t i = 0; i < 20 && i < f.Matrix.size(); ++i) m[i] = std::isfinite(f.Matrix[i]) ? f.Matrix[i] : 0;
  for (uint32_t& p : pic.Px) {
    double c[4], o[4];
    Straight(p, c);
    for (int r = 0; r < 4; ++r)
      o[r] = m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] + m[r * 5 + 3] * c[3] + m[r * 5 + 4];
    p = FromStraight(o);
  }
}

void Convolve(const TSwfFilter& f, TSwfPixels& pic) {
  const int mx = std::min<int>(f.MatrixX, kMaxConvolutionSide), my = std::min<int>(f.MatrixY, kMaxConvolutionSide);
  // Sides are capped at kMaxConvolutionSide, but entries are read with the stride MatrixX, so a
  // larger matrix uses its top-left corner.
  if (mx <= 0 || my <= 0 || f.Matrix.size() < size_t(f.MatrixX) * f.MatrixY) return;
  // A zero or non-finite divisor divides by 1.
  const double div = (f.Divisor == 0 || !std::isfinite(f.Divisor)) ? 1.0 : f.Divisor;
  const double bias = std::isfinite(f.Bias) ? f.Bias : 0.0;
  const int w = pic.W, h = pic.H;
  std::vector<double> src(pic.Px.size() * 4);
  for (size_t i = 0; i < pic.Px.size(); ++i) Straight(pic.Px[i], &src[i * 4]);
  const double def[4] = {double(f.DefaultColour >> 24), double((f.DefaultColour >> 16) & 0xFF),
                         double((f.DefaultColour >> 8) & 0xFF), double(f.DefaultColour & 0xFF)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < my; ++j)
        for (int i = 0; i < mx; ++i) {
          const double k = f.Matrix[static_cast<size_t>(j) * f.MatrixX + i];
          if (k == 0 || !std::isfinite(k)) continue;
          // The kernel is centred at (mx / 2, my / 2); a 3x3 one reaches one pixel each way.
          int sx = x + i - mx / 2, sy = y + j - my / 2;
          const double* c;
          // Outside the picture, Clamp repeats the nearest edge pixel; otherwise DefaultColour is
          // used, read as 0xRRGGBBAA.
          if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
            if (!f.Clamp) {
              c = def;
            } else {
              sx = std::clamp(sx, 0, w - 1);
              sy = std::clamp(sy, 0, h - 1);
              c = &src[(static_cast<size_t>(sy) * w + sx) * 4];
            }
          } else {
            c = &src[(static_cast<size_t>(sy) * w + sx) * 4];
          }
          for (int q = 0; q < 4; ++q) sum[q] += k * c[q];
        }
      double o[4];
      for (int q = 0; q < 4; ++q) o[q] = sum[q] / div + bias;
      // Output is built from the unchanged copy `src`, so pixels already written never feed their
      // neighbours.
      if (f.PreserveAlpha) o[3] = src[(static_cast<size_t>(y) * w + x) * 4 + 3];
      pic.Px[static_cast<size_t>(y) * w + x] = FromStraight(o);
    }
}

}  // namespace

// Each of the four byte planes is blurred on its own, with the outside taken as clear.
void SwfBoxBlur(TSwfPixels& pic, int radiusX, int radiusY, int passes) {
  const size_t n = pic.Px.size();
  std::vector<uint8_t> plane(n);
  for (int c = 0; c < 4; ++c) {
    const int shift = 8 * c;
    for (size_t i = 0; i < n; ++i) plane[i] = static_cast<uint8_t>(pic.Px[i] >> shift);
    BlurPlane(plane, pic.W, pic.H, radiusX, radiusY, passes, 0);
    const uint32_t keep = ~(0xFFu << shift);
    for (size_t i = 0; i < n; ++i) pic.Px[i] = (pic.Px[i] & keep) | (uint32_t{plane[i]} << shift);
  }
  // Rounding may leave a colour above its alpha.
  for (uint32_t& p : pic.Px) {
    // Each colour is capped at alpha, because rounding may leave one above it.
    const uint32_t a = p >> 24;
    p = (a << 24) | (std::min(Ch(p, 16), a) << 16) | (std::min(Ch(p, 8), a) << 8) | std::min(Ch(p, 0), a);
  }
}

// How far, in pixels, a filter's result can reach past the source's edge: the larger blur radius
// times the passes (at least one), plus the offset for everything but Blur and Glow, plus one,
// capped. For example, radius 4 with 2 passes and a shadow distance of 4 gives 13.
int SwfFilterReach(const TSwfFilter& f, double scale) {
  const int64_t passes = std::max(Passes(f), 1);
  int64_t reach = int64_t{std::max(Radius(f.BlurX, scale), Radius(f.BlurY, scale))} * passes;
  if (f.Kind != TSwfFilter::Blur && f.Kind != TSwfFilter::Glow)
    reach += static_cast<int64_t>(std::min<double>(
        std::ceil(std::fabs(std::clamp(f.Distance, -kMaxFilterDistance, kMaxFilterDistance)) * scale), kMaxFilterReach));
  // A convolution reaches kMaxConvolutionSide, and a colour matrix reaches nothing, whatever their
  // blur fields hold.
  if (f.Kind == TSwfFilter::Convolution) reach = kMaxConvolutionSide;
  if (f.Kind == TSwfFilter::ColourMatrix) reach = 0;
  return static_cast<int>(std::min<int64_t>(reach + 1, kMaxFilterReach));
}

void SwfApplyFilter(const TSwfFilter& f, TSwfPixels& pic, double scale) {
  // An empty picture is left as it is.
  if (pic.W <= 0 || pic.H <= 0) return;
  switch (f.Kind) {
    case TSwfFilter::Blur:
      SwfBoxBlur(pic, Radius(f.BlurX, scale), Radius(f.BlurY, scale), Passes(f));
      break;
    case TSwfFilter::DropShadow:
    case TSwfFilter::Glow: ShadowLike(f, pic, scale, false); break;
    case TSwfFilter::GradientGlow: ShadowLike(f, pic, scale, true); break;
    case TSwfFilter::Bevel: BevelLike(f, pic, scale, false); break;
    case TSwfFilter::GradientBevel: BevelLike(f, pic, scale, true); break;
    case TSwfFilter::ColourMatrix: ColourMatrix(f, pic); break;
    case TSwfFilter::Convolution: Convolve(f, pic); break;
  }
}

}  // namespace zel
