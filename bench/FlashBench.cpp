// The Flash player's drawing and reading, each frame next to cairo drawing the same paths in
// the same run: 200 gradient shapes at 800 x 600; one shape of 1,000 fill styles; a film of
// 2,000 shapes with text and a blurred sprite; an unchanged frame; reading a film of about 1 MB;
// the box-blur passes and the blend combine in each processor level's form.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/movie/swf/film/SwfFilm.h"
#include "engine/movie/swf/display/SwfEffects.h"
#include "tools/SwfPictureWriter.h"
#include "tools/SwfWriter.h"

namespace {

using namespace zel;
using namespace zel::swf;

// Frame size in pixels. Shapes and positions are in twips, 20 to a pixel, and the cairo side
// divides by 20.
constexpr int kW = 800, kH = 600, kShapes = 200;

struct TBox {
  int32_t x, y, w, h;
};

// What a frame costs besides its own CPU time, per frame: page faults (memory mapped or
// touched for the first time), waits for something else and switches the scheduler forced.
class TUsage {
 public:
  // The snapshot is taken at construction, and each benchmark builds it after loading, so setup's
  // faults are not charged to the frames.
  TUsage() { getrusage(RUSAGE_SELF, &start_); }
  void Report(benchmark::State& state) const {
    rusage end;
    getrusage(RUSAGE_SELF, &end);
    // kAvgIterations divides each total by the iteration count, e.g. 900 faults over 300 frames
    // reports 3.
    auto per = [&](long a, long b) { return benchmark::Counter(double(b - a), benchmark::Counter::kAvgIterations); };
    state.counters["faults"] = per(start_.ru_minflt + start_.ru_majflt, end.ru_minflt + end.ru_majflt);
    state.counters["waits"] = per(start_.ru_nvcsw, end.ru_nvcsw);
    state.counters["preempted"] = per(start_.ru_nivcsw, end.ru_nivcsw);
  }

 private:
  rusage start_;
};

// A box in twips, with its origin within 700 x 500 pixels and a size of 40–99 by 30–79 pixels.
// Even the farthest box ends at 699 + 99 = 798 by 499 + 79 = 578, inside 800 x 600. For i = 20: x
// = 740 % 700 = 40 px and w = 60 px.
TBox BoxOf(int i) { return {(i * 37) % 700 * 20, (i * 53) % 500 * 20, (40 + i % 60) * 20, (30 + i % 50) * 20}; }

// Defines shapes x copies gradient shapes but places only the first copy's, so extra copies grow
// the file without changing the frame; BM_ReadFilm1MB passes 95 copies.
Bytes GradientFilm(int shapes, int copies) {
  TMovieWriter w(8, {0, kW * 20, 0, kH * 20}, 24);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  for (int c = 0; c < copies; ++c)
    for (int i = 0; i < shapes; ++i) {
      const TBox b = BoxOf(i);
      TShapeBuilder s;
      TFill g;
      // A linear gradient. The gradient square spans 32768 units, so scaling by b.w / 32768 and
      // shifting by half the width stretches it across the box.
      g.Type = 0x10;
      g.Matrix.A = g.Matrix.D = b.w / 32768.0;
      g.Matrix.Tx = b.w / 2;
      // Stops are RGBA: red 0xFF with blue i and alpha 0x80, running to opaque blue, the same
      // stops cairo gets below; i < 200 fits the blue byte.
      g.Stops = {{0, 0xFF000080u | (uint32_t(i) << 8)}, {255, 0x0000FFFFu}};
      s.Fills.push_back(g);
      s.Rect(0, 0, b.w, b.h, 1);
      // Ids c x shapes + i + 1 are unique and start at 1; 95 copies of 200 reach 19,000, which
      // fits in 16 bits.
      const uint16_t id = static_cast<uint16_t>(c * shapes + i + 1);
      w.Tag(32, DefineShape(3, id, {0, b.w, 0, b.h}, s));
      if (c == 0) {
        TPlace p;
        p.Depth = static_cast<uint16_t>(i + 1);
        p.CharacterId = id;
        p.HasMatrix = true;
        p.Matrix.Tx = b.x;
        p.Matrix.Ty = b.y;
        w.Tag(26, PlaceObject2(p));
      }
    }
  w.ShowFrame();
  return w.Finish(false);
}

void BM_PlayerFrame200Gradients(benchmark::State& state) {
  TSwfFilm player;
  player.Load(GradientFilm(kShapes, 1));
  std::vector<uint32_t> px(kW * kH);
  const TUsage usage;
  for (auto _ : state) {
    // Invalidating each iteration forces a full redraw; BM_PlayerFrameUnchanged leaves this call
    // out.
    player.Invalidate();
    player.Render(px.data(), kW, kH, kW * 4);
    benchmark::DoNotOptimize(px.data());
  }
  usage.Report(state);
}
// MeasureProcessCPUTime makes the run's name end in /process_time, which main's rows spell out.
BENCHMARK(BM_PlayerFrame200Gradients)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_CairoFrame200Gradients(benchmark::State& state) {
  std::vector<uint32_t> px(kW * kH);
  const TUsage usage;
  for (auto _ : state) {
    // The surface and context are created inside the loop, so their setup counts toward the
    // reference frame's time.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(s);
    // White paint stands for the film's 0xFFFFFF background.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = 0; i < kShapes; ++i) {
      const TBox b = BoxOf(i);
      const double x = b.x / 20.0, y = b.y / 20.0, w = b.w / 20.0, h = b.h / 20.0;
      cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + w, 0);
      cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, i / 255.0, 128 / 255.0);
      cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x + w, y);
      cairo_line_to(cr, x + w, y + h);
      cairo_line_to(cr, x, y + h);
      cairo_close_path(cr);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    benchmark::DoNotOptimize(px.data());
  }
  usage.Report(state);
}
BENCHMARK(BM_CairoFrame200Gradients)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// One shape of 1,000 squares, each square its own fill style (vector art keeps many).
constexpr int kFillCols = 40, kFillRows = 25, kCell = 20;

// RGBA with red and alpha at 0xFF while green and blue vary, e.g. i = 3 gives green 291 & 0xFF =
// 35 and blue 93.
uint32_t FillColour(int i) { return 0xFF000000u | (uint32_t(i * 97) & 0xFF) << 16 | (uint32_t(i * 31) & 0xFF) << 8 | 0xFF; }

Bytes ManyFillsFilm() {
  TMovieWriter w(8, {0, kW * 20, 0, kH * 20}, 24);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  TShapeBuilder s;
  for (int i = 0; i < kFillCols * kFillRows; ++i) {
    TFill f;
    f.Colour = FillColour(i);
    s.Fills.push_back(f);
  }
  for (int i = 0; i < kFillCols * kFillRows; ++i) {
    // A 40 x 25 grid of 20-pixel cells, 800 x 500 pixels in all. Each square covers 18 pixels and
    // leaves a 2-pixel gap, and square i uses fill i + 1 because fill styles count from 1.
    const int x = (i % kFillCols) * kCell * 20, y = (i / kFillCols) * kCell * 20;
    s.Rect(x, y, x + (kCell - 2) * 20, y + (kCell - 2) * 20, i + 1);
  }
  w.Tag(32, DefineShape(3, 1, {0, kFillCols * kCell * 20, 0, kFillRows * kCell * 20}, s));
  TPlace p;
  p.Depth = 1;
  p.CharacterId = 1;
  // With no matrix, the shape sits at the origin, where cairo draws it too.
  w.Tag(26, PlaceObject2(p));
  w.ShowFrame();
  return w.Finish(false);
}

void BM_PlayerFrame1000Fills(benchmark::State& state) {
  TSwfFilm player;
  player.Load(ManyFillsFilm());
  std::vector<uint32_t> px(kW * kH);
  const TUsage usage;
  for (auto _ : state) {
    player.Invalidate();
    player.Render(px.data(), kW, kH, kW * 4);
    benchmark::DoNotOptimize(px.data());
  }
  usage.Report(state);
}
BENCHMARK(BM_PlayerFrame1000Fills)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_CairoFrame1000Fills(benchmark::State& state) {
  std::vector<uint32_t> px(kW * kH);
  const TUsage usage;
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = 0; i < kFillCols * kFillRows; ++i) {
      const uint32_t c = FillColour(i);
      // Takes the same RGBA bytes as the film's fill as red, green and blue, and draws opaque.
      cairo_set_source_rgba(cr, (c >> 24) / 255.0, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, 1);
      cairo_rectangle(cr, (i % kFillCols) * kCell, (i / kFillCols) * kCell, kCell - 2, kCell - 2);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    benchmark::DoNotOptimize(px.data());
  }
  usage.Report(state);
}
BENCHMARK(BM_CairoFrame1000Fills)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// 2,000 small shapes, a line of text in a font of square glyphs, and a sprite of 20 shapes
// under a blur of 8 pixels, 2 passes.
constexpr int kSmall = 2000, kBlurred = 20, kGlyphs = 40;
// The cairo reference blurs with radius kBlur / 2 = 4 for each pass.
constexpr double kBlur = 8;
constexpr int kBlurPasses = 2;

// Origin within 780 x 580 pixels, size 6–17 by 6–14 pixels.
TBox SmallBox(int i) { return {(i * 37) % 780 * 20, (i * 53) % 580 * 20, (6 + i % 12) * 20, (6 + i % 9) * 20}; }
// The XOR mask touches only green and blue, so red and alpha stay 0xFF and every small shape is
// opaque.
uint32_t SmallColour(int i) { return 0xFF0000FFu ^ (uint32_t(i * 2654435761u) & 0xFFFF00u); }
constexpr int kSpriteX = 100, kSpriteY = 100, kTextX = 20, kTextY = 560, kGlyphSide = 14;

Bytes TextBlurFilm() {
  TMovieWriter w(8, {0, kW * 20, 0, kH * 20}, 24);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  // Shapes 1–2000 are placed on the stage; shapes 2001–2020 go into the sprite.
  for (int i = 0; i < kSmall + kBlurred; ++i) {
    const TBox b = SmallBox(i);
    TShapeBuilder s;
    TFill f;
    f.Colour = SmallColour(i);
    s.Fills.push_back(f);
    s.Rect(0, 0, b.w, b.h, 1);
    w.Tag(32, DefineShape(3, static_cast<uint16_t>(i + 1), {0, b.w, 0, b.h}, s));
  }
  for (int i = 0; i < kSmall; ++i) {
    const TBox b = SmallBox(i);
    TPlace p;
    p.Depth = static_cast<uint16_t>(i + 1);
    p.CharacterId = i + 1;
    p.HasMatrix = true;
    p.Matrix.Tx = b.x;
    p.Matrix.Ty = b.y;
    w.Tag(26, PlaceObject2(p));
  }
  TTagList inner;
  for (int i = 0; i < kBlurred; ++i) {
    const TBox b = SmallBox(kSmall + i);
    TPlace p;
    p.Depth = static_cast<uint16_t>(i + 1);
    p.CharacterId = kSmall + i + 1;
    p.HasMatrix = true;
    // Offsets within 200 x 150 pixels inside the sprite. With sizes up to 17 x 14, every shape
    // fits in the cairo layer's 218 x 164 interior.
    p.Matrix.Tx = b.x % (200 * 20);
    p.Matrix.Ty = b.y % (150 * 20);
    inner.Tag(26, PlaceObject2(p));
  }
  inner.ShowFrame();
  // Ids follow the shapes: sprite 2021, font 2022, text 2023.
  const uint16_t sprite = kSmall + kBlurred + 1, font = sprite + 1, text = font + 1;
  w.Tag(39, DefineSprite(sprite, 1, inner.Finish()));
  TShapeBuilder glyph;
  // A glyph 700 units wide and 1024 tall, above the baseline. Cairo draws each one 700 / 1024 of
  // the glyph side wide and one full side tall.
  glyph.Rect(0, -1024, 700, 0, 1);
  w.Tag(10, DefineFont(font, {glyph}));
  // Black, opaque text at (20, 560) pixels, 14 pixels high, with each of the 40 glyphs advancing
  // 14 pixels.
  TGlyphRun run{font, 0x000000FF, kTextX * 20, kTextY * 20, kGlyphSide * 20, {}};
  for (int i = 0; i < kGlyphs; ++i) run.Glyphs.push_back({0, kGlyphSide * 20});
  w.Tag(33, DefineText2(text, {0, kW * 20, 0, kH * 20}, {run}));
  TPlace3 p;
  // The blurred sprite sits above all 2,000 shapes, and the text sits one depth higher, on top.
  p.Depth = kSmall + 1;
  p.CharacterId = sprite;
  p.HasMatrix = true;
  p.Matrix.Tx = kSpriteX * 20;
  p.Matrix.Ty = kSpriteY * 20;
  TFilter blur;
  blur.Kind = TFilter::Blur;
  blur.BlurX = blur.BlurY = kBlur;
  blur.Passes = kBlurPasses;
  p.Filters.push_back(blur);
  w.Tag(70, PlaceObject3(p));
  w.Tag(26, PlaceObject2({static_cast<uint16_t>(kSmall + 2), false, text, false, {}, false, {}, -1, "", -1}));
  w.ShowFrame();
  return w.Finish(false);
}

void BM_PlayerFrameTextBlur(benchmark::State& state) {
  TSwfFilm player;
  player.Load(TextBlurFilm());
  std::vector<uint32_t> px(kW * kH);
  const TUsage usage;
  for (auto _ : state) {
    player.Invalidate();
    player.Render(px.data(), kW, kH, kW * 4);
    benchmark::DoNotOptimize(px.data());
  }
  usage.Report(state);
}
BENCHMARK(BM_PlayerFrameTextBlur)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void CairoBox(cairo_t* cr, const TBox& b, double ox, double oy, uint32_t c) {
  cairo_set_source_rgba(cr, (c >> 24) / 255.0, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                        (c & 0xFF) / 255.0);
  cairo_rectangle(cr, ox + b.x / 20.0, oy + b.y / 20.0, b.w / 20.0, b.h / 20.0);
  cairo_fill(cr);
}

// The same picture drawn with cairo. The sprite is drawn once into a layer of its own bounds,
// blurred by the same box passes and kept, as the player keeps its blurred layer while the
// sprite stays the same; each frame paints it over.
void BM_CairoFrameTextBlur(benchmark::State& state) {
  // Margin for the blur's spread: radius 4 for each of 2 passes, plus 1, gives 9 pixels. The layer
  // is then 200 + 18 + 18 = 236 by 150 + 14 + 18 = 182.
  const int reach = static_cast<int>(kBlur / 2) * kBlurPasses + 1;
  TSwfPixels layer;
  layer.W = 200 + 18 + 2 * reach;
  layer.H = 150 + 14 + 2 * reach;
  layer.Px.assign(size_t(layer.W) * layer.H, 0);
  cairo_surface_t* ls = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(layer.Px.data()), CAIRO_FORMAT_ARGB32, layer.W, layer.H, layer.W * 4);
  cairo_t* lc = cairo_create(ls);
  for (int i = 0; i < kBlurred; ++i) {
    TBox b = SmallBox(kSmall + i);
    b.x %= 200 * 20;
    b.y %= 150 * 20;
    CairoBox(lc, b, reach, reach, SmallColour(kSmall + i));
  }
  cairo_destroy(lc);
  // Cairo needs a flush before its image data is changed in memory and a mark-dirty afterwards;
  // the blur in between works on the pixels directly.
  cairo_surface_flush(ls);
  // The project's own box blur runs once, before timing; only painting the kept layer is timed.
  SwfBoxBlur(layer, static_cast<int>(kBlur / 2), static_cast<int>(kBlur / 2), kBlurPasses);
  cairo_surface_mark_dirty(ls);
  std::vector<uint32_t> px(kW * kH);
  const TUsage usage;
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = 0; i < kSmall; ++i) CairoBox(cr, SmallBox(i), 0, 0, SmallColour(i));
    // Offset by the margin so the layer's interior lands at the sprite's position.
    cairo_set_source_surface(cr, ls, kSpriteX - reach, kSpriteY - reach);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // All 40 glyph rectangles go into one path and one fill, each spanning the 14 pixels above the
    // baseline.
    for (int i = 0; i < kGlyphs; ++i)
      cairo_rectangle(cr, kTextX + i * kGlyphSide, kTextY - kGlyphSide, 700.0 / 1024 * kGlyphSide, kGlyphSide);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    benchmark::DoNotOptimize(px.data());
  }
  usage.Report(state);
  cairo_surface_destroy(ls);
}
BENCHMARK(BM_CairoFrameTextBlur)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// A frame where nothing changed: the player keeps the picture it drew.
void BM_PlayerFrameUnchanged(benchmark::State& state) {
  TSwfFilm player;
  player.Load(TextBlurFilm());
  std::vector<uint32_t> px(kW * kH);
  // One render before timing gives the player its picture; without Invalidate, each timed render
  // finds nothing changed.
  player.Render(px.data(), kW, kH, kW * 4);
  const TUsage usage;
  for (auto _ : state) {
    player.Render(px.data(), kW, kH, kW * 4);
    benchmark::DoNotOptimize(px.data());
  }
  usage.Report(state);
}
BENCHMARK(BM_PlayerFrameUnchanged)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The effects' hot loops alone, each processor level's form next to the scalar reference (a
// level the machine lacks is skipped): box-blur passes over a plane of 800 x 600 bytes, and
// blend modes combining a layer of 800 x 600 pixels into a ground, next to cairo's operator of
// the same name doing that combine.
constexpr int kPlaneRadius = 4, kPlanePasses = 2;

// A fixed linear congruential sequence from seed 7 fills the plane with its top bytes, so every
// run blurs the same bytes.
std::vector<uint8_t> NoisePlane() {
  std::vector<uint8_t> plane(size_t(kW) * kH);
  uint32_t seed = 7;
  for (auto& b : plane) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return plane;
}

// Returns null and marks the run skipped when the level is unavailable; callers must then return
// before their loop.
const TSwfEffectKernels* KernelsOrSkip(benchmark::State& state, int64_t level) {
  const TSwfEffectKernels* k = SwfEffectKernelsFor(static_cast<TIsa>(level));
  if (!k) state.SkipWithError("the machine lacks this level");
  return k;
}

void BM_FlashBlurRows(benchmark::State& state) {
  const TSwfEffectKernels* k = KernelsOrSkip(state, state.range(0));
  if (!k) return;
  std::vector<uint8_t> plane = NoisePlane();
  for (auto _ : state) {
    // The pass works in place, so each iteration blurs the previous iteration's output.
    k->BlurRows(plane.data(), kW, kH, kPlaneRadius, 0);
    benchmark::DoNotOptimize(plane.data());
  }
}
// Runs are named by the enum's numeric values, and main names the AVX2 and scalar runs /2 and /0.
BENCHMARK(BM_FlashBlurRows)->Arg(int(TIsa::Scalar))->Arg(int(TIsa::Avx2))->Unit(benchmark::kMicrosecond);

void BM_FlashBlurColumns(benchmark::State& state) {
  const TSwfEffectKernels* k = KernelsOrSkip(state, state.range(0));
  if (!k) return;
  std::vector<uint8_t> plane = NoisePlane();
  for (auto _ : state) {
    k->BlurColumns(plane.data(), kW, kH, kPlaneRadius, 0);
    benchmark::DoNotOptimize(plane.data());
  }
}
BENCHMARK(BM_FlashBlurColumns)->Arg(int(TIsa::Scalar))->Arg(int(TIsa::Avx2))->Unit(benchmark::kMicrosecond);

// Both passes, as a blur filter of 8 pixels with 2 passes makes them on one channel.
void BM_FlashBlurPlane(benchmark::State& state) {
  // Only checks that the level exists; SwfBlurPlane is handed the level itself.
  if (!KernelsOrSkip(state, state.range(0))) return;
  std::vector<uint8_t> plane = NoisePlane();
  for (auto _ : state) {
    // kPlaneRadius 4 is half the blur's 8 pixels, just as the cairo reference halves kBlur.
    SwfBlurPlane(plane, kW, kH, kPlaneRadius, kPlaneRadius, kPlanePasses, 0, static_cast<TIsa>(state.range(0)));
    benchmark::DoNotOptimize(plane.data());
  }
}
BENCHMARK(BM_FlashBlurPlane)->Arg(int(TIsa::Scalar))->Arg(int(TIsa::Avx2))->Unit(benchmark::kMicrosecond);

// A layer of every alpha (a tenth of it clear) and an opaque ground, premultiplied.
void BlendPictures(std::vector<uint32_t>& layer, std::vector<uint32_t>& ground) {
  layer.resize(size_t(kW) * kH);
  ground.resize(size_t(kW) * kH);
  uint32_t seed = 11;
  // seed >> 8 keeps the upper 24 bits of each step.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (size_t i = 0; i < layer.size(); ++i) {
    // Every tenth pixel is clear. Each colour channel is drawn from 0..a, so no channel exceeds
    // its alpha, as premultiplied pixels require, and a clear pixel is all zero.
    const uint32_t a = i % 10 == 0 ? 0 : next() % 256;
    layer[i] = a << 24 | (next() % (a + 1)) << 16 | (next() % (a + 1)) << 8 | next() % (a + 1);
    ground[i] = 0xFF000000u | (next() & 0xFFFFFF);
  }
}

void BM_FlashBlend(benchmark::State& state) {
  const TSwfEffectKernels* k = KernelsOrSkip(state, state.range(1));
  if (!k) return;
  std::vector<uint32_t> layer, ground;
  BlendPictures(layer, ground);
  const auto mode = static_cast<uint8_t>(state.range(0));
  for (auto _ : state) {
    // Blend writes into ground, so later iterations combine over earlier results.
    k->Blend(mode, layer.data(), ground.data(), ground.size());
    benchmark::DoNotOptimize(ground.data());
  }
}
// Runs are named mode/level, e.g. BM_FlashBlend/3/2; main spells the modes by their numeric
// values.
BENCHMARK(BM_FlashBlend)
    ->ArgsProduct({{kBlendMultiply, kBlendAdd, kBlendOverlay}, {int(TIsa::Scalar), int(TIsa::Avx2)}})
    ->Unit(benchmark::kMicrosecond);

// Every mode except multiply and add maps to overlay.
cairo_operator_t CairoOperator(int mode) {
  switch (mode) {
    case kBlendMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kBlendAdd: return CAIRO_OPERATOR_ADD;
    default: return CAIRO_OPERATOR_OVERLAY;
  }
}

void BM_CairoBlend(benchmark::State& state) {
  std::vector<uint32_t> layer, ground;
  BlendPictures(layer, ground);
  cairo_surface_t* ls = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(layer.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
  cairo_surface_t* gs = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(ground.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
  cairo_t* cr = cairo_create(gs);
  // Operator and source are set once. Each paint combines the layer into ground in place, over the
  // previous iteration's result.
  cairo_set_operator(cr, CairoOperator(static_cast<int>(state.range(0))));
  cairo_set_source_surface(cr, ls, 0, 0);
  for (auto _ : state) {
    cairo_paint(cr);
    // Flushing finishes cairo's drawing into ground before the iteration ends.
    cairo_surface_flush(gs);
    benchmark::DoNotOptimize(ground.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(gs);
  cairo_surface_destroy(ls);
}
BENCHMARK(BM_CairoBlend)->Arg(kBlendMultiply)->Arg(kBlendAdd)->Arg(kBlendOverlay)->Unit(benchmark::kMicrosecond);

void BM_ReadFilm1MB(benchmark::State& state) {
  // A fresh player per iteration, so construction is timed together with the load; bytes processed
  // count the whole film.
  const Bytes film = GradientFilm(kShapes, 95);
  for (auto _ : state) {
    TSwfFilm player;
    benchmark::DoNotOptimize(player.Load(film));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(film.size()));
}
BENCHMARK(BM_ReadFilm1MB)->Unit(benchmark::kMillisecond);

// The frames' ratios again by CPU time of all the process's threads: wall time past it is
// time the frame waited (a loaded machine's scheduler, pages faulted in) rather than worked.
class TFrameReporter : public zel::bench::TRatioReporter {
 public:
  // Records CPU time per iteration under each run's name, one entry per reported run, then hands
  // the runs to the base class for its wall times.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        cpu_[r.run_name.str()].push_back(r.cpu_accumulated_time / static_cast<double>(r.iterations));
    TRatioReporter::ReportRuns(runs);
  }
  void PrintCpuRatios(const std::vector<zel::bench::TRatioRow>& rows) const {
    std::printf("\n%-58s %12s %12s %8s\n", "by CPU time of all threads (project / reference)",
                "project us", "reference us", "ratio");
    for (const auto& row : rows) {
      const auto a = cpu_.find(row.ours), b = cpu_.find(row.reference);
      // Unlike PrintRatios, a row whose runs are missing is left out rather than printed with
      // dashes.
      if (a == cpu_.end() || b == cpu_.end()) continue;
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(a->second.size(), b->second.size()); ++i)
        ratios.push_back(a->second[i] / b->second[i]);
      std::printf("%-58s %12.1f %12.1f %8.2f\n", row.path, Median(a->second) * 1e6,
                  Median(b->second) * 1e6, Median(ratios));
    }
  }

 private:
  // The base class's Median is private, hence this copy. It is reached only for found names, and
  // each of those holds at least one time.
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  // The first four rows are the frame runs, named with /process_time; PrintCpuRatios takes only
  // those.
  const std::vector<zel::bench::TRatioRow> rows = {
      {"Flash frame, 200 gradient shapes 800 x 600 (reference: cairo directly)",
       "BM_PlayerFrame200Gradients/process_time", "BM_CairoFrame200Gradients/process_time"},
      {"Flash frame, one shape of 1,000 fill styles", "BM_PlayerFrame1000Fills/process_time",
       "BM_CairoFrame1000Fills/process_time"},
      {"Flash frame, 2,000 shapes, text and a blurred sprite", "BM_PlayerFrameTextBlur/process_time",
       "BM_CairoFrameTextBlur/process_time"},
      {"Flash frame where nothing changed (reference: the full frame)", "BM_PlayerFrameUnchanged/process_time",
       "BM_PlayerFrameTextBlur/process_time"},
      {"Flash blur row pass 800 x 600, radius 4, AVX2 (reference: scalar)", "BM_FlashBlurRows/2",
       "BM_FlashBlurRows/0"},
      {"Flash blur column pass, the same, AVX2 (reference: scalar)", "BM_FlashBlurColumns/2",
       "BM_FlashBlurColumns/0"},
      {"Flash blur, both passes twice, AVX2 (reference: scalar)", "BM_FlashBlurPlane/2",
       "BM_FlashBlurPlane/0"},
      {"Flash blend multiply 800 x 600, AVX2 (reference: scalar)", "BM_FlashBlend/3/2", "BM_FlashBlend/3/0"},
      {"Flash blend add, AVX2 (reference: scalar)", "BM_FlashBlend/8/2", "BM_FlashBlend/8/0"},
      {"Flash blend overlay, AVX2 (reference: scalar)", "BM_FlashBlend/13/2", "BM_FlashBlend/13/0"},
      {"Flash blend multiply, AVX2 (reference: cairo multiply)", "BM_FlashBlend/3/2", "BM_CairoBlend/3"},
      {"Flash blend add, AVX2 (reference: cairo add)", "BM_FlashBlend/8/2", "BM_CairoBlend/8"},
      {"Flash blend overlay, AVX2 (reference: cairo overlay)", "BM_FlashBlend/13/2", "BM_CairoBlend/13"},
      {"Flash blend multiply, scalar (reference: cairo multiply)", "BM_FlashBlend/3/0", "BM_CairoBlend/3"}};
  // Nine repetitions interleaved at random, as the other benchmarks run.
  std::vector<char*> args(argv, argv + argc);
  // Static writable arrays, because args hands Initialize non-const pointers that must stay valid
  // for the whole run.
  static char repetitions[] = "--benchmark_repetitions=9";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  // 23 is the length of --benchmark_repetitions. When the caller sets repetitions, interleaving is
  // not added either.
  bool hasRepetitions = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) hasRepetitions = true;
  if (!hasRepetitions) {
    args.push_back(repetitions);
    args.push_back(interleave);
  }
  int n = static_cast<int>(args.size());
  // Initialize removes the flags it recognises and updates n; anything left over is unrecognised
  // and makes main return 1.
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  TFrameReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(rows);
  reporter.PrintCpuRatios({rows.begin(), rows.begin() + 4});
  benchmark::Shutdown();
  return 0;
}
