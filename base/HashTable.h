#pragma once

// The hash table, hash file and lookup ring.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

namespace zel {

// A small fixed ring of recently looked-up names with an opaque value each.
class TStringCache {
 public:
  explicit TStringCache(int32_t slotCount);

  void Put(std::string_view name, uint64_t value);
  uint64_t Get(std::string_view name, uint64_t def) const;
  void Remove(std::string_view name);
  void Clear();
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }

 private:
  struct Slot {
    uint64_t value = 0;
    std::string name;
    int32_t check = 0;
    bool used = false;
  };
  int FindSlot(std::string_view name, int32_t check) const;

  std::vector<Slot> slots_;
  int32_t cursor_ = 0;
};

class THashTable {
 public:
  static constexpr int32_t kMaxEntries = 65535;

  explicit THashTable(int32_t bucketCount);

  // False for an empty name or when the table already holds 65,535 entries (a new name).
  bool Add(std::string_view name, const void* data, size_t length);
  // Copies length bytes of the name's data; false when absent or when the data store does not
  // hold length bytes at the entry's offset.
  bool Get(std::string_view name, void* buffer, size_t length);
  // Offset of the name's data in the data store.
  std::optional<uint64_t> Find(std::string_view name);
  void Clear();

  bool LoadFromFile(const std::filesystem::path& path);
  // False (and the table empty) for a wrong signature, a different bucket count, or any size,
  // count or offset that the bytes do not back up.
  bool LoadFromStream(TStream* stream);
  // version: 12 writes "HashVer1.2", any other value "HashVer1.3".
  bool SaveToStream(TStream* stream, int version = -1) const;

  int32_t BucketOf(std::string_view normalizedName) const;
  static int32_t CheckOf(std::string_view normalizedName);

  int32_t BucketCount() const { return bucketCount_; }
  int32_t Count() const { return count_; }
  uint64_t DataSize() const { return data_.size(); }

 private:
  struct Entry {
    std::string name;
    uint64_t offset = 0;
    int32_t check = 0;
  };
  std::optional<uint64_t> FindNormalized(const std::string& name);

  int32_t bucketCount_;
  std::vector<std::vector<Entry>> buckets_;
  Bytes data_;
  int32_t count_ = 0;
  TStringCache ring_{32};
};

}  // namespace zel
