// Fuzzes the byte-pair decoder (both the new and the older stream form).
#include <cstddef>
#include <cstdint>

#include "base/Codecs.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes out;
  if (BpeDecode(data, size, out)) {
    // A stream that decodes must survive a re-encode round trip.
    Bytes packed, back;
    BpeEncode(out.data(), out.size(), packed);
    if (!BpeDecode(packed.data(), packed.size(), back) || back != out) __builtin_trap();
  }
  return 0;
}
