/*
 * Answers the installer's questions about the file system that holds a path, by climbing to the
 * nearest existing folder and asking Qt's storage info about it. Each public function first
 * rejects any path that does not start with '/', then works from that one lookup.
 */
#include "platform/Drives.h"

#include <QStorageInfo>

#include <filesystem>
#include <system_error>

namespace zel {

namespace {

// The storage of the nearest existing folder at or above the path.
QStorageInfo StorageOf(const std::string& pathUtf8) {
  std::filesystem::path p(pathUtf8);
  std::error_code ec;
  // Climbs one parent at a time: for "/a/b/c" where only "/a" exists, the loop stops at "/a". An
  // error from exists counts as not existing, so the climb goes on.
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    // The root is its own parent, so this stops the climb there instead of looping forever.
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  if (p.empty()) return QStorageInfo();
  return QStorageInfo(QString::fromStdString(p.string()));
}

}  // namespace

std::string DriveOf(const std::string& pathUtf8) {
  if (pathUtf8.empty() || pathUtf8[0] != '/') return {};
  const QStorageInfo s = StorageOf(pathUtf8);
  return s.isValid() ? s.rootPath().toStdString() : std::string();
}

uint64_t FreeBytesOf(const std::string& pathUtf8) {
  if (pathUtf8.empty() || pathUtf8[0] != '/') return 0;
  const QStorageInfo s = StorageOf(pathUtf8);
  if (!s.isValid() || !s.isReady()) return 0;
  const qint64 free = s.bytesAvailable();
  // A negative count is turned into 0, the same answer an unreadable file system gives.
  return free > 0 ? static_cast<uint64_t>(free) : 0;
}

bool IsFixedDisk(const std::string& pathUtf8) {
  if (pathUtf8.empty() || pathUtf8[0] != '/') return false;
  const QStorageInfo s = StorageOf(pathUtf8);
  // Unready and read-only mounts are refused before the type is checked.
  if (!s.isValid() || !s.isReady() || s.isReadOnly()) return false;
  // Optical discs, network shares and the kernel's own file systems are not install targets.
  static const char* const kNotDisks[] = {"iso9660", "udf",     "nfs",       "nfs4",   "cifs",
                                          "smb3",    "proc",    "sysfs",     "devtmpfs", "devpts",
                                          "cgroup",  "cgroup2", "debugfs",   "tracefs", "securityfs",
                                          "pstore",  "bpf",     "configfs",  "mqueue", "hugetlbfs"};
  const QByteArray type = s.fileSystemType();
  // The match is exact and case-sensitive, and any type not in the list counts as a disk.
  for (const char* t : kNotDisks)
    if (type == t) return false;
  return true;
}

}  // namespace zel
