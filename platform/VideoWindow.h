#pragma once

// The window a film's pictures show in: a child of the game window placed in pixels of the
// game's frame (scaled with the frame when the view shows it larger). Placement and visibility
// are set from the main thread; pictures may come from any thread.

#include <cstdint>
#include <vector>

namespace zel {

class TVideoWindow {
 public:
  virtual ~TVideoWindow() = default;
  virtual void SetBounds(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Visible() const = 0;
  // A picture of width x height pixels (0xAARRGGBB, alpha ignored, rows packed). The window
  // takes the pixels and hands back an earlier buffer to reuse (its size is undefined).
  virtual void ShowPicture(std::vector<uint32_t>& pixels, int32_t width, int32_t height) = 0;
};

}  // namespace zel
