// The Flash player and the registry reached through the real controller set-up: a film from
// the project's writer in the data folder's "movie\", driven by the "flash" family, drawn over
// the scene, its FSCommands and buttons answered by script labels; and the "reg" family.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/movie/FilmFixtures.h"
#include "engine/movie/ZelDirectShow.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/Stream.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggDataLib.h"
#include "engine/input/FakeInputWindow.h"
#include "engine/text/ARGB8888Font.h"
#include "platform/SoundDevice.h"
#include "platform/TextCodec.h"
#include "tools/DemoFilm.h"
#include "tools/SwfActionAsm.h"
#include "engine/input/InputDevice.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/system/ZelSystem.h"
#include "engine/movie/SwfFixtures.h"
#include "support/DemoLibrary.h"
#include "support/DemoPictures.h"
#include "support/ScriptProbe.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

using namespace swftest;

// A 40 x 30 film at 10 frames a second: a red stage with a button over its left half; frame 2
// sets "done" and sends "done" with "7"; frame 3 stops.
Bytes TestFilm() {
  TMovieWriter w(6, Stage(40, 30), 10);
  w.Tag(9, SetBackgroundColor(0xFF0000));
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 600}, SolidRect(0, 0, 400, 600, 0x0000FFFF)));
  w.Tag(34, DefineButton2(2, {{0x0F, 1, 1, TMatrix{}}},
                          TActions().GetUrl("FSCommand:clicked", "\"left\"").Finish()));
  w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  w.ShowFrame();
  w.ShowFrame();
  w.Tag(12, TActions().PushString("done").PushString("yes").Op(0x1D)
                .GetUrl("FSCommand:done", "7").Finish());
  w.ShowFrame();
  w.Tag(12, TActions().Stop().Finish());
  w.ShowFrame();
  return w.Finish(true);
}

// A film whose Key listener sends each key it hears, with its character, as "key"; it hides
// the pointer.
Bytes KeysFilm() {
  TMovieWriter w(6, Stage(40, 30), 10);
  swf::TActionAsm say, first;
  say.Str("FSCommand:key");
  say.Int(0).Get("Key").Str("getCode").Op(swf::kCallMethod).Str(",").Op(swf::kAdd2);
  say.Int(0).Get("Key").Str("getAscii").Op(swf::kCallMethod).Op(swf::kAdd2);
  say.OpWith(swf::kGetUrl2, {0});
  first.Str("o").Int(0).Op(swf::kInitObject).Op(swf::kSetVariable);
  first.Get("o").Str("onKeyDown").Function("", {}, say).Op(swf::kSetMember);
  first.Get("o").Int(1).Get("Key").Str("addListener").Op(swf::kCallMethod).Op(swf::kPop);
  first.Int(0).Get("Mouse").Str("hide").Op(swf::kCallMethod).Op(swf::kPop);
  first.Op(swf::kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// A film that loads "data.xml" (only the pack holds it) and sets "r" to what onLoad heard and
// the first child's name; "r2" the same for "../StartUp.s", above the films (or other files).
using TXmlLoads = std::vector<std::tuple<const char*, const char*, const char*>>;
Bytes LoadingFilm(const TXmlLoads& loads = {{"r", "x", "data.xml"}, {"r2", "y", "../StartUp.s"}}) {
  using namespace swf;
  TMovieWriter w(8, Stage(40, 30), 10);
  TActionAsm a;
  for (const auto& [var, xml, url] : loads) {
    a.Str(xml).Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
    TActionAsm body;
    body.Str(var).Get("ok").Op(kToString).Str(":").Op(kAdd2);
    body.Get(xml).Str("firstChild").Op(kGetMember).Str("nodeName").Op(kGetMember).Op(kAdd2);
    body.Op(kSetVariable);
    a.Get(xml).Str("onLoad").Function("", {"ok"}, body).Op(kSetMember);
    a.Str(url).Int(1).Get(xml).Str("load").Op(kCallMethod).Op(kPop);
  }
  a.Op(kStop);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,int,Step,Done,Clicks,Total,State,Frame\r\n"
    "\\gvar,str,Said,Arg,KeyArg\r\n"
    "\\gvar,flash,Film\r\n"
    "\\scp,Film\r\n"
    "\\l,\"film.swf\"\r\n"
    "\\pp,100,50\r\n"
    "\\ss,80,60\r\n"
    "\\?p\r\n"
    "\\cal,State=ResultInt[0]\r\n"
    "\\vv,\"who\",\"engine\"\r\n"
    "\\?vv,\"who\"\r\n"
    "\\cal,Said=ResultStr[0]\r\n"
    "\\p\r\n"
    "\\tt\r\n"
    "\\cal,Total=ResultInt[0]\r\n"
    "\\scp,skey\r\n"
    "\\a,65537,\"click\",\"\",0\r\n"
    "\\scp\r\n"
    "\\clk\r\n"
    "\\cal,Step=1\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@!done\r\n"
    "\\cal,Done=Done+ParamInt[0]\r\n"
    "\\ret\r\n"
    "@@!key\r\n"
    "\\cal,KeyArg=ParamStr[0]\r\n"
    "\\ret\r\n"
    "@@clicked\r\n"
    "\\cal,Clicks=Clicks+1\r\n"
    "\\cal,Arg=ParamStr[0]\r\n"
    "\\ret\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";

class FlashWiring : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 320;
    CurrentSystemData.ScreenHeight = 240;
    CurrentSystemData.Slot(ssFPSLimit) = 50;
    CurrentSystemData.Slot(ssScriptFrameSkip) = 0;
    CurrentSystemData.SkipMode = 0;
    window_.w = 320;
    window_.h = 240;
    std::filesystem::create_directories(dir_ / "GameData/movie");
    const Bytes film = TestFilm();
    std::ofstream(dir_ / "GameData/movie/film.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    std::ofstream(dir_ / "GameData/movie/broken.swf", std::ios::binary) << "FWS\x06 not a film";
    const Bytes keys = KeysFilm();
    std::ofstream(dir_ / "GameData/movie/keys.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(keys.data()), static_cast<std::streamsize>(keys.size()));
    const Bytes loads = LoadingFilm();
    std::ofstream(dir_ / "GameData/movie/loads.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(loads.data()), static_cast<std::streamsize>(loads.size()));
    ASSERT_NO_FATAL_FAILURE(Mount({{"StartUp.s", kStartUp},
                                   {"SysStartUp.s", "@@x\r\n"},
                                   {"movie\\data.xml", "<top><b/></top>"}}));
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    system_->LastFrameTime = clock_.now;
  }
  void TearDown() override {
    system_.reset();
    TEngineFolderTest::TearDown();
  }
  int32_t Int(const char* name) { return QuietValue(*system_->GameThread, name).Number; }
  std::string Str(const char* name) { return QuietValue(*system_->GameThread, name).Text; }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) system_->SystemTick();
  }
  uint32_t Screen(int x, int y) {
    return system_->GameThread->Compositor->ScreenImage->GetPixel(x, y) & 0xFFFFFF;
  }

  TFakeClock clock_;
  TFakeWindow window_;
  std::unique_ptr<TZelSystem> system_;
};

TEST_F(FlashWiring, FilmPlaysDrawsAndAnswersItsCommands) {
  Ticks(8);
  EXPECT_EQ(TakeErrors(), "");
  TZelFlashLib& flash = *system_->Flash;
  EXPECT_EQ(Int("State"), 1) << "loaded, not yet playing";
  EXPECT_EQ(Str("Said"), "engine");
  EXPECT_EQ(Int("Total"), 4);
  EXPECT_EQ(flash.GetState(), 2);
  EXPECT_EQ(flash.Record.Name, "film.swf");
  // The 40 x 30 stage fitted into 80 x 60 at (100, 50): blue left half, red right half.
  EXPECT_EQ(Screen(110, 80), 0x0000FFu);
  EXPECT_EQ(Screen(170, 80), 0xFF0000u);
  EXPECT_NE(Screen(90, 80), 0xFF0000u);

  // 10 frames a second at 50 engine frames: the command of the film's third frame arrives
  // once, from a controller frame, and the film halts on its last frame.
  Ticks(40);
  EXPECT_EQ(Int("Done"), 7);
  EXPECT_EQ(flash.GetVariable("done"), "yes");
  EXPECT_EQ(flash.GetCurrentFrame(), 3);
  EXPECT_EQ(flash.GetState(), 1);
  Ticks(20);
  EXPECT_EQ(Int("Done"), 7);

  // A click on the film's button is the film's: its label runs (quotes stripped) and the
  // script's click wait does not end.
  window_.x = 110;
  window_.y = 80;
  Ticks(2);
  window_.Down(1);
  Ticks(2);
  window_.Up(1);
  Ticks(2);
  EXPECT_EQ(Int("Clicks"), 1);
  EXPECT_EQ(Str("Arg"), "left");
  EXPECT_EQ(Int("Step"), 0);
  // Outside the film the click reaches the script.
  window_.x = 20;
  window_.y = 200;
  Ticks(2);
  window_.Down(1);
  Ticks(2);
  window_.Up(1);
  Ticks(2);
  EXPECT_EQ(Int("Step"), 1);
  EXPECT_EQ(Int("Clicks"), 1);

  // A reset takes the film away.
  system_->ResetGame();
  EXPECT_EQ(system_->Flash->GetState(), 0);
  EXPECT_TRUE(system_->Flash->Record.Name.empty());
}

// The window's keys reach the film that shows, as the engine reads them: each press once, with
// the character it types.
TEST_F(FlashWiring, TheFilmHearsTheKeysOfTheWindow) {
  // The start-up script has opened its own film and waits.
  Ticks(20);
  TZelFlashLib& flash = *system_->Flash;
  ASSERT_EQ(flash.Open("keys.swf"), 1);
  flash.Play();
  Ticks(2);
  const struct {
    int key;
    bool down;
    const char* heard;
  } steps[] = {
      {'A', true, "65,97"},
      {'A', false, "65,97"},
      {16, true, "16,0"},
      {'B', true, "66,66"},
      {'7', true, "55,38"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    if (s.down) window_.Down(s.key);
    else window_.Up(s.key);
    Ticks(2);
    EXPECT_EQ(Str("KeyArg"), s.heard);
  }
  EXPECT_EQ(TakeErrors(), "");
}

// A film loads a file of the game's pack named beside it, on a later frame; a name above the
// game's films finds nothing and says so once in the log.
TEST_F(FlashWiring, AFilmLoadsAFileFromTheGamesPack) {
  Ticks(20);
  TZelFlashLib& flash = *system_->Flash;
  ASSERT_FALSE(std::filesystem::exists(dir_ / "GameData/movie/data.xml"));
  ASSERT_EQ(flash.Open("loads.swf"), 1);
  flash.Play();
  Ticks(10);
  EXPECT_EQ(flash.GetVariable("r"), "true:top");
  EXPECT_EQ(flash.GetVariable("r2"), "false:undefined");
  const std::string errors = TakeErrors();
  EXPECT_NE(errors.find("\"../StartUp.s\" is not loaded"), std::string::npos) << errors;
}

// A film loads a loose file beside it under "movie\\" as it loads the pack's, but none through a
// link leading out of the game's data.
TEST_F(FlashWiring, AFilmLoadsLooseFilesBesideItButNoneThroughALinkOut) {
  std::ofstream(dir_ / "GameData/movie/loose.xml") << "<loose/>";
  std::ofstream(dir_ / "outside.xml") << "<out/>";
  std::error_code ec;
  std::filesystem::create_symlink(dir_ / "outside.xml", dir_ / "GameData/movie/out.xml", ec);
  ASSERT_FALSE(ec);
  const Bytes film = LoadingFilm({{"r", "x", "loose.xml"}, {"r2", "y", "out.xml"}});
  std::ofstream(dir_ / "GameData/movie/loose.swf", std::ios::binary)
      .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
  Ticks(20);
  TZelFlashLib& flash = *system_->Flash;
  ASSERT_EQ(flash.Open("loose.swf"), 1);
  flash.Play();
  Ticks(10);
  EXPECT_EQ(flash.GetVariable("r"), "true:loose");
  EXPECT_EQ(flash.GetVariable("r2"), "false:undefined");
  const std::string errors = TakeErrors();
  EXPECT_NE(errors.find("\"out.xml\" is not loaded: it is outside"), std::string::npos) << errors;
}

// A film that hides the pointer hides the window's cursor while the pointer is over it, and
// only then.
TEST_F(FlashWiring, TheFilmHidesThePointerOverItself) {
  Ticks(20);
  TZelFlashLib& flash = *system_->Flash;
  ASSERT_EQ(flash.Open("keys.swf"), 1);
  flash.SetPosition(100, 50);
  flash.SetSize(80, 60);
  const struct {
    const char* step;
    int x, y;
    bool play;
    bool hidden;
  } steps[] = {
      {"loaded, not yet shown", 120, 70, false, false},
      {"over the film", 120, 70, true, true},
      {"beside it", 20, 200, true, false},
      {"back over it", 179, 109, true, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (s.play) flash.Play();
    window_.x = s.x;
    window_.y = s.y;
    Ticks(2);
    EXPECT_EQ(window_.hidden, s.hidden);
  }
  flash.Reset();
  Ticks(2);
  EXPECT_FALSE(window_.hidden) << "the film is gone";
}

// A 40 x 30 white film of version 7: a blue 10 x 10 square "b" at (0, 10) whose
// onEnterFrame, set by the first frame's script, moves it 5 pixels a frame until it stands at
// 25, where it sends "done" with "5" and stops moving.
Bytes DrivenFilm() {
  using namespace swf;
  TMovieWriter w(7, Stage(40, 30), 10);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0x0000FFFF)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  TPlace b = PlaceAt(1, 2, 0, 200);
  b.Name = "b";
  w.Tag(26, PlaceObject2(b));
  TActionAsm move;
  move.Get("this").Str("_x").Get("this").Str("_x").Op(kGetMember).Num(5).Op(kAdd2).Op(kSetMember);
  move.Get("this").Str("_x").Op(kGetMember).Num(25).Op(kLess2).If("on");
  move.FsCommand("done", "5");
  move.Get("this").Str("onEnterFrame").Undefined().Op(kSetMember);
  move.Label("on");
  TActionAsm script;
  script.Get("b").Str("onEnterFrame").Function("", {}, move).Op(kSetMember).Op(kStop);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// A clip moved by its own ActionScript through the engine: the controller's frames step the
// film, the picture shows the clip where its script put it, and its command reaches the
// script's label once.
TEST_F(FlashWiring, AFilmsScriptMovesItsClipAndCallsTheScript) {
  const Bytes film = DrivenFilm();
  std::ofstream(dir_ / "GameData/movie/driven.swf", std::ios::binary)
      .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
  Ticks(60);  // the start-up film has had its say
  const int32_t before = Int("Done");
  TZelScript& t = *system_->GameThread;
  for (const char* line : {"\\scp,Film", "\\l,\"driven.swf\"", "\\pp,100,50", "\\ss,80,60", "\\p", "\\scp"})
    t.ExecuteLine(line);
  Ticks(2);
  // The 40 x 30 stage at twice its size: the square starts at the stage's left.
  EXPECT_EQ(Screen(110, 80), 0x0000FFu);
  Ticks(60);
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_EQ(Int("Done") - before, 5) << "the film's command ran the label once";
  EXPECT_EQ(system_->Flash->GetVariable("b._x"), "25");
  // Now at 25..35 of the stage: 150..170 on the screen; where it started is white again.
  EXPECT_EQ(Screen(160, 80), 0x0000FFu);
  EXPECT_EQ(Screen(110, 80), 0xFFFFFFu);
  EXPECT_EQ(Screen(145, 80), 0xFFFFFFu);
  Ticks(30);
  EXPECT_EQ(Int("Done") - before, 5);
  EXPECT_EQ(system_->Flash->GetVariable("b._x"), "25");
}

TEST_F(FlashWiring, OpenFailuresAndFrameBounds) {
  TZelScript& t = *system_->GameThread;
  TZelFlashLib& flash = *system_->Flash;
  t.ExecuteLine("\\gvar,flash,F2");
  t.ExecuteLine("\\scp,F2");
  // Names that leave "movie\" are refused like missing files.
  for (const char* name : {"../StartUp.s", "..\\x.swf", "/etc/passwd", "missing.swf", ""}) {
    SCOPED_TRACE(name);
    t.ExecuteLine(std::string("\\l,\"") + name + "\"");
    EXPECT_NE(TakeErrors().find("\\l:"), std::string::npos);
    EXPECT_EQ(flash.GetState(), 0);
  }
  // A file that is there but cannot be read opens (the game goes on) and stays in state 0,
  // with one line in the log that names it.
  t.ExecuteLine("\\l,\"broken.swf\"");
  EXPECT_EQ(ErrorFlag, 0) << "the game goes on";
  const std::string log = TakeErrors();
  EXPECT_NE(log.find("broken.swf"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(flash.GetState(), 0);
  EXPECT_EQ(flash.GetTotalFrames(), 0);
  flash.GotoFrame(3);  // a film of no frames goes nowhere
  EXPECT_EQ(flash.GetCurrentFrame(), 0);
  // Frames clamp to the film's.
  ASSERT_EQ(flash.Open("film.swf"), 1);
  t.ExecuteLine("\\sk,-5");
  t.ExecuteLine("\\?sk");
  EXPECT_EQ(QuietValue(t, "ResultInt[0]").Number, 0);
  t.ExecuteLine("\\sk,99");
  t.ExecuteLine("\\?sk");
  EXPECT_EQ(QuietValue(t, "ResultInt[0]").Number, 3);
  t.ExecuteLine("\\?tt");
  EXPECT_EQ(QuietValue(t, "ResultInt[0]").Number, 4);
  t.ExecuteLine("\\?vv,\"\"");
  EXPECT_EQ(QuietValue(t, "ResultStr[0]").Text, "");
  t.ExecuteLine("\\?l");
  EXPECT_EQ(QuietValue(t, "ResultStr[0]").Text, "film.swf");
  EXPECT_EQ(TakeErrors(), "");
}

TEST_F(FlashWiring, StateRecordSavesAndLoads) {
  TZelFlashLib& flash = *system_->Flash;
  ASSERT_EQ(flash.Open("film.swf"), 1);
  flash.SetPosition(10, 20);
  flash.SetSize(80, 60);
  flash.Play();
  flash.GotoFrame(2);
  TMemoryStream saved;
  flash.SaveState(saved);
  ASSERT_EQ(saved.Size(), FlashStateRecord::kSize);
  const uint8_t* b = saved.Memory();
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 2), 8), "film.swf");
  EXPECT_EQ(b[129], 10);
  EXPECT_EQ(b[133], 20);
  EXPECT_EQ(b[137], 80);
  EXPECT_EQ(b[141], 60);
  EXPECT_EQ(b[145], 2);
  for (size_t i = 149; i < FlashStateRecord::kSize; ++i) ASSERT_EQ(b[i], 0) << i;

  flash.Reset();
  saved.Seek(0);
  flash.LoadState(saved);
  EXPECT_EQ(flash.GetState(), 2);
  EXPECT_EQ(flash.GetCurrentFrame(), 2);
  EXPECT_EQ(flash.Record.X, 10);
  EXPECT_EQ(flash.Player.Width, 80);

  // A damaged record: a long name length, a name leaving "movie\", huge sizes.
  Bytes bad(FlashStateRecord::kSize, 0);
  bad[0] = 2;
  bad[1] = 200;
  const std::string evil = "../StartUp.s";
  std::copy(evil.begin(), evil.end(), bad.begin() + 2);
  bad[137 + 3] = 0x7F;
  TMemoryStream badStream(bad);
  flash.LoadState(badStream);
  EXPECT_EQ(flash.GetState(), 0);
  EXPECT_LE(flash.Record.Name.size(), 127u);
  EXPECT_LE(flash.Record.Width, 4096);
  // A short record changes nothing.
  TMemoryStream shortStream(Bytes(100, 1));
  flash.LoadState(shortStream);
  EXPECT_EQ(flash.GetState(), 0);
}

TEST_F(FlashWiring, ControlPlacementFollowsTheRenderTarget) {
  CurrentSystemData.ScreenWidth = 800;
  CurrentSystemData.ScreenHeight = 600;
  TZelFlashLib flash;
  flash.RenderTargetSize = [](int32_t& w, int32_t& h) { w = 1024, h = 768; };
  flash.SetPosition(10, 20);
  EXPECT_EQ(flash.ControlLeft(), 122);
  EXPECT_EQ(flash.ControlTop(), 104);
  EXPECT_EQ(flash.Player.X, 122);
}

class RegistryWiring : public FlashWiring {
 protected:
  void SetUp() override {
    setenv("ZELVARINE_REGISTRY_DIR", (regDir_.Path()).c_str(), 1);
    FlashWiring::SetUp();
  }
  void TearDown() override {
    FlashWiring::TearDown();
    unsetenv("ZELVARINE_REGISTRY_DIR");
  }
  int32_t Run(const std::string& line) {
    TZelScript& t = *system_->GameThread;
    t.ExecuteLine(line);
    return QuietValue(t, "ResultInt[0]").Number;
  }
  TTempDir regDir_;
};

TEST_F(RegistryWiring, CommandsReportWhatTheStoreHolds) {
  TZelScript& t = *system_->GameThread;
  t.ExecuteLine("\\gvar,reg,R");
  t.ExecuteLine("\\gvar,list,L");
  t.ExecuteLine("\\gvar,int,NotList");
  t.ExecuteLine("\\scp,R");
  const struct {
    const char* line;
    int32_t result;
  } steps[] = {
      {"\\?k,\"hkey_current_user\",\"Software\\Zel\"", 0},
      {"\\k,\"hkey_current_user\",\"Software\\Zel\\Game\"", 1},
      {"\\?k,\"HKEY_CURRENT_USER\",\"Software\\Zel\"", 1},
      {"\\?k,\"HKCU\",\"Software\\Zel\"", 0},  // any other name is the machine root
      {"\\vs,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\",\"Name\",\"text\"", 1},
      {"\\vi,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\",\"Count\",42", 1},
      {"\\?v,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\",\"Count\"", 42},
      {"\\?v,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\",\"Name\"", 0},
      {"\\?kl,\"HKEY_CURRENT_USER\",\"Software\\Zel\",\"L\"", 1},
      {"\\?vl,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\",\"L\"", 1},
      {"\\?kl,\"HKEY_CURRENT_USER\",\"Software\\Zel\",\"NotList\"", 0},
      {"\\dv,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\",\"Count\"", 1},
      {"\\?v,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\",\"Count\"", 0},
      {"\\dk,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\"", 1},
      {"\\dk,\"HKEY_CURRENT_USER\",\"Software\\Zel\\Game\"", 0},  // nothing left to delete
      {"\\k,\"HKEY_PERFORMANCE_DATA\",\"X\"", 0},
      {"\\k,\"HKEY_DYN_DATA\",\"X\"", 0},
      // The uninstall entries the launcher trusts are the installer's.
      {"\\k,\"HKEY_LOCAL_MACHINE\",\"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\x\"", 0},
      {"\\vs,\"HKEY_LOCAL_MACHINE\",\"software\\microsoft\\windows\\currentversion\\uninstall\\x\",\"AppPath\",\"/tmp\"", 0},
      {"\\dk,\"HKEY_LOCAL_MACHINE\",\"SOFTWARE\\Microsoft\"", 0},
  };
  for (const auto& s : steps) EXPECT_EQ(Run(s.line), s.result) << s.line;
  EXPECT_EQ(TakeErrors(), "");
  // The string value's text; the list holds the subkeys' names.
  Run("\\vs,\"HKEY_CURRENT_USER\",\"Software\\Zel\\A\",\"V\",\"t\"");
  EXPECT_EQ(Run("\\?v,\"HKEY_CURRENT_USER\",\"Software\\Zel\\A\",\"V\""), 0);
  EXPECT_EQ(QuietValue(t, "ResultStr[0]").Text, "t");
  EXPECT_EQ(Run("\\?kl,\"HKEY_CURRENT_USER\",\"Software\\Zel\",\"L\""), 1);
  TReturnValue object = QuietValue(t, "L");
  auto* list = dynamic_cast<TZelObjectDataStringList*>(t.ObjectManager->Find(object.Text));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->List.Count(), 1u);
  EXPECT_EQ(list->List[0], "A");
  EXPECT_EQ(TakeErrors(), "");
}

// The demo game as the build lays it out, run by the real controller: its title film draws
// over the scene and its closing FSCommand reaches the script's label, which closes the film.
class DemoFilmWiring : public TEngineFolderTest {
 protected:
  static std::string DemoFile(const std::string& name) {
    Bytes bytes;
    EXPECT_TRUE(ReadWholeFile(std::filesystem::path(ZEL_TEST_DEMO_DIR) / name, bytes));
    return std::string(bytes.begin(), bytes.end());
  }
  // One frame of a 44100 Hz stereo WAVE.
  static std::string Click() {
    TMemoryStream click;
    click.WriteString("RIFF");
    click.WriteU32(40);
    click.WriteString("WAVEfmt ");
    for (uint32_t v : {16u, 0x00020001u, 44100u, 176400u, 0x00100004u}) click.WriteU32(v);
    click.WriteString("data");
    click.WriteU32(4);
    click.WriteU32(0x10001000);
    return click.AsString();
  }
  void SetUp() override {
    TEngineFolderTest::SetUp();
    InitFontSlots();
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    CurrentSystemData.Slot(ssFPSLimit) = 60;
    CurrentSystemData.Slot(ssScriptFrameSkip) = 0;
    CurrentSystemData.SkipMode = 0;
    VorbisFile = MakeFakeVorbis();
    window_.x = window_.y = -4096;
    auto script = FromUtf8(DemoFile("StartUp.s"), "CP932");
    ASSERT_TRUE(script.has_value());
    std::map<std::string, std::string> files{
        {"StartUp.s", *script},
        {"SysStartUp.s", "@@x\r\n"},
        {"System\\bg\\title.png", DemoFile("System/bg/title.png")},
        {"System\\bg\\room.png", DemoFile("System/bg/room.png")},
        {"System\\chara\\girl.png", DemoFile("System/chara/girl.png")},
        {"System\\rule\\wipe.png", DemoFile("System/rule/wipe.png")},
        {"System\\ui\\thumb.png", DemoFile("System/ui/thumb.png")},
        {"System\\ui\\track.b", DemoFile("System/ui/track.b")},
        {"Sound\\bgm.ogg", MakeFakeOgg(44100, 2, 441000, "")->AsString()},
        {"Sound\\voice.ogg", MakeFakeOgg(44100, 1, 52920, "")->AsString()},
        {"Sound\\click.wav", Click()},
    };
    AddDemoStoryPictures(files);
    ASSERT_NO_FATAL_FAILURE(Mount(files));
    std::filesystem::create_directories(dir_ / "GameData/movie");
    // The opening film the demo plays first (one picture).
    MakeTestFilm(dir_ / "GameData/movie/opening.mpg", 1, 25, false);
    const Bytes film = swf::DemoFilm();
    std::ofstream(dir_ / "GameData/movie/title.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    // The demo's own script-object library, as its settings name it.
    ASSERT_TRUE(PutDemoLibrary(dir_.Path()));
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->InputWindow = &window_;
    if (WithSound()) {
      device_ = OpenLoopbackSoundDevice();
      ASSERT_TRUE(device_);
      system_->SoundDevice = device_.get();
    }
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    system_->LastFrameTime = clock_.now;
  }
  virtual bool WithSound() const { return false; }
  void TearDown() override {
    system_.reset();
    device_.reset();
    VorbisFile.reset();
    TEngineFolderTest::TearDown();
  }
  uint32_t Screen(int x, int y) {
    return system_->GameThread->Compositor->ScreenImage->GetPixel(x, y) & 0xFFFFFF;
  }
  TFakeClock clock_;
  TFakeWindow window_;
  std::unique_ptr<TLoopbackSoundDevice> device_;
  std::unique_ptr<TZelSystem> system_;
};

TEST_F(DemoFilmWiring, TitleFilmDrawsAndItsCommandReachesTheScript) {
  // The opening film plays in real time to its end and is closed.
  bool opened = false;
  for (int i = 0; i < 5000; ++i) {
    system_->SystemTick();
    const bool named = !system_->MoviePlayer->Record().Name.empty();
    if (opened && !named) break;
    opened = opened || named;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(opened);
  for (int i = 0; i < 20; ++i) system_->SystemTick();
  ASSERT_EQ(ErrorFlag, 0) << TakeErrors();
  ASSERT_EQ(system_->Flash->GetState(), 2);
  // The film at (20, 20), 160 x 120: its checker tile at (110, 10) of the stage, two screen
  // pixels to a bitmap pixel; the background beside the gradient disc.
  EXPECT_EQ(Screen(131, 31), 0xF0F0F0u);
  EXPECT_EQ(Screen(139, 31), 0x30C060u);
  EXPECT_EQ(Screen(131, 39), 0x30C060u);
  EXPECT_EQ(Screen(100, 100), 0x203048u);
  const uint32_t disc = Screen(75, 65);
  EXPECT_GE(disc >> 16, 0xF0u) << std::hex << disc;  // near white at the disc's centre
  // Two seconds of film: its last frame sends "filmend" with "done".
  for (int i = 0; i < 200 && system_->Flash->GetState() != 0; ++i) system_->SystemTick();
  EXPECT_EQ(QuietValue(*system_->GameThread, "FilmEnd").Text, "done");
  EXPECT_EQ(system_->Flash->GetState(), 0) << "the label closed the film";
  for (int i = 0; i < 3; ++i) system_->SystemTick();
  EXPECT_NE(Screen(100, 100), 0x203048u);
  EXPECT_EQ(ErrorFlag, 0) << TakeErrors();
}

// The same with OpenAL's loopback device as the engine's sound output: the title film's
// streamed chime is heard while the film plays.
class DemoFilmSound : public DemoFilmWiring {
 protected:
  bool WithSound() const override { return true; }
  // The power of one frequency in the left side of stereo float samples (Goertzel).
  static double Power(const std::vector<float>& stereo, double hz) {
    const double w = 2 * 3.14159265358979323846 * hz / 44100, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
      const double s = stereo[i * 2] + k * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(stereo.size() / 2);
  }
  // One controller frame, and the output played for the time it took.
  std::vector<float> TickAndListen() {
    const int64_t before = clock_.now;
    system_->SystemTick();
    return device_->Render(static_cast<int>((clock_.now - before) * 441 / 10));  // milliseconds
  }
};

TEST_F(DemoFilmSound, TheTitleFilmsChimeIsHeard) {
  // The opening film (no sound) plays to its end and is closed.
  bool opened = false;
  for (int i = 0; i < 5000; ++i) {
    TickAndListen();
    const bool named = !system_->MoviePlayer->Record().Name.empty();
    if (opened && !named) break;
    opened = opened || named;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(opened);
  for (int i = 0; i < 20 && system_->Flash->GetState() != 2; ++i) TickAndListen();
  ASSERT_EQ(system_->Flash->GetState(), 2) << TakeErrors();
  std::vector<float> heard;
  for (int i = 0; i < 200 && system_->Flash->GetState() != 0; ++i) {
    const std::vector<float> out = TickAndListen();
    if (system_->Flash->GetState() == 2) heard.insert(heard.end(), out.begin(), out.end());
  }
  ASSERT_EQ(system_->Flash->GetState(), 0) << "the film ended";
  EXPECT_EQ(QuietValue(*system_->GameThread, "FilmEnd").Text, "done");
  // Two seconds of film, most of them heard: the chime's tone stands far above its neighbours.
  ASSERT_GT(heard.size() / 2, 44100u * 3 / 2);
  const std::vector<float> first(heard.begin(), heard.begin() + 44100);
  const double tone = Power(first, swf::kDemoFilmToneHz), beside = Power(first, 600);
  EXPECT_GT(tone, 100 * beside) << tone << " " << beside;
  EXPECT_GT(tone, 1e-4);
  EXPECT_EQ(ErrorFlag, 0) << TakeErrors();
}

}  // namespace
}  // namespace zel::test
