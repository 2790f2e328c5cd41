#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

// Automatic gain control: one gain for a whole channel, adapted from the peaks it sees.
class TAGC {
 public:
  static constexpr int32_t kHold = 12288;

  float Gain = 1.0f;
  int32_t Hold = kHold;
  int32_t Count = 0;
  int32_t Peak = 0;
  int32_t QuietRun = 0;

  float StartGain = 1.0f;
  int32_t TargetLevel = 30000;
  int32_t QuietLevel = 800;
  float Rate = 0.05f;

  bool Enabled() const { return QuietLevel < TargetLevel; }
  void Reset();
  // Switched off: target 0, quiet 800, rate 0.05, start gain 1.
  void SwitchOff();
  // Interleaved 16-bit samples, both channels.
  void Process(int16_t* samples, size_t count);
};

}  // namespace zel
