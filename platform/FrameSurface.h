#pragma once

#include <cstdint>
#include <vector>

namespace zel {

// What a locked surface tells the code that writes into it.
struct TSurfaceDesc {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;  // bytes from one row to the next
  int32_t bitsPerPixel = 0;
  uint32_t greenMask = 0;
  uint8_t* bits = nullptr;
};

struct TFrameRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The output side of the compositor, free of any toolkit: a back surface it converts its frame
// into, shown by rectangles, and a device-context style copy of 32-bit pixels.
class TFrameSurface {
 public:
  virtual ~TFrameSurface() = default;
  // False when there is no surface to write into; the desc is then undefined.
  virtual bool LockSurface(TSurfaceDesc& desc) = 0;
  virtual void UnlockSurface() = 0;
  // Shows the given parts of the back surface.
  virtual void PresentRects(const std::vector<TFrameRect>& rects) = 0;
  // Copies w x h pixels (0xAARRGGBB, stride in pixels) to (dstX, dstY) and shows them.
  virtual void CopyPixels(int32_t dstX, int32_t dstY, const uint32_t* pixels, int32_t stride,
                          int32_t w, int32_t h) = 0;
};

}  // namespace zel
