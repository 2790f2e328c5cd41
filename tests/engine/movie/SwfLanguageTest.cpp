// The language's own rules through films made with the project's writer and assembler: the
// stack functions share with their caller, what objects made with new (and the objects a
// primitive stands for) hold of their own, and functions as objects made by Function. Each
// script leaves its result in "r".
#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

Bytes ScriptFilm(uint8_t version, const A& script) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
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
    SCOPED_TRACE(static_cast<int>(c.version));
    A a;
    c.script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(c.version, a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// r = r + "," + the value pushed by e
std::function<void(A&)> Append(std::function<void(A&)> e) {
  return [e](A& a) {
    a.Str("r").Get("r").Str(",").Op(kAdd2);
    e(a);
    a.Op(kAdd2).Op(kSetVariable);
  };
}

// on.hasOwnProperty(name), pushed
void HasOwn(A& a, const std::function<void(A&)>& on, const std::string& name) {
  a.Str(name).Int(1);
  on(a);
  a.Str("hasOwnProperty").Op(kCallMethod);
}

// A function called by an action works on its caller's stack: it takes what the caller left
// below its arguments, and what it leaves there is the caller's when it returns.
TEST(SwfLanguageTest, FunctionsShareTheCallersStack) {
  // function set3() { set; set; set } -- three name/value pairs taken from the caller
  A set3;
  set3.Op(kSetVariable).Op(kSetVariable).Op(kSetVariable);
  // function leave() { push 7, 8, 9 } -- left behind for the caller
  A leave;
  leave.Num(7).Num(8).Num(9);
  auto pairsThenCall = [](A& a, int args) {
    a.Str("x").Num(1).Str("y").Num(2).Str("z").Num(3);
    for (int i = 0; i < args; ++i) a.Num(40 + i);
    a.Int(args).Str("set3").Op(kCallFunction).Op(kPop);
    a.Str("r").Get("x").Get("y").Op(kAdd2).Get("z").Op(kAdd2).Op(kSetVariable);
  };
  std::vector<TCase> cases;
  for (uint8_t version : {5, 6, 8}) {
    cases.push_back({"taken below no arguments", version,
                     [=](A& a) {
                       a.Function("set3", {}, set3);
                       pairsThenCall(a, 0);
                     },
                     "6"});
    cases.push_back({"taken below the arguments", version,
                     [=](A& a) {
                       a.Function("set3", {}, set3);
                       pairsThenCall(a, 2);
                     },
                     "6"});
    cases.push_back({"left behind through two calls", version,
                     [=](A& a) {
                       a.Function("leave", {}, leave);
                       A outer;
                       outer.Int(0).Str("leave").Op(kCallFunction).Op(kPop);
                       a.Function("outer", {}, outer);
                       a.Str("r").Int(0).Str("outer").Op(kCallFunction).Op(kPop);
                       // r = 9 + 8 + 7 as the three values left come off in turn
                       a.Op(kAdd2).Op(kAdd2).Op(kSetVariable);
                     },
                     "24"});
  }
  // A method called on an object shares it too (DefineFunction2 in Flash 7).
  cases.push_back({"a method's stack", 7, [=](A& a) {
                     a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
                     a.Get("o").Str("leave").Function2("", {}, 0, 0, leave).Op(kSetMember);
                     a.Str("r").Int(0).Get("o").Str("leave").Op(kCallMethod).Op(kPop);
                     a.Op(kAdd2).Op(kAdd2).Op(kSetVariable);
                   },
                   "24"});
  RunCases(cases);
}

// A function is an object Function made: it holds its constructor as its own member, in every
// version; objects made with new by String, Number and Boolean hold theirs as any other object
// does (constructor only before Flash 7), and take the constructor's prototype as it stands; a
// primitive's members are those of such an object.
TEST(SwfLanguageTest, ConstructorsObjectsHoldOfTheirOwn) {
  auto fnOwnsConstructor = [](A& a) {
    a.Function("f", {}, A());
    a.Str("r").Str("");
    HasOwn(a, [](A& b) { b.Get("f"); }, "constructor");
    a.Op(kAdd2);
    HasOwn(a, [](A& b) { b.Get("Function"); }, "constructor");
    a.Op(kAdd2);
    a.Get("f").Str("constructor").Op(kGetMember).Get("Function").Op(kStrictEquals).Op(kAdd2);
    a.Op(kSetVariable);
  };
  auto boxed = [](const char* cls, double v) {
    return [=](A& a) {
      a.Str("o").Num(v).Int(1).Str(cls).Op(kNewObject).Op(kSetVariable);
      a.Set("r", "");
      Append([](A& b) { HasOwn(b, [](A& c) { c.Get("o"); }, "__constructor__"); })(a);
      Append([](A& b) { HasOwn(b, [](A& c) { c.Get("o"); }, "constructor"); })(a);
      Append([=](A& b) { b.Get("o").Str("__constructor__").Op(kGetMember).Get(cls).Op(kStrictEquals); })(a);
    };
  };
  auto primitive = [](A& a) {
    a.Set("r", "");
    Append([](A& b) { HasOwn(b, [](A& c) { c.Num(4); }, "__constructor__"); })(a);
    Append([](A& b) { HasOwn(b, [](A& c) { c.Num(4); }, "constructor"); })(a);
    Append([](A& b) { HasOwn(b, [](A& c) { c.Str("ab"); }, "length"); })(a);
    Append([](A& b) { HasOwn(b, [](A& c) { c.Str("ab"); }, "charAt"); })(a);
    Append([](A& b) { b.Bool(true).Str("__constructor__").Op(kGetMember).Get("Boolean").Op(kStrictEquals); })(a);
  };
  auto replacedPrototype = [](A& a) {
    // String.prototype = { tag: "mine" }; new String("x").tag
    a.Get("String").Str("prototype").Str("tag").Str("mine").Int(1).Op(kInitObject).Op(kSetMember);
    a.Str("r").Str("x").Int(1).Str("String").Op(kNewObject).Str("tag").Op(kGetMember).Op(kSetVariable);
  };
  std::vector<TCase> cases = {
      {"a function's constructor", 6, fnOwnsConstructor, "truetruetrue"},
      {"a function's constructor", 8, fnOwnsConstructor, "truetruetrue"},
      {"new Number", 6, boxed("Number", 4), ",true,true,true"},
      {"new Number", 7, boxed("Number", 4), ",true,false,true"},
      {"new String", 6, boxed("String", 1), ",true,true,true"},
      {"new Boolean", 8, boxed("Boolean", 1), ",true,false,true"},
      {"a primitive's own members", 6, primitive, ",true,true,true,false,true"},
      {"a primitive's own members", 7, primitive, ",true,false,true,false,true"},
      {"the prototype as it stands", 6, replacedPrototype, "mine"},
  };
  RunCases(cases);
}

// String's valueOf and toString asked of an object that holds no text (String.prototype, an
// object lent them) answer the object: comparing it asks no further and ends.
TEST(SwfLanguageTest, TextMethodsOnAnObjectWithoutText) {
  auto compare = [](A& a) {
    a.Str("r").Get("String").Str("prototype").Op(kGetMember).Undefined().Op(kEquals2);
    a.Op(kSetVariable);
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("valueOf").Get("String").Str("prototype").Op(kGetMember).Str("valueOf").Op(kGetMember).Op(kSetMember);
    Append([](A& b) { b.Int(0).Get("o").Str("valueOf").Op(kCallMethod).Get("o").Op(kStrictEquals); })(a);
  };
  // An object whose valueOf is String's toString: the sum asks its toString next, and ends.
  auto sum = [](A& a) {
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("__proto__").Get("String").Str("prototype").Op(kGetMember).Op(kSetMember);
    a.Get("o").Str("valueOf").Get("String").Str("prototype").Op(kGetMember).Str("toString").Op(kGetMember).Op(kSetMember);
    a.Str("r").Str("x").Get("o").Op(kAdd2).Op(kTypeOf).Op(kSetVariable);
  };
  RunCases({{"String.prototype == undefined", 5, compare, "false,true"},
            {"String.prototype == undefined", 8, compare, "false,true"},
            {"an object lent String's toString as its valueOf", 6, sum, "string"}});
}

}  // namespace
}  // namespace zel::swftest
