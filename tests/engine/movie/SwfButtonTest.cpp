/*
 * Checks how buttons draw and react. A first-version button takes its colour transform from a
 * separate tag, while each state record of a second-version button carries its own transform,
 * filters and blend mode. A state change plays its sound, and a scaling grid keeps a stretched
 * sprite's corners. Each test loads a 40 x 40 film through Load40, renders it and reads single
 * ARGB pixels, moving or pressing the pointer in between where the state matters.
 */
#include <gtest/gtest.h>

#include "engine/movie/SwfFilmFixtures.h"

namespace zel {
namespace {

using namespace swftest;

// Zero multipliers leave only the add terms, so every pixel becomes (r, g, b): Turn(0, 255, 0)
// turns the red square into 0xFF00FF00.
TCxform Turn(int r, int g, int b) {
  TCxform c;
  c.Mult[0] = c.Mult[1] = c.Mult[2] = 0;
  c.Add[0] = r;
  c.Add[1] = g;
  c.Add[2] = b;
  return c;
}

TEST(SwfButtonTest, FirstVersionButtonTakesItsColourTransformTag) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {200, 600, 200, 600}, SolidRect(200, 200, 600, 600, 0xFF0000FF)));
    // State bits 0x0F show the record in all four states; tag 23 then supplies the colour
    // transform for button 2.
    w.Tag(7, DefineButton1(2, {{0x0F, 1, 1, TMatrix{}}}, {}));
    w.Tag(23, DefineButtonCxform(2, Turn(0, 255, 0)));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  // The square spans 200..600 twips, which is 10..30 px, so pixel (20, 20) lies inside it.
  EXPECT_EQ(At(Render(player, 40, 40), 20, 20), 0xFF00FF00u);
}

TEST(SwfButtonTest, OverStateColourTransformUnderThePointer) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {200, 600, 200, 600}, SolidRect(200, 200, 600, 600, 0xFF0000FF)));
    // One record per state bit: 0x01 up, 0x02 over, 0x04 down, 0x08 hit; only the over and down
    // records carry a transform.
    TButtonRecord2 up{0x01, 1, 1, TMatrix{}, TCxform{}, {}, -1};
    TButtonRecord2 over{0x02, 1, 1, TMatrix{}, Turn(0, 0, 255), {}, -1};
    TButtonRecord2 down{0x04, 1, 1, TMatrix{}, Turn(0, 255, 0), {}, -1};
    TButtonRecord2 hit{0x08, 1, 1, TMatrix{}, TCxform{}, {}, -1};
    w.Tag(34, DefineButton2Ex(2, {up, over, down, hit}, {}));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  // With the pointer away, the up record draws the square untransformed red.
  EXPECT_EQ(At(Render(player, 40, 40), 20, 20), 0xFFFF0000u);
  player.MouseMove(20, 20);
  EXPECT_EQ(At(Render(player, 40, 40), 20, 20), 0xFF0000FFu);
  player.MouseButton(true);
  EXPECT_EQ(At(Render(player, 40, 40), 20, 20), 0xFF00FF00u);
  player.MouseButton(false);
  // Releasing and then leaving the square returns the button to its up record.
  player.MouseMove(2, 2);
  EXPECT_EQ(At(Render(player, 40, 40), 20, 20), 0xFFFF0000u);
}

TEST(SwfButtonTest, RecordFiltersAndBlendModes) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0x808080FF)));
    w.Tag(32, DefineShape(3, 2, {200, 600, 200, 600}, SolidRect(200, 200, 600, 600, 0xFF0000FF)));
    w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
    TFilter blur;
    blur.Kind = TFilter::Blur;
    blur.BlurX = blur.BlurY = 8;
    TButtonRecord2 blurred{0x0F, 2, 1, TMatrix{}, TCxform{}, {blur}, -1};
    TMatrix right;
    right.Tx = 200;
    // Shifted 200 twips (10 px), so it spans 20..40 px; blend mode 3 multiplies, and bit 0x01
    // limits it to the up state.
    TButtonRecord2 multiplied{0x01, 2, 2, right, TCxform{}, {}, 3};
    w.Tag(34, DefineButton2Ex(3, {blurred, multiplied}, {}));
    w.Tag(26, PlaceObject2(PlaceAt(2, 3)));
  });
  const auto px = Render(player, 40, 40);
  // Blurred beyond its top edge; multiplied where it lies over grey alone.
  EXPECT_NE(At(px, 15, 8), 0xFF808080u);
  EXPECT_EQ(At(px, 15, 5), 0xFF808080u);
  // At x = 38 only grey 0x80 lies under the shifted red, so multiplying gives 0x80 * 0xFF / 0xFF =
  // 128 red, within 1.
  ExpectNear(At(px, 38, 20), Argb(128, 0, 0), 1, "multiply over grey");
}

TEST(SwfButtonTest, TransitionSoundsPlay) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 1, {200, 600, 200, 600}, SolidRect(200, 200, 600, 600, 0xFF0000FF)));
    w.Tag(14, DefineSound(5, 3, 3, true, false, 4410, Bytes(8820, 0x40)));
    w.Tag(34, DefineButton2(2, {{0x0F, 1, 1, TMatrix{}}}, TActions().Finish()));
    const uint16_t sounds[4] = {0, 5, 0, 0};  // up to over
    w.Tag(17, DefineButtonSound(2, sounds));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  Render(player, 40, 40);
  // Starting outside the square and then entering it makes the up-to-over change that index 1 of
  // the sound list names.
  player.MouseMove(2, 2);
  EXPECT_FALSE(player.SoundActive());
  player.MouseMove(20, 20);
  EXPECT_TRUE(player.SoundActive());
  std::vector<int16_t> pcm(2 * 256);
  // 256 stereo frames of two samples each; the sound data is all 0x40 bytes, so the first sample
  // is non-zero.
  player.RenderSound(pcm.data(), 256);
  EXPECT_NE(pcm[0], 0);
}

TEST(SwfButtonTest, ScalingGridKeepsTheCornersOfAStretchedSprite) {
  // A 20 x 20 px sprite: a dark frame 4 px wide around a light middle; its grid is the middle.
  auto build = [](bool grid) {
    return [grid](TMovieWriter& w) {
      w.Tag(32, DefineShape(3, 1, {0, 400, 0, 400}, SolidRect(0, 0, 400, 400, 0x000000FF)));
      w.Tag(32, DefineShape(3, 2, {80, 320, 80, 320}, SolidRect(80, 80, 320, 320, 0xFFFFFFFF)));
      TTagList inner;
      inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
      inner.Tag(26, PlaceObject2(PlaceAt(2, 2)));
      inner.ShowFrame();
      w.Tag(39, DefineSprite(3, 1, inner.Finish()));
      if (grid) w.Tag(78, DefineScalingGrid(3, {80, 320, 80, 320}));
      TPlace p = PlaceAt(1, 3);
      p.Matrix.A = 2;  // 40 px wide
      w.Tag(26, PlaceObject2(p));
    };
  };
  const struct {
    bool grid;
    uint32_t at6, at34, at37;
  } cases[] = {{false, 0xFF000000, 0xFF000000, 0xFF000000}, {true, kWhite, kWhite, 0xFF000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid);
    TSwfFilm player;
    // The grey background 0x808080 tells uncovered pixels apart from both the dark frame and the
    // white middle.
    Load40(player, build(c.grid), 0x808080);
    const auto px = Render(player, 40, 40);
    EXPECT_EQ(At(px, 2, 10), 0xFF000000u);
    EXPECT_EQ(At(px, 6, 10), c.at6);
    EXPECT_EQ(At(px, 34, 10), c.at34);
    EXPECT_EQ(At(px, 37, 10), c.at37);
    EXPECT_EQ(At(px, 20, 10), kWhite);
    EXPECT_EQ(At(px, 20, 2), 0xFF000000u);  // vertical scale 1: the frame as drawn
  }
}

}  // namespace
}  // namespace zel
