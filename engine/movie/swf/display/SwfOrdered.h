#pragma once

// A table of named values kept in the order they were made, as Flash keeps an object's members
// (for-in walks them newest first). Small tables are searched in place; larger ones keep a hash
// index of their names beside. Its interface is a map's, for the uses the player has.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel {

// A member's name as the film's version compares it (lower case before 7), with the spelling
// it was written with: a member keeps the spelling it was first made with.
struct TSwfKey : std::string {
  TSwfKey() = default;
  TSwfKey(std::string key, std::string spelling) : std::string(std::move(key)) {
    if (spelling != *this) Spelling = std::move(spelling);
  }
  std::string Spelling;  // empty when the same as the key
  // Whether the names now looked up are compared without case: the film running is older
  // than 7. Set where keys are made, so a film before 7 also finds the members a later film
  // made with capitals.
  static inline thread_local bool Folding = false;
};

template <class T>
class TSwfOrdered {
 public:
  using value_type = std::pair<std::string, T>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  iterator find(std::string_view key) {
    const size_t i = IndexOf(key);
    return i == kNone ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(i);
  }
  const_iterator find(std::string_view key) const {
    const size_t i = IndexOf(key);
    return i == kNone ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(i);
  }
  size_t count(std::string_view key) const { return IndexOf(key) == kNone ? 0 : 1; }

  // A new member goes last; an existing one keeps its place.
  std::pair<iterator, bool> emplace(std::string key, T value) {
    const size_t i = IndexOf(key);
    if (i != kNone) return {items_.begin() + static_cast<std::ptrdiff_t>(i), false};
    if (HasUpper(key)) ++uppers_;
    items_.emplace_back(std::move(key), std::move(value));
    if (!shown_.empty()) shown_.emplace_back();
    Indexed(items_.size() - 1);
    return {items_.end() - 1, true};
  }
  std::pair<iterator, bool> emplace(TSwfKey key, T value) {
    std::string spelling = std::move(key.Spelling);
    auto r = emplace(static_cast<std::string&&>(std::move(key)), std::move(value));
    if (r.second && !spelling.empty()) {
      shown_.resize(items_.size());
      shown_.back() = std::move(spelling);
    }
    return r;
  }
  T& operator[](const TSwfKey& key) {
    const size_t i = IndexOf(key);
    return i != kNone ? items_[i].second : emplace(key, T{}).first->second;
  }
  // The name as the member was first made, for listing it.
  const std::string& Shown(const_iterator it) const {
    const size_t i = static_cast<size_t>(it - items_.begin());
    return i < shown_.size() && !shown_[i].empty() ? shown_[i] : it->first;
  }
  std::pair<iterator, bool> try_emplace(std::string key, T value = {}) {
    return emplace(std::move(key), std::move(value));
  }
  std::pair<iterator, bool> insert(value_type item) { return emplace(std::move(item.first), std::move(item.second)); }
  T& operator[](const std::string& key) {
    const size_t i = IndexOf(key);
    return i != kNone ? items_[i].second : emplace(key, T{}).first->second;
  }
  T& at(std::string_view key) { return find(key)->second; }
  bool contains(std::string_view key) const { return IndexOf(key) != kNone; }

  iterator erase(iterator it) {
    const size_t at = static_cast<size_t>(it - items_.begin());
    if (HasUpper(it->first)) --uppers_;
    items_.erase(it);
    if (at < shown_.size()) shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(at));
    if (!slots_.empty()) Rebuild();
    return items_.begin() + static_cast<std::ptrdiff_t>(at);
  }
  size_t erase(std::string_view key) {
    auto it = find(key);
    if (it == items_.end()) return 0;
    erase(it);
    return 1;
  }
  // Removes every member pred(name, value) chooses, the rest keeping their order, in one pass.
  template <class TPred>
  size_t erase_if(TPred&& pred) {
    size_t kept = 0;
    const size_t n = items_.size();
    for (size_t i = 0; i < n; ++i) {
      if (pred(items_[i].first, items_[i].second)) continue;
      if (kept != i) {
        items_[kept] = std::move(items_[i]);
        if (i < shown_.size()) shown_[kept] = std::move(shown_[i]);
      }
      ++kept;
    }
    items_.resize(kept);
    if (shown_.size() > kept) shown_.resize(kept);
    if (kept != n) Rebuild();
    return n - kept;
  }
  void clear() {
    items_.clear();
    shown_.clear();
    slots_.clear();
    uppers_ = 0;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  static constexpr uint32_t kEmpty = ~uint32_t{0};
  // Past this many members the names are hashed.
  static constexpr size_t kLinear = 12;

  static size_t Hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  static bool HasUpper(std::string_view s) {
    for (char c : s)
      if (c >= 'A' && c <= 'Z') return true;
    return false;
  }
  size_t IndexOf(std::string_view key) const {
    size_t i = IndexOfKey(key);
    if (i == kNone && !shown_.empty()) i = IndexOfSpelling(key);
    if (i == kNone && uppers_ && TSwfKey::Folding) i = IndexOfFolded(key);
    return i;
  }
  // A member a film of 7 or later made with capitals, named by an older film in lower case.
  size_t IndexOfFolded(std::string_view key) const {
    for (size_t i = 0; i < items_.size(); ++i) {
      const std::string& k = items_[i].first;
      if (k.size() != key.size()) continue;
      size_t j = 0;
      while (j < k.size() && (k[j] >= 'A' && k[j] <= 'Z' ? k[j] + 32 : k[j]) == key[j]) ++j;
      if (j == k.size()) return i;
    }
    return kNone;
  }
  size_t IndexOfKey(std::string_view key) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == key) return i;
      return kNone;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
      const uint32_t i = slots_[s];
      if (i == kEmpty) return kNone;
      if (items_[i].first == key) return i;
    }
  }
  // A member made by a film before 7 (its key in lower case) found by its spelling, as a
  // later film loaded beside it names it. Lower-case names never need the walk.
  size_t IndexOfSpelling(std::string_view key) const {
    bool upper = false;
    for (char c : key) upper = upper || (c >= 'A' && c <= 'Z');
    if (!upper) return kNone;
    for (size_t i = 0; i < shown_.size(); ++i)
      if (shown_[i] == key) return i;
    return kNone;
  }
  void Place(size_t i) {
    const size_t mask = slots_.size() - 1;
    size_t s = Hash(items_[i].first) & mask;
    while (slots_[s] != kEmpty) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(i);
  }
  void Indexed(size_t i) {
    if (items_.size() <= kLinear) return;
    if (slots_.empty() || items_.size() * 2 > slots_.size()) {
      Rebuild();
      return;
    }
    Place(i);
  }
  void Rebuild() {
    slots_.clear();
    if (items_.size() <= kLinear) return;
    size_t n = 32;
    while (n < items_.size() * 4) n *= 2;
    slots_.assign(n, kEmpty);
    for (size_t i = 0; i < items_.size(); ++i) Place(i);
  }

  std::vector<value_type> items_;
  std::vector<uint32_t> slots_;  // indexes into items_, when hashed
  std::vector<std::string> shown_;  // spellings by index, when any differs from its key
  size_t uppers_ = 0;  // keys with capitals
};


}  // namespace zel
