// The sprites of a button's states, through films made with the project's writer and
// assembler: they are the button's children, placed and removed as its state changes, they
// play and run their frame scripts, and they stop once the button leaves its place.
#include <gtest/gtest.h>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// /:log = /:log + text (+ this, when asked)
A Append(const std::string& text, bool withThis = false) {
  A a;
  a.Str("/:log").Get("/:log").Str(text).Op(kAdd2);
  if (withThis) a.Get("this").Op(kAdd2);
  a.Str(" ").Op(kAdd2).Op(kSetVariable);
  return a;
}

// A two-frame sprite holding shape 1, logging its path on its first frame and the letter on
// its second.
void LoggingSprite(TMovieWriter& w, uint16_t id, const std::string& letter) {
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.Tag(12, Append(letter, true).Finish());
  inner.ShowFrame();
  inner.Tag(12, Append(letter + "2").Finish());
  inner.ShowFrame();
  w.Tag(39, DefineSprite(id, 2, inner.Finish()));
}

TEST(SwfButtonStatesTest, StateSpritesAreLiveChildrenThatStopWithTheButton) {
  TMovieWriter w(8, Stage(100, 100), 12);
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x0000FFFF)));
  LoggingSprite(w, 2, "U");
  LoggingSprite(w, 3, "O");
  w.Tag(34, DefineButton2(4, {{0x08, 1, 1, TMatrix{}}, {0x01, 2, 2, TMatrix{}}, {0x06, 3, 3, TMatrix{}}},
                          std::vector<TButtonCondition>{}));
  A first;
  first.Str("/:log").Str("").Op(kSetVariable);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TPlace b = PlaceAt(1, 4);
  b.Name = "b";
  w.Tag(26, PlaceObject2(b));
  w.ShowFrame();
  w.ShowFrame();
  w.Tag(28, RemoveObject2(1));
  w.Tag(12, A().Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  p.StepFrame();
  Render(p, 100, 100);
  EXPECT_EQ(p.GetVariable("log"), "U_level0.b.instance1 ");
  p.SetVariable("log", "");
  // Over: the up state's sprite goes, the over state's comes; pressing keeps it (shown in both).
  p.MouseMove(10, 10);
  p.MouseButton(true);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("log"), "O_level0.b.instance2 ");
  p.SetVariable("log", "");
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("log"), "O2 ");
  // The sprite's own frame comes before its parent's timeline takes the button away.
  p.StepFrame();
  p.SetVariable("log", "");
  p.StepFrame();
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("log"), "") << "a removed button's sprites play no more";
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A state's sprite is named under the button; its parent is the button from Flash 6 on, and
// before it (buttons being no objects then) the clip the button is on, which the button's name
// reaches as well.
TEST(SwfButtonStatesTest, ParentOfAStateSpriteByVersion) {
  const struct {
    uint8_t version;
    const char* parent;
    const char* named;
    const char* x;
  } cases[] = {{5, "_level0", "_level0", "0"}, {8, "_level0.b", "_level0.b", "5"}};
  for (const auto& c : cases) {
    TMovieWriter w(c.version, Stage(100, 100), 12);
    w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x0000FFFF)));
    TTagList inner;
    A script;
    script.Str("/:self").Get("this").Op(kToString).Op(kSetVariable);
    script.Str("/:parent").Get("_parent").Op(kToString).Op(kSetVariable);
    script.Str("/:named").Get("_root.b").Op(kToString).Op(kSetVariable);
    script.Str("/:x").Get("_parent._x").Op(kSetVariable);
    script.Str("/:own").Get("_x").Op(kSetVariable);
    inner.Tag(12, script.Finish());
    inner.ShowFrame();
    w.Tag(39, DefineSprite(2, 1, inner.Finish()));
    TMatrix shifted;
    shifted.Tx = 60;
    w.Tag(34, DefineButton2(3, {{0x08, 1, 1, TMatrix{}}, {0x07, 2, 2, shifted}},
                            std::vector<TButtonCondition>{}));
    TPlace b = PlaceAt(1, 3, 100, 0);
    b.Name = "b";
    w.Tag(26, PlaceObject2(b));
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    SCOPED_TRACE(c.version);
    EXPECT_EQ(p.GetVariable("self"), "_level0.b.instance1");
    EXPECT_EQ(p.GetVariable("parent"), c.parent);
    EXPECT_EQ(p.GetVariable("named"), c.named);
    EXPECT_EQ(p.GetVariable("x"), c.x);
    EXPECT_EQ(p.GetVariable("own"), "3") << "the record's place";
  }
}

// A button inside a button is the one pressed; its actions run on the button holding it.
TEST(SwfButtonStatesTest, ButtonInsideAButtonTakesThePress) {
  TMovieWriter w(8, Stage(100, 100), 12);
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x0000FFFF)));
  w.Tag(34, DefineButton2(5, {{0x0F, 1, 1, TMatrix{}}}, {{0x0400, Append("in", true).Finish()}}));
  w.Tag(34, DefineButton2(6, {{0x0F, 5, 1, TMatrix{}}}, {{0x0400, Append("out", true).Finish()}}));
  A first;
  first.Str("/:log").Str("").Op(kSetVariable).Op(kStop);
  w.Tag(12, first.Finish());
  TPlace o = PlaceAt(1, 6);
  o.Name = "o";
  w.Tag(26, PlaceObject2(o));
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  Render(p, 100, 100);
  p.MouseMove(10, 10);
  p.MouseButton(true);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("log"), "in_level0.o ");
}

}  // namespace
}  // namespace zel::swftest
