#pragma once

// PNG and GIF pictures inside a film's JPEG tags, decoded into premultiplied ARGB words.

#include <cstddef>
#include <cstdint>

#include "engine/movie/swf/format/SwfData.h"

namespace zel {

enum class TSwfPictureKind { Jpeg, Png, Gif };
TSwfPictureKind SwfPictureKind(const uint8_t* data, size_t size);

// False for a damaged picture or one of more than maxPixels pixels (refused before its rows
// are made).
bool DecodeSwfPng(const uint8_t* data, size_t size, uint64_t maxPixels, TSwfBitmap& out);
// The first image of the GIF on its logical screen; its transparent colour clear.
bool DecodeSwfGif(const uint8_t* data, size_t size, uint64_t maxPixels, TSwfBitmap& out);

}  // namespace zel
