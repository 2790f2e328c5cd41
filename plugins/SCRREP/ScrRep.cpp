// A small line-rewriting library ("DLL\SCRREP.dll"), optional for the engine: it widens every
// ASCII tilde of a script line into two blanks. It serves the tests and as a template for a
// game's own rewriting library.
//
// "SRReplace" (buffer, size): the buffer holds the zero-terminated line and has room for size
// bytes. The rewritten line replaces it; the result is its length, or -1 (buffer untouched) when
// it would not fit with its terminator.

#include <cstdint>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int32_t SRReplace(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return -1;
  const size_t length = strnlen(buffer, static_cast<size_t>(size));
  if (length >= static_cast<size_t>(size)) return -1;
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    const auto b = static_cast<uint8_t>(buffer[i]);
    // Any high byte may start a double-byte character in either edition: keep the pair whole.
    if (b >= 0x81 && i + 1 < length) {
      out.append(buffer + i, 2);
      ++i;
      continue;
    }
    if (b == '~') out += "  ";
    else out += static_cast<char>(b);
  }
  if (out.size() + 1 > static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return static_cast<int32_t>(out.size());
}
