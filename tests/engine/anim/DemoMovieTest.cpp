// The demo's motion movie, read from the built demo pack through the game file layer and drawn
// by the compositor over the title picture at the times of its frames. The composed frames are
// saved under the build folder (demo-movie/frame-NN.png) for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Edition.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/anim/ARGB8888Movie.h"
#include "engine/raster/BlendKernels.h"
#include "engine/raster/ImageFixtures.h"
#include "engine/shell/GameFiles.h"
#include "platform/EngineFolder.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<TBitmap> SourceFrame(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "ring%02d.png", index);
  TMemoryStream file;
  if (!file.LoadFromFile(fs::path(ZEL_TEST_DEMO_DIR) / ".." / "movie" / "ring" / name)) return nullptr;
  return TARGB8888::ReadByExtension(&file, name);
}

TEST(DemoMovie, RingFramesComposeOverTheTitle) {
  SetEdition(TEdition::Japanese);
  const fs::path savedFolder = EngineFolder();
  SetEngineFolder(ZEL_TEST_GAME_DIR);
  ASSERT_TRUE(OpenDataPacks("GameData\\"));
  std::unique_ptr<TMemoryStream> movieFile = OpenGameFile("System\\mv\\ring.m");
  std::unique_ptr<TMemoryStream> titleFile = OpenGameFile("System\\bg\\title.png");
  CloseDataPacks();
  SetEngineFolder(savedFolder);
  ASSERT_TRUE(movieFile);
  ASSERT_TRUE(titleFile);

  TARGB8888 title;
  ASSERT_TRUE(title.LoadByExtension(titleFile.get(), "title.png"));
  TARGB8888Movie movie;
  movieFile->Seek(0);
  movie.LoadFromStream(movieFile.get(), static_cast<int64_t>(movieFile->Size()));
  EXPECT_EQ(movie.GetDuration(), 1100);
  ASSERT_EQ(movie.Movie->FrameCount(), 22);
  ASSERT_TRUE(movie.Image->HasAlpha());

  const fs::path out = fs::path(ZEL_TEST_GAME_DIR) / ".." / "demo-movie";
  fs::create_directories(out);
  TARGB8888CellDraw draw;
  draw.SetSize(800, 600);
  constexpr int32_t kX = 352, kY = 252;
  std::vector<std::string> shown;
  for (int32_t k = 0; k < 22; ++k) {
    SCOPED_TRACE(k);
    // Twelve frames out, then back through 10..1 on the pictures of the way out.
    const int source = k < 12 ? k : 22 - k;
    const std::unique_ptr<TBitmap> want = SourceFrame(source);
    ASSERT_TRUE(want);
    draw.InvalidateAll();
    draw.AddImage(&title, 0, 0, 0, 0, 0, 800, 600, 0, 0, 255, 0, 0xFFFFFF, 2);
    draw.AddImage(movie.GetImage(), k * 50 + 25, kX, kY, 0, 0, 96, 96, 10, 0, 255, 0, 0xFFFFFF, 2);
    draw.RenderFrame(0xFF000000u, false, 0, 0, 1, 1, 65536);
    const TBitmap& screen = *draw.ScreenImage->Bitmap();
    const TBitmap& frame = *movie.Image->Bitmap();
    ASSERT_EQ(frame.Width(), 96);
    EXPECT_EQ(movie.Movie->CurrentFrame, k);
    EXPECT_EQ(movie.Movie->LastPictureId, source);  // the way back decodes no new picture

    // The screen is the frame blended over the title, and the frame is the source picture
    // through JPEG: colours close where it is opaque, alpha on the 0..235 grey scale.
    int64_t colourError = 0, opaque = 0;
    for (int32_t y = 0; y < 96; ++y) {
      // The alpha row blend, pairs of transparent pixels skipped, over the title's row.
      std::vector<uint32_t> row(title.Bitmap()->Row(kY + y) + kX, title.Bitmap()->Row(kY + y) + kX + 96);
      ScalarRowBlend<2, 0>(row.data(), frame.Row(y), 96, TColourStage{});
      ASSERT_TRUE(std::equal(row.begin(), row.end(), screen.Row(kY + y) + kX)) << "row " << y;
      for (int32_t x = 0; x < 96; ++x) {
        const uint32_t m = frame.Row(y)[x];
        const uint32_t s = want->Row(y)[x];
        EXPECT_NEAR(static_cast<int>(m >> 24), static_cast<int>((s >> 24) * 235 / 255), 12);
        if ((s >> 24) == 255) {
          ++opaque;
          for (int c = 0; c < 24; c += 8)
            colourError += std::abs(static_cast<int>((m >> c) & 0xFF) - static_cast<int>((s >> c) & 0xFF));
        }
      }
    }
    ASSERT_GT(opaque, 1000);
    EXPECT_LT(colourError / (3 * opaque), 4);
    EXPECT_EQ(screen.Row(10)[10], title.Bitmap()->Row(10)[10]);
    shown.push_back(draw.ScreenImage->PixelHash());

    char name[32];
    std::snprintf(name, sizeof name, "frame-%02d.png", k);
    std::vector<uint32_t> pixels(screen.Pixels(), screen.Pixels() + 800 * 600);
    ASSERT_TRUE(WriteFileAtomic(out / name, test::MakePng(800, 600, pixels, false)));
  }
  // The movie moves: neighbouring frames differ, the way back repeats the way out.
  for (size_t k = 1; k < 12; ++k) EXPECT_NE(shown[k], shown[k - 1]);
  EXPECT_EQ(shown[12], shown[10]);
  EXPECT_EQ(shown[21], shown[1]);
}

}  // namespace
}  // namespace zel
