#pragma once

// The registry's stand-in: a small file store shared by engine, installer and launcher.
// Key and value names compare without regard to ASCII case, a leading "\" is ignored, values
// are typed (string, integer, binary), and deleting a key deletes everything below it.
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/zelvarine/registry; HKEY_LOCAL_MACHINE in
// /var/lib/zelvarine/registry for root and $XDG_DATA_HOME/zelvarine/registry otherwise (readers
// look in the user's store first); ZELVARINE_REGISTRY_DIR moves both. Every write holds the
// store's lock and replaces its file atomically.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

inline constexpr uint32_t HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr uint32_t HKEY_CURRENT_USER = 0x80000001;
inline constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr uint32_t HKEY_USERS = 0x80000003;
inline constexpr uint32_t HKEY_PERFORMANCE_DATA = 0x80000004;
inline constexpr uint32_t HKEY_CURRENT_CONFIG = 0x80000005;
inline constexpr uint32_t HKEY_DYN_DATA = 0x80000006;

// The root of a name such as "HKEY_LOCAL_MACHINE" (any case), or none.
std::optional<uint32_t> RegistryRootByName(std::string_view name);

struct TRegValue {
  enum class Kind : uint8_t { String, Integer, Binary };
  Kind kind = Kind::String;
  std::string text;        // String
  int32_t integer = 0;     // Integer
  std::vector<uint8_t> data;  // Binary
};

class TRegistry {
 public:
  explicit TRegistry(uint32_t root = HKEY_CURRENT_USER) : root_(root) {}

  uint32_t RootKey() const { return root_; }
  void SetRootKey(uint32_t root) { root_ = root; }

  // The folder that holds the store of a root for writing.
  static std::filesystem::path StoreFolder(uint32_t root);

  bool KeyExists(std::string_view key) const;
  // Creates the key (and every key above it); false when the store cannot be written.
  bool CreateKey(std::string_view key);
  // Deletes the key and everything below it; false when it did not exist or the store failed.
  bool DeleteKey(std::string_view key);
  bool DeleteValue(std::string_view key, std::string_view name);
  bool ValueExists(std::string_view key, std::string_view name) const;

  // Writing creates the key when it is missing. False when the store cannot be written.
  bool WriteValue(std::string_view key, std::string_view name, const TRegValue& value);
  bool WriteString(std::string_view key, std::string_view name, std::string_view value);
  bool WriteInteger(std::string_view key, std::string_view name, int32_t value);
  bool WriteBinary(std::string_view key, std::string_view name, const void* data, size_t size);

  // The names of the key's direct subkeys and of its values, in the store's order.
  std::vector<std::string> SubKeyNames(std::string_view key) const;
  std::vector<std::string> ValueNames(std::string_view key) const;

  std::optional<TRegValue> ReadValue(std::string_view key, std::string_view name) const;
  // The text of a string value; none for a missing value or one of another kind.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;

  // Whether the store of the root can be written: its lock taken and a file made beside it, both
  // removed again with any folder made for them, so that asking writes nothing.
  bool CanWrite() const;

 private:
  uint32_t root_;
};

}  // namespace zel
