#pragma once

// The object factory: makes the script object of a type tag ("img", "snd", "list" ...) or of a
// script-object library's object name.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/script/ZelObjectDataCustom.h"

namespace zel {

// The loaded script-object libraries, in library order, as the factory sees them.
class TScriptObjectLibraries {
 public:
  virtual ~TScriptObjectLibraries() = default;
  virtual int32_t Count() const = 0;
  // The name scripts use as the type tag of the library's objects.
  virtual std::string ObjectName(int32_t index) const = 0;
  virtual TScriptObjectDLL* Library(int32_t index) const = 0;
};

// What new objects are handed: the manager's sound system, the interpreter's backlog and input,
// the two banks of the sound system, and the libraries. Any may be missing.
struct TObjectFactoryParts {
  TSound* Sound = nullptr;
  TZelLogData* Backlog = nullptr;
  TInput* Input = nullptr;
  TSSound* StreamBank = nullptr;
  TDSound* StaticBank = nullptr;
  const TScriptObjectLibraries* Libraries = nullptr;
};

// One row of the kind table.
struct TObjectKindEntry {
  const char* Tag;
  uint8_t TypeCode;
  uint8_t Kind;
};
// The built-in tags (every kind but the library object, 35); code 26 is not used.
const TObjectKindEntry* FindBuiltInKind(std::string_view normalizedTag);
// The built-in tag of a type code; none for 26 and for the library type 35.
const char* BuiltInTag(uint8_t typeCode);

class TZelObjectFactory {
 public:
  explicit TZelObjectFactory(TObjectFactoryParts parts = {}) : Parts(parts) {}

  // The object of the tag under the name, or none for an unknown tag. The tag is compared after
  // NormalizeName; a library whose object name matches wins over a built-in tag and over earlier
  // libraries. Such a replacement is written to the error log once per tag.
  std::unique_ptr<TZelObjectDataCustom> CreateObjectByTag(std::string_view tag,
                                                          std::string_view name);

  TObjectFactoryParts Parts;

 private:
  std::set<std::string> reported_;
};

}  // namespace zel
