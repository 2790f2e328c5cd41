/*
 * Keeps one process-wide engine folder, worked out on first use from the executable's link and
 * replaceable afterwards.
 */
#include "platform/EngineFolder.h"

#include <system_error>

namespace zel {
namespace {

std::filesystem::path& Folder() {
  static std::filesystem::path folder = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the working folder at the time of first use takes its place.
    return ec ? std::filesystem::current_path() : exe.parent_path();
  }();
  return folder;
}

}  // namespace

const std::filesystem::path& EngineFolder() { return Folder(); }
void SetEngineFolder(const std::filesystem::path& folder) { Folder() = folder; }

}  // namespace zel
