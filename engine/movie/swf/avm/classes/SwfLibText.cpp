// The built-ins String, Number, Boolean and Math, and the global functions.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

bool TSwfMachine::FreshObject(TSwfObject* o) const {
  // Streams and file lists keep their state as members, so the player counts them as plain.
  if (!o || o == global_ || o->Kind != TSwfObject::Plain || o->Bitmap || o->Filter || o->XmlType) return false;
  // A snapshot given no single clip holds nothing native.
  if (o->Native == TSnapshotLib::Tag()) return o->Prim.T != TSwfValue::Boolean;
  return !o->Native && (!o->Builtin || o->Builtin == kNetStreamObject || o->Builtin == kFileListObject);
}

TSwfValue TSwfMachine::MarkNative(TNative& c) {
  if (FreshObject(c.So)) c.So->Builtin = kNativeObject;
  return TSwfValue{};
}

TSwfValue TSwfMachine::InitNative(TSwfObject* so, const TSwfValue& v, const TSwfValue& result) {
  // Called on an object no built-in made yet (super() in a subclass), the constructor makes it
  // the boxed value; an object made once stays what it is.
  if (FreshObject(so)) {
    so->Kind = TSwfObject::Boxed;
    so->Prim = v;
    // A String object's length is its own member, which a film may set.
    if (v.T == TSwfValue::String) so->Props[Key("length")] = {Num(TextLength(v.S, Version())), kMemberHiddenFixed};
  }
  return result;
}

// ---- String

std::string TSwfMachine::TStringLib::SelfText(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfObject* so = c.SelfObject();
  // A String object's own text; any other object's (a Date's too) as its toString gives it.
  std::string s = so && so->Kind == TSwfObject::Boxed && so->Prim.T == TSwfValue::String ? m.ToString(so->Prim)
                                                                                         : m.ToString(c.Self);
  m.p_.SpendWork(0, s.size());
  return s;
}

TSwfValue TSwfMachine::TStringLib::Ctor(TCall& c) {
  TSwfMachine& m = c.M;
  return m.InitNative(c.SelfObject(), m.Str(c.Args.empty() ? std::string() : m.ToString(c.Arg(0))));
}

TSwfValue TSwfMachine::TStringLib::ToString(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfObject* so = c.SelfObject();
  // An object that holds no text (String.prototype itself, a clip lent the method) answers the
  // text of its kind, its own toString unasked: asking it would never end.
  if (!so || so->Kind == TSwfObject::Boxed) return m.Str(SelfText(c));
  if (so->Kind == TSwfObject::Clip || so->Kind == TSwfObject::Field || so->Kind == TSwfObject::Button)
    return m.Str(m.ToString(c.Self));
  return m.Str(so->Kind == TSwfObject::Function ? "[type Function]" : "[object Object]");
}

TSwfValue TSwfMachine::TStringLib::CharAt(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfUnitText s(SelfText(c), m.Version() >= 6);
  const int64_t i = Place(c.Num(0));
  return m.Str(i >= 0 && i < static_cast<int64_t>(s.N) ? s.Slice(static_cast<size_t>(i), static_cast<size_t>(i) + 1) : "");
}

TSwfValue TSwfMachine::TStringLib::CharCodeAt(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfUnitText s(SelfText(c), m.Version() >= 6);
  const int64_t i = Place(c.Num(0));
  if (i < 0) return Num(std::nan(""));
  // Flash 5 reads past the end as the text's terminating zero.
  if (i >= static_cast<int64_t>(s.N)) return Num(m.Version() < 6 ? 0 : std::nan(""));
  return Num(s.Unit(static_cast<size_t>(i)));
}

TSwfValue TSwfMachine::TStringLib::IndexOf(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.Args.empty()) return TSwfValue{};
  const TSwfUnitText s(SelfText(c), m.Version() >= 6);
  const std::string what = s.Form(m.ToString(c.Arg(0)));
  const double n = static_cast<double>(s.N);
  const double from = c.Args.size() > 1 ? std::max<double>(0.0, Place(c.Num(1))) : 0;
  const size_t at = from < n + 1 ? m.Find(s.T, what, s.Offset(static_cast<size_t>(from)), false) : std::string::npos;
  return Num(at == std::string::npos ? -1 : static_cast<double>(s.UnitOf(at)));
}

TSwfValue TSwfMachine::TStringLib::LastIndexOf(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.Args.empty()) return TSwfValue{};
  const TSwfUnitText s(SelfText(c), m.Version() >= 6);
  const std::string what = s.Form(m.ToString(c.Arg(0)));
  const double n = static_cast<double>(s.N);
  const bool given = c.Arg(1).T != TSwfValue::Undefined;
  // A start given that is no number is 0, as any other place is read.
  double from = given ? static_cast<double>(Place(c.Num(1))) : n;
  if (from < 0) return Num(-1);
  const size_t at = m.Find(s.T, what, s.Offset(static_cast<size_t>(std::min(from, 1e9))), true);
  return Num(at == std::string::npos ? -1 : static_cast<double>(s.UnitOf(at)));
}

TSwfValue TSwfMachine::TStringLib::Substr(TCall& c) {
  TSwfMachine& m = c.M;
  // The methods that take places answer undefined when given none.
  if (c.Args.empty()) return TSwfValue{};
  const TSwfUnitText s(SelfText(c), m.Version() >= 6);
  const int64_t n = static_cast<int64_t>(s.N);
  int64_t start = Place(c.Num(0));
  if (start < 0) start = std::max<int64_t>(0, n + start);
  start = std::min(start, n);
  int64_t len = n - start;
  if (c.Args.size() > 1 && c.Arg(1).T != TSwfValue::Undefined) {
    const double l = c.Num(1);
    len = Place(l);
    // A negative length counts from the end, and gives nothing once it reaches the end.
    if (len < 0) {
      len += n;
      if (start + len >= n) len = 0;
    }
    len = std::clamp<int64_t>(len, 0, n - start);
  }
  return m.Str(s.Slice(static_cast<size_t>(start), static_cast<size_t>(start + len)));
}

TSwfValue TSwfMachine::TStringLib::Cut(TCall& c, bool slice) {
  TSwfMachine& m = c.M;
  if (c.Args.empty()) return TSwfValue{};
  const TSwfUnitText s(SelfText(c), m.Version() >= 6);
  const int64_t n = static_cast<int64_t>(s.N);
  auto index = [&](const TSwfValue& v, int64_t dflt) {
    if (v.T == TSwfValue::Undefined) return dflt;
    int64_t i = Place(m.ToNumber(v));
    if (slice && i < 0) i += n;
    return std::clamp<int64_t>(i, 0, n);
  };
  int64_t a = index(c.Arg(0), 0), b = index(c.Arg(1), n);
  if (!slice && a > b) std::swap(a, b);
  if (b < a) return m.Str("");
  return m.Str(s.Slice(static_cast<size_t>(a), static_cast<size_t>(b)));
}

TSwfValue TSwfMachine::TStringLib::Substring(TCall& c) { return Cut(c, false); }
TSwfValue TSwfMachine::TStringLib::Slice(TCall& c) { return Cut(c, true); }

TSwfValue TSwfMachine::TStringLib::Split(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfUnitText s(SelfText(c), m.Version() >= 6);
  std::vector<TSwfValue> out;
  // Flash 5 splits at commas when given no separator, and not at all at an empty one.
  const bool v5 = m.Version() < 6;
  // From Flash 6 the text kept whole (no separator, or empty text at one) ignores the limit.
  bool whole = false;
  if (c.Arg(0).T == TSwfValue::Undefined && !v5) {
    out.push_back(m.Str(s.Cut(0, s.T.size())));
    whole = true;
  } else {
    const std::string sep = s.Form(c.Arg(0).T == TSwfValue::Undefined ? "," : m.ToString(c.Arg(0)));
    whole = !v5 && s.T.empty() && !sep.empty();
    // Flash 5 splits at one character only: an empty or longer separator keeps the text whole,
    // which the limit cuts only for a longer one.
    if (v5 && TSwfUnitText(sep, false).N != 1) {
      out.push_back(m.Str(s.T));
      whole = sep.empty();
    } else if (sep.empty()) {
      // Each unit apart: the halves of a character past U+FFFF too.
      if (!m.Work(s.N, 0)) return TSwfValue{};
      for (size_t at = 0; at < s.T.size();) {
        size_t e = at + 1;
        if (!s.Bytes)
          while (e < s.T.size() && SwfIsContinuation(static_cast<uint8_t>(s.T[e]))) ++e;
        out.push_back(m.Str(s.Cut(at, e)));
        at = e;
      }
    } else {
      size_t at = 0;
      for (;;) {
        const size_t e = m.Find(s.T, sep, at, false);
        if (!m.p_.Working() || !m.Work(1, 0)) return TSwfValue{};
        out.push_back(m.Str(s.Cut(at, e == std::string::npos ? s.T.size() : e)));
        if (e == std::string::npos) break;
        at = e + sep.size();
      }
    }
  }
  if (c.Arg(1).T != TSwfValue::Undefined && !whole) {
    const int64_t limit = std::max<int64_t>(0, Place(c.Num(1)));
    if (limit < static_cast<int64_t>(out.size())) out.resize(static_cast<size_t>(limit));
  }
  if (!c.CheckLength(out.size())) return TSwfValue{};
  return m.Obj(m.NewArray(std::move(out)));
}

TSwfValue TSwfMachine::TStringLib::Case(TCall& c, bool upper) {
  TSwfMachine& m = c.M;
  std::string s = SelfText(c);
  // Flash 5 changes the case of ASCII letters only.
  if (m.Version() >= 6) return m.Str(upper ? SwfUpper(s) : SwfLower(s));
  for (char& ch : s) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return m.Str(std::move(s));
}

TSwfValue TSwfMachine::TStringLib::ToUpperCase(TCall& c) { return Case(c, true); }
TSwfValue TSwfMachine::TStringLib::ToLowerCase(TCall& c) { return Case(c, false); }

TSwfValue TSwfMachine::TStringLib::Concat(TCall& c) {
  TSwfMachine& m = c.M;
  std::string s = SelfText(c);
  for (auto& v : c.Args) {
    if (s.size() >= TSwfFilm::kMaxString) break;
    const std::string part = m.ToString(v);
    s.append(part, 0, TSwfFilm::kMaxString - s.size());
    if (!m.p_.SpendWork(0, part.size())) break;
  }
  // Held to the longest text, never cutting a character.
  if (s.size() >= TSwfFilm::kMaxString && m.Version() >= 6) SwfDropBrokenTail(s);
  return m.Str(std::move(s));
}

TSwfValue TSwfMachine::TStringLib::FromCharCode(TCall& c) {
  TSwfMachine& m = c.M;
  std::string s;
  for (auto& v : c.Args) {
    const double d = m.ToNumber(v);
    const uint32_t cp = std::isfinite(d) ? static_cast<uint32_t>(static_cast<int64_t>(std::fmod(d, 65536.0)) & 0xFFFF) : 0;
    if (cp == 0) break;  // a zero ends the text
    // Films of version 6 and later hold UTF-8 text: each code a unit, halves that pair one
    // character.
    if (m.p_.Version() >= 6) SwfAppendUnit(s, cp);
    else s += static_cast<char>(cp & 0xFF);
  }
  return m.Str(m.p_.Version() >= 6 ? SwfJoinUnits(s) : std::move(s));
}

// ---- The global functions

TSwfValue TSwfMachine::TGlobalsLib::ParseInt(TCall& c) {
  TSwfMachine& m = c.M;
  const std::string s = m.NumberText(c.Arg(0));
  const bool radixGiven = c.Args.size() > 1 && c.Arg(1).T != TSwfValue::Undefined;
  int radix = radixGiven ? ClampInt(c.Num(1)) : 0;
  const double nan = std::nan("");
  size_t i = 0;
  bool neg = false;
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // 0x opening the text (nothing before it) is taken off whatever the radix; the sign
    // comes after it, and hexadecimal is the radix unless one is given.
    i = 2;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    if (radix == 0) radix = 16;
  } else {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    const bool spaced = i > 0;
    const bool signed_ = i < s.size() && (s[i] == '-' || s[i] == '+');
    if (signed_) neg = s[i++] == '-';
    // A sign before 0x makes no number.
    if (signed_ && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) return Num(nan);
    // Without a radix, a zero opening the text (a sign before it) and octal digits only to
    // its end read octal; white space before it, or any other character after, decimal.
    if (radix == 0 && !spaced && i + 1 < s.size() && s[i] == '0' &&
        s.find_first_not_of("01234567", i + 1) == std::string::npos)
      radix = 8;
  }
  if (radix == 0) radix = 10;
  if (radix < 2 || radix > 36) return Num(nan);
  double v = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'z' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'Z' ? ch - 'A' + 10 : 99;
    if (d >= radix) break;
    v = v * radix + d;
    any = true;
  }
  return Num(any ? (neg ? -v : v) : nan);
}

TSwfValue TSwfMachine::TGlobalsLib::ParseFloat(TCall& c) {
  TSwfMachine& m = c.M;
  const std::string s = m.NumberText(c.Arg(0));
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  if (!((*q >= '0' && *q <= '9') || *q == '.')) return Num(std::nan(""));
  char* end = nullptr;
  const double d = std::strtod(p, &end);
  return Num(end == p ? std::nan("") : d);
}

// Given nothing they ask about NaN, whatever undefined turns into.
TSwfValue TSwfMachine::TGlobalsLib::IsNaN(TCall& c) { return c.M.Bool(c.Args.empty() || std::isnan(c.Num(0))); }

TSwfValue TSwfMachine::TGlobalsLib::IsFinite(TCall& c) { return c.M.Bool(!c.Args.empty() && std::isfinite(c.Num(0))); }

TSwfValue TSwfMachine::TGlobalsLib::Escape(TCall& c) { return EscapeText(c, true); }

TSwfValue TSwfMachine::TGlobalsLib::Unescape(TCall& c) { return EscapeText(c, false); }

TSwfValue TSwfMachine::TGlobalsLib::EscapeText(TCall& c, bool escape) {
  TSwfMachine& m = c.M;
  const std::string s = m.ToString(c.Arg(0));
  if (!m.p_.SpendWork(0, s.size() * 3)) return TSwfValue{};
  std::string out;
  if (escape) {
    for (unsigned char ch : s) {
      if (std::isalnum(ch)) {
        out += static_cast<char>(ch);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", ch);
        out += buf;
      }
    }
  } else {
    // "+" is a space; a "%" not followed by two hex digits is dropped with what of them
    // it has up to the first that is none.
    auto hex = [&](size_t i) { return i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); };
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] != '%') {
        out += s[i];
      } else if (hex(i + 1) && hex(i + 2)) {
        out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
      } else {
        i += hex(i + 1) ? 2 : 1;
      }
    }
  }
  return m.Str(std::move(out));
}

TSwfValue TSwfMachine::TGlobalsLib::SetInterval(TCall& c) { return SetTimer(c, false); }

TSwfValue TSwfMachine::TGlobalsLib::SetTimeout(TCall& c) { return SetTimer(c, true); }

TSwfValue TSwfMachine::TGlobalsLib::SetTimer(TCall& c, bool once) {
  TSwfMachine& m = c.M;
  // Checked before the arguments and again after them: their conversions may set intervals.
  auto full = [&] {
    if (m.intervals_.size() < kMaxIntervals) return false;
    m.p_.StopScript("more than " + std::to_string(kMaxIntervals) + " intervals", true);
    return true;
  };
  if (full()) return TSwfValue{};
  TInterval iv;
  size_t rest = 2;
  if (c.Arg(0).T == TSwfValue::Object && c.Arg(0).O && c.Arg(0).O->Kind == TSwfObject::Function) {
    iv.Target = c.Arg(0);
  } else {
    iv.Target = c.Arg(0);
    iv.Method = m.ToString(c.Arg(1));
    rest = 3;
  }
  // Without a period nothing is set and no id is taken.
  if (c.Args.size() < rest || c.Arg(rest - 1).T == TSwfValue::Undefined) return TSwfValue{};
  const double period = c.Num(rest - 1);
  iv.Period = static_cast<int64_t>(std::isnan(period) ? 0.0 : ClampNum(period, 0.0, 1e9));
  iv.Once = once;
  for (size_t i = rest; i < c.Args.size(); ++i) iv.Args.push_back(c.Args[i]);
  if (full()) return TSwfValue{};
  iv.Id = m.nextInterval_++;
  iv.Due = m.p_.Time() + std::max<int64_t>(iv.Period, kMinIntervalMs);
  m.intervals_.push_back(std::move(iv));
  return Num(m.intervals_.back().Id);
}

TSwfValue TSwfMachine::TGlobalsLib::ClearInterval(TCall& c) {
  TSwfMachine& m = c.M;
  const double n = c.Num(0);
  m.intervals_.erase(std::remove_if(m.intervals_.begin(), m.intervals_.end(),
                                  [&](const TInterval& iv) { return iv.Id == n; }),
                   m.intervals_.end());
  return TSwfValue{};
}

TSwfValue TSwfMachine::TStringLib::AsciiCase(TCall& c, bool upper) {
  TSwfMachine& m = c.M;
  const TSwfObject* so = c.SelfObject();
  std::string s = m.ToString(so && so->Kind == TSwfObject::Boxed ? so->Prim : c.Self);
  if (!m.Work(0, s.size())) return TSwfValue{};
  for (char& ch : s) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return m.Str(std::move(s));
}

TSwfValue TSwfMachine::TStringLib::AsciiUpper(TCall& c) { return AsciiCase(c, true); }
TSwfValue TSwfMachine::TStringLib::AsciiLower(TCall& c) { return AsciiCase(c, false); }

}  // namespace zel
