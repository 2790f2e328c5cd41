#include "engine/shell/DllSystemInfo.h"

#include <cstring>

namespace zel {

std::unique_ptr<TDllSystemInfo> SystemInfoDll;

bool TDllSystemInfo::BindProcs() {
  // A library without "Get" still loads; it answers nothing.
  GetProc(Get, "Get");
  return true;
}

std::string TDllSystemInfo::Query(const std::string& key) const {
  if (!Get) return {};
  char buffer[kAnswerBufferSize] = {};
  if (Get(key.c_str(), buffer) == 0) return {};
  // The library may fill the whole buffer without a terminator.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

bool LoadSystemInfoDll(const std::string& path) {
  SystemInfoDll.reset();
  SystemInfoDll = std::make_unique<TDllSystemInfo>();
  return SystemInfoDll->LoadDll(path);
}

void FreeSystemInfoDll() { SystemInfoDll.reset(); }

}  // namespace zel
