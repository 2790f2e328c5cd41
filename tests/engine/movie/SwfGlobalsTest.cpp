// The global classes beyond the families of their own tests and the corners of AS2 classes
// (new, super, instanceof and interfaces) through films made with the project's writer and
// assembler: each script leaves its result in "r".
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Step = std::function<void(A&)>;

// Builds a one-frame film of the given version that holds only this script in a DoAction tag (tag
// 12). RunCases reads "r" right after Load, so it relies on this frame's actions having run by
// then.
Bytes ScriptFilm(uint8_t version, const A& script) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// r += "," + the value the step pushes
Step Append(Step value) {
  // The pushes leave "r", then r + ",", then the step's value; the second Add2 joins them, and
  // SetVariable pops the value and then the name "r". For example, with r == "" and a value step
  // that pushes "x", r becomes ",x". Each Append therefore adds exactly one leading comma.
  return [=](A& a) {
    a.Str("r").Get("r").Str(",").Op(kAdd2);
    value(a);
    a.Op(kAdd2).Op(kSetVariable);
  };
}

// A Step that only pushes a variable's value, for use as the value or class in Append, ListNames
// and is.
Step Get(const std::string& name) {
  return [=](A& a) { a.Get(name); };
}

// One case is one film: its steps are assembled in order into a single script. The expected text
// leaves out the leading comma that every Append writes.
struct TCase {
  const char* name;
  uint8_t version;
  std::vector<Step> steps;
  const char* expected;  // r, after a leading comma
};

// Each case gets a fresh assembler and its own player, so nothing carries over between cases.
// ASSERT_TRUE returns from RunCases itself, so a film that fails to load skips every case after
// it.
void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    // r starts as "" so that the first Append yields ",value", which matches the comma prepended
    // to expected.
    a.Set("r", "");
    for (const Step& s : c.steps) s(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(c.version, a)));
    EXPECT_EQ(p.GetVariable("r"), std::string(",") + c.expected);
    // Halted() names any script the player stopped, so a case fails even if r came out right when
    // a script was cut short.
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// name = function () { body }
Step Define(const std::string& name, const A& body) {
  // With an empty name, Function pushes an anonymous function instead of defining one. Pushing the
  // name before it lets SetVariable bind the name to the function.
  return [=](A& a) { a.Str(name).Function("", {}, body).Op(kSetVariable); };
}

TEST(SwfGlobalsTest, ConstructorCalls) {
  // Appends ASnative(2, 0)'s answer: whether the running function was called by new.
  A asNew;
  // The comma is added before ASnew runs, so the answer lands right after it.
  asNew.Str("r").Get("r").Str(",").Op(kAdd2);
  asNew.Int(0).Str("ASnew").Op(kCallFunction);
  asNew.Op(kAdd2).Op(kSetVariable);
  A viaWrapper;
  // W calls F as a plain function and drops the result, so during new W() the function F is not
  // itself the one called by new.
  viaWrapper.Int(0).Str("F").Op(kCallFunction).Op(kPop);
  // Parent appends "P"; Child calls super() by name and appends "C".
  A parent;
  parent.Str("r").Get("r").Str(",P").Op(kAdd2).Op(kSetVariable);
  A child;
  child.Int(0).Str("super").Op(kCallFunction).Op(kPop);
  child.Str("r").Get("r").Str(",C").Op(kAdd2).Op(kSetVariable);
  // Extends pops the superclass and then the subclass, so Child is pushed first. Child's super()
  // call then finds Parent through this link.
  const Step classes = [=](A& a) {
    Define("Parent", parent)(a);
    Define("Child", child)(a);
    a.Get("Child").Get("Parent").Op(kExtends);
  };
  // In the first case ASnew is ASnative(2, 0): the arguments are pushed last to first, then their
  // count of 2. The calls F(), new F() and new W() give "false,true,false" in that order.
  RunCases({
      {"a function called by new knows it, one it calls does not", 8,
       {[](A& a) { a.Str("ASnew").Int(0).Int(2).Int(2).Str("ASnative").Op(kCallFunction).Op(kSetVariable); },
        Define("F", asNew), Define("W", viaWrapper), [](A& a) { a.Int(0).Str("F").Op(kCallFunction).Op(kPop); },
        [](A& a) { a.Int(0).Str("F").Op(kNewObject).Op(kPop); },
        [](A& a) { a.Int(0).Str("W").Op(kNewObject).Op(kPop); }},
       "false,true,false"},
      {"super() called by name runs the parent's constructor", 7,
       {classes, [](A& a) { a.Int(0).Str("Child").Op(kNewObject).Op(kPop); }},
       "P,C"},
      {"super() through a prototype made by hand", 7,
       {classes, [](A& a) {
          // Making Child.prototype = new Parent() runs Parent's constructor, which appends ",P" to
          // r.
          a.Get("Child").Str("prototype").Int(0).Str("Parent").Op(kNewObject).Op(kSetMember);
          // Resetting r here throws away that ",P", so only new Child()'s own "P,C" is compared.
          a.Set("r", "").Int(0).Str("Child").Op(kNewObject).Op(kPop);
        }},
       "P,C"},
  });
}

TEST(SwfGlobalsTest, ClipOnConstruct) {
  // MovieClip.prototype.onConstruct appends the new clip's name; a second film's throws.
  A named;
  // Reads this._name, so the handler reports whichever clip it was run for.
  named.Str("r").Get("r").Str(",").Op(kAdd2).Get("this").Str("_name").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  A throwing;
  throwing.Str("thrown").Op(kThrow);
  // Installs the body as MovieClip.prototype.onConstruct, so every clip made afterwards runs it.
  auto handler = [](const A& body) {
    return [=](A& a) { a.Get("MovieClip").Str("prototype").Op(kGetMember).Str("onConstruct").Function("", {}, body).Op(kSetMember); };
  };
  auto create = [](const std::string& name, int depth) {
    // Calls createEmptyMovieClip(name, depth) by name: depth is pushed below name, then the count
    // 2.
    return [=](A& a) { a.Int(depth).Str(name).Int(2).Str("createEmptyMovieClip").Op(kCallFunction).Op(kPop); };
  };
  A caught;
  // The catch body appends "caught " and then the value caught in e.
  caught.Str("r").Get("r").Str(",caught ").Op(kAdd2).Get("e").Op(kAdd2).Op(kSetVariable);
  A tryBody;
  create("t", 3)(tryBody);
  // The expected "caught after" shows that the handler's throw of "thrown" never reached this try.
  // The try body went on to its own throw, and that is what was caught.
  tryBody.Str("after").Op(kThrow);
  RunCases({
      {"each clip made by script runs it", 8, {handler(named), create("a", 1), create("b", 2)}, "a,b"},
      {"its throw does not reach the script that made the clip", 8,
       {handler(throwing), [=](A& a) { a.Try(tryBody, &caught, nullptr, "e"); }},
       "caught after"},
  });
}

// flash.geom.ColorTransform, pushed
void Cxform(A& a) { a.Get("flash").Str("geom").Op(kGetMember).Str("ColorTransform").Op(kGetMember); }

TEST(SwfGlobalsTest, ColorTransformMembers) {
  // for (k in ColorTransform.prototype) r += "," + k
  const Step listProto = [](A& a) {
    Cxform(a);
    // Enumerate2 pushes a null end marker and then the names, which are popped one at a time
    // below.
    a.Str("prototype").Op(kGetMember).Op(kEnumerate2);
    // StoreRegister keeps the name on the stack while copying it to register 0. Equals2 then pops
    // both the name and the pushed null, and If jumps to done only at the marker.
    a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
    a.Str("r").Get("r").Str(",").Op(kAdd2).Reg(0).Op(kAdd2).Op(kSetVariable).Jump("next");
    a.Label("done");
  };
  const Step made = [](A& a) {
    // NewMethod pops the method name, the object flash.geom and the argument count 0, which
    // amounts to new flash.geom.ColorTransform().
    a.Str("ct").Int(0).Get("flash").Str("geom").Op(kGetMember).Str("ColorTransform").Op(kNewMethod).Op(kSetVariable);
  };
  auto member = [](const std::string& n) { return [=](A& a) { a.Get("ct").Str(n).Op(kGetMember); }; };
  // In the second case, rgb = 0x102030 reads back as redOffset 0x10 = 16 and blueOffset 0x30 = 48.
  // The redMultiplier reads 0, while alphaMultiplier reads the 0.5 set afterwards. rgb itself
  // reads 0x102030 = 1056816. hasOwnProperty("rgb") being false shows the member is not stored on
  // the instance.
  RunCases({
      {"its prototype lists its members, then its methods", 8, {listProto},
       "toString,concat,rgb,blueOffset,greenOffset,redOffset,alphaOffset,blueMultiplier,"
       "greenMultiplier,redMultiplier,alphaMultiplier"},
      {"the members read and set an instance's numbers", 8,
       {made, [](A& a) { a.Get("ct").Str("rgb").Int(0x102030).Op(kSetMember); },
        [](A& a) { a.Get("ct").Str("alphaMultiplier").Num(0.5).Op(kSetMember); }, Append(member("redOffset")),
        Append(member("blueOffset")), Append(member("redMultiplier")), Append(member("alphaMultiplier")),
        Append(member("rgb")), Append([](A& a) { a.Str("rgb").Int(1).Get("ct").Str("hasOwnProperty").Op(kCallMethod); })},
       "16,48,0,0.5,1056816,false"},
      {"on the prototype itself they are undefined", 8,
       {Append([](A& a) { Cxform(a); a.Str("prototype").Op(kGetMember).Str("redMultiplier").Op(kGetMember); })},
       "undefined"},
  });
}

// for (k in <pushed>) r += "," + k
Step ListNames(Step on) {
  return [=](A& a) {
    on(a);
    a.Op(kEnumerate2);
    // The same loop as listProto, except the object comes from the given step.
    a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
    a.Str("r").Get("r").Str(",").Op(kAdd2).Reg(0).Op(kAdd2).Op(kSetVariable).Jump("next");
    a.Label("done");
  };
}

TEST(SwfGlobalsTest, NamesKeepTheSpellingTheyWereMadeWith) {
  // Before 7 names compare in any case, yet a member keeps the spelling it was first made with.
  const Step made = [](A& a) {
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    // The film is version 6 and sets camelCase and then CAMELCASE. The expected "camelCase,2"
    // shows one member under its first spelling, holding the later value.
    a.Get("o").Str("camelCase").Int(1).Op(kSetMember);
    a.Get("o").Str("CAMELCASE").Int(2).Op(kSetMember);
  };
  const Step sizes = [](A& a) {
    // PushDuplicate leaves a second "sizes" on the stack once SetVariable has consumed the first.
    // The next line reads the new object back through it.
    a.Str("sizes").Op(kPushDuplicate).Int(0).Str("Object").Op(kNewObject).Op(kSetVariable);
    // sizes.__proto__ = PrintJob.prototype, so enumerating sizes lists the built-in's members.
    a.Op(kGetVariable).Str("__proto__").Get("PrintJob").Str("prototype").Op(kGetMember).Op(kSetMember);
  };
  // In the timeline case, SOMEVAR overwrites someVar, so only one of the two names is listed. The
  // r that RunCases set is listed as well.
  RunCases({
      {"a script's member, assigned again in another case", 6,
       {made, ListNames(Get("o")), Append([](A& a) { a.Get("o").Str("camelcase").Op(kGetMember); })},
       "camelCase,2"},
      {"made again after a delete", 6,
       {made, [](A& a) { a.Get("o").Str("CAMELCASE").Op(kDelete).Op(kPop); },
        [](A& a) { a.Get("o").Str("CamelCase").Int(3).Op(kSetMember); }, ListNames(Get("o"))},
       "CamelCase"},
      {"a built-in's members", 6, {sizes, ListNames(Get("sizes"))},
       "orientation,pageWidth,pageHeight,paperWidth,paperHeight"},
      {"a timeline variable", 5,
       {[](A& a) { a.Set("someVar", 1).Set("SOMEVAR", 2); }, ListNames([](A& a) { a.Get("this"); })},
       "someVar,r,$version"},
  });
}

// r += "," + typeof <name>
Step TypeOf(const std::string& path) {
  return Append([=](A& a) {
    // A path with no dot is only read with Get. For "flash.text.TextRenderer.maxLevel", Get reads
    // "flash"; dot 5 gives "text" (6..9); dot 10 gives "TextRenderer" (11..22); dot 23 with no
    // further dot gives "maxLevel" from 24 on.
    size_t at = 0, dot = path.find('.');
    a.Get(path.substr(0, dot));
    while (dot != std::string::npos) {
      at = dot + 1;
      dot = path.find('.', at);
      a.Str(path.substr(at, dot == std::string::npos ? std::string::npos : dot - at)).Op(kGetMember);
    }
    a.Op(kTypeOf);
  });
}

TEST(SwfGlobalsTest, TheGlobalClasses) {
  const Step error = [](A& a) {
    // e is new Error() with no argument, and f is new Error("bad"). Their string forms in the case
    // below are "Error" and "bad".
    a.Str("e").Int(0).Str("Error").Op(kNewObject).Op(kSetVariable);
    a.Str("f").Str("bad").Int(1).Str("Error").Op(kNewObject).Op(kSetVariable);
  };
  // ToString converts the variable's value as a script's string conversion would.
  auto text = [](const std::string& v) { return [=](A& a) { a.Get(v).Op(kToString); }; };
  // The two style sheet cases share a name but differ in version: the class is undefined at 6 and
  // a function at 7.
  RunCases({
      {"Flash 5 films see the classes of devices and services, not the flash package", 5,
       {TypeOf("Camera"), TypeOf("Microphone.prototype"), TypeOf("Video"), TypeOf("XMLSocket"),
        TypeOf("Accessibility"), TypeOf("Accessibility.prototype"), TypeOf("AsBroadcaster"),
        TypeOf("AsBroadcaster.prototype"), TypeOf("System.IME"), TypeOf("flash")},
       "function,object,function,function,object,undefined,function,undefined,object,undefined"},
      {"Flash 8 films see the flash package's classes", 8,
       {TypeOf("AsBroadcaster.prototype"), TypeOf("flash.external.ExternalInterface"),
        TypeOf("flash.external.ExternalInterface.prototype"), TypeOf("flash.text.TextRenderer.prototype"),
        TypeOf("flash.text.TextRenderer.maxLevel")},
       "object,function,object,object,number"},
      {"style sheets came with Flash 7", 6, {TypeOf("TextField.StyleSheet"), TypeOf("TextField")},
       "undefined,function"},
      {"style sheets came with Flash 7", 7, {TypeOf("TextField.StyleSheet")}, "function"},
      {"an error's message is its prototype's until it is given one", 8,
       {error, Append(text("e")), Append(text("f")),
        Append([](A& a) { a.Get("f").Str("name").Op(kGetMember); })},
       "Error,bad,Error"},
      {"a muted camera, no input method", 8,
       {Append([](A& a) { a.Int(0).Get("Camera").Str("get").Op(kCallMethod).Str("muted").Op(kGetMember); }),
        Append([](A& a) { a.Int(0).Get("System").Str("IME").Op(kGetMember).Str("getEnabled").Op(kCallMethod); }),
        Append([](A& a) { a.Get("System").Str("IME").Op(kGetMember).Str("KOREAN").Op(kGetMember); })},
       "true,false,KOREAN"},
  });
}

TEST(SwfGlobalsTest, InstancesAndInterfaces) {
  const A empty;
  // C, I, J and N are functions; o = new C()
  const Step classes = [=](A& a) {
    // Each of the four names gets its own function with an empty body, so each has its own
    // prototype. o is made only by C.
    for (const char* n : {"C", "I", "J", "N"}) Define(n, empty)(a);
    a.Str("o").Int(0).Str("C").Op(kNewObject).Op(kSetVariable);
  };
  auto implements = [](const std::string& cls, std::vector<std::string> interfaces) {
    return [=](A& a) {
      // Interfaces are pushed in list order, then their count, then the class. An empty list
      // pushes only the count 0.
      for (const std::string& i : interfaces) a.Get(i);
      a.Int(static_cast<int32_t>(interfaces.size())).Get(cls).Op(kImplementsOp);
    };
  };
  // Pushes the value and then the class, so InstanceOf tests v instanceof cls.
  auto is = [](Step v, Step cls) {
    return Append([=](A& a) {
      v(a);
      cls(a);
      a.Op(kInstanceOf);
    });
  };
  // fake = { prototype: I.prototype }
  const Step fake = [](A& a) {
    // InitObject with one pair builds an object whose only member is "prototype", which holds I's
    // own prototype object.
    a.Str("fake").Str("prototype").Get("I").Str("prototype").Op(kGetMember).Int(1).Op(kInitObject).Op(kSetVariable);
  };
  // _global.String = a function counting its calls in "made"
  A counting;
  // The replacement function returns nothing, so whatever it makes is undefined; only its count in
  // "made" shows it ran.
  counting.Str("made").Get("made").Op(kIncrement).Op(kSetVariable);
  const Step noisyString = [=](A& a) {
    a.Set("made", 0).Get("_global").Str("String").Function("", {"v"}, counting).Op(kSetMember);
  };
  // I.prototype becomes a getter counting its calls in "got" (the value it held stays)
  A getter;
  getter.Str("got").Get("got").Op(kIncrement).Op(kSetVariable).Int(0).Op(kReturn);
  const Step getterProto = [=](A& a) {
    a.Set("got", 0).Str("prototype").Function("", {}, getter).Null();
    a.Int(3).Get("I").Str("addProperty").Op(kCallMethod).Op(kPop);
  };
  // In the first case, C's second list (J) is ignored, so o instanceof J is false. I's own list
  // makes N reachable, so o instanceof N is true. In the second case, the count-0 list does not
  // stop C{I} from applying, while J takes the undefined entry as a list.
  RunCases({
      {"an interface, a second list ignored, a class of the same prototype, one nested", 8,
       {classes, implements("C", {"I"}), implements("C", {"J"}), implements("I", {"N"}), fake,
        is(Get("o"), Get("I")), is(Get("o"), Get("J")), is(Get("o"), Get("fake")), is(Get("o"), Get("N"))},
       "true,false,true,true"},
      {"an empty list is no list; a list of no objects is one", 8,
       {classes, implements("C", {}), implements("C", {"I"}), [](A& a) { a.Undefined().Int(1).Get("J").Op(kImplementsOp); },
        implements("J", {"N"}), is(Get("o"), Get("I"))},
       "true"},
      {"no getter of a class's prototype runs", 8,
       {classes, getterProto, implements("C", {"I"}), is(Get("o"), Get("I")), Append(Get("got"))},
       "true,0"},
      {"a primitive class is made an object through _global.String, a primitive instance is not", 8,
       {noisyString, is([](A& a) { a.Int(0).Op(kInitObject); }, [](A& a) { a.Str("k"); }), Append(Get("made")),
        is([](A& a) { a.Str("v"); }, Get("Object")), Append(Get("made"))},
       "false,1,false,1"},
  });
}

TEST(SwfGlobalsTest, PrimitivesThroughTheirClassesNow) {
  // _global.String = a function counting its calls in "made"
  A counting;
  counting.Str("made").Get("made").Op(kIncrement).Op(kSetVariable);
  const Step noisyString = [=](A& a) {
    a.Set("made", 0).Get("_global").Str("String").Function("", {"v"}, counting).Op(kSetMember);
  };
  // Delete pushes whether it removed anything; Pop drops that answer.
  const Step noNumber = [](A& a) { a.Get("_global").Str("Number").Op(kDelete).Op(kPop); };
  // f = function () { r += "," + typeof this }
  A typeOfThis;
  typeOfThis.Str("r").Get("r").Str(",").Op(kAdd2).Get("this").Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
  const Step callOn = [=](A& a) {
    a.Str("f").Function("", {}, typeOfThis).Op(kSetVariable);
    // The value 5 is pushed before the count 1, so this is f.call(5).
    a.Int(5).Int(1).Get("f").Str("call").Op(kCallMethod).Op(kPop);
  };
  // v holds the text "x" and is then called by name. made reaching 1 shows the call went through
  // _global.String.
  const Step callName = [](A& a) { a.Set("v", "x").Int(0).Str("v").Op(kCallFunction).Op(kPop); };
  RunCases({
      {"a member of a text is read through what String names now", 8,
       {noisyString, Append([](A& a) { a.Str("ab").Str("length").Op(kGetMember); }), Append(Get("made"))},
       "undefined,1"},
      {"the built-in class reads as before", 8,
       {Append([](A& a) { a.Str("ab").Str("length").Op(kGetMember); })}, "2"},
      {"a text called as a function is made an object first", 8, {noisyString, callName, Append(Get("made"))}, "1"},
      {"with no class a number is no object: call runs on _global", 8, {noNumber, callOn}, "object"},
      {"with no class a number has no members", 8,
       {noNumber, Append([](A& a) { a.Int(5).Str("toString").Op(kGetMember); })}, "undefined"},
  });
}

TEST(SwfGlobalsTest, NativeConstructorsOnTheirThis) {
  // Child's constructor calls super(args) and the class extends base.
  auto child = [](const std::string& base, std::vector<Step> args) {
    return [=](A& a) {
      A body;
      // Arguments are pushed last to first so that the first one is on top when super pops them.
      for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(body);
      body.Int(static_cast<int32_t>(args.size())).Str("super").Op(kCallFunction).Op(kPop);
      a.Str("Child").Function("", {}, body).Op(kSetVariable);
      a.Get("Child").Get(base).Op(kExtends);
      // Each child(...) call redefines Child and o, so each check reads the newest subclass's
      // object.
      a.Str("o").Int(0).Str("Child").Op(kNewObject).Op(kSetVariable);
    };
  };
  // typeof Date.prototype.getDate.call(v)
  auto dateOf = [](Step v) {
    return Append([=](A& a) {
      v(a);
      // The value is pushed before the count 1, so this is Date.prototype.getDate.call(v); typeof
      // then turns its answer into text.
      a.Int(1).Get("Date").Str("prototype").Op(kGetMember).Str("getDate").Op(kGetMember).Str("call").Op(kCallMethod);
      a.Op(kTypeOf);
    });
  };
  const Step seven = [](A& a) { a.Int(7); };
  const Step protoNull = [](A& a) { a.Get("Math").Str("__proto__").Null().Op(kSetMember); };
  // In the first case, super(7) gives 7 * 2 = 14 and super("abc") gives a length of 3. In the last
  // case, the first assignment leaves typeof as "object". The ASSetPropFlags call on Math's
  // "__proto__" lets the second assignment take, giving "null".
  RunCases({
      {"super() makes a subclass's object a date, a number or a text", 8,
       {child("Date", {}), dateOf(Get("o")), child("Number", {seven}),
        Append([](A& a) { a.Get("o").Int(2).Op(kMultiply); }), child("String", {[](A& a) { a.Str("abc"); }}),
        Append([](A& a) { a.Get("o").Str("length").Op(kGetMember); })},
       "number,14,3"},
      {"a date's methods answer nothing on what is no date", 8,
       {dateOf([](A& a) { a.Int(0).Op(kInitObject); }), dateOf([](A& a) { a.Int(0).Op(kInitArray); })},
       "undefined,undefined"},
      {"an object a built-in made stays what it is", 8,
       {[](A& a) { a.Str("o").Int(0).Op(kInitArray).Op(kSetVariable); },
        [](A& a) { a.Get("o").Str("d").Get("Date").Op(kSetMember).Int(0).Get("o").Str("d").Op(kCallMethod).Op(kPop); },
        dateOf(Get("o"))},
       "undefined"},
      {"Math's prototype is read-only until its flag is cleared", 8,
       {protoNull, TypeOf("Math.__proto__"),
        [](A& a) { a.Int(4).Int(0).Str("__proto__").Get("Math").Int(4).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop); },
        protoNull, TypeOf("Math.__proto__")},
       "object,null"},
  });
}

TEST(SwfGlobalsTest, APlacedVideoIsAnObjectOfVideo) {
  // DefineVideoStream: id 1, no frames, 16 x 16, no smoothing, codec 2; placed as "v".
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(60, Bytes{1, 0, 0, 0, 16, 0, 16, 0, 0, 2});
  TPlace place = PlaceAt(1, 1);
  place.Name = "v";
  // Tag 26 is PlaceObject2. It places the stream defined above in the same frame as the script,
  // under the name "v".
  w.Tag(26, PlaceObject2(place));
  A a;
  a.Set("r", "");
  Append([](A& s) { s.Get("v").Op(kTypeOf); })(a);
  Append([](A& s) { s.Get("v").Get("Video").Op(kInstanceOf); })(a);
  // The same object each time the name is read.
  Append([](A& s) { s.Get("v").Get("v").Op(kStrictEquals); })(a);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  EXPECT_EQ(p.GetVariable("r"), ",object,true,true");
}

// A Flash 7 film loaded beside a Flash 5 one names the globals the older film made, in their
// case, and its loads' handlers run by its own rules.
TEST(SwfGlobalsTest, ALaterFilmBesideAnOlderOne) {
  test::TTempDir dir;
  auto write = [&](const std::string& name, const Bytes& bytes) {
    // The ofstream is a temporary, so it is closed at the end of this statement and the file is
    // complete before its path is returned.
    std::ofstream((dir / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  };
  A onLoad;
  // Sets done to "loaded " plus the handler's ok argument, so success reads "loaded true".
  onLoad.Str("done").Str("loaded ").Get("ok").Op(kAdd2).Op(kSetVariable);
  A child;
  child.Str("kind").Get("XML").Op(kTypeOf).Op(kSetVariable);
  // doc is made with DefineLocal, not SetVariable.
  child.Str("doc").Int(0).Str("XML").Op(kNewObject).Op(kDefineLocal);
  child.Get("doc").Str("onLoad").Function("", {"ok"}, onLoad).Op(kSetMember);
  child.Str("data.xml").Int(1).Get("doc").Str("load").Op(kCallMethod).Op(kPop);
  write("child.swf", ScriptFilm(7, child));
  const std::string text = "<a/>";
  write("data.xml", Bytes(text.begin(), text.end()));
  A root;
  // GetUrl2 pops the target "_level2" and the URL, loading child.swf into level 2 beside this
  // version 5 film.
  root.Str("child.swf").Str("_level2").OpWith(kGetUrl2, {0});
  TMovieWriter w(5, Stage(40, 40), 10);
  w.Tag(12, root.Finish());
  for (int i = 0; i < 4; ++i) w.ShowFrame();
  TFlashPlayer control;
  ASSERT_TRUE(control.Open(write("film.swf", w.Finish(false))));
  control.Play();
  // The checks come after four ticks of 100; by then the test expects the child film to have
  // loaded and its XML load to have finished.
  for (int i = 0; i < 4; ++i) control.Tick(100);
  // The version 7 child sees XML as a function even though the film beside it is version 5.
  EXPECT_EQ(control.GetVariable("_level2.kind"), "function");
  EXPECT_EQ(control.GetVariable("_level2.done"), "loaded true");
}

}  // namespace
}  // namespace zel::swftest
