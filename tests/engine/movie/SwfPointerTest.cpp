// The pointer held down over buttons and clips, through films made with the project's writer
// and assembler: a button the timeline places again keeps its state, a press made elsewhere
// reaches only menu buttons, and while held only the clip pressed hears the pointer.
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

A& SetMethod(A& a, const std::string& object, const std::string& method, const A& body) {
  return a.Get(object).Str(method).Function("", {}, body).Op(kSetMember);
}

TPlace Named(uint16_t depth, int character, const std::string& name, int32_t tx, int32_t ty) {
  TPlace p = PlaceAt(depth, character, tx, ty);
  p.Name = name;
  return p;
}

// Shape 1, a 20-pixel square; button 3 on it logging each transition by a letter: over (o),
// out (u), press (p), release (r), drag out (d), drag over (v), release outside (x), over
// while held (h), out while held (q).
Bytes LoggingButton(bool menu) {
  Bytes b = DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}},
                          {{0x0100, Append("o").Finish()}, {0x0200, Append("u").Finish()},
                           {0x0400, Append("p").Finish()}, {0x0800, Append("r").Finish()},
                           {0x1000, Append("d").Finish()}, {0x2000, Append("v").Finish()},
                           {0x4000, Append("x").Finish()}, {0x8000, Append("h").Finish()},
                           {0x0001, Append("q").Finish()}});
  b[2] = menu ? 1 : 0;
  return b;
}

struct TStep {
  double x, y;
  bool down;
  const char* log;
};

void Walk(TSwfFilm& p, const std::vector<TStep>& steps, bool stepFrame) {
  for (const TStep& s : steps) {
    p.MouseMove(s.x, s.y);
    p.MouseButton(s.down);
    EXPECT_EQ(p.GetVariable("log"), s.log) << s.x << "," << s.y << (s.down ? " down" : " up");
    if (stepFrame) p.StepFrame();
  }
}

// The timeline takes the button away and places it again every frame: the new one is the same
// button to the pointer, so it is pressed, dragged out and back and released as one.
TEST(SwfPointerTest, ButtonPlacedAgainKeepsItsState) {
  TMovieWriter w(8, Stage(100, 100), 12);
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x0000FFFF)));
  w.Tag(34, LoggingButton(false));
  w.Tag(26, PlaceObject2(Named(1, 3, "b", 0, 0)));
  w.ShowFrame();
  w.Tag(28, RemoveObject2(1));
  A back;
  back.OpWith(0x81, {0, 0}).Op(kPlay);
  w.Tag(12, back.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  p.StepFrame();
  Render(p, 100, 100);
  p.SetVariable("log", "");
  Walk(p, {{10, 10, false, "o"}, {10, 10, true, "op"}, {80, 80, true, "opd"},
           {10, 10, true, "opdv"}, {10, 10, false, "opdvr"}, {80, 80, false, "opdvru"}},
       true);
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Pressed away from a button and held over it: an ordinary button stays up and hears nothing
// until let go over it; a menu button is over and down at once.
TEST(SwfPointerTest, PressMadeElsewhereReachesMenuButtonsOnly) {
  const struct {
    bool menu;
    std::vector<TStep> steps;
  } cases[] = {
      {false, {{80, 80, true, ""}, {10, 10, true, ""}, {10, 10, false, "o"}}},
      {true, {{80, 80, true, ""}, {10, 10, true, "h"}, {10, 10, false, "hr"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu ? "menu" : "push");
    TMovieWriter w(8, Stage(100, 100), 12);
    w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x0000FFFF)));
    w.Tag(34, LoggingButton(c.menu));
    w.Tag(26, PlaceObject2(Named(1, 3, "b", 0, 0)));
    A first;
    first.Str("/:log").Str("").Op(kSetVariable).Op(kStop);
    w.Tag(12, first.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    Render(p, 100, 100);
    Walk(p, c.steps, false);
  }
}

// Clip "a" is pressed and held; clip "b" lies over part of the stage. While held, "b" hears
// nothing and "a" hears only leaving (drag out) and coming back (drag over); let go outside,
// "a" is released outside and "b", under the pointer, is rolled over.
TEST(SwfPointerTest, HeldClipAloneHearsThePointer) {
  TMovieWriter w(8, Stage(200, 100), 12);
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x0000FFFF)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  w.Tag(26, PlaceObject2(Named(1, 2, "a", 0, 0)));
  w.Tag(26, PlaceObject2(Named(2, 2, "b", 1000, 0)));
  A first;
  first.Str("/:log").Str("").Op(kSetVariable);
  const struct {
    const char* method;
    const char* letter;
  } handlers[] = {{"onRollOver", "o"}, {"onRollOut", "u"}, {"onPress", "p"},
                  {"onRelease", "r"}, {"onDragOut", "d"}, {"onDragOver", "v"},
                  {"onReleaseOutside", "x"}};
  for (const char* clip : {"a", "b"})
    for (const auto& h : handlers) SetMethod(first, clip, h.method, Append(std::string(clip) + h.letter));
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  Render(p, 200, 100);
  Walk(p, {{10, 10, false, "ao"},
           {10, 10, true, "aoap"},
           {60, 10, true, "aoapad"},
           {150, 80, true, "aoapad"},
           {10, 10, true, "aoapadav"},
           {60, 10, true, "aoapadavad"},
           {60, 10, false, "aoapadavadaxbo"},
           {10, 10, false, "aoapadavadaxbobuao"}},
       false);
}

}  // namespace
}  // namespace zel::swftest
