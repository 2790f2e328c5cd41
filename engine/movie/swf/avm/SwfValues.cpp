// Values and their conversions, comparisons and types, as the film's version has them.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include "engine/movie/swf/display/SwfField.h"

#include <cstdio>
#include <limits>
#include <ctime>

namespace zel {

using namespace swfm;

// ---- Values

TSwfKey TSwfMachine::Key(const std::string& name) const {
  TSwfKey::Folding = p_.Version() < 7;
  // Made in place: the spelling is kept only when folding changed the name.
  TSwfKey key;
  key.assign(name);
  if (TSwfKey::Folding) {
    bool upper = false;
    for (char& ch : key)
      if (ch >= 'A' && ch <= 'Z') {
        ch = static_cast<char>(ch - 'A' + 'a');
        upper = true;
      }
    if (upper) key.Spelling = name;
  }
  return key;
}

TSwfValue TSwfMachine::Bool(bool b) const {
  TSwfValue v;
  // Flash 4 films compare to numbers.
  v.T = Version() < 5 ? TSwfValue::Number : TSwfValue::Boolean;
  v.N = b ? 1 : 0;
  return v;
}

TSwfValue TSwfMachine::Str(std::string s) {
  TSwfValue v;
  v.T = TSwfValue::String;
  if (s.size() > TSwfFilm::kMaxString) s.resize(TSwfFilm::kMaxString);
  v.S = std::move(s);
  return v;
}

std::string TSwfMachine::NumberToString(double n, int radix) {
  if (radix != 10 && radix >= 2 && radix <= 36) {
    if (!std::isfinite(n)) {
      // NaN and the infinities are written as the player writes the lowest 32-bit integer,
      // whose digits come out negative and land below '0'.
      int32_t v = std::numeric_limits<int32_t>::min();
      std::string s;
      do {
        s.insert(s.begin(), static_cast<char>('0' + v % radix));
        v /= radix;
      } while (v);
      return "-" + s;
    }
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
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // A whole number is its digits (written without the library's formatting, which is slow).
  if (const size_t whole = WholeNumberText(n, buf)) return std::string(buf, whole);
  // Fifteen significant digits of the number multiplied by ten to the minus its exponent, as
  // the player does: that product's rounding decides the last digit (the smallest numbers are
  // first raised by 1e16, as ten to their exponent is past the largest number). Fixed notation
  // from 1e-5 up to 1e15, exponents beyond.
  const double a = std::fabs(n);
  int roundedExp = static_cast<int>(std::floor(std::log10(a)));
  double m = roundedExp < -300 ? (a * 1e16) * std::pow(10.0, -roundedExp - 16) : a * std::pow(10.0, -roundedExp);
  if (m >= 10) m /= 10, ++roundedExp;
  if (m < 1 && m > 0) m *= 10, --roundedExp;
  std::string rounded;
  if (std::isfinite(m) && m > 0) {
    std::snprintf(buf, sizeof buf, "%.14f", m);
    if (buf[0] == '1' && buf[1] == '0') {
      ++roundedExp;
      rounded = "1";
    } else {
      rounded = std::string(1, buf[0]) + std::string(buf + 2);
    }
    // Digits that rounded up past the largest number are cut instead, so that the text reads
    // back as a number.
    const std::string back = rounded.substr(0, 1) + "." + rounded.substr(1) + "e" + std::to_string(roundedExp);
    if (std::isinf(std::strtod(back.c_str(), nullptr))) {
      std::snprintf(buf, sizeof buf, "%.20f", m);
      rounded = std::string(1, buf[0]) + std::string(buf + 2, buf + 16);
    }
  } else {
    // Too small to scale: its digits as the library writes them.
    std::snprintf(buf, sizeof buf, "%.14e", a);
    rounded = std::string(1, buf[0]) + std::string(buf + 2, buf + 16);
    roundedExp = std::atoi(std::strchr(buf, 'e') + 1);
  }
  while (rounded.size() > 1 && rounded.back() == '0') rounded.pop_back();
  std::string out = n < 0 ? "-" : "";
  if (roundedExp >= 15 || roundedExp < -5) {
    out += rounded.substr(0, 1);
    if (rounded.size() > 1) out += "." + rounded.substr(1);
    out += roundedExp < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(roundedExp));
  } else if (roundedExp >= 0) {
    const size_t whole = static_cast<size_t>(roundedExp) + 1;
    if (rounded.size() <= whole) {
      out += rounded + std::string(whole - rounded.size(), '0');
    } else {
      out += rounded.substr(0, whole) + "." + rounded.substr(whole);
    }
  } else {
    out += "0." + std::string(static_cast<size_t>(-roundedExp - 1), '0') + rounded;
  }
  return out;
}

namespace {

// A whole number read as Flash keeps it: wrapped to 32 bits, signed.
double Wrap32(double v) {
  const double m = std::fmod(v, 4294967296.0);
  return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(m < 0 ? m + 4294967296.0 : m))));
}

// The digits of the base from p on, to the end of the text: their value, or -1 if another
// character comes or there are none.
double DigitsToEnd(const char* p, int base) {
  if (*p == 0) return -1;
  double v = 0;
  for (; *p; ++p) {
    const int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : 99;
    if (d >= base) return -1;
    v = v * base + d;
  }
  return v;
}

}  // namespace

double TSwfMachine::StringToNumber(const std::string& str) {
  const uint8_t version = Version();
  const char* const text = str.c_str();
  const char* s = text;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
  const bool spaced = s != text;
  // Blank text is no number, except to Flash 4.
  if (*s == 0) return version < 5 ? 0 : std::nan("");
  if (version < 5) {
    // Flash 4 reads the number the text starts with, and 0 when there is none.
    const char* q = s;
    if (*q == '+' || *q == '-') ++q;
    const size_t whole = std::strspn(q, "0123456789");
    q += whole;
    size_t part = 0;
    if (*q == '.') part = std::strspn(q + 1, "0123456789"), q += 1 + part;
    if (whole + part == 0) return 0;
    if (*q == 'e' || *q == 'E') {
      const char* e = q + 1;
      if (*e == '+' || *e == '-') ++e;
      if (std::strspn(e, "0123456789")) q = e + std::strspn(e, "0123456789");
    }
    return std::strtod(std::string(s, q).c_str(), nullptr);
  }
  const double nan = std::nan("");
  if (version >= 6 && !spaced) {
    // From Flash 6 text opening with 0x is hexadecimal, its sign after the 0x; text of a zero
    // and octal digits only (a sign before it) is octal. Both wrap to 32 bits. White space
    // before them makes them decimal.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      const char* q = s + 2;
      const bool neg = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      const double v = DigitsToEnd(q, 16);
      return v < 0 ? nan : Wrap32(neg ? -v : v);
    }
    const char* q = s;
    const bool neg = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    if (q[0] == '0' && q[1] != 0) {
      const double v = DigitsToEnd(q + 1, 8);
      if (v >= 0) return Wrap32(neg ? -v : v);
    }
  }
  // Decimal: a sign, digits with a point, and an exponent; an exponent mark without digits is
  // passed over. Nothing may follow.
  const char* q = s;
  if (*q == '+' || *q == '-') ++q;
  const size_t whole = std::strspn(q, "0123456789");
  q += whole;
  size_t part = 0;
  if (*q == '.') part = std::strspn(q + 1, "0123456789"), q += 1 + part;
  if (whole + part == 0) return nan;
  const char* numberEnd = q;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    const size_t digits = std::strspn(e, "0123456789");
    q = e + digits;
    if (digits) numberEnd = q;
  }
  if (*q != 0) return nan;
  return std::strtod(std::string(s, numberEnd).c_str(), nullptr);
}

std::string TSwfMachine::NumberText(const TSwfValue& v) {
  if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Boxed && v.O->Prim.T == TSwfValue::String)
    return v.O->Prim.S;
  return ToString(v);
}

TSwfValue TSwfMachine::ToPrimitive(const TSwfValue& v, bool preferString) {
  if (v.T != TSwfValue::Object || !v.O) return v;
  TSwfObject* o = v.O;
  // One method is asked, and its answer taken as it is (an object stays one); without the
  // method the value is undefined.
  const TSwfValue fn = ConversionMethod(v, preferString ? "toString" : "valueOf");
  if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return TSwfValue{};
  if (o->Kind == TSwfObject::Boxed && (fn.O->Native == NativeIdOf<&TNumberLib::ValueOf>() || fn.O->Native == NativeIdOf<&TDateLib::GetTime>()))
    return o->Prim;
  std::vector<TSwfValue> none;
  TSwfValue r = Call(fn, v, none, nullptr, nullptr);
  if (thrown_) thrownValue_ = r;  // kept for a built-in that passes the throw on
  return r;
}

bool TSwfMachine::IsDate(const TSwfValue& v) const {
  return v.T == TSwfValue::Object && v.O && v.O->Builtin == kDateObject;
}

double TSwfMachine::ToNumber(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      return v.N;
    case TSwfValue::String:
      return StringToNumber(v.S);
    case TSwfValue::Object: {
      if (!v.O) return std::nan("");
      const TSwfValue p = ToPrimitive(v, false);
      if (p.T == TSwfValue::Object) return std::nan("");
      return ToNumber(p);
    }
    default:
      return p_.Version() < 7 ? 0 : std::nan("");
  }
}

int32_t TSwfMachine::ToInt32(const TSwfValue& v) {
  const double d = ToNumber(v);
  if (!std::isfinite(d)) return 0;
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
      TSwfObject* o = v.O;
      if (o->Kind == TSwfObject::Clip) {
        auto c = LiveClip(o);
        return c ? p_.DotPath(c.get()) : std::string();
      }
      if (o->Kind == TSwfObject::Field) {
        auto f = o->FieldRef.lock();
        return f && f->Parent && f->Owner ? p_.DotPath(f->Parent) + "." + f->Owner->Name : std::string();
      }
      if (o->Kind == TSwfObject::Button) {
        TSwfClip* parent = nullptr;
        const TSwfInstance* b = ButtonOf(v, &parent);
        return b ? p_.DotPath(parent) + "." + b->Name : std::string();
      }
      const char* type = o->Kind == TSwfObject::Function ? "[type Function]" : "[type Object]";
      // Its toString, which must answer text; with none, or other answers, the type's name.
      const TSwfValue fn = ConversionMethod(v, "toString");
      if (fn.T != TSwfValue::Object || !fn.O || fn.O->Kind != TSwfObject::Function) return type;
      if (o->Kind == TSwfObject::Array && fn.O->Native == NativeIdOf<&TArrayLib::ToString>()) {
        TCall call{*this, v, {}, nullptr, nullptr};
        return ToString(TArrayLib::ToString(call));
      }
      std::vector<TSwfValue> none;
      const TSwfValue r = Call(fn, v, none, nullptr, nullptr);
      return r.T == TSwfValue::String ? r.S : type;
    }
    default:
      return p_.Version() < 7 ? "" : "undefined";
  }
}

bool TSwfMachine::ToBool(const TSwfValue& v) {
  switch (v.T) {
    case TSwfValue::Number:
    case TSwfValue::Boolean:
      return v.N != 0 && !std::isnan(v.N);
    case TSwfValue::String: {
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
      return a.N == b.N || (std::isnan(a.N) && std::isnan(b.N));
    case TSwfValue::String:
      return a.S == b.S;
    case TSwfValue::Object:
      if (a.O == b.O) return true;
      if (a.O && b.O && a.O->Kind == TSwfObject::Clip && b.O->Kind == TSwfObject::Clip)
        if (auto clip = LiveClip(a.O)) {
          // Flash compares clips by their paths: two of one name in one place are equal.
          auto other = LiveClip(b.O);
          return other && (other == clip || p_.DotPath(other.get()) == p_.DotPath(clip.get()));
        }
      return false;
  }
  return false;
}

bool TSwfMachine::Equals(const TSwfValue& a, const TSwfValue& b) {
  auto nullish = [](const TSwfValue& v) {
    return v.T == TSwfValue::Undefined || v.T == TSwfValue::Null;
  };
  auto clip = [](const TSwfValue& v) { return v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Clip; };
  // Objects meet as themselves from Flash 6 on, clips being a type of their own; otherwise
  // each is its valueOf.
  if (a.T == TSwfValue::Object && b.T == TSwfValue::Object && clip(a) == clip(b) && p_.RootVersion() >= 6)
    return StrictEquals(a, b);
  const TSwfValue pa = ToPrimitive(a, false), pb = ToPrimitive(b, false);
  if (pa.T == pb.T) {
    // A number unchanged is equal to itself, NaN too.
    if (pa.T == TSwfValue::Number) return pa.N == pb.N || (std::isnan(pa.N) && std::isnan(pb.N));
    return StrictEquals(pa, pb);
  }
  if (nullish(pa) || nullish(pb)) return nullish(pa) && nullish(pb);
  if (pa.T == TSwfValue::Object || pb.T == TSwfValue::Object) return false;
  return ToNumber(pa) == ToNumber(pb);
}

TSwfValue TSwfMachine::Less(const TSwfValue& a, const TSwfValue& b) {
  // An object its valueOf leaves as an object (a clip aside, which is NaN) makes the answer
  // false, and stops the comparison there.
  auto plain = [](const TSwfValue& v) {
    return v.T == TSwfValue::Object && v.O && v.O->Kind != TSwfObject::Clip;
  };
  const TSwfValue pa = ToPrimitive(a, false);
  if (plain(pa)) return Bool(false);
  const TSwfValue pb = ToPrimitive(b, false);
  if (plain(pb)) return Bool(false);
  if (pa.T == TSwfValue::String && pb.T == TSwfValue::String) return Bool(TextLess(pa.S, pb.S));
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
      if (v.O->Kind == TSwfObject::Field) {
        const TSwfField* f = FieldOf(v);
        if (f && FieldOfOldFilm(*f)) return "movieclip";
      }
      return "object";
  }
  return "undefined";
}

bool TSwfMachine::InstanceOf(const TSwfValue& v, TSwfObject* ctor) {
  if (!ctor || v.T != TSwfValue::Object || !v.O) return false;
  // The class's own prototype as held: no getter runs; one that is no object is made one.
  TSwfValue proto = RawOwn(ctor, "prototype");
  if (proto.T != TSwfValue::Object) proto = CoercedObject(proto);
  if (proto.T != TSwfValue::Object || !proto.O || proto.O->Kind == TSwfObject::Clip) return false;
  // A clip that is gone is an instance of nothing.
  if (v.O->Kind == TSwfObject::Clip && !LiveClip(v.O)) return false;
  int guard = 0;
  std::vector<TSwfObject*> interfaces;
  size_t walked = 0;  // interfaces looked at, bounded for the whole walk
  for (TSwfObject* o = ProtoOf(v); o && guard < 256; o = o->Proto, ++guard) {
    if (o == proto.O) return true;
    // The interfaces it implements and theirs, not their prototypes' chains.
    interfaces.assign(o->Interfaces.begin(), o->Interfaces.end());
    for (; !interfaces.empty() && walked < 4096; ++walked) {
      TSwfObject* i = interfaces.back();
      interfaces.pop_back();
      if (i == proto.O) return true;
      if (interfaces.size() < 4096) interfaces.insert(interfaces.end(), i->Interfaces.begin(), i->Interfaces.end());
    }
  }
  return false;
}

}  // namespace zel
