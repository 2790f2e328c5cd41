#pragma once

#include <cstdint>
#include <string>

namespace zel {

// The shell's special folders: a folder id of the original platform (its low byte; the high
// byte carries creation flags) mapped onto the desktop's standard locations. UTF-8 with native
// separators, or "" for an unknown id or a location the desktop does not have.
std::string SpecialFolderUtf8(int32_t folderId);

}  // namespace zel
