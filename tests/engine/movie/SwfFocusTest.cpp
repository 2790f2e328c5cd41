// Keyboard focus through films made with the project's writer and assembler: which clips and
// fields the Tab key stops at and in what order, which clips Selection.setFocus accepts, and
// the keys a focused clip hears.
#include <gtest/gtest.h>

#include <functional>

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

A& SetMethod(A& a, const std::string& object, const std::string& method, const A& body,
             const std::vector<std::string>& params = {}) {
  return a.Get(object).Str(method).Function("", params, body).Op(kSetMember);
}

A& SetMember(A& a, const std::string& object, const std::string& member, double v) {
  return a.Get(object).Str(member).Num(v).Op(kSetMember);
}

// Sprite 2: a 20-pixel square.
void Box(TMovieWriter& w) {
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x0000FFFF)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
}

TPlace Named(uint16_t depth, int character, const std::string& name, int32_t tx, int32_t ty) {
  TPlace p = PlaceAt(depth, character, tx, ty);
  p.Name = name;
  return p;
}

// A Selection listener that logs the name of each new focus, then a space.
void LogFocus(A& a) {
  a.Str("/:log").Str("").Op(kSetVariable);
  A on;
  on.Str("/:log").Get("/:log").Get("n").Str("_name").Op(kGetMember).Op(kAdd2).Str(" ").Op(kAdd2).Op(kSetVariable);
  a.Str("l").Int(0).Op(kInitObject).Op(kSetVariable);
  SetMethod(a, "l", "onSetFocus", on, {"o", "n"});
  a.Get("l").Int(1).Get("Selection").Str("addListener").Op(kCallMethod).Op(kPop);
}

// Without tab indexes the Tab key goes by position, rows first, a stop at the same place as an
// earlier one left out; clips that act as buttons stop without being asked to, input fields
// always, hidden ones never. With any tab index only the indexed stops count, equal indexes in
// the order of the display list.
TEST(SwfFocusTest, TabKeyGoesByPositionThenByTabIndex) {
  TMovieWriter w(8, Stage(200, 200), 12);
  Box(w);
  TEditText t;
  t.Bounds = {0, 400, 0, 400};
  t.ReadOnly = false;
  w.Tag(37, DefineEditText(3, t));
  t.ReadOnly = true;
  w.Tag(37, DefineEditText(4, t));
  w.Tag(26, PlaceObject2(Named(1, 2, "low", 200, 1000)));
  w.Tag(26, PlaceObject2(Named(2, 2, "right", 1000, 200)));
  w.Tag(26, PlaceObject2(Named(3, 2, "left", 200, 200)));
  w.Tag(26, PlaceObject2(Named(4, 2, "twin", 200, 200)));
  w.Tag(26, PlaceObject2(Named(5, 2, "plain", 600, 200)));
  w.Tag(26, PlaceObject2(Named(6, 2, "hidden", 1400, 200)));
  w.Tag(26, PlaceObject2(Named(7, 2, "button", 1400, 1400)));
  w.Tag(26, PlaceObject2(Named(8, 3, "input", 600, 1400)));
  w.Tag(26, PlaceObject2(Named(9, 4, "shown", 200, 1400)));
  A first;
  LogFocus(first);
  for (const char* name : {"low", "right", "left", "twin", "hidden"})
    first.Get(name).Str("tabEnabled").Bool(true).Op(kSetMember);
  first.Get("hidden").Str("_visible").Bool(false).Op(kSetMember);
  SetMethod(first, "button", "onRelease", A());
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  // Frame 2: indexes, two of them equal.
  A second;
  SetMember(second, "right", "tabIndex", 1);
  SetMember(second, "low", "tabIndex", 3);
  SetMember(second, "input", "tabIndex", 1);
  second.Str("/:log").Str("").Op(kSetVariable);
  w.Tag(12, second.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  auto tabs = [&](int n, bool shift = false) {
    if (shift) p.KeyDown(16, 0);
    for (int i = 0; i < n; ++i) {
      p.KeyDown(9, 9);
      p.KeyUp(9, 9);
    }
    if (shift) p.KeyUp(16, 0);
  };
  tabs(6);
  EXPECT_EQ(p.GetVariable("log"), "left right low input button left ");
  tabs(2, true);
  EXPECT_EQ(p.GetVariable("log"), "left right low input button left button input ");
  p.GotoFrame(1);
  tabs(4);
  EXPECT_EQ(p.GetVariable("log"), "low right input low ");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Selection.setFocus takes a clip that acts as a button or says focusEnabled; the focused clip
// hears the keys while its focus shows (until the pointer moves), the Tab key that brings the
// focus only as it is released; Enter and Space press it while _focusrect allows. Key.isToggled
// follows each press of a key.
TEST(SwfFocusTest, FocusedClipHearsKeysAndIsPressedByEnter) {
  TMovieWriter w(8, Stage(100, 100), 12);
  Box(w);
  w.Tag(26, PlaceObject2(Named(1, 2, "c", 200, 200)));
  w.Tag(26, PlaceObject2(Named(2, 2, "d", 1000, 200)));
  A first, down, up;
  first.Str("/:log").Str("").Op(kSetVariable);
  down.Str("/:log").Get("/:log").Str("D").Int(0).Get("Key").Str("getCode").Op(kCallMethod).Op(kAdd2).Op(kAdd2).Op(kSetVariable);
  up.Str("/:log").Get("/:log").Str("U").Int(0).Get("Key").Str("getCode").Op(kCallMethod).Op(kAdd2).Op(kAdd2).Op(kSetVariable);
  first.Str("refused").Get("c").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kSetVariable);
  first.Get("c").Str("focusEnabled").Bool(true).Op(kSetMember);
  first.Str("taken").Get("c").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kSetVariable);
  for (const char* clip : {"c", "d"}) {
    SetMethod(first, clip, "onKeyDown", down);
    SetMethod(first, clip, "onKeyUp", up);
  }
  SetMethod(first, "c", "onPress", Append("P"));
  SetMethod(first, "c", "onRelease", Append("R"));
  first.Get("d").Str("tabEnabled").Bool(true).Op(kSetMember);
  A toggles;
  toggles.Str("/:caps").Num(20).Int(1).Get("Key").Str("isToggled").Op(kCallMethod).Op(kSetVariable);
  first.Str("k").Int(0).Op(kInitObject).Op(kSetVariable);
  SetMethod(first, "k", "onKeyDown", toggles);
  first.Get("k").Int(1).Get("Key").Str("addListener").Op(kCallMethod).Op(kPop);
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  A rect;
  rect.Str("_focusrect").Bool(false).Op(kSetVariable);
  rect.Str("/:log").Str("").Op(kSetVariable);
  w.Tag(12, rect.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  EXPECT_EQ(p.GetVariable("refused"), "false");
  EXPECT_EQ(p.GetVariable("taken"), "true");
  auto key = [&](int code) {
    p.KeyDown(code, code);
    p.KeyUp(code, code);
  };
  key(65);
  key(13);
  key(9);
  EXPECT_EQ(p.GetVariable("log"), "D65U65D13PRU13D9U9") << "the Tab's release reaches d";
  Render(p, 100, 100);
  p.MouseMove(90, 90);
  key(65);
  EXPECT_EQ(p.GetVariable("log"), "D65U65D13PRU13D9U9") << "the moved pointer hides the focus";
  p.GotoFrame(1);
  key(9);
  key(32);
  EXPECT_EQ(p.GetVariable("log"), "U9D32U32") << "no press without the focus drawn";
  EXPECT_EQ(p.GetVariable("caps"), "false");
  p.KeyDown(20, 0);
  EXPECT_EQ(p.GetVariable("caps"), "true");
  p.KeyUp(20, 0);
  p.KeyDown(20, 0);
  EXPECT_EQ(p.GetVariable("caps"), "false");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A named button is an object: its path, its place, its tab index (cut to 32 bits as a clip's,
// where a field keeps its unsigned) and its handlers. Focused, it hears the keys and Enter
// presses it (its press and release actions, then its handlers) unless a key-press action took
// the key; of two buttons answering one key press only the first runs.
TEST(SwfFocusTest, ButtonsAreObjectsThatTakeTheFocusAndTheKeys) {
  TMovieWriter w(8, Stage(100, 100), 12);
  Box(w);
  w.Tag(34, DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}},
                          {{0x0400, Append("p").Finish()}, {0x0800, Append("r").Finish()},
                           {'x' << 1, Append("x").Finish()}}));
  TEditText t;
  t.Bounds = {0, 400, 0, 400};
  t.ReadOnly = false;
  w.Tag(37, DefineEditText(4, t));
  w.Tag(26, PlaceObject2(Named(1, 3, "b", 200, 200)));
  w.Tag(26, PlaceObject2(Named(2, 3, "b2", 1000, 200)));
  w.Tag(26, PlaceObject2(Named(3, 4, "f", 200, 1000)));
  A first, down;
  first.Str("/:log").Str("").Op(kSetVariable);
  first.Str("path").Get("b").Op(kToString).Op(kSetVariable);
  first.Str("name").Get("b2").Str("_name").Op(kGetMember).Op(kSetVariable);
  first.Str("x").Get("b2").Str("_x").Op(kGetMember).Op(kSetVariable);
  SetMember(first, "b", "tabIndex", -4);
  SetMember(first, "f", "tabIndex", -4);
  first.Str("bi").Get("b").Str("tabIndex").Op(kGetMember).Op(kSetVariable);
  first.Str("fi").Get("f").Str("tabIndex").Op(kGetMember).Op(kSetVariable);
  SetMember(first, "b2", "tabIndex", 2147483648.0);
  first.Str("b2i").Get("b2").Str("tabIndex").Op(kGetMember).Op(kSetVariable);
  down.Str("/:log").Get("/:log").Str("D").Int(0).Get("Key").Str("getCode").Op(kCallMethod).Op(kAdd2).Op(kAdd2).Op(kSetVariable);
  SetMethod(first, "b", "onKeyDown", down);
  SetMethod(first, "b", "onPress", Append("P"));
  SetMethod(first, "b", "onRelease", Append("R"));
  first.Str("taken").Get("b").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kSetVariable);
  first.Str("focus").Int(0).Get("Selection").Str("getFocus").Op(kCallMethod).Op(kSetVariable);
  LogFocus(first);
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  EXPECT_EQ(p.GetVariable("path"), "_level0.b");
  EXPECT_EQ(p.GetVariable("name"), "b2");
  EXPECT_EQ(p.GetVariable("x"), "50");
  EXPECT_EQ(p.GetVariable("bi"), "-4");
  EXPECT_EQ(p.GetVariable("fi"), "4294967292");
  EXPECT_EQ(p.GetVariable("b2i"), "-2147483648");
  EXPECT_EQ(p.GetVariable("taken"), "true");
  EXPECT_EQ(p.GetVariable("focus"), "_level0.b");
  p.KeyDown(13, 13);
  p.KeyUp(13, 13);
  EXPECT_EQ(p.GetVariable("log"), "D13pPrR");
  p.KeyDown(88, 'x');
  p.TextInput('x');  // the character the key types presses the button
  p.KeyUp(88, 'x');
  EXPECT_EQ(p.GetVariable("log"), "D13pPrRD88x") << "one button takes the key press";
  // By index, compared signed: b2 (lowest), then b and f (equal, in display order).
  p.SetVariable("log", "");
  for (int i = 0; i < 3; ++i) {
    p.KeyDown(9, 9);
    p.KeyUp(9, 9);
  }
  EXPECT_EQ(p.GetVariable("log"), "D9f b2 b ");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A value whose valueOf replaces the button it is given to sets nothing on what is gone.
TEST(SwfFocusTest, ButtonReplacedWhileSetIsLeftAlone) {
  for (const char* member : {"_x", "tabIndex"}) {
    SCOPED_TRACE(member);
    TMovieWriter w(8, Stage(100, 100), 12);
    Box(w);
    w.Tag(34, DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}}, Bytes{0}));
    w.Tag(26, PlaceObject2(Named(1, 3, "b", 200, 200)));
    A first, replace;
    replace.Num(-16383).Str("z").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
    replace.Num(7).Op(kReturn);
    first.Str("o").Str("valueOf").Function("", {}, replace).Int(1).Op(kInitObject).Op(kSetVariable);
    first.Get("b").Str(member).Get("o").Op(kSetMember);
    first.Str("name").Get("z").Str("_name").Op(kGetMember).Op(kSetVariable);
    first.Op(kStop);
    w.Tag(12, first.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false)));
    EXPECT_EQ(p.GetVariable("name"), "z");
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// A getter of tabEnabled that removes the clips the Tab key is going through: the walk goes on
// over what is left.
TEST(SwfFocusTest, TabWalkSurvivesGettersThatRemoveClips) {
  TMovieWriter w(8, Stage(100, 100), 12);
  A first, getter, press;
  // Each clip asked removes itself and the next one; the last asked takes the focus.
  getter.Str("/:log").Get("/:log").Get("this").Str("_name").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  getter.Int(0).Get("this").Str("removeMovieClip").Op(kCallMethod).Op(kPop);
  getter.Int(0).Get("this").Str("next").Op(kGetMember).Str("removeMovieClip").Op(kCallMethod).Op(kPop);
  getter.Bool(true).Op(kReturn);
  first.Str("/:log").Str("").Op(kSetVariable);
  for (int i = 0; i < 6; ++i) {
    const std::string name = "c" + std::to_string(i);
    first.Str(name).Num(i + 1).Str(name).Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod)
        .Op(kSetVariable);
    SetMethod(first, name, "onPress", A());
    if (i) first.Get("c" + std::to_string(i - 1)).Str("next").Get(name).Op(kSetMember);
  }
  first.Null().Function("", {}, getter).Str("tabEnabled").Int(3).Get("MovieClip").Str("prototype").Op(kGetMember)
      .Str("addProperty").Op(kCallMethod).Op(kPop);
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  p.KeyDown(9, 9);
  p.KeyUp(9, 9);
  EXPECT_EQ(p.GetVariable("log").substr(0, 2), "c0");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Hiding what holds the focus takes the focus away, told to Selection's listeners; showing it
// again does not give it back.
TEST(SwfFocusTest, HiddenFocusIsLost) {
  TMovieWriter w(8, Stage(100, 100), 12);
  Box(w);
  w.Tag(26, PlaceObject2(Named(1, 2, "c", 200, 200)));
  A first;
  LogFocus(first);
  first.Get("c").Str("focusEnabled").Bool(true).Op(kSetMember);
  first.Get("c").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
  first.Get("c").Str("_visible").Bool(false).Op(kSetMember);
  first.Get("c").Str("_visible").Bool(true).Op(kSetMember);
  first.Str("focus").Int(0).Get("Selection").Str("getFocus").Op(kCallMethod).Op(kSetVariable);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  EXPECT_EQ(p.GetVariable("log"), "c undefined ");
  EXPECT_EQ(p.GetVariable("focus"), "null");
}

// What Selection.setFocus answers for each shape of its arguments, and whether hiding keeps
// the focus: only a holder that goes from shown to hidden loses it.
TEST(SwfFocusTest, SetFocusArgumentsAndHidingAHiddenHolder) {
  // c is focused first; then the steps run, and r is the answer of the last call and where
  // the focus is.
  using TStep = std::function<void(A&)>;
  auto setFocus = [](std::vector<std::function<void(A&)>> args) {
    return [args](A& a) {
      a.Str("ret");
      for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
      a.Int(static_cast<int32_t>(args.size())).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kSetVariable);
    };
  };
  auto clip = [](A& a) { a.Get("c"); };
  auto visible = [](bool on) { return [on](A& a) { a.Get("c").Str("_visible").Bool(on).Op(kSetMember); }; };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
    const char* expected;
  };
  const TCase cases[] = {
      {"nothing given", {setFocus({})}, "false _level0.c"},
      {"two given", {setFocus({[](A& a) { a.Null(); }, [](A& a) { a.Int(5); }})}, "false _level0.c"},
      {"null clears", {setFocus({[](A& a) { a.Null(); }})}, "true null"},
      {"undefined clears", {setFocus({[](A& a) { a.Undefined(); }})}, "true null"},
      {"hidden while focused loses it", {setFocus({clip}), visible(false)}, "true null"},
      {"focused while hidden, hidden again, keeps it",
       {visible(false), setFocus({clip}), visible(false)}, "true _level0.c"},
      {"shown again then hidden loses it",
       {visible(false), setFocus({clip}), visible(true), visible(false)}, "true null"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMovieWriter w(8, Stage(100, 100), 12);
    Box(w);
    w.Tag(26, PlaceObject2(Named(1, 2, "c", 200, 200)));
    A first;
    first.Get("c").Str("focusEnabled").Bool(true).Op(kSetMember);
    first.Get("c").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
    for (const TStep& step : c.steps) step(first);
    first.Str("r").Get("ret").Str(" ").Op(kAdd2).Int(0).Get("Selection").Str("getFocus").Op(kCallMethod).Op(kAdd2)
        .Op(kSetVariable);
    w.Tag(12, first.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// The focus moving between clips and buttons rolls out of the one it leaves and over the one
// it reaches: after the script that moved it, or, when the Tab key moves it, before the focus
// handlers hear of the move.
TEST(SwfFocusTest, MovingFocusRollsOutAndOver) {
  TMovieWriter w(8, Stage(100, 100), 12);
  Box(w);
  w.Tag(34, DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}},
                          {{0x0100, Append("Bo").Finish()}, {0x0200, Append("Bu").Finish()}}));
  w.Tag(26, PlaceObject2(Named(1, 2, "a", 200, 200)));
  w.Tag(26, PlaceObject2(Named(2, 2, "b", 1000, 200)));
  w.Tag(26, PlaceObject2(Named(3, 3, "bt", 200, 1000)));
  A first;
  first.Str("/:log").Str("").Op(kSetVariable);
  const std::pair<const char*, const char*> handlers[] = {
      {"onRollOver", "o"}, {"onRollOut", "u"}, {"onSetFocus", "s"}, {"onKillFocus", "k"}};
  for (const char* clip : {"a", "b"}) {
    for (const auto& [method, letter] : handlers) SetMethod(first, clip, method, Append(std::string(clip) + letter));
    first.Get(clip).Str("focusEnabled").Bool(true).Op(kSetMember);
  }
  SetMember(first, "a", "tabIndex", 1);
  SetMember(first, "b", "tabIndex", 2);
  SetMember(first, "bt", "tabIndex", 3);
  for (const char* clip : {"a", "b"}) first.Get(clip).Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
  first.Str("/:log").Get("/:log").Str("|").Op(kAdd2).Op(kSetVariable);
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("log"), "asakbs|aoaubo");
  p.SetVariable("log", "");
  const struct {
    const char* log;
  } tabs[] = {{"buBobk"}, {"Buaoas"}};
  for (const auto& t : tabs) {
    p.KeyDown(9, 9);
    p.KeyUp(9, 9);
    EXPECT_EQ(p.GetVariable("log"), t.log);
    p.SetVariable("log", "");
  }
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// The pointer's events reach the topmost clips first, children before their parent.
TEST(SwfFocusTest, PointerEventsReachTopmostClipsFirst) {
  TMovieWriter w(8, Stage(100, 100), 12);
  Box(w);
  TTagList inner;
  inner.Tag(26, PlaceObject2(Named(1, 2, "low", 0, 0)));
  inner.Tag(26, PlaceObject2(Named(2, 2, "high", 0, 0)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(3, 1, inner.Finish()));
  w.Tag(26, PlaceObject2(Named(1, 3, "outer", 0, 0)));
  w.Tag(26, PlaceObject2(Named(2, 2, "top", 0, 0)));
  A first;
  first.Str("/:log").Str("").Op(kSetVariable);
  for (const char* clip : {"outer", "outer.low", "outer.high", "top"})
    SetMethod(first, clip, "onMouseDown", Append(std::string(clip) + " "));
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  Render(p, 100, 100);
  p.MouseButton(true);
  EXPECT_EQ(p.GetVariable("log"), "top outer.high outer.low outer ");
}

// A button held down: leaving it is a drag out, coming back a drag over, and letting go away
// from it a release outside; letting go over it again is a release.
TEST(SwfFocusTest, HeldButtonDragsOutAndIsReleasedOutside) {
  TMovieWriter w(8, Stage(100, 100), 12);
  Box(w);
  w.Tag(34, DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}},
                          {{0x0400, Append("p").Finish()}, {0x0800, Append("r").Finish()},
                           {0x1000, Append("o").Finish()}, {0x2000, Append("v").Finish()},
                           {0x4000, Append("x").Finish()}}));
  w.Tag(26, PlaceObject2(Named(1, 3, "b", 0, 0)));
  A first;
  first.Str("/:log").Str("").Op(kSetVariable).Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  Render(p, 100, 100);
  const struct {
    double x, y;
    bool down;
    const char* log;
  } steps[] = {
      {10, 10, false, ""},    {10, 10, true, "p"},      {80, 80, true, "po"},
      {10, 10, true, "pov"},  {10, 10, false, "povr"},  {10, 10, true, "povrp"},
      {80, 80, true, "povrpo"}, {80, 80, false, "povrpox"}, {10, 10, false, "povrpox"},
  };
  for (const auto& s : steps) {
    p.MouseMove(s.x, s.y);
    p.MouseButton(s.down);
    EXPECT_EQ(p.GetVariable("log"), s.log) << s.x << "," << s.y << (s.down ? " down" : " up");
  }
}

}  // namespace
}  // namespace zel::swftest
