#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/OggPlayerLib.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "tools/OggMaker.h"

namespace zel {
namespace {

using test::FakeFrameOf;

// Installs the frame-counting decoder for one test.
class FakeDecoder : public ::testing::Test {
 protected:
  void SetUp() override { VorbisFile = test::MakeFakeVorbis(); }
  void TearDown() override { VorbisFile.reset(); }

  // Renders blocks of `bytes` and returns the source frame of every output frame.
  static std::vector<long> Frames(TOggData& ch, int blocks, int bytes) {
    std::vector<long> out;
    std::vector<uint8_t> buf(static_cast<size_t>(bytes));
    for (int b = 0; b < blocks; ++b) {
      ch.Render(buf.data(), bytes, 0);
      const auto* s = reinterpret_cast<const int16_t*>(buf.data());
      for (int i = 0; i < bytes / 4; ++i) out.push_back(FakeFrameOf(s[i * 2], s[i * 2 + 1]));
    }
    return out;
  }
};

TEST_F(FakeDecoder, LoopPointJumpsToTheExactSample) {
  TOggData ch(16384);
  ASSERT_TRUE(ch.Open(test::MakeFakeOgg(44100, 2, 100000,
                                        "COMMENT=*loopsample,0,1000,5000,-1\r\n*loopsample,1,0,0,0")));
  EXPECT_EQ(ch.Loops[0].Count, -1);
  EXPECT_EQ(ch.Loops[1].Count, 0);
  ch.Play(false);
  const auto f = Frames(ch, 20, 4096);  // 20480 frames
  for (long i = 0; i < 5000; ++i) ASSERT_EQ(f[size_t(i)], i);
  ASSERT_EQ(f[5000], 1000);
  for (size_t i = 5000; i < 9000; ++i) ASSERT_EQ(f[i], long(i) - 4000);
  ASSERT_EQ(f[9000], 1000);  // endless
}

TEST_F(FakeDecoder, TwoTriggersInOneBlockTakeTheEarliest) {
  TOggData ch(16384);
  ASSERT_TRUE(ch.Open(test::MakeFakeOgg(
      44100, 2, 100000, "COMMENT=*loopsample,1,300,600,1\n*loopsample,0,100,500,1")));
  ch.Play(false);
  const auto f = Frames(ch, 1, 4096);
  EXPECT_EQ(f[499], 499);
  EXPECT_EQ(f[500], 100);  // entry 0 at 500 comes first
  EXPECT_EQ(f[1023], 623);
}

TEST_F(FakeDecoder, CountedLoopPlaysItsSectionThreeTimes) {
  TOggData ch(16384);
  ASSERT_TRUE(ch.Open(test::MakeFakeOgg(44100, 2, 100000, "COMMENT=*looptime,0,0,0.05,2")));
  ch.Play(false);
  const auto f = Frames(ch, 8, 4096);
  int restarts = 0;
  for (size_t i = 1; i < f.size(); ++i)
    if (f[i] < f[i - 1]) ++restarts;
  EXPECT_EQ(restarts, 2);
  EXPECT_GT(f.back(), 3000);  // ran past the trigger at 2205
}

TEST_F(FakeDecoder, RatesAndEndOfStream) {
  TOggData mono(16384);
  ASSERT_TRUE(mono.Open(test::MakeFakeOgg(22050, 1, 1500, "")));
  mono.Play(false);
  std::vector<uint8_t> buf(8192);
  EXPECT_EQ(mono.Render(buf.data(), 8192, 0), 8192);
  const auto* s = reinterpret_cast<const int16_t*>(buf.data());
  for (int frame = 0; frame < 2048; ++frame) {
    const long want = frame / 2;
    ASSERT_EQ(s[frame * 2], s[frame * 2 + 1]);
    ASSERT_EQ(std::lround(s[frame * 2] * 256.0 / 254.0 / 8.0), want % 4096) << frame;
  }
  // 1500 source frames are 3000 output frames: the second block ends the stream in silence.
  EXPECT_EQ(mono.Render(buf.data(), 8192, 0), (3000 - 2048) * 4);
  EXPECT_EQ(s[(3000 - 2048) * 2], 0);
  EXPECT_EQ(mono.GetState(), 1);
  EXPECT_EQ(mono.GetPosition(), 0.0);

  TOggData odd(16384);
  ASSERT_TRUE(odd.Open(test::MakeFakeOgg(48000, 2, 1000, "")));
  EXPECT_EQ(odd.GetState(), 1);
  odd.Play(true);
  EXPECT_EQ(odd.Render(buf.data(), 8192, 0), 0);
  for (uint8_t b : buf) ASSERT_EQ(b, 0);
  EXPECT_EQ(odd.GetState(), 1);
}

TEST_F(FakeDecoder, FadeOutEndsInPause) {
  TOggData ch(16384);
  ASSERT_TRUE(ch.Open(test::MakeFakeOgg(44100, 2, 1000000, "")));
  ch.Play(true);
  ch.SetVolumeFade(0.5, 0.0);
  std::vector<uint8_t> buf(8192);
  int blocks = 0;
  while (ch.GetState() == 3 && blocks < 100) {
    ch.Render(buf.data(), 8192, 0);
    ++blocks;
  }
  EXPECT_EQ(ch.GetState(), 1);
  EXPECT_NEAR(blocks * 2048 / 44100.0, 0.5, 0.1);
}

TEST_F(FakeDecoder, VolumeClipsAndMixerSumsAndClips) {
  TOggData a(16384), b(16384);
  ASSERT_TRUE(a.Open(test::MakeFakeOgg(44100, 2, 100000, "")));
  ASSERT_TRUE(b.Open(test::MakeFakeOgg(44100, 2, 100000, "")));
  a.SetVolumeFade(0, 2.0);
  b.SetVolumeFade(0, 2.0);
  a.Play(true);
  b.Play(true);
  TOggPlayer mixer(16384, 16);
  mixer.AttachSlot(5, &a);
  mixer.AttachSlot(3, &a);
  EXPECT_EQ(mixer.Slot(5), nullptr);
  EXPECT_EQ(mixer.Slot(3), &a);
  mixer.AttachSlot(7, &b);
  mixer.MixNextHalf();
  mixer.MixNextHalf();  // frames 2048..4095: the loud end of the counter
  const auto* s = reinterpret_cast<const int16_t*>(mixer.CurrentHalf());
  // Doubled, each channel clips at ±32766; the sum of the two at ±32767.
  int32_t peak = 0;
  for (int i = 0; i < mixer.HalfBytes() / 2; ++i) peak = std::max<int32_t>(peak, s[i]);
  EXPECT_EQ(peak, 32767);
  EXPECT_EQ(*reinterpret_cast<const int16_t*>(a.LastHalf() + 2047 * 4), 32766);
  a.Close();
  b.Close();
}

// A channel that stops playing without being stopped keeps what it decoded; the mix takes its
// next halves, which must then be silent, however it went quiet, and sound again once it plays.
TEST_F(FakeDecoder, AChannelGoneQuietRendersSilentHalvesAndSoundsAgain) {
  struct TCase {
    const char* name;
    void (*quiet)(TOggData&);
  } cases[] = {
      {"paused", [](TOggData& ch) { ch.Pause(); }},
      {"faded to nothing", [](TOggData& ch) { ch.SetVolumeFade(0, 0.0); }},
  };
  auto silent = [](const TOggData& ch) {
    const uint8_t* half = ch.LastHalf();
    return std::all_of(half, half + ch.HalfBytes(), [](uint8_t b) { return b == 0; });
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOggData ch(16384);
    ASSERT_TRUE(ch.Open(test::MakeFakeOgg(44100, 2, 100000, "")));
    ch.Play(true);
    ch.RenderNextHalf(0);
    ch.RenderNextHalf(0);
    ch.RenderNextHalf(0);  // both halves hold sound, the first one twice over
    ASSERT_FALSE(silent(ch));
    c.quiet(ch);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ch.RenderNextHalf(0), 0);
      EXPECT_TRUE(silent(ch)) << "half " << i;
    }
    ch.SetVolumeFade(0, 1.0);
    ch.Play(true);
    EXPECT_GT(ch.RenderNextHalf(0), 0);
    EXPECT_FALSE(silent(ch));
    ch.Pause();
    EXPECT_EQ(ch.RenderNextHalf(0), 0);
    EXPECT_TRUE(silent(ch));
    ch.Close();
  }
}

// A channel's halves are silent before it first plays, and after it is stopped, closed or given
// another file, whichever of its halves held sound.
TEST_F(FakeDecoder, HalvesAreSilentBeforePlayingAndAfterStopOrClose) {
  auto silent = [](const TOggData& ch) {
    const uint8_t* half = ch.LastHalf();
    return std::all_of(half, half + ch.HalfBytes(), [](uint8_t b) { return b == 0; });
  };
  struct TCase {
    const char* name;
    void (*end)(TOggData&);
  } cases[] = {
      {"stopped", [](TOggData& ch) { ch.Stop(); }},
      {"closed", [](TOggData& ch) { ch.Close(); }},
      {"another file", [](TOggData& ch) { ch.Open(test::MakeFakeOgg(44100, 2, 1000, "")); }},
  };
  for (const TCase& c : cases) {
    for (int played = 0; played <= 3; ++played) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(played) + " halves");
      TOggData ch(16384);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ch.RenderNextHalf(0), 0);
        EXPECT_TRUE(silent(ch)) << "unplayed half " << i;
      }
      ASSERT_TRUE(ch.Open(test::MakeFakeOgg(22050, 1, 100000, "")));  // resampled on the way
      ch.Play(true);
      for (int i = 0; i < played; ++i) {
        EXPECT_GT(ch.RenderNextHalf(0), 0);
        EXPECT_FALSE(silent(ch));
      }
      c.end(ch);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ch.RenderNextHalf(0), 0);
        EXPECT_TRUE(silent(ch)) << "half " << i;
      }
    }
  }
}

// A whole-file decode takes the first loop jump within the file's length once, and no other,
// however many pieces it decodes in.
TEST_F(FakeDecoder, WholeFileDecodeTakesOneJump) {
  auto file = test::MakeFakeOgg(44100, 2, 300000, "COMMENT=*looptime,0,0.25,0.5,-1");
  const auto pcm = DecodeOggToPCM(file.get());
  ASSERT_NE(pcm, nullptr);
  EXPECT_EQ(pcm->Size(), size_t((300000 * 4 + 1023) / 1024 * 1024));
  const auto* s = reinterpret_cast<const int16_t*>(pcm->Memory());
  for (long i : {0L, 22049L, 22050L, 100000L, 299999L}) {
    const long want = i < 22050 ? i : 11025 + (i - 22050);
    EXPECT_EQ(FakeFrameOf(s[i * 2], s[i * 2 + 1]), want) << i;
  }
}

// The real decoder library over a file made with libvorbisenc.
class RealDecoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadVorbisDecoder("DLL\\wuvorbis.dll")); }
  void TearDown() override { FreeVorbisDecoder(); }
};

TEST_F(RealDecoder, WholeFileDecodesAtTheRightLength) {
  for (int rate : {44100, 22050}) {
    const long frames = rate;  // one second
    auto bytes = MakeOgg(rate, 1, frames, {}, [&](long i, int) {
      return 0.5f * float(std::sin(i * 2 * M_PI * 440.0 / rate));
    });
    TMemoryStream in(bytes.data(), bytes.size());
    auto pcm = DecodeOggToPCM(&in);
    ASSERT_NE(pcm, nullptr);
    const int64_t want = (176400 + 1023) / 1024 * 1024;
    EXPECT_EQ(int64_t(pcm->Size()), want) << rate;
    // The second half of the second is sound, not the zero fill.
    const auto* s = reinterpret_cast<const int16_t*>(pcm->Memory());
    int32_t peak = 0;
    for (long i = 44100 * 2 * 3 / 4; i < 44100 * 2 - 100; ++i) peak = std::max<int32_t>(peak, std::abs(s[i]));
    EXPECT_GT(peak, 8000) << rate;
  }
  TMemoryStream junk("not an ogg file at all", 22);
  EXPECT_EQ(DecodeOggToPCM(&junk), nullptr);
}

TEST_F(RealDecoder, LoopCommentIsHonoured) {
  auto bytes = MakeOgg(44100, 2, 44100, {"COMMENT=*looptime,0,0.25,0.5,-1", "TITLE=t"},
                             [](long i, int c) { return 0.3f * float(std::sin(i * 0.01 + c)); });
  TOggData ch(16384);
  ASSERT_TRUE(ch.Open(std::make_unique<TMemoryStream>(bytes.data(), bytes.size())));
  EXPECT_EQ(ch.Rate, 44100);
  EXPECT_EQ(ch.TotalFrames, 44100);
  EXPECT_FLOAT_EQ(ch.Loops[0].JumpTo, 0.25f);
  EXPECT_FLOAT_EQ(ch.Loops[0].Trigger, 0.5f);
  ch.Play(false);
  std::vector<uint8_t> buf(8192);
  double last = 0;
  bool jumped = false;
  for (int i = 0; i < 40; ++i) {
    ch.Render(buf.data(), 8192, 0);
    const double pos = ch.GetPosition();
    if (pos < last) jumped = true;
    EXPECT_LE(pos, 0.5 + 2048 / 44100.0);
    last = pos;
  }
  EXPECT_TRUE(jumped);
  EXPECT_EQ(ch.GetState(), 2);
  EXPECT_THROW(ch.Open(std::make_unique<TMemoryStream>("junk", 4)), EOggOpenError);
}

// Sets the granule position of a file's last page, the length the file declares.
void DeclareFrames(std::vector<uint8_t>& ogg, uint64_t frames) {
  size_t at = 0, last = 0;
  while (at + 27 <= ogg.size() && std::memcmp(ogg.data() + at, "OggS", 4) == 0) {
    last = at;
    size_t body = 0;
    const uint8_t segments = ogg[at + 26];
    for (int i = 0; i < segments; ++i) body += ogg[at + 27 + static_cast<size_t>(i)];
    at += 27 + segments + body;
  }
  const size_t end = at;
  at = last;
  for (int i = 0; i < 8; ++i) ogg[at + 6 + static_cast<size_t>(i)] = static_cast<uint8_t>(frames >> (8 * i));
  std::memset(ogg.data() + at + 22, 0, 4);
  uint32_t crc = 0;
  for (size_t i = at; i < end; ++i) {
    crc ^= uint32_t(ogg[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) ogg[at + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

// A file that claims far more sound than it holds: the PCM is as long as the data, whatever the
// claim, and a silence skip over it ends at the end of the data. (The files span several pages:
// the decoder counts the length from the first page's position to the last one's.)
TEST_F(RealDecoder, DeclaredLengthIsOnlyAClaim) {
  const auto tone = [](long i, int) { return 0.5f * float(std::sin(i * 0.05)); };
  const auto honest = MakeOgg(44100, 2, 88200, {}, tone);
  TMemoryStream honestIn(honest.data(), honest.size());
  const auto want = DecodeOggToPCM(&honestIn);
  ASSERT_NE(want, nullptr);
  for (uint64_t claim : {uint64_t(400'000'000), uint64_t(1) << 60}) {
    auto lying = honest;
    DeclareFrames(lying, claim);
    TMemoryStream in(lying.data(), lying.size());
    const auto pcm = DecodeOggToPCM(&in);
    if (claim > 0x7FFFFFF0 / 4) {
      EXPECT_EQ(pcm, nullptr);  // past what one sound may hold at all
      continue;
    }
    ASSERT_NE(pcm, nullptr);
    // The claim only keeps the decoder from trimming the encoder's padding of the last block.
    ASSERT_GE(pcm->Size(), want->Size());
    EXPECT_LE(pcm->Size(), want->Size() + 4096);
    EXPECT_EQ(std::memcmp(pcm->Memory(), want->Memory(), 88200 * 4), 0);
  }

  auto silent = MakeOgg(44100, 2, 44100 * 20, {}, [](long, int) { return 0.0f; });
  for (uint64_t claim : {uint64_t(400'000'000), uint64_t(1) << 60}) {
    auto lying = silent;
    DeclareFrames(lying, claim);
    TOggData ch(16384);
    ASSERT_TRUE(ch.Open(std::make_unique<TMemoryStream>(lying.data(), lying.size())));
    EXPECT_GT(ch.TotalTime, 1000.0);
    ch.SkipSilence(100);  // all of it is silence: back to the start
    EXPECT_EQ(ch.GetPosition(), 0.0);
  }
}

}  // namespace
}  // namespace zel

#include <filesystem>

#include "platform/EngineFolder.h"
#include "support/TempDir.h"

namespace zel {
namespace {

// A library of our own in DLL/ wins over the system's; one that lacks an entry binds nothing.
TEST(VorbisBinding, ALibraryMissingAnEntryIsRefused) {
  const std::filesystem::path saved = EngineFolder();
  test::TTempDir dir;
  std::filesystem::create_directories(dir / "DLL");
  std::filesystem::copy_file(std::filesystem::path(ZEL_TEST_GAME_DIR) / "DLL" / "SystemInfo.so",
                             dir / "DLL" / "wuvorbis.so");
  SetEngineFolder(dir.Path());
  EXPECT_FALSE(LoadVorbisDecoder("DLL\\wuvorbis.dll"));
  EXPECT_EQ(VorbisFile, nullptr);
  TMemoryStream none("x", 1);
  EXPECT_EQ(DecodeOggToPCM(&none), nullptr);
  TVorbisFileDLL lib;
  EXPECT_THROW(lib.GetEntry("ov_read"), EVorbisEntryMissing);
  SetEngineFolder(saved);
  EXPECT_TRUE(LoadVorbisDecoder("DLL\\wuvorbis.dll"));  // the system's decoder
  FreeVorbisDecoder();
}

}  // namespace
}  // namespace zel
