#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfPictureWriter.h"

namespace zel {
namespace {

using namespace swftest;

constexpr uint32_t kWhite = 0xFFFFFFFF;

// A 40 x 40 stage, white, with the given definitions and one frame placing them.
TSwfFilm& Load(TSwfFilm& player, const std::function<void(TMovieWriter&)>& build,
                 uint8_t version = 8) {
  TMovieWriter w(version, Stage(40, 40), 12);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  build(w);
  w.ShowFrame();
  EXPECT_TRUE(player.Load(w.Finish(false))) << player.Error;
  return player;
}

uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[static_cast<size_t>(y) * 40 + x]; }

void ExpectNear(uint32_t got, uint32_t want, int tolerance, const char* where) {
  for (int s = 0; s < 32; s += 8)
    EXPECT_NEAR(static_cast<int>(Channel(got, s)), static_cast<int>(Channel(want, s)), tolerance)
        << where << std::hex << " got " << got << " want " << want;
}

TEST(SwfDrawTest, SolidShapeExactPixelsAndEdgeCoverage) {
  TSwfFilm player;
  Load(player, [](TMovieWriter& w) {
    // 10..30 px on x, and 10.5..30 px on y: its top edge covers half a row.
    w.Tag(32, DefineShape(3, 1, {200, 600, 210, 600}, SolidRect(200, 210, 600, 600, 0xFF0000FF)));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 20, 20), 0xFFFF0000u);
  EXPECT_EQ(At(px, 10, 20), 0xFFFF0000u);
  EXPECT_EQ(At(px, 29, 29), 0xFFFF0000u);
  EXPECT_EQ(At(px, 9, 20), kWhite);
  EXPECT_EQ(At(px, 30, 20), kWhite);
  EXPECT_EQ(At(px, 20, 30), kWhite);
  EXPECT_EQ(At(px, 20, 9), kWhite);
  // Row 10 is half covered: half red over white.
  ExpectNear(At(px, 20, 10), 0xFFFF7F7F, 1, "half row");
}

TEST(SwfDrawTest, StageKeepsItsAspectCentred) {
  TSwfFilm player;
  Load(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0x0000FFFF)));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  });
  // 80 x 40: the square stage is 40 x 40 in the middle; the sides show the background.
  std::vector<uint32_t> px(80 * 40);
  player.Render(px.data(), 80, 40, 80 * 4);
  EXPECT_EQ(px[20 * 80 + 40], 0xFF0000FFu);
  EXPECT_EQ(px[20 * 80 + 20], 0xFF0000FFu);
  EXPECT_EQ(px[20 * 80 + 19], kWhite);
  EXPECT_EQ(px[20 * 80 + 60], kWhite);
}

TEST(SwfDrawTest, GradientEndColours) {
  for (uint8_t type : {0x10, 0x12}) {
    SCOPED_TRACE(int(type));
    TSwfFilm player;
    Load(player, [type](TMovieWriter& w) {
      TShapeBuilder s;
      TFill g;
      g.Type = type;
      // The gradient square (32768 twips) scaled onto the 800-twip stage, centred.
      g.Matrix.A = g.Matrix.D = 800.0 / 32768;
      g.Matrix.Tx = g.Matrix.Ty = 400;
      g.Stops = {{0, 0xFF0000FF}, {255, 0x0000FFFF}};
      s.Fills.push_back(g);
      s.Rect(0, 0, 800, 800, 1);
      w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, s));
      w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    });
    const auto px = Render(player, 40, 40);
    if (type == 0x10) {
      ExpectNear(At(px, 0, 20), 0xFFFF0000, 8, "left end");
      ExpectNear(At(px, 39, 20), 0xFF0000FF, 8, "right end");
      ExpectNear(At(px, 20, 5), At(px, 20, 35), 1, "constant down a column");
    } else {
      ExpectNear(At(px, 20, 20), 0xFFFF0000, 12, "centre");
      ExpectNear(At(px, 0, 0), 0xFF0000FF, 1, "corner, padded");
    }
  }
}

TEST(SwfDrawTest, BitmapFillPixels) {
  TSwfFilm player;
  Load(player, [](TMovieWriter& w) {
    w.Tag(36, DefineBitsLossless(5, 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00}, true));
    TShapeBuilder s;
    TFill f;
    f.Type = 0x43;  // clipped, not smoothed
    f.BitmapId = 5;
    f.Matrix.A = f.Matrix.D = 200;  // one bitmap pixel = 10 stage pixels
    s.Fills.push_back(f);
    s.Rect(0, 0, 400, 400, 1);
    w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, s));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(At(px, 15, 5), 0xFF00FF00u);
  EXPECT_EQ(At(px, 5, 15), 0xFF0000FFu);
  EXPECT_EQ(At(px, 15, 15), 0xFFFFFF00u);
  EXPECT_EQ(At(px, 25, 25), kWhite);
}

TEST(SwfDrawTest, MaskByClipDepth) {
  TSwfFilm player;
  Load(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0x00FF00FF)));
    w.Tag(32, DefineShape(3, 2, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x000000FF)));
    TPlace mask = PlaceAt(1, 2);
    mask.ClipDepth = 2;
    w.Tag(26, PlaceObject2(mask));
    w.Tag(26, PlaceObject2(PlaceAt(2, 1)));
    // Above the mask's reach: drawn whole.
    w.Tag(32, DefineShape(3, 3, {0, 800, 700, 800}, SolidRect(0, 700, 800, 800, 0xFF0000FF)));
    w.Tag(26, PlaceObject2(PlaceAt(3, 3)));
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 5, 5), 0xFF00FF00u);   // inside the mask
  EXPECT_EQ(At(px, 30, 5), kWhite);       // outside it
  EXPECT_EQ(At(px, 30, 37), 0xFFFF0000u); // not masked
}

TEST(SwfDrawTest, ColourTransform) {
  TSwfFilm player;
  Load(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0x808080FF)));
    TPlace p = PlaceAt(1, 1);
    p.HasCxform = true;
    p.Cxform.Mult[0] = 512;  // red doubled
    p.Cxform.Mult[1] = 0;
    p.Cxform.Add[2] = 32;
    w.Tag(26, PlaceObject2(p));
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 20, 20), 0xFFFF00A0u);
}

TEST(SwfDrawTest, ShapeTweenAtRatios) {
  const struct {
    int ratio;
    int left;  // first covered column
    uint32_t colour;
  } cases[] = {{0, 0, 0xFFFF0000}, {32768, 10, 0xFF800080}, {65535, 20, 0xFF0000FF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    TSwfFilm player;
    Load(player, [&](TMovieWriter& w) {
      // A 10-pixel square moving from x 0 to x 20 and turning from red to blue.
      w.Tag(46, DefineMorphShape(1, {0, 200, 0, 200}, {400, 600, 0, 200},
                                 {{0xFF0000FF, 0x0000FFFF}}, SolidRect(0, 0, 200, 200, 0),
                                 SolidRect(400, 0, 600, 200, 0)));
      TPlace p = PlaceAt(1, 1);
      p.Ratio = c.ratio;
      w.Tag(26, PlaceObject2(p));
    });
    const auto px = Render(player, 40, 40);
    ExpectNear(At(px, c.left + 5, 5), c.colour, 1, "inside");
    if (c.left > 0) {
      EXPECT_EQ(At(px, c.left - 1, 5), kWhite);
    }
    EXPECT_EQ(At(px, c.left + 11, 5), kWhite);
  }
}

TEST(SwfDrawTest, StaticTextFromGlyphShapes) {
  TSwfFilm player;
  Load(player, [](TMovieWriter& w) {
    TShapeBuilder glyph;
    glyph.Rect(0, -1024, 512, 0, 1);  // a box glyph, half an em wide
    w.Tag(10, DefineFont(1, {glyph}));
    // Height 200 twips (10 px): each box is 5 x 10 px, advancing 8 px.
    w.Tag(33, DefineText2(2, {0, 800, 0, 800},
                          {{1, 0x0000FFFF, 100, 400, 200, {{0, 160}, {0, 160}}}}));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 7, 15), 0xFF0000FFu);
  EXPECT_EQ(At(px, 11, 15), kWhite);
  EXPECT_EQ(At(px, 15, 15), 0xFF0000FFu);
  EXPECT_EQ(At(px, 7, 21), kWhite);
}

TEST(SwfDrawTest, LineStyleStrokesItsEdges) {
  TSwfFilm player;
  Load(player, [](TMovieWriter& w) {
    TShapeBuilder s;
    s.Lines.push_back({40, 0x000000FF});  // 2 px
    s.Style(-1, -1, 1);
    s.MoveTo(0, 400);
    s.LineTo(800, 400);
    w.Tag(32, DefineShape(3, 1, {0, 800, 380, 440}, s));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  });
  const auto px = Render(player, 40, 40);
  // 20 px +- 1 px: rows 19 and 20 fully black.
  EXPECT_EQ(At(px, 20, 19), 0xFF000000u);
  EXPECT_EQ(At(px, 20, 20), 0xFF000000u);
  EXPECT_EQ(At(px, 20, 18), kWhite);
  EXPECT_EQ(At(px, 20, 21), kWhite);
}

// A gradient whose square is a tenth of the shape it fills: the far parts of the shape lie
// ten half-squares from its centre, where the gradient goes on by its spread.
TEST(SwfDrawTest, GradientsFillShapesTenTimesTheirSquare) {
  // The stage (800 twips) drawn at 400 x 400: a twip is half a pixel.
  constexpr int kSide = 400;
  constexpr double kHalf = 40;  // twips, the square's half side
  const std::vector<TGradientStop> redToBlue = {{0, 0xFF0000FF}, {255, 0x0000FFFF}};
  auto spread = [](double t, uint8_t mode) {
    if (mode == 0) return std::clamp(t, 0.0, 1.0);
    if (mode == 2) return t - std::floor(t);
    const double k = t - 2 * std::floor(t / 2);
    return k <= 1 ? k : 2 - k;
  };
  for (uint8_t type : {0x10, 0x12}) {
    for (uint8_t mode : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(type) + " spread " + std::to_string(mode));
      TSwfFilm player;
      Load(player, [&](TMovieWriter& w) {
        TShapeBuilder s;
        TFill g;
        g.Type = type;
        g.Spread = mode;
        g.Matrix.A = g.Matrix.D = kHalf / 16384;
        g.Matrix.Tx = g.Matrix.Ty = 400;
        g.Stops = redToBlue;
        s.Fills.push_back(g);
        s.Rect(0, 0, 800, 800, 1);
        w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, s));
        w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
      });
      std::vector<uint32_t> px(kSide * kSide);
      player.Render(px.data(), kSide, kSide, kSide * 4);
      int wrong = 0, checked = 0;
      std::string first;
      for (int y = 3; y < kSide; y += 13) {
        for (int x = 1; x < kSide; x += 11) {
          const double u = ((x + 0.5) * 2 - 400) / kHalf, v = ((y + 0.5) * 2 - 400) / kHalf;
          const double base = type == 0x10 ? (u + 1) / 2 : std::hypot(u, v);
          // Repeat jumps from blue back to red: points next to a jump are left out.
          const double f = base - std::floor(base);
          if (mode == 2 && (f < 0.1 || f > 0.9)) continue;
          const double t = spread(base, mode);
          const uint32_t want = 0xFF000000u | uint32_t(std::lround(255 * (1 - t))) << 16 |
                                uint32_t(std::lround(255 * t));
          const uint32_t got = px[static_cast<size_t>(y) * kSide + x];
          ++checked;
          bool near = true;
          for (int c = 0; c < 32; c += 8)
            near = near && std::abs(int(Channel(got, c)) - int(Channel(want, c))) <= 12;
          if (!near && wrong++ == 0) {
            char where[96];
            std::snprintf(where, sizeof where, "(%d, %d) got %08x want %08x", x, y, got, want);
            first = where;
          }
        }
      }
      EXPECT_GT(checked, 500);
      EXPECT_EQ(wrong, 0) << "first at " << first;
    }
  }
}

// A frame whose drawing would touch far more pixels than any honest film's (thousands of
// shapes, each blown up over the whole picture; hundreds of heavily blurred layers) is cut at
// the bound, and says so once a film; a heavy honest frame is drawn whole.
TEST(SwfDrawTest, AFramesDrawingIsBoundedAndSaidOnce) {
  constexpr int kSide = 400;
  auto squares = [](int count, double scale, int passes) {
    return [=](TMovieWriter& w) {
      w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0xFF0000FF)));
      w.Tag(32, DefineShape(3, 2, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0x0000FFFF)));
      TTagList inner;
      inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
      inner.ShowFrame();
      w.Tag(39, DefineSprite(3, 1, inner.Finish()));
      for (int i = 1; i <= count; ++i) {
        TPlace p = PlaceAt(static_cast<uint16_t>(i), i == count ? 2 : 1);
        p.Matrix.A = p.Matrix.D = scale;
        p.Matrix.Tx = p.Matrix.Ty = static_cast<int32_t>(400 - 400 * scale);
        if (passes == 0) {
          w.Tag(26, PlaceObject2(p));
          continue;
        }
        TPlace3 p3;
        static_cast<TPlace&>(p3) = p;
        p3.CharacterId = i == count ? 2 : 3;
        TFilter blur;
        blur.Kind = TFilter::Blur;
        blur.BlurX = blur.BlurY = 8;
        blur.Passes = static_cast<uint8_t>(passes);
        p3.Filters = {blur};
        w.Tag(70, PlaceObject3(p3));
      }
    };
  };
  const struct {
    const char* name;
    std::function<void(TMovieWriter&)> build;
    bool cut;
  } cases[] = {
      {"4,500 shapes at 5000 %", squares(4500, 50, 0), true},
      {"400 layers blurred by 15 passes", squares(400, 1, 15), true},
      {"200 shapes over the whole stage", squares(200, 1, 0), false},
      {"4 layers blurred by 3 passes", squares(4, 1, 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm player;
    Load(player, c.build);
    std::vector<uint32_t> px(kSide * kSide);
    ASSERT_TRUE(player.Render(px.data(), kSide, kSide, kSide * 4));
    const auto notices = player.TakeNotices();
    if (!c.cut) {
      EXPECT_TRUE(notices.empty());
      // The topmost square, blue, is drawn.
      ExpectNear(px[200 * kSide + 200], 0xFF0000FF, 2, "topmost");
      continue;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("drawing"), std::string::npos) << notices[0];
    // What was drawn before the cut stays: red squares; the topmost one never came.
    ExpectNear(px[200 * kSide + 200], 0xFFFF0000, 2, "drawn before the cut");
    // Drawn again (another picture), it is cut again and says nothing more. (Layers finished
    // before the cut are kept, so a little more may be drawn each time.)
    std::vector<uint32_t> again(kSide * kSide);
    ASSERT_TRUE(player.Render(again.data(), kSide, kSide, kSide * 4));
    EXPECT_TRUE(player.TakeNotices().empty());
    ExpectNear(again[200 * kSide + 200], 0xFFFF0000, 2, "still cut");
  }
}

}  // namespace
}  // namespace zel
