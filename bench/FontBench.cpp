// Text: the glyph cache hitting and missing at each anti-aliasing factor, and a full page of
// Japanese text (a 40 × 4 glyph window) laid out and drawn through the message markup, each next
// to FreeType rendering the same glyphs alone.

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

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
  TFreeType() {
    FT_Init_FreeType(&library);
    FcInit();
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    FcChar8* file = nullptr;
    if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
      FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face);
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
  for (auto _ : state) {
    text.ResetText();
    text.PenX = text.PenY = 0;
    text.PendingText = page;
    text.RunToEnd();
    benchmark::DoNotOptimize(surface.Bitmap()->Pixels());
  }
  state.SetItemsProcessed(state.iterations() * 160);
}
BENCHMARK(BM_PageLayoutAndDraw)->Unit(benchmark::kMicrosecond);

// FreeType rendering the page's 160 glyphs anti-aliased at the same size, alone.
void BM_FreeTypePage(benchmark::State& state) {
  TFreeType& ft = FreeType();
  std::vector<uint32_t> points;
  for (uint32_t c : PageCodes()) points.push_back(CodePointOf(c));
  FT_Set_Pixel_Sizes(ft.face, 0, kGlyph);
  for (auto _ : state) {
    for (uint32_t p : points) {
      FT_Load_Char(ft.face, p, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
      benchmark::DoNotOptimize(ft.face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * 160);
}
BENCHMARK(BM_FreeTypePage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"glyph cache miss, factor 1 (reference FreeType glyph)", "BM_GlyphMiss/1",
        "BM_FreeTypeGlyph/1"},
       {"glyph cache miss, factor 2", "BM_GlyphMiss/2", "BM_FreeTypeGlyph/2"},
       {"glyph cache miss, factor 4", "BM_GlyphMiss/4", "BM_FreeTypeGlyph/4"},
       {"glyph cache hit, factor 1", "BM_GlyphHit/1", "BM_FreeTypeGlyph/1"},
       {"glyph cache hit, factor 2", "BM_GlyphHit/2", "BM_FreeTypeGlyph/2"},
       {"glyph cache hit, factor 4", "BM_GlyphHit/4", "BM_FreeTypeGlyph/4"},
       {"40 x 4 page laid out and drawn (reference FreeType page)", "BM_PageLayoutAndDraw",
        "BM_FreeTypePage"}});
}
