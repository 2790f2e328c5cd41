// Films whose few actions do much work (long texts, long arrays, many clips), through the
// engine's Flash control: the script stops at its budget (or the film at a bound of what it
// keeps) with one log line, having done no more rounds than the budget allows, and the control
// goes on playing other films.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <fstream>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/shell/ErrorLog.h"
#include "support/ResidentWatch.h"
#include "support/TempDir.h"
#include "tools/SwfHostileScripts.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

using test::TResidentWatch;

// The watch the checks below rely on sees a case's growth although an earlier case rose higher.
TEST(ResidentWatch, SeesGrowthBelowAnEarlierPeak) {
  // Fresh pages made resident and given back, past the heap's free memory.
  auto touch = [](size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    std::memset(block, 1, bytes);
    munmap(block, bytes);
    return true;
  };
  ASSERT_TRUE(touch(size_t{96} << 20));
  TResidentWatch watch;
  if (!watch.Reset()) GTEST_SKIP() << "this kernel does not set its resident peak back";
  ASSERT_TRUE(touch(size_t{32} << 20));
  EXPECT_GE(watch.GrowthKb(), 30 * 1024);
}

// A 40 x 40 film of version 7 at 10 frames a second: sprite 2 (a square) exported as "clip"
// and placed as "s", the script in the first frame, a second frame.
Bytes ScriptFilm(const A& script) {
  TMovieWriter w(7, Stage(40, 40), 10);
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("clip");
  w.Tag(56, ex.Take());
  TPlace s = PlaceAt(1, 2);
  s.Name = "s";
  w.Tag(26, PlaceObject2(s));
  w.Tag(12, script.Finish());
  w.ShowFrame();
  w.ShowFrame();
  return w.Finish(false);
}

class SwfWork : public ::testing::Test {
 protected:
  SwfWork() {
    ClearErrorLog();
    control_.OnFSCommand = [this](const std::string& c, const std::string& a) { heard_.push_back(c); };
  }
  std::string Write(const std::string& name, const Bytes& film) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    return path.string();
  }
  // After a film stopped: an honest one opened in the same control plays and is heard.
  void ExpectHonestFilmPlays() {
    A a;
    a.FsCommand("ok", "");
    ASSERT_TRUE(control_.Open(Write("honest.swf", ScriptFilm(a))));
    control_.Play();
    control_.Tick(100);
    EXPECT_EQ(heard_, std::vector<std::string>{"ok"});
    heard_.clear();
  }
  test::TTempDir dir_;
  TFlashPlayer control_;
  std::vector<std::string> heard_;
};

TEST_F(SwfWork, ActionsThatBuildOrWalkMuchAreChargedByTheirSize) {
  int index = 0;
  for (const THostileScript& c : HostileScripts()) {
    SCOPED_TRACE(c.Name);
    ClearErrorLog();
    TResidentWatch watch;
    const std::string name = "hostile" + std::to_string(index++) + ".swf";
    ASSERT_TRUE(control_.Open(Write(name, ScriptFilm(c.Script))));
    control_.Play();
    for (int i = 0; i < 4; ++i) control_.Tick(100);
    ASSERT_TRUE(control_.Control);
    const std::string why =
        control_.Control->Halted().empty() ? control_.Control->ScriptStopped() : control_.Control->Halted();
    EXPECT_FALSE(why.empty());
    EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    EXPECT_FALSE(control_.IsPlaying());
    const std::string rounds = control_.GetVariable("n");
    ASSERT_FALSE(rounds.empty());
    EXPECT_LE(std::stoi(rounds), c.MaxRounds) << "rounds done before the film stopped";
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_NE(ErrorLines()[0].find(name), std::string::npos) << ErrorLines()[0];
    EXPECT_LT(watch.GrowthKb(), 400 * 1024) << "grown by more than a few hundred MB";
    control_.Reset();
    ExpectHonestFilmPlays();
    EXPECT_EQ(ErrorLines().size(), 1u);
  }
}

// Work spread over frames: each frame keeps one more long array. The budget of a frame never
// runs out; the bound on what stays alive stops the film.
TEST_F(SwfWork, ElementsKeptFrameAfterFrameAreBounded) {
  // keep[keep.length] = Array.apply(null, new Array(65536)): new Array(n) alone holds only
  // holes; given as arguments they become elements.
  A keep;
  keep.Get("keep").Get("keep").Str("length").Op(kGetMember);
  keep.Num(65536).Int(1).Str("Array").Op(kNewObject).Null().Int(2).Get("Array").Str("apply").Op(kCallMethod);
  keep.Op(kSetMember);
  A a;
  a.Str("keep").Int(0).Op(kInitArray).Op(kSetVariable);
  a.Get("_root").Str("onEnterFrame").Function("", {}, keep).Op(kSetMember).Op(kStop);
  TResidentWatch watch;
  ASSERT_TRUE(control_.Open(Write("keeper.swf", ScriptFilm(a))));
  control_.Play();
  for (int i = 0; i < 200 && control_.Control->Halted().empty(); ++i) control_.Tick(100);
  EXPECT_NE(control_.Control->Halted().find("elements"), std::string::npos) << control_.Control->Halted();
  const int kept = std::stoi(control_.GetVariable("keep.length"));
  EXPECT_GT(kept, 8) << "honest amounts are kept";
  EXPECT_LT(kept, 64);
  EXPECT_EQ(ErrorLines().size(), 1u);
  EXPECT_LT(watch.GrowthKb(), 400 * 1024);
  control_.Reset();
  ExpectHonestFilmPlays();
}

// Honest films that build a fair amount in one frame, or take many small steps, are not
// stopped.
TEST_F(SwfWork, HonestWorkWithinAFramePlays) {
  using namespace hostile;
  const std::pair<const char*, std::function<void(A&)>> cases[] = {
      {"a 16 KB text and its search",
       [](A& a) {
         a.Set("s", "ab");
         Double(a, "s", 13);
         a.Str("r").Str("ba").Int(1);
         Call(a, "s", "lastIndexOf").Op(kSetVariable);
       }},
      {"a 2,000-element array sorted and joined",
       [](A& a) {
         a.Str("a").Int(0).Op(kInitArray).Op(kSetVariable).Set("i", 0).Label("fill");
         a.Get("a").Get("i").Num(2000).Get("i").Op(kSubtract).Op(kSetMember);
         a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(2000).Op(kLess2).If("fill");
         a.Num(16).Int(1);
         Call(a, "a", "sort").Op(kPop);
         a.Str("r").Str(",").Int(1);
         Call(a, "a", "join").Str("length").Op(kGetMember).Op(kSetVariable);
       }},
      {"500 clips", [](A& a) { ManyClips(a, 500); a.Set("r", "made"); }},
      {"two million small steps",
       [](A& a) {
         a.Set("i", 0).Label("step");
         a.Str("s").Get("i").Int(2).Op(kMultiply).Int(1).Op(kAdd2).Op(kSetVariable);
         a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(150000).Op(kLess2).If("step");
         a.Set("r", "done");
       }},
      {"80,000 objects made and dropped",
       [](A& a) {
         a.Set("i", 0).Label("make");
         a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
         a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(80000).Op(kLess2).If("make");
         a.Set("r", "done");
       }},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    ClearErrorLog();
    A a;
    script(a);
    ASSERT_TRUE(control_.Open(Write("honest-work.swf", ScriptFilm(a))));
    control_.Play();
    control_.Tick(100);
    EXPECT_TRUE(control_.Control->Halted().empty()) << control_.Control->Halted();
    EXPECT_FALSE(control_.GetVariable("r").empty());
    EXPECT_EQ(ErrorLines().size(), 0u);
  }
}

}  // namespace
}  // namespace zel::swftest
