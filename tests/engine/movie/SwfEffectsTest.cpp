#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/movie/SwfFilmFixtures.h"
#include "engine/movie/swf/SwfEffects.h"

namespace zel {
namespace {

using namespace swftest;

// The ground (200, 100, 50) over the whole stage; a square (100, 150, 250) over 10..30 px.
constexpr int kG[3] = {200, 100, 50}, kS[3] = {100, 150, 250};

void Ground(TMovieWriter& w) {
  w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0xC86432FF)));
  w.Tag(32, DefineShape(3, 2, {200, 600, 200, 600}, SolidRect(200, 200, 600, 600, 0x6496FAFF)));
}

TPlace3 Place3(uint16_t depth, int character) {
  TPlace3 p;
  p.Depth = depth;
  p.CharacterId = character;
  return p;
}

int Round(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }

TEST(SwfEffectsTest, EveryBlendModeOverAKnownGround) {
  // Each mode's formula on opaque colours, channel by channel (s the layer, d the ground).
  const struct {
    int mode;
    const char* name;
    double (*f)(double s, double d);
  } cases[] = {
      {0, "normal (unset)", [](double s, double) { return s; }},
      {1, "normal", [](double s, double) { return s; }},
      {2, "layer", [](double s, double) { return s; }},
      {3, "multiply", [](double s, double d) { return s * d / 255; }},
      {4, "screen", [](double s, double d) { return s + d - s * d / 255; }},
      {5, "lighten", [](double s, double d) { return std::max(s, d); }},
      {6, "darken", [](double s, double d) { return std::min(s, d); }},
      {7, "difference", [](double s, double d) { return std::fabs(s - d); }},
      {8, "add", [](double s, double d) { return std::min(s + d, 255.0); }},
      {9, "subtract", [](double s, double d) { return std::max(d - s, 0.0); }},
      {10, "invert", [](double, double d) { return 255 - d; }},
      {11, "alpha, no layer under it", [](double, double d) { return d; }},
      {12, "erase, no layer under it", [](double, double d) { return d; }},
      {13, "overlay", [](double s, double d) { return d < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255; }},
      {14, "hardlight", [](double s, double d) { return s < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfPlayer player;
    Load40(player, [&](TMovieWriter& w) {
      Ground(w);
      w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
      TPlace3 p = Place3(2, 2);
      p.BlendMode = c.mode;
      w.Tag(70, PlaceObject3(p));
    });
    const auto px = Render(player, 40, 40);
    const uint32_t want = Argb(Round(c.f(kS[0], kG[0])), Round(c.f(kS[1], kG[1])), Round(c.f(kS[2], kG[2])));
    ExpectNear(At(px, 20, 20), want, 1, c.name);
    EXPECT_EQ(At(px, 5, 5), Argb(kG[0], kG[1], kG[2])) << "outside the layer";
  }
}

TEST(SwfEffectsTest, AlphaAndEraseActOnTheirLayer) {
  // A sprite drawn as a layer holds the ground and a half-transparent square in the mode.
  for (int mode : {11, 12}) {
    SCOPED_TRACE(mode);
    TSwfPlayer player;
    Load40(player, [&](TMovieWriter& w) {
      w.Tag(32, DefineShape(3, 1, {0, 800, 0, 800}, SolidRect(0, 0, 800, 800, 0xC86432FF)));
      w.Tag(32, DefineShape(3, 2, {200, 600, 200, 600}, SolidRect(200, 200, 600, 600, 0x00000080)));
      TTagList inner;
      inner.Tag(26, PlaceObject2(PlaceAt(1, 1)));
      TPlace3 p = Place3(2, 2);
      p.BlendMode = mode;
      inner.Tag(70, PlaceObject3(p));
      inner.ShowFrame();
      w.Tag(39, DefineSprite(3, 1, inner.Finish()));
      TPlace3 s = Place3(1, 3);
      s.BlendMode = 2;
      w.Tag(70, PlaceObject3(s));
    });
    const auto px = Render(player, 40, 40);
    // Alpha keeps 128/255 of the ground; erase takes 128/255 away; white shows through.
    const double keep = mode == 11 ? 128 / 255.0 : 127 / 255.0;
    const uint32_t want = Argb(Round(kG[0] * keep + 255 * (1 - keep)), Round(kG[1] * keep + 255 * (1 - keep)),
                               Round(kG[2] * keep + 255 * (1 - keep)));
    ExpectNear(At(px, 20, 20), want, 2, "inside the square");
    // Outside the square: alpha keeps nothing of the ground (no alpha there), erase keeps all.
    EXPECT_EQ(At(px, 5, 5), mode == 11 ? kWhite : Argb(kG[0], kG[1], kG[2]));
  }
}

TFilter Filter(TFilter::TKind kind) {
  TFilter f;
  f.Kind = kind;
  f.BlurX = f.BlurY = 0;
  f.Passes = 1;
  return f;
}

// The blue square over 10..30 px, placed with the filter, over white.
std::vector<uint32_t> Filtered(const TFilter& f, uint32_t square = 0x0000FFFF) {
  TSwfPlayer player;
  Load40(player, [&](TMovieWriter& w) {
    w.Tag(32, DefineShape(3, 2, {200, 600, 200, 600}, SolidRect(200, 200, 600, 600, square)));
    TPlace3 p = Place3(1, 2);
    p.Filters.push_back(f);
    w.Tag(70, PlaceObject3(p));
  });
  return Render(player, 40, 40);
}

TEST(SwfEffectsTest, BlurReachAndPasses) {
  // A box of 9 pixels (blur 8) once: 4 px beyond the edge at most; two passes reach 8.
  const struct {
    int passes;
    int touched, untouched;
  } cases[] = {{1, 33, 35}, {2, 37, 39}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passes);
    TFilter f = Filter(TFilter::Blur);
    f.BlurX = f.BlurY = 8;
    f.Passes = static_cast<uint8_t>(c.passes);
    const auto px = Filtered(f);
    EXPECT_EQ(At(px, 20, 20), 0xFF0000FFu);
    EXPECT_NE(At(px, c.touched, 20), kWhite);
    EXPECT_LT(Channel(At(px, c.touched, 20), 16), 255u);
    EXPECT_EQ(At(px, c.untouched, 20), kWhite);
    // The edge itself is half covered.
    ExpectNear(At(px, 30, 20), Argb(128, 128, 255), 30, "edge");
  }
}

TEST(SwfEffectsTest, DropShadowGlowAndBevelColours) {
  TFilter shadow = Filter(TFilter::DropShadow);
  shadow.Colour = 0x000000FF;
  shadow.Angle = M_PI / 4;
  shadow.Distance = 6;  // 4 px right and down
  TFilter inner = shadow;
  inner.Inner = true;
  TFilter knockout = shadow;
  knockout.Knockout = true;
  TFilter glow = Filter(TFilter::Glow);
  glow.Colour = 0x00FF00FF;
  glow.BlurX = glow.BlurY = 4;
  TFilter gradientGlow = Filter(TFilter::GradientGlow);
  gradientGlow.Stops = {{0, 0xFF000000}, {255, 0xFF0000FF}};
  gradientGlow.BlurX = gradientGlow.BlurY = 4;
  const struct {
    const char* name;
    TFilter f;
    int x, y;
    uint32_t want;
    int tolerance;
  } cases[] = {
      {"shadow beyond the square", shadow, 32, 32, 0xFF000000, 0},
      {"the square over its shadow", shadow, 28, 28, 0xFF0000FF, 0},
      {"no shadow up and left", shadow, 8, 8, kWhite, 0},
      {"inner shadow inside the top-left edge", inner, 11, 11, 0xFF000000, 0},
      {"inner shadow: the rest of the square", inner, 26, 26, 0xFF0000FF, 0},
      {"knockout: the square is gone", knockout, 20, 20, kWhite, 0},
      {"knockout: its shadow stays", knockout, 32, 32, 0xFF000000, 0},
      {"glow beside the square", glow, 30, 20, Argb(153, 255, 153), 6},
      {"glow fades", glow, 33, 20, kWhite, 0},
      {"gradient glow takes its ramp", gradientGlow, 30, 20, Argb(255, 153, 153), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(At(Filtered(c.f), c.x, c.y), c.want, c.tolerance, c.name);
  }
}

TEST(SwfEffectsTest, BevelLightsOneSideAndShadesTheOther) {
  TFilter bevel = Filter(TFilter::Bevel);
  bevel.Colour = 0x000000FF;
  bevel.Highlight = 0xFFFFFFFF;
  bevel.BlurX = bevel.BlurY = 2;
  bevel.Angle = M_PI / 4;
  bevel.Distance = 2;
  bevel.Inner = true;
  const auto px = Filtered(bevel, 0x808080FF);
  EXPECT_GT(Channel(At(px, 10, 10), 0), 0x80u);
  EXPECT_LT(Channel(At(px, 29, 29), 0), 0x80u);
  EXPECT_EQ(At(px, 20, 20), 0xFF808080u);
  EXPECT_EQ(At(px, 5, 5), kWhite);  // an inner bevel stays inside
}

TEST(SwfEffectsTest, ColourMatrixAndConvolutionExactColours) {
  TFilter swap = Filter(TFilter::ColourMatrix);
  swap.Matrix = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  TFilter brighten = Filter(TFilter::Convolution);
  brighten.MatrixX = brighten.MatrixY = 3;
  brighten.Matrix = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  brighten.Divisor = 1;
  brighten.Bias = 10;
  brighten.PreserveAlpha = true;
  TFilter average = brighten;
  average.Matrix.assign(9, 1);
  average.Divisor = 9;
  average.Bias = 0;
  EXPECT_EQ(At(Filtered(swap, 0xC86432FF), 20, 20), Argb(50, 100, 200));
  EXPECT_EQ(At(Filtered(brighten, 0xC86432FF), 20, 20), Argb(210, 110, 60));
  EXPECT_EQ(At(Filtered(average, 0xC86432FF), 20, 20), Argb(200, 100, 50));
  EXPECT_EQ(At(Filtered(swap, 0xC86432FF), 5, 5), kWhite);
}

TEST(SwfEffectsTest, FiltersAskingTooMuchStayBounded) {
  // Blur, distance and passes far past what is drawn: the picture is still made, quickly.
  TFilter f = Filter(TFilter::DropShadow);
  f.BlurX = f.BlurY = 30000;
  f.Distance = 1e6;
  f.Passes = 31;
  f.Strength = 200;
  const auto px = Filtered(f);
  EXPECT_EQ(At(px, 20, 20), 0xFF0000FFu);
  TFilter c = Filter(TFilter::Convolution);
  c.MatrixX = c.MatrixY = 255;
  c.Matrix.assign(255 * 255, 1);
  c.Divisor = 0;
  EXPECT_EQ(Filtered(c).size(), 1600u);
}

TEST(SwfEffectsTest, CachedBitmapDrawsAsWithout) {
  for (bool blurred : {false, true}) {
    SCOPED_TRACE(blurred);
    auto film = [blurred](bool cache) {
      return [blurred, cache](TMovieWriter& w) {
        Ground(w);
        w.Tag(26, PlaceObject2(PlaceAt(1, 1)));
        TPlace3 p = Place3(2, 2);
        p.CacheAsBitmap = cache;
        if (blurred) {
          TFilter f;
          f.Kind = TFilter::Blur;
          f.BlurX = f.BlurY = 4;
          p.Filters.push_back(f);
        }
        w.Tag(70, PlaceObject3(p));
      };
    };
    TSwfPlayer plain, cached;
    Load40(plain, film(false));
    Load40(cached, film(true));
    const auto a = Render(plain, 40, 40);
    const auto b = Render(cached, 40, 40);
    EXPECT_EQ(a, b);
    // Drawn again, the cached picture is taken as it was kept.
    cached.Invalidate();
    EXPECT_EQ(Render(cached, 40, 40), b);
  }
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// Every processor level this machine has blurs a plane exactly as the scalar form does: widths
// around the vector's eight columns, radii past the picture's edge, several passes, both edges.
TEST(SwfEffectsTest, BlurEveryLevelMatchesTheFormula) {
  const struct {
    int w, h, rx, ry, passes, outside;
  } cases[] = {
      {1, 1, 1, 1, 1, 0},       {7, 5, 2, 3, 1, 0},     {8, 8, 1, 1, 1, 255},
      {9, 13, 3, 2, 2, 0},      {17, 4, 0, 9, 1, 255},  {16, 31, 4, 15, 3, 0},
      {23, 40, 7, 40, 2, 255},  {33, 3, 20, 1, 1, 0},   {64, 64, 12, 12, 3, 0},
      {101, 57, 127, 127, 2, 0}, {255, 9, 5, 4, 1, 255}, {40, 300, 0, 127, 1, 0},
  };
  uint32_t seed = 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.rx << "," << c.ry
                                    << " passes " << c.passes << " outside " << c.outside);
    std::vector<uint8_t> source(static_cast<size_t>(c.w) * c.h);
    for (auto& b : source) {
      seed = seed * 1664525u + 1013904223u;
      // Mostly extremes, so sums sit at their largest and rounding ties appear.
      const uint32_t r = seed >> 24;
      b = static_cast<uint8_t>(r < 96 ? 0 : r < 192 ? 255 : r);
    }
    std::vector<uint8_t> want = source;
    SwfBlurPlane(want, c.w, c.h, c.rx, c.ry, c.passes, c.outside, TIsa::Scalar);
    // The running sum itself, written out per pixel.
    if (c.passes == 1 && c.rx == 0) {
      for (int x = 0; x < c.w; ++x)
        for (int y = 0; y < c.h; ++y) {
          int sum = 0;
          for (int k = y - c.ry; k <= y + c.ry; ++k)
            sum += k < 0 || k >= c.h ? c.outside : source[static_cast<size_t>(k) * c.w + x];
          const int win = 2 * c.ry + 1;
          ASSERT_EQ(want[static_cast<size_t>(y) * c.w + x], (sum + win / 2) / win) << x << "," << y;
        }
    }
    for (TIsa isa : kAllIsas) {
      if (!MachineHas(isa)) continue;
      SCOPED_TRACE(IsaName(isa));
      std::vector<uint8_t> got = source;
      SwfBlurPlane(got, c.w, c.h, c.rx, c.ry, c.passes, c.outside, isa);
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace zel
