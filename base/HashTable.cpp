/*
 * Maps names to byte values: THashTable keeps each normalized name in a bucket chosen by
 * WeightedSum, with a CheckOf sum and an offset into one shared data buffer, and a TStringCache
 * remembers recent lookups. Add appends a new name's bytes or overwrites an existing name's in
 * place; Get copies them back out. The file form is a 32-byte header followed by a byte-pair
 * encoded, scrambled block holding the bucket lists and then the data bytes. Loading checks every
 * count and offset and leaves the table empty on any failure.
 */
#include "base/HashTable.h"

#include <algorithm>
#include <cstring>

#include "base/Codecs.h"
#include "base/Constants.h"
#include "base/TextRoutines.h"

namespace zel {

// ---------------------------------------------------------------------------------------------
// TStringCache

TStringCache::TStringCache(int32_t slotCount) : slots_(static_cast<size_t>(std::max(slotCount, 1))) {}

// Slots are scanned in order, with the cheap check sum compared before the name.
int TStringCache::FindSlot(std::string_view name, int32_t check) const {
  if (name.empty()) return -1;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].used && slots_[i].check == check && slots_[i].name == name) return int(i);
  return -1;
}

void TStringCache::Put(std::string_view name, uint64_t value) {
  if (name.empty()) return;
  const int32_t check = WeightedSum(name);
  int i = FindSlot(name, check);
  if (i < 0) {
    // A new name takes the slot at the cursor, which moves round-robin: with 4 slots the fifth new
    // name overwrites slot 0 whatever it held.
    i = cursor_;
    cursor_ = (cursor_ + 1) % static_cast<int32_t>(slots_.size());
  }
  slots_[i] = Slot{value, std::string(name), check, true};
}

uint64_t TStringCache::Get(std::string_view name, uint64_t def) const {
  const int i = FindSlot(name, WeightedSum(name));
  return i < 0 ? def : slots_[i].value;
}

void TStringCache::Remove(std::string_view name) {
  const int i = FindSlot(name, WeightedSum(name));
  if (i >= 0) slots_[i] = Slot{};
}

void TStringCache::Clear() {
  for (auto& s : slots_) s = Slot{};
}

// ---------------------------------------------------------------------------------------------
// THashTable

namespace {
constexpr uint64_t kRingMiss = ~uint64_t(0);
constexpr size_t kHeaderSize = 32;
}  // namespace

THashTable::THashTable(int32_t bucketCount)
    : bucketCount_(std::max(bucketCount, 1)), buckets_(static_cast<size_t>(bucketCount_)) {}

// The sum is taken as unsigned before the modulo, so a negative WeightedSum still gives a bucket
// in 0..bucketCount_-1.
int32_t THashTable::BucketOf(std::string_view name) const {
  return static_cast<int32_t>(static_cast<uint32_t>(WeightedSum(name)) %
                              static_cast<uint32_t>(bucketCount_));
}

// A second sum, separate from the bucket, that rejects most mismatches before names are compared:
// "ab" gives 97 * 230 + 98 * 229 = 44752, as 1 ^ 0xE7 = 230 and 2 ^ 0xE7 = 229.
int32_t THashTable::CheckOf(std::string_view name) {
  uint32_t sum = 0;
  for (size_t i = 0; i < name.size(); ++i)
    sum += uint32_t(static_cast<uint8_t>(name[i])) * (uint32_t((i + 1) & 0xFF) ^ 0xE7u);
  return static_cast<int32_t>(sum);
}

std::optional<uint64_t> THashTable::FindNormalized(const std::string& name) {
  // The cache is asked first, and a hit skips the bucket scan; kRingMiss marks no hit.
  const uint64_t hit = ring_.Get(name, kRingMiss);
  if (hit != kRingMiss) return hit;
  const int32_t check = CheckOf(name);
  for (const Entry& e : buckets_[static_cast<size_t>(BucketOf(name))]) {
    // A stored check of -1 matches any name's check, leaving the decision to the name comparison.
    if ((e.check == check || e.check == -1) && e.name == name) {
      // Each bucket hit is cached, so repeated lookups of one name skip the scan.
      ring_.Put(name, e.offset);
      return e.offset;
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> THashTable::Find(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return FindNormalized(NormalizeName(name));
}

bool THashTable::Add(std::string_view name, const void* data, size_t length) {
  // A name longer than a stream string can hold could not be saved.
  if (name.empty() || name.size() > 0xFFFF) return false;
  const std::string key = NormalizeName(name);
  // A name already present keeps its offset: its bytes are overwritten in place, and with length 0
  // nothing changes and true is returned.
  if (auto offset = FindNormalized(key)) {
    if (length > 0) {
      if (*offset > data_.size() || data_.size() - *offset < length) return false;
      std::memcpy(data_.data() + *offset, data, length);
    }
    return true;
  }
  if (count_ >= kMaxEntries) return false;
  // A new name's bytes go at the end of data_: after two 2-byte adds data_ holds 4 bytes, so the
  // third name gets offset 4.
  const uint64_t offset = data_.size();
  buckets_[static_cast<size_t>(BucketOf(key))].push_back(Entry{key, offset, CheckOf(key)});
  ring_.Put(key, offset);
  if (length > 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + length);
  }
  ++count_;
  return true;
}

bool THashTable::Get(std::string_view name, void* buffer, size_t length) {
  auto offset = Find(name);
  if (!offset) return false;
  // With no buffer or length 0 the call only tells whether the name is present.
  if (buffer && length > 0) {
    if (*offset > data_.size() || data_.size() - *offset < length) return false;
    std::memcpy(buffer, data_.data() + *offset, length);
  }
  return true;
}

void THashTable::Clear() {
  for (auto& b : buckets_) b.clear();
  data_.clear();
  count_ = 0;
  ring_.Clear();
}

bool THashTable::LoadFromFile(const std::filesystem::path& path) {
  TMemoryStream stream;
  if (!stream.LoadFromFile(path)) return false;
  return LoadFromStream(&stream);
}

bool THashTable::LoadFromStream(TStream* stream) {
  if (!stream) return false;
  // Cleared first, so every failure below leaves the table empty.
  Clear();
  uint8_t header[kHeaderSize];
  if (!stream->ReadExact(header, kHeaderSize)) return false;
  const std::string signature =
      NormalizeName(std::string(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 16)));
  bool v13;
  if (signature == "hashver1.3") v13 = true;
  else if (signature == "hashver1.2") v13 = false;
  else return false;
  auto u32 = [&](size_t at) {
    return uint32_t(header[at]) | (uint32_t(header[at + 1]) << 8) | (uint32_t(header[at + 2]) << 16) |
           (uint32_t(header[at + 3]) << 24);
  };
  // Header: 16 bytes of signature, then the bucket count, entry count, plain data size and packed
  // block size as 32-bit little-endian values.
  const uint32_t buckets = u32(16), entries = u32(20), dataSize = u32(24), packedSize = u32(28);
  // Bucket counts must match, since names are placed by modulo of the count; a 512-bucket side
  // index cannot load into a 256-bucket table.
  if (buckets != static_cast<uint32_t>(bucketCount_)) return false;
  if (entries > static_cast<uint32_t>(kMaxEntries) || packedSize > stream->Remaining()) return false;

  auto packed = std::make_unique<TMemoryStream>();
  packed->SetSizeForOverwrite(packedSize);
  if (packedSize && stream->Read(packed->Memory(), packedSize) != packedSize) return false;
  // The packed block is deciphered with kHashFileKey and then byte-pair decoded, the reverse of
  // SaveToStream's order.
  ScrambleBlocks(packed->Memory(), packedSize, true, kHashFileKey);
  auto plain = BpeConvert(packed, true);
  if (!plain) return false;

  auto fail = [this] {
    Clear();
    return false;
  };
  // The plain block is walked in memory: every field is bounds-checked against what is left.
  const uint8_t* p = plain->Memory();
  const uint8_t* const end = p + plain->Size();
  auto le = [&p](int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
    p += bytes;
    return v;
  };
  const size_t fixedSize = v13 ? 12 : 8;  // data offset, and the check in version 1.3
  uint32_t total = 0;
  for (int32_t b = 0; b < bucketCount_; ++b) {
    if (end - p < 2) return fail();
    const auto n = static_cast<uint16_t>(le(2));
    // The running total is checked after each bucket, so bucket counts summing past the header's
    // entry count are refused at once.
    total += n;
    if (total > entries) return fail();
    auto& bucket = buckets_[static_cast<size_t>(b)];
    bucket.reserve(n);
    for (uint16_t k = 0; k < n; ++k) {
      if (end - p < 2) return fail();
      const auto length = static_cast<size_t>(le(2));
      if (static_cast<size_t>(end - p) < length + fixedSize) return fail();
      std::string name(reinterpret_cast<const char*>(p), length);
      p += length;
      const uint64_t offset = le(8);
      // Version 1.2 files carry no check, so it is recomputed from the name.
      const int32_t check = v13 ? static_cast<int32_t>(static_cast<uint32_t>(le(4))) : CheckOf(name);
      if (offset > dataSize) return fail();
      bucket.push_back(Entry{std::move(name), offset, check});
    }
  }
  // The bucket lists must account for exactly the header's entries, and the rest of the block must
  // hold dataSize data bytes; bytes past them are ignored.
  if (total != entries) return fail();
  if (dataSize > static_cast<size_t>(end - p)) return fail();
  data_.assign(p, p + dataSize);
  count_ = static_cast<int32_t>(entries);
  return true;
}

bool THashTable::SaveToStream(TStream* stream, int version) const {
  if (!stream) return false;
  // Any version other than 12 writes the 1.3 form, with each entry's check.
  const bool v13 = version != 12;
  auto plain = std::make_unique<TMemoryStream>();
  for (const auto& bucket : buckets_) {
    plain->WriteU16(static_cast<uint16_t>(bucket.size()));
    for (const Entry& e : bucket) {
      WriteStreamString(plain.get(), e.name);
      plain->WriteU64(e.offset);
      if (v13) plain->WriteI32(e.check);
    }
  }
  if (!data_.empty()) plain->Write(data_.data(), data_.size());
  // The plain bytes are byte-pair encoded and then scrambled, which LoadFromStream undoes in
  // reverse order.
  auto packed = BpeConvert(plain, false);
  ScrambleBlocks(packed->Memory(), packed->Size(), false, kHashFileKey);
  char signature[16] = {};
  std::memcpy(signature, v13 ? "HashVer1.3" : "HashVer1.2", 10);
  stream->Write(signature, 16);
  stream->WriteU32(static_cast<uint32_t>(bucketCount_));
  stream->WriteU32(static_cast<uint32_t>(count_));
  stream->WriteU32(static_cast<uint32_t>(data_.size()));
  stream->WriteU32(static_cast<uint32_t>(packed->Size()));
  stream->Write(packed->Memory(), packed->Size());
  return true;
}

}  // namespace zel
