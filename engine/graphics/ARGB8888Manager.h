#pragma once

#include <memory>
#include <string_view>

#include "engine/graphics/ARGB8888Lib.h"
#include "engine/shell/Cache.h"

namespace zel {

// A picture handed out by the image cache: a counted reference to a cached image, or (for
// "$$$" names) an image the holder owns alone. Release gives it back exactly once.
class TImageHandle {
 public:
  TImageHandle() = default;
  explicit TImageHandle(TCacheRef<TARGB8888>&& ref) : ref_(std::move(ref)) {}
  explicit TImageHandle(std::unique_ptr<TARGB8888> own) : own_(std::move(own)) {}

  TARGB8888* Get() const { return own_ ? own_.get() : ref_.Get(); }
  TARGB8888* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool Cached() const { return static_cast<bool>(ref_); }
  void Release() {
    ref_.Release();
    own_.reset();
  }

 private:
  TCacheRef<TARGB8888> ref_;
  std::unique_ptr<TARGB8888> own_;
};

// The shared cache of loaded pictures, keyed by the engine's name rule.
class TARGB8888Manager : public TCache<TARGB8888> {
 public:
  TImageHandle GetImage(TStream* stream, int32_t size, std::string_view fileName);

 protected:
  std::string NormalizeKey(std::string_view name) override;
  std::unique_ptr<TARGB8888> LoadItem(TStream* stream, int32_t size,
                                      std::string_view name) override;
  int32_t ItemSize(const TARGB8888& image) override;
};

extern std::unique_ptr<TARGB8888Manager> ImageCache;
void CreateImageCache(int32_t limit);

}  // namespace zel
