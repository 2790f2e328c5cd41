#pragma once

#include <filesystem>

namespace zel {

// The folder of the running executable: the engine's folder, where its data and player files
// live. Tests may point it elsewhere.
const std::filesystem::path& EngineFolder();
void SetEngineFolder(const std::filesystem::path& folder);

}  // namespace zel
