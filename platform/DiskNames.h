#pragma once

#include <filesystem>
#include <string_view>

namespace zel {

// The one place where an engine name ("GameData\System\config.txt", bytes in the edition's
// encoding) becomes a path on disk: backslashes become slashes, the name is converted to UTF-8
// and resolved below the engine folder. A component that does not exist exactly is matched
// without regard to ASCII case; a missing one is kept as written (a file about to be created).
// Absolute names and ".." components are refused with an empty path.
std::filesystem::path ResolveDiskName(std::string_view name);

// The same below another base folder.
std::filesystem::path ResolveDiskName(const std::filesystem::path& base, std::string_view name);

}  // namespace zel
