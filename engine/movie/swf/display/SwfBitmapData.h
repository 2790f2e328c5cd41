#pragma once

// A bitmap a film's scripts make and change (flash.display.BitmapData): premultiplied ARGB
// words as Flash keeps them, with the pixel operations its methods run. The operations work on
// rectangles already cut to both bitmaps; the script side checks its arguments and pays for
// the pixels. The hot loops have vector forms chosen at run time; the scalar ones are the
// reference.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/CpuDispatch.h"

namespace zel {

struct TSwfBitmapData {
  int32_t Width = 0, Height = 0;
  bool Transparent = true;
  bool Disposed = false;
  std::vector<uint32_t> Px;  // premultiplied 0xAARRGGBB, row after row
  // The film's count of bitmap bytes alive, kept up to date by the bitmap itself.
  std::shared_ptr<size_t> Live;
  // Grows with every change of the pixels: a frame showing the bitmap is drawn again.
  uint64_t Version = 0;

  TSwfBitmapData() = default;
  TSwfBitmapData(const TSwfBitmapData&) = delete;
  TSwfBitmapData& operator=(const TSwfBitmapData&) = delete;
  ~TSwfBitmapData() { Dispose(); }
  // Makes w x h pixels of one colour (0xAARRGGBB, alpha ignored when opaque).
  void Make(int32_t w, int32_t h, bool transparent, uint32_t argb);
  // Frees the pixels: the bitmap has no size any more.
  void Dispose();
  size_t Bytes() const { return Px.size() * 4; }
  uint32_t& At(int32_t x, int32_t y) { return Px[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)]; }
  uint32_t At(int32_t x, int32_t y) const { return Px[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)]; }
};

// A rectangle of pixels: x, y, width, height.
struct TSwfPixelRect {
  int32_t X = 0, Y = 0, W = 0, H = 0;
  bool Empty() const { return W <= 0 || H <= 0; }
};

// Flash's conversions between straight and premultiplied colour.
uint32_t SwfPremultiply(uint32_t argb);
uint32_t SwfUnmultiply(uint32_t pm);

// perlinNoise: octaves of gradient noise from a seed (base sizes in pixels), each channel of
// channelOptions (1 red, 2 green, 4 blue, 8 alpha) a noise of its own, or one grey for all.
void SwfPerlin(TSwfBitmapData& b, double baseX, double baseY, int octaves, int32_t seed,
               bool stitch, bool fractal, int32_t options, bool gray,
               const std::vector<std::pair<double, double>>& offsets);

// A colour transform on straight channels: c * mult + add, in r g b a order.
struct TSwfPixelCxform {
  std::array<double, 4> Mult{1, 1, 1, 1}, Add{0, 0, 0, 0};
};

// The hot loops, one table per processor level (the scalar forms are the reference):
//   Fill: count words set to one value.
//   Over: src drawn over dst (premultiplied source-over), count words.
//   Cxform: a colour transform on count premultiplied words in place; transparent false
//     keeps alpha at 255. The transform is given as 16.16 fixed multipliers and offsets.
struct TSwfBitmapKernels {
  void (*Fill)(uint32_t* dst, size_t count, uint32_t value);
  void (*Over)(const uint32_t* src, uint32_t* dst, size_t count);
  void (*Cxform)(uint32_t* px, size_t count, const int32_t* mult, const int32_t* add, bool transparent);
};
void SwfBitmapFillScalar(uint32_t* dst, size_t count, uint32_t value);
void SwfBitmapOverScalar(const uint32_t* src, uint32_t* dst, size_t count);
void SwfBitmapCxformScalar(uint32_t* px, size_t count, const int32_t* mult, const int32_t* add, bool transparent);
void SwfBitmapFillAvx2(uint32_t* dst, size_t count, uint32_t value);
void SwfBitmapOverAvx2(const uint32_t* src, uint32_t* dst, size_t count);
void SwfBitmapCxformAvx2(uint32_t* px, size_t count, const int32_t* mult, const int32_t* add, bool transparent);
// The table of a processor level; nullptr when the machine lacks it.
const TSwfBitmapKernels* SwfBitmapKernelsFor(TIsa isa);
// The table of the machine's own level.
const TSwfBitmapKernels& SwfBitmapKernels();

// The fixed-point form of a colour transform the kernels take.
void SwfCxformFixed(const TSwfPixelCxform& cx, int32_t mult[4], int32_t add[4]);

}  // namespace zel
