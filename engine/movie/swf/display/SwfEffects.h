#pragma once

// The effects of Flash 8 placements on premultiplied ARGB pixels: blend modes combining a
// layer with what lies under it, and the filters (box-blur passes as the player makes them).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/CpuDispatch.h"

namespace zel {

enum TSwfBlend : uint8_t {
  kBlendNormal = 1, kBlendLayer = 2, kBlendMultiply = 3, kBlendScreen = 4, kBlendLighten = 5,
  kBlendDarken = 6, kBlendDifference = 7, kBlendAdd = 8, kBlendSubtract = 9, kBlendInvert = 10,
  kBlendAlpha = 11, kBlendErase = 12, kBlendOverlay = 13, kBlendHardLight = 14
};

struct TSwfFilter {
  enum Kind : uint8_t {
    DropShadow = 0, Blur = 1, Glow = 2, Bevel = 3, GradientGlow = 4, Convolution = 5,
    ColourMatrix = 6, GradientBevel = 7
  } Kind = Blur;
  uint32_t Colour = 0x000000FF, Highlight = 0xFFFFFFFF;  // 0xRRGGBBAA (bevel: shadow, highlight)
  double BlurX = 0, BlurY = 0, Angle = 0, Distance = 0, Strength = 1;
  bool Inner = false, Knockout = false, CompositeSource = true, OnTop = false;
  uint8_t Passes = 1;
  std::vector<std::pair<uint8_t, uint32_t>> Stops;  // ratio, 0xRRGGBBAA
  uint8_t MatrixX = 0, MatrixY = 0;
  float Divisor = 1, Bias = 0;
  std::vector<float> Matrix;
  uint32_t DefaultColour = 0;
  bool Clamp = true, PreserveAlpha = false;
};

// Bounds that keep one filter's work small whatever a film asks.
inline constexpr double kMaxFilterBlur = 255;
inline constexpr int kMaxFilterPasses = 15;
inline constexpr double kMaxFilterDistance = 1024;
inline constexpr int kMaxConvolutionSide = 15;
// Past any picture: what one filter, or a placement's filters together, may add to its extent.
inline constexpr int kMaxFilterReach = 1 << 26;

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
