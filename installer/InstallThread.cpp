/*
 * Copies a package's files into an install folder and removes them again, one small step per call,
 * keeping a comma-separated log that an uninstall or a rollback walks backwards. StartInstall sets
 * the source and target roots and restores what an interrupted run left behind; after that, each
 * StepInstall call (made through GuardedStep) copies one chunk, expanding package lines of the
 * form disc, path, keep into files and asking OnDiscRequest for a disc when a path is absent. Each
 * new file is written under a hidden temporary name and renamed into place, while the file it
 * replaces waits under a hidden aside name until Commit deletes it or a rollback renames it back.
 * CancelInstall, RollBack and StartUninstall switch to removal, which undoes log lines newest
 * first: files, folders, registry entries under the key given to SetOwnKey, and shortcuts below
 * the shortcut folders. OnProgress, OnCopyDone and OnRemovalDone report to the caller, and a
 * failed read or write stops all work in the Failed state.
 */
#include "installer/InstallThread.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <filesystem>
#include <system_error>

#include "installer/Shortcut.h"
#include "platform/Drives.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

// Folds only ASCII A-Z; any other byte, including non-ASCII letters, is compared exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive ASCII equality. Strings of different lengths are never equal, so "Data" matches
// "DATA" but not "Data ".
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Log and package names use backslashes; this turns "maps\a.bin" into "maps/a.bin" before it is
// joined to a root.
std::string Native(const std::string& rel) {
  std::string s = rel;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Surrounding spaces and tabs are trimmed, then the whole rest must be a base-10 number that fits
// in 32 bits. For example, " 1 " gives 1, while "", "1x" and "99999999999" give the fallback.
int32_t ToInt(const std::string& s, int32_t fallback) {
  std::string t = s;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  if (t.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return fallback;
  return static_cast<int32_t>(v);
}

// Splits at "\" into the non-empty names.
std::vector<std::string> Names(const std::string& path) {
  // Both separators count, and empty names are dropped. "a\b//c" gives a, b, c, and "/opt/g/"
  // gives opt, g, so an absolute path loses its leading slash. The "<=" lets the last name without
  // a trailing separator be taken.
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find_first_of("\\/", i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Bounds the recursion of RestoreLeftovers and ExpandFolder; deeper levels are skipped without an
// error.
constexpr int kMaxFolderDepth = 64;
// A hidden ".name" plus one of these suffixes marks a replaced file kept aside, or a copy still
// being written; RestoreLeftovers recognises both forms.
constexpr const char* kAsideSuffix = ".pakset-old";
constexpr const char* kTemporarySuffix = ".pakset-new";

// Registry key names: split at "\", empty names dropped, as the registry store reads them.
std::vector<std::string> KeyNames(const std::string& key) {
  // Unlike Names, only backslashes split here, so "Software\Game\" gives Software, Game.
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= key.size()) {
    size_t j = key.find('\\', i);
    if (j == std::string::npos) j = key.size();
    if (j > i) out.push_back(key.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool HasSuffix(const std::string& s, const std::string& suffix) {
  // The name must be strictly longer than the suffix, so a file named exactly ".pakset-old" is not
  // taken as an aside copy.
  return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

TInstall::TInstall() {
  // All reads and writes take explicit offsets, so readPos_ and writePos_ are the only file
  // positions that matter.
  io_.read = [](int fd, void* buf, size_t n, off_t at) { return ::pread(fd, buf, n, at); };
  io_.write = [](int fd, const void* buf, size_t n, off_t at) { return ::pwrite(fd, buf, n, at); };
  // The shortcut folders are captured once; IsLinkAllowed checks every link line against this
  // list.
  linkFolders_ = ShortcutFolders();
  Reset();
}

// With no own key set, IsOwnKey and IsKeyAboveOwn both refuse, and no "reg" log line is undone.
void TInstall::SetOwnKey(uint32_t root, const std::string& key) {
  ownRoot_ = root;
  ownKey_ = KeyNames(key);
}

std::string TInstall::AsideName(const std::string& path) {
  // "/opt/g/bin/run" becomes "/opt/g/bin/.run.pakset-old", in the same folder, so the rename stays
  // on one file system.
  const fs::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + kAsideSuffix)).string();
}

std::string TInstall::TemporaryName(const std::string& path) {
  const fs::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + kTemporarySuffix)).string();
}

// Reset closes any open descriptors and deletes an unfinished temporary copy.
TInstall::~TInstall() { Reset(); }

std::string TInstall::EscapeField(const std::string& s) {
  // Encodes the four characters that would break a log line into fields or into lines, so "a,b%"
  // is written as "a%2Cb%25".
  std::string out;
  for (char c : s) {
    if (c == ',') out += "%2C";
    else if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string TInstall::UnescapeField(const std::string& s) {
  // Only the four codes EscapeField writes are decoded; any other "%xx" passes through literally.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string code = s.substr(i + 1, 2);
      if (code == "2C" || code == "2c") { out += ','; i += 2; continue; }
      if (code == "25") { out += '%'; i += 2; continue; }
      if (code == "0D" || code == "0d") { out += '\r'; i += 2; continue; }
      if (code == "0A" || code == "0a") { out += '\n'; i += 2; continue; }
    }
    out += s[i];
  }
  return out;
}

std::vector<std::string> TInstall::SplitLogLine(const std::string& line) {
  // The line is split first and each field decoded afterwards, so an escaped comma stays inside
  // its field. The result always has at least one field: "" gives [""], and "a,,b" gives three
  // fields.
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = line.find(',', i);
    if (j == std::string::npos) {
      out.push_back(UnescapeField(line.substr(i)));
      break;
    }
    out.push_back(UnescapeField(line.substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

bool TInstall::IsSafeRelativeName(const std::string& name) {
  // Refuses empty names, absolute names in either separator, drive-letter forms such as "C:x", and
  // any ".." level, so a log or package line cannot reach outside its root.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  for (const std::string& part : Names(name))
    if (part == "..") return false;
  return true;
}

void TInstall::CloseFiles() {
  // Shared by Fail, Reset and StartUndo. It leaves no descriptor open and deletes any half-written
  // target.
  if (sourceFd_ >= 0) ::close(sourceFd_);
  if (targetFd_ >= 0) ::close(targetFd_);
  // A target cut short never reaches its name.
  if (!targetTemp_.empty()) ::unlink(targetTemp_.c_str());
  targetTemp_.clear();
  sourceFd_ = targetFd_ = -1;
  sourceOpen_.clear();
  targetOpen_.clear();
  readPos_ = writePos_ = sourceSize_ = 0;
}

void TInstall::Reset() {
  // Clears everything about one run but keeps cancel_, both roots, the own key and backups_, which
  // is what lets RollBack restore files that the earlier StartInstall set aside.
  packageLines_.clear();
  expanded_.clear();
  log_.clear();
  copiedBytes_ = 0;
  nextLine_ = nextFile_ = 0;
  undoIndex_ = 0;
  haveUndo_ = false;
  currentUndo_.clear();
  lastDisc_ = -1;
  displayText_.clear();
  CloseFiles();
  currentSource_.clear();
  currentTarget_.clear();
  currentKeep_ = 0;
  lastFolder_.clear();
  state_ = Idle;
  busy_ = false;
  failedName_.clear();
  failedReading_ = false;
}

void TInstall::Fail(const std::string& name, bool reading) {
  // From the Failed state StepInstall neither copies nor removes; failedName_ and failedReading_
  // say which file failed and whether the read or the write failed.
  state_ = Failed;
  failedName_ = name;
  failedReading_ = reading;
  CloseFiles();
}

// Both roots end in "/", so a plain concatenation makes the full path.
std::string TInstall::Source(const std::string& rel) const { return sourceRoot_ + Native(rel); }
std::string TInstall::Target(const std::string& rel) const { return targetRoot_ + Native(rel); }

void TInstall::StartInstall(const std::string& sourceRoot, const std::string& installFolder,
                            const std::vector<std::string>& packageLines,
                            const std::string& destDirectory) {
  // An empty package leaves the previous state untouched.
  if (packageLines.empty()) return;
  Reset();
  cancel_ = false;
  sourceRoot_ = sourceRoot;
  if (!sourceRoot_.empty() && sourceRoot_.back() != '/') sourceRoot_ += '/';
  targetRoot_ = installFolder;
  if (!targetRoot_.empty() && targetRoot_.back() != '/') targetRoot_ += '/';
  // The destination directory goes below the install folder, so "/home/u/Games" with "Game\Data"
  // gives the target root "/home/u/Games/Game/Data/".
  targetRoot_ += Native(destDirectory);
  if (!targetRoot_.empty() && targetRoot_.back() != '/') targetRoot_ += '/';
  // What an interrupted run hid is put back first; a new cancel then restores that state.
  backups_.clear();
  // This runs before anything is set aside, so a crash's hidden originals are back in place and
  // become this run's own originals.
  RestoreLeftovers(targetRoot_, 0);
  state_ = Copying;
  packageLines_ = packageLines;
  // These two lines are undone last, since removal walks backwards: first UnInstall.exe, then the
  // target root and its parents.
  log_.push_back("sub," + EscapeField(destDirectory));
  log_.push_back("file,UnInstall.exe");
  // An earlier install's uninstaller goes aside with the files this one replaces, so that a
  // rollback leaves that install removable.
  SetAside("UnInstall.exe");
}

void TInstall::RestoreLeftovers(const std::string& folder, int depth) {
  // Names are collected first, so renames and unlinks do not disturb the directory iteration.
  // lstat keeps symbolic links to folders from being followed.
  if (depth > kMaxFolderDepth) return;
  std::vector<std::string> subs, entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path().filename().string());
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : entries) {
    struct stat st {};
    if (::lstat((base + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      subs.push_back(base + name);
      continue;
    }
    if (name.size() < 2 || name[0] != '.') continue;
    if (HasSuffix(name, kTemporarySuffix)) {
      ::unlink((base + name).c_str());  // a copy that never completed
    } else if (HasSuffix(name, kAsideSuffix)) {
      // ".run.pakset-old" is put back as "run", replacing whatever is there unless "run" is now a
      // folder.
      const std::string original = base + name.substr(1, name.size() - 1 - std::string(kAsideSuffix).size());
      struct stat ost {};
      if (::lstat(original.c_str(), &ost) == 0 && S_ISDIR(ost.st_mode)) continue;
      ::rename((base + name).c_str(), original.c_str());
    }
  }
  for (const std::string& sub : subs) RestoreLeftovers(sub, depth + 1);
}

void TInstall::SetAside(const std::string& rel) {
  // Only the first original of a name is kept; if a name is copied twice in one run, the second
  // copy must not hide the first copy as if it were the original.
  for (const auto& b : backups_)
    if (b.first == rel) return;  // the earlier file is aside already
  const std::string dst = Target(rel);
  struct stat st {};
  // Only regular files and symbolic links go aside. A missing target needs no backup, and if the
  // rename fails nothing is recorded.
  if (::lstat(dst.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return;
  const std::string aside = AsideName(dst);
  struct stat ast {};
  if (::lstat(aside.c_str(), &ast) == 0) return;  // never replaces a hidden copy
  if (::rename(dst.c_str(), aside.c_str()) == 0) backups_.emplace_back(rel, aside);
}

void TInstall::RollBack(const std::vector<std::string>& log) {
  // Reset keeps backups_, and CancelInstall sets cancel_, so undoing the given log also renames
  // the aside originals back and removes files marked to be kept.
  Reset();
  log_ = log;
  CancelInstall();
}

// After this the replaced files are gone, and a rollback can only delete.
void TInstall::Commit() { DropBackups(); }

void TInstall::StartUninstall(const std::string& targetRoot, const std::vector<std::string>& logLines) {
  // Unlike a rollback, removal here leaves files marked keep=1, unless cancel_ is still set from
  // an earlier cancel.
  Reset();
  targetRoot_ = targetRoot;
  if (!targetRoot_.empty() && targetRoot_.back() != '/') targetRoot_ += '/';
  log_ = logLines;
  StartUndo();
}

void TInstall::CancelInstall() {
  // Whatever file is being written is dropped by CloseFiles, and everything logged so far is
  // undone, newest first.
  cancel_ = true;
  StartUndo();
}

void TInstall::StartUndo() {
  state_ = Removing;
  CloseFiles();
  currentSource_.clear();
  currentTarget_.clear();
  // Loading the last entry at once lets the first progress report show what will be removed.
  undoIndex_ = static_cast<int32_t>(log_.size()) - 1;
  haveUndo_ = false;
  PrepareNextUndo();
}

void TInstall::GuardedStep() {
  // Stops re-entry while a step is running, for example when a callback such as OnDiscRequest or
  // OnProgress lets the timer fire again.
  if (!busy_) StepInstall();
}

void TInstall::StepInstall() {
  busy_ = true;
  if (state_ == Copying) {
    // CopyChunk returns false both when there is no current file and on failure; only in the first
    // case, with the state still Copying, is the next file picked in the same step.
    if (!CopyChunk() && state_ == Copying) NextSourceFile();
  } else if (state_ == Removing) {
    UndoLogEntry();
    PrepareNextUndo();
  }
  if ((state_ == Copying || state_ == Removing) && OnProgress) OnProgress();
  // Removal ends only when the last loaded entry has been undone and no older entry is left.
  if (state_ == Removing && !haveUndo_ && undoIndex_ < 0) {
    state_ = RemovalDone;
    if (cancel_) {
      // A rollback puts back what this install had replaced.
      for (auto it = backups_.rbegin(); it != backups_.rend(); ++it) {
        std::error_code ec;
        // The "file" entries have already unlinked the new copies, so each original returns to a
        // free name, latest aside first.
        fs::rename(it->second, Target(it->first), ec);
      }
      backups_.clear();
    }
    if (OnRemovalDone) OnRemovalDone();
  }
  // After the last chunk of the last file, CopyChunk clears both names and returns true, so
  // CopyDone is reached in that same step.
  if (state_ == Copying && currentSource_.empty() && currentTarget_.empty() &&
      nextLine_ >= packageLines_.size() && nextFile_ >= expanded_.size()) {
    state_ = CopyDone;
    if (OnCopyDone) OnCopyDone();
  }
  busy_ = false;
}

void TInstall::DropBackups() {
  for (const auto& b : backups_) {
    std::error_code ec;
    fs::remove(b.second, ec);
  }
  backups_.clear();
}

bool TInstall::IsPathPresent(const std::string& relPath) const {
  std::error_code ec;
  const std::string full = Source(relPath);
  // A trailing separator asks for a folder; any other name must be a regular file.
  if (!relPath.empty() && (relPath.back() == '\\' || relPath.back() == '/'))
    return fs::is_directory(full, ec);
  return fs::is_regular_file(full, ec);
}

void TInstall::NextSourceFile() {
  // Consumes package lines until one yields at least one file; a folder that expands to nothing
  // moves on to the next line.
  while (nextFile_ >= expanded_.size()) {
    if (nextLine_ >= packageLines_.size()) return;
    std::vector<std::string> f = SplitLogLine(packageLines_[nextLine_]);
    while (f.size() < 3) f.push_back({});
    const int32_t disc = ToInt(f[0], 0);
    const std::string path = Trim(f[1]);
    const int32_t keep = ToInt(f[2], 0);
    if (path.empty() || !IsSafeRelativeName(path)) {
      ++nextLine_;  // nothing to copy; an empty line would never be consumed
      continue;
    }
    // Disc -1, or the disc already checked, skips the presence test. lastDisc_ starts at -1 after
    // Reset, so the first line's disc is always tested.
    if (disc != lastDisc_ && disc != -1) {
      while (!IsPathPresent(path)) {
        if (!OnDiscRequest) {
          CancelInstall();
          return;
        }
        // The callback gets "disc,drive,source,target" and is asked again until the path appears;
        // returning false cancels the install.
        const std::string text = std::to_string(disc) + "," + DriveOf(Source(path)) + "," +
                                 Source(path) + "," + Target(path);
        if (!OnDiscRequest(text)) {
          CancelInstall();
          return;
        }
        // The callback may itself have cancelled or failed the run.
        if (state_ != Copying) return;
      }
      lastDisc_ = disc;
    }
    ++nextLine_;
    ExpandLine(path, keep);
    if (state_ != Copying) return;
  }
  const TExpanded& e = expanded_[nextFile_++];
  // Source and target share the same relative name; only the roots differ.
  currentSource_ = currentTarget_ = displayText_ = e.name;
  displayIsRegistry_ = false;
  currentKeep_ = e.keep;
}

void TInstall::ExpandLine(const std::string& path, int32_t keep) {
  // A trailing separator copies a whole folder tree; otherwise the name is one file or a wildcard
  // pattern.
  if (path.back() == '\\' || path.back() == '/') ExpandFolder(path, keep, 0);
  else ExpandPattern(path, keep);
}

void TInstall::ExpandFolder(const std::string& relFolder, int32_t keep, int depth) {
  if (depth > kMaxFolderDepth) return;
  std::error_code ec;
  for (fs::directory_iterator it(Source(relFolder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find('\\') != std::string::npos) {
      // Such a name reads as a path in the log and could never be installed under it.
      Fail(relFolder + name, true);
      return;
    }
    std::error_code sec;
    const fs::file_status st = it->symlink_status(sec);
    if (fs::is_directory(st)) {
      // Subfolders are joined with a backslash, so expanded names use the log's separator: "data\"
      // with sub "maps" gives "data\maps\a.bin".
      ExpandFolder(relFolder + name + "\\", keep, depth + 1);
      if (state_ != Copying) return;
    } else if (fs::is_regular_file(st) || (fs::is_symlink(st) && fs::is_regular_file(it->status(sec)))) {
      expanded_.push_back({relFolder + name, keep});
    }
  }
}

void TInstall::ExpandPattern(const std::string& relPattern, int32_t keep) {
  // Wildcards work only in the last name. "data\*.bin" with a.bin and B.BIN gives both files,
  // since FNM_CASEFOLD ignores case.
  const size_t slash = relPattern.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : relPattern.substr(0, slash + 1);
  const std::string pattern = relPattern.substr(folder.size());
  bool any = false;
  if (pattern.find_first_of("*?") != std::string::npos) {
    std::error_code ec;
    for (fs::directory_iterator it(Source(folder), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      if (!fs::is_regular_file(it->status(sec))) continue;
      const std::string name = it->path().filename().string();
      if (name.find('\\') != std::string::npos) continue;
      if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
        expanded_.push_back({folder + name, keep});
        any = true;
      }
    }
  }
  // With no wildcard, or no match, the name itself is queued. CopyChunk then finds no regular file
  // and only logs the name.
  if (!any) expanded_.push_back({relPattern, keep});  // logged all the same
}

void TInstall::EnsureFolders(const std::string& relName) {
  const size_t slash = relName.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : relName.substr(0, slash + 1);
  // Consecutive files in one folder skip the work. Files at the root have an empty folder and
  // never skip.
  if (SameText(folder, lastFolder_) && !lastFolder_.empty()) return;
  // The target root itself, then every level below it, each logged.
  std::error_code ec;
  fs::create_directories(targetRoot_, ec);
  std::string level;
  for (const std::string& part : Names(folder)) {
    level += part + "\\";
    const std::string full = Target(level);
    if (!fs::exists(full, ec)) {
      if (!fs::create_directory(full, ec)) break;
    }
    // Each level is logged even if it already existed; on undo, rmdir removes it only if it is
    // empty. "a\b\c.txt" logs "a\" and then "a\b\", and these are undone after the file, b before
    // a.
    log_.push_back("file," + EscapeField(level));
  }
  lastFolder_ = folder;
}

bool TInstall::CopyChunk() {
  if (currentSource_.empty()) return false;
  if (sourceOpen_ != currentSource_ || sourceFd_ < 0) {
    if (sourceFd_ >= 0) ::close(sourceFd_);
    sourceFd_ = -1;
    sourceOpen_.clear();
    const std::string src = Source(currentSource_);
    std::error_code ec;
    // A name with no regular file behind it is logged, so uninstall removes that name, and is
    // skipped without copying.
    if (!fs::is_regular_file(src, ec)) {
      EnsureFolders(currentTarget_);
      log_.push_back("file," + EscapeField(currentSource_) + "," + std::to_string(currentKeep_));
      CloseFiles();
      currentSource_.clear();
      currentTarget_.clear();
      return false;
    }
    std::string lower = currentSource_;
    for (char& c : lower) c = Fold(c);
    // Names ending in "._pack", in any case, are skipped and not logged.
    if (lower.size() >= 6 && lower.compare(lower.size() - 6, 6, "._pack") == 0) {
      currentSource_.clear();
      currentTarget_.clear();
      return false;
    }
    sourceFd_ = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (sourceFd_ < 0 || ::fstat(sourceFd_, &st) != 0) {
      Fail(currentSource_, true);
      return false;
    }
    sourceOpen_ = currentSource_;
    sourceSize_ = static_cast<uint64_t>(st.st_size);
    sourceMode_ = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;  // programs stay executable
    readPos_ = 0;
  }
  if (targetOpen_ != currentTarget_ || targetFd_ < 0) {
    // The new file is written under a hidden name and takes its own name only when complete;
    // the file it replaces waits aside until the install is done.
    if (targetFd_ >= 0) ::close(targetFd_);
    targetFd_ = -1;
    EnsureFolders(currentTarget_);
    // The name is logged before the file exists, so a cancel in the middle of the copy still
    // removes whatever ends up under it.
    log_.push_back("file," + EscapeField(currentTarget_) + "," + std::to_string(currentKeep_));
    const std::string dst = Target(currentTarget_);
    struct stat st {};
    // A folder where the file should go cannot be replaced, so the install fails on that name.
    if (::lstat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Fail(currentTarget_, false);
      return false;
    }
    SetAside(currentTarget_);
    const std::string temp = TemporaryName(dst);
    ::unlink(temp.c_str());
    targetFd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (targetFd_ < 0) {
      Fail(currentTarget_, false);
      return false;
    }
    targetTemp_ = temp;
    targetOpen_ = currentTarget_;
    writePos_ = 0;
  }
  // A zero-byte source gives want 0. The loops are skipped, readPos_ equals sourceSize_, and an
  // empty file is renamed into place.
  const uint64_t want = std::min<uint64_t>(kChunk, sourceSize_ - readPos_);
  std::vector<uint8_t> buffer(want);
  size_t got = 0;
  while (got < want) {
    const ssize_t r =
        io_.read(sourceFd_, buffer.data() + got, want - got, static_cast<off_t>(readPos_ + got));
    // An interrupted call is retried; a zero return means the file ended early.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A read error, or the file ended before its size: never installed short.
      Fail(currentSource_, true);
      return false;
    }
    got += static_cast<size_t>(r);
  }
  readPos_ += got;
  size_t put = 0;
  while (put < buffer.size()) {
    const ssize_t w = io_.write(targetFd_, buffer.data() + put, buffer.size() - put,
                                static_cast<off_t>(writePos_ + put));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      Fail(currentTarget_, false);
      return false;
    }
    put += static_cast<size_t>(w);
  }
  copiedBytes_ += buffer.size();
  writePos_ += put;
  // More data remains, so both descriptors stay open for the next step.
  if (readPos_ < sourceSize_) return true;
  ::close(sourceFd_);
  sourceFd_ = -1;
  sourceOpen_.clear();
  currentSource_.clear();
  const std::string dst = Target(currentTarget_);
  bool ok = ::fchmod(targetFd_, sourceMode_) == 0 && ::fsync(targetFd_) == 0;
  // close is checked even after an earlier failure, so the descriptor is released either way.
  ok = ::close(targetFd_) == 0 && ok;
  targetFd_ = -1;
  // The rename replaces the target name in one step. On failure, targetTemp_ is still set, so
  // Fail's CloseFiles deletes the partial copy.
  if (!ok || ::rename(targetTemp_.c_str(), dst.c_str()) != 0) {
    Fail(currentTarget_, false);
    return false;
  }
  targetTemp_.clear();
  targetOpen_.clear();
  currentTarget_.clear();
  return true;
}

void TInstall::PrepareNextUndo() {
  if (haveUndo_ || undoIndex_ < 0) return;
  currentUndo_ = log_[static_cast<size_t>(undoIndex_)];
  haveUndo_ = true;
  const std::vector<std::string> f = SplitLogLine(currentUndo_);
  // SplitLogLine returns at least one field, so f[0] exists even for an empty line.
  const std::string kind = f[0];
  displayText_.clear();
  if (f.size() >= 2) {
    if (SameText(kind, "sub") || SameText(kind, "link")) displayText_ = f[1];
    else if (SameText(kind, "file")) displayText_ = (f.size() >= 3 && ToInt(f[2], 0) == 1 && !cancel_) ? "" : f[1];
    else if (SameText(kind, "reg")) displayText_ = f.size() < 4 ? (f.size() >= 3 ? f[1] + f[2] : f[1]) : f[1] + f[3];
  }
  displayIsRegistry_ = f.size() >= 2 && SameText(kind, "reg");
  --undoIndex_;
}

bool TInstall::NoSymlinkBelowRoot(const std::string& relName) const {
  // No level between the root and the named entry may be a symbolic link, so that nothing
  // outside the folder is reached through one.
  std::string level;
  const std::vector<std::string> parts = Names(relName);
  // Checks every level above the entry, and then the root itself without its slash. The entry
  // itself may be a link, because lstat and unlink act on the link, not on its target. "a\b\c"
  // checks a and a/b.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    level += parts[i];
    struct stat st {};
    if (::lstat(Target(level).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    level += "/";
  }
  struct stat root {};
  if (::lstat(targetRoot_.substr(0, targetRoot_.size() - 1).c_str(), &root) == 0 && S_ISLNK(root.st_mode))
    return false;
  return true;
}

void TInstall::UndoLogEntry() {
  if (!haveUndo_) return;
  haveUndo_ = false;
  const std::vector<std::string> f = SplitLogLine(currentUndo_);
  currentUndo_.clear();
  // Lines with fewer than two fields, and unknown kinds, are ignored.
  if (f.size() < 2) return;
  const std::string& kind = f[0];
  std::error_code ec;
  if (SameText(kind, "sub")) {
    RemoveSubFolders(f[1]);
  } else if (SameText(kind, "file")) {
    // keep=1 leaves the file in place on uninstall; a rollback removes it anyway.
    if (f.size() >= 3 && ToInt(f[2], 0) == 1 && !cancel_) return;
    const std::string& name = f[1];
    if (!IsSafeRelativeName(name) || !NoSymlinkBelowRoot(name)) return;  // refused: outside
    const std::string full = Target(name);
    // A folder line removes the folder only when it is empty; a file or nothing at that name is
    // left alone.
    if (name.back() == '\\' || name.back() == '/') {
      struct stat st {};
      if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::rmdir(full.c_str());
    } else {
      struct stat st {};
      if (::lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(full.c_str());
    }
  } else if (SameText(kind, "reg")) {
    // The own key and keys below it are deleted; levels above it are deleted only if they are left
    // empty.
    if (IsOwnKey(f)) DeleteRegistryEntry(f);
    else if (IsKeyAboveOwn(f)) DeleteEmptyKey(f);
  } else if (SameText(kind, "link")) {
    const std::string& path = f[1];
    const bool folder = !path.empty() && (path.back() == '/' || path.back() == '\\');
    // Link lines hold absolute paths, written outside the install folder.
    if (!IsLinkAllowed(path, folder)) return;
    const std::string native = folder ? path.substr(0, path.size() - 1) : path;
    struct stat st {};
    if (folder) {
      if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::rmdir(native.c_str());
    } else if (::lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(native.c_str());
    }
  }
}

// A shortcut or menu folder below one of the shortcut folders, reached without a symbolic link.
bool TInstall::IsLinkAllowed(const std::string& path, bool folder) const {
  // Besides the base check, every level below the shortcut folder, the named entry included, must
  // not be a symbolic link. For base "/h/apps" and "/h/apps/G/run.desktop", "/h/apps/G" and the
  // .desktop file are both checked.
  std::string p = folder ? path.substr(0, path.size() - 1) : path;
  if (p.empty() || p[0] != '/' || p.find('\\') != std::string::npos) return false;
  if (!folder && !HasSuffix(p, ".desktop")) return false;
  const std::vector<std::string> parts = Names(p);
  for (const std::string& part : parts)
    if (part == "." || part == "..") return false;
  for (const std::string& base : linkFolders_) {
    const std::vector<std::string> b = Names(base);
    // The shortcut folder itself only as a folder line (one the install made).
    if (b.empty() || b.size() > parts.size() || (b.size() == parts.size() && !folder) ||
        !std::equal(b.begin(), b.end(), parts.begin()))
      continue;
    std::string level = "/";
    for (const std::string& name : b) level += name + "/";
    for (size_t i = b.size(); i < parts.size(); ++i) {
      level += parts[i];
      struct stat st {};
      if (::lstat(level.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
      level += "/";
    }
    return true;
  }
  return false;
}

// A "reg" line of this game's own key or below it.
bool TInstall::IsOwnKey(const std::vector<std::string>& f) const {
  // f[1] is the root name and f[2] the key. "Software\Game\Settings" matches own key
  // "Software\Game", case-insensitively.
  if (f.size() < 3 || ownKey_.empty()) return false;
  const std::optional<uint32_t> root = RegistryRootByName(f[1]);
  if (!root || *root != ownRoot_) return false;
  const std::vector<std::string> key = KeyNames(f[2]);
  if (key.size() < ownKey_.size()) return false;
  for (size_t i = 0; i < ownKey_.size(); ++i)
    if (!SameText(key[i], ownKey_[i])) return false;
  return true;
}

// A key line ending in "\\" above this game's own key: a level the install made for it.
bool TInstall::IsKeyAboveOwn(const std::vector<std::string>& f) const {
  // Exactly three fields with a trailing backslash, and a strict case-insensitive prefix of the
  // own key, such as "Software\" for "Software\Game".
  if (f.size() != 3 || ownKey_.empty() || f[2].empty() || f[2].back() != '\\') return false;
  const std::optional<uint32_t> root = RegistryRootByName(f[1]);
  if (!root || *root != ownRoot_) return false;
  const std::vector<std::string> key = KeyNames(f[2]);
  if (key.empty() || key.size() >= ownKey_.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (!SameText(key[i], ownKey_[i])) return false;
  return true;
}

void TInstall::DeleteEmptyKey(const std::vector<std::string>& f) {
  TRegistry reg(ownRoot_);
  // The trailing backslash is stripped. The key goes only when it has neither subkeys nor values;
  // because removal runs newest first, the own key's lines have already been handled.
  const std::string key = f[2].substr(0, f[2].size() - 1);
  if (reg.KeyExists(key) && reg.SubKeyNames(key).empty() && reg.ValueNames(key).empty())
    reg.DeleteKey(key);
}

void TInstall::RemoveSubFolders(const std::string& sub) {
  // For target root "/home/u/Games/Game/Data/" and sub "Game\Data", k=0 matches Data and removes
  // ".../Game/Data/", and k=1 matches Game too and removes ".../Game/". rmdir leaves non-empty
  // folders, and an empty sub removes nothing.
  const std::vector<std::string> root = Names(targetRoot_);
  const std::vector<std::string> names = Names(sub);
  if (root.size() < names.size()) return;
  for (size_t k = 0; k < names.size(); ++k) {
    bool same = true;
    for (size_t j = 0; j <= k && same; ++j)
      same = SameText(names[names.size() - 1 - j], root[root.size() - 1 - j]);
    if (!same) continue;
    std::string folder = "/";
    for (size_t j = 0; j + k < root.size(); ++j) folder += root[j] + "/";
    ::rmdir(folder.c_str());
  }
}

void TInstall::DeleteRegistryEntry(const std::vector<std::string>& f) {
  // Three fields delete the key, and four delete one value. From UndoLogEntry, IsOwnKey has
  // already matched the root name, so the fallback root is not used there.
  if (f.size() < 3) return;
  TRegistry reg(RegistryRootByName(f[1]).value_or(HKEY_CURRENT_USER));
  if (f.size() == 3) reg.DeleteKey(f[2]);
  else if (reg.KeyExists(f[2])) reg.DeleteValue(f[2], f[3]);
}

}  // namespace zel
