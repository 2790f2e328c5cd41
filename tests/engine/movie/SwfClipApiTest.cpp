// What scripts see of the clips a timeline places: their names, made up when the film gives
// none, and their depths. Films made with the project's writer and assembler leave their findings in variables.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// Unnamed sprites and texts take "instance1", "instance2"... in the order they are placed,
// shapes and named ones are not counted, and a sprite kept through a jump back keeps its name.
TEST(SwfClipApiTest, UnnamedInstancesTakeCountedNames) {
  TMovieWriter w(6, Stage(100, 100), 10);
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  TTagList inner;
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  w.Tag(26, PlaceObject2(PlaceAt(1, 1)));  // a shape: not counted
  w.Tag(26, PlaceObject2(PlaceAt(2, 2)));  // instance1
  TPlace named = PlaceAt(3, 2);
  named.Name = "own";
  w.Tag(26, PlaceObject2(named));          // not counted
  w.Tag(26, PlaceObject2(PlaceAt(4, 2)));  // instance2
  A first;
  first.Str("/:names").Get("instance1._name").Get("own._name").Op(kAdd2).Get("instance2._name").Op(kAdd2)
      .Op(kSetVariable);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  w.Tag(26, PlaceObject2(PlaceAt(5, 2)));  // instance3
  w.ShowFrame();
  // Back to the first frame: the sprites there stay; the one of frame 2 leaves.
  w.Tag(12, A().OpWith(0x81, {0, 0}).Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("names"), "instance1owninstance2");
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("instance3._name"), "instance3");
  p.StepFrame();
  ASSERT_EQ(p.CurrentFrame(), 0);
  EXPECT_EQ(p.GetVariable("instance1._name"), "instance1");
  EXPECT_EQ(p.GetVariable("instance2._name"), "instance2");
  EXPECT_EQ(p.GetVariable("instance3._name"), "");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// swapDepths with what films pass it, one case after the other on the same clips: a, b and c
// (holding k) placed at depths -16383, -16381 and -16379; getInstanceAtDepth finds them.
TEST(SwfClipApiTest, SwapDepthsTakesWhatFlashTakes) {
  // Flash 7: getInstanceAtDepth is there from that version on.
  TMovieWriter w(7, Stage(100, 100), 10);
  TTagList empty;
  empty.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, empty.Finish()));
  TTagList holder;
  TPlace k = PlaceAt(1, 2);
  k.Name = "k";
  holder.Tag(26, PlaceObject2(k));
  holder.ShowFrame();
  w.Tag(39, DefineSprite(3, 1, holder.Finish()));
  for (const auto& [depth, ch, name] : {std::tuple{1, 2, "a"}, {3, 2, "b"}, {5, 3, "c"}}) {
    TPlace pl = PlaceAt(static_cast<uint16_t>(depth), ch);
    pl.Name = name;
    w.Tag(26, PlaceObject2(pl));
  }
  const struct {
    const char* who;
    std::function<void(A&)> arg;
    const char* depth;  // of "who" afterwards
  } cases[] = {
      {"a", [](A& a) { a.Num(4294967297.1); }, "1"},     // wraps as a 32-bit integer
      {"a", [](A& a) { a.Undefined(); }, "1"},           // nothing
      {"a", [](A& a) { a.Num(-16385); }, "1"},           // below the lowest depth
      {"a", [](A& a) { a.Get("NaN"); }, "0"},            // NaN is 0
      {"a", [](A& a) { a.Get("c.k"); }, "0"},            // a clip of another parent
      {"b", [](A& a) { a.Str("../a"); }, "0"},           // a path from b
  };
  A code;
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].arg(code);
    code.Int(1).Get(cases[i].who).Str("swapDepths").Op(kCallMethod).Op(kPop);
    code.Str("/:d" + std::to_string(i)).Int(0).Get(cases[i].who).Str("getDepth").Op(kCallMethod)
        .Op(kSetVariable);
  }
  auto at = [&](const std::string& var, double depth) {
    code.Str("/:" + var).Num(depth).Int(1).Get("_root").Str("getInstanceAtDepth").Op(kCallMethod)
        .Str("_name").Op(kGetMember).Op(kSetVariable);
  };
  at("at0", 0);
  at("atA", -16381);
  code.Str("/:at99").Num(99).Int(1).Get("_root").Str("getInstanceAtDepth").Op(kCallMethod).Op(kTypeOf)
      .Op(kSetVariable);
  w.Tag(12, code.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(p.GetVariable("d" + std::to_string(i)), cases[i].depth) << "case " << i;
  EXPECT_EQ(p.GetVariable("a._name"), "a");
  EXPECT_EQ(p.GetVariable("at0"), "b");
  EXPECT_EQ(p.GetVariable("atA"), "a");
  EXPECT_EQ(p.GetVariable("at99"), "undefined");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A clip's goto methods with the numbers films pass them, one after the other on a stopped
// clip of three frames whose second is labelled "mid".
// createEmptyMovieClip, attachMovie and duplicateMovieClip take any depth down to the lowest
// 32-bit integer, the number wrapping as one; above 2130690044 nothing is made.
TEST(SwfClipApiTest, MadeClipsTakeEveryDepthBelowTheTop) {
  const struct {
    const char* how;
    double depth;
    const char* reads;  // getDepth() of what was made, empty for nothing
  } cases[] = {
      {"empty", -200000000, "-200000000"}, {"empty", 2147483648.0, "-2147483648"},
      {"empty", -4294967295.0, "1"},       {"empty", 4294967295.0, "-1"},
      {"empty", -16385, "-16385"},         {"empty", 2130690045, ""},
      {"attach", -20000, "-20000"},        {"duplicate", -30000, "-30000"},
      {"duplicate", 2130690044, "2130690044"},
  };
  TMovieWriter w(8, Stage(100, 100), 10);
  TTagList empty;
  empty.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, empty.Finish()));
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("sym");
  w.Tag(56, ex.Take());
  TPlace src = PlaceAt(1, 2);
  src.Name = "src";
  w.Tag(26, PlaceObject2(src));
  A a;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "m" + std::to_string(i);
    const std::string how = cases[i].how;
    a.Num(cases[i].depth).Str(name);
    if (how == "empty") {
      a.Int(2).Get("_root").Str("createEmptyMovieClip");
    } else if (how == "attach") {
      a.Str("sym").Int(3).Get("_root").Str("attachMovie");
    } else {
      a.Int(2).Get("src").Str("duplicateMovieClip");
    }
    a.Op(kCallMethod).Op(kPop);
    a.Str("/:d" + std::to_string(i)).Int(0).Get(name).Str("getDepth").Op(kCallMethod).Op(kSetVariable);
  }
  w.Tag(12, a.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(p.GetVariable("d" + std::to_string(i)), cases[i].reads) << cases[i].how << " " << cases[i].depth;
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

TEST(SwfClipApiTest, GotoMethodsTakeFramesAsFlashDoes) {
  TMovieWriter w(6, Stage(100, 100), 10);
  TTagList three;
  three.Tag(12, A().Op(kStop).Finish());
  three.ShowFrame();
  three.Tag(43, FrameLabel("mid"));
  three.ShowFrame();
  three.ShowFrame();
  w.Tag(39, DefineSprite(2, 3, three.Finish()));
  TPlace pl = PlaceAt(1, 2);
  pl.Name = "m";
  w.Tag(26, PlaceObject2(pl));
  const struct {
    std::function<void(A&)> arg;
    const char* frame;  // _currentframe afterwards
  } cases[] = {
      {[](A& a) { a.Num(999); }, "3"},          // past the last: the last
      {[](A& a) { a.Num(0); }, "3"},            // below the first: nowhere
      {[](A& a) { a.Num(1); }, "1"},
      {[](A& a) { a.Num(4294967298.0); }, "2"},  // wraps as a 32-bit integer
      {[](A& a) { a.Num(-2147483648.0); }, "3"},
      {[](A& a) { a.Num(1); }, "1"},
      {[](A& a) { a.Num(-2147483647.0); }, "1"},
      // An object goes by what it turns into.
      {[](A& a) {
         A body;
         body.Str("mid").Op(kReturn);
         a.Str("toString").Function("", {}, body).Int(1).Op(kInitObject);
       },
       "2"},
  };
  A code;
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].arg(code);
    code.Int(1).Get("m").Str("gotoAndStop").Op(kCallMethod).Op(kPop);
    code.Str("/:f" + std::to_string(i)).Get("m._currentframe").Op(kSetVariable);
  }
  w.Tag(12, code.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(p.GetVariable("f" + std::to_string(i)), cases[i].frame) << "case " << i;
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// _width goes with _xscale and _height with _yscale whatever the turn: the side set takes its
// scale from the content's unscaled box turned as the clip is, the other keeps the size it
// shows. A 200 by 100 clip; values that are no number change nothing, in any version.
TEST(SwfClipApiTest, SizesAndValuesThatAreNoNumber) {
  auto set = [](const char* prop, std::function<void(A&)> value) {
    return [=](A& a) {
      a.Get("s").Str(prop);
      value(a);
      a.Op(kSetMember);
    };
  };
  auto n = [](double v) { return [v](A& a) { a.Num(v); }; };
  const struct {
    const char* what;
    uint8_t version;
    std::vector<std::function<void(A&)>> steps;
    const char* expected;  // _xscale,_yscale,_x,_visible
  } cases[] = {
      {"width unturned", 8, {set("_width", n(50))}, "25,100,0,true"},
      {"width turned once", 8, {set("_rotation", n(90)), set("_width", n(50))}, "50,100,0,true"},
      {"width turned twice", 8, {set("_rotation", n(90)), set("_width", n(50)), set("_width", n(50))}, "50,50,0,true"},
      {"height turned", 8, {set("_rotation", n(-90)), set("_height", n(50))}, "100,25,0,true"},
      {"mirrored: the scale set is a size", 8, {set("_xscale", n(-100)), set("_width", n(100))}, "50,100,0,true"},
      {"undefined, 6", 6, {set("_x", n(5)), set("_x", [](A& a) { a.Undefined(); }), set("_visible", [](A& a) { a.Undefined(); })},
       "100,100,5,true"},
      {"null, 6", 6, {set("_x", n(5)), set("_x", [](A& a) { a.Null(); }), set("_visible", [](A& a) { a.Null(); })},
       "100,100,5,true"},
      {"null, 8", 8, {set("_x", n(5)), set("_x", [](A& a) { a.Null(); }), set("_xscale", [](A& a) { a.Null(); })},
       "100,100,5,true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMovieWriter w(c.version, Stage(100, 100), 10);
    w.Tag(32, DefineShape(3, 1, {0, 4000, 0, 2000}, SolidRect(0, 0, 4000, 2000, 0xFF0000FF)));
    TTagList inner;
    inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    inner.ShowFrame();
    w.Tag(39, DefineSprite(2, 1, inner.Finish()));
    TPlace placed = PlaceAt(1, 2);
    placed.Name = "s";
    w.Tag(26, PlaceObject2(placed));
    A a;
    for (const auto& step : c.steps) step(a);
    a.Str("/:got");
    bool first = true;
    for (const char* prop : {"_xscale", "_yscale", "_x", "_visible"}) {
      a.Get("s").Str(prop).Op(kGetMember).Op(kToString);
      if (!first) a.Op(kAdd2);
      a.Str(std::string(prop) == "_visible" ? "" : ",").Op(kAdd2);
      first = false;
    }
    a.Op(kSetVariable);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    EXPECT_EQ(p.GetVariable("got"), c.expected);
  }
}

}  // namespace
}  // namespace zel::swftest
