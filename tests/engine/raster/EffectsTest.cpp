/*
 * Checks the raster effects against per-channel reference formulas written out in this test. The
 * cross-fade and rule-blend row kernels run through every table that BlendKernelsFor returns for
 * the entries of kAllIsas. They are compared with RefLerp, which both transitions share, and
 * RefRuleWeight supplies the rule weight. The image-level tests call TARGB8888 methods on small
 * images built by FillImage and read them back through At, covering transitions, transfers,
 * resampling, box blur and the table-driven tone and colour effects. The interlace test changes
 * the globals InterlaceMode and InterlaceParity and sets both back to 0 before its checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/CpuDispatch.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/BlendKernels.h"
#include "engine/raster/ImageFixtures.h"

namespace zel {
namespace {

using test::FillImage;

// At adds no bounds check of its own, so callers keep x and y inside the image.
uint32_t At(const TARGB8888& image, int32_t x, int32_t y) { return image.Bitmap()->Row(y)[x]; }

// mt19937 yields 32-bit values, so every byte of the pixel, alpha included, is random.
uint32_t RandomPixel(std::mt19937& rng) { return static_cast<uint32_t>(rng()); }

// The transition formula written out per channel.
uint32_t RefLerp(uint32_t s1, uint32_t s2, int w) {
  uint32_t r = 0;
  for (int c = 0; c < 4; ++c) {
    const int a = static_cast<int>((s1 >> (8 * c)) & 0xFF);
    const int b = static_cast<int>((s2 >> (8 * c)) & 0xFF);
    // Each channel moves from s1 toward s2 by w/128 of the difference, with w in 0..127. w 0
    // returns s1 exactly, while w 127 stops short of s2: a 0, b 255 gives 255 * 127 = 32385,
    // shifted by 7 to 253. The step never exceeds |b - a|, so the channel stays in 0..255.
    r |= static_cast<uint32_t>(a + (((b - a) * w) >> 7)) << (8 * c);
  }
  return r;
}

// Maps a rule value a to a weight 0..127 for RefLerp. e = 2^smoothing steepens the ramp, and h
// moves its threshold with progress. With smoothing 0 and progress 128, g = 128 * 511 / 255 = 256
// and h = 0, so the weight is a >> 1. Progress 255 gives g 511, h 255 and weight 0 for every rule
// value.
int RefRuleWeight(int a, int progress, int smoothing) {
  const int e = 1 << smoothing;
  const int g = progress * (256 / e + 255) / 255;
  const int h = g - 256 / e;
  // The product is cut to a signed 16-bit value before the clamp, and the kernels are held to that
  // same 16-bit result.
  const int f = static_cast<int16_t>(static_cast<uint16_t>((a - h) * e));
  return std::clamp(f, 0, 255) >> 1;
}

// Keeps only the ISAs for which BlendKernelsFor returns a table, so each test compares every table
// that is returned.
std::vector<const TBlendKernelTable*> Levels() {
  std::vector<const TBlendKernelTable*> out;
  for (TIsa isa : kAllIsas)
    if (const TBlendKernelTable* t = BlendKernelsFor(isa)) out.push_back(t);
  return out;
}

// ---------------------------------------------------------------- row kernels

// Every weight against every pair of channel values, through every level, on rows long enough
// for the widest steps and on unaligned short rows.
TEST(TransitionKernels, CrossFadeEveryLevelMatchesTheFormula) {
  std::vector<uint32_t> s1(256), s2(256), dst(256), want(256);
  for (int w = 0; w < 128; ++w) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        // Red is XORed with 0xFF in s1 and green in s2, so those channels run 255 - a and 255 - b
        // while the others run a and b. This gives pairs in both directions in one row.
        s1[static_cast<size_t>(b)] = 0x01010101u * static_cast<uint32_t>(a) ^ 0x00FF0000u;
        s2[static_cast<size_t>(b)] = 0x01010101u * static_cast<uint32_t>(b) ^ 0x0000FF00u;
        want[static_cast<size_t>(b)] = RefLerp(s1[static_cast<size_t>(b)], s2[static_cast<size_t>(b)], w);
      }
      for (const TBlendKernelTable* t : Levels()) {
        t->crossFade(dst.data(), s1.data(), s2.data(), 256, w);
        ASSERT_EQ(dst, want) << "weight " << w << " s1 " << a;
        // Clearing dst first stops the full-row results from satisfying the short-row check below.
        std::fill(dst.begin(), dst.end(), 0u);
        // Starting one pixel in with 37 pixels gives an unaligned start and a length that leaves a
        // remainder after any wide step.
        t->crossFade(dst.data() + 1, s1.data() + 1, s2.data() + 1, 37, w);
        ASSERT_TRUE(std::equal(dst.begin() + 1, dst.begin() + 38, want.begin() + 1));
      }
    }
  }
}

TEST(TransitionKernels, RuleBlendEveryLevelMatchesTheFormula) {
  // A fixed seed makes any failure reproducible.
  std::mt19937 rng(108);
  std::vector<uint32_t> s1(256), s2(256), dst(256), want(256);
  for (const auto& [progress, smoothing] : std::vector<std::pair<int, int>>{
           {1, 0}, {128, 0}, {255, 0}, {77, 3}, {200, 5}, {128, 7}, {40, 2}}) {
    int32_t h, e;
    // RuleWeightParams turns progress and smoothing into the h and e the kernel takes. The test
    // checks only the blended output against RefRuleWeight, not h and e themselves.
    RuleWeightParams(progress, smoothing, h, e);
    for (int round = 0; round < 64; ++round) {
      for (int i = 0; i < 256; ++i) {
        // Every rule value once per round, the colours at random.
        s1[static_cast<size_t>(i)] = static_cast<uint32_t>(i) << 24 | (RandomPixel(rng) & 0xFFFFFFu);
        s2[static_cast<size_t>(i)] = RandomPixel(rng);
        want[static_cast<size_t>(i)] =
            RefLerp(s1[static_cast<size_t>(i)], s2[static_cast<size_t>(i)], RefRuleWeight(i, progress, smoothing));
      }
      for (const TBlendKernelTable* t : Levels()) {
        t->ruleBlend(dst.data(), s1.data(), s2.data(), 256, h, e);
        ASSERT_EQ(dst, want) << progress << "/" << smoothing;
        // dst is not cleared before this unaligned 29-pixel pass, so it still holds the full-row
        // result there, and only a wrong write fails.
        t->ruleBlend(dst.data() + 3, s1.data() + 3, s2.data() + 3, 29, h, e);
        ASSERT_TRUE(std::equal(dst.begin() + 3, dst.begin() + 32, want.begin() + 3));
      }
    }
  }
}

// ---------------------------------------------------------------- transitions

class TransitionTest : public ::testing::Test {
 protected:
  // Seed 3 gives the same random sources on each run. dst is filled with a marker so that a pixel
  // the call skipped can be told from one it wrote.
  void SetUp() override {
    std::mt19937 rng(3);
    FillImage(s1_, 9, 4, [&](int32_t, int32_t) { return RandomPixel(rng); });
    FillImage(s2_, 9, 4, [&](int32_t, int32_t) { return RandomPixel(rng); });
    FillImage(dst_, 9, 4, [](int32_t, int32_t) { return 0x12345678u; });
  }
  TARGB8888 s1_, s2_, dst_;
};

TEST_F(TransitionTest, CrossFadeFactorsAndOddLastColumn) {
  const struct {
    int factor, weight;
  } table[] = {{255, 0}, {0, 127}, {128, 63}, {300, 0}, {-5, 127}};
  for (const auto& t : table) {
    s1_.CrossFade(&dst_, &s2_, 0, 0, 0, 0, 9, 4, t.factor);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 8; ++x)
        ASSERT_EQ(At(dst_, x, y), RefLerp(At(s1_, x, y), At(s2_, x, y), t.weight)) << t.factor;
      EXPECT_EQ(At(dst_, 8, y), 0x12345678u);  // the ninth column is not a pair
    }
  }
  // Factor 255 is source 1 exactly.
  s1_.CrossFade(&dst_, &s2_, 0, 0, 0, 0, 9, 4, 255);
  EXPECT_EQ(At(dst_, 5, 2), At(s1_, 5, 2));
}

TEST_F(TransitionTest, RuleBlendThresholdsAndCoverage) {
  // Smoothing 0, progress 128: weight = rule value / 2.
  TARGB8888 rule;
  // The alpha byte is the rule value: 200 in the left two pixels and 50 in the right two, giving
  // weights 100 and 25.
  FillImage(rule, 4, 1, [](int32_t x, int32_t) { return x < 2 ? 0xC8FF0000u : 0x32FF0000u; });
  TARGB8888 s2, dst;
  FillImage(s2, 4, 1, [](int32_t, int32_t) { return 0xFF0000FFu; });
  FillImage(dst, 4, 1, [](int32_t, int32_t) { return 0u; });
  rule.RuleBlend(&dst, &s2, 0, 0, 0, 0, 4, 1, 128, 0);
  EXPECT_EQ(At(dst, 0, 0), RefLerp(0xC8FF0000u, 0xFF0000FFu, 100));  // mostly source 2
  EXPECT_EQ(At(dst, 3, 0), RefLerp(0x32FF0000u, 0xFF0000FFu, 25));   // mostly source 1
  // Full progress: source 1; progress 0 draws nothing.
  rule.RuleBlend(&dst, &s2, 0, 0, 0, 0, 4, 1, 255, 0);
  // Progress 255 gives h 255 and weight 0, so source 1 is copied exactly.
  EXPECT_EQ(At(dst, 0, 0), 0xC8FF0000u);
  FillImage(dst, 4, 1, [](int32_t, int32_t) { return 7u; });
  // RefRuleWeight would give weight 127 here, so the untouched 7 shows that progress 0 skips
  // drawing rather than blending.
  rule.RuleBlend(&dst, &s2, 0, 0, 0, 0, 4, 1, 0, 0);
  EXPECT_EQ(At(dst, 0, 0), 7u);
  // A second source that does not cover the rectangle: nothing drawn.
  TARGB8888 small;
  FillImage(small, 3, 1, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  rule.RuleBlend(&dst, &small, 0, 0, 0, 0, 4, 1, 200, 0);
  // CrossFade follows the same coverage rule as RuleBlend.
  rule.CrossFade(&dst, &small, 0, 0, 0, 0, 4, 1, 0);
  EXPECT_EQ(At(dst, 0, 0), 7u);
  // A rectangle narrower than two pixels draws nothing.
  rule.CrossFade(&dst, &s2, 0, 0, 0, 0, 1, 1, 0);
  EXPECT_EQ(At(dst, 0, 0), 7u);
}

TEST_F(TransitionTest, InterlaceTakesOneParity) {
  // These globals are read during CrossFade. They are reset before the checks so that a failing
  // expectation cannot leave later tests interlaced.
  InterlaceMode = 1;
  InterlaceParity = 1;
  s1_.CrossFade(&dst_, &s2_, 0, 0, 0, 0, 9, 4, 255);
  InterlaceMode = 0;
  InterlaceParity = 0;
  // Parity 1 writes only the odd rows, where factor 255 copies source 1; even rows keep the SetUp
  // marker.
  EXPECT_EQ(At(dst_, 0, 0), 0x12345678u);
  EXPECT_EQ(At(dst_, 0, 1), At(s1_, 0, 1));
  EXPECT_EQ(At(dst_, 0, 2), 0x12345678u);
  EXPECT_EQ(At(dst_, 0, 3), At(s1_, 0, 3));
}

TEST_F(TransitionTest, BlendColorOverTheSourceIntoDest) {
  // Mode 2 with an opaque colour is a plain colour fill; mode 8 adds.
  s1_.BlendColor(&dst_, 9, 4, 0, 0, 0xFF102030u, 2);
  // Pixel (0,0) takes the colour while (8,3) keeps its marker, so this call does not cover the
  // whole 9 by 4 image.
  EXPECT_EQ(At(dst_, 0, 0), 0xFF102030u);
  EXPECT_EQ(At(dst_, 8, 3), 0x12345678u);
  s1_.BlendColor(&dst_, 0, 0, 9, 4, 0x80102030u, 8);
  const uint32_t s = At(s1_, 3, 1);
  // In mode 8 the colour is combined with the source pixel at the same place, checked through
  // BlendPixel<8>.
  EXPECT_EQ(At(dst_, 3, 1), BlendPixel<8>(0x80102030u, s));
  // The rectangle must fit in the destination.
  TARGB8888 small;
  FillImage(small, 4, 4, [](int32_t, int32_t) { return 5u; });
  s1_.BlendColor(&small, 0, 0, 9, 4, 0xFF000000u, 1);
  EXPECT_EQ(At(small, 0, 0), 5u);
}

// ---------------------------------------------------------------- transfers

TEST(ImageTransfers, SetAlphaFromCoversTheSharedCorner) {
  TARGB8888 screen, rule;
  FillImage(screen, 80, 60, [](int32_t, int32_t) { return 0xFF112233u; });
  // The blue byte holds x + y, at most 63 + 47 = 110, so it fits in a byte.
  FillImage(rule, 64, 48, [](int32_t x, int32_t y) { return 0xAABBCC00u | static_cast<uint32_t>(x + y); });
  screen.SetAlphaFrom(&rule);
  // Alpha comes from the rule's blue byte: 10 + 5 = 15 = 0x0F, while the colour bytes stay.
  EXPECT_EQ(At(screen, 10, 5), 0x0F112233u);
  EXPECT_EQ(At(screen, 63, 47), static_cast<uint32_t>(110) << 24 | 0x112233u);
  // Outside the 64 by 48 overlap the alpha stays 0xFF.
  EXPECT_EQ(At(screen, 64, 10), 0xFF112233u);
  EXPECT_EQ(At(screen, 10, 48), 0xFF112233u);
}

TEST(ImageTransfers, ScrollFillsWhatMovesIn) {
  TARGB8888 text;
  FillImage(text, 6, 4, [](int32_t x, int32_t y) { return static_cast<uint32_t>(y * 10 + x); });
  // Pixels hold y * 10 + x. Scrolling up one row moves row 1 into row 0 and fills row 3 with the
  // given colour.
  text.Scroll(0, -1, 0x00888888u);
  EXPECT_EQ(At(text, 2, 0), 12u);
  EXPECT_EQ(At(text, 5, 2), 35u);
  EXPECT_EQ(At(text, 0, 3), 0x00888888u);
  // Row 0 now holds 10..15. Shifting right by 2 puts 10 at x 2 and fills columns 0 and 1 with 1.
  text.Scroll(2, 0, 1u);
  EXPECT_EQ(At(text, 1, 0), 1u);
  EXPECT_EQ(At(text, 2, 0), 10u);
}

TEST(ImageTransfers, DownscaleAveragesBlocks) {
  TARGB8888 big, thumb;
  // 8 x 4 source: each 2 x 2 block holds 0, 10, 20, 30 in blue, alpha 255.
  FillImage(big, 8, 4, [](int32_t x, int32_t y) {
    return 0xFF000000u | static_cast<uint32_t>((x % 2) * 10 + (y % 2) * 20 + x / 2 * 40);
  });
  FillImage(thumb, 4, 2, [](int32_t, int32_t) { return 0u; });
  big.DownscaleAverage(&thumb, 0, 0, 4, 2, 0, 0, 8, 4);
  // (sum * 1024) shr 12: 0 + 10 + 20 + 30 = 60 -> 15; alpha 4 * 255 -> 255.
  EXPECT_EQ(At(thumb, 0, 0), 0xFF00000Fu);
  // The block for thumb (3,1) covers x 6..7 and y 2..3, each with base 3 * 40 = 120. Its sum is
  // 480 + 60 = 540, and 540 * 1024 >> 12 = 135.
  EXPECT_EQ(At(thumb, 3, 1), 0xFF000000u | 135u);
  // A destination larger than the source and empty rectangles never divide by zero.
  TARGB8888 bigger;
  FillImage(bigger, 16, 8, [](int32_t, int32_t) { return 0u; });
  big.DownscaleAverage(&bigger, 0, 0, 16, 8, 0, 0, 8, 4);
  // At double size each destination column maps back to half its index, so x 2 reads source x 1.
  EXPECT_EQ(At(bigger, 2, 0), At(big, 1, 0));
  // These two calls carry no expectation; the test asks only that they return.
  big.DownscaleAverage(&thumb, 0, 0, 0, 2, 0, 0, 8, 4);
  big.DownscaleAverage(&thumb, 0, 0, 4, 2, 3, 3, 3, 4);
}

// ---------------------------------------------------------------- resampling

TEST(Resample, WhiteZoomLosesTwoStepsPerAxis) {
  TARGB8888 white;
  FillImage(white, 16, 12, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  // A zoom of 1 still resamples. One bilinear pass maps 255 to 255 * 127 >> 7 = 253, and the
  // second maps 253 to 251 = 0xFB, on every channel including alpha.
  white.ZoomAt(8, 6, 1.0, 1.0);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(At(white, x, y), 0xFBFBFBFBu) << x << "," << y;
}

TEST(Resample, ZoomOutClearsAroundAndKeepsTheCentre) {
  TARGB8888 image;
  FillImage(image, 20, 20, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  image.ZoomAt(10, 10, 0.5, 0.5);
  EXPECT_EQ(At(image, 0, 0), 0u);
  EXPECT_EQ(At(image, 10, 10), 0xFBFBFBFBu);
  // Halving about (10, 10) keeps x 5 inside the picture and clears x 4.
  EXPECT_EQ(At(image, 4, 10), 0u);
  EXPECT_EQ(At(image, 5, 10), 0xFBFBFBFBu);
  // The cleared border is transparent, so the image now reports alpha.
  EXPECT_TRUE(image.HasAlpha());
  // A zoom to nothing leaves a clear picture, never a division by zero.
  image.ZoomAt(10, 10, 0, 0);
  EXPECT_EQ(At(image, 10, 10), 0u);
}

TEST(Resample, BilinearStepsAndFractions) {
  // Two columns 0 and 128 in blue, stretched to four: sx = i * 512, t = (sx shr 3) and 127.
  TARGB8888 src, dst;
  FillImage(src, 2, 2, [](int32_t x, int32_t) { return 0xFF000000u | static_cast<uint32_t>(x * 128); });
  FillImage(dst, 4, 2, [](int32_t, int32_t) { return 0u; });
  src.ResampleTo(&dst, 0, 0, 4, 2, 0, 0, 2, 2);
  // Columns: i=0 c0 t0 -> 0; i=1 c0 t64 -> (128*64)>>7 = 64; i=2 c1 t0 (last column repeats)
  // -> (128*127)>>7 = 127; i=3 -> 127. Then the vertical pass of equal rows: v*127>>7.
  const uint32_t blue[4] = {0, (64 * 127) >> 7, (127 * 127) >> 7, (127 * 127) >> 7};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(dst, x, 1) & 0xFF, blue[x]) << x;
  // Alpha 255 goes through both passes: 253, then 251.
  EXPECT_EQ(At(dst, 0, 0) >> 24, 251u);
}

TEST(Resample, StretchAndZoomAroundAndMirror) {
  TARGB8888 image;
  FillImage(image, 8, 8, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x << 8 | y); });
  TARGB8888 copy;
  copy.Assign(&image);
  copy.StretchRect(4, 4, 4, 8);  // empty: nothing
  EXPECT_EQ(copy.PixelHash(), image.PixelHash());
  copy.StretchRect(2, 2, 4, 4);  // a 2 x 2 corner over 8 x 8: every four pixels one source pixel
  // 2 * 127 >> 7 = 1 and 1 * 127 >> 7 = 0, so the green and blue bytes expected here are both 0.
  EXPECT_EQ(At(copy, 0, 0) & 0xFFFF, ((2 * 127 >> 7) * 127 >> 7) << 8 | ((2 * 127 >> 7) * 127 >> 7));
  copy.Assign(&image);
  copy.ZoomAround(4, 4, 1.0, 1.0);  // the centre stays: same as a zoom of 1
  TARGB8888 zoomed;
  zoomed.Assign(&image);
  zoomed.ZoomAt(4, 4, 1.0, 1.0);
  // Compared by hash, since both calls use centre (4,4) and scale 1.
  EXPECT_EQ(copy.PixelHash(), zoomed.PixelHash());

  copy.Assign(&image);
  // The horizontal mirror swaps x with 7 - x. A vertical mirror after it sends (0,0) to the
  // opposite corner, and mirroring both ways once more restores the original.
  copy.Mirror(true, false);
  EXPECT_EQ(At(copy, 0, 3), At(image, 7, 3));
  copy.Mirror(false, true);
  EXPECT_EQ(At(copy, 0, 0), At(image, 7, 7));
  copy.Mirror(true, true);
  EXPECT_EQ(copy.PixelHash(), image.PixelHash());
}

// ---------------------------------------------------------------- blur

// The window sum taken pixel by pixel, as the plain definition reads.
TBitmap NaiveBox(const TBitmap& in, int rx, int ry) {
  TBitmap out(in.Width(), in.Height());
  const int W = in.Width(), H = in.Height();
  // n is the full window size even at the edges, because clamped coordinates repeat the edge pixel
  // rather than shrink the window.
  const uint64_t n = static_cast<uint64_t>(2 * rx + 1) * static_cast<uint64_t>(2 * ry + 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint64_t sum[4] = {};
      for (int j = -ry; j <= ry; ++j)
        for (int i = -rx; i <= rx; ++i) {
          const uint32_t p = in.Row(std::clamp(y + j, 0, H - 1))[std::clamp(x + i, 0, W - 1)];
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
        }
      uint32_t r = 0;
      // Integer division truncates each channel average.
      for (int c = 0; c < 4; ++c) r |= static_cast<uint32_t>(sum[c] / n) << (8 * c);
      out.Row(y)[x] = r;
    }
  return out;
}

TEST(Blur, RunningSumsGiveTheWindowAverageTwice) {
  std::mt19937 rng(9);
  const struct {
    int w, h, bw, bh;
  } table[] = {{7, 5, 1, 1}, {7, 5, 3, 0}, {7, 5, 0, 4}, {9, 6, 6, 2}, {5, 4, 31, 17}, {1, 1, 5, 5}, {12, 1, 4, 4}};
  for (const auto& t : table) {
    TARGB8888 image;
    FillImage(image, t.w, t.h, [&](int32_t, int32_t) { return RandomPixel(rng); });
    // Sizes become radii by halving with a floor of 1: 6 gives 3, and 0 or 1 gives 1. The expected
    // picture is the box average applied twice.
    const int rx = std::max(1, t.bw / 2), ry = std::max(1, t.bh / 2);
    const TBitmap want = NaiveBox(NaiveBox(*image.Bitmap(), rx, ry), rx, ry);
    image.Blur(t.bw, t.bh);
    for (int y = 0; y < t.h; ++y)
      for (int x = 0; x < t.w; ++x)
        ASSERT_EQ(image.Bitmap()->Row(y)[x], want.Row(y)[x]) << t.w << "x" << t.h << " blur " << t.bw << "," << t.bh;
  }
  // Sizes 0 or less: nothing; 1 x 1 is already a 3 x 3 window.
  TARGB8888 image;
  FillImage(image, 4, 4, [&](int32_t, int32_t) { return RandomPixel(rng); });
  const std::string before = image.PixelHash();
  image.Blur(0, -3);
  EXPECT_EQ(image.PixelHash(), before);
  TARGB8888 three;
  three.Assign(&image);
  three.Blur(1, 1);
  image.Blur(3, 3);
  // Sizes 1 and 3 both halve to radius 1, so they give the same picture.
  EXPECT_EQ(three.PixelHash(), image.PixelHash());
  image.Blur(1 << 30, 1 << 30);  // an absurd radius stays bounded
  EXPECT_NE(image.PixelHash(), before);
}

// ---------------------------------------------------------------- tables

// The red, green and blue value each effect gives for the inputs 0, 50, 100, 128, 200, 255.
struct TTableCase {
  const char* name;
  void (*apply)(TARGB8888&);
  // The blue value expected for each entry of kInputs.
  int out[6];
};

const int kInputs[6] = {0, 50, 100, 128, 200, 255};

TEST(TableEffects, Values) {
  // In "line", 50..200 maps onto 0..255, so 100 gives 50 * 255 / 150 = 85, and 128 gives about
  // 132.6, expected as 133. Gamma 2 gives 255 * sqrt(50 / 255) ≈ 112.9, expected as 113. Multiply
  // by grey 128 halves the value (50 gives 25). Difference gives |c - 128|, for example 200 gives
  // 72.
  const TTableCase cases[] = {
      {"threshold", [](TARGB8888& i) { i.ToneLine(100, 0, 100, 255); }, {0, 0, 255, 255, 255, 255}},
      {"flat", [](TARGB8888& i) { i.ToneLine(0, 40.5, 255, 40.5); }, {41, 41, 41, 41, 41, 41}},
      {"line", [](TARGB8888& i) { i.ToneLine(50, 0, 200, 255); }, {0, 0, 85, 133, 255, 255}},
      {"levels", [](TARGB8888& i) { i.Levels(200, 50); }, {0, 0, 85, 133, 255, 255}},
      {"contrast -1", [](TARGB8888& i) { i.BrightnessContrast(0, -1); }, {127, 127, 127, 128, 128, 128}},
      {"bright +0.2", [](TARGB8888& i) { i.BrightnessContrast(0.2, 0); }, {20, 70, 120, 148, 220, 255}},
      {"gamma 1", [](TARGB8888& i) { i.Gamma(1); }, {0, 50, 100, 128, 200, 255}},
      {"gamma 2", [](TARGB8888& i) { i.Gamma(2); }, {0, 113, 160, 181, 226, 255}},
      {"gamma 0", [](TARGB8888& i) { i.Gamma(0); }, {0, 50, 100, 128, 200, 255}},
      // Colour filters with alpha 0: kinds 3, 5, 6 keep, 2 and 4 give (c * 255) shr 8, 7 black.
      {"filter 2", [](TARGB8888& i) { i.ColourFilter(0x00FF0000u, 2); }, {0, 49, 99, 127, 199, 254}},
      {"filter 3", [](TARGB8888& i) { i.ColourFilter(0x00FF0000u, 3); }, {0, 50, 100, 128, 200, 255}},
      {"filter 4", [](TARGB8888& i) { i.ColourFilter(0x00FF0000u, 4); }, {0, 49, 99, 127, 199, 254}},
      {"filter 5", [](TARGB8888& i) { i.ColourFilter(0x00FF0000u, 5); }, {0, 50, 100, 128, 200, 255}},
      {"filter 6", [](TARGB8888& i) { i.ColourFilter(0x00FF0000u, 6); }, {0, 50, 100, 128, 200, 255}},
      {"filter 7", [](TARGB8888& i) { i.ColourFilter(0x00FF0000u, 7); }, {0, 0, 0, 0, 0, 0}},
      {"filter 8", [](TARGB8888& i) { i.ColourFilter(0xFF808080u, 8); }, {0, 50, 100, 128, 200, 255}},
      // An opaque grey 128: k = 128.
      {"screen", [](TARGB8888& i) { i.ColourFilter(0xFF808080u, 3); }, {128, 153, 178, 192, 228, 255}},
      {"multiply", [](TARGB8888& i) { i.ColourFilter(0xFF808080u, 4); }, {0, 25, 50, 64, 100, 127}},
      {"difference", [](TARGB8888& i) { i.ColourFilter(0xFF808080u, 5); }, {128, 78, 28, 0, 72, 127}},
      // Saturation on grey pixels (all channels equal): (c * (255 - 2a) + 2a * c) shr 8.
      {"saturation 0", [](TARGB8888& i) { i.Saturation(0); }, {0, 49, 99, 127, 199, 254}},
      {"saturation -1", [](TARGB8888& i) { i.Saturation(-1); }, {0, 49, 99, 127, 199, 254}},
  };
  for (const TTableCase& c : cases) {
    TARGB8888 image;
    FillImage(image, 6, 1, [](int32_t x, int32_t) {
      // Grey inputs with alpha 0x7F give each effect equal channels and a non-opaque alpha.
      return 0x7F000000u | 0x010101u * static_cast<uint32_t>(kInputs[x]);
    });
    c.apply(image);
    for (int x = 0; x < 6; ++x) {
      const uint32_t p = At(image, x, 0);
      EXPECT_EQ(p >> 24, 0x7Fu) << c.name;  // alpha is kept
      EXPECT_EQ(static_cast<int>(p & 0xFF), c.out[x]) << c.name << " input " << kInputs[x];
      // Green must equal blue, so grey stays grey.
      EXPECT_EQ((p >> 8) & 0xFF, p & 0xFF) << c.name;
    }
  }
}

TEST(TableEffects, SaturationMixesChannels) {
  TARGB8888 image;
  FillImage(image, 2, 1, [](int32_t, int32_t) { return 0xFF402010u; });
  image.Saturation(-1);  // grey: (85 * (r + g + b)) shr 8 = 85 * 112 shr 8 = 37
  EXPECT_EQ(At(image, 0, 0), 0xFF252525u);
  FillImage(image, 2, 1, [](int32_t, int32_t) { return 0xFFC04020u; });
  image.Saturation(1);  // a = -85, d = 425: red (192*425 - 85*96) >> 8 = 287 -> 255
  // Each channel pairs d with itself and a with the sum of the other two. Green is (64 * 425 - 85
  // * 224) >> 8 = 8160 >> 8 = 31. Blue, 32 * 425 - 85 * 256, is negative and clamps to 0.
  EXPECT_EQ(At(image, 0, 0), 0xFFFF0000u | static_cast<uint32_t>(std::max(0, (64 * 425 - 85 * 224) >> 8)) << 8 |
                                 static_cast<uint32_t>(std::max(0, (32 * 425 - 85 * 256) >> 8)));
}

}  // namespace
}  // namespace zel
