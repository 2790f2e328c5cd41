/*
 * Tests how TARGB8888 loads BMP, PNG, JPEG and the .argb container through LoadByExtension. It
 * also covers BMP and JPEG saving, the callback-driven TJpegLoader, copying into TFakeSurface
 * targets, and glyph fallback in DrawText. Fixtures from ImageFixtures.h build each file in
 * memory, and Load runs it through a TMemoryStream and turns a thrown EImageError into text.
 * Expected pixels are compared top row first via Pixels, and failure cases also check that the
 * image is left at width 0. InterlaceMode, ImageMessageHandler and GlyphSeam are process-wide
 * settings, so the tests that change them put them back before finishing.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/ARGBSaveFile.h"
#include "engine/raster/GlyphSeam.h"
#include "engine/raster/JpegLoader.h"
#include "engine/raster/FakeSurface.h"
#include "engine/raster/ImageFixtures.h"

namespace zel {
namespace {

using namespace test;

// Loads bytes under a file name; the error text when the load throws.
struct TLoad {
  bool ok = false;
  std::string error;
};
// The name's extension picks the decoder. A false result with empty error means the load refused
// without throwing; only EImageError is caught, so other exceptions escape the test.
TLoad Load(TARGB8888& image, const Bytes& bytes, const std::string& name) {
  TMemoryStream stream(bytes);
  TLoad r;
  try {
    r.ok = image.LoadByExtension(&stream, name);
  } catch (const EImageError& e) {
    r.error = e.what();
  }
  return r;
}

// A 3x2 picture whose alpha bytes include 0x00, 0x7F, 0x80 and 0xFF, so alpha handling is visible
// in comparisons.
const std::vector<uint32_t> kPicture = {0x80102030u, 0xFF405060u, 0x00708090u,
                                        0x20A0B0C0u, 0xFFD0E0F0u, 0x7F000000u};

TEST(BmpLoad, DepthTable) {
  struct Case {
    const char* name;
    TBmpSpec spec;
    std::vector<uint32_t> want;
  };
  const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // Spec fields in order: width, height, bpp, compression, palette, masks, values. Positive
  // heights are written bottom-up, yet want stays top row first. In the 555 case 0x4210 has 16 in
  // every field, and 16 * 255 / 31 = 131.6 rounds to 0x84; in the 565 case 0x0400 has green 32,
  // and 32 * 255 / 63 = 129.5 rounds to 0x82.
  std::vector<Case> cases = {
      {"1 bit", {3, 2, 1, 0, {0x112233, 0xAABBCC}, {}, {0, 1, 1, 1, 0, 0}},
       {0xFF112233u, 0xFFAABBCCu, 0xFFAABBCCu, 0xFFAABBCCu, 0xFF112233u, 0xFF112233u}},
      {"4 bit", {3, 2, 4, 0, pal, {}, {3, 2, 1, 0, 1, 2}},
       {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u, 0xFFFF0000u, 0xFF00FF00u}},
      {"8 bit top-down", {3, -2, 8, 0, pal, {}, {1, 2, 3, 3, 2, 1}},
       {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}},
      {"16 bit 555", {3, 2, 16, 0, {}, {}, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 0x4210}},
       {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF848484u}},
      {"16 bit 565 fields", {3, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0x0400}},
       {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF008200u}},
      {"24 bit", {3, 2, 24, 0, {}, {}, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0}},
       {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u, 0xFFD0E0F0u, 0xFF000000u}},
      {"32 bit keeps alpha", {3, 2, 32, 0, {}, {}, kPicture}, kPicture},
  };
  // The trailing true selects the 12-byte core header with 3-byte palette entries; index 1 gives
  // 0xFF654321.
  TBmpSpec core{2, 1, 8, 0, {0x123456, 0x654321}, {}, {1, 0}, true};
  cases.push_back({"core header", core, {0xFF654321u, 0xFF123456u}});
  for (const Case& c : cases) {
    TARGB8888 image;
    const TLoad r = Load(image, MakeBmp(c.spec), "pic.bmp");
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(Pixels(image), c.want) << c.name;
    // Only the 32-bit plain case reports alpha; palette, 16-bit and 24-bit pictures load opaque.
    const bool alpha = c.spec.bpp == 32;
    EXPECT_EQ(image.HasAlpha(), alpha) << c.name;
  }
}

TEST(BmpLoad, BitFieldsReachTheUsualEightBitValues) {
  // 5- and 6-bit levels scaled with rounding: v * 255 / max, to the nearest.
  struct Level {
    uint32_t five, six;
    uint8_t fiveWant, sixWant;
  };
  // Sample trace: five = 3 gives 3 * 255 / 31 = 24.7, so 25; six = 32 gives 32 * 255 / 63 = 129.5,
  // so 130; the extremes 31 and 63 reach 255.
  const Level levels[] = {{0, 0, 0, 0},      {1, 1, 8, 4},       {3, 32, 25, 130},
                          {16, 62, 132, 251}, {30, 63, 247, 255}, {31, 2, 255, 8}};
  for (const bool fields : {false, true}) {
    std::vector<uint32_t> values;
    std::vector<uint32_t> want;
    for (const Level& l : levels) {
      // 5-6-5 with bit fields: red and blue 5 bits, green 6; 5-5-5 without.
      values.push_back(fields ? (l.five << 11 | l.six << 5 | l.five) : (l.five << 10 | l.five << 5 | l.five));
      const uint32_t g = fields ? l.sixWant : l.fiveWant;
      want.push_back(0xFF000000u | uint32_t(l.fiveWant) << 16 | g << 8 | l.fiveWant);
    }
    TBmpSpec spec{6, 1, 16, fields ? 3u : 0u, {}, {}, values};
    if (fields) spec.masks = {0xF800, 0x07E0, 0x001F};
    TARGB8888 image;
    ASSERT_TRUE(Load(image, MakeBmp(spec), "levels.bmp").ok);
    EXPECT_EQ(Pixels(image), want) << (fields ? "5-6-5" : "5-5-5");
  }
}

TEST(BmpLoad, HeaderFormsAndAlphaRules) {
  struct Case {
    const char* name;
    TBmpSpec spec;
    std::vector<uint32_t> want;
  };
  const std::vector<uint32_t> px = {0x11223344u, 0x80FF0000u};
  const std::vector<uint32_t> standard = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
  // Takes the spec by value, so each case gets its own copy with the longer header size.
  auto with = [](TBmpSpec s, uint32_t headerSize) {
    s.headerSize = headerSize;
    return s;
  };
  const std::vector<Case> cases = {
      // A colour mask over the top byte is colour, not alpha.
      {"32-bit fields, colour in the top byte", {2, 1, 32, 3, {}, {0xFF000000u, 0xFF0000, 0xFF00}, px},
       {0xFF112233u, 0xFF80FF00u}},
      {"32-bit fields without alpha mask", {2, 1, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF}, px},
       {0xFF223344u, 0xFFFF0000u}},
      {"32-bit alpha bit fields", {2, 1, 32, 6, {}, standard, px}, px},
      {"V5 header, fields with alpha mask", with({2, 1, 32, 3, {}, standard, px}, 124), px},
      {"V4 header, fields without alpha mask",
       with({2, 1, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0}, px}, 108), {0xFF223344u, 0xFFFF0000u}},
      {"V3 header, 10-10-10 fields with a 2-bit alpha",
       with({2, 1, 32, 3, {}, {0x3FF00000u, 0xFFC00, 0x3FF, 0xC0000000u}, {0xFFFFFFFFu, 0x40000000u}}, 56),
       {0xFFFFFFFFu, 0x55000000u}},
      {"V5 header, plain 32 bits keeps the fourth byte", with({2, 1, 32, 0, {}, {}, px}, 124), px},
      {"V5 header, 16 bits 4-4-4-4 stays opaque",
       with({2, 1, 16, 3, {}, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x0F00, 0x80FF}}, 124),
       {0xFFFF0000u, 0xFF00FFFFu}},
      {"V4 header, 24 bits top-down", with({2, -2, 24, 0, {}, {}, {1, 2, 3, 4}}, 108),
       {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}},
      {"V5 header, 8 bits with palette", with({2, 1, 8, 0, {0x102030, 0x405060}, {}, {1, 0}}, 124),
       {0xFF405060u, 0xFF102030u}},
      {"2 bits", {5, 1, 2, 0, {0x1, 0x2, 0x3, 0x4}, {}, {3, 2, 1, 0, 3}},
       {0xFF000004u, 0xFF000003u, 0xFF000002u, 0xFF000001u, 0xFF000004u}},
  };
  for (const Case& c : cases) {
    TARGB8888 image;
    const TLoad r = Load(image, MakeBmp(c.spec), "form.bmp");
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(Pixels(image), c.want) << c.name;
  }
}

TEST(BmpLoad, RunLengthEncodedPictures) {
  const std::vector<uint32_t> pal = {0x101010, 0xFF0000, 0x00FF00, 0x0000FF};
  const uint32_t black = 0xFF000000u, p1 = 0xFFFF0000u, p2 = 0xFF00FF00u, p3 = 0xFF0000FFu;
  struct Case {
    const char* name;
    int32_t width, height;
    uint32_t compression;
    std::vector<uint8_t> data;
    std::vector<uint32_t> want;  // top row first
  };
  const std::vector<Case> cases = {
      // Bottom row: a run, an odd literal group with its pad byte (its last pixel falls
      // outside); end of line; a delta over the middle row; a run; end of picture.
      {"8 bits with delta", 4, 3, 1,
       {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1},
       {black, p3, black, black, black, black, black, black, p1, p1, p2, p3}},
      // Runs alternate their two nibbles; a literal group of three nibbles.
      {"4 bits", 7, 1, 2, {3, 0x12, 0, 3, 0x30, 0x20, 0, 1}, {p1, p2, p1, p3, 0xFF101010u, p2, black}},
      // Hostile codes: runs past the row's end, a delta far outside, literals past the data.
      {"run past the row", 2, 2, 1, {255, 1, 0, 2, 255, 255, 1, 2}, {black, black, p1, p1}},
      {"literal past the data", 3, 1, 1, {0, 200, 1, 2}, {p1, p2, black}},
      {"no end code", 2, 2, 1, {1, 3}, {black, black, p3, black}},
      {"end of line only", 2, 1, 1, {0, 0}, {black, black}},
  };
  for (const Case& c : cases) {
    // Compression 1 pairs with 8 bits and compression 2 with 4 bits; the rows come from spec.data,
    // not from values.
    TBmpSpec spec{c.width, c.height, static_cast<uint16_t>(c.compression == 1 ? 8 : 4), c.compression, pal};
    spec.data = c.data;
    TARGB8888 image;
    const TLoad r = Load(image, MakeBmp(spec), "rle.bmp");
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(Pixels(image), c.want) << c.name;
    EXPECT_FALSE(image.HasAlpha()) << c.name;
  }
}

TEST(BmpLoad, SaveRoundTrip) {
  TARGB8888 image, back;
  FillImage(image, 3, 2, [](int32_t x, int32_t y) { return kPicture[static_cast<size_t>(y * 3 + x)]; });
  TMemoryStream out;
  ASSERT_TRUE(image.SaveBmpToStream(&out));
  // 54 header bytes plus 6 pixels at 4 bytes each: the save writes 32-bit pixels, which lets alpha
  // survive the round trip. The upper-case ".BMP" name still selects the BMP loader.
  EXPECT_EQ(out.Size(), 54u + 24u);
  ASSERT_TRUE(Load(back, out.Data(), "x.BMP").ok);
  EXPECT_EQ(Pixels(back), kPicture);
  // An image with no size and a null stream both make the save return false.
  EXPECT_FALSE(TARGB8888().SaveBmpToStream(&out));
  EXPECT_FALSE(image.SaveBmpToStream(nullptr));
}

// "の読み込みに失敗しました"
const char kLoadFailed[] =
    "\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82"
    "\xbd";

TEST(BmpLoad, MalformedInputsGiveNoPictureAndAnError) {
  // Offsets patched below, within this 54-byte header: 10 pixel offset, 14 header size, 18 width,
  // 22 height, 30 compression. Compression 1 is run-length and 4 an embedded JPEG.
  const Bytes good = MakeBmp({4, 4, 24, 0, {}, {}, std::vector<uint32_t>(16, 0x123456)});
  auto patched = [&](size_t at, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"truncated pixels", Bytes(good.begin(), good.end() - 5)},
      {"truncated header", Bytes(good.begin(), good.begin() + 20)},
      {"not a bitmap", Bytes(60, 'x')},
      {"huge width", patched(18, 0x7FFFFFFF)},
      {"huge height", patched(22, 0x40000000)},
      {"width beyond the data", patched(18, 30000)},
      {"negative width", patched(18, 0xFFFFFFF0u)},
      {"offset past the end", patched(10, 0xFFFFFF00u)},
      {"header size past the end", patched(14, 0x7FFFFFF0u)},
      {"palette count past the end",
       [&] {
         // Offset 46 is the colours-used field, set to 200 entries while the file is shortened by
         // 6 bytes. The comma expression resizes and then returns b.
         Bytes b = MakeBmp({2, 1, 8, 0, {0, 0}, {}, {0, 1}});
         for (int i = 0; i < 4; ++i) b[46 + i] = static_cast<uint8_t>(200 >> (8 * i));
         return b.resize(b.size() - 6), b;
       }()},
      {"run-length on 24 bits", patched(30, 1)},
      {"run-length stored top-down",
       [] {
         TBmpSpec spec{2, -1, 8, 1, {0, 0}};
         spec.data = {2, 1, 0, 1};
         return MakeBmp(spec);
       }()},
      {"embedded JPEG", patched(30, 4)},
  };
  for (const Case& c : cases) {
    TARGB8888 image;
    const TLoad r = Load(image, c.bytes, "broken.bmp");
    EXPECT_FALSE(r.ok) << c.name;
    // Each failure must throw an EImageError whose text is the file name followed by kLoadFailed,
    // and must leave the image empty.
    EXPECT_EQ(r.error, std::string("broken.bmp") + kLoadFailed) << c.name;
    EXPECT_EQ(image.GetWidth(), 0) << c.name;
  }
}

TEST(PngLoad, AlphaChannelLeadingBytesAndErrors) {
  TARGB8888 image;
  const Bytes withAlpha = MakePng(3, 2, kPicture, true);
  ASSERT_TRUE(Load(image, withAlpha, "a.png").ok);
  EXPECT_EQ(Pixels(image), kPicture);
  EXPECT_TRUE(image.HasAlpha());

  const Bytes opaque = MakePng(3, 2, kPicture, false);
  ASSERT_TRUE(Load(image, opaque, "a.PNG").ok);
  // An opaque PNG loads with every alpha byte forced to 0xFF; the colour bytes match kPicture.
  for (size_t i = 0; i < kPicture.size(); ++i)
    EXPECT_EQ(Pixels(image)[i], kPicture[i] | 0xFF000000u);
  EXPECT_FALSE(image.HasAlpha());

  ASSERT_TRUE(Load(image, MakePng(3, 2, kPicture, false, true), "grey.png").ok);
  // The grey fixture keeps the green byte, so kPicture[1] (green 0x50) comes back as 0xFF505050.
  EXPECT_EQ(Pixels(image)[1], 0xFF505050u);

  // Four junk bytes before the signature still load the same picture.
  Bytes prefixed = {'a', 'b', 'c', 'd'};
  prefixed.insert(prefixed.end(), withAlpha.begin(), withAlpha.end());
  ASSERT_TRUE(Load(image, prefixed, "p.png").ok);
  EXPECT_EQ(Pixels(image), kPicture);

  Bytes corrupt = withAlpha;
  corrupt.resize(corrupt.size() / 2);
  TLoad r = Load(image, corrupt, "broken.png");
  EXPECT_EQ(r.error, std::string("broken.png") + kLoadFailed);
  EXPECT_EQ(image.GetWidth(), 0);
  // Three bytes are too short to hold the signature; only the presence of an error text is
  // checked.
  r = Load(image, Bytes(3, 0x89), "tiny.png");
  EXPECT_FALSE(r.error.empty());

  // A header that claims a picture far beyond the cap is refused before any allocation.
  Bytes huge = MakePng(1, 1, {0xFFFFFFFFu}, false);
  // IHDR width and height are big-endian at offsets 16 and 20; writing 00 01 00 00 makes each
  // 65536.
  for (int i = 0; i < 4; ++i) {
    huge[16 + i] = i == 0 ? 0x00 : i == 1 ? 0x01 : 0;
    huge[20 + i] = i == 0 ? 0x00 : i == 1 ? 0x01 : 0;
  }
  r = Load(image, huge, "huge.png");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(image.GetWidth(), 0);
}

TEST(JpegLoad, DecodeSaveAndExtensions) {
  std::vector<uint32_t> grid(16 * 16);
  // The left half of every row is 0xC04020 and the right half 0x2040C0, so the pixel at (2, 4)
  // lies inside the flat red-heavy block. The ±8 tolerance allows for lossy compression.
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = 0x00000000u | (i % 16 < 8 ? 0xC04020u : 0x2040C0u);
  const Bytes jpeg = MakeJpeg(16, 16, grid, false);
  TARGB8888 image;
  ASSERT_TRUE(Load(image, jpeg, "photo.JPG").ok);
  EXPECT_EQ(image.GetWidth(), 16);
  EXPECT_FALSE(image.HasAlpha());
  const uint32_t p = image.Bitmap()->Row(4)[2];
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0xC0, 8);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x20, 8);

  TARGB8888 other;
  // A ".jpeg" name is not taken by LoadByExtension: it fails without throwing and leaves the image
  // empty, and so does a name with no extension.
  EXPECT_FALSE(Load(other, jpeg, "photo.jpeg").ok);
  EXPECT_TRUE(Load(other, jpeg, "photo.jpeg").error.empty());
  EXPECT_EQ(other.GetWidth(), 0);
  EXPECT_FALSE(Load(other, jpeg, "photo").ok);

  // An unreadable JPEG: the message, no picture, no error.
  std::vector<std::string> messages;
  // Bytes that are not a JPEG produce exactly one message through the handler and no exception.
  // The handler is cleared straight after, so later loads do not reach the captured vector.
  ImageMessageHandler = [&](const std::string& m) { messages.push_back(m); };
  const TLoad bad = Load(other, Bytes(100, 0x42), "bad.jpg");
  ImageMessageHandler = nullptr;
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.error.empty());
  EXPECT_EQ(messages.size(), 1u);

  TMemoryStream saved;
  // Quality 90 re-encodes an already lossy picture, so the reload allows ±12.
  image.SaveJpegToStream(&saved, 90);
  ASSERT_GT(saved.Size(), 100u);
  ASSERT_TRUE(Load(other, saved.Data(), "again.jpg").ok);
  EXPECT_NEAR(static_cast<int>((other.Bitmap()->Row(4)[2] >> 16) & 0xFF), 0xC0, 12);
}

TEST(ArgbContainer, Kinds) {
  const std::vector<uint32_t> colour = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu};
  const std::vector<uint32_t> white(4, 0xFFFFFFFFu), black(4, 0xFF000000u);
  const std::vector<uint32_t> rule = {0x00000000u, 0x00004000u, 0x00008000u, 0x0000FF00u};
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    std::vector<uint32_t> alphas;  // expected alpha per pixel
  };
  const Bytes bmp24 = MakeBmp({2, 2, 24, 0, {}, {}, {0x112233, 0x445566, 0x778899, 0xAABBCC}});
  // Kind 0 embeds a BMP; a 24-bit one yields alpha 0 and a 32-bit one keeps its alpha. Kind 1 is a
  // PNG. Kind 2 takes alpha from a grey JPEG. Kinds 3 and 4 take it from the green byte of a PNG
  // or JPEG rule. The lower-case magic in the kind 2 case is also accepted.
  std::vector<Case> cases = {
      {"kind 0, 24-bit BMP", MakeArgb("ARGBSaveData1", 0, bmp24, {}), true, {0, 0, 0, 0}},
      {"kind 0, 32-bit BMP", MakeArgb("ARGBSaveData1", 0, MakeBmp({2, 2, 32, 0, {}, {}, kPicture}), {}),
       true, {0x80, 0xFF, 0x00, 0x20}},
      {"kind 1, PNG without alpha", MakeArgb("ARGBSaveData1", 1, MakePng(2, 2, colour, false), {}),
       true, {255, 255, 255, 255}},
      {"kind 1, PNG with alpha", MakeArgb("ARGBSaveData1", 1, MakePng(2, 2, kPicture, true), {}),
       true, {0x80, 0xFF, 0x00, 0x20}},
      {"kind 2, white alpha JPEG",
       MakeArgb("argbsavedata1", 2, MakeJpeg(2, 2, colour, false), MakeJpeg(2, 2, white, true)),
       true, {255, 255, 255, 255}},
      {"kind 2, black alpha JPEG",
       MakeArgb("ARGBSaveData1", 2, MakeJpeg(2, 2, colour, false), MakeJpeg(2, 2, black, true)),
       true, {0, 0, 0, 0}},
      {"kind 3, PNG rule", MakeArgb("ARGBSaveData1", 3, MakeJpeg(2, 2, colour, false), MakePng(2, 2, rule, false)),
       true, {0x00, 0x40, 0x80, 0xFF}},
      {"kind 4, JPEG rule", MakeArgb("ARGBSaveData1", 4, MakePng(2, 2, colour, false), MakeJpeg(2, 2, white, false)),
       true, {255, 255, 255, 255}},
      {"kind 3, smaller alpha picture",
       MakeArgb("ARGBSaveData1", 3, MakeJpeg(2, 2, colour, false), MakePng(1, 1, {0xFF00FF00u}, false)),
       true, {255, 0, 0, 0}},
      {"kind 5", MakeArgb("ARGBSaveData1", 5, bmp24, {}), false, {}},
      {"fourteenth letter", MakeArgb("ARGBSaveData1x", 0, bmp24, {}), false, {}},
      {"foreign magic", MakeArgb("ARGBSaveData2", 0, bmp24, {}), false, {}},
      {"colour size beyond the stream",
       [&] {
         Bytes b = MakeArgb("ARGBSaveData1", 0, bmp24, {});
         // Bytes 17 and 18 are the low bytes of the colour size, raising it to at least 0xFFFF,
         // beyond the stream.
         b[17] = 0xFF;
         b[18] = 0xFF;
         return b;
       }(),
       false, {}},
      {"short header", Bytes{'A', 'R', 'G', 'B'}, false, {}},
  };
  for (const Case& c : cases) {
    TARGB8888 image;
    const TLoad r = Load(image, c.bytes, "pic.argb");
    EXPECT_EQ(r.ok, c.ok) << c.name << " " << r.error;
    if (!c.ok) {
      EXPECT_EQ(image.GetWidth(), 0) << c.name;
      // A refused container gives no error text; only a damaged inner picture throws, as the last
      // check shows.
      EXPECT_TRUE(r.error.empty()) << c.name;
      continue;
    }
    std::vector<uint32_t> alphas;
    for (uint32_t p : Pixels(image)) alphas.push_back(p >> 24);
    EXPECT_EQ(alphas, c.alphas) << c.name;
  }
  // A damaged inner picture is an error of the load.
  TARGB8888 image;
  const TLoad r = Load(image, MakeArgb("ARGBSaveData1", 1, Bytes(40, 1), {}), "bad.argb");
  EXPECT_EQ(r.error, std::string("bad.argb") + kLoadFailed);
}

// Every prefix and a few hundred byte mutations of each kind of file: a picture or an error,
// never a crash or a read beyond the data.
TEST(ImageLoadRobustness, TruncatedAndMutatedFiles) {
  // One file per decoding path: palette BMP, top-down 5-6-5 fields, PNG with alpha, JPEG, a kind 2
  // container, 8-bit and 4-bit run-length BMPs, and a V5 header with an alpha mask.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"a.bmp", MakeBmp({5, 3, 8, 0, {0x102030, 0x405060}, {}, std::vector<uint32_t>(15, 1)})},
      {"b.bmp", MakeBmp({3, -2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, std::vector<uint32_t>(6, 0x1234)})},
      {"c.png", MakePng(3, 2, kPicture, true)},
      {"d.jpg", MakeJpeg(8, 8, std::vector<uint32_t>(64, 0x808080u), false)},
      {"e.argb", MakeArgb("ARGBSaveData1", 2, MakeJpeg(2, 2, kPicture, false),
                          MakeJpeg(2, 2, kPicture, true))},
      {"f.bmp",
       [] {
         TBmpSpec spec{6, 3, 8, 1, {0x102030, 0x405060, 0x708090}};
         spec.data = {3, 1, 0, 3, 2, 0, 1, 0, 0, 0, 0, 2, 2, 1, 4, 2, 0, 1};
         return MakeBmp(spec);
       }()},
      {"g.bmp",
       [] {
         TBmpSpec spec{5, 2, 4, 2, {0x102030, 0x405060, 0x708090}};
         spec.data = {5, 0x12, 0, 0, 0, 4, 0x01, 0x20, 0, 1};
         return MakeBmp(spec);
       }()},
      {"h.bmp",
       [] {
         TBmpSpec spec{2, 2, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, kPicture};
         spec.headerSize = 124;
         return MakeBmp(spec);
       }()},
  };
  // The fixed seed makes the mutated inputs the same on every run.
  std::mt19937 rng(3);
  int loaded = 0;
  for (const auto& [name, bytes] : files) {
    std::vector<Bytes> inputs;
    // Every prefix from empty up to one byte short of the whole file.
    for (size_t n = 0; n < bytes.size(); ++n) inputs.emplace_back(bytes.begin(), bytes.begin() + n);
    for (int i = 0; i < 300; ++i) {
      // Each mutation overwrites a few random positions of a full copy with random bytes.
      Bytes b = bytes;
      for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k)
        b[rng() % b.size()] = static_cast<uint8_t>(rng());
      inputs.push_back(std::move(b));
    }
    for (const Bytes& input : inputs) {
      TARGB8888 image;
      const TLoad r = Load(image, input, name);
      // Success must yield a picture with a width; failure must leave width 0.
      if (r.ok) {
        ++loaded;
        EXPECT_GT(image.GetWidth(), 0);
      } else {
        EXPECT_EQ(image.GetWidth(), 0);
      }
    }
  }
  // Prefixes are all short of the full file, so this count rests on mutated files that still
  // decode.
  EXPECT_GT(loaded, 0);
}

TEST(JpegRowLoader, GreyAndColourRows) {
  std::vector<uint32_t> ramp(32 * 8);
  // The green byte ramps 0, 8, … 248 across each 32-pixel row; the grey JPEG keeps that byte.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint32_t>(i % 32 * 8) << 8;
  TJpegLoader loader;
  int headers = 0, rows = 0, maxIndex = 0;
  loader.OnHeader = [&](int32_t w, int32_t h, uint8_t format) {
    ++headers;
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 8);
    // These tests expect format 3 for grey headers and 6 for colour headers; PixelFormat keeps the
    // last one.
    EXPECT_EQ(format, 3);
  };
  loader.OnGreyRow = [&](const uint8_t* row, int32_t) {
    ++rows;
    for (int x = 0; x < 32; ++x) maxIndex = std::max<int>(maxIndex, row[x]);
  };
  TMemoryStream grey(MakeJpeg(32, 8, ramp, true));
  EXPECT_TRUE(loader.Load(&grey));
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(rows, 8);
  EXPECT_LE(maxIndex, 235);
  EXPECT_GT(maxIndex, 200);

  int colourRows = 0;
  loader.OnHeader = [&](int32_t, int32_t, uint8_t format) { EXPECT_EQ(format, 6); };
  loader.OnColourRow = [&](const uint8_t* row, int32_t index) {
    EXPECT_EQ(index, colourRows);
    // Pure red input, so the green byte of each row's first pixel stays near 0 despite
    // compression.
    EXPECT_NEAR(row[1], 0, 6);  // green of the first pixel, in red-green-blue order
    ++colourRows;
  };
  TMemoryStream colour(MakeJpeg(32, 8, std::vector<uint32_t>(256, 0xFF0000u), false));
  EXPECT_TRUE(loader.Load(&colour));
  EXPECT_EQ(colourRows, 8);
  EXPECT_EQ(loader.PixelFormat, 6);

  // A damaged stream ends quietly; the loader stays usable.
  Bytes cut = MakeJpeg(32, 8, ramp, false);
  // Half a file gives fewer than 8 rows and a false result without throwing.
  cut.resize(cut.size() / 2);
  TMemoryStream damaged(cut);
  colourRows = 0;
  loader.OnColourRow = [&](const uint8_t*, int32_t) { ++colourRows; };
  EXPECT_FALSE(loader.Load(&damaged));
  EXPECT_LT(colourRows, 8);
  TMemoryStream garbage(Bytes(64, 0xAB));
  EXPECT_FALSE(loader.Load(&garbage));
  TMemoryStream empty;
  EXPECT_FALSE(loader.Load(&empty));
  EXPECT_FALSE(loader.Load(nullptr));
  colourRows = 0;
  // The earlier load consumed the stream, so it is rewound to show that the loader still decodes
  // all 8 rows after the failures.
  colour.Seek(0);
  EXPECT_TRUE(loader.Load(&colour));
  EXPECT_EQ(colourRows, 8);
}

TEST(SurfaceCopy, FormatsGroupsAndInterlace) {
  TARGB8888 image;
  FillImage(image, 6, 3, [](int32_t x, int32_t y) {
    // Column 1 is 0xFF8040, every other column 0xF0F0F0; alpha is y * 10, so it differs per row
    // and must be dropped.
    return (x == 1 ? 0x00FF8040u : 0x00F0F0F0u) | static_cast<uint32_t>(y * 10) << 24;
  });
  TFakeSurface s32(8, 3, 32), s565(8, 3, 16, 0x07E0), s555(8, 3, 16, 0x03E0), s24(8, 3, 24);
  ASSERT_TRUE(image.CopyToSurface(&s32, 0, 0, 0, 0, 6, 3));
  EXPECT_EQ(s32.Pixel32(1, 0), 0xFFFF8040u);
  EXPECT_EQ(s32.Pixel32(5, 0), 0xFFF0F0F0u);
  ASSERT_TRUE(image.CopyToSurface(&s565, 0, 0, 0, 0, 6, 3));
  // 16-bit targets truncate: red 0xFF >> 3, green 0x80 >> 2, blue 0x40 >> 3, with no rounding. The
  // second surface argument is the green mask, 0x07E0 for 5-6-5 and 0x03E0 for 5-5-5.
  EXPECT_EQ(s565.Pixel16(1, 0), (0xFF >> 3) << 11 | (0x80 >> 2) << 5 | (0x40 >> 3));
  EXPECT_EQ(s565.Pixel16(0, 0), (0xF0 >> 3) << 11 | (0xF0 >> 2) << 5 | (0xF0 >> 3));
  EXPECT_EQ(s565.Pixel16(4, 0), 0);  // groups of four: the width 6 converts 4
  ASSERT_TRUE(image.CopyToSurface(&s555, 0, 0, 0, 0, 6, 3));
  EXPECT_EQ(s555.Pixel16(1, 1), (0xFF >> 3) << 10 | (0x80 >> 3) << 5 | (0x40 >> 3));
  ASSERT_TRUE(image.CopyToSurface(&s24, 0, 0, 0, 0, 6, 3));
  // 24-bit pixels are stored blue, green, red, so bytes 3 to 5 hold 0x40, 0x80, 0xFF for column 1,
  // and byte 15 is the blue byte of column 5.
  EXPECT_EQ(s24.mem[3], 0x40);
  EXPECT_EQ(s24.mem[5], 0xFF);
  EXPECT_EQ(s24.mem[15], 0xF0);  // every pixel, the sixth included

  TFakeSurface inter(8, 3, 32);
  InterlaceMode = 1;
  InterlaceParity = 0;
  image.CopyToSurface(&inter, 0, 1, 0, 0, 6, 2);  // first destination row 1: starts at row 2
  InterlaceMode = 0;
  EXPECT_EQ(inter.Pixel32(0, 1), 0u);
  EXPECT_EQ(inter.Pixel32(0, 2), 0xFFF0F0F0u);

  TFakeSurface locked(8, 3, 32);
  locked.lockOk = false;
  // A failed lock and a null surface both return false.
  EXPECT_FALSE(image.CopyToSurface(&locked, 0, 0, 0, 0, 6, 3));
  EXPECT_FALSE(image.CopyToSurface(nullptr, 0, 0, 0, 0, 6, 3));
  // Nothing left after clipping: still unlocked and true.
  EXPECT_TRUE(image.CopyToSurface(&s32, 20, 0, 0, 0, 6, 3));
  EXPECT_EQ(s32.locks, s32.unlocks);
}

// A frame as wide as a surface whose rows follow each other is copied in one run; any other
// shape row by row. Both give the same pixels, and nothing outside the copy is touched.
TEST(SurfaceCopy, WholeFramesAndRowsTouchOnlyTheirPixels) {
  // Each case varies one thing against the plain whole frame: destination row, first source row,
  // row padding, odd width, or interlace.
  const struct {
    const char* name;
    int32_t imageW, imageH, surfaceW, surfaceH, padBytes, dstY, srcY1;
    int interlace;
  } cases[] = {
      {"whole frame", 8, 5, 8, 5, 0, 0, 0, 0},
      {"whole rows lower down", 8, 5, 8, 7, 0, 2, 0, 0},
      {"whole rows from the second", 8, 5, 8, 5, 0, 0, 1, 0},
      {"padded rows", 8, 5, 8, 5, 12, 0, 0, 0},
      {"odd width", 7, 5, 8, 5, 0, 0, 0, 0},
      {"interlaced", 8, 5, 8, 5, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TARGB8888 image;
    FillImage(image, c.imageW, c.imageH, [](int32_t x, int32_t y) {
      // The green and blue bytes encode y * 16 + x and the alpha byte x * 30, so a misplaced or
      // unconverted pixel shows up.
      return static_cast<uint32_t>(y * 16 + x) << 8 | static_cast<uint32_t>(x * 30) << 24 | 0x11u;
    });
    TFakeSurface s(c.surfaceW, c.surfaceH, 32);
    s.desc.pitch = c.surfaceW * 4 + c.padBytes;
    // The surface is pre-filled with 0xA5, so any byte written outside the copy is caught.
    s.mem.assign(static_cast<size_t>(s.desc.pitch) * c.surfaceH, 0xA5);
    InterlaceMode = c.interlace;
    InterlaceParity = 0;
    ASSERT_TRUE(image.CopyToSurface(&s, 0, c.dstY, 0, c.srcY1, c.imageW, c.imageH));
    InterlaceMode = 0;
    // Rows copied are imageH - srcY1. Columns are the width rounded down to even, so with width 7
    // column 6 keeps 0xA5.
    const int32_t rows = c.imageH - c.srcY1, cols = c.imageW & ~1;
    for (int32_t y = 0; y < c.surfaceH; ++y) {
      // With interlace on and parity 0, only even destination rows receive pixels.
      const bool row = y >= c.dstY && y < c.dstY + rows && (!c.interlace || y % 2 == 0);
      for (int32_t x = 0; x < c.surfaceW; ++x) {
        const uint32_t want = row && x < cols
                                  ? image.Bitmap()->Row(y - c.dstY + c.srcY1)[x] | 0xFF000000u
                                  : 0xA5A5A5A5u;
        ASSERT_EQ(s.Pixel32(x, y), want) << "pixel " << x << ", " << y;
      }
      // The padding bytes past each row's pixels must keep 0xA5.
      for (int32_t b = c.surfaceW * 4; b < s.desc.pitch; ++b)
        ASSERT_EQ(s.mem[static_cast<size_t>(y) * s.desc.pitch + b], 0xA5) << "padding of row " << y;
    }
  }
}

TEST(ImageText, MissingGlyphFallsBackToSlotZero) {
  std::vector<std::string> drawn;
  // Slot 3 leaves w and h unset for two-byte characters, which makes DrawText fall back to slot 0.
  // Slot 0 reports width 10, any other slot 6.
  GlyphSeam().measureGlyph = [](int32_t slot, std::string_view ch, int32_t, int32_t, bool,
                                int32_t& w, int32_t& h) {
    const bool wide = ch.size() == 2;
    if (slot == 3 && wide) return;  // slot 3 lacks two-byte characters
    w = slot == 0 ? 10 : 6;
    h = 12;
  };
  GlyphSeam().drawGlyph = [&](int32_t slot, TBitmap&, int32_t x, int32_t, std::string_view ch,
                              int32_t, int32_t, uint32_t, bool) {
    drawn.push_back(std::to_string(slot) + ":" + std::to_string(x) + ":" + std::to_string(ch.size()));
  };
  TARGB8888 image;
  image.SetSize(64, 16);
  // "a", a two-byte character (0x82 0xA0), "b".
  image.DrawText(1, 0, "a\x82\xa0" "b", 12, 12, 0xFFFFFFFFu, 3, false);
  // x advances by each measured width: 1, then 1 + 6 = 7, then 7 + 10 = 17. The middle two-byte
  // character is drawn by slot 0.
  EXPECT_EQ(drawn, (std::vector<std::string>{"3:1:1", "0:7:2", "3:17:1"}));
  // Resets the shared seam so other tests see no hooks. With no measure hook, MeasureText writes 0
  // over the -1 values.
  GlyphSeam() = TGlyphSeam{};
  int32_t w = -1, h = -1;
  image.MeasureText("abc", 12, 12, 9, false, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
}  // namespace zel
