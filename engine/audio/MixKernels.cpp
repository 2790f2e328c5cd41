/*
 * Keeps one table of mix-stage function pointers per processor level, each begun as a copy of the
 * level below and then given that level's vector forms where the build provides them; all four
 * tables are built together on first use and looked up by the level's integer value.
 */
#include "engine/audio/MixKernels.h"

#include <algorithm>

namespace zel {

void ScalarScaleSamples(int16_t* samples, size_t count, int32_t gain) {
  for (size_t i = 0; i < count; ++i) {
    // Division truncates toward zero: sample 1000 at gain 300 gives 300000 / 256 = 1171, and −1000
    // gives −1171.
    int32_t v = samples[i] * gain / 256;
    if (gain > 255) v = std::clamp(v, -32766, 32766);
    samples[i] = static_cast<int16_t>(v);
  }
}

void ScalarAccumulate(int32_t* sum, const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] += samples[i];
}

void ScalarMixOut(int16_t* out, const int32_t* sum, size_t count, int32_t master) {
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(std::clamp(sum[i] * master / 255, -32767, 32767));
}

namespace {

struct TAllTables {
  TMixKernelTable level[4];
  TAllTables() {
    level[0] = {&ScalarScaleSamples, &ScalarAccumulate, &ScalarMixOut};
    level[1] = level[0];
#if ZEL_HAVE_X86_LEVELS
    FillMixKernelsSse2(level[1]);
#endif
    level[2] = level[1];
#if ZEL_HAVE_X86_LEVELS
    if (MachineHas(TIsa::Avx2)) FillMixKernelsAvx2(level[2]);
#endif
    level[3] = level[2];
  }
};

const TAllTables& AllTables() {
  static const TAllTables tables;
  return tables;
}

}  // namespace

const TMixKernelTable* MixKernelsFor(TIsa isa) {
  if (!MachineHas(isa)) return nullptr;
  return &AllTables().level[static_cast<int>(isa)];
}

const TMixKernelTable& ActiveMixKernels() {
  static const TMixKernelTable& active = AllTables().level[static_cast<int>(MachineIsa())];
  return active;
}

}  // namespace zel
