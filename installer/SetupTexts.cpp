/*
 * Expands the placeholders of setup texts and parses the small value forms the setup data uses:
 * trimmed decimals, comma lists, quoted values and package blocks. ExpandText chooses placeholder
 * groups by level, formats sizes through SizeText, resolves folder placeholders through the
 * context's folder callback (with ExpandCsidl for the numbered form), and replaces every
 * occurrence in any letter case. InstallerSpecialFolder supplies paths for shell folder numbers,
 * mapping some onto the desktop's folders and returning "" for those with no counterpart.
 */
#include "installer/SetupTexts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/DialogText.h"
#include "platform/ShellFolders.h"

namespace zel {

namespace {

// Only spaces and tabs count as blanks; a text made only of blanks becomes "".
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

bool IsTrueText(std::string_view value) { return Lower(value) == "true"; }

int64_t TextToInt(std::string_view text, int64_t fallback) {
  const std::string t = Trim(text);
  if (t.empty()) return fallback;
  char* end = nullptr;
  // errno is cleared first so that only this conversion's range error is seen; after trimming the
  // whole text must be a number, so " 12 " gives 12 while "12a" or an out-of-range value gives the
  // fallback.
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (*end != '\0' || errno != 0) return fallback;
  return v;
}

std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> out;
  // An empty text gives no fields at all, while "a," gives "a" and "", and "a,,b" gives three
  // fields.
  if (text.empty()) return out;
  size_t i = 0;
  while (true) {
    const size_t j = text.find(',', i);
    if (j == std::string_view::npos) {
      out.emplace_back(text.substr(i));
      return out;
    }
    out.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
}

std::string Unquote(std::string_view text) {
  std::string t = Trim(text);
  // Each quote is dropped on its own, so "\"abc" gives abc, and a lone quote is emptied by the
  // first erase and leaves "".
  if (!t.empty() && t.front() == '"') t.erase(t.begin());
  if (!t.empty() && t.back() == '"') t.pop_back();
  return t;
}

std::string SizeText(uint64_t bytes, int shift) {
  uint64_t q = bytes;
  if (shift > 0) {
    q = bytes >> shift;
    const uint64_t r = bytes & ((uint64_t{1} << shift) - 1);
    // Rounds halves to even: 1536 bytes at shift 10 is 1 with remainder 512, exactly half with q
    // odd, so 2; 2560 is 2 with remainder 512 and q even, so it stays 2.
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (r > half || (r == half && (q & 1))) ++q;
  }
  char buf[32];
  // "%8llu" pads to at least eight characters; wider numbers are not cut.
  std::snprintf(buf, sizeof buf, "%8llu", static_cast<unsigned long long>(q));
  return buf;
}

std::string ExpandCsidl(std::string_view text, const std::function<std::string(int32_t)>& folder) {
  const size_t open = text.find('{');
  const size_t close = text.find('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::string(text);
  // Only the first "{" and the first "}" are used; a value that is not a number or lies outside
  // 0..0xFFFF gives an empty folder part.
  const int64_t number = TextToInt(text.substr(open + 1, close - open - 1), -1);
  std::string out = (number >= 0 && number <= 0xFFFF && folder) ? folder(static_cast<int32_t>(number)) : "";
  // The result starts at the folder, so nothing before "{" is kept, and the rest after "}" is
  // limited to 255 characters.
  out += std::string(text.substr(close + 1, 255));
  return out;
}

std::string ExpandText(std::string_view input, int level, const TExpandContext& c) {
  std::string text(input);
  auto replace = [&text](std::string_view pattern, const std::string& value) {
    text = ReplaceTextNoCase(text, pattern, value);
  };
  // Levels choose the groups: 3 gets free and needed space, 2 only needed space, 1 the folder
  // names; the names replaced at the end apply at every level.
  if (level == 3) {
    replace("%%%FreeSpaceT", SizeText(c.freeSpace, 30));
    replace("%%%FreeSpaceM", SizeText(c.freeSpace, 20));
    replace("%%%FreeSpaceK", SizeText(c.freeSpace, 10));
    replace("%%%FreeSpaceB", SizeText(c.freeSpace, 0));
  }
  if (level == 2 || level == 3) {
    replace("%%%NeedSpaceG", SizeText(c.needSize, 30));
    replace("%%%NeedSpaceM", SizeText(c.needSize, 20));
    replace("%%%NeedSpaceK", SizeText(c.needSize, 10));
    replace("%%%NeedSpaceB", SizeText(c.needSize, 0));
  }
  if (level == 1) {
    const auto folder = [&c](int32_t n) { return c.specialFolder ? c.specialFolder(n) : std::string(); };
    // The numbered form is expanded once, before the named folders.
    if (Lower(text).find("%%%csidl") != std::string::npos) text = ExpandCsidl(text, folder);
    replace("%%%PrimaryDrive", "/");
    // The longer name first, so "%%%ProgramfilesCommon" is not taken for "%%%Programfiles".
    static const struct {
      const char* name;
      int32_t number;
    } kFolders[] = {
        {"%%%ProgramfilesCommon", 43}, {"%%%Programfiles", 38}, {"%%%Desktop", 0},
        {"%%%Programs", 2},            {"%%%Controls", 3},      {"%%%Personal", 5},
        {"%%%Startup", 7},             {"%%%Sendto", 9},        {"%%%Startmenu", 11},
        {"%%%AllStartmenu", 22},       {"%%%AllPrograms", 23},  {"%%%AllStartup", 24},
        {"%%%AllDesktop", 25},
    };
    // A folder is looked up only when its name occurs, so the callback is never asked for folders
    // the text does not use.
    for (const auto& f : kFolders)
      if (Lower(text).find(Lower(f.name)) != std::string::npos) replace(f.name, folder(f.number));
  }
  // The newline placeholder becomes the two characters "\n\r" in that order.
  replace("%%%n", "\n\r");
  replace("%%%ApplicationName", c.applicationTitle);
  replace("%%%FormCaption", c.formCaption);
  replace("%%%DestDirectory", c.destDirectory);
  replace("%%%InstallDrive", c.installDrive);
  return text;
}

std::vector<std::string> GetPackageList(const TStringList& data, int32_t index) {
  std::vector<std::string> out;
  // The block starts on the line after the one named "package<index>"; its lines are trimmed,
  // blank lines, "{" and lines beginning "//" are skipped, and the first "}" ends it.
  const int start = data.IndexOfName("package" + std::to_string(index));
  if (start < 0) return out;
  for (size_t i = static_cast<size_t>(start) + 1; i < data.Count(); ++i) {
    const std::string line = Trim(data[i]);
    if (line == "}") break;
    if (line.empty() || line == "{" || line.rfind("//", 0) == 0) continue;
    out.push_back(line);
  }
  return out;
}

std::string InstallerSpecialFolder(int32_t number) {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to "/tmp".
  const std::string homeDir = home && *home ? home : "/tmp";
  switch (number) {
    case 38:  // program files: a games folder the user can write to
    case 43:
      // Both program-files numbers go to "/opt" when running with effective uid 0, otherwise to
      // "Games" in the home folder.
      return ::geteuid() == 0 ? std::string("/opt") : homeDir + "/Games";
    case 11:  // start menu
    case 22:
      // Both start-menu numbers map to folder 2, the one the programs placeholder also uses.
      return SpecialFolderUtf8(2);
    case 3:   // control panel and send-to have no counterpart
    case 9:
      return {};
    default:
      return SpecialFolderUtf8(number);
  }
}

}  // namespace zel
