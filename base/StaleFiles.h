#pragma once

// Clearing away what writes cut short left behind.

#include <filesystem>

namespace zel {

// Removes the temporary files WriteFileAtomic makes for any file of the folder
// (".name.zeltmp-XXXXXX") that writes cut short left behind, and nothing else. Only call it
// where no other writer of the folder can be running.
void RemoveStaleTemporariesIn(const std::filesystem::path& folder);

}  // namespace zel
