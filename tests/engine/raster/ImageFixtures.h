/*
 * Builds image files in memory for the raster loader tests. MakeBmp writes a BMP byte by byte from
 * a TBmpSpec, while MakePng and MakeJpeg pass ARGB words to libpng's simplified writer and to
 * libjpeg's memory destination. MakeArgb wraps one or two encoded pictures in a container: a
 * 16-byte magic, a kind byte, two little-endian sizes, then the payloads. FillImage and Pixels
 * move pixels into and out of a TARGB8888, so a test can fill, encode, load and compare them.
 * Put16 and Put32 are the little-endian writers shared by the byte-level builders.
 */
#pragma once

// Picture fixtures made in the tests: a BMP writer of our own, PNG and JPEG through the
// libraries.

#include <png.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "engine/raster/ARGB8888Lib.h"

namespace zel::test {

// Writes the low 16 bits, low byte first; higher bits are dropped, so 0x12345 gives 0x45, 0x23.
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes four bytes, low byte first: 0x11223344 gives 44 33 22 11.
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BMP with a 40-byte header (or a 12-byte core header), the given depth and palette, rows
// packed from pixel values (palette indexes for <= 8 bits, raw words otherwise).
struct TBmpSpec {
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t bpp = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> palette{};  // 0x00RRGGBB
  std::vector<uint32_t> masks{};    // bit fields (3 words after the header)
  std::vector<uint32_t> values{};   // width * |height| values, top row first
  bool coreHeader = false;
  // A longer info header (52, 56, 108, 124): the masks (3 or 4 words) go into the header.
  uint32_t headerSize = 0;
  // Pixel data as stored (run-length codes); replaces the rows made from values.
  std::vector<uint8_t> data{};
};

// The layout is a 14-byte file header, the info header, masks (when they are not inside the
// header), the palette, then the pixels. For a 4x4 24-bit picture: stride 12, offBits 14 + 40 =
// 54, data 48 bytes.
inline Bytes MakeBmp(const TBmpSpec& s) {
  const int32_t h = s.height < 0 ? -s.height : s.height;
  // Row bits are rounded up to a whole 32-bit word. Three pixels at 24 bits are 72 bits, (72 + 31)
  // / 32 = 3 words, so 12 bytes; at 1 bit they take 4 bytes.
  const uint32_t stride = (static_cast<uint32_t>(s.width) * s.bpp + 31) / 32 * 4;
  const uint32_t headerSize = s.coreHeader ? 12 : s.headerSize ? s.headerSize : 40;
  // Only headers longer than 40 bytes hold the masks. With a plain 40-byte header the masks follow
  // it as separate words and count towards offBits.
  const bool masksInHeader = headerSize > 40;
  // Core-header palette entries are 3 bytes; info-header entries are 4 bytes with a zero fourth
  // byte.
  const uint32_t paletteBytes =
      static_cast<uint32_t>(s.palette.size()) * (s.coreHeader ? 3 : 4);
  const uint32_t offBits = 14 + headerSize +
                           (masksInHeader ? 0 : static_cast<uint32_t>(s.masks.size()) * 4) +
                           paletteBytes;
  // Supplied run-length data is stored at its own length instead of stride times rows.
  const uint32_t dataSize =
      s.data.empty() ? stride * static_cast<uint32_t>(h) : static_cast<uint32_t>(s.data.size());
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, offBits + dataSize);
  Put32(b, 0);
  Put32(b, offBits);
  Put32(b, headerSize);
  // The core header has 16-bit dimensions, so a negative height keeps only its low 16 bits.
  if (s.coreHeader) {
    Put16(b, static_cast<uint32_t>(s.width));
    Put16(b, static_cast<uint32_t>(s.height));
    Put16(b, 1);
    Put16(b, s.bpp);
  } else {
    Put32(b, static_cast<uint32_t>(s.width));
    Put32(b, static_cast<uint32_t>(s.height));
    Put16(b, 1);
    Put16(b, s.bpp);
    Put32(b, s.compression);
    Put32(b, dataSize);
    // Horizontal and vertical resolution in pixels per metre. The next two words are colours used
    // (the palette size) and important colours (0).
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, static_cast<uint32_t>(s.palette.size()));
    Put32(b, 0);
    if (masksInHeader) {
      // Writes only as many mask words as fit before headerSize: 52 takes 3, 56 and longer take 4.
      // The zero fill then pads the remaining V4/V5 fields.
      for (size_t i = 0; i < 4 && 40 + 4 * i < headerSize; ++i)
        Put32(b, i < s.masks.size() ? s.masks[i] : 0);
      while (b.size() < 14 + headerSize) b.push_back(0);
    }
  }
  if (!masksInHeader)
    for (uint32_t m : s.masks) Put32(b, m);
  // Each 0x00RRGGBB entry is stored blue, green, red.
  for (uint32_t c : s.palette) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
    if (!s.coreHeader) b.push_back(0);
  }
  // Run-length data is appended as given, with no row padding, and the values are ignored.
  if (!s.data.empty()) {
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
  }
  for (int32_t row = 0; row < h; ++row) {
    // Stored bottom-up unless the height is negative.
    const int32_t y = s.height < 0 ? row : h - 1 - row;
    Bytes line(stride, 0);
    // Sub-byte depths fill from the high bits: at 1 bit x = 0 lands in bit 7; at 4 bits an even x
    // takes the high nibble and an odd x the low nibble.
    for (int32_t x = 0; x < s.width; ++x) {
      const uint32_t v = s.values[static_cast<size_t>(y) * s.width + x];
      switch (s.bpp) {
        case 1:
          line[x >> 3] |= static_cast<uint8_t>((v & 1) << (7 - (x & 7)));
          break;
        case 2:
          line[x >> 2] |= static_cast<uint8_t>((v & 3) << (6 - 2 * (x & 3)));
          break;
        case 4:
          line[x >> 1] |= static_cast<uint8_t>((v & 15) << ((x & 1) ? 0 : 4));
          break;
        case 8:
          line[x] = static_cast<uint8_t>(v);
          break;
        case 16:
          line[2 * x] = static_cast<uint8_t>(v);
          line[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        // A 24-bit value 0x102030 is stored 30 20 10, i.e. blue, green, red.
        case 24:
          for (int i = 0; i < 3; ++i) line[3 * x + i] = static_cast<uint8_t>(v >> (8 * i));
          break;
        // At 32 bits the whole ARGB word is stored low byte first, so the alpha byte comes last.
        default:
          for (int i = 0; i < 4; ++i) line[4 * x + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// PNG of ARGB pixels: colour type 6 with alpha, else 2 (or 0 for grey).
inline Bytes MakePng(int32_t w, int32_t h, const std::vector<uint32_t>& argb, bool alpha,
                     bool grey = false) {
  png_image image;
  // The simplified API needs a zeroed png_image with version set before writing.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  // Raw bytes are laid out to match the format: blue, green, red[, alpha]. Grey takes only the
  // green byte.
  image.format = grey ? PNG_FORMAT_GRAY : (alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR);
  std::vector<uint8_t> raw;
  for (uint32_t p : argb) {
    if (grey) {
      raw.push_back(static_cast<uint8_t>(p >> 8));
      continue;
    }
    raw.push_back(static_cast<uint8_t>(p));
    raw.push_back(static_cast<uint8_t>(p >> 8));
    raw.push_back(static_cast<uint8_t>(p >> 16));
    if (alpha) raw.push_back(static_cast<uint8_t>(p >> 24));
  }
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only reports the needed size; the second writes the file. A
  // failed write returns an empty vector.
  png_image_write_to_memory(&image, nullptr, &size, 0, raw.data(), 0, nullptr);
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, raw.data(), 0, nullptr))
    return {};
  out.resize(size);
  return out;
}

// JPEG of ARGB pixels (alpha dropped), colour or greyscale (the green byte).
inline Bytes MakeJpeg(int32_t w, int32_t h, const std::vector<uint32_t>& argb, bool grey,
                      int quality = 95) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  // libjpeg allocates and grows the output buffer; it is copied out and released with free after
  // the compressor is destroyed.
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  // Components and colour space are set before jpeg_set_defaults, because the defaults depend on
  // in_color_space.
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // The row is sized for three components; grey rows use only the first w bytes.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = argb[static_cast<size_t>(y) * w + x];
      if (grey) {
        row[x] = static_cast<uint8_t>(p >> 8);
      } else {
        // The ARGB word is reordered to red, green, blue; alpha is not written.
        row[3 * x] = static_cast<uint8_t>(p >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(p);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + length);
  std::free(buffer);
  return out;
}

// An ".argb" container.
inline Bytes MakeArgb(const std::string& magic, uint8_t kind, const Bytes& colour,
                      const Bytes& alpha) {
  // The magic is zero-padded or cut to 16 bytes. The kind byte sits at offset 16, the colour size
  // at 17 to 20 and the alpha size at 21 to 24.
  Bytes b(16, 0);
  std::memcpy(b.data(), magic.data(), std::min<size_t>(16, magic.size()));
  b.push_back(kind);
  Put32(b, static_cast<uint32_t>(colour.size()));
  Put32(b, static_cast<uint32_t>(alpha.size()));
  b.insert(b.end(), colour.begin(), colour.end());
  b.insert(b.end(), alpha.begin(), alpha.end());
  return b;
}

// A small image filled by a function of (x, y).
template <class F>
void FillImage(TARGB8888& image, int32_t w, int32_t h, F&& f) {
  // UpdateHasAlpha runs after the fill, so the alpha flag matches the values written.
  image.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) image.Bitmap()->Row(y)[x] = f(x, y);
  image.UpdateHasAlpha();
}

// Concatenates the rows top to bottom, width words each, so stride padding never shows up in the
// result.
inline std::vector<uint32_t> Pixels(const TARGB8888& image) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    out.insert(out.end(), image.Bitmap()->Row(y), image.Bitmap()->Row(y) + image.GetWidth());
  return out;
}

}  // namespace zel::test
