// The actions on names and objects: variables, members, calls, new, function definitions,
// enumeration and classes; and the blocks: with, try, throw and the jumps.

#include "engine/movie/swf/avm/SwfActions.h"

namespace zel {

using namespace swfm;

std::vector<TSwfValue>& TSwfMachine::PopArgs(TCtx& c) {
  double n = 0;
  if (stack_.size() > c.Base && stack_.back().T == TSwfValue::Number) {
    n = stack_.back().N;
    stack_.pop_back();
  } else {
    n = ToNumber(Pop(c));
  }
  const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
  const size_t taken = std::min(count, stack_.size() > c.Base ? stack_.size() - c.Base : 0);
  std::vector<TSwfValue>& args = c.Args;
  args.clear();
  args.reserve(taken);
  for (size_t i = 0; i < taken; ++i) {
    args.push_back(std::move(stack_.back()));
    stack_.pop_back();
  }
  return args;
}

TSwfMachine::TFlow TSwfMachine::ActGetVariable(TCtx& c, TStep& step) {
  const TSwfValue name = Pop(c);
  TSwfValue v;
  if (!FastGetVariable(c, name, v)) v = GetVariable(c, ToString(name));
  Push(std::move(v));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActSetVariable(TCtx& c, TStep& step) {
  TSwfValue value = Pop(c);
  const TSwfValue name = Pop(c);
  if (!FastSetVariable(c, name, value)) SetVariable(c, ToString(name), value);
  if (watchThrew_) {
    watchThrew_ = false;
    return Throw(c, std::move(watchThrow_));
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActDefineLocal(TCtx& c, TStep& step) {
  TSwfValue value = Pop(c);
  const std::string name = ToString(Pop(c));
  // A function's declared locals cannot be deleted.
  if (c.Function)
    c.Locals(*this)->Props[Key(name)] = {std::move(value), TSwfProp::kDontDelete};
  else
    SetVariable(c, name, value);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActDeclareLocal(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const std::string name = ToString(Pop(c));
  if (c.Function) {
    TSwfObject* locals = c.Locals(*this);
    if (!locals->Props.count(Key(name))) locals->Props[Key(name)] = {TSwfValue{}, TSwfProp::kDontDelete};
  } else if (t) {
    // Defined already when the timeline (or what a path names) or its prototypes have it.
    std::string var = name;
    TSwfValue holder = Obj(ClipObject(*t));
    if (name.find_first_of(".:/") != std::string::npos) holder = PathHolder(c, name, var);
    if (holder.T != TSwfValue::Object || !holder.O || var.empty()) return kNext;
    bool defined = false;
    int guard = 0;
    for (TSwfObject* o = holder.O; o && !defined && guard < 256; o = o->Proto, ++guard)
      defined = Owns(o, var);
    if (!defined) Set(holder, var, TSwfValue{});
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActDelete(TCtx& c, TStep& step) {
  const TSwfValue name = Pop(c);
  const TSwfValue on = Pop(c);
  // With no object to delete from, films before 7 delete the name as a variable.
  if ((on.T == TSwfValue::Undefined || on.T == TSwfValue::Null) && Version() < 7) {
    Push(name);
    return ActDelete2(c, step);
  }
  Push(Bool(on.T == TSwfValue::Object && Delete(on.O, ToString(name))));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActDelete2(TCtx& c, TStep& step) {
  const std::string name = ToString(Pop(c));
  if (name.find_first_of(".:/") != std::string::npos) {
    // A path deletes the variable of what it names.
    std::string var;
    const TSwfValue holder = PathHolder(c, name, var);
    // A primitive cannot hold the variable: Flash says so in its log, in every version.
    if (holder.T == TSwfValue::String || holder.T == TSwfValue::Number || holder.T == TSwfValue::Boolean)
      p_.Trace("Parameters of primitive types are no longer coerced into the required type - Object.");
    Push(Bool(holder.T == TSwfValue::Object && holder.O && Delete(holder.O, var)));
    return kNext;
  }
  // The first object of the scope chain that has the name answers, though it refuses; _global
  // ends the chain.
  for (auto it = c.Scope.rbegin(); it != c.Scope.rend(); ++it)
    if (*it && Owns(*it, name)) {
      Push(Bool(Delete(*it, name)));
      return kNext;
    }
  Push(Bool(Owns(global_, name) && Delete(global_, name)));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActTargetPath(TCtx& c, TStep& step) {
  TSwfClip* clip = ClipOf(Pop(c));
  Push(clip ? Str(p_.DotPath(clip)) : TSwfValue{});
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGetMember(TCtx& c, TStep& step) {
  const TSwfValue name = Pop(c);
  const TSwfValue on = Pop(c);
  Push(Get(on, ToString(name)));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActSetMember(TCtx& c, TStep& step) {
  TSwfValue value = Pop(c);
  const std::string name = ToString(Pop(c));
  const TSwfValue on = Pop(c);
  Set(on, name, value);
  if (watchThrew_) {
    watchThrew_ = false;
    return Throw(c, std::move(watchThrow_));
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActInitObject(TCtx& c, TStep& step) {
  const double n = ToNumber(Pop(c));
  TSwfObject* o = New(TSwfObject::Plain, objectProto_);
  const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
  if (!Work(std::min(count, stack_.size()), 0)) return kNext;
  for (size_t i = 0; i < count && stack_.size() > c.Base + 1; ++i) {
    TSwfValue value = Pop(c);
    Set(Obj(o), ToString(Pop(c)), value);
  }
  Push(Obj(o));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActInitArray(TCtx& c, TStep& step) {
  const double n = ToNumber(Pop(c));
  if (n > static_cast<double>(kMaxArray)) {
    p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
    return kNext;
  }
  std::vector<TSwfValue> elems;
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  if (!Work(std::min(count, stack_.size()), 0)) return kNext;
  for (size_t i = 0; i < count && stack_.size() > c.Base; ++i) elems.push_back(Pop(c));
  Push(Obj(NewLiteralArray(std::move(elems))));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActNew(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const std::string name = ToString(Pop(c));
  std::vector<TSwfValue>& args = PopArgs(c);
  if (Removed(c.Target)) return kAbort;
  TSwfValue made = Construct(Callee(GetVariable(c, name)), args, t);
  args.clear();
  Push(std::move(made));
  if (Removed(c.Target)) return kAbort;
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActNewMethod(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const TSwfValue name = Pop(c);
  const TSwfValue on = Pop(c);
  std::vector<TSwfValue>& args = PopArgs(c);
  const std::string n = ToString(name);
  const bool onSomething = on.T != TSwfValue::Undefined && on.T != TSwfValue::Null;
  if (onSomething && Removed(c.Target)) return kAbort;
  TSwfValue made = Construct(Callee(n.empty() || name.T == TSwfValue::Undefined ? on : Get(on, n)), args, t);
  args.clear();
  Push(std::move(made));
  if (onSomething && Removed(c.Target)) return kAbort;
  return kNext;
}

// The end of both call actions: the call, then its result pushed or its exception thrown. A
// script whose clip was removed stops at its next call, or at the call that removed it (a
// method on nothing is not checked).
TSwfMachine::TFlow TSwfMachine::CallAndPush(TCtx& c, const TSwfValue& fn, const TSwfValue& self,
                                            std::vector<TSwfValue>& args, TSwfObject* home, TSwfClip* t,
                                            bool checkRemoved) {
  if (checkRemoved && Removed(c.Target)) return kAbort;
  if (fn.T != TSwfValue::Object) Callee(fn);
  thrown_ = false;
  sharedBase_ = c.Base;
  TSwfValue r = Call(fn, self, args, home, t);
  args.clear();
  return PushReturned(c, std::move(r), checkRemoved);
}

TSwfMachine::TFlow TSwfMachine::ActCallFunction(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const TSwfValue nameValue = Pop(c);
  // A name that is text is converted with nothing run, so only when the slower ways need it.
  std::string name;
  if (nameValue.T != TSwfValue::String) name = ToString(nameValue);
  std::vector<TSwfValue>& args = PopArgs(c);
  // Found on a clip (its own or MovieClip's methods) or a with-object, the function is
  // called on it.
  TSwfObject* holder = nullptr;
  TSwfValue fn, unused;
  const bool fast = FastGetVariable(c, nameValue, fn);
  if (!fast && nameValue.T == TSwfValue::String) name = nameValue.S.str();
  if (fast) {
    holder = StandIn(c.Scope.back(), &c);
  } else if (SpecialName(c, name, unused)) {
    fn = GetVariable(c, name);
  } else if (name.find_first_of(".:/") != std::string::npos) {
    // A path names the function's holder too: "_root.a.f"(x) calls f on a.
    std::string var;
    const TSwfValue h = PathHolder(c, name, var);
    if (h.T == TSwfValue::Object && h.O && !var.empty()) {
      fn = Get(h, var);
      holder = h.O;
    } else {
      fn = GetVariable(c, name);
    }
  } else {
    fn = LookUp(c, name, holder);
  }
  TSwfValue self;
  TSwfObject* home = nullptr;
  if (holder && holder != global_)
    self = Obj(holder);
  if (fn.T == TSwfValue::Object && fn.O && fn.O->Kind == TSwfObject::Super) {
    // super(...) by name: the parent class's constructor on this.
    TSwfObject* sup = fn.O;
    bool found = false;
    fn = GetOwn(sup, "__constructor__", found);
    self = sup->Prim;
    home = sup->Proto;
  }
  return CallAndPush(c, fn, self, args, home, t, true);
}

TSwfMachine::TFlow TSwfMachine::ActCallMethod(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const TSwfValue name = Pop(c);
  TSwfValue on = Pop(c);
  std::vector<TSwfValue>& args = PopArgs(c);
  const std::string n = ToString(name);
  TSwfValue fn, self = on;
  TSwfObject* home = nullptr;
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
      bareThis_ = true;
    }
  } else {
    const bool viaSuper = on.T == TSwfValue::Object && on.O && on.O->Kind == TSwfObject::Super;
    fn = Get(on, n);
    // The prototype the method was found on, for super inside it. Through super: before 7 the
    // prototype the search began at; from 7 the last on the way to the method that holds its
    // own __constructor__ (a class's level), else the one it was found on.
    TSwfObject* from = on.T == TSwfValue::Object ? on.O : ProtoOf(on);
    if (viaSuper) {
      self = on.O->Prim;
      from = on.O->Proto;
    }
    TSwfObject* level = nullptr;
    int guard = 0;
    for (TSwfObject* o = from; o && guard < 256; o = o->Proto, ++guard) {
      if (viaSuper && o->Props.count(Key("__constructor__"))) level = o;
      if (o->Props.count(Key(n))) {
        home = o;
        break;
      }
    }
    if (viaSuper) home = Version() < 7 ? from : level && home ? level : home;
    // A method of the film's own called on a primitive runs on an object made of it, a new
    // one each call.
    if ((on.T == TSwfValue::String || on.T == TSwfValue::Number || on.T == TSwfValue::Boolean) &&
        fn.T == TSwfValue::Object && fn.O && fn.O->Kind == TSwfObject::Function && !fn.O->Native) {
      const TSwfValue boxed = CoercedObject(on);
      if (boxed.T == TSwfValue::Object && boxed.O) self = boxed;
    }
  }
  const bool onSomething = on.T != TSwfValue::Undefined && on.T != TSwfValue::Null;
  return CallAndPush(c, fn, self, args, home, t, onSomething);
}

TSwfMachine::TFlow TSwfMachine::ActReturn(TCtx& c, TStep& step) {
  c.Result = Pop(c);
  return kReturn;
}

TSwfMachine::TFlow TSwfMachine::ActDefineFunction(TCtx& c, TStep& step) {
  TSwfClip* const t = step.T;
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  size_t& next = step.Next;
  const size_t to = step.To;
  const uint8_t op = step.Op;
  size_t at = 0;
  TSwfObject* fn = NewFunction();
  const std::string name = step.ArgString(at);
  const size_t params = step.U16(at);
  at += 2;
  if (op == 0x8E) {
    if (at + 3 > len) return kNext;
    fn->Fn2 = true;
    fn->Registers = arg[at];
    fn->Flags = static_cast<uint16_t>(step.U16(at + 1));
    at += 3;
  }
  for (size_t i = 0; i < params && at < len; ++i) {
    uint8_t reg = 0;
    if (op == 0x8E) reg = arg[at++];
    fn->Params.emplace_back(reg, step.ArgString(at));
  }
  const size_t size = step.U16(at);
  fn->Code = c.CodeShare();
  fn->Start = next;
  fn->End = std::min(to, next + size);
  next = fn->End;
  fn->Pool = c.PoolShare();
  // A closure keeps the locals of the function it is made in.
  if (c.Function) c.Locals(*this);
  fn->Scope = c.Scope;
  if (!c.Function && t && !fn->Scope.empty()) fn->Scope[0] = ClipObject(*t);
  fn->ClipRef = p_.SharedOf(t);
  fn->ClipPtr = fn->ClipRef.lock().get();
  if (t) fn->ClipPath = p_.DotPath(t);
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  proto->Props[Key("constructor")] = {Obj(fn), kMemberHidden};
  fn->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
  if (name.empty())
    Push(Obj(fn));
  else if (c.Function)
    c.Locals(*this)->Props[Key(name)] = {Obj(fn), 0};
  else
    SetVariable(c, name, Obj(fn));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActEnumerate(TCtx& c, TStep& step) {
  const uint8_t op = step.Op;
  const TSwfValue v = Pop(c);
  TSwfObject* o = nullptr;
  if (op == 0x55)
    o = v.T == TSwfValue::Object ? v.O : nullptr;
  else
    o = GetVariable(c, ToString(v)).O;
  // The names go above an undefined that ends them.
  Push(TSwfValue{});
  if (o)
    for (const std::string& k : Keys(o)) {
      if (!p_.Working()) break;
      Push(Str(k));
    }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActExtends(TCtx& c, TStep& step) {
  const TSwfValue super = Pop(c), sub = Pop(c);
  if (sub.T != TSwfValue::Object || !sub.O || super.T != TSwfValue::Object || !super.O) return kNext;
  const TSwfValue superProto = Get(super, "prototype");
  TSwfObject* proto = New(TSwfObject::Plain, superProto.T == TSwfValue::Object ? superProto.O : nullptr);
  proto->Props[Key("__constructor__")] = {super, kMemberHidden};
  Set(sub, "prototype", Obj(proto));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActInstanceOf(TCtx& c, TStep& step) {
  const TSwfValue ctor = Pop(c), v = Pop(c);
  Push(Bool(InstanceOfAction(v, ctor)));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActCast(TCtx& c, TStep& step) {
  const TSwfValue v = Pop(c), ctor = Pop(c);
  Push(CastAction(v, ctor));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActImplements(TCtx& c, TStep& step) {
  const TSwfValue ctor = Pop(c);
  const double n = ToNumber(Pop(c));
  const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 256.0)) : 0;
  std::vector<TSwfValue> interfaces;
  for (size_t i = 0; i < count; ++i) interfaces.push_back(Pop(c));
  ImplementsAction(ctor, interfaces);
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActWith(TCtx& c, TStep& step) {
  size_t& next = step.Next;
  const size_t to = step.To;
  const size_t size = step.U16(0);
  const size_t end = std::min(to, next + size);
  TSwfValue on = Pop(c);
  // A text, number or truth value is made the object new would make of it.
  if (on.T == TSwfValue::String || on.T == TSwfValue::Number || on.T == TSwfValue::Boolean)
    on = CoercedObject(on);
  if (on.T == TSwfValue::Object && on.O && c.Scope.size() < kMaxWith + 64) {
    c.Scope.push_back(on.O);
    const TFlow flow = Exec(c, next, end);
    c.Scope.pop_back();
    if (flow != kNext) return flow;
  }
  next = end;
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActTry(TCtx& c, TStep& step) {
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  size_t& next = step.Next;
  const size_t to = step.To;
  if (len < 7) return kNext;
  const uint8_t flags = arg[0];
  const size_t trySize = step.U16(1), catchSize = step.U16(3), finallySize = step.U16(5);
  size_t at = 7;
  std::string catchName;
  uint8_t catchReg = 0;
  if (flags & 4)
    catchReg = at < len ? arg[at] : 0;
  else
    catchName = step.ArgString(at);
  const size_t tryEnd = std::min(to, next + trySize);
  const size_t catchEnd = std::min(to, tryEnd + catchSize);
  const size_t finallyEnd = std::min(to, catchEnd + finallySize);
  const size_t base = stack_.size();
  // Blocks run inside each other: their nesting counts against the calls'.
  if (NestTooDeep()) return kAbort;
  ++depth_;
  TFlow flow = Exec(c, next, tryEnd);
  if (flow == kThrow && (flags & 1)) {
    stack_.resize(std::min(stack_.size(), base));
    if (flags & 4) {
      if (TSwfValue* v = Register(c, catchReg)) *v = c.Result;
    } else if (c.Function) {
      c.Locals(*this)->Props[Key(catchName)] = {c.Result, 0};
    } else {
      SetVariable(c, catchName, c.Result);
    }
    flow = Exec(c, tryEnd, catchEnd);
  }
  if ((flags & 2) && flow != kAbort) {
    held_.push_back(c.Result);
    const TFlow after = Exec(c, catchEnd, finallyEnd);
    const TSwfValue pending = std::move(held_.back());
    held_.pop_back();
    if (after != kNext) {
      --depth_;
      return after;
    }
    c.Result = pending;
  }
  --depth_;
  if (flow != kNext) return flow;
  next = finallyEnd;
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActThrow(TCtx& c, TStep& step) {
  return Throw(c, Pop(c));
}

TSwfMachine::TFlow TSwfMachine::ActJump(TCtx& c, TStep& step) {
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  size_t& next = step.Next;
  const size_t to = step.To;
  const size_t from = step.From;
  if (len >= 2) {
    const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
    const int64_t dest = static_cast<int64_t>(next) + off;
    if (dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to)) {
      next = to;
      return kNext;
    }
    next = static_cast<size_t>(dest);
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActIf(TCtx& c, TStep& step) {
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  size_t& next = step.Next;
  const size_t to = step.To;
  const size_t from = step.From;
  if (len >= 2) {
    const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
    // A comparison's answer is read where it lies.
    bool yes;
    if (stack_.size() > c.Base && (stack_.back().T == TSwfValue::Boolean || stack_.back().T == TSwfValue::Number)) {
      const double n = stack_.back().N;
      stack_.pop_back();
      yes = n != 0 && !std::isnan(n);
    } else {
      yes = ToBool(Pop(c));
    }
    if (yes) {
      const int64_t dest = static_cast<int64_t>(next) + off;
      if (dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to)) {
        next = to;
        return kNext;
      }
      next = static_cast<size_t>(dest);
    }
  }
  return kNext;
}

}  // namespace zel
