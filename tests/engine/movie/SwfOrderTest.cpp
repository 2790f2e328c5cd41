// The order a film's actions run in: clip events around a sprite's placement, frames of
// children and parents, enterFrame, removal, registered classes; and the scope names are
// looked up in: a timeline reaching MovieClip's methods, a variable named "this". Films made with the project's writer and assembler
// leave their findings in variables.
#include <gtest/gtest.h>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// /:log = /:log + text
A Append(const std::string& text) {
  A a;
  a.Str("/:log").Get("/:log").Str(text).Op(kAdd2).Op(kSetVariable);
  return a;
}

TPlace Named(uint16_t depth, int character, const std::string& name) {
  TPlace p = PlaceAt(depth, character);
  p.Name = name;
  return p;
}

// Sprite 3 plays "c" and "d" in its two frames; sprite 4 says "o" and holds sprite 3 as "kid",
// which says "K" on each enterFrame. The root places sprite 4 with its initialize ("i"),
// construct ("n"), load ("l") and enterFrame ("E") events, says "R", "S" and "T" in its three
// frames and removes sprite 4 in the third.
Bytes NestedFilm() {
  TMovieWriter w(6, Stage(100, 100), 10);
  TTagList kid;
  kid.Tag(12, Append("c").Finish());
  kid.ShowFrame();
  kid.Tag(12, Append("d").Finish());
  kid.ShowFrame();
  w.Tag(39, DefineSprite(3, 2, kid.Finish()));
  TTagList outer;
  outer.Tag(12, Append("o").Finish());
  outer.Tag(26, PlaceObject2Events(Named(1, 3, "kid"), {{0x02, Append("K").Finish()}}));
  outer.ShowFrame();
  w.Tag(39, DefineSprite(4, 1, outer.Finish()));
  w.Tag(12, Append("R").Finish());
  w.Tag(26, PlaceObject2Events(Named(1, 4, "out"), {{0x200, Append("i").Finish()},
                                                    {0x40000, Append("n").Finish()},
                                                    {0x01, Append("l").Finish()},
                                                    {0x02, Append("E").Finish()}}));
  w.ShowFrame();
  w.Tag(12, Append("S").Finish());
  w.ShowFrame();
  w.Tag(28, RemoveObject2(1));
  w.Tag(12, Append("T").Op(kStop).Finish());
  w.ShowFrame();
  return w.Finish(false);
}

TEST(SwfOrderTest, ClipEventsAndFramesRunInFlashOrder) {
  TSwfFilm p;
  ASSERT_TRUE(p.Load(NestedFilm())) << p.Error;
  const struct {
    const char* step;
    const char* log;
  } steps[] = {
      // Initialize and construct run ahead of the frame's actions; load before the clip's
      // first frame, a parent's frame before the frame of the child it places.
      {"the first frame places the sprites", "inRloc"},
      // Each clip's enterFrame, then its frame: the child before its parent, the root last;
      // a sprite with a single frame stays where it is.
      {"the second frame", "inRlocKdES"},
      // What the clips removed by the root's third frame had queued never runs.
      {"the third frame removes them", "inRlocKdEST"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (&s != steps) p.StepFrame();  // the film enters its first frame as it loads
    EXPECT_EQ(p.GetVariable("log"), s.log);
  }
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Sprite 2 (an empty one) is exported as "sym". The class Cls appends "C" and this.v; its
// prototype's v is "p". The root registers it in an initialising action, places "sym" with a
// construct event that appends "n" and v as the timeline finds it, then attaches one with
// an init object.
TEST(SwfOrderTest, RegisteredClassesConstructPlacedAndAttachedClips) {
  TMovieWriter w(6, Stage(100, 100), 10);
  TTagList inner;
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("sym");
  w.Tag(56, ex.Take());
  A ctor;
  ctor.Str("/:log").Get("/:log").Str("C").Op(kAdd2).Str("this").Op(kGetVariable).Str("v").Op(kGetMember)
      .Op(kAdd2).Op(kSetVariable);
  A init;
  init.Str("Cls").Function("", {}, ctor).Op(kSetVariable);
  init.Get("Cls").Str("prototype").Op(kGetMember).Str("v").Str("p").Op(kSetMember);
  init.Get("Cls").Str("sym").Int(2).Get("Object").Str("registerClass").Op(kCallMethod).Op(kPop);
  w.Tag(59, DoInitAction(2, init.Finish()));
  A construct = Append("n");
  construct.Str("/:log").Get("/:log").Get("v").Op(kAdd2).Op(kSetVariable);
  w.Tag(26, PlaceObject2Events(Named(1, 2, "a"), {{0x40000, construct.Finish()}}));
  w.ShowFrame();
  // _root.attachMovie("sym", "b", 10, {v: "i"}); then "|": the constructor ran inside the call.
  A attach;
  attach.Str("v").Str("i").Int(1).Op(kInitObject).Int(10).Str("b").Str("sym").Int(4).Get("_root")
      .Str("attachMovie").Op(kCallMethod).Op(kPop);
  attach.Str("/:log").Get("/:log").Str("|").Op(kAdd2).Op(kSetVariable);
  attach.Str("/:proto").Get("b").Str("v").Op(kGetMember).Op(kSetVariable);
  w.Tag(12, attach.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("log"), "npCp") << "the construct event, then the constructor, both "
                                             "seeing the class's prototype";
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("log"), "npCpCi|");
  EXPECT_EQ(p.GetVariable("proto"), "i");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Actions on a timeline call MovieClip's methods by their bare names, on that timeline: the
// root attaches a clip and a sprite asks its own depth, without "this.".
TEST(SwfOrderTest, TimelinesFindMovieClipMethodsByName) {
  TMovieWriter w(6, Stage(100, 100), 10);
  TTagList inner;
  A depth;
  depth.Str("/:depth").Int(0).Str("getDepth").Op(kCallFunction).Op(kSetVariable);
  inner.Tag(12, depth.Finish());
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("sym");
  w.Tag(56, ex.Take());
  A root;
  root.Int(7).Str("made").Str("sym").Int(3).Str("attachMovie").Op(kCallFunction).Op(kPop);
  root.Str("/:name").Get("made").Str("_name").Op(kGetMember).Op(kSetVariable);
  root.Str("/:frames").Int(0).Str("getBytesTotal").Op(kCallFunction).Op(kTypeOf).Op(kSetVariable);
  w.Tag(12, root.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("name"), "made");
  EXPECT_EQ(p.GetVariable("depth"), "7");
  EXPECT_EQ(p.GetVariable("frames"), "number");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A film that sets a variable named "this" reads it back where it set it: on the timeline, and
// in a function its own, while the function's caller keeps its own this.
TEST(SwfOrderTest, AVariableNamedThisShadowsThisWhereItIsSet) {
  TMovieWriter w(6, Stage(100, 100), 10);
  A body;
  body.Str("/:inBefore").Str("this").Op(kGetVariable).Op(kTypeOf).Op(kSetVariable);
  body.Str("this").Num(1234).Op(kSetVariable);
  body.Str("/:inAfter").Str("this").Op(kGetVariable).Op(kSetVariable);
  A code;
  code.Str("this").Str("test").Op(kSetVariable);
  code.Str("/:outer").Str("this").Op(kGetVariable).Op(kSetVariable);
  code.Function("foo", {}, body);
  code.Int(0).Str("foo").Op(kCallFunction).Op(kPop);
  code.Str("/:outerAfter").Str("this").Op(kGetVariable).Op(kSetVariable);
  w.Tag(12, code.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("outer"), "test");
  EXPECT_EQ(p.GetVariable("inBefore"), "movieclip") << "the function's this is the timeline";
  EXPECT_EQ(p.GetVariable("inAfter"), "1234");
  EXPECT_EQ(p.GetVariable("outerAfter"), "test");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

}  // namespace
}  // namespace zel::swftest
