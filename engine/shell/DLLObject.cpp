/*
 * Decides which library names game data may load, and loads one library per object, binding its
 * entry points through the subclass.
 */
#include "engine/shell/DLLObject.h"

#include <filesystem>
#include <system_error>

namespace zel {

bool LibraryNameInsideEngine(std::string_view name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Checks each segment between either separator, including an empty last one; only a segment that
  // is exactly ".." fails, so "a..b" passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool TDLLObject::LoadDll(const std::string& path) {
  if (module_.IsLoaded() || path.empty()) return false;
  // A name starting with '/' is taken as absolute and skips the engine-folder check.
  if (path[0] != '/' && !LibraryNameInsideEngine(path)) return false;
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
