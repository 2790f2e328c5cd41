#pragma once

// Two pieces an animation's image items use that live in other modules: motion movies (".m"
// items) and the picture effects of effect scripts. Each is reached through one hook here;
// unset, a ".m" item stays empty and effect commands change nothing.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/Stream.h"

namespace zel {

class TARGB8888;

// A motion movie drawn like a still picture: its image follows the time the compositor hands
// to it.
class TItemMovie {
 public:
  virtual ~TItemMovie() = default;
  virtual TARGB8888* GetImage() = 0;
  virtual int32_t GetDuration() = 0;
};

// Makes a movie over the whole stream (which it then owns); none when it cannot.
extern std::function<std::unique_ptr<TItemMovie>(std::unique_ptr<TMemoryStream> stream)>
    MakeItemMovie;
// The engine's motion movie (ARGB8888Movie.cpp): what MakeItemMovie is at start.
std::unique_ptr<TItemMovie> MakeMovieItem(std::unique_ptr<TMemoryStream> stream);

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

// Unset: effect scripts make their copy and change nothing in it.
extern TImageEffects* ImageEffects;
// The engine's picture effects (ARGB8888Effects.cpp): what ImageEffects is at start.
TImageEffects& PictureEffects();

}  // namespace zel
