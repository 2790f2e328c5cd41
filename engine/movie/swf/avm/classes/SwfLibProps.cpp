// The object model's built-ins: addProperty, hasOwnProperty, isPropertyEnumerable,
// isPrototypeOf, toLocaleString, ASSetPropFlags, and ASnative/ASSetNative that hand out
// built-ins by number.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

using TLib = TSwfMachine::TPropsLib;

// Object.prototype in Flash's order, numbered as family 101; the reflection came with Flash 6.
constexpr TSwfMember kObjectProto[] = {
    MethodRow("watch", &TSwfMachine::TObjectLib::Watch, kMemberHiddenFixed | kSince6, 101, 0),
    MethodRow("unwatch", &TSwfMachine::TObjectLib::Unwatch, kMemberHiddenFixed | kSince6, 101, 1),
    MethodRow("addProperty", &TLib::AddProperty, kMemberHiddenFixed | kSince6, 101, 2),
    MethodRow("valueOf", &TSwfMachine::TObjectLib::ValueOf, kMemberHiddenFixed, 101, 3),
    MethodRow("toString", &TSwfMachine::TObjectLib::ToString, kMemberHiddenFixed, 101, 4),
    MethodRow("hasOwnProperty", &TLib::HasOwnProperty, kMemberHiddenFixed | kSince6, 101, 5),
    MethodRow("isPrototypeOf", &TLib::IsPrototypeOf, kMemberHiddenFixed | kSince6, 101, 6),
    MethodRow("isPropertyEnumerable", &TLib::IsPropertyEnumerable, kMemberHiddenFixed | kSince6, 101, 7),
    MethodRow("toLocaleString", &TLib::ToLocaleString, kMemberHiddenFixed),
};

// The object model's global functions.
constexpr TSwfMember kGlobals[] = {
    MethodRow("ASSetPropFlags", &TLib::SetPropFlags, kMemberHidden, 1, 0),
    MethodRow("ASnative", &TLib::ASnative, kMemberHidden),
    MethodRow("ASSetNative", &TLib::ASSetNative, kMemberHidden),
    MethodRow("ASSetNativeAccessor", &TLib::ASSetNativeAccessor, kMemberHidden),
    MethodRow("ASconstructor", &TLib::ASconstructor, kMemberHidden),
};

// A comma-separated list of names, each with the digit before it that hides it from older
// films; empty names keep their place.
struct TNativeName {
  std::string Name;
  uint16_t Flags = 0;
};

std::vector<TNativeName> NativeNames(const std::string& list) {
  std::vector<TNativeName> names;
  size_t at = 0;
  while (at <= list.size()) {
    size_t e = list.find(',', at);
    if (e == std::string::npos) e = list.size();
    TNativeName n;
    n.Name = list.substr(at, e - at);
    if (!n.Name.empty() && n.Name[0] >= '0' && n.Name[0] <= '9') {
      n.Flags = VersionBitsOfDigit(n.Name[0]);
      n.Name.erase(0, 1);
    }
    names.push_back(std::move(n));
    at = e + 1;
  }
  return names;
}

}  // namespace

std::span<const TSwfMember> TSwfMachine::TPropsLib::ObjectProto() { return kObjectProto; }
std::span<const TSwfMember> TSwfMachine::TPropsLib::Globals() { return kGlobals; }

void TSwfMachine::MakePropsGlobals() {
  // Built-ins that came with later players are none to older films.
  auto since = [&](TSwfObject* on, const char* name, uint16_t bits) {
    if (!on) return;
    auto it = on->Props.find(Key(name));
    if (it != on->Props.end()) it->second.Flags |= bits;
    TSwfTables::Changed();
  };
  auto member = [&](TSwfObject* on, const char* name) -> TSwfObject* {
    auto it = on->Props.find(Key(name));
    return it != on->Props.end() && it->second.V.T == TSwfValue::Object ? it->second.V.O : nullptr;
  };
  // A class's prototype Flash 5 did not have: its link to Object's is hidden too, so what is
  // made by new of it in a Flash 5 film finds nothing through it.
  auto sinceSix = [&](TSwfObject* ctor) {
    since(ctor, "prototype", kSince6);
    if (TSwfObject* proto = ctor ? member(ctor, "prototype") : nullptr) proto->ProtoSince6 = true;
  };
  since(global_, "Function", kSince6);
  since(global_, "flash", kSince8);
  sinceSix(member(global_, "TextField"));
  since(member(global_, "TextField"), "StyleSheet", kSince7);
  sinceSix(member(global_, "AsBroadcaster"));
}

TSwfValue TSwfMachine::TPropsLib::AddProperty(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  const std::string name = m.ToString(c.Arg(0));
  const TSwfValue getter = c.Arg(1), setter = c.Arg(2);
  auto isFunction = [](const TSwfValue& v) {
    return v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Function;
  };
  if (!o || name.empty() || !isFunction(getter) || !(isFunction(setter) || setter.T == TSwfValue::Null))
    return m.Bool(false);
  // On an array a property past the elements lengthens it as setting the element would.
  int32_t index = -1;
  const bool element = o->Kind == TSwfObject::Array && IndexName(name, index);
  const std::string key = m.Key(name);
  auto it = o->Props.find(key);
  const bool made = it == o->Props.end();
  if (made) {
    if (o->Props.size() >= TSwfFilm::kMaxVariables) {
      m.p_.StopScript("an object with more than " + std::to_string(TSwfFilm::kMaxVariables) + " members", true);
      return m.Bool(false);
    }
    if (!m.Work(1, key.size())) return m.Bool(false);
    it = o->Props.emplace(key, TSwfProp{}).first;
  } else if (!it->second.SeenBy(m.p_.Version())) {
    it->second = TSwfProp{};
  }
  // A value the member held stays, told to watchers and read within its own calls.
  TSwfProp& prop = it->second;
  prop.Getter = getter.O;
  prop.Setter = isFunction(setter) ? setter.O : nullptr;
  prop.Serial = m.nextSerial_++;
  TSwfTables::Changed();
  // A member made so is assigned nothing first: a watcher is told, and its answer is the value
  // the property keeps.
  if (auto w = o->Watches.find(key); made && w != o->Watches.end() && !m.VirtualBusy(prop.Serial, o)) {
    const uint32_t serial = prop.Serial;
    std::vector<TSwfValue> args = {m.Str(name), TSwfValue{}, TSwfValue{}, w->second.Data};
    const TSwfValue fn = w->second.Fn;
    m.virtualCalls_.push_back({serial, o});
    const TSwfValue kept = m.Call(fn, c.Self, args, nullptr, m.p_.Root().get());
    m.virtualCalls_.pop_back();
    auto now = o->Props.find(key);
    if (now != o->Props.end() && now->second.Serial == serial) now->second.V = kept;
  }
  if (element && index >= m.ArrayLength(o)) m.SetArrayLength(o, static_cast<int32_t>(static_cast<uint32_t>(index) + 1u));
  return m.Bool(true);
}

TSwfValue TSwfMachine::TPropsLib::HasOwnProperty(TCall& c) {
  TSwfObject* o = c.SelfObject();
  // A primitive's own members are those of the object made of it.
  TSwfValue unused;
  if (!o) return c.M.Bool(!c.Args.empty() && c.M.PrimitiveOwn(c.Self, c.M.ToString(c.Arg(0)), unused));
  return c.M.Bool(!c.Args.empty() && c.M.HasOwn(o, c.M.ToString(c.Arg(0))));
}

TSwfValue TSwfMachine::TPropsLib::IsPropertyEnumerable(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o || c.Args.empty()) return m.Bool(false);
  const std::string name = m.ToString(c.Arg(0));
  auto it = o->Props.find(m.Key(name));
  if (it != o->Props.end()) return m.Bool(!(it->second.Flags & TSwfProp::kDontEnum));
  return m.Bool(o->Kind != TSwfObject::Plain && m.HasOwn(o, name));
}

TSwfValue TSwfMachine::TPropsLib::ToLocaleString(TCall& c) {
  // The object's own toString, whatever it is.
  std::vector<TSwfValue> none;
  return c.M.Call(c.M.Get(c.Self, "toString"), c.Self, none, nullptr, c.Target);
}

TSwfValue TSwfMachine::TPropsLib::IsPrototypeOf(TCall& c) {
  TSwfObject* self = c.SelfObject();
  const TSwfValue v = c.Arg(0);
  if (!self || v.T != TSwfValue::Object || !v.O) return c.M.Bool(false);
  int guard = 0;
  for (TSwfObject* o = v.O->Proto; o && guard < kMaxProtoDepth; o = o->Proto, ++guard)
    if (o == self) return c.M.Bool(true);
  return c.M.Bool(false);
}

TSwfValue TSwfMachine::TPropsLib::SetPropFlags(TCall& c) {
  // ASSetPropFlags(object, names, set, clear): names a list, a comma-separated string or
  // null for every member.
  TSwfMachine& m = c.M;
  TSwfObject* o = c.ArgObject(0);
  if (!o) return TSwfValue{};
  const uint16_t set = static_cast<uint16_t>(ClampInt(m.ToNumber(c.Arg(2))));
  const uint16_t clear = static_cast<uint16_t>(ClampInt(m.ToNumber(c.Arg(3))));
  TSwfTables::Changed();
  auto apply = [&](TSwfProp& prop) { prop.Flags = static_cast<uint16_t>((prop.Flags & ~clear) | set); };
  // The prototype link is no member, but its read-only and version bits are set and cleared too.
  auto applyProto = [&]() {
    if (o->Props.count(m.Key("__proto__"))) return;
    if (clear & kMemberReadOnly) o->ProtoLocked = false;
    if (set & kMemberReadOnly) o->ProtoLocked = true;
    if (clear & TSwfProp::kVersion6) o->ProtoSince6 = false;
    if (set & TSwfProp::kVersion6) o->ProtoSince6 = true;
  };
  const TSwfValue names = c.Arg(1);
  // Flags on a dense array's elements make them members of their own.
  const bool elements = o->Kind == TSwfObject::Array && !o->Sparse && !o->Elems.empty();
  if (names.T == TSwfValue::Null) {
    if (elements && !m.MakeSparse(o)) return TSwfValue{};
    if (!m.Work(o->Props.size(), 0)) return TSwfValue{};
    for (auto& [k, prop] : o->Props) apply(prop);
    applyProto();
    return TSwfValue{};
  }
  std::vector<std::string> list;
  if (names.T == TSwfValue::Object && names.O && names.O->Kind == TSwfObject::Array) {
    std::vector<TSwfValue> scratch;
    const std::vector<TSwfValue>* elems = nullptr;
    if (!m.Elements(names.O, scratch, elems)) return TSwfValue{};
    const std::vector<TSwfValue> given = *elems;
    if (!m.Work(given.size(), 0)) return TSwfValue{};
    for (auto& v : given) list.push_back(m.Key(m.ToString(v)));
  } else {
    const std::string text = m.ToString(names);
    if (!m.Work(0, text.size())) return TSwfValue{};
    size_t at = 0;
    while (at <= text.size()) {
      size_t e = text.find(',', at);
      if (e == std::string::npos) e = text.size();
      list.push_back(m.Key(text.substr(at, e - at)));
      at = e + 1;
    }
  }
  if (elements)
    for (const std::string& n : list)
      if (size_t i; IsIndex(n, i) && i < o->Elems.size()) {
        if (!m.MakeSparse(o)) return TSwfValue{};
        break;
      }
  for (const std::string& n : list) {
    if (n == m.Key("__proto__") && !o->Props.count(n)) {
      applyProto();
      continue;
    }
    auto it = o->Props.find(n);
    if (it != o->Props.end()) apply(it->second);
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TPropsLib::ASnative(TCall& c) {
  TSwfMachine& m = c.M;
  const int family = ClampInt(m.ToNumber(c.Arg(0)));
  const int index = ClampInt(m.ToNumber(c.Arg(1)));
  const TSwfNativeRef run = m.NumberedNative(family, index);
  return run.Empty() ? TSwfValue{} : m.Obj(m.NewNative(run));
}

TSwfValue TSwfMachine::TPropsLib::ASconstructor(TCall& c) {
  // A built-in by number made a class: the function with a prototype of its own.
  TSwfMachine& m = c.M;
  const TSwfNativeRef run =
      m.NumberedNative(ClampInt(m.ToNumber(c.Arg(0))), ClampInt(m.ToNumber(c.Arg(1))));
  if (run.Empty()) return TSwfValue{};
  TSwfObject* f = m.NewNative(run);
  TSwfObject* proto = m.New(TSwfObject::Plain, m.objectProto_);
  f->Props[m.Key("prototype")] = {m.Obj(proto), kMemberHidden};
  proto->Props[m.Key("constructor")] = {m.Obj(f), kMemberHidden};
  return m.Obj(f);
}

TSwfValue TSwfMachine::TPropsLib::ASSetNative(TCall& c) {
  // The built-ins of a family put on the object under comma-separated names (spaces kept),
  // numbered from the first given (0 when none); for-in lists them.
  TSwfMachine& m = c.M;
  const TSwfValue on = c.Arg(0);
  TSwfObject* o = c.ArgObject(0);
  const int family = ClampInt(m.ToNumber(c.Arg(1)));
  const std::string names = m.ToString(c.Arg(2));
  // Counted in 64 bits: the names go on past the largest index without wrapping.
  int64_t index = ClampInt(m.ToNumber(c.Arg(3)));
  if (!o || !m.p_.Working() || !m.Work(0, names.size())) return TSwfValue{};
  for (const TNativeName& n : NativeNames(names)) {
    const TSwfNativeRef run = m.NumberedNative(family, index++);
    if (n.Name.empty() || run.Empty()) continue;
    m.Set(on, n.Name, m.Obj(m.NewNative(run)));
    if (TSwfProp* prop = o->Kind == TSwfObject::Clip ? nullptr : m.SeenProp(o, m.Key(n.Name)))
      prop->Flags = static_cast<uint16_t>(prop->Flags | n.Flags);
    TSwfTables::Changed();
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TPropsLib::ASSetNativeAccessor(TCall& c) {
  // Getter/setter members from a family's numbers: each name takes two, the getter first.
  TSwfMachine& m = c.M;
  TSwfObject* o = c.ArgObject(0);
  const int family = ClampInt(m.ToNumber(c.Arg(1)));
  const std::string names = m.ToString(c.Arg(2));
  int64_t index = ClampInt(m.ToNumber(c.Arg(3)));
  if (!o || o->Kind == TSwfObject::Clip || !m.p_.Working() || !m.Work(0, names.size())) return TSwfValue{};
  for (const TNativeName& n : NativeNames(names)) {
    const TSwfNativeRef get = m.NumberedNative(family, index);
    const TSwfNativeRef set = m.NumberedNative(family, index + 1);
    index += 2;
    if (n.Name.empty() || get.Empty()) continue;
    const std::string key = m.Key(n.Name);
    auto it = o->Props.find(key);
    if (it == o->Props.end()) {
      if (o->Props.size() >= TSwfFilm::kMaxVariables || !m.Work(1, key.size())) return TSwfValue{};
      it = o->Props.emplace(key, TSwfProp{}).first;
    }
    TSwfProp& prop = it->second;
    prop = TSwfProp{};
    prop.Getter = m.NewNative(get);
    prop.Setter = set.Empty() ? nullptr : m.NewNative(set);
    prop.Serial = m.nextSerial_++;
    prop.Flags = n.Flags;
    TSwfTables::Changed();
  }
  return TSwfValue{};
}

}  // namespace zel
