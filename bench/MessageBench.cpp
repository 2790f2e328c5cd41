// The text window each frame: a full page typed in one frame, and a frame holding the window,
// two caption buttons and a scroll bar (without pictures: it adds its calls, not pixels) over the
// background scene, each next to the compositor's full frame of the same scene alone, in one
// interleaved run with the ratio table of the other benchmarks.

#include <benchmark/benchmark.h>

#include "bench/BenchRatios.h"
#include "bench/BenchScene.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/scene/ZelMessageLib.h"
#include "engine/scene/ZelScrollBarLib.h"
#include "engine/shell/SystemData.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

std::string Page() {
  return *FromUtf8(
      "ようこそ、ゼルヴァリンの世界へ。物語はここから始まります。文字はひとつずつ現れ、行の"
      "終わりでは句読点が行頭に来ないように折り返します。クリックで次のページへ進みます。",
      "CP932");
}

struct TWindowScene {
  TScene scene{800, 600};
  TMessageLib window{nullptr, nullptr};
  TButtonLib yes{nullptr}, no{nullptr};
  TImageScrollBar bar{nullptr};
  TWindowScene() {
    InitFontSlots();
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    window.SetTextRect(40, 420, 760, 590);
    window.DefaultDelay = 0;
    window.Show();
    for (TButtonLib* b : {&yes, &no}) {
      b->SetTextRect(0, 0, 200, 40);
      b->Show();
    }
    yes.AddText("Yes");
    no.AddText("No");
    yes.MoveTo(100, 300, 20, 100, 100, 0, 0);
    no.MoveTo(500, 300, 20, 100, 100, 0, 0);
  }
};

// A full page typed, clearing the page before, in one frame's update.
void BM_TypeFullPagePerFrame(benchmark::State& state) {
  TWindowScene s;
  const std::string page = Page();
  for (auto _ : state) {
    s.window.ClearMessage();
    s.window.AddText(page);
    s.window.Update(-1, 16);
    benchmark::DoNotOptimize(s.window.TextSurface().Bitmap()->Pixels());
  }
}
BENCHMARK(BM_TypeFullPagePerFrame)->Unit(benchmark::kMicrosecond);

// One frame with the window (its text changed this frame), two buttons and a bar over the scene.
void BM_FrameWithWindow(benchmark::State& state) {
  TWindowScene s;
  s.window.AddText(Page());
  TARGB8888CellDraw draw;
  draw.SetSize(800, 600);
  for (auto _ : state) {
    draw.ClearCommands();
    s.scene.Add(draw);
    s.window.TextSurface().NewSerial();
    s.window.Draw(&draw, -1, 0, 0, 1, 1, 0);
    s.yes.Draw(&draw, -1, 0, 0, 1, 1, 0);
    s.no.Draw(&draw, -1, 0, 0, 1, 1, 0);
    s.bar.Draw(&draw, -1, 0, 0, 1, 1, 0);
    draw.RenderFrame(0xFF000000, false, 0, 0, 1, 1, 65536);
    draw.InvalidateAll();
    benchmark::DoNotOptimize(draw.ScreenImage->Bitmap()->Pixels());
  }
}
BENCHMARK(BM_FrameWithWindow)->Unit(benchmark::kMicrosecond);

// The reference: the compositor's full frame of the same scene without the window.
void BM_CompositorFullFrame(benchmark::State& state) {
  TWindowScene s;
  TARGB8888CellDraw draw;
  draw.SetSize(800, 600);
  for (auto _ : state) {
    draw.ClearCommands();
    s.scene.Add(draw);
    draw.RenderFrame(0xFF000000, false, 0, 0, 1, 1, 65536);
    draw.InvalidateAll();
    benchmark::DoNotOptimize(draw.ScreenImage->Bitmap()->Pixels());
  }
}
BENCHMARK(BM_CompositorFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
  return zel::bench::RunWithRatios(
      argc, argv,
      {{"frame with text window, 2 buttons, bar (reference: the scene alone)",
        "BM_FrameWithWindow", "BM_CompositorFullFrame"},
       {"a full page typed in one frame's update (same reference)", "BM_TypeFullPagePerFrame",
        "BM_CompositorFullFrame"}});
}
