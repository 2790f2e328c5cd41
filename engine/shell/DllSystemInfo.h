#pragma once

// The binding of the system-information library "DLL\SystemInfo.dll", whose one export "Get"
// answers text queries about the machine.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/shell/DLLObject.h"

namespace zel {

class TDllSystemInfo : public TDLLObject {
 public:
  // "Get": key, a zeroed 1024-byte buffer; non-zero when the key was answered.
  using TGetProc = int32_t (*)(const char* key, char* buffer);
  static constexpr size_t kAnswerBufferSize = 1024;

  // The answer, or "" when "Get" is not bound or the key is not answered.
  std::string Query(const std::string& key) const;

 protected:
  bool BindProcs() override;

  TGetProc Get = nullptr;
};

// The engine's one system-information binding, or none.
extern std::unique_ptr<TDllSystemInfo> SystemInfoDll;

// Replaces SystemInfoDll by a new binding loaded from path; false when loading failed.
bool LoadSystemInfoDll(const std::string& path);
void FreeSystemInfoDll();

}  // namespace zel
