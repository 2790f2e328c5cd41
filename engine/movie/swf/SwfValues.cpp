// Values and their conversions, comparisons and types, as the film's version has them.

#include "engine/movie/swf/SwfMachineShared.h"

#include "engine/movie/swf/SwfField.h"

#include <cstdio>
#include <ctime>

namespace zel {

using namespace swfm;

// ---- Values

std::string TSwfMachine::Key(const std::string& name) const {
  // Before version 7 names are lowered, so lookups ignore case.
  return p_.Version() < 7 ? Lower(name) : name;
}

TSwfValue TSwfMachine::Bool(bool b) const {
  TSwfValue v;
  // Flash 4 films compare to numbers.
  v.T = p_.Version() < 5 ? TSwfValue::Number : TSwfValue::Boolean;
  v.N = b ? 1 : 0;
  return v;
}

TSwfValue TSwfMachine::Obj(TSwfObject* o) const {
  TSwfValue v;
  v.T = o ? TSwfValue::Object : TSwfValue::Null;
  v.O = o;
  return v;
}

TSwfValue TSwfMachine::Str(std::string s) {
  TSwfValue v;
  v.T = TSwfValue::String;
  // Every text value is cut to kMaxString characters.
  if (s.size() > TSwfPlayer::kMaxString) s.resize(TSwfPlayer::kMaxString);
  v.S = std::move(s);
  return v;
}

std::string TSwfMachine::NumberToString(double n, int radix) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  // Other radixes print whole digits, truncated after clamping to plus or minus 9e15: 255 in radix
  // 16 gives "ff", -10.7 in radix 2 gives "-1010".
  if (radix != 10 && radix >= 2 && radix <= 36) {
    int64_t i = static_cast<int64_t>(std::clamp(n, -9.0e15, 9.0e15));
    const bool neg = i < 0;
    uint64_t u = neg ? static_cast<uint64_t>(-i) : static_cast<uint64_t>(i);
    std::string s;
    do {
      s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<uint64_t>(radix)]);
      u /= static_cast<uint64_t>(radix);
    } while (u);
    return neg ? "-" + s : s;
  }
  char buf[64];
  if (n == std::floor(n) && std::fabs(n) < 1e15) {
    // Whole numbers below 1e15 print without a point; mapping n == 0 to 0.0 prints -0 as "0".
    std::snprintf(buf, sizeof buf, "%.0f", n == 0 ? 0.0 : n);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.15g", n);
  std::string s = buf;
  // Exponents as the player writes them: "1e+21", "1e-7".
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    // Leading exponent zeros after the sign are removed but the last digit stays: "1e-07" becomes
    // "1e-7".
    size_t d = e + 2;
    while (d + 1 < s.size() && s[d] == '0') s.erase(d, 1);
  }
  return s;
}

double TSwfMachine::StringToNumber(const std::string& str) {
  const uint8_t version = p_.Version();
  const char* s = str.c_str();
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
  // Blank text reads 0 before version 7 and NaN from 7.
  if (*s == 0) return version < 5 ? 0 : (version >= 7 ? std::nan("") : 0);
  char* end = nullptr;
  double d;
  if (version >= 6 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // From version 6, "0x1F" reads as 31.
    d = static_cast<double>(std::strtoll(s + 2, &end, 16));
  } else {
    // Only decimal forms: strtod would read hex and "inf".
    const char* q = s;
    if (*q == '+' || *q == '-') ++q;
    if (!((*q >= '0' && *q <= '9') || *q == '.')) return version < 5 ? 0 : std::nan("");
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return version < 5 ? 0 : std::nan("");
    d = std::strtod(s, &end);
  }
  while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
  // Trailing whitespace is allowed; anything else, as in "12abc", gives 0 before version 5 and NaN
  // from 5.
  if (!end || *end != 0 || end == s) return version < 5 ? 0 : std::nan("");
  return d;
}

TSwfValue TSwfMachine::ToPrimitive(const TSwfValue& v, bool preferString) {
  // Non-objects pass through unchanged.
  if (v.T != TSwfValue::Object || !v.O) return v;
  TSwfObject* o = v.O;
  if (o->Kind == TSwfObject::Boxed) return o->Prim;
  if (o->Kind == TSwfObject::Clip) {
    // A clip gone from the stage names nothing.
    TSwfClip* c = o->ClipRef.lock().get();
    return Str(c && p_.OnStage(*c) ? p_.DotPath(c) : std::string());
  }
  if (o->Kind == TSwfObject::Field) {
    auto f = o->FieldRef.lock();
    return Str(f && f->Parent && f->Owner ? p_.DotPath(f->Parent) + "." + f->Owner->Name : std::string());
  }
  if (o->Kind == TSwfObject::Button) {
    TSwfClip* parent = nullptr;
    const TSwfInstance* b = ButtonOf(v, &parent);
    return Str(b ? p_.DotPath(parent) + "." + b->Name : std::string());
  }
  // A film's own valueOf or toString, else the built-in forms; an object with neither (one
  // without prototypes) names only its type.
  bool any = false;
  for (int pass = 0; pass < 2; ++pass) {
    // With preferString, toString is tried before valueOf, otherwise the reverse; a call that
    // gives an object falls to the other pass.
    const bool str = (pass == 0) == preferString;
    const TSwfValue fn = Get(v, str ? "toString" : "valueOf");
    if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) continue;
    any = true;
    std::vector<TSwfValue> none;
    const TSwfValue r = Call(fn, v, none, nullptr, nullptr);
    if (r.T != TSwfValue::Object) return r;
  }
  if (o->Kind == TSwfObject::Function) return Str("[type Function]");
  return Str(any ? "[object Object]" : "[type Object]");
}

double TSwfMachine::ToNumber(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      return v.N;
    case TSwfValue::String:
      return StringToNumber(v.S);
    case TSwfValue::Object: {
      // A null object pointer converts to NaN.
      if (!v.O) return std::nan("");
      const TSwfValue p = ToPrimitive(v, false);
      if (p.T == TSwfValue::Object) return std::nan("");
      return ToNumber(p);
    }
    default:
      // Undefined reads 0 before version 7 and NaN from 7.
      return p_.Version() < 7 ? 0 : std::nan("");
  }
}

int32_t TSwfMachine::ToInt32(const TSwfValue& v) {
  const double d = ToNumber(v);
  if (!std::isfinite(d)) return 0;
  // The value wraps modulo 2^32: 4294967297.9 truncates to 4294967297 and gives 1; -1 becomes
  // 4294967295 and reads back as -1; NaN and infinities give 0.
  const double m = std::fmod(std::trunc(d), 4294967296.0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(m < 0 ? m + 4294967296.0 : m)));
}

std::string TSwfMachine::ToString(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::String:
      return v.S;
    case TSwfValue::Boolean:
      return v.N != 0 ? "true" : "false";
    case TSwfValue::Number:
      return NumberToString(v.N);
    case TSwfValue::Null:
      return "null";
    case TSwfValue::Object: {
      if (!v.O) return "null";
      if (v.O->Kind == TSwfObject::Array) {
        std::vector<TSwfValue> none;
        // Arrays convert through their join.
        return ToString(CallNative(kArrayJoin, v, none, nullptr));
      }
      const TSwfValue p = ToPrimitive(v, true);
      return p.T == TSwfValue::Object ? "[object Object]" : ToString(p);
    }
    default:
      // Undefined joins text as "" before version 7.
      return p_.Version() < 7 ? "" : "undefined";
  }
}

bool TSwfMachine::ToBool(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      return v.N != 0 && !std::isnan(v.N);
    case TSwfValue::String: {
      // From version 7 any non-empty text is true; before 7 the text goes by its number, so "abc"
      // and "0" are both false.
      if (p_.Version() >= 7) return !v.S.empty();
      const double d = StringToNumber(v.S);
      return d != 0 && !std::isnan(d);
    }
    case TSwfValue::Object:
      return v.O != nullptr;
    default:
      return false;
  }
}

bool TSwfMachine::StrictEquals(const TSwfValue& a, const TSwfValue& b) {
  if (a.T != b.T) return false;
  switch (a.T) {
    case TSwfValue::Undefined:
    case TSwfValue::Null:
      return true;
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      return a.N == b.N;
    case TSwfValue::String:
      return a.S == b.S;
    case TSwfValue::Object:
      // Two clip objects are equal when they point at the same clip, so two separate wrappers for
      // one clip compare equal; two whose clips are both gone also compare equal, as both locks
      // are null.
      if (a.O && b.O && a.O->Kind == TSwfObject::Clip && b.O->Kind == TSwfObject::Clip)
        return a.O->ClipRef.lock() == b.O->ClipRef.lock();
      return a.O == b.O;
  }
  return false;
}

bool TSwfMachine::Equals(const TSwfValue& a, const TSwfValue& b) {
  auto nullish = [](const TSwfValue& v) {
    return v.T == TSwfValue::Undefined || v.T == TSwfValue::Null;
  };
  if (a.T == b.T) return StrictEquals(a, b);
  // Undefined and null equal each other and nothing else.
  if (nullish(a) || nullish(b)) return nullish(a) && nullish(b);
  if (a.T == TSwfValue::Object || b.T == TSwfValue::Object) {
    const TSwfValue pa = ToPrimitive(a, false), pb = ToPrimitive(b, false);
    if (pa.T == TSwfValue::Object || pb.T == TSwfValue::Object) return false;
    return Equals(pa, pb);
  }
  if (a.T == TSwfValue::String && b.T == TSwfValue::String) return a.S == b.S;
  // Mixed kinds compare as numbers: "1" equals true, as both give 1.
  return ToNumber(a) == ToNumber(b);
}

TSwfValue TSwfMachine::Less(const TSwfValue& a, const TSwfValue& b) {
  const TSwfValue pa = ToPrimitive(a, false), pb = ToPrimitive(b, false);
  // Two texts compare by their bytes; otherwise both go to numbers, and a NaN on either side gives
  // undefined.
  if (pa.T == TSwfValue::String && pb.T == TSwfValue::String) return Bool(pa.S < pb.S);
  const double x = ToNumber(pa), y = ToNumber(pb);
  if (std::isnan(x) || std::isnan(y)) return TSwfValue{};
  return Bool(x < y);
}

std::string TSwfMachine::TypeOf(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Undefined: return "undefined";
    case TSwfValue::Null: return "null";
    case TSwfValue::Boolean: return "boolean";
    case TSwfValue::Number: return "number";
    case TSwfValue::String: return "string";
    case TSwfValue::Object:
      if (!v.O) return "null";
      if (v.O->Kind == TSwfObject::Function) return "function";
      if (v.O->Kind == TSwfObject::Clip) return "movieclip";
      return "object";
  }
  return "undefined";
}

bool TSwfMachine::InstanceOf(const TSwfValue& v, TSwfObject* ctor) {
  if (!ctor || v.T != TSwfValue::Object || !v.O) return false;
  bool found = false;
  const TSwfValue proto = GetOwn(ctor, "prototype", found);
  if (proto.T != TSwfValue::Object || !proto.O) return false;
  int guard = 0;
  // The prototype chain is walked for at most 256 links, and an object also counts whose chain
  // lists ctor among its interfaces.
  for (TSwfObject* o = ProtoOf(v); o && guard < 256; o = o->Proto, ++guard) {
    if (o == proto.O) return true;
    for (TSwfObject* i : o->Interfaces)
      if (i == ctor) return true;
  }
  return false;
}

}  // namespace zel
