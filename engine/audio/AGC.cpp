/*
 * Applies one running gain to a buffer of 16-bit samples in place, adapting it per sample. Output
 * below TargetLevel counts toward a window of Hold samples, after which the gain rises, while
 * louder output lowers it and restarts the window. SwitchOff sets TargetLevel to 0, so Enabled is
 * false and Process leaves samples untouched.
 */
#include "engine/audio/AGC.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zel {

void TAGC::Reset() {
  Gain = StartGain;
  Hold = kHold;
  Count = 0;
  Peak = 0;
  QuietRun = 0;
}

void TAGC::SwitchOff() {
  TargetLevel = 0;
  QuietLevel = 800;
  Rate = 0.05f;
  StartGain = 1.0f;
  Reset();
}

void TAGC::Process(int16_t* samples, size_t count) {
  if (!Enabled()) return;
  for (size_t i = 0; i < count; ++i) {
    const int32_t s = samples[i];
    // The gain never runs negative and the product is held inside the int range, so the
    // conversion below is always defined.
    const double product = std::clamp(static_cast<double>(s) * Gain, -2147483647.0, 2147483647.0);
    const int32_t r = static_cast<int32_t>(product);
    if (std::abs(s) < QuietLevel)
      ++QuietRun;
    else
      QuietRun = 0;
    const int32_t magnitude = std::abs(r);
    if (magnitude < TargetLevel) {
      Peak = std::max(Peak, magnitude);
      ++Count;
      if (Count > Hold) {
        if (QuietRun > Hold)
          Gain += Rate * 10.0f * (1.0f - Gain);
        else
          Gain += static_cast<float>(TargetLevel) / static_cast<float>(std::max(Peak, 1)) * Rate;
        Peak = 0;
        Count = 0;
      }
      samples[i] = static_cast<int16_t>(std::clamp(r, -32768, 32767));
    } else {
      samples[i] = static_cast<int16_t>(std::clamp(r, -32760, 32760));
      // Loud output cuts in proportion: magnitude 45000 at target 30000 and rate 0.05 removes
      // 0.075.
      Gain -= Rate * static_cast<float>(magnitude) / static_cast<float>(TargetLevel);
      Gain = std::max(Gain, 0.0f);
      Peak = 0;
      Count = 0;
    }
  }
}

}  // namespace zel
