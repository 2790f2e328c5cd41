// The Flash player's drawing and reading: a frame of 200 gradient shapes at 800 x 600 next to
// cairo drawing the same paths and gradients directly, and reading a film of about 1 MB.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <vector>

#include "bench/BenchRatios.h"
#include "engine/movie/swf/SwfPlayer.h"
#include "tools/SwfWriter.h"

namespace {

using namespace zel;
using namespace zel::swf;

constexpr int kW = 800, kH = 600, kShapes = 200;

struct TBox {
  int32_t x, y, w, h;
};

TBox BoxOf(int i) { return {(i * 37) % 700 * 20, (i * 53) % 500 * 20, (40 + i % 60) * 20, (30 + i % 50) * 20}; }

Bytes GradientFilm(int shapes, int copies) {
  TMovieWriter w(8, {0, kW * 20, 0, kH * 20}, 24);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  for (int c = 0; c < copies; ++c)
    for (int i = 0; i < shapes; ++i) {
      const TBox b = BoxOf(i);
      TShapeBuilder s;
      TFill g;
      g.Type = 0x10;
      g.Matrix.A = g.Matrix.D = b.w / 32768.0;
      g.Matrix.Tx = b.w / 2;
      g.Stops = {{0, 0xFF000080u | (uint32_t(i) << 8)}, {255, 0x0000FFFFu}};
      s.Fills.push_back(g);
      s.Rect(0, 0, b.w, b.h, 1);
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
  TSwfPlayer player;
  player.Load(GradientFilm(kShapes, 1));
  std::vector<uint32_t> px(kW * kH);
  for (auto _ : state) {
    player.Render(px.data(), kW, kH, kW * 4);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_PlayerFrame200Gradients)->Unit(benchmark::kMicrosecond);

void BM_CairoFrame200Gradients(benchmark::State& state) {
  std::vector<uint32_t> px(kW * kH);
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(px.data()), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(s);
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
}
BENCHMARK(BM_CairoFrame200Gradients)->Unit(benchmark::kMicrosecond);

void BM_ReadFilm1MB(benchmark::State& state) {
  const Bytes film = GradientFilm(kShapes, 95);
  for (auto _ : state) {
    TSwfPlayer player;
    benchmark::DoNotOptimize(player.Load(film));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(film.size()));
}
BENCHMARK(BM_ReadFilm1MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"Flash frame, 200 gradient shapes 800 x 600 (reference: cairo directly)",
        "BM_PlayerFrame200Gradients", "BM_CairoFrame200Gradients"}});
}
