// The "sys" family, save games, the system data file and the virtual files, through the real
// controller set-up: a pack written by the project's writer, the real input on a fake window,
// the real script threads.
#include <array>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/Codecs.h"
#include "base/TextRoutines.h"
#include "base/Stream.h"
#include "engine/input/FakeInputWindow.h"
#include "engine/audio/SoundLib.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/ImageCodecs.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelSystem.h"
#include "support/ScriptProbe.h"
#include "support/TempDir.h"
#include "tests/engine/anim/AnimationFixtures.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

// A scene with one object of each kind, variables of every scope, a routine waiting for a click
// inside a subroutine with a local variable; the click goes on to @@after.
const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,G,Stage\r\n"
    "\\svar,int,S\r\n"
    "\\gvar,str,Text\r\n"
    "\\gvar,img,Pic\r\n"
    "\\gvar,msg,Win\r\n"
    "\\gvar,btn,Btn\r\n"
    "\\gvar,bar,Bar\r\n"
    "\\scp,Pic\r\n"
    "\\l,\"pic.bmp\"\r\n"
    "\\p,30,40,0,0\r\n"
    "\\e,1\r\n"
    "\\scp,Btn\r\n"
    "\\l,\"pic.bmp\"\r\n"
    "\\p,100,100,0,0\r\n"
    "\\us,\"go\"\r\n"
    "\\scp,skey\r\n"
    "\\a,65537,\"click\",\"\",0\r\n"
    "\\scp,sys\r\n"
    "\\lk,0\r\n"
    "\\n,\"Chapter[one] 1\",\"Second\"\r\n"
    "\\sr,@@top\r\n"
    "\\cal,G=7\r\n"
    "\\cal,S=S+1\r\n"
    "\\cal,Text=\"saved\"\r\n"
    "\\sub,@@inner,self\r\n"
    "@@after\r\n"
    "\\cal,Stage=2\r\n"
    "\\cal,G=100\r\n"
    "\\cal,Text=\"moved on\"\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@inner\r\n"
    "\\var,int,L\r\n"
    "\\cal,L=42\r\n"
    "\\cal,Stage=1\r\n"
    "\\clk\r\n"
    "\\ret\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";

// Each test gets a full controller over a mounted pack built from kStartUp, a system start-up
// script whose @@MENU label waits in a loop, and a 20 x 10 BMP. The fake clock, the fake window
// and the controller are members, so the helpers below and every test share one running game.
// Tests that need the thread parked inside @@inner call RunToWait first.
class SaveGame : public TEngineFolderTest {
 protected:
  // The system data is filled in before Start, so the controller made there starts with this
  // screen size, frame limit, code key and thumbnail size. The 64 x 48 thumbnail is what the
  // capture test later decodes from a save.
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 320;
    CurrentSystemData.ScreenHeight = 240;
    CurrentSystemData.Slot(ssFPSLimit) = 60;
    CurrentSystemData.SkipMode = 0;
    // Several tests flip bits of this key and expect a save or a system data file written under it
    // to be refused, then put it back.
    CurrentSystemData.CodeKey = 0x123456;
    CurrentSystemData.ThumWidth = 64;
    CurrentSystemData.ThumHeight = 48;
    // An opaque green 20 x 10 bitmap: the capture tests look for exactly 0xFF00FF00 to find this
    // picture on screen.
    const Bytes pic = SolidBmp(20, 10, 0xFF00FF00);
    ASSERT_NO_FATAL_FAILURE(Mount({
        {"StartUp.s", kStartUp},
        {"SysStartUp.s", "@@x\r\n@@MENU\r\n\\wait,100\r\n\\jmp,@@MENU\r\n"},
        {"pic.bmp", std::string(pic.begin(), pic.end())},
    }));
    Start();
  }
  // Used by SetUp and again after system_.reset() to act as a fresh program start on the same
  // folder. It runs no tick, so the script has not moved when it returns.
  void Start() {
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    // The fake window is attached before InitSystem so the real input reads the clicks that Click
    // and the tests feed it.
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    // The first SystemTick then measures its frame from the fake clock's current time.
    system_->LastFrameTime = clock_.now;
  }
  // The controller goes first: destroying it writes "SystemData.dat", which has to happen while
  // the folder still exists. The error log and ErrorFlag are globals and are cleared so that one
  // test's errors do not show up in the next.
  void TearDown() override {
    system_.reset();
    ClearErrorLog();
    ErrorFlag = 0;
    TEngineFolderTest::TearDown();
  }
  // The game script thread; valid only while system_ holds a controller.
  TZelScript& Game() { return *system_->GameThread; }
  // Evaluates the expression on the game thread and keeps only the numeric field of the result.
  // This is how tests read script variables such as Stage, G or ResultInt[0].
  int32_t Int(const std::string& expression) { return QuietValue(Game(), expression).Number; }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) system_->SystemTick();
  }
  // The button is held for two frames and released for two, so the input sees a press and then a
  // release on separate ticks. Button 1 is the one bound to "click" in kStartUp; the right-click
  // test passes 2.
  void Click(int button = 1) {
    window_.Down(button);
    Ticks(2);
    window_.Up(button);
    Ticks(2);
  }
  // Runs until the routine waits for the click inside @@inner.
  void RunToWait() {
    // Thirty frames are enough for the routine to run through @@top, call @@inner and stop at
    // "\\clk", where Stage is 1. The failure message carries any script errors that stopped it
    // earlier.
    Ticks(30);
    ASSERT_EQ(Int("Stage"), 1) << TakeErrors();
  }
  // The game thread's whole state serialized to memory. Tests compare these bytes to show that a
  // load restored everything, or that a refused load changed nothing.
  Bytes Payload() {
    TMemoryStream s;
    EXPECT_TRUE(Game().WriteGameState(s));
    return s.TakeData();
  }
  std::filesystem::path SaveFile(const std::string& name) { return dir_ / "SaveData" / name; }
  Bytes FileBytes(const std::filesystem::path& path) {
    Bytes b;
    ReadWholeFile(path, b);
    return b;
  }
  // Written through the atomic writer, so a test can replace a save or system data file in one
  // step before loading it.
  void WriteFile(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(WriteFileAtomic(SaveFile(name), bytes.data(), bytes.size()));
  }
  // The checked block's content of a file, and a file made of a content.
  static Bytes Open(const Bytes& file) {
    // Returns an empty buffer when the checked block does not read. The offsets used in the tests
    // (1024, 304 and so on) count from the start of this content, not from the start of the file.
    TMemoryStream s(file);
    auto body = ReadCheckedBlock(&s);
    return body ? Bytes(body->Data()) : Bytes();
  }
  // Damaged content is wrapped again so that the outer block's own check passes. A refusal then
  // has to come from the content's own checks, not from the envelope.
  static Bytes Wrap(const Bytes& body) {
    TMemoryStream in(body), out;
    WriteCheckedBlock(&in, &out);
    return out.TakeData();
  }

  // The fake clock handed to the controller; the controller's frame times come from it.
  TFakeClock clock_;
  TFakeWindow window_;
  // Owned here so tests can destroy it, which writes the system data, and then call Start again.
  std::unique_ptr<TZelSystem> system_;
};

// ---- "sys"

TEST_F(SaveGame, SysCommandsRaiseTheirRequestsWithTheirTexts) {
  RunToWait();
  const struct {
    const char* line;
    int request;
    const char* text;
  } kCases[] = {
      {"\\e", 1, ""},           {"\\ee,@@bye", 2, "@@BYE"},
      {"\\m,@@menu", 3, "@@MENU"}, {"\\h", 4, ""},
      {"\\rr,@@r", 6, "@@R"},   {"\\r,@@start,\"Other.s\"", 7, "@@START,Other.s"},
      {"\\s,@@save", 8, "@@SAVE"}, {"\\l", 9, ""},
      {"\\c,@@cfg", 10, "@@CFG"}, {"\\qs", 15, ""},
      {"\\ql", 16, ""},         {"\\rsr,@@back", 20, "@@BACK"},
      {"\\fm", 23, ""},
  };
  // The request and its text are cleared before each line, so a command that raises nothing would
  // show up as 0 and an empty text. The expected texts put a label argument first, with a second
  // argument after a comma, as in "@@START,Other.s".
  for (const auto& c : kCases) {
    Game().SystemRequest = 0;
    Game().RequestText.clear();
    // "\\scp,sys" selects the sys family, and the command that follows on the same line runs
    // against it.
    Game().ExecuteCommands(std::string("\\scp,sys") + c.line);
    EXPECT_EQ(Game().SystemRequest, c.request) << c.line;
    EXPECT_EQ(NormalizeName(Game().RequestText), NormalizeName(c.text)) << c.line;
  }
  // None of the thirteen commands reported an error.
  EXPECT_EQ(TakeErrors(), "");
}

// The commands run on the game thread while it waits at the click inside @@inner, so the Status
// masks can be read right after each line.
TEST_F(SaveGame, SysMasksTitlesAndQueries) {
  RunToWait();
  TZelScript& g = Game();
  auto run = [&](const std::string& line) { g.ExecuteCommands("\\scp,sys" + line); };
  run("\\lk");
  EXPECT_EQ(g.Status.LockMask, 0x0FFFFFFF) << "no argument locks everything again";
  // The two named bits add up to 514, and the query on the next line returns that same value in
  // ResultInt[0].
  run("\\lk,_lkMenu+_lkSave");
  EXPECT_EQ(g.Status.LockMask, 512 + 2);
  run("\\?lk");
  EXPECT_EQ(Int("ResultInt[0]"), 514);
  run("\\in");
  EXPECT_EQ(g.Status.HitMask, 0x00FFFFFF);
  run("\\out");
  EXPECT_EQ(g.Status.DrawMask, 0x00FFFFFF);
  // One line may chain several sys commands; they run in order and each sets its own mask.
  // "\\run,0" sets the line count per frame to 10000.
  run("\\in,5\\out,6\\lkc,4\\ckc,8\\run,0");
  EXPECT_EQ(g.Status.HitMask, 5);
  EXPECT_EQ(g.Status.DrawMask, 6);
  EXPECT_EQ(g.Status.CustomMask, 4);
  EXPECT_EQ(g.Status.CheckMask, 8);
  EXPECT_EQ(g.Status.LinesPerFrame, 10000) << "below 1 means 10000";
  run("\\p,2");
  EXPECT_EQ(g.Status.PlayMode, 2);
  run("\\p,9");
  EXPECT_EQ(g.Status.PlayMode, 2) << "other values do nothing";
  run("\\p,0");
  EXPECT_EQ(g.Status.PlayMode, 0);
  // The title comes from kStartUp's "\\n,\"Chapter[one] 1\"", read back without its bracketed
  // part.
  EXPECT_EQ(g.Status.SaveTitles[0], "Chapter 1") << "bracketed parts go";
  EXPECT_EQ(g.Status.SaveTitles[1], "Second");
  // A title is cut to 63 bytes at a whole character: 62 ASCII bytes and a double-byte one.
  run("\\n,\"" + std::string(62, 'a') + "\x82\xa0\"");
  EXPECT_EQ(g.Status.SaveTitles[0], std::string(62, 'a'));
  // After "\\ss,3" the query answers 1, not the 3 that was passed.
  run("\\ss,3\\?ss");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  // The thread entered @@inner through "\\sub" from the routine running @@top, so ResultStr[1]
  // names @@top.
  run("\\?mrd,1");
  EXPECT_EQ(QuietValue(g, "ResultStr[1]").Text, "@@top") << "where the current routine was called";
  // The event is stored under "OnFrame" and queried as "onframe", so event names are matched
  // without regard to case.
  run("\\eve,\"OnFrame\",@@tick\\?eve,\"onframe\"");
  EXPECT_EQ(NormalizeName(QuietValue(g, "ResultStr[0]").Text), "@@tick");
  // The frame event just set is cleared, so it does not stay on the thread for the rest of the
  // test.
  g.FrameLabel.clear();
  run("\\eve,\"other\",@@x");
  EXPECT_NE(TakeErrors(), "") << "an unknown event is reported";
}

TEST_F(SaveGame, AfterAResetEveryKeyActionIsLockedUntilTheScriptUnlocksIt) {
  RunToWait();
  // kStartUp's "\\lk,0" had cleared the mask; the reset sets 0x0FFFFFFF again, and only the
  // script's next "\\lk,0" clears it.
  system_->ResetGame();
  EXPECT_EQ(Game().Status.LockMask, 0x0FFFFFFF);
  Game().ExecuteCommands("\\scp,sys\\lk,0");
  EXPECT_EQ(Game().Status.LockMask, 0);
}

// "\\n" sets all four titles: arguments 1 to 4 always exist, and an empty one empties its title.
TEST_F(SaveGame, SaveTitlesTakeEveryArgumentEmptyOrNot) {
  RunToWait();
  TZelScript& g = Game();
  const struct {
    const char* line;
    std::array<const char*, 4> titles;
  } kCases[] = {
      {"\\n,,\"x\"", {"", "x", "", ""}},
      {"\\n,\"a\"", {"a", "", "", ""}},
      {"\\n,\"\",\"b\",,\"d[e]\"", {"", "b", "", "d"}},
      {"\\n", {"", "", "", ""}},
  };
  // All four titles are set to A to D before each line, so an argument that is missing or empty
  // shows up as an emptied title rather than a kept one. The last case also strips "[e]" from the
  // fourth argument.
  for (const auto& c : kCases) {
    g.Status.SaveTitles = {"A", "B", "C", "D"};
    g.ExecuteCommands(std::string("\\scp,sys") + c.line);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g.Status.SaveTitles[i], c.titles[i]) << c.line << " " << i;
  }
  EXPECT_EQ(TakeErrors(), "");
}

// "\\skp" is no query: it writes ResultInt[0] and leaves the other results alone.
TEST_F(SaveGame, SkipModeAnswerLeavesTheOtherResults) {
  RunToWait();
  TZelScript& g = Game();
  // SkipMode lives in the global system data. It is put back right after each command, so the only
  // effect the test observes is the command's answer.
  const uint8_t saved = CurrentSystemData.SkipMode;
  for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    // Sentinels: ResultInt[3] and ResultStr[0] must keep these values through "\\skp".
    g.SetResultInt("ResultInt", 3, 77);
    g.SetResultStr("ResultStr", 0, "keep");
    CurrentSystemData.SkipMode = mode;
    g.ExecuteCommands("\\scp,sys\\skp");
    CurrentSystemData.SkipMode = saved;
    EXPECT_EQ(Int("ResultInt[0]"), mode);
    EXPECT_EQ(Int("ResultInt[3]"), 77) << int(mode);
    EXPECT_EQ(QuietValue(g, "ResultStr[0]").Text, "keep") << int(mode);
  }
  EXPECT_EQ(TakeErrors(), "");
}

// A right click bound to "menu" raises the menu request through the real input and controller;
// while the menu bit is locked it does nothing.
TEST_F(SaveGame, ARightClickBoundToMenuOpensTheMenuOnceUnlocked) {
  RunToWait();
  // Binds button 2 to "menu"; kStartUp binds button 1 to "click" in the same way.
  Game().ExecuteCommands("\\scp,skey\\a,65538,\"menu\",\"\",0");
  Game().ExecuteCommands("\\scp,sys\\lk,_lkMenu");
  // With the menu bit locked, a full right click leaves the controller in game mode.
  Click(2);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame) << "locked: nothing happens";
  Game().ExecuteCommands("\\scp,sys\\lk,0");
  // The click is written out by hand so the mode can be checked on the very tick of the release.
  // There it may already be in menu or system mode; two frames later it has settled on the system
  // thread, which runs SysStartUp's @@MENU loop.
  window_.Down(2);
  Ticks(2);
  window_.Up(2);
  system_->SystemTick();
  EXPECT_TRUE(system_->SystemMode == TZelSystem::smMenu ||
              system_->SystemMode == TZelSystem::smSystem)
      << int(system_->SystemMode);
  Ticks(2);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem) << "the menu label runs on SystemThread";
}

// Each lock mask is set straight into Status and the four permission tests are read off it. Scene
// skip stays false even with no lock until SceneSkipEnabled is set.
TEST_F(SaveGame, PermissionTestsFollowTheLockBits) {
  RunToWait();
  TZelScript& g = Game();
  const struct {
    int32_t mask;
    bool view, autoMode, skip, sceneSkip;
  } kCases[] = {
      {0, true, true, true, false},
      {lkView, false, true, true, false},
      {lkAuto, true, false, true, false},
      {lkSkip, true, true, false, false},
      {0x0FFFFFFF, false, false, false, false},
  };
  for (const auto& c : kCases) {
    g.Status.LockMask = c.mask;
    EXPECT_EQ(g.CanView(), c.view) << c.mask;
    EXPECT_EQ(g.CanAuto(), c.autoMode) << c.mask;
    EXPECT_EQ(g.CanSkip(), c.skip) << c.mask;
    EXPECT_EQ(g.CanSceneSkip(), c.sceneSkip) << c.mask;
  }
  g.Status.LockMask = 0;
  g.Status.SceneSkipEnabled = 1;
  EXPECT_TRUE(g.CanSceneSkip());
  // The thread stands on the "\\clk" line, which the read log has not yet recorded as passed.
  EXPECT_FALSE(g.IsPositionRead()) << "the click line is met for the first time";
  // SelectSaveAvailable(true) follows the existence of "SelectSaveData.svd": false before the
  // save, true after it, and the delete removes the file again.
  EXPECT_FALSE(g.SaveFileExists("SelectSaveData.svd"));
  EXPECT_FALSE(g.SelectSaveAvailable(true));
  ASSERT_TRUE(g.SaveGameState("SelectSaveData.svd", true));
  EXPECT_TRUE(g.SelectSaveAvailable(true));
  EXPECT_TRUE(g.DeleteSaveFile("SelectSaveData.svd"));
  EXPECT_FALSE(g.SaveFileExists("SelectSaveData.svd"));
}

// System buttons ask for their actions when clicked, and their look follows the lock mask and
// the play mode; "view" toggles when "OldPlayModeAutoCancel" is on.
TEST_F(SaveGame, SystemButtonsRaiseTheirRequestsAndFollowTheLocks) {
  // Two system buttons are declared, each with a hit rectangle set by "\\ss": Menu covers
  // (200,200) to (220,210) and carries its own label "@@mine"; View covers (250,200) to (270,210).
  RunToWait();
  TZelScript& g = Game();
  g.ExecuteCommands(
      "\\gvar,sbtn,Menu,View"
      "\\scp,Menu\\l,\"pic.bmp\"\\p,200,200,0,0\\ss,200,200,220,210\\us,\"menu\",\"@@mine\"\\e,1"
      "\\scp,View\\l,\"pic.bmp\"\\p,250,200,0,0\\ss,250,200,270,210\\us,\"view\"\\e,1");
  ASSERT_EQ(TakeErrors(), "");
  // Two frames let the new buttons take effect before the test looks them up and reads their lock
  // state.
  Ticks(2);
  // The variable's text holds the object's name. The cast gives null for anything that is not a
  // button object, which the ASSERT_NEs below catch.
  auto button = [&](const char* variable) {
    return dynamic_cast<TZelObjectDataButton*>(
        g.ObjectManager->Find(QuietValue(g, variable).Text));
  };
  ASSERT_NE(button("Menu"), nullptr);
  ASSERT_NE(button("View"), nullptr);
  EXPECT_FALSE(button("Menu")->Button.Locked);
  g.ExecuteCommands("\\scp,sys\\lk,_lkMenu+_lkView");
  // A change of lock mask shows on the buttons only after the next frame.
  Ticks(1);
  EXPECT_TRUE(button("Menu")->Button.Locked);
  EXPECT_TRUE(button("View")->Button.Locked);
  g.ExecuteCommands("\\scp,sys\\lk,0");
  Ticks(1);
  EXPECT_FALSE(button("Menu")->Button.Locked);
  g.SystemRequest = 0;
  // (205, 205) lies inside Menu's rectangle. It raises request 3, the same number "\\m,@@menu"
  // raises, with the button's own label as the text.
  EXPECT_TRUE(g.SystemButtonClick(205, 205));
  EXPECT_EQ(g.SystemRequest, 3);
  EXPECT_EQ(g.RequestText, "@@mine");
  // With this option on, the view button toggles: the first press asks for view mode, the second
  // cancels it.
  CurrentSystemData.OldPlayModeAutoCancel = true;
  g.SystemRequest = 0;
  EXPECT_TRUE(g.SystemButtonClick(255, 205));
  EXPECT_EQ(g.SystemRequest, 11) << "the first press asks for view mode";
  EXPECT_TRUE(button("View")->Button.Checked);
  // PlayMode is set to pmView directly so the second press finds view mode already on.
  g.Status.PlayMode = pmView;
  g.SystemRequest = 0;
  EXPECT_TRUE(g.SystemButtonClick(255, 205));
  EXPECT_EQ(g.SystemRequest, 0);
  EXPECT_EQ(g.Status.PlayMode, pmNormal) << "the next press cancels it";
  EXPECT_FALSE(button("View")->Button.Checked);
  // (10, 230) lies outside both rectangles, so the click is not taken.
  EXPECT_FALSE(g.SystemButtonClick(10, 230)) << "no button there";
}

// ---- Save games

TEST_F(SaveGame, ALoadedSaveGivesBackTheWholeThreadAndKeepsTheReadLog) {
  RunToWait();
  // The state is captured before the save. After the load the thread must give back exactly these
  // bytes.
  const Bytes saved = Payload();
  // Saving a game also writes the system data file and its ".bak" copy, which the next two lines
  // check.
  ASSERT_TRUE(Game().SaveGameState("slot1.svd", true));
  EXPECT_TRUE(std::filesystem::exists(SaveFile("SystemData.dat")));
  EXPECT_TRUE(std::filesystem::exists(SaveFile("SystemData.dat.bak")));

  // The click lets @@inner return and @@after run, so Stage becomes 2 and G becomes 100. Passing
  // @@after also puts a positive value in the read log.
  Click();
  Ticks(5);
  ASSERT_EQ(Int("Stage"), 2);
  ASSERT_EQ(Int("G"), 100);
  const int32_t readAfter = system_->ReadLog->QueryValue("startup.s@@after");
  ASSERT_GT(readAfter, 0);
  // Moving the picture changes its object's state, so equal payloads after the load also show that
  // the object was moved back.
  Game().ExecuteCommands("\\scp,Pic\\p,200,200,0,0");

  ASSERT_TRUE(Game().LoadGameState("slot1.svd"));
  EXPECT_EQ(Payload(), saved) << "call stack, cursor, variables, status and every state block";
  EXPECT_EQ(Int("G"), 7);
  EXPECT_EQ(Int("L"), 42);
  EXPECT_EQ(QuietValue(Game(), "Text").Text, "saved");
  EXPECT_EQ(Game().Status.SaveTitles[0], "Chapter 1");
  // The read log is global rather than part of the save, so the value reached after @@after stays.
  EXPECT_EQ(system_->ReadLog->QueryValue("startup.s@@after"), readAfter)
      << "loading an older save does not roll the read-text log back";
  // S was raised to 1 by kStartUp and is not in the save, so the load leaves it at 1.
  EXPECT_EQ(Int("S"), 1) << "system variables are not in the save";
  EXPECT_TRUE(Game().IsPositionRead()) << "the click line was passed before the load";

  Ticks(30);  // a load starts the input afresh
  Click();
  Ticks(5);
  // The restored thread is again waiting at the click inside @@inner with L on its local frame;
  // the click sends it on to Stage 2 and G 100 as before.
  EXPECT_EQ(Int("Stage"), 2) << "the restored routine takes the click and returns";
  EXPECT_EQ(Int("G"), 100);
  EXPECT_EQ(TakeErrors(), "");
}

// Each dat command reports success as 1 and failure as 0 in ResultInt[0]. A malformed command is
// reported as a script error instead.
TEST_F(SaveGame, TheDatFamilySavesLoadsQueriesRetitlesCopiesAndDeletes) {
  RunToWait();
  TZelScript& g = Game();
  g.ExecuteCommands("\\scp,dat\\s,\"a.svd\"");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  g.ExecuteCommands("\\scp,dat\\g,\"a.svd\"");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  // "\\gd" reads the header back: ResultStr[0] holds the first title, here the "Chapter 1" set by
  // kStartUp.
  g.ExecuteCommands("\\scp,dat\\gd,\"a.svd\"");
  EXPECT_GE(Int("ResultInt[0]"), 2000);
  EXPECT_GE(Int("ResultInt[1]"), 1);
  EXPECT_EQ(QuietValue(g, "ResultStr[0]").Text, "Chapter 1");
  // Retitling rewrites all four titles; the next "\\gd" shows the fourth in ResultStr[3].
  g.ExecuteCommands("\\scp,dat\\c,\"a.svd\",\"T1\",\"T2\",\"T3\",\"T4\"");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  g.ExecuteCommands("\\scp,dat\\gd,\"a.svd\"");
  EXPECT_EQ(QuietValue(g, "ResultStr[3]").Text, "T4");
  g.ExecuteCommands("\\scp,dat\\c,\"missing.svd\",\"x\"");
  EXPECT_EQ(Int("ResultInt[0]"), 0);
  EXPECT_FALSE(std::filesystem::exists(SaveFile("missing.svd"))) << "nothing written";
  g.ExecuteCommands("\\scp,dat\\cp,\"a.svd\",\"b.svd\"");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  EXPECT_EQ(FileBytes(SaveFile("a.svd")), FileBytes(SaveFile("b.svd")));
  // Copying a file onto itself reports success and leaves it in place.
  g.ExecuteCommands("\\scp,dat\\cp,\"a.svd\",\"a.svd\"");
  EXPECT_EQ(Int("ResultInt[0]"), 1) << "a copy onto itself succeeds";
  EXPECT_TRUE(std::filesystem::exists(SaveFile("a.svd"))) << "and deletes nothing";
  // Without a target name the command raises a script error and does not answer in ResultInt[0].
  g.ExecuteCommands("\\scp,dat\\cp,\"a.svd\"");
  EXPECT_NE(TakeErrors(), "") << "a missing name is reported";
  g.ExecuteCommands("\\scp,dat\\d,\"b.svd\"");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  EXPECT_FALSE(std::filesystem::exists(SaveFile("b.svd")));
  // After the click the game is at Stage 2. Loading "a.svd", which was saved during the wait,
  // brings Stage back to 1.
  Click();
  Ticks(5);
  ASSERT_EQ(Int("Stage"), 2);
  g.ExecuteCommands("\\scp,dat\\l,\"a.svd\"");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  EXPECT_EQ(Int("Stage"), 1);
  EXPECT_EQ(TakeErrors(), "");
}

// Each name either climbs out of the save folder, is absolute, or is empty. Saving, loading and
// SaveFilePath all refuse it, and nothing lands beside the folder.
TEST_F(SaveGame, SaveNamesNeverLeaveTheSaveFolder) {
  RunToWait();
  const char* kNames[] = {"..\\escape.svd", "../escape.svd", "/tmp/escape.svd", "a\\..\\..\\x.svd",
                          ""};
  for (const char* name : kNames) {
    EXPECT_FALSE(Game().SaveGameState(name, true)) << name;
    EXPECT_FALSE(Game().LoadGameState(name)) << name;
    EXPECT_EQ(TZelScript::SaveFilePath(name), "") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "escape.svd"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.svd"));
}

// Every damaged or foreign save is refused and leaves the running game exactly as it was.
TEST_F(SaveGame, DamagedSavesAreRefusedAndTheGameStaysAsItWas) {
  // The good save is taken apart with the layout the test reads from it. In the content, a 4-byte
  // thumbnail length sits at 1024 and the thumbnail's bytes start at 1028. A 4-byte payload length
  // follows at 1028 + thumb, and the payload starts at 1032 + thumb and runs to the end. For
  // example, a 9000-byte thumbnail puts the payload length at 10028 and the payload at 10032.
  RunToWait();
  ASSERT_TRUE(Game().SaveGameState("good.svd", true));
  const Bytes good = FileBytes(SaveFile("good.svd"));
  const Bytes body = Open(good);
  ASSERT_GT(body.size(), 1032u);
  uint32_t thumb = 0;
  std::memcpy(&thumb, body.data() + 1024, 4);
  ASSERT_GT(thumb, 0u) << "a thumbnail is written";
  const size_t payloadAt = 1032 + thumb;
  uint32_t payloadSize = 0;
  std::memcpy(&payloadSize, body.data() + 1028 + thumb, 4);
  // The payload has to end exactly where the content ends, so the offsets above describe the whole
  // content.
  ASSERT_EQ(payloadAt + payloadSize, body.size());

  Click();
  Ticks(5);
  ASSERT_EQ(Int("Stage"), 2);
  // The game is moved on to Stage 2 first, so a refused load that touched anything would show up
  // as a change from these bytes.
  const Bytes live = Payload();

  // A copy of the content is edited and wrapped again, so each of these cases passes the envelope
  // and fails only on what it changes.
  auto withBody = [&](auto change) {
    Bytes b = body;
    change(b);
    return Wrap(b);
  };
  auto put32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"magic in other case", withBody([](Bytes& b) { std::memcpy(b.data(), "zelsave110", 10); })},
      {"another magic", withBody([](Bytes& b) { b[9] = '1'; })},
      {"check block", withBody([](Bytes& b) { b[670] ^= 0x40; })},
      {"thumbnail past the end", withBody([&](Bytes& b) { put32(b, 1024, 0xFFFFFFF0u); })},
      {"payload past the end",
       withBody([&](Bytes& b) { put32(b, 1028 + thumb, payloadSize + 1); })},
      {"payload edited", withBody([&](Bytes& b) { b[payloadAt + payloadSize / 2] ^= 0x5A; })},
      {"bad checksum", [&] {
         // The whole file is damaged here without wrapping again, so the refusal comes from the
         // envelope's checksum.
         Bytes f = good;
         f[f.size() - 3] ^= 1;
         return f;
       }()},
  };
  // Raw cuts of the file, from empty to one byte short.
  for (size_t cut : {size_t(0), size_t(4), size_t(12), good.size() / 2, good.size() - 1})
    cases.push_back({"file cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut)});
  // Cuts of the content at and around each field: inside and right after the thumbnail length, in
  // the middle and at the end of the thumbnail, just before and at the payload, and in the middle
  // of the payload.
  for (size_t cut : {size_t(0), size_t(16), size_t(1024), size_t(1026), size_t(1028),
                     size_t(1028) + thumb / 2, size_t(1028) + thumb, payloadAt - 2, payloadAt,
                     payloadAt + payloadSize / 2})
    cases.push_back({"content cut at " + std::to_string(cut),
                     Wrap(Bytes(body.begin(), body.begin() + cut))});
  // Every case is written to the same name and must fail without changing the running game's
  // state.
  for (const auto& [what, bytes] : cases) {
    WriteFile("bad.svd", bytes);
    EXPECT_FALSE(Game().LoadGameState("bad.svd")) << what;
    EXPECT_EQ(Payload(), live) << what;
  }
  // The unchanged good file becomes unreadable once the code key differs. The key is restored
  // before the final check, so the running state is compared under the usual key.
  const int32_t key = CurrentSystemData.CodeKey;
  CurrentSystemData.CodeKey = key ^ 0x10101;
  EXPECT_FALSE(Game().LoadGameState("good.svd")) << "another code key";
  CurrentSystemData.CodeKey = key;
  EXPECT_EQ(Payload(), live);
}

// A payload cut short anywhere, or with a count edited, is refused before anything is applied.
TEST_F(SaveGame, APayloadCutAnywhereIsRefusedWhole) {
  RunToWait();
  const Bytes saved = Payload();
  Click();
  Ticks(5);
  const Bytes live = Payload();
  // About 97 cut points spread over the payload, with a step of at least 1 so a short payload
  // still moves forward. A 9700-byte payload, for instance, is cut at 0, 100, up to 9600.
  const size_t step = std::max<size_t>(saved.size() / 97, 1);
  for (size_t cut = 0; cut < saved.size(); cut += step) {
    // A stream over only the first cut bytes of the saved payload.
    TMemoryStream part(saved.data(), cut);
    ASSERT_FALSE(Game().ReadGameState(part)) << "cut at " << cut;
  }
  TMemoryStream whole(saved);
  EXPECT_TRUE(Game().ReadGameState(whole));
  EXPECT_EQ(Payload(), saved);
  // Because live and saved differ, the equality two lines up shows that the whole read really
  // applied the saved state.
  EXPECT_NE(live, saved);
}

TEST_F(SaveGame, AFailedWriteKeepsThePreviousSaveAndSystemData) {
  RunToWait();
  ASSERT_TRUE(Game().SaveGameState("slot.svd", true));
  const Bytes before = FileBytes(SaveFile("slot.svd"));
  const Bytes dataBefore = FileBytes(SaveFile("SystemData.dat"));
  // S changes, so a successful write would also have produced a different "SystemData.dat".
  Game().ExecuteCommands("\\cal,S=S+5");
  // Files may grow only to a few bytes: every write fails half-way.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit limit{}, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  // At 64 bytes, every file write stops far short of a complete save.
  limit.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &limit);
  const bool wrote = Game().SaveGameState("slot.svd", true);
  // The limit and the signal handler are put back right after the one save, before any assertion
  // or further file write.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(FileBytes(SaveFile("slot.svd")), before);
  EXPECT_EQ(FileBytes(SaveFile("SystemData.dat")), dataBefore);
  // Temporaries in the save folder are named with a leading dot, as the start-up test at the end
  // shows, so any dot file left here would be one that was not cleaned up.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "SaveData"))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "no temporary left: " << entry.path();
}

// ---- The system data file

TEST_F(SaveGame, SystemVariablesAndTheReadLogSurviveARestart) {
  RunToWait();
  Click();
  Ticks(5);
  const int32_t readAfter = system_->ReadLog->QueryValue("startup.s@@after");
  ASSERT_GT(readAfter, 0);
  ASSERT_EQ(Int("S"), 1);
  system_.reset();  // the end of the program writes "SystemData.dat"
  ASSERT_TRUE(std::filesystem::exists(SaveFile("SystemData.dat")));
  // A new controller on the same folder reads the system data written by the reset above.
  Start();
  EXPECT_EQ(system_->ReadLog->QueryValue("startup.s@@after"), readAfter);
  // Start runs no tick. Thirty frames run kStartUp's "S=S+1" once more, so S goes from the stored
  // 1 to 2.
  Ticks(30);
  EXPECT_EQ(Int("S"), 2) << "the system variable went on from its saved value";
}

TEST_F(SaveGame, DamagedSystemDataIsRefusedAndTheBackupTried) {
  RunToWait();
  // Written on demand so the test has a known file; the reset further down writes one again.
  ASSERT_TRUE(Game().SaveSystemData("SystemData.dat"));
  const Bytes good = FileBytes(SaveFile("SystemData.dat"));
  const Bytes body = Open(good);
  ASSERT_GT(body.size(), 316u);
  uint32_t n1 = 0;
  // The first section's 4-byte length sits at 304, so the second section's length sits at 308 plus
  // that length.
  std::memcpy(&n1, body.data() + 304, 4);
  const size_t second = 308 + n1;
  // S is set to 40 so that any partly applied load would show up as a change to it.
  Game().ExecuteCommands("\\cal,S=40");
  auto withBody = [&](auto change) {
    Bytes b = body;
    change(b);
    return Wrap(b);
  };
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"magic in other case", withBody([](Bytes& b) { std::memcpy(b.data(), "zelsysdata12", 12); })},
      {"identity", withBody([](Bytes& b) { b[20] ^= 1; })},
      {"first length past the end", withBody([](Bytes& b) { b[307] = 0x7F; })},
      {"second length past the end", withBody([&](Bytes& b) { b[second + 3] = 0x7F; })},
      {"variables edited", withBody([&](Bytes& b) { b[310] ^= 0x33; })},
      {"bad checksum", [&] {
         Bytes f = good;
         f.back() ^= 1;
         return f;
       }()},
  };
  // Cuts before, inside and right after each of the two lengths, and one byte short of the end.
  for (size_t cut : {size_t(0), size_t(16), size_t(48), size_t(304), size_t(306), size_t(308),
                     second, second + 2, body.size() - 1})
    cases.push_back({"content cut at " + std::to_string(cut),
                     Wrap(Bytes(body.begin(), body.begin() + cut))});
  for (const auto& [what, bytes] : cases) {
    WriteFile("bad.dat", bytes);
    EXPECT_FALSE(Game().LoadSystemData("bad.dat")) << what;
    EXPECT_EQ(Int("S"), 40) << what;
  }
  CurrentSystemData.CodeKey ^= 0x1111;
  EXPECT_FALSE(Game().LoadSystemData("SystemData.dat")) << "another code key";
  CurrentSystemData.CodeKey ^= 0x1111;
  EXPECT_TRUE(Game().LoadSystemData("SystemData.dat"));
  // The good file, read under its own key, gives back S as it stood when saved at 788.
  EXPECT_EQ(Int("S"), 1);

  // Set-up: a damaged "SystemData.dat" falls back to the ".bak" copy.
  Game().ExecuteCommands("\\cal,S=9");
  ASSERT_TRUE(Game().SaveSystemData("SystemData.dat.bak"));
  system_.reset();
  WriteFile("SystemData.dat", Bytes(good.begin(), good.begin() + 100));
  Start();
  // Start runs no tick, so S is read straight from the backup before the script adds to it.
  EXPECT_EQ(Int("S"), 9);
}

TEST_F(SaveGame, UnreadableSystemDataIsMovedAsideBeforeTheFirstWrite) {
  // The controller is dropped first so it cannot rewrite the files that the test plants.
  system_.reset();
  const Bytes junk(500, 0x41);
  WriteFile("SystemData.dat", junk);
  WriteFile("SystemData.dat.bak", junk);
  Start();
  system_.reset();
  // Both unreadable files were renamed with ".damaged" rather than deleted, and the reset at 843
  // wrote a fresh "SystemData.dat".
  EXPECT_EQ(FileBytes(SaveFile("SystemData.dat.damaged")), junk);
  EXPECT_EQ(FileBytes(SaveFile("SystemData.dat.bak.damaged")), junk);
  EXPECT_NE(FileBytes(SaveFile("SystemData.dat")), junk) << "a fresh file was written";
}

TEST_F(SaveGame, TheSdatFamilyClearsWritesAndReads) {
  RunToWait();
  TZelScript& g = Game();
  // "\\s" saves the system data under another name, "\\i" clears the system variables, and "\\l"
  // brings S back from the copy.
  g.ExecuteCommands("\\scp,sdat\\s,\"copy.dat\"");
  g.ExecuteCommands("\\scp,sdat\\i");
  EXPECT_EQ(QuietValue(g, "S").Kind, vkNone) << "the system variables are gone";
  g.ExecuteCommands("\\scp,sdat\\l,\"copy.dat\"");
  EXPECT_EQ(Int("S"), 1);
}

// ---- The save file container

TEST(SaveDataContainer, HeaderFieldsThumbnailAndFlags) {
  // A 9 x 5 picture with a different colour in each pixel, so a shifted or flipped thumbnail would
  // show in the comparison below.
  TBitmap picture(9, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 9; ++x) picture.Row(y)[x] = 0xFF000000u | uint32_t(x * 28) << 16 | uint32_t(y * 60);
  // 128 bytes: 126 ASCII bytes and one double-byte character. It comes back as the 126 bytes
  // alone, because the character that would cross the limit is dropped whole.
  const std::string longTitle = std::string(126, 'x') + "\x82\xa0";
  std::string text;
  // 40 double-byte characters, 80 bytes, are kept to 30 characters (60 bytes).
  for (int i = 0; i < 40; ++i) text += "\x82\xa0";
  // All four combinations of scrambling and compression are written, and each flag is read back as
  // it was written.
  for (bool scramble : {false, true}) {
    for (bool compress : {false, true}) {
      TZelSaveData save(0x2468AC);
      save.FillSaveHeader(longTitle, "b", "", "d", text);
      TMemoryStream payload("payload bytes payload bytes", 27);
      save.SetPayload(&payload);
      save.SetThumbnail(&picture);
      TMemoryStream file;
      ASSERT_TRUE(save.WriteSaveFile(file, scramble, compress));
      file.Seek(0);
      TZelSaveData read(0x2468AC);
      ASSERT_TRUE(read.ReadSaveStream(file, true, true));
      EXPECT_EQ(read.Scrambled(), scramble);
      EXPECT_EQ(read.Compressed(), compress);
      EXPECT_EQ(read.Title(0), std::string(126, 'x')) << "cut at a whole character";
      EXPECT_EQ(read.Title(1), "b");
      EXPECT_EQ(read.Text().size(), 60u) << "30 characters";
      EXPECT_EQ(read.Payload()->AsString(), "payload bytes payload bytes");
      ASSERT_NE(read.Thumbnail(), nullptr);
      ASSERT_EQ(read.Thumbnail()->Width(), 9);
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 9; ++x)
          EXPECT_EQ(read.Thumbnail()->Row(y)[x] & 0xF8F8F8, picture.Row(y)[x] & 0xF8F8F8);
      const TSaveTime t = DecodeSaveTime(read.SaveTime());
      // The save time is stored as a day count that DecodeSaveTime turns into a date; any current
      // clock gives a year of 2020 or later.
      EXPECT_GE(t.Year, 2020);
    }
  }
  // Without a payload the writer refuses and leaves the output stream empty.
  TZelSaveData empty(1);
  TMemoryStream out;
  EXPECT_FALSE(empty.WriteSaveFile(out, true, true)) << "no payload, nothing written";
  EXPECT_EQ(out.Size(), 0u);
}

// The lists read a save's header alone: every length is still checked against the file, only
// the checksum over the whole is left to the load, which still refuses the file.
TEST(SaveDataContainer, TheHeaderAloneReadsWithEveryLengthChecked) {
  // Each case damages one copy of a good file and then tries three readers on it: the header
  // alone, the whole file, and the header under a key one off.
  TTempDir dir;
  TBitmap picture(4, 3);
  TZelSaveData save(0x13579B);
  save.FillSaveHeader("first", "", "", "", "words");
  TMemoryStream payload("0123456789", 10);
  save.SetPayload(&payload);
  save.SetThumbnail(&picture);
  TMemoryStream written;
  ASSERT_TRUE(save.WriteSaveFile(written, true, false));
  const Bytes good(written.Memory(), written.Memory() + written.Size());
  // The low two bytes of the thumbnail length, which follows 12 bytes of envelope and 1024 bytes
  // of header.
  const uint32_t thumb = uint32_t(good[12 + 1024]) | uint32_t(good[12 + 1025]) << 8;
  // Points at the payload's 4-byte length, right after the thumbnail.
  const size_t payloadAt = 12 + 1024 + 4 + thumb;  // the payload's length
  // Writes a 32-bit value low byte first, independent of the host's byte order.
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    bool header, whole;
  } kCases[] = {
      {"as written", [](Bytes&) {}, true, true},
      {"a payload byte changed", [&](Bytes& b) { b[b.size() - 1] ^= 1; }, true, false},
      {"a byte past the envelope", [](Bytes& b) { b.push_back(0); }, true, true},
      {"the envelope's magic", [](Bytes& b) { b[0] ^= 1; }, false, false},
      {"cut inside the payload", [](Bytes& b) { b.resize(b.size() - 3); }, false, false},
      {"cut inside the header", [](Bytes& b) { b.resize(500); }, false, false},
      {"empty", [](Bytes& b) { b.clear(); }, false, false},
      {"a thumbnail past the end", [&](Bytes& b) { put32(b, 12 + 1024, uint32_t(b.size())); },
       false, false},
      {"a payload past the end", [&](Bytes& b) { put32(b, payloadAt, 11); }, false, false},
      {"the magic in another case", [](Bytes& b) { b[12] = 'z'; }, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = good;
    c.damage(bytes);
    // Every case reuses the same path; the atomic write replaces the previous case's file.
    const std::filesystem::path path = dir / "s.svd";
    ASSERT_TRUE(WriteFileAtomic(path, bytes.data(), bytes.size()));
    TZelSaveData header(0x13579B);
    EXPECT_EQ(header.LoadHeaderFromFile(path), c.header);
    if (c.header) {
      EXPECT_EQ(header.Title(0), "first");
      EXPECT_EQ(header.Text(), "words");
      EXPECT_EQ(header.Payload(), nullptr);
      EXPECT_EQ(header.Thumbnail(), nullptr);
    }
    TZelSaveData whole(0x13579B);
    EXPECT_EQ(whole.LoadFromFile(path, true, true), c.whole);
    TZelSaveData foreign(0x13579A);
    // A key one off from the writer's refuses even the header.
    EXPECT_FALSE(foreign.LoadHeaderFromFile(path)) << "another game's key";
  }
  TZelSaveData none(0x13579B);
  EXPECT_FALSE(none.LoadHeaderFromFile(dir / "missing.svd"));
  // A folder at the path is refused the same as a missing file.
  EXPECT_FALSE(none.LoadHeaderFromFile(dir.Path())) << "a folder";
}

// Day counts run from 1899-12-30 at 0.0. The fraction is the time of day: 45000.5 is noon on
// 2023-03-15, and 0.999 of a day is 86313.6 seconds, so 2958465.999 gives 23:58:33. Only days from
// year 1 to 9999-12-31 decode; anything outside, NaN or infinity gives an all-zero time.
TEST(SaveDataContainer, SaveTimesOutsideTheCalendarReadAsZero) {
  const struct {
    double days;
    TSaveTime want;
  } kCases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0}},
      {45000.5, {2023, 3, 15, 12, 0, 0}},
      {-693593.0, {1, 1, 1, 0, 0, 0}},
      {2958465.999, {9999, 12, 31, 23, 58, 33}},
      {2958466.0, {}},
      {-693594.0, {}},
      {std::numeric_limits<double>::quiet_NaN(), {}},
      {std::numeric_limits<double>::infinity(), {}},
  };
  // Seconds are not compared; the checks stop at minutes.
  for (const auto& c : kCases) {
    const TSaveTime t = DecodeSaveTime(c.days);
    EXPECT_EQ(t.Year, c.want.Year) << c.days;
    EXPECT_EQ(t.Month, c.want.Month) << c.days;
    EXPECT_EQ(t.Day, c.want.Day) << c.days;
    EXPECT_EQ(t.Hour, c.want.Hour) << c.days;
    EXPECT_EQ(t.Minute, c.want.Minute) << c.days;
  }
}

// ---- Virtual files

TEST_F(SaveGame, VirtualNamesAreTakenApartAsTheTableSays) {
  // Defaults as the cases show them: depth 0xFFFF, zoom 100, and for a camera with no position the
  // screen centre (160,120) of the 320 x 240 screen. A ",1" index turns Overlay off, a depth that
  // is not a number keeps 0xFFFF, and zooms of 0 or -5 read as 100. Names are matched without
  // regard to case, but only with ".bmp": the same name ending in ".png" is not virtual.
  const struct {
    const char* name;
    TVirtualName::TKind kind;
    bool system, overlay;
    int32_t depth, x, y, zx, zy, angle;
    const char* file;
  } kCases[] = {
      {"$$$gamethreadimage,0.bmp", TVirtualName::vnPlain, false, true, 0xFFFF, 0, 0, 100, 100, 0, ""},
      {"$$$GameThreadImage,1.BMP", TVirtualName::vnPlain, false, false, 0xFFFF, 0, 0, 100, 100, 0, ""},
      {"$$$systemthreadimage,0.bmp", TVirtualName::vnPlain, true, true, 0xFFFF, 0, 0, 100, 100, 0, ""},
      {"$$$gamethreadimagez,100.bmp", TVirtualName::vnDepth, false, true, 100, 0, 0, 100, 100, 0, ""},
      {"$$$systemthreadimagez,x.bmp", TVirtualName::vnDepth, true, true, 0xFFFF, 0, 0, 100, 100, 0, ""},
      {"$$$gamethreadimagecam,,,200,200.bmp", TVirtualName::vnCamera, false, true, 0xFFFF, 160, 120,
       200, 200, 0, ""},
      {"$$$gamethreadimagecam,10,20,0,-5,50,90.bmp", TVirtualName::vnCamera, false, true, 50, 10, 20,
       100, 100, 90, ""},
      {"$$$saveimage,SaveData3.svd.bmp", TVirtualName::vnSaveImage, false, true, 0xFFFF, 0, 0, 100,
       100, 0, "SaveData3.svd"},
      {"$$$fileimport,/tmp/a.png", TVirtualName::vnFileImport, false, true, 0xFFFF, 0, 0, 100, 100, 0,
       "/tmp/a.png"},
      {"$$$gamethreadimage,0.png", TVirtualName::vnNone, false, true, 0xFFFF, 0, 0, 100, 100, 0, ""},
      {"$$$other.bmp", TVirtualName::vnNone, false, true, 0xFFFF, 0, 0, 100, 100, 0, ""},
  };
  for (const auto& c : kCases) {
    const TVirtualName v = ParseVirtualName(c.name);
    EXPECT_EQ(v.Kind, c.kind) << c.name;
    // Only the fields that belong to the parsed kind are compared: Overlay for plain captures,
    // position, zoom and angle for camera captures.
    if (v.Kind == TVirtualName::vnNone) continue;
    EXPECT_EQ(v.SystemThread, c.system) << c.name;
    if (v.Kind == TVirtualName::vnPlain) {
      EXPECT_EQ(v.Overlay, c.overlay) << c.name;
    }
    EXPECT_EQ(v.Depth, c.depth) << c.name;
    if (v.Kind == TVirtualName::vnCamera) {
      EXPECT_EQ(v.X, c.x) << c.name;
      EXPECT_EQ(v.Y, c.y) << c.name;
      EXPECT_EQ(v.ZoomX, c.zx) << c.name;
      EXPECT_EQ(v.ZoomY, c.zy) << c.name;
      EXPECT_EQ(v.Angle, c.angle) << c.name;
    }
    EXPECT_EQ(v.File, c.file) << c.name;
  }
}

TEST_F(SaveGame, AnImageObjectLoadingTheGameThreadCaptureShowsTheComposedFrame) {
  RunToWait();
  TZelScript& g = Game();
  // A full redraw so the screen image holds the current frame, including the picture placed at
  // (30, 40).
  g.Redraw(false, true, 0xFFFF);
  TARGB8888* shown = g.Screen->GetScreenImage();
  ASSERT_NE(shown, nullptr);
  std::vector<uint32_t> frame;
  // Alpha is forced to 0xFF on both sides so that only colour is compared between the screen and
  // the decoded capture.
  for (int32_t y = 0; y < shown->GetHeight(); ++y)
    for (int32_t x = 0; x < shown->GetWidth(); ++x)
      frame.push_back(shown->Bitmap()->Row(y)[x] | 0xFF000000u);

  auto stream = OpenGameFile("$$$gamethreadimage,0.bmp");
  ASSERT_NE(stream, nullptr);
  auto capture = DecodeBmp(stream->Memory(), stream->Size(), 255);
  ASSERT_EQ(capture->Width(), 320);
  std::vector<uint32_t> captured;
  for (int32_t y = 0; y < capture->Height(); ++y)
    for (int32_t x = 0; x < capture->Width(); ++x) captured.push_back(capture->Row(y)[x] | 0xFF000000u);
  EXPECT_EQ(captured, frame);
  // Index 40 * 320 + 30 = 12830 is the pixel at (30, 40), the picture's top-left corner.
  EXPECT_EQ(frame[40 * 320 + 30], 0xFF00FF00u) << "the picture at (30, 40) is in it";

  // An image object can load the capture like any other picture file.
  g.ExecuteCommands("\\gvar,img,Cap\\scp,Cap\\l,\"$$$gamethreadimage,0.bmp\"");
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_EQ(OpenGameFile("$$$systemthreadimagez,10.bmp") != nullptr, true);
  EXPECT_EQ(ResolveGameFile("$$$nothing.bmp"), "");

  // The thumbnail of the save just made is reachable as a virtual BMP of the configured 64 x 48
  // size. A missing save, or a name that climbs out of the folder, resolves to nothing.
  ASSERT_TRUE(g.SaveGameState("SaveData3.svd", true));
  auto thumb = OpenGameFile("$$$saveimage,SaveData3.svd.bmp");
  ASSERT_NE(thumb, nullptr);
  auto thumbPicture = DecodeBmp(thumb->Memory(), thumb->Size(), 255);
  EXPECT_EQ(thumbPicture->Width(), 64);
  EXPECT_EQ(thumbPicture->Height(), 48);
  EXPECT_EQ(ResolveGameFile("$$$saveimage,Missing.svd.bmp"), "");
  EXPECT_EQ(ResolveGameFile("$$$saveimage,..\\x.svd.bmp"), "");
}

// A capture through a camera shows the scene from that camera, whatever the thread's own; a
// depth capture leaves out what lies above its depth; and the thread's picture is as before.
TEST_F(SaveGame, CameraAndDepthCapturesShowTheirOwnView) {
  RunToWait();
  TZelScript& g = Game();
  // Returns 0 when the capture cannot be opened or decoded, or when the point lies outside it.
  // Since 0 is never the green value, each of these counts as "not green".
  auto pixel = [](const std::string& name, int32_t x, int32_t y) -> uint32_t {
    auto stream = OpenGameFile(name);
    if (!stream) return 0;
    auto capture = DecodeBmp(stream->Memory(), stream->Size(), 255);
    if (!capture || x >= capture->Width() || y >= capture->Height()) return 0;
    return capture->Row(y)[x] | 0xFF000000u;
  };
  // The picture is 20 x 10 at (30, 40): its middle (40, 45) goes to the capture's centre. The
  // captures through a camera of their own are taken with the thread's camera moved away: it
  // must not matter to them.
  const struct {
    const char* name;
    int32_t x, y;
    bool green;
  } cases[] = {
      {"$$$gamethreadimage,0.bmp", 35, 45, true},
      {"$$$gamethreadimage,0.bmp", 160, 120, false},
      {"$$$gamethreadimagez,0.bmp", 35, 45, false},  // nothing above depth 0
      {"$$$gamethreadimagez,65535.bmp", 35, 45, true},
      {"$$$gamethreadimagecam,40,45.bmp", 160, 120, true},
      {"$$$gamethreadimagecam,40,45.bmp", 152, 117, true},
      {"$$$gamethreadimagecam,40,45.bmp", 35, 45, false},
      {"$$$gamethreadimagecam,40,45.bmp", 175, 120, false},         // past its right edge at 100 %
      {"$$$gamethreadimagecam,40,45,200,200.bmp", 175, 120, true},  // inside it at 200 %
      {"$$$gamethreadimagecam,40,45,200,200.bmp", 160, 132, false},
      {"$$$gamethreadimagecam,,,100,100,0.bmp", 35, 45, false},     // nothing above depth 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture through its own camera is taken with the thread's camera moved to (300, 200) by
    // "\\p2", so the result must not depend on it. Every other capture runs with the camera reset
    // by "\\i".
    const bool ownCamera = std::string(c.name).find("cam,") != std::string::npos;
    g.ExecuteCommands(ownCamera ? "\\scp,cam\\p2,300,200,100,100,0" : "\\scp,cam\\i");
    EXPECT_EQ(TakeErrors(), "");
    // A worked case: "cam,40,45" puts (40, 45) at the centre (160, 120). At 100 % the picture's x
    // range 30 to 49 lands on 150 to 169, so (152, 117) is green and (175, 120) is not. At 200 %
    // it spans 140 to 179 across and 110 to 129 down, so (175, 120) is green and (160, 132) is
    // not.
    const uint32_t p = pixel(c.name, c.x, c.y);
    EXPECT_EQ(p == 0xFF00FF00u, c.green) << std::hex << p << " at " << std::dec << c.x << "," << c.y;
  }
  // Afterwards the thread's picture is its own again.
  g.ExecuteCommands("\\scp,cam\\i");
  // With the camera reset and the scene redrawn, the plain capture again shows the picture at (35,
  // 45).
  g.Redraw(false, true, 0xFFFF);
  EXPECT_EQ(pixel("$$$gamethreadimage,0.bmp", 35, 45), 0xFF00FF00u);
}

TEST_F(SaveGame, FileImportReadsRegularFilesOnly) {
  const std::filesystem::path outside = dir_ / "outside.bin";
  const Bytes bytes = {1, 2, 3, 4};
  ASSERT_TRUE(WriteFileAtomic(outside, bytes.data(), bytes.size()));
  // A plain file outside the game folder is read byte for byte through "$$$fileimport,".
  auto stream = OpenGameFile("$$$fileimport," + outside.string());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Bytes(stream->Data()), bytes);
  // A device, a folder and a missing path all resolve to an empty name.
  EXPECT_EQ(ResolveGameFile("$$$fileimport,/dev/zero"), "") << "never a device";
  EXPECT_EQ(ResolveGameFile("$$$fileimport," + dir_.Path().string()), "") << "nor a folder";
  EXPECT_EQ(ResolveGameFile("$$$fileimport,/no/such/file"), "");
}

TEST_F(SaveGame, TheHooksGoWithTheController) {
  // The virtual file hooks are set while a controller exists, and destroying the controller clears
  // both of them.
  EXPECT_TRUE(static_cast<bool>(zel::VirtualFileExists));
  system_.reset();
  EXPECT_FALSE(static_cast<bool>(zel::VirtualFileExists));
  EXPECT_FALSE(static_cast<bool>(zel::VirtualFileOpen));
}

// ---- Hostile files: a few bytes that declare far more than any game makes

// How far the process's resident memory rises above where it stood while f runs (the kernel's
// high-water mark, reset first); -1 where the mark cannot be reset.
int64_t PeakGrowthMB(const std::function<void()>& f) {
  // Finds the line in /proc/self/status that starts with the key and returns its number, in kB; -1
  // when no line matches.
  auto field = [](const char* key) -> int64_t {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::strlen(key)));
    return -1;
  };
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const int64_t before = field("VmRSS:");
  const int64_t mark = field("VmHWM:");
  f();
  // If the mark stood more than 16 MB above the current size after the reset, the reset did not
  // take and the result would mean nothing, so -1 tells callers to skip the check. Otherwise kB
  // become MB: a rise from 200000 kB to 450000 kB gives 244.
  if (before < 0 || mark < 0 || mark > before + 16 * 1024) return -1;
  return (field("VmHWM:") - before) / 1024;
}

// Returns b with the bytes from index from up to index to replaced by part; from equal to to
// inserts.
Bytes Splice(const Bytes& b, size_t from, size_t to, const Bytes& part) {
  Bytes out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(from));
  out.insert(out.end(), part.begin(), part.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(to), b.end());
  return out;
}

// One stored variable of n elements (every string and name empty).
Bytes VariableRecord(const std::string& name, const char* tag, uint8_t kind, uint8_t noCreate,
                     int32_t n) {
  // The record is laid out field by field as a stored variable: two 16-bit fields, an int, the
  // kind and no-create bytes, another int, the name and the tag, four dimensions with n first, an
  // element count, then n empty integers or strings. Being all zeros and empty strings, the record
  // compresses to very little, which lets a small file declare millions of elements.
  TMemoryStream w;
  w.WriteU16(0);
  w.WriteU16(7);
  w.WriteI32(0);
  w.WriteU8(kind);
  w.WriteU8(noCreate);
  w.WriteI32(0);
  WriteStreamString(&w, name);
  WriteStreamString(&w, tag);
  for (int32_t d : {n, 1, 1, 1}) w.WriteI32(d);
  w.WriteI32(n);
  for (int32_t i = 0; i < n; ++i) {
    if (kind == vkInteger)
      w.WriteI32(0);
    else
      WriteStreamString(&w, "");
  }
  return w.TakeData();
}

// A variable table of the given records.
Bytes Table(const std::vector<Bytes>& records) {
  // A 32-bit record count followed by the records as they are.
  TMemoryStream w;
  w.WriteI32(static_cast<int32_t>(records.size()));
  for (const Bytes& r : records) w.WriteBytes(r.data(), r.size());
  return w.TakeData();
}

// Builds payloads that stay readable up to one part that goes past a limit, and writes them as
// proper save files, so the refusal comes from that part's own limit.
class HostileSave : public SaveGame {
 protected:
  // Where the parts of a payload begin.
  struct TParts {
    // Byte offsets in a payload where each part starts; local is where the global table ends.
    size_t reader = 0, paths = 0, backlog = 0, keys = 0, camera = 0, global = 0, local = 0;
  };
  // Walks the payload with each part's own reader in the order the parts follow one another, and
  // records the position after each. Every offset is only right if everything before it was read
  // whole, which the EXPECT_TRUEs check. The object callback makes objects through the game thread
  // so that object variables in the global table read through.
  TParts Parts(const Bytes& payload) {
    TMemoryStream s(payload);
    TParts p;
    TScriptThread stack;
    EXPECT_TRUE(stack.LoadFromStream(&s));
    p.reader = s.Position();
    TZelReader reader;
    EXPECT_TRUE(reader.LoadFromStream(&s, false));
    p.paths = s.Position();
    TZelPath paths;
    EXPECT_TRUE(paths.LoadFromStream(&s));
    p.backlog = s.Position();
    TZelLogData().LoadFromStream(&s);
    for (int32_t i = 0; i < kStaticChannelCount; ++i) StaticChannelRecord().Read(s);
    for (int32_t i = 0; i < kStreamSlotCount; ++i) StreamSlotRecord().Read(s);
    EXPECT_TRUE(TImageLib::SkipState(s) && TImageLib::SkipState(s) && TZelGraphic::SkipState(s));
    p.keys = s.Position();
    EXPECT_TRUE(TZelSystemKey().LoadFromStream(&s));
    p.camera = s.Position();
    EXPECT_TRUE(TCamera().LoadState(&s) && MovieStateRecord().Read(s));
    for (int i = 0; i < 3; ++i) ReadStreamString(&s);
    // The integer between the three strings and the global table is read and not used, which moves
    // the position to the table.
    int32_t max = 0;
    s.ReadI32(max);
    p.global = s.Position();
    TCalculationCallbacks callbacks;
    callbacks.LoadObject = [this](TStream* stream, const std::string& tag,
                                  const std::string& element, const std::string&) {
      if (auto object = Game().CreateObjectByTag(tag, element)) object->Load(*stream);
    };
    TValue table(&callbacks);
    EXPECT_TRUE(table.LoadFromStream(&s));
    p.local = s.Position();
    return p;
  }
  // The payload with one more variable at the end of its global table.
  static Bytes WithGlobal(const Bytes& payload, const TParts& p, const Bytes& record) {
    Bytes table(payload.begin() + static_cast<std::ptrdiff_t>(p.global),
                payload.begin() + static_cast<std::ptrdiff_t>(p.local));
    int32_t count = 0;
    std::memcpy(&count, table.data(), 4);
    ++count;
    std::memcpy(table.data(), &count, 4);
    table.insert(table.end(), record.begin(), record.end());
    return Splice(payload, p.global, p.local, table);
  }
  // A save file of the payload, compressed and scrambled by the save writer.
  void WriteSave(const std::string& name, const Bytes& payload) {
    TZelSaveData save(CurrentSystemData.CodeKey);
    save.FillSaveHeader("hostile", "", "", "", "");
    TMemoryStream stream(payload);
    save.SetPayload(&stream);
    ASSERT_TRUE(save.SaveToFile(SaveFile(name), true, true));
  }
};

TEST_F(HostileSave, SavesPastTheScriptsOwnLimitsAreRefusedInBoundedMemory) {
  RunToWait();
  // The payload saved while waiting at Stage 1 is the base for every hostile variant. live, taken
  // after the click, is what a refused load must leave in place.
  const Bytes saved = Payload();
  const TParts p = Parts(saved);
  Click();
  Ticks(5);
  ASSERT_EQ(Int("Stage"), 2);
  const Bytes live = Payload();

  // A search path part of n empty entries followed by a zero byte, in place of the payload's own
  // paths.
  auto paths = [&](uint32_t n) {
    TMemoryStream w;
    w.WriteU32(n);
    for (uint32_t i = 0; i < n; ++i) WriteStreamString(&w, "");
    w.WriteU8(0);
    return Splice(saved, p.paths, p.backlog, w.TakeData());
  };
  // A key part of a zero byte, then n bindings, each an index and four empty strings.
  auto keys = [&](uint32_t n) {
    TMemoryStream w;
    w.WriteU8(0);
    w.WriteU32(n);
    for (uint32_t i = 0; i < n; ++i) {
      w.WriteI32(static_cast<int32_t>(i));
      for (int k = 0; k < 4; ++k) WriteStreamString(&w, "");
    }
    return Splice(saved, p.keys, p.camera, w.TakeData());
  };
  // The 16-bit length found 521 bytes into the reader part, and the bytes it counts, are kept.
  // Everything after them up to the search paths is replaced by a count and n rules named a0, a1
  // and so on.
  auto rules = [&](uint32_t n) {
    const size_t at = p.reader + 521;
    uint16_t current = 0;
    std::memcpy(&current, saved.data() + at, 2);
    TMemoryStream w;
    w.WriteU32(n);
    for (uint32_t i = 0; i < n; ++i) {
      WriteStreamString(&w, "a" + std::to_string(i));
      WriteStreamString(&w, "");
      w.WriteI32(0);
    }
    return Splice(saved, at + 2 + current, p.paths, w.TakeData());
  };
  // A call stack of the given number of routines, each holding that many return-point blocks. The
  // error log is cleared afterwards so the later TakeErrors checks see only what the load reports.
  auto stack = [&](int32_t routines, int32_t blocks) {
    TScriptThread t;
    for (int32_t r = 0; r < routines; ++r) {
      TScriptRoutine* routine = t.PushRoutine();
      for (int32_t b = 0; b < blocks; ++b) routine->PushBlock()->BlockKind = bkReturnPoint;
    }
    TMemoryStream w;
    t.SaveToStream(&w);
    ClearErrorLog();
    return Splice(saved, 0, p.reader, w.TakeData());
  };
  // The global table with n more one-element integer variables, v0 to v(n-1).
  auto manyVariables = [&](int32_t n) {
    Bytes table(saved.begin() + static_cast<std::ptrdiff_t>(p.global),
                saved.begin() + static_cast<std::ptrdiff_t>(p.local));
    int32_t count = 0;
    std::memcpy(&count, table.data(), 4);
    count += n;
    std::memcpy(table.data(), &count, 4);
    for (int32_t i = 0; i < n; ++i) {
      const Bytes r = VariableRecord("v" + std::to_string(i), "int", vkInteger, 1, 1);
      table.insert(table.end(), r.begin(), r.end());
    }
    return Splice(saved, p.global, p.local, table);
  };
  // Each hostile payload beside one of the same kind within the limits, which loads.
  struct TCase {
    std::string what;
    Bytes hostile, honest;
  };
  // Objects of a kind the engine does not make are names only: the array alone is the load.
  const std::vector<TCase> cases = {
      {"2,000,000 search paths", paths(2000000), paths(TZelPath::kMaxItems)},
      {"one search path past the limit", paths(TZelPath::kMaxItems + 1), {}},
      {"400,000 key bindings", keys(400000), keys(TZelSystemKey::kMaxBindings)},
      {"one key binding past the limit", keys(TZelSystemKey::kMaxBindings + 1), {}},
      {"one replacement rule past the limit", rules(TZelReader::kMaxRules + 1),
       rules(TZelReader::kMaxRules)},
      {"routines past the stack limit", stack(kScriptStackLimit + 1, 1),
       stack(kScriptStackLimit, 1)},
      {"blocks past the stack limit", stack(1, kScriptStackLimit + 1), stack(1, kScriptStackLimit)},
      {"a string array of 4,194,304 entries",
       WithGlobal(saved, p, VariableRecord("Big", "str", vkString, 1, 1 << 22)),
       WithGlobal(saved, p, VariableRecord("Big", "str", vkString, 1, 100000))},
      {"an object array of 1,000,000 objects",
       WithGlobal(saved, p, VariableRecord("Many", "none", vkObject, 0, 1000000)),
       WithGlobal(saved, p, VariableRecord("Many", "none", vkObject, 0, kMaxObjectArrayElements))},
      {"an object array one past what a script may declare",
       WithGlobal(saved, p, VariableRecord("Many", "none", vkObject, 0, kMaxObjectArrayElements + 1)),
       {}},
      {"270,000 variables", manyVariables(270000), manyVariables(1000)},
  };
  // Written once, so the running game can be put back to live after each honest load.
  ASSERT_NO_FATAL_FAILURE(WriteSave("live.svd", live));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(WriteSave("hostile.svd", c.hostile));
    // The file stays under 16 MiB even though it declares millions of entries.
    EXPECT_LT(std::filesystem::file_size(SaveFile("hostile.svd")), 16u << 20) << "a small file";
    bool loaded = true;
    // The peak rise in resident memory during the refused load must stay under 300 MB. When the
    // mark cannot be reset the check is skipped.
    const int64_t grown = PeakGrowthMB([&] { loaded = Game().LoadGameState("hostile.svd"); });
    EXPECT_FALSE(loaded);
    if (grown >= 0) {
      EXPECT_LT(grown, 300);
    }
    EXPECT_EQ(Payload(), live) << "the running game stays";
    EXPECT_EQ(TakeErrors(), "");
    if (c.honest.empty()) continue;
    ASSERT_NO_FATAL_FAILURE(WriteSave("honest.svd", c.honest));
    // The honest partner loads. The error log is then cleared, and the game goes back to live so
    // the next case starts from the same state.
    EXPECT_TRUE(Game().LoadGameState("honest.svd"));
    ClearErrorLog();
    ASSERT_TRUE(Game().LoadGameState("live.svd"));
    ASSERT_EQ(Payload(), live);
  }

  // The search folders at their limit, and the game goes on from the save.
  ASSERT_NO_FATAL_FAILURE(WriteSave("honest.svd", paths(TZelPath::kMaxItems)));
  ASSERT_TRUE(Game().LoadGameState("honest.svd"));
  EXPECT_EQ(Game().Paths->Count(), static_cast<int32_t>(TZelPath::kMaxItems));
  Ticks(30);
  Click();
  Ticks(5);
  EXPECT_EQ(Int("Stage"), 2);
}

TEST_F(HostileSave, AnUncompressedStatePastTheLimitIsRefused) {
  TZelSaveData save(CurrentSystemData.CodeKey);
  save.FillSaveHeader("big", "", "", "", "");
  // One byte over the payload cap is refused when read; 1000 bytes load. Both are written
  // uncompressed, so the cap applies to the stored size itself.
  for (const size_t size : {TZelSaveData::kMaxPayloadBytes + 1, size_t{1000}}) {
    TMemoryStream payload;
    payload.WriteBytes(Bytes(size, 0).data(), size);
    save.SetPayload(&payload);
    ASSERT_TRUE(save.SaveToFile(SaveFile("big.svd"), true, false));
    TZelSaveData read(CurrentSystemData.CodeKey);
    EXPECT_EQ(read.LoadFromFile(SaveFile("big.svd"), false, true),
              size <= TZelSaveData::kMaxPayloadBytes)
        << size;
  }
  // The large file is removed so it does not stay in the save folder.
  std::filesystem::remove(SaveFile("big.svd"));
}

// A save whose thread stands in, or returns to, a script the game does not have is refused
// before anything is reset: no script error, the running game goes on.
TEST_F(HostileSave, ASaveNamingAScriptTheGameLacksIsRefused) {
  RunToWait();
  const Bytes saved = Payload();
  const TParts p = Parts(saved);
  Click();
  Ticks(5);
  const Bytes live = Payload();

  Bytes readerElsewhere = saved;
  const std::string gone = "Gone.s";
  // The reader part starts with a one-byte name length and the name. Writing "Gone.s" (6) over its
  // first 7 bytes puts the cursor in a script the pack lacks.
  readerElsewhere[p.reader] = static_cast<uint8_t>(gone.size());
  std::memcpy(readerElsewhere.data() + p.reader + 1, gone.data(), gone.size());
  // A one-routine stack whose only block returns into a script that is not in the pack.
  TScriptThread t;
  TScriptBlock* block = t.PushRoutine()->PushBlock();
  block->BlockKind = bkReturnPoint;
  block->FileName = "missing\\other.s";
  TMemoryStream w;
  t.SaveToStream(&w);
  const Bytes returnsElsewhere = Splice(saved, 0, p.reader, w.TakeData());

  for (const auto& [what, payload] : std::vector<std::pair<std::string, Bytes>>{
           {"the cursor in a missing script", readerElsewhere},
           {"a return into a missing script", returnsElsewhere}}) {
    SCOPED_TRACE(what);
    ASSERT_NO_FATAL_FAILURE(WriteSave("other.svd", payload));
    EXPECT_FALSE(Game().LoadGameState("other.svd"));
    EXPECT_EQ(Payload(), live);
    EXPECT_EQ(TakeErrors(), "") << "no script error";
  }
  // After both refusals the game runs on: ten frames keep G at 100 and leave ErrorFlag clear.
  Ticks(10);
  EXPECT_EQ(Int("G"), 100);
  EXPECT_EQ(ErrorFlag, 0);
  // The unchanged save still loads.
  ASSERT_NO_FATAL_FAILURE(WriteSave("same.svd", saved));
  EXPECT_TRUE(Game().LoadGameState("same.svd"));
  EXPECT_EQ(Int("G"), 7);
}

// System data past the limits a script meets (the variable memory, the entries of a log)
// counts as damaged: moved aside, the backup tried, else a fresh start, and the game starts
// normally.
TEST_F(HostileSave, SystemDataPastTheLimitsIsTreatedAsDamaged) {
  RunToWait();
  ASSERT_TRUE(Game().SaveSystemData("SystemData.dat"));
  const Bytes good = FileBytes(SaveFile("SystemData.dat"));
  const Bytes body = Open(good);
  // The body: header, then three sections (the table, the value log, the read-text log), each
  // a 32-bit size and its bytes.
  size_t at[4] = {304, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    uint32_t n = 0;
    std::memcpy(&n, body.data() + at[i], 4);
    at[i + 1] = at[i] + 4 + n;
  }
  ASSERT_EQ(at[3], body.size());
  auto section = [](const Bytes& bytes) {
    TMemoryStream s;
    s.WriteU32(static_cast<uint32_t>(bytes.size()));
    s.WriteBytes(bytes.data(), bytes.size());
    return s.TakeData();
  };
  // The first section in its stored form: a table of one string array of 4M entries.
  Bytes packed;
  {
    // The table is packed the way the first section is stored, BPE-encoded and then scrambled with
    // the code key, so it reads as a genuine section that declares 4,194,304 strings.
    const Bytes table = Table({VariableRecord("Big", "str", vkString, 1, 1 << 22)});
    BpeEncode(table.data(), table.size(), packed);
    ScrambleBlocks(packed.data(), packed.size(), false,
                   static_cast<uint32_t>(CurrentSystemData.CodeKey));
  }
  // A read-text log saying it holds one entry more than a log takes, as a script would
  // find it if it read its own log.
  Bytes log;
  {
    // A real log of one entry, saved and then edited at byte 20, where the test writes an entry
    // count one above what a log takes.
    TLabelLog one;
    ASSERT_TRUE(one.RecordValue("start.s@@top", 3, false));
    TMemoryStream s;
    ASSERT_TRUE(one.SaveToStream(&s));
    log = s.TakeData();
    const uint32_t entries = THashTable::kMaxEntries + 1;
    std::memcpy(log.data() + 20, &entries, 4);
  }
  struct THostile {
    const char* what;
    Bytes file;
  };
  const THostile hostiles[] = {
      {"a table past the variable memory", Wrap(Splice(body, at[0], at[1], section(packed)))},
      {"a read-text log past its entries", Wrap(Splice(body, at[2], at[3], section(log)))},
  };

  // S = 5 is saved as the backup. The reset then writes "SystemData.dat", which each case
  // overwrites with the hostile file.
  Game().ExecuteCommands("\\cal,S=5");
  ASSERT_TRUE(Game().SaveSystemData("SystemData.dat.bak"));
  system_.reset();
  const Bytes backup = FileBytes(SaveFile("SystemData.dat.bak"));

  // With a good backup, S starts at 5 and the run to the wait adds 1, giving 6. With both files
  // hostile the game starts fresh, and the same line gives 1.
  struct TCase {
    const char* what;
    bool backupGood;
    int32_t s;  // the system variable once the game has run to its wait
  };
  for (const THostile& h : hostiles)
    for (const TCase& c : {TCase{"the backup is good", true, 6}, TCase{"both hostile", false, 1}}) {
      SCOPED_TRACE(std::string(h.what) + ", " + c.what);
      EXPECT_LT(h.file.size(), 64u << 10) << "a small file";
      // The ".damaged" file is removed before each case, so the check at the end sees what this
      // case moved aside.
      std::filesystem::remove(SaveFile("SystemData.dat.damaged"));
      WriteFile("SystemData.dat", h.file);
      WriteFile("SystemData.dat.bak", c.backupGood ? backup : h.file);
      // The start-up itself is measured, since that is when the system data is read.
      const int64_t grown = PeakGrowthMB([&] { Start(); });
      if (grown >= 0) {
        EXPECT_LT(grown, 300);
      }
      // Loading the hostile file directly is refused as well.
      EXPECT_FALSE(Game().LoadSystemData("SystemData.dat"));
      ASSERT_NO_FATAL_FAILURE(RunToWait());
      EXPECT_EQ(Int("S"), c.s);
      EXPECT_EQ(TakeErrors(), "") << "every built-in variable was declared";
      Click();
      Ticks(5);
      EXPECT_EQ(Int("Stage"), 2) << "the game goes on";
      system_.reset();
      if (!c.backupGood) {
        // With no usable backup, the hostile file is moved aside unchanged and the reset writes a
        // different, fresh file.
        EXPECT_EQ(FileBytes(SaveFile("SystemData.dat.damaged")), h.file) << "moved aside";
        EXPECT_NE(FileBytes(SaveFile("SystemData.dat")), h.file);
      }
    }
}

// A file is removed at start-up only when its name is a dot, a name, ".zeltmp-" and exactly six
// letters or digits. Other dot files, names with five or seven characters or a dash in the tail,
// and folders with such a name all stay.
TEST_F(HostileSave, StaleTemporariesOfTheSaveFolderGoAtStartUp) {
  system_.reset();
  const std::filesystem::path folder = dir_ / "SaveData";
  const struct {
    const char* name;
    bool removed;
  } kCases[] = {
      {".QuickSaveData0.svd.zeltmp-Ab12Cd", true},
      {".SystemData.dat.zeltmp-XyZ123", true},
      {".SaveData3.svd.zeltmp-000000", true},
      {".notes.zeltmp-Ab12Cd", true},  // a file a script wrote through the same helper
      {"SaveData0.svd", false},
      {"notes.txt", false},
      {".hidden", false},
      // A game's own files named like a dot, a name, a dot and six letters or digits.
      {".notes.backup", false},
      {".SaveData3.svd.Ab12Cd", false},
      {".SaveData3.svd.swap-Ab12Cd", false},  // a swap's own file holds a save's bytes
      {".SaveData3.svd.zeltmp-Ab12C", false},    // five letters: not a temporary of ours
      {".SaveData3.svd.zeltmp-Ab12Cd9", false},  // seven
      {".SaveData3.svd.zeltmp-Ab-2Cd", false},
      {"..zeltmp-Ab12Cd", false},
  };
  for (const auto& c : kCases) WriteFile(c.name, Bytes{1, 2, 3});
  // A folder with a temporary's name, which must stay.
  std::filesystem::create_directory(folder / ".dir.zeltmp-Ab12Cd");
  Start();
  for (const auto& c : kCases)
    EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".dir.zeltmp-Ab12Cd")) << "folders stay";
}

// An RLE picture of 8 bits per index (palette entry 1 red).
Bytes RleBmp(int32_t width, int32_t height, const Bytes& codes) {
  // A BMP of 14 + 40 + 256 * 4 = 1078 bytes ahead of the pixel data: 8 bits per pixel, compression
  // 1 (RLE8 in the BMP format), and a 256-entry palette where only entry 1 is red.
  TMemoryStream s;
  const uint32_t offBits = 14 + 40 + 256 * 4;
  s.WriteU8('B');
  s.WriteU8('M');
  s.WriteU32(offBits + static_cast<uint32_t>(codes.size()));
  s.WriteU32(0);
  s.WriteU32(offBits);
  s.WriteU32(40);
  s.WriteI32(width);
  s.WriteI32(height);
  s.WriteU16(1);
  s.WriteU16(8);
  s.WriteU32(1);
  s.WriteU32(static_cast<uint32_t>(codes.size()));
  s.WriteI32(0);
  s.WriteI32(0);
  s.WriteU32(256);
  s.WriteU32(0);
  for (uint32_t i = 0; i < 256; ++i) s.WriteU32(i == 1 ? 0x00FF0000u : 0u);
  s.WriteBytes(codes.data(), codes.size());
  return s.TakeData();
}

// Thumbnails larger than the engine writes are refused (the screens show their no-data
// picture), the header still reads; a run-length thumbnail is decoded as far as its data goes.
TEST_F(HostileSave, ThumbnailsPastTheSizeTheEngineWritesAreRefused) {
  RunToWait();
  ASSERT_TRUE(Game().SaveGameState("plain.svd", true));
  const Bytes body = Open(FileBytes(SaveFile("plain.svd")));
  uint32_t thumb = 0;
  std::memcpy(&thumb, body.data() + 1024, 4);
  // The content's thumbnail length and bytes are swapped for the given BMP, and the result is
  // wrapped again so the envelope still checks.
  auto withThumbnail = [&](const Bytes& bmp) {
    TMemoryStream w;
    w.WriteU32(static_cast<uint32_t>(bmp.size()));
    w.WriteBytes(bmp.data(), bmp.size());
    return Wrap(Splice(body, 1024, 1028 + thumb, w.TakeData()));
  };
  // Two red pixels, then the end of the picture.
  const Bytes codes = {2, 1, 0, 1};
  // Pictures past 1024 on either side are refused; 1024 x 1024 and 64 x 48 are read.
  const struct {
    int32_t width, height;
    bool read;
  } kCases[] = {
      {8192, 8192, false}, {1025, 16, false}, {16, 1025, false}, {1024, 1024, true}, {64, 48, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Bytes file = withThumbnail(RleBmp(c.width, c.height, codes));
    // However large the declared picture, its run-length data is four bytes, so the file stays
    // under 8 KiB.
    EXPECT_LT(file.size(), 8u << 10);
    WriteFile("thumb.svd", file);
    TZelSaveData header(CurrentSystemData.CodeKey);
    // With the thumbnail not requested, even a refused picture leaves the header readable.
    EXPECT_TRUE(header.LoadFromFile(SaveFile("thumb.svd"), false, false)) << "the header reads";
    EXPECT_EQ(header.Title(0), "Chapter 1");
    TZelSaveData read(CurrentSystemData.CodeKey);
    bool ok = false;
    // Reading the thumbnail must refuse the oversized picture, or decode the allowed one, while
    // memory grows by less than 64 MB.
    const int64_t grown =
        PeakGrowthMB([&] { ok = read.LoadFromFile(SaveFile("thumb.svd"), true, false); });
    EXPECT_EQ(ok, c.read);
    if (grown >= 0) {
      EXPECT_LT(grown, 64);
    }
    // The save-image virtual file exists exactly when the thumbnail reads.
    EXPECT_EQ(OpenGameFile("$$$saveimage,thumb.svd.bmp") != nullptr, c.read);
    if (!c.read) continue;
    const TBitmap& t = *read.Thumbnail();
    ASSERT_EQ(t.Width(), c.width);
    // The height is positive, so rows run bottom-up: the two red pixels of the data fill the start
    // of the last row, and every pixel the data never reaches stays black.
    EXPECT_EQ(t.Row(c.height - 1)[0], 0xFFFF0000u);
    EXPECT_EQ(t.Row(c.height - 1)[1], 0xFFFF0000u);
    EXPECT_EQ(t.Row(c.height - 1)[2], 0xFF000000u) << "past the data: black";
    EXPECT_EQ(t.Row(0)[c.width - 1], 0xFF000000u);
  }
}

}  // namespace
}  // namespace zel::test
