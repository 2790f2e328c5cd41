// The player's settings reaching the running engine: through the real controller set-up and
// sound system (group volumes heard on the loopback device, message alpha, cache limits, entry
// check), the display-mode holder, and the value rules the settings dialogs share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/FilePack.h"
#include "base/Stream.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/audio/WaveLoader.h"
#include "engine/raster/ARGB8888Manager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/ZelSystem.h"
#include "platform/DisplayModes.h"
#include "platform/SoundDevice.h"
#include "support/ScriptProbe.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

// Globals the settings reach, put back after each test.
class TConfigGlobalsTest : public TControllerTest {
 protected:
  // Saves the globals the settings reach: the entry check flag, the message alpha and the wave
  // cache limit. It also puts the group multipliers at 256, so a group's volume is its slot value
  // x 256 / 256, the slot itself.
  void SetUp() override {
    TControllerTest::SetUp();
    savedCrc_ = CrcCheckFlag;
    savedAlpha_ = MessageAlpha;
    savedWaveLimit_ = WaveCache().GetLimit();
    CurrentSystemData.MulBGMVolume = 256;
    CurrentSystemData.MulVOICEVolume = 256;
    CurrentSystemData.MulSEVolume = 256;
  }
  // The parent's TearDown runs first, then the globals go back. The image cache is dropped so the
  // next test starts without one.
  void TearDown() override {
    TControllerTest::TearDown();
    CrcCheckFlag = savedCrc_;
    MessageAlpha = savedAlpha_;
    WaveCache().SetLimit(savedWaveLimit_);
    ImageCache.reset();
  }
  uint8_t savedCrc_ = 1;
  int32_t savedAlpha_ = 255;
  int32_t savedWaveLimit_ = 0;
};

class ConfigThroughController : public TConfigGlobalsTest {
 protected:
  // The settings are written before the system is set up, so the first test reads their effect
  // without running any command.
  void SetUp() override {
    TConfigGlobalsTest::SetUp();
    TSystemData& d = CurrentSystemData;
    d.Slot(ssBGMVolume) = 255;
    d.Slot(ssBGMMute) = 0;
    d.Slot(ssMessageAlpha) = 200;
    // 60 MiB of cache, the figure from which the first test derives the image, wave and file cache
    // limits.
    d.Slot(ssCacheSize) = 60 * kMiB;
    d.Slot(ssCRCCheck) = 0;
    ASSERT_NO_FATAL_FAILURE(Mount({
        {"StartUp.s", "@@top\r\n@@idle\r\n\\wait,100\r\n\\jmp,@@idle\r\n@@reset\r\n\\jmp,@@top\r\n"},
        {"SysStartUp.s", "@@x\r\n"},
        {"ramp.ogg", MakeFakeOgg(44100, 2, 4 * 44100, "")->AsString()},
    }));
    // The fake decoder lets ramp.ogg be streamed without a real Vorbis library.
    VorbisFile = MakeFakeVorbis();
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->SoundDevice = device_.get();
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
  }
  void TearDown() override {
    system_.reset();
    device_.reset();
    VorbisFile.reset();
    TConfigGlobalsTest::TearDown();
  }
  // The peak of the next frames. The stream is mixed ahead by its buffer length, so what was
  // mixed before a change plays out first.
  float Peak(int frames) {
    // With a StreamLength of 65536, for example, 2 x 65536 / 4 = 32768 frames are rendered and
    // dropped before measuring.
    device_->Render(2 * CurrentSystemData.Slot(ssStreamLength) / 4);
    auto out = device_->Render(frames);
    float peak = 0;
    // The peak is the largest absolute sample over the rendered frames, so the sign of the ramp
    // does not matter.
    for (float v : out) peak = std::max(peak, std::fabs(v));
    return peak;
  }
  // Runs the commands on the game thread and expects the error log to be empty, naming the
  // commands if it is not.
  void Run(const std::string& commands) {
    system_->GameThread->ExecuteCommands(commands);
    EXPECT_EQ(TakeErrors(), "") << commands;
  }
  std::unique_ptr<TLoopbackSoundDevice> device_;
};

TEST_F(ConfigThroughController, SetUpAppliesMessageAlphaCacheLimitsAndEntryCheck) {
  EXPECT_EQ(MessageAlpha, 200);
  ASSERT_NE(ImageCache, nullptr);
  EXPECT_EQ(ImageCache->GetLimit(), 60 * kMiB);
  EXPECT_EQ(WaveCache().GetLimit(), 8 * kMiB) << "a sixth of 60 MiB, capped at 8 MiB";
  ASSERT_NE(FileMemoryCache, nullptr);
  EXPECT_EQ(FileMemoryCache->GetLimit(), 23 * kMiB);
  EXPECT_EQ(CrcCheckFlag, 0);

  // \cs,12582912 is 12 MiB; alpha and entry check are changed by the same command string.
  Run("\\gvar,cfg,C\\scp,C\\ma,64\\cs,12582912\\crc,1");
  EXPECT_EQ(MessageAlpha, 64);
  EXPECT_EQ(ImageCache->GetLimit(), 12 * kMiB);
  // 12 MiB / 6 = 2 MiB, under the 8 MiB cap, so the wave cache limit follows the cache size
  // downward.
  EXPECT_EQ(WaveCache().GetLimit(), 2 * kMiB);
  EXPECT_EQ(FileMemoryCache->GetLimit(), 11 * kMiB);
  EXPECT_EQ(CrcCheckFlag, 1);
}

TEST_F(ConfigThroughController, GroupVolumeSetByScriptChangesTheRenderedAmplitude) {
  // A rising ramp over every 4096 frames, looping, in the music group.
  Run("\\scp,snd[1]\\l,\"ramp.ogg\"\\p,1");
  // The full-volume peak is the reference the later measurements compare against.
  const float full = Peak(4096);
  EXPECT_GT(full, 0.9f);

  // \vb,64 sets the music volume, which shows up as stream group 0's volume, 64 out of 255.
  Run("\\gvar,cfg,C\\scp,C\\vb,64");
  EXPECT_EQ(system_->Sound->Streams->GroupVolume[0], 64);
  const float quieter = Peak(4096);
  // 64 / 255 is about a quarter, so the peak falls below half of full and stays above silence.
  EXPECT_LT(quieter, full * 0.5f);
  EXPECT_GT(quieter, 0.01f);

  // \vbm,1 mutes the music, and the mixed output falls to silence.
  Run("\\scp,C\\vbm,1");
  EXPECT_LT(Peak(4096), 1e-4f) << "muted";
  // \vtm,0,0 unmutes group 0, and \vtv,0,1000 asks for 1000, which is stored as 255.
  Run("\\scp,C\\vtm,0,0\\vtv,0,1000");
  EXPECT_EQ(CurrentSystemData.Slot(ssBGMVolume), 255) << "kept to 0..255";
  EXPECT_NEAR(Peak(4096), full, 0.02f);

  // A reset applies the settings again: a volume written behind the engine's back is heard.
  CurrentSystemData.Slot(ssBGMVolume) = 64;
  // ResetGame applies the settings to both the static and the stream sound sets, which is why both
  // show 64.
  system_->ResetGame();
  EXPECT_EQ(system_->Sound->Statics->GroupVolume[0], 64);
  EXPECT_EQ(system_->Sound->Streams->GroupVolume[0], 64);
}

// ---- Pieces of ApplySettings without the controller.

TEST(ConfigGroupVolumes, MultipliersAndMutesIn64BitsKeptTo255) {
  // Each group volume is the slot x multiplier / 256, computed in 64 bits and kept to 0..255. The
  // slot value itself is first kept to 0..255.
  TSystemData d;
  d.MulBGMVolume = 2147483647;
  d.MulVOICEVolume = 128;
  d.MulSEVolume = -5;
  d.Slot(ssBGMVolume) = 255;
  d.Slot(ssVOICEVolume) = 1000;
  d.Slot(ssSEVolume) = 200;
  d.Slot(ssExVolume + 0) = -7;
  d.Slot(ssExVolume + 1) = 90;
  d.Slot(ssExMute + 1) = 1;
  d.Slot(ssExVolume + 12) = 300;
  const auto g = TConfigSettings::GroupVolumes(d);
  // 255 x 2147483647 would wrap in 32 bits; in 64 bits it divides by 256 to far above 255 and is
  // kept at 255.
  EXPECT_EQ(g[0], 255) << "no 32-bit wrap";
  // The slot's 1000 is first kept to 255; otherwise 1000 x 128 / 256 would give 500 and then 255.
  EXPECT_EQ(g[1], 127) << "255 x 128 div 256";
  // A multiplier of -5 makes 200 x -5 negative, which is kept at 0.
  EXPECT_EQ(g[2], 0);
  // The extra volumes start at group 3. ssExVolume + 0's -7 becomes 0, ssExVolume + 1 is muted,
  // and ssExVolume + 12's 300 is group 15, kept at 255.
  EXPECT_EQ(g[3], 0);
  EXPECT_EQ(g[4], 0) << "muted";
  EXPECT_EQ(g[15], 255);
  // The voice mute zeroes group 1 whatever its volume.
  d.Slot(ssVOICEMute) = 1;
  EXPECT_EQ(TConfigSettings::GroupVolumes(d)[1], 0);
}

// Records each mode switch as text. Only 800x600 counts as a full-screen mode, and it is offered
// in 32 and 16 bits.
struct FakeDisplayDevice : IDisplayDevice {
  std::vector<std::string> calls;
  std::vector<TDisplayMode> EnumDisplayModes() override {
    return {{800, 600, 32}, {800, 600, 16}};
  }
  bool HasFullScreenMode(int w, int h, int) override { return w == 800 && h == 600; }
  bool SetFullScreenMode(int, int, int bits) override {
    calls.push_back("full " + std::to_string(bits));
    return true;
  }
  void SetWindowedMode(int, int) override { calls.push_back("window"); }
};

// ApplySettings switches the screen only when nothing has been applied yet, when full screen
// changes, or when colour mode changes in full screen. Each step's expected calls show this.
TEST_F(TConfigGlobalsTest, ScreenModeIsAppliedWhenFirstOrChanged) {
  TSystemData& d = CurrentSystemData;
  d.ScreenWidth = 800;
  d.ScreenHeight = 600;
  d.Slot(ssFullScreen) = 0;
  d.Slot(ssColorMode) = 1;
  d.Slot(ssForce43AspectMode) = 1;
  FakeDisplayDevice device;
  TDirectXPack holder(&device, nullptr);
  TConfigSettings config;
  // Only the display holder is bound; the other two arguments are null.
  config.Bind(nullptr, &holder, nullptr);
  struct Step {
    int fullScreen, colorMode;
    std::vector<std::string> calls;
  };
  const Step steps[] = {
      {0, 1, {"window"}},          // nothing applied yet
      {0, 1, {}},                  // unchanged
      {0, 0, {}},                  // colour depth matters only in full screen
      {1, 0, {"full 16"}},         // to full screen
      {1, 1, {"full 32"}},         // colour depth in full screen
      {0, 1, {"window"}},
  };
  for (const Step& s : steps) {
    // The calls are cleared per step, so each list holds only what that one ApplySettings did.
    device.calls.clear();
    d.Slot(ssFullScreen) = s.fullScreen;
    d.Slot(ssColorMode) = s.colorMode;
    config.ApplySettings();
    EXPECT_EQ(device.calls, s.calls) << s.fullScreen << "/" << s.colorMode;
  }
}

TEST_F(TConfigGlobalsTest, ControllerAppliesTheScreenModeWhenTheGameStarts) {
  TSystemData& d = CurrentSystemData;
  d.ScreenWidth = 800;
  d.ScreenHeight = 600;
  d.Slot(ssFullScreen) = 1;
  d.Slot(ssColorMode) = 1;
  d.Slot(ssForce43AspectMode) = 1;
  ASSERT_NO_FATAL_FAILURE(Mount({{"StartUp.s", "@@top\r\n@@reset\r\n"}, {"SysStartUp.s", "@@x\r\n"}}));
  FakeDisplayDevice device;
  TDirectXPack holder(&device, nullptr);
  system_ = std::make_unique<TZelSystem>(clock_.Clock());
  // The holder is handed over through InitSystem, and no switch happens until StartGame.
  ASSERT_TRUE(system_->InitSystem(&holder));
  EXPECT_TRUE(device.calls.empty()) << "set-up leaves the display alone";
  system_->StartGame();
  // Full screen with colour mode 1 is the 32-bit mode, as in the steps of the previous test.
  EXPECT_EQ(device.calls, std::vector<std::string>{"full 32"});
  // The full-screen request toggles through the holder; a reset does not switch again.
  device.calls.clear();
  // ResetGame runs with unchanged settings, so nothing switches. \fs,0 then turns full screen off,
  // and the holder switches to a window.
  system_->ResetGame();
  EXPECT_TRUE(device.calls.empty());
  system_->GameThread->ExecuteCommands("\\gvar,cfg,C\\scp,C\\fs,0");
  EXPECT_EQ(device.calls, std::vector<std::string>{"window"});
  system_.reset();
}

TEST(ConfigValueRules, DialogListsAndPreview) {
  // 50 MiB maps to list item 2, shown as "80M". 300 MiB, which no item holds, maps to the first
  // item, and so does 0.
  EXPECT_EQ(CacheSizeItem(50 * kMiB), 2) << "80M";
  EXPECT_EQ(CacheSizeItem(300 * kMiB), 0) << "none fits: the first item";
  EXPECT_EQ(CacheSizeItem(0), 0);
  // Item 3 is 120 MiB, 125829120 bytes; an index of -1 gives 0.
  EXPECT_EQ(CacheSizeOfItem(3), 125829120);
  EXPECT_EQ(CacheSizeOfItem(-1), 0);
  // 60 FPS is item 2. 100 matches no item and gives item 0, which is 20 FPS.
  EXPECT_EQ(FpsLimitItem(60), 2);
  EXPECT_EQ(FpsLimitItem(100), 0);
  EXPECT_EQ(FpsLimitOfItem(0), 20);
  EXPECT_EQ(FpsLimitOfItem(-1), 20) << "an empty selection counts as the first item";
  // 0x20000 is stream item 1, and item 2 is 196608, which is 0x30000. 8192 falls to item 0.
  EXPECT_EQ(StreamLengthItem(0x20000), 1);
  EXPECT_EQ(StreamLengthOfItem(2), 196608);
  EXPECT_EQ(StreamLengthItem(8192), 0);
  // 5 x 255 / 10 = 127.5 goes to the even 128, and 3 x 255 / 10 = 76.5 goes to the even 76.
  EXPECT_EQ(RoundDiv(5 * 255, 10), 128) << "127.5 rounds to even";
  EXPECT_EQ(RoundDiv(3 * 255, 10), 76);

  // The counter is in milliseconds, and a call moves it on by 50, from 0 to 50 here. At 10 ms a
  // character, that is five marks.
  int32_t counter = 0;
  EXPECT_EQ(AutoPlayPreview(counter, 10, 10, 1000), ">>>>>");
  EXPECT_EQ(counter, 50);
  counter = 200;
  EXPECT_EQ(AutoPlayPreview(counter, 10, 10, 1000), ">>>>>>>>>>>>>>>_") << "after the text";
  counter = 123;
  // A cycle of -5000 shows nothing and puts the counter back to 0.
  EXPECT_EQ(AutoPlayPreview(counter, 10, 10, -5000), "") << "a cycle below 1 shows nothing";
  EXPECT_EQ(counter, 0);
  // Values at the int32 maximum give an empty string and do not drive the counter negative.
  EXPECT_EQ(AutoPlayPreview(counter, 2147483647, 0, 2147483647), "");
  EXPECT_GE(counter, 0);

  // 8589934592 bytes / 1048576 = 8192. A text that is not all digits, or is empty, gives "N/A".
  EXPECT_EQ(MegabytesText("8589934592"), "8192") << "past 2^31";
  EXPECT_EQ(MegabytesText("N/A"), "N/A");
  EXPECT_EQ(MegabytesText("12ab"), "N/A");
  EXPECT_EQ(MegabytesText(""), "N/A");
}

TEST(ConfigCopySettings, OnlyTheConfigKeysAreCopied) {
  // Both sides start from the initial data. The source's volume and font name are config keys and
  // are copied; its screen width is a game setting and is not.
  TSystemData source = TSystemData::Initial();
  source.Slot(ssBGMVolume) = 17;
  source.FontName[2] = "Face";
  source.ScreenWidth = 1234;
  TSystemData dest = TSystemData::Initial();
  dest.ScreenWidth = 640;
  TConfigSettings::CopySettings(dest, source);
  EXPECT_EQ(dest.Slot(ssBGMVolume), 17);
  EXPECT_EQ(dest.FontName[2], "Face");
  EXPECT_EQ(dest.ScreenWidth, 640) << "a game setting is not a player setting";
}

}  // namespace
}  // namespace zel::test
