#pragma once

// A table of named values kept in the order they were made, as Flash keeps an object's members
// (for-in walks them newest first). Small tables are searched in place; larger ones keep a hash
// index of their names beside. Its interface is a map's, for the uses the player has.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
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

// Counts the changes of shape of every table on this thread: members made, removed or moved, and
// (told by the action machine) members whose flags, accessors or prototypes change. What was
// found in the tables and kept aside (the machine's variable slots) stays good while it stands.
struct TSwfTables {
  static inline thread_local uint64_t Epoch = 0;
  static void Changed() { ++Epoch; }
};

template <class T>
class TSwfOrdered {
 public:
  using value_type = std::pair<std::string, T>;

  TSwfOrdered() = default;
  TSwfOrdered(const TSwfOrdered&) = default;
  TSwfOrdered(TSwfOrdered&& o) noexcept {
    TSwfTables::Changed();
    Assign(std::move(o));
  }
  TSwfOrdered& operator=(const TSwfOrdered& o) {
    TSwfTables::Changed();
    if (this != &o) Assign(TSwfOrdered(o));
    return *this;
  }
  TSwfOrdered& operator=(TSwfOrdered&& o) noexcept {
    TSwfTables::Changed();
    if (this != &o) Assign(std::move(o));
    return *this;
  }
  // A table gone may leave its place to another.
  ~TSwfOrdered() { TSwfTables::Changed(); }

 private:
  // Walks the members alive in order, passing over those deleted and not yet swept away.
  template <bool Const>
  class TIter {
    using TOwner = std::conditional_t<Const, const TSwfOrdered, TSwfOrdered>;

   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = TSwfOrdered::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    TIter() = default;
    TIter(TOwner* o, size_t i) : o_(o), i_(i) {}
    operator TIter<true>() const { return {o_, i_}; }
    reference operator*() const { return o_->items_[i_]; }
    pointer operator->() const { return &o_->items_[i_]; }
    TIter& operator++() {
      i_ = o_->NextLive(i_ + 1);
      return *this;
    }
    TIter operator++(int) {
      TIter t = *this;
      ++*this;
      return t;
    }
    TIter& operator--() {
      i_ = o_->PrevLive(i_);
      return *this;
    }
    TIter operator--(int) {
      TIter t = *this;
      --*this;
      return t;
    }
    TIter operator-(difference_type n) const {
      TIter t = *this;
      for (; n > 0; --n) --t;
      for (; n < 0; ++n) ++t;
      return t;
    }
    TIter operator+(difference_type n) const { return *this - (-n); }
    bool operator==(const TIter& o) const { return i_ == o.i_; }
    size_t Index() const { return i_; }

   private:
    TOwner* o_ = nullptr;
    size_t i_ = 0;
  };

 public:
  using iterator = TIter<false>;
  using const_iterator = TIter<true>;

  iterator begin() { return {this, NextLive(0)}; }
  iterator end() { return {this, items_.size()}; }
  const_iterator begin() const { return {this, NextLive(0)}; }
  const_iterator end() const { return {this, items_.size()}; }
  size_t size() const { return items_.size() - dead_; }
  bool empty() const { return size() == 0; }

  iterator find(std::string_view key) { return {this, At(IndexOf(key))}; }
  const_iterator find(std::string_view key) const { return {this, At(IndexOf(key))}; }
  size_t count(std::string_view key) const { return IndexOf(key) == kNone ? 0 : 1; }

  // A new member goes last; an existing one keeps its place.
  std::pair<iterator, bool> emplace(std::string key, T value) {
    const size_t i = IndexOf(key);
    if (i != kNone) return {iterator(this, i), false};
    TSwfTables::Changed();
    if (HasUpper(key)) ++uppers_;
    items_.emplace_back(std::move(key), std::move(value));
    if (!shown_.empty()) shown_.emplace_back();
    if (!gone_.empty()) gone_.push_back(0);
    Indexed(items_.size() - 1);
    return {iterator(this, items_.size() - 1), true};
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
    const size_t i = it.Index();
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

  // A small table closes up at once; a hashed one marks the member gone, its place swept away
  // with the others' once they are as many as those alive, so a delete costs about the same
  // however many members there are.
  iterator erase(iterator it) {
    const size_t at = it.Index();
    TSwfTables::Changed();
    if (HasUpper(items_[at].first)) --uppers_;
    if (slots_.empty()) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
      if (at < shown_.size()) shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(at));
      if (!gone_.empty()) gone_.erase(gone_.begin() + static_cast<std::ptrdiff_t>(at));
      return {this, NextLive(at)};
    }
    if (gone_.empty()) gone_.assign(items_.size(), 0);
    gone_[at] = 1;
    ++dead_;
    items_[at].first.clear();
    items_[at].first.shrink_to_fit();
    items_[at].second = T{};
    if (at < shown_.size()) std::string().swap(shown_[at]);
    const size_t next = NextLive(at + 1);
    if (dead_ < 32 || dead_ < size()) return {this, next};
    // Swept: the next member's place is where it lands.
    size_t before = 0;
    for (size_t i = 0; i < next && i < items_.size(); ++i) before += !gone_[i];
    Sweep();
    return {this, before};
  }
  size_t erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }
  // Removes every member pred(name, value) chooses, the rest keeping their order, in one pass.
  template <class TPred>
  size_t erase_if(TPred&& pred) {
    size_t kept = 0, removed = 0;
    const size_t n = items_.size();
    for (size_t i = 0; i < n; ++i) {
      if (Gone(i)) continue;
      if (pred(items_[i].first, items_[i].second)) {
        if (HasUpper(items_[i].first)) --uppers_;
        ++removed;
        continue;
      }
      if (kept != i) {
        items_[kept] = std::move(items_[i]);
        if (kept < shown_.size()) shown_[kept] = i < shown_.size() ? std::move(shown_[i]) : std::string();
      }
      ++kept;
    }
    items_.resize(kept);
    if (shown_.size() > kept) shown_.resize(kept);
    gone_.clear();
    const bool changed = kept != n;
    if (changed) TSwfTables::Changed();
    dead_ = 0;
    if (changed) Rebuild();
    return removed;
  }
  void clear() {
    TSwfTables::Changed();
    items_.clear();
    shown_.clear();
    slots_.clear();
    gone_.clear();
    dead_ = 0;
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
  bool Gone(size_t i) const { return !gone_.empty() && gone_[i]; }
  size_t At(size_t i) const { return i == kNone ? items_.size() : i; }
  size_t NextLive(size_t i) const {
    while (i < items_.size() && Gone(i)) ++i;
    return std::min(i, items_.size());
  }
  size_t PrevLive(size_t i) const {
    do --i;
    while (i > 0 && Gone(i));
    return i;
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
      if (k.size() != key.size() || Gone(i)) continue;
      size_t j = 0;
      while (j < k.size() && (k[j] >= 'A' && k[j] <= 'Z' ? k[j] + 32 : k[j]) == key[j]) ++j;
      if (j == k.size()) return i;
    }
    return kNone;
  }
  // Most names differ in their length or first letter: those are told apart without a call.
  static bool Same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
  }
  size_t IndexOfKey(std::string_view key) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (Same(items_[i].first, key) && !Gone(i)) return i;
      return kNone;
    }
    // A slot of a member gone stays taken (the search goes on past it) until the next sweep.
    const size_t mask = slots_.size() - 1;
    for (size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
      const uint32_t i = slots_[s];
      if (i == kEmpty) return kNone;
      if (Same(items_[i].first, key) && !Gone(i)) return i;
    }
  }
  // A member made by a film before 7 (its key in lower case) found by its spelling, as a
  // later film loaded beside it names it. Lower-case names never need the walk.
  size_t IndexOfSpelling(std::string_view key) const {
    bool upper = false;
    for (char c : key) upper = upper || (c >= 'A' && c <= 'Z');
    if (!upper) return kNone;
    for (size_t i = 0; i < shown_.size(); ++i)
      if (shown_[i] == key && !Gone(i)) return i;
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
  void Assign(TSwfOrdered&& o) {
    items_ = std::move(o.items_);
    slots_ = std::move(o.slots_);
    shown_ = std::move(o.shown_);
    gone_ = std::move(o.gone_);
    dead_ = o.dead_;
    uppers_ = o.uppers_;
    o.dead_ = o.uppers_ = 0;
  }
  // Closes up the places of the members gone.
  void Sweep() {
    erase_if([](const std::string&, const T&) { return false; });
  }
  void Rebuild() {
    slots_.clear();
    if (items_.size() <= kLinear) return;
    size_t n = 32;
    while (n < items_.size() * 4) n *= 2;
    slots_.assign(n, kEmpty);
    for (size_t i = 0; i < items_.size(); ++i)
      if (!Gone(i)) Place(i);
  }

  std::vector<value_type> items_;
  std::vector<uint32_t> slots_;  // indexes into items_, when hashed
  std::vector<std::string> shown_;  // spellings by index, when any differs from its key
  std::vector<uint8_t> gone_;  // by index, once any member was marked gone
  size_t dead_ = 0;  // members marked gone
  size_t uppers_ = 0;  // keys with capitals
};

}  // namespace zel
