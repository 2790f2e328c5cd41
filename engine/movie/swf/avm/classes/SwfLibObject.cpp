// The built-ins Object, Function and Array.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

// ---- Arrays as Flash keeps them

int32_t TSwfMachine::ArrayLength(const TSwfObject* o) const {
  return o->Sparse ? o->Length : static_cast<int32_t>(o->Elems.size());
}

bool TSwfMachine::MakeSparse(TSwfObject* o) {
  if (o->Sparse) return true;
  if (o->Props.size() + o->Elems.size() > TSwfFilm::kMaxVariables) {
    p_.StopScript("an object with more than " + std::to_string(TSwfFilm::kMaxVariables) + " members", true);
    return false;
  }
  if (!Work(o->Elems.size() + o->Props.size(), 0)) return false;
  // The elements were made first, in index order: they lead the members.
  TSwfProps props;
  for (size_t i = 0; i < o->Elems.size(); ++i) props.emplace(std::to_string(i), TSwfProp{std::move(o->Elems[i]), 0});
  for (auto it = o->Props.begin(); it != o->Props.end(); ++it)
    props.emplace(TSwfKey(it->first, o->Props.Shown(it)), std::move(it->second));
  o->Length = static_cast<int32_t>(o->Elems.size());
  o->Elems.clear();
  o->Elems.shrink_to_fit();
  o->Props = std::move(props);
  o->Sparse = true;
  return true;
}

void TSwfMachine::TryDense(TSwfObject* o) {
  // Only an array holding exactly its elements 0 to length - 1, made in that order and plain.
  if (!o->Sparse || o->Length < 0 || o->Props.size() != static_cast<size_t>(o->Length) ||
      static_cast<size_t>(o->Length) > kMaxArray)
    return;
  const size_t n = o->Props.size();
  if (n && ((o->Props.end() - 1)->first != std::to_string(n - 1) || o->Props.begin()->first != "0")) return;
  size_t i = 0;
  for (auto it = o->Props.begin(); it != o->Props.end(); ++it, ++i)
    if (it->second.Flags || it->second.Virtual() || it->first != std::to_string(i)) break;
  if (!Work(i, 0) || i != n) return;
  o->Elems.reserve(n);
  for (auto& [k, prop] : o->Props) o->Elems.push_back(std::move(prop.V));
  o->Props.clear();
  o->Sparse = false;
  o->Length = 0;
}

void TSwfMachine::SetArrayLength(TSwfObject* o, int32_t n) {
  if (!o->Sparse) {
    if (n >= 0 && static_cast<size_t>(n) <= o->Elems.size()) {
      o->Elems.resize(static_cast<size_t>(n));
      return;
    }
    if (!MakeSparse(o)) return;
  }
  const int64_t old = o->Length, from = std::max<int64_t>(n, 0);
  o->Length = n;
  if (from >= old) return;
  // The elements from the new length (from 0 when it is below) up to the old go, save those
  // that cannot be deleted; other names are left alone.
  if (!Work(o->Props.size(), 0)) return;
  o->Props.erase_if([&](const std::string& k, const TSwfProp& prop) {
    uint32_t i;
    return !(prop.Flags & TSwfProp::kDontDelete) && CanonicalIndex(k, i) && i >= from && i < old;
  });
  TryDense(o);
}

bool TSwfMachine::Elements(TSwfObject* o, std::vector<TSwfValue>& scratch, const std::vector<TSwfValue>*& out) {
  if (!o->Sparse) {
    out = &o->Elems;
    return true;
  }
  const size_t n = static_cast<size_t>(std::max(o->Length, 0));
  if (n > kMaxArray) {
    p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
    return false;
  }
  if (!Work(n + o->Props.size(), 0)) return false;
  scratch.assign(n, TSwfValue{});
  for (auto& [k, prop] : o->Props) {
    uint32_t i;
    if (CanonicalIndex(k, i) && i < n && prop.SeenBy(p_.Movie().Version)) scratch[i] = prop.V;
  }
  out = &scratch;
  return true;
}

void TSwfMachine::Densify(TSwfObject* o) {
  if (!o || o->Kind != TSwfObject::Array || !o->Sparse) return;
  std::vector<TSwfValue> scratch;
  const std::vector<TSwfValue>* elems = nullptr;
  if (!Elements(o, scratch, elems)) return;
  const uint32_t n = static_cast<uint32_t>(scratch.size());
  o->Props.erase_if([&](const std::string& k, const TSwfProp&) {
    uint32_t i;
    return CanonicalIndex(k, i) && i < n;
  });
  o->Elems = std::move(scratch);
  o->Sparse = false;
  o->Length = 0;
}

TSwfObject* TSwfMachine::NewLiteralArray(std::vector<TSwfValue> elems) {
  TSwfObject* a = NewArray(std::move(elems));
  // The prototype of the class as it stands. Without an object there, nothing is found through
  // the array's __proto__ (a primitive prototype as it is): the class is its own constructor.
  const TSwfValue cls = Get(Obj(global_), "Array");
  bool found = false;
  const TSwfValue proto = cls.T == TSwfValue::Object && cls.O ? PrototypeOf(cls.O, found) : TSwfValue{};
  if (proto.T == TSwfValue::Object && proto.O) {
    a->Proto = proto.O;
    return a;
  }
  a->Proto = nullptr;
  if (found && proto.T != TSwfValue::Undefined && proto.T != TSwfValue::Null)
    a->Props[Key("__proto__")] = {proto, kMemberHiddenFixed};
  if (cls.T == TSwfValue::Object && cls.O) a->Props[Key("constructor")] = {cls, kMemberHidden};
  return a;
}

void TSwfMachine::WriteElements(const TSwfValue& self, const std::vector<TSwfValue>& values, size_t from) {
  for (size_t i = 0; i < values.size() && p_.Working(); ++i) Set(self, std::to_string(from + i), values[i]);
}

TSwfValue TSwfMachine::TArrayLib::Reshape(TCall& c, TReshape how) {
  TSwfMachine& m = c.M;
  TSwfObject* a = c.SelfArray();
  if (!a) return c.SelfObject() ? Rewrite(c, how) : TSwfValue{};
  // The start and count are converted before the length is read: their valueOf may change it.
  double d = 0, cd = 0;
  if (how == kSplice) {
    // Without a start it does nothing.
    if (c.Arg(0).T == TSwfValue::Undefined) return TSwfValue{};
    d = c.Num(0);
    if (c.Args.size() > 1) {
      // An undefined or negative count does nothing either.
      if (c.Arg(1).T == TSwfValue::Undefined) return TSwfValue{};
      cd = c.Num(1);
      if (cd < 0) return TSwfValue{};
    }
    if (!m.p_.Working()) return TSwfValue{};
  }
  const int64_t n = std::max<int32_t>(m.ArrayLength(a), 0);
  int64_t start = 0, count = 0;
  if (how == kSplice) {
    if (std::isnan(d)) d = 0;
    start = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
    if (start < 0) start += n;
    start = std::clamp<int64_t>(start, 0, n);
    count = n - start;
    if (c.Args.size() > 1)
      count = std::isnan(cd) ? 0 : std::clamp<int64_t>(static_cast<int64_t>(std::clamp(cd, -1e12, 1e12)), 0, n - start);
  } else if (how == kShift) {
    if (n == 0) return TSwfValue{};
    count = 1;
  }
  const auto itemsFrom = how == kUnshift                         ? c.Args.begin()
                         : how == kSplice && c.Args.size() > 2 ? c.Args.begin() + 2
                                                                 : c.Args.end();
  const std::vector<TSwfValue> items(itemsFrom, c.Args.end());
  if (!c.CheckLength(static_cast<size_t>(n) + items.size())) return TSwfValue{};

  if (!a->Sparse && a->Props.empty()) {
    // Dense with no other member: the elements move in place, as the general way below would
    // leave them.
    auto& e = a->Elems;
    if (!m.Work(e.size() + items.size(), ValueBytes(e, static_cast<size_t>(start), static_cast<size_t>(start + count))))
      return TSwfValue{};
    std::vector<TSwfValue> removed(e.begin() + start, e.begin() + start + count);
    e.erase(e.begin() + start, e.begin() + start + count);
    e.insert(e.begin() + start, items.begin(), items.end());
    if (how == kShift) return removed.front();
    if (how == kUnshift) return Num(static_cast<double>(e.size()));
    return m.Obj(m.NewArray(std::move(removed)));
  }

  // The general way, as Flash goes: every element is read, deleted (those that can be) and set
  // again where it now belongs, holes becoming undefined elements; then the length is set.
  if (!m.MakeSparse(a) || !m.Work(static_cast<size_t>(n) + items.size(), 0)) return TSwfValue{};
  std::vector<TSwfValue> head, removed, tail;
  for (int64_t i = 0; i < start; ++i) head.push_back(m.Get(c.Self, std::to_string(i)));
  for (int64_t i = start; i < start + count; ++i) removed.push_back(m.Get(c.Self, std::to_string(i)));
  for (int64_t i = start + count; i < n; ++i) tail.push_back(m.Get(c.Self, std::to_string(i)));
  if (!m.p_.Working()) return TSwfValue{};
  if (a->Sparse) {
    a->Props.erase_if([&](const std::string& k, const TSwfProp& prop) {
      uint32_t i;
      return !(prop.Flags & TSwfProp::kDontDelete) && CanonicalIndex(k, i) && i < n;
    });
  } else {
    // A getter made it dense again meanwhile.
    a->Elems.clear();
  }
  m.WriteElements(c.Self, head, 0);
  m.WriteElements(c.Self, items, static_cast<size_t>(start));
  m.WriteElements(c.Self, tail, static_cast<size_t>(start) + items.size());
  m.SetArrayLength(a, static_cast<int32_t>(start + static_cast<int64_t>(items.size() + tail.size())));
  if (how == kShift) return removed.empty() ? TSwfValue{} : removed.front();
  if (how == kUnshift) return Num(static_cast<double>(m.ArrayLength(a)));
  return m.Obj(m.NewArray(std::move(removed)));
}

TSwfValue TSwfMachine::ThisArg(const TSwfValue& v) {
  // call and apply given no object run the function on _global; a primitive is made an object
  // by its class as _global names it now, and runs on _global when that makes none.
  if ((v.T == TSwfValue::String || v.T == TSwfValue::Number || v.T == TSwfValue::Boolean) &&
      PrimitiveClassReplaced(v)) {
    const TSwfValue boxed = CoercedObject(v);
    return boxed.T == TSwfValue::Object && boxed.O ? boxed : Obj(global_);
  }
  return v.T == TSwfValue::Undefined || v.T == TSwfValue::Null ? Obj(global_) : v;
}

TSwfValue TSwfMachine::TObjectLib::FunctionCtor(TCall& c) {
  // Called, it hands back what it was given, or else a bare object.
  if (!c.Args.empty()) return c.Arg(0);
  return c.M.Obj(c.M.New(TSwfObject::Plain, nullptr));
}

TSwfValue TSwfMachine::TObjectLib::FunctionCall(TCall& c) {
  TSwfMachine& m = c.M;
  // The arguments are copied at each level of a call that calls itself: paid for.
  if (c.Args.size() > 1 && !m.Work(c.Args.size() - 1, ValueBytes(c.Args, 1, c.Args.size()))) return TSwfValue{};
  std::vector<TSwfValue> rest(c.Args.size() > 1 ? c.Args.begin() + 1 : c.Args.end(), c.Args.end());
  return m.Call(c.Self, m.ThisArg(c.Arg(0)), rest, nullptr, c.Target);
}

TSwfValue TSwfMachine::TObjectLib::FunctionApply(TCall& c) {
  TSwfMachine& m = c.M;
  std::vector<TSwfValue> rest;
  const TSwfValue list = c.Arg(1);
  if (list.T == TSwfValue::Object && list.O && list.O->Kind == TSwfObject::Array) {
    std::vector<TSwfValue> scratch;
    const std::vector<TSwfValue>* elems = nullptr;
    if (!m.Elements(list.O, scratch, elems)) return TSwfValue{};
    const auto& e = *elems;
    if (!m.Work(e.size(), ValueBytes(e, 0, e.size()))) return TSwfValue{};
    rest = e;
  } else if (list.T == TSwfValue::Object && list.O) {
    // Any object with a length lends its numbered members.
    const double n = m.ToNumber(m.Get(list, "length"));
    const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e9)) : 0;
    if (!c.CheckLength(count) || !m.Work(count, 0)) return TSwfValue{};
    for (size_t i = 0; i < count; ++i) rest.push_back(m.Get(list, std::to_string(i)));
  }
  return m.Call(c.Self, m.ThisArg(c.Arg(0)), rest, nullptr, c.Target);
}

// ---- Object

TSwfValue TSwfMachine::TObjectLib::Ctor(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue v = c.Arg(0);
  if (v.T == TSwfValue::Object && v.O) return v;
  // A primitive comes back boxed, as its own constructor would make it: by its class as it
  // stands, with the prototype that class has now.
  if (v.T == TSwfValue::String || v.T == TSwfValue::Number || v.T == TSwfValue::Boolean) {
    if (const TSwfValue made = m.CoercedObject(v); made.T == TSwfValue::Object && made.O) return made;
    TSwfObject* box = m.New(TSwfObject::Boxed, v.T == TSwfValue::String   ? m.stringProto_
                                               : v.T == TSwfValue::Number ? m.numberProto_
                                                                          : m.booleanProto_);
    box->Prim = v;
    return m.Obj(box);
  }
  return m.Obj(m.New(TSwfObject::Plain, m.objectProto_));
}

TSwfValue TSwfMachine::TObjectLib::ToString(TCall& c) {
  const TSwfObject* so = c.SelfObject();
  return c.M.Str(so && so->Kind == TSwfObject::Function ? "[type Function]" : "[object Object]");
}

TSwfValue TSwfMachine::TObjectLib::ValueOf(TCall& c) {
  const TSwfObject* so = c.SelfObject();
  if (so && so->Kind == TSwfObject::Boxed) return so->Prim;
  return c.Self;
}

TSwfValue TSwfMachine::TObjectLib::Watch(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* so = c.SelfObject();
  if (!so || c.Args.size() < 2) return m.Bool(false);
  const TSwfValue fn = c.Arg(1);
  if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return m.Bool(false);
  const std::string key = m.Key(m.ToString(c.Arg(0)));
  if (!so->Watches.count(key) && so->Watches.size() >= TSwfFilm::kMaxVariables) return m.Bool(false);
  auto& w = so->Watches[key];
  w.Fn = fn;
  w.Data = c.Arg(2);
  if (!w.Serial) w.Serial = m.nextSerial_++;
  return m.Bool(true);
}

TSwfValue TSwfMachine::TObjectLib::Unwatch(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* so = c.SelfObject();
  if (!so || c.Args.empty()) return m.Bool(false);
  const std::string key = m.Key(m.ToString(c.Arg(0)));
  // A getter/setter property keeps its watcher.
  if (const TSwfProp* own = m.SeenProp(so, key); own && own->Virtual()) return m.Bool(false);
  return m.Bool(so->Watches.erase(key) > 0);
}

TSwfValue TSwfMachine::TObjectLib::RegisterClass(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.Args.size() < 2) return m.Bool(false);
  const std::string name = m.ToString(c.Arg(0));
  const TSwfValue ctor = c.Arg(1);
  if (ctor.T != TSwfValue::Object || !ctor.O || ctor.O->Kind != TSwfObject::Function) {
    m.classes_.erase(name);
    return m.Bool(true);
  }
  if (m.classes_.size() >= TSwfFilm::kMaxVariables && !m.classes_.count(name)) {
    m.p_.StopScript("more than " + std::to_string(TSwfFilm::kMaxVariables) + " registered classes", true);
    return m.Bool(false);
  }
  m.classes_[name] = ctor.O;
  return m.Bool(true);
}

// ---- Array

// ---- Array's methods on other objects

// They work through the object's length and numbered members as any film code would; only
// splice sets the length again. shift, unshift, reverse and sort put each element they move
// anew (deleted, then set), so that it is listed as the newest member.

TSwfValue TSwfMachine::TArrayLib::Read(TCall& c, const std::string& name) {
  // Read as members are, getters run, but __resolve is not asked.
  const bool was = std::exchange(c.M.resolving_, false);
  TSwfValue v = c.M.Get(c.Self, name);
  c.M.resolving_ = was;
  return v;
}

bool TSwfMachine::TArrayLib::GenericLength(TCall& c, int64_t& n) {
  const double d = c.M.ToNumber(Read(c, "length"));
  n = std::isnan(d) || d <= 0 ? 0 : static_cast<int64_t>(std::min(d, 4294967295.0));
  return c.M.p_.Working() && c.CheckLength(static_cast<size_t>(n)) && c.M.Work(static_cast<size_t>(n), 0);
}

std::vector<TSwfValue> TSwfMachine::TArrayLib::GenericElements(TCall& c, int64_t n) {
  std::vector<TSwfValue> out;
  out.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n && c.M.p_.Working(); ++i) out.push_back(Read(c, std::to_string(i)));
  return out;
}

void TSwfMachine::TArrayLib::PutAnew(TCall& c, int64_t i, const TSwfValue& v) {
  TSwfObject* o = c.SelfObject();
  const std::string key = std::to_string(i);
  if (o) c.M.Delete(o, key);
  c.M.Set(c.Self, key, v);
}

TSwfValue TSwfMachine::TArrayLib::Rewrite(TCall& c, TReshape how) {
  TSwfMachine& m = c.M;
  double d = 0, cd = 0;
  if (how == kSplice) {
    if (c.Arg(0).T == TSwfValue::Undefined) return TSwfValue{};
    d = c.Num(0);
    if (c.Args.size() > 1) {
      if (c.Arg(1).T == TSwfValue::Undefined) return TSwfValue{};
      cd = c.Num(1);
      if (cd < 0) return TSwfValue{};
    }
  }
  int64_t n = 0;
  if (!GenericLength(c, n)) return TSwfValue{};
  if (how == kShift) {
    if (n == 0) return TSwfValue{};
    const std::vector<TSwfValue> v = GenericElements(c, n);
    for (int64_t i = 0; i + 1 < n && m.p_.Working(); ++i) PutAnew(c, i, v[static_cast<size_t>(i + 1)]);
    return v.empty() ? TSwfValue{} : v.front();
  }
  const int64_t given = how == kUnshift ? static_cast<int64_t>(c.Args.size())
                        : c.Args.size() > 2 ? static_cast<int64_t>(c.Args.size() - 2)
                                            : 0;
  if (!c.CheckLength(static_cast<size_t>(n + given))) return TSwfValue{};
  const std::vector<TSwfValue> v = GenericElements(c, n);
  if (how == kUnshift) {
    // From the top down, the new first elements last.
    for (int64_t i = n - 1; i >= 0 && m.p_.Working(); --i) PutAnew(c, i + given, v[static_cast<size_t>(i)]);
    for (int64_t i = given - 1; i >= 0 && m.p_.Working(); --i) PutAnew(c, i, c.Args[static_cast<size_t>(i)]);
    return Num(static_cast<double>(n + given));
  }
  if (std::isnan(d)) d = 0;
  int64_t start = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
  if (start < 0) start += n;
  start = std::clamp<int64_t>(start, 0, n);
  int64_t count = n - start;
  if (c.Args.size() > 1)
    count = std::isnan(cd) ? 0 : std::clamp<int64_t>(static_cast<int64_t>(std::clamp(cd, -1e12, 1e12)), 0, n - start);
  std::vector<TSwfValue> removed(v.begin() + start, v.begin() + start + count);
  std::vector<TSwfValue> after(v.begin(), v.begin() + start);
  if (c.Args.size() > 2) after.insert(after.end(), c.Args.begin() + 2, c.Args.end());
  after.insert(after.end(), v.begin() + start + count, v.end());
  // Every element is set again in place, the length last; what lies past it stays.
  for (size_t i = 0; i < after.size() && m.p_.Working(); ++i) m.Set(c.Self, std::to_string(i), after[i]);
  m.Set(c.Self, "length", Num(static_cast<double>(after.size())));
  return m.Obj(m.NewArray(std::move(removed)));
}

TSwfValue TSwfMachine::TArrayLib::Ctor(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.Args.size() == 1 && c.Arg(0).T == TSwfValue::Number) {
    const double n = c.Arg(0).N;
    if (!(n >= 0) || !c.CheckLength(static_cast<size_t>(std::min(n, 1e12)))) return m.Obj(m.NewArray({}));
    // A length and no elements: holes, each read as undefined and never listed. The length is
    // paid for all the same, as what loops over it will be.
    if (!m.Work(static_cast<size_t>(n), 0)) return TSwfValue{};
    TSwfObject* a = m.NewArray({});
    m.SetArrayLength(a, static_cast<int32_t>(n));
    return m.Obj(a);
  }
  if (!m.Work(c.Args.size(), 0)) return TSwfValue{};
  return m.Obj(m.NewArray(c.Args));
}

TSwfValue TSwfMachine::TArrayLib::Push(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* a = c.SelfArray();
  if (!a) {
    // Another object gets them after its length, which is set after them.
    int64_t n = 0;
    if (!c.SelfObject() || !GenericLength(c, n) || !c.CheckLength(static_cast<size_t>(n) + c.Args.size()) ||
        !m.Work(c.Args.size(), 0))
      return TSwfValue{};
    for (size_t i = 0; i < c.Args.size() && m.p_.Working(); ++i)
      m.Set(c.Self, std::to_string(n + static_cast<int64_t>(i)), c.Args[i]);
    const TSwfValue length = Num(static_cast<double>(n + static_cast<int64_t>(c.Args.size())));
    m.Set(c.Self, "length", length);
    return length;
  }
  if (!a->Sparse && a->Props.empty()) {
    if (!c.CheckLength(a->Elems.size() + c.Args.size())) return TSwfValue{};
    if (!m.Work(c.Args.size(), 0)) return TSwfValue{};
    for (auto& v : c.Args) a->Elems.push_back(v);
    return Num(static_cast<double>(a->Elems.size()));
  }
  // Each after the last, made after the other members.
  if (!m.Work(c.Args.size(), 0)) return TSwfValue{};
  for (auto& v : c.Args) {
    const int32_t at = m.ArrayLength(a);
    m.Set(c.Self, std::to_string(at), v);
    if (m.ArrayLength(a) == at) m.SetArrayLength(a, static_cast<int32_t>(static_cast<uint32_t>(at) + 1u));
    if (!m.p_.Working()) break;
  }
  return Num(static_cast<double>(m.ArrayLength(a)));
}

TSwfValue TSwfMachine::TArrayLib::Pop(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* a = c.SelfArray();
  if (!a) {
    // Another object loses its last element; its length stays.
    int64_t n = 0;
    if (!c.SelfObject() || !GenericLength(c, n) || n == 0) return TSwfValue{};
    const std::string last = std::to_string(n - 1);
    TSwfValue v = Read(c, last);
    m.Delete(c.SelfObject(), last);
    return v;
  }
  if (!a->Sparse) {
    if (a->Elems.empty()) return TSwfValue{};
    TSwfValue v = a->Elems.back();
    a->Elems.pop_back();
    return v;
  }
  const int32_t n = a->Length;
  if (n <= 0) return TSwfValue{};
  const std::string last = std::to_string(n - 1);
  TSwfValue v = m.Get(c.Self, last);
  m.Delete(a, last);
  m.SetArrayLength(a, n - 1);
  return v;
}

TSwfValue TSwfMachine::TArrayLib::Shift(TCall& c) { return Reshape(c, kShift); }
TSwfValue TSwfMachine::TArrayLib::Unshift(TCall& c) { return Reshape(c, kUnshift); }
TSwfValue TSwfMachine::TArrayLib::Splice(TCall& c) { return Reshape(c, kSplice); }

TSwfValue TSwfMachine::TArrayLib::JoinWith(TCall& c, const std::string& sep) {
  TSwfMachine& m = c.M;
  TSwfObject* a = c.SelfArray();
  if (!a) return m.Str("");
  std::vector<TSwfValue> scratch;
  const std::vector<TSwfValue>* elems = nullptr;
  if (!m.Elements(a, scratch, elems)) return m.Str("");
  std::string out;
  if (m.depth_ >= kMaxCallDepth) return m.Str("");
  ++m.depth_;  // an array holding itself stops here
  // A sparse array's are a copy; a dense one's may change while its elements are written.
  for (size_t i = 0; i < elems->size() && out.size() < TSwfFilm::kMaxString; ++i) {
    if (i) out += sep;
    const TSwfValue v = (*elems)[i];
    size_t bytes = sep.size();
    // Holes and null print as the film's version writes them ("undefined" from 7 on, "null").
    const std::string part = m.ToString(v);
    out.append(part, 0, TSwfFilm::kMaxString - std::min(out.size(), TSwfFilm::kMaxString));
    bytes += part.size();
    if (!m.p_.SpendWork(TSwfFilm::kElementsPerUnit, bytes)) break;
  }
  --m.depth_;
  return m.Str(std::move(out));
}

TSwfValue TSwfMachine::TArrayLib::Join(TCall& c) {
  if (!c.SelfArray()) return c.M.Str("");
  return JoinWith(c, c.Arg(0).T != TSwfValue::Undefined ? c.M.ToString(c.Arg(0)) : ",");
}

TSwfValue TSwfMachine::TArrayLib::ToString(TCall& c) { return JoinWith(c, ","); }

TSwfValue TSwfMachine::TArrayLib::Slice(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* array = c.SelfArray();
  if (!array) return TSwfValue{};
  // The places are converted before the elements are read: their valueOf may change them.
  const bool hasFrom = c.Arg(0).T != TSwfValue::Undefined, hasTo = c.Arg(1).T != TSwfValue::Undefined;
  const double from = hasFrom ? c.Num(0) : 0, to = hasTo ? c.Num(1) : 0;
  std::vector<TSwfValue> scratch;
  const std::vector<TSwfValue>* elems = nullptr;
  if (!m.p_.Working() || !m.Elements(array, scratch, elems)) return TSwfValue{};
  const std::vector<TSwfValue>& e = *elems;
  const int64_t n = static_cast<int64_t>(e.size());
  auto clampIndex = [&](bool given, double d, int64_t dflt) {
    if (!given) return dflt;
    if (std::isnan(d)) d = 0;
    int64_t i = static_cast<int64_t>(std::clamp(d, -1e12, 1e12));
    if (i < 0) i += n;
    return std::clamp<int64_t>(i, 0, n);
  };
  const int64_t a = clampIndex(hasFrom, from, 0), b = clampIndex(hasTo, to, n);
  if (b > a && !m.Work(static_cast<size_t>(b - a), ValueBytes(e, static_cast<size_t>(a), static_cast<size_t>(b))))
    return TSwfValue{};
  std::vector<TSwfValue> out;
  if (b > a) out.assign(e.begin() + a, e.begin() + b);
  return m.Obj(m.NewArray(std::move(out)));
}

TSwfValue TSwfMachine::TArrayLib::Concat(TCall& c) {
  TSwfMachine& m = c.M;
  // Each part is paid for and its length checked before it is copied.
  std::vector<TSwfValue> out;
  std::vector<TSwfValue> scratch;
  const std::vector<TSwfValue>* elems = nullptr;
  if (TSwfObject* a = c.SelfArray()) {
    if (!m.Elements(a, scratch, elems)) return TSwfValue{};
    if (!m.Work(elems->size(), ValueBytes(*elems, 0, elems->size()))) return TSwfValue{};
    out = *elems;
  }
  for (auto& v : c.Args) {
    if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Array) {
      if (!m.Elements(v.O, scratch, elems)) return TSwfValue{};
      const auto& e = *elems;
      if (!c.CheckLength(out.size() + e.size()) || !m.Work(e.size(), ValueBytes(e, 0, e.size())))
        return TSwfValue{};
      out.insert(out.end(), e.begin(), e.end());
    } else {
      if (!c.CheckLength(out.size() + 1) || !m.Work(1, 0)) return TSwfValue{};
      out.push_back(v);
    }
  }
  return m.Obj(m.NewArray(std::move(out)));
}

TSwfValue TSwfMachine::TArrayLib::Reverse(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* a = c.SelfArray();
  if (!a) {
    // Another object's elements change places pair by pair, the lower of each first.
    int64_t n = 0;
    if (!c.SelfObject() || !GenericLength(c, n)) return c.Self;
    for (int64_t lo = 0, hi = n - 1; lo < hi && m.p_.Working(); ++lo, --hi) {
      const TSwfValue x = Read(c, std::to_string(lo)), y = Read(c, std::to_string(hi));
      PutAnew(c, lo, y);
      PutAnew(c, hi, x);
    }
    return c.Self;
  }
  if (!a->Sparse) {
    if (m.p_.SpendWork(a->Elems.size(), 0)) std::reverse(a->Elems.begin(), a->Elems.end());
  } else {
    std::vector<TSwfValue> scratch;
    const std::vector<TSwfValue>* elems = nullptr;
    if (!m.Elements(a, scratch, elems)) return c.Self;
    std::vector<TSwfValue> values(elems->rbegin(), elems->rend());
    m.WriteElements(c.Self, values);
  }
  return c.Self;
}

// ---- Array's sorts

namespace {

// The options sort and sortOn take, as Flash numbers them.
enum : int {
  kSortNoCase = 1, kSortDescending = 2, kSortUnique = 4, kSortIndexed = 8, kSortNumeric = 16
};

}  // namespace

using TSortKey = TSwfMachine::TArrayLib::TKey;

TSwfValue TSwfMachine::TArrayLib::Sort(TCall& c) {
  // A function compares; a number (or what converts to one) is the options; undefined or null
  // sorts nothing; any other object is a comparator that finds every pair equal.
  TSwfValue compare;
  int options = 0;
  const TSwfValue first = c.Arg(0);
  if (first.T == TSwfValue::Object && first.O) {
    compare = first;
    options = ClampInt(c.M.ToNumber(c.Arg(1)));
  } else if (!c.Args.empty()) {
    if (first.T == TSwfValue::Undefined || first.T == TSwfValue::Null) return TSwfValue{};
    options = ClampInt(c.M.ToNumber(first));
  }
  return SortBy(c, compare, options, {TSortKey{"", false, options}});
}

TSwfValue TSwfMachine::TArrayLib::SortOn(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.Args.empty()) return TSwfValue{};
  // One field or a list of them; options as one number for all, or a list of the same length.
  std::vector<TSortKey> keys;
  const TSwfValue names = c.Arg(0);
  if (names.T == TSwfValue::Object && names.O && names.O->Kind == TSwfObject::Array) {
    std::vector<TSwfValue> scratch;
    const std::vector<TSwfValue>* elems = nullptr;
    if (!m.Elements(names.O, scratch, elems)) return TSwfValue{};
    const std::vector<TSwfValue> fields = *elems;
    if (!m.Work(fields.size(), 0)) return TSwfValue{};
    for (const TSwfValue& f : fields) keys.push_back({m.ToString(f), true, 0});
  } else if (names.T == TSwfValue::Object && names.O) {
    // Any other object is read as a list too, by its length and numbered members.
    const int64_t n = std::clamp<int64_t>(m.ToInt32(m.Get(names, "length")), 0, kMaxArray);
    if (!m.Work(static_cast<size_t>(n), 0)) return TSwfValue{};
    for (int64_t i = 0; i < n && m.p_.Working(); ++i)
      keys.push_back({m.ToString(m.Get(names, std::to_string(i))), true, 0});
  } else {
    keys.push_back({m.ToString(names), true, 0});
  }
  int options = 0;
  const TSwfValue opts = c.Arg(1);
  if (opts.T == TSwfValue::Object && opts.O && opts.O->Kind == TSwfObject::Array) {
    std::vector<TSwfValue> scratch;
    const std::vector<TSwfValue>* elems = nullptr;
    if (!m.Elements(opts.O, scratch, elems)) return TSwfValue{};
    const std::vector<TSwfValue> list = *elems;
    if (list.size() == keys.size())
      for (size_t i = 0; i < list.size(); ++i) keys[i].Options = ClampInt(m.ToNumber(list[i]));
    // Unique and indexed are asked of the sort as a whole, by the first field's options.
    if (!keys.empty()) options = keys[0].Options;
  } else if (opts.T != TSwfValue::Undefined) {
    options = ClampInt(m.ToNumber(opts));
    for (TSortKey& k : keys) k.Options = options;
  }
  if (keys.empty()) return c.Self;
  return SortBy(c, TSwfValue{}, options, keys);
}

TSwfValue TSwfMachine::TArrayLib::SortBy(TCall& c, const TSwfValue& compare, int options,
                                         const std::vector<TKey>& keys) {
  TSwfMachine& m = c.M;
  TSwfObject* array = c.SelfObject();
  if (!array) return TSwfValue{};
  const bool generic = array->Kind != TSwfObject::Array;
  std::vector<TSwfValue> values;
  if (generic) {
    int64_t count = 0;
    if (!GenericLength(c, count)) return c.Self;
    values = GenericElements(c, count);
  } else {
    const std::vector<TSwfValue>* elems = nullptr;
    if (!m.Elements(array, values, elems)) return c.Self;
    if (elems != &values) values = *elems;
  }
  const size_t n = values.size();
  if (!m.Work(n * (keys.size() + 1), 0)) return c.Self;
  // Each element's keys are read once: a field by its name (nothing on a primitive), then as
  // text or as a number as its options ask.
  struct TKeyed {
    TSwfValue V;
    std::string S;
    double N = 0;
  };
  const size_t width = keys.size();
  std::vector<TKeyed> keyed(compare.T == TSwfValue::Object ? 0 : n * width);
  if (compare.T != TSwfValue::Object) {
    const bool foldBy6 = m.Version() >= 6;
    for (size_t i = 0; i < n && m.p_.Working(); ++i)
      for (size_t k = 0; k < width; ++k) {
        TKeyed& e = keyed[i * width + k];
        const TSwfValue& v = values[i];
        e.V = !keys[k].ByField ? v
              : v.T == TSwfValue::Object && v.O ? m.Get(v, keys[k].Field)
                                                : TSwfValue{};
        // Numbers compare as numbers when asked; anything else as text all the same.
        if (e.V.T == TSwfValue::Number) e.N = e.V.N;
        e.S = m.ToString(e.V);
        // Without case by Flash's case table from Flash 6.
        if (keys[k].Options & kSortNoCase) e.S = foldBy6 ? SwfLower(e.S) : Lower(e.S);
        if (!m.p_.SpendWork(0, e.S.size())) break;
      }
  }
  if (!m.p_.Working()) return c.Self;
  // Descending by a comparator or by one key is the ascending order turned round, equal
  // elements too; keys of their own directions are each compared their way.
  const bool reversed = (options & kSortDescending) && (compare.T == TSwfValue::Object || width == 1);
  bool tie = false;
  size_t compared = 0;
  auto order = [&](size_t a, size_t b) -> double {
    if (!m.p_.Working()) return 0;
    double r = 0;
    if (compare.T == TSwfValue::Object) {
      // A comparator's call is paid for each time; it runs with no this, and what it answers
      // that is no number (NaN) means equal.
      if (compare.O->Kind != TSwfObject::Function) return 0;
      if (!m.p_.SpendWork(TSwfFilm::kElementsPerUnit, 0)) return 0;
      std::vector<TSwfValue> pair = {values[a], values[b]};
      m.bareThis_ = true;
      const TSwfValue answer = m.Call(compare, TSwfValue{}, pair, nullptr, c.Target);
      r = m.ToNumber(answer);
      if (std::isnan(r)) r = 0;
      return r;
    } else {
      // The player's own comparisons by the handful, and by the text they walk.
      if (++compared == 1024) {
        if (!m.p_.SpendWalk(compared)) return 0;
        compared = 0;
      }
      for (size_t k = 0; k < width && r == 0; ++k) {
        const TKeyed &x = keyed[a * width + k], &y = keyed[b * width + k];
        if ((keys[k].Options & kSortNumeric) && x.V.T == TSwfValue::Number && y.V.T == TSwfValue::Number) {
          r = x.N < y.N ? -1 : y.N < x.N ? 1 : 0;
        } else {
          if (!m.p_.SpendWork(0, std::min(x.S.size(), y.S.size()))) return 0;
          const int cmp = x.S.compare(y.S);
          r = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
        }
        if ((keys[k].Options & kSortDescending) && !reversed) r = -r;
      }
    }
    if (r == 0) tie = true;
    return r;
  };
  std::vector<size_t> places(n);
  for (size_t i = 0; i < n; ++i) places[i] = i;
  PlayerSort(places, order, [&] { return m.p_.Working(); });
  if (reversed) std::reverse(places.begin(), places.end());
  if (!m.p_.SpendWalk(compared) || !m.p_.Working()) return c.Self;
  // Two elements the player found equal undo a unique sort: it answers 0 and leaves the array
  // (a comparator's equal pairs do not).
  if ((options & kSortUnique) && tie) return Num(0);
  if (options & kSortIndexed) {
    std::vector<TSwfValue> out;
    out.reserve(n);
    for (size_t i : places) out.push_back(Num(static_cast<double>(i)));
    return m.Obj(m.NewArray(std::move(out)));
  }
  // Only the places whose element moved are written, over what the array holds now (a
  // comparator may have changed it): one it shortened stays as short where nothing moved.
  for (size_t i = 0; i < n && m.p_.Working(); ++i) {
    if (places[i] == i) continue;
    if (generic) {
      PutAnew(c, static_cast<int64_t>(i), values[places[i]]);
    } else if (!array->Sparse && i < array->Elems.size()) {
      array->Elems[i] = values[places[i]];
    } else {
      m.Set(c.Self, std::to_string(i), values[places[i]]);
    }
  }
  return c.Self;
}

}  // namespace zel
