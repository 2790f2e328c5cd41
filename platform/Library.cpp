#include "platform/Library.h"

#include <dlfcn.h>

#include "base/StringList.h"
#include "platform/EngineFolder.h"

namespace zel {

std::string TLibrary::EngineLibraryPath(std::string_view dllName) {
  std::string name(dllName);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.size() >= 4 && SameTextAscii(std::string_view(name).substr(name.size() - 4), ".dll"))
    name.replace(name.size() - 4, 4, ".so");
  return (EngineFolder() / name).lexically_normal().string();
}

bool TLibrary::LoadEngineLibrary(std::string_view dllName) {
  return LoadPath(EngineLibraryPath(dllName));
}

bool TLibrary::LoadPath(const std::string& absolutePath) {
  Unload();
  path_ = absolutePath;
  if (absolutePath.empty() || absolutePath[0] != '/') {
    error_ = "not an absolute path: " + absolutePath;
    return false;
  }
  handle_ = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "cannot load " + absolutePath;
    return false;
  }
  error_.clear();
  return true;
}

bool TLibrary::LoadSystemLibrary(const std::string& soname) {
  Unload();
  path_ = soname;
  if (soname.empty() || soname.find('/') != std::string::npos) {
    error_ = "not a library name: " + soname;
    return false;
  }
  handle_ = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "cannot load " + soname;
    return false;
  }
  error_.clear();
  return true;
}

void TLibrary::Unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* TLibrary::Symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace zel
