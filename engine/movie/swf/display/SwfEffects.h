#pragma once

// The effects of Flash 8 placements on premultiplied ARGB pixels: blend modes combining a
// layer with what lies under it, and the filters (box-blur passes as the player makes them).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/CpuDispatch.h"
#include "engine/movie/swf/format/SwfFilterData.h"

namespace zel {

// Combines a layer's pixels (premultiplied) into the ground's under one of the modes above, with
// the form the machine has.
void SwfBlendPixels(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count);

// A picture of w x h premultiplied words, row after row.
struct TSwfPixels {
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Px;
};

// How far a filter can reach beyond what it is given, in pixels at the given scale.
int SwfFilterReach(const TSwfFilter& f, double scale);
// Applies one filter in place; scale turns the film's pixels into the picture's.
void SwfApplyFilter(const TSwfFilter& f, TSwfPixels& pic, double scale);
// The box-blur passes alone, on every channel (the filters' building block).
void SwfBoxBlur(TSwfPixels& pic, int radiusX, int radiusY, int passes);

// The hot loops of the effects, one table per processor level. The scalar forms are the
// reference: every vector form gives their bytes exactly, for any input.
//   BlurRows / BlurColumns: one box pass (window 2r + 1, rounded to nearest) along the rows or
//     down the columns of a plane of w x h bytes, in place; what lies beyond the plane counts
//     as `outside` (0..255).
//   Blend: SwfBlendPixels' combine.
struct TSwfEffectKernels {
  void (*BlurRows)(uint8_t* plane, int w, int h, int rx, int outside);
  void (*BlurColumns)(uint8_t* plane, int w, int h, int ry, int outside);
  void (*Blend)(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count);
};
void SwfBlurRowsScalar(uint8_t* plane, int w, int h, int rx, int outside);
void SwfBlurColumnsScalar(uint8_t* plane, int w, int h, int ry, int outside);
void SwfBlendPixelsScalar(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count);
void SwfBlurRowsAvx2(uint8_t* plane, int w, int h, int rx, int outside);
void SwfBlurColumnsAvx2(uint8_t* plane, int w, int h, int ry, int outside);
void SwfBlendPixelsAvx2(uint8_t mode, const uint32_t* layer, uint32_t* ground, size_t count);
// The table of a processor level; nullptr when the machine lacks it.
const TSwfEffectKernels* SwfEffectKernelsFor(TIsa isa);
// Box blur of one plane of bytes with the forms of the given level.
void SwfBlurPlane(std::vector<uint8_t>& plane, int w, int h, int rx, int ry, int passes,
                  int outside, TIsa isa);

}  // namespace zel
