// What a game hears and shows of a Flash film, played as a script plays it through the real
// controller: "\l", frames, then "\p". The first frame speaks once the film plays and its
// stop() holds; a field's initial text is the film's variable; commands past the queue's bound,
// and a frame's drawing past its bound, are cut with one log line while the game goes on;
// gradients fill shapes far larger than themselves.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "ControllerTestSupport.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "support/ScriptProbe.h"
#include "tools/SwfActionAsm.h"
#include "tools/SwfPictureWriter.h"

namespace zel::test {
namespace {

using namespace swftest;

// A 40 x 30 film at 10 frames a second on a green stage, each frame's actions as given.
Bytes SayingFilm(uint8_t version, const std::vector<TActions>& frames,
                 const std::function<void(TMovieWriter&)>& define = nullptr) {
  TMovieWriter w(version, Stage(40, 30), 10);
  w.Tag(9, SetBackgroundColor(0x00FF00));
  if (define) define(w);
  for (const TActions& a : frames) {
    if (a.Size() > 0) w.Tag(12, a.Finish());
    w.ShowFrame();
  }
  return w.Finish(false);
}

TActions Say(const std::string& what) { return std::move(TActions().GetUrl("FSCommand:say", what)); }

// Frame 1 says one and two and plays on from frame 3, which says three and stops at frame 5,
// which says four; the frames between and after are never reached.
Bytes ChainFilm() {
  return SayingFilm(6, {Say("one").GetUrl("FSCommand:say", "two").GotoFrame(2).Play(), Say("skipped"),
                        Say("three").GotoFrame(4).Stop(), Say("skipped"), Say("four"), Say("past")});
}

// A title menu: frame 1 says "menu" and waits for a button that never comes.
Bytes MenuFilm() { return SayingFilm(6, {Say("menu").Stop(), Say("past")}); }

// Three frames that each say their number; the last stops.
Bytes CountFilm() { return SayingFilm(6, {Say("one"), Say("two"), Say("three").Stop()}); }

// A Flash 5 film keeping its score in a text field that starts at "0"; frame 1 says it.
Bytes ScoreFilm() {
  swf::TActionAsm say;
  say.Str("FSCommand:say").Get("score").OpWith(swf::kGetUrl2, {0}).Op(swf::kStop);
  TMovieWriter w(5, Stage(40, 30), 10);
  w.Tag(9, SetBackgroundColor(0x00FF00));
  swf::TEditText field;
  field.Bounds = {0, 200, 0, 100};
  field.Variable = "score";
  field.HasText = true;
  field.Text = "0";
  field.UseOutlines = false;
  w.Tag(37, swf::DefineEditText(1, field));
  w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  w.Tag(12, say.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// The script: open the film, let frames pass, play it; the film's "say" commands are written
// down in the order heard, and the game counts its own frames meanwhile.
std::string Script(const std::string& film, const std::string& beforePlay, const std::string& size) {
  return "@@top\r\n"
         "\\gvar,str,Heard,Score\r\n"
         "\\gvar,int,Played,Frames\r\n"
         "\\gvar,flash,Film\r\n"
         "\\scp,Film\r\n"
         "\\l,\"" + film + "\"\r\n"
         "\\pp,0,0\r\n"
         "\\ss," + size + "\r\n" +
         beforePlay +
         "\\scp\r\n"
         "\\wait,200\r\n"
         "\\scp,Film\r\n"
         "\\p\r\n"
         "\\?vv,\"score\"\r\n"
         "\\scp\r\n"
         "\\cal,Score=ResultStr[0]\r\n"
         "\\cal,Played=1\r\n"
         "@@idle\r\n"
         "\\cal,Frames=Frames+1\r\n"
         "\\wait,20\r\n"
         "\\jmp,@@idle\r\n"
         "@@!say\r\n"
         "\\cal,Heard=Heard+ParamStr[0]+\",\"\r\n"
         "\\ret\r\n"
         "@@reset\r\n"
         "\\jmp,@@top\r\n";
}

class FlashFilmHost : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    CurrentSystemData.Slot(ssFPSLimit) = 50;
    window_.w = 320;
    window_.h = 240;
    std::filesystem::create_directories(dir_ / "GameData/movie");
  }
  void Start(const Bytes& film, const std::string& beforePlay = "", const std::string& size = "80,60") {
    std::ofstream(dir_ / "GameData/movie/film.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    ASSERT_NO_FATAL_FAILURE(
        Mount({{"StartUp.s", Script("film.swf", beforePlay, size)}, {"SysStartUp.s", "@@x\r\n"}}));
    ASSERT_NO_FATAL_FAILURE(TControllerTest::Start());
  }
  int32_t Int(const char* name) { return QuietValue(*system_->GameThread, name).Number; }
  std::string Str(const char* name) { return QuietValue(*system_->GameThread, name).Text; }
  uint32_t Screen(int x, int y) {
    return system_->GameThread->Compositor->ScreenImage->GetPixel(x, y) & 0xFFFFFF;
  }
};

TEST_F(FlashFilmHost, TheFirstFrameSpeaksWhenPlayedAndItsStopHolds) {
  const struct {
    const char* name;
    Bytes film;
    const char* beforePlay;
    const char* heard;
    int32_t frame;
    const char* score;
  } cases[] = {
      {"two commands and a goto chain", ChainFilm(), "", "one,two,three,four,", 4, ""},
      {"a menu that stops at once", MenuFilm(), "", "menu,", 0, ""},
      // Sent to its third frame before it plays: what frames 1 and 3 said waits for the play.
      {"a goto of the script's first", CountFilm(), "\\sk,2\r\n", "one,three,", 2, ""},
      {"a Flash 5 score field", ScoreFilm(), "", "0,", 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(c.film, c.beforePlay));
    // Opened and waiting: hidden, and nothing heard.
    Ticks(5);
    EXPECT_EQ(Int("Played"), 0);
    EXPECT_EQ(Str("Heard"), "");
    EXPECT_FALSE(system_->Flash->Player.Visible);
    Ticks(30);
    ASSERT_EQ(Int("Played"), 1);
    EXPECT_EQ(Str("Heard"), c.heard);
    EXPECT_EQ(Str("Score"), c.score);
    EXPECT_EQ(system_->Flash->GetCurrentFrame(), c.frame);
    EXPECT_EQ(system_->Flash->GetState(), 1) << "stopped by its own actions";
    // Shown, and still where it stopped a second later, while the game goes on.
    const int32_t frames = Int("Frames");
    Ticks(50);
    EXPECT_EQ(Str("Heard"), c.heard);
    EXPECT_EQ(system_->Flash->GetCurrentFrame(), c.frame);
    EXPECT_GT(Int("Frames"), frames + 20);
    EXPECT_EQ(Screen(70, 50), 0x00FF00u);
    EXPECT_EQ(TakeErrors(), "");
    system_.reset();
  }
}

// A film raising 300 commands in its first frame: the game hears the first 256 in order, and
// one log line says the rest were dropped.
TEST_F(FlashFilmHost, CommandsPastTheQueuesBoundAreDroppedWithOneLine) {
  TActions many;
  for (int i = 0; i < 300; ++i) many.GetUrl("FSCommand:say", std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(Start(SayingFilm(6, {many.Stop()})));
  Ticks(40);
  const std::string heard = Str("Heard");
  EXPECT_EQ(std::count(heard.begin(), heard.end(), ','), 256);
  EXPECT_EQ(heard.substr(0, 6), "0,1,2,");
  EXPECT_NE(heard.find(",255,"), std::string::npos);
  EXPECT_EQ(heard.find(",256,"), std::string::npos);
  const std::string log = TakeErrors();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("film.swf"), std::string::npos) << log;
  EXPECT_NE(log.find("dropped"), std::string::npos) << log;
}

// 4,500 squares scaled to 5000 % over a film shown on the whole screen that moves one of them
// each frame: each picture is drawn up to the drawing bound, one log line says so, and the film
// and the game go on.
TEST_F(FlashFilmHost, AFramesDrawingStopsAtItsBoundAndTheGameGoesOn) {
  TMovieWriter w(6, Stage(40, 30), 10);
  w.Tag(32, DefineShape(3, 1, {0, 800, 0, 600}, SolidRect(0, 0, 800, 600, 0xFF0000FF)));
  for (int i = 1; i <= 4500; ++i) {
    TPlace p = PlaceAt(static_cast<uint16_t>(i), 1, -20000, -15000);
    p.Matrix.A = p.Matrix.D = 50;
    w.Tag(26, PlaceObject2(p));
  }
  w.ShowFrame();
  for (int f = 1; f < 8; ++f) {
    TPlace move = PlaceAt(4500, -1, -20000 + 20 * f, -15000);
    move.Move = true;
    move.Matrix.A = move.Matrix.D = 50;
    w.Tag(26, PlaceObject2(move));
    if (f == 7) w.Tag(12, TActions().Stop().Finish());
    w.ShowFrame();
  }
  ASSERT_NO_FATAL_FAILURE(Start(w.Finish(false), "", "320,240"));
  Ticks(30);
  ASSERT_EQ(Int("Played"), 1);
  const int32_t frames0 = Int("Frames");
  Ticks(30);
  // The film stepped on to its last frame, drawing a new picture each time, and the game
  // counted its frames all along.
  EXPECT_EQ(system_->Flash->GetCurrentFrame(), 7);
  EXPECT_GT(Int("Frames"), frames0 + 20);
  // What was drawn before the cut shows.
  EXPECT_EQ(Screen(40, 30), 0xFF0000u);
  const std::string log = TakeErrors();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("drawing"), std::string::npos) << log;
}

// A padded gradient whose square is a tenth of the stage's width: the stage's left part shows
// its first colour and the right part its last, as far out as they go.
TEST_F(FlashFilmHost, AGradientFillsAShapeTenTimesItsSize) {
  auto define = [](TMovieWriter& w) {
    TShapeBuilder s;
    TFill g;
    g.Type = 0x10;
    g.Matrix.A = g.Matrix.D = 40.0 / 16384;
    g.Matrix.Tx = 400;
    g.Matrix.Ty = 300;
    g.Stops = {{0, 0xFF0000FF}, {255, 0x0000FFFF}};
    s.Fills.push_back(g);
    s.Rect(0, 0, 800, 600, 1);
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 600}, s));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  };
  ASSERT_NO_FATAL_FAILURE(Start(SayingFilm(6, {TActions().Stop()}, define)));
  Ticks(40);
  ASSERT_EQ(Int("Played"), 1);
  // The stage at twice its size: 80 x 60 screen pixels, the gradient 8 of them wide.
  for (int y : {2, 30, 57}) {
    for (int x : {1, 20, 30}) EXPECT_EQ(Screen(x, y), 0xFF0000u) << x << "," << y;
    for (int x : {50, 60, 78}) EXPECT_EQ(Screen(x, y), 0x0000FFu) << x << "," << y;
  }
  EXPECT_EQ(TakeErrors(), "");
}

}  // namespace
}  // namespace zel::test
