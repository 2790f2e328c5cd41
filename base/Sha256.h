#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

// SHA-256 digest, used as the content key of identical pixels and sound data.
class TSha256 {
 public:
  TSha256() { Init(); }

  void Init();
  void Update(const void* data, size_t length);
  void Final();
  // The 8 state words in order, 64 upper-case hexadecimal digits; valid after Final.
  std::string HexDigest() const;
  const uint32_t* State() const { return state_; }

 private:
  void Transform(const uint8_t* block);

  uint32_t state_[8];
  uint32_t lengthLo_ = 0;  // message length in bits, low word
  uint32_t lengthHi_ = 0;
  uint8_t buffer_[64];
  int32_t bufferCount_ = 0;
};

// Upper-case hexadecimal digest; empty text for zero bytes.
std::string Sha256Hex(const void* data, size_t length);

}  // namespace zel
