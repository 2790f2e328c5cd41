// Scripts that call back into the film from built-ins (apply, call, sort, conversions), walk
// long prototype chains or run past their budget: the script stops, never the engine, and the
// film plays on.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/shell/ErrorLog.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// A film of version 7 at 10 frames a second: the script in its first frame, then frames that
// each raise an FSCommand named by their number ("2", "3", ...), the last one stopping.
Bytes FramesFilm(const A& first, int frames = 3, uint8_t version = 7) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  for (int f = 2; f <= frames; ++f) {
    A a;
    a.FsCommand(std::to_string(f), "");
    if (f == frames) a.Op(kStop);
    w.Tag(12, a.Finish());
    w.ShowFrame();
  }
  return w.Finish(false);
}

// on.method(...) with its arguments already pushed, last first.
A& CallOn(A& a, const std::string& on, const std::string& method, int args) {
  return a.Int(args).Get(on).Str(method).Op(kCallMethod);
}

// name = [n, n-1, ..., 1]
A& Countdown(A& a, const std::string& name, int n) {
  for (int i = 1; i <= n; ++i) a.Int(i);
  return a.Int(n).Op(kInitArray).StoreRegister(1).Op(kPop).Str(name).Reg(1).Op(kSetVariable);
}

// r = name.join(",")
A& Joined(A& a, const std::string& name) {
  a.Str("r").Str(",");
  return CallOn(a, name, "join", 1).Op(kSetVariable);
}

std::string RunFirstFrame(const A& script, TSwfFilm& p) {
  EXPECT_TRUE(p.Load(FramesFilm(script, 1)));
  return p.GetVariable("r");
}

// Built-ins that call the film's functions (comparators, toString) whatever those do: the sort
// sorts a copy and writes it back, never leaving the array.
TEST(SwfScriptSafety, SortIsSafeWhateverTheComparatorDoes) {
  struct TCase {
    const char* name;
    std::function<void(A&)> comparator;  // the body of function(x, y)
    const char* expected;                // the first three elements after the sort
  };
  auto returnsDifference = [](A& f) { f.Get("x").Get("y").Op(kSubtract).Op(kReturn); };
  const TCase cases[] = {
      {"a consistent order", returnsDifference, "1,2,3"},
      {"pushes to the array",
       [&](A& f) {
         f.Int(0);
         CallOn(f, "a", "push", 1).Op(kPop);
         returnsDifference(f);
       },
       "1,2,3"},
      {"empties the array",
       [&](A& f) {
         f.Int(0);
         CallOn(f, "a", "splice", 1).Op(kPop);
         returnsDifference(f);
       },
       "1,2,3"},
      {"sorts the array again",
       [&](A& f) {
         CallOn(f, "a", "sort", 0).Op(kPop);
         returnsDifference(f);
       },
       "1,2,3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A f;
    c.comparator(f);
    A a;
    Countdown(a, "a", 3);
    a.Function("", {"x", "y"}, f).Int(1);
    CallOn(a, "a", "sort", 1).Op(kPop);
    a.Str("a").Int(3).Int(0).Int(2);
    CallOn(a, "a", "slice", 2).Op(kSetVariable);
    Joined(a, "a");
    TSwfFilm p;
    EXPECT_EQ(RunFirstFrame(a, p), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// The everyday shuffle: a comparator of random answers, a deck of 52 sorted 200 times. Any
// order may come out, always of the same cards.
TEST(SwfScriptSafety, ShuffleByRandomComparatorKeepsTheCards) {
  A shuffle;
  CallOn(shuffle, "Math", "random", 0).Num(0.5).Op(kSubtract).Op(kReturn);
  A a;
  a.Str("deck").Int(0).Op(kInitArray).Op(kSetVariable);
  a.Set("i", 0).Label("fill");
  a.Get("i");
  CallOn(a, "deck", "push", 1).Op(kPop);
  a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(52).Op(kLess2).If("fill");
  a.Set("k", 0).Label("again");
  a.Function("", {}, shuffle).Int(1);
  CallOn(a, "deck", "sort", 1).Op(kPop);
  a.Str("k").Get("k").Op(kIncrement).Op(kSetVariable).Get("k").Num(200).Op(kLess2).If("again");
  // The sum of the cards and the length tell the same 52 cards are there.
  a.Set("sum", 0).Set("i", 0).Label("add");
  a.Str("sum").Get("sum").Get("deck").Get("i").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(52).Op(kLess2).If("add");
  a.Str("r").Get("deck").Str("length").Op(kGetMember).Str(":").Op(kAdd2).Get("sum").Op(kAdd2).Op(kSetVariable);
  TSwfFilm p;
  EXPECT_EQ(RunFirstFrame(a, p), "52:1326");
  EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
}

// A comparator that never settles (before and after by turns, whatever the pair) keeps the
// sort swapping the same two elements: a bound ends it (the work its calls are paid for, or
// the objects they make).
TEST(SwfScriptSafety, SortByAComparatorThatNeverSettlesStops) {
  A never;
  never.Str("t").Int(0).Get("t").Op(kSubtract).Op(kSetVariable).Get("t").Op(kReturn);
  A a;
  a.Set("t", 1);
  a.Str("a").Int(0).Op(kInitArray).Op(kSetVariable);
  for (int i = 0; i < 3; ++i) {
    a.Int(i);
    CallOn(a, "a", "push", 1).Op(kPop);
  }
  a.Function("", {}, never);
  CallOn(a, "a", "sort", 1).Op(kPop);
  a.Set("r", "after");
  TSwfFilm p;
  EXPECT_EQ(RunFirstFrame(a, p), "");
  EXPECT_FALSE(p.ScriptStopped().empty() && p.Halted().empty());
}

// Elements whose toString changes the array while the sort compares them as text.
TEST(SwfScriptSafety, SortOfElementsWhoseConversionChangesTheArray) {
  A toString;
  toString.Num(9);
  CallOn(toString, "a", "unshift", 1).Op(kPop);
  toString.Get("this").Str("v").Op(kGetMember).Op(kReturn);
  A a;
  a.Str("a").Int(0).Op(kInitArray).Op(kSetVariable);
  for (const char* v : {"c", "a", "b"}) {
    a.Str("toString").Function("", {}, toString).Str("v").Str(v).Int(2).Op(kInitObject);
    CallOn(a, "a", "push", 1).Op(kPop);
  }
  CallOn(a, "a", "sort", 0).Op(kPop);
  a.Str("r").Get("a").Int(0).Op(kGetMember).Str("v").Op(kGetMember);
  a.Get("a").Int(1).Op(kGetMember).Str("v").Op(kGetMember).Op(kAdd2);
  a.Get("a").Int(2).Op(kGetMember).Str("v").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  TSwfFilm p;
  EXPECT_EQ(RunFirstFrame(a, p), "abc");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Conversions of numbers to places that are no number: NaN, infinities, huge values.
TEST(SwfScriptSafety, PlacesThatAreNoNumber) {
  struct TCase {
    const char* name;
    std::function<void(A&)> expr;
    const char* expected;
  };
  auto on = [](const char* text, const char* method, std::vector<double> args) {
    return [=](A& a) {
      for (auto it = args.rbegin(); it != args.rend(); ++it) a.Num(*it);
      a.Int(static_cast<int32_t>(args.size())).Str(text).Str(method).Op(kCallMethod);
    };
  };
  const double nan = std::nan(""), inf = HUGE_VAL;
  const TCase cases[] = {
      // A start that is no number is 0.
      {"lastIndexOf of nothing from NaN", [](A& a) {
         a.Num(std::nan("")).Str("").Int(2).Str("abc").Str("lastIndexOf").Op(kCallMethod);
       }, "0"},
      {"lastIndexOf from NaN", [](A& a) {
         a.Num(std::nan("")).Str("b").Int(2).Str("abcb").Str("lastIndexOf").Op(kCallMethod);
       }, "-1"},
      {"lastIndexOf from NaN finds what starts the text", [](A& a) {
         a.Num(std::nan("")).Str("a").Int(2).Str("abca").Str("lastIndexOf").Op(kCallMethod);
       }, "0"},
      {"lastIndexOf from infinity", [](A& a) {
         a.Num(HUGE_VAL).Str("b").Int(2).Str("abcb").Str("lastIndexOf").Op(kCallMethod);
       }, "3"},
      {"indexOf from NaN", [](A& a) {
         a.Num(std::nan("")).Str("b").Int(2).Str("abcb").Str("indexOf").Op(kCallMethod);
       }, "1"},
      {"charAt of NaN", on("abc", "charAt", {nan}), "a"},
      {"charCodeAt of infinity", on("abc", "charCodeAt", {inf}), "NaN"},
      {"substr from NaN", on("abc", "substr", {nan, inf}), "abc"},
      {"slice to minus infinity", on("abc", "slice", {0, -inf}), ""},
      {"substring of huge places", on("abc", "substring", {1e300, -1e300}), ""},
      {"substring of places past 32 bits", on("abc", "substring", {4294967296.0, -4294967294.0}), "ab"},
      {"toString in radix NaN", [](A& a) { a.Num(std::nan("")).Int(1).Num(255).Str("toString").Op(kCallMethod); }, "255"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    a.Str("r");
    c.expr(a);
    a.Op(kSetVariable);
    TSwfFilm p;
    EXPECT_EQ(RunFirstFrame(a, p), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// Calls that recurse through built-ins alone, or through the conversions, or copy many
// arguments at each level: the script stops at the depth limit or its budget, the film goes on.
TEST(SwfScriptSafety, RecursionThroughBuiltInsStopsTheScript) {
  struct TCase {
    const char* name;
    std::function<void(A&)> script;
  };
  const TCase cases[] = {
      {"apply applying itself",
       [](A& a) {
         a.Str("ap").Get("Function").Str("prototype").Op(kGetMember).Str("apply").Op(kGetMember).Op(kSetVariable);
         a.Str("A").Get("ap").Int(1).Op(kInitArray).Op(kSetVariable);
         a.Get("A");
         CallOn(a, "A", "push", 1).Op(kPop);
         a.Get("A").Get("ap");
         CallOn(a, "ap", "apply", 2).Op(kPop);
       }},
      {"call of 8,000 arguments",
       [](A& a) {
         a.Get("Function").Str("prototype").Op(kGetMember).Str("call").Op(kGetMember).StoreRegister(1).Op(kPop);
         for (int i = 0; i < 8000; ++i) a.Reg(1);
         a.Int(8000).Reg(1).Str("call").Op(kCallMethod).Op(kPop);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    a.FsCommand("1", "");
    c.script(a);
    a.FsCommand("never", "");
    TSwfFilm p;
    ASSERT_TRUE(p.Load(FramesFilm(a)));
    p.Play();
    for (int i = 0; i < 3; ++i) p.StepFrame();
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
    EXPECT_FALSE(p.ScriptStopped().empty());
    std::vector<std::string> heard;
    for (const auto& [command, args] : p.TakeCommands()) heard.push_back(command);
    EXPECT_EQ(heard, (std::vector<std::string>{"1", "2", "3"})) << "the film plays on";
  }
}

// Prototypes that go round in a circle: for-in, instanceof and setting members end, and reading
// a member the circle lacks gives the script up, as the player does; the film plays on.
TEST(SwfScriptSafety, PrototypeCirclesEnd) {
  A a;
  a.Str("p").Int(0).Op(kInitObject).Op(kSetVariable).Str("q").Int(0).Op(kInitObject).Op(kSetVariable);
  a.Get("q").Str("__proto__").Get("p").Op(kSetMember).Get("p").Str("__proto__").Get("q").Op(kSetMember);
  a.Get("q").Str("k").Int(1).Op(kSetMember);
  a.Set("keys", "").Get("q").Op(kEnumerate2);
  a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
  a.Str("keys").Get("keys").Reg(0).Op(kAdd2).Op(kSetVariable).Jump("next").Label("done");
  a.Str("f").Get("q").Get("Object").Op(kInstanceOf).Op(kSetVariable);
  a.Str("found").Get("q").Str("k").Op(kGetMember).Op(kSetVariable);
  a.Str("missing").Get("q").Str("none").Op(kGetMember).Op(kSetVariable);
  a.Set("r", "after");
  TSwfFilm p;
  ASSERT_TRUE(p.Load(FramesFilm(a)));
  for (int i = 0; i < 3; ++i) p.StepFrame();
  EXPECT_EQ(p.GetVariable("keys"), "k");
  EXPECT_EQ(p.GetVariable("f"), "false");
  EXPECT_EQ(p.GetVariable("found"), "1");
  EXPECT_EQ(p.GetVariable("r"), "") << "the script ended at the member the circle lacks";
  EXPECT_NE(p.ScriptStopped().find("prototype"), std::string::npos) << p.ScriptStopped();
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  std::vector<std::string> heard;
  for (const auto& [command, args] : p.TakeCommands()) heard.push_back(command);
  EXPECT_EQ(heard, (std::vector<std::string>{"2", "3"})) << "the film plays on";
}

// Runs f on a thread of the given stack size.
void OnSmallStack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// 12,000 clips, each naming the next in a variable: the sweep between frames reaches them all
// on a small stack, and the film plays on.
TEST(SwfScriptSafety, SweepOfAChainOfClipsNeedsLittleStack) {
  A make;  // a holder clip a frame, with 500 clips in it, each the "next" of the one before
  make.Str("h").Get("f").Str("h").Get("f").Op(kAdd2).Int(2).Get("_root");
  make.Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  make.Str("f").Get("f").Op(kIncrement).Op(kSetVariable);
  make.Set("j", 0).Label("made");
  make.Get("j").Str("c").Get("n").Op(kAdd2).Int(2).Get("h");
  make.Str("createEmptyMovieClip").Op(kCallMethod).StoreRegister(1).Op(kPop);
  make.Get("last").Str("next").Reg(1).Op(kSetMember).Str("last").Reg(1).Op(kSetVariable);
  make.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
  make.Str("j").Get("j").Op(kIncrement).Op(kSetVariable).Get("j").Num(500).Op(kLess2).If("made");
  A a;
  a.Set("n", 0).Set("f", 1).Str("last").Get("_root").Op(kSetVariable);
  a.Get("_root").Str("onEnterFrame").Function("", {}, make).Op(kSetMember).Op(kStop);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(FramesFilm(a, 1)));
  OnSmallStack(1 << 20, [&] {
    for (int i = 0; i < 24; ++i) p.StepFrame();
  });
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
  EXPECT_EQ(p.GetVariable("n"), "12000");
  EXPECT_EQ(p.GetVariable("last._name"), "c11999");
}

// Through the engine's Flash control: a handler and a frame's actions that never end are
// stopped once each, with one log line; the film goes on to its later frames and the handler
// never runs again.
class SwfScriptStop : public ::testing::Test {
 protected:
  SwfScriptStop() {
    ClearErrorLog();
    control_.OnFSCommand = [this](const std::string& c, const std::string&) { heard_.push_back(c); };
  }
  std::string Write(const std::string& name, const Bytes& film) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    return path.string();
  }
  test::TTempDir dir_;
  TFlashPlayer control_;
  std::vector<std::string> heard_;
};

TEST_F(SwfScriptStop, ScriptsThatNeverEndAreStoppedAndTheFilmPlaysOn) {
  A endless;
  endless.Str("k").Get("k").Op(kIncrement).Op(kSetVariable).Label("top").Jump("top");
  A a;
  a.Set("k", 0);
  a.Get("_root").Str("onEnterFrame").Function("", {}, endless).Op(kSetMember);
  a.FsCommand("1", "");
  a.Label("top").Jump("top");
  ASSERT_TRUE(control_.Open(Write("endless.swf", FramesFilm(a, 4))));
  control_.Play();
  for (int i = 0; i < 6; ++i) control_.Tick(100);
  EXPECT_EQ(heard_, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(control_.GetVariable("k"), "1") << "the handler stopped for good";
  ASSERT_TRUE(control_.Control);
  EXPECT_TRUE(control_.Control->Halted().empty()) << control_.Control->Halted();
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_NE(ErrorLines()[0].find("endless.swf"), std::string::npos) << ErrorLines()[0];
  EXPECT_NE(ErrorLines()[0].find("plays on"), std::string::npos) << ErrorLines()[0];
}

// The films of the faults above, through the control: each plays to its end.
TEST_F(SwfScriptStop, RecursionThroughBuiltInsKeepsTheGameGoing) {
  A a;
  a.Str("ap").Get("Function").Str("prototype").Op(kGetMember).Str("apply").Op(kGetMember).Op(kSetVariable);
  a.Str("A").Get("ap").Int(1).Op(kInitArray).Op(kSetVariable);
  a.Get("A");
  CallOn(a, "A", "push", 1).Op(kPop);
  A apply;
  apply.Get("A").Get("ap");
  CallOn(apply, "ap", "apply", 2).Op(kPop);
  a.Get("_root").Str("onEnterFrame").Function("", {}, apply).Op(kSetMember);
  ASSERT_TRUE(control_.Open(Write("apply.swf", FramesFilm(a, 3))));
  control_.Play();
  for (int i = 0; i < 5; ++i) control_.Tick(100);
  EXPECT_EQ(heard_, (std::vector<std::string>{"2", "3"}));
  ASSERT_TRUE(control_.Control);
  EXPECT_TRUE(control_.Control->Halted().empty()) << control_.Control->Halted();
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_NE(ErrorLines()[0].find("nest"), std::string::npos) << ErrorLines()[0];
}

// Honest heavy films stay within the budgets: a year's date table made in one frame, and a
// dissolve of 1,600 clips made in one frame, a tenth of them faded in each frame after.
TEST_F(SwfScriptStop, HonestHeavyFilmsAreNeverStopped) {
  A table;
  table.Str("days").Int(0).Op(kInitArray).Op(kSetVariable).Set("m", 0).Label("month");
  table.Set("d", 1).Label("day");
  table.Get("d").Get("m").Num(2024).Int(3).Str("Date").Op(kNewObject).StoreRegister(1).Op(kPop);
  table.Int(0).Reg(1).Str("getDay").Op(kCallMethod).Int(0).Reg(1).Str("getMonth").Op(kCallMethod);
  table.Int(0).Reg(1).Str("getDate").Op(kCallMethod).Int(3).Op(kInitArray);
  CallOn(table, "days", "push", 1).Op(kPop);
  table.Str("d").Get("d").Op(kIncrement).Op(kSetVariable).Get("d").Num(32).Op(kLess2).If("day");
  table.Str("m").Get("m").Op(kIncrement).Op(kSetVariable).Get("m").Num(12).Op(kLess2).If("month");
  table.Str("r").Get("days").Str("length").Op(kGetMember).Op(kSetVariable);

  A fade;  // a tenth of the pixels, at random, lose alpha
  fade.Set("k", 0).Label("fade");
  fade.Get("px").Num(1600);
  CallOn(fade, "Math", "random", 0).Op(kMultiply).Op(kToInteger).Op(kGetMember).StoreRegister(1).Op(kPop);
  fade.Reg(1).Str("_alpha").Reg(1).Str("_alpha").Op(kGetMember).Num(10).Op(kSubtract).Op(kSetMember);
  fade.Str("k").Get("k").Op(kIncrement).Op(kSetVariable).Get("k").Num(160).Op(kLess2).If("fade");
  fade.Str("faded").Get("faded").Op(kIncrement).Op(kSetVariable);
  A dissolve;
  dissolve.Str("px").Int(0).Op(kInitArray).Op(kSetVariable).Set("i", 0).Label("pixel");
  dissolve.Get("i").Str("p").Get("i").Op(kAdd2).Int(2).Get("_root");
  dissolve.Str("createEmptyMovieClip").Op(kCallMethod).StoreRegister(1).Op(kPop);
  dissolve.Reg(1).Str("_x").Get("i").Num(40).Op(kModulo).Op(kSetMember);
  dissolve.Reg(1);
  CallOn(dissolve, "px", "push", 1).Op(kPop);
  dissolve.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(1600).Op(kLess2).If("pixel");
  dissolve.Set("faded", 0);
  dissolve.Get("_root").Str("onEnterFrame").Function("", {}, fade).Op(kSetMember);

  struct TCase {
    const char* name;
    const A& script;
    const char* variable;
    const char* expected;
  };
  const TCase cases[] = {{"a date table", table, "r", "372"}, {"a dissolve", dissolve, "faded", "5"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearErrorLog();
    heard_.clear();
    ASSERT_TRUE(control_.Open(Write("honest.swf", FramesFilm(c.script, 6))));
    control_.Play();
    for (int i = 0; i < 6; ++i) control_.Tick(100);
    EXPECT_EQ(control_.GetVariable(c.variable), c.expected);
    EXPECT_EQ(heard_, (std::vector<std::string>{"2", "3", "4", "5", "6"}));
    EXPECT_TRUE(control_.Control->ScriptStopped().empty()) << control_.Control->ScriptStopped();
    EXPECT_EQ(ErrorLines().size(), 0u);
  }
}

}  // namespace
}  // namespace zel::swftest
