// Playing a 30-layer animation per frame (clocks, events, interpolation, hit pass and draw
// commands), alone and with the compositor drawing the frame, next to the same quads handed to
// the compositor directly (recorded from the animation, so both sides draw the same pictures).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchRatios.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/anim/AnimationBMP.h"
#include "tools/AbmpWriter.h"

namespace zel {
namespace {

// Layer 0 is the background, and layers 1 to 29 are sprites.
constexpr int kLayers = 30;
constexpr int kFrames = 512;  // 8 s: every layer runs its whole loop at least twice
// At 16 ms per frame, 512 frames cover 8192 ms.
constexpr double kFrameMs = 16;

Bytes SpriteBmp(int size, int seed) {
  TARGB8888 image;
  image.SetSize(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - size / 2.0, y - size / 2.0);
      // Alpha falls by 4 per pixel from the centre and is 0 outside the radius. The clamp below
      // keeps it from going negative.
      const int a = d > size / 2.0 ? 0 : static_cast<int>(255 - d * 4);
      // Red comes from the seed and green and blue from x and y, so each sprite and pixel differs.
      image.Bitmap()->Row(y)[x] = static_cast<uint32_t>(std::max(a, 0)) << 24 |
                                  static_cast<uint32_t>((seed * 53) & 0xFF) << 16 | x << 8 | y;
    }
  TMemoryStream s;
  image.SaveBmpToStream(&s);
  return s.TakeData();
}

// A background picture and 29 sprites moving, fading, zooming and turning on loops.
Bytes SceneFile() {
  abmp::File f;
  f.width = 800;
  f.height = 600;
  abmp::Motion m;
  for (int l = 0; l < kLayers; ++l) {
    abmp::Layer layer;
    layer.name = "L" + std::to_string(l);
    for (int k = 0; k < 3; ++k) {
      AbmpKeyframe key;
      // Keys fall at 0, P and 2P with P = 900 + 37 × layer. The slowest layer, 29, ends its loop
      // at 3946 ms, so it runs at least twice in 8192 ms.
      key.Time = k * (900 + l * 37);
      key.Blend = 1;
      if (l == 0) {
        key.Kind = 2;
      } else {
        // Every third sprite layer uses kind 4, and the others use kind 2.
        key.Kind = static_cast<uint8_t>(l % 3 == 0 ? 4 : 2);
        key.Image1 = static_cast<uint8_t>(1 + l % 4);
        // The modulo keeps X below 700 and Y below 500.
        key.X = static_cast<int16_t>((l * 97 + k * 180) % 700);
        key.Y = static_cast<int16_t>((l * 61 + k * 120) % 500);
        key.Width = key.Height = static_cast<int16_t>(80 + 40 * k);
        // Only every fifth layer turns, by 45 per key.
        key.Rotation = static_cast<int16_t>(l % 5 == 0 ? k * 45 : 0);
        // Alpha falls from 255 to 195 to 135 over the three keys.
        key.Alpha = static_cast<uint8_t>(255 - k * 60);
        key.PosCurve = static_cast<uint8_t>(1 + l % 5);
        key.ColourCurve = 1;
        key.PosAnchor = 4;
      }
      if (k == 2) {
        key.Event = 1;  // loop
        key.Param[0] = 0;
      }
      layer.keys.push_back(key);
    }
    m.layers.push_back(layer);
  }
  f.motions.push_back(m);
  abmp::Item bg;
  bg.displayName = "bg";
  bg.data = SpriteBmp(1, 0);
  {
    TARGB8888 image;
    image.SetSize(800, 600);
    // A colour gradient across the 800x600 background.
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        image.Bitmap()->Row(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / 800) << 16 |
                                    (y * 255 / 600) << 8 | 0x40;
    TMemoryStream s;
    image.SaveBmpToStream(&s);
    bg.data = s.TakeData();
  }
  f.images.push_back(bg);
  // Four sprite pictures follow the background in the image list.
  for (int i = 0; i < 4; ++i) {
    abmp::Item it;
    it.displayName = "sprite" + std::to_string(i);
    it.data = SpriteBmp(96, i);
    f.images.push_back(it);
  }
  return abmp::Write(f);
}

struct TScene {
  TAnimationBMP anim;
  TARGB8888CellDraw draw;
  // The commands the animation made for each frame of one cycle.
  std::vector<std::vector<TDrawCommand>> recorded;

  int frame = 0;

  // Plays one cycle of 512 frames and stores each frame's commands. Clearing after each frame
  // keeps the recordings from piling up.
  TScene() {
    TMemoryStream s(SceneFile());
    anim.LoadAnimation(&s, "bench\\scene.b");
    draw.SetSize(800, 600);
    for (int f = 0; f < kFrames; ++f) {
      Play();
      recorded.emplace_back(draw.Commands.begin(), draw.Commands.begin() + draw.CommandCount);
      draw.ClearCommands();
    }
  }

  // One frame of the animation; both sides run the same recorded cycle of frames.
  void Play() {
    // The motion restarts at frames 0, 512 and so on, so every cycle repeats the recorded one.
    if (frame++ % kFrames == 0) anim.SetMotion(0);
    anim.Advance(kFrameMs, false, nullptr);
    anim.Draw(&draw, 255, 0, 0, 0, -1, 0xFFFFFF, 0, 1, 1, 0, 0);
  }

  void AddRecorded(int frame) {
    // The frame number wraps into the recorded cycle.
    for (const TDrawCommand& c : recorded[static_cast<size_t>(frame % kFrames)])
      draw.AddImageQuad(c.Geometry, c.ImageA, c.SortKey / 256.0, c.TimeA, c.Opacity,
                        static_cast<uint32_t>(c.AddColour), static_cast<uint32_t>(c.MultiplyColour),
                        c.Mode);
  }
};

// Built on first use, before any timing loop starts, so scene loading and recording are not timed.
TScene& Scene() {
  static TScene scene;
  return scene;
}

void BM_AnimationPlay(benchmark::State& state) {
  TScene& s = Scene();
  // Restarting at frame 0 makes the played frames line up with the recorded ones.
  s.frame = 0;
  for (auto _ : state) {
    s.Play();
    // Keeps the command count observable so the frame's work is not optimised away. Clearing stops
    // commands from growing across iterations.
    benchmark::DoNotOptimize(s.draw.CommandCount);
    s.draw.ClearCommands();
  }
}
BENCHMARK(BM_AnimationPlay)->Unit(benchmark::kMicrosecond);

void BM_DirectQuads(benchmark::State& state) {
  TScene& s = Scene();
  int frame = 0;
  for (auto _ : state) {
    s.AddRecorded(frame++);
    benchmark::DoNotOptimize(s.draw.CommandCount);
    s.draw.ClearCommands();
  }
}
BENCHMARK(BM_DirectQuads)->Unit(benchmark::kMicrosecond);

void BM_AnimationFrame(benchmark::State& state) {
  TScene& s = Scene();
  s.frame = 0;
  for (auto _ : state) {
    s.Play();
    s.draw.RenderFrame(0, false, 0, 0, 1, 1, 70000);
  }
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMicrosecond);

void BM_DirectFrame(benchmark::State& state) {
  TScene& s = Scene();
  int frame = 0;
  for (auto _ : state) {
    s.AddRecorded(frame++);
    s.draw.RenderFrame(0, false, 0, 0, 1, 1, 70000);
  }
}
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  // Each row pairs an animation benchmark with its direct-quad counterpart.
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"30-layer animation: clocks, hit pass, draw commands", "BM_AnimationPlay",
        "BM_DirectQuads"},
       {"30-layer animation frame 800x600, composited", "BM_AnimationFrame", "BM_DirectFrame"}});
}
