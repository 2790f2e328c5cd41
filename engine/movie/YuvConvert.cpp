#include "engine/movie/YuvConvert.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zel {

namespace {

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

namespace {

struct TTables {
  std::array<TYuvKernelTable, 4> level;
  TTables() {
    level[0].row = YuvRowScalar;
    for (size_t i = 1; i < level.size(); ++i) level[i] = level[0];
#if ZEL_HAVE_X86_LEVELS
    for (size_t i = static_cast<size_t>(TIsa::Avx2); i < level.size(); ++i)
      FillYuvKernelsAvx2(level[i]);
#endif
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

}  // namespace

const TYuvKernelTable* YuvKernelsFor(TIsa isa) {
  if (!MachineHas(isa)) return nullptr;
  return &Tables().level[static_cast<size_t>(isa)];
}

const TYuvKernelTable& ActiveYuvKernels() {
  static const TYuvKernelTable& active = Tables().level[static_cast<size_t>(MachineIsa())];
  return active;
}

void ConvertYuv420(const uint8_t* const planes[3], const int strides[3], int32_t width,
                   int32_t height, uint32_t* dst, int32_t dstStride,
                   const TYuvKernelTable& kernels) {
  for (int32_t row = 0; row < height; ++row) {
    const ptrdiff_t c = static_cast<ptrdiff_t>(row / 2);
    kernels.row(dst + static_cast<ptrdiff_t>(row) * dstStride,
                planes[0] + static_cast<ptrdiff_t>(row) * strides[0], planes[1] + c * strides[1],
                planes[2] + c * strides[2], width);
  }
}

}  // namespace zel
