// flash.geom's Point and Rectangle through films made with the project's writer and assembler:
// each script computes a result into "r", read back as the host reads variables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Push = std::function<void(A&)>;

// Test scripts are built from Push functions, each of which emits stack-machine actions into an
// assembler, so a nested expression such as p.add(new Point(3, 5)) is written as nested calls that
// emit operands before their operator. ScriptFilm puts one finished script into a one-frame film
// as a single tag ahead of ShowFrame, so the script runs on the first frame. RunCases, and the
// loop in ClipTransform, load each film into a fresh TSwfFilm, compare the variable r with the
// expected text and require that nothing halted. The expected strings rely on a script's own
// conversions: Add2 joins when text is involved and adds numbers otherwise.
Bytes ScriptFilm(const A& script) {
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// A Push leaves one value on the stack when emitted; its lambda copies what it captures, so it
// outlives the arguments it was built from and can be emitted into any assembler later.
Push N(double v) { return [v](A& a) { a.Num(v); }; }
Push Undef() { return [](A& a) { a.Undefined(); }; }
Push Str(const std::string& s) { return [s](A& a) { a.Str(s); }; }
Push V(const std::string& name) { return [name](A& a) { a.Get(name); }; }

// Arguments pushed last first, then their count.
void Args(A& a, const std::vector<Push>& args) {
  // Pushing the last argument first leaves the first argument just below the count; for {N(1),
  // N(2)} the stack reads 2, 1, 2 from the bottom up.
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  a.Int(static_cast<int32_t>(args.size()));
}

// new flash.geom.<cls>(args...), as a film reaches the class through its package.
Push New(const std::string& cls, std::vector<Push> args = {}) {
  return [=](A& a) {
    Args(a, args);
    // The class is constructed as the member <cls> of the flash.geom package object, looked up
    // when the script runs, so the Replace cases that overwrite flash.geom.<cls> change what is
    // built.
    a.Get("flash").Str("geom").Op(kGetMember).Str(cls).Op(kNewMethod);
  };
}

// object.method(args...)
Push Call(Push on, const std::string& method, std::vector<Push> args = {}) {
  return [=](A& a) {
    Args(a, args);
    // Arguments and count go first, then the receiver, then the method name on top, the order
    // kCallMethod takes them in.
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}

// flash.geom.<cls>.method(args...)
Push Static(const std::string& cls, const std::string& method, std::vector<Push> args) {
  // The receiver is the class object, fetched through the package each time the code runs rather
  // than captured once.
  return Call([cls](A& a) { a.Get("flash").Str("geom").Op(kGetMember).Str(cls).Op(kGetMember); },
              method, std::move(args));
}

Push Member(Push on, const std::string& name) {
  return [=](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}

// flash.geom.<cls>, and its prototype.
Push Class(const std::string& cls) {
  return [cls](A& a) { a.Get("flash").Str("geom").Op(kGetMember).Str(cls).Op(kGetMember); };
}
Push Proto(const std::string& cls) { return Member(Class(cls), "prototype"); }

// flash.geom.<cls> = value
std::function<void(A&)> Replace(const std::string& cls, Push value) {
  return [=](A& a) {
    // The object and name are pushed before the value because kSetMember takes the value from the
    // top, then the name, then the object.
    a.Get("flash").Str("geom").Op(kGetMember).Str(cls);
    value(a);
    a.Op(kSetMember);
  };
}

// String(value): undefined and booleans spelt out as a trace shows them.
Push Text(Push value) {
  return [=](A& a) {
    value(a);
    // After kToString, undefined reads as the word undefined and booleans as true or false, which
    // is what lets the expected strings name them.
    a.Op(kToString);
  };
}

// setup is emitted before r is assigned, so it can leave variables that result then reads; an
// empty setup is skipped.
struct TCase {
  const char* name;
  std::function<void(A&)> setup;  // may leave variables for the result
  Push result;
  const char* expected;
};

// r = a, b, c ... joined by commas: each part pushed by one function.
std::function<void(A&)> Parts(std::vector<Push> parts) {
  // "r" is pushed first and stays under the growing text until kSetVariable. Each later part has
  // "," joined on before it, so three parts go a, then "a,", then "a,b", then "a,b," and "a,b,c";
  // parts are not passed through Text, so a number is joined as its script text.
  return [parts](A& a) {
    a.Str("r");
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) a.Str(",").Op(kAdd2);
      parts[i](a);
      if (i) a.Op(kAdd2);
    }
    a.Op(kSetVariable);
  };
}

void RunCases(const TCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TCase& c = cases[i];
    // SCOPED_TRACE labels failures with the case name; an ASSERT failure returns from RunCases and
    // skips the remaining cases.
    SCOPED_TRACE(c.name);
    A a;
    if (c.setup) c.setup(a);
    a.Str("r");
    Text(c.result)(a);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    // Halted() is empty when the film ran without halting; otherwise its message is printed with
    // the failure.
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// v = value
std::function<void(A&)> Let(const std::string& name, Push value) {
  // The name is pushed before the value to match kSetVariable's order; the value is computed by
  // the assembled script each time it runs.
  return [=](A& a) {
    a.Str(name);
    value(a);
    a.Op(kSetVariable);
  };
}

// on.name = value
std::function<void(A&)> Assign(const std::string& on, const std::string& name, Push value) {
  return [=](A& a) {
    // on is read as a variable when the script runs, so an earlier step must have set it.
    a.Get(on).Str(name);
    value(a);
    a.Op(kSetMember);
  };
}

std::function<void(A&)> Steps(std::vector<std::function<void(A&)>> steps) {
  return [=](A& a) {
    // Steps are emitted in list order, so a later step can use variables an earlier one set.
    for (const auto& s : steps) s(a);
  };
}

TEST(SwfGeomTest, Point) {
  // Worked values: normalize(10) of (100, 200) divides by the length, about 223.607, giving 4.472
  // and 8.944. interpolate with f = -1 gives p2 + (p1 - p2) * f = (100, 200) + (200, 400) = (300,
  // 600). polar(5, atan 0.75) gives 5 * 0.8 and 5 * 0.6. With text, the second point's x "10" is
  // the base, so interpolate reaches "10" + (0 - 10) * 0.5, the text 10-5.
  const TCase cases[] = {
      {"no arguments is the origin", {}, New("Point"), "(x=0, y=0)"},
      {"one argument leaves y undefined", {}, New("Point", {N(1)}), "(x=1, y=undefined)"},
      {"add makes a new point", {}, Call(New("Point", {N(1), N(2)}), "add", {New("Point", {N(3), N(5)})}),
       "(x=4, y=7)"},
      {"subtract of nothing is NaN", {}, Call(New("Point"), "subtract", {Undef()}), "(x=NaN, y=NaN)"},
      {"length", {}, Member(New("Point", {N(3), N(-4)}), "length"), "5"},
      {"distance", {}, Static("Point", "distance", {New("Point", {N(-100), N(200)}), New("Point", {N(100), N(200)})}),
       "200"},
      {"distance from a plain object is undefined",
       Let("o", [](A& a) { a.Str("x").Num(1).Str("y").Num(2).Int(2).Op(kInitObject); }),
       Static("Point", "distance", {V("o"), New("Point")}), "undefined"},
      {"normalize scales to the length",
       Steps({Let("p", New("Point", {N(100), N(200)})), [](A& a) { Call(V("p"), "normalize", {N(10)})(a); a.Op(kPop); }}),
       V("p"), "(x=4.47213595499958, y=8.94427190999916)"},
      {"normalize leaves a point of no length alone",
       Steps({Let("p", New("Point", {Undef(), N(100)})), [](A& a) { Call(V("p"), "normalize", {N(3)})(a); a.Op(kPop); }}),
       V("p"), "(x=undefined, y=100)"},
      {"offset without dy", Steps({Let("p", New("Point")), [](A& a) { Call(V("p"), "offset", {N(500)})(a); a.Op(kPop); }}),
       V("p"), "(x=500, y=NaN)"},
      {"interpolate", {}, Static("Point", "interpolate", {New("Point", {N(-100), N(-200)}), New("Point", {N(100), N(200)}), N(-1)}),
       "(x=300, y=600)"},
      {"polar", {}, Static("Point", "polar", {N(5), N(std::atan(0.75))}), "(x=4, y=3)"},
      {"clone is equal but another object",
       Let("p", New("Point", {N(1), N(2)})),
       [](A& a) {
         // The clone is stored in register 0 and also left on the stack, so it can be tested for
         // identity with p and then handed to equals without being made again.
         Call(V("p"), "clone")(a);
         // Strict equality of two objects is identity, so a clone gives false; kToString makes it
         // text so the later Add2 joins rather than adds.
         a.StoreRegister(0).Get("p").Op(kStrictEquals).Op(kToString);
         Call(V("p"), "equals", {[](A& b) { b.Reg(0); }})(a);
         // Joining false and true gives falsetrue: a distinct object that equals reports as equal.
         a.Op(kToString).Op(kAdd2);
       },
       "falsetrue"},
      {"equals wants a point",
       Let("o", [](A& a) { a.Str("x").Num(0).Str("y").Num(0).Int(2).Op(kInitObject); }),
       Call(New("Point"), "equals", {V("o")}), "false"},
      {"NaN and Infinity are globals", {}, New("Point", {V("NaN"), V("Infinity")}), "(x=NaN, y=Infinity)"},
      {"add joins text as a script adds", {},
       Call(New("Point", {[](A& a) { a.Str("x"); }, N(1)}), "add", {New("Point", {N(2), [](A& a) { a.Str("y"); }})}),
       "(x=x2, y=1y)"},
      {"add of what has no members", {}, Call(New("Point", {[](A& a) { a.Str("x"); }, N(1)}), "add", {N(3)}),
       "(x=xundefined, y=NaN)"},
      {"subtract takes numbers", {}, Call(New("Point", {[](A& a) { a.Str("10"); }, N(1)}), "subtract", {New("Point", {N(3), N(1)})}),
       "(x=7, y=0)"},
      {"offset joins text",
       Steps({Let("p", New("Point", {[](A& a) { a.Str("10"); }, N(0)})),
              [](A& a) { Call(V("p"), "offset", {N(-30), N(2)})(a); a.Op(kPop); }}),
       V("p"), "(x=10-30, y=2)"},
      {"interpolate adds to the second point as a script adds", {},
       Static("Point", "interpolate", {New("Point", {N(0), N(0)}), New("Point", {[](A& a) { a.Str("10"); }, N(4)}), N(0.5)}),
       "(x=10-5, y=2)"},
      {"length is the prototype's", {}, Call(Proto("Point"), "hasOwnProperty", {Str("length")}), "true"},
      {"length cannot be set", Steps({Let("p", New("Point", {N(3), N(4)})), Assign("p", "length", N(10))}),
       Member(V("p"), "length"), "5"},
      {"the members are seen by for..in", {},
       [](A& a) {
         // Each isPropertyEnumerable answer is added to the running total except the first, so
         // three true answers sum to 3; any false would give less.
         for (const char* name : {"length", "add", "toString"}) {
           Call(Proto("Point"), "isPropertyEnumerable", {Str(name)})(a);
           if (std::string(name) != "length") a.Op(kAdd2);
         }
       },
       "3"},
      {"a new point is of the class flash.geom names then", Replace("Point", Undef()),
       Call(New("Point", {N(1), N(2)}), "clone"), "undefined"},
  };
  RunCases(cases, std::size(cases));
}

TEST(SwfGeomTest, Rectangle) {
  // rect() builds a fresh Push each call for x 1, y 3, width 5, height 7, so right is 6 and bottom
  // 10, the numbers the cases below start from.
  auto rect = [] { return New("Rectangle", {N(1), N(3), N(5), N(7)}); };
  // keep drops a method's return value so that only the method's effect on r0 is read back,
  // instead of leaving that value on the stack.
  auto keep = [](Push call) {
    return [call](A& a) {
      call(a);
      a.Op(kPop);
    };
  };
  // Worked values: setting top to 100 keeps bottom 10, so height is 10 - 100 = -90. inflate(-3,
  // -4) moves x to 4 and y to 7 and takes 6 and 8 off the size, giving -1 each. Intersecting with
  // (-1, -3, 5, 7), which spans x -1 to 4 and y -3 to 4, leaves x 1 to 4 and y 3 to 4. With
  // all-text members, setting left to 10 makes width "w" + ("x" - 10) = "wNaN", and right then
  // reads 10 + "wNaN" = 10wNaN.
  const TCase cases[] = {
      {"toString", {}, rect(), "(x=1, y=3, w=5, h=7)"},
      {"no arguments is empty at the origin", {}, New("Rectangle"), "(x=0, y=0, w=0, h=0)"},
      {"right and bottom from the size", {}, Member(rect(), "bottomRight"), "(x=6, y=10)"},
      {"right of one argument is NaN", {}, Member(New("Rectangle", {N(1)}), "right"), "NaN"},
      {"size keeps what it was given", {}, Member(New("Rectangle", {N(1), N(2)}), "size"),
       "(x=undefined, y=undefined)"},
      {"setting top keeps the bottom", Steps({Let("r0", rect()), Assign("r0", "top", N(100))}), V("r0"),
       "(x=1, y=100, w=5, h=-90)"},
      {"setting left to undefined", Steps({Let("r0", rect()), Assign("r0", "left", Undef())}),
       Member(V("r0"), "width"), "NaN"},
      {"setting right moves the width", Steps({Let("r0", rect()), Assign("r0", "right", N(100))}), V("r0"),
       "(x=1, y=3, w=99, h=7)"},
      {"setting topLeft from a point", Steps({Let("r0", rect()), Assign("r0", "topLeft", New("Point", {N(-100), N(-200)}))}),
       V("r0"), "(x=-100, y=-200, w=106, h=210)"},
      {"setting size from a number", Steps({Let("r0", rect()), Assign("r0", "size", N(100))}), V("r0"),
       "(x=1, y=3, w=undefined, h=undefined)"},
      {"contains", {}, Call(rect(), "contains", {N(5.9), N(9.9)}), "true"},
      {"contains excludes the far edge", {}, Call(rect(), "contains", {N(6), N(10)}), "false"},
      {"contains of NaN is undefined", {}, Call(rect(), "contains", {N(4), V("NaN")}), "undefined"},
      {"contains tests x on both sides before y", {}, Call(rect(), "contains", {N(100), V("NaN")}), "false"},
      {"containsPoint the same", {}, Call(rect(), "containsPoint", {New("Point", {N(0), V("NaN")})}), "false"},
      {"setting left grows the width as a script adds",
       Steps({Let("r0", New("Rectangle", {Str("x"), Str("y"), Str("w"), Str("h")})), Assign("r0", "left", N(10))}),
       Member(V("r0"), "right"), "10wNaN"},
      {"setting top grows the height as a script adds",
       Steps({Let("r0", New("Rectangle", {N(0), Str("y"), N(1), Str("h")})), Assign("r0", "top", N(5))}),
       Member(V("r0"), "bottom"), "5hNaN"},
      {"containsRectangle", {}, Call(rect(), "containsRectangle", {New("Rectangle", {N(1), N(3), N(5.1), N(7.1)})}),
       "false"},
      {"isEmpty of NaN sizes", {}, Call(New("Rectangle", {N(1), N(2), V("NaN"), V("NaN")}), "isEmpty"), "true"},
      {"isEmpty of infinite sizes", {}, Call(New("Rectangle", {N(1), N(2), V("Infinity"), V("Infinity")}), "isEmpty"),
       "false"},
      {"inflate", Steps({Let("r0", rect()), keep(Call(V("r0"), "inflate", {N(-3), N(-4)}))}), V("r0"),
       "(x=4, y=7, w=-1, h=-1)"},
      {"offsetPoint without a point", Steps({Let("r0", rect()), keep(Call(V("r0"), "offsetPoint"))}), V("r0"),
       "(x=NaN, y=NaN, w=5, h=7)"},
      {"intersection", {}, Call(rect(), "intersection", {New("Rectangle", {N(-1), N(-3), N(5), N(7)})}),
       "(x=1, y=3, w=3, h=1)"},
      {"intersection of apart rectangles is empty", {},
       Call(rect(), "intersection", {New("Rectangle", {N(30), N(50), N(1), N(1)})}), "(x=0, y=0, w=0, h=0)"},
      {"intersects nothing", {}, Call(rect(), "intersects"), "false"},
      {"union", {}, Call(rect(), "union", {New("Rectangle", {N(3), N(5), N(7), N(9)})}), "(x=1, y=3, w=9, h=11)"},
      {"union with nothing", {}, Call(rect(), "union"), "(x=NaN, y=NaN, w=NaN, h=NaN)"},
      {"equals wants a rectangle",
       Let("o", [](A& a) {
         // o has every value that a matching rectangle has, so the false from equals shows that it
         // checks the kind of object and not only the four values.
         a.Str("x").Num(1).Str("y").Num(3).Str("width").Num(5).Str("height").Num(7).Int(4).Op(kInitObject);
       }),
       [=](A& a) {
         // Each equals answer becomes text before the two are joined, so the result reads
         // falsetrue instead of a sum.
         Call(rect(), "equals", {V("o")})(a);
         a.Op(kToString);
         Call(rect(), "equals", {rect()})(a);
         a.Op(kToString).Op(kAdd2);
       },
       "falsetrue"},
      {"right follows a width set later",
       Steps({Let("r0", rect()), Assign("r0", "right", N(100)), Assign("r0", "width", N(2))}),
       Member(V("r0"), "right"), "3"},
      // Compared as a script compares: text with text as text, a >= b as !(a < b), the far
      // edge a script's sum.
      {"contains compares text as text", {},
       Call(New("Rectangle", {Str("2"), Str("2"), Str("10"), Str("10")}), "contains", {Str("3"), Str("3")}), "false"},
      {"contains of numbers against a far edge of text", {},
       Call(New("Rectangle", {N(2), N(2), Str("0"), Str("0")}), "contains", {N(3), N(3)}), "true"},
      {"contains of text against a far edge of text", {},
       Call(New("Rectangle", {N(2), N(2), Str("0"), Str("0")}), "contains", {Str("3"), Str("3")}), "false"},
      {"contains takes NaN past the near edge", {}, Call(rect(), "contains", {V("NaN"), N(5)}), "undefined"},
      {"containsRectangle compares numbers: NaN makes it undefined", {},
       Call(rect(), "containsRectangle", {New("Rectangle", {N(2), Str("4"), N(1), V("NaN")})}), "undefined"},
      {"containsRectangle", {}, Call(rect(), "containsRectangle", {New("Rectangle", {N(2), N(4), N(4), N(6)})}),
       "true"},
      {"the members are seen by for..in", {},
       [](A& a) {
         // Booleans are summed as in the Point case, so four true answers give 4.
         for (const char* name : {"clone", "union", "topLeft", "size"}) {
           Call(Proto("Rectangle"), "isPropertyEnumerable", {Str(name)})(a);
           if (std::string(name) != "clone") a.Op(kAdd2);
         }
       },
       "4"},
      {"a new rectangle is of the class flash.geom names then", Replace("Rectangle", Undef()),
       Call(rect(), "clone"), "undefined"},
      {"so is a point made from one", Replace("Point", Undef()), Member(rect(), "bottomRight"), "undefined"},
  };
  RunCases(cases, std::size(cases));
}

TEST(SwfGeomTest, ColorTransform) {
  // ct turns a list of numbers into a ColorTransform construction, passing exactly as many
  // arguments as given.
  auto ct = [](std::vector<double> v) {
    std::vector<Push> args;
    for (double d : v) args.push_back(N(d));
    return New("ColorTransform", args);
  };
  auto keep = [](Push call) {
    return [call](A& a) {
      call(a);
      a.Op(kPop);
    };
  };
  // Worked values: rgb reads as red * 65536 + green * 256 + blue, so 255 * 65536 + 25 * 256 =
  // 16718080, and setting 0x203040 splits back into 32, 48 and 64. concat applying the second
  // first multiplies the multipliers, 1000 * 0.25 = 250, and maps the second's offsets through the
  // first: 1000 * 35 + 1000.1 = 36000.1.
  const TCase cases[] = {
      {"no arguments is the identity", {}, New("ColorTransform"),
       "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
       "blueOffset=0, alphaOffset=0)"},
      {"rgb from the offsets", {}, Member(ct({1, 1, 1, 1, 255, 25, 0, 0}), "rgb"), "16718080"},
      {"setting rgb clears the colour multipliers",
       Steps({Let("c", ct({0.5, 0.5, 0.5, 0.5, 1, 2, 3, 4})), Assign("c", "rgb", N(0x203040))}), V("c"),
       "(redMultiplier=0, greenMultiplier=0, blueMultiplier=0, alphaMultiplier=0.5, redOffset=32, greenOffset=48, "
       "blueOffset=64, alphaOffset=4)"},
      {"members are numbers, out of range kept",
       Steps({Let("c", ct({1000, 1, 1, 1, 0, 0, 0, 0})),
              Assign("c", "greenOffset", [](A& a) { a.Str("1000"); }),
              Assign("c", "blueOffset", [](A& a) { a.Str("x"); })}),
       V("c"),
       "(redMultiplier=1000, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
       "greenOffset=1000, blueOffset=NaN, alphaOffset=0)"},
      {"concat applies the second first",
       Steps({Let("c", ct({1000, 1000, 1000, 1000, 1000.1, 1000.1, 1000.1, 1000.1})),
              keep(Call(V("c"), "concat", {ct({0.25, 0.25, 0.25, 0.25, 35, 50, 65, 80})}))}),
       V("c"),
       "(redMultiplier=250, greenMultiplier=250, blueMultiplier=250, alphaMultiplier=250, redOffset=36000.1, "
       "greenOffset=51000.1, blueOffset=66000.1, alphaOffset=81000.1)"},
      {"fewer than eight numbers make the identity", {}, ct({0, 2, 3, 4, 5, 6, 7}),
       "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
       "blueOffset=0, alphaOffset=0)"},
      {"concat of something else changes nothing",
       Steps({Let("c", New("ColorTransform")), keep(Call(V("c"), "concat", {N(3)}))}), Member(V("c"), "redOffset"),
       "0"},
  };
  RunCases(cases, std::size(cases));
}

TEST(SwfGeomTest, Matrix) {
  auto m = [](std::vector<double> v) {
    std::vector<Push> args;
    for (double d : v) args.push_back(N(d));
    return New("Matrix", args);
  };
  // Runs a method on a fresh matrix and gives the matrix.
  auto after = [](Push matrix, const std::string& method, std::vector<Push> args) {
    // m is stored before the call so that the case's V("m") reads the changed matrix; the call's
    // own return value is popped.
    return Steps({Let("m", matrix), [=](A& a) {
                    Call(V("m"), method, args)(a);
                    a.Op(kPop);
                  }});
  };
  // Worked values: scale changes the translation too, (10, 20) by (2, 3) giving (20, 60).
  // Inverting (2, 0, 0, 4, 10, 20) gives a 0.5 and d 0.25, and a translation of -10 * 0.5 and -20
  // * 0.25. createGradientBox(1638.4, 819.2) gives a 1 and d 0.5, centred at half the size. The
  // quarter turn comes after the translation: (1, 0) moves to (2, 0) and turns to (0, 2), with 2 *
  // cos(pi/2) left in x.
  const TCase cases[] = {
      {"no arguments is the identity", {}, New("Matrix"), "(a=1, b=0, c=0, d=1, tx=0, ty=0)"},
      {"arguments kept as given", {}, New("Matrix", {N(2), Undef()}),
       "(a=2, b=undefined, c=undefined, d=undefined, tx=undefined, ty=undefined)"},
      {"translate", after(New("Matrix"), "translate", {N(5), N(-3)}), V("m"), "(a=1, b=0, c=0, d=1, tx=5, ty=-3)"},
      {"scale scales the translation too", after(m({1, 0, 0, 1, 10, 20}), "scale", {N(2), N(3)}), V("m"),
       "(a=2, b=0, c=0, d=3, tx=20, ty=60)"},
      {"concat applies the other after", after(m({2, 0, 0, 2, 1, 1}), "concat", {m({1, 0, 0, 1, 10, 20})}), V("m"),
       "(a=2, b=0, c=0, d=2, tx=11, ty=21)"},
      {"invert", after(m({2, 0, 0, 4, 10, 20}), "invert", {}), V("m"), "(a=0.5, b=0, c=0, d=0.25, tx=-5, ty=-5)"},
      {"createBox", after(New("Matrix"), "createBox", {N(2), N(3), N(0), N(7), N(8)}), V("m"),
       "(a=2, b=0, c=0, d=3, tx=7, ty=8)"},
      {"createGradientBox", after(New("Matrix"), "createGradientBox", {N(1638.4), N(819.2)}), V("m"),
       "(a=1, b=0, c=0, d=0.5, tx=819.2, ty=409.6)"},
      {"transformPoint", {}, Call(m({2, 0, 0, 3, 10, 20}), "transformPoint", {New("Point", {N(1), N(1)})}),
       "(x=12, y=23)"},
      {"deltaTransformPoint leaves the translation out", {},
       Call(m({2, 0, 0, 3, 10, 20}), "deltaTransformPoint", {New("Point", {N(1), N(1)})}), "(x=2, y=3)"},
      {"rotate a quarter turn", after(m({1, 0, 0, 1, 1, 0}), "rotate", {N(std::acos(-1.0) / 2)}),
       Call(V("m"), "transformPoint", {New("Point", {N(1), N(0)})}), "(x=1.22464679914735e-16, y=2)"},
      {"clone is another object", Let("m", m({1, 2, 3, 4, 5, 6})),
       [](A& a) {
         // Keeping the clone in register 0 lets its identity with m be tested and its text then
         // read without making a second clone.
         Call(V("m"), "clone")(a);
         a.StoreRegister(0).Get("m").Op(kStrictEquals).Op(kToString);
         a.Reg(0).Op(kToString).Op(kAdd2);
       },
       "false(a=1, b=2, c=3, d=4, tx=5, ty=6)"},
  };
  RunCases(cases, std::size(cases));
}

// Matrix's methods that build on others (rotate and scale on concat, createBox on identity,
// rotate and scale, createGradientBox on createBox, invert on deltaTransformPoint) reach them
// through the object: an object lent the method without the others is changed only as far as
// it has them. Members are read and joined as a script would.
TEST(SwfGeomTest, MatrixBuildsOnItsOwnMethods) {
  // o = {a: 1, b: 1, c: 1, d: 1, tx: 5, ty: 5} lent Matrix.prototype's method.
  auto lent = [](const std::string& method) {
    // The method is copied from Matrix.prototype onto o, so calling it runs with o as receiver
    // while o lacks the other Matrix methods the method may reach for.
    return Steps({Let("o",
                      [](A& a) {
                        // Four name and value pairs for a to d, then tx and ty, make the six pairs
                        // kInitObject is told to take.
                        for (const char* n : {"a", "b", "c", "d"}) a.Str(n).Num(1);
                        a.Str("tx").Num(5).Str("ty").Num(5).Int(6).Op(kInitObject);
                      }),
                  Assign("o", method, [method](A& a) {
                    a.Get("flash").Str("geom").Op(kGetMember).Str("Matrix").Op(kGetMember);
                    a.Str("prototype").Op(kGetMember).Str(method).Op(kGetMember);
                  })});
  };
  // setup runs first, then on.method(args) with its return popped, leaving the case to read the
  // object back.
  auto run = [](std::function<void(A&)> setup, const std::string& on, const std::string& method,
                std::vector<Push> args) {
    return Steps({setup, [=](A& a) {
                    Call(V(on), method, args)(a);
                    a.Op(kPop);
                  }});
  };
  // Each member passes through Text before joining, so undefined reads as the word and the first
  // Add2 meets text; a comma is joined after every part but the last, giving a,b,c,d,tx,ty.
  auto members = [](const std::string& on) {
    std::vector<Push> parts;
    for (const char* n : {"a", "b", "c", "d", "tx", "ty"}) parts.push_back(Text(Member(V(on), n)));
    return [parts](A& a) {
      for (size_t i = 0; i < parts.size(); ++i) {
        parts[i](a);
        if (i) a.Op(kAdd2);
        if (i + 1 < parts.size()) a.Str(",").Op(kAdd2);
      }
    };
  };
  auto matrix = [](std::vector<double> v) {
    std::vector<Push> args;
    for (double d : v) args.push_back(N(d));
    return New("Matrix", args);
  };
  // Worked values: o, all ones with translation 5, concatenated with (2, 0, 0, 2, 1, 1) gets a to
  // d doubled and translation 5 * 2 + 1 = 11. The determinant 4 * 55 - 5 * 44 = 0 cannot be
  // inverted, giving the identity. With a 2 and the rest 1 the determinant is 1, so invert gives
  // 1, -1, -1, 2. createGradientBox(40, 49) gives a = 40 / 1638.4 = 0.0244140625 and tx = "x" +
  // 20.
  const TCase cases[] = {
      {"rotate without concat changes nothing", run(lent("rotate"), "o", "rotate", {N(1)}), members("o"),
       "1,1,1,1,5,5"},
      {"scale without concat changes nothing", run(lent("scale"), "o", "scale", {N(2), N(2)}), members("o"),
       "1,1,1,1,5,5"},
      {"concat of what is no matrix changes nothing",
       Let("m", matrix({1, 0, 0, 1, 2, 3})),
       [](A& a) {
         // {a: 3} is no Matrix, so concat leaves m as it was; concat's result is dropped, and m's
         // toString becomes the case's result.
         Call(V("m"), "concat", {[](A& b) { b.Str("a").Num(3).Int(1).Op(kInitObject); }})(a);
         a.Op(kPop);
         Call(V("m"), "toString")(a);
       },
       "(a=1, b=0, c=0, d=1, tx=2, ty=3)"},
      {"concat lent to an object changes it",
       run(lent("concat"), "o", "concat", {matrix({2, 0, 0, 2, 1, 1})}), members("o"), "2,2,2,2,11,11"},
      {"createBox on a bare object places it only",
       run(Steps({Let("o", [](A& a) { a.Int(0).Op(kInitObject); }),
                  Assign("o", "createBox", Member(Member(New("Matrix"), "__proto__"), "createBox"))}),
           "o", "createBox", {N(2), N(3), N(0), N(7), N(8)}),
       members("o"), "undefined,undefined,undefined,undefined,7,8"},
      {"createGradientBox without createBox changes nothing",
       run(lent("createGradientBox"), "o", "createGradientBox", {N(40), N(40)}), members("o"), "1,1,1,1,5,5"},
      {"createBox keeps the translation as given",
       run(Let("m", New("Matrix")), "m", "createBox", {N(1), N(1), N(0), [](A& a) { a.Str("at"); }}),
       Member(V("m"), "tx"), "at"},
      {"createGradientBox adds half the size as a script adds",
       run(Let("m", New("Matrix")), "m", "createGradientBox", {N(40), N(49), N(0), [](A& a) { a.Str("x"); }, Undef()}),
       members("m"), "0.0244140625,0,0,0.0299072265625,x20,NaN"},
      {"translate adds as a script adds", run(Let("m", New("Matrix")), "m", "translate", {[](A& a) { a.Str("x"); }, N(2)}),
       members("m"), "1,0,0,1,0x,2"},
      {"a matrix that cannot be inverted becomes the identity",
       run(Let("m", matrix({4, 5, 44, 55, 2, 4})), "m", "invert", {}), members("m"), "1,0,0,1,0,0"},
      {"invert without deltaTransformPoint loses the translation",
       run(Steps({lent("invert"), Assign("o", "a", N(2))}), "o", "invert", {}), members("o"), "1,-1,-1,2,NaN,NaN"},
  };
  RunCases(cases, std::size(cases));
}

// A clip's transform: its placement and colour read as Matrix and ColorTransform, and set
// through them. Outer (at 10, 20, twice as wide) holds inner (at 5, 5), both sprites.
TEST(SwfGeomTest, ClipTransform) {
  // Sprite 1 is empty; sprite 2 places it as inner, and the root places sprite 2 as outer, doubled
  // in width, before the script runs. Placements are in twips, twenty to a pixel, so 100, 100
  // gives (5, 5) and 200, 400 gives (10, 20).
  auto film = [](const A& script) {
    TMovieWriter w(8, Stage(100, 100), 10);
    TTagList empty;
    empty.ShowFrame();
    w.Tag(39, DefineSprite(1, 1, empty.Finish()));
    TTagList outerTags;
    TPlace in = PlaceAt(1, 1, 100, 100);
    in.Name = "inner";
    outerTags.Tag(26, PlaceObject2(in));
    outerTags.ShowFrame();
    w.Tag(39, DefineSprite(2, 1, outerTags.Finish()));
    TPlace out = PlaceAt(1, 2, 200, 400);
    out.Matrix.A = 2;
    out.Name = "outer";
    w.Tag(26, PlaceObject2(out));
    w.Tag(12, script.Finish());
    w.ShowFrame();
    return w.Finish(false);
  };
  // <path>.transform is read anew each time this is emitted, so a case that sets the matrix and
  // then reads transform again sees the clip's new state.
  auto transform = [](const std::string& path) {
    return [path](A& a) { a.Get(path).Str("transform").Op(kGetMember); };
  };
  // Unlike TCase, the script here assigns r itself, through Parts, so one case can join several
  // values.
  struct TClipCase {
    const char* name;
    std::function<void(A&)> script;
    const char* expected;
  };
  // Worked values: inner's concatenated matrix applies outer's scale to inner's offset, tx = 10 +
  // 2 * 5 = 20 and ty = 20 + 5 = 25. A matrix translating to (30, 40) at scale 1 reads back as _x
  // 30, _y 40 and _xscale 100. An alpha multiplier of 0.5 reads back as _alpha 50.
  const TClipCase cases[] = {
      {"matrix in pixels", Parts({Text(Member(transform("outer"), "matrix"))}), "(a=2, b=0, c=0, d=1, tx=10, ty=20)"},
      {"concatenated matrix takes the parents in",
       Parts({Text(Member(transform("outer.inner"), "concatenatedMatrix"))}), "(a=2, b=0, c=0, d=1, tx=20, ty=25)"},
      {"colour transform of an untouched clip",
       Parts({Text(Member(transform("outer"), "colorTransform"))}),
       "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, "
       "blueOffset=0, alphaOffset=0)"},
      {"setting the matrix moves the clip",
       [&](A& a) {
         // The matrix is assigned as a member of the stored transform; reading the clip's _x, _y
         // and _xscale afterwards shows whether the assignment reached the clip.
         Let("t", transform("outer"))(a);
         a.Get("t").Str("matrix");
         New("Matrix", {N(1), N(0), N(0), N(1), N(30), N(40)})(a);
         a.Op(kSetMember);
         Parts({Member(V("outer"), "_x"), Member(V("outer"), "_y"), Member(V("outer"), "_xscale")})(a);
       },
       "30,40,100"},
      {"setting the colour transform sets _alpha",
       [&](A& a) {
         Let("t", transform("outer"))(a);
         a.Get("t").Str("colorTransform");
         New("ColorTransform", {N(1), N(1), N(1), N(0.5), N(0), N(0), N(0), N(0)})(a);
         a.Op(kSetMember);
         Parts({Member(V("outer"), "_alpha")})(a);
       },
       "50"},
      {"the clip keeps scale and skew in single precision",
       [&](A& a) {
         Let("t", transform("outer"))(a);
         a.Get("t").Str("matrix");
         New("Matrix", {N(4), N(0.3), N(0.3), N(1), N(1), N(0)})(a);
         a.Op(kSetMember);
         Parts({Text(Member(transform("outer"), "matrix"))})(a);
       },
       "(a=4, b=0.300000011920929, c=0.300000011920929, d=1, tx=1, ty=0)"},
      {"the members are the prototype's",
       [&](A& a) {
         // hasOwnProperty is true on the transform's prototype and false on the transform itself,
         // so the members live on the prototype, not on each transform.
         auto owns = [](Push on, const char* name) { return Call(on, "hasOwnProperty", {Str(name)}); };
         Push proto = Member(transform("outer"), "__proto__");
         Parts({Text(owns(proto, "matrix")), Text(owns(proto, "concatenatedColorTransform")),
                Text(owns(transform("outer"), "matrix"))})(a);
       },
       "true,true,false"},
      {"the box on the stage in pixels, empty for an empty clip",
       Parts({Text(Member(transform("outer"), "pixelBounds"))}), "(x=0, y=0, w=0, h=0)"},
      {"no clip makes no transform",
       Parts({Text(New("Transform")), Text(New("Transform", {N(1)})), Text(Member(New("Transform", {V("outer")}), "matrix"))}),
       "undefined,undefined,(a=2, b=0, c=0, d=1, tx=10, ty=20)"},
      {"the parts are of the classes flash.geom names then",
       Steps({Replace("Matrix", Undef()), Replace("Rectangle", Undef()),
              Parts({Text(Member(transform("outer"), "matrix")), Text(Member(transform("outer"), "pixelBounds")),
                     Member(Member(transform("outer"), "colorTransform"), "alphaMultiplier")})}),
       "undefined,undefined,1"},
      {"the clip keeps each colour number in 16 bits",
       [&](A& a) {
         Let("t", transform("outer"))(a);
         a.Get("t").Str("colorTransform");
         // Values wrap by 65536: offset 40000 reads back as -25536 and -40000 as 25536, and
         // multiplier 200 reads back as -56, which is 200 - 256.
         New("ColorTransform", {N(200), N(1), N(1), N(1), N(40000), N(5e9), N(-40000), N(0)})(a);
         a.Op(kSetMember);
         Push ct = Member(transform("outer"), "colorTransform");
         Parts({Member(ct, "redMultiplier"), Member(ct, "redOffset"), Member(ct, "greenOffset"),
                Member(ct, "blueOffset")})(a);
       },
       "-56,-25536,0,25536"},
      {"a plain object is no matrix",
       [&](A& a) {
         Let("t", transform("outer"))(a);
         // The plain object {tx: 99} is assigned as the matrix; _x stays 10, so the clip does not
         // take it as one.
         a.Get("t").Str("matrix").Str("tx").Num(99).Int(1).Op(kInitObject).Op(kSetMember);
         Parts({Member(V("outer"), "_x")})(a);
       },
       "10"},
  };
  // Each case gets a fresh assembler and film; as in RunCases, an ASSERT failure ends the loop
  // early.
  for (const TClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    c.script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(film(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// Geometry objects are charged to the film's bounds: a film making points without end has its
// script stopped (or halts at the object bound) instead of growing.
TEST(SwfGeomTest, EndlessPointsAreStopped) {
  // The script makes a Point and pushes it onto list forever; the jump back to again has no exit,
  // so the test passes only when the engine stops the script or halts.
  A a;
  a.Set("list", 0.0);
  // list becomes a new Array built with zero arguments, replacing the number stored just before.
  a.Str("list").Int(0).Str("Array").Op(kNewObject).Op(kSetVariable);
  a.Label("again");
  New("Point", {N(1), N(2)})(a);
  // push gets the one point New left on the stack, and its return is popped so the stack does not
  // grow across loops.
  a.Int(1).Get("list").Str("push").Op(kCallMethod).Op(kPop);
  a.Jump("again");
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  // Either a ScriptStopped message or a Halted message satisfies the test, whichever bound the
  // engine hits first.
  EXPECT_FALSE(p.ScriptStopped().empty() && p.Halted().empty());
}

}  // namespace
}  // namespace zel::swftest
