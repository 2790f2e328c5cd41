// The actions' drawing on clips (lineStyle, beginFill, lineTo...): what it shows, the boxes and
// hit tests it gives, its copies, masks set by the actions, and the bound on what is drawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// o.method(args...), numbers pushed last first.
A& Call(A& a, const std::string& object, const std::string& method, const std::vector<double>& args) {
  // ActionScript's CallMethod pops the first argument first, so the arguments are pushed in
  // reverse; for Call(a, "d", "lineTo", {5, 10}) 10 goes in before 5. The call's result is left on
  // the stack, and every caller here drops it with kPop.
  for (auto it = args.rbegin(); it != args.rend(); ++it) a.Num(*it);
  return a.Int(static_cast<int32_t>(args.size())).Get(object).Str(method).Op(kCallMethod);
}

// r = the parts joined by commas, each pushed by one function.
void Parts(A& a, const std::vector<std::function<void(A&)>>& parts) {
  // The name "r" stays at the bottom of the stack for the final kSetVariable. For parts p0 and p1
  // the stack runs p0, then p0 + ",", then (p0 + ",") + p1. kAdd2 concatenates as soon as one side
  // is a string, so a number as the first part still joins.
  a.Str("r");
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) a.Str(",").Op(kAdd2);
    parts[i](a);
    if (i) a.Op(kAdd2);
  }
  a.Op(kSetVariable);
}

std::function<void(A&)> Member(const std::string& object, const std::string& member) {
  // Pushes the member's value, ready to be one of Parts' pieces.
  return [=](A& a) { a.Get(object).Str(member).Op(kGetMember); };
}

std::function<void(A&)> Box(const std::string& object, const char* method) {
  return [=](A& a) {
    // Stores the zero-argument result in the script variable b. Each Box overwrites b, so a Box's
    // string is complete before the next Box runs.
    a.Str("b").Int(0).Get(object).Str(method).Op(kCallMethod).Op(kSetVariable);
    // Leaves "xMin xMax yMin yMax" as one string, for example "8 32 8 32".
    a.Get("b").Str("xMin").Op(kGetMember).Str(" ").Op(kAdd2).Get("b").Str("xMax").Op(kGetMember).Op(kAdd2);
    a.Str(" ").Op(kAdd2).Get("b").Str("yMin").Op(kGetMember).Op(kAdd2);
    a.Str(" ").Op(kAdd2).Get("b").Str("yMax").Op(kGetMember).Op(kAdd2);
  };
}

// d = _root.createEmptyMovieClip("d", 1), then a 20 x 20 square from (10, 10), filled red,
// with a line 4 pixels wide unless none is asked.
void Square(A& a, const std::string& name, int depth, bool line) {
  // createEmptyMovieClip(name, depth): the depth is pushed before the name and then the count 2;
  // the first Str(name) is the target of kSetVariable.
  a.Str(name).Num(depth).Str(name).Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  // The fill starts before the line style, and endFill closes the path from (10, 30) back to (10,
  // 10).
  Call(a, name, "beginFill", {0xFF0000}).Op(kPop);
  if (line) Call(a, name, "lineStyle", {4, 0x0000FF}).Op(kPop);
  Call(a, name, "moveTo", {10, 10}).Op(kPop);
  for (const auto& [x, y] : {std::pair{30, 10}, {30, 30}, {10, 30}}) Call(a, name, "lineTo", {1. * x, 1. * y}).Op(kPop);
  Call(a, name, "endFill", {}).Op(kPop);
}

Bytes DrawFilm(const A& script) {
  // A version 8 film with a 40 x 40 stage and a white background; the whole script runs from the
  // single tag 12 (DoAction) in its one frame.
  TMovieWriter w(8, Stage(40, 40), 12);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

TEST(SwfDrawingApiTest, BoxesHitsAndCopiesOfDrawnShapes) {
  const struct {
    const char* name;
    std::function<void(A&)> script;  // leaves r set
    const char* expected;
  } cases[] = {
      {"getBounds reaches half the line's width past the edges, getRect does not",
       [](A& a) {
         // With a 4-pixel line, half of 4 lies outside each edge, so getBounds runs from 10 - 2 =
         // 8 to 30 + 2 = 32 and _width is 32 - 8 = 24. getRect leaves out the stroke.
         Square(a, "d", 1, true);
         Parts(a, {Box("d", "getBounds"), Box("d", "getRect"), Member("d", "_width"), Member("d", "_height")});
       },
       "8 32 8 32,10 30 10 30,24,24"},
      {"a fill without a line: both boxes are the edges'",
       [](A& a) {
         Square(a, "d", 1, false);
         Parts(a, {Box("d", "getBounds"), Box("d", "getRect"), Member("d", "_width")});
       },
       "10 30 10 30,10 30 10 30,20"},
      {"clear leaves the clip empty",
       [](A& a) {
         Square(a, "d", 1, true);
         // After clear the clip has the empty box: 0x7FFFFFF twips divided by 20 gives 6710886.35
         // at every corner, while _width reads 0.
         Call(a, "d", "clear", {}).Op(kPop);
         Parts(a, {Member("d", "_width"), Box("d", "getBounds")});
       },
       "0,6710886.35 6710886.35 6710886.35 6710886.35"},
      {"the pen keeps whole twips: a hundredth of a pixel is nothing",
       [](A& a) {
         a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
         // Line width 0 adds nothing around the path, so the box is exactly the points drawn.
         Call(a, "d", "lineStyle", {0}).Op(kPop);
         // 0.01 pixel is 0.2 twip; kept as whole twips, it leaves the pen at the origin with no
         // extent.
         Call(a, "d", "lineTo", {0.01, 0.01}).Op(kPop);
         // The expected "5,10" shows that this width, set while the box has none, leaves _xscale
         // at 100.
         a.Get("d").Str("_width").Num(100).Op(kSetMember);
         Call(a, "d", "lineTo", {5, 10}).Op(kPop);
         Parts(a, {Member("d", "_width"), Member("d", "_height")});
       },
       "5,10"},
      {"moves, lines without a style and lines short of arguments draw nothing",
       [](A& a) {
         a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
         // moveTo only moves the pen. The lineTo that follows has no line style and no fill, and
         // lineTo(40) lacks its y, so nothing is drawn and _width stays 0.
         Call(a, "d", "moveTo", {5, 5}).Op(kPop);
         Call(a, "d", "lineTo", {30, 30}).Op(kPop);
         Call(a, "d", "lineStyle", {1}).Op(kPop);
         Call(a, "d", "lineTo", {40}).Op(kPop);
         Parts(a, {Member("d", "_width")});
       },
       "0"},
      {"hitTest of points: the box without the shape flag, the fill with it",
       [](A& a) {
         // A triangle: (0,0) (40,0) (0,40), moved to (100, 100).
         a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
         // With no moveTo the pen starts at the clip's origin, so the fill begins at (0, 0).
         Call(a, "d", "beginFill", {0x00FF00, 50}).Op(kPop);
         Call(a, "d", "lineTo", {40, 0}).Op(kPop);
         Call(a, "d", "lineTo", {0, 40}).Op(kPop);
         Call(a, "d", "endFill", {}).Op(kPop);
         a.Get("d").Str("_x").Num(100).Op(kSetMember).Get("d").Str("_y").Num(100).Op(kSetMember);
         auto hit = [](double x, double y, bool shape) {
           return [=](A& b) { b.Bool(shape).Num(y).Num(x).Int(3).Get("d").Str("hitTest").Op(kCallMethod); };
         };
         // (105, 105) is local (5, 5), inside the triangle. (135, 135) is local (35, 35): 35 + 35
         // = 70 > 40 puts it outside the fill but inside the 0..40 box, so it is false with the
         // shape flag and true without it. (145, 105) is local (45, 5), past the box.
         Parts(a, {hit(105, 105, true), hit(135, 135, true), hit(135, 135, false), hit(145, 105, false)});
       },
       "true,false,true,false"},
      {"hitTest with the shape flag: a point on a fill's left or bottom edge is outside, on its right or "
       "top edge inside",
       [](A& a) {
         Square(a, "d", 1, false);
         auto hit = [](double x, double y) {
           return [=](A& b) { b.Bool(true).Num(y).Num(x).Int(3).Get("d").Str("hitTest").Op(kCallMethod); };
         };
         // Each point sits on a corner, an edge or just inside it, in the order of the expected
         // list; (29.9, 29.9) is inside because only the exact right and bottom edges count as
         // outside.
         Parts(a, {hit(10, 10), hit(11, 11), hit(30, 30), hit(10, 20), hit(30, 20), hit(20, 10), hit(20, 30),
                   hit(29.9, 29.9)});
       },
       "false,true,false,false,true,true,false,true"},
      {"hitTest of clips by their drawn boxes",
       [](A& a) {
         Square(a, "d", 1, false);
         Square(a, "e", 2, false);
         // Offset by 15, e covers 25..45 against d's 10..30, so the boxes overlap. Offset by 25, e
         // covers 35..55 and they are apart.
         a.Get("e").Str("_x").Num(15).Op(kSetMember);
         a.Str("h1").Get("e").Int(1).Get("d").Str("hitTest").Op(kCallMethod).Op(kSetVariable);
         a.Get("e").Str("_x").Num(25).Op(kSetMember);
         Parts(a, {[](A& b) { b.Get("h1"); },
                   [](A& b) { b.Get("e").Int(1).Get("d").Str("hitTest").Op(kCallMethod); }});
       },
       "true,false"},
      {"hitTest under a turned root: boxes meet on the stage, points are in the root's space",
       [](A& a) {
         // Apart in the root's space; turned, their boxes on the stage overlap.
         Square(a, "d", 1, false);
         Square(a, "e", 2, false);
         // e spans 31..51, one pixel clear of d's 30, until the 45-degree turn of the root makes
         // their stage boxes overlap.
         a.Get("e").Str("_x").Num(21).Op(kSetMember);
         a.Get("_root").Str("_rotation").Num(45).Op(kSetMember);
         // The stage point (5, 20), turned back by 45 degrees, is about (17.7, 10.6) in the root,
         // which is inside d. "" names no clip and gives false; "/" is the root, which holds d,
         // and gives true.
         Parts(a, {[](A& b) { b.Get("e").Int(1).Get("d").Str("hitTest").Op(kCallMethod); },
                   [](A& b) { b.Num(20).Num(5).Int(2).Get("d").Str("hitTest").Op(kCallMethod); },
                   [](A& b) { b.Str("").Int(1).Get("d").Str("hitTest").Op(kCallMethod); },
                   [](A& b) { b.Str("/").Int(1).Get("d").Str("hitTest").Op(kCallMethod); }});
       },
       "true,true,false,true"},
      {"duplicateMovieClip copies the drawing; the copy's own drawing is its own",
       [](A& a) {
         Square(a, "d", 1, false);
         // duplicateMovieClip("c", 2): the depth is pushed before the name. The call is made on d,
         // and the copy is then reached as _root.c.
         a.Num(2).Str("c").Int(2).Get("d").Str("duplicateMovieClip").Op(kCallMethod).Op(kPop);
         a.Str("c").Get("_root.c").Op(kSetVariable);
         // w keeps the copy's width from before clear, to show the copy started with d's square.
         a.Str("w").Get("c").Str("_width").Op(kGetMember).Op(kSetVariable);
         Call(a, "c", "clear", {}).Op(kPop);
         Parts(a, {[](A& b) { b.Get("w"); }, Member("c", "_width"), Member("d", "_width")});
       },
       "20,0,20"},
      {"the drawing lies in its parent's box",
       [](A& a) {
         Square(a, "d", 1, false);
         // k is a child of d, and d is not moved, so k's points are also d's points. Its path is
         // left open without endFill.
         a.Str("k").Num(1).Str("k").Int(2).Get("d").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
         Call(a, "k", "beginFill", {0}).Op(kPop);
         Call(a, "k", "moveTo", {50, 50}).Op(kPop);
         Call(a, "k", "lineTo", {60, 50}).Op(kPop);
         Call(a, "k", "lineTo", {60, 60}).Op(kPop);
         // d's box takes in k, from 10 to 60, so _width is 50.
         Parts(a, {Box("d", "getBounds"), Member("d", "_width")});
       },
       "10 60 10 60,50"},
      {"setMask takes clips, paths, null and undefined, and refuses what names no clip",
       [](A& a) {
         Square(a, "d", 1, false);
         Square(a, "m", 2, false);
         // With no argument function, setMask is called with a count of 0; this case gives
         // undefined.
         auto mask = [](const std::function<void(A&)>& arg) {
           return [=](A& b) {
             if (arg) {
               arg(b);
               b.Int(1);
             } else {
               b.Int(0);
             }
             b.Get("d").Str("setMask").Op(kCallMethod);
           };
         };
         // Clips, names and paths that reach m, as well as null and undefined, all give true;
         // "nowhere" and a new empty object name no clip and give false.
         Parts(a, {mask([](A& b) { b.Get("m"); }), mask([](A& b) { b.Str("m"); }),
                   mask([](A& b) { b.Str("_level0:m"); }), mask([](A& b) { b.Str("_root.m"); }),
                   mask([](A& b) { b.Null(); }), mask([](A& b) { b.Undefined(); }),
                   mask([](A& b) { b.Str("nowhere"); }),
                   mask([](A& b) { b.Int(0).Op(kInitObject); }), mask({})});
       },
       "true,true,true,true,true,true,false,false,undefined"},
  };
  // Each case builds its own script and film; Halted must stay empty, so no action run may stop
  // the player.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    c.script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(DrawFilm(a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// _width and _height set both scales from the box the content fills: as sizes, never
// mirrored, 0 for an empty clip; quarter turns keep sizes exact.
TEST(SwfDrawingApiTest, SizesSetTakeBothScalesAndTurnsKeepThemExact) {
  // d: a 10 x 20 rectangle from the origin.
  auto rect = [](A& a) {
    // Without moveTo the pen starts at (0, 0), and the four lines close the 10 x 20 rectangle
    // themselves.
    a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
    Call(a, "d", "beginFill", {0}).Op(kPop);
    for (const auto& [x, y] : {std::pair{10, 0}, {10, 20}, {0, 20}, {0, 0}}) Call(a, "d", "lineTo", {1. * x, 1. * y}).Op(kPop);
    Call(a, "d", "endFill", {}).Op(kPop);
  };
  auto set = [](const char* member, double v) {
    return [=](A& a) { a.Get("d").Str(member).Num(v).Op(kSetMember); };
  };
  const struct {
    const char* name;
    bool drawn;
    std::vector<std::function<void(A&)>> steps;
    const char* expected;  // _xscale,_yscale,_width,_height
  } cases[] = {
      {"mirrored on both sides, then a width", true, {set("_xscale", -50), set("_yscale", -50), set("_width", 10)},
       "100,50,10,10"},
      {"mirrored, then a height", true, {set("_xscale", -100), set("_height", 40)}, "100,200,10,40"},
      {"an empty clip given a width", false, {set("_width", 10)}, "0,0,0,0"},
      {"an empty clip given a height", false, {set("_height", 10)}, "0,0,0,0"},
      {"a quarter turn", true, {set("_rotation", 90)}, "100,100,20,10"},
      {"three quarters the other way", true, {set("_rotation", -270)}, "100,100,20,10"},
      {"a half turn", true, {set("_rotation", 180)}, "100,100,10,20"},
      {"a turn, then a width: it goes with _xscale", true, {set("_rotation", 90), set("_width", 40)},
       "200,100,20,20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    if (c.drawn) {
      // Left undrawn, the clip has the empty box, and a set width or height gives both scales 0.
      rect(a);
    } else {
      a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
    }
    // The steps run in their listed order. In the last case the turned box is 20 wide, so a width
    // of 40 gives 40 / 20 = 200 for _xscale, while the width shown comes from the 20-pixel side
    // and stays 20.
    for (const auto& step : c.steps) step(a);
    Parts(a, {Member("d", "_xscale"), Member("d", "_yscale"), Member("d", "_width"), Member("d", "_height")});
    TSwfFilm p;
    ASSERT_TRUE(p.Load(DrawFilm(a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// A clip that shows nothing has the format's empty box, 0x7FFFFFF twips at every corner.
// Asked in its own space it stays so; taken into another clip's space by a player on Flash 8
// rules (a Flash 8 film at the top, or Flash 8 code having asked) it passes through single
// floats and reads 2^27 twips.
TEST(SwfDrawingApiTest, EmptyBoxCornersByVersionAndSpace) {
  const struct {
    const char* name;
    uint8_t version;
    std::function<void(A&)> args;  // pushes the arguments and their count
    const char* method;
    const char* expected;
  } cases[] = {
      {"Flash 8, no space given", 8, [](A& a) { a.Int(0); }, "getBounds", "6710886.35"},
      {"Flash 8, its own space", 8, [](A& a) { a.Get("e").Int(1); }, "getBounds", "6710886.35"},
      {"Flash 8, its own space by path", 8, [](A& a) { a.Str("_root.e").Int(1); }, "getRect", "6710886.35"},
      {"Flash 8, a path naming no clip", 8, [](A& a) { a.Str("nowhere").Int(1); }, "getBounds", "6710886.35"},
      {"Flash 8, the root's space", 8, [](A& a) { a.Get("_root").Int(1); }, "getBounds", "6710886.4"},
      {"Flash 8, the root's space for getRect", 8, [](A& a) { a.Get("_root").Int(1); }, "getRect", "6710886.4"},
      {"Flash 7, no space given", 7, [](A& a) { a.Int(0); }, "getBounds", "6710886.35"},
      {"Flash 7, the root's space", 7, [](A& a) { a.Get("_root").Int(1); }, "getBounds", "6710886.35"},
      {"a space given as undefined: no box", 7, [](A& a) { a.Undefined().Int(1); }, "getBounds", "undefined"},
      {"undefined for getRect", 8, [](A& a) { a.Undefined().Int(1); }, "getRect", "undefined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    // e has nothing drawn, so it has the empty box of 0x7FFFFFF twips.
    a.Str("e").Num(1).Str("e").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
    a.Str("b");
    c.args(a);
    // The arguments and their count are already pushed, so this calls e.getBounds or e.getRect
    // with them and stores the result in b.
    a.Get("e").Str(c.method).Op(kCallMethod).Op(kSetVariable);
    // Only xMin and yMax are read: 134217727 / 20 = 6710886.35, and 2^27 / 20 = 6710886.4.
    a.Str("r").Get("b").Str("xMin").Op(kGetMember).Str(" ").Op(kAdd2).Get("b").Str("yMax").Op(kGetMember).Op(kAdd2);
    a.Op(kSetVariable);
    // Unlike DrawFilm, this takes the case's film version and sets no background.
    TMovieWriter w(c.version, Stage(40, 40), 12);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    // Both corners must read the same value, joined by a space.
    EXPECT_EQ(p.GetVariable("r"), std::string(c.expected) + " " + c.expected);
  }
}

// The drawing shows under the clip's children, in its colours, and through a mask drawn by
// the actions only where the mask is.
TEST(SwfDrawingApiTest, DrawingShowsUnderChildrenAndThroughMasks) {
  A a;
  Square(a, "d", 1, false);
  // A child of d, blue, over the square's right half.
  a.Str("k").Num(1).Str("k").Int(2).Get("d").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  Call(a, "k", "beginFill", {0x0000FF}).Op(kPop);
  Call(a, "k", "moveTo", {20, 10}).Op(kPop);
  for (const auto& [x, y] : {std::pair{30, 10}, {30, 30}, {20, 30}}) Call(a, "k", "lineTo", {1. * x, 1. * y}).Op(kPop);
  Call(a, "k", "endFill", {}).Op(kPop);
  // A mask over the top half of the square only.
  a.Str("m").Num(2).Str("m").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  Call(a, "m", "beginFill", {0}).Op(kPop);
  Call(a, "m", "moveTo", {0, 0}).Op(kPop);
  for (const auto& [x, y] : {std::pair{40, 0}, {40, 20}, {0, 20}}) Call(a, "m", "lineTo", {1. * x, 1. * y}).Op(kPop);
  a.Get("m").Int(1).Get("d").Str("setMask").Op(kCallMethod).Op(kPop);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(DrawFilm(a))) << p.Error;
  const auto px = Render(p, 40, 40);
  // (14, 14) is inside both the square and the mask; (26, 14) is under k. (14, 26) is in the
  // square but below the mask, and (5, 5) is under the mask but outside the square, so both show
  // the white background.
  ExpectNear(At(px, 14, 14), Argb(255, 0, 0), 2, "the square");
  ExpectNear(At(px, 26, 14), Argb(0, 0, 255), 2, "the child over it");
  ExpectNear(At(px, 14, 26), kWhite, 2, "masked out");
  ExpectNear(At(px, 5, 5), kWhite, 2, "outside");
}

// What a film draws is bounded: copies past the film's bound of drawn edges are left empty,
// and the film plays on.
TEST(SwfDrawingApiTest, DrawnEdgesAreBounded) {
  A a;
  a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  // Without a line style, lineTo would draw nothing, and there would be no edges to bound.
  Call(a, "d", "lineStyle", {1}).Op(kPop);
  // 150000 edges back and forth.
  a.Set("i", 0.0);
  a.Label("loop");
  // Two lineTo calls per turn and i stepping by 2 give 150000 edges between (0, 0) and (10, 0).
  a.Get("i").Num(150000).Op(kLess2).Op(kNot).If("done");
  Call(a, "d", "lineTo", {10, 0}).Op(kPop);
  Call(a, "d", "lineTo", {0, 0}).Op(kPop);
  a.Str("i").Get("i").Num(2).Op(kAdd2).Op(kSetVariable).Jump("loop");
  a.Label("done");
  // Ten copies: the first fit, the last is left empty.
  a.Set("j", 0.0);
  a.Label("copy");
  a.Get("j").Num(10).Op(kLess2).Op(kNot).If("copied");
  // The copies are named c0..c9 and given depths 10..19, so none lands on d's depth 1.
  a.Get("j").Num(10).Op(kAdd2).Str("c").Get("j").Op(kAdd2).Int(2).Get("d").Str("duplicateMovieClip").Op(kCallMethod).Op(kPop);
  a.Str("j").Get("j").Num(1).Op(kAdd2).Op(kSetVariable).Jump("copy");
  a.Label("copied");
  // c0 holds the whole drawing: 0..10 plus half of the 1-pixel line on each side gives 11. c9,
  // past the bound, is empty.
  a.Str("r").Get("c0._width").Str(",").Op(kAdd2).Get("c9._width").Op(kAdd2).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(DrawFilm(a))) << p.Error;
  EXPECT_EQ(p.GetVariable("r"), "11,0");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  // A further frame must also play without halting.
  p.StepFrame();
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

}  // namespace
}  // namespace zel::swftest
