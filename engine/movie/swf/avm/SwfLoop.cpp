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
  D::TInstr leave;
  leave.At = leave.Next = static_cast<uint32_t>(pc);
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

bool TSwfMachine::RunDecoded(TCtx& outer, const TDecoded& d, uint32_t i, TStep& step, TTold& told, size_t& pc,
                             TFlow& flow) {
  using D = TDecoded;
  // The context, instructions, step and target run: a quick function's while its call runs here
  // (the top of the frames this run opened), else the ones this run was given.
  TCtx* cx = &outer;
  const TDecoded* dx = &d;
  TStep* st = &step;
  TTold* tx = &told;
  const size_t inlineBase = inlinesOpen_;
  const D::TInstr* code = dx->Code.data();
  const uint8_t* bytes = st->Code.data();
  // Flash 4 films compare to numbers.
  TSwfValue::Type truth = st->Version < 5 ? TSwfValue::Number : TSwfValue::Boolean;
  constexpr size_t kLongText = static_cast<size_t>(TSwfFilm::kBytesPerUnit);
  // A text this short joined to a number's is shorter than a charged one.
  constexpr size_t kJoinFree = kLongText - 32;
  constexpr int64_t kPer = TSwfFilm::kActionsPerUnit;
  // The stack's top is kept in hand (sp) and given back before a handler, a charge or a return;
  // room for the deepest stack a push may make is taken first, so the pushes here never move it.
  stack_.reserve(kMaxStack + 1);
  TSwfValue* sp = stack_.end();
  TSwfValue* bottom = stack_.begin();
  TSwfValue* floor = bottom + std::min(cx->Base, stack_.capacity());  // the block's own part above it
  // Actions are counted here and charged as SpendAction charges them, a unit each time the count
  // passes a multiple of kActionsPerUnit; the plain ones stop nothing, so only the charge can
  // stop the loop between handlers.
  int64_t acts = p_.ActionCount();
  int64_t due = (acts / kPer + 1) * kPer;
  struct TBack {
    TSwfMachine& M;
    int64_t& Acts;
    TSwfValue*& Sp;
    size_t Base;
    ~TBack() {
      M.p_.ActionCount() = Acts;
      M.stack_.SetEnd(Sp);
      // Left by an exception only: the calls this run opened are undone all the same.
      while (M.inlinesOpen_ > Base) [[unlikely]] M.CloseInline();
    }
  } back{*this, acts, sp, inlineBase};
  // The registers, the function's first and the timeline's past them: only a call's set-up
  // sizes them, never an action.
  TSwfValue* regs = cx->Regs.data();
  TSwfValue* const globals = globalRegs_.data();
  size_t ownRegs = cx->Regs.size();
  const size_t allRegs = globalRegs_.size();
  auto reg = [&](size_t r) -> TSwfValue* { return r < ownRegs ? regs + r : r < allRegs ? globals + r : nullptr; };
  // Each instruction's code, by its kind, in the kinds' order.
  static const void* const kCode[] = {
      &&leave, &&slow, &&nop, &&pushNumber, &&pushBool, &&pushUndefined, &&pushNull, &&pushRegister,
      &&pushPool, &&pushText, &&storeRegister, &&pop, &&add2, &&less2, &&branch, &&jump, &&getVariable,
      &&setVariable, &&storeRegister, &&less2, &&pushPoolGet, &&add2StoreRegisterPop, &&callFunction,
      &&ret, &&registerPlusNumber, &&registersLessIf};
  static_assert(std::size(kCode) == D::kRegistersLessIf + 1);
  const D::TInstr* in = code + i;
#define ZEL_NEXT()                             \
  do {                                         \
    acts += in->Charge;                        \
    if (acts >= due) [[unlikely]] goto charge; \
    goto* kCode[in->Kind];                     \
  } while (0)
// A fused instruction taking its first action's way gives back the others' charge.
#define ZEL_UNFUSE() acts -= in->Charge - 1
// A record that could fill the stack is pushed by its handler, which stops there.
#define ZEL_ROOM() \
  if (in->Values && static_cast<size_t>(sp - bottom) + in->Values >= kMaxStack) goto slow
// A quick call's context set up before an instruction that needs more than its registers.
#define ZEL_ENTER()                                 \
  if (cx->Deferred) [[unlikely]] {                  \
    Enter(*cx);                                     \
    st->Version = static_cast<uint8_t>(Version()); \
  }
// What a handler did to the stack, taken back in hand.
#define ZEL_TAKE()                                          \
  do {                                                      \
    sp = stack_.end();                                      \
    bottom = stack_.begin();                                \
    floor = bottom + std::min(cx->Base, stack_.capacity()); \
  } while (0)
// The run switched to another context and its instructions.
#define ZEL_SWITCHED()                                                    \
  do {                                                                    \
    code = dx->Code.data();                                               \
    bytes = st->Code.data();                                              \
    truth = st->Version < 5 ? TSwfValue::Number : TSwfValue::Boolean;     \
    regs = cx->Regs.data();                                               \
    ownRegs = cx->Regs.size();                                            \
    ZEL_TAKE();                                                           \
  } while (0)

  ZEL_NEXT();
charge:
  due = (acts / kPer + 1) * kPer;
  p_.ActionCount() = acts;
  stack_.SetEnd(sp);
  if (!p_.Spend(1)) {
    flow = kAbort;
    goto ended;
  }
  goto* kCode[in->Kind];

leave:
  pc = in->At;
  goto out;
nop:
  ++in;
  ZEL_NEXT();

pushNumber:
  ZEL_ROOM();
  new (sp) TSwfValue();
  sp->T = TSwfValue::Number;
  sp->N = in->N;
  ++sp;
  ++in;
  ZEL_NEXT();
pushBool:
  ZEL_ROOM();
  new (sp) TSwfValue();
  sp->T = truth;
  sp->N = in->N;
  ++sp;
  ++in;
  ZEL_NEXT();
pushUndefined:
  ZEL_ROOM();
  new (sp++) TSwfValue();
  ++in;
  ZEL_NEXT();
pushNull:
  ZEL_ROOM();
  new (sp++) TSwfValue(NullValue());
  ++in;
  ZEL_NEXT();
pushRegister: {
  ZEL_ROOM();
  const TSwfValue* v = reg(in->Register);
  if (!v) {
    new (sp++) TSwfValue();
  } else if (v->S.size() < kLongText) {
    new (sp++) TSwfValue(*v);
    if (v->T == TSwfValue::Object && v->O) v->O->Frame = false;
  } else {
    goto value;
  }
  ++in;
  ZEL_NEXT();
}
registerPlusNumber: {
  // The sum a copy of the register takes, stored: the register's value with the number added.
  const TSwfValue* const v = reg(in->Register);
  TSwfValue* const to = reg(in[2].Register);
  if (v && to && v->T == TSwfValue::Number && v->S.empty() && static_cast<size_t>(sp - bottom) + 2 < kMaxStack) {
    const double sum = v->N + in[1].N;
    if (to != v) *to = *v;
    to->N = sum;
    in += 5;
    ZEL_NEXT();
  }
  ZEL_UNFUSE();
  goto pushRegister;
}
registersLessIf: {
  const TSwfValue* const a = reg(in->Register);
  const TSwfValue* const b = reg(in[1].Register);
  if (a && b && a->T == TSwfValue::Number && b->T == TSwfValue::Number && a->S.empty() && b->S.empty() &&
      static_cast<size_t>(sp - bottom) + 2 < kMaxStack) {
    // Not taken on NaN, as the comparison's undefined is false.
    if (a->N < b->N) {
      in += 3;
      goto taken;
    }
    in += 4;
    ZEL_NEXT();
  }
  ZEL_UNFUSE();
  goto pushRegister;
}
pushPoolGet:
  // The variable a pool's name names, without the name on the stack between.
  ZEL_ENTER();
  if ((!in->Values || static_cast<size_t>(sp - bottom) + in->Values < kMaxStack) && cx->Pool &&
      in->Pool < cx->Pool->size()) {
    if (const TSwfValue* v = KeptValue(*cx, (*cx->Pool)[in->Pool])) {
      new (sp++) TSwfValue(*v);
      in += 2;
      ZEL_NEXT();
    }
  }
  ZEL_UNFUSE();
pushPool:
  ZEL_ROOM();
  if (!cx->Pool || in->Pool >= cx->Pool->size() || (*cx->Pool)[in->Pool].size() >= kLongText) goto value;
  new (sp) TSwfValue();
  sp->T = TSwfValue::String;
  sp->S = (*cx->Pool)[in->Pool];
  ++sp;
  ++in;
  ZEL_NEXT();
pushText:
  ZEL_ROOM();
  if (in->S.size() >= kLongText) goto value;
  new (sp) TSwfValue();
  sp->T = TSwfValue::String;
  sp->S = in->S;
  ++sp;
  ++in;
  ZEL_NEXT();
value:
  // One value as the handler pushes it: paid for, or undefined.
  ZEL_ENTER();
  stack_.SetEnd(sp);
  PushRecord(*cx, bytes + in->At + 3, in->ValueEnd, in->ValueAt);
  ZEL_TAKE();
  if (!p_.Working()) {
    flow = kAbort;
    goto ended;
  }
  ++in;
  ZEL_NEXT();

storeRegister: {
  TSwfValue* v = reg(in->Register);
  if (v) *v = sp > floor ? sp[-1] : TSwfValue{};
  ++in;
  if (in->Kind == D::kStoreRegisterPop) {
    if (sp > floor) (--sp)->~TSwfValue();
    ++in;
  }
  ZEL_NEXT();
}
pop:
  if (sp > floor) (--sp)->~TSwfValue();
  ++in;
  ZEL_NEXT();
add2:
  if (sp - floor >= 2 && sp[-1].T == TSwfValue::Number && sp[-2].T == TSwfValue::Number) {
    sp[-2].N += sp[-1].N;
    (--sp)->~TSwfValue();
    ++in;
    ZEL_NEXT();
  }
  // Text and a number join as the handler joins them, when no charge can refuse it.
  if (sp - floor >= 2 &&
      ((sp[-2].T == TSwfValue::String && sp[-1].T == TSwfValue::Number && sp[-2].S.size() < kJoinFree) ||
       (sp[-2].T == TSwfValue::Number && sp[-1].T == TSwfValue::String && sp[-1].S.size() < kJoinFree))) {
    JoinTextAndNumber(sp[-2], sp[-1]);
    (--sp)->~TSwfValue();
    ++in;
    ZEL_NEXT();
  }
  goto slow;
add2StoreRegisterPop:
  if (sp - floor >= 2 && sp[-1].T == TSwfValue::Number && sp[-2].T == TSwfValue::Number) {
    sp[-2].N += sp[-1].N;
    (--sp)->~TSwfValue();
    if (TSwfValue* v = reg(in->Register)) *v = sp[-1];
    (--sp)->~TSwfValue();
    in += 3;
    ZEL_NEXT();
  }
  ZEL_UNFUSE();
  goto add2;
less2: {
  if (sp - floor < 2 || sp[-1].T != TSwfValue::Number || sp[-2].T != TSwfValue::Number) {
    ZEL_UNFUSE();
    goto slow;
  }
  const double a = sp[-2].N, b = sp[-1].N;
  const bool nan = std::isnan(a) || std::isnan(b);
  (--sp)->~TSwfValue();
  if (in->Kind == D::kLess2If) {
    // Its branch, on the boolean it would have pushed.
    (--sp)->~TSwfValue();
    if (nan || !(a < b)) {
      in += 2;
      ZEL_NEXT();
    }
    ++in;
    goto taken;
  }
  TSwfValue& r = sp[-1];
  if (nan) {
    r.T = TSwfValue::Undefined;
    r.N = 0;
  } else {
    r.T = truth;
    r.N = a < b ? 1 : 0;
  }
  ++in;
  ZEL_NEXT();
}
branch: {
  if (sp <= floor || (sp[-1].T != TSwfValue::Boolean && sp[-1].T != TSwfValue::Number)) goto slow;
  const double v = sp[-1].N;
  (--sp)->~TSwfValue();
  if (v == 0 || std::isnan(v)) {
    ++in;
    ZEL_NEXT();
  }
  goto taken;
}
jump:
taken:
  if (in->Jump == D::kOutside) {
    pc = in->Dest;
    goto out;
  }
  in = code + in->Jump;
  ZEL_NEXT();
getVariable:
  ZEL_ENTER();
  if (sp > floor && sp[-1].T == TSwfValue::String) {
    if (const TSwfValue* v = KeptValue(*cx, sp[-1].S)) {
      sp[-1] = *v;
      ++in;
      ZEL_NEXT();
    }
  }
  goto slow;
setVariable:
  ZEL_ENTER();
  if (sp - floor >= 2 && WriteKept(*cx, sp[-2], sp[-1])) {
    (--sp)->~TSwfValue();
    (--sp)->~TSwfValue();
    ++in;
    ZEL_NEXT();
  }
  goto slow;
callFunction: {
  ZEL_ENTER();
  // A function found by a plain name kept aside, called on the timeline that holds it, as its
  // handler calls it.
  if (sp - floor < 2 || sp[-1].T != TSwfValue::String || sp[-2].T != TSwfValue::Number) goto slow;
  const double n = sp[-2].N;
  const size_t count = n > 0 ? static_cast<size_t>(std::min(n, 1e6)) : 0;
  if (count > static_cast<size_t>(sp - floor) - 2) goto slow;
  const TSwfValue* const f = VariableSlot(*cx, sp[-1].S, false);
  if (!f || f->T != TSwfValue::Object || !f->O || f->O->Kind != TSwfObject::Function) goto slow;
  p_.ActionCount() = acts;
  stack_.SetEnd(sp);
  if (!BeforeHandler(*cx, *tx)) {
    flow = kAbort;
    goto ended;
  }
  {
    // The sweep took nothing the variable keeps. (Values are left before the next jump.)
    TSwfObject* const holder = cx->Scope.back();
    const TSwfValue self = holder != global_ ? Obj(holder) : TSwfValue{};
    stack_.pop_back();
    if (TBody* const body = Quick(*f->O) ? DecodedBody(*f->O) : nullptr) {
      // Its arguments go from the stack to its registers, as CallAndPush would call it, and its
      // body runs on here.
      stack_.pop_back();
      if (Gone(cx->Target)) {
        flow = kAbort;
      } else {
        thrown_ = false;
        if (OpenInline(*f, self, *body, count, cx->Base, tx->Live)) goto called;
        flow = PushReturned(*cx, TSwfValue{}, true);
      }
    } else {
      const TSwfValue fn = *f;
      std::vector<TSwfValue>& args = PopArgs(*cx);
      flow = CallAndPush(*cx, fn, self, args, nullptr, tx->Live, true);
    }
  }
}
returned:
  ZEL_TAKE();
  acts = p_.ActionCount();
  due = (acts / kPer + 1) * kPer;
  if (flow == kNext && !p_.Working()) flow = kAbort;
  if (flow != kNext) goto ended;
  ++in;
  ZEL_NEXT();
called: {
  // The caller's place kept in the call's frame; the callee's run from its first instruction.
  TInline& call = *inlines_[inlinesOpen_ - 1];
  call.CallerCtx = cx;
  call.CallerCode = dx;
  call.CallerStep = st;
  call.CallerTold = tx;
  call.CallerAt = in;
  cx = &call.Ctx;
  dx = call.Body->D.get();
  st = &*call.Step;
  tx = &call.Told;
  ZEL_SWITCHED();
  acts = p_.ActionCount();
  due = (acts / kPer + 1) * kPer;
  in = code;
  ZEL_NEXT();
}
ret:
  cx->Result = sp > floor ? std::move(sp[-1]) : TSwfValue{};
  if (sp > floor) (--sp)->~TSwfValue();
  flow = kReturn;
  goto ended;
slow:
  ZEL_ENTER();
  st->Op = in->Op;
  st->Arg = in->Op >= 0x80 ? bytes + in->At + 3 : nullptr;
  st->Len = in->Op >= 0x80 ? in->Next - in->At - 3 : 0;
  st->Next = in->Next;
  p_.ActionCount() = acts;
  stack_.SetEnd(sp);
  flow = Handle(*cx, *st, *tx);
  ZEL_TAKE();
  acts = p_.ActionCount();
  due = (acts / kPer + 1) * kPer;
  if (flow != kNext) goto ended;
  if (st->Next == in->Next) {
    in = code + in->Then;
    ZEL_NEXT();
  }
  i = DecodedAt(*dx, st->Next);
  if (i == D::kOutside) {
    pc = st->Next;
    goto out;
  }
  in = code + i;
  ZEL_NEXT();

out:
  // The bytes go on from pc: this run's own, or a call's, which runs them to its end.
  if (inlinesOpen_ == inlineBase) return false;
  p_.ActionCount() = acts;
  stack_.SetEnd(sp);
  if (cx->Deferred) Enter(*cx);
  flow = Exec(*cx, cx->Callee->Start, cx->Callee->End, pc);
  ZEL_TAKE();
  acts = p_.ActionCount();
ended:
  // The block ended with flow: this run's own, or a call's, whose caller goes on.
  if (inlinesOpen_ == inlineBase) return true;
  p_.ActionCount() = acts;
  stack_.SetEnd(sp);
  {
    TInline& call = *inlines_[inlinesOpen_ - 1];
    TSwfValue r = Returned(*cx, flow, call.Shared, call.Entry);
    CloseInline();
    cx = call.CallerCtx;
    dx = call.CallerCode;
    st = call.CallerStep;
    tx = call.CallerTold;
    in = call.CallerAt;
    ZEL_SWITCHED();
    flow = PushReturned(*cx, std::move(r), true);
  }
  goto returned;
#undef ZEL_NEXT
#undef ZEL_UNFUSE
#undef ZEL_ROOM
#undef ZEL_TAKE
#undef ZEL_ENTER
#undef ZEL_SWITCHED
}

}  // namespace zel
