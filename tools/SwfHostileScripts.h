#pragma once

// Scripts that do much work in few actions, for the player's tests and the action machine's
// fuzz seeds. Each runs as a film's first frame (a film of version 7 whose sprite 2 is
// exported as "clip" and placed as "s"), loops without end and counts its rounds in "n".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/SwfActionAsm.h"

namespace zel::swf {

struct THostileScript {
  const char* Name;
  TActionAsm Script;
  int32_t MaxRounds;  // the rounds one script's work allows, at most
  const char* Why;    // part of the reason the film stops ("" when either of two bounds may come first)
};

namespace hostile {

using A = TActionAsm;

// name = name + name, so many times (a text of 2^times copies).
inline A& Double(A& a, const std::string& name, int times) {
  for (int i = 0; i < times; ++i) a.Str(name).Get(name).Get(name).Op(kAdd2).Op(kSetVariable);
  return a;
}

// The loop: setup, then body and n = n + 1 without end.
inline A Loop(const std::function<void(A&)>& setup, const std::function<void(A&)>& body,
              const std::string& label = "round") {
  A a;
  a.Set("n", 0);
  if (setup) setup(a);
  a.Label(label);
  body(a);
  a.Str("n").Get("n").Op(kIncrement).Op(kSetVariable).Jump(label);
  return a;
}

// count empty clips made in _root at depths 1000 and on.
inline void ManyClips(A& a, int count) {
  a.Set("i", 0).Label("made");
  a.Num(1000).Get("i").Op(kAdd2).Str("c").Get("i").Op(kAdd2).Int(2).Get("_root");
  a.Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
  a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable);
  a.Get("i").Num(count).Op(kLess2).If("made");
}

// A method call on a variable: arguments already pushed with their count.
inline A& Call(A& a, const std::string& on, const std::string& method) {
  return a.Get(on).Str(method).Op(kCallMethod);
}

}  // namespace hostile

inline std::vector<THostileScript> HostileScripts() {
  using namespace hostile;
  const char* work = "work";
  std::vector<THostileScript> out;
  out.push_back({"a text doubled", Loop([](A& a) { a.Set("s", "x"); }, [](A& a) { Double(a, "s", 1); }),
                 1800, work});
  out.push_back({"a text grown piece by piece", Loop([](A& a) { a.Set("s", ""); },
                                                      [](A& a) {
                                                        a.Str("s").Get("s").Str("abcdefgh").Op(kAdd2).Op(kSetVariable);
                                                      }),
                 15000, work});
  out.push_back({"a text grown by numbers", Loop([](A& a) { a.Set("s", ""); },
                                                 [](A& a) { a.Str("s").Get("s").Get("n").Op(kAdd2).Op(kSetVariable); }),
                 15000, work});
  out.push_back({"new Array(65536)", Loop({}, [](A& a) {
                   a.Str("a").Num(65536).Int(1).Str("Array").Op(kNewObject).Op(kSetVariable);
                 }),
                 100, work});
  auto longTexts = [](A& a) {
    // a = eight texts of 8 KB
    a.Set("s", "x");
    Double(a, "s", 13);
    for (int i = 0; i < 8; ++i) a.Get("s");
    a.Int(8).Op(kInitArray).Str("a").Op(kStackSwap).Op(kSetVariable);
  };
  auto longArray = [](int n) {
    return [n](A& a) { a.Str("a").Num(n).Int(1).Str("Array").Op(kNewObject).Op(kSetVariable); };
  };
  out.push_back({"join of long texts", Loop(longTexts, [](A& a) {
                   a.Str("t").Str("-").Int(1);
                   Call(a, "a", "join").Op(kSetVariable);
                 }),
                 1800, work});
  out.push_back({"sort of long texts", Loop(longTexts, [](A& a) {
                   a.Int(0);
                   Call(a, "a", "sort").Op(kPop);
                 }),
                 1800, work});
  out.push_back({"concat of a long array", Loop(longArray(30000), [](A& a) {
                   a.Str("b").Get("a").Int(1);
                   Call(a, "a", "concat").Op(kSetVariable);
                 }),
                 100, work});
  out.push_back({"slice of a long array", Loop(longArray(60000), [](A& a) {
                   a.Str("b").Num(0).Int(1);
                   Call(a, "a", "slice").Op(kSetVariable);
                 }),
                 100, work});
  out.push_back({"splice at the front of a long array", Loop(longArray(60000), [](A& a) {
                   a.Num(7).Num(1).Num(0).Int(3);
                   Call(a, "a", "splice").Op(kPop);
                 }),
                 100, work});
  out.push_back({"a search that compares much", Loop(
                                                     [](A& a) {
                                                       // s: 64 KB of "a"; w: 32 KB of "a" then "b"
                                                       a.Set("s", "a");
                                                       Double(a, "s", 15);
                                                       a.Str("w").Get("s").Str("b").Op(kAdd2).Op(kSetVariable);
                                                       Double(a, "s", 1);
                                                     },
                                                     [](A& a) {
                                                       a.Get("w").Int(1);
                                                       Call(a, "s", "indexOf").Op(kPop);
                                                     }),
                 1, work});
  out.push_back({"a long text's case changed", Loop([](A& a) { a.Set("s", "x"); Double(a, "s", 16); },
                                                   [](A& a) {
                                                     a.Str("t").Int(0);
                                                     Call(a, "s", "toUpperCase").Op(kSetVariable);
                                                   }),
                 1800, work});
  // The objects its calls make may fill the arena before its work is spent.
  out.push_back({"String.concat of many long texts", Loop([](A& a) { a.Set("s", "x"); Double(a, "s", 16); },
                                                        [](A& a) {
                                                          a.Str("t");
                                                          for (int i = 0; i < 100; ++i) a.Get("s");
                                                          a.Int(100);
                                                          Call(a, "s", "concat").Op(kSetVariable);
                                                        }),
                 30, ""});
  // Each member made is charged, however cheap the actions that make it; the objects made may
  // fill the arena first.
  out.push_back({"objects of many members", Loop({}, [](A& a) {
                   a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
                   for (const char* m : {"a", "b", "c", "d", "e", "f"}) a.Get("o").Str(m).Get("n").Op(kSetMember);
                 }),
                 540000, ""});
  out.push_back({"duplicateMovieClip", Loop({}, [](A& a) {
                   a.Get("n").Num(1).Op(kAdd2).Str("d").Get("n").Op(kAdd2).Int(2);
                   Call(a, "s", "duplicateMovieClip").Op(kPop);
                 }),
                 2000, ""});
  out.push_back({"attachMovie", Loop({}, [](A& a) {
                   a.Get("n").Num(1).Op(kAdd2).Str("b").Get("n").Op(kAdd2).Str("clip").Int(3);
                   Call(a, "_root", "attachMovie").Op(kPop);
                 }),
                 2000, ""});
  out.push_back({"createEmptyMovieClip at one depth", Loop({}, [](A& a) {
                   a.Num(1).Str("e").Int(2);
                   Call(a, "_root", "createEmptyMovieClip").Op(kPop);
                 }),
                 2000, "clips"});
  out.push_back({"names looked up among many clips", Loop([](A& a) { ManyClips(a, 1000); },
                                                         [](A& a) { a.Get("_root").Str("nothere").Op(kGetMember).Op(kPop); }),
                 30000, work});
  out.push_back({"the width of many clips", Loop([](A& a) { ManyClips(a, 1000); },
                                                [](A& a) { a.Get("_root").Str("_width").Op(kGetMember).Op(kPop); }),
                 12000, work});
  return out;
}

}  // namespace zel::swf
