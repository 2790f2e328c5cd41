/*
 * Creates shortcuts as freedesktop desktop entry files. DesktopEntryText builds the text: the
 * target and the arguments split by SplitArguments are each quoted by DesktopExecArgument into one
 * Exec line, and every value then passes through DesktopStringValue; CreateShortcut writes that
 * text under the link file's name. ShortcutFolder picks the folder for a kind of shortcut, and
 * ShortcutFolders gathers them all.
 */
#include "installer/Shortcut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/Stream.h"
#include "installer/SetupTexts.h"

namespace zel {

namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string ShortcutFolder(TShortcutKind kind, bool allUsers) {
  // The all-users folders are used only with effective uid 0; for anyone else the per-user folder
  // is returned whatever allUsers says.
  const bool all = allUsers && ::geteuid() == 0;
  switch (kind) {
    case TShortcutKind::Programs:
      return all ? std::string("/usr/local/share/applications") : InstallerSpecialFolder(2);
    case TShortcutKind::Desktop:
      return all ? InstallerSpecialFolder(25) : InstallerSpecialFolder(16);
    case TShortcutKind::Startup:
      break;
  }
  // Startup leaves the switch, so it shares this fallback with any other value.
  return all ? std::string("/etc/xdg/autostart") : InstallerSpecialFolder(7);
}

std::vector<std::string> ShortcutFolders() {
  std::vector<std::string> out;
  // Up to six entries; for a non-root user each all-users call returns the per-user folder, so
  // each folder appears twice.
  for (TShortcutKind k : {TShortcutKind::Programs, TShortcutKind::Desktop, TShortcutKind::Startup})
    for (bool all : {false, true}) {
      const std::string f = ShortcutFolder(k, all);
      if (!f.empty()) out.push_back(f);
    }
  return out;
}

std::string DesktopExecArgument(const std::string& arg) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  // Quoting is needed for an empty argument, which would vanish otherwise, or one with a reserved
  // character: a b becomes "a b", while run stays bare.
  const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      // "%" is doubled whether the argument is quoted or not, so 50% becomes 50%%.
      out += "%%";  // a field code otherwise
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool in = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      // A quote toggles grouping and is itself dropped; it marks a word as started, so "" yields
      // an empty argument and x"y z" yields xy z.
      quoted = !quoted;
      in = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in) out.push_back(cur);
      cur.clear();
      in = false;
    } else {
      cur += c;
      in = true;
    }
  }
  if (in) out.push_back(cur);
  return out;
}

std::string DesktopStringValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Each backslash is doubled; only a blank in first position becomes "\s", later blanks stay as
    // they are.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == ' ' && i == 0) out += "\\s";
    else out += c;
  }
  return out;
}

std::string DesktopEntryText(const std::string& name, const std::string& target,
                             const std::string& arguments, const std::string& workingFolder,
                             const std::string& description, const std::string& iconFile) {
  // The Exec value is a string too: its backslashes are escaped once more.
  std::string exec = DesktopExecArgument(Trim(target));
  // Arguments are split and each quoted again, so a "b c" becomes the two Exec arguments a and "b
  // c".
  for (const std::string& a : SplitArguments(arguments)) exec += ' ' + DesktopExecArgument(a);
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  out += "Name=" + DesktopStringValue(name) + "\n";
  // The Exec line gets a second round of escaping: C:\a is quoted to "C:\\a" by the argument rule,
  // then written as "C:\\\\a".
  out += "Exec=" + DesktopStringValue(exec) + "\n";
  if (!Trim(workingFolder).empty()) out += "Path=" + DesktopStringValue(Trim(workingFolder)) + "\n";
  if (!description.empty()) out += "Comment=" + DesktopStringValue(description) + "\n";
  if (!iconFile.empty()) out += "Icon=" + DesktopStringValue(iconFile) + "\n";
  out += "Terminal=false\n";
  return out;
}

bool CreateShortcut(const std::string& linkFile, const std::string& target,
                    const std::string& arguments, const std::string& workingFolder,
                    const std::string& description, const std::string& iconFile, int iconIndex,
                    TShowState show) {
  (void)iconIndex;
  (void)show;  // a desktop entry has no window state
  if (Trim(target).empty()) return false;
  // The entry's Name is the link file name without its last extension: "/p/Game.desktop" gives
  // Game.
  const std::string name = std::filesystem::path(linkFile).stem().string();
  // Success depends only on the write; the mode set afterwards is not checked.
  if (!WriteFileAtomic(linkFile, DesktopEntryText(name, target, arguments, workingFolder,
                                                  description, iconFile)))
    return false;
  ::chmod(linkFile.c_str(), 0644);
  return true;
}

}  // namespace zel
