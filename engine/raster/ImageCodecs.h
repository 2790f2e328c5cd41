#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"

namespace zel {

// The picture codecs behind the image readers. Every size read from the data is checked
// against the bytes that are there and against the picture size cap.

// While it lives, this thread's readers also refuse pictures wider or taller than the given
// sides, or of more than the given pixels: a reader that knows the size it fills (or can keep)
// never decodes more than that.
class TImageSizeLimit {
 public:
  TImageSizeLimit(int32_t maxWidth, int32_t maxHeight, int64_t maxPixels = kMaxImagePixels);
  ~TImageSizeLimit();
  TImageSizeLimit(const TImageSizeLimit&) = delete;
  TImageSizeLimit& operator=(const TImageSizeLimit&) = delete;

 private:
  int32_t savedWidth_, savedHeight_;
  int64_t savedPixels_;
};

// The picture of a file as TARGB8888::ReadByExtension reads it by its extension, without the
// message of an unreadable JPEG: for a thread that must never reach the user interface.
std::unique_ptr<TBitmap> DecodeByExtension(TStream* stream, std::string_view fileName);

// Windows BMP at data[0]: core, info, V4 and V5 headers; 1, 2, 4, 8, 16, 24 and 32 bits;
// bottom-up or top-down rows; bit fields (with an alpha mask or not) and run-length encoded
// 4- and 8-bit pictures. The plain 32-bit form keeps its fourth byte as alpha and a 32-bit
// bit-field picture takes alpha from its alpha mask; every other picture gets the given alpha
// byte. Throws EImageError on a malformed or oversized file.
std::unique_ptr<TBitmap> DecodeBmp(const uint8_t* data, size_t size, uint8_t widenAlpha);
// 32 bits per pixel, bottom-up, alpha bytes kept.
Bytes EncodeBmp(const TBitmap& bitmap);

// PNG at data[0]. alphaChannel tells whether the file has an alpha channel; the pixels carry
// the file's alpha when it has, else 255. Throws EImageError on failure.
std::unique_ptr<TBitmap> DecodePng(const uint8_t* data, size_t size, bool* alphaChannel);

// JPEG at data[0], as colour (alpha 255) or as greyscale (the grey level in B, G and R). None
// when it cannot be decoded.
std::unique_ptr<TBitmap> DecodeJpeg(const uint8_t* data, size_t size, bool grey);
// 24-bit colour JPEG of the bitmap (alpha dropped); false on failure.
bool EncodeJpeg(const TBitmap& bitmap, int32_t quality, Bytes& out);
// Greyscale JPEG of one byte of each pixel (0 blue, 1 green, 2 red, 3 alpha); false on failure.
bool EncodeGreyJpeg(const TBitmap& bitmap, int32_t channel, int32_t quality, Bytes& out);

}  // namespace zel
