#pragma once

#include <memory>
#include <string_view>

#include "base/Stream.h"
#include "engine/shell/Cache.h"

namespace zel {

// Reads a RIFF WAVE file (PCM, 16 bits, mono or stereo, 44100 or 22050 Hz) into 44100 Hz
// 16-bit stereo PCM without a header; nil for anything else.
std::unique_ptr<TMemoryStream> LoadWaveToPCM(TStream* stream);

// Decodes a whole sound by the extension of its name (".wav", ".ogg"; exact case).
std::unique_ptr<TMemoryStream> DecodeSoundByName(TStream* stream, std::string_view name);

// A decoded sound handed out by the wave cache; names holding "$$$" are owned by the holder alone.
using TWaveHandle = TCacheHandle<TMemoryStream>;

// The decoded-sound cache, keyed by the engine's name rule.
class TWaveDataManager : public TCache<TMemoryStream> {
 public:
  TWaveHandle GetWave(TStream* stream, int32_t size, std::string_view name);

 protected:
  std::string NormalizeKey(std::string_view name) override;
  std::unique_ptr<TMemoryStream> LoadItem(TStream* stream, int32_t size,
                                          std::string_view name) override;
  int32_t ItemSize(const TMemoryStream& item) override;
};

// The program's one wave cache (limit 0 until the configuration sets it).
TWaveDataManager& WaveCache();

}  // namespace zel
