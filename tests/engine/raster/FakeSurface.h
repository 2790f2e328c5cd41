/*
 * A TFrameSurface backed by a zeroed byte buffer, so code that locks, writes, unlocks and presents
 * a frame can be checked without a display. LockSurface hands out desc with bits pointing into
 * mem, and the counters and record lists let a test check lock pairing and what was presented or
 * copied.
 */
#pragma once

#include <cstring>
#include <vector>

#include "platform/FrameSurface.h"

namespace zel::test {

// A back surface in memory that records what was shown.
class TFakeSurface : public TFrameSurface {
 public:
  // Bytes per pixel round up, so 15 or 16 bpp both take 2, and the pitch has no padding.
  TFakeSurface(int32_t w, int32_t h, int32_t bpp, uint32_t greenMask = 0)
      : mem(static_cast<size_t>(w) * h * ((bpp + 7) / 8), 0) {
    desc.width = w;
    desc.height = h;
    desc.bitsPerPixel = bpp;
    desc.greenMask = greenMask;
    desc.pitch = w * ((bpp + 7) / 8);
  }

  bool LockSurface(TSurfaceDesc& out) override {
    // A refused lock is not counted, so locks counts only successful locks.
    if (!lockOk) return false;
    ++locks;
    out = desc;
    out.bits = mem.data();
    return true;
  }
  void UnlockSurface() override { ++unlocks; }
  void PresentRects(const std::vector<TFrameRect>& rects) override {
    presented.push_back(rects);
  }
  void CopyPixels(int32_t dstX, int32_t dstY, const uint32_t*, int32_t, int32_t w,
                  int32_t h) override {
    // Only the destination rectangle is recorded; the source pixels and stride are ignored.
    copies.push_back({dstX, dstY, w, h});
  }

  uint32_t Pixel32(int32_t x, int32_t y) const {
    uint32_t v;
    std::memcpy(&v, mem.data() + static_cast<size_t>(y) * desc.pitch + 4 * x, 4);
    return v;
  }
  uint16_t Pixel16(int32_t x, int32_t y) const {
    uint16_t v;
    std::memcpy(&v, mem.data() + static_cast<size_t>(y) * desc.pitch + 2 * x, 2);
    return v;
  }

  TSurfaceDesc desc;
  std::vector<uint8_t> mem;
  bool lockOk = true;
  int locks = 0;
  int unlocks = 0;
  std::vector<std::vector<TFrameRect>> presented;
  std::vector<TFrameRect> copies;
};

}  // namespace zel::test
