#pragma once

// Script-object libraries: up to 16 libraries named in the game settings, each adding one
// object kind whose commands go to the library's entry points.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/ZelObjectFactory.h"
#include "engine/shell/DLLObject.h"

namespace zel {

struct TObjectCommand;
struct TSystemData;

// One loaded library and its seven entries.
class TScriptObjectDLL : public TDLLObject {
 public:
  static constexpr size_t kTextSize = 256;
  static constexpr size_t kArguments = 8;
  static constexpr size_t kExchangeSize = kArguments * 4 + kArguments * kTextSize;  // 2080

  using TVoidProc = void (*)();
  using TCreateProc = uint32_t (*)();
  using THandleProc = void (*)(uint32_t handle);
  using TOpProc = int32_t (*)(uint32_t handle, const char* command, uint8_t* exchange);

  // Loads the library (a name of the form "DLL\X.dll") and calls "_DLLInitialize"; raises the
  // fatal start-up error when it cannot be loaded or lacks an entry.
  explicit TScriptObjectDLL(const std::string& fileName);
  // A library with no module and no entries: its objects do nothing.
  TScriptObjectDLL() = default;
  // Calls "_DLLFinalize" before the library is freed.
  ~TScriptObjectDLL() override;

  TVoidProc DLLInitialize = nullptr;
  TVoidProc DLLFinalize = nullptr;
  TCreateProc ObjectCreate = nullptr;
  THandleProc ObjectDestroy = nullptr;
  THandleProc ObjectInit = nullptr;
  TVoidProc ObjectTimeMove = nullptr;
  TOpProc ObjectOP = nullptr;
  // Objects of the library alive now.
  int32_t LiveObjects = 0;

 protected:
  bool BindProcs() override;

 private:
  std::string missing_;
};

// One object of a library.
class TScriptObjectClass {
 public:
  explicit TScriptObjectClass(TScriptObjectDLL* library);
  ~TScriptObjectClass();
  TScriptObjectClass(const TScriptObjectClass&) = delete;
  TScriptObjectClass& operator=(const TScriptObjectClass&) = delete;
  void Reset();
  // The command word and the 2080-byte exchange buffer; 0 not handled, 1 handled, 2 results.
  int32_t Op(const std::string& command, uint8_t* exchange);

  TScriptObjectDLL* Library;
  uint32_t Handle = 0;
};

// The libraries of the game settings, in setting order, shared by both threads.
class TZelDLLCustomObject : public TScriptObjectLibraries {
 public:
  // Loads every "DLLObject[n]" whose file exists in the engine's DLL folder; raises the fatal
  // start-up error for a library that cannot be loaded.
  explicit TZelDLLCustomObject(const TSystemData& settings);
  // Frees the libraries from the first to the last.
  ~TZelDLLCustomObject() override;

  int32_t Count() const override { return static_cast<int32_t>(libraries_.size()); }
  std::string ObjectName(int32_t index) const override { return names_.at(static_cast<size_t>(index)); }
  TScriptObjectDLL* Library(int32_t index) const override {
    return libraries_.at(static_cast<size_t>(index)).get();
  }

 private:
  std::vector<std::unique_ptr<TScriptObjectDLL>> libraries_;
  std::vector<std::string> names_;
};

// The command family of library objects: every word goes to the library.
bool LibraryObjectCommands(TObjectCommand& c);

}  // namespace zel
