#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

// A shared library loaded by absolute path. The engine names its libraries as "DLL\X.dll";
// they live as DLL/X.so in the engine's folder.
class TLibrary {
 public:
  TLibrary() = default;
  ~TLibrary() { Unload(); }
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  // Loads "DLL\X.dll" (any case of the extension) as <engine folder>/DLL/X.so. False when the
  // file is missing or cannot be loaded; Error() then says why.
  bool LoadEngineLibrary(std::string_view dllName);
  // Loads a library by absolute path only; relative paths are refused.
  bool LoadPath(const std::string& absolutePath);
  // Loads a system library by its soname ("libx.so.3") through the system's search; a name
  // holding a "/" is refused, so nothing loads relative to the working folder.
  bool LoadSystemLibrary(const std::string& soname);
  void Unload();

  bool IsLoaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

  // True when the file is a shared library of this machine whose segments all lie inside it;
  // otherwise why says what is wrong. Checked before loading: the loader itself would fault on
  // a truncated file.
  static bool CheckSharedObject(const std::string& path, std::string& why);
  // The absolute path "DLL\X.dll" maps to, without loading it.
  static std::string EngineLibraryPath(std::string_view dllName);

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace zel
