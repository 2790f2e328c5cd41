#pragma once

#include <memory>
#include <string_view>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/shell/Cache.h"

namespace zel {

// A picture handed out by the image cache; "$$$" names are owned by the holder alone.
using TImageHandle = TCacheHandle<TARGB8888>;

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
