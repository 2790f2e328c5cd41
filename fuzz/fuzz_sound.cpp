// Fuzzes the sound readers: the first byte picks the WAVE reader (as a memory stream or through
// the generic stream path) or the loop lines of an Ogg "COMMENT" tag; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/audio/OggDataLib.h"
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
  const uint8_t mode = data[0] % 3;
  if (mode == 0) {
    TMemoryStream stream(data + 1, size - 1);
    LoadWaveToPCM(&stream);
  } else if (mode == 1) {
    TPlainStream stream(data + 1, size - 1);
    LoadWaveToPCM(&stream);
  } else {
    static TOggData channel(16384);
    channel.Rate = (size & 1) ? 44100 : 0;
    channel.Comments.Clear();
    channel.Comments.Add("COMMENT=" + std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    channel.ParseLoopCommands();
  }
  return 0;
}
