/*
 * Implements the streamed Ogg Vorbis channel and a whole-file decoder built on it. Open reads the
 * header, comments and loop lines. Each render decodes through DecodeInto and DecodeBlock, which
 * turn 22050 Hz or mono sources into 44100 Hz stereo, takes at most one loop jump, then runs the
 * equaliser, AGC and volume over the block. Methods named Locked expect lock_ already held; the
 * public methods that lock call them, so none of those may be called while the mutex is held.
 */
#include "engine/audio/OggDataLib.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/audio/MixKernels.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/shell/SystemData.h"
#include "platform/TextCodec.h"

namespace zel {

std::function<int64_t()> SoundClock = [] {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
};

// "ファイルの読み込みに失敗" (the file could not be read)
EOggOpenError::EOggOpenError()
    : std::runtime_error("ogg open failed"),
      Text("\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8"
           "\x94\x73") {}

namespace {

constexpr int32_t kScratchBytes = 16384;

float ParseFloat(const std::string& text) {
  double v = 0.0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  return ec == std::errc() && std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

}  // namespace

TZeroedBytes::TZeroedBytes(size_t size) : size_(size) {
  if (!size) return;
  bytes_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
  if (!bytes_) throw std::bad_alloc();
}

void TZeroedBytes::TFree::operator()(uint8_t* p) const { std::free(p); }

TOggData::TOggData(int32_t doubleBufferBytes)
    : buffer_(static_cast<size_t>(std::max(doubleBufferBytes, 16)) & ~size_t(15)) {
  Agc.SwitchOff();
}

TOggData::~TOggData() { Close(); }

bool TOggData::Open(std::unique_ptr<TMemoryStream> stream) {
  if (!stream) return false;
  // Close takes lock_ itself, so it must run before the guard; holding the mutex here would
  // deadlock it.
  Close();
  std::lock_guard guard(lock_);
  stream->Seek(0);
  auto file = std::make_unique<OggVorbis_File>();
  std::memset(file.get(), 0, sizeof(OggVorbis_File));
  TVorbisFileDLL* lib = VorbisFile.get();
  if (!lib || lib->OpenCallbacks(stream.get(), file.get(), nullptr, 0, lib->Callbacks) < 0)
    throw EOggOpenError();
  stream_ = std::move(stream);
  file_ = std::move(file);
  // Without info, Channels and Rate stay 0, and DecodeBlock then returns −1, so the first render
  // stops the channel.
  if (vorbis_info* info = lib->Info(file_.get(), -1)) {
    Channels = info->channels;
    Rate = static_cast<int32_t>(info->rate);
  }
  Comments.Clear();
  Vendor.clear();
  if (vorbis_comment* vc = lib->Comment(file_.get(), -1)) {
    if (vc->vendor) Vendor = vc->vendor;
    for (int i = 0; i < vc->comments && vc->user_comments; ++i) {
      if (!vc->user_comments[i]) break;
      const std::string utf8(vc->user_comments[i],
                             vc->comment_lengths ? static_cast<size_t>(vc->comment_lengths[i])
                                                 : std::strlen(vc->user_comments[i]));
      Comments.Add(FromUtf8(utf8).value_or(utf8));
    }
  }
  // The last page's claim, kept small enough that byte counts made from it cannot overflow.
  TotalFrames = std::clamp<int64_t>(lib->PcmTotal(file_.get(), -1), 0, int64_t(1) << 52);
  TotalBytes = TotalFrames * 4;
  TotalTime = std::max(lib->TimeTotal(file_.get(), -1), 0.0);
  // Parsed after Rate is set, because sample-based loop points are divided by it.
  ParseLoopCommands();
  open_ = true;
  return true;
}

// Each COMMENT line is read as five comma-separated fields: command, loop index 0..15, jump,
// trigger and count. At Rate 44100, "*LOOPSAMPLE,0,44100,88200,2" sets Loops[0] to jump 1.0 s,
// trigger 2.0 s, count 2; a later line for the same index replaces it.
void TOggData::ParseLoopCommands() {
  for (auto& l : Loops) l = TLoopPoint{};
  const int index = Comments.IndexOfName("COMMENT");
  if (index < 0) return;
  std::string value(TStringList::ValueOf(Comments[static_cast<size_t>(index)]));
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find('\n', start);
    if (end == std::string::npos) end = value.size();
    std::string line = value.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t i = 0; i < line.size(); i += CharLengthAt(line, i))
      if (line[i] >= 'A' && line[i] <= 'Z') line[i] = static_cast<char>(line[i] + 32);
    const TStringList f = SplitFields(",", line, true, 5, true);
    if (f.Count() < 5) continue;
    const bool seconds = f[0] == "*looptime";
    if (!seconds && f[0] != "*loopsample") continue;
    // A non-numeric index reads as 0 and so sets Loops[0].
    const int32_t n = StrToIntDef(f[1], 0);
    if (n < 0 || n >= kLoops) continue;
    TLoopPoint& p = Loops[static_cast<size_t>(n)];
    p.JumpTo = ParseFloat(f[2]);
    p.Trigger = ParseFloat(f[3]);
    // A non-numeric count and an empty one both mean −1 (endless); 0 leaves the entry inactive.
    p.Count = StrToIntDef(f[4], -1);
    if (f[4].empty()) p.Count = -1;
    if (!seconds) {
      const float rate = Rate > 0 ? static_cast<float>(Rate) : 44100.0f;
      p.JumpTo /= rate;
      p.Trigger /= rate;
    }
  }
}

void TOggData::Close() {
  Stop();
  std::lock_guard guard(lock_);
  CloseLocked();
}

void TOggData::CloseLocked() {
  open_ = false;
  Comments.Clear();
  Vendor.clear();
  Channels = Rate = 0;
  TotalFrames = TotalBytes = 0;
  TotalTime = 0.0;
  // Exceptions from the library's Clear are swallowed so the rest of the teardown always runs.
  if (file_ && VorbisFile) {
    try {
      VorbisFile->Clear(file_.get());
    } catch (...) {
    }
  }
  file_.reset();
  stream_.reset();
  ClearBufferLocked();
  for (auto& l : Loops) l = TLoopPoint{};
  Agc.SwitchOff();
}

void TOggData::Play(bool loop) {
  looped_ = loop;
  playing_ = true;
}

void TOggData::Pause() {
  playing_ = false;
  looped_ = false;
}

void TOggData::Stop() {
  std::lock_guard guard(lock_);
  StopLocked();
}

void TOggData::StopLocked() {
  playing_ = false;
  looped_ = false;
  renderPosition_ = 0.0;
  SeekLocked(0.0);
  LoopCounters.fill(0);
  ClearBufferLocked();
}

void TOggData::ClearBufferLocked() {
  const size_t half = buffer_.size() / 2;
  if (!(zeroHalves_ & 1)) std::memset(buffer_.data(), 0, half);
  if (!(zeroHalves_ & 2)) std::memset(buffer_.data() + half, 0, buffer_.size() - half);
  zeroHalves_ = 3;
}

void TOggData::Seek(double seconds) {
  std::lock_guard guard(lock_);
  SeekLocked(seconds);
}

void TOggData::SeekLocked(double seconds) {
  if (!open_ || !file_ || !VorbisFile) return;
  if (!std::isfinite(seconds)) seconds = 0.0;
  seconds = std::clamp(seconds, 0.0, TotalTime);
  if (!VorbisFile->Seekable(file_.get())) return;
  VorbisFile->TimeSeek(file_.get(), seconds);
}

void TOggData::SetVolumeFade(double seconds, double volume) {
  std::lock_guard guard(lock_);
  if (!std::isfinite(volume)) volume = 0.0;
  volume = std::clamp(volume, 0.0, 2.0);
  // Volume 0..2 maps to 0..2·kUnity; with kUnity = 44100 × 16384, a 1 s fade from 1.0 to 0 gives a
  // step of −16384 per frame.
  const int64_t v = static_cast<int64_t>(volume * kUnity);
  if (!(seconds >= 0.01)) {
    volumeCurrent_ = v;
    volumeTarget_ = v;
    volumeStep_ = 0;
  } else {
    volumeTarget_ = v;
    volumeStep_ = static_cast<int64_t>((v - volumeCurrent_.load()) / (seconds * 44100.0));
  }
}

void TOggData::SetLevelB(int32_t level) { levelB_ = std::clamp(level, 0, 255); }

void TOggData::SetAGC(int32_t targetLevel, int32_t quietLevel, float startGain, float rate) {
  std::lock_guard guard(lock_);
  Agc.TargetLevel = targetLevel;
  Agc.QuietLevel = quietLevel;
  Agc.StartGain = std::max(startGain, 0.0f);
  Agc.Rate = rate;
  Agc.Reset();
}

void TOggData::SwitchOffAGC() {
  std::lock_guard guard(lock_);
  Agc.SwitchOff();
}

void TOggData::SetBandGainFade(int32_t band, double seconds, float gain) {
  if (band < 0 || band >= kBands) return;
  std::lock_guard guard(lock_);
  Band& b = bands_[static_cast<size_t>(band)];
  // Clearing flatBands_ makes EqualizerActive scan the bands again on the next render.
  flatBands_ = false;
  b.target = gain;
  if (!(seconds >= 0.001)) {
    b.current = gain;
    b.step = 0.0f;
  } else {
    b.step = static_cast<float>((gain - b.current) / (seconds * 44100.0));
  }
}

float TOggData::BandGain(int32_t band) {
  if (band < 0 || band >= kBands) return 1.0f;
  std::lock_guard guard(lock_);
  return bands_[static_cast<size_t>(band)].current;
}

// A cubic Hermite segment between control points k and k+1, with tangents p2−p0 and p3−p1 and end
// points repeated at the edges; a flat segment quarters its tangents. With gains {1,1,2,2} and x =
// 1.5: k = 1, t = 0.5, m1 = m2 = 1, giving 0.5 + 1 + 0.125 − 0.125 = 1.5.
float TOggData::CurveValue(const float* g, int n, double x) {
  const int k = std::clamp(static_cast<int>(Trunc(x)), 0, n - 1);
  const double t = x - k;
  const double p1 = g[k], p2 = g[std::min(k + 1, n - 1)];
  const double p0 = g[std::max(k - 1, 0)], p3 = g[std::min(k + 2, n - 1)];
  double m1 = p2 - p0, m2 = p3 - p1;
  if (p1 == p2) {
    m1 *= 0.25;
    m2 *= 0.25;
  }
  return static_cast<float>(p1 * (t - 1) * (t - 1) * (2 * t + 1) + p2 * t * t * (3 - 2 * t) +
                            m1 * t * (1 - t) * (1 - t) + m2 * t * t * (t - 1));
}

void TOggData::SetEqualizerCurve(const float* gains, int count, double seconds) {
  for (int i = 0; i < kBands; ++i) {
    // Band 0 takes the first control gain and band 255 the last; with count 4, band 85 falls on x
    // = 1.0. Each band is set under its own lock hold.
    const double x = double(i) * (count - 1) / 255.0;
    SetBandGainFade(i, seconds, std::max(0.0f, CurveValue(gains, count, x)));
  }
}

// 0 closed, 1 open but not playing, 2 playing once, 3 playing looped; read without the lock.
int32_t TOggData::GetState() const {
  if (!open_) return 0;
  if (!playing_) return 1;
  return looped_ ? 3 : 2;
}

double TOggData::GetPosition() {
  std::lock_guard guard(lock_);
  if (!open_ || !file_ || !VorbisFile) return 0.0;
  return VorbisFile->TimeTell(file_.get());
}

// The decode position at the last render start, minus half the buffer's duration d, plus the time
// since the stamp up to d; then capped at TotalTime and the decoder's position, floored at that
// position minus d. With d = 0.25 s, rp 10.0, 0.1 s elapsed and position 10.125 give 9.975.
double TOggData::GetAudibleTime() {
  const double rp = renderPosition_;
  if (rp == 0.0) return 0.0;
  const double d = buffer_.size() / kBytesPerSecond;
  const double e = (SoundClock() - renderStamp_.load()) / 1000.0;
  const double pos = GetPosition();
  double t = rp - d / 2 + std::min(e, d);
  t = std::min({t, TotalTime, pos});
  return std::max(pos - d, t);
}

// Mean absolute sample over 256 frames at the offset the elapsed time reaches, counted from the
// start of the half not rendered last and wrapping round the buffer; 0 when that time lies outside
// 0..d. Samples all at ±16384 give 0.5.
double TOggData::GetLevel(int32_t side) {
  std::lock_guard guard(lock_);
  const double d = buffer_.size() / kBytesPerSecond;
  const double e = (SoundClock() - renderStamp_.load()) / 1000.0;
  if (e > d || e < 0) return 0.0;
  int64_t o = RoundHalfAway(e * kBytesPerSecond) & ~int64_t(3);
  const int64_t size = static_cast<int64_t>(buffer_.size());
  if (o > size) return 0.0;
  if (half_ == 0) o += size / 2;
  o %= size;
  int64_t left = 0, right = 0;
  for (int i = 0; i < 256; ++i) {
    const size_t at = static_cast<size_t>((o + i * 4) % size);
    int16_t s[2];
    std::memcpy(s, buffer_.data() + at, 4);
    left += std::abs(int32_t(s[0]));
    right += std::abs(int32_t(s[1]));
  }
  left /= 256;
  right /= 256;
  if (side == 0) return left / 32768.0;
  if (side == 1) return right / 32768.0;
  return (left + right) / 65536.0;
}

// Steps forward 0.2 s at a time while a decoded block's mean stays at or below level, then seeks
// 0.2 s before the first louder step. With silent steps at 0, 0.2 and 0.4 and a loud one at 0.6,
// it seeks to 0.4; a file that runs out, or turns loud only in its last 0.2 s, goes back to 0.
void TOggData::SkipSilence(int32_t level) {
  if (!open_) return;
  double p = GetPosition();
  int16_t block[512];
  // The total time is the file's own claim: the scan ends where the data ends, when a decode
  // gives nothing or a seek cannot get to the next step.
  bool ended = false;
  while (p < TotalTime) {
    int32_t got = 0;
    std::memset(block, 0, sizeof(block));
    {
      std::lock_guard guard(lock_);
      got = DecodeBlock(reinterpret_cast<uint8_t*>(block), sizeof(block));
    }
    if (got < 0) break;
    if (got == 0) {
      ended = true;
      break;
    }
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += std::abs(int32_t(block[i]));
    if (sum / 256 > level) break;
    p += 0.2;
    Seek(p);
    // A seek that lands more than 0.1 s short of its target is read as the end of the data.
    if (p < TotalTime && GetPosition() < p - 0.1) {
      ended = true;
      break;
    }
  }
  if (ended || p > TotalTime - 0.2) p = 0.0;
  p = std::max(p - 0.2, 0.0);
  Seek(p);
}

// Rate × 10 + channels selects the conversion: 44100 stereo reads straight into dest as
// little-endian signed 16-bit words. The other listed forms read into scratch_ and repeat each
// source frame as factor × inFrame / 4 output frames, a mono sample filling both sides. Any other
// format returns −1.
int32_t TOggData::DecodeBlock(uint8_t* dest, int32_t bytes) {
  if (!file_ || !VorbisFile || bytes <= 0) return bytes <= 0 ? 0 : -1;
  int bitstream = 0;
  const int key = Rate * 10 + Channels;
  int factor = 0, inFrame = 0;
  switch (key) {
    case 441002: factor = 1; inFrame = 4; break;
    case 441001: factor = 2; inFrame = 2; break;
    case 220502: factor = 2; inFrame = 4; break;
    case 220501: factor = 4; inFrame = 2; break;
    default: return -1;
  }
  if (factor == 1)
    return static_cast<int32_t>(
        VorbisFile->Read(file_.get(), reinterpret_cast<char*>(dest), bytes, 0, 2, 1, &bitstream));
  // A request smaller than one input frame decodes one frame and keeps what fits.
  int32_t ask = std::min(bytes / factor, kScratchBytes);
  // E.g. 8 bytes asked at factor 4 gives ask 2; 2 bytes asked gives ask 0, so one 2-byte sample is
  // decoded into 8 bytes, of which 2 are kept.
  ask -= ask % inFrame;
  const bool partial = ask == 0;
  if (partial) ask = inFrame;
  // Made on the first decode that needs it: most channels never play a resampled file.
  if (scratch_.empty()) scratch_.resize(kScratchBytes);
  const long got = VorbisFile->Read(file_.get(), reinterpret_cast<char*>(scratch_.data()), ask, 0,
                                    2, 1, &bitstream);
  if (got <= 0) return static_cast<int32_t>(got);
  uint8_t frame[16];
  uint8_t* out = dest;
  const int32_t room = bytes;
  int32_t written = 0;
  for (long i = 0; i + inFrame <= got; i += inFrame) {
    uint8_t lr[4];
    std::memcpy(lr, scratch_.data() + i, 2);
    std::memcpy(lr + 2, scratch_.data() + i + (inFrame == 4 ? 2 : 0), 2);
    const int repeat = factor * inFrame / 4;
    for (int r = 0; r < repeat; ++r) std::memcpy(frame + r * 4, lr, 4);
    const int32_t n = std::min(repeat * 4, room - written);
    std::memcpy(out, frame, static_cast<size_t>(n));
    out += n;
    written += n;
  }
  return partial ? written : static_cast<int32_t>(got * factor);
}

// On an error the channel stops and the error is returned. At the end of the stream a looped
// channel rewinds to 0 and goes on, while an unlooped one stops, rewinds and zero-fills the rest.
int32_t TOggData::DecodeInto(uint8_t* dest, int32_t bytes) {
  int32_t produced = 0;
  bool rewound = false;
  while (produced < bytes) {
    const int32_t r = DecodeBlock(dest + produced, bytes - produced);
    if (r < 0) {
      StopLocked();
      return r;
    }
    if (r == 0) {
      // A looped file that yields nothing even from its start ends like one played once.
      if (looped_ && !rewound) {
        rewound = true;
        SeekLocked(0.0);
        continue;
      }
      playing_ = false;
      looped_ = false;
      SeekLocked(0.0);
      std::memset(dest + produced, 0, static_cast<size_t>(bytes - produced));
      return produced;
    }
    // Any progress rearms the rewind, so one call can wrap a short looped file several times.
    rewound = false;
    produced += r;
  }
  return produced;
}

bool TOggData::EqualizerActive() {
  // A band counts as moved when its current and target together stray more than 0.01 from 1.
  if (flatBands_) return false;
  for (const Band& b : bands_)
    if (std::fabs(b.current - 1.0f) + std::fabs(b.target - 1.0f) > 0.01f) return true;
  flatBands_ = true;
  return false;
}

// Overlap filtering on a 256-point transform, with left samples in the real part and right in the
// imaginary. Each pass windows 64 history frames plus up to 192 new ones, repeating the last frame
// when fewer remain, and scales each bin between the two Transform calls. It writes back 128
// frames (all F on a short last pass), undoing the window with InverseWindow.
void TOggData::ApplyEqualizer(int16_t* samples, size_t frames) {
  constexpr int N = 256, H = 64;
  std::array<float, N> gains;
  size_t pos = 0;
  while (pos < frames) {
    const int F = static_cast<int>(std::min<size_t>(frames - pos, 3 * H));
    for (Band& b : bands_) {
      if (std::fabs(b.current - b.target) >= std::fabs(F * b.step)) {
        b.current += F * b.step;
      } else {
        b.current = b.target;
        b.step = 0.0f;
      }
    }
    // Bin k takes band 2k and bin 255−k band 2k+1: bin 0 band 0, bin 255 band 1, bin 127 band 254,
    // bin 128 band 255.
    for (int k = 0; k < 128; ++k) {
      gains[static_cast<size_t>(k)] = bands_[static_cast<size_t>(2 * k)].current;
      gains[static_cast<size_t>(255 - k)] = bands_[static_cast<size_t>(2 * k + 1)].current;
    }
    float* re = fft_.Re.data();
    float* im = fft_.Im.data();
    for (int i = 0; i < H; ++i) {
      re[i] = historyL_[static_cast<size_t>(i)];
      im[i] = historyR_[static_cast<size_t>(i)];
    }
    const int16_t* chunk = samples + pos * 2;
    for (int i = 0; i < N - H; ++i) {
      const int j = std::min(i, F - 1);
      re[H + i] = chunk[j * 2];
      im[H + i] = chunk[j * 2 + 1];
    }
    // For a full pass, history comes from window slots 128..191, the chunk's frames 64..127, just
    // before the next pass at pos + 128.
    const int d = F == 3 * H ? 128 : F;
    for (int i = 0; i < H; ++i) {
      historyL_[static_cast<size_t>(i)] = re[d + i];
      historyR_[static_cast<size_t>(i)] = im[d + i];
    }
    for (int i = 0; i < N; ++i) {
      re[i] *= fft_.Window[static_cast<size_t>(i)];
      im[i] *= fft_.Window[static_cast<size_t>(i)];
    }
    fft_.Transform(true);
    for (int i = 0; i < N; ++i) {
      re[i] *= gains[static_cast<size_t>(i)];
      im[i] *= gains[static_cast<size_t>(i)];
    }
    fft_.Transform(false);
    const int out = F == 3 * H ? 128 : F;
    int16_t* dst = samples + pos * 2;
    for (int i = 0; i < out; ++i) {
      const float w = fft_.InverseWindow[static_cast<size_t>(H + i)];
      const float l = std::clamp(re[H + i] * w, -32767.0f, 32767.0f);
      const float r = std::clamp(im[H + i] * w, -32767.0f, 32767.0f);
      dst[i * 2] = static_cast<int16_t>(std::round(l));
      dst[i * 2 + 1] = static_cast<int16_t>(std::round(r));
    }
    pos += static_cast<size_t>(out);
  }
}

// Gain is (current / 2822400) × levels / 256, where 2822400 = kUnity / 256 and levels = levelA_ ×
// levelB_ / 256. At volume 1.0 with both levels at 255 this gives 256 × 254 / 256 = 254, scaling
// samples by 254/256; gains above 255 also clamp to ±32766.
void TOggData::ApplyVolume(int16_t* samples, size_t frames) {
  int64_t current = volumeCurrent_, step = volumeStep_;
  const int64_t target = volumeTarget_;
  const int64_t levels = (int64_t(levelA_) * levelB_.load()) / 256;
  size_t f = 0;
  // Frame by frame while the volume moves; the rest of the block takes one gain.
  for (; f < frames && step != 0; ++f) {
    if (std::llabs(target - current) < std::llabs(step)) {
      current = target;
      step = 0;
    } else {
      current += step;
    }
    const int64_t g = ((current / 2822400) * levels) / 256;
    for (int c = 0; c < 2; ++c) {
      int64_t v = (int64_t(samples[f * 2 + c]) * g) / 256;
      if (g > 255) v = std::clamp<int64_t>(v, -32766, 32766);
      samples[f * 2 + c] = static_cast<int16_t>(v);
    }
  }
  if (f < frames) {
    const int64_t g = ((current / 2822400) * levels) / 256;
    // The kernel takes gains 0..32767 only; others go through the same formula in 64 bits.
    if (g >= 0 && g <= 32767) {
      ActiveMixKernels().scale(samples + f * 2, (frames - f) * 2, static_cast<int32_t>(g));
    } else {
      for (size_t i = f * 2; i < frames * 2; ++i) {
        int64_t v = (int64_t(samples[i]) * g) / 256;
        if (g > 255) v = std::clamp<int64_t>(v, -32766, 32766);
        samples[i] = static_cast<int16_t>(v);
      }
    }
  }
  volumeCurrent_ = current;
  volumeStep_ = step;
}

// Renders into the half not rendered last, starting with the first: with 22048-byte halves,
// offsets 0, 22048, 0 and so on. The half's zero bit tells RenderLocked whether it may skip
// clearing silence, and it is updated from its answer.
int32_t TOggData::RenderNextHalf(int32_t leadMs, int32_t* sum) {
  std::lock_guard guard(lock_);
  const size_t halfBytes = buffer_.size() / 2;
  const size_t next = rendered_ ? (half_ == 0 ? halfBytes : 0) : 0;
  const uint8_t bit = next == 0 ? 1 : 2;
  bool zero = (zeroHalves_ & bit) != 0;
  const int32_t got =
      RenderLocked(buffer_.data() + next, static_cast<int32_t>(halfBytes), leadMs, zero);
  zeroHalves_ = zero ? (zeroHalves_ | bit) : (zeroHalves_ & ~bit);
  half_ = next;
  rendered_ = true;
  if (got > 0 && sum)
    ActiveMixKernels().accumulate(sum, reinterpret_cast<const int16_t*>(buffer_.data() + next),
                                  halfBytes / 2);
  return got;
}

int32_t TOggData::Render(uint8_t* dest, int32_t bytes, int32_t leadMs) {
  std::lock_guard guard(lock_);
  bool zero = false;
  return RenderLocked(dest, bytes, leadMs, zero);
}

int32_t TOggData::RenderLocked(uint8_t* dest, int32_t bytes, int32_t leadMs, bool& destZero) {
  audibleState_ = GetState();
  // When both the volume and its target are under 1% of unity, the channel pauses, which also
  // drops looping.
  if (volumeCurrent_ < kUnity / 100 && volumeTarget_ < kUnity / 100) Pause();
  if (!open_ || !playing_ || !file_ || !VorbisFile || bytes <= 0) {
    if (bytes > 0 && !destZero) std::memset(dest, 0, static_cast<size_t>(bytes));
    destZero = true;
    return 0;
  }
  destZero = false;
  int32_t done = 0;
  try {
    renderStamp_ = SoundClock() - leadMs;
    const double pos = VorbisFile->TimeTell(file_.get());
    renderPosition_ = pos;
    const double span = bytes / kBytesPerSecond;
    // Only the earliest trigger in the block jumps: a second jump would write past the block.
    int best = -1;
    for (int i = 0; i < kLoops; ++i) {
      const TLoopPoint& p = Loops[static_cast<size_t>(i)];
      // Only active loops (endless, or used fewer times than Count) whose trigger lies within
      // pos..pos+span count here.
      if (!(p.Count == -1 || p.Count > LoopCounters[static_cast<size_t>(i)])) continue;
      if (p.Trigger < pos || p.Trigger > pos + span) continue;
      if (best < 0 || p.Trigger < Loops[static_cast<size_t>(best)].Trigger) best = i;
    }
    if (best >= 0) {
      const TLoopPoint& p = Loops[static_cast<size_t>(best)];
      if (p.Count != -1) ++LoopCounters[static_cast<size_t>(best)];
      // The bytes up to the trigger, cut to whole frames and to the block: pos 10.0, trigger 10.1
      // and a 22048-byte block give 17640 bytes before the jump and 4408 after.
      int32_t h = static_cast<int32_t>(RoundHalfAway((p.Trigger - pos) * kBytesPerSecond));
      h = std::clamp(h & ~3, 0, bytes);
      done = DecodeInto(dest, h);
      // If the first part ended playback, no jump is taken and the rest of the block is zeroed.
      if (done >= 0 && playing_) {
        SeekLocked(p.JumpTo);
        const int32_t rest = DecodeInto(dest + h, bytes - h);
        done = rest < 0 ? rest : h + rest;
      } else if (done >= 0) {
        std::memset(dest + done, 0, static_cast<size_t>(bytes - done));
      }
    } else {
      done = DecodeInto(dest, bytes);
    }
    // Counters of loops whose trigger lies before this block's start are reset, so each count
    // applies afresh when playback next reaches that trigger from before it.
    for (int i = 0; i < kLoops; ++i)
      if (Loops[static_cast<size_t>(i)].Trigger < pos) LoopCounters[static_cast<size_t>(i)] = 0;
    if (done < 0) {
      std::memset(dest, 0, static_cast<size_t>(bytes));
      return 0;
    }
    auto* samples = reinterpret_cast<int16_t*>(dest);
    const size_t frames = static_cast<size_t>(bytes) / 4;
    if (EqualizerActive()) ApplyEqualizer(samples, frames);
    Agc.Process(samples, frames * 2);
    ApplyVolume(samples, frames);
  } catch (...) {
  }
  return done;
}

namespace {

// Rendered whole in one call, a file takes at most one jump: the earliest loop trigger within
// its length. Rendering in pieces keeps that by leaving only that entry, counted once.
void KeepFirstJump(TOggData& channel, int64_t bytes) {
  const double span = bytes / TOggData::kBytesPerSecond;
  int best = -1;
  for (int i = 0; i < TOggData::kLoops; ++i) {
    const TLoopPoint& p = channel.Loops[static_cast<size_t>(i)];
    if (p.Count != -1 && p.Count <= 0) continue;
    if (p.Trigger < 0 || p.Trigger > span) continue;
    if (best < 0 || p.Trigger < channel.Loops[static_cast<size_t>(best)].Trigger) best = i;
  }
  for (int i = 0; i < TOggData::kLoops; ++i)
    if (i != best) channel.Loops[static_cast<size_t>(i)] = TLoopPoint{};
  // An endless entry also becomes 1, so the render jumps once and then runs to the end.
  if (best >= 0) channel.Loops[static_cast<size_t>(best)].Count = 1;
}

}  // namespace

std::unique_ptr<TMemoryStream> DecodeOggToPCM(TStream* stream) {
  if (!VorbisFile || !stream) return nullptr;
  auto copy = std::make_unique<TMemoryStream>();
  stream->Seek(0);
  copy->CopyFrom(*stream, stream->Size());
  TOggData channel(44100);
  try {
    if (!channel.Open(std::move(copy))) return nullptr;
  } catch (const EOggOpenError&) {
    return nullptr;
  }
  // Volume is set to 1.0 at once, so the PCM is scaled as ApplyVolume's example shows.
  channel.SetVolumeFade(0.0, 1.0);
  channel.Play(false);
  // Sized by output frames: a 22050 Hz file gives twice its own frame count.
  const int64_t rateFactor = channel.Rate == 22050 ? 2 : 1;
  const int64_t total = channel.TotalFrames * 4 * rateFactor;
  // Keeps every byte count within a positive int32 for Render.
  if (total > 0x7FFFFFF0) return nullptr;
  // The length the file declares is only an upper bound: the PCM grows piece by piece while the
  // decoder still gives sound, so a file claiming hours of sound in a few bytes costs a few bytes.
  KeepFirstJump(channel, total);
  constexpr int64_t kPiece = 1 << 18;
  auto out = std::make_unique<TMemoryStream>();
  int64_t produced = 0;
  while (produced < total) {
    const int64_t n = std::min(kPiece, total - produced);
    out->SetSize(static_cast<size_t>(produced + n));
    const int32_t got = channel.Render(out->Memory() + produced, static_cast<int32_t>(n), 0);
    if (got <= 0) break;
    produced += got;
    if (got < n || channel.GetState() < 2) break;
  }
  // The result is at least 32768 bytes, rounded up to a multiple of 1024, and zero-filled past the
  // decoded bytes: 50000 decoded bytes give 50176.
  int64_t size = std::max<int64_t>(produced, 32768);
  size = (size + 1023) / 1024 * 1024;
  out->SetSize(static_cast<size_t>(size));
  if (produced < static_cast<int64_t>(out->Size()))
    std::memset(out->Memory() + produced, 0, out->Size() - static_cast<size_t>(produced));
  out->Seek(0);
  return out;
}

}  // namespace zel
