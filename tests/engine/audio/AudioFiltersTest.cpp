/*
 * Tests the automatic gain control and the per-band equalizer. The TAGC tests set its public
 * fields, call Reset after changing StartGain, then Process int16 buffers in place and check both
 * Gain and the samples. The equalizer tests drive a TOggData through SetEqualizerCurve,
 * SetBandGainFade and ApplyEqualizer, and read back BandGain and EqualizerActive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/audio/AGC.h"
#include "engine/audio/OggDataLib.h"

namespace zel {
namespace {

TEST(AGC, SwitchedOffLeavesSamples) {
  TAGC agc;
  agc.SwitchOff();
  agc.QuietLevel = 800;  // target 0: off
  std::vector<int16_t> s = {100, -20000, 32767, -32768};
  const auto before = s;
  agc.Process(s.data(), s.size());
  EXPECT_EQ(s, before);
}

TEST(AGC, LoudPeakClipsAndLowersGain) {
  TAGC agc;
  agc.TargetLevel = 15000;
  agc.QuietLevel = 824;
  agc.StartGain = 1.0f;
  agc.Reset();
  int16_t s[2] = {32000, -32000};
  agc.Process(s, 2);
  // The expected value reduces to 32000: a sample below the ±32760 clip passes at unity, while its
  // peak still pulls Gain under 1.
  EXPECT_EQ(s[0], 32000 > 32760 ? 32760 : 32000);
  EXPECT_LT(agc.Gain, 1.0f);
  // At gain 3, 30000 becomes 90000, so both samples are held at the clip limit with their signs
  // kept.
  agc.StartGain = 3.0f;  // the product clips at ±32760
  agc.Reset();
  int16_t t[2] = {30000, -30000};
  agc.Process(t, 2);
  EXPECT_EQ(t[0], 32760);
  EXPECT_EQ(t[1], -32760);
}

TEST(AGC, QuietVoiceGainsInStepsOfTheHold) {
  TAGC agc;
  agc.TargetLevel = 20000;
  agc.QuietLevel = 824;
  agc.StartGain = 1.0f;
  agc.Rate = 0.05f;
  agc.Reset();
  std::vector<int16_t> s(TAGC::kHold, 2000);
  agc.Process(s.data(), s.size());
  EXPECT_FLOAT_EQ(agc.Gain, 1.0f);  // not yet past the hold
  int16_t one = 2000;
  agc.Process(&one, 1);
  // Worked value: 1 + 20000 / 2000 × 0.05 = 1 + 10 × 0.05 = 1.5. That is one Rate step scaled by
  // the target over the held peak.
  EXPECT_FLOAT_EQ(agc.Gain, 1.0f + 20000.0f / 2000.0f * 0.05f);
}

TEST(AGC, SilenceAndClippingNeverBreakTheGain) {
  TAGC agc;
  agc.TargetLevel = 30000;
  agc.QuietLevel = 0;  // no quiet run: silence divides by a zero peak
  agc.Reset();
  // Three holds of silence bring the zero peak into the gain update more than once.
  std::vector<int16_t> zeros(TAGC::kHold * 3, 0);
  agc.Process(zeros.data(), zeros.size());
  EXPECT_TRUE(std::isfinite(agc.Gain));
  agc.TargetLevel = 1;
  agc.Rate = 1000.0f;  // one loud sample would take the gain far below 0
  std::vector<int16_t> loud(1000, 32767);
  agc.Process(loud.data(), loud.size());
  EXPECT_GE(agc.Gain, 0.0f);
  for (int16_t v : loud) EXPECT_LE(std::abs(v), 32760);
}

TEST(Equalizer, CurveThroughControlGains) {
  TOggData ch(65536);
  const float flat[4] = {1, 1, 1, 1};
  ch.SetEqualizerCurve(flat, 4, 0);
  EXPECT_FALSE(ch.EqualizerActive());
  const float low[4] = {0, 1, 1, 1};
  ch.SetEqualizerCurve(low, 4, 0);
  EXPECT_FLOAT_EQ(ch.BandGain(0), 0.0f);
  EXPECT_FLOAT_EQ(ch.BandGain(85), 1.0f);
  // Each band may not fall below its lower neighbour, allowing 1e-6 for float rounding, so the
  // curve from 0 up to unity at band 85 is monotone.
  for (int b = 1; b <= 85; ++b) EXPECT_GE(ch.BandGain(b), ch.BandGain(b - 1) - 1e-6f) << b;
  EXPECT_TRUE(ch.EqualizerActive());
}

// The mix asks at every block whether any band is off unity; the answer must follow every way a
// band moves: set at once, faded away and back, a curve, and a fade coming to rest.
TEST(Equalizer, ActiveFollowsEveryBandChange) {
  TOggData ch(65536);
  std::vector<int16_t> block(44100 * 2, 0);
  const float flat[4] = {1, 1, 1, 1}, low[4] = {0, 1, 1, 1};
  struct TStep {
    const char* what;
    std::function<void()> change;
    bool active;
  } steps[] = {
      {"new channel", [] {}, false},
      {"a band set off unity", [&] { ch.SetBandGainFade(200, 0.0, 1.5f); }, true},
      {"the band set back", [&] { ch.SetBandGainFade(200, 0.0, 1.0f); }, false},
      {"within the tolerance", [&] { ch.SetBandGainFade(3, 0.0, 1.004f); }, false},
      {"a fade towards unity started far off", [&] {
         // The band jumps to 0.2 at once, then a 0.5 s fade back to unity starts from there, so
         // the band stays off unity until that fade ends.
         ch.SetBandGainFade(7, 0.0, 0.2f);
         // Rendering 11025 frames leaves the fade half way. A further 22050 frames bring it to
         // rest at unity.
         ch.SetBandGainFade(7, 0.5, 1.0f);
       }, true},
      {"the fade half way", [&] { ch.ApplyEqualizer(block.data(), 11025); }, true},
      {"the fade at rest", [&] { ch.ApplyEqualizer(block.data(), 22050); }, false},
      {"a curve", [&] { ch.SetEqualizerCurve(low, 4, 0); }, true},
      {"a flat curve", [&] { ch.SetEqualizerCurve(flat, 4, 0); }, false},
      {"a fade away from unity", [&] { ch.SetBandGainFade(0, 1.0, 0.0f); }, true},
  };
  // Each state is asked for twice, so a query that changed or cached the answer would show.
  for (const TStep& step : steps) {
    step.change();
    EXPECT_EQ(ch.EqualizerActive(), step.active) << step.what;
    EXPECT_EQ(ch.EqualizerActive(), step.active) << step.what << ", asked again";
  }
}

// A one-second fade from unity to 0.5. After 1000 frames the gain has barely moved, and after 1000
// + 43100 = 44100 frames it sits exactly on its target.
TEST(Equalizer, FadeReachesTargetAfterItsFrames) {
  TOggData ch(65536);
  ch.SetBandGainFade(10, 1.0, 0.5f);
  std::vector<int16_t> block(44100 * 2, 0);
  ch.ApplyEqualizer(block.data(), 1000);
  EXPECT_GT(ch.BandGain(10), 0.9f);
  ch.ApplyEqualizer(block.data(), 43100);
  EXPECT_FLOAT_EQ(ch.BandGain(10), 0.5f);
}

TEST(Equalizer, UnityGainsGiveTheInputBackAndZeroGainsSilence) {
  for (size_t frames : {100u, 4096u}) {
    TOggData ch(65536);
    std::vector<int16_t> in(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      in[i * 2] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
      in[i * 2 + 1] = static_cast<int16_t>(-6000 * std::sin(i * 0.11));
    }
    auto out = in;
    ch.ApplyEqualizer(out.data(), frames);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], in[i], 2) << frames << " " << i;
    // All 256 bands are set to zero with no fade, and the output must then be exact silence.
    for (int b = 0; b < 256; ++b) ch.SetBandGainFade(b, 0, 0.0f);
    out = in;
    ch.ApplyEqualizer(out.data(), frames);
    for (int16_t v : out) ASSERT_EQ(v, 0);
  }
}

}  // namespace
}  // namespace zel
