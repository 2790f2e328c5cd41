#pragma once

// The renderer: draws a film's display list with cairo into a premultiplied ARGB buffer, and
// answers which shapes and buttons lie under a point. Each shape's paths are built once per
// character (per ratio for a morph) and kept; a frame that would draw what the last one drew
// into the same buffer is not drawn again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/movie/swf/format/SwfData.h"
#include "engine/movie/swf/display/SwfDisplay.h"
#include "engine/movie/swf/display/SwfPaths.h"

namespace zel {

class TSwfRenderer {
 public:
  explicit TSwfRenderer(const TSwfMovie& movie);
  ~TSwfRenderer();
  TSwfRenderer(const TSwfRenderer&) = delete;
  TSwfRenderer& operator=(const TSwfRenderer&) = delete;

  // Forgets what was made from the last film's characters.
  void Clear();

  // Draws the stage fitted into width x height (aspect kept, centred, background around it)
  // into premultiplied ARGB words (stride in bytes); without a root, the background alone.
  // The stage-to-surface matrix goes to view when a root is drawn. False when nothing was
  // drawn because the buffer already holds this very picture.
  bool Render(const TSwfClip* root, bool visible, uint32_t* pixels, int32_t width,
              int32_t height, int32_t stride, TSwfMatrix* view);
  // The next Render draws whatever it finds.
  void Invalidate() { lastPixels_ = nullptr; }
  // Whether the last picture drawn stopped at kMaxDrawWork, the rest of it left out.
  bool LastCut() const { return lastCut_; }

  // BitmapData.draw: a clip's display list (m from the clip's twips to the bitmap's pixels) or
  // a script's bitmap (m from its pixels) drawn over w x h premultiplied words, within the
  // pixel rectangle cut (x, y, width, height) when one is given.
  void DrawInto(const TSwfClip* clip, const TSwfBitmapData* bitmap, const TSwfMatrix& m,
                const TSwfCxform& cx, uint32_t* pixels, int32_t w, int32_t h, const int32_t* cut,
                bool smoothing);

  // Whether the point (surface pixels) lies in the character drawn under m.
  bool HitCharacter(uint16_t id, const TSwfMatrix& m, double x, double y, int depth = 0,
                    uint16_t ratio = 0);
  // Whether the point lies in the fills of the actions' drawing under m.
  bool HitDrawing(const TSwfDrawing& drawing, const TSwfMatrix& m, double x, double y);
  // The topmost button whose hit area holds the point, and the clip that holds it.
  bool FindButton(TSwfClip& clip, const TSwfMatrix& m, double x, double y, TSwfClip*& owner,
                  TSwfInstance*& button, int depth = 0);

  // The text of a variable as a text field bound to it shows it; false when it is not set.
  std::function<bool(const TSwfClip& clip, const std::string& name, std::string& text)> VariableText;

  // A text field's text after its variable (the film's version decides case), for tests.
  std::string FieldText(const TSwfClip& clip, const TSwfEditText& field) const;

  // Bounds on what one film may keep: kept paths of morph ratios and cached layers.
  static constexpr size_t kMaxKeptMorphRatios = 4;
  static constexpr size_t kMaxCachedLayerPixels = 8u << 20;
  // Pictures copied with a colour transform applied, kept for the next frames.
  static constexpr size_t kMaxCachedBitmapPixels = 32u << 20;
  size_t CachedBitmapPixels() const;
  // The drawing work of one picture, in pixels of a solid fill (other fills, layers, masks and
  // filters count as many as they cost): well under a tenth of a second of drawing.
  static constexpr int64_t kMaxDrawWork = 256ll << 20;

 private:
  static constexpr int kMaxDrawDepth = kSwfMaxNesting;
  struct TDraw;
  struct TKept;
  struct TLayerCache;
  struct TBitmapCache;

  void DrawDrawing(TDraw& d, const TSwfDrawing& drawing, const TSwfMatrix& m, const TSwfCxform& cx);
  void DrawList(TDraw& d, const TSwfClip& clip, const TSwfMatrix& m, const TSwfCxform& cx,
                int depth);
  void DrawRange(TDraw& d, const TSwfClip& clip,
                 std::map<int32_t, TSwfInstance>::const_iterator from,
                 std::map<int32_t, TSwfInstance>::const_iterator to, const TSwfMatrix& m,
                 const TSwfCxform& cx, int depth);
  void DrawInstance(TDraw& d, const TSwfInstance& inst, const TSwfClip& clip,
                    const TSwfMatrix& m, const TSwfCxform& cx, int depth);
  // A placement with the masks the actions set: a sprite masked by another is drawn through
  // that sprite's shapes, and a sprite masking another is not drawn on its own.
  void DrawPlaced(TDraw& d, const TSwfInstance& inst, const TSwfClip& clip,
                  const TSwfMatrix& m, const TSwfCxform& cx, int depth);
  // The matrix from a sprite to the surface under view; false when it has no place.
  static bool PlacedMatrix(const TSwfClip& clip, const TSwfMatrix& view, TSwfMatrix& out);
  // Draws through a layer of its own: filters, a blend mode other than normal, a cached bitmap.
  void DrawEffects(TDraw& d, const std::vector<TSwfFilter>& filters, uint8_t blend,
                   const std::function<void(TDraw&)>& draw, const TSwfRect* deviceBounds,
                   const void* cacheKey, uint64_t cacheSignature);
  void DrawCharacter(TDraw& d, uint16_t id, const TSwfMatrix& m, const TSwfCxform& cx,
                     uint16_t ratio, uint8_t buttonState, const TSwfClip* clip,
                     const TSwfInstance* inst, int depth);
  // A script's bitmap placed on a clip, one bitmap pixel a pixel of the clip.
  void DrawScriptBitmap(TDraw& d, const TSwfBitmapData& bmp, const TSwfMatrix& m,
                        const TSwfCxform& cx, bool smoothing);
  void DrawGridded(TDraw& d, const TSwfCharacter& ch, const TSwfInstance& inst,
                   const TSwfClip& clip, const TSwfMatrix& parent, const TSwfCxform& cx, int depth);
  // background and border: 0xRRGGBBAA, no background when its alpha is 0.
  void DrawEditText(TDraw& d, const TSwfEditText& field, const std::string& text,
                    const TSwfMatrix& m, const TSwfCxform& cx, uint32_t background,
                    uint32_t border);
  struct TSlot;
  // The film's character of an id and what is kept of it, nullptr when it has none: a look-up
  // in a table by id.
  const TSlot* Slot(uint16_t id) const;
  const TSwfCharacter* Character(uint16_t id) const;
  TKept& Kept(uint16_t id);
  const TSwfShapePaths* Paths(uint16_t id, const TSwfCharacter& ch, uint16_t ratio);
  const TSwfShapePaths* GlyphPaths(uint16_t fontId, const TSwfFont& font, uint32_t index);
  // The character's bounds in device pixels under m, false when it has none.
  bool DeviceBounds(uint16_t id, const TSwfMatrix& m, uint16_t ratio, const TSwfClip* clip,
                    int depth, double& x0, double& y0, double& x1, double& y1);
  bool ListBounds(const TSwfClip& clip, const TSwfMatrix& m, int depth, double& x0, double& y0,
                  double& x1, double& y1);
  // What a frame would draw, folded into one number.
  void Sign(uint64_t& h, const TSwfClip& clip, int depth) const;
  void SignCharacter(uint64_t& h, uint16_t id, const TSwfClip& clip, int depth) const;

  const TSwfMovie& movie_;
  std::unique_ptr<TBitmapCache> bitmaps_;
  std::unordered_map<uint16_t, std::unique_ptr<TKept>> kept_;
  // Characters and their kept paths by id: every drawn shape looks its character up, and a
  // walk down the film's tree of thousands costs more than drawing a small shape. Kind and
  // grid are copied here, so that signing and placing a shape need not read the character.
  struct TSlot {
    const TSwfCharacter* Ch = nullptr;
    TKept* Kept = nullptr;
    const TSwfShape* Shape = nullptr;  // a shape's own data
    uint8_t Kind = 0;
    bool HasGrid = false;
  };
  static constexpr size_t kNoSlots = SIZE_MAX;
  mutable std::vector<TSlot> slots_;
  mutable size_t slotsFor_ = kNoSlots;  // the number of characters slots_ was made for
  std::unique_ptr<TLayerCache> layers_;
  // The last picture drawn: its buffer, size and signature.
  const uint32_t* lastPixels_ = nullptr;
  int32_t lastW_ = 0, lastH_ = 0, lastStride_ = 0;
  uint64_t lastSignature_ = 0;
  bool lastCut_ = false;
  // Hit tests append paths to this small context, made once.
  struct THitContext;
  std::unique_ptr<THitContext> hit_;
};

}  // namespace zel
