#pragma once

#include <cstdint>
#include <memory>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"

namespace zel {

// The ".argb" container: a colour picture and an alpha picture, each a BMP, PNG or JPEG
// stream. Reads from the stream's position; none for a missing stream, a foreign magic, an
// unknown kind or sizes beyond the bytes there. Decoder errors are thrown (EImageError).
std::unique_ptr<TBitmap> LoadArgbSaveData(TStream* stream, int32_t& kind);

}  // namespace zel
