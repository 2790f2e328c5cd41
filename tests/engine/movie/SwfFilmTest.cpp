#include <gtest/gtest.h>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel {
namespace {

using namespace swftest;

// The script clock stands still in these tests: only the work counted stops a script, the same
// on any machine.
int64_t StillClock() { return 0; }
const bool kClockStill = [] {
  TSwfFilm::ScriptClock = StillClock;
  return true;
}();

// A film of n frames; frame i runs the given actions (when any) and has a label "f<i>".
Bytes Frames(int n, const std::map<int, Bytes>& actions, uint8_t version = 6,
             const std::function<void(TMovieWriter&)>& first = {}) {
  TMovieWriter w(version, Stage(40, 40), 10);
  if (first) first(w);
  for (int i = 0; i < n; ++i) {
    w.Tag(43, FrameLabel("f" + std::to_string(i)));
    auto it = actions.find(i);
    if (it != actions.end()) w.Tag(12, it->second);
    w.ShowFrame();
  }
  return w.Finish(false);
}

TEST(SwfFilmTest, FramesStopPlayGotoAndLabels) {
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Frames(5, {{3, TActions().Stop().Finish()}})));
  EXPECT_EQ(p.TotalFrames(), 5);
  EXPECT_EQ(p.CurrentFrame(), 0);
  EXPECT_EQ(p.FramePeriodMs(), 100);
  p.Play();
  p.Advance(99);
  EXPECT_EQ(p.CurrentFrame(), 0);
  p.Advance(1);
  EXPECT_EQ(p.CurrentFrame(), 1);
  p.Advance(1000);  // a long pause is not caught up beyond a few frames; frame 3 stops
  EXPECT_EQ(p.CurrentFrame(), 3);
  EXPECT_FALSE(p.IsPlaying());
  p.GotoFrame(1);
  EXPECT_EQ(p.CurrentFrame(), 1);
  p.GotoFrame(99);
  EXPECT_EQ(p.CurrentFrame(), 4);
  p.GotoFrame(-5);
  EXPECT_EQ(p.CurrentFrame(), 0);
  // Without looping the film halts on its last frame.
  p.GotoFrame(4);
  p.Play();
  p.StepFrame();
  EXPECT_EQ(p.CurrentFrame(), 4);
  EXPECT_FALSE(p.IsPlaying());
  p.Rewind();
  EXPECT_EQ(p.CurrentFrame(), 0);
  EXPECT_FALSE(p.IsPlaying());

  // Going to a label from the film's own actions.
  ASSERT_TRUE(p.Load(Frames(5, {{1, TActions().GotoLabel("f4").Finish()}})));
  p.Play();
  p.StepFrame();
  EXPECT_EQ(p.CurrentFrame(), 4);
  EXPECT_FALSE(p.IsPlaying());
}

TEST(SwfFilmTest, DisplayListFollowsTheTimeline) {
  TMovieWriter w(6, Stage(40, 40), 10);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0xFF0000FF)));
  w.ShowFrame();
  w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  w.ShowFrame();
  w.Tag(28, RemoveObject2(1));
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  auto centre = [&] { return Render(p, 40, 40)[20 * 40 + 20]; };
  EXPECT_EQ(centre(), 0xFFFFFFFFu);
  p.GotoFrame(1);
  EXPECT_EQ(centre(), 0xFFFF0000u);
  p.GotoFrame(2);
  EXPECT_EQ(centre(), 0xFFFFFFFFu);
  p.GotoFrame(1);  // backwards: built again from the first frame
  EXPECT_EQ(centre(), 0xFFFF0000u);
}

TEST(SwfFilmTest, SpritesRunTheirOwnTimelines) {
  TSwfFilm p;
  auto film = Frames(1, {}, 6, [](TMovieWriter& w) {
    TTagList inner;
    for (int i = 0; i < 3; ++i) {
      inner.Tag(12, TActions().PushString("/:count").PushString("/:count").Op(0x1C)
                        .PushNumber(1).Op(0x0A).Op(0x1D).Finish());
      inner.ShowFrame();
    }
    w.Tag(39, DefineSprite(1, 3, inner.Finish()));
    TPlace named = PlaceAt(1, 1);
    named.Name = "spin";
    w.Tag(26, PlaceObject2(named));
  });
  ASSERT_TRUE(p.Load(film));
  EXPECT_EQ(p.GetVariable("count"), "1");
  p.Play();
  for (int i = 0; i < 4; ++i) p.StepFrame();
  // The root stays on its single frame; the sprite loops through its three.
  EXPECT_EQ(p.GetVariable("/:count"), "5");
  EXPECT_EQ(p.GetVariable("_root.count"), "5");
}

TEST(SwfFilmTest, VariablesFromTheFilmAndTheHost) {
  // Frame 0: x = "a" + y (strings); z = 2 * 3 + 1; c = (z < 10); s = substring("hello", 2, 3).
  TActions a;
  a.PushString("x").PushString("a").PushString("y").Op(0x1C).Op(0x21).Op(0x1D);
  a.PushString("z").PushNumber(2).PushNumber(3).Op(0x0C).PushNumber(1).Op(0x0A).Op(0x1D);
  a.PushString("c").PushString("z").Op(0x1C).PushNumber(10).Op(0x0F).Op(0x1D);
  a.PushString("s").PushString("hello").PushNumber(2).PushNumber(3).Op(0x15).Op(0x1D);
  a.ConstantPool({"pooled", "value"}).PushConstant(0).PushConstant(1).Op(0x1D);
  a.PushString("q").PushNumber(1).PushNumber(0).Op(0x0D).Op(0x1D);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Frames(2, {{1, a.Finish()}}, 4)));
  p.SetVariable("y", "b");
  p.GotoFrame(1);
  EXPECT_EQ(p.GetVariable("x"), "ab");
  EXPECT_EQ(p.GetVariable("/:z"), "7");
  EXPECT_EQ(p.GetVariable("_root.c"), "1");  // a Flash 4 film compares to numbers
  EXPECT_EQ(p.GetVariable("s"), "ell");
  EXPECT_EQ(p.GetVariable("pooled"), "value");
  EXPECT_EQ(p.GetVariable("q"), "#ERROR#");
  EXPECT_EQ(p.GetVariable("nothing"), "");
  EXPECT_EQ(p.GetVariable("/missing/path:x"), "");
  // A later version compares to booleans.
  ASSERT_TRUE(p.Load(Frames(2, {{1, a.Finish()}}, 6)));
  p.GotoFrame(1);
  EXPECT_EQ(p.GetVariable("c"), "true");
}

TEST(SwfFilmTest, JumpsAndConditions) {
  // i = 0; while (i < 5) i = i + 1;  (If jumps over the loop's end when the test fails.)
  TActions body;
  body.PushString("i").PushString("i").Op(0x1C).PushNumber(1).Op(0x0A).Op(0x1D);
  TActions test;
  test.PushString("i").Op(0x1C).PushNumber(5).Op(0x0F).Op(0x12);
  const int16_t bodySize = static_cast<int16_t>(body.Size());
  TActions a;
  a.PushString("i").PushNumber(0).Op(0x1D);
  TActions loop = test;
  loop.If(static_cast<int16_t>(bodySize + 5));
  Bytes all = a.Finish();
  all.pop_back();
  Bytes l = loop.Finish();
  l.pop_back();
  Bytes b = body.Finish();
  b.pop_back();
  const int16_t back = static_cast<int16_t>(-(static_cast<int>(l.size() + b.size()) + 5));
  Bytes j = TActions().Jump(back).Finish();
  all.insert(all.end(), l.begin(), l.end());
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), j.begin(), j.end());
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Frames(1, {{0, all}})));
  EXPECT_EQ(p.GetVariable("i"), "5");
}

TEST(SwfFilmTest, EndlessLoopEndsAtTheBudget) {
  // Jump to itself forever, then an FSCommand that is never reached.
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Frames(2, {{1, TActions().Jump(-5).GetUrl("FSCommand:x", "").Finish()}})));
  p.GotoFrame(1);
  EXPECT_TRUE(p.TakeCommands().empty());
  EXPECT_EQ(p.CurrentFrame(), 1);
}

// A clock that moves a millisecond each time it is read.
int64_t clockReads = 0;
int64_t MovingClock() { return ++clockReads; }

TEST(SwfFilmTest, EndlessLoopEndsAtItsTimeThoughItsWorkIsWithinTheBudget) {
  clockReads = 0;
  TSwfFilm::ScriptClock = MovingClock;
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Frames(2, {{1, TActions().Jump(-5).GetUrl("FSCommand:x", "").Finish()}})));
  p.GotoFrame(1);
  TSwfFilm::ScriptClock = StillClock;
  EXPECT_TRUE(p.TakeCommands().empty());
  EXPECT_NE(p.ScriptStopped().find("longer than 200 ms"), std::string::npos) << p.ScriptStopped();
  // Read once as the script began, then once every so much work past the untimed part.
  EXPECT_LT(TSwfFilm::kUntimedUnits + clockReads * TSwfFilm::kClockUnits, TSwfFilm::kActionBudget);
  EXPECT_GT(clockReads, TSwfFilm::kScriptMs);
}

// Honest loops of millions of actions finish within one frame: a timeline variable counted up,
// registers counted up, a million calls of a function.
TEST(SwfFilmTest, HonestLoopsOfMillionsOfActionsFinish) {
  using A = TActionAsm;
  constexpr int kRounds = 1000000;
  constexpr uint16_t kByRegisters = kSuppressThis | kSuppressArguments | kSuppressSuper;
  A timeline;
  timeline.Set("i", 0).Label("top");
  timeline.Str("i").Get("i").Int(1).Op(kAdd2).Op(kSetVariable);
  timeline.Get("i").Int(kRounds).Op(kLess2).If("top");
  timeline.Str("r").Get("i").Op(kSetVariable);
  A count;
  count.Int(0).StoreRegister(2).Op(kPop).Label("top");
  count.Reg(2).Int(1).Op(kAdd2).StoreRegister(2).Op(kPop);
  count.Reg(2).Reg(1).Op(kLess2).If("top").Reg(2).Op(kReturn);
  A registers;
  registers.Function2("f", {{1, "n"}}, 3, kByRegisters, count);
  registers.Str("r").Int(kRounds).Int(1).Str("f").Op(kCallFunction).Op(kSetVariable);
  A g, h;
  g.Str("k").Reg(1).Op(kAdd2).Op(kReturn);
  h.Int(0).StoreRegister(2).Op(kPop).Label("top");
  h.Reg(2).Int(1).Str("g").Op(kCallFunction).StoreRegister(3).Op(kPop);
  h.Reg(2).Int(1).Op(kAdd2).StoreRegister(2).Op(kPop);
  h.Reg(2).Reg(1).Op(kLess2).If("top").Reg(3).Op(kReturn);
  A calls;
  calls.Function2("g", {{1, "n"}}, 2, kByRegisters, g).Function2("h", {{1, "n"}}, 4, kByRegisters, h);
  calls.Str("r").Int(kRounds).Int(1).Str("h").Op(kCallFunction).Op(kSetVariable);
  const struct {
    const char* name;
    const A& script;
    std::string expect;
  } cases[] = {{"timeline variable", timeline, std::to_string(kRounds)},
               {"registers", registers, std::to_string(kRounds)},
               {"calls", calls, "k" + std::to_string(kRounds - 1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Frames(1, {{0, c.script.Finish()}}, 8)));
    EXPECT_EQ(p.GetVariable("r"), c.expect);
    EXPECT_EQ(p.ScriptStopped(), "");
  }
}

TEST(SwfFilmTest, FSCommandsAreQueuedForTheHost) {
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Frames(3, {{1, TActions().GetUrl("FSCommand:next", "3").Finish()},
                                {2, TActions().PushString("FSCommand:end").PushString("a b")
                                        .GetUrl2(0).PushString("http://x/").PushString("_blank")
                                        .GetUrl2(0).Finish()}})));
  p.Play();
  EXPECT_TRUE(p.TakeCommands().empty());
  p.StepFrame();
  auto c = p.TakeCommands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, "next");
  EXPECT_EQ(c[0].second, "3");
  EXPECT_TRUE(p.TakeCommands().empty());  // delivered once
  p.StepFrame();
  c = p.TakeCommands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, "end");
  EXPECT_EQ(c[0].second, "a b");
  EXPECT_EQ(p.LastUrl, "http://x/");
}

TEST(SwfFilmTest, TellTargetDrivesASprite) {
  auto film = Frames(2, {{1, TActions().SetTarget("/spin").GotoFrame(2).SetTarget("").Finish()}}, 6,
                     [](TMovieWriter& w) {
                       TTagList inner;
                       for (int i = 0; i < 3; ++i) inner.ShowFrame();
                       w.Tag(39, DefineSprite(1, 3, inner.Finish()));
                       TPlace named = PlaceAt(1, 1);
                       named.Name = "spin";
                       w.Tag(26, PlaceObject2(named));
                       // A text shows the sprite's frame through _currentframe.
                     });
  TSwfFilm p;
  ASSERT_TRUE(p.Load(film));
  p.GotoFrame(1);
  // Read the property through a second action list: GetProperty("/spin", _currentframe).
  ASSERT_TRUE(p.Load(Frames(2, {{1, TActions().SetTarget("/spin").GotoFrame(2).SetTarget("")
                                       .PushString("f").PushString("/spin").PushNumber(4).Op(0x22)
                                       .Op(0x1D).Finish()}},
                            6, [](TMovieWriter& w) {
                              TTagList inner;
                              for (int i = 0; i < 3; ++i) inner.ShowFrame();
                              w.Tag(39, DefineSprite(1, 3, inner.Finish()));
                              TPlace named = PlaceAt(1, 1);
                              named.Name = "spin";
                              w.Tag(26, PlaceObject2(named));
                            })));
  p.GotoFrame(1);
  EXPECT_EQ(p.GetVariable("f"), "3");
}

TEST(SwfFilmTest, ButtonUnderThePointerRunsItsAction) {
  TMovieWriter w(6, Stage(40, 40), 10);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0x0000FFFF)));
  w.Tag(32, DefineShape(3, 2, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  TMatrix at;
  at.Tx = 200;
  at.Ty = 200;
  w.Tag(34, DefineButton2(3, {{0x01 | 0x08, 1, 1, at}, {0x02 | 0x04, 2, 1, at}},
                          TActions().GetUrl("FSCommand:clicked", "yes").Finish()));
  w.Tag(26, PlaceObject2(PlaceAt(1, 3)));
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  Render(p, 40, 40);
  // Over the button: its over state shows; a press and release on it runs the action once.
  p.MouseMove(15, 15);
  EXPECT_EQ(Render(p, 40, 40)[15 * 40 + 15], 0xFFFF0000u);
  p.MouseButton(true);
  EXPECT_TRUE(p.TakeCommands().empty());
  p.MouseButton(false);
  auto c = p.TakeCommands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].first, "clicked");
  // A release away from it runs nothing.
  p.MouseButton(true);
  p.MouseMove(35, 35);
  p.MouseButton(false);
  EXPECT_TRUE(p.TakeCommands().empty());
  EXPECT_EQ(Render(p, 40, 40)[15 * 40 + 15], 0xFF0000FFu);
  // A press that began elsewhere and ends on the button runs nothing either.
  p.MouseButton(true);
  p.MouseMove(15, 15);
  p.MouseButton(false);
  EXPECT_TRUE(p.TakeCommands().empty());
}

// Records whose body follows them (functions, with, try) do not run where they stand.
TEST(SwfFilmTest, BodiesAfterTheirRecordAreNotRunInPassing) {
  auto with = [](uint8_t op, const Bytes& head, const Bytes& body) {
    Bytes payload = head;
    payload.push_back(static_cast<uint8_t>(body.size()));
    payload.push_back(static_cast<uint8_t>(body.size() >> 8));
    TActions a;
    a.PushString("before").PushNumber(1).Op(0x1D);
    a.OpWith(op, payload);
    Bytes out = a.Finish();
    out.pop_back();  // the end action
    out.insert(out.end(), body.begin(), body.end());
    Bytes tail = TActions().PushString("after").PushNumber(1).Op(0x1D).Finish();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  Bytes body = TActions().PushString("ran").PushNumber(1).Op(0x1D).Finish();
  body.pop_back();
  const Bytes fn = {'f', 0, 1, 0, 'a', 0};                       // f(a)
  const Bytes fn2 = {'g', 0, 0, 0, 2, 0x00, 0x00};               // g(), two registers
  struct TCase {
    const char* name;
    uint8_t op;
    Bytes head;  // the record before its size field(s)
  } cases[] = {{"DefineFunction", 0x9B, fn}, {"DefineFunction2", 0x8E, fn2}, {"With", 0x94, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Frames(1, {{0, with(c.op, c.head, body)}})));
    EXPECT_EQ(p.GetVariable("before"), "1");
    EXPECT_EQ(p.GetVariable("ran"), "");
    EXPECT_EQ(p.GetVariable("after"), "1");
  }
}

TEST(SwfFilmTest, GetTimerFollowsTheFilmsTime) {
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Frames(2, {{0, TActions().PushString("t").Op(0x34).Op(0x1D).Finish()},
                                {1, TActions().PushString("t").Op(0x34).Op(0x1D).Finish()}})));
  EXPECT_EQ(p.GetVariable("t"), "0");
  p.Advance(250);
  EXPECT_EQ(p.GetVariable("t"), "250");
  p.Play();
  p.Advance(40);
  p.GotoFrame(0);
  p.GotoFrame(1);
  EXPECT_EQ(p.GetVariable("t"), "290");
}

TEST(SwfFilmTest, StopAllSoundsSilencesTheFilm) {
  Bytes tone;
  for (int i = 0; i < 44100; ++i) {
    tone.push_back(0x00);
    tone.push_back(0x20);
  }
  TMovieWriter w(6, Stage(20, 20), 10);
  w.Tag(14, DefineSound(1, 3, 3, true, false, 44100, tone));
  w.Tag(15, StartSound(1));
  w.ShowFrame();
  w.Tag(12, TActions().Op(0x09).Stop().Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  EXPECT_TRUE(p.SoundActive());
  std::vector<int16_t> out(200 * 2);
  p.RenderSound(out.data(), 200);
  EXPECT_NE(out[100], 0);
  p.StepFrame();
  EXPECT_FALSE(p.SoundActive());
  p.RenderSound(out.data(), 200);
  for (int16_t v : out) ASSERT_EQ(v, 0);
}

TEST(SwfFilmTest, SelfPlacingSpriteIsBounded) {
  // A sprite that places itself would nest without end.
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  TMovieWriter w(6, Stage(40, 40), 10);
  w.Tag(39, DefineSprite(1, 1, inner.Finish()));
  w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  p.Play();
  p.StepFrame();
  Render(p, 40, 40);
}

}  // namespace
}  // namespace zel
