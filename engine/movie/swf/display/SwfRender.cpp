/*
 * Draws a film's display lists into ARGB32 pixel buffers through cairo, and answers hit tests
 * against the same kept paths. Render fits the stage to the buffer, signs the frame so that an
 * unchanged buffer is not drawn again, then walks DrawList, DrawRange, DrawPlaced and DrawInstance
 * down to DrawCharacter or DrawEffects. Masks go through cairo groups; filters, blends and bitmap
 * caching go through separate layers. One TDrawWork budget is shared by the whole frame: each item
 * is charged before it is drawn, and once the budget is cut the rest is skipped. Paths, bitmap
 * surfaces and filtered layers are kept across frames, and unused layers are swept after each
 * drawn frame.
 */
#include "engine/movie/swf/display/SwfRender.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/movie/swf/display/SwfBitmapData.h"
#include "engine/movie/swf/display/SwfEffects.h"
#include "engine/movie/swf/display/SwfField.h"
#include "engine/movie/swf/display/SwfText.h"

namespace zel {

namespace {

// cairo_matrix_init takes xx, yx, xy, yy, x0, y0, so the point maps to x' = A·x + C·y + Tx and y'
// = B·x + D·y + Ty.
cairo_matrix_t ToCairo(const TSwfMatrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.A, m.B, m.C, m.D, m.Tx, m.Ty);
  return c;
}

// The word is packed red in the top byte down to alpha in the low byte. For example, 0xFF000080
// sets red 1, green 0, blue 0 and alpha about 0.5.
void SetColour(cairo_t* cr, uint32_t rgba) {
  cairo_set_source_rgba(cr, ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
                        ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0);
}

// Each of the four bytes is interpolated on its own and rounded. With bytes 0x00 and 0xFF at t =
// 0.5, the result is 127.5, which rounds to 128. t = 0 gives a and t = 1 gives b.
uint32_t LerpColour(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const double ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << s;
  }
  return out;
}

// All six entries are interpolated in a straight line, entry by entry, rather than as a rotation
// and a scale.
TSwfMatrix LerpMatrix(const TSwfMatrix& a, const TSwfMatrix& b, double t) {
  TSwfMatrix m;
  m.A = a.A + (b.A - a.A) * t;
  m.B = a.B + (b.B - a.B) * t;
  m.C = a.C + (b.C - a.C) * t;
  m.D = a.D + (b.D - a.D) * t;
  m.Tx = a.Tx + (b.Tx - a.Tx) * t;
  m.Ty = a.Ty + (b.Ty - a.Ty) * t;
  return m;
}

// These are the standard sRGB transfer curves, one each way. For example, an sRGB value of 0.5 is
// about 0.214 in linear light.
double ToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double ToSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

void AddStop(cairo_pattern_t* p, double offset, double r, double g, double b, double a) {
  cairo_pattern_add_color_stop_rgba(p, offset, r, g, b, a);
}

// The stops of a gradient; in linear RGB, each span is cut into steps mixed in linear light.
void AddStops(cairo_pattern_t* p, const TSwfFill& f, const TSwfCxform& cx) {
  // Applies the colour transform first, then splits the word into r, g, b, a in 0..1.
  auto rgba = [&](uint32_t c, double out[4]) {
    c = cx.Apply(c);
    for (int i = 0; i < 4; ++i) out[i] = ((c >> (24 - 8 * i)) & 0xFF) / 255.0;
  };
  // Without linear-RGB interpolation, or with fewer than two stops, each stop is added as given at
  // offset Ratio/255.
  if (f.Interpolation != 1 || f.Stops.size() < 2) {
    for (const TSwfGradientStop& s : f.Stops) {
      double c[4];
      rgba(s.Colour, c);
      AddStop(p, s.Ratio / 255.0, c[0], c[1], c[2], c[3]);
    }
    return;
  }
  // Each span between neighbouring stops becomes 17 stops. From the second span on, the first stop
  // is skipped because it repeats the previous span's last one, so three stops give 17 + 16 = 33.
  constexpr int kSteps = 16;
  for (size_t i = 0; i + 1 < f.Stops.size(); ++i) {
    double a[4], b[4];
    rgba(f.Stops[i].Colour, a);
    rgba(f.Stops[i + 1].Colour, b);
    for (int k = 0; k <= kSteps; ++k) {
      if (k == 0 && i > 0) continue;
      const double t = double(k) / kSteps;
      double c[3];
      for (int q = 0; q < 3; ++q) c[q] = ToSrgb(ToLinear(a[q]) + (ToLinear(b[q]) - ToLinear(a[q])) * t);
      // The offset moves evenly between the two stops' ratios, so each span's steps keep to that
      // span's part of the gradient.
      const double off = (f.Stops[i].Ratio + (f.Stops[i + 1].Ratio - f.Stops[i].Ratio) * t) / 255.0;
      AddStop(p, off, c[0], c[1], c[2], a[3] + (b[3] - a[3]) * t);
    }
  }
}

using TBitmapFn = std::function<cairo_surface_t*(uint16_t)>;

// Declared here because VisibleBox uses it before its body appears.
void Corners(const TSwfMatrix& m, double x0, double y0, double x1, double y1, double& ox0,
             double& oy0, double& ox1, double& oy1);

// A device box, x0 y0 x1 y1.
struct TBox {
  // Area is zero for an empty or inverted box, so callers can test for anything showing with
  // Area() > 0.
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  double Area() const { return X1 > X0 && Y1 > Y0 ? (X1 - X0) * (Y1 - Y0) : 0; }
};

// What of the path under m, grown by grow pixels, lies within the clip (the CTM identity).
TBox VisibleBox(cairo_t* cr, const TSwfPath& path, const TSwfMatrix& m, double grow) {
  // The path's twip box is turned into the device box around its four corners under m.
  TBox b;
  Corners(m, path.XMin, path.YMin, path.XMax, path.YMax, b.X0, b.Y0, b.X1, b.Y1);
  double c0, d0, c1, d1;
  cairo_clip_extents(cr, &c0, &d0, &c1, &d1);
  // Grown by grow pixels for antialiasing (and, for strokes, half the pen), then cut to the clip's
  // extents.
  b.X0 = std::max(b.X0 - grow, c0);
  b.Y0 = std::max(b.Y0 - grow, d0);
  b.X1 = std::min(b.X1 + grow, c1);
  b.Y1 = std::min(b.Y1 + grow, d1);
  return b;
}

// Gradients span -16384..16384 twips of their own square. The rasteriser takes gradient
// coordinates as 16.16 fixed point, so a point much past 32767 units from the centre is lost
// and a large area of a small gradient draws nothing: where what shows reaches well past the
// square, the gradient is built that much smaller and its matrix scaled to match.
double GradientUnit(const TSwfMatrix& inv, const TBox& shown) {
  // reach starts at 1, so the unit returned is never above 16384.
  double reach = 1;
  if (shown.Area() > 0) {
    const double xs[4] = {shown.X0, shown.X1, shown.X0, shown.X1};
    const double ys[4] = {shown.Y0, shown.Y0, shown.Y1, shown.Y1};
    for (int i = 0; i < 4; ++i) {
      double gx, gy;
      inv.Apply(xs[i], ys[i], gx, gy);
      // Example: a shown corner at gx = 65536 gives reach 4, so the unit is 4096. The stops are
      // then laid over -4096..4096 and the pattern matrix is scaled by a quarter, so the gradient
      // looks the same.
      reach = std::max({reach, std::fabs(gx) / 16384, std::fabs(gy) / 16384});
    }
  }
  // Reaches up to 1.5 keep the full square, and a non-finite reach, such as one from a huge
  // inverse, keeps it too.
  return std::isfinite(reach) && reach > 1.5 ? 16384 / reach : 16384;
}

// Sets a fill's source under the device matrix m (the CTM identity) for the device box that
// shows; false when it cannot be drawn.
bool SetFillSource(cairo_t* cr, const TSwfFill& f, const TSwfMatrix& m, const TSwfCxform& cx,
                   bool mask, const TBitmapFn& bitmap, const TBox& shown) {
  // A mask needs only coverage, so every fill becomes opaque black.
  if (mask) {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    return true;
  }
  if (f.Type == 0x00) {
    SetColour(cr, cx.Apply(f.Colour));
    return true;
  }
  TSwfMatrix inv;
  // cairo pattern matrices map device space to pattern space, so the inverse of the device-to-fill
  // matrix is needed. A singular fill matrix returns false and the fill is skipped.
  if (!(m * f.Matrix).Invert(inv)) return false;
  cairo_matrix_t pm = ToCairo(inv);
  cairo_pattern_t* p = nullptr;
  if (f.Type == 0x10 || f.Type == 0x12 || f.Type == 0x13) {
    if (f.Stops.empty()) return false;
    const double unit = GradientUnit(inv, shown);
    // cairo_matrix_multiply(&pm, &pm, &scale) applies pm first and the scale second. The device
    // point is taken into the gradient square and then shrunk to the smaller unit.
    if (unit < 16384) {
      cairo_matrix_t scale;
      cairo_matrix_init_scale(&scale, unit / 16384, unit / 16384);
      cairo_matrix_multiply(&pm, &pm, &scale);
    }
    // Type 0x10 is a linear gradient along x. 0x12 and 0x13 are radial with radius unit; for 0x13
    // the inner circle, of radius 0, sits at Focal·unit on the x axis.
    if (f.Type == 0x10)
      p = cairo_pattern_create_linear(-unit, 0, unit, 0);
    else
      p = cairo_pattern_create_radial(f.Type == 0x13 ? f.Focal * unit : 0, 0, 0, 0, 0, unit);
    AddStops(p, f, cx);
    // Spread 1 reflects, 2 repeats, and any other value pads with the end colours.
    cairo_pattern_set_extend(p, f.Spread == 1 ? CAIRO_EXTEND_REFLECT
                                : f.Spread == 2 ? CAIRO_EXTEND_REPEAT
                                                : CAIRO_EXTEND_PAD);
  } else {
    // The surface comes from the caller and is not destroyed here; the pattern holds its own
    // reference to it.
    cairo_surface_t* s = bitmap(f.BitmapId);
    if (!s) return false;
    p = cairo_pattern_create_for_surface(s);
    // Bit 0 of the type pads (clips) the bitmap instead of tiling it, and bit 1 samples nearest
    // instead of bilinear.
    cairo_pattern_set_extend(p, (f.Type & 1) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, (f.Type & 2) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  }
  cairo_pattern_set_matrix(p, &pm);
  cairo_set_source(cr, p);
  // cairo_set_source takes its own reference, so the pattern can be released here while it stays
  // the source.
  cairo_pattern_destroy(p);
  return true;
}

// The drawing work a frame may still do, in pixels of a solid fill: fills and strokes by the
// part of their box that shows, other fills, layers, masks and filters by as many as they cost
// for their size. Past the bound the rest of the frame is not drawn.
struct TDrawWork {
  // Left is the remaining budget. Cut is sticky: once set, every later Charge fails.
  int64_t Left = 0;
  bool Cut = false;
  // Example: with Left 10000, charging 5000 costs 9096 and leaves 904. The next charge of 0 costs
  // 4096, which is more than 904, so Cut is set and the frame stops.
  bool Charge(double pixels) {
    if (Cut) return false;
    // Every item costs about as much as a few thousand pixels, however small it is.
    const double n = std::min(std::max(pixels, 0.0), 1e15) + 4096;
    if (n > static_cast<double>(Left)) {
      Cut = true;
      Left = 0;
      return false;
    }
    Left -= static_cast<int64_t>(n);
    return true;
  }
};

// What a pixel of a fill costs, against a solid one: radial gradients are worked out pixel by
// pixel, bitmaps are sampled.
double FillWeight(const TSwfFill& f, bool mask) {
  // The weights only compare fills with one another. A solid fill or any mask costs 1, a linear
  // gradient 2, a radial or focal gradient 100, and a bitmap 10.
  if (mask || f.Type == 0x00) return 1;
  if (f.Type == 0x10) return 2;
  if (f.Type == 0x12 || f.Type == 0x13) return 100;
  return 10;
}

// A shape's solid fills as sources, each kept with the colour it was made for: setting a kept
// source makes and frees no pattern, as setting a colour does for every fill.
class TSolidSources {
 public:
  // Copying is deleted because the destructor frees every kept pattern, and two owners would free
  // each one twice.
  TSolidSources() = default;
  TSolidSources(const TSolidSources&) = delete;
  TSolidSources& operator=(const TSolidSources&) = delete;
  ~TSolidSources() {
    for (auto& s : kept_)
      if (s.second) cairo_pattern_destroy(s.second);
  }
  // style is a fill's index. A pattern is made again only when the colour for that index changes,
  // for example when the transform applied to it changes.
  void Set(cairo_t* cr, size_t style, uint32_t rgba) {
    // New slots start empty with no pattern, so the first Set for a style always creates one.
    if (style >= kept_.size()) kept_.resize(style + 1, {0, nullptr});
    auto& s = kept_[style];
    if (!s.second || s.first != rgba) {
      if (s.second) cairo_pattern_destroy(s.second);
      s = {rgba, cairo_pattern_create_rgba(((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
                                           ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0)};
    }
    cairo_set_source(cr, s.second);
  }

 private:
  // Indexed by fill style index: the colour each pattern was made for and the pattern itself.
  std::vector<std::pair<uint32_t, cairo_pattern_t*>> kept_;
};

// Fills and strokes a shape's kept paths: one fill per style, whatever its edges. Solid fills
// take their sources from solids when given.
void DrawPaths(cairo_t* cr, const TSwfShapePaths& paths, const std::vector<TSwfFill>& fills,
               const std::vector<TSwfLine>& lines, bool winding, const TSwfMatrix& m,
               const TSwfCxform& cx, bool mask, const TBitmapFn& bitmap, TDrawWork& work,
               TSolidSources* solids = nullptr) {
  // One fill rule holds for all of this shape's fills.
  cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  // The square root of the determinant is the mean of the two axis scales and sets line widths.
  // Scales of 2 and 0.5 give 1.
  const double scale = std::sqrt(std::fabs(m.A * m.D - m.B * m.C));
  // Pieces and lengths as the longer axis stretches them.
  const double stretch = std::max(std::hypot(m.A, m.B), std::hypot(m.C, m.D));
  // Index f of paths.Fills is fill style f + 1. Styles with no path, or beyond either list, are
  // skipped.
  for (size_t f = 0; f < paths.Fills.size() && f < fills.size(); ++f) {
    if (paths.Fills[f].Empty()) continue;
    // Grown by one pixel for antialiased edges.
    const TBox shown = VisibleBox(cr, paths.Fills[f], m, 1);
    if (shown.Area() <= 0) continue;
    // When the budget runs out, the shape and the rest of the frame are left undrawn.
    if (!work.Charge(shown.Area() * FillWeight(fills[f], mask) + PathDrawWork(paths.Fills[f], stretch, 0)))
      return;
    // The solid cache is given the colour after the transform, so a new colour transform remakes
    // that style's pattern.
    if (solids && !mask && fills[f].Type == 0x00)
      solids->Set(cr, f, cx.Apply(fills[f].Colour));
    else if (!SetFillSource(cr, fills[f], m, cx, mask, bitmap, shown))
      continue;
    // Append adds to the current path, so the path is cleared first.
    cairo_new_path(cr);
    paths.Fills[f].Append(cr, m);
    cairo_fill(cr);
  }
  // Strokes add nothing to a mask; only fills make its coverage.
  if (mask) return;
  for (size_t l = 0; l < paths.Lines.size() && l < lines.size(); ++l) {
    if (paths.Lines[l].Empty()) continue;
    const TSwfLine& line = lines[l];
    // A stroke is at least one device pixel wide. For example, a 20-twip line at 0.05 pixels per
    // twip is 1 pixel, and a width of 0 also draws 1 pixel.
    const double width = std::max(1.0, line.Width * scale);
    // The box grows by half the pen plus one pixel of antialiasing.
    const TBox shown = VisibleBox(cr, paths.Lines[l], m, width / 2 + 1);
    if (shown.Area() <= 0) continue;
    if (!work.Charge(shown.Area() * (line.HasFill ? FillWeight(line.Fill, false) : 1) +
                     PathDrawWork(paths.Lines[l], stretch, width)))
      return;
    cairo_new_path(cr);
    paths.Lines[l].Append(cr, m);
    // A line fill of type 0 uses the line colour. Any other fill type uses a pattern, and falls
    // back to the line colour if the pattern cannot be made.
    if (line.HasFill && line.Fill.Type != 0) {
      if (!SetFillSource(cr, line.Fill, m, cx, false, bitmap, shown)) SetColour(cr, cx.Apply(line.Colour));
    } else {
      SetColour(cr, cx.Apply(line.Colour));
    }
    cairo_set_line_width(cr, width);
    // Every stroke gets round caps and round joins.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  // Leaves no path behind for the next draw or hit test on this context.
  cairo_new_path(cr);
}

// Returns the axis-aligned box around the four transformed corners. Under a rotation this box is
// larger than the rectangle itself.
void Corners(const TSwfMatrix& m, double x0, double y0, double x1, double y1, double& ox0,
             double& oy0, double& ox1, double& oy1) {
  const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  ox0 = oy0 = HUGE_VAL;
  ox1 = oy1 = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    double x, y;
    m.Apply(xs[i], ys[i], x, y);
    ox0 = std::min(ox0, x);
    oy0 = std::min(oy0, y);
    ox1 = std::max(ox1, x);
    oy1 = std::max(oy1, y);
  }
}

// What a filter costs over a layer of so many pixels, against a solid fill of them: each
// pixel is taken apart and put together again, and each blur pass goes over it both ways.
double FilterWork(const TSwfFilter& f, double pixels) {
  // Passes are held to 1..kMaxFilterPasses and convolution sides to 1..kMaxConvolutionSide, so odd
  // counts cannot make the cost zero or unbounded.
  const double passes = std::clamp<int>(f.Passes, 1, kMaxFilterPasses);
  switch (f.Kind) {
    case TSwfFilter::ColourMatrix: return 60 * pixels;
    case TSwfFilter::Convolution:
      return pixels * 20 * std::clamp<int>(f.MatrixX, 1, kMaxConvolutionSide) *
             std::clamp<int>(f.MatrixY, 1, kMaxConvolutionSide);
    case TSwfFilter::Bevel:
    // Example: a two-pass blur over 1000 pixels costs 1000 × (150 + 80) = 230000. A bevel costs
    // 150 more per pixel than that.
    case TSwfFilter::GradientBevel: return pixels * (300 + 40 * passes);
    default: return pixels * (150 + 40 * passes);
  }
}

// The area of a rectangle of twips under m that lies within the clip (the CTM identity).
double ClippedArea(cairo_t* cr, const TSwfMatrix& m, const TSwfRect& r) {
  // Same as VisibleBox without the growth, for a plain rectangle.
  TBox b;
  Corners(m, r.XMin, r.YMin, r.XMax, r.YMax, b.X0, b.Y0, b.X1, b.Y1);
  double c0, d0, c1, d1;
  cairo_clip_extents(cr, &c0, &d0, &c1, &d1);
  b.X0 = std::max(b.X0, c0);
  b.Y0 = std::max(b.Y0, d0);
  b.X1 = std::min(b.X1, c1);
  b.Y1 = std::min(b.Y1, d1);
  return b.Area();
}

// Folds v into h. Order matters, so the same values mixed in another order give another hash.
inline void Mix(uint64_t& h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
}
inline void MixD(uint64_t& h, double d) {
  uint64_t v;
  // The double's exact bits are mixed, so values that compare equal but differ in bits, such as
  // 0.0 and -0.0, hash differently.
  std::memcpy(&v, &d, 8);
  Mix(h, v);
}
void MixString(uint64_t& h, const std::string& s) {
  // The string's bytes are hashed with an xor-then-multiply loop, and its length is folded in as
  // well.
  uint64_t f = 1469598103934665603ull;
  for (unsigned char c : s) f = (f ^ c) * 1099511628211ull;
  Mix(h, f ^ s.size());
}
void MixFilters(uint64_t& h, const std::vector<TSwfFilter>& filters) {
  // The count goes first, so a list of filters cannot hash like a shorter list with the same
  // leading entries.
  Mix(h, filters.size());
  for (const TSwfFilter& f : filters) {
    Mix(h, f.Kind);
    Mix(h, f.Colour);
    Mix(h, f.Highlight);
    MixD(h, f.BlurX);
    MixD(h, f.BlurY);
    MixD(h, f.Angle);
    MixD(h, f.Distance);
    MixD(h, f.Strength);
    // The four flags take bits 0..3 and the pass count starts at bit 8, so none of them overlap.
    Mix(h, (f.Inner << 0) | (f.Knockout << 1) | (f.CompositeSource << 2) | (f.OnTop << 3) |
               (uint64_t{f.Passes} << 8));
    // Each gradient stop's two parts are packed into one 64-bit value.
    for (auto& s : f.Stops) Mix(h, (uint64_t{s.first} << 32) | s.second);
    for (float v : f.Matrix) MixD(h, v);
  }
}
void MixMatrix(uint64_t& h, const TSwfMatrix& m) {
  MixD(h, m.A);
  MixD(h, m.B);
  MixD(h, m.C);
  MixD(h, m.D);
  MixD(h, m.Tx);
  MixD(h, m.Ty);
}
void MixCxform(uint64_t& h, const TSwfCxform& c) {
  // Each channel's multiplier and addend are cut to 32 bits and packed together.
  for (int i = 0; i < 4; ++i) Mix(h, (uint64_t(uint32_t(c.Mult[i])) << 32) | uint32_t(c.Add[i]));
}

}  // namespace

// Copied for each group, mask or layer so that each copy can have its own context, mask mode and
// bounds while all share the one Work.
struct TSwfRenderer::TDraw {
  cairo_t* Cr = nullptr;
  bool Mask = false;         // drawing a mask's shape: coverage only
  bool LayerParent = false;  // drawing into a layer that alpha and erase act on
  double Scale = 1;          // film pixels to device pixels
  TSwfMatrix View;           // stage to device
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // where drawing can show, device pixels
  TDrawWork* Work = nullptr;  // the frame's, shared by its layers
  // A group of the size of what can show, pushed and composited: paid for first.
  bool ChargeGroup() const { return Work->Charge(2 * std::max(0.0, X1 - X0) * std::max(0.0, Y1 - Y0)); }
};

// One per character id: the path plan, a plain shape's paths, recently used morph ratios and a
// font's glyphs.
struct TSwfRenderer::TKept {
  bool Planned = false;
  bool Shaped = false;  // Shape holds a plain shape's paths
  TSwfPathPlan Plan;
  TSwfShapePaths Shape;
  // Holds at most kMaxKeptMorphRatios entries; the entry used longest ago is dropped first.
  std::vector<std::pair<uint16_t, std::unique_ptr<TSwfShapePaths>>> Ratios;  // most recent first
  std::vector<std::unique_ptr<TSwfShapePaths>> Glyphs;
  TSolidSources Solids;  // a shape's
};

// Layers of placements that cache their picture (filters, bitmap caching), kept while what
// they draw stays the same.
struct TSwfRenderer::TLayerCache {
  // A layer's picture with its signature and device position. Used marks that the entry was
  // reached since the last Sweep.
  struct TEntry {
    uint64_t Signature = 0;
    int32_t X = 0, Y = 0;
    TSwfPixels Pic;
    bool Used = false;
  };
  // Keyed by the address of the placement that caches.
  std::unordered_map<const void*, TEntry> Entries;
  // The total of every entry's Pic.Px size, checked against kMaxCachedLayerPixels.
  size_t Pixels = 0;
  void Clear() {
    Entries.clear();
    Pixels = 0;
  }
  // Drops entries not used since the last call.
  void Sweep() {
    // Two phases: an entry used during the frame survives and is unmarked, and one not used is
    // dropped with its pixels.
    for (auto it = Entries.begin(); it != Entries.end();) {
      if (!it->second.Used) {
        Pixels -= it->second.Pic.Px.size();
        it = Entries.erase(it);
      } else {
        it->second.Used = false;
        ++it;
      }
    }
  }
};

// Bitmaps as cairo surfaces, made once per bitmap and colour transform.
struct TSwfRenderer::TBitmapCache {
  // Keyed by bitmap id and a string of the colour transform. An identity transform adds nothing to
  // the key, so all plain uses share one surface.
  std::map<std::pair<uint16_t, std::string>, cairo_surface_t*> Surfaces;
  // The words each surface is made over. cairo does not copy them, so Clear destroys the surfaces
  // before freeing these.
  std::map<std::pair<uint16_t, std::string>, std::vector<uint32_t>> Pixels;
  size_t Kept = 0;  // pixels of the copies held
  ~TBitmapCache() { Clear(); }
  void Clear() {
    for (auto& s : Surfaces) cairo_surface_destroy(s.second);
    Surfaces.clear();
    Pixels.clear();
    Kept = 0;
  }
  // Returns an existing surface when the id and transform match. Otherwise it copies the pixels,
  // recolours them when needed, and makes a surface over the copy.
  cairo_surface_t* Get(uint16_t id, const TSwfBitmap& bmp, const TSwfCxform& cx) {
    std::string k;
    if (!cx.Identity())
      for (int i = 0; i < 4; ++i) k += std::to_string(cx.Mult[i]) + "," + std::to_string(cx.Add[i]) + ";";
    auto it = Surfaces.find({id, k});
    if (it != Surfaces.end()) return it->second;
    // A picture whose colour changes every frame would otherwise leave a copy per colour.
    if (Surfaces.size() > 256 || Kept + bmp.Pixels.size() > kMaxCachedBitmapPixels) Clear();
    // Map nodes do not move, so px.data() stays valid for the surface while the entry lives.
    std::vector<uint32_t>& px = Pixels[{id, k}];
    px = bmp.Pixels;
    Kept += px.size();
    if (!cx.Identity()) {
      // The words are taken as premultiplied ARGB. Each pixel is divided by its alpha, transformed
      // as RGBA, and multiplied again with rounding.
      for (uint32_t& p : px) {
        const uint32_t a = p >> 24;
        // Example: 0x80404040 has alpha 128, and a channel of 64 becomes 64 × 255 / 128 = 127.
        // Going back, (127 × 128 + 127) / 255 gives 64 again.
        auto un = [&](int s) { return a ? std::min<uint32_t>(((p >> s) & 0xFF) * 255 / a, 255) : 0u; };
        const uint32_t rgba = cx.Apply((un(16) << 24) | (un(8) << 16) | (un(0) << 8) | a);
        const uint32_t na = rgba & 0xFF;
        auto pm = [&](int s) { return (((rgba >> s) & 0xFF) * na + 127) / 255; };
        p = (na << 24) | (pm(24) << 16) | (pm(16) << 8) | pm(8);
      }
    }
    // The stride is Width × 4, which matches the tightly packed copy.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, bmp.Width, bmp.Height,
        bmp.Width * 4);
    Surfaces[{id, k}] = s;
    return s;
  }
};

struct TSwfRenderer::THitContext {
  // A 1×1 A8 surface only gives the hit tests a context to build and flatten paths in; nothing is
  // drawn on it.
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* Cr = cairo_create(Surface);
  ~THitContext() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
};

TSwfRenderer::TSwfRenderer(const TSwfMovie& movie)
    : movie_(movie),
      bitmaps_(std::make_unique<TBitmapCache>()),
      layers_(std::make_unique<TLayerCache>()),
      hit_(std::make_unique<THitContext>()) {}
TSwfRenderer::~TSwfRenderer() = default;

// The pixels held by the bitmap copies, not by the surfaces themselves.
size_t TSwfRenderer::CachedBitmapPixels() const { return bitmaps_->Kept; }

// Drops every cache. Resetting lastPixels_ makes the next Render draw even if its signature
// matches.
void TSwfRenderer::Clear() {
  bitmaps_->Clear();
  kept_.clear();
  slots_.clear();
  slotsFor_ = kNoSlots;
  layers_->Clear();
  lastPixels_ = nullptr;
}

// ---- Kept paths

const TSwfRenderer::TSlot* TSwfRenderer::Slot(uint16_t id) const {
  // slots_ is indexed directly by character id, up to the largest id in the map. Ids with no
  // character keep a null Ch.
  if (slotsFor_ != movie_.Characters.size()) {
    // Made again whenever the film's characters changed in number; the kept paths stay.
    const size_t ids = movie_.Characters.empty() ? 0 : size_t{movie_.Characters.rbegin()->first} + 1;
    slots_.assign(ids, {});
    for (const auto& [at, ch] : movie_.Characters) {
      const TSwfShape* shape = ch.Kind == TSwfCharacter::Shape ? ch.ShapeData.get() : nullptr;
      // Kept starts null here and is filled from kept_ below, so kept paths survive a rebuild.
      slots_[at] = {&ch, nullptr, shape, ch.Kind, ch.HasGrid};
    }
    for (const auto& [at, k] : kept_)
      if (at < slots_.size()) slots_[at].Kept = k.get();
    slotsFor_ = movie_.Characters.size();
  }
  // Ids past the end, and ids with no character, give null.
  return id < slots_.size() && slots_[id].Ch ? &slots_[id] : nullptr;
}

const TSwfCharacter* TSwfRenderer::Character(uint16_t id) const {
  const TSlot* slot = Slot(id);
  return slot ? slot->Ch : nullptr;
}

TSwfRenderer::TKept& TSwfRenderer::Kept(uint16_t id) {
  // Slot is a const member over a mutable table, so the cast lets Kept store its pointer back in
  // the slot.
  TSlot* slot = const_cast<TSlot*>(Slot(id));
  if (slot && slot->Kept) return *slot->Kept;
  // kept_ holds unique_ptrs, so the TKept's address stays fixed when other ids are added.
  std::unique_ptr<TKept>& k = kept_[id];
  if (!k) k = std::make_unique<TKept>();
  // Later lookups of this id then find the TKept through the slot without searching the map.
  if (slot) slot->Kept = k.get();
  return *k;
}

const TSwfShapePaths* TSwfRenderer::Paths(uint16_t id, const TSwfCharacter& ch, uint16_t ratio) {
  TKept* k = &Kept(id);
  // A shape's paths, once made, are had without reading its character.
  if (k->Planned && k->Shaped) return &k->Shape;
  if (ch.Kind == TSwfCharacter::Shape) {
    if (!k->Planned) {
      const TSwfShape& s = *ch.ShapeData;
      k->Plan = PlanPaths(s.Edges, s.Fills.size(), s.Lines.size());
      k->Shape = BuildPaths(k->Plan, s.Edges);
      // A plain shape's paths never change after this, so the plan is freed. A morph keeps its
      // plan to rebuild each ratio.
      k->Plan = TSwfPathPlan{};  // a shape needs its plan no more
      k->Planned = k->Shaped = true;
    }
    return &k->Shape;
  }
  if (ch.Kind != TSwfCharacter::Morph) return nullptr;
  const TSwfMorph& mo = *ch.MorphData;
  if (!k->Planned) {
    k->Plan = PlanPaths(mo.StartEdges, mo.StartFills.size(), mo.StartLines.size());
    k->Planned = true;
  }
  // Moving a found ratio to the front keeps the list in most-recent-first order, so the least
  // recent ratio is the one popped.
  for (size_t i = 0; i < k->Ratios.size(); ++i)
    if (k->Ratios[i].first == ratio) {
      if (i > 0) std::rotate(k->Ratios.begin(), k->Ratios.begin() + i, k->Ratios.begin() + i + 1);
      return k->Ratios.front().second.get();
    }
  auto paths = std::make_unique<TSwfShapePaths>(
      BuildMorphPaths(k->Plan, mo.StartEdges, mo.EndEdges, ratio / 65535.0));
  k->Ratios.insert(k->Ratios.begin(), {ratio, std::move(paths)});
  if (k->Ratios.size() > kMaxKeptMorphRatios) k->Ratios.pop_back();
  return k->Ratios.front().second.get();
}

const TSwfShapePaths* TSwfRenderer::GlyphPaths(uint16_t fontId, const TSwfFont& font,
                                               uint32_t index) {
  if (index >= font.Glyphs.size()) return nullptr;
  // A font's glyphs live in the TKept of the font's own id.
  TKept* k = &Kept(fontId);
  // resize keeps glyphs already built when the count grows.
  if (k->Glyphs.size() != font.Glyphs.size()) k->Glyphs.resize(font.Glyphs.size());
  std::unique_ptr<TSwfShapePaths>& g = k->Glyphs[index];
  if (!g) {
    const TSwfShape& s = font.Glyphs[index];
    // Each glyph is planned with one fill style and no lines, so its outline is Fills[0]. The plan
    // is not kept.
    g = std::make_unique<TSwfShapePaths>(BuildPaths(PlanPaths(s.Edges, 1, 0), s.Edges));
  }
  return g.get();
}

// ---- Hit tests

namespace {

// Whether the point lies inside the flattened path in cr: the edges crossing its row, each
// taken from its top down to just above its bottom, wind around it when they pass on its left.
// A point on a left or bottom edge is outside, one on a right or top edge inside.
bool InsideFlat(cairo_t* cr, double x, double y) {
  // The path is flattened under the identity CTM, so its points are device points and no curves
  // remain.
  cairo_path_t* path = cairo_copy_path_flat(cr);
  if (!path) return false;
  int winding = 0;
  double sx = 0, sy = 0, px = 0, py = 0;
  bool open = false;
  auto edge = [&](double x0, double y0, double x1, double y1) {
    // Horizontal edges never cross a row and are skipped.
    if (y0 == y1) return;
    const bool down = y0 < y1;
    const double top = down ? y0 : y1, bottom = down ? y1 : y0;
    // The half-open range [top, bottom) counts a vertex shared by two edges only once.
    if (!(y >= top && y < bottom)) return;
    // Example: a square (0,0), (10,0), (10,10), (0,10) closed. For the point (5,5), only the
    // closing edge x = 0 lies to its left, and it runs up, so winding is -1 and the point is
    // inside.
    if (x0 + (y - y0) * (x1 - x0) / (y1 - y0) < x) winding += down ? 1 : -1;
  };
  // header.length counts the header and its points, so i always lands on the next header.
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& h = path->data[i];
    switch (h.header.type) {
      case CAIRO_PATH_MOVE_TO:
        // A new move ends the previous contour, which is closed with an implicit edge back to its
        // start.
        if (open) edge(px, py, sx, sy);
        sx = px = path->data[i + 1].point.x;
        sy = py = path->data[i + 1].point.y;
        open = true;
        break;
      case CAIRO_PATH_LINE_TO:
        edge(px, py, path->data[i + 1].point.x, path->data[i + 1].point.y);
        px = path->data[i + 1].point.x;
        py = path->data[i + 1].point.y;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        edge(px, py, sx, sy);
        px = sx;
        py = sy;
        break;
      // Curves cannot appear in a flattened path; any other entry type adds no edge.
      default:
        break;
    }
  }
  // The last contour is closed the same way if the path ends without a close.
  if (open) edge(px, py, sx, sy);
  cairo_path_destroy(path);
  return winding != 0;
}

// Whether the point (device) lies in one of the fills of the paths under m; lx ly the point in
// the paths' space, for the paths' own boxes.
bool HitFills(cairo_t* cr, const TSwfShapePaths& paths, const TSwfMatrix& m, double x, double y,
              double lx, double ly) {
  // Only the styles whose bounds hold the point are asked.
  for (const TSwfPath& p : paths.Fills) {
    // The box test in the paths' own space means a fill's path is built only when the point can
    // lie in it.
    if (p.Empty() || !p.Contains(lx, ly)) continue;
    cairo_new_path(cr);
    p.Append(cr, m);
    // The first fill that holds the point answers true; strokes are never tested.
    if (InsideFlat(cr, x, y)) {
      cairo_new_path(cr);
      return true;
    }
  }
  cairo_new_path(cr);
  return false;
}

}  // namespace

bool TSwfRenderer::HitDrawing(const TSwfDrawing& drawing, const TSwfMatrix& m, double x, double y) {
  // An empty drawing never hits, and a singular matrix cannot map the point back, so it misses.
  if (!drawing.Any) return false;
  TSwfMatrix inv;
  if (!m.Invert(inv)) return false;
  double lx, ly;
  inv.Apply(x, y, lx, ly);
  // The drawing's own box, in its local units, is checked before its fills.
  if (lx < drawing.X0 || lx > drawing.X1 || ly < drawing.Y0 || ly > drawing.Y1) return false;
  return HitFills(hit_->Cr, DrawingPaths(drawing), m, x, y, lx, ly);
}

bool TSwfRenderer::HitCharacter(uint16_t id, const TSwfMatrix& m, double x, double y, int depth,
                                uint16_t ratio) {
  // The depth bound stops recursion through sprites that place each other.
  if (depth > kMaxDrawDepth) return false;
  const TSwfCharacter* found = Character(id);
  if (!found) return false;
  const TSwfCharacter& ch = *found;
  TSwfMatrix inv;
  if (!m.Invert(inv)) return false;
  double lx, ly;
  // lx, ly is the point in the character's space.
  inv.Apply(x, y, lx, ly);
  // Takes the point into a text block's own space through its local matrix before the rectangle
  // test.
  auto inRect = [&](const TSwfRect& b, const TSwfMatrix& local) {
    TSwfMatrix li;
    if (!local.Invert(li)) return false;
    double px, py;
    li.Apply(lx, ly, px, py);
    return px >= b.XMin && px <= b.XMax && py >= b.YMin && py <= b.YMax;
  };
  switch (ch.Kind) {
    case TSwfCharacter::Shape:
    case TSwfCharacter::Morph: {
      // A plain shape always uses ratio 0 because only one set of its paths is kept.
      const TSwfShapePaths* paths = Paths(id, ch, ch.Kind == TSwfCharacter::Morph ? ratio : 0);
      return paths && HitFills(hit_->Cr, *paths, m, x, y, lx, ly);
    }
    case TSwfCharacter::Text:
      // Text and edit fields hit anywhere in their rectangle, not just on glyphs.
      return inRect(ch.TextData->Bounds, ch.TextData->Matrix);
    case TSwfCharacter::EditText:
      return inRect(ch.EditTextData->Bounds, TSwfMatrix{});
    case TSwfCharacter::Sprite: {
      // A sprite as a hit area: its first frame's shapes.
      if (ch.SpriteData->Frames.empty()) return false;
      // Only placements that name a character are tested, each under its own matrix.
      for (const TSwfControl& c : ch.SpriteData->Frames[0].Controls)
        if (c.Kind == TSwfControl::Place && c.HasCharacter &&
            HitCharacter(c.CharacterId, m * c.Matrix, x, y, depth + 1))
          return true;
      return false;
    }
    default:
      return false;
  }
}

bool TSwfRenderer::FindButton(TSwfClip& clip, const TSwfMatrix& m, double x, double y,
                              TSwfClip*& owner, TSwfInstance*& button, int depth) {
  // The depth bound stops recursion through nested clips and button states.
  if (depth > kMaxDrawDepth) return false;
  // Walks from the highest depth down, so the topmost button under the point wins.
  for (auto it = clip.DisplayList.rbegin(); it != clip.DisplayList.rend(); ++it) {
    TSwfInstance& inst = it->second;
    // Hidden placements and mask layers cannot be buttons or contain them.
    if (!inst.Visible || inst.ClipDepth) continue;
    const TSwfMatrix im = m * inst.Matrix;
    if (inst.Clip) {
      // Clips hold buttons in their own lists. A clip holding a loaded film draws from that film's
      // characters, so it is not searched here.
      if (!inst.Clip->Film && FindButton(*inst.Clip, im, x, y, owner, button, depth + 1)) return true;
      continue;
    }
    const TSwfCharacter* ch = Character(inst.CharacterId);
    if (!ch || ch->Kind != TSwfCharacter::Button) continue;
    // A button inside the button's state answers before it.
    if (inst.States && FindButton(*inst.States, im, x, y, owner, button, depth + 1)) return true;
    // Only records with state bit 8 are tested, the area a button is hit in. owner and button are
    // written only on a hit.
    for (const TSwfButtonRecord& r : ch->ButtonData->Records)
      if ((r.States & 8) && HitCharacter(r.CharacterId, im * r.Matrix, x, y, depth + 1)) {
        owner = &clip;
        button = &inst;
        return true;
      }
  }
  return false;
}

// ---- What a frame draws

void TSwfRenderer::SignCharacter(uint64_t& h, uint16_t id, const TSwfClip& clip, int depth) const {
  const TSlot* slot = Slot(id);
  // An edit field's text can change through its variable without any change to the list, so the
  // text it now shows is hashed.
  if (slot && slot->Kind == TSwfCharacter::EditText)
    MixString(h, FieldText(clip, *slot->Ch->EditTextData));
  (void)depth;
}

void TSwfRenderer::Sign(uint64_t& h, const TSwfClip& clip, int depth) const {
  if (depth > kMaxDrawDepth) return;
  if (clip.Drawing) {
    // A drawing is told apart by its address and version, which covers drawings the actions
    // replace or change.
    Mix(h, reinterpret_cast<uintptr_t>(clip.Drawing.get()));
    Mix(h, clip.Drawing->Version);
  }
  Mix(h, clip.DisplayList.size());
  for (const auto& [at, inst] : clip.DisplayList) {
    // Depth takes bits 32 and up, the character id bits 16..31, and the ratio the low 16 bits.
    Mix(h, (uint64_t{static_cast<uint32_t>(at)} << 32) | (uint64_t{inst.CharacterId} << 16) | inst.Ratio);
    // Everything that decides whether or how the placement draws is mixed in: mask depth,
    // visibility, button state, blend and caching.
    Mix(h, (uint64_t{inst.ClipDepth} << 16) | (uint64_t{inst.Visible} << 8) | inst.ButtonState);
    Mix(h, (uint64_t{inst.BlendMode} << 8) | inst.CacheAsBitmap);
    MixMatrix(h, inst.Matrix);
    MixCxform(h, inst.Cxform);
    if (!inst.Filters.empty()) MixFilters(h, inst.Filters);
    // The bitmap's address is shifted so its low bit can take the version without matching another
    // bitmap's address.
    if (inst.Bitmap) Mix(h, (reinterpret_cast<uintptr_t>(inst.Bitmap.get()) << 1) ^ inst.Bitmap->Version);
    if (inst.Clip) {
      // A mask set by the actions is signed where it lies on the list; which one it is and
      // where it is count here.
      TSwfMatrix mm;
      auto mask = inst.Clip->Mask.lock();
      // The mask's place comes from its ancestors' matrices, so moving any of them changes the
      // signature.
      if (mask && mask->Owner && PlacedMatrix(*mask, TSwfMatrix{}, mm)) {
        Mix(h, reinterpret_cast<uintptr_t>(mask.get()));
        MixMatrix(h, mm);
      }
      auto of = inst.Clip->MaskOf.lock();
      // Whether this clip serves as another's mask decides whether it is drawn on its own at all.
      Mix(h, of && of->Owner ? 1 : 0);
      Sign(h, *inst.Clip, depth + 1);
    } else if (inst.Field) {
      const TSwfField& f = *inst.Field;
      // A live field is signed by the text it shows and all the colours, flags and size that draw
      // it.
      MixString(h, FieldText(clip, f.Def));
      Mix(h, (uint64_t{f.Def.Colour} << 32) | f.BackgroundColour);
      Mix(h, (uint64_t{f.BorderColour} << 8) | (uint64_t{f.Background} << 1) | f.Def.Border);
      Mix(h, (uint64_t{static_cast<uint32_t>(f.Def.Bounds.XMax)} << 32) | static_cast<uint32_t>(f.Def.Bounds.YMax));
      Mix(h, (uint64_t{f.Def.Height} << 8) | f.Def.Align);
    } else {
      SignCharacter(h, inst.CharacterId, clip, depth);
    }
  }
}

// ---- Drawing

bool TSwfRenderer::Render(const TSwfClip* root, bool visible, uint32_t* pixels, int32_t width,
                          int32_t height, int32_t stride, TSwfMatrix* view) {
  // An empty buffer draws nothing and reports no change.
  if (width <= 0 || height <= 0) return false;
  TSwfMatrix v;
  double sx0 = 0, sy0 = 0, sw = 0, sh = 0, scale = 1;
  if (root) {
    const TSwfRect& st = movie_.Stage;
    // The stage is in twips; dividing by 20 gives its size in film pixels.
    const double w = (st.XMax - st.XMin) / 20.0, h = (st.YMax - st.YMin) / 20.0;
    // The stage fits the buffer without distortion and is centred. Example: a 550×400 stage in
    // 1100×600 gives scale min(2, 1.5) = 1.5, drawn 825×600 with 137.5 pixels each side.
    scale = std::min(width / w, height / h);
    // v.A and v.D take twips straight to device pixels.
    v.A = v.D = scale / 20.0;
    v.Tx = (width - w * scale) / 2 - st.XMin * v.A;
    v.Ty = (height - h * scale) / 2 - st.YMin * v.D;
    // Scripts may move, scale and turn the root itself.
    if (root->Owner) v = v * root->Owner->Matrix;
    if (view) *view = v;
    sx0 = (width - w * scale) / 2;
    sy0 = (height - h * scale) / 2;
    sw = w * scale;
    sh = h * scale;
  }
  // A frame that draws what the buffer already shows is not drawn again.
  uint64_t sig = 0x5157u;
  Mix(sig, root ? 1 : 0);
  Mix(sig, visible);
  if (root && visible) Sign(sig, *root, 0);
  if (root && visible && root->Owner) MixMatrix(sig, root->Owner->Matrix);
  // A frame is skipped only when both the buffer and the signature match the last drawn frame;
  // false tells the caller nothing changed.
  if (pixels == lastPixels_ && width == lastW_ && height == lastH_ && stride == lastStride_ &&
      sig == lastSignature_)
    return false;
  lastCut_ = false;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* cr = cairo_create(surface);
  const uint32_t bg = root ? movie_.Background : 0xFFFFFFFF;
  // SOURCE replaces everything the buffer held, alpha included. OR-ing 0xFF makes the background
  // opaque, and with no root the buffer turns white.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColour(cr, bg | 0xFF);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (root) {
    // The stage is cut to its rectangle, as the control shows it.
    cairo_rectangle(cr, sx0, sy0, sw, sh);
    cairo_clip(cr);
    if (visible) {
      TDrawWork work;
      work.Left = kMaxDrawWork;
      TDraw d;
      d.Work = &work;
      d.Cr = cr;
      d.Scale = scale;
      // The bounds in which drawing can show are whole pixels inside the buffer.
      d.X0 = std::max(0.0, std::floor(sx0));
      d.Y0 = std::max(0.0, std::floor(sy0));
      d.X1 = std::min<double>(width, std::ceil(sx0 + sw));
      d.Y1 = std::min<double>(height, std::ceil(sy0 + sh));
      d.View = v;
      // The owner's colour transform tints the whole root.
      DrawList(d, *root, v, root->Owner ? root->Owner->Cxform : TSwfCxform{}, 0);
      lastCut_ = work.Cut;
    }
  }
  cairo_destroy(cr);
  // Flushing before the surface goes makes sure every pixel is in the caller's buffer.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // Only a frame that was actually drawn sweeps the layer cache. Frames skipped above keep every
  // entry.
  layers_->Sweep();
  lastPixels_ = pixels;
  lastW_ = width;
  lastH_ = height;
  lastStride_ = stride;
  lastSignature_ = sig;
  return true;
}

void TSwfRenderer::DrawInto(const TSwfClip* clip, const TSwfBitmapData* bitmap, const TSwfMatrix& m,
                            const TSwfCxform& cx, uint32_t* pixels, int32_t w, int32_t h,
                            const int32_t* cut, bool smoothing) {
  if (w <= 0 || h <= 0 || (!clip && !bitmap)) return;
  // The buffer is taken as tightly packed (stride w × 4) and drawn over as it is, without
  // clearing.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  cairo_t* cr = cairo_create(surface);
  TDraw d;
  TDrawWork work;
  work.Left = kMaxDrawWork;
  d.Work = &work;
  d.Cr = cr;
  // For a clip, m maps twips, so × 20 gives device pixels per film pixel. For a bitmap, m already
  // maps its pixels.
  d.Scale = std::sqrt(std::fabs(m.A * m.D - m.B * m.C)) * (clip ? 20 : 1);
  d.X0 = 0;
  d.Y0 = 0;
  d.X1 = w;
  d.Y1 = h;
  if (cut) {
    // cut is x, y, width, height in buffer pixels. It clips the drawing and narrows the layer
    // bounds.
    cairo_rectangle(cr, cut[0], cut[1], cut[2], cut[3]);
    cairo_clip(cr);
    d.X0 = std::max(0, cut[0]);
    d.Y0 = std::max(0, cut[1]);
    // The sum is taken in double so that large cut values cannot overflow int.
    d.X1 = std::min<double>(w, double(cut[0]) + cut[2]);
    d.Y1 = std::min<double>(h, double(cut[1]) + cut[3]);
  }
  if (d.X1 > d.X0 && d.Y1 > d.Y0) {
    if (clip) {
      // Masks keep their places on the stage, taken as the bitmap's space whatever the drawn
      // clip's own place.
      d.View = m;
      TSwfMatrix mm;
      auto mask = clip->Mask.lock();
      // The mask is drawn only if it is placed and both groups fit the budget; otherwise the clip
      // is drawn without it.
      if (mask && mask->Owner && PlacedMatrix(*mask, d.View, mm) && d.ChargeGroup() && d.ChargeGroup()) {
        // The clip's own mask cuts what is drawn, as on the stage.
        cairo_push_group(cr);
        DrawList(d, *clip, m, cx, 0);
        cairo_pattern_t* content = cairo_pop_group(cr);
        // An alpha-only group is all the mask needs, since only its coverage is used.
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        TDraw md = d;
        md.Mask = true;
        DrawList(md, *mask, mm, TSwfCxform{}, 1);
        cairo_pattern_t* shape = cairo_pop_group(cr);
        cairo_set_source(cr, content);
        // Content shows in proportion to the mask's alpha at each pixel.
        cairo_mask(cr, shape);
        cairo_pattern_destroy(content);
        cairo_pattern_destroy(shape);
      } else {
        DrawList(d, *clip, m, cx, 0);
      }
    } else {
      // The bitmap's pixels are twentieths of a unit here.
      TSwfMatrix pm = m;
      pm.A /= 20;
      pm.B /= 20;
      pm.C /= 20;
      pm.D /= 20;
      DrawScriptBitmap(d, *bitmap, pm, cx, smoothing);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

void TSwfRenderer::DrawScriptBitmap(TDraw& d, const TSwfBitmapData& bmp, const TSwfMatrix& m,
                                    const TSwfCxform& cx, bool smoothing) {
  // A disposed or empty bitmap draws nothing, and bitmaps add no coverage to masks.
  if (bmp.Disposed || bmp.Px.empty() || d.Mask) return;
  // Charged by the bitmap's own pixel count, twice, however large or small it shows.
  if (!d.Work->Charge(double(bmp.Px.size()) * 2)) return;
  // Colours are transformed in a copy; the bitmap's own words are drawn as they are.
  std::vector<uint32_t> copy;
  const uint32_t* px = bmp.Px.data();
  if (!cx.Identity()) {
    // Recoloured exactly as the bitmap cache does: unpremultiply, transform, premultiply again.
    copy = bmp.Px;
    for (uint32_t& p : copy) {
      const uint32_t a = p >> 24;
      auto un = [&](int sh) { return a ? std::min<uint32_t>(((p >> sh) & 0xFF) * 255 / a, 255) : 0u; };
      const uint32_t rgba = cx.Apply((un(16) << 24) | (un(8) << 16) | (un(0) << 8) | a);
      const uint32_t na = rgba & 0xFF;
      auto pm = [&](int sh) { return (((rgba >> sh) & 0xFF) * na + 127) / 255; };
      p = (na << 24) | (pm(24) << 16) | (pm(16) << 8) | pm(8);
    }
    px = copy.data();
  }
  // The surface reads px without copying it, so copy must outlive s, which is destroyed at the end
  // of this scope.
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(px)), CAIRO_FORMAT_ARGB32, bmp.Width,
      bmp.Height, bmp.Width * 4);
  cairo_t* cr = d.Cr;
  // Saved so that the transform set below does not reach later drawing.
  cairo_save(cr);
  // One bitmap pixel is twenty twips of the clip.
  TSwfMatrix pm = m;
  pm.A *= 20;
  pm.B *= 20;
  pm.C *= 20;
  pm.D *= 20;
  cairo_matrix_t cm = ToCairo(pm);
  cairo_transform(cr, &cm);
  // The rectangle limits the fill to the bitmap's own area under the matrix.
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, bmp.Width, bmp.Height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void TSwfRenderer::DrawDrawing(TDraw& d, const TSwfDrawing& drawing, const TSwfMatrix& m,
                               const TSwfCxform& cx) {
  if (!drawing.Any) return;
  // Drawings get no bitmaps here, so their bitmap fills are skipped by SetFillSource.
  static const TBitmapFn none = [](uint16_t) -> cairo_surface_t* { return nullptr; };
  // Drawings fill even-odd and take no solid cache.
  DrawPaths(d.Cr, DrawingPaths(drawing), drawing.Shape.Fills, drawing.Shape.Lines, false, m, cx,
            d.Mask, none, *d.Work);
}

void TSwfRenderer::DrawList(TDraw& d, const TSwfClip& clip, const TSwfMatrix& m,
                            const TSwfCxform& cx, int depth) {
  // The actions' drawing lies under the clip's children.
  if (clip.Drawing) DrawDrawing(d, *clip.Drawing, m, cx);
  DrawRange(d, clip, clip.DisplayList.begin(), clip.DisplayList.end(), m, cx, depth);
}

void TSwfRenderer::DrawRange(TDraw& d, const TSwfClip& clip,
                             std::map<int32_t, TSwfInstance>::const_iterator from,
                             std::map<int32_t, TSwfInstance>::const_iterator to,
                             const TSwfMatrix& m, const TSwfCxform& cx, int depth) {
  cairo_t* cr = d.Cr;
  // Stops as soon as the frame's budget is cut.
  for (auto it = from; it != to && !d.Work->Cut;) {
    const TSwfInstance& inst = it->second;
    // While drawing a mask, nested mask layers are drawn as plain coverage and never start groups.
    if (inst.ClipDepth == 0 || d.Mask) {
      if (inst.Visible) DrawPlaced(d, inst, clip, m, cx, depth);
      ++it;
      continue;
    }
    // A mask: what lies up to its clip depth is drawn through the mask's shape.
    auto end = std::next(it);
    while (end != to && end->first <= inst.ClipDepth) ++end;
    // Both groups are paid for first. If the budget fails, this range and the rest of it are not
    // drawn.
    if (!d.ChargeGroup() || !d.ChargeGroup()) return;
    cairo_push_group(cr);
    // Recursing lets masks inside the masked range work too.
    DrawRange(d, clip, std::next(it), end, m, cx, depth);
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    TDraw md = d;
    md.Mask = true;
    // The mask placement itself draws only coverage, into the alpha group.
    DrawInstance(md, inst, clip, m, cx, depth);
    cairo_pattern_t* shape = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, shape);
    cairo_pattern_destroy(content);
    cairo_pattern_destroy(shape);
    it = end;
  }
}

bool TSwfRenderer::PlacedMatrix(const TSwfClip& clip, const TSwfMatrix& view, TSwfMatrix& out) {
  TSwfMatrix m;
  int guard = 0;
  // Walks up from the clip to the root, putting each placed ancestor's matrix in front. The root's
  // own owner matrix is left out.
  for (const TSwfClip* c = &clip; c->Parent; c = c->Parent) {
    // An ancestor that is not placed, or a chain deeper than kMaxDrawDepth, gives false.
    if (!c->Owner || ++guard > kMaxDrawDepth) return false;
    m = c->Owner->Matrix * m;
  }
  out = view * m;
  return true;
}

void TSwfRenderer::DrawPlaced(TDraw& d, const TSwfInstance& inst, const TSwfClip& clip,
                              const TSwfMatrix& m, const TSwfCxform& cx, int depth) {
  // A film loaded into a clip has characters of its own, not drawn from this film's.
  if (inst.Clip && inst.Clip->Film) return;
  if (inst.Clip && !d.Mask) {
    // A clip used as another clip's mask is drawn only as that mask, never by itself.
    if (auto of = inst.Clip->MaskOf.lock(); of && of->Owner) return;
    TSwfMatrix mm;
    // A mask set by the actions is drawn at its own stage place through d.View, wherever this
    // placement lies.
    if (auto mask = inst.Clip->Mask.lock(); mask && mask->Owner && PlacedMatrix(*mask, d.View, mm)) {
      if (!d.ChargeGroup() || !d.ChargeGroup()) return;
      cairo_t* cr = d.Cr;
      cairo_push_group(cr);
      DrawInstance(d, inst, clip, m, cx, depth);
      cairo_pattern_t* content = cairo_pop_group(cr);
      cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
      TDraw md = d;
      md.Mask = true;
      // The mask's list is drawn with no colour transform, since only its coverage counts.
      if (depth < kMaxDrawDepth) DrawList(md, *mask, mm, TSwfCxform{}, depth + 1);
      cairo_pattern_t* shape = cairo_pop_group(cr);
      cairo_set_source(cr, content);
      cairo_mask(cr, shape);
      cairo_pattern_destroy(content);
      cairo_pattern_destroy(shape);
      return;
    }
  }
  DrawInstance(d, inst, clip, m, cx, depth);
}

void TSwfRenderer::DrawInstance(TDraw& d, const TSwfInstance& inst, const TSwfClip& clip,
                                const TSwfMatrix& m, const TSwfCxform& cx, int depth) {
  const TSwfMatrix im = m * inst.Matrix;
  const TSwfCxform icx = cx * inst.Cxform;
  const TSlot* slot = Slot(inst.CharacterId);
  // The grid applies only to clips and buttons whose character has one.
  const bool gridded = slot && slot->HasGrid && (inst.Clip || slot->Kind == TSwfCharacter::Button);
  auto draw = [&](TDraw& dd) {
    if (gridded) {
      DrawGridded(dd, *slot->Ch, inst, clip, m, icx, depth);
    } else if (inst.Clip) {
      // The depth bound stops clips that contain themselves.
      if (depth < kMaxDrawDepth) DrawList(dd, *inst.Clip, im, icx, depth + 1);
    } else if (inst.Bitmap) {
      DrawScriptBitmap(dd, *inst.Bitmap, im, icx, inst.Smoothing);
    } else {
      DrawCharacter(dd, inst.CharacterId, im, icx, inst.Ratio, inst.ButtonState, &clip, &inst, depth);
    }
  };
  const uint8_t blend = inst.BlendMode;
  // Masks skip filters, blends and caching and draw straight.
  if (d.Mask || (inst.Filters.empty() && blend <= kBlendNormal && !inst.CacheAsBitmap)) {
    draw(d);
    return;
  }
  double x0, y0, x1, y1;
  TSwfRect box;
  bool bounded = false;
  // The box is in device pixels, rounded outward, and sets how large the layer is.
  if (inst.Clip ? ListBounds(*inst.Clip, im, depth + 1, x0, y0, x1, y1)
                : DeviceBounds(inst.CharacterId, im, inst.Ratio, &clip, depth, x0, y0, x1, y1)) {
    box = {static_cast<int32_t>(std::floor(x0)), static_cast<int32_t>(std::ceil(x1)),
           static_cast<int32_t>(std::floor(y0)), static_cast<int32_t>(std::ceil(y1))};
    bounded = true;
  }
  // Cached pictures stay while the placement and all it draws stay the same.
  uint64_t sig = 0;
  // Only filtered or bitmap-cached placements keep their pictures; a blend alone is redrawn each
  // frame.
  const bool cache = !inst.Filters.empty() || inst.CacheAsBitmap;
  if (cache) {
    sig = 0xCAC4Eu;
    MixMatrix(sig, im);
    MixCxform(sig, icx);
    MixFilters(sig, inst.Filters);
    // The visible bounds are signed because they limit the layer's extent.
    MixD(sig, d.X0);
    MixD(sig, d.Y0);
    MixD(sig, d.X1);
    MixD(sig, d.Y1);
    if (inst.Clip) Sign(sig, *inst.Clip, depth + 1);
    else SignCharacter(sig, inst.CharacterId, clip, depth);
  }
  DrawEffects(d, inst.Filters, blend, draw, bounded ? &box : nullptr, cache ? &inst : nullptr, sig);
}

void TSwfRenderer::DrawEffects(TDraw& d, const std::vector<TSwfFilter>& filters, uint8_t blend,
                               const std::function<void(TDraw&)>& draw,
                               const TSwfRect* deviceBounds, const void* cacheKey,
                               uint64_t cacheSignature) {
  // Alpha and erase act only on a layer-blend parent; anywhere else the placement draws nothing.
  if ((blend == kBlendAlpha || blend == kBlendErase) && !d.LayerParent) return;
  // The layer: what is drawn, grown by what the filters reach, within what can show.
  int32_t reach = 0;
  // Each filter's reach in device pixels adds up, capped at kMaxFilterReach.
  for (const TSwfFilter& f : filters) reach = std::min(reach + SwfFilterReach(f, d.Scale), kMaxFilterReach);
  int32_t x0 = static_cast<int32_t>(d.X0), y0 = static_cast<int32_t>(d.Y0);
  int32_t x1 = static_cast<int32_t>(d.X1), y1 = static_cast<int32_t>(d.Y1);
  // Alpha works on the whole layer under it: clear parts of the placement clear the ground.
  if (deviceBounds && blend != kBlendAlpha) {
    x0 = static_cast<int32_t>(std::max<int64_t>(x0, int64_t{deviceBounds->XMin} - reach));
    y0 = static_cast<int32_t>(std::max<int64_t>(y0, int64_t{deviceBounds->YMin} - reach));
    x1 = static_cast<int32_t>(std::min<int64_t>(x1, int64_t{deviceBounds->XMax} + reach));
    y1 = static_cast<int32_t>(std::min<int64_t>(y1, int64_t{deviceBounds->YMax} + reach));
  }
  if (x1 <= x0 || y1 <= y0) return;
  const int32_t w = x1 - x0, h = y1 - y0;
  const double layerPixels = double(w) * h;
  // Putting the layer down, whether it is drawn again or not.
  if (!d.Work->Charge(2 * layerPixels)) return;
  TLayerCache::TEntry scratch;
  TLayerCache::TEntry* entry = &scratch;
  bool fresh = true;
  if (cacheKey) {
    auto found = layers_->Entries.find(cacheKey);
    // An entry is reused only on the same signature and the exact same position and size.
    if (found != layers_->Entries.end() && found->second.Signature == cacheSignature &&
        found->second.X == x0 && found->second.Y == y0 && found->second.Pic.W == w &&
        found->second.Pic.H == h) {
      entry = &found->second;
      fresh = false;
    } else if (layers_->Pixels + size_t(w) * h <= kMaxCachedLayerPixels) {
      // The old picture's pixels leave the total before its replacement's are added.
      if (found != layers_->Entries.end()) layers_->Pixels -= found->second.Pic.Px.size();
      entry = &layers_->Entries[cacheKey];
      entry->Pic.Px.clear();
      layers_->Pixels += size_t(w) * h;
    }
    // Marks the entry so the next Sweep keeps it.
    entry->Used = true;
  }
  TSwfPixels& pic = entry->Pic;
  // A layer the frame's bound cut short is not kept for the frames after.
  auto drop = [&]() {
    if (entry == &scratch) return;
    layers_->Pixels -= size_t(w) * h;
    layers_->Entries.erase(cacheKey);
  };
  if (fresh) {
    // Drawing and filtering the layer are paid for only when the picture is made again.
    double filterWork = 2 * layerPixels;
    for (const TSwfFilter& f : filters) filterWork += FilterWork(f, layerPixels);
    if (!d.Work->Charge(filterWork)) {
      drop();
      return;
    }
    entry->Signature = cacheSignature;
    entry->X = x0;
    entry->Y = y0;
    pic.W = w;
    pic.H = h;
    pic.Px.assign(size_t(w) * h, 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pic.Px.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    // The device offset lets the layer be drawn in the parent's device coordinates: the point (x0,
    // y0) lands on the picture's first pixel.
    cairo_surface_set_device_offset(s, -x0, -y0);
    cairo_t* lc = cairo_create(s);
    TDraw ld = d;
    ld.Cr = lc;
    // Only a layer blend lets alpha and erase children act on this layer.
    ld.LayerParent = blend == kBlendLayer;
    ld.X0 = x0;
    ld.Y0 = y0;
    ld.X1 = x1;
    ld.Y1 = y1;
    draw(ld);
    cairo_destroy(lc);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    // A picture cut short by the budget is neither kept nor put down.
    if (d.Work->Cut) {
      drop();
      return;
    }
    // Filters work on the picture in place, using the scale for their reach.
    for (const TSwfFilter& f : filters) SwfApplyFilter(f, pic, d.Scale);
  }
  cairo_t* cr = d.Cr;
  // Inside a pushed group, the group's own surface is the one drawn on.
  cairo_surface_t* target = cairo_get_group_target(cr);
  // Normal and layer blends composite over the ground. Other blends are mixed by hand when the
  // target is an ARGB32 image; otherwise they fall back to OVER below.
  const bool plain = blend <= kBlendLayer;
  if (!plain && cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32) {
    // The ground under the layer is combined with it pixel by pixel.
    cairo_surface_flush(target);
    double ox = 0, oy = 0;
    // Group surfaces carry an offset from device space, which is added to the layer's position.
    cairo_surface_get_device_offset(target, &ox, &oy);
    uint8_t* data = cairo_image_surface_get_data(target);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const int ts = cairo_image_surface_get_stride(target);
    const int dx = static_cast<int>(std::lround(ox)), dy = static_cast<int>(std::lround(oy));
    for (int y = 0; y < h; ++y) {
      const int ty = y0 + y + dy;
      if (ty < 0 || ty >= th) continue;
      // Only the columns that fall on the target are blended.
      const int from = std::max(0, -(x0 + dx)), to = std::min(w, tw - (x0 + dx));
      if (to <= from) continue;
      uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(ty) * ts) + (x0 + dx + from);
      SwfBlendPixels(blend, &pic.Px[size_t(y) * w + from], row, size_t(to - from));
    }
    // The pixels were changed outside cairo, so cairo is told before it draws there again.
    cairo_surface_mark_dirty(target);
    return;
  }
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pic.Px.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  // The picture is placed at (x0, y0) and filled only over its own rectangle.
  cairo_set_source_surface(cr, s, x0, y0);
  cairo_rectangle(cr, x0, y0, w, h);
  cairo_fill(cr);
  cairo_surface_destroy(s);
}

bool TSwfRenderer::ListBounds(const TSwfClip& clip, const TSwfMatrix& m, int depth, double& x0,
                              double& y0, double& x1, double& y1) {
  if (depth > kMaxDrawDepth) return false;
  bool any = false;
  x0 = y0 = HUGE_VAL;
  x1 = y1 = -HUGE_VAL;
  // The actions' drawing box is grown by two pixels, as character boxes are.
  if (const TSwfDrawing* dr = clip.Drawing.get(); dr && dr->Any) {
    Corners(m, dr->SX0, dr->SY0, dr->SX1, dr->SY1, x0, y0, x1, y1);
    x0 -= 2;
    y0 -= 2;
    x1 += 2;
    y1 += 2;
    any = true;
  }
  for (const auto& [at, inst] : clip.DisplayList) {
    // Hidden placements and mask layers add nothing to the box.
    if (!inst.Visible || inst.ClipDepth) continue;
    double a, b, c, e;
    const TSwfMatrix im = m * inst.Matrix;
    const bool got = inst.Clip ? ListBounds(*inst.Clip, im, depth + 1, a, b, c, e)
                               : DeviceBounds(inst.CharacterId, im, inst.Ratio, &clip, depth, a, b, c, e);
    if (!got) continue;
    any = true;
    x0 = std::min(x0, a);
    y0 = std::min(y0, b);
    x1 = std::max(x1, c);
    y1 = std::max(y1, e);
  }
  // False when nothing in the list has a box. The outputs are then left at infinities.
  return any;
}

bool TSwfRenderer::DeviceBounds(uint16_t id, const TSwfMatrix& m, uint16_t ratio,
                                const TSwfClip* clip, int depth, double& x0, double& y0,
                                double& x1, double& y1) {
  if (depth > kMaxDrawDepth) return false;
  const TSwfCharacter* found = Character(id);
  if (!found) return false;
  const TSwfCharacter& ch = *found;
  // Turns a rectangle into a device box under mm, grown by two output units.
  auto rect = [&](const TSwfRect& r, const TSwfMatrix& mm) {
    Corners(mm, r.XMin, r.YMin, r.XMax, r.YMax, x0, y0, x1, y1);
    // Strokes and smoothing reach a little beyond.
    x0 -= 2;
    y0 -= 2;
    x1 += 2;
    y1 += 2;
    return true;
  };
  switch (ch.Kind) {
    case TSwfCharacter::Shape: return rect(ch.ShapeData->Bounds, m);
    case TSwfCharacter::Morph: {
      const TSwfMorph& mo = *ch.MorphData;
      const double t = ratio / 65535.0;
      TSwfRect r;
      // The morph's box moves between its start and end boxes at t and is rounded outward.
      r.XMin = static_cast<int32_t>(std::floor(mo.StartBounds.XMin + (mo.EndBounds.XMin - mo.StartBounds.XMin) * t));
      r.YMin = static_cast<int32_t>(std::floor(mo.StartBounds.YMin + (mo.EndBounds.YMin - mo.StartBounds.YMin) * t));
      r.XMax = static_cast<int32_t>(std::ceil(mo.StartBounds.XMax + (mo.EndBounds.XMax - mo.StartBounds.XMax) * t));
      r.YMax = static_cast<int32_t>(std::ceil(mo.StartBounds.YMax + (mo.EndBounds.YMax - mo.StartBounds.YMax) * t));
      return rect(r, m);
    }
    // Text bounds lie in the text's own space, under its matrix.
    case TSwfCharacter::Text: return rect(ch.TextData->Bounds, m * ch.TextData->Matrix);
    case TSwfCharacter::EditText: return rect(ch.EditTextData->Bounds, m);
    case TSwfCharacter::Button:
    case TSwfCharacter::Sprite: {
      bool any = false;
      double a0 = HUGE_VAL, b0 = HUGE_VAL, a1 = -HUGE_VAL, b1 = -HUGE_VAL;
      auto add = [&](uint16_t cid, const TSwfMatrix& cm, uint16_t r) {
        double a, b, c, e;
        if (!DeviceBounds(cid, cm, r, clip, depth + 1, a, b, c, e)) return;
        any = true;
        a0 = std::min(a0, a);
        b0 = std::min(b0, b);
        a1 = std::max(a1, c);
        b1 = std::max(b1, e);
      };
      if (ch.Kind == TSwfCharacter::Button) {
        for (const TSwfButtonRecord& r : ch.ButtonData->Records)
          if (r.States & 7) add(r.CharacterId, m * r.Matrix, 0);
      } else if (!ch.SpriteData->Frames.empty()) {
        for (const TSwfControl& c : ch.SpriteData->Frames[0].Controls)
          if (c.Kind == TSwfControl::Place && c.HasCharacter) add(c.CharacterId, m * c.Matrix, c.Ratio);
      }
      // With no child boxes, any is false and the outputs hold infinities.
      x0 = a0;
      y0 = b0;
      x1 = a1;
      y1 = b1;
      return any;
    }
    default:
      return false;
  }
}

void TSwfRenderer::DrawGridded(TDraw& d, const TSwfCharacter& ch, const TSwfInstance& inst,
                               const TSwfClip& clip, const TSwfMatrix& parent,
                               const TSwfCxform& cx, int depth) {
  const TSwfMatrix& im = inst.Matrix;
  auto drawWith = [&](TDraw& dd, const TSwfMatrix& local) {
    const TSwfMatrix dm = parent * local;
    if (inst.Clip) {
      if (depth < kMaxDrawDepth) DrawList(dd, *inst.Clip, dm, cx, depth + 1);
    } else {
      DrawCharacter(dd, inst.CharacterId, dm, cx, inst.Ratio, inst.ButtonState, &clip, &inst, depth);
    }
  };
  // The grid needs the character's own bounds and a placement that only scales and moves.
  double bx0, by0, bx1, by1;
  // The bounds are taken under the identity, which puts them in the character's own units, where
  // the grid lies.
  const bool bounded = inst.Clip ? ListBounds(*inst.Clip, TSwfMatrix{}, depth + 1, bx0, by0, bx1, by1)
                                 : DeviceBounds(inst.CharacterId, TSwfMatrix{}, 0, &clip, depth, bx0, by0, bx1, by1);
  // A rotated, skewed or flipped placement, an unbounded character, or a mask is drawn whole
  // without the grid.
  if (!bounded || im.B != 0 || im.C != 0 || im.A <= 0 || im.D <= 0 || d.Mask) {
    drawWith(d, im);
    return;
  }
  if (!inst.Clip) {  // DeviceBounds grows by two units for strokes: not wanted here
    bx0 += 2;
    by0 += 2;
    bx1 -= 2;
    by1 -= 2;
  }
  const TSwfRect& g = ch.Grid;
  // The grid is clamped inside the bounds and kept in order, so each axis has three parts that
  // never run backwards.
  const double gx0 = std::clamp<double>(g.XMin, bx0, bx1), gx1 = std::clamp<double>(g.XMax, gx0, bx1);
  const double gy0 = std::clamp<double>(g.YMin, by0, by1), gy1 = std::clamp<double>(g.YMax, gy0, by1);
  // Each axis in three parts: the outer two keep their size, the middle takes the rest.
  auto axis = [](double b0, double g0, double g1, double b1, double scale, double t, double src[4],
                 double dst[4]) {
    // p0 and p3 are the ends after scaling. The outer parts keep their unscaled length in the
    // parent's units.
    const double p0 = b0 * scale + t, p3 = b1 * scale + t;
    double p1 = p0 + (g0 - b0), p2 = p3 - (b1 - g1);
    // When the ends are too close for both outer parts, the middle shrinks to nothing and the
    // outer two share the length in proportion. Example: 0, 10, 90, 100 at scale 0.1 gives p3 = 10
    // and p1 = p2 = 5.
    if (p2 < p1) p1 = p2 = p0 + (p3 - p0) * (g0 - b0) / std::max(1e-9, (g0 - b0) + (b1 - g1));
    src[0] = b0; src[1] = g0; src[2] = g1; src[3] = b1;
    dst[0] = p0; dst[1] = p1; dst[2] = p2; dst[3] = p3;
  };
  double sx[4], dx[4], sy[4], dy[4];
  // Example: bounds 0..100 with grid 10..90 at scale 0.5 give 0, 10, 40, 50: corners 10 wide and a
  // middle 30 wide instead of 80.
  axis(bx0, gx0, gx1, bx1, im.A, im.Tx, sx, dx);
  axis(by0, gy0, gy1, by1, im.D, im.Ty, sy, dy);
  cairo_t* cr = d.Cr;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      // Empty cells are skipped, which also keeps the divisions below from dividing by zero.
      if (sx[i + 1] <= sx[i] || sy[j + 1] <= sy[j] || dx[i + 1] <= dx[i] || dy[j + 1] <= dy[j]) continue;
      TSwfMatrix cell;
      // Each cell's matrix maps its source interval onto its destination interval on each axis.
      cell.A = (dx[i + 1] - dx[i]) / (sx[i + 1] - sx[i]);
      cell.D = (dy[j + 1] - dy[j]) / (sy[j + 1] - sy[j]);
      cell.Tx = dx[i] - cell.A * sx[i];
      cell.Ty = dy[j] - cell.D * sy[j];
      cairo_save(cr);
      // The rectangle is built under the parent's matrix, then the identity is restored so the
      // clip is taken in device space.
      const cairo_matrix_t pm = ToCairo(parent);
      cairo_set_matrix(cr, &pm);
      cairo_rectangle(cr, dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
      cairo_identity_matrix(cr);
      cairo_clip(cr);
      // The whole character is drawn in every cell and cut to that cell, so it draws up to nine
      // times.
      drawWith(d, cell);
      cairo_restore(cr);
    }
}

std::string TSwfRenderer::FieldText(const TSwfClip& clip, const TSwfEditText& field) const {
  std::string text;
  // Text bound to a variable comes from the VariableText callback when one is set and it answers;
  // otherwise the field's own text is used.
  if (!field.Variable.empty() && VariableText && VariableText(clip, field.Variable, text)) return text;
  return field.Text;
}

void TSwfRenderer::DrawCharacter(TDraw& d, uint16_t id, const TSwfMatrix& m, const TSwfCxform& cx,
                                 uint16_t ratio, uint8_t buttonState, const TSwfClip* clip,
                                 const TSwfInstance* inst, int depth) {
  cairo_t* cr = d.Cr;
  if (depth > kMaxDrawDepth) return;
  // A live field's own state replaces the character's. The background becomes opaque RGBA, or 0
  // for none, and the border is always opaque.
  if (inst && inst->Field) {
    const TSwfField& f = *inst->Field;
    DrawEditText(d, f.Def, clip ? FieldText(*clip, f.Def) : f.Def.Text, m, cx,
                 f.Background ? (f.BackgroundColour << 8) | 0xFF : 0,
                 (f.BorderColour << 8) | 0xFF);
    return;
  }
  const TSlot* slot = Slot(id);
  if (!slot) return;
  const TSwfCharacter& ch = *slot->Ch;
  // Bitmap fills look up the bitmap character and get a surface recoloured by this transform.
  auto bitmap = [&](uint16_t bid) -> cairo_surface_t* {
    const TSwfCharacter* b = Character(bid);
    if (!b || b->Kind != TSwfCharacter::Bitmap) return nullptr;
    return bitmaps_->Get(bid, *b->BitmapData, cx);
  };
  // Bitmap colours are transformed in the cached surface: the fill itself takes none.
  switch (slot->Kind) {
    case TSwfCharacter::Shape: {
      const TSwfShape& s = *slot->Shape;
      if (const TSwfShapePaths* p = Paths(id, ch, 0))
        DrawPaths(cr, *p, s.Fills, s.Lines, s.WindingRule, m, cx, d.Mask, bitmap, *d.Work,
                  slot->Kept ? &slot->Kept->Solids : nullptr);
      break;
    }
    case TSwfCharacter::Morph: {
      const TSwfMorph& mo = *ch.MorphData;
      const double t = ratio / 65535.0;
      // Fill types and stop counts come from the start. Colours, matrices, focal points and stop
      // ratios move toward the end, index by index.
      std::vector<TSwfFill> fills = mo.StartFills;
      for (size_t i = 0; i < fills.size() && i < mo.EndFills.size(); ++i) {
        const TSwfFill& a = mo.StartFills[i];
        const TSwfFill& b = mo.EndFills[i];
        fills[i].Colour = LerpColour(a.Colour, b.Colour, t);
        fills[i].Matrix = LerpMatrix(a.Matrix, b.Matrix, t);
        fills[i].Focal = a.Focal + (b.Focal - a.Focal) * t;
        for (size_t k = 0; k < fills[i].Stops.size() && k < b.Stops.size(); ++k) {
          fills[i].Stops[k].Ratio = static_cast<uint8_t>(std::lround(a.Stops[k].Ratio + (b.Stops[k].Ratio - a.Stops[k].Ratio) * t));
          fills[i].Stops[k].Colour = LerpColour(a.Stops[k].Colour, b.Stops[k].Colour, t);
        }
      }
      std::vector<TSwfLine> lines = mo.StartLines;
      for (size_t i = 0; i < lines.size() && i < mo.EndLines.size(); ++i) {
        // Line widths are interpolated and rounded to whole twips.
        lines[i].Width = static_cast<uint16_t>(std::lround(mo.StartLines[i].Width + (mo.EndLines[i].Width - mo.StartLines[i].Width) * t));
        lines[i].Colour = LerpColour(mo.StartLines[i].Colour, mo.EndLines[i].Colour, t);
        if (lines[i].HasFill) {
          lines[i].Fill.Colour = LerpColour(mo.StartLines[i].Fill.Colour, mo.EndLines[i].Fill.Colour, t);
          lines[i].Fill.Matrix = LerpMatrix(mo.StartLines[i].Fill.Matrix, mo.EndLines[i].Fill.Matrix, t);
          for (size_t k = 0; k < lines[i].Fill.Stops.size() && k < mo.EndLines[i].Fill.Stops.size(); ++k)
            lines[i].Fill.Stops[k].Colour = LerpColour(mo.StartLines[i].Fill.Stops[k].Colour, mo.EndLines[i].Fill.Stops[k].Colour, t);
        }
      }
      if (const TSwfShapePaths* p = Paths(id, ch, ratio))
        DrawPaths(cr, *p, fills, lines, false, m, cx, d.Mask, bitmap, *d.Work);
      break;
    }
    case TSwfCharacter::Text: {
      const TSwfText& text = *ch.TextData;
      const TSwfMatrix tm = m * text.Matrix;
      // A text block is charged once, by the part of its bounds that shows.
      if (!d.Work->Charge(ClippedArea(cr, tm, text.Bounds))) break;
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      for (const TSwfGlyphRun& run : text.Runs) {
        const TSwfCharacter* f = Character(run.FontId);
        if (!f || f->Kind != TSwfCharacter::Font) continue;
        const TSwfFont& font = *f->FontData;
        // A run's glyphs make one path, filled once.
        cairo_new_path(cr);
        double x = run.X;
        // A glyph is scaled from its font's em square to the run's height. For example, 240 twips
        // in a 1024 em gives about 0.234.
        const double size = run.Height / font.EmSquare;
        for (const auto& [index, advance] : run.Glyphs) {
          if (const TSwfShapePaths* g = GlyphPaths(run.FontId, font, index); g && !g->Fills.empty()) {
            TSwfMatrix gm;
            gm.A = gm.D = size;
            gm.Tx = x;
            gm.Ty = run.Y;
            g->Fills[0].Append(cr, tm * gm);
          }
          // Advances add up along the run even where a glyph has no outline.
          x += advance;
        }
        if (d.Mask) cairo_set_source_rgba(cr, 0, 0, 0, 1);
        else SetColour(cr, cx.Apply(run.Colour));
        cairo_fill(cr);
      }
      break;
    }
    case TSwfCharacter::EditText: {
      const TSwfEditText& field = *ch.EditTextData;
      if (!d.Work->Charge(ClippedArea(cr, m, field.Bounds))) break;
      const std::string text = clip ? FieldText(*clip, field) : field.Text;
      DrawEditText(d, field, text, m, cx, field.Border ? 0xFFFFFFFF : 0, 0x000000FF);
      break;
    }
    case TSwfCharacter::Button: {
      const TSwfButton& button = *ch.ButtonData;
      // Button state 2 draws records with bit 4, state 1 those with bit 2, and any other state
      // those with bit 1.
      const uint8_t bit = buttonState == 2 ? 4 : buttonState == 1 ? 2 : 1;
      std::vector<const TSwfButtonRecord*> recs;
      for (const TSwfButtonRecord& r : button.Records)
        if (r.States & bit) recs.push_back(&r);
      // A stable sort keeps records of equal depth in the order they were listed.
      std::stable_sort(recs.begin(), recs.end(),
                       [](auto* a, auto* b) { return a->Depth < b->Depth; });
      // A first-version button takes its colour transform from its own tag.
      const TSwfCxform bcx = button.HasCxform ? cx * button.Cxform : cx;
      for (const TSwfButtonRecord* r : recs) {
        const TSwfMatrix rm = m * r->Matrix;
        const TSwfCxform rcx = bcx * r->Cxform;
        // A sprite or button of the state is the button's live child, drawn as it now is.
        const TSwfInstance* live = nullptr;
        if (inst && inst->States) {
          // The live child must sit at the record's depth with the same character, or the record
          // draws from the character instead.
          auto c = inst->States->DisplayList.find(r->Depth);
          if (c != inst->States->DisplayList.end() && c->second.CharacterId == r->CharacterId)
            live = &c->second;
        }
        auto draw = [&](TDraw& dd) {
          if (live) {
            // The live child gets m, not rm, because DrawInstance applies its own current matrix.
            if (depth < kMaxDrawDepth) DrawInstance(dd, *live, *inst->States, m, bcx, depth + 1);
          } else {
            DrawCharacter(dd, r->CharacterId, rm, rcx, 0, 0, clip, nullptr, depth + 1);
          }
        };
        // Records without filters or blends draw straight. Others go through a layer that is never
        // cached.
        if (d.Mask || (r->Filters.empty() && r->BlendMode <= kBlendNormal)) {
          draw(d);
          continue;
        }
        double x0, y0, x1, y1;
        TSwfRect box;
        const bool bounded = DeviceBounds(r->CharacterId, rm, 0, clip, depth + 1, x0, y0, x1, y1);
        if (bounded)
          box = {static_cast<int32_t>(std::floor(x0)), static_cast<int32_t>(std::ceil(x1)),
                 static_cast<int32_t>(std::floor(y0)), static_cast<int32_t>(std::ceil(y1))};
        DrawEffects(d, r->Filters, r->BlendMode, draw, bounded ? &box : nullptr, nullptr, 0);
      }
      break;
    }
    case TSwfCharacter::Sprite: {
      // Only reached inside a button: its first frame, drawn still.
      if (ch.SpriteData->Frames.empty()) break;
      for (const TSwfControl& c : ch.SpriteData->Frames[0].Controls)
        if (c.Kind == TSwfControl::Place && c.HasCharacter)
          DrawCharacter(d, c.CharacterId, m * c.Matrix, cx * c.Cxform, c.Ratio, 0, clip, nullptr, depth + 1);
      break;
    }
    default:
      break;
  }
  (void)inst;
}

void TSwfRenderer::DrawEditText(TDraw& d, const TSwfEditText& field, const std::string& text,
                                const TSwfMatrix& m, const TSwfCxform& cx, uint32_t background,
                                uint32_t border) {
  cairo_t* cr = d.Cr;
  const TSwfRect& b = field.Bounds;
  const cairo_matrix_t cm = ToCairo(m);
  // Border and background are laid in the field's space and filled after the identity is restored,
  // so the border is one device pixel wide.
  if ((field.Border || (background & 0xFF)) && !d.Mask) {
    cairo_set_matrix(cr, &cm);
    cairo_rectangle(cr, b.XMin, b.YMin, b.XMax - b.XMin, b.YMax - b.YMin);
    cairo_identity_matrix(cr);
    if (background & 0xFF) {
      SetColour(cr, cx.Apply(background));
      cairo_fill_preserve(cr);
    }
    if (field.Border) {
      SetColour(cr, cx.Apply(border));
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    cairo_new_path(cr);
  }
  // The layout is recomputed on every draw from the text given.
  const TSwfTextLayout layout = LayOutSwfText(movie_, field, text);
  // The clip to the field's bounds is removed by the restore at the end.
  cairo_save(cr);
  cairo_set_matrix(cr, &cm);
  cairo_rectangle(cr, b.XMin, b.YMin, b.XMax - b.XMin, b.YMax - b.YMin);
  cairo_identity_matrix(cr);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  uint32_t colour = 0;
  bool open = false;
  // Embedded glyphs of one colour collect into a single path that is filled once, when the colour
  // changes, a device-font glyph comes, or the text ends.
  auto flush = [&]() {
    if (!open) return;
    if (d.Mask) cairo_set_source_rgba(cr, 0, 0, 0, 1);
    else SetColour(cr, cx.Apply(colour));
    cairo_fill(cr);
    open = false;
  };
  for (const TSwfPlacedGlyph& g : layout.Glyphs) {
    if (open && g.Colour != colour) flush();
    colour = g.Colour;
    // Font id 0 marks a device font; any other id names an embedded font.
    if (g.FontId != 0) {
      const TSwfCharacter* f = Character(g.FontId);
      if (!f || f->Kind != TSwfCharacter::Font) continue;
      const TSwfFont& font = *f->FontData;
      const TSwfShapePaths* p = GlyphPaths(g.FontId, font, g.Index);
      if (!p || p->Fills.empty()) continue;
      TSwfMatrix gm;
      gm.A = gm.D = g.Size / font.EmSquare;
      gm.Tx = g.X;
      gm.Ty = g.Y;
      // A new path is started only at the beginning of a batch, so the glyphs of one colour add
      // up.
      if (!open) cairo_new_path(cr);
      p->Fills[0].Append(cr, m * gm);
      open = true;
    } else {
      // A device font: the system's face through cairo's FreeType fonts.
      flush();
      // Device-font text is set in the field's space, with the size in the field's units, then
      // filled under the identity.
      const cairo_matrix_t gm = ToCairo(m);
      cairo_set_matrix(cr, &gm);
      cairo_select_font_face(cr, g.Face.empty() ? "sans-serif" : g.Face.c_str(),
                             g.Italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                             g.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, g.Size);
      cairo_new_path(cr);
      cairo_move_to(cr, g.X, g.Y);
      cairo_text_path(cr, g.Utf8.c_str());
      cairo_identity_matrix(cr);
      if (d.Mask) cairo_set_source_rgba(cr, 0, 0, 0, 1);
      else SetColour(cr, cx.Apply(g.Colour));
      cairo_fill(cr);
    }
  }
  flush();
  cairo_restore(cr);
}

}  // namespace zel
