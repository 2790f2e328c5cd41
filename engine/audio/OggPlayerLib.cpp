/*
 * Mixes the streamed channels into a double buffer. MixNextHalf flips to the other half of
 * buffer_, and Mix has every attached channel add its rendered half into the int32 scratch sum_.
 * The active out kernel then writes 16-bit samples scaled by Master. busy_ is held through each
 * mix and by every slot change, so attaching, swapping or clearing waits for a running mix.
 * Position, when set, gives the play cursor, from which a lead in milliseconds is passed to each
 * channel.
 */
#include "engine/audio/OggPlayerLib.h"

#include <algorithm>
#include <cstring>

#include "base/Numbers.h"
#include "engine/audio/MixKernels.h"
#include "engine/audio/OggDataLib.h"

namespace zel {

// The buffer is at least 16 bytes and is rounded down to a multiple of 16, so 1000 becomes 992.
// sum_ holds one int32 per 16-bit sample of a half, which is size/4 (248 for 992).
TOggPlayer::TOggPlayer(int32_t bufferBytes, int32_t slotCount)
    : slots_(static_cast<size_t>(std::max(slotCount, 0)), nullptr),
      buffer_(static_cast<size_t>(std::max(bufferBytes, 16)) & ~size_t(15), 0) {
  sum_.resize(buffer_.size() / 4);
}

void TOggPlayer::Clear() {
  std::lock_guard guard(busy_);
  std::fill(slots_.begin(), slots_.end(), nullptr);
  Master = 255;
  std::fill(buffer_.begin(), buffer_.end(), 0);
}

void TOggPlayer::AttachSlot(int32_t slot, TOggData* channel) {
  std::lock_guard guard(busy_);
  if (slot < 0 || slot >= SlotCount()) return;
  // Taking the channel out of every other slot keeps it in one slot at most; a null channel only
  // empties this slot.
  if (channel)
    for (TOggData*& s : slots_)
      if (s == channel) s = nullptr;
  slots_[static_cast<size_t>(slot)] = channel;
}

void TOggPlayer::SwapSlots(int32_t a, int32_t b) {
  std::lock_guard guard(busy_);
  if (a < 0 || b < 0 || a >= SlotCount() || b >= SlotCount()) return;
  std::swap(slots_[static_cast<size_t>(a)], slots_[static_cast<size_t>(b)]);
}

TOggData* TOggPlayer::Slot(int32_t slot) const {
  std::lock_guard guard(busy_);
  return slot >= 0 && slot < SlotCount() ? slots_[static_cast<size_t>(slot)] : nullptr;
}

void TOggPlayer::MixNextHalf() {
  // half_ starts at 0, so the first call mixes into the second half.
  half_ = half_ == 0 ? buffer_.size() / 2 : 0;
  Mix(buffer_.data() + half_, HalfBytes());
}

void TOggPlayer::Mix(uint8_t* dest, int32_t bytes) {
  int32_t lead = 0;
  uint32_t cursor = 0, size = 0;
  if (Position && Position(cursor, size) && size >= 2) {
    // The cursor is taken within one half and turned into milliseconds at 176400 bytes per second.
    // For example, cursor 8820 in a 35280-byte buffer stays 8820 and gives a lead of 50 ms.
    // Without a usable position the lead stays 0.
    cursor %= size / 2;
    lead = static_cast<int32_t>(RoundHalfEven(cursor * 1000.0 / 176400.0));
  }
  std::lock_guard guard(busy_);
  const size_t samples = static_cast<size_t>(bytes) / 2;
  if (sum_.size() < samples) sum_.resize(samples);
  std::fill(sum_.begin(), sum_.begin() + static_cast<std::ptrdiff_t>(samples), 0);
  const int32_t master = Master;
  // A channel whose half size differs from bytes still renders, but it gets null and adds nothing
  // to the sum.
  for (TOggData* channel : slots_) {
    if (!channel) continue;
    // A channel's half is summed while the channel is held, so a main-thread stop or close
    // never clears it under the mixer.
    channel->RenderNextHalf(lead, channel->HalfBytes() == bytes ? sum_.data() : nullptr);
  }
  ActiveMixKernels().out(reinterpret_cast<int16_t*>(dest), sum_.data(), samples, master);
}

}  // namespace zel
