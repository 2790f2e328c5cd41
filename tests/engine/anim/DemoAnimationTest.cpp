#include <gtest/gtest.h>

#include <filesystem>

#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/raster/ImageFixtures.h"
#include "engine/shell/GameFiles.h"
#include "platform/EngineFolder.h"
#include "tools/DemoAnimation.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

TEST(DemoAnimation, FileIsWhatTheGeneratorWrites) {
  Bytes shipped;
  ASSERT_TRUE(ReadWholeFile(fs::path(ZEL_TEST_DEMO_DIR) / "System" / "anim" / "demo.b", shipped));
  // Regenerate with: build/tools/make-demo-animation demo/game
  EXPECT_TRUE(shipped == abmp::DemoAnimation());
  Bytes png, track;
  ASSERT_TRUE(ReadWholeFile(fs::path(ZEL_TEST_DEMO_DIR) / "System" / "ui" / "track.png", png));
  ASSERT_TRUE(ReadWholeFile(fs::path(ZEL_TEST_DEMO_DIR) / "System" / "ui" / "track.b", track));
  EXPECT_TRUE(track == abmp::DemoTrackAnimation(png, 320, 12));
}

uint32_t Rgb(const TARGB8888& image, int x, int y) {
  return image.Bitmap()->Row(y)[x] & 0xFFFFFFu;
}

// The demo's animation, read from the demo's own pack through the game file layer, composed
// frame by frame; every frame is saved under the build folder as a picture.
TEST(DemoAnimation, FramesComposeFromTheGamePack) {
  const fs::path savedFolder = EngineFolder();
  SetEngineFolder(ZEL_TEST_GAME_DIR);
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  std::unique_ptr<TMemoryStream> file = OpenGameFile("System\\anim\\demo.b");
  ASSERT_NE(file, nullptr);
  TAnimationBMP anim;
  ASSERT_TRUE(anim.LoadAnimation(file.get(), "System\\anim\\demo.b"));
  EXPECT_EQ(anim.Data()->Width, 320);
  EXPECT_EQ(anim.FindMotion("still"), 1);

  const fs::path out = fs::path(ZEL_TEST_GAME_DIR).parent_path() / "animation-frames";
  fs::create_directories(out);
  TARGB8888CellDraw cd;
  cd.SetSize(320, 240);
  struct Expect {
    int32_t time;
    uint32_t sky;      // at (2, 238)
    int ballX;         // centre of the ball (the group's swing added)
    bool lamp;         // the nested lamp lit at (32, 32)
  };
  const Expect frames[] = {{0, 0x102050, 80, true},     {250, 0, 0, false},
                           {500, 0x382060, 0, true},    {1000, 0x602070, 140, true},
                           {1250, 0, 0, false},         {1500, 0x37205F, 0, true},
                           {1750, 0, 0, false},         {2000, 0x102050, 80, true}};
  int32_t now = 0;
  for (const Expect& e : frames) {
    SCOPED_TRACE(e.time);
    anim.Advance(e.time - now, false, nullptr);
    now = e.time;
    anim.Draw(&cd, 255, 0, 0, 0, -1, 0xFFFFFF, 0, 1, 1, 0, 0);
    cd.RenderFrame(0, false, 0, 0, 1, 1, 70000);
    const TARGB8888& screen = *cd.ScreenImage;
    const Bytes png = test::MakePng(320, 240, test::Pixels(screen), false);
    ASSERT_TRUE(WriteFileAtomic(out / ("demo-" + std::to_string(e.time) + ".png"), png));
    if (e.sky) {
      const uint32_t sky = Rgb(screen, 2, 238);
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((sky >> shift) & 0xFF),
                    static_cast<int>((e.sky >> shift) & 0xFF), 2);
    }
    if (e.ballX) {
      const uint32_t ball = Rgb(screen, e.ballX, 120);
      EXPECT_GE(ball >> 16, 0xF0u);  // the ball's bright centre
    }
    // The lamp is the ball picture at 24 pixels: bright red where lit, the sky where not.
    EXPECT_EQ(Rgb(screen, 32, 32) >> 16 >= 0xC0, e.lamp);
    // The star turns in place.
    EXPECT_EQ(Rgb(screen, 200, 80), 0xFFE040u);
    // The plate's hit area answers at the plate, not beside it.
    EXPECT_TRUE(anim.HitList.HitTest(240, 200));
    EXPECT_FALSE(anim.HitList.HitTest(100, 200));
  }
  CloseDataPacks();
  FlushFileCache();
  SetEngineFolder(savedFolder);
}

}  // namespace
}  // namespace zel
