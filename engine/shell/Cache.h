#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

namespace zel {

// The bookkeeping shared by a cache and the references it hands out. References hold it weakly,
// so a reference that outlives its cache only drops its object.
class TCacheCore {
 public:
  struct Entry {
    std::string key;
    int32_t check = 0;
    int32_t size = 0;
    std::shared_ptr<void> object;
    int32_t refs = 0;
    int32_t hits = 0;
    int32_t life = 0;
  };

  static constexpr int32_t kLife = 4096;
  static constexpr size_t kSoftCap = 512;
  static constexpr int kEvictRounds = 256;

  int32_t limit = 0;
  int32_t requests = 0;
  uint8_t keyMode = 1;
  std::vector<Entry> entries;

  int IndexOfKey(const std::string& key, int32_t check) const;
  int IndexOfObject(const void* object) const;
  void AddEntry(std::string key, int32_t check, int32_t size, std::shared_ptr<void> object);
  // Hands back one reference of the entry holding object (never below 0), then maintains.
  void ReleaseObject(const void* object);
  void Maintain();
  int64_t UnreferencedBytes() const;
  // Drops every entry; objects still referenced live on in their references.
  void Clear();
  // Drops every entry without references, however many (eviction under a limit stops after
  // its rounds and keeps entries of size 0).
  void DropUnreferenced();

 private:
  bool maintaining_ = false;
};

template <class T>
class TCache;

// One counted reference to a cached object, handed back exactly once: by Release or when the
// reference is destroyed. Move-only, so a reference cannot be handed back twice.
template <class T>
class TCacheRef {
 public:
  TCacheRef() = default;
  ~TCacheRef() { Release(); }
  TCacheRef(const TCacheRef&) = delete;
  TCacheRef& operator=(const TCacheRef&) = delete;
  TCacheRef(TCacheRef&& other) noexcept
      : object_(std::move(other.object_)), core_(std::move(other.core_)) {}
  TCacheRef& operator=(TCacheRef&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = std::move(other.object_);
      core_ = std::move(other.core_);
    }
    return *this;
  }

  T* Get() const { return object_.get(); }
  T* operator->() const { return object_.get(); }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  void Release() {
    std::shared_ptr<T> object = std::move(object_);
    std::shared_ptr<TCacheCore> core = core_.lock();
    core_.reset();
    if (object && core) core->ReleaseObject(object.get());
    // The object itself goes when the last holder (entry or reference) lets go.
  }

 private:
  friend class TCache<T>;
  TCacheRef(std::shared_ptr<T> object, std::weak_ptr<TCacheCore> core)
      : object_(std::move(object)), core_(std::move(core)) {}

  std::shared_ptr<T> object_;
  std::weak_ptr<TCacheCore> core_;
};

// An object handed out by a cache: a counted reference to a cached one, or (for names the cache
// does not keep) one the holder owns alone. Release gives it back exactly once.
template <class T>
class TCacheHandle {
 public:
  TCacheHandle() = default;
  explicit TCacheHandle(TCacheRef<T>&& ref) : ref_(std::move(ref)) {}
  explicit TCacheHandle(std::unique_ptr<T> own) : own_(std::move(own)) {}

  T* Get() const { return own_ ? own_.get() : ref_.Get(); }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool Cached() const { return static_cast<bool>(ref_); }
  void Release() {
    ref_.Release();
    own_.reset();
  }

 private:
  TCacheRef<T> ref_;
  std::unique_ptr<T> own_;
};

// Copy of one entry's counters, for inspection.
struct TCacheEntryInfo {
  std::string key;
  int32_t size = 0;
  int32_t refs = 0;
  int32_t hits = 0;
  int32_t life = 0;
};

// The platform's locale lower-casing used by caches that define no key rule of their own.
std::string CacheLocaleLowerCase(std::string_view name);
int32_t CacheKeyCheck(std::string_view key);

// Name-keyed cache of shared objects with reference counts, life counters and a byte limit
// that applies to unreferenced entries only.
template <class T>
class TCache {
 public:
  using Ref = TCacheRef<T>;

  TCache() : core_(std::make_shared<TCacheCore>()) {}
  virtual ~TCache() = default;
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;

  // The shared object of a name, loaded when not cached. A cached hit advances the stream by
  // size as if the object had been read from it.
  Ref Get(TStream* stream, int32_t size, std::string_view name) {
    ++core_->requests;
    const int index = IndexOf(name);
    if (index < 0) {
      std::unique_ptr<T> object = LoadItem(stream, size, name);
      if (!object) return {};
      return Add(std::move(object), name);
    }
    TCacheCore::Entry& e = core_->entries[static_cast<size_t>(index)];
    ++e.refs;
    ++e.hits;
    e.life = TCacheCore::kLife;
    if (stream && size > 0) stream->Seek(stream->Position() + static_cast<uint64_t>(size));
    return Ref(std::static_pointer_cast<T>(e.object), core_);
  }

  // Adopts an object the caller made. When the name is already cached nothing is taken: the
  // object stays in the caller's pointer and the reference is empty.
  Ref Add(std::unique_ptr<T>&& object, std::string_view name) {
    if (!object) return {};
    std::string key = NormalizeKey(name);
    const int32_t check = KeyCheck(key);
    if (core_->IndexOfKey(key, check) >= 0) return {};
    const int32_t size = ItemSize(*object);
    std::shared_ptr<T> shared(std::move(object));
    Ref ref(shared, core_);
    core_->AddEntry(std::move(key), check, size, std::move(shared));
    return ref;
  }

  // Looks up without loading and without a reference; the pointer is valid until the next
  // maintenance. Touch renews the entry's life.
  T* Find(std::string_view name, bool touch) {
    TCacheCore::Entry* e = FindEntry(name, touch);
    return e ? static_cast<T*>(e->object.get()) : nullptr;
  }
  // The same, taking a reference.
  Ref FindRef(std::string_view name, bool touch) {
    TCacheCore::Entry* e = FindEntry(name, touch);
    if (!e) return {};
    ++e->refs;
    if (!touch) ++e->hits;
    return Ref(std::static_pointer_cast<T>(e->object), core_);
  }

  int IndexOf(std::string_view name) {
    const std::string key = NormalizeKey(name);
    return core_->IndexOfKey(key, KeyCheck(key));
  }

  void SetLimit(int32_t bytes) {
    core_->limit = bytes;
    core_->Maintain();
  }
  int32_t GetLimit() const { return core_->limit; }
  // Drops every unreferenced entry.
  void Flush() { core_->DropUnreferenced(); }
  void Clear() { core_->Clear(); }
  void Maintain() { core_->Maintain(); }
  int64_t UnreferencedBytes() const { return core_->UnreferencedBytes(); }
  int32_t KeyCheck(std::string_view key) const { return CacheKeyCheck(key); }

  int Count() const { return static_cast<int>(core_->entries.size()); }
  int32_t RequestCount() const { return core_->requests; }
  TCacheEntryInfo EntryInfo(int index) const {
    const TCacheCore::Entry& e = core_->entries.at(static_cast<size_t>(index));
    return {e.key, e.size, e.refs, e.hits, e.life};
  }

 protected:
  virtual std::string NormalizeKey(std::string_view name) { return CacheLocaleLowerCase(name); }
  virtual std::unique_ptr<T> LoadItem(TStream* stream, int32_t size, std::string_view name) = 0;
  virtual int32_t ItemSize(const T& object) = 0;

 private:
  TCacheCore::Entry* FindEntry(std::string_view name, bool touch) {
    const int index = IndexOf(name);
    if (index < 0) return nullptr;
    TCacheCore::Entry& e = core_->entries[static_cast<size_t>(index)];
    if (touch) {
      e.life = TCacheCore::kLife;
      ++e.hits;
    }
    return &e;
  }

  std::shared_ptr<TCacheCore> core_;
};

// Caches memory streams: each entry is a copy of the whole source stream.
class TMemoryStreamCache : public TCache<TMemoryStream> {
 public:
  // Get of the whole stream, read from position 0.
  Ref GetStream(TStream* stream, std::string_view name);

 protected:
  std::unique_ptr<TMemoryStream> LoadItem(TStream* stream, int32_t size,
                                          std::string_view name) override;
  int32_t ItemSize(const TMemoryStream& object) override;
};

}  // namespace zel
