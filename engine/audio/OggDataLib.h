#pragma once

// One streamed Ogg Vorbis channel: decoded on demand into 44100 Hz 16-bit stereo PCM, with
// loop points from the file's "COMMENT" tag, a volume fade, a 256-band equaliser and automatic
// gain control. The mixer renders it on its own thread; everything else runs on the main
// thread. The channel's mutex guards the decoder, its buffers and every value the render reads.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "base/StringList.h"
#include "engine/audio/AGC.h"
#include "engine/audio/FFTLib.h"

struct OggVorbis_File;

namespace zel {

// Bytes that read zero from the start without being written: they come from calloc, so the
// buffer of a channel that never plays takes no memory.
class TZeroedBytes {
 public:
  explicit TZeroedBytes(size_t size);
  TZeroedBytes(const TZeroedBytes&) = delete;
  TZeroedBytes& operator=(const TZeroedBytes&) = delete;
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  struct TFree {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, TFree> bytes_;
  size_t size_ = 0;
};

// The clock of the sound code, in ms (steady; tests may replace it).
extern std::function<int64_t()> SoundClock;

// A file the decoder rejects; Text is the edition-encoded message "ファイルの読み込みに失敗".
class EOggOpenError : public std::runtime_error {
 public:
  EOggOpenError();
  std::string Text;
};

struct TLoopPoint {
  float JumpTo = 0.0f;   // seconds
  float Trigger = 0.0f;  // seconds
  int32_t Count = 0;     // -1 endless, 0 inactive
};

class TOggData {
 public:
  static constexpr int64_t kUnity = 722534400;  // volume 1.0 (44100 × 16384)
  static constexpr int kBands = 256;
  static constexpr int kLoops = 16;
  static constexpr double kBytesPerSecond = 176400.0;

  explicit TOggData(int32_t doubleBufferBytes);
  ~TOggData();
  TOggData(const TOggData&) = delete;
  TOggData& operator=(const TOggData&) = delete;

  // Takes the stream; throws EOggOpenError when the decoder rejects it. False for none.
  bool Open(std::unique_ptr<TMemoryStream> stream);
  void Close();
  void Play(bool loop);
  void Pause();
  void Stop();
  void Seek(double seconds);
  void SetVolumeFade(double seconds, double volume);
  // Level B (the group level, 0..255).
  void SetLevelB(int32_t level);
  void SetAGC(int32_t targetLevel, int32_t quietLevel, float startGain, float rate);
  void SwitchOffAGC();
  void SetBandGainFade(int32_t band, double seconds, float gain);
  void SetEqualizerCurve(const float* gains, int count, double seconds);
  void SkipSilence(int32_t level);

  int32_t GetState() const;
  int32_t GetAudibleState() const { return audibleState_.load(); }
  bool IsOpen() const { return open_.load(); }
  double GetPosition();
  double GetAudibleTime();
  double GetLevel(int32_t side);
  double CurrentVolume() const { return double(volumeCurrent_.load()) / kUnity; }
  double TargetVolume() const { return double(volumeTarget_.load()) / kUnity; }
  float BandGain(int32_t band);
  // The curve value at every band for control gains (n = 4 or 8), before clamping at 0.
  static float CurveValue(const float* gains, int count, double x);

  // Renders into the channel's other half and, when it decoded anything, adds the half to sum
  // (one value per sample, HalfBytes() / 2 of them) while it still holds the channel; the bytes
  // decoded (the half is silent when 0).
  int32_t RenderNextHalf(int32_t leadMs, int32_t* sum = nullptr);
  const uint8_t* LastHalf() const { return buffer_.data() + half_; }
  int32_t HalfBytes() const { return static_cast<int32_t>(buffer_.size() / 2); }
  // Renders bytes into dest; the bytes decoded.
  int32_t Render(uint8_t* dest, int32_t bytes, int32_t leadMs);

  // The equaliser over interleaved stereo frames (runs whatever the band gains).
  void ApplyEqualizer(int16_t* samples, size_t frames);
  bool EqualizerActive();

  // File information (valid while open).
  double TotalTime = 0.0;
  int64_t TotalBytes = 0;
  int64_t TotalFrames = 0;
  int32_t Channels = 0;
  int32_t Rate = 0;
  std::string Vendor;
  TStringList Comments;
  std::array<TLoopPoint, kLoops> Loops{};
  std::array<int32_t, kLoops> LoopCounters{};
  TAGC Agc;

  // Reads the loop lines of the "COMMENT" tag into Loops.
  void ParseLoopCommands();

 private:
  struct Band {
    float current = 1.0f, target = 1.0f, step = 0.0f;
  };
  // destZero: dest holds only zeros already; on return, whether it surely does.
  int32_t RenderLocked(uint8_t* dest, int32_t bytes, int32_t leadMs, bool& destZero);
  int32_t DecodeInto(uint8_t* dest, int32_t bytes);
  int32_t DecodeBlock(uint8_t* dest, int32_t bytes);
  void SeekLocked(double seconds);
  void StopLocked();
  void ApplyVolume(int16_t* samples, size_t frames);
  void CloseLocked();

  std::mutex lock_;
  std::unique_ptr<TMemoryStream> stream_;
  std::unique_ptr<OggVorbis_File> file_;
  std::atomic<bool> open_{false}, playing_{false}, looped_{false};
  // Zeroes the halves of buffer_ not known to hold only zeros.
  void ClearBufferLocked();

  TZeroedBytes buffer_;
  size_t half_ = 0;
  bool rendered_ = false;
  // The halves of buffer_ known to hold only zeros (bit 0 the first, bit 1 the second): an idle
  // channel is rendered at every refill, and clearing its silent halves again is most of that.
  uint8_t zeroHalves_ = 3;
  std::atomic<int64_t> renderStamp_{0};
  std::atomic<double> renderPosition_{0.0};
  std::atomic<int32_t> audibleState_{0};
  std::vector<uint8_t> scratch_;
  std::atomic<int64_t> volumeCurrent_{kUnity}, volumeTarget_{kUnity}, volumeStep_{0};
  int32_t levelA_ = 255;
  std::atomic<int32_t> levelB_{255};
  std::array<Band, kBands> bands_{};
  // Every band was found flat and none has been set since: the mix skips the scan of all bands.
  bool flatBands_ = true;
  std::array<float, 64> historyL_{}, historyR_{};
  TFFT fft_{256};
};

// Decodes a whole Ogg Vorbis file into 44100 Hz 16-bit stereo PCM; nil without the decoder
// library, for a nil stream or a file it rejects.
std::unique_ptr<TMemoryStream> DecodeOggToPCM(TStream* stream);

}  // namespace zel
