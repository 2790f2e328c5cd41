// The built-in classes as their tables make them, through films made with the project's writer
// and assembler: the order and flags for-in sees per SWF version, the built-ins ASnative hands
// out by number, and ASSetNative / ASSetNativeAccessor. Each script leaves its result in "r".
#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Step = std::function<void(A&)>;

// One frame holding a single DoAction tag (12) at a frame rate of 10, finished with Finish(false).
Bytes ScriptFilm(uint8_t version, const A& script) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// Returns marker strings instead of r, so a failed load or a halted script shows up in the
// comparison rather than as an empty result.
std::string Played(uint8_t version, const A& script) {
  TSwfFilm p;
  if (!p.Load(ScriptFilm(version, script))) return "<no film>";
  if (!p.Halted().empty()) return "<halted: " + p.Halted() + ">";
  return p.GetVariable("r");
}

// Pushes the value of a dotted path: "Object.prototype".
void Path(A& a, const std::string& path) {
  // For "Object.prototype" this emits Get("Object"), Str("prototype"), GetMember; a name with no
  // dot is a single Get.
  size_t dot = path.find('.');
  a.Get(path.substr(0, dot));
  while (dot != std::string::npos) {
    const size_t next = path.find('.', dot + 1);
    // The segment runs to the next dot; for the last one the npos length takes the rest of the
    // string.
    a.Str(path.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1)).Op(kGetMember);
    dot = next;
  }
}

// fn(args...) by name; the arguments are pushed last first.
void CallFn(A& a, const std::string& fn, const std::vector<Step>& args) {
  // Pushing in reverse leaves the first argument nearest the count, then the count and name go on
  // top for CallFunction; the call's result stays on the stack.
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  a.Int(static_cast<int32_t>(args.size())).Str(fn).Op(kCallFunction);
}

// object.method(args...), the object a variable.
void CallMethod(A& a, const std::string& object, const std::string& method, const std::vector<Step>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  // CallMethod expects the count, then the object, then the method name above the arguments.
  a.Int(static_cast<int32_t>(args.size())).Get(object).Str(method).Op(kCallMethod);
}

// Step factories capture by copy, so the steps stay valid after the builder that made them
// returns.
Step Int(int32_t v) {
  return [=](A& a) { a.Int(v); };
}
Step Str(const std::string& s) {
  return [=](A& a) { a.Str(s); };
}
Step Var(const std::string& name) {
  return [=](A& a) { a.Get(name); };
}

// r = the names for-in gives for the object at path, after ASSetPropFlags(o, null, 0, clear),
// each followed by a comma.
A EnumerateCleared(const std::string& path, int32_t clear) {
  A a;
  a.Set("r", "");
  // Null names apply the flags to every member; setting 0 and clearing `clear` lifts flags such as
  // the one hiding members from for-in, so hidden built-ins get listed.
  CallFn(a, "ASSetPropFlags", {[=](A& b) { Path(b, path); }, [](A& b) { b.Null(); }, Int(0), Int(clear)});
  // Discards ASSetPropFlags' return value so that only Enumerate2's output is on the stack.
  a.Op(kPop);
  Path(a, path);
  // Enumerate2 pushes a null terminator, then the names; each pass stores the top into register 0
  // and stops once it equals null.
  a.Op(kEnumerate2);
  a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
  // r = r + name + ",", so every name, the last included, is followed by a comma.
  a.Str("r").Get("r").Reg(0).Op(kAdd2).Str(",").Op(kAdd2).Op(kSetVariable).Jump("next");
  a.Label("done");
  return a;
}

TEST(SwfClassTablesTest, MembersInFlashOrderPerVersion) {
  struct TCase {
    const char* name;
    uint8_t version;
    const char* path;
    // A mask of 1 makes for-in show members that are normally hidden.
    int32_t clear;  // the flags cleared before the walk
    const char* expected;
  };
  const TCase cases[] = {
      {"Object.prototype: members kept from Flash 5 films are still listed", 5, "Object.prototype", 1,
       "toLocaleString,isPropertyEnumerable,isPrototypeOf,hasOwnProperty,toString,valueOf,addProperty,unwatch,"
       "watch,constructor,"},
      {"Object.prototype: newest first from Flash 6", 6, "Object.prototype", 1,
       "toLocaleString,isPropertyEnumerable,isPrototypeOf,hasOwnProperty,toString,valueOf,addProperty,unwatch,"
       "watch,constructor,"},
      {"Function itself came with Flash 6", 5, "Function.prototype", 1, ""},
      {"Function.prototype from Flash 6", 6, "Function.prototype", 1,
       "apply,call,constructor,"},
      {"Array.prototype", 6, "Array.prototype", 1,
       "sortOn,reverse,sort,toString,splice,join,slice,unshift,shift,concat,pop,push,constructor,"},
      {"String.prototype", 6, "String.prototype", 1,
       "substr,split,substring,slice,lastIndexOf,indexOf,concat,charCodeAt,charAt,toLowerCase,toUpperCase,"
       "toString,valueOf,constructor,"},
      // A function is made by Function: its constructor is its first member.
      {"Number's constants", 6, "Number", 1,
       "MAX_VALUE,MIN_VALUE,NEGATIVE_INFINITY,POSITIVE_INFINITY,NaN,prototype,constructor,"},
      {"Math: the constants, then the functions; the inherited members stay hidden", 5, "Math", 1,
       "pow,acos,asin,atan,ceil,floor,random,round,sqrt,log,exp,tan,atan2,cos,sin,max,min,abs,E,LN10,LN2,"
       "LOG10E,LOG2E,PI,SQRT1_2,SQRT2,"},
      {"Sound.prototype", 6, "Sound.prototype", 1,
       "getBytesTotal,getBytesLoaded,loadSound,setPosition,getPosition,setDuration,getDuration,start,attachSound,"
       "stop,setVolume,setTransform,setPan,getVolume,getTransform,getPan,constructor,"},
      {"Color.prototype", 6, "Color.prototype", 1,
       "getTransform,getRGB,setTransform,setRGB,constructor,"},
      {"AsBroadcaster's own members", 6, "AsBroadcaster", 1,
       "initialize,removeListener,addListener,broadcastMessage,prototype,constructor,"},
  };
  // Each case runs in its own film, so flags cleared in one case never reach the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Played(c.version, EnumerateCleared(c.path, c.clear)), c.expected);
  }
}

TEST(SwfClassTablesTest, MembersOfLaterPlayersAreNoneToOlderFilms) {
  // r = typeof of the path, after ASSetPropFlags(holder, null, 0, clear) when clear is given.
  auto film = [](const std::string& holder, const std::string& member, int32_t clear) {
    A a;
    // A clear of 0 skips ASSetPropFlags entirely and reads the member as the version leaves it.
    if (clear) {
      CallFn(a, "ASSetPropFlags", {[=](A& b) { Path(b, holder); }, [](A& b) { b.Null(); }, Int(0), Int(clear)});
      a.Op(kPop);
    }
    a.Str("r");
    Path(a, holder);
    // typeof gives "undefined" when the member is absent for this version, and "function" when it
    // is present.
    a.Str(member).Op(kGetMember).Op(kTypeOf).Op(kSetVariable);
    return a;
  };
  struct TCase {
    uint8_t version;
    const char* holder;
    const char* member;
    int32_t clear;
    const char* expected;
  };
  const TCase cases[] = {
      {5, "Object.prototype", "watch", 0, "undefined"},
      {6, "Object.prototype", "watch", 0, "function"},
      {5, "Object.prototype", "hasOwnProperty", 0, "undefined"},
      {5, "Object.prototype", "isPrototypeOf", 0, "undefined"},
      {5, "Object.prototype", "addProperty", 0x80, "function"},  // the version bit cleared
      {5, "Object.prototype", "toLocaleString", 0, "function"},
      {5, "Object.prototype", "valueOf", 0, "function"},
      {5, "Object", "registerClass", 0, "function"},
      {6, "Function.prototype", "apply", 0, "function"},
      {5, "Date", "UTC", 0, "function"},
      {5, "Math", "pow", 0, "function"},
  };
  for (const TCase& c : cases) {
    // The trace names the path and version, so a failure points to the exact member.
    SCOPED_TRACE(std::string(c.holder) + "." + c.member + " in a film of version " + std::to_string(c.version));
    EXPECT_EQ(Played(c.version, film(c.holder, c.member, c.clear)), c.expected);
  }
}

TEST(SwfClassTablesTest, MembersKeepTheirFlags) {
  // r = "<for-in saw it>/<kept after an assignment>/<kept after delete>" for one member.
  auto probe = [](const std::string& holder, const std::string& member) {
    A a;
    // r, seen, ro and del start known, so every branch below leaves each one set.
    a.Set("r", "");
    a.Set("seen", "no");
    Path(a, holder);
    a.Op(kEnumerate2);
    a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
    // Names other than the member jump back to the loop; a match marks seen as yes.
    a.Reg(0).Str(member).Op(kEquals2).Op(kNot).If("next");
    a.Set("seen", "yes").Jump("next");
    a.Label("done");
    Path(a, holder);
    // StackSwap puts "old" under the value, so SetVariable stores the member's current value in
    // old.
    a.Str(member).Op(kGetMember).Str("old").Op(kStackSwap).Op(kSetVariable);
    Path(a, holder);
    // Tries to overwrite the member with "other"; a read-only member keeps its value.
    a.Str(member).Str("other").Op(kSetMember);
    // kept when the value is still the old one
    Path(a, holder);
    // Strict equality with old means the write was ignored, so the member is read-only.
    a.Str(member).Op(kGetMember).Get("old").Op(kStrictEquals).If("ro");
    a.Set("ro", "written").Jump("del");
    a.Label("ro").Set("ro", "kept");
    a.Label("del");
    Path(a, holder);
    // Delete pushes whether it worked; the value is popped, and the typeof check below decides
    // instead.
    a.Str(member).Op(kDelete).Op(kPop);
    Path(a, holder);
    // A member that reads as undefined after delete was deletable; otherwise it is kept.
    a.Str(member).Op(kGetMember).Op(kTypeOf).Str("undefined").Op(kEquals2).If("gone");
    a.Set("del", "kept").Jump("end");
    a.Label("gone").Set("del", "deleted");
    a.Label("end");
    // r = seen + "/" + ro + "/" + del, for example "no/kept/kept" for Math.PI.
    a.Str("r").Get("seen").Str("/").Op(kAdd2).Get("ro").Op(kAdd2).Str("/").Op(kAdd2).Get("del").Op(kAdd2).Op(kSetVariable);
    return a;
  };
  struct TCase {
    const char* holder;
    const char* member;
    const char* expected;
  };
  const TCase cases[] = {
      {"Math", "PI", "no/kept/kept"},           // hidden, read-only, undeletable
      {"Number", "MAX_VALUE", "no/kept/kept"},
      {"Key", "SPACE", "no/kept/kept"},
      {"Date", "UTC", "no/kept/kept"},
      {"Array.prototype", "push", "no/written/kept"},  // hidden and undeletable
      {"Object.prototype", "toString", "no/written/kept"},
      {"String.prototype", "toString", "no/written/kept"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.holder) + "." + c.member);
    // All probes run in version 8, so none of these members is hidden by a version flag.
    EXPECT_EQ(Played(8, probe(c.holder, c.member)), c.expected);
  }
}

// r = String(the step's value)
A Result(const Step& value) {
  A a;
  a.Str("r");
  value(a);
  // ToString turns numbers and booleans into text, so every case compares as a string; NaN becomes
  // "NaN".
  a.Op(kToString).Op(kSetVariable);
  return a;
}

TEST(SwfClassTablesTest, ASnativeGivesTheNamedMethodsBuiltIn) {
  // f = ASnative(family, index), set on an object that calls it as a method.
  auto numbered = [](int family, int index) {
    return [=](A& a) {
      a.Str("f");
      // The step sets the variable f to ASnative(family, index).
      CallFn(a, "ASnative", {Int(family), Int(index)});
      a.Op(kSetVariable);
    };
  };
  auto onObject = [](const std::string& object, const Step& make) {
    return [=](A& a) {
      a.Str(object);
      make(a);
      a.Op(kSetVariable);
      // object.f = f, so calling o.f(...) runs the built-in with o as this.
      a.Get(object).Str("f").Get("f").Op(kSetMember);
    };
  };
  auto newOf = [](const std::string& cls, std::vector<Step> args) {
    return [=](A& a) {
      for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
      // new cls(args), with the arguments pushed last first like CallFn.
      a.Int(static_cast<int32_t>(args.size())).Str(cls).Op(kNewObject);
    };
  };
  struct TCase {
    const char* name;
    std::vector<Step> setup;
    Step value;
    const char* expected;
  };
  const std::vector<TCase> cases = {
      {"Math.pow is 200, 17", {numbered(200, 17)}, [=](A& a) { CallFn(a, "f", {Int(2), Int(10)}); }, "1024"},
      {"Math.abs is 200, 0", {numbered(200, 0)}, [=](A& a) { CallFn(a, "f", {Int(-3)}); }, "3"},
      {"isNaN is 200, 18", {numbered(200, 18)}, [=](A& a) { CallFn(a, "f", {Str("x")}); }, "true"},
      {"isFinite is 200, 19", {numbered(200, 19)}, [=](A& a) { CallFn(a, "f", {Int(1)}); }, "true"},
      {"any other number of Math's family reads two numbers and gives NaN", {numbered(200, 50)},
       [=](A& a) { CallFn(a, "f", {Int(1), Int(2)}); }, "NaN"},
      {"escape is 100, 0", {numbered(100, 0)}, [=](A& a) { CallFn(a, "f", {Str(" ")}); }, "%20"},
      {"Object.prototype.hasOwnProperty is 101, 5", {numbered(101, 5)},
       [=](A& a) {
         // InitObject with a count of 0 makes an empty object; after f is set on it, "f" is its
         // own member, so the result is true.
         onObject("o", [](A& b) { b.Int(0).Op(kInitObject); })(a);
         CallMethod(a, "o", "f", {Str("f")});
       },
       "true"},
      {"Object.prototype.isPropertyEnumerable is 101, 7", {numbered(101, 7)},
       [=](A& a) {
         onObject("o", [](A& b) { b.Int(0).Op(kInitObject); })(a);
         // o has no member "g", so isPropertyEnumerable gives false.
         CallMethod(a, "o", "f", {Str("g")});
       },
       "false"},
      {"parseInt is 100, 2", {numbered(100, 2)}, [=](A& a) { CallFn(a, "f", {Str("  42z")}); }, "42"},
      {"Date.prototype.getTime is 103, 16", {numbered(103, 16)},
       [=](A& a) { onObject("d", newOf("Date", {Int(1234)}))(a); CallMethod(a, "d", "f", {}); }, "1234"},
      {"Date.prototype.getUTCHours is 103, 133", {numbered(103, 133)},
       [=](A& a) { onObject("d", newOf("Date", {Int(7200000)}))(a); CallMethod(a, "d", "f", {}); }, "2"},
      {"Date.UTC is 103, 257", {numbered(103, 257)},
       [=](A& a) { CallFn(a, "f", {Int(70), Int(0), Int(1), Int(1)}); }, "3600000"},
      {"String.prototype.toUpperCase is 251, 3", {numbered(251, 3)},
       [=](A& a) { onObject("s", newOf("String", {Str("ab")}))(a); CallMethod(a, "s", "f", {}); }, "AB"},
      {"Flash 5's toLowerCase is 102, 1", {numbered(102, 1)},
       [=](A& a) { onObject("s", newOf("String", {Str("AB")}))(a); CallMethod(a, "s", "f", {}); }, "ab"},
      {"Number.prototype.toString is 106, 1", {numbered(106, 1)},
       [=](A& a) { onObject("n", newOf("Number", {Int(5)}))(a); CallMethod(a, "n", "f", {Int(2)}); }, "101"},
      {"Array.prototype.join is 252, 7", {numbered(252, 7)},
       [=](A& a) {
         // InitArray pops the count 2 and then the elements 1 and 2 in order, making [1, 2];
         // join("-") then gives "1-2".
         a.Str("o").Int(2).Int(1).Int(2).Op(kInitArray).Op(kSetVariable);
         a.Get("o").Str("f").Get("f").Op(kSetMember);
         CallMethod(a, "o", "f", {Str("-")});
       },
       "1-2"},
      {"Object.prototype.hasOwnProperty is 101, 5", {numbered(101, 5)},
       [=](A& a) {
         // InitObject pops the count 1, then the value 1 and the name "k", making {k: 1}.
         a.Str("o").Str("k").Int(1).Int(1).Op(kInitObject).Op(kSetVariable);
         a.Get("o").Str("f").Get("f").Op(kSetMember);
         CallMethod(a, "o", "f", {Str("k")});
       },
       "true"},
      {"Object.prototype.addProperty is 101, 2", {numbered(101, 2)}, [=](A& a) { a.Get("f").Op(kTypeOf); },
       "function"},
      {"MovieClip.prototype.createEmptyMovieClip is 901, 0", {numbered(901, 0)},
       [=](A& a) {
         // Called with no object, createEmptyMovieClip("made", 4) still makes the clip, which the
         // target path shows under _level0; its return value is popped.
         CallFn(a, "f", {Str("made"), Int(4)});
         a.Op(kPop);
         a.Get("made").Op(kTargetPath);
       },
       "_level0.made"},
      {"Color.prototype.getRGB is 700, 2", {numbered(700, 2)}, [=](A& a) { a.Get("f").Op(kTypeOf); }, "function"},
      {"a number no family has is undefined", {numbered(4242, 1)}, [=](A& a) { a.Get("f").Op(kTypeOf); },
       "undefined"},
      {"each call makes a function of its own", {numbered(200, 0)},
       [=](A& a) {
         // A second ASnative(200, 0) is compared strictly with the first, and false shows each
         // call makes a distinct function.
         a.Get("f");
         CallFn(a, "ASnative", {Int(200), Int(0)});
         a.Op(kStrictEquals);
       },
       "false"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    // The setup steps come first, so f exists before Result's code reads it.
    for (const Step& s : c.setup) s(a);
    A result = Result(c.value);
    // Result's bytes are appended as raw code after the setup within the same action.
    a.Raw(result.Code());
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfClassTablesTest, ASSetNativePutsNumberedMethodsOnAnObject) {
  // d = new Date(1234); ASSetNative(d, 103, names, first); r = what the step reads.
  auto film = [](const std::string& names, const Step& first, const Step& value) {
    A a;
    // d = new Date(1234): argument 1234, argument count 1, class name "Date".
    a.Str("d").Int(1234).Int(1).Str("Date").Op(kNewObject).Op(kSetVariable);
    CallFn(a, "ASSetNative", {Var("d"), Int(103), Str(names), first});
    // Discards ASSetNative's return value so the stack is empty before Result runs.
    a.Op(kPop);
    a.Raw(Result(value).Code());
    return a;
  };
  auto call = [](const std::string& method) { return [=](A& a) { CallMethod(a, "d", method, {}); }; };
  auto type = [](const std::string& member) {
    return [=](A& a) { a.Get("d").Str(member).Op(kGetMember).Op(kTypeOf); };
  };
  struct TCase {
    const char* name;
    uint8_t version;
    std::string names;
    Step first;
    Step value;
    const char* expected;
  };
  const std::vector<TCase> cases = {
      {"numbered from the first given", 8, "a", Int(16), call("a"), "1234"},
      {"an empty name keeps its number", 8, ",a", Int(15), call("a"), "1234"},
      {"numbered from 0 when no first is given", 8, "a", [](A& a) { a.Undefined(); }, type("a"), "function"},
      {"a leading 6 hides it from Flash 5 films", 5, "x,6a", Int(15), type("a"), "undefined"},
      {"a leading 6 is no part of the name", 6, "x,6a", Int(15), call("a"), "1234"},
      {"a number without a built-in sets nothing", 8, "a", Int(4000), type("a"), "undefined"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets only the names it lists, so a case's result never depends on the one before
    // it.
    EXPECT_EQ(Played(c.version, film(c.names, c.first, c.value)), c.expected);
  }
  // The names are taken as written, spaces kept; a digit leads only at the very start; for-in
  // lists them all (newest first), whatever version hides them, and a name given again keeps
  // its place.
  for (uint8_t version : {5, 8}) {
    SCOPED_TRACE(version);
    A listed;
    // A plain Object rather than a Date, so for-in sees only the names ASSetNative adds.
    listed.Str("d").Int(0).Str("Object").Op(kNewObject).Op(kSetVariable);
    // "6z" gives z and "7u" gives u; " 7i" keeps its leading space, so its 7 stays in the name,
    // and the second z is a repeat.
    CallFn(listed, "ASSetNative", {Var("d"), Int(103), Str("q, w,6z,7u, 7i,z")});
    listed.Op(kPop);
    listed.Set("r", "");
    listed.Get("d").Op(kEnumerate2);
    listed.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
    listed.Str("r").Get("r").Reg(0).Op(kAdd2).Str(",").Op(kAdd2).Op(kSetVariable).Jump("next");
    listed.Label("done");
    // Added in the order q, " w", z, u, " 7i" and listed newest first, the repeated z keeping its
    // first place.
    EXPECT_EQ(Played(version, listed), " 7i,u,z, w,q,");
  }
}

TEST(SwfClassTablesTest, ASSetNativeAccessorMakesGetterSetterPairs) {
  // d = new Date(5); ASSetNativeAccessor(d, 103, "t", 16): getTime as the getter, setTime
  // (the next number) as the setter.
  A a;
  // d = new Date(5), so getTime first reads 5.
  a.Str("d").Int(5).Int(1).Str("Date").Op(kNewObject).Op(kSetVariable);
  // Family 103, index 16 becomes the getter of "t", and index 17, the next number, its setter.
  CallFn(a, "ASSetNativeAccessor", {Var("d"), Int(103), Str("t"), Int(16)});
  a.Op(kPop);
  // Reading d.t goes through the getter and gives "5".
  a.Str("r").Get("d").Str("t").Op(kGetMember).Op(kToString).Op(kSetVariable);
  // Assigning 9 to d.t goes through the setter, which sets d's time.
  a.Get("d").Str("t").Int(9).Op(kSetMember);
  a.Str("r").Get("r").Str(",").Op(kAdd2);
  CallMethod(a, "d", "getTime", {});
  a.Op(kAdd2).Op(kSetVariable);
  // getTime reads back the 9 the setter stored, so r = "5" + "," + "9".
  EXPECT_EQ(Played(8, a), "5,9");
}

}  // namespace
}  // namespace zel::swftest
