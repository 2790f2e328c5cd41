// What each frame of the game thread hands on, through the real controller: the cursor image's
// motion for what the thread waits for, the system cursor's pending motion, the cursor's
// visibility and hide time to the input, and a click taken by a system button.

#include <gtest/gtest.h>

#include <string>

#include "engine/input/FakeInputWindow.h"
#include "engine/scene/AutoClickTimer.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/system/ZelSystem.h"
#include "support/ScriptProbe.h"
#include "tests/engine/anim/AnimationFixtures.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

// The story waits in turn for time, for a click, for a click with a time-out, inside a routine
// called from the scene label, so that scene return has somewhere to go.
const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Stage\r\n"
    "\\gvar,sbtn,View\r\n"
    "\\scp,sys\r\n"
    "\\lk,0\r\n"
    "\\scp,skey\r\n"
    "\\a,65537,\"click\",\"\",0\r\n"
    "\\a,65618,\"scenereturn\",\"\",0\r\n"
    "\\scp,csr\r\n"
    "\\l,\"cursor.b\"\r\n"
    "\\scp,scsr\r\n"
    "\\l,\"cursor.b\"\r\n"
    "\\scp,View\r\n"
    "\\l,\"pic.bmp\"\r\n"
    "\\p,200,200,0,0\r\n"
    "\\ss,200,200,220,210\r\n"
    "\\us,\"view\"\r\n"
    "\\e,1\r\n"
    "@@scene\r\n"
    "\\scp,sys\r\n"
    "\\sr,@@scene\r\n"
    "\\sub,@@story,self\r\n"
    "\\cal,Stage=10\r\n"
    "@@idle\r\n"
    "\\wait,100000\r\n"
    "\\jmp,@@idle\r\n"
    "@@story\r\n"
    "\\cal,Stage=1\r\n"
    "\\wait,200\r\n"
    "\\cal,Stage=2\r\n"
    "\\clk\r\n"
    "\\cal,Stage=3\r\n"
    "\\clk,100000\r\n"
    "\\cal,Stage=4\r\n"
    "\\ret\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";

// A cursor animation with the given motion names.
std::string Cursor(std::vector<const char*> names) {
  abmp::File f;
  f.width = 16;
  f.height = 16;
  for (const char* name : names) {
    abmp::Motion m;
    m.name = name;
    m.layers.push_back(MakeLayer("L", {Key(0, 2), Key(1000, 2)}));
    f.motions.push_back(std::move(m));
  }
  f.images.push_back(BmpItem(16, 16, 0xFFFF0000));
  const Bytes bytes = abmp::Write(f);
  return std::string(bytes.begin(), bytes.end());
}

class FrameHandOverTest : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    const Bytes pic = SolidBmp(20, 10, 0xFF00FF00);
    ASSERT_NO_FATAL_FAILURE(Mount({
        {"StartUp.s", kStartUp},
        {"SysStartUp.s", "@@x\r\n\\wait,100\r\n\\jmp,@@x\r\n"},
        {"cursor.b", Cursor({"*Default", "*OnWait", "*OnClick", "*OnAuto", "*OnMessage",
                             "*OnScroll", "*OnButton", "*OnWave", "*OnSceneReturn"})},
        {"plain.b", Cursor({"*Default"})},
        {"pic.bmp", std::string(pic.begin(), pic.end())},
    }));
    window_.w = 320;
    window_.h = 240;
    window_.x = window_.y = 5;
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    system_->LastFrameTime = clock_.now;
  }
  void TearDown() override {
    AutoClickTimer = 0;
    ClearErrorLog();
    ErrorFlag = 0;
    TControllerTest::TearDown();
  }
  TZelScript& Game() { return *system_->GameThread; }
  int32_t Stage() { return QuietValue(Game(), "Stage").Number; }
  // Ticks until the story reaches the stage, then one more: the frame that waits there.
  void ToStage(int32_t stage) {
    for (int i = 0; i < 100 && Stage() != stage; ++i) Ticks(1);
    ASSERT_EQ(Stage(), stage) << TakeErrors();
    Ticks(1);
  }
  void Click(int32_t x, int32_t y) {
    window_.x = x;
    window_.y = y;
    window_.Down(1);
    Ticks(2);
    window_.Up(1);
    Ticks(2);
  }
  std::string CursorMotion() { return Game().CursorImage->GetMotionName(); }

};

TEST_F(FrameHandOverTest, TheCursorShowsWhatTheStoryWaitsFor) {
  ToStage(1);
  EXPECT_EQ(CursorMotion(), "*OnWait");
  ToStage(2);
  EXPECT_EQ(CursorMotion(), "*OnClick");
  // The input lets the mouse alone for a moment after it starts.
  for (int i = 0; i < 100 && Stage() == 2; ++i) Click(5, 5);
  ToStage(3);
  EXPECT_EQ(CursorMotion(), "*Default") << "a click wait with a time-out";
  EXPECT_EQ(TakeErrors(), "");

  // Each wait kind in each play mode, set on the waiting routine before a frame. The auto
  // clicks are held back so that the waits stay.
  const struct {
    uint8_t wait;
    int32_t time;
    uint8_t mode;
    const char* motion;
  } kCases[] = {
      {wkWait, 1000, pmNormal, "*OnWait"},       {wkWait, 1000, pmAuto, "*Default"},
      {wkClick, -1, pmNormal, "*OnClick"},       {wkClick, -1, pmAuto, "*OnAuto"},
      {wkClick, 900, pmAuto, "*Default"},        {wkMessage, 0, pmNormal, "*OnMessage"},
      {wkMessage, 0, pmAuto, "*Default"},        {wkMessagePage, 0, pmNormal, "*OnScroll"},
      {wkMessagePage, 0, pmAuto, "*OnAuto"},     {wkButton, 0, pmNormal, "*OnButton"},
      {wkButton, 0, pmAuto, "*OnButton"},        {wkWave, 0, pmNormal, "*OnWave"},
      {wkWave, 0, pmAuto, "*Default"},           {wkSoundTime, 900, pmNormal, "*Default"},
      {wkTime, 0x7FFFFFF, pmNormal, "*Default"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.motion) + " wait " + std::to_string(c.wait) + " mode " +
                 std::to_string(c.mode));
    TScriptRoutine* routine = Game().CurrentRoutine();
    routine->WaitKind = c.wait;
    routine->WaitTime = c.time;
    routine->WaitTime2 = 0;
    Game().Status.PlayMode = c.mode;
    AutoClickTimer = 100000;
    Ticks(1);
    EXPECT_EQ(CursorMotion(), c.motion);
  }
  Game().Status.PlayMode = pmNormal;

  // A cursor without the motion shows its "*Default".
  Game().ExecuteCommands("\\scp,csr\\l,\"plain.b\"");
  TScriptRoutine* routine = Game().CurrentRoutine();
  routine->WaitKind = wkClick;
  routine->WaitTime = -1;
  Ticks(1);
  EXPECT_EQ(CursorMotion(), "*Default");
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FrameHandOverTest, SceneReturnLeavesItsMotionForTheSystemCursor) {
  ToStage(2);
  ASSERT_TRUE(Game().CanSceneReturn());
  // R asks for scene return; the controller leaves the motion, the next frame plays it.
  for (int i = 0; i < 100 && Game().PendingCursorMotion.empty(); ++i) {
    window_.Down('R');
    Ticks(1);
    window_.Up('R');
    Ticks(1);
  }
  EXPECT_EQ(Game().PendingCursorMotion, "*OnSceneReturn");
  EXPECT_EQ(Game().SystemCursorImage->GetMotionName(), "*Default");
  // The frame after the return counts no time and updates nothing; the next one plays it.
  for (int i = 0; i < 3 && !Game().PendingCursorMotion.empty(); ++i) Ticks(1);
  EXPECT_EQ(Game().SystemCursorImage->GetMotionName(), "*OnSceneReturn");
  EXPECT_EQ(Game().PendingCursorMotion, "");
  EXPECT_EQ(Stage(), 10) << "the scene goes on after the routine it called";
  EXPECT_EQ(CursorMotion(), "*OnWait");
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FrameHandOverTest, TheInputHidesTheCursorAsTheScriptSays) {
  ToStage(1);
  EXPECT_FALSE(window_.hidden);
  Game().ExecuteCommands("\\scp,inp\\ms,0");
  Ticks(1);
  EXPECT_TRUE(window_.hidden);
  Game().ExecuteCommands("\\scp,inp\\ms,1\\mh,200");
  Ticks(1);
  EXPECT_FALSE(window_.hidden);
  // A still mouse hides after the hide time; a move shows it again.
  Ticks(20);
  EXPECT_TRUE(window_.hidden);
  window_.x += 10;
  Ticks(1);
  EXPECT_FALSE(window_.hidden);
  // Hide time 0 never hides it.
  Game().ExecuteCommands("\\scp,inp\\mh,0");
  Ticks(30);
  EXPECT_FALSE(window_.hidden);
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FrameHandOverTest, AClickOnASystemButtonIsTheButtonsOnly) {
  ToStage(2);
  for (int i = 0; i < 100 && Game().Status.PlayMode != pmView; ++i) Click(205, 205);
  EXPECT_EQ(Game().Status.PlayMode, pmView) << "the button's play mode";
  EXPECT_EQ(Stage(), 2) << "the story's click wait did not get the click";
  EXPECT_EQ(TakeErrors(), "");
}

}  // namespace
}  // namespace zel::test
