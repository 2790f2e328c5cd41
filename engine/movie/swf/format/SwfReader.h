#pragma once

// The SWF reader: uncompressed ("FWS") and zlib ("CWS") films of every version, unless their
// FileAttributes say ActionScript 3. Every length, count and offset is checked against the
// bytes that are there; a field running a little past its tag's end reads as zeros and a
// sprite may lack its end tag, as Flash reads them; a film that breaks a rule past that is
// refused whole with a message, never half read.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/movie/FlashFilm.h"
#include "engine/movie/swf/format/SwfData.h"

namespace zel {

struct TSwfLimits {
  static constexpr uint32_t kMaxFileSize = TFlashFilm::kMaxFileSize;  // uncompressed
  static constexpr int kMaxSpriteNesting = 8;
  static constexpr uint32_t kMaxBitmapPixels = 16u << 20;  // per bitmap
  static constexpr uint32_t kMaxFrames = 16000;
  static constexpr uint32_t kMaxEdges = 1u << 20;          // per shape
  // The whole film's budget: a film asking for more is refused whole, before it is played.
  static constexpr uint64_t kMaxFilmPixels = 32u << 20;      // decoded pictures, all together
  static constexpr uint64_t kMaxFilmEdges = 2u << 20;        // shape and glyph edges
  static constexpr uint64_t kMaxFilmControls = 300000;       // placements, removals, actions...
  static constexpr uint64_t kMaxFilmSoundBytes = 48u << 20;  // sound data, event and streamed
};

// Reads a whole film; false with the reason in error. Its pictures may hold maxPixels pixels
// at most (never more than kMaxFilmPixels): past that it is refused before they are decoded.
bool ReadSwf(const uint8_t* data, size_t size, TSwfMovie& movie, std::string& error,
             uint64_t maxPixels = TSwfLimits::kMaxFilmPixels);
inline bool ReadSwf(const std::vector<uint8_t>& data, TSwfMovie& movie, std::string& error,
                    uint64_t maxPixels = TSwfLimits::kMaxFilmPixels) {
  return ReadSwf(data.data(), data.size(), movie, error, maxPixels);
}

// A JPEG, PNG or GIF file as a film of one frame showing the picture at its origin (a pixel
// to a pixel); false with the reason in error (a picture of more than maxPixels is refused
// before its rows are decoded).
bool ReadSwfPicture(const std::vector<uint8_t>& data, TSwfMovie& movie, std::string& error,
                    uint64_t maxPixels = TSwfLimits::kMaxBitmapPixels);

// The pixels of a film's decoded pictures, all together.
uint64_t SwfMoviePixels(const TSwfMovie& movie);

// Inflates zlib data whose size is known in advance; false when it is damaged or differs.
bool InflateExact(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out);

}  // namespace zel
