// The action machine of Flash 5-8 films, through films made with the project's writer and
// assembler: each script computes a result into "r", read back as the host reads variables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/movie/SwfScriptCases.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// Calls: arguments pushed last first, then their count.
A& Args(A& a, const std::vector<double>& args) {
  // Walking the list from its end pushes the last argument first, so the first argument ends up
  // right under the count; for {10, 4} the stack holds 4, 10, 2 from bottom to top.
  for (auto it = args.rbegin(); it != args.rend(); ++it) a.Num(*it);
  // The count goes on top of the arguments, where a call action takes it before popping that many
  // values.
  return a.Int(static_cast<int32_t>(args.size()));
}
A& CallMethod(A& a, const std::string& object, const std::string& method,
              const std::vector<double>& args = {}) {
  // Arguments and count go in before the object and the method's name, which the call action takes
  // from the top first.
  Args(a, args);
  // With no arguments, o.get() pushes 0, the value of o and "get" before the call, the name
  // topmost.
  return a.Get(object).Str(method).Op(kCallMethod);
}
A& CallFunction(A& a, const std::string& name, const std::vector<double>& args = {}) {
  // Only the function's name sits above the count, so the call has to find the function by that
  // name in the scope it runs in.
  Args(a, args);
  return a.Str(name).Op(kCallFunction);
}

// r = <expression pushed by e>
std::function<void(A&)> R(std::function<void(A&)> e) {
  // The name r is pushed before the expression so that the set action finds the value on top and
  // the name right under it.
  return [e](A& a) {
    a.Str("r");
    e(a);
    a.Op(kSetVariable);
  };
}

// Each case is a name, the film's version, the script and the text expected of r. Cases in pairs
// at versions 6 and 7 show where Flash 7 changes a rule, such as undefined counting as 0 in a sum
// before 7 and as NaN from 7.
TEST(SwfActionTest, ValuesConversionsAndOperators) {
  // Worked numbers for the cases. -7 modulo 3 keeps the sign of -7 and gives -1. -1 shifted right
  // 28 places without its sign leaves the low four bits, 15. 4294967297 is 2^32 + 1, which cut to
  // 32 bits is 1, so anding it with 3 gives 1. 6 xor 3 is 110 ^ 011 = 101, or 5. "10" < "9"
  // compares by the first characters, '1' before '9', while 10 < "9" compares 10 with 9.
  const TScriptCase cases[] = {
      {"undefined + 1 before 7", 6, R([](A& a) { a.Undefined().Num(1).Op(kAdd2); }), "1"},
      {"undefined + 1 from 7", 7, R([](A& a) { a.Undefined().Num(1).Op(kAdd2); }), "NaN"},
      {"undefined as text before 7", 6, R([](A& a) { a.Str("x").Undefined().Op(kAdd2); }), "x"},
      {"undefined as text from 7", 7, R([](A& a) { a.Str("x").Undefined().Op(kAdd2); }), "xundefined"},
      {"string + number joins", 6, R([](A& a) { a.Str("a").Num(1).Op(kAdd2); }), "a1"},
      {"numeric strings multiply", 6, R([](A& a) { a.Str("3").Str("4").Op(kMultiply); }), "12"},
      {"0.1 + 0.2", 6, R([](A& a) { a.Num(0.1).Num(0.2).Op(kAdd2); }), "0.3"},
      {"1/3 to 15 digits", 6, R([](A& a) { a.Num(1).Num(3).Op(kDivide); }), "0.333333333333333"},
      {"large exponent", 6, R([](A& a) { a.Num(1e21); }), "1e+21"},
      {"small exponent", 6, R([](A& a) { a.Num(1e-7); }), "1e-7"},
      {"big integer", 6, R([](A& a) { a.Num(123456789012.0); }), "123456789012"},
      {"negative zero", 6, R([](A& a) { a.Num(-0.0); }), "0"},
      {"division by zero", 6, R([](A& a) { a.Num(-1).Num(0).Op(kDivide); }), "-Infinity"},
      {"hex string from 6", 6, R([](A& a) { a.Str("0x1F").Op(kToNumber); }), "31"},
      {"empty string is no number in Flash 6", 6, R([](A& a) { a.Str("").Op(kToNumber); }), "NaN"},
      {"empty string from 7", 7, R([](A& a) { a.Str("").Op(kToNumber); }), "NaN"},
      {"spaces before a number", 6, R([](A& a) { a.Str(" 12").Op(kToNumber); }), "12"},
      {"spaces after a number", 6, R([](A& a) { a.Str("12 ").Op(kToNumber); }), "NaN"},
      {"trailing letters", 6, R([](A& a) { a.Str("12abc").Op(kToNumber); }), "NaN"},
      {"null == undefined", 6, R([](A& a) { a.Null().Undefined().Op(kEquals2); }), "true"},
      {"\"1\" == 1", 6, R([](A& a) { a.Str("1").Num(1).Op(kEquals2); }), "true"},
      {"\"1\" === 1", 6, R([](A& a) { a.Str("1").Num(1).Op(kStrictEquals); }), "false"},
      {"true == 1", 6, R([](A& a) { a.Bool(true).Num(1).Op(kEquals2); }), "true"},
      {"strings compare as text", 6, R([](A& a) { a.Str("10").Str("9").Op(kLess2); }), "true"},
      {"numbers compare as numbers", 6, R([](A& a) { a.Num(10).Str("9").Op(kLess2); }), "false"},
      {"NaN compares undefined", 7, R([](A& a) { a.Num(1).Str("x").Op(kLess2).Op(kTypeOf); }), "undefined"},
      {"greater", 6, R([](A& a) { a.Num(3).Num(2).Op(kGreater); }), "true"},
      {"modulo", 6, R([](A& a) { a.Num(-7).Num(3).Op(kModulo); }), "-1"},
      {"unsigned shift", 6, R([](A& a) { a.Num(-1).Num(28).Op(kBitURShift); }), "15"},
      {"shift into the sign", 6, R([](A& a) { a.Num(1).Num(31).Op(kBitLShift); }), "-2147483648"},
      {"bits of large numbers", 6, R([](A& a) { a.Num(4294967297.0).Num(3).Op(kBitAnd); }), "1"},
      {"xor", 6, R([](A& a) { a.Num(6).Num(3).Op(kBitXor); }), "5"},
      {"increment a string", 6, R([](A& a) { a.Str("41").Op(kIncrement); }), "42"},
      {"decrement", 6, R([](A& a) { a.Num(0).Op(kDecrement); }), "-1"},
      {"to string of true", 6, R([](A& a) { a.Bool(true).Op(kToString); }), "true"},
      {"not of a string before 7", 6, R([](A& a) { a.Str("abc").Op(kNot); }), "true"},
      {"not of a string from 7", 7, R([](A& a) { a.Str("abc").Op(kNot); }), "false"},
      {"typeof null", 6, R([](A& a) { a.Null().Op(kTypeOf); }), "null"},
      {"typeof a clip", 6, R([](A& a) { a.Get("_root").Op(kTypeOf); }), "movieclip"},
      {"typeof a number", 6, R([](A& a) { a.Num(1).Op(kTypeOf); }), "number"},
      {"stack swap", 6, R([](A& a) { a.Num(1).Num(2).Op(kStackSwap).Op(kSubtract); }), "1"},
      {"duplicate", 6, R([](A& a) { a.Num(4).Op(kPushDuplicate).Op(kMultiply); }), "16"},
      {"register store and push", 6,
       R([](A& a) { a.Num(5).StoreRegister(1).Op(kPop).Reg(1).Reg(1).Op(kAdd2); }), "10"},
      {"pooled strings", 6,
       [](A& a) { a.Pool({"r", "pooled"}).Str("r").Str("pooled").Op(kSetVariable); }, "pooled"},
      {"Flash 4 booleans are numbers", 4, R([](A& a) { a.Num(1).Num(2).Op(kLess); }), "1"},
      {"variables are case blind before 7", 6,
       [](A& a) { a.Set("Val", 3).Str("r").Get("vAL").Op(kSetVariable); }, "3"},
      {"and are case sensitive from 7", 7,
       [](A& a) { a.Set("Val", 3).Str("r").Get("vAL").Op(kTypeOf).Op(kSetVariable); }, "undefined"},
  };
  // In the stack cases, swap turns the pushed 1, 2 into 2 under 1, so subtract, which takes the
  // top value from the one below it, gives 2 - 1 = 1. StoreRegister leaves its value on the stack,
  // hence the pop before register 1 is read twice for 5 + 5 = 10.
  ExpectCases(cases);
}

// The cases define functions with Function or Function2 and call them through the helpers above.
// They check closures, registers, this, scope lookup, prototypes, throws and the built-in methods
// of arrays, strings, numbers and Math.
TEST(SwfActionTest, FunctionsScopesObjectsAndExceptions) {
  const TScriptCase cases[] = {
      {"closure keeps its variable", 6,
       [](A& a) {
         // function make() { var n = 0; return function () { n = n + 1; return n; }; }
         A inner;
         // n = n + 1, then return n: n is not a local of the inner function, so both reads and the
         // write reach the n kept from make's call.
         inner.Str("n").Get("n").Num(1).Op(kAdd2).Op(kSetVariable).Get("n").Op(kReturn);
         A make;
         // The local n is defined before the unnamed function is pushed and returned, so the
         // returned closure holds make's scope with n in it.
         make.Str("n").Num(0).Op(kDefineLocal).Function("", {}, inner).Op(kReturn);
         a.Function("make", {}, make);
         // c = make() keeps the returned closure in a timeline variable, so later calls find it by
         // name.
         a.Str("c");
         CallFunction(a, "make");
         a.Op(kSetVariable);
         // The first call returns 1, which is dropped; n stays at 1 inside the closure.
         CallFunction(a, "c").Op(kPop);
         a.Str("r");
         // The second call gives 2, because n kept its value between the calls.
         CallFunction(a, "c");
         a.Op(kSetVariable);
         // The function's local stays its own.
         a.Str("r").Get("r").Get("n").Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
       },
       "2undefined"},
      {"parameters by name", 6,
       [](A& a) {
         A body;
         // Returns a - b, reading both parameters by name.
         body.Get("a").Get("b").Op(kSubtract).Op(kReturn);
         a.Function("f", {"a", "b"}, body).Str("r");
         // f(10, 4) binds 10 to a and 4 to b, so the result is 10 - 4 = 6.
         CallFunction(a, "f", {10, 4});
         a.Op(kSetVariable);
       },
       "6"},
      {"registers and preloads", 7,
       [](A& a) {
         // function f(x in r3) { return r3 * r2(this) ... } with this in r1, arguments in r2
         A body;
         // Returns r3 * r2.length, that is x times the number of arguments passed.
         body.Reg(3).Reg(2).Str("length").Op(kGetMember).Op(kMultiply).Op(kReturn);
         // Four registers; x goes to register 3. The preload flags fill this and arguments, which
         // the case's comment puts in r1 and r2.
         a.Function2("f", {{3, "x"}}, 4, kPreloadThis | kPreloadArguments, body).Str("r");
         // Three arguments 7, 1, 1 make x = 7 and arguments.length = 3, so the result is 21.
         CallFunction(a, "f", {7, 1, 1});
         a.Op(kSetVariable);
       },
       "21"},
      {"a call's registers start empty, whatever calls before or around it left there", 7,
       [](A& a) {
         // f keeps "left" in r2 around a call of g; g reads r2's type, then leaves "g" in it.
         A f, g;
         // f's r2 holds "left" before the call of g; the stored value stays on the stack, hence
         // the pop.
         f.Str("left").StoreRegister(2).Op(kPop);
         CallFunction(f, "g").Op(kPop);
         f.Reg(2).Op(kReturn);
         // g returns the type of its own r2, then overwrites that r2 with "g"; the overwrite must
         // not leak to f or to later calls of g.
         g.Reg(2).Op(kTypeOf).Str("g").StoreRegister(2).Op(kPop).Op(kReturn);
         a.Function2("f", {}, 3, 0, f).Function2("g", {}, 3, 0, g).Str("r");
         // f() returns "left", because g's store went to g's own registers; "," is joined after
         // it.
         CallFunction(a, "f").Str(",").Op(kAdd2);
         // A fresh call of g sees an empty r2 and gives "undefined", even though the g called
         // inside f left "g" there.
         CallFunction(a, "g").Op(kAdd2).Str(",").Op(kAdd2);
         CallFunction(a, "g").Op(kAdd2).Op(kSetVariable);
       },
       "left,undefined,undefined"},
      {"a function called without an object has its timeline as this", 7,
       [](A& a) {
         A named, preloaded;
         // Reads this by name.
         named.Get("this").Op(kReturn);
         // Returns r1, which kPreloadThis fills with this.
         preloaded.Reg(1).Op(kReturn);
         a.Function("byName", {}, named);
         a.Function2("inRegister", {}, 2, kPreloadThis, preloaded);
         a.Str("r");
         CallFunction(a, "byName");
         CallFunction(a, "inRegister");
         // A strict equality of true means both ways of reading this gave the same object.
         a.Op(kStrictEquals).Op(kSetVariable);
         a.Str("r").Get("r").Str(",").Op(kAdd2);
         // Joining the timeline object to text gives its path, _level0.
         CallFunction(a, "inRegister");
         a.Op(kAdd2).Op(kSetVariable);
       },
       "true,_level0"},
      {"unknown names assigned in a function land on the timeline", 6,
       [](A& a) {
         A body;
         // leak is never declared as a local, so the assignment inside f has to fall through to
         // the timeline, where r reads it after the call.
         body.Set("leak", 9);
         a.Function("f", {}, body);
         CallFunction(a, "f").Op(kPop);
         a.Str("r").Get("leak").Op(kSetVariable);
       },
       "9"},
      {"globals are seen from everywhere", 6,
       [](A& a) {
         A body;
         body.Get("g").Op(kReturn);
         // g is made a member of _global; f then reads it by plain name, and the lookup must reach
         // the global object.
         a.Get("_global").Str("g").Num(5).Op(kSetMember);
         a.Function("f", {}, body).Str("r");
         CallFunction(a, "f");
         a.Op(kSetVariable);
       },
       "5"},
      {"constructors and prototypes", 6,
       [](A& a) {
         A ctor;
         // The constructor writes x = 5 on the new object.
         ctor.Get("this").Str("x").Num(5).Op(kSetMember);
         A get;
         // get returns this.x * 2, which is 10 for an object made by P.
         get.Get("this").Str("x").Op(kGetMember).Num(2).Op(kMultiply).Op(kReturn);
         a.Function("P", {}, ctor);
         // get is put on P.prototype, not on the object, so o reaches it through its prototype.
         a.Get("P").Str("prototype").Op(kGetMember).Str("get").Function("", {}, get).Op(kSetMember);
         // o = new P() with no arguments: the count 0, then the constructor's name.
         a.Str("o").Int(0).Str("P").Op(kNewObject).Op(kSetVariable);
         a.Str("r");
         CallMethod(a, "o", "get");
         a.Op(kSetVariable);
         // instanceof takes P from the top and o under it. StringAdd joins r's "10" and "true"
         // into "10true".
         a.Str("r").Get("r").Get("o").Get("P").Op(kInstanceOf).Op(kStringAdd).Op(kSetVariable);
       },
       "10true"},
      {"extends and super", 6,
       [](A& a) {
         A base, v1, derived, v2;
         v1.Num(1).Op(kReturn);
         // super.v() with no arguments gives B's 1; adding 10 gives 11.
         v2.Int(0).Get("super").Str("v").Op(kCallMethod).Num(10).Op(kAdd2).Op(kReturn);
         // With undefined as the method name, the call runs super itself, that is B's body on the
         // new object, which sets made. Its result is dropped.
         derived.Int(0).Get("super").Undefined().Op(kCallMethod).Op(kPop);
         // B marks the object it builds, which shows that C's constructor reached B.
         base.Get("this").Str("made").Bool(true).Op(kSetMember);
         a.Function("B", {}, base).Function("C", {}, derived);
         // Extends gives C a new prototype whose prototype is B's, so the v methods are put on the
         // two prototypes only after it.
         a.Get("C").Get("B").Op(kExtends);
         a.Get("B").Str("prototype").Op(kGetMember).Str("v").Function("", {}, v1).Op(kSetMember);
         a.Get("C").Str("prototype").Op(kGetMember).Str("v").Function("", {}, v2).Op(kSetMember);
         // o = new C() runs C's body, and C's body calls B's through super.
         a.Str("o").Int(0).Str("C").Op(kNewObject).Op(kSetVariable);
         a.Str("r");
         // o.v() finds C's v first, giving 11.
         CallMethod(a, "o", "v");
         a.Get("o").Str("made").Op(kGetMember).Op(kStringAdd);
         // "11" + "true" (o.made) + "true" (o is an instance of B through C's prototype chain).
         a.Get("o").Get("B").Op(kInstanceOf).Op(kStringAdd).Op(kSetVariable);
       },
       "11truetrue"},
      {"try, catch and finally", 6,
       [](A& a) {
         A t, c, f;
         // The throw leaves the try block at once, so the Set after it never runs.
         t.Str("boom").Op(kThrow).Set("r", "not here");
         // The catch block reads the thrown "boom" from the variable e named in Try.
         c.Str("r").Get("e").Op(kSetVariable);
         f.Str("r").Get("r").Str("!").Op(kAdd2).Op(kSetVariable);
         // The finally block runs after the catch, so r becomes "boom" + "!".
         a.Try(t, &c, &f, "e");
       },
       "boom!"},
      {"a throw crosses a call", 6,
       [](A& a) {
         A f, t, c;
         // f throws 7 from inside a call; the throw has to unwind f's frame to reach the try
         // around the call.
         f.Num(7).Op(kThrow);
         a.Function("f", {}, f);
         CallFunction(t, "f").Op(kPop);
         t.Set("r", "not here");
         // The caught value is read from register 0, where the Try below puts it: 7 + 1 = 8.
         c.Str("r").Reg(0).Num(1).Op(kAdd2).Op(kSetVariable);
         // No finally block; the empty name with register 0 makes the catch store the thrown value
         // in that register instead of in a variable.
         a.Try(t, &c, nullptr, "", 0);
       },
       "8"},
      {"an uncaught throw ends the actions", 6,
       [](A& a) { a.Set("r", "before").Str("x").Op(kThrow).Set("r", "after"); }, "before"},
      {"with reads the object's members", 6,
       [](A& a) {
         A body;
         // Inside the with block x is read by plain name, so it must come from o's members.
         body.Str("r").Get("x").Op(kSetVariable);
         // o = {x: 4}: a name and value pair, then the pair count 1.
         a.Str("o").Str("x").Num(4).Int(1).Op(kInitObject).Op(kSetVariable);
         // The object on the stack becomes the scope the body runs in.
         a.Get("o").With(body);
       },
       "4"},
      {"arrays", 6,
       [](A& a) {
         // The elements are pushed last first, so the array is [1, 2, 3].
         a.Str("a").Num(3).Num(2).Num(1).Int(3).Op(kInitArray).Op(kSetVariable);
         // push(4) makes [1, 2, 3, 4]; the new length it returns is dropped.
         CallMethod(a, "a", "push", {4}).Op(kPop);
         // join with the one argument "-" gives "1-2-3-4".
         a.Str("r").Str("-").Int(1).Get("a").Str("join").Op(kCallMethod);
         // Adding the length 4 gives "1-2-3-44".
         a.Get("a").Str("length").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
       },
       "1-2-3-44"},
      {"array sort and splice", 6,
       [](A& a) {
         // Pushed last first, so the array is [2, 10, 3].
         a.Str("a").Num(3).Num(10).Num(2).Int(3).Op(kInitArray).Op(kSetVariable);
         // sort with the option 16. The expected "2,10" only follows from numeric order [2, 3,
         // 10]; text order would give [10, 2, 3], which leaves "10,3" after the splice.
         a.Num(16).Int(1).Get("a").Str("sort").Op(kCallMethod).Op(kPop);
         // splice(1, 1) removes the one element at index 1.
         CallMethod(a, "a", "splice", {1, 1}).Op(kPop);
         a.Str("r").Get("a").Op(kToString).Op(kSetVariable);
       },
       "2,10"},
      {"strings", 6,
       [](A& a) {
         a.Str("s").Str("Hello world").Op(kSetVariable);
         // substr(5) of "Hello world" is " world".
         a.Str("r").Num(5).Int(1).Get("s").Str("substr").Op(kCallMethod);
         // Joined with "HELLO WORLD" from toUpperCase().
         a.Int(0).Get("s").Str("toUpperCase").Op(kCallMethod).Op(kAdd2);
         // indexOf("o") finds the first o at index 4.
         a.Str("o").Int(1).Get("s").Str("indexOf").Op(kCallMethod).Op(kAdd2);
         // Then the length, 11.
         a.Get("s").Str("length").Op(kGetMember).Op(kAdd2);
         // split(" ") makes two parts, so the last thing joined is 2: " worldHELLO WORLD" + "4" +
         // "11" + "2".
         a.Str(" ").Int(1).Get("s").Str("split").Op(kCallMethod).Str("length").Op(kGetMember).Op(kAdd2);
         a.Op(kSetVariable);
       },
       " worldHELLO WORLD4112"},
      {"math", 6,
       [](A& a) {
         // Pushed last first, so max receives 3, 9, 2 and gives 9.
         a.Str("r").Num(2).Num(9).Num(3).Int(3).Get("Math").Str("max").Op(kCallMethod);
         // floor(-1.5) rounds down to -2, so the sum is 9 - 2 = 7.
         a.Num(-1.5).Int(1).Get("Math").Str("floor").Op(kCallMethod).Op(kAdd2).Op(kSetVariable);
       },
       "7"},
      {"number to other bases", 6,
       [](A& a) {
         // Number is called as a plain function with 255; n holds its result.
         a.Str("n").Num(255).Int(1).Str("Number").Op(kCallFunction).Op(kSetVariable);
         a.Str("r");
         // toString(16) writes 255 in base 16, "ff".
         CallMethod(a, "n", "toString", {16});
         a.Op(kSetVariable);
       },
       "ff"},
      {"call and apply", 6,
       [](A& a) {
         A f;
         // The function returns this.k + a, so the value passed as this matters.
         f.Get("this").Str("k").Op(kGetMember).Get("a").Op(kAdd2).Op(kReturn);
         a.Function("f", {"a"}, f);
         a.Str("o").Str("k").Num(1).Int(1).Op(kInitObject).Op(kSetVariable);
         // f.call(o, 2): 2 is pushed before o, so o is the first argument and becomes this, and a
         // = 2, giving 1 + 2 = 3.
         a.Str("r").Num(2).Get("o").Int(2).Get("f").Str("call").Op(kCallMethod);
         // f.apply(o, [3]) spreads the one-element array into a = 3, giving 1 + 3 = 4. The sum of
         // both is 7.
         a.Num(3).Int(1).Op(kInitArray).Get("o").Int(2).Get("f").Str("apply").Op(kCallMethod);
         a.Op(kAdd2).Op(kSetVariable);
       },
       "7"},
      {"enumerate and delete", 6,
       [](A& a) {
         a.Str("o").Str("x").Num(1).Str("y").Num(2).Int(2).Op(kInitObject).Op(kSetVariable);
         // delete on o's member y; its result is dropped.
         a.Get("o").Str("y").Op(kDelete).Op(kPop);
         // r starts as the empty string so that the keys are joined as text.
         a.Set("r", "");
         // Enumerate2 puts o's keys on the stack above an end mark of null.
         a.Get("o").Op(kEnumerate2);
         // StoreRegister keeps the key on the stack for the comparison with null; at the end mark
         // the loop jumps out, and the comparison has taken the key in either case.
         a.Label("loop").StoreRegister(0).Null().Op(kEquals2).If("done");
         // The key saved in register 0 is joined to r; only x is left, so r is "x".
         a.Str("r").Get("r").Reg(0).Op(kAdd2).Op(kSetVariable).Jump("loop");
         a.Label("done");
       },
       "x"},
      {"hasOwnProperty and the prototype", 6,
       [](A& a) {
         a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
         // toString is inherited, not o's own, so hasOwnProperty gives false.
         a.Str("r").Str("toString").Int(1).Get("o").Str("hasOwnProperty").Op(kCallMethod);
         // Through the prototype, o.toString is still a function: "false" + "function".
         a.Get("o").Str("toString").Op(kGetMember).Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
       },
       "falsefunction"},
      {"paths reach clips and their variables", 6,
       [](A& a) {
         // The slash path "/:v" writes v on the root timeline.
         a.Set("/:v", 3);
         // _root.v and _level0.v both name that variable, 3 + 3 = 6; the root's target path is
         // then joined as text.
         a.Str("r").Get("_root.v").Get("_level0.v").Op(kAdd2).Get("_root").Op(kTargetPath);
         a.Op(kAdd2).Op(kSetVariable);
       },
       "6_level0"},
  };
  ExpectCases(cases);
}

// Clips driven by actions: made, moved each frame by their handlers, removed.
TEST(SwfActionTest, MovieClipsAsObjects) {
  // Sprite 2 (a 20 x 20 square), exported as "box".
  auto film = [](const A& first, const A& later) {
    // Version 6, a 200 by 200 stage.
    TMovieWriter w(6, Stage(200, 200), 10);
    // Shape 1 spans 400 twips a side, 20 pixels at 20 twips a pixel, filled red.
    w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0xFF0000FF)));
    TTagList inner;
    // Sprite 2 shows the square in each of its two frames.
    inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    inner.ShowFrame();
    inner.ShowFrame();
    w.Tag(39, DefineSprite(2, 2, inner.Finish()));
    TBitWriter ex;
    // The export tag's body is a count, then each id with its name: one entry, id 2 named "box".
    ex.U16(1);
    ex.U16(2);
    ex.String("box");
    w.Tag(56, ex.Take());
    // Sprite 2 placed at the stage's origin and named s, so scripts reach it as s.
    TPlace s = PlaceAt(1, 2, 0, 0);
    s.Name = "s";
    w.Tag(26, PlaceObject2(s));
    // Frame 1 holds the first script and frame 2 the later one; the two empty frames after them
    // leave room for the steps taken below.
    w.Tag(12, first.Finish());
    w.ShowFrame();
    w.Tag(12, later.Finish());
    w.ShowFrame();
    w.ShowFrame();
    w.ShowFrame();
    return w.Finish(false);
  };
  A first, later;
  // s.onEnterFrame = function () { this._x += 10; }
  A move;
  // The target and the name _x go in before the old _x is read, so SetMember finds them under the
  // sum: this._x = this._x + 10.
  move.Get("this").Str("_x").Get("this").Str("_x").Op(kGetMember).Num(10).Op(kAdd2).Op(kSetMember);
  // The handler is a member of s set from frame 1, so it runs on each entered frame from then on.
  first.Get("s").Str("onEnterFrame").Function("", {}, move).Op(kSetMember);
  // b = attachMovie("box", "b", 5); b._y = 30; d = s.duplicateMovieClip("d", 6);
  first.Str("bb").Num(5).Str("b").Str("box").Int(3).Get("_root").Str("attachMovie").Op(kCallMethod).Op(kSetVariable);
  // Moving b down to y 30 places it away from s at the origin.
  first.Get("bb").Str("_y").Num(30).Op(kSetMember);
  // s copied as d at depth 6, kept as dd.
  first.Str("dd").Num(6).Str("d").Int(2).Get("s").Str("duplicateMovieClip").Op(kCallMethod).Op(kSetVariable);
  // made = path of b + "," + path of d.
  first.Str("made").Get("bb").Op(kTargetPath).Str(",").Op(kAdd2).Get("dd").Op(kTargetPath).Op(kAdd2).Op(kSetVariable);
  // getDepth of the attached clip gives the depth 5 it was attached at.
  first.Str("depth").Int(0).Get("bb").Str("getDepth").Op(kCallMethod).Op(kSetVariable);
  // Read by b's own name, the box's width is 20 pixels.
  first.Str("width").Get("b").Str("_width").Op(kGetMember).Op(kSetVariable);
  // A clip duplicated onto its own depth takes the place (and the position) of the one it copies.
  first.Str("ee").Num(5).Str("e").Int(2).Get("bb").Str("duplicateMovieClip").Op(kCallMethod).Op(kSetVariable);
  // e took b's depth 5 and its y of 30.
  first.Str("ey").Get("ee").Str("_y").Op(kGetMember).Op(kSetVariable);
  // The film stays in frame 1 until Play is called below.
  first.Op(kStop);
  // Runs in frame 2 and removes d.
  later.Int(0).Get("dd").Str("removeMovieClip").Op(kCallMethod).Op(kPop);
  // Once removed, the path _root.d names nothing, so its type is undefined.
  later.Str("gone").Get("_root.d").Op(kTypeOf).Op(kSetVariable);
  TSwfFilm p;
  // Load runs frame 1's script; the values below are read before any step.
  ASSERT_TRUE(p.Load(film(first, later)));
  EXPECT_EQ(p.GetVariable("made"), "_level0.b,_level0.d");
  EXPECT_EQ(p.GetVariable("depth"), "5");
  EXPECT_EQ(p.GetVariable("width"), "20");
  EXPECT_EQ(p.GetVariable("ey"), "30");
  EXPECT_EQ(p.GetVariable("e._name"), "e");
  auto px = Render(p, 200, 200);
  // Pixel (5, 35) lies in the clip now at depth 5, which covers x 0..20 and y 30..50.
  EXPECT_EQ(px[35 * 200 + 5] & 0xFFFFFF, 0xFF0000u) << "the attached box at y 30";
  // Three steps run s's handler three times: 0 + 10 + 10 + 10 = 30.
  p.Play();
  p.StepFrame();
  p.StepFrame();
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("s._x"), "30");
  EXPECT_EQ(p.GetVariable("gone"), "undefined");
  px = Render(p, 200, 200);
  // s now covers x 30..50, so (35, 5) is red and (5, 5), which s covered before, is not.
  EXPECT_EQ(px[5 * 200 + 35] & 0xFFFFFF, 0xFF0000u) << "the sprite moved right";
  EXPECT_NE(px[5 * 200 + 5] & 0xFFFFFF, 0xFF0000u);
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// Event actions of placed sprites, initialising actions, and clips that answer the pointer.
TEST(SwfActionTest, ClipEventsAndPointerHandlers) {
  // Each counter script raises a root variable through a "/:" path; in these version 6 films the
  // first increment from unset gives 1, as the expectations below show.
  auto count = [](const std::string& name) {
    A a;
    a.Str("/:" + name).Get("/:" + name).Op(kIncrement).Op(kSetVariable);
    return a.Finish();
  };
  TMovieWriter w(6, Stage(100, 100), 10);
  // Shape 1, the red 20 pixel square, again.
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0xFF0000FF)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  // Sprite 2 with a single frame.
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  // The first of three initialising tags for sprite 2, in frame 1 before and after the script and
  // in frame 2, which still leave inits at 1.
  w.Tag(59, DoInitAction(2, count("inits")));
  TPlace c = PlaceAt(1, 2, 0, 0);
  c.Name = "c";
  // c is placed with event actions. Each event flag is paired with the counter named after its
  // event, so the counters show which events fired.
  w.Tag(26, PlaceObject2Events(c, {{0x01, count("loads")},
                                   {0x02, count("frames")},
                                   {0x10, count("downs")},
                                   {0x400, count("presses")},
                                   {0x800, count("releases")}}));
  // b is placed at 1000 twips a side, that is (50, 50), with no event actions of its own.
  TPlace b = PlaceAt(2, 2, 1000, 1000);
  b.Name = "b";
  w.Tag(26, PlaceObject2(b));
  A script;
  A release, outside, over;
  // onRelease writes the _name of the clip it runs on, so "b" shows it ran on b.
  release.Str("/:clicked").Get("this").Str("_name").Op(kGetMember).Op(kSetVariable);
  outside.Str("/:outside").Num(1).Op(kSetVariable);
  over.Str("/:over").Get("/:over").Op(kIncrement).Op(kSetVariable);
  // The pointer handlers are members set on b from frame 1's script, unlike c's placed events.
  script.Get("b").Str("onRelease").Function("", {}, release).Op(kSetMember);
  script.Get("b").Str("onReleaseOutside").Function("", {}, outside).Op(kSetMember);
  script.Get("b").Str("onRollOver").Function("", {}, over).Op(kSetMember);
  w.Tag(12, script.Finish());
  w.Tag(59, DoInitAction(2, count("inits")));
  w.ShowFrame();
  w.Tag(59, DoInitAction(2, count("inits")));
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  // inits has to stay 1 even though the tag came twice in frame 1.
  EXPECT_EQ(p.GetVariable("inits"), "1") << "once, however often the tag comes";
  EXPECT_EQ(p.GetVariable("loads"), "1");
  // Two steps bring two enter-frame events, so frames reaches 2.
  p.StepFrame();
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("frames"), "2");
  EXPECT_EQ(p.GetVariable("inits"), "1");
  Render(p, 100, 100);
  // On c: mouse down reaches every clip's handler, press and release c's own.
  p.MouseMove(5, 5);
  p.MouseButton(true);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("downs"), "1");
  EXPECT_EQ(p.GetVariable("presses"), "1");
  EXPECT_EQ(p.GetVariable("releases"), "1");
  // Off both, a press is c's mouse down only.
  p.MouseMove(95, 5);
  p.MouseButton(true);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("downs"), "2");
  EXPECT_EQ(p.GetVariable("presses"), "1");
  // On b: over, then a click.
  p.MouseMove(55, 55);
  EXPECT_EQ(p.GetVariable("over"), "1");
  p.MouseButton(true);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("clicked"), "b");
  // Pressed on b and released off it.
  p.MouseButton(true);
  p.MouseMove(95, 95);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("outside"), "1");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

TEST(SwfActionTest, IntervalsRunOnTheFilmsTime) {
  A tick;
  tick.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
  A a;
  a.Set("n", 0);
  // setInterval(function, 100): the period is pushed before the function, so the function is the
  // first argument. The returned id is kept in id.
  a.Str("id").Num(100).Function("", {}, tick).Int(2).Str("setInterval").Op(kCallFunction).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(6, a, 1)));
  // Ten advances of 50 ms make 500 ms of film time, or five ticks of a 100 ms interval.
  for (int i = 0; i < 10; ++i) p.Advance(50);
  EXPECT_EQ(p.GetVariable("n"), "5");
}

TEST(SwfActionTest, TimersRunAsOftenAsTheirPeriodBetweenFrames) {
  A addN, addM;
  // Two counters, so the interval and the timeouts can be told apart.
  addN.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
  addM.Str("m").Get("m").Op(kIncrement).Op(kSetVariable);
  A a;
  a.Set("n", 0).Set("m", 0);
  // Four times a frame at 10 frames a second.
  a.Str("every").Num(25).Function("", {}, addN).Int(2).Str("setInterval").Op(kCallFunction).Op(kSetVariable);
  // The 50 ms timeout falls inside the first 100 ms and fires once.
  a.Str("once").Num(50).Function("", {}, addM).Int(2).Str("setTimeout").Op(kCallFunction).Op(kSetVariable);
  // Cleared before it is due.
  a.Str("gone").Num(30).Function("", {}, addM).Int(2).Str("setTimeout").Op(kCallFunction).Op(kSetVariable);
  // The id kept in gone is handed to clearTimeout; its result is dropped.
  a.Get("gone").Int(1).Str("clearTimeout").Op(kCallFunction).Op(kPop);
  // Without a period: nothing is set and no id is used up.
  a.Str("none").Function("", {}, addM).Int(1).Str("setInterval").Op(kCallFunction).Op(kSetVariable);
  // none stays undefined, since setInterval without a period returns nothing.
  a.Str("noneType").Get("none").Op(kTypeOf).Op(kSetVariable);
  // The 1000 ms timeout is not due within the 200 ms advanced, so m stays 1.
  a.Str("last").Num(1000).Function("", {}, addM).Int(2).Str("setTimeout").Op(kCallFunction).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(7, a, 1)));
  // Ticks at 25, 50, 75 and 100 ms give n = 4.
  p.Advance(100);
  EXPECT_EQ(p.GetVariable("n"), "4");
  EXPECT_EQ(p.GetVariable("m"), "1");
  p.Advance(100);
  // Another 100 ms adds four more ticks, 8, and no timeout is due.
  EXPECT_EQ(p.GetVariable("n"), "8");
  EXPECT_EQ(p.GetVariable("m"), "1");
  EXPECT_EQ(p.GetVariable("noneType"), "undefined");
  // The ids run 1, 2, 3 for every, once and gone; none took none, so last gets 4.
  EXPECT_EQ(p.GetVariable("every"), "1");
  EXPECT_EQ(p.GetVariable("once"), "2");
  EXPECT_EQ(p.GetVariable("last"), "4");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A 200 x 200 film: sprite 2 (a red 20 x 20 square) exported as "box" and placed as "s" at
// (50, 40); sound 3 (a tenth of a second of level 8000 at 44100 Hz) exported as "beep"; the
// script in the first frame, then the later scripts one frame each.
Bytes ObjectsFilm(uint8_t version, const A& script, const std::vector<A>& later = {}) {
  // Version as given, a 200 by 200 stage.
  TMovieWriter w(version, Stage(200, 200), 10);
  w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0xFF0000FF)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  // Sprite 2 holds the square in one frame.
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  Bytes level;
  // 4410 16-bit samples, low byte first, each 8000; at 44100 Hz that is a tenth of a second.
  for (int i = 0; i < 4410; ++i) {
    level.push_back(static_cast<uint8_t>(8000 & 0xFF));
    level.push_back(static_cast<uint8_t>(8000 >> 8));
  }
  w.Tag(14, DefineSound(3, 3, 3, true, false, 4410, level));
  // The export tag's body is a count of 2, then id 2 as "box" and id 3 as "beep".
  TBitWriter ex;
  ex.U16(2);
  ex.U16(2);
  ex.String("box");
  ex.U16(3);
  ex.String("beep");
  w.Tag(56, ex.Take());
  // 1000 and 800 twips put s at (50, 40) in pixels, so it covers x 50..70 and y 40..60.
  TPlace s = PlaceAt(1, 2, 1000, 800);
  s.Name = "s";
  w.Tag(26, PlaceObject2(s));
  w.Tag(12, script.Finish());
  w.ShowFrame();
  // Each later script gets a frame of its own after the first, in the order given.
  for (const A& a : later) {
    w.Tag(12, a.Finish());
    w.ShowFrame();
  }
  // One empty frame more at the end.
  w.ShowFrame();
  return w.Finish(false);
}

// o.method(args...): the arguments pushed by the caller, last first, then their count.
A& Method(A& a, const std::string& object, const std::string& method, int32_t count) {
  // Only the count, object and name are pushed here; the caller has already pushed the arguments,
  // last first.
  return a.Int(count).Get(object).Str(method).Op(kCallMethod);
}

// name = new Ctor(args...), the arguments pushed by the caller.
A& New(A& a, const std::string& ctor, int32_t count) { return a.Int(count).Str(ctor).Op(kNewObject); }

// r = a, b, c ... joined by commas: each part pushed by one function.
std::function<void(A&)> Parts(std::vector<std::function<void(A&)>> parts) {
  // The closure keeps its own copy of the parts, so the vector can go once Parts returns.
  return [parts](A& a) {
    a.Str("r");
    for (size_t i = 0; i < parts.size(); ++i) {
      // From the second part on, "," is joined to what came before and the part's value is then
      // added: for three parts, ((a + ",") + b + ",") + c.
      if (i) a.Str(",").Op(kAdd2);
      parts[i](a);
      // The part's own pushes sit above the joined text, so this add appends the part.
      if (i) a.Op(kAdd2);
    }
    a.Op(kSetVariable);
  };
}

std::function<void(A&)> Member(const std::string& object, const std::string& member) {
  // Pushes object.member, read at the time the script runs.
  return [=](A& a) { a.Get(object).Str(member).Op(kGetMember); };
}

std::function<void(A&)> Call0(const std::string& object, const std::string& method) {
  // A method call with no arguments: the count 0, then the object and the name.
  return [=](A& a) { Method(a, object, method, 0); };
}

// The keys an enumeration of o gives, one after the other.
void EnumerateInto(A& a, const std::string& object, const std::string& into) {
  // into starts as the empty string, so keys are joined as text without separators.
  a.Set(into, "");
  a.Get(object).Op(kEnumerate2);
  // The null that Enumerate2 puts under the keys ends the loop; register 0 keeps each key after
  // the comparison with null has taken it.
  a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
  // Joins the key to into and goes round again.
  a.Str(into).Get(into).Reg(0).Op(kAdd2).Op(kSetVariable).Jump("next");
  a.Label("done");
}

// The built-in objects' main methods, each script's result in "r"; some also draw.
TEST(SwfActionTest, BuiltInObjects) {
  // A case that also checks the picture sets a pixel and the colour it should have; the others
  // leave x at -1.
  struct TObjectCase {
    const char* name;
    std::function<void(A&)> script;
    const char* expected;
    int x = -1, y = -1;  // a pixel of the picture after the script, and its colour
    // Compared channel by channel, red, green and blue, within 2 of the rendered pixel.
    uint32_t rgb = 0;
  };
  // Attaches the exported "box" under name at depth on the root, then moves it to x, y in pixels.
  auto box = [](A& a, const std::string& name, int depth, double x, double y) {
    a.Num(depth).Str(name).Str("box");
    Method(a, "_root", "attachMovie", 3).Op(kPop);
    // The attached clip is reached by name, after attachMovie has made it.
    a.Get(name).Str("_x").Num(x).Op(kSetMember).Get(name).Str("_y").Num(y).Op(kSetMember);
  };
  // Makes c_<clip> = new Color(clip) and sets its colour, so a later script can reach the Color by
  // that name.
  auto setRgb = [](A& a, const std::string& clip, double rgb) {
    a.Str("c_" + clip).Get(clip);
    New(a, "Color", 1).Op(kSetVariable);
    a.Num(rgb);
    Method(a, "c_" + clip, "setRGB", 1).Op(kPop);
  };
  // r = xMin,xMax,yMin,yMax of the bounds object b, in that order.
  auto bounds = [](const std::string& b) {
    return Parts({Member(b, "xMin"), Member(b, "xMax"), Member(b, "yMin"), Member(b, "yMax")});
  };
  // Each script runs in frame 1 of ObjectsFilm, where s is the 20 pixel square at (50, 40).
  const TObjectCase cases[] = {
      {"Color.setRGB and getRGB",
       [&](A& a) {
         // s is given 0x336699, so the pixel at (55, 45) inside it checks the colour.
         setRgb(a, "s", 0x336699);
         a.Str("r").Num(16).Int(1);
         // getRGB's number written in base 16 gives "336699".
         Method(a, "c_s", "getRGB", 0).Str("toString").Op(kCallMethod).Op(kSetVariable);
       },
       "336699", 55, 45, 0x336699},
      {"Color.setTransform and getTransform",
       [](A& a) {
         a.Str("c").Get("s");
         New(a, "Color", 1).Op(kSetVariable);
         // Red at 50 per cent plus 100, green at 100 per cent plus 20. On the red square red
         // becomes 255 * 0.5 + 100 = 227.5, about 0xE3, and green becomes 0 + 20 = 0x14. Blue is
         // untouched; its multiplier reads back as 100.
         a.Str("ra").Num(50).Str("rb").Num(100).Str("ga").Num(100).Str("gb").Num(20).Int(4).Op(kInitObject);
         Method(a, "c", "setTransform", 1).Op(kPop);
         a.Str("t");
         Method(a, "c", "getTransform", 0).Op(kSetVariable);
         Parts({Member("t", "ra"), Member("t", "rb"), Member("t", "ga"), Member("t", "gb"), Member("t", "ba")})(a);
       },
       "50,100,100,20,100", 55, 45, 0xE31400},
      {"Color keeps its target as given and finds the clip by its path at each call",
       [](A& a) {
         // The target is the text "s", not the clip; it is kept as given and looked up at each
         // call.
         a.Str("c").Str("s");
         New(a, "Color", 1).Op(kSetVariable);
         a.Num(0x336699);
         Method(a, "c", "setRGB", 1).Op(kPop);
         // A Color on the number 4 keeps 4 as its target, but that finds no clip, so its getRGB
         // gives undefined.
         a.Str("n").Num(4);
         New(a, "Color", 1).Op(kSetVariable);
         a.Str("g").Num(16).Int(1);
         Method(a, "c", "getRGB", 0).Str("toString").Op(kCallMethod).Op(kSetVariable);
         Parts({Member("c", "target"), Member("n", "target"), [](A& b) { b.Get("g"); },
                [](A& b) { Method(b, "n", "getRGB", 0).Op(kTypeOf); }})(a);
       },
       "s,4,336699,undefined", 55, 45, 0x336699},
      {"Color's multipliers and offsets are kept in 16 bits, wrapping",
       [](A& a) {
         a.Str("c").Get("s");
         New(a, "Color", 1).Op(kSetVariable);
         // In SWF's 8.8 fixed-point colour transform, 12800 per cent is 32768, one past the top of
         // a signed 16-bit value. It wraps to -32768, read back as -12800. 65536 + 7 keeps only
         // its low 16 bits, 7.
         a.Str("aa").Num(12800).Str("rb").Num(65536 + 7).Int(2).Op(kInitObject);
         Method(a, "c", "setTransform", 1).Op(kPop);
         a.Str("t");
         Method(a, "c", "getTransform", 0).Op(kSetVariable);
         Parts({Member("s", "_alpha"), Member("t", "aa"), Member("t", "rb")})(a);
       },
       "-12800,-12800,7"},
      {"Color called without new makes nothing",
       [](A& a) {
         // Called without new, Color gives undefined.
         a.Str("r").Get("s").Int(1).Str("Color").Op(kCallFunction).Op(kTypeOf).Op(kSetVariable);
       },
       "undefined"},
      {"Date parts in local time",
       [](A& a) {
         a.Str("d");
         // Pushed last first, so the arguments are 2005, 0, 15, 10, 30, 5, 250: 15 January 2005, a
         // Saturday, hence getDay 6.
         for (double v : {250.0, 5.0, 30.0, 10.0, 15.0, 0.0, 2005.0}) a.Num(v);
         a.Int(7).Str("Date").Op(kNewObject).Op(kSetVariable);
         Parts({Call0("d", "getFullYear"), Call0("d", "getMonth"), Call0("d", "getDate"),
                Call0("d", "getDay"), Call0("d", "getHours"), Call0("d", "getMinutes"),
                Call0("d", "getSeconds"), Call0("d", "getMilliseconds")})(a);
       },
       "2005,0,15,6,10,30,5,250"},
      {"Date of a two-digit year, its day past the month's end",
       [](A& a) {
         // The arguments 99, 0, 32: 99 reads as 1999, and day 32 of January carries over to 1
         // February, month 1.
         a.Str("d").Num(32).Num(0).Num(99);
         a.Int(3).Str("Date").Op(kNewObject).Op(kSetVariable);
         Parts({Call0("d", "getFullYear"), Call0("d", "getMonth"), Call0("d", "getDate")})(a);
       },
       "1999,1,1"},
      {"Date from milliseconds, and of no number: the year read as the lowest integer",
       [](A& a) {
         // A single number is taken as milliseconds and read back unchanged by getTime.
         a.Str("d").Num(1.5e12);
         New(a, "Date", 1).Op(kSetVariable);
         // The arguments are "x", 1: a year that is no number reads back as the lowest 32-bit
         // integer.
         a.Str("e").Num(1).Str("x");
         New(a, "Date", 2).Op(kSetVariable);
         Parts({Call0("d", "getTime"), Call0("e", "getFullYear")})(a);
       },
       "1500000000000,-2147483648"},
      {"AsBroadcaster sends a message to each listener once, and hides its members",
       [](A& a) {
         a.Str("o");
         New(a, "Object", 0).Op(kSetVariable);
         a.Get("o");
         // initialize on o gives it the broadcaster's methods and its listener list.
         Method(a, "AsBroadcaster", "initialize", 1).Op(kPop);
         a.Str("l");
         New(a, "Object", 0).Op(kSetVariable);
         A hit;
         hit.Str("got").Get("x").Op(kSetVariable);
         a.Get("l").Str("hit").Function("", {"x"}, hit).Op(kSetMember);
         // The same listener added twice is kept once, so the list's length is 1.
         for (int i = 0; i < 2; ++i) {
           a.Get("l");
           Method(a, "o", "addListener", 1).Op(kPop);
         }
         // broadcastMessage("hit", 5) calls l.hit(5), which sets got to 5.
         a.Num(5).Str("hit");
         Method(a, "o", "broadcastMessage", 2).Op(kPop);
         a.Str("count").Get("o").Str("_listeners").Op(kGetMember).Str("length").Op(kGetMember).Op(kSetVariable);
         a.Str("removed").Get("l");
         // The first removal finds l and gives true; the second finds nothing and gives false.
         Method(a, "o", "removeListener", 1).Op(kSetVariable);
         a.Str("removedAgain").Get("l");
         Method(a, "o", "removeListener", 1).Op(kSetVariable);
         // No key is found on o, so the members initialize added are hidden, and keys stays empty.
         EnumerateInto(a, "o", "keys");
         Parts({[](A& b) { b.Get("got"); }, [](A& b) { b.Get("count"); }, [](A& b) { b.Get("removed"); },
                [](A& b) { b.Get("removedAgain"); }, [](A& b) { b.Get("keys"); }})(a);
       },
       "5,1,true,false,"},
      {"watch keeps what its function returns until unwatch",
       [](A& a) {
         a.Str("o");
         New(a, "Object", 0).Op(kSetVariable);
         a.Get("o").Str("v").Num(3).Op(kSetMember);
         A clamp;
         // The watcher keeps the old value it is handed in seen, 3.
         clamp.Str("seen").Get("old").Op(kSetVariable);
         clamp.Get("max").Get("nv");
         // Returns min(nv, max); for 50 with max 10 the member keeps 10.
         Method(clamp, "Math", "min", 2).Op(kReturn);
         a.Str("bad").Num(1).Str("v");
         // The second argument 1 is no function, so watch gives false.
         Method(a, "o", "watch", 2).Op(kSetVariable);
         // watch("v", clamp, 10): the 10 reaches clamp as its fourth parameter, max.
         a.Str("w").Num(10).Function("", {"name", "old", "nv", "max"}, clamp).Str("v");
         Method(a, "o", "watch", 3).Op(kSetVariable);
         a.Get("o").Str("v").Num(50).Op(kSetMember);
         a.Str("clamped").Get("o").Str("v").Op(kGetMember).Op(kSetVariable);
         a.Str("u").Str("v");
         Method(a, "o", "unwatch", 1).Op(kSetVariable);
         // After unwatch, 60 is stored as written.
         a.Get("o").Str("v").Num(60).Op(kSetMember);
         a.Str("again").Str("v");
         // Nothing is left to remove, so the second unwatch gives false.
         Method(a, "o", "unwatch", 1).Op(kSetVariable);
         Parts({[](A& b) { b.Get("bad"); }, [](A& b) { b.Get("w"); }, [](A& b) { b.Get("seen"); },
                [](A& b) { b.Get("clamped"); }, [](A& b) { b.Get("u"); }, Member("o", "v"),
                [](A& b) { b.Get("again"); }})(a);
       },
       "false,true,3,10,true,60,false"},
      {"a watcher's throw reaches the assignment's try and leaves the member undefined",
       [](A& a) {
         a.Str("o");
         New(a, "Object", 0).Op(kSetVariable);
         A boom;
         // The watcher throws instead of returning a value.
         boom.Str("too big").Op(kThrow);
         a.Function("", {}, boom).Str("v");
         Method(a, "o", "watch", 2).Op(kPop);
         A t, c;
         // The assignment calls the watcher, whose throw leaves the try block here, so after is
         // never set.
         t.Get("o").Str("v").Num(50).Op(kSetMember);
         t.Set("after", "not here");
         c.Str("caught").Get("e").Op(kSetVariable);
         a.Try(t, &c, nullptr, "e");
         // The member never got a value: the throw stopped the assignment.
         a.Str("kind").Get("o").Str("v").Op(kGetMember).Op(kTypeOf).Op(kSetVariable);
         Parts({[](A& b) { b.Get("caught"); }, [](A& b) { b.Get("kind"); },
                [](A& b) { b.Get("after"); }})(a);
       },
       "too big,undefined,undefined"},
      {"Array holes and null join by name",
       [](A& a) {
         // new Array(2) makes two empty slots.
         a.Str("h").Num(2);
         New(a, "Array", 1).Op(kSetVariable);
         // Writing index 3 stretches the array to four; index 2 is a hole, index 3 holds null.
         a.Get("h").Num(3).Null().Op(kSetMember);
         a.Str("r").Str("-").Int(1).Get("h").Str("join").Op(kCallMethod).Op(kSetVariable);
       },
       "undefined-undefined-undefined-null"},
      {"Stage size, read-only",
       [](A& a) {
         // The write to the stage's width is ignored, so both sizes still read 200.
         a.Get("Stage").Str("width").Num(5).Op(kSetMember);
         Parts({Member("Stage", "width"), Member("Stage", "height")})(a);
       },
       "200,200"},
      {"ASSetPropFlags hides a member from enumeration",
       [](A& a) {
         a.Str("o").Str("a").Num(1).Str("b").Num(2).Str("c").Num(3).Int(3).Op(kInitObject).Op(kSetVariable);
         // ASSetPropFlags(o, "a", 1): pushed last first under the count 3. The flag 1 hides a from
         // enumeration.
         a.Num(1).Str("a").Get("o").Int(3).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
         EnumerateInto(a, "o", "keys");
         // keys is the text of the two names left, so its length is 2 and it holds no "a", while
         // o.a still reads 1.
         Parts({Member("keys", "length"),
                [](A& b) { b.Str("a").Int(1).Get("keys").Str("indexOf").Op(kCallMethod); },
                Member("o", "a")})(a);
       },
       "2,-1,1"},
      {"ASSetPropFlags protects from delete and from writing, and lifts it",
       [](A& a) {
         a.Str("o").Str("b").Num(2).Str("c").Num(3).Int(2).Op(kInitObject).Op(kSetVariable);
         // The flag 2 on b keeps delete from removing it: gone is false and o.b stays 2.
         a.Num(2).Str("b").Int(1).Op(kInitArray).Get("o").Int(3).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
         a.Str("gone").Get("o").Str("b").Op(kDelete).Op(kSetVariable);
         // With null as the names, the flag 4 reaches every member, and the write of 9 to c is
         // ignored.
         a.Num(4).Null().Get("o").Int(3).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
         a.Get("o").Str("c").Num(9).Op(kSetMember);
         a.Str("kept").Get("o").Str("c").Op(kGetMember).Op(kSetVariable);
         // The fourth argument 4 clears that flag on c, so the next write of 9 holds.
         a.Num(4).Num(0).Str("c").Get("o").Int(4).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
         a.Get("o").Str("c").Num(9).Op(kSetMember);
         Parts({[](A& b) { b.Get("gone"); }, Member("o", "b"), [](A& b) { b.Get("kept"); }, Member("o", "c")})(a);
       },
       "false,2,3,9"},
      {"swapDepths with a clip and with a depth, and the drawing order",
       [&](A& a) {
         // Both boxes sit at (100, 100), so only the upper one shows at (105, 105).
         box(a, "red", 1, 100, 100);
         box(a, "blue", 2, 100, 100);
         setRgb(a, "blue", 0x0000FF);
         a.Get("blue");
         // red and blue trade depths: red now at 2, blue at 1.
         Method(a, "red", "swapDepths", 1).Op(kPop);
         a.Str("d");
         Call0("red", "getDepth")(a);
         a.Op(kSetVariable);
         Parts({[](A& b) { b.Get("d"); }, Call0("blue", "getDepth")})(a);
         a.Num(10);
         // blue is moved to depth 10, above red, so the pixel at (105, 105) is blue.
         Method(a, "blue", "swapDepths", 1).Op(kPop);
         a.Str("r").Get("r").Str(",").Op(kAdd2);
         Call0("blue", "getDepth")(a);
         // "2,1" + "," + 10.
         a.Op(kAdd2).Op(kSetVariable);
       },
       "2,1,10", 105, 105, 0x0000FF},
      {"hitTest of points on the stage",
       [](A& a) {
         auto hit = [](double x, double y) {
           // Pushes y then x, so hitTest receives x, y.
           return [=](A& b) { b.Num(y).Num(x); Method(b, "s", "hitTest", 2); };
         };
         // s covers 50..70 by 40..60: (55, 45) and (69, 59) are inside, (10, 10) and (71, 45) are
         // not.
         Parts({hit(55, 45), hit(10, 10), hit(69, 59), hit(71, 45)})(a);
       },
       "true,false,true,false"},
      {"hitTest of points by the shape, not only by the box",
       [](A& a) {
         // Turned a quarter right angle about its corner: a diamond in a wider box.
         a.Get("s").Str("_rotation").Num(45).Op(kSetMember);
         auto hit = [](double x, double y, bool shape) {
           // The third argument asks whether the test uses the shape rather than the bounding box.
           return [=](A& b) { b.Bool(shape).Num(y).Num(x); Method(b, "s", "hitTest", 3); };
         };
         // Turned 45 degrees about (50, 40), the square's corners lie at about (50, 40), (64.1,
         // 54.1), (50, 68.3) and (35.9, 54.1). (37, 42) is inside the box but outside the diamond;
         // (50, 54) is inside; at y 66 the diamond spans only about 47.7..52.3, so (63, 66) is
         // outside.
         Parts({hit(37, 42, false), hit(37, 42, true), hit(50, 54, true), hit(63, 66, true)})(a);
       },
       "true,false,true,false"},
      {"hitTest of clips, by reference and by path",
       [&](A& a) {
         // near covers 60..80 by 50..70 and overlaps s; far, at (150, 150), does not.
         box(a, "near", 3, 60, 50);
         box(a, "far", 4, 150, 150);
         auto hit = [](const std::string& other, bool path) {
           return [=](A& b) {
             // A clip is passed either as the object or as the text of its path.
             if (path) b.Str(other); else b.Get(other);
             Method(b, "s", "hitTest", 1);
           };
         };
         Parts({hit("near", false), hit("far", false), hit("_root.near", true), hit("_root.far", true)})(a);
       },
       "true,false,true,false"},
      {"getBounds in the clip's own space",
       [&](A& a) {
         a.Str("b");
         Method(a, "s", "getBounds", 0).Op(kSetVariable);
         // In its own space the square spans 0..20 on both axes.
         bounds("b")(a);
       },
       "0,20,0,20"},
      {"getBounds in the stage's and in another clip's space",
       [&](A& a) {
         box(a, "other", 3, 60, 50);
         a.Str("b").Get("_root");
         // In the root's space s spans 50..70 by 40..60.
         Method(a, "s", "getBounds", 1).Op(kSetVariable);
         a.Str("c").Get("other");
         // Seen from other at (60, 50): 50 - 60 = -10 to 70 - 60 = 10, and 40 - 50 = -10 to 10.
         Method(a, "s", "getBounds", 1).Op(kSetVariable);
         // Doubling the x scale widens s to 40 pixels: 50..90.
         a.Get("s").Str("_xscale").Num(200).Op(kSetMember);
         a.Str("d").Get("_root");
         Method(a, "s", "getBounds", 1).Op(kSetVariable);
         bounds("b")(a);
         // Each Parts writes r, so the earlier results are kept in r1 and r2 before the next one.
         a.Str("r1").Get("r").Op(kSetVariable);
         bounds("c")(a);
         a.Str("r2").Get("r").Op(kSetVariable);
         bounds("d")(a);
         // The three results are joined with ";" into r.
         a.Str("r").Get("r1").Str(";").Op(kAdd2).Get("r2").Op(kAdd2).Str(";").Op(kAdd2).Get("r").Op(kAdd2).Op(kSetVariable);
       },
       "50,70,40,60;-10,10,-10,10;50,90,40,60"},
      {"localToGlobal and globalToLocal",
       [](A& a) {
         a.Str("p").Str("x").Num(5).Str("y").Num(5).Int(2).Op(kInitObject).Op(kSetVariable);
         a.Get("p");
         // localToGlobal changes p in place: (5, 5) inside s at (50, 40) becomes (55, 45).
         Method(a, "s", "localToGlobal", 1).Op(kPop);
         a.Str("g").Get("p").Str("x").Op(kGetMember).Str(",").Op(kAdd2).Get("p").Str("y").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
         a.Get("s").Str("_xscale").Num(200).Op(kSetMember);
         a.Get("p");
         // With s twice as wide, globalToLocal maps x 55 to (55 - 50) / 2 = 2.5 and y 45 to 5.
         Method(a, "s", "globalToLocal", 1).Op(kPop);
         Parts({[](A& b) { b.Get("g"); }, Member("p", "x"), Member("p", "y")})(a);
       },
       "55,45,2.5,5"},
      {"a point lacking a coordinate is left as it is",
       [](A& a) {
         a.Str("p").Str("x").Num(5).Int(1).Op(kInitObject).Op(kSetVariable);
         a.Get("p");
         // p has no y, so it is left as it is: x stays 5 and y stays undefined.
         Method(a, "s", "localToGlobal", 1).Op(kPop);
         a.Str("q").Str("y").Num(5).Int(1).Op(kInitObject).Op(kSetVariable);
         a.Get("q");
         Method(a, "s", "globalToLocal", 1).Op(kPop);
         Parts({Member("p", "x"), [](A& b) { b.Get("p").Str("y").Op(kGetMember).Op(kTypeOf); },
                [](A& b) { b.Get("q").Str("x").Op(kGetMember).Op(kTypeOf); }, Member("q", "y")})(a);
       },
       "5,undefined,undefined,5"},
      {"createEmptyMovieClip",
       [](A& a) {
         a.Str("e").Num(5).Str("e");
         // createEmptyMovieClip("e", 5) returns the new clip, kept in e.
         Method(a, "_root", "createEmptyMovieClip", 2).Op(kSetVariable);
         a.Num(1).Str("f");
         // f is made inside e, which the path _level0.e.f confirms.
         Method(a, "e", "createEmptyMovieClip", 2).Op(kPop);
         // An empty clip has one frame and no width, and the variable e is the same object as
         // _root.e.
         Parts({[](A& b) { b.Get("e").Op(kTypeOf); }, Member("e", "_name"), Call0("e", "getDepth"),
                Member("e", "_totalframes"), Member("e", "_width"),
                [](A& b) { b.Get("e").Get("_root.e").Op(kStrictEquals); },
                [](A& b) { b.Get("e.f").Op(kTargetPath); }})(a);
       },
       "movieclip,e,5,1,0,true,_level0.e.f"},
      {"getNextHighestDepth",
       [](A& a) {
         a.Str("e").Num(5).Str("e");
         Method(a, "_root", "createEmptyMovieClip", 2).Op(kSetVariable);
         a.Str("n");
         // In a clip with no children the next free depth is 0.
         Call0("e", "getNextHighestDepth")(a);
         a.Op(kSetVariable);
         a.Num(7).Str("f");
         Method(a, "e", "createEmptyMovieClip", 2).Op(kPop);
         // Once a child is at 7, the next free depth is 8.
         Parts({[](A& b) { b.Get("n"); }, Call0("e", "getNextHighestDepth")})(a);
       },
       "0,8"},
  };
  // Each case gets a fresh version 7 film, so no clip or variable from an earlier case is left.
  for (const TObjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    c.script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ObjectsFilm(7, a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
    // Cases without a pixel stop after checking r.
    if (c.x < 0) continue;
    const auto px = Render(p, 200, 200);
    // The picture is stored row by row, 200 pixels wide, so (x, y) is at y * 200 + x.
    const uint32_t got = px[static_cast<size_t>(c.y) * 200 + c.x];
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>(Channel(got, shift)), static_cast<int>(Channel(c.rgb, shift)), 2)
          << std::hex << got;
  }
}

// The Sound object on the film's exported sounds, heard through the player's mixer.
TEST(SwfActionTest, SoundObjectsPlayTheFilmsSounds) {
  // Frame 1 makes a Sound, attaches "beep", sets the volume and starts it, then reads the volume
  // back into r. Frames 2 to 4 hold the stop and start calls.
  auto film = [](double volume) {
    A first, second, third;
    first.Str("snd");
    New(first, "Sound", 0).Op(kSetVariable);
    first.Str("beep");
    Method(first, "snd", "attachSound", 1).Op(kPop);
    first.Num(volume);
    Method(first, "snd", "setVolume", 1).Op(kPop);
    Method(first, "snd", "start", 0).Op(kPop);
    first.Str("r");
    Method(first, "snd", "getVolume", 0).Op(kSetVariable);
    second.Str("beep");
    // stop with the name "beep" stops that sound.
    Method(second, "snd", "stop", 1).Op(kPop);
    Method(third, "snd", "start", 0).Op(kPop);
    // start(0, 3): 3 is pushed before 0, so 0 is the first argument. Two starts in one frame give
    // two voices.
    third.Num(3).Num(0);
    Method(third, "snd", "start", 2).Op(kPop);
    A fourth;
    // stop with no name stops every sound.
    Method(fourth, "snd", "stop", 0).Op(kPop);
    return ObjectsFilm(7, first, {second, third, fourth});
  };
  auto peak = [](TSwfFilm& p) {
    // 441 frames of two channels, 10 ms at 44100 Hz.
    std::vector<int16_t> out(2 * 441);
    p.RenderSound(out.data(), 441);
    int m = 0;
    // The peak is the largest absolute sample across both channels.
    for (int16_t v : out) m = std::max(m, std::abs(static_cast<int>(v)));
    return m;
  };
  TSwfFilm loud, soft;
  ASSERT_TRUE(loud.Load(film(100)));
  ASSERT_TRUE(soft.Load(film(50)));
  EXPECT_EQ(loud.GetVariable("r"), "100");
  EXPECT_EQ(soft.GetVariable("r"), "50");
  EXPECT_EQ(loud.Sound().Voices(), 1u);
  // The voice started in frame 1 is what is heard.
  const int full = peak(loud), half = peak(soft);
  EXPECT_GT(full, 4000);
  // Half of the full peak, within 2 per cent of it.
  EXPECT_NEAR(half, full / 2, full / 50) << "setVolume(50) halves the film's sound";
  // The next frame stops the sound by its name; the one after starts it twice; the last stops all.
  loud.Play();
  // Frame 2's stop of "beep" leaves no voice.
  loud.StepFrame();
  EXPECT_EQ(loud.Sound().Voices(), 0u);
  // Frame 3's two starts give two voices.
  loud.StepFrame();
  EXPECT_EQ(loud.Sound().Voices(), 2u);
  EXPECT_TRUE(loud.SoundActive());
  loud.StepFrame();
  EXPECT_EQ(loud.Sound().Voices(), 0u) << "stop() with no name stops every sound";
  EXPECT_TRUE(loud.Halted().empty()) << loud.Halted();
}

// Hostile scripts are stopped at a bound, quickly and without exhausting memory; the film
// plays on to its next frame.
TEST(SwfActionTest, HostileScriptsStopAtTheirBounds) {
  // Each case is a name and a script that never ends on its own: the script has to be stopped at a
  // bound.
  const std::pair<const char*, std::function<void(A&)>> cases[] = {
      {"endless recursion",
       [](A& a) {
         A f;
         // f's body calls f again before it could return.
         CallFunction(f, "f").Op(kReturn);
         a.Function("f", {}, f);
         CallFunction(a, "f");
       }},
      {"objects without end",
       [](A& a) {
         // A new object on each round, stored as a member of _root under the name in k.
         a.Label("top").Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
         a.Str("k").Get("k").Op(kIncrement).Op(kSetVariable);
         a.Get("_root").Get("k").Get("o").Op(kSetMember).Jump("top");
       }},
      {"a huge array", [](A& a) { a.Str("a").Num(1e9).Int(1).Str("Array").Op(kNewObject).Op(kSetVariable); }},
      {"an array grown without end",
       [](A& a) {
         a.Str("a").Int(0).Op(kInitArray).Op(kSetVariable);
         a.Label("top");
         // push(1) on each round, so the array never stops growing.
         CallMethod(a, "a", "push", {1}).Op(kPop).Jump("top");
       }},
      {"a stack filled without end", [](A& a) { a.Label("top").Num(1).Jump("top"); }},
      // An empty name calls the first frame without a label: this one.
      {"a frame that calls itself", [](A& a) { a.Str("").OpWith(0x9E, {}); }},
      {"intervals without end",
       [](A& a) {
         A none;
         // A new 10 ms interval on each round, never cleared.
         a.Label("top").Num(10).Function("", {}, none).Int(2).Str("setInterval").Op(kCallFunction).Op(kPop).Jump("top");
       }},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    A a;
    script(a);
    TSwfFilm p;
    // A version 7 film; its script is stopped, and then three steps are taken.
    ASSERT_TRUE(p.Load(ScriptFilm(7, a, 2)));
    for (int i = 0; i < 3; ++i) p.StepFrame();
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
    // A stopped script leaves a message, while Halted, checked just above, stays empty.
    EXPECT_FALSE(p.ScriptStopped().empty());
    // After three steps the film reads as frame 1 and is not playing.
    EXPECT_EQ(p.CurrentFrame(), 1);
    EXPECT_FALSE(p.IsPlaying());
  }
}


// The actions of plain loops (pushes, registers, numbers, jumps) and the timeline's variables
// run by short ways; what those do not take must still follow every rule.
TEST(SwfActionTest, LoopActionsAndTimelineVariablesKeepTheirRules) {
  // r ends "yes" when If takes the text as true and "no" otherwise; the jump to end skips the
  // "yes" branch.
  auto ifText = [](const char* text) {
    return [text](A& a) {
      a.Set("r", "no");
      a.Str(text).If("yes").Jump("end");
      a.Label("yes").Set("r", "yes");
      a.Label("end");
    };
  };
  // The pair of ifText cases shows the version rule: before 7, "0" is taken as the number 0,
  // false; from 7 it is non-empty text, true.
  const TScriptCase cases[] = {
      {"a comparison is a number in Flash 4", 4, R([](A& a) { a.Int(1).Int(2).Op(kLess2); }), "1"},
      {"a comparison is a boolean from Flash 5", 5, R([](A& a) { a.Int(2).Int(1).Op(kLess2); }), "false"},
      {"NaN compares to undefined", 6,
       R([](A& a) { a.Num(std::nan("")).Int(1).Op(kLess2).Op(kTypeOf); }), "undefined"},
      {"text compared as numbers", 6, R([](A& a) { a.Str("10").Int(9).Op(kLess2); }), "false"},
      {"if on text before 7 takes its number", 6, ifText("0"), "no"},
      {"if on text from 7 takes whether it is empty", 7, ifText("0"), "yes"},
      {"if on a number", 6,
       [](A& a) { a.Set("r", "no").Num(0.5).If("yes").Jump("end").Label("yes").Set("r", "yes").Label("end"); }, "yes"},
      {"if on NaN", 6,
       [](A& a) { a.Set("r", "no").Num(std::nan("")).If("yes").Jump("end").Label("yes").Set("r", "yes").Label("end"); },
       "no"},
      {"a jump past the block ends it", 6, [](A& a) { a.Set("r", "a").OpWith(0x99, {0xFF, 0x7F}).Set("r", "b"); }, "a"},
      {"a register's text and a number join either way round", 6,
       [](A& a) {
         // r1 holds "k" and r2 the number 3. "k" + 3 and 3 + "k" both join as text, 3 + 3 adds to
         // 6, and r3 was never set.
         a.Str("k").StoreRegister(1).Op(kPop).Int(3).StoreRegister(2).Op(kPop);
         Parts({[](A& b) { b.Reg(1).Reg(2).Op(kAdd2); }, [](A& b) { b.Reg(2).Reg(1).Op(kAdd2); },
                [](A& b) { b.Reg(2).Reg(2).Op(kAdd2); }, [](A& b) { b.Reg(3).Op(kTypeOf); }})(a);
       },
       "k3,3k,6,undefined"},
      {"a register past the timeline's four reads nothing", 6,
       R([](A& a) { a.Int(1).StoreRegister(9).Op(kPop).Reg(9).Op(kTypeOf); }), "undefined"},
      {"pop, store and push on an empty stack", 6,
       [](A& a) { a.Op(kPop).StoreRegister(1).Str("r").Reg(1).Op(kTypeOf).Op(kSetVariable); }, "undefined"},
      {"a variable named in another case before 7", 6,
       [](A& a) { a.Set("Abc", 1).Set("abc", 2); Parts({[](A& b) { b.Get("ABC"); }})(a); }, "2"},
      {"a variable named in another case from 7", 7,
       [](A& a) { a.Set("Abc", 1).Set("abc", 2); Parts({[](A& b) { b.Get("Abc"); }, [](A& b) { b.Get("abc"); }})(a); },
       "1,2"},
      {"a setter on MovieClip's prototype takes a name the timeline has", 6,
       [](A& a) {
         // v is on the timeline first, before the property is added to MovieClip's prototype.
         a.Set("v", 1);
         A setter;
         setter.Str("seen").Get("x").Op(kSetVariable);
         A getter;
         getter.Int(7).Op(kReturn);
         // addProperty("v", getter, setter): the three are pushed last first under the count 3.
         a.Function("", {"x"}, setter).Function("", {}, getter).Str("v").Int(3);
         a.Get("MovieClip").Str("prototype").Op(kGetMember).Str("addProperty").Op(kCallMethod).Op(kPop);
         // The write goes to the setter, which stores 5 in seen, while reading v still gives the
         // timeline's own 1.
         a.Set("v", 5);
         Parts({[](A& b) { b.Get("seen"); }, [](A& b) { b.Get("v"); }})(a);
       },
       "5,1"},
      {"a watch on a timeline's variable", 6,
       [](A& a) {
         // A watch set through this on a timeline variable.
         a.Set("w", 1);
         A twice;
         twice.Get("nv").Int(2).Op(kMultiply).Op(kReturn);
         a.Function("", {"name", "old", "nv"}, twice).Str("w");
         Method(a, "this", "watch", 2).Op(kPop);
         // Writing 5 stores the watcher's return, 5 * 2 = 10.
         a.Set("w", 5);
         Parts({[](A& b) { b.Get("w"); }})(a);
       },
       "10"},
      {"filters is the clip's own from 8", 8,
       [](A& a) { a.Set("filters", 3); Parts({[](A& b) { b.Get("filters").Op(kTypeOf); }})(a); }, "object"},
      {"filters is a variable before 8", 7,
       [](A& a) { a.Set("filters", 3); Parts({[](A& b) { b.Get("filters").Op(kTypeOf); }})(a); }, "number"},
      {"a name with a path goes to its clip", 6,
       [](A& a) { a.Set("q", 1).Set("_root.q", 2).Set("/:q", 3); Parts({[](A& b) { b.Get("q"); }})(a); }, "3"},
  };
  // The versions pair up as above: filters is the clip's own object from 8 and a plain variable
  // before it.
  ExpectCases(cases);
}

// i = 0 .. rounds - 1 on the timeline, body run each round and event once, at round `at`: well
// past the rounds after which a loop runs from the instructions read from its bytes, so that
// what the event changes meets the loop in that form.
std::function<void(A&)> Rounds(int rounds, std::function<void(A&)> body, int at = -1,
                               std::function<void(A&)> event = {}) {
  // i lives on the timeline, so an event can read or change what the loop uses.
  return [=](A& a) {
    a.Set("i", 0);
    a.Label("top");
    if (event) {
      // Skips the event unless i equals at; equality then Not makes If jump on every other round.
      a.Get("i").Int(at).Op(kEquals2).Op(kNot).If("skip");
      event(a);
      a.Label("skip");
    }
    // body runs on each round, after the event when at comes round.
    body(a);
    a.Str("i").Get("i").Int(1).Op(kAdd2).Op(kSetVariable);
    // The loop goes round while i < rounds, so with rounds 40 the body sees i from 0 to 39.
    a.Get("i").Int(rounds).Op(kLess2).If("top");
  };
}

// name = name + what (pushed by what).
std::function<void(A&)> Grow(const char* name, std::function<void(A&)> what) {
  return [=](A& a) {
    // The name goes in before the old value is read, so the set action finds it under the sum.
    a.Str(name).Get(name);
    what(a);
    a.Op(kAdd2).Op(kSetVariable);
  };
}

// i counted on the timeline by the add and less given, written and compared under the name
// `as`, up to the bound limit pushes; r = i.
std::function<void(A&)> Count(const char* as, uint8_t add, uint8_t less, std::function<void(A&)> limit) {
  return [=](A& a) {
    // i starts at 0; each round writes i + 1 under the name as.
    a.Set("i", 0).Label("top");
    a.Str(as).Get("i").Int(1).Op(add).Op(kSetVariable);
    a.Get(as);
    limit(a);
    // If goes round while the value under as is less than the limit.
    a.Op(less).If("top");
    // r = i, the count the loop ended on.
    R([](A& b) { b.Get("i"); })(a);
  };
}

// Each case runs well past the rounds after which the loop runs from instructions, so what an
// event changes meets the loop in that form.
TEST(SwfActionTest, LoopsRunOftenKeepTheRulesOfTheirBytes) {
  // seq runs the script parts one after another into the same assembler.
  auto seq = [](std::vector<std::function<void(A&)>> parts) {
    return [parts](A& a) {
      for (const auto& p : parts) p(a);
    };
  };
  // v = i on each round.
  auto copyI = [](const char* name) { return [name](A& a) { a.Str(name).Get("i").Op(kSetVariable); }; };
  auto watchTwice = [](A& a) {
    A twice;
    twice.Get("nv").Int(2).Op(kMultiply).Op(kReturn);
    // A watch on v that stores twice what is written. Set at round 25, it doubles every write
    // after it, so the last round stores 39 * 2 = 78.
    a.Function("", {"name", "old", "nv"}, twice).Str("v");
    Method(a, "this", "watch", 2).Op(kPop);
  };
  auto setterOnClips = [](A& a) {
    A setter;
    setter.Str("seen").Get("x").Op(kSetVariable);
    A getter;
    getter.Int(7).Op(kReturn);
    // addProperty("v", getter, setter) on MovieClip's prototype. From round 25 the setter takes
    // each write, so seen ends at 39, while the timeline's v keeps 24, the last value written
    // before.
    a.Function("", {"x"}, setter).Function("", {}, getter).Str("v").Int(3);
    a.Get("MovieClip").Str("prototype").Op(kGetMember).Str("addProperty").Op(kCallMethod).Op(kPop);
  };
  // Deleting s at round 25 in version 7 makes it undefined, and undefined + 1 is NaN from then on.
  const TScriptCase cases[] = {
      {"a watch set while the loop runs is told", 6,
       seq({[](A& a) { a.Set("v", 0); }, Rounds(40, copyI("v"), 25, watchTwice), R([](A& a) { a.Get("v"); })}),
       "78"},
      {"a setter put on MovieClip's prototype while the loop runs takes the assignments", 6,
       seq({[](A& a) { a.Set("v", 0).Set("seen", 0); }, Rounds(40, copyI("v"), 25, setterOnClips),
            Parts({[](A& b) { b.Get("seen"); }, [](A& b) { b.Get("v"); }})}),
       "39,24"},
      {"a variable deleted while the loop runs is gone", 7,
       seq({[](A& a) { a.Set("s", 0); }, Rounds(40, Grow("s", [](A& b) { b.Int(1); }), 25,
                                               [](A& b) { b.Str("s").Op(kDelete2).Op(kPop); }),
            R([](A& a) { a.Get("s"); })}),
       "NaN"},
      {"a variable made while the loop runs is found", 6,
       seq({Rounds(40, [](A& a) { a.Str("t").Get("w").Op(kTypeOf).Op(kSetVariable); }, 25,
                   [](A& b) { b.Set("w", 1); }),
            R([](A& a) { a.Get("t"); })}),
       "number"},
      {"text joined in the loop", 6,
       seq({[](A& a) { a.Set("s", ""); }, Rounds(40, Grow("s", [](A& b) { b.Str("a"); })),
            R([](A& a) { a.Get("s"); })}),
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"names in either case are one variable before 7", 6, Count("I", kAdd2, kLess2, [](A& a) { a.Int(40); }),
       "40"},
      {"names in two cases are two variables from 7", 7,
       [](A& a) {
         a.Set("i", 0).Set("I", 0).Label("top");
         // I = i + 2 before i rises, so the last round writes 39 + 2 = 41 while i ends at 40.
         a.Str("I").Get("i").Int(2).Op(kAdd2).Op(kSetVariable);
         a.Str("i").Get("i").Int(1).Op(kAdd2).Op(kSetVariable);
         a.Get("i").Int(40).Op(kLess2).If("top");
         Parts({[](A& b) { b.Get("i"); }, [](A& b) { b.Get("I"); }})(a);
       },
       "40,41"},
      {"a break leaves the loop", 6,
       [](A& a) {
         // The body jumps to out when i is 30, before Rounds raises i, so r is 30.
         Rounds(40, [](A& b) { b.Get("i").Int(30).Op(kEquals2).If("out"); })(a);
         a.Label("out");
         R([](A& b) { b.Get("i"); })(a);
       },
       "30"},
      {"loops in loops", 6,
       [](A& a) {
         // k is reset at the start of each outer round, so the inner loop runs 20 times for each
         // of the 20 outer rounds: 400.
         a.Set("n", 0).Set("j", 0).Label("outer").Set("k", 0).Label("inner");
         Grow("n", [](A& b) { b.Int(1); })(a);
         a.Str("k").Get("k").Int(1).Op(kAdd2).Op(kSetVariable).Get("k").Int(20).Op(kLess2).If("inner");
         a.Str("j").Get("j").Int(1).Op(kAdd2).Op(kSetVariable).Get("j").Int(20).Op(kLess2).If("outer");
         R([](A& b) { b.Get("n"); })(a);
       },
       "400"},
      {"a loop compares its number to text", 6, Count("i", kAdd2, kLess2, [](A& a) { a.Str("40"); }), "40"},
      {"a Flash 4 loop compares to numbers", 4, Count("i", kAdd, kLess, [](A& a) { a.Int(40); }), "40"},
      {"a loop on registers stops at NaN", 6,
       [](A& a) {
         // Register 1 counts the rounds in place of a timeline variable.
         a.Int(0).StoreRegister(1).Op(kPop).Label("top");
         a.Reg(1).Int(1).Op(kAdd2).StoreRegister(1).Op(kPop);
         // When r1 reaches 30, NaN is stored in it, and NaN < 40 does not hold, so the loop ends
         // with r1 NaN.
         a.Reg(1).Int(30).Op(kEquals2).Op(kNot).If("on").Num(std::nan("")).StoreRegister(1).Op(kPop).Label("on");
         a.Reg(1).Int(40).Op(kLess2).If("top");
         R([](A& b) { b.Reg(1); })(a);
       },
       "NaN"},
      {"a register's number joined to text in a loop", 6,
       [](A& a) {
         // r2 starts as empty text, so each i is joined to it as text: "0" + "1" ... + "19".
         a.Str("").StoreRegister(2).Op(kPop);
         Rounds(20, [](A& b) { b.Reg(2).Get("i").Op(kAdd2).StoreRegister(2).Op(kPop); })(a);
         R([](A& b) { b.Reg(2); })(a);
       },
       "012345678910111213141516171819"},
  };
  // Each case gets the expected text of r.
  ExpectCases(cases, true);
}

// A loop's rounds are charged the actions of their bytes, whether they run from the bytes or
// from the instructions read from them, where some actions run as one.
TEST(SwfActionTest, LoopsRunOftenAreChargedTheActionsOfTheirBytes) {
  // setup runs once before the loop; body runs on each round.
  struct TCase {
    const char* name;
    std::function<void(A&)> setup, body;
  };
  auto none = [](A&) {};
  const TCase cases[] = {
      {"a register set and its value dropped", none, [](A& a) { a.Int(5).StoreRegister(3).Op(kPop); }},
      {"a register set to a register plus a number", none,
       [](A& a) { a.Reg(1).Int(1).Op(kAdd2).StoreRegister(1).Op(kPop); }},
      {"two registers compared for a branch", none, [](A& a) { a.Reg(1).Reg(2).Op(kLess2).If("on").Label("on"); }},
      {"a sum kept in a register", none, [](A& a) { a.Get("i").Reg(1).Op(kAdd2).StoreRegister(1).Op(kPop); }},
      {"a comparison kept", none, [](A& a) { a.Get("i").Int(3).Op(kLess2).Op(kPop); }},
      {"a variable read by a pool's name", [](A& a) { a.Pool({"i", "v"}); },
       [](A& a) { a.Str("v").Get("i").Op(kSetVariable); }},
      {"text joined", [](A& a) { a.Set("s", ""); }, Grow("s", [](A& b) { b.Str("a"); })},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a film of the case for a given number of rounds and returns the actions charged for
    // it; the script must not be stopped.
    auto charged = [&c](int rounds) {
      A a;
      c.setup(a);
      // r1 = 0 and r2 = 1 for the bodies that read registers.
      a.Int(0).StoreRegister(1).Op(kPop).Int(1).StoreRegister(2).Op(kPop);
      Rounds(rounds, c.body)(a);
      TSwfFilm p;
      EXPECT_TRUE(p.Load(ScriptFilm(6, a)));
      EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
      return p.ActionCount();
    };
    // A few rounds run from the bytes; many from the instructions, which the loop then leaves.
    const int64_t four = charged(4), round = four - charged(3);
    // A round costs at least 14 actions with what Rounds adds on its own.
    EXPECT_GE(round, 14);
    // 296 more rounds cost 296 times one round, so a round costs the same whichever form it runs
    // in.
    EXPECT_EQ(charged(300) - four, 296 * round);
  }
}

// Functions called often run from instructions read once from their bodies, and the loops
// call them without their handler; each case calls well past the calls after which that
// happens, and what it changes meets the function in that form.
TEST(SwfActionTest, FunctionsCalledOftenKeepTheRulesOfTheirBytes) {
  // With this, arguments and super all suppressed, the functions preload nothing.
  constexpr uint16_t kNone = kSuppressThis | kSuppressArguments | kSuppressSuper;
  // last = name(i) each round.
  auto callI = [](const char* name) {
    // last = name(i) on each round, so last holds the result of the final call, with i = 39.
    return [name](A& a) { a.Str("last").Get("i").Int(1).Str(name).Op(kCallFunction).Op(kSetVariable); };
  };
  auto seq = [](std::vector<std::function<void(A&)>> parts) {
    return [parts](A& a) {
      for (const auto& p : parts) p(a);
    };
  };
  // function k(n) { return "k" + n + (n + "k"); }
  auto joiner = [](A& a) {
    A k;
    // k(n) = "k" + n + (n + "k"); for 39 that is "k3939k". The other values check how numbers are
    // written as text: NaN, -0 as "0", 1e21 as "1e+21".
    k.Str("k").Reg(1).Op(kAdd2).Reg(1).Str("k").Op(kAdd2).Op(kAdd2).Op(kReturn);
    a.Function2("k", {{1, "n"}}, 2, kNone, k);
  };
  auto kOf = [](double n) {
    return [n](A& b) { b.Num(n).Int(1).Str("k").Op(kCallFunction); };
  };
  // 70 functions, more than are kept read at once: f<i>(n) = i + f<i+1>(n), the last n.
  auto chain = [kNone](A& a) {
    // The names f0 to f69.
    auto name = [](int i) {
      std::string s = "f";
      s += std::to_string(i);
      return s;
    };
    for (int i = 0; i < 70; ++i) {
      A f;
      if (i == 69) {
        // The last function of the chain returns its argument.
        f.Reg(1).Op(kReturn);
      } else {
        // f<i>(n) = i + f<i+1>(n). f0(5) is 0 + 1 + ... + 68 + 5 = 2346 + 5 = 2351, and 40 rounds
        // of it add up to 94040.
        f.Int(i).Reg(1).Int(1).Str(name(i + 1)).Op(kCallFunction).Op(kAdd2).Op(kReturn);
      }
      a.Function2(name(i), {{1, "n"}}, 2, kNone, f);
    }
  };
  // function g() { var i = from; while (i < to) i = i + 1; return i; }, i and to in registers:
  // plain numbers count and compare as one instruction each, anything else as the bytes say.
  // The two values of the sum and of the comparison are pushed by a record each, or (as
  // compilers write them) by one record.
  auto counted = [kNone, callI](std::function<void(A&)> from, std::function<void(A&)> to, bool oneRecord = false) {
    return [=](A& a) {
      A g;
      // r2 = from.
      from(g);
      g.StoreRegister(2).Op(kPop);
      to(g);
      // The loop is tested first: jumping to test makes it run no rounds when from is not below
      // to.
      g.StoreRegister(3).Op(kPop).Jump("test").Label("top");
      // The record pushes r2 and 1 for the sum in one go, instead of Reg(2).Int(1).
      if (oneRecord) g.OpWith(0x96, {4, 2, 7, 1, 0, 0, 0});
      else g.Reg(2).Int(1);
      // r2 = r2 + 1.
      g.Op(kAdd2).StoreRegister(2).Op(kPop).Label("test");
      // One record pushes r2 and r3 for the comparison.
      if (oneRecord) g.OpWith(0x96, {4, 2, 4, 3});
      else g.Reg(2).Reg(3);
      // With from 0.5 and to 5, r2 goes 0.5, 1.5 ... 5.5 and stops, so g returns 5.5. With from
      // "1", "1" + 1 joins to "11", and "11" < 5 compares 11 with 5 and stops.
      g.Op(kLess2).If("top");
      g.Reg(2).Op(kReturn);
      // Four registers: n in r1 (unused), i in r2, the limit in r3.
      a.Function2("g", {{1, "n"}}, 4, kNone, g);
      // g is called on each of 40 rounds, so it is well past the calls after which it runs from
      // instructions.
      Rounds(40, callI("g"))(a);
      R([](A& b) { b.Get("last"); })(a);
    };
  };
  auto number = [](double n) { return [n](A& b) { b.Num(n); }; };
  auto text = [](const char* t) { return [t](A& b) { b.Str(t); }; };
  // A comparison with NaN never holds, so the loop makes no rounds and g returns 0.
  const TScriptCase cases[] = {
      {"registers counted and compared", 6, counted(number(0.5), number(5)), "5.5"},
      {"registers counted and compared, each pair pushed by one record", 6,
       counted(number(0.5), number(5), true), "5.5"},
      {"a register holding text, pushed by one record with the number", 6, counted(text("1"), number(5), true),
       "11"},
      {"a register compared with text", 6, counted(number(0), text("5")), "5"},
      {"a register holding text joined to the count", 6, counted(text("1"), number(5)), "11"},
      {"a register compared with NaN", 6, counted(number(0), number(std::nan(""))), "0"},
      {"text and numbers joined in the body, either way round", 6,
       seq({joiner, Rounds(40, callI("k")),
            Parts({[](A& b) { b.Get("last"); }, kOf(std::nan("")), kOf(-0.0), kOf(1e21), kOf(0.1), kOf(-7),
                   kOf(123456789012345.0)})}),
       "k3939k,kNaNNaNk,k00k,k1e+211e+21k,k0.10.1k,k-7-7k,k123456789012345123456789012345k"},
      {"texts either side of the shortest join's length, and text past ASCII, joined to numbers", 6,
       seq({Rounds(40,
                   [](A& b) {
                     // 24 and 25 characters fall either side of a length the join treats apart;
                     // both end with the last i, 39.
                     b.Str("a").Str(std::string(24, 'x')).Get("i").Op(kAdd2).Op(kSetVariable);
                     b.Str("b").Str(std::string(25, 'y')).Get("i").Op(kAdd2).Op(kSetVariable);
                     b.Str("c").Str("\u65E5\u672C\U0002000B").Get("i").Op(kAdd2).Op(kSetVariable);
                     // z + (39 + 0.5): the sum is taken first, then joined, "z39.5".
                     b.Str("d").Str("z").Get("i").Num(0.5).Op(kAdd2).Op(kAdd2).Op(kSetVariable);
                   }),
            Parts({[](A& b) { b.Get("a"); }, [](A& b) { b.Get("b"); }, [](A& b) { b.Get("c"); },
                   [](A& b) { b.Get("d"); }})}),
       "xxxxxxxxxxxxxxxxxxxxxxxx39,yyyyyyyyyyyyyyyyyyyyyyyyy39,\u65E5\u672C\U0002000B39,z39.5"},
      {"a function redefined while the loop calls it is the new one", 6,
       seq({joiner, Rounds(40, callI("k"), 25,
                           [](A& b) {
                             A other;
                             other.Str("new").Op(kReturn);
                             // Redefined at round 25 with no parameters, k returns "new" on each
                             // later call.
                             b.Function("k", {}, other);
                           }),
            R([](A& a) { a.Get("last"); })}),
       "new"},
      {"a function deleted while the loop calls it is called no more", 7,
       seq({joiner, Rounds(40, callI("k"), 25, [](A& b) { b.Str("k").Op(kDelete2).Op(kPop); }),
            R([](A& a) { a.Get("last").Op(kTypeOf); })}),
       "undefined"},
      {"a throw from the body reaches the try around the loop", 6,
       [kNone](A& a) {
         A t;
         // Throws "x" + n when n is 30, otherwise returns n.
         t.Reg(1).Int(30).Op(kEquals2).Op(kNot).If("on").Str("x").Reg(1).Op(kAdd2).Op(kThrow);
         t.Label("on").Reg(1).Op(kReturn);
         a.Function2("t", {{1, "n"}}, 2, kNone, t);
         A body;
         // The loop runs inside the try; the throw at i = 30 leaves it before last is set and
         // before i rises.
         Rounds(40, [](A& b) { b.Str("last").Get("i").Int(1).Str("t").Op(kCallFunction).Op(kSetVariable); })(body);
         A caught;
         // The catch reads e = "x30", i = 30, and last = 29 from the round before.
         Parts({[](A& b) { b.Get("e"); }, [](A& b) { b.Get("i"); }, [](A& b) { b.Get("last"); }})(caught);
         a.Try(body, &caught, nullptr, "e");
       },
       "x30,30,29"},
      {"a recursive function runs its own body while that body runs", 6,
       [kNone](A& a) {
         A fib;
         // fib(n) = n below 2, else fib(n - 1) + fib(n - 2); fib(15) = 610.
         fib.Reg(1).Int(2).Op(kLess2).If("small");
         fib.Reg(1).Int(1).Op(kSubtract).Int(1).Str("fib").Op(kCallFunction);
         fib.Reg(1).Int(2).Op(kSubtract).Int(1).Str("fib").Op(kCallFunction).Op(kAdd2).Op(kReturn);
         fib.Label("small").Reg(1).Op(kReturn);
         a.Function2("fib", {{1, "n"}}, 2, kNone, fib);
         R([](A& b) { b.Int(15).Int(1).Str("fib").Op(kCallFunction); })(a);
       },
       "610"},
      {"a Flash 5 function sees its arguments and this by name", 5,
       [callI](A& a) {
         A f;
         // x * 2 + (this == _root); for x = 39 that is 78 + 1 = 79, since this is the timeline.
         f.Get("x").Int(2).Op(kMultiply).Get("this").Get("_root").Op(kEquals2).Op(kAdd2).Op(kReturn);
         a.Function("f", {"x"}, f);
         Rounds(40, callI("f"))(a);
         R([](A& b) { b.Get("last"); })(a);
       },
       "79"},
      {"a body with a loop and a with in it", 6,
       [kNone, callI](A& a) {
         A sum;
         // r2 is the sum and r3 the counter, both starting at 0.
         sum.Int(0).StoreRegister(2).Op(kPop).Int(0).StoreRegister(3).Op(kPop).Label("top");
         sum.Reg(2).Reg(3).Op(kAdd2).StoreRegister(2).Op(kPop);
         // r2 adds 0 to n - 1; for n = 39 that is 39 * 38 / 2 = 741.
         sum.Reg(3).Int(1).Op(kAdd2).StoreRegister(3).Op(kPop).Reg(3).Reg(1).Op(kLess2).If("top");
         A inner;
         inner.Str("z").Reg(2).Op(kSetVariable);
         // In the with block, z is written on _root, then read back by name as the result.
         sum.Get("_root").With(inner).Get("z").Op(kReturn);
         a.Function2("sum", {{1, "n"}}, 4, kNone, sum);
         Rounds(40, callI("sum"))(a);
         R([](A& b) { b.Get("last"); })(a);
       },
       "741"},
      {"more arguments asked than the stack holds", 6,
       [kNone](A& a) {
         A f;
         f.Reg(1).Op(kReturn);
         a.Function2("f", {{1, "n"}}, 2, kNone, f);
         Rounds(40, [](A& b) {
           // The count asks for 3 arguments, but only 7 is under it: n gets 7 and the two missing
           // values are taken as undefined.
           b.Int(7).Int(3).Str("f").Op(kCallFunction).StoreRegister(1).Op(kPop).Str("last").Reg(1).Op(kSetVariable);
         })(a);
         R([](A& b) { b.Get("last"); })(a);
       },
       "7"},
      {"more functions than are kept read at once, calling each other", 6,
       [chain](A& a) {
         chain(a);
         a.Set("s", 0);
         Rounds(40, Grow("s", [](A& b) { b.Int(5).Int(1).Str("f0").Op(kCallFunction); }))(a);
         R([](A& b) { b.Get("s"); })(a);
       },
       "94040"},
      {"a body running keeps its place from the function it calls that would take it", 6,
       [kNone, callI](A& a) {
         // f(n) is n below 20, else the sum of g(0) .. g(19): it is read before it first calls g,
         // whose body starts where f's does, modulo the places kept.
         A g;
         g.Reg(1).Int(1).Op(kAdd2).Op(kReturn);
         A f;
         f.Reg(1).Int(20).Op(kLess2).Op(kNot).If("sum").Reg(1).Op(kReturn).Label("sum");
         f.Int(0).StoreRegister(2).Op(kPop).Int(0).StoreRegister(3).Op(kPop).Label("top");
         f.Reg(2).Reg(3).Int(1).Str("g").Op(kCallFunction).Op(kAdd2).StoreRegister(2).Op(kPop);
         f.Reg(3).Int(1).Op(kAdd2).StoreRegister(3).Op(kPop).Reg(3).Int(20).Op(kLess2).If("top");
         f.Reg(2).Op(kReturn);
         a.Function2("f", {{1, "n"}}, 4, kNone, f);
         // Where f's body starts within the script: the whole code size less f's own size.
         const size_t fStart = a.Code().size() - f.Code().size();
         // A copy of the script receives g only to learn where g's body would start.
         A probe = a;
         probe.Function2("g", {{1, "n"}}, 2, kNone, g);
         const size_t gStart = probe.Code().size() - g.Code().size();
         // A pushed text and its pop: 6 bytes and its length.
         a.Str(std::string((fStart - gStart - 6) % 64, 'x')).Op(kPop);
         a.Function2("g", {{1, "n"}}, 2, kNone, g);
         Rounds(40, callI("f"))(a);
         R([](A& b) { b.Get("last"); })(a);
       },
       "210"},
      {"a function of another clip called by name is called on the timeline that holds it", 6,
       [callI](A& a) {
         // createEmptyMovieClip("mc", 1), pushed last first under the count 2.
         a.Int(1).Str("mc").Int(2);
         a.Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
         A g;
         // Returns whether this is the root timeline.
         g.Get("this").Get("_root").Op(kEquals2).Op(kReturn);
         // g is defined between two 0x8B records, the first naming mc and the second empty, so it
         // ends up as mc's member g.
         a.OpWith(0x8B, {'m', 'c', 0}).Function("g", {}, g).OpWith(0x8B, {0});
         // The root's variable g holds the same function, so a call by name finds it on the root.
         a.Str("g").Get("mc").Str("g").Op(kGetMember).Op(kSetVariable);
         Rounds(40, callI("g"))(a);
         // By name, this is the root, "true"; as mc.g(), this is mc, "false".
         Parts({[](A& b) { b.Get("last"); }, [](A& b) { b.Int(0).Get("mc").Str("g").Op(kCallMethod); }})(a);
       },
       "true,false"},
      // A function that names nothing sets up its target and scope only when its body first
      // needs them: after plain instructions, for a call it makes, or for what it preloads.
      {"a function of a clip reads its target and variables after its plain instructions", 6,
       [kNone, callI](A& a) {
         a.Int(1).Str("mc").Int(2);
         a.Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
         a.Set("v", 1000);
         A g;
         g.Reg(1).Int(1).Op(kAdd2).StoreRegister(1).Op(kPop);
         // v + r1 + property 13 of the empty target. For n = 39, r1 is 40 and mc's v is 100, so
         // the sum is 140, and "mc" is joined after it. The root's v of 1000 must not be the one
         // read.
         g.Get("v").Reg(1).Op(kAdd2).Str("").Int(13).Op(kGetProperty).Op(kAdd2).Op(kReturn);
         // Inside mc, v is 100 and g is defined there.
         a.OpWith(0x8B, {'m', 'c', 0}).Set("v", 100).Function2("g", {{1, "n"}}, 2, kNone, g).OpWith(0x8B, {0});
         a.Str("g").Get("mc").Str("g").Op(kGetMember).Op(kSetVariable);
         Rounds(40, callI("g"))(a);
         // The call through mc.g(39) has to give the same "140mc".
         Parts({[](A& b) { b.Get("last"); }, [](A& b) { b.Int(39).Int(1).Get("mc").Str("g").Op(kCallMethod); }})(a);
       },
       "140mc,140mc"},
      {"a function called from such a body knows it as its caller", 6,
       [kNone, callI](A& a) {
         A h;
         // h compares the function that called it with g.
         h.Get("arguments").Str("caller").Op(kGetMember).Get("g").Op(kStrictEquals).Op(kReturn);
         a.Function("h", {}, h);
         A g;
         // g does plain register work, then calls h.
         g.Reg(1).Int(1).Op(kAdd2).StoreRegister(1).Op(kPop).Int(0).Str("h").Op(kCallFunction).Op(kReturn);
         a.Function2("g", {{1, "n"}}, 2, kNone, g);
         Rounds(40, callI("g"))(a);
         R([](A& b) { b.Get("last"); })(a);
       },
       "true"},
      {"registers preloaded from the target", 6,
       [kNone, callI](A& a) {
         a.Set("v", 5);
         A g;
         // r1 is preloaded with _root, so r1.v is 5, and n goes to r2: 5 + 39 = 44.
         g.Reg(1).Str("v").Op(kGetMember).Reg(2).Op(kAdd2).Op(kReturn);
         a.Function2("g", {{2, "n"}}, 3, kNone | kPreloadRoot, g);
         Rounds(40, callI("g"))(a);
         R([](A& b) { b.Get("last"); })(a);
       },
       "44"},
      {"a body that runs off its end gives undefined", 6,
       [kNone](A& a) {
         A g;
         // No return: the body runs off its end, and the call gives undefined.
         g.Reg(1).Int(1).Op(kAdd2).StoreRegister(1).Op(kPop);
         a.Function2("g", {{1, "n"}}, 2, kNone, g);
         Rounds(40, [](A& b) { b.Str("last").Get("i").Int(1).Str("g").Op(kCallFunction).Op(kTypeOf).Op(kSetVariable); })(a);
         R([](A& b) { b.Get("last"); })(a);
       },
       "undefined"},
  };
  ExpectCases(cases, true);
}

// A function called often whose later calls never end: calling itself without end, or looping
// on a variable it reads by name. The script stops inside those calls; every call it left
// running is undone, so the next frame's script runs as any other (its function's caller is
// the timeline, null).
TEST(SwfActionTest, CallsLeftRunningWhenTheScriptStopsAreUndone) {
  constexpr uint16_t kNone = kSuppressThis | kSuppressArguments | kSuppressSuper;
  struct TCase {
    const char* name;
    // Added to f's body after the check that returns n below 20.
    std::function<void(A&)> after;  // f's body from n = 20 on
    // Must appear in the stop message.
    const char* stop;                // in the message of the script stopped
  };
  const TCase cases[] = {
      {"calls nested without end",
       [](A& f) { f.Reg(1).Int(1).Op(kAdd2).Int(1).Str("f").Op(kCallFunction).Op(kReturn); }, "nest deeper"},
      {"a loop without end",
       [](A& f) { f.Label("spin").Str("v").Get("v").Int(1).Op(kAdd2).Op(kSetVariable).Jump("spin"); }, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A f;
    // f returns n below 20; from 20 on it runs the case's endless part, so last ends at 19.
    f.Reg(1).Int(20).Op(kLess2).Op(kNot).If("late").Reg(1).Op(kReturn).Label("late");
    c.after(f);
    A first;
    first.Set("v", 0);
    first.Function2("f", {{1, "n"}}, 2, kNone, f);
    // The script stops in the round with i = 20, so r = "reached" never runs.
    Rounds(40, [](A& b) { b.Str("last").Get("i").Int(1).Str("f").Op(kCallFunction).Op(kSetVariable); })(first);
    first.Set("r", "reached");
    A second;
    A caller;
    // Returns the type of the caller; from the timeline that is "null".
    caller.Get("arguments").Str("caller").Op(kGetMember).Op(kTypeOf).Op(kReturn);
    second.Function("c", {}, caller);
    // r = c() + "," + last, run in frame 2.
    second.Str("r").Int(0).Str("c").Op(kCallFunction).Str(",").Op(kAdd2).Get("last").Op(kAdd2).Op(kSetVariable);
    TMovieWriter w(6, Stage(40, 40), 10);
    w.Tag(12, first.Finish());
    w.ShowFrame();
    w.Tag(12, second.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false)));
    // r was never set in frame 1, so it reads empty.
    EXPECT_EQ(p.GetVariable("r"), "");
    EXPECT_EQ(p.GetVariable("last"), "19");
    EXPECT_NE(p.ScriptStopped().find(c.stop), std::string::npos) << p.ScriptStopped();
    EXPECT_FALSE(p.ScriptStopped().empty());
    p.StepFrame();
    // The stopped calls are undone: frame 2's c sees the timeline as its caller, "null", and last
    // is still 19.
    EXPECT_EQ(p.GetVariable("r"), "null,19");
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// A function with a long loop that calls itself a hundred deep after its loop: every level's
// loop comes round often enough to be read into instructions, more than the calls running may
// hold between them, so the deeper ones stay in their bytes; all give the same sum.
TEST(SwfActionTest, LoopsNestedInCallsBeyondWhatTheyMayHoldRunInTheirBytes) {
  A f;
  // r2 counts the rounds of the long loop.
  f.Int(0).StoreRegister(2).Op(kPop).Label("top");
  // 600 pushes and pops make the loop long.
  for (int i = 0; i < 600; ++i) f.Int(i).Op(kPop);
  f.Reg(2).Int(1).Op(kAdd2).StoreRegister(2).Op(kPop);
  // Twenty rounds, so r2 is 20 at each level.
  f.Reg(2).Int(20).Op(kLess2).If("top");
  // At d = 0, returns r2.
  f.Reg(1).Int(0).Op(kEquals2).Op(kNot).If("deeper").Reg(2).Op(kReturn);
  // Otherwise returns f(d - 1) + r2, so each level adds 20.
  f.Label("deeper").Reg(1).Int(1).Op(kSubtract).Int(1).Str("f").Op(kCallFunction).Reg(2).Op(kAdd2).Op(kReturn);
  A a;
  // Three registers: d in r1, the count in r2.
  a.Function2("f", {{1, "d"}}, 3, kSuppressThis | kSuppressArguments | kSuppressSuper, f);
  // f(99) runs 100 levels: 100 * 20 = 2000.
  a.Str("r").Int(99).Int(1).Str("f").Op(kCallFunction).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(7, a)));
  EXPECT_EQ(p.GetVariable("r"), "2000");
  // The deep calls must finish without the script being stopped.
  EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
}

}  // namespace
}  // namespace zel::swftest
