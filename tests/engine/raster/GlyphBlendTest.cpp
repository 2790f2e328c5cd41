/*
 * Checks every glyph blend kernel table against Reference, which blends a colour into a pixel by
 * an 8-bit coverage. For each ISA that has a table, one pass puts coverages 0..255 along a row of
 * equal pixels for preset pixels and colours. A second pass runs 3000 random rows of 0 to 39
 * pixels at offsets 0 to 3 and expects the pixels before the offset to stay untouched.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/raster/GlyphBlend.h"

namespace zel {
namespace {

// The formula written out per channel, independently of the kernels.
uint32_t Reference(uint32_t p, uint8_t v, uint32_t c) {
  if (v == 0) return p;
  auto ch = [](uint32_t x, int s) { return int((x >> s) & 0xFF); };
  // A pixel with alpha 0 is not mixed: it takes the colour scaled by 255/256, with the colour's
  // alpha scaled by coverage.
  if ((p >> 24) == 0)
    return uint32_t(ch(c, 0) * 255 / 256) | uint32_t(ch(c, 8) * 255 / 256) << 8 |
           uint32_t(ch(c, 16) * 255 / 256) << 16 | uint32_t(ch(c, 24) * v / 256) << 24;
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const int d = (ch(c, s) - ch(p, s)) * v;
    // The step is divided toward zero for both signs. For example, p 255, c 0 and v 128 give
    // -32640 / 256 = -127, so the result is 128.
    out |= uint32_t(ch(p, s) + (d < 0 ? -(-d / 256) : d / 256)) << s;
  }
  return out;
}

TEST(GlyphBlend, EveryLevelMatchesTheFormula) {
  std::mt19937 rng(7);
  for (TIsa isa : kAllIsas) {
    const TGlyphKernelTable* t = GlyphKernelsFor(isa);
    if (!t) continue;
    SCOPED_TRACE(IsaName(isa));
    // Every coverage against channel extremes and random pixels and colours.
    const uint32_t pixels[] = {0x00000000u, 0x00FFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0x01808080u,
                               0x7F10E0A0u};
    const uint32_t colours[] = {0xFFFFFFFFu, 0x00000000u, 0xFF000000u, 0x66FF0000u, 0x80FFFF88u};
    for (uint32_t c : colours)
      for (uint32_t p0 : pixels) {
        std::vector<uint32_t> row(256, p0);
        std::vector<uint8_t> cov(256);
        for (int v = 0; v < 256; ++v) cov[size_t(v)] = uint8_t(v);
        t->blendRow(row.data(), cov.data(), 256, c);
        for (int v = 0; v < 256; ++v)
          ASSERT_EQ(row[size_t(v)], Reference(p0, uint8_t(v), c)) << std::hex << p0 << " " << c << " " << v;
      }
    // Random rows of every short length at every offset.
    for (int k = 0; k < 3000; ++k) {
      const int n = int(rng() % 40), offset = int(rng() % 4);
      std::vector<uint32_t> row(size_t(n + offset)), expected;
      std::vector<uint8_t> cov(size_t(n + offset));
      // About one pixel in four gets alpha 0 and one coverage in three is 0, so both special cases
      // come up.
      for (auto& p : row) p = rng() % 4 == 0 ? rng() & 0x00FFFFFFu : rng();
      for (auto& v : cov) v = rng() % 3 == 0 ? 0 : uint8_t(rng());
      const uint32_t c = rng();
      expected = row;
      for (int i = 0; i < n; ++i)
        expected[size_t(offset + i)] = Reference(row[size_t(offset + i)], cov[size_t(offset + i)], c);
      t->blendRow(row.data() + offset, cov.data() + offset, n, c);
      ASSERT_EQ(row, expected) << "n " << n << " offset " << offset;
    }
  }
}

}  // namespace
}  // namespace zel
