/*
 * Writes and reads PNG files through libpng for tests. SavePng turns 0xAARRGGBB words into 8-bit
 * RGB rows and drops the alpha byte. LoadPngRgb uses libpng's simplified reader to return
 * 0x00RRGGBB words. The two functions share no state.
 */
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zel::test {

// Saves 32-bit pixels (0xAARRGGBB, alpha ignored) as an RGB PNG for a person to look at.
inline bool SavePng(const std::string& path, int w, int h, const uint32_t* pixels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a write error by jumping back here. The struct is then destroyed, the file is
  // closed and false is returned, so the process is not aborted.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      // Each channel is taken by a shift, e.g. 0xFF102030 gives the row bytes 0x10, 0x20, 0x30.
      row[static_cast<size_t>(x) * 3] = uint8_t(p >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = uint8_t(p >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = uint8_t(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Reads a PNG as 0x00RRGGBB pixels; false when it cannot be read.
inline bool LoadPngRgb(const std::string& path, int& w, int& h, std::vector<uint32_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // BGRA bytes read as one uint32 on a little-endian machine form 0xAARRGGBB, and the mask below
  // then clears the alpha byte.
  image.format = PNG_FORMAT_BGRA;
  pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return true;
}

}  // namespace zel::test
