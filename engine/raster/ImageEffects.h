#pragma once

// The in-place picture effects, one call per effect-script command; an animation's effect
// scripts reach them through the hook in engine/anim/AnimationItemSeams.h.

#include <cstdint>

namespace zel {

class TARGB8888;

// The in-place picture effects an effect script applies, one call per command; percentages
// arrive already divided by 100.
class TImageEffects {
 public:
  virtual ~TImageEffects() = default;
  virtual void ZoomAt(TARGB8888& image, double x, double y, double zoomX, double zoomY) = 0;
  virtual void ZoomAround(TARGB8888& image, double x, double y, double zoomX, double zoomY) = 0;
  virtual void StretchRect(TARGB8888& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  virtual void Blur(TARGB8888& image, int32_t width, int32_t height) = 0;
  virtual void BrightnessContrast(TARGB8888& image, double brightness, double contrast) = 0;
  virtual void Gamma(TARGB8888& image, double gamma) = 0;
  virtual void Levels(TARGB8888& image, int32_t low, int32_t high) = 0;
  virtual void ToneLine(TARGB8888& image, double inLow, double outLow, double inHigh,
                        double outHigh) = 0;
  virtual void ColourFilter(TARGB8888& image, uint32_t colour, int32_t kind) = 0;
  virtual void Saturation(TARGB8888& image, double saturation) = 0;
  virtual void Mirror(TARGB8888& image, bool horizontal, bool vertical) = 0;
};

// The engine's picture effects (ARGB8888Effects.cpp).
TImageEffects& PictureEffects();

}  // namespace zel
