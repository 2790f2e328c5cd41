/*
 * Sniffs and decodes PNG and GIF pictures carried inside a film's JPEG tags, or loaded alone, into
 * TSwfBitmap's premultiplied ARGB words. Each decoder reads from memory through a small cursor
 * struct, checks the picture's pixel count against the caller's maxPixels before it makes any
 * rows, and writes the bitmap only on success. The PNG path lets libpng convert every form to
 * 8-bit RGBA and then premultiplies each pixel. The GIF path walks records by hand and stops after
 * the first image, which it places on the logical screen.
 */
#include "engine/movie/swf/format/SwfPictures.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zel {

// Any data that is neither the PNG signature nor a GIF87a/GIF89a header counts as JPEG, so short
// or unknown data falls through to the JPEG decoder, which then refuses it.
TSwfPictureKind SwfPictureKind(const uint8_t* data, size_t size) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return TSwfPictureKind::Png;
  if (size >= 6 && std::memcmp(data, "GIF8", 4) == 0 && (data[4] == '7' || data[4] == '9') &&
      data[5] == 'a')
    return TSwfPictureKind::Gif;
  return TSwfPictureKind::Jpeg;
}

namespace {

// Multiplies each colour by alpha/255, rounded to nearest; for example a = 128 and c = 255 gives
// (32640 + 127) / 255 = 128. Alpha 0 makes every channel 0.
uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// Read cursor for libpng's custom read callback; Pos only grows and never passes Size.
struct TPngSource {
  const uint8_t* Data;
  size_t Size, Pos;
};

}  // namespace

bool DecodeSwfPng(const uint8_t* data, size_t size, uint64_t maxPixels, TSwfBitmap& out) {
  // Warnings are silenced; errors keep libpng's default handler, which jumps back to the setjmp
  // below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                           [](png_structp, png_const_charp) {});
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  TPngSource src{data, size, 0};
  // Rows and their pointers live outside the jump so that a damaged picture frees them.
  std::vector<uint8_t> rows;
  std::vector<png_bytep> pointers;
  // Every libpng error after this point lands here, including short data from the read callback,
  // and frees the structs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // A read that asks for more bytes than remain raises a libpng error rather than returning short,
  // so truncated files fail through the jump.
  png_set_read_fn(png, &src, [](png_structp p, png_bytep to, png_size_t n) {
    auto* s = static_cast<TPngSource*>(png_get_io_ptr(p));
    if (n > s->Size - s->Pos) png_error(p, "short");
    std::memcpy(to, s->Data + s->Pos, n);
    s->Pos += n;
  });
  // Caps each side at 65536 before libpng allocates anything for the header.
  png_set_user_limits(png, 1u << 16, 1u << 16);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // The size is checked on the header alone, so an oversized picture is refused before its rows
  // are allocated; the product is taken in 64 bits so it cannot wrap.
  if (w == 0 || h == 0 || uint64_t{w} * h > maxPixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Every form becomes 8-bit RGBA.
  png_set_expand(png);
  // Together with expand, gray-to-RGB and the filler byte, these transforms turn palette, gray,
  // 16-bit and alpha-less forms into four bytes per pixel; interlace handling lets png_read_image
  // fill rows whatever the layout.
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Confirms the transforms produced exactly four bytes per pixel, so the row buffers below are
  // large enough.
  if (png_get_rowbytes(png, info) != size_t{w} * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  rows.resize(size_t{w} * h * 4);
  pointers.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) pointers[y] = rows.data() + size_t{y} * w * 4;
  png_read_image(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);
  out.Width = static_cast<int32_t>(w);
  out.Height = static_cast<int32_t>(h);
  out.Pixels.resize(size_t{w} * h);
  for (size_t i = 0; i < out.Pixels.size(); ++i) {
    const uint8_t* p = &rows[i * 4];
    // Bytes arrive as R, G, B, A and are reordered into one premultiplied ARGB word.
    out.Pixels[i] = Premultiply(p[3], p[0], p[1], p[2]);
  }
  return true;
}

namespace {

struct TGifSource {
  const uint8_t* Data;
  size_t Size, Pos;
};

// Returns fewer bytes than asked at the end of the data (zero once it is used up) instead of
// failing, and treats a negative request as zero; giflib reports the short read as an error.
int GifRead(GifFileType* gif, GifByteType* to, int n) {
  auto* s = static_cast<TGifSource*>(gif->UserData);
  const size_t take = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), s->Size - s->Pos);
  std::memcpy(to, s->Data + s->Pos, take);
  s->Pos += take;
  return static_cast<int>(take);
}

}  // namespace

bool DecodeSwfGif(const uint8_t* data, size_t size, uint64_t maxPixels, TSwfBitmap& out) {
  TGifSource src{data, size, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &err);
  if (!gif) return false;
  // Negative screen sides count as zero, so the empty-screen test refuses them together with real
  // zero sizes.
  const uint64_t screen = uint64_t(std::max(gif->SWidth, 0)) * uint64_t(std::max(gif->SHeight, 0));
  if (screen == 0 || screen > maxPixels) {
    DGifCloseFile(gif, &err);
    return false;
  }
  // Records are walked one by one: only the first image is decoded, and no more of it than
  // the screen holds.
  int transparent = -1;
  bool done = false, ok = false;
  const int w = gif->SWidth, h = gif->SHeight;
  // Starts fully transparent, so screen areas the image does not cover stay clear.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
  while (!done) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      // Only a graphics control block of at least four bytes is read, for its transparent index; a
      // later block replaces an earlier one's index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // Drains the extension's remaining sub-blocks so the next record type is read from the right
      // place.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          done = true;
          break;
        }
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) break;
      const GifImageDesc& d = gif->Image;
      // A local colour map takes precedence over the global one; an image with neither, or one
      // reaching outside the screen, ends decoding with failure.
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      if (!map || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
          d.Left + d.Width > w || d.Top + d.Height > h)
        break;
      std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
      // Interlaced pictures store their rows in four passes.
      std::vector<int> order;
      // Pass order is rows 0, 8, 16…, then 4, 12…, then 2, 6…, then 1, 3…; for a height of 5 that
      // gives 0, 4, 2, 1, 3.
      if (d.Interlace) {
        for (int start : {0, 4, 2, 1})
          for (int y = start; y < d.Height; y += (start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2))
            order.push_back(y);
      } else {
        for (int y = 0; y < d.Height; ++y) order.push_back(y);
      }
      bool bad = false;
      for (int y : order) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
          bad = true;
          break;
        }
        uint32_t* row = &pixels[static_cast<size_t>(d.Top + y) * w + d.Left];
        for (int x = 0; x < d.Width; ++x) {
          const int i = line[x];
          // Transparent indexes and indexes beyond the map's entries both become clear pixels
          // instead of reading past the table.
          if (i == transparent || i >= map->ColorCount) {
            row[x] = 0;
            continue;
          }
          const GifColorType& c = map->Colors[i];
          // Opaque pixels are their own premultiplied form.
          row[x] = 0xFF000000u | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
        }
      }
      // Decoding ends after the first image whatever follows.
      ok = !bad;
      done = true;
    } else {
      // A terminator or any other record before an image ends the walk with ok still false.
      done = true;
    }
  }
  DGifCloseFile(gif, &err);
  if (!ok) return false;
  out.Width = w;
  out.Height = h;
  out.Pixels = std::move(pixels);
  return true;
}

}  // namespace zel
