#pragma once

// The renderer: draws a film's display list with cairo into a premultiplied ARGB buffer, and
// answers which shapes and buttons lie under a point.

#include <cstdint>
#include <memory>

#include "engine/movie/swf/SwfData.h"
#include "engine/movie/swf/SwfDisplay.h"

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
  // The stage-to-surface matrix goes to view when a root is drawn.
  void Render(const TSwfClip* root, bool visible, uint32_t* pixels, int32_t width,
              int32_t height, int32_t stride, TSwfMatrix* view);

  // Whether the point (surface pixels) lies in the character drawn under m.
  bool HitCharacter(uint16_t id, const TSwfMatrix& m, double x, double y, int depth = 0);
  // The topmost button whose hit area holds the point, and the clip that holds it.
  bool FindButton(TSwfClip& clip, const TSwfMatrix& m, double x, double y, TSwfClip*& owner,
                  TSwfInstance*& button, int depth = 0);

 private:
  static constexpr int kMaxDrawDepth = kSwfMaxNesting;

  void DrawList(void* cr, const TSwfClip& clip, const TSwfMatrix& m, const TSwfCxform& cx,
                int depth, bool mask);
  void DrawRange(void* cr, const TSwfClip& clip,
                 std::map<uint16_t, TSwfInstance>::const_iterator from,
                 std::map<uint16_t, TSwfInstance>::const_iterator to, const TSwfMatrix& m,
                 const TSwfCxform& cx, int depth, bool mask);
  void DrawInstance(void* cr, const TSwfInstance& inst, const TSwfMatrix& m,
                    const TSwfCxform& cx, int depth, bool mask);
  void DrawCharacter(void* cr, uint16_t id, const TSwfMatrix& m, const TSwfCxform& cx,
                     uint16_t ratio, uint8_t buttonState, const TSwfInstance* inst, int depth,
                     bool mask);

  const TSwfMovie& movie_;
  struct TBitmapCache;
  std::unique_ptr<TBitmapCache> bitmaps_;
};

}  // namespace zel
