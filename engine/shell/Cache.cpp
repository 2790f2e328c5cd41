/*
 * Keeps the entry list behind TCache. Entries are found by a check value plus the normalized key,
 * and each is added with one reference already counted for the caller. References are counted down
 * as they come back. Every add and every release runs Maintain, which ages unreferenced entries
 * and evicts them by age, byte limit and entry count. TMemoryStreamCache fills entries with
 * in-memory copies of source streams.
 */
#include "engine/shell/Cache.h"

#include <algorithm>

#include "base/TextRoutines.h"

namespace zel {

std::string CacheLocaleLowerCase(std::string_view name) { return NormalizeName(name, 0); }

int32_t CacheKeyCheck(std::string_view key) { return WeightedSum(key); }

int TCacheCore::IndexOfKey(const std::string& key, int32_t check) const {
  // Linear scan; the integer check is compared first, so the string comparison runs only on a
  // likely match.
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].check == check && entries[i].key == key) return static_cast<int>(i);
  return -1;
}

int TCacheCore::IndexOfObject(const void* object) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].object.get() == object) return static_cast<int>(i);
  return -1;
}

void TCacheCore::AddEntry(std::string key, int32_t check, int32_t size,
                          std::shared_ptr<void> object) {
  Entry e;
  e.key = std::move(key);
  e.check = check;
  e.size = size;
  e.object = std::move(object);
  // The new entry starts with the reference Add hands back, so the Maintain below cannot drop it.
  e.refs = 1;
  e.hits = 1;
  e.life = kLife;
  entries.push_back(std::move(e));
  Maintain();
}

void TCacheCore::ReleaseObject(const void* object) {
  const int index = IndexOfObject(object);
  if (index >= 0) {
    Entry& e = entries[static_cast<size_t>(index)];
    if (e.refs > 0) --e.refs;
  }
  Maintain();
}

int64_t TCacheCore::UnreferencedBytes() const {
  int64_t total = 0;
  for (const Entry& e : entries)
    if (e.refs == 0) total += e.size;
  return total;
}

void TCacheCore::Maintain() {
  // Freeing an object may release references into this cache; those releases only count
  // down while the list is being reworked, and the objects go once it is consistent again.
  if (maintaining_ || entries.empty()) return;
  maintaining_ = true;
  std::vector<std::shared_ptr<void>> doomed;
  auto drop = [&](size_t i) {
    doomed.push_back(std::move(entries[i].object));
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  };

  // Each call ages every unreferenced entry by one, so an entry left unreferenced and never
  // renewed goes on the 4096th call.
  for (Entry& e : entries)
    if (e.refs == 0 && e.life > 0) --e.life;
  // Walks backwards so that erasing index i leaves the indexes still to visit unchanged.
  for (size_t i = entries.size(); i-- > 0;)
    if (entries[i].refs == 0 && entries[i].life <= 0) drop(i);

  int64_t unreferenced = UnreferencedBytes();
  if (entries.size() >= kSoftCap || unreferenced > limit) {
    // Sorted by life, highest first, so the least recently renewed entries sit at the end, where
    // the backward scans below start.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.life > b.life; });
    // Each round drops the lowest-life unreferenced entry, at most kEvictRounds per call, and
    // stops once unreferenced bytes are within the limit.
    for (int round = 0; round < kEvictRounds && unreferenced > limit; ++round) {
      for (size_t i = entries.size(); i-- > 0;) {
        if (entries[i].refs == 0) {
          unreferenced -= entries[i].size;
          drop(i);
          break;
        }
      }
    }
    if (entries.size() >= kSoftCap) {
      // Example: with 520 entries, the 8 unreferenced lowest-life entries get life 0, and the next
      // Maintain drops them in its first pass.
      size_t toMark = entries.size() - kSoftCap;
      for (size_t i = entries.size(); i-- > 0 && toMark > 0;) {
        if (entries[i].refs == 0) {
          entries[i].life = 0;
          --toMark;
        }
      }
    }
  }
  maintaining_ = false;
  doomed.clear();
}

void TCacheCore::DropUnreferenced() {
  if (maintaining_) return;
  maintaining_ = true;
  std::vector<std::shared_ptr<void>> doomed;
  for (size_t i = entries.size(); i-- > 0;) {
    if (entries[i].refs != 0) continue;
    doomed.push_back(std::move(entries[i].object));
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
  maintaining_ = false;
  doomed.clear();
}

void TCacheCore::Clear() {
  std::vector<Entry> old;
  old.swap(entries);
  // old's objects are freed here, after the list is already empty.
}

TMemoryStreamCache::Ref TMemoryStreamCache::GetStream(TStream* stream, std::string_view name) {
  // A null stream can only return an entry already cached, because LoadItem yields nothing for it.
  // Otherwise the stream is rewound, so a hit advances it from 0 by its whole size.
  if (!stream) return Get(nullptr, 0, name);
  stream->Seek(0);
  return Get(stream, static_cast<int32_t>(std::min<uint64_t>(stream->Size(), INT32_MAX)), name);
}

std::unique_ptr<TMemoryStream> TMemoryStreamCache::LoadItem(TStream* stream, int32_t size,
                                                            std::string_view name) {
  if (!stream) return nullptr;
  auto copy = std::make_unique<TMemoryStream>();
  stream->Seek(0);
  copy->CopyFrom(*stream, 0);
  copy->Seek(0);
  return copy;
}

int32_t TMemoryStreamCache::ItemSize(const TMemoryStream& object) {
  return static_cast<int32_t>(std::min<uint64_t>(object.Size(), INT32_MAX));
}

}  // namespace zel
