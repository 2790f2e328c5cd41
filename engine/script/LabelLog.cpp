/*
 * Keeps a name-to-number table in a hash table, each number stored as 4 little-endian bytes, with
 * a record call that can keep only the highest value and a query that returns -1 for a name not
 * stored.
 */
#include "engine/script/LabelLog.h"

namespace zel {

namespace {

void PutI32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

}  // namespace

bool TLabelLog::RecordValue(std::string_view name, int32_t value, bool force) {
  if (name.empty()) return false;
  uint8_t bytes[4];
  // With 12 stored, recording 10 returns false and 15 overwrites it; a name not yet stored is
  // always added.
  if (!force && table_.Get(name, bytes, sizeof bytes) && GetI32(bytes) >= value) return false;
  PutI32(bytes, value);
  return table_.Add(name, bytes, sizeof bytes);
}

int32_t TLabelLog::QueryValue(std::string_view name) {
  uint8_t bytes[4];
  if (name.empty() || !table_.Get(name, bytes, sizeof bytes)) return -1;
  return GetI32(bytes);
}

bool TLabelLog::SaveToStream(TStream* stream) const {
  // A null stream fails instead of reaching the table.
  return stream && table_.SaveToStream(stream);
}

bool TLabelLog::LoadFromStream(TStream* stream) {
  return stream && table_.LoadFromStream(stream);
}

}  // namespace zel
