// The language's own rules through films made with the project's writer and assembler: the
// stack functions share with their caller, what objects made with new (and the objects a
// primitive stands for) hold of their own, and functions as objects made by Function. Each
// script leaves its result in "r".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/movie/SwfScriptCases.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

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
  std::vector<TScriptCase> cases;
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
  ExpectCases(cases);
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
  std::vector<TScriptCase> cases = {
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
  ExpectCases(cases);
}

// String's valueOf and toString asked of an object that holds no text (String.prototype, an
// object, a function or a clip lent them) answer the text of its kind without asking the object.
TEST(SwfLanguageTest, TextMethodsOnAnObjectWithoutText) {
  auto compare = [](A& a) {
    a.Str("r").Get("String").Str("prototype").Op(kGetMember).Undefined().Op(kEquals2);
    a.Op(kSetVariable);
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("valueOf").Get("String").Str("prototype").Op(kGetMember).Str("valueOf").Op(kGetMember).Op(kSetMember);
    Append([](A& b) { b.Int(0).Get("o").Str("valueOf").Op(kCallMethod); })(a);
    a.Str("f").Function("", {}, A()).Op(kSetVariable);
    a.Get("f").Str("v").Get("o").Str("valueOf").Op(kGetMember).Op(kSetMember);
    Append([](A& b) { b.Int(0).Get("f").Str("v").Op(kCallMethod); })(a);
    a.Get("_root").Str("v").Get("o").Str("valueOf").Op(kGetMember).Op(kSetMember);
    Append([](A& b) { b.Int(0).Get("_root").Str("v").Op(kCallMethod); })(a);
  };
  // An object whose valueOf is String's toString: the sum asks its toString next, and ends.
  auto sum = [](A& a) {
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("__proto__").Get("String").Str("prototype").Op(kGetMember).Op(kSetMember);
    a.Get("o").Str("valueOf").Get("String").Str("prototype").Op(kGetMember).Str("toString").Op(kGetMember).Op(kSetMember);
    a.Str("r").Str("x").Get("o").Op(kAdd2).Op(kSetVariable);
  };
  ExpectCases({{"String.prototype == undefined", 5, compare, "false,[object Object],[type Function],_level0"},
            {"String.prototype == undefined", 8, compare, "false,[object Object],[type Function],_level0"},
            {"an object lent String's toString as its valueOf", 6, sum, "x[object Object]"}});
}


// r = the text's number, as the ToNumber action reads it.
std::function<void(A&)> NumberOf(const std::string& text) {
  return [text](A& a) { a.Str("r").Str(text).Op(kToNumber).Op(kSetVariable); };
}

// r = parseInt(the text[, radix])
std::function<void(A&)> ParseInt(const std::string& text, int radix = 0) {
  return [=](A& a) {
    a.Str("r");
    if (radix) a.Num(radix);
    a.Str(text).Int(radix ? 2 : 1).Str("parseInt").Op(kCallFunction).Op(kSetVariable);
  };
}

// r = the number, written as text
std::function<void(A&)> TextOf(double n) {
  return [n](A& a) { a.Str("r").Num(n).Op(kToString).Op(kSetVariable); };
}

// Text read as a number: white space may lead; from Flash 6, 0x opens hexadecimal (its sign
// after it) and a zero before octal digits only opens octal, both wrapped to 32 bits, unless
// white space comes first; an exponent mark without digits is passed over; blank text is no
// number from Flash 5 on.
TEST(SwfLanguageTest, TextReadAsANumber) {
  ExpectCases({
      {"an exponent mark alone", 8, NumberOf("2e"), "2"},
      {"and its sign", 7, NumberOf("-56e-"), "-56"},
      {"exponent digits", 8, NumberOf("1.5E2"), "150"},
      {"something after the number", 8, NumberOf("2ex"), "NaN"},
      {"space after the number", 8, NumberOf("5 "), "NaN"},
      {"space before it", 8, NumberOf("  5"), "5"},
      {"hexadecimal", 6, NumberOf("0x1F"), "31"},
      {"hexadecimal wraps to 32 bits", 8, NumberOf("0xFF000000"), "-16777216"},
      {"its sign after 0x", 8, NumberOf("0x-ffffffff"), "1"},
      {"no digits after 0x", 8, NumberOf("0x"), "NaN"},
      {"space before 0x", 8, NumberOf(" 0x2"), "NaN"},
      {"no hexadecimal in Flash 5", 5, NumberOf("0x10"), "NaN"},
      {"octal", 6, NumberOf("010"), "8"},
      {"octal with a sign", 8, NumberOf("-077"), "-63"},
      {"space before octal", 8, NumberOf(" 077"), "77"},
      {"a digit past octal", 8, NumberOf("078"), "78"},
      {"no octal in Flash 5", 5, NumberOf("077"), "77"},
      {"blank text in Flash 5", 5, NumberOf(""), "NaN"},
      {"blank text in Flash 6", 6, NumberOf("   "), "NaN"},
      {"blank text in Flash 8", 8, NumberOf(""), "NaN"},
  });
}

// parseInt: 0x opening the text is hexadecimal (or taken off before a radix given), its sign
// after it; a sign before 0x gives NaN; a zero opening the text, octal digits only after it to
// the end, is octal when no radix is given; white space before either makes it decimal.
TEST(SwfLanguageTest, ParseIntReadsAsFlashDoes) {
  std::vector<TScriptCase> cases = {
      {"hexadecimal", 8, ParseInt("0x111"), "273"},
      {"its sign after 0x", 8, ParseInt("0X-111"), "-273"},
      {"a sign before 0x", 8, ParseInt("-0x111"), "NaN"},
      {"space before 0x", 8, ParseInt(" 0x111"), "0"},
      {"0x and no digit", 8, ParseInt("0xw"), "NaN"},
      {"0x taken off before radix 8", 8, ParseInt("0x123", 8), "83"},
      {"space before 0x with a radix", 8, ParseInt(" 0x123", 8), "0"},
      {"octal", 8, ParseInt("0352"), "234"},
      {"octal with a sign", 8, ParseInt("-0352"), "-234"},
      {"space after octal digits", 8, ParseInt("0352 "), "352"},
      {"space before them", 8, ParseInt("   0352"), "352"},
      {"a digit past octal", 8, ParseInt("07658"), "7658"},
      {"letters after", 8, ParseInt("03529A"), "3529"},
      {"a radix given", 8, ParseInt("0352", 10), "352"},
      {"a fraction", 8, ParseInt("          +12.34"), "12"},
      {"two signs", 8, ParseInt("++3"), "NaN"},
      {"radix 36", 8, ParseInt("2GA", 36), "3178"},
      {"a first digit past the radix", 8, ParseInt("8589934592", 5), "NaN"},
      {"Flash 5 alike", 5, ParseInt("-0352"), "-234"},
  };
  // A String object gives its own text, whatever its toString says.
  cases.push_back({"a String object", 6, [](A& a) {
                     a.Get("String").Str("prototype").Op(kGetMember).Str("toString").Function("", {}, A().Str("7").Op(kReturn)).Op(kSetMember);
                     a.Str("r").Str("10").Int(1).Str("String").Op(kNewObject).Int(1).Str("parseInt").Op(kCallFunction).Op(kSetVariable);
                   },
                   "10"});
  ExpectCases(cases);
}

// A number written as text: fifteen significant digits, the last rounded as the number times
// ten to the minus its exponent rounds; fixed notation from 1e-5 up to 1e15, an exponent beyond.
TEST(SwfLanguageTest, NumbersWrittenAsText) {
  ExpectCases({
      {"a fraction", 8, TextOf(0.1 + 0.2), "0.3"},
      {"fifteen digits", 8, TextOf(2.0 / 3), "0.666666666666667"},
      {"the last digit as the scaled number rounds", 8, TextOf(128.0 / 255), "0.501960784313725"},
      {"and up when it rounds up", 8, TextOf(1.234567891234565e-6), "1.23456789123457e-6"},
      {"near the smallest numbers", 8, TextOf(1.234567891234565e-308), "1.23456789123457e-308"},
      {"near the largest", 8, TextOf(1.234567891234565e308), "1.23456789123456e+308"},
      {"a tenth's rounding", 8, TextOf(0.8414709848078965), "0.841470984807897"},
      {"fixed down to 1e-5", 8, TextOf(0.000054), "0.000054"},
      {"and its digits", 6, TextOf(1.23456789012346e-5), "0.0000123456789012346"},
      {"an exponent below", 8, TextOf(1.5e-7), "1.5e-7"},
      {"an exponent from 1e15", 5, TextOf(1e15), "1e+15"},
      {"whole numbers below it", 8, TextOf(-123456789012345), "-123456789012345"},
      {"the largest number still reads back", 8, TextOf(1.7976931348623157e308), "1.79769313486231e+308"},
  });
}


// A function made inside a call takes the pool and the code that call runs: the pool the
// called function inherited, or one its own body declared; it keeps them once that call ended.
TEST(SwfLanguageTest, FunctionsMadeInACallKeepItsPool) {
  // return function () { return <pool entry 1>; }
  A inner;
  inner.OpWith(0x96, {8, 1}).Op(kReturn);
  A inherits;
  inherits.Function("", {}, inner).Op(kReturn);
  A declares;
  declares.Pool({"x", "its own"}).Function("", {}, inner).Op(kReturn);
  // r = outer()() -- the closure called once outer has returned
  auto callBoth = [](A& a) {
    a.Str("r").Int(0).Int(0).Str("outer").Op(kCallFunction).Undefined().Op(kCallMethod).Op(kSetVariable);
  };
  std::vector<TScriptCase> cases;
  for (uint8_t version : {5, 7}) {
    cases.push_back({"the pool the call inherited", version,
                     [=](A& a) {
                       a.Pool({"r", "the film's", "outer"});
                       a.Function("outer", {}, inherits);
                       callBoth(a);
                     },
                     "the film's"});
    cases.push_back({"a pool the call declared", version,
                     [=](A& a) {
                       a.Pool({"r", "the film's", "outer"});
                       a.Function("outer", {}, declares);
                       callBoth(a);
                     },
                     "its own"});
    // The same from a DefineFunction2 outer: the closure made in a call with registers.
    cases.push_back({"from a function with registers", version,
                     [=](A& a) {
                       a.Pool({"r", "the film's", "outer"});
                       a.Function2("outer", {}, 2, kSuppressThis | kSuppressArguments | kSuppressSuper, inherits);
                       callBoth(a);
                     },
                     "the film's"});
  }
  ExpectCases(cases);
}

// Text and a number joined by add: the number written as above, whole or not, on either side.
TEST(SwfLanguageTest, NumbersJoinedToText) {
  auto join = [](double n) { return [n](A& a) { a.Str("r").Str("k").Num(n).Op(kAdd2).Num(n).Op(kAdd2).Op(kSetVariable); }; };
  auto joinFirst = [](double n) { return [n](A& a) { a.Str("r").Num(n).Str("k").Op(kAdd2).Op(kSetVariable); }; };
  ExpectCases({
      {"a whole number", 8, join(42), "k4242"},
      {"a negative one", 8, join(-7), "k-7-7"},
      {"negative zero", 8, join(-0.0), "k00"},
      {"the largest below 1e15", 8, join(999999999999999), "k999999999999999999999999999999"},
      {"1e15", 6, join(1e15), "k1e+151e+15"},
      {"a fraction", 8, join(2.5), "k2.52.5"},
      {"an exponent", 8, join(1.5e-7), "k1.5e-71.5e-7"},
      {"NaN", 7, join(std::nan("")), "kNaNNaN"},
      {"Infinity", 8, join(-INFINITY), "k-Infinity-Infinity"},
      {"the number first", 8, joinFirst(12), "12k"},
      {"a fraction first", 5, joinFirst(-0.25), "-0.25k"},
  });
}

// What new makes of a constructor's prototype: a method without one makes an object of no
// class; a primitive prototype is the object's __proto__ as it is, for String too; a prototype
// hidden from the film's version is still the one taken; Object's prototype stays.
TEST(SwfLanguageTest, NewTakesThePrototypeAsItStands) {
  auto noClass = [](A& a) {
    a.Str("o").Num(9).Int(1).Get("Math").Str("cos").Op(kNewMethod).Op(kSetVariable);
    a.Str("r").Get("o").Op(kTypeOf).Get("o").Str("__proto__").Op(kGetMember).Op(kTypeOf).Op(kAdd2);
    a.Get("o").Str("toString").Op(kGetMember).Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
  };
  auto primitivePrototype = [](A& a) {
    a.Get("String").Str("prototype").Num(8).Op(kSetMember);
    a.Str("s").Str("hello").Int(1).Str("String").Op(kNewObject).Op(kSetVariable);
    a.Str("r").Get("s").Str("__proto__").Op(kGetMember).Get("s").Str("charAt").Op(kGetMember).Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
  };
  auto hiddenPrototype = [](A& a) {
    // function T() {}; T.prototype.tag = "t"; ASSetPropFlags(T, null, 8193); new T().tag
    a.Function("T", {}, A());
    a.Get("T").Str("prototype").Op(kGetMember).Str("tag").Str("t").Op(kSetMember);
    a.Num(8193).Null().Get("T").Int(3).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
    a.Str("r").Get("T").Str("prototype").Op(kGetMember).Op(kTypeOf);
    a.Int(0).Str("T").Op(kNewObject).Str("tag").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  };
  auto objectPrototype = [](A& a) {
    a.Get("Object").Str("prototype").Num(6).Op(kSetMember);
    a.Str("r").Get("Object").Str("prototype").Op(kGetMember).Op(kTypeOf).Op(kSetVariable);
  };
  ExpectCases({
      {"a method made with new", 8, noClass, "objectundefinedundefined"},
      {"a method made with new", 6, noClass, "objectundefinedundefined"},
      {"a primitive prototype", 8, primitivePrototype, "8undefined"},
      {"a prototype hidden from Flash 5", 5, hiddenPrototype, "undefinedt"},
      {"Object.prototype", 6, objectPrototype, "object"},
  });
}


// Delete2 of a path whose holder is a primitive deletes nothing, and Flash's log says why, in
// every version; a holder that is nothing (undefined, null) or an object draws no word.
TEST(SwfLanguageTest, DeletingThroughAPrimitiveIsLogged) {
  const std::string warning = "Parameters of primitive types are no longer coerced into the required type - Object.";
  const struct {
    const char* name;
    std::function<void(A&)> holder;
    bool warned;
  } holders[] = {
      {"text", [](A& a) { a.Str("t"); }, true},
      {"a number", [](A& a) { a.Num(2); }, true},
      {"a truth value", [](A& a) { a.Bool(true); }, true},
      {"undefined", [](A& a) { a.Undefined(); }, false},
      {"null", [](A& a) { a.Null(); }, false},
      {"an object", [](A& a) { a.Int(0).Op(kInitObject); }, false},
  };
  for (uint8_t version : {5, 6, 8}) {
    for (const auto& h : holders) {
      SCOPED_TRACE(h.name);
      SCOPED_TRACE(static_cast<int>(version));
      A a;
      a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
      a.Get("o").Str("t");
      h.holder(a);
      a.Op(kSetMember);
      a.Str("o.t.y").Op(kDelete2).Op(kTrace);
      TSwfFilm p;
      std::vector<std::string> lines;
      p.OnTrace = [&](const std::string& l) { lines.push_back(l); };
      ASSERT_TRUE(p.Load(ScriptFilm(version, a)));
      std::vector<std::string> expected;
      if (h.warned) expected.push_back(warning);
      expected.push_back("false");
      EXPECT_EQ(lines, expected);
    }
  }
}


// delete by name asks the scope chain: the first object that has the name answers, though it
// refuses; _global, from Flash 6, ends the chain. A function's declared locals cannot be
// deleted. delete of a member with no object beneath deletes the name as a variable before 7.
TEST(SwfLanguageTest, DeleteAsTheScopeChainFindsTheName) {
  // r = (what the script left on the stack) + "," + typeof name
  auto thenTypeOf = [](const std::string& name) {
    return [name](A& a) { a.Str(",").Op(kAdd2).Get(name).Op(kTypeOf).Op(kAdd2).Str("r").Op(kStackSwap).Op(kSetVariable); };
  };
  auto underWith = [=](A& a) {
    a.Set("b", "timeline");
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("b").Num(1).Op(kSetMember);
    a.Num(2).Str("b").Get("o").Int(3).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
    A body;
    body.Str("d").Str("b").Op(kDelete2).Op(kSetVariable);
    a.Get("o").With(body);
    a.Get("d");
    thenTypeOf("b")(a);
  };
  auto globalOnly = [=](A& a) {
    a.Get("_global").Str("g").Num(1).Op(kSetMember);
    a.Str("g").Op(kDelete2);
    thenTypeOf("g")(a);
  };
  auto bareDelete = [=](A& a) {
    a.Set("x", 1);
    a.Str("x").Op(kDelete);
    thenTypeOf("x")(a);
  };
  auto bareDeletePath = [=](A& a) {
    a.Str("o").Str("b").Num(5).Int(1).Op(kInitObject).Op(kSetVariable);
    a.Str("o.b").Op(kDelete);
    a.Str(",").Op(kAdd2).Get("o").Str("b").Op(kGetMember).Op(kTypeOf).Op(kAdd2).Str("r").Op(kStackSwap).Op(kSetVariable);
  };
  auto local = [=](A& a) {
    a.Set("e", "timeline");
    A body;
    body.Str("e").Num(1).Op(kDefineLocal).Str("e").Op(kDelete2).Op(kReturn);
    a.Str("f").Function("", {}, body).Op(kSetVariable);
    a.Int(0).Str("f").Op(kCallFunction);
    thenTypeOf("e")(a);
  };
  auto throughFunction = [=](A& a) {
    a.Set("e", "timeline");
    A body;
    body.Str("e").Op(kDelete2).Op(kReturn);
    a.Str("f").Function("", {}, body).Op(kSetVariable);
    a.Int(0).Str("f").Op(kCallFunction);
    thenTypeOf("e")(a);
  };
  ExpectCases({
      {"an undeletable member of with's object stops it", 6, underWith, "false,string"},
      {"and in Flash 5", 5, underWith, "false,string"},
      {"a variable only _global has", 6, globalOnly, "true,undefined"},
      {"with nothing beneath, a name", 6, bareDelete, "true,undefined"},
      {"and a path", 6, bareDeletePath, "true,undefined"},
      {"not from Flash 7", 7, bareDelete, "false,number"},
      {"nor a path", 7, bareDeletePath, "false,number"},
      {"a function's declared local", 6, local, "false,string"},
      {"a timeline's variable from a function", 7, throughFunction, "true,undefined"},
      {"_global is a plain name in Flash 5", 5, [](A& a) { a.Str("r").Get("_global").Op(kTypeOf).Op(kSetVariable); }, "undefined"},
      {"and the global object from 6", 6, [](A& a) { a.Str("r").Get("_global").Op(kTypeOf).Op(kSetVariable); }, "object"},
      {"updateAfterEvent is a global function", 5, [](A& a) { a.Str("r").Get("updateAfterEvent").Op(kTypeOf).Op(kSetVariable); }, "function"},
  });
}

// for-in's names sit above an undefined that ends them; of a clip, only its variables are its
// own members: not its properties, nor the clips it holds (which for-in lists all the same).
TEST(SwfLanguageTest, WhatAClipAndForInCallTheirOwn) {
  auto endOfNames = [](std::function<void(A&)> on) {
    return [on](A& a) {
      on(a);
      a.Op(kEnumerate2);
      a.Str("r").Op(kStackSwap).Op(kSetVariable);  // the last name listed, or the end
      // r + "," + typeof what lies below it
      a.Op(kTypeOf).Str(",").Op(kStackSwap).Op(kAdd2).Get("r").Op(kStackSwap).Op(kAdd2);
      a.Str("r").Op(kStackSwap).Op(kSetVariable);
    };
  };
  auto ownOfRoot = [](const std::string& name) {
    return [name](A& a) {
      a.Int(1).Str("kid").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
      a.Get("_root").Str("v").Num(1).Op(kSetMember);
      a.Str("r");
      HasOwn(a, [](A& b) { b.Get("_root"); }, name);
      a.Op(kSetVariable);
    };
  };
  auto listsKid = [](A& a) {
    a.Int(1).Str("box").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
    a.Int(1).Str("kid").Int(2).Get("box").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
    a.Get("box").Op(kEnumerate2).Str("r").Op(kStackSwap).Op(kSetVariable);
  };
  ExpectCases({
      {"one name, then the end", 7, endOfNames([](A& a) { a.Str("a").Num(1).Int(1).Op(kInitObject); }), "a,undefined"},
      {"a number has no names", 6, endOfNames([](A& a) { a.Num(3); }), ",undefined"},
      {"nor does null", 8, endOfNames([](A& a) { a.Null(); }), "undefined,undefined"},
      {"a clip's variable is its own", 6, ownOfRoot("v"), "true"},
      {"a clip it holds is not", 6, ownOfRoot("kid"), "false"},
      {"nor a property", 8, ownOfRoot("_x"), "false"},
      {"for-in lists the clip it holds", 6, listsKid, "kid"},
  });
}

// super is asked at each use: its members are those of its home's prototype then, and super()
// calls the constructor its home names then.
TEST(SwfLanguageTest, SuperIsAskedWhenUsed) {
  // obj's prototype holds the method; its own prototype P is changed to Q by the method.
  auto classes = [](A& a) {
    a.Str("P").Str("gg").Str("first").Int(1).Op(kInitObject).Op(kSetVariable);
    a.Str("Q").Str("gg").Str("second").Int(1).Op(kInitObject).Op(kSetVariable);
    a.Str("proto").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("proto").Str("__proto__").Get("P").Op(kSetMember);
    for (const char* name : {"CtorA", "CtorB"}) {
      A body;
      body.Get("this").Str("a").Str(name).Op(kSetMember);
      a.Str(name).Function("", {}, body).Op(kSetVariable);
    }
    a.Get("proto").Str("__constructor__").Get("CtorA").Op(kSetMember);
    a.Str("obj").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("obj").Str("__proto__").Get("proto").Op(kSetMember);
  };
  auto member = [=](A& a) {
    classes(a);
    A body;
    body.Get("this").Str("__proto__").Op(kGetMember).Str("__proto__").Get("Q").Op(kSetMember);
    body.Get("super").Str("gg").Op(kGetMember).Op(kReturn);
    a.Get("proto").Str("m").Function("", {}, body).Op(kSetMember);
    a.Str("r").Int(0).Get("obj").Str("m").Op(kCallMethod).Op(kSetVariable);
  };
  auto constructor = [=](A& a) {
    classes(a);
    A body;
    body.Get("this").Str("__proto__").Op(kGetMember).Str("__constructor__").Get("CtorB").Op(kSetMember);
    body.Int(0).Str("super").Op(kCallFunction).Op(kPop);
    body.Get("this").Str("a").Op(kGetMember).Op(kReturn);
    a.Get("proto").Str("m").Function("", {}, body).Op(kSetMember);
    a.Str("r").Int(0).Get("obj").Str("m").Op(kCallMethod).Op(kSetVariable);
  };
  ExpectCases({
      {"a member", 6, member, "second"},
      {"a member in Flash 8", 8, member, "second"},
      {"the constructor", 6, constructor, "CtorB"},
      {"the constructor in Flash 8", 8, constructor, "CtorB"},
  });
}

// A method found through super runs with its own super: before 7 one level past the prototype
// the search began at; from 7 one past the last prototype on the way to the method that holds
// a __constructor__ of its own (else past the one holding the method).
TEST(SwfLanguageTest, SuperOfAMethodFoundThroughSuper) {
  // obj -> cp {__constructor__ J, go} -> low {__constructor__ J} -> mid {__constructor__ K} -> top {m}
  auto chain = [](A& a) {
    a.Set("calls", "");
    for (const char* name : {"J", "K"}) {
      A body;
      body.Str("calls").Get("calls").Str(name).Op(kAdd2).Op(kSetVariable);
      a.Str(name).Function("", {}, body).Op(kSetVariable);
    }
    A m;
    m.Int(0).Str("super").Op(kCallFunction).Op(kPop);
    m.Int(0).Get("super").Str("m").Op(kCallMethod).Str("t").Op(kAdd2).Op(kReturn);
    a.Str("top").Str("m").Function("", {}, m).Int(1).Op(kInitObject).Op(kSetVariable);
    a.Str("mid").Str("__constructor__").Get("K").Str("__proto__").Get("top").Int(2).Op(kInitObject).Op(kSetVariable);
    a.Str("low").Str("__constructor__").Get("J").Str("__proto__").Get("mid").Int(2).Op(kInitObject).Op(kSetVariable);
    A go;
    go.Int(0).Get("super").Str("m").Op(kCallMethod).Str("c").Op(kAdd2).Op(kReturn);
    a.Str("cp").Str("__constructor__").Get("J").Str("__proto__").Get("low").Str("go").Function("", {}, go);
    a.Int(3).Op(kInitObject).Op(kSetVariable);
    a.Str("obj").Str("__proto__").Get("cp").Int(1).Op(kInitObject).Op(kSetVariable);
    a.Str("r").Int(0).Get("obj").Str("go").Op(kCallMethod).Str(",").Op(kAdd2).Get("calls").Op(kAdd2).Op(kSetVariable);
  };
  ExpectCases({
      {"before 7", 6, chain, "tttc,JK"},
      {"from 7", 7, chain, "undefinedttc,K"},
      {"and 8", 8, chain, "undefinedttc,K"},
  });
}

// with on a text, number or truth value works on the object new would make of it: its members
// and its class's prototype are in reach; with on nothing skips the block.
TEST(SwfLanguageTest, WithOnAPrimitive) {
  auto within = [](std::function<void(A&)> on, const char* cls) {
    return [=](A& a) {
      a.Set("r", "");
      A body;
      body.Get("__proto__").Str("tag").Str("in").Op(kSetMember);
      body.Str("r").Get("length").Op(kSetVariable);
      on(a);
      a.With(body);
      a.Str("r").Get("r").Str(",").Op(kAdd2).Get(cls).Str("prototype").Op(kGetMember).Str("tag").Op(kGetMember);
      a.Op(kAdd2).Op(kSetVariable);
    };
  };
  ExpectCases({
      {"a number", 8, within([](A& a) { a.Num(4); }, "Number"), "undefined,in"},
      {"text", 8, within([](A& a) { a.Str("abc"); }, "String"), "3,in"},
      {"text in Flash 5", 5, within([](A& a) { a.Str("abc"); }, "String"), "3,in"},
      {"a truth value (undefined is blank before 7)", 6, within([](A& a) { a.Bool(true); }, "Boolean"), ",in"},
      {"undefined", 8, within([](A& a) { a.Undefined(); }, "Number"), ",undefined"},
  });
}

}  // namespace
// A function is made by Function as _global.Function stands when it is made, whether the film
// defines it or asks for a built-in by number: the __proto__ is Function's prototype as it is (a
// primitive kept as given), the constructor Function itself; a Function without a prototype
// gives neither. Built-ins hold their constructor too.
TEST(SwfLanguageTest, FunctionsAreMadeByFunctionAsItStands) {
  using TStep = std::function<void(A&)>;
  const TStep defined = [](A& a) { a.Str("f").Function("", {}, A()).Op(kSetVariable); };
  const TStep numbered = [](A& a) { a.Str("f").Int(0).Int(1).Int(2).Str("ASnative").Op(kCallFunction).Op(kSetVariable); };
  // r = typeof f, f.__proto__ === p, f.constructor === Function, own __proto__, own constructor
  auto report = [](const TStep& proto) {
    return [=](A& a) {
      a.Str("r").Get("f").Op(kTypeOf).Op(kSetVariable);
      Append([=](A& b) { b.Get("f").Str("__proto__").Op(kGetMember); proto(b); b.Op(kStrictEquals); })(a);
      Append([](A& b) {
        b.Get("f").Str("constructor").Op(kGetMember).Get("_global").Str("Function").Op(kGetMember).Op(kStrictEquals);
      })(a);
      // Function.prototype.hasOwnProperty, lent, as f may find none
      a.Get("f").Str("hasOwnProperty").Get("Object").Str("prototype").Op(kGetMember).Str("hasOwnProperty").Op(kGetMember).Op(kSetMember);
      Append([](A& b) { HasOwn(b, [](A& c) { c.Get("f"); }, "__proto__"); })(a);
      Append([](A& b) { HasOwn(b, [](A& c) { c.Get("f"); }, "constructor"); })(a);
    };
  };
  const TStep functionProto = [](A& a) { a.Get("_global").Str("Function").Op(kGetMember).Str("prototype").Op(kGetMember); };
  const TStep eight = [](A& a) { a.Num(8); };
  const TStep objectO = [](A& a) { a.Get("o"); };
  auto setFunction = [](const TStep& value) {
    return [=](A& a) { a.Get("_global").Str("Function"); value(a); a.Op(kSetMember); };
  };
  const TStep primitivePrototype = [](A& a) {
    a.Get("_global").Str("Function").Op(kGetMember).Str("prototype").Num(8).Op(kSetMember);
  };
  // _global.Function = function () {}; its prototype o = {p: "hi"}
  const TStep ownFunction = [](A& a) {
    a.Str("o").Str("p").Str("hi").Int(1).Op(kInitObject).Op(kSetVariable);
    a.Get("_global").Str("Function").Function("", {}, A()).Op(kSetMember);
    a.Get("_global").Str("Function").Op(kGetMember).Str("prototype").Get("o").Op(kSetMember);
  };
  const TStep none = [](A&) {};
  struct TWay {
    const char* name;
    TStep before, proto;
    const char* expected;
  };
  const TWay ways[] = {
      {"the built-in Function", none, functionProto, "function,true,true,true,true"},
      {"a primitive prototype", primitivePrototype, eight, "function,true,true,true,true"},
      {"a film's own Function", ownFunction, objectO, "function,true,true,true,true"},
      {"Function a number", setFunction(eight), eight, "function,false,false,false,false"},
      {"Function an object of no prototype", setFunction([](A& a) { a.Int(0).Op(kInitObject); }), eight,
       "function,false,false,false,false"},
  };
  std::vector<TScriptCase> cases;
  for (const TWay& w : ways)
    for (const auto& [made, how] : {std::pair{"defined", defined}, std::pair{"by number", numbered}})
      for (uint8_t version : {6, 8}) {
        TStep before = w.before, proto = w.proto, make = how;
        cases.push_back({w.name, version, [=](A& a) { before(a); make(a); report(proto)(a); }, w.expected});
      }
  // A film's Function is not called to make one; what it finds is its prototype's.
  cases.push_back({"a film's Function finds for its functions", 7,
                   [=](A& a) {
                     ownFunction(a);
                     defined(a);
                     a.Str("r").Get("f").Str("p").Op(kGetMember).Get("f").Get("_global").Str("Function").Op(kGetMember);
                     a.Op(kInstanceOf).Op(kAdd2).Op(kSetVariable);
                   },
                   "hitrue"});
  // Built-ins made before any film runs hold theirs.
  const TStep builtIns = [](A& a) {
    a.Set("r", "");
    Append([](A& b) { HasOwn(b, [](A& c) { c.Get("Object"); }, "constructor"); })(a);
    Append([](A& b) { HasOwn(b, [](A& c) { c.Get("Function"); }, "constructor"); })(a);
    Append([](A& b) { HasOwn(b, [](A& c) { c.Get("Math").Str("cos").Op(kGetMember); }, "constructor"); })(a);
    Append([](A& b) { b.Get("Object").Str("constructor").Op(kGetMember).Get("Function").Op(kStrictEquals); })(a);
  };
  cases.push_back({"built-ins", 6, builtIns, ",true,true,true,true"});
  cases.push_back({"built-ins", 8, builtIns, ",true,true,true,true"});
  ExpectCases(cases);
}

// new Object() of nothing makes an object as any constructor does (__constructor__, and
// constructor before Flash 7); of an object it is that object; of a primitive, the object its
// class makes of it, with the prototype the class has now.
TEST(SwfLanguageTest, NewObjectOfNothingIsMadeByObject) {
  auto made = [](A& a) {
    a.Str("o").Int(0).Str("Object").Op(kNewObject).Op(kSetVariable);
    a.Set("r", "");
    Append([](A& b) { HasOwn(b, [](A& c) { c.Get("o"); }, "__constructor__"); })(a);
    Append([](A& b) { HasOwn(b, [](A& c) { c.Get("o"); }, "constructor"); })(a);
    Append([](A& b) { b.Get("o").Str("__constructor__").Op(kGetMember).Get("Object").Op(kStrictEquals); })(a);
    Append([](A& b) { b.Get("o").Str("__proto__").Op(kGetMember).Get("Object").Str("prototype").Op(kGetMember).Op(kStrictEquals); })(a);
  };
  auto ofNull = [](A& a) {
    a.Str("o").Null().Int(1).Str("Object").Op(kNewObject).Op(kSetVariable);
    a.Str("r").Get("o").Op(kTypeOf);
    HasOwn(a, [](A& c) { c.Get("o"); }, "__constructor__");
    a.Op(kAdd2).Op(kSetVariable);
  };
  auto ofObject = [](A& a) {
    a.Str("k").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Str("r").Get("k").Int(1).Str("Object").Op(kNewObject).Get("k").Op(kStrictEquals).Op(kSetVariable);
  };
  auto ofPrimitive = [](A& a) {
    a.Get("String").Str("prototype").Str("tag").Str("mine").Int(1).Op(kInitObject).Op(kSetMember);
    a.Str("r").Str("x").Int(1).Str("Object").Op(kNewObject).Str("tag").Op(kGetMember);
    a.Num(4).Int(1).Str("Object").Op(kNewObject).Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
  };
  ExpectCases({
      {"new Object(a primitive)", 5, ofPrimitive, "mineobject"},
      {"new Object(a primitive)", 8, ofPrimitive, "mineobject"},
      {"new Object()", 6, made, ",true,true,true,true"},
      {"new Object()", 7, made, ",true,false,true,true"},
      {"new Object()", 8, made, ",true,false,true,true"},
      {"new Object(null)", 8, ofNull, "objecttrue"},
      {"new Object(an object)", 8, ofObject, "true"},
  });
}

// Flash 5 had no Function: a function's link to its prototype is hidden from its films (so they
// find none of Object's members on it) until ASSetPropFlags clears the link's version bit; a
// class's prototype Flash 5 lacked is linked to Object's the same way.
TEST(SwfLanguageTest, FlashFiveHidesAFunctionsPrototype) {
  auto unhide = [](A& a, const std::function<void(A&)>& on, const char* names) {
    a.Num(128).Num(0);
    if (names)
      a.Str(names);
    else
      a.Null();
    on(a);
    a.Int(4).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
  };
  auto objectProto = [](A& a) { a.Get("Object").Str("prototype").Op(kGetMember); };
  auto read = [=](const char* names) {
    return [=](A& a) {
      a.Str("r").Get("Object").Str("__proto__").Op(kGetMember).Op(kTypeOf).Op(kSetVariable);
      Append([](A& b) { b.Get("Object").Str("toString").Op(kGetMember).Op(kTypeOf); })(a);
      unhide(a, objectProto, nullptr);
      unhide(a, [](A& b) { b.Get("Object"); }, names);
      Append([](A& b) { b.Get("Object").Str("__proto__").Op(kGetMember).Op(kTypeOf); })(a);
      Append([](A& b) { HasOwn(b, [](A& c) { c.Get("Object"); }, "constructor"); })(a);
    };
  };
  auto field = [=](A& a) {
    a.Str("t").Int(0).Str("TextField").Op(kNewObject).Op(kSetVariable);
    a.Str("r").Get("t").Str("__proto__").Op(kGetMember).Op(kTypeOf);
    a.Get("t").Str("__proto__").Op(kGetMember).Str("toString").Op(kGetMember).Op(kTypeOf).Op(kAdd2);
    a.Str("|p").Op(kAdd2).Get("t").Op(kAdd2).Op(kSetVariable);
  };
  ExpectCases({
      {"every member cleared", 5, read(nullptr), "undefined,undefined,object,true"},
      {"__proto__ cleared by name", 5, read("__proto__"), "undefined,undefined,object,true"},
      {"no such bit from Flash 6", 6, read(nullptr), "object,function,object,true"},
      {"new TextField() in Flash 5", 5, field, "objectundefined|p"},
  });
}

// Clip methods that came with later players are none to older films.
TEST(SwfLanguageTest, ClipMethodsOfLaterPlayers) {
  struct TRow {
    const char* method;
    uint8_t since;
  };
  const TRow rows[] = {{"createEmptyMovieClip", 6}, {"getNextHighestDepth", 7}, {"getRect", 8}, {"attachMovie", 5}};
  std::vector<TScriptCase> cases;
  for (const TRow& row : rows)
    for (uint8_t version : {5, 6, 7, 8}) {
      const std::string method = row.method;
      cases.push_back({row.method, version,
                       [=](A& a) { a.Str("r").Get("_root").Str(method).Op(kGetMember).Op(kTypeOf).Op(kSetVariable); },
                       version >= row.since ? "function" : "undefined"});
    }
  ExpectCases(cases);
}

}  // namespace zel::swftest
