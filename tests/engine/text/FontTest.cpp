/*
 * Tests the ARGB8888 text engine: bitmap ".of" fonts, the clipping helpers, the system-font glyph
 * cache, font slots filled from settings and data packs, and the fontconfig/FreeType face store.
 * Synthetic ".of" files are built in memory with TOfFile and PutCell and loaded through
 * TARGB8888Font. System fonts are driven either by TFakeRenderer, a recording renderer installed
 * for one scope by TRendererScope, or by real installed faces. Several tests change global state
 * (engine folder, edition, font slots, glyph renderer) and call InitFontSlots or SetEdition again
 * before they end, so later tests start from the defaults.
 */
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <vector>

#include "base/Edition.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/shell/FontSlotSeam.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"
#include "platform/FontFaces.h"
#include "platform/TextCodec.h"
#include "support/TempDir.h"
#include "support/TestPack.h"

namespace zel {
namespace {

// Converts a UTF-8 literal to CP932 bytes, so double-byte test characters reach the engine in the
// encoding it indexes.
std::string Sj(const char* utf8) { return *FromUtf8(utf8, "CP932"); }

// The cases pin the index ranges. Single bytes map to themselves. Lead bytes 0x81–0x9F map to code
// − 0x8000 (0x8140 → 0x140). Lead bytes 0xE0–0xFF map to code − 0xC000 (0xE000 → 0x2000). Anything
// else, such as 0x100, 0x80FF or 0xA000–0xDFFF, gives 0.
TEST(BitmapFont, CharacterIndexTable) {
  const struct {
    uint32_t code, index;
  } cases[] = {{0x41, 0x41},     {0xFF, 0xFF},     {0x100, 0},       {0x8100, 0x100},
               {0x8140, 0x140},  {0x9FFF, 0x1FFF}, {0xA000, 0},      {0xDFFF, 0},
               {0xE000, 0x2000}, {0xFFFF, 0x3FFF}, {0x80FF, 0}};
  for (const auto& c : cases) EXPECT_EQ(BitmapCharIndex(c.code), c.index) << std::hex << c.code;
  // CharCode reads a two-byte character big-endian, lead byte high.
  EXPECT_EQ(CharCode("\x82\xA0"), 0x82A0u);
  EXPECT_EQ(CharCode("A"), 0x41u);
}

// ClipScaledRect returns true when nothing is left to draw; here the target is 100 × 100 and the
// source bitmap 20 × 10. In the "scaled 2x" case, 40 destination pixels show 20 source pixels, so
// cutting the 20 off-screen pixels on the left removes 10 source pixels: dest 0..20, source
// 10..20.
TEST(Clipping, ScaledAndCopyRectangles) {
  const struct {
    TClipRect dest, source, destOut, sourceOut;
    bool nothing;
  } scaled[] = {
      {{-10, 0, 10, 10}, {0, 0, 20, 10}, {0, 0, 10, 10}, {10, 0, 20, 10}, false},
      {{10, 10, -10, 0}, {0, 0, 20, 10}, {0, 0, 10, 10}, {10, 0, 20, 10}, false},  // corners swapped
      {{90, 0, 110, 10}, {0, 0, 20, 10}, {90, 0, 100, 10}, {0, 0, 10, 10}, false},
      {{-20, 0, 20, 20}, {0, 0, 20, 10}, {0, 0, 20, 20}, {10, 0, 20, 10}, false},  // scaled 2x
      {{0, 0, 40, 20}, {-10, 0, 10, 10}, {20, 0, 40, 20}, {0, 0, 10, 10}, false},  // source cut
      {{5, 5, 5, 10}, {0, 0, 20, 10}, {}, {}, true},                               // empty
      {{200, 0, 300, 10}, {0, 0, 20, 10}, {}, {}, true},                           // outside
      {{0, 0, 10, 10}, {30, 0, 40, 10}, {}, {}, true},                             // source outside
  };
  for (const auto& c : scaled) {
    TClipRect d = c.dest, s = c.source;
    // ASSERT rather than EXPECT, since the rectangles are only meaningful when something is drawn.
    ASSERT_EQ(ClipScaledRect(d, s, 100, 100, 20, 10), c.nothing);
    if (c.nothing) continue;
    EXPECT_EQ(std::tie(d.x1, d.y1, d.x2, d.y2),
              std::tie(c.destOut.x1, c.destOut.y1, c.destOut.x2, c.destOut.y2));
    EXPECT_EQ(std::tie(s.x1, s.y1, s.x2, s.y2),
              std::tie(c.sourceOut.x1, c.sourceOut.y1, c.sourceOut.x2, c.sourceOut.y2));
  }
  // Float variant: a source only 0.05 wide counts as nothing to draw.
  TClipRectF fd{0, 0, 10, 10}, fs{0, 0, 0.05, 10};
  EXPECT_TRUE(ClipScaledRect(fd, fs, 100, 100, 20, 10));
  // At 1:1, the five off-screen destination pixels cut the source start to exactly 5.0.
  fd = {-5, 0, 5, 10};
  fs = {0, 0, 10, 10};
  EXPECT_FALSE(ClipScaledRect(fd, fs, 100, 100, 20, 10));
  EXPECT_DOUBLE_EQ(fs.x1, 5.0);

  // ClipCopyRect moves the destination point and trims the source at the same time. For example, a
  // source starting at −3 becomes 0, and the destination shifts by 3 to stay aligned.
  const struct {
    int32_t x, y;
    TClipRect source;
    int32_t xOut, yOut;
    TClipRect sourceOut;
    bool nothing;
  } copies[] = {
      {-5, 0, {0, 0, 10, 10}, 0, 0, {5, 0, 10, 10}, false},
      {95, 0, {0, 0, 10, 10}, 95, 0, {0, 0, 5, 10}, false},
      {0, 0, {-3, -3, 10, 10}, 3, 3, {0, 0, 10, 10}, false},
      {0, 0, {10, 10, -3, -3}, 3, 3, {0, 0, 10, 10}, false},
      {100, 0, {0, 0, 10, 10}, 0, 0, {}, true},
      {-10, 0, {0, 0, 10, 10}, 0, 0, {}, true},
  };
  for (const auto& c : copies) {
    int32_t x = c.x, y = c.y;
    TClipRect s = c.source;
    // Target 100 × 100, source bitmap 20 × 20. Swapped corners are normalised, as in the fourth
    // case.
    ASSERT_EQ(ClipCopyRect(x, y, s, 100, 100, 20, 20), c.nothing);
    if (c.nothing) continue;
    EXPECT_EQ(x, c.xOut);
    EXPECT_EQ(y, c.yOut);
    EXPECT_EQ(std::tie(s.x1, s.y1, s.x2, s.y2),
              std::tie(c.sourceOut.x1, c.sourceOut.y1, c.sourceOut.x2, c.sourceOut.y2));
  }
}

// A synthetic ".of" face: 4 × 4 cells on 64 × 64 pages.
struct TOfFile {
  // Header layout implied by the offsets. From 64 there are 16384 two-byte slot entries, ending at
  // 32832. Then come 16384 width advances to 49216, 16384 height advances to 65600, and a
  // 256-entry four-byte colour ramp to 66624. The cell and page sizes sit there, followed by the
  // page count.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(TBitmapFace::kHeaderSize, 0);
  uint16_t cellW = 4, cellH = 4, pageW = 64, pageH = 64;
  uint8_t pages = 2;

  TOfFile() {
    // Ramp entry v has alpha v, red v, green 0 and blue 0x40, so the tests' colour arithmetic can
    // be traced from the coverage alone.
    for (int v = 0; v < 256; ++v) Ramp(v, uint32_t(v) << 24 | uint32_t(v) << 16 | 0x40);
  }
  void U16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // memcpy stores the entry in host byte order.
  void Ramp(int v, uint32_t c) { std::memcpy(&bytes[65600 + 4 * size_t(v)], &c, 4); }
  // An advance of 128 reads as the full cell and 64 as half of it; Measure in the drawing test
  // gives 8 for a 16-wide box with advance 64.
  void Glyph(uint32_t index, uint16_t slot, uint8_t advW = 128, uint8_t advH = 128) {
    U16(64 + 2 * index, slot);
    bytes[32832 + index] = advW;
    bytes[49216 + index] = advH;
  }
  // The sizes are written into the header on each call, so changing cellW, pages and so on after
  // construction still takes effect. Without page bytes, zeroed pages of pageW × pageH × pages are
  // appended.
  TMemoryStream Stream(std::vector<uint8_t> pageBytes = {}) {
    U16(66624, cellW);
    U16(66626, cellH);
    bytes[66628] = pages;
    U16(66629, pageW);
    U16(66631, pageH);
    std::vector<uint8_t> all = bytes;
    if (pageBytes.empty()) pageBytes.assign(size_t(pageW) * pageH * pages, 0);
    all.insert(all.end(), pageBytes.begin(), pageBytes.end());
    return TMemoryStream(all.data(), all.size());
  }
};

// Page bytes where slot's cell holds the given 4 × 4 coverage.
void PutCell(std::vector<uint8_t>& pages, uint16_t slot, const uint8_t (&cell)[16]) {
  // Each 64 × 64 page holds 16 × 16 cells of 4 × 4, that is 256 slots. Slot 273 (256 + 17) is page
  // 1, column 1, row 1, so its pixels start at x 4, y 4 of the second page.
  const size_t page = slot / 256, col = slot % 16, row = (slot / 16) % 16;
  for (size_t y = 0; y < 4; ++y)
    for (size_t x = 0; x < 4; ++x)
      pages[page * 64 * 64 + (row * 4 + y) * 64 + col * 4 + x] = cell[y * 4 + x];
}

TEST(BitmapFont, DrawsExactPixelsFromBothPages) {
  TOfFile file;
  // Cell 1 has coverage 255 at (1,0) and 128 at (1,1). Drawn at x = 1, these land on bitmap pixels
  // (2,0) and (2,1).
  file.Glyph(0x41, 1);                 // "A": page 0, cell 1
  file.Glyph(0x260, 256 + 17, 64);     // "Ａ" (82 60): page 1, column 1, row 1, half advance
  std::vector<uint8_t> pages(size_t(64) * 64 * 2, 0);
  const uint8_t a[16] = {0, 255, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t full[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200};
  PutCell(pages, 1, a);
  PutCell(pages, 256 + 17, full);
  TMemoryStream horizontal = file.Stream(pages);
  TARGB8888Font font;
  ASSERT_TRUE(font.LoadBitmapFont("Of", &horizontal, nullptr));

  TBitmap bitmap(8, 8);
  bitmap.Row(1)[2] = 0xFF000000u;  // an opaque black pixel under coverage 128
  font.DrawChars(bitmap, 1, 0, "A", 0xFFFFFFFFu, 4, 4, false);
  // Transparent pixel: ramp 255 (FF FF 00 40) times white / 256.
  EXPECT_EQ(bitmap.Row(0)[2], 0xFEFE003Fu);
  // Opaque pixel: ramp 128 times white = (7F 7F 00 3F); p + (g' - p) × 127 / 256.
  EXPECT_EQ(bitmap.Row(1)[2], uint32_t(0xFF) << 24 | uint32_t(127 * 127 / 256) << 16 | 31u);
  // Zero coverage leaves the target untouched, so the neighbouring pixels stay 0.
  EXPECT_EQ(bitmap.Row(0)[1], 0u);
  EXPECT_EQ(bitmap.Row(0)[3], 0u);

  // The cell's only ink, coverage 200 at (3,3), lands on (7,7) when drawn at (4,4).
  font.DrawChars(bitmap, 4, 4, Sj("Ａ"), 0xFF808080u, 4, 4, false);
  // Ramp 200 (C8 C8 00 40) times 0xFF808080 / 256.
  EXPECT_EQ(bitmap.Row(7)[7], uint32_t(200 * 255 / 256) << 24 | uint32_t(200 * 128 / 256) << 16 |
                                  uint32_t(0x40 * 128 / 256));
  int32_t w = 0, h = 0;
  font.Measure(Sj("Ａ"), 16, 16, false, w, h);
  EXPECT_EQ(w, 8);  // half the cell, scaled to 16
  EXPECT_EQ(h, 16);
  // 'B' was never given a slot, so it measures 0 × 0.
  font.Measure("B", 16, 16, false, w, h);  // no glyph: 0 × 0
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  font.Measure("A", 4, 4, true, w, h);  // no vertical face
  EXPECT_EQ(w, 0);

  // Clipped to one column, a 1:1 cell is not drawn; scaled cells stay inside their box.
  TBitmap edge(8, 8);
  // At x = −3 only the cell's last column falls on the bitmap, and the test expects no pixel at
  // all to change.
  font.DrawChars(edge, -3, 0, "A", 0xFFFFFFFFu, 4, 4, false);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(edge.Row(y)[x], 0u);
  TBitmap scaled(16, 16);
  // A 4 × 4 cell drawn into an 8 × 8 box: its corner ink must reach (7,7) and nothing may spill
  // past the box.
  font.DrawChars(scaled, 0, 0, Sj("Ａ"), 0xFFFFFFFFu, 8, 8, false);
  EXPECT_NE(scaled.Row(7)[7], 0u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (x >= 8 || y >= 8) {
        EXPECT_EQ(scaled.Row(y)[x], 0u);
      }
}

TEST(BitmapFont, AdditiveRampAddsTheColour) {
  TOfFile file;
  file.Glyph(0x41, 1);
  // This flag byte follows the page height field; set to 1, the ramp is added to the colour rather
  // than multiplied.
  file.bytes[66633] = 1;
  std::vector<uint8_t> pages(size_t(64) * 64 * 2, 0);
  const uint8_t a[16] = {100};
  PutCell(pages, 1, a);
  TMemoryStream s = file.Stream(pages);
  TARGB8888Font font;
  ASSERT_TRUE(font.LoadBitmapFont("Of", &s, nullptr));
  TBitmap bitmap(4, 4);
  font.DrawChars(bitmap, 0, 0, "A", 0x80102030u, 4, 4, false);
  // Ramp 100 (64 64 00 40) + colour RGB (10 20 30), times (80 FF FF FF) / 256.
  EXPECT_EQ(bitmap.Row(0)[0], uint32_t(100 * 0x80 / 256) << 24 | uint32_t(0x74 * 255 / 256) << 16 |
                                  uint32_t(0x20 * 255 / 256) << 8 | uint32_t(0x70 * 255 / 256));
}

// Each case damages one field or cuts c.cut bytes from the end. "header cut" removes both 64 × 64
// pages plus 10 header bytes.
TEST(BitmapFont, DamagedFilesAreRefused) {
  const struct {
    const char* what;
    std::function<void(TOfFile&)> damage;
    size_t cut;
  } cases[] = {
      {"pages missing", [](TOfFile&) {}, 100},
      {"header cut", [](TOfFile&) {}, 64 * 64 * 2 + 10},
      {"slot on a page the file lacks", [](TOfFile& f) { f.Glyph(0x41, 2 * 256 + 3); }, 0},
      {"cells wider than the page", [](TOfFile& f) { f.cellW = 5; }, 0},
      {"cells taller than the page", [](TOfFile& f) { f.cellH = 65; }, 0},
      {"no cell size", [](TOfFile& f) { f.cellW = 0; }, 0},
  };
  for (const auto& c : cases) {
    TOfFile file;
    file.Glyph(0x41, 1);
    c.damage(file);
    TMemoryStream full = file.Stream();
    std::vector<uint8_t> bytes(full.Data().begin(), full.Data().end() - long(c.cut));
    TMemoryStream s(bytes.data(), bytes.size());
    TARGB8888Font font;
    // A system font is set first so the test can check that a failed load leaves the slot as it
    // was.
    font.SetSystemFont("Face", 0, 2);
    EXPECT_FALSE(font.LoadBitmapFont("Of", &s, nullptr)) << c.what;
    EXPECT_NE(font.SystemFont(), nullptr) << c.what;  // the slot keeps what it had
  }
  TARGB8888Font font;
  // A null stream is also refused.
  EXPECT_FALSE(font.LoadBitmapFont("Of", nullptr, nullptr));
}

// Points the engine folder at a temporary directory and writes one pack. "Pixel" is a whole file,
// "Tall" exists only as "@Tall.of", and "Broken" is cut to 5000 bytes. "Nothing" has no file at
// all.
TEST(FontSlots, SettingsPickBitmapFontsFromThePacksAndSystemFontsOtherwise) {
  TOfFile file;
  file.Glyph(0x41, 1);
  TMemoryStream of = file.Stream();
  test::TTempDir dir;
  const std::filesystem::path savedFolder = EngineFolder();
  SetEngineFolder(dir.Path());
  std::filesystem::create_directories(dir / "GameData");
  std::map<std::string, std::string> files = {
      {"system\\font\\Pixel.of", of.AsString()},
      {"system\\font\\@Tall.of", of.AsString()},
      {"system\\font\\Broken.of", of.AsString().substr(0, 5000)}};
  ASSERT_TRUE(test::WriteTestPack(dir / "GameData/data0.pack", files));
  ASSERT_TRUE(OpenDataPacks("GameData\\"));

  InitFontSlots();
  TSystemData record = TSystemData::Initial();
  const char* names[] = {"Pixel", "Tall", "Broken", "Nothing"};
  for (int i = 0; i < 4; ++i) {
    // Each of the first four slots gets a one-entry choice list with kind "1", its font name, and
    // style value 8.
    record.FontChoiceList[size_t(i)].Add(names[i]);
    record.FontKindList[size_t(i)].Add("1");
    record.FontName[size_t(i)] = names[i];
    record.Slot(ssFontStyle + i) = 8;
  }
  ApplyFontSlots(record);
  EXPECT_NE(FontSlot(0).BitmapFont(), nullptr);
  ASSERT_NE(FontSlot(1).BitmapFont(), nullptr);  // the vertical face alone
  // With only the "@" file present, the slot holds a vertical face and an empty horizontal one.
  EXPECT_TRUE(FontSlot(1).BitmapFont()->Horizontal.Empty());
  EXPECT_FALSE(FontSlot(1).BitmapFont()->Vertical.Empty());
  ASSERT_NE(FontSlot(2).SystemFont(), nullptr);  // damaged: a system font
  EXPECT_EQ(FontSlot(2).SystemFont()->Style.Colours[2], 0xFF000000u);  // thick outline
  ASSERT_NE(FontSlot(3).SystemFont(), nullptr);
  EXPECT_EQ(FontSlot(3).Name(), "Nothing");
  // Slot 7 was given no list and keeps the default name.
  EXPECT_EQ(FontSlot(7).Name(), kDefaultFontName);  // no list: DefaultFont

  // Text in slot 0 is measured with the bitmap font.
  TARGB8888 image;
  image.SetSize(16, 8);
  image.DrawText(0, 0, "A", 4, 4, 0xFFFFFFFFu, 0, false);
  int32_t w = 0, h = 0;
  // The width is 4: the full 128 advance of a 4-wide cell, which proves slot 0's bitmap font does
  // the measuring.
  image.MeasureText("A", 4, 4, 0, false, w, h);
  EXPECT_EQ(w, 4);

  // Packs are closed and cached files flushed before the folder is restored, and the slots are
  // rebuilt for the tests that follow.
  CloseDataPacks();
  FlushFileCache();
  SetEngineFolder(savedFolder);
  InitFontSlots();
}

// Records requests and draws a checkerboard, or a full block.
class TFakeRenderer : public TGlyphRenderer {
 public:
  // Records each request so the tests can check the sizes and weight the cache passes to the
  // renderer.
  struct TCall {
    uint32_t code;
    int32_t cellWidth, cellHeight, fontWidth, fontHeight, weight;
  };
  std::vector<TCall> calls;
  bool block = false;
  int32_t Render(std::string_view, uint32_t code, int32_t cw, int32_t ch, int32_t fw, int32_t fh,
                 int32_t weight, bool, uint8_t* work) override {
    calls.push_back({code, cw, ch, fw, fh, weight});
    // Work values are 0 or 1: ink on even (x + y), or everywhere when block is set. Render reports
    // the cell width as the advance.
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x)
        work[size_t(y) * cw + x] = block || (x + y) % 2 == 0 ? 1 : 0;
    return cw;
  }
  int32_t Advance(std::string_view, uint32_t code, int32_t fw, int32_t, int32_t) override {
    // Codes above 0xFF are double-width, matching the two-byte characters used in the tests.
    return code > 0xFF ? 2 * fw : fw;
  }
};

// Installs the renderer for one scope and clears it to nullptr on exit; it does not bring back any
// renderer installed before.
struct TRendererScope {
  explicit TRendererScope(TGlyphRenderer* r) { SetGlyphRenderer(r); }
  ~TRendererScope() { SetGlyphRenderer(nullptr); }
};

TEST(GlyphCache, RoundRobinReplacesTheOldestRenderedGlyph) {
  TFakeRenderer fake;
  TRendererScope scope(&fake);
  TSystemFontCache cache;
  // 256 distinct codes fill the cache, and a second pass over them renders nothing new.
  for (uint32_t code = 1; code <= 256; ++code) cache.GetGlyph("F", 0, code, 8, 8, 2, 0);
  EXPECT_EQ(cache.RenderCount(), 256);
  for (uint32_t code = 1; code <= 256; ++code) cache.GetGlyph("F", 0, code, 8, 8, 2, 0);
  EXPECT_EQ(cache.RenderCount(), 256);  // all hits
  // Code 257 forces a replacement; code 2 still hits, while code 1 has to be rendered again.
  cache.GetGlyph("F", 0, 257, 8, 8, 2, 0);
  EXPECT_EQ(cache.RenderCount(), 257);
  cache.GetGlyph("F", 0, 2, 8, 8, 2, 0);  // the second is still there
  EXPECT_EQ(cache.RenderCount(), 257);
  cache.GetGlyph("F", 0, 1, 8, 8, 2, 0);  // the first was replaced
  EXPECT_EQ(cache.RenderCount(), 258);
  // Every part of the key counts.
  cache.GetGlyph("G", 0, 2, 8, 8, 2, 0);
  cache.GetGlyph("F", 1, 2, 8, 8, 2, 0);
  cache.GetGlyph("F", 0, 2, 9, 8, 2, 0);
  cache.GetGlyph("F", 0, 2, 8, 8, 4, 0);
  cache.GetGlyph("F", 0, 2, 8, 8, 2, 300);
  EXPECT_EQ(cache.RenderCount(), 263);
}

// The renderer draws at aa times the cell size, and each output pixel averages an aa × aa block of
// 0/1 work values scaled to 255. With the checkerboard at aa 3, a block whose top-left pixel is
// ink holds 5 inked pixels (5 × 255 / 9); the others hold 4. Even factors always give half
// coverage, 127. A factor of 0 behaves as 1.
TEST(GlyphCache, ReductionAtEachSupersamplingFactor) {
  const struct {
    int32_t aa;
    uint8_t even, odd;  // coverage of cells whose top-left work pixel is ink / is not
  } cases[] = {{1, 255, 0}, {2, 127, 127}, {3, 5 * 255 / 9, 4 * 255 / 9}, {4, 127, 127},
               {0, 255, 0}, {5, 13 * 255 / 25, 12 * 255 / 25}};
  for (const auto& c : cases) {
    TFakeRenderer fake;
    TRendererScope scope(&fake);
    TSystemFontCache cache;
    // Code 0x82A0 is above 0xFF, so the fake advance is 2 × fontWidth = 2 × (6a / 2), which
    // divided back by a gives 6. The requested weight 300 reaches the renderer as 700.
    const TGlyph& g = cache.GetGlyph("F", 0, 0x82A0, 6, 4, c.aa, 300);
    const int32_t a = std::max(1, c.aa);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].cellWidth, 6 * a);
    EXPECT_EQ(fake.calls[0].cellHeight, 4 * a);
    EXPECT_EQ(fake.calls[0].fontWidth, 6 * a / 2);
    EXPECT_EQ(fake.calls[0].fontHeight, 4 * a);
    EXPECT_EQ(fake.calls[0].weight, 700);
    ASSERT_EQ(g.Width, 6);
    ASSERT_EQ(g.Height, 4);
    EXPECT_EQ(g.AdvanceX, 6);
    EXPECT_EQ(g.AdvanceY, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(g.Coverage[size_t(y) * 6 + x], ((x + y) * a) % 2 == 0 ? c.even : c.odd)
            << "aa " << c.aa << " at " << x << "," << y;
  }
}

TEST(GlyphCache, SizesAndFactorsAreClampedBeforeAllocating) {
  TFakeRenderer fake;
  TRendererScope scope(&fake);
  TSystemFontCache cache;
  // The sizes are clamped to kMaxGlyphSide for the glyph and kMaxWorkSide for the work buffer, and
  // the weight 5000 to 1000.
  const TGlyph& big = cache.GetGlyph("F", 0, 0x41, 100000, 2000, 100, 5000);
  EXPECT_EQ(big.Width, kMaxGlyphSide);
  EXPECT_EQ(big.Height, kMaxGlyphSide);
  EXPECT_EQ(fake.calls.back().cellWidth, kMaxWorkSide);
  EXPECT_EQ(fake.calls.back().weight, 1000);
  // A negative width gives an empty glyph instead of an allocation.
  const TGlyph& none = cache.GetGlyph("F", 0, 0x41, -5, 8, 2, 0);
  EXPECT_TRUE(none.Coverage.empty());
  TBitmap bitmap(4, 4);
  TARGB8888Font font;
  font.SetSystemFont("F", 0, 40);
  // Absurd sizes must draw without harm. The factor 40 given to SetSystemFont is stored as 16.
  font.DrawChars(bitmap, 0, 0, "A", 0xFFFFFFFFu, -8, 99999, false);
  EXPECT_EQ(font.SystemFont()->AntiAlias, 16);
}

TEST(SystemFont, StyleLayersDrawInTheirOrder) {
  TFakeRenderer fake;
  fake.block = true;
  TRendererScope scope(&fake);
  InitFontSlots();
  // Shadow (layer 0, red, 2, 2) under the glyph (layer 15, white).
  ApplyFontSlotSettings(3, "Styled", 0, 2, 0xFF0000);
  // Quality 0 means no supersampling.
  const TSystemFont* s = FontSlot(3).SystemFont();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->AntiAlias, 1);
  TARGB8888 image;
  image.SetSize(16, 16);
  // The fake renderer inks the whole 8 × 8 cell, so the glyph covers 0..7 and the shadow, offset
  // by (2,2), covers 2..9. Pixel (5,9) is shadow only; (3,5) lies under both.
  image.FillRect(0, 0, 16, 16, 0xFF000000u);
  image.DrawText(0, 0, "A", 8, 8, 0xFFFFFFFFu, 3, false);
  const uint32_t shadowOnly = image.Bitmap()->Row(9)[5];
  const uint32_t both = image.Bitmap()->Row(5)[3];
  // Red 255 × 255 / 256 = 0xFE. The alpha shows the shadow blended over the opaque black
  // background.
  EXPECT_EQ(shadowOnly & 0xFFFFFF, 0xFE0000u);
  EXPECT_EQ(shadowOnly >> 24, uint32_t(255 + (0x66 - 255) * 255 / 256));
  // White over red: the glyph is drawn last.
  for (int s = 0; s < 24; s += 8) EXPECT_GE((both >> s) & 0xFF, 0xFEu) << s;
  // The same name again takes the new quality and style (no shadow, outline in blue).
  ApplyFontSlotSettings(3, "STYLED", 2, 4, 0x0000FF);
  ASSERT_NE(FontSlot(3).SystemFont(), nullptr);
  EXPECT_EQ(FontSlot(3).SystemFont()->AntiAlias, 4);
  EXPECT_EQ(FontSlot(3).SystemFont()->Style.Colours[0], 0u);
  EXPECT_EQ(FontSlot(3).SystemFont()->Style.Colours[2], 0xFF0000FFu);
  InitFontSlots();
}

TEST(SystemFont, RealJapaneseGlyphHasInkOnlyInsideItsCell) {
  InitFontSlots();
  // Face names from the settings are mapped onto installed families; the second argument selects
  // the Chinese mapping.
  EXPECT_EQ(SubstituteFaceName("\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", false),
            "IPAGothic");
  EXPECT_EQ(SubstituteFaceName("@SimSun", true), "WenQuanYi Micro Hei");
  // For each factor, the 32 × 32 glyph drawn at (32,32) must leave ink only in x and y 32..63.
  // Measuring gives 32 for the double-byte character and 16 for 'A'.
  for (int32_t aa : {1, 2, 4}) {
    TARGB8888Font font;
    font.SetSystemFont(kDefaultFontName, 0, aa);
    TBitmap bitmap(96, 96);
    font.DrawChars(bitmap, 32, 32, Sj("漢"), 0xFFFFFFFFu, 32, 32, false);
    int inside = 0, outside = 0;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x)
        if (bitmap.Row(y)[x] >> 24) (x >= 32 && x < 64 && y >= 32 && y < 64 ? inside : outside)++;
    EXPECT_GT(inside, 100) << aa;
    EXPECT_EQ(outside, 0) << aa;
    int32_t w = 0, h = 0;
    font.Measure(Sj("漢"), 32, 32, false, w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    font.Measure("A", 32, 32, false, w, h);
    EXPECT_EQ(w, 16);
  }
}

// The face store reads its files itself: glyphs from all over the file (low and high glyph
// numbers, both faces of the family) come out as FreeType draws them from the whole file in
// memory, ink for ink, with the same advance.
TEST(SystemFont, GlyphsReadFromTheFileMatchTheWholeFileInMemory) {
  // Each case names a family, and fontconfig's answer fixes the file and the face index inside it.
  struct TCase {
    const char* face;  // the family fontconfig finds
    uint32_t code;
  };
  const TCase cases[] = {
      {"IPAGothic", 'A'},    {"IPAGothic", 'g'},    {"IPAGothic", 0x3042},  // あ
      {"IPAGothic", 0x6F22}, {"IPAGothic", 0x9B31}, {"IPAGothic", 0xFF01},  // 漢 鬱 ！
      {"IPAPGothic", 'W'},   {"IPAPGothic", 0x5B57},                          // 字
      // The second face of a collection file.
      {"WenQuanYi Micro Hei Mono", 'A'}, {"WenQuanYi Micro Hei Mono", 0x53E3},  // 口
  };
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " U+" + std::to_string(c.code));
    // The file fontconfig gives for the family, read whole.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(c.face));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    ASSERT_NE(match, nullptr);
    FcChar8* file = nullptr;
    int index = 0;
    ASSERT_EQ(FcPatternGetString(match, FC_FILE, 0, &file), FcResultMatch);
    // FC_INDEX selects the face inside a collection; index stays 0 if the pattern has none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // The stream is opened before the match is destroyed, because file points into the match's
    // storage.
    std::ifstream in(reinterpret_cast<const char*>(file), std::ios::binary);
    FcPatternDestroy(match);
    const std::vector<FT_Byte> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(bytes.size(), 1000u);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), index,
                                 &face), 0);
    // 32 × 64 in 26.6 fixed point at 72 dpi is a 32-pixel em, matching request.fontHeight.
    ASSERT_EQ(FT_Set_Char_Size(face, 32 * 64, 32 * 64, 72, 72), 0);
    const FT_UInt glyph = FT_Get_Char_Index(face, c.code);
    ASSERT_NE(glyph, 0u);
    // Mono loading and rendering give a 1-bit reference whose set bits can be counted exactly.
    ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    int want = 0;
    for (unsigned y = 0; y < b.rows; ++y)
      for (unsigned x = 0; x < b.width; ++x)
        want += (b.buffer[y * b.pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
    // Rounds the 26.6 advance to whole pixels. For example, 1040 (16.25 px) gives (1040 + 32) >> 6
    // = 16.
    const int32_t wantAdvance = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    FT_Done_Face(face);

    // A cell big enough that nothing of the glyph is cut.
    TFaceGlyphRequest request;
    request.face = c.face;
    request.codePoint = c.code;
    // A 96 × 96 cell, three times the em, so no ink is cut.
    request.cellWidth = request.cellHeight = 96;
    request.fontHeight = 32;
    std::vector<uint8_t> cell(96 * 96, 0);
    int32_t advance = 0;
    ASSERT_TRUE(RenderFaceGlyph(request, cell.data(), advance));
    EXPECT_EQ(advance, wantAdvance);
    EXPECT_EQ(FaceAdvance(request), wantAdvance);
    EXPECT_GT(want, 0);
    // Only fully covered pixels are counted, and their number must equal the reference's set bits.
    EXPECT_EQ(std::count(cell.begin(), cell.end(), 255), want);
  }
  FT_Done_FreeType(library);
}

// The ink box of a character drawn in a 48 × 48 cell.
void InkBox(bool vertical, const std::string& ch, int& w, int& h) {
  // Bounding box of the pixels with nonzero alpha. If nothing is drawn, x1 stays 48 and x2 stays
  // −1, so w comes out as −48.
  TARGB8888Font font;
  font.SetSystemFont(kDefaultFontName, 0, 1);
  TBitmap bitmap(48, 48);
  font.DrawChars(bitmap, 0, 0, ch, 0xFFFFFFFFu, 48, 48, vertical);
  int x1 = 48, y1 = 48, x2 = -1, y2 = -1;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      if (bitmap.Row(y)[x] >> 24) x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
  w = x2 - x1 + 1;
  h = y2 - y1 + 1;
}

TEST(SystemFont, VerticalTextUsesTheFacesVerticalForms) {
  int hw, hh, vw, vh;
  // The same character is drawn horizontally and vertically, and only its ink box's shape is
  // compared.
  InkBox(false, Sj("ー"), hw, hh);
  InkBox(true, Sj("ー"), vw, vh);
  EXPECT_GT(hw, hh);  // a horizontal bar
  EXPECT_GT(vh, vw);  // turned for a column
}

TEST(SystemFont, InstalledFamiliesOfBothScripts) {
  auto has = [](const std::vector<TInstalledFamily>& list, std::string_view part) {
    for (const auto& f : list)
      if (f.name.find(part) != std::string::npos) return true;
    return false;
  };
  // The false and true lists must each contain a family with the given name part.
  EXPECT_TRUE(has(InstalledFontFamilies(false), "IPA"));
  EXPECT_TRUE(has(InstalledFontFamilies(true), "\xE6\x96\x87\xE6\xB3\x89"));  // 文泉

  // Through the Chinese edition's font lists.
  SetEdition(TEdition::Chinese);
  InitFontSlots();
  TSystemData record;
  const std::string lists = "font[0].list[0]=system\r\nfont[0].list[1]=mine\r\n";
  TMemoryStream stream(lists.data(), lists.size());
  // "system" brings in installed families, with names stored in GBK, so the list has at least two
  // entries and ends with the literal "mine".
  LoadFontLists(record, &stream);
  SetEdition(TEdition::Japanese);
  InitFontSlots();
  const TStringList& choices = record.FontChoiceList[0];
  ASSERT_GE(choices.Count(), 2u);
  bool wqy = false;
  for (const std::string& name : choices.Lines())
    wqy |= ToUtf8(name, "GBK").find("\xE6\x96\x87\xE6\xB3\x89") != std::string::npos;
  EXPECT_TRUE(wqy);
  EXPECT_EQ(choices[choices.Count() - 1], "mine");
  // The first kind entry is "0".
  EXPECT_EQ(record.FontKindList[0][0], "0");
}

}  // namespace
}  // namespace zel
