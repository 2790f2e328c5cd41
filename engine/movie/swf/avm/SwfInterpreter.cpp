// Calls, construction and the loop that runs action bytes.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zel {

using namespace swfm;

// ---- Calls

TSwfValue TSwfMachine::Call(const TSwfValue& fnv, const TSwfValue& self,
                            std::vector<TSwfValue>& args, TSwfObject* home, TSwfClip* target) {
  const bool bare = bareThis_;
  bareThis_ = false;
  const bool asNew = std::exchange(constructing_, false);
  const size_t shared = std::exchange(sharedBase_, kOwnStack);
  if (fnv.T != TSwfValue::Object || !fnv.O || fnv.O->Kind != TSwfObject::Function) return TSwfValue{};
  TSwfObject* fn = fnv.O;
  if (!fn->Native && (!fn->Code || stopped_.count({fn->Code.get(), fn->Start}))) return TSwfValue{};
  // Built-ins count too: they call back into the film (apply, call, sort, toString).
  if (NestTooDeep()) return TSwfValue{};
  if (!p_.Spend()) return TSwfValue{};
  if (fn->Native) {
    ++depth_;
    thrown_ = false;
    TSwfValue r = CallNative(fn->Native, self, args, target);
    --depth_;
    // A film's function the built-in called (a valueOf, a getter) threw: the throw goes on.
    if (thrown_) return nativeThrow_;
    return r;
  }
  TCtx c;
  const TRunning running(*this, c);
  // From Flash 6 on a function acts on the timeline it was defined on (found again by its
  // path when that clip was removed); before, on the clip it is called on.
  auto defined = LiveClip(fn);
  // A function runs by the rules of the film that defined it.
  const TSwfMovie* const callerFilm = p_.running_;
  struct TFilmBack {
    TSwfFilm& P;
    const TSwfMovie* Was;
    ~TFilmBack() { P.running_ = Was; }
  } back{p_, callerFilm};
  if (defined) p_.running_ = &p_.FilmOf(*defined);
  TSwfClip* thisClip = ClipOf(self);
  if (p_.RootVersion() >= 6 && !fn->ClipPath.empty())
    c.Target = defined ? defined.get() : thisClip ? thisClip : target ? target : p_.root_.get();
  else
    c.Target = thisClip ? thisClip : defined ? defined.get() : target ? target : p_.root_.get();
  c.Keep = p_.SharedOf(c.Target);
  c.Origin = c.Target;
  c.This = self;
  c.BareThis = bare && self.T == TSwfValue::Undefined;
  c.Scope = fn->Scope;
  // Flash 5 functions close over nothing: they see the timeline they run on, then their locals.
  if (p_.RootVersion() < 6 && c.Target) c.Scope.assign(1, ClipObject(*c.Target));
  c.Pool = fn->Pool;
  c.Code = fn->Code;
  c.Function = true;
  if (c.Scope.size() > 63) c.Scope.erase(c.Scope.begin() + 1, c.Scope.end() - 62);
  c.ActivationAt = c.Scope.size();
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
    TSwfObject* from = home ? home : ProtoOf(self);
    super->Proto = from ? from->Proto : nullptr;
    super->Prim = self;
    bool found = false;
    const TSwfValue ctor = GetOwn(from, "__constructor__", found);
    if (found) super->Props[Key("__constructor__")] = {ctor, kMemberHidden};
    return super;
  };
  if (fn->Fn2) {
    c.Regs.assign(std::max<size_t>(fn->Registers, 1), TSwfValue{});
    size_t r = 1;
    auto preload = [&](uint16_t flag, const TSwfValue& v) {
      if ((fn->Flags & flag) && r < c.Regs.size()) c.Regs[r++] = v;
    };
    // As "this" by name: a function called without an object has its timeline as this.
    // A name both preloaded and suppressed keeps its register but leaves it unset, arguments
    // aside; a preloaded name is not a local name too.
    const uint16_t f = fn->Flags;
    if (f & 0x0001)
      preload(0x0001, (f & 0x0002) ? TSwfValue{}
                      : self.T == TSwfValue::Undefined && c.Target && !bare ? Obj(ClipObject(*c.Target))
                                                                            : self);
    preload(0x0004, Obj(arguments));
    if (f & 0x0010) preload(0x0010, (f & 0x0020) ? TSwfValue{} : Obj(makeSuper()));
    // _root of the film that defined the function, wherever it is called from.
    preload(0x0040, Obj(ClipObject(*p_.RootOf(defined ? defined.get() : c.Target))));
    preload(0x0080, c.Target && c.Target->Parent ? Obj(ClipObject(*c.Target->Parent)) : TSwfValue{});
    preload(0x0100, Obj(global_));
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
    c.Activation->Props[Key("super")] = {Obj(makeSuper()), 0};
    for (size_t i = 0; i < fn->Params.size(); ++i)
      c.Activation->Props[Key(fn->Params[i].second)] = {i < args.size() ? args[i] : TSwfValue{}, 0};
  }
  ++depth_;
  ++inFunction_;
  const TSwfValue caller = running_;
  running_ = fnv;
  const bool callerNew = runningNew_;
  runningNew_ = asNew;
  const TFlow flow = Exec(c, fn->Start, fn->End);
  runningNew_ = callerNew;
  running_ = caller;
  --inFunction_;
  --depth_;
  if (shared == kOwnStack || flow == kThrow || flow == kAbort) stack_.resize(std::min(stack_.size(), entry));
  if (flow == kReturn) return c.Result;
  if (flow == kThrow) {
    // Carried up to the caller's try through the stack's top.
    thrown_ = true;
    nativeThrow_ = c.Result;
    return c.Result;
  }
  return TSwfValue{};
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
  if (boxes || native == NativeIdOf<&TArrayLib::Ctor>() || native == NativeIdOf<&TDateLib::Ctor>() ||
      native == kColorCtor || native == NativeIdOf<&TObjectLib::Ctor>()) {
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
      box->Props[Key("__constructor__")] = {ctor, kMemberHidden};
      if (p_.Version() < 7) box->Props[Key("constructor")] = {ctor, kMemberHidden};
      return Obj(box);
    }
    if (native == NativeIdOf<&TObjectLib::Ctor>() && args.empty()) return Obj(New(TSwfObject::Plain, objectProto_));
    if (native == NativeIdOf<&TArrayLib::Ctor>() && r.T == TSwfValue::Object && r.O) {
      // An array takes Array.prototype as it stands; a primitive one is its __proto__ as it is.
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
  o->Props[Key("__constructor__")] = {ctor, kMemberHidden};
  if (p_.Version() < 7) o->Props[Key("constructor")] = {ctor, kMemberHidden};
  const TSwfValue self = Obj(o);
  constructing_ = true;
  Call(ctor, self, args, nullptr, target);
  constructing_ = false;
  thrown_ = false;
  if (f->Native == kBitmapCtor && !o->Bitmap) return TSwfValue{};  // a size Flash refuses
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

// Short texts pushed from the code itself, shared by the values as the pool's are: found again
// by where they are written, and checked against the bytes there, as code comes and goes.
static TSwfValue Literal(const uint8_t* at, size_t n) {
  struct TEntry {
    const uint8_t* At = nullptr;
    TSwfString S;
  };
  static thread_local std::array<TEntry, 256> cache;
  TSwfValue v;
  v.T = TSwfValue::String;
  const char* text = reinterpret_cast<const char*>(at);
  if (n > 64) {
    v.S = std::string(text, n);
    return v;
  }
  TEntry& e = cache[(reinterpret_cast<uintptr_t>(at) >> 1) & 255];
  if (e.At != at || e.S.size() != n || std::memcmp(e.S.data(), text, n) != 0) {
    e.At = at;
    e.S = std::string(text, n);
  }
  v.S = e.S;
  return v;
}

TSwfValue* TSwfMachine::Register(TCtx& c, size_t r) {
  // A function's registers are its own; those past its count are the timeline's.
  if (r < c.Regs.size()) return &c.Regs[r];
  return r < globalRegs_.size() ? &globalRegs_[r] : nullptr;
}

TSwfMachine::TFlow TSwfMachine::Exec(TCtx& c, size_t from, size_t to) {
  const std::vector<uint8_t>& code = *c.Code;
  to = std::min(to, code.size());
  const uint8_t version = Version();
  auto pop = [&]() -> TSwfValue {
    if (stack_.size() <= c.Base) return TSwfValue{};
    TSwfValue v = std::move(stack_.back());
    stack_.pop_back();
    return v;
  };
  auto push = [&](TSwfValue v) {
    if (stack_.size() >= kMaxStack) {
      p_.StopScript("its stack is deeper than " + std::to_string(kMaxStack), true);
      return;
    }
    // Every long text an action handles passes the stack: copying it is paid for here.
    if (v.S.size() >= static_cast<size_t>(TSwfFilm::kBytesPerUnit) && !p_.SpendWork(0, v.S.size())) return;
    if (v.T == TSwfValue::Object && v.O) v.O->Frame = false;
    stack_.push_back(std::move(v));
  };
  auto popArgs = [&]() {
    const double n = ToNumber(pop());
    std::vector<TSwfValue> args;
    const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
    for (size_t i = 0; i < count && stack_.size() > c.Base; ++i) args.push_back(pop());
    return args;
  };
  auto fsCommandOrUrl = [&](const std::string& url, const std::string& window, uint8_t flags = 0) {
    if (url.size() >= 10 && EqualNoCase(url.substr(0, 10), "fscommand:")) {
      p_.QueueCommand(url.substr(10), window);
    } else {
      // A film never opens a browser or a file.
      p_.LastUrl = url.substr(0, TSwfFilm::kMaxString);
      // A page for a window (not a film or variables loaded into a clip) is told to the host.
      if (p_.OnNavigate && !(flags & 0xC0) && !(window.size() >= 6 && EqualNoCase(window.substr(0, 6), "_level")))
        Navigate(c.Target ? c.Target : c.Origin, url, window, flags & 3);
    }
  };
  // A scene's bias counts from the label's frame too.
  auto gotoLabel = [&](TSwfClip* t, const std::string& label, int32_t bias = 0) -> bool {
    if (!t) return false;
    for (size_t f = 0; f < t->Timeline->Frames.size(); ++f)
      if (EqualNoCase(t->Timeline->Frames[f].Label, label)) {
        p_.GotoClipFrame(*t, static_cast<int32_t>(f) + bias);
        return true;
      }
    return false;
  };
  auto setTarget = [&](const std::string& name) {
    TSwfClip* t = name.empty() ? c.Origin : p_.ResolveTarget(c.Origin, name);
    if (!t && !name.empty() && name.find('/') == std::string::npos) {
      // Dotted or object paths: evaluated as expressions.
      t = ClipOf(GetVariable(c, name));
    }
    // From Flash 7 on a target that is not there is the root.
    if (!t && !name.empty() && version >= 7) t = p_.root_.get();
    c.Target = t;
    c.Keep = p_.SharedOf(t);
    if (!c.Function && !c.Scope.empty() && t) c.Scope[0] = ClipObject(*t);
  };
  // The pool's texts are shared by the values pushed, never copied (they are no longer than
  // an action's record, so within a text's bound).
  auto PoolString = [](const TSwfString& text) {
    TSwfValue v;
    v.T = TSwfValue::String;
    v.S = text;
    return v;
  };
  auto throwValue = [&](TSwfValue v) {
    c.Result = std::move(v);
    return kThrow;
  };

  size_t pc = from;
  // The target the actions act on, worked out again only when the display list changes.
  TSwfClip* toldTarget = nullptr;
  TSwfClip* liveTarget = nullptr;
  uint64_t seenChanges = ~uint64_t{0};
  while (pc < to) {
    if (!p_.SpendAction()) return kAbort;
    if (!SweepPoint()) return kAbort;
    const uint8_t op = code[pc];
    if (op == 0) break;
    size_t len = 0;
    const uint8_t* arg = nullptr;
    size_t next = pc + 1;
    if (op >= 0x80) {
      if (pc + 3 > to) break;
      len = code[pc + 1] | (code[pc + 2] << 8);
      if (pc + 3 + len > to) break;
      arg = code.data() + pc + 3;
      next = pc + 3 + len;
    }
    auto argString = [&](size_t& at) -> std::string {
      size_t e = at;
      while (e < len && arg[e] != 0) ++e;
      std::string s(reinterpret_cast<const char*>(arg + at), e - at);
      at = std::min(e + 1, len);
      return s;
    };
    auto u16 = [&](size_t at) -> size_t { return at + 2 <= len ? static_cast<size_t>(arg[at] | (arg[at + 1] << 8)) : 0; };
    if (c.Target != toldTarget || p_.changes_ != seenChanges) {
      toldTarget = c.Target;
      seenChanges = p_.changes_;
      liveTarget = LiveTarget(c);
    }
    TSwfClip* t = liveTarget;
    switch (op) {
      // ---- Timeline control
      case 0x04:
        if (t) p_.GotoClipFrame(*t, t->Frame + 1), t->Playing = false;
        break;
      case 0x05:
        if (t && t->Frame > 0) p_.GotoClipFrame(*t, t->Frame - 1), t->Playing = false;
        break;
      case 0x06:
        if (t) t->Playing = true;
        break;
      case 0x07:
        if (t) t->Playing = false;
        break;
      case 0x08:
        break;
      case 0x09:
        p_.sound_->StopAll();
        break;
      case 0x81:
        if (len >= 2 && t) {
          p_.GotoClipFrame(*t, arg[0] | (arg[1] << 8));
          t->Playing = false;
        }
        break;
      case 0x83: {
        size_t at = 0;
        const std::string url = argString(at);
        const std::string window = argString(at);
        if (!UrlLoad(c.Target ? c.Target : c.Origin, url, Str(window), 0)) fsCommandOrUrl(url, window);
        break;
      }
      case 0x8A: case 0x8D: {
        // Every frame of the film is loaded, and so is any frame up to Flash's last
        // (16000): past it the given number of actions is skipped.
        double frame = 0;
        size_t skip = 0;
        if (op == 0x8A) {
          frame = static_cast<double>(u16(0));
          skip = len >= 3 ? arg[2] : 0;
        } else {
          // An object names its frame by its text.
          TSwfValue v = pop();
          if (v.T == TSwfValue::Object) v = Str(ToString(v));
          frame = v.T == TSwfValue::String ? 0 : ToNumber(v) - 1;
          skip = len >= 1 ? arg[0] : 0;
        }
        if (!(frame > 16000)) break;
        for (size_t i = 0; i < skip && next < to && code[next] != 0; ++i)
          next += code[next] >= 0x80 && next + 3 <= to
                      ? 3 + static_cast<size_t>(code[next + 1] | (code[next + 2] << 8))
                      : 1;
        next = std::min(next, to);
        break;
      }
      case 0x8B: {
        size_t at = 0;
        setTarget(argString(at));
        break;
      }
      case 0x20:
        setTarget(ToString(pop()));
        break;
      case 0x8C: {
        size_t at = 0;
        if (gotoLabel(t, argString(at)) && t) t->Playing = false;
        break;
      }
      case 0x9F: {
        TSwfValue frame = pop();
        // An object names its frame by its text.
        if (frame.T == TSwfValue::Object && frame.O && frame.O->Kind != TSwfObject::Clip) frame = Str(ToString(frame));
        // So do undefined, null and the booleans: a frame may be labelled "false".
        if (frame.T == TSwfValue::Undefined || frame.T == TSwfValue::Null || frame.T == TSwfValue::Boolean)
          frame = Str(ToString(frame));
        const bool play = len >= 1 && (arg[0] & 1);
        const int32_t bias = (len >= 3 && (arg[0] & 2)) ? static_cast<int32_t>(u16(1)) : 0;
        if (!t) break;
        if (frame.T == TSwfValue::String) {
          std::string var;
          TSwfClip* target = p_.ResolvePathVar(t, frame.S, var);
          if (target) {
            bool done = gotoLabel(target, var, bias);
            if (!done) {
              char* end = nullptr;
              const long n = std::strtol(var.c_str(), &end, 10);
              if (end && *end == 0 && !var.empty()) {
                p_.GotoClipFrame(*target, static_cast<int32_t>(std::clamp<long>(n, 0, 65536)) - 1 + bias);
                done = true;
              }
            }
            if (done) target->Playing = play;
          }
        } else {
          // As the clips' goto methods take it: below the first frame is no frame.
          // A number with a fraction names no frame.
          const double n = ToNumber(frame);
          const int32_t at = std::isfinite(n) && (frame.T != TSwfValue::Number || n == std::floor(n))
                                 ? ToInt32(Num(n - 1)) : -1;
          if (at >= 0) {
            p_.GotoClipFrame(*t, static_cast<int32_t>(std::min<int64_t>(int64_t{at} + bias, 65535)));
            t->Playing = play;
          }
        }
        break;
      }
      case 0x9E: {  // call a frame's actions
        const TSwfValue where = pop();
        std::string var;
        TSwfClip* target = p_.ResolvePathVar(t, ToString(where), var);
        if (!target) break;
        for (size_t f = 0; f < target->Timeline->Frames.size(); ++f) {
          const bool match = EqualNoCase(target->Timeline->Frames[f].Label, var) ||
                             (!var.empty() && std::to_string(f + 1) == var);
          if (!match) continue;
          // The frame's actions run there and then, as a function would.
          TSwfFilm::TClipPtr keep = p_.SharedOf(target);
          for (const TSwfControl& ctl : target->Timeline->Frames[f].Controls)
            if (ctl.Kind == TSwfControl::Actions && !ctl.InitActions && keep && p_.Working())
              p_.RunActions(*keep, ctl.Data);
          break;
        }
        // A script whose own clip was removed stops at the call.
        if (Removed(c.Origin)) return kAbort;
        break;
      }
      case 0x9A: {
        // The target is read before the address; a clip stays one.
        const TSwfValue given = pop();
        const TSwfValue window = ClipOf(given) ? given : Str(ToString(given));
        const std::string url = ToString(pop());
        if (!UrlLoad(c.Target ? c.Target : c.Origin, url, window, len ? arg[0] : 0))
          fsCommandOrUrl(url, ToString(window), len >= 1 ? arg[0] : 0);
        break;
      }
      case 0x22: {
        const double index = ToNumber(pop());
        const TSwfValue path = pop();
        TSwfClip* target = ClipOf(path);
        if (!target) {
          const std::string ps = ToString(path);
          target = ps.empty() ? t : p_.ResolveTarget(t ? t : c.Origin, ps);
        }
        push(std::isfinite(index) && ClampInt(index) >= 0 ? p_.GetProperty(target, ClampInt(index)) : TSwfValue{});
        break;
      }
      case 0x23: {
        TSwfValue value = pop();
        const double index = ToNumber(pop());
        const TSwfValue path = pop();
        TSwfClip* target = ClipOf(path);
        if (!target) {
          const std::string ps = ToString(path);
          target = ps.empty() ? t : p_.ResolveTarget(t ? t : c.Origin, ps);
        }
        // The value is read as the property takes it, whether or not the clip is there: text
        // for the name and quality, nothing for what is read only as text, else a number.
        const int32_t which = std::isfinite(index) ? ClampInt(index) : -1;
        // Held: the value's conversion may remove the clip.
        const auto keep = p_.SharedOf(target);
        if (which == 13 || which == 19)
          value = Str(ToString(value));
        else if (which >= 0 && which != 11 && which != 14 && which != 15)
          value = Num(ToNumber(value));
        if (which >= 0) p_.SetProperty(target, which, value);
        break;
      }
      case 0x24: {  // duplicateMovieClip(target, name, depth)
        const double depth = ToNumber(pop());
        const std::string name = ToString(pop());
        const TSwfValue source = pop();
        if (TSwfField* field = FieldOf(source)) {
          if (std::isfinite(depth)) p_.DuplicateField(*field, name, ClampInt(depth));
          break;
        }
        TSwfClip* s = ClipOf(source);
        if (!s) s = p_.ResolveTarget(t ? t : c.Origin, ToString(source));
        // The action counts depths on the display list's scale, from 0.
        TSwfClip* made = s && std::isfinite(depth)
                             ? p_.DuplicateClip(*s, name, ClampInt(depth - kScriptDepths)) : nullptr;
        if (made) p_.QueueLoad(*made);
        break;
      }
      case 0x25: {
        const TSwfValue what = pop();
        TSwfClip* s = ClipOf(what);
        if (!s) s = p_.ResolveTarget(t ? t : c.Origin, ToString(what));
        if (s) p_.RemoveClip(*s);
        break;
      }
      case 0x27: {
        // The target is read first, then the flags as numbers: only a constraint of exactly
        // 1 takes the rectangle from the stack.
        const TSwfValue what = pop();
        TSwfClip* s = ClipOf(what);
        const std::string path = s ? std::string() : ToString(what);
        const double lockNumber = ToNumber(pop());
        const bool lock = lockNumber != 0 && !std::isnan(lockNumber);
        const bool constrain = ToNumber(pop()) == 1;
        double l = 0, tp = 0, r = 0, b = 0;
        if (constrain) {
          b = ToNumber(pop());
          r = ToNumber(pop());
          tp = ToNumber(pop());
          l = ToNumber(pop());
        }
        if (!s) s = p_.ResolveTarget(t ? t : c.Origin, path);
        if (s) p_.StartDrag(*s, lock, constrain, l, tp, r, b);
        break;
      }
      case 0x28:
        p_.StopDrag();
        break;
      case 0x26: {  // trace: into the engine's debug output only
        // Films of every version trace undefined by its name, though it joins text as "" before 7.
        const TSwfValue v = pop();
        const std::string text = v.T == TSwfValue::Undefined ? "undefined" : ToString(v);
        p_.Trace(text);
        break;
      }
      case 0x34:
        push(Num(static_cast<double>(p_.timeMs_)));
        break;
      case 0x30: {
        const double n = ToNumber(pop());
        push(Num(n >= 1 && std::isfinite(n)
                     ? static_cast<double>(std::rand() % static_cast<int64_t>(std::min(n, 2147483647.0)))
                     : 0));
        break;
      }

      // ---- Stack and values
      case 0x96: {
        size_t at = 0;
        while (at < len) {
          const uint8_t type = arg[at++];
          switch (type) {
            case 0: {
              size_t e = at;
              while (e < len && arg[e] != 0) ++e;
              push(Literal(arg + at, e - at));
              at = std::min(e + 1, len);
              break;
            }
            case 1: {
              if (at + 4 > len) { at = len; break; }
              const uint32_t bits = arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                                    (static_cast<uint32_t>(arg[at + 3]) << 24);
              float f;
              std::memcpy(&f, &bits, 4);
              push(Num(f));
              at += 4;
              break;
            }
            case 2: push(NullValue()); break;
            case 3: push(TSwfValue{}); break;
            case 4:
              if (at < len) {
                const uint8_t r = arg[at++];
                const TSwfValue* v = Register(c, r);
                push(v ? *v : TSwfValue{});
              }
              break;
            case 5: if (at < len) push(Bool(arg[at++] != 0)); break;
            case 6: {
              if (at + 8 > len) { at = len; break; }
              uint64_t hi = 0, lo = 0;
              for (int i = 0; i < 4; ++i) hi |= uint64_t{arg[at + i]} << (8 * i);
              for (int i = 0; i < 4; ++i) lo |= uint64_t{arg[at + 4 + i]} << (8 * i);
              const uint64_t bits = (hi << 32) | lo;
              double d;
              std::memcpy(&d, &bits, 8);
              push(Num(d));
              at += 8;
              break;
            }
            case 7: {
              if (at + 4 > len) { at = len; break; }
              const int32_t i = static_cast<int32_t>(arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                                                     (static_cast<uint32_t>(arg[at + 3]) << 24));
              push(Num(i));
              at += 4;
              break;
            }
            case 8:
              if (at < len) {
                const uint8_t i = arg[at++];
                push(c.Pool && i < c.Pool->size() ? PoolString((*c.Pool)[i]) : TSwfValue{});
              }
              break;
            case 9:
              if (at + 2 <= len) {
                const size_t i = u16(at);
                at += 2;
                push(c.Pool && i < c.Pool->size() ? PoolString((*c.Pool)[i]) : TSwfValue{});
              } else {
                at = len;
              }
              break;
            default:
              at = len;  // an unknown type ends the push
              break;
          }
        }
        break;
      }
      case 0x17: pop(); break;
      case 0x4C: {
        TSwfValue v = stack_.size() > c.Base ? stack_.back() : TSwfValue{};
        push(std::move(v));
        break;
      }
      case 0x4D: {
        TSwfValue a = pop(), b = pop();
        push(std::move(a));
        push(std::move(b));
        break;
      }
      case 0x87:
        if (len >= 1) {
          const uint8_t r = arg[0];
          if (TSwfValue* v = Register(c, r)) *v = stack_.size() > c.Base ? stack_.back() : TSwfValue{};
        }
        break;
      case 0x88: {
        auto pool = std::make_shared<std::vector<TSwfString>>();
        const size_t count = u16(0);
        size_t at = 2;
        for (size_t i = 0; i < count && at < len; ++i) pool->push_back(argString(at));
        c.Pool = std::move(pool);
        break;
      }

      // ---- Arithmetic and comparison
      case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        // The player turns the first operand into a number first when adding or multiplying,
        // the second first when subtracting or dividing.
        const TSwfValue vb = pop(), va = pop();
        double a, b;
        if (op == 0x0A || op == 0x0C) {
          a = ToNumber(va);
          b = ToNumber(vb);
        } else {
          b = ToNumber(vb);
          a = ToNumber(va);
        }
        if (op == 0x0D && b == 0 && version < 5) {
          push(Str("#ERROR#"));
          break;
        }
        push(Num(op == 0x0A ? a + b : op == 0x0B ? a - b : op == 0x0C ? a * b : a / b));
        break;
      }
      case 0x3F: {
        const double b = ToNumber(pop()), a = ToNumber(pop());
        push(Num(std::fmod(a, b)));
        break;
      }
      case 0x47: {
        // Two numbers add as numbers, with no conversion to ask for.
        if (stack_.size() >= c.Base + 2 && stack_.back().T == TSwfValue::Number &&
            stack_[stack_.size() - 2].T == TSwfValue::Number) {
          const double y = stack_.back().N;
          stack_.pop_back();
          stack_.back().N += y;
          break;
        }
        // Dates join as text, the rest by their valueOf.
        const TSwfValue vb = pop(), va = pop();
        const TSwfValue b = ToPrimitive(vb, IsDate(vb)), a = ToPrimitive(va, IsDate(va));
        if (a.T == TSwfValue::String || b.T == TSwfValue::String) {
          // An object its method answered is written by its toString.
          std::string s = ToString(a.T == TSwfValue::Object ? va : a);
          const std::string r = ToString(b.T == TSwfValue::Object ? vb : b);
          s.append(r, 0, TSwfFilm::kMaxString > s.size() ? TSwfFilm::kMaxString - s.size() : 0);
          push(Str(std::move(s)));
        } else {
          // An object its valueOf answered is asked again for a number.
          const double y = ToNumber(b.T == TSwfValue::Object ? vb : b);
          push(Num(ToNumber(a.T == TSwfValue::Object ? va : a) + y));
        }
        break;
      }
      case 0x0E: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a == b)); break; }
      case 0x0F: {
        const TSwfValue vb = pop(), va = pop();
        const double a = ToNumber(va);
        const double b = ToNumber(vb);
        push(Bool(a < b));
        break;
      }
      case 0x10: { const bool b = ToBool(pop()), a = ToBool(pop()); push(Bool(a && b)); break; }
      case 0x11: { const bool b = ToBool(pop()), a = ToBool(pop()); push(Bool(a || b)); break; }
      case 0x12: push(Bool(!ToBool(pop()))); break;
      case 0x13: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a == b)); break; }
      case 0x29: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(TextLess(a, b))); break; }
      case 0x68: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(TextLess(b, a))); break; }
      case 0x49: { const TSwfValue b = pop(), a = pop(); push(Bool(Equals(a, b))); break; }
      case 0x66: { const TSwfValue b = pop(), a = pop(); push(Bool(StrictEquals(a, b))); break; }
      case 0x48: {
        if (stack_.size() >= c.Base + 2 && stack_.back().T == TSwfValue::Number &&
            stack_[stack_.size() - 2].T == TSwfValue::Number) {
          const double b = stack_.back().N, a = stack_[stack_.size() - 2].N;
          stack_.pop_back();
          stack_.pop_back();
          push(std::isnan(a) || std::isnan(b) ? TSwfValue{} : Bool(a < b));
          break;
        }
        const TSwfValue b = pop(), a = pop();
        push(Less(a, b));
        break;
      }
      case 0x67: { const TSwfValue b = pop(), a = pop(); push(Less(b, a)); break; }
      case 0x60: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a & b)); break; }
      case 0x61: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a | b)); break; }
      case 0x62: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a ^ b)); break; }
      case 0x63: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)))); break; }
      case 0x64: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(a >> (b & 31))); break; }
      case 0x65: { const int32_t b = ToInt32(pop()), a = ToInt32(pop()); push(Num(static_cast<double>(static_cast<uint32_t>(a) >> (b & 31)))); break; }
      case 0x50: push(Num(ToNumber(pop()) + 1)); break;
      case 0x51: push(Num(ToNumber(pop()) - 1)); break;
      case 0x4A: push(Num(ToNumber(pop()))); break;
      case 0x4B: push(Str(ToString(pop()))); break;
      case 0x18: push(Num(ToInt32(pop()))); break;
      case 0x44: push(Str(TypeOf(pop()))); break;

      // ---- Strings
      case 0x14: case 0x31: push(Num(SwfStringLength(ToString(pop()), Version(), op == 0x31))); break;
      case 0x21: {
        const std::string b = ToString(pop());
        std::string a = ToString(pop());
        a.append(b, 0, TSwfFilm::kMaxString > a.size() ? TSwfFilm::kMaxString - a.size() : 0);
        push(Str(std::move(a)));
        break;
      }
      case 0x15: case 0x35: {
        const double count = ToNumber(pop()), index = ToNumber(pop());
        push(Str(SwfStringExtract(ToString(pop()), index, count, Version(), op == 0x35)));
        break;
      }
      case 0x32: case 0x36: push(Num(SwfStringOrd(ToString(pop()), Version(), op == 0x36))); break;
      case 0x33: case 0x37: push(Str(SwfStringChr(ToNumber(pop()), Version(), op == 0x37))); break;

      // ---- Variables
      case 0x1C: push(GetVariable(c, ToString(pop()))); break;
      case 0x1D: {
        TSwfValue value = pop();
        SetVariable(c, ToString(pop()), value);
        if (watchThrew_) {
          watchThrew_ = false;
          return throwValue(std::move(watchThrow_));
        }
        break;
      }
      case 0x3C: {
        TSwfValue value = pop();
        const std::string name = ToString(pop());
        if (c.Function)
          c.Locals(*this)->Props[Key(name)] = {std::move(value), 0};
        else
          SetVariable(c, name, value);
        break;
      }
      case 0x41: {
        const std::string name = ToString(pop());
        if (c.Function) {
          TSwfObject* locals = c.Locals(*this);
          if (!locals->Props.count(Key(name))) locals->Props[Key(name)] = {TSwfValue{}, 0};
        } else if (t) {
          // Defined already when the timeline (or what a path names) or its prototypes have it.
          std::string var = name;
          TSwfValue holder = Obj(ClipObject(*t));
          if (name.find_first_of(".:/") != std::string::npos) holder = PathHolder(c, name, var);
          if (holder.T != TSwfValue::Object || !holder.O || var.empty()) break;
          bool defined = false;
          int guard = 0;
          for (TSwfObject* o = holder.O; o && !defined && guard < 256; o = o->Proto, ++guard)
            defined = Owns(o, var);
          if (!defined) Set(holder, var, TSwfValue{});
        }
        break;
      }
      case 0x3A: {
        const std::string name = ToString(pop());
        const TSwfValue on = pop();
        push(Bool(on.T == TSwfValue::Object && Delete(on.O, name)));
        break;
      }
      case 0x3B: {
        const std::string name = ToString(pop());
        if (name.find_first_of(".:/") != std::string::npos) {
          // A path deletes the variable of what it names.
          std::string var;
          const TSwfValue holder = PathHolder(c, name, var);
          // A primitive cannot hold the variable: Flash says so in its log, in every version.
          if (holder.T == TSwfValue::String || holder.T == TSwfValue::Number || holder.T == TSwfValue::Boolean)
            p_.Trace("Parameters of primitive types are no longer coerced into the required type - Object.");
          push(Bool(holder.T == TSwfValue::Object && holder.O && Delete(holder.O, var)));
          break;
        }
        bool done = false;
        for (auto it = c.Scope.rbegin(); it != c.Scope.rend() && !done; ++it) {
          if (Owns(*it, name)) done = Delete(*it, name);
        }
        push(Bool(done));
        break;
      }
      case 0x45: {
        TSwfClip* clip = ClipOf(pop());
        push(clip ? Str(p_.DotPath(clip)) : TSwfValue{});
        break;
      }

      // ---- Objects
      case 0x4E: {
        const TSwfValue name = pop();
        const TSwfValue on = pop();
        push(Get(on, ToString(name)));
        break;
      }
      case 0x4F: {
        TSwfValue value = pop();
        const std::string name = ToString(pop());
        const TSwfValue on = pop();
        Set(on, name, value);
        if (watchThrew_) {
          watchThrew_ = false;
          return throwValue(std::move(watchThrow_));
        }
        break;
      }
      case 0x43: {
        const double n = ToNumber(pop());
        TSwfObject* o = New(TSwfObject::Plain, objectProto_);
        const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
        if (!Work(std::min(count, stack_.size()), 0)) break;
        for (size_t i = 0; i < count && stack_.size() > c.Base + 1; ++i) {
          TSwfValue value = pop();
          Set(Obj(o), ToString(pop()), value);
        }
        push(Obj(o));
        break;
      }
      case 0x42: {
        const double n = ToNumber(pop());
        if (n > static_cast<double>(kMaxArray)) {
          p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
          break;
        }
        std::vector<TSwfValue> elems;
        const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
        if (!Work(std::min(count, stack_.size()), 0)) break;
        for (size_t i = 0; i < count && stack_.size() > c.Base; ++i) elems.push_back(pop());
        push(Obj(NewArray(std::move(elems))));
        break;
      }
      case 0x40: {
        const std::string name = ToString(pop());
        std::vector<TSwfValue> args = popArgs();
        if (Removed(c.Target)) return kAbort;
        push(Construct(Callee(GetVariable(c, name)), args, t));
        if (Removed(c.Target)) return kAbort;
        break;
      }
      case 0x53: {
        const TSwfValue name = pop();
        const TSwfValue on = pop();
        std::vector<TSwfValue> args = popArgs();
        const std::string n = ToString(name);
        const bool onSomething = on.T != TSwfValue::Undefined && on.T != TSwfValue::Null;
        if (onSomething && Removed(c.Target)) return kAbort;
        push(Construct(Callee(n.empty() || name.T == TSwfValue::Undefined ? on : Get(on, n)), args, t));
        if (onSomething && Removed(c.Target)) return kAbort;
        break;
      }
      case 0x3D: {
        const std::string name = ToString(pop());
        std::vector<TSwfValue> args = popArgs();
        // Found on a clip (its own or MovieClip's methods) or a with-object, the function is
        // called on it.
        TSwfObject* holder = nullptr;
        TSwfValue fn, unused;
        if (SpecialName(c, name, unused)) {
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
        // A script whose clip was removed stops at its next call, or at the call that
        // removed it.
        if (Removed(c.Target)) return kAbort;
        Callee(fn);
        thrown_ = false;
        sharedBase_ = c.Base;
        TSwfValue r = Call(fn, self, args, home, t);
        if (Removed(c.Target)) return kAbort;
        if (thrown_) {
          thrown_ = false;
          return throwValue(std::move(r));
        }
        push(std::move(r));
        break;
      }
      case 0x52: {
        const TSwfValue name = pop();
        TSwfValue on = pop();
        std::vector<TSwfValue> args = popArgs();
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
        } else if (on.T == TSwfValue::Object && on.O && on.O->Kind == TSwfObject::Super) {
          fn = Get(on, n);
          self = on.O->Prim;
          home = on.O->Proto;
        } else {
          fn = Get(on, n);
          // The prototype the method was found on, for super inside it.
          int guard = 0;
          for (TSwfObject* o = on.T == TSwfValue::Object ? on.O : ProtoOf(on); o && guard < 256;
               o = o->Proto, ++guard) {
            auto it = o->Props.find(Key(n));
            if (it != o->Props.end()) {
              home = o;
              break;
            }
          }
        }
        const bool onSomething = on.T != TSwfValue::Undefined && on.T != TSwfValue::Null;
        if (onSomething && Removed(c.Target)) return kAbort;
        Callee(fn);
        thrown_ = false;
        sharedBase_ = c.Base;
        TSwfValue r = Call(fn, self, args, home, t);
        if (onSomething && Removed(c.Target)) return kAbort;
        if (thrown_) {
          thrown_ = false;
          return throwValue(std::move(r));
        }
        push(std::move(r));
        break;
      }
      case 0x3E:
        c.Result = pop();
        return kReturn;
      case 0x9B: case 0x8E: {
        size_t at = 0;
        TSwfObject* fn = New(TSwfObject::Function, functionProto_);
        const std::string name = argString(at);
        const size_t params = u16(at);
        at += 2;
        if (op == 0x8E) {
          if (at + 3 > len) break;
          fn->Fn2 = true;
          fn->Registers = arg[at];
          fn->Flags = static_cast<uint16_t>(u16(at + 1));
          at += 3;
        }
        for (size_t i = 0; i < params && at < len; ++i) {
          uint8_t reg = 0;
          if (op == 0x8E) reg = arg[at++];
          fn->Params.emplace_back(reg, argString(at));
        }
        const size_t size = u16(at);
        fn->Code = c.Code;
        fn->Start = next;
        fn->End = std::min(to, next + size);
        next = fn->End;
        fn->Pool = c.Pool;
        // A closure keeps the locals of the function it is made in.
        if (c.Function) c.Locals(*this);
        fn->Scope = c.Scope;
        if (!c.Function && t && !fn->Scope.empty()) fn->Scope[0] = ClipObject(*t);
        fn->ClipRef = p_.SharedOf(t);
        if (t) fn->ClipPath = p_.DotPath(t);
        TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
        proto->Props[Key("constructor")] = {Obj(fn), kMemberHidden};
        fn->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
        // A function is an object made by Function: it is told so as objects made with new are.
        bool madeBy = false;
        const TSwfValue function = GetOwn(functionProto_, "constructor", madeBy);
        if (madeBy) fn->Props[Key("constructor")] = {function, kMemberHidden};
        if (name.empty())
          push(Obj(fn));
        else if (c.Function)
          c.Locals(*this)->Props[Key(name)] = {Obj(fn), 0};
        else
          SetVariable(c, name, Obj(fn));
        break;
      }
      case 0x46: case 0x55: {
        const TSwfValue v = pop();
        TSwfObject* o = nullptr;
        if (op == 0x55)
          o = v.T == TSwfValue::Object ? v.O : nullptr;
        else
          o = GetVariable(c, ToString(v)).O;
        push(NullValue());
        if (o)
          for (const std::string& k : Keys(o)) {
            if (!p_.Working()) break;
            push(Str(k));
          }
        break;
      }
      case 0x69: {
        const TSwfValue super = pop(), sub = pop();
        if (sub.T != TSwfValue::Object || !sub.O || super.T != TSwfValue::Object || !super.O) break;
        const TSwfValue superProto = Get(super, "prototype");
        TSwfObject* proto = New(TSwfObject::Plain, superProto.T == TSwfValue::Object ? superProto.O : nullptr);
        proto->Props[Key("__constructor__")] = {super, kMemberHidden};
        Set(sub, "prototype", Obj(proto));
        break;
      }
      case 0x54: {
        const TSwfValue ctor = pop(), v = pop();
        push(Bool(InstanceOfAction(v, ctor)));
        break;
      }
      case 0x2B: {
        const TSwfValue v = pop(), ctor = pop();
        push(CastAction(v, ctor));
        break;
      }
      case 0x2C: {
        const TSwfValue ctor = pop();
        const double n = ToNumber(pop());
        const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 256.0)) : 0;
        std::vector<TSwfValue> interfaces;
        for (size_t i = 0; i < count; ++i) interfaces.push_back(pop());
        ImplementsAction(ctor, interfaces);
        break;
      }

      // ---- Blocks: with, try, throw
      case 0x94: {
        const size_t size = u16(0);
        const size_t end = std::min(to, next + size);
        TSwfValue on = pop();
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
        break;
      }
      case 0x8F: {
        if (len < 7) break;
        const uint8_t flags = arg[0];
        const size_t trySize = u16(1), catchSize = u16(3), finallySize = u16(5);
        size_t at = 7;
        std::string catchName;
        uint8_t catchReg = 0;
        if (flags & 4)
          catchReg = at < len ? arg[at] : 0;
        else
          catchName = argString(at);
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
        break;
      }
      case 0x2A:
        return throwValue(pop());

      // ---- Jumps
      case 0x99:
        if (len >= 2) {
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          const int64_t dest = static_cast<int64_t>(next) + off;
          if (dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to)) {
            next = to;
            break;
          }
          next = static_cast<size_t>(dest);
        }
        break;
      case 0x9D:
        if (len >= 2) {
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          if (ToBool(pop())) {
            const int64_t dest = static_cast<int64_t>(next) + off;
            if (dest < static_cast<int64_t>(from) || dest > static_cast<int64_t>(to)) {
              next = to;
              break;
            }
            next = static_cast<size_t>(dest);
          }
        }
        break;
      default:
        break;
    }
    if (!p_.Working()) return kAbort;
    pc = next;
  }
  return kNext;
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
  c.Code = SharedCode(clip, code);
  TSwfObject* self = ClipObject(clip);
  c.This = Obj(self);
  c.Scope.push_back(self);
  // A frame's scripts share one stack: what one leaves the next may take. Scripts run from
  // within others keep to their own part.
  const bool outermost = depth_ == 0 && p_.scripts_ == 1;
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

bool TSwfMachine::InScript() const { return p_.scripts_ > 0 || depth_ > 0; }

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
    if (!p_.halted_.empty()) return;
    const TSwfValue fn = Get(who, name);
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
    std::vector<TSwfValue> a = args;
    TScript script(*this, fn.O->Code.get(), fn.O->Start);
    thrown_ = false;
    if (script.Runs) {
      const TSwfValue r = Call(fn, who, a, nullptr, p_.root_.get());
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
  while (p_.halted_.empty()) {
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
      const TSwfValue r = Call(fn, iv.Method.empty() ? TSwfValue{} : iv.Target, iv.Args, nullptr, p_.root_.get());
      if (thrown_) Uncaught(r);
    }
    thrown_ = false;
    LeaveStack(nested, depth);
  }
}

}  // namespace zel
