// The draw and hit passes of an animation: layer kinds, the transform stack of grouped layers,
// image links, the message surface, nested animations and the hit-area list.

#include <algorithm>
#include <cmath>

#include "base/Codecs.h"
#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/shell/MathTables.h"

namespace zel {

namespace {

// Angles in LayerState and PassContext are in turns, so this converts them to radians for std::sin
// and std::cos.
constexpr double kTurn = 6.283185307179586;
// ResolveItem descends at most this many nested-animation levels when it searches for a link
// target.
constexpr int kMaxLinkDepth = 16;
// Layer evaluations of one top-level pass, nested animations included: a file whose nested
// animations fan out (255 nested layers at every level) cannot stall a frame.
constexpr int64_t kPassBudget = 65536;

// Only names that begin with '*' carry markers, so this cheap check guards the costlier normalized
// searches.
bool StartsWithStar(const std::string& name) { return !name.empty() && name[0] == '*'; }

// Lowers only the bytes A..Z; every other byte is copied unchanged.
std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The marker may appear anywhere in the normalized name, but only in a name that begins with '*'.
bool HasMarker(const std::string& name, std::string_view marker) {
  return StartsWithStar(name) && NormalizeName(name).find(marker) != std::string::npos;
}

// Sine and cosine of the last angle asked for.
struct Rotation {
  // The initial s = 0 and c = 1 are already the sine and cosine of angle 0, so Set(0) can skip the
  // work from the start.
  double angle = 0, s = 0, c = 1;
  void Set(double turns) {
    // Consecutive layers often share one rotation, so the trigonometry runs only when the angle
    // changes.
    if (turns == angle) return;
    angle = turns;
    s = std::sin(turns * kTurn);
    c = std::cos(turns * kTurn);
  }
  // Rotates about the origin; a quarter turn (c = 0, s = 1) maps (1, 0) to (0, 1).
  void Apply(double& x, double& y) const {
    const double rx = x * c - y * s;
    const double ry = x * s + y * c;
    x = rx;
    y = ry;
  }
};

// True when all four coordinates round to one integer, e.g. {10.2, 10.4, 9.6, 10.0}, meaning the
// quad has no visible extent on that axis.
bool AllRoundEqual(const double v[4]) {
  const long a = std::lround(v[0]);
  return a == std::lround(v[1]) && a == std::lround(v[2]) && a == std::lround(v[3]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Transform stack

// Places s inside the key's transform: offsets add, colours and opacity combine.
static void ComposeKey(LayerState& s, const LayerState& key) {
  // Only these fields combine. Size, zoom, kind and images stay as s has them. Alpha combines with
  // integer division: 200 * 128 / 255 = 100.
  s.X += key.X;
  s.Y += key.Y;
  s.Rotation += key.Rotation;
  s.Depth += key.Depth;
  s.SrcX += key.SrcX;
  s.SrcY += key.SrcY;
  s.AddColour = AddArgbSaturated(s.AddColour, key.AddColour);
  s.MultiplyColour = MultiplyArgb(s.MultiplyColour, key.MultiplyColour);
  s.Alpha = s.Alpha * key.Alpha / 255;
}

void TKeyStack::Push(const LayerState& state) {
  // Pushes past 31 entries are dropped.
  if (count_ >= kCapacity) return;
  LayerState e = state;
  // Each entry is composed with the entry below it, so the top holds the accumulated transform of
  // every open group.
  if (count_ > 0) ComposeKey(e, entries_[static_cast<size_t>(count_ - 1)]);
  entries_[static_cast<size_t>(count_++)] = e;
}

void TKeyStack::Apply(LayerState& s) const {
  // Applying only the top is enough, because the top already includes every outer group.
  if (count_ == 0) return;
  ComposeKey(s, entries_[static_cast<size_t>(count_ - 1)]);
}

// ---------------------------------------------------------------------------------------------
// Hit areas

void TCollusionStack::Clear() {
  records_.clear();
  // Marks the list unsorted, so the next HitTest sorts before testing.
  dirty_ = true;
}

void TCollusionStack::Add(const TCollusionRecord& record) {
  // Records past the 32nd are dropped.
  if (static_cast<int>(records_.size()) >= kCapacity) return;
  records_.push_back(record);
  dirty_ = true;
}

namespace {

// The texel under (px, py) of a textured quad has alpha 128 or more.
bool TexelHit(const TCollusionRecord& r, double px, double py) {
  // Scanline test: the edges of the quad are cut at the row of py, the leftmost and rightmost
  // crossings keep their texture coordinates, and px is interpolated along that span to find one
  // texel.
  const TARGB8888* image = r.Image;
  const TBitmap* bitmap = image ? image->Bitmap() : nullptr;
  if (!bitmap) return false;
  const double w = bitmap->Width(), h = bitmap->Height();
  double u[4], v[4];
  for (int i = 0; i < 4; ++i) {
    // The texture coordinates move to texel centres and are clamped so that floor stays inside the
    // bitmap. For w = 64, U = 63.8 becomes 64.3, is clamped to 63.5 and floors to 63. The max
    // keeps the upper bound at or above 0 for an empty bitmap.
    u[i] = std::clamp(r.U[i] + 0.5, 0.0, std::max(0.0, w - 0.5));
    v[i] = std::clamp(r.V[i] + 0.5, 0.0, std::max(0.0, h - 0.5));
  }
  const double row = std::round(py);
  // These sentinels stay crossed (left > right) when no edge meets the row.
  double left = 1000000, right = -1000000;
  double lu = 0, lv = 0, ru = 0, rv = 0;
  const auto contribute = [&](double x, double cu, double cv) {
    if (x < left) {
      left = x;
      lu = cu;
      lv = cv;
    }
    if (x > right) {
      right = x;
      ru = cu;
      rv = cv;
    }
  };
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) & 3;
    const double r0 = std::round(r.Y[i]), r1 = std::round(r.Y[j]);
    // A horizontal edge has no single crossing and would divide by zero below, so both of its ends
    // count when it lies on the row.
    if (r0 == r1) {
      if (r0 == row) {
        contribute(r.X[i], u[i], v[i]);
        contribute(r.X[j], u[j], v[j]);
      }
      continue;
    }
    if (row < std::min(r0, r1) || row > std::max(r0, r1)) continue;
    // Fraction along the edge: with r0 = 10, r1 = 20 and row 15, f = 0.5, the edge's midpoint.
    const double f = (row - r0) / (r1 - r0);
    contribute(r.X[i] + (r.X[j] - r.X[i]) * f, u[i] + (u[j] - u[i]) * f,
               v[i] + (v[j] - v[i]) * f);
  }
  if (left > right || px < left || px > right) return false;
  // A span of a single point uses its left end.
  const double f = right == left ? 0 : (px - left) / (right - left);
  const double tu = lu + (ru - lu) * f, tv = lv + (rv - lv) * f;
  const int64_t ix = static_cast<int64_t>(std::floor(tu));
  const int64_t iy = static_cast<int64_t>(std::floor(tv));
  if (ix < 0 || iy < 0 || ix >= bitmap->Width() || iy >= bitmap->Height()) return false;
  const uint32_t pixel = bitmap->Row(static_cast<int32_t>(iy))[ix];
  // The top byte is alpha; 128 or more counts as solid.
  return (pixel >> 24) >= 128;
}

}  // namespace

bool TCollusionStack::HitTest(double x, double y) {
  // The stable sort, highest Depth first, runs only after Clear or Add. It orders Record(i) for
  // callers; the result does not depend on the order.
  if (dirty_) {
    std::stable_sort(records_.begin(), records_.end(),
                     [](const TCollusionRecord& a, const TCollusionRecord& b) {
                       return a.Depth > b.Depth;
                     });
    dirty_ = false;
  }
  bool hit = false;
  // Every record is tested, with no early exit; a record without an image is tested by its four
  // corners alone.
  for (const TCollusionRecord& r : records_) {
    if (!r.Image) {
      if (PointInQuad(r.X, r.Y, x, y)) hit = true;
    } else if (TexelHit(r, x, y)) {
      hit = true;
    }
  }
  return hit;
}

// ---------------------------------------------------------------------------------------------
// Passes

struct TAnimationBMP::PassContext {
  TARGB8888CellDraw* cellDraw = nullptr;
  // A non-null list makes this a hit pass: only kinds 6, 7 and 8 are collected, and nothing is
  // drawn.
  TCollusionStack* hits = nullptr;
  // The animation whose image tree ResolveItem searches for link targets.
  TAnimationBMP* root = nullptr;
  int32_t alpha = 255;
  double x = 0, y = 0, z = 0;
  double zoomX = 1, zoomY = 1;
  double angle = 0;
  uint32_t multiply = 0xFFFFFF;
  uint32_t add = 0;
  int32_t blendOverride = 0;
  // -1 keeps each layer's own clock; any other value sets every layer clock to it.
  double time = -1;
  // One counter is shared by the outer pass and all nested passes, so the limit covers the whole
  // tree.
  int64_t* budget = nullptr;  // shared by the whole pass
  // Separate caches for layer angles and the context angle, so alternating between them does not
  // redo the trigonometry on every call.
  Rotation layerRotation;
  Rotation contextRotation;

  void Place(double px, double py, double pz, double zx, double zy, double turns) {
    x = px;
    y = py;
    z = pz;
    zoomX = zx;
    zoomY = zy;
    angle = turns;
  }

  // Order is zoom, then rotation, then offset. With zoom 2, angle 0 and x = 100, px = 5 becomes
  // 110.
  void Transform(double& px, double& py) {
    px *= zoomX;
    py *= zoomY;
    contextRotation.Set(angle);
    contextRotation.Apply(px, py);
    px += x;
    py += y;
  }
};

namespace {

// The placed corners of a W x H quad of a layer: anchor applied, rotated, moved.
void LayerCorners(const LayerState& s, double W, double H, Rotation& rot, double cx[4],
                  double cy[4]) {
  // PosAnchor picks a point on a 3x3 grid: %3 gives the column, /3 the row. For W = 40, H = 20 and
  // anchor 4 (the centre), the corners run from (-20, -10) to (20, 10).
  const double ax = W / 2 * (s.PosAnchor % 3), ay = H / 2 * (s.PosAnchor / 3);
  // Corners go top-left, top-right, bottom-right, bottom-left, the same order as TextureCorners.
  const double px[4] = {-ax, W - ax, W - ax, -ax};
  const double py[4] = {-ay, -ay, H - ay, H - ay};
  rot.Set(s.Rotation);
  for (int i = 0; i < 4; ++i) {
    cx[i] = px[i];
    cy[i] = py[i];
    rot.Apply(cx[i], cy[i]);
    cx[i] += s.X;
    cy[i] += s.Y;
  }
}

// Texture corners of a source rectangle shifted by its anchor.
void TextureCorners(double sx, double sy, double w, double h, int anchor, double u[4],
                    double v[4]) {
  const double u0 = sx - w / 2 * (anchor % 3), v0 = sy - h / 2 * (anchor / 3);
  u[0] = u0;
  u[1] = u0 + w;
  u[2] = u0 + w;
  u[3] = u0;
  v[0] = v0;
  v[1] = v0;
  v[2] = v0 + h;
  v[3] = v0 + h;
}

// Nested animation time: wrapped into the loop of a data length L with loop start S.
int64_t NestedTime(int64_t time, int32_t length, int32_t loopStart) {
  // Length 100 with loop start 20 gives period 80, so time 150 maps to 20 + 130 % 80 = 70. Length
  // 0 or less leaves the time unchanged.
  if (length <= 0) return time;
  int64_t period = int64_t{length} - loopStart;
  // A loop start at or past the length makes the whole length the period.
  if (period <= 0) period = length;
  if (time > loopStart) return loopStart + (time - loopStart) % period;
  return time % period;
}

}  // namespace

TABMPImageData10* TAnimationBMP::ResolveItem(const PassContext& ctx, int32_t index) {
  // An out-of-range index is the only case that returns null.
  if (index < 0 || index >= static_cast<int32_t>(Images->Items.size())) return nullptr;
  TABMPImageData10* item = Images->Items[static_cast<size_t>(index)].get();
  // A name that does not begin with "*link" (ASCII case ignored) names the item itself.
  if (!StartsWithStar(item->DisplayName) ||
      LowerAscii(item->DisplayName).rfind("*link", 0) != 0)
    return item;
  // The second comma field names the target. It matches an item whose DisplayName begins with '@'
  // and whose normalized name is equal, searched depth-first from the root through nested
  // animations.
  const TStringList fields = SplitFields(",", item->DisplayName, false, 2, false);
  const std::string wanted = NormalizeName(fields[1]);
  TAnimationBMP* root = ctx.root ? ctx.root : this;
  TABMPImageData10* found = nullptr;
  const auto search = [&](auto&& self, TAnimationBMP* anim, int depth) -> void {
    if (!anim || depth > kMaxLinkDepth) return;
    for (const auto& candidate : anim->Images->Items) {
      // Once a target is found, the loops at every level return, so the first match wins.
      if (found) return;
      const std::string& name = candidate->DisplayName;
      if (!name.empty() && name[0] == '@' && NormalizeName(name) == wanted) {
        found = candidate.get();
        return;
      }
      if (candidate->Animation) self(self, candidate->Animation.get(), depth + 1);
    }
  };
  search(search, root, 0);
  // An unmatched link falls back to the link item itself.
  return found ? found : item;
}

void TAnimationBMP::RunPass(PassContext& ctx) {
  // The stack is cleared each pass so that groups never leak between passes; each nested animation
  // clears its own.
  KeyStack.Clear();
  TABMPMotion10* motion = CurrentMotionData();
  if (!motion) return;
  // Layers past the 256 clocks are ignored.
  const size_t layerCount = std::min<size_t>(motion->Layers.size(), kClockCount);
  if (ctx.time != -1)
    for (size_t i = 0; i < layerCount; ++i) Clock[i] = ctx.time;
  const bool hitPass = ctx.hits != nullptr;
  const int32_t itemCount = static_cast<int32_t>(Images->Items.size());

  for (size_t li = 0; li < layerCount; ++li) {
    // Each layer evaluation costs one unit. Once the shared count goes negative, this pass and
    // every later layer of the enclosing passes return at once.
    if (ctx.budget && --*ctx.budget < 0) return;
    const TABMPLayer10& layer = *motion->Layers[li];
    const double clock = Clock[li];
    const uint8_t combine = layer.LayerCombine;
    // Group layers (combine 1 opens, 2 closes) are always evaluated so the stack stays balanced.
    // Others are skipped before the clock's first key, on a kind-0 key, and in a hit pass on kinds
    // other than 6, 7 and 8.
    if (combine != 1 && combine != 2) {
      const int32_t a = layer.KeyIndexAt(clock);
      if (a < 0 || a >= static_cast<int32_t>(layer.Keys.size())) continue;
      const int kind = layer.Keys[static_cast<size_t>(a)].Kind;
      if (kind == 0) continue;
      if (hitPass && kind != 6 && kind != 7 && kind != 8) continue;
    }
    LayerState s = InterpolateLayer(layer, clock);

    // An empty source rectangle stands for the whole picture.
    const bool wholeImage = s.Kind == 2 || s.Kind == 3 || s.Kind == 4 || s.Kind >= 8;
    const auto fillSource = [&](int32_t index, double& sx, double& sy, double& sw, double& sh) {
      // Any nonzero field keeps the explicit rectangle.
      if (!wholeImage || sx != 0 || sy != 0 || sw != 0 || sh != 0) return;
      if (index >= itemCount) return;
      const TABMPImageData10* item = Images->Items[static_cast<size_t>(index)].get();
      // The item's name first: most have no marker, and the message surface's switch lies far
      // from the rest of the animation's state.
      if (StartsWithStar(item->DisplayName) && MessageSurfaceOn && MessageSurface &&
          HasMarker(item->DisplayName, "*messurface")) {
        sw = MessageSurface->GetWidth();
        sh = MessageSurface->GetHeight();
        return;
      }
      // A link is resolved first, so the filled size is that of the picture actually shown.
      const TABMPImageData10* shown = ResolveItem(ctx, index);
      sw = shown->GetWidth();
      sh = shown->GetHeight();
    };
    fillSource(s.Image1, s.SrcX, s.SrcY, s.SrcWidth, s.SrcHeight);
    fillSource(s.Image2, s.Src2X, s.Src2Y, s.Src2Width, s.Src2Height);

    // An opening layer pushes its state for the layers that follow and is then placed by the new
    // top. A closing layer is placed within its group before the group is popped. Every other
    // layer is placed by the innermost open group.
    if (combine == 1) {
      KeyStack.Push(s);
      KeyStack.Apply(s);
    } else if (combine == 2) {
      KeyStack.Apply(s);
      KeyStack.Pop();
    } else {
      KeyStack.Apply(s);
    }
    // A kind-0 group layer only contributes its transform.
    if (s.Kind == 0) continue;

    TABMPImageData10* item1 = ResolveItem(ctx, s.Image1);
    TABMPImageData10* item2 = ResolveItem(ctx, s.Image2);
    TARGB8888* image1 = item1 ? item1->GetImage() : nullptr;
    TARGB8888* image2 = item2 ? item2->GetImage() : nullptr;

    if (hitPass) {
      // Kind 6 records a plain rectangle, kind 7 collects hits from the nested animation, and kind
      // 8 records an image quad whose hits are alpha-tested per texel.
      if (s.Kind == 6) {
        TCollusionRecord r;
        LayerCorners(s, s.Width, s.Height, ctx.layerRotation, r.X, r.Y);
        for (int i = 0; i < 4; ++i) ctx.Transform(r.X[i], r.Y[i]);
        r.Depth = ctx.z + s.Depth;
        ctx.hits->Add(r);
      } else if (s.Kind == 7) {
        // Neutral alpha and colours are passed, because a hit pass ignores them.
        RunNested(ctx, s, item1, 255, 0, 0xFFFFFF);
      } else if (s.Kind == 8 && image1) {
        TCollusionRecord r;
        LayerCorners(s, s.Width * s.SrcWidth, s.Height * s.SrcHeight, ctx.layerRotation, r.X,
                     r.Y);
        for (int i = 0; i < 4; ++i) ctx.Transform(r.X[i], r.Y[i]);
        TextureCorners(s.SrcX, s.SrcY, s.SrcWidth, s.SrcHeight, s.SrcAnchor, r.U, r.V);
        r.Image = image1;
        r.Depth = ctx.z + s.Depth;
        ctx.hits->Add(r);
      }
      continue;
    }

    int32_t layerAlpha = s.Alpha;
    if (StartsWithStar(layer.Name)) {
      const std::string lower = NormalizeName(layer.Name);
      // A layer named with both markers is scaled twice. Layer alpha 200 at MessageAlpha 128
      // becomes 100.
      if (lower.find("*message") != std::string::npos) layerAlpha = layerAlpha * MessageAlpha / 255;
      if (lower.find("*mesalpha") != std::string::npos)
        layerAlpha = layerAlpha * MessageAlpha / 255;
      // While the message surface is on, it replaces the picture drawn by the layer.
      if (lower.find("*messurface") != std::string::npos && MessageSurfaceOn && MessageSurface)
        image1 = MessageSurface;
    }
    // The picture's own name can carry the same markers as the layer's name.
    if (item1 && StartsWithStar(item1->DisplayName)) {
      if (HasMarker(item1->DisplayName, "*mesalpha")) layerAlpha = layerAlpha * MessageAlpha / 255;
      if (HasMarker(item1->DisplayName, "*messurface") && MessageSurfaceOn && MessageSurface)
        image1 = MessageSurface;
    }

    uint32_t multiply = s.MultiplyColour;
    // The context colours are combined only when they are not neutral. The masks below then drop
    // the top byte of both colours.
    if (ctx.multiply != 0xFFFFFF) multiply = MultiplyArgb(ctx.multiply, multiply);
    uint32_t add = s.AddColour;
    if (ctx.add != 0) add = AddArgbSaturated(ctx.add, add);
    multiply &= 0xFFFFFFu;
    add &= 0xFFFFFFu;
    // Context alpha 128 on layer alpha 255 gives 128.
    const int32_t alpha = ctx.alpha == 255 ? layerAlpha : layerAlpha * ctx.alpha / 255;
    const int32_t blend = ctx.blendOverride != 0 ? ctx.blendOverride : s.RawBlend;
    // A context override wins over the layer's blend. Raw blend values 1..8 become modes 2..9
    // (blend 3 gives mode 4); any other value keeps s.Mode.
    const int32_t mode = blend >= 1 && blend <= 8 ? blend + 1 : s.Mode;

    switch (s.Kind) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 9:
      case 10:
      case 11:
        DrawLayerQuad(ctx, s, item1, item2, image1, image2, alpha, add, multiply, mode);
        break;
      case 5:
        // Kind 5 draws nothing; it only asks the cell drawer for a full redraw.
        if (ctx.cellDraw) ctx.cellDraw->RequestFullRedraw();
        break;
      case 7: {
        PassContext nested = ctx;
        // The nested animation's layers inherit this layer's blend.
        nested.blendOverride = blend;
        RunNested(nested, s, item1, alpha, add, multiply);
        break;
      }
      default:
        break;
    }
  }
}

void TAnimationBMP::DrawLayerQuad(PassContext& ctx, const LayerState& s, TABMPImageData10*,
                                  TABMPImageData10*, TARGB8888* image1, TARGB8888* image2,
                                  int32_t alpha, uint32_t add, uint32_t multiply, int32_t mode) {
  if (!ctx.cellDraw) return;
  // Kind 1 is an untextured quad; every other kind needs a picture.
  if (s.Kind != 1 && !image1) return;
  double W = 0, H = 0;
  switch (s.Kind) {
    case 1:
    case 3:
      W = s.Width;
      H = s.Height;
      break;
    case 2:
      W = s.SrcWidth;
      H = s.SrcHeight;
      break;
    default:
      // Kinds 4 and 9..11 treat Width and Height as zoom factors applied to the source size.
      W = s.Width * s.SrcWidth;
      H = s.Height * s.SrcHeight;
      break;
  }
  double x[4], y[4];
  LayerCorners(s, W, H, ctx.layerRotation, x, y);
  for (int i = 0; i < 4; ++i) ctx.Transform(x[i], y[i]);
  // A quad that collapses on either axis is not queued.
  if (AllRoundEqual(x) || AllRoundEqual(y)) return;
  TQuadGeometry g;
  double u[4], v[4];
  TextureCorners(s.SrcX, s.SrcY, s.SrcWidth, s.SrcHeight, s.SrcAnchor, u, v);
  double u2[4], v2[4];
  // The second source rectangle is shifted by the same SrcAnchor as the first.
  TextureCorners(s.Src2X, s.Src2Y, s.Src2Width, s.Src2Height, s.SrcAnchor, u2, v2);
  for (int i = 0; i < 4; ++i) {
    g.X()[i] = static_cast<float>(x[i]);
    g.Y()[i] = static_cast<float>(y[i]);
    // Kind 1 leaves the texture coordinates at their TQuadGeometry defaults.
    if (s.Kind != 1) {
      g.U()[i] = static_cast<float>(u[i]);
      g.V()[i] = static_cast<float>(v[i]);
      g.U2()[i] = static_cast<float>(u2[i]);
      g.V2()[i] = static_cast<float>(v2[i]);
    }
  }
  const double depth = ctx.z + s.Depth;
  switch (s.Kind) {
    case 1:
      ctx.cellDraw->AddImageQuad(g, nullptr, depth, 0, alpha, add, multiply, mode);
      break;
    case 9:
      // Kinds 9..11 blend two pictures, taking ValueA and Alpha2 as well.
      ctx.cellDraw->AddMixQuad(g, image1, depth, image2, s.ValueA, alpha, s.Alpha2, add, multiply,
                               mode);
      break;
    case 10:
      ctx.cellDraw->AddRuleMaskQuad(g, image1, depth, image2, s.ValueA, alpha, s.Alpha2,
                                    s.Image2Param, add, multiply, mode);
      break;
    case 11:
      ctx.cellDraw->AddBlueMaskQuad(g, image1, depth, image2, s.ValueA, alpha, s.Alpha2, add,
                                    multiply, mode);
      break;
    default:
      ctx.cellDraw->AddImageQuad(g, image1, depth, s.ValueA, alpha, add, multiply, mode);
      break;
  }
}

void TAnimationBMP::RunNested(PassContext& ctx, const LayerState& s, TABMPImageData10* item,
                              int32_t alpha, uint32_t add, uint32_t multiply) {
  if (!item || !item->Animation) return;
  TAnimationBMP& nested = *item->Animation;
  // Image2 selects the nested motion; SetMotion is called only when the motion changes.
  if (nested.CurrentMotion != s.Image2) nested.SetMotion(s.Image2);
  const TABMPData10* data = nested.Data();
  // The nested data's size, scaled by the layer zoom, sets the quad used to find the nested
  // origin.
  const double W = (data ? data->Width : 0) * s.Width;
  const double H = (data ? data->Height : 0) * s.Height;
  double x[4], y[4];
  LayerCorners(s, W, H, ctx.layerRotation, x, y);
  // Only the first corner, the nested animation's origin, is placed. Its zoom and rotation travel
  // in the inner context instead.
  ctx.Transform(x[0], y[0]);
  // ValueA is the nested time, wrapped into the nested data's loop.
  const int64_t time =
      data ? NestedTime(s.ValueA, data->Length, data->LoopStart) : int64_t{s.ValueA};

  PassContext inner;
  inner.cellDraw = ctx.cellDraw;
  inner.hits = ctx.hits;
  // The outermost animation stays the link root at every nesting level.
  inner.root = ctx.root ? ctx.root : this;
  inner.alpha = alpha;
  inner.Place(x[0], y[0], ctx.z + s.Depth, ctx.zoomX * s.Width, ctx.zoomY * s.Height,
              ctx.angle + s.Rotation);
  inner.multiply = multiply;
  inner.add = add;
  // A hit pass carries no blend override inward.
  inner.blendOverride = ctx.hits ? 0 : ctx.blendOverride;
  inner.time = static_cast<double>(time);
  inner.budget = ctx.budget;
  nested.RunPass(inner);
}

// Top-level draw: a time of -1 draws each layer at its own clock.
void TAnimationBMP::Draw(TARGB8888CellDraw* cellDraw, int32_t alpha, double x, double y,
                         double z, double time, uint32_t multiplyColour, uint32_t addColour,
                         double zoomX, double zoomY, double angle, int32_t blendOverride) {
  PassContext ctx;
  ctx.cellDraw = cellDraw;
  ctx.root = this;
  ctx.alpha = alpha;
  ctx.Place(x, y, z, zoomX, zoomY, angle);
  ctx.multiply = multiplyColour;
  ctx.add = addColour;
  ctx.blendOverride = blendOverride;
  ctx.time = time;
  // Each call starts a fresh evaluation budget.
  int64_t budget = kPassBudget;
  ctx.budget = &budget;
  RunPass(ctx);
}

void TAnimationBMP::HitPass(double x, double y, double z, double zoomX, double zoomY,
                            double angle, TAnimationBMP* parent) {
  // The list is rebuilt on each pass; nested hit records go into this list too.
  HitList.Clear();
  PassContext ctx;
  ctx.hits = &HitList;
  // A given parent becomes the root for link searches.
  ctx.root = parent ? parent : this;
  ctx.alpha = 0;
  ctx.Place(x, y, z, zoomX, zoomY, angle);
  int64_t budget = kPassBudget;
  ctx.budget = &budget;
  RunPass(ctx);
}

}  // namespace zel
