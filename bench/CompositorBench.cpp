// The compositor's paths against pixman doing the same work (full frames with plain and faded
// sprites, a half-transparent colour fill, a rule wipe), band skipping on an unchanged frame,
// and the surface copies: the 32-bit copy against a plain memory copy of the same bytes, the
// 16-bit conversion against pixman converting the same pixels. The closing tables put each path
// next to its reference, and the copies' memory traffic next to memcpy's bandwidth.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchRatios.h"
#include "bench/BenchScene.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "platform/FrameSurface.h"

#ifdef ZEL_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace zel {
namespace {

// Times the project's full frame: the scene's background and 20 sprites are added and rendered
// from scratch each iteration, at the screen size and sprite opacity taken from the three
// arguments.
void BM_FullRecomposition(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TARGB8888CellDraw draw;
  draw.SetSize(scene.width, scene.height);
  // A zero third argument falls back to opaque sprites; the registered runs pass 255 or 128.
  const int opacity = state.range(2) ? static_cast<int>(state.range(2)) : 255;
  for (auto _ : state) {
    scene.Add(draw, opacity);
    // Marking the whole screen invalid before rendering makes each iteration a full recomposition;
    // BM_UnchangedFrame leaves this call out to time the unchanged case.
    draw.InvalidateAll();
    draw.RenderFrame(0, false, 0, 0, 1, 1, 65536);
    benchmark::DoNotOptimize(draw.ScreenImage->Bitmap()->Pixels());
  }
  // Each iteration is one frame, and its bytes are one 32-bit write of the screen, e.g. 1280 x 720
  // x 4 = 3,686,400 per frame.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t{scene.width} * scene.height * 4);
}
BENCHMARK(BM_FullRecomposition)
    ->Args({800, 600, 255})
    ->Args({1280, 720, 255})
    ->Args({1280, 720, 128})
    ->Unit(benchmark::kMicrosecond);

// A half-transparent colour over the whole screen (mode 2, alpha 128).
void BM_ColourFill(benchmark::State& state) {
  // The screen is filled only once. The blend runs over the same pixels every iteration, so later
  // iterations blend over earlier results rather than over the first fill.
  TARGB8888 screen;
  screen.SetSize(1280, 720);
  screen.FillRect(0, 0, 1280, 720, 0xFF336699u);
  for (auto _ : state) {
    screen.FillRectBlend(0x80204060u, 2, 0, 0, 1280, 720, 0, 1024);
    benchmark::DoNotOptimize(screen.Bitmap()->Pixels());
  }
}
BENCHMARK(BM_ColourFill)->Unit(benchmark::kMicrosecond);

// A picture whose alpha bytes carry a diagonal rule, wiped over the whole screen half-way.
void MakeRulePicture(TARGB8888& picture, int w, int h) {
  // Alpha rises with x + y, from 0 at the top-left to 254 at the bottom-right of 1280 x 720 (1998
  // x 255 / 2000); red and green carry the low bytes of x and y.
  picture.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      picture.Bitmap()->Row(y)[x] = static_cast<uint32_t>((x + y) * 255 / (w + h)) << 24 |
                                     static_cast<uint32_t>(x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x80;
}

void BM_RuleWipe(benchmark::State& state) {
  TARGB8888 screen, picture;
  screen.SetSize(1280, 720);
  screen.FillRect(0, 0, 1280, 720, 0xFF336699u);
  MakeRulePicture(picture, 1280, 720);
  for (auto _ : state) {
    // The wipe writes into the screen, so each iteration starts from the previous iteration's
    // result.
    picture.RuleWipeTo(&screen, 0, 0, 0, 0, 1280, 720, 0, 0, 128, 2, 0, 0, 1024);
    benchmark::DoNotOptimize(screen.Bitmap()->Pixels());
  }
}
BENCHMARK(BM_RuleWipe)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& state) {
  TScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TARGB8888CellDraw draw;
  draw.SetSize(scene.width, scene.height);
  // Four frames rendered before timing leave the draw holding the scene it will see again. The
  // timed loop re-adds the same layers without invalidating, so it measures the path where nothing
  // changed.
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
  // Pixman reference for BM_FullRecomposition: the same scene, drawn into its own destination
  // buffer, which SRC overwrites each iteration before the sprites go on.
  TScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int w = scene.width, h = scene.height;
  std::vector<uint32_t> destPixels(static_cast<size_t>(w) * h);
  pixman_image_t* dest =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, destPixels.data(), w * 4);
  // bg wraps the scene's own background pixels without copying them, so scene must outlive bg.
  pixman_image_t* bg = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                                scene.background.Bitmap()->Pixels(), w * 4);
  std::vector<std::vector<uint32_t>> premultiplied;
  std::vector<pixman_image_t*> sprites;
  for (const auto& s : scene.sprites) {
    std::vector<uint32_t> p(s->Bitmap()->Pixels(),
                            s->Bitmap()->Pixels() + kSpriteSize * kSpriteSize);
    // Premultiplies with rounding to nearest: c = 200, a = 64 gives (12800 + 127) / 255 = 50. A
    // zero alpha zeroes all three channels.
    for (uint32_t& v : p) {
      const uint32_t a = v >> 24;
      auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
      v = a << 24 | mul((v >> 16) & 0xFF) << 16 | mul((v >> 8) & 0xFF) << 8 | mul(v & 0xFF);
    }
    // Moving each buffer into premultiplied keeps its heap storage, so the pointer handed to
    // pixman stays valid even when the outer vector grows.
    premultiplied.push_back(std::move(p));
    sprites.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kSpriteSize, kSpriteSize,
                                               premultiplied.back().data(), kSpriteSize * 4));
  }
  // Faded sprites: a solid mask of the opacity.
  pixman_image_t* mask = nullptr;
  // A mask is built only for opacities other than 0 and 255; without a mask, OVER composites the
  // sprites unfaded. Multiplying by 0x101 widens 8 bits to pixman's 16, e.g. 128 becomes 0x8080.
  if (state.range(2) && state.range(2) != 255) {
    const uint16_t m = static_cast<uint16_t>(state.range(2) * 0x101);
    const pixman_color_t c = {m, m, m, m};
    mask = pixman_image_create_solid_fill(&c);
  }
  for (auto _ : state) {
    // SRC replaces the whole destination with the opaque background, so every iteration draws the
    // sprites over a fresh background.
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
    for (int i = 0; i < kSprites; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, sprites[static_cast<size_t>(i)], mask, dest, 0,
                               0, 0, 0, scene.positions[static_cast<size_t>(i)].first,
                               scene.positions[static_cast<size_t>(i)].second, kSpriteSize,
                               kSpriteSize);
    benchmark::DoNotOptimize(destPixels.data());
  }
  for (pixman_image_t* s : sprites) pixman_image_unref(s);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(bg);
  pixman_image_unref(dest);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
}
BENCHMARK(BM_PixmanOver)
    ->Args({800, 600, 255})
    ->Args({1280, 720, 255})
    ->Args({1280, 720, 128})
    ->Unit(benchmark::kMicrosecond);

void BM_PixmanSolidOver(benchmark::State& state) {
  // A solid OVER on an opaque screen, the reference for BM_ColourFill; as there, repeated
  // iterations blend over the previous result.
  std::vector<uint32_t> pixels(1280 * 720, 0xFF336699u);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, pixels.data(), 1280 * 4);
  // 0x80204060 premultiplied.
  const pixman_color_t c = {0x1010, 0x2020, 0x3030, 0x8080};
  // Scaling each colour byte of 0x80204060 by 128 / 255 gives 0x10, 0x20 and 0x30, and multiplying
  // each byte by 0x101 fills pixman's 16-bit red, green, blue and alpha.
  pixman_image_t* solid = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dest, 0, 0, 0, 0, 0, 0, 1280, 720);
    benchmark::DoNotOptimize(pixels.data());
  }
  pixman_image_unref(solid);
  pixman_image_unref(dest);
}
BENCHMARK(BM_PixmanSolidOver)->Unit(benchmark::kMicrosecond);

// The picture OVER the screen through an 8-bit mask holding the wipe's weights.
void BM_PixmanMaskedOver(benchmark::State& state) {
  std::vector<uint32_t> pixels(1280 * 720, 0xFF336699u);
  TARGB8888 picture;
  MakeRulePicture(picture, 1280, 720);
  // The picture's pixels are copied and forced opaque, while its alpha bytes (the rule) move into
  // a separate one-byte-per-pixel mask that weights the OVER.
  std::vector<uint32_t> source(picture.Bitmap()->Pixels(), picture.Bitmap()->Pixels() + 1280 * 720);
  for (uint32_t& p : source) p |= 0xFF000000u;
  std::vector<uint8_t> maskBytes(1280 * 720);
  for (size_t i = 0; i < maskBytes.size(); ++i) maskBytes[i] = static_cast<uint8_t>(picture.Bitmap()->Pixels()[i] >> 24);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, pixels.data(), 1280 * 4);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, source.data(), 1280 * 4);
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, 1280, 720,
                                                  reinterpret_cast<uint32_t*>(maskBytes.data()), 1280);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dest, 0, 0, 0, 0, 0, 0, 1280, 720);
    benchmark::DoNotOptimize(pixels.data());
  }
  pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dest);
}
BENCHMARK(BM_PixmanMaskedOver)->Unit(benchmark::kMicrosecond);
#endif

// A frame surface over a heap buffer. Locking hands out the stored description with bits pointing
// at mem, and unlocking, presenting and copying do nothing, so BM_SurfaceCopy times only the copy
// or conversion into memory.
class TMemorySurface : public TFrameSurface {
 public:
  // One row is w x bpp / 8 bytes, e.g. 800 x 16 / 8 = 1600, and the buffer at 16 bits is 800 x 600
  // x 2 = 960,000 bytes.
  TMemorySurface(int w, int h, int bpp, uint32_t green) : mem(static_cast<size_t>(w) * h * bpp / 8) {
    desc = {w, h, w * bpp / 8, bpp, green, nullptr};
  }
  // desc keeps a null pointer; each lock fills in the buffer's address, and the lock never fails.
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

// Bytes read and written per pixel: a 32-bit copy reads 4 and writes 4, the 16-bit conversion
// reads 4 and writes 2.
constexpr int64_t TrafficPerPixel(int bpp) { return 4 + bpp / 8; }

void BM_SurfaceCopy(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  TARGB8888 frame;
  frame.SetSize(800, 600);
  frame.FillRect(0, 0, 800, 600, 0xFF336699u);
  // 0x07E0 is the green mask of a 5-6-5 pixel; the same value is passed at both depths.
  TMemorySurface surface(800, 600, bpp, 0x07E0);
  for (auto _ : state) {
    frame.CopyToSurface(&surface, 0, 0, 0, 0, 800, 600);
    benchmark::DoNotOptimize(surface.mem.data());
  }
  // Traffic per frame is 800 x 600 x 8 = 3,840,000 bytes at 32 bits and 800 x 600 x 6 = 2,880,000
  // at 16, matching main's traffic rows.
  state.SetBytesProcessed(state.iterations() * 800 * 600 * TrafficPerPixel(bpp));
}
BENCHMARK(BM_SurfaceCopy)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t pixels = static_cast<size_t>(state.range(0) * state.range(1));
  std::vector<uint32_t> a(pixels, 0xFF336699u), b(pixels);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
  }
  // 8 bytes per pixel, because memcpy reads 4 and writes 4; this is the same count as
  // TrafficPerPixel(32).
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels) * 8);
}
BENCHMARK(BM_MemcpyFrame)->Args({800, 600})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

#ifdef ZEL_HAVE_PIXMAN
// pixman converting the same opaque frame to r5g6b5 (the same truncation of each channel).
void BM_PixmanTo565(benchmark::State& state) {
  std::vector<uint32_t> source(800 * 600, 0xFF336699u);
  std::vector<uint16_t> dest(800 * 600);
  // x8r8g8b8 tells pixman to ignore the alpha byte, so the source counts as opaque, like the
  // compositor's frame.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, 800, 600, source.data(), 800 * 4);
  pixman_image_t* dst = pixman_image_create_bits(
      PIXMAN_r5g6b5, 800, 600, reinterpret_cast<uint32_t*>(dest.data()), 800 * 2);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 800, 600);
    benchmark::DoNotOptimize(dest.data());
  }
  pixman_image_unref(dst);
  pixman_image_unref(src);
  // Counts 4 bytes read and 2 written per pixel, the same 2,880,000 bytes per frame as
  // BM_SurfaceCopy/16.
  state.SetBytesProcessed(state.iterations() * 800 * 600 * TrafficPerPixel(16));
}
BENCHMARK(BM_PixmanTo565)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  // Each row names two runs by their exact benchmark names, arguments included. A name that never
  // ran prints dashes in place of times, as every pixman run does when pixman is not built in.
  // Traffic rows give bytes per iteration, e.g. 800 x 600 x 8.0 = 3,840,000 for a 32-bit copy.
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"full frame 1280x720, background + 20 alpha sprites", "BM_FullRecomposition/1280/720/255",
        "BM_PixmanOver/1280/720/255"},
       {"the same 20 sprites at opacity 128", "BM_FullRecomposition/1280/720/128",
        "BM_PixmanOver/1280/720/128"},
       {"full-screen 50 % colour fill 1280x720", "BM_ColourFill", "BM_PixmanSolidOver"},
       {"full-screen rule wipe 1280x720", "BM_RuleWipe", "BM_PixmanMaskedOver"},
       {"16-bit surface conversion 800x600 (pixman SRC to r5g6b5)", "BM_SurfaceCopy/16",
        "BM_PixmanTo565"},
       {"32-bit surface copy 800x600 (reference memcpy)", "BM_SurfaceCopy/32",
        "BM_MemcpyFrame/800/600"}},
      {{"32-bit surface copy 800x600", "BM_SurfaceCopy/32", 800 * 600 * 8.0},
       {"16-bit surface conversion 800x600", "BM_SurfaceCopy/16", 800 * 600 * 6.0},
       {"pixman SRC to r5g6b5 800x600", "BM_PixmanTo565", 800 * 600 * 6.0},
       {"memcpy 800x600x4", "BM_MemcpyFrame/800/600", 800 * 600 * 8.0},
       {"memcpy 1280x720x4 (a full frame's background)", "BM_MemcpyFrame/1280/720",
        1280 * 720 * 8.0}});
}
