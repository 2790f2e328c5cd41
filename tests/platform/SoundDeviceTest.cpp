#include <AL/alc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SoundDevice.h"

namespace zel {
namespace {

std::vector<int16_t> Constant(int frames, int16_t left, int16_t right) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    pcm[static_cast<size_t>(i) * 2] = left;
    pcm[static_cast<size_t>(i) * 2 + 1] = right;
  }
  return pcm;
}

float PeakLeft(const std::vector<float>& out) {
  float p = 0;
  for (size_t i = 0; i < out.size(); i += 2) p = std::max(p, std::fabs(out[i]));
  return p;
}

TEST(SoundDevice, ChannelsPlayAtTheirVolumeOnceOrLooped) {
  auto device = OpenLoopbackSoundDevice();
  ASSERT_NE(device, nullptr);
  auto pcm = Constant(1000, 16384, -16384);
  auto buffer = device->CreateBuffer(pcm.data(), pcm.size() * 2);
  EXPECT_EQ(buffer->Bytes(), 4000u);
  device->Attach(3, buffer);
  device->SetVolume(3, -602);  // about half
  device->Play(3, false, 0);
  auto out = device->Render(500);
  EXPECT_NEAR(out[0], 0.5f * TSoundDevice::Gain(-602), 1e-4f);
  EXPECT_NEAR(out[1], -0.5f * TSoundDevice::Gain(-602), 1e-4f);
  EXPECT_TRUE(device->Status(3).Playing);
  EXPECT_FALSE(device->Status(3).Looping);
  device->Render(600);
  EXPECT_FALSE(device->Status(3).Playing);
  device->Play(3, true, 3996);  // from the last frame, then around again
  EXPECT_TRUE(device->Status(3).Looping);
  EXPECT_GT(PeakLeft(device->Render(3000)), 0.2f);
  device->Play(3, false, 1u << 30);  // past the end: the last frame
  device->Render(10);
  EXPECT_FALSE(device->Status(3).Playing);
  device->SetVolume(3, -10000);
  device->Play(3, true, 0);
  EXPECT_EQ(PeakLeft(device->Render(100)), 0.0f);
  device->Stop(3);
  EXPECT_FALSE(device->Status(3).Playing);
  device->Play(99, true, 0);  // outside: nothing
  EXPECT_FALSE(device->Status(99).Playing);
}

TEST(SoundDevice, StreamRefillsItsHalvesAndSurvivesRecovery) {
  auto device = OpenLoopbackSoundDevice();
  ASSERT_NE(device, nullptr);
  int calls = 0;
  device->StartStream(15, 4096, [&calls](uint8_t* dest, uint32_t bytes) {
    auto* s = reinterpret_cast<int16_t*>(dest);
    for (uint32_t i = 0; i < bytes / 2; ++i) s[i] = static_cast<int16_t>(calls * 1000);
    ++calls;
  });
  EXPECT_EQ(calls, 2);  // both halves before the start
  auto out = device->Render(4096);  // four halves of 1024 frames
  EXPECT_NEAR(out[0], 0.0f, 1e-6f);
  EXPECT_NEAR(out[1024 * 2], 1000 / 32768.0f, 1e-6f);
  EXPECT_NEAR(out[3 * 1024 * 2], 3000 / 32768.0f, 1e-6f);
  uint32_t cursor = 0, size = 0;
  ASSERT_TRUE(device->StreamCursor(cursor, size));
  EXPECT_EQ(size, 8192u);
  EXPECT_LT(cursor, size);

  auto pcm = Constant(100, 8000, 8000);
  auto buffer = device->CreateBuffer(pcm.data(), pcm.size() * 2);
  device->Attach(0, buffer);
  device->Play(0, true, 0);
  device->Recover();
  EXPECT_TRUE(device->Status(0).Looping);
  const int before = calls;
  out = device->Render(2048);
  EXPECT_GT(calls, before);
  EXPECT_GT(PeakLeft(out), 8000 / 32768.0f);  // loop and stream both sound again
  device->StopStream();
  EXPECT_FALSE(device->StreamCursor(cursor, size));
}

// A refill held up on another thread while the output plays on: the stream runs dry. Afterwards
// the refills come at the normal rate again, the stream sounds again and StopStream returns. A
// hang is reported instead of waited for: the device and the fill's state are left behind then.
TEST(SoundDevice, StreamRecoversFromAnUnderrun) {
  struct Fill {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    int stallAt = -1;
    bool stalled = false, released = false;
  };
  auto* f = new Fill;
  auto device = OpenLoopbackSoundDevice();
  ASSERT_NE(device, nullptr);
  constexpr uint32_t kHalfBytes = 4096;
  constexpr int kHalfFrames = kHalfBytes / 4;
  device->StartStream(15, kHalfBytes, [f](uint8_t* dest, uint32_t bytes) {
    auto* s = reinterpret_cast<int16_t*>(dest);
    for (uint32_t i = 0; i < bytes / 2; ++i) s[i] = 8000;
    std::unique_lock lock(f->m);
    if (f->calls++ == f->stallAt) {
      f->stalled = true;
      f->cv.notify_all();
      f->cv.wait(lock, [f] { return f->released; });
    }
  });
  device->Render(kHalfFrames * 4);
  {
    std::lock_guard lock(f->m);
    f->stallAt = f->calls;
  }
  // The refilling thread stops inside its fill; meanwhile three halves play.
  auto refill = std::async(std::launch::async, [&device] { device->Render(kHalfFrames); });
  {
    std::unique_lock lock(f->m);
    ASSERT_TRUE(f->cv.wait_for(lock, std::chrono::seconds(20), [f] { return f->stalled; }));
  }
  const std::vector<float> dry = device->Render(kHalfFrames * 3);
  EXPECT_EQ(dry[dry.size() - 2], 0.0f);  // ran dry
  {
    std::lock_guard lock(f->m);
    f->released = true;
    f->cv.notify_all();
  }
  // The late refill ends, and with it that render.
  if (refill.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    (void)device.release();
    new auto(std::move(refill));
    FAIL() << "the refill never came back from the underrun";
  }
  auto after = std::async(std::launch::async, [&device, f] {
    int before = 0;
    {
      std::lock_guard lock(f->m);
      before = f->calls;
    }
    const std::vector<float> out = device->Render(kHalfFrames * 10);
    int calls = 0;
    {
      std::lock_guard lock(f->m);
      calls = f->calls - before;
    }
    float tail = 0;
    for (size_t i = out.size() / 2; i < out.size(); i += 2) tail = std::max(tail, std::fabs(out[i]));
    device->StopStream();
    return std::make_pair(calls, tail);
  });
  if (after.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    (void)device.release();
    new auto(std::move(after));
    FAIL() << "the stream never came back from the underrun";
  }
  const auto [calls, tail] = after.get();
  EXPECT_GE(calls, 9);
  EXPECT_LE(calls, 12);
  EXPECT_NEAR(tail, 8000 / 32768.0f, 1e-4f);
  uint32_t cursor = 0, size = 0;
  EXPECT_FALSE(device->StreamCursor(cursor, size));
  delete f;
}

// The refilling thread of a real device sleeps until the half now playing has played out.
TEST(SoundDevice, RefillWaitsUntilThePlayingHalfIsDone) {
  struct Case {
    uint32_t halfFrames;
    int32_t playedFrames, processed;
    bool playing;
    int64_t us;
  };
  const Case cases[] = {
      {16384, 0, 0, true, 371520 + 2000},    // a half of the default stream just begun
      {16384, 16383, 0, true, 23 + 2000},    // one frame left
      {16384, 16384, 0, true, 2000},         // played out, not yet counted
      {16384, 20000, 0, true, 2000},         // an offset past the half waits no longer
      {16384, -5, 0, true, 371520 + 2000},   // a negative offset counts as none played
      {4096, 2048, 0, true, 46440 + 2000},   // the shortest stream, half played
      {16384, 100, 1, true, 0},              // a half waits for its refill
      {16384, 100, 2, true, 0},
      {16384, 100, 0, false, 0},             // stopped: restart at once
  };
  for (const Case& c : cases)
    EXPECT_EQ(StreamRefillDelayUs(c.halfFrames, c.playedFrames, c.processed, c.playing), c.us)
        << c.halfFrames << " frames, " << c.playedFrames << " played, " << c.processed << " processed";
}

// The period OpenAL Soft's null output mixes at, in a fresh process (OpenAL Soft reads its
// configuration once): the engine's own, or the one the user names, which it leaves alone.
TEST(SoundDevice, OutputPeriodIsTheEnginesUnlessTheUserNamesOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char userConf[] = "/tmp/zel-alsoft-XXXXXX";
  const int fd = mkstemp(userConf);
  ASSERT_GE(fd, 0);
  const char text[] = "[general]\nperiod_size = 512\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  struct Case {
    const char* conf;  // ALSOFT_CONF as the user set it, or none
    int refresh;       // mixes a second at 44,100 Hz
  };
  const Case cases[] = {{nullptr, 44100 / 2048}, {userConf, 44100 / 512}};
  for (const Case& c : cases) {
    const auto child = [&c] {
      setenv("ALSOFT_DRIVERS", "null", 1);
      if (c.conf) setenv("ALSOFT_CONF", c.conf, 1);
      else unsetenv("ALSOFT_CONF");
      PrepareSoundOutput();
      ALCdevice* device = alcOpenDevice(nullptr);
      const ALCint attrs[] = {ALC_FREQUENCY, 44100, 0};
      ALCcontext* context = device ? alcCreateContext(device, attrs) : nullptr;
      ALCint refresh = 0;
      if (context) alcGetIntegerv(device, ALC_REFRESH, 1, &refresh);
      std::fprintf(stderr, "refresh %d\n", refresh);
      std::_Exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "refresh " + std::to_string(c.refresh) + "\n")
        << (c.conf ? "the user's configuration" : "the engine's");
  }
  std::remove(userConf);
}

}  // namespace
}  // namespace zel
