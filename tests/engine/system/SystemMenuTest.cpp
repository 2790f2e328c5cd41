// The built-in system menu through the real controller: a right click bound to "menu" opens it
// from its layout in a pack, its buttons are locked by the script's lock bits, and a click
// hands the button's action to the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "engine/input/FakeInputWindow.h"
#include "engine/input/InputDevice.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelMenu.h"
#include "engine/system/ZelSystem.h"
#include "platform/DiskNames.h"
#include "support/ScriptProbe.h"
#include "tests/engine/anim/AnimationFixtures.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

// Right click released (65538) asks for the menu.
const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Flag\r\n"
    "\\gvar,int,Ran\r\n"
    "\\cal,Flag=5\r\n"
    "\\scp,skey\r\n"
    "\\a,65538,\"menu\",\"\",0\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";
// The system thread's labels, one per menu request that can fall back to a label. Each label waits
// a long time, so a request that lands on it leaves SystemThread parked there, where a test can
// read the label name back; the reader reports names lower-cased, as "@@menu". @@MENU also
// declares and sets MenuLabel.
const char kSysStartUp[] =
    "@@MENU\r\n"
    "\\svar,int,MenuLabel\r\n"
    "\\cal,MenuLabel=1\r\n"
    "\\wait,1000\r\n"
    "@@LOG\r\n"
    "\\wait,1000\r\n"
    "@@SAVE\r\n"
    "\\wait,1000\r\n"
    "@@LOAD\r\n"
    "\\wait,1000\r\n"
    "@@QUICKSAVE\r\n"
    "\\wait,1000\r\n";

// The action words of the menu's buttons, one 40x20 button each (hit rectangles are in screen
// coordinates), in rows of five from
// (0, 0) at 50 x 30 spacing.
const char* const kActions[] = {
    "cancel", "load", "save", "log", "text", "view", "skip", "auto", "logskip", "screen",
    "config", "exit", "reset", "quicksave", "quickload", "selectload", "scenereturn",
    "sceneskipload", "sceneskipnoload", "script:\\cal,Ran=Ran+1", "value:Flag", "value:Nothing",
    "script:", "Frobnicate"};
// 24 action words, so the grid's last row starts at button 20. Tests refer to buttons by index
// into this table: 13 quicksave, 14 quickload, 15 selectload, 16 scenereturn, 19 the counting
// script, 20 value:Flag, 23 the unknown word.
constexpr int kButtons = sizeof kActions / sizeof kActions[0];

// Column and row give the grid place; for example, button 7 sits in column 2 of row 1, at (100,
// 30), with its hit rectangle running to (140, 50). The 50 x 30 spacing leaves a 10-pixel gap
// between 40 x 20 buttons.
int ButtonX(int i) { return (i % 5) * 50; }
int ButtonY(int i) { return (i / 5) * 30; }

// Builds the text of System\Menu\Layout.dat: a header with the button and image counts, the blend
// colour and BeginMuteTime, then four keys for each button. HitSize is left, top, right and
// bottom, so it matches ButtonX and ButtonY exactly. Each Position line ends in a "//" remark
// after its third value.
std::string Layout(int beginMute = 0) {
  std::string text = "ButtonCount=" + std::to_string(kButtons) +
                     "\r\nImageCount=1\r\nBlendColor=$80000000\r\nBeginMuteTime=" +
                     std::to_string(beginMute) + "\r\n";
  for (int i = 0; i < kButtons; ++i) {
    const std::string b = "btn[" + std::to_string(i) + "]";
    text += b + ".Action=" + kActions[i] + "\r\n";
    text += b + ".Filename=button.bmp\r\n";
    text += b + ".Position=" + std::to_string(ButtonX(i)) + "," + std::to_string(ButtonY(i)) +
            ",10 // placed at once\r\n";
    text += b + ".HitSize=" + std::to_string(ButtonX(i)) + "," + std::to_string(ButtonY(i)) +
            "," + std::to_string(ButtonX(i) + 40) + "," + std::to_string(ButtonY(i) + 20) + "\r\n";
  }
  // The single image entry uses the 320 x 40 frame bitmap that Start puts in the pack.
  text += "img[0].Filename=frame.bmp\r\nimg[0].Position=0,200,5\r\n";
  return text;
}

// Runs the real controller on a mounted pack. The tests reach the menu only through input:
// presses, ticks and the pointer position in window_.
class SystemMenu : public TControllerTest {
 protected:
  // Some tests call Start more than once, or once for each case, so that every run begins from a
  // freshly mounted pack and a newly started game.
  void Start(bool withLayout, int beginMute = 0, const char* startUp = kStartUp) {
    const Bytes button = SolidBmp(40, 20, 0xFF2040C0);
    const Bytes frame = SolidBmp(320, 40, 0xFF101010);
    std::map<std::string, std::string> files = {
        {"StartUp.s", startUp},
        {"SysStartUp.s", kSysStartUp},
        {"System\\Menu\\button.bmp", std::string(button.begin(), button.end())},
        {"System\\Menu\\frame.bmp", std::string(frame.begin(), frame.end())},
    };
    // Without Layout.dat, the right click runs the system script's @@MENU label instead of opening
    // the built-in menu.
    if (withLayout) files["System\\Menu\\Layout.dat"] = Layout(beginMute);
    // map::insert keeps existing keys, so extraFiles_ can add pack entries but cannot replace the
    // start-up scripts or the menu's own files.
    files.insert(extraFiles_.begin(), extraFiles_.end());
    ASSERT_NO_FATAL_FAILURE(Mount(files));
    // (300, 230) lies outside every hit rectangle, because the grid ends at x 240 and y 140. This
    // keeps the pointer from hovering over any button while the game starts or the menu opens.
    window_.x = 300;
    window_.y = 230;
    ASSERT_NO_FATAL_FAILURE(StartUnlocked());
  }
  // The press switches the mode at once, but the menu opens only on that mode's first tick. Hence
  // the tick before the check.
  void OpenMenu() {
    Press(2);
    ASSERT_EQ(system_->SystemMode, TZelSystem::smMenu);
    Ticks(1);
    ASSERT_TRUE(system_->Menu->IsOpen);
  }
  // For button 13 the pointer goes to (155, 65), five pixels inside the hit rectangle. One tick
  // passes before the press so that the menu takes in the move first. The pointer then returns to
  // its idle spot, so later ticks do not hover over the button.
  void ClickButton(int i) {
    window_.x = ButtonX(i) + 5;
    window_.y = ButtonY(i) + 5;
    Ticks(1);
    Press(1);
    window_.x = 300;
    window_.y = 230;
  }
  // Evaluates an expression on GameThread, which holds the start-up script's globals Flag and Ran.
  int32_t Int(const std::string& expression) {
    return QuietValue(*system_->GameThread, expression).Number;
  }
  // Pack entries beside the menu's.
  std::map<std::string, std::string> extraFiles_;

};

// The same test runs twice: first without a layout, then with one.
TEST_F(SystemMenu, RightClickRunsTheMenuLabelWithoutALayoutAndOpensTheMenuWithOne) {
  Start(false);
  Press(2);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smMenu);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem);
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@menu");
  EXPECT_FALSE(system_->Menu->IsOpen);

  Start(true);
  Press(2);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smMenu);
  EXPECT_FALSE(system_->Menu->IsOpen) << "the menu opens on the mode's first tick";
  Ticks(1);
  EXPECT_TRUE(system_->Menu->IsOpen);
  EXPECT_EQ(system_->Menu->ButtonCount(), static_cast<size_t>(kButtons));
  // Button 23's "Frobnicate" comes back lower-cased.
  EXPECT_EQ(system_->Menu->ButtonAction(kButtons - 1), "frobnicate") << "actions lower-cased";
  ASSERT_NE(system_->Menu->Background, nullptr);
  EXPECT_EQ(system_->Menu->Background->GetWidth(), 320);
  // Escape takes the player back to the game.
  Press(27);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(system_->Menu->Background, nullptr) << "the capture goes with the menu";
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

// The lock mask is set directly on GameThread before each opening, and every button's Locked flag
// is compared with the list. Four entries appear in every list: quickload and selectload, because
// no save files exist yet; "value:nothing", which names an undeclared variable; and the empty
// "script:". lkJump adds nothing to that base set.
TEST_F(SystemMenu, ActionWordsAreLockedByTheLockBits) {
  constexpr int32_t kNone = 0;
  // A fresh game has no scene label: scene return stays locked throughout.
  const struct {
    int32_t lockMask;
    std::vector<std::string> locked;  // every other button is unlocked
  } cases[] = {
      // No quick or select save, no scene to return to or skip: those stay locked.
      {kNone, {"quickload", "selectload", "scenereturn", "sceneskipload", "sceneskipnoload",
               "value:nothing", "script:"}},
      {lkLoad, {"load", "quickload", "selectload", "scenereturn", "sceneskipload",
                "sceneskipnoload", "value:nothing", "script:"}},
      {lkSave, {"save", "quicksave", "quickload", "selectload", "scenereturn", "sceneskipload",
                "sceneskipnoload", "value:nothing", "script:"}},
      {lkReset | lkLog | lkView | lkScreen | lkConfig,
       {"log", "view", "screen", "config", "exit", "reset", "quickload", "selectload",
        "scenereturn", "sceneskipload", "sceneskipnoload", "value:nothing", "script:"}},
      {lkSkip | lkAuto, {"skip", "auto", "logskip", "quickload", "selectload", "scenereturn",
                         "sceneskipload", "sceneskipnoload", "value:nothing", "script:"}},
      {lkJump, {"quickload", "selectload", "scenereturn", "sceneskipload", "sceneskipnoload",
                "value:nothing", "script:"}},
  };
  Start(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lockMask);
    // The menu is closed between cases, so the new mask is read when the menu opens again.
    system_->GameThread->Status.LockMask = c.lockMask;
    ASSERT_NO_FATAL_FAILURE(OpenMenu());
    for (int i = 0; i < kButtons; ++i) {
      const std::string& action = system_->Menu->ButtonAction(static_cast<size_t>(i));
      const bool expected =
          std::find(c.locked.begin(), c.locked.end(), action) != c.locked.end();
      EXPECT_EQ(system_->Menu->Button(static_cast<size_t>(i)).Locked != 0, expected) << action;
    }
    // Leaving with Escape puts the mode back to smGame, which the next OpenMenu needs.
    Press(27);
    Ticks(1);
    ASSERT_EQ(system_->SystemMode, TZelSystem::smGame);
  }
}

TEST_F(SystemMenu, QuickLoadIsUnlockedByTheScriptsQuickSaveOnly) {
  Start(true);
  // ResolveDiskName turns the engine's folder name into the path on disk, where the menu looks for
  // save files.
  const auto folder = ResolveDiskName("SaveData\\");
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "QuickSaveData001.svd") << "x"; }
  ASSERT_NO_FATAL_FAILURE(OpenMenu());
  EXPECT_TRUE(system_->Menu->Button(14).Locked) << "numbered quick saves do not count";
  Press(27);
  Ticks(1);
  { std::ofstream(folder / "QuickSaveData.svd") << "x"; }
  { std::ofstream(folder / "SelectSaveData.svd") << "x"; }
  ASSERT_NO_FATAL_FAILURE(OpenMenu());
  EXPECT_FALSE(system_->Menu->Button(14).Locked);
  EXPECT_FALSE(system_->Menu->Button(15).Locked);
}

// A game with the quick-save list's layout quick-saves into its numbered ring and quick-loads
// from it: the menu's "quickload" opens for any save of the ring that reads, not for the
// script's own quick save.
TEST_F(SystemMenu, QuickLoadIsUnlockedByASaveOfTheQuickSaveRing) {
  constexpr int kQuickSave = 13, kQuickLoad = 14;
  // Three ring slots, numbered 0 to 2; the slot named QuickSaveData3 lies past the ring.
  CurrentSystemData.QuickSaveCount = 3;
  extraFiles_["System\\QuickSaveLoad\\Layout.dat"] =
      "FormCaption=q\r\nOkButton=ok\r\nCancelButton=no\r\nFileExistsText=%%%no\r\n"
      "FileEmptyText=%%%no -\r\n";
  Start(true);
  const auto folder = ResolveDiskName("SaveData\\");
  std::filesystem::create_directories(folder);
  // The steps add to one another: each change leaves its file in place. So a step is locked only
  // if everything written so far still leaves quickload locked, and the damaged slot 1 is still
  // there when the menu's own quick save writes slot 0.
  const struct {
    const char* name;
    std::function<void()> change;
    bool locked;
  } steps[] = {
      {"no save", [] {}, true},
      {"the script's quick save alone", [&] { std::ofstream(folder / "QuickSaveData.svd") << "x"; },
       true},
      {"a damaged ring slot", [&] { std::ofstream(folder / "QuickSaveData1.svd") << "damaged"; },
       true},
      {"a slot past the ring", [&] { std::ofstream(folder / "QuickSaveData3.svd") << "x"; }, true},
      // The menu's own quick save writes the ring's first free slot.
      {"a quick save", [&] {
         // An ASSERT inside the lambda leaves only the lambda. The ASSERT_NO_FATAL_FAILURE around
         // step.change() carries the failure out and stops the test.
         ASSERT_NO_FATAL_FAILURE(OpenMenu());
         ASSERT_FALSE(system_->Menu->Button(kQuickSave).Locked);
         ClickButton(kQuickSave);
         Ticks(1);
         ASSERT_EQ(system_->SystemMode, TZelSystem::smGame);
         ASSERT_TRUE(std::filesystem::is_regular_file(folder / "QuickSaveData0.svd"));
       },
       false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_FATAL_FAILURE(step.change());
    // A few ticks pass between a change and the next opening of the menu.
    Ticks(5);
    ASSERT_NO_FATAL_FAILURE(OpenMenu());
    EXPECT_EQ(system_->Menu->Button(kQuickLoad).Locked != 0, step.locked);
    Press(27);
    Ticks(1);
    ASSERT_EQ(system_->SystemMode, TZelSystem::smGame);
  }
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

// Buttons 8, 9 and those after 13 are not in the table. Quicksave ends in smSystem because this
// layout set has no quick-save layout, so SysStartUp.s's @@QUICKSAVE label runs instead.
TEST_F(SystemMenu, ClickedActionsTable) {
  const struct {
    int button;
    uint8_t mode;      // the mode after the action
    uint8_t playMode;  // GameThread's play mode after it
  } cases[] = {
      {0, TZelSystem::smGame, pmNormal},     // cancel
      {1, TZelSystem::smLoad, pmNormal},     // load
      {2, TZelSystem::smSave, pmNormal},     // save
      {3, TZelSystem::smLog, pmNormal},      // log
      {4, TZelSystem::smGame, pmNormal},     // text
      {5, TZelSystem::smGame, pmView},       // view
      {6, TZelSystem::smGame, pmSkip},       // skip
      {7, TZelSystem::smGame, pmAuto},       // auto
      {10, TZelSystem::smConfig, pmNormal},  // config
      {11, TZelSystem::smExitConfirm, pmNormal},
      {12, TZelSystem::smResetConfirm, pmNormal},
      {13, TZelSystem::smSystem, pmNormal},  // quicksave: no quick-save layout, its label runs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kActions[c.button]);
    // Each case starts a new game, so neither the mode nor the play mode that the previous action
    // left behind carries over.
    Start(true);
    ASSERT_NO_FATAL_FAILURE(OpenMenu());
    ClickButton(c.button);
    EXPECT_EQ(system_->SystemMode, TZelSystem::smMenu) << "the result waits for the next update";
    Ticks(1);
    EXPECT_EQ(system_->SystemMode, c.mode);
    EXPECT_EQ(system_->GameThread->Status.PlayMode, c.playMode);
  }
}

TEST_F(SystemMenu, ScriptAndValueButtonsLeaveTheMenuOpen) {
  Start(true);
  ASSERT_NO_FATAL_FAILURE(OpenMenu());
  // Button 20 is "value:Flag". Its check mark follows Flag: checked while Flag is non-zero, so 5
  // shows as checked.
  TButtonLib& value = system_->Menu->Button(20);
  EXPECT_TRUE(value.Checked) << "Flag is 5";
  // Button 19 runs "\cal,Ran=Ran+1" during the click itself, so no tick is needed before Ran is
  // read.
  ClickButton(19);
  EXPECT_EQ(Int("Ran"), 1) << "the commands ran at once";
  // Clicking a value button toggles its variable between zero and one, whatever non-zero value the
  // variable held: here 5 becomes 0, and then 0 becomes 1.
  ClickButton(20);
  EXPECT_EQ(Int("Flag"), 0);
  EXPECT_FALSE(value.Checked);
  ClickButton(20);
  EXPECT_EQ(Int("Flag"), 1);
  EXPECT_TRUE(value.Checked);
  ClickButton(kButtons - 1);  // an unknown word only restarts the countdown
  Ticks(2);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smMenu);
  EXPECT_TRUE(system_->Menu->IsOpen);
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

TEST_F(SystemMenu, InputDuringTheOpeningMuteIsIgnored) {
  // BeginMuteTime is 200 ms. Any press before that time has passed leaves the menu open.
  Start(true, 200);
  ASSERT_NO_FATAL_FAILURE(OpenMenu());
  Press(27);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smMenu);
  Ticks(15);  // past 200 ms
  Press(27);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
}

// The menu's scene return goes back to the label the script set and leaves "*OnSceneReturn" for
// the system cursor; a fresh game's button is locked (no scene label yet).
const char kSceneStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Back\r\n"
    "\\gvar,sys,S\r\n"
    "\\scp,skey\r\n"
    "\\a,65538,\"menu\",\"\",0\r\n"
    "\\scp,S\r\n"
    "\\sr,\"@@top\"\r\n"
    "\\scp\r\n"
    "\\sub,@@inner\r\n"
    "\\cal,Back=1\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@inner\r\n"
    "\\wait,100000\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";

// kSceneStartUp sets a scene-return label in its S scope and then calls @@inner, whose long wait
// keeps the game inside the call. That set label is what unlocks button 16.
TEST_F(SystemMenu, SceneReturnGoesBackAndLeavesTheCursorMotion) {
  Start(true, 0, kSceneStartUp);
  ASSERT_EQ(system_->GameThread->Reader->LabelName(), "@@inner");
  ASSERT_NO_FATAL_FAILURE(OpenMenu());
  EXPECT_FALSE(system_->Menu->Button(16).Locked);
  ClickButton(16);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(system_->GameThread->PendingCursorMotion, "*OnSceneReturn");
  Ticks(3);
  // Back is set only on the line after the "\sub" call, so a value of 1 shows the call was left.
  EXPECT_EQ(Int("Back"), 1) << "the script went on after its call";
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

}  // namespace
}  // namespace zel::test
