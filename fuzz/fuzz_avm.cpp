// Fuzzes the action machine: the input's actions run as the first frame's actions of a small
// film that holds a named sprite with its own actions; the film is played for a few frames
// with the pointer moving and keys typed, so handlers, text fields, intervals and the sweep
// between frames run too.
// A first byte below 0x80 takes the rest as action bytes (version 5 to 8 by the first byte; from
// 0x70 on, the film also holds a button and Tab is pressed);
// from 0x80 on, the rest is a program of a small grammar made into actions: built-in calls
// with the film's own functions as comparators, toString and valueOf, getters, prototype
// changes, clips made in handlers, loops. From 0xC0 on, the grammar also makes bitmaps, filters,
// geometry objects and text fields, calls their methods with odd arguments, gives clips filters
// and bitmaps, and moves the focus among clips and a placed button while Tab is pressed.
// The film may load itself, texts and files that are missing.
// Each input runs on a thread with a large stack, so deep recursion reaches the machine's own
// bounds instead of the thread's.
#include <pthread.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/movie/swf/film/SwfFilm.h"
#include "fuzz/FuzzFiles.h"
#include "tools/SwfActionAsm.h"
#include "tools/SwfWriter.h"

using namespace zel;
using namespace zel::swf;

namespace {

using A = TActionAsm;

// Reads the program's bytes; past the end every read is 0.
class TProgram {
 public:
  TProgram(const uint8_t* data, size_t size, bool extended)
      : data_(data), size_(size), extended_(extended) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  // Statements until the input ends or a block's count runs out.
  void Block(A& a, int count, int nesting) {
    for (int i = 0; (count < 0 || i < count) && More() && statements_ < 400; ++i) Statement(a, nesting);
  }

 private:
  static std::string Var(uint8_t n) { return "v" + std::to_string(n % 8); }
  void PushVar(A& a) { a.Get(Var(Byte())); }
  // A value: a variable, a number, a text, or a built-in object.
  void Value(A& a) {
    static const char* kTexts[] = {"", "a", "abc", "10", "-1.5e3", "0x1F", "NaN", "toString", "valueOf",
                                   "__proto__", "length", "prototype", "_root", "s", "push", "b,a,c"};
    static const char* kGlobals[] = {"Number", "String", "Array", "Object", "Function", "Math", "_root",
                                     "_global", "Date", "Boolean", "Key", "Mouse", "this", "arguments",
                                     "s", "b", "Selection", "flash", "LocalConnection"};
    const uint8_t k = Byte();
    if (extended_ && k >= 0xF0 && values_ < 3) {
      ++values_;
      Made(a);
      --values_;
      return;
    }
    switch (k % 8) {
      case 0: case 1: case 2: PushVar(a); break;
      case 3: a.Int(static_cast<int8_t>(Byte())); break;
      case 4: {
        static const double kNumbers[] = {0.0, -0.0, 0.5, 1e300, -1e300, 4294967296.0, 2147483648.0, 65536.0};
        const uint8_t n = Byte();
        a.Num(n >= 8 ? (n % 2 ? std::nan("") : HUGE_VAL * (n % 4 ? 1 : -1)) : kNumbers[n]);
        break;
      }
      case 5: a.Str(kTexts[Byte() % 16]); break;
      case 6: a.Get(kGlobals[Byte() % (extended_ ? 19 : 14)]); break;
      default: {
        // A built-in's prototype: objects that convert through it.
        static const char* kCtors[] = {"Number", "String", "Array", "Object", "Function", "Boolean", "Date", "MovieClip"};
        a.Get(kCtors[Byte() % 8]).Str("prototype").Op(kGetMember);
        break;
      }
    }
  }
  // new flash.<package>.<class>(values): a bitmap, a filter or a geometry object; or a style
  // sheet.
  void Made(A& a) {
    if (Byte() % 8 == 0) {
      a.Int(0).Get("TextField").Str("StyleSheet").Op(kNewMethod);
      return;
    }
    static const char* kClasses[][2] = {
        {"display", "BitmapData"}, {"geom", "Rectangle"}, {"geom", "Point"}, {"geom", "Matrix"},
        {"geom", "ColorTransform"}, {"filters", "BlurFilter"}, {"filters", "DropShadowFilter"},
        {"filters", "GlowFilter"}, {"filters", "BevelFilter"}, {"filters", "ColorMatrixFilter"},
        {"filters", "ConvolutionFilter"}, {"filters", "DisplacementMapFilter"},
        {"filters", "GradientGlowFilter"}, {"filters", "GradientBevelFilter"}, {"geom", "Transform"},
        {"display", "BitmapData"}};
    const uint8_t c = Byte() % 16;
    const int n = Byte() % 10;
    for (int i = 0; i < n; ++i) {
      // Small sizes mostly, so the methods run on bitmaps the film may hold.
      if (c % 15 == 0 && i < 2 && Byte() % 2) a.Int(1 + Byte() % 64); else Value(a);
    }
    a.Int(n).Get("flash").Str(kClasses[c][0]).Op(kGetMember).Str(kClasses[c][1]).Op(kNewMethod);
  }
  // The calls of the newer built-ins: bitmaps, filters, geometry, focus, buttons, fields, drawing,
// local connections and sparse arrays.
  void Newer(A& a, const std::string& target, int nesting) {
    static const char* kMethods[] = {
        "applyFilter", "clone", "colorTransform", "compare", "copyChannel", "copyPixels", "dispose",
        "draw", "fillRect", "floodFill", "generateFilterRect", "getColorBoundsRect", "getPixel",
        "getPixel32", "hitTest", "merge", "noise", "paletteMap", "perlinNoise", "pixelDissolve",
        "scroll", "setPixel", "setPixel32", "threshold", "attachBitmap", "getFocus", "setFocus",
        "createTextField", "setTextFormat", "replaceSel", "setSelection", "getBounds",
        "loadBitmap", "union", "intersection", "offset", "inflate", "containsRect", "invert",
        "concat", "createGradientBox", "transformPoint", "getTextFormat", "setMask", "hitTestPoint",
        "localToGlobal", "parseCSS", "setStyle", "getStyle", "transform", "getStyleNames", "clear",
        "lineStyle", "beginFill", "beginGradientFill", "moveTo", "lineTo", "curveTo", "endFill",
        "duplicateMovieClip", "getRect", "connect", "send", "shift", "unshift", "splice"};
    static const char* kMembers[] = {
        "filters", "tabIndex", "tabEnabled", "enabled", "focusEnabled", "_focusrect", "tabChildren",
        "onPress", "onRelease", "onRollOver", "onKeyDown", "onSetFocus", "onKillFocus", "useHandCursor",
        "blurX", "matrix", "colors", "alphas", "ratios", "mapBitmap", "width", "height", "_visible",
        "transform", "cacheAsBitmap", "blendMode", "type", "text", "_x", "_xscale", "scrollRect",
        "opaqueBackground", "styleSheet", "htmlText"};
    switch (Byte() % 6) {
      case 0:  // v = new ...
        a.Str(target);
        Made(a);
        a.Op(kSetVariable);
        break;
      case 1: case 2: {  // v = value.method(values)
        const int n = Byte() % 9;
        a.Str(target);
        for (int i = 0; i < n; ++i) {
          if (Byte() % 4 == 0) Function(a, nesting); else Value(a);
        }
        a.Int(n);
        Value(a);
        a.Str(kMethods[Byte() % std::size(kMethods)]).Op(kCallMethod).Op(kSetVariable);
        break;
      }
      case 3: {  // value.member = value or [values] or a function
        Value(a);
        a.Str(kMembers[Byte() % std::size(kMembers)]);
        const uint8_t how = Byte();
        if (how % 3 == 0) {
          Function(a, nesting);
        } else if (how % 3 == 1) {
          const int n = Byte() % 4;
          for (int i = 0; i < n; ++i) Value(a);
          a.Int(n).Op(kInitArray);
        } else {
          Value(a);
        }
        a.Op(kSetMember);
        break;
      }
      case 4:  // v = value.member
        a.Str(target);
        Value(a);
        a.Str(kMembers[Byte() % std::size(kMembers)]).Op(kGetMember).Op(kSetVariable);
        break;
      default:  // Selection.setFocus(value), or a clip's bitmap at a depth
        if (Byte() % 2) {
          Value(a);
          a.Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
        } else {
          Value(a);
          Value(a);
          Value(a);
          a.Int(3).Get("_root").Str("attachBitmap").Op(kCallMethod).Op(kPop);
        }
        break;
    }
  }
  // A function of the film: its body a block of a few statements.
  void Function(A& a, int nesting) {
    A body;
    if (nesting < 3) Block(body, Byte() % 6, nesting + 1);
    if (Byte() % 2) {
      Value(body);
      body.Op(kReturn);
    }
    a.Function("", {"x", "y"}, body);
  }
  void Statement(A& a, int nesting) {
    ++statements_;
    static const char* kMethods[] = {
        "sort", "push", "pop", "shift", "unshift", "splice", "slice", "concat", "join", "reverse",
        "toString", "valueOf", "apply", "call", "indexOf", "lastIndexOf", "substr", "substring",
        "charAt", "split", "hasOwnProperty", "addProperty", "createEmptyMovieClip",
        "duplicateMovieClip", "attachMovie", "removeMovieClip", "gotoAndPlay", "getBounds",
        "swapDepths", "toUpperCase", "fromCharCode", "registerClass"};
    const uint8_t op = Byte();
    const std::string target = Var(Byte());
    if (extended_ && op >= 0xA0) {
      Newer(a, target, nesting);
      return;
    }
    switch (op % 16) {
      case 0:  // v = value
        a.Str(target);
        Value(a);
        a.Op(kSetVariable);
        break;
      case 1:  // v = function
        a.Str(target);
        Function(a, nesting);
        a.Op(kSetVariable);
        break;
      case 2: {  // v = [values]
        const int n = Byte() % 5;
        a.Str(target);
        for (int i = 0; i < n; ++i) Value(a);
        a.Int(n).Op(kInitArray).Op(kSetVariable);
        break;
      }
      case 3:  // v = {}
        a.Str(target).Int(0).Op(kInitObject).Op(kSetVariable);
        break;
      case 4: {  // v.member = value (members that convert, compare or chain)
        static const char* kMembers[] = {"toString", "valueOf", "__proto__", "onEnterFrame", "length", "0",
                                         "prototype", "x"};
        a.Get(target).Str(kMembers[Byte() % 8]);
        if (Byte() % 2) Function(a, nesting); else Value(a);
        a.Op(kSetMember);
        break;
      }
      case 5: case 6: case 7: {  // v = value.method(arguments)
        const int n = Byte() % 4;
        a.Str(target);
        for (int i = 0; i < n; ++i) {
          if (Byte() % 3 == 0) Function(a, nesting); else Value(a);
        }
        a.Int(n);
        Value(a);
        a.Str(kMethods[Byte() % 32]).Op(kCallMethod).Op(kSetVariable);
        break;
      }
      case 8: {  // v = a + b, and other conversions
        static const uint8_t kOps[] = {kAdd2, kLess2, kEquals2, kSubtract, kStringAdd, kBitOr, kStrictEquals, kGreater};
        a.Str(target);
        Value(a);
        Value(a);
        a.Op(kOps[Byte() % 8]).Op(kSetVariable);
        break;
      }
      case 9: {  // v = f(arguments)
        const int n = Byte() % 3;
        a.Str(target);
        for (int i = 0; i < n; ++i) Value(a);
        a.Int(n).Str(Var(Byte())).Op(kCallFunction).Op(kSetVariable);
        break;
      }
      case 10: {  // repeat n { block }
        const int times = 1 + Byte() % 40;
        const std::string label = "l" + std::to_string(labels_++), counter = "i" + std::to_string(labels_);
        a.Set(counter, 0).Label(label);
        if (nesting < 3) Block(a, 1 + Byte() % 4, nesting + 1);
        a.Str(counter).Get(counter).Op(kIncrement).Op(kSetVariable).Get(counter).Num(times).Op(kLess2).If(label);
        break;
      }
      case 11: {  // a clip made in _root, a handler on it
        a.Str(target).Int(Byte()).Str("c" + std::to_string(Byte() % 4)).Int(2).Get("_root");
        a.Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
        a.Get(target).Str(Byte() % 2 ? "onEnterFrame" : "onMouseMove");
        Function(a, nesting);
        a.Op(kSetMember);
        break;
      }
      case 12:  // setInterval(function, ms)
        a.Num(Byte() % 200);
        Function(a, nesting);
        a.Int(2).Str("setInterval").Op(kCallFunction).Op(kPop);
        break;
      case 13:  // v = a[b]
        a.Str(target);
        Value(a);
        Value(a);
        a.Op(kGetMember).Op(kSetVariable);
        break;
      case 14:  // new ctor(arguments), class-like
        a.Str(target);
        Value(a);
        a.Int(1);
        Value(a);
        a.Undefined().Op(kNewMethod).Op(kSetVariable);
        break;
      default:  // return, throw, or a try around a block
        if (Byte() % 3 == 0) {
          Value(a);
          a.Op(kThrow);
        } else if (nesting > 0 && Byte() % 2) {
          Value(a);
          a.Op(kReturn);
        } else {
          A body, handler;
          if (nesting < 3) Block(body, 1 + Byte() % 3, nesting + 1);
          handler.Set("caught", 1);
          a.Try(body, &handler, nullptr, "e");
        }
        break;
    }
  }

  const uint8_t* data_;
  size_t size_;
  bool extended_;
  size_t at_ = 0;
  int values_ = 0;
  int labels_ = 0;
  int statements_ = 0;
};

void Play(uint8_t version, const Bytes& actions, bool extended = false) {
  TMovieWriter w(version, {0, 400, 0, 300}, 12);
  TShapeBuilder square;
  TFill f;
  f.Colour = 0xFF0000FF;
  square.Fills.push_back(f);
  square.Rect(0, 0, 200, 200, 1);
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, square));
  TTagList inner;
  inner.Tag(26, PlaceObject2({1, false, 1, false, {}, false, {}, -1, "", -1}));
  inner.Tag(12, actions);
  inner.ShowFrame();
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 2, inner.Finish()));
  TBitWriter ex;
  ex.U16(1);
  ex.U16(2);
  ex.String("clip");
  w.Tag(56, ex.Take());
  w.Tag(26, PlaceObject2({1, false, 2, false, {}, false, {}, -1, "s", -1}));
  if (extended) {
    // A button that runs the actions when pressed and when a key is typed on it.
    w.Tag(34, DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}}, {{0x0400, actions}, {'a' << 1, actions}}));
    w.Tag(26, PlaceObject2({2, false, 3, false, {}, false, {}, -1, "b", -1}));
  }
  w.Tag(12, actions);
  w.ShowFrame();
  w.ShowFrame();
  TSwfFilm player;
  const Bytes film = w.Finish(false);
  player.SetFileAccess(FuzzFiles(film));
  if (!player.Load(film)) return;
  std::vector<uint32_t> pixels(24 * 18);
  player.Play();
  for (int i = 0; i < 4; ++i) {
    player.Advance(90);
    player.Render(pixels.data(), 24, 18, 24 * 4);
    player.MouseMove(i * 5, i * 4);
    player.MouseButton(i % 2 == 0);
    // Typing and editing keys, for a field the actions may have focused.
    player.TextInput(static_cast<uint32_t>('a' + i));
    player.KeyDown(i % 2 == 0 ? 8 : 37, i % 2 == 0 ? 8 : 0);
    if (extended) {
      player.KeyDown(9, 9);
      player.KeyUp(9, 9);
      player.KeyDown(13, 13);
    }
  }
  player.GotoFrame(0);
  (void)player.GetVariable("v0");
  (void)player.GetVariable("s.x");
  (void)player.TakeCommands();
}

struct TInput {
  const uint8_t* Data;
  size_t Size;
};

void* RunInput(void* arg) {
  const TInput& in = *static_cast<const TInput*>(arg);
  if (in.Data[0] < 0x80) {
    Bytes actions(in.Data + 1, in.Data + in.Size);
    actions.push_back(0);
    Play(static_cast<uint8_t>(5 + in.Data[0] % 4), actions, in.Data[0] >= 0x70);
  } else {
    const bool extended = in.Data[0] >= 0xC0;
    TProgram program(in.Data + 1, in.Size - 1, extended);
    A a;
    program.Block(a, -1, 0);
    Play(static_cast<uint8_t>(6 + in.Data[0] % 3), a.Finish(), extended);
  }
  return nullptr;
}

}  // namespace

// Scripts meet the clock's bound after little work: under the sanitizers the player's untimed
// work alone would outlast the run's timeout.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::TSwfFilm::UntimedUnits = 20000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65000) return 0;
  TInput in{data, size};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{512} << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, RunInput, &in) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
