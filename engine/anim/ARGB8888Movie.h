#pragma once

#include <cstdint>
#include <memory>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/anim/AnimationItemSeams.h"
#include "engine/anim/MovieDecoder.h"

namespace zel {

// A motion movie shown as an image: the compositor hands each draw's time to the image, which
// then borrows the movie's frame of that time, so a movie is drawn like a still picture.
class TARGB8888Movie : public TItemMovie {
 public:
  TARGB8888Movie();
  ~TARGB8888Movie() override;
  TARGB8888Movie(const TARGB8888Movie&) = delete;
  TARGB8888Movie& operator=(const TARGB8888Movie&) = delete;

  // Copies size bytes from the stream's position (fewer when the stream ends first).
  void LoadFromStream(TStream* stream, int64_t size);
  void LoadFromMemoryStream(std::unique_ptr<TMemoryStream> stream);
  void Close();
  TARGB8888* GetImage() override;
  int32_t GetDuration() override { return Movie->Duration(); }
  void SetTime(int32_t ms);
  bool HasAlpha() const { return Movie->HasAlpha; }

  std::unique_ptr<TARGB8888> Image;
  std::unique_ptr<TMotionMovie> Movie;
  int32_t BaseSerial = 0;
};

}  // namespace zel
