/*
 * Computes SHA-256 incrementally. Init sets the start state, Update gathers bytes into 64-byte
 * blocks and hands each full one to Transform, and Final pads the tail with 0x80, zeros and the
 * 64-bit bit length before the last Transform. HexDigest prints the state words, so it gives the
 * digest only after Final. Sha256Hex runs the whole sequence for one buffer.
 */
#include "base/Sha256.h"

#include <algorithm>
#include <cstring>

namespace zel {

namespace {

// The 64 round constants fixed by the SHA-256 standard, one added in each round of Transform.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotate right; every call here passes n between 2 and 25, so neither shift reaches 32.
inline uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

void TSha256::Init() {
  static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(state_, kInitial, sizeof state_);
  lengthLo_ = lengthHi_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  bufferCount_ = 0;
}

void TSha256::Transform(const uint8_t* block) {
  uint32_t w[64];
  // Reads the block as 16 big-endian words, then expands them to 64 so each round has its own
  // schedule word.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
           uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Ror(w[i - 15], 7) ^ Ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Ror(w[i - 2], 17) ^ Ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  // Each round mixes one constant and one schedule word into the eight working words, which shift
  // down one place.
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 =
        h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding the block's result into the running state chains each block to the ones before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void TSha256::Update(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The bit count is kept as two 32-bit halves; for example, 10 bytes add 80.
  const uint64_t bits = (uint64_t(lengthHi_) << 32 | lengthLo_) + uint64_t(length) * 8;
  lengthLo_ = static_cast<uint32_t>(bits);
  lengthHi_ = static_cast<uint32_t>(bits >> 32);
  while (length > 0) {
    // Takes at most what fills the buffer to 64 bytes, so a full block is transformed at once and
    // bufferCount_ stays below 64 between calls.
    const size_t take = std::min<size_t>(length, 64 - static_cast<size_t>(bufferCount_));
    std::memcpy(buffer_ + bufferCount_, p, take);
    bufferCount_ += static_cast<int32_t>(take);
    p += take;
    length -= take;
    if (bufferCount_ == 64) {
      Transform(buffer_);
      bufferCount_ = 0;
    }
  }
}

void TSha256::Final() {
  const uint32_t lo = lengthLo_, hi = lengthHi_;
  // The 0x80 marker always fits because bufferCount_ is below 64. Past 56 bytes the 8-byte length
  // no longer fits, so a zero-padded extra block goes first: 60 buffered bytes become 61 and need
  // two final blocks.
  buffer_[bufferCount_++] = 0x80;
  if (bufferCount_ > 56) {
    std::memset(buffer_ + bufferCount_, 0, static_cast<size_t>(64 - bufferCount_));
    Transform(buffer_);
    bufferCount_ = 0;
  }
  std::memset(buffer_ + bufferCount_, 0, static_cast<size_t>(56 - bufferCount_));
  // Writes the length big-endian, with the high word in bytes 56 to 59 and the low word in bytes
  // 60 to 63.
  for (int i = 0; i < 4; ++i) {
    buffer_[56 + i] = static_cast<uint8_t>(hi >> (24 - 8 * i));
    buffer_[60 + i] = static_cast<uint8_t>(lo >> (24 - 8 * i));
  }
  Transform(buffer_);
  bufferCount_ = 0;
}

std::string TSha256::HexDigest() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(64);
  for (uint32_t word : state_)
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 15];
  return out;
}

std::string Sha256Hex(const void* data, size_t length) {
  if (length == 0) return {};
  TSha256 sha;
  sha.Update(data, length);
  sha.Final();
  return sha.HexDigest();
}

}  // namespace zel
