#pragma once

// The sound side of animations: decoding of sound items and the static channels that keyframe
// events play on. The sound system implements both; until then nothing is decoded and an
// animation without a sound object plays silently.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/Stream.h"

namespace zel {

// Decoded 44100 Hz 16-bit stereo PCM of a sound item, shared through the decoded-sound cache;
// the cache gets its reference back when the last holder lets go.
using TPcmRef = std::shared_ptr<const TMemoryStream>;

// Decodes size bytes of a ".wav" or ".ogg" stream (by the name's extension) under name.
// Unset, or none for data that cannot be decoded.
extern std::function<TPcmRef(TStream* stream, int32_t size, std::string_view name)>
    DecodeAnimationWave;

// The sound object an animation plays through.
class TAnimationSound {
 public:
  virtual ~TAnimationSound() = default;
  virtual int32_t StaticChannelCount() = 0;
  // Loads PCM into a static channel (not forced: an equal name keeps the channel's sound).
  virtual bool LoadStatic(int32_t channel, const TMemoryStream& pcm, std::string_view name,
                          int32_t group) = 0;
  virtual void SetStaticVolume(int32_t channel, int32_t volume) = 0;
  virtual void PlayStatic(int32_t channel, bool loop, int32_t startMs) = 0;
  virtual void StopStatic(int32_t channel) = 0;
  // Level of a streamed slot over both channels, 0..1 (0 outside the slots).
  virtual double GetStreamLevel(int32_t slot) = 0;
};

}  // namespace zel
