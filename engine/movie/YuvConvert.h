#pragma once

#include <cstdint>

#include "base/CpuDispatch.h"

namespace zel {

// YUV 4:2:0 (8-bit, limited range, BT.601 matrix) to 32-bit pixels 0xFFRRGGBB at the picture's
// own size: the colours a film's usual pictures carry. Every form computes, per pixel, in fixed
// point with 6 fraction bits (Y and C centred, each product the high half of a 16-bit multiply):
//   l = (Y*256 * 19077) >> 16 - 1160,   u = U-128, v = V-128
//   R = l + (v*256 * 26149 >> 16)
//   G = l - (u*256 * 6419 >> 16) - (v*256 * 13320 >> 16)
//   B = l + u*64 + (u*256 * 16666 >> 16)
// each channel (x >> 6) clamped to 0..255. The pixel at (x, y) takes chroma (x/2, y/2).

// One row of n pixels; u and v hold the row's chroma, one sample per two pixels.
using TYuvRowFn = void (*)(uint32_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           int32_t n);

// Two rows sharing their chroma row.
using TYuvRowPairFn = void (*)(uint32_t* dst0, uint32_t* dst1, const uint8_t* y0,
                               const uint8_t* y1, const uint8_t* u, const uint8_t* v, int32_t n);

struct TYuvKernelTable {
  TYuvRowFn row = nullptr;
  TYuvRowPairFn rowPair = nullptr;
};

// The scalar form: the reference of every other.
void YuvRowScalar(uint32_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t n);
void YuvRowPairScalar(uint32_t* dst0, uint32_t* dst1, const uint8_t* y0, const uint8_t* y1,
                      const uint8_t* u, const uint8_t* v, int32_t n);
// The table of a level (nullptr when this machine lacks it), and the machine's own.
const TYuvKernelTable* YuvKernelsFor(TIsa isa);
const TYuvKernelTable& ActiveYuvKernels();
void FillYuvKernelsAvx2(TYuvKernelTable& t);

// A whole picture through the given table's row (the machine's own by default); planes and
// strides in bytes as the decoder gives them, dstStride in pixels.
void ConvertYuv420(const uint8_t* const planes[3], const int strides[3], int32_t width,
                   int32_t height, uint32_t* dst, int32_t dstStride,
                   const TYuvKernelTable& kernels = ActiveYuvKernels());

}  // namespace zel
