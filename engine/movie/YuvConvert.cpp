/*
 * Turns YUV 4:2:0 pictures into 0xFFRRGGBB rows through tables of row kernels, one table per
 * instruction-set level. Each table starts with the scalar kernels, and when x86 levels are built,
 * the tables from AVX2 up take the AVX2 kernels. ConvertYuv420 walks the picture two rows at a
 * time, so each pair shares one chroma row.
 */
#include "engine/movie/YuvConvert.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zel {

namespace {

// Drops the 6 fraction bits and clamps. With neutral chroma, Y=235 gives l=16352 and 16352>>6 =
// 255, while Y=16 gives l=32 and so 0.
inline uint32_t Clamp6(int32_t x) { return static_cast<uint32_t>(std::clamp(x >> 6, 0, 255)); }

}  // namespace

void YuvRowScalar(uint32_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const int32_t cu = u[x / 2] - 128, cv = v[x / 2] - 128;
    const int32_t l = ((y[x] * 256 * 19077) >> 16) - 1160;
    const int32_t r = l + ((cv * 256 * 26149) >> 16);
    const int32_t g = l - ((cu * 256 * 6419) >> 16) - ((cv * 256 * 13320) >> 16);
    const int32_t b = l + cu * 64 + ((cu * 256 * 16666) >> 16);
    dst[x] = 0xFF000000u | Clamp6(r) << 16 | Clamp6(g) << 8 | Clamp6(b);
  }
}

void YuvRowPairScalar(uint32_t* dst0, uint32_t* dst1, const uint8_t* y0, const uint8_t* y1,
                      const uint8_t* u, const uint8_t* v, int32_t n) {
  YuvRowScalar(dst0, y0, u, v, n);
  YuvRowScalar(dst1, y1, u, v, n);
}

namespace {

struct TTables {
  std::array<TYuvKernelTable, 4> level;
  TTables() {
    level[0].row = YuvRowScalar;
    level[0].rowPair = YuvRowPairScalar;
    // Levels below AVX2, and every level when x86 levels are not built, keep the scalar kernels,
    // so no entry is left null.
    for (size_t i = 1; i < level.size(); ++i) level[i] = level[0];
#if ZEL_HAVE_X86_LEVELS
    for (size_t i = static_cast<size_t>(TIsa::Avx2); i < level.size(); ++i)
      FillYuvKernelsAvx2(level[i]);
#endif
  }
};

const TTables& Tables() {
  // Built on first use. A function-local static is initialised once, even when the first calls
  // happen concurrently.
  static const TTables tables;
  return tables;
}

}  // namespace

const TYuvKernelTable* YuvKernelsFor(TIsa isa) {
  if (!MachineHas(isa)) return nullptr;
  return &Tables().level[static_cast<size_t>(isa)];
}

const TYuvKernelTable& ActiveYuvKernels() {
  // Bound on the first call; every later call returns that same table.
  static const TYuvKernelTable& active = Tables().level[static_cast<size_t>(MachineIsa())];
  return active;
}

void ConvertYuv420(const uint8_t* const planes[3], const int strides[3], int32_t width,
                   int32_t height, uint32_t* dst, int32_t dstStride,
                   const TYuvKernelTable& kernels) {
  auto at = [&](int p, int32_t row) { return planes[p] + static_cast<ptrdiff_t>(row) * strides[p]; };
  auto out = [&](int32_t row) { return dst + static_cast<ptrdiff_t>(row) * dstStride; };
  int32_t row = 0;
  // Rows 2k and 2k+1 both use chroma row k. With height 5, pairs 0-1 and 2-3 run, then row 4 runs
  // alone with chroma row 2.
  for (; row + 2 <= height; row += 2)
    kernels.rowPair(out(row), out(row + 1), at(0, row), at(0, row + 1), at(1, row / 2),
                    at(2, row / 2), width);
  if (row < height) kernels.row(out(row), at(0, row), at(1, row / 2), at(2, row / 2), width);
}

}  // namespace zel
