// The film reader's open path on damaged films: open, read every item, seek and convert; the
// second pass asks for sound first every other item, as the player does when the sound is
// stored behind the pictures. Seeds: films made by the project's film writer (fuzz_film_seeds).
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/movie/FilmDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  zel::TFilmDecoder decoder;
  if (!decoder.OpenMemory(data, size)) return 0;
  std::vector<uint32_t> pixels(32 * 24);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 400; ++i) {
      const zel::TFilmDecoder::TItem item = decoder.Next(pass == 1 && (i & 1));
      if (item == zel::TFilmDecoder::TItem::End) break;
      if (item == zel::TFilmDecoder::TItem::Video)
        decoder.Convert(decoder.Picture(), 32, 24, pixels.data(), 32);
    }
    decoder.Seek(100000);
  }
  return 0;
}
