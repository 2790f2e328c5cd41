#pragma once

// The sound output the engine plays through: 16 channels, each playing one whole buffer of
// 44100 Hz 16-bit stereo PCM once or looped from a byte offset at a volume in hundredths of a
// decibel, and a stream on one channel whose two halves a worker thread refills through a fill
// call while the other half plays. Direct channels: stereo goes to the speakers as it is.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zel {

class TSoundBuffer {
 public:
  virtual ~TSoundBuffer() = default;
  virtual size_t Bytes() const = 0;
};

// A voice beside the channels, for a film's sound: pieces of 44100 Hz 16-bit stereo PCM queued
// as they are decoded and played in order. Any one thread may drive it.
class TSoundVoice {
 public:
  virtual ~TSoundVoice() = default;
  // Appends PCM (whole frames); it plays at once unless the voice is paused.
  virtual void Queue(const void* pcm, size_t bytes) = 0;
  // Bytes queued and not yet played.
  virtual size_t Pending() = 0;
  virtual void SetPaused(bool paused) = 0;
  // Drops everything queued.
  virtual void Flush() = 0;
  // Hundredths of a decibel, −10000 (silence) .. 0.
  virtual void SetVolume(int32_t hundredthsDb) = 0;
};

struct TSoundChannelStatus {
  bool Playing = false;
  bool Looping = false;
};

class TSoundDevice {
 public:
  static constexpr int kChannels = 16;
  virtual ~TSoundDevice() = default;
  int ChannelCount() const { return kChannels; }

  // A buffer of 44100 Hz 16-bit stereo PCM (bytes rounded down to whole frames).
  virtual std::shared_ptr<TSoundBuffer> CreateBuffer(const void* pcm, size_t bytes) = 0;
  // Attaching stops the channel; null detaches.
  virtual void Attach(int channel, std::shared_ptr<TSoundBuffer> buffer) = 0;
  // Plays the attached buffer from a byte offset (clamped into the buffer), once or looped.
  virtual void Play(int channel, bool loop, uint32_t byteOffset) = 0;
  virtual void Stop(int channel) = 0;
  // Hundredths of a decibel, −10000 (silence) .. 0.
  virtual void SetVolume(int channel, int32_t hundredthsDb) = 0;
  virtual TSoundChannelStatus Status(int channel) = 0;

  using TFill = std::function<void(uint8_t* dest, uint32_t bytes)>;
  // Plays a looping stream of two halves on the channel; fill is called for each half before
  // it plays (first for both, then for each half that has just been played).
  virtual void StartStream(int channel, uint32_t halfBytes, TFill fill) = 0;
  virtual void StopStream() = 0;
  // The stream's play cursor within its two halves, and their size; false without a stream.
  virtual bool StreamCursor(uint32_t& cursor, uint32_t& size) = 0;

  // A new voice; null when the device has none to give.
  virtual std::unique_ptr<TSoundVoice> OpenVoice() { return nullptr; }

  // The gain of a volume in hundredths of a decibel: 10^(v/2000), exactly 0 at −10000.
  static float Gain(int32_t hundredthsDb);
};

// How long the refilling thread of a real device sleeps, in microseconds, seeing the stream's
// source with the given frames played of its current half, halves played and not yet refilled,
// and play state: until that half has played out (and a little more), 0 when a refill is due.
int64_t StreamRefillDelayUs(uint32_t halfFrames, int32_t playedFrames, int32_t processed, bool playing);

// Called once at the program's start, before any other thread or sound call: asks OpenAL Soft
// for mixer periods of 2048 frames (46 ms) in two periods instead of its 1024 frames in three,
// so that its mixer wakes half as often while the latency stays near its default. A
// configuration the user names (ALSOFT_CONF) is left as it is.
void PrepareSoundOutput();

// The system's default output; null when no device can be opened.
std::unique_ptr<TSoundDevice> OpenSoundDevice();

// A device that renders on demand instead of to a sound card, for tests.
class TLoopbackSoundDevice : public TSoundDevice {
 public:
  // Stereo float samples of the next frames (refilling the stream as it goes).
  virtual std::vector<float> Render(int frames) = 0;
  // Rebuilds the device as after a lost output, keeping every buffer, channel and the stream.
  virtual void Recover() = 0;
};
std::unique_ptr<TLoopbackSoundDevice> OpenLoopbackSoundDevice();

}  // namespace zel
