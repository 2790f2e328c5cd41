/*
 * Checks the raster blend kernels and image routines against arithmetic written out again here.
 * RefChannel and RefPixel give one pixel of any mode, and RefStage gives the colour stage that
 * multiplies and adds before blending. RefRow gives the rule that rows blend in pixel pairs,
 * skipped only when both are transparent. Levels lists every kernel table this machine can run, so
 * the row, fill, rule-wipe, 16-bit and copy tests hold each level to the same expectation. The
 * remaining tests pin TARGB8888 blits, fills and alpha handling, TBitmap storage and the colour
 * helpers to exact values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/BlendKernels.h"
#include "engine/raster/ImageFixtures.h"

namespace zel {
namespace {

using test::FillImage;
using test::Pixels;

// The blend table written out channel by channel, independently of the kernels.
int RefChannel(int mode, int s, int a, int d, bool alpha) {
  // w runs from 0 at alpha 255 to 127 at alpha 0, and every blend divides by 128, so even a fully
  // transparent source shows through a little. Black at alpha 0 over 255 gives 0 + (255·127 >> 7)
  // = 253.
  const int w = (255 - a) >> 1;
  // The source scaled by its alpha, used by the additive modes: 255 at alpha 255 becomes 254.
  const int sp = (s * a) >> 8;
  auto lerp = [&](int m) { return m + (((d - m) * w) >> 7); };
  int r;
  // Bit 7 of the mode is ignored, so mode 130 behaves as 2; modes 0, 1 and 10 upward take the
  // default case.
  switch (mode & 0x7F) {
    case 2: r = s + (((d - s) * w) >> 7); break;
    // Screen with sp 254 and d 255 gives 254 + 255 − 253 = 256, which min caps at 255.
    case 3: r = std::min(255, sp + d - ((sp * d) >> 8)); break;
    case 4: r = lerp((s * d) >> 8); break;
    case 5: {
      // For the alpha channel the difference is taken from 0, so the result alpha ignores the
      // destination's.
      const int e = alpha ? 0 : d;
      const int t = std::abs(s - e);
      r = t + (((e - t) * w) >> 7);
      break;
    }
    case 6: r = lerp(std::max(s, d)); break;
    case 7: r = lerp(std::min(s, d)); break;
    case 8: r = std::min(255, sp + d); break;
    case 9: r = std::max(0, d - sp); break;
    default: r = s;
  }
  return std::clamp(r, 0, 255);
}

uint32_t RefPixel(int mode, uint32_t src, uint32_t dst) {
  // The source alpha weighs all four channels, the alpha channel itself included: mode 9 at alpha
  // 128 lowers an opaque destination alpha by 128·128 >> 8 = 64.
  const int a = static_cast<int>(src >> 24);
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const int s = static_cast<int>((src >> (8 * c)) & 0xFF);
    const int d = static_cast<int>((dst >> (8 * c)) & 0xFF);
    // c == 3 is the top byte, the alpha channel.
    out |= static_cast<uint32_t>(RefChannel(mode, s, a, d, c == 3)) << (8 * c);
  }
  return out;
}

// Blends one pixel pair through the row kernel (a pair, so nothing is skipped unless both
// alphas are 0).
uint32_t KernelPixel(uint8_t mode, uint32_t src, uint32_t dst) {
  // The second source pixel is opaque so the pair is always blended; its destination d[1] is
  // thrown away.
  uint32_t s[2] = {src, 0xFF000000u};
  uint32_t d[2] = {dst, 0};
  // SelectColourStage(0, 0xFFFFFFFF) is the stage that changes nothing; its kind is 0, as the
  // ColourStage test checks.
  SelectRowBlend(mode, SelectColourStage(0, 0xFFFFFFFFu))(d, s, 2, TColourStage{});
  return d[0];
}

// Runs all 2^24 alpha, source and destination bytes through BlendPixel<2>, with the destination's
// second byte random.
TEST(BlendModes, AlphaModeExhaustive) {
  std::mt19937 rng(7);
  for (int a = 0; a < 256; ++a)
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d) {
        // Channels differ so that lane mix-ups show.
        const uint32_t src = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(s) << 16 |
                             static_cast<uint32_t>(255 - s) << 8 | static_cast<uint32_t>(s ^ 0x5A);
        // d·0x01000001 puts d in both the alpha and the low byte, 255 − d goes in the third byte,
        // and the second byte is random.
        const uint32_t dst = static_cast<uint32_t>(d) * 0x01000001u |
                             static_cast<uint32_t>(255 - d) << 16 | (rng() & 0xFF00u);
        ASSERT_EQ(BlendPixel<2>(src, dst), RefPixel(2, src, dst)) << a << " " << s << " " << d;
      }
}

TEST(BlendModes, EveryModeAgainstFormulaOnRandomTriples) {
  std::mt19937 rng(11);
  // All 256 mode values, the unlisted ones included, go through the row kernel and must match
  // RefPixel, which masks the mode the same way.
  for (int mode = 0; mode < 256; ++mode) {
    for (int i = 0; i < 20000; ++i) {
      const uint32_t src = rng();
      const uint32_t dst = rng();
      ASSERT_EQ(KernelPixel(static_cast<uint8_t>(mode), src, dst), RefPixel(mode, src, dst))
          << "mode " << mode << std::hex << " src " << src << " dst " << dst;
    }
  }
}

uint32_t RefStage(uint32_t p, uint32_t add, uint32_t multiply) {
  // Multiply scales every channel, alpha included, by (p·m) >> 8. The all-ones multiplier is
  // skipped because 255·255 >> 8 is 254, not 255.
  if (multiply != 0xFFFFFFFFu) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= (((p >> (8 * c)) & 0xFF) * ((multiply >> (8 * c)) & 0xFF) >> 8) << (8 * c);
    p = out;
  }
  // Add saturates the three colour channels and keeps the alpha the multiply left. For example,
  // 0xC8 times 0x80 gives 100, and adding 0x10 on blue gives 116.
  if (add) {
    uint32_t out = p & 0xFF000000u;
    for (int c = 0; c < 3; ++c)
      out |= std::min<uint32_t>(255, ((p >> (8 * c)) & 0xFF) + ((add >> (8 * c)) & 0xFF)) << (8 * c);
    p = out;
  }
  return p;
}

// Every kernel table this machine can run, the scalar one always first.
std::vector<std::pair<TIsa, const TBlendKernelTable*>> Levels() {
  std::vector<std::pair<TIsa, const TBlendKernelTable*>> out;
  // BlendKernelsFor gives null for a level the machine cannot run, so only runnable tables are
  // listed, in the order of kAllIsas.
  for (TIsa isa : kAllIsas)
    if (const TBlendKernelTable* t = BlendKernelsFor(isa)) out.push_back({isa, t});
  return out;
}

// The list must start with the scalar table and end with the machine's own level, whose table is
// the one in use.
TEST(KernelLevels, ScalarAlwaysAndTheMachineLevelActive) {
  const auto levels = Levels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front().first, TIsa::Scalar);
  EXPECT_EQ(levels.back().first, MachineIsa());
  EXPECT_EQ(&ActiveBlendKernels(), levels.back().second);
}

// The pair rule with the formula and colour stage written out: what every row kernel must give.
void RefRow(int mode, uint32_t* dst, const uint32_t* src, int n, uint32_t add, uint32_t mul) {
  // Each pixel goes through the colour stage first and then through the blend of its mode.
  auto apply = [&](int k) { dst[k] = RefPixel(mode, RefStage(src[k], add, mul), dst[k]); };
  int k = 0;
  // An odd count blends pixel 0 on its own, skipped only if its alpha is 0, and the rest go in
  // pairs: width 5 gives pixel 0, then 1–2 and 3–4.
  if (n & 1) {
    if (src[0] >> 24) apply(0);
    k = 1;
  }
  for (; k < n; k += 2)
    if ((src[k] | src[k + 1]) >> 24) {
      apply(k);
      apply(k + 1);
    }
}

// Add and multiply pairs: none, add only, multiply only, and both.
constexpr uint32_t kStages[4][2] = {
    {0, 0xFFFFFFFFu}, {0x203040, 0xFFFFFFFFu}, {0, 0x80C0E0FFu}, {0x102030, 0xE0F0A080u}};

// Every (alpha, source, destination) triple through each level's row kernel of one mode, with
// no colour stage and with the fade's stage (white at opacity 128): rows of 256 destinations,
// so every pixel goes through the widest steps.
class RowKernelTriples : public ::testing::TestWithParam<int> {};

TEST_P(RowKernelTriples, EveryLevelMatchesTheFormula) {
  const int mode = GetParam();
  const auto levels = Levels();
  std::vector<uint32_t> src(256), base(256), want(256), dst(256);
  // 0x80FFFFFF is white at opacity 128, the fade's stage.
  for (const uint32_t mul : {0xFFFFFFFFu, 0x80FFFFFFu}) {
    const TColourStage cs = SelectColourStage(0, mul);
    for (int a = 0; a < 256; ++a)
      for (int s = 0; s < 256; ++s) {
        // Channels differ so that lane mix-ups show.
        const uint32_t sp = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(s) << 16 |
                            static_cast<uint32_t>(255 - s) << 8 | static_cast<uint32_t>(s ^ 0x5A);
        // One source pixel fills the row, so every pair shares its alpha and the row tests the
        // formula rather than the skipping.
        std::fill(src.begin(), src.end(), sp);
        // The 256 destinations differ in every channel: d in alpha and the low byte, 255 − d and d
        // ^ 0xA5 in the middle two.
        for (int d = 0; d < 256; ++d)
          base[static_cast<size_t>(d)] = static_cast<uint32_t>(d) * 0x01000001u |
                                         static_cast<uint32_t>(255 - d) << 16 |
                                         static_cast<uint32_t>(d ^ 0xA5) << 8;
        want = base;
        RefRow(mode, want.data(), src.data(), 256, 0, mul);
        for (const auto& [isa, table] : levels) {
          dst = base;
          SelectRowBlend(static_cast<uint8_t>(mode), cs, *table)(dst.data(), src.data(), 256, cs);
          ASSERT_EQ(dst, want) << IsaName(isa) << " mode " << mode << " multiply " << std::hex
                               << mul << std::dec << " alpha " << a << " source " << s;
        }
      }
  }
}

// Only modes 1 to 9 are run here; EveryModeAgainstFormulaOnRandomTriples covers the other values
// one pixel at a time.
INSTANTIATE_TEST_SUITE_P(BlendModes, RowKernelTriples, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9));

// Rows of odd and even lengths at unaligned offsets, with transparent, opaque, near-opaque and
// random alphas in runs, through every level, mode and colour stage.
TEST(KernelLevels, RandomUnalignedRowsEveryModeAndStage) {
  std::mt19937 rng(23);
  std::vector<uint32_t> src(400), base(400), want, dst;
  for (const auto& [isa, table] : Levels())
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 130})
      for (const auto& stage : kStages) {
        const TColourStage cs = SelectColourStage(stage[0], stage[1]);
        const TRowBlendFn fn = SelectRowBlend(static_cast<uint8_t>(mode), cs, *table);
        for (int round = 0; round < 200; ++round) {
          // Lengths 0 to 299 and offsets 0 to 6 on each side make rows start at every alignment
          // and end in partial steps.
          const int n = static_cast<int>(rng() % 300);
          const int so = static_cast<int>(rng() % 7), doff = static_cast<int>(rng() % 7);
          uint32_t kind = 0;
          for (size_t k = 0; k < src.size(); ++k) {
            // With one chance in five per pixel a new kind is drawn, giving runs of transparent,
            // opaque, 254 or random alphas.
            if (rng() % 5 == 0) kind = rng() % 5;
            const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 254 : rng() & 0xFF;
            src[k] = alpha << 24 | (rng() & 0xFFFFFF);
            base[k] = rng();
          }
          // Whole vectors are compared, so a kernel that writes past either end of its row fails
          // too.
          want = dst = base;
          RefRow(mode, want.data() + doff, src.data() + so, n, stage[0], stage[1]);
          fn(dst.data() + doff, src.data() + so, n, cs);
          ASSERT_EQ(dst, want) << IsaName(isa) << " mode " << mode << " stage " << cs.kind
                               << " width " << n << " round " << round;
        }
      }
}

TEST(KernelLevels, FillsEveryModeAgainstTheFormula) {
  std::mt19937 rng(31);
  std::vector<uint32_t> base(300), want, dst;
  for (const auto& [isa, table] : Levels())
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) {
      // The fill kernel blends one colour over the row, and the expectation applies the formula to
      // every pixel in range, with no pair skipping.
      const TFillBlendFn fn = SelectFillBlend(static_cast<uint8_t>(mode), *table);
      for (int round = 0; round < 300; ++round) {
        // The first 256 rounds sweep the colour's alpha through 0..255; the rest are fully random.
        const uint32_t colour = round < 256 ? static_cast<uint32_t>(round) << 24 | (rng() & 0xFFFFFF) : rng();
        const int n = static_cast<int>(rng() % 290), off = static_cast<int>(rng() % 7);
        for (uint32_t& p : base) p = rng();
        want = dst = base;
        for (int k = 0; k < n; ++k) want[static_cast<size_t>(off + k)] = RefPixel(mode, colour, base[static_cast<size_t>(off + k)]);
        fn(dst.data() + off, n, colour);
        ASSERT_EQ(dst, want) << IsaName(isa) << " mode " << mode << std::hex << " colour " << colour;
      }
    }
}

// The rule wipe's row: every rule value against every source and destination byte, for the
// thresholds and soft edges of several progress and smoothing values.
TEST(KernelLevels, RuleWipeRowsAgainstTheFormula) {
  const auto levels = Levels();
  std::vector<uint32_t> src(256), base(256), want(256), dst(256);
  for (const auto& [progress, smoothing] :
       std::vector<std::pair<int, int>>{{1, 0}, {128, 0}, {255, 0}, {77, 3}, {200, 8}, {128, 15}, {90, 16}, {255, 31}}) {
    // e is 2 to the power of smoothing; at 31 the shift reaches the sign bit and e turns negative,
    // so q is 0. Otherwise q is 256 / e, which is 0 from e = 512 on.
    const int32_t e = static_cast<int32_t>(1u << (smoothing & 31));
    const int32_t q = e > 0 ? 256 / e : 0;
    // The threshold is kept in 16 bits. Progress 128 with smoothing 0 gives e = 1, q = 256 and h =
    // 128·511 / 255 − 256 = 256 − 256 = 0.
    const int32_t h = static_cast<int16_t>(static_cast<uint16_t>((int64_t{progress} * (q + 255) / 255 - q) & 0xFFFF));
    for (int a = 0; a < 256; ++a) {
      // The rule value's distance above the threshold, times e, wrapped to 16 bits. Clamped to a
      // byte and halved it becomes the weight w, so with h 0 and e 1 a rule of 200 gives w = 100.
      int32_t f = static_cast<int16_t>(static_cast<uint16_t>((int64_t{a - h} * e) & 0xFFFF));
      const int w = std::clamp(f, 0, 255) >> 1;
      // Source bytes go in steps of 3 to keep the run short.
      for (int s = 0; s < 256; s += 3) {
        const uint32_t sp = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(s) << 16 |
                            static_cast<uint32_t>(255 - s) << 8 | static_cast<uint32_t>(s ^ 0x5A);
        std::fill(src.begin(), src.end(), sp);
        for (int d = 0; d < 256; ++d) {
          base[static_cast<size_t>(d)] = static_cast<uint32_t>(d) * 0x01000001u | static_cast<uint32_t>(d ^ 0xA5) << 8;
          uint32_t r = 0;
          for (int c = 0; c < 4; ++c) {
            const int sc = static_cast<int>((sp >> (8 * c)) & 0xFF), dc = static_cast<int>((base[static_cast<size_t>(d)] >> (8 * c)) & 0xFF);
            // Every channel, alpha included, moves from the source toward the destination by
            // w/128, the same step as the alpha mode.
            r |= static_cast<uint32_t>(sc + (((dc - sc) * w) >> 7)) << (8 * c);
          }
          want[static_cast<size_t>(d)] = r;
        }
        for (const auto& [isa, table] : levels) {
          dst = base;
          table->ruleWipe(dst.data(), src.data(), 256, h, e);
          ASSERT_EQ(dst, want) << IsaName(isa) << " progress " << progress << " smoothing " << smoothing << " rule " << a;
          // A short unaligned row: the tail takes the same formula.
          dst = base;
          // The source row is uniform, so its offset of 3 changes nothing; only dst[1..37] may
          // change, and it must match want there.
          table->ruleWipe(dst.data() + 1, src.data() + 3, 37, h, e);
          ASSERT_TRUE(std::equal(dst.begin() + 1, dst.begin() + 38, want.begin() + 1)) << IsaName(isa);
        }
      }
    }
  }
}

TEST(KernelLevels, SixteenBitRowsAgainstTheFormula) {
  std::mt19937 rng(41);
  std::vector<uint32_t> src(300);
  std::vector<uint16_t> want(310), got(310);
  for (const auto& [isa, table] : Levels())
    for (int round = 0; round < 400; ++round) {
      for (uint32_t& p : src) p = rng();
      const int n = static_cast<int>(rng() % 290), so = static_cast<int>(rng() % 7), doff = static_cast<int>(rng() % 7);
      for (const bool rgb565 : {true, false}) {
        // 0xBEEF around the written range shows any stray write.
        std::fill(want.begin(), want.end(), 0xBEEF);
        got = want;
        for (int k = 0; k < n; ++k) {
          const uint32_t p = src[static_cast<size_t>(so + k)];
          const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
          // 565 keeps the top 5, 6 and 5 bits, while 555 keeps 5 of each and leaves bit 15 clear,
          // so white gives 0xFFFF and 0x7FFF.
          want[static_cast<size_t>(doff + k)] = static_cast<uint16_t>(
              rgb565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        }
        (rgb565 ? table->to565 : table->to555)(got.data() + doff, src.data() + so, n);
        ASSERT_EQ(got, want) << IsaName(isa) << " width " << n << (rgb565 ? " 565" : " 555");
      }
    }
}

TEST(KernelLevels, OpaqueCopyAgainstTheFormula) {
  std::mt19937 rng(43);
  std::vector<uint32_t> src(1300);
  std::vector<uint32_t> want(1310), got(1310);
  for (const auto& [isa, table] : Levels())
    for (int round = 0; round < 300; ++round) {
      for (uint32_t& p : src) p = rng();
      // Lengths from none to a few rows, at every alignment of either side.
      const size_t n = rng() % 1290, so = rng() % 7, doff = rng() % 7;
      // 0x00BEEF00 marks the words around the copy so a write outside it shows.
      std::fill(want.begin(), want.end(), 0x00BEEF00u);
      got = want;
      // The copy forces alpha to 255 whatever the source held.
      for (size_t k = 0; k < n; ++k) want[doff + k] = src[so + k] | 0xFF000000u;
      table->copyOpaque(got.data() + doff, src.data() + so, n);
      ASSERT_EQ(got, want) << IsaName(isa) << " length " << n;
    }
}

TEST(BlendModes, PinnedValues) {
  // Alpha-0 black over white in a pair: 253 per channel, not 255.
  EXPECT_EQ(KernelPixel(2, 0x00000000u, 0xFFFFFFFFu), 0xFDFDFDFDu);
  // Opaque source is stored exactly.
  EXPECT_EQ(KernelPixel(2, 0xFF123456u, 0xFF987654u), 0xFF123456u);
  // Alpha 128: w is 63.
  const int s = 200, d = 10;
  // Red goes 200 + (−190·63 >> 7) = 200 + (−11970 >> 7) = 200 − 94 = 106; the shift rounds toward
  // minus infinity.
  EXPECT_EQ(static_cast<int>((KernelPixel(2, 0x80000000u | s << 16, 0xFF000000u | d << 16) >> 16) & 0xFF),
            s + (((d - s) * 63) >> 7));
  // Screen: s' = 254, 254 + 255 - 253 = 256, clamped.
  EXPECT_EQ(KernelPixel(3, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
  // Subtract lowers the destination alpha by (a * a) >> 8.
  EXPECT_EQ(KernelPixel(9, 0x80000000u, 0xFF000000u) >> 24, 255u - ((128 * 128) >> 8));
  // Difference: the result alpha ignores the destination alpha.
  const uint32_t r1 = KernelPixel(5, 0x80000000u, 0x00000000u) >> 24;
  const uint32_t r2 = KernelPixel(5, 0x80000000u, 0xFF000000u) >> 24;
  EXPECT_EQ(r1, r2);
  // 128 + (−8064 >> 7) = 128 − 63 = 65 whatever the destination alpha was.
  EXPECT_EQ(r1, static_cast<uint32_t>(128 + (((0 - 128) * 63) >> 7)));
}

TEST(BlendModes, ColourStage) {
  // White at opacity 128: alpha halved, colour 254 ((255 * 255) >> 8).
  TColourStage cs = SelectColourStage(0, 0x80FFFFFFu);
  EXPECT_EQ(ApplyColourStage(0xFFFFFFFFu, cs), 0x7FFEFEFEu);
  cs = SelectColourStage(0x102030, 0xFFFFFFFFu);
  EXPECT_EQ(cs.kind, 1);
  // Add only (kind 1) leaves alpha untouched. 0xF0 plus 0x10, 0x20 and 0x30 all saturate to 0xFF,
  // while 0x01, 0x02 and 0x03 become 0x11, 0x22 and 0x33.
  EXPECT_EQ(ApplyColourStage(0x80F0F0F0u, cs), 0x80FFFFFFu);
  EXPECT_EQ(ApplyColourStage(0x80010203u, cs), 0x80112233u);
  cs = SelectColourStage(0x000010, 0xFF808080u);
  // Kind 3 is add and multiply together.
  EXPECT_EQ(cs.kind, 3);
  // 200 * 128 >> 8 = 100, + 0x10 on blue; opaque alpha becomes 254.
  EXPECT_EQ(ApplyColourStage(0xFFC8C8C8u, cs), 0xFE646474u);
  EXPECT_EQ(SelectColourStage(0, 0xFFFFFFFFu).kind, 0);
}

TEST(BlitRect, OddFirstPixelAndPairSkipping) {
  TARGB8888 src, dst;
  // Width 3: pixel 0 alone, then the pair (1, 2).
  FillImage(src, 3, 1, [](int32_t x, int32_t) { return x == 2 ? 0xFF00FF00u : 0u; });
  FillImage(dst, 3, 1, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  // Pixel 0 is transparent and alone, so the white stays. Pixel 1 is transparent but paired with
  // the opaque pixel 2, so it takes the alpha-0 blend, 253 per channel.
  src.BlitRect(&dst, 0, 0, 0, 0, 0, 3, 1, 0xFFFFFF, 255, 2, 0, 1024);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFDFDFDFDu, 0xFF00FF00u}));
  // Both pixels of a pair transparent: untouched.
  FillImage(src, 2, 1, [](int32_t, int32_t) { return 0u; });
  FillImage(dst, 2, 1, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  src.BlitRect(&dst, 0, 0, 0, 0, 0, 2, 1, 0xFFFFFF, 255, 2, 0, 1024);
  EXPECT_EQ(Pixels(dst), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST(BlitRect, OpacityZeroAndOpaqueAlphaModeCopies) {
  TARGB8888 src, dst;
  FillImage(src, 4, 1, [](int32_t x, int32_t) { return 0xFF000000u | x * 40; });
  FillImage(dst, 4, 1, [](int32_t, int32_t) { return 0x12345678u; });
  // Opacity 0 draws nothing at all, even with an opaque source.
  src.BlitRect(&dst, 0, 0, 0, 0, 0, 4, 1, 0xFFFFFF, 0, 2, 0, 1024);
  EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(4, 0x12345678u));
  // Opacity 256 keeps its low byte: nothing either.
  src.BlitRect(&dst, 0, 0, 0, 0, 0, 4, 1, 0xFFFFFF, 256, 2, 0, 1024);
  EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(4, 0x12345678u));
  // At opacity 255 an opaque source in mode 2 has w = 0 and copies exactly, alpha included.
  src.BlitRect(&dst, 0, 0, 0, 0, 0, 4, 1, 0xFFFFFF, 255, 2, 0, 1024);
  EXPECT_EQ(Pixels(dst), Pixels(src));
}

TEST(BlitRect, PlainCopyKeepsTransparentPixels) {
  TARGB8888 src, dst;
  FillImage(src, 3, 1, [](int32_t x, int32_t) { return x == 1 ? 0x00112233u : 0x80FFFFFFu; });
  FillImage(dst, 3, 1, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  // CopyRectTo copies every pixel as it is, the transparent one included.
  src.CopyRectTo(&dst, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(Pixels(dst), Pixels(src));
  // Mode 1 with a colour stage goes the general way: transparent pixels skipped.
  FillImage(dst, 3, 1, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  // Opacity 254 with colour 0xFFFFFF scales 0x80FFFFFF to alpha 0x7F (128·254 >> 8) and channels
  // 0xFE (255·255 >> 8). Pixel 1, 0x00112233, scales to 0x10, 0x21 and 0x32, and mode 1 writes
  // that as it is.
  src.BlitRect(&dst, 0, 0, 0, 0, 0, 3, 1, 0xFFFFFF, 254, 1, 0, 1024);
  EXPECT_EQ(dst.Bitmap()->Row(0)[0], 0x7FFEFEFEu);
  EXPECT_EQ(dst.Bitmap()->Row(0)[1], 0x00102132u);  // in a pair with an opaque neighbour
}

// Source pixel value at (x, y) encodes its coordinates so that the blit's mapping shows.
uint32_t Coded(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(y) << 8 | x; }

struct ClipCase {
  const char* name;
  // Destination corner and the two source corners, in any order and possibly fractional.
  double dstX, dstY, sx1, sy1, sx2, sy2;
  // The band of destination rows the blit may touch, from rowTop up to rowBottom.
  int32_t rowTop, rowBottom;
  // Expected: destination rectangle and the source offset it shows.
  int32_t x1, y1, x2, y2, srcDx, srcDy;
};

// Take "rounded halves away": the destination 1.5,−0.5 rounds to 2,−1 and the source 0.5..2.5 to
// 1..3. Row −1 is clipped, so destination row 0 shows source row 2 (offset 2), and columns 2 and 3
// show source columns 1 and 2 (offset −1).
TEST(BlitRect, ClippingTable) {
  const ClipCase cases[] = {
      {"plain", 2, 3, 0, 0, 4, 4, 0, 1024, 2, 3, 6, 7, -2, -3},
      {"negative destination", -10, 5, 0, 0, 16, 3, 0, 1024, 0, 5, 6, 8, 10, -5},
      {"reversed rectangle", 0, 0, 4, 4, 1, 1, 0, 1024, 0, 0, 3, 3, 1, 1},
      {"negative source start", 0, 0, -2, -1, 3, 3, 0, 1024, 2, 1, 5, 4, -2, -1},
      {"beyond source", 0, 0, 14, 0, 20, 2, 0, 1024, 0, 0, 2, 2, 14, 0},
      {"band", 0, 0, 0, 0, 16, 16, 4, 6, 0, 4, 12, 6, 0, 0},
      {"band above", 0, 8, 0, 0, 4, 4, 0, 8, 0, 0, 0, 0, 0, 0},
      {"right of destination", 12, 0, 0, 0, 4, 4, 0, 1024, 0, 0, 0, 0, 0, 0},
      {"rounded halves away", 1.5, -0.5, 0.5, 0.5, 2.5, 2.5, 0, 1024, 2, 0, 4, 1, -1, 2},
      {"empty", 0, 0, 3, 3, 3, 8, 0, 1024, 0, 0, 0, 0, 0, 0},
  };
  TARGB8888 src, dst;
  // Each source pixel carries its own x and y, so a wrong mapping shows in the value.
  FillImage(src, 16, 16, Coded);
  for (const ClipCase& c : cases) {
    FillImage(dst, 12, 10, [](int32_t, int32_t) { return 0u; });
    src.BlitRect(&dst, 0, c.dstX, c.dstY, c.sx1, c.sy1, c.sx2, c.sy2, 0xFFFFFF, 255, 1, c.rowTop,
                 c.rowBottom);
    // Every destination pixel is checked, so anything drawn outside the expected rectangle fails.
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        const bool inside = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
        const uint32_t want = inside ? Coded(x + c.srcDx, y + c.srcDy) : 0u;
        ASSERT_EQ(dst.Bitmap()->Row(y)[x], want) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(BlitRect, InterlaceWritesOneParity) {
  TARGB8888 src, dst;
  FillImage(src, 4, 6, Coded);
  for (int parity = 0; parity < 2; ++parity) {
    FillImage(dst, 4, 6, [](int32_t, int32_t) { return 0u; });
    InterlaceMode = 1;
    InterlaceParity = parity;
    src.BlitRect(&dst, 0, 0, 0, 0, 0, 4, 6, 0xFFFFFF, 255, 1, 0, 1024);
    // Over rows left at 0, mode 2 at alpha 128 turns red into 255 − 126 = 129, so any row this
    // fill touched would be nonzero.
    dst.FillRectBlend(0x80FF0000u, 2, 0, 0, 4, 6, 0, 1024);
    // The interlace globals are put back before checking, so a failed check leaves other tests
    // unaffected.
    InterlaceMode = 0;
    InterlaceParity = 0;
    for (int32_t y = 0; y < 6; ++y)
      EXPECT_EQ(dst.Bitmap()->Row(y)[1] != 0, (y & 1) == parity) << parity << " row " << y;
  }
}

TEST(Fills, FillRectFromParityAndRowLimit) {
  TARGB8888 image;
  image.SetSize(3, 6);
  InterlaceMode = 1;
  InterlaceParity = 1;
  image.FillRect(0, 0, 3, 6, 0xFFFFFFFFu);
  InterlaceMode = 0;
  InterlaceParity = 0;
  // Parity 1 fills only the odd rows.
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(image.Bitmap()->Row(y)[0], y & 1 ? 0xFFFFFFFFu : 0u);

  TARGB8888 tall, src;
  tall.SetSize(2, 1030);
  tall.FillRect(0, 0, 2, 1030, 0xFF0000FFu);
  // FillRect leaves rows from 1024 on untouched, and CopyRectTo leaves row 1029 untouched too.
  EXPECT_EQ(tall.Bitmap()->Row(1023)[0], 0xFF0000FFu);
  EXPECT_EQ(tall.Bitmap()->Row(1024)[0], 0u);
  FillImage(src, 2, 1030, [](int32_t, int32_t) { return 0xFF00FF00u; });
  src.CopyRectTo(&tall, 0, 0, 0, 0, 2, 1030);
  EXPECT_EQ(tall.Bitmap()->Row(1023)[1], 0xFF00FF00u);
  EXPECT_EQ(tall.Bitmap()->Row(1029)[1], 0u);
}

TEST(Fills, BlendModesAndTransparentColour) {
  TARGB8888 image;
  FillImage(image, 3, 2, [](int32_t, int32_t) { return 0xFF808080u; });
  // A fully transparent colour in mode 2 leaves the image alone, while mode 1 writes it as it is.
  image.FillRectBlend(0x00000000u, 2, 0, 0, 3, 2, 0, 1024);
  EXPECT_EQ(Pixels(image), std::vector<uint32_t>(6, 0xFF808080u));
  image.FillRectBlend(0x00000000u, 1, 0, 0, 3, 1, 0, 1024);
  EXPECT_EQ(image.Bitmap()->Row(0)[2], 0u);
  image.FillRectBlend(0x40204060u, 8, 0, 1, 3, 2, 0, 1024);
  EXPECT_EQ(image.Bitmap()->Row(1)[1], RefPixel(8, 0x40204060u, 0xFF808080u));
  // Sum of two colours with its own alpha.
  image.FillRectSum(0x00F00010u, 0xFF200020u, 0, 0, 1, 1, 255, 2, 0, 1024);
  EXPECT_EQ(image.Bitmap()->Row(0)[0], 0xFFFF0030u);
}

TEST(Fills, SetAlphaRectColumnsAndFlag) {
  TARGB8888 image;
  FillImage(image, 5, 2, [](int32_t x, int32_t) { return 0xFF000000u | x; });
  EXPECT_FALSE(image.HasAlpha());
  image.SetAlphaRect(1, 0, 4, 2, 7);  // odd width: every column, the last included
  for (int32_t x = 0; x < 5; ++x)
    EXPECT_EQ(image.Bitmap()->Row(1)[x] >> 24, (x >= 1 && x < 4) ? 7u : 255u) << x;
  // Only the alpha byte changes; column 3 keeps its colour 3.
  EXPECT_EQ(image.Bitmap()->Row(1)[3] & 0xFF, 3u);
  EXPECT_TRUE(image.HasAlpha());
  image.SetAlphaRect(4, 0, 3, 1, 9);  // reversed, width 1
  EXPECT_EQ(image.Bitmap()->Row(0)[3] >> 24, 9u);
  image.SetAlphaRect(0, 0, 2, 2, 255);  // not the whole image: flag kept
  EXPECT_TRUE(image.HasAlpha());
  image.SetAlphaRect(0, 0, 5, 2, 300);  // above 255 counts as 255
  EXPECT_FALSE(image.HasAlpha());
  // A negative value leaves the alpha at 255 here.
  image.SetAlphaRect(0, 0, 5, 2, -1);
  EXPECT_EQ(image.Bitmap()->Row(0)[0] >> 24, 255u);
}

TEST(Fills, AverageLeavesLastOddColumn) {
  TARGB8888 src, dst;
  FillImage(src, 5, 1, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  FillImage(dst, 5, 1, [](int32_t, int32_t) { return 0x01030507u; });
  // Each channel is halved before adding: blue is (0xFF >> 1) + (0x07 >> 1) = 0x7F + 3 = 0x82, and
  // alpha is 0x7F + 0 = 0x7F. Column 4, the odd last one, is left alone.
  src.AverageTo(&dst, 0, 0, 0, 0, 5, 1);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.Bitmap()->Row(0)[x], 0x7F808182u);
  EXPECT_EQ(dst.Bitmap()->Row(0)[4], 0x01030507u);
}

TEST(ImageState, SerialsSizeAndHasAlpha) {
  TARGB8888 a, b;
  EXPECT_NE(a.ChangeSerial(), b.ChangeSerial());
  EXPECT_EQ(a.GetWidth(), 0);
  // An empty image counts as having alpha, as does one just sized, whose pixels are all 0.
  EXPECT_TRUE(a.HasAlpha());
  a.SetSize(3, 2);
  EXPECT_EQ(Pixels(a), std::vector<uint32_t>(6, 0u));
  EXPECT_TRUE(a.HasAlpha());
  a.FillRect(0, 0, 3, 2, 0xFF102030u);
  a.UpdateHasAlpha();
  EXPECT_FALSE(a.HasAlpha());
  const int32_t before = a.ChangeSerial();
  a.NewSerial();
  EXPECT_NE(a.ChangeSerial(), before);
  // The shared counter wraps at 24 bits: after 0xFFFFFF comes 0.
  SetNextChangeSerial(0xFFFFFF);
  EXPECT_EQ(TakeChangeSerial(), 0xFFFFFF);
  EXPECT_EQ(TakeChangeSerial(), 0);
  // GetPixel rounds halves away from zero and answers 0 outside.
  a.Bitmap()->Row(1)[2] = 0xFF0000FFu;
  // 1.5 and 0.5 round to column 2 and row 1; −0.6 rounds to −1, outside the image, giving 0.
  EXPECT_EQ(a.GetPixel(1.5, 0.5), 0xFF0000FFu);
  EXPECT_EQ(a.GetPixel(-0.6, 0), 0u);
  // Assign copies pixels and the alpha answer.
  b.Assign(&a);
  EXPECT_EQ(Pixels(b), Pixels(a));
  EXPECT_FALSE(b.HasAlpha());
  EXPECT_EQ(b.PixelHash(), a.PixelHash());
  // The hash is 64 characters for an image with pixels and empty for one without.
  EXPECT_EQ(a.PixelHash().size(), 64u);
  EXPECT_EQ(TARGB8888().PixelHash(), "");
}

// A bitmap's words: cleared ones come from the allocator already zero, so these check that every
// way of making, reusing and copying a store still answers the pixels it should.
TEST(BitmapStore, NewAndResizedBitmapsReadZero) {
  struct Case {
    int32_t w, h, resizeW, resizeH;
  };
  const Case cases[] = {
      {0, 0, 3, 2},       // empty grown
      {1, 1, 1, 1},       // same size again
      {7, 3, 3, 7},       // same count, other shape
      {7, 3, 2, 2},       // smaller
      {5, 4, 64, 64},     // bigger
      {800, 600, 800, 600},
      {800, 600, 0, 5},   // to nothing
      {-4, 3, 2, -1},     // negative sides are 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.resizeW << "x" << c.resizeH);
    TBitmap b(c.w, c.h);
    ASSERT_EQ(b.Width(), std::max(0, c.w));
    ASSERT_EQ(b.Height(), std::max(0, c.h));
    const size_t n = static_cast<size_t>(b.Width()) * b.Height();
    EXPECT_EQ(std::count(b.Pixels(), b.Pixels() + n, 0u), static_cast<ptrdiff_t>(n));
    // Fills with a marker before Resize, so old words leaking into the resized store would show.
    std::fill(b.Pixels(), b.Pixels() + n, 0xDEADBEEFu);
    const TBitmap* const where = &b;
    b.Resize(c.resizeW, c.resizeH);
    // Resize works in place; the object does not move.
    EXPECT_EQ(&b, where);
    ASSERT_EQ(b.Width(), std::max(0, c.resizeW));
    ASSERT_EQ(b.Height(), std::max(0, c.resizeH));
    const size_t m = static_cast<size_t>(b.Width()) * b.Height();
    if (m) {
      EXPECT_EQ(std::count(b.Pixels(), b.Pixels() + m, 0u), static_cast<ptrdiff_t>(m));
      // The last row ends exactly at the end of the store, so rows are packed with no padding.
      EXPECT_EQ(b.Row(b.Height() - 1) + b.Width(), b.Pixels() + m);
    }
  }
}

TEST(BitmapStore, CopiesAreEqualAndIndependent) {
  TBitmap a(5, 3);
  for (int32_t i = 0; i < 15; ++i) a.Pixels()[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
  const std::vector<uint32_t> original(a.Pixels(), a.Pixels() + 15);

  TBitmap copy(a);
  ASSERT_EQ(copy.Width(), 5);
  ASSERT_EQ(copy.Height(), 3);
  // The copy has its own store, and writing to it leaves the original alone.
  EXPECT_NE(copy.Pixels(), a.Pixels());
  EXPECT_EQ(std::vector<uint32_t>(copy.Pixels(), copy.Pixels() + 15), original);
  copy.Pixels()[4] = 0;
  EXPECT_EQ(a.Pixels()[4], original[4]);

  TBitmap assigned(2, 2);
  assigned = a;
  EXPECT_EQ(std::vector<uint32_t>(assigned.Pixels(), assigned.Pixels() + 15), original);
  assigned = *&assigned;  // onto itself: unchanged
  EXPECT_EQ(std::vector<uint32_t>(assigned.Pixels(), assigned.Pixels() + 15), original);

  TBitmap moved(std::move(assigned));
  EXPECT_EQ(std::vector<uint32_t>(moved.Pixels(), moved.Pixels() + 15), original);
  TBitmap target(9, 9);
  target = std::move(moved);
  ASSERT_EQ(target.Width(), 5);
  EXPECT_EQ(std::vector<uint32_t>(target.Pixels(), target.Pixels() + 15), original);

  // An empty bitmap copies to an empty one.
  const TBitmap none;
  const TBitmap noneCopy(none);
  EXPECT_EQ(noneCopy.Width(), 0);
  // An empty copy holds no store at all.
  EXPECT_EQ(noneCopy.Pixels(), nullptr);
}

TEST(BitmapStore, ImagesMadeAgainAfterDrawingReadZero) {
  // An image drawn on and then given a size again, the same or another, reads zero and has alpha.
  for (const auto& [w, h] : {std::pair{4, 4}, std::pair{3, 2}, std::pair{800, 600}}) {
    TARGB8888 image;
    image.SetSize(4, 4);
    image.FillRect(0, 0, 4, 4, 0xFF203040u);
    image.UpdateHasAlpha();
    ASSERT_FALSE(image.HasAlpha());
    // Sizing again after drawing gives all zeros and sets the alpha answer back to true.
    image.SetSize(w, h);
    EXPECT_EQ(Pixels(image), std::vector<uint32_t>(static_cast<size_t>(w) * h, 0u));
    EXPECT_TRUE(image.HasAlpha());
  }
}

TEST(ColourFunctions, Table) {
  EXPECT_EQ(SwapRedBlue(0x11223344u), 0x11443322u);
  // Each argument keeps only its low byte: 0x1FF becomes 0xFF and 0x104 becomes 0x04.
  EXPECT_EQ(MakeARGB(0x1FF, 2, 3, 0x104), 0xFF020304u);
  // Adds per channel with saturation: alpha 0x80 + 0x90 and red 0xF0 + 0x20 cap at 0xFF, green
  // 0x10 + 0x10 is 0x20, and blue 0x20 + 0x20 is 0x40.
  EXPECT_EQ(AddArgbSaturated(0x80F01020u, 0x90201020u), 0xFFFF2040u);
  EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 128), 0x80808080u);
  // A weight of 0 gives the first colour unchanged.
  EXPECT_EQ(LerpColor(0x10203040u, 0x50607080u, 0), 0x10203040u);
}

}  // namespace
}  // namespace zel
