/*
 * Rasterises a parsed SWF movie with cairo into a caller-owned ARGB32 buffer, and hit-tests points
 * against its buttons. Render builds a stage-to-device matrix and walks a clip's display list
 * through DrawList, DrawRange and DrawInstance down to DrawCharacter. DrawCharacter turns shapes,
 * morphs, text, buttons and sprites into cairo paths via DrawShapeData, AddFillPath and
 * AddLinePath. Matrices and colour transforms are composed on the way down, and a depth counter
 * checked against kMaxDrawDepth bounds the recursion. Bitmap fills come from a per-renderer cache
 * of surfaces keyed by bitmap id and colour transform, which Clear empties. FindButton and
 * HitCharacter reuse the same fill paths to test a point.
 */
#include "engine/movie/swf/SwfRender.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

namespace zel {

namespace {

constexpr int32_t kCharMissing = -1;

// Copies the six affine terms in cairo's xx, yx, xy, yy, x0, y0 order, so the two matrix types map
// points the same way.
cairo_matrix_t ToCairo(const TSwfMatrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.A, m.B, m.C, m.D, m.Tx, m.Ty);
  return c;
}

// Unpacks colour as R in the top byte down to alpha in the lowest byte, each scaled from 0..255 to
// 0..1.
void SetColour(cairo_t* cr, uint32_t rgba) {
  cairo_set_source_rgba(cr, ((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
                        ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0);
}

// Interpolates each of the four bytes on its own and rounds it. For example, bytes 0x00 and 0xFF
// at t = 0.5 give lround(127.5) = 128. For t in 0..1 no byte can carry into its neighbour.
uint32_t LerpColour(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const double ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << s;
  }
  return out;
}

// Linear blend of every term, so a rotation is blended term by term rather than by angle.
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

// Edges of one fill style, each oriented so the fill lies on its right, chained into closed
// contours and added to the path in device space.
void AddFillPath(cairo_t* cr, const std::vector<TSwfEdge>& edges, uint16_t fill,
                 const TSwfMatrix& m) {
  // One edge in the direction it is walked: start, quadratic control point, end, and whether the
  // control point is used.
  struct TDir {
    double X0, Y0, Cx, Cy, X1, Y1;
    bool Curve;
  };
  std::vector<TDir> list;
  for (const TSwfEdge& e : edges) {
    // An edge with the fill on both sides is added twice, once each way, and the two halves cancel
    // in the contours that share it.
    if (e.Fill1 == fill) list.push_back({e.X0, e.Y0, e.Cx, e.Cy, e.X1, e.Y1, e.Curve});
    if (e.Fill0 == fill) list.push_back({e.X1, e.Y1, e.Cx, e.Cy, e.X0, e.Y0, e.Curve});
  }
  if (list.empty()) return;
  // Points are compared on a quarter-unit grid, so nearly equal endpoints still join. For example,
  // x = 10.1 and x = 10.2 give 40 and 41 and do not match, while 10.1 and 10.12 both give 40. x
  // fills the top 32 bits and y the bottom 32.
  auto key = [](double x, double y) {
    return (static_cast<int64_t>(std::llround(x * 4)) << 32) ^
           (static_cast<int64_t>(std::llround(y * 4)) & 0xFFFFFFFF);
  };
  std::unordered_multimap<int64_t, size_t> starts;
  // A multimap, because several edges can start at the same point.
  for (size_t i = 0; i < list.size(); ++i) starts.emplace(key(list[i].X0, list[i].Y0), i);
  std::vector<uint8_t> used(list.size(), 0);
  // Each edge continues the current subpath, so only its end point is needed for a line. A
  // quadratic curve is raised to cubic by placing the controls two thirds of the way toward the
  // quadratic control. For example, x0 = 0, cx = 3, x1 = 6 gives controls at 2 and 4.
  auto emit = [&](const TDir& d) {
    double x1, y1;
    m.Apply(d.X1, d.Y1, x1, y1);
    if (!d.Curve) {
      cairo_line_to(cr, x1, y1);
      return;
    }
    double x0, y0, cx, cy;
    m.Apply(d.X0, d.Y0, x0, y0);
    m.Apply(d.Cx, d.Cy, cx, cy);
    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0),
                   x1 + 2.0 / 3 * (cx - x1), y1 + 2.0 / 3 * (cy - y1), x1, y1);
  };
  // Each unused edge starts a contour. The walk then takes any unused edge that starts where the
  // last one ended, until it returns to the first point or finds no continuation. Either way the
  // subpath is closed, so a broken chain is joined back to its start by a straight line.
  for (size_t i = 0; i < list.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    double sx, sy;
    m.Apply(list[i].X0, list[i].Y0, sx, sy);
    cairo_move_to(cr, sx, sy);
    emit(list[i]);
    const int64_t first = key(list[i].X0, list[i].Y0);
    int64_t at = key(list[i].X1, list[i].Y1);
    while (at != first) {
      auto range = starts.equal_range(at);
      size_t next = SIZE_MAX;
      for (auto it = range.first; it != range.second; ++it)
        if (!used[it->second]) {
          next = it->second;
          break;
        }
      if (next == SIZE_MAX) break;
      used[next] = 1;
      emit(list[next]);
      at = key(list[next].X1, list[next].Y1);
    }
    cairo_close_path(cr);
  }
}

// Line edges are stroked in their stored order. The edges need not chain.
void AddLinePath(cairo_t* cr, const std::vector<TSwfEdge>& edges, uint16_t line,
                 const TSwfMatrix& m) {
  bool open = false;
  double lx = 0, ly = 0;
  for (const TSwfEdge& e : edges) {
    if (e.Line != line) continue;
    double x0, y0, x1, y1;
    m.Apply(e.X0, e.Y0, x0, y0);
    m.Apply(e.X1, e.Y1, x1, y1);
    // A new subpath starts on the first edge, or when this edge starts more than 0.01 away from
    // the previous end. The distance is measured in shape units, before the matrix is applied.
    if (!open || std::fabs(lx - e.X0) > 0.01 || std::fabs(ly - e.Y0) > 0.01) cairo_move_to(cr, x0, y0);
    if (e.Curve) {
      double cx, cy;
      m.Apply(e.Cx, e.Cy, cx, cy);
      cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0),
                     x1 + 2.0 / 3 * (cx - x1), y1 + 2.0 / 3 * (cy - y1), x1, y1);
    } else {
      cairo_line_to(cr, x1, y1);
    }
    lx = e.X1;
    ly = e.Y1;
    open = true;
  }
}

}  // namespace

// Bitmaps as cairo surfaces, made once per bitmap and colour transform.
struct TSwfRenderer::TBitmapCache {
  // Keyed by bitmap id and a text form of the colour transform.
  std::map<std::pair<uint16_t, std::string>, cairo_surface_t*> Surfaces;
  // Holds the pixel memory each surface draws from. The surface only borrows this data, so an
  // entry must outlive its surface. Map nodes do not move, so the vector data stays in place while
  // other keys are added.
  std::map<std::pair<uint16_t, std::string>, std::vector<uint32_t>> Pixels;
  ~TBitmapCache() { Clear(); }
  void Clear() {
    for (auto& s : Surfaces) cairo_surface_destroy(s.second);
    Surfaces.clear();
    Pixels.clear();
  }
  // Returns the surface for this bitmap under this transform and builds it on first use. An
  // identity transform gets an empty key suffix, so all identity uses of a bitmap share one
  // surface. Once more than 256 surfaces exist, the whole cache is dropped rather than trimmed.
  cairo_surface_t* Get(uint16_t id, const TSwfBitmap& bmp, const TSwfCxform& cx) {
    std::string k;
    if (!cx.Identity())
      for (int i = 0; i < 4; ++i) k += std::to_string(cx.Mult[i]) + "," + std::to_string(cx.Add[i]) + ";";
    auto it = Surfaces.find({id, k});
    if (it != Surfaces.end()) return it->second;
    if (Surfaces.size() > 256) Clear();
    std::vector<uint32_t>& px = Pixels[{id, k}];
    px = bmp.Pixels;
    if (!cx.Identity()) {
      // Pixels are stored premultiplied. Each one is unpremultiplied into RGBA order for cx.Apply,
      // then premultiplied again with rounding. For example, alpha 128 with red 64 gives 64 * 255
      // / 128 = 127, and if that is unchanged, (127 * 128 + 127) / 255 = 64. A pixel with zero
      // alpha unpremultiplies to zero.
      for (uint32_t& p : px) {
        const uint32_t a = p >> 24;
        auto un = [&](int s) { return a ? std::min<uint32_t>(((p >> s) & 0xFF) * 255 / a, 255) : 0u; };
        const uint32_t rgba = cx.Apply((un(16) << 24) | (un(8) << 16) | (un(0) << 8) | a);
        const uint32_t na = rgba & 0xFF;
        auto pm = [&](int s) { return (((rgba >> s) & 0xFF) * na + 127) / 255; };
        p = (na << 24) | (pm(24) << 16) | (pm(16) << 8) | pm(8);
      }
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, bmp.Width, bmp.Height,
        bmp.Width * 4);
    Surfaces[{id, k}] = s;
    return s;
  }
};

TSwfRenderer::TSwfRenderer(const TSwfMovie& movie)
    : movie_(movie), bitmaps_(std::make_unique<TBitmapCache>()) {}
TSwfRenderer::~TSwfRenderer() = default;

void TSwfRenderer::Clear() { bitmaps_->Clear(); }

bool TSwfRenderer::HitCharacter(uint16_t id, const TSwfMatrix& m, double x, double y, int depth) {
  if (depth > kMaxDrawDepth) return false;
  auto it = movie_.Characters.find(id);
  if (it == movie_.Characters.end()) return false;
  const TSwfCharacter& ch = it->second;
  // A 1x1 scratch surface exists only to give cairo_in_fill a context. Nothing is drawn on it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  bool hit = false;
  if (ch.Kind == TSwfCharacter::Shape || ch.Kind == TSwfCharacter::Morph) {
    // A morph is tested with its start edges whatever its current ratio. Line widths are not
    // tested, only filled areas.
    const std::vector<TSwfEdge>& edges =
        ch.Kind == TSwfCharacter::Shape ? ch.ShapeData->Edges : ch.MorphData->StartEdges;
    const size_t fills = ch.Kind == TSwfCharacter::Shape ? ch.ShapeData->Fills.size() : ch.MorphData->StartFills.size();
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Fill styles are numbered from 1. Each is tested separately, and testing stops at the first
    // one that contains the point.
    for (size_t f = 1; f <= fills && !hit; ++f) {
      cairo_new_path(cr);
      AddFillPath(cr, edges, static_cast<uint16_t>(f), m);
      hit = cairo_in_fill(cr, x, y);
    }
  } else if (ch.Kind == TSwfCharacter::Text) {
    TSwfMatrix inv;
    const TSwfMatrix tm = m * ch.TextData->Matrix;
    // The point is taken into text space and checked against the bounds. A transform that cannot
    // be inverted counts as a miss.
    if (tm.Invert(inv)) {
      double lx, ly;
      inv.Apply(x, y, lx, ly);
      const TSwfRect& b = ch.TextData->Bounds;
      hit = lx >= b.XMin && lx <= b.XMax && ly >= b.YMin && ly <= b.YMax;
    }
  } else if (ch.Kind == TSwfCharacter::Sprite) {
    // A sprite as a hit area: its first frame's shapes.
    if (!ch.SpriteData->Frames.empty())
      for (const TSwfControl& c : ch.SpriteData->Frames[0].Controls)
        if (c.Kind == TSwfControl::Place && c.HasCharacter && !hit)
          hit = HitCharacter(c.CharacterId, m * c.Matrix, x, y, depth + 1);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return hit;
}

// On success, owner is set to the innermost clip holding the button and button to its instance.
bool TSwfRenderer::FindButton(TSwfClip& clip, const TSwfMatrix& m, double x, double y, TSwfClip*& owner,
                            TSwfInstance*& button, int depth) {
  if (depth > kMaxDrawDepth) return false;
  // The display list is ordered by depth, so walking it backwards tests the topmost instance
  // first. Invisible instances and masks (non-zero ClipDepth) are skipped.
  for (auto it = clip.DisplayList.rbegin(); it != clip.DisplayList.rend(); ++it) {
    TSwfInstance& inst = it->second;
    if (!inst.Visible || inst.ClipDepth) continue;
    const TSwfMatrix im = m * inst.Matrix;
    if (inst.Clip) {
      if (FindButton(*inst.Clip, im, x, y, owner, button, depth + 1)) return true;
      continue;
    }
    auto ch = movie_.Characters.find(inst.CharacterId);
    if (ch == movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Button) continue;
    for (const TSwfButtonRecord& r : ch->second.ButtonData->Records)
      if ((r.States & 8) && HitCharacter(r.CharacterId, im * r.Matrix, x, y, depth + 1)) {
        owner = &clip;
        button = &inst;
        return true;
      }
  }
  return false;
}

void TSwfRenderer::Render(const TSwfClip* root, bool visible, uint32_t* pixels, int32_t width,
                          int32_t height, int32_t stride, TSwfMatrix* view) {
  if (width <= 0 || height <= 0) return;
  // Draws straight into the caller's buffer, which must hold height rows of stride bytes.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* cr = cairo_create(surface);
  // With no root the buffer is filled with opaque white. Otherwise the movie background is used
  // with alpha forced to opaque. SOURCE replaces the old pixels instead of blending over them.
  const uint32_t bg = root ? movie_.Background : 0xFFFFFFFF;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColour(cr, bg | 0xFF);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (root) {
    const TSwfRect& st = movie_.Stage;
    // Stage bounds are divided by 20 to get device-sized units, and the stage is fitted and
    // centred. For example, a stage of 11000 by 8000 gives 550 by 400. In a 1100 by 600 buffer the
    // scale is min(2, 1.5) = 1.5, so v.A = 0.075, Tx = 137.5 and Ty = 0.
    const double sw = (st.XMax - st.XMin) / 20.0, sh = (st.YMax - st.YMin) / 20.0;
    const double scale = std::min(width / sw, height / sh);
    TSwfMatrix v;
    v.A = v.D = scale / 20.0;
    v.Tx = (width - sw * scale) / 2 - st.XMin * v.A;
    v.Ty = (height - sh * scale) / 2 - st.YMin * v.D;
    // view receives the same stage-to-device matrix used for drawing.
    if (view) *view = v;
    // The stage is cut to its rectangle, as the control shows it.
    cairo_rectangle(cr, (width - sw * scale) / 2, (height - sh * scale) / 2, sw * scale, sh * scale);
    cairo_clip(cr);
    if (visible) DrawList(cr, *root, v, TSwfCxform{}, 0, false);
  }
  cairo_destroy(cr);
  // Flushed so the drawing is complete in the caller's buffer before the surface that wraps it is
  // released.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

void TSwfRenderer::DrawList(void* cr, const TSwfClip& clip, const TSwfMatrix& m, const TSwfCxform& cx,
                          int depth, bool mask) {
  DrawRange(cr, clip, clip.DisplayList.begin(), clip.DisplayList.end(), m, cx, depth, mask);
}

void TSwfRenderer::DrawRange(void* vcr, const TSwfClip& clip,
                           std::map<uint16_t, TSwfInstance>::const_iterator from,
                           std::map<uint16_t, TSwfInstance>::const_iterator to, const TSwfMatrix& m,
                           const TSwfCxform& cx, int depth, bool mask) {
  cairo_t* cr = static_cast<cairo_t*>(vcr);
  for (auto it = from; it != to;) {
    const TSwfInstance& inst = it->second;
    // Inside a mask (mask true), masks are drawn as plain shapes and not applied.
    if (inst.ClipDepth == 0 || mask) {
      if (inst.Visible) DrawInstance(cr, inst, m, cx, depth, mask);
      ++it;
      continue;
    }
    // A mask: what lies up to its clip depth is drawn through the mask's shape.
    auto end = std::next(it);
    while (end != to && end->first <= inst.ClipDepth) ++end;
    // The masked content goes into a colour group, and the mask into an alpha-only group. The
    // content is then painted through the mask's alpha. The content range is drawn with mask
    // false, so masks nested in it are applied too.
    cairo_push_group(cr);
    DrawRange(cr, clip, std::next(it), end, m, cx, depth, false);
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    DrawInstance(cr, inst, m, cx, depth, true);
    cairo_pattern_t* shape = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, shape);
    cairo_pattern_destroy(content);
    cairo_pattern_destroy(shape);
    it = end;
  }
}

// Composes the instance's matrix and colour transform with the parent's. A nested clip draws its
// own display list one level deeper.
void TSwfRenderer::DrawInstance(void* cr, const TSwfInstance& inst, const TSwfMatrix& m,
                              const TSwfCxform& cx, int depth, bool mask) {
  const TSwfMatrix im = m * inst.Matrix;
  const TSwfCxform icx = cx * inst.Cxform;
  if (inst.Clip) {
    if (depth < kMaxDrawDepth) DrawList(cr, *inst.Clip, im, icx, depth + 1, mask);
    return;
  }
  DrawCharacter(cr, inst.CharacterId, im, icx, inst.Ratio, inst.ButtonState, &inst, depth, mask);
}

namespace {

// Sets a fill's source under the device matrix m; false when it cannot be drawn.
bool SetFillSource(cairo_t* cr, const TSwfFill& f, const TSwfMatrix& m, const TSwfCxform& cx,
                   bool mask, const std::function<cairo_surface_t*(uint16_t)>& bitmap) {
  // A mask only needs coverage, so any fill becomes opaque black.
  if (mask) {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    return true;
  }
  if (f.Type == 0x00) {
    SetColour(cr, cx.Apply(f.Colour));
    return true;
  }
  TSwfMatrix inv;
  // A cairo pattern matrix maps user space to pattern space, so the inverse of the fill's device
  // matrix is needed. A fill that cannot be inverted is skipped.
  if (!(m * f.Matrix).Invert(inv)) return false;
  cairo_matrix_t pm = ToCairo(inv);
  cairo_pattern_t* p = nullptr;
  if (f.Type == 0x10 || f.Type == 0x12 || f.Type == 0x13) {
    if (f.Stops.empty()) return false;
    // Gradients are laid out over -16384..16384 on x. A radial gradient's inner circle is moved
    // along x by Focal.
    if (f.Type == 0x10)
      p = cairo_pattern_create_linear(-16384, 0, 16384, 0);
    else
      p = cairo_pattern_create_radial(f.Focal * 16384, 0, 0, 0, 0, 16384);
    for (const TSwfGradientStop& s : f.Stops) {
      const uint32_t c = cx.Apply(s.Colour);
      // Stop ratios 0..255 map to cairo offsets 0..1, and stop colours go through the colour
      // transform.
      cairo_pattern_add_color_stop_rgba(p, s.Ratio / 255.0, ((c >> 24) & 0xFF) / 255.0,
                                        ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                        (c & 0xFF) / 255.0);
    }
    // Spread 1 reflects, 2 repeats, and any other value pads.
    cairo_pattern_set_extend(p, f.Spread == 1 ? CAIRO_EXTEND_REFLECT
                                : f.Spread == 2 ? CAIRO_EXTEND_REPEAT
                                                : CAIRO_EXTEND_PAD);
  } else {
    cairo_surface_t* s = bitmap(f.BitmapId);
    if (!s) return false;
    p = cairo_pattern_create_for_surface(s);
    // Bit 1 of the type selects padding over repeating, and bit 2 selects nearest over bilinear
    // filtering.
    cairo_pattern_set_extend(p, (f.Type & 1) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, (f.Type & 2) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  }
  cairo_pattern_set_matrix(p, &pm);
  cairo_set_source(cr, p);
  // cairo_set_source keeps its own reference, so dropping this one leaves the source in use.
  cairo_pattern_destroy(p);
  return true;
}

void DrawShapeData(cairo_t* cr, const std::vector<TSwfFill>& fills,
                   const std::vector<TSwfLine>& lines, const std::vector<TSwfEdge>& edges,
                   bool winding, const TSwfMatrix& m, const TSwfCxform& cx, bool mask,
                   const std::function<cairo_surface_t*(uint16_t)>& bitmap) {
  cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  // Fill indices in edges are 1-based, so style f uses fills[f - 1]. A skipped fill leaves its
  // path behind, and the next cairo_new_path clears it.
  for (size_t f = 1; f <= fills.size(); ++f) {
    cairo_new_path(cr);
    AddFillPath(cr, edges, static_cast<uint16_t>(f), m);
    if (!SetFillSource(cr, fills[f - 1], m, cx, mask, bitmap)) continue;
    cairo_fill(cr);
  }
  if (mask) return;
  // The square root of the determinant is the geometric mean of the two axis scales. For example,
  // a uniform scale of 0.05 gives 0.05, so a width of 40 strokes at 2 pixels. Strokes never go
  // below 1 pixel.
  const double scale = std::sqrt(std::fabs(m.A * m.D - m.B * m.C));
  for (size_t l = 1; l <= lines.size(); ++l) {
    cairo_new_path(cr);
    AddLinePath(cr, edges, static_cast<uint16_t>(l), m);
    SetColour(cr, cx.Apply(lines[l - 1].Colour));
    cairo_set_line_width(cr, std::max(1.0, lines[l - 1].Width * scale));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  // Leaves no path for the caller, including one left by a skipped fill.
  cairo_new_path(cr);
}

}  // namespace

void TSwfRenderer::DrawCharacter(void* vcr, uint16_t id, const TSwfMatrix& m, const TSwfCxform& cx,
                               uint16_t ratio, uint8_t buttonState, const TSwfInstance* inst,
                               int depth, bool mask) {
  cairo_t* cr = static_cast<cairo_t*>(vcr);
  if (depth > kMaxDrawDepth) return;
  auto it = movie_.Characters.find(id);
  if (it == movie_.Characters.end()) return;
  const TSwfCharacter& ch = it->second;
  // The lambda captures cx, so bitmap fills get a surface already transformed for this instance.
  auto bitmap = [&](uint16_t bid) -> cairo_surface_t* {
    auto b = movie_.Characters.find(bid);
    if (b == movie_.Characters.end() || b->second.Kind != TSwfCharacter::Bitmap) return nullptr;
    return bitmaps_->Get(bid, *b->second.BitmapData, cx);
  };
  // Bitmap colours are transformed in the cached surface: the fill itself takes none.
  switch (ch.Kind) {
    case TSwfCharacter::Shape: {
      const TSwfShape& s = *ch.ShapeData;
      DrawShapeData(cr, s.Fills, s.Lines, s.Edges, s.WindingRule, m, cx, mask, bitmap);
      break;
    }
    case TSwfCharacter::Morph: {
      const TSwfMorph& mo = *ch.MorphData;
      // ratio runs 0..65535 from start to end. For example, 32768 gives t of about 0.5. End fills,
      // lines and edges are read by start index, so each end list must be at least as long as its
      // start list.
      const double t = ratio / 65535.0;
      std::vector<TSwfFill> fills = mo.StartFills;
      for (size_t i = 0; i < fills.size(); ++i) {
        const TSwfFill& a = mo.StartFills[i];
        const TSwfFill& b = mo.EndFills[i];
        fills[i].Colour = LerpColour(a.Colour, b.Colour, t);
        fills[i].Matrix = LerpMatrix(a.Matrix, b.Matrix, t);
        fills[i].Focal = a.Focal + (b.Focal - a.Focal) * t;
        // Stops are blended only up to the shorter of the two stop lists. Extra start stops keep
        // their start values.
        for (size_t k = 0; k < fills[i].Stops.size() && k < b.Stops.size(); ++k) {
          fills[i].Stops[k].Ratio = static_cast<uint8_t>(std::lround(a.Stops[k].Ratio + (b.Stops[k].Ratio - a.Stops[k].Ratio) * t));
          fills[i].Stops[k].Colour = LerpColour(a.Stops[k].Colour, b.Stops[k].Colour, t);
        }
      }
      std::vector<TSwfLine> lines = mo.StartLines;
      for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].Width = static_cast<uint16_t>(std::lround(mo.StartLines[i].Width + (mo.EndLines[i].Width - mo.StartLines[i].Width) * t));
        lines[i].Colour = LerpColour(mo.StartLines[i].Colour, mo.EndLines[i].Colour, t);
      }
      std::vector<TSwfEdge> edges = mo.StartEdges;
      for (size_t i = 0; i < edges.size(); ++i) {
        const TSwfEdge& a = mo.StartEdges[i];
        const TSwfEdge& b = mo.EndEdges[i];
        auto lerp = [t](double p, double q) { return p + (q - p) * t; };
        edges[i].X0 = lerp(a.X0, b.X0);
        edges[i].Y0 = lerp(a.Y0, b.Y0);
        edges[i].Cx = lerp(a.Cx, b.Cx);
        edges[i].Cy = lerp(a.Cy, b.Cy);
        edges[i].X1 = lerp(a.X1, b.X1);
        edges[i].Y1 = lerp(a.Y1, b.Y1);
        // An edge is drawn as a curve if either end is a curve. A straight end blends with its own
        // control point values.
        edges[i].Curve = a.Curve || b.Curve;
      }
      // Morphs are always filled with the even-odd rule.
      DrawShapeData(cr, fills, lines, edges, false, m, cx, mask, bitmap);
      break;
    }
    case TSwfCharacter::Text: {
      const TSwfText& text = *ch.TextData;
      const TSwfMatrix tm = m * text.Matrix;
      for (const TSwfGlyphRun& run : text.Runs) {
        auto f = movie_.Characters.find(run.FontId);
        if (f == movie_.Characters.end() || f->second.Kind != TSwfCharacter::Font) continue;
        const TSwfFont& font = *f->second.FontData;
        double x = run.X;
        // Each glyph is drawn at the pen position, scaled by Height / 1024. For example, a height
        // of 240 gives 0.234. The pen advances even when the glyph index is outside the font.
        for (const auto& [index, advance] : run.Glyphs) {
          if (index < font.Glyphs.size()) {
            TSwfMatrix g;
            g.A = g.D = run.Height / 1024.0;
            g.Tx = x;
            g.Ty = run.Y;
            // One fill in the run colour; glyph edges are expected to use fill style 1.
            std::vector<TSwfFill> fills(1);
            fills[0].Colour = run.Colour;
            DrawShapeData(cr, fills, {}, font.Glyphs[index].Edges, false, tm * g, cx, mask, bitmap);
          }
          x += advance;
        }
      }
      break;
    }
    case TSwfCharacter::Button: {
      // State 2 selects record bit 4, state 1 selects bit 2, and any other state selects bit 1.
      const uint8_t bit = buttonState == 2 ? 4 : buttonState == 1 ? 2 : 1;
      std::vector<const TSwfButtonRecord*> recs;
      for (const TSwfButtonRecord& r : ch.ButtonData->Records)
        if (r.States & bit) recs.push_back(&r);
      // A stable sort keeps the stored order of records with equal depth.
      std::stable_sort(recs.begin(), recs.end(),
                       [](auto* a, auto* b) { return a->Depth < b->Depth; });
      for (const TSwfButtonRecord* r : recs)
        DrawCharacter(cr, r->CharacterId, m * r->Matrix, cx * r->Cxform, 0, 0, nullptr, depth + 1, mask);
      break;
    }
    case TSwfCharacter::Sprite: {
      // Only reached inside a button: its first frame, drawn still.
      if (ch.SpriteData->Frames.empty()) break;
      for (const TSwfControl& c : ch.SpriteData->Frames[0].Controls)
        if (c.Kind == TSwfControl::Place && c.HasCharacter)
          DrawCharacter(cr, c.CharacterId, m * c.Matrix, cx * c.Cxform, c.Ratio, 0, nullptr, depth + 1, mask);
      break;
    }
    default:
      break;
  }
  (void)inst;
  (void)kCharMissing;
}

}  // namespace zel
