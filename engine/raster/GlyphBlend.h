#pragma once

#include <cstdint>

#include "base/CpuDispatch.h"

namespace zel {

// One row of glyph coverage (0..255 per pixel) in one colour onto 32-bit pixels: a transparent
// pixel takes the colour's RGB × 255 / 256 and its alpha × coverage / 256; any other pixel moves
// each channel toward the colour by coverage / 256 (truncated toward zero).
using TGlyphRowFn = void (*)(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t colour);

struct TGlyphKernelTable {
  TGlyphRowFn blendRow = nullptr;
};

// The scalar form: the reference of every other.
void BlendGlyphRowScalar(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t colour);
// The table of a level (nullptr when this machine lacks it), and the machine's own.
const TGlyphKernelTable* GlyphKernelsFor(TIsa isa);
const TGlyphKernelTable& ActiveGlyphKernels();
void FillGlyphKernelsSse2(TGlyphKernelTable& t);

}  // namespace zel
