// The action machine: its object arena, the globals it starts with and the sweep of objects nothing reaches.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfField.h"

#include <cstdio>
#include <ctime>

namespace zel {

using namespace swfm;

TSwfMachine::TSwfMachine(TSwfFilm& player) : p_(player) { Reset(); }
TSwfMachine::~TSwfMachine() = default;

// ---- Objects

TSwfObject* TSwfMachine::New(TSwfObject::TKind kind, TSwfObject* proto) {
  if (objects_.size() >= kMaxObjects) {
    // A script's garbage is swept only after it: the script stops, and the film halts only if
    // the objects are still there when more are asked for outside a script.
    const std::string why = "it holds more than " + std::to_string(kMaxObjects) + " objects";
    if (p_.scripts_ > 0)
      p_.StopScript(why, true);
    else
      p_.Halt(why);
    spare_->Props.clear();
    spare_->Elems.clear();
    spare_->Sparse = false;
    spare_->Length = 0;
    return spare_;
  }
  objects_.push_back(std::make_unique<TSwfObject>());
  TSwfObject* o = objects_.back().get();
  o->Kind = kind;
  o->Proto = proto;
  return o;
}

TSwfObject* TSwfMachine::NewArray(std::vector<TSwfValue> elems) {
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
  on->Props[Key(name)] = {Obj(NewNative(id)), 1};
}

TSwfObject* TSwfMachine::Package(TSwfObject* on, const char* name) {
  auto it = on->Props.find(Key(name));
  if (it != on->Props.end() && it->second.V.T == TSwfValue::Object && it->second.V.O) return it->second.V.O;
  TSwfObject* made = New(TSwfObject::Plain, objectProto_);
  on->Props[Key(name)] = {Obj(made), 1};
  return made;
}

void TSwfMachine::Reset() {
  objects_.clear();
  intervals_.clear();
  loads_.clear();
  classEvents_.clear();
  soundPlays_.clear();
  streams_.clear();
  classRoots_.clear();
  filmMix_ = TSwfSoundMix{};
  grown_ = 0;
  stack_.clear();
  nextInterval_ = 1;
  depth_ = 0;
  virtualCalls_.clear();
  inFunction_ = 0;
  spare_ = nullptr;
  objects_.push_back(std::make_unique<TSwfObject>());
  spare_ = objects_.back().get();
  MakeGlobals();
  lastLive_ = objects_.size();
  globalRegs_.assign(4, TSwfValue{});
  classes_.clear();
}

void TSwfMachine::MakeGlobals() {
  objectProto_ = New(TSwfObject::Plain, nullptr);
  functionProto_ = New(TSwfObject::Plain, objectProto_);
  // _global has no prototype: Object's methods are not global names.
  global_ = New(TSwfObject::Plain, nullptr);
  auto ctor = [&](const char* name, int id, TSwfObject* proto) {
    TSwfObject* f = NewNative(id);
    if (proto) {
      f->Props[Key("prototype")] = {Obj(proto), 3};
      proto->Props[Key("constructor")] = {Obj(f), 1};
    }
    global_->Props[Key(name)] = {Obj(f), 1};
    return f;
  };
  auto proto = [&]() { return New(TSwfObject::Plain, objectProto_); };
  TSwfObject* object = ctor("Object", kObjectCtor, objectProto_);
  // In the order Flash makes them: for-in lists them so once their flags are cleared.
  Method(objectProto_, "watch", kObjectWatch);
  Method(objectProto_, "unwatch", kObjectUnwatch);
  Method(objectProto_, "addProperty", kPropsAddProperty);
  Method(objectProto_, "valueOf", kObjectValueOf);
  Method(objectProto_, "toString", kObjectToString);
  Method(objectProto_, "hasOwnProperty", kPropsHasOwnProperty);
  Method(objectProto_, "isPrototypeOf", kPropsIsPrototypeOf);
  Method(objectProto_, "isPropertyEnumerable", kPropsIsPropertyEnumerable);
  Method(objectProto_, "toLocaleString", kPropsToLocaleString);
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
  number->Props[Key("MAX_VALUE")] = {Num(1.7976931348623157e308), 7};
  number->Props[Key("MIN_VALUE")] = {Num(4.9406564584124654e-324), 7};
  number->Props[Key("NaN")] = {Num(std::nan("")), 7};
  number->Props[Key("POSITIVE_INFINITY")] = {Num(HUGE_VAL), 7};
  number->Props[Key("NEGATIVE_INFINITY")] = {Num(-HUGE_VAL), 7};
  if (p_.Version() >= 5) {  // Flash 4 films read these names as unset variables
    global_->Props[Key("NaN")] = {Num(std::nan("")), 7};
    global_->Props[Key("Infinity")] = {Num(HUGE_VAL), 7};
  }
  booleanProto_ = proto();
  ctor("Boolean", kBooleanCtor, booleanProto_);
  Method(booleanProto_, "toString", kBooleanToString);
  Method(booleanProto_, "valueOf", kValueOf);

  TSwfObject* math = proto();
  global_->Props[Key("Math")] = {Obj(math), 1};
  math->ProtoLocked = true;  // the player's single objects keep their prototype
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
      {"setTimeout", kSetTimeout},   {"clearTimeout", kClearInterval},
      {"escape", kEscape},           {"unescape", kUnescape}};
  for (const auto& [n, id] : globalFunctions) Method(global_, n, id);

  clipProto_ = proto();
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
      {"getBytesTotal", kClipGetBytes}, {"getNextHighestDepth", kClipNextDepth}};
  for (const auto& [n, id] : clipMethods) Method(clipProto_, n, id);
  Method(clipProto_, "getInstanceAtDepth", kClipAtDepth);

  TSwfObject* key = proto();
  global_->Props[Key("Key")] = {Obj(key), 1};
  key->ProtoLocked = true;
  Method(key, "isDown", kKeyIsDown);
  Method(key, "getCode", kKeyGetCode);
  Method(key, "getAscii", kKeyGetAscii);
  keyObject_ = key;
  Method(key, "addListener", kAddListener);
  Method(key, "removeListener", kRemoveListener);
  key->Props[Key("_listeners")] = {Obj(NewArray({})), 1};
  const std::pair<const char*, int> keyCodes[] = {
      {"BACKSPACE", 8}, {"TAB", 9},   {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17},
      {"ESCAPE", 27},   {"SPACE", 32}, {"PGUP", 33}, {"PGDN", 34},  {"END", 35},
      {"HOME", 36},     {"LEFT", 37}, {"UP", 38},    {"RIGHT", 39}, {"DOWN", 40},
      {"INSERT", 45},   {"DELETEKEY", 46}, {"CAPSLOCK", 20}, {"ALT", 18}};
  for (const auto& [n, v] : keyCodes) key->Props[Key(n)] = {Num(v), 7};
  TSwfObject* mouse = proto();
  global_->Props[Key("Mouse")] = {Obj(mouse), 1};
  mouse->ProtoLocked = true;
  Method(mouse, "show", kMouseShow);
  Method(mouse, "hide", kMouseHide);
  mouseObject_ = mouse;
  Method(mouse, "addListener", kAddListener);
  Method(mouse, "removeListener", kRemoveListener);
  mouse->Props[Key("_listeners")] = {Obj(NewArray({})), 1};
  TSwfObject* stage = proto();
  global_->Props[Key("Stage")] = {Obj(stage), 1};
  const TSwfRect& st = p_.movie_.Stage;
  stage->Props[Key("width")] = {Num((st.XMax - st.XMin) / 20.0), 4};
  stage->Props[Key("height")] = {Num((st.YMax - st.YMin) / 20.0), 4};
  stage->Props[Key("scaleMode")] = {Str("showAll"), 0};
  Method(stage, "addListener", kAddListener);
  Method(stage, "removeListener", kRemoveListener);
  MakeBroadcaster();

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
  MakeArraysGlobals();
  MakeGeomGlobals();
  MakeXmlGlobals();
  MakeLoadGlobals();
  MakeLoadingGlobals();
  MakeTextGlobals();
  MakeStyleSheetGlobals();
  MakeBitmapGlobals();
  MakeDrawGlobals();
  MakeInputGlobals();
  MakeTextExtraGlobals();
  MakeClassGlobals();
  MakeGlobalsGlobals();
  // Last: it hides built-ins from films older than the player that brought them.
  MakePropsGlobals();
}

TSwfObject* TSwfMachine::ClipObject(TSwfClip& clip) {
  if (clip.Object && clip.Object->Kind == TSwfObject::Clip) return clip.Object;
  TSwfObject* o = New(TSwfObject::Clip, clipProto_);
  if (o == spare_) return o;
  o->ClipRef = p_.SharedOf(&clip);
  o->ClipPath = p_.DotPath(&clip);
  clip.Object = o;
  return o;
}

TSwfClip* TSwfMachine::ClipOf(const TSwfValue& v) {
  if (v.T != TSwfValue::Object || !v.O || v.O->Kind != TSwfObject::Clip) return nullptr;
  return LiveClip(v.O).get();
}

bool TSwfMachine::Removed(const TSwfClip* clip) const {
  // A clip inside a removed one went with it.
  for (int guard = 0; clip && clip != p_.root_.get() && guard <= kSwfMaxNesting + 1; ++guard) {
    if (!clip->Owner && !clip->Unloading) return true;
    clip = clip->Parent;
  }
  return false;
}

TSwfClip* TSwfMachine::LiveTarget(const TCtx& c) const {
  // Actions told to a removed clip act on the clip whose actions they are, or on the root
  // when that is gone too.
  if (!c.Target || !Removed(c.Target)) return c.Target;
  return c.Origin && !Removed(c.Origin) ? c.Origin : p_.root_.get();
}

std::shared_ptr<TSwfClip> TSwfMachine::LiveClip(TSwfObject* o) {
  if (!o) return nullptr;
  auto clip = o->ClipRef.lock();
  if (clip && !Removed(clip.get())) return clip;
  if (o->ClipPath.empty() || !p_.root_) return nullptr;
  // Flash keeps a reference by path: a clip of the same name in the same place stands in.
  return p_.SharedOf(p_.ResolveTarget(p_.root_.get(), o->ClipPath));
}

// ---- Sweeping

void TSwfMachine::MarkValue(const TSwfValue& v) {
  strings_ += v.S.size();
  if (v.T == TSwfValue::Object && v.O && !v.O->Marked) markObjects_.push_back(v.O);
}

void TSwfMachine::Mark(TSwfObject* o) {
  if (o && !o->Marked) markObjects_.push_back(o);
}

void TSwfMachine::MarkClip(TSwfClip& clip) {
  if (markedClips_.insert(&clip).second) markClips_.push_back(&clip);
}

void TSwfMachine::MarkReached() {
  // Nothing runs meanwhile: every clip reached stays alive through its parent or a root.
  while (!markObjects_.empty() || !markClips_.empty()) {
    if (!markObjects_.empty()) {
      TSwfObject* o = markObjects_.back();
      markObjects_.pop_back();
      if (o->Marked) continue;
      o->Marked = true;
      cells_ += o->Props.size() + o->Elems.size();
      for (auto& [k, prop] : o->Props) {
        strings_ += k.size();
        MarkValue(prop.V);
        Mark(prop.Getter);
        Mark(prop.Setter);
      }
      for (auto& v : o->Elems) MarkValue(v);
      for (auto& [k, w] : o->Watches) {
        MarkValue(w.Fn);
        MarkValue(w.Data);
      }
      MarkValue(o->Prim);
      Mark(o->Proto);
      for (TSwfObject* s : o->Scope) Mark(s);
      for (TSwfObject* i : o->Interfaces) Mark(i);
      if (o->Pool)
        for (auto& s : *o->Pool) strings_ += s.size();
      if (o->Kind == TSwfObject::Clip)
        if (auto clip = o->ClipRef.lock()) MarkClip(*clip);
      continue;
    }
    TSwfClip& clip = *markClips_.back();
    markClips_.pop_back();
    Mark(clip.Object);
    cells_ += clip.Variables.size();
    for (auto& [k, v] : clip.Variables) {
      strings_ += k.size();
      MarkValue(v);
    }
    for (auto& [d, inst] : clip.DisplayList) {
      if (inst.Clip) MarkClip(*inst.Clip);
      if (inst.Field) Mark(inst.Field->Object);
      if (inst.Button) Mark(inst.Button->Object);
    }
  }
}

void TSwfMachine::Collect() {
  // Only between frames: no action is running, so every value lives in a root.
  if (depth_ != 0 || (objects_.size() < lastLive_ * 2 + 1024 && grown_ < kSweepGrowth)) return;
  grown_ = 0;
  cells_ = 0;
  strings_ = 0;
  markedClips_.clear();
  for (auto& o : objects_) o->Marked = false;
  spare_->Marked = true;
  Mark(global_);
  for (TSwfObject* o : {objectProto_, functionProto_, arrayProto_, stringProto_, numberProto_,
                        booleanProto_, clipProto_, soundProto_, colorProto_, dateProto_, videoProto_,
                        pointProto_, pointCtor_, rectProto_, rectCtor_, cxformProto_, cxformCtor_,
                        matrixProto_, matrixCtor_, transformProto_, transformCtor_,
                        xmlNodeProto_, xmlProto_,
                        keyObject_, mouseObject_, fieldProto_, formatProto_, selectionObject_,
                        buttonProto_})
    Mark(o);
  // The bitmap and filter classes the built-ins make objects of.
  Mark(bitmapProto_);
  Mark(bitmapCtor_);
  for (TSwfObject* o : filterProtos_) Mark(o);
  for (TSwfObject* o : textRoots_) Mark(o);
  if (p_.root_) MarkClip(*p_.root_);
  for (auto& [n, level] : p_.levels_)
    if (level.Clip) MarkClip(*level.Clip);
  for (auto& pending : p_.pending_)
    if (auto clip = pending.Clip.lock()) MarkClip(*clip);
  for (auto& iv : intervals_) {
    MarkValue(iv.Target);
    for (auto& v : iv.Args) MarkValue(v);
  }
  for (auto& v : globalRegs_) MarkValue(v);
  MarkValue(nativeThrow_);
  for (auto& [name, ctor] : classes_) Mark(ctor);
  for (auto& l : loads_) {
    MarkValue(l.Into);
    MarkValue(l.Clip);
  }
  for (auto& v : stack_) MarkValue(v);
  for (TSwfObject* o : classRoots_) Mark(o);
  for (auto& s : soundPlays_) MarkValue(s.Sound);
  for (auto& s : streams_) MarkValue(s->Stream);
  for (auto& e : classEvents_) {
    MarkValue(e.Source);
    for (auto& v : e.Args) MarkValue(v);
  }
  MarkReached();
  markedClips_.clear();
  const size_t strings = strings_;
  // Clips that are gone but still named by a value keep only their object.
  size_t kept = 0;
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i]->Marked) {
      objects_[kept++] = std::move(objects_[i]);
    } else if (objects_[i]->Kind == TSwfObject::Clip) {
      if (auto clip = objects_[i]->ClipRef.lock())
        if (clip->Object == objects_[i].get()) clip->Object = nullptr;
    } else if (objects_[i]->Kind == TSwfObject::Field) {
      if (auto field = objects_[i]->FieldRef.lock())
        if (field->Object == objects_[i].get()) field->Object = nullptr;
    } else if (objects_[i]->Kind == TSwfObject::Button || objects_[i]->Builtin == kNativeObject) {
      if (auto button = objects_[i]->ButtonRef.lock())
        if (button->Object == objects_[i].get()) button->Object = nullptr;
    }
  }
  objects_.resize(kept);
  lastLive_ = kept;
  if (strings > kMaxLiveStringBytes) p_.Halt("its values hold more than 64 MB of text");
  if (cells_ > kMaxLiveCells)
    p_.Halt("it holds more than " + std::to_string(kMaxLiveCells) + " elements and members");
}

}  // namespace zel
