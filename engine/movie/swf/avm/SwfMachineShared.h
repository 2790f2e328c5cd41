#pragma once

// What the action machine's files share: small conversions, the ids of the built-in functions,
// the context of running actions and a built-in call's arguments. Only the machine's own files
// include this.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/movie/swf/avm/SwfMachine.h"
#include "engine/movie/swf/avm/SwfClass.h"
#include "engine/movie/swf/avm/SwfUnits.h"
#include "engine/movie/swf/film/SwfFilm.h"

namespace zel::swfm {


// A whole number of fewer than 16 digits written as Flash writes it, into out (24 bytes at
// least): its length, 0 for any other number (the general writer's). Most numbers scripts
// join to text are such counts and indices.
inline size_t WholeNumberText(double n, char* out) {
  if (!(std::fabs(n) < 1e15)) return 0;
  const int64_t whole = static_cast<int64_t>(n);
  if (static_cast<double>(whole) != n) return 0;
  return static_cast<size_t>(std::to_chars(out, out + 24, whole).ptr - out);
}

// The length of a text as its film counts it: UTF-16 units from version 6, bytes before.
inline double TextLength(const std::string& s, int version) {
  return static_cast<double>(version >= 6 ? SwfUnitCount(s) : s.size());
}

inline std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

inline TSwfValue Num(double n) {
  TSwfValue v;
  v.T = TSwfValue::Number;
  v.N = n;
  return v;
}

// A number as the player takes it for an integer argument: NaN is 0, the rest truncated and
// held to the range of int.
inline int32_t ClampInt(double d) {
  if (std::isnan(d)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}

// A number as the string methods take a place: wrapped to 32 bits as the player does, NaN as
// 0, the infinities as places past either end.
inline int64_t Place(double d) {
  if (std::isnan(d)) return 0;
  if (std::isinf(d)) return d > 0 ? int64_t{1} << 40 : -(int64_t{1} << 40);
  const double m = std::fmod(std::trunc(d), 4294967296.0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(m < 0 ? m + 4294967296.0 : m)));
}

// The next character of UTF-8 text at i (moved past it); a surrogate pair written as two
// three-byte forms is one character, and a byte that starts no form is itself.
inline uint32_t NextChar(const std::string& s, size_t& i) {
  auto byte = [&](size_t k) { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0u; };
  const uint32_t b = byte(i);
  auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
    uint32_t c = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    i += 3;
    if (c >= 0xD800 && c < 0xDC00 && byte(i) == 0xED && (byte(i + 1) & 0xF0) == 0xB0 && cont(i + 2)) {
      const uint32_t low = 0xD000 | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 3;
    }
    return c;
  }
  if (b >= 0xC0 && b < 0xE0 && cont(i + 1)) {
    i += 2;
    return ((b & 0x1F) << 6) | (byte(i - 1) & 0x3F);
  }
  if (b >= 0xF0 && b < 0xF8 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    i += 4;
    return ((b & 0x07) << 18) | ((byte(i - 3) & 0x3F) << 12) | ((byte(i - 2) & 0x3F) << 6) | (byte(i - 1) & 0x3F);
  }
  ++i;
  return b;
}

// Texts compare by their characters' code points.
inline bool TextLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Bytes below 0x80 are whole characters: most text compares a byte at a time.
    const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[j]);
    if (x < 0x80 && y < 0x80) {
      if (x != y) return x < y;
      ++i, ++j;
      continue;
    }
    const uint32_t p = NextChar(a, i), q = NextChar(b, j);
    if (p != q) return p < q;
  }
  return i >= a.size() && j < b.size();
}

// d held to lo..hi, NaN as lo.
inline double ClampNum(double d, double lo, double hi) { return std::isnan(d) ? lo : std::clamp(d, lo, hi); }

inline TSwfValue NullValue() {
  TSwfValue v;
  v.T = TSwfValue::Null;
  return v;
}

inline constexpr std::pair<const char*, int> kClipProps[] = {
    {"_x", 0},        {"_y", 1},          {"_xscale", 2},    {"_yscale", 3},
    {"_currentframe", 4}, {"_totalframes", 5}, {"_alpha", 6}, {"_visible", 7},
    {"_width", 8},    {"_height", 9},     {"_rotation", 10}, {"_target", 11},
    {"_framesloaded", 12}, {"_name", 13}, {"_droptarget", 14}, {"_url", 15},
    {"_highquality", 16}, {"_focusrect", 17}, {"_soundbuftime", 18}, {"_quality", 19},
    {"_xmouse", 20},  {"_ymouse", 21},
};

inline int ClipPropIndex(const std::string& name) {
  if (name.empty() || name[0] != '_') return -1;
  for (const auto& [n, i] : kClipProps)
    if (EqualNoCase(name, n)) return i;
  return -1;
}

inline bool IsIndex(const std::string& s, size_t& out) {
  if (s.empty() || s.size() > 9) return false;
  size_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<size_t>(ch - '0');
  }
  if (s.size() > 1 && s[0] == '0') return false;
  out = v;
  return true;
}

// A member name an array takes as an index for its length: digits, a minus before them or
// not, read into 32 bits that wrap as Flash's do ("4294967296" is 0, "-1" and "4294967295"
// both -1).
inline bool IndexName(const std::string& s, int32_t& out) {
  const size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() == from) return false;
  uint32_t v = 0;
  for (size_t i = from; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch < '0' || ch > '9') return false;
    v = v * 10u + static_cast<uint32_t>(ch - '0');
  }
  if (from) v = 0u - v;
  out = static_cast<int32_t>(v);
  return true;
}

// Before Flash 7 a name written as a decimal number with a fraction counts for an array's
// length by its whole part ("2.2" as 2).
inline bool DecimalIndexName(const std::string& s, int32_t& out) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0, digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (!digits || i == s.size() || s[i] != '.') return false;
  for (++i; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  const double d = std::trunc(std::strtod(s.c_str(), nullptr));
  if (!(std::fabs(d) < 2147483648.0)) return false;
  out = static_cast<int32_t>(d);
  return true;
}

// The name an element from 0 up is written with ("7", never "07"), below 2^31.
inline bool CanonicalIndex(const std::string& s, uint32_t& out) {
  if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return false;
  uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (v > 0x7FFFFFFFu) return false;
  out = static_cast<uint32_t>(v);
  return true;
}


// The player's sort: a quicksort taking each range's first element as its pivot and asking
// compare(pivot, element) in the player's order, so that a comparator sees the same calls.
// compare answers as a comparator does (below zero: the first goes before), never NaN. It
// stays within its range whatever compare answers, keeps its ranges on the heap, not the
// stack, and ends as soon as going() says no (a comparator that never settles is stopped by
// the work it is paid for).
template <class T, class TCompare, class TGoing>
void PlayerSort(std::vector<T>& a, TCompare&& compare, TGoing&& going) {
  if (a.size() < 2) return;
  std::vector<std::pair<size_t, size_t>> ranges = {{0, a.size() - 1}};
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (lo >= hi) continue;
    size_t i = lo + 1, j = hi;
    for (;;) {
      while (i < j && compare(a[lo], a[i]) > 0) ++i;
      while (j > lo && compare(a[lo], a[j]) <= 0) {
        if (!going()) return;
        --j;
      }
      if (!going()) return;
      if (i >= j) break;
      std::swap(a[i], a[j]);
    }
    std::swap(a[lo], a[j]);
    // The lower part first, as the player recurses.
    ranges.push_back({j + 1, hi});
    if (j > lo) ranges.push_back({lo, j - 1});
  }
}

}  // namespace zel::swfm

namespace zel {

struct TSwfMachine::TCtx {
  TSwfClip* Target = nullptr;
  std::shared_ptr<TSwfClip> Keep;  // a told target stays alive while the actions run
  TSwfClip* Held = nullptr;  // a call's target an outer context keeps alive instead
  TSwfClip* Origin = nullptr;
  TSwfValue This;
  bool BareThis = false;  // called with no this at all (by a built-in): "this" is undefined
  bool TargetLost = false;  // told to a target that is not there: "" names no clip
  std::vector<TSwfObject*> Scope;  // innermost last
  std::vector<TSwfValue> Regs;
  std::vector<TSwfValue> Args;  // of the call the actions make (PopArgs)
  // The constant pool and the code run. A call borrows its function's (Callee: it outlives the
  // call, see Call); a timeline's script and a pool the actions declare are held here.
  const std::vector<TSwfString>* Pool = nullptr;
  const std::vector<uint8_t>* Code = nullptr;
  std::shared_ptr<const std::vector<TSwfString>> PoolHeld;
  std::shared_ptr<const std::vector<uint8_t>> CodeHeld;
  TSwfObject* Callee = nullptr;
  TDeferred* Deferred = nullptr;  // what a quick call has yet to set up (Enter)
  // The shares of them a function defined here keeps.
  std::shared_ptr<const std::vector<uint8_t>> CodeShare() const {
    return CodeHeld || !Callee ? CodeHeld : Callee->Code;
  }
  std::shared_ptr<const std::vector<TSwfString>> PoolShare() const {
    return PoolHeld || !Callee ? PoolHeld : Callee->Pool;
  }
  TSwfObject* Activation = nullptr;
  TSwfValue Result;
  size_t Base = 0;
  // A function's run: its locals object is made when first needed, at its place in the scope
  // chain (a function whose code keeps nothing by name never needs one).
  bool Function = false;
  size_t ActivationAt = 0;
  TSwfObject* Locals(TSwfMachine& m) {
    if (!Activation) {
      Activation = m.New(TSwfObject::Plain, nullptr);
      Activation->Frame = true;
      Scope.insert(Scope.begin() + static_cast<std::ptrdiff_t>(std::min(ActivationAt, Scope.size())), Activation);
    }
    return Activation;
  }
  // Made by hand, so that a context made anew is its fields set, not a block cleared first.
  TCtx() noexcept {}
  TCtx(TCtx&&) = default;
  TCtx& operator=(TCtx&&) = default;
  // Made as new for the next call, its vectors keeping their storage: every field above is
  // set back here.
  void Clear() {
    Target = Held = Origin = nullptr;
    if (Keep) Keep.reset();
    This = TSwfValue();
    BareThis = TargetLost = false;
    Scope.clear();
    Regs.clear();
    Args.clear();
    Pool = nullptr;
    Code = nullptr;
    if (PoolHeld) PoolHeld.reset();
    if (CodeHeld) CodeHeld.reset();
    Callee = Activation = nullptr;
    Deferred = nullptr;
    Result = TSwfValue();
    Base = 0;
    Function = false;
    ActivationAt = 0;
  }
  // The innermost scope, null when it is a function's locals not made yet.
  TSwfObject* Innermost() const {
    if (Function && !Activation && ActivationAt >= Scope.size()) return nullptr;
    return Scope.empty() ? nullptr : Scope.back();
  }
};

inline uint8_t TSwfMachine::Version() const {
  // A function's body runs as Flash 5 actions even in a Flash 4 film.
  const uint8_t version = p_.Version();
  return version < 5 && inFunction_ > 0 ? 5 : version;
}

// A context running: a root of the sweeps made meanwhile; the objects there when it began stay
// until it ends.
struct TSwfMachine::TRunning {
  TRunning(TSwfMachine& m, TCtx& c) : M(m) { M.frames_.push_back({&c, M.objects_.size()}); }
  ~TRunning() { M.frames_.pop_back(); }
  TRunning(const TRunning&) = delete;
  TRunning& operator=(const TRunning&) = delete;
  TSwfMachine& M;
};

// One call of a built-in: its arguments and what it is called on.
struct TSwfMachine::TNative {
  TSwfMachine& M;
  const TSwfValue& Self;
  std::vector<TSwfValue>& Args;
  TSwfClip* Target;
  TSwfObject* So;     // self as an object
  TSwfObject* Array;  // self as an array
  TSwfClip* Clip;     // self as a clip
  // Self's clip held while the built-in runs: the film code its arguments' conversions run
  // may remove it.
  std::shared_ptr<TSwfClip> KeepClip{};

  TSwfValue Arg(size_t i) const { return i < Args.size() ? Args[i] : TSwfValue{}; }
  double Num(size_t i) { return M.ToNumber(Arg(i)); }
  // Self as text, paid for.
  std::string SelfString();
  // A clip named by the argument: the clip itself or a target path.
  TSwfClip* ClipArg(size_t i);
  // False (the script stopped) for an array longer than the bound.
  bool CheckLength(size_t n);
  // Self's clip left the display list (film code run since the call began removed it).
  bool ClipGone() const { return !Clip || M.Removed(Clip); }
};

// One script (a frame's actions, a handler, a listener, an interval, the host's question): a
// budget of its own, and stopped for good past it. A script run inside another is part of it.
struct TSwfMachine::TScript {
  TScript(TSwfMachine& m, const void* code, size_t start) : M(m), Code(code), Start(start) {
    TSwfFilm& p = M.p_;
    Runs = p.EnterScript(p.ScriptsRunning() == 0 && code && M.stopped_.count({code, start}));
  }
  ~TScript() {
    TSwfFilm& p = M.p_;
    if (Runs && p.LeaveScript() && Code) M.stopped_.insert({Code, Start});
  }
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;
  TSwfMachine& M;
  const void* Code;
  size_t Start;
  bool Runs = false;
};

// The bytes of values about to be copied.
inline size_t ValueBytes(const std::vector<TSwfValue>& v, size_t from, size_t to) {
  size_t bytes = 0;
  for (size_t i = from; i < to && i < v.size(); ++i) bytes += v[i].S.size();
  return bytes;
}

}  // namespace zel
