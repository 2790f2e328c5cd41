#include "engine/shell/DLLObject.h"

#include <filesystem>
#include <system_error>

namespace zel {

bool TDLLObject::LoadDll(const std::string& path) {
  if (module_.IsLoaded() || path.empty()) return false;
  const std::string file = path[0] == '/' ? path : TLibrary::EngineLibraryPath(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  if (!module_.LoadPath(file)) return false;
  modulePath_ = module_.Path();
  if (modulePath_.empty()) modulePath_ = std::filesystem::path(file).filename().string();
  try {
    return BindProcs();
  } catch (...) {
    return false;
  }
}

bool TDLLObject::GetProc(void*& proc, const char* name) const {
  proc = module_.Symbol(name);
  return proc != nullptr;
}

}  // namespace zel
