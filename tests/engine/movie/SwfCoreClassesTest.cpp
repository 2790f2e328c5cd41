// Array's sorts, String's corners, the event sources as broadcasters, Stage's settings, the
// devices and ExternalInterface's helpers, through films made with the project's writer and
// assembler. Each script leaves its result in "r".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Step = std::function<void(A&)>;

// Builds a one-frame film of the given version on a 40 by 40 stage, with the script as its only
// action tag (tag 12, the SWF DoAction tag), plays it and answers the variable r. A film that
// fails to load answers "<no film>", and one whose player halted answers "<halted: reason>", so a
// test that expects a value fails with the cause in the message.
std::string Played(uint8_t version, const A& script) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  TSwfFilm p;
  if (!p.Load(w.Finish(false))) return "<no film>";
  if (!p.Halted().empty()) return "<halted: " + p.Halted() + ">";
  return p.GetVariable("r");
}

// The Step makers each return a closure that, when run, pushes one value onto the stack of the
// script it is given; Int, Str, Var and Undef push a number, a text, a variable's value and
// undefined.
Step Int(int32_t v) {
  return [=](A& a) { a.Int(v); };
}
Step Str(const std::string& s) {
  return [=](A& a) { a.Str(s); };
}
Step Var(const std::string& name) {
  return [=](A& a) { a.Get(name); };
}
Step Undef() {
  return [](A& a) { a.Undefined(); };
}

// An array literal of the steps' values.
Step Arr(const std::vector<Step>& items) {
  // InitArray pops the count first and then the elements from the first one on, so the items are
  // pushed last to first; Arr({Str("b"), Str("a")}) pushes "a", "b", 2, and the literal comes out
  // as ["b","a"].
  return [=](A& a) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(items.size())).Op(kInitArray);
  };
}

// {name: value} with one member.
Step Obj1(const std::string& name, const Step& value) {
  // InitObject pops the count and then name and value pairs, so the name goes below its value and
  // the count goes on top of both.
  return [=](A& a) {
    a.Str(name);
    value(a);
    a.Int(1).Op(kInitObject);
  };
}

// SetVariable pops the value and then the name, so the name must be pushed before the value's step
// runs.
void SetVar(A& a, const std::string& name, const Step& value) {
  a.Str(name);
  value(a);
  a.Op(kSetVariable);
}

// object.method(args...), the object a step; leaves the result.
Step Call(const Step& on, const std::string& method, const std::vector<Step>& args) {
  // CallMethod pops the method name, the object and the count, then the arguments first to last;
  // pushing the args in reverse puts args[0] right under the count. The call's result is left on
  // the stack for the caller.
  return [=](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size()));
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}

// Leaves on.name on the stack; on's step runs first so the object lies under the name that
// GetMember pops.
Step Member(const Step& on, const std::string& name) {
  return [=](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}

// r = String(result) + "|" + a.join(",").
A SortScript(const Step& array, const std::vector<Step>& args, const std::string& method = "sort") {
  // Also serves sortOn through the method argument. When the sort answers the array itself, both
  // halves of r match, as in "C,a,b|C,a,b".
  A a;
  SetVar(a, "a", array);
  SetVar(a, "res", Call(Var("a"), method, args));
  // "r" is pushed first and stays at the bottom until the SetVariable on the last line; the "|" is
  // appended before the join's result is added on.
  a.Str("r").Get("res").Op(kToString).Str("|").Op(kAdd2);
  Call(Var("a"), "join", {Str(",")})(a);
  a.Op(kAdd2).Op(kSetVariable);
  return a;
}

// The option numbers are the flags that ArraySortConstants checks: 1 ignores case, 2 sorts
// descending, 4 makes the sort unique, 8 returns the indexes and 16 compares as numbers. So 18
// means numbers, descending, and 5 means unique without case.
TEST(SwfCoreClassesTest, ArraySortOptions) {
  // Compared as text, "C" sorts before the lower-case letters, so the plain sort gives C,a,b. With
  // option 8 the answer "2,1,0" lists where C, a and b stood, and the array stays b,a,C.
  const Step words = Arr({Str("b"), Str("a"), Str("C")});
  // As text "10" < "100" < "9", and as numbers 9 < 10 < 100. This is why the case without options
  // and the case with 16 come out different.
  const Step numbers = Arr({Int(10), Int(9), Int(100)});
  struct TCase {
    const char* name;
    Step array;
    std::vector<Step> args;
    std::string expected;
  } cases[] = {
      {"by text, capitals first", words, {}, "C,a,b|C,a,b"},
      {"without case", words, {Int(1)}, "a,b,C|a,b,C"},
      {"descending", words, {Int(2)}, "b,a,C|b,a,C"},
      {"numbers by text", numbers, {}, "10,100,9|10,100,9"},
      {"numbers by value", numbers, {Int(16)}, "9,10,100|9,10,100"},
      {"numbers by value, descending", numbers, {Int(18)}, "100,10,9|100,10,9"},
      {"text asked to sort by value stays by text", Arr({Str("b"), Str(""), Str("A")}), {Int(16)}, ",A,b|,A,b"},
      {"unique finds two equal: 0, the array left", Arr({Str("x"), Str("y"), Str("x")}), {Int(4)}, "0|x,y,x"},
      {"unique without case finds X and x equal", Arr({Str("x"), Str("X")}), {Int(5)}, "0|x,X"},
      {"unique with none equal sorts", Arr({Str("y"), Str("x")}), {Int(4)}, "x,y|x,y"},
      {"the places in order, the array left", words, {Int(8)}, "2,1,0|b,a,C"},
      {"undefined sorts nothing and answers undefined", words, {Undef()}, "undefined|b,a,C"},
      {"an object that is no function finds all equal", words, {Obj1("x", Int(1))}, "b,a,C|b,a,C"},
  };
  // Every case plays in a Flash 8 film. SCOPED_TRACE names the case so that a failing expectation
  // says which one it was.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Played(8, SortScript(c.array, c.args)), c.expected);
  }
}

// The third record has m and no n, so its n reads as undefined in every order. By value,
// descending (18) puts it first; option 24 (16|8) answers indexes 0,1,2 because 2 < 10 <
// undefined.
TEST(SwfCoreClassesTest, ArraySortOnFields) {
  const Step records = Arr({Obj1("n", Int(2)), Obj1("n", Int(10)), Obj1("m", Int(1))});
  struct TCase {
    const char* name;
    std::vector<Step> args;
    std::string expected;  // the fields n in the order sorted
  } cases[] = {
      // The missing field reads as "undefined" in Flash 7 and later: after the digits.
      {"by text", {Str("n")}, "10,2,undefined"},
      {"by value", {Str("n"), Int(16)}, "2,10,undefined"},
      {"by value, descending", {Str("n"), Int(18)}, "undefined,10,2"},
      {"a list of fields with a list of options", {Arr({Str("n")}), Arr({Int(16)})}, "2,10,undefined"},
      {"the places in order", {Str("n"), Int(24)}, "0,1,2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "a", records);
    SetVar(a, "res", Call(Var("a"), "sortOn", c.args));
    // r = the n of each of res (the array, or its places).
    a.Set("r", "").Set("i", 0);
    // The loop leaves for "done" once !(i < res.length) holds.
    a.Label("loop").Get("i").Get("res").Str("length").Op(kGetMember).Op(kLess2).Op(kNot).If("done");
    // Pushes "r", then r's current text, then res[i]. These stay stacked for the appends on the
    // "add" line.
    a.Str("r").Get("r").Get("res").Get("i").Op(kGetMember);
    // The value is duplicated because typeof consumes it. When it is an object, the copy still on
    // the stack is read for its n; a number goes straight to "add" and is used as it is.
    a.Op(kPushDuplicate).Op(kTypeOf).Str("object").Op(kEquals2).If("field");
    a.Jump("add");
    a.Label("field").Str("n").Op(kGetMember);
    // String(value) + "," is added to r, and SetVariable stores the result under the "r" pushed on
    // the line that reads res[i].
    a.Label("add").Op(kToString).Str(",").Op(kAdd2).Op(kAdd2).Op(kSetVariable);
    // Increments i in place and jumps back to the loop test.
    a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable).Jump("loop");
    a.Label("done");
    std::string got = Played(8, a);
    // Every entry ends with a comma, so the last one is cut before the compare. An empty result
    // has no comma to cut.
    if (!got.empty() && got.back() == ',') got.pop_back();
    EXPECT_EQ(got, c.expected);
  }
}

// Each case sorts ["d","c","b","a"] with a comparator built from the case's body. The result of
// sort is dropped, and r is "4|" followed by the array joined afterwards.
TEST(SwfCoreClassesTest, ArraySortComparatorRules) {
  struct TCase {
    const char* name;
    A comparator;  // the function's body: x and y its arguments
    std::string expected;
  };
  // Returning undefined gives the sort no number; the case expects it to treat every pair as equal
  // and leave d,c,b,a as it was.
  A answersNothing;
  answersNothing.Undefined().Op(kReturn);
  // On each call this comparator pops a's last element, drops what pop answered and returns -1.
  // The expected "4|" shows that a ends up empty after the sort.
  A popsAndSaysBefore;
  Call(Var("a"), "pop", {})(popsAndSaysBefore);
  popsAndSaysBefore.Op(kPop).Int(-1).Op(kReturn);
  std::vector<TCase> cases = {
      // NaN is equal: nothing moves.
      {"a comparator answering nothing leaves the order", answersNothing, "4|d,c,b,a"},
      // Nothing moved, nothing is written back over what it popped.
      {"an array the comparator shortened stays short", popsAndSaysBefore, "4|"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "a", Arr({Str("d"), Str("c"), Str("b"), Str("a")}));
    // The comparator is stored as the variable cmp. It is a nameless function whose parameters are
    // x and y.
    a.Str("cmp").Function("", {"x", "y"}, c.comparator).Op(kSetVariable);
    Call(Var("a"), "sort", {Var("cmp")})(a);
    // Drops sort's answer; only the array afterwards goes into r.
    a.Op(kPop);
    a.Str("r").Int(4).Str("|").Op(kAdd2);
    Call(Var("a"), "join", {Str(",")})(a);
    a.Op(kAdd2).Op(kSetVariable);
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

// sort calls its comparator with no this at all: "this" in it is undefined, though the same
// function called by name from the timeline has the timeline as this.
TEST(SwfCoreClassesTest, SortComparatorHasNoThis) {
  A body;
  body.Str("/:seen").Get("this").Op(kTypeOf).Op(kSetVariable).Int(0).Op(kReturn);
  struct TCase {
    const char* name;
    std::function<void(A&)> use;
    const char* expected;
  } cases[] = {
      {"called by sort", [](A& a) { Call(Arr({Int(2), Int(1)}), "sort", {Var("cmp")})(a); }, "undefined"},
      {"called from the timeline", [](A& a) { a.Int(2).Int(1).Int(2).Str("cmp").Op(kCallFunction); }, "movieclip"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    a.Str("cmp").Function("", {"x", "y"}, body).Op(kSetVariable);
    // Runs the call under test: either Array's sort with cmp, or cmp(1, 2) called as a function
    // from the timeline.
    c.use(a);
    // Drops what the call answered, which is the sorted array or the 0 the body returned.
    a.Op(kPop);
    a.Str("r").Get("seen").Op(kSetVariable);
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, ArraySortDescendingTurnsTheAscendingOrderRound) {
  // By length: aa and cc are equal. Descending is the ascending order (b, aa, cc) turned round,
  // the equal pair with it.
  A byLength;
  // Returns x.length - y.length, so "aa" and "cc" compare equal and "b" sorts before both.
  byLength.Get("x").Str("length").Op(kGetMember).Get("y").Str("length").Op(kGetMember).Op(kSubtract).Op(kReturn);
  A a;
  SetVar(a, "a", Arr({Str("aa"), Str("b"), Str("cc")}));
  a.Str("cmp").Function("", {"x", "y"}, byLength).Op(kSetVariable);
  // 2|8 asks for a descending sort that answers indexes. Ascending by length is b(1), aa(0),
  // cc(2); turned round, that is indexes 2,0,1, with the equal pair reversed as well.
  SetVar(a, "r", Call(Var("a"), "sort", {Var("cmp"), Int(2 | 8)}));
  // r is replaced by its text form so that the array of indexes reads "2,0,1".
  a.Str("r").Get("r").Op(kToString).Op(kSetVariable);
  EXPECT_EQ(Played(8, a), "2,0,1");
}

TEST(SwfCoreClassesTest, ArraySortConstants) {
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"CASEINSENSITIVE", "1"}, {"DESCENDING", "2"}, {"UNIQUESORT", "4"},
           {"RETURNINDEXEDARRAY", "8"}, {"NUMERIC", "16"}}) {
    // Each constant is read in a Flash 5 film and a Flash 8 film, and both must give the same
    // number.
    for (uint8_t version : {5, 8}) {
      SCOPED_TRACE(name + " in version " + std::to_string(version));
      A a;
      SetVar(a, "r", Member(Var("Array"), name));
      EXPECT_EQ(Played(version, a), value);
    }
  }
}

// Array's methods lent to a plain object: o holds "a" to "e" at 1 to 5 (nothing at 0), its
// length 6, then the method as o.m. r = o's members as for-in lists them (the newest first) |
// what the method answered | o.length | o[0] to o[6].
TEST(SwfCoreClassesTest, ArrayMethodsOnPlainObjects) {
  // In each expected r, the fields are separated by "|". The first field is the for-in list of
  // names, each followed by a comma; then come the method's answer, o.length, and o[0] to o[6]
  // joined by commas.
  struct TCase {
    const char* name;
    const char* method;
    std::vector<Step> args;
    std::string expected;
  } cases[] = {
      // Each element moved is put anew, from the first; the last is left and so is the length.
      {"shift", "shift", {}, "4,3,2,1,0,m,length,5,|undefined|6|a,b,c,d,e,e,undefined"},
      // From the top down, the new first element last; the length stays.
      {"unshift", "unshift", {Str("z")}, "0,1,2,3,4,5,6,m,length,|7|6|z,undefined,a,b,c,d,e"},
      {"pop deletes the last, the length stays", "pop", {}, "m,length,4,3,2,1,|e|6|undefined,a,b,c,d,undefined,undefined"},
      // Pair by pair from the ends, the lower of each first.
      {"reverse", "reverse", {}, "3,2,4,1,5,0,m,length,|[object Object]|6|e,d,c,b,a,undefined,undefined"},
      // Every element set again in place (the hole at 0 made a member), then the length; what
      // lies past it stays.
      {"splice", "splice", {Int(2), Int(3), Str("x"), Str("y")},
       "0,m,length,5,4,3,2,1,|b,c,d|5|undefined,a,x,y,e,e,undefined"},
      {"sort puts anew each element that moved", "sort", {},
       "5,4,3,2,1,0,m,length,|[object Object]|6|a,b,c,d,e,undefined,undefined"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    // o starts as an empty object: InitObject with a count of 0.
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    const char* letters[] = {"a", "b", "c", "d", "e"};
    // Sets the members named "1" to "5" to "a" to "e". Nothing is put at "0", so o[0] starts as a
    // hole.
    for (int i = 0; i < 5; ++i) a.Get("o").Str(std::to_string(i + 1)).Str(letters[i]).Op(kSetMember);
    a.Get("o").Str("length").Int(6).Op(kSetMember);
    a.Get("o").Str("m");
    // Leaves Array.prototype[method] on the stack as the value that o.m is set to.
    Member(Member(Var("Array"), "prototype"), c.method)(a);
    a.Op(kSetMember);
    SetVar(a, "res", Call(Var("o"), "m", c.args));
    a.Set("r", "");
    // Enumerate2 pushes a null marker and then o's member names. The loop pulls names off the
    // stack until it reaches the marker.
    a.Get("o").Op(kEnumerate2);
    // StoreRegister keeps the name in register 0 but leaves it on the stack, where the compare
    // with null consumes it. Names never equal null, so only the marker ends the loop.
    a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
    // Appends the name held in register 0, then a comma, to r.
    a.Str("r").Get("r").Reg(0).Op(kAdd2).Str(",").Op(kAdd2).Op(kSetVariable).Jump("next");
    a.Label("done");
    // Appends "|" + String(res) + "|". The length is added after this.
    a.Str("r").Get("r").Str("|").Op(kAdd2).Get("res").Op(kToString).Op(kAdd2).Str("|").Op(kAdd2);
    Member(Var("o"), "length")(a);
    a.Op(kAdd2);
    // The first index is set off by "|" and each later one by ","; each o[i] is turned to text, so
    // a hole shows as undefined.
    for (int i = 0; i <= 6; ++i) {
      a.Str(i ? "," : "|").Op(kAdd2);
      Member(Var("o"), std::to_string(i))(a);
      a.Op(kToString).Op(kAdd2);
    }
    a.Op(kSetVariable);
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

// Each case sets r to the step's value in the film version named, so one behaviour can be checked
// across versions, for example split's length in Flash 5 against Flash 6.
TEST(SwfCoreClassesTest, StringCorners) {
  struct TCase {
    const char* name;
    uint8_t version;
    Step value;
    std::string expected;
  } cases[] = {
      {"Flash 5 splits at one character only", 5,
       Member(Call(Str("aXbXc"), "split", {Str("Xb")}), "length"), "1"},
      {"Flash 5 keeps the text whole at an empty separator, whatever the limit", 5,
       Member(Call(Str("ab"), "split", {Str(""), Int(0)}), "length"), "1"},
      {"Flash 6 splits at longer separators", 6, Member(Call(Str("aXbXc"), "split", {Str("Xb")}), "length"), "2"},
      {"Flash 5 splits at one character", 5, Member(Call(Str("a,b,c"), "split", {Str(",")}), "length"), "3"},
      {"lastIndexOf reads a start that is no number as 0", 8,
       Call(Str("abcabc"), "lastIndexOf", {Str("bc"), Str("x")}), "-1"},
      {"lastIndexOf from a start", 8, Call(Str("abcabc"), "lastIndexOf", {Str("bc"), Int(3)}), "1"},
      {"String.prototype is a String of the empty text", 8,
       [](A& a) {
         // String.prototype.valueOf() answers the empty text, so adding "|" gives exactly "|". If
         // it answered undefined, the result would read differently.
         Call(Member(Var("String"), "prototype"), "valueOf", {})(a);
         a.Str("|").Op(kAdd2);
       },
       "|"},
      {"String.prototype is no undefined", 8,
       [](A& a) { Member(Var("String"), "prototype")(a); a.Undefined().Op(kEquals2); }, "false"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "r", c.value);
    EXPECT_EQ(Played(c.version, a), c.expected);
  }
}

// s is new String("abc"). The expected "1,false" shows that assigning 1 to its length sticks, and
// that deleting String.prototype.toString is refused.
TEST(SwfCoreClassesTest, StringObjectLengthAndLockedMethods) {
  A a;
  SetVar(a, "s", [](A& b) { b.Str("abc").Int(1).Str("String").Op(kNewObject); });
  a.Get("s").Str("length").Int(1).Op(kSetMember);
  // r = s.length + "," + delete String.prototype.toString
  a.Str("r").Get("s").Str("length").Op(kGetMember).Str(",").Op(kAdd2);
  Member(Var("String"), "prototype")(a);
  // The delete's answer (false) is added after s.length + ",", and then r is set.
  a.Str("toString").Op(kDelete).Op(kAdd2).Op(kSetVariable);
  EXPECT_EQ(Played(8, a), "1,false");
}

TEST(SwfCoreClassesTest, EventSourcesAreBroadcasters) {
  // Key, Mouse and Stage must each have had AsBroadcaster's members put on them. That means the
  // same addListener function, a _listeners object and a broadcastMessage function.
  for (const char* source : {"Key", "Mouse", "Stage"}) {
    SCOPED_TRACE(source);
    A a;
    // r = (source.addListener === AsBroadcaster.addListener) + "," + typeof source._listeners
    //     + "," + typeof source.broadcastMessage
    a.Str("r");
    Member(Var(source), "addListener")(a);
    Member(Var("AsBroadcaster"), "addListener")(a);
    // Strict equality, so the source's addListener must be the very same function object as
    // AsBroadcaster's, and not merely an equal-looking one.
    a.Op(kStrictEquals).Str(",").Op(kAdd2);
    Member(Var(source), "_listeners")(a);
    a.Op(kTypeOf).Op(kAdd2).Str(",").Op(kAdd2);
    Member(Var(source), "broadcastMessage")(a);
    a.Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
    EXPECT_EQ(Played(8, a), "true,object,function");
  }
}

TEST(SwfCoreClassesTest, AddListenerWorksThroughTheBroadcastersMembers) {
  // o's list is a plain object whose push counts and whose splice is never called;
  // addListener asks o.removeListener, then the list's push; with no list it makes none.
  A a;
  SetVar(a, "o", [](A& b) { b.Int(0).Op(kInitObject); });
  // AsBroadcaster.initialize(o) puts the broadcaster's members on o. Its answer is dropped on the
  // next line.
  Call(Var("AsBroadcaster"), "initialize", {Var("o")})(a);
  a.Op(kPop);
  A push;
  // push stands in for the list's own push. It only counts its calls in pushed.
  push.Str("pushed").Get("pushed").Op(kIncrement).Op(kSetVariable);
  A removed;
  removed.Str("removes").Get("removes").Op(kIncrement).Op(kSetVariable);
  a.Set("pushed", 0).Set("removes", 0);
  // Replaces o's list with a plain object, so addListener can only reach a push that is set on it
  // by hand.
  a.Get("o").Str("_listeners").Int(0).Op(kInitObject).Op(kSetMember);
  a.Get("o").Str("_listeners").Op(kGetMember).Str("push").Function("", {}, push).Op(kSetMember);
  // o.removeListener counts its calls in removes. The expected 2 shows that each addListener asks
  // it first.
  a.Get("o").Str("removeListener").Function("", {"l"}, removed).Op(kSetMember);
  Call(Var("o"), "addListener", {Int(5)})(a);
  // The call's answer is on top with "ret" above it. The swap puts the name under the value, which
  // is the order SetVariable needs.
  a.Str("ret").Op(kStackSwap).Op(kSetVariable);
  // With _listeners deleted, the second addListener still calls removeListener (removes becomes
  // 2). typeof o._listeners staying "undefined" shows that it makes no new list.
  a.Get("o").Str("_listeners").Op(kDelete).Op(kPop);
  Call(Var("o"), "addListener", {Int(6)})(a);
  a.Op(kPop);
  // r = pushed + "," + removes + "," + ret + "," + typeof o._listeners
  a.Str("r").Get("pushed").Str(",").Op(kAdd2).Get("removes").Op(kAdd2).Str(",").Op(kAdd2);
  a.Get("ret").Op(kAdd2).Str(",").Op(kAdd2);
  Member(Var("o"), "_listeners")(a);
  a.Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
  EXPECT_EQ(Played(8, a), "1,2,true,undefined");
}

// Each case sets one Stage member and reads it back. The align examples show letters read in any
// case and in any order, written back in L, T, R, B order, with unknown letters dropped: "bTRl"
// gives "LTRB" and "x" gives "".
TEST(SwfCoreClassesTest, StageSettings) {
  struct TCase {
    const char* member;
    Step set;
    std::string expected;
  } cases[] = {
      {"align", Str("br"), "RB"},
      {"align", Str("TLx"), "LT"},
      {"align", Str("bTRl"), "LTRB"},
      {"align", Str("x"), ""},
      {"scaleMode", Str("NOSCALE"), "noScale"},
      {"scaleMode", Int(5), "showAll"},
      {"displayState", Str("FULLSCREEN"), "fullScreen"},
      {"displayState", Str("wide"), "normal"},
      {"showMenu", Int(0), "false"},
      {"width", Int(5), "40"},
      {"height", Int(5), "40"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.member);
    A a;
    a.Get("Stage").Str(c.member);
    c.set(a);
    a.Op(kSetMember);
    SetVar(a, "r", Member(Var("Stage"), c.member));
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, StageToldOfFullScreen) {
  A a;
  // l is a plain listener whose onFullScreen appends its argument and a ";" to r.
  SetVar(a, "l", [](A& b) { b.Int(0).Op(kInitObject); });
  A told;
  told.Str("r").Get("r").Get("fs").Op(kAdd2).Str(";").Op(kAdd2).Op(kSetVariable);
  a.Get("l").Str("onFullScreen").Function("", {"fs"}, told).Op(kSetMember);
  a.Set("r", "");
  Call(Var("Stage"), "addListener", {Var("l")})(a);
  a.Op(kPop);
  // Writes fullScreen twice and then normal. The expected "true;false;" shows one call per change,
  // with the repeated fullScreen telling l nothing.
  for (const char* state : {"fullScreen", "fullScreen", "normal"}) {
    a.Get("Stage").Str("displayState").Str(state).Op(kSetMember);
  }
  EXPECT_EQ(Played(8, a), "true;false;");
}

// The setting members are not on the device's prototype, get() answers the same object each time,
// and setters clamp or round: quality 420 becomes 100, motion level 200 becomes 100, and rate 20
// becomes 22.
TEST(SwfCoreClassesTest, DevicesMadeByGet) {
  struct TCase {
    const char* device;
    const char* setter;
    std::vector<Step> args;
    const char* member;
    std::string expected;
  } cases[] = {
      {"Camera", "setQuality", {Int(18000), Int(420)}, "quality", "100"},
      {"Camera", "setQuality", {Int(18000), Int(75)}, "bandwidth", "18000"},
      {"Camera", "setMotionLevel", {Int(200), Int(3000)}, "motionLevel", "100"},
      {"Camera", "setMotionLevel", {Int(20), Int(3000)}, "motionTimeout", "3000"},
      {"Camera", "setMode", {Int(320), Int(240), Int(30)}, "width", "-1"},
      {"Camera", "setMode", {}, "muted", "true"},
      {"Microphone", "setGain", {Int(70)}, "gain", "70"},
      {"Microphone", "setRate", {Int(20)}, "rate", "22"},
      {"Microphone", "setSilenceLevel", {Int(16), Int(500)}, "silenceTimeout", "500"},
      {"Microphone", "setUseEchoSuppression", {Int(16)}, "useEchoSuppression", "true"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + "." + c.setter);
    A a;
    // r = (settings on the prototype before get) + "," + (get() === get()) + "," + the member
    a.Str("r");
    // prototype.hasOwnProperty(member) is read before any device is made, so the "false" shows
    // that the member is not put on the prototype.
    Call(Member(Var(c.device), "prototype"), "hasOwnProperty", {Str(c.member)})(a);
    a.Str(",").Op(kAdd2);
    SetVar(a, "d", Call(Var(c.device), "get", {}));
    Call(Var("d"), c.setter, c.args)(a);
    a.Op(kPop);
    // d is compared with a second get() by strict equality, so only the same object passes.
    a.Get("d");
    Call(Var(c.device), "get", {})(a);
    a.Op(kStrictEquals).Op(kAdd2).Str(",").Op(kAdd2);
    Member(Var("d"), c.member)(a);
    a.Op(kAdd2).Op(kSetVariable);
    EXPECT_EQ(Played(8, a), "false,true," + c.expected);
  }
}

TEST(SwfCoreClassesTest, ExternalInterfaceHelpers) {
  // Builds a call to flash.external.ExternalInterface.method(args), reaching that object through
  // flash and external member by member.
  auto eiCall = [](const std::string& method, const std::vector<Step>& args) {
    return Call(Member(Member(Var("flash"), "external"), "ExternalInterface"), method, args);
  };
  struct TCase {
    const char* name;
    uint8_t version;
    Step value;
    std::string expected;
  } cases[] = {
      {"entities unescaped, &amp; last", 8, eiCall("_unescapeXML", {Str("&amp;lt; &lt;&gt;&quot;&apos; &nbsp;")}),
       "&lt; <>\"' &nbsp;"},
      {"quoted for script", 8, eiCall("_jsQuoteString", {Str("a\"b\\c\n")}), "a\\\"b\\\\c\\n"},
      {"an array as script", 8, eiCall("_toJS", {Arr({Int(1), Str("x"), Undef()})}), "[1,\"x\",undefined]"},
      {"an object as script", 8, eiCall("_objectToJS", {Obj1("a", Int(1))}), "({a:1})"},
      {"a text is no node", 8, [=](A& a) { eiCall("_toAS", {Str("<true/>")})(a); a.Op(kTypeOf); }, "undefined"},
      {"a node named number", 8,
       eiCall("_toAS", {[](A& a) { a.Str("nodeName").Str("number").Str("firstChild").Str("45").Int(2).Op(kInitObject); }}),
       "45"},
      {"a node named class", 8,
       [=](A& a) {
         // The node is a plain object with nodeName "class" and firstChild "Date". _toAS answers
         // the class named by the child, whose typeof is "function".
         eiCall("_toAS", {[](A& b) { b.Str("nodeName").Str("class").Str("firstChild").Str("Date").Int(2).Op(kInitObject); }})(a);
         a.Op(kTypeOf);
       },
       "function"},
      {"a node named boolean is nothing", 8,
       [=](A& a) { eiCall("_toAS", {Obj1("nodeName", Str("boolean"))})(a); a.Op(kTypeOf); }, "undefined"},
      {"Flash 7 films see no members", 7,
       [](A& a) { Member(Member(Member(Var("flash"), "external"), "ExternalInterface"), "_toJS")(a); a.Op(kTypeOf); },
       "undefined"},
  };
  // Each case plays in its own version. In the last case the Flash 7 film finds no _toJS at all,
  // while the others run in Flash 8.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "r", c.value);
    EXPECT_EQ(Played(c.version, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, ASconstructorAndAsciiCase) {
  struct TCase {
    const char* name;
    A script;
    std::string expected;
  };
  std::vector<TCase> cases;
  {
    // f = ASconstructor(106, 2); ASSetNative(f.prototype, 106, "valueOf,toString"); r = new f(6).toString()
    A a;
    // Arguments go on in reverse with their count, so this is ASconstructor(106, 2), stored as f.
    a.Str("f").Int(2).Int(106).Int(2).Str("ASconstructor").Op(kCallFunction).Op(kSetVariable);
    // Pushes "valueOf,toString", 106 and f.prototype with a count of 3 for ASSetNative. The call
    // follows, and its answer is dropped.
    a.Str("valueOf,toString").Int(106).Get("f").Str("prototype").Op(kGetMember).Int(3).Str("ASSetNative");
    a.Op(kCallFunction).Op(kPop);
    // o = new f(6). The expected "6" shows that the numbered natives set on the prototype handle
    // an object made by f.
    a.Str("o").Int(6).Int(1).Str("f").Op(kNewObject).Op(kSetVariable);
    a.Str("r");
    Call(Var("o"), "toString", {})(a);
    a.Op(kSetVariable);
    cases.push_back({"a numbered constructor makes its objects", a, "6"});
  }
  {
    A a;
    // f = ASnative(102, 0). The case expects it to upper-case only ASCII letters.
    a.Str("f").Int(0).Int(102).Int(2).Str("ASnative").Op(kCallFunction).Op(kSetVariable);
    // The text is "a", then "ö" written as its two UTF-8 bytes, then "z". The expected "A" + ö +
    // "Z" shows that both bytes pass through unchanged.
    SetVar(a, "s", [](A& b) { b.Str("a\xC3\xB6z").Int(1).Str("String").Op(kNewObject); });
    a.Get("s").Str("f").Get("f").Op(kSetMember);
    SetVar(a, "r", Call(Var("s"), "f", {}));
    cases.push_back({"Flash 5's upper case touches ASCII only", a, "A\xC3\xB6Z"});
  }
  {
    A a;
    // g = ASnative(666, 1). It is called with no arguments after scaleMode is set, and the case
    // expects it to give exactFit back.
    a.Str("g").Int(1).Int(666).Int(2).Str("ASnative").Op(kCallFunction).Op(kSetVariable);
    a.Get("Stage").Str("scaleMode").Str("exactFit").Op(kSetMember);
    a.Str("r").Int(0).Str("g").Op(kCallFunction).Op(kSetVariable);
    cases.push_back({"Stage's scaleMode is 666, 1", a, "exactFit"});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Played(8, c.script), c.expected);
  }
}

TEST(SwfCoreClassesTest, SmallRulesOfBooleanErrorAndSystem) {
  const Step security = Member(Var("System"), "security");
  struct TCase {
    const char* name;
    uint8_t version;
    Step value;
    std::string expected;
  } cases[] = {
      {"new Boolean() is false", 8,
       Call([](A& a) { a.Int(0).Str("Boolean").Op(kNewObject); }, "valueOf", {}), "false"},
      {"Error's toString answers the message as it is", 8,
       [](A& a) {
         // Error is built with an object as its message. The typeof "object" of toString's answer
         // shows that the message comes back without being turned into text.
         Call([](A& b) { b.Int(0).Op(kInitObject).Int(1).Str("Error").Op(kNewObject); }, "toString", {})(a);
         a.Op(kTypeOf);
       },
       "object"},
      {"hideBuiltInItems gives an object without items its items, hidden", 8,
       [](A& a) {
         // o is a plain object lent ContextMenu.prototype.hideBuiltInItems as o.hide. After the
         // call, o.builtInItems.save reads false.
         SetVar(a, "o", [](A& b) { b.Int(0).Op(kInitObject); });
         a.Get("o").Str("hide");
         Member(Member(Var("ContextMenu"), "prototype"), "hideBuiltInItems")(a);
         a.Op(kSetMember);
         Call(Var("o"), "hide", {})(a);
         a.Op(kPop);
         Member(Member(Var("o"), "builtInItems"), "save")(a);
       },
       "false"},
      {"allowDomain given nothing", 8, Call(security, "allowDomain", {}), "false"},
      {"allowDomain given undefined", 8, Call(security, "allowDomain", {Undef()}), "true"},
      {"exactSettings from Flash 6", 5,
       [](A& a) { Member(Var("System"), "exactSettings")(a); a.Op(kTypeOf); }, "undefined"},
      {"exactSettings in Flash 6 films", 6, Member(Var("System"), "exactSettings"), "false"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "r", c.value);
    EXPECT_EQ(Played(c.version, a), c.expected);
  }
}

// "[" + the holes and elements a for-in lists, counted + "]" + the array joined.
void CountAndJoin(A& a, const std::string& var) {
  // n counts each name that the for-in lists. The loop uses the same null-marker test as
  // ArrayMethodsOnPlainObjects; the stop test consumes each name, and register 0 keeps it.
  a.Set("n", 0.0);
  a.Get(var).Op(kEnumerate2);
  a.Label("next").StoreRegister(0).Null().Op(kEquals2).If("done");
  a.Str("n").Get("n").Op(kIncrement).Op(kSetVariable).Jump("next");
  a.Label("done");
  // r is set to String(n) + "|" + the array joined by ",". For example, six names listed over six
  // elements gives "6|...".
  a.Str("r").Get("n").Op(kToString).Str("|").Op(kAdd2);
  Call(Var(var), "join", {Str(",")})(a);
  a.Op(kAdd2).Op(kSetVariable);
}

TEST(SwfCoreClassesTest, ArraySpliceRewritesTheWholeArray) {
  // a[2] = "x", a[5] = "y": length 6, two members; whatever splice does, every place from 0 to
  // the new length is an element after it.
  struct TCase {
    const char* name;
    std::vector<Step> args;
    std::string expected;
  } cases[] = {
      {"nothing taken out", {Int(3), Int(0)}, "6|undefined,undefined,x,undefined,undefined,y"},
      {"one put in", {Int(3), Int(0), Str("z")}, "7|undefined,undefined,x,z,undefined,undefined,y"},
      {"the holes before the start too", {Int(4), Int(1)}, "5|undefined,undefined,x,undefined,y"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    // a starts as an empty literal. Setting a[2] and a[5] makes its length 6 while only two places
    // are members.
    SetVar(a, "a", Arr({}));
    a.Get("a").Int(2).Str("x").Op(kSetMember);
    a.Get("a").Int(5).Str("y").Op(kSetMember);
    Call(Var("a"), "splice", c.args)(a);
    a.Op(kPop);
    // After splice(4, 1) the length is 5 and the count is 5, so the holes at 0, 1 and 3 have
    // become members too.
    CountAndJoin(a, "a");
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, ArrayLiteralTakesTheClassAsItStands) {
  // _global.Array replaced, then [] made: r = typeof constructor, typeof __proto__, __proto__.
  struct TCase {
    const char* name;
    Step cls;
    std::string expected;
  } cases[] = {
      {"a number: no class at all", Int(8), "undefined,undefined,undefined"},
      {"an object without a prototype", [](A& a) { a.Int(0).Op(kInitObject); }, "object,undefined,undefined"},
      {"an object whose prototype is text", Obj1("prototype", Str("text")), "object,string,text"},
      {"an object whose prototype is an object", Obj1("prototype", Obj1("tag", Str("mine"))),
       "function,object,[object Object]"},
  };
  for (uint8_t version : {6, 7}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", Flash " + std::to_string(version));
      A a;
      // _global.Array is replaced by the case's value before the literal [1] is made. The three
      // reads then show which class the literal took.
      a.Get("_global").Str("Array");
      c.cls(a);
      a.Op(kSetMember);
      SetVar(a, "ar", Arr({Int(1)}));
      a.Str("r");
      Member(Var("ar"), "constructor")(a);
      a.Op(kTypeOf).Str(",").Op(kAdd2);
      Member(Var("ar"), "__proto__")(a);
      a.Op(kTypeOf).Op(kAdd2).Str(",").Op(kAdd2);
      Member(Var("ar"), "__proto__")(a);
      a.Op(kToString).Op(kAdd2).Op(kSetVariable);
      // Flash 6 writes undefined as nothing.
      std::string expected = c.expected;
      // Only the last field is String(__proto__), and Flash 6 turns undefined into empty text
      // there. The 9 characters of "undefined" are cut, leaving the comma:
      // "undefined,undefined,undefined" becomes "undefined,undefined,".
      if (version < 7 && expected.ends_with(",undefined")) expected.resize(expected.size() - 9);
      EXPECT_EQ(Played(version, a), expected);
    }
  }
  // The prototype object found: its members reach the literal.
  A a;
  // The replacement Array's prototype holds tag "mine". A literal made afterwards reads tag
  // through that prototype in a Flash 7 film.
  a.Get("_global").Str("Array");
  Obj1("prototype", Obj1("tag", Str("mine")))(a);
  a.Op(kSetMember);
  SetVar(a, "r", Member(Arr({}), "tag"));
  EXPECT_EQ(Played(7, a), "mine");
}

TEST(SwfCoreClassesTest, ArrayPushOnPlainObjectsAndPropertiesOnArrays) {
  struct TCase {
    const char* name;
    std::function<void(A&)> script;
    std::string expected;
  } cases[] = {
      {"push on an object puts after its length and sets it",
       [](A& a) {
         // o = {length: 1} is lent Array.prototype.push. Pushing p and q puts them at 1 and 2 and
         // answers the new length, 3.
         SetVar(a, "o", Obj1("length", Int(1)));
         a.Get("o").Str("push");
         Member(Member(Var("Array"), "prototype"), "push")(a);
         a.Op(kSetMember);
         a.Str("r");
         Call(Var("o"), "push", {Str("p"), Str("q")})(a);
         a.Op(kToString).Str(",").Op(kAdd2);
         Member(Var("o"), "1")(a);
         a.Op(kAdd2).Str(",").Op(kAdd2);
         Member(Var("o"), "2")(a);
         a.Op(kAdd2).Op(kSetVariable);
       },
       "3,p,q"},
      {"push and pop through an array prototype",
       [](A& a) {
         SetVar(a, "o", [](A& b) { b.Int(0).Op(kInitObject); });
         // o's __proto__ becomes an empty array, so o reaches push and pop through it. The pop
         // gives back the "data" that was pushed.
         a.Get("o").Str("__proto__");
         Arr({})(a);
         a.Op(kSetMember);
         Call(Var("o"), "push", {Str("data")})(a);
         a.Op(kPop);
         SetVar(a, "r", Call(Var("o"), "pop", {}));
       },
       "data"},
      {"addProperty on an index lengthens the array",
       [](A& a) {
         SetVar(a, "a", Arr({Int(1), Int(2)}));
         a.Str("r");
         // addProperty("4", Object, null) answers true. Index 4 on [1,2] makes the length 5.
         Call(Var("a"), "addProperty", {Str("4"), [](A& b) { b.Get("Object"); }, [](A& b) { b.Null(); }})(a);
         a.Op(kToString).Str(",").Op(kAdd2);
         Member(Var("a"), "length")(a);
         a.Op(kAdd2).Op(kSetVariable);
       },
       "true,5"},
      {"a property over an element leaves the element to pop",
       [](A& a) {
         SetVar(a, "a", Arr({Int(1), Int(2), Int(3)}));
         // Over the element at index 2, reading a[2] goes through the getter: Object answers an
         // object. pop still answers the element 3 that was stored.
         Call(Var("a"), "addProperty", {Str("2"), [](A& b) { b.Get("Object"); }, [](A& b) { b.Null(); }})(a);
         a.Op(kPop);
         a.Str("r");
         Member(Var("a"), "2")(a);
         a.Op(kTypeOf).Str(",").Op(kAdd2);
         Call(Var("a"), "pop", {})(a);
         a.Op(kToString).Op(kAdd2).Op(kSetVariable);
       },
       "object,3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    c.script(a);
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, ArrayDecimalNamesBeforeFlash7) {
  // a[2.5] = 1 on an empty array: the length by the whole part before Flash 7, untouched after.
  for (auto [version, expected] : {std::pair<uint8_t, const char*>{5, "3"}, {6, "3"}, {7, "0"}, {8, "0"}}) {
    SCOPED_TRACE(version);
    A a;
    SetVar(a, "a", Arr({}));
    // Num pushes the number 2.5 itself. That makes the index a decimal number and not text.
    a.Get("a").Num(2.5).Int(1).Op(kSetMember);
    SetVar(a, "r", Member(Var("a"), "length"));
    EXPECT_EQ(Played(version, a), expected);
  }
}

TEST(SwfCoreClassesTest, SortOnAnObjectReadsItAsAList) {
  // An object that is no array names its fields by its length and numbered members; one
  // without them names none and the array stays.
  const Step records = Arr({Obj1("n", Int(2)), Obj1("n", Int(10)), Obj1("n", Int(1))});
  struct TCase {
    const char* name;
    Step fields;
    std::string expected;
  } cases[] = {
      {"an object without a length names none", Obj1("n", Str("n")), "2,10,1"},
      {"an object listing one field", [](A& a) { a.Str("length").Int(1).Str("0").Str("n").Int(2).Op(kInitObject); },
       "10,2,1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "a", records);
    Call(Var("a"), "sortOn", {c.fields, Int(18)})(a);  // by number, descending
    a.Op(kPop);
    // The empty text starts the concatenation. The n of a[0], a[1] and a[2] are appended to it,
    // with commas between.
    a.Str("r").Str("");
    for (int i = 0; i < 3; ++i) {
      if (i) a.Str(",").Op(kAdd2);
      Member(Member(Var("a"), std::to_string(i)), "n")(a);
      a.Op(kAdd2);
    }
    a.Op(kSetVariable);
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, ContextMenuCopy) {
  // m = new ContextMenu(); what its copy holds after the members below were set.
  struct TCase {
    const char* name;
    std::function<void(A&)> setUp;
    std::function<void(A&)> read;  // leaves the result, with the copy in c
    std::string expected;
  } cases[] = {
      {"the built-in items are shared",
       [](A& a) { Member(Var("m"), "builtInItems")(a); a.Str("extra").Str("x").Op(kSetMember); },
       [](A& a) {
         Member(Var("c"), "builtInItems")(a);
         Member(Var("m"), "builtInItems")(a);
         a.Op(kStrictEquals);
       },
       "true"},
      {"built-in items that are no object are kept as they are",
       [](A& a) { a.Get("m").Str("builtInItems").Int(6).Op(kSetMember); }, Member(Var("c"), "builtInItems"), "6"},
      {"an item without copy gives undefined",
       [](A& a) { Call(Member(Var("m"), "customItems"), "push", {Str("text")})(a); a.Op(kPop); },
       [](A& a) {
         Member(Member(Var("c"), "customItems"), "length")(a);
         a.Str(",").Op(kAdd2);
         Member(Member(Var("c"), "customItems"), "0")(a);
         a.Op(kToString).Op(kAdd2);
       },
       "1,undefined"},
      {"custom items that are no list give an empty array",
       [](A& a) { a.Get("m").Str("customItems").Int(88).Op(kSetMember); },
       [](A& a) {
         Member(Member(Var("c"), "customItems"), "length")(a);
         a.Op(kToString);
       },
       "0"},
      {"an item is copied by its own copy",
       [](A& a) {
         // new ContextMenuItem("hi") is pushed as the only argument, with a count of 1, and then
         // m.customItems and "push". A CallMethod adds the item, and the answer is dropped.
         a.Str("hi").Int(1).Str("ContextMenuItem").Op(kNewObject);
         a.Int(1);
         Member(Var("m"), "customItems")(a);
         a.Str("push").Op(kCallMethod).Op(kPop);
       },
       [](A& a) {
         Member(Member(Member(Var("c"), "customItems"), "0"), "caption")(a);
       },
       "hi"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    // Every case starts from m = new ContextMenu(). It makes its changes to m before c = m.copy()
    // is taken.
    a.Str("m").Int(0).Str("ContextMenu").Op(kNewObject).Op(kSetVariable);
    c.setUp(a);
    // The copy is taken after setUp, so c reflects m's changed members. read then runs with c set.
    SetVar(a, "c", Call(Var("m"), "copy", {}));
    SetVar(a, "r", c.read);
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, NumbersAsTextAndPowers) {
  // Math's fractional powers and its arc sine carry the player's last-place error (which the
  // fifteen digits show); whole powers are exact.
  struct TCase {
    const char* name;
    Step value;
    std::string expected;
  } cases[] = {
      {"square root of two as a power", Call(Var("Math"), "pow", {Int(2), [](A& a) { a.Num(0.5); }}),
       "1.41421356237309"},
      {"its inverse", Call(Var("Math"), "pow", {Int(2), [](A& a) { a.Num(-0.5); }}), "0.707106781186547"},
      {"the square root itself", Call(Var("Math"), "sqrt", {Int(2)}), "1.4142135623731"},
      {"a whole power", Call(Var("Math"), "pow", {Int(3), Int(2)}), "9"},
      {"a negative whole power", Call(Var("Math"), "pow", {Int(10), Int(-2)}), "0.01"},
      {"a negative base, fractional power", Call(Var("Math"), "pow", {Int(-8), [](A& a) { a.Num(0.5); }}), "NaN"},
      {"one to a missing power", Call(Var("Math"), "pow", {Int(1)}), "1"},
      {"an arc sine", Call(Var("Math"), "asin", {[](A& a) { a.Num(0.3); }}), "0.304692654015397"},
      {"the arc sine of one", Call(Var("Math"), "asin", {Int(1)}), "1.5707963267949"},
      {"no arc sine past one", Call(Var("Math"), "asin", {Int(2)}), "NaN"},
      {"the arc cosine of minus one", Call(Var("Math"), "acos", {Int(-1)}), "3.14159265358979"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    a.Str("r");
    c.value(a);
    // r gets the value as text. The expected strings pin how many digits the player writes and how
    // it writes NaN.
    a.Op(kToString).Op(kSetVariable);
    EXPECT_EQ(Played(8, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, AccessibilityMethodsFromFlash6) {
  // In both versions Accessibility is an object, but isActive is a function only in the Flash 6
  // film.
  for (auto [version, expected] : {std::pair<uint8_t, const char*>{5, "object,undefined"}, {6, "object,function"}}) {
    SCOPED_TRACE(version);
    A a;
    a.Str("r").Get("Accessibility").Op(kTypeOf).Str(",").Op(kAdd2);
    Member(Var("Accessibility"), "isActive")(a);
    a.Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
    EXPECT_EQ(Played(version, a), expected);
  }
}

TEST(SwfCoreClassesTest, StringSplitInFlash5) {
  // Flash 5 splits at one character only; the text kept whole at an empty separator ignores
  // the limit, at a longer one it does not. r = length + ":" + joined.
  struct TCase {
    const char* name;
    const char* text;
    Step separator;
    Step limit;
    std::string expected;
  } cases[] = {
      {"an empty separator, limit 0", "aa", Str(""), Int(0), "1:aa"},
      {"an empty separator on empty text", "", Str(""), Int(-1), "1:"},
      {"a longer separator, limit 0", "aa", Str("aa"), Int(0), "0:"},
      {"a longer separator, limit -1", "aa", Str("aa"), Int(-1), "0:"},
      {"a longer separator, no limit", "aa", Str("aa"), Undef(), "1:aa"},
      {"one character, limit 0", "aa", Str("a"), Int(0), "0:"},
      {"one character, no limit", "aa", Str("a"), Undef(), "3:,,"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "s", Str(c.text));
    // Undef pushes undefined as a real second argument. The no-limit cases therefore pass a limit
    // that is undefined, and do not leave it out.
    SetVar(a, "ar", Call(Var("s"), "split", {c.separator, c.limit}));
    a.Str("r");
    Member(Var("ar"), "length")(a);
    a.Str(":").Op(kAdd2);
    Call(Var("ar"), "join", {Str(",")})(a);
    a.Op(kAdd2).Op(kSetVariable);
    // Every case plays in a Flash 5 film. For example, "aa" split at "a" with no limit gives three
    // empty pieces, "3:,,".
    EXPECT_EQ(Played(5, a), c.expected);
  }
}

TEST(SwfCoreClassesTest, StringMethodsOnOtherObjectsAndFilmMethodsOnPrimitives) {
  for (uint8_t version : {5, 6, 8}) {
    SCOPED_TRACE(version);
    // A Date lent split works on the text its toString gives ("... 00:00:00 ...").
    A a;
    // o = new Date(0), lent String.prototype.split as o.split. The split works on the text that
    // the Date's toString gives.
    a.Str("o").Int(0).Int(1).Str("Date").Op(kNewObject).Op(kSetVariable);
    a.Get("o").Str("split");
    Member(Member(Var("String"), "prototype"), "split")(a);
    a.Op(kSetMember);
    SetVar(a, "r", Member(Call(Var("o"), "split", {Str(":")}), "length"));
    EXPECT_EQ(Played(version, a), "3");

    // A method of the film's own on String.prototype runs on a new String object each call.
    A b;
    A body;
    body.Get("this").Op(kReturn);
    // self is put on String.prototype and answers this. Calling it on the primitive "text" shows
    // what this is inside it.
    b.Get("String").Str("prototype").Op(kGetMember).Str("self");
    b.Function("", {}, body);
    b.Op(kSetMember);
    SetVar(b, "s", Str("text"));
    SetVar(b, "one", Call(Var("s"), "self", {}));
    SetVar(b, "two", Call(Var("s"), "self", {}));
    b.Str("r").Get("one").Op(kTypeOf).Str(",").Op(kAdd2).Get("one").Op(kToString).Op(kAdd2).Str(",").Op(kAdd2);
    // one and two are compared strictly. The false shows that each call got a different String
    // object, though both read "text".
    b.Get("one").Get("two").Op(kStrictEquals).Op(kToString).Op(kAdd2).Op(kSetVariable);
    EXPECT_EQ(Played(version, b), "object,text,false");
  }
}

TEST(SwfCoreClassesTest, DateYearReadAsThePlayersInteger) {
  // new Date(year, 0) with a year that is no 32-bit integer: the lowest one, whatever it was.
  std::string first;
  // NaN, both infinities, 1e10 (past 32 bits) and -2147483648 must all give the same getTime as
  // the first, and none of them NaN.
  for (double year : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e10, -2147483648.0}) {
    SCOPED_TRACE(year);
    A a;
    // The line is new Date(year, 0).getTime(), with its arguments pushed in reverse under a count
    // of 2, and the answer left for r.
    a.Str("r").Int(0).Int(0).Num(year).Int(2).Str("Date").Op(kNewObject).Str("getTime").Op(kCallMethod);
    a.Op(kSetVariable);
    const std::string got = Played(7, a);
    // The first result becomes the reference, and each later one is compared with it.
    if (first.empty()) first = got;
    EXPECT_EQ(got, first);
    EXPECT_NE(got, "NaN");
  }
  // Only the first nine characters are checked, so the trailing digits of the time are not pinned.
  EXPECT_EQ(first.substr(0, 9), "-6.776810");
}

TEST(SwfCoreClassesTest, NumberAndBooleanToStringOnlyOnTheirOwnObjects) {
  // o.m = Number's or Boolean's toString; r = String(o.m()).
  struct TCase {
    const char* name;
    Step object;
    const char* cls;
    std::string expected;
  } cases[] = {
      {"Number's on a number object", [](A& a) { a.Int(6).Int(1).Str("Number").Op(kNewObject); }, "Number", "6"},
      {"Number's on a plain object", [](A& a) { a.Int(0).Op(kInitObject); }, "Number", "undefined"},
      {"Number's on a Boolean object", [](A& a) { a.Bool(true).Int(1).Str("Boolean").Op(kNewObject); }, "Number",
       "undefined"},
      {"Boolean's on a Boolean object", [](A& a) { a.Bool(true).Int(1).Str("Boolean").Op(kNewObject); }, "Boolean",
       "true"},
      {"Boolean's on a number object", [](A& a) { a.Int(6).Int(1).Str("Number").Op(kNewObject); }, "Boolean",
       "undefined"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetVar(a, "o", c.object);
    a.Get("o").Str("m");
    Member(Member(Var(c.cls), "prototype"), "toString")(a);
    a.Op(kSetMember);
    a.Str("r");
    Call(Var("o"), "m", {})(a);
    // o.m() is called once to test whether its answer is undefined. If it is, "none" stores the
    // text "undefined" in r. If not, a second call's answer is stored, with the "r" pushed before
    // as the name both times.
    a.Op(kTypeOf).Str("undefined").Op(kEquals2).If("none");
    Call(Var("o"), "m", {})(a);
    a.Op(kSetVariable).Jump("end");
    a.Label("none").Str("undefined").Op(kSetVariable);
    a.Label("end");
    EXPECT_EQ(Played(8, a), c.expected);
  }
  // An object whose valueOf is Number's toString converts without asking itself again.
  {
    A a;
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    // o takes Number.prototype as its prototype and Number's toString as its valueOf. "x" + o
    // reads "xundefined" instead of calling valueOf again.
    a.Get("o").Str("__proto__").Get("Number").Str("prototype").Op(kGetMember).Op(kSetMember);
    a.Get("o").Str("valueOf").Get("Number").Str("prototype").Op(kGetMember).Str("toString").Op(kGetMember);
    a.Op(kSetMember);
    a.Str("r").Str("x").Get("o").Op(kAdd2).Op(kSetVariable);
    EXPECT_EQ(Played(8, a), "xundefined");
  }
  // A number itself still is one.
  A a;
  // A plain number still gets Number's toString: 12 in base 16 is "c".
  SetVar(a, "r", Call([](A& b) { b.Int(12); }, "toString", {Int(16)}));
  EXPECT_EQ(Played(8, a), "c");
}

TEST(SwfCoreClassesTest, DateMadeByAConstructorWithoutPrototypeHasNoClass) {
  // new ASnative(103, 256)(0): a date of no class, its methods not found; the global Date's
  // dates keep theirs.
  A a;
  // e = ASnative(103, 256). The expected result shows that f = new e(0) is an object that finds no
  // getMilliseconds.
  a.Str("e").Int(256).Int(103).Int(2).Str("ASnative").Op(kCallFunction).Op(kSetVariable);
  a.Str("f").Int(0).Int(1).Str("e").Op(kNewObject).Op(kSetVariable);
  // d = new Date(0) is made through the global Date. Its getMilliseconds is found as a function,
  // which sets it apart from f.
  a.Str("d").Int(0).Int(1).Str("Date").Op(kNewObject).Op(kSetVariable);
  a.Str("r").Get("f").Op(kTypeOf).Str(",").Op(kAdd2);
  Member(Var("f"), "getMilliseconds")(a);
  a.Op(kTypeOf).Op(kAdd2).Str(",").Op(kAdd2);
  Member(Var("d"), "getMilliseconds")(a);
  a.Op(kTypeOf).Op(kAdd2).Op(kSetVariable);
  EXPECT_EQ(Played(8, a), "object,undefined,function");
}

}  // namespace
}  // namespace zel::swftest
