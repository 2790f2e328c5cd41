// Writes the seed corpus of fuzz_swf: <dir>/swf, small films made with the project's writer
// (shapes, a gradient, a bitmap, a sprite, a morph, a button, text, actions and sounds).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "tools/SwfActionAsm.h"
#include "tools/SwfHostileScripts.h"
#include <zlib.h>

#include "tools/SwfPictureWriter.h"
#include "tools/SwfWriter.h"

using namespace zel::swf;
namespace fs = std::filesystem;

namespace {

TShapeBuilder Square(uint32_t colour) {
  TShapeBuilder s;
  TFill f;
  f.Colour = colour;
  s.Fills.push_back(f);
  s.Rect(0, 0, 200, 200, 1);
  return s;
}

Bytes Film(uint8_t version, bool compressed) {
  TMovieWriter w(version, {0, 400, 0, 300}, 12);
  w.Tag(9, SetBackgroundColor(0x336699));
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, Square(0xFF0000FF)));
  TShapeBuilder g;
  TFill gf;
  gf.Type = 0x12;
  gf.Matrix.A = gf.Matrix.D = 0.01;
  gf.Stops = {{0, 0xFFFFFFFF}, {255, 0x000000FF}};
  g.Fills.push_back(gf);
  g.Lines.push_back({20, 0x000000FF});
  g.Rect(-100, -100, 100, 100, 1, 1);
  w.Tag(32, DefineShape(3, 2, {-100, 100, -100, 100}, g));
  w.Tag(36, DefineBitsLossless(3, 2, 2, {0xFFFF0000, 0x80FFFFFF, 0xFF00FF00, 0}, true));
  TShapeBuilder b;
  TFill bf;
  bf.Type = 0x41;
  bf.BitmapId = 3;
  bf.Matrix.A = bf.Matrix.D = 20;
  b.Fills.push_back(bf);
  b.Rect(0, 0, 80, 80, 1);
  w.Tag(32, DefineShape(3, 4, {0, 80, 0, 80}, b));
  w.Tag(46, DefineMorphShape(5, {0, 200, 0, 200}, {100, 300, 0, 200}, {{0xFF0000FF, 0x00FF0080}},
                             Square(0), [] {
                               TShapeBuilder e;
                               e.Rect(100, 0, 300, 200, 1);
                               return e;
                             }()));
  TTagList inner;
  inner.Tag(26, PlaceObject2({1, false, 1, true, {}, false, {}, -1, "", -1}));
  inner.ShowFrame();
  inner.Tag(12, TActions().PushString("/:n").PushString("/:n").Op(0x1C).PushNumber(1).Op(0x0A).Op(0x1D).Finish());
  inner.ShowFrame();
  w.Tag(39, DefineSprite(6, 2, inner.Finish()));
  w.Tag(34, DefineButton2(7, {{0x0F, 1, 1, TMatrix{}}}, TActions().GetUrl("FSCommand:click", "1").Finish()));
  TShapeBuilder glyph;
  glyph.Rect(0, -1024, 512, 0, 1);
  w.Tag(10, DefineFont(8, {glyph}));
  w.Tag(33, DefineText2(9, {0, 400, 0, 300}, {{8, 0x000000FF, 0, 200, 200, {{0, 100}}}}));
  TPlace p;
  for (uint16_t id = 1; id <= 9; ++id) {
    if (id == 3 || id == 8) continue;
    p = TPlace{};
    p.Depth = id;
    p.CharacterId = id;
    p.HasMatrix = true;
    p.Matrix.Tx = id * 30;
    p.Ratio = id == 5 ? 30000 : -1;
    p.Name = id == 6 ? "spin" : "";
    p.ClipDepth = id == 4 ? 5 : -1;
    w.Tag(26, PlaceObject2(p));
  }
  w.Tag(43, FrameLabel("top"));
  w.Tag(12, TActions().SetTarget("/spin").GotoFrame(1).SetTarget("").GetUrl("FSCommand:start", "").Finish());
  w.ShowFrame();
  w.Tag(12, TActions().GotoLabel("top").Stop().Finish());
  w.ShowFrame();
  return w.Finish(compressed);
}

// Sounds: an ADPCM event sound started with every field of its sound info, and an
// uncompressed stream a block a frame.
Bytes SoundFilm() {
  TMovieWriter w(8, {0, 400, 0, 300}, 12);
  std::vector<int16_t> samples(3000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 97) % 20000 - 10000);
  w.Tag(14, DefineSound(1, 1, 2, true, false, 3000, EncodeAdpcm(samples, false, 3)));
  w.Tag(45, SoundStreamHead(3, 1, true, false, 100));
  TSoundInfo info;
  info.InPoint = 10;
  info.OutPoint = 2000;
  info.Loops = 2;
  info.NoMultiple = true;
  info.Envelope = {{0, 0, 32768}, {4000, 32768, 0}};
  w.Tag(15, StartSound(1, info));
  for (int f = 0; f < 3; ++f) {
    w.Tag(19, Bytes(200, static_cast<uint8_t>(f * 40)));
    w.ShowFrame();
  }
  return w.Finish(false);
}

// Two sprites whose first frames place each other twice: the player stops it at its limits.
Bytes PlacingFilm() {
  TTagList a, b;
  for (uint16_t depth : {1, 2}) a.Tag(26, PlaceObject2({depth, false, 2, false, {}, false, {}, -1, "", -1}));
  a.ShowFrame();
  for (uint16_t depth : {1, 2}) b.Tag(26, PlaceObject2({depth, false, 1, false, {}, false, {}, -1, "", -1}));
  b.ShowFrame();
  TMovieWriter w(6, {0, 400, 0, 300}, 12);
  w.Tag(39, DefineSprite(1, 1, a.Finish()));
  w.Tag(39, DefineSprite(2, 1, b.Finish()));
  w.Tag(26, PlaceObject2({1, false, 1, false, {}, false, {}, -1, "", -1}));
  w.ShowFrame();
  return w.Finish(false);
}

// Scripts for the action machine's target: the version byte, then the actions.
// Loads of every kind, as the fuzzers' files answer them (any ".swf" is the film itself,
// "missing..." is not there, the rest a short text): the film into clips and a level, variables
// into a clip, XML and LoadVars whose handlers ask again, a MovieClipLoader that asks again
// where a file is missing, and a clip unloaded.
TActionAsm LoadingScript() {
  using A = TActionAsm;
  A onData, onError, a;
  onData.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
  onData.Str("again.txt").Int(1).Get("this").Str("load").Op(kCallMethod).Op(kPop);
  onError.Get("target").Str("missing.swf").Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
  for (const char* clip : {"c1", "c2", "c3"})
    a.Int(clip[1] - '0').Str(clip).Int(2).Get("this").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
  a.Str("self.swf").Int(1).Get("c1").Str("loadMovie").Op(kCallMethod).Op(kPop);
  a.Str("vars.txt").Str("c2").OpWith(kGetUrl2, {0xC0});
  a.Str("self.swf").Str("_level2").OpWith(kGetUrl2, {0x40});
  a.Str("x").Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
  a.Get("x").Str("onData").Function("", {}, onData).Op(kSetMember);
  a.Str("data.xml").Int(1).Get("x").Str("load").Op(kCallMethod).Op(kPop);
  a.Str("v").Int(0).Str("LoadVars").Op(kNewObject).Op(kSetVariable);
  a.Get("v").Str("onData").Function("", {}, onData).Op(kSetMember);
  a.Str("missing.txt").Int(1).Get("v").Str("load").Op(kCallMethod).Op(kPop);
  a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
  a.Get("l").Str("onLoadError").Function("", {"target"}, onError).Op(kSetMember);
  a.Get("c3").Str("missing.swf").Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
  a.Int(0).Get("c1").Str("unloadMovie").Op(kCallMethod).Op(kPop);
  return a;
}

std::vector<Bytes> MachineSeeds() {
  using A = TActionAsm;
  std::vector<Bytes> out;
  auto add = [&](uint8_t version, const A& a) {
    Bytes b = a.Code();
    b.insert(b.begin(), version);
    out.push_back(b);
  };
  {
    A inner, make;
    inner.Str("n").Get("n").Num(1).Op(kAdd2).Op(kSetVariable).Get("n").Op(kReturn);
    make.Str("n").Num(0).Op(kDefineLocal).Function("", {}, inner).Op(kReturn);
    A a;
    a.Pool({"make", "c", "r"}).Function("make", {}, make);
    a.Str("c").Int(0).Str("make").Op(kCallFunction).Op(kSetVariable);
    a.Str("r").Int(0).Str("c").Op(kCallFunction).Op(kSetVariable);
    add(2, a);
  }
  {
    // A loop calling functions that make nothing by name often enough that they run inside
    // their callers: a loop over registers, a join, a call deeper and a throw past 30.
    constexpr uint16_t kNone = kSuppressThis | kSuppressArguments | kSuppressSuper;
    A h, g, a;
    h.Str("k").Reg(1).Op(kAdd2).Op(kReturn);
    g.Int(0).StoreRegister(2).Op(kPop).Jump("test").Label("top");
    g.Reg(2).Int(1).Op(kAdd2).StoreRegister(2).Op(kPop);
    g.Label("test").Reg(2).Reg(1).Op(kLess2).If("top");
    g.Reg(1).Int(30).Op(kLess2).If("low").Str("x").Op(kThrow);
    g.Label("low").Reg(2).Int(1).Str("h").Op(kCallFunction).Op(kReturn);
    a.Function2("h", {{1, "n"}}, 2, kNone, h).Function2("g", {{1, "n"}}, 3, kNone, g);
    a.Set("i", 0).Label("loop");
    a.Str("r").Get("i").Int(1).Str("g").Op(kCallFunction).Op(kSetVariable);
    a.Str("i").Get("i").Int(1).Op(kAdd2).Op(kSetVariable);
    a.Get("i").Int(40).Op(kLess2).If("loop");
    add(7, a);
  }
  {
    A ctor, get, a;
    ctor.Get("this").Str("x").Num(5).Op(kSetMember);
    get.Get("this").Str("x").Op(kGetMember).Op(kReturn);
    a.Function2("P", {{1, "a"}}, 3, kPreloadThis | kPreloadArguments, ctor);
    a.Get("P").Str("prototype").Op(kGetMember).Str("get").Function("", {}, get).Op(kSetMember);
    a.Str("o").Int(0).Str("P").Op(kNewObject).Op(kSetVariable);
    a.Int(0).Get("o").Str("get").Op(kCallMethod).Op(kPop);
    a.Get("o").Op(kEnumerate2).Op(kPop);
    add(3, a);
  }
  {
    // A text field made, formatted, bound, focused and typed into.
    A a;
    a.Str("t").Num(1).Num(0).Num(0).Num(100).Num(20).Int(6).Get("_root").Str("createTextField")
        .Op(kCallMethod).Op(kPop);
    a.Get("t").Str("type").Str("input").Op(kSetMember);
    a.Get("t").Str("variable").Str("v").Op(kSetMember);
    a.Get("t").Str("autoSize").Str("center").Op(kSetMember);
    a.Str("f").Num(14).Str("Arial").Int(2).Str("TextFormat").Op(kNewObject).Op(kSetVariable);
    a.Get("f").Int(1).Get("t").Str("setTextFormat").Op(kCallMethod).Op(kPop);
    a.Get("t").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
    a.Str("abc").Int(1).Get("t").Str("replaceSel").Op(kCallMethod).Op(kPop);
    a.Str("Hello").Int(1).Get("f").Str("getTextExtent").Op(kCallMethod).Op(kPop);
    a.Get("t").Str("scroll").Num(2).Op(kSetMember);
    add(3, a);
  }
  {
    A t, c, a;
    t.Str("e").Op(kThrow);
    c.Str("r").Get("e").Op(kSetVariable);
    a.Try(t, &c, &c, "e");
    a.Str("a").Num(3).Num(1).Num(2).Int(3).Op(kInitArray).Op(kSetVariable);
    a.Int(0).Get("a").Str("sort").Op(kCallMethod).Op(kPop);
    a.Str("s").Str("a,b").Int(1).Str("x,y").Str("split").Op(kCallMethod).Op(kSetVariable);
    add(1, a);
  }
  {
    A move, a;
    move.Get("this").Str("_x").Get("this").Str("_x").Op(kGetMember).Num(1).Op(kAdd2).Op(kSetMember);
    a.Get("s").Str("onEnterFrame").Function("", {}, move).Op(kSetMember);
    a.Num(3).Str("b").Str("clip").Int(3).Get("_root").Str("attachMovie").Op(kCallMethod).Op(kPop);
    a.Num(4).Str("d").Int(2).Get("s").Str("duplicateMovieClip").Op(kCallMethod).Op(kPop);
    a.Num(50).Function("", {}, move).Int(2).Str("setInterval").Op(kCallFunction).Op(kPop);
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable).Get("o").With(move);
    add(0, a);
  }
  {
    // Drawing: thick and hairline strokes, fills and gradients, curves to points far off,
    // not numbers and huge, edges meeting at one point, a copy and a clear.
    A a;
    auto call = [&](const std::string& on, const std::string& name, std::initializer_list<double> args) {
      for (auto it = std::rbegin(args); it != std::rend(args); ++it) a.Num(*it);
      a.Int(static_cast<int32_t>(args.size())).Get(on).Str(name).Op(kCallMethod).Op(kPop);
    };
    a.Str("d").Num(1).Str("d").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
    call("d", "lineStyle", {255, 0xFF00, 50});
    call("d", "beginFill", {0xFF});
    call("d", "moveTo", {10, 10});
    call("d", "curveTo", {1e300, -1e300, 20, 20});
    call("d", "curveTo", {std::numeric_limits<double>::quiet_NaN(), 5, 1e9, -1e9});
    call("d", "lineTo", {10, 10});
    call("d", "lineTo", {30, 10});
    call("d", "lineTo", {10, 10});
    call("d", "lineStyle", {0});
    call("d", "curveTo", {-100, 400, 10, 10});
    call("d", "endFill", {});
    a.Get("d").Int(1).Get("d").Str("getBounds").Op(kCallMethod).Op(kPop);
    a.Num(2).Str("e").Int(2).Get("d").Str("duplicateMovieClip").Op(kCallMethod).Op(kPop);
    call("d", "clear", {});
    call("d", "lineTo", {5, 5});
    add(3, a);
  }
  {
    // XML: namespaces declared up a tree and read below, entities whole and cut short, a node
    // appended under its own child, removed, cloned and written out; then sent by a remote call
    // beside an object met twice, and members deleted.
    A a;
    a.Str("<r xmlns=\"d\" xmlns:p=\"u\"><p:a k=\"&amp;&#65;&#x42;&lt\"><b>&&amp;&nope;&#0000000065;</b></p:a></r>")
        .Int(1).Str("XML").Op(kNewObject);
    a.Str("x").Op(kStackSwap).Op(kSetVariable);
    a.Str("n").Get("x").Str("firstChild").Op(kGetMember).Str("firstChild").Op(kGetMember).Op(kSetVariable);
    a.Get("n").Str("namespaceURI").Op(kGetMember).Op(kPop);
    a.Str("p").Int(1).Get("n").Str("getNamespaceForPrefix").Op(kCallMethod).Op(kPop);
    a.Str("u").Int(1).Get("n").Str("getPrefixForNamespace").Op(kCallMethod).Op(kPop);
    a.Get("x").Str("firstChild").Op(kGetMember).Int(1).Get("n").Str("appendChild").Op(kCallMethod).Op(kPop);
    a.Bool(true).Int(1).Get("n").Str("cloneNode").Op(kCallMethod).Op(kPop);
    a.Int(0).Get("n").Str("removeNode").Op(kCallMethod).Op(kPop);
    a.Int(0).Get("x").Str("toString").Op(kCallMethod).Op(kPop);
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("a").Get("o").Op(kSetMember).Get("o").Str("b").Num(1).Op(kSetMember);
    a.Get("o").Str("a").Op(kDelete).Op(kPop);
    a.Str("c").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
    a.Str("http://h/g").Int(1).Get("c").Str("connect").Op(kCallMethod).Op(kPop);
    a.Get("o").Get("x").Get("o").Null().Str("m").Int(5).Get("c").Str("call").Op(kCallMethod).Op(kPop);
    add(3, a);
  }
  // Scripts that do much work in few actions, in films of version 7.
  for (const THostileScript& h : HostileScripts()) add(2, h.Script);
  add(2, LoadingScript());
  // Built-ins that call back into the film: apply and call calling themselves, conversions
  // through a built-in prototype, sorts whose comparator is no order or changes the array,
  // a long prototype chain given again each frame, clips made in handlers that name each other.
  auto method = [](A& a, const std::string& on, const std::string& name, int args) -> A& {
    return a.Int(args).Get(on).Str(name).Op(kCallMethod);
  };
  {
    A a;
    a.Str("ap").Get("Function").Str("prototype").Op(kGetMember).Str("apply").Op(kGetMember).Op(kSetVariable);
    a.Str("A").Get("ap").Int(1).Op(kInitArray).Op(kSetVariable).Get("A");
    method(a, "A", "push", 1).Op(kPop).Get("A").Get("ap");
    method(a, "ap", "apply", 2).Op(kPop);
    add(2, a);
  }
  {
    A a;
    a.Get("Function").Str("prototype").Op(kGetMember).Str("call").Op(kGetMember).StoreRegister(1).Op(kPop);
    for (int i = 0; i < 2000; ++i) a.Reg(1);
    a.Int(2000).Reg(1).Str("call").Op(kCallMethod).Op(kPop);
    add(2, a);
  }
  for (const char* ctor : {"Number", "String"}) {
    A a;
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("o").Str("__proto__").Get(ctor).Str("prototype").Op(kGetMember).Op(kSetMember);
    a.Str("r").Str("x").Get("o").Op(kAdd2).Op(kSetVariable);
    add(2, a);
  }
  {
    A shuffle, a;
    method(shuffle, "Math", "random", 0).Num(0.5).Op(kSubtract).Op(kReturn);
    a.Str("deck");
    for (int i = 0; i < 52; ++i) a.Int(i);
    a.Int(52).Op(kInitArray).Op(kSetVariable);
    a.Function("", {}, shuffle).Int(1);
    method(a, "deck", "sort", 1).Op(kPop);
    add(2, a);
  }
  for (const char* change : {"push", "splice", "sort"}) {
    A compare, a;
    if (std::string(change) != "sort") compare.Int(0);
    method(compare, "a", change, std::string(change) == "sort" ? 0 : 1).Op(kPop);
    compare.Get("x").Get("y").Op(kSubtract).Op(kReturn);
    a.Str("a").Int(1).Int(2).Int(3).Int(3).Op(kInitArray).Op(kSetVariable);
    a.Function("", {"x", "y"}, compare).Int(1);
    method(a, "a", "sort", 1).Op(kPop);
    add(2, a);
  }
  {
    A chain, a;
    chain.Str("q").Int(0).Op(kInitObject).Op(kSetVariable);
    chain.Get("q").Str("__proto__").Get("p").Op(kSetMember).Str("p").Get("q").Op(kSetVariable);
    chain.Get("x").Str("__proto__").Get("p").Op(kSetMember);
    a.Str("p").Int(0).Op(kInitObject).Op(kSetVariable).Str("x").Int(0).Op(kInitObject).Op(kSetVariable);
    a.Get("_root").Str("onEnterFrame").Function("", {}, chain).Op(kSetMember);
    add(2, a);
  }
  {
    A a;
    a.Str("r").Num(std::numeric_limits<double>::quiet_NaN()).Str("").Int(2).Str("abc").Str("lastIndexOf");
    a.Op(kCallMethod).Op(kSetVariable);
    add(2, a);
  }
  {
    A make, a;
    make.Get("n").Str("c").Get("n").Op(kAdd2).Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod);
    make.StoreRegister(1).Op(kPop).Get("last").Str("next").Reg(1).Op(kSetMember).Str("last").Reg(1).Op(kSetVariable);
    make.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
    a.Set("n", 0).Str("last").Get("_root").Op(kSetVariable);
    a.Get("_root").Str("onEnterFrame").Function("", {}, make).Op(kSetMember);
    add(2, a);
  }
  // The bitmaps, filters, buttons and focus, in films that also hold a button and press Tab
  // (a first byte from 0x70): sizes at and past the limits, rectangles and points that are no
  // numbers, a bitmap drawn and filtered into itself, filters given odd matrices and colours.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto make = [](A& a, const std::string& var, const std::string& package, const std::string& cls,
                 const std::vector<double>& args) {
    a.Str(var);
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.Num(*it);
    a.Int(static_cast<int32_t>(args.size())).Get("flash").Str(package).Op(kGetMember).Str(cls);
    a.Op(kNewMethod).Op(kSetVariable);
  };
  // on.name(variables or numbers: a name starting with a letter is a variable)
  auto call = [](A& a, const std::string& on, const std::string& name, const std::vector<std::string>& args) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      if (!it->empty() && std::isalpha(static_cast<unsigned char>((*it)[0])))
        a.Get(*it);
      else
        a.Num(std::strtod(it->c_str(), nullptr));
    }
    a.Int(static_cast<int32_t>(args.size())).Get(on).Str(name).Op(kCallMethod).Op(kPop);
  };
  {
    A a;
    make(a, "b", "display", "BitmapData", {2880, 2880, 1, 4294967295.0});
    make(a, "c", "display", "BitmapData", {33, 17, 0, -1});
    make(a, "d", "display", "BitmapData", {nan, -5});
    make(a, "r", "geom", "Rectangle", {-1e9, nan, 1e9, inf});
    make(a, "q", "geom", "Rectangle", {3, 2, 40, 40});
    make(a, "p", "geom", "Point", {-2147483648.0, 7});
    make(a, "f", "filters", "BlurFilter", {255, 1e9, 15});
    make(a, "g", "filters", "ConvolutionFilter", {30, 30, nan, 0});
    make(a, "h", "filters", "ColorMatrixFilter", {});
    make(a, "k", "filters", "GradientGlowFilter", {1e6, 45, nan, nan, nan, 255, 255, 1e9, 3, 1});
    for (const char* f : {"f", "g", "h", "k"}) {
      call(a, "c", "applyFilter", {"c", "q", "p", f});
      call(a, "c", "generateFilterRect", {"r", f});
    }
    call(a, "c", "copyPixels", {"c", "r", "p", "c", "p", "1"});
    call(a, "c", "draw", {"c"});
    call(a, "c", "draw", {"s", "r", "r", "9", "q", "1"});
    call(a, "c", "floodFill", {"-1", "4294967296", "0"});
    call(a, "c", "perlinNoise", {"1e9", "0.001", "255", "-7", "1", "1", "15", "0", "r"});
    call(a, "c", "noise", {"-1", "300", "-300", "255", "1"});
    call(a, "c", "pixelDissolve", {"c", "q", "p", "-1", "1e12", "0"});
    call(a, "c", "threshold", {"c", "r", "p", "s", "1", "2", "3", "1"});
    call(a, "c", "paletteMap", {"c", "q", "p", "r", "s", "c"});
    call(a, "c", "merge", {"c", "q", "p", "1e9", "-1e9", "256", "nan"});
    call(a, "c", "scroll", {"2147483647", "-2147483648"});
    call(a, "c", "copyChannel", {"b", "r", "p", "255", "0"});
    call(a, "c", "hitTest", {"p", "0", "c", "p", "255"});
    call(a, "c", "getColorBoundsRect", {"0", "0", "1"});
    call(a, "c", "compare", {"b"});
    call(a, "c", "colorTransform", {"r", "c"});
    call(a, "d", "fillRect", {"r", "0"});
    call(a, "b", "dispose", {});
    call(a, "c", "copyPixels", {"b", "r", "p"});
    call(a, "_root", "attachBitmap", {"c", "1e9", "auto", "1"});
    call(a, "s", "attachBitmap", {"c", "-16384"});
    a.Get("s").Str("filters");
    for (const char* f : {"f", "g", "h", "k"}) a.Get(f);
    a.Int(4).Op(kInitArray).Op(kSetMember);
    a.Get("_root").Str("filters").Get("s").Str("filters").Op(kGetMember).Op(kSetMember);
    call(a, "c", "draw", {"_root"});
    add(0x73, a);
  }
  {
    // The focus moved among a button, a clip and a field from their own handlers, the button
    // made to hold a bitmap and filters, tab indices at the ends of the numbers.
    A onFocus, a;
    onFocus.Get("o").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
    onFocus.Get("b").Str("tabIndex").Get("b").Str("tabIndex").Op(kGetMember).Op(kIncrement).Op(kSetMember);
    a.Str("t").Num(1).Num(0).Num(0).Num(100).Num(20).Int(6).Get("_root").Str("createTextField")
        .Op(kCallMethod).Op(kSetVariable);
    a.Get("t").Str("type").Str("input").Op(kSetMember);
    a.Get("b").Str("tabIndex").Num(2147483648.0).Op(kSetMember);
    a.Get("s").Str("tabIndex").Num(-1).Op(kSetMember);
    a.Get("s").Str("focusEnabled").Num(1).Op(kSetMember);
    a.Get("t").Str("tabIndex").Num(nan).Op(kSetMember);
    for (const char* on : {"b", "s", "t"}) {
      a.Get(on).Str("onSetFocus").Function("", {"o"}, onFocus).Op(kSetMember);
      a.Get(on).Str("onKillFocus").Function("", {"o"}, onFocus).Op(kSetMember);
    }
    a.Get("b").Str("onPress").Function("", {}, onFocus).Op(kSetMember);
    make(a, "g", "filters", "DropShadowFilter", {1e9, nan, -1, 2, 1e9, 1e9, 1e9, 255});
    a.Get("b").Str("filters").Get("g").Get("g").Int(2).Op(kInitArray).Op(kSetMember);
    a.Get("b").Str("enabled").Num(0).Op(kSetMember);
    call(a, "Selection", "setFocus", {"b"});
    call(a, "Selection", "setFocus", {"t"});
    a.Get("b").Str("enabled").Num(1).Op(kSetMember);
    call(a, "Selection", "setFocus", {"b"});
    call(a, "b", "swapDepths", {"s"});
    call(a, "s", "removeMovieClip", {});
    add(0x72, a);
  }
  // Programs of the grammar's newer calls (a first byte from 0xC0): pseudo-random bytes, so the
  // fuzzer starts from many shapes of calls.
  {
    uint32_t state = 12345;
    for (int k = 0; k < 8; ++k) {
      Bytes program{static_cast<uint8_t>(0xC0 + k)};
      for (int i = 0; i < 400; ++i) {
        state = state * 1103515245u + 12345u;
        const uint8_t b = static_cast<uint8_t>(state >> 16);
        // Most statements the newer calls, most values the made objects or variables.
        program.push_back(i % 7 == 0 ? static_cast<uint8_t>(0xA0 | b) : b);
      }
      out.push_back(program);
    }
  }
  // Programs of the target's grammar (a first byte from 0x80): sorts with a film comparator,
  // conversions through prototypes, clips made with handlers, loops around calls.
  for (const Bytes& program : std::vector<Bytes>{
           {0x81, 2, 0, 3, 3, 5, 3, 9, 3, 1, 5, 1, 1, 3, 0, 0, 1, 3, 0x80, 0, 0, 0},
           {0x82, 3, 1, 4, 1, 2, 7, 0, 8, 2, 6, 1, 0, 3},
           {0x80, 11, 2, 7, 1, 1, 3, 10, 5, 0, 1, 3, 0, 13, 4, 0, 0, 12, 1, 0, 1, 1},
           {0x81, 1, 3, 2, 1, 2, 3, 5, 0, 1, 0, 10, 20, 2, 7, 4, 1, 0, 0, 1, 12, 0, 0, 5, 4, 2, 0, 0, 0, 0}})
    out.push_back(program);
  return out;
}

// The pictures of Flash 8: a font 3 with its zones and name, a text field bound to a
// variable, PNG, GIF and alpha JPEG pictures, a focal gradient, a second-form morph, effects of
// PlaceObject3 and a button with records' effects, its sounds and colour transform, a grid.
Bytes PictureFilm() {
  TMovieWriter w(8, {0, 400, 0, 300}, 12);
  TFontDef font;
  font.Name = "Boxes";
  TShapeBuilder glyph;
  glyph.Rect(0, -15000, 10000, 0, 1);
  font.Glyphs = {glyph, glyph};
  font.Codes = {'A', 'B'};
  font.Advances = {10240, 10240};
  font.Ascent = 15000;
  font.Descent = 5000;
  font.Kerning = {{'A', 'B', -100}};
  w.Tag(75, DefineFont23(1, font, true));
  w.Tag(73, DefineFontAlignZones(1, 2));
  w.Tag(88, DefineFontName(1, "Boxes", "none"));
  TEditText field;
  field.Bounds = {0, 400, 0, 300};
  field.FontId = 1;
  field.Variable = "v";
  field.HasText = true;
  field.Text = "<p align=\"center\"><font color=\"#FF0000\" size=\"+2\">AB</font><br><b>BA</b></p>";
  field.Html = field.WordWrap = field.Multiline = field.Border = field.HasLayout = true;
  field.LeftMargin = 20;
  field.Leading = 40;
  w.Tag(37, DefineEditText(2, field));
  w.Tag(21, DefineBitsJpeg2(3, EncodePng(2, 2, {0xFFFF0000, 0x80FFFFFF, 0, 0xFF00FF00})));
  w.Tag(35, DefineBitsJpeg3(4, EncodeGif(2, 2, {0, 1, 1, 0}, {0xFF0000, 0x0000FF}, 1), Bytes(4, 0x80)));
  w.Tag(90, DefineBitsJpeg4(5, 1.0, EncodeJpeg(8, 8, std::vector<uint32_t>(64, 0x336699), 80), Bytes(64, 0x80)));
  TShapeBuilder g;
  TFill focal;
  focal.Type = 0x13;
  focal.Focal = -0.5;
  focal.Spread = 1;
  focal.Interpolation = 1;
  focal.Matrix.A = focal.Matrix.D = 0.01;
  focal.Stops = {{0, 0xFFFFFFFF}, {128, 0x00FF0080}, {255, 0x000000FF}};
  g.Fills.push_back(focal);
  g.Lines.push_back({40, 0x000000FF});
  g.Rect(-100, -100, 100, 100, 1, 1);
  w.Tag(83, DefineShape(4, 6, {-100, 100, -100, 100}, g));
  TShapeBuilder a, b;
  a.Rect(0, 0, 100, 100, 1, 1);
  b.Rect(50, 0, 150, 100, 1, 1);
  w.Tag(84, DefineMorphShape2(7, {0, 100, 0, 100}, {50, 150, 0, 100}, {{0xFF0000FF, 0x0000FF80}},
                              {{20, 80, 0x000000FF, 0xFFFFFFFF}}, a, b));
  TFilter blur, shadow, bevel, glow, matrix, convolution;
  blur.Kind = TFilter::Blur;
  shadow.Kind = TFilter::DropShadow;
  shadow.Distance = 4;
  shadow.Angle = 0.7;
  bevel.Kind = TFilter::Bevel;
  bevel.Distance = 2;
  glow.Kind = TFilter::GradientGlow;
  glow.Stops = {{0, 0xFF000000}, {255, 0xFFFF00FF}};
  matrix.Kind = TFilter::ColourMatrix;
  matrix.Matrix = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  convolution.Kind = TFilter::Convolution;
  convolution.Matrix = {0, 1, 0, 1, -4, 1, 0, 1, 0};
  TTagList inner;
  inner.Tag(26, PlaceObject2({1, false, 6, true, {}, false, {}, -1, "", -1}));
  TPlace3 erase;
  erase.Depth = 2;
  erase.CharacterId = 7;
  erase.BlendMode = 12;
  inner.Tag(70, PlaceObject3(erase));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(8, 1, inner.Finish()));
  w.Tag(78, DefineScalingGrid(8, {-50, 50, -50, 50}));
  w.Tag(14, DefineSound(9, 3, 1, true, false, 100, Bytes(200, 7)));
  TButtonRecord2 up{0x01, 6, 1, TMatrix{}, TCxform{}, {blur}, 3};
  TButtonRecord2 over{0x0E, 7, 2, TMatrix{}, TCxform{}, {}, 13};
  w.Tag(34, DefineButton2Ex(10, {up, over}, TActions().GetUrl("FSCommand:b", "").Finish()));
  const uint16_t sounds[4] = {9, 9, 0, 9};
  w.Tag(17, DefineButtonSound(10, sounds));
  w.Tag(7, DefineButton1(11, {{0x0F, 6, 1, TMatrix{}}}, {}));
  w.Tag(23, DefineButtonCxform(11, TCxform{}));
  uint16_t depth = 1;
  for (uint16_t id : {2, 6, 7, 8, 10, 11}) {
    TPlace3 p;
    p.Depth = depth++;
    p.CharacterId = id;
    p.HasMatrix = true;
    p.Matrix.A = id == 8 ? 2.5 : 1;
    p.Matrix.Tx = id * 20;
    p.Matrix.Ty = 100;
    p.BlendMode = static_cast<int>(id % 15);
    p.CacheAsBitmap = id == 7;
    if (id == 6) p.Filters = {shadow, bevel};
    if (id == 8) p.Filters = {glow, matrix, convolution};
    w.Tag(70, PlaceObject3(p));
  }
  w.ShowFrame();
  w.Tag(12, TActions().PushString("v").PushString("BBA").Op(0x1D).Finish());
  w.ShowFrame();
  return w.Finish(true);
}

// Films past the whole film's budget, small as files: lossless bitmaps of 4096 x 4096,
// hundreds of thousands of removals, shapes of very many edges, sounds of tens of MB.
Bytes Deflated(size_t zeros) {
  Bytes in(zeros, 0);
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  Bytes z(size);
  compress2(z.data(), &size, in.data(), static_cast<uLong>(in.size()), 9);
  z.resize(size);
  return z;
}

Bytes HostileFilm(int kind) {
  TMovieWriter w(8, {0, 400, 0, 300}, 12);
  if (kind == 0) {
    const Bytes data = Deflated(size_t{4096} * 4096 * 4);
    for (uint16_t id = 1; id <= 8; ++id) {
      TBitWriter t;
      t.U16(id);
      t.U8(5);
      t.U16(4096);
      t.U16(4096);
      t.Raw(data);
      w.Tag(36, t.Take());
    }
  } else if (kind == 1) {
    for (int i = 0; i < 400000; ++i) w.Tag(28, RemoveObject2(1));
  } else if (kind == 2) {
    TShapeBuilder s;
    s.Fills.push_back(TFill{});
    s.Style(0, 1, 0);
    s.MoveTo(0, 0);
    for (int i = 0; i < 900000; ++i) s.LineTo((i % 2) * 20, (i / 2) % 2 * 20);
    for (uint16_t id = 1; id <= 3; ++id) w.Tag(32, DefineShape(3, id, {0, 20, 0, 20}, s));
  } else {
    for (uint16_t id = 1; id <= 3; ++id) w.Tag(14, DefineSound(id, 3, 3, true, false, 10u << 20, Bytes(20u << 20, 0)));
  }
  w.ShowFrame();
  return w.Finish(true);
}

// Pictures asking for the most: placements in every blend mode code (and past them) with
// filters at the largest values their fields hold, on a stage of one pixel so that the film's
// scale to the picture is large; PNG and GIF headers claiming 65,535 pixels a side and alpha
// planes of the wrong size; a font 3 of a thousand glyphs, a text field with the largest
// margins and leading and deeply nested markup; focal gradients at and past their edge and
// reserved spread codes; morph lines of the widest width; scaling grids empty and inverted.
Bytes WithCrc(Bytes png, size_t chunk) {
  // The chunk's CRC after its type and data (length at chunk, type at chunk + 4).
  const uint32_t length = uint32_t(png[chunk]) << 24 | uint32_t(png[chunk + 1]) << 16 |
                          uint32_t(png[chunk + 2]) << 8 | png[chunk + 3];
  const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[chunk + 4], length + 4));
  for (int i = 0; i < 4; ++i) png[chunk + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TFilter Extreme(TFilter::TKind kind, int variant) {
  TFilter f;
  f.Kind = kind;
  f.BlurX = variant == 0 ? 32767 : 255.99;
  f.BlurY = variant == 1 ? 32767 : 0;
  f.Passes = variant == 2 ? 0 : 31;
  f.Strength = variant == 0 ? 127.99 : -128;
  f.Distance = variant == 1 ? -32768 : 32767;
  f.Angle = variant * 1000.5;
  f.Inner = variant == 1;
  f.Knockout = variant == 2;
  f.OnTop = variant != 1;
  f.CompositeSource = variant != 0;
  if (variant == 0) {
    for (int i = 0; i < 255; ++i) f.Stops.push_back({static_cast<uint8_t>(255 - i), 0x01020300u * i | 0xFF});
  } else if (variant == 1) {
    f.Stops = {{255, 0xFFFFFFFF}, {0, 0x00000000}};
  }
  f.MatrixX = variant == 0 ? 31 : variant == 1 ? 0 : 255;
  f.MatrixY = variant == 0 ? 31 : 1;
  f.Divisor = variant == 0 ? 0.0f : variant == 1 ? -1e-38f : 1e38f;
  f.Bias = variant == 2 ? std::numeric_limits<float>::quiet_NaN() : 1e30f;
  const size_t cells = kind == TFilter::Convolution ? size_t(f.MatrixX) * f.MatrixY : 20;
  for (size_t i = 0; i < cells; ++i)
    f.Matrix.push_back(i % 7 == 0 ? std::numeric_limits<float>::infinity() : (i % 2 ? 1e30f : -1e30f));
  f.Clamp = variant != 1;
  f.PreserveAlpha = variant == 2;
  return f;
}

Bytes HostilePictureFilm(int kind) {
  TMovieWriter w(8, kind == 0 ? TRect{0, 20, 0, 20} : TRect{0, 400, 0, 300}, 12);
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, Square(0x80FF40C0)));
  uint16_t depth = 1;
  auto place = [&](uint16_t id, int blend, std::vector<TFilter> filters, double scale) {
    TPlace3 p;
    p.Depth = depth++;
    p.CharacterId = id;
    p.HasMatrix = true;
    p.Matrix.A = p.Matrix.D = scale;
    p.Matrix.Tx = (depth % 8) * 40;
    p.BlendMode = blend;
    p.CacheAsBitmap = depth % 3 == 0;
    p.Filters = std::move(filters);
    w.Tag(70, PlaceObject3(p));
  };
  if (kind == 0) {
    const TFilter::TKind kinds[] = {TFilter::DropShadow, TFilter::Blur, TFilter::Glow, TFilter::Bevel,
                                    TFilter::GradientGlow, TFilter::Convolution, TFilter::ColourMatrix,
                                    TFilter::GradientBevel};
    int mode = 0;
    for (TFilter::TKind k : kinds)
      for (int variant = 0; variant < 3; ++variant) {
        place(1, mode, {Extreme(k, variant)}, variant == 1 ? 1e-4 : 1);
        mode = mode == 15 ? 255 : mode == 255 ? 0 : mode + 1;
      }
    // More filters on one placement than are kept, every kind twice.
    std::vector<TFilter> many;
    for (int i = 0; i < 20; ++i) many.push_back(Extreme(kinds[i % 8], i % 3));
    place(1, 2, many, 1);
    // A sprite drawn as a layer holding alpha and erase placements, itself in every mode.
    TTagList inner;
    for (int mode : {11, 12, 2, 14}) {
      TPlace3 p;
      p.Depth = static_cast<uint16_t>(mode);
      p.CharacterId = 1;
      p.BlendMode = mode;
      p.Filters = {Extreme(TFilter::Blur, mode % 3)};
      inner.Tag(70, PlaceObject3(p));
    }
    inner.ShowFrame();
    w.Tag(39, DefineSprite(2, 1, inner.Finish()));
    for (int mode = 0; mode <= 15; ++mode) place(2, mode, {}, 1 + mode);
  } else if (kind == 1) {
    Bytes png = EncodePng(2, 2, {0xFFFF0000, 0x80FFFFFF, 0, 0xFF00FF00});
    Bytes wide = png;
    for (int i = 16; i < 24; ++i) wide[i] = i % 4 < 2 ? 0 : 0xFF;  // 65,535 x 65,535
    w.Tag(21, DefineBitsJpeg2(3, WithCrc(wide, 8)));
    Bytes cut(png.begin(), png.begin() + png.size() / 2);
    w.Tag(21, DefineBitsJpeg2(4, cut));
    w.Tag(35, DefineBitsJpeg3(5, png, Bytes(100000, 0x40)));
    Bytes gif = EncodeGif(2, 2, {0, 1, 1, 0}, {0xFF0000, 0x0000FF}, 1);
    Bytes huge = gif;
    for (int i = 6; i < 10; ++i) huge[i] = 0xFF;  // the logical screen
    w.Tag(35, DefineBitsJpeg3(6, huge, Bytes(1, 0x80)));
    Bytes frame = gif;
    for (size_t i = 0; i + 9 < frame.size(); ++i)
      if (frame[i] == 0x2C) {  // the image descriptor: placed far outside the screen, huge
        for (size_t k = 1; k < 9; ++k) frame[i + k] = 0xFF;
        break;
      }
    w.Tag(21, DefineBitsJpeg2(7, frame));
    w.Tag(90, DefineBitsJpeg4(8, -1000, EncodeJpeg(8, 8, std::vector<uint32_t>(64, 0x336699), 80), Bytes(3, 0x80)));
    w.Tag(35, DefineBitsJpeg3(9, EncodeJpeg(16, 8, std::vector<uint32_t>(128, 0xC0C0C0), 50), Bytes(64, 0x80)));
    for (uint16_t id = 3; id <= 9; ++id) {
      TShapeBuilder b;
      TFill bf;
      bf.Type = static_cast<uint8_t>(0x40 + id % 4);
      bf.BitmapId = id;
      bf.Matrix.A = bf.Matrix.D = id % 2 ? 20 : 1e-3;
      b.Fills.push_back(bf);
      b.Rect(0, 0, 400, 300, 1);
      w.Tag(32, DefineShape(3, static_cast<uint16_t>(id + 20), {0, 400, 0, 300}, b));
      place(static_cast<uint16_t>(id + 20), id % 15, {}, 1);
    }
  } else if (kind == 2) {
    TFontDef font;
    font.Name = std::string(300, 'F');
    TShapeBuilder glyph;
    glyph.Rect(-30000, -30000, 30000, 30000, 1);
    for (int i = 0; i < 1200; ++i) {
      font.Glyphs.push_back(glyph);
      font.Codes.push_back(static_cast<uint16_t>(i % 2 ? 'A' + i % 26 : 0xFFFF - i));
      font.Advances.push_back(static_cast<int16_t>(i % 2 ? 32767 : -32768));
    }
    font.Ascent = 65535;
    font.Descent = 65535;
    font.Leading = -32768;
    for (int i = 0; i < 2000; ++i)
      font.Kerning.push_back({static_cast<uint16_t>('A' + i % 26), static_cast<uint16_t>('A' + i % 13), -32768});
    w.Tag(75, DefineFont23(10, font, true));
    w.Tag(73, DefineFontAlignZones(10, 3000));
    w.Tag(88, DefineFontName(10, std::string(1000, 'n'), ""));
    std::string nested;
    for (int i = 0; i < 400; ++i) nested += "<p align=\"right\"><font size=\"+127\" color=\"#FFFFFF\" face=\"x\"><b><i>";
    nested += std::string(2000, 'A') + "<br>";
    for (int i = 0; i < 500; ++i) nested += "</i></b></font></p>";
    const struct {
      TRect bounds;
      uint16_t height, margin;
      int16_t leading;
      uint8_t align;
      bool html;
    } fields[] = {
        {{0, 1, 0, 1}, 65535, 65535, -32768, 3, true},
        {{0, 400, 0, 300}, 0, 0, 32767, 2, true},
        {{400, 0, 300, 0}, 240, 200, 0, 1, false},
    };
    uint16_t id = 11;
    for (const auto& f : fields) {
      TEditText t;
      t.Bounds = f.bounds;
      t.FontId = 10;
      t.FontHeight = f.height;
      t.HasLayout = true;
      t.LeftMargin = t.RightMargin = t.Indent = f.margin;
      t.Leading = f.leading;
      t.Align = f.align;
      t.Html = f.html;
      t.WordWrap = t.Multiline = t.Border = true;
      t.Variable = "_root.v";
      t.HasText = true;
      t.Text = nested;
      w.Tag(37, DefineEditText(id, t));
      place(id++, 0, {}, 1);
    }
    TEditText device;
    device.Bounds = {0, 400, 0, 300};
    device.UseOutlines = false;
    device.HasText = true;
    device.Text = std::string(5000, 'W');
    device.WordWrap = true;
    w.Tag(37, DefineEditText(id, device));
    place(id, 4, {}, 1);
    w.Tag(33, DefineText2(20, {0, 400, 0, 300}, {{10, 0xFF000080, 0, 200, 65535, {{1199, 32767}, {0, -32768}}}}));
    place(20, 0, {}, 1);
  } else {
    TShapeBuilder g;
    for (double focal : {-1.0, 1.0, 127.0, -128.0}) {
      TFill f;
      f.Type = 0x13;
      f.Focal = focal;
      f.Spread = static_cast<uint8_t>(std::abs(focal) > 2 ? 3 : 1);
      f.Interpolation = static_cast<uint8_t>(std::abs(focal) > 2 ? 3 : 1);
      f.Matrix.A = f.Matrix.D = focal > 2 ? 0 : 1e-5;
      for (int i = 0; i < 15; ++i) f.Stops.push_back({static_cast<uint8_t>(i * 17), 0x11223300u * i | 0x80});
      g.Fills.push_back(f);
    }
    g.Lines.push_back({65535, 0x000000FF});
    for (int i = 0; i < 4; ++i) g.Rect(i * 50, 0, i * 50 + 40, 40, i + 1, 1);
    w.Tag(83, DefineShape(4, 30, {0, 400, 0, 300}, g));
    TShapeBuilder a, b;
    a.Rect(0, 0, 100, 100, 1, 1);
    b.Rect(-30000, -30000, 30000, 30000, 1, 1);
    w.Tag(84, DefineMorphShape2(31, {0, 100, 0, 100}, {-30000, 30000, -30000, 30000}, {{0xFF0000FF, 0x0000FF80}},
                                {{65535, 0, 0x000000FF, 0xFFFFFF00}}, a, b));
    TTagList inner;
    inner.Tag(26, PlaceObject2({1, false, 30, false, {}, false, {}, -1, "", -1}));
    inner.ShowFrame();
    w.Tag(39, DefineSprite(32, 1, inner.Finish()));
    w.Tag(39, DefineSprite(33, 1, inner.Finish()));
    w.Tag(39, DefineSprite(34, 1, inner.Finish()));
    w.Tag(78, DefineScalingGrid(32, {0, 0, 0, 0}));
    w.Tag(78, DefineScalingGrid(33, {300, -300, 300, -300}));
    w.Tag(78, DefineScalingGrid(34, {-30000, 30000, -30000, 30000}));
    TButtonRecord2 up{0x0F, 30, 1, TMatrix{}, TCxform{}, {Extreme(TFilter::Bevel, 0), Extreme(TFilter::Blur, 1)}, 255};
    TButtonRecord2 over{0x0F, 32, 2, TMatrix{}, TCxform{}, {Extreme(TFilter::GradientBevel, 2)}, 11};
    w.Tag(34, DefineButton2Ex(35, {up, over}, {}));
    w.Tag(78, DefineScalingGrid(35, {10, 20, 10, 20}));
    for (uint16_t id : {30, 31, 32, 33, 34, 35}) {
      TPlace3 p;
      p.Depth = depth++;
      p.CharacterId = id;
      p.HasMatrix = true;
      p.Matrix.A = id % 2 ? 0 : 3000;
      p.Matrix.D = id % 2 ? -1e-3 : 1;
      p.Ratio = 65535;
      p.BlendMode = id % 16;
      w.Tag(70, PlaceObject3(p));
    }
  }
  w.ShowFrame();
  w.Tag(12, TActions().PushString("v").PushString("<b>").Op(0x1D).Finish());
  w.ShowFrame();
  return w.Finish(kind % 2 == 1);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::path(argc > 1 ? argv[1] : "corpus") / "swf";
  fs::create_directories(dir);
  int n = 0;
  for (uint8_t version : {4, 6, 8})
    for (bool compressed : {false, true}) {
      const Bytes film = Film(version, compressed);
      std::ofstream(dir / ("film" + std::to_string(n++) + ".swf"), std::ios::binary)
          .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    }
  const Bytes picture = PictureFilm();
  std::ofstream(dir / "picture.swf", std::ios::binary)
      .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
  for (int kind = 0; kind < 4; ++kind) {
    const Bytes hostile = HostileFilm(kind);
    std::ofstream(dir / ("hostile" + std::to_string(kind) + ".swf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.data()), static_cast<std::streamsize>(hostile.size()));
  }
  for (int kind = 0; kind < 4; ++kind) {
    const Bytes hostile = HostilePictureFilm(kind);
    std::ofstream(dir / ("pictures" + std::to_string(kind) + ".swf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.data()), static_cast<std::streamsize>(hostile.size()));
  }
  const Bytes sound = SoundFilm();
  std::ofstream(dir / "sound.swf", std::ios::binary)
      .write(reinterpret_cast<const char*>(sound.data()), static_cast<std::streamsize>(sound.size()));
  {
    // A sprite with event actions and initialising actions.
    TMovieWriter w(6, {0, 400, 0, 300}, 12);
    w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, Square(0xFF0000FF)));
    TTagList inner;
    inner.Tag(26, PlaceObject2({1, false, 1, false, {}, false, {}, -1, "", -1}));
    inner.ShowFrame();
    w.Tag(39, DefineSprite(2, 1, inner.Finish()));
    const Bytes count = TActions().PushString("/:n").PushString("/:n").Op(0x1C).PushNumber(1).Op(0x0A).Op(0x1D).Finish();
    w.Tag(59, DoInitAction(2, count));
    w.Tag(26, PlaceObject2Events({1, false, 2, false, {}, false, {}, -1, "c", -1},
                                 {{0x01, count}, {0x02, count}, {0x10 | 0x400, count}}));
    w.ShowFrame();
    const Bytes events = w.Finish(false);
    std::ofstream(dir / "events.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(events.data()), static_cast<std::streamsize>(events.size()));
  }
  const Bytes placing = PlacingFilm();
  std::ofstream(dir / "placing.swf", std::ios::binary)
      .write(reinterpret_cast<const char*>(placing.data()), static_cast<std::streamsize>(placing.size()));
  // An action list alone (first byte 0xAC).
  Bytes actions = TActions().PushString("a").PushNumber(3).Op(0x1D).PushString("a").Op(0x1C)
                      .Op(0x17).GetUrl("FSCommand:x", "y").Finish();
  actions.insert(actions.begin(), 0xAC);
  std::ofstream(dir / "actions.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(actions.data()), static_cast<std::streamsize>(actions.size()));
  Bytes loads = LoadingScript().Finish();
  loads.insert(loads.begin(), 0xAC);
  std::ofstream(dir / "loads.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(loads.data()), static_cast<std::streamsize>(loads.size()));
  const fs::path avm = fs::path(argc > 1 ? argv[1] : "corpus") / "avm";
  fs::create_directories(avm);
  int m = 0;
  for (const Bytes& seed : MachineSeeds())
    std::ofstream(avm / ("script" + std::to_string(m++) + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  std::printf("%d films in %s, %d scripts in %s\n", n, dir.c_str(), m, avm.c_str());
  return 0;
}
