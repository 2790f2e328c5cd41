// Films that load much or run many scripts, played through the Flash control: the pictures of
// every film alive are one budget, the loads of a frame share its budget, and a film's frames
// get a share of the main thread by a clock the test moves.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/shell/ErrorLog.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"
#include "tools/SwfHostileScripts.h"
#include "tools/SwfPictureWriter.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// The script clock, moved by the tests alone.
int64_t testNow = 0;
int64_t TestClock() { return testNow; }

// A lossless bitmap of w x h transparent pixels.
Bytes Lossless(uint16_t id, int w, int h) {
  const std::vector<uint8_t> zeros(size_t(w) * size_t(h) * 4, 0);
  uLongf n = compressBound(static_cast<uLong>(zeros.size()));
  Bytes z(n);
  compress2(z.data(), &n, zeros.data(), static_cast<uLong>(zeros.size()), 9);
  z.resize(n);
  TBitWriter t;
  t.U16(id);
  t.U8(5);
  t.U16(static_cast<uint16_t>(w));
  t.U16(static_cast<uint16_t>(h));
  t.Raw(z);
  return t.Take();
}

constexpr int kSide = 2048;  // the side of the tests' pictures
constexpr int64_t kPicture = int64_t{kSide} * kSide;

// A film of a frame for each script, holding so many pictures of kSide x kSide.
Bytes Film(const std::vector<A>& frames, int pictures = 0) {
  TMovieWriter w(8, Stage(40, 40), 10);
  for (int i = 0; i < pictures; ++i) w.Tag(36, Lossless(static_cast<uint16_t>(100 + i), kSide, kSide));
  for (const A& a : frames) {
    w.Tag(12, a.Finish());
    w.ShowFrame();
  }
  return w.Finish(true);
}

// _root.name
A& RootMember(A& a, const std::string& name) { return a.Get("_root").Str(name).Op(kGetMember); }

// name = name + 1, on the root.
A& CountUp(A& a, const std::string& name) {
  a.Get("_root").Str(name);
  RootMember(a, name).Op(kIncrement);
  return a.Op(kSetMember);
}

// Work under a script's budget, a quarter of it at least: a text of 32 KB copied again and again.
A& Spin(A& a) {
  const int64_t rounds = TSwfFilm::kActionBudget / 4 / (32768 / TSwfFilm::kBytesPerUnit);
  a.Set("s", "x");
  swf::hostile::Double(a, "s", 15);
  a.Set("i", 0).Label("spin");
  a.Str("t").Get("s").Str("y").Op(kAdd2).Op(kSetVariable);
  a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable);
  return a.Get("i").Num(static_cast<double>(rounds)).Op(kLess2).If("spin");
}

class SwfHostileLoad : public ::testing::Test {
 protected:
  SwfHostileLoad() : was_(TSwfFilm::ScriptClock) {
    ClearErrorLog();
    testNow = 0;
    TSwfFilm::ScriptClock = TestClock;
  }
  ~SwfHostileLoad() override { TSwfFilm::ScriptClock = was_; }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  TSwfFilm& Open(const Bytes& film) {
    EXPECT_TRUE(control_.Open(Write("film.swf", film)));
    control_.Play();
    auto* p = dynamic_cast<TSwfFilm*>(control_.Control.get());
    EXPECT_NE(p, nullptr);
    return *p;
  }
  // Ticks of the film's frame period, the clock moving with them.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      testNow += 100;
      control_.Tick(100);
    }
  }
  int Logged(const std::string& part) {
    int n = 0;
    for (const std::string& line : ErrorLines()) n += line.find(part) != std::string::npos;
    return n;
  }
  int64_t (*was_)();
  test::TTempDir dir_;
  TFlashPlayer control_;
};

// Pictures and films loaded into 20 clips (the film itself among them) are charged for their
// pixels with the player's film: those past the budget are refused with a line each, a frame's
// loads decode at most its share, and the clips removed give their pixels back.
TEST_F(SwfHostileLoad, ThePixelsOfEveryFilmAliveAreOneBudget) {
  Write("pic.png", EncodePng(kSide, kSide, std::vector<uint32_t>(size_t(kPicture), 0)));
  constexpr int kClips = 20;
  // Frame 1 loads the file into every clip (once: the films it loads count themselves in
  // instead); frame 2 removes the clips.
  auto load = [&](const std::string& file) {
    A a;
    RootMember(a, "started").If("done");
    a.Get("_root").Str("started").Int(1).Op(kSetMember);
    a.Get("_root").Str("came").Int(0).Op(kSetMember);
    for (int i = 0; i < kClips; ++i) {
      const std::string name = "c" + std::to_string(i);
      a.Int(i + 1).Str(name).Int(2).Get("this").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
      a.Str(file).Int(1).Get(name).Str("loadMovie").Op(kCallMethod).Op(kPop);
    }
    a.Jump("end").Label("done");
    CountUp(a, "came");
    return a.Label("end").Op(kStop);
  };
  A unload;
  for (int i = 0; i < kClips; ++i)
    unload.Int(0).Get("c" + std::to_string(i)).Str("removeMovieClip").Op(kCallMethod).Op(kPop);
  unload.Op(kStop);
  struct TCase {
    const char* What;
    const char* File;  // loaded into every clip
    int OwnPictures;   // of the player's film
    int Pictures;      // of the file loaded
  };
  const TCase cases[] = {
      {"a picture", "pic.png", 0, 1},
      {"a film the budget holds no whole number of", "pics.swf", 2, 3},
      {"the film itself", "film.swf", 2, 2},
  };
  A counted;
  CountUp(counted, "came").Op(kStop);
  Write("pics.swf", Film({counted}, 3));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ClearErrorLog();
    TSwfFilm& film = Open(Film({load(c.File), unload}, c.OwnPictures));
    const int64_t own = c.OwnPictures * kPicture, each = c.Pictures * kPicture;
    EXPECT_EQ(film.LivePixels(), own);
    Ticks(1);
    EXPECT_GT(film.LivePixels(), own);
    EXPECT_LE(film.LivePixels() - own, TSwfFilm::kFramePixels + each) << "one frame decodes its share";
    Ticks(15);
    const int64_t alive = (TSwfFilm::kMaxLivePixels - own) / each;
    ASSERT_LT(alive, kClips);
    EXPECT_EQ(film.LivePixels(), own + alive * each);
    // The films loaded count themselves in; the pictures show.
    int came = std::atoi(control_.GetVariable("came").c_str());
    for (int i = 0; i < kClips; ++i)
      came += control_.GetVariable("c" + std::to_string(i) + "._width") == std::to_string(kSide);
    EXPECT_EQ(came, alive);
    EXPECT_GE(Logged("budget"), 1);
    EXPECT_EQ(film.Halted(), "");
    control_.GotoFrame(1);
    Ticks(2);
    EXPECT_EQ(film.LivePixels(), own);
  }
}

// 64 handlers of one frame, each working just under a script's budget and asking again for
// what cannot come, share the frame's budget: the rest wait for the next frames, and none is
// stopped for good.
TEST_F(SwfHostileLoad, LoadHandlersShareTheFramesBudget) {
  constexpr int kLoads = 64;
  struct TCase {
    const char* What;
    std::function<void(A&, const A&)> Ask;  // sets up the loads with the handler
  };
  const TCase cases[] = {
      {"XML.onData",
       [](A& a, const A& handler) {
         for (int i = 0; i < kLoads; ++i) {
           const std::string x = "x" + std::to_string(i);
           a.Str(x).Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
           a.Get(x).Str("onData").Function("", {}, handler).Op(kSetMember);
           a.Str("missing.xml").Int(1).Get(x).Str("load").Op(kCallMethod).Op(kPop);
         }
       }},
      {"MovieClipLoader.onLoadError",
       [](A& a, const A& handler) {
         a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
         a.Get("l").Str("onLoadError").Function("", {"target"}, handler).Op(kSetMember);
         for (int i = 0; i < kLoads; ++i) {
           const std::string name = "c" + std::to_string(i);
           a.Int(i + 1).Str(name).Int(2).Get("this").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
           a.Get(name).Str("missing.swf").Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
         }
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    A handler;
    CountUp(handler, "runs");
    Spin(handler);
    if (std::string(c.What).rfind("XML", 0) == 0)
      handler.Str("missing.xml").Int(1).Get("this").Str("load").Op(kCallMethod).Op(kPop);
    else
      handler.Get("target").Str("missing.swf").Int(2).Get("_root").Str("l").Op(kGetMember)
          .Str("loadClip").Op(kCallMethod).Op(kPop);
    A first;
    first.Get("_root").Str("runs").Int(0).Op(kSetMember);
    c.Ask(first, handler);
    first.Op(kStop);
    TSwfFilm& film = Open(Film({first}));
    int before = 0;
    for (int tick = 0; tick < 6; ++tick) {
      Ticks(1);
      const int runs = std::stoi(control_.GetVariable("runs"));
      EXPECT_LE(runs - before, TSwfFilm::kFrameBudget / (TSwfFilm::kActionBudget / 4) + 1) << tick;
      before = runs;
    }
    EXPECT_GE(before, 5) << "the handlers go on, a few a frame";
    EXPECT_NE(film.ScriptStopped().find("together"), std::string::npos) << film.ScriptStopped();
    EXPECT_EQ(film.Halted(), "");
  }
}

// Many clips whose every frame costs the main thread much (by the clock the test moves) get
// half of it at most: the film slows and plays on; a light film is never held back.
TEST_F(SwfHostileLoad, AFilmsFramesGetAShareOfTheMainThread) {
  struct TCase {
    int Clips;
    bool Held;
  };
  for (const TCase& c : {TCase{400, true}, TCase{20, false}}) {
    SCOPED_TRACE(c.Clips);
    A first, tell;
    swf::hostile::ManyClips(first, c.Clips);
    tell.Str("t").Op(kTrace);
    first.Function("f", {}, tell);
    first.Set("i", 0).Label("each");
    first.Get("_root").Str("c").Get("i").Op(kAdd2).Op(kGetMember).Str("onEnterFrame").Get("f").Op(kSetMember);
    first.Str("i").Get("i").Op(kIncrement).Op(kSetVariable);
    first.Get("i").Num(c.Clips).Op(kLess2).If("each");
    first.Op(kStop);
    TSwfFilm& film = Open(Film({first}));
    int64_t traces = 0;
    // Every line the film traces takes a millisecond of the main thread.
    film.OnTrace = [&traces](const std::string&) {
      ++traces;
      ++testNow;
    };
    Ticks(1);
    const int64_t start = testNow, startTraces = traces;
    constexpr int kTicks = 200;
    Ticks(kTicks);
    const int64_t work = traces - startTraces, spent = testNow - start;
    const int64_t frames = work / c.Clips;
    if (c.Held) {
      EXPECT_GT(film.FramesWaited(), 0);
      EXPECT_LE(work * 100, spent * TSwfFilm::kSharePercent + TSwfFilm::kShareWindowMs * TSwfFilm::kSharePercent +
                                c.Clips * 100);
      EXPECT_GE(frames, kTicks / 8) << "the film plays on";
    } else {
      EXPECT_EQ(film.FramesWaited(), 0);
      EXPECT_EQ(frames, kTicks);
    }
  }
}

// Pointer handlers that cost the main thread much take their time from the same share as the
// frames: past it, input waits (a pointer's moves merged into one) and runs, in order and none
// lost, as the share comes back.
TEST_F(SwfHostileLoad, InputHandlersShareTheFramesShareOfTheMainThread) {
  constexpr int kTraces = 50;  // a millisecond each, by the clock the test moves
  A move, down, up, first;
  move.Set("j", 0).Label("l").Str("m").Op(kTrace);
  move.Str("j").Get("j").Op(kIncrement).Op(kSetVariable);
  move.Get("j").Num(kTraces).Op(kLess2).If("l");
  CountUp(move, "moves");
  down.Get("_root").Str("order");
  RootMember(down, "order").Str("d").Op(kAdd2).Op(kSetMember);
  up.Get("_root").Str("order");
  RootMember(up, "order").Str("u").Op(kAdd2).Op(kSetMember);
  first.Get("_root").Str("moves").Int(0).Op(kSetMember);
  first.Get("_root").Str("order").Str("").Op(kSetMember);
  first.Get("_root").Str("onMouseMove").Function("", {}, move).Op(kSetMember);
  first.Get("_root").Str("onMouseDown").Function("", {}, down).Op(kSetMember);
  first.Get("_root").Str("onMouseUp").Function("", {}, up).Op(kSetMember);
  first.Op(kStop);
  TSwfFilm& film = Open(Film({first}));
  int64_t traces = 0;
  film.OnTrace = [&traces](const std::string& line) {
    if (line == "m") {
      ++traces;
      ++testNow;
    }
  };
  Ticks(1);
  const int64_t start = testNow;
  constexpr int kTicks = 100, kMovesPerTick = 20;
  int sent = 0;
  for (int tick = 0; tick < kTicks; ++tick) {
    for (int i = 0; i < kMovesPerTick; ++i, ++sent) control_.PointerMove(sent % 40, 5, false);
    if (tick == kTicks / 2) {
      control_.PointerMove(1, 1, true);
      control_.PointerMove(1, 1, false);
    }
    Ticks(1);
  }
  const int64_t spent = testNow - start;
  EXPECT_LE(traces * 100, spent * TSwfFilm::kSharePercent + TSwfFilm::kShareWindowMs * TSwfFilm::kSharePercent +
                              kTraces * 100)
      << "handlers past the share";
  const int moves = std::stoi(control_.GetVariable("moves"));
  EXPECT_GE(moves, kTicks / 4) << "the handlers go on";
  EXPECT_LT(moves, sent / 2) << "moves waiting are merged";
  // The press and release made while input waited run once the share comes back, in order.
  for (int tick = 0; tick < 40 && control_.GetVariable("order") != "du"; ++tick) Ticks(1);
  EXPECT_EQ(control_.GetVariable("order"), "du");
  EXPECT_EQ(film.Halted(), "");
}

// Files are read from the film's folder, never through a link that leads out of it.
TEST_F(SwfHostileLoad, TheFolderReaderFollowsNoLinkOutOfTheFilmsFolder) {
  std::filesystem::create_directories(dir_ / "film");
  std::filesystem::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside" / "secret.txt") << "v=secret";
  std::ofstream(dir_ / "film" / "plain.txt") << "v=plain";
  std::error_code ec;
  std::filesystem::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "film" / "out.txt", ec);
  ASSERT_FALSE(ec);
  std::filesystem::create_symlink(dir_ / "film" / "plain.txt", dir_ / "film" / "in.txt", ec);
  std::filesystem::create_directory_symlink(dir_ / "outside", dir_ / "film" / "away", ec);
  ASSERT_FALSE(ec);
  struct TCase {
    const char* Url;
    const char* Expected;
  };
  for (const TCase& c : {TCase{"plain.txt", "plain"}, TCase{"in.txt", "plain"}, TCase{"out.txt", ""},
                         TCase{"away/secret.txt", ""}, TCase{"../outside/secret.txt", ""}}) {
    SCOPED_TRACE(c.Url);
    A a;
    a.Int(1).Str("c").Int(2).Get("this").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
    a.Str(c.Url).Str("c").OpWith(kGetUrl2, {0xC0});
    a.Op(kStop);
    const Bytes film = Film({a});
    std::ofstream(dir_ / "film" / "film.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    ASSERT_TRUE(control_.Open((dir_ / "film" / "film.swf").string()));
    control_.Play();
    Ticks(3);
    EXPECT_EQ(control_.GetVariable("c.v"), c.Expected);
  }
}

}  // namespace
}  // namespace zel::swftest
