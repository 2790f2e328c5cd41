#pragma once

// `CreateShortcut`: a shortcut is a freedesktop ".desktop" file.

#include <string>
#include <vector>

namespace zel {

enum class TShowState { Normal = 0, Minimised = 1, Maximised = 2 };
enum class TShortcutKind { Programs, Desktop, Startup };

// The folder a kind of shortcut goes to, without trailing "/" (the all-users folders only for
// the administrator).
std::string ShortcutFolder(TShortcutKind kind, bool allUsers);
// Every folder the installer can write shortcuts to.
std::vector<std::string> ShortcutFolders();

// One argument of an Exec line, quoted and escaped as the Desktop Entry rules say.
std::string DesktopExecArgument(const std::string& arg);
// Splits an argument text at blanks, double quotes grouping.
std::vector<std::string> SplitArguments(const std::string& text);
// The escapes of a string value: "\\", "\n", "\r", "\t"; a leading blank as "\s".
std::string DesktopStringValue(const std::string& text);
// The file's content (UTF-8).
std::string DesktopEntryText(const std::string& name, const std::string& target,
                             const std::string& arguments, const std::string& workingFolder,
                             const std::string& description, const std::string& iconFile);
// Writes the file atomically (0644); false on failure or an empty target.
bool CreateShortcut(const std::string& linkFile, const std::string& target,
                    const std::string& arguments, const std::string& workingFolder,
                    const std::string& description, const std::string& iconFile, int iconIndex,
                    TShowState show);

}  // namespace zel
