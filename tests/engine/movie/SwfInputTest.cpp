// What films hear and do beyond their frames: clips leaving the display list, keys, dragging,
// masks set by the actions and the listeners of Mouse, through films made with the project's
// writer and assembler whose scripts leave their findings in variables.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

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

// /:name = /:name + 1
A Count(const std::string& name) {
  A a;
  a.Str("/:" + name).Get("/:" + name).Op(kIncrement).Op(kSetVariable);
  return a;
}

// object.method = function (params) { body }
A& SetMethod(A& a, const std::string& object, const std::string& method, const A& body,
             const std::vector<std::string>& params = {}) {
  return a.Get(object).Str(method).Function("", params, body).Op(kSetMember);
}

// object.method(args...), its result left on the stack.
A& Call(A& a, const std::string& object, const std::string& method,
        const std::vector<double>& args = {}) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) a.Num(*it);
  return a.Int(static_cast<int32_t>(args.size())).Get(object).Str(method).Op(kCallMethod);
}

// Actions with a key code byte in front, as a sprite's key-press event holds them.
Bytes KeyEvent(uint8_t key, const A& actions) {
  Bytes out = {key};
  const Bytes code = actions.Finish();
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

// Sprite 2: a 20-pixel square (shape 1) in the colour given.
void Box(TMovieWriter& w, uint32_t rgba = 0x0000FFFF) {
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, rgba)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
}

TPlace Named(uint16_t depth, int character, const std::string& name, int32_t tx = 0, int32_t ty = 0) {
  TPlace p = PlaceAt(depth, character, tx, ty);
  p.Name = name;
  return p;
}

// Clips leave the display list by the timeline, by removeMovieClip, with their parent and by
// a jump back; each one's unload event and onUnload run once, after the frame's removal, and
// still see the clip's own variables.
TEST(SwfInputTest, UnloadEventsRunWhenClipsLeave) {
  TMovieWriter w(6, Stage(100, 100), 10);
  Box(w);
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("box");
  w.Tag(56, ex.Take());
  // Sprite 3 holds a box "k" with an unload event of its own.
  TTagList inner;
  inner.Tag(26, PlaceObject2Events(Named(1, 2, "k"), {{0x04, Append("k").Finish()}}));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(3, 1, inner.Finish()));
  A keep, unloadA;
  keep.Str("v").Num(7).Op(kSetVariable);
  unloadA = Append("a");
  unloadA.Str("/:seen").Get("v").Op(kSetVariable);
  w.Tag(26, PlaceObject2Events(Named(1, 2, "a"), {{0x01, keep.Finish()}, {0x04, unloadA.Finish()}}));
  w.Tag(26, PlaceObject2(Named(2, 2, "b")));
  w.Tag(26, PlaceObject2Events(Named(3, 3, "p"), {{0x04, Append("p").Finish()}}));
  A first;
  SetMethod(first, "b", "onUnload", Append("b"));
  first.Str("c").Num(5).Str("c").Str("box").Int(3).Get("_root").Str("attachMovie").Op(kCallMethod).Op(kSetVariable);
  SetMethod(first, "c", "onUnload", Append("c"));
  w.Tag(12, first.Finish());
  w.ShowFrame();
  // Frame 2: a leaves by the timeline, c by the actions.
  w.Tag(28, RemoveObject2(1));
  A second;
  Call(second, "c", "removeMovieClip").Op(kPop);
  w.Tag(12, second.Finish());
  w.ShowFrame();
  // Frame 3: p leaves, and k inside it.
  w.Tag(28, RemoveObject2(3));
  w.ShowFrame();
  // Frame 4: d comes; frame 5 jumps back to frame 3, where d was not yet.
  w.Tag(26, PlaceObject2Events(Named(4, 2, "d"), {{0x04, Append("d").Finish()}}));
  w.ShowFrame();
  w.Tag(12, A().OpWith(0x81, {2, 0}).Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  const struct {
    const char* step;
    const char* log;
  } steps[] = {
      {"a removed by the timeline, then c by removeMovieClip", "ac"},
      {"the sprite inside a sprite before the sprite", "ackp"},
      {"a sprite placed: nothing leaves", "ackp"},
      {"a jump back drops what came later, and only that", "ackpd"},
  };
  EXPECT_EQ(p.GetVariable("log"), "");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    p.StepFrame();
    EXPECT_EQ(p.GetVariable("log"), s.log);
  }
  EXPECT_EQ(p.CurrentFrame(), 2);
  EXPECT_EQ(p.GetVariable("seen"), "7") << "the leaving clip's variables are still there";
  EXPECT_EQ(p.GetVariable("b._name"), "b") << "b stays through the jump";
  for (int i = 0; i < 3; ++i) p.StepFrame();
  EXPECT_EQ(p.GetVariable("log"), "ackpd") << "b never left";
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Keys: Key's listeners and state, sprites' key events, buttons' key presses, and a clip's own
// handlers once it has the focus.
TEST(SwfInputTest, KeysReachListenersEventsButtonsAndTheFocus) {
  TMovieWriter w(6, Stage(100, 100), 10);
  Box(w);
  w.Tag(34, DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}},
                          {{'a' << 1, Append("A").Finish()}, {1 << 1, Append("L").Finish()}}));
  w.Tag(26, PlaceObject2Events(Named(1, 2, "s", 1000, 1000),
                               {{0x40, Count("downs").Finish()},
                                {0x80, Count("ups").Finish()},
                                {0x20000, KeyEvent('x', Append("X"))}}));
  w.Tag(26, PlaceObject2(Named(2, 2, "f", 1000, 0)));
  w.Tag(26, PlaceObject2(Named(3, 3, "btn", 0, 1000)));
  A first, down, up;
  down.Str("/:code").Int(0).Get("Key").Str("getCode").Op(kCallMethod).Op(kSetVariable);
  down.Str("/:ascii").Int(0).Get("Key").Str("getAscii").Op(kCallMethod).Op(kSetVariable);
  down.Str("/:held").Num(65).Int(1).Get("Key").Str("isDown").Op(kCallMethod).Op(kSetVariable);
  up.Str("/:upcode").Int(0).Get("Key").Str("getCode").Op(kCallMethod).Op(kSetVariable);
  up.Str("/:heldafter").Num(65).Int(1).Get("Key").Str("isDown").Op(kCallMethod).Op(kSetVariable);
  first.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
  SetMethod(first, "o", "onKeyDown", down);
  SetMethod(first, "o", "onKeyUp", up);
  first.Get("o").Int(1).Get("Key").Str("addListener").Op(kCallMethod).Op(kPop);
  SetMethod(first, "f", "onKeyDown", Append("F"));
  // A plain clip takes the focus only when it says it may.
  first.Get("f").Str("focusEnabled").Bool(true).Op(kSetMember);
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  A focus;
  focus.Get("f").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
  focus.Str("focus").Int(0).Get("Selection").Str("getFocus").Op(kCallMethod).Op(kSetVariable);
  w.Tag(12, focus.Finish());
  w.ShowFrame();
  A quiet;
  quiet.Get("o").Int(1).Get("Key").Str("removeListener").Op(kCallMethod).Op(kPop);
  w.Tag(12, quiet.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  const struct {
    const char* step;
    int goTo;  // a frame to go to first, or -1
    bool down;
    int32_t code, ascii;
    std::vector<std::pair<const char*, const char*>> expect;
  } steps[] = {
      {"a letter: listener, sprite event, the button's key", -1, true, 65, 'a',
       {{"code", "65"}, {"ascii", "97"}, {"held", "true"}, {"downs", "1"}, {"log", "A"}}},
      {"its release", -1, false, 65, 'a', {{"upcode", "65"}, {"heldafter", "false"}, {"ups", "1"}}},
      {"the left arrow is the buttons' key 1", -1, true, 37, 0,
       {{"code", "37"}, {"ascii", "0"}, {"log", "AL"}, {"downs", "2"}}},
      {"capitals differ from the button's key", -1, true, 65, 'A', {{"log", "AL"}, {"ascii", "65"}}},
      {"and are released", -1, false, 65, 'A', {{"ups", "2"}}},
      {"a sprite's key press", -1, true, 88, 'x', {{"log", "ALX"}}},
      {"a clip with the focus hears keys", 1, true, 66, 'b',
       {{"focus", "_level0.f"}, {"log", "ALXF"}, {"code", "66"}}},
      {"a removed listener hears nothing", 2, true, 67, 'c', {{"code", "66"}, {"downs", "6"}}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (s.goTo >= 0) p.GotoFrame(s.goTo);
    // As the host does, a key that types a character hands it on after the key.
    if (s.down) p.KeyDown(s.code, s.ascii);
    else p.KeyUp(s.code, s.ascii);
    if (s.down && s.ascii > 32 && s.ascii < 127) p.TextInput(static_cast<uint32_t>(s.ascii));
    for (const auto& [name, value] : s.expect) EXPECT_EQ(p.GetVariable(name), value) << name;
  }
  EXPECT_TRUE(p.KeyIsDown(67));
  EXPECT_FALSE(p.KeyIsDown(65));
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Key, Mouse and Stage send their events by their own broadcastMessage as the film left it:
// one the film put in its place hears each event by name, and a listener list the film put in
// place of _listeners is the one read.
TEST(SwfInputTest, EventSourcesSendThroughBroadcastMessage) {
  // /:log += prefix + the event's name
  auto recorder = [](const std::string& prefix) {
    A a;
    a.Str("/:log").Get("/:log").Str(prefix).Op(kAdd2).Get("name").Op(kAdd2).Str(";").Op(kAdd2).Op(kSetVariable);
    return a;
  };
  struct TCase {
    const char* name;
    std::function<void(A&)> setup;
    std::function<void(TSwfFilm&)> act;
    const char* expected;
  } cases[] = {
      {"Key's replaced", [&](A& a) { SetMethod(a, "Key", "broadcastMessage", recorder("K"), {"name"}); },
       [](TSwfFilm& p) { p.KeyDown(65, 'a'); p.KeyUp(65, 'a'); }, "KonKeyDown;KonKeyUp;"},
      {"Mouse's replaced", [&](A& a) { SetMethod(a, "Mouse", "broadcastMessage", recorder("M"), {"name"}); },
       [](TSwfFilm& p) { p.MouseButton(true); p.MouseButton(false); }, "MonMouseDown;MonMouseUp;"},
      {"Stage's replaced",
       [&](A& a) {
         SetMethod(a, "Stage", "broadcastMessage", recorder("S"), {"name"});
         a.Get("Stage").Str("displayState").Str("fullScreen").Op(kSetMember);
       },
       [](TSwfFilm&) {}, "SonFullScreen;"},
      {"a list put in place of _listeners",
       [&](A& a) {
         a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
         SetMethod(a, "o", "onKeyUp", Append("U"));
         a.Get("Key").Str("_listeners").Get("o").Int(1).Op(kInitArray).Op(kSetMember);
       },
       [](TSwfFilm& p) { p.KeyUp(65, 'a'); }, "U"},
      {"none without broadcastMessage",
       [&](A& a) {
         a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
         SetMethod(a, "o", "onKeyDown", Append("D"));
         a.Get("o").Int(1).Get("Key").Str("addListener").Op(kCallMethod).Op(kPop);
         a.Get("Key").Str("broadcastMessage").Op(kDelete).Op(kPop);
       },
       [](TSwfFilm& p) { p.KeyDown(65, 'a'); }, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMovieWriter w(8, Stage(100, 100), 10);
    A first;
    first.Set("/:log", "");
    c.setup(first);
    first.Op(kStop);
    w.Tag(12, first.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false)));
    c.act(p);
    EXPECT_EQ(p.GetVariable("log"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// A sprite dragged by the method and by the Flash 4 action: free or locked to its centre,
// within a rectangle, left where it was when the drag stops, with the target path of the
// clip it was dropped on.
TEST(SwfInputTest, DraggingFollowsThePointerAndKnowsWhereItDropped) {
  auto film = [](const A& start, const A& stop) {
    TMovieWriter w(6, Stage(200, 200), 10);
    Box(w);
    w.Tag(32, DefineShape(3, 4, {0, 1600, 0, 1600}, SolidRect(0, 0, 1600, 1600, 0x00FF00FF)));
    TTagList inner;
    inner.Tag(26, PlaceObject2(PlaceAt(1, 4)));
    inner.ShowFrame();
    w.Tag(39, DefineSprite(5, 1, inner.Finish()));
    w.Tag(26, PlaceObject2(Named(1, 5, "t", 2000, 2000)));
    w.Tag(26, PlaceObject2(Named(2, 2, "d", 200, 200)));
    w.Tag(12, A().Op(kStop).Finish());
    w.ShowFrame();
    w.Tag(12, start.Finish());
    w.ShowFrame();
    w.Tag(12, stop.Finish());
    w.ShowFrame();
    return w.Finish(false);
  };
  A method, locked, boxed, action, stopMethod, stopAction;
  Call(method, "d", "startDrag").Op(kPop);
  Call(locked, "d", "startDrag", {1}).Op(kPop);
  Call(boxed, "d", "startDrag", {1, 0, 0, 40, 30}).Op(kPop);
  // startDrag("/d", false, 5, 5, 30, 100)
  action.Num(5).Num(5).Num(30).Num(100).Num(1).Num(0).Str("/d").Op(kStartDrag);
  Call(stopMethod, "d", "stopDrag").Op(kPop);
  stopAction.Op(kEndDrag);
  const struct {
    const char* name;
    const A& start;
    const A& stop;
    double moveX, moveY;
    const char* x;
    const char* y;
    double dropX, dropY;
    const char* dropTarget;
  } cases[] = {
      {"keeps its distance from the pointer", method, stopMethod, 50, 60, "45", "55", 150, 150, "/t"},
      {"locked to its centre", locked, stopMethod, 50, 60, "50", "60", 150, 150, "/t"},
      {"within its rectangle", boxed, stopMethod, 50, 60, "40", "30", 150, 150, "/t"},
      {"the Flash 4 actions", action, stopAction, 50, 60, "30", "55", 150, 150, "/t"},
      {"dropped on nothing", locked, stopMethod, 50, 60, "50", "60", 190, 10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(film(c.start, c.stop)));
    Render(p, 200, 200);
    p.MouseMove(15, 15);
    p.GotoFrame(1);
    p.MouseMove(c.moveX, c.moveY);
    EXPECT_EQ(p.GetVariable("d._x"), c.x);
    EXPECT_EQ(p.GetVariable("d._y"), c.y);
    p.MouseMove(c.dropX, c.dropY);
    const std::string x = p.GetVariable("d._x"), y = p.GetVariable("d._y");
    p.GotoFrame(2);
    EXPECT_EQ(p.GetVariable("d._droptarget"), c.dropTarget);
    p.MouseMove(5, 5);
    p.StepFrame();
    EXPECT_EQ(p.GetVariable("d._x"), x) << "left where it was dropped";
    EXPECT_EQ(p.GetVariable("d._y"), y);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// A mask set by the actions: the masked sprite shows only through the mask's shapes, the mask
// itself is not drawn, it follows the mask when it moves, and setMask(null) undoes it.
TEST(SwfInputTest, ScriptMaskCutsItsClipLikeAMaskLayer) {
  // A red sprite "c" over the whole stage and a blue 10-pixel sprite "m" at (10, 10) above it.
  auto load = [](TSwfFilm& p, const A& script) {
    Load40(p, [&](TMovieWriter& w) {
      w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0xFF0000FF)));
      w.Tag(32, DefineShape(3, 2, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0x0000FFFF)));
      for (uint16_t id : {3, 4}) {
        TTagList inner;
        inner.Tag(26, PlaceObject2(PlaceAt(1, id - 2)));
        inner.ShowFrame();
        w.Tag(39, DefineSprite(id, 1, inner.Finish()));
      }
      w.Tag(26, PlaceObject2(Named(1, 3, "c")));
      w.Tag(26, PlaceObject2(Named(2, 4, "m", 200, 200)));
      w.Tag(12, script.Finish());
    });
  };
  const uint32_t red = Argb(255, 0, 0), blue = Argb(0, 0, 255);
  A set;
  set.Str("r").Get("m").Int(1).Get("c").Str("setMask").Op(kCallMethod).Op(kSetVariable);
  TSwfFilm p;
  load(p, set);
  EXPECT_EQ(p.GetVariable("r"), "true");
  const struct {
    const char* step;
    const char* name;  // a variable set first ("" none)
    const char* value;
    std::vector<std::tuple<int, int, uint32_t>> pixels;
  } steps[] = {
      {"masked", "", "", {{5, 5, kWhite}, {15, 15, red}, {25, 15, kWhite}, {35, 35, kWhite}}},
      {"the mask moves", "m._x", "20", {{15, 15, kWhite}, {25, 15, red}, {5, 5, kWhite}}},
      {"the mask grows", "m._xscale", "200", {{25, 15, red}, {35, 15, red}, {15, 15, kWhite}}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (*s.name) p.SetVariable(s.name, s.value);
    const auto px = Render(p, 40, 40);
    for (const auto& [x, y, want] : s.pixels) EXPECT_EQ(At(px, x, y), want) << x << "," << y;
  }
  // setMask(null): the sprite whole again, the mask drawn over it.
  A undo;
  undo.Get("m").Int(1).Get("c").Str("setMask").Op(kCallMethod).Op(kPop);
  undo.Null().Int(1).Get("c").Str("setMask").Op(kCallMethod).Op(kPop);
  TSwfFilm q;
  load(q, undo);
  const auto px = Render(q, 40, 40);
  EXPECT_EQ(At(px, 5, 5), red);
  EXPECT_EQ(At(px, 15, 15), blue);
}

// Mouse's listeners hear presses, releases, moves and the wheel until they are removed;
// hide and show answer whether the pointer showed before.
TEST(SwfInputTest, MouseListenersAndThePointersVisibility) {
  TMovieWriter w(6, Stage(100, 100), 10);
  Box(w);
  w.Tag(26, PlaceObject2(Named(1, 2, "under", 0, 0)));
  A first, wheel;
  wheel.Str("/:wheel").Get("delta").Op(kSetVariable);
  wheel.Str("/:over").Get("target").Str("_name").Op(kGetMember).Op(kSetVariable);
  first.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
  SetMethod(first, "o", "onMouseDown", Append("D"));
  SetMethod(first, "o", "onMouseUp", Append("U"));
  SetMethod(first, "o", "onMouseMove", Append("M"));
  SetMethod(first, "o", "onMouseWheel", wheel, {"delta", "target"});
  first.Get("o").Int(1).Get("Mouse").Str("addListener").Op(kCallMethod).Op(kPop);
  first.Str("h1");
  Call(first, "Mouse", "hide").Op(kSetVariable);
  first.Str("h2");
  Call(first, "Mouse", "hide").Op(kSetVariable);
  first.Str("s1");
  Call(first, "Mouse", "show").Op(kSetVariable);
  first.Str("s2");
  Call(first, "Mouse", "show").Op(kSetVariable);
  first.Op(kStop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  A quiet;
  quiet.Get("o").Int(1).Get("Mouse").Str("removeListener").Op(kCallMethod).Op(kPop);
  w.Tag(12, quiet.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  EXPECT_EQ(p.GetVariable("h1") + p.GetVariable("h2") + p.GetVariable("s1") + p.GetVariable("s2"),
            "1001");
  EXPECT_FALSE(p.PointerHidden());
  Render(p, 100, 100);
  p.MouseMove(5, 5);
  p.MouseButton(true);
  p.MouseButton(false);
  p.MouseMove(5, 5);  // a move reported to where the pointer was is still one
  EXPECT_EQ(p.GetVariable("log"), "MDUM");
  p.MouseWheel(-3);
  EXPECT_EQ(p.GetVariable("wheel"), "-3");
  EXPECT_EQ(p.GetVariable("over"), "under") << "the clip under the pointer";
  p.GotoFrame(1);
  p.MouseMove(50, 50);
  p.MouseButton(true);
  p.MouseWheel(3);
  EXPECT_EQ(p.GetVariable("log"), "MDUM");
  EXPECT_EQ(p.GetVariable("wheel"), "-3");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

}  // namespace
}  // namespace zel::swftest
