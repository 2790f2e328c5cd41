#pragma once

// The launcher's file work in the game folder: switching the active engine edition, the Chinese
// data packs and the movie subtitles by renaming, and installing and removing the overlay.
// A rename never replaces an existing file; copies keep the file mode.

#include <functional>
#include <string>
#include <vector>

namespace zel::launcher {

enum class TGameEdition { Chinese, ChineseSafe, Japanese };

// Names relative to the game folder.
inline constexpr const char* kActiveEdition = "zelvarine";
inline constexpr const char* kInstalledLauncher = "start";
inline constexpr const char* kUninstallCopy = "kalvia_Uninstall.exe";
inline constexpr const char* kInstallMarker = "install.ini";
inline constexpr const char* kOverlayFont = "汉仪中圆简.TTF";
inline constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\brenmo_kalvia";

// The waiting file of an edition, "DLL/zelvarine.jp.ex_" and its two twins.
std::string EditionFile(TGameEdition e);
// The data packs (enabled names; ".chs" appended while disabled).
std::vector<std::string> OverlayPacks();
// The six subtitle files without their extension (".ass" enabled, ".as_" disabled).
std::vector<std::string> SubtitleStems();

// Renames without replacing; false when the target exists or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Copies replacing the target (through a temporary file in its folder), keeping the mode.
bool CopyKeepMode(const std::string& from, const std::string& to);

// Makes the edition active in the folder: packs, subtitles, then the edition files.
void SwitchEdition(const std::string& gameFolder, TGameEdition edition);

// What the overlay installation copies: pairs of source and target (full paths), in order.
struct TOverlayCopy {
  std::string source, target;
  bool deleteEnabledFirst = false;  // the game's enabled pack of that name goes first
  std::string enabledName;
};
std::vector<TOverlayCopy> OverlayCopies(const std::string& patchFolder, const std::string& gameFolder,
                                        const std::string& fontsFolder, const std::string& runningLauncher);
// Performs the copies whose source exists; gives the targets that are not there afterwards
// (empty when everything that had a source arrived).
std::vector<std::string> InstallOverlayFiles(const std::vector<TOverlayCopy>& copies);

// Removal stage 2's file work in the game folder (the launcher file included).
void RemoveOverlayFiles(const std::string& gameFolder, const std::string& launcherPath);

// The game folder from the "AppPath" value ("" when the key or value is missing).
std::string GameFolderFromRegistry();

}  // namespace zel::launcher
