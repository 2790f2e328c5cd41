// Fuzzes the motion movie reader: the input is a whole ".m" file; every frame is sought from
// several directions and decoded, and the image wrapper is driven by time.
#include <cstddef>
#include <cstdint>

#include "engine/anim/ARGB8888Movie.h"
#include "engine/anim/MovieDecoder.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMotionMovie movie;
  movie.Load(std::make_unique<TMemoryStream>(data, size));
  const int32_t count = movie.FrameCount() < 64 ? movie.FrameCount() : 64;
  for (int32_t f = 0; f < count; ++f) {
    movie.SeekFrame(f);
    if (TBitmap* b = movie.GetFrameBitmap()) (void)b->Row(b->Height() - 1)[b->Width() - 1];
  }
  for (int32_t f = count; f >= -1; f -= 3) {
    movie.SeekFrame(f);
    movie.GetFrameBitmap();
  }
  TARGB8888Movie wrapper;
  TMemoryStream source(data, size);
  wrapper.LoadFromStream(&source, static_cast<int64_t>(size));
  for (int32_t t : {0, 1, 17, 250, 999, 1000, 60000, -5}) {
    wrapper.SetTime(t);
    if (TBitmap* b = wrapper.GetImage()->Bitmap()) (void)b->Row(0)[0];
  }
  return 0;
}
