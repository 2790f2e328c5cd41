// The labelled plates the build draws for the demo's screens, in both editions, drawn as the
// engine draws them: every label stands clear of its plate's frame in every state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

uint32_t Rgb(const TARGB8888& image, int x, int y) { return image.Bitmap()->Row(y)[x] & 0xFFFFFFu; }

// True when any of the three colour bytes differs by more than by; alpha is ignored. For example,
// 0x102030 and 0x102050 differ by 32 in the low byte, so with by = 24 the result is true.
bool Differs(uint32_t a, uint32_t b, int by) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > by)
      return true;
  return false;
}

// The gaps between the label's ink and the plate's frame (left, right, top, bottom); the frame
// is the border around the picture in its corner's colour, the ground is the colour inside it.
std::vector<int> LabelGaps(const TARGB8888& plate) {
  // The border is measured along the diagonal from the top-left corner.
  const int w = plate.GetWidth(), h = plate.GetHeight();
  const uint32_t frame = Rgb(plate, 0, 0);
  int border = 0;
  while (border < std::min(w, h) / 2 && Rgb(plate, border, border) == frame) ++border;
  // The ground is the first diagonal pixel that does not match the frame colour.
  const uint32_t ground = Rgb(plate, border, border);
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = border; y < h - border; ++y)
    for (int x = border; x < w - border; ++x)
      if (Differs(Rgb(plate, x, y), ground, 24)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // When no ink is found the result is empty, which the caller's check of four gaps turns into a
  // failure.
  if (right < 0) return {};
  // For example, w = 100, border 2 and ink in columns 10..80 give a left gap of 8 and a right gap
  // of 100 − 2 − 1 − 80 = 17.
  return {left - border, w - border - 1 - right, top - border, h - border - 1 - bottom};
}

// A state of a button's animation drawn alone.
bool DrawMotion(const fs::path& file, const std::string& motion, TARGB8888CellDraw& cd) {
  Bytes bytes;
  if (!ReadWholeFile(file, bytes)) return false;
  TMemoryStream stream(bytes.data(), bytes.size());
  TAnimationBMP anim;
  // Any failure (reading the file, loading it, or finding the motion) returns false, and the
  // caller asserts on it.
  if (!anim.LoadAnimation(&stream, file.filename().string())) return false;
  const int32_t index = anim.FindMotion(motion);
  if (index < 0) return false;
  anim.SetMotion(index);
  // Advancing by 0 ms moves no time before drawing the selected motion.
  anim.Advance(0, false, nullptr);
  // The screen is sized to the animation itself, so the plate's frame lies on the screen image's
  // edges where LabelGaps looks for it.
  cd.SetSize(anim.Data()->Width, anim.Data()->Height);
  anim.Draw(&cd, 255, 0, 0, 0, -1, 0xFFFFFF, 0, 1, 1, 0, 0);
  cd.RenderFrame(0, false, 0, 0, 1, 1, 70000);
  return true;
}

TEST(DemoScreens, LabelsStandClearOfTheirFrames) {
  const struct {
    const char* edition;
    fs::path stage;
  } editions[] = {{"Japanese", ZEL_TEST_DEMO_STAGE_DIR}, {"Chinese", ZEL_TEST_DEMO_STAGE_DIR "-chs"}};
  const struct {
    const char* file;
    std::vector<const char*> motions;
  } buttons[] = {
      {"System/Menu/button0.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/Menu/button1.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/Menu/button2.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/Menu/button3.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/Menu/button4.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/Menu/button5.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/Menu/button6.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/FileSelect/page1.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/FileSelect/page2.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/FileSelect/quicksave.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/FileSelect/quickload.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/FileSelect/delete.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/FileSelect/back.b", {"*OffMouse", "*OnMouseDown", "*OnLock"}},
      {"System/ui/saved.b", {"*OnQuickSave", "*OnSave"}},
  };
  // Labels must keep 3 pixels from the side frame and 2 from the top and bottom.
  constexpr int kSideGap = 3, kEdgeGap = 2;
  for (const auto& e : editions) {
    for (const auto& b : buttons) {
      for (const char* motion : b.motions) {
        SCOPED_TRACE(std::string(e.edition) + " " + b.file + " " + motion);
        TARGB8888CellDraw cd;
        // A new drawer each pass means no pixels from an earlier state remain.
        ASSERT_TRUE(DrawMotion(e.stage / b.file, motion, cd));
        const std::vector<int> gaps = LabelGaps(*cd.ScreenImage);
        ASSERT_EQ(gaps.size(), 4u) << "a label is drawn";
        EXPECT_GE(gaps[0], kSideGap) << "left";
        EXPECT_GE(gaps[1], kSideGap) << "right";
        EXPECT_GE(gaps[2], kEdgeGap) << "top";
        EXPECT_GE(gaps[3], kEdgeGap) << "bottom";
      }
    }
    // The empty slot's picture.
    SCOPED_TRACE(std::string(e.edition) + " nodata.png");
    Bytes png;
    ASSERT_TRUE(ReadWholeFile(e.stage / "System/FileSelect/nodata.png", png));
    TMemoryStream stream(png.data(), png.size());
    TARGB8888 plate;
    ASSERT_TRUE(plate.LoadPngFromStream(&stream));
    const std::vector<int> gaps = LabelGaps(plate);
    ASSERT_EQ(gaps.size(), 4u);
    // The empty slot's picture is held only to the smaller limit, 2, on all four sides.
    EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), kEdgeGap);
  }
}

}  // namespace
}  // namespace zel
