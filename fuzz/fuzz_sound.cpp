// Fuzzes the sound readers: the first byte picks the WAVE reader (as a memory stream or through
// the generic stream path), the loop lines of an Ogg "COMMENT" tag, or a whole Ogg file decoded
// as a static sound and played as a streamed one with a silence skip; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/OggDataLib.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/WaveLoader.h"

using namespace zel;

namespace {
// A stream that is not a memory stream, so the reader takes its sample-by-sample path.
class TPlainStream : public TStream {
 public:
  TPlainStream(const uint8_t* data, size_t size) : inner_(data, size) {}
  size_t Read(void* b, size_t n) override { return inner_.Read(b, n); }
  size_t Write(const void* b, size_t n) override { return inner_.Write(b, n); }
  uint64_t Size() const override { return inner_.Size(); }
  uint64_t Position() const override { return inner_.Position(); }
  void Seek(uint64_t p) override { inner_.Seek(p); }

 private:
  TMemoryStream inner_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 4;
  if (mode == 0) {
    TMemoryStream stream(data + 1, size - 1);
    LoadWaveToPCM(&stream);
  } else if (mode == 1) {
    TPlainStream stream(data + 1, size - 1);
    LoadWaveToPCM(&stream);
  } else if (mode == 3) {
    // The system's decoder: this target checks what the engine does with what it decodes.
    static const bool loaded = LoadVorbisDecoder("DLL\\wuvorbis.dll");
    if (!loaded) return 0;
    TMemoryStream file(data + 1, size - 1);
    DecodeOggToPCM(&file);
    TOggData channel(16384);
    try {
      if (!channel.Open(std::make_unique<TMemoryStream>(data + 1, size - 1))) return 0;
    } catch (const EOggOpenError&) {
      return 0;
    }
    channel.SkipSilence(data[0] >> 2);
    channel.Play(true);
    uint8_t block[8192];
    for (int i = 0; i < 8; ++i) channel.Render(block, sizeof block, 0);
    channel.Seek(channel.TotalTime / 2);
    channel.Render(block, sizeof block, 0);
  } else {
    static TOggData channel(16384);
    channel.Rate = (size & 1) ? 44100 : 0;
    channel.Comments.Clear();
    channel.Comments.Add("COMMENT=" + std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    channel.ParseLoopCommands();
  }
  return 0;
}
