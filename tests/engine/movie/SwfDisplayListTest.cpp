// The display list as scripts see it: clips removed and named again, depths across Flash's
// whole range, jumps back and past the end, and names of what is no script object. Films made
// with the project's writer and assembler leave their findings in variables.
#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// on.method(args...) with its arguments already pushed in reverse.
A& CallOn(A& a, const std::string& on, const std::string& method, int args) {
  return a.Int(args).Get(on).Str(method).Op(kCallMethod);
}

A& Store(A& a, const std::string& var, const std::function<void(A&)>& value) {
  a.Str("/:" + var);
  value(a);
  return a.Op(kSetVariable);
}

void Export(TMovieWriter& w, uint16_t id, const std::string& name) {
  TBitWriter ex;
  ex.U16(1);
  ex.U16(id);
  ex.String(name);
  w.Tag(56, ex.Take());
}

TSwfFilm& Play(TSwfFilm& p, TMovieWriter& w) {
  EXPECT_TRUE(p.Load(w.Finish(false))) << p.Error;
  return p;
}

// A reference keeps the clip's path: once the clip is removed it reads as nothing, and a clip
// of the same name made in its place answers for it.
TEST(SwfDisplayListTest, AReferenceToARemovedClipFindsTheOneNamedLikeIt) {
  TMovieWriter w(7, Stage(100, 100), 10);
  A a;
  a.Str("ref");
  a.Num(1).Str("a");
  CallOn(a, "_root", "createEmptyMovieClip", 2).Op(kSetVariable);
  CallOn(a, "ref", "removeMovieClip", 0).Op(kPop);
  Store(a, "gone", [](A& b) { b.Str("[").Get("ref").Op(kAdd2).Str("]").Op(kAdd2); });
  Store(a, "goneX", [](A& b) { b.Get("ref").Str("_x").Op(kGetMember).Op(kTypeOf); });
  a.Num(7).Str("a");
  CallOn(a, "_root", "createEmptyMovieClip", 2).Op(kPop);
  Store(a, "again", [](A& b) { b.Get("ref"); });
  Store(a, "depth", [](A& b) { CallOn(b, "ref", "getDepth", 0); });
  Store(a, "same", [](A& b) { b.Get("ref").Get("_root.a").Op(kStrictEquals); });
  w.Tag(12, a.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  EXPECT_EQ(p.GetVariable("gone"), "[]");
  EXPECT_EQ(p.GetVariable("goneX"), "undefined");
  EXPECT_EQ(p.GetVariable("again"), "_level0.a");
  EXPECT_EQ(p.GetVariable("depth"), "7");
  EXPECT_EQ(p.GetVariable("same"), "true");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A clip's script that removes the clip stops at that call; the script that made it goes on,
// and names the script set land on the root once its own timeline is gone.
TEST(SwfDisplayListTest, AScriptWhoseClipIsRemovedStops) {
  TMovieWriter w(7, Stage(100, 100), 10);
  TTagList inner;
  A own;
  own.Set("/:before", "1");
  CallOn(own, "this", "removeMovieClip", 0).Op(kPop);
  own.Set("/:after", "1");
  inner.Tag(12, own.Finish());
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  Export(w, 2, "self");
  A a;
  a.Num(1).Str("s").Str("self");
  CallOn(a, "_root", "attachMovie", 3).Op(kPop);
  a.Set("/:rootGoesOn", "1");
  w.Tag(12, a.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("before"), "1");
  EXPECT_EQ(p.GetVariable("after"), "");
  EXPECT_EQ(p.GetVariable("rootGoesOn"), "1");
  EXPECT_EQ(p.GetVariable("s"), "");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Depths run from -16384 to 2130690044; a jump back keeps what sits at depth 0 and up and
// places the timeline's own clips again below it; a clip a script moved the timeline moves no
// more.
TEST(SwfDisplayListTest, DepthsSpanFlashsRangeAndAJumpBackKeepsScriptClips) {
  TMovieWriter w(7, Stage(100, 100), 10);
  TTagList empty;
  empty.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, empty.Finish()));
  TPlace t = PlaceAt(1, 2, 200, 0);
  t.Name = "t";
  w.Tag(26, PlaceObject2(t));
  TPlace u = PlaceAt(3, 2, 0, 0);
  u.Name = "u";
  w.Tag(26, PlaceObject2(u));
  w.ShowFrame();
  A a;
  a.Num(3).Str("made");
  CallOn(a, "_root", "createEmptyMovieClip", 2).Op(kPop);
  a.Num(2130690044);
  CallOn(a, "made", "swapDepths", 1).Op(kPop);
  Store(a, "top", [](A& b) { CallOn(b, "made", "getDepth", 0); });
  Store(a, "next", [](A& b) { CallOn(b, "_root", "getNextHighestDepth", 0); });
  a.Num(5);
  CallOn(a, "t", "swapDepths", 1).Op(kPop);
  a.Str("u._x").Num(50).Op(kSetVariable);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TPlace move;
  move.Depth = 3;
  move.Move = true;
  move.HasMatrix = true;
  move.Matrix.Tx = 400;
  w.Tag(26, PlaceObject2(move));
  w.ShowFrame();
  w.Tag(12, A().OpWith(0x81, {0, 0}).Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("top"), "2130690044");
  EXPECT_EQ(p.GetVariable("next"), "2130690045");
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("u._x"), "50") << "the timeline no longer moves it";
  p.StepFrame();
  ASSERT_EQ(p.CurrentFrame(), 0);
  EXPECT_EQ(p.GetVariable("made"), "_level0.made");
  EXPECT_EQ(p.GetVariable("made._name"), "made");
  EXPECT_EQ(p.GetVariable("t._x"), "10") << "the timeline's clip placed again at its depth";
  EXPECT_EQ(p.GetVariable("u._x"), "0");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Scale and rotation read back as set: a negative scale keeps its sign, a rotation comes back
// within -180..180.
TEST(SwfDisplayListTest, ScaleAndRotationReadBackAsSet) {
  TMovieWriter w(7, Stage(100, 100), 10);
  TTagList empty;
  empty.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, empty.Finish()));
  TPlace c = PlaceAt(1, 2);
  c.Name = "c";
  w.Tag(26, PlaceObject2(c));
  A a;
  a.Str("c._xscale").Num(-321).Op(kSetVariable);
  a.Str("c._rotation").Num(-333).Op(kSetVariable);
  a.Str("c._yscale").Num(50).Op(kSetVariable);
  w.Tag(12, a.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  EXPECT_EQ(p.GetVariable("c._xscale"), "-321");
  EXPECT_EQ(p.GetVariable("c._yscale"), "50");
  EXPECT_EQ(p.GetVariable("c._rotation"), "27");
}

// A frame past the end lands on the last one without its actions; an exported symbol is there
// only once the frame exporting it is; a named shape's name stands for its clip; a wait for a
// frame past Flash's last skips its actions.
TEST(SwfDisplayListTest, FramesExportsAndNamesAsFlashHasThem) {
  TMovieWriter w(7, Stage(100, 100), 10);
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  TTagList empty;
  empty.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, empty.Finish()));
  TPlace shape = PlaceAt(1, 1);
  shape.Name = "box";
  w.Tag(26, PlaceObject2(shape));
  A a;
  a.Set("/:v", "root");
  Store(a, "early", [](A& b) {
    b.Num(5).Str("e").Str("late");
    CallOn(b, "_root", "attachMovie", 3).Op(kTypeOf);
  });
  Store(a, "shape", [](A& b) { b.Get("box"); });
  Store(a, "shapeVar", [](A& b) { b.Get("_root.box:v"); });
  a.OpWith(0x8A, {0x81, 0x3E, 1}).Set("/:far", "loaded");   // frame 16001
  a.OpWith(0x8A, {0x80, 0x3E, 1}).Set("/:near", "loaded");  // frame 16000
  a.OpWith(0x81, {5, 0});  // frame 6 of 3
  w.Tag(12, a.Finish());
  w.ShowFrame();
  Export(w, 2, "late");
  A second;
  Store(second, "later", [](A& b) {
    b.Num(6).Str("f").Str("late");
    CallOn(b, "_root", "attachMovie", 3).Op(kTypeOf);
  });
  w.Tag(12, second.Finish());
  w.ShowFrame();
  w.Tag(12, A().Set("/:last", "ran").Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  EXPECT_EQ(p.GetVariable("early"), "undefined");
  EXPECT_EQ(p.GetVariable("shape"), "_level0");
  EXPECT_EQ(p.GetVariable("shapeVar"), "root");
  EXPECT_EQ(p.GetVariable("far"), "");
  EXPECT_EQ(p.GetVariable("near"), "loaded");
  EXPECT_EQ(p.CurrentFrame(), 2);
  EXPECT_EQ(p.GetVariable("last"), "") << "the last frame's actions did not run";
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// In films of Flash 7 and later a tellTarget to a clip that is not there acts on the root.
TEST(SwfDisplayListTest, TellTargetToNothingActsOnTheRootFromFlash7) {
  for (const uint8_t version : {6, 7}) {
    SCOPED_TRACE(static_cast<int>(version));
    TMovieWriter w(version, Stage(100, 100), 10);
    A a;
    a.OpWith(0x8B, {'n', 'o', 'n', 'e', 0}).OpWith(0x81, {1, 0}).OpWith(0x8B, {0});
    w.Tag(12, a.Finish());
    w.ShowFrame();
    w.Tag(12, A().Set("/:second", "1").Op(kStop).Finish());
    w.ShowFrame();
    TSwfFilm p;
    Play(p, w);
    EXPECT_EQ(p.GetVariable("second"), version >= 7 ? "1" : "");
  }
}

// A clip whose colour a script set (by a Color object or its transform) is the script's: the
// timeline's later moves leave its place too; one the script left alone still moves.
TEST(SwfDisplayListTest, AColourSetByAScriptTakesTheClipFromTheTimeline) {
  const struct {
    const char* how;
    std::function<void(A&)> set;
    const char* x;  // of "c" in the second frame
  } cases[] = {
      {"nothing", [](A&) {}, "100"},
      {"setRGB", [](A& a) {
         a.Str("col").Get("c").Int(1).Str("Color").Op(kNewObject).Op(kSetVariable);
         a.Int(0xFF00).Int(1).Get("col").Str("setRGB").Op(kCallMethod).Op(kPop);
       }, "0"},
      {"setTransform", [](A& a) {
         a.Str("col").Get("c").Int(1).Str("Color").Op(kNewObject).Op(kSetVariable);
         a.Str("ra").Num(50).Int(1).Op(kInitObject).Int(1).Get("col").Str("setTransform").Op(kCallMethod).Op(kPop);
       }, "0"},
      {"transform.colorTransform", [](A& a) {
         a.Get("c").Str("transform").Op(kGetMember).Str("colorTransform");
         a.Num(0).Num(0).Num(0).Num(0).Num(1).Num(1).Num(1).Num(0.5).Int(8).Str("flash.geom.ColorTransform")
             .Op(kNewObject);
         a.Op(kSetMember);
       }, "0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how);
    TMovieWriter w(8, Stage(100, 100), 10);
    TTagList empty;
    empty.ShowFrame();
    w.Tag(39, DefineSprite(2, 1, empty.Finish()));
    TPlace pl = PlaceAt(1, 2);
    pl.Name = "c";
    w.Tag(26, PlaceObject2(pl));
    A a;
    k.set(a);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TPlace move = PlaceAt(1, -1, 2000);
    move.Move = true;
    w.Tag(26, PlaceObject2(move));
    w.Tag(12, A().Str("/:x").Get("c._x").Op(kSetVariable).Op(kStop).Finish());
    w.ShowFrame();
    TSwfFilm p;
    Play(p, w);
    p.StepFrame();
    EXPECT_EQ(p.GetVariable("x"), k.x);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// A function called by a path ("_root.c.gotoAndStop", "_root/c.gotoAndStop") is called on the
// clip the path leads to, not on the caller's timeline.
TEST(SwfDisplayListTest, AFunctionCalledByAPathIsCalledOnItsHolder) {
  for (const char* path : {"_root.c.gotoAndStop", "_root/c.gotoAndStop", "c.gotoAndStop"}) {
    SCOPED_TRACE(path);
    TMovieWriter w(8, Stage(100, 100), 10);
    TTagList frames;
    for (int i = 0; i < 4; ++i) {
      if (i == 0) frames.Tag(12, A().Op(kStop).Finish());
      frames.ShowFrame();
    }
    w.Tag(39, DefineSprite(2, 4, frames.Finish()));
    TPlace pl = PlaceAt(1, 2);
    pl.Name = "c";
    w.Tag(26, PlaceObject2(pl));
    A a;
    a.Int(3).Int(1).Str(path).Op(kCallFunction).Op(kPop);
    Store(a, "clip", [](A& b) { b.Get("c._currentframe"); });
    Store(a, "root", [](A& b) { b.Get("_root._currentframe"); });
    w.Tag(12, a.Op(kStop).Finish());
    w.ShowFrame();
    w.ShowFrame();
    w.ShowFrame();
    TSwfFilm p;
    Play(p, w);
    EXPECT_EQ(p.GetVariable("clip"), "3");
    EXPECT_EQ(p.GetVariable("root"), "1");
  }
}

// GotoFrame2 reads undefined, null and the booleans as labels ("false" may label a frame), a
// number with a fraction names no frame, and a scene's bias counts from a label's frame too.
TEST(SwfDisplayListTest, GotoFrameTakesWhatFlashTakes) {
  const struct {
    const char* what;
    std::function<void(A&)> frame;
    uint8_t flags;  // bit 1: a bias follows
    uint16_t bias;
    int32_t lands;  // 0-based; 0 when nothing moves
  } cases[] = {
      {"false", [](A& a) { a.Bool(false); }, 0, 0, 3},
      {"undefined", [](A& a) { a.Undefined(); }, 0, 0, 2},
      {"null", [](A& a) { a.Null(); }, 0, 0, 4},
      {"a fraction", [](A& a) { a.Num(2.5); }, 0, 0, 0},
      {"a label's text", [](A& a) { a.Str("Mid"); }, 0, 0, 1},
      {"a label and a bias", [](A& a) { a.Str("mid"); }, 2, 3, 4},
      {"a number and a bias", [](A& a) { a.Num(2); }, 2, 3, 4},
      {"past the end", [](A& a) { a.Num(2); }, 2, 99, 5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TMovieWriter w(8, Stage(100, 100), 10);
    A first;
    k.frame(first);
    std::vector<uint8_t> arg = {k.flags};
    if (k.flags & 2) {
      arg.push_back(static_cast<uint8_t>(k.bias & 0xFF));
      arg.push_back(static_cast<uint8_t>(k.bias >> 8));
    }
    first.OpWith(kGotoFrame2, arg);
    w.Tag(12, first.Finish());
    const char* labels[] = {nullptr, "mid", "undefined", "false", "null", nullptr};
    for (const char* label : labels) {
      if (label) w.Tag(43, FrameLabel(label));
      w.ShowFrame();
    }
    TSwfFilm p;
    Play(p, w);
    EXPECT_EQ(p.CurrentFrame(), k.lands);
  }
}

// A removed clip whose unload events are due (its own, or those of a clip inside it) stays on
// its parent's list at -32769 less its depth, found by its name, until the next frame begins;
// one with none leaves at once. The timeline's removals keep theirs the same way.
TEST(SwfDisplayListTest, AClipWithUnloadEventsStaysBelowItsDepthUntilTheNextFrame) {
  TMovieWriter w(8, Stage(100, 100), 10);
  TTagList empty;
  empty.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, empty.Finish()));
  TPlace pl = PlaceAt(1, 2);
  pl.Name = "c";
  w.Tag(26, PlaceObject2(pl));
  A unload;
  unload.Str("/:log").Get("/:log").Str("u").Op(kAdd2).Op(kSetVariable);
  A a;
  a.Str("/:log").Str("").Op(kSetVariable);
  for (const auto& [name, depth] : {std::pair{"a", 5}, {"b", 6}, {"p", 7}, {"q", 8}}) {
    a.Num(depth).Str(name);
    CallOn(a, "_root", "createEmptyMovieClip", 2).Op(kPop);
  }
  for (const char* in : {"p", "q"}) {
    a.Num(1).Str("k");
    CallOn(a, in, "createEmptyMovieClip", 2).Op(kPop);
  }
  for (const char* on : {"a", "p.k", "q.k", "c"})
    a.Get(on).Str("onUnload").Function("", {}, unload).Op(kSetMember);
  // q.k waits for its unload event when q goes: it is not unloaded twice.
  for (const char* on : {"a", "b", "p", "q.k", "q"}) CallOn(a, on, "removeMovieClip", 0).Op(kPop);
  CallOn(a, "a", "removeMovieClip", 0).Op(kPop);  // once more: nothing
  Store(a, "first", [](A& b) {
    CallOn(b, "a", "getDepth", 0).Str(" ").Op(kAdd2).Get("b").Op(kTypeOf).Op(kAdd2).Str(" ").Op(kAdd2);
    CallOn(b, "p", "getDepth", 0).Op(kAdd2).Str(" ").Op(kAdd2).Get("p.k").Op(kAdd2).Str(" [").Op(kAdd2);
    b.Get("/:log").Op(kAdd2).Str("]").Op(kAdd2);
  });
  w.Tag(12, a.Finish());
  w.ShowFrame();
  w.Tag(28, RemoveObject2(1));
  A second;
  Store(second, "second", [](A& b) {
    b.Get("a").Op(kTypeOf).Str(" ").Op(kAdd2).Get("p").Op(kTypeOf).Op(kAdd2).Str(" ").Op(kAdd2);
    CallOn(b, "c", "getDepth", 0).Op(kAdd2).Str(" ").Op(kAdd2).Get("/:log").Op(kAdd2);
  });
  w.Tag(12, second.Finish());
  w.ShowFrame();
  A third;
  Store(third, "third", [](A& b) { b.Get("c").Op(kTypeOf).Str(" ").Op(kAdd2).Get("/:log").Op(kAdd2); });
  w.Tag(12, third.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  // Unload events run after the script that removed their clips.
  EXPECT_EQ(p.GetVariable("first"), "-32774 undefined -32776 _level0.p.k []");
  EXPECT_EQ(p.GetVariable("log"), "uuu");
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("second"), "undefined undefined -16386 uuuu");
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("third"), "undefined uuuu");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A clip that waits for unload events keeps its sprites from the first (by depth) that has
// unload events of its own on; those before it are gone at once.
TEST(SwfDisplayListTest, AWaitingClipKeepsItsSpritesFromTheFirstWithUnloadEvents) {
  const struct {
    const char* name;
    std::vector<const char*> handlers;  // clips given onUnload
    const char* expected;               // typeof each of k1..k4 once p is removed
  } cases[] = {
      {"a sprite's event in the middle", {"p.k3"}, "undefined undefined movieclip movieclip"},
      {"events on two, the first lowest", {"p.k1", "p.k4"}, "movieclip movieclip movieclip movieclip"},
      {"only the clip's own event", {"p"}, "undefined undefined undefined undefined"},
      {"none: the clip leaves at once", {}, "undefined undefined undefined undefined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMovieWriter w(8, Stage(100, 100), 10);
    A a;
    a.Num(1).Str("p");
    CallOn(a, "_root", "createEmptyMovieClip", 2).Op(kPop);
    for (int i = 1; i <= 4; ++i) {
      a.Num(i).Str("k" + std::to_string(i));
      CallOn(a, "p", "createEmptyMovieClip", 2).Op(kPop);
    }
    for (const char* on : c.handlers) a.Get(on).Str("onUnload").Function("", {}, A()).Op(kSetMember);
    // A reference held before: it must not keep the clip in place.
    a.Str("p1").Get("p.k1").Op(kSetVariable);
    CallOn(a, "p", "removeMovieClip", 0).Op(kPop);
    Store(a, "r", [](A& b) {
      for (int i = 1; i <= 4; ++i) {
        if (i > 1) b.Str(" ").Op(kAdd2);
        b.Get("_level0.p").Str("k" + std::to_string(i)).Op(kGetMember).Op(kTypeOf);
        if (i > 1) b.Op(kAdd2);
      }
    });
    w.Tag(12, a.Op(kStop).Finish());
    w.ShowFrame();
    TSwfFilm p;
    Play(p, w);
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// Actions told to a clip that is then removed act on the clip whose actions they are: its
// variables, and call() of its frames, which runs the frame's actions there and then.
TEST(SwfDisplayListTest, ActionsToldToARemovedClipActOnTheirOwnClip) {
  TMovieWriter w(8, Stage(100, 100), 10);
  TTagList base;
  A first;
  first.Op(kStop).Set("/:log", "").Num(1).Str("t");
  CallOn(first, "_root", "createEmptyMovieClip", 2).Op(kPop);
  first.OpWith(0x8B, {'/', 't', 0}).Str("/t").Op(kRemoveSprite);
  first.Set("v", "here").Str("2").OpWith(0x9E, {});
  first.Str("/:log").Get("/:log").Str("1").Op(kAdd2).Op(kSetVariable).OpWith(0x8B, {0});
  base.Tag(12, first.Finish());
  base.ShowFrame();
  base.Tag(12, A().Str("/:log").Get("/:log").Str("2").Op(kAdd2).Op(kSetVariable).Finish());
  base.ShowFrame();
  w.Tag(39, DefineSprite(2, 2, base.Finish()));
  TPlace pl = PlaceAt(1, 2);
  pl.Name = "base";
  w.Tag(26, PlaceObject2(pl));
  w.Tag(12, A().Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  EXPECT_EQ(p.GetVariable("base.v"), "here");
  EXPECT_EQ(p.GetVariable("v"), "");
  EXPECT_EQ(p.GetVariable("log"), "21");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// "_level" and the digits as written name a level; what follows the digits is passed over.
TEST(SwfDisplayListTest, LevelNamesReadTheirDigits) {
  const struct {
    const char* name;
    const char* is;
  } cases[] = {
      {"_level0", "_level0"}, {"_level0undefined", "_level0"}, {"_level01", "undefined"},
      {"_level", "undefined"}, {"_levelx", "undefined"}, {"_level7", "undefined"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TMovieWriter w(8, Stage(100, 100), 10);
    A a;
    Store(a, "got", [&](A& b) { b.Str("").Get(k.name).Op(kAdd2); });
    w.Tag(12, a.Op(kStop).Finish());
    w.ShowFrame();
    TSwfFilm p;
    Play(p, w);
    EXPECT_EQ(p.GetVariable("got"), k.is);
  }
}

// _soundbuftime starts at five seconds and is the player's: set through one clip, every clip
// reads it.
TEST(SwfDisplayListTest, TheSoundBufferTimeStartsAtFiveAndIsTheWholePlayers) {
  TMovieWriter w(8, Stage(100, 100), 10);
  A a;
  a.Num(1).Str("c");
  CallOn(a, "_root", "createEmptyMovieClip", 2).Op(kPop);
  Store(a, "before", [](A& b) { b.Get("c._soundbuftime"); });
  a.Get("c").Str("_soundbuftime").Num(8).Op(kSetMember);
  Store(a, "after", [](A& b) { b.Get("_root._soundbuftime"); });
  w.Tag(12, a.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  Play(p, w);
  EXPECT_EQ(p.GetVariable("before"), "5");
  EXPECT_EQ(p.GetVariable("after"), "8");
}

}  // namespace
}  // namespace zel::swftest
