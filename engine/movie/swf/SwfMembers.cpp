// Members of objects, clips and boxed values, and variables through the scope chain.

#include "engine/movie/swf/SwfMachineShared.h"

#include "engine/movie/swf/SwfField.h"

#include <cstdio>
#include <ctime>

namespace zel {

using namespace swfm;

// ---- Members

TSwfObject* TSwfMachine::ProtoOf(const TSwfValue& v) {
  // Primitive strings, numbers and booleans share the machine's prototypes, and an object uses its
  // own Proto. Any other type, or a null object, gets no prototype, so a member lookup on it finds
  // nothing.
  switch (v.T) {
    case TSwfValue::String: return stringProto_;
    case TSwfValue::Number: return numberProto_;
    case TSwfValue::Boolean: return booleanProto_;
    case TSwfValue::Object: return v.O ? v.O->Proto : nullptr;
    default: return nullptr;
  }
}

// Sources are tried in a fixed order and the first hit wins. For a clip that means native members,
// then variables, properties, tab index, _lockroot, named children, _parent and _root. So a clip
// variable hides a property or child of the same name when read. Fields, buttons, plain Props, XML
// members and __proto__ follow.
TSwfValue TSwfMachine::GetOwn(TSwfObject* o, const std::string& name, bool& found) {
  found = false;
  if (!o) return TSwfValue{};
  if (o->Bitmap || o->Filter || o->Kind == TSwfObject::Clip) {
    TSwfValue v;
    if ((found = NativeMember(o, name, v))) return v;
  }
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
      // An index past the end leaves found false and skips this object's Props. Get then carries
      // on to the prototype chain.
      return TSwfValue{};
    }
  }
  if (o->Kind == TSwfObject::Clip) {
    auto clip = o->ClipRef.lock();
    // A clip object whose clip has gone has no members at all, not even its Props.
    if (!clip) return TSwfValue{};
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
    if (TSwfValue v; ClipTabIndex(*clip, name, nullptr, v)) {
      // The tab index claims the name but counts as found only when set. An unset one reads
      // undefined and lets Get go on to the prototypes.
      found = v.T != TSwfValue::Undefined;
      return v;
    }
    if (Key(name) == Key("_lockroot")) {
      found = true;
      return Bool(clip->LockRoot);
    }
    // Children by name: a walk of the display list, paid for by its length.
    if (!p_.SpendWalk(clip->DisplayList.size())) return TSwfValue{};
    for (auto& [depth, inst] : clip->DisplayList)
      if ((inst.Clip || inst.Field || p_.IsButton(inst)) &&
          (p_.Version() >= 7 ? inst.Name == name : EqualNoCase(inst.Name, name))) {
        found = true;
        return Obj(inst.Clip ? ClipObject(*inst.Clip) : inst.Field ? FieldObject(*inst.Field) : ButtonObject(*clip, inst));
      }
    // This is checked after the children, so a child instance named "_parent" or "_root" shadows
    // these.
    if (EqualNoCase(name, "_parent") && clip->Parent) {
      found = true;
      return Obj(ClipObject(*clip->Parent));
    }
    if (EqualNoCase(name, "_root")) {
      found = true;
      return Obj(ClipObject(*p_.RootOf(clip.get())));
    }
  }
  if (o->Kind == TSwfObject::Field)
    if (auto field = o->FieldRef.lock(); field && field->Owner) {
      TSwfValue v = FieldGet(*field, name, found);
      if (found) return v;
    }
  if (o->Kind == TSwfObject::Button)
    if (TSwfValue v; ButtonGet(o, name, v)) {
      found = v.T != TSwfValue::Undefined;
      return v;
    }
  auto it = o->Props.find(Key(name));
  if (it != o->Props.end()) {
    found = true;
    return it->second.V;
  }
  // XML members and __proto__ come after Props, so a stored property of the same name hides them.
  if (o->XmlType) {
    TSwfValue v;
    if ((found = XmlMember(o, name, v))) return v;
  }
  if (name == "__proto__" && o->Proto) {
    found = true;
    return Obj(o->Proto);
  }
  return TSwfValue{};
}

// A Super object skips its own members and starts at its prototype. Each link of the chain is
// capped at 256 steps. GeomGet is tried on each prototype after its own members, with the original
// value as the receiver.
TSwfValue TSwfMachine::Get(const TSwfValue& on, const std::string& name) {
  if (on.T == TSwfValue::String && name == "length")
    return Num(static_cast<double>(on.S.size()));
  bool found = false;
  if (on.T == TSwfValue::Object && on.O) {
    TSwfObject* o = on.O;
    if (o->Kind == TSwfObject::Super) {
      o = o->Proto;
    } else {
      TSwfValue v = GetOwn(o, name, found);
      if (found) return v;
      o = o->Proto;
    }
    for (int guard = 0; o && guard < 256; o = o->Proto, ++guard) {
      TSwfValue v = GetOwn(o, name, found);
      if (found) return v;
      if (GeomGet(o, on, name, v)) return v;
    }
    return TSwfValue{};
  }
  int guard = 0;
  // Primitives look only through their shared prototype chain.
  for (TSwfObject* o = ProtoOf(on); o && guard < 256; o = o->Proto, ++guard) {
    TSwfValue v = GetOwn(o, name, found);
    if (found) return v;
  }
  return TSwfValue{};
}

// Writes go in this order: watchers, array slots, native setters, clip properties and variables,
// field, button and format setters, __proto__, existing Props, geometry, and last a new Props
// entry.
void TSwfMachine::Set(const TSwfValue& on, const std::string& name, const TSwfValue& value) {
  if (on.T != TSwfValue::Object || !on.O) return;
  TSwfObject* o = on.O;
  if (o->Kind == TSwfObject::Super) return;
  if (!o->Watches.empty()) {
    const std::string key = Key(name);
    auto w = o->Watches.find(key);
    // Busy keeps the watcher from re-entering. The Set below, and any write to this name from
    // inside the watcher, skip it and store directly.
    if (w != o->Watches.end() && !w->second.Busy) {
      // The watcher gets the name, the old and new values and its data; what it returns is kept.
      std::vector<TSwfValue> args = {Str(name), Get(on, name), value, w->second.Data};
      const TSwfValue fn = w->second.Fn;
      w->second.Busy = true;
      // thrown_ is cleared so only a throw from this call is seen. A throw is kept in watchThrow_,
      // and undefined is stored instead.
      thrown_ = false;
      TSwfValue kept = Call(fn, on, args, nullptr, p_.root_.get());
      if (thrown_) {
        thrown_ = false;
        watchThrew_ = true;
        watchThrow_ = kept;
        kept = TSwfValue{};
      }
      Set(on, name, kept);
      // The watcher may have unwatched the name.
      w = o->Watches.find(key);
      if (w != o->Watches.end()) w->second.Busy = false;
      return;
    }
  }
  if (o->Kind == TSwfObject::Array) {
    size_t i;
    if (name == "length") {
      const double n = ToNumber(value);
      // Negative and NaN lengths (NaN fails n >= 0) are dropped silently. Only a length over
      // kMaxArray stops the script.
      if (!(n >= 0) || n > static_cast<double>(kMaxArray)) {
        if (n > static_cast<double>(kMaxArray))
          p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
        return;
      }
      // Only growth is charged; shrinking is free. Growing from 3 to 10 charges 7 elements before
      // the resize.
      if (static_cast<size_t>(n) > o->Elems.size() && !Work(static_cast<size_t>(n) - o->Elems.size(), 0)) return;
      o->Elems.resize(static_cast<size_t>(n));
      return;
    }
    if (IsIndex(name, i)) {
      if (i >= kMaxArray) {
        p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
        return;
      }
      if (i >= o->Elems.size()) {
        // Writing index 9 into a 3-element array charges 7 elements and fills the gap with
        // undefined.
        if (!Work(i + 1 - o->Elems.size(), 0)) return;
        o->Elems.resize(i + 1);
      }
      o->Elems[i] = value;
      return;
    }
  }
  // For bitmaps, filters and clips, a native setter that accepts the name takes the write before
  // anything else.
  if ((o->Bitmap || o->Filter || o->Kind == TSwfObject::Clip) && NativeSet(o, name, value)) return;
  if (o->Kind == TSwfObject::Clip) {
    auto clip = o->ClipRef.lock();
    if (!clip) return;
    const int prop = ClipPropIndex(name);
    if (prop >= 0) {
      p_.SetProperty(clip.get(), prop, value);
      return;
    }
    if (TSwfValue unused; ClipTabIndex(*clip, name, &value, unused)) return;
    if (Key(name) == Key("_lockroot")) {
      clip->LockRoot = ToBool(value);
      return;
    }
    // grown_ counts every clip variable write, new or existing.
    ++grown_;
    p_.SetVar(clip.get(), name, value);
    return;
  }
  if (o->Kind == TSwfObject::Field)
    if (auto field = o->FieldRef.lock(); field && field->Owner && FieldSet(*field, name, value)) return;
  if (o->Kind == TSwfObject::Button && ButtonSet(o, name, value)) return;
  if (FormatSet(o, name, value)) return;
  if (name == "__proto__") {
    // A non-object value clears the prototype.
    TSwfObject* proto = value.T == TSwfValue::Object ? value.O : nullptr;
    // No cycles; the walk is paid for, however long the chain.
    size_t walked = 0;
    // If the new chain reaches this object, the set is ignored. The walk is charged every 1024
    // steps and the remainder at the end, and a refused charge also drops the set.
    for (TSwfObject* q = proto; q; q = q->Proto) {
      if (q == o) return;
      if (++walked == 1024) {
        if (!p_.SpendWalk(walked)) return;
        walked = 0;
      }
    }
    if (!p_.SpendWalk(walked)) return;
    o->Proto = proto;
    return;
  }
  const std::string key = Key(name);
  auto it = o->Props.find(key);
  if (it != o->Props.end()) {
    // Flag 4 makes a property read-only, and the write is dropped without error.
    if (!(it->second.Flags & 4)) it->second.V = value;
    return;
  }
  // Geometry setters only see names that are not already own properties.
  if (GeomSet(o, name, value)) return;
  // Past kMaxVariables members, adding a new one stops the script instead.
  if (o->Props.size() >= TSwfPlayer::kMaxVariables) {
    p_.StopScript("an object with more than " + std::to_string(TSwfPlayer::kMaxVariables) + " members", true);
    return;
  }
  ++grown_;
  o->Props.emplace(key, TSwfProp{value, 0});
}

// On clips only variables can be deleted, never children or properties. An array element becomes
// undefined in place, so the length stays the same. Props with flag 2 refuse deletion.
bool TSwfMachine::Delete(TSwfObject* o, const std::string& name) {
  if (!o) return false;
  if (o->Kind == TSwfObject::Clip) {
    auto clip = o->ClipRef.lock();
    return clip && clip->Variables.erase(Key(name)) > 0;
  }
  if (o->Kind == TSwfObject::Array) {
    size_t i;
    if (IsIndex(name, i) && i < o->Elems.size()) {
      o->Elems[i] = TSwfValue{};
      return true;
    }
  }
  auto it = o->Props.find(Key(name));
  if (it == o->Props.end() || (it->second.Flags & 2)) return false;
  o->Props.erase(it);
  return true;
}

// Names come from the object and up to 256 prototypes. They are sorted and deduplicated, so a
// shadowed name appears once, and order is by string ("10" before "2").
std::vector<std::string> TSwfMachine::Keys(TSwfObject* o) {
  std::vector<std::string> out;
  int guard = 0;
  for (; o && guard < 256; o = o->Proto, ++guard) {
    const size_t clipNames = o->Kind == TSwfObject::Clip && !o->ClipRef.expired()
                                 ? o->ClipRef.lock()->Variables.size() + o->ClipRef.lock()->DisplayList.size()
                                 : 0;
    // The names are charged before they are collected. If the charge is refused, the walk stops
    // and returns what it has so far.
    if (!Work(o->Elems.size() + o->Props.size() + clipNames, 0)) break;
    if (o->Kind == TSwfObject::Array)
      for (size_t i = 0; i < o->Elems.size(); ++i) out.push_back(std::to_string(i));
    if (o->Kind == TSwfObject::Clip) {
      if (auto clip = o->ClipRef.lock()) {
        for (auto& [k, v] : clip->Variables) out.push_back(k);
        for (auto& [d, inst] : clip->DisplayList)
          if ((inst.Clip || inst.Field) && !inst.Name.empty()) out.push_back(inst.Name);
      }
    }
    // A field's tab index is listed, set or not.
    if ((o->Kind == TSwfObject::Field && !o->FieldRef.expired()) || (o->Kind == TSwfObject::Button && !o->ButtonRef.expired()))
      out.push_back("tabIndex");
    for (auto& [k, prop] : o->Props)
      if (!(prop.Flags & 1)) out.push_back(k);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool TSwfMachine::Work(size_t elements, size_t bytes) {
  // Elements are counted into grown_ even when the budget refuses them.
  grown_ += elements;
  return p_.SpendWork(elements, bytes);
}

// Returns where what starts in s, searching forward from from or backward from at most from. With
// an empty what, the forward search returns from, or npos when from > n. The backward search
// returns min(from, n), so "abc" from 5 gives 3.
size_t TSwfMachine::Find(const std::string& s, const std::string& what, size_t from, bool last) {
  const size_t n = s.size(), m = what.size();
  if (m == 0) return last ? std::min(from, n) : from <= n ? from : std::string::npos;
  if (m > n) return std::string::npos;
  const size_t lastStart = n - m;
  // A plain search, paid for as it goes: a film cannot make it quadratic for free.
  size_t walked = 0;
  // Each comparison costs m bytes. The cost is settled every 65536 bytes, and a refusal sets stop.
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
      // memchr jumps to the next place the first character occurs, limited so that a match still
      // fits before the end.
      const void* first = std::memchr(s.data() + i, what[0], lastStart - i + 1);
      if (!first) break;
      i = static_cast<size_t>(static_cast<const char*>(first) - s.data());
      if (at(i, stop)) {
        found = i;
        break;
      }
    }
  } else {
    // The backward search starts at min(from, lastStart) and goes down to 0. For "abcabc", "bc"
    // and from 10, lastStart is 4, and it matches at 4.
    for (size_t i = std::min(from, lastStart) + 1; i-- > 0 && !stop;)
      if (s[i] == what[0] && at(i, stop)) {
        found = i;
        break;
      }
  }
  // Bytes not yet charged are settled here. A refused charge returns npos even after a match.
  if (stop || !p_.SpendWork(0, walked)) return std::string::npos;
  return found;
}

// ---- Variables

bool TSwfMachine::SpecialName(TCtx& c, const std::string& name, TSwfValue& out) {
  // Every special name starts with '_', 't' or 'T'. Names with path separators are left to path
  // resolution.
  if (name.empty() || (name[0] != '_' && name[0] != 't' && name[0] != 'T')) return false;
  if (name.find_first_of("./:") != std::string::npos) return false;
  if (EqualNoCase(name, "this")) {
    // A film may set a variable named "this": the innermost scope (the timeline, or the
    // function's locals) holds it.
    if (!c.Scope.empty()) {
      bool found = false;
      out = GetOwn(c.Scope.back(), name, found);
      if (found && out.T != TSwfValue::Undefined) return true;
    }
    // With no this set, the target clip stands in.
    out = c.This.T == TSwfValue::Undefined && c.Target ? Obj(ClipObject(*c.Target)) : c.This;
    return true;
  }
  if (EqualNoCase(name, "_root")) {
    out = Obj(ClipObject(*p_.RootOf(c.Target ? c.Target : p_.root_.get())));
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
  // Once a name starts with "_level", it is always claimed here, so "_levelx" gives undefined and
  // never reaches the scope chain. At most five digits are taken, so stoi stays in range.
  if (name.size() > 6 && EqualNoCase(name.substr(0, 6), "_level")) {
    // Levels are named by their number as written ("_level01" is no level).
    TSwfClip* level = nullptr;
    if (name.size() < 12 && name.find_first_not_of("0123456789", 6) == std::string::npos &&
        (name.size() == 7 || name[6] != '0'))
      level = p_.LevelClip(std::stoi(name.substr(6)), false);
    out = level ? Obj(ClipObject(*level)) : TSwfValue{};
    return true;
  }
  return false;
}

// Read and Write run a one-off context with the clip as target, origin, this and sole scope, as if
// from its timeline.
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
  // Slash paths ("/a/b:x", "../x") and dotted ones ("_root.a.x", "obj.member").
  if (name.find(':') != std::string::npos || name.find('/') != std::string::npos) {
    std::string var;
    // The player splits off the clip. An empty variable part yields the clip itself.
    TSwfClip* clip = p_.ResolvePathVar(c.Target, name, var);
    if (!clip) return TSwfValue{};
    if (var.empty()) return Obj(ClipObject(*clip));
    return Get(Obj(ClipObject(*clip)), var);
  }
  const size_t dot = name.find('.');
  // A leading dot is treated as a plain name. For "a.b.c", "a" goes through GetVariable, so
  // special names and scopes apply. Then "b" and "c" are read with Get, and _parent is taken
  // straight from a clip.
  if (dot != std::string::npos && dot > 0) {
    TSwfValue v = GetVariable(c, name.substr(0, dot));
    size_t at = dot + 1;
    while (at <= name.size()) {
      size_t next = name.find('.', at);
      if (next == std::string::npos) next = name.size();
      const std::string part = name.substr(at, next - at);
      v = EqualNoCase(part, "_parent") && ClipOf(v) && ClipOf(v)->Parent
              ? Obj(ClipObject(*ClipOf(v)->Parent))
              : Get(v, part);
      at = next + 1;
    }
    return v;
  }
  TSwfObject* holder = nullptr;
  return LookUp(c, name, holder);
}

// The innermost scope is last in the vector, so it is searched first. Each scope object is checked
// with up to 256 prototypes before falling back to _global. holder reports the object that held
// the name, or null.
TSwfValue TSwfMachine::LookUp(TCtx& c, const std::string& name, TSwfObject*& holder) {
  // Each object of the chain with its prototypes: a timeline finds MovieClip's methods.
  auto find = [&](TSwfObject* o, bool& found) {
    TSwfValue v = GetOwn(o, name, found);
    for (int guard = 0; !found && o->Proto && guard < 256; ++guard) {
      o = o->Proto;
      v = GetOwn(o, name, found);
    }
    return v;
  };
  for (auto it = c.Scope.rbegin(); it != c.Scope.rend(); ++it) {
    bool found = false;
    TSwfValue v = find(*it, found);
    if (found) {
      holder = *it;
      return v;
    }
  }
  bool found = false;
  TSwfValue v = find(global_, found);
  holder = found ? global_ : nullptr;
  return v;
}

void TSwfMachine::SetVariable(TCtx& c, const std::string& name, const TSwfValue& value) {
  if (name.empty()) return;
  // A path sets a variable only when a variable name follows the clip. A bare clip path does
  // nothing.
  if (name.find(':') != std::string::npos || name.find('/') != std::string::npos) {
    std::string var;
    TSwfClip* clip = p_.ResolvePathVar(c.Target, name, var);
    if (clip && !var.empty()) Set(Obj(ClipObject(*clip)), var, value);
    return;
  }
  // The last dot splits the name: "a.b.c" reads "a.b" as a variable and sets "c" on the result.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    const TSwfValue on = GetVariable(c, name.substr(0, dot));
    Set(on, name.substr(dot + 1), value);
    return;
  }
  if (EqualNoCase(name, "this") && !c.Scope.empty()) {
    // Read back from the innermost scope, so kept there.
    Set(Obj(c.Scope.back()), name, value);
    return;
  }
  for (auto it = c.Scope.rbegin(); it != c.Scope.rend(); ++it) {
    bool found = false;
    // Only own members are tested, so a name found only on a prototype is not treated as bound
    // here.
    GetOwn(*it, name, found);
    if (found) {
      Set(Obj(*it), name, value);
      return;
    }
  }
  // Unknown names land on the timeline: the target's, or the one the function was made on.
  TSwfObject* home = nullptr;
  // This takes the outermost clip in the scope. Outside a function the target clip takes its
  // place. If neither exists, the value is dropped.
  for (TSwfObject* o : c.Scope)
    if (o->Kind == TSwfObject::Clip) {
      home = o;
      break;
    }
  if (!c.Scope.empty() && c.Activation == nullptr && c.Target) home = ClipObject(*c.Target);
  if (home) Set(Obj(home), name, value);
}

}  // namespace zel
