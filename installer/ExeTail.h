#pragma once

// `ExeTail`: the last 12 bytes of an installer or uninstaller file: the start S of the appended
// pack (u64) and the kind marker (u32), little-endian.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zel {

inline constexpr uint32_t InstallerMarker = 0xFE482E56;
inline constexpr uint32_t DirectInstallerMarker = 0xFE482E57;
inline constexpr uint32_t UninstallerMarker = 0xFE482E58;
inline constexpr uint64_t kExeTailSize = 12;

struct ExeTail {
  uint64_t packStart = 0;  // S
  uint32_t marker = 0;
};

// The tail of a file image, when its marker is one of the three; none otherwise (also for an
// image too short to hold one).
std::optional<ExeTail> ReadExeTail(const std::vector<uint8_t>& image);
// Whether the pack range [S, size - 12) of a tail lies inside a file of that size.
bool TailRangeValid(const ExeTail& tail, uint64_t fileSize);
// The 12 bytes of a tail.
std::vector<uint8_t> ExeTailBytes(uint64_t packStart, uint32_t marker);
// Appends a tail to a file; false when it cannot be written.
bool AppendExeTail(const std::filesystem::path& file, uint64_t packStart, uint32_t marker);

}  // namespace zel
