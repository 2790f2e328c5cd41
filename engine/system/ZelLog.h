#pragma once

// The backlog screen's arithmetic: which backlog entry each row shows for a scroll value, and
// the volume a clicked row's voice is replayed at.

#include <algorithm>
#include <cstdint>

namespace zel {

// Rows run oldest first; the scroll value runs 0..max(count - 1, 1).
inline int32_t LogScrollMaximum(int32_t count) { return std::max(count - 1, 1); }

// The value at opening: the newest viewCount entries in view (a count below 1 counts as 1).
inline int32_t LogOpeningValue(int32_t count, int32_t viewCount) {
  return std::max(LogScrollMaximum(count) - std::max(viewCount, 1) + 1, 0);
}

// The entry row k shows at scroll value v (entry 0 is the newest), or -1 past the newest.
inline int32_t LogEntryOfRow(int32_t count, int32_t value, int32_t row) {
  const int64_t d = int64_t{count} - 1 - value - row;
  return (d < 0 || d > count - 1) ? -1 : static_cast<int32_t>(d);
}

// Entry volume times the voice actor's volume / 255, each held to 0..255.
inline int32_t LogReplayVolume(int32_t entryVolume, int32_t actorVolume) {
  return std::clamp(entryVolume, 0, 255) * std::clamp(actorVolume, 0, 255) / 255;
}

}  // namespace zel
