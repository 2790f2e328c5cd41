/*
 * Runs the action bytecode of SWF films and keeps the script object model it works on. TSwfMachine
 * owns every TSwfObject in objects_, builds the built-in prototypes and globals at Reset, and
 * converts values as each film version expects through ToNumber, ToString and ToPrimitive. Frame
 * code enters through Run; handlers, listeners and intervals enter through Call. Exec decodes
 * actions over one shared value stack, with a TCtx for each run, and sends built-ins to CallNative
 * by id. Work is charged to the player, which halts the film at its limits, and Collect frees
 * unreachable objects between frames.
 */
#include "engine/movie/swf/SwfMachine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/movie/swf/SwfPlayer.h"

namespace zel {

namespace {

// Lowers ASCII letters only; every other byte, including the bytes of UTF-8 sequences, is left as
// it is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Compares ignoring ASCII case. Strings of different lengths never match, so "_X" matches "_x" but
// "_x " does not.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Every other field keeps its default, so callers that test S.size() see zero for numbers.
TSwfValue Num(double n) {
  TSwfValue v;
  v.T = TSwfValue::Number;
  v.N = n;
  return v;
}

// A number as the player takes it for an integer argument: NaN is 0, the rest truncated and
// held to the range of int.
int32_t ClampInt(double d) {
  if (std::isnan(d)) return 0;
  // The value is truncated toward zero before clamping: -3.7 gives -3, and 1e10 gives 2147483647.
  return static_cast<int32_t>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}

// d held to lo..hi, NaN as lo.
double ClampNum(double d, double lo, double hi) { return std::isnan(d) ? lo : std::clamp(d, lo, hi); }

// Gives the same value as Obj(nullptr), and StrictEquals treats the two as equal.
TSwfValue NullValue() {
  TSwfValue v;
  v.T = TSwfValue::Null;
  return v;
}

// The built-in functions.
enum : int {
  // kNone must stay first, with value zero: Call tests fn->Native for truth, so a function holding
  // kNone, such as MovieClip's constructor, takes the scripted path and, having no Code, returns
  // undefined.
  kNone,
  kObjectCtor, kObjectToString, kObjectValueOf, kHasOwnProperty, kAddProperty, kRegisterClass,
  kFunctionCtor, kFunctionCall, kFunctionApply,
  kArrayCtor, kArrayPush, kArrayPop, kArrayShift, kArrayUnshift, kArrayJoin, kArrayToString,
  kArraySlice, kArraySplice, kArrayConcat, kArrayReverse, kArraySort,
  kStringCtor, kStringToString, kCharAt, kCharCodeAt, kIndexOf, kLastIndexOf, kSubstr,
  kSubstring, kSlice, kSplit, kToUpperCase, kToLowerCase, kStringConcat, kFromCharCode,
  kNumberCtor, kNumberToString, kBooleanCtor, kBooleanToString, kValueOf,
  kMathAbs, kMathAcos, kMathAsin, kMathAtan, kMathAtan2, kMathCeil, kMathCos, kMathExp,
  kMathFloor, kMathLog, kMathMax, kMathMin, kMathPow, kMathRandom, kMathRound, kMathSin,
  kMathSqrt, kMathTan,
  kParseInt, kParseFloat, kIsNaN, kIsFinite, kSetInterval, kClearInterval, kASSetPropFlags,
  kEscape, kUnescape,
  kClipPlay, kClipStop, kClipGotoAndPlay, kClipGotoAndStop, kClipNextFrame, kClipPrevFrame,
  kClipGetDepth, kClipRemove, kClipCreateEmpty, kClipDuplicate, kClipAttach, kClipSwapDepths,
  kClipHitTest, kClipGetBounds, kClipLocalToGlobal, kClipGlobalToLocal, kClipStartDrag,
  kClipStopDrag, kClipSetMask, kClipGetBytes,
  kKeyIsDown, kKeyGetCode, kKeyGetAscii, kAddListener, kRemoveListener, kMouseShow, kMouseHide,
  kSetFocus, kGetFocus,
  kSoundCtor, kSoundAttach, kSoundStart, kSoundStop, kSoundSetVolume, kSoundGetVolume,
  kColorCtor, kColorSetRGB, kColorGetRGB, kColorSetTransform, kColorGetTransform,
  kDateCtor, kDateGetTime, kDateGetFullYear, kDateGetMonth, kDateGetDate, kDateGetDay,
  kDateGetHours, kDateGetMinutes, kDateGetSeconds, kDateGetMilliseconds,
};

// Maps each clip property name to the index that GetProperty and SetProperty take, the same
// numbers that actions 0x22 and 0x23 pop from the stack.
const std::pair<const char*, int> kClipProps[] = {
    {"_x", 0},        {"_y", 1},          {"_xscale", 2},    {"_yscale", 3},
    {"_currentframe", 4}, {"_totalframes", 5}, {"_alpha", 6}, {"_visible", 7},
    {"_width", 8},    {"_height", 9},     {"_rotation", 10}, {"_target", 11},
    {"_framesloaded", 12}, {"_name", 13}, {"_droptarget", 14}, {"_url", 15},
    {"_highquality", 16}, {"_focusrect", 17}, {"_soundbuftime", 18}, {"_quality", 19},
    {"_xmouse", 20},  {"_ymouse", 21},
};

// Names not starting with '_' are rejected at once. Otherwise the table is scanned ignoring ASCII
// case, so "_X" gives 0, while "x" and "_foo" give -1.
int ClipPropIndex(const std::string& name) {
  if (name.empty() || name[0] != '_') return -1;
  for (const auto& [n, i] : kClipProps)
    if (EqualNoCase(name, n)) return i;
  return -1;
}

// Accepts only canonical decimal indices of one to nine digits; the length cap keeps v below 1e9,
// so it cannot overflow.
bool IsIndex(const std::string& s, size_t& out) {
  if (s.empty() || s.size() > 9) return false;
  size_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<size_t>(ch - '0');
  }
  // "0" is an index but "01" is not, so "01" is looked up as an ordinary member name.
  if (s.size() > 1 && s[0] == '0') return false;
  out = v;
  return true;
}

}  // namespace

// Holds the state of one run of action code, from a frame's actions, a handler or a function call.
// Exec and the name lookups read and change it, and nested with and try blocks share it.
struct TSwfMachine::TCtx {
  // The clip that timeline actions act on. setTarget changes it, and it may become null, in which
  // case those actions do nothing.
  TSwfClip* Target = nullptr;
  std::shared_ptr<TSwfClip> Keep;  // a told target stays alive while the actions run
  // The clip the actions started on. setTarget resolves names relative to it, and an empty name
  // returns to it.
  TSwfClip* Origin = nullptr;
  // The value of this. When it is undefined, SpecialName falls back to the target clip's object.
  TSwfValue This;
  // In frame code, entry 0 is the timeline's clip object, and setTarget swaps it for the new
  // target.
  std::vector<TSwfObject*> Scope;  // innermost last
  // Four registers for frame code and plain functions; for a function of opcode 0x8E, as many as
  // its header asks, at least one.
  std::vector<TSwfValue> Regs;
  // Shared, so each function defined while a pool is in force keeps that pool after a later 0x88
  // replaces the context's own.
  std::shared_ptr<const std::vector<std::string>> Pool;
  // Not owned here: it points at the bytes of the frame or of the function being run.
  const std::vector<uint8_t>* Code = nullptr;
  // Holds a call's locals and is null for frame code. Several actions test it to choose between a
  // local and a timeline variable.
  TSwfObject* Activation = nullptr;
  // The value carried out by a return or a throw.
  TSwfValue Result;
  // The stack height at entry. pop never goes below it, so a call cannot consume its caller's
  // operands.
  size_t Base = 0;
};

// Reset runs at construction, so the globals exist before any film code.
TSwfMachine::TSwfMachine(TSwfPlayer& player) : p_(player) { Reset(); }
TSwfMachine::~TSwfMachine() = default;

// ---- Objects

TSwfObject* TSwfMachine::New(TSwfObject::TKind kind, TSwfObject* proto) {
  // At the limit the player is halted and spare_ is handed out with its members cleared. Callers
  // always get a usable pointer, never null, and writes land in that scratch object.
  if (objects_.size() >= kMaxObjects) {
    p_.Halt("it holds more than " + std::to_string(kMaxObjects) + " objects");
    spare_->Props.clear();
    spare_->Elems.clear();
    return spare_;
  }
  objects_.push_back(std::make_unique<TSwfObject>());
  TSwfObject* o = objects_.back().get();
  o->Kind = kind;
  o->Proto = proto;
  return o;
}

TSwfObject* TSwfMachine::NewArray(std::vector<TSwfValue> elems) {
  // Every array inherits arrayProto_, which holds the built-in methods.
  TSwfObject* a = New(TSwfObject::Array, arrayProto_);
  a->Elems = std::move(elems);
  return a;
}

TSwfObject* TSwfMachine::NewNative(int id) {
  TSwfObject* f = New(TSwfObject::Function, functionProto_);
  f->Native = id;
  return f;
}

void TSwfMachine::Method(TSwfObject* on, const char* name, int id) {
  // Flag 1 keeps the member out of Keys, so built-in methods never show in enumeration.
  on->Props[Key(name)] = {Obj(NewNative(id)), 1};
}

void TSwfMachine::Reset() {
  // Dropping objects_ frees every object at once, built-ins included.
  objects_.clear();
  intervals_.clear();
  grown_ = 0;
  stack_.clear();
  nextInterval_ = 1;
  depth_ = 0;
  spare_ = nullptr;
  // spare_ is made first, as objects_[0], so New can hand it out even if the limit is reached
  // while the globals are being built.
  objects_.push_back(std::make_unique<TSwfObject>());
  spare_ = objects_.back().get();
  MakeGlobals();
  // The built-ins count as the last live set, so Collect's growth threshold starts from them.
  lastLive_ = objects_.size();
  // Frame code shares these four registers from one Run to the next.
  globalRegs_.assign(4, TSwfValue{});
}

void TSwfMachine::MakeGlobals() {
  // The two base prototypes are made before any function, because NewNative links each function to
  // functionProto_.
  objectProto_ = New(TSwfObject::Plain, nullptr);
  functionProto_ = New(TSwfObject::Plain, objectProto_);
  global_ = New(TSwfObject::Plain, objectProto_);
  // Registers a built-in constructor on _global and links it to its prototype both ways.
  // "prototype" gets flags 3 (hidden and undeletable); "constructor" and the global name get flag
  // 1 (hidden).
  auto ctor = [&](const char* name, int id, TSwfObject* proto) {
    TSwfObject* f = NewNative(id);
    if (proto) {
      f->Props[Key("prototype")] = {Obj(proto), 3};
      proto->Props[Key("constructor")] = {Obj(f), 1};
    }
    global_->Props[Key(name)] = {Obj(f), 1};
    return f;
  };
  // A plain object inheriting objectProto_, used for prototypes and for singletons such as Math,
  // Key and Mouse.
  auto proto = [&]() { return New(TSwfObject::Plain, objectProto_); };
  TSwfObject* object = ctor("Object", kObjectCtor, objectProto_);
  Method(objectProto_, "toString", kObjectToString);
  Method(objectProto_, "valueOf", kObjectValueOf);
  Method(objectProto_, "hasOwnProperty", kHasOwnProperty);
  Method(objectProto_, "addProperty", kAddProperty);
  Method(object, "registerClass", kRegisterClass);
  ctor("Function", kFunctionCtor, functionProto_);
  Method(functionProto_, "call", kFunctionCall);
  Method(functionProto_, "apply", kFunctionApply);

  arrayProto_ = proto();
  ctor("Array", kArrayCtor, arrayProto_);
  const std::pair<const char*, int> arrayMethods[] = {
      {"push", kArrayPush},     {"pop", kArrayPop},         {"shift", kArrayShift},
      {"unshift", kArrayUnshift}, {"join", kArrayJoin},     {"toString", kArrayToString},
      {"slice", kArraySlice},   {"splice", kArraySplice},   {"concat", kArrayConcat},
      {"reverse", kArrayReverse}, {"sort", kArraySort}};
  for (const auto& [n, id] : arrayMethods) Method(arrayProto_, n, id);

  stringProto_ = proto();
  TSwfObject* string = ctor("String", kStringCtor, stringProto_);
  // valueOf shares toString's id, so both give the receiver's string.
  const std::pair<const char*, int> stringMethods[] = {
      {"toString", kStringToString}, {"valueOf", kStringToString}, {"charAt", kCharAt},
      {"charCodeAt", kCharCodeAt}, {"indexOf", kIndexOf},   {"lastIndexOf", kLastIndexOf},
      {"substr", kSubstr},         {"substring", kSubstring}, {"slice", kSlice},
      {"split", kSplit},           {"toUpperCase", kToUpperCase},
      {"toLowerCase", kToLowerCase}, {"concat", kStringConcat}};
  for (const auto& [n, id] : stringMethods) Method(stringProto_, n, id);
  Method(string, "fromCharCode", kFromCharCode);

  numberProto_ = proto();
  TSwfObject* number = ctor("Number", kNumberCtor, numberProto_);
  Method(numberProto_, "toString", kNumberToString);
  Method(numberProto_, "valueOf", kValueOf);
  // Flag 7 makes the constants hidden, undeletable and read-only; Set ignores writes to them.
  number->Props[Key("MAX_VALUE")] = {Num(1.7976931348623157e308), 7};
  number->Props[Key("MIN_VALUE")] = {Num(4.9406564584124654e-324), 7};
  number->Props[Key("NaN")] = {Num(std::nan("")), 7};
  number->Props[Key("POSITIVE_INFINITY")] = {Num(HUGE_VAL), 7};
  number->Props[Key("NEGATIVE_INFINITY")] = {Num(-HUGE_VAL), 7};
  booleanProto_ = proto();
  ctor("Boolean", kBooleanCtor, booleanProto_);
  Method(booleanProto_, "toString", kBooleanToString);
  Method(booleanProto_, "valueOf", kValueOf);

  TSwfObject* math = proto();
  global_->Props[Key("Math")] = {Obj(math), 1};
  const std::pair<const char*, int> mathMethods[] = {
      {"abs", kMathAbs},   {"acos", kMathAcos}, {"asin", kMathAsin},   {"atan", kMathAtan},
      {"atan2", kMathAtan2}, {"ceil", kMathCeil}, {"cos", kMathCos},   {"exp", kMathExp},
      {"floor", kMathFloor}, {"log", kMathLog}, {"max", kMathMax},     {"min", kMathMin},
      {"pow", kMathPow},   {"random", kMathRandom}, {"round", kMathRound}, {"sin", kMathSin},
      {"sqrt", kMathSqrt}, {"tan", kMathTan}};
  for (const auto& [n, id] : mathMethods) Method(math, n, id);
  const std::pair<const char*, double> mathConstants[] = {
      {"PI", M_PI},          {"E", M_E},           {"LN2", M_LN2},       {"LN10", M_LN10},
      {"LOG2E", M_LOG2E},    {"LOG10E", M_LOG10E}, {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2}};
  for (const auto& [n, v] : mathConstants) math->Props[Key(n)] = {Num(v), 7};

  const std::pair<const char*, int> globalFunctions[] = {
      {"parseInt", kParseInt},       {"parseFloat", kParseFloat},   {"isNaN", kIsNaN},
      {"isFinite", kIsFinite},       {"setInterval", kSetInterval}, {"clearInterval", kClearInterval},
      {"ASSetPropFlags", kASSetPropFlags}, {"escape", kEscape},     {"unescape", kUnescape}};
  for (const auto& [n, id] : globalFunctions) Method(global_, n, id);

  clipProto_ = proto();
  // No prototype methods are added to MovieClip's constructor itself, and its id is kNone, so new
  // MovieClip() takes Construct's generic path.
  ctor("MovieClip", kNone, clipProto_);
  const std::pair<const char*, int> clipMethods[] = {
      {"play", kClipPlay},           {"stop", kClipStop},
      {"gotoAndPlay", kClipGotoAndPlay}, {"gotoAndStop", kClipGotoAndStop},
      {"nextFrame", kClipNextFrame}, {"prevFrame", kClipPrevFrame},
      {"getDepth", kClipGetDepth},   {"removeMovieClip", kClipRemove},
      {"createEmptyMovieClip", kClipCreateEmpty}, {"duplicateMovieClip", kClipDuplicate},
      {"attachMovie", kClipAttach},  {"swapDepths", kClipSwapDepths},
      {"hitTest", kClipHitTest},     {"getBounds", kClipGetBounds},
      {"localToGlobal", kClipLocalToGlobal}, {"globalToLocal", kClipGlobalToLocal},
      {"startDrag", kClipStartDrag}, {"stopDrag", kClipStopDrag},
      {"setMask", kClipSetMask},     {"getBytesLoaded", kClipGetBytes},
      {"getBytesTotal", kClipGetBytes}};
  for (const auto& [n, id] : clipMethods) Method(clipProto_, n, id);

  TSwfObject* key = proto();
  global_->Props[Key("Key")] = {Obj(key), 1};
  Method(key, "isDown", kKeyIsDown);
  Method(key, "getCode", kKeyGetCode);
  Method(key, "getAscii", kKeyGetAscii);
  // Kept so Collect can mark Key as a root even if a film deletes the global name.
  keyObject_ = key;
  Method(key, "addListener", kAddListener);
  Method(key, "removeListener", kRemoveListener);
  // Listener lists are kept as an ordinary array in "_listeners"; addListener, removeListener and
  // Broadcast all reach it through Get.
  key->Props[Key("_listeners")] = {Obj(NewArray({})), 1};
  const std::pair<const char*, int> keyCodes[] = {
      {"BACKSPACE", 8}, {"TAB", 9},   {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17},
      {"ESCAPE", 27},   {"SPACE", 32}, {"PGUP", 33}, {"PGDN", 34},  {"END", 35},
      {"HOME", 36},     {"LEFT", 37}, {"UP", 38},    {"RIGHT", 39}, {"DOWN", 40},
      {"INSERT", 45},   {"DELETEKEY", 46}, {"CAPSLOCK", 20}, {"ALT", 18}};
  for (const auto& [n, v] : keyCodes) key->Props[Key(n)] = {Num(v), 7};
  TSwfObject* mouse = proto();
  global_->Props[Key("Mouse")] = {Obj(mouse), 1};
  Method(mouse, "show", kMouseShow);
  Method(mouse, "hide", kMouseHide);
  mouseObject_ = mouse;
  Method(mouse, "addListener", kAddListener);
  Method(mouse, "removeListener", kRemoveListener);
  mouse->Props[Key("_listeners")] = {Obj(NewArray({})), 1};
  TSwfObject* stage = proto();
  global_->Props[Key("Stage")] = {Obj(stage), 1};
  const TSwfRect& st = p_.movie_.Stage;
  // The stage rectangle is in twips, 20 to a pixel: a stage 11000 twips wide gives a width of 550.
  // Flag 4 makes width and height read-only.
  stage->Props[Key("width")] = {Num((st.XMax - st.XMin) / 20.0), 4};
  stage->Props[Key("height")] = {Num((st.YMax - st.YMin) / 20.0), 4};
  // Flag 0 leaves scaleMode writable, enumerable and deletable.
  stage->Props[Key("scaleMode")] = {Str("showAll"), 0};
  Method(stage, "addListener", kAddListener);
  Method(stage, "removeListener", kRemoveListener);
  TSwfObject* selection = proto();
  global_->Props[Key("Selection")] = {Obj(selection), 1};
  Method(selection, "setFocus", kSetFocus);
  Method(selection, "getFocus", kGetFocus);

  soundProto_ = proto();
  ctor("Sound", kSoundCtor, soundProto_);
  Method(soundProto_, "attachSound", kSoundAttach);
  Method(soundProto_, "start", kSoundStart);
  Method(soundProto_, "stop", kSoundStop);
  Method(soundProto_, "setVolume", kSoundSetVolume);
  Method(soundProto_, "getVolume", kSoundGetVolume);
  colorProto_ = proto();
  ctor("Color", kColorCtor, colorProto_);
  Method(colorProto_, "setRGB", kColorSetRGB);
  Method(colorProto_, "getRGB", kColorGetRGB);
  Method(colorProto_, "setTransform", kColorSetTransform);
  Method(colorProto_, "getTransform", kColorGetTransform);
  dateProto_ = proto();
  ctor("Date", kDateCtor, dateProto_);
  Method(dateProto_, "getTime", kDateGetTime);
  // valueOf is getTime, so ToPrimitive gives a Date's milliseconds in arithmetic and comparisons.
  Method(dateProto_, "valueOf", kDateGetTime);
  const std::pair<const char*, int> dateMethods[] = {
      {"getFullYear", kDateGetFullYear}, {"getMonth", kDateGetMonth},
      {"getDate", kDateGetDate},         {"getDay", kDateGetDay},
      {"getHours", kDateGetHours},       {"getMinutes", kDateGetMinutes},
      {"getSeconds", kDateGetSeconds},   {"getMilliseconds", kDateGetMilliseconds}};
  for (const auto& [n, id] : dateMethods) Method(dateProto_, n, id);
  // _global names global_ itself; Mark stops at objects it has already marked, so the cycle does
  // no harm.
  global_->Props[Key("_global")] = {Obj(global_), 1};
}

TSwfObject* TSwfMachine::ClipObject(TSwfClip& clip) {
  // A clip has one script object, made on first use and cached in clip.Object. Collect clears the
  // cache when that object is swept.
  if (clip.Object && clip.Object->Kind == TSwfObject::Clip) return clip.Object;
  TSwfObject* o = New(TSwfObject::Clip, clipProto_);
  // When New had to hand out spare_, it is not bound to the clip, so the scratch object never
  // takes a ClipRef.
  if (o == spare_) return o;
  // ClipRef is weak (it is read with lock), so the object does not keep a removed clip alive.
  o->ClipRef = p_.SharedOf(&clip);
  clip.Object = o;
  return o;
}

TSwfClip* TSwfMachine::ClipOf(const TSwfValue& v) {
  // Non-clip values and clips that no longer exist both give null.
  if (v.T != TSwfValue::Object || !v.O || v.O->Kind != TSwfObject::Clip) return nullptr;
  return v.O->ClipRef.lock().get();
}

// ---- Values

std::string TSwfMachine::Key(const std::string& name) const {
  // Names ignore case before version 7: "Foo" and "foo" are one key in a version 6 film and two in
  // version 7. Every Props and Variables lookup must pass through here.
  return p_.movie_.Version < 7 ? Lower(name) : name;
}

TSwfValue TSwfMachine::Bool(bool b) const {
  TSwfValue v;
  // Flash 4 films compare to numbers.
  v.T = p_.movie_.Version < 5 ? TSwfValue::Number : TSwfValue::Boolean;
  // Both forms store 1 or 0 in N, so ToNumber and ToBool read them the same way.
  v.N = b ? 1 : 0;
  return v;
}

TSwfValue TSwfMachine::Obj(TSwfObject* o) const {
  TSwfValue v;
  // A null pointer becomes Null, so callers may pass a possibly missing object directly.
  v.T = o ? TSwfValue::Object : TSwfValue::Null;
  v.O = o;
  return v;
}

TSwfValue TSwfMachine::Str(std::string s) {
  TSwfValue v;
  v.T = TSwfValue::String;
  // Every string value the machine makes is capped at kMaxString bytes.
  if (s.size() > TSwfPlayer::kMaxString) s.resize(TSwfPlayer::kMaxString);
  v.S = std::move(s);
  return v;
}

std::string TSwfMachine::NumberToString(double n, int radix) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  // Other radixes print only the integer part, clamped to ±9e15: 255 in radix 16 gives "ff", and
  // -5.7 in radix 2 gives "-101". A radix outside 2..36 falls through to decimal.
  if (radix != 10 && radix >= 2 && radix <= 36) {
    int64_t i = static_cast<int64_t>(std::clamp(n, -9.0e15, 9.0e15));
    const bool neg = i < 0;
    uint64_t u = neg ? static_cast<uint64_t>(-i) : static_cast<uint64_t>(i);
    std::string s;
    do {
      s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<uint64_t>(radix)]);
      u /= static_cast<uint64_t>(radix);
    } while (u);
    return neg ? "-" + s : s;
  }
  char buf[64];
  // Integral values below 1e15 print with no fraction; -0 is turned into 0, so it prints "0"
  // rather than "-0".
  if (n == std::floor(n) && std::fabs(n) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", n == 0 ? 0.0 : n);
    return buf;
  }
  // Fifteen significant digits: 0.1 + 0.2 prints "0.3", and 1e21 prints "1e+21".
  std::snprintf(buf, sizeof buf, "%.15g", n);
  std::string s = buf;
  // Exponents as the player writes them: "1e+21", "1e-7".
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    // d starts after the exponent's sign. Leading zeros are removed, keeping the last digit, so
    // "1e-07" becomes "1e-7".
    size_t d = e + 2;
    while (d + 1 < s.size() && s[d] == '0') s.erase(d, 1);
  }
  return s;
}

double TSwfMachine::StringToNumber(const std::string& str) {
  // Results depend on the film version: version 4 gives 0 wherever later versions give NaN.
  const uint8_t version = p_.movie_.Version;
  const char* s = str.c_str();
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
  // Empty or all-whitespace text gives 0 before version 7 and NaN from version 7 on.
  if (*s == 0) return version < 5 ? 0 : (version >= 7 ? std::nan("") : 0);
  char* end = nullptr;
  double d;
  // "0x1F" reads as 31 only from version 6; earlier films reject it at the check below.
  if (version >= 6 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    d = static_cast<double>(std::strtoll(s + 2, &end, 16));
  } else {
    // Only decimal forms: strtod would read hex and "inf".
    const char* q = s;
    if (*q == '+' || *q == '-') ++q;
    // The first character after an optional sign must be a digit or '.', which rules out strtod's
    // "inf" and "nan" forms.
    if (!((*q >= '0' && *q <= '9') || *q == '.')) return version < 5 ? 0 : std::nan("");
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return version < 5 ? 0 : std::nan("");
    d = std::strtod(s, &end);
  }
  while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
  // Trailing whitespace is allowed, anything else is not: "12 " gives 12, while "12px" gives 0 in
  // version 4 and NaN later.
  if (!end || *end != 0 || end == s) return version < 5 ? 0 : std::nan("");
  return d;
}

TSwfValue TSwfMachine::ToPrimitive(const TSwfValue& v, bool preferString) {
  if (v.T != TSwfValue::Object || !v.O) return v;
  TSwfObject* o = v.O;
  // Boxed values give their primitive directly, without calling any film method.
  if (o->Kind == TSwfObject::Boxed) return o->Prim;
  if (o->Kind == TSwfObject::Clip) {
    TSwfClip* c = o->ClipRef.lock().get();
    return Str(c ? p_.DotPath(c) : std::string());
  }
  // A film's own valueOf or toString, else the built-in forms.
  for (int pass = 0; pass < 2; ++pass) {
    // When preferString is set, pass 0 tries toString and pass 1 tries valueOf; otherwise the
    // order is reversed.
    const bool str = (pass == 0) == preferString;
    const TSwfValue fn = Get(v, str ? "toString" : "valueOf");
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
    std::vector<TSwfValue> none;
    const TSwfValue r = Call(fn, v, none, nullptr, nullptr);
    // The first non-object result wins. objectProto_'s native valueOf returns the object itself,
    // so it is skipped, and its toString then gives "[object Object]".
    if (r.T != TSwfValue::Object) return r;
  }
  return Str(o->Kind == TSwfObject::Function ? "[type Function]" : "[object Object]");
}

double TSwfMachine::ToNumber(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      return v.N;
    case TSwfValue::String:
      return StringToNumber(v.S);
    case TSwfValue::Object: {
      if (!v.O) return std::nan("");
      const TSwfValue p = ToPrimitive(v, false);
      if (p.T == TSwfValue::Object) return std::nan("");
      return ToNumber(p);
    }
    default:
      // Undefined and null give 0 before version 7 and NaN from version 7 on.
      return p_.movie_.Version < 7 ? 0 : std::nan("");
  }
}

int32_t TSwfMachine::ToInt32(const TSwfValue& v) {
  const double d = ToNumber(v);
  if (!std::isfinite(d)) return 0;
  // The value wraps modulo 2^32 into int32: 4294967297 gives 1, 2147483648 gives -2147483648, and
  // -1 stays -1. NaN and infinities give 0.
  const double m = std::fmod(std::trunc(d), 4294967296.0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(m < 0 ? m + 4294967296.0 : m)));
}

std::string TSwfMachine::ToString(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::String:
      return v.S;
    case TSwfValue::Boolean:
      return v.N != 0 ? "true" : "false";
    case TSwfValue::Number:
      return NumberToString(v.N);
    case TSwfValue::Null:
      return "null";
    case TSwfValue::Object: {
      if (!v.O) return "null";
      if (v.O->Kind == TSwfObject::Array) {
        std::vector<TSwfValue> none;
        // Arrays always print through the built-in join with commas, whatever toString a film has
        // given them.
        return ToString(CallNative(kArrayJoin, v, none, nullptr));
      }
      const TSwfValue p = ToPrimitive(v, true);
      return p.T == TSwfValue::Object ? "[object Object]" : ToString(p);
    }
    default:
      // Undefined prints as empty text before version 7 and as "undefined" from version 7 on.
      return p_.movie_.Version < 7 ? "" : "undefined";
  }
}

bool TSwfMachine::ToBool(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      return v.N != 0 && !std::isnan(v.N);
    case TSwfValue::String: {
      // From version 7 any non-empty string is true. Before that a string is read as a number, so
      // "abc" and "0" are false and "2" is true.
      if (p_.movie_.Version >= 7) return !v.S.empty();
      const double d = StringToNumber(v.S);
      return d != 0 && !std::isnan(d);
    }
    case TSwfValue::Object:
      return v.O != nullptr;
    default:
      return false;
  }
}

bool TSwfMachine::StrictEquals(const TSwfValue& a, const TSwfValue& b) {
  if (a.T != b.T) return false;
  switch (a.T) {
    case TSwfValue::Undefined:
    case TSwfValue::Null:
      return true;
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      // Number and Boolean values never match each other here, since the types differ. NaN never
      // equals itself.
      return a.N == b.N;
    case TSwfValue::String:
      return a.S == b.S;
    case TSwfValue::Object:
      // Two objects for the same live clip count as equal, and so do two objects whose clips are
      // both gone.
      if (a.O && b.O && a.O->Kind == TSwfObject::Clip && b.O->Kind == TSwfObject::Clip)
        return a.O->ClipRef.lock() == b.O->ClipRef.lock();
      return a.O == b.O;
  }
  return false;
}

bool TSwfMachine::Equals(const TSwfValue& a, const TSwfValue& b) {
  auto nullish = [](const TSwfValue& v) {
    return v.T == TSwfValue::Undefined || v.T == TSwfValue::Null;
  };
  if (a.T == b.T) return StrictEquals(a, b);
  // Undefined and null equal each other and nothing else, so null == 0 is false.
  if (nullish(a) || nullish(b)) return nullish(a) && nullish(b);
  if (a.T == TSwfValue::Object || b.T == TSwfValue::Object) {
    // Objects become primitives with number preference and are compared again.
    const TSwfValue pa = ToPrimitive(a, false), pb = ToPrimitive(b, false);
    if (pa.T == TSwfValue::Object || pb.T == TSwfValue::Object) return false;
    return Equals(pa, pb);
  }
  if (a.T == TSwfValue::String && b.T == TSwfValue::String) return a.S == b.S;
  // Mixed primitives compare as numbers: "1" == true compares 1 with 1 and is true.
  return ToNumber(a) == ToNumber(b);
}

TSwfValue TSwfMachine::Less(const TSwfValue& a, const TSwfValue& b) {
  const TSwfValue pa = ToPrimitive(a, false), pb = ToPrimitive(b, false);
  if (pa.T == TSwfValue::String && pb.T == TSwfValue::String) return Bool(pa.S < pb.S);
  const double x = ToNumber(pa), y = ToNumber(pb);
  // When either side is NaN the answer is undefined rather than false, so callers can tell an
  // incomparable pair.
  if (std::isnan(x) || std::isnan(y)) return TSwfValue{};
  return Bool(x < y);
}

std::string TSwfMachine::TypeOf(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Undefined: return "undefined";
    case TSwfValue::Null: return "null";
    case TSwfValue::Boolean: return "boolean";
    case TSwfValue::Number: return "number";
    case TSwfValue::String: return "string";
    case TSwfValue::Object:
      if (!v.O) return "null";
      if (v.O->Kind == TSwfObject::Function) return "function";
      // Clips report "movieclip". An object value with a null pointer reports "null".
      if (v.O->Kind == TSwfObject::Clip) return "movieclip";
      return "object";
  }
  return "undefined";
}

bool TSwfMachine::InstanceOf(const TSwfValue& v, TSwfObject* ctor) {
  if (!ctor || v.T != TSwfValue::Object || !v.O) return false;
  bool found = false;
  // Only the constructor's own "prototype" member counts, not an inherited one.
  const TSwfValue proto = GetOwn(ctor, "prototype", found);
  if (proto.T != TSwfValue::Object || !proto.O) return false;
  int guard = 0;
  // The walk stops after 256 links. It matches either the prototype itself or a prototype whose
  // Interfaces list names ctor, as set by action 0x2C.
  for (TSwfObject* o = ProtoOf(v); o && guard < 256; o = o->Proto, ++guard) {
    if (o == proto.O) return true;
    for (TSwfObject* i : o->Interfaces)
      if (i == ctor) return true;
  }
  return false;
}

// ---- Members

TSwfObject* TSwfMachine::ProtoOf(const TSwfValue& v) {
  switch (v.T) {
    // Primitives use the built-in prototypes, so "abc".charAt finds stringProto_'s method.
    case TSwfValue::String: return stringProto_;
    case TSwfValue::Number: return numberProto_;
    case TSwfValue::Boolean: return booleanProto_;
    case TSwfValue::Object: return v.O ? v.O->Proto : nullptr;
    default: return nullptr;
  }
}

TSwfValue TSwfMachine::GetOwn(TSwfObject* o, const std::string& name, bool& found) {
  found = false;
  if (!o) return TSwfValue{};
  // For arrays, "length" and canonical indices are answered from Elems. An index past the end is
  // reported as not found, so Get continues up the prototype chain.
  if (o->Kind == TSwfObject::Array) {
    size_t i;
    if (name == "length") {
      found = true;
      return Num(static_cast<double>(o->Elems.size()));
    }
    if (IsIndex(name, i)) {
      if (i < o->Elems.size()) {
        found = true;
        return o->Elems[i];
      }
      // A missing element does not fall through to Props, so an index never matches a same-named
      // member.
      return TSwfValue{};
    }
  }
  if (o->Kind == TSwfObject::Clip) {
    auto clip = o->ClipRef.lock();
    if (!clip) return TSwfValue{};
    // Clip variables come first, so they shadow properties, children and the clip object's own
    // members.
    auto it = clip->Variables.find(Key(name));
    if (it != clip->Variables.end()) {
      found = true;
      return it->second;
    }
    const int prop = ClipPropIndex(name);
    if (prop >= 0) {
      found = true;
      return p_.GetProperty(clip.get(), prop);
    }
    // Children by name: a walk of the display list, paid for by its length.
    if (!p_.SpendWalk(clip->DisplayList.size())) return TSwfValue{};
    for (auto& [depth, inst] : clip->DisplayList)
      if (inst.Clip && (p_.movie_.Version >= 7 ? inst.Name == name : EqualNoCase(inst.Name, name))) {
        found = true;
        return Obj(ClipObject(*inst.Clip));
      }
    // _parent is tried after children, so a child named "_parent" wins.
    if (EqualNoCase(name, "_parent") && clip->Parent) {
      found = true;
      return Obj(ClipObject(*clip->Parent));
    }
  }
  auto it = o->Props.find(Key(name));
  if (it != o->Props.end()) {
    found = true;
    return it->second.V;
  }
  // __proto__ is answered only when no member of that name exists.
  if (name == "__proto__") {
    found = true;
    return Obj(o->Proto);
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::Get(const TSwfValue& on, const std::string& name) {
  // A string's length is its byte count, so non-ASCII UTF-8 text counts each byte.
  if (on.T == TSwfValue::String && name == "length")
    return Num(static_cast<double>(on.S.size()));
  bool found = false;
  if (on.T == TSwfValue::Object && on.O) {
    TSwfObject* o = on.O;
    // A super object skips its own members and starts at its Proto, the parent prototype that
    // makeSuper gave it.
    if (o->Kind == TSwfObject::Super) {
      o = o->Proto;
    } else {
      TSwfValue v = GetOwn(o, name, found);
      if (found) return v;
      o = o->Proto;
    }
    // Every chain walk stops after 256 links.
    for (int guard = 0; o && guard < 256; o = o->Proto, ++guard) {
      TSwfValue v = GetOwn(o, name, found);
      if (found) return v;
    }
    return TSwfValue{};
  }
  int guard = 0;
  // Primitives start at their built-in prototype, since they have no members of their own.
  for (TSwfObject* o = ProtoOf(on); o && guard < 256; o = o->Proto, ++guard) {
    TSwfValue v = GetOwn(o, name, found);
    if (found) return v;
  }
  return TSwfValue{};
}

void TSwfMachine::Set(const TSwfValue& on, const std::string& name, const TSwfValue& value) {
  // Writes to primitives, to null and to super objects are dropped.
  if (on.T != TSwfValue::Object || !on.O) return;
  TSwfObject* o = on.O;
  if (o->Kind == TSwfObject::Super) return;
  if (o->Kind == TSwfObject::Array) {
    size_t i;
    if (name == "length") {
      const double n = ToNumber(value);
      // A NaN or negative length is ignored; one above kMaxArray halts the film. Shrinking
      // truncates, and growing pads with undefined and is charged for the new slots.
      if (!(n >= 0) || n > static_cast<double>(kMaxArray)) {
        if (n > static_cast<double>(kMaxArray))
          p_.Halt("an array longer than " + std::to_string(kMaxArray));
        return;
      }
      if (static_cast<size_t>(n) > o->Elems.size() && !Work(static_cast<size_t>(n) - o->Elems.size(), 0)) return;
      o->Elems.resize(static_cast<size_t>(n));
      return;
    }
    if (IsIndex(name, i)) {
      if (i >= kMaxArray) {
        p_.Halt("an array longer than " + std::to_string(kMaxArray));
        return;
      }
      // Writing past the end fills the gap with undefined: a[5] = x on an empty array leaves a
      // length of 6.
      if (i >= o->Elems.size()) {
        if (!Work(i + 1 - o->Elems.size(), 0)) return;
        o->Elems.resize(i + 1);
      }
      o->Elems[i] = value;
      return;
    }
  }
  if (o->Kind == TSwfObject::Clip) {
    auto clip = o->ClipRef.lock();
    if (!clip) return;
    // Clip properties go to SetProperty, and any other name becomes a clip variable through
    // SetVar; the clip object's own Props are never written.
    const int prop = ClipPropIndex(name);
    if (prop >= 0) {
      p_.SetProperty(clip.get(), prop, value);
      return;
    }
    // grown_ counts new cells toward Collect's threshold.
    ++grown_;
    p_.SetVar(clip.get(), name, value);
    return;
  }
  if (name == "__proto__") {
    // A new chain that reaches o would form a loop, so that write is dropped. A non-object value
    // clears the prototype.
    TSwfObject* proto = value.T == TSwfValue::Object ? value.O : nullptr;
    for (TSwfObject* q = proto; q; q = q->Proto)
      if (q == o) return;  // no cycles
    o->Proto = proto;
    return;
  }
  const std::string key = Key(name);
  auto it = o->Props.find(key);
  if (it != o->Props.end()) {
    // Flag 4 makes an existing member read-only, and the write is dropped without an error.
    if (!(it->second.Flags & 4)) it->second.V = value;
    return;
  }
  // A new member past kMaxVariables halts the film instead of being added.
  if (o->Props.size() >= TSwfPlayer::kMaxVariables) {
    p_.Halt("an object with more than " + std::to_string(TSwfPlayer::kMaxVariables) + " members");
    return;
  }
  ++grown_;
  o->Props.emplace(key, TSwfProp{value, 0});
}

bool TSwfMachine::Delete(TSwfObject* o, const std::string& name) {
  // Answers whether something was removed; null gives false.
  if (!o) return false;
  if (o->Kind == TSwfObject::Clip) {
    auto clip = o->ClipRef.lock();
    // On a clip only variables can be deleted, not properties or children.
    return clip && clip->Variables.erase(Key(name)) > 0;
  }
  if (o->Kind == TSwfObject::Array) {
    size_t i;
    if (IsIndex(name, i) && i < o->Elems.size()) {
      // Deleting an element leaves an undefined hole, and the length is unchanged.
      o->Elems[i] = TSwfValue{};
      return true;
    }
  }
  auto it = o->Props.find(Key(name));
  // Flag 2 makes a member undeletable.
  if (it == o->Props.end() || (it->second.Flags & 2)) return false;
  o->Props.erase(it);
  return true;
}

std::vector<std::string> TSwfMachine::Keys(TSwfObject* o) {
  std::vector<std::string> out;
  int guard = 0;
  // Walks o and up to 255 prototypes, charging each level for the names it may add. If the budget
  // fails, the names gathered so far are returned.
  for (; o && guard < 256; o = o->Proto, ++guard) {
    const size_t clipNames = o->Kind == TSwfObject::Clip && !o->ClipRef.expired()
                                 ? o->ClipRef.lock()->Variables.size() + o->ClipRef.lock()->DisplayList.size()
                                 : 0;
    // clipNames locks the weak reference twice; either lock may give null after expired() is
    // checked, so the two are read together.
    if (!Work(o->Elems.size() + o->Props.size() + clipNames, 0)) break;
    if (o->Kind == TSwfObject::Array)
      for (size_t i = 0; i < o->Elems.size(); ++i) out.push_back(std::to_string(i));
    if (o->Kind == TSwfObject::Clip) {
      if (auto clip = o->ClipRef.lock()) {
        for (auto& [k, v] : clip->Variables) out.push_back(k);
        for (auto& [d, inst] : clip->DisplayList)
          if (inst.Clip && !inst.Name.empty()) out.push_back(inst.Name);
      }
    }
    for (auto& [k, prop] : o->Props)
      if (!(prop.Flags & 1)) out.push_back(k);
  }
  // The names are sorted and duplicates dropped, so enumeration runs in byte order ("10" before
  // "2") and a name shadowed by a prototype appears once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool TSwfMachine::Work(size_t elements, size_t bytes) {
  // Growth counts toward Collect's threshold even when no new object is made.
  grown_ += elements;
  return p_.SpendWork(elements, bytes);
}

size_t TSwfMachine::Find(const std::string& s, const std::string& what, size_t from, bool last) {
  const size_t n = s.size(), m = what.size();
  // An empty needle is found at from, or at npos when from is past the end; searching backward, it
  // is found at min(from, n). With "abc" and from 5: forward gives npos, backward gives 3.
  if (m == 0) return last ? std::min(from, n) : from <= n ? from : std::string::npos;
  if (m > n) return std::string::npos;
  const size_t lastStart = n - m;
  // A plain search, paid for as it goes: a film cannot make it quadratic for free.
  size_t walked = 0;
  auto at = [&](size_t i, bool& stop) {
    walked += m;
    // Compared bytes are billed in 64 KiB batches. A failed charge stops the search.
    if (walked >= (size_t{1} << 16)) {
      stop = !p_.SpendWork(0, walked);
      walked = 0;
    }
    return std::memcmp(s.data() + i, what.data(), m) == 0;
  };
  bool stop = false;
  size_t found = std::string::npos;
  if (!last) {
    for (size_t i = from; i <= lastStart && !stop; ++i) {
      // memchr skips straight to the next place the first byte occurs, so only those places are
      // compared in full.
      const void* first = std::memchr(s.data() + i, what[0], lastStart - i + 1);
      if (!first) break;
      i = static_cast<size_t>(static_cast<const char*>(first) - s.data());
      if (at(i, stop)) {
        found = i;
        break;
      }
    }
  } else {
    // Starts at min(from, n - m) and counts down to 0 inclusive; i-- > 0 tests before
    // decrementing, so the start value itself is tried first.
    for (size_t i = std::min(from, lastStart) + 1; i-- > 0 && !stop;)
      if (s[i] == what[0] && at(i, stop)) {
        found = i;
        break;
      }
  }
  // A search that ran out of budget reports not found, even if it had found a match.
  if (stop || !p_.SpendWork(0, walked)) return std::string::npos;
  return found;
}

// ---- Variables

bool TSwfMachine::SpecialName(TCtx& c, const std::string& name, TSwfValue& out) {
  // Only names starting with '_', 't' or 'T' can be special, so most names are rejected at once.
  if (name.empty() || (name[0] != '_' && name[0] != 't' && name[0] != 'T')) return false;
  // Names with path separators are left to the path handling in GetVariable.
  if (name.find_first_of("./:") != std::string::npos) return false;
  if (EqualNoCase(name, "this")) {
    // An undefined this falls back to the target clip's object.
    out = c.This.T == TSwfValue::Undefined && c.Target ? Obj(ClipObject(*c.Target)) : c.This;
    return true;
  }
  if (EqualNoCase(name, "_root") || EqualNoCase(name, "_level0")) {
    out = Obj(ClipObject(*p_.root_));
    return true;
  }
  if (EqualNoCase(name, "_global")) {
    out = Obj(global_);
    return true;
  }
  if (EqualNoCase(name, "_parent")) {
    out = c.Target && c.Target->Parent ? Obj(ClipObject(*c.Target->Parent)) : TSwfValue{};
    return true;
  }
  // Any "_levelN" other than _level0, which was matched above, gives undefined. The bare "_level"
  // is an ordinary name.
  if (name.size() > 6 && EqualNoCase(name.substr(0, 6), "_level")) {
    out = TSwfValue{};  // only level 0 is ever loaded
    return true;
  }
  return false;
}

TSwfValue TSwfMachine::Read(TSwfClip& from, const std::string& name) {
  // A one-off context, as frame code on this clip would have, lets the host read a variable. There
  // is no Activation, so the lookup uses the clip's scope alone.
  TCtx c;
  c.Target = c.Origin = &from;
  c.This = Obj(ClipObject(from));
  c.Scope.push_back(ClipObject(from));
  return GetVariable(c, name);
}

void TSwfMachine::Write(TSwfClip& from, const std::string& name, const TSwfValue& value) {
  // With no Activation, a new name is written onto this clip's timeline.
  TCtx c;
  c.Target = c.Origin = &from;
  c.This = Obj(ClipObject(from));
  c.Scope.push_back(ClipObject(from));
  SetVariable(c, name, value);
}

TSwfValue TSwfMachine::GetVariable(TCtx& c, const std::string& name) {
  TSwfValue out;
  // Order: special names, then slash or colon paths, then dotted paths, then the scope chain from
  // innermost out, then _global and its prototypes.
  if (SpecialName(c, name, out)) return out;
  // Slash paths ("/a/b:x", "../x") and dotted ones ("_root.a.x", "obj.member").
  if (name.find(':') != std::string::npos || name.find('/') != std::string::npos) {
    std::string var;
    // ResolvePathVar splits "/a/b:x" into the clip a/b and the variable x. An empty variable part
    // returns the clip itself.
    TSwfClip* clip = p_.ResolvePathVar(c.Target, name, var);
    if (!clip) return TSwfValue{};
    if (var.empty()) return Obj(ClipObject(*clip));
    return Get(Obj(ClipObject(*clip)), var);
  }
  const size_t dot = name.find('.');
  // A leading dot is not a path, since dot must be past 0. "_root.a.b" reads _root, then member a,
  // then b.
  if (dot != std::string::npos && dot > 0) {
    TSwfValue v = GetVariable(c, name.substr(0, dot));
    size_t at = dot + 1;
    // The loop runs up to and including the end, so a trailing dot looks up an empty member name.
    while (at <= name.size()) {
      size_t next = name.find('.', at);
      if (next == std::string::npos) next = name.size();
      const std::string part = name.substr(at, next - at);
      // On a clip, _parent goes straight to its parent, even where a variable of that name exists.
      v = EqualNoCase(part, "_parent") && ClipOf(v) && ClipOf(v)->Parent
              ? Obj(ClipObject(*ClipOf(v)->Parent))
              : Get(v, part);
      at = next + 1;
    }
    return v;
  }
  for (auto it = c.Scope.rbegin(); it != c.Scope.rend(); ++it) {
    bool found = false;
    TSwfValue v = GetOwn(*it, name, found);
    // With-objects and activations also search their prototypes. An inherited member holding
    // undefined does not stop the search, so outer scopes are still tried.
    if (!found && (*it)->Kind != TSwfObject::Clip && (*it)->Proto) {
      // With-objects and activations see their prototypes too.
      const TSwfValue w = Get(Obj(*it), name);
      if (w.T != TSwfValue::Undefined) return w;
    }
    if (found) return v;
  }
  bool found = false;
  // _global's own members are checked before its prototype chain.
  TSwfValue v = GetOwn(global_, name, found);
  if (found) return v;
  return Get(Obj(global_), name);
}

void TSwfMachine::SetVariable(TCtx& c, const std::string& name, const TSwfValue& value) {
  if (name.empty()) return;
  // A path needs a variable part; a path naming only a clip is ignored.
  if (name.find(':') != std::string::npos || name.find('/') != std::string::npos) {
    std::string var;
    TSwfClip* clip = p_.ResolvePathVar(c.Target, name, var);
    if (clip && !var.empty()) Set(Obj(ClipObject(*clip)), var, value);
    return;
  }
  // Splits at the last dot: "a.b.c = v" evaluates "a.b" as a value and sets its member c. A
  // non-object left side drops the write.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    const TSwfValue on = GetVariable(c, name.substr(0, dot));
    Set(on, name.substr(dot + 1), value);
    return;
  }
  // The innermost scope object that already owns the name receives the write. Only own members
  // count here, so inherited names are not written back to their prototype.
  for (auto it = c.Scope.rbegin(); it != c.Scope.rend(); ++it) {
    bool found = false;
    GetOwn(*it, name, found);
    if (found) {
      Set(Obj(*it), name, value);
      return;
    }
  }
  // Unknown names land on the timeline: the target's, or the one the function was made on.
  TSwfObject* home = nullptr;
  // For a function, a new name goes to the outermost clip of its captured scope. If the scope
  // holds no clip and no target applies, the write is dropped.
  for (TSwfObject* o : c.Scope)
    if (o->Kind == TSwfObject::Clip) {
      home = o;
      break;
    }
  // In frame code, the current target wins, so a tellTarget block writes new names onto the told
  // clip.
  if (!c.Scope.empty() && c.Activation == nullptr && c.Target) home = ClipObject(*c.Target);
  if (home) Set(Obj(home), name, value);
}

// ---- Calls

TSwfValue TSwfMachine::Call(const TSwfValue& fnv, const TSwfValue& self,
                            std::vector<TSwfValue>& args, TSwfObject* home, TSwfClip* target) {
  // Non-functions give undefined. Natives run directly, with no context and no depth count.
  if (fnv.T != TSwfValue::Object || !fnv.O || fnv.O->Kind != TSwfObject::Function) return TSwfValue{};
  TSwfObject* fn = fnv.O;
  if (fn->Native) return CallNative(fn->Native, self, args, target);
  if (!fn->Code) return TSwfValue{};
  if (depth_ >= kMaxCallDepth) {
    p_.Halt("calls nest deeper than " + std::to_string(kMaxCallDepth));
    return TSwfValue{};
  }
  TCtx c;
  auto defined = fn->ClipRef.lock();
  TSwfClip* thisClip = ClipOf(self);
  // The target is this when it is a clip, else the clip the function was defined on, else the
  // caller's target, else _root.
  c.Target = thisClip ? thisClip : defined ? defined.get() : target ? target : p_.root_.get();
  // Keep holds the target alive for the whole call, even if the code removes that clip.
  c.Keep = p_.SharedOf(c.Target);
  c.Origin = c.Target;
  c.This = self;
  // The captured scope is copied, so with-objects pushed during the call never reach the function
  // object.
  c.Scope = fn->Scope;
  c.Pool = fn->Pool;
  c.Code = fn->Code;
  c.Activation = New(TSwfObject::Plain, nullptr);
  c.Scope.push_back(c.Activation);
  // Past 64 entries, the middle is dropped: the outermost entry and the innermost 63 remain.
  if (c.Scope.size() > 64) c.Scope.erase(c.Scope.begin() + 1, c.Scope.end() - 63);
  // Values the caller left on the stack are below Base, so this call cannot pop them.
  c.Base = stack_.size();
  if (!Work(args.size(), 0)) return TSwfValue{};
  // arguments is a fresh array of the values passed. callee is hidden by flag 1.
  TSwfObject* arguments = NewArray(args);
  arguments->Props[Key("callee")] = {fnv, 1};
  TSwfObject* super = nullptr;
  // The super object is made only when first needed. Its Proto is the parent of home, the
  // prototype the method was found on (or of this's prototype when there is none). Prim holds this
  // for super calls, and the parent constructor is copied in.
  auto makeSuper = [&]() {
    if (super) return super;
    super = New(TSwfObject::Super, nullptr);
    TSwfObject* from = home ? home : ProtoOf(self);
    super->Proto = from ? from->Proto : nullptr;
    super->Prim = self;
    bool found = false;
    const TSwfValue ctor = GetOwn(from, "__constructor__", found);
    if (found) super->Props[Key("__constructor__")] = {ctor, 1};
    return super;
  };
  if (fn->Fn2) {
    // Register 0 receives nothing from preloading. Registers are filled from 1 in a fixed order,
    // one per flag that is set.
    c.Regs.assign(std::max<size_t>(fn->Registers, 1), TSwfValue{});
    size_t r = 1;
    // The order is this, arguments, super, _root, _parent, _global. With flags 0x0001|0x0004 and 3
    // registers, r1 holds this and r2 holds arguments. Preloads beyond the register count are
    // dropped.
    auto preload = [&](uint16_t flag, const TSwfValue& v) {
      if ((fn->Flags & flag) && r < c.Regs.size()) c.Regs[r++] = v;
    };
    preload(0x0001, self);
    preload(0x0004, Obj(arguments));
    // Tested first so the super object is not built when the flag is clear, since makeSuper would
    // run as soon as the argument is evaluated.
    if (fn->Flags & 0x0010) preload(0x0010, Obj(makeSuper()));
    preload(0x0040, Obj(ClipObject(*p_.root_)));
    preload(0x0080, c.Target && c.Target->Parent ? Obj(ClipObject(*c.Target->Parent)) : TSwfValue{});
    preload(0x0100, Obj(global_));
    // Flags 0x0008, 0x0020 and 0x0002 suppress the locals arguments, super and this.
    if (!(fn->Flags & 0x0008)) c.Activation->Props[Key("arguments")] = {Obj(arguments), 0};
    if (!(fn->Flags & 0x0020)) c.Activation->Props[Key("super")] = {Obj(makeSuper()), 0};
    if (!(fn->Flags & 0x0002)) c.Activation->Props[Key("this")] = {self, 0};
    // A parameter with a register goes there, and one beyond the register count is dropped.
    // Register 0 means a named local. Missing arguments are undefined.
    for (size_t i = 0; i < fn->Params.size(); ++i) {
      const TSwfValue v = i < args.size() ? args[i] : TSwfValue{};
      const uint8_t reg = fn->Params[i].first;
      if (reg && reg < c.Regs.size())
        c.Regs[reg] = v;
      else if (!reg)
        c.Activation->Props[Key(fn->Params[i].second)] = {v, 0};
    }
  } else {
    // Plain functions get four registers and always have the arguments and super locals. Their
    // this comes from SpecialName.
    c.Regs.assign(4, TSwfValue{});
    c.Activation->Props[Key("arguments")] = {Obj(arguments), 0};
    c.Activation->Props[Key("super")] = {Obj(makeSuper()), 0};
    for (size_t i = 0; i < fn->Params.size(); ++i)
      c.Activation->Props[Key(fn->Params[i].second)] = {i < args.size() ? args[i] : TSwfValue{}, 0};
  }
  // depth_ limits nesting and also tells Collect that code is running.
  ++depth_;
  const TFlow flow = Exec(c, fn->Start, fn->End);
  --depth_;
  // Anything the body left on the stack is dropped, so the caller's stack is as it was plus
  // nothing.
  stack_.resize(std::min(stack_.size(), c.Base));
  if (flow == kReturn) return c.Result;
  if (flow == kThrow) {
    // Carried up to the caller's try through the stack's top.
    thrown_ = true;
    return c.Result;
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::Construct(const TSwfValue& ctor, std::vector<TSwfValue>& args,
                                 TSwfClip* target) {
  // Non-functions construct nothing and give undefined.
  if (ctor.T != TSwfValue::Object || !ctor.O || ctor.O->Kind != TSwfObject::Function)
    return TSwfValue{};
  TSwfObject* f = ctor.O;
  switch (f->Native) {
    case kArrayCtor: case kStringCtor: case kNumberCtor: case kBooleanCtor: case kDateCtor:
    case kSoundCtor: case kColorCtor: case kObjectCtor: {
      // Built-in constructors run as natives with an undefined receiver.
      TSwfValue r = CallNative(f->Native, TSwfValue{}, args, target);
      // String, Number and Boolean give a primitive as natives, so it is boxed here under the
      // matching prototype: new Number(5) is an object whose Prim is 5.
      if (f->Native == kStringCtor || f->Native == kNumberCtor || f->Native == kBooleanCtor) {
        TSwfObject* box = New(TSwfObject::Boxed, f->Native == kStringCtor ? stringProto_
                                                 : f->Native == kNumberCtor ? numberProto_
                                                                            : booleanProto_);
        box->Prim = r;
        return Obj(box);
      }
      // new Object() always gives a fresh plain object.
      if (f->Native == kObjectCtor && args.empty()) return Obj(New(TSwfObject::Plain, objectProto_));
      return r;
    }
    default:
      break;
  }
  bool found = false;
  // A missing or non-object prototype falls back to objectProto_.
  const TSwfValue proto = GetOwn(f, "prototype", found);
  TSwfObject* o = New(TSwfObject::Plain, proto.T == TSwfValue::Object ? proto.O : objectProto_);
  // __constructor__ is hidden (flag 1) and lets super() in the constructor find it. Before version
  // 7, constructor is set on the instance too.
  o->Props[Key("__constructor__")] = {ctor, 1};
  if (p_.movie_.Version < 7) o->Props[Key("constructor")] = {ctor, 1};
  const TSwfValue self = Obj(o);
  // The constructor's result is ignored; the new object is always the value. A throw inside the
  // constructor is discarded, since thrown_ is cleared next.
  Call(ctor, self, args, nullptr, target);
  thrown_ = false;
  return self;
}

// ---- The interpreter

TSwfMachine::TFlow TSwfMachine::Exec(TCtx& c, size_t from, size_t to) {
  // Runs actions from byte from up to to. It returns kNext at the end or at a zero byte, kReturn
  // or kThrow with c.Result set, and kAbort when the budget is spent or the film halts.
  const std::vector<uint8_t>& code = *c.Code;
  to = std::min(to, code.size());
  const uint8_t version = p_.movie_.Version;
  auto pop = [&]() -> TSwfValue {
    // Popping below Base gives undefined instead of touching the caller's values.
    if (stack_.size() <= c.Base) return TSwfValue{};
    TSwfValue v = std::move(stack_.back());
    stack_.pop_back();
    return v;
  };
  auto push = [&](TSwfValue v) {
    // At kMaxStack the film halts and the value is dropped. Long strings are billed by their bytes
    // as they are pushed.
    if (stack_.size() >= kMaxStack) {
      p_.Halt("its stack is deeper than " + std::to_string(kMaxStack));
      return;
    }
    // Every long text an action handles passes the stack: copying it is paid for here.
    if (v.S.size() >= static_cast<size_t>(TSwfPlayer::kBytesPerUnit) && !p_.SpendWork(0, v.S.size())) return;
    stack_.push_back(std::move(v));
  };
  auto popArgs = [&]() {
    // The count is popped first, then the arguments, capped at 1e6 and at Base; the first value
    // popped becomes args[0].
    const double n = ToNumber(pop());
    std::vector<TSwfValue> args;
    const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
    for (size_t i = 0; i < count && stack_.size() > c.Base; ++i) args.push_back(pop());
    return args;
  };
  auto fsCommandOrUrl = [&](const std::string& url, const std::string& window) {
    // The "fscommand:" prefix is matched ignoring case, and the rest of the URL is queued with the
    // window, up to kMaxQueuedCommands; further commands are dropped.
    if (url.size() >= 10 && EqualNoCase(url.substr(0, 10), "fscommand:")) {
      if (p_.commands_.size() < TSwfPlayer::kMaxQueuedCommands)
        p_.commands_.emplace_back(url.substr(10), window);
    } else {
      // A film never opens a browser or a file.
      p_.LastUrl = url.substr(0, TSwfPlayer::kMaxString);
    }
  };
  // Jumps to the first frame whose label matches ignoring ASCII case, and reports whether one did.
  auto gotoLabel = [&](TSwfClip* t, const std::string& label) -> bool {
    if (!t) return false;
    for (size_t f = 0; f < t->Timeline->Frames.size(); ++f)
      if (EqualNoCase(t->Timeline->Frames[f].Label, label)) {
        p_.GotoClipFrame(*t, static_cast<int32_t>(f));
        return true;
      }
    return false;
  };
  auto setTarget = [&](const std::string& name) {
    // Names resolve from Origin, not the current target, so consecutive tellTarget blocks are each
    // relative to where the actions started.
    TSwfClip* t = name.empty() ? c.Origin : p_.ResolveTarget(c.Origin, name);
    if (!t && !name.empty() && name.find('/') == std::string::npos) {
      // Dotted or object paths: evaluated as expressions.
      t = ClipOf(GetVariable(c, name));
    }
    c.Target = t;
    c.Keep = p_.SharedOf(t);
    // In frame code, variables then resolve on the new target. A target that resolves to nothing
    // leaves Target null, so timeline actions do nothing.
    if (!c.Activation && !c.Scope.empty() && t) c.Scope[0] = ClipObject(*t);
  };
  auto throwValue = [&](TSwfValue v) {
    c.Result = std::move(v);
    return kThrow;
  };

  size_t pc = from;
  while (pc < to) {
    // Every action costs one unit. When the budget is gone, the run aborts.
    if (!p_.Spend()) return kAbort;
    const uint8_t op = code[pc];
    // A zero byte ends the block.
    if (op == 0) break;
    size_t len = 0;
    const uint8_t* arg = nullptr;
    size_t next = pc + 1;
    // Codes from 0x80 up carry a 16-bit little-endian length: bytes 0x96 03 00 and three payload
    // bytes put the next action 6 bytes on. A truncated action ends the block.
    if (op >= 0x80) {
      if (pc + 3 > to) break;
      len = code[pc + 1] | (code[pc + 2] << 8);
      if (pc + 3 + len > to) break;
      arg = code.data() + pc + 3;
      next = pc + 3 + len;
    }
    // Reads a NUL-terminated string at at and moves past the NUL. An unterminated string stops at
    // the end of the payload.
    auto argString = [&](size_t& at) -> std::string {
      size_t e = at;
      while (e < len && arg[e] != 0) ++e;
      std::string s(reinterpret_cast<const char*>(arg + at), e - at);
      at = std::min(e + 1, len);
      return s;
    };
    // Reads 16 bits little-endian, or 0 when they would run past the payload.
    auto u16 = [&](size_t at) -> size_t { return at + 2 <= len ? static_cast<size_t>(arg[at] | (arg[at + 1] << 8)) : 0; };
    // Read once for each action, so a target change takes effect from the next action on.
    TSwfClip* t = c.Target;
    switch (op) {
      // ---- Timeline control
      case 0x04:
        // Steps one frame forward and stops. GotoClipFrame receives the new frame index even past
        // the last frame.
        if (t) p_.GotoClipFrame(*t, t->Frame + 1), t->Playing = false;
        break;
      case 0x05:
        // At frame 0 there is no earlier frame, so nothing changes, not even Playing.
        if (t && t->Frame > 0) p_.GotoClipFrame(*t, t->Frame - 1), t->Playing = false;
        break;
      case 0x06:
        if (t) t->Playing = true;
        break;
      case 0x07:
        if (t) t->Playing = false;
        break;
      case 0x08:
        break;
      case 0x09:
        p_.sound_->StopAll();
        break;
      case 0x81:
        if (len >= 2 && t) {
          // The payload holds a zero-based frame index.
          p_.GotoClipFrame(*t, arg[0] | (arg[1] << 8));
          t->Playing = false;
        }
        break;
      case 0x83: {
        size_t at = 0;
        const std::string url = argString(at);
        const std::string window = argString(at);
        fsCommandOrUrl(url, window);
        break;
      }
      case 0x8A:  // every frame is loaded
        break;
      case 0x8D:
        pop();
        break;
      // Sets the target from the payload's name; action 0x20 below takes the name from the stack
      // instead.
      case 0x8B: {
        size_t at = 0;
        setTarget(argString(at));
        break;
      }
      case 0x20:
        setTarget(ToString(pop()));
        break;
      case 0x8C: {
        size_t at = 0;
        // The clip stops only when a label matched.
        if (gotoLabel(t, argString(at)) && t) t->Playing = false;
        break;
      }
      case 0x9F: {
        const TSwfValue frame = pop();
        // Payload bit 1 means play after the jump. Bit 2 adds a 16-bit bias, read from payload
        // offset 1, to the frame number.
        const bool play = len >= 1 && (arg[0] & 1);
        const int32_t bias = (len >= 3 && (arg[0] & 2)) ? static_cast<int32_t>(u16(1)) : 0;
        if (!t) break;
        // A string may name a clip and a frame, as in "/clip:3". A label is tried first, then a
        // decimal one-based number: "3" with a bias of 0 goes to index 2.
        if (frame.T == TSwfValue::String) {
          std::string var;
          TSwfClip* target = p_.ResolvePathVar(t, frame.S, var);
          if (target) {
            bool done = gotoLabel(target, var);
            if (!done) {
              char* end = nullptr;
              const long n = std::strtol(var.c_str(), &end, 10);
              if (end && *end == 0 && !var.empty()) {
                // A string that is neither a label nor a whole number leaves the clip as it was.
                p_.GotoClipFrame(*target, static_cast<int32_t>(n - 1 + bias));
                done = true;
              }
            }
            if (done) target->Playing = play;
          }
        } else {
          const double n = ToNumber(frame);
          if (std::isfinite(n)) {
            // Numbers are clamped to 1..65536 and made zero-based: 5 goes to index 4, and 0 goes
            // to index 0.
            p_.GotoClipFrame(*t, static_cast<int32_t>(std::clamp(n, 1.0, 65536.0)) - 1 + bias);
            t->Playing = play;
          }
        }
        break;
      }
      case 0x9E: {  // call a frame's actions
        const TSwfValue where = pop();
        std::string var;
        TSwfClip* target = p_.ResolvePathVar(t, ToString(where), var);
        if (!target) break;
        // The actions of the matching frame, found by label or by one-based number, are queued on
        // p_.pending_ rather than run here.
        for (size_t f = 0; f < target->Timeline->Frames.size(); ++f) {
          const bool match = EqualNoCase(target->Timeline->Frames[f].Label, var) ||
                             (!var.empty() && std::to_string(f + 1) == var);
          if (!match) continue;
          // A frame can carry several action blocks, and all of them are queued.
          for (const TSwfControl& ctl : target->Timeline->Frames[f].Controls)
            if (ctl.Kind == TSwfControl::Actions) p_.pending_.push_back({p_.SharedOf(target), &ctl.Data});
          break;
        }
        break;
      }
      case 0x9A: {
        // The window is popped first, then the URL.
        const std::string window = ToString(pop());
        const std::string url = ToString(pop());
        fsCommandOrUrl(url, window);
        break;
      }
      case 0x22: {
        const double index = ToNumber(pop());
        const TSwfValue path = pop();
        TSwfClip* target = ClipOf(path);
        // The clip may be given as a clip object or as a path string. An empty string means the
        // current target; other paths resolve from the target, or from Origin when there is none.
        if (!target) {
          const std::string ps = ToString(path);
          target = ps.empty() ? t : p_.ResolveTarget(t ? t : c.Origin, ps);
        }
        // The property index is clamped to int, and a non-finite index gives undefined.
        push(std::isfinite(index) ? p_.GetProperty(target, ClampInt(index)) : TSwfValue{});
        break;
      }
      case 0x23: {
        // The value is on top, then the index, then the clip.
        TSwfValue value = pop();
        const double index = ToNumber(pop());
        const TSwfValue path = pop();
        TSwfClip* target = ClipOf(path);
        if (!target) {
          const std::string ps = ToString(path);
          target = ps.empty() ? t : p_.ResolveTarget(t ? t : c.Origin, ps);
        }
        if (std::isfinite(index)) p_.SetProperty(target, ClampInt(index), value);
        break;
      }
      case 0x24: {  // duplicateMovieClip(target, name, depth)
        // The pops give the depth, then the new name, then the source clip.
        const double depth = ToNumber(pop());
        const std::string name = ToString(pop());
        const TSwfValue source = pop();
        TSwfClip* s = ClipOf(source);
        if (!s) s = p_.ResolveTarget(t ? t : c.Origin, ToString(source));
        if (s && std::isfinite(depth)) p_.DuplicateClip(*s, name, ClampInt(depth));
        break;
      }
      case 0x25: {
        const TSwfValue what = pop();
        TSwfClip* s = ClipOf(what);
        if (!s) s = p_.ResolveTarget(t ? t : c.Origin, ToString(what));
        if (s) p_.RemoveClip(*s);
        break;
      }
      case 0x27: {
        // The pops give the clip, the lock flag and the constrain flag. The four bounds are on the
        // stack only when constrain is true.
        const TSwfValue what = pop();
        const bool lock = ToBool(pop());
        const bool constrain = ToBool(pop());
        double l = 0, tp = 0, r = 0, b = 0;
        // The bounds were pushed left, top, right, bottom, so they are popped in reverse.
        if (constrain) {
          b = ToNumber(pop());
          r = ToNumber(pop());
          tp = ToNumber(pop());
          l = ToNumber(pop());
        }
        TSwfClip* s = ClipOf(what);
        if (!s) s = p_.ResolveTarget(t ? t : c.Origin, ToString(what));
        if (s) p_.StartDrag(*s, lock, constrain, l, tp, r, b);
        break;
      }
      case 0x28:
        p_.StopDrag();
        break;
      case 0x26: {  // trace: into the engine's debug output only
        const std::string text = ToString(pop());
        // At most 1024 bytes of the text are written.
        std::fprintf(stderr, "trace: %.*s\n", static_cast<int>(std::min<size_t>(text.size(), 1024)), text.data());
        break;
      }
      case 0x34:
        // The player's clock, in milliseconds.
        push(Num(static_cast<double>(p_.timeMs_)));
        break;
      case 0x30: {
        const double n = ToNumber(pop());
        // Gives a whole number in [0, n): n = 10 gives 0 to 9. n below 1, NaN or infinity gives 0,
        // and n is capped at 2147483647.
        push(Num(n >= 1 && std::isfinite(n)
                     ? static_cast<double>(std::rand() % static_cast<int64_t>(std::min(n, 2147483647.0)))
                     : 0));
        break;
      }

      // ---- Stack and values
      case 0x96: {
        size_t at = 0;
        // The payload is a series of typed entries, each pushed in turn.
        while (at < len) {
          const uint8_t type = arg[at++];
          switch (type) {
            case 0: push(Str(argString(at))); break;
            case 1: {
              // A 4-byte little-endian float. A short payload ends the whole push.
              if (at + 4 > len) { at = len; break; }
              const uint32_t bits = arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                                    (static_cast<uint32_t>(arg[at + 3]) << 24);
              float f;
              std::memcpy(&f, &bits, 4);
              push(Num(f));
              at += 4;
              break;
            }
            case 2: push(NullValue()); break;
            case 3: push(TSwfValue{}); break;
            case 4:
              if (at < len) {
                const uint8_t r = arg[at++];
                // A register that is out of range pushes undefined.
                push(r < c.Regs.size() ? c.Regs[r] : TSwfValue{});
              }
              break;
            case 5: if (at < len) push(Bool(arg[at++] != 0)); break;
            case 6: {
              if (at + 8 > len) { at = len; break; }
              // A double stored as two 32-bit little-endian words, the high word first, so the
              // halves are swapped back before the bits are copied.
              uint64_t hi = 0, lo = 0;
              for (int i = 0; i < 4; ++i) hi |= uint64_t{arg[at + i]} << (8 * i);
              for (int i = 0; i < 4; ++i) lo |= uint64_t{arg[at + 4 + i]} << (8 * i);
              const uint64_t bits = (hi << 32) | lo;
              double d;
              std::memcpy(&d, &bits, 8);
              push(Num(d));
              at += 8;
              break;
            }
            case 7: {
              if (at + 4 > len) { at = len; break; }
              const int32_t i = static_cast<int32_t>(arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                                                     (static_cast<uint32_t>(arg[at + 3]) << 24));
              push(Num(i));
              at += 4;
              break;
            }
            case 8:
              if (at < len) {
                const uint8_t i = arg[at++];
                // A pool index with one byte; type 9 below uses two. With no pool, or an index
                // past its end, undefined is pushed.
                push(c.Pool && i < c.Pool->size() ? Str((*c.Pool)[i]) : TSwfValue{});
              }
              break;
            case 9:
              if (at + 2 <= len) {
                const size_t i = u16(at);
                at += 2;
                push(c.Pool && i < c.Pool->size() ? Str((*c.Pool)[i]) : TSwfValue{});
              } else {
                at = len;
              }
              break;
            default:
              // The entries after an unknown type are skipped.
              at = len;  // an unknown type ends the push
              break;
          }
        }
        break;
      }
      case 0x17: pop(); break;
      case 0x4C: {
        // With nothing above Base, undefined is duplicated.
        TSwfValue v = stack_.size() > c.Base ? stack_.back() : TSwfValue{};
        push(std::move(v));
        break;
      }
      case 0x4D: {
        TSwfValue a = pop(), b = pop();
        push(std::move(a));
        push(std::move(b));
        break;
      }
      case 0x87:
        if (len >= 1) {
          const uint8_t r = arg[0];
          // Copies the top of the stack into the register without popping it.
          if (r < c.Regs.size()) c.Regs[r] = stack_.size() > c.Base ? stack_.back() : TSwfValue{};
        }
        break;
      case 0x88: {
        // The new pool replaces this context's pool. Functions already defined keep the pool they
        // captured.
        auto pool = std::make_shared<std::vector<std::string>>();
        const size_t count = u16(0);
        size_t at = 2;
        for (size_t i = 0; i < count && at < len; ++i) pool->push_back(argString(at));
        c.Pool = std::move(pool);
        break;
      }

      // ---- Arithmetic and comparison
      case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        // The right operand is popped first.
        const double b = ToNumber(pop()), a = ToNumber(pop());
        // Version 4 films get the text "#ERROR#" for division by zero; later versions get the IEEE
        // result.
        if (op == 0x0D && b == 0 && version < 5) {
          push(Str("#ERROR#"));
          break;
        }
        push(Num(op == 0x0A ? a + b : op == 0x0B ? a - b : op == 0x0C ? a * b : a / b));
        break;
      }
      case 0x3F: {
        const double b = ToNumber(pop()), a = ToNumber(pop());
        push(Num(std::fmod(a, b)));
        break;
      }
      case 0x47: {
        const TSwfValue b = ToPrimitive(pop(), false), a = ToPrimitive(pop(), false);
        // Any string operand makes this a concatenation capped at kMaxString: 1 + "2" gives "12",
        // while 1 + true gives 2.
        if (a.T == TSwfValue::String || b.T == TSwfValue::String) {
          std::string s = ToString(a);
          const std::string r = ToString(b);
          s.append(r, 0, TSwfPlayer::kMaxString > s.size() ? TSwfPlayer::kMaxString - s.size() : 0);
          push(Str(std::move(s)));
        } else {
          push(Num(ToNumber(a) + ToNumber(b)));
        }
        break;
      }
      // The older comparisons convert both sides to numbers or to booleans first.
      case 0x0E: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a == b)); break; }
      case 0x0F: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a < b)); break; }
      case 0x10: { const bool b = ToBool(pop()), a = ToBool(pop()); push(Bool(a && b)); break; }
      case 0x11: { const bool b = ToBool(pop()), a = ToBool(pop()); push(Bool(a || b)); break; }
      case 0x12: push(Bool(!ToBool(pop()))); break;
      // Text comparisons here are bytewise, with no locale.
      case 0x13: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a == b)); break; }
      case 0x29: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a < b)); break; }
      case 0x68: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a > b)); break; }
      // Action 0x49 is loose equality through Equals; 0x66 is strict.
      case 0x49: { const TSwfValue b = pop(), a = pop(); push(Bool(Equals(a, b))); break; }
      case 0x66: { const TSwfValue b = pop(), a = pop(); push(Bool(StrictEquals(a, b))); break; }
      case 0x48: { const TSwfValue b = pop(), a = pop(); push(Less(a, b)); break; }
      // a > b is computed as Less(b, a), so NaN still gives undefined.
      case 0x67: { const TSwfValue b = pop(), a = pop(); push(Less(b, a)); break; }
      case 0x60: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a & b)); break; }
      case 0x61: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a | b)); break; }
      case 0x62: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a ^ b)); break; }
      // Shift counts use the low 5 bits: 1 << 33 gives 2.
      case 0x63: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)))); break; }
      case 0x64: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a >> (b & 31))); break; }
      // The unsigned shift treats a as uint32: -1 >>> 0 gives 4294967295.
      case 0x65: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(static_cast<double>(static_cast<uint32_t>(a) >> (b & 31)))); break; }
      case 0x50: push(Num(ToNumber(pop()) + 1)); break;
      case 0x51: push(Num(ToNumber(pop()) - 1)); break;
      case 0x4A: push(Num(ToNumber(pop()))); break;
      case 0x4B: push(Str(ToString(pop()))); break;
      // Truncates toward zero; NaN and infinities give 0.
      case 0x18: {
        const double d = ToNumber(pop());
        push(Num(std::isfinite(d) ? std::trunc(d) : 0));
        break;
      }
      case 0x44: push(Str(TypeOf(pop()))); break;

      // ---- Strings
      case 0x14: case 0x31: push(Num(static_cast<double>(ToString(pop()).size()))); break;
      case 0x21: {
        const std::string b = ToString(pop());
        std::string a = ToString(pop());
        // Concatenation capped at kMaxString bytes.
        a.append(b, 0, TSwfPlayer::kMaxString > a.size() ? TSwfPlayer::kMaxString - a.size() : 0);
        push(Str(std::move(a)));
        break;
      }
      case 0x15: case 0x35: {
        const double count = ToNumber(pop()), index = ToNumber(pop());
        const std::string s = ToString(pop());
        if (!std::isfinite(count) || !std::isfinite(index)) { push(Str("")); break; }
        // The index is one-based, and an index below 1 counts as 1.
        int64_t first = static_cast<int64_t>(ClampNum(index, -1e12, 1e12)) - 1;
        int64_t n = static_cast<int64_t>(ClampNum(count, -1e12, 1e12));
        if (first < 0) first = 0;
        if (first >= static_cast<int64_t>(s.size())) { push(Str("")); break; }
        // A negative count, or one past the end, takes the rest: "hello" with index 2 and count 3
        // gives "ell".
        if (n < 0 || first + n > static_cast<int64_t>(s.size())) n = static_cast<int64_t>(s.size()) - first;
        push(Str(s.substr(static_cast<size_t>(first), static_cast<size_t>(n))));
        break;
      }
      case 0x32: case 0x36: {
        const std::string s = ToString(pop());
        // The first byte's code, or 0 for empty text.
        push(Num(s.empty() ? 0 : static_cast<uint8_t>(s[0])));
        break;
      }
      case 0x33: case 0x37: {
        const double d = ToNumber(pop());
        // Only the low byte of the code is used, and a code of 0 gives empty text.
        const int ch = std::isfinite(d) ? static_cast<int>(static_cast<int64_t>(std::fmod(d, 65536.0)) & 0xFF) : 0;
        push(Str(ch ? std::string(1, static_cast<char>(ch)) : std::string()));
        break;
      }

      // ---- Variables
      case 0x1C: push(GetVariable(c, ToString(pop()))); break;
      case 0x1D: {
        TSwfValue value = pop();
        SetVariable(c, ToString(pop()), value);
        break;
      }
      case 0x3C: {
        TSwfValue value = pop();
        const std::string name = ToString(pop());
        // Inside a function the name becomes a local, even when an outer scope has it. In frame
        // code it is an ordinary assignment.
        if (c.Activation)
          c.Activation->Props[Key(name)] = {std::move(value), 0};
        else
          SetVariable(c, name, value);
        break;
      }
      case 0x41: {
        const std::string name = ToString(pop());
        if (c.Activation) {
          // An existing local keeps its value; only a missing one is made undefined.
          if (!c.Activation->Props.count(Key(name))) c.Activation->Props[Key(name)] = {TSwfValue{}, 0};
        } else if (t) {
          bool found = false;
          // In frame code, the name is created as undefined on the target clip only when it is
          // absent there.
          GetOwn(ClipObject(*t), name, found);
          if (!found) Set(Obj(ClipObject(*t)), name, TSwfValue{});
        }
        break;
      }
      case 0x3A: {
        const std::string name = ToString(pop());
        const TSwfValue on = pop();
        // Deleting from a primitive answers false.
        push(Bool(on.T == TSwfValue::Object && Delete(on.O, name)));
        break;
      }
      case 0x3B: {
        const std::string name = ToString(pop());
        bool done = false;
        // Tries scope objects from the innermost out. A match that cannot be deleted lets the
        // search go on outward.
        for (auto it = c.Scope.rbegin(); it != c.Scope.rend() && !done; ++it) {
          bool found = false;
          GetOwn(*it, name, found);
          if (found) done = Delete(*it, name);
        }
        push(Bool(done));
        break;
      }
      case 0x45: {
        TSwfClip* clip = ClipOf(pop());
        // Only clips have a path; anything else pushes undefined.
        push(clip ? Str(p_.DotPath(clip)) : TSwfValue{});
        break;
      }

      // ---- Objects
      case 0x4E: {
        const TSwfValue name = pop();
        const TSwfValue on = pop();
        // The member name is on top, then the object.
        push(Get(on, ToString(name)));
        break;
      }
      case 0x4F: {
        // The value is popped first, then the name, then the object.
        TSwfValue value = pop();
        const std::string name = ToString(pop());
        const TSwfValue on = pop();
        Set(on, name, value);
        break;
      }
      case 0x43: {
        const double n = ToNumber(pop());
        TSwfObject* o = New(TSwfObject::Plain, objectProto_);
        // Each pair is popped as a value and then its name. The loop needs two values above Base,
        // so a short stack builds a partial object.
        const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
        if (!Work(std::min(count, stack_.size()), 0)) break;
        // Later pairs overwrite earlier ones with the same name.
        for (size_t i = 0; i < count && stack_.size() > c.Base + 1; ++i) {
          TSwfValue value = pop();
          Set(Obj(o), ToString(pop()), value);
        }
        push(Obj(o));
        break;
      }
      case 0x42: {
        const double n = ToNumber(pop());
        if (n > static_cast<double>(kMaxArray)) {
          p_.Halt("an array longer than " + std::to_string(kMaxArray));
          break;
        }
        std::vector<TSwfValue> elems;
        const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
        if (!Work(std::min(count, stack_.size()), 0)) break;
        // The first value popped becomes element 0. A short stack gives a shorter array.
        for (size_t i = 0; i < count && stack_.size() > c.Base; ++i) elems.push_back(pop());
        push(Obj(NewArray(std::move(elems))));
        break;
      }
      case 0x40: {
        const std::string name = ToString(pop());
        std::vector<TSwfValue> args = popArgs();
        // The constructor is looked up as a variable by name.
        push(Construct(GetVariable(c, name), args, t));
        break;
      }
      case 0x53: {
        const TSwfValue name = pop();
        const TSwfValue on = pop();
        std::vector<TSwfValue> args = popArgs();
        const std::string n = ToString(name);
        // An empty or undefined name means the object itself is the constructor.
        push(Construct(n.empty() || name.T == TSwfValue::Undefined ? on : Get(on, n), args, t));
        break;
      }
      case 0x3D: {
        const std::string name = ToString(pop());
        std::vector<TSwfValue> args = popArgs();
        const TSwfValue fn = GetVariable(c, name);
        // Cleared first so a flag left by an earlier call is not mistaken for this call's throw.
        thrown_ = false;
        TSwfValue r = Call(fn, TSwfValue{}, args, nullptr, t);
        // A throw in the callee becomes a throw from this block, carrying its value.
        if (thrown_) {
          thrown_ = false;
          return throwValue(std::move(r));
        }
        push(std::move(r));
        break;
      }
      case 0x52: {
        const TSwfValue name = pop();
        TSwfValue on = pop();
        std::vector<TSwfValue> args = popArgs();
        const std::string n = ToString(name);
        TSwfValue fn, self = on;
        TSwfObject* home = nullptr;
        // With no name, the value itself is called. On a super object this is super(...); any
        // other value runs with an undefined this.
        if (n.empty() || name.T == TSwfValue::Undefined) {
          fn = on;
          if (on.T == TSwfValue::Object && on.O && on.O->Kind == TSwfObject::Super) {
            // super(...): the parent class's constructor on this.
            bool found = false;
            fn = GetOwn(on.O, "__constructor__", found);
            self = on.O->Prim;
            home = on.O->Proto;
          } else {
            self = TSwfValue{};
          }
        } else if (on.T == TSwfValue::Object && on.O && on.O->Kind == TSwfObject::Super) {
          // super.method(...) finds the method from the parent prototype and runs it on the
          // original this.
          fn = Get(on, n);
          self = on.O->Prim;
          home = on.O->Proto;
        } else {
          fn = Get(on, n);
          // The prototype the method was found on, for super inside it.
          int guard = 0;
          // home is the first object on the chain whose own Props hold the name. Array elements
          // and clip variables are not searched, so super inside such a method starts above that
          // object.
          for (TSwfObject* o = on.T == TSwfValue::Object ? on.O : ProtoOf(on); o && guard < 256;
               o = o->Proto, ++guard) {
            auto it = o->Props.find(Key(n));
            if (it != o->Props.end()) {
              home = o;
              break;
            }
          }
        }
        thrown_ = false;
        TSwfValue r = Call(fn, self, args, home, t);
        if (thrown_) {
          thrown_ = false;
          return throwValue(std::move(r));
        }
        push(std::move(r));
        break;
      }
      case 0x3E:
        // A return with an empty stack returns undefined.
        c.Result = pop();
        return kReturn;
      case 0x9B: case 0x8E: {
        size_t at = 0;
        TSwfObject* fn = New(TSwfObject::Function, functionProto_);
        const std::string name = argString(at);
        // The header holds the name, then the parameter count; opcode 0x8E adds a register count
        // and 16-bit flags.
        const size_t params = u16(at);
        at += 2;
        // A header too short for these fields leaves the function half-built and unused.
        if (op == 0x8E) {
          if (at + 3 > len) break;
          fn->Fn2 = true;
          fn->Registers = arg[at];
          fn->Flags = static_cast<uint16_t>(u16(at + 1));
          at += 3;
        }
        // Each parameter of opcode 0x8E has a register byte before its name; 0 means a named
        // local.
        for (size_t i = 0; i < params && at < len; ++i) {
          uint8_t reg = 0;
          if (op == 0x8E) reg = arg[at++];
          fn->Params.emplace_back(reg, argString(at));
        }
        const size_t size = u16(at);
        // The function keeps a pointer into this block's code and runs the bytes from Start to
        // End.
        fn->Code = c.Code;
        fn->Start = next;
        fn->End = std::min(to, next + size);
        // The body is skipped here, so the actions that define a function never run its body.
        next = fn->End;
        fn->Pool = c.Pool;
        fn->Scope = c.Scope;
        // In frame code, the captured timeline entry is the current target, so a function defined
        // inside tellTarget belongs to the told clip.
        if (!c.Activation && t && !fn->Scope.empty()) fn->Scope[0] = ClipObject(*t);
        // The defining clip is held weakly. Call uses it as the target while it lives.
        fn->ClipRef = p_.SharedOf(t);
        TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
        // Each function gets a fresh prototype whose constructor member is hidden.
        proto->Props[Key("constructor")] = {Obj(fn), 1};
        fn->Props[Key("prototype")] = {Obj(proto), 1};
        // An anonymous function is pushed. A named one becomes a local in a function, or a
        // variable in frame code.
        if (name.empty())
          push(Obj(fn));
        else if (c.Activation)
          c.Activation->Props[Key(name)] = {Obj(fn), 0};
        else
          SetVariable(c, name, Obj(fn));
        break;
      }
      case 0x46: case 0x55: {
        const TSwfValue v = pop();
        TSwfObject* o = nullptr;
        if (op == 0x55)
          o = v.T == TSwfValue::Object ? v.O : nullptr;
        else
          o = GetVariable(c, ToString(v)).O;
        // The null is a sentinel that marks where the names end. The names are then pushed in Keys
        // order.
        push(NullValue());
        if (o)
          for (const std::string& k : Keys(o)) {
            // A halt stops the pushing partway, leaving the loop's remaining names unpushed.
            if (!p_.halted_.empty()) break;
            push(Str(k));
          }
        break;
      }
      case 0x69: {
        const TSwfValue super = pop(), sub = pop();
        if (sub.T != TSwfValue::Object || !sub.O || super.T != TSwfValue::Object || !super.O) break;
        // The new prototype inherits the superclass's prototype and holds it, hidden, as
        // __constructor__ for super(). The subclass's old prototype is replaced, not merged.
        const TSwfValue superProto = Get(super, "prototype");
        TSwfObject* proto = New(TSwfObject::Plain, superProto.T == TSwfValue::Object ? superProto.O : nullptr);
        proto->Props[Key("__constructor__")] = {super, 1};
        // Through Set, a read-only prototype on the subclass keeps its old value.
        Set(sub, "prototype", Obj(proto));
        break;
      }
      case 0x54: {
        // The constructor is on top, then the value.
        const TSwfValue ctor = pop(), v = pop();
        push(Bool(InstanceOf(v, ctor.T == TSwfValue::Object ? ctor.O : nullptr)));
        break;
      }
      case 0x2B: {
        // For the cast, the value is on top, then the constructor, and the result is the value or
        // null.
        const TSwfValue v = pop(), ctor = pop();
        push(InstanceOf(v, ctor.T == TSwfValue::Object ? ctor.O : nullptr) ? v : NullValue());
        break;
      }
      case 0x2C: {
        const TSwfValue ctor = pop();
        const double n = ToNumber(pop());
        // The interface count is capped at 256. The list replaces any earlier one on the
        // prototype.
        const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 256.0)) : 0;
        std::vector<TSwfObject*> interfaces;
        for (size_t i = 0; i < count; ++i) {
          const TSwfValue v = pop();
          if (v.T == TSwfValue::Object && v.O) interfaces.push_back(v.O);
        }
        const TSwfValue proto = Get(ctor, "prototype");
        // A constructor with no object prototype drops the list.
        if (proto.T == TSwfValue::Object && proto.O) proto.O->Interfaces = std::move(interfaces);
        break;
      }

      // ---- Blocks: with, try, throw
      case 0x94: {
        // The block size counts bytes after this action; the block ends there or at to, whichever
        // comes first.
        const size_t size = u16(0);
        const size_t end = std::min(to, next + size);
        const TSwfValue on = pop();
        // The object is the innermost scope only for the block's range. A non-object skips the
        // block, as does a scope already longer than kMaxWith + 64.
        if (on.T == TSwfValue::Object && on.O && c.Scope.size() < kMaxWith + 64) {
          c.Scope.push_back(on.O);
          const TFlow flow = Exec(c, next, end);
          c.Scope.pop_back();
          if (flow != kNext) return flow;
        }
        next = end;
        break;
      }
      case 0x8F: {
        if (len < 7) break;
        const uint8_t flags = arg[0];
        // Flag bit 1 means a catch block, bit 2 a finally block, and bit 4 that the caught value
        // goes to a register instead of a name. The three sizes follow in turn.
        const size_t trySize = u16(1), catchSize = u16(3), finallySize = u16(5);
        size_t at = 7;
        std::string catchName;
        uint8_t catchReg = 0;
        // With bit 4, the byte after the sizes is the register; without it, a NUL-terminated name
        // follows.
        if (flags & 4)
          catchReg = at < len ? arg[at] : 0;
        else
          catchName = argString(at);
        const size_t tryEnd = std::min(to, next + trySize);
        const size_t catchEnd = std::min(to, tryEnd + catchSize);
        const size_t finallyEnd = std::min(to, catchEnd + finallySize);
        // The stack height on entry, restored before the catch so values a throw left behind are
        // dropped.
        const size_t base = stack_.size();
        TFlow flow = Exec(c, next, tryEnd);
        if (flow == kThrow && (flags & 1)) {
          // The catch runs only for a throw, and its own flow replaces the try's.
          stack_.resize(std::min(stack_.size(), base));
          if (flags & 4) {
            if (catchReg < c.Regs.size()) c.Regs[catchReg] = c.Result;
          } else if (c.Activation) {
            c.Activation->Props[Key(catchName)] = {c.Result, 0};
          } else {
            SetVariable(c, catchName, c.Result);
          }
          flow = Exec(c, tryEnd, catchEnd);
        }
        // The finally block runs after a normal end, a return, a break or a throw, but not after
        // an abort.
        if ((flags & 2) && flow != kAbort) {
          const TSwfValue pending = c.Result;
          const TFlow after = Exec(c, catchEnd, finallyEnd);
          if (after != kNext) return after;
          // If the finally block ends normally, the pending return or throw value is restored, so
          // return x inside try still returns x.
          c.Result = pending;
        }
        // A return or throw that is still pending leaves this block too.
        if (flow != kNext) return flow;
        next = finallyEnd;
        break;
      }
      case 0x2A:
        return throwValue(pop());

      // ---- Jumps
      case 0x99:
        if (len >= 2) {
          // The offset is signed and relative to the next action: offset -10 with next at 50 goes
          // to 40.
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          const int64_t dest = static_cast<int64_t>(next) + off;
          // A target outside from..to ends this block instead, so a jump cannot leave a with or
          // try body, or a function, at any level.
          if (dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to)) {
            next = to;
            break;
          }
          next = static_cast<size_t>(dest);
        }
        break;
      case 0x9D:
        if (len >= 2) {
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          // The condition is popped even when the payload is too short to hold an offset.
          if (ToBool(pop())) {
            const int64_t dest = static_cast<int64_t>(next) + off;
            if (dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to)) {
              next = to;
              break;
            }
            next = static_cast<size_t>(dest);
          }
        }
        break;
      default:
        break;
    }
    // A halt from any action or call stops the run after that action.
    if (!p_.halted_.empty()) return kAbort;
    pc = next;
  }
  return kNext;
}

void TSwfMachine::Run(TSwfClip& clip, const std::vector<uint8_t>& code) {
  TCtx c;
  c.Target = c.Origin = &clip;
  c.Keep = p_.SharedOf(&clip);
  c.Code = &code;
  // Frame code starts with the shared registers, and its changes carry to the next frame run.
  c.Regs = globalRegs_;
  TSwfObject* self = ClipObject(clip);
  c.This = Obj(self);
  c.Scope.push_back(self);
  c.Base = stack_.size();
  Exec(c, 0, code.size());
  // Registers are written back even after an abort.
  globalRegs_ = c.Regs;
  // Leftover values are dropped so each frame run leaves the stack as it found it.
  stack_.resize(std::min(stack_.size(), c.Base));
}

bool TSwfMachine::CallHandler(TSwfClip& clip, const std::string& name) {
  // A clip with no script object has no handlers, so nothing is run for it.
  if (!clip.Object) return false;
  const TSwfValue self = Obj(clip.Object);
  const TSwfValue fn = Get(self, name);
  if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return false;
  std::vector<TSwfValue> none;
  Call(fn, self, none, nullptr, &clip);
  // A throw out of a handler is discarded.
  thrown_ = false;
  // Handlers run at top level, so the whole stack is cleared instead of trimmed.
  stack_.clear();
  return true;
}

bool TSwfMachine::HasHandler(TSwfClip& clip, const std::string& name) {
  if (!clip.Object) return false;
  // The handler may be inherited, for instance from clipProto_ or a registered class.
  const TSwfValue fn = Get(Obj(clip.Object), name);
  return fn.T == TSwfValue::Object && fn.O && fn.O->Kind == TSwfObject::Function;
}

void TSwfMachine::Broadcast(TSwfObject* source, const char* name, const std::vector<TSwfValue>& args) {
  if (!source) return;
  const TSwfValue list = Get(Obj(source), "_listeners");
  if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return;
  // Copied, so listeners added or removed during the dispatch do not disturb this pass.
  const std::vector<TSwfValue> listeners = list.O->Elems;
  for (const TSwfValue& who : listeners) {
    if (!p_.halted_.empty()) return;
    const TSwfValue fn = Get(who, name);
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
    // A fresh copy for each listener, since Call takes its arguments by reference.
    std::vector<TSwfValue> a = args;
    // Each listener is its own this, and the target is _root.
    Call(fn, who, a, nullptr, p_.root_.get());
    thrown_ = false;
    stack_.clear();
  }
}

void TSwfMachine::RunIntervals(int64_t now) {
  for (size_t i = 0; i < intervals_.size() && p_.halted_.empty(); ++i) {
    if (intervals_[i].Due > now) continue;
    // Copied before the call, because clearInterval inside the callback erases entries and would
    // move this one.
    TInterval iv = intervals_[i];
    // Rescheduled before the call, at least 10 ms on, so a callback that clears its interval is
    // not left with a pending due time.
    intervals_[i].Due = now + std::max<int64_t>(iv.Period, 10);
    TSwfValue fn = iv.Target;
    // In the method form the method is looked up on every tick, so replacing it takes effect at
    // once.
    if (!iv.Method.empty()) fn = Get(iv.Target, iv.Method);
    Call(fn, iv.Method.empty() ? TSwfValue{} : iv.Target, iv.Args, nullptr, p_.root_.get());
    thrown_ = false;
    stack_.clear();
  }
}

// ---- Built-ins

TSwfValue TSwfMachine::CallNative(int id, const TSwfValue& self, std::vector<TSwfValue>& args,
                                  TSwfClip* target) {
  // Missing arguments read as undefined, so every case may read arguments past the end.
  auto arg = [&](size_t i) -> TSwfValue { return i < args.size() ? args[i] : TSwfValue{}; };
  auto num = [&](size_t i) { return ToNumber(arg(i)); };
  // The receiver as an object, and as an array when it is one; both are null for primitives.
  TSwfObject* so = self.T == TSwfValue::Object ? self.O : nullptr;
  TSwfObject* array = so && so->Kind == TSwfObject::Array ? so : nullptr;
  // A boxed receiver gives its primitive, and the text is billed by its bytes.
  auto selfString = [&]() {
    std::string s = so && so->Kind == TSwfObject::Boxed ? ToString(so->Prim) : ToString(self);
    p_.SpendWork(0, s.size());
    return s;
  };
  // The bytes of values about to be copied.
  auto valueBytes = [](const std::vector<TSwfValue>& v, size_t from, size_t to) {
    size_t bytes = 0;
    for (size_t i = from; i < to && i < v.size(); ++i) bytes += v[i].S.size();
    return bytes;
  };
  TSwfClip* clip = ClipOf(self);
  // A clip argument may be a clip or a path string. Paths resolve from the receiving clip, else
  // the target, else _root.
  auto clipArg = [&](size_t i) -> TSwfClip* {
    TSwfClip* cl = ClipOf(arg(i));
    if (!cl && arg(i).T == TSwfValue::String)
      cl = p_.ResolveTarget(clip ? clip : target ? target : p_.root_.get(), arg(i).S);
    return cl;
  };
  // Past kMaxArray the film halts and the caller gets false.
  auto checkLength = [&](size_t n) {
    if (n <= kMaxArray) return true;
    p_.Halt("an array longer than " + std::to_string(kMaxArray));
    return false;
  };
  // Strings try a label first, ignoring case; otherwise the value is a one-based number clamped to
  // 1..65536, so "3" with no such label gives index 2. Non-finite values give -1, which callers
  // skip.
  auto frameOf = [&](TSwfClip* cl, const TSwfValue& f) -> int32_t {
    if (f.T == TSwfValue::String) {
      for (size_t i = 0; i < cl->Timeline->Frames.size(); ++i)
        if (EqualNoCase(cl->Timeline->Frames[i].Label, f.S)) return static_cast<int32_t>(i);
    }
    const double n = ToNumber(f);
    if (!std::isfinite(n)) return -1;
    return static_cast<int32_t>(std::clamp(n, 1.0, 65536.0)) - 1;
  };
  switch (id) {
    case kObjectCtor: {
      // An object argument comes back unchanged; primitives are not boxed here and give a fresh
      // plain object.
      if (!args.empty() && arg(0).T == TSwfValue::Object) return arg(0);
      return Obj(New(TSwfObject::Plain, objectProto_));
    }
    case kObjectToString:
      return Str(so && so->Kind == TSwfObject::Function ? "[type Function]" : "[object Object]");
    case kObjectValueOf:
    case kValueOf:
      if (so && so->Kind == TSwfObject::Boxed) return so->Prim;
      return self;
    case kHasOwnProperty: {
      bool found = false;
      // GetOwn decides, so array indices, length, clip variables, properties and named children
      // all count as own.
      if (so) GetOwn(so, ToString(arg(0)), found);
      return Bool(found);
    }
    case kAddProperty:
    // Both answer false and change nothing.
    case kRegisterClass:
      return Bool(false);
    case kFunctionCtor:
      return TSwfValue{};
    case kFunctionCall: {
      // this is passed exactly as given, with no substitution for undefined.
      std::vector<TSwfValue> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
      TSwfValue r = Call(self, arg(0), rest, nullptr, target);
      return r;
    }
    case kFunctionApply: {
      std::vector<TSwfValue> rest;
      const TSwfValue list = arg(1);
      // Only a real array supplies arguments; any other second argument passes none.
      if (list.T == TSwfValue::Object && list.O && list.O->Kind == TSwfObject::Array) {
        const auto& e = list.O->Elems;
        if (!Work(e.size(), valueBytes(e, 0, e.size()))) return TSwfValue{};
        rest = e;
      }
      return Call(self, arg(0), rest, nullptr, target);
    }
    case kArrayCtor: {
      // Only a single number sets a length. NaN, a negative length, or one over the limit gives an
      // empty array.
      if (args.size() == 1 && arg(0).T == TSwfValue::Number) {
        const double n = arg(0).N;
        if (!(n >= 0) || !checkLength(static_cast<size_t>(std::min(n, 1e12))))
          return Obj(NewArray({}));
        if (!Work(static_cast<size_t>(n), 0)) return TSwfValue{};
        return Obj(NewArray(std::vector<TSwfValue>(static_cast<size_t>(n))));
      }
      if (!Work(args.size(), 0)) return TSwfValue{};
      return Obj(NewArray(args));
    }
    case kArrayPush:
      if (!array) return TSwfValue{};
      if (!checkLength(array->Elems.size() + args.size())) return TSwfValue{};
      if (!Work(args.size(), 0)) return TSwfValue{};
      for (auto& v : args) array->Elems.push_back(v);
      return Num(static_cast<double>(array->Elems.size()));
    case kArrayPop: {
      if (!array || array->Elems.empty()) return TSwfValue{};
      TSwfValue v = array->Elems.back();
      array->Elems.pop_back();
      return v;
    }
    case kArrayShift: {
      // Removing the front moves every other element, so the whole length is charged.
      if (!array || array->Elems.empty()) return TSwfValue{};
      if (!p_.SpendWork(array->Elems.size(), 0)) return TSwfValue{};
      TSwfValue v = array->Elems.front();
      array->Elems.erase(array->Elems.begin());
      return v;
    }
    case kArrayUnshift:
      if (!array) return TSwfValue{};
      if (!checkLength(array->Elems.size() + args.size())) return TSwfValue{};
      if (!Work(array->Elems.size() + args.size(), 0)) return TSwfValue{};
      array->Elems.insert(array->Elems.begin(), args.begin(), args.end());
      return Num(static_cast<double>(array->Elems.size()));
    case kArrayJoin:
    case kArrayToString: {
      if (!array) return Str("");
      const std::string sep = id == kArrayJoin && arg(0).T != TSwfValue::Undefined ? ToString(arg(0)) : ",";
      std::string out;
      // Each nested join raises depth_, so an array holding itself prints empty once kMaxCallDepth
      // is reached.
      if (depth_ >= kMaxCallDepth) return Str("");
      ++depth_;  // an array holding itself stops here
      for (size_t i = 0; i < array->Elems.size() && out.size() < TSwfPlayer::kMaxString; ++i) {
        if (i) out += sep;
        const TSwfValue v = array->Elems[i];
        size_t bytes = sep.size();
        // Undefined and null elements print as empty text: [1, null, 2] joins to "1,,2".
        if (v.T != TSwfValue::Undefined && v.T != TSwfValue::Null) {
          const std::string part = ToString(v);
          out.append(part, 0, TSwfPlayer::kMaxString - std::min(out.size(), TSwfPlayer::kMaxString));
          bytes += part.size();
        }
        if (!p_.SpendWork(TSwfPlayer::kElementsPerUnit, bytes)) break;
      }
      --depth_;
      return Str(std::move(out));
    }
    case kArraySlice: {
      if (!array) return TSwfValue{};
      const int64_t n = static_cast<int64_t>(array->Elems.size());
      // Undefined takes the default, NaN reads as 0, and negatives count from the end: with 5
      // elements, slice(-2) copies elements 3 and 4.
      auto clampIndex = [&](const TSwfValue& v, int64_t dflt) {
        if (v.T == TSwfValue::Undefined) return dflt;
        double d = ToNumber(v);
        if (std::isnan(d)) d = 0;
        int64_t i = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
        if (i < 0) i += n;
        return std::clamp<int64_t>(i, 0, n);
      };
      const int64_t a = clampIndex(arg(0), 0), b = clampIndex(arg(1), n);
      if (b > a && !Work(static_cast<size_t>(b - a), valueBytes(array->Elems, static_cast<size_t>(a), static_cast<size_t>(b))))
        return TSwfValue{};
      std::vector<TSwfValue> out;
      if (b > a) out.assign(array->Elems.begin() + a, array->Elems.begin() + b);
      return Obj(NewArray(std::move(out)));
    }
    case kArraySplice: {
      if (!array) return TSwfValue{};
      const int64_t n = static_cast<int64_t>(array->Elems.size());
      // An undefined start reads as 0, so splice() with no arguments removes and returns every
      // element.
      double d = num(0);
      if (std::isnan(d)) d = 0;
      int64_t start = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
      if (start < 0) start += n;
      start = std::clamp<int64_t>(start, 0, n);
      int64_t count = n - start;
      // A NaN or negative count removes nothing, and the count is capped at what remains after
      // start.
      if (args.size() > 1) {
        const double cd = num(1);
        count = std::isnan(cd) ? 0 : std::clamp<int64_t>(static_cast<int64_t>(std::clamp(cd, -1e12, 1e12)), 0, n - start);
      }
      // Charged for every element, since the tail moves, plus the bytes of the removed values
      // copied out.
      if (!Work(static_cast<size_t>(n) + args.size(),
                valueBytes(array->Elems, static_cast<size_t>(start), static_cast<size_t>(start + count))))
        return TSwfValue{};
      std::vector<TSwfValue> removed(array->Elems.begin() + start, array->Elems.begin() + start + count);
      array->Elems.erase(array->Elems.begin() + start, array->Elems.begin() + start + count);
      if (args.size() > 2) {
        if (!checkLength(array->Elems.size() + args.size() - 2)) return TSwfValue{};
        array->Elems.insert(array->Elems.begin() + start, args.begin() + 2, args.end());
      }
      return Obj(NewArray(std::move(removed)));
    }
    case kArrayConcat: {
      // Each part is paid for and its length checked before it is copied.
      std::vector<TSwfValue> out;
      if (array) {
        if (!Work(array->Elems.size(), valueBytes(array->Elems, 0, array->Elems.size()))) return TSwfValue{};
        out = array->Elems;
      }
      for (auto& v : args) {
        // Arrays are flattened one level; any other value is added as one element.
        if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Array) {
          const auto& e = v.O->Elems;
          if (!checkLength(out.size() + e.size()) || !Work(e.size(), valueBytes(e, 0, e.size())))
            return TSwfValue{};
          out.insert(out.end(), e.begin(), e.end());
        } else {
          if (!checkLength(out.size() + 1) || !Work(1, 0)) return TSwfValue{};
          out.push_back(v);
        }
      }
      return Obj(NewArray(std::move(out)));
    }
    case kArrayReverse:
      if (array && p_.SpendWork(array->Elems.size(), 0)) std::reverse(array->Elems.begin(), array->Elems.end());
      return self;
    case kArraySort: {
      if (!array) return self;
      TSwfValue compare;
      int flags = 0;
      if (arg(0).T == TSwfValue::Object) {
        compare = arg(0);
        flags = ClampInt(num(1));
      } else if (arg(0).T == TSwfValue::Number) {
        flags = ClampInt(arg(0).N);
      }
      const bool numeric = flags & 16, descending = flags & 2, noCase = flags & 1;
      // Answers false once the film halts or the budget fails, so the sort finishes quickly and
      // leaves a partly ordered array.
      auto less = [&](const TSwfValue& a, const TSwfValue& b) {
        if (!p_.halted_.empty()) return false;
        // Each comparison is paid for, by the text it walks too.
        if (!p_.SpendWork(TSwfPlayer::kElementsPerUnit, a.S.size() + b.S.size())) return false;
        if (compare.T == TSwfValue::Object) {
          std::vector<TSwfValue> pair = {a, b};
          // A comparator result below zero puts a first; zero, positive and NaN keep the current
          // order.
          return ToNumber(Call(compare, TSwfValue{}, pair, nullptr, target)) < 0;
        }
        if (numeric) return ToNumber(a) < ToNumber(b);
        return noCase ? Lower(ToString(a)) < Lower(ToString(b)) : ToString(a) < ToString(b);
      };
      // A merge sort: a film's comparison need not be consistent.
      std::stable_sort(array->Elems.begin(), array->Elems.end(), less);
      // Descending order comes from reversing the sorted result, so equal elements also end up in
      // reverse order.
      if (descending) std::reverse(array->Elems.begin(), array->Elems.end());
      return self;
    }
    case kStringCtor:
      // Called as a function it gives a primitive; Construct boxes it for new String().
      return Str(args.empty() ? std::string() : ToString(arg(0)));
    case kStringToString:
      return Str(selfString());
    case kCharAt: {
      const std::string s = selfString();
      const double i = num(0);
      // The index is in bytes and is truncated: "abc".charAt(1.9) gives "b". Out of range gives
      // "".
      return Str(i >= 0 && i < static_cast<double>(s.size()) ? std::string(1, s[static_cast<size_t>(i)]) : "");
    }
    case kCharCodeAt: {
      const std::string s = selfString();
      const double i = num(0);
      // Out of range gives NaN rather than a code.
      return Num(i >= 0 && i < static_cast<double>(s.size()) ? static_cast<uint8_t>(s[static_cast<size_t>(i)]) : std::nan(""));
    }
    case kIndexOf:
    case kLastIndexOf: {
      const std::string s = selfString(), what = ToString(arg(0));
      if (id == kIndexOf) {
        // A negative start counts as 0, and a start past the end finds nothing unless it equals
        // the length and the needle is empty.
        const double from = args.size() > 1 ? std::max(0.0, num(1)) : 0;
        const size_t at = from < static_cast<double>(s.size()) + 1 ? Find(s, what, static_cast<size_t>(from), false) : std::string::npos;
        return Num(at == std::string::npos ? -1 : static_cast<double>(at));
      }
      // Searches backward from the given start, by default the end. A negative start gives -1, and
      // a huge one is capped at 1e9.
      const double from = args.size() > 1 ? num(1) : static_cast<double>(s.size());
      if (from < 0) return Num(-1);
      const size_t at = Find(s, what, static_cast<size_t>(std::min(from, 1e9)), true);
      return Num(at == std::string::npos ? -1 : static_cast<double>(at));
    }
    case kSubstr: {
      const std::string s = selfString();
      const int64_t n = static_cast<int64_t>(s.size());
      double d = num(0);
      if (std::isnan(d)) d = 0;
      int64_t start = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
      // A negative start counts from the end: "hello".substr(-3, 2) starts at 2 and gives "ll".
      if (start < 0) start = std::max<int64_t>(0, n + start);
      start = std::min(start, n);
      int64_t len = n - start;
      // A missing or undefined length takes the rest; a negative one gives "".
      if (args.size() > 1 && arg(1).T != TSwfValue::Undefined) {
        const double l = num(1);
        len = std::isnan(l) ? 0 : std::clamp<int64_t>(static_cast<int64_t>(std::clamp(l, -1e12, 1e12)), 0, n - start);
      }
      return Str(s.substr(static_cast<size_t>(start), static_cast<size_t>(len)));
    }
    case kSubstring:
    case kSlice: {
      const std::string s = selfString();
      const int64_t n = static_cast<int64_t>(s.size());
      auto index = [&](const TSwfValue& v, int64_t dflt) {
        if (v.T == TSwfValue::Undefined) return dflt;
        double d = ToNumber(v);
        if (std::isnan(d)) d = 0;
        int64_t i = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
        // Only slice counts negatives from the end; substring treats them as 0.
        if (id == kSlice && i < 0) i += n;
        return std::clamp<int64_t>(i, 0, n);
      };
      int64_t a = index(arg(0), 0), b = index(arg(1), n);
      // substring swaps reversed bounds, so substring(3, 1) gives "el", while slice(3, 1) gives
      // "".
      if (id == kSubstring && a > b) std::swap(a, b);
      if (b < a) return Str("");
      return Str(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
    }
    case kSplit: {
      const std::string s = selfString();
      std::vector<TSwfValue> out;
      // With no separator, the whole text is one element.
      if (arg(0).T == TSwfValue::Undefined) {
        out.push_back(Str(s));
      } else {
        const std::string sep = ToString(arg(0));
        // An empty separator splits into single bytes, so a multibyte UTF-8 character becomes
        // several elements.
        if (sep.empty()) {
          if (!Work(s.size(), 0)) return TSwfValue{};
          for (char ch : s) out.push_back(Str(std::string(1, ch)));
        } else {
          size_t at = 0;
          for (;;) {
            // Each piece costs one unit, so many small pieces cannot be made for free.
            const size_t e = Find(s, sep, at, false);
            if (!p_.halted_.empty() || !Work(1, 0)) return TSwfValue{};
            out.push_back(Str(s.substr(at, e == std::string::npos ? std::string::npos : e - at)));
            if (e == std::string::npos) break;
            at = e + sep.size();
          }
        }
      }
      // The limit is applied after splitting: "a,b,c".split(",", 2) gives ["a", "b"]. A negative
      // or NaN limit is ignored.
      if (args.size() > 1) {
        const double limit = num(1);
        if (limit >= 0 && limit < static_cast<double>(out.size())) out.resize(static_cast<size_t>(limit));
      }
      if (!checkLength(out.size())) return TSwfValue{};
      return Obj(NewArray(std::move(out)));
    }
    case kToUpperCase:
    case kToLowerCase: {
      std::string s = selfString();
      for (char& ch : s) {
        // Only ASCII letters change case.
        if (id == kToUpperCase && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (id == kToLowerCase && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return Str(std::move(s));
    }
    case kStringConcat: {
      std::string s = selfString();
      for (auto& v : args) {
        // Stops adding once kMaxString is reached, and the part that fits is cut.
        if (s.size() >= TSwfPlayer::kMaxString) break;
        const std::string part = ToString(v);
        s.append(part, 0, TSwfPlayer::kMaxString - s.size());
        if (!p_.SpendWork(0, part.size())) break;
      }
      return Str(std::move(s));
    }
    case kFromCharCode: {
      std::string s;
      for (auto& v : args) {
        const double d = ToNumber(v);
        // Codes are taken modulo 65536, keeping the low 16 bits of the truncated value.
        const uint32_t cp = std::isfinite(d) ? static_cast<uint32_t>(static_cast<int64_t>(std::fmod(d, 65536.0)) & 0xFFFF) : 0;
        // A code below 0x80 is one byte. A code of 0 is kept here as a NUL byte.
        if (cp < 0x80) {
          s += static_cast<char>(cp);
        } else if (p_.movie_.Version >= 6) {
          // Films of version 6 and later hold UTF-8 text.
          if (cp < 0x800) {
            // Two bytes below 0x800, three above: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
            s += static_cast<char>(0xC0 | (cp >> 6));
          } else {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          }
          s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          // Before version 6, only the low byte is kept.
          s += static_cast<char>(cp & 0xFF);
        }
      }
      return Str(std::move(s));
    }
    case kNumberCtor:
      return Num(args.empty() ? 0 : ToNumber(arg(0)));
    case kNumberToString: {
      const double n = so && so->Kind == TSwfObject::Boxed ? ToNumber(so->Prim) : ToNumber(self);
      // A missing radix means 10. A radix outside 2..36 also prints in decimal, through
      // NumberToString.
      const int radix = arg(0).T == TSwfValue::Undefined ? 10 : ClampInt(num(0));
      return Str(NumberToString(n, radix));
    }
    case kBooleanCtor:
      return Bool(ToBool(arg(0)));
    case kBooleanToString:
      return Str(ToBool(so && so->Kind == TSwfObject::Boxed ? so->Prim : self) ? "true" : "false");
    case kMathAbs: return Num(std::fabs(num(0)));
    case kMathAcos: return Num(std::acos(num(0)));
    case kMathAsin: return Num(std::asin(num(0)));
    case kMathAtan: return Num(std::atan(num(0)));
    case kMathAtan2: return Num(std::atan2(num(0), num(1)));
    case kMathCeil: return Num(std::ceil(num(0)));
    case kMathCos: return Num(std::cos(num(0)));
    case kMathExp: return Num(std::exp(num(0)));
    case kMathFloor: return Num(std::floor(num(0)));
    case kMathLog: return Num(std::log(num(0)));
    case kMathMax:
    case kMathMin: {
      // With no arguments, max gives -Infinity and min gives +Infinity.
      if (args.empty()) return Num(id == kMathMax ? -HUGE_VAL : HUGE_VAL);
      double r = num(0);
      for (size_t i = 1; i < args.size(); ++i) {
        const double v = num(i);
        // Any NaN argument makes the result NaN, even one after a larger value.
        if (std::isnan(v) || std::isnan(r)) r = std::nan("");
        else r = id == kMathMax ? std::max(r, v) : std::min(r, v);
      }
      return Num(r);
    }
    case kMathPow: return Num(std::pow(num(0), num(1)));
    // In [0, 1): RAND_MAX + 1.0 keeps the value below 1.
    case kMathRandom: return Num(std::rand() / (RAND_MAX + 1.0));
    // Halves round up: 2.5 gives 3, and -2.5 gives -2.
    case kMathRound: return Num(std::floor(num(0) + 0.5));
    case kMathSin: return Num(std::sin(num(0)));
    case kMathSqrt: return Num(std::sqrt(num(0)));
    case kMathTan: return Num(std::tan(num(0)));
    case kParseInt: {
      const std::string s = ToString(arg(0));
      // A radix of 0 means choose from the text.
      int radix = args.size() > 1 ? ClampInt(num(1)) : 0;
      size_t i = 0;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
      bool neg = false;
      if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
      // "0x" or "0X" selects hex when the radix is 0 or 16, and the prefix is skipped.
      if ((radix == 0 || radix == 16) && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        radix = 16;
        i += 2;
      } else if (radix == 0 && i + 1 < s.size() && s[i] == '0') {
        // With automatic radix, "010" reads as 8, and "08" as 0, since 8 ends the octal digits.
        radix = 8;  // a leading zero reads octal
      }
      if (radix == 0) radix = 10;
      // A radix outside 2..36 gives NaN.
      if (radix < 2 || radix > 36) return Num(std::nan(""));
      double v = 0;
      bool any = false;
      for (; i < s.size(); ++i) {
        const char ch = s[i];
        const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'z' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'Z' ? ch - 'A' + 10 : 99;
        // Digits stop at the first character not valid in the radix: "12abc" gives 12, while "abc"
        // has no digit and gives NaN.
        if (d >= radix) break;
        v = v * radix + d;
        any = true;
      }
      return Num(any ? (neg ? -v : v) : std::nan(""));
    }
    case kParseFloat: {
      const std::string s = ToString(arg(0));
      const char* p = s.c_str();
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
      const char* q = p;
      if (*q == '+' || *q == '-') ++q;
      // After optional whitespace and sign, the text must start with a digit or '.'.
      if (!((*q >= '0' && *q <= '9') || *q == '.')) return Num(std::nan(""));
      char* end = nullptr;
      // strtod reads the longest numeric prefix, so "3.5px" gives 3.5.
      const double d = std::strtod(p, &end);
      return Num(end == p ? std::nan("") : d);
    }
    case kIsNaN: return Bool(std::isnan(num(0)));
    case kIsFinite: return Bool(std::isfinite(num(0)));
    case kEscape:
    case kUnescape: {
      const std::string s = ToString(arg(0));
      // Charged three times the input, the most that escape can produce.
      if (!p_.SpendWork(0, s.size() * 3)) return TSwfValue{};
      std::string out;
      if (id == kEscape) {
        for (unsigned char ch : s) {
          // Only ASCII letters and digits stay as they are; every other byte becomes %XX in
          // upper-case hex, so a space gives "%20".
          if (std::isalnum(ch)) {
            out += static_cast<char>(ch);
          } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", ch);
            out += buf;
          }
        }
      } else {
        for (size_t i = 0; i < s.size(); ++i) {
          // Only a '%' followed by two hex digits is decoded; "%zz" and a lone '%' are copied as
          // they are.
          if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
              std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
          } else {
            out += s[i];
          }
        }
      }
      return Str(std::move(out));
    }
    case kSetInterval: {
      // Past kMaxIntervals the film halts and no interval is made.
      if (intervals_.size() >= kMaxIntervals) {
        p_.Halt("more than " + std::to_string(kMaxIntervals) + " intervals");
        return TSwfValue{};
      }
      TInterval iv;
      size_t rest = 2;
      // Two forms: (function, period, args...) calls the function with an undefined this; (object,
      // method name, period, args...) calls the named method on the object.
      if (arg(0).T == TSwfValue::Object && arg(0).O && arg(0).O->Kind == TSwfObject::Function) {
        iv.Target = arg(0);
        iv.Period = static_cast<int64_t>(ClampNum(num(1), 0.0, 1e9));
      } else {
        iv.Target = arg(0);
        iv.Method = ToString(arg(1));
        iv.Period = static_cast<int64_t>(ClampNum(num(2), 0.0, 1e9));
        rest = 3;
      }
      for (size_t i = rest; i < args.size(); ++i) iv.Args.push_back(args[i]);
      iv.Id = nextInterval_++;
      // The period is clamped to 0..1e9 ms, and the first call is due at least 10 ms from now.
      iv.Due = p_.timeMs_ + std::max<int64_t>(iv.Period, 10);
      intervals_.push_back(std::move(iv));
      return Num(intervals_.back().Id);
    }
    case kClearInterval: {
      const double n = num(0);
      // Matches by numeric id; an unknown id does nothing.
      intervals_.erase(std::remove_if(intervals_.begin(), intervals_.end(),
                                      [&](const TInterval& iv) { return iv.Id == n; }),
                       intervals_.end());
      return TSwfValue{};
    }
    case kASSetPropFlags: {
      TSwfObject* o = arg(0).T == TSwfValue::Object ? arg(0).O : nullptr;
      if (!o) return TSwfValue{};
      // Only flag bits 1, 2 and 4 (hidden, undeletable, read-only) can be set or cleared.
      const int set = ClampInt(num(2)) & 7;
      const int clear = ClampInt(num(3)) & 7;
      std::vector<std::string> names;
      // Null selects every own member. An array selects its elements. Anything else is read as a
      // comma list such as "a,b".
      if (arg(1).T == TSwfValue::Null) {
        if (!Work(o->Props.size(), 0)) return TSwfValue{};
        for (auto& [k, prop] : o->Props) names.push_back(k);
      } else if (arg(1).T == TSwfValue::Object && arg(1).O && arg(1).O->Kind == TSwfObject::Array) {
        if (!Work(arg(1).O->Elems.size(), 0)) return TSwfValue{};
        for (auto& v : arg(1).O->Elems) names.push_back(Key(ToString(v)));
      } else {
        // Names in the list are not trimmed, so "a, b" names " b" with its space.
        const std::string list = ToString(arg(1));
        size_t at = 0;
        while (at <= list.size()) {
          size_t e = list.find(',', at);
          if (e == std::string::npos) e = list.size();
          names.push_back(Key(list.substr(at, e - at)));
          at = e + 1;
        }
      }
      for (const std::string& n : names) {
        // Names the object does not own are skipped. Clearing comes before setting, so a bit in
        // both masks ends up set.
        auto it = o->Props.find(n);
        if (it != o->Props.end())
          it->second.Flags = static_cast<uint8_t>((it->second.Flags & ~clear) | set);
      }
      return TSwfValue{};
    }

    // ---- Movie clips
    case kClipPlay: if (clip) clip->Playing = true; return TSwfValue{};
    case kClipStop: if (clip) clip->Playing = false; return TSwfValue{};
    case kClipGotoAndPlay:
    case kClipGotoAndStop:
      if (clip) {
        // An unknown label with non-numeric text gives NaN, hence -1, and the call does nothing.
        const int32_t f = frameOf(clip, arg(0));
        if (f >= 0) {
          p_.GotoClipFrame(*clip, f);
          clip->Playing = id == kClipGotoAndPlay;
        }
      }
      return TSwfValue{};
    case kClipNextFrame:
      if (clip) p_.GotoClipFrame(*clip, clip->Frame + 1), clip->Playing = false;
      return TSwfValue{};
    case kClipPrevFrame:
      if (clip && clip->Frame > 0) p_.GotoClipFrame(*clip, clip->Frame - 1), clip->Playing = false;
      return TSwfValue{};
    case kClipGetDepth:
      // Depths are shown offset by 16384: an owner depth of 16385 gives 1.
      return clip && clip->Owner ? Num(static_cast<double>(clip->Owner->Depth) - 16384) : TSwfValue{};
    case kClipRemove:
      if (clip) p_.RemoveClip(*clip);
      return TSwfValue{};
    case kClipCreateEmpty:
    case kClipDuplicate:
    case kClipAttach: {
      if (!clip) return TSwfValue{};
      TSwfClip* made = nullptr;
      // createEmptyMovieClip takes (name, depth); attachMovie takes (linkage id, name, depth,
      // init); duplicateMovieClip takes (name, depth, init).
      if (id == kClipCreateEmpty)
        made = p_.AttachClip(*clip, "", ToString(arg(0)), ClampInt(num(1)));
      else if (id == kClipAttach)
        made = p_.AttachClip(*clip, ToString(arg(0)), ToString(arg(1)), ClampInt(num(2)));
      else
        made = p_.DuplicateClip(*clip, ToString(arg(0)), ClampInt(num(1)));
      if (!made) return TSwfValue{};
      TSwfObject* o = ClipObject(*made);
      // The init object's position among the arguments. createEmptyMovieClip has none, hence 99.
      const size_t init = id == kClipDuplicate ? 2 : id == kClipAttach ? 3 : 99;
      // The init object's own members are copied through Set, so names like _x reach the clip's
      // properties.
      if (init < args.size() && arg(init).T == TSwfValue::Object && arg(init).O)
        for (auto& [k, prop] : arg(init).O->Props) Set(Obj(o), k, prop.V);
      return Obj(o);
    }
    case kClipSwapDepths:
      if (clip) {
        // A clip argument swaps with that clip's depth. A number is offset by 16384 and clamped to
        // -1..65536, so swapDepths(1) asks for depth 16385.
        TSwfClip* other = ClipOf(arg(0));
        if (other)
          p_.SwapDepths(*clip, other->Owner ? other->Owner->Depth : -1);
        else
          p_.SwapDepths(*clip, static_cast<int32_t>(std::clamp<int64_t>(int64_t{ClampInt(num(0))} + 16384, -1, 65536)));
      }
      return TSwfValue{};
    case kClipHitTest: {
      if (!clip) return Bool(false);
      TSwfRect a;
      if (!p_.StageBounds(*clip, a)) return Bool(false);
      if (args.size() >= 2) {
        // The point is in pixels and is scaled to twips for the stage-bounds test. Edges count as
        // inside.
        const double x = num(0) * 20, y = num(1) * 20;
        if (!(x >= a.XMin && x <= a.XMax && y >= a.YMin && y <= a.YMax)) return Bool(false);
        // With the shape flag the point must fall on what the clip draws, not only in its box.
        return Bool(args.size() < 3 || !ToBool(arg(2)) || p_.HitShape(*clip, x, y));
      }
      TSwfClip* other = clipArg(0);
      TSwfRect b;
      if (!other || !p_.StageBounds(*other, b)) return Bool(false);
      // Two clips hit when their stage boxes overlap or touch.
      return Bool(a.XMin <= b.XMax && b.XMin <= a.XMax && a.YMin <= b.YMax && b.YMin <= a.YMax);
    }
    case kClipGetBounds: {
      // A clip with no bounds gives an empty object.
      TSwfObject* o = New(TSwfObject::Plain, objectProto_);
      TSwfRect r;
      if (clip && p_.LocalBounds(*clip, r)) {
        // In the space of the clip given (its own when none): the box of the corners there.
        double x0 = r.XMin, x1 = r.XMax, y0 = r.YMin, y1 = r.YMax;
        TSwfClip* space = args.empty() ? nullptr : clipArg(0);
        TSwfMatrix inv;
        // With another clip given, the four corners are mapped from this clip into that clip's
        // space, and their box is taken. An inverse that cannot be formed leaves the clip's own
        // bounds.
        if (space && space != clip && p_.StageMatrix(*space).Invert(inv)) {
          const TSwfMatrix m = inv * p_.StageMatrix(*clip);
          double xs[4], ys[4];
          m.Apply(r.XMin, r.YMin, xs[0], ys[0]);
          m.Apply(r.XMax, r.YMin, xs[1], ys[1]);
          m.Apply(r.XMin, r.YMax, xs[2], ys[2]);
          m.Apply(r.XMax, r.YMax, xs[3], ys[3]);
          x0 = *std::min_element(xs, xs + 4);
          x1 = *std::max_element(xs, xs + 4);
          y0 = *std::min_element(ys, ys + 4);
          y1 = *std::max_element(ys, ys + 4);
        }
        // Bounds are held in twips and reported in pixels.
        Set(Obj(o), "xMin", Num(x0 / 20.0));
        Set(Obj(o), "xMax", Num(x1 / 20.0));
        Set(Obj(o), "yMin", Num(y0 / 20.0));
        Set(Obj(o), "yMax", Num(y1 / 20.0));
      }
      return Obj(o);
    }
    case kClipLocalToGlobal:
    case kClipGlobalToLocal: {
      if (!clip || arg(0).T != TSwfValue::Object || !arg(0).O) return TSwfValue{};
      const TSwfValue pt = arg(0);
      // The point object is changed in place and undefined is returned. Coordinates are scaled to
      // twips for the matrix and back afterwards.
      TSwfMatrix m = p_.StageMatrix(*clip);
      if (id == kClipGlobalToLocal) {
        TSwfMatrix inv;
        if (!m.Invert(inv)) return TSwfValue{};
        m = inv;
      }
      double x, y;
      m.Apply(ToNumber(Get(pt, "x")) * 20, ToNumber(Get(pt, "y")) * 20, x, y);
      Set(pt, "x", Num(x / 20));
      Set(pt, "y", Num(y / 20));
      // A matrix that cannot be inverted leaves the point unchanged.
      return TSwfValue{};
    }
    case kClipStartDrag:
      // The first argument locks the centre. The bounds are used only when all four are given.
      if (clip)
        p_.StartDrag(*clip, ToBool(arg(0)), args.size() >= 5, num(1), num(2), num(3), num(4));
      return TSwfValue{};
    case kClipStopDrag:
      p_.StopDrag();
      return TSwfValue{};
    case kClipSetMask: {
      if (!clip) return Bool(false);
      // The clip's old mask, and the new mask's old clip, are let go.
      if (auto old = clip->Mask.lock()) old->MaskOf.reset();
      // The old pairing is broken on both sides before a new one is made, so each clip masks at
      // most one other.
      clip->Mask.reset();
      TSwfClip* mask = clipArg(0);
      // A clip cannot mask itself; asking it to just removes its mask.
      if (mask && mask != clip) {
        if (auto before = mask->MaskOf.lock()) before->Mask.reset();
        clip->Mask = p_.SharedOf(mask);
        mask->MaskOf = p_.SharedOf(clip);
      }
      ++p_.changes_;
      return Bool(true);
    }
    case kClipGetBytes:
      // getBytesLoaded and getBytesTotal share this id and give the same number.
      return Num(static_cast<double>(p_.movie_.Root.Frames.size()));

    // ---- Key, Mouse and listeners
    case kKeyIsDown:
      // Key codes are clamped to -1..256 before the player is asked.
      return Bool(std::isfinite(num(0)) && p_.KeyIsDown(static_cast<int32_t>(std::clamp(num(0), -1.0, 256.0))));
    case kKeyGetCode:
      return Num(p_.keyCode_);
    case kKeyGetAscii:
      return Num(p_.keyAscii_);
    case kSetFocus: {
      TSwfClip* to = clipArg(0);
      // A value that names no clip clears the focus and answers false.
      p_.focus_ = to ? p_.SharedOf(to) : nullptr;
      return Bool(to != nullptr);
    }
    case kGetFocus: {
      auto focused = p_.focus_.lock();
      // A focused clip no longer on the display list gives null.
      if (!focused || !focused->Owner) return NullValue();
      return Str(p_.DotPath(focused.get()));
    }
    case kAddListener:
    case kRemoveListener: {
      if (!so) return Bool(false);
      TSwfValue list = Get(self, "_listeners");
      if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return Bool(false);
      auto& e = list.O->Elems;
      const TSwfValue who = arg(0);
      // Listeners are matched by StrictEquals, so two objects for one clip count as the same
      // listener.
      auto it = std::find_if(e.begin(), e.end(), [&](const TSwfValue& v) { return StrictEquals(v, who); });
      if (id == kAddListener) {
        // Only objects are added, and only once each. The answer is true even when nothing was
        // added.
        if (it == e.end() && who.T == TSwfValue::Object && checkLength(e.size() + 1)) e.push_back(who);
        return Bool(true);
      }
      // Removing an absent listener answers false.
      if (it == e.end()) return Bool(false);
      e.erase(it);
      return Bool(true);
    }
    case kMouseShow:
    case kMouseHide: {
      // The answer is whether the pointer showed before.
      const bool shown = !p_.pointerHidden_;
      p_.pointerHidden_ = id == kMouseHide;
      return Num(shown ? 1 : 0);
    }

    // ---- Sound, Color, Date
    case kSoundCtor: {
      TSwfObject* o = New(TSwfObject::Plain, soundProto_);
      // The volume starts at 100 through Set, as an ordinary member; setVolume later rewrites it
      // with flag 1.
      Set(Obj(o), "_volume", Num(100));
      return Obj(o);
    }
    case kSoundAttach:
      // Only the name is stored; start resolves it.
      if (so) so->Props[Key("_linkage")] = {Str(ToString(arg(0))), 1};
      return TSwfValue{};
    case kSoundStart: {
      if (!so) return TSwfValue{};
      auto it = so->Props.find(Key("_linkage"));
      if (it == so->Props.end()) return TSwfValue{};
      // The first argument is a non-negative start offset and the second a loop count clamped to
      // 1..65535; NaN gives 0 and 1.
      const double loops = args.size() > 1 ? num(1) : 1;
      p_.StartExportedSound(ToString(it->second.V), std::isfinite(loops) ? static_cast<int32_t>(std::clamp(loops, 1.0, 65535.0)) : 1,
                            std::isfinite(num(0)) ? std::max(0.0, num(0)) : 0);
      return TSwfValue{};
    }
    case kSoundStop: {
      // With no name, a Sound object stops every sound; with a name, only that exported sound
      // stops.
      if (so && arg(0).T == TSwfValue::Undefined)
        p_.sound_->StopAll();
      else
        p_.StopExportedSound(ToString(arg(0)));
      return TSwfValue{};
    }
    case kSoundSetVolume:
      if (so) {
        // A non-finite volume means 100. The value is clamped to 0..100 and applied to the
        // player's sound output as a whole, not to this object alone.
        const double v = std::clamp(std::isfinite(num(0)) ? num(0) : 100.0, 0.0, 100.0);
        so->Props[Key("_volume")] = {Num(v), 1};
        p_.sound_->SetVolume(static_cast<float>(v / 100));
      }
      return TSwfValue{};
    case kSoundGetVolume: {
      if (!so) return TSwfValue{};
      auto it = so->Props.find(Key("_volume"));
      // A Sound with no stored volume reports 100.
      return it == so->Props.end() ? Num(100) : it->second.V;
    }
    case kColorCtor: {
      TSwfObject* o = New(TSwfObject::Plain, colorProto_);
      // The target is kept as given and resolved on each call, so a path string follows whatever
      // clip holds that path later.
      o->Props[Key("_target")] = {arg(0), 1};
      return Obj(o);
    }
    case kColorSetRGB:
    case kColorGetRGB:
    case kColorSetTransform:
    case kColorGetTransform: {
      if (!so) return TSwfValue{};
      auto it = so->Props.find(Key("_target"));
      // A target that is a string resolves from the caller's target, or _root when there is none.
      TSwfClip* cl = it == so->Props.end() ? nullptr : ClipOf(it->second.V);
      if (!cl && it != so->Props.end() && it->second.V.T == TSwfValue::String)
        cl = p_.ResolveTarget(target ? target : p_.root_.get(), it->second.V.S);
      if (!cl || !cl->Owner) return TSwfValue{};
      TSwfCxform& cx = cl->Owner->Cxform;
      if (id == kColorSetRGB) {
        // The colour's bytes become the red, green and blue offsets and the multipliers are
        // zeroed: 0xFF8000 gives offsets 255, 128 and 0. Alpha is left alone.
        const uint32_t rgb = static_cast<uint32_t>(ToInt32(arg(0)));
        for (int i = 0; i < 3; ++i) {
          cx.Mult[i] = 0;
          cx.Add[i] = static_cast<int32_t>((rgb >> (16 - 8 * i)) & 0xFF);
        }
        ++p_.changes_;
        return TSwfValue{};
      }
      // getRGB reads the offsets back, so it reflects setRGB, not multipliers set through
      // setTransform.
      if (id == kColorGetRGB)
        return Num(static_cast<double>((cx.Add[0] << 16) | (cx.Add[1] << 8) | cx.Add[2]));
      static const char* const names[4][2] = {{"ra", "rb"}, {"ga", "gb"}, {"ba", "bb"}, {"aa", "ab"}};
      if (id == kColorGetTransform) {
        TSwfObject* o = New(TSwfObject::Plain, objectProto_);
        for (int i = 0; i < 4; ++i) {
          // Multipliers are stored out of 256 and shown as percentages: 256 gives 100.
          Set(Obj(o), names[i][0], Num(cx.Mult[i] * 100.0 / 256));
          Set(Obj(o), names[i][1], Num(cx.Add[i]));
        }
        return Obj(o);
      }
      const TSwfValue tr = arg(0);
      if (tr.T != TSwfValue::Object || !tr.O) return TSwfValue{};
      for (int i = 0; i < 4; ++i) {
        const TSwfValue a = Get(tr, names[i][0]), b = Get(tr, names[i][1]);
        // Only finite members that are given change anything. A percentage becomes a multiplier
        // out of 256 (50 gives 128), and both are clamped to ±65536.
        if (a.T != TSwfValue::Undefined && std::isfinite(ToNumber(a)))
          cx.Mult[i] = static_cast<int32_t>(std::clamp(ToNumber(a) * 256 / 100, -65536.0, 65536.0));
        if (b.T != TSwfValue::Undefined && std::isfinite(ToNumber(b)))
          cx.Add[i] = static_cast<int32_t>(std::clamp(ToNumber(b), -65536.0, 65536.0));
      }
      ++p_.changes_;
      return TSwfValue{};
    }
    case kDateCtor: {
      // A Date is a boxed object with dateProto_, holding its milliseconds in Prim.
      TSwfObject* o = New(TSwfObject::Boxed, dateProto_);
      double ms;
      if (args.empty()) {
        // With no argument the date is now, to the whole second.
        ms = std::floor(static_cast<double>(std::time(nullptr)) * 1000);
      } else if (args.size() == 1) {
        ms = num(0);
      } else {
        // A part that is no number makes no date.
        bool valid = true;
        // A missing part takes its default (day 1, others 0). Any non-finite part makes the whole
        // date NaN.
        auto part = [&](size_t i, int dflt) {
          if (i >= args.size()) return dflt;
          const double d = num(i);
          if (!std::isfinite(d)) valid = false;
          return valid ? static_cast<int>(std::clamp(std::trunc(d), -1e6, 1e6)) : 0;
        };
        std::tm tm{};
        const int year = part(0, 0);
        // Years 0 to 99 are those of the 1900s.
        tm.tm_year = (year >= 0 && year < 100 ? year + 1900 : year) - 1900;
        tm.tm_mon = part(1, 0);
        tm.tm_mday = part(2, 1);
        tm.tm_hour = part(3, 0);
        tm.tm_min = part(4, 0);
        tm.tm_sec = part(5, 0);
        // Local time, letting mktime decide daylight saving. mktime normalises overflowing parts,
        // so month 12 becomes January of the next year.
        tm.tm_isdst = -1;
        // An invalid part, or a time mktime cannot represent, gives a NaN date.
        const std::time_t t = valid ? std::mktime(&tm) : std::time_t(-1);
        if (!valid || t == std::time_t(-1)) {
          o->Prim = Num(std::nan(""));
          return Obj(o);
        }
        // A seventh argument adds milliseconds.
        ms = static_cast<double>(t) * 1000 + (args.size() > 6 ? num(6) : 0);
      }
      o->Prim = Num(ms);
      return Obj(o);
    }
    case kDateGetTime:
      return so && so->Kind == TSwfObject::Boxed ? Num(ToNumber(so->Prim)) : Num(std::nan(""));
    case kDateGetFullYear: case kDateGetMonth: case kDateGetDate: case kDateGetDay:
    case kDateGetHours: case kDateGetMinutes: case kDateGetSeconds: case kDateGetMilliseconds: {
      // The parts in local time, as the date was made from them.
      if (!so || so->Kind != TSwfObject::Boxed || so->Proto != dateProto_) return Num(std::nan(""));
      // Only real Dates reach here; any other receiver has already given NaN.
      const double ms = ToNumber(so->Prim);
      // Beyond ±8.64e15 ms the date is NaN.
      if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return Num(std::nan(""));
      // Seconds are floored, so the millisecond part is never negative: -1 ms gives second -1 and
      // 999 ms.
      const double seconds = std::floor(ms / 1000);
      const std::time_t t = static_cast<std::time_t>(seconds);
      std::tm tm{};
      if (!localtime_r(&t, &tm)) return Num(std::nan(""));
      switch (id) {
        case kDateGetFullYear: return Num(tm.tm_year + 1900);
        case kDateGetMonth: return Num(tm.tm_mon);
        case kDateGetDate: return Num(tm.tm_mday);
        case kDateGetDay: return Num(tm.tm_wday);
        case kDateGetHours: return Num(tm.tm_hour);
        case kDateGetMinutes: return Num(tm.tm_min);
        case kDateGetSeconds: return Num(tm.tm_sec);
        // The remaining case is getMilliseconds.
        default: return Num(ms - seconds * 1000);
      }
    }
    default:
      break;
  }
  return TSwfValue{};
}

// ---- Sweeping

void TSwfMachine::MarkValue(const TSwfValue& v, size_t& strings) {
  // Counts the bytes of the value's text toward the live text limit.
  strings += v.S.size();
  if (v.T == TSwfValue::Object && v.O) Mark(v.O, strings);
}

void TSwfMachine::Mark(TSwfObject* root, size_t& strings) {
  // Uses an explicit work list instead of recursion, so long prototype or member chains cannot
  // exhaust the native stack.
  std::vector<TSwfObject*> work = {root};
  while (!work.empty()) {
    TSwfObject* o = work.back();
    work.pop_back();
    // Each object is visited once, which also ends cycles such as _global naming itself.
    if (!o || o->Marked) continue;
    o->Marked = true;
    auto add = [&](const TSwfValue& v) {
      strings += v.S.size();
      if (v.T == TSwfValue::Object && v.O && !v.O->Marked) work.push_back(v.O);
    };
    // Counts every member and element toward kMaxLiveCells.
    cells_ += o->Props.size() + o->Elems.size();
    for (auto& [k, prop] : o->Props) {
      strings += k.size();
      add(prop.V);
    }
    for (auto& v : o->Elems) add(v);
    add(o->Prim);
    if (o->Proto) work.push_back(o->Proto);
    for (TSwfObject* s : o->Scope) work.push_back(s);
    for (TSwfObject* i : o->Interfaces) work.push_back(i);
    // Pool strings count toward the text limit too.
    if (o->Pool)
      for (auto& s : *o->Pool) strings += s.size();
    // A clip object keeps its live clip's variables and children alive through MarkClip.
    if (o->Kind == TSwfObject::Clip)
      if (auto clip = o->ClipRef.lock()) MarkClip(*clip, strings);
  }
}

void TSwfMachine::MarkClip(TSwfClip& clip, size_t& strings) {
  // Reaches the clip's object and every object its variables name.
  if (clip.Object && !clip.Object->Marked) Mark(clip.Object, strings);
  cells_ += clip.Variables.size();
  for (auto& [k, v] : clip.Variables) {
    strings += k.size();
    MarkValue(v, strings);
  }
  // Recurses into the child clips of the display list, so nesting depth follows the clip tree.
  for (auto& [d, inst] : clip.DisplayList)
    if (inst.Clip) MarkClip(*inst.Clip, strings);
}

// Runs only when objects have more than doubled since the last sweep (plus 1024) or grown_ has
// reached kSweepGrowth: with 5000 live objects, a sweep comes at 11024.
void TSwfMachine::Collect() {
  // Only between frames: no action is running, so every value lives in a root.
  if (depth_ != 0 || (objects_.size() < lastLive_ * 2 + 1024 && grown_ < kSweepGrowth)) return;
  grown_ = 0;
  cells_ = 0;
  // Marks are cleared on every object first, so marks from an earlier sweep do not keep dead
  // objects alive.
  for (auto& o : objects_) o->Marked = false;
  size_t strings = 0;
  // spare_ is always kept, so New can still hand it out after this sweep.
  spare_->Marked = true;
  Mark(global_, strings);
  // The built-in prototypes and singletons are roots even if a film removes every name for them.
  for (TSwfObject* o : {objectProto_, functionProto_, arrayProto_, stringProto_, numberProto_,
                        booleanProto_, clipProto_, soundProto_, colorProto_, dateProto_,
                        keyObject_, mouseObject_})
    Mark(o, strings);
  // Every clip on the display tree, and each clip with queued actions, keeps its object and
  // variables alive.
  if (p_.root_) MarkClip(*p_.root_, strings);
  // Queued frame actions hold their clip weakly, so only clips that still exist are marked.
  for (auto& pending : p_.pending_)
    if (auto clip = pending.Clip.lock()) MarkClip(*clip, strings);
  // Interval targets and arguments stay alive until the interval is cleared.
  for (auto& iv : intervals_) {
    MarkValue(iv.Target, strings);
    for (auto& v : iv.Args) MarkValue(v, strings);
  }
  // Frame registers and any values left on the stack are roots too.
  for (auto& v : globalRegs_) MarkValue(v, strings);
  for (auto& v : stack_) MarkValue(v, strings);
  // Clips that are gone but still named by a value keep only their object.
  size_t kept = 0;
  // Kept objects are compacted to the front in their old order. Unmarked ones are destroyed when a
  // kept object is moved over them or by the resize.
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i]->Marked) {
      // Pointers to kept objects stay valid, because only the owning unique_ptr moves.
      objects_[kept++] = std::move(objects_[i]);
    } else if (objects_[i]->Kind == TSwfObject::Clip) {
      // An unmarked clip object is unhooked from its clip, so ClipObject makes a fresh one the
      // next time that clip is used.
      if (auto clip = objects_[i]->ClipRef.lock())
        if (clip->Object == objects_[i].get()) clip->Object = nullptr;
    }
  }
  // The live count becomes the base for the next sweep's threshold.
  objects_.resize(kept);
  lastLive_ = kept;
  // The live totals are checked after the sweep, so only reachable text and members count toward
  // the halt.
  if (strings > kMaxLiveStringBytes) p_.Halt("its values hold more than 64 MB of text");
  if (cells_ > kMaxLiveCells)
    p_.Halt("it holds more than " + std::to_string(kMaxLiveCells) + " elements and members");
}

}  // namespace zel
