// Script objects' members through films made with the project's writer and assembler:
// getter/setter properties, the order for-in lists members in, member flags by the film's
// version and __resolve. Each script leaves its result in "r".
#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "engine/movie/swf/avm/SwfProps.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Step = std::function<void(A&)>;

// Builds a single-frame film of the given version whose only script is the assembled one, placed
// as a DoAction tag (12) before the frame is shown; every RunCases case is loaded from a film made
// here.
Bytes ScriptFilm(uint8_t version, const A& script) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// name = {}
Step NewObject(const std::string& name) {
  // Pushes the name, then a pair count of 0, so InitObject makes an empty object for SetVariable
  // to store under that name.
  return [=](A& a) { a.Str(name).Int(0).Op(kInitObject).Op(kSetVariable); };
}

// on.name = the value pushed by value
Step Assign(const std::string& on, const std::string& name, Step value) {
  // SetMember pops the value, then the name, then the object, so the object and name must be
  // pushed before the step that pushes the value.
  return [=](A& a) {
    a.Get(on).Str(name);
    value(a);
    a.Op(kSetMember);
  };
}

// on.method(args...), its result dropped; the arguments pushed last first.
Step CallOn(const std::string& on, const std::string& method, std::vector<Step> args) {
  // AVM1 takes a method's arguments first-topmost, so pushing them in reverse lets args[0] be
  // popped first; e.g. CallOn("o", "addProperty", {x, get, set}) pushes set, get, "x", then 3.
  return [=](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size())).Get(on).Str(method).Op(kCallMethod).Op(kPop);
  };
}

// A function value of one parameter "v".
Step Fn(const A& body) {
  // Getters and setters are both made with this; a getter ignores the unused v, and a setter reads
  // the assigned value from it.
  return [body](A& a) { a.Function("", {"v"}, body); };
}

// this.name
A ThisMember(const std::string& name) {
  // Returned as an assembler rather than a Step so callers can add more ops, such as the kReturn
  // that turns it into a getter body.
  A a;
  a.Get("this").Str(name).Op(kGetMember);
  return a;
}

// r += the value pushed by value, each part after a comma
Step Append(Step value) {
  // Pushes "r", reads r and appends "," before the value, so each result comes after a comma; e.g.
  // r = "" then Append of 10 then of 1 leaves ",10,1", which is why RunCases adds a leading comma
  // to the expected text.
  return [=](A& a) {
    a.Str("r").Get("r").Str(",").Op(kAdd2);
    value(a);
    a.Op(kAdd2).Op(kSetVariable);
  };
}

// Pushes on.name, running any getter or __resolve the object has, for Append to record.
Step Member(const std::string& on, const std::string& name) {
  return [=](A& a) { a.Get(on).Str(name).Op(kGetMember); };
}

// One script run: the steps are assembled in order into one frame of a film of this version.
struct TCase {
  const char* name;
  uint8_t version;
  std::vector<Step> steps;
  const char* expected;  // r, after a leading comma
};

// Each case gets a fresh player and film, so no case sees another's objects; r and calls start at
// "" and 0 so setters and watchers that count calls can be compared against exact totals.
void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    a.Set("r", "").Set("calls", 0);
    for (const Step& s : c.steps) s(a);
    TSwfFilm p;
    // The result is read right after Load, with no frame stepped, so each case's steps must finish
    // within the first frame's script.
    ASSERT_TRUE(p.Load(ScriptFilm(c.version, a)));
    EXPECT_EQ(p.GetVariable("r"), std::string(",") + c.expected);
    // Halted must stay empty: a case that stops its script partway fails here even if r happens to
    // match.
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// The getter answers this.k; the setter keeps twice the value in this.k and counts its calls.
Step AddDoubling(const std::string& on) {
  // Adds property x to the object: the getter answers this.k, and the setter stores twice the
  // value in this.k and raises calls; e.g. o.x = 5 leaves o.k at 10, calls at 1, and o.x reads 10.
  A getter = ThisMember("k");
  getter.Op(kReturn);
  A setter;
  setter.Get("this").Str("k").Get("v").Num(2).Op(kMultiply).Op(kSetMember);
  setter.Str("calls").Get("calls").Op(kIncrement).Op(kSetVariable);
  return CallOn(on, "addProperty", {[](A& a) { a.Str("x"); }, Fn(getter), Fn(setter)});
}

// The case lists rely on RunCases starting calls at 0, so a count such as 65 is the number of
// setter or watcher calls made by one assignment.
TEST(SwfObjectModelTest, GetterSetterProperties) {
  // A setter that assigns its own property: plain within its own call before 7, nested up to
  // a depth from 7 on.
  A selfSetter;
  // Assigns o.x from inside x's own setter; the case pair expects 1 call for a version 6 film and
  // 65 for version 7, the second count fixing how deep the nesting may go.
  selfSetter.Str("calls").Get("calls").Op(kIncrement).Op(kSetVariable);
  selfSetter.Get("o").Str("x").Get("v").Op(kSetMember);
  A selfGetter;
  // A getter that answers a constant, so reads of x never run the setter.
  selfGetter.Str("seen").Op(kReturn);
  const Step selfAssigning = CallOn("o", "addProperty", {[](A& a) { a.Str("x"); }, Fn(selfGetter), Fn(selfSetter)});
  // A watcher that counts its calls and assigns the member it watches.
  A watcher;
  // Counts its calls, assigns o.x = 2 inside itself, and returns 1, which becomes the value
  // stored; so before 7, o.x reads 1 after one call.
  watcher.Str("calls").Get("calls").Op(kIncrement).Op(kSetVariable);
  watcher.Get("o").Str("x").Num(2).Op(kSetMember).Num(1).Op(kReturn);
  // The function is pushed before "x" with a count of 2, so "x" is watch's first argument and the
  // function its second.
  const Step watchSelf = [watcher](A& a) {
    a.Function("", {"name", "old", "v"}, watcher).Str("x").Int(2).Get("o").Str("watch").Op(kCallMethod).Op(kPop);
  };
  // A watcher that keeps the old value it was told and lets the new one through.
  A oldValue;
  // Records old in told and returns v so the new value passes on to the setter; in its case told
  // is 4, the plain value kept before addProperty, and the setter stores 2 in o.k from the 1
  // assigned.
  oldValue.Str("told").Get("old").Op(kSetVariable).Get("v").Op(kReturn);
  RunCases({
      {"a prototype's setter runs on the object assigned", 8,
       {NewObject("p"), AddDoubling("p"), NewObject("o"), Assign("o", "__proto__", [](A& a) { a.Get("p"); }),
        Assign("o", "x", [](A& a) { a.Num(5); }), Append(Member("o", "k")), Append(Member("p", "k")),
        Append(Member("o", "x")), Append(Member("o", "calls"))},
       "10,undefined,10,undefined"},
      {"an own property's setter and getter", 8,
       {NewObject("o"), AddDoubling("o"), Assign("o", "x", [](A& a) { a.Num(3); }), Append(Member("o", "x")),
        Append([](A& a) { a.Get("calls"); })},
       "6,1"},
      {"no setter leaves the property as it was", 8,
       {NewObject("o"), Assign("o", "k", [](A& a) { a.Num(1); }),
        CallOn("o", "addProperty", {[](A& a) { a.Str("x"); }, Fn(ThisMember("k").Op(kReturn)), [](A& a) { a.Null(); }}),
        Assign("o", "x", [](A& a) { a.Num(7); }), Append(Member("o", "x"))},
       "1"},
      {"a getter without a setter argument is refused", 8,
       {NewObject("o"), Append([](A& a) {
          // addProperty is called with only a getter and "x", and its result is not popped, so
          // Append records the false it answers.
          a.Function("", {}, A{}).Str("x").Int(2).Get("o").Str("addProperty").Op(kCallMethod);
        })},
       "false"},
      {"a setter assigning itself runs once before 7", 6,
       {NewObject("o"), selfAssigning, Assign("o", "x", [](A& a) { a.Num(1); }),
        Append([](A& a) { a.Get("calls"); })},
       "1"},
      {"a setter assigning itself nests to a depth from 7 on", 7,
       {NewObject("o"), selfAssigning, Assign("o", "x", [](A& a) { a.Num(1); }),
        Append([](A& a) { a.Get("calls"); })},
       "65"},
      {"a watcher assigning its member runs once before 7", 6,
       {NewObject("o"), watchSelf, Assign("o", "x", [](A& a) { a.Num(1); }), Append([](A& a) { a.Get("calls"); }),
        Append(Member("o", "x"))},
       "1,1"},
      {"a watcher assigning its member nests to a depth from 7 on", 7,
       {NewObject("o"), watchSelf, Assign("o", "x", [](A& a) { a.Num(1); }), Append([](A& a) { a.Get("calls"); })},
       "65"},
      {"a watcher is told the stored value, no getter run", 8,
       {NewObject("o"), Assign("o", "x", [](A& a) { a.Num(4); }), AddDoubling("o"),
        CallOn("o", "watch", {[](A& a) { a.Str("x"); }, [oldValue](A& a) { a.Function("", {"name", "old", "v"}, oldValue); }}),
        Assign("o", "x", [](A& a) { a.Num(1); }), Append([](A& a) { a.Get("told"); }), Append(Member("o", "k"))},
       "4,2"},
      {"toLocaleString answers the object's own toString", 8,
       {NewObject("o"), Assign("o", "toString", [](A& a) {
          // The object's own toString answers "mine"; toLocaleString must reach it through the
          // object, not Object's default.
          A body;
          body.Str("mine").Op(kReturn);
          a.Function("", {}, body);
        }),
        Append([](A& a) { a.Int(0).Get("o").Str("toLocaleString").Op(kCallMethod); })},
       "mine"},
      {"hasOwnProperty runs no getter", 8,
       {NewObject("o"), AddDoubling("o"), Append([](A& a) {
          // The result is appended; the following Append of calls proves that no getter ran.
          a.Str("x").Int(1).Get("o").Str("hasOwnProperty").Op(kCallMethod);
        }),
        Append([](A& a) { a.Get("calls"); })},
       "true,0"},
  });
}

// Where an assignment finds its setter, what a property keeps without one, and how watchers
// meet properties made by addProperty.
TEST(SwfObjectModelTest, SettersWatchersAndTheKeptValue) {
  // A getter that reads its own member: within its own call it reads the value kept.
  A selfGetter = ThisMember("x");
  // Reading this.x from inside x's getter reaches the value kept for x rather than calling the
  // getter again.
  selfGetter.Op(kReturn);
  // Passing null as the setter makes x a getter-only property, so assignments are kept as its
  // value rather than given to a setter.
  const Step getterOnly = CallOn("o", "addProperty", {[](A& a) { a.Str("x"); }, Fn(selfGetter), [](A& a) { a.Null(); }});
  // A watcher that answers "w" and tells what it was told.
  A watcher;
  // Records name/old/v as told, and answers "w" as the value to store.
  watcher.Str("told").Get("name").Str("/").Op(kAdd2).Get("old").Op(kAdd2).Str("/").Op(kAdd2).Get("v").Op(kAdd2).Op(kSetVariable);
  watcher.Str("w").Op(kReturn);
  // Watch "x" on o, the function pushed first so that "x" is the first argument.
  const Step watch = [watcher](A& a) {
    a.Function("", {"name", "old", "v"}, watcher).Str("x").Int(2).Get("o").Str("watch").Op(kCallMethod).Op(kPop);
  };
  // Two objects whose setters assign each other's property: p's setter sets o.x, o's sets p.x.
  auto crossed = [](A& a) {
    // For "op" the object o's setter assigns p.x, and for "po" p's assigns o.x, so one assignment
    // to o.x bounces between the two objects.
    for (const char* pair : {"op", "po"}) {
      const std::string self(1, pair[0]), other(1, pair[1]);
      A setter;
      setter.Get("this").Str("n").Get("this").Str("n").Op(kGetMember).Op(kIncrement).Op(kSetMember);
      // n < 3 negated makes If jump past the cross-assignment once n reaches 3; from 7 on, o.x = 1
      // runs o (n 1), p (1), o (2), p (2), o (3), giving "3,2".
      setter.Get("this").Str("n").Op(kGetMember).Num(3).Op(kLess2).Op(kNot).If("done");
      setter.Get(other).Str("x").Get("v").Op(kSetMember);
      setter.Label("done");
      // Pushes "n", 0 and a pair count of 1, so each object starts as {n: 0}.
      a.Str(self).Str("n").Int(0).Int(1).Op(kInitObject).Op(kSetVariable);
      A getter;
      getter.Int(0).Op(kReturn);
      // Pushing setter, getter, "x" and then 3 makes the call addProperty("x", getter, setter).
      a.Function("", {"v"}, setter).Function("", {}, getter).Str("x").Int(3).Get(self).Str("addProperty").Op(kCallMethod).Op(kPop);
    }
  };
  // A watcher waits on x, then x is made a getter/setter property that reads what it keeps.
  const Step watchedThenMade = [=](A& a) {
    // The watch is set while x is still undefined, then addProperty makes x; its case expects told
    // to read x/undefined/undefined.
    watch(a);
    getterOnly(a);
  };
  // q = {x: 1}: a plain x that sits between o and p on the prototype chain in its case.
  const Step plainX = [](A& a) { a.Str("q").Str("x").Num(1).Int(1).Op(kInitObject).Op(kSetVariable); };
  // These cases lean on getterOnly, watch and crossed above; before 7 the crossed setters stop
  // after one call each, giving "1,1".
  std::vector<TCase> cases = {
      {"a plain member nearer on the chain does not hide a prototype's setter", 8,
       {NewObject("p"), AddDoubling("p"), plainX, Assign("q", "__proto__", [](A& a) { a.Get("p"); }), NewObject("o"),
        Assign("o", "__proto__", [](A& a) { a.Get("q"); }), Assign("o", "x", [](A& a) { a.Num(5); }),
        Append(Member("o", "k")), Append(Member("o", "x")), Append([](A& a) { a.Get("calls"); })},
       "10,1,1"},
      {"a getter alone keeps what is assigned, read within its own call", 8,
       {NewObject("o"), getterOnly, Assign("o", "x", [](A& a) { a.Num(5); }), Append(Member("o", "x"))}, "5"},
      {"and before 7", 6,
       {NewObject("o"), getterOnly, Assign("o", "x", [](A& a) { a.Num(5); }), Append(Member("o", "x"))}, "5"},
      {"a property made where a watcher waits is told nothing and keeps its answer", 8,
       {NewObject("o"), watchedThenMade, Append([](A& a) { a.Get("told"); }), Append(Member("o", "x"))},
       "x/undefined/undefined,w"},
      {"a getter/setter property keeps its watcher", 8,
       {NewObject("o"), watchedThenMade, Append([](A& a) { a.Str("x").Int(1).Get("o").Str("unwatch").Op(kCallMethod); }),
        Append([](A& a) {
          a.Get("o").Str("x").Op(kDelete).Op(kPop).Str("x").Int(1).Get("o").Str("unwatch").Op(kCallMethod);
        })},
       "false,true"},
      {"setters meet again across objects from 7 on", 7,
       {crossed, Assign("o", "x", [](A& a) { a.Num(1); }), Append(Member("o", "n")), Append(Member("p", "n"))}, "3,2"},
      {"before 7 a setter runs once per object, whatever ran between", 6,
       {crossed, Assign("o", "x", [](A& a) { a.Num(1); }), Append(Member("o", "n")), Append(Member("p", "n"))}, "1,1"},
  };
  // A setter the film's version hides by the version-7 bits is still found; by the version-8
  // bit it is passed over for the next (c's, which only keeps the value: o.k stays unset).
  for (const auto& [bits, expected] : {std::pair{256, "2"}, std::pair{1024, "2"}, std::pair{4096, ""}}) {
    // A structured binding cannot be captured by a lambda in C++17, so the flag is copied into a
    // plain local before it is used in a capture.
    const int flag = bits;
    // Version 6 film: o's chain is b (doubling setter, hidden by the flag) then c (getter only);
    // bits 256 and 1024 still reach b's setter, so o.k is 2, while 4096 passes to c, which keeps
    // the value and leaves o.k unset.
    cases.push_back({"a hidden setter on the chain", 6,
                     {NewObject("c"), CallOn("c", "addProperty", {[](A& a) { a.Str("x"); }, Fn(selfGetter), [](A& a) { a.Null(); }}),
                      NewObject("b"), AddDoubling("b"), Assign("b", "__proto__", [](A& a) { a.Get("c"); }),
                      NewObject("o"), Assign("o", "__proto__", [](A& a) { a.Get("b"); }),
                      [flag](A& a) { a.Num(flag).Str("x").Get("b").Int(3).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop); },
                      Assign("o", "x", [](A& a) { a.Num(1); }), Append(Member("o", "k"))},
                     expected});
  }
  // The cases above run after the three hidden-setter cases are added, in the same order.
  RunCases(cases);
}

// An object whose prototype is a clip or a field finds nothing through it: not the clip's
// properties, its variables, nor MovieClip's members.
TEST(SwfObjectModelTest, AClipLendsNothingAsAPrototype) {
  // Films before 7 turn undefined into "" when adding strings, so the same three misses read as
  // ",,," there and as "undefined" three times from 7 on.
  for (uint8_t version : {5, 6, 8}) {
    RunCases({{"a clip as a prototype", version,
               {NewObject("o"), Assign("o", "__proto__", [](A& a) { a.Get("_root"); }),
                [](A& a) { a.Get("_root").Str("bobo").Str("hi").Op(kSetMember); },
                Append(Member("o", "_width")), Append(Member("o", "bobo")), Append(Member("o", "gotoAndPlay")),
                Append([](A& a) { a.Get("o").Str("__proto__").Op(kGetMember).Str("bobo").Op(kGetMember); })},
               version < 7 ? ",,,hi" : "undefined,undefined,undefined,hi"}});
  }
}

// Slash, colon and dot paths name variables of objects as well as of clips: read, written,
// declared and deleted through them.
TEST(SwfObjectModelTest, PathsReachIntoObjects) {
  // Reads a variable by a whole path, so a slash, colon or dot path is resolved by the player, not
  // by the assembler.
  auto value = [](const std::string& name) { return [=](A& a) { a.Get(name); }; };
  // Delete2 takes one name from the stack and deletes through whatever path that name holds.
  auto deleted = [](const std::string& path) { return [=](A& a) { a.Str(path).Op(kDelete2); }; };
  auto typeOf = [](const std::string& on, const std::string& name) {
    return [=](A& a) { a.Get(on).Str(name).Op(kGetMember).Op(kTypeOf); };
  };
  // Builds o = {c: {}}, then writes f through a slash path ending in a dot, so later cases find F
  // under o.c.
  const Step nested = [](A& a) {
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("c").Int(0).Op(kInitObject).Op(kSetMember);
    a.Str("/o:c.f").Str("F").Op(kSetVariable);
  };
  RunCases({
      {"a slash path writes and reads an object's member", 6,
       {NewObject("o"), [](A& a) { a.Str("/o:v").Str("x").Op(kSetVariable); }, Append(value("/o:v")),
        Append(Member("o", "v"))},
       "x,x"},
      {"colons and dots mix", 6, {nested, Append(value("o:c:f")), Append(value("o.c.f"))}, "F,F"},
      {"a path deletes the member it names", 7,
       {nested, Append(deleted("o:c.f")), Append(typeOf("o.c", "f")), Append(deleted("o.c.f"))},
       "true,undefined,false"},
      {"through a value that is no object nothing is deleted", 7,
       {NewObject("o"), Assign("o", "t", [](A& a) { a.Num(2); }), Append(deleted("o.t.y"))}, "false"},
      {"var with a path declares there, keeping a value", 6,
       {[](A& a) {
          // DefineLocal with "_root.g" declares g on the root with the value G; DefineLocal2 on
          // "/:g" then keeps that value, and "/:h" makes an own h of the root that hasOwnProperty
          // finds.
          a.Str("_root.g").Str("G").Op(kDefineLocal);
          a.Str("/:g").Op(kDefineLocal2).Str("/:h").Op(kDefineLocal2);
        },
        Append(value("g")), Append([](A& a) {
          a.Str("h").Int(1).Get("_root").Str("hasOwnProperty").Op(kCallMethod);
        })},
       "G,true"},
      {"a function kept in a function's locals is called on them", 6,
       {[](A& a) {
          // g answers this.p; f declares a local p = "P" and a local g holding gf, then calls g by
          // name, so this inside g is f's locals and the result is "P".
          A g, f;
          g.Get("this").Str("p").Op(kGetMember).Op(kReturn);
          f.Str("p").Str("P").Op(kDefineLocal).Str("g").Get("gf").Op(kDefineLocal);
          f.Int(0).Str("g").Op(kCallFunction).Op(kReturn);
          a.Str("gf").Function("", {}, g).Op(kSetVariable);
          a.Str("ff").Function("", {}, f).Op(kSetVariable);
        },
        Append([](A& a) { a.Int(0).Str("ff").Op(kCallFunction); })},
       "P"},
  });
}

// Each case leaves a comma-separated list in r, built from for-in names, getMember results and
// call answers.
TEST(SwfObjectModelTest, EnumerationFlagsAndResolve) {
  // for (k in o) r += "," + k
  auto forIn = [](const std::string& on) {
    // Enumerate2 pushes a null marker and then the names; StoreRegister copies the top name into
    // register 0, Equals2 consumes it against null, and the loop ends on reaching the marker.
    return [on](A& a) {
      a.Get(on).Op(kEnumerate2);
      a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
      Append([](A& b) { b.Reg(0); })(a);
      a.Jump("next").Label("done");
    };
  };
  // The arguments are pushed in reverse, so the call is ASSetPropFlags(on, names, set, clear).
  auto setFlags = [](const std::string& on, const std::string& names, int set, int clear) {
    return [=](A& a) {
      a.Int(clear).Int(set).Str(names).Get(on).Int(4).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
    };
  };
  auto num = [](double v) { return [v](A& a) { a.Num(v); }; };
  // __resolve gets the missing member's name as v, so reading o.gone answers "resolved gone".
  A resolver;
  resolver.Str("resolved ").Get("v").Op(kAdd2).Op(kReturn);
  RunCases({
      {"for-in lists the newest first, then the prototype's not shadowed", 8,
       {NewObject("p"), Assign("p", "a", num(1)), Assign("p", "b", num(2)), NewObject("o"),
        Assign("o", "__proto__", [](A& a) { a.Get("p"); }), Assign("o", "c", num(3)), Assign("o", "a", num(4)),
        Assign("o", "d", num(5)), forIn("o")},
       "b,d,a,c"},
      {"a timeline's variables are listed the newest first, the player's version oldest", 8,
       {[](A& a) { a.Set("zz", 1).Set("aa", 2).Set("mm", 3); }, forIn("_root")},
       "mm,aa,zz,calls,r,$version"},
      {"a deleted member made again goes last", 8,
       {NewObject("o"), Assign("o", "a", num(1)), Assign("o", "b", num(2)),
        [](A& a) { a.Get("o").Str("a").Op(kDelete).Op(kPop); }, Assign("o", "a", num(3)), forIn("o")},
       "a,b"},
      {"not enumerated, and not shown the prototype's either", 8,
       {NewObject("p"), Assign("p", "a", num(1)), NewObject("o"), Assign("o", "__proto__", [](A& a) { a.Get("p"); }),
        Assign("o", "a", num(2)), Assign("o", "b", num(3)), setFlags("o", "a", 1, 0), forIn("o")},
       "b"},
      {"set flags are cleared first", 8,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 1, 1), Append([](A& a) {
          // The same bit is both set and cleared; since clearing comes first, the member ends up
          // not enumerable and isPropertyEnumerable answers false.
          a.Str("a").Int(1).Get("o").Str("isPropertyEnumerable").Op(kCallMethod);
        })},
       "false"},
      {"a member hidden below 8 is none to a film of 7", 7,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x1000, 0), Append(Member("o", "a"))},
       "undefined"},
      {"and seen by a film of 8", 8,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x1000, 0), Append(Member("o", "a"))},
       "1"},
      {"0x100 hides a member from Flash 6 films alone", 5,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x100, 0), Append(Member("o", "a"))}, "1"},
      {"0x100 in Flash 6", 6,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x100, 0), Append(Member("o", "a"))}, ""},
      {"0x100 in Flash 7", 7,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x100, 0), Append(Member("o", "a"))}, "1"},
      {"0x400 hides from Flash 5 too", 5,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x400, 0), Append(Member("o", "a"))}, ""},
      {"0x400 seen from Flash 7", 7,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x400, 0), Append(Member("o", "a"))}, "1"},
      {"a hidden member assigned is made again, seen", 6,
       {NewObject("o"), Assign("o", "a", num(1)), setFlags("o", "a", 0x100, 0), Assign("o", "a", num(2)),
        Append(Member("o", "a"))},
       "2"},
      {"a function's prototype is not deleted", 8,
       {[](A& a) { a.Function("f", {}, A{}); }, Append([](A& a) { a.Get("f").Str("prototype").Op(kDelete); }),
        Append([](A& a) { a.Get("f").Str("prototype").Op(kGetMember).Op(kTypeOf); })},
       "false,object"},
      {"_global is bare, and as undefined beside null", 8,
       {Append([](A& a) { a.Get("_global").Str("hasOwnProperty").Op(kGetMember).Op(kTypeOf); }),
        Append([](A& a) { a.Get("_global").Null().Op(kEquals2); }),
        Append([](A& a) { a.Int(0).Op(kInitObject).Null().Op(kEquals2); })},
       "undefined,true,false"},
      {"_global is no member of itself, still a name everywhere", 8,
       {Append([](A& a) {
          // Calls Object.prototype.hasOwnProperty with _global as this and "_global" as the name,
          // proving _global is not a member of itself.
          a.Str("_global").Get("_global").Int(2).Get("Object").Str("prototype").Op(kGetMember)
              .Str("hasOwnProperty").Op(kGetMember).Str("call").Op(kCallMethod);
        }),
        Append([](A& a) { a.Get("_global.Math").Op(kTypeOf); })},
       "false,object"},
      {"a local defined where a prototype has it stays the prototype's", 8,
       {[](A& a) { a.Get("MovieClip").Str("prototype").Op(kGetMember).Str("q").Num(5).Op(kSetMember); },
        [](A& a) { a.Str("q").Op(kDefineLocal2); }, Append([](A& a) { a.Get("q"); }),
        Append([](A& a) { a.Str("q").Int(1).Get("_root").Str("hasOwnProperty").Op(kCallMethod); })},
       "5,false"},
      {"XML attributes are listed in the text's order", 8,
       {[](A& a) { a.Str("x").Str("<a p=\"1\" q=\"2\" s=\"3\"/>").Int(1).Str("XML").Op(kNewObject).Op(kSetVariable); },
        [](A& a) { a.Str("y").Get("x").Str("firstChild").Op(kGetMember).Str("attributes").Op(kGetMember).Op(kSetVariable); },
        forIn("y")},
       "p,q,s"},
      {"a throw out of a function a built-in called goes on to the film's try", 8,
       {[](A& a) {
          // valueOf throws "boom"; Math.abs(o) asks for o's number and so runs it, and the throw
          // must pass through the built-in to the film's catch block, which appends e.
          A thrower;
          thrower.Str("boom").Op(kThrow);
          A body;
          body.Str("o").Str("valueOf").Function("", {}, thrower).Int(1).Op(kInitObject).Op(kSetVariable);
          body.Get("o").Int(1).Str("Math").Op(kGetVariable).Str("abs").Op(kCallMethod).Op(kPop);
          A caught;
          caught.Str("r").Get("r").Str(",").Op(kAdd2).Get("e").Op(kAdd2).Op(kSetVariable);
          a.Try(body, &caught, nullptr, "e");
        }},
       "boom"},
      {"built-ins of later players are none to older films", 5,
       {Append([](A& a) { a.Get("Function").Op(kTypeOf); }), Append([](A& a) { a.Get("flash").Op(kTypeOf); })},
       "undefined,undefined"},
      {"and there for the films they came with", 8,
       {Append([](A& a) { a.Get("Function").Op(kTypeOf); }), Append([](A& a) { a.Get("flash").Op(kTypeOf); })},
       "function,object"},
      {"__proto__ set to null reads back null and cuts the chain", 8,
       {NewObject("o"), Assign("o", "__proto__", [](A& a) { a.Null(); }),
        Append([](A& a) { a.Get("o").Str("__proto__").Op(kGetMember).Null().Op(kStrictEquals); }),
        Append([](A& a) { a.Get("o").Str("toString").Op(kGetMember).Op(kTypeOf); })},
       "true,undefined"},
      {"LoadVars lists its variables as for-in does", 8,
       {[](A& a) { a.Str("lv").Int(0).Str("LoadVars").Op(kNewObject).Op(kSetVariable); },
        Assign("lv", "name", [](A& a) { a.Str("Gary"); }), Assign("lv", "age", num(26)),
        Append([](A& a) { a.Int(0).Get("lv").Str("toString").Op(kCallMethod); })},
       "age=26&name=Gary"},
      {"__resolve answers for members found nowhere", 8,
       {NewObject("o"), Assign("o", "here", num(1)), Assign("o", "__resolve", Fn(resolver)),
        Append(Member("o", "here")), Append(Member("o", "gone"))},
       "1,resolved gone"},
      {"a __resolve that is no function answers undefined", 8,
       {NewObject("o"), Assign("o", "__resolve", [](A& a) { a.Int(0).Op(kInitObject); }), Append(Member("o", "gone"))},
       "undefined"},
  });
}

// The functions of a property are reached through it alone: the sweeps between frames keep
// them.
TEST(SwfObjectModelTest, SweepKeepsAPropertysFunctions) {
  // The getter is a constant, so after the sweeps r reads 42 only if the function is still
  // reachable through the property.
  A getter;
  getter.Num(42).Op(kReturn);
  // Each frame makes 3000 objects, each replacing the last in g, so only the newest stays
  // reachable and there is garbage for a sweep to collect.
  A each;  // 3000 objects nothing keeps, then the property read
  each.Set("j", 0).Label("make");
  each.Str("g").Int(0).Op(kInitObject).Op(kSetVariable);
  // j counts up from 0; If jumps back to make while j < 3000.
  each.Str("j").Get("j").Op(kIncrement).Op(kSetVariable).Get("j").Num(3000).Op(kLess2).If("make");
  each.Str("r").Get("o").Str("x").Op(kGetMember).Op(kSetVariable);
  A a;
  NewObject("o")(a);
  // The getter function is held only by o's property x, with a null setter, so nothing else keeps
  // it alive.
  CallOn("o", "addProperty", {[](A& b) { b.Str("x"); }, [&](A& b) { b.Function("", {}, getter); },
                              [](A& b) { b.Null(); }})(a);
  // Stop keeps the timeline on its one frame while onEnterFrame runs each frame.
  a.Get("_root").Str("onEnterFrame").Function("", {}, each).Op(kSetMember).Op(kStop);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(8, a)));
  // Six frames give the sweeps between frames several chances to run before r is read.
  for (int i = 0; i < 6; ++i) p.StepFrame();
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  EXPECT_EQ(p.GetVariable("r"), "42");
}

// Sprite 2 is exported as "sym" and registered to a class whose prototype has a setter "s"
// that logs what it is given; the constructor logs "C". attachMovie's init object reaches the
// setter, its members in the order they were made, before the constructor runs.
TEST(SwfObjectModelTest, AttachedClipsTakeInitMembersThroughTheClassSetters) {
  // Sprite 2 has one empty frame; it is only there to be exported and attached.
  TMovieWriter w(8, Stage(100, 100), 10);
  TTagList inner;
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  // Export record: a count of 1, then character 2 under the name "sym", so attachMovie can find
  // it.
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("sym");
  w.Tag(56, ex.Take());
  A ctor;
  ctor.Str("/:log").Get("/:log").Str("C").Op(kAdd2).Op(kSetVariable);
  A setter;
  setter.Str("/:log").Get("/:log").Str("S").Op(kAdd2).Get("v").Op(kAdd2).Op(kSetVariable);
  A getter;
  getter.Undefined().Op(kReturn);
  // The init action runs before the frame's script: it clears log, makes Cls, adds s to
  // Cls.prototype with the logging setter, and registers Cls for "sym".
  A init;
  init.Set("log", "");
  init.Str("Cls").Function("", {}, ctor).Op(kSetVariable);
  init.Function("", {"v"}, setter).Function("", {}, getter).Str("s").Int(3);
  init.Get("Cls").Str("prototype").Op(kGetMember).Str("addProperty").Op(kCallMethod).Op(kPop);
  init.Get("Cls").Str("sym").Int(2).Get("Object").Str("registerClass").Op(kCallMethod).Op(kPop);
  // Tag 59 binds these actions to sprite 2 rather than to a frame.
  w.Tag(59, DoInitAction(2, init.Finish()));
  // init = {}; init.s = 1; init.k = 2; init.s = 3 (s stays first); attachMovie("sym", "b", 10, init)
  A attach;
  // i.s is assigned 1, then k, then 3, so s stays i's first member but holds 3; the expected log
  // "S3C" shows one setter call with 3, then the constructor.
  attach.Str("i").Int(0).Op(kInitObject).Op(kSetVariable);
  attach.Get("i").Str("s").Num(1).Op(kSetMember).Get("i").Str("k").Num(2).Op(kSetMember);
  attach.Get("i").Str("s").Num(3).Op(kSetMember);
  // The four arguments are pushed in reverse, giving attachMovie("sym", "b", 10, i).
  attach.Get("i").Int(10).Str("b").Str("sym").Int(4).Get("_root").Str("attachMovie").Op(kCallMethod).Op(kPop);
  // k has no setter on the class, so it must arrive on the clip as a plain member reading 2.
  attach.Str("k").Get("b").Str("k").Op(kGetMember).Op(kSetVariable);
  w.Tag(12, attach.Op(kStop).Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("log"), "S3C");
  EXPECT_EQ(p.GetVariable("k"), "2");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// The props container is used like a map, and this test checks that iteration stays in insertion
// order.
TEST(SwfObjectModelTest, MembersKeepTheirOrderWhenHashed) {
  // Past a dozen members the names are hashed: finding, replacing and erasing must agree with
  // the order kept.
  TSwfProps props;
  // Forty members, m0 to m39, each with flags equal to its index, enough to pass the dozen at
  // which the names are hashed.
  for (int i = 0; i < 40; ++i) props["m" + std::to_string(i)].Flags = static_cast<uint16_t>(i);
  EXPECT_EQ(props.size(), 40u);
  // Erases m0, m3 and so on up to m39, 14 names, leaving 26.
  for (int i = 0; i < 40; i += 3) EXPECT_EQ(props.erase("m" + std::to_string(i)), 1u);
  // m1 is still present, so emplace must refuse it and leave its place unchanged.
  EXPECT_FALSE(props.emplace("m1", TSwfProp{}).second);
  // m0 was erased, so operator[] makes it again at the end: 27 members, first m1 (1), last m0
  // (100).
  props["m0"].Flags = 100;
  std::vector<int> order;
  for (auto& [k, prop] : props) order.push_back(prop.Flags);
  ASSERT_EQ(order.size(), 27u);
  EXPECT_EQ(order.front(), 1);
  EXPECT_EQ(order.back(), 100);
  // Every multiple of 3 is gone except m0, which was made again.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(props.count("m" + std::to_string(i)), i % 3 == 0 && i != 0 ? 0u : 1u) << i;
  EXPECT_EQ(props.find("m39"), props.end());
  EXPECT_FALSE(props.insert({"m1", TSwfProp{}}).second);
  // m39 was erased in the sweep above, so try_emplace adds it anew.
  EXPECT_TRUE(props.try_emplace("m39").second);
  EXPECT_TRUE(props.contains("m39"));
  // Erasing by iterator returns the member after it in order, here m2 after m1.
  EXPECT_EQ(props.erase(props.find("m1"))->first, "m2") << "erasing gives the next in order";
}

// for (k in on) r += "," + k
Step ForIn(const std::string& on) {
  // Same loop as forIn above, as a free Step for the array cases.
  return [on](A& a) {
    a.Get(on).Op(kEnumerate2);
    a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
    Append([](A& b) { b.Reg(0); })(a);
    a.Jump("next").Label("done");
  };
}

// name = [], or new Array(length)
Step NewArray(const std::string& name, int length = -1) {
  // A negative length means an empty literal array from InitArray with no elements; otherwise new
  // Array(length) is called with one number, making an array of that length with no elements set.
  return [=](A& a) {
    a.Str(name);
    if (length < 0)
      a.Int(0).Op(kInitArray);
    else
      a.Num(length).Int(1).Str("Array").Op(kNewObject);
    a.Op(kSetVariable);
  };
}

// r += "," + on.method(args...)
Step AppendCall(const std::string& on, const std::string& method, std::vector<Step> args = {}) {
  // The call's result is left on the stack for Append to add after a comma, unlike CallOn, which
  // pops it.
  return Append([=](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size())).Get(on).Str(method).Op(kCallMethod);
  });
}

// Each case's expected text holds for-in names, newest first, followed by lengths or joined
// contents.
TEST(SwfObjectModelTest, ArraysKeepHolesLengthsAndTheOrderElementsWereMade) {
  auto str = [](const std::string& v) -> Step { return [v](A& a) { a.Str(v); }; };
  auto num = [](double v) -> Step { return [v](A& a) { a.Num(v); }; };
  auto setFlags = [](const std::string& on, const std::string& names, int set) -> Step {
    // Unlike the setFlags above, this one never clears bits; it only sets them.
    return [=](A& a) { a.Int(0).Int(set).Str(names).Get(on).Int(4).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop); };
  };
  // In the wrapping case, index 2147483647 makes the length 2147483648, which reads back as
  // -2147483648 in 32 bits; 4294967296 then sets it to 1.
  RunCases({
      {"a length alone makes holes, never listed; elements and names listed newest first", 8,
       {NewArray("a", 4), Assign("a", "1", [](A& a) { a.Undefined(); }), Assign("a", "0", str("x")),
        Assign("a", "foo", str("y")), ForIn("a"), Append(Member("a", "length"))},
       "foo,0,1,4"},
      {"an index past the length sets it in 32 bits, wrapping", 7,
       {NewArray("a"), Assign("a", "2147483647", num(1)), Append(Member("a", "length")),
        Assign("a", "4294967296", num(1)), Append(Member("a", "length")), Assign("a", "-1", num(1)),
        Append(Member("a", "length"))},
       "-2147483648,1,1"},
      {"a shorter length deletes the elements past it, other names stay", 8,
       {NewArray("a"), Assign("a", "0", num(0)), Assign("a", "1", num(1)), Assign("a", "3", num(3)),
        Assign("a", "-5", num(5)), Assign("a", "length", num(1)), ForIn("a"), Append(Member("a", "length")),
        Append(Member("a", "3"))},
       "-5,0,1,undefined"},
      {"elements made out of order are listed as made", 8,
       {NewArray("a"), Assign("a", "1", str("b")), Assign("a", "0", str("a")), ForIn("a"), AppendCall("a", "join")},
       "0,1,a,b"},
      {"pushed after a name, an element is listed before it", 8,
       {NewArray("a"), CallOn("a", "push", {num(1), num(2)}), Assign("a", "x", num(0)), CallOn("a", "push", {num(3)}),
        ForIn("a"), AppendCall("a", "toString")},
       "2,x,1,0,1,2,3"},
      {"a sparse array filled in order is dense again", 8,
       {NewArray("a", 2), Assign("a", "0", num(1)), Assign("a", "1", num(2)), CallOn("a", "push", {num(3)}),
        ForIn("a"), AppendCall("a", "pop"), Append(Member("a", "length"))},
       "2,1,0,3,2"},
      {"shift fills the holes it moves over and keeps the order", 8,
       {NewArray("a"), Assign("a", "2", num(2)), Assign("a", "3", num(3)), Assign("a", "5", num(5)),
        AppendCall("a", "shift"), AppendCall("a", "toString"), ForIn("a")},
       "undefined,undefined,2,3,undefined,5,4,3,2,1,0"},
      {"shift leaves an element that cannot be deleted nor written in place", 8,
       {NewArray("a"), CallOn("a", "push", {num(1), num(2), num(3)}), setFlags("a", "1", 6), AppendCall("a", "shift"),
        AppendCall("a", "toString"), ForIn("a")},
       "1,2,2,0,1"},
      {"an undeletable element past the new length stays, unlisted by the length", 8,
       {NewArray("a"), CallOn("a", "push", {num(1), num(2), num(3)}), setFlags("a", "2", 2), AppendCall("a", "shift"),
        AppendCall("a", "toString"), ForIn("a"), Append(Member("a", "2"))},
       "1,2,3,1,0,2,3"},
      {"unshift and splice move a sparse array's elements", 8,
       {NewArray("a"), Assign("a", "1", num(1)), AppendCall("a", "unshift", {num(0)}), AppendCall("a", "toString"),
        NewArray("b"), Assign("b", "0", num(0)), Assign("b", "3", num(3)),
        AppendCall("b", "splice", {num(1), num(1), str("x")}), AppendCall("b", "toString")},
       "3,0,undefined,1,undefined,0,x,undefined,3"},
      {"pop on a sparse array shortens it by one", 8,
       {NewArray("a", 3), Assign("a", "0", num(1)), AppendCall("a", "pop"), Append(Member("a", "length")), ForIn("a")},
       "undefined,2,0"},
  });
}

// Thirty members named "0" to "29" with flags equal to the number; erase_if drops the 15 odd ones.
TEST(SwfObjectModelTest, MembersErasedTogetherKeepTheRestInOrder) {
  TSwfProps props;
  for (int i = 0; i < 30; ++i) props[std::to_string(i)].Flags = static_cast<uint16_t>(i);
  EXPECT_EQ(props.erase_if([](const std::string&, const TSwfProp& p) { return p.Flags % 2 == 1; }), 15u);
  std::vector<int> order;
  for (auto& [k, prop] : props) order.push_back(prop.Flags);
  ASSERT_EQ(order.size(), 15u);
  // The survivors keep their order: flags 0, 2, …, 28.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(2 * i));
  EXPECT_EQ(props.count("28"), 1u);
  EXPECT_EQ(props.count("29"), 0u);
  // "29" was erased, so emplace succeeds and puts it last.
  EXPECT_TRUE(props.emplace("29", TSwfProp{}).second);
  EXPECT_EQ((props.end() - 1)->first, "29");
}

// The call's arguments are written into the request body, checked byte for byte below against the
// test's own layout.
TEST(SwfObjectModelTest, RemoteCallsWriteArraysAsFlashChoosesThem) {
  // nc.call("m", null, d, s, m, o): d dense, s with holes, m with a name made before its
  // element, o holding d again.
  A a;
  a.Str("nc").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
  // connect gives the gateway address that the request is posted to.
  CallOn("nc", "connect", {[](A& b) { b.Str("http://host/gateway"); }})(a);
  NewArray("d")(a);
  CallOn("d", "push", {[](A& b) { b.Str("a"); }})(a);
  NewArray("s")(a);
  // Only index 2 is set, so s has length 3 with holes at 0 and 1.
  Assign("s", "2", [](A& b) { b.Str("b"); })(a);
  NewArray("m")(a);
  // k is made before element 0, the order that makes m written with its named member first.
  Assign("m", "k", [](A& b) { b.Num(1); })(a);
  Assign("m", "0", [](A& b) { b.Str("c"); })(a);
  NewObject("o")(a);
  // o.x is d itself, so d's second appearance is written as a reference; the function in o.f is
  // left out.
  Assign("o", "x", [](A& b) { b.Get("d"); })(a);
  Assign("o", "f", [](A& b) { b.Function("", {}, A{}); })(a);
  CallOn("nc", "call", {[](A& b) { b.Str("m"); }, [](A& b) { b.Null(); }, [](A& b) { b.Get("d"); },
                        [](A& b) { b.Get("s"); }, [](A& b) { b.Get("m"); }, [](A& b) { b.Get("o"); }})(a);
  // OnRequest collects every request the film sends; one call must produce exactly one.
  std::vector<TSwfFilm::TRequest> sent;
  TSwfFilm p;
  p.OnRequest = [&](const TSwfFilm::TRequest& r) { sent.push_back(r); };
  ASSERT_TRUE(p.Load(ScriptFilm(8, a)));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Url, "http://host/gateway");
  EXPECT_EQ(sent[0].Method, "POST");
  EXPECT_EQ(sent[0].MimeType, "application/x-amf");
  const std::string body = std::string("\x0A\0\0\0\x04", 5) +
                           // d: a strict array
                           std::string("\x0A\0\0\0\x01\x02\0\x01" "a", 9) +
                           // s: still strict, its holes undefined
                           std::string("\x0A\0\0\0\x03\x06\x06\x02\0\x01" "b", 11) +
                           // m: an ECMA array of its length, members in the order made
                           std::string("\x08\0\0\0\x01\0\x01k\0\x3F\xF0\0\0\0\0\0\0\0\x01" "0\x02\0\x01" "c\0\0\x09", 27) +
                           // o: d again as a reference to the first object written; no function
                           std::string("\x03\0\x01x\x07\0\0\0\0\x09", 10);
  // The body length fills only the last of four bytes, so this expectation holds only while the
  // body stays under 256 bytes.
  const std::string head = std::string("\0\0\0\0\0\x01\0\x01m\0\x02/1", 13) +
                           std::string{'\0', '\0', '\0', static_cast<char>(body.size())};
  EXPECT_EQ(sent[0].Body, head + body);
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// The receiver's result shows d kept its time (5) and arr's named member k ("v"), while a == arr
// is false because the receiver gets a copy.
TEST(SwfObjectModelTest, ALocalConnectionHandsItsReceiverCopies) {
  // lc.m = function (d, a) { r = d.getTime() + "," + a.k + "," + (a == arr); }; lc.connect("x");
  // new LocalConnection().send("x", "m", new Date(5), arr), arr holding a name beside its element.
  A body;
  body.Str("r").Int(0).Get("d").Str("getTime").Op(kCallMethod).Str(",").Op(kAdd2);
  body.Get("a").Str("k").Op(kGetMember).Op(kAdd2).Str(",").Op(kAdd2);
  body.Get("a").Get("arr").Op(kEquals2).Op(kAdd2).Op(kSetVariable);
  A a;
  a.Set("r", "none");
  NewArray("arr")(a);
  CallOn("arr", "push", {[](A& b) { b.Num(1); }})(a);
  // k is a named member beside arr's one element, which the copy must carry too.
  Assign("arr", "k", [](A& b) { b.Str("v"); })(a);
  a.Str("lc").Int(0).Str("LocalConnection").Op(kNewObject).Op(kSetVariable);
  Assign("lc", "m", [body](A& b) { b.Function("", {"d", "a"}, body); })(a);
  CallOn("lc", "connect", {[](A& b) { b.Str("x"); }})(a);
  a.Str("s").Int(0).Str("LocalConnection").Op(kNewObject).Op(kSetVariable);
  // send("x", "m", new Date(5), arr): the arguments are pushed in reverse, with the Date made by a
  // one-argument constructor call.
  CallOn("s", "send", {[](A& b) { b.Str("x"); }, [](A& b) { b.Str("m"); },
                       [](A& b) { b.Num(5).Int(1).Str("Date").Op(kNewObject); }, [](A& b) { b.Get("arr"); }})(a);
  // before records r right after send, still in the same frame script.
  a.Str("before").Get("r").Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(8, a)));
  // One frame stepped is enough for the delivery to run; r is read only after it.
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("before"), "none") << "delivered after the frame's scripts";
  EXPECT_EQ(p.GetVariable("r"), "5,v,false");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

}  // namespace
}  // namespace zel::swftest
