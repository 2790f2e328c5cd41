#pragma once

// Two pieces an animation's image items use that live in other modules: motion movies (".m"
// items) and the picture effects of effect scripts. Each is reached through one hook here;
// unset, a ".m" item stays empty and effect commands change nothing.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/Stream.h"
#include "engine/raster/ImageEffects.h"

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

// Unset: effect scripts make their copy and change nothing in it.
extern TImageEffects* ImageEffects;

}  // namespace zel
