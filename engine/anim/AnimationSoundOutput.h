#pragma once

#include "engine/audio/SoundLib.h"
#include "engine/anim/AnimationSound.h"

namespace zel {

// An animation's sound object over the sound system: keyframe sounds play on its static
// channels, level jumps follow one of its streamed slots.
class TAnimationSoundOutput : public TAnimationSound {
 public:
  explicit TAnimationSoundOutput(TSound* sound) : sound_(sound) {}

  int32_t StaticChannelCount() override;
  bool LoadStatic(int32_t channel, TMemoryStream& pcm, std::string_view name,
                  int32_t group) override;
  void SetStaticVolume(int32_t channel, int32_t volume) override;
  void PlayStatic(int32_t channel, bool loop, int32_t startMs) override;
  void StopStatic(int32_t channel) override;
  double GetStreamLevel(int32_t slot) override;

 private:
  TSound* sound_;
};

}  // namespace zel
