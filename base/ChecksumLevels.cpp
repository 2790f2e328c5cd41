// The block checksum on 128-, 256- and 512-bit vectors: each vector holds 2, 4 or 8 blocks of
// four 16-bit lanes, each block with its own counter, so every lane sum is the scalar one
// regrouped (16-bit additions wrap, so their order does not matter). `first` is the index of
// the first block within the whole buffer, which fixes its counter.

#include <cstring>

#include "base/Codecs.h"
#include "base/CpuDispatch.h"

#if ZEL_HAVE_X86_LEVELS

#define ZEL_CHECKSUM_LEVEL(NAME, BYTES)                                                      \
  namespace {                                                                                \
  namespace NAME##Level {                                                                    \
  typedef uint16_t V __attribute__((vector_size(BYTES)));                                    \
  constexpr size_t kBlocks = BYTES / 8;                                                      \
  inline uint64_t Lanes(const uint8_t* p, size_t blocks, uint64_t first) {                                   \
    V counter, step, acc = {};                                                               \
    for (size_t i = 0; i < BYTES / 2; ++i) {                                                 \
      counter[i] = static_cast<uint16_t>((first + i / 4 + 1) * 0x0307u);                    \
      step[i] = static_cast<uint16_t>(kBlocks * 0x0307u);                                    \
    }                                                                                        \
    size_t b = 0;                                                                            \
    for (; b + kBlocks <= blocks; b += kBlocks, p += BYTES) {                                \
      V v;                                                                                   \
      std::memcpy(&v, p, BYTES);                                                             \
      acc += v ^ counter;                                                                    \
      counter += step;                                                                       \
    }                                                                                        \
    uint16_t lanes[4] = {};                                                                  \
    for (size_t i = 0; i < BYTES / 2; ++i)                                                   \
      lanes[i % 4] = static_cast<uint16_t>(lanes[i % 4] + acc[i]);                           \
    uint64_t sum = 0;                                                                        \
    for (int i = 0; i < 4; ++i) sum |= uint64_t{lanes[i]} << (16 * i);                       \
    /* The blocks left over continue the scalar count from block b. */                       \
    const uint64_t c = ((first + b) * 0x0307u & 0xFFFF) * 0x0001000100010001ull;                 \
    return zel::BlockChecksumLanesScalar(p, blocks - b, c, sum);                             \
  }                                                                                          \
  }                                                                                          \
  }

ZEL_TARGET_BEGIN_SSE2
ZEL_CHECKSUM_LEVEL(Sse2, 16)
uint64_t zel::BlockChecksumLanesSse2(const uint8_t* p, size_t blocks, uint64_t first) {
  return Sse2Level::Lanes(p, blocks, first);
}
ZEL_TARGET_END

ZEL_TARGET_BEGIN_AVX2
ZEL_CHECKSUM_LEVEL(Avx2, 32)
uint64_t zel::BlockChecksumLanesAvx2(const uint8_t* p, size_t blocks, uint64_t first) {
  return Avx2Level::Lanes(p, blocks, first);
}
ZEL_TARGET_END

ZEL_TARGET_BEGIN_AVX512
ZEL_CHECKSUM_LEVEL(Avx512, 64)
uint64_t zel::BlockChecksumLanesAvx512(const uint8_t* p, size_t blocks, uint64_t first) {
  return Avx512Level::Lanes(p, blocks, first);
}
ZEL_TARGET_END

#endif
