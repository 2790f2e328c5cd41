// Members of objects, clips and boxed values, and variables through the scope chain.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfField.h"

#include <cstdio>
#include <ctime>
#include <unordered_set>

namespace zel {

using namespace swfm;

// Whether a name has any of the characters: a plain walk, as names are short.
static bool HasAnyOf(const std::string& s, std::string_view set) {
  for (char ch : s)
    for (char x : set)
      if (ch == x) return true;
  return false;
}

// ---- Members

TSwfObject* TSwfMachine::ProtoOf(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::String: return stringProto_;
    case TSwfValue::Number: return numberProto_;
    case TSwfValue::Boolean: return booleanProto_;
    case TSwfValue::Object: return v.O ? v.O->Proto : nullptr;
    default: return nullptr;
  }
}

void TSwfMachine::RefreshSuper(TSwfObject* super) {
  // super names what its home's prototype and constructor are when it is used, not when the
  // function began.
  TSwfObject* from = super->Home;
  super->Proto = from ? from->Proto : nullptr;
  TSwfTables::Changed();
  bool found = false;
  const TSwfValue ctor = from ? GetOwn(from, "__constructor__", found) : TSwfValue{};
  if (found)
    super->Props[Key("__constructor__")] = {ctor, kMemberHidden};
  else
    super->Props.erase(Key("__constructor__"));
}

TSwfValue TSwfMachine::GetOwn(TSwfObject* o, const std::string& name, bool& found, const TSwfValue* self) {
  found = false;
  if (!o) return TSwfValue{};
  if (o->Kind == TSwfObject::Super) RefreshSuper(o);
  if (!o->Props.empty()) {
    // A getter/setter property stands before every other kind of member.
    const std::string key = Key(name);
    if (const TSwfProp* prop = SeenProp(o, key)) {
      if (prop->Virtual()) {
        found = true;
        return CallGetter(o, key, self ? *self : Obj(o));
      }
      if (o->Kind == TSwfObject::Plain || o->Kind == TSwfObject::Function || o->Kind == TSwfObject::Boxed) {
        found = true;
        return prop->V;
      }
    }
  }
  if (o->Bitmap || o->Filter || o->Kind == TSwfObject::Clip) {
    TSwfValue v;
    if ((found = NativeMember(o, name, v))) return v;
  }
  if (o->Kind == TSwfObject::Array) {
    size_t i;
    if (name == "length") {
      found = true;
      return Num(static_cast<double>(ArrayLength(o)));
    }
    // A sparse array's elements are among its members, below.
    if (!o->Sparse && IsIndex(name, i)) {
      if (i < o->Elems.size()) {
        found = true;
        return o->Elems[i];
      }
      return TSwfValue{};
    }
  }
  if (o->Kind == TSwfObject::Clip) {
    // A variable is read without taking a share of the clip; the rest may run more.
    TSwfClip* live = LiveClipOf(o);
    if (!live) return TSwfValue{};
    auto it = live->Variables.find(Key(name));
    if (it != live->Variables.end()) {
      found = true;
      return it->second;
    }
    auto clip = LiveClip(o);
    if (!clip) return TSwfValue{};
    const int prop = ClipPropIndex(name);
    if (prop >= 0) {
      found = true;
      return p_.GetProperty(clip.get(), prop);
    }
    if (TSwfValue v; ClipTabIndex(*clip, name, nullptr, v)) {
      found = v.T != TSwfValue::Undefined;
      return v;
    }
    if (name.size() == 9 && Key(name) == Key("_lockroot")) {
      found = true;
      return Bool(clip->LockRoot);
    }
    // Children by name: a walk of the display list, paid for by its length.
    if (!p_.SpendWalk(clip->DisplayList.size())) return TSwfValue{};
    for (auto& [depth, inst] : clip->DisplayList) {
      if (inst.Name.empty() || !(Version() >= 7 ? inst.Name == name : EqualNoCase(inst.Name, name)))
        continue;
      if (inst.Clip || inst.Field || p_.IsButton(inst)) {
        found = true;
        // Buttons of films before Flash 6 are no objects: the name reaches the clip they are on.
        if (!inst.Clip && !inst.Field && p_.RootVersion() < 6) return Obj(ClipObject(*clip));
        return Obj(inst.Clip ? ClipObject(*inst.Clip) : inst.Field ? FieldObject(*inst.Field) : ButtonObject(*clip, inst));
      }
      if (p_.IsVideo(inst)) {
        found = true;
        return Obj(VideoObject(*clip, inst));
      }
      // A named shape is no object of its own: its name stands for the clip holding it.
      if (p_.PlainCharacter(inst.CharacterId)) {
        found = true;
        return Obj(ClipObject(*clip));
      }
    }
    if (EqualNoCase(name, "_parent") && clip->Parent) {
      found = true;
      return ParentValue(*clip);
    }
    if (EqualNoCase(name, "_root")) {
      found = true;
      return Obj(ClipObject(*p_.RootOf(clip.get())));
    }
    if (TSwfValue v; ClipSpecialName(*clip, name, v)) {
      found = true;
      return v;
    }
  }
  if (o->Kind == TSwfObject::Field)
    if (auto field = o->FieldRef.lock(); field && field->Owner) {
      TSwfValue v = FieldGet(*field, name, found);
      if (found) return v;
      if (FieldSpecialName(*field, name, v)) {
        found = true;
        return v;
      }
    }
  if (o->Kind == TSwfObject::Button)
    if (TSwfValue v; ButtonGet(o, name, v)) {
      found = v.T != TSwfValue::Undefined;
      return v;
    }
  // Plain objects were searched above.
  const bool searched = o->Kind == TSwfObject::Plain || o->Kind == TSwfObject::Function || o->Kind == TSwfObject::Boxed;
  if (!searched && !o->Props.empty())
    if (const TSwfProp* prop = SeenProp(o, Key(name))) {
      found = true;
      return prop->V;
    }
  if (name == "__proto__" && SeenProto(o)) {
    found = true;
    return Obj(o->Proto);
  }
  return TSwfValue{};
}

TSwfObject* TSwfMachine::SeenProto(TSwfObject* o) const {
  // Flash 5 had no Function class: its films find nothing through a function's prototype
  // until the link's flag is cleared.
  return o->ProtoSince6 && Version() < 6 ? nullptr : o->Proto;
}

TSwfValue TSwfMachine::ConversionMethod(const TSwfValue& on, const char* name) {
  // A conversion asks the object's own chain for its method; __resolve is not asked.
  const bool was = std::exchange(resolving_, false);
  TSwfValue fn = Get(on, name);
  resolving_ = was;
  return fn;
}

TSwfValue TSwfMachine::Get(const TSwfValue& on, const std::string& name) {
  if ((on.T == TSwfValue::String || on.T == TSwfValue::Number || on.T == TSwfValue::Boolean) &&
      PrimitiveClassReplaced(on)) {
    // The primitive is made an object by whatever its class's name now holds.
    const TSwfValue boxed = CoercedObject(on);
    return boxed.T == TSwfValue::Object && boxed.O ? Get(boxed, name) : TSwfValue{};
  }
  bool found = false;
  if (TSwfValue own; PrimitiveOwn(on, name, own)) return own;
  if (on.T == TSwfValue::Object && on.O) {
    TSwfObject* o = on.O;
    // super's members run with the object it stands for as this.
    const TSwfValue self = o->Kind == TSwfObject::Super ? o->Prim : on;
    if (o->Kind == TSwfObject::Super) {
      RefreshSuper(o);
      o = o->Proto;
    } else {
      TSwfValue v = GetOwn(o, name, found);
      if (found) return v;
      o = SeenProto(o);
    }
    for (int guard = 0; o; o = SeenProto(o), ++guard) {
      if (guard == kMaxProtoDepth) {
        // A chain this long goes round in a circle: the player gives the script up.
        p_.StopScript("a prototype chain deeper than " + std::to_string(kMaxProtoDepth), false);
        return TSwfValue{};
      }
      // A clip or a field lends nothing as a prototype, nor does what lies past it.
      if (o->Kind == TSwfObject::Clip || o->Kind == TSwfObject::Field) break;
      TSwfValue v = GetOwn(o, name, found, &self);
      if (found) return v;
      if (GeomGet(o, on, name, v)) return v;
      if (ClassGet(o, on, name, v)) return v;
    }
    return resolving_ ? Resolve(on, name) : TSwfValue{};
  }
  int guard = 0;
  for (TSwfObject* o = ProtoOf(on); o && guard < 256; o = o->Proto, ++guard) {
    TSwfValue v = GetOwn(o, name, found, &on);
    if (found) return v;
  }
  return TSwfValue{};
}

bool TSwfMachine::PrimitiveOwn(const TSwfValue& v, const std::string& name, TSwfValue& out) {
  if (v.T != TSwfValue::String && v.T != TSwfValue::Number && v.T != TSwfValue::Boolean) return false;
  if (v.T == TSwfValue::String && name == "length") {
    out = Num(TextLength(v.S, Version()));
    return true;
  }
  // The object new makes is told its constructor: by both names before Flash 7.
  const bool v7 = Version() >= 7;
  auto is = [&](const char* n) { return v7 ? name == n : EqualNoCase(name, n); };
  if (!is("__constructor__") && (v7 || !is("constructor"))) return false;
  const char* cls = v.T == TSwfValue::String ? "String" : v.T == TSwfValue::Number ? "Number" : "Boolean";
  auto it = global_->Props.find(Key(cls));
  out = it != global_->Props.end() && !it->second.Virtual() ? it->second.V : TSwfValue{};
  return true;
}

void TSwfMachine::Set(const TSwfValue& on, const std::string& name, const TSwfValue& value) {
  if (on.T != TSwfValue::Object || !on.O) return;
  TSwfObject* o = on.O;
  if (o->Kind == TSwfObject::Super) return;
  if (!o->Watches.empty()) {
    const std::string key = Key(name);
    auto w = o->Watches.find(key);
    if (w != o->Watches.end()) {
      // A watcher and the property it watches nest as one: within the watcher the
      // assignment is plain as a getter/setter's own would be.
      const TSwfProp* own = SeenProp(o, key);
      const uint32_t serial = own && own->Virtual() ? own->Serial : w->second.Serial;
      if (!VirtualBusy(serial, o)) {
        // The watcher gets the name, the old and new values and its data; what it returns is kept.
        std::vector<TSwfValue> args = {Str(name), StoredValue(on, name), value, w->second.Data};
        const TSwfValue fn = w->second.Fn;
        virtualCalls_.push_back({serial, o});
        thrown_ = false;
        TSwfValue kept = Call(fn, on, args, nullptr, p_.Root().get());
        virtualCalls_.pop_back();
        if (thrown_) {
          thrown_ = false;
          watchThrew_ = true;
          watchThrow_ = kept;
          kept = TSwfValue{};
        }
        Assign(on, name, kept);
        return;
      }
    }
  }
  Assign(on, name, value);
}

void TSwfMachine::Assign(const TSwfValue& on, const std::string& name, const TSwfValue& value) {
  TSwfObject* o = on.O;
  if (o->Kind == TSwfObject::Array || o->Kind == TSwfObject::Clip || o->Kind == TSwfObject::Field) {
    // A getter/setter property, the object's own or its prototypes', takes the value before
    // the elements, variables and fields do.
    const std::string key = Key(name);
    const TSwfProp* own = SeenProp(o, key);
    TSwfObject* holder = own ? (own->Virtual() ? o : nullptr) : VirtualOnProtos(o, key);
    if (holder) {
      CallSetter(holder, key, on, value);
      return;
    }
  }
  if (o->Kind == TSwfObject::Array) {
    if (name == "length") {
      SetArrayLength(o, ToInt32(value));
      return;
    }
    int32_t index;
    if (IndexName(name, index) || (Version() < 7 && DecimalIndexName(name, index))) {
      if (!o->Sparse) {
        size_t i;
        const bool element = IsIndex(name, i);
        if (element && i < o->Elems.size()) {
          o->Elems[i] = value;
          return;
        }
        // The next element, while no other member was made since the elements, stays dense.
        if (element && i == o->Elems.size() && o->Props.empty() && i < kMaxArray) {
          if (!Work(1, 0)) return;
          o->Elems.push_back(value);
          return;
        }
        if ((element || index >= ArrayLength(o)) && !MakeSparse(o)) return;
      }
      if (o->Sparse) {
        // A member like any other; the length follows an index at or past it.
        const TSwfKey key = Key(name);
        bool made = false;
        auto it = o->Props.find(key);
        if (it != o->Props.end()) {
          TSwfProp& prop = it->second;
          if (!prop.SeenBy(p_.Movie().Version))
            prop = TSwfProp{value, 0};
          else if (!(prop.Flags & TSwfProp::kReadOnly))
            prop.V = value;
        } else {
          if (o->Props.size() >= TSwfFilm::kMaxVariables) {
            p_.StopScript("an object with more than " + std::to_string(TSwfFilm::kMaxVariables) + " members", true);
            return;
          }
          ++grown_;
          p_.Spend();
          o->Props.emplace(key, TSwfProp{value, 0});
          made = true;
        }
        if (index >= o->Length) SetArrayLength(o, static_cast<int32_t>(static_cast<uint32_t>(index) + 1u));
        if (made) TryDense(o);
        return;
      }
    }
  }
  if ((o->Bitmap || o->Filter || o->Kind == TSwfObject::Clip) && NativeSet(o, name, value)) return;
  // A variable set again under a plain name (no property, tabIndex or _lockroot, no path) is
  // written without taking a share of its clip.
  if (o->Kind == TSwfObject::Clip && !name.empty() && name[0] != '_' && name.size() != 8 && !HasAnyOf(name, ":.")) {
    if (TSwfClip* live = LiveClipOf(o)) {
      auto it = live->Variables.find(Key(name));
      if (it != live->Variables.end()) {
        it->second = value;
        if (it->second.S.size() > TSwfFilm::kMaxString) it->second.S = it->second.S.substr(0, TSwfFilm::kMaxString);
        return;
      }
    }
  }
  if (o->Kind == TSwfObject::Clip) {
    auto clip = LiveClip(o);
    if (!clip) return;
    const int prop = ClipPropIndex(name);
    if (prop >= 0) {
      p_.SetProperty(clip.get(), prop, value);
      return;
    }
    if (TSwfValue unused; ClipTabIndex(*clip, name, &value, unused)) return;
    if (name.size() == 9 && Key(name) == Key("_lockroot")) {
      clip->LockRoot = ToBool(value);
      return;
    }
    // A new member costs a unit, as what a script keeps must grow no faster than its budget;
    // a variable set again costs no more than its action.
    if (!HasAnyOf(name, ":.")) {
      auto it = clip->Variables.find(Key(name));
      if (it != clip->Variables.end()) {
        it->second = value;
        if (it->second.S.size() > TSwfFilm::kMaxString) it->second.S = it->second.S.substr(0, TSwfFilm::kMaxString);
        return;
      }
    }
    // A getter/setter on MovieClip.prototype (or above) takes what the clip has no variable for.
    if (TSwfObject* holder = o->Proto ? VirtualOnProtos(o, Key(name)) : nullptr) {
      CallSetter(holder, Key(name), on, value);
      return;
    }
    ++grown_;
    p_.Spend();
    p_.SetVar(clip.get(), name, value);
    return;
  }
  if (o->Kind == TSwfObject::Field)
    if (auto field = o->FieldRef.lock(); field && field->Owner && FieldSet(*field, name, value)) return;
  if (o->Kind == TSwfObject::Button && ButtonSet(o, name, value)) return;
  if (FormatSet(o, name, value)) return;
  if (name == "__proto__") {
    // A connection cut from its class takes no new prototype.
    if (o->ProtoLocked || (o->Builtin == kNetConnObject && !o->Proto)) return;
    // Taken as given, a circle too: the walks along a chain stop at their depth.
    TSwfObject* proto = value.T == TSwfValue::Object ? value.O : nullptr;
    o->Proto = proto;
    TSwfTables::Changed();
    // A value that is no object is kept as given (null reads back null), the chain cut.
    if (proto)
      o->Props.erase(Key(name));
    else if (o->Props.count(Key(name)) || Work(1, 0))
      o->Props[Key(name)] = {value, TSwfProp::kDontEnum};
    return;
  }
  const TSwfKey key = Key(name);
  auto it = o->Props.find(key);
  if (it != o->Props.end()) {
    TSwfProp& prop = it->second;
    if (!prop.SeenBy(p_.Version())) {
      // A member hidden from this film is as none: a new one takes its place.
      prop = TSwfProp{value, 0};
      return;
    }
    if (prop.Virtual())
      CallSetter(o, key, on, value);
    else if (!(prop.Flags & TSwfProp::kReadOnly))
      prop.V = value;
    return;
  }
  if (o->Proto && VirtualOnProtos(o, key)) {
    CallSetter(VirtualOnProtos(o, key), key, on, value);
    return;
  }
  if (GeomSet(o, name, value)) return;
  if (ClassSet(o, name)) return;
  if (o->Props.size() >= TSwfFilm::kMaxVariables) {
    p_.StopScript("an object with more than " + std::to_string(TSwfFilm::kMaxVariables) + " members", true);
    return;
  }
  ++grown_;
  p_.Spend();
  o->Props.emplace(key, TSwfProp{value, 0});
}

bool TSwfMachine::Delete(TSwfObject* o, const std::string& name) {
  if (!o) return false;
  if (o->Kind == TSwfObject::Clip) {
    auto clip = LiveClip(o);
    return clip && clip->Variables.erase(Key(name)) > 0;
  }
  if (o->Kind == TSwfObject::Array && !o->Sparse) {
    // The element leaves a hole: the array keeps its elements as members from then on.
    size_t i;
    if (IsIndex(name, i) && i < o->Elems.size() && !MakeSparse(o)) return false;
  }
  auto it = o->Props.find(Key(name));
  if (it == o->Props.end() || (it->second.Flags & TSwfProp::kDontDelete)) return false;
  o->Props.erase(it);
  return true;
}

std::vector<std::string> TSwfMachine::Keys(TSwfObject* o) {
  // In the order for-in pushes them (it lists them last first): the object's own, oldest
  // first, then each prototype's not already named.
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& k, bool listed, const std::string* shown = nullptr) {
    if (seen.insert(k).second && listed) out.push_back(shown ? *shown : k);
  };
  int guard = 0;
  for (; o && guard < 256; o = SeenProto(o), ++guard) {
    auto live = o->Kind == TSwfObject::Clip ? LiveClip(o) : nullptr;
    const size_t clipNames = live ? live->Variables.size() + live->DisplayList.size() : 0;
    if (!Work(o->Elems.size() + o->Props.size() + clipNames, 0)) break;
    if (o->Kind == TSwfObject::Array)
      for (size_t i = 0; i < o->Elems.size(); ++i) add(std::to_string(i), true);
    if (o->Kind == TSwfObject::Clip) {
      if (auto clip = live) {
        for (auto& [d, inst] : clip->DisplayList)
          if ((inst.Clip || inst.Field) && !inst.Name.empty()) add(inst.Name, true);
        for (auto it = clip->Variables.begin(); it != clip->Variables.end(); ++it)
          add(it->first, true, &clip->Variables.Shown(it));
      }
    }
    // A field's tab index is listed, set or not.
    if ((o->Kind == TSwfObject::Field && !o->FieldRef.expired()) || (o->Kind == TSwfObject::Button && !o->ButtonRef.expired()))
      add("tabIndex", true);
    for (auto it = o->Props.begin(); it != o->Props.end(); ++it)
      add(it->first, !(it->second.Flags & TSwfProp::kDontEnum), &o->Props.Shown(it));
  }
  return out;
}

// ---- Getter/setter properties

TSwfProp* TSwfMachine::SeenProp(TSwfObject* o, const std::string& key) {
  auto it = o->Props.find(key);
  if (it == o->Props.end() || !it->second.SeenBy(p_.Version())) return nullptr;
  return &it->second;
}

bool TSwfMachine::VirtualBusy(uint32_t serial, TSwfObject* self) const {
  // Films before 7: within its own calls on the same object a property is a plain value,
  // whatever other calls ran between. Every film: up to a depth.
  size_t nested = 0;
  const bool once = p_.RootVersion() < 7;
  for (auto it = virtualCalls_.rbegin(); it != virtualCalls_.rend(); ++it) {
    if (it->Serial != serial) continue;
    if (once && it->Self == self) return true;
    ++nested;
  }
  return nested >= kMaxVirtualDepth;
}

TSwfValue TSwfMachine::CallGetter(TSwfObject* holder, const std::string& key, const TSwfValue& self) {
  const TSwfProp* prop = SeenProp(holder, key);
  if (!prop) return TSwfValue{};
  TSwfObject* selfObject = self.T == TSwfValue::Object ? self.O : nullptr;
  if (!prop->Getter || VirtualBusy(prop->Serial, selfObject)) return prop->V;
  const TSwfValue fn = Obj(prop->Getter);
  virtualCalls_.push_back({prop->Serial, selfObject});
  std::vector<TSwfValue> none;
  TSwfValue r = Call(fn, self, none, nullptr, p_.Root().get());
  virtualCalls_.pop_back();
  return r;
}

void TSwfMachine::CallSetter(TSwfObject* holder, const std::string& key, const TSwfValue& self,
                             const TSwfValue& value) {
  auto found = holder->Props.find(key);
  if (found == holder->Props.end()) return;
  TSwfProp* prop = &found->second;
  const uint32_t serial = prop->Serial;
  TSwfObject* selfObject = self.T == TSwfValue::Object ? self.O : nullptr;
  // Without a setter, or within its own calls, the value is only kept: what the property reads
  // back within its getter's calls.
  if (!prop->Setter || VirtualBusy(serial, selfObject)) {
    prop->V = value;
    return;
  }
  const TSwfValue fn = Obj(prop->Setter);
  virtualCalls_.push_back({serial, selfObject});
  std::vector<TSwfValue> args = {value};
  Call(fn, self, args, nullptr, p_.Root().get());
  virtualCalls_.pop_back();
  // The value is kept too, read back when the property is used within its own calls. The
  // setter may have removed or replaced the property meanwhile.
  found = holder->Props.find(key);
  if (found != holder->Props.end() && found->second.Serial == serial) found->second.V = value;
}

TSwfObject* TSwfMachine::VirtualOnProtos(TSwfObject* o, const std::string& key) {
  int guard = 0;
  // A plain member nearer on the chain does not hide the setter, nor do the version-7 bits:
  // the assignment finds it.
  const uint8_t version = Version();
  for (TSwfObject* q = o->Proto; q && guard < 256; q = q->Proto, ++guard)
    if (auto it = q->Props.find(key); it != q->Props.end() && it->second.Virtual() && it->second.SetterSeenBy(version))
      return q;
  return nullptr;
}

TSwfValue TSwfMachine::StoredValue(const TSwfValue& on, const std::string& name) {
  if (on.T != TSwfValue::Object || !on.O) return Get(on, name);
  const std::string key = Key(name);
  int guard = 0;
  for (TSwfObject* o = on.O; o && guard < 256; o = o->Proto, ++guard) {
    if (const TSwfProp* prop = SeenProp(o, key)) return prop->V;
    // Built-in members (a clip's _x, a field's text, an array's length) keep no value.
    size_t i;
    if (o->Kind == TSwfObject::Array && !o->Sparse && IsIndex(name, i)) return i < o->Elems.size() ? o->Elems[i] : TSwfValue{};
    if (o->Kind == TSwfObject::Clip)
      if (auto clip = o->ClipRef.lock()) {
        auto it = clip->Variables.find(key);
        if (it != clip->Variables.end()) return it->second;
      }
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::Resolve(const TSwfValue& on, const std::string& name) {
  static const std::string kResolve = "__resolve";
  if (on.T != TSwfValue::Object || !on.O || EqualNoCase(name, kResolve)) return TSwfValue{};
  // The first __resolve that is an object answers: a function is asked, anything else
  // answers undefined; values that are no objects (and clips) are passed over.
  const std::string key = Key(kResolve);
  int guard = 0;
  for (TSwfObject* o = on.O->Kind == TSwfObject::Super ? on.O->Proto : on.O; o && guard < 256;
       o = SeenProto(o), ++guard) {
    TSwfValue handler;
    if (const TSwfProp* prop = SeenProp(o, key)) {
      if (prop->Virtual()) continue;
      handler = prop->V;
    } else if (o->Kind == TSwfObject::Clip) {
      bool found = false;
      handler = GetOwn(o, kResolve, found);
    }
    if (handler.T != TSwfValue::Object || !handler.O || handler.O->Kind == TSwfObject::Clip) continue;
    if (handler.O->Kind != TSwfObject::Function) return TSwfValue{};
    std::vector<TSwfValue> args = {Str(name)};
    return Call(handler, on, args, nullptr, p_.Root().get());
  }
  return TSwfValue{};
}

bool TSwfMachine::Owns(TSwfObject* o, const std::string& name) {
  if (!o) return false;
  if (SeenProp(o, Key(name))) return true;
  // Elements, clip variables and children, fields' members: no getter runs for these.
  if (o->Kind == TSwfObject::Plain || o->Kind == TSwfObject::Function) return name == "__proto__" && o->Proto;
  // A field answers _parent for its clip but keeps none: set in a with on it, the name goes on.
  if (o->Kind == TSwfObject::Field && EqualNoCase(name, "_parent")) return false;
  bool found = false;
  GetOwn(o, name, found);
  return found;
}

bool TSwfMachine::HasOwn(TSwfObject* o, const std::string& name) {
  if (!o) return false;
  // Members hidden from the film's version still count as the object's own.
  if (o->Props.count(Key(name))) return true;
  // A clip's properties, the clips it holds and the names it answers for others are no
  // members of its own: its variables are.
  if (o->Kind == TSwfObject::Clip) {
    auto clip = LiveClip(o);
    return clip && clip->Variables.find(Key(name)) != clip->Variables.end();
  }
  if (o->Kind == TSwfObject::Field && FieldBuiltinName(name)) return false;
  bool found = false;
  GetOwn(o, name, found);
  return found;
}

bool TSwfMachine::Work(size_t elements, size_t bytes) {
  grown_ += elements;
  return p_.SpendWork(elements, bytes);
}

size_t TSwfMachine::Find(const std::string& s, const std::string& what, size_t from, bool last) {
  const size_t n = s.size(), m = what.size();
  if (m == 0) return last ? std::min(from, n) : from <= n ? from : std::string::npos;
  if (m > n) return std::string::npos;
  const size_t lastStart = n - m;
  // A plain search, paid for as it goes: a film cannot make it quadratic for free.
  size_t walked = 0;
  auto at = [&](size_t i, bool& stop) {
    walked += m;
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
      const void* first = std::memchr(s.data() + i, what[0], lastStart - i + 1);
      if (!first) break;
      i = static_cast<size_t>(static_cast<const char*>(first) - s.data());
      if (at(i, stop)) {
        found = i;
        break;
      }
    }
  } else {
    for (size_t i = std::min(from, lastStart) + 1; i-- > 0 && !stop;)
      if (s[i] == what[0] && at(i, stop)) {
        found = i;
        break;
      }
  }
  if (stop || !p_.SpendWork(0, walked)) return std::string::npos;
  return found;
}

// ---- Variables

bool TSwfMachine::SpecialName(TCtx& c, const std::string& name, TSwfValue& out) {
  if (name.empty() || (name[0] != '_' && name[0] != 't' && name[0] != 'T')) return false;
  if (name.find_first_of("./:") != std::string::npos) return false;
  if (EqualNoCase(name, "this")) {
    // A film may set a variable named "this": the innermost scope (the timeline, or the
    // function's locals) holds it.
    if (TSwfObject* inner = c.Innermost()) {
      bool found = false;
      out = GetOwn(inner, name, found);
      if (found && out.T != TSwfValue::Undefined) return true;
    }
    out = c.This.T == TSwfValue::Undefined && c.Target && !c.BareThis ? Obj(ClipObject(*c.Target)) : c.This;
    return true;
  }
  if (EqualNoCase(name, "_root")) {
    out = Obj(ClipObject(*p_.RootOf(c.Target ? c.Target : p_.Root().get())));
    return true;
  }
  // _global came with Flash 6: before, the name is a variable as any other.
  if (EqualNoCase(name, "_global") && Version() >= 6) {
    out = Obj(global_);
    return true;
  }
  if (EqualNoCase(name, "_parent")) {
    out = c.Target && c.Target->Parent ? ParentValue(*c.Target) : TSwfValue{};
    return true;
  }
  return LevelNamed(name, out);
}

TSwfValue TSwfMachine::Read(TSwfClip& from, const std::string& name) {
  TCtx c;
  c.Target = c.Origin = &from;
  c.This = Obj(ClipObject(from));
  c.Scope.push_back(ClipObject(from));
  return GetVariable(c, name);
}

void TSwfMachine::Write(TSwfClip& from, const std::string& name, const TSwfValue& value) {
  TCtx c;
  c.Target = c.Origin = &from;
  c.This = Obj(ClipObject(from));
  c.Scope.push_back(ClipObject(from));
  SetVariable(c, name, value);
}

TSwfValue TSwfMachine::GetVariable(TCtx& c, const std::string& name) {
  TSwfValue out;
  if (SpecialName(c, name, out)) return out;
  // Slash paths ("/a/b:x", "../:x") and dotted ones ("_root.a.x", "obj.member").
  if (HasAnyOf(name, ":/.")) return PathValue(c, name);
  TSwfObject* holder = nullptr;
  return LookUp(c, name, holder);
}

TSwfObject* TSwfMachine::StandIn(TSwfObject* o, const TCtx* c) {
  // A timeline removed (and not found again by its path) leaves its names to the root's.
  if (o && o->Kind == TSwfObject::Clip && !LiveClipOf(o) && p_.Root()) {
    if (c && !c->Function && c->Origin && !Removed(c->Origin)) return ClipObject(*c->Origin);
    return ClipObject(*p_.Root());
  }
  return o;
}

TSwfValue TSwfMachine::LookUp(TCtx& c, const std::string& name, TSwfObject*& holder) {
  // Each object of the chain with its prototypes: a timeline finds MovieClip's methods.
  auto find = [&](TSwfObject* o, bool& found) {
    const TSwfValue self = Obj(o);
    TSwfValue v = GetOwn(o, name, found);
    for (int guard = 0; !found && o->Proto && guard < 256; ++guard) {
      o = o->Proto;
      v = GetOwn(o, name, found, &self);
    }
    return v;
  };
  for (auto it = c.Scope.rbegin(); it != c.Scope.rend(); ++it) {
    bool found = false;
    TSwfObject* o = StandIn(*it, &c);
    TSwfValue v = find(o, found);
    if (found) {
      holder = o;
      return v;
    }
  }
  bool found = false;
  TSwfValue v = find(global_, found);
  holder = found ? global_ : nullptr;
  return v;
}

namespace {

// A name that is neither a path, nor dotted, nor one of the names the scope chain does not
// answer (this, _root, _global, _parent, the levels), nor a clip's built-in member: it has no
// leading '_' or 't', and the one member of a clip without, "filters", is seven letters long.
bool PlainVariableName(const std::string& name) {
  if (name.empty() || name.size() == 7 || name[0] == '_' || name[0] == 't' || name[0] == 'T') return false;
  for (const char ch : name)
    if (ch == '.' || ch == ':' || ch == '/') return false;
  return true;
}

}  // namespace

// As LookUp finds a variable in the innermost object of the chain when that is a timeline
// with no member of the name: nothing before the variable answers then.
bool TSwfMachine::FastGetVariable(TCtx& c, const TSwfValue& name, TSwfValue& out) {
  if (name.T != TSwfValue::String || c.Scope.empty() || !PlainVariableName(name.S.str())) return false;
  TSwfObject* o = StandIn(c.Scope.back(), &c);
  if (!o || o->Kind != TSwfObject::Clip || o->Bitmap || o->Filter) return false;
  const TSwfKey key = Key(name.S.str());
  if (!o->Props.empty() && SeenProp(o, key)) return false;
  TSwfClip* live = LiveClipOf(o);
  if (!live) return false;
  auto it = live->Variables.find(key);
  if (it == live->Variables.end()) return false;
  out = it->second;
  return true;
}

// As SetVariable writes a variable the innermost timeline of the chain has, when no member,
// watch or setter of the name stands before it.
bool TSwfMachine::FastSetVariable(TCtx& c, const TSwfValue& name, const TSwfValue& value) {
  if (name.T != TSwfValue::String || c.Scope.empty() || !PlainVariableName(name.S.str())) return false;
  const std::string& text = name.S.str();
  // The names Assign passes to the clip's own handling (tab index, _lockroot).
  if (text.size() == 8) return false;
  TSwfObject* o = StandIn(c.Scope.back(), &c);
  if (!o || o->Kind != TSwfObject::Clip || o->Bitmap || o->Filter || !o->Watches.empty()) return false;
  const TSwfKey key = Key(text);
  if (!o->Props.empty() && SeenProp(o, key)) return false;
  TSwfClip* live = LiveClipOf(o);
  if (!live) return false;
  auto it = live->Variables.find(key);
  if (it == live->Variables.end()) return false;
  if (o->Proto && VirtualOnProtos(o, key)) return false;
  it->second = value;
  if (it->second.S.size() > TSwfFilm::kMaxString) it->second.S = it->second.S.substr(0, TSwfFilm::kMaxString);
  return true;
}

TSwfValue* TSwfMachine::VariableSlot(TCtx& c, const TSwfString& name, bool write) {
  if (name.empty() || c.Scope.empty()) return nullptr;
  TSwfObject* const o = c.Scope.back();
  TVariableSlot& s = variableSlots_[(reinterpret_cast<uintptr_t>(name.Id()) >> 5) % kVariableSlots];
  const uint8_t version = Version();
  if (s.Name.Same(name) && s.Scope == o && s.Shape == TSwfTables::Epoch && s.Changes == p_.Changes() &&
      s.Version == version && !o->Bitmap && !o->Filter)
    return !write || (s.Writable && o->Watches.empty()) ? s.Value : nullptr;
  // Found as FastGetVariable finds it, though a member of the name hidden from this version
  // keeps it from being kept aside: flags change without a change of shape.
  if (!PlainVariableName(name.str()) || o->Kind != TSwfObject::Clip || o->Bitmap || o->Filter ||
      StandIn(o, &c) != o)
    return nullptr;
  const TSwfKey key = Key(name.str());
  if (o->Props.find(key) != o->Props.end()) return nullptr;
  TSwfClip* live = LiveClipOf(o);
  if (!live) return nullptr;
  auto it = live->Variables.find(key);
  if (it == live->Variables.end()) return nullptr;
  // The names Assign passes to the clip's own handling (tab index, _lockroot) and the setters
  // an assignment finds on the prototypes are never written here.
  const bool writable = name.size() != 8 && !(o->Proto && VirtualOnProtos(o, key));
  s = TVariableSlot{name, o, TSwfTables::Epoch, p_.Changes(), version, writable, &it->second};
  return !write || (writable && o->Watches.empty()) ? s.Value : nullptr;
}

void TSwfMachine::SetVariable(TCtx& c, const std::string& name, const TSwfValue& value) {
  if (name.empty()) return;
  // A path sets the variable of what it names; a slash path without one is a plain name.
  if (HasAnyOf(name, ":/.") && SetPathVariable(c, name, value)) return;
  if (EqualNoCase(name, "this") && (!c.Scope.empty() || c.Function)) {
    // Read back from the innermost scope, so kept there.
    Set(Obj(c.Innermost() ? c.Innermost() : c.Locals(*this)), name, value);
    return;
  }
  for (auto it = c.Scope.rbegin(); it != c.Scope.rend(); ++it) {
    TSwfObject* o = StandIn(*it, &c);
    if (Owns(o, name)) {
      Set(Obj(o), name, value);
      return;
    }
  }
  // Unknown names land on the timeline: the target's, or the one the function was made on.
  TSwfObject* home = nullptr;
  for (TSwfObject* o : c.Scope)
    if (o->Kind == TSwfObject::Clip) {
      home = o;
      break;
    }
  if (!c.Scope.empty() && !c.Function && c.Target) home = ClipObject(*c.Target);
  if (home) Set(Obj(StandIn(home, &c)), name, value);
}

}  // namespace zel
