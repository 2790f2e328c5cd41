/*
 * Forwards an animation's static-channel and stream-level calls to the sound object given at
 * construction; each call first checks that object and the part it needs, and without them does
 * nothing, or returns 0 or false.
 */
#include "engine/anim/AnimationSoundOutput.h"

#include <string>

namespace zel {

int32_t TAnimationSoundOutput::StaticChannelCount() {
  return sound_ && sound_->Statics ? sound_->Statics->Count() : 0;
}

bool TAnimationSoundOutput::LoadStatic(int32_t channel, TMemoryStream& pcm, std::string_view name,
                                       int32_t group) {
  if (!sound_ || !sound_->Statics) return false;
  // Rewinds first so the whole PCM buffer is loaded, whatever position earlier reads left the
  // stream at.
  pcm.Seek(0);
  return sound_->Statics->LoadFromStream(channel, &pcm, std::string(name), group, false);
}

void TAnimationSoundOutput::SetStaticVolume(int32_t channel, int32_t volume) {
  if (sound_ && sound_->Statics) sound_->Statics->SetVolume(channel, volume);
}

void TAnimationSoundOutput::PlayStatic(int32_t channel, bool loop, int32_t startMs) {
  if (sound_ && sound_->Statics) sound_->Statics->Play(channel, loop, startMs);
}

void TAnimationSoundOutput::StopStatic(int32_t channel) {
  if (sound_ && sound_->Statics) sound_->Statics->Stop(channel);
}

double TAnimationSoundOutput::GetStreamLevel(int32_t slot) {
  return sound_ && sound_->Streams ? sound_->Streams->GetLevel(slot, 2) : 0;
}

}  // namespace zel
