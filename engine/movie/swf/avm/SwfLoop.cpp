// Loops run from instructions read once. A block runs from its bytes; once a loop in it has come
// round often, the loop's bytes are read into instructions (a push record one per value, jumps
// made indices) and run from them, the plain actions without their handlers. Every other action
// runs by its handler as in the bytes; a jump to where no instruction starts goes back to them.

#include "engine/movie/swf/avm/SwfActions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zel {

using namespace swfm;

namespace {

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// The values of a push record as instructions; false when one is cut short or of no known type,
// which its handler then reads.
bool TSwfMachine::DecodePush(const uint8_t* arg, size_t len, TDecoded& d, uint32_t recordAt, uint32_t next) {
  using D = TDecoded;
  std::vector<D::TInstr>& out = d.Code;
  const size_t first = out.size();
  size_t at = 0;
  while (at < len) {
    D::TInstr v;
    v.Op = 0x96;
    v.At = recordAt;
    v.Next = next;
    v.First = out.size() == first;
    v.Charge = v.First ? 1 : 0;
    v.ValueAt = static_cast<uint32_t>(at);
    const uint8_t type = arg[at++];
    switch (type) {
      case 0: {
        size_t e = at;
        while (e < len && arg[e] != 0) ++e;
        v.Kind = D::kPushText;
        v.S = std::string(reinterpret_cast<const char*>(arg + at), e - at);
        at = std::min(e + 1, len);
        break;
      }
      case 1: {
        if (at + 4 > len) return false;
        const uint32_t bits = Le32(arg + at);
        float f;
        std::memcpy(&f, &bits, 4);
        v.Kind = D::kPushNumber;
        v.N = f;
        at += 4;
        break;
      }
      case 2: v.Kind = D::kPushNull; break;
      case 3: v.Kind = D::kPushUndefined; break;
      case 4:
        if (at >= len) return false;
        v.Kind = D::kPushRegister;
        v.Register = arg[at++];
        break;
      case 5:
        if (at >= len) return false;
        v.Kind = D::kPushBool;
        v.N = arg[at++] != 0 ? 1 : 0;
        break;
      case 6: {
        if (at + 8 > len) return false;
        // The high word first.
        const uint64_t bits = (uint64_t{Le32(arg + at)} << 32) | Le32(arg + at + 4);
        double d;
        std::memcpy(&d, &bits, 8);
        v.Kind = D::kPushNumber;
        v.N = d;
        at += 8;
        break;
      }
      case 7:
        if (at + 4 > len) return false;
        v.Kind = D::kPushNumber;
        v.N = static_cast<int32_t>(Le32(arg + at));
        at += 4;
        break;
      case 8:
        if (at >= len) return false;
        v.Kind = D::kPushPool;
        v.Pool = arg[at++];
        break;
      case 9:
        if (at + 2 > len) return false;
        v.Kind = D::kPushPool;
        v.Pool = static_cast<uint16_t>(arg[at] | (arg[at + 1] << 8));
        at += 2;
        break;
      default:
        return false;
    }
    v.ValueEnd = static_cast<uint32_t>(at);
    out.push_back(std::move(v));
  }
  if (out.size() == first) return false;
  out[first].Values = static_cast<uint16_t>(std::min<size_t>(out.size() - first, 0xFFFF));
  return true;
}

std::unique_ptr<TSwfMachine::TDecoded> TSwfMachine::Decode(const std::vector<uint8_t>& code, size_t from,
                                                          size_t to, size_t blockFrom, size_t blockTo) {
  using D = TDecoded;
  if (to > code.size() || from >= to || to > 0xFFFFFFFFu) return nullptr;
  auto d = std::make_unique<TDecoded>();
  const uint8_t* const bytes = code.data();
  size_t pc = from;
  while (pc < to) {
    const uint8_t op = bytes[pc];
    if (op == 0) break;
    size_t len = 0, next = pc + 1;
    if (op >= 0x80) {
      if (pc + 3 > blockTo) break;
      len = bytes[pc + 1] | (bytes[pc + 2] << 8);
      if (pc + 3 + len > blockTo) break;
      next = pc + 3 + len;
    }
    const uint8_t* arg = bytes + pc + 3;
    D::TInstr in;
    in.Op = op;
    in.At = static_cast<uint32_t>(pc);
    in.Next = static_cast<uint32_t>(next);
    auto jump = [&](D::TKind kind) {
      in.Kind = kind;
      const int64_t dest = static_cast<int64_t>(next) + static_cast<int16_t>(arg[0] | (arg[1] << 8));
      in.Dest = dest < static_cast<int64_t>(blockFrom) || dest > static_cast<int64_t>(blockTo)
                    ? blockTo
                    : static_cast<size_t>(dest);
    };
    switch (op) {
      case 0x96:
        if (len == 0) {
          in.Kind = D::kNop;
        } else if (const size_t before = d->Code.size(); DecodePush(arg, len, *d, in.At, in.Next)) {
          pc = next;
          continue;
        } else {
          d->Code.resize(before);
          in.Kind = D::kSlow;
        }
        break;
      case 0x87:
        in.Kind = len >= 1 ? D::kStoreRegister : D::kNop;
        if (len >= 1) in.Register = arg[0];
        break;
      case 0x17: in.Kind = D::kPop; break;
      case 0x47: in.Kind = D::kAdd2; break;
      case 0x48: in.Kind = D::kLess2; break;
      case 0x1C: in.Kind = D::kGetVariable; break;
      case 0x1D: in.Kind = D::kSetVariable; break;
      case 0x3D: in.Kind = D::kCallFunction; break;
      case 0x3E: in.Kind = D::kReturn; break;
      case 0x9D:
        if (len >= 2) jump(D::kIf);
        else in.Kind = D::kSlow;
        break;
      case 0x99:
        if (len >= 2) jump(D::kJump);
        else in.Kind = D::kNop;
        break;
      default: in.Kind = D::kSlow; break;
    }
    d->Code.push_back(std::move(in));
    pc = next;
  }
  // Where the instructions end, the bytes go on: they end the block there as they would.
  // It begins no action: the bytes charge theirs.
  D::TInstr leave;
  leave.At = leave.Next = static_cast<uint32_t>(pc);
  leave.Charge = 0;
  d->Code.push_back(std::move(leave));
  const uint32_t n = static_cast<uint32_t>(d->Code.size());
  for (uint32_t i = n - 1; i-- > 0;) {
    D::TInstr& in = d->Code[i];
    in.Then = d->Code[i + 1].First && d->Code[i + 1].At != in.At ? i + 1 : d->Code[i + 1].Then;
  }
  for (D::TInstr& in : d->Code)
    if (in.Kind == D::kIf || in.Kind == D::kJump) in.Jump = DecodedAt(*d, in.Dest);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    D::TInstr& in = d->Code[i];
    const D::TInstr& then = d->Code[i + 1];
    if (!then.First) continue;
    if (in.Kind == D::kAdd2 && then.Kind == D::kStoreRegister && i + 2 < n && d->Code[i + 2].Kind == D::kPop &&
        d->Code[i + 2].First) {
      in.Kind = D::kAdd2StoreRegisterPop;
      in.Register = then.Register;
      in.Charge = 3;
      continue;
    }
    if (in.Kind == D::kStoreRegister && then.Kind == D::kPop) in.Kind = D::kStoreRegisterPop;
    else if (in.Kind == D::kLess2 && then.Kind == D::kIf) in.Kind = D::kLess2If;
    else if (in.Kind == D::kPushPool && then.Kind == D::kGetVariable) in.Kind = D::kPushPoolGet;
    else continue;
    in.Charge = static_cast<uint8_t>(in.Charge + 1);
  }
  // Two values pushed, by one record or two, and what takes them.
  for (uint32_t i = 0; i + 3 < n; ++i) {
    D::TInstr& in = d->Code[i];
    const D::TInstr& second = d->Code[i + 1];
    const D::TInstr& then = d->Code[i + 2];
    if (in.Kind != D::kPushRegister || !in.First || !then.First ||
        !(in.Values == 2 || (in.Values == 1 && second.First && second.Values == 1)))
      continue;
    if (second.Kind == D::kPushNumber && then.Kind == D::kAdd2StoreRegisterPop) in.Kind = D::kRegisterPlusNumber;
    else if (second.Kind == D::kPushRegister && then.Kind == D::kLess2If) in.Kind = D::kRegistersLessIf;
    else continue;
    in.Charge = static_cast<uint8_t>(in.Charge + second.Charge + then.Charge);
  }
  return d;
}

// How often a function is called from its bytes before its body is read into instructions.
constexpr uint32_t kCallsBeforeDecoding = 16;

TSwfMachine::TBody::TBody() = default;
TSwfMachine::TBody::TBody(TBody&&) noexcept = default;
TSwfMachine::TBody& TSwfMachine::TBody::operator=(TBody&&) noexcept = default;
TSwfMachine::TBody::~TBody() = default;

TSwfMachine::TBody* TSwfMachine::BodyOf(const TSwfObject& fn) {
  const std::vector<uint8_t>* const code = fn.Code.get();
  if (!code) return nullptr;
  const size_t start = fn.Start, end = std::min(fn.End, code->size());
  if (start >= end || end - start > kMaxBody) return nullptr;
  TBody& b = BodySlot(code, start);
  if (!Holds(b, code, start, end)) {
    // Another body's place: taken unless that body runs.
    if (b.Running) return nullptr;
    if (b.D) decodedAlive_ -= b.D->Code.size();
    b.D.reset();
    b.Code = code;
    b.Held = fn.Code;
    b.Owned = fn.Code.use_count() > 0;
    b.Start = start;
    b.End = end;
    b.Calls = 0;
  }
  if (!b.D) {
    if (++b.Calls < kCallsBeforeDecoding) return nullptr;
    b.Calls = 0;
    // Each byte makes an instruction at most.
    if (decodedAlive_ + (end - start) + 1 > kMaxDecoded || !p_.SpendWork(0, end - start)) return nullptr;
    b.D = Decode(*code, start, end, start, end);
    if (!b.D) return nullptr;
    decodedAlive_ += b.D->Code.size();
  }
  ++b.Running;
  return &b;
}

TSwfMachine::TBody* TSwfMachine::DecodedBody(const TSwfObject& fn) {
  const std::vector<uint8_t>* const code = fn.Code.get();
  if (!code) return nullptr;
  TBody& b = BodySlot(code, fn.Start);
  return b.D && Holds(b, code, fn.Start, std::min(fn.End, code->size())) ? &b : nullptr;
}

void TSwfMachine::ForgetBodies() {
  for (TBody& b : bodies_)
    if (!b.Running) {
      if (b.D) decodedAlive_ -= b.D->Code.size();
      b.D.reset();
      b.Code = nullptr;
      b.Held.reset();
    }
}

uint32_t TSwfMachine::DecodedAt(const TDecoded& d, size_t pc) {
  // The last instruction (leaving) starts nothing the bytes do not: it is found too.
  auto it = std::lower_bound(d.Code.begin(), d.Code.end(), pc,
                             [](const TDecoded::TInstr& in, size_t at) { return in.At < at; });
  if (it == d.Code.end() || it->At != pc || !it->First) return TDecoded::kOutside;
  return static_cast<uint32_t>(it - d.Code.begin());
}

// RunDecoded's loop, in pieces. The stack's top is kept in hand (sp, at most the reserved room
// above bottom; the running block's own part is above floor) and given back to the stack before a
// handler, a charge or a call; its count of actions too (acts, charged at due).
namespace {

constexpr size_t kLongText = static_cast<size_t>(TSwfFilm::kBytesPerUnit);
// A text this short joined to a number's is shorter than a charged one.
constexpr size_t kJoinFree = kLongText - 32;
constexpr int64_t kPer = TSwfFilm::kActionsPerUnit;

[[gnu::always_inline]] inline void PutNumber(TSwfValue*& sp, TSwfValue::Type t, double n) {
  new (sp) TSwfValue();
  sp->T = t;
  sp->N = n;
  ++sp;
}

// A register's copy (undefined when there is none), or a text; false when the text is long
// enough to be paid for, as the handler pays.
[[gnu::always_inline]] inline bool PutCopy(TSwfValue*& sp, const TSwfValue* v) {
  if (!v) {
    new (sp++) TSwfValue();
    return true;
  }
  if (v->S.size() >= kLongText) return false;
  new (sp++) TSwfValue(*v);
  if (v->T == TSwfValue::Object && v->O) v->O->Frame = false;
  return true;
}

[[gnu::always_inline]] inline bool PutText(TSwfValue*& sp, const TSwfString* s) {
  if (!s || s->size() >= kLongText) return false;
  new (sp) TSwfValue();
  sp->T = TSwfValue::String;
  sp->S = *s;
  ++sp;
  return true;
}

[[gnu::always_inline]] inline void Drop(TSwfValue*& sp, const TSwfValue* floor) {
  if (sp > floor) (--sp)->~TSwfValue();
}

[[gnu::always_inline]] inline bool TwoNumbers(const TSwfValue* sp, const TSwfValue* floor) {
  return sp - floor >= 2 && sp[-1].T == TSwfValue::Number && sp[-2].T == TSwfValue::Number;
}

[[gnu::always_inline]] inline bool AddNumbers(TSwfValue*& sp, const TSwfValue* floor) {
  if (!TwoNumbers(sp, floor)) return false;
  sp[-2].N += sp[-1].N;
  (--sp)->~TSwfValue();
  return true;
}

// Text and a number the handler would join with no charge that could refuse it.
[[gnu::always_inline]] inline bool JoinsFree(const TSwfValue* sp, const TSwfValue* floor) {
  return sp - floor >= 2 &&
         ((sp[-2].T == TSwfValue::String && sp[-1].T == TSwfValue::Number && sp[-2].S.size() < kJoinFree) ||
          (sp[-2].T == TSwfValue::Number && sp[-1].T == TSwfValue::String && sp[-1].S.size() < kJoinFree));
}

// A register the fused steps take as the number it holds.
[[gnu::always_inline]] inline bool PlainNumber(const TSwfValue* v) {
  return v && v->T == TSwfValue::Number && v->S.empty();
}

// A register set to another (or itself) plus n: false when the other holds no plain number.
[[gnu::always_inline]] inline bool SumStored(const TSwfValue* v, double n, TSwfValue* to) {
  if (!to || !PlainNumber(v)) return false;
  // Added once copied: no number is held across the copy, which may free a text.
  if (to != v) *to = *v;
  to->N += n;
  return true;
}

// Whether one register holds less than another (false on NaN, as Less2's undefined is false);
// -1 when either holds no plain number.
[[gnu::always_inline]] inline int RegistersLess(const TSwfValue* a, const TSwfValue* b) {
  if (!PlainNumber(a) || !PlainNumber(b)) return -1;
  return a->N < b->N ? 1 : 0;
}

// The text of a pool's entry, if it has one.
[[gnu::always_inline]] inline const TSwfString* PoolText(const std::vector<TSwfString>* pool, size_t i) {
  return pool && i < pool->size() ? &(*pool)[i] : nullptr;
}

// The two values on top dropped.
[[gnu::always_inline]] inline void Drop2(TSwfValue*& sp) {
  (--sp)->~TSwfValue();
  (--sp)->~TSwfValue();
}

// Whether the number below the top is less than the top's, both dropped (false on NaN, as
// Less2's undefined is false); -1, nothing dropped, when they are not two numbers.
[[gnu::always_inline]] inline int PopLess(TSwfValue*& sp, const TSwfValue* floor) {
  if (!TwoNumbers(sp, floor)) return -1;
  const bool less = sp[-2].N < sp[-1].N;
  Drop2(sp);
  return less;
}

// Whether the boolean or number on top is true, dropped; -1, kept, when it is neither.
[[gnu::always_inline]] inline int PopTrue(TSwfValue*& sp, const TSwfValue* floor) {
  if (sp <= floor || (sp[-1].T != TSwfValue::Boolean && sp[-1].T != TSwfValue::Number)) return -1;
  const double v = sp[-1].N;
  (--sp)->~TSwfValue();
  return v != 0 && !std::isnan(v);
}

// The registers an instruction names: the running function's own first, the timeline's past
// them; only a call's set-up sizes them.
struct TRegisters {
  TSwfValue* Own;
  size_t OwnCount;
  TSwfValue* Timeline;
  size_t AllCount;
  [[gnu::always_inline]] TSwfValue* operator()(size_t r) const {
    return r < OwnCount ? Own + r : r < AllCount ? Timeline + r : nullptr;
  }
};

// The value on top taken into to, dropped.
[[gnu::always_inline]] inline void PopInto(TSwfValue& to, TSwfValue*& sp, const TSwfValue* floor) {
  to = sp > floor ? std::move(sp[-1]) : TSwfValue{};
  Drop(sp, floor);
}

}  // namespace

struct TSwfMachine::TRunGuard {
  TSwfMachine& M;
  int64_t& Acts;
  TSwfValue*& Sp;
  size_t Base;
  ~TRunGuard() {
    M.p_.ActionCount() = Acts;
    M.stack_.SetEnd(Sp);
    // Left by an exception only: the calls this run opened are undone all the same.
    while (M.inlinesOpen_ > Base) [[unlikely]] M.CloseInline();
  }
};

TSwfMachine::TCallWay TSwfMachine::CallKept(TPlace& at, TFlow& flow) {
  // A function found by a plain name kept aside, called on the timeline that holds it, as its
  // handler calls it.
  TCtx& c = *at.Cx;
  TTold& told = *at.Told;
  const size_t size = stack_.size(), held = size > c.Base ? size - c.Base : 0;
  if (held < 2 || stack_[size - 1].T != TSwfValue::String || stack_[size - 2].T != TSwfValue::Number)
    return kByHandler;
  const double n = stack_[size - 2].N;
  const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
  if (count > held - 2) return kByHandler;
  const TSwfValue* const f = VariableSlot(c, stack_[size - 1].S, false);
  if (!f || f->T != TSwfValue::Object || !f->O || f->O->Kind != TSwfObject::Function) return kByHandler;
  flow = kAbort;
  if (!BeforeHandler(c, told)) return kCalled;
  // The sweep took nothing the variable keeps. (Values are left before the next jump.)
  TSwfObject* const holder = c.Scope.back();
  const TSwfValue self = holder != global_ ? Obj(holder) : TSwfValue{};
  stack_.pop_back();
  TBody* const body = Quick(*f->O) ? DecodedBody(*f->O) : nullptr;
  if (!body) {
    const TSwfValue fn = *f;
    std::vector<TSwfValue>& args = PopArgs(c);
    flow = CallAndPush(c, fn, self, args, nullptr, told.Live, true);
    return kCalled;
  }
  // Its arguments go from the stack to its registers, as CallAndPush would call it, and its body
  // runs on inside the run.
  stack_.pop_back();
  if (Gone(c.Target)) return kCalled;
  thrown_ = false;
  if (OpenInline(*f, self, *body, count, c.Base, told.Live)) {
    // Its frame keeps the caller's place; the run goes on at the callee's.
    TInline& call = *inlines_[inlinesOpen_ - 1];
    // Field by field: copied whole, the place is moved by a string instruction, slowly.
    call.Caller.Cx = std::exchange(at.Cx, &call.Ctx);
    call.Caller.Code = std::exchange(at.Code, call.Body->D.get());
    call.Caller.Step = std::exchange(at.Step, &*call.Step);
    call.Caller.Told = std::exchange(at.Told, &call.Told);
    call.Caller.At = std::exchange(at.At, 0);
    return kRunsInside;
  }
  flow = PushReturned(c, TSwfValue{}, true);
  return kCalled;
}

[[gnu::always_inline]] inline TSwfMachine::TPlace TSwfMachine::CallerPlace(TFlow& flow) {
  TInline& f = *inlines_[inlinesOpen_ - 1];
  TSwfValue r = Returned(f.Ctx, flow, f.Shared, f.Entry);
  CloseInline();
  flow = PushReturned(*f.Caller.Cx, std::move(r), true);
  return f.Caller;
}

TSwfMachine::TFlow TSwfMachine::RunRest(TCtx& c, size_t pc) {
  if (c.Deferred) Enter(c);
  return Exec(c, c.Callee->Start, c.Callee->End, pc);
}

// The next instruction, once its actions are counted: only their charge, every kPer of them,
// can stop the loop between handlers, as the plain actions stop nothing.
#define ZEL_NEXT()                             \
  do {                                         \
    acts += in->Charge;                        \
    if (acts >= due) [[unlikely]] goto charge; \
    goto* kCode[in->Kind];                     \
  } while (0)
#define ZEL_STEP(n) \
  do {              \
    in += (n);      \
    ZEL_NEXT();     \
  } while (0)
// The jump of the instruction n on.
#define ZEL_JUMP(n) \
  do {              \
    in += (n);      \
    goto taken;     \
  } while (0)
#define ZEL_ABORT() \
  do {              \
    flow = kAbort;  \
    goto ended;     \
  } while (0)
// A fused instruction taking its first action's way gives back the others' charge.
#define ZEL_UNFUSE() acts -= in->Charge - 1
#define ZEL_FITS(n) (static_cast<size_t>(sp - bottom) + (n) < kMaxStack)
// A record that could fill the stack is pushed by its handler, which stops there.
#define ZEL_ROOM() \
  if (in->Values && !ZEL_FITS(in->Values)) goto slow
// A quick call's context set up before an instruction that needs more than its registers.
#define ZEL_ENTER()                                     \
  if (at.Cx->Deferred) [[unlikely]] {                   \
    Enter(*at.Cx);                                      \
    at.Step->Version = static_cast<uint8_t>(Version()); \
  }
#define ZEL_GIVE()           \
  do {                       \
    p_.ActionCount() = acts; \
    stack_.SetEnd(sp);       \
  } while (0)
// What a handler did to the stack and the count, taken back in hand.
#define ZEL_TAKE()                                             \
  do {                                                         \
    sp = stack_.end();                                         \
    bottom = stack_.begin();                                   \
    floor = bottom + std::min(at.Cx->Base, stack_.capacity()); \
    acts = p_.ActionCount();                                   \
    due = (acts / kPer + 1) * kPer;                            \
  } while (0)
// The run switched to another place.
#define ZEL_SWITCHED()                                                     \
  do {                                                                     \
    code = at.Code->Code.data();                                           \
    truth = at.Step->Version < 5 ? TSwfValue::Number : TSwfValue::Boolean; \
    reg.Own = at.Cx->Regs.data();                                          \
    reg.OwnCount = at.Cx->Regs.size();                                     \
    ZEL_TAKE();                                                            \
  } while (0)

bool TSwfMachine::RunDecoded(TCtx& outer, const TDecoded& d, uint32_t i, TStep& step, TTold& told, size_t& pc,
                             TFlow& flow) {
  TPlace at{&outer, &d, &step, &told};
  const size_t inlineBase = inlinesOpen_;
  // Room for the deepest stack a push may make is taken first, so the pushes here never move it.
  stack_.reserve(kMaxStack + 1);
  TSwfValue *sp = stack_.end(), *bottom, *floor;
  int64_t acts = p_.ActionCount(), due;
  TRunGuard back{*this, acts, sp, inlineBase};
  // The place's instructions, truth (Flash 4 films compare to numbers) and registers.
  const TDecoded::TInstr* code;
  TSwfValue::Type truth;
  TRegisters reg{nullptr, 0, globalRegs_.data(), globalRegs_.size()};
  ZEL_SWITCHED();
  // Each instruction's code, by its kind, in the kinds' order.
  static const void* const kCode[] = {
      &&leave, &&slow, &&nop, &&pushNumber, &&pushBool, &&pushUndefined, &&pushNull, &&pushRegister,
      &&pushPool, &&pushText, &&storeRegister, &&pop, &&add2, &&less2, &&branch, &&jump, &&getVariable,
      &&setVariable, &&storeRegister, &&less2If, &&pushPoolGet, &&add2StoreRegisterPop, &&callFunction,
      &&ret, &&registerPlusNumber, &&registersLessIf};
  static_assert(std::size(kCode) == TDecoded::kRegistersLessIf + 1);
  const TDecoded::TInstr* in = code + i;
  ZEL_NEXT();
charge:
  due = (acts / kPer + 1) * kPer;
  ZEL_GIVE();
  if (!p_.Spend(1)) ZEL_ABORT();
  goto* kCode[in->Kind];
leave:
  pc = in->At;
  goto out;
nop:
  ZEL_STEP(1);
pushNumber:
  ZEL_ROOM();
  PutNumber(sp, TSwfValue::Number, in->N);
  ZEL_STEP(1);
pushBool:
  ZEL_ROOM();
  PutNumber(sp, truth, in->N);
  ZEL_STEP(1);
pushUndefined:
  ZEL_ROOM();
  new (sp++) TSwfValue();
  ZEL_STEP(1);
pushNull:
  ZEL_ROOM();
  new (sp++) TSwfValue(NullValue());
  ZEL_STEP(1);
pushRegister:
  ZEL_ROOM();
  if (!PutCopy(sp, reg(in->Register))) goto value;
  ZEL_STEP(1);
registerPlusNumber:
  if (ZEL_FITS(2) && SumStored(reg(in->Register), in[1].N, reg(in[2].Register))) ZEL_STEP(5);
  ZEL_UNFUSE();
  goto pushRegister;
registersLessIf: {
  const int less = ZEL_FITS(2) ? RegistersLess(reg(in->Register), reg(in[1].Register)) : -1;
  if (less == 0) ZEL_STEP(4);
  if (less == 1) ZEL_JUMP(3);
  ZEL_UNFUSE();
  goto pushRegister;
}
pushPoolGet: {
  // The variable a pool's name names, without the name on the stack between.
  ZEL_ENTER();
  const TSwfString* name = !in->Values || ZEL_FITS(in->Values) ? PoolText(at.Cx->Pool, in->Pool) : nullptr;
  if (const TSwfValue* v = name ? KeptValue(*at.Cx, *name) : nullptr; v && PutCopy(sp, v)) ZEL_STEP(2);
  ZEL_UNFUSE();
}
pushPool:
  ZEL_ROOM();
  if (!PutText(sp, PoolText(at.Cx->Pool, in->Pool))) goto value;
  ZEL_STEP(1);
pushText:
  ZEL_ROOM();
  if (!PutText(sp, &in->S)) goto value;
  ZEL_STEP(1);
value:
  // One value as the handler pushes it: paid for, or undefined.
  ZEL_ENTER();
  ZEL_GIVE();
  PushRecord(*at.Cx, at.Step->Code.data() + in->At + 3, in->ValueEnd, in->ValueAt);
  ZEL_TAKE();
  if (!p_.Working()) ZEL_ABORT();
  ZEL_STEP(1);
storeRegister:
  if (TSwfValue* v = reg(in->Register)) *v = sp > floor ? sp[-1] : TSwfValue{};
  if (in->Kind != TDecoded::kStoreRegisterPop) ZEL_STEP(1);
  Drop(sp, floor);
  ZEL_STEP(2);
pop:
  Drop(sp, floor);
  ZEL_STEP(1);
add2:
  if (AddNumbers(sp, floor)) ZEL_STEP(1);
  if (JoinsFree(sp, floor)) {
    JoinTextAndNumber(sp[-2], sp[-1]);
    (--sp)->~TSwfValue();
    ZEL_STEP(1);
  }
  goto slow;
add2StoreRegisterPop:
  if (AddNumbers(sp, floor)) {
    if (TSwfValue* v = reg(in->Register)) *v = sp[-1];
    (--sp)->~TSwfValue();
    ZEL_STEP(3);
  }
  ZEL_UNFUSE();
  goto add2;
less2:
  if (!TwoNumbers(sp, floor)) goto slow;
  LessInPlace(sp[-2], sp[-2].N, sp[-1].N, truth);
  (--sp)->~TSwfValue();
  ZEL_STEP(1);
less2If: {
  // The branch on the boolean Less2 would have pushed.
  const int less = PopLess(sp, floor);
  if (less == 0) ZEL_STEP(2);
  if (less == 1) ZEL_JUMP(1);
  ZEL_UNFUSE();
  goto slow;
}
branch: {
  const int yes = PopTrue(sp, floor);
  if (yes == 0) ZEL_STEP(1);
  if (yes == 1) goto taken;
  goto slow;
}
jump:
taken:
  if (in->Jump == TDecoded::kOutside) {
    pc = in->Dest;
    goto out;
  }
  in = code + in->Jump;
  ZEL_NEXT();
getVariable:
  ZEL_ENTER();
  if (const TSwfValue* v = sp > floor && sp[-1].T == TSwfValue::String ? KeptValue(*at.Cx, sp[-1].S) : nullptr) {
    sp[-1] = *v;
    ZEL_STEP(1);
  }
  goto slow;
setVariable:
  ZEL_ENTER();
  if (sp - floor >= 2 && WriteKept(*at.Cx, sp[-2], sp[-1])) {
    Drop2(sp);
    ZEL_STEP(1);
  }
  goto slow;
callFunction:
  ZEL_ENTER();
  ZEL_GIVE();
  at.At = static_cast<uint32_t>(in - code);
  if (const TCallWay way = CallKept(at, flow); way != kCalled) {
    if (way == kByHandler) goto slow;
    // The callee runs from its first instruction; its frame keeps the caller's place.
    ZEL_SWITCHED();
    in = code;
    ZEL_NEXT();
  }
returned:
  ZEL_TAKE();
  if (flow == kNext && !p_.Working()) flow = kAbort;
  if (flow != kNext) goto ended;
  ZEL_STEP(1);
ret:
  PopInto(at.Cx->Result, sp, floor);
  flow = kReturn;
  goto ended;
slow:
  ZEL_ENTER();
  at.Step->Aim(in->Op, in->At, in->Next);
  ZEL_GIVE();
  flow = Handle(*at.Cx, *at.Step, *at.Told);
  ZEL_TAKE();
  if (flow != kNext) goto ended;
  // On to the next action, as decoded, unless the handler jumped.
  if ((i = at.Step->Next == in->Next ? in->Then : DecodedAt(*at.Code, at.Step->Next)) == TDecoded::kOutside) {
    pc = at.Step->Next;
    goto out;
  }
  in = code + i;
  ZEL_NEXT();
out:
  // The bytes go on from pc: this run's own, or a call's, which runs them to its end.
  if (inlinesOpen_ == inlineBase) return false;
  ZEL_GIVE();
  flow = RunRest(*at.Cx, pc);
  goto closed;
ended:
  // The block ended with flow: this run's own, or a call's, whose caller goes on.
  if (inlinesOpen_ == inlineBase) return true;
  ZEL_GIVE();
closed:
  at = CallerPlace(flow);
  ZEL_SWITCHED();
  in = code + at.At;
  goto returned;
}

#undef ZEL_NEXT
#undef ZEL_STEP
#undef ZEL_JUMP
#undef ZEL_ABORT
#undef ZEL_UNFUSE
#undef ZEL_FITS
#undef ZEL_ROOM
#undef ZEL_ENTER
#undef ZEL_GIVE
#undef ZEL_TAKE
#undef ZEL_SWITCHED

}  // namespace zel
