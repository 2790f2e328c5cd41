#include <gtest/gtest.h>

#include "engine/movie/SwfFilmFixtures.h"

namespace zel {
namespace {

using namespace swftest;

// One shape of 1,000 fill styles, each a 1-pixel... square of a 40 x 25 grid of 1 px cells at 20
// twips: every style's square must come out in its own colour.
TShapeBuilder ManyFills(int cols, int rows, int cell) {
  TShapeBuilder s;
  for (int i = 0; i < cols * rows; ++i) {
    TFill f;
    f.Colour = (uint32_t(i * 7 % 256) << 24) | (uint32_t(i / 256) << 16) | (uint32_t(i % 256) << 8) | 0xFF;
    s.Fills.push_back(f);
  }
  for (int i = 0; i < cols * rows; ++i) {
    const int x = (i % cols) * cell, y = (i / cols) * cell;
    s.Rect(x, y, x + cell, y + cell, i + 1);
  }
  return s;
}

TEST(SwfKeptPathsTest, ShapeOfAThousandFillStylesDrawsEachSquare) {
  TSwfFilm player;
  // 40 x 25 squares of 1 px: 1,000 styles over rows 0..24.
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 500}, ManyFills(40, 25, 20)));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  });
  const auto px = Render(player, 40, 40);
  for (int i : {0, 1, 39, 40, 517, 998, 999}) {
    SCOPED_TRACE(i);
    const uint32_t rgba = (uint32_t(i * 7 % 256) << 24) | (uint32_t(i / 256) << 16) | (uint32_t(i % 256) << 8) | 0xFF;
    EXPECT_EQ(At(px, i % 40, i / 40), 0xFF000000u | (rgba >> 8));
  }
  EXPECT_EQ(At(px, 20, 30), kWhite);
}

// Characters are found by id in a table made for each film: a film loaded after another
// draws its own shapes under the ids they share, and the highest id is found too.
TEST(SwfKeptPathsTest, AFilmLoadedAfterAnotherDrawsItsOwnCharacters) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 400, 0, 800}, SolidRect(0, 0, 400, 800, 0xFF0000FF)));
    w.Tag(32, DefineShape(3, 65535, {0, 400, 0, 800}, SolidRect(0, 0, 400, 800, 0x0000FFFF)));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    w.Tag(26, PlaceObject2(PlaceAt(2, 65535, 400, 0)));
  });
  auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 10, 20), 0xFFFF0000u);
  EXPECT_EQ(At(px, 30, 20), 0xFF0000FFu);
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 400}, SolidRect(0, 0, 800, 400, 0x00FF00FF)));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  });
  px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 10, 10), 0xFF00FF00u);
  EXPECT_EQ(At(px, 30, 10), 0xFF00FF00u);
  EXPECT_EQ(At(px, 10, 30), kWhite) << "the first film's shape is gone";
  EXPECT_EQ(At(px, 30, 30), kWhite);
}

TEST(SwfKeptPathsTest, ShapesSharingEdgesBetweenStyles) {
  // Two styles on either side of shared edges (fill0 / fill1), as exporters write them.
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    TShapeBuilder s;
    TFill a, b;
    a.Colour = 0xFF0000FF;
    b.Colour = 0x0000FFFF;
    s.Fills = {a, b};
    // Left half: style 1 on the right of the edges going down the middle.
    s.Style(0, 1, 0);
    s.MoveTo(0, 0);
    s.LineTo(400, 0);
    s.Style(2, 1, -1);
    s.LineTo(400, 800);
    s.Style(0, 1, -1);
    s.LineTo(0, 800);
    s.LineTo(0, 0);
    s.Style(0, 2, -1);
    s.MoveTo(400, 0);
    s.LineTo(800, 0);
    s.LineTo(800, 800);
    s.LineTo(400, 800);
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, s));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 10, 20), 0xFFFF0000u);
  EXPECT_EQ(At(px, 30, 20), 0xFF0000FFu);
}

TEST(SwfKeptPathsTest, AFrameWhereNothingChangedIsNotDrawnAgain) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0xFF0000FF)));
    TTagList inner;
    inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    inner.ShowFrame();
    inner.Tag(26, PlaceObject2([] {
      TPlace p = PlaceAt(1, -1, 200, 0);
      p.Move = true;
      return p;
    }()));
    inner.ShowFrame();
    w.Tag(39, DefineSprite(2, 2, inner.Finish()));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  std::vector<uint32_t> px(40 * 40, 0);
  EXPECT_TRUE(player.Render(px.data(), 40, 40, 160));
  EXPECT_EQ(At(px, 5, 5), 0xFFFF0000u);
  // Nothing moved: the buffer keeps the picture and nothing is drawn.
  px[5 * 40 + 5] = 0x12345678;
  EXPECT_FALSE(player.Render(px.data(), 40, 40, 160));
  EXPECT_EQ(At(px, 5, 5), 0x12345678u);
  // Another buffer or size is drawn.
  std::vector<uint32_t> other(40 * 40, 0);
  EXPECT_TRUE(player.Render(other.data(), 40, 40, 160));
  EXPECT_TRUE(player.Render(px.data(), 40, 40, 160));
  EXPECT_EQ(At(px, 5, 5), 0xFFFF0000u);
  // The sprite's next frame moves its square: drawn.
  player.StepFrame();
  EXPECT_TRUE(player.Render(px.data(), 40, 40, 160));
  EXPECT_EQ(At(px, 5, 5), kWhite);
  EXPECT_EQ(At(px, 15, 5), 0xFFFF0000u);
  // Asked to, it draws whatever it finds.
  player.Invalidate();
  EXPECT_TRUE(player.Render(px.data(), 40, 40, 160));
}

TEST(SwfKeptPathsTest, HitTestOfAManyStyleButtonShape) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    // The hit shape: 1,000 styles over rows 0..24; the button's actions raise a command.
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 500}, ManyFills(40, 25, 20)));
    w.Tag(34, DefineButton2(2, {{0x0F, 1, 1, TMatrix{}}}, TActions().GetUrl("FSCommand:hit", "").Finish()));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  Render(player, 40, 40);
  const struct {
    double x, y;
    bool hit;
  } cases[] = {{0.5, 0.5, true}, {39.5, 24.5, true}, {20.5, 12.5, true}, {20.5, 30.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    player.MouseMove(c.x, c.y);
    player.MouseButton(true);
    player.MouseButton(false);
    const auto commands = player.TakeCommands();
    EXPECT_EQ(commands.size(), c.hit ? 1u : 0u);
    player.MouseMove(-100, -100);
  }
}

TEST(SwfKeptPathsTest, MorphKeepsPathsPerRatioAndDrawsEachRatio) {
  // The same morph placed at three ratios in one frame: each drawn at its own ratio.
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(46, DefineMorphShape(1, {0, 100, 0, 100}, {600, 700, 0, 100}, {{0xFF0000FF, 0x0000FFFF}},
                               SolidRect(0, 0, 100, 100, 0), SolidRect(600, 0, 700, 100, 0)));
    for (int i = 0; i < 3; ++i) {
      TPlace p = PlaceAt(static_cast<uint16_t>(i + 1), 1, 0, i * 200);
      p.Ratio = i * 32767;
      w.Tag(26, PlaceObject2(p));
    }
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 2, 2), 0xFFFF0000u);
  ExpectNear(At(px, 17, 12), 0xFF7F0080u, 1, "middle ratio");
  EXPECT_EQ(At(px, 32, 22), 0xFF0000FFu);
  EXPECT_EQ(At(px, 2, 12), kWhite);
}

}  // namespace
}  // namespace zel
