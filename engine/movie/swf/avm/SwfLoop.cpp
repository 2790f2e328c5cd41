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
    if (in.Kind == D::kStoreRegister && then.Kind == D::kPop) in.Kind = D::kStoreRegisterPop;
    else if (in.Kind == D::kLess2 && then.Kind == D::kIf) in.Kind = D::kLess2If;
    else if (in.Kind == D::kPushPool && then.Kind == D::kGetVariable) in.Kind = D::kPushPoolGet;
  }
  return d;
}

uint32_t TSwfMachine::DecodedAt(const TDecoded& d, size_t pc) {
  // The last instruction (leaving) starts nothing the bytes do not: it is found too.
  auto it = std::lower_bound(d.Code.begin(), d.Code.end(), pc,
                             [](const TDecoded::TInstr& in, size_t at) { return in.At < at; });
  if (it == d.Code.end() || it->At != pc || !it->First) return TDecoded::kOutside;
  return static_cast<uint32_t>(it - d.Code.begin());
}

bool TSwfMachine::RunDecoded(TCtx& c, const TDecoded& d, uint32_t i, TStep& step, TTold& told, size_t& pc,
                             TFlow& flow) {
  using D = TDecoded;
  const D::TInstr* const code = d.Code.data();
  const uint8_t* const bytes = step.Code.data();
  // Flash 4 films compare to numbers.
  const TSwfValue::Type truth = step.Version < 5 ? TSwfValue::Number : TSwfValue::Boolean;
  constexpr size_t kLongText = static_cast<size_t>(TSwfFilm::kBytesPerUnit);
  // Actions are counted here and charged as SpendAction charges them; the plain ones stop
  // nothing, so only the charge can stop the loop between handlers.
  int64_t acts = p_.ActionCount();
  struct TBack {
    TSwfFilm& P;
    int64_t& Acts;
    ~TBack() { P.ActionCount() = Acts; }
  } back{p_, acts};
  auto charge = [&]() {
    if (++acts % TSwfFilm::kActionsPerUnit != 0) return true;
    p_.ActionCount() = acts;
    return p_.Spend(1);
  };
  for (;;) {
    const D::TInstr& in = code[i];
    if (in.First && !charge()) {
      flow = kAbort;
      return true;
    }
    switch (in.Kind) {
      case D::kLeave:
        pc = in.At;
        return false;
      case D::kNop:
        ++i;
        continue;
      case D::kPushNumber: {
        // A record that could fill the stack is pushed by its handler, which stops there.
        if (in.Values && stack_.size() + in.Values >= kMaxStack) goto slow;
        TSwfValue& v = stack_.emplace_back();
        v.T = TSwfValue::Number;
        v.N = in.N;
        ++i;
        continue;
      }
      case D::kPushBool: {
        if (in.Values && stack_.size() + in.Values >= kMaxStack) goto slow;
        TSwfValue& v = stack_.emplace_back();
        v.T = truth;
        v.N = in.N;
        ++i;
        continue;
      }
      case D::kPushUndefined:
        if (in.Values && stack_.size() + in.Values >= kMaxStack) goto slow;
        stack_.emplace_back();
        ++i;
        continue;
      case D::kPushNull:
        if (in.Values && stack_.size() + in.Values >= kMaxStack) goto slow;
        stack_.push_back(NullValue());
        ++i;
        continue;
      case D::kPushRegister: {
        if (in.Values && stack_.size() + in.Values >= kMaxStack) goto slow;
        const size_t r = in.Register;
        const TSwfValue* v = r < c.Regs.size() ? &c.Regs[r] : r < globalRegs_.size() ? &globalRegs_[r] : nullptr;
        if (!v) {
          stack_.emplace_back();
        } else if (v->S.size() < kLongText) {
          stack_.push_back(*v);
          if (v->T == TSwfValue::Object && v->O) v->O->Frame = false;
        } else {
          goto value;
        }
        ++i;
        continue;
      }
      case D::kPushPoolGet:
        // The variable a pool's name names, without the name on the stack between.
        if ((!in.Values || stack_.size() + in.Values < kMaxStack) && c.Pool && in.Pool < c.Pool->size()) {
          if (const TSwfValue* v = VariableSlot(c, (*c.Pool)[in.Pool], false); v && v->S.size() < kLongText) {
            if (!charge()) {
              flow = kAbort;
              return true;
            }
            stack_.push_back(*v);
            if (v->T == TSwfValue::Object && v->O) v->O->Frame = false;
            i += 2;
            continue;
          }
        }
        [[fallthrough]];
      case D::kPushPool: {
        if (in.Values && stack_.size() + in.Values >= kMaxStack) goto slow;
        if (!c.Pool || in.Pool >= c.Pool->size() || (*c.Pool)[in.Pool].size() >= kLongText) goto value;
        TSwfValue& v = stack_.emplace_back();
        v.T = TSwfValue::String;
        v.S = (*c.Pool)[in.Pool];
        ++i;
        continue;
      }
      case D::kPushText: {
        if (in.Values && stack_.size() + in.Values >= kMaxStack) goto slow;
        if (in.S.size() >= kLongText) goto value;
        TSwfValue& v = stack_.emplace_back();
        v.T = TSwfValue::String;
        v.S = in.S;
        ++i;
        continue;
      }
      value:
        // One value as the handler pushes it: paid for, or undefined.
        PushRecord(c, bytes + in.At + 3, in.ValueEnd, in.ValueAt);
        if (!p_.Working()) {
          flow = kAbort;
          return true;
        }
        ++i;
        continue;
      case D::kStoreRegister:
      case D::kStoreRegisterPop: {
        const size_t r = in.Register;
        const size_t n = stack_.size();
        TSwfValue* v = r < c.Regs.size() ? &c.Regs[r] : r < globalRegs_.size() ? &globalRegs_[r] : nullptr;
        if (v) *v = n > c.Base ? stack_.back() : TSwfValue{};
        ++i;
        if (in.Kind == D::kStoreRegisterPop) {
          if (!charge()) {
            flow = kAbort;
            return true;
          }
          if (n > c.Base) stack_.pop_back();
          ++i;
        }
        continue;
      }
      case D::kPop:
        if (stack_.size() > c.Base) stack_.pop_back();
        ++i;
        continue;
      case D::kAdd2: {
        const size_t n = stack_.size();
        if (n >= c.Base + 2 && stack_[n - 1].T == TSwfValue::Number && stack_[n - 2].T == TSwfValue::Number) {
          stack_[n - 2].N += stack_[n - 1].N;
          stack_.pop_back();
          ++i;
          continue;
        }
        goto slow;
      }
      case D::kLess2:
      case D::kLess2If: {
        const size_t n = stack_.size();
        if (n < c.Base + 2 || stack_[n - 1].T != TSwfValue::Number || stack_[n - 2].T != TSwfValue::Number) goto slow;
        const double a = stack_[n - 2].N, b = stack_[n - 1].N;
        const bool nan = std::isnan(a) || std::isnan(b);
        if (in.Kind == D::kLess2If) {
          // Its branch, on the boolean it would have pushed.
          if (!charge()) {
            flow = kAbort;
            return true;
          }
          stack_.pop_back();
          stack_.pop_back();
          const D::TInstr& branch = code[i + 1];
          if (nan || !(a < b)) {
            i += 2;
            continue;
          }
          if (branch.Jump == D::kOutside) {
            pc = branch.Dest;
            return false;
          }
          i = branch.Jump;
          continue;
        }
        stack_.pop_back();
        TSwfValue& r = stack_.back();
        if (nan) {
          r.T = TSwfValue::Undefined;
          r.N = 0;
        } else {
          r.T = truth;
          r.N = a < b ? 1 : 0;
        }
        ++i;
        continue;
      }
      case D::kIf: {
        if (stack_.size() <= c.Base ||
            (stack_.back().T != TSwfValue::Boolean && stack_.back().T != TSwfValue::Number))
          goto slow;
        const double v = stack_.back().N;
        stack_.pop_back();
        if (v == 0 || std::isnan(v)) {
          ++i;
          continue;
        }
      }
        [[fallthrough]];
      case D::kJump:
        if (in.Jump == D::kOutside) {
          pc = in.Dest;
          return false;
        }
        i = in.Jump;
        continue;
      case D::kGetVariable: {
        const size_t n = stack_.size();
        if (n > c.Base && stack_[n - 1].T == TSwfValue::String) {
          if (const TSwfValue* v = VariableSlot(c, stack_[n - 1].S, false); v && v->S.size() < kLongText) {
            if (v->T == TSwfValue::Object && v->O) v->O->Frame = false;
            stack_[n - 1] = *v;
            ++i;
            continue;
          }
        }
        goto slow;
      }
      case D::kSetVariable: {
        const size_t n = stack_.size();
        if (n >= c.Base + 2 && stack_[n - 2].T == TSwfValue::String) {
          if (TSwfValue* v = VariableSlot(c, stack_[n - 2].S, true)) {
            *v = std::move(stack_[n - 1]);
            if (v->S.size() > TSwfFilm::kMaxString) v->S = v->S.substr(0, TSwfFilm::kMaxString);
            stack_.pop_back();
            stack_.pop_back();
            ++i;
            continue;
          }
        }
        goto slow;
      }
      case D::kSlow:
      slow:
        step.Op = in.Op;
        step.Arg = in.Op >= 0x80 ? bytes + in.At + 3 : nullptr;
        step.Len = in.Op >= 0x80 ? in.Next - in.At - 3 : 0;
        step.Next = in.Next;
        p_.ActionCount() = acts;
        flow = Handle(c, step, told);
        acts = p_.ActionCount();
        if (flow != kNext) return true;
        if (step.Next == in.Next) {
          i = in.Then;
          continue;
        }
        i = DecodedAt(d, step.Next);
        if (i == D::kOutside) {
          pc = step.Next;
          return false;
        }
        continue;
    }
  }
}

}  // namespace zel
