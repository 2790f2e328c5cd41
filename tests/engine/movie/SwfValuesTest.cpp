// Values as Flash Player handles them, through films run by the real player: conversions and
// their order, comparisons across types, strings, numbers, Math, calls and their this, and the
// stack and registers at their edges. Each script leaves its answer in "r" or in trace lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// A film of the given version whose first frame runs each script, one action tag each.
Bytes Film(uint8_t version, const std::vector<A>& scripts) {
  TMovieWriter w(version, Stage(40, 40), 10);
  for (const A& s : scripts) w.Tag(12, s.Finish());
  w.ShowFrame();
  w.ShowFrame();
  return w.Finish(false);
}

// Pushes args (last first) and their count.
A& Args(A& a, const std::vector<std::function<void(A&)>>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  return a.Int(static_cast<int32_t>(args.size()));
}
// object.method(args): the object pushed by on.
A& Method(A& a, const std::function<void(A&)>& on, const std::string& method,
          const std::vector<std::function<void(A&)>>& args = {}) {
  Args(a, args);
  on(a);
  return a.Str(method).Op(kCallMethod);
}
A& Call(A& a, const std::string& name, const std::vector<std::function<void(A&)>>& args = {}) {
  Args(a, args);
  return a.Str(name).Op(kCallFunction);
}
std::function<void(A&)> N(double v) { return [v](A& a) { a.Num(v); }; }
std::function<void(A&)> S(const std::string& v) { return [v](A& a) { a.Str(v); }; }
std::function<void(A&)> U() { return [](A& a) { a.Undefined(); }; }
std::function<void(A&)> V(const std::string& name) { return [name](A& a) { a.Get(name); }; }

// name = {valueOf: function () { trace(name); return value; }}
void Noisy(A& a, const std::string& name, double value) {
  A body;
  body.Str(name).Op(kTrace).Num(value).Op(kReturn);
  a.Str(name).Str("valueOf").Function("", {}, body).Int(1).Op(kInitObject).Op(kSetVariable);
}

struct TCase {
  const char* name;
  uint8_t version;
  std::function<void(A&)> script;  // leaves r set
  const char* expected;
};

std::function<void(A&)> R(std::function<void(A&)> e) {
  return [e](A& a) {
    a.Str("r");
    e(a);
    a.Op(kSetVariable);
  };
}

void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    c.script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(c.version, {a})));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// The film's trace lines, joined by "|".
std::string Traces(uint8_t version, const std::vector<A>& scripts, int frames = 1) {
  TSwfFilm p;
  std::string out;
  p.OnTrace = [&](const std::string& line) { out += (out.empty() ? "" : "|") + line; };
  EXPECT_TRUE(p.Load(Film(version, scripts)));
  for (int i = 1; i < frames; ++i) p.StepFrame();
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  return out;
}

TEST(SwfValuesTest, EqualityAndOrderAcrossTypes) {
  RunCases({
      {"NaN equals itself", 7, R([](A& a) { a.Get("NaN").Get("NaN").Op(kEquals2); }), "true"},
      {"and strictly", 7, R([](A& a) { a.Get("NaN").Get("NaN").Op(kStrictEquals); }), "true"},
      {"a text read as NaN does not", 7, R([](A& a) { a.Str("NaN").Get("NaN").Op(kEquals2); }), "false"},
      {"an object without valueOf is undefined", 7,
       R([](A& a) { a.Get("_global").Undefined().Op(kEquals2); }), "true"},
      {"boxed numbers meet by value in Flash 5", 5,
       R([](A& a) { Call(a, "Object", {N(1)}); Call(a, "Object", {N(1)}); a.Op(kEquals2); }), "true"},
      {"and as objects from Flash 6", 6,
       R([](A& a) { Call(a, "Object", {N(1)}); Call(a, "Object", {N(1)}); a.Op(kEquals2); }), "false"},
      {"Object() boxes a number", 7, R([](A& a) { Call(a, "Object", {N(1)}).Num(1).Op(kEquals2); }), "true"},
      {"an object left an object by valueOf is not less", 7,
       R([](A& a) { a.Int(0).Op(kInitObject).Num(1).Op(kLess2); }), "false"},
      {"nor greater", 7, R([](A& a) { a.Num(1).Int(0).Op(kInitObject).Op(kGreater); }), "false"},
      {"a clip compares as NaN", 7,
       R([](A& a) { a.Get("_root").Num(1).Op(kLess2).Op(kTypeOf); }), "undefined"},
      {"texts compare by code point, a pair of surrogates as one", 7,
       R([](A& a) { a.Str("\xEF\xBD\xA1").Str("\xED\xA0\x80\xED\xB0\x82").Op(kLess2); }), "true"},
      {"and so does Flash 4's text order", 7,
       R([](A& a) { a.Str("\xED\xA0\x80\xED\xB0\x82").Str("\xEF\xBD\xA1").Op(kStringGreater); }), "true"},
      {"Flash 4 reads the number a text starts with", 4,
       R([](A& a) { a.Str("300").Str("150a").Op(kAdd); }), "450"},
      {"and 0 for a text without one", 4, R([](A& a) { a.Str("0x10").Str("1").Op(kAdd); }), "1"},
      {"a leading zero is octal from Flash 6", 6, R([](A& a) { a.Str("010").Op(kToNumber); }), "8"},
      {"but not in Flash 5", 5, R([](A& a) { a.Str("010").Op(kToNumber); }), "10"},
      {"an 8 is no octal digit", 6, R([](A& a) { a.Str("018").Op(kToNumber); }), "18"},
      {"ToInteger wraps to 32 bits", 7, R([](A& a) { a.Num(4294967295.0).Op(kToInteger); }), "-1"},
      {"ToInteger of NaN", 7, R([](A& a) { a.Get("NaN").Op(kToInteger); }), "0"},
      {"a negative property index reads nothing", 6,
       R([](A& a) { a.Str("").Num(-1).Op(kGetProperty).Op(kTypeOf); }), "undefined"},
  });
}

TEST(SwfValuesTest, ClipsAreATypeOfTheirOwnInEquality) {
  // o = {valueOf: function () { return _root; }}
  auto rootByValue = [](A& a) {
    A body;
    body.Get("_root").Op(kReturn);
    a.Str("valueOf").Function("", {}, body).Int(1).Op(kInitObject);
  };
  auto self = [](A& a) {
    A body;
    body.Get("this").Op(kReturn);
    a.Str("valueOf").Function("", {}, body).Int(1).Op(kInitObject);
  };
  RunCases({
      {"a clip meets an object as the object's valueOf", 8,
       R([&](A& a) { a.Get("_root"); rootByValue(a); a.Op(kEquals2); }), "true"},
      {"either way round", 6, R([&](A& a) { rootByValue(a); a.Get("_root").Op(kEquals2); }), "true"},
      {"and in Flash 5", 5, R([&](A& a) { a.Get("_root"); rootByValue(a); a.Op(kEquals2); }), "true"},
      {"but not strictly", 8, R([&](A& a) { a.Get("_root"); rootByValue(a); a.Op(kStrictEquals); }), "false"},
      {"two objects meet as themselves from Flash 6", 6, R([&](A& a) { self(a); self(a); a.Op(kEquals2); }), "false"},
      {"an object its valueOf leaves one does not meet a clip", 7,
       R([&](A& a) { a.Get("_root"); self(a); a.Op(kEquals2); }), "false"},
  });
}

TEST(SwfValuesTest, FlashFiveFunctionsHaveNoObjectMembers) {
  // Flash 5 had no Function class: a function finds neither toString nor valueOf, so it meets
  // as undefined and reads as 0; objects made with new know no __constructor__, functions no super.
  auto fn = [](A& a) { a.Function("", {}, A()); };
  auto typeOfSuper = [](A& a) {
    A body;
    body.Get("super").Op(kTypeOf).Op(kReturn);
    a.Str("f").Function("", {}, body).Op(kSetVariable);
    Call(a, "f");
  };
  auto typeOfConstructor = [](A& a) {
    a.Str("C").Function("", {}, A()).Op(kSetVariable);
    a.Int(0).Str("C").Op(kNewObject).Str("__constructor__").Op(kGetMember).Op(kTypeOf);
  };
  struct TVersioned {
    const char* name;
    std::function<void(A&)> script;
    const char* flash5;
    const char* flash6;
  };
  const std::vector<TVersioned> cases = {
      {"a function meets undefined", [&](A& a) { fn(a); a.Undefined().Op(kEquals2); }, "true", "false"},
      {"and null", [&](A& a) { fn(a); a.Null().Op(kEquals2); }, "true", "false"},
      {"and another function", [&](A& a) { fn(a); fn(a); a.Op(kEquals2); }, "true", "false"},
      {"a built-in method too", [&](A& a) { a.Get("Object").Str("prototype").Op(kGetMember).Str("toString").Op(kGetMember).Undefined().Op(kEquals2); },
       "true", "false"},
      {"its toString", [&](A& a) { fn(a); a.Str("toString").Op(kGetMember).Op(kTypeOf); }, "undefined", "function"},
      {"its valueOf", [&](A& a) { fn(a); a.Str("valueOf").Op(kGetMember).Op(kTypeOf); }, "undefined", "function"},
      {"Function.prototype's __proto__", [&](A& a) { fn(a); a.Str("__proto__").Op(kGetMember).Str("__proto__").Op(kGetMember).Op(kTypeOf); },
       "undefined", "object"},
      {"its own members stay", [&](A& a) { fn(a); a.Str("prototype").Op(kGetMember).Op(kTypeOf); }, "object", "object"},
      {"as a number", [&](A& a) { fn(a); a.Op(kToNumber); }, "0", "NaN"},
      {"as text", [&](A& a) { fn(a); a.Op(kToString); }, "[type Function]", "[type Function]"},
      {"an object's __constructor__", typeOfConstructor, "undefined", "function"},
      {"super in a function", typeOfSuper, "undefined", "object"},
      // Nor did Flash 5 add dates as text.
      {"a date added to a date",
       [](A& a) { a.Int(0).Str("Date").Op(kNewObject).Int(0).Str("Date").Op(kNewObject).Op(kAdd2).Op(kTypeOf); },
       "number", "string"},
  };
  std::vector<TCase> run;
  for (const TVersioned& c : cases) {
    run.push_back({c.name, 5, R(c.script), c.flash5});
    run.push_back({c.name, 6, R(c.script), c.flash6});
  }
  RunCases(run);
}

TEST(SwfValuesTest, ConversionsCallTheMethodsInThePlayersOrder) {
  struct TOrder {
    const char* name;
    uint8_t op;
    const char* expected;
  };
  // Flash 4's arithmetic converts its first operand first when adding or multiplying and
  // comparing, the second first when subtracting, dividing or testing equality.
  const TOrder orders[] = {{"add", kAdd, "a|b"},      {"multiply", kMultiply, "a|b"},
                           {"less", kLess, "a|b"},    {"subtract", kSubtract, "b|a"},
                           {"divide", kDivide, "b|a"}, {"equals", kEquals, "b|a"}};
  for (const TOrder& o : orders) {
    SCOPED_TRACE(o.name);
    A s;
    Noisy(s, "a", 1);
    Noisy(s, "b", 2);
    s.Get("a").Get("b").Op(o.op).Op(kPop);
    EXPECT_EQ(Traces(7, {s}), o.expected);
  }

  // setProperty reads its value as the property takes it even with no clip there; startDrag
  // takes a rectangle only for a constraint of exactly 1.
  A props;
  Noisy(props, "a", 1);
  props.Str("nowhere").Num(0).Get("a").Op(kSetProperty);
  for (double constraint : {7.0, 1.0}) {
    props.Str("kept").Num(1).Num(2).Num(3).Num(4).Num(constraint).Num(0).Str("nowhere");
    props.Op(kStartDrag).Op(kTrace);
  }
  EXPECT_EQ(Traces(7, {props}), "a|4|kept");

  // An object whose valueOf answers an object is written by its toString when text is
  // joined, and is NaN when numbers are added; without valueOf it is undefined.
  A s;
  A objectValue, text;
  objectValue.Int(0).Op(kInitObject).Op(kReturn);
  text.Str("text").Op(kReturn);
  s.Str("o").Str("valueOf").Function("", {}, objectValue).Str("toString").Function("", {}, text);
  s.Int(2).Op(kInitObject).Op(kSetVariable);
  s.Str("").Get("o").Op(kAdd2).Op(kTrace);
  s.Num(1).Get("o").Op(kAdd2).Op(kTrace);
  s.Get("o").Str("valueOf").Undefined().Op(kSetMember);
  s.Str("").Get("o").Op(kAdd2).Op(kTrace);
  // toString answering other than text names the type.
  A number;
  number.Num(5).Op(kReturn);
  s.Get("o").Str("toString").Function("", {}, number).Op(kSetMember);
  s.Get("o").Op(kTrace);
  EXPECT_EQ(Traces(7, {s}), "text|NaN|undefined|[type Object]");
}

TEST(SwfValuesTest, StringsAndNumbers) {
  auto on = [](const char* text) { return S(text); };
  RunCases({
      {"substr with a negative length", 7,
       R([&](A& a) { Method(a, on("hello world"), "substr", {N(0), N(-1)}); }), "hello worl"},
      {"which gives nothing once it reaches the end", 7,
       R([&](A& a) { Method(a, on("hello world"), "substr", {N(8), N(-4)}); }), ""},
      {"places wrap as 32-bit integers", 7,
       R([&](A& a) { Method(a, on("abc"), "charAt", {N(4294967297.0)}); }), "b"},
      {"methods given no place answer undefined", 7,
       R([&](A& a) { Method(a, on("abc"), "indexOf").Op(kTypeOf); }), "undefined"},
      {"lastIndexOf from undefined searches all", 5,
       R([&](A& a) { Method(a, on("abab"), "lastIndexOf", {S("a"), U()}); }), "2"},
      {"Flash 5 splits at commas without a separator", 5,
       R([&](A& a) { Method(a, on("a,b"), "split").Str("length").Op(kGetMember); }), "2"},
      {"later versions do not", 6,
       R([&](A& a) { Method(a, on("a,b"), "split").Str("length").Op(kGetMember); }), "1"},
      {"a negative limit splits into nothing", 6,
       R([&](A& a) { Method(a, on("a,b"), "split", {S(","), N(-1)}).Str("length").Op(kGetMember); }), "0"},
      {"text kept whole ignores the limit", 6,
       R([&](A& a) { Method(a, on("aa"), "split", {U(), N(0)}).Str("length").Op(kGetMember); }), "1"},
      {"so does empty text at a separator", 6,
       R([&](A& a) { Method(a, on(""), "split", {S("x"), N(-1)}).Str("length").Op(kGetMember); }), "1"},
      {"Flash 5 reads past the end as zero", 5, R([&](A& a) { Method(a, on("ab"), "charCodeAt", {N(5)}); }), "0"},
      {"later versions as NaN", 6, R([&](A& a) { Method(a, on("ab"), "charCodeAt", {N(5)}); }), "NaN"},
      {"fromCharCode stops at a zero", 7,
       R([&](A& a) { Method(a, V("String"), "fromCharCode", {N(80), N(0), N(82)}); }), "P"},
      {"unescape", 7, R([&](A& a) { Call(a, "unescape", {S("a+b%2x%41%")}); }), "a bA"},
      {"radix 16", 7, R([&](A& a) { Method(a, N(255), "toString", {N(16)}); }), "ff"},
      {"radix of a fraction", 7, R([&](A& a) { Method(a, N(-2147483647.9), "toString", {N(36)}); }), "-zik0zj"},
      {"radix of NaN", 7,
       R([&](A& a) { Method(a, V("NaN"), "toString", {N(2)}); }), "-/0000000000000000000000000000000"},
      {"Boolean() with nothing", 7, R([&](A& a) { Call(a, "Boolean").Op(kTypeOf); }), "undefined"},
      {"Function() hands back its argument", 7, R([&](A& a) { Call(a, "Function", {N(5)}); }), "5"},
      {"and else a bare object", 7, R([&](A& a) { Call(a, "Function").Op(kToString); }), "[type Object]"},
      {"Flash 5 reads blank text as NaN", 5, R([&](A& a) { Call(a, "Number", {S(" ")}); }), "NaN"},
      {"and Flash 6 too", 6, R([&](A& a) { Call(a, "Number", {S("")}); }), "NaN"},
      {"o is left on _global as null", 6, R([&](A& a) { a.Get("o").Op(kTypeOf).Get("p").Op(kTypeOf).Op(kAdd2); }),
       "nullundefined"},
      {"isNaN of nothing", 5, R([&](A& a) { Call(a, "isNaN"); }), "true"},
      {"isFinite of nothing", 5, R([&](A& a) { Call(a, "isFinite"); }), "false"},
      {"Math.min of one is NaN", 7, R([&](A& a) { Method(a, V("Math"), "min", {N(1)}); }), "NaN"},
      {"Math.max compares two", 7, R([&](A& a) { Method(a, V("Math"), "max", {N(3), N(1), N(9)}); }), "3"},
      {"ASnative hands out Math by number", 7,
       R([&](A& a) {
         Args(a, {N(-3)});
         Call(a, "ASnative", {N(200), N(0)}).Undefined().Op(kCallMethod);
       }),
       "3"},
      {"and a number Math lacks gives NaN", 7,
       R([&](A& a) {
         Args(a, {N(2)});
         Call(a, "ASnative", {N(200), N(50)}).Undefined().Op(kCallMethod);
       }),
       "NaN"},
      {"the largest number is written so that it reads back", 7, R([&](A& a) { a.Num(1.7976931348623157e308); }),
       "1.79769313486231e+308"},
      {"negative too", 7, R([&](A& a) { a.Num(-1.7976931348623157e308); }), "-1.79769313486231e+308"},
      {"others round their fifteenth digit", 7, R([&](A& a) { a.Num(1.2345678901234567e300); }),
       "1.23456789012346e+300"},
      {"splice without a count", 7,
       R([&](A& a) {
         a.Str("x").Str("a").Str("b").Int(2).Op(kInitArray).Op(kSetVariable);
         Method(a, V("x"), "splice", {N(0), U()}).Op(kTypeOf).Get("x").Str("length").Op(kGetMember).Op(kAdd2);
       }),
       "undefined2"},
  });

  // Math turns its first two arguments into numbers, in order, and passes a throw on.
  A s;
  Noisy(s, "a", 1);
  Noisy(s, "b", 2);
  Noisy(s, "c", 3);
  Method(s, V("Math"), "abs", {V("a"), V("b"), V("c")}).Op(kTrace);
  A thrower, tryBody, catchBody;
  thrower.Str("oops").Op(kThrow);
  tryBody.Str("t").Str("valueOf").Function("", {}, thrower).Int(1).Op(kInitObject).Op(kSetVariable);
  Method(tryBody, V("Math"), "min", {V("t"), V("a")}).Op(kTrace);
  catchBody.Get("e").Op(kTrace);
  s.Try(tryBody, &catchBody, nullptr, "e");
  EXPECT_EQ(Traces(7, {s}), "a|b|1|oops");
}

// Array.sort asks its comparator in the player's order (its quicksort's), and sorts by its flags.
// The string actions of Flash 4 (length, substring, ord, chr and their multibyte forms).
enum : uint8_t {
  kStringLength = 0x14, kStringExtract = 0x15, kMbStringLength = 0x31, kCharToAscii = 0x32,
  kAsciiToChar = 0x33, kMbStringExtract = 0x35, kMbCharToAscii = 0x36, kMbAsciiToChar = 0x37,
};

TEST(SwfValuesTest, TextCountsAsTheFilmsVersionCounts) {
  auto on = [](const char* text) { return S(text); };
  auto length = [](const std::function<void(A&)>& v) {
    return R([v](A& a) {
      v(a);
      a.Str("length").Op(kGetMember);
    });
  };
  auto code = [](const char* text, double at) {
    return [text, at](A& a) { Method(a, S(text), "charCodeAt", {N(at)}); };
  };
  // "日本語" in Shift-JIS, as a Flash 5 film made on a Japanese system holds it.
  const char* sjis = "\x93\xFA\x96\x7B\x8C\xEA";
  RunCases({
      // From Flash 6 every count is in UTF-16 units: a character past U+FFFF is two.
      {"length of Japanese", 8, length(on("日本語")), "3"},
      {"a character past U+FFFF counts two", 8, length(on("a𠮷b")), "4"},
      {"and in Flash 6", 6, length(on("日本語")), "3"},
      {"a String object's length", 8, length([](A& a) { a.Str("日本語です").Int(1).Str("String").Op(kNewObject); }), "5"},
      {"charAt", 8, R([&](A& a) { Method(a, on("日本語"), "charAt", {N(1)}); }), "本"},
      {"charAt past a wide character", 8, R([&](A& a) { Method(a, on("𠮷語"), "charAt", {N(2)}); }), "語"},
      {"charCodeAt", 8, R(code("日本語", 2)), "35486"},
      {"charCodeAt gives the high half of a pair", 8, R(code("𠮷", 0)), "55362"},
      {"and the low half", 8, R(code("𠮷", 1)), "57271"},
      {"indexOf", 8, R([&](A& a) { Method(a, on("日本語です"), "indexOf", {S("語")}); }), "2"},
      {"indexOf from a place", 8, R([&](A& a) { Method(a, on("日本語です日"), "indexOf", {S("日"), N(1)}); }), "5"},
      {"indexOf after a wide character", 8, R([&](A& a) { Method(a, on("a𠮷b"), "indexOf", {S("b")}); }), "3"},
      {"lastIndexOf", 8, R([&](A& a) { Method(a, on("a𠮷b𠮷"), "lastIndexOf", {S("𠮷")}); }), "4"},
      {"lastIndexOf from a place", 8, R([&](A& a) { Method(a, on("日本日本"), "lastIndexOf", {S("本"), N(2)}); }), "1"},
      {"substr", 8, R([&](A& a) { Method(a, on("日本語です"), "substr", {N(1), N(2)}); }), "本語"},
      {"substr from the end", 8, R([&](A& a) { Method(a, on("日本語です"), "substr", {N(-2)}); }), "です"},
      {"substr of a whole wide character", 8, R([&](A& a) { Method(a, on("a𠮷b"), "substr", {N(1), N(2)}); }), "𠮷"},
      {"substring", 8, R([&](A& a) { Method(a, on("日本語です"), "substring", {N(3), N(1)}); }), "本語"},
      {"slice", 8, R([&](A& a) { Method(a, on("日本語です"), "slice", {N(-3), N(-1)}); }), "語で"},
      {"split at a Japanese separator", 8,
       R([&](A& a) { Method(a, on("日、本、語"), "split", {S("、")}).Str("length").Op(kGetMember); }), "3"},
      {"split into characters", 8,
       R([&](A& a) {
         Args(a, {S("|")});
         Method(a, on("日本語"), "split", {S("")}).Str("join").Op(kCallMethod);
       }),
       "日|本|語"},
      {"split into units: a wide character is two", 8,
       R([&](A& a) { Method(a, on("日𠮷"), "split", {S("")}).Str("length").Op(kGetMember); }), "3"},
      // A half of a pair is a value of its own; the host is handed valid UTF-8 only.
      {"a cut half keeps its code", 8,
       R([&](A& a) {
         Args(a, {N(0)});
         Method(a, on("a𠮷"), "substr", {N(1), N(1)}).Str("charCodeAt").Op(kCallMethod);
       }),
       "55362"},
      {"and reaches the host as U+FFFD", 8, R([&](A& a) { Method(a, on("a𠮷"), "substr", {N(1), N(1)}); }), "\xEF\xBF\xBD"},
      {"fromCharCode of Japanese", 8, R([&](A& a) { Method(a, V("String"), "fromCharCode", {N(0x65E5), N(0x672C)}); }), "日本"},
      {"fromCharCode of a pair is its character", 8,
       R([&](A& a) {
         Method(a, V("String"), "fromCharCode", {N(0xD842), N(0xDFB7)});
         a.Str("𠮷").Op(kEquals2);
       }),
       "true"},
      {"fromCharCode keeps a lone half", 8,
       R([&](A& a) {
         Args(a, {N(0)});
         Method(a, V("String"), "fromCharCode", {N(0xDC00)}).Str("charCodeAt").Op(kCallMethod);
       }),
       "56320"},
      // Flash's case table changes the letters of Latin, Greek, Cyrillic and full-width Latin.
      {"toUpperCase of Latin-1", 8, R([&](A& a) { Method(a, on("äöüßÿé"), "toUpperCase"); }), "ÄÖÜßŸÉ"},
      {"of Greek and Cyrillic", 8, R([&](A& a) { Method(a, on("αβγς привет"), "toUpperCase"); }), "ΑΒΓΣ ПРИВЕТ"},
      {"of full-width Latin", 8, R([&](A& a) { Method(a, on("ａｂｃ日本"), "toUpperCase"); }), "ＡＢＣ日本"},
      {"toLowerCase", 8, R([&](A& a) { Method(a, on("ÀÉΣЖЁＺŁ𠮷"), "toLowerCase"); }), "àéσжёｚł𠮷"},
      {"a sort without case follows the case table", 8,
       R([&](A& a) {
         Args(a, {});
         Method(a, [](A& x) { x.Str("éa").Str("Éb").Int(2).Op(kInitArray); }, "sort", {N(1)}).Str("join").Op(kCallMethod);
       }),
       "éa,Éb"},
      {"Flash 5 changes ASCII letters only", 5, R([&](A& a) { Method(a, on("äb"), "toUpperCase"); }), "äB"},
      // The actions of Flash 4 count units from Flash 6 too, the multibyte ones as the others.
      {"length action", 6, R([](A& a) { a.Str("日𠮷").Op(kStringLength); }), "3"},
      {"mblength action", 6, R([](A& a) { a.Str("日本語").Op(kMbStringLength); }), "3"},
      {"substring action", 6, R([](A& a) { a.Str("日本語").Num(2).Num(1).Op(kStringExtract); }), "本"},
      {"mbsubstring action", 6, R([](A& a) { a.Str("日本語").Num(2).Num(5).Op(kMbStringExtract); }), "本語"},
      {"ord", 6, R([](A& a) { a.Str("日").Op(kCharToAscii); }), "26085"},
      {"mbord", 6, R([](A& a) { a.Str("日").Op(kMbCharToAscii); }), "26085"},
      {"chr", 6, R([](A& a) { a.Num(26085).Op(kAsciiToChar); }), "日"},
      {"mbchr", 6, R([](A& a) { a.Num(26085).Op(kMbAsciiToChar); }), "日"},
      // Flash 5 counts bytes of the film's multibyte text; the mb actions count its characters.
      {"Flash 5 length counts bytes", 5, length(on(sjis)), "6"},
      {"so does the length action", 5, R([&](A& a) { a.Str(sjis).Op(kStringLength); }), "6"},
      {"mblength counts characters", 5, R([&](A& a) { a.Str(std::string("a") + sjis + "b").Op(kMbStringLength); }), "5"},
      {"substr counts bytes", 5, R([&](A& a) { Method(a, on(sjis), "substr", {N(2), N(2)}); }), "\x96\x7B"},
      {"mbsubstring counts characters", 5, R([&](A& a) { a.Str(sjis).Num(2).Num(2).Op(kMbStringExtract); }), "\x96\x7B\x8C\xEA"},
      {"ord reads a byte", 5, R([&](A& a) { a.Str(sjis).Op(kCharToAscii); }), "147"},
      {"mbord reads a character", 5, R([&](A& a) { a.Str(sjis).Op(kMbCharToAscii); }), "37882"},
      {"mbchr writes one", 5, R([](A& a) { a.Num(37882).Op(kMbAsciiToChar); }), "\x93\xFA"},
      {"chr writes a byte", 5, R([](A& a) { a.Num(37882).Op(kAsciiToChar); }), "\xFA"},
  });
}

TEST(SwfValuesTest, SortAsThePlayerSorts) {
  A compare;
  compare.Get("a").Get("b").Op(kStringAdd).Op(kTrace).Get("a").Get("b").Op(kSubtract).Op(kReturn);
  A s;
  s.Str("x").Num(4).Num(5).Num(2).Num(1).Num(3).Int(5).Op(kInitArray).Op(kSetVariable);
  s.Str("f").Function("", {"a", "b"}, compare).Op(kSetVariable);
  Method(s, V("x"), "sort", {V("f")}).Op(kPop);
  s.Get("x").Op(kToString).Op(kTrace);
  EXPECT_EQ(Traces(7, {s}), "31|32|35|34|35|32|21|54|1,2,3,4,5");

  auto sorted = [](std::vector<std::function<void(A&)>> items, double flags) {
    return R([=](A& a) {
      a.Str("x");
      Args(a, items).Op(kInitArray).Op(kSetVariable);
      Method(a, V("x"), "sort", {N(flags)}).Op(kToString);
    });
  };
  RunCases({
      {"as text", 7, sorted({N(10), N(9), N(100)}, 0), "10,100,9"},
      {"without case", 7, sorted({S("b"), S("C"), S("a")}, 1), "a,b,C"},
      {"descending", 7, sorted({S("a"), S("c"), S("b")}, 2), "c,b,a"},
      {"as numbers, descending", 7, sorted({N(10), N(9), N(100)}, 18), "100,10,9"},
  });
}

TEST(SwfValuesTest, CallsAndTheirThis) {
  RunCases({
      {"call without an object runs on _global", 7,
       R([](A& a) {
         A body;
         body.Get("this").Get("_global").Op(kStrictEquals).Op(kReturn);
         a.Function("f", {}, body);
         Method(a, V("f"), "call", {U()});
       }),
       "true"},
      {"apply reads any object with a length", 7,
       R([](A& a) {
         A body;
         body.Get("x").Get("y").Op(kAdd2).Op(kReturn);
         a.Function("f", {"x", "y"}, body);
         a.Str("args").Str("length").Num(2).Str("0").Num(3).Str("1").Num(4).Int(3).Op(kInitObject).Op(kSetVariable);
         Method(a, V("f"), "apply", {U(), V("args")});
       }),
       "7"},
      {"a method called by an empty name has no this", 7,
       R([](A& a) {
         A body;
         body.Reg(1).Op(kTypeOf).Op(kReturn);
         a.Function2("f", {}, 2, kPreloadThis, body);
         Args(a, {});
         a.Get("f").Str("").Op(kCallMethod);
       }),
       "undefined"},
      {"arguments.caller is the calling function", 7,
       R([](A& a) {
         A f, g;
         f.Get("arguments").Str("caller").Op(kGetMember).Op(kReturn);
         a.Function("f", {}, f);
         Call(g, "f");
         g.Op(kReturn);
         a.Function("g", {}, g);
         Call(a, "g").Get("g").Op(kStrictEquals);
         Call(a, "f").Op(kTypeOf).Op(kAdd2);
       }),
       "truenull"},
      {"a preloaded this is no local name", 7,
       R([](A& a) {
         A body;
         body.Get("this").Op(kReturn);
         a.Function2("f", {}, 2, kPreloadThis, body);
         a.Str("o").Str("f").Get("f").Int(1).Op(kInitObject).Op(kSetVariable);
         Method(a, V("o"), "f");
       }),
       "_level0"},
      {"Flash 5 functions close over nothing", 5,
       R([](A& a) {
         A inner, make;
         inner.Get("n").Op(kReturn);
         make.Str("n").Str("local").Op(kDefineLocal).Function("", {}, inner).Op(kReturn);
         a.Function("make", {}, make).Set("n", "timeline");
         a.Str("c");
         Call(a, "make");
         a.Op(kSetVariable);
         Call(a, "c");
       }),
       "timeline"},
      {"Flash 4 films run functions as Flash 5", 4,
       R([](A& a) {
         A body;
         body.Num(4).Num(0).Op(kDivide).Op(kReturn);
         a.Function("f", {}, body);
         Call(a, "f");
       }),
       "Infinity"},
  });
}

TEST(SwfValuesTest, StackAndRegistersAtTheirEdges) {
  // A frame's scripts share one stack; it starts empty at the next frame.
  A first, second, third;
  first.Str("left");
  second.Op(kTrace);
  third.Str("stale");
  EXPECT_EQ(Traces(7, {first, second, third}, 2), "left");

  // Registers past a function's count are the timeline's.
  A s, body;
  body.Reg(2).Op(kTrace).Num(9).StoreRegister(2).Op(kPop);
  s.Num(5).StoreRegister(2).Op(kPop);
  s.Function2("f", {}, 1, 0, body);
  Call(s, "f").Op(kPop);
  s.Reg(2).Op(kTrace);
  EXPECT_EQ(Traces(7, {s}), "5|9");

  // A throw no try catches is reported, and ends its script only.
  A thrower, after;
  thrower.Str("oh no").Op(kThrow).Str("not reached").Op(kTrace);
  after.Str("next script").Op(kTrace);
  EXPECT_EQ(Traces(7, {thrower, after}), "Warning: Uncaught exception, oh no|next script");
}

}  // namespace
}  // namespace zel::swftest
