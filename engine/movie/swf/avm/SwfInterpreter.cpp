// Calls, construction and the loop that runs action bytes.

#include "engine/movie/swf/avm/SwfActions.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zel {

using namespace swfm;

// ---- Calls

namespace {

// A context of the machine's pool, open for one call and made as new when the call ends.
template <class TC>
struct TOpenCall {
  TC& C;
  size_t& Open;
  ~TOpenCall() {
    C.Clear();
    --Open;
  }
};

// The film whose rules ran before a call, back when it ends.
struct TFilmBack {
  TSwfFilm& P;
  const TSwfMovie* Was;
  ~TFilmBack() { P.SetRunning(Was); }
};

}  // namespace

inline TSwfMachine::TCtx& TSwfMachine::OpenCall() {
  if (callsOpen_ == calls_.size()) calls_.push_back(std::make_unique<TCtx>());
  return *calls_[callsOpen_++];
}

TSwfClip* TSwfMachine::EnterTarget(TCtx& c, const TSwfObject& fn, const TSwfValue& self, TSwfClip* target,
                                   const TCtx* outer) {
  // From Flash 6 on a function acts on the timeline it was defined on (found again by its
  // path when that clip was removed); before, on the clip it is called on. Alive and in place,
  // that clip is taken without a share: nothing runs before the share below is settled.
  std::shared_ptr<TSwfClip> definedShare;
  TSwfClip* defined = fn.ClipPtr && !fn.ClipRef.expired() && !Removed(fn.ClipPtr) ? fn.ClipPtr : nullptr;
  if (!defined) {
    definedShare = LiveClip(&fn);
    defined = definedShare.get();
  }
  // A function runs by the rules of the film that defined it.
  if (defined) p_.SetRunning(&p_.FilmOf(*defined));
  const bool v6 = p_.RootVersion() >= 6;
  if (v6 && !fn.ClipPath.empty() && defined) {
    c.Target = defined;
  } else {
    TSwfClip* const thisClip = ClipOf(self);
    if (v6 && !fn.ClipPath.empty())
      c.Target = thisClip ? thisClip : target ? target : p_.Root().get();
    else
      c.Target = thisClip ? thisClip : defined ? defined : target ? target : p_.Root().get();
  }
  // The target stays alive while the actions run: by the share of the context that called,
  // when that is the same clip (it runs until this call has ended), else by a share of its own.
  if (outer && c.Target && (outer->Keep.get() == c.Target || outer->Held == c.Target))
    c.Held = c.Target;
  else
    c.Keep = definedShare && definedShare.get() == c.Target ? std::move(definedShare) : p_.SharedOf(c.Target);
  c.Origin = c.Target;
  return defined;
}

void TSwfMachine::EnterScope(TCtx& c, TSwfObject* fn) {
  c.Scope = fn->Scope;
  // Flash 5 functions close over nothing: they see the timeline they run on, then their locals.
  if (p_.RootVersion() < 6 && c.Target) c.Scope.assign(1, ClipObject(*c.Target));
  // The function's code and pool are borrowed: the function object is kept by the sweeps
  // while it runs (it was made before this call began, below the call's floor), and a
  // function's code and pool are never changed once it is defined.
  c.Callee = fn;
  c.Pool = fn->Pool.get();
  c.Code = fn->Code.get();
  c.Function = true;
  if (c.Scope.size() > 63) c.Scope.erase(c.Scope.begin() + 1, c.Scope.end() - 62);
  c.ActivationAt = c.Scope.size();
}

template <class TSuper>
void TSwfMachine::Preload(TCtx& c, const TSwfObject& fn, const TSwfValue& self, bool bare, TSwfClip* defined,
                          TSwfObject* arguments, TSuper&& super) {
  c.Regs.clear();
  c.Regs.resize(std::max<size_t>(fn.Registers, 1));
  size_t r = 1;
  const uint16_t f = fn.Flags;
  auto preload = [&](uint16_t flag, const TSwfValue& v) {
    if ((f & flag) && r < c.Regs.size()) c.Regs[r++] = v;
  };
  // As "this" by name: a function called without an object has its timeline as this.
  // A name both preloaded and suppressed keeps its register but leaves it unset, arguments
  // aside. Only what is asked is worked out.
  if (f & 0x0001)
    preload(0x0001, (f & 0x0002) ? TSwfValue{}
                    : self.T == TSwfValue::Undefined && c.Target && !bare ? Obj(ClipObject(*c.Target))
                                                                          : self);
  if (f & 0x0004) preload(0x0004, Obj(arguments));
  if (f & 0x0010) preload(0x0010, (f & 0x0020) ? TSwfValue{} : Obj(super()));
  // _root of the film that defined the function, wherever it is called from.
  if (f & 0x0040) preload(0x0040, Obj(ClipObject(*p_.RootOf(defined ? defined : c.Target))));
  if (f & 0x0080) preload(0x0080, c.Target && c.Target->Parent ? Obj(ClipObject(*c.Target->Parent)) : TSwfValue{});
  if (f & 0x0100) preload(0x0100, Obj(global_));
}

TSwfMachine::TFlow TSwfMachine::RunBody(TCtx& c, const TSwfValue& fnv, bool asNew, TBody* body) {
  const TSwfObject& fn = *fnv.O;
  ++depth_;
  ++inFunction_;
  TSwfValue caller = std::exchange(running_, fnv);
  const bool callerNew = std::exchange(runningNew_, asNew);
  struct TBodyRun {
    TBody* B;
    ~TBodyRun() {
      if (B) --B->Running;
    }
  } const run{body};
  const TFlow flow = body ? RunRead(c, fn, *body->D) : Exec(c, fn.Start, fn.End);
  runningNew_ = callerNew;
  running_ = std::move(caller);
  --inFunction_;
  --depth_;
  return flow;
}

TSwfMachine::TFlow TSwfMachine::RunRead(TCtx& c, const TSwfObject& fn, const TDecoded& d) {
  // Its instructions first, then its bytes from where they leave them.
  const std::vector<uint8_t>& code = *c.Code;
  TStep step{code, fn.Start, std::min(fn.End, code.size()), static_cast<uint8_t>(Version())};
  TTold told;
  size_t pc = fn.Start;
  TFlow flow = kNext;
  if (RunDecoded(c, d, 0, step, told, pc, flow)) return flow;
  return Exec(c, fn.Start, fn.End, pc);
}

inline bool TSwfMachine::MayCall(const TSwfObject& fn, bool growsStack) {
  if (!fn.Native && (!fn.Code || (!stopped_.empty() && stopped_.count({fn.Code.get(), fn.Start})))) return false;
  // Built-ins count too: they call back into the film (apply, call, sort, toString). A call
  // that takes no machine stack is only counted (the outermost still marks where it began).
  if ((growsStack || depth_ == 0 || depth_ >= kMaxCallDepth) && NestTooDeep()) return false;
  return p_.Spend();
}

TSwfValue TSwfMachine::Call(const TSwfValue& fnv, const TSwfValue& self,
                            std::vector<TSwfValue>& args, TSwfObject* home, TSwfClip* target) {
  const bool bare = bareThis_;
  bareThis_ = false;
  const bool asNew = std::exchange(constructing_, false);
  const size_t shared = std::exchange(sharedBase_, kOwnStack);
  if (fnv.T != TSwfValue::Object || !fnv.O || fnv.O->Kind != TSwfObject::Function) return TSwfValue{};
  TSwfObject* fn = fnv.O;
  if (!MayCall(*fn)) return TSwfValue{};
  if (fn->Native) {
    ++depth_;
    thrown_ = false;
    TSwfValue r = CallNative(fn->Native, self, args, target);
    --depth_;
    // A film's function the built-in called (a valueOf, a getter) threw: the throw goes on.
    if (thrown_) return nativeThrow_;
    return r;
  }
  const TOpenCall<TCtx> open{OpenCall(), callsOpen_};
  TCtx& c = open.C;
  // The innermost context running before this call, which outlives it.
  const TCtx* const outer = frames_.empty() ? nullptr : frames_.back().Ctx;
  const TRunning running(*this, c);
  const TFilmBack back{p_, p_.Running()};
  TSwfClip* const defined = EnterTarget(c, *fn, self, target, outer);
  c.This = self;
  c.BareThis = bare && self.T == TSwfValue::Undefined;
  EnterScope(c, fn);
  // DefineFunction2 names by registers: its locals object waits for a name to keep, and its
  // arguments array is made only when a register or the name "arguments" takes it.
  const uint16_t fl = fn->Flags;
  bool byName = !fn->Fn2 || !(fl & 0x000C) || !(fl & 0x0030) || !(fl & 0x0003);
  for (const auto& param : fn->Params) byName = byName || param.first == 0;
  if (byName) c.Locals(*this);
  const size_t entry = stack_.size();
  c.Base = shared == kOwnStack ? entry : std::min(shared, entry);
  if (!Work(args.size(), 0)) return TSwfValue{};
  TSwfObject* arguments = nullptr;
  if (!fn->Fn2 || (fl & 0x0004) || !(fl & 0x0008)) {
    arguments = NewArray(args);
    arguments->Frame = true;
    arguments->Props[Key("callee")] = {fnv, kMemberHidden};
    arguments->Props[Key("caller")] = {running_.T == TSwfValue::Object ? running_ : NullValue(), kMemberHidden};
  }
  TSwfObject* super = nullptr;
  auto makeSuper = [&]() {
    if (super) return super;
    super = New(TSwfObject::Super, nullptr);
    super->Frame = true;
    super->Home = home ? home : ProtoOf(self);
    super->Prim = self;
    RefreshSuper(super);
    return super;
  };
  if (fn->Fn2) {
    Preload(c, *fn, self, bare, defined, arguments, makeSuper);
    const uint16_t f = fn->Flags;
    if (!(f & 0x000C)) c.Locals(*this)->Props[Key("arguments")] = {Obj(arguments), 0};
    if (!(f & 0x0030)) c.Locals(*this)->Props[Key("super")] = {Obj(makeSuper()), 0};
    if (!(f & 0x0003)) c.Locals(*this)->Props[Key("this")] = {self, 0};
    else c.This = TSwfValue{};  // "this" by name is then the timeline
    for (size_t i = 0; i < fn->Params.size(); ++i) {
      const uint8_t reg = fn->Params[i].first;
      if (reg && reg < c.Regs.size())
        c.Regs[reg] = i < args.size() ? args[i] : TSwfValue{};
      else if (!reg)
        c.Locals(*this)->Props[Key(fn->Params[i].second)] = {i < args.size() ? args[i] : TSwfValue{}, 0};
    }
  } else {
    c.Regs.assign(4, TSwfValue{});
    c.Activation->Props[Key("arguments")] = {Obj(arguments), 0};
    // super came with Flash 6.
    c.Activation->Props[Key("super")] = {Obj(makeSuper()), TSwfProp::kVersion6};
    for (size_t i = 0; i < fn->Params.size(); ++i)
      c.Activation->Props[Key(fn->Params[i].second)] = {i < args.size() ? args[i] : TSwfValue{}, 0};
  }
  // A body called often runs from its instructions.
  return Returned(c, RunBody(c, fnv, asNew, BodyOf(*fn)), shared, entry);
}

void TSwfMachine::Enter(TCtx& c) {
  TDeferred& d = *c.Deferred;
  c.Deferred = nullptr;
  const TCtx* const outer = frames_.empty() ? nullptr : frames_.back().Ctx;
  frames_.push_back({&c, objects_.size()});
  d.Entered = true;
  d.Film = p_.Running();
  TSwfObject* const fn = d.Fn.O;
  d.Defined = EnterTarget(c, *fn, d.Self, d.Target, outer);
  c.BareThis = d.Bare && d.Self.T == TSwfValue::Undefined;
  EnterScope(c, fn);
  d.Caller = std::exchange(running_, d.Fn);
  d.CallerNew = std::exchange(runningNew_, d.AsNew);
}

void TSwfMachine::StackTooDeep() {
  p_.StopScript("its stack is deeper than " + std::to_string(kMaxStack), true);
}

bool TSwfMachine::OpenInline(const TSwfValue& fnv, const TSwfValue& self, TBody& body, size_t argc, size_t shared,
                             TSwfClip* target) {
  // As Call, with the arguments taken from the stack (the first on top) into the registers.
  const bool bare = std::exchange(bareThis_, false);
  const bool asNew = std::exchange(constructing_, false);
  sharedBase_ = kOwnStack;
  TSwfObject* const fn = fnv.O;
  const size_t entry = stack_.size() - argc;
  if (!MayCall(*fn, false) || !Work(argc, 0)) {
    stack_.resize(entry);
    return false;
  }
  if (inlinesOpen_ == inlines_.size()) inlines_.push_back(std::make_unique<TInline>());
  TInline& call = *inlines_[inlinesOpen_++];
  TCtx& c = call.Ctx;
  call.Body = &body;
  call.Shared = shared;
  call.Entry = entry;
  TDeferred& deferred = call.Deferred;
  deferred.Fn = fnv;
  deferred.Self = self;
  deferred.Target = target;
  deferred.Bare = bare;
  deferred.AsNew = asNew;
  deferred.Entered = false;
  deferred.Defined = nullptr;
  deferred.Film = nullptr;
  ++depth_;
  ++inFunction_;
  ++body.Running;
  c.Callee = fn;
  c.Pool = fn->Pool.get();
  c.Code = fn->Code.get();
  c.Function = true;
  c.Base = std::min(shared, entry);
  c.Deferred = &deferred;
  // Registers preloaded from the target need it now.
  const uint16_t f = fn->Flags;
  if ((f & 0x00C0) || ((f & 0x0001) && !(f & 0x0002))) Enter(c);
  Preload(c, *fn, deferred.Self, bare, deferred.Defined, nullptr, [] { return static_cast<TSwfObject*>(nullptr); });
  TSwfValue* const first = stack_.end() - 1;
  for (size_t i = 0; i < fn->Params.size(); ++i) {
    const uint8_t reg = fn->Params[i].first;
    if (reg < c.Regs.size()) c.Regs[reg] = i < argc ? std::move(first[-static_cast<std::ptrdiff_t>(i)]) : TSwfValue{};
  }
  stack_.resize(entry);
  // Its body's bytes, for the instructions' handlers and where they leave off.
  const std::vector<uint8_t>& code = *c.Code;
  call.Step.emplace(TStep{code, fn->Start, std::min(fn->End, code.size()), static_cast<uint8_t>(Version())});
  call.Told = TTold{};
  return true;
}

void TSwfMachine::CloseInline() {
  TInline& call = *inlines_[inlinesOpen_ - 1];
  TDeferred& d = call.Deferred;
  TCtx& c = call.Ctx;
  // What Enter set up is undone as Call's scopes undo it.
  if (d.Entered) {
    runningNew_ = d.CallerNew;
    running_ = std::move(d.Caller);
    frames_.pop_back();
    p_.SetRunning(d.Film);
    c.Clear();
  } else {
    // Not entered, the call touched its registers and result alone; what OpenInline sets is
    // set again by the next.
    c.Regs.clear();
    c.Result = TSwfValue();
    c.Deferred = nullptr;
  }
  --inFunction_;
  --depth_;
  --call.Body->Running;
  --inlinesOpen_;
}

TSwfValue TSwfMachine::PrototypeOf(TSwfObject* ctor, bool& found) {
  // new finds the prototype though a film hid it from its version.
  auto it = ctor->Props.find(Key("prototype"));
  if (it != ctor->Props.end() && !it->second.Virtual()) {
    found = true;
    return it->second.V;
  }
  return GetOwn(ctor, "prototype", found);
}

TSwfValue TSwfMachine::Construct(const TSwfValue& ctor, std::vector<TSwfValue>& args,
                                 TSwfClip* target) {
  if (ctor.T != TSwfValue::Object || !ctor.O || ctor.O->Kind != TSwfObject::Function)
    return TSwfValue{};
  TSwfObject* f = ctor.O;
  // The built-in classes that make their objects themselves.
  const int native = f->Native;
  const bool boxes = native == NativeIdOf<&TStringLib::Ctor>() || native == NativeIdOf<&TNumberLib::NumberCtor>() ||
                     native == NativeIdOf<&TNumberLib::BooleanCtor>();
  // new Object() of an object or a primitive hands that back (boxed); of nothing it makes an
  // object as any constructor does.
  const TSwfValue::Type given = args.empty() ? TSwfValue::Undefined : args[0].T;
  const bool objectOfNothing = native == NativeIdOf<&TObjectLib::Ctor>() &&
                               (given == TSwfValue::Undefined || given == TSwfValue::Null ||
                                (given == TSwfValue::Object && !args[0].O));
  if (boxes || native == NativeIdOf<&TArrayLib::Ctor>() || native == NativeIdOf<&TDateLib::Ctor>() ||
      (native == NativeIdOf<&TObjectLib::Ctor>() && !objectOfNothing)) {
    // Date made with new is an object; called, it is text.
    TSwfValue r = CallNative(native == NativeIdOf<&TDateLib::Ctor>() ? NativeIdOf<&TDateLib::New>() : native,
                             TSwfValue{}, args, target);
    if (boxes) {
      // The object takes the constructor's prototype as it stands, and is told its
      // constructor as any object made with new is.
      bool found = false;
      const TSwfValue proto = PrototypeOf(f, found);
      TSwfObject* box = New(TSwfObject::Boxed, proto.T == TSwfValue::Object ? proto.O : nullptr);
      // A prototype that is a primitive is the object's __proto__ as it is.
      if (found && proto.T != TSwfValue::Object && proto.T != TSwfValue::Undefined)
        box->Props[Key("__proto__")] = {proto, kMemberHiddenFixed};
      // new Boolean() is false, though Boolean() answers nothing.
      box->Prim = native == NativeIdOf<&TNumberLib::BooleanCtor>() && args.empty() ? Bool(false) : r;
      if (r.T == TSwfValue::String) box->Props[Key("length")] = {Num(TextLength(r.S, Version())), kMemberHiddenFixed};
      box->Props[Key("__constructor__")] = {ctor, kMemberHidden | TSwfProp::kVersion6};
      if (p_.Version() < 7) box->Props[Key("constructor")] = {ctor, kMemberHidden};
      return Obj(box);
    }
    if ((native == NativeIdOf<&TArrayLib::Ctor>() || native == NativeIdOf<&TDateLib::Ctor>()) &&
        r.T == TSwfValue::Object && r.O) {
      // An array or a date takes its constructor's prototype as it stands (none: no class); a
      // primitive one is its __proto__ as it is.
      bool found = false;
      const TSwfValue proto = PrototypeOf(f, found);
      r.O->Proto = proto.T == TSwfValue::Object ? proto.O : nullptr;
      if (proto.T == TSwfValue::String || proto.T == TSwfValue::Number || proto.T == TSwfValue::Boolean)
        r.O->Props[Key("__proto__")] = {proto, kMemberHiddenFixed};
    }
    return r;
  }
  bool found = false;
  const TSwfValue proto = PrototypeOf(f, found);
  const bool primProto = proto.T == TSwfValue::String || proto.T == TSwfValue::Number || proto.T == TSwfValue::Boolean;
  // A constructor without a prototype object (a built-in method made with new) makes an object
  // of no class at all.
  TSwfObject* o = New(TSwfObject::Plain, proto.T == TSwfValue::Object ? proto.O : nullptr);
  // A prototype that is a primitive is the new object's __proto__ as it is: nothing is found through it.
  if (primProto) o->Props[Key("__proto__")] = {proto, kMemberHiddenFixed};
  // Films before 6 know no __constructor__.
  o->Props[Key("__constructor__")] = {ctor, kMemberHidden | TSwfProp::kVersion6};
  if (p_.Version() < 7) o->Props[Key("constructor")] = {ctor, kMemberHidden};
  const TSwfValue self = Obj(o);
  if (objectOfNothing) return self;
  constructing_ = true;
  Call(ctor, self, args, nullptr, target);
  constructing_ = false;
  thrown_ = false;
  // What Flash refuses to make: a BitmapData of a size it refuses, a Transform of no clip.
  if ((f == bitmapCtor_ && !o->Bitmap) || (f == transformCtor_ && !ClipOf(o->Prim))) return TSwfValue{};
  return self;
}

// ---- The interpreter

const TSwfValue& TSwfMachine::Callee(const TSwfValue& fn) {
  // A primitive called or made with new is first made an object, as a member read would.
  if ((fn.T == TSwfValue::String || fn.T == TSwfValue::Number || fn.T == TSwfValue::Boolean) &&
      PrimitiveClassReplaced(fn))
    CoercedObject(fn);
  return fn;
}

TSwfValue* TSwfMachine::Register(TCtx& c, size_t r) {
  // A function's registers are its own; those past its count are the timeline's.
  if (r < c.Regs.size()) return &c.Regs[r];
  return r < globalRegs_.size() ? &globalRegs_[r] : nullptr;
}

// Each case does what its handler does for the values it takes, and answers 0, having
// changed nothing, for the rest; 2 when the action ran by the handler's own code in part, after
// which the script may have stopped.
[[gnu::always_inline]] inline int TSwfMachine::FastAction(TCtx& c, uint8_t op, const uint8_t* arg, size_t len,
                                                          size_t& next, size_t from, size_t to, uint8_t version) {
  // Flash 4 films compare to numbers.
  const TSwfValue::Type truth = version < 5 ? TSwfValue::Number : TSwfValue::Boolean;
  const size_t n = stack_.size();
  switch (op) {
    case 0x96: {  // push
      // Only while the record cannot overflow the stack (each value takes a byte at least).
      if (n + len >= kMaxStack) return 0;
      size_t at = 0;
      while (at < len) {
        const uint8_t type = arg[at];
        switch (type) {
          case 2: stack_.push_back(NullValue()); ++at; continue;
          case 3: stack_.emplace_back(); ++at; continue;
          case 4:
            if (at + 1 < len) {
              const size_t r = arg[at + 1];
              const TSwfValue* v = r < c.Regs.size() ? &c.Regs[r] : r < globalRegs_.size() ? &globalRegs_[r] : nullptr;
              if (!v) {
                stack_.emplace_back();
              } else if (v->S.size() < static_cast<size_t>(TSwfFilm::kBytesPerUnit)) {
                stack_.push_back(*v);
                if (v->T == TSwfValue::Object && v->O) v->O->Frame = false;
              } else {
                break;
              }
              at += 2;
              continue;
            }
            break;
          case 5:
            if (at + 1 < len) {
              TSwfValue& v = stack_.emplace_back();
              v.T = truth;
              v.N = arg[at + 1] != 0 ? 1 : 0;
              at += 2;
              continue;
            }
            break;
          case 7:
            if (at + 5 <= len) {
              const int32_t i = static_cast<int32_t>(arg[at + 1] | (arg[at + 2] << 8) | (arg[at + 3] << 16) |
                                                     (static_cast<uint32_t>(arg[at + 4]) << 24));
              stack_.push_back(Num(i));
              at += 5;
              continue;
            }
            break;
          case 8:
          case 9: {
            const size_t w = type == 8 ? 1 : 2;
            if (at + 1 + w > len) break;
            const size_t i = type == 8 ? arg[at + 1] : static_cast<size_t>(arg[at + 1] | (arg[at + 2] << 8));
            if (!c.Pool || i >= c.Pool->size() || (*c.Pool)[i].size() >= static_cast<size_t>(TSwfFilm::kBytesPerUnit))
              break;
            TSwfValue& v = stack_.emplace_back();
            v.T = TSwfValue::String;
            v.S = (*c.Pool)[i];
            at += 1 + w;
            continue;
          }
          default:
            break;
        }
        // The rest of the record by the handler's own reading.
        PushRecord(c, arg, len, at);
        return 2;
      }
      return 1;
    }
    case 0x87:  // store register
      if (len >= 1) {
        const size_t r = arg[0];
        TSwfValue* v = r < c.Regs.size() ? &c.Regs[r] : r < globalRegs_.size() ? &globalRegs_[r] : nullptr;
        if (v) *v = n > c.Base ? stack_.back() : TSwfValue{};
      }
      return 1;
    case 0x17:  // pop
      if (n > c.Base) stack_.pop_back();
      return 1;
    case 0x47:  // add, of two numbers
      if (n >= c.Base + 2 && stack_[n - 1].T == TSwfValue::Number && stack_[n - 2].T == TSwfValue::Number) {
        stack_[n - 2].N += stack_[n - 1].N;
        stack_.pop_back();
        return 1;
      }
      return 0;
    case 0x48:  // less, of two numbers
      if (n >= c.Base + 2 && stack_[n - 1].T == TSwfValue::Number && stack_[n - 2].T == TSwfValue::Number) {
        const double a = stack_[n - 2].N, b = stack_[n - 1].N;
        stack_.pop_back();
        LessInPlace(stack_.back(), a, b, truth);
        return 1;
      }
      return 0;
    case 0x1C:  // get variable, kept aside
      if (n > c.Base && stack_[n - 1].T == TSwfValue::String) {
        if (const TSwfValue* v = KeptValue(c, stack_[n - 1].S)) {
          stack_[n - 1] = *v;
          return 1;
        }
      }
      return 0;
    case 0x1D:  // set variable, kept aside
      if (n >= c.Base + 2 && WriteKept(c, stack_[n - 2], stack_[n - 1])) {
        stack_.pop_back();
        stack_.pop_back();
        return 1;
      }
      return 0;
    case 0x9D:  // if, on a boolean or a number
      if (len >= 2 && n > c.Base && (stack_.back().T == TSwfValue::Boolean || stack_.back().T == TSwfValue::Number)) {
        const double v = stack_.back().N;
        stack_.pop_back();
        if (v != 0 && !std::isnan(v)) {
          const int64_t dest = static_cast<int64_t>(next) + static_cast<int16_t>(arg[0] | (arg[1] << 8));
          next = dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to) ? to : static_cast<size_t>(dest);
        }
        return 1;
      }
      return 0;
    case 0x99:  // jump
      if (len >= 2) {
        const int64_t dest = static_cast<int64_t>(next) + static_cast<int16_t>(arg[0] | (arg[1] << 8));
        next = dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to) ? to : static_cast<size_t>(dest);
      }
      return 1;
    default:
      return 0;
  }
}

TSwfMachine::TFlow TSwfMachine::Handle(TCtx& c, TStep& step, TTold& told) {
  static const std::array<THandler, 256> handlers = Handlers();
  if (!BeforeHandler(c, told)) return kAbort;
  step.T = told.Live;
  // Codes no action has are passed over.
  if (const THandler handler = handlers[step.Op]) {
    const TFlow flow = (this->*handler)(c, step);
    if (flow != kNext) return flow;
  }
  return p_.Working() ? kNext : kAbort;
}

// How often a loop comes round in the bytes before it is read into instructions.
constexpr int kRoundsBeforeDecoding = 16;

TSwfMachine::TFlow TSwfMachine::Exec(TCtx& c, size_t from, size_t to, size_t at) {
  const std::vector<uint8_t>& code = *c.Code;
  to = std::min(to, code.size());
  TStep step{code, from, to, static_cast<uint8_t>(Version())};
  size_t pc = at == kFromStart ? from : at;
  TTold told;
  // The loop last read into instructions, counted among those alive while it is held, and the
  // rounds of loops it does not hold.
  struct THeld {
    size_t& Alive;
    std::unique_ptr<TDecoded> D;
    void Reset(std::unique_ptr<TDecoded> d) {
      if (D) Alive -= D->Code.size();
      D = std::move(d);
      if (D) Alive += D->Code.size();
    }
    ~THeld() { Reset(nullptr); }
  } held{decodedAlive_, nullptr};
  const std::unique_ptr<TDecoded>& decoded = held.D;
  int rounds = 0;
  const uint8_t* const bytes = code.data();
  while (pc < to) {
    if (!p_.SpendAction()) return kAbort;
    const uint8_t op = bytes[pc];
    if (op == 0) break;
    size_t len = 0, next = pc + 1;
    const uint8_t* arg = nullptr;
    if (op >= 0x80) {
      if (pc + 3 > to) break;
      len = bytes[pc + 1] | (bytes[pc + 2] << 8);
      if (pc + 3 + len > to) break;
      arg = bytes + pc + 3;
      next = pc + 3 + len;
    }
    // The plain actions of loops on numbers and registers run here, without a handler; they
    // make no objects, act on no target and stop nothing, so the checks of the rest are not
    // theirs. What they do not cover goes on to the handler as ever.
    if (const int fast = FastAction(c, op, arg, len, next, from, to, step.Version)) {
      if (fast == 2 && !p_.Working()) return kAbort;
      if (next <= pc && (op == 0x99 || op == 0x9D)) {
        // A loop came round: it runs from instructions once it has come round often.
        uint32_t at = decoded ? DecodedAt(*decoded, next) : TDecoded::kOutside;
        if (at == TDecoded::kOutside && ++rounds >= kRoundsBeforeDecoding) {
          rounds = 0;
          // Each byte makes an instruction at most: loops past what the calls running may hold
          // between them stay in their bytes.
          const size_t window = pc + 3 + len - next;
          held.Reset(nullptr);
          if (decodedAlive_ + window <= kMaxDecoded) {
            if (!p_.SpendWork(0, window)) return kAbort;
            held.Reset(Decode(code, next, pc + 3 + len, from, to));
          }
          at = decoded ? DecodedAt(*decoded, next) : TDecoded::kOutside;
        }
        if (at != TDecoded::kOutside) {
          TFlow flow = kNext;
          if (RunDecoded(c, *decoded, at, step, told, pc, flow)) return flow;
          continue;
        }
      }
      pc = next;
      continue;
    }
    step.Op = op;
    step.Len = len;
    step.Arg = arg;
    step.Next = next;
    const TFlow flow = Handle(c, step, told);
    if (flow != kNext) return flow;
    pc = step.Next;
  }
  return kNext;
}

std::array<TSwfMachine::THandler, 256> TSwfMachine::Handlers() {
  std::array<THandler, 256> t{};
  t[0x04] = &TSwfMachine::ActPlayback;
  t[0x05] = &TSwfMachine::ActPlayback;
  t[0x06] = &TSwfMachine::ActPlayback;
  t[0x07] = &TSwfMachine::ActPlayback;
  t[0x08] = &TSwfMachine::ActPlayback;
  t[0x09] = &TSwfMachine::ActPlayback;
  t[0x81] = &TSwfMachine::ActGotoFrame;
  t[0x83] = &TSwfMachine::ActGetUrl;
  t[0x8A] = &TSwfMachine::ActWaitForFrame;
  t[0x8D] = &TSwfMachine::ActWaitForFrame;
  t[0x8B] = &TSwfMachine::ActSetTarget;
  t[0x20] = &TSwfMachine::ActSetTarget;
  t[0x8C] = &TSwfMachine::ActGotoLabel;
  t[0x9F] = &TSwfMachine::ActGotoFrame2;
  t[0x9E] = &TSwfMachine::ActCallFrame;
  t[0x9A] = &TSwfMachine::ActGetUrl2;
  t[0x22] = &TSwfMachine::ActGetProperty;
  t[0x23] = &TSwfMachine::ActSetProperty;
  t[0x24] = &TSwfMachine::ActDuplicateClip;
  t[0x25] = &TSwfMachine::ActRemoveClip;
  t[0x27] = &TSwfMachine::ActStartDrag;
  t[0x28] = &TSwfMachine::ActStopDrag;
  t[0x26] = &TSwfMachine::ActTrace;
  t[0x34] = &TSwfMachine::ActGetTime;
  t[0x30] = &TSwfMachine::ActRandom;
  t[0x96] = &TSwfMachine::ActPush;
  t[0x17] = &TSwfMachine::ActStack;
  t[0x4C] = &TSwfMachine::ActStack;
  t[0x4D] = &TSwfMachine::ActStack;
  t[0x87] = &TSwfMachine::ActStoreRegister;
  t[0x88] = &TSwfMachine::ActConstantPool;
  t[0x0A] = &TSwfMachine::ActArithmetic;
  t[0x0B] = &TSwfMachine::ActArithmetic;
  t[0x0C] = &TSwfMachine::ActArithmetic;
  t[0x0D] = &TSwfMachine::ActArithmetic;
  t[0x3F] = &TSwfMachine::ActModulo;
  t[0x47] = &TSwfMachine::ActAdd2;
  t[0x0E] = &TSwfMachine::ActCompareNumbers;
  t[0x0F] = &TSwfMachine::ActCompareNumbers;
  t[0x10] = &TSwfMachine::ActLogic;
  t[0x11] = &TSwfMachine::ActLogic;
  t[0x12] = &TSwfMachine::ActLogic;
  t[0x13] = &TSwfMachine::ActCompareText;
  t[0x29] = &TSwfMachine::ActCompareText;
  t[0x68] = &TSwfMachine::ActCompareText;
  t[0x49] = &TSwfMachine::ActEquals;
  t[0x66] = &TSwfMachine::ActEquals;
  t[0x48] = &TSwfMachine::ActLess2;
  t[0x67] = &TSwfMachine::ActGreater;
  t[0x60] = &TSwfMachine::ActBits;
  t[0x61] = &TSwfMachine::ActBits;
  t[0x62] = &TSwfMachine::ActBits;
  t[0x63] = &TSwfMachine::ActBits;
  t[0x64] = &TSwfMachine::ActBits;
  t[0x65] = &TSwfMachine::ActBits;
  t[0x50] = &TSwfMachine::ActConvert;
  t[0x51] = &TSwfMachine::ActConvert;
  t[0x4A] = &TSwfMachine::ActConvert;
  t[0x4B] = &TSwfMachine::ActConvert;
  t[0x18] = &TSwfMachine::ActConvert;
  t[0x44] = &TSwfMachine::ActConvert;
  t[0x14] = &TSwfMachine::ActText;
  t[0x31] = &TSwfMachine::ActText;
  t[0x21] = &TSwfMachine::ActText;
  t[0x15] = &TSwfMachine::ActText;
  t[0x35] = &TSwfMachine::ActText;
  t[0x32] = &TSwfMachine::ActText;
  t[0x36] = &TSwfMachine::ActText;
  t[0x33] = &TSwfMachine::ActText;
  t[0x37] = &TSwfMachine::ActText;
  t[0x1C] = &TSwfMachine::ActGetVariable;
  t[0x1D] = &TSwfMachine::ActSetVariable;
  t[0x3C] = &TSwfMachine::ActDefineLocal;
  t[0x41] = &TSwfMachine::ActDeclareLocal;
  t[0x3A] = &TSwfMachine::ActDelete;
  t[0x3B] = &TSwfMachine::ActDelete2;
  t[0x45] = &TSwfMachine::ActTargetPath;
  t[0x4E] = &TSwfMachine::ActGetMember;
  t[0x4F] = &TSwfMachine::ActSetMember;
  t[0x43] = &TSwfMachine::ActInitObject;
  t[0x42] = &TSwfMachine::ActInitArray;
  t[0x40] = &TSwfMachine::ActNew;
  t[0x53] = &TSwfMachine::ActNewMethod;
  t[0x3D] = &TSwfMachine::ActCallFunction;
  t[0x52] = &TSwfMachine::ActCallMethod;
  t[0x3E] = &TSwfMachine::ActReturn;
  t[0x9B] = &TSwfMachine::ActDefineFunction;
  t[0x8E] = &TSwfMachine::ActDefineFunction;
  t[0x46] = &TSwfMachine::ActEnumerate;
  t[0x55] = &TSwfMachine::ActEnumerate;
  t[0x69] = &TSwfMachine::ActExtends;
  t[0x54] = &TSwfMachine::ActInstanceOf;
  t[0x2B] = &TSwfMachine::ActCast;
  t[0x2C] = &TSwfMachine::ActImplements;
  t[0x94] = &TSwfMachine::ActWith;
  t[0x8F] = &TSwfMachine::ActTry;
  t[0x2A] = &TSwfMachine::ActThrow;
  t[0x99] = &TSwfMachine::ActJump;
  t[0x9D] = &TSwfMachine::ActIf;
  return t;
}


void TSwfMachine::Uncaught(const TSwfValue& v) {
  // What the player's debug output says of a throw no try caught.
  p_.Trace("Warning: Uncaught exception, " + ToString(v));
}

namespace {

// Action bytes shared with the film they come from, so that the functions they define keep
// them once that film is unloaded: the clip's own film, and for the root of a loaded film
// (whose clip events its placer gave) the film around it too. The player's own film outlives
// every function.
std::shared_ptr<const std::vector<uint8_t>> SharedCode(const TSwfClip& clip, const std::vector<uint8_t>& code) {
  const std::shared_ptr<const TSwfLoadedFilm>& own = clip.Film;
  std::shared_ptr<const TSwfLoadedFilm> outer = clip.FilmRoot && clip.Parent ? clip.Parent->Film : nullptr;
  if (outer && outer != own) {
    struct TBoth {
      std::shared_ptr<const TSwfLoadedFilm> Own, Outer;
    };
    return {std::make_shared<TBoth>(TBoth{own, std::move(outer)}), &code};
  }
  return {own, &code};
}

}  // namespace

void TSwfMachine::Run(TSwfClip& clip, const std::vector<uint8_t>& code) {
  TScript script(*this, &code, 0);
  if (!script.Runs) return;
  TCtx c;
  const TRunning running(*this, c);
  c.Target = c.Origin = &clip;
  c.Keep = p_.SharedOf(&clip);
  c.CodeHeld = SharedCode(clip, code);
  c.Code = c.CodeHeld.get();
  TSwfObject* self = ClipObject(clip);
  c.This = Obj(self);
  c.Scope.push_back(self);
  // A frame's scripts share one stack: what one leaves the next may take. Scripts run from
  // within others keep to their own part.
  const bool outermost = depth_ == 0 && p_.ScriptsRunning() == 1;
  c.Base = outermost ? 0 : stack_.size();
  if (Exec(c, 0, code.size()) == kThrow) Uncaught(c.Result);
  if (!outermost) stack_.resize(std::min(stack_.size(), c.Base));
}

bool TSwfMachine::CallHandler(TSwfClip& clip, const std::string& name) {
  if (!clip.Object) return false;
  const TSwfValue self = Obj(clip.Object);
  const TSwfValue fn = Get(self, name);
  if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return false;
  std::vector<TSwfValue> none;
  const bool nested = InScript();
  const size_t depth = stack_.size();
  TScript script(*this, fn.O->Code.get(), fn.O->Start);
  thrown_ = false;
  if (script.Runs) {
    const TSwfValue r = Call(fn, self, none, nullptr, &clip);
    if (thrown_) Uncaught(r);
  }
  thrown_ = false;
  LeaveStack(nested, depth);
  return true;
}

bool TSwfMachine::InScript() const { return p_.ScriptsRunning() > 0 || depth_ > 0; }

bool TSwfMachine::NestTooDeep() {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (depth_ == 0) stackBase_ = here;
  const bool tooMany = depth_ >= kMaxCallDepth;
  if (!tooMany && !(stackBase_ > here && stackBase_ - here > kMaxStackBytes)) return false;
  p_.StopScript(tooMany ? "calls nest deeper than " + std::to_string(kMaxCallDepth)
                        : "calls nest deeper than the stack allows",
                true);
  return true;
}

bool TSwfMachine::HasHandler(TSwfClip& clip, const std::string& name) {
  if (!clip.Object) return false;
  const TSwfValue fn = Get(Obj(clip.Object), name);
  return fn.T == TSwfValue::Object && fn.O && fn.O->Kind == TSwfObject::Function;
}

void TSwfMachine::Broadcast(TSwfObject* source, const char* name, const std::vector<TSwfValue>& args) {
  if (!source) return;
  const TSwfValue list = Get(Obj(source), "_listeners");
  if (list.T != TSwfValue::Object || !list.O || list.O->Kind != TSwfObject::Array) return;
  Densify(list.O);
  const std::vector<TSwfValue> listeners = list.O->Elems;
  const bool nested = InScript();
  const size_t depth = stack_.size();
  for (const TSwfValue& who : listeners) {
    if (!p_.Halted().empty()) return;
    const TSwfValue fn = Get(who, name);
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
    std::vector<TSwfValue> a = args;
    TScript script(*this, fn.O->Code.get(), fn.O->Start);
    thrown_ = false;
    if (script.Runs) {
      const TSwfValue r = Call(fn, who, a, nullptr, p_.Root().get());
      if (thrown_) Uncaught(r);
    }
    thrown_ = false;
    LeaveStack(nested, depth);
  }
}

void TSwfMachine::RunIntervals(int64_t now) {
  // Each timer runs as many times as its period fits into the time gone by, earliest first;
  // timers due at the same moment run in the order they were set.
  std::vector<std::pair<int32_t, int>> runs;
  while (p_.Halted().empty()) {
    size_t next = intervals_.size();
    for (size_t i = 0; i < intervals_.size(); ++i)
      if (intervals_[i].Due <= now && (next == intervals_.size() || intervals_[i].Due < intervals_[next].Due))
        next = i;
    if (next == intervals_.size()) break;
    TInterval iv = intervals_[next];
    int& count = [&]() -> int& {
      for (auto& r : runs)
        if (r.first == iv.Id) return r.second;
      runs.emplace_back(iv.Id, 0);
      return runs.back().second;
    }();
    const int64_t period = std::max<int64_t>(iv.Period, kMinIntervalMs);
    if (iv.Once) {
      intervals_.erase(intervals_.begin() + static_cast<std::ptrdiff_t>(next));
    } else {
      // One that fell far behind (a stall) starts again from now rather than catching up.
      intervals_[next].Due = ++count >= kMaxTimerCatchUp ? now + period : iv.Due + period;
    }
    TSwfValue fn = iv.Target;
    if (!iv.Method.empty()) fn = Get(iv.Target, iv.Method);
    if (fn.T != TSwfValue::Object || !fn.O) continue;
    const bool nested = InScript();
    const size_t depth = stack_.size();
    TScript script(*this, fn.O->Code.get(), fn.O->Start);
    thrown_ = false;
    if (script.Runs) {
      const TSwfValue r = Call(fn, iv.Method.empty() ? TSwfValue{} : iv.Target, iv.Args, nullptr, p_.Root().get());
      if (thrown_) Uncaught(r);
    }
    thrown_ = false;
    LeaveStack(nested, depth);
  }
}

}  // namespace zel
