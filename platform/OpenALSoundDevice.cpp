#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/SoundDevice.h"
#include "platform/ThreadName.h"

namespace zel {

float TSoundDevice::Gain(int32_t hundredthsDb) {
  if (hundredthsDb <= -10000) return 0.0f;
  return static_cast<float>(std::pow(10.0, std::min(hundredthsDb, 0) / 2000.0));
}

namespace {

constexpr ALCint kRate = 44100;

// What buffers share with their device: the lock of every AL call and whether the device is
// still there to delete them.
struct TCore {
  std::recursive_mutex lock;
  ALCcontext* context = nullptr;
  bool alive = true;
  void Use() const {
    if (context && alcGetCurrentContext() != context) alcMakeContextCurrent(context);
  }
};

class TALBuffer : public TSoundBuffer {
 public:
  TALBuffer(std::shared_ptr<TCore> core, const void* pcm, size_t bytes)
      : core_(std::move(core)),
        pcm_(static_cast<const uint8_t*>(pcm), static_cast<const uint8_t*>(pcm) + (bytes & ~size_t(3))) {
    Upload();
  }
  ~TALBuffer() override {
    std::lock_guard guard(core_->lock);
    if (core_->alive && id_) {
      core_->Use();
      alDeleteBuffers(1, &id_);
    }
  }
  size_t Bytes() const override { return pcm_.size(); }
  ALuint Id() const { return id_; }
  // Called under the core's lock with its context current.
  void Upload() {
    std::lock_guard guard(core_->lock);
    core_->Use();
    id_ = 0;
    alGenBuffers(1, &id_);
    // An empty buffer still needs one frame of data to be attachable.
    static const uint8_t silence[4] = {};
    const void* data = pcm_.empty() ? silence : pcm_.data();
    const ALsizei size = pcm_.empty() ? 4 : static_cast<ALsizei>(std::min<size_t>(pcm_.size(), 0x7FFFFFFC));
    alBufferData(id_, AL_FORMAT_STEREO16, data, size, kRate);
  }
  void Forget() { id_ = 0; }

 private:
  std::shared_ptr<TCore> core_;
  std::vector<uint8_t> pcm_;
  ALuint id_ = 0;
};

// A queued source of its own. Its AL objects live in the device's context: the device drops
// them when it tears the context down (the voice then starts empty on the new one).
class TALVoice : public TSoundVoice {
 public:
  explicit TALVoice(std::shared_ptr<TCore> core) : core_(std::move(core)) {}
  ~TALVoice() override {
    std::lock_guard guard(core_->lock);
    if (core_->alive && source_) {
      core_->Use();
      Release();
    }
    if (onGone) onGone(this);
  }
  std::function<void(TALVoice*)> onGone;

  // Under the core's lock.
  void Make() {
    core_->Use();
    alGenSources(1, &source_);
    if (alIsExtensionPresent("AL_SOFT_direct_channels"))
      alSourcei(source_, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source_, AL_GAIN, TSoundDevice::Gain(volume_));
  }
  void Forget() {
    source_ = 0;
    queued_.clear();
  }

  void Queue(const void* pcm, size_t bytes) override {
    bytes &= ~size_t(3);
    if (!pcm || bytes == 0) return;
    std::lock_guard guard(core_->lock);
    if (!core_->alive || !source_) return;
    core_->Use();
    Reclaim();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO16, pcm,
                 static_cast<ALsizei>(std::min<size_t>(bytes, 0x7FFFFFFC)), kRate);
    alSourceQueueBuffers(source_, 1, &buffer);
    queued_.push_back(bytes);
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (!paused_ && state != AL_PLAYING) alSourcePlay(source_);
  }

  size_t Pending() override {
    std::lock_guard guard(core_->lock);
    if (!core_->alive || !source_) return 0;
    core_->Use();
    Reclaim();
    size_t total = 0;
    for (size_t b : queued_) total += b;
    ALint offset = 0;
    alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
    return total - std::min<size_t>(total, static_cast<size_t>(std::max(offset, 0)));
  }

  void SetPaused(bool paused) override {
    std::lock_guard guard(core_->lock);
    paused_ = paused;
    if (!core_->alive || !source_) return;
    core_->Use();
    if (paused) {
      alSourcePause(source_);
    } else if (!queued_.empty()) {
      alSourcePlay(source_);
    }
  }

  void Flush() override {
    std::lock_guard guard(core_->lock);
    if (!core_->alive || !source_) return;
    core_->Use();
    alSourceStop(source_);
    Reclaim();
  }

  void SetVolume(int32_t hundredthsDb) override {
    std::lock_guard guard(core_->lock);
    volume_ = hundredthsDb;
    if (!core_->alive || !source_) return;
    core_->Use();
    alSourcef(source_, AL_GAIN, TSoundDevice::Gain(volume_));
  }

 private:
  // Deletes the played buffers (a stopped source has played them all).
  void Reclaim() {
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !queued_.empty()) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(source_, 1, &buffer);
      alDeleteBuffers(1, &buffer);
      queued_.erase(queued_.begin());
    }
  }
  void Release() {
    alSourceStop(source_);
    Reclaim();
    alDeleteSources(1, &source_);
    source_ = 0;
  }

  std::shared_ptr<TCore> core_;
  ALuint source_ = 0;
  std::vector<size_t> queued_;
  int32_t volume_ = 0;
  bool paused_ = false;
};

class TOpenALSoundDevice : public TLoopbackSoundDevice {
 public:
  explicit TOpenALSoundDevice(bool loopback) : loopback_(loopback), core_(std::make_shared<TCore>()) {}
  ~TOpenALSoundDevice() override {
    {
      std::lock_guard guard(wakeLock_);
      quit_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
    std::lock_guard guard(core_->lock);
    for (TALVoice* v : voices_) v->onGone = nullptr;
    TearDown();
    core_->alive = false;
  }

  bool Open() {
    std::lock_guard guard(core_->lock);
    if (!OpenDevice()) return false;
    if (!loopback_) worker_ = std::thread([this] {
      NameThisThread("zel-sound");
      Work();
    });
    return true;
  }

  std::shared_ptr<TSoundBuffer> CreateBuffer(const void* pcm, size_t bytes) override {
    auto buffer = std::make_shared<TALBuffer>(core_, pcm, bytes);
    std::lock_guard guard(core_->lock);
    buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(),
                                  [](const std::weak_ptr<TALBuffer>& w) { return w.expired(); }),
                   buffers_.end());
    buffers_.push_back(buffer);
    return buffer;
  }

  std::unique_ptr<TSoundVoice> OpenVoice() override {
    auto voice = std::make_unique<TALVoice>(core_);
    std::lock_guard guard(core_->lock);
    if (!core_->context) return nullptr;
    voice->Make();
    voices_.push_back(voice.get());
    voice->onGone = [this](TALVoice* gone) {
      // Called under the core's lock.
      voices_.erase(std::remove(voices_.begin(), voices_.end(), gone), voices_.end());
    };
    return voice;
  }

  void Attach(int channel, std::shared_ptr<TSoundBuffer> buffer) override {
    if (!Valid(channel)) return;
    std::lock_guard guard(core_->lock);
    core_->Use();
    Channel& c = channels_[static_cast<size_t>(channel)];
    alSourceStop(c.source);
    alSourcei(c.source, AL_BUFFER, 0);
    c.buffer = std::dynamic_pointer_cast<TALBuffer>(buffer);
    if (c.buffer) alSourcei(c.source, AL_BUFFER, static_cast<ALint>(c.buffer->Id()));
  }

  void Play(int channel, bool loop, uint32_t byteOffset) override {
    if (!Valid(channel)) return;
    std::lock_guard guard(core_->lock);
    core_->Use();
    Channel& c = channels_[static_cast<size_t>(channel)];
    if (!c.buffer) return;
    alSourceStop(c.source);
    alSourcei(c.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    const size_t size = c.buffer->Bytes();
    // An offset at or past the end starts at the last frame instead of failing.
    const uint32_t offset = size == 0 ? 0 : static_cast<uint32_t>(std::min<size_t>(byteOffset & ~3u, size - 4));
    alSourcei(c.source, AL_BYTE_OFFSET, static_cast<ALint>(offset));
    alSourcePlay(c.source);
  }

  void Stop(int channel) override {
    if (!Valid(channel)) return;
    std::lock_guard guard(core_->lock);
    core_->Use();
    alSourceStop(channels_[static_cast<size_t>(channel)].source);
  }

  void SetVolume(int channel, int32_t hundredthsDb) override {
    if (!Valid(channel)) return;
    std::lock_guard guard(core_->lock);
    core_->Use();
    Channel& c = channels_[static_cast<size_t>(channel)];
    c.volume = std::clamp(hundredthsDb, -10000, 0);
    alSourcef(c.source, AL_GAIN, Gain(c.volume));
  }

  TSoundChannelStatus Status(int channel) override {
    TSoundChannelStatus s;
    if (!Valid(channel)) return s;
    std::lock_guard guard(core_->lock);
    core_->Use();
    const Channel& c = channels_[static_cast<size_t>(channel)];
    ALint state = 0, looping = 0;
    alGetSourcei(c.source, AL_SOURCE_STATE, &state);
    alGetSourcei(c.source, AL_LOOPING, &looping);
    s.Playing = state == AL_PLAYING;
    s.Looping = s.Playing && looping == AL_TRUE;
    return s;
  }

  void StartStream(int channel, uint32_t halfBytes, TFill fill) override {
    if (!Valid(channel)) return;
    StopStream();
    {
      std::lock_guard guard(core_->lock);
      stream_.channel = channel;
      stream_.half = std::max<uint32_t>(halfBytes & ~3u, 4);
      stream_.fill = std::move(fill);
      stream_.staging.assign(stream_.half, 0);
      stream_.played = 0;
    }
    StartStreamBuffers();
  }

  void StopStream() override {
    // A refill in progress finishes first: after this no fill call runs or starts.
    std::lock_guard filling(fillLock_);
    std::lock_guard guard(core_->lock);
    if (!stream_.active) return;
    core_->Use();
    Channel& c = channels_[static_cast<size_t>(stream_.channel)];
    alSourceStop(c.source);
    alSourcei(c.source, AL_BUFFER, 0);
    alDeleteBuffers(2, stream_.buffers.data());
    stream_.buffers = {0, 0};
    stream_.active = false;
  }

  bool StreamCursor(uint32_t& cursor, uint32_t& size) override {
    std::lock_guard guard(core_->lock);
    if (!stream_.active) return false;
    core_->Use();
    ALint offset = 0;
    alGetSourcei(channels_[static_cast<size_t>(stream_.channel)].source, AL_BYTE_OFFSET, &offset);
    size = stream_.half * 2;
    cursor = (static_cast<uint32_t>(stream_.played % 2) * stream_.half +
              static_cast<uint32_t>(std::max(offset, 0))) % size;
    return true;
  }

  std::vector<float> Render(int frames) override {
    std::vector<float> out(static_cast<size_t>(std::max(frames, 0)) * 2);
    if (!loopback_) return out;
    int done = 0;
    while (done < frames) {
      // Like a sound card, the output goes on while a refill runs late on another thread.
      Pump(false);
      std::lock_guard guard(core_->lock);
      int chunk = frames - done;
      if (stream_.active) chunk = std::min<int>(chunk, static_cast<int>(stream_.half / 4));
      alcRenderSamplesSOFT(device_, out.data() + done * 2, chunk);
      done += chunk;
    }
    return out;
  }

  void Recover() override {
    std::lock_guard guard(core_->lock);
    const bool streaming = stream_.active;
    std::array<bool, kChannels> looping{};
    for (int i = 0; i < kChannels; ++i) looping[static_cast<size_t>(i)] = Status(i).Looping;
    TearDown();
    if (!OpenDevice()) return;
    for (auto& weak : buffers_)
      if (auto b = weak.lock()) b->Upload();
    for (int i = 0; i < kChannels; ++i) {
      Channel& c = channels_[static_cast<size_t>(i)];
      alSourcef(c.source, AL_GAIN, Gain(c.volume));
      if (c.buffer) alSourcei(c.source, AL_BUFFER, static_cast<ALint>(c.buffer->Id()));
      // Looping sounds go on; a sound played once is not started again.
      if (c.buffer && looping[static_cast<size_t>(i)]) Play(i, true, 0);
    }
    if (streaming) StartStreamBuffers();
    for (TALVoice* v : voices_) v->Make();
  }

 private:
  struct Channel {
    ALuint source = 0;
    std::shared_ptr<TALBuffer> buffer;
    int32_t volume = 0;
  };
  struct Stream {
    int channel = -1;
    ALuint source = 0;
    uint32_t half = 0;
    TFill fill;
    std::vector<uint8_t> staging;
    std::array<ALuint, 2> buffers{};
    uint64_t played = 0;
    bool active = false;
  };

  static bool Valid(int channel) { return channel >= 0 && channel < kChannels; }

  // Called under the lock.
  bool OpenDevice() {
    std::vector<ALCint> attrs = {ALC_FREQUENCY, kRate};
    if (loopback_) {
      device_ = alcLoopbackOpenDeviceSOFT(nullptr);
      if (!device_) return false;
      attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT});
    } else {
      device_ = alcOpenDevice(nullptr);
      if (!device_) return false;
    }
    // No effect slots are ever made: without sends every voice the context sets up ahead is
    // much smaller.
    if (alcIsExtensionPresent(device_, "ALC_EXT_EFX"))
      attrs.insert(attrs.end(), {ALC_MAX_AUXILIARY_SENDS, 0});
    if (alcIsExtensionPresent(device_, "ALC_SOFT_HRTF"))
      attrs.insert(attrs.end(), {ALC_HRTF_SOFT, ALC_FALSE});
    if (alcIsExtensionPresent(device_, "ALC_SOFT_output_limiter"))
      attrs.insert(attrs.end(), {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    attrs.push_back(0);
    core_->context = alcCreateContext(device_, attrs.data());
    if (!core_->context) {
      alcCloseDevice(device_);
      device_ = nullptr;
      return false;
    }
    alcMakeContextCurrent(core_->context);
    alDistanceModel(AL_NONE);
    const bool direct = alIsExtensionPresent("AL_SOFT_direct_channels");
    for (Channel& c : channels_) {
      alGenSources(1, &c.source);
      if (direct) alSourcei(c.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
      alSourcei(c.source, AL_SOURCE_RELATIVE, AL_TRUE);
      alSourcef(c.source, AL_GAIN, Gain(c.volume));
    }
    return true;
  }

  // Called under the lock: frees every AL object; buffers keep their PCM for a re-upload.
  void TearDown() {
    if (!core_->context) return;
    core_->Use();
    for (Channel& c : channels_) {
      alSourceStop(c.source);
      alDeleteSources(1, &c.source);
      c.source = 0;
    }
    if (stream_.active) alDeleteBuffers(2, stream_.buffers.data());
    stream_.active = false;
    for (TALVoice* v : voices_) v->Forget();
    for (auto& weak : buffers_)
      if (auto b = weak.lock()) {
        ALuint id = b->Id();
        alDeleteBuffers(1, &id);
        b->Forget();
      }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(core_->context);
    core_->context = nullptr;
    if (device_) alcCloseDevice(device_);
    device_ = nullptr;
  }

  void StartStreamBuffers() {
    std::unique_lock guard(core_->lock);
    if (stream_.channel < 0 || !stream_.fill) return;
    core_->Use();
    const ALuint source = channels_[static_cast<size_t>(stream_.channel)].source;
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alGenBuffers(2, stream_.buffers.data());
    stream_.source = source;
    for (ALuint b : stream_.buffers) {
      stream_.fill(stream_.staging.data(), stream_.half);
      alBufferData(b, AL_FORMAT_STEREO16, stream_.staging.data(), static_cast<ALsizei>(stream_.half), kRate);
    }
    alSourceQueueBuffers(source, 2, stream_.buffers.data());
    stream_.active = true;
    alSourcePlay(source);
    guard.unlock();
    WakeWorker();
  }

  // Refills the stream halves that have been played and restarts a stream that ran dry. The
  // processed count and the state are read once: on a stopped source every queued buffer counts
  // as processed, even one queued a moment ago, so reading them again after each refill never
  // ends. The fill lock is always taken before the device lock; with wait false a refill already
  // running on another thread is left to finish and the call returns at once.
  void Pump(bool wait = true) {
    std::unique_lock filling(fillLock_, std::defer_lock);
    if (wait)
      filling.lock();
    else if (!filling.try_lock())
      return;
    ALint processed = 0, state = 0;
    TFill fill;
    uint32_t half = 0;
    {
      std::lock_guard guard(core_->lock);
      if (!stream_.active) return;
      core_->Use();
      alGetSourcei(stream_.source, AL_BUFFERS_PROCESSED, &processed);
      alGetSourcei(stream_.source, AL_SOURCE_STATE, &state);
      fill = stream_.fill;
      half = stream_.half;
    }
    for (ALint i = 0; i < std::min<ALint>(processed, 2); ++i) {
      ALuint done = 0;
      {
        std::lock_guard guard(core_->lock);
        if (!stream_.active) return;
        core_->Use();
        alSourceUnqueueBuffers(stream_.source, 1, &done);
        if (done == 0) break;
        ++stream_.played;
      }
      // The mixer runs without the device lock: it asks for the cursor while it works.
      std::vector<uint8_t>& staging = pumpStaging_;
      if (staging.size() < half) staging.resize(half);
      fill(staging.data(), half);
      std::lock_guard guard(core_->lock);
      core_->Use();
      if (!stream_.active) {
        alDeleteBuffers(1, &done);
        return;
      }
      alBufferData(done, AL_FORMAT_STEREO16, staging.data(), static_cast<ALsizei>(half), kRate);
      alSourceQueueBuffers(stream_.source, 1, &done);
    }
    if (state == AL_PLAYING) return;
    std::lock_guard guard(core_->lock);
    if (!stream_.active) return;
    core_->Use();
    alSourcePlay(stream_.source);
  }

  // When the refilling thread has to look again: at once while a half waits for its refill
  // or the stream has stopped, else when the half now playing has played out.
  int64_t RefillDelayUs() {
    std::lock_guard guard(core_->lock);
    if (!stream_.active) return -1;
    core_->Use();
    ALint processed = 0, state = 0, offset = 0;
    alGetSourcei(stream_.source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(stream_.source, AL_SOURCE_STATE, &state);
    alGetSourcei(stream_.source, AL_SAMPLE_OFFSET, &offset);
    return StreamRefillDelayUs(stream_.half / 4, offset, processed, state == AL_PLAYING);
  }

  // The notification thread of a real device: sleeps until a half of the stream has played
  // (to an absolute time, woken early for a new stream or the end), refills it, and now and
  // then rebuilds the device when its output has disappeared (a headset unplugged).
  void Work() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kCheck = std::chrono::milliseconds(500);
    auto nextCheck = Clock::now() + kCheck;
    while (!quit_) {
      Pump();
      auto now = Clock::now();
      if (now >= nextCheck) {
        nextCheck = now + kCheck;
        std::lock_guard guard(core_->lock);
        ALCint connected = 1;
        if (device_ && alcIsExtensionPresent(device_, "ALC_EXT_disconnect"))
          alcGetIntegerv(device_, ALC_CONNECTED, 1, &connected);
        if (!device_ || !connected) Recover();
      }
      // A stream that cannot be refilled or restarted now is looked at again in a millisecond.
      const int64_t delay = RefillDelayUs();
      auto due = nextCheck;
      if (delay >= 0)
        due = std::min(due, Clock::now() + std::chrono::microseconds(std::max<int64_t>(delay, 1000)));
      std::unique_lock wait(wakeLock_);
      wake_.wait_until(wait, due, [this] { return quit_ || restarted_; });
      restarted_ = false;
    }
  }

  // Wakes the refilling thread for a stream that has just started.
  void WakeWorker() {
    if (loopback_) return;
    {
      std::lock_guard guard(wakeLock_);
      restarted_ = true;
    }
    wake_.notify_one();
  }

  bool loopback_;
  std::shared_ptr<TCore> core_;
  ALCdevice* device_ = nullptr;
  std::array<Channel, kChannels> channels_{};
  std::vector<std::weak_ptr<TALBuffer>> buffers_;
  std::vector<TALVoice*> voices_;
  Stream stream_;
  std::vector<uint8_t> pumpStaging_;  // the refilling thread's own
  std::mutex fillLock_;                // held while the stream's fill call runs
  std::thread worker_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool restarted_ = false;  // under wakeLock_
  std::atomic<bool> quit_{false};
};

}  // namespace

int64_t StreamRefillDelayUs(uint32_t halfFrames, int32_t playedFrames, int32_t processed, bool playing) {
  if (processed > 0 || !playing) return 0;
  const int64_t left = std::max<int64_t>(int64_t{halfFrames} - std::max(playedFrames, 0), 0);
  // The mixer counts a half as played a little after its last frame; waking a moment late
  // saves waking twice.
  constexpr int64_t kMarginUs = 2000;
  return (left * 1000000 + kRate - 1) / kRate + kMarginUs;
}

void PrepareSoundOutput() {
  // OpenAL Soft ignores ALC_REFRESH; its period comes only from its configuration files, the
  // last of which is the one ALSOFT_CONF names. The engine's lies in memory, read through the
  // process's own descriptor, so that nothing is written to disk.
  if (std::getenv("ALSOFT_CONF")) return;
  static const char kConfig[] = "[general]\nperiod_size = 2048\nperiods = 2\n";
  const int fd = memfd_create("zel-alsoft.conf", MFD_CLOEXEC);
  if (fd < 0) return;
  if (write(fd, kConfig, sizeof kConfig - 1) != static_cast<ssize_t>(sizeof kConfig - 1)) {
    close(fd);
    return;
  }
  // The descriptor stays open for the process's life: OpenAL Soft reads it at its first call.
  setenv("ALSOFT_CONF", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
}

std::unique_ptr<TSoundDevice> OpenSoundDevice() {
  auto device = std::make_unique<TOpenALSoundDevice>(false);
  if (!device->Open()) return nullptr;
  return device;
}

std::unique_ptr<TLoopbackSoundDevice> OpenLoopbackSoundDevice() {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return nullptr;
  auto device = std::make_unique<TOpenALSoundDevice>(true);
  if (!device->Open()) return nullptr;
  return device;
}

}  // namespace zel
