// The sound system and the input reached through the real controller set-up: script waits on a
// click and on a streamed sound, key bindings made by the script and polled from the input.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/input/FakeInputWindow.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/input/InputDevice.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelSystem.h"
#include "platform/SoundDevice.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

// The Step variable marks how far the script got. It is 1 after the click and 10 plus the \gp play
// state after the sound starts, which gives 12 while slot 2 plays. It becomes 20 once \wav,2 sees
// the slot end. Loading the missing wave into dsnd[1] then raises the script error, and the script
// idles. Key 65537 is bound to "click" before \clk waits on it.
const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Step\r\n"
    "\\scp,skey\r\n"
    "\\a,65537,\"click\",\"\",0\r\n"
    "\\clk\r\n"
    "\\cal,Step=1\r\n"
    "\\scp,snd[2]\r\n"
    "\\l,\"count.ogg\"\r\n"
    "\\p,0\r\n"
    "\\gp\r\n"
    "\\cal,Step=10+ResultInt[0]\r\n"
    "\\wav,2\r\n"
    "\\cal,Step=20\r\n"
    "\\scp,dsnd[1]\r\n"
    "\\l,\"missing.wav\"\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";

// The fake Vorbis decoder is installed globally and reset in TearDown. The test renders the
// loopback device by hand, so a sound ends only when it is rendered. count.ogg holds 22050 frames
// at 44100 Hz, half a second.
class SoundInputWiring : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    CurrentSystemData.Slot(ssFPSLimit) = 60;
    VorbisFile = MakeFakeVorbis();
    ASSERT_NO_FATAL_FAILURE(Mount({
        {"StartUp.s", kStartUp},
        {"SysStartUp.s", "@@x\r\n"},
        {"count.ogg", MakeFakeOgg(44100, 2, 22050, "")->AsString()},
    }));
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->SoundDevice = device_.get();
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    system_->LastFrameTime = clock_.now;
  }
  void TearDown() override {
    // The system is destroyed before the device because it holds device_.get() as a raw pointer.
    system_.reset();
    device_.reset();
    VorbisFile.reset();
    TEngineFolderTest::TearDown();
  }
  int32_t Step() {
    TReturnValue v;
    system_->GameThread->Calculator->Evaluate("Step", system_->GameThread->Level(), v);
    return v.Number;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) system_->SystemTick();
  }

  TFakeClock clock_;
  TFakeWindow window_;
  std::unique_ptr<TLoopbackSoundDevice> device_;
  std::unique_ptr<TZelSystem> system_;
};

TEST_F(SoundInputWiring, ClickContinuesTheScriptAndTheSoundWaitEndsWithTheSound) {
  Ticks(30);  // past the input's dead time, waiting on the click
  EXPECT_EQ(Step(), 0);
  window_.x = 200;
  window_.y = 150;
  window_.Down(1);
  Ticks(2);
  EXPECT_EQ(Step(), 0) << "the press alone is no click";
  window_.Up(1);
  Ticks(2);
  EXPECT_EQ(system_->Input->MouseX, 200);
  EXPECT_EQ(Step(), 12) << "clicked; the slot plays once (\\gp gives 2)";
  EXPECT_EQ(system_->Sound->Streams->GetPlayState(2), 2);
  Ticks(5);
  EXPECT_EQ(Step(), 12) << "waiting while the slot plays";
  // 44100 frames are twice the 22050 in the file, so the stream runs to its end and \wav,2 can go
  // on.
  device_->Render(44100);  // half a second of sound and the silence after it
  Ticks(2);
  EXPECT_EQ(Step(), 20);
  ASSERT_EQ(ErrorFlag, 1) << "the missing static sound is a script error";
  ErrorFlag = 0;
  system_->ResetGame();
  EXPECT_EQ(system_->Sound->Streams->GetPlayState(2), 0) << "a reset clears the sounds";
  EXPECT_TRUE(system_->GameThread->SystemKeys->Bindings().empty()) << "and the key bindings";
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

TEST_F(SoundInputWiring, SoundObjectsLoadQueryAndSwapTheirChannels) {
  TZelScript& game = *system_->GameThread;
  // \p,1 puts snd[4] into play state 3, which the last check shows as looping.
  game.ExecuteCommands("\\scp,dsnd[2]\\l,\"count.ogg\"\\v,100\\scp,snd[4]\\l,\"count.ogg\"\\p,1");
  ASSERT_EQ(ErrorFlag, 0);
  EXPECT_EQ(system_->Sound->Statics->GetVolume(2), 100);
  EXPECT_EQ(system_->Sound->Streams->GetPlayState(4), 3);
  // A swap moves a channel's file, volume and play state to the other slot and leaves the first
  // slot empty.
  game.ExecuteCommands("\\swap,dsnd[2],dsnd[5]\\swap,snd[4],snd[0]");
  ASSERT_EQ(ErrorFlag, 0);
  EXPECT_EQ(system_->Sound->Statics->GetFileName(2), "");
  EXPECT_EQ(system_->Sound->Statics->GetVolume(5), 100);
  EXPECT_EQ(system_->Sound->Streams->GetPlayState(0), 3);
  EXPECT_EQ(system_->Sound->Streams->GetPlayState(4), 0);
  game.ExecuteCommands("\\scp,snd[0]\\?p\\gt");
  TReturnValue v;
  game.Calculator->Evaluate("ResultInt[0]", game.Level(), v);
  // \gt gives the length in milliseconds: 22050 / 44100 = 0.5 s, which is 500.
  EXPECT_EQ(v.Number, 500);  // 22050 frames at 44100 Hz
  game.ExecuteCommands("\\scp,snd[0]\\?p");
  game.Calculator->Evaluate("ResultInt[0]", game.Level(), v);
  EXPECT_EQ(v.Number, 2);  // looping
}

}  // namespace
}  // namespace zel::test
