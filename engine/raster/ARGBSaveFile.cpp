/*
 * Reads the save-data picture container: a 25-byte header (a 16-byte zero-padded magic compared
 * without regard to letter case, a kind byte and two little-endian sizes), then the colour stream
 * and the alpha stream of those sizes. Kinds 0 and 1 return the decoded colour stream as it
 * stands. Kinds 2 to 4 decode both streams with the ImageCodecs decoders and put the mask's green
 * byte into the picture's top byte.
 */
#include "engine/raster/ARGBSaveFile.h"

#include <cstring>

#include "engine/raster/ImageCodecs.h"

namespace zel {

namespace {

constexpr char kMagic[] = "argbsavedata1";

bool MagicMatches(const uint8_t* head) {
  size_t len = 0;
  while (len < 16 && head[len] != 0) ++len;
  // The byte right after the 13 magic letters must be zero, because len stops at the first zero;
  // the magic followed by any further letter fails.
  if (len != sizeof kMagic - 1) return false;
  for (size_t i = 0; i < len; ++i) {
    char c = static_cast<char>(head[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMagic[i]) return false;
  }
  return true;
}

// A size with the top bit set reads as negative, so the checks below skip it like zero and that
// stream stays empty.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

std::unique_ptr<TBitmap> DecodeJpegOrThrow(const Bytes& data, bool grey) {
  auto bitmap = DecodeJpeg(data.data(), data.size(), grey);
  if (!bitmap) throw EImageError("JPEG: cannot decode");
  return bitmap;
}

}  // namespace

std::unique_ptr<TBitmap> LoadArgbSaveData(TStream* stream, int32_t& kind) {
  if (!stream) return nullptr;
  uint8_t head[25] = {};
  stream->Read(head, sizeof head);
  if (!MagicMatches(head)) return nullptr;
  // kind is written before it is checked, so the caller sees the stored byte even when the result
  // is null.
  kind = head[16];
  const int32_t colourSize = Le32(head + 17);
  const int32_t alphaSize = Le32(head + 21);
  Bytes colour, alpha;
  // Sizes that claim more than the stream holds give no picture.
  if (colourSize > 0 && !stream->ReadBytes(colour, static_cast<size_t>(colourSize)))
    return nullptr;
  if (alphaSize > 0 && !stream->ReadBytes(alpha, static_cast<size_t>(alphaSize))) return nullptr;

  std::unique_ptr<TBitmap> picture, mask;
  switch (kind) {
    case 0:
      return DecodeBmp(colour.data(), colour.size(), 0);
    case 1:
      return DecodePng(colour.data(), colour.size(), nullptr);
    case 2:
      picture = DecodeJpegOrThrow(colour, false);
      mask = DecodeJpegOrThrow(alpha, true);
      break;
    case 3:
      picture = DecodeJpegOrThrow(colour, false);
      mask = DecodePng(alpha.data(), alpha.size(), nullptr);
      break;
    case 4:
      picture = DecodePng(colour.data(), colour.size(), nullptr);
      mask = DecodeJpegOrThrow(alpha, false);
      break;
    default:
      return nullptr;
  }
  // The colour picture's alpha comes wholly from the mask's green byte; pixels outside a smaller
  // mask stay transparent.
  const int32_t w = picture->Width();
  const int32_t h = picture->Height();
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = picture->Row(y);
    const uint32_t* m = y < mask->Height() ? mask->Row(y) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      // Example: a grey JPEG mask pixel 0xFF404040 has green 0x40, so the colour pixel gets alpha
      // 0x40 and keeps its RGB.
      const uint32_t green = (m && x < mask->Width()) ? (m[x] >> 8) & 0xFF : 0;
      row[x] = (row[x] & 0x00FFFFFFu) | green << 24;
    }
  }
  return picture;
}

}  // namespace zel
