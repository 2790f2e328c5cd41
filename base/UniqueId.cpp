#include "base/UniqueId.h"

#include <random>

namespace zel {

namespace {

constexpr uint32_t kMixKey = 0x6C3A95E7;

uint32_t Mix(uint32_t w) {
  for (int i = 0; i < 31; ++i) {
    w ^= kMixKey;
    // A full rotation: dropping bit 4 each round would leave one input bit of 32 after 31
    // rounds, and every identifier would be one of 16.
    w = w >> 5 | w << 27;
  }
  return w;
}

void AppendHex(std::string& out, uint32_t w) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(w >> shift) & 15];
}

uint32_t LittleEndian(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::string UniqueIdFromGuid(const uint8_t g[16]) {
  const uint32_t w1 = uint32_t(g[8]) << 24 | uint32_t(g[11]) << 16 | uint32_t(g[15]) << 8 | g[14];
  const uint32_t w2 = uint32_t(g[9]) << 24 | uint32_t(g[12]) << 16 | uint32_t(g[10]) << 8 | g[13];
  const uint32_t w3 = LittleEndian(g + 4);
  const uint32_t w4 = LittleEndian(g);
  std::string out;
  out.reserve(32);
  for (uint32_t w : {w1, w2, w3, w4}) AppendHex(out, Mix(w));
  return out;
}

std::string NewUniqueId() {
  // A version-4 GUID, as the platform's GUID maker gives.
  std::random_device device;
  uint8_t g[16];
  for (int i = 0; i < 16; i += 4) {
    const uint32_t r = device();
    for (int k = 0; k < 4; ++k) g[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
  return UniqueIdFromGuid(g);
}

}  // namespace zel
