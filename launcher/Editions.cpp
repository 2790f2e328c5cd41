/*
 * Switches the game folder between its three engine editions by renaming, and installs or removes
 * the overlay files. Each edition has a waiting file name; the active program sits at
 * kActiveEdition, and the one waiting name that is missing tells which edition is active. Data
 * packs and subtitles are enabled or disabled by renaming between two names through
 * RenameNoReplace, so neither name is overwritten. OverlayCopies lists the copies in order,
 * InstallOverlayFiles performs them through CopyKeepMode, and RemoveOverlayFiles takes them away.
 */
#include "launcher/Editions.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace zel::launcher {

namespace {

bool Exists(const std::string& p) {
  struct stat st {};
  // lstat, so a symbolic link counts as present even when what it points to is gone.
  return ::lstat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& rel) {
  std::string f = folder;
  // A "/" is added only when missing: "g" and "g/" both give "g/a"; an empty folder leaves the
  // name as it is.
  if (!f.empty() && f.back() != '/') f += '/';
  return f + rel;
}

void DeleteIfThere(const std::string& p) {
  if (Exists(p)) ::unlink(p.c_str());
}

}  // namespace

std::string EditionFile(TGameEdition e) {
  switch (e) {
    case TGameEdition::Chinese: return "DLL/zelvarine.chs.ex_";
    case TGameEdition::ChineseSafe: return "DLL/zelvarine_cr.chs.ex_";
    case TGameEdition::Japanese: break;
  }
  return "DLL/zelvarine.jp.ex_";
}

std::vector<std::string> OverlayPacks() { return {"GameData/data11.pack", "GameData/data12.pack"}; }

std::vector<std::string> SubtitleStems() {
  std::vector<std::string> out = {"GameData/Movie/vantor_OP800"};
  for (const char* ending : {"Nomal", "Good", "True", "Bad", "Another"})
    out.push_back(std::string("GameData/Movie/VantorED800_") + ending);
  return out;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel refuses with an error when the target exists instead of replacing it; relative
  // names resolve against the current folder.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool CopyKeepMode(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return false;
  const fs::path target(to);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The temporary name sits beside the target, so the final rename stays within one file system:
  // "/g/a.pack" uses "/g/.a.pack.copying".
  const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".copying")).string();
  // A temporary file left over from an earlier run is removed first.
  fs::remove(temp, ec);
  // After the copy, the mask 07777 keeps the permission, set-id and sticky bits and drops the file
  // type.
  if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) return false;
  ::chmod(temp.c_str(), st.st_mode & 07777);
  fs::rename(temp, to, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

void SwitchEdition(const std::string& game, TGameEdition edition) {
  for (const std::string& pack : OverlayPacks()) {
    const std::string on = Join(game, pack), off = on + ".chs";
    // Packs are disabled only for the Japanese edition; either Chinese edition enables them.
    if (edition == TGameEdition::Japanese) {
      if (Exists(on)) RenameNoReplace(on, off);
    } else if (Exists(off)) {
      RenameNoReplace(off, on);
    }
  }
  for (const std::string& stem : SubtitleStems()) {
    const std::string on = Join(game, stem + ".ass"), off = Join(game, stem + ".as_");
    // Subtitles are enabled only for Chinese and disabled only for Japanese; the safe Chinese
    // edition leaves them as they are.
    if (edition == TGameEdition::Chinese && Exists(off)) RenameNoReplace(off, on);
    else if (edition == TGameEdition::Japanese && Exists(on)) RenameNoReplace(on, off);
  }
  // y and z are the two editions other than the chosen one.
  TGameEdition y, z;
  switch (edition) {
    case TGameEdition::Chinese: y = TGameEdition::ChineseSafe; z = TGameEdition::Japanese; break;
    case TGameEdition::ChineseSafe: y = TGameEdition::Chinese; z = TGameEdition::Japanese; break;
    default: y = TGameEdition::Chinese; z = TGameEdition::ChineseSafe; break;
  }
  const std::string active = Join(game, kActiveEdition), mine = Join(game, EditionFile(edition));
  // A switch cut short between its two renames leaves no active program: the chosen edition
  // takes the empty place, which restores the rule that the missing file names the active one.
  if (!Exists(active) && Exists(mine)) {
    RenameNoReplace(mine, active);
    return;
  }
  // The other edition whose waiting file is missing is the active one: with Japanese active and
  // Chinese chosen, the Chinese-safe file exists and the Japanese one is missing, so the active
  // program moves to the Japanese name and the Chinese file takes its place. When both others
  // exist, the chosen edition is already active and nothing changes.
  for (TGameEdition other : {y, z}) {
    const std::string file = Join(game, EditionFile(other));
    if (!Exists(file)) {
      // Only when the active program really went aside does the chosen one take its place.
      if (RenameNoReplace(active, file)) RenameNoReplace(mine, active);
      return;
    }
  }
}

std::vector<TOverlayCopy> OverlayCopies(const std::string& patch, const std::string& game,
                                        const std::string& fonts, const std::string& launcher) {
  std::vector<TOverlayCopy> out;
  out.push_back({Join(patch, std::string("font/") + kOverlayFont), Join(fonts, kOverlayFont), false, {}});
  out.push_back({Join(patch, "patch/zelvarine.chs.ex_"), Join(game, EditionFile(TGameEdition::Chinese)), false, {}});
  out.push_back({Join(patch, "patch/zelvarine_cr.chs.ex_"), Join(game, EditionFile(TGameEdition::ChineseSafe)), false, {}});
  out.push_back({Join(patch, "patch/GameData/data10.pack"), Join(game, "GameData/data10.pack"), false, {}});
  // Overlay packs go to their disabled ".chs" names; the game's enabled pack of that name is
  // deleted first, so that a later switch can rename the copy into place without hitting an
  // existing file.
  for (const std::string& pack : OverlayPacks())
    out.push_back({Join(patch, "patch/" + pack), Join(game, pack + ".chs"), true, Join(game, pack)});
  out.push_back({launcher, Join(game, kInstalledLauncher), false, {}});
  // Subtitles arrive disabled, under ".as_".
  for (const std::string& stem : SubtitleStems())
    out.push_back({Join(patch, "patch/" + stem + ".ass"), Join(game, stem + ".as_"), false, {}});
  return out;
}

std::vector<std::string> InstallOverlayFiles(const std::vector<TOverlayCopy>& copies) {
  std::vector<std::string> missing;
  for (const TOverlayCopy& c : copies) {
    struct stat src {};
    // A copy whose source is missing is skipped and not reported.
    if (::stat(c.source.c_str(), &src) != 0) continue;
    if (c.deleteEnabledFirst) DeleteIfThere(c.enabledName);
    CopyKeepMode(c.source, c.target);
    struct stat dst {};
    // CopyKeepMode's result is not used; arrival is judged by the target existing with the
    // source's size.
    if (::stat(c.target.c_str(), &dst) != 0 || dst.st_size != src.st_size) missing.push_back(c.target);
  }
  return missing;
}

void RemoveOverlayFiles(const std::string& game, const std::string& launcherPath) {
  for (const std::string& pack : OverlayPacks()) {
    const std::string on = Join(game, pack);
    // Only one name of each pack is deleted: the enabled one when present, otherwise the disabled
    // one.
    if (Exists(on)) DeleteIfThere(on);
    else DeleteIfThere(on + ".chs");
  }
  for (const std::string& stem : SubtitleStems()) {
    const std::string on = Join(game, stem + ".ass");
    if (Exists(on)) DeleteIfThere(on);
    else DeleteIfThere(Join(game, stem + ".as_"));
  }
  const std::string jp = Join(game, EditionFile(TGameEdition::Japanese));
  const std::string chs = Join(game, EditionFile(TGameEdition::Chinese));
  const std::string cr = Join(game, EditionFile(TGameEdition::ChineseSafe));
  // A present Japanese waiting file means a Chinese edition is active.
  if (Exists(jp)) {
    DeleteIfThere(chs);
    DeleteIfThere(cr);
    // One rename replaces the Chinese program, so that the folder always has one to start.
    ::rename(jp.c_str(), Join(game, kActiveEdition).c_str());
  } else {
    DeleteIfThere(chs);
    DeleteIfThere(cr);
  }
  DeleteIfThere(launcherPath);
}

std::string GameFolderFromRegistry() {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.KeyExists(kUninstallKey)) return {};
  std::string path = reg.ReadString(kUninstallKey, "AppPath").value_or("");
  // The quotes around the path are dropped one at a time, as Unquote does.
  if (!path.empty() && path.front() == '"') path.erase(path.begin());
  if (!path.empty() && path.back() == '"') path.pop_back();
  const size_t slash = path.find_last_of('/');
  // The folder keeps its trailing "/": "\"/games/k/start\"" gives "/games/k/", and a path without
  // "/" gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace zel::launcher
