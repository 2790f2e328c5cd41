#pragma once

// The window a film's pictures show in: a child of the game window placed in pixels of the
// game's frame (scaled with the frame when the view shows it larger). Placement and visibility
// are set from the main thread; pictures may come from any thread.

#include <cstdint>
#include <memory>
#include <vector>

namespace zel {

// A decoded picture that converts itself into pixels 0xFFRRGGBB at any size. A window converts
// it where it paints, straight into what it shows, so the picture's pixels are written once.
class TVideoFrame {
 public:
  virtual ~TVideoFrame() = default;
  // Writes the picture scaled to width x height, rows stride pixels apart; false when it cannot.
  virtual bool Draw(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) = 0;
};

class TVideoWindow {
 public:
  virtual ~TVideoWindow() = default;
  virtual void SetBounds(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Visible() const = 0;
  // A picture of width x height pixels (0xAARRGGBB, alpha ignored, rows packed). The window
  // takes the pixels and hands back an earlier buffer to reuse (its size is undefined).
  virtual void ShowPicture(std::vector<uint32_t>& pixels, int32_t width, int32_t height) = 0;
  // A picture to show at width x height frame pixels, converted when the window paints. A
  // window that cannot convert itself shows it converted here.
  virtual void ShowFrame(std::shared_ptr<TVideoFrame> frame, int32_t width, int32_t height) {
    if (!frame || width <= 0 || height <= 0) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (frame->Draw(pixels.data(), width, height, width)) ShowPicture(pixels, width, height);
  }
};

}  // namespace zel
