/*
 * Tests TSound end to end through a loopback device that renders the mix as interleaved float
 * samples. The SoundTest fixture points the engine folder at a temporary directory and packs
 * generated WAVE files and a counting Ogg into data0.pack. It then opens the packs and the device.
 * On teardown it frees the sound before the device and restores the saved folder, system data and
 * SoundClock. The tests cover the static bank (Statics), the streamed slots (Streams), device
 * volume conversion, saving and loading slot records, and a refill thread running beside the main
 * thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "base/Stream.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"
#include "platform/SoundDevice.h"
#include "tools/OggMaker.h"
#include "support/TempDir.h"
#include "support/TestPack.h"

namespace zel {
namespace {

// A 44100 Hz stereo WAVE: `silent` seconds of silence, then `loud` seconds of constant samples.
std::string Wave(double silent, double loud, int16_t left, int16_t right) {
  TMemoryStream s;
  // Quiet frames of zeros come first, then the loud frames. Every frame is 4 bytes, two int16
  // sides.
  const uint32_t quiet = static_cast<uint32_t>(silent * 44100), frames = quiet + static_cast<uint32_t>(loud * 44100);
  s.WriteString("RIFF");
  // The RIFF size is the 36 header bytes after this field plus the data; one second gives 36 +
  // 44100 × 4 = 176436.
  s.WriteU32(36 + frames * 4);
  s.WriteString("WAVEfmt ");
  s.WriteU32(16);
  // PCM format 1, two channels, 44100 Hz, 176400 bytes a second (44100 × 4), 4-byte frames of 16
  // bits.
  s.WriteU16(1);
  s.WriteU16(2);
  s.WriteU32(44100);
  s.WriteU32(176400);
  s.WriteU16(4);
  s.WriteU16(16);
  s.WriteString("data");
  s.WriteU32(frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    // Signed values go through uint16, which keeps their two's complement bits.
    s.WriteU16(static_cast<uint16_t>(i < quiet ? 0 : left));
    s.WriteU16(static_cast<uint16_t>(i < quiet ? 0 : right));
  }
  return s.AsString();
}

class SoundTest : public ::testing::Test {
 protected:
  // The globals these tests change are saved first so that TearDown can put them back.
  void SetUp() override {
    savedFolder_ = EngineFolder();
    savedData_ = CurrentSystemData;
    savedClock_ = SoundClock;
    SetEngineFolder(dir_.Path());
    std::filesystem::create_directories(dir_ / "GameData");
    std::map<std::string, std::string> files = {
        {"se.wav", Wave(0, 1, 16000, -8000)},
        {"late.wav", Wave(1, 1, 12000, 12000)},
        {"short.wav", Wave(0, 3, 1000, 1000)},
        {"long.wav", Wave(0, 6, 1000, 1000)},
        {"count.ogg", test::MakeFakeOgg(44100, 2, 200000, "COMMENT=*loopsample,0,1000,9000,-1")->AsString()},
    };
    ASSERT_TRUE(test::WriteTestPack(dir_ / "GameData/data0.pack", files));
    ASSERT_TRUE(OpenDataPacks("GameData\\"));
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    // The sound goes before the device it was made on. The decoder, packs and caches are dropped
    // before the globals are restored.
    sound_.reset();
    device_.reset();
    VorbisFile.reset();
    CloseDataPacks();
    FlushFileCache();
    WaveCache().Flush();
    SoundClock = savedClock_;
    CurrentSystemData = savedData_;
    SetEngineFolder(savedFolder_);
  }
  void Make() { sound_ = std::make_unique<TSound>(device_.get(), 16384); }
  // Peak of each side over the next frames.
  std::pair<float, float> Peak(int frames) {
    auto out = device_->Render(frames);
    float l = 0, r = 0;
    // The output interleaves left and right floats, and each side keeps its largest magnitude.
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      l = std::max(l, std::fabs(out[i]));
      r = std::max(r, std::fabs(out[i + 1]));
    }
    return {l, r};
  }

  test::TTempDir dir_;
  std::filesystem::path savedFolder_;
  TSystemData savedData_;
  std::function<int64_t()> savedClock_;
  std::unique_ptr<TLoopbackSoundDevice> device_;
  std::unique_ptr<TSound> sound_;
};

TEST(SoundVolume, TableOfDeviceVolumes) {
  // Volume 128 of 255 maps to −299 and full scale maps to 0. A zero on either side maps to the
  // floor −10000, which Gain turns into silence, while Gain(−2000) is a tenth.
  EXPECT_EQ(TDSound::DeviceVolume(128, 255), -299);
  EXPECT_EQ(TDSound::DeviceVolume(255, 255), 0);
  EXPECT_EQ(TDSound::DeviceVolume(255, 0), -10000);
  EXPECT_EQ(TDSound::DeviceVolume(0, 255), -10000);
  EXPECT_FLOAT_EQ(TSoundDevice::Gain(-10000), 0.0f);
  EXPECT_FLOAT_EQ(TSoundDevice::Gain(0), 1.0f);
  EXPECT_NEAR(TSoundDevice::Gain(-2000), 0.1f, 1e-6f);
}

TEST_F(SoundTest, StaticChannelPlaysAtItsVolume) {
  Make();
  TDSound& d = *sound_->Statics;
  // The pack stores se.wav, yet the upper-case name still loads. Group 2 is the one silenced below
  // by SetGroupVolume.
  ASSERT_TRUE(d.Load(0, "SE.wav", 2, false, 0));
  EXPECT_EQ(d.GetPlayState(0), 1);
  d.SetVolume(0, 128);
  d.Play(0, false, 0);
  EXPECT_EQ(d.GetPlayState(0), 2);
  const float gain = TSoundDevice::Gain(-299);
  auto [l, r] = Peak(4096);
  EXPECT_NEAR(l, 16000 / 32768.0f * gain, 2e-3f);
  EXPECT_NEAR(r, 8000 / 32768.0f * gain, 2e-3f);
  // Group level 0 silences the next play.
  sound_->SetGroupVolume(2, 0);
  // The clock jumps far ahead so the replay guard does not drop this second Play.
  SoundClock = [] { return int64_t(1) << 40; };
  d.Play(0, true, 0);
  // A looping play reports state 3, a single play 2, and a loaded idle channel 1.
  EXPECT_EQ(d.GetPlayState(0), 3);
  EXPECT_LT(Peak(2048).first, 1e-4f);
  d.Clear(0);
  EXPECT_EQ(d.GetPlayState(0), 0);
  EXPECT_EQ(d.GetVolume(0), 255);
  EXPECT_EQ(d.GetPlayState(99), 0);
  EXPECT_EQ(d.GetVolume(-1), 255);
}

TEST_F(SoundTest, ReplayGuardAndStartOffset) {
  Make();
  int64_t now = 1000000;
  SoundClock = [&now] { return now; };
  TDSound& d = *sound_->Statics;
  ASSERT_TRUE(d.Load(1, "late.wav", 0, false, 0));
  d.Play(1, false, 0);
  EXPECT_LT(Peak(1024).first, 1e-4f);  // its first second is silent
  d.Stop(1);
  now += 20;
  // This call comes 20 ms after the accepted play at 1000000, so it is dropped and the channel
  // stays in state 1.
  d.Play(1, false, 1000);  // within 30 ms: dropped
  EXPECT_EQ(d.GetPlayState(1), 1);
  now += 11;
  // This call comes 31 ms after the last accepted play; the dropped call did not reset the guard.
  d.Play(1, false, 1000);  // byte 176400: the loud second
  EXPECT_NEAR(Peak(1024).first, 12000 / 32768.0f, 2e-3f);
  now += 100;
  d.Play(1, false, 60000);  // past the end: clamped, not an error
  EXPECT_LE(d.GetPlayState(1), 2);
}

TEST_F(SoundTest, NamesKeepTheirSoundAndForcedModeIsSilent) {
  Make();
  TDSound& d = *sound_->Statics;
  ASSERT_TRUE(d.Load(0, "se.wav", 0, false, 7));
  EXPECT_EQ(d.GetFileName(0), "se.wav");
  // The last Load argument is kept as the record's Value.
  EXPECT_EQ(d.Record(0)->Value, 7);
  EXPECT_FALSE(d.Load(0, "missing.wav", 0, false, 0));
  // The pack file itself, though present on disk, is not a loadable sound.
  EXPECT_FALSE(d.Load(0, "GameData\\data0.pack", 0, false, 0));
  // With this system data slot set, Load reports success but leaves the channel empty and unnamed.
  CurrentSystemData.Slot(ssForceDirectSoundMode) = 1;
  ASSERT_TRUE(d.Load(2, "se.wav", 0, false, 0));
  EXPECT_EQ(d.GetPlayState(2), 0);
  EXPECT_EQ(d.GetFileName(2), "");
}

TEST_F(SoundTest, SwapChannelsMovesSoundsAndRecords) {
  Make();
  TDSound& d = *sound_->Statics;
  ASSERT_TRUE(d.Load(5, "se.wav", 3, false, 0));
  d.SetVolume(5, 200);
  ASSERT_TRUE(d.Load(2, "short.wav", 1, false, 0));
  d.SwapChannels(2, 5);
  EXPECT_EQ(d.GetFileName(2), "se.wav");
  EXPECT_EQ(d.GetVolume(2), 200);
  EXPECT_EQ(d.GetGroup(2), 3);
  EXPECT_EQ(d.GetFileName(5), "short.wav");
  d.Play(2, false, 0);
  // The expected peak uses volume 200, which moved to channel 2 with the sound.
  EXPECT_NEAR(Peak(1024).first, 16000 / 32768.0f * TSoundDevice::Gain(TDSound::DeviceVolume(200, 255)), 2e-3f);
  d.Clear(2);
  EXPECT_EQ(d.GetFileName(5), "short.wav");
  EXPECT_EQ(d.GetPlayState(5), 1);
  d.SwapChannels(2, 15);  // outside: nothing
  EXPECT_EQ(d.GetFileName(5), "short.wav");
}

TEST_F(SoundTest, StreamedSlotLoopsAtTheExactSampleThroughTheDevice) {
  VorbisFile = test::MakeFakeVorbis();
  Make();
  TSSound& s = *sound_->Streams;
  ASSERT_TRUE(s.Load(3, "count.ogg", 0, false, 0));
  EXPECT_EQ(s.GetPlayState(3), 1);
  s.Play(3, false);
  // The two halves queued at start-up hold silence; the slot's sound follows them.
  auto out = device_->Render(4096 + 20000);
  std::vector<long> frames;
  for (size_t i = 4096 * 2; i < out.size(); i += 2)
    frames.push_back(test::FakeFrameOf(static_cast<int16_t>(std::lround(out[i] * 32768)),
                                       static_cast<int16_t>(std::lround(out[i + 1] * 32768))));
  for (long i = 0; i < 9000; ++i) ASSERT_EQ(frames[size_t(i)], i) << i;
  // The loop comment triggers at sample 9000 and jumps to 1000, so the counter goes on 1000, 1001.
  EXPECT_EQ(frames[9000], 1000);
  EXPECT_EQ(frames[9001], 1001);
  EXPECT_EQ(s.GetPlayState(3), 2);
  sound_->SetEnabled(false);
  EXPECT_LT(Peak(4096).first, 1e-6f);
  sound_->SetEnabled(true);
  // One render is thrown away after re-enabling, before sound is expected again.
  Peak(8192);
  EXPECT_GT(Peak(4096).first, 0.01f);
}

TEST_F(SoundTest, SlotFadesOutAndStops) {
  VorbisFile = test::MakeFakeVorbis();
  Make();
  TSSound& s = *sound_->Streams;
  ASSERT_TRUE(s.Load(0, "count.ogg", 0, false, 0));
  s.Play(0, true);
  // A fade to 0 over 500 ms. GetVolume reports the target at once, and after a second of rendering
  // the slot is in state 1.
  s.SetVolume(0, 0, 500);
  EXPECT_EQ(s.GetVolume(0), 0);
  device_->Render(44100);
  EXPECT_EQ(s.GetPlayState(0), 1);
  s.SetAGC(0, 255, 50, 128, 0);
  // With these arguments the AGC record keeps both start and target at 0.
  EXPECT_EQ(s.Record(0)->AgcStart, 0);
  EXPECT_EQ(s.Record(0)->AgcTarget, 0);
  s.SetAGCPreset(0, 128);
  EXPECT_EQ(s.Record(0)->AgcQuiet, 7);
  EXPECT_EQ(s.GetPlayState(16), 0);
  EXPECT_EQ(s.GetVolume(16), 255);
}

TEST_F(SoundTest, SaveAndLoadReplayWhatTheRecordsSay) {
  VorbisFile = test::MakeFakeVorbis();
  Make();
  TDSound& d = *sound_->Statics;
  TSSound& s = *sound_->Streams;
  ASSERT_TRUE(d.Load(0, "short.wav", 0, false, 0));
  ASSERT_TRUE(d.Load(1, "long.wav", 0, false, 0));
  ASSERT_TRUE(d.Load(2, "se.wav", 0, false, 0));
  d.Play(0, false, 0);
  d.Play(1, false, 0);
  d.Play(2, true, 0);
  ASSERT_TRUE(s.Load(4, "count.ogg", 7, false, 3));
  s.Seek(4, 2000);
  s.SetVolume(4, 200, 0);
  s.Play(4, true);
  TMemoryStream save;
  ASSERT_TRUE(sound_->SaveState(&save));
  // The size, 15 × 274 + 16 × 1313 = 25118 bytes, matches 15 static channels and 16 stream slots,
  // the ranges the other tests find.
  EXPECT_EQ(save.Size(), 15 * 274u + 16 * 1313u);

  sound_->Clear();
  // The clock moves far ahead before loading so that the replay guard cannot drop the restored
  // plays.
  SoundClock = [] { return int64_t(1) << 40; };
  save.Seek(0);
  sound_->LoadState(&save);
  EXPECT_EQ(d.GetPlayState(0), 1);  // 3 s: not replayed
  EXPECT_EQ(d.GetPlayState(1), 2);  // 6 s: replayed from the start
  EXPECT_EQ(d.GetPlayState(2), 3);  // looping: always
  EXPECT_EQ(s.GetPlayState(4), 3);
  EXPECT_EQ(s.GetFileName(4), "count.ogg");
  EXPECT_EQ(s.Record(4)->Group, 7);
  EXPECT_NEAR(s.GetPosition(4), 2000, 1);
  // The restored slot starts from volume 0 and fades in, while GetVolume already reports the saved
  // 200.
  EXPECT_EQ(s.Channel(4)->CurrentVolume(), 0.0);  // fading in over 2 s
  EXPECT_EQ(s.GetVolume(4), 200);

  // A damaged save: groups out of range and a cut-short tail are refused without harm.
  std::string bytes = save.AsString();
  bytes[136] = '\x7f';  // static channel 0's group, high byte
  // The copy is also cut 100 bytes short. Channel 0 keeps the group 0 it had before this load.
  TMemoryStream bad(bytes.data(), bytes.size() - 100);
  sound_->LoadState(&bad);
  EXPECT_EQ(d.GetGroup(0), 0);
}

TEST_F(SoundTest, RealOggThroughTheStaticBankAndTheStream) {
  ASSERT_TRUE(LoadVorbisDecoder("DLL\\wuvorbis.dll"));
  auto ogg = MakeOgg(22050, 1, 22050, {"COMMENT=*looptime,0,0.1,0.5,-1"},
                           [](long i, int) { return 0.5f * float(std::sin(i * 0.2)); });
  ASSERT_TRUE(test::WriteTestPack(dir_ / "GameData/data1.pack",
                                  std::map<std::string, std::string>{{"tone.ogg", std::string(ogg.begin(), ogg.end())}}));
  CloseDataPacks();
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  Make();
  ASSERT_TRUE(sound_->Statics->Load(0, "tone.ogg", 0, false, 0));
  // At least 176400 bytes is one second at 44100 Hz in 16-bit stereo, for a 22050 Hz mono source
  // of one second.
  EXPECT_GE(sound_->Statics->BufferBytes(0), 176400u);
  ASSERT_TRUE(sound_->Streams->Load(0, "tone.ogg", 0, false, 0));
  // Length is in milliseconds: 22050 frames at 22050 Hz give 1000.
  EXPECT_EQ(sound_->Streams->GetLength(0), 1000);
  sound_->Streams->Play(0, false);
  device_->Render(44100 * 2);
  EXPECT_EQ(sound_->Streams->GetPlayState(0), 2);  // the loop keeps it playing past its end
  // The loop sends 0.5 s back to 0.1 s, so the position stays under about 600 ms.
  EXPECT_LT(sound_->Streams->GetPosition(0), 600);
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// The demo's own music, from the pack the build lays out, rendered through the device: after
// 8 s the play continues with what was heard at 2 s.
TEST(DemoMusic, LoopsAtItsLoopPoint) {
  const std::filesystem::path savedFolder = EngineFolder();
  // This test uses the built game directory instead of a temporary one, and restores the folder at
  // the end.
  SetEngineFolder(ZEL_TEST_GAME_DIR);
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  ASSERT_TRUE(LoadVorbisDecoder("DLL\\wuvorbis.dll"));
  auto device = OpenLoopbackSoundDevice();
  ASSERT_NE(device, nullptr);
  {
    TSound sound(device.get(), 16384);
    ASSERT_TRUE(sound.Streams->Load(0, "Sound\\bgm.ogg", 0, false, 0));
    EXPECT_FLOAT_EQ(sound.Streams->Channel(0)->Loops[0].JumpTo, 2.0f);
    EXPECT_FLOAT_EQ(sound.Streams->Channel(0)->Loops[0].Trigger, 8.0f);
    sound.Streams->Play(0, true);
    const int start = 4096;  // the two halves queued before the play
    auto out = device->Render(start + 44100 * 9);
    // These are sample indices 2 s and 8 s past the queued halves. From each, 4410 frames (0.1 s,
    // both sides) are compared.
    const size_t first = size_t(start + 2 * 44100) * 2, again = size_t(start + 8 * 44100) * 2;
    double diff = 0, level = 0;
    for (size_t i = 0; i < 2 * 4410; ++i) {
      diff = std::max(diff, double(std::fabs(out[again + i] - out[first + i])));
      level = std::max(level, double(std::fabs(out[first + i])));
    }
    EXPECT_GT(level, 0.05);
    // The 8 s stretch must closely repeat the 2 s stretch, and the level check ensures that
    // stretch is not silence.
    EXPECT_LT(diff, 0.01);
    EXPECT_LT(sound.Streams->GetPosition(0), 3500);
  }
  // The device goes after the sound, which its scope has already freed, and before the decoder and
  // packs.
  device.reset();
  FreeVorbisDecoder();
  CloseDataPacks();
  FlushFileCache();
  SetEngineFolder(savedFolder);
}

}  // namespace
}  // namespace zel

#include <thread>

namespace zel {
namespace {

// The refilling thread of a real (here: OpenAL's null) output mixes while the main thread loads,
// seeks, fades, swaps, clears and finally frees the sound system.
TEST_F(SoundTest, RefillThreadAndMainThreadShareTheSlots) {
  VorbisFile = test::MakeFakeVorbis();
  std::unique_ptr<TSoundDevice> output = OpenSoundDevice();
  ASSERT_NE(output, nullptr);  // tests run with ALSOFT_DRIVERS=null
  auto sound = std::make_unique<TSound>(output.get(), 16384);
  TSSound& s = *sound->Streams;
  for (int round = 0; round < 20; ++round) {
    for (int slot = 0; slot < 4; ++slot) {
      ASSERT_TRUE(s.Load(slot, "count.ogg", 0, true, 0));
      // Every other round plays looping. Each volume change fades over 10, and each round seeks 10
      // further than the last.
      s.Play(slot, round % 2 == 0);
      s.SetVolume(slot, 128 + round, 10);
      s.Seek(slot, round * 10);
    }
    s.SwapSlots(0, 3);
    const int32_t gains[4] = {255, 128, 200, 255};
    s.SetEqualizer4(1, gains, 0);
    s.SetAGCPreset(2, 200);
    // A short sleep lets the refill thread mix between the main thread's calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.GetLevel(1, 2);
    s.GetAudiblePosition(2);
    // Rounds 4 and 14 disable output, and rounds 9 and 19 enable it again.
    if (round % 5 == 4) sound->SetEnabled(round % 10 != 4);
    s.Clear(round % 4);
  }
  // The sound is freed while the output and its thread still run, and the output goes after it.
  sound.reset();
  output.reset();
}

}  // namespace
}  // namespace zel
