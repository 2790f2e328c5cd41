#pragma once

// The base of a library binding: one library loaded once, by absolute path, with the entry
// points its subclass binds.

#include <string>
#include <string_view>

#include "platform/Library.h"

namespace zel {

// A library name from game data may only name a file below the engine folder: false for an
// empty or absolute name (leading separator or drive letter) and for one with a ".." step.
bool LibraryNameInsideEngine(std::string_view name);

class TDLLObject {
 public:
  TDLLObject() = default;
  virtual ~TDLLObject() = default;
  TDLLObject(const TDLLObject&) = delete;
  TDLLObject& operator=(const TDLLObject&) = delete;

  // "DLL\X.dll" loads <engine folder>/DLL/X.so; an absolute path loads as given. False when a
  // library is already loaded (the first one stays), the file is missing, it cannot be loaded,
  // or BindProcs fails.
  bool LoadDll(const std::string& path);

  // The address of an export; false without a module or when the export is missing.
  bool GetProc(void*& proc, const char* name) const;
  template <typename F>
  bool GetProc(F*& proc, const char* name) const {
    void* p = nullptr;
    const bool found = GetProc(p, name);
    proc = reinterpret_cast<F*>(p);
    return found;
  }

  bool IsLoaded() const { return module_.IsLoaded(); }
  const std::string& ModulePath() const { return modulePath_; }

 protected:
  // Binds the entry points after loading; its result is the result of loading.
  virtual bool BindProcs() = 0;

 private:
  TLibrary module_;
  std::string modulePath_;
};

}  // namespace zel
