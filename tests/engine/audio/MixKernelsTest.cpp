/*
 * Checks every mix kernel table this machine supports against scalar reference formulas: the
 * volume scale, accumulation into an int32 mix sum, and the master output stage. Each table gets
 * the same inputs and must match the reference exactly. The inputs include odd counts such as 5
 * and 4099 and trimmed tails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/audio/MixKernels.h"

namespace zel {
namespace {

// Every mix table this machine can run, the scalar one first.
std::vector<std::pair<TIsa, const TMixKernelTable*>> Levels() {
  std::vector<std::pair<TIsa, const TMixKernelTable*>> out;
  for (TIsa isa : kAllIsas)
    if (const TMixKernelTable* t = MixKernelsFor(isa)) out.push_back({isa, t});
  return out;
}

TEST(MixKernels, ScalarAlwaysAndTheMachineLevelActive) {
  const auto levels = Levels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front().first, TIsa::Scalar);
  // The active table must be the last one listed.
  EXPECT_EQ(&ActiveMixKernels(), levels.back().second);
}

// Every 16-bit sample, twice (so each lands at every vector position), plus a ragged tail.
std::vector<int16_t> AllSamples(size_t tail) {
  std::vector<int16_t> s;
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t v = -32768; v <= 32767; ++v) s.push_back(static_cast<int16_t>(v));
  // Rotating by 3, then cutting 16 and adding tail, gives a length of 131072 − 16 + tail. For
  // example, gain 300 gives tail 12 and 131068 samples.
  std::rotate(s.begin(), s.begin() + 3, s.end());
  s.resize(s.size() - 16 + tail);
  return s;
}

// The volume stage as written: 64-bit product, division toward zero, the clamp above unity.
TEST(MixKernels, ScaleMatchesTheVolumeFormulaAtEveryLevel) {
  for (int32_t gain : {0, 1, 100, 254, 255, 256, 300, 508, 32767}) {
    const std::vector<int16_t> in = AllSamples(static_cast<size_t>(gain) % 16);
    std::vector<int16_t> want = in;
    for (int16_t& s : want) {
      // The product is int64 so that 32767 × −32768 cannot overflow, and the division truncates
      // toward zero as C++ integer division does.
      int64_t v = int64_t(s) * gain / 256;
      if (gain > 255) v = std::clamp<int64_t>(v, -32766, 32766);
      s = static_cast<int16_t>(v);
    }
    for (const auto& [isa, t] : Levels()) {
      std::vector<int16_t> got = in;
      t->scale(got.data(), got.size(), gain);
      EXPECT_EQ(got, want) << IsaName(isa) << " gain " << gain;
    }
  }
}

TEST(MixKernels, AccumulateAndOutputMatchTheMixFormulaAtEveryLevel) {
  std::mt19937 random(7);
  for (size_t count : {size_t(0), size_t(5), size_t(4096), size_t(4099)}) {
    std::vector<int32_t> sum0(count);
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
      sum0[i] = static_cast<int32_t>(random() % 1048577) - 524288;  // up to 16 loud channels
      samples[i] = static_cast<int16_t>(random());
    }
    std::vector<int32_t> summed = sum0;
    for (size_t i = 0; i < count; ++i) summed[i] += samples[i];
    for (const auto& [isa, t] : Levels()) {
      std::vector<int32_t> got = sum0;
      t->accumulate(got.data(), samples.data(), count);
      EXPECT_EQ(got, summed) << IsaName(isa) << " count " << count;
      for (int32_t master : {255, 254, 128, 0}) {
        std::vector<int16_t> want(count), out(count);
        for (size_t i = 0; i < count; ++i)
          want[i] = static_cast<int16_t>(std::clamp(summed[i] * master / 255, -32767, 32767));
        t->out(out.data(), summed.data(), count, master);
        EXPECT_EQ(out, want) << IsaName(isa) << " count " << count << " master " << master;
      }
    }
  }
}

}  // namespace
}  // namespace zel
