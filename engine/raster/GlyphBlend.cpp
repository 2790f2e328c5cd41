/*
 * Holds the scalar glyph row blend and the per-level tables that hand it out. The tables are built
 * once on first use: level 0 gets the scalar row, and the higher levels start as copies of it and,
 * on x86 builds, take the SSE2 row instead. GlyphKernelsFor refuses levels the machine lacks, and
 * ActiveGlyphKernels resolves the machine's level once.
 */
#include "engine/raster/GlyphBlend.h"

#include <algorithm>
#include <array>

namespace zel {

void BlendGlyphRowScalar(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t c) {
  auto ch = [](uint32_t v, int s) { return static_cast<int32_t>((v >> s) & 0xFF); };
  const int32_t ca = ch(c, 24);
  const uint32_t fresh = uint32_t((ch(c, 0) * 255) >> 8) | uint32_t((ch(c, 8) * 255) >> 8) << 8 |
                         uint32_t((ch(c, 16) * 255) >> 8) << 16;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = coverage[i];
    if (v == 0) continue;
    uint32_t& p = dst[i];
    if ((p >> 24) == 0) {
      p = fresh | uint32_t((ca * v) >> 8) << 24;
      continue;
    }
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
      out |= uint32_t(std::clamp(ch(p, s) + (ch(c, s) - ch(p, s)) * v / 256, 0, 255)) << s;
    p = out;
  }
}

namespace {

struct TTables {
  std::array<TGlyphKernelTable, 4> level;
  TTables() {
    level[0].blendRow = BlendGlyphRowScalar;
    for (size_t i = 1; i < level.size(); ++i) level[i] = level[0];
#if ZEL_HAVE_X86_LEVELS
    for (size_t i = 1; i < level.size(); ++i) FillGlyphKernelsSse2(level[i]);
#endif
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

}  // namespace

const TGlyphKernelTable* GlyphKernelsFor(TIsa isa) {
  if (!MachineHas(isa)) return nullptr;
  return &Tables().level[static_cast<size_t>(isa)];
}

const TGlyphKernelTable& ActiveGlyphKernels() {
  static const TGlyphKernelTable& active = Tables().level[static_cast<size_t>(MachineIsa())];
  return active;
}

}  // namespace zel
