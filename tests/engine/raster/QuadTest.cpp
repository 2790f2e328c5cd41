/*
 * Checks that BlitQuad, FillQuadBlend, RuleWipeTo and the two-image quad blends of TARGB8888 give
 * the expected pixels, and that the cell compositor drops flat quads. An axis-aligned quad is
 * compared pixel for pixel with BlitRect and BlitStretched. Rotated and clipped quads are checked
 * through textures that hold each texel's own coordinates. A TQuadGeometry is filled through v:
 * four x, then four y, then four u and four v for the corners, and for two-image draws image B's
 * texture coordinates from index 16.
 */
#include <gtest/gtest.h>

#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/raster/ImageFixtures.h"

namespace zel {
namespace {

using test::FillImage;
using test::Pixels;

// Puts x in the blue byte and y in the green byte at full alpha, so any drawn pixel shows which
// texel it was sampled from.
uint32_t Texel(int32_t x, int32_t y) {
  return 0xFF000000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x);
}

// Copies the lists into g.v in order, positions first and texture coordinates next; an empty uv
// list, as the fills pass, leaves those slots as TQuadGeometry sets them.
TQuadGeometry Quad(std::initializer_list<float> xy, std::initializer_list<float> uv) {
  TQuadGeometry g;
  int i = 0;
  for (float v : xy) g.v[i++] = v;
  for (float v : uv) g.v[i++] = v;
  return g;
}

// Corners run top-left, top-right, bottom-right, bottom-left, and the whole tw x th texture is
// mapped onto the w x h rectangle.
TQuadGeometry Rect(float x, float y, float w, float h, float tw, float th) {
  return Quad({x, x + w, x + w, x, y, y, y + h, y + h}, {0, tw, tw, 0, 0, 0, th, th});
}

TEST(QuadDraw, UnrotatedQuadEqualsBlitRectAndDoubleEqualsStretched) {
  TARGB8888 tex, a, b;
  // Column 3 has its alpha cut to 0x7F, so the blended path is compared as well as the opaque one.
  FillImage(tex, 8, 4, [](int32_t x, int32_t y) { return Texel(x, y) & (x == 3 ? 0x7FFFFFFFu : ~0u); });
  FillImage(a, 32, 20, [](int32_t, int32_t) { return 0xFF203040u; });
  // b starts as a copy of a, so both draws go onto the same background.
  b.Assign(&a);
  // A quad the size of the texture at (3, 5) must match BlitRect with the same tint, alpha and
  // band arguments.
  tex.BlitQuad(&a, Rect(3, 5, 8, 4, 8, 4), 0x10, 0xE0E0E0, 200, 2, 0, 1024);
  tex.BlitRect(&b, 0x10, 3, 5, 0, 0, 8, 4, 0xE0E0E0, 200, 2, 0, 1024);
  EXPECT_EQ(Pixels(a), Pixels(b));

  // The quad is twice the texture size; BlitStretched takes its destination corners as (1, 2) and
  // (17, 10), so its far corner is exclusive.
  tex.BlitQuad(&a, Rect(1, 2, 16, 8, 8, 4), 0, 0xFFFFFF, 255, 2, 0, 1024);
  tex.BlitStretched(&b, 0, 1, 2, 17, 10, 0, 0, 8, 4, 0xFFFFFF, 255, 2, 0, 1024);
  EXPECT_EQ(Pixels(a), Pixels(b));
  // The texture is refilled with coordinate texels so the blue byte of each result gives the
  // source column.
  FillImage(tex, 8, 4, Texel);
  tex.BlitQuad(&a, Rect(1, 2, 16, 8, 8, 4), 0, 0xFFFFFF, 255, 2, 0, 1024);
  // The stretch samples both source edges and walks monotonically.
  const uint32_t* row = a.Bitmap()->Row(2);
  EXPECT_EQ(row[1] & 0xFF, 0u);
  EXPECT_EQ(row[16] & 0xFF, 7u);
  for (int32_t x = 2; x <= 16; ++x) EXPECT_GE(row[x] & 0xFF, row[x - 1] & 0xFF);
  EXPECT_EQ(row[17], 0xFF203040u);
}

TEST(QuadDraw, StretchedClipsToBandAndDestination) {
  TARGB8888 tex, dst;
  FillImage(tex, 4, 4, Texel);
  FillImage(dst, 10, 10, [](int32_t, int32_t) { return 0u; });
  // The target spans x -4 to 8 and y 0 to 12, but the band arguments 3 and 5 allow only rows 3 and
  // 4; columns left of 0 are clipped and x = 8 is not drawn.
  tex.BlitStretched(&dst, 0, -4, 0, 8, 12, 0, 0, 4, 4, 0xFFFFFF, 255, 1, 3, 5);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool drawn = dst.Bitmap()->Row(y)[x] != 0;
      EXPECT_EQ(drawn, y >= 3 && y < 5 && x < 8) << x << "," << y;
    }
}

// A 8 x 4 texture turned a quarter clockwise: its top-left lands at the top-right.
TQuadGeometry Rotated(float x0, float y0) {
  // The corner at (x0 + 4, y0) gets texel (0, 0), (x0 + 4, y0 + 8) gets (8, 0) and (x0, y0) gets
  // (0, 4). With x0 = 10 and y0 = 2 the quad covers x 10 to 14 and y 2 to 10.
  return Quad({x0 + 4, x0 + 4, x0, x0, y0, y0 + 8, y0 + 8, y0}, {0, 8, 8, 0, 0, 0, 4, 4});
}

TEST(QuadDraw, RotatedQuadMapsTexelsAndKeepsFarEdgesExclusive) {
  TARGB8888 tex, dst;
  FillImage(tex, 8, 4, Texel);
  FillImage(dst, 24, 16, [](int32_t, int32_t) { return 0u; });
  tex.BlitQuad(&dst, Rotated(10, 2), 0, 0xFFFFFF, 255, 1, 0, 1024);
  int drawn = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const uint32_t p = dst.Bitmap()->Row(y)[x];
      if (!p) continue;
      ++drawn;
      // Inside the rotated rectangle, the far edges (x = 10, y = 10) excluded.
      EXPECT_TRUE(x >= 11 && x <= 14 && y >= 2 && y <= 9) << x << "," << y;
      // u runs down the rows, v leftwards from the corner; a span end may be one texel off.
      EXPECT_NEAR(static_cast<int>(p & 0xFF), y - 2, 1) << x << "," << y;
      EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 14 - x, 1) << x << "," << y;
    }
  // The rotated area is 4 x 8 = 32 pixels; at least 24 of them must be drawn.
  EXPECT_GE(drawn, 24);
  // Exact inside: row 5.
  for (int32_t x = 11; x <= 14; ++x) EXPECT_EQ(dst.Bitmap()->Row(5)[x], Texel(3, 14 - x)) << x;
}

TEST(QuadDraw, QuadLeftOfColumnZeroStartsInterpolated) {
  TARGB8888 tex, dst;
  FillImage(tex, 8, 4, Texel);
  FillImage(dst, 24, 16, [](int32_t, int32_t) { return 0u; });
  // The quad spans x -2 to 2. Column 0 must already hold the texel for v = 2, so the interpolation
  // is advanced past the two clipped columns rather than restarted at the edge.
  tex.BlitQuad(&dst, Rotated(-2, 2), 0, 0xFFFFFF, 255, 1, 0, 1024);
  for (int32_t x = 0; x <= 2; ++x) EXPECT_EQ(dst.Bitmap()->Row(5)[x], Texel(3, 2 - x)) << x;
}

TEST(QuadDraw, FlatQuadIsDroppedByTheCompositor) {
  TARGB8888 tex;
  FillImage(tex, 8, 4, Texel);
  TARGB8888CellDraw draw;
  draw.SetSize(16, 8);
  // All four y values are 4, so this quad has no height; the next one has every x at 3 and so has
  // no width.
  draw.AddImageQuad(Quad({1, 5, 9, 3, 4, 4, 4, 4}, {0, 8, 8, 0, 0, 0, 4, 4}), &tex, 1, 0, 255, 0,
                    0xFFFFFF, 1);
  draw.AddImageQuad(Quad({3, 3, 3, 3, 0, 2, 6, 4}, {0, 8, 8, 0, 0, 0, 4, 4}), &tex, 2, 0, 255, 0,
                    0xFFFFFF, 1);
  draw.RenderFrame(0x000000, false, 0, 0, 1, 1, 65536);
  // Only the background command is left in the first band, so both flat quads were dropped before
  // rendering.
  EXPECT_EQ(draw.PreviousBands[0].Count, 1);  // the background alone
  EXPECT_EQ(Pixels(*draw.ScreenImage), std::vector<uint32_t>(16 * 8, 0xFF000000u));
}

TEST(QuadDraw, FillQuadRectangleAndScreenCover) {
  TARGB8888 dst;
  FillImage(dst, 12, 8, [](int32_t, int32_t) { return 0xFF000000u; });
  // Rect(2, 1, 3, 2) covers x 2 to 4 and y 1 to 2. The row-3 check just below it shows that the
  // bottom edge is exclusive.
  dst.FillQuadBlend(Rect(2, 1, 3, 2, 0, 0), 0x000010, 0x200000, 255, 2, 0, 1024);
  EXPECT_EQ(dst.Bitmap()->Row(1)[2], 0xFF200010u);
  EXPECT_EQ(dst.Bitmap()->Row(2)[4], 0xFF200010u);
  EXPECT_EQ(dst.Bitmap()->Row(3)[4], 0xFF000000u);
  // A tilted quad around the whole image fills all of it.
  dst.FillQuadBlend(Quad({-5, 20, 18, -7, -6, -4, 15, 13}, {}), 0, 0x00FF00, 255, 1, 0, 1024);
  EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(12 * 8, 0xFF00FF00u));
  // A tilted quad inside: the last column of a span is never filled.
  FillImage(dst, 12, 8, [](int32_t, int32_t) { return 0u; });
  // At alpha 128 over zeroed pixels, an inside pixel becomes 0x800000FF. Column 11 lies right of
  // every span, and row 0 lies above the top corner at y = 1.
  dst.FillQuadBlend(Quad({2, 9, 10, 1, 1, 2, 6, 5}, {}), 0, 0xFF, 128, 1, 0, 1024);
  EXPECT_EQ(dst.Bitmap()->Row(3)[5], 0x800000FFu);
  EXPECT_EQ(dst.Bitmap()->Row(3)[11], 0u);
  EXPECT_EQ(dst.Bitmap()->Row(0)[5], 0u);
}

TEST(RuleWipe, EndsAndOneMiddleValue) {
  TARGB8888 src, dst;
  // Blue 0 with the rule in alpha; destination white.
  const uint32_t rules[4] = {100u << 24, 90u << 24, 200u << 24, 255u << 24};
  FillImage(src, 4, 1, [&](int32_t x, int32_t) { return rules[x]; });
  auto reset = [&] { FillImage(dst, 5, 1, [](int32_t, int32_t) { return 0xFFFFFFFFu; }); };

  reset();
  // Progress 0 leaves every destination pixel white.
  src.RuleWipeTo(&dst, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 2, 0, 1024);
  EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(5, 0xFFFFFFFFu));

  reset();
  src.RuleWipeTo(&dst, 0, 0, 0, 0, 4, 1, 0, 0, 255, 0, 2, 0, 1024);
  // Full progress with smoothing 0 copies the source, rule alpha included, into the 4 x 1 area;
  // column 4 is outside it.
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.Bitmap()->Row(0)[x], rules[x]) << x;
  EXPECT_EQ(dst.Bitmap()->Row(0)[4], 0xFFFFFFFFu);

  // Progress 128, smoothing 2: e = 4, threshold h = 128 * 319 / 255 - 64 = 96.
  reset();
  src.RuleWipeTo(&dst, 0, 0, 0, 0, 4, 1, 0, 0, 128, 2, 2, 0, 1024);
  // Rule 100: f = 16, weight 8: colour 0 + (255 * 8) >> 7 = 15, alpha 100 + (155 * 8) >> 7.
  EXPECT_EQ(dst.Bitmap()->Row(0)[0], 0x6D0F0F0Fu);
  EXPECT_EQ(dst.Bitmap()->Row(0)[1], rules[1]);       // below the threshold: the source
  EXPECT_EQ(dst.Bitmap()->Row(0)[2], 0xFEFDFDFDu);    // far above: nearly the destination
  // Odd width: the last column keeps the destination.
  reset();
  src.RuleWipeTo(&dst, 0, 0, 0, 0, 3, 1, 0, 0, 255, 0, 2, 0, 1024);
  EXPECT_EQ(dst.Bitmap()->Row(0)[2], 0xFFFFFFFFu);
}

TEST(TwoImageQuads, MixBlueMaskAndRuleMask) {
  TARGB8888 a, b, dst;
  // A and B differ in every colour channel, so each channel of the mix is checked separately.
  FillImage(a, 4, 4, [](int32_t x, int32_t y) { return 0xFF000000u | (x * 60) << 16 | y * 70; });
  FillImage(b, 4, 4, [](int32_t x, int32_t y) { return 0xFF000000u | (y * 50) << 8 | x * 30; });
  const TQuadGeometry g = [] {
    TQuadGeometry q = Rect(0, 0, 4, 4, 4, 4);
    // Image B's texture coordinates are copied from image A's, so both images are sampled at the
    // same texel.
    for (int i = 0; i < 8; ++i) q.v[16 + i] = q.v[8 + i];
    return q;
  }();
  FillImage(dst, 4, 4, [](int32_t, int32_t) { return 0u; });
  // The loop below recomputes the expected mix: factor 128 gives A a weight of 63/128 in every
  // channel, alpha included.
  a.BlitQuadMix(&dst, &b, g, 0, 0xFFFFFF, 255, 128, 2, 0, 1024);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const uint32_t pa = a.Bitmap()->Row(y)[x], pb = b.Bitmap()->Row(y)[x];
      uint32_t want = 0;
      for (int c = 0; c < 4; ++c) {
        const int ca = (pa >> (8 * c)) & 0xFF, cb = (pb >> (8 * c)) & 0xFF;
        want |= static_cast<uint32_t>(cb + (((ca - cb) * 63) >> 7)) << (8 * c);
      }
      EXPECT_EQ(dst.Bitmap()->Row(y)[x], want) << x << "," << y;
    }
  // Blue mask at factor 255: alpha = (blue of B * alpha of A) >> 8.
  FillImage(dst, 4, 4, [](int32_t, int32_t) { return 0u; });
  a.BlitQuadBlueMask(&dst, &b, g, 0, 0xFFFFFF, 255, 255, 0, 0, 1024);
  // At pixel (2, 1), B's blue is 2 * 30 = 60 and A's alpha is 255.
  EXPECT_EQ(dst.Bitmap()->Row(1)[2] >> 24, (60u * 255u) >> 8);
  // Rule mask at progress 0 draws nothing, at 255 image A alone.
  FillImage(dst, 4, 4, [](int32_t, int32_t) { return 0u; });
  // Progress 0 leaves the zeroed destination untouched; progress 255 then makes it exactly A.
  a.BlitQuadRuleMask(&dst, &b, g, 0, 0xFFFFFF, 255, 0, 0, 0, 0, 1024);
  EXPECT_EQ(Pixels(dst), std::vector<uint32_t>(16, 0u));
  a.BlitQuadRuleMask(&dst, &b, g, 0, 0xFFFFFF, 255, 255, 0, 0, 0, 1024);
  EXPECT_EQ(Pixels(dst), Pixels(a));
  // Progress 128, smoothing 0: h = 127 * 511 / 255 - 256 = -2; mask = blue + 2.
  FillImage(dst, 4, 4, [](int32_t, int32_t) { return 0u; });
  a.BlitQuadRuleMask(&dst, &b, g, 0, 0xFFFFFF, 255, 128, 0, 0, 0, 1024);
  // At pixel (3, 0), B's blue is 90 and the mask is 92. The expectation halves it to 46 and scales
  // A's alpha: 255 * 46 >> 7 = 91.
  EXPECT_EQ(dst.Bitmap()->Row(0)[3] >> 24, (255u * ((90u + 2u) >> 1)) >> 7);
}

}  // namespace
}  // namespace zel
