// Text: the glyph cache hitting and missing at each anti-aliasing factor, and a full page of
// Japanese text (a 40 × 4 glyph window) laid out and drawn through the message markup. Hits are
// measured next to FreeType's own cache (FTC) serving the same glyphs, misses next to FreeType
// rasterising them; the page, from a warm and from a cold glyph cache, next to FreeType drawing
// the same 160 glyphs (from its warm cache, or rasterised) onto a surface of the same size.

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/text/MessageText.h"
#include "engine/shell/SystemData.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

constexpr int32_t kGlyph = 24;

// 160 characters of ordinary Japanese prose.
const std::string& PageText() {
  static const std::string text = *FromUtf8(
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニ"
      "ャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで聞"
      "くとそれは書生という人間中で一番獰悪な種族であったそうだ。この書生というのは時々我々を捕えて煮て"
      "食うという話である。しかしその当",
      "CP932");
  return text;
}

// The page's characters as codes and as Unicode code points.
std::vector<uint32_t> PageCodes() {
  std::vector<uint32_t> codes;
  const std::string& t = PageText();
  for (size_t i = 0; i + 1 < t.size(); i += 2) codes.push_back(CharCode(t.substr(i, 2)));
  return codes;
}

uint32_t CodePointOf(uint32_t code) {
  std::string bytes{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  const std::string u = ToUtf8(bytes, "CP932");
  return (uint32_t(u[0]) & 0x0F) << 12 | (uint32_t(u[1]) & 0x3F) << 6 | (uint32_t(u[2]) & 0x3F);
}

// FreeType on the same face, alone.
struct TFreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string file;
  TFreeType() {
    FT_Init_FreeType(&library);
    FcInit();
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcChar8* path = nullptr;
    if (m && FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch) {
      file = reinterpret_cast<const char*>(path);
      FT_New_Face(library, file.c_str(), 0, &face);
    }
    if (m) FcPatternDestroy(m);
    FcPatternDestroy(p);
  }
  ~TFreeType() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

TFreeType& FreeType() {
  static TFreeType ft;
  return ft;
}

// FreeType's cache subsystem on the same font file: a character map cache and a small-bitmap
// cache. The manager opens its own face in a library of its own (it switches the face's active
// size, and beside another face of the same library its lookups render again).
//
// The library's allocator hands out zeroed memory: FreeType 2.12.1's cache manager does not set
// its weight counter when it is made, so from memory used before, the counter starts far above
// any limit and every new node flushes all nodes nobody holds — each lookup then renders its
// glyph again (2–4 µs instead of 0.02 µs, by whatever the heap held: the reason this reference
// used to be fast alone and slow beside other benchmarks).
struct TFreeTypeCache {
  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  FTC_CMapCache cmaps = nullptr;
  FTC_SBitCache sbits = nullptr;
  static inline int faceKey = 0;  // the one face's identity
  static FTC_FaceID Id() { return &faceKey; }
  static FT_Error Request(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face) {
    return FT_New_Face(library, FreeType().file.c_str(), 0, face);
  }
  static void* Alloc(FT_Memory, long size) { return std::calloc(1, static_cast<size_t>(size)); }
  static void Free(FT_Memory, void* block) { std::free(block); }
  static void* Realloc(FT_Memory, long, long size, void* block) {
    return std::realloc(block, static_cast<size_t>(size));
  }
  FT_MemoryRec_ memory{nullptr, &Alloc, &Free, &Realloc};
  TFreeTypeCache() {
    FT_New_Library(&memory, &library);
    FT_Add_Default_Modules(library);
    FTC_Manager_New(library, 4, 4, 16 << 20, &Request, nullptr, &manager);
    FTC_CMapCache_New(manager, &cmaps);
    FTC_SBitCache_New(manager, &sbits);
  }
  ~TFreeTypeCache() {
    FTC_Manager_Done(manager);
    FT_Done_Library(library);
  }
  // The glyph of a code point at a pixel size, anti-aliased (gray) or two-level (mono).
  FTC_SBit Lookup(uint32_t point, int32_t pixels, bool mono) {
    const FT_UInt index = FTC_CMapCache_Lookup(cmaps, Id(), 0, point);
    FTC_ImageTypeRec type{};
    type.face_id = Id();
    type.width = static_cast<FT_UInt>(pixels);
    type.height = static_cast<FT_UInt>(pixels);
    type.flags = FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : 0);
    FTC_SBit sbit = nullptr;
    FTC_SBitCache_Lookup(sbits, &type, index, &sbit, nullptr);
    return sbit;
  }
};

TFreeTypeCache& FreeTypeCache() {
  static TFreeTypeCache ftc;
  return ftc;
}

// 257 distinct kanji: cycled through the 256 entries, round robin, every request misses.
std::vector<uint32_t> MissCodes() {
  std::vector<uint32_t> codes;
  for (uint32_t c = 0x889F; codes.size() < 257; ++c)
    if ((c & 0xFF) >= 0x40 && (c & 0xFF) != 0x7F && (c & 0xFF) <= 0xFC) codes.push_back(c);
  return codes;
}

void BM_GlyphMiss(benchmark::State& state) {
  InitFontSlots();
  const std::vector<uint32_t> codes = MissCodes();
  TSystemFontCache cache;
  size_t i = 0;
  const int32_t aa = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cache.GetGlyph(kDefaultFontName, 0, codes[i], kGlyph, kGlyph, aa, 0).Coverage.data());
    i = (i + 1) % codes.size();
  }
}
BENCHMARK(BM_GlyphMiss)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// Every request a hit: the page's characters, cached once.
void BM_GlyphHit(benchmark::State& state) {
  InitFontSlots();
  const std::vector<uint32_t> codes = PageCodes();
  TSystemFontCache cache;
  const int32_t aa = static_cast<int32_t>(state.range(0));
  for (uint32_t c : codes) cache.GetGlyph(kDefaultFontName, 0, c, kGlyph, kGlyph, aa, 0);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cache.GetGlyph(kDefaultFontName, 0, codes[i], kGlyph, kGlyph, aa, 0).Coverage.data());
    i = (i + 1) % codes.size();
  }
}
BENCHMARK(BM_GlyphHit)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// FTC serving the page's characters from its warm cache: the character map lookup and the
// bitmap lookup, at the size and form the cache's renderer asks (two-level at size × factor).
void BM_FtcHit(benchmark::State& state) {
  TFreeTypeCache& ftc = FreeTypeCache();
  std::vector<uint32_t> points;
  for (uint32_t c : PageCodes()) points.push_back(CodePointOf(c));
  const int32_t aa = static_cast<int32_t>(state.range(0));
  for (uint32_t p : points) ftc.Lookup(p, kGlyph * aa, true);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ftc.Lookup(points[i], kGlyph * aa, true));
    i = (i + 1) % points.size();
  }
}
BENCHMARK(BM_FtcHit)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// FreeType rendering the same kanji at the same size and factor (two-level, as the cache's
// renderer asks), without conversion, reduction or cache.
void BM_FreeTypeGlyph(benchmark::State& state) {
  TFreeType& ft = FreeType();
  const std::vector<uint32_t> codes = MissCodes();
  std::vector<uint32_t> points;
  for (uint32_t c : codes) points.push_back(CodePointOf(c));
  const int32_t aa = static_cast<int32_t>(state.range(0));
  FT_Set_Pixel_Sizes(ft.face, 0, kGlyph * aa);
  size_t i = 0;
  for (auto _ : state) {
    FT_Load_Char(ft.face, points[i], FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    benchmark::DoNotOptimize(ft.face->glyph->bitmap.buffer);
    i = (i + 1) % points.size();
  }
}
BENCHMARK(BM_FreeTypeGlyph)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// A 40 × 4 window of 24-pixel glyphs: markup, kinsoku and line breaking, measuring and drawing.
// Argument 1: the glyph cache is emptied before every page, so every glyph is rendered.
void BM_PageLayoutAndDraw(benchmark::State& state) {
  InitFontSlots();
  TARGB8888 surface;
  // 40 glyphs fit a line: the break test looks two glyphs ahead.
  surface.SetSize(40 * kGlyph + 2 * kGlyph, 4 * (kGlyph + 8) + 8);
  TMessageText text;
  text.Surface = &surface;
  text.RectRight = surface.GetWidth();
  text.RectBottom = surface.GetHeight();
  const std::string page = "[s,24,24][pi,0,8]" + PageText();
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) GlyphCache().Clear();
    text.ResetText();
    text.PenX = text.PenY = 0;
    text.PendingText = page;
    text.RunToEnd();
    benchmark::DoNotOptimize(surface.Bitmap()->Pixels());
  }
  state.SetItemsProcessed(state.iterations() * 160);
}
BENCHMARK(BM_PageLayoutAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// White coverage over an opaque surface, as a plain renderer draws a glyph.
void BlendGlyph(uint32_t* pixels, int32_t stride, int32_t x, int32_t y, const uint8_t* coverage,
                int32_t width, int32_t height, int32_t pitch) {
  for (int32_t r = 0; r < height; ++r) {
    uint32_t* row = pixels + static_cast<ptrdiff_t>(y + r) * stride + x;
    const uint8_t* c = coverage + static_cast<ptrdiff_t>(r) * pitch;
    for (int32_t i = 0; i < width; ++i) {
      const uint32_t a = c[i], d = row[i];
      if (!a) continue;
      auto mix = [a](uint32_t dc) { return (255 * a + dc * (255 - a)) / 255; };
      row[i] = 0xFF000000u | mix(d >> 16 & 0xFF) << 16 | mix(d >> 8 & 0xFF) << 8 | mix(d & 0xFF);
    }
  }
}

// FreeType drawing the same 160 glyphs anti-aliased at 24 pixels onto a surface of the page's
// size, 40 to a line: served from its warm cache (argument 0) or rasterised (argument 1).
void BM_FreeTypePage(benchmark::State& state) {
  TFreeType& ft = FreeType();
  TFreeTypeCache& ftc = FreeTypeCache();
  std::vector<uint32_t> points;
  for (uint32_t c : PageCodes()) points.push_back(CodePointOf(c));
  const int32_t width = 40 * kGlyph + 2 * kGlyph, height = 4 * (kGlyph + 8) + 8;
  std::vector<uint32_t> surface(static_cast<size_t>(width) * height, 0xFF203040u);
  const bool cold = state.range(0) != 0;
  FT_Set_Pixel_Sizes(ft.face, 0, kGlyph);
  for (uint32_t p : points) ftc.Lookup(p, kGlyph, false);
  for (auto _ : state) {
    int32_t pen = 0, line = 0;
    for (uint32_t p : points) {
      const uint8_t* coverage;
      int32_t w, h, pitch, left, top, advance;
      if (cold) {
        FT_Load_Char(ft.face, p, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
        const FT_GlyphSlot g = ft.face->glyph;
        coverage = g->bitmap.buffer;
        w = static_cast<int32_t>(g->bitmap.width);
        h = static_cast<int32_t>(g->bitmap.rows);
        pitch = g->bitmap.pitch;
        left = g->bitmap_left;
        top = g->bitmap_top;
        advance = static_cast<int32_t>(g->advance.x >> 6);
      } else {
        const FTC_SBit s = ftc.Lookup(p, kGlyph, false);
        coverage = s->buffer;
        w = s->width;
        h = s->height;
        pitch = s->pitch;
        left = s->left;
        top = s->top;
        advance = s->xadvance;
      }
      if (pen + advance > 40 * kGlyph) {
        pen = 0;
        ++line;
      }
      const int32_t x = std::clamp(pen + left, 0, width - w);
      const int32_t y = std::clamp(4 + line * (kGlyph + 8) + kGlyph - 3 - top, 0, height - h);
      BlendGlyph(surface.data(), width, x, y, coverage, w, h, pitch);
      pen += advance;
    }
    benchmark::DoNotOptimize(surface.data());
  }
  state.SetItemsProcessed(state.iterations() * 160);
}
BENCHMARK(BM_FreeTypePage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"glyph cache miss, factor 1 (reference FreeType rasterising)", "BM_GlyphMiss/1",
        "BM_FreeTypeGlyph/1"},
       {"glyph cache miss, factor 2", "BM_GlyphMiss/2", "BM_FreeTypeGlyph/2"},
       {"glyph cache miss, factor 4", "BM_GlyphMiss/4", "BM_FreeTypeGlyph/4"},
       {"glyph cache hit, factor 1 (reference FTC hit)", "BM_GlyphHit/1", "BM_FtcHit/1"},
       {"glyph cache hit, factor 2", "BM_GlyphHit/2", "BM_FtcHit/2"},
       {"glyph cache hit, factor 4", "BM_GlyphHit/4", "BM_FtcHit/4"},
       {"40 x 4 page, warm cache (reference FTC hits + blend)", "BM_PageLayoutAndDraw/0",
        "BM_FreeTypePage/0"},
       {"40 x 4 page, cold cache (reference FreeType + blend)", "BM_PageLayoutAndDraw/1",
        "BM_FreeTypePage/1"}});
}
