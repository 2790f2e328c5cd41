// The object model's built-ins: addProperty, hasOwnProperty, isPropertyEnumerable,
// isPrototypeOf, toLocaleString, ASSetPropFlags, and ASnative/ASSetNative that hand out
// built-ins by number.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// Built-ins by their family and index, as ASnative numbers them.
struct TNativeNumber {
  int Family, Index, Id;
};
constexpr TNativeNumber kNativeNumbers[] = {
    {2, 0, kGlobalsASnew},
    {103, 0, kDateGetFullYear}, {103, 2, kDateGetMonth},    {103, 3, kDateGetDate},
    {103, 4, kDateGetDay},      {103, 5, kDateGetHours},    {103, 6, kDateGetMinutes},
    {103, 7, kDateGetSeconds},  {103, 8, kDateGetMilliseconds}, {103, 16, kDateGetTime},
    {200, 0, kMathAbs},   {200, 1, kMathMin},    {200, 2, kMathMax},    {200, 3, kMathSin},
    {200, 4, kMathCos},   {200, 5, kMathAtan2},  {200, 6, kMathTan},    {200, 7, kMathExp},
    {200, 8, kMathLog},   {200, 9, kMathSqrt},   {200, 10, kMathRound}, {200, 11, kMathRandom},
    {200, 12, kMathFloor}, {200, 13, kMathCeil}, {200, 14, kMathAtan},  {200, 15, kMathAsin},
    {200, 16, kMathAcos}, {200, 17, kMathPow},
};

int NativeNumbered(int family, int index) {
  for (const auto& n : kNativeNumbers)
    if (n.Family == family && n.Index == index) return n.Id;
  // Math's family answers any other number with a function that reads two numbers and gives NaN.
  if (family == 200 && index >= 0) return kMathNoSuch;
  return kNone;
}

}  // namespace

void TSwfMachine::MakePropsGlobals() {
  Method(global_, "ASSetPropFlags", kPropsSetFlags);
  Method(global_, "ASnative", kPropsASnative);
  Method(global_, "ASSetNative", kPropsASSetNative);
  // Built-ins that came with later players are none to older films.
  auto since = [&](TSwfObject* on, const char* name, uint16_t bits) {
    if (!on) return;
    auto it = on->Props.find(Key(name));
    if (it != on->Props.end()) it->second.Flags |= bits;
  };
  auto member = [&](TSwfObject* on, const char* name) -> TSwfObject* {
    auto it = on->Props.find(Key(name));
    return it != on->Props.end() && it->second.V.T == TSwfValue::Object ? it->second.V.O : nullptr;
  };
  since(global_, "Function", TSwfProp::kVersion6);
  since(global_, "flash", TSwfProp::kVersion8);
  since(member(global_, "TextField"), "prototype", TSwfProp::kVersion6);
  since(member(global_, "TextField"), "StyleSheet", TSwfProp::kVersion7);
  since(member(global_, "AsBroadcaster"), "prototype", TSwfProp::kVersion6);
}

TSwfValue TSwfMachine::PropsNative(int id, TNative& c) {
  const uint8_t version = p_.Version();
  switch (id) {
    case kPropsAddProperty: {
      TSwfObject* o = c.So;
      const std::string name = ToString(c.Arg(0));
      const TSwfValue getter = c.Arg(1), setter = c.Arg(2);
      auto isFunction = [](const TSwfValue& v) {
        return v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Function;
      };
      if (!o || name.empty() || !isFunction(getter) || !(isFunction(setter) || setter.T == TSwfValue::Null))
        return Bool(false);
      const std::string key = Key(name);
      auto it = o->Props.find(key);
      if (it == o->Props.end()) {
        if (o->Props.size() >= TSwfFilm::kMaxVariables) {
          p_.StopScript("an object with more than " + std::to_string(TSwfFilm::kMaxVariables) + " members", true);
          return Bool(false);
        }
        if (!Work(1, key.size())) return Bool(false);
        it = o->Props.emplace(key, TSwfProp{}).first;
      } else if (!it->second.SeenBy(version)) {
        it->second = TSwfProp{};
      }
      // A value the member held stays, told to watchers and read within its own calls.
      TSwfProp& prop = it->second;
      prop.Getter = getter.O;
      prop.Setter = isFunction(setter) ? setter.O : nullptr;
      prop.Serial = nextSerial_++;
      return Bool(true);
    }
    case kPropsHasOwnProperty:
      return Bool(c.So && !c.Args.empty() && HasOwn(c.So, ToString(c.Arg(0))));
    case kPropsIsPropertyEnumerable: {
      if (!c.So || c.Args.empty()) return Bool(false);
      const std::string name = ToString(c.Arg(0));
      auto it = c.So->Props.find(Key(name));
      if (it != c.So->Props.end()) return Bool(!(it->second.Flags & TSwfProp::kDontEnum));
      return Bool(c.So->Kind != TSwfObject::Plain && HasOwn(c.So, name));
    }
    case kPropsToLocaleString: {
      // The object's own toString, whatever it is.
      std::vector<TSwfValue> none;
      return Call(Get(c.Self, "toString"), c.Self, none, nullptr, c.Target);
    }
    case kPropsIsPrototypeOf: {
      const TSwfValue v = c.Arg(0);
      if (!c.So || v.T != TSwfValue::Object || !v.O) return Bool(false);
      int guard = 0;
      for (TSwfObject* o = v.O->Proto; o && guard < 256; o = o->Proto, ++guard)
        if (o == c.So) return Bool(true);
      return Bool(false);
    }
    case kPropsSetFlags: {
      // ASSetPropFlags(object, names, set, clear): names a list, a comma-separated string or
      // null for every member.
      TSwfObject* o = c.Arg(0).T == TSwfValue::Object ? c.Arg(0).O : nullptr;
      if (!o) return TSwfValue{};
      const uint16_t set = static_cast<uint16_t>(ClampInt(c.Num(2)));
      const uint16_t clear = static_cast<uint16_t>(ClampInt(c.Num(3)));
      auto apply = [&](TSwfProp& prop) { prop.Flags = static_cast<uint16_t>((prop.Flags & ~clear) | set); };
      const TSwfValue names = c.Arg(1);
      // Flags on a dense array's elements make them members of their own.
      const bool elements = o->Kind == TSwfObject::Array && !o->Sparse && !o->Elems.empty();
      if (names.T == TSwfValue::Null) {
        if (elements && !MakeSparse(o)) return TSwfValue{};
        if (!Work(o->Props.size(), 0)) return TSwfValue{};
        for (auto& [k, prop] : o->Props) apply(prop);
        return TSwfValue{};
      }
      std::vector<std::string> list;
      if (names.T == TSwfValue::Object && names.O && names.O->Kind == TSwfObject::Array) {
        std::vector<TSwfValue> scratch;
        const std::vector<TSwfValue>* elems = nullptr;
        if (!Elements(names.O, scratch, elems)) return TSwfValue{};
        const std::vector<TSwfValue> given = *elems;
        if (!Work(given.size(), 0)) return TSwfValue{};
        for (auto& v : given) list.push_back(Key(ToString(v)));
      } else {
        const std::string text = ToString(names);
        if (!Work(0, text.size())) return TSwfValue{};
        size_t at = 0;
        while (at <= text.size()) {
          size_t e = text.find(',', at);
          if (e == std::string::npos) e = text.size();
          list.push_back(Key(text.substr(at, e - at)));
          at = e + 1;
        }
      }
      if (elements)
        for (const std::string& n : list)
          if (size_t i; IsIndex(n, i) && i < o->Elems.size()) {
            if (!MakeSparse(o)) return TSwfValue{};
            break;
          }
      for (const std::string& n : list) {
        if (n == Key("__proto__") && !o->Props.count(n)) {
          // The prototype link is no member, but its read-only bit is set and cleared too.
          if (set & 4) o->ProtoLocked = true;
          if (clear & 4) o->ProtoLocked = false;
          continue;
        }
        auto it = o->Props.find(n);
        if (it != o->Props.end()) apply(it->second);
      }
      return TSwfValue{};
    }
    case kPropsASnative: {
      const int fn = NativeNumbered(ClampInt(c.Num(0)), ClampInt(c.Num(1)));
      return fn == kNone ? TSwfValue{} : Obj(NewNative(fn));
    }
    case kPropsASSetNative: {
      // The built-ins of a family put on the object under comma-separated names, numbered
      // from the first given.
      TSwfObject* o = c.Arg(0).T == TSwfValue::Object ? c.Arg(0).O : nullptr;
      const int family = ClampInt(c.Num(1));
      const std::string names = ToString(c.Arg(2));
      int index = ClampInt(c.Num(3));
      if (!o || !p_.Working() || !Work(0, names.size())) return TSwfValue{};
      size_t at = 0;
      while (at <= names.size()) {
        size_t e = names.find(',', at);
        if (e == std::string::npos) e = names.size();
        const std::string name = names.substr(at, e - at);
        const int fn = NativeNumbered(family, index);
        if (!name.empty() && fn != kNone) Set(c.Arg(0), name, Obj(NewNative(fn)));
        ++index;
        at = e + 1;
      }
      return TSwfValue{};
    }
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
