// The general commands of TZelScript: waits, variables, strings, regular expressions, scope.

#include <algorithm>
#include <climits>

#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/script/BregExpLib.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"

namespace zel {

namespace {

// "オブジェクト型以外の変数はスコープ出来ません：" (only object values can be scoped)
constexpr char kScopeNotObject[] =
    "\x83I\x83u\x83W\x83""F\x83N\x83g\x8c^\x88\xc8\x8aO\x82\xcc\x95\xcf\x90\x94\x82\xcd\x83X\x83"
    "R\x81[\x83v\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x81""F";
// "計算に失敗しました：" (calculation failed)
constexpr char kCalcFailed[] = "\x8cv\x8eZ\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""F";
// "オブジェクトのスワップに失敗しました:" (object swap failed)
constexpr char kSwapFailed[] =
    "\x83I\x83u\x83W\x83""F\x83N\x83g\x82\xcc\x83X\x83\x8f\x83""b\x83v\x82\xc9\x8e\xb8\x94s\x82"
    "\xb5\x82\xdc\x82\xb5\x82\xbd:";
// "型が異なります:" (types differ)
constexpr char kKindsDiffer[] = "\x8c^\x82\xaa\x88\xd9\x82\xc8\x82\xe8\x82\xdc\x82\xb7:";

// "書式の桁数が大きすぎます:" (format width too large)
constexpr char kFormatTooWide[] =
    "\x8f\x91\x8e\xae\x82\xcc\x8c\x85\x90\x94\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x3a";
// "文字列が長すぎます:" (string too long)
constexpr char kTooLong[] = "\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\x3a";

// The widest field "\fmt" pads to, and the longest precision.
constexpr int32_t kMaxFormatWidth = 65535;

// A short alias so that case labels read K("name"); being constexpr, each key is a compile-time
// constant the switch can use.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// These letter tests and upper-casing work on ASCII only; bytes of other characters are left as
// they are.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Steps through the text by CharLengthAt and upper-cases only single-byte characters, so the trail
// byte of a double-byte character is never altered even when it falls in the ASCII letter range.
std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    const size_t len = CharLengthAt(out, i);
    if (len == 1) out[i] = AsciiUpper(out[i]);
    i += len;
  }
  return out;
}

// Every occurrence of old replaced by new, ASCII letter case ignored, double-byte characters
// matched whole. False when the result would pass the string cap.
bool ReplaceIgnoringCase(std::string_view text, std::string_view old, std::string_view rep,
                         std::string& out) {
  // An empty search text returns the input unchanged rather than matching at every position.
  out.clear();
  if (old.empty()) {
    out = text;
    return true;
  }
  for (size_t i = 0; i < text.size();) {
    // Checked before each step so that a runaway result stops early, and the final check covers
    // the last append. On failure, out keeps the partial text, and the caller logs its size.
    if (out.size() > kMaxStringLength) return false;
    bool match = i + old.size() <= text.size();
    for (size_t k = 0; match && k < old.size(); ++k) {
      const char a = text[i + k], b = old[k];
      // Each pair of bytes is compared, and case is ignored only when the text byte is an ASCII
      // letter.
      match = a == b || (IsAsciiLetter(a) && AsciiUpper(a) == AsciiUpper(b));
    }
    if (match) {
      out += rep;
      i += old.size();
    } else {
      // On a miss the whole character is copied, so a double-byte character is never split and the
      // next match can start only at a character boundary.
      const size_t len = CharLengthAt(text, i);
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out.size() <= kMaxStringLength;
}

// A 1-based byte copy. A start below 1 becomes 1, and a count of zero or less or a start past the
// end gives an empty result. substr clips the count at the end, so "abcdef" with 3 and 10 gives
// "cdef".
std::string ByteCopy(std::string_view text, int32_t from, int32_t count) {
  if (from < 1) from = 1;
  if (count <= 0 || from > static_cast<int32_t>(text.size())) return {};
  return std::string(text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count)));
}

// Format with one argument (a string, or else an integer): "%" [index ":"] ["-"] [width]
// ["." precision] type. False where the format does not fit the argument, or (tooWide set) where
// a width or precision passes kMaxFormatWidth.
bool FormatOne(std::string_view format, const TReturnValue& arg, std::string& out, bool& tooWide) {
  // There is only argument 0, and next tracks whether it has been used. A first conversion uses
  // it, and a second conversion fails unless an index prefix such as "%0:" resets next to 0.
  tooWide = false;
  const bool isString = arg.Kind == vkString;
  int32_t next = 0;  // index of the next argument; there is only argument 0
  out.clear();
  // A "*" takes the integer argument and uses it up, and it is refused for a string or once the
  // argument is spent. Digits build a value capped at 0x7FFFFFFF, so an oversized width reports
  // tooWide instead of overflowing. When there are no digits, the value is left as it was.
  auto readNumber = [&](size_t& i, int32_t& value) -> bool {
    if (i < format.size() && format[i] == '*') {
      if (next != 0 || isString) return false;
      value = arg.Number;
      ++next;
      ++i;
      return true;
    }
    int64_t v = 0;
    bool any = false;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      v = std::min<int64_t>(v * 10 + (format[i] - '0'), 0x7FFFFFFF);
      any = true;
      ++i;
    }
    if (any) value = static_cast<int32_t>(v);
    return true;
  };
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      const size_t len = CharLengthAt(format, i);
      out.append(format.substr(i, len));
      i += len;
      continue;
    }
    ++i;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // The first number is settled by what follows it: before ":" it is the argument index, and
    // otherwise it is the width. "%5d" pads to 5, "%0:5d" selects argument 0 and then pads to 5,
    // and "%-5d" reads no first number, then takes "-" and the width.
    int32_t first = -1, width = -1, precision = -1;
    bool left = false;
    if (!readNumber(i, first)) return false;
    if (i < format.size() && format[i] == ':') {
      if (first < 0) first = 0;
      next = first;
      ++i;
      first = -1;
    }
    if (first < 0) {
      if (i < format.size() && format[i] == '-') {
        left = true;
        ++i;
      }
      if (!readNumber(i, width)) return false;
    } else {
      width = first;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A "." with no digits after it gives a precision of 0.
      precision = 0;
      if (!readNumber(i, precision)) return false;
    }
    // Checked before the type letter, so an oversized width reports tooWide even when the type
    // would also fail.
    if (width > kMaxFormatWidth || precision > kMaxFormatWidth) {
      tooWide = true;
      return false;
    }
    // The format fails when the type letter is missing or the argument has already been used.
    if (i >= format.size() || next != 0) return false;
    const char type = AsciiUpper(format[i++]);
    ++next;
    std::string piece;
    if (type == 'S') {
      if (!isString) return false;
      piece = arg.Text;
      // A precision on a string cuts it to that many bytes.
      if (precision >= 0 && static_cast<size_t>(precision) < piece.size())
        piece.resize(static_cast<size_t>(precision));
    } else if (type == 'D' || type == 'U' || type == 'X') {
      if (isString) return false;
      const int32_t n = arg.Number;
      std::string digits;
      // X prints the 32-bit pattern in upper-case hex, so -1 gives "FFFFFFFF", and U prints the
      // same bits unsigned. D formats the magnitude through int64_t so INT32_MIN does not
      // overflow, and the sign goes before the zero padding: -5 with precision 3 gives "-005".
      if (type == 'X') {
        static const char kHex[] = "0123456789ABCDEF";
        uint32_t u = static_cast<uint32_t>(n);
        do {
          digits.insert(digits.begin(), kHex[u & 15]);
          u >>= 4;
        } while (u);
      } else if (type == 'U') {
        digits = std::to_string(static_cast<uint32_t>(n));
      } else {
        digits = std::to_string(n < 0 ? -int64_t(n) : int64_t(n));
      }
      if (precision > 0 && digits.size() < static_cast<size_t>(precision))
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
      piece = (type == 'D' && n < 0 ? "-" : "") + digits;
    } else {
      return false;  // float, money and pointer formats do not take these arguments
    }
    // The width pads with spaces on the right or the left. A piece already at least that wide is
    // kept whole.
    if (width > 0 && piece.size() < static_cast<size_t>(width)) {
      const std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return true;
}

}  // namespace

// ---- Shared operations

bool TZelScript::Evaluate(std::string_view text, TReturnValue& value) {
  // The value is reset first so that a failed evaluation leaves vkNone, and the result says
  // whether a value came back. Evaluation runs at the current level, so this routine's locals are
  // visible.
  value = TReturnValue{};
  Calculator->Evaluate(text, Level(), value);
  return value.Kind != vkNone;
}

// All result setters write to the global table at level 0, whichever routine runs them.
void TZelScript::SetResultInt(std::string_view name, int32_t index, int32_t value) {
  Calculator->GlobalTable()->SetIntegerByName(name, 0, index, true, value);
}

void TZelScript::SetResultStr(std::string_view name, int32_t index, std::string_view value) {
  Calculator->GlobalTable()->SetStringByName(name, 0, index, true, value);
}

void TZelScript::SetResultObj(std::string_view name, int32_t index, std::string_view value) {
  Calculator->GlobalTable()->SetObjectByName(name, 0, index, true, value);
}

// Resets all 16 slots of each result array. Commands call this before filling results so that
// values from earlier commands do not linger.
void TZelScript::ClearResults() {
  for (int32_t i = 0; i < 16; ++i) {
    SetResultInt("ResultInt", i, 0);
    SetResultStr("ResultStr", i, "");
    SetResultObj("ResultObj", i, "");
  }
}

// Text beginning with "{" is taken literally up to its matching "}", and the nesting is counted on
// single-byte characters only. "{a{b}c}d" gives "a{b}c", and an unmatched brace takes the rest of
// the text. Any other text is evaluated and its string is used.
std::string TZelScript::ExpandText(std::string_view text) {
  if (!text.empty() && text[0] == '{') {
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t len = CharLengthAt(text, i);
      if (len == 1 && text[i] == '{') ++depth;
      if (len == 1 && text[i] == '}' && --depth == 0)
        return std::string(text.substr(1, i - 1));
      i += len;
    }
    return std::string(text.substr(1));
  }
  TReturnValue value;
  Evaluate(text, value);
  return value.Text;
}

// Skip mode, or a count below 2, holds for 2 frames. Otherwise the hold is one more than asked, so
// 5 gives 6, and INT32_MAX is kept as it is so the addition cannot overflow.
void TZelScript::HoldLines(int32_t frames) {
  if (CurrentSystemData.SkipMode || frames < 2)
    HoldFrames = 2;
  else
    HoldFrames = frames == INT32_MAX ? INT32_MAX : frames + 1;
}

// Gives the string form of an evaluated argument; IntArg below gives its number.
std::string TZelScript::TextArg(const TStringList& args, int index) {
  TReturnValue value;
  Evaluate(args[static_cast<size_t>(index)], value);
  return value.Text;
}

int32_t TZelScript::IntArg(const TStringList& args, int index) {
  TReturnValue value;
  Evaluate(args[static_cast<size_t>(index)], value);
  return value.Number;
}

// ---- The command table

bool TZelScript::GeneralCommands(int32_t key, const TStringList& args) {
  auto* routine = CurrentRoutine();
  auto labelArg = [&](int index) {
    return args[static_cast<size_t>(index)].empty() ? std::string()
                                                    : ExpandLabel(args[static_cast<size_t>(index)]);
  };
  // The written arguments of a list command, empty ones skipped.
  auto written = [&](auto&& each) {
    // Walks the arguments from index 1, bounded by both writtenCount_ and the list size, and skips
    // empty ones. Each argument keeps its own index.
    for (int32_t i = 1; i < writtenCount_ && i < static_cast<int32_t>(args.Count()); ++i)
      if (!args[static_cast<size_t>(i)].empty()) each(i, args[static_cast<size_t>(i)]);
  };
  // Searches from the innermost routine outward for one that is playing or stopped. A bare "\stop"
  // and "\play" therefore act on the nearest such routine, which need not be the current one.
  auto innermostStop = [&]() -> TScriptRoutine* {
    for (int32_t i = CallStack->Count() - 1; i >= 0; --i) {
      auto* r = CallStack->Routine(i);
      if (r->WaitKind == wkPlay || r->WaitKind == wkStop) return r;
    }
    return nullptr;
  };

  switch (key) {
    // ---- Waits
    case K("clk"): {
      SetResultInt("ResultClkInt", 0, 0);
      routine->WaitTime = IntArg(args, 1);
      // A time of 0 becomes -1 and adds the configured auto-play click time to AutoClickTimer.
      // WaitTime2 defaults to the first time.
      if (routine->WaitTime == 0) {
        routine->WaitTime = -1;
        AutoClickTimer = WrapAdd(AutoClickTimer, CurrentSystemData.Slot(ssAutoPlayClickTime));
      }
      routine->WaitTime2 = args[2].empty() ? routine->WaitTime : IntArg(args, 2);
      routine->WaitLabel = labelArg(3);
      routine->WaitKind = wkClick;
      return true;
    }
    case K("wait"):
      SetResultInt("ResultClkInt", 0, 0);
      routine->WaitTime = IntArg(args, 1);
      // A zero or negative time leaves WaitKind unchanged, so no wait happens.
      if (routine->WaitTime > 0) routine->WaitKind = wkWait;
      return true;
    case K("time"):
      SetResultInt("ResultClkInt", 0, 0);
      routine->WaitTime = IntArg(args, 1);
      routine->WaitLabel = labelArg(3);
      routine->WaitKind = wkTime;
      return true;
    case K("sndt"):
      SetResultInt("ResultClkInt", 0, 0);
      // The channel is clamped to the stream slots, so an out-of-range number waits on the first
      // or the last slot.
      routine->WaitChannel = std::clamp(IntArg(args, 1), 0, kStreamSlotCount - 1);
      routine->WaitTime = IntArg(args, 2);
      routine->WaitLabel = labelArg(3);
      routine->WaitKind = wkSoundTime;
      return true;
    case K("wav"):
      routine->WaitChannel = std::clamp(IntArg(args, 1), 0, kStreamSlotCount - 1);
      routine->WaitKind = wkWave;
      return true;
    case K("msg"):
      routine->WaitKind = wkMessage;
      return true;
    case K("btn"):
      routine->WaitTime = IntArg(args, 1);
      if (routine->WaitTime == 0) routine->WaitTime = -1;
      routine->WaitKind = wkButton;
      return true;
    case K("stop"):
      // With a label, the current routine stops and records that label and its times. Without one,
      // the nearest playing or stopped routine is set to stopped.
      if (!args[1].empty()) {
        routine->StopLabel = labelArg(1);
        routine->WaitTime = IntArg(args, 2);
        if (routine->WaitTime == 0) routine->WaitTime = -1;
        routine->WaitTime2 = args[3].empty() ? routine->WaitTime : IntArg(args, 3);
        routine->WaitKind = wkStop;
      } else if (auto* r = innermostStop()) {
        r->WaitKind = wkStop;
      }
      return true;
    case K("play"):
      if (auto* r = innermostStop()) r->WaitKind = wkPlay;
      return true;
    case K("draw"):
      HoldLines(IntArg(args, 2));
      return true;
    case K("zero"):
      DiscardFrameTime();
      return true;

    // ---- Threads and scope
    case K("thrd"): {
      const int32_t mode = IntArg(args, 1);
      // Modes 1 and 0 set requests 21 and 22. Any other mode sets no request, but the label text
      // is still stored.
      if (mode == 1) SystemRequest = 21;
      if (mode == 0) SystemRequest = 22;
      RequestText = labelArg(2);
      return true;
    }
    case K("srct"):
      Status.UseParentObjects = IntArg(args, 1);
      return true;
    case K("scp"):
      // The scope list is cleared first. Each written argument up to kScopeCount then fills slot
      // i-1 if it evaluates to a string or an object; anything else is logged and its slot stays
      // empty.
      for (auto& s : routine->ScopeList) s.clear();
      written([&](int32_t i, const std::string& arg) {
        if (i > kScopeCount) return;
        TReturnValue value;
        Evaluate(arg, value);
        if (value.Kind == vkString || value.Kind == vkObject)
          routine->ScopeList[static_cast<size_t>(i - 1)] = value.Text;
        else
          LogError(kScopeNotObject + arg);
      });
      return true;

    // ---- Variables
    case K("var"):
    case K("gvar"):
    case K("svar"): {
      // Declarations go to the calculator of the script Target() returns: locals at that script's
      // level, globals and system variables at 0. Arguments from index 2 onward are the variables.
      TZelScript& target = Target();
      const int32_t scope = key == K("var") ? vsLocal : key == K("gvar") ? vsGlobal : vsSystem;
      const int32_t level = scope == vsLocal ? target.Level() : 0;
      const std::string type = NormalizeName(args[1]);
      bool any = false;
      written([&](int32_t i, const std::string& ref) {
        if (i < 2) return;
        if (type == "int")
          any |= target.Calculator->DeclareByReference(ref, "int", 1, 255, scope, vkInteger, level);
        else if (type == "str")
          any |= target.Calculator->DeclareByReference(ref, "str", 1, 255, scope, vkString, level);
        else if (type == "obj")
          any |= target.Calculator->DeclareByReference(ref, "obj", 1, 255, scope, vkObject, level);
      });
      // When no int, str or obj declaration succeeded, including for any other type name, every
      // variable is declared again as an object kind under the given type name.
      if (!any)
        written([&](int32_t i, const std::string& ref) {
          if (i >= 2)
            target.Calculator->DeclareByReference(ref, type, 0, 253, scope, vkObject, level);
        });
      return true;
    }
    case K("del"): {
      TZelScript& target = Target();
      written([&](int32_t, const std::string& ref) {
        target.Calculator->DeleteByReference(ref, target.Level());
      });
      return true;
    }
    case K("init"): {
      TZelScript& target = Target();
      written([&](int32_t, const std::string& ref) {
        target.Calculator->ClearByReference(ref, target.Level());
      });
      return true;
    }
    case K("cal"):
      written([&](int32_t, const std::string& arg) {
        TReturnValue value;
        if (!Evaluate(arg, value)) LogError(kCalcFailed + arg);
      });
      return true;
    case K("vexs"): {
      ClearResults();
      TZelScript& target = Target();
      SetResultInt("ResultInt", 0, target.Calculator->FindVariableScope(args[1], target.Level()));
      return true;
    }
    case K("vget"): {
      // "vget" evaluates in the parent (or in this script when there is none) and assigns here,
      // while "vset" does the reverse. A value of vkNone assigns nothing.
      TZelScript& source = Parent ? *Parent : *this;
      TReturnValue value;
      source.Evaluate(args[2], value);
      if (value.Kind != vkNone) Calculator->Assign(args[1], Level(), value);
      return true;
    }
    case K("vset"): {
      TReturnValue value;
      Evaluate(args[2], value);
      TZelScript& target = Parent ? *Parent : *this;
      if (value.Kind != vkNone) target.Calculator->Assign(args[1], target.Level(), value);
      return true;
    }
    case K("swap"): {
      TReturnValue a, b;
      // Integers and strings are exchanged by two assignments. Objects go through
      // Services->SwapObjects, and a swap of an object with itself is refused. Differing kinds are
      // logged, and other matching kinds do nothing.
      Calculator->ResolveOperand(args[1], Level(), a);
      Calculator->ResolveOperand(args[2], Level(), b);
      if (a.Kind != b.Kind) {
        LogError(kKindsDiffer + args[1]);
      } else if (a.Kind == vkInteger || a.Kind == vkString) {
        Calculator->Assign(args[1], Level(), b);
        Calculator->Assign(args[2], Level(), a);
      } else if (a.Kind == vkObject) {
        if (a.Text == b.Text || !Services->SwapObjects(*this, a.Text, b.Text))
          LogError(kSwapFailed + args[1] + "/" + args[2]);
      }
      return true;
    }
    case K("fobj"): {
      ClearResults();
      TZelScript& target = Target();
      const std::string text = TextArg(args, 1);
      TReturnValue value;
      // The evaluated text is handed to ResolveOperand as a token. ResultObj is filled only when
      // the result is an object that Services can find.
      value.Kind = vkToken;
      value.Text = text;
      target.Calculator->ResolveOperand(text, target.Level(), value);
      int32_t type = 0;
      std::string tag;
      if (value.Kind == vkObject && Services->FindObject(target, value.Text, type, tag))
        SetResultObj("ResultObj", 0, value.Text);
      return true;
    }
    case K("fexs"): {
      ClearResults();
      // When a path is found, ResultInt is set to 1 and ResultStr to the resolved path. Otherwise
      // the cleared results remain.
      const std::string found = Target().Paths->ResolvePath(TextArg(args, 1), false, false);
      if (!found.empty()) {
        SetResultInt("ResultInt", 0, 1);
        SetResultStr("ResultStr", 0, found);
      }
      return true;
    }
    case K("lexs"): {
      ClearResults();
      const std::string label = labelArg(1);
      if (Target().Reader->FindLabel(label) >= 0) SetResultInt("ResultInt", 0, 1);
      return true;
    }

    // ---- Strings
    case K("len"):
      ClearResults();
      // "len" counts characters through MbcsLength, while "hlen" counts bytes.
      SetResultInt("ResultInt", 0, MbcsLength(TextArg(args, 1)));
      return true;
    case K("hlen"):
      ClearResults();
      SetResultInt("ResultInt", 0, static_cast<int32_t>(TextArg(args, 1).size()));
      return true;
    case K("pos"):
    case K("hpos"): {
      // Both texts pass through NormalizeName, the same function "lowc" uses, before searching.
      // "hpos" gives a 1-based byte offset, or 0 when the substring is empty or absent.
      const std::string sub = NormalizeName(TextArg(args, 1));
      const std::string text = NormalizeName(TextArg(args, 2));
      ClearResults();
      int32_t at = 0;
      if (key == K("pos")) {
        at = MbcsPos(sub, text);
      } else if (!sub.empty()) {
        const size_t p = text.find(sub);
        at = p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1;
      }
      SetResultInt("ResultInt", 0, at);
      return true;
    }
    case K("cpy"):
    case K("copy"):
      // Unlike most string commands, the copy commands do not clear the other results first.
      SetResultStr("ResultStr", 0, MbcsCopy(TextArg(args, 1), IntArg(args, 2), IntArg(args, 3)));
      return true;
    case K("hcpy"):
      SetResultStr("ResultStr", 0, ByteCopy(TextArg(args, 1), IntArg(args, 2), IntArg(args, 3)));
      return true;
    case K("upc"):
      SetResultStr("ResultStr", 0, UpperCase(TextArg(args, 1)));
      return true;
    case K("lowc"):
      SetResultStr("ResultStr", 0, NormalizeName(TextArg(args, 1)));
      return true;
    case K("zenc"):
      SetResultStr("ResultStr", 0, ToFullWidth(TextArg(args, 1)));
      return true;
    case K("hanc"):
      SetResultStr("ResultStr", 0, ToHalfWidth(TextArg(args, 1)));
      return true;
    case K("trim"):
      SetResultStr("ResultStr", 0, TrimText(TextArg(args, 1)));
      return true;
    case K("rep"): {
      std::string out;
      // When the result would pass the cap, ResultStr is left untouched and the length reached is
      // logged.
      if (ReplaceIgnoringCase(TextArg(args, 1), TextArg(args, 2), TextArg(args, 3), out))
        SetResultStr("ResultStr", 0, out);
      else
        LogError(kTooLong + std::to_string(out.size()));
      return true;
    }
    case K("div"): {
      const std::string separator = TextArg(args, 1);
      const std::string text = TextArg(args, 2);
      const bool blanks = IntArg(args, 3) == 1;
      // ResultInt holds the full piece count even above 16, but only the first 16 pieces reach
      // ResultStr.
      TStringList pieces = SplitFields(separator, text, blanks, 0, true);
      ClearResults();
      SetResultInt("ResultInt", 0, static_cast<int32_t>(pieces.Count()));
      for (size_t i = 0; i < pieces.Count() && i < 16; ++i)
        SetResultStr("ResultStr", static_cast<int32_t>(i), pieces[i]);
      return true;
    }
    case K("fmt"): {
      std::string whole;
      // Up to four format/value pairs in arguments 1 to 8 are each formatted alone and joined. A
      // pair that fails is dropped, and only a failure from excessive width is logged.
      for (int pair = 0; pair < 4; ++pair) {
        const int at = 1 + pair * 2;
        if (args[static_cast<size_t>(at)].empty()) continue;
        const std::string format = TextArg(args, at);
        if (format.empty()) continue;
        TReturnValue value;
        Evaluate(args[static_cast<size_t>(at + 1)], value);
        std::string piece;
        bool tooWide = false;
        if (FormatOne(format, value, piece, tooWide))
          whole += piece;
        else if (tooWide)
          LogError(kFormatTooWide + format);
      }
      ClearResults();
      SetResultStr("ResultStr", 0, whole);
      return true;
    }

    // ---- Regular expressions
    case K("bmat"):
    case K("bspl"): {
      // The pattern goes through ExpandText, so a braced pattern is used literally and any other
      // is evaluated. The results are laid out as in "div".
      const std::string pattern = ExpandText(args[1]);
      const std::string text = TextArg(args, 2);
      TStringList list = BRegMatchList(pattern, text);
      ClearResults();
      SetResultInt("ResultInt", 0, static_cast<int32_t>(list.Count()));
      for (size_t i = 0; i < list.Count() && i < 16; ++i)
        SetResultStr("ResultStr", static_cast<int32_t>(i), list[i]);
      return true;
    }
    case K("bsub"):
    case K("btra"): {
      const std::string pattern = ExpandText(args[1]);
      const std::string text = TextArg(args, 2);
      SetResultStr("ResultStr", 0, key == K("bsub") ? BRegSubstitute(pattern, text)
                                                    : BRegTranslate(pattern, text));
      return true;
    }

    // These commands are accepted and do nothing.
    case K("ddlg"):
    case K("dbrk"):
    case K("dout"):
      return true;
    // Unknown keys return false so the caller can try its other command tables.
    default:
      return false;
  }
}

}  // namespace zel
