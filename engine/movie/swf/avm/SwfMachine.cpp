// The action machine: its object arena, the globals it starts with and the sweep of objects nothing reaches,
// between frames and while scripts run.

#include "engine/movie/swf/avm/SwfActions.h"

#include "engine/movie/swf/display/SwfField.h"

#include <cstdio>
#include <ctime>

namespace zel {

using namespace swfm;

// Past this many objects a sweep comes however little it may free.
constexpr size_t kFullArena = TSwfMachine::kMaxObjects + TSwfMachine::kMaxObjects / 4;

TSwfMachine::TSwfMachine(TSwfFilm& player) : p_(player) { Reset(); }
TSwfMachine::~TSwfMachine() = default;

// ---- Objects

TSwfObject* TSwfMachine::New(TSwfObject::TKind kind, TSwfObject* proto) {
  if (objects_.size() >= kMaxArena) {
    // Garbage is swept before the arena comes this far, unless one action made it all or
    // the code running keeps it: the script stops, and the film halts when this happens
    // outside a script.
    const std::string why = "it holds more than " + std::to_string(kMaxObjects) + " objects";
    if (p_.ScriptsRunning() > 0)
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

TSwfObject* TSwfMachine::NewFunction() {
  if (!global_) return New(TSwfObject::Function, functionProto_);
  TSwfObject* f = New(TSwfObject::Function, nullptr);
  auto it = global_->Props.find(Key("Function"));
  // Read as it is, though the film's version hides it.
  if (it == global_->Props.end() || it->second.Virtual()) return f;
  const TSwfValue function = it->second.V;
  if (function.T != TSwfValue::Object || !function.O) return f;
  bool found = false;
  const TSwfValue proto = PrototypeOf(function.O, found);
  if (!found || proto.T == TSwfValue::Undefined) return f;
  // Function came with Flash 6: the link to its prototype is hidden from older films.
  if (proto.T == TSwfValue::Object) {
    f->Proto = proto.O;
    f->ProtoSince6 = true;
    TSwfTables::Changed();
  } else if (proto.T != TSwfValue::Null) {
    f->Props[Key("__proto__")] = {proto, kMemberHiddenFixed | TSwfProp::kVersion6};
  }
  f->Props[Key("constructor")] = {function, kMemberHidden};
  return f;
}

TSwfObject* TSwfMachine::NewNative(int id) {
  TSwfObject* f = NewFunction();
  f->Native = id;
  return f;
}

void TSwfMachine::Method(TSwfObject* on, const char* name, int id) {
  on->Props[Key(name)] = {Obj(NewNative(id)), kMemberHidden};
}

TSwfObject* TSwfMachine::Package(TSwfObject* on, const char* name) {
  auto it = on->Props.find(Key(name));
  if (it != on->Props.end() && it->second.V.T == TSwfValue::Object && it->second.V.O) return it->second.V.O;
  TSwfObject* made = New(TSwfObject::Plain, objectProto_);
  on->Props[Key(name)] = {Obj(made), kMemberHidden};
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
  swept_ = objects_.size();
  nextSweep_ = swept_ + std::max(swept_ / 2, kSweepStep);
  globalRegs_.assign(4, TSwfValue{});
  classes_.clear();
  ForgetBodies();
}

namespace {

using TArray = TSwfMachine::TArrayLib;
using TString = TSwfMachine::TStringLib;
using TNumbers = TSwfMachine::TNumberLib;

// The first classes in Flash's member order. Numbers: String 251, Number 106, Boolean 107,
// Math 200, the global functions 100 (isNaN and isFinite in Math's family), Array 252.
constexpr TSwfMember kObjectStatics[] = {
    MethodRow("registerClass", &TSwfMachine::TObjectLib::RegisterClass),
};
constexpr TSwfMember kFunctionProto[] = {
    MethodRow("call", &TSwfMachine::TObjectLib::FunctionCall, kMemberHidden | kSince6),
    MethodRow("apply", &TSwfMachine::TObjectLib::FunctionApply, kMemberHidden | kSince6),
};
constexpr TSwfMember kArrayProto[] = {
    MethodRow("push", &TArray::Push, kMemberHiddenFixed, 252, 1),
    MethodRow("pop", &TArray::Pop, kMemberHiddenFixed, 252, 2),
    MethodRow("concat", &TArray::Concat, kMemberHiddenFixed, 252, 3),
    MethodRow("shift", &TArray::Shift, kMemberHiddenFixed, 252, 4),
    MethodRow("unshift", &TArray::Unshift, kMemberHiddenFixed, 252, 5),
    MethodRow("slice", &TArray::Slice, kMemberHiddenFixed, 252, 6),
    MethodRow("join", &TArray::Join, kMemberHiddenFixed, 252, 7),
    MethodRow("splice", &TArray::Splice, kMemberHiddenFixed, 252, 8),
    MethodRow("toString", &TArray::ToString, kMemberHiddenFixed, 252, 9),
    MethodRow("sort", &TArray::Sort, kMemberHiddenFixed, 252, 10),
    MethodRow("reverse", &TArray::Reverse, kMemberHiddenFixed, 252, 11),
    MethodRow("sortOn", &TArray::SortOn, kMemberHiddenFixed, 252, 12),
};
constexpr TSwfMember kArrayStatics[] = {
    ConstantRow("CASEINSENSITIVE", 1), ConstantRow("DESCENDING", 2), ConstantRow("UNIQUESORT", 4),
    ConstantRow("RETURNINDEXEDARRAY", 8), ConstantRow("NUMERIC", 16),
};
constexpr TSwfMember kStringProto[] = {
    MethodRow("valueOf", &TString::ToString, kMemberHiddenFixed, 251, 1),
    MethodRow("toString", &TString::ToString, kMemberHiddenFixed, 251, 2),
    MethodRow("toUpperCase", &TString::ToUpperCase, kMemberHiddenFixed, 251, 3),
    MethodRow("toLowerCase", &TString::ToLowerCase, kMemberHiddenFixed, 251, 4),
    MethodRow("charAt", &TString::CharAt, kMemberHiddenFixed, 251, 5),
    MethodRow("charCodeAt", &TString::CharCodeAt, kMemberHiddenFixed, 251, 6),
    MethodRow("concat", &TString::Concat, kMemberHiddenFixed, 251, 7),
    MethodRow("indexOf", &TString::IndexOf, kMemberHiddenFixed, 251, 8),
    MethodRow("lastIndexOf", &TString::LastIndexOf, kMemberHiddenFixed, 251, 9),
    MethodRow("slice", &TString::Slice, kMemberHiddenFixed, 251, 10),
    MethodRow("substring", &TString::Substring, kMemberHiddenFixed, 251, 11),
    MethodRow("split", &TString::Split, kMemberHiddenFixed, 251, 12),
    MethodRow("substr", &TString::Substr, kMemberHiddenFixed, 251, 13),
    // Flash 5's own case changes, kept under a family of their own.
    NumberedRow(102, 0, &TString::AsciiUpper),
    NumberedRow(102, 1, &TString::AsciiLower),
};
constexpr TSwfMember kStringStatics[] = {
    MethodRow("fromCharCode", &TString::FromCharCode, kMemberHiddenFixed, 251, 14),
};
constexpr TSwfMember kNumberProto[] = {
    MethodRow("valueOf", &TNumbers::ValueOf, kMemberHidden, 106, 0),
    MethodRow("toString", &TNumbers::NumberToString, kMemberHidden, 106, 1),
};
constexpr TSwfMember kNumberStatics[] = {
    ConstantRow("NaN", std::numeric_limits<double>::quiet_NaN()),
    ConstantRow("POSITIVE_INFINITY", std::numeric_limits<double>::infinity()),
    ConstantRow("NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity()),
    ConstantRow("MIN_VALUE", 4.9406564584124654e-324),
    ConstantRow("MAX_VALUE", 1.7976931348623157e308),
};
constexpr TSwfMember kBooleanProto[] = {
    MethodRow("valueOf", &TNumbers::ValueOf, kMemberHiddenFixed, 107, 0),
    MethodRow("toString", &TNumbers::BooleanToString, kMemberHiddenFixed, 107, 1),
};
constexpr TSwfMember kGlobalFunctions[] = {
    MethodRow("escape", &TSwfMachine::TGlobalsLib::Escape, kMemberHidden, 100, 0),
    MethodRow("unescape", &TSwfMachine::TGlobalsLib::Unescape, kMemberHidden, 100, 1),
    MethodRow("parseInt", &TSwfMachine::TGlobalsLib::ParseInt, kMemberHidden, 100, 2),
    MethodRow("parseFloat", &TSwfMachine::TGlobalsLib::ParseFloat, kMemberHidden, 100, 3),
    MethodRow("isNaN", &TSwfMachine::TGlobalsLib::IsNaN, kMemberHidden, 200, 18),
    MethodRow("isFinite", &TSwfMachine::TGlobalsLib::IsFinite, kMemberHidden, 200, 19),
    MethodRow("setInterval", &TSwfMachine::TGlobalsLib::SetInterval),
    MethodRow("clearInterval", &TSwfMachine::TGlobalsLib::ClearInterval),
    MethodRow("setTimeout", &TSwfMachine::TGlobalsLib::SetTimeout),
    MethodRow("clearTimeout", &TSwfMachine::TGlobalsLib::ClearInterval),
    // The stage is drawn again after every event anyway.
    MethodRow("updateAfterEvent", &TSwfMachine::TGlobalsLib::Nothing),
};
constexpr TSwfMember kColorProto[] = {
    MethodRow("setRGB", &TSwfMachine::TColorLib::SetRGB, kMemberHiddenReadOnly, 700, 0),
    MethodRow("setTransform", &TSwfMachine::TColorLib::SetTransform, kMemberHiddenReadOnly, 700, 1),
    MethodRow("getRGB", &TSwfMachine::TColorLib::GetRGB, kMemberHiddenReadOnly, 700, 2),
    MethodRow("getTransform", &TSwfMachine::TColorLib::GetTransform, kMemberHiddenReadOnly, 700, 3),
};
// Key: its codes, then its methods (family 800), in Flash's order.
constexpr TSwfMember kKey[] = {
    ConstantRow("CAPSLOCK", 20),  ConstantRow("BACKSPACE", 8), ConstantRow("DELETEKEY", 46),
    ConstantRow("INSERT", 45),    ConstantRow("ESCAPE", 27),   ConstantRow("SHIFT", 16),
    ConstantRow("CONTROL", 17),   ConstantRow("TAB", 9),       ConstantRow("END", 35),
    ConstantRow("HOME", 36),      ConstantRow("PGDN", 34),     ConstantRow("PGUP", 33),
    ConstantRow("RIGHT", 39),     ConstantRow("LEFT", 37),     ConstantRow("DOWN", 40),
    ConstantRow("UP", 38),        ConstantRow("SPACE", 32),    ConstantRow("ENTER", 13),
    ConstantRow("ALT", 18),
    MethodRow("getAscii", &TSwfMachine::TKeyLib::GetAscii, kMemberHiddenReadOnly, 800, 0),
    MethodRow("getCode", &TSwfMachine::TKeyLib::GetCode, kMemberHiddenReadOnly, 800, 1),
    MethodRow("isDown", &TSwfMachine::TKeyLib::IsDown, kMemberHiddenReadOnly, 800, 2),
    MethodRow("isToggled", &TSwfMachine::TKeyLib::IsToggled, kMemberHiddenReadOnly, 800, 3),
};
constexpr TSwfMember kMouse[] = {
    MethodRow("show", &TSwfMachine::TKeyLib::MouseShow, kMemberHiddenReadOnly, 5, 0),
    MethodRow("hide", &TSwfMachine::TKeyLib::MouseHide, kMemberHiddenReadOnly, 5, 1),
};

// The constructors by number, and ASnew: whether the running function was called by new.
constexpr TSwfMember kNumberedCtors[] = {
    NumberedRow(2, 0, &TSwfMachine::TGlobalsLib::ASnew),
    NumberedRow(103, 256, &TSwfMachine::TDateLib::Ctor), NumberedRow(106, 2, &TNumbers::NumberCtor),
    NumberedRow(107, 2, &TNumbers::BooleanCtor),
    NumberedRow(251, 0, &TString::Ctor), NumberedRow(252, 0, &TArray::Ctor),
};

}  // namespace

void TSwfMachine::MakeGlobals() {
  numbered_.clear();
  objectProto_ = New(TSwfObject::Plain, nullptr);
  functionProto_ = New(TSwfObject::Plain, objectProto_);
  // _global has no prototype: Object's methods are not global names.
  global_ = New(TSwfObject::Plain, nullptr);
  auto ctor = [&](const char* name, TSwfNativeRef run, TSwfObject* proto) {
    TSwfObject* f = NewNative(run);
    if (proto) {
      f->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
      proto->Props[Key("constructor")] = {Obj(f), kMemberHidden};
    }
    global_->Props[Key(name)] = {Obj(f), kMemberHidden};
    return f;
  };
  auto proto = [&]() { return New(TSwfObject::Plain, objectProto_); };
  TSwfObject* object = ctor("Object", {0, &TObjectLib::Ctor}, objectProto_);
  // Object's prototype is the root of every chain: it cannot be replaced.
  object->Props[Key("prototype")].Flags = kMemberLocked;
  // In the order Flash makes them: for-in lists them so once their flags are cleared.
  Install(objectProto_, TPropsLib::ObjectProto());
  Install(object, kObjectStatics);
  TSwfObject* function = ctor("Function", {0, &TObjectLib::FunctionCtor}, functionProto_);
  // The functions made before Function itself (Object's) are made by it too.
  for (const auto& made : objects_)
    if (made->Kind == TSwfObject::Function) {
      made->Proto = functionProto_;
      TSwfTables::Changed();
      made->ProtoSince6 = true;
      made->Props[Key("constructor")] = {Obj(function), kMemberHidden};
    }
  Install(functionProto_, kFunctionProto);

  arrayProto_ = proto();
  TSwfObject* array = ctor("Array", {0, &TArrayLib::Ctor}, arrayProto_);
  Install(arrayProto_, kArrayProto);
  Install(array, kArrayStatics);

  // String.prototype is itself a String object, of the empty text.
  stringProto_ = proto();
  stringProto_->Kind = TSwfObject::Boxed;
  stringProto_->Prim = Str("");
  TSwfObject* string = ctor("String", {0, &TStringLib::Ctor}, stringProto_);
  Install(stringProto_, kStringProto);
  Install(string, kStringStatics);

  numberProto_ = proto();
  TSwfObject* number = ctor("Number", {0, &TNumberLib::NumberCtor}, numberProto_);
  Install(numberProto_, kNumberProto);
  Install(number, kNumberStatics);
  number->Props[Key("prototype")].Flags |= kMemberReadOnly;
  if (p_.Version() >= 5) {  // Flash 4 films read these names as unset variables
    global_->Props[Key("NaN")] = {Num(std::nan("")), kMemberLocked};
    global_->Props[Key("Infinity")] = {Num(HUGE_VAL), kMemberLocked};
  }
  booleanProto_ = proto();
  ctor("Boolean", {0, &TNumberLib::BooleanCtor}, booleanProto_);
  Install(booleanProto_, kBooleanProto);

  TSwfObject* math = proto();
  global_->Props[Key("Math")] = {Obj(math), kMemberHidden};
  math->ProtoLocked = true;  // the player's single objects keep their prototype
  Install(math, TNumberLib::MathMembers());

  Install(global_, kGlobalFunctions);
  Install(global_, TPropsLib::Globals());
  Install(nullptr, kNumberedCtors);

  clipProto_ = proto();
  ctor("MovieClip", {}, clipProto_);
  Install(clipProto_, TClipLib::Proto());
  // Plain values: a clip's own setting hides them and delete brings them back.
  clipProto_->Props[Key("enabled")] = {Bool(true), kMemberHidden};
  clipProto_->Props[Key("useHandCursor")] = {Bool(true), kMemberHidden};

  MakeBroadcaster();
  TSwfObject* key = proto();
  global_->Props[Key("Key")] = {Obj(key), kMemberHidden};
  key->ProtoLocked = true;
  keyObject_ = key;
  Install(key, kKey);
  MakeBroadcasterSource(key);
  TSwfObject* mouse = proto();
  global_->Props[Key("Mouse")] = {Obj(mouse), kMemberHidden};
  mouse->ProtoLocked = true;
  mouseObject_ = mouse;
  Install(mouse, kMouse);
  MakeBroadcasterSource(mouse);
  TSwfObject* stage = proto();
  global_->Props[Key("Stage")] = {Obj(stage), kMemberHidden};
  stageObject_ = stage;
  stageAlign_.clear();
  stageScaleMode_ = "showAll";
  stageDisplayState_ = "normal";
  stageShowMenu_ = true;
  Install(stage, TBroadcasterLib::Stage());
  MakeBroadcasterSource(stage);

  soundProto_ = proto();
  ctor("Sound", {0, &TSoundLib::Ctor}, soundProto_);
  Install(soundProto_, TSoundLib::Proto());
  colorProto_ = proto();
  ctor("Color", {0, &TSwfMachine::TColorLib::Ctor}, colorProto_);
  Install(colorProto_, kColorProto);
  dateProto_ = proto();
  ctor("Date", {0, &TDateLib::Ctor}, dateProto_)->Props[Key("prototype")].Flags |= kMemberReadOnly;
  MakeArraysGlobals();
  // The flash packages in the order Flash makes them; their classes come after.
  TSwfObject* flash = Package(global_, "flash");
  for (const char* name : {"text", "display", "filters", "geom", "net", "external"}) Package(flash, name);
  MakeGeomGlobals();
  MakeXmlGlobals();
  MakeLoadGlobals();
  MakeLoadingGlobals();
  MakeTextGlobals();
  MakeStyleSheetGlobals();
  MakeBitmapGlobals();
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
  o->ClipPtr = o->ClipRef.lock().get();
  o->ClipPath = p_.DotPath(&clip);
  clip.Object = o;
  return o;
}

TSwfClip* TSwfMachine::ClipOf(const TSwfValue& v) {
  if (v.T != TSwfValue::Object || !v.O || v.O->Kind != TSwfObject::Clip) return nullptr;
  return LiveClipOf(v.O);
}

bool TSwfMachine::Removed(const TSwfClip* clip) const {
  // A clip inside a removed one went with it.
  for (int guard = 0; clip && clip != p_.Root().get() && guard <= kSwfMaxNesting + 1; ++guard) {
    if (!clip->Owner && !clip->Unloading) return true;
    clip = clip->Parent;
  }
  return false;
}

TSwfClip* TSwfMachine::LiveTarget(const TCtx& c) const {
  // Actions told to a removed clip act on the clip whose actions they are, or on the root
  // when that is gone too.
  if (!c.Target || !Removed(c.Target)) return c.Target;
  return c.Origin && !Removed(c.Origin) ? c.Origin : p_.Root().get();
}

TSwfClip* TSwfMachine::LiveClipOf(TSwfObject* o) {
  // A clip alive and in place is read without taking a share of it (an atomic count each way).
  if (o && o->ClipPtr && !o->ClipRef.expired() && !Removed(o->ClipPtr)) return o->ClipPtr;
  return LiveClip(o).get();
}

std::shared_ptr<TSwfClip> TSwfMachine::LiveClip(const TSwfObject* o) {
  if (!o) return nullptr;
  auto clip = o->ClipRef.lock();
  if (clip && !Removed(clip.get())) return clip;
  if (o->ClipPath.empty() || !p_.Root()) return nullptr;
  // Flash keeps a reference by path: a clip of the same name in the same place stands in.
  return p_.SharedOf(p_.ResolveTarget(p_.Root().get(), o->ClipPath));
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
      ++marked_;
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
      Mark(o->Home);
      for (TSwfObject* s : o->Scope) Mark(s);
      for (TSwfObject* i : o->Interfaces) Mark(i);
      if (const auto& x = o->Xml) {
        for (const TSwfValue* v : {&x->Name, &x->Value, &x->NamespaceUri, &x->DocTypeDecl, &x->XmlDecl,
                                   &x->ContentType, &x->IgnoreWhite, &x->Loaded})
          MarkValue(*v);
        Mark(x->Attributes);
        Mark(x->ChildNodes);
        Mark(x->Parent);
        for (TSwfObject* k : x->Kids) Mark(k);
      }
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
  // Between frames no action runs: every value lives in a root. An arena past the bound is
  // swept to learn whether the film keeps that much.
  if (depth_ != 0 || !frames_.empty()) return;
  if (objects_.size() < nextSweep_ && grown_ < kSweepGrowth && objects_.size() <= kMaxObjects) return;
  Sweep();
}

bool TSwfMachine::SweepRunning() {
  // A sweep here frees only what the innermost running actions made. When that is less than
  // half of what came since the last sweep (a short function called in a loop), the actions
  // around them sweep once it has returned, unless the arena is nearly full.
  const size_t size = objects_.size();
  const size_t floor = frames_.empty() ? 0 : std::min(frames_.back().Floor, size);
  if (size < kFullArena && size > swept_ && (size - floor) * 2 < size - swept_) return true;
  return Sweep();
}

bool TSwfMachine::Sweep() {
  grown_ = 0;
  cells_ = 0;
  strings_ = 0;
  marked_ = 0;
  markedClips_.clear();
  for (auto& o : objects_) o->Marked = false;
  spare_->Marked = true;
  Mark(global_);
  for (TSwfObject* o : {objectProto_, functionProto_, arrayProto_, stringProto_, numberProto_,
                        booleanProto_, clipProto_, soundProto_, colorProto_, dateProto_, videoProto_,
                        pointProto_, pointCtor_, rectProto_, rectCtor_, cxformProto_, cxformCtor_,
                        matrixProto_, matrixCtor_, transformProto_, transformCtor_,
                        xmlNodeProto_, xmlProto_,
                        keyObject_, mouseObject_, stageObject_, cameraObject_, microphoneObject_, fieldProto_, formatProto_, selectionObject_,
                        buttonProto_})
    Mark(o);
  // The bitmap and filter classes the built-ins make objects of.
  Mark(bitmapProto_);
  Mark(bitmapCtor_);
  for (TSwfObject* o : filterProtos_) Mark(o);
  for (TSwfObject* o : textRoots_) Mark(o);
  if (p_.Root()) MarkClip(*p_.Root());
  for (auto& [n, level] : p_.Levels())
    if (level.Clip) MarkClip(*level.Clip);
  p_.Pending().Any([&](const TSwfFilm::TPending& pending) {
    if (auto clip = pending.Clip.lock()) MarkClip(*clip);
    return false;
  });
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
  // What the running actions hold: their contexts (a with-block's object is in the scope
  // chain), the values kept aside, the calls and throws under way.
  for (const TFrame& f : frames_) {
    const TCtx& c = *f.Ctx;
    MarkValue(c.This);
    for (TSwfObject* o : c.Scope) Mark(o);
    for (auto& v : c.Regs) MarkValue(v);
    Mark(c.Activation);
    MarkValue(c.Result);
    // A removed clip the actions still act on keeps its variables.
    if (c.Keep) MarkClip(*c.Keep);
  }
  for (auto& v : held_) MarkValue(v);
  MarkValue(running_);
  MarkValue(thrownValue_);
  MarkValue(watchThrow_);
  for (auto& v : virtualCalls_) Mark(v.Self);
  MarkReached();
  // The bounds count what the roots reach; what the innermost running actions found made is
  // kept besides (its callers may hold it), uncounted, but for the contexts of calls that
  // ended, which no code holds.
  const size_t live = marked_, cells = cells_, strings = strings_;
  const size_t floor = frames_.empty() ? 0 : std::min(frames_.back().Floor, objects_.size());
  for (size_t i = 0; i < floor; ++i)
    if (!objects_[i]->Frame) Mark(objects_[i].get());
  MarkReached();
  markedClips_.clear();
  // Clips that are gone but still named by a value keep only their object. The running
  // actions' floors move down with what was made before them.
  size_t kept = 0, frame = 0;
  for (size_t i = 0; i < objects_.size(); ++i) {
    while (frame < frames_.size() && frames_[frame].Floor <= i) frames_[frame++].Floor = kept;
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
  while (frame < frames_.size()) frames_[frame++].Floor = kept;
  objects_.resize(kept);
  swept_ = kept;
  // Paid for by growth: the next sweep waits for half as many again (past the bound, at least
  // a step more, so that a full arena is not swept at every action).
  size_t next = kept + std::max(kept / 2, kSweepStep);
  if (next > kFullArena) next = std::max(kFullArena, kept + kSweepStep);
  nextSweep_ = next;
  if (strings > kMaxLiveStringBytes) {
    p_.Halt("its values hold more than 64 MB of text");
    return false;
  }
  if (cells > kMaxLiveCells) {
    p_.Halt("it holds more than " + std::to_string(kMaxLiveCells) + " elements and members");
    return false;
  }
  if (live > kMaxObjects) {
    const std::string why = "it holds more than " + std::to_string(kMaxObjects) + " objects";
    if (p_.ScriptsRunning() > 0)
      p_.StopScript(why, true);
    else
      p_.Halt(why);
    return false;
  }
  return true;
}

}  // namespace zel
