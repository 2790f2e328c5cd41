#pragma once

// What the action handlers share: the action being run and the stack they work on. Only the
// machine's files that run actions include this.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <optional>

namespace zel {

struct TSwfMachine::TStep {
  const std::vector<uint8_t>& Code;
  size_t From = 0, To = 0;  // the block the action runs in
  uint8_t Version = 0;
  uint8_t Op = 0;
  const uint8_t* Arg = nullptr;  // the action's record, Len bytes
  size_t Len = 0;
  size_t Next = 0;  // where the next action starts; a jump sets it
  TSwfClip* T = nullptr;  // the target the action acts on

  // A text of the record from at, which is left past its end.
  std::string ArgString(size_t& at) const {
    size_t e = at;
    while (e < Len && Arg[e] != 0) ++e;
    std::string s(reinterpret_cast<const char*>(Arg + at), e - at);
    at = std::min(e + 1, Len);
    return s;
  }
  size_t U16(size_t at) const { return at + 2 <= Len ? static_cast<size_t>(Arg[at] | (Arg[at + 1] << 8)) : 0; }
  // Aimed at the action op of Code's bytes [at, next).
  void Aim(uint8_t op, size_t at, size_t next) {
    Op = op;
    Arg = op >= 0x80 ? Code.data() + at + 3 : nullptr;
    Len = op >= 0x80 ? next - at - 3 : 0;
    Next = next;
  }
};

// What Less2 leaves of a < b in a number's place: undefined on NaN.
[[gnu::always_inline]] inline void LessInPlace(TSwfValue& r, double a, double b, TSwfValue::Type truth) {
  if (std::isnan(a) || std::isnan(b)) {
    r.T = TSwfValue::Undefined;
    r.N = 0;
  } else {
    r.T = truth;
    r.N = a < b ? 1 : 0;
  }
}

// A loop's actions as instructions (SwfLoop.cpp).
struct TSwfMachine::TDecoded {
  enum TKind : uint8_t {
    kLeave,  // the bytes go on from At
    kSlow,   // the action's handler runs it
    kNop,
    kPushNumber,
    kPushBool,
    kPushUndefined,
    kPushNull,
    kPushRegister,
    kPushPool,
    kPushText,
    kStoreRegister,
    kPop,
    kAdd2,
    kLess2,
    kIf,
    kJump,
    kGetVariable,
    kSetVariable,
    // Two actions as one, where the first is (the second runs alone when jumped to): an
    // assignment to a register, a comparison and its branch, a variable read by a pool name.
    kStoreRegisterPop,
    kLess2If,
    kPushPoolGet,
    kAdd2StoreRegisterPop,  // three: a sum kept in a register
    kCallFunction,
    kReturn,
    // A push of two values with what takes them both (its first value's way when they are
    // not two plain numbers): a register set to a register plus a number, two registers
    // compared for a branch.
    kRegisterPlusNumber,
    kRegistersLessIf,
  };
  static constexpr uint32_t kOutside = ~uint32_t{0};
  struct TInstr {
    TKind Kind = kLeave;
    uint8_t Op = 0;
    uint8_t Register = 0;
    bool First = true;    // begins its action
    uint8_t Charge = 1;   // the actions it begins, charged as it starts
    uint16_t Values = 0;  // a push record's count of values, on its first
    uint16_t Pool = 0;
    uint32_t At = 0, Next = 0;          // the action's bytes, and where the next one starts
    uint32_t ValueAt = 0, ValueEnd = 0;  // a pushed value's bytes within its record
    uint32_t Then = 0;                   // the instruction the next action starts at
    uint32_t Jump = kOutside;            // if and jump: the instruction jumped to
    size_t Dest = 0;                     // ... at this byte address
    double N = 0;
    TSwfString S;
  };
  std::vector<TInstr> Code;
};

struct TSwfMachine::TInline {
  // The caller's run, back when the call ends: its context, instructions, step and target,
  // and its call instruction.
  TPlace Caller{};
  // The call: the function and its this with what Enter defers, its context (kept, with its
  // vectors' storage, for the next call this deep), its body and where the stack stood.
  TDeferred Deferred;
  TCtx Ctx;
  TBody* Body = nullptr;
  size_t Shared = 0, Entry = 0;
  std::optional<TStep> Step;
  TTold Told;
};

inline bool TSwfMachine::Quick(const TSwfObject& fn) {
  // Registers for this, arguments and super, or none: nothing by name and no arguments array.
  const uint16_t f = fn.Flags;
  if (!fn.Fn2 || fn.Native || !(f & 0x0008) || (f & 0x0004) || !(f & 0x0003) || !(f & 0x0030) ||
      ((f & 0x0010) && !(f & 0x0020)))
    return false;
  for (const auto& param : fn.Params)
    if (!param.first) return false;
  return true;
}

inline TSwfValue TSwfMachine::Returned(TCtx& c, TFlow flow, size_t shared, size_t entry) {
  if (shared == kOwnStack || flow == kThrow || flow == kAbort) stack_.resize(std::min(stack_.size(), entry));
  if (flow == kReturn) return std::move(c.Result);
  if (flow == kThrow) {
    // Carried up to the caller's try through the stack's top.
    thrown_ = true;
    nativeThrow_ = c.Result;
    return std::move(c.Result);
  }
  return TSwfValue{};
}

inline TSwfValue TSwfMachine::Pop(TCtx& c) {
  if (stack_.size() <= c.Base) return TSwfValue{};
  TSwfValue v = std::move(stack_.back());
  stack_.pop_back();
  return v;
}

[[gnu::always_inline]] inline void TSwfMachine::Push(TSwfValue v) {
  if (stack_.size() >= kMaxStack) [[unlikely]] {
    StackTooDeep();
    return;
  }
  // Every long text an action handles passes the stack: copying it is paid for here.
  if (v.S.size() >= static_cast<size_t>(TSwfFilm::kBytesPerUnit) && !p_.SpendWork(0, v.S.size())) return;
  if (v.T == TSwfValue::Object && v.O) v.O->Frame = false;
  stack_.push_back(std::move(v));
}

inline const TSwfValue* TSwfMachine::KeptValue(TCtx& c, const TSwfString& name) {
  const TSwfValue* v = VariableSlot(c, name, false);
  if (!v || v->S.size() >= static_cast<size_t>(TSwfFilm::kBytesPerUnit)) return nullptr;
  // Pushed, as Push marks it.
  if (v->T == TSwfValue::Object && v->O) v->O->Frame = false;
  return v;
}

inline bool TSwfMachine::WriteKept(TCtx& c, const TSwfValue& name, TSwfValue& value) {
  TSwfValue* v = name.T == TSwfValue::String ? VariableSlot(c, name.S, true) : nullptr;
  if (!v) return false;
  *v = std::move(value);
  if (v->S.size() > TSwfFilm::kMaxString) v->S = v->S.substr(0, TSwfFilm::kMaxString);
  return true;
}

inline bool TSwfMachine::BeforeHandler(TCtx& c, TTold& told) {
  if (!SweepPoint()) return false;
  if (c.Target != told.Told || p_.Changes() != told.Seen) {
    told.Told = c.Target;
    told.Seen = p_.Changes();
    told.Live = LiveTarget(c);
  }
  return true;
}

inline bool TSwfMachine::Gone(const TSwfClip* clip) const {
  return clip && clip != p_.Root().get() && Removed(clip);
}

inline TSwfMachine::TFlow TSwfMachine::Throw(TCtx& c, TSwfValue v) {
  c.Result = std::move(v);
  return kThrow;
}

inline TSwfMachine::TFlow TSwfMachine::PushReturned(TCtx& c, TSwfValue r, bool checkRemoved) {
  if (checkRemoved && Gone(c.Target)) return kAbort;
  if (thrown_) {
    thrown_ = false;
    return Throw(c, std::move(r));
  }
  Push(std::move(r));
  return kNext;
}

}  // namespace zel
