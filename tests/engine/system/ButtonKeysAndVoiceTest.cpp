// Keyboard selection among script buttons and the text window's voice, through the real controller
// set-up: key bindings polled from the input move the pointer between buttons and press the one
// under it; voices play, fade and stay silent on OpenAL's loopback device.
#include <gtest/gtest.h>

#include <string>

#include "engine/input/FakeInputWindow.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/input/InputDevice.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelSystem.h"
#include "platform/SoundDevice.h"
#include "tests/engine/anim/AnimationFixtures.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

// Two 20x10 buttons, A at (100, 100) and B at (300, 100), each aimed at by the pointer 10, 5 into
// it; Tab (9) steps the tab order, Enter (13) clicks where the pointer is.
const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Step\r\n"
    "\\gvar,btn,A\r\n"
    "\\gvar,btn,B\r\n"
    "\\scp,A\r\n"
    "\\l,\"pic.bmp\"\r\n"
    "\\p,100,100,0,0\r\n"
    "\\ss,100,100,120,110\r\n"
    "\\sp,10,5\r\n"
    "\\tab,1\r\n"
    "\\e,1\r\n"
    "\\scp,B\r\n"
    "\\l,\"pic.bmp\"\r\n"
    "\\p,300,100,0,0\r\n"
    "\\ss,300,100,320,110\r\n"
    "\\sp,10,5\r\n"
    "\\tab,2\r\n"
    "\\ui,7,,9,10\r\n"
    "\\us,\"left\",,\"\",\"right\"\r\n"
    "\\e,1\r\n"
    "\\scp,skey\r\n"
    "\\a,65545,\"selecttabnext\",\"\",0\r\n"
    "\\a,65549,\"click\",\"\",0\r\n"
    "\\a,65575,\"selectright\",\"\",0\r\n"
    "\\btn\r\n"
    "\\cal,Step=1\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";

// Builds a controller on an 800x600 screen that reads keys and pointer from the fake window and
// plays into OpenAL's loopback device. Each test advances the game only through SystemTick, so
// nothing moves between the calls a test makes.
class ButtonKeysAndVoice : public TEngineFolderTest {
 protected:
  // The global settings are written before Mount and before the system is made, so set-up and
  // StartGame see an 800x600 screen, a 60 FPS limit and skipping off.
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    CurrentSystemData.Slot(ssFPSLimit) = 60;
    CurrentSystemData.SkipMode = 0;
    // The fake decoder is installed as the global VorbisFile so that voice.ogg, made by
    // MakeFakeOgg, can be opened; TearDown resets it.
    VorbisFile = MakeFakeVorbis();
    // A solid 20x10 picture, the same size as the rectangles the script gives buttons A and B.
    const Bytes pic = SolidBmp(20, 10, 0xFF00FF00);
    ASSERT_NO_FATAL_FAILURE(Mount({
        {"StartUp.s", kStartUp},
        {"SysStartUp.s", "@@x\r\n"},
        {"pic.bmp", std::string(pic.begin(), pic.end())},
        {"voice.ogg", MakeFakeOgg(44100, 2, 44100, "")->AsString()},
    }));
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
    // The pointer starts at (20, 20), on neither button, so the first Tab has to pick a button
    // rather than step on from one.
    window_.x = 20;
    window_.y = 20;
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    // The sound device and input window are handed over before InitSystem. The system keeps only
    // raw pointers, while the fixture owns the device.
    system_->SoundDevice = device_.get();
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    // The frame clock is lined up with the fake clock after start-up, so the first SystemTick
    // measures its frame from the fake clock's present time.
    system_->LastFrameTime = clock_.now;
  }
  // The system goes before the device it points into. The error log and ErrorFlag are globals that
  // the next test asserts on, so they are reset here.
  void TearDown() override {
    system_.reset();
    device_.reset();
    VorbisFile.reset();
    ClearErrorLog();
    ErrorFlag = 0;
    TEngineFolderTest::TearDown();
  }
  // Evaluates an expression with the game thread's calculator at its current level. Callers read
  // Number or Text from the result; a failed evaluation is not checked here.
  TReturnValue Value(const std::string& expression) {
    TReturnValue v;
    system_->GameThread->Calculator->Evaluate(expression, system_->GameThread->Level(), v);
    return v;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) system_->SystemTick();
  }
  // A press and release of a key, one frame each way.
  void Key(int k) {
    // The pointer moves inside SystemTick, so once Key returns, window_.x and window_.y already
    // show the key's effect.
    window_.Down(k);
    Ticks(2);
    window_.Up(k);
    Ticks(2);
  }

  TFakeClock clock_;
  TFakeWindow window_;
  std::unique_ptr<TLoopbackSoundDevice> device_;
  std::unique_ptr<TZelSystem> system_;
};

TEST_F(ButtonKeysAndVoice, TabMovesThePointerAlongTheButtonsAndEnterPressesTheOneUnderIt) {
  Ticks(30);  // past the input's dead time, waiting on a button
  ASSERT_EQ(ErrorFlag, 0) << (ErrorLines().empty() ? "" : ErrorLines().front());
  EXPECT_EQ(Value("Step").Number, 0);

  // Button A sits at (100, 100) and is aimed 10, 5 into it, so the pointer lands on (110, 105).
  Key(9);
  EXPECT_EQ(window_.x, 110) << "off every button the pointer goes to the nearest, A";
  EXPECT_EQ(window_.y, 105);
  // B sits at (300, 100): 300 + 10 = 310.
  Key(9);
  EXPECT_EQ(window_.x, 310) << "then on along the tab order to B";
  Key(9);
  EXPECT_EQ(window_.x, 110) << "and wraps round to A";
  // From A, the only button in line to its right is B, at x 310.
  Key(39);
  EXPECT_EQ(window_.x, 310) << "the right arrow goes to the button in line to the right";
  Key(9);
  EXPECT_EQ(window_.x, 110);
  // None of these moves ends the \btn wait, so the \cal after it has not run and Step still holds
  // its declared 0.
  EXPECT_EQ(Value("Step").Number, 0) << "moving the pointer presses nothing";

  system_->GameThread->ExecuteCommands("\\scp,A\\d");  // a hidden button is no stop
  // With A hidden, Tab has a single candidate: the pointer goes from A's 110 to B's 310.
  Key(9);
  EXPECT_EQ(window_.x, 310) << "B stays where it was: the only candidate";

  // Enter clicks at the pointer, (310, 105), inside B's rectangle 300..320 by 100..110. \btn
  // therefore returns with B, and the script goes on to set Step to 1.
  Key(13);
  EXPECT_EQ(system_->Input->MouseX, 310);
  EXPECT_EQ(Value("Step").Number, 1) << "Enter clicked the button under the pointer";
  EXPECT_EQ(Value("ResultBtn[0]").Text, Value("B").Text);
  // The pressed button's user values come back with it.
  EXPECT_EQ(Value("ResultBtnInt[0]").Number, 7);
  EXPECT_EQ(Value("ResultBtnInt[1]").Number, 0);
  EXPECT_EQ(Value("ResultBtnInt[3]").Number, 10);
  EXPECT_EQ(Value("ResultBtnStr[0]").Text, "left");
  EXPECT_EQ(Value("ResultBtnStr[3]").Text, "right");
}

TEST_F(ButtonKeysAndVoice, InputObjectSetsTheWeightsAndMovesThePointerByWord) {
  Ticks(30);
  TZelScript& game = *system_->GameThread;
  // \bsv,3,7 sets the two weights on input object I, and \?bsv reads them back into ResultInt[0]
  // and ResultInt[1].
  game.ExecuteCommands("\\gvar,inp,I\\scp,I\\bsv,3,7\\?bsv");
  ASSERT_EQ(ErrorFlag, 0) << (ErrorLines().empty() ? "" : ErrorLines().front());
  EXPECT_EQ(Value("ResultInt[0]").Number, 3);
  EXPECT_EQ(Value("ResultInt[1]").Number, 7);
  // The object manager receives the weights only on the next frame, hence the tick before reading
  // them.
  Ticks(1);
  EXPECT_EQ(game.ObjectManager->NavigateAlong(), 3) << "handed to the object manager each frame";
  EXPECT_EQ(game.ObjectManager->NavigateAcross(), 7);

  // Each word starts from where the previous one left the pointer. TabNext goes from (20, 20) to A
  // at 110, right goes to B at 310, and "sideways" leaves it at 310. Then left goes back to A,
  // tabprev wraps to B, and tab100next lands on A. Upper and lower case words act alike.
  struct TMove {
    const char* word;
    int32_t x;
  } moves[] = {{"TabNext", 110}, {"right", 310}, {"sideways", 310}, {"left", 110},
               {"tabprev", 310}, {"tab100next", 110}};
  for (const TMove& m : moves) {
    // The word is quoted for \bs, and two ticks let the move reach the window before x is read.
    game.ExecuteCommands(std::string("\\bs,\"") + m.word + "\"");
    Ticks(2);
    EXPECT_EQ(window_.x, m.x) << m.word;
  }
  EXPECT_EQ(ErrorFlag, 0);
}

TEST_F(ButtonKeysAndVoice, SpeakerVoicePlaysFadesOnClearAndIsSilencedByTheActorMute) {
  CurrentSystemData.ActorNames[0].Clear();  // no catch-all "*"
  CurrentSystemData.ActorNames[2].Clear();
  CurrentSystemData.ActorNames[2].Add("Aoi");
  CurrentSystemData.ActorNames[3].Clear();
  CurrentSystemData.ActorNames[3].Add("Ben");
  // Actor index 2 is Aoi, the speaker of window M, so its volume of 200 applies to M's voice and
  // not to N's.
  CurrentSystemData.Slot(ssActorVolume + 2) = 200;
  TZelScript& game = *system_->GameThread;
  TSSound& streams = *system_->Sound->Streams;
  // M plays its voice in sound slot 3 with a window volume of 128. N plays in slot 4 with no
  // window volume.
  game.ExecuteCommands(
      "\\gvar,msg,M\\gvar,msg,N"
      "\\scp,M\\sc,3\\ac,\"Aoi\"\\wv,128\\wf,\"voice.ogg\""
      "\\scp,N\\sc,4\\ac,\"Ben\"\\wf,\"voice.ogg\"");
  ASSERT_EQ(ErrorFlag, 0) << (ErrorLines().empty() ? "" : ErrorLines().front());
  // Both voices must report play state 2, the value the test takes as playing.
  EXPECT_EQ(streams.GetPlayState(3), 2);
  EXPECT_EQ(streams.Record(3)->Group, 1) << "the voice group";
  EXPECT_EQ(streams.Record(3)->Value, 2) << "tagged with the speaker's actor";
  // 200 x 128 / 255 = 25600 / 255, which integer division takes to 100.
  EXPECT_EQ(streams.GetVolume(3), 200 * 128 / 255) << "actor volume times the window's";
  EXPECT_EQ(streams.GetPlayState(4), 2);
  // Ben's actor volume is left as it was and N sets no window volume, so slot 4 is at the full
  // 255.
  EXPECT_EQ(streams.GetVolume(4), 255);

  // Clearing window M fades its voice over 500 and reads its volume as 0 at once, while N's slot 4
  // keeps 255.
  game.ExecuteCommands("\\scp,M\\cc");
  EXPECT_EQ(streams.GetVolume(3), 0) << "the speaker's voice fades out";
  EXPECT_EQ(streams.Record(3)->Fade, 500);
  EXPECT_EQ(streams.GetVolume(4), 255) << "another speaker's voice plays on";
  // 22050 frames are mixed, and slot 4 must still be playing after them.
  device_->Render(22050);
  EXPECT_EQ(streams.GetPlayState(4), 2);

  // Each case starts a voice and expects its slot stopped. Ben is actor index 3, so ssActorMute +
  // 3 stops N's slot 4. The trailing 0 on \wf stops M's slot 3 with no mute at all.
  struct TCase {
    const char* name;
    const char* commands;
    bool mute;
  } cases[] = {
      {"actor muted", "\\scp,N\\wf,\"voice.ogg\"", true},
      {"play flag off", "\\scp,M\\wf,\"voice.ogg\",0", false},
  };
  for (const TCase& c : cases) {
    // The mute lives in the global settings, so it is set per case and cleared after the loop for
    // the tests that follow.
    CurrentSystemData.Slot(ssActorMute + 3) = c.mute ? 1 : 0;
    game.ExecuteCommands(c.commands);
    EXPECT_NE(streams.GetPlayState(c.mute ? 4 : 3), 2) << c.name << ": the slot is stopped";
    EXPECT_EQ(ErrorFlag, 0) << c.name;
  }
  CurrentSystemData.Slot(ssActorMute + 3) = 0;
}

TEST_F(ButtonKeysAndVoice, AValueThatIsNoValueIsReportedAndAddsNothing) {
  TZelScript& game = *system_->GameThread;
  // The three \o values are a string, a number and a name that is no variable; only the last is
  // reported.
  game.ExecuteCommands("\\gvar,msg,M\\scp,M\\o,\"x\"\\o,7\\o,nosuchname");
  ASSERT_EQ(ErrorFlag, 1);
  // The expected line starts with the command \o and ends with the word that could not be read;
  // its middle is in the engine's byte encoding.
  const std::string expected =
      "\\o\x81\x46\x95\x73\x90\xb3\x82\xc8\x92\x6c\x82\xaa\x93\xfc\x97\xcd\x82\xb3\x82\xea\x82"
      "\xdc\x82\xb5\x82\xbd\x81\x46nosuchname";
  // All error lines are joined, so the match does not depend on which line carries the message.
  std::string all;
  for (const std::string& line : ErrorLines()) all += line + "\n";
  EXPECT_NE(all.find(expected), std::string::npos) << all;
  // The log and flag are reset once checked, so nothing from the failed command stays for the
  // steps below or the next test.
  ClearErrorLog();
  ErrorFlag = 0;
  auto* window = dynamic_cast<TZelObjectDataMessage*>(game.ObjectManager->Find(Value("M").Text));
  ASSERT_NE(window, nullptr);
  const std::string& text = window->Message.PendingText;
  // The string and the number are added side by side as "x7", and the failed name adds nothing.
  EXPECT_NE(text.find("x7"), std::string::npos) << text;
  EXPECT_EQ(text.find("nosuchname"), std::string::npos) << text;
}

}  // namespace
}  // namespace zel::test
