// Stretched blits, textured and solid quads, the rule wipe and the two-image quad draws.

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/BlendKernels.h"

namespace zel {

namespace {

// Start value for leftX; paired with rightX = -1, it leaves rightX < leftX in any row that no edge
// reached.
constexpr float kEdgeLeftReset = 16777215.0f;

// Float to int32 without overflow: truncation toward zero, clamped far outside any image.
int32_t TruncF(double v) {
  // NaN is the only value that compares unequal to itself, so it maps to 0.
  if (!(v == v)) return 0;
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return static_cast<int32_t>(v);
}

// Converts to 12-bit fixed point, e.g. 2.5 gives 10240; NaN gives 0, and the clamp keeps the
// float-to-int conversion defined.
int64_t Fixed12(double v) {
  if (!(v == v)) return 0;
  const double f = v * 4096.0;
  if (f > 1e15) return int64_t{1000000000000000};
  if (f < -1e15) return -int64_t{1000000000000000};
  return static_cast<int64_t>(f);
}

// Per-thread buffer that grows and never shrinks, so it can be longer than n; callers use only the
// first n entries.
std::vector<uint32_t>& ScratchRow(size_t n) {
  static thread_local std::vector<uint32_t> row;
  if (row.size() < n) row.resize(n);
  return row;
}

// Corners must be, after rounding, top-left, top-right, bottom-right, bottom-left with positive
// width and height; the reverse order or any tilt fails.
bool AxisAlignedRect(const TQuadGeometry& g) {
  int32_t x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = RoundCoord(g.X()[i]);
    y[i] = RoundCoord(g.Y()[i]);
  }
  return x[0] == x[3] && x[1] == x[2] && x[1] > x[0] && y[0] == y[1] && y[2] == y[3] &&
         y[2] > y[0];
}

// Texture coordinates moved 0.2 into the texel and kept 0.8 inside the far edges.
void AdjustTexture(float* u, float* v, int32_t w, int32_t h) {
  // The upper bound is at least 0, so a zero-sized texture pins coordinates to 0; for w = 100, u =
  // 99.9 becomes 100.1 and is clamped to 99.2.
  for (int i = 0; i < 4; ++i) {
    u[i] = std::clamp(u[i] + 0.2f, 0.0f, std::max(0.0f, static_cast<float>(w) - 0.8f));
    v[i] = std::clamp(v[i] + 0.2f, 0.0f, std::max(0.0f, static_cast<float>(h) - 0.8f));
  }
}

// Corners 1 and 3 pulled 1 pixel and corner 2 sqrt 2 towards corner 0: the far edges become
// exclusive.
void PullCorners(TQuadGeometry& g) {
  // Corners closer than 1 pixel to corner 0 stay put, which avoids dividing by a tiny distance;
  // e.g. corner 1 at (10,0) with corner 0 at (0,0) moves to (9,0).
  float* x = g.X();
  float* y = g.Y();
  const float pull[4] = {0.0f, 1.0f, 1.4142135f, 1.0f};
  for (int k = 1; k < 4; ++k) {
    const float dx = x[k] - x[0];
    const float dy = y[k] - y[0];
    const float dist = std::sqrt(dx * dx + dy * dy);
    if (dist >= 1.0f) {
      x[k] -= dx / dist * pull[k];
      y[k] -= dy / dist * pull[k];
    }
  }
}

// Corner-in-quad test: every edge 0->3, 3->2, 2->1, 1->0 has the point on its inner side.
bool QuadContains(const TQuadGeometry& g, double px, double py) {
  const float* x = g.X();
  const float* y = g.Y();
  // A quad collapsed to one column or one row contains no point.
  if ((x[0] == x[1] && x[1] == x[2] && x[2] == x[3]) ||
      (y[0] == y[1] && y[1] == y[2] && y[2] == y[3]))
    return false;
  static constexpr int kEdges[4][2] = {{0, 3}, {3, 2}, {2, 1}, {1, 0}};
  for (const auto& e : kEdges) {
    const double xa = x[e[0]], ya = y[e[0]], xb = x[e[1]], yb = y[e[1]];
    // A positive cross product puts the point outside; points on an edge count as inside. For
    // corner 0 at (0,0) and corner 3 at (0,10), the point (5,5) gives -50, inside. A quad wound
    // the other way contains nothing.
    if ((xb - xa) * (py - ya) - (yb - ya) * (px - xa) > 0) return false;
  }
  return true;
}

// One point on a quad edge: screen x plus both texture coordinate pairs, all interpolated together
// down the edge.
struct TEdgePoint {
  float x, u, v, u2, v2;
};

// Fills the edge table for the rows of the band; answers the touched row range.
bool WalkEdges(std::vector<TEdgeEntry>& table, int32_t height, const TQuadGeometry& g,
               bool roundRows, int32_t rowTop, int32_t rowBottom, int32_t& touchedFirst,
               int32_t& touchedLast) {
  // The band is [rowTop, rowBottom) cut to the image. Rows are reset first, so entries from an
  // earlier quad cannot leak into this one.
  const int32_t bandFirst = std::max(0, rowTop);
  const int32_t bandLast = std::min(height - 1, rowBottom - 1);
  for (int32_t r = bandFirst; r <= std::min(height - 1, rowBottom); ++r) {
    table[static_cast<size_t>(r)].leftX = kEdgeLeftReset;
    table[static_cast<size_t>(r)].rightX = -1.0f;
  }
  if (bandFirst > bandLast) return false;
  // The touched range starts inverted, so the first update sets both ends.
  touchedFirst = bandLast + 1;
  touchedLast = bandFirst - 1;
  // Each row keeps only its leftmost and rightmost edge points, with their texture coordinates,
  // and is later filled as one span between them.
  auto update = [&](int32_t r, const TEdgePoint& p) {
    TEdgeEntry& e = table[static_cast<size_t>(r)];
    if (p.x < e.leftX) {
      e.leftX = p.x;
      e.leftU = p.u;
      e.leftV = p.v;
      e.leftU2 = p.u2;
      e.leftV2 = p.v2;
    }
    if (p.x > e.rightX) {
      e.rightX = p.x;
      e.rightU = p.u;
      e.rightV = p.v;
      e.rightU2 = p.u2;
      e.rightV2 = p.v2;
    }
    touchedFirst = std::min(touchedFirst, r);
    touchedLast = std::max(touchedLast, r);
  };
  auto corner = [&](int i) {
    return TEdgePoint{g.X()[i], g.U()[i], g.V()[i], g.U2()[i], g.V2()[i]};
  };
  // Textured quads truncate corner y to a row; solid fills round it.
  auto rowOf = [&](float y) { return roundRows ? RoundCoord(y) : TruncF(y); };
  for (int i = 0; i < 4; ++i) {
    const int a = i;
    const int b = (i + 1) & 3;
    const int32_t ra = rowOf(g.Y()[a]);
    const int32_t rb = rowOf(g.Y()[b]);
    // An edge whose ends fall in one row gives that row both endpoints directly.
    if (ra == rb) {
      if (ra >= bandFirst && ra <= bandLast) {
        update(ra, corner(a));
        update(ra, corner(b));
      }
      continue;
    }
    const int top = ra < rb ? a : b;
    const int bottom = ra < rb ? b : a;
    const int32_t rTop = std::min(ra, rb);
    const int32_t rBottom = std::max(ra, rb);
    // span is at least 1 here, because the two rows differ.
    const float span = static_cast<float>(rBottom - rTop);
    TEdgePoint p = corner(top);
    const TEdgePoint q = corner(bottom);
    // Per-row increments; an edge from row 2 at x = 10 to row 6 at x = 18 has step.x = 2, so rows
    // 2..6 get x = 10, 12, 14, 16, 18.
    const TEdgePoint step{(q.x - p.x) / span, (q.u - p.u) / span, (q.v - p.v) / span,
                          (q.u2 - p.u2) / span, (q.v2 - p.v2) / span};
    int32_t r = rTop;
    // An edge starting above the band is advanced by all the skipped rows in one step.
    if (r < bandFirst) {
      const float k = static_cast<float>(int64_t{bandFirst} - r);
      p.x += step.x * k;
      p.u += step.u * k;
      p.v += step.v * k;
      p.u2 += step.u2 * k;
      p.v2 += step.v2 * k;
      r = bandFirst;
    }
    // rBottom is included, so a corner row shared by two edges is updated by both.
    const int32_t last = std::min(rBottom, bandLast);
    for (; r <= last; ++r) {
      update(r, p);
      p.x += step.x;
      p.u += step.u;
      p.v += step.v;
      p.u2 += step.u2;
      p.v2 += step.v2;
    }
  }
  return touchedFirst <= touchedLast;
}

// One span of a textured quad row: n destination pixels from column x, texture positions in
// 12-bit fixed point.
struct TSpan {
  // Row y, first column x and pixel count n; u/v belong to the first texture and u2/v2 to the
  // second, each with its per-pixel step.
  int32_t y, x, n;
  int64_t u, du, v, dv, u2, du2, v2, dv2;
};

// Rasterises an adjusted quad and hands each span, cut to the destination and to the
// textures, to emit.
template <class Emit>
void RasterTexturedQuad(TARGB8888* dest, const TQuadGeometry& g, int32_t texW, int32_t texH,
                        int32_t tex2W, int32_t tex2H, int32_t rowTop, int32_t rowBottom,
                        Emit&& emit) {
  const int32_t width = dest->GetWidth();
  const int32_t height = dest->GetHeight();
  if (width <= 0 || height <= 0) return;
  // The edge table belongs to the destination image and is rewritten by every quad drawn into it.
  std::vector<TEdgeEntry>& table = dest->EdgeTable();
  int32_t first = 0, last = -1;
  if (!WalkEdges(table, height, g, false, rowTop, rowBottom, first, last)) return;
  // tex2W of 0, as BlitQuad passes, turns off every check against the second texture.
  const bool second = tex2W > 0;
  for (int32_t r = first; r <= last; ++r) {
    if (!InterlaceRowWritten(r)) continue;
    const TEdgeEntry& e = table[static_cast<size_t>(r)];
    // Rows narrower than half a pixel are skipped, and so are rows where the difference is NaN,
    // since the negated comparison is then true.
    if (!(e.rightX - e.leftX >= 0.5f)) continue;
    int32_t m = RoundCoord(e.leftX);
    const int32_t o = RoundCoord(e.rightX);
    // Spans wholly left of the image, or starting in the last column or beyond, are dropped.
    if (o < 0 || m >= width - 1) continue;
    const float span = static_cast<float>(o - m);
    // Per-pixel texture step in fixed point, measured over the unclipped span; a one-pixel span
    // gets step 0.
    auto stepOf = [&](float a, float b) {
      return o == m ? int64_t{0} : Fixed12((b - a) / span);
    };
    float u = e.leftU, v = e.leftV, u2 = e.leftU2, v2 = e.leftV2;
    // Left clipping moves the texture start by the clipped fraction; for m = -5 and o = 15, t =
    // 0.25 of the way from left to right.
    if (m < 0) {
      const float t = static_cast<float>(-m) / span;
      u += (e.rightU - e.leftU) * t;
      v += (e.rightV - e.leftV) * t;
      u2 += (e.rightU2 - e.leftU2) * t;
      v2 += (e.rightV2 - e.leftV2) * t;
      m = 0;
    }
    // n counts columns m..min(o, width - 1) inclusive.
    TSpan s{r,
            m,
            std::min(o, width - 1) - m + 1,
            Fixed12(u),
            stepOf(e.leftU, e.rightU),
            Fixed12(v),
            stepOf(e.leftV, e.rightV),
            Fixed12(u2),
            stepOf(e.leftU2, e.rightU2),
            Fixed12(v2),
            stepOf(e.leftV2, e.rightV2)};
    // outside(k) tells whether pixel k samples a texel beyond either texture; the right shift
    // floors, so slightly negative positions count as outside.
    auto outside = [&](int32_t k) {
      const int64_t su = (s.u + k * s.du) >> 12, sv = (s.v + k * s.dv) >> 12;
      if (su < 0 || sv < 0 || su >= texW || sv >= texH) return true;
      if (!second) return false;
      const int64_t su2 = (s.u2 + k * s.du2) >> 12, sv2 = (s.v2 + k * s.dv2) >> 12;
      return su2 < 0 || sv2 < 0 || su2 >= tex2W || sv2 >= tex2H;
    };
    while (s.n > 0 && outside(s.n - 1)) --s.n;
    if (s.n <= 0) continue;
    // A span that starts outside the texture is cut at its start as well (float error only).
    while (s.n > 0 && outside(0)) {
      ++s.x;
      --s.n;
      s.u += s.du;
      s.v += s.dv;
      s.u2 += s.du2;
      s.v2 += s.dv2;
    }
    // Every pixel of an emitted span samples inside the textures, so the emitters index rows and
    // columns without checks.
    if (s.n > 0) emit(s);
  }
}

// Keeps the low 16 bits as a signed value; e.g. 70000 gives 4464 and 0xFFFF gives -1.
inline int32_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Replaces the alpha byte with a; bits of a above the low 8 shift out of the 32-bit word.
inline uint32_t WithAlpha(uint32_t p, uint32_t a) { return (p & 0x00FFFFFFu) | a << 24; }

}  // namespace

void TARGB8888::BlitStretched(TARGB8888* dest, uint32_t addColour, double dstX1, double dstY1,
                              double dstX2, double dstY2, double srcX1, double srcY1,
                              double srcX2, double srcY2, uint32_t multiplyRGB, int32_t opacity,
                              uint8_t mode, int32_t rowTop, int32_t rowBottom) const {
  // Only the low byte of opacity counts, so 256 acts as 0 and draws nothing.
  opacity &= 0xFF;
  if (!bitmap_ || opacity == 0 || !dest || !dest->bitmap_) return;
  // Equal rounded sizes on both axes mean no scaling, so the plain BlitRect handles it.
  if (RoundCoord(dstX2) - RoundCoord(dstX1) == RoundCoord(srcX2) - RoundCoord(srcX1) &&
      RoundCoord(dstY2) - RoundCoord(dstY1) == RoundCoord(srcY2) - RoundCoord(srcY1)) {
    BlitRect(dest, addColour, dstX1, dstY1, srcX1, srcY1, srcX2, srcY2, multiplyRGB, opacity,
             mode, rowTop, rowBottom);
    return;
  }
  TBitmap& out = *dest->bitmap_;
  const int32_t texW = bitmap_->Width();
  const int32_t texH = bitmap_->Height();
  float dx1 = static_cast<float>(dstX1), dy1 = static_cast<float>(dstY1);
  float dx2 = static_cast<float>(dstX2), dy2 = static_cast<float>(dstY2);
  float sx1 = static_cast<float>(srcX1), sy1 = static_cast<float>(srcY1);
  float sx2 = static_cast<float>(srcX2), sy2 = static_cast<float>(srcY2);
  // Empty, inverted or NaN rectangles draw nothing.
  if (!(dx2 > dx1) || !(dy2 > dy1)) return;
  // Source units per destination pixel; clipping moves the source edges by this ratio, e.g. dx1 =
  // -10 with rx = 0.5 adds 5 to sx1.
  const float rx = (sx2 - sx1) / (dx2 - dx1);
  const float ry = (sy2 - sy1) / (dy2 - dy1);
  const float outW = static_cast<float>(out.Width());
  const float outH = static_cast<float>(out.Height());
  if (dx1 < 0) {
    sx1 += rx * -dx1;
    dx1 = 0;
  }
  if (dy1 < 0) {
    sy1 += ry * -dy1;
    dy1 = 0;
  }
  if (dx2 > outW) {
    sx2 -= rx * (dx2 - outW);
    dx2 = outW;
  }
  if (dy2 > outH) {
    sy2 -= ry * (dy2 - outH);
    dy2 = outH;
  }
  if (!(dx2 > dx1) || !(dy2 > dy1)) return;
  // Both clamps apply the same 0.2 texel inset as AdjustTexture. For y, values up to texH - 0.6
  // are kept and larger ones drop to texH - 0.7: with texH = 100, 99.35 stays and 99.5 becomes
  // 99.3.
  auto fixX = [&](float x) {
    x = std::max(0.0f, x + 0.2f);
    return std::min(x, static_cast<float>(texW) - 0.7f);
  };
  auto fixY = [&](float y) {
    y = std::max(0.0f, y + 0.2f);
    return y > static_cast<float>(texH) - 0.6f ? static_cast<float>(texH) - 0.7f : y;
  };
  sx1 = fixX(sx1);
  sx2 = fixX(sx2);
  sy1 = fixY(sy1);
  sy2 = fixY(sy2);

  const int32_t x0 = RoundCoord(dx1);
  int32_t n = RoundCoord(dx2) - x0;
  const int32_t rowStart = RoundCoord(dy1);
  const int32_t rows = RoundCoord(dy2) - rowStart;
  if (n <= 0 || rows <= 0) return;
  // x0 is at least 0 after clipping, so this cuts n at the output's right edge.
  n = std::min(n, out.Width() - x0);
  // Steps spread the source range so the first and last pixels hit its two ends; sx1 = 0.2, sx2 =
  // 9.3 and n = 10 give about 1.011 per pixel, which is 4141 in fixed point.
  const int64_t stepX = n == 1 ? 0 : Fixed12((sx2 - sx1) / static_cast<float>(n - 1));
  const int64_t stepY = rows == 1 ? 0 : Fixed12((sy2 - sy1) / static_cast<float>(rows - 1));
  const int64_t sxStart = Fixed12(sx1);
  const int64_t syStart = Fixed12(sy1);
  auto badX = [&](int64_t k) {
    const int64_t i = (sxStart + k * stepX) >> 12;
    return i < 0 || i >= texW;
  };
  while (n > 0 && badX(n - 1)) --n;
  if (n <= 0) return;
  int32_t lastRow = rows;
  while (lastRow > 0) {
    const int64_t i = (syStart + int64_t{lastRow - 1} * stepY) >> 12;
    if (i >= 0 && i < texH) break;
    --lastRow;
  }
  // The row offsets relative to rowStart are cut to the band [rowTop, rowBottom) and to the output
  // height, computed in 64 bits.
  const int64_t jFirst = std::max<int64_t>({0, int64_t{rowTop} - rowStart, -int64_t{rowStart}});
  const int64_t jLast = std::min<int64_t>(
      {lastRow, int64_t{rowBottom} - rowStart, int64_t{out.Height()} - rowStart});
  if (jFirst >= jLast) return;

  // Mode 2 is lowered to mode 1 when the source has no alpha and opacity is full, so
  // SelectRowBlend picks the mode-1 kernel.
  if (mode == 2 && !HasAlpha() && opacity == 255) mode = 1;
  // Opacity goes into the multiplier's alpha byte and replaces whatever alpha multiplyRGB carried;
  // e.g. 0x40FFFFFF with opacity 128 becomes 0x80FFFFFF.
  const TColourStage cs = SelectColourStage(
      addColour, (multiplyRGB & 0xFFFFFFu) | static_cast<uint32_t>(opacity) << 24);
  const TRowBlendFn blend = SelectRowBlend(mode, cs);
  // One scratch row is reused for every row; each pixel takes its nearest texel before the row is
  // blended.
  std::vector<uint32_t>& scratch = ScratchRow(static_cast<size_t>(n));
  for (int64_t j = jFirst; j < jLast; ++j) {
    const int32_t y = rowStart + static_cast<int32_t>(j);
    if (!InterlaceRowWritten(y)) continue;
    const int64_t sy = (syStart + j * stepY) >> 12;
    // Rows sampling outside the texture are skipped rather than read.
    if (sy < 0 || sy >= texH) continue;
    const uint32_t* srcRow = bitmap_->Row(static_cast<int32_t>(sy));
    int64_t sx = sxStart;
    for (int32_t k = 0; k < n; ++k, sx += stepX) scratch[static_cast<size_t>(k)] = srcRow[sx >> 12];
    blend(out.Row(y) + x0, scratch.data(), n, cs);
  }
}

void TARGB8888::BlitQuad(TARGB8888* dest, const TQuadGeometry& geometry, uint32_t addColour,
                         uint32_t multiplyRGB, int32_t opacity, uint8_t mode, int32_t rowTop,
                         int32_t rowBottom) const {
  if (!dest || !dest->bitmap_ || !bitmap_) return;
  const TQuadGeometry& g = geometry;
  // The fast path needs an axis-aligned quad with u and v increasing from corner 0 to corner 2;
  // only corners 0 and 2 are passed on, with a plain BlitRect when the sizes match and
  // BlitStretched otherwise.
  if (AxisAlignedRect(g) && g.U()[0] < g.U()[2] && g.V()[0] < g.V()[2]) {
    const int32_t dw = RoundCoord(g.X()[2]) - RoundCoord(g.X()[0]);
    const int32_t dh = RoundCoord(g.Y()[2]) - RoundCoord(g.Y()[0]);
    if (dw == RoundCoord(g.U()[2]) - RoundCoord(g.U()[0]) &&
        dh == RoundCoord(g.V()[2]) - RoundCoord(g.V()[0]))
      BlitRect(dest, addColour, g.X()[0], g.Y()[0], g.U()[0], g.V()[0], g.U()[2], g.V()[2],
               multiplyRGB, opacity, mode, rowTop, rowBottom);
    else
      BlitStretched(dest, addColour, g.X()[0], g.Y()[0], g.X()[2], g.Y()[2], g.U()[0], g.V()[0],
                    g.U()[2], g.V()[2], multiplyRGB, opacity, mode, rowTop, rowBottom);
    return;
  }
  // Opacity is masked only after the fast path, which passes the raw value on.
  opacity &= 0xFF;
  if (opacity == 0) return;
  // Works on a copy, so the caller's geometry is left unchanged.
  TQuadGeometry adjusted = g;
  AdjustTexture(adjusted.U(), adjusted.V(), bitmap_->Width(), bitmap_->Height());
  PullCorners(adjusted);
  if (mode == 2 && !HasAlpha() && opacity == 255) mode = 1;
  const TColourStage cs = SelectColourStage(
      addColour, (multiplyRGB & 0xFFFFFFu) | static_cast<uint32_t>(opacity) << 24);
  const TRowBlendFn blend = SelectRowBlend(mode, cs);
  const TBitmap& tex = *bitmap_;
  TBitmap& out = *dest->bitmap_;
  // Each span samples the nearest texel from the fixed-point u and v and is blended as one row.
  RasterTexturedQuad(dest, adjusted, tex.Width(), tex.Height(), 0, 0, rowTop, rowBottom,
                     [&](const TSpan& s) {
                       std::vector<uint32_t>& scratch = ScratchRow(static_cast<size_t>(s.n));
                       int64_t u = s.u, v = s.v;
                       for (int32_t k = 0; k < s.n; ++k, u += s.du, v += s.dv)
                         scratch[static_cast<size_t>(k)] =
                             tex.Row(static_cast<int32_t>(v >> 12))[u >> 12];
                       blend(out.Row(s.y) + s.x, scratch.data(), s.n, cs);
                     });
}

void TARGB8888::FillQuadBlend(const TQuadGeometry& g, uint32_t addColour,
                              uint32_t multiplyColour, int32_t opacity, uint8_t mode,
                              int32_t rowTop, int32_t rowBottom) {
  if (!bitmap_) return;
  const int32_t width = bitmap_->Width();
  const int32_t height = bitmap_->Height();
  // An axis-aligned quad is filled as the rectangle from corner 0 to corner 2.
  if (AxisAlignedRect(g)) {
    FillRectSum(addColour, multiplyColour, g.X()[0], g.Y()[0], g.X()[2], g.Y()[2], opacity, mode,
                rowTop, rowBottom);
    return;
  }
  // A quad that contains all four image corners covers the whole image, so the whole image is
  // filled as a rectangle.
  if (QuadContains(g, 0, 0) && QuadContains(g, width - 1, 0) &&
      QuadContains(g, width - 1, height - 1) && QuadContains(g, 0, height - 1)) {
    FillRectSum(addColour, multiplyColour, 0, 0, width, height, opacity, mode, rowTop, rowBottom);
    return;
  }
  // RGB comes from AddArgbSaturated(add, multiply) and alpha from the low byte of opacity.
  const uint32_t colour = (AddArgbSaturated(addColour, multiplyColour) & 0xFFFFFFu) |
                          (static_cast<uint32_t>(opacity) & 0xFF) << 24;
  // Except in mode 1, a zero alpha ends the call before any row is touched.
  if (mode != 1 && (colour >> 24) == 0) return;
  std::vector<TEdgeEntry>& table = EdgeTable();
  int32_t first = 0, last = -1;
  // Here rows are rounded (true), unlike textured quads, which truncate.
  if (!WalkEdges(table, height, g, true, rowTop, rowBottom, first, last)) return;
  if (mode == 2 && (colour >> 24) == 255) mode = 1;
  // Mode 2 with full alpha is lowered to mode 1, and mode 1 uses fill kernel 0.
  const TFillBlendFn blend = SelectFillBlend(mode == 1 ? 0 : mode);
  for (int32_t r = first; r <= last; ++r) {
    if (!InterlaceRowWritten(r)) continue;
    const TEdgeEntry& e = table[static_cast<size_t>(r)];
    // Rows that no edge reached still hold the reset values, with rightX below leftX.
    if (e.rightX < e.leftX) continue;
    const int32_t x1 = std::max(0, RoundCoord(e.leftX));
    const int32_t x2 = std::min(width - 1, RoundCoord(e.rightX));
    // The right column is excluded and rows under one pixel wide are skipped; e.g. leftX 3 and
    // rightX 11 fill the 8 columns 3..10.
    if (x2 - x1 < 1) continue;
    blend(bitmap_->Row(r) + x1, x2 - x1, colour);
  }
}

void TARGB8888::RuleWipeTo(TARGB8888* dest, int32_t dstX, int32_t dstY, int32_t srcX1,
                           int32_t srcY1, int32_t srcX2, int32_t srcY2, uint32_t, uint32_t,
                           int32_t progress, int32_t smoothing, uint8_t, int32_t rowTop,
                           int32_t rowBottom) const {
  // A progress below 1 draws nothing; the unnamed parameters are ignored.
  if (!bitmap_ || progress < 1 || !dest || !dest->bitmap_) return;
  TBitmap& out = *dest->bitmap_;
  TBlitClip c;
  // ClipBlit fills c with the clipped rectangle; a false return ends the call.
  if (!ClipBlit(bitmap_->Width(), bitmap_->Height(), out.Width(), out.Height(), dstX, dstY, srcX1,
                srcY1, srcX2, srcY2, c))
    return;
  if (c.width < 2 || c.height < 1) return;
  // The width is rounded down to even, e.g. 7 becomes 6, so a last odd column is left untouched.
  const int32_t width = c.width & ~1;
  int32_t h, e;
  RuleWeightParams(progress, smoothing, h, e);
  int32_t first = 0, step = 1;
  // In interlace mode, rows start at the first destination row whose parity matches
  // InterlaceParity and then go every other row; dstY = 5 with parity 0 gives rows 6, 8 and so on.
  if (InterlaceMode) {
    if ((c.dstY & 1) != InterlaceParity) first = 1;
    step = 2;
  }
  const TRuleWipeRowFn row = ActiveBlendKernels().ruleWipe;
  for (int32_t i = first; i < c.height; i += step) {
    const int32_t y = c.dstY + i;
    // Rows outside the band [rowTop, rowBottom) are skipped one by one.
    if (y < rowTop || y >= rowBottom) continue;
    row(out.Row(y) + c.dstX, bitmap_->Row(c.srcY + i) + c.srcX, width, h, e);
  }
}

namespace {

// The texture sets of a two-image draw moved as BlitQuad moves them, each against its own
// image.
TQuadGeometry AdjustTwoImage(const TQuadGeometry& g, const TBitmap& a, const TBitmap& b) {
  TQuadGeometry adjusted = g;
  AdjustTexture(adjusted.U(), adjusted.V(), a.Width(), a.Height());
  AdjustTexture(adjusted.U2(), adjusted.V2(), b.Width(), b.Height());
  PullCorners(adjusted);
  return adjusted;
}

// Draws a two-image quad whose per-pixel source is mix(texelA, texelB).
template <class Mix>
void DrawTwoImage(TARGB8888* dest, const TBitmap& a, const TBitmap& b, const TQuadGeometry& g,
                  uint32_t addColour, uint32_t multiplyColour, int32_t opacity, uint8_t mode,
                  int32_t rowTop, int32_t rowBottom, Mix&& mix) {
  // Both texture sets are inset against their own images before the shared corner pull.
  const TQuadGeometry adjusted = AdjustTwoImage(g, a, b);
  const TColourStage cs = SelectColourStage(
      addColour, (multiplyColour & 0xFFFFFFu) | static_cast<uint32_t>(opacity & 0xFF) << 24);
  const TRowBlendFn blend = SelectRowBlend(mode, cs);
  TBitmap& out = *dest->Bitmap();
  RasterTexturedQuad(dest, adjusted, a.Width(), a.Height(), b.Width(), b.Height(), rowTop,
                     rowBottom, [&](const TSpan& s) {
                       std::vector<uint32_t>& scratch = ScratchRow(static_cast<size_t>(s.n));
                       int64_t u = s.u, v = s.v, u2 = s.u2, v2 = s.v2;
                       for (int32_t k = 0; k < s.n; ++k) {
                         // Both samples are in range because RasterTexturedQuad trims each span
                         // against both textures.
                         const uint32_t pa = a.Row(static_cast<int32_t>(v >> 12))[u >> 12];
                         const uint32_t pb = b.Row(static_cast<int32_t>(v2 >> 12))[u2 >> 12];
                         scratch[static_cast<size_t>(k)] = mix(pa, pb);
                         u += s.du;
                         v += s.dv;
                         u2 += s.du2;
                         v2 += s.dv2;
                       }
                       blend(out.Row(s.y) + s.x, scratch.data(), s.n, cs);
                     });
}

// Copies the second texture set into the first, so a single-texture BlitQuad on image B uses B's
// coordinates.
TQuadGeometry SecondTexture(const TQuadGeometry& g) {
  TQuadGeometry b = g;
  for (int i = 0; i < 4; ++i) {
    b.U()[i] = g.U2()[i];
    b.V()[i] = g.V2()[i];
  }
  return b;
}

}  // namespace

void TARGB8888::BlitQuadMix(TARGB8888* dest, const TARGB8888* imageB,
                            const TQuadGeometry& geometry, uint32_t addColour,
                            uint32_t multiplyColour, int32_t opacity, int32_t factor, uint8_t mode,
                            int32_t rowTop, int32_t rowBottom) const {
  if (!dest || !dest->bitmap_ || !bitmap_ || (opacity & 0xFF) == 0) return;
  // factor 0, or no second image, draws image A alone; factor 255 draws image B alone.
  if (factor == 0 || !imageB || !imageB->bitmap_) {
    BlitQuad(dest, geometry, addColour, multiplyColour, opacity, mode, rowTop, rowBottom);
    return;
  }
  if (factor == 255) {
    imageB->BlitQuad(dest, SecondTexture(geometry), addColour, multiplyColour, opacity, mode,
                     rowTop, rowBottom);
    return;
  }
  // w is image A's weight out of 128, taken from the low byte of 255 - factor; factor 128 gives w
  // = 63, close to an even mix.
  const int32_t w = ((255 - factor) & 0xFF) >> 1;
  DrawTwoImage(dest, *bitmap_, *imageB->bitmap_, geometry, addColour, multiplyColour, opacity,
               mode, rowTop, rowBottom, [w](uint32_t pa, uint32_t pb) {
                 // A fully transparent texel takes the other's colour with alpha 0, so its own
                 // colour does not bleed into the mix; all four channels, alpha included, are then
                 // mixed.
                 if ((pb >> 24) == 0) pb = pa & 0x00FFFFFFu;
                 if ((pa >> 24) == 0) pa = pb & 0x00FFFFFFu;
                 uint32_t r = 0;
                 for (int ch = 0; ch < 4; ++ch) {
                   const int32_t ca = static_cast<int32_t>((pa >> (8 * ch)) & 0xFF);
                   const int32_t cb = static_cast<int32_t>((pb >> (8 * ch)) & 0xFF);
                   // With pa = 0xFFFF0000, pb = 0 and w = 63, pb becomes 0x00FF0000, red stays 255
                   // and alpha becomes 0 + (255 * 63 >> 7) = 125.
                   r |= static_cast<uint32_t>(std::clamp(cb + (((ca - cb) * w) >> 7), 0, 255))
                        << (8 * ch);
                 }
                 return r;
               });
}

void TARGB8888::BlitQuadRuleMask(TARGB8888* dest, const TARGB8888* imageB,
                                 const TQuadGeometry& geometry, uint32_t addColour,
                                 uint32_t multiplyColour, int32_t opacity, int32_t progress,
                                 int32_t smoothing, uint8_t mode, int32_t rowTop,
                                 int32_t rowBottom) const {
  // progress 0 draws nothing; progress 255, or no second image, draws image A alone.
  if (!dest || !dest->bitmap_ || !bitmap_ || (opacity & 0xFF) == 0 || progress == 0) return;
  if (progress == 255 || !imageB || !imageB->bitmap_) {
    BlitQuad(dest, geometry, addColour, multiplyColour, opacity, mode, rowTop, rowBottom);
    return;
  }
  // e is 2^smoothing for 0..7 and 16 otherwise. The mask ramps from 0 to 255 as B's blue rises
  // from h to about h + 256 / e. For smoothing 4 and progress 128, q = 16 and h = 127 * 271 / 255
  // - 16 = 118.
  const int32_t e = (smoothing >= 0 && smoothing < 8) ? 1 << smoothing : 16;
  const int32_t q = 256 / e;
  const int32_t h = (255 - progress) * (q + 255) / 255 - q;
  DrawTwoImage(dest, *bitmap_, *imageB->bitmap_, geometry, addColour, multiplyColour, opacity,
               mode, rowTop, rowBottom, [h, e](uint32_t pa, uint32_t pb) {
                 const int32_t blue = static_cast<int32_t>(pb & 0xFF);
                 // Low16 keeps the product's low 16 bits before the clamp; with e = 16 and h =
                 // 118, blue 118 gives mask 0 and blue 134 gives 256, clamped to 255.
                 const int32_t mask = std::clamp(Low16(int64_t{blue - h} * e), 0, 255);
                 // A's alpha is scaled by half the mask out of 128; mask 255 with alpha 255 gives
                 // 253.
                 return WithAlpha(pa, ((pa >> 24) * static_cast<uint32_t>(mask >> 1)) >> 7);
               });
}

void TARGB8888::BlitQuadBlueMask(TARGB8888* dest, const TARGB8888* imageB,
                                 const TQuadGeometry& geometry, uint32_t addColour,
                                 uint32_t multiplyColour, int32_t opacity, int32_t factor,
                                 uint8_t mode, int32_t rowTop, int32_t rowBottom) const {
  if (!dest || !dest->bitmap_ || !bitmap_ || (opacity & 0xFF) == 0) return;
  if (factor == 0 || !imageB || !imageB->bitmap_) {
    BlitQuad(dest, geometry, addColour, multiplyColour, opacity, mode, rowTop, rowBottom);
    return;
  }
  // w is image A's weight out of 128, worked out as in BlitQuadMix.
  const int32_t w = ((255 - factor) & 0xFF) >> 1;
  DrawTwoImage(dest, *bitmap_, *imageB->bitmap_, geometry, addColour, multiplyColour, opacity,
               mode, rowTop, rowBottom, [w](uint32_t pa, uint32_t pb) {
                 const int32_t aa = static_cast<int32_t>(pa >> 24);
                 // m is B's blue scaled by A's alpha over 256; the result moves from m toward A's
                 // alpha by w/128. With aa = 255, blue 128 and factor 128: m = 127 and the alpha
                 // is 127 + (128 * 63 >> 7) = 190.
                 const int32_t m = (static_cast<int32_t>(pb & 0xFF) * aa) >> 8;
                 return WithAlpha(pa, static_cast<uint32_t>(m + (((aa - m) * w) >> 7)));
               });
}

}  // namespace zel
