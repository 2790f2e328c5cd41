/*
 * Builds an animation file in memory with one embedded wave item and a layer of event keyframes,
 * loads it, and listens through a loopback sound device. The sound is heard on a static channel
 * after 60 ms and is silent after 260 ms. ConstantWave produces the WAV bytes, EventKey the
 * keyframes, and Peak renders device output and returns its largest magnitude. The test ends by
 * flushing the shared wave cache.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/AnimationSoundOutput.h"
#include "engine/audio/SoundLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/anim/AnimationBMP.h"
#include "platform/SoundDevice.h"
#include "tools/AbmpWriter.h"

namespace zel {
namespace {

// One second of a constant 16-bit stereo sample at 44100 Hz.
Bytes ConstantWave(int16_t sample) {
  TMemoryStream s;
  const uint32_t frames = 44100;
  s.WriteString("RIFF");
  // The RIFF size covers the 36 header bytes after this field plus the data: 36 + 44100 × 4 =
  // 176436.
  s.WriteU32(36 + frames * 4);
  s.WriteString("WAVEfmt ");
  s.WriteU32(16);
  s.WriteU16(1);
  s.WriteU16(2);
  s.WriteU32(44100);
  // The byte rate is 44100 frames × 4 bytes per stereo 16-bit frame = 176400, and the block align
  // that follows is 4.
  s.WriteU32(44100 * 4);
  s.WriteU16(4);
  s.WriteU16(16);
  s.WriteString("data");
  s.WriteU32(frames * 4);
  // frames × 2 writes one value per channel, 88200 in all, so both channels carry the same level.
  for (uint32_t i = 0; i < frames * 2; ++i) s.WriteU16(static_cast<uint16_t>(sample));
  return s.TakeData();
}

AbmpKeyframe EventKey(int32_t time, uint8_t event, uint8_t p1, uint8_t p4 = 0) {
  AbmpKeyframe k;
  k.Time = time;
  k.Event = event;
  // Only the first and fourth parameter bytes are set; the middle two stay 0.
  k.Param = {p1, 0, 0, p4};
  return k;
}

float Peak(TLoopbackSoundDevice& device, int frames) {
  float peak = 0;
  for (float v : device.Render(frames)) peak = std::max(peak, std::fabs(v));
  return peak;
}

// A keyframe sound goes from the file through the wave cache into a static channel of the
// sound system, and is heard.
TEST(AnimationSoundSystem, KeyframeSoundsPlayOnStaticChannels) {
  auto device = OpenLoopbackSoundDevice();
  ASSERT_NE(device, nullptr);
  TSound sound(device.get(), 16384);
  TAnimationSoundOutput output(&sound);

  abmp::File f;
  f.name = "voice";
  abmp::Motion m;
  abmp::Layer l;
  l.keys = {EventKey(0, 0, 0), EventKey(50, 8, 0, 1), EventKey(200, 11, 1), EventKey(1000, 0, 0)};
  m.layers.push_back(l);
  f.motions.push_back(m);
  abmp::Item wave;
  wave.displayName = "beep";
  wave.kind = 0;
  wave.data = ConstantWave(16000);
  f.sounds.push_back(wave);

  TAnimationBMP anim(&output);
  TMemoryStream s(abmp::Write(f));
  ASSERT_TRUE(anim.LoadAnimation(&s, "anim\\voice.b"));
  ASSERT_EQ(anim.Sounds->Items.size(), 1u);
  ASSERT_TRUE(anim.Sounds->Items[0]->Pcm);
  // The decoded PCM is exactly the data chunk: 44100 × 4 = 176400 bytes.
  EXPECT_EQ(anim.Sounds->Items[0]->Pcm->Size(), 44100u * 4);
  anim.FirstStaticChannel = 2;

  anim.Advance(60, false, nullptr);
  EXPECT_EQ(sound.Statics->GetPlayState(3), 2);
  // 16000 / 32768 ≈ 0.488 of full scale, allowed to be off by 0.002.
  EXPECT_NEAR(Peak(*device, 2048), 16000 / 32768.0f, 2e-3f);
  anim.Advance(200, false, nullptr);
  // At 260 ms the clock has passed the key at 200, and the channel has left state 2.
  EXPECT_NE(sound.Statics->GetPlayState(3), 2);
  EXPECT_LT(Peak(*device, 2048), 1e-4f);
  // Without a stream playing the level is 0.
  EXPECT_EQ(anim.GetStreamLevel(), 0);
  // The wave cache outlives this test, so the item loaded here is released before other tests run.
  WaveCache().Flush();
}

}  // namespace
}  // namespace zel
