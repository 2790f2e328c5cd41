/*
 * Runs a Flash film's action bytecode against its clips. Values move between number, string and
 * boolean by rules that change with the film's version. Slash or dot paths are resolved through
 * each clip's display list, and variables are stored per clip. RunActions walks one action stream
 * with a value stack, a constant pool and a told target. It queues FSCommand calls in commands_
 * and frame calls in pending_ rather than running them inline, and it stops early whenever Spend()
 * refuses more work.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/movie/swf/SwfPlayer.h"

namespace zel {

namespace {

// Lowers ASCII letters only; every other byte, including each byte of a UTF-8 sequence, is left as
// it is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Case-insensitive for ASCII, so "_Root" matches "_root" and "THIS" matches "this".
bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

}  // namespace

// ---- Values

TSwfPlayer::TValue TSwfPlayer::Num(double n) {
  TValue v;
  v.T = TValue::Number;
  v.N = n;
  return v;
}

// Cuts the text to kMaxString, so no string value built here exceeds the cap.
TSwfPlayer::TValue TSwfPlayer::Str(std::string s) {
  TValue v;
  v.T = TValue::String;
  if (s.size() > kMaxString) s.resize(kMaxString);
  v.S = std::move(s);
  return v;
}

// From version 5 on, a real Boolean is made, still carrying 0 or 1 in N so that ToNumber can read
// it directly.
TSwfPlayer::TValue TSwfPlayer::Bool(bool b) const {
  // Flash 4 films compare to numbers.
  if (movie_.Version < 5) return Num(b ? 1 : 0);
  TValue v;
  v.T = TValue::Boolean;
  v.N = b ? 1 : 0;
  return v;
}

// Numbers and booleans give N; strings are parsed; other types give 0 before version 7 and NaN
// from then on.
double TSwfPlayer::ToNumber(const TValue& v) const {
  switch (v.T) {
    case TValue::Number:
    case TValue::Boolean:
      return v.N;
    case TValue::String: {
      const char* s = v.S.c_str();
      while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
      if (*s == 0) return movie_.Version < 5 ? 0 : 0;
      char* end = nullptr;
      double d;
      // A "0x" prefix is read as hexadecimal, so "0x1F" gives 31; other text goes through strtod.
      if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        d = static_cast<double>(std::strtoll(s + 2, &end, 16));
      else
        d = std::strtod(s, &end);
      while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
      // Only trailing whitespace may follow the number: "12abc" stops at 'a', giving 0 before
      // version 5 and NaN after.
      if (!end || *end != 0 || end == s) return movie_.Version < 5 ? 0 : std::nan("");
      return d;
    }
    default:
      return movie_.Version < 7 ? 0 : std::nan("");
  }
}

std::string TSwfPlayer::ToString(const TValue& v) const {
  switch (v.T) {
    case TValue::String:
      return v.S;
    case TValue::Boolean:
      return v.N != 0 ? "true" : "false";
    case TValue::Number: {
      const double n = v.N;
      if (std::isnan(n)) return "NaN";
      if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
      char buf[64];
      // Whole numbers under 1e15 print without a fraction, so 3.0 gives "3", and -0 is mapped to 0
      // so it prints "0". Other values use up to 15 significant digits, so 0.1 gives "0.1" and
      // 1e20 gives "1e+20".
      if (n == std::floor(n) && std::fabs(n) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", n == 0 ? 0.0 : n);
      else
        std::snprintf(buf, sizeof buf, "%.15g", n);
      return buf;
    }
    default:
      // Undefined and any other type print empty before version 7 and as "undefined" from then on.
      return movie_.Version < 7 ? "" : "undefined";
  }
}

// ---- Paths and variables

std::string TSwfPlayer::Key(const std::string& name) const {
  // Before version 7 variable names are lowered, so "Score" and "score" are the same variable;
  // from 7 they differ.
  return movie_.Version < 7 ? Lower(name) : name;
}

// Slash syntax is used when the path holds a '/' or holds no '.', and dot syntax otherwise. A
// leading '/' starts at the root. Empty parts are skipped, so "a//b" acts as "a/b". A name with no
// matching child makes the clip null, which ends the walk and returns null.
TSwfPlayer::TClip* TSwfPlayer::ResolveTarget(TClip* from, const std::string& path) {
  if (!from) return nullptr;
  if (path.empty()) return from;
  TClip* clip = from;
  size_t i = 0;
  const bool slash = path.find('/') != std::string::npos || path.find('.') == std::string::npos;
  if (path[0] == '/') {
    clip = root_.get();
    i = 1;
  }
  const char sep = slash ? '/' : '.';
  while (i <= path.size() && clip) {
    size_t j = path.find(sep, i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty()) {
      if (j >= path.size()) break;
      continue;
    }
    // ".." or "_parent" climbs to the parent; at the root this gives the root's Parent.
    if (part == ".." || EqualNoCase(part, "_parent")) {
      clip = clip->Parent;
    } else if (EqualNoCase(part, "_root") || EqualNoCase(part, "_level0")) {
      clip = root_.get();
    } else if (part == "." || EqualNoCase(part, "this")) {
    } else {
      // Children are found by instance name, ignoring case, taking the first match in
      // DisplayList's iteration order. Entries without a clip are never matched.
      TClip* found = nullptr;
      for (auto& [depth, inst] : clip->DisplayList)
        if (inst.Clip && EqualNoCase(inst.Name, part)) {
          found = inst.Clip.get();
          break;
        }
      clip = found;
    }
    // The part just handled was the last one, so the walk ends here.
    if (j >= path.size()) break;
  }
  return clip;
}

// Splits at the last colon first, then at the last dot, unless that dot is the first character.
// "/a/b:score" targets "/a/b" with variable "score", and "a.b.score" targets "a.b" with "score".
// ".x" keeps ".x" whole as the name on from.
TSwfPlayer::TClip* TSwfPlayer::ResolvePathVar(TClip* from, const std::string& full,
                                               std::string& var) {
  const size_t colon = full.rfind(':');
  if (colon != std::string::npos) {
    var = full.substr(colon + 1);
    return ResolveTarget(from, full.substr(0, colon));
  }
  const size_t dot = full.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    var = full.substr(dot + 1);
    return ResolveTarget(from, full.substr(0, dot));
  }
  var = full;
  return from;
}

TSwfPlayer::TValue TSwfPlayer::GetVar(TClip* from, const std::string& name) {
  std::string var;
  TClip* clip = ResolvePathVar(from, name, var);
  // An unresolved path or a missing variable both give the default value, which is undefined.
  if (!clip) return TValue{};
  auto it = clip->Variables.find(Key(var));
  if (it != clip->Variables.end()) return it->second;
  return TValue{};
}

void TSwfPlayer::SetVar(TClip* from, const std::string& name, const TValue& value) {
  std::string var;
  TClip* clip = ResolvePathVar(from, name, var);
  // A path with an empty variable part, such as "/a:", stores nothing.
  if (!clip || var.empty()) return;
  const std::string key = Key(var);
  // Once a clip holds kMaxVariables, new names are dropped, but names it already has can still be
  // overwritten.
  if (clip->Variables.size() >= kMaxVariables && !clip->Variables.count(key)) return;
  TValue v = value;
  // The value may come from the stack unchecked, so its string is cut to the cap again here.
  if (v.S.size() > kMaxString) v.S.resize(kMaxString);
  clip->Variables[key] = std::move(v);
}

void TSwfPlayer::SetVariable(const std::string& name, const std::string& value) {
  if (!loaded_ || name.empty()) return;
  // Host values are stored as strings and resolved from the root, so "/a:x" and "x" both work.
  SetVar(root_.get(), name, Str(value));
}

std::string TSwfPlayer::GetVariable(const std::string& name) {
  if (!loaded_ || name.empty()) return "";
  std::string var;
  TClip* clip = ResolvePathVar(root_.get(), name, var);
  if (!clip) return "";
  auto it = clip->Variables.find(Key(var));
  // A missing variable reads as "", while a stored undefined goes through ToString and gives
  // "undefined" from version 7.
  if (it == clip->Variables.end()) return "";
  std::string s = ToString(it->second);
  if (s.size() > kMaxString) s.resize(kMaxString);
  return s;
}

std::string TSwfPlayer::ClipVariable(TSwfClip& clip, const std::string& name) {
  if (!loaded_ || name.empty()) return "";
  const TValue v = GetVar(&clip, name);
  // Unlike GetVariable, an undefined value always reads as "" here, on any version.
  return v.T == TValue::Undefined ? std::string() : ToString(v);
}

void TSwfPlayer::SetClipVariable(TSwfClip& clip, const std::string& name, const std::string& value) {
  if (!loaded_ || name.empty()) return;
  SetVar(&clip, name, Str(value));
}

// Walks up the parents, prepending each owner's instance name, so clip "b" inside "a" gives "/a/b"
// and the root gives "/".
std::string TSwfPlayer::TargetPath(const TClip* clip) const {
  std::string path;
  while (clip && clip != root_.get()) {
    path = "/" + (clip->Owner ? clip->Owner->Name : std::string()) + path;
    clip = clip->Parent;
  }
  return path.empty() ? "/" : path;
}

TSwfPlayer::TValue TSwfPlayer::GetProperty(TClip* clip, int index) {
  // A clip without an owning instance has no properties and reads as undefined.
  if (!clip || !clip->Owner) return TValue{};
  const TInstance& o = *clip->Owner;
  switch (index) {
    // The matrix keeps translation 20 times finer than scripts see it, so Tx 100 reads as 5.
    case 0: return Num(o.Matrix.Tx / 20.0);
    case 1: return Num(o.Matrix.Ty / 20.0);
    // The scale percentage is the length of the axis: A 0.5 with B 0 gives 50.
    case 2: return Num(std::hypot(o.Matrix.A, o.Matrix.B) * 100);
    case 3: return Num(std::hypot(o.Matrix.C, o.Matrix.D) * 100);
    // Frame is kept zero-based and reported one-based.
    case 4: return Num(clip->Frame + 1);
    case 5: case 12: return Num(static_cast<double>(clip->Timeline->Frames.size()));
    // Alpha maps a multiplier of 256 to 100 percent, so 128 reads as 50.
    case 6: return Num(o.Cxform.Mult[3] * 100.0 / 256);
    case 7: return Bool(o.Visible);
    // The rotation in degrees comes from the x axis: A 0 with B 1 gives 90.
    case 10: return Num(std::atan2(o.Matrix.B, o.Matrix.A) * 180 / M_PI);
    case 11: return Str(TargetPath(clip));
    case 13: return Str(o.Name);
    case 16: case 17: return Num(1);
    case 19: return Str("HIGH");
    // The mouse position is taken back through the inverse of view_, then divided by 20 and
    // rounded. A view that cannot be inverted gives 0.
    case 20: case 21: {
      TSwfMatrix inv;
      if (!view_.Invert(inv)) return Num(0);
      double x, y;
      inv.Apply(mouseX_, mouseY_, x, y);
      return Num(std::round((index == 20 ? x : y) / 20));
    }
    default: return Num(0);
  }
}

void TSwfPlayer::SetProperty(TClip* clip, int index, const TValue& value) {
  // On the root only visibility can be set, and it is stored in rootInstance_; a null clip changes
  // nothing.
  if (!clip || clip == root_.get()) {
    if (clip && index == 7) rootInstance_.Visible = ToNumber(value) != 0;
    return;
  }
  if (!clip->Owner) return;
  TInstance& o = *clip->Owner;
  const double n = ToNumber(value);
  // NaN and infinite values are ignored for every property except the name, which takes the value
  // as text.
  if (!std::isfinite(n) && index != 13) return;
  switch (index) {
    // The value is multiplied by 20 and clamped to plus or minus 1e7, so 5 stores 100.
    case 0: o.Matrix.Tx = std::clamp(n * 20, -1e7, 1e7); break;
    case 1: o.Matrix.Ty = std::clamp(n * 20, -1e7, 1e7); break;
    // Scaling keeps the axis direction. With A 0.6 and B 0.8 (length 1), setting 200 gives A 1.2
    // and B 1.6. A zero-length axis becomes a pure scale in A or D.
    case 2: case 3: {
      const double s = std::clamp(n / 100, -1e4, 1e4);
      double& p = index == 2 ? o.Matrix.A : o.Matrix.D;
      double& q = index == 2 ? o.Matrix.B : o.Matrix.C;
      const double old = std::hypot(p, q);
      if (old > 1e-9) {
        p = p / old * s;
        q = q / old * s;
      } else {
        p = s;
      }
      break;
    }
    // Fifty percent gives a multiplier of 128, clamped to plus or minus 65536.
    case 6: o.Cxform.Mult[3] = static_cast<int32_t>(std::clamp(n * 256 / 100, -65536.0, 65536.0)); break;
    case 7: o.Visible = n != 0; break;
    // The matrix is rebuilt from the current axis lengths and the new angle, so any skew is lost.
    // With sx 2, setting 90 gives A about 0 and B 2.
    case 10: {
      const double sx = std::hypot(o.Matrix.A, o.Matrix.B), sy = std::hypot(o.Matrix.C, o.Matrix.D);
      const double r = n * M_PI / 180;
      o.Matrix.A = sx * std::cos(r);
      o.Matrix.B = sx * std::sin(r);
      o.Matrix.C = -sy * std::sin(r);
      o.Matrix.D = sy * std::cos(r);
      break;
    }
    case 13: o.Name = ToString(value); break;
    default: break;
  }
}

// ---- Actions

void TSwfPlayer::RunActions(TClip& clip, const std::vector<uint8_t>& code) {
  ++changes_;
  TClip* target = &clip;
  TClipPtr targetKeep;  // a told target stays alive while these actions run
  std::vector<TValue> stack;
  std::vector<std::string> pool;
  // Popping an empty stack yields undefined instead of failing, so badly formed code keeps
  // running.
  auto pop = [&]() -> TValue {
    if (stack.empty()) return TValue{};
    TValue v = std::move(stack.back());
    stack.pop_back();
    return v;
  };
  // Pushes beyond kMaxStack are silently dropped.
  auto push = [&](TValue v) {
    if (stack.size() < kMaxStack) stack.push_back(std::move(v));
  };
  // "fscommand:quit" queues command "quit" with the window text as its arguments, up to
  // kMaxQueuedCommands entries. Any other URL only replaces LastUrl.
  auto fsCommandOrUrl = [&](const std::string& url, const std::string& window) {
    if (url.size() >= 10 && EqualNoCase(url.substr(0, 10), "fscommand:")) {
      if (commands_.size() < kMaxQueuedCommands) {
        std::string cmd = url.substr(10), args = window;
        if (cmd.size() > kMaxString) cmd.resize(kMaxString);
        if (args.size() > kMaxString) args.resize(kMaxString);
        commands_.emplace_back(std::move(cmd), std::move(args));
      }
    } else {
      LastUrl = url.substr(0, kMaxString);
    }
  };
  // Jumps to the first frame whose label matches, ignoring case; it returns false when none does
  // or the clip is null.
  auto gotoLabel = [&](TClip* c, const std::string& label) -> bool {
    if (!c) return false;
    for (size_t f = 0; f < c->Timeline->Frames.size(); ++f)
      if (EqualNoCase(c->Timeline->Frames[f].Label, label)) {
        GotoClipFrame(*c, static_cast<int32_t>(f));
        return true;
      }
    return false;
  };

  size_t pc = 0;
  const size_t size = code.size();
  // The loop also ends as soon as Spend() returns false.
  while (pc < size && Spend()) {
    const uint8_t op = code[pc];
    if (op == 0) break;
    size_t len = 0;
    const uint8_t* arg = nullptr;
    size_t next = pc + 1;
    // Ops from 0x80 up carry a little-endian 16-bit length after the op byte. Bytes 96 03 00 give
    // three argument bytes and next = pc + 6. A record cut short by the end of the code ends the
    // run.
    if (op >= 0x80) {
      if (pc + 3 > size) break;
      len = code[pc + 1] | (code[pc + 2] << 8);
      if (pc + 3 + len > size) break;
      arg = code.data() + pc + 3;
      next = pc + 3 + len;
    }
    // Reads a NUL-terminated string inside the record and moves at past the NUL, never beyond len.
    // A string without a terminator takes the rest of the record.
    auto argString = [&](size_t& at) -> std::string {
      size_t e = at;
      while (e < len && arg[e] != 0) ++e;
      std::string s(reinterpret_cast<const char*>(arg + at), e - at);
      at = std::min(e + 1, len);
      return s;
    };
    // The target in force for this op; a SetTarget changes it only for the ops that follow.
    TClip* t = target;
    switch (op) {
      case 0x04:  // next frame
        if (t) GotoClipFrame(*t, t->Frame + 1), t->Playing = false;
        break;
      case 0x05:  // previous frame
        if (t && t->Frame > 0) GotoClipFrame(*t, t->Frame - 1), t->Playing = false;
        break;
      case 0x06:
        if (t) t->Playing = true;
        break;
      case 0x07:
        if (t) t->Playing = false;
        break;
      case 0x08:  // quality
        break;
      case 0x09:
        sound_->StopAll();
        break;
      case 0x81:
        if (len >= 2 && t) {
          // The argument is a zero-based 16-bit frame index, and the jump also stops playback.
          GotoClipFrame(*t, arg[0] | (arg[1] << 8));
          t->Playing = false;
        }
        break;
      case 0x83: {
        size_t at = 0;
        const std::string url = argString(at);
        const std::string window = argString(at);
        fsCommandOrUrl(url, window);
        break;
      }
      case 0x8A:  // wait for frame: every frame is loaded
        break;
      case 0x8B: {
        size_t at = 0;
        const std::string name = argString(at);
        // An empty name returns to the running clip. A path that does not resolve leaves a null
        // target, so frame ops do nothing until the target is reset.
        target = name.empty() ? &clip : ResolveTarget(&clip, name);
        targetKeep = SharedOf(target);
        break;
      }
      case 0x8C: {
        size_t at = 0;
        if (gotoLabel(t, argString(at)) && t) t->Playing = false;
        break;
      }
      case 0x96: {  // push
        size_t at = 0;
        while (at < len) {
          const uint8_t type = arg[at++];
          switch (type) {
            case 0: push(Str(argString(at))); break;
            case 1: {
              // Four little-endian bytes hold a float, widened to a double.
              if (at + 4 > len) { at = len; break; }
              uint32_t bits = arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                              (static_cast<uint32_t>(arg[at + 3]) << 24);
              float f;
              std::memcpy(&f, &bits, 4);
              push(Num(f));
              at += 4;
              break;
            }
            case 2: { TValue v; push(v); break; }
            case 3: push(TValue{}); break;
            case 4: at += 1; push(TValue{}); break;  // registers belong to later versions
            case 5: if (at < len) push(Bool(arg[at++] != 0)); break;
            case 6: {
              if (at + 8 > len) { at = len; break; }
              uint64_t hi = 0, lo = 0;
              // The double is stored as two little-endian 32-bit halves with the high half first,
              // so it is put back together as hi << 32 | lo.
              for (int i = 0; i < 4; ++i) hi |= uint64_t{arg[at + i]} << (8 * i);
              for (int i = 0; i < 4; ++i) lo |= uint64_t{arg[at + 4 + i]} << (8 * i);
              const uint64_t bits = (hi << 32) | lo;
              double d;
              std::memcpy(&d, &bits, 8);
              push(Num(d));
              at += 8;
              break;
            }
            case 7: {
              if (at + 4 > len) { at = len; break; }
              const int32_t i = static_cast<int32_t>(arg[at] | (arg[at + 1] << 8) | (arg[at + 2] << 16) |
                                                     (static_cast<uint32_t>(arg[at + 3]) << 24));
              push(Num(i));
              at += 4;
              break;
            }
            // A one-byte index into the constant pool; an index past the pool pushes undefined.
            case 8:
              if (at < len) {
                const uint8_t i = arg[at++];
                push(i < pool.size() ? Str(pool[i]) : TValue{});
              }
              break;
            case 9:
              if (at + 2 <= len) {
                const uint16_t i = static_cast<uint16_t>(arg[at] | (arg[at + 1] << 8));
                at += 2;
                push(i < pool.size() ? Str(pool[i]) : TValue{});
              } else {
                at = len;
              }
              break;
            default:
              at = len;  // an unknown type ends the push
              break;
          }
        }
        break;
      }
      case 0x17: pop(); break;
      case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        // The right operand is popped first: pushing 7 and then 2 and subtracting gives 5.
        const double b = ToNumber(pop()), a = ToNumber(pop());
        double r = 0;
        if (op == 0x0A) r = a + b;
        else if (op == 0x0B) r = a - b;
        else if (op == 0x0C) r = a * b;
        else {
          // Before version 5, dividing by zero pushes the string "#ERROR#"; later versions give
          // infinity or NaN.
          if (b == 0 && movie_.Version < 5) {
            push(Str("#ERROR#"));
            break;
          }
          r = a / b;
        }
        push(Num(r));
        break;
      }
      case 0x0E: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a == b)); break; }
      case 0x0F: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a < b)); break; }
      case 0x10: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a != 0 && b != 0)); break; }
      case 0x11: { const double b = ToNumber(pop()), a = ToNumber(pop()); push(Bool(a != 0 || b != 0)); break; }
      case 0x12: { const double a = ToNumber(pop()); push(Bool(a == 0)); break; }
      // Compares bytewise as text, with no numeric conversion.
      case 0x13: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a == b)); break; }
      case 0x29: { const std::string b = ToString(pop()), a = ToString(pop()); push(Bool(a < b)); break; }
      case 0x14: case 0x31: push(Num(static_cast<double>(ToString(pop()).size()))); break;
      case 0x21: {
        const std::string b = ToString(pop());
        std::string a = ToString(pop());
        // Appends only as much of b as keeps the total at kMaxString.
        a.append(b, 0, kMaxString > a.size() ? kMaxString - a.size() : 0);
        push(Str(std::move(a)));
        break;
      }
      case 0x15: case 0x35: {  // substring: string, 1-based index, count
        const double count = ToNumber(pop()), index = ToNumber(pop());
        const std::string s = ToString(pop());
        if (!std::isfinite(count) || !std::isfinite(index)) { push(Str("")); break; }
        // For "hello" with index 2 and count 3, from is 1 and the result is "ell". An index of 0
        // or less starts at the first byte, and a negative or overlong count takes the rest.
        int64_t from = static_cast<int64_t>(index) - 1;
        int64_t n = static_cast<int64_t>(count);
        if (from < 0) from = 0;
        if (from >= static_cast<int64_t>(s.size())) { push(Str("")); break; }
        if (n < 0 || from + n > static_cast<int64_t>(s.size())) n = static_cast<int64_t>(s.size()) - from;
        push(Str(s.substr(static_cast<size_t>(from), static_cast<size_t>(n))));
        break;
      }
      case 0x18: {
        const double d = ToNumber(pop());
        // Truncates toward zero, so -2.7 gives -2; NaN and infinity give 0.
        push(Num(std::isfinite(d) ? std::trunc(d) : 0));
        break;
      }
      case 0x32: case 0x36: {
        const std::string s = ToString(pop());
        push(Num(s.empty() ? 0 : static_cast<uint8_t>(s[0])));
        break;
      }
      case 0x33: case 0x37: {
        const double d = ToNumber(pop());
        // Only the low eight bits are used, so 321 gives "A"; a code of 0 gives an empty string.
        const int c = std::isfinite(d) ? static_cast<int>(static_cast<int64_t>(d) & 0xFF) : 0;
        push(Str(c ? std::string(1, static_cast<char>(c)) : std::string()));
        break;
      }
      case 0x99:
        if (len >= 2) {
          // The signed 16-bit offset counts from the next record; a target outside the code ends
          // the run.
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          const int64_t to = static_cast<int64_t>(next) + off;
          if (to < 0 || to > static_cast<int64_t>(size)) { next = size; break; }
          next = static_cast<size_t>(to);
        }
        break;
      case 0x9D:
        if (len >= 2) {
          const int16_t off = static_cast<int16_t>(arg[0] | (arg[1] << 8));
          const TValue cond = pop();
          // From version 5 a string is true only if it is non-empty and does not convert to 0, so
          // "0" and "" are false.
          const bool yes = cond.T == TValue::String && movie_.Version >= 5
                               ? !cond.S.empty() && ToNumber(cond) != 0
                               : ToNumber(cond) != 0;
          if (yes) {
            const int64_t to = static_cast<int64_t>(next) + off;
            if (to < 0 || to > static_cast<int64_t>(size)) { next = size; break; }
            next = static_cast<size_t>(to);
          }
        }
        break;
      // Matches a frame by label, by a numeric value equal to its one-based number, or by decimal
      // text such as "3". Only the first match is used. Its action blocks go to pending_ with a
      // shared reference to the clip, and run later rather than here.
      case 0x9E: {  // call a frame's actions
        const TValue where = pop();
        std::string var;
        TClip* c = ResolvePathVar(t, ToString(where), var);
        if (c) {
          for (size_t f = 0; f < c->Timeline->Frames.size(); ++f) {
            const bool match = EqualNoCase(c->Timeline->Frames[f].Label, var) ||
                               (where.T == TValue::Number && static_cast<int64_t>(where.N) == static_cast<int64_t>(f) + 1) ||
                               (!var.empty() && std::to_string(f + 1) == var);
            if (!match) continue;
            for (const TSwfControl& ctl : c->Timeline->Frames[f].Controls)
              if (ctl.Kind == TSwfControl::Actions) pending_.push_back({SharedOf(c), &ctl.Data});
            break;
          }
        }
        break;
      }
      case 0x1C: {
        const std::string name = ToString(pop());
        // A null target falls back to the running clip for variable reads, and likewise for writes
        // below.
        push(GetVar(t ? t : &clip, name));
        break;
      }
      case 0x1D: {
        TValue value = pop();
        const std::string name = ToString(pop());
        SetVar(t ? t : &clip, name, value);
        break;
      }
      case 0x9A: {
        const std::string window = ToString(pop());
        const std::string url = ToString(pop());
        fsCommandOrUrl(url, window);
        break;
      }
      case 0x9F: {
        const TValue frame = pop();
        // Bit 0 of the flag byte decides whether the clip plays after the jump.
        const bool play = len >= 1 && (arg[0] & 1);
        if (!t) break;
        if (frame.T == TValue::String) {
          std::string var;
          TClip* c = ResolvePathVar(t, frame.S, var);
          bool done = false;
          if (c) {
            // A string tries a label first and then a decimal frame number, so "3" goes to index
            // 2; the play flag applies only if one of these succeeds.
            done = gotoLabel(c, var);
            if (!done) {
              char* end = nullptr;
              const long n = std::strtol(var.c_str(), &end, 10);
              if (end && *end == 0 && !var.empty()) {
                GotoClipFrame(*c, static_cast<int32_t>(n - 1));
                done = true;
              }
            }
            if (done) c->Playing = play;
          }
        } else {
          const double n = ToNumber(frame);
          if (std::isfinite(n)) {
            // Numbers are clamped to frames 1 through 65536 and made zero-based.
            GotoClipFrame(*t, static_cast<int32_t>(std::clamp(n, 1.0, 65536.0)) - 1);
            t->Playing = play;
          }
        }
        break;
      }
      case 0x20: {
        const std::string name = ToString(pop());
        target = name.empty() ? &clip : ResolveTarget(&clip, name);
        targetKeep = SharedOf(target);
        break;
      }
      case 0x22: {
        const double index = ToNumber(pop());
        const std::string path = ToString(pop());
        // An empty path means the current target; other paths resolve from it, or from the running
        // clip when it is null.
        TClip* c = path.empty() ? t : ResolveTarget(t ? t : &clip, path);
        push(std::isfinite(index) ? GetProperty(c, static_cast<int>(index)) : TValue{});
        break;
      }
      case 0x23: {
        TValue value = pop();
        const double index = ToNumber(pop());
        const std::string path = ToString(pop());
        TClip* c = path.empty() ? t : ResolveTarget(t ? t : &clip, path);
        if (std::isfinite(index)) SetProperty(c, static_cast<int>(index), value);
        break;
      }
      case 0x24: pop(); pop(); pop(); break;  // duplicating clips is not offered
      case 0x25: pop(); break;
      // Pops two values and, when the second is non-zero, four more; all of them are discarded.
      case 0x27: {
        pop();
        const double constrain = ToNumber(pop());
        if (constrain != 0) { pop(); pop(); pop(); pop(); }
        break;
      }
      case 0x28: break;
      case 0x8D: pop(); break;
      case 0x26: pop(); break;  // trace
      case 0x34: push(Num(static_cast<double>(timeMs_))); break;
      case 0x30: {
        const double n = ToNumber(pop());
        // For n of 10 the result lies from 0 to 9, using rand(); n below 1 or not finite gives 0.
        push(Num(n >= 1 && std::isfinite(n) ? static_cast<double>(std::rand() % static_cast<int64_t>(std::min(n, 2147483647.0))) : 0));
        break;
      }
      case 0x88: {
        // Each pool record replaces the previous pool: a 16-bit count, then that many
        // NUL-terminated strings.
        pool.clear();
        if (len < 2) break;
        const uint16_t count = static_cast<uint16_t>(arg[0] | (arg[1] << 8));
        size_t at = 2;
        for (uint16_t i = 0; i < count && at < len; ++i) pool.push_back(argString(at));
        break;
      }
      case 0x9B:    // a function's body follows the record: it runs when called, not here
      case 0x8E: {
        size_t at = 0;
        argString(at);
        // Skips the header: the name, a 16-bit parameter count and the parameter names. For 0x8E
        // five header bytes follow the name, and each parameter name is preceded by one extra
        // byte.
        if (op == 0x9B) {
          if (at + 2 > len) break;
          const uint16_t params = static_cast<uint16_t>(arg[at] | (arg[at + 1] << 8));
          at += 2;
          for (uint16_t i = 0; i < params && at < len; ++i) argString(at);
        } else {
          if (at + 5 > len) break;
          const uint16_t params = static_cast<uint16_t>(arg[at] | (arg[at + 1] << 8));
          at += 5;
          for (uint16_t i = 0; i < params && at < len; ++i) {
            ++at;
            argString(at);
          }
        }
        if (at + 2 > len) break;
        // The final 16 bits give the body's size, and next jumps past it.
        next = std::min(size, next + static_cast<size_t>(arg[at] | (arg[at + 1] << 8)));
        break;
      }
      case 0x94:  // with: its block is passed over with it
        if (len >= 2) next = std::min(size, next + static_cast<size_t>(arg[0] | (arg[1] << 8)));
        break;
      case 0x8F:  // try: the blocks are passed over
        // Bytes 1 to 6 hold three 16-bit block sizes, and next skips all three.
        if (len >= 7)
          next = std::min(size, next + static_cast<size_t>(arg[1] | (arg[2] << 8)) +
                                    static_cast<size_t>(arg[3] | (arg[4] << 8)) +
                                    static_cast<size_t>(arg[5] | (arg[6] << 8)));
        break;
      default:
        // Richer actions (objects, functions) are passed over.
        break;
    }
    // The jump and skip ops above have already changed next, so this assignment moves to where
    // they decided.
    pc = next;
  }
}

}  // namespace zel
