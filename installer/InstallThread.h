#pragma once

// `TInstall`: the installer's file work in small steps, one per timer tick. It expands the
// package lines into files, copies them from the source root to the target root in chunks of
// 1 MiB, records what it creates in the uninstall log, and replays the log backwards to roll
// back a cancelled install or to uninstall.
//
// Paths: the roots are native folders (UTF-8, trailing "/"); names relative to them use "\" as
// in the package lines and the log, and become "/" only where they reach the disk.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel {

class TInstall {
 public:
  enum : int32_t { Idle = 0, Copying = 1, Removing = 2, CopyDone = 11, RemovalDone = 12, Failed = 100 };
  static constexpr uint64_t kChunk = 0x100000;

  TInstall();
  ~TInstall();
  TInstall(const TInstall&) = delete;
  TInstall& operator=(const TInstall&) = delete;

  std::function<void()> OnRemovalDone;
  std::function<void()> OnProgress;
  std::function<void()> OnCopyDone;
  std::function<bool(const std::string&)> OnDiscRequest;

  // The calls that move a file's bytes (pread and pwrite by default); tests put in ones that
  // fail part-way.
  struct TFileIO {
    std::function<ssize_t(int fd, void* buf, size_t n, off_t at)> read;
    std::function<ssize_t(int fd, const void* buf, size_t n, off_t at)> write;
  };
  void SetFileIO(TFileIO io) { io_ = std::move(io); }
  // Where removal may reach outside the target root: the shortcut folders (by default the
  // ones the installer writes) and this game's own registry key (none by default, so that no
  // "reg" line is replayed).
  void SetLinkFolders(std::vector<std::string> folders) { linkFolders_ = std::move(folders); }
  void SetOwnKey(uint32_t root, const std::string& key);

  void Reset();
  void StartInstall(const std::string& sourceRoot, const std::string& installFolder,
                    const std::vector<std::string>& packageLines, const std::string& destDirectory);
  void StartUninstall(const std::string& targetRoot, const std::vector<std::string>& logLines);
  void CancelInstall();
  // Rolls back a finished copy whose finishing steps failed, over the given log (the engine's
  // log with the registry and shortcut lines added), putting back what it replaced.
  void RollBack(const std::vector<std::string>& log);
  // The install is complete: the files it replaced are dropped.
  void Commit();
  void StartUndo();
  void GuardedStep();
  void StepInstall();

  uint64_t CopiedBytes() const { return copiedBytes_; }
  int32_t State() const { return state_; }
  int32_t UndoIndex() const { return undoIndex_; }
  const std::vector<std::string>& Log() const { return log_; }
  const std::string& DisplayText() const { return displayText_; }
  // True when the display text names a registry value rather than a file or folder.
  bool DisplayIsRegistry() const { return displayIsRegistry_; }
  const std::string& TargetRoot() const { return targetRoot_; }
  bool Cancelled() const { return cancel_; }
  // The file that could not be read or written when the state is Failed, and which it was.
  const std::string& FailedName() const { return failedName_; }
  bool FailedReading() const { return failedReading_; }

  // The hidden names beside a target: the earlier file while this install replaces it, and the
  // new file until it is complete.
  static std::string AsideName(const std::string& path);
  static std::string TemporaryName(const std::string& path);

  // Log fields: "," and "%" in a name are written as "%2C" and "%25".
  static std::string EscapeField(const std::string& s);
  static std::string UnescapeField(const std::string& s);
  static std::vector<std::string> SplitLogLine(const std::string& line);
  // A relative name from a log line that stays inside its root: no "..", not absolute.
  static bool IsSafeRelativeName(const std::string& name);

 private:
  struct TExpanded {
    std::string name;
    int32_t keep;
  };

  bool CopyChunk();
  void NextSourceFile();
  void ExpandLine(const std::string& path, int32_t keep);
  void ExpandFolder(const std::string& relFolder, int32_t keep, int depth);
  void ExpandPattern(const std::string& relPattern, int32_t keep);
  bool IsPathPresent(const std::string& relPath) const;
  void EnsureFolders(const std::string& relName);
  void PrepareNextUndo();
  void UndoLogEntry();
  void RemoveSubFolders(const std::string& sub);
  void DeleteRegistryEntry(const std::vector<std::string>& fields);
  void CloseFiles();
  void Fail(const std::string& name, bool reading);
  void RestoreLeftovers(const std::string& folder, int depth);
  void SetAside(const std::string& rel);
  bool IsLinkAllowed(const std::string& path, bool folder) const;
  bool IsOwnKey(const std::vector<std::string>& fields) const;
  bool IsKeyAboveOwn(const std::vector<std::string>& fields) const;
  void DeleteEmptyKey(const std::vector<std::string>& fields);
  bool NoSymlinkBelowRoot(const std::string& relName) const;
  void DropBackups();
  std::string Source(const std::string& rel) const;
  std::string Target(const std::string& rel) const;

  std::string lastFolder_;
  int sourceFd_ = -1, targetFd_ = -1;
  std::string sourceOpen_, targetOpen_;
  int32_t lastDisc_ = -1;
  uint64_t copiedBytes_ = 0;
  std::string currentSource_, currentTarget_;
  int32_t currentKeep_ = 0;
  uint64_t readPos_ = 0, writePos_ = 0, sourceSize_ = 0;
  bool busy_ = false;
  std::vector<std::string> packageLines_;
  std::vector<TExpanded> expanded_;
  std::vector<std::string> log_;
  size_t nextLine_ = 0, nextFile_ = 0;
  int32_t undoIndex_ = 0;
  std::string currentUndo_;
  bool haveUndo_ = false;
  std::string displayText_;
  bool displayIsRegistry_ = false;
  int32_t state_ = Idle;
  std::string targetRoot_, sourceRoot_;
  bool cancel_ = false;
  std::string failedName_;
  bool failedReading_ = false;
  std::string targetTemp_;  // the temporary file the open target is written to
  uint32_t sourceMode_ = 0644;
  TFileIO io_;
  std::vector<std::string> linkFolders_;
  uint32_t ownRoot_ = 0;
  std::vector<std::string> ownKey_;  // its names; empty: no key is ours
  // Files that were in the target before this install overwrote them: relative name -> the
  // hidden copy they were moved to, put back by a rollback and dropped when the copy is done.
  std::vector<std::pair<std::string, std::string>> backups_;
};

}  // namespace zel
