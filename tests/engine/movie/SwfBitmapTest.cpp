// flash.display.BitmapData, attachBitmap and flash.filters through films made with the
// project's writer and assembler: each script computes a result into "r", read back as the host
// reads variables; the pixel kernels' vector forms against their scalar reference.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/movie/SwfFixtures.h"
#include "engine/movie/swf/display/SwfBitmapData.h"
#include "tools/SwfActionAsm.h"
#include "tools/SwfWriter.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Push = std::function<void(A&)>;
using Step = std::function<void(A&)>;

// Wraps one assembled script in a film of the given version with a 40 x 40 stage. The script goes
// in as the single action tag of the film's only frame, so it runs once when the film loads.
Bytes ScriptFilm(const A& script, uint8_t version = 8) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// N, Null, S and V each return a closure that pushes one value when it is run. Because the values
// are closures, they can be nested as arguments and emitted in the order a call needs.
Push N(double v) { return [v](A& a) { a.Num(v); }; }
Push Null() { return [](A& a) { a.Null(); }; }
Push S(const std::string& s) { return [s](A& a) { a.Str(s); }; }
Push V(const std::string& name) { return [name](A& a) { a.Get(name); }; }

// Pushes the arguments last to first and then their count, which is the layout the call and new
// operations take. For (x, y) the stack holds y, x, 2, with the first argument just under the
// count.
void Args(A& a, const std::vector<Push>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  a.Int(static_cast<int32_t>(args.size()));
}

// new flash.<package>.<cls>(args...)
Push New(const std::string& package, const std::string& cls, std::vector<Push> args = {}) {
  // After the arguments, this resolves flash.<package> and leaves the class name on top. The new
  // operation then finds the count, arguments, object and name in the order Args laid them out.
  return [=](A& a) {
    Args(a, args);
    a.Get("flash").Str(package).Op(kGetMember).Str(cls).Op(kNewMethod);
  };
}
// A missing argument is simply left off, so the constructor's own defaults apply, as in
// Bitmap({N(2), N(2)}).
Push Bitmap(std::vector<Push> args) { return New("display", "BitmapData", std::move(args)); }
Push Rect(double x, double y, double w, double h) { return New("geom", "Rectangle", {N(x), N(y), N(w), N(h)}); }
Push Point(double x, double y) { return New("geom", "Point", {N(x), N(y)}); }

// Emits the arguments, then the object, then the method name before the call. The result stays on
// the stack, so a Call can itself be an argument, or be wrapped by Do to discard it.
Push Call(Push on, const std::string& method, std::vector<Push> args = {}) {
  return [=](A& a) {
    Args(a, args);
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}

// Pushes the object and reads one member of it. Getters on a prototype run through this too, which
// is how the size tests reach width and height.
Push Member(Push on, const std::string& name) {
  return [=](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}

// The variable name has to sit under the value for SetVariable, so it is pushed before the value
// is evaluated.
Step Let(const std::string& name, Push value) {
  return [=](A& a) {
    a.Str(name);
    value(a);
    a.Op(kSetVariable);
  };
}

// Runs a call for its effect and pops its answer, keeping the stack balanced between steps.
// Without the pop, every setup step would leave a value behind under "r".
Step Do(Push call) {
  return [=](A& a) {
    call(a);
    a.Op(kPop);
  };
}

// Groups several steps into one, for cases whose setup adds a single Step through with().
Step Steps(std::vector<Step> steps) {
  return [=](A& a) {
    for (const Step& s : steps) s(a);
  };
}

// Sets a member on the object held in a variable, as in b.width = 9. SetMember leaves nothing on
// the stack, so no pop follows.
Step Assign(const std::string& on, const std::string& name, Push value) {
  return [=](A& a) {
    a.Get(on).Str(name);
    value(a);
    a.Op(kSetMember);
  };
}

// A pixel as getPixel32 gives it, in hexadecimal of its unsigned word.
Push Hex(Push pixel) {
  // Lays out pixel.toString(16), where 16 is the one argument. The pixel is first shifted right by
  // zero, so a word with its top bit set, which the script sees as negative, prints as its
  // unsigned value: aabbccdc rather than a minus sign.
  return [=](A& a) {
    a.Int(16);
    a.Int(1);
    pixel(a);
    a.Int(0);
    a.Op(kBitURShift);
    a.Str("toString").Op(kCallMethod);
  };
}

// r = a, b, c ... joined by commas.
Push Parts(std::vector<Push> parts) {
  // Builds the joined string on the stack. For a, b it pushes a as a string, appends "," to get
  // "a,", then appends b as a string to get "a,b". Each part goes through ToString so numbers are
  // joined rather than added.
  return [parts](A& a) {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) a.Str(",").Op(kAdd2);
      parts[i](a);
      a.Op(kToString);
      if (i) a.Op(kAdd2);
    }
  };
}

// One script case. The setup steps run in order, result pushes the value stored as r, expected is
// r as the host reads it back, and version is the film version, on which the size limits depend.
struct TCase {
  const char* name;
  std::vector<Step> setup;
  Push result;
  const char* expected;
  uint8_t version = 8;
};

// Builds and plays one film per case; the trace names the failing case. A case also fails if the
// player halted or stopped the script, so a right value reached through a fault does not pass.
void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    for (const Step& s : c.setup) s(a);
    a.Str("r");
    c.result(a);
    // r is always stored as a string, so expected is compared as text whatever type the result
    // had.
    a.Op(kToString);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a, c.version)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
    EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
  }
}

// Pixels are kept premultiplied: what comes back shows Flash's rounding.
TEST(SwfBitmapTest, PixelsComeBackAsFlashRoundsThem) {
  // A 2 x 2 bitmap filled with 0, transparent or not, with pixel (1, 1) set. At alpha 0 the colour
  // is lost entirely and reads as 0, and an opaque bitmap stores alpha ff whatever alpha was asked
  // for.
  auto roundTrip = [](bool transparent, double colour) {
    return std::vector<Step>{Let("b", Bitmap({N(2), N(2), [=](A& a) { a.Bool(transparent); }, N(0)})),
                             Do(Call(V("b"), "setPixel32", {N(1), N(1), N(colour)}))};
  };
  // The shared result of the first five cases: pixel (1, 1), the one each setup wrote.
  auto pixel = Hex(Call(V("b"), "getPixel32", {N(1), N(1)}));
  RunCases({
      {"transparent", roundTrip(true, 0xAABBCCDD), pixel, "aabbccdc"},
      {"little alpha", roundTrip(true, 0x12345678), pixel, "12395571"},
      {"half alpha", roundTrip(true, 0x98765432), pixel, "98755432"},
      {"no alpha is black", roundTrip(true, 0x00FFFFFF), pixel, "0"},
      {"opaque keeps the colour", roundTrip(false, 0x12345678), pixel, "ff345678"},
      {"setPixel keeps alpha",
       {Let("b", Bitmap({N(2), N(2), [](A& a) { a.Bool(true); }, N(0xAABBCCDD)})),
        Do(Call(V("b"), "setPixel", {N(0), N(0), N(0x12345678)}))},
       Hex(Call(V("b"), "getPixel32", {N(0), N(0)})), "aa345578"},
      {"getPixel outside is 0", {Let("b", Bitmap({N(2), N(2)}))}, Call(V("b"), "getPixel", {N(5), N(0)}), "0"},
  });
}

TEST(SwfBitmapTest, SizeLimitsFollowTheFilmsVersion) {
  // Construction fails, and typeof the result reads undefined, when a side passes the version's
  // limit or the pixel count does. 2880 is the last width allowed in version 9, 8191 the last
  // height in version 10, and 4096 x 4096 is one more than 16777215 pixels.
  auto made = [](double w, double h) {
    return [=](A& a) {
      Bitmap({N(w), N(h)})(a);
      a.Op(kTypeOf);
    };
  };
  // Once disposed, a bitmap answers -1 for its width and for methods, clone included, instead of
  // stopping the script.
  RunCases({
      {"2880 wide in Flash 9", {}, made(2880, 1), "object", 9},
      {"2881 wide in Flash 9", {}, made(2881, 1), "undefined", 9},
      {"8191 high in Flash 10", {}, made(1, 8191), "object", 10},
      {"8192 high in Flash 10", {}, made(1, 8192), "undefined", 10},
      {"more than 16777215 pixels", {}, made(4096, 4096), "undefined", 10},
      {"no size", {}, made(0, 5), "undefined"},
      {"members", {Let("b", Bitmap({N(5), N(6), [](A& a) { a.Bool(false); }}))},
       Parts({Member(V("b"), "width"), Member(V("b"), "height"), Member(V("b"), "transparent"),
              Member(V("b"), "rectangle")}),
       "5,6,false,(x=0, y=0, w=5, h=6)"},
      {"disposed answers -1",
       {Let("b", Bitmap({N(5), N(6)})), Do(Call(V("b"), "dispose"))},
       Parts({Member(V("b"), "width"), Call(V("b"), "getPixel", {N(0), N(0)}), Call(V("b"), "clone")}),
       "-1,-1,-1"},
  });
}

// Calls Flash cannot carry out answer small negative numbers and change nothing.
TEST(SwfBitmapTest, BadArgumentsAnswerFlashsCodes) {
  // b and s are 3 x 3 transparent bitmaps of different colours, and gone is disposed before any
  // case runs. b's pixel (1, 1) is set as aabbccdd and reads aabbccdc, so reading it after a call
  // shows whether the call changed it.
  const std::vector<Step> made = {Let("b", Bitmap({N(3), N(3), [](A& a) { a.Bool(true); }, N(0xAABBCCDD)})),
                                  Let("s", Bitmap({N(3), N(3), [](A& a) { a.Bool(true); }, N(0x12345678)})),
                                  Let("gone", Bitmap({N(3), N(3)})), Do(Call(V("gone"), "dispose"))};
  // Joins a call's answer with b's pixel (1, 1), so each case checks both the code returned and
  // whether a rejected call left the pixel alone.
  auto after = [](Push call) {
    return Parts({call, Hex(Call(V("b"), "getPixel32", {N(1), N(1)}))});
  };
  // In "copy", s's (0, 0) lands on b's (1, 1), so b reads s's colour with s's rounding. The
  // ColorTransform takes four multipliers and then four offsets. Red and green go to 0, blue gets
  // 255 added and clamps at ff, and alpha stays aa. compare answers -3 when the widths differ,
  // here 4 against 3.
  RunCases({
      {"too few arguments", made, after(Call(V("b"), "fillRect", {Rect(0, 0, 2, 2)})), "-1,aabbccdc"},
      {"a rectangle lacking a member", made,
       after(Call(V("b"), "colorTransform", {[](A& a) { a.Str("x").Num(0).Int(1).Op(kInitObject); },
                                             New("geom", "ColorTransform")})),
       "-2,aabbccdc"},
      {"no source bitmap", made, after(Call(V("b"), "copyPixels", {Null(), Rect(0, 0, 2, 2), Point(1, 1)})),
       "-2,aabbccdc"},
      {"a disposed source", made, after(Call(V("b"), "copyPixels", {V("gone"), Rect(0, 0, 2, 2), Point(1, 1)})),
       "-3,aabbccdc"},
      {"copy", made, after(Call(V("b"), "copyPixels", {V("s"), Rect(0, 0, 2, 2), Point(1, 1)})), "0,12395571"},
      {"colorTransform answers -1 when done", made,
       after(Call(V("b"), "colorTransform",
                  {Rect(0, 0, 3, 3), New("geom", "ColorTransform", {N(0), N(0), N(1), N(1), N(0), N(0), N(255), N(0)})})),
       "-1,aa0000ff"},
      {"pixelDissolve without a count", made,
       after(Call(V("b"), "pixelDissolve", {V("s"), Rect(0, 0, 2, 2), Point(1, 1), N(100)})), "-1,aabbccdc"},
      {"compare of equal bitmaps", made, Call(V("b"), "compare", {V("b")}), "0"},
      {"compare of other sizes", made, Call(V("b"), "compare", {Bitmap({N(4), N(3)})}), "-3"},
  });
}

// BitmapData's size members are getters on its prototype (an instance owns none of them), the
// rectangle made through flash.geom.Rectangle as the film has it; clone shares the original's
// prototype; the channels copyChannel names are constants on the class.
TEST(SwfBitmapTest, MembersLiveOnThePrototype) {
  // Each case starts from a 4 x 3 bitmap made with the constructor's defaults. The first case
  // reads that default as transparent.
  const std::vector<Step> made = {Let("b", Bitmap({N(4), N(3)}))};
  auto owns = [](Push on, const std::string& name) { return Call(on, "hasOwnProperty", {S(name)}); };
  // Pushes the BitmapData class itself. Its prototype member is where width lives, and the channel
  // constants are read straight off the class.
  auto proto = [](A& a) { a.Get("flash").Str("display").Op(kGetMember).Str("BitmapData").Op(kGetMember); };
  // Setup that then replaces flash.geom.Rectangle with whatever rectangle pushes. The rectangle
  // member is built from that value: a number gives -1, and the Point class gives a point made
  // from the rectangle's arguments.
  auto withRect = [made](Push rectangle) {
    std::vector<Step> s = made;
    // Pushes the flash.geom package, the member name and then the new value, the order SetMember
    // takes.
    s.push_back([rectangle](A& a) {
      a.Get("flash").Str("geom").Op(kGetMember).Str("Rectangle");
      rectangle(a);
      a.Op(kSetMember);
    });
    return s;
  };
  RunCases({
      {"the instance owns none", made,
       Parts({owns(V("b"), "width"), owns(V("b"), "rectangle"), owns(Member(proto, "prototype"), "width"),
              Member(V("b"), "width"), Member(V("b"), "height"), Member(V("b"), "transparent")}),
       "false,false,true,4,3,true"},
      {"setting a size changes nothing", {made[0], Assign("b", "width", N(9))},
       Parts({Member(V("b"), "width"), owns(V("b"), "width")}), "4,false"},
      {"a disposed bitmap's members are -1", {made[0], Do(Call(V("b"), "dispose"))},
       Parts({Member(V("b"), "width"), Member(V("b"), "rectangle"), Member(V("b"), "transparent")}), "-1,-1,-1"},
      {"the rectangle is made by the class the film has", withRect([](A& a) { a.Num(5); }),
       Member(V("b"), "rectangle"), "-1"},
      {"a replaced class makes the rectangle",
       withRect([](A& a) { a.Get("flash").Str("geom").Op(kGetMember).Str("Point").Op(kGetMember); }),
       Member(V("b"), "rectangle"), "(x=0, y=0)"},
      {"the channels", {}, Parts({Member(proto, "RED_CHANNEL"), Member(proto, "GREEN_CHANNEL"),
                                  Member(proto, "BLUE_CHANNEL"), Member(proto, "ALPHA_CHANNEL")}),
       "1,2,4,8"},
      {"clone shares the prototype",
       {made[0], Let("o", [](A& a) {
          // Builds {k: 25, clone: BitmapData.prototype.clone} as name/value pairs followed by
          // their count. After b takes this object as __proto__, b.clone() gives an object where k
          // reads 25, so the copy got b's own prototype rather than the class's.
          a.Str("k").Num(25).Str("clone");
          a.Get("flash").Str("display").Op(kGetMember).Str("BitmapData").Op(kGetMember);
          a.Str("prototype").Op(kGetMember).Str("clone").Op(kGetMember).Int(2).Op(kInitObject);
        }),
        Assign("b", "__proto__", V("o"))},
       [](A& a) {
         Call(V("b"), "clone")(a);
         a.Str("k").Op(kGetMember);
       },
       "25"},
  });
}

// Traces: merge moves each channel of b toward s by its multiplier over 256; red gives (0xBB x 224
// + 0x34 x 32) / 256 = 170 = aa, and alpha at 256 takes s's ff. threshold ">=" 0 matches all 9
// pixels. copyChannel from red (1) to blue (4) puts s's 34 in b's blue. hitTest's second point (2,
// 2), taken relative to (1, 1), tests b's pixel (1, 1), whose alpha aa is under 200.
TEST(SwfBitmapTest, PixelOperations) {
  // b is transparent aabbccdd; s is opaque, so it holds ff345678; m is transparent 12345678 and
  // serves as the alpha source for copyPixels.
  const std::vector<Step> made = {Let("b", Bitmap({N(3), N(3), [](A& a) { a.Bool(true); }, N(0xAABBCCDD)})),
                                  Let("s", Bitmap({N(3), N(3), [](A& a) { a.Bool(false); }, N(0x12345678)})),
                                  Let("m", Bitmap({N(3), N(3), [](A& a) { a.Bool(true); }, N(0x12345678)}))};
  // b's pixel at (x, y) in hex.
  auto at = [](double x, double y) { return Hex(Call(V("b"), "getPixel32", {N(x), N(y)})); };
  // Captures made by reference, which holds because it only runs inside this test body.
  auto with = [&](Step step) {
    // A copy, so each case appends its own step without touching the others.
    std::vector<Step> s = made;
    s.push_back(step);
    return s;
  };
  // fillRect at (-1, -1, 2, 2) is clipped to pixel (0, 0). floodFill from (0, 0) spreads over the
  // whole uniform b, so (2, 2) changes. With findColor false, getColorBoundsRect bounds the pixels
  // that are not red, which span all 3 x 3. Copying s onto itself reads the pixels as they were,
  // so (2, 2) gets the old (1, 1). copyChannel instead carries the blue it just wrote at (1, 1) on
  // to (2, 2), and draw into itself reads like copyPixels.
  RunCases({
      {"copyPixels through an alpha picture, merged, rounds down",
       with(Do(Call(V("b"), "copyPixels", {V("s"), Rect(0, 0, 2, 2), Point(1, 1), V("m"), Point(1, 1),
                                            [](A& a) { a.Bool(true); }}))),
       Parts({at(1, 1), at(0, 0)}), "afadc0d3,aabbccdc"},
      {"fillRect within the bitmap", with(Do(Call(V("b"), "fillRect", {Rect(-1, -1, 2, 2), N(0xFF00FF00)}))),
       Parts({at(0, 0), at(1, 1)}), "ff00ff00,aabbccdc"},
      {"floodFill of the same colour changes nothing", made, Call(V("b"), "floodFill", {N(1), N(1), N(0xAABBCCDD)}), "0"},
      {"floodFill fills what touches", with(Do(Call(V("b"), "floodFill", {N(0), N(0), N(0xFF0000FF)}))), at(2, 2),
       "ff0000ff"},
      {"getColorBoundsRect", with(Do(Call(V("b"), "setPixel32", {N(1), N(2), N(0xFFFF0000)}))),
       Call(V("b"), "getColorBoundsRect", {N(0xFFFFFFFF), N(0xFFFF0000)}), "(x=1, y=2, w=1, h=1)"},
      // Flash answers the empty rectangle when the bounds end at the first pixel.
      {"getColorBoundsRect of the first pixel alone", with(Do(Call(V("b"), "setPixel32", {N(0), N(0), N(0xFFFF0000)}))),
       Call(V("b"), "getColorBoundsRect", {N(0xFFFFFFFF), N(0xFFFF0000)}), "(x=0, y=0, w=0, h=0)"},
      {"getColorBoundsRect of the pixels that differ",
       with(Do([](A& a) {
         // Sets (0, 0) and (1, 0) red; this first answer is popped here and the second by the
         // enclosing Do.
         Call(V("b"), "setPixel32", {N(0), N(0), N(0xFFFF0000)})(a);
         a.Op(kPop);
         Call(V("b"), "setPixel32", {N(1), N(0), N(0xFFFF0000)})(a);
       })),
       Call(V("b"), "getColorBoundsRect", {N(0xFFFFFFFF), N(0xFFFF0000), [](A& a) { a.Bool(false); }}),
       "(x=0, y=0, w=3, h=3)"},
      {"getColorBoundsRect of a row", with(Do(Call(V("b"), "setPixel32", {N(2), N(0), N(0xFFFF0000)}))),
       Call(V("b"), "getColorBoundsRect", {N(0xFFFFFFFF), N(0xFFFF0000)}), "(x=2, y=0, w=1, h=1)"},
      {"hitTest against a point", made,
       Call(V("b"), "hitTest", {Point(1, 1), N(200), Point(2, 2)}), "false"},
      {"merge", with(Do(Call(V("b"), "merge", {V("s"), Rect(0, 0, 3, 3), Point(0, 0), N(32), N(64), N(128), N(256)}))),
       at(0, 0), "ffaaaeaa"},
      {"threshold counts what it sets", made,
       Call(V("b"), "threshold", {V("s"), Rect(0, 0, 3, 3), Point(0, 0), S(">="), N(0), N(0xFF00FF00)}), "9"},
      {"copyChannel", with(Do(Call(V("b"), "copyChannel", {V("s"), Rect(0, 0, 3, 3), Point(0, 0), N(1), N(4)}))),
       at(0, 0), "aabbcc34"},
      // s: one blue pixel at (0, 0) in an opaque 3 x 3, copied onto itself one down and right.
      {"copyPixels onto its own bitmap copies what was there before",
       with(Steps({Do(Call(V("s"), "setPixel32", {N(0), N(0), N(0xFF0000FF)})),
                   Do(Call(V("s"), "copyPixels", {V("s"), Rect(0, 0, 2, 2), Point(1, 1)}))})),
       Parts({Hex(Call(V("s"), "getPixel32", {N(1), N(1)})), Hex(Call(V("s"), "getPixel32", {N(2), N(2)}))}),
       "ff0000ff,ff345678"},
      {"copyChannel onto its own bitmap carries what it wrote along",
       with(Steps({Do(Call(V("s"), "setPixel32", {N(0), N(0), N(0xFF0000FF)})),
                   Do(Call(V("s"), "copyChannel", {V("s"), Rect(0, 0, 2, 2), Point(1, 1), N(4), N(4)}))})),
       Parts({Hex(Call(V("s"), "getPixel32", {N(1), N(1)})), Hex(Call(V("s"), "getPixel32", {N(2), N(2)}))}),
       "ff3456ff,ff3456ff"},
      {"scroll", with(Steps({Do(Call(V("b"), "setPixel32", {N(0), N(0), N(0xFF010203)})),
                              Do(Call(V("b"), "scroll", {N(1), N(1)}))})),
       at(1, 1), "ff010203"},
      {"noise is Flash's generator from the seed",
       with(Do(Call(V("b"), "noise", {N(128), N(0), N(255), N(1), [](A& a) { a.Bool(true); }}))),
       Parts({at(0, 0), at(1, 0), at(2, 0)}), "ff808080,ff909090,ffe0e0e0"},
      {"pixelDissolve of every pixel copies them all",
       with(Do(Call(V("b"), "pixelDissolve", {V("s"), Rect(0, 0, 3, 3), Point(0, 0), N(5), N(-1)}))),
       Parts({at(0, 0), at(2, 2)}), "ff345678,ff345678"},
      {"perlinNoise is the same for the same seed",
       std::vector<Step>{Let("p", Bitmap({N(8), N(8), [](A& a) { a.Bool(false); }})),
                   Let("q", Bitmap({N(8), N(8), [](A& a) { a.Bool(false); }})),
                   Do(Call(V("p"), "perlinNoise", {N(4), N(4), N(2), N(7), [](A& a) { a.Bool(false); }, [](A& a) { a.Bool(true); }})),
                   Do(Call(V("q"), "perlinNoise", {N(4), N(4), N(2), N(7), [](A& a) { a.Bool(false); }, [](A& a) { a.Bool(true); }}))},
       Call(V("p"), "compare", {V("q")}), "0"},
      {"perlinNoise of sizes past any lattice is flat",
       {Let("p", Bitmap({N(4), N(4), [](A& a) { a.Bool(false); }})),
        Do(Call(V("p"), "perlinNoise", {N(1e-300), N(0), N(3), N(1), [](A& a) { a.Bool(true); }, [](A& a) { a.Bool(true); }}))},
       Hex(Call(V("p"), "getPixel32", {N(3), N(3)})), "ff7f7f7f"},
      {"a bitmap drawn into itself",
       with(Steps({Do(Call(V("s"), "setPixel32", {N(0), N(0), N(0xFF0000FF)})),
                   Do(Call(V("s"), "draw", {V("s"), New("geom", "Matrix", {N(1), N(0), N(0), N(1), N(1), N(0)})}))})),
       Parts({Hex(Call(V("s"), "getPixel32", {N(1), N(0)})), Hex(Call(V("s"), "getPixel32", {N(2), N(0)}))}),
       "ff0000ff,ff345678"},
      {"draw a bitmap within a rectangle",
       with(Do(Call(V("b"), "draw", {V("s"), New("geom", "Matrix"), Null(), Null(), Rect(1, 1, 1, 1)}))),
       Parts({at(1, 1), at(0, 0)}), "ff345678,aabbccdc"},
  });
}

// Traces: quality clamps to 15 and strength to 255. Alpha 0.5 is kept as 127 out of 255 and reads
// 0.498. Colour -0x12345678 keeps the low 24 bits of its 32-bit word, 0xCBA988 = 13347208, and
// angle 361 wraps to 1. A blur of 4 at quality 1 grows each edge of the rectangle by 3, and x =
// -2147483648 - 3 is not wrapped back into 32 bits.
TEST(SwfBitmapTest, Filters) {
  // filter makes flash.filters.<cls>; set and get work on the filter held in variable f.
  auto filter = [](const std::string& cls, std::vector<Push> args = {}) { return New("filters", cls, std::move(args)); };
  auto set = [](const std::string& name, Push value) { return Assign("f", name, std::move(value)); };
  auto get = [](const std::string& name) { return Member(V("f"), name); };
  // InitArray puts the last value pushed first, so Num(50.5).Num(500) makes ratios [500, 50.5].
  // These clamp to 255 and drop the fraction, while alphas follow colors' length as zeros. For the
  // convolution, matrixY 2.5 counts as 2, so 2 x 2 entries, the three missing ones 0. A mapPoint
  // lacking y reads as the origin, x included.
  RunCases({
      {"glow defaults", {Let("f", filter("GlowFilter"))},
       Parts({get("color"), get("alpha"), get("blurX"), get("strength"), get("quality"), get("inner")}),
       "16711680,1,6,2,1,false"},
      {"clamping", {Let("f", filter("DropShadowFilter")), set("quality", N(100)), set("blurX", N(-1)),
                    set("strength", N(256)), set("alpha", N(0.5)), set("color", N(-0x12345678)), set("angle", N(361))},
       Parts({get("quality"), get("blurX"), get("strength"), get("alpha"), get("color"), get("angle")}),
       "15,0,255,0.498039215686275,13347208,1"},
      {"a type Flash does not know is full", {Let("f", filter("BevelFilter")), set("type", S("INNER"))},
       get("type"), "full"},
      {"constructor arguments", {Let("f", filter("BlurFilter", {N(8), N(2.5), N(3)}))},
       Parts({get("blurX"), get("blurY"), get("quality")}), "8,2.5,3"},
      {"a colour matrix from nothing stays the identity", {Let("f", filter("ColorMatrixFilter", {Null()}))},
       get("matrix"), "1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0"},
      {"a convolution's matrix grows with its size",
       {Let("f", filter("ConvolutionFilter")), set("matrix", [](A& a) { a.Num(5).Int(1).Op(kInitArray); }),
        set("matrixX", N(2)), set("matrixY", N(2.5))},
       get("matrix"), "5,0,0,0"},
      {"gradient stops follow the colours",
       {Let("f", filter("GradientGlowFilter")),
        set("colors", [](A& a) { a.Num(2).Num(1).Int(2).Op(kInitArray); }),
        set("ratios", [](A& a) { a.Num(50.5).Num(500).Int(2).Op(kInitArray); })},
       Parts({get("alphas"), get("ratios")}), "0,0,255,50"},
      {"clone is a copy", {Let("f", filter("BlurFilter", {N(9)})), Let("g", Call(V("f"), "clone")), set("blurX", N(1))},
       Member(V("g"), "blurX"), "9"},
      {"a displacement map's point lacking a member is the origin",
       {Let("f", filter("DisplacementMapFilter")),
        set("mapPoint", [](A& a) { a.Str("x").Num(3).Int(1).Op(kInitObject); })},
       get("mapPoint"), "(x=0, y=0)"},
      {"a matrix element whose valueOf sets the matrix",
       {Let("f", filter("ConvolutionFilter")),
        Let("o", [](A& a) {
          // The valueOf sets f.matrix to an empty array and answers 9. The matrix read back is 9,
          // 1, 2, so the assignment keeps the values it read even though reading them replaced the
          // matrix.
          A body;
          body.Get("f").Str("matrix").Int(0).Op(kInitArray).Op(kSetMember).Num(9).Op(kReturn);
          a.Str("valueOf").Function("", {}, body).Int(1).Op(kInitObject);
        }),
        set("matrix", [](A& a) { a.Num(2).Num(1).Get("o").Int(3).Op(kInitArray); })},
       get("matrix"), "9,1,2"},
      {"a filter's rectangle at the ends of the numbers grows past them",
       {Let("f", filter("BlurFilter", {N(4), N(4), N(1)})), Let("b", Bitmap({N(2), N(2)}))},
       Call(V("b"), "generateFilterRect", {Rect(-2147483648.0, 0, 2147483647.0, 1), V("f")}),
       "(x=-2147483651, y=-3, w=2147483653, h=7)"},
  });
}

// A clip's filters are copies: changing one read from the clip leaves the clip's as it was.
TEST(SwfBitmapTest, ClipFiltersAreCopies) {
  A a;
  // Makes an empty clip through _root.createEmptyMovieClip and keeps it in variable c.
  a.Str("c").Str("c").Int(1).Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  // c.filters gets a one-element array holding a BlurFilter with blurX 8.
  Assign("c", "filters", [](A& b) {
    New("filters", "BlurFilter", {N(8), N(8), N(2)})(b);
    b.Int(1).Op(kInitArray);
  })(a);
  // Writes blurX 1 on the first filter of the list read from c. Reading c.filters again below
  // gives a fresh copy, so r stays 8.
  a.Get("c").Str("filters").Op(kGetMember).Int(0).Op(kGetMember).Str("blurX").Num(1).Op(kSetMember);
  a.Str("r");
  a.Get("c").Str("filters").Op(kGetMember).Int(0).Op(kGetMember).Str("blurX").Op(kGetMember);
  a.Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  EXPECT_EQ(p.GetVariable("r"), "8");
}

// filters takes any object with a length as the list, the root too: its members by index, what
// is no filter left out.
TEST(SwfBitmapTest, FiltersTakeAnyListWithALength) {
  // Each row gives the object whose filters are set, the length the list claims, and r as
  // expected.
  const struct {
    const char* on;
    int length;
    const char* expected;  // the filters read back: how many, the first one's blurX
  } cases[] = {
      {"c", 3, "2,8"},
      {"_root", 3, "2,8"},
      {"c", 1, "1,8"},
      {"c", 0, "0,undefined"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.on) + " " + std::to_string(k.length));
    A a;
    a.Str("c").Str("c").Int(1).Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
    // o is a plain object made to look like a list: a length member plus members 0, 1 and 2, where
    // 1 is a string and not a filter.
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    Assign("o", "length", N(k.length))(a);
    Assign("o", "0", New("filters", "BlurFilter", {N(8), N(8), N(2)}))(a);
    Assign("o", "1", S("no filter"))(a);
    Assign("o", "2", New("filters", "GlowFilter", {}))(a);
    Assign(k.on, "filters", V("o"))(a);
    a.Str("f").Get(k.on).Str("filters").Op(kGetMember).Op(kSetVariable);
    a.Str("r");
    // r is the filter count and the first filter's blurX. With length 3, members 0 to 2 are taken
    // and the string is dropped, giving 2; length 1 takes only member 0; length 0 leaves no first
    // filter, so blurX reads undefined.
    Parts({Member(V("f"), "length"), [](A& b) { b.Get("f").Int(0).Op(kGetMember).Str("blurX").Op(kGetMember); }})(a);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), k.expected);
  }
}

// An attached bitmap is drawn by the player's renderer, and again when its pixels change.
TEST(SwfBitmapTest, AttachedBitmapIsDrawn) {
  // Two frames. The first makes an opaque red 10 x 10 bitmap and attaches it to the root at depth
  // 1; the second fills it blue and stops the film.
  TMovieWriter w(8, Stage(40, 40), 10);
  A first, second;
  Let("b", Bitmap({N(10), N(10), [](A& b) { b.Bool(false); }, N(0xFFFF0000)}))(first);
  Do(Call(V("_root"), "attachBitmap", {V("b"), N(1)}))(first);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  Do(Call(V("b"), "fillRect", {Rect(0, 0, 10, 10), N(0xFF0000FF)}))(second);
  second.Op(kStop);
  w.Tag(12, second.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  std::vector<uint32_t> px(40 * 40, 0);
  // Renders into a 40 x 40 buffer whose row stride is 40 words given in bytes. The bitmap covers
  // the top-left 10 x 10, so (5, 5) is red.
  p.Render(px.data(), 40, 40, 40 * 4);
  EXPECT_EQ(px[5 * 40 + 5], 0xFFFF0000u);
  EXPECT_EQ(px[20 * 40 + 20], 0xFFFFFFFFu);  // the stage's white beyond it
  // The root's width counts the attached bitmap: 10 pixels.
  EXPECT_EQ(p.GetVariable("_root._width"), "10");
  // The same buffer again: only the bitmap's pixels changed.
  p.Advance(p.FramePeriodMs());
  // After advancing by one frame period the second frame's script has run, so the same pixel now
  // reads blue.
  p.Render(px.data(), 40, 40, 40 * 4);
  EXPECT_EQ(px[5 * 40 + 5], 0xFF0000FFu);
}

// draw() takes a clip's shapes through the renderer, under the matrix given, not the clip's
// own placement; loadBitmap makes a bitmap of a library picture.
// A clip drawn into a bitmap is cut by its own mask, the mask where it is on the stage and the
// clip as in its own space: outside the mask the bitmap keeps what it had.
TEST(SwfBitmapTest, DrawnClipIsCutByItsMask) {
  // A red 40 x 30 fill in mc at (xAt, 0); a 10 x 10 mask from (10, 10) in k, moved by maskX.
  const struct {
    // xAt and maskX are the _x given to mc and k before the draw.
    double xAt, maskX;
    const char* expected;  // pixels (5,5) (15,15) (25,15)
  } cases[] = {
      {0, 0, "ffffffff,ffff0000,ffffffff"},
      {0, 10, "ffffffff,ffffffff,ffff0000"},
      {10, 10, "ffffffff,ffffffff,ffff0000"},
      {-30, 0, "ffffffff,ffff0000,ffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.xAt) + " " + std::to_string(c.maskX));
    A a;
    // Makes mc at depth 1 and k at depth 2 on the root, each kept in a variable of its own name.
    for (const auto& [name, depth] : {std::pair{"mc", 1}, {"k", 2}})
      Let(name, Call(V("_root"), "createEmptyMovieClip", {S(name), N(depth)}))(a);
    Do(Call(V("mc"), "beginFill", {N(0xFF0000)}))(a);
    // The pen starts at mc's origin, so these four lines close a 40 x 30 rectangle from (0, 0).
    for (const auto& [x, y] : {std::pair{40, 0}, {40, 30}, {0, 30}, {0, 0}}) Do(Call(V("mc"), "lineTo", {N(x), N(y)}))(a);
    Do(Call(V("k"), "beginFill", {N(0)}))(a);
    // k's square runs from (10, 10) to (20, 20) before maskX moves it.
    Do(Call(V("k"), "moveTo", {N(10), N(10)}))(a);
    for (const auto& [x, y] : {std::pair{20, 10}, {20, 20}, {10, 20}, {10, 10}}) Do(Call(V("k"), "lineTo", {N(x), N(y)}))(a);
    Assign("mc", "_x", N(c.xAt))(a);
    Assign("k", "_x", N(c.maskX))(a);
    Do(Call(V("mc"), "setMask", {V("k")}))(a);
    // Opaque 40 x 40 with the default fill, which the results read as ffffffff wherever nothing
    // was drawn.
    Let("b", Bitmap({N(40), N(40), [](A& b) { b.Bool(false); }}))(a);
    // No matrix is given, so mc is drawn in its own space. xAt 10 gives the same pixels as xAt 0,
    // and xAt -30 still fills (15, 15). maskX 10 moves the window to x 20..30, so (25, 15) turns
    // red instead of (15, 15).
    Do(Call(V("b"), "draw", {V("mc")}))(a);
    a.Str("r");
    Parts({Hex(Call(V("b"), "getPixel32", {N(5), N(5)})), Hex(Call(V("b"), "getPixel32", {N(15), N(15)})),
           Hex(Call(V("b"), "getPixel32", {N(25), N(15)}))})(a);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

TEST(SwfBitmapTest, DrawAndLoadBitmap) {
  TMovieWriter w(8, Stage(40, 40), 10);
  // The shape drawn, character 1, a solid rectangle.
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0x00FF00FF)));
  TTagList inner;
  // The sprite, character 2, places the shape in its one frame.
  inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  // A lossless bitmap, character 3, two pixels wide: one opaque pixel and one at alpha 0x80.
  w.Tag(36, DefineBitsLossless(3, 2, 1, {0xFF123456, 0x80FFFFFF}, true));
  // An export list with one entry, character 3 under the name pic, which loadBitmap looks up
  // below.
  TBitWriter ex;
  ex.U16(1);
  ex.U16(3);
  ex.String("pic");
  w.Tag(56, ex.Take());
  // The sprite's instance on the root, named s so the script below can reach it.
  TPlace s = PlaceAt(1, 2, 400, 400);
  s.Name = "s";
  w.Tag(26, PlaceObject2(s));
  A a;
  // Transparent 20 x 20 filled with 0, so any pixel draw leaves alone reads 0.
  Let("b", Bitmap({N(20), N(20), [](A& b) { b.Bool(true); }, N(0)}))(a);
  Let("m", New("geom", "Matrix", {N(1), N(0), N(0), N(1), N(5), N(0)}))(a);
  // Draws s under a translation of 5 to the right. (6, 5) is green, while (2, 5) to the left of
  // the shape and (6, 12) below it stay 0.
  Do(Call(V("b"), "draw", {V("s"), V("m")}))(a);
  a.Str("r");
  Parts({Hex(Call(V("b"), "getPixel32", {N(6), N(5)})), Hex(Call(V("b"), "getPixel32", {N(2), N(5)})),
         Hex(Call(V("b"), "getPixel32", {N(6), N(12)}))})(a);
  a.Op(kSetVariable);
  // Calls BitmapData.loadBitmap("pic") on the class: the argument, its count, the class and then
  // the method name.
  Let("pic", [](A& b) {
    b.Str("pic").Int(1);
    b.Get("flash").Str("display").Op(kGetMember).Str("BitmapData").Op(kGetMember);
    b.Str("loadBitmap").Op(kCallMethod);
  })(a);
  a.Str("q");
  // The width is 2 and both pixels come back as defined, the half-alpha white one included.
  Parts({Member(V("pic"), "width"), Hex(Call(V("pic"), "getPixel32", {N(0), N(0)})),
         Hex(Call(V("pic"), "getPixel32", {N(1), N(0)}))})(a);
  a.Op(kSetVariable);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  EXPECT_EQ(p.GetVariable("r"), "ff00ff00,0,0");
  EXPECT_EQ(p.GetVariable("q"), "2,ff123456,80ffffff");
}

// Script a method runs while reading its arguments (a valueOf, a getter) may dispose the bitmaps
// it works on or call the constructor on them: the method finishes on the pixels it began with.
TEST(SwfBitmapTest, ScriptRunByAMethodLeavesItsPixels) {
  // An object whose valueOf disposes the named bitmap and answers v.
  auto disposing = [](const std::string& name, double v) -> Push {
    // Builds {valueOf: function () { name.dispose(); return v; }}; the body calls dispose with no
    // arguments and pops its answer before returning v.
    return [=](A& a) {
      A body;
      body.Int(0).Get(name).Str("dispose").Op(kCallMethod).Op(kPop).Num(v).Op(kReturn);
      a.Str("valueOf").Function("", {}, body).Int(1).Op(kInitObject);
    };
  };
  // b and s are 4 x 4 with the constructor's defaults; b's pixels read ffffffff below.
  const std::vector<Step> made = {Let("b", Bitmap({N(4), N(4)})), Let("s", Bitmap({N(4), N(4)}))};
  // Captures made by reference, which holds because it only runs inside this test body.
  auto with = [&](std::vector<Step> more) {
    std::vector<Step> all = made;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Each disposing valueOf runs while the method reads its arguments. The bitmap reports -1
  // afterwards, and RunCases still requires that nothing halted or stopped. For copyPixels, s
  // reads -1 while b's (1, 1) reads ffffffff.
  RunCases({
      {"fillRect's colour disposes the bitmap",
       with({Do(Call(V("b"), "fillRect", {Rect(0, 0, 4, 4), disposing("b", 0xFF00FF00)}))}),
       Member(V("b"), "width"), "-1"},
      {"copyPixels' point disposes the source",
       with({Let("p", Point(0, 0)), Assign("p", "x", disposing("s", 1)),
             Do(Call(V("b"), "copyPixels", {V("s"), Rect(0, 0, 4, 4), V("p")}))}),
       Parts({Member(V("s"), "width"), Hex(Call(V("b"), "getPixel32", {N(1), N(1)}))}), "-1,ffffffff"},
      {"setPixel32's colour disposes the bitmap",
       with({Do(Call(V("b"), "setPixel32", {N(3), N(3), disposing("b", 0xFF00FF00)}))}), Member(V("b"), "height"), "-1"},
      {"the constructor called on a bitmap leaves it",
       with({Do([](A& a) {
         // Calls BitmapData.call(b, 1, 1) with b as this and a 1 x 1 size; b keeps width 4.
         a.Num(1).Num(1).Get("b").Int(3).Get("flash").Str("display").Op(kGetMember).Str("BitmapData").Op(kGetMember);
         a.Str("call").Op(kCallMethod);
       })}),
       Member(V("b"), "width"), "4"},
  });
}

// Bitmaps are charged to the film: one making them without end has its script stopped before
// they outgrow the bound on bitmap bytes.
TEST(SwfBitmapTest, EndlessBitmapsAreStopped) {
  A a;
  // list = new Array(), with zero arguments.
  a.Str("list").Int(0).Str("Array").Op(kNewObject).Op(kSetVariable);
  a.Label("again");
  // Each turn makes a 2880 x 2880 bitmap and pushes it onto list, so none becomes unreachable and
  // the bytes charged keep growing until the player stops the script.
  Bitmap({N(2880), N(2880)})(a);
  a.Int(1).Get("list").Str("push").Op(kCallMethod).Op(kPop);
  a.Jump("again");
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  // The player stops the script rather than halting, which the last check tells apart.
  EXPECT_FALSE(p.ScriptStopped().empty());
  EXPECT_TRUE(p.Halted().empty());
}

// Every vector form of the pixel loops gives the scalar form's words, for any input.
TEST(SwfBitmapTest, KernelsMatchTheScalarForms) {
  // A fixed seed, so a mismatch repeats from run to run.
  std::mt19937 rng(7);
  auto words = [&](size_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t& w : v) {
      w = rng();
      // Premultiplied words mostly, a few not.
      const uint32_t a = w >> 24;
      // Seven words in eight have each colour channel clamped to alpha, making them valid
      // premultiplied. The rest keep colours above alpha, on which both forms must still agree.
      if (rng() % 8)
        w = (a << 24) | (std::min((w >> 16) & 0xFF, a) << 16) | (std::min((w >> 8) & 0xFF, a) << 8) | std::min(w & 0xFF, a);
    }
    return v;
  };
  // The scalar kernels must exist, since every other form is compared against them.
  const TSwfBitmapKernels* scalar = SwfBitmapKernelsFor(TIsa::Scalar);
  ASSERT_NE(scalar, nullptr);
  for (TIsa isa : kAllIsas) {
    const TSwfBitmapKernels* k = SwfBitmapKernelsFor(isa);
    // An ISA for which SwfBitmapKernelsFor answers null is skipped.
    if (!k) continue;
    SCOPED_TRACE(IsaName(isa));
    // Lengths run from empty to 1000, including 7, 8 and 9 and other odd ones.
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 33u, 1000u}) {
      const std::vector<uint32_t> src = words(n), dst = words(n);
      // a and b start with different contents, so a kernel that leaves some words unwritten shows
      // up as a mismatch.
      std::vector<uint32_t> a(n, 1), b(n, 2);
      scalar->Fill(a.data(), n, 0x12345678);
      k->Fill(b.data(), n, 0x12345678);
      EXPECT_EQ(a, b);
      // Over blends src onto a fresh copy of dst in both forms.
      a = dst;
      b = dst;
      scalar->Over(src.data(), a.data(), n);
      k->Over(src.data(), b.data(), n);
      EXPECT_EQ(a, b);
      // The rows include 0, negatives, and values well past 256 and 255, so clamping is compared,
      // not only ordinary transforms.
      const int32_t mults[][4] = {{256, 256, 256, 256}, {0, 128, 300, 77}, {-256, 512, 1, 255}, {32767, -32768, 3, 0}};
      const int32_t adds[][4] = {{0, 0, 0, 0}, {255, -10, 20, 0}, {-300, 300, 1, -1}, {0, 0, 0, 255}};
      for (size_t t = 0; t < std::size(mults); ++t)
        for (bool transparent : {true, false}) {
          a = src;
          b = src;
          scalar->Cxform(a.data(), n, mults[t], adds[t], transparent);
          k->Cxform(b.data(), n, mults[t], adds[t], transparent);
          EXPECT_EQ(a, b) << t;
        }
    }
  }
}

}  // namespace
}  // namespace zel::swftest
