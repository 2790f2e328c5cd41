#pragma once

// The mixer of the streamed slots: renders every channel half a buffer at a time and sums
// them into the half of its own buffer that the stream channel plays next.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zel {

class TOggData;

class TOggPlayer {
 public:
  TOggPlayer(int32_t bufferBytes, int32_t slotCount);

  void Clear();
  // Waits while a mix runs. A channel held by another slot leaves that slot first.
  void AttachSlot(int32_t slot, TOggData* channel);
  void SwapSlots(int32_t a, int32_t b);
  TOggData* Slot(int32_t slot) const;
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }

  // Switches to the other half and mixes into it.
  void MixNextHalf();
  const uint8_t* CurrentHalf() const { return buffer_.data() + half_; }
  int32_t HalfBytes() const { return static_cast<int32_t>(buffer_.size() / 2); }
  void Mix(uint8_t* dest, int32_t bytes);

  std::atomic<int32_t> Master{255};
  // The stream channel's play cursor and its buffer size in bytes; false when unknown.
  std::function<bool(uint32_t& cursor, uint32_t& size)> Position;

 private:
  mutable std::mutex busy_;
  std::vector<TOggData*> slots_;
  std::vector<uint8_t> buffer_;
  size_t half_ = 0;
  std::vector<int32_t> sum_;
};

}  // namespace zel
