#pragma once

// Writes ".m" motion movies: each frame stored in one of the reader's data types, a picture
// equal to an earlier one (same type and pixels) stored once and referred to, and an index
// entry every few frames.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"

namespace zel {

class TMotionMovieWriter {
 public:
  int32_t Duration = 1000;   // milliseconds for the whole movie
  int32_t IndexStep = 8;     // one index entry every this many frames (at least 1)
  int32_t Quality = 90;      // JPEG quality

  // Adds a frame showing the picture, stored as the data type (0, 1, 2, 16..19). False for an
  // unknown type or a picture that cannot be encoded.
  bool AddFrame(const TBitmap& picture, int32_t type);
  // Adds a frame that repeats the picture of an earlier frame. False when there is none.
  bool AddRepeat(int32_t earlierFrame);
  int32_t FrameCount() const { return static_cast<int32_t>(frames_.size()); }
  // The whole file.
  Bytes Finish() const;

  // The picture data of one frame in a data type; empty on failure.
  static Bytes EncodePicture(const TBitmap& picture, int32_t type, int32_t quality);

 private:
  struct TFrame {
    int32_t picture;  // index into pictures_
  };
  struct TPicture {
    int32_t firstFrame;  // the frame whose record holds the data (and the picture id)
    int32_t type;
    std::string hash;
    Bytes data;
  };
  std::vector<TFrame> frames_;
  std::vector<TPicture> pictures_;
};

}  // namespace zel
