#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/Stream.h"

namespace zel {

// Decodes a JPEG row by row and hands each row to its consumer: colour rows as three bytes
// per pixel in the decoder's order, greyscale rows as indexes (0..235) of quantised grey
// levels. A damaged stream ends the picture quietly; rows not decoded are never handed out.
class TJpegLoader {
 public:
  static constexpr uint8_t kGreyFormat = 3;
  static constexpr uint8_t kColourFormat = 6;

  TJpegLoader();
  ~TJpegLoader();
  TJpegLoader(const TJpegLoader&) = delete;
  TJpegLoader& operator=(const TJpegLoader&) = delete;

  // Decodes from the stream's position; false for no stream, an empty one, or a failure.
  bool Load(TStream* stream);

  uint8_t PixelFormat = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool IsGrey = false;
  std::function<void(const uint8_t* row, int32_t index)> OnColourRow;
  std::function<void(const uint8_t* row, int32_t index)> OnGreyRow;
  std::function<void(int32_t width, int32_t height, uint8_t pixelFormat)> OnHeader;

 private:
  bool Decode(const uint8_t* data, size_t size);

  struct TState;
  std::unique_ptr<TState> state_;
  Bytes rowBuffer_;
};

}  // namespace zel
