#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zel {

// The one place where an engine name ("GameData\System\config.txt", bytes in the edition's
// encoding) becomes a path on disk: backslashes become slashes, the name is converted to UTF-8
// and resolved below the engine folder. A component that does not exist exactly is matched
// without regard to ASCII case; a missing one is kept as written (a file about to be created).
// Absolute names and ".." components are refused with an empty path.
std::filesystem::path ResolveDiskName(std::string_view name);

// The same below another base folder.
std::filesystem::path ResolveDiskName(const std::filesystem::path& base, std::string_view name);

// A folder of the engine ("SaveData\\") held open for opening many of its files by name (a ring of
// save slots): a name is found as ResolveDiskName finds "folder\name", exactly or else without
// regard to ASCII case, but the folder is resolved once and each name is opened relative to it.
// The folder's names are read at most once, at the first name missing as written; from then on
// a name they do not hold is missing without asking the folder again.
class TDiskFolder {
 public:
  explicit TDiskFolder(std::string_view name);
  // The same below another base folder.
  TDiskFolder(const std::filesystem::path& base, std::string_view name);
  ~TDiskFolder();
  TDiskFolder(const TDiskFolder&) = delete;
  TDiskFolder& operator=(const TDiskFolder&) = delete;

  struct TOpened {
    int Fd = -1;          // open for reading (the caller closes it), -1 when not opened
    bool Exists = false;  // something stands under the name, opened or not
  };
  // One file of the folder (a single name, no separators), opened without blocking on a
  // device or a pipe.
  TOpened OpenRead(std::string_view name);

 private:
  TOpened OpenExact(const std::string& name) const;

  std::filesystem::path path_;
  int fd_ = -1;
  bool namesRead_ = false;
  std::shared_ptr<const std::unordered_map<std::string, std::string>> names_;
};

}  // namespace zel
