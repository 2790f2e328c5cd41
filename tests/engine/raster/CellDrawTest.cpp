/*
 * Exercises a compositor that queues drawing commands (images, quads, colour rectangles, rule
 * wipes, two-image mixes), composes them with RenderFrame into ScreenImage in bands of 60 rows,
 * and copies bands to a fake surface with PresentBands or PresentToDC. Each band keeps a
 * PresentCounter: a band whose entries changed is set to 3 and counts down once per frame, so it
 * is presented on three successive frames and then left alone. Tests add their commands again
 * before every frame, because a frame built after adding only some commands holds only those. The
 * fixture's 64x130 screen has three bands.
 */
#include <gtest/gtest.h>

#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/FakeSurface.h"
#include "engine/raster/ImageFixtures.h"

namespace zel {
namespace {

using test::FillImage;
using test::TFakeSurface;

// The fixture holds one compositor with two source images: an opaque gradient covering the whole
// screen and a 16x16 sprite with graded alpha.
class CellDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 130 rows split into bands 0..59, 60..119 and 120..129, three in all.
    draw_.SetSize(64, 130);
    FillImage(bg_, 64, 130, [](int32_t x, int32_t y) {
      // Red rises with x (x*4, at most 252), green equals the row (at most 129), alpha is opaque.
      return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y) << 8;
    });
    FillImage(sprite_, 16, 16, [](int32_t x, int32_t y) {
      // Alpha is (x+y)*8: 0 at the top-left pixel, up to 240 at (15,15), so the top-left sprite
      // pixel is fully transparent and none is fully opaque.
      return static_cast<uint32_t>((x + y) * 8) << 24 | 0x00FF8000u;
    });
  }
  // The last argument is a depth limit; DepthOrderAndDepthLimit shows that depth 65536 is not
  // drawn under 65536.
  void Frame() { draw_.RenderFrame(0x000000, false, 0, 0, 1, 1, 65536); }
  void AddScene() {
    // The sprite sits at (20,50) at depth 10, so its rows 50..65 touch bands 0 and 1.
    draw_.AddImage(&bg_, 0, 0, 0, 0, 0, 64, 130, 0, 0, 255, 0, 0xFFFFFF, 2);
    draw_.AddImage(&sprite_, 0, 20, 50, 0, 0, 16, 16, 10, 0, 255, 0, 0xFFFFFF, 2);
  }
  std::vector<int32_t> Counters() const { return draw_.PresentCounter; }

  TARGB8888CellDraw draw_;
  TARGB8888 bg_, sprite_;
};

// The band count is the row count divided by 60, rounded up: 130 gives 3, 600 gives 10, 610 gives
// 11.
TEST_F(CellDrawTest, BandsOfSixtyRows) {
  EXPECT_EQ(draw_.BandCount, 3);
  TARGB8888CellDraw d;
  d.SetSize(800, 600);
  EXPECT_EQ(d.BandCount, 10);
  d.SetSize(800, 610);
  EXPECT_EQ(d.BandCount, 11);
  // The range reaches row 60, the first row of band 1, so both band 0 and band 1 are marked.
  d.InvalidateRows(0, 59, 0, 60);
  EXPECT_EQ(d.BandInvalid, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The first frame marks every band, so frames 1 to 3 each present once; from frame 4 the counters
// are zero and nothing is presented.
TEST_F(CellDrawTest, UnchangedFramePresentsNothingAfterThreeFrames) {
  TFakeSurface surface(64, 130, 32);
  for (int frame = 1; frame <= 5; ++frame) {
    AddScene();
    Frame();
    draw_.PresentBands(&surface, 0, 0, false, false);
    const size_t presented = surface.presented.size();
    EXPECT_EQ(presented, static_cast<size_t>(std::min(frame, 3))) << "frame " << frame;
  }
  // The first present holds one rectangle per band; the last band starts at row 120 and is only
  // 130-120 = 10 rows high.
  ASSERT_EQ(surface.presented[0].size(), 3u);
  EXPECT_EQ(surface.presented[0][2].y, 120);
  EXPECT_EQ(surface.presented[0][2].height, 10);
  // The screen pixel is compared with its alpha byte forced to 0xFF.
  EXPECT_EQ(surface.Pixel32(10, 70), draw_.ScreenImage->Bitmap()->Row(70)[10] | 0xFF000000u);
  // Locked and shown only while a band is due; a full present shows everything regardless.
  EXPECT_EQ(surface.locks, 3);
  // The fourth argument forces a full present: one more lock and one 130-row rectangle, though no
  // band is due.
  draw_.PresentBands(&surface, 0, 0, true, false);
  EXPECT_EQ(surface.locks, 4);
  ASSERT_EQ(surface.presented.size(), 4u);
  EXPECT_EQ(surface.presented[3].size(), 1u);
  EXPECT_EQ(surface.presented[3][0].height, 130);
}

// Four identical frames let every counter run down from 3 to 0.
TEST_F(CellDrawTest, NewSerialRedrawsTouchedBandsThreeTimes) {
  for (int i = 0; i < 4; ++i) {
    AddScene();
    Frame();
  }
  EXPECT_EQ(Counters(), (std::vector<int32_t>{0, 0, 0}));
  // Pixels changed without a new serial: not noticed.
  sprite_.Bitmap()->Row(0)[0] = 0xFFFFFFFFu;
  AddScene();
  Frame();
  EXPECT_EQ(Counters(), (std::vector<int32_t>{0, 0, 0}));
  sprite_.NewSerial();  // rows 50..65: bands 0 and 1
  // Only bands 0 and 1 restart at 3 and fall by one per frame; band 2 stays at 0.
  const std::vector<std::vector<int32_t>> expected = {{3, 3, 0}, {2, 2, 0}, {1, 1, 0}, {0, 0, 0}};
  for (const auto& want : expected) {
    AddScene();
    Frame();
    EXPECT_EQ(Counters(), want);
  }
  // The pixel written at the sprite's origin is opaque white, so after the redraw it covers the
  // background exactly.
  EXPECT_EQ(draw_.ScreenImage->Bitmap()->Row(50)[20], 0xFFFFFFFFu);
}

// A mix command records two images; a change of the second image's serial alone must mark its
// band.
TEST_F(CellDrawTest, ChangeOfEitherSerialOfATwoImageCommandRedraws) {
  TARGB8888 a, b;
  FillImage(a, 8, 8, [](int32_t, int32_t) { return 0xFF0000FFu; });
  FillImage(b, 8, 8, [](int32_t, int32_t) { return 0xFF00FF00u; });
  // SetNextChangeSerial sets the serial the next NewSerial call gives, so a gets 1 and b gets 2.
  SetNextChangeSerial(1);
  a.NewSerial();
  SetNextChangeSerial(2);
  b.NewSerial();
  // v holds four x values, four y values, then four u and four v values for each image; here the
  // square spans x and y 2..10, inside band 0.
  TQuadGeometry g;
  const float xy[8] = {2, 10, 10, 2, 2, 2, 10, 10};
  const float uv[8] = {0, 8, 8, 0, 0, 0, 8, 8};
  for (int i = 0; i < 8; ++i) {
    g.v[i] = xy[i];
    g.v[8 + i] = uv[i];
    g.v[16 + i] = uv[i];
  }
  auto frame = [&] {
    draw_.AddMixQuad(g, &a, 5, &b, 0, 255, 100, 0, 0xFFFFFF, 2);
    Frame();
  };
  // Four frames settle band 0's counter to 0 before the change.
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(draw_.PresentCounter[0], 0);
  // Serial 3 ORed with 2 is still 3: only a record of both serials sees this change.
  SetNextChangeSerial(3);
  a.NewSerial();
  frame();
  EXPECT_EQ(draw_.PresentCounter[0], 3);
}

// The 257th command is refused: the list holds at most 256.
TEST_F(CellDrawTest, CommandAndBandLimits) {
  for (int i = 0; i < 257; ++i)
    draw_.AddColorRect(0xFF000000u | i, 1, 0, 0, 1, 1, 0, 0);
  EXPECT_EQ(draw_.CommandCount, 256);
  draw_.ClearCommands();
  // An empty list still draws the background colour, clearing the picture left by earlier frames.
  draw_.RenderFrame(0, false, 0, 0, 1, 1, 65536);  // empty: only the background

  // 65 small rectangles in band 0 (64 plus the background): the last one is not drawn.
  for (int i = 0; i < 64; ++i)
    draw_.AddColorRect(0xFF000000u | (i + 1), 1, i, 0, i + 1, 1, i, 0);
  Frame();
  // Band 0 keeps 64 entries, the background and 63 rectangles; the rectangle at x=63 would be
  // entry 65.
  EXPECT_EQ(draw_.PreviousBands[0].Count, 64);
  // Pixel 62 holds rectangle 62, whose blue is 62+1 = 63 = 0x3F.
  EXPECT_EQ(draw_.ScreenImage->Bitmap()->Row(0)[62], 0xFF00003Fu);
  EXPECT_EQ(draw_.ScreenImage->Bitmap()->Row(0)[63], 0xFF000000u);  // the 65th: dropped
  // Band 1 holds only the background, as every rectangle lies in row 0.
  EXPECT_EQ(draw_.PreviousBands[1].Count, 1);
}

// An opaque image covering the screen drops everything beneath it from each band's list, including
// the background.
TEST_F(CellDrawTest, OpaqueFullScreenImageEmptiesBandsBelow) {
  TARGB8888 opaque;
  FillImage(opaque, 64, 130, [](int32_t, int32_t) { return 0xFF336699u; });
  draw_.AddImage(&sprite_, 0, 0, 0, 0, 0, 16, 16, 5, 0, 255, 0, 0xFFFFFF, 2);
  draw_.AddImage(&opaque, 0, 0, 0, 0, 0, 64, 130, 10, 0, 255, 0, 0xFFFFFF, 1);
  draw_.AddColorRect(0x80FF0000u, 2, 0, 100, 64, 110, 20, 0);
  Frame();
  // Band 0 keeps only the opaque image; the sprite at depth 5 and the background are gone.
  EXPECT_EQ(draw_.PreviousBands[0].Count, 1);
  EXPECT_EQ(draw_.PreviousBands[0].Entries[0].ImageA, &opaque);
  // Band 1 also holds the translucent rectangle over rows 100..110, which lies above the opaque
  // image at depth 20.
  EXPECT_EQ(draw_.PreviousBands[1].Count, 2);
  EXPECT_EQ(draw_.PreviousBands[2].Count, 1);
  EXPECT_EQ(draw_.ScreenImage->Bitmap()->Row(5)[5], 0xFF336699u);
  // An image with alpha does not hide what lies below.
  draw_.AddImage(&sprite_, 0, 0, 0, 0, 0, 16, 16, 5, 0, 255, 0, 0xFFFFFF, 2);
  Frame();
  EXPECT_EQ(draw_.PreviousBands[0].Count, 2);
}

// Entries draw in rising depth; at equal depth the later command wins.
TEST_F(CellDrawTest, DepthOrderAndDepthLimit) {
  draw_.AddColorRect(0xFF0000FFu, 1, 0, 0, 10, 10, 5, 0);
  draw_.AddColorRect(0xFF00FF00u, 1, 0, 0, 5, 5, 5, 0);  // same depth, added later: on top
  draw_.AddColorRect(0xFFFF0000u, 1, 0, 0, 3, 3, 1, 0);  // lower depth: below both
  // 65535.5 rounds to 65536, which the limit 65536 excludes.
  draw_.AddColorRect(0xFFFFFFFFu, 1, 0, 0, 2, 2, 65535.5, 0);  // rounds to 65536: not drawn
  Frame();
  const uint32_t* row = draw_.ScreenImage->Bitmap()->Row(1);
  // Pixel (1,1) lies in all four rectangles; green, later at depth 5, covers blue, and red at
  // depth 1 lies beneath both.
  EXPECT_EQ(row[1], 0xFF00FF00u);
  // x=7 lies only in the blue rectangle, x=20 in none, leaving the black background.
  EXPECT_EQ(row[7], 0xFF0000FFu);
  EXPECT_EQ(row[20], 0xFF000000u);
}

// After RequestFullRedraw, changed bands blend toward the new picture over several frames instead
// of switching at once.
TEST_F(CellDrawTest, FullRedrawFadesChangedBandsIn) {
  draw_.AddColorRect(0xFF000000u, 1, 0, 0, 64, 130, 0, 0);
  Frame();
  draw_.RequestFullRedraw();
  std::vector<uint32_t> seen;
  for (int i = 0; i < 17; ++i) {
    draw_.AddColorRect(0xFFFFFFFFu, 1, 0, 0, 64, 130, 0, 0);
    Frame();
    seen.push_back(draw_.ScreenImage->Bitmap()->Row(70)[3]);
  }
  // Each frame halves the difference, alpha included (255 halves to 127 + 127).
  EXPECT_EQ(seen[0], 0xFE7F7F7Fu);
  // Red, green and blue go 127/2 + 255/2 = 63 + 127 = 190 = 0xBE; alpha stays 254.
  EXPECT_EQ(seen[1], 0xFEBEBEBEu);
  // After 16 halving frames the channels reach 253 and alpha stays 254.
  EXPECT_EQ(seen[15], 0xFEFDFDFDu);
  EXPECT_EQ(seen[16], 0xFFFFFFFFu);  // the fade over, the band is drawn directly
  // Three further identical frames let the counters set during the fade run down to zero.
  for (int i = 0; i < 3; ++i) {
    draw_.AddColorRect(0xFFFFFFFFu, 1, 0, 0, 64, 130, 0, 0);
    Frame();
  }
  EXPECT_EQ(Counters(), (std::vector<int32_t>{0, 0, 0}));
}

// 600 rows give 10 bands; up to two thirds changed, each band is copied alone, beyond that the
// whole screen once.
TEST_F(CellDrawTest, PresentToDcSwitchesToWholeScreenAtTwoThirds) {
  TARGB8888CellDraw d;
  d.SetSize(32, 600);
  // 6 of 10 is 0.6, below two thirds; 7 of 10 is 0.7, above it.
  for (int changed : {6, 7}) {
    std::fill(d.PresentCounter.begin(), d.PresentCounter.end(), 0);
    for (int i = 0; i < changed; ++i) d.PresentCounter[static_cast<size_t>(i)] = 2;
    TFakeSurface dc(32, 600, 32);
    d.PresentToDC(&dc, 0, 0, false);
    if (changed == 6) {
      ASSERT_EQ(dc.copies.size(), 6u);
      // The sixth changed band, band 5, starts at row 5*60 = 300.
      EXPECT_EQ(dc.copies[5].y, 300);
      EXPECT_EQ(dc.copies[5].height, 60);
    } else {
      ASSERT_EQ(dc.copies.size(), 1u);
      EXPECT_EQ(dc.copies[0].height, 600);
    }
  }
  // With no counter set nothing is copied at all.
  std::fill(d.PresentCounter.begin(), d.PresentCounter.end(), 0);
  TFakeSurface dc(32, 600, 32);
  d.PresentToDC(&dc, 0, 0, false);
  EXPECT_TRUE(dc.copies.empty());
}

TEST_F(CellDrawTest, PresentSkipsOnLockFailureAndHonoursInterlace) {
  AddScene();
  Frame();
  TFakeSurface surface(64, 130, 32);
  // A failed lock presents nothing, even when a full present is requested.
  surface.lockOk = false;
  draw_.PresentBands(&surface, 0, 0, true, false);
  EXPECT_TRUE(surface.presented.empty());
  surface.lockOk = true;
  // With interlace requested and parity 1, only odd rows are written: row 0 keeps the surface's
  // zero and row 1 gets the picture.
  InterlaceParity = 1;
  draw_.PresentBands(&surface, 0, 0, true, true);
  InterlaceParity = 0;
  // Presenting with interlace leaves the global InterlaceMode at 0.
  EXPECT_EQ(InterlaceMode, 0);
  EXPECT_EQ(surface.Pixel32(4, 0), 0u);
  EXPECT_NE(surface.Pixel32(4, 1), 0u);
}

// A quiet frame reuses the previous band lists instead of building them again. Every change
// in this table must give the same counters, lists, picture, presented bands and image times
// as a compositor that builds and compares its lists every frame.
TEST(CellDrawReuse, EveryChangeMatchesListsBuiltEachFrame) {
  // The scene values each case may change; frame() turns them into commands.
  struct TScene {
    uint32_t background = 0x203040;
    double spriteX = 20;
    int32_t spriteOpacity = 255;
    int32_t movieTime = 0;
    int32_t depthLimit = 65536;
    bool extraRect = false;
    bool swapRects = false;
    double zoom = 1;
  };
  // The images a case may alter, plus a record of the times the compositor sets on the movie.
  struct TImages {
    TARGB8888 bg, sprite, movie;
    bool movieAlpha = false;
    std::vector<int32_t> times;
  };
  using TChange = void (*)(TScene&, TImages&, TARGB8888CellDraw&);
  const struct {
    const char* name;
    bool once;  // applied before one frame only; otherwise the scene keeps the change
    TChange change;
  } cases[] = {
      {"nothing", false, [](TScene&, TImages&, TARGB8888CellDraw&) {}},
      {"new sprite serial", true, [](TScene&, TImages& im, TARGB8888CellDraw&) { im.sprite.NewSerial(); }},
      {"sprite moves", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.spriteX += 1; }},
      {"sprite opacity", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.spriteOpacity = 200; }},
      {"movie time only", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.movieTime = 40; }},
      {"movie gains alpha", false, [](TScene&, TImages& im, TARGB8888CellDraw&) { im.movieAlpha = true; }},
      {"movie picture shrinks", true,
       [](TScene&, TImages& im, TARGB8888CellDraw&) {
         // The movie shrinks to 8x8 while its command still asks for a 64x60 area.
         FillImage(im.movie, 8, 8, [](int32_t, int32_t) { return 0xFF00C000u; });
       }},
      {"depth limit hides the sprite", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.depthLimit = 8; }},
      {"rows invalidated", true, [](TScene&, TImages&, TARGB8888CellDraw& d) { d.InvalidateRows(0, 70, 64, 80); }},
      {"full redraw requested", true, [](TScene& s, TImages&, TARGB8888CellDraw& d) {
         s.spriteX = 30;
         d.RequestFullRedraw();
       }},
      {"list cleared", true, [](TScene&, TImages&, TARGB8888CellDraw& d) { d.ClearCommands(); }},
      {"one more rectangle", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.extraRect = true; }},
      {"rectangles swap order", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.swapRects = true; }},
      {"background colour", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.background = 0x102030; }},
      {"camera zoom", false, [](TScene& s, TImages&, TARGB8888CellDraw&) { s.zoom = 1.5; }},
      {"screen resized", true, [](TScene&, TImages&, TARGB8888CellDraw& d) { d.SetSize(64, 190); }},
  };
  // Every case starts from fresh images and two fresh compositors, so no case sees another's
  // state.
  for (const auto& test : cases) {
    TImages im;
    FillImage(im.bg, 64, 130, [](int32_t x, int32_t y) {
      return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y) << 8;
    });
    FillImage(im.sprite, 16, 16, [](int32_t x, int32_t y) {
      return static_cast<uint32_t>((x + y) * 8) << 24 | 0x00FF8000u;
    });
    FillImage(im.movie, 64, 60, [](int32_t x, int32_t) { return 0xFF000040u | uint32_t(x) << 8; });
    // Every time the compositor gives the movie is recorded, so both compositors must request the
    // same times.
    im.movie.OnSetTime = [&im](int32_t time) { im.times.push_back(time); };
    // The movie reports alpha only once a case sets movieAlpha.
    im.movie.OnHasAlpha = [&im] { return im.movieAlpha; };
    TARGB8888CellDraw reusing, building;
    // The building compositor makes and compares its lists every frame and serves as the
    // reference.
    building.ReuseBandLists = false;
    reusing.SetSize(64, 130);
    building.SetSize(64, 130);
    // Surfaces are 190 rows high to take the resized screen.
    TFakeSurface reusingOut(64, 190, 32), buildingOut(64, 190, 32);
    TScene scene;
    auto frame = [&](TARGB8888CellDraw& d, TFakeSurface& out) {
      im.times.clear();
      // The background image leaves the lower rows to the colour rectangles and the
      // background colour.
      d.AddImage(&im.bg, 0, 0, 0, 0, 0, 64, 100, 0, 0, 255, 0, 0xFFFFFF, 1);
      // Opaque, the movie hides what lies below it in the band of rows 60..119.
      d.AddImage(&im.movie, scene.movieTime, 0, 60, 0, 0, 64, 60, 5, 0, 255, 0, 0xFFFFFF, 1);
      // Rectangle A covers rows 100..125 and rectangle B, translucent, rows 110..128; both span
      // bands 1 and 2 at equal depth, so their order decides which is on top.
      const auto rectA = [&] { d.AddColorRect(0xFF8090A0u, 1, 0, 100, 40, 125, 7, 0); };
      const auto rectB = [&] { d.AddColorRect(0x80FF0000u, 2, 20, 110, 64, 128, 7, 0); };
      if (scene.swapRects) {
        rectB();
        rectA();
      } else {
        rectA();
        rectB();
      }
      if (scene.extraRect) d.AddColorRect(0xFF00FF00u, 1, 2, 2, 6, 6, 9, 0);
      d.AddImage(&im.sprite, 0, scene.spriteX, 50, 0, 0, 16, 16, 10, 0, scene.spriteOpacity, 0,
                 0xFFFFFF, 2);
      // Zoom passes to both scale arguments of RenderFrame.
      d.RenderFrame(scene.background, false, 0, 0, scene.zoom, scene.zoom, scene.depthLimit);
      d.PresentBands(&out, 0, 0, false, false);
      return im.times;
    };
    // Frames 0 to 5 let the counters settle; a change comes at frame 6, and persistent cases apply
    // it again on every later frame.
    for (int n = 0; n < 14; ++n) {
      SCOPED_TRACE(std::string(test.name) + ", frame " + std::to_string(n));
      if (n == 6 || (n > 6 && !test.once)) {
        // Both compositors receive the change starting from the same scene, so a change such as
        // spriteX += 1 adds one per frame, not two.
        const TScene before = scene;
        test.change(scene, im, reusing);
        const TScene changed = scene;
        scene = before;
        test.change(scene, im, building);
        scene = changed;
      }
      const std::vector<int32_t> reusingTimes = frame(reusing, reusingOut);
      const std::vector<int32_t> buildingTimes = frame(building, buildingOut);
      EXPECT_EQ(reusingTimes, buildingTimes);
      EXPECT_EQ(reusing.PresentCounter, building.PresentCounter);
      EXPECT_EQ(reusing.FadeCounter, building.FadeCounter);
      EXPECT_EQ(reusing.ScreenImage->PixelHash(), building.ScreenImage->PixelHash());
      ASSERT_EQ(reusing.BandCount, building.BandCount);
      for (size_t b = 0; b < static_cast<size_t>(reusing.BandCount); ++b) {
        const TBandList& r = reusing.PreviousBands[b];
        const TBandList& w = building.PreviousBands[b];
        ASSERT_EQ(r.Count, w.Count) << "band " << b;
        for (size_t k = 0; k < static_cast<size_t>(r.Count); ++k) {
          // The time an entry was drawn at is compared apart from SameDrawing.
          EXPECT_TRUE(r.Entries[k].SameDrawing(w.Entries[k])) << "band " << b << " entry " << k;
          EXPECT_EQ(r.Entries[k].TimeA, w.Entries[k].TimeA) << "band " << b << " entry " << k;
        }
      }
      // Only the rows of the latest present are compared, together with the number of presents.
      ASSERT_EQ(reusingOut.presented.size(), buildingOut.presented.size());
      if (!reusingOut.presented.empty()) {
        ASSERT_EQ(reusingOut.presented.back().size(), buildingOut.presented.back().size());
        for (size_t k = 0; k < reusingOut.presented.back().size(); ++k)
          EXPECT_EQ(reusingOut.presented.back()[k].y, buildingOut.presented.back()[k].y);
      }
    }
  }
}

// The composed frames pinned by their pixel hashes: a background, an alpha sprite, a stretched
// and a rotated copy, a translucent colour rectangle, a rule wipe and a two-image mix.
TEST_F(CellDrawTest, GoldenFrames) {
  // The first four values are x corners, the next four y corners, then the sprite's u and v; the
  // quad spans x 24..40 and y 70..86.
  TQuadGeometry rotated;
  const float g[16] = {40, 40, 24, 24, 70, 86, 86, 70, 0, 16, 16, 0, 0, 0, 16, 16};
  for (int i = 0; i < 16; ++i) rotated.v[i] = g[i];
  // The mix quad moves 20 left and 30 down and takes the same 16x16 coordinates for its second
  // image.
  TQuadGeometry mix = rotated;
  for (int i = 0; i < 4; ++i) {
    mix.v[i] -= 20;
    mix.v[4 + i] += 30;
    mix.v[16 + i] = g[8 + i];
    mix.v[20 + i] = g[12 + i];
  }
  // The variant changes only one argument of the mix command, 90 against 130.
  auto compose = [&](int variant) {
    AddScene();
    draw_.AddImage(&sprite_, 0, 30, 10, 0, 0, 16, 16, 12, 0, 180, 0x101010, 0xC0E0FF, 3);
    draw_.AddImageQuad(rotated, &sprite_, 14, 0, 255, 0, 0xFFFFFF, 2);
    draw_.AddColorRect(0x60FFFFFFu, 2, 5, 20, 50, 120, 15, 0);
    draw_.AddRuleWipe(&sprite_, 140, 40, 100, 0, 0, 16, 16, 16, 0, 0, 0, 0, 3);
    draw_.AddMixQuad(mix, &bg_, 18, &sprite_, 0, 255, 90 + variant, 0, 0xFFFFFF, 2);
    Frame();
    return draw_.ScreenImage->PixelHash();
  };
  const std::string first = compose(0);
  // The same commands give the same hash, so composition depends only on its input.
  EXPECT_EQ(first, compose(0));  // unchanged frame: same picture
  const std::string second = compose(40);
  EXPECT_NE(first, second);
  // The hashes pin the exact output; any change to blending, sampling or band handling alters
  // them.
  EXPECT_EQ(first, "CF90CACE41A6A5A521F2D30CDAEDCD3ACC68A2945FC403C2B17A65CC0BF7AC19");
  EXPECT_EQ(second, "C6F0F3ED219C5F69066FF2986E39DF55BF9132F22CBC504F5EBBB7C702119F7F");
}

}  // namespace
}  // namespace zel
