// The global classes Flash 8-10 gives every film beyond the families of their own files, and
// the natives of AS2 classes' corners (ASnative(2, 0): whether the running function is new's).

#include "engine/movie/swf/avm/SwfClass.h"
#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// A colour transform's members as its prototype lists them, oldest first, with their place
// among its numbers (rgb last, computed).
constexpr std::pair<const char*, int> kCxformProtoMembers[] = {
    {"alphaMultiplier", 3}, {"redMultiplier", 0}, {"greenMultiplier", 1}, {"blueMultiplier", 2},
    {"alphaOffset", 7},     {"redOffset", 4},     {"greenOffset", 5},     {"blueOffset", 6},
    {"rgb", 8},
};

// Classes of devices and services the player has none of: their methods do nothing.
struct TStubClass {
  // Name of the global property the stub constructor is stored under.
  const char* Name;
  std::vector<const char*> Statics, Methods;  // in the order Flash makes them
};

// Each entry becomes a global constructor whose prototype gets one native per name in Methods,
// each returning undefined.
const TStubClass kStubClasses[] = {
    {"Video", {}, {"attachVideo", "clear"}},
};

// Each mode becomes a hidden, read-only string on System.IME whose value is its own name.
const char* const kImeModes[] = {"UNKNOWN", "KOREAN", "JAPANESE_KATAKANA_HALF", "JAPANESE_KATAKANA_FULL",
                                 "JAPANESE_HIRAGANA", "CHINESE", "ALPHANUMERIC_HALF", "ALPHANUMERIC_FULL"};

}  // namespace

// Builds a native constructor and a fresh plain prototype linked both ways, and stores the
// constructor on holder as a hidden member, replacing any member of that name; the caller reaches
// the prototype through the returned function.
TSwfObject* TSwfMachine::StubClass(TSwfObject* holder, const char* name, TSwfNativeFn ctor) {
  TSwfObject* f = NewNative(TSwfNativeRef{0, ctor});
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  f->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
  proto->Props[Key("constructor")] = {Obj(f), kMemberHidden};
  holder->Props[Key(name)] = {Obj(f), kMemberHidden};
  return f;
}

// Turns a plain object stored on holder into a function that carries copies of its members and has
// a new prototype; it does nothing if the member is missing, is not an object, is null or is
// already a function.
void TSwfMachine::ObjectToClass(TSwfObject* holder, const char* name) {
  auto it = holder->Props.find(Key(name));
  if (it == holder->Props.end() || it->second.V.T != TSwfValue::Object || !it->second.V.O) return;
  TSwfObject* was = it->second.V.O;
  if (was->Kind == TSwfObject::Function) return;
  TSwfObject* f = NewNative(TSwfNativeRef{0, &TGlobalsLib::Nothing});
  for (auto m = was->Props.begin(); m != was->Props.end(); ++m)
    f->Props.emplace(TSwfKey(m->first, was->Props.Shown(m)), m->second);
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  f->Props[Key("prototype")] = {Obj(proto), kMemberHidden};
  proto->Props[Key("constructor")] = {Obj(f), kMemberHidden};
  // Only the value is swapped, so the holder keeps the flags it had for this name.
  it->second.V = Obj(f);
}

void TSwfMachine::MakeGlobalsGlobals() {
  // The native is stored with kMemberHidden, replacing the whole member; callers that need other
  // flags overwrite Flags afterwards.
  auto method = [&](TSwfObject* on, const char* name, TSwfNativeFn fn) {
    on->Props[Key(name)] = {Obj(NewNative(TSwfNativeRef{0, fn})), kMemberHidden};
  };
  // Objects of Flash that are functions too, with a prototype.
  ObjectToClass(Package(Package(global_, "flash"), "external"), "ExternalInterface");

  for (const TStubClass& cls : kStubClasses) {
    TSwfObject* f = StubClass(global_, cls.Name, &TGlobalsLib::Nothing);
    TSwfObject* proto = Get(Obj(f), "prototype").O;
    for (const char* m : cls.Methods) method(proto, m, &TGlobalsLib::Nothing);
  }
  // videoProto_ is only assigned when _global.Video is an object, so it must be read after the
  // stub classes above exist.
  if (const TSwfValue video = Get(Obj(global_), "Video"); video.T == TSwfValue::Object && video.O) {
    const TSwfValue proto = Get(video, "prototype");
    videoProto_ = proto.T == TSwfValue::Object ? proto.O : nullptr;
  }
  MakeDeviceGlobals();

  TSwfObject* access = New(TSwfObject::Plain, objectProto_);
  global_->Props[Key("Accessibility")] = {Obj(access), kMemberHidden};
  access->ProtoLocked = true;
  for (const char* m : {"isActive", "sendEvent", "updateProperties"}) {
    // isActive answers false; sendEvent and updateProperties answer undefined.
    method(access, m, m[0] == 'i' ? &TGlobalsLib::False : &TGlobalsLib::Nothing);
    // Flash 6 brought them: a Flash 5 film sees the object alone.
    access->Props[Key(m)].Flags = kMemberReadOnly | kSince6;
  }

  TSwfObject* error = StubClass(global_, "Error", &TGlobalsLib::ErrorCtor);
  TSwfObject* errorProto = Get(Obj(error), "prototype").O;
  // message and name have flags 0, so they stay visible, unlike the hidden members set up by
  // StubClass.
  errorProto->Props[Key("message")] = {Str("Error"), 0};
  errorProto->Props[Key("name")] = {Str("Error"), 0};
  method(errorProto, "toString", &TGlobalsLib::ErrorToString);
  // Clearing the flags drops the hidden mark that method gave it.
  errorProto->Props[Key("toString")].Flags = 0;

  // System.IME: no input method to talk to.
  if (TSwfObject* system = Get(Obj(global_), "System").T == TSwfValue::Object ? Get(Obj(global_), "System").O : nullptr) {
    TSwfObject* ime = New(TSwfObject::Plain, objectProto_);
    system->Props[Key("IME")] = {Obj(ime), kMemberHidden};
    ime->ProtoLocked = true;
    constexpr uint16_t kFixed = kMemberHiddenReadOnly;
    for (const char* mode : kImeModes) ime->Props[Key(mode)] = {Str(mode), kFixed};
    for (const char* m : {"getEnabled", "setEnabled", "getConversionMode", "setConversionMode",
                          "setCompositionString", "doConversion"}) {
      // The getters answer false; the setters and doConversion answer undefined.
      method(ime, m, m[0] == 'g' ? &TGlobalsLib::False : &TGlobalsLib::Nothing);
      ime->Props[Key(m)].Flags = kFixed;
    }
    std::vector<TSwfValue> args{Obj(ime)};
    // AsBroadcaster.initialize is called with AsBroadcaster as this and the IME object as its one
    // argument, and its result is ignored.
    Call(Get(Get(Obj(global_), "AsBroadcaster"), "initialize"), Get(Obj(global_), "AsBroadcaster"), args, nullptr, nullptr);
  }

  // flash.text.TextRenderer: the player draws text its one way.
  TSwfObject* renderer = StubClass(Package(Package(global_, "flash"), "text"), "TextRenderer", &TGlobalsLib::Nothing);
  // These two are statics on the constructor itself, not members of its prototype.
  renderer->Props[Key("displayMode")] = {Str("default"), kMemberReadOnly};
  renderer->Props[Key("maxLevel")] = {Num(4), kMemberReadOnly};
  method(renderer, "setAdvancedAntialiasingTable", &TGlobalsLib::Nothing);
  renderer->Props[Key("setAdvancedAntialiasingTable")].Flags = 0;

  // ColorTransform's members are getter/setter properties of its prototype, listed by for-in
  // before its methods.
  if (cxformProto_) {
    // concat and toString are taken out so that they can be added back after the nine accessors,
    // which lets for-in list the accessors first; a method that is absent is skipped.
    std::vector<std::pair<std::string, TSwfProp>> methods;
    for (const char* n : {"concat", "toString"}) {
      auto it = cxformProto_->Props.find(Key(n));
      if (it == cxformProto_->Props.end()) continue;
      methods.emplace_back(it->first, it->second);
      cxformProto_->Props.erase(it);
    }
    [&]<size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            TSwfProp prop;
            prop.Getter = NewNative(TSwfNativeRef{0, &TGlobalsLib::CxformGet<I>});
            prop.Setter = NewNative(TSwfNativeRef{0, &TGlobalsLib::CxformSet<I>});
            // Each accessor takes the next serial, and the tables are told of each change in turn.
            prop.Serial = nextSerial_++;
            cxformProto_->Props[Key(kCxformProtoMembers[I].first)] = prop;
            TSwfTables::Changed();
          }(),
          ...);
    }(std::make_index_sequence<std::size(kCxformProtoMembers)>());
    for (auto& [k, prop] : methods) {
      // The methods come back with flags 0 and are visible, because emplace adds them after the
      // accessors.
      prop.Flags = 0;
      cxformProto_->Props.emplace(k, prop);
    }
  }
}

// ---- instanceof, cast and implements

TSwfValue TSwfMachine::RawOwn(TSwfObject* o, const char* name) {
  // Returns an own value without running a getter, except on clips, where GetOwn is used so that
  // clip members are found too.
  if (!o) return TSwfValue{};
  auto it = o->Props.find(Key(name));
  if (it != o->Props.end()) return it->second.V;
  if (o->Kind != TSwfObject::Clip) return TSwfValue{};
  bool found = false;
  return GetOwn(o, name, found);
}

// Wraps a string, number or boolean by constructing whatever _global's String, Number or Boolean
// is at that moment; any other type gives undefined.
TSwfValue TSwfMachine::CoercedObject(const TSwfValue& v) {
  const char* cls = v.T == TSwfValue::String ? "String" : v.T == TSwfValue::Number ? "Number"
                    : v.T == TSwfValue::Boolean ? "Boolean" : nullptr;
  if (!cls) return TSwfValue{};
  // The name is looked up on _global and its prototypes (their getters run), never resolved.
  const TSwfValue self = Obj(global_);
  TSwfValue ctor;
  bool found = false;
  int guard = 0;
  // The walk stops at the first object that has the name or after 256 links. If no object has it,
  // ctor stays undefined and that value is passed to Construct.
  for (TSwfObject* o = global_; o && !found && guard < 256; o = o->Proto, ++guard) ctor = GetOwn(o, cls, found, &self);
  std::vector<TSwfValue> args{v};
  return Construct(ctor, args, nullptr);
}

bool TSwfMachine::PrimitiveClassReplaced(const TSwfValue& v) {
  // Any value that is neither a string nor a number is checked against Boolean.
  const char* cls = v.T == TSwfValue::String ? "String" : v.T == TSwfValue::Number ? "Number" : "Boolean";
  const int native = v.T == TSwfValue::String   ? NativeIdOf<&TStringLib::Ctor>()
                     : v.T == TSwfValue::Number ? NativeIdOf<&TNumberLib::NumberCtor>()
                                                : NativeIdOf<&TNumberLib::BooleanCtor>();
  auto it = global_->Props.find(Key(cls));
  if (it == global_->Props.end()) return true;
  const TSwfProp& p = it->second;
  // The built-in counts as replaced when the global is missing, is an accessor, is not an object,
  // or is a function with a different native id.
  return p.Virtual() || p.V.T != TSwfValue::Object || !p.V.O || p.V.O->Native != native;
}

bool TSwfMachine::InstanceOfAction(const TSwfValue& v, const TSwfValue& klass) {
  // A primitive is an instance of nothing; a class that is one is made an object first.
  if (v.T != TSwfValue::Object || !v.O) return false;
  // A primitive class is wrapped first, for example "x" becomes a String object, and no value is
  // an instance of such an object.
  const TSwfValue k = klass.T == TSwfValue::Object ? klass : CoercedObject(klass);
  return k.T == TSwfValue::Object && k.O && InstanceOf(v, k.O);
}

TSwfValue TSwfMachine::CastAction(const TSwfValue& v, const TSwfValue& klass) {
  // A primitive is made an object, which is no instance of the class either.
  if (v.T != TSwfValue::Object || !v.O) {
    // The wrapping still runs, for any script its constructor executes, though its result is
    // discarded.
    CoercedObject(v);
    return NullValue();
  }
  return InstanceOfAction(v, klass) ? v : NullValue();
}

void TSwfMachine::ImplementsAction(const TSwfValue& ctor, const std::vector<TSwfValue>& interfaces) {
  // Only the first call for a given prototype records interfaces, because the Implements flag is
  // set before the list is filled.
  if (ctor.T != TSwfValue::Object || !ctor.O || interfaces.empty()) return;
  const TSwfValue proto = RawOwn(ctor.O, "prototype");
  if (proto.T != TSwfValue::Object || !proto.O || proto.O->Implements) return;
  proto.O->Implements = true;
  // Each interface's prototype as it is now, the objects only.
  for (const TSwfValue& i : interfaces) {
    if (i.T != TSwfValue::Object || !i.O) continue;
    const TSwfValue p = RawOwn(i.O, "prototype");
    // Prototypes that are not objects, and clip prototypes, are left out.
    if (p.T == TSwfValue::Object && p.O && p.O->Kind != TSwfObject::Clip) proto.O->Interfaces.push_back(p.O);
  }
}

// ---- The natives

TSwfValue TSwfMachine::TGlobalsLib::ASnew(TCall& c) { return c.M.Bool(c.M.runningNew_); }

TSwfValue TSwfMachine::TGlobalsLib::Nothing(TCall&) { return TSwfValue{}; }

TSwfValue TSwfMachine::TGlobalsLib::False(TCall& c) { return c.M.Bool(false); }

// A self object is only marked as a native object when FreshObject accepts it.
TSwfValue TSwfMachine::TGlobalsLib::NativeCtor(TCall& c) {
  TSwfObject* so = c.SelfObject();
  if (c.M.FreshObject(so)) so->Builtin = kNativeObject;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TGlobalsLib::LockedCtor(TCall& c) {
  TSwfObject* so = c.SelfObject();
  // A call made without new, where self is _global, never locks _global.
  if (so && so != c.M.global_) so->ProtoLocked = true;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TGlobalsLib::ErrorCtor(TCall& c) {
  // An undefined or missing first argument leaves message as the prototype's "Error".
  if (c.SelfObject() && !c.Args.empty() && c.Arg(0).T != TSwfValue::Undefined) c.M.Set(c.Self, "message", c.Arg(0));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TGlobalsLib::ErrorToString(TCall& c) {
  // The message as it is, whatever its type.
  return c.M.Get(c.Self, "message");
}

template <size_t I>
TSwfValue TSwfMachine::TGlobalsLib::CxformGet(TCall& c) {
  TSwfValue out;
  // The member's place among the colour transform's numbers is taken from the second field of
  // table entry I.
  c.M.CxformGet(c.SelfObject(), kCxformProtoMembers[I].second, out);
  return out;
}

template <size_t I>
TSwfValue TSwfMachine::TGlobalsLib::CxformSet(TCall& c) {
  TSwfObject* so = c.SelfObject();
  // The value is written only to an object holding exactly eight numbers, and GeomSet receives the
  // member's name rather than its place.
  if (so && so->Elems.size() == 8) c.M.GeomSet(so, kCxformProtoMembers[I].first, c.Arg(0));
  return TSwfValue{};
}

}  // namespace zel
