#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/movie/SwfFilmFixtures.h"
#include "engine/movie/swf/display/SwfEffects.h"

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
    TSwfFilm player;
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
    TSwfFilm player;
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
  TSwfFilm player;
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

TEST(SwfEffectsTest, ReachOfTheLargestFiltersStaysPositiveAndBounded) {
  // A film's pixel can be a great many of the picture's (a stage of one twip drawn large).
  TSwfFilter shadow;
  shadow.Kind = TSwfFilter::DropShadow;
  shadow.BlurX = shadow.BlurY = 1e9;
  shadow.Distance = 1e9;
  shadow.Passes = 255;
  for (double scale : {1.0, 4e4, 1e7, 1e300}) {
    SCOPED_TRACE(scale);
    const int reach = SwfFilterReach(shadow, scale);
    EXPECT_GT(reach, 0);
    EXPECT_LE(reach, kMaxFilterReach);
  }
  // Blur 255 (radius 128) fifteen times, and the largest distance.
  EXPECT_EQ(SwfFilterReach(shadow, 1.0), 128 * 15 + 1024 + 1);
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
    TSwfFilm plain, cached;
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
      {300, 8, 127, 0, 1, 0},   {301, 17, 60, 0, 1, 255}, {15, 24, 9, 0, 3, 0},
      {9, 7, 4, 0, 1, 255},     {8, 16, 1000, 1000, 1, 0},
      // Windows too wide for the vector forms' float quotient: they must still agree.
      {200, 9, 40000, 3, 1, 255}, {11, 200, 2, 40000, 1, 0},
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
    if (c.passes == 1 && c.ry == 0) {
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          int64_t sum = 0;
          for (int k = x - c.rx; k <= x + c.rx; ++k)
            sum += k < 0 || k >= c.w ? c.outside : source[static_cast<size_t>(y) * c.w + k];
          const int64_t win = 2 * int64_t{c.rx} + 1;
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

// Each level's single passes against the scalar ones with windows on both sides of where a
// float quotient stops being exact (sums near 2^24). Lines step down one level every window, so
// the sums run through every value over several windows and meet whole multiples of it.
TEST(SwfEffectsTest, BlurPassesAtTheirLargestSums) {
  for (int r : {32831, 32832, 40000}) {
    const int win = 2 * r + 1, length = 5 * win + 10;
    for (bool rows : {true, false}) {
      SCOPED_TRACE(testing::Message() << (rows ? "rows" : "columns") << " r " << r);
      const int w = rows ? length : 9, h = rows ? 9 : length;
      std::vector<uint8_t> source(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int along = (rows ? x : y) + (rows ? y : x) * 977;
          source[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::max(0, 255 - along / win));
        }
      std::vector<uint8_t> want = source;
      (rows ? SwfBlurRowsScalar : SwfBlurColumnsScalar)(want.data(), w, h, r, 255);
      for (TIsa isa : kAllIsas) {
        const TSwfEffectKernels* k = SwfEffectKernelsFor(isa);
        if (!k) continue;
        SCOPED_TRACE(IsaName(isa));
        std::vector<uint8_t> got = source;
        (rows ? k->BlurRows : k->BlurColumns)(got.data(), w, h, r, 255);
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin());
      }
    }
  }
}

// A radius far past the picture gives what the plain running sum gives.
TEST(SwfEffectsTest, BlurRadiusPastThePictureIsTheSameBlur) {
  const struct {
    int w, h, rx, ry, outside;
  } cases[] = {{5, 3, 1000000, 0, 0}, {5, 3, 1000000, 0, 255}, {4, 6, 0, 3000, 0},
               {7, 7, 2000, 2000, 255}, {3, 2, 766, 511, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.rx << "," << c.ry);
    std::vector<uint8_t> source(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 89 + 13);
    std::vector<uint8_t> want = source;
    if (c.rx) SwfBlurRowsScalar(want.data(), c.w, c.h, c.rx, c.outside);
    if (c.ry) SwfBlurColumnsScalar(want.data(), c.w, c.h, c.ry, c.outside);
    for (TIsa isa : kAllIsas) {
      if (!MachineHas(isa)) continue;
      SCOPED_TRACE(IsaName(isa));
      std::vector<uint8_t> got = source;
      SwfBlurPlane(got, c.w, c.h, c.rx, c.ry, 1, c.outside, isa);
      EXPECT_EQ(got, want);
    }
  }
}

// Every level combines exactly as the scalar form, in every mode (and unknown codes): every
// pair of alphas with colours at and around the alpha, words whose colour passes their alpha,
// and runs of every length around the vector's eight pixels.
TEST(SwfEffectsTest, BlendEveryLevelMatchesTheFormula) {
  std::vector<uint32_t> layer, ground;
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  auto word = [](int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
  };
  for (int sa = 0; sa < 256; ++sa)
    for (int da = 0; da < 256; ++da) {
      const int s = static_cast<int>(next() % (sa + 1)), d = static_cast<int>(next() % (da + 1));
      // Red and green at the edges of what a premultiplied word holds, blue anywhere.
      layer.push_back(word(sa, sa, s, (sa + next() % 256) / 2));
      ground.push_back(word(da, d, da - d, static_cast<int>(next() % 256)));
    }
  for (int i = 0; i < 4096; ++i) {
    layer.push_back(next() << 8 | next() % 256);
    ground.push_back(next() << 8 | next() % 256);
  }
  for (uint32_t v : {0u, 0xFFFFFFFFu, 0xFF000000u, 0x00FFFFFFu, 0x80808080u, 0x7F7F7F7Fu, 0x01010101u})
    for (uint32_t u : {0u, 0xFFFFFFFFu, 0xFF000000u, 0x00FFFFFFu, 0x80808080u, 0x81808080u, 0xFEFEFEFEu}) {
      layer.push_back(v);
      ground.push_back(u);
    }
  std::vector<int> modes;
  for (int m = 0; m <= 15; ++m) modes.push_back(m);
  modes.push_back(255);
  for (int mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    std::vector<uint32_t> want = ground;
    SwfBlendPixelsScalar(static_cast<uint8_t>(mode), layer.data(), want.data(), want.size());
    for (TIsa isa : kAllIsas) {
      const TSwfEffectKernels* k = SwfEffectKernelsFor(isa);
      if (!k) continue;
      SCOPED_TRACE(IsaName(isa));
      std::vector<uint32_t> got = ground;
      k->Blend(static_cast<uint8_t>(mode), layer.data(), got.data(), got.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << std::hex << "layer " << layer[i] << " ground " << ground[i];
      // Short runs from every start: the vector part and the rest meet where they should.
      for (size_t n = 0; n <= 17; ++n) {
        const size_t from = 1 + n * 37;
        std::vector<uint32_t> part(ground.begin() + from, ground.begin() + from + n + 2);
        k->Blend(static_cast<uint8_t>(mode), layer.data() + from, part.data(), n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(part[i], want[from + i]) << "run of " << n;
        EXPECT_EQ(part[n], ground[from + n]) << "past the run of " << n;
      }
    }
  }
}

// The scalar form on a few hand-worked pixels, half-transparent on both sides, so that the
// reference the vector forms follow is itself right (colours as premultiplied bytes).
TEST(SwfEffectsTest, BlendFormulaOnHalfTransparentPixels) {
  // Layer: alpha 128, red 100 (green 0, blue 128); ground: alpha 200, red 50 (green 200, blue 0).
  const uint32_t layer = 0x80640080u, ground = 0xC832C800u;
  const struct {
    int mode;
    uint32_t want;
  } cases[] = {
      {kBlendNormal, 0xE47D6480u},    // alpha 128 + 200 - 100; red 100 + 50 * 127 / 255
      {kBlendMultiply, 0xE443641Cu},  // red 100 * 50 / 255 + 100 * 55 / 255 + 50 * 127 / 255
      {kBlendScreen, 0xE482C880u},
      {kBlendLighten, 0xE47DC880u},
      {kBlendDifference, 0xE464C880u},  // red 150 - 2 * min(100 * 200, 50 * 128) / 255
      {kBlendAdd, 0xFF96C880u},
      {kBlendSubtract, 0xC800C800u},
      {kBlendAlpha, 0x64196400u},
      {kBlendErase, 0x64196400u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    for (TIsa isa : kAllIsas) {
      const TSwfEffectKernels* k = SwfEffectKernelsFor(isa);
      if (!k) continue;
      SCOPED_TRACE(IsaName(isa));
      uint32_t g = ground;
      k->Blend(static_cast<uint8_t>(c.mode), &layer, &g, 1);
      EXPECT_EQ(g, c.want) << std::hex << g;
    }
  }
}

}  // namespace
}  // namespace zel
