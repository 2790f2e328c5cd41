// What scripts see of the clips a timeline places: their names, made up when the film gives
// none. Films made with the project's writer and assembler leave their findings in variables.
#include <gtest/gtest.h>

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
  TSwfPlayer p;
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

}  // namespace
}  // namespace zel::swftest
