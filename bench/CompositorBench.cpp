// The compositor against pixman compositing the same layers, band skipping on an unchanged
// frame, and the surface copies against a plain memory copy of the same bytes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/ARGB8888CellDrawLib.h"
#include "engine/graphics/ARGB8888Lib.h"
#include "platform/FrameSurface.h"

#ifdef ZEL_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace zel {
namespace {

constexpr int kSprites = 20;
constexpr int kSpriteSize = 160;

struct TScene {
  int width, height;
  TARGB8888 background;
  std::vector<std::unique_ptr<TARGB8888>> sprites;
  std::vector<std::pair<int, int>> positions;

  TScene(int w, int h) : width(w), height(h) {
    background.SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        background.Bitmap()->Row(y)[x] =
            0xFF000000u | static_cast<uint32_t>(x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
    background.UpdateHasAlpha();
    for (int i = 0; i < kSprites; ++i) {
      auto s = std::make_unique<TARGB8888>();
      s->SetSize(kSpriteSize, kSpriteSize);
      for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x) {
          const double d = std::hypot(x - kSpriteSize / 2.0, y - kSpriteSize / 2.0);
          const int a = d > kSpriteSize / 2.0 ? 0 : static_cast<int>(255 - d * 3);
          s->Bitmap()->Row(y)[x] = static_cast<uint32_t>(std::max(a, 0)) << 24 |
                                   static_cast<uint32_t>((i * 37) & 0xFF) << 16 | x << 8 | y;
        }
      s->UpdateHasAlpha();
      sprites.push_back(std::move(s));
      positions.push_back({(i * 173) % (w - kSpriteSize), (i * 97) % (h - kSpriteSize)});
    }
  }

  void Add(TARGB8888CellDraw& draw) {
    draw.AddImage(&background, 0, 0, 0, 0, 0, width, height, 0, 0, 255, 0, 0xFFFFFF, 2);
    for (int i = 0; i < kSprites; ++i)
      draw.AddImage(sprites[static_cast<size_t>(i)].get(), 0, positions[static_cast<size_t>(i)].first,
                    positions[static_cast<size_t>(i)].second, 0, 0, kSpriteSize, kSpriteSize, 1 + i,
                    0, 255, 0, 0xFFFFFF, 2);
  }
};

void BM_FullRecomposition(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TARGB8888CellDraw draw;
  draw.SetSize(scene.width, scene.height);
  for (auto _ : state) {
    scene.Add(draw);
    draw.InvalidateAll();
    draw.RenderFrame(0, false, 0, 0, 1, 1, 65536);
    benchmark::DoNotOptimize(draw.ScreenImage->Bitmap()->Pixels());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t{scene.width} * scene.height * 4);
}
BENCHMARK(BM_FullRecomposition)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TARGB8888CellDraw draw;
  draw.SetSize(scene.width, scene.height);
  for (int i = 0; i < 4; ++i) {
    scene.Add(draw);
    draw.RenderFrame(0, false, 0, 0, 1, 1, 65536);
  }
  for (auto _ : state) {
    scene.Add(draw);
    draw.RenderFrame(0, false, 0, 0, 1, 1, 65536);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnchangedFrame)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

#ifdef ZEL_HAVE_PIXMAN
// The same layers with pixman: the opaque background copied, the sprites composited OVER
// (pixman works on premultiplied pixels, so the sprites are premultiplied once beforehand).
void BM_PixmanOver(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int w = scene.width, h = scene.height;
  std::vector<uint32_t> destPixels(static_cast<size_t>(w) * h);
  pixman_image_t* dest =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, destPixels.data(), w * 4);
  pixman_image_t* bg = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                                scene.background.Bitmap()->Pixels(), w * 4);
  std::vector<std::vector<uint32_t>> premultiplied;
  std::vector<pixman_image_t*> sprites;
  for (const auto& s : scene.sprites) {
    std::vector<uint32_t> p(s->Bitmap()->Pixels(),
                            s->Bitmap()->Pixels() + kSpriteSize * kSpriteSize);
    for (uint32_t& v : p) {
      const uint32_t a = v >> 24;
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      v = a << 24 | mul((v >> 16) & 0xFF) << 16 | mul((v >> 8) & 0xFF) << 8 | mul(v & 0xFF);
    }
    premultiplied.push_back(std::move(p));
    sprites.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kSpriteSize, kSpriteSize,
                                               premultiplied.back().data(), kSpriteSize * 4));
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
    for (int i = 0; i < kSprites; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, sprites[static_cast<size_t>(i)], nullptr, dest, 0,
                               0, 0, 0, scene.positions[static_cast<size_t>(i)].first,
                               scene.positions[static_cast<size_t>(i)].second, kSpriteSize,
                               kSpriteSize);
    benchmark::DoNotOptimize(destPixels.data());
  }
  for (pixman_image_t* s : sprites) pixman_image_unref(s);
  pixman_image_unref(bg);
  pixman_image_unref(dest);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}
BENCHMARK(BM_PixmanOver)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
#endif

class TMemorySurface : public TFrameSurface {
 public:
  TMemorySurface(int w, int h, int bpp, uint32_t green) : mem(static_cast<size_t>(w) * h * bpp / 8) {
    desc = {w, h, w * bpp / 8, bpp, green, nullptr};
  }
  bool LockSurface(TSurfaceDesc& d) override {
    d = desc;
    d.bits = mem.data();
    return true;
  }
  void UnlockSurface() override {}
  void PresentRects(const std::vector<TFrameRect>&) override {}
  void CopyPixels(int32_t, int32_t, const uint32_t*, int32_t, int32_t, int32_t) override {}
  TSurfaceDesc desc;
  std::vector<uint8_t> mem;
};

void BM_SurfaceCopy(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  TARGB8888 frame;
  frame.SetSize(800, 600);
  frame.FillRect(0, 0, 800, 600, 0xFF336699u);
  TMemorySurface surface(800, 600, bpp, 0x07E0);
  for (auto _ : state) {
    frame.CopyToSurface(&surface, 0, 0, 0, 0, 800, 600);
    benchmark::DoNotOptimize(surface.mem.data());
  }
  state.SetBytesProcessed(state.iterations() * 800 * 600 * 4);
}
BENCHMARK(BM_SurfaceCopy)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint32_t> a(800 * 600, 0xFF336699u), b(800 * 600);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * 800 * 600 * 4);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
