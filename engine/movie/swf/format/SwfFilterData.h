#pragma once

// Blend modes and filters as a film's placements give them (and scripts set them), with the
// bounds that keep one filter's work small; the effects (display/SwfEffects.h) carry them out.

#include <cstdint>
#include <utility>
#include <vector>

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

}  // namespace zel
