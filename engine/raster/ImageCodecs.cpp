/*
 * Converts between picture files and TBitmap pixels, with blue in the low byte and alpha in the
 * top byte. BMP is parsed here from core, info and bit-field headers, in palette, plain and
 * run-length forms. PNG goes through libpng's simplified reader, and JPEG goes through libjpeg,
 * whose errors come back through setjmp/longjmp. Each decoder passes the size through
 * ImageSizeAcceptable before allocating. BMP and PNG faults throw EImageError, while the JPEG
 * functions return a null bitmap or false. EncodeBmp writes 32-bit bottom-up files, and the JPEG
 * encoders write either colour or one channel as grey.
 */
#include "engine/raster/ImageCodecs.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace zel {

namespace {

// "Bitmapの読み込みに失敗" (failed to read the bitmap)
const char kBitmapReadFailed[] = "Bitmap\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73";

// Little-endian readers over raw bytes; callers check the bounds first.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Little-endian writers that append to the output.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Every BMP fault ends here with the same message.
[[noreturn]] void BmpFail() { throw EImageError(kBitmapReadFailed); }

// One colour mask of a bit-field BMP, scaled to 8 bits with rounding, so that a 5-bit 16 gives
// 132 and a 6-bit 32 gives 130, as the usual conversions do.
struct TMaskField {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;
  explicit TMaskField(uint32_t m) : mask(m) {
    // A zero mask leaves max at 0, so Get returns 0 for that channel.
    if (!m) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint32_t Get(uint32_t px) const {
    if (!max) return 0;
    const uint64_t v = (px & mask) >> shift;
    // This is v × 255 / max rounded to nearest. For example, a 5-bit 31 gives (15810 + 31) / 62 =
    // 255.
    return static_cast<uint32_t>((v * 510 + max) / (2 * max));
  }
};

// The compression codes of the info header; any other code is refused.
enum : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitFields = 3, biAlphaBitFields = 6 };

// The header fields the reader needs, whatever header the file has.
struct TBmpHeader {
  int64_t width = 0;
  int64_t height = 0;  // rows; topDown tells the order
  bool topDown = false;
  uint32_t bpp = 0;
  uint32_t compression = biRGB;
  uint32_t colorsUsed = 0;
  // Offset from the file start of the palette, or of the masks when they follow the header.
  size_t paletteAt = 0;
  // Bytes per palette entry: 4 after an info header, 3 after a core header.
  size_t paletteEntry = 4;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool bitFields = false;
};

TBmpHeader ReadBmpHeader(const uint8_t* data, size_t size) {
  // At least the 14-byte file header plus the 12-byte core header.
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') BmpFail();
  const uint32_t headerSize = Le32(data + 14);
  // The header must lie inside the data; size - 14 cannot wrap because size is at least 26.
  if (headerSize < 12 || headerSize > size - 14) BmpFail();
  const uint8_t* h = data + 14;
  TBmpHeader r;
  r.paletteAt = 14 + headerSize;
  if (headerSize < 40) {
    // The core header: 16-bit sizes, rows bottom-up, palette entries of three bytes.
    if (headerSize != 12) BmpFail();
    r.width = Le16(h + 4);
    r.height = Le16(h + 6);
    r.bpp = Le16(h + 10);
    r.paletteEntry = 3;
  } else {
    // The sizes are signed 32-bit values held in int64, so negating the height below cannot
    // overflow.
    r.width = static_cast<int32_t>(Le32(h + 4));
    r.height = static_cast<int32_t>(Le32(h + 8));
    r.bpp = Le16(h + 14);
    r.compression = Le32(h + 16);
    r.colorsUsed = Le32(h + 32);
  }
  if (r.height < 0) {
    r.topDown = true;
    r.height = -r.height;
  }
  switch (r.compression) {
    case biRGB:
      // Depths without a plain palette or packed layout are refused here.
      if (r.bpp != 1 && r.bpp != 2 && r.bpp != 4 && r.bpp != 8 && r.bpp != 16 && r.bpp != 24 &&
          r.bpp != 32)
        BmpFail();
      break;
    case biRLE8:
    case biRLE4:
      // Run-length pictures are always stored bottom-up.
      if (r.bpp != (r.compression == biRLE8 ? 8u : 4u) || r.topDown) BmpFail();
      break;
    case biBitFields:
    case biAlphaBitFields: {
      if (r.bpp != 16 && r.bpp != 32) BmpFail();
      // The masks sit in the header from its third version on, else right after it.
      const int count = r.compression == biAlphaBitFields ? 4 : 3;
      // From 52 header bytes the colour masks sit at offset 40, and from 56 bytes the alpha mask
      // sits at 52; a 40-byte header with code 3 leaves the alpha mask 0.
      if (headerSize >= 52) {
        for (int i = 0; i < 3; ++i) r.masks[i] = Le32(h + 40 + 4 * i);
        if (headerSize >= 56) r.masks[3] = Le32(h + 52);
      } else {
        // Masks that follow the header must fit in the data, and paletteAt then moves past them.
        if (size - r.paletteAt < static_cast<size_t>(4 * count)) BmpFail();
        for (int i = 0; i < count; ++i) r.masks[i] = Le32(data + r.paletteAt + 4 * i);
        r.paletteAt += 4 * static_cast<size_t>(count);
      }
      r.bitFields = true;
      break;
    }
    default:
      BmpFail();  // embedded JPEG or PNG, and unknown forms
  }
  // Checked before any allocation.
  if (!ImageSizeAcceptable(r.width, r.height)) BmpFail();
  return r;
}

// A run-length encoded picture (8 or 4 bits per index): runs, literal groups padded to a
// 16-bit boundary, end of line, end of picture and position deltas. Pixels no code reaches
// keep their fill; runs and deltas never write outside the picture, and the data ends the
// picture when it runs out.
void DecodeBmpRle(const uint8_t* p, size_t n, bool four, const uint32_t* palette, uint32_t alpha,
                  const TBmpHeader& hd, TBitmap& bitmap) {
  // x may run past the width; put still advances it but writes nothing there, so later codes stay
  // aligned.
  int64_t x = 0, y = 0;  // y counts stored rows
  auto put = [&](uint32_t index) {
    if (x < hd.width && y < hd.height) {
      // Stored row 0 is the bottom row of the picture.
      bitmap.Row(static_cast<int32_t>(hd.height - 1 - y))[x] = palette[index] | alpha;
    }
    ++x;
  };
  size_t i = 0;
  // Each code takes two bytes; decoding also stops once every row has been passed.
  while (n - i >= 2 && y < hd.height) {
    const uint32_t count = p[i];
    const uint32_t value = p[i + 1];
    i += 2;
    // An encoded run repeats one index; the 4-bit form alternates high and low nibbles, so count 5
    // with value 0x12 gives 1, 2, 1, 2, 1. Run pixels past the width are dropped.
    if (count > 0) {
      for (uint32_t k = 0; k < count && x < hd.width; ++k)
        put(four ? ((k & 1) ? value & 15 : value >> 4) : value);
      continue;
    }
    // Escape 0 ends the line, so the rest of it keeps its fill.
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      // A delta moves right by the first byte and up in the picture by the second, since y counts
      // stored rows.
      if (n - i < 2) return;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {
      // Literal group: for example, 5 indices of 4 bits take 3 bytes padded to 4, and 5 indices of
      // 8 bits take 5 bytes padded to 6.
      const size_t bytes = four ? (value + 1) / 2 : value;
      const size_t take = std::min(bytes, n - i);
      for (uint32_t k = 0; k < value && x < hd.width; ++k) {
        const size_t at = four ? k / 2 : k;
        // A group cut short by the end of the data stops at the last whole byte.
        if (at >= take) break;
        const uint32_t b = p[i + at];
        put(four ? ((k & 1) ? b & 15 : b >> 4) : b);
      }
      // The skip is capped at the bytes left, so n - i never wraps.
      i += std::min((bytes + 1) & ~size_t{1}, n - i);
    }
  }
}

}  // namespace

std::unique_ptr<TBitmap> DecodeBmp(const uint8_t* data, size_t size, uint8_t widenAlpha) {
  const TBmpHeader hd = ReadBmpHeader(data, size);
  // The offset of the pixel data, taken from the file header.
  const uint32_t offBits = Le32(data + 10);
  // This also keeps size - offBits from wrapping below.
  if (offBits > size) BmpFail();
  const int64_t width = hd.width, height = hd.height;
  const uint32_t bpp = hd.bpp;

  // Indices beyond the palette's count read zero entries and come out black.
  uint32_t palette[256] = {};
  if (bpp <= 8) {
    const uint32_t full = 1u << bpp;
    // colorsUsed 0, or more than the depth allows, means the full palette; for example 8 bits
    // gives 256.
    uint32_t count = (hd.colorsUsed == 0 || hd.colorsUsed > full) ? full : hd.colorsUsed;
    // A palette shorter than its depth allows ends where the pixels begin.
    if (offBits > hd.paletteAt)
      count = static_cast<uint32_t>(
          std::min<uint64_t>(count, (offBits - hd.paletteAt) / hd.paletteEntry));
    // The palette must lie inside the data at the count finally chosen.
    if (hd.paletteAt > size || (size - hd.paletteAt) / hd.paletteEntry < count) BmpFail();
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = data + hd.paletteAt + i * hd.paletteEntry;
      // The entries are stored blue, green, red, giving 0x00RRGGBB; the alpha is added per pixel.
      palette[i] = static_cast<uint32_t>(e[0]) | static_cast<uint32_t>(e[1]) << 8 |
                   static_cast<uint32_t>(e[2]) << 16;
    }
  }

  // Every pixel is written below (the run-length forms fill the picture first).
  auto bitmap = std::make_unique<TBitmap>(static_cast<int32_t>(width),
                                          static_cast<int32_t>(height), TBitmap::TForOverwrite{});
  // widenAlpha becomes the top byte of each pixel of every form without its own alpha.
  const uint32_t alpha = static_cast<uint32_t>(widenAlpha) << 24;
  if (hd.compression == biRLE8 || hd.compression == biRLE4) {
    // What no code reaches is black, as in a fresh bitmap widened to 32 bits.
    std::fill(bitmap->Pixels(), bitmap->Pixels() + width * height, alpha);
    DecodeBmpRle(data + offBits, size - offBits, hd.compression == biRLE4, palette, alpha, hd,
                 *bitmap);
    return bitmap;
  }

  // Rows are padded to 4 bytes; for example, width 3 at 24 bits gives (72 + 31) / 32 × 4 = 12
  // bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
  // A division rather than stride × height, so a huge height cannot overflow the check.
  if ((size - offBits) / stride < static_cast<uint64_t>(height)) BmpFail();

  const uint32_t* m = hd.masks;
  // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8; the 24-bit path reads
  // its bytes directly.
  const TMaskField r(hd.bitFields ? m[0] : (bpp == 16 ? 0x7C00u : 0xFF0000u));
  const TMaskField g(hd.bitFields ? m[1] : (bpp == 16 ? 0x03E0u : 0xFF00u));
  const TMaskField b(hd.bitFields ? m[2] : (bpp == 16 ? 0x001Fu : 0xFFu));
  const TMaskField a(m[3]);
  // Alpha comes from the plain 32-bit form's fourth byte or from an alpha mask, never from a
  // colour mask; a picture without either gets the widening alpha.
  const bool plain32 = bpp == 32 && !hd.bitFields;
  const bool maskAlpha = bpp == 32 && hd.bitFields && m[3] != 0;
  const uint32_t indexMask = bpp <= 8 ? (1u << bpp) - 1 : 0;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = data + offBits + stride * static_cast<uint64_t>(y);
    // Bottom-up files store the last picture row first.
    uint32_t* out = bitmap->Row(static_cast<int32_t>(hd.topDown ? y : height - 1 - y));
    for (int64_t x = 0; x < width; ++x) {
      uint32_t px = 0;
      if (bpp <= 8) {
        const uint64_t bit = static_cast<uint64_t>(x) * bpp;
        // Indices are packed from the high bits of each byte. At 4 bits, x 0 shifts by 4 and takes
        // the high nibble, and x 1 shifts by 0 and takes the low nibble.
        const uint32_t index = (src[bit >> 3] >> (8 - bpp - (bit & 7))) & indexMask;
        px = palette[index] | alpha;
      } else if (bpp == 24) {
        px = static_cast<uint32_t>(src[3 * x]) | static_cast<uint32_t>(src[3 * x + 1]) << 8 |
             static_cast<uint32_t>(src[3 * x + 2]) << 16 | alpha;
      } else {
        const uint32_t v = bpp == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
        if (plain32) {
          // The plain 32-bit form keeps its fourth byte as alpha, so widenAlpha does not apply.
          px = v;
        } else {
          const uint32_t av = maskAlpha ? a.Get(v) << 24 : alpha;
          px = b.Get(v) | g.Get(v) << 8 | r.Get(v) << 16 | av;
        }
      }
      out[x] = px;
    }
  }
  return bitmap;
}

// Writes a 14-byte file header and a 40-byte info header (54 bytes), then uncompressed 32-bit
// pixels with the alpha byte kept.
Bytes EncodeBmp(const TBitmap& bitmap) {
  const uint32_t w = static_cast<uint32_t>(bitmap.Width());
  const uint32_t h = static_cast<uint32_t>(bitmap.Height());
  const uint32_t imageSize = w * h * 4;
  Bytes out;
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + imageSize);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, w);
  // A positive height marks the rows as bottom-up.
  Put32(out, h);
  Put16(out, 1);
  Put16(out, 32);
  // Compression 0 (biRGB), the image size, then zero resolutions and zero colour counts.
  Put32(out, 0);
  Put32(out, imageSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  // Bottom-up order, so the last row is written first.
  for (int32_t y = bitmap.Height() - 1; y >= 0; --y) {
    const uint32_t* row = bitmap.Row(y);
    for (uint32_t x = 0; x < w; ++x) Put32(out, row[x]);
  }
  return out;
}

std::unique_ptr<TBitmap> DecodePng(const uint8_t* data, size_t size, bool* alphaChannel) {
  // The colour type sits in the header chunk right after the signature.
  if (size < 33) throw EImageError("PNG: truncated");
  const uint8_t colorType = data[25];
  // Colour-type bit 4 means the pixels carry an alpha channel.
  if (alphaChannel) *alphaChannel = (colorType & 4) != 0;
  png_image image;
  // The simplified API expects a zeroed struct with its version set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    std::string message = image.message;
    throw EImageError("PNG: " + message);
  }
  if (!ImageSizeAcceptable(image.width, image.height)) {
    // begin_read succeeded, so the image is freed before the throw.
    png_image_free(&image);
    throw EImageError("PNG: picture too large");
  }
  // BGRA byte order gives the same pixel layout as the BMP path.
  image.format = PNG_FORMAT_BGRA;
  // The reader writes every row or fails.
  auto bitmap = std::make_unique<TBitmap>(static_cast<int32_t>(image.width),
                                          static_cast<int32_t>(image.height), TBitmap::TForOverwrite{});
  if (!png_image_finish_read(&image, nullptr, bitmap->Pixels(),
                             static_cast<png_int_32>(image.width * 4), nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    throw EImageError("PNG: " + message);
  }
  if (!(colorType & 4)) ForceOpaque(bitmap.get(), 0xFF000000u);
  return bitmap;
}

namespace {

// mgr comes first, so the error pointer libjpeg hands back can be cast to the whole struct.
struct TJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Returns to the setjmp in the running decode or encode instead of continuing inside the library.
void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<TJpegError*>(cinfo->err)->jump, 1);
}
// Suppresses libjpeg's warning and trace output.
void JpegSilent(j_common_ptr) {}

// Decodes into *result (allocated here); kept free of objects with destructors because an
// error leaves it by longjmp.
bool DecodeJpegRaw(const uint8_t* data, size_t size, bool grey, TBitmap** result) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  // volatile, because locals changed after setjmp are only reliable after longjmp when they are
  // volatile.
  uint8_t* volatile row = nullptr;
  TBitmap* volatile bitmap = nullptr;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegSilent;
  // setjmp returns nonzero only when an error jumps back; the partial work is released and false
  // returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    delete bitmap;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Colour output writes the bytes B, G, R, A straight into the bitmap rows; grey output writes
  // one byte per pixel.
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.do_fancy_upsampling = TRUE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.buffered_image = FALSE;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  // Refused before start_decompress and before the bitmap is allocated.
  if (!ImageSizeAcceptable(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const int32_t w = static_cast<int32_t>(cinfo.output_width);
  const int32_t h = static_cast<int32_t>(cinfo.output_height);
  bitmap = new TBitmap(w, h, TBitmap::TForOverwrite{});  // every scan line is written
  // Grey samples land in this scratch row and are widened below.
  if (grey) row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w)));
  while (cinfo.output_scanline < cinfo.output_height) {
    const int32_t y = static_cast<int32_t>(cinfo.output_scanline);
    JSAMPROW target = grey ? row : reinterpret_cast<JSAMPROW>(bitmap->Row(y));
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (grey) {
      uint32_t* out = bitmap->Row(y);
      for (int32_t x = 0; x < w; ++x)
        out[x] = 0xFF000000u | static_cast<uint32_t>(row[x]) * 0x010101u;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  *result = bitmap;
  return true;
}

// channel < 0: colour from the B, G, R bytes; else greyscale from that byte of each pixel.
bool EncodeJpegRaw(const TBitmap& bitmap, int32_t channel, int32_t quality,
                   unsigned char** buffer, unsigned long* length) {
  jpeg_compress_struct cinfo;
  TJpegError err;
  // Sized only when a single channel is encoded.
  std::vector<uint8_t> greyRow(channel < 0 ? 0 : static_cast<size_t>(bitmap.Width()));
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // The library allocates the output buffer and sets its length; the caller frees it.
  jpeg_mem_dest(&cinfo, buffer, length);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height());
  cinfo.input_components = channel < 0 ? 4 : 1;
  // BGRX reads four bytes per pixel and ignores the fourth.
  cinfo.in_color_space = channel < 0 ? JCS_EXT_BGRX : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  // Quality is clamped to 0..100 first.
  jpeg_set_quality(&cinfo, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.smoothing_factor = 0;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t* pixels = bitmap.Row(static_cast<int32_t>(cinfo.next_scanline));
    JSAMPROW row;
    if (channel < 0) {
      // libjpeg rows are not const; the encoder only reads them.
      row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels));
    } else {
      for (size_t x = 0; x < greyRow.size(); ++x)
        greyRow[x] = static_cast<uint8_t>(pixels[x] >> (8 * channel));
      row = greyRow.data();
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool EncodeJpegChannel(const TBitmap& bitmap, int32_t channel, int32_t quality, Bytes& out) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return false;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  const bool ok = EncodeJpegRaw(bitmap, channel, quality, &buffer, &length);
  // out is changed only on success.
  if (ok && buffer) out.assign(buffer, buffer + length);
  // The buffer is freed on success and on failure alike.
  std::free(buffer);
  return ok;
}

}  // namespace

std::unique_ptr<TBitmap> DecodeJpeg(const uint8_t* data, size_t size, bool grey) {
  // Null or empty data returns null without calling libjpeg.
  if (!data || size == 0) return nullptr;
  TBitmap* result = nullptr;
  if (!DecodeJpegRaw(data, size, grey, &result)) return nullptr;
  return std::unique_ptr<TBitmap>(result);
}

bool EncodeJpeg(const TBitmap& bitmap, int32_t quality, Bytes& out) {
  // Channel -1 selects the colour form.
  return EncodeJpegChannel(bitmap, -1, quality, out);
}

bool EncodeGreyJpeg(const TBitmap& bitmap, int32_t channel, int32_t quality, Bytes& out) {
  // & 3 maps any value into 0..3; for example, 5 gives 1 (green) and -1 gives 3 (alpha).
  return EncodeJpegChannel(bitmap, channel & 3, quality, out);
}

}  // namespace zel
