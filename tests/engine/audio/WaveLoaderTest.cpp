/*
 * Checks that LoadWaveToPCM turns a small RIFF WAVE stream into 16-bit stereo PCM at 44100 Hz or
 * refuses it, and that TWaveDataManager shares decodings by name. MakeWave builds every input from
 * a WaveSpec. The table test compares only output sizes, the mono test compares the samples
 * themselves, and the cache test checks which names share one decoding and when the cache empties.
 */
#include <gtest/gtest.h>

#include "base/Stream.h"
#include "engine/audio/WaveLoader.h"

namespace zel {
namespace {

struct WaveSpec {
  uint16_t tag = 1, channels = 2, bits = 16;
  uint32_t rate = 44100;
  bool list = false, fact = false;
  uint32_t dataBytes = 16;
  uint32_t declared = 0;  // data size written; 0: dataBytes
};

// Writes a RIFF size of 0, and a byte rate and block align for 16-bit samples whatever `bits`
// says, so only the format fields a case sets differ. The data is dataBytes / 2 samples counting
// up from 1: 16 bytes give 1..8, so each input sample can be found in the output.
TMemoryStream MakeWave(const WaveSpec& w) {
  TMemoryStream s;
  s.WriteString("RIFF");
  s.WriteU32(0);
  s.WriteString("WAVE");
  s.WriteString("fmt ");
  s.WriteU32(16);
  s.WriteU16(w.tag);
  s.WriteU16(w.channels);
  s.WriteU32(w.rate);
  s.WriteU32(w.rate * w.channels * 2);
  s.WriteU16(static_cast<uint16_t>(w.channels * 2));
  s.WriteU16(w.bits);
  if (w.fact) {
    s.WriteString("fact");
    s.WriteU32(4);
    s.WriteU32(123);
  }
  if (w.list) {
    s.WriteString("LIST");
    s.WriteU32(4);
    s.WriteString("INFO");
  }
  s.WriteString("data");
  // A non-zero `declared` claims more data than follows, as in the truncated case.
  s.WriteU32(w.declared ? w.declared : w.dataBytes);
  for (uint32_t i = 0; i < w.dataBytes / 2; ++i) s.WriteU16(static_cast<uint16_t>(i + 1));
  return s;
}

TEST(WaveLoader, TableOfFiles) {
  struct Case {
    const char* what;
    WaveSpec spec;
    int outBytes;  // -1: nil
  };
  // Sizes follow from doubling: mono becomes stereo and 22050 Hz becomes 44100 Hz, so 1000 mono
  // bytes at 22050 give 1000 * 2 * 2 = 4000. A truncated file yields the 16 bytes actually
  // present, not the declared million.
  const Case cases[] = {
      {"stereo 44100", {}, 16},
      {"mono 22050, 1000 bytes", {.channels = 1, .rate = 22050, .dataBytes = 1000}, 4000},
      {"mono 44100", {.channels = 1, .dataBytes = 8}, 16},
      {"stereo 22050", {.rate = 22050, .dataBytes = 8}, 16},
      {"fact chunk", {.fact = true}, 16},
      {"LIST chunk", {.list = true}, -1},
      {"8-bit", {.bits = 8}, -1},
      {"48000 Hz", {.rate = 48000}, -1},
      {"not PCM", {.tag = 3}, -1},
      {"three channels", {.channels = 3}, -1},
      {"truncated data", {.dataBytes = 16, .declared = 1000000}, 16},
  };
  for (const Case& c : cases) {
    TMemoryStream in = MakeWave(c.spec);
    auto out = LoadWaveToPCM(&in);
    if (c.outBytes < 0) {
      EXPECT_EQ(out, nullptr) << c.what;
    } else {
      ASSERT_NE(out, nullptr) << c.what;
      EXPECT_EQ(out->Size(), uint64_t(c.outBytes)) << c.what;
    }
  }
}

TEST(WaveLoader, MonoSamplesFillBothSidesAndRepeatAt22050) {
  // Two mono samples, 1 and 2, at half rate: each is written to both sides and repeated for the
  // doubled rate, four copies apiece.
  TMemoryStream in = MakeWave({.channels = 1, .rate = 22050, .dataBytes = 4});
  auto out = LoadWaveToPCM(&in);
  ASSERT_NE(out, nullptr);
  const auto* s = reinterpret_cast<const int16_t*>(out->Memory());
  const int16_t want[] = {1, 1, 1, 1, 2, 2, 2, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], want[i]);
}

TEST(WaveLoader, NotAWave) {
  TMemoryStream junk(std::string("RIFF\0\0\0\0AVI ").data(), 12);
  EXPECT_EQ(LoadWaveToPCM(&junk), nullptr);
  TMemoryStream tiny("RI", 2);
  auto empty = LoadWaveToPCM(&tiny);  // fewer than 4 bytes: the output as it is
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Size(), 0u);
  EXPECT_EQ(LoadWaveToPCM(nullptr), nullptr);
}

TEST(WaveCache, ExtensionCaseAndCaching) {
  TWaveDataManager cache;
  TMemoryStream wave = MakeWave({});
  // Only a lower-case ".wav" extension is found, while "SE.wav" and "se.wav" share one decoding.
  EXPECT_FALSE(cache.GetWave(&wave, 0, "SE.WAV"));
  auto a = cache.GetWave(&wave, 0, "se.wav");
  auto b = cache.GetWave(&wave, 0, "SE.wav");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.Get(), b.Get());  // one decoding under the lower-cased name
  // Names beginning with "$$$" give a fresh decoding on each call and add nothing to Count.
  auto c = cache.GetWave(&wave, 0, "$$$cap.wav");
  auto d = cache.GetWave(&wave, 0, "$$$cap.wav");
  ASSERT_TRUE(c && d);
  EXPECT_NE(c.Get(), d.Get());
  EXPECT_EQ(cache.Count(), 1);
  a.Release();
  b.Release();
  EXPECT_EQ(cache.Count(), 0);  // limit 0: dropped once unreferenced
}

}  // namespace
}  // namespace zel
