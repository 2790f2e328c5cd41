// Whole-screen transitions per frame: the cross fade and the rule blend that the screen
// manager computes into its output image, next to the compositor's full frame of a busy scene
// and pixman doing the same blend, at 800x600 and 1280x720; and a screen manager frame of 30
// moving, fading scene images.
//
// pixman's form of each blend is one OVER pass of the second source onto a frame that already
// holds the first (a solid mask of the weight for the fade, an 8-bit mask of the per-pixel
// weights for the rule blend, computed once outside the loop): the same pixels read and
// written as the engine's mixes, which read both sources and write a third image.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchRatios.h"
#include "bench/BenchScene.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/shell/SystemData.h"

#ifdef ZEL_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace zel {
namespace {

// Two opaque screens and a third for the output; the first carries a diagonal rule in its
// alpha bytes, as a captured screen does during a rule wipe.
struct TScreens {
  TARGB8888 captured, scene, output;
  TScreens(int w, int h) {
    captured.SetSize(w, h);
    scene.SetSize(w, h);
    output.SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        captured.Bitmap()->Row(y)[x] = static_cast<uint32_t>((x + y) * 255 / (w + h)) << 24 |
                                       static_cast<uint32_t>(x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x80;
        scene.Bitmap()->Row(y)[x] = 0xFF000000u | static_cast<uint32_t>(y & 0xFF) << 16 | 0x4020;
      }
  }
};

void BM_CrossFade(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  TScreens s(w, h);
  int factor = 0;
  for (auto _ : state) {
    s.captured.CrossFade(&s.output, &s.scene, 0, 0, 0, 0, w, h, factor);
    factor = (factor + 1) & 0xFF;
    benchmark::DoNotOptimize(s.output.Bitmap()->Pixels());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}
BENCHMARK(BM_CrossFade)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_RuleBlend(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  TScreens s(w, h);
  int progress = 1;
  for (auto _ : state) {
    s.captured.RuleBlend(&s.output, &s.scene, 0, 0, 0, 0, w, h, progress, 3);
    progress = progress % 255 + 1;
    benchmark::DoNotOptimize(s.output.Bitmap()->Pixels());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}
BENCHMARK(BM_RuleBlend)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_CompositorFullFrame(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TARGB8888CellDraw draw;
  draw.SetSize(scene.width, scene.height);
  for (auto _ : state) {
    scene.Add(draw);
    draw.InvalidateAll();
    draw.RenderFrame(0, false, 0, 0, 1, 1, 65536);
    benchmark::DoNotOptimize(draw.ScreenImage->Bitmap()->Pixels());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{scene.width} * scene.height * 4);
}
BENCHMARK(BM_CompositorFullFrame)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

// A frame of the screen manager: 30 scene images of 160 x 160 that move and fade, updated,
// drawn and composed every frame; next to the compositor's full frame above.
void BM_ScreenManagerFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  CurrentSystemData.ScreenWidth = w;
  CurrentSystemData.ScreenHeight = h;
  TZelGraphic screen;
  TImageLib background;
  background.LoadFillRect(0, 0, w, h, 0xFF204060);
  background.Show();
  std::vector<std::unique_ptr<TImageLib>> images;
  for (int i = 0; i < 30; ++i) {
    auto image = std::make_unique<TImageLib>();
    image->LoadFillRect(0, 0, 160, 160, 0x80000000u | static_cast<uint32_t>(i * 0x0813F1));
    image->MoveTo(i * 37 % (w - 160), i * 53 % (h - 160), 10 + i, 100, 100, 0, 0);
    image->Show();
    images.push_back(std::move(image));
  }
  int frame = 0;
  for (auto _ : state) {
    if (frame % 60 == 0)
      for (size_t i = 0; i < images.size(); ++i) {
        TImageLib& image = *images[i];
        image.MoveTo((image.GetX(0) + 97) % (w - 160), (image.GetY(0) + 61) % (h - 160),
                     image.GetZ(), 100, 100, 0, 1000);
        image.FadeAlpha(frame / 60 % 2 ? 255 : 64, 1000);
      }
    ++frame;
    background.Update(255, 16);
    background.Draw(screen.Compositor.get(), 255, 0, 0, 1, 1, 0);
    for (auto& image : images) {
      image->Update(255, 16);
      image->Draw(screen.Compositor.get(), 255, 0, 0, 1, 1, 0);
    }
    screen.RenderScreen(false, 0, 0, 1, 1, 0xFFFF);
    benchmark::DoNotOptimize(screen.Compositor->ScreenImage->Bitmap()->Pixels());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}
BENCHMARK(BM_ScreenManagerFrame)->Args({1280, 720})->Unit(benchmark::kMicrosecond);

#ifdef ZEL_HAVE_PIXMAN
void PixmanBlend(benchmark::State& state, bool rule) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  TScreens s(w, h);
  std::vector<uint32_t> frame(s.captured.Bitmap()->Pixels(),
                              s.captured.Bitmap()->Pixels() + static_cast<size_t>(w) * h);
  for (uint32_t& p : frame) p |= 0xFF000000u;
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, frame.data(), w * 4);
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, s.scene.Bitmap()->Pixels(), w * 4);
  // Rows of an 8-bit image are padded to four bytes; both widths here are multiples of four.
  std::vector<uint8_t> weights(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < weights.size(); ++i)
    weights[i] = static_cast<uint8_t>(255 - (s.captured.Bitmap()->Pixels()[i] >> 24));
  const pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
  pixman_image_t* mask =
      rule ? pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(weights.data()), w)
           : pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dest, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(frame.data());
  }
  pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dest);
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}

void BM_PixmanCrossFade(benchmark::State& state) { PixmanBlend(state, false); }
void BM_PixmanRuleBlend(benchmark::State& state) { PixmanBlend(state, true); }
BENCHMARK(BM_PixmanCrossFade)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanRuleBlend)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"cross fade 800x600 (reference pixman OVER, solid mask)", "BM_CrossFade/800/600",
        "BM_PixmanCrossFade/800/600"},
       {"cross fade 1280x720", "BM_CrossFade/1280/720", "BM_PixmanCrossFade/1280/720"},
       {"rule blend 800x600 (reference pixman OVER, a8 mask)", "BM_RuleBlend/800/600",
        "BM_PixmanRuleBlend/800/600"},
       {"rule blend 1280x720", "BM_RuleBlend/1280/720", "BM_PixmanRuleBlend/1280/720"},
       {"cross fade 800x600 against the full frame", "BM_CrossFade/800/600",
        "BM_CompositorFullFrame/800/600"},
       {"cross fade 1280x720 against the full frame", "BM_CrossFade/1280/720",
        "BM_CompositorFullFrame/1280/720"},
       {"rule blend 800x600 against the full frame", "BM_RuleBlend/800/600",
        "BM_CompositorFullFrame/800/600"},
       {"rule blend 1280x720 against the full frame", "BM_RuleBlend/1280/720",
        "BM_CompositorFullFrame/1280/720"}});
}
