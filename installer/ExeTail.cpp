/*
 * Reads, checks and writes the 12-byte little-endian tail at the end of an installer or
 * uninstaller file. ReadExeTail parses it from a whole file image and accepts only the three known
 * markers. TailRangeValid bounds its pack start, and AppendExeTail adds the ExeTailBytes encoding
 * to the end of a file.
 */
#include "installer/ExeTail.h"

#include <fstream>

namespace zel {

std::optional<ExeTail> ReadExeTail(const std::vector<uint8_t>& image) {
  if (image.size() < kExeTailSize) return std::nullopt;
  const uint8_t* t = image.data() + image.size() - kExeTailSize;
  ExeTail tail;
  // Bytes 0 to 7 hold the pack start with the most significant byte at index 7, so the loop folds
  // from the highest index down. For example, bytes 10 00 00 00 00 00 00 00 give 16.
  for (int i = 7; i >= 0; --i) tail.packStart = (tail.packStart << 8) | t[i];
  for (int i = 11; i >= 8; --i) tail.marker = (tail.marker << 8) | t[i];
  if (tail.marker != InstallerMarker && tail.marker != DirectInstallerMarker &&
      tail.marker != UninstallerMarker)
    return std::nullopt;
  return tail;
}

bool TailRangeValid(const ExeTail& tail, uint64_t fileSize) {
  return fileSize >= kExeTailSize && tail.packStart < fileSize - kExeTailSize;
}

std::vector<uint8_t> ExeTailBytes(uint64_t packStart, uint32_t marker) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(packStart >> (8 * i)));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(marker >> (8 * i)));
  return out;
}

bool AppendExeTail(const std::filesystem::path& file, uint64_t packStart, uint32_t marker) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  const auto bytes = ExeTailBytes(packStart, marker);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace zel
