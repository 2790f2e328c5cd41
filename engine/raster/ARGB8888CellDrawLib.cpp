/*
 * Queues each frame's draw commands (images, colour rectangles, rule wipes and two-image quads) in
 * a fixed array, each with a key derived from depth and order of arrival. RenderFrame sorts the
 * queue and drops hidden or off-screen commands. It then classifies each command as a covering
 * draw or a blend and copies it into per-band lists of kBandRows screen rows. Each band's list is
 * compared with the previous frame's, and only changed, forced or fading bands are redrawn.
 * PresentCounter records which bands PresentBands or PresentToDC must then copy out. Commands must
 * be re-added before every RenderFrame, because it empties the queue.
 */
#include "engine/raster/ARGB8888CellDrawLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "base/Numbers.h"
#include "platform/FrameSurface.h"

namespace zel {

namespace {

int32_t Trunc32(double v) {
  // NaN gives 0; other values saturate to the int32 range and truncate toward zero.
  if (!(v == v)) return 0;
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
  return static_cast<int32_t>(v);
}

bool SameFloats(const TQuadGeometry& a, const TQuadGeometry& b) {
  // Compares bytes, so every float of v counts, including unused ones, and -0.0 differs from 0.0.
  return std::memcmp(a.v, b.v, sizeof a.v) == 0;
}

// Band corner inside the quad: the same edge test as the occlusion rule of the compositor.
bool Inside(const TQuadGeometry& g, double px, double py) {
  const float* x = g.X();
  const float* y = g.Y();
  // Walks the edges 0→3→2→1→0. A point passes when no cross product is positive, so points on an
  // edge count as inside. For the RectGeometry square (0,0)-(10,10), point (5,5) on edge 0→3 gives
  // 0·5 − 10·5 = −50.
  static constexpr int kEdges[4][2] = {{0, 3}, {3, 2}, {2, 1}, {1, 0}};
  for (const auto& e : kEdges) {
    const double xa = x[e[0]], ya = y[e[0]], xb = x[e[1]], yb = y[e[1]];
    if ((xb - xa) * (py - ya) - (yb - ya) * (px - xa) > 0) return false;
  }
  return true;
}

// Detects a quad with no width or height. The rounded form compares the pixels the corners land
// on; the other form compares exact floats.
bool AllEqual(const float* v, bool rounded) {
  if (rounded) {
    const int32_t a = TARGB8888CellDraw::Round(v[0]);
    return a == TARGB8888CellDraw::Round(v[1]) && a == TARGB8888CellDraw::Round(v[2]) &&
           a == TARGB8888CellDraw::Round(v[3]);
  }
  return v[0] == v[1] && v[1] == v[2] && v[2] == v[3];
}

}  // namespace

bool TDrawCommand::SameDrawing(const TDrawCommand& o) const {
  // Compares everything but TimeA and TimeB; SamePlacementsAsLastBuild checks those separately.
  // SerialA and SerialB make an image whose ChangeSerial moved compare as a different drawing.
  return Kind == o.Kind && Mode == o.Mode && ImageA == o.ImageA && ImageB == o.ImageB &&
         SameFloats(Geometry, o.Geometry) && SortKey == o.SortKey && AddColour == o.AddColour &&
         MultiplyColour == o.MultiplyColour && Opacity == o.Opacity && SerialA == o.SerialA &&
         SerialB == o.SerialB && Param1 == o.Param1 && Param2 == o.Param2;
}

int32_t TARGB8888CellDraw::Round(double v) {
  if (!(v == v)) return 0;
  // Rounds halves upward: 2.5 becomes 3. Negative values are shifted by 65536 so that std::round
  // also takes halves upward there: −2.5 becomes 65533.5, then 65534, then −2. Below −65536,
  // halves go away from zero.
  if (v >= 0) return Trunc32(v + 0.5);
  const double r = std::round(v + 65536.0) - 65536.0;
  return Trunc32(r);
}

TARGB8888CellDraw::TARGB8888CellDraw() {
  SetSize(128, 128);
  // Commands keyed at or above this depth (times 256) are left out of camera zoom in RenderFrame.
  CameraDepthLimit = 70000;
  ClearCommands();
}

TARGB8888CellDraw::~TARGB8888CellDraw() = default;

void TARGB8888CellDraw::SetSize(int32_t width, int32_t height) {
  // Negative sizes become 0. Both images are replaced, and every band array is resized to
  // BandCount, which rounds up so a partial last band counts. ClearCommands then forces the next
  // frame to rebuild its lists.
  width = std::max(0, width);
  height = std::max(0, height);
  ScreenImage = std::make_unique<TARGB8888>();
  ScreenImage->SetSize(width, height);
  BandImage = std::make_unique<TARGB8888>();
  BandImage->SetSize(width, kBandRows);
  ScreenWidth = width;
  ScreenHeight = height;
  BandCount = (height + kBandRows - 1) / kBandRows;
  const size_t n = static_cast<size_t>(BandCount);
  PreviousBands.assign(n, TBandList{});
  CurrentBands.assign(n, TBandList{});
  BandInvalid.assign(n, 0);
  FadeCounter.assign(n, 0);
  PresentCounter.assign(n, 0);
  ClearCommands();
}

void TARGB8888CellDraw::ClearCommands() {
  CommandCount = 0;
  FullRedrawRequested = 0;
  // Emptying the previous lists makes any band that now has commands compare as changed. A
  // lastBuildCount_ of −1 can never equal a placement count, so the next RenderFrame rebuilds.
  for (TBandList& b : PreviousBands) b.Count = 0;
  lastBuildCount_ = -1;
}

void TARGB8888CellDraw::ResetAll() {
  ClearCommands();
  for (TBandList& b : CurrentBands) b.Count = 0;
  std::fill(FadeCounter.begin(), FadeCounter.end(), 0);
  // Fade counters are cleared and every band is marked forced, so the next frame redraws every
  // band.
  InvalidateAll();
}

void TARGB8888CellDraw::InvalidateRows(double, double y1, double, double y2) {
  // Only the y values are used. Bands from y1 to y2 inclusive are marked, clamped to the screen,
  // so a y2 that lies exactly on a band boundary also marks the next band.
  const int32_t first = std::max(0, Trunc32(y1 / kBandRows));
  const int32_t last = std::min(BandCount - 1, Trunc32(y2 / kBandRows));
  for (int32_t i = first; i <= last; ++i) BandInvalid[static_cast<size_t>(i)] = 1;
}

void TARGB8888CellDraw::InvalidateAll() { InvalidateRows(0, 0, ScreenWidth, ScreenHeight); }

TDrawCommand* TARGB8888CellDraw::NewCommand(double depth) {
  // When the queue is full, the command is dropped: callers get null and add nothing.
  if (CommandCount >= kMaxCommands) return nullptr;
  TDrawCommand& c = Commands[static_cast<size_t>(CommandCount)];
  c = TDrawCommand{};
  // Depth times 256, plus the command's index. For example, depth 3 for the fifth command (index
  // 4) gives 772.
  c.SortKey = WrapAdd(WrapMul(Round(depth), 256), CommandCount);
  ++CommandCount;
  return &c;
}

namespace {

// Builds an axis-aligned quad at one screen pixel per source pixel, with corners in the order
// top-left, top-right, bottom-right, bottom-left, all rounded. For example, dst (10,20) with
// source 5..15 × 0..8 gives X {10,20,20,10}, Y {20,20,28,28}, U {5,15,15,5} and V {0,0,8,8}.
void RectGeometry(TQuadGeometry& g, double dstX, double dstY, double srcX1, double srcY1,
                  double srcX2, double srcY2) {
  const double w = srcX2 - srcX1;
  const double h = srcY2 - srcY1;
  const double xs[4] = {dstX, dstX + w, dstX + w, dstX};
  const double ys[4] = {dstY, dstY, dstY + h, dstY + h};
  const double us[4] = {srcX1, srcX2, srcX2, srcX1};
  const double vs[4] = {srcY1, srcY1, srcY2, srcY2};
  for (int i = 0; i < 4; ++i) {
    g.X()[i] = static_cast<float>(TARGB8888CellDraw::Round(xs[i]));
    g.Y()[i] = static_cast<float>(TARGB8888CellDraw::Round(ys[i]));
    g.U()[i] = static_cast<float>(TARGB8888CellDraw::Round(us[i]));
    g.V()[i] = static_cast<float>(TARGB8888CellDraw::Round(vs[i]));
  }
}

void RoundGeometry(TQuadGeometry& g, int count) {
  for (int i = 0; i < count; ++i) g.v[i] = static_cast<float>(TARGB8888CellDraw::Round(g.v[i]));
}

int32_t SerialOf(const TARGB8888* image) { return image ? image->ChangeSerial() : 0; }

}  // namespace

void TARGB8888CellDraw::AddImage(TARGB8888* image, int32_t timeA, double dstX, double dstY,
                                 double srcX1, double srcY1, double srcX2, double srcY2,
                                 double depth, int32_t, int32_t opacity, uint32_t addColour,
                                 uint32_t multiplyColour, int32_t mode) {
  TDrawCommand* c = NewCommand(depth);
  if (!c) return;
  c->Kind = 0;
  c->Mode = mode;
  c->ImageA = image;
  RectGeometry(c->Geometry, dstX, dstY, srcX1, srcY1, srcX2, srcY2);
  c->AddColour = static_cast<int32_t>(addColour);
  c->MultiplyColour = static_cast<int32_t>(multiplyColour);
  c->Opacity = opacity;
  c->SerialA = SerialOf(image);
  c->TimeA = timeA;
}

void TARGB8888CellDraw::AddImageQuad(const TQuadGeometry& geometry, TARGB8888* image,
                                     double depth, int32_t timeA, int32_t opacity,
                                     uint32_t addColour, uint32_t multiplyColour, int32_t mode) {
  TDrawCommand* c = NewCommand(depth);
  if (!c) return;
  c->Kind = 0;
  c->Mode = mode;
  c->ImageA = image;
  c->Geometry = geometry;
  RoundGeometry(c->Geometry, 16);
  // Clears the last eight floats so that stale values there cannot make equal drawings differ
  // under SameFloats.
  for (int i = 16; i < 24; ++i) c->Geometry.v[i] = 0;
  c->AddColour = static_cast<int32_t>(addColour);
  c->MultiplyColour = static_cast<int32_t>(multiplyColour);
  c->Opacity = opacity;
  c->SerialA = SerialOf(image);
  c->TimeA = timeA;
}

void TARGB8888CellDraw::AddColorRect(uint32_t colour, int32_t mode, double x1, double y1,
                                     double x2, double y2, double depth, int32_t) {
  TDrawCommand* c = NewCommand(depth);
  if (!c) return;
  c->Kind = 0;
  c->Mode = mode;
  RectGeometry(c->Geometry, x1, y1, 0, 0, x2 - x1, y2 - y1);
  for (int i = 8; i < 16; ++i) c->Geometry.v[i] = 0;
  // The colour travels as MultiplyColour RGB and Opacity alpha, with no add colour, which is the
  // form Classify expects for a quad without an image.
  c->MultiplyColour = static_cast<int32_t>(colour & 0xFFFFFFu);
  c->Opacity = static_cast<int32_t>(colour >> 24);
  c->AddColour = 0;
}

void TARGB8888CellDraw::AddRuleWipe(TARGB8888* image, int32_t progress, double dstX,
                                    double dstY, double srcX1, double srcY1, double srcX2,
                                    double srcY2, double depth, int32_t, uint32_t addColour,
                                    uint32_t multiplyColour, int32_t mode, int32_t smoothing) {
  TDrawCommand* c = NewCommand(depth);
  if (!c) return;
  c->Kind = 1;
  c->Mode = mode;
  c->ImageA = image;
  RectGeometry(c->Geometry, dstX, dstY, srcX1, srcY1, srcX2, srcY2);
  c->AddColour = static_cast<int32_t>(addColour);
  c->MultiplyColour = static_cast<int32_t>(multiplyColour);
  // Progress is clamped to 0..255 and stored as Opacity, so a progress of 0 makes Classify drop
  // the wipe.
  c->Opacity = std::clamp(progress, 0, 255);
  c->Param1 = smoothing;
  c->SerialA = SerialOf(image);
}

namespace {

void FillTwoImage(TDrawCommand* c, int32_t kind, const TQuadGeometry& geometry, TARGB8888* a,
                  TARGB8888* b, int32_t timeA, int32_t opacity, uint32_t addColour,
                  uint32_t multiplyColour, int32_t mode) {
  c->Kind = kind;
  c->Mode = mode;
  c->ImageA = a;
  c->ImageB = b;
  c->Geometry = geometry;
  RoundGeometry(c->Geometry, 24);
  c->AddColour = static_cast<int32_t>(addColour);
  c->MultiplyColour = static_cast<int32_t>(multiplyColour);
  c->Opacity = opacity;
  c->SerialA = SerialOf(a);
  c->SerialB = SerialOf(b);
  c->TimeA = timeA;
}

}  // namespace

TDrawCommand* TARGB8888CellDraw::AddTwoImageQuad(int32_t kind, const TQuadGeometry& geometry,
                                                 TARGB8888* imageA, double depth,
                                                 TARGB8888* imageB, int32_t timeA,
                                                 int32_t opacity, uint32_t addColour,
                                                 uint32_t multiplyColour, int32_t mode) {
  // Without a second image each of these draws is the plain quad of the first.
  if (!imageB) {
    AddImageQuad(geometry, imageA, depth, timeA, opacity, addColour, multiplyColour, mode);
    return nullptr;
  }
  TDrawCommand* c = NewCommand(depth);
  if (c)
    FillTwoImage(c, kind, geometry, imageA, imageB, timeA, opacity, addColour, multiplyColour,
                 mode);
  return c;
}

void TARGB8888CellDraw::AddMixQuad(const TQuadGeometry& geometry, TARGB8888* imageA,
                                   double depth, TARGB8888* imageB, int32_t timeA,
                                   int32_t opacity, int32_t factor, uint32_t addColour,
                                   uint32_t multiplyColour, int32_t mode) {
  if (opacity == 0) return;
  if (TDrawCommand* c = AddTwoImageQuad(2, geometry, imageA, depth, imageB, timeA, opacity,
                                        addColour, multiplyColour, mode))
    c->Param1 = factor;
}

void TARGB8888CellDraw::AddBlueMaskQuad(const TQuadGeometry& geometry, TARGB8888* imageA,
                                        double depth, TARGB8888* imageB, int32_t timeA,
                                        int32_t opacity, int32_t factor, uint32_t addColour,
                                        uint32_t multiplyColour, int32_t mode) {
  if (opacity == 0) return;
  if (TDrawCommand* c = AddTwoImageQuad(4, geometry, imageA, depth, imageB, timeA, opacity,
                                        addColour, multiplyColour, mode))
    c->Param1 = factor;
}

void TARGB8888CellDraw::AddRuleMaskQuad(const TQuadGeometry& geometry, TARGB8888* imageA,
                                        double depth, TARGB8888* imageB, int32_t timeA,
                                        int32_t opacity, int32_t progress, int32_t smoothing,
                                        uint32_t addColour, uint32_t multiplyColour,
                                        int32_t mode) {
  // A mask with no progress, like zero opacity, queues nothing.
  if (opacity == 0 || progress == 0) return;
  if (TDrawCommand* c = AddTwoImageQuad(3, geometry, imageA, depth, imageB, timeA, opacity,
                                        addColour, multiplyColour, mode)) {
    c->Param1 = progress;
    c->Param2 = smoothing;
  }
}

// Returns 0 for invisible, 1 for a draw that fully replaces the pixels it covers, and 2 for
// anything blended. Only kind 0 can be 1. BuildBands lets a 1 that covers a whole band discard
// what lies beneath it there.
int TARGB8888CellDraw::Classify(const TDrawCommand& c) const {
  if (c.Opacity == 0) return 0;
  if (c.Kind != 0) return 2;
  const int mode = c.Mode;
  const bool opaque = c.Opacity == 255;
  if (!c.ImageA) {
    // For a colour rectangle, add plus multiply is what the mode receives; modes 3, 6, 8 and 9
    // cover only at white, and modes 4 and 7 only at black.
    const uint32_t sum = AddArgbSaturated(static_cast<uint32_t>(c.AddColour),
                                          static_cast<uint32_t>(c.MultiplyColour)) &
                         0xFFFFFFu;
    switch (mode) {
      case 1:
      case 2:
        return opaque ? 1 : 2;
      case 3:
      case 6:
      case 8:
      case 9:
        return opaque && sum == 0xFFFFFFu ? 1 : 2;
      case 4:
      case 7:
        return opaque && sum == 0 ? 1 : 2;
      default:
        return 2;
    }
  }
  if (c.ImageA->HasAlpha()) return 2;
  int cls = 2;
  switch (mode) {
    case 1:
    case 2:
      cls = opaque ? 1 : 2;
      break;
    case 3:
    case 6:
    case 8:
    case 9:
      cls = opaque && (static_cast<uint32_t>(c.AddColour) & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 2;
      break;
    case 4:
    case 7:
      cls = opaque && (static_cast<uint32_t>(c.MultiplyColour) & 0xFFFFFFu) == 0 &&
                    (static_cast<uint32_t>(c.AddColour) & 0xFFFFFFu) == 0
                ? 1
                : 2;
      break;
    default:
      cls = 2;
  }
  // A covering image must sample only inside itself: any U outside 0..width or V outside 0..height
  // makes it a blend.
  if (cls == 1) {
    const float w = static_cast<float>(c.ImageA->GetWidth());
    const float h = static_cast<float>(c.ImageA->GetHeight());
    for (int i = 0; i < 4; ++i) {
      const float u = c.Geometry.U()[i], v = c.Geometry.V()[i];
      if (u < 0 || u > w || v < 0 || v > h) return 2;
    }
  }
  return cls;
}

void TARGB8888CellDraw::RenderFrame(uint32_t backgroundColour, bool interlace, double offsetX,
                                    double offsetY, double zoomX, double zoomY,
                                    int32_t depthLimit) {
  const uint8_t savedInterlace = InterlaceMode;
  InterlaceMode = interlace ? 1 : 0;

  // Adds the opaque background at depth −65537, below every other key, so it is drawn first in
  // each band it reaches.
  AddColorRect(backgroundColour | 0xFF000000u, 2, 0, 0, ScreenWidth, ScreenHeight, -65537, 0);
  const bool fullRedraw = FullRedrawRequested != 0;
  FullRedrawRequested = 0;

  // Zooms about the screen centre, moving only X and Y. With width 640 (cx 320) and zoomX 2, x =
  // 400 becomes 480. Keys at or below −16777216, keys at CameraDepthLimit or deeper, and rule
  // wipes (which use corner 0 alone) are not moved.
  if (!(zoomX == 1 && zoomY == 1 && offsetX == 0 && offsetY == 0)) {
    const double cx = ScreenWidth / 2.0;
    const double cy = ScreenHeight / 2.0;
    const int64_t limit = int64_t{CameraDepthLimit} * 256;
    for (int32_t i = 0; i < CommandCount; ++i) {
      TDrawCommand& c = Commands[static_cast<size_t>(i)];
      if (c.SortKey >= limit || c.SortKey <= -16777216 || c.Kind == 1) continue;
      for (int k = 0; k < 4; ++k) {
        if (zoomX != 1)
          c.Geometry.X()[k] = static_cast<float>(cx + zoomX * (c.Geometry.X()[k] - cx));
        if (zoomY != 1)
          c.Geometry.Y()[k] = static_cast<float>(cy + zoomY * (c.Geometry.Y()[k] - cy));
      }
    }
  }

  // Stable by key: equal keys keep the order they were added in (no buffer, unlike
  // std::stable_sort).
  std::iota(SortOrder.begin(), SortOrder.begin() + CommandCount, 0);
  std::sort(SortOrder.begin(), SortOrder.begin() + CommandCount, [this](int32_t a, int32_t b) {
    const int32_t ka = Commands[static_cast<size_t>(a)].SortKey;
    const int32_t kb = Commands[static_cast<size_t>(b)].SortKey;
    return ka < kb || (ka == kb && a < b);
  });
  // Commands whose depth reaches the low 24 bits of depthLimit are not drawn this frame.
  const int64_t depthKeyLimit = int64_t{depthLimit & 0xFFFFFF} * 256;
  placementCount_ = 0;
  for (int32_t n = 0; n < CommandCount; ++n) {
    const int32_t index = SortOrder[static_cast<size_t>(n)];
    const TDrawCommand& c = Commands[static_cast<size_t>(index)];
    if (c.SortKey >= depthKeyLimit) continue;
    if (AllEqual(c.Geometry.X(), true) || AllEqual(c.Geometry.Y(), true)) continue;
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (int k = 0; k < 4; ++k) {
      const int32_t x = Trunc32(c.Geometry.X()[k]);
      const int32_t y = Trunc32(c.Geometry.Y()[k]);
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
    // Skips any command whose truncated bounding box misses the screen.
    if (maxX < 0 || minX > ScreenWidth - 1 || maxY < 0 || minY > ScreenHeight - 1) continue;
    const int cls = Classify(c);
    if (cls == 0) continue;
    TPlacement& p = placements_[static_cast<size_t>(placementCount_++)];
    p.Index = index;
    p.Class = cls;
    // BandFirst and BandLast are clamped to existing bands; capping minY at 100000 keeps the
    // division well inside int32.
    p.BandFirst = std::clamp(std::min(100000, minY) / kBandRows, 0, BandCount - 1);
    p.BandLast = std::clamp(std::max(0, maxY) / kBandRows, 0, BandCount - 1);
    // The images receive their times once at placement and again before each band entry is drawn.
    if (c.ImageA && c.ImageA->OnSetTime) c.ImageA->OnSetTime(c.TimeA);
    if (c.ImageB && c.ImageB->OnSetTime) c.ImageB->OnSetTime(c.TimeB);
  }

  // The same placements would build the same lists as the previous ones: every band's list is
  // then unchanged and the previous list stands for the current one.
  const bool reuse = SamePlacementsAsLastBuild();
  if (!reuse) BuildBands();
  std::vector<TBandList>& bands = reuse ? PreviousBands : CurrentBands;

  const int32_t imageHeight = ScreenImage->GetHeight();
  for (int32_t i = 0; i < BandCount; ++i) {
    const size_t bi = static_cast<size_t>(i);
    const bool forced = BandInvalid[bi] != 0;
    BandInvalid[bi] = 0;
    // After a reuse, CurrentBands holds stale lists, so only a rebuilt list records that its band
    // was forced.
    if (!reuse && forced) CurrentBands[bi].Forced = 1;
    if (i * kBandRows >= imageHeight) continue;
    const TBandList& cur = bands[bi];
    // A band stays undrawn only if it is not forced, is not fading and, after a rebuild, has a
    // list equal entry by entry to the previous one.
    bool unchanged = !forced && FadeCounter[bi] <= 0;
    if (!reuse) {
      const TBandList& prev = PreviousBands[bi];
      unchanged = unchanged && cur.Count == prev.Count;
      for (int32_t k = 0; unchanged && k < cur.Count; ++k)
        unchanged = cur.Entries[static_cast<size_t>(k)].SameDrawing(
            prev.Entries[static_cast<size_t>(k)]);
    }
    // A change restarts the band's counter at kPresentFrames. The counter drops once per frame,
    // and the band is drawn and presented while it stays above 0.
    if (!unchanged) PresentCounter[bi] = kPresentFrames;
    if (PresentCounter[bi] > 0) --PresentCounter[bi];
    if (PresentCounter[bi] <= 0) continue;
    if (FadeCounter[bi] > 0) --FadeCounter[bi];
    // A full redraw makes each band drawn this frame fade in over kFadeFrames frames. A fading
    // band is drawn into BandImage, shifted so its top is row 0, then averaged half and half onto
    // the screen.
    if (fullRedraw) FadeCounter[bi] = kFadeFrames;
    const bool fade = FadeCounter[bi] > 0;
    TARGB8888* target = fade ? BandImage.get() : ScreenImage.get();
    const int32_t shift = fade ? i * kBandRows : 0;
    for (int32_t k = 0; k < cur.Count; ++k) {
      const TDrawCommand& c = cur.Entries[static_cast<size_t>(k)];
      if (c.ImageA && c.ImageA->OnSetTime) c.ImageA->OnSetTime(c.TimeA);
      if (c.ImageB && c.ImageB->OnSetTime) c.ImageB->OnSetTime(c.TimeB);
      // bandTop is 0 in BandImage and the band's screen row otherwise, so the row window always
      // matches the target.
      DrawEntry(c, target, shift, i * kBandRows - shift);
    }
    if (fade) BandImage->AverageTo(ScreenImage.get(), 0, i * kBandRows, 0, 0, ScreenWidth, kBandRows);
  }

  // The lists just drawn become the previous generation; the current ones are emptied when
  // the next lists are built.
  if (!reuse) {
    // The snapshot keeps full copies, times included, for the next SamePlacementsAsLastBuild.
    std::swap(PreviousBands, CurrentBands);
    for (int32_t n = 0; n < placementCount_; ++n) {
      const TPlacement& p = placements_[static_cast<size_t>(n)];
      lastBuild_[static_cast<size_t>(n)] = {Commands[static_cast<size_t>(p.Index)], p};
    }
    lastBuildCount_ = placementCount_;
  }
  // The queue is emptied, so every command must be added again for the next frame.
  CommandCount = 0;
  FullRedrawRequested = 0;
  InterlaceMode = savedInterlace;
}

bool TARGB8888CellDraw::SamePlacementsAsLastBuild() const {
  // Returns false unless ReuseBandLists is set and the placement count matches the last build.
  // Equal placements, in equal order, build equal lists, since BuildBands reads nothing else that
  // can change without SetSize.
  if (!ReuseBandLists || placementCount_ != lastBuildCount_) return false;
  for (int32_t n = 0; n < placementCount_; ++n) {
    const TPlacement& p = placements_[static_cast<size_t>(n)];
    const TPlacedCommand& last = lastBuild_[static_cast<size_t>(n)];
    const TDrawCommand& c = Commands[static_cast<size_t>(p.Index)];
    // The lists keep the times too: they are handed to the images when a band is drawn.
    if (p.Class != last.Placement.Class || p.BandFirst != last.Placement.BandFirst ||
        p.BandLast != last.Placement.BandLast || !c.SameDrawing(last.Command) ||
        c.TimeA != last.Command.TimeA || c.TimeB != last.Command.TimeB)
      return false;
  }
  return true;
}

void TARGB8888CellDraw::BuildBands() {
  for (TBandList& b : CurrentBands) {
    b.Count = 0;
    b.Forced = 0;
  }
  for (int32_t n = 0; n < placementCount_; ++n) {
    const TPlacement& p = placements_[static_cast<size_t>(n)];
    const TDrawCommand& c = Commands[static_cast<size_t>(p.Index)];
    for (int32_t band = p.BandFirst; band <= p.BandLast; ++band) {
      TBandList& list = CurrentBands[static_cast<size_t>(band)];
      if (p.Class == 1) {
        const double top = band * kBandRows;
        // The band's last row is clamped to the screen, so the corners tested are the band's own
        // pixels, from column 0 to ScreenWidth − 1.
        const double bottom = std::min(band * kBandRows + kBandRows, ScreenHeight) - 1;
        const double right = ScreenWidth - 1;
        const bool covers = !AllEqual(c.Geometry.X(), false) && !AllEqual(c.Geometry.Y(), false) &&
                            Inside(c.Geometry, 0, top) && Inside(c.Geometry, right, top) &&
                            Inside(c.Geometry, right, bottom) && Inside(c.Geometry, 0, bottom);
        // A covering draw that contains all four corners hides everything listed before it in this
        // band, so the list restarts with it.
        if (covers) list.Count = 0;
      }
      // Once a list holds kMaxBandCommands entries, further entries for that band are dropped.
      if (list.Count >= kMaxBandCommands) continue;
      TDrawCommand& entry = list.Entries[static_cast<size_t>(list.Count++)];
      entry = c;
      // Clearing the key makes frame-to-frame comparison depend only on the order of entries, not
      // on depth or index.
      entry.SortKey = 0;
    }
  }
}

void TARGB8888CellDraw::DrawEntry(const TDrawCommand& c, TARGB8888* target, int32_t shift,
                                  int32_t bandTop) {
  // Works on a copy, so shifting into BandImage leaves the stored entry intact for comparison in
  // later frames.
  TQuadGeometry g = c.Geometry;
  if (shift)
    for (int k = 0; k < 4; ++k) g.Y()[k] -= static_cast<float>(shift);
  const int32_t rowTop = bandTop;
  const int32_t rowBottom = bandTop + kBandRows;
  const uint8_t mode = static_cast<uint8_t>(c.Mode);
  const uint32_t add = static_cast<uint32_t>(c.AddColour);
  const uint32_t multiply = static_cast<uint32_t>(c.MultiplyColour);
  switch (c.Kind) {
    case 0:
      if (c.ImageA)
        c.ImageA->BlitQuad(target, g, add, multiply, c.Opacity, mode, rowTop, rowBottom);
      else
        target->FillQuadBlend(g, add, multiply, c.Opacity, mode, rowTop, rowBottom);
      break;
    case 1:
      if (c.ImageA)
        c.ImageA->RuleWipeTo(target, Trunc32(g.X()[0]), Trunc32(g.Y()[0]), Trunc32(g.U()[0]),
                             Trunc32(g.V()[0]), Trunc32(g.U()[2]), Trunc32(g.V()[2]), add,
                             multiply, c.Opacity, c.Param1, mode, rowTop, rowBottom);
      break;
    case 2:
      if (c.ImageA)
        c.ImageA->BlitQuadMix(target, c.ImageB, g, add, multiply, c.Opacity, c.Param1, mode,
                              rowTop, rowBottom);
      break;
    case 3:
      if (c.ImageA)
        c.ImageA->BlitQuadRuleMask(target, c.ImageB, g, add, multiply, c.Opacity, c.Param1,
                                   c.Param2, mode, rowTop, rowBottom);
      break;
    case 4:
      if (c.ImageA)
        c.ImageA->BlitQuadBlueMask(target, c.ImageB, g, add, multiply, c.Opacity, c.Param1,
                                   mode, rowTop, rowBottom);
      break;
    default:
      break;
  }
}

void TARGB8888CellDraw::PresentBands(TFrameSurface* surface, int32_t x, int32_t y, bool full,
                                     bool interlace) {
  if (!surface) return;
  // A frame with no band due converts and shows nothing: the surface is not even locked.
  if (!full && std::none_of(PresentCounter.begin(), PresentCounter.end(),
                            [](int32_t c) { return c > 0; }))
    return;
  TSurfaceDesc desc;
  if (!surface->LockSurface(desc)) return;
  const uint8_t savedInterlace = InterlaceMode;
  InterlaceMode = interlace ? 1 : 0;
  std::vector<TFrameRect>& rects = presentRects_;
  rects.clear();
  if (full) {
    ScreenImage->ConvertToSurface(desc, x, y, 0, 0, ScreenWidth, ScreenHeight);
    rects.push_back({x, y, ScreenWidth, ScreenHeight});
  } else {
    for (int32_t i = 0; i < BandCount; ++i) {
      if (PresentCounter[static_cast<size_t>(i)] <= 0) continue;
      const int32_t top = i * kBandRows;
      // The last band is cut to the screen height.
      const int32_t rows = std::min(kBandRows, ScreenHeight - top);
      ScreenImage->ConvertToSurface(desc, x, y + top, 0, top, ScreenWidth, top + rows);
      rects.push_back({x, y + top, ScreenWidth, rows});
    }
  }
  InterlaceMode = savedInterlace;
  surface->UnlockSurface();
  // Rectangles are passed on only after the surface is unlocked.
  if (!rects.empty()) surface->PresentRects(rects);
}

void TARGB8888CellDraw::PresentToDC(TFrameSurface* dc, int32_t x, int32_t y, bool full) {
  if (!dc) return;
  int32_t count = 0;
  if (full) {
    // A full present counts as 255 bands due.
    count = 255;
  } else {
    for (int32_t c : PresentCounter)
      if (c > 0) ++count;
  }
  if (count == 0) return;
  // Fewer than two thirds of the bands: band by band; else one whole copy.
  if (count * 3 < BandCount * 2) {
    for (int32_t i = 0; i < BandCount; ++i) {
      if (PresentCounter[static_cast<size_t>(i)] <= 0) continue;
      const int32_t top = i * kBandRows;
      ScreenImage->DrawToDC(dc, x, y + top, 0, top, ScreenWidth, top + kBandRows);
    }
  } else {
    ScreenImage->DrawToDC(dc, x, y, 0, 0, ScreenWidth, ScreenHeight);
  }
}

bool TARGB8888CellDraw::SaveToStream(TStream* stream) {
  // Alpha is forced opaque before saving, and the screen image keeps that opaque alpha afterwards.
  ScreenImage->SetAlphaRect(0, 0, ScreenWidth, ScreenHeight, 255);
  return ScreenImage->SaveBmpToStream(stream);
}

}  // namespace zel
