// The Flash control as the engine drives it: a film file opened, played and ticked.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/shell/ErrorLog.h"
#include "support/TempDir.h"
#include "tools/DemoFilm.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

class FlashControl : public ::testing::Test {
 protected:
  FlashControl() {
    ClearErrorLog();
    control_.OnFSCommand = [this](const std::string& c, const std::string& a) {
      heard_.push_back(c + "(" + a + ")");
    };
  }
  std::string Write(const std::string& name, const Bytes& film) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    return path.string();
  }
  std::string Log() {
    std::string s;
    for (const auto& l : ErrorLines()) s += l + "\n";
    return s;
  }
  test::TTempDir dir_;
  TFlashPlayer control_;
  std::vector<std::string> heard_;
};

// Films of version 9 and later without the ActionScript 3 flag hold ActionScript 1/2 and
// play, compressed or not, with their sprites' frames even where a sprite lacks its end tag.
TEST_F(FlashControl, LaterVersionsWithoutActionScript3Play) {
  for (uint8_t version : {9, 10, 15, 32}) {
    SCOPED_TRACE(int(version));
    TTagList inner;
    inner.Tag(12, TActions().GetUrl("FSCommand:sprite", "1").Finish());
    inner.ShowFrame();
    inner.Tag(12, TActions().GetUrl("FSCommand:sprite", "2").Finish());
    inner.ShowFrame();
    Bytes body = inner.Finish();
    body.resize(body.size() - 2);  // no end tag
    TMovieWriter w(version, Stage(20, 20), 10);
    w.Tag(69, {0x01, 0, 0, 0});
    w.Tag(39, DefineSprite(1, 2, body));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    w.Tag(12, TActions().GetUrl("FSCommand:root", "1").Stop().Finish());
    w.ShowFrame();
    ClearErrorLog();
    heard_.clear();
    ASSERT_TRUE(control_.Open(Write("later.swf", w.Finish(version % 2 == 0))));
    ASSERT_TRUE(control_.Control) << Log();
    EXPECT_EQ(control_.Control->FilmVersion(), version);
    control_.Play();
    // The sprite cut short plays its frames once and stays on its last.
    for (int i = 0; i < 4; ++i) control_.Tick(100);
    EXPECT_EQ(heard_, (std::vector<std::string>{"sprite(1)", "root(1)", "sprite(2)"}));
    EXPECT_TRUE(ErrorLines().empty()) << Log();
    control_.Reset();
  }
}

TEST_F(FlashControl, FirstFrameActionsRunAtTheFirstTickNotInOpen) {
  // Frame 1 says hello and jumps on to frame 3 playing; frame 4 stops.
  TMovieWriter w(6, Stage(20, 20), 10);
  w.Tag(12, TActions().GetUrl("FSCommand:hello", "1").PushNumber(3).GotoFrame2(true).Finish());
  w.ShowFrame();
  w.ShowFrame();
  w.ShowFrame();
  w.Tag(12, TActions().Stop().Finish());
  w.ShowFrame();
  w.ShowFrame();
  const std::string path = Write("first.swf", w.Finish(false));
  // Open and play in one step, as scripts do.
  ASSERT_TRUE(control_.Open(path));
  ASSERT_TRUE(control_.Control);
  EXPECT_EQ(control_.GetCurrentFrame(), 0);
  control_.Play();
  EXPECT_TRUE(heard_.empty());
  control_.Tick(20);
  EXPECT_EQ(heard_, std::vector<std::string>{"hello(1)"});
  EXPECT_EQ(control_.GetCurrentFrame(), 2) << "the frame-1 goto is not undone by the open";
  EXPECT_TRUE(control_.IsPlaying());
  for (int i = 0; i < 10; ++i) control_.Tick(100);
  EXPECT_EQ(control_.GetCurrentFrame(), 3);
  EXPECT_EQ(heard_.size(), 1u);
  EXPECT_EQ(Log(), "");
}

// A film opened and not yet played rests before its first frame, whatever ticks pass; what a
// goto of the host's makes it say waits for the handler playing hands over, in order; and a
// stop() in the first frame holds against the host's play.
TEST_F(FlashControl, AFilmRestsUntilPlayedAndKeepsWhatItSaidBefore) {
  // Frame 1 says one, sets "seen" and stops; frame 3 says three; frame 4 says four.
  TMovieWriter w(6, Stage(20, 20), 10);
  w.Tag(12, TActions().GetUrl("FSCommand:one", "1").PushString("seen").PushString("yes").Op(0x1D)
                .Stop().Finish());
  w.ShowFrame();
  w.ShowFrame();
  w.Tag(12, TActions().GetUrl("FSCommand:three", "3").Finish());
  w.ShowFrame();
  w.Tag(12, TActions().GetUrl("FSCommand:four", "4").Finish());
  w.ShowFrame();
  const std::string path = Write("rest.swf", w.Finish(false));

  ASSERT_TRUE(control_.Open(path));
  for (int i = 0; i < 5; ++i) control_.Tick(100);
  EXPECT_FALSE(control_.Control->Entered());
  EXPECT_EQ(control_.GetVariable("seen"), "");
  // Sent to the third frame before playing: frames 1 and 3 speak, and are kept.
  control_.GotoFrame(2);
  for (int i = 0; i < 5; ++i) control_.Tick(100);
  EXPECT_TRUE(heard_.empty());
  control_.Play();
  control_.Tick(20);
  EXPECT_EQ(heard_, (std::vector<std::string>{"one(1)", "three(3)"}));
  control_.Tick(100);
  EXPECT_EQ(heard_.back(), "four(4)") << "played on from where the host sent it";

  // Played from its rest: the first frame's stop() holds.
  heard_.clear();
  ASSERT_TRUE(control_.Open(path));
  for (int i = 0; i < 3; ++i) control_.Tick(100);
  control_.Play();
  for (int i = 0; i < 10; ++i) control_.Tick(100);
  EXPECT_EQ(heard_, std::vector<std::string>{"one(1)"});
  EXPECT_EQ(control_.GetCurrentFrame(), 0);
  EXPECT_FALSE(control_.IsPlaying());
  EXPECT_EQ(control_.GetVariable("seen"), "yes");
  EXPECT_EQ(Log(), "");
}

// Commands past the queue's bound are dropped, with one line in the log for the film.
TEST_F(FlashControl, CommandsPastTheQueuesBoundAreDroppedAndSaidOnce) {
  TMovieWriter w(6, Stage(20, 20), 10);
  for (int frame = 0; frame < 2; ++frame) {
    TActions a;
    for (int i = 0; i < 300; ++i) a.GetUrl("FSCommand:n", std::to_string(i));
    w.Tag(12, a.Finish());
    w.ShowFrame();
  }
  ASSERT_TRUE(control_.Open(Write("many.swf", w.Finish(false))));
  control_.Play();
  control_.Tick(20);
  ASSERT_EQ(heard_.size(), TSwfFilm::kMaxQueuedCommands);
  EXPECT_EQ(heard_.front(), "n(0)");
  EXPECT_EQ(heard_.back(), "n(255)");
  ASSERT_EQ(ErrorLines().size(), 1u) << Log();
  EXPECT_NE(ErrorLines()[0].find("many.swf"), std::string::npos);
  EXPECT_NE(ErrorLines()[0].find("dropped"), std::string::npos);
  control_.Tick(100);
  EXPECT_EQ(heard_.size(), 2 * TSwfFilm::kMaxQueuedCommands);
  EXPECT_EQ(ErrorLines().size(), 1u) << "said once";
}

TEST_F(FlashControl, TheDemoFilmPlaysToItsEndAtTheEnginesFrameRate) {
  ASSERT_TRUE(control_.Open(Write("title.swf", swf::DemoFilm())));
  control_.Play();
  for (int i = 0; i < 60 * 20 && heard_.empty(); ++i) control_.Tick(16);
  EXPECT_EQ(heard_, std::vector<std::string>{"filmend(done)"});
  EXPECT_EQ(control_.GetCurrentFrame(), control_.GetTotalFrames() - 1);
}

TEST_F(FlashControl, SpritesAnimateUnderAStoppedRoot) {
  // A one-frame root that stops, holding a sprite of four frames that counts them.
  TTagList inner;
  for (int i = 0; i < 4; ++i) {
    inner.Tag(12, TActions().PushString("/:seen").PushNumber(i + 1).Op(0x1D).Finish());
    inner.ShowFrame();
  }
  TMovieWriter w(6, Stage(20, 20), 10);
  w.Tag(39, DefineSprite(1, 4, inner.Finish()));
  w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  w.Tag(12, TActions().Stop().Finish());
  w.ShowFrame();
  ASSERT_TRUE(control_.Open(Write("child.swf", w.Finish(false))));
  control_.Play();
  control_.Tick(20);
  EXPECT_EQ(control_.GetVariable("seen"), "1");
  EXPECT_FALSE(control_.IsPlaying());
  control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("seen"), "2");
  control_.Tick(100);
  control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("seen"), "4");
  control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("seen"), "1") << "the sprite loops";
}

// Films the control cannot play, and films that go past a limit: each opens (the game goes
// on), says why in one log line, and answers as a film that is not playing.
TEST_F(FlashControl, UnplayableAndHostileFilmsSayWhyOnce) {
  auto selfPlacing = [] {
    // 50 bytes or so: a sprite whose first frame places itself, twice.
    TTagList inner;
    inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    inner.Tag(26, PlaceObject2(PlaceAt(2, 1)));
    inner.ShowFrame();
    TMovieWriter w(6, Stage(20, 20), 10);
    w.Tag(39, DefineSprite(1, 1, inner.Finish()));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    w.ShowFrame();
    return w.Finish(false);
  };
  auto eachOther = [] {
    TTagList a, b;
    a.Tag(26, PlaceObject2(PlaceAt(1, 2)));
    a.Tag(26, PlaceObject2(PlaceAt(2, 2)));
    a.ShowFrame();
    b.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    b.Tag(26, PlaceObject2(PlaceAt(2, 1)));
    b.ShowFrame();
    TMovieWriter w(6, Stage(20, 20), 10);
    w.Tag(39, DefineSprite(1, 1, a.Finish()));
    w.Tag(39, DefineSprite(2, 1, b.Finish()));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    w.ShowFrame();
    return w.Finish(false);
  };
  auto version = [](uint8_t v) {
    TMovieWriter w(v, Stage(20, 20), 10);
    w.ShowFrame();
    return w.Finish(false);
  };
  // FileAttributes saying ActionScript 3.
  auto as3 = [](uint8_t v) {
    TMovieWriter w(v, Stage(20, 20), 10);
    w.Tag(69, {0x08, 0, 0, 0});
    w.ShowFrame();
    return w.Finish(false);
  };
  auto noEnd = [&] {
    Bytes film = version(6);
    film.resize(film.size() - 2);  // the end tag
    film[4] = static_cast<uint8_t>(film.size());
    return film;
  };
  auto endless = [] {
    TMovieWriter w(6, Stage(20, 20), 10);
    w.Tag(12, TActions().Jump(-5).Finish());
    w.ShowFrame();
    return w.Finish(false);
  };
  struct TCase {
    const char* name;
    Bytes film;
    bool control;     // a control exists (the film was read)
    const char* why;  // in the log line
    bool halts = true;  // the film stops for good (else only its script)
  };
  const TCase cases[] = {
      {"self.swf", selfPlacing(), true, "stopped"},
      {"pair.swf", eachOther(), true, "stopped"},
      {"endless.swf", endless(), true, "stopped", false},
      {"nine.swf", as3(9), false, "ActionScript 3"},
      {"ten.swf", as3(10), false, "ActionScript 3"},
      {"noend.swf", noEnd(), false, "not played"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearErrorLog();
    ASSERT_TRUE(control_.Open(Write(c.name, c.film)));
    EXPECT_EQ(control_.Control != nullptr, c.control);
    control_.Play();
    for (int i = 0; i < 5; ++i) control_.Tick(100);
    EXPECT_FALSE(control_.IsPlaying());
    ASSERT_EQ(ErrorLines().size(), 1u) << Log();
    EXPECT_NE(ErrorLines()[0].find(c.name), std::string::npos);
    EXPECT_NE(ErrorLines()[0].find(c.why), std::string::npos);
    if (c.control) {
      EXPECT_EQ(control_.Control->Halted().empty(), !c.halts) << control_.Control->Halted();
    }
    control_.Reset();
  }
}

// The engine polls the pointer: the film hears a move only when the pointer moved. A move the
// platform reports is heard even to where the pointer was.
TEST_F(FlashControl, PolledPointerMovesOnlyWhenItMoved) {
  TMovieWriter w(8, Stage(20, 20), 10);
  TActionAsm a, move;
  move.FsCommand("move", "1");
  a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
  a.Get("o").Str("onMouseMove").Function("", {}, move).Op(kSetMember);
  a.Get("o").Int(1).Get("Mouse").Str("addListener").Op(kCallMethod).Op(kPop);
  a.Op(kStop);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  ASSERT_TRUE(control_.Open(Write("pointer.swf", w.Finish(false))));
  control_.SetSize(20, 20);
  control_.Play();
  control_.Tick(100);
  control_.Pointer(5, 5, false);
  control_.Pointer(5, 5, false);
  control_.Tick(100);
  EXPECT_EQ(heard_.size(), 1u) << "one move while the pointer stayed";
  control_.PointerMove(5, 5, false);
  control_.Pointer(6, 5, false);
  control_.Tick(100);
  EXPECT_EQ(heard_.size(), 3u);
}

}  // namespace
}  // namespace zel::swftest
