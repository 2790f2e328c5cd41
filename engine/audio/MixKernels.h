#pragma once

// The per-sample stages of the streamed mix: a channel's gain over its block, the sum of the
// channels, and the mixed sum's conversion back to 16-bit samples. The scalar forms are the
// reference; the vector forms (chosen once per processor level) match them bit for bit.

#include <cstddef>
#include <cstdint>

#include "base/CpuDispatch.h"

namespace zel {

// samples[i] := (samples[i] × gain) div 256, truncated toward zero; gains above 255 clamp the
// result to −32766..32766. gain lies in 0..32767.
using TScaleSamplesFn = void (*)(int16_t* samples, size_t count, int32_t gain);
// sum[i] += samples[i].
using TAccumulateFn = void (*)(int32_t* sum, const int16_t* samples, size_t count);
// out[i] := clamp(sum[i] × master div 255, −32767, 32767), truncated toward zero; the sums and
// master lie within the range whose product fits 32 bits.
using TMixOutFn = void (*)(int16_t* out, const int32_t* sum, size_t count, int32_t master);

struct TMixKernelTable {
  TScaleSamplesFn scale = nullptr;
  TAccumulateFn accumulate = nullptr;
  TMixOutFn out = nullptr;
};

// The table of a level (slots a level lacks hold the lower level's form), or nullptr when this
// machine cannot run that level.
const TMixKernelTable* MixKernelsFor(TIsa isa);
// The table of the machine's level, chosen once.
const TMixKernelTable& ActiveMixKernels();

// The scalar forms, which the vector forms fall back on for their tails.
void ScalarScaleSamples(int16_t* samples, size_t count, int32_t gain);
void ScalarAccumulate(int32_t* sum, const int16_t* samples, size_t count);
void ScalarMixOut(int16_t* out, const int32_t* sum, size_t count, int32_t master);

// The level files fill their slots (ZEL_HAVE_X86_LEVELS only).
void FillMixKernelsSse2(TMixKernelTable& t);
void FillMixKernelsAvx2(TMixKernelTable& t);

}  // namespace zel
