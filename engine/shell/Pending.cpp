#include "engine/shell/Pending.h"

#include <filesystem>

#include "platform/DiskNames.h"

namespace zel::pending {

bool OpenDataPacks(const std::string& folder) {
  for (int slot = 0; slot < 16; ++slot) {
    auto path = ResolveDiskName(folder + "data" + std::to_string(slot) + ".pack");
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_regular_file(path, ec)) return true;
  }
  return false;
}

void CloseDataPacks() {}
bool LoadGameSetup() { return true; }
void LoadUserConfigFile() {}
void SaveUserConfigFile() {}
bool LoadSystemInfoDll(const std::string&) { return true; }
void FreeSystemInfoDll() {}
int LoadVorbisDecoder(const std::string&, std::string&) { return 0; }
void FreeVorbisDecoder() {}
bool LoadBRegExpDLL(const std::string&) { return true; }
void FreeBRegExpDLL() {}
void LoadScriptReplaceDLL(const std::string&) {}
void FreeScriptReplaceDLL() {}
bool InitializeSound() { return true; }
bool RunStartupMenu() { return true; }

}  // namespace zel::pending
