#include "platform/DiskNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Edition.h"
#include "base/StringList.h"
#include "platform/EngineFolder.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

// Splits a UTF-8 name at both kinds of separator. False for a name that could leave the base.
bool SplitComponents(const std::string& utf8, std::vector<std::string>& parts) {
  if (utf8.empty()) return false;
  if (utf8[0] == '/' || utf8[0] == '\\') return false;
  if (utf8.size() >= 2 && utf8[1] == ':') return false;  // drive letter
  std::string part;
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : utf8) {
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush() && !parts.empty();
}

// The names of a folder by their case-folded key, so that many missing names (a ring of save
// slots) cost one scan of the folder rather than one each. An index is trusted only while the
// folder's change and modification times stand as they were when it was read, and only when
// the folder's entries had not changed for a while before the scan: a change inside the same tick of the
// file system's clock would otherwise leave the times as they were.
class TFolderIndex {
 public:
  using TNames = std::unordered_map<std::string, std::string>;

  // The entry name that matches part without regard to ASCII case (the first one the folder
  // lists), none when nothing matches or the folder cannot be read.
  std::optional<std::string> Find(const std::filesystem::path& folder, const std::string& part) {
    struct stat before {};
    if (::stat(folder.c_str(), &before) != 0 || !S_ISDIR(before.st_mode)) return std::nullopt;
    const std::shared_ptr<const TNames> names = Names(folder, before);
    if (!names) return std::nullopt;
    const auto it = names->find(SameTextKey(part));
    if (it == names->end()) return std::nullopt;
    return it->second;
  }

  // The folder's names by their case-folded key, as they stand for before (the folder's own
  // stat): the kept ones while the folder is unchanged, else a new scan; none when the folder
  // cannot be read.
  std::shared_ptr<const TNames> Names(const std::filesystem::path& folder,
                                      const struct stat& before) {
    const int edition = static_cast<int>(Edition());
    std::lock_guard lock(mutex_);
    auto it = folders_.find(folder.native());
    if (it != folders_.end() && Same(it->second, before, edition)) return it->second.names;
    TEntry entry;
    if (!Scan(folder, before, edition, entry)) return nullptr;
    std::shared_ptr<const TNames> names = entry.names;
    struct stat after {};
    if (Settled(before, entry.scannedAt) && ::stat(folder.c_str(), &after) == 0 &&
        Same(entry, after, edition) && names->size() <= kMaxNames) {
      if (folders_.size() >= kMaxFolders) folders_.clear();
      folders_[folder.native()] = std::move(entry);
    } else if (it != folders_.end()) {
      folders_.erase(it);
    }
    return names;
  }

 private:
  static constexpr size_t kMaxFolders = 64;
  static constexpr size_t kMaxNames = 1u << 16;
  // Longer than a tick of the clock the file system stamps changes with.
  static constexpr int64_t kSettleNs = 50'000'000;

  struct TEntry {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{}, ctime{};
    int edition = -1;
    timespec scannedAt{};
    std::shared_ptr<const TNames> names;
  };

  static bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }
  static bool Same(const TEntry& e, const struct stat& st, int edition) {
    return e.dev == st.st_dev && e.ino == st.st_ino && SameTime(e.mtime, st.st_mtim) &&
           SameTime(e.ctime, st.st_ctim) && e.edition == edition;
  }
  static int64_t Ns(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }
  static bool Settled(const struct stat& st, const timespec& scannedAt) {
    // Adding, removing or renaming an entry stamps the modification time.
    return Ns(st.st_mtim) + kSettleNs < Ns(scannedAt);
  }
  static bool Scan(const std::filesystem::path& folder, const struct stat& st, int edition,
                   TEntry& e) {
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.mtime = st.st_mtim;
    e.ctime = st.st_ctim;
    e.edition = edition;
    ::clock_gettime(CLOCK_REALTIME, &e.scannedAt);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    auto names = std::make_shared<TNames>();
    while (const dirent* d = ::readdir(dir)) {
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      names->try_emplace(SameTextKey(name), name);
    }
    ::closedir(dir);
    e.names = std::move(names);
    return true;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, TEntry> folders_;
};

TFolderIndex& Folders() {
  static TFolderIndex folders;
  return folders;
}

// Convert before splitting: a double-byte character's trail byte may be 0x5C.
bool SplitName(std::string_view name, std::vector<std::string>& parts) {
  // Both editions' code pages leave ASCII as it is: most names need no converter.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return SplitComponents(ascii ? std::string(name) : ToUtf8(name), parts);
}

}  // namespace

std::filesystem::path ResolveDiskName(const std::filesystem::path& base, std::string_view name) {
  std::vector<std::string> parts;
  if (!SplitName(name, parts)) return {};
  std::filesystem::path path = base;
  bool exists = true;
  for (const std::string& part : parts) {
    std::error_code ec;
    std::filesystem::path exact = path / part;
    if (exists && !std::filesystem::exists(exact, ec)) {
      const std::optional<std::string> found = Folders().Find(path, part);
      exists = found.has_value();
      if (exists) exact = path / *found;
    }
    path = exact;
  }
  return path;
}

std::filesystem::path ResolveDiskName(std::string_view name) {
  return ResolveDiskName(EngineFolder(), name);
}

TDiskFolder::TDiskFolder(std::string_view name) : TDiskFolder(EngineFolder(), name) {}

TDiskFolder::TDiskFolder(const std::filesystem::path& base, std::string_view name)
    : path_(ResolveDiskName(base, name)) {
  // O_PATH: looking names up needs the right to search the folder, not to list it.
  if (!path_.empty()) fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TDiskFolder::~TDiskFolder() {
  if (fd_ >= 0) ::close(fd_);
}

TDiskFolder::TOpened TDiskFolder::OpenExact(const std::string& name) const {
  // Without O_NONBLOCK a pipe standing under a save's name would hold the open forever.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) return {fd, true};
  if (errno == ENOENT || errno == ENOTDIR) return {};
  // Refused for another reason (rights, no descriptors left): there when it stats.
  struct stat st {};
  return {-1, ::fstatat(fd_, name.c_str(), &st, 0) == 0};
}

TDiskFolder::TOpened TDiskFolder::OpenRead(std::string_view name) {
  std::vector<std::string> parts;
  if (fd_ < 0 || !SplitName(name, parts) || parts.size() != 1) return {};
  const std::string& part = parts[0];
  if (!namesRead_) {
    const TOpened exact = OpenExact(part);
    if (exact.Exists) return exact;
    // The first name missing as written reads the folder's names; they answer from then on.
    namesRead_ = true;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) names_ = Folders().Names(path_, st);
    if (!names_) return {};
    const auto it = names_->find(SameTextKey(part));
    if (it == names_->end() || it->second == part) return {};
    return OpenExact(it->second);
  }
  if (!names_) return OpenExact(part);
  // A name the folder did not hold costs no call. The exact name goes first: two entries may
  // differ in case alone, and the names keep only the first of them.
  const auto it = names_->find(SameTextKey(part));
  if (it == names_->end()) return {};
  const TOpened exact = OpenExact(part);
  if (exact.Exists || it->second == part) return exact;
  return OpenExact(it->second);
}

}  // namespace zel
