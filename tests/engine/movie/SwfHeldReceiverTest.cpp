// Built-ins whose arguments run film code (a valueOf, a getter) that removes or changes what
// they were called on, callbacks run from inside a script, functions of a film unloaded since
// and bounds that film code could slip past: the film plays on, nothing is read once freed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using P = std::function<void(A&)>;

P N(double v) { return [v](A& a) { a.Num(v); }; }
P S(const std::string& v) { return [v](A& a) { a.Str(v); }; }
P V(const std::string& name) { return [name](A& a) { a.Get(name); }; }

// on.method(args); the answer left on the stack.
A& Method(A& a, const P& on, const std::string& method, const std::vector<P>& args = {}) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  a.Int(static_cast<int32_t>(args.size()));
  on(a);
  return a.Str(method).Op(kCallMethod);
}

// name = {valueOf: function () { body; return value; }}
void ValueOf(A& a, const std::string& name, A body, double value) {
  body.Num(value).Op(kReturn);
  a.Str(name).Str("valueOf").Function("", {}, body).Int(1).Op(kInitObject).Op(kSetVariable);
}

// A body that calls on.method() and drops the answer.
A Calls(const std::string& on, const std::string& method, const std::vector<P>& args = {}) {
  A body;
  Method(body, V(on), method, args).Op(kPop);
  return body;
}

// A film of the given version whose first frame runs the script; two frames.
Bytes Film(uint8_t version, const std::vector<A>& scripts) {
  TMovieWriter w(version, Stage(40, 40), 10);
  for (const A& s : scripts) w.Tag(12, s.Finish());
  w.ShowFrame();
  w.Tag(12, A().Op(kStop).Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// A video of two seconds and no key frame: a seek goes to the very time asked.
Bytes TinyFlv() {
  Bytes out = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
  for (uint8_t ms8 : {0, 7}) {  // at 0 and 1792 ms
    const Bytes tag = {9, 0, 0, 2, 0, ms8, 0, 0, 0, 0, 0, 0x22, 0, 0, 0, 0, 13};
    out.insert(out.end(), tag.begin(), tag.end());
  }
  return out;
}

struct TCase {
  const char* name;
  uint8_t version;
  std::function<void(A&)> script;  // leaves r set
  const char* expected;
};

void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    c.script(a);
    TSwfFilm p;
    p.SetFileAccess([](const std::string& name, std::vector<uint8_t>& out, std::string& why) {
      if (name != "v.flv") {
        why = "no such file";
        return false;
      }
      out = TinyFlv();
      return true;
    });
    ASSERT_TRUE(p.Load(Film(c.version, {a}))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
    // The film goes on playing after it.
    p.Advance(100);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// r = typeof on.method(args)
P TypeOfCall(const std::string& on, const std::string& method, const std::vector<P>& args) {
  return [=](A& a) {
    a.Str("r");
    Method(a, V(on), method, args).Op(kTypeOf).Op(kSetVariable);
  };
}

// _root.createEmptyMovieClip("m", 1), and o, whose valueOf removes it and answers value.
void ClipAndRemover(A& a, double value) {
  Method(a, V("_root"), "createEmptyMovieClip", {S("m"), N(1)}).Op(kPop);
  ValueOf(a, "o", Calls("m", "removeMovieClip"), value);
}

// _root.createTextField("t", 2, ...) holding "hello", and o, whose valueOf removes it.
void FieldAndRemover(A& a, double value) {
  Method(a, V("_root"), "createTextField", {S("t"), N(2), N(0), N(0), N(100), N(20)}).Op(kPop);
  a.Get("t").Str("text").Str("hello").Op(kSetMember);
  ValueOf(a, "o", Calls("t", "removeTextField"), value);
}

// A clip's or a field's method whose argument's valueOf removes the clip or field it was
// called on: the method does nothing to what is gone.
TEST(SwfHeldReceiver, ReceiverRemovedByItsArguments) {
  auto onClip = [](const std::string& method, std::vector<P> args) {
    return [=](A& a) {
      ClipAndRemover(a, 3);
      TypeOfCall("m", method, args)(a);
      // The clip is gone, and nothing was made in it.
      a.Str("r").Get("r").Str(",").Op(kAdd2).Get("m").Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
    };
  };
  RunCases({
      {"createEmptyMovieClip's depth", 7, onClip("createEmptyMovieClip", {S("n"), V("o")}), "undefined,undefined"},
      {"duplicateMovieClip's depth", 7, onClip("duplicateMovieClip", {S("d"), V("o")}), "undefined,undefined"},
      {"attachMovie's depth", 7, onClip("attachMovie", {S("nothing"), S("n"), V("o")}), "undefined,undefined"},
      {"createTextField's depth", 8,
       onClip("createTextField", {S("f"), V("o"), N(0), N(0), N(10), N(10)}), "undefined,undefined"},
      {"gotoAndStop given an object", 7, onClip("gotoAndStop", {V("o")}), "undefined,undefined"},
      {"swapDepths' depth", 7, onClip("swapDepths", {V("o")}), "undefined,undefined"},
      {"startDrag's bounds", 7, onClip("startDrag", {N(0), V("o"), N(0), N(10), N(10)}), "undefined,undefined"},
      {"replaceText's start", 7,
       [](A& a) {
         FieldAndRemover(a, 1);
         TypeOfCall("t", "replaceText", {V("o"), N(3), S("X")})(a);
         a.Str("r").Get("r").Str(",").Op(kAdd2).Get("t").Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
       },
       "undefined,undefined"},
      {"replaceSel's text", 7,
       [](A& a) {
         FieldAndRemover(a, 1);
         TypeOfCall("t", "replaceSel", {V("o")})(a);
       },
       "undefined"},
      {"setSelection on the focused field", 7,
       [](A& a) {
         FieldAndRemover(a, 1);
         Method(a, V("Selection"), "setFocus", {V("t")}).Op(kPop);
         Method(a, V("Selection"), "setSelection", {V("o"), N(4)}).Op(kPop);
         a.Str("r");
         Method(a, V("Selection"), "getBeginIndex").Op(kSetVariable);
       },
       "-1"},
      {"_x set to it", 7,
       [](A& a) {
         ClipAndRemover(a, 9);
         a.Get("m").Str("_x").Get("o").Op(kSetMember);
         a.Str("r").Get("m").Op(kTypeOf).Op(kSetVariable);
       },
       "undefined"},
      {"setProperty's value", 7,
       [](A& a) {
         ClipAndRemover(a, 9);
         a.Str("m").Int(0).Get("o").Op(0x23);
         a.Str("r").Get("m").Op(kTypeOf).Op(kSetVariable);
       },
       "undefined"},
      {"a field's _x set to it", 7,
       [](A& a) {
         FieldAndRemover(a, 9);
         a.Get("t").Str("_x").Get("o").Op(kSetMember);
         a.Str("r").Get("t").Op(kTypeOf).Op(kSetVariable);
       },
       "undefined"},
      {"a field's _name set to it", 7,
       [](A& a) {
         FieldAndRemover(a, 9);
         a.Get("t").Str("_name").Get("o").Op(kSetMember);
         a.Str("r").Get("t").Op(kTypeOf).Op(kSetVariable);
       },
       "undefined"},
      {"Color.setRGB's colour", 7,
       [](A& a) {
         ClipAndRemover(a, 0xFF);
         a.Str("c").Get("m").Int(1).Str("Color").Op(kNewObject).Op(kSetVariable);
         Method(a, V("c"), "setRGB", {V("o")}).Op(kPop);
         TypeOfCall("c", "getRGB", {})(a);
       },
       "undefined"},
      {"Sound.setVolume's volume", 7,
       [](A& a) {
         ClipAndRemover(a, 50);
         a.Str("s").Get("m").Int(1).Str("Sound").Op(kNewObject).Op(kSetVariable);
         Method(a, V("s"), "setVolume", {V("o")}).Op(kPop);
         TypeOfCall("s", "getVolume", {})(a);
       },
       "undefined"},
      {"lineTo's x clears the drawing", 7,
       [](A& a) {
         Method(a, V("_root"), "createEmptyMovieClip", {S("m"), N(1)}).Op(kPop);
         ValueOf(a, "o", Calls("m", "clear"), 5);
         Method(a, V("m"), "moveTo", {N(0), N(0)}).Op(kPop);
         Method(a, V("m"), "lineTo", {V("o"), N(5)}).Op(kPop);
         a.Str("r").Get("m").Op(kTypeOf).Op(kSetVariable);
       },
       "movieclip"},
      {"transform.matrix's getter", 8,
       [](A& a) {
         ClipAndRemover(a, 0);
         a.Str("mx").Int(0).Get("flash").Str("geom").Op(kGetMember).Str("Matrix").Op(kNewMethod).Op(kSetVariable);
         A getter = Calls("m", "removeMovieClip");
         getter.Int(2).Op(kReturn);
         Method(a, V("mx"), "addProperty", {S("a"), [&](A& x) { x.Function("", {}, getter); }, [](A& x) { x.Null(); }})
             .Op(kPop);
         a.Str("t").Get("m").Str("transform").Op(kGetMember).Op(kSetVariable);
         a.Get("t").Str("matrix").Get("mx").Op(kSetMember);
         a.Str("r").Get("m").Op(kTypeOf).Op(kSetVariable);
       },
       "undefined"},
      {"BitmapData.draw's matrix getter", 8,
       [](A& a) {
         Method(a, V("_root"), "createEmptyMovieClip", {S("m"), N(1)}).Op(kPop);
         a.Str("b").Num(0xFF00FF00).Bool(false).Int(4).Int(4);
         a.Int(4).Get("flash").Str("display").Op(kGetMember).Str("BitmapData").Op(kNewMethod).Op(kSetVariable);
         a.Str("mx").Int(0).Op(kInitObject).Op(kSetVariable);
         A getter = Calls("m", "removeMovieClip");
         getter.Int(1).Op(kReturn);
         Method(a, V("mx"), "addProperty", {S("a"), [&](A& x) { x.Function("", {}, getter); }, [](A& x) { x.Null(); }})
             .Op(kPop);
         Method(a, V("b"), "draw", {V("m"), V("mx")}).Op(kPop);
         a.Str("r");
         Method(a, V("b"), "getPixel32", {N(0), N(0)}).Op(kSetVariable);
       },
       "-16711936"},
  });
}

// Built-ins that read a length, a place or a list after converting their arguments would read
// what the conversion changed: they convert first.
TEST(SwfHeldReceiver, ArgumentsConvertedBeforeWhatTheyWorkOnIsRead) {
  RunCases({
      {"splice's count empties the array", 7,
       [](A& a) {
         for (int i = 5; i >= 1; --i) a.Int(i);
         a.Int(5).Op(kInitArray).StoreRegister(1).Op(kPop).Str("a").Reg(1).Op(kSetVariable);
         // o counts its conversions: each argument is converted once.
         a.Set("n", 0);
         A body;
         body.Get("a").Str("length").Int(0).Op(kSetMember);
         body.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
         ValueOf(a, "o", body, 5);
         a.Str("r");
         Method(a, V("a"), "splice", {N(0), V("o")}).Str("length").Op(kGetMember);
         a.Str(",").Op(kAdd2).Get("a").Str("length").Op(kGetMember).Op(kAdd2);
         a.Str(",").Op(kAdd2).Get("n").Op(kAdd2).Op(kSetVariable);
       },
       "0,0,1"},
      {"slice's end empties the array", 7,
       [](A& a) {
         for (int i = 5; i >= 1; --i) a.Int(i);
         a.Int(5).Op(kInitArray).StoreRegister(1).Op(kPop).Str("a").Reg(1).Op(kSetVariable);
         A body;
         body.Get("a").Str("length").Int(0).Op(kSetMember);
         ValueOf(a, "o", body, 5);
         a.Str("r");
         Method(a, V("a"), "slice", {N(1), V("o")}).Str("length").Op(kGetMember).Op(kSetVariable);
       },
       "0"},
      {"seek's time opens many streams", 8,
       [](A& a) {
         a.Str("nc").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
         Method(a, V("nc"), "connect", {[](A& x) { x.Null(); }}).Op(kPop);
         a.Str("ns").Get("nc").Int(1).Str("NetStream").Op(kNewObject).Op(kSetVariable);
         Method(a, V("ns"), "play", {S("v.flv")}).Op(kPop);
         A body;
         body.Set("i", 0).Label("more");
         body.Str("s").Get("nc").Int(1).Str("NetStream").Op(kNewObject).Op(kSetVariable);
         Method(body, V("s"), "play", {S("v.flv")}).Op(kPop);
         body.Str("i").Get("i").Op(kIncrement).Op(kSetVariable);
         body.Get("i").Num(40).Op(kLess2).If("more");
         ValueOf(a, "o", body, 1);
         Method(a, V("ns"), "seek", {V("o")}).Op(kPop);
         a.Str("r").Get("ns").Str("time").Op(kGetMember).Op(kSetVariable);
       },
       "1"},
      {"findText from the top of the range", 8,
       [](A& a) {
         a.Str("ts");
         Method(a, V("_root"), "getTextSnapshot").Op(kSetVariable);
         a.Str("r");
         Method(a, V("ts"), "findText", {N(2147483647), S("a"), [](A& x) { x.Bool(true); }}).Op(kSetVariable);
       },
       "-1"},
  });
}

// A callback run from inside a script (a broadcast, the focus's listeners) leaves the action
// stack as deep as it found it: what the script had pushed is still there.
TEST(SwfHeldReceiver, CallbacksFromAScriptKeepItsStack) {
  // The text field t broadcasts to l, whose m and onSetFocus do nothing.
  auto broadcaster = [](A& a) {
    Method(a, V("_root"), "createTextField", {S("t"), N(3), N(0), N(0), N(100), N(20)}).Op(kPop);
    a.Str("l").Str("m").Function("", {}, A()).Str("onSetFocus").Function("", {}, A()).Int(2).Op(kInitObject);
    a.Op(kSetVariable);
    Method(a, V("t"), "addListener", {V("l")}).Op(kPop);
  };
  RunCases({
      {"broadcastMessage inside an expression", 7,
       [&](A& a) {
         broadcaster(a);
         a.Str("r").Str("a");
         Method(a, V("t"), "broadcastMessage", {S("m")}).Op(kAdd2).Op(kSetVariable);
       },
       "aundefined"},
      {"broadcastMessage in a for..in loop", 7,
       [&](A& a) {
         broadcaster(a);
         a.Str("o").Str("x").Int(1).Str("y").Int(2).Str("z").Int(3).Int(3).Op(kInitObject).Op(kSetVariable);
         a.Set("r", 0);
         a.Get("o").Op(kEnumerate2).Label("next");
         a.StoreRegister(0).Null().Op(kEquals2).If("done");
         Method(a, V("t"), "broadcastMessage", {S("m")}).Op(kPop);
         a.Str("r").Get("r").Op(kIncrement).Op(kSetVariable).Jump("next");
         a.Label("done");
       },
       "3"},
      {"setFocus with a listener of Selection", 7,
       [&](A& a) {
         broadcaster(a);
         Method(a, V("_root"), "createTextField", {S("f"), N(2), N(0), N(0), N(100), N(20)}).Op(kPop);
         Method(a, V("Selection"), "addListener", {V("l")}).Op(kPop);
         a.Get("f").Str("onSetFocus").Function("", {}, A()).Op(kSetMember);
         a.Str("r").Str("a");
         Method(a, V("Selection"), "setFocus", {V("f")}).Op(kAdd2).Op(kSetVariable);
       },
       "atrue"},
  });
}

// Constructors nested through their arguments' valueOf each count the bitmaps the inner ones
// made: together they never hold more than the bound (eight bitmaps of 2880 by 2880 fit, nine
// do not).
TEST(SwfHeldReceiver, NestedBitmapConstructorsStayWithinTheBound) {
  A a;
  a.Str("made").Int(0).Op(kInitArray).Op(kSetVariable);
  a.Set("n", 0);
  A body;
  body.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
  body.Get("n").Num(9).Op(kLess2).Op(kNot).If("last");
  body.Get("o").Bool(true).Int(2880).Int(2880);
  body.Int(4).Get("flash").Str("display").Op(kGetMember).Str("BitmapData").Op(kNewMethod);
  body.Int(1).Get("made").Str("push").Op(kCallMethod).Op(kPop);
  body.Label("last");
  ValueOf(a, "o", body, 0);
  a.Str("outer").Get("o").Bool(true).Int(2880).Int(2880);
  a.Int(4).Get("flash").Str("display").Op(kGetMember).Str("BitmapData").Op(kNewMethod).Op(kSetVariable);
  // A script of its own: the first was stopped at the bound.
  A count;
  count.Str("r").Get("made").Str("length").Op(kGetMember);
  count.Get("outer").Str("width").Op(kGetMember).Int(2880).Op(kEquals2).Op(kAdd2).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(8, {a, count}))) << p.Error;
  EXPECT_EQ(p.GetVariable("r"), "8");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A function keeps the code of the film that defined it: called once that film was unloaded,
// it runs as it would have.
TEST(SwfHeldReceiver, AFunctionOutlivesItsUnloadedFilm) {
  A child;
  A body;
  body.Str("child's").Op(kReturn);
  child.Get("_global").Str("f").Function("", {}, body).Op(kSetMember);
  TMovieWriter cw(7, Stage(40, 40), 10);
  cw.Tag(12, child.Finish());
  cw.ShowFrame();
  const Bytes childFilm = cw.Finish(false);

  TMovieWriter w(7, Stage(40, 40), 10);
  A first;
  Method(first, V("_root"), "createEmptyMovieClip", {S("c"), N(1)}).Op(kPop);
  Method(first, V("c"), "loadMovie", {S("child.swf")}).Op(kPop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  w.ShowFrame();
  A seen;
  seen.Str("seen").Get("f").Op(kTypeOf).Op(kSetVariable);
  w.Tag(12, seen.Finish());
  w.ShowFrame();
  A unload;
  Method(unload, V("c"), "unloadMovie").Op(kPop);
  Method(unload, V("c"), "removeMovieClip").Op(kPop);
  w.Tag(12, unload.Finish());
  w.ShowFrame();
  A call;
  call.Str("r").Int(0).Str("f").Op(kCallFunction).Op(kSetVariable).Op(kStop);
  w.Tag(12, call.Finish());
  w.ShowFrame();

  TSwfFilm p;
  p.SetFileAccess([&](const std::string& name, std::vector<uint8_t>& out, std::string& why) {
    if (name != "child.swf") {
      why = "no such file";
      return false;
    }
    out = childFilm;
    return true;
  });
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  for (int i = 0; i < 8; ++i) p.Advance(100);
  EXPECT_EQ(p.GetVariable("seen"), "function");
  EXPECT_EQ(p.GetVariable("r"), "child's");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

}  // namespace
}  // namespace zel::swftest
