// Objects made and dropped while a script runs are swept between its actions: many more than the
// arena holds go by in one frame (made by the script, by calls, by a built-in calling a function
// again and again), what the running actions still reach (the stack, registers, scopes,
// arguments, a with-block, a finally's pending result, a built-in's receiver while a function
// it called runs) stays, and keeping more than the bound alive still stops the script.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// A film of version 7: the script in its first frame, then a frame setting "next", then a stop.
Bytes SweepFilm(const A& first) {
  TMovieWriter w(7, Stage(40, 40), 10);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  A second;
  second.Set("next", "ran").Op(kStop);
  w.Tag(12, second.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// rounds x 5 objects made and dropped: o = { v: 7, a: {}, b: {}, c: {}, d: {} }.
A& Garbage(A& a, int rounds) {
  a.Set("gi", 0).Label("garbage");
  a.Str("o").Str("v").Int(7);
  for (const char* m : {"a", "b", "c", "d"}) a.Str(m).Int(0).Op(kInitObject);
  a.Int(5).Op(kInitObject).Op(kSetVariable);
  a.Str("gi").Get("gi").Op(kIncrement).Op(kSetVariable);
  return a.Get("gi").Num(rounds).Op(kLess2).If("garbage");
}

// { v: 42 } pushed.
A& Kept(A& a) { return a.Str("v").Int(42).Int(1).Op(kInitObject); }

// A body: Garbage(rounds), then done = "yes".
A Loop(int rounds) {
  A a;
  Garbage(a, rounds);
  a.Set("done", "yes");
  return a;
}

TEST(SwfSweep, ObjectsMadeAndDroppedInOneFrameGoBy) {
  const std::pair<const char*, std::function<void(A&)>> cases[] = {
      {"200,000 objects", [](A& a) { Garbage(a, 40000).Set("done", "yes"); }},
      {"300,000 arrays",
       [](A& a) {
         // o = [[i], [i], [i], [i]]
         a.Set("i", 0).Label("make");
         a.Str("o");
         for (int k = 0; k < 4; ++k) a.Get("i").Int(1).Op(kInitArray);
         a.Int(4).Op(kInitArray).Op(kSetVariable);
         a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(60000).Op(kLess2).If("make");
         a.Set("done", "yes");
       }},
      {"200,000 calls",
       [](A& a) {
         // Counted down in a register; each call makes its activation and its arguments.
         A body;
         body.Int(1).Op(kReturn);
         a.Function("f", {}, body).Num(200000).StoreRegister(1).Op(kPop).Label("call");
         a.Int(0).Str("f").Op(kCallFunction).Op(kPop);
         a.Reg(1).Op(kDecrement).StoreRegister(1).Int(0).Op(kGreater).If("call");
         a.Set("done", "yes");
       }},
      {"objects returned by 40,000 calls",
       [](A& a) {
         // o = f() where f returns { v: 7, a: {}, b: {}, c: {}, d: {} }
         A body;
         body.Str("v").Int(7);
         for (const char* m : {"a", "b", "c", "d"}) body.Str(m).Int(0).Op(kInitObject);
         body.Int(5).Op(kInitObject).Op(kReturn);
         a.Function("f", {}, body).Set("i", 0).Label("call");
         a.Str("o").Int(0).Str("f").Op(kCallFunction).Op(kSetVariable);
         a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(40000).Op(kLess2).If("call");
         a.Set("done", "yes");
       }},
      {"a sort's comparator called 100,000 times",
       [](A& a) {
         // a[i] = i * 7919 % 6000, sorted by function (x, y) { return x - y; }
         a.Str("a").Int(0).Op(kInitArray).Op(kSetVariable).Set("i", 0).Label("fill");
         a.Get("a").Get("i").Get("i").Num(7919).Op(kMultiply).Num(6000).Op(kModulo).Op(kSetMember);
         a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(6000).Op(kLess2).If("fill");
         A compare;
         compare.Get("x").Get("y").Op(kSubtract).Op(kReturn);
         a.Function("", {"x", "y"}, compare).Int(1).Get("a").Str("sort").Op(kCallMethod).Op(kPop);
         a.Get("a").Int(5999).Op(kGetMember).Num(5999).Op(kEquals2).Op(kNot).If("unsorted");
         a.Get("a").Int(0).Op(kGetMember).Num(0).Op(kEquals2).Op(kNot).If("unsorted");
         a.Set("done", "yes").Label("unsorted");
       }},
      {"200,000 objects inside one call",
       [](A& a) { a.Function("f", {}, Loop(40000)).Int(0).Str("f").Op(kCallFunction).Op(kPop); }},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    A a;
    script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(SweepFilm(a))) << p.Error;
    EXPECT_EQ(p.GetVariable("done"), "yes");
    EXPECT_EQ(p.ScriptStopped(), "");
    p.StepFrame();
    EXPECT_EQ(p.GetVariable("next"), "ran") << "the next frame's script runs";
    EXPECT_EQ(p.Halted(), "");
  }
}

TEST(SwfSweep, KeepingMoreThanTheBoundStillStops) {
  // keep = { n: keep, a: {}, b: {}, c: {}, d: {} }: five more objects alive each round.
  A a;
  a.Set("i", 0).Label("keep");
  a.Str("keep").Str("n").Get("keep");
  for (const char* m : {"a", "b", "c", "d"}) a.Str(m).Int(0).Op(kInitObject);
  a.Int(5).Op(kInitObject).Op(kSetVariable);
  a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Get("i").Num(40000).Op(kLess2).If("keep");
  a.Set("done", "yes");
  TSwfFilm p;
  ASSERT_TRUE(p.Load(SweepFilm(a))) << p.Error;
  EXPECT_EQ(p.GetVariable("done"), "");
  EXPECT_NE(p.ScriptStopped().find("objects"), std::string::npos) << p.ScriptStopped();
  const int kept = 5 * std::stoi(p.GetVariable("i"));
  EXPECT_GE(kept, 95000) << "stopped before the bound";
  EXPECT_LT(kept, 150000);
  // Still alive after the frame: the film halts.
  p.StepFrame();
  EXPECT_NE(p.Halted().find("objects"), std::string::npos) << p.Halted();
}

TEST(SwfSweep, WhatRunningActionsReachStays) {
  // Each script leaves r = 42 read from an object only the named place reaches while 200,000
  // objects (more than the arena holds) are made and dropped.
  const std::pair<const char*, std::function<void(A&)>> cases[] = {
      {"the stack",
       [](A& a) {
         Kept(a.Str("r"));
         Garbage(a, 40000).Str("v").Op(kGetMember).Op(kSetVariable);
       }},
      {"a function's register",
       [](A& a) {
         A body;
         Kept(body).StoreRegister(1).Op(kPop);
         Garbage(body, 40000).Reg(1).Str("v").Op(kGetMember).Op(kReturn);
         a.Function2("f", {}, 2, kSuppressThis | kSuppressArguments | kSuppressSuper, body);
         a.Str("r").Int(0).Str("f").Op(kCallFunction).Op(kSetVariable);
       }},
      {"a closure's scope",
       [](A& a) {
         A inner;
         inner.Get("x").Str("v").Op(kGetMember).Op(kReturn);
         A outer;
         Kept(outer.Str("x")).Op(kDefineLocal);
         outer.Function("", {}, inner).Op(kReturn);
         a.Function("g", {}, outer).Str("h").Int(0).Str("g").Op(kCallFunction).Op(kSetVariable);
         Garbage(a, 40000).Str("r").Int(0).Str("h").Op(kCallFunction).Op(kSetVariable);
       }},
      {"arguments",
       [](A& a) {
         A body;
         Garbage(body, 40000).Get("arguments").Int(0).Op(kGetMember).Str("v").Op(kGetMember).Op(kReturn);
         a.Function("f", {}, body).Str("r");
         Kept(a).Int(1).Str("f").Op(kCallFunction).Op(kSetVariable);
       }},
      {"arguments in a register",
       [](A& a) {
         A body;
         Garbage(body, 40000).Reg(1).Int(0).Op(kGetMember).Str("v").Op(kGetMember).Op(kReturn);
         a.Function2("f", {}, 2, kPreloadArguments | kSuppressThis | kSuppressSuper, body).Str("r");
         Kept(a).Int(1).Str("f").Op(kCallFunction).Op(kSetVariable);
       }},
      {"a with-block",
       [](A& a) {
         A body;
         Garbage(body, 40000).Str("r").Get("v").Op(kSetVariable);
         Kept(a).With(body);
       }},
      {"a finally block's pending result",
       [](A& a) {
         // The finally block throws and catches first: the context's own result is another value.
         A tryBody, thrower, catcher, finallyBody;
         Kept(tryBody).Op(kReturn);
         thrower.Int(0).Op(kThrow);
         finallyBody.Try(thrower, &catcher, nullptr, "e");
         Garbage(finallyBody, 40000);
         A body;
         body.Try(tryBody, nullptr, &finallyBody, "");
         a.Function("f", {}, body).Str("r").Int(0).Str("f").Op(kCallFunction).Str("v").Op(kGetMember).Op(kSetVariable);
       }},
      {"a call's arguments sorted after it returned",
       [](A& a) {
         // r = g(43, 41, 42).sort(compare)[1], where g returns its arguments and compare makes
         // garbage at each call.
         A give, compare;
         give.Get("arguments").Op(kReturn);
         Garbage(compare, 8000).Get("x").Get("y").Op(kSubtract).Op(kReturn);
         a.Function("g", {}, give).Str("r").Function("", {"x", "y"}, compare).Int(1);
         a.Int(42).Int(41).Int(43).Int(3).Str("g").Op(kCallFunction).Str("sort").Op(kCallMethod);
         a.Int(1).Op(kGetMember).Op(kSetVariable);
       }},
      {"a built-in's receiver while a conversion runs",
       [](A& a) {
         // r = [41, 42, 43].slice(o)[0] where o.valueOf makes the garbage and answers 1.
         A valueOf;
         Garbage(valueOf, 40000).Int(1).Op(kReturn);
         a.Str("o").Str("valueOf").Function("", {}, valueOf).Int(1).Op(kInitObject).Op(kSetVariable);
         a.Str("r").Get("o").Int(1).Int(43).Int(42).Int(41).Int(3).Op(kInitArray).Str("slice").Op(kCallMethod);
         a.Int(0).Op(kGetMember).Op(kSetVariable);
       }},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    A a;
    script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(SweepFilm(a))) << p.Error;
    EXPECT_EQ(p.ScriptStopped(), "");
    EXPECT_EQ(p.GetVariable("r"), "42");
  }
}

}  // namespace
}  // namespace zel::swftest
