/*
 * Holds the command tables of the tool objects: math, string list, misc, file, clipboard and
 * input. It also defines ScriptWritePath, which decides where a script-named file may be written.
 * The "gsf" row records each special folder it reports in a mutex-guarded set. ScriptWritePath
 * then resolves names that begin with one of those folders below it. The list and file entry
 * points cast the object to the matching data type and hand its inner list or file to
 * RunCommandRows, or null when the cast fails. Failures are reported through LogError, with the
 * command's name at the front of the message.
 */
#include "engine/script/ZelToolCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <tuple>

#include "base/Codecs.h"
#include "base/Constants.h"
#include "base/Numbers.h"
#include "base/Random.h"
#include "base/TextRoutines.h"
#include "base/UniqueId.h"
#include "engine/input/InputDevice.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/script/ZelCommandRows.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/shell/DllSystemInfo.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MathTables.h"
#include "platform/Clipboard.h"
#include "platform/DiskNames.h"
#include "platform/EngineFolder.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

// Turns a command name into the packed key that each row is listed under.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "\fout:指定されたファイルが見つかりません"
constexpr char kFoutNotFound[] = "\\fout:\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// "\l:ファイルの読み込みに失敗："
constexpr char kLoadFailedFile[] = "\\l:\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x81" "F";
// "\s:範囲外の行にアクセスしました："
constexpr char kSetOutOfRange[] = "\\s:\x94\xcd\x88\xcd\x8aO\x82\xcc\x8ds\x82\xc9\x83" "A\x83N\x83Z\x83X\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "F";
// "\?s:範囲外の行にアクセスしました："
constexpr char kQueryLineOutOfRange[] = "\\?s:\x94\xcd\x88\xcd\x8aO\x82\xcc\x8ds\x82\xc9\x83" "A\x83N\x83Z\x83X\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "F";
// "\?n:範囲外の行にアクセスしました："
constexpr char kQueryNameOutOfRange[] = "\\?n:\x94\xcd\x88\xcd\x8aO\x82\xcc\x8ds\x82\xc9\x83" "A\x83N\x83Z\x83X\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "F";
// "\asn:オブジェクトが存在しません："
constexpr char kAssignMissing[] = "\\asn:\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "F";
// "\asn:異なるオブジェクトはAssignできません："
constexpr char kAssignOtherKind[] = "\\asn:\x88\xd9\x82\xc8\x82\xe9\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xcd" "Assign\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81" "F";
// "計算結果が数値になりません："
constexpr char kNotANumber[] = "\x8cv\x8eZ\x8c\x8b\x89\xca\x82\xaa\x90\x94\x92l\x82\xc9\x82\xc8\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "F";
// "\c:行数が大きすぎます："
constexpr char kTooManyLines[] = "\\c:\x8ds\x90\x94\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81" "F";

// Clipboard texts and list lines beyond this are cut, as script strings are.
constexpr size_t kClipboardTextLimit = 65535;
// The most lines "\c" of a list may ask for.
constexpr int32_t kListLineLimit = 4194304;

// 64-bit decimal (or "$" hexadecimal) reading of a text, low 32 bits; 0 when it is not a number.
int32_t TextNumber(std::string_view text) {
  // Accepts leading blanks and tabs, one sign and an optional "$". Any other character, trailing
  // spaces included, makes the result 0. For example, "-1" becomes 2^64-1, whose low 32 bits give
  // -1, and "4294967297" keeps its low bits and gives 1.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // A text made only of blanks, a sign or "$" gives 0.
  if (i >= text.size()) return 0;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (hex && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (hex && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return 0;
    const uint64_t next = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Dividing back recovers v only when the multiplication did not wrap.
    if (next / (hex ? 16 : 10) != v) return 0;  // beyond 64 bits
    v = next;
  }
  // In decimal, 2^63 is allowed only with a minus sign, matching the int64 range. Hex text skips
  // this check, so "$FFFFFFFFFFFFFFFF" gives -1.
  if (!hex && v > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) return 0;
  // Negation in unsigned arithmetic gives the two's-complement bits without signed overflow.
  if (negative) v = 0 - v;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// A result of a floating computation as a script integer: rounded to 64 bits and wrapped to
// 32 as the integer arithmetic wraps; false for a result that is not a finite number there.
bool RoundedResult(double v, int32_t& out) {
  if (!std::isfinite(v)) return false;
  // nearbyint rounds with the current rounding mode, which by default sends halves to even, so 2.5
  // becomes 2.
  const double r = std::nearbyint(v);
  // Values outside the int64 range are refused, because converting them to int64_t would be
  // undefined.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  // Keeps the low 32 bits, so 4294967296.0 gives 0 and 3e9 gives -1294967296.
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r))));
  return true;
}

// ---- "math"

using TMath = TRowCall<TZelObjectDataCustom>;

// When the value cannot be converted, an error naming the raw command is logged and result 0 is
// left untouched.
void Computed(TMath& x, double v) {
  int32_t result = 0;
  if (RoundedResult(v, result)) {
    x.Int(0, result);
  } else {
    LogError(std::string(kNotANumber) + x.Raw(0));
  }
}

const TCommandRow<TZelObjectDataCustom> kMathCommands[] = {
    {K("rnd"), true,
     [](TMath& x) { x.Int(0, x.a.Written(1) ? RandomBelow(x.a.Int(1)) : RandomBelow(0x00FFFFFF)); }},
    {K("sin"), true,
     [](TMath& x) { x.Int(0, int32_t(RoundHalfEven(TableSin(x.a.Int(1) / 1000.0) * 1000))); }},
    {K("cos"), true,
     [](TMath& x) { x.Int(0, int32_t(RoundHalfEven(TableCos(x.a.Int(1) / 1000.0) * 1000))); }},
    {K("tan"), true, [](TMath& x) { Computed(x, std::tan(x.a.Int(1) / 1000.0) * 1000); }},
    {K("atan"), true,
     [](TMath& x) {
       // atan2 gets the two integers as they are, and only its result is scaled by 1000.
       x.Int(0, int32_t(RoundHalfEven(TableAtan2(x.a.Int(1), x.a.Int(2)) * 1000)));
     }},
    {K("sqr"), true, [](TMath& x) { x.Int(0, WrapMul(x.a.Int(1), x.a.Int(1))); }},
    {K("sqrt"), true, [](TMath& x) { Computed(x, std::sqrt(double(x.a.Int(1)))); }},
    {K("abs"), true,
     [](TMath& x) {
       // WrapNeg is used so that negating INT32_MIN goes through the wrapping helper rather than
       // plain negation.
       const int32_t a = x.a.Int(1);
       x.Int(0, a < 0 ? WrapNeg(a) : a);
     }},
    {K("pow"), true,
     [](TMath& x) { Computed(x, std::pow(double(x.a.Int(1)), double(x.a.Int(2)))); }},
    {K("min"), true,
     [](TMath& x) {
       // Argument 1 is always taken; later arguments count only where they were written.
       int32_t v = x.a.Int(1);
       for (size_t i = 2; i < x.a.args.Count(); ++i)
         if (x.a.Written(i)) v = std::min(v, x.a.Int(i));
       x.Int(0, v);
     }},
    {K("max"), true,
     [](TMath& x) {
       int32_t v = x.a.Int(1);
       for (size_t i = 2; i < x.a.args.Count(); ++i)
         if (x.a.Written(i)) v = std::max(v, x.a.Int(i));
       x.Int(0, v);
     }},
};

// ---- "list"

using TList = TRowCall<TStringList>;

// A negative index is refused before the cast to size_t, where it would turn into a huge value.
bool InRange(const TStringList& list, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < list.Count();
}

// Yields the list inside a named string-list object, or null when the object is missing or of
// another kind.
TStringList* ListOf(TObjectCommand& c, const std::string& name) {
  TZelObjectManager* objects = c.Target.ObjectManager.get();
  auto* list = dynamic_cast<TZelObjectDataStringList*>(objects ? objects->Find(name) : nullptr);
  return list ? &list->List : nullptr;
}

// The sort is stable and folds only A to Z, comparing bytes as unsigned. So "b", "A", "a" become
// "A", "a", "b", and bytes of 0x80 and above sort after all ASCII.
void SortLines(TStringList& list) {
  std::vector<std::string> lines = list.Lines();
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
          auto lower = [](char ch) {
            return static_cast<uint8_t>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
          };
          return lower(x) < lower(y);
        });
  });
  list.Clear();
  for (std::string& line : lines) list.Add(std::move(line));
}

// Puts the separator only between lines, so an empty list gives "" and one line gives that line
// alone.
std::string JoinLines(const TStringList& list, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < list.Count(); ++i) {
    if (i) text += separator;
    text += list[i];
  }
  return text;
}

// Lines as a file or the clipboard hold them: each followed by a line break.
std::string ListText(const TStringList& list) { return list.Text(); }

void WriteTextFile(std::string_view name, const std::string& text) {
  // An empty path means the name is not allowed to be written. A warning is logged and nothing is
  // written.
  const std::filesystem::path path = ScriptWritePath(name);
  if (path.empty()) {
    WriteErrorLog("[WARNING]:a script may not write \"" + std::string(name) +
                  "\": only below the engine folder or a special folder");
    return;
  }
  WriteFileAtomic(path, text);  // write errors are ignored
}

const TCommandRow<TStringList> kListCommands[] = {
    {K("a"), false, [](TList& x) { x.target.Add(x.a.Text(1)); }},
    {K("aa"), false,
     [](TList& x) {
       // An index equal to Count appends. An index outside 0 to Count is ignored without an error.
       const int32_t i = x.a.Int(1);
       if (i >= 0 && static_cast<size_t>(i) <= x.target.Count())
         x.target.Insert(static_cast<size_t>(i), x.a.Text(2));
     }},
    {K("ad"), false,
     [](TList& x) {
       // Each of the two options is on only when its argument is exactly 1.
       const TStringList fields = SplitFields(x.a.Text(1), x.a.Text(2), x.a.Int(3) == 1,
                                              x.a.Int(4) == 1 ? 1 : 0, false);
       for (size_t i = 0; i < fields.Count(); ++i) x.target.Add(fields[i]);
     }},
    {K("c"), false,
     [](TList& x) {
       // A negative count is treated as 0. Above kListLineLimit an error is logged and the list is
       // left as it is. Otherwise lines are removed from the end or empty lines are appended until
       // Count matches.
       const int32_t count = std::max(0, x.a.Int(1));
       if (count > kListLineLimit) {
         LogError(std::string(kTooManyLines) + x.Raw(1));
         return;
       }
       while (x.target.Count() > static_cast<size_t>(count)) x.target.Delete(x.target.Count() - 1);
       while (x.target.Count() < static_cast<size_t>(count)) x.target.Add("");
     }},
    {K("d"), false,
     [](TList& x) {
       // On an empty list "d" does nothing.
       if (x.target.Count()) x.target.Delete(x.target.Count() - 1);
     }},
    {K("dd"), false,
     [](TList& x) {
       const int32_t i = x.a.Int(1);
       if (InRange(x.target, i)) x.target.Delete(static_cast<size_t>(i));
     }},
    {K("i"), false, [](TList& x) { x.target.Clear(); }},
    {K("l"), false,
     [](TList& x) {
       // When the file name is empty or the file cannot be opened, an error is logged and the list
       // keeps its lines. Otherwise the list is cleared before loading.
       const std::string name = x.a.File(1);
       std::unique_ptr<TMemoryStream> stream = name.empty() ? nullptr : OpenGameFile(name);
       if (!stream) {
         LogError(std::string(kLoadFailedFile) + x.a.Text(1));
         return;
       }
       x.target.Clear();
       x.target.LoadFromStream(*stream);
     }},
    {K("s"), false,
     [](TList& x) {
       const int32_t i = x.a.Int(1);
       if (!InRange(x.target, i)) {
         LogError(std::string(kSetOutOfRange) + x.Raw(1));
         return;
       }
       x.target[static_cast<size_t>(i)] = x.a.Text(2);
     }},
    {K("sw"), false,
     [](TList& x) {
       // The swap happens only when both indexes are in range and differ; otherwise nothing
       // changes.
       const int32_t i = x.a.Int(1), j = x.a.Int(2);
       if (InRange(x.target, i) && InRange(x.target, j) && i != j) {
         std::string first = x.target[static_cast<size_t>(i)];
         x.target[static_cast<size_t>(i)] = x.target[static_cast<size_t>(j)];
         x.target[static_cast<size_t>(j)] = std::move(first);
       }
     }},
    {K("sort"), false, [](TList& x) { SortLines(x.target); }},
    {K("stf"), false, [](TList& x) { WriteTextFile(x.a.Text(1), ListText(x.target)); }},
    {K("asn"), false,
     [](TList& x) {
       // A missing object and an object of another kind give different errors. Assigning a list to
       // itself is skipped.
       const std::string name = x.a.Text(1);
       TZelObjectManager* objects = x.c.Target.ObjectManager.get();
       TZelObjectDataCustom* object = objects ? objects->Find(name) : nullptr;
       if (!object) {
         LogError(std::string(kAssignMissing) + x.Raw(1));
         return;
       }
       auto* other = dynamic_cast<TZelObjectDataStringList*>(object);
       if (!other) {
         LogError(std::string(kAssignOtherKind) + x.Raw(1));
         return;
       }
       if (&other->List != &x.target) {
         TStringList copy = other->List;
         x.target = std::move(copy);
       }
     }},
    {K("v"), false,
     [](TList& x) {
       // Both arguments are looked up as names in this list. The value stored under argument 1
       // becomes the key, and the value stored under argument 2 becomes what is set.
       const std::string key = x.target.Value(x.a.Text(1));
       const std::string value = x.target.Value(x.a.Text(2));
       x.target.SetValue(key, value);
     }},
    {K("?c"), true, [](TList& x) { x.Int(0, static_cast<int32_t>(x.target.Count())); }},
    {K("?s"), true,
     [](TList& x) {
       // The line is returned as text and as its TextNumber reading, which is 0 when the line is
       // not a number.
       const int32_t i = x.a.Int(1);
       if (!InRange(x.target, i)) {
         LogError(std::string(kQueryLineOutOfRange) + x.Raw(1));
         return;
       }
       const std::string& line = x.target[static_cast<size_t>(i)];
       x.Str(0, line);
       x.Int(0, TextNumber(line));
     }},
    {K("?n"), true,
     [](TList& x) {
       const int32_t i = x.a.Int(1);
       if (!InRange(x.target, i)) {
         LogError(std::string(kQueryNameOutOfRange) + x.Raw(1));
         return;
       }
       x.Str(0, TStringList::NameOf(x.target[static_cast<size_t>(i)]));
     }},
    {K("?v"), true,
     [](TList& x) {
       // A missing name gives whatever Value returns, with TextNumber applied to it.
       const std::string value = x.target.Value(x.a.Text(1));
       x.Str(0, value);
       x.Int(0, TextNumber(value));
     }},
    {K("txt"), true, [](TList& x) { x.Str(0, JoinLines(x.target, x.a.Text(1))); }},
    {K("idx"), true, [](TList& x) { x.Int(0, x.target.IndexOf(x.a.Text(1))); }},
    {K("idxn"), true, [](TList& x) { x.Int(0, x.target.IndexOfName(x.a.Text(1))); }},
};

// ---- "misc"

using TMisc = TRowCall<TZelObjectDataCustom>;

// Position of the last single-byte character of the set, or npos; double-byte characters are
// stepped over whole, so a trail byte 0x5C is never taken for a separator.
size_t LastOf(std::string_view name, std::string_view set) {
  // A character longer than one byte is skipped whole. For example, in "a\\b.txt" with the set
  // ".\\:" the result is 4, the position of the dot.
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < name.size();) {
    const size_t len = CharLengthAt(name, i);
    if (len == 1 && set.find(name[i]) != std::string_view::npos) found = i;
    i += len;
  }
  return found;
}

// Only the last separator of the set counts. "a.b.txt" gives ".txt", while "dir.x\\file" gives ""
// because the backslash comes after the dot.
std::string ExtensionOf(std::string_view name) {
  const size_t i = LastOf(name, ".\\:");
  return i != std::string_view::npos && name[i] == '.' ? std::string(name.substr(i)) : "";
}

// The new extension is appended exactly as given, so "a.txt" with ".bmp" gives "a.bmp", and a name
// with no dot simply gains ".bmp".
std::string ChangeExtension(std::string_view name, std::string_view extension) {
  const size_t i = LastOf(name, ".\\:");
  const size_t end = i != std::string_view::npos && name[i] == '.' ? i : name.size();
  return std::string(name.substr(0, end)) + std::string(extension);
}

// Guards the set of reported folders, which "gsf" writes and ScriptWritePath reads.
std::mutex reportedMutex;
std::set<std::string>& ReportedFolders() {
  // A function-local static, so the set is built on first use.
  static std::set<std::string> folders;
  return folders;
}

// Both paths are made canonical and compared part by part. So "/e/folder2" is not inside
// "/e/folder", and the folder itself is not inside itself, because r must have a part left over.
bool InsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
  if (ec || real.empty() || base.empty()) return false;
  auto r = real.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++r)
    if (r == real.end() || *r != *b) return false;
  return r != real.end();
}

// Kinds of files a desktop opener would run rather than show.
bool LaunchesPrograms(const std::filesystem::path& path) {
  // Matching is by lowercased extension first.
  static const char* const kLaunching[] = {
      ".desktop", ".sh", ".bash", ".zsh", ".csh", ".run", ".bin", ".appimage", ".exe", ".com",
      ".bat", ".cmd", ".msi", ".jar", ".py", ".pl", ".rb", ".js", ".vbs", ".ps1", ".scr",
      ".lnk", ".deb", ".rpm", ".flatpakref", ".flatpak", ".snap", ".elf", ".so", ".x86_64"};
  std::string extension = path.extension().string();
  for (char& ch : extension) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  for (const char* e : kLaunching)
    if (extension == e) return true;
  struct stat st {};
  // A path that cannot be checked or is not a regular file is treated as launching, and so is any
  // file with an execute bit set.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// "\exct": web and mail addresses, and documents below the engine folder, go to the desktop's
// opener without parameters; nothing else is started.
void OpenForScript(const std::string& target) {
  // The address prefixes are tested on the NormalizeName form of the target, while the desktop
  // opener gets the original text.
  const std::string lower = NormalizeName(target);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
      lower.rfind("mailto:", 0) == 0) {
    OpenWithDesktop(ToUtf8(target));
    return;
  }
  const std::filesystem::path path = ResolveDiskName(target);
  // Any other target must resolve to a path below the engine folder that does not launch a
  // program; otherwise a warning is logged and nothing opens.
  if (path.empty() || !InsideFolder(path, EngineFolder()) || LaunchesPrograms(path)) {
    WriteErrorLog("[WARNING]:\\exct opens only web and mail addresses and documents below the "
                  "engine folder: \"" + target + "\"");
    return;
  }
  std::error_code ec;
  // The document is opened through a file URL of its canonical path.
  OpenWithDesktop("file://" + std::filesystem::weakly_canonical(path, ec).string());
}

// Megabytes of the byte counts "\info" reports.
bool ReportsBytes(const std::string& key) {
  // The key is matched by substring after NormalizeName, so any key that contains one of these
  // words is converted.
  const std::string k = NormalizeName(key);
  for (const char* word : {"mem,avail", "mem,total", "drive,avail", "drive,total"})
    if (k.find(word) != std::string::npos) return true;
  return false;
}

const TCommandRow<TZelObjectDataCustom> kMiscCommands[] = {
    {K("id"), true, [](TMisc& x) { x.Str(0, NewUniqueId()); }},
    {K("crc"), true,
     [](TMisc& x) {
       const std::string text = x.a.Text(1);
       x.Str(0, Crc16Hex(text.data(), text.size()));
     }},
    {K("gcd"), true,
     [](TMisc& x) {
       std::error_code ec;
       // The current folder is converted from UTF-8. If that fails the result is just "\\";
       // otherwise a backslash is always appended.
       const auto folder = FromUtf8(std::filesystem::current_path(ec).string());
       x.Str(0, (folder ? *folder : std::string()) + "\\");
     }},
    {K("cfe"), true, [](TMisc& x) { x.Str(0, ChangeExtension(x.a.Text(1), x.a.Text(2))); }},
    {K("efe"), true, [](TMisc& x) { x.Str(0, ExtensionOf(x.a.Text(1))); }},
    {K("efn"), true,
     [](TMisc& x) {
       // Takes the part after the last backslash or colon, or the whole name when there is
       // neither.
       const std::string name = x.a.Text(1);
       const size_t i = LastOf(name, "\\:");
       x.Str(0, i == std::string::npos ? name : name.substr(i + 1));
     }},
    {K("exp"), true,
     [](TMisc& x) {
       // Takes the folder part including its last separator, or "" when there is no separator.
       const std::string name = x.a.Text(1);
       const size_t i = LastOf(name, "\\:");
       x.Str(0, i == std::string::npos ? std::string() : name.substr(0, i + 1));
     }},
    {K("gfe"), true,
     [](TMisc& x) {
       // The name goes through ScriptWritePath, so a name outside the writable area reports 0 even
       // if the file exists.
       const std::filesystem::path path = ScriptWritePath(x.a.Text(1));
       std::error_code ec;
       x.Int(0, !path.empty() && std::filesystem::is_regular_file(path, ec) ? 1 : 0);
     }},
    {K("gsf"), true,
     [](TMisc& x) {
       // Each non-empty folder is recorded with its trailing backslash, as a prefix for
       // ScriptWritePath. An empty folder still returns "\\".
       const std::string folder = TZelScript::SpecialFolderPath(x.a.Int(1));
       if (!folder.empty()) {
         std::lock_guard<std::mutex> lock(reportedMutex);
         ReportedFolders().insert(folder + "\\");
       }
       x.Str(0, folder + "\\");
     }},
    {K("tgt"), true,
     [](TMisc& x) {
       // Milliseconds of the steady clock, from an unspecified start, kept to their low 32 bits,
       // so the value wraps about every 49.7 days.
       const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
           std::chrono::steady_clock::now().time_since_epoch());
       x.Int(0, static_cast<int32_t>(static_cast<uint32_t>(ms.count())));
     }},
    {K("code"), true,
     [](TMisc& x) {
       // A non-zero second argument runs the two steps of the zero case in reverse order: the hex
       // text is decoded first, then unscrambled.
       const std::string text = x.a.Text(1);
       if (x.a.Int(2) != 0)
         x.Str(0, ScrambleString(HexCode(text, true), true, kScriptCodeKey));
       else
         x.Str(0, HexCode(ScrambleString(text, false, kScriptCodeKey), false));
     }},
    {K("ptof"), false,
     [](TMisc& x) {
       // Copies a game file's bytes unchanged to a file name from the script. The write goes
       // through WriteTextFile, so the same path rules apply.
       const std::string name = x.a.File(1);
       std::unique_ptr<TMemoryStream> stream = name.empty() ? nullptr : OpenGameFile(name);
       if (!stream) {
         LogError(kFoutNotFound);
         return;
       }
       const Bytes bytes = stream->TakeData();
       WriteTextFile(x.a.Text(2), std::string(bytes.begin(), bytes.end()));
     }},
    {K("glpk"), true, [](TMisc& x) { x.Int(0, IsPackSlotOpen(x.a.Int(1)) ? 1 : 0); }},
    {K("info"), true,
     [](TMisc& x) {
       const std::string key = x.a.Text(1);
       // Without the system-info library loaded, every answer is empty.
       std::string answer = SystemInfoDll ? SystemInfoDll->Query(key) : std::string();
       if (ReportsBytes(key)) {
         uint64_t bytes = 0;
         // Only leading digits are read. For example, "2147483648" bytes become 2048 megabytes,
         // and an answer with no leading digit becomes "0".
         for (char ch : answer) {
           if (ch < '0' || ch > '9') break;
           bytes = bytes * 10 + static_cast<uint64_t>(ch - '0');
         }
         answer = std::to_string(bytes / 1024 / 1024);
       }
       x.Str(0, answer);
     }},
    {K("exct"), false, [](TMisc& x) { OpenForScript(x.a.Text(1)); }},
};

// ---- "file"

using TFile = TRowCall<TFileIOLib>;

const TCommandRow<TFileIOLib> kFileCommands[] = {
    {K("i"), false, [](TFile& x) { x.target.Clear(); }},
    {K("l"), false,
     [](TFile& x) {
       // An empty name or a failed load logs an error naming the text the script gave.
       const std::string name = x.a.File(1);
       if (name.empty() || !x.target.LoadFile(name))
         LogError(std::string(kLoadFailedFile) + x.a.Text(1));
     }},
    {K("c"), true, [](TFile& x) { x.Int(0, static_cast<int32_t>(x.target.Lines().Count())); }},
    {K("g"), true,
     [](TFile& x) {
       // The value is returned as text and as its TextNumber reading.
       const std::string value = x.target.GetValue(x.a.Text(1));
       x.Str(0, value);
       x.Int(0, TextNumber(value));
     }},
    {K("gl"), true,
     [](TFile& x) {
       const std::string line = x.target.GetLine(x.a.Int(1));
       x.Str(0, line);
       x.Int(0, TextNumber(line));
     }},
    {K("?l"), true, [](TFile& x) { x.Str(0, x.target.FileName()); }},
};

// ---- "clip"

using TClip = TRowCall<TZelObjectDataCustom>;

std::string ClipboardText() {
  // The clipboard text is converted from UTF-8; when the conversion fails, the text is treated as
  // empty.
  auto text = FromUtf8(ClipboardTextUtf8());
  std::string bytes = text ? *text : std::string();
  if (bytes.size() > kClipboardTextLimit) {
    size_t cut = 0;
    // The cut works like Short: 65534 bytes followed by a two-byte character stop at 65534.
    for (size_t i = 0; i < kClipboardTextLimit;) {  // never half a character
      const size_t len = CharLengthAt(bytes, i);
      if (i + len > kClipboardTextLimit) break;
      i += len;
      cut = i;
    }
    bytes.resize(cut);
  }
  return bytes;
}

void PutText(const std::string& text) { SetClipboardTextUtf8(ToUtf8(text)); }

const TCommandRow<TZelObjectDataCustom> kClipboardCommands[] = {
    {K("cb"), false,
     [](TClip& x) {
       // When the file cannot be opened or decoded, the row returns without reporting anything.
       // The image format is chosen from the file name's extension.
       const std::string name = x.a.File(1);
       std::unique_ptr<TMemoryStream> stream = name.empty() ? nullptr : OpenGameFile(name);
       TARGB8888 image;
       if (!stream || !image.LoadByExtension(stream.get(), name)) return;
       if (TBitmap* bitmap = image.Bitmap())
         SetClipboardImage(bitmap->Width(), bitmap->Height(), bitmap->Pixels());
     }},
    {K("ci"), false, [](TClip&) {}},
    {K("cl"), false,
     [](TClip& x) {
       // Copies the named list as text, each line followed by a break. A missing list leaves the
       // clipboard unchanged.
       if (TStringList* list = ListOf(x.c, x.a.Text(1))) PutText(ListText(*list));
     }},
    {K("pl"), false,
     [](TClip& x) {
       // The list's text is replaced only when both the list and clipboard text exist.
       TStringList* list = ListOf(x.c, x.a.Text(1));
       if (list && ClipboardHasText()) list->SetText(ClipboardText());
     }},
    {K("ct"), false, [](TClip& x) { PutText(x.a.Text(1)); }},
    {K("gt"), true,
     [](TClip& x) { x.Int(0, ClipboardHasImage() ? 2 : ClipboardHasText() ? 1 : 0); }},
    {K("pt"), true, [](TClip& x) { x.Str(0, ClipboardHasText() ? ClipboardText() : ""); }},
};

// ---- "inp"

using TInp = TRowCall<TZelScript>;

TInput* InputOf(TInp& x) { return x.c.Thread.Shared.Input; }

// The first clicked object of the type in creation order: its countdown is taken and its name
// and user values become the results.
template <typename TObject, typename F>
void TakeClicked(TInp& x, uint8_t typeCode, F&& parts) {
  // Objects are scanned by index, and both the cast and the type code must match. Zeroing the
  // countdown makes each click count once. Results are cleared before the name and four user
  // values are written. When nothing was clicked, the results stay as they were.
  TZelObjectManager* objects = x.c.Target.ObjectManager.get();
  for (int32_t i = 0; objects && i < objects->Count(); ++i) {
    TZelObjectDataCustom* object = objects->Object(i);
    auto* typed = dynamic_cast<TObject*>(object);
    if (!typed || object->TypeCode() != typeCode) continue;
    const auto [countdown, ints, strings] = parts(*typed);
    if (*countdown <= 0) continue;
    *countdown = 0;
    x.c.Thread.ClearResults();
    x.Obj(0, object->Name());
    for (int k = 0; k < 4; ++k) {
      x.Int(k, (*ints)[static_cast<size_t>(k)]);
      x.Str(k, (*strings)[static_cast<size_t>(k)]);
    }
    return;
  }
}

const TCommandRow<TZelScript> kInputCommands[] = {
    {K("k"), true,
     [](TInp& x) {
       // Checking stops at the first argument that was not written. Every listed key is tested,
       // and any one held gives 1.
       TInput* input = InputOf(x);
       bool held = false;
       for (size_t i = 1; i < x.a.args.Count() && x.a.Written(i); ++i)
         held = (input && input->CheckKey(x.a.Int(i))) || held;
       x.Int(0, held ? 1 : 0);
     }},
    {K("kl"), true,
     [](TInp& x) {
       TInput* input = InputOf(x);
       int32_t n = 0;
       // Codes from all the listed key lists fill the integer results in order, up to 16 in total.
       for (size_t i = 1; input && i < x.a.args.Count() && x.a.Written(i) && n < 16; ++i) {
         const TStringList keys = input->GetKeyList(x.a.Int(i));
         for (size_t k = 0; k < keys.Count() && n < 16; ++k) x.Int(n++, TextNumber(keys[k]));
       }
     }},
    {K("sk"), false,
     [](TInp& x) {
       if (TInput* input = InputOf(x)) input->SendKey(x.a.Int(1));
     }},
    {K("mp"), true,
     [](TInp& x) {
       TInput* input = InputOf(x);
       x.Int(0, input ? input->MouseX : 0);
       x.Int(1, input ? input->MouseY : 0);
     }},
    {K("mw"), true,
     [](TInp& x) {
       TInput* input = InputOf(x);
       x.Int(0, input ? input->WheelDelta : 0);
     }},
    {K("smp"), false,
     [](TInp& x) {
       if (TInput* input = InputOf(x)) input->SetMousePosition(x.a.Int(1), x.a.Int(2));
     }},
    {K("mh"), false, [](TInp& x) { x.target.Status.CursorHideTime = x.a.Int(1); }},
    {K("ms"), false, [](TInp& x) { x.target.Status.CursorVisible = x.a.Int(1) == 1 ? 1 : 0; }},
    {K("sc"), true,
     [](TInp& x) {
       // A pending click reads as 1 and leaves ClickFrames at 1 rather than clearing it.
       const bool clicked = x.c.Thread.ClickFrames > 0;
       x.Int(0, clicked ? 1 : 0);
       if (clicked) x.c.Thread.ClickFrames = 1;
     }},
    {K("gbc"), false,
     [](TInp& x) {
       // Each row passes its object type, a type code and accessors for the countdown and the user
       // values.
       TakeClicked<TZelObjectDataButton>(x, 8, [](TZelObjectDataButton& b) {
         return std::tuple(&b.Button.ClickCountdown, &b.Image.S.UserInts, &b.Image.S.UserStrings);
       });
     }},
    {K("gsc"), false,
     [](TInp& x) {
       TakeClicked<TZelObjectDataScrollBar>(x, 9, [](TZelObjectDataScrollBar& b) {
         return std::tuple(&b.Bar.ClickCountdown, &b.Bar.UserInts, &b.Bar.UserStrings);
       });
     }},
};

}  // namespace

// The first recorded folder in the set's sorted order that is a strict prefix of the name wins.
// The rest of the name is then resolved below that folder, with its trailing backslash removed and
// the folder converted to UTF-8. Any other name is resolved as usual.
std::filesystem::path ScriptWritePath(std::string_view name) {
  {
    std::lock_guard<std::mutex> lock(reportedMutex);
    for (const std::string& folder : ReportedFolders()) {
      if (name.size() <= folder.size() || name.substr(0, folder.size()) != folder) continue;
      const std::filesystem::path base = ToUtf8(folder.substr(0, folder.size() - 1));
      return ResolveDiskName(base, name.substr(folder.size()));
    }
  }
  return ResolveDiskName(name);
}

// Math, misc and clipboard rows work on the object itself.
bool MathCommands(TObjectCommand& c) { return RunCommandRows(kMathCommands, c, &c.Object); }

bool ListCommands(TObjectCommand& c) {
  // The list and file entry points hand a null target to RunCommandRows when the object is of
  // another kind.
  auto* list = dynamic_cast<TZelObjectDataStringList*>(&c.Object);
  return RunCommandRows(kListCommands, c, list ? &list->List : nullptr);
}

bool MiscCommands(TObjectCommand& c) { return RunCommandRows(kMiscCommands, c, &c.Object); }

bool FileCommands(TObjectCommand& c) {
  auto* file = dynamic_cast<TZelObjectDataFile*>(&c.Object);
  return RunCommandRows(kFileCommands, c, file ? &file->File : nullptr);
}

bool ClipboardCommands(TObjectCommand& c) {
  return RunCommandRows(kClipboardCommands, c, &c.Object);
}

// Input rows work on the thread object and reach the shared input through it.
bool InputCommands(TObjectCommand& c) { return RunCommandRows(kInputCommands, c, &c.Target); }

}  // namespace zel
