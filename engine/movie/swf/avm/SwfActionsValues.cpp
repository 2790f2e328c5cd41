// The actions on the stack and its values: pushing, registers, the constant pool, arithmetic,
// comparisons, conversions and Flash 4's text actions.

#include "engine/movie/swf/avm/SwfActions.h"

#include <array>
#include <cstring>

namespace zel {

using namespace swfm;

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

// The pool's texts are shared by the values pushed, never copied (they are no longer than
// an action's record, so within a text's bound).
static TSwfValue PoolString(const TSwfString& text) {
  TSwfValue v;
  v.T = TSwfValue::String;
  v.S = text;
  return v;
}

TSwfMachine::TFlow TSwfMachine::ActPush(TCtx& c, TStep& step) {
  PushRecord(c, step.Arg, step.Len, 0);
  return kNext;
}

void TSwfMachine::PushRecord(TCtx& c, const uint8_t* arg, size_t len, size_t at) {
  while (at < len) {
    const uint8_t type = arg[at++];
    switch (type) {
      case 0: {
        size_t e = at;
        while (e < len && arg[e] != 0) ++e;
        Push(Literal(arg + at, e - at));
        at = std::min(e + 1, len);
        break;
      }
      case 1: {
        if (at + 4 > len) { at = len; break; }
        const uint32_t bits = arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                              (static_cast<uint32_t>(arg[at + 3]) << 24);
        float f;
        std::memcpy(&f, &bits, 4);
        Push(Num(f));
        at += 4;
        break;
      }
      case 2: Push(NullValue()); break;
      case 3: Push(TSwfValue{}); break;
      case 4:
        if (at < len) {
          const uint8_t r = arg[at++];
          const TSwfValue* v = Register(c, r);
          Push(v ? *v : TSwfValue{});
        }
        break;
      case 5: if (at < len) Push(Bool(arg[at++] != 0)); break;
      case 6: {
        if (at + 8 > len) { at = len; break; }
        uint64_t hi = 0, lo = 0;
        for (int i = 0; i < 4; ++i) hi |= uint64_t{arg[at + i]} << (8 * i);
        for (int i = 0; i < 4; ++i) lo |= uint64_t{arg[at + 4 + i]} << (8 * i);
        const uint64_t bits = (hi << 32) | lo;
        double d;
        std::memcpy(&d, &bits, 8);
        Push(Num(d));
        at += 8;
        break;
      }
      case 7: {
        if (at + 4 > len) { at = len; break; }
        const int32_t i = static_cast<int32_t>(arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                                               (static_cast<uint32_t>(arg[at + 3]) << 24));
        Push(Num(i));
        at += 4;
        break;
      }
      case 8:
        if (at < len) {
          const uint8_t i = arg[at++];
          Push(c.Pool && i < c.Pool->size() ? PoolString((*c.Pool)[i]) : TSwfValue{});
        }
        break;
      case 9:
        if (at + 2 <= len) {
          const size_t i = static_cast<size_t>(arg[at] | (arg[at + 1] << 8));
          at += 2;
          Push(c.Pool && i < c.Pool->size() ? PoolString((*c.Pool)[i]) : TSwfValue{});
        } else {
          at = len;
        }
        break;
      default:
        at = len;  // an unknown type ends the push
        break;
    }
  }
}

// Pop, duplicate and swap.
TSwfMachine::TFlow TSwfMachine::ActStack(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x17: Pop(c); break;
    case 0x4C: {
      TSwfValue v = stack_.size() > c.Base ? stack_.back() : TSwfValue{};
      Push(std::move(v));
      break;
    }
    case 0x4D: {
      TSwfValue a = Pop(c), b = Pop(c);
      Push(std::move(a));
      Push(std::move(b));
      break;
    }
    default:
      break;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActStoreRegister(TCtx& c, TStep& step) {
  const size_t len = step.Len;
  const uint8_t* const arg = step.Arg;
  if (len >= 1) {
    const uint8_t r = arg[0];
    if (TSwfValue* v = Register(c, r)) *v = stack_.size() > c.Base ? stack_.back() : TSwfValue{};
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActConstantPool(TCtx& c, TStep& step) {
  const size_t len = step.Len;
  auto pool = std::make_shared<std::vector<TSwfString>>();
  const size_t count = step.U16(0);
  size_t at = 2;
  for (size_t i = 0; i < count && at < len; ++i) pool->push_back(step.ArgString(at));
  c.PoolHeld = std::move(pool);
  c.Pool = c.PoolHeld.get();
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActArithmetic(TCtx& c, TStep& step) {
  const uint8_t op = step.Op;
  const uint8_t version = step.Version;
  // The player turns the first operand into a number first when adding or multiplying,
  // the second first when subtracting or dividing.
  const TSwfValue vb = Pop(c), va = Pop(c);
  double a, b;
  if (op == 0x0A || op == 0x0C) {
    a = ToNumber(va);
    b = ToNumber(vb);
  } else {
    b = ToNumber(vb);
    a = ToNumber(va);
  }
  if (op == 0x0D && b == 0 && version < 5) {
    Push(Str("#ERROR#"));
    return kNext;
  }
  Push(Num(op == 0x0A ? a + b : op == 0x0B ? a - b : op == 0x0C ? a * b : a / b));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActModulo(TCtx& c, TStep& step) {
  const double b = ToNumber(Pop(c)), a = ToNumber(Pop(c));
  Push(Num(std::fmod(a, b)));
  return kNext;
}

bool TSwfMachine::JoinTextAndNumber(TSwfValue& x, const TSwfValue& y) {
  // The number's text on the machine stack when it is a whole one, and the result made at its
  // length once, in x's place.
  const bool textFirst = x.T == TSwfValue::String;
  const double n = textFirst ? y.N : x.N;
  char joined[48];
  size_t length = 0;
  if (textFirst && x.S.size() <= sizeof joined - 24) {
    // A short text and a whole number, the most joined: the digits written after the text.
    std::memcpy(joined, x.S.data(), x.S.size());
    if (const size_t digits = WholeNumberText(n, joined + x.S.size())) length = x.S.size() + digits;
  }
  if (length) {
    x.S = TSwfString(joined, length);
  } else {
    char digits[32];
    std::string_view number(digits, WholeNumberText(n, digits));
    std::string general;
    if (number.empty()) {
      general = NumberToString(n);
      number = general;
    }
    const std::string& text = textFirst ? x.S.str() : y.S.str();
    const std::string_view first = textFirst ? std::string_view(text) : number;
    const std::string_view second = textFirst ? number : std::string_view(text);
    if (first.size() + second.size() <= sizeof joined) {
      // A short result is put together on the machine stack and made once, uncharged.
      std::memcpy(joined, first.data(), first.size());
      std::memcpy(joined + first.size(), second.data(), second.size());
      x.S = TSwfString(joined, first.size() + second.size());
    } else {
      // Paid for as a long text pushed is (Push).
      const size_t size = std::min(first.size() + second.size(), TSwfFilm::kMaxString);
      if (size >= static_cast<size_t>(TSwfFilm::kBytesPerUnit) && !p_.SpendWork(0, size)) return false;
      std::string s;
      s.reserve(size);
      s.append(first).append(second);
      if (s.size() > TSwfFilm::kMaxString) s.resize(TSwfFilm::kMaxString);
      x.S = std::move(s);
    }
  }
  x.T = TSwfValue::String;
  x.N = 0;
  x.O = nullptr;
  return true;
}

TSwfMachine::TFlow TSwfMachine::ActAdd2(TCtx& c, TStep& step) {
  // Two numbers add as numbers, with no conversion to ask for.
  if (stack_.size() >= c.Base + 2 && stack_.back().T == TSwfValue::Number &&
      stack_[stack_.size() - 2].T == TSwfValue::Number) {
    const double y = stack_.back().N;
    stack_.pop_back();
    stack_.back().N += y;
    return kNext;
  }
  // Text and a number join with no conversion to ask for.
  if (stack_.size() >= c.Base + 2) {
    TSwfValue& x = stack_[stack_.size() - 2];
    const TSwfValue& y = stack_.back();
    if ((x.T == TSwfValue::String && y.T == TSwfValue::Number) || (x.T == TSwfValue::Number && y.T == TSwfValue::String)) {
      // Refused, neither operand stays.
      if (!JoinTextAndNumber(x, y)) stack_.pop_back();
      stack_.pop_back();
      return kNext;
    }
  }
  // Dates join as text from Flash 6 (Flash 5 adds their number); the rest by their valueOf.
  const TSwfValue vb = Pop(c), va = Pop(c);
  const bool dateText = Version() >= 6;
  const TSwfValue b = ToPrimitive(vb, dateText && IsDate(vb)), a = ToPrimitive(va, dateText && IsDate(va));
  if (a.T == TSwfValue::String || b.T == TSwfValue::String) {
    // An object its method answered is written by its toString.
    std::string s = ToString(a.T == TSwfValue::Object ? va : a);
    const std::string r = ToString(b.T == TSwfValue::Object ? vb : b);
    s.append(r, 0, TSwfFilm::kMaxString > s.size() ? TSwfFilm::kMaxString - s.size() : 0);
    Push(Str(std::move(s)));
  } else {
    // An object its valueOf answered is asked again for a number.
    const double y = ToNumber(b.T == TSwfValue::Object ? vb : b);
    Push(Num(ToNumber(a.T == TSwfValue::Object ? va : a) + y));
  }
  return kNext;
}

// Equality and order of numbers, as Flash 4 compares.
TSwfMachine::TFlow TSwfMachine::ActCompareNumbers(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x0E: { const double b = ToNumber(Pop(c)), a = ToNumber(Pop(c)); Push(Bool(a == b)); break; }
    case 0x0F: {
      const TSwfValue vb = Pop(c), va = Pop(c);
      const double a = ToNumber(va);
      const double b = ToNumber(vb);
      Push(Bool(a < b));
      break;
    }
    default:
      break;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActLogic(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x10: { const bool b = ToBool(Pop(c)), a = ToBool(Pop(c)); Push(Bool(a && b)); break; }
    case 0x11: { const bool b = ToBool(Pop(c)), a = ToBool(Pop(c)); Push(Bool(a || b)); break; }
    case 0x12: Push(Bool(!ToBool(Pop(c)))); break;
    default:
      break;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActCompareText(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x13: { const std::string b = ToString(Pop(c)), a = ToString(Pop(c)); Push(Bool(a == b)); break; }
    case 0x29: { const std::string b = ToString(Pop(c)), a = ToString(Pop(c)); Push(Bool(TextLess(a, b))); break; }
    case 0x68: { const std::string b = ToString(Pop(c)), a = ToString(Pop(c)); Push(Bool(TextLess(b, a))); break; }
    default:
      break;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActEquals(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x49: { const TSwfValue b = Pop(c), a = Pop(c); Push(Bool(Equals(a, b))); break; }
    case 0x66: { const TSwfValue b = Pop(c), a = Pop(c); Push(Bool(StrictEquals(a, b))); break; }
    default:
      break;
  }
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActLess2(TCtx& c, TStep& step) {
  if (stack_.size() >= c.Base + 2 && stack_.back().T == TSwfValue::Number &&
      stack_[stack_.size() - 2].T == TSwfValue::Number) {
    const double b = stack_.back().N, a = stack_[stack_.size() - 2].N;
    stack_.pop_back();
    stack_.pop_back();
    Push(std::isnan(a) || std::isnan(b) ? TSwfValue{} : Bool(a < b));
    return kNext;
  }
  const TSwfValue b = Pop(c), a = Pop(c);
  Push(Less(a, b));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActGreater(TCtx& c, TStep& step) {
  const TSwfValue b = Pop(c), a = Pop(c); Push(Less(b, a));
  return kNext;
}

TSwfMachine::TFlow TSwfMachine::ActBits(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x60: { const int32_t b = ToInt32(Pop(c)), a = ToInt32(Pop(c)); Push(Num(a & b)); break; }
    case 0x61: { const int32_t b = ToInt32(Pop(c)), a = ToInt32(Pop(c)); Push(Num(a | b)); break; }
    case 0x62: { const int32_t b = ToInt32(Pop(c)), a = ToInt32(Pop(c)); Push(Num(a ^ b)); break; }
    case 0x63: { const int32_t b = ToInt32(Pop(c)), a = ToInt32(Pop(c)); Push(Num(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)))); break; }
    case 0x64: { const int32_t b = ToInt32(Pop(c)), a = ToInt32(Pop(c)); Push(Num(a >> (b & 31))); break; }
    case 0x65: { const int32_t b = ToInt32(Pop(c)), a = ToInt32(Pop(c)); Push(Num(static_cast<double>(static_cast<uint32_t>(a) >> (b & 31)))); break; }
    default:
      break;
  }
  return kNext;
}

// Increments and conversions.
TSwfMachine::TFlow TSwfMachine::ActConvert(TCtx& c, TStep& step) {
  switch (step.Op) {
    case 0x50: Push(Num(ToNumber(Pop(c)) + 1)); break;
    case 0x51: Push(Num(ToNumber(Pop(c)) - 1)); break;
    case 0x4A: Push(Num(ToNumber(Pop(c)))); break;
    case 0x4B: Push(Str(ToString(Pop(c)))); break;
    case 0x18: Push(Num(ToInt32(Pop(c)))); break;
    case 0x44: Push(Str(TypeOf(Pop(c)))); break;
    default:
      break;
  }
  return kNext;
}

// Flash 4's text actions, in bytes or in characters.
TSwfMachine::TFlow TSwfMachine::ActText(TCtx& c, TStep& step) {
  const uint8_t op = step.Op;
  switch (step.Op) {
    case 0x14: case 0x31: Push(Num(SwfStringLength(ToString(Pop(c)), Version(), op == 0x31))); break;
    case 0x21: {
      const std::string b = ToString(Pop(c));
      std::string a = ToString(Pop(c));
      a.append(b, 0, TSwfFilm::kMaxString > a.size() ? TSwfFilm::kMaxString - a.size() : 0);
      Push(Str(std::move(a)));
      break;
    }
    case 0x15: case 0x35: {
      const double count = ToNumber(Pop(c)), index = ToNumber(Pop(c));
      Push(Str(SwfStringExtract(ToString(Pop(c)), index, count, Version(), op == 0x35)));
      break;
    }
    case 0x32: case 0x36: Push(Num(SwfStringOrd(ToString(Pop(c)), Version(), op == 0x36))); break;
    case 0x33: case 0x37: Push(Str(SwfStringChr(ToNumber(Pop(c)), Version(), op == 0x37))); break;
    default:
      break;
  }
  return kNext;
}

}  // namespace zel
