#pragma once

// The sound object an animation plays its keyframe sounds through. The sound system offers one
// over its static channels and streamed slots (engine/anim/AnimationSoundOutput.h); tests use
// recording fakes.

#include <cstdint>
#include <string_view>

#include "base/Stream.h"

namespace zel {

class TAnimationSound {
 public:
  virtual ~TAnimationSound() = default;
  virtual int32_t StaticChannelCount() = 0;
  // Loads PCM into a static channel (not forced: an equal name keeps the channel's sound).
  virtual bool LoadStatic(int32_t channel, TMemoryStream& pcm, std::string_view name,
                          int32_t group) = 0;
  virtual void SetStaticVolume(int32_t channel, int32_t volume) = 0;
  virtual void PlayStatic(int32_t channel, bool loop, int32_t startMs) = 0;
  virtual void StopStatic(int32_t channel) = 0;
  // Level of a streamed slot over both channels, 0..1 (0 outside the slots).
  virtual double GetStreamLevel(int32_t slot) = 0;
};

}  // namespace zel
