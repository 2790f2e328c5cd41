#pragma once

// What the action handlers share: the action being run and the stack they work on. Only the
// machine's files that run actions include this.

#include "engine/movie/swf/avm/SwfMachineShared.h"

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
};

inline TSwfValue TSwfMachine::Pop(TCtx& c) {
  if (stack_.size() <= c.Base) return TSwfValue{};
  TSwfValue v = std::move(stack_.back());
  stack_.pop_back();
  return v;
}

[[gnu::always_inline]] inline void TSwfMachine::Push(TSwfValue v) {
  if (stack_.size() >= kMaxStack) {
    p_.StopScript("its stack is deeper than " + std::to_string(kMaxStack), true);
    return;
  }
  // Every long text an action handles passes the stack: copying it is paid for here.
  if (v.S.size() >= static_cast<size_t>(TSwfFilm::kBytesPerUnit) && !p_.SpendWork(0, v.S.size())) return;
  if (v.T == TSwfValue::Object && v.O) v.O->Frame = false;
  stack_.push_back(std::move(v));
}

inline TSwfMachine::TFlow TSwfMachine::Throw(TCtx& c, TSwfValue v) {
  c.Result = std::move(v);
  return kThrow;
}

}  // namespace zel
