#include "engine/movie/DirectShowLib.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Numbers.h"
#include "engine/movie/FilmDecoder.h"
#include "platform/SoundDevice.h"
#include "platform/ThreadName.h"
#include "platform/VideoWindow.h"

namespace zel {

namespace {

using TSteady = std::chrono::steady_clock;

// How far decoding runs ahead of the clock, and how many pictures may wait.
constexpr int64_t kAheadUs = TDirectShowPlayer::kDecodeAheadUs;
constexpr int64_t kMaxSoundAheadUs = 3000000;
constexpr size_t kMaxPictures = 30;
constexpr int64_t kMaxWaitUs = 20000;

struct TQueuedPicture {
  std::shared_ptr<AVFrame> frame;
  int64_t us = 0;
};

size_t PictureBytes(const AVFrame* frame) {
  size_t n = 0;
  if (frame)
    for (const AVBufferRef* buf : frame->buf)
      if (buf) n += buf->size;
  return n;
}

}  // namespace

// The decoder, its thread, the clock and the window and voice the film shows through.
class TDirectShowPlayer::TGraph {
 public:
  enum class TMode { Stopped, Paused, Running };

  explicit TGraph(const TMovieOwner& owner) {
    if (owner.MakeWindow) window_ = owner.MakeWindow();
    if (owner.Sound) voice_ = owner.Sound->OpenVoice();
    if (voice_) voice_->SetPaused(true);
  }

  ~TGraph() {
    {
      std::lock_guard guard(m_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (voice_) voice_->Flush();
  }

  // False when the file is no film; the graph then never runs.
  bool Start(const std::filesystem::path& file) {
    if (!decoder_.Open(file)) return false;
    valid_ = true;
    durationUs_ = decoder_.DurationUs();
    hasVideo_ = decoder_.HasVideo();
    hasSound_ = voice_ && decoder_.HasAudio();
    thread_ = std::thread([this] {
      NameThisThread("zel-film");
      Run();
    });
    return true;
  }

  bool Valid() const { return valid_; }
  int32_t NativeWidth() const { return decoder_.Width(); }
  int32_t NativeHeight() const { return decoder_.Height(); }
  TVideoWindow* Window() const { return window_.get(); }
  TSoundVoice* Voice() const { return voice_.get(); }

  void SetMode(TMode mode) {
    if (!valid_) return;
    {
      std::lock_guard guard(m_);
      if (mode == mode_) return;
      baseUs_ = PositionLocked();
      anchor_ = TSteady::now();
      mode_ = mode;
    }
    if (voice_) voice_->SetPaused(mode != TMode::Running);
    wake_.notify_all();
  }

  TMode Mode() {
    std::lock_guard guard(m_);
    return mode_;
  }

  void Seek(int64_t us) {
    if (!valid_) return;
    {
      std::lock_guard guard(m_);
      us = std::max<int64_t>(us, 0);
      baseUs_ = us;
      anchor_ = TSteady::now();
      seekTo_ = us;
      ++generation_;
      pictures_.clear();
      eos_ = false;
      endUs_ = us;
      needShow_ = true;
      resting_ = false;  // until the decoder has caught up with the seek
    }
    wake_.notify_all();
  }

  void SetTarget(int32_t width, int32_t height) {
    {
      std::lock_guard guard(m_);
      if (width == targetWidth_ && height == targetHeight_) return;
      targetWidth_ = width;
      targetHeight_ = height;
      retarget_ = true;
    }
    wake_.notify_all();
  }

  int64_t PositionUs() {
    std::lock_guard guard(m_);
    return PositionLocked();
  }
  int64_t StopUs() {
    std::lock_guard guard(m_);
    return StopLocked();
  }
  // The end of the film is reached: only its decoding's end says so.
  bool Finished() {
    std::lock_guard guard(m_);
    return eos_ && PositionLocked() >= endUs_ - 1;
  }

  int64_t WaitDecodedAhead(int32_t timeoutMs) {
    if (!valid_) return -1;
    std::unique_lock lock(m_);
    if (!presented_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return resting_; }))
      return -1;
    size_t bytes = 0;
    for (const TQueuedPicture& p : pictures_) bytes += PictureBytes(p.frame.get());
    return static_cast<int64_t>(bytes);
  }

  bool WaitPresented(int32_t timeoutMs) {
    if (!valid_) return false;
    std::unique_lock lock(m_);
    return presented_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
      if (needShow_ || seekTo_ >= 0 || retarget_ || presenting_) return false;
      const int64_t pos = PositionLocked();
      // Nothing due is left waiting: the picture of the position is on show.
      return pictures_.empty() || pictures_.front().us > pos || (!hasVideo_);
    });
  }

 private:
  // Where the film ends: where its decoding ended once that is known (a stated duration may
  // be short, wrong or missing), else the stated duration (0 while unknown).
  int64_t StopLocked() const {
    if (eos_) return endUs_;
    return std::max<int64_t>(durationUs_, 0);
  }

  int64_t PositionLocked() const {
    int64_t pos = baseUs_;
    if (mode_ == TMode::Running)
      pos += std::chrono::duration_cast<std::chrono::microseconds>(TSteady::now() - anchor_).count();
    return eos_ ? std::min(pos, endUs_) : pos;
  }

  // The window converts the picture where it paints it.
  void Present(const std::shared_ptr<AVFrame>& frame, int32_t width, int32_t height) {
    if (!window_ || !frame || width <= 0 || height <= 0) return;
    window_->ShowFrame(decoder_.Frame(frame), width, height);
  }

  void Run() {
    std::unique_lock lock(m_);
    std::shared_ptr<AVFrame> shown;
    int64_t skipUntil = 0;
    int64_t soundEndUs = 0;
    // A seek can land past the time sought or past the last key frame (some containers seek
    // by estimate): it is tried again from further back until a picture before the time comes.
    int64_t retryFrom = 0;
    int64_t retryBack = 0;
    bool pictureSinceSeek = true;
    while (!quit_) {
      if (seekTo_ >= 0) {
        const int64_t target = seekTo_;
        seekTo_ = -1;
        const uint64_t generation = generation_;
        lock.unlock();
        if (voice_) voice_->Flush();
        decoder_.Seek(target);
        lock.lock();
        if (generation != generation_) continue;
        skipUntil = target;
        soundEndUs = target;
        retryFrom = target;
        retryBack = 1000000;
        pictureSinceSeek = false;
        continue;
      }
      const int64_t pos = PositionLocked();
      const bool wantPicture = hasVideo_ && pictures_.empty();
      size_t queuedBytes = 0;
      for (const TQueuedPicture& p : pictures_) queuedBytes += PictureBytes(p.frame.get());
      // Sound stored behind the pictures in the file is decoded as far ahead as they are; the
      // pictures read on the way wait undecoded. Sound that stopped well before the pictures
      // has ended.
      const bool picturesShort = endUs_ - pos < kAheadUs || wantPicture;
      const bool soundShort = hasSound_ && soundEndUs - pos < kAheadUs &&
                              endUs_ - soundEndUs < kMaxSoundAheadUs;
      const bool want = !eos_ && pictures_.size() < kMaxPictures &&
                        queuedBytes < TDirectShowPlayer::kMaxQueuedPictureBytes &&
                        soundEndUs - pos < kMaxSoundAheadUs && (picturesShort || soundShort);
      if (want) {
        const uint64_t generation = generation_;
        lock.unlock();
        const TFilmDecoder::TItem item = decoder_.Next(!picturesShort);
        std::shared_ptr<AVFrame> picture;
        int64_t at = 0, length = 0;
        if (item == TFilmDecoder::TItem::Video) {
          picture = decoder_.TakePicture();
          at = decoder_.PictureTimeUs();
          length = decoder_.PictureDurationUs();
        } else if (item == TFilmDecoder::TItem::Audio) {
          const std::vector<uint8_t>& pcm = decoder_.Sound();
          at = decoder_.SoundTimeUs();
          const int64_t frames = static_cast<int64_t>(pcm.size() / 4);
          length = frames * 1000000 / 44100;
          // Sound before the time sought is dropped, to the sample.
          int64_t skipFrames = 0;
          if (at < skipUntil) skipFrames = std::min(frames, (skipUntil - at) * 44100 / 1000000);
          if (voice_ && skipFrames < frames)
            voice_->Queue(pcm.data() + skipFrames * 4, static_cast<size_t>((frames - skipFrames) * 4));
        }
        lock.lock();
        if (generation != generation_) continue;
        switch (item) {
          case TFilmDecoder::TItem::Video:
            if (!pictureSinceSeek && retryFrom > 0 && at > skipUntil) {
              // Landed past the time sought: from further back.
              const int64_t from = std::max<int64_t>(retryFrom - retryBack, 0);
              retryBack *= 2;
              if (from == 0) retryFrom = 0;
              lock.unlock();
              decoder_.Seek(from);
              lock.lock();
              break;
            }
            pictureSinceSeek = true;
            if (at + length > skipUntil || !shown) {
              // Pictures that end before the time sought are decoded but not shown.
              if (at + length > skipUntil) pictures_.push_back({std::move(picture), at});
              else shown = picture;
            }
            endUs_ = std::max(endUs_, at + length);
            break;
          case TFilmDecoder::TItem::Audio:
            endUs_ = std::max(endUs_, at + length);
            soundEndUs = std::max(soundEndUs, at + length);
            break;
          case TFilmDecoder::TItem::End:
            if (!pictureSinceSeek && hasVideo_ && retryFrom > 0) {
              const int64_t from = std::max<int64_t>(retryFrom - retryBack, 0);
              retryBack *= 2;
              if (from == 0) retryFrom = 0;
              lock.unlock();
              decoder_.Seek(from);
              lock.lock();
              break;
            }
            eos_ = true;
            // Nothing after the time sought: the last picture before it stands.
            if (pictures_.empty() && needShow_ && shown) pictures_.push_back({shown, skipUntil});
            break;
        }
        continue;
      }

      // The latest picture due (the first one after a seek or an open, even when early).
      std::shared_ptr<AVFrame> due;
      while (!pictures_.empty() && (pictures_.front().us <= pos || needShow_)) {
        due = std::move(pictures_.front().frame);
        pictures_.pop_front();
        if (needShow_) {
          needShow_ = false;
          break;
        }
      }
      if (due || (retarget_ && shown)) {
        if (due) shown = std::move(due);
        retarget_ = false;
        const int32_t width = targetWidth_, height = targetHeight_;
        std::shared_ptr<AVFrame> frame = shown;
        presenting_ = true;
        lock.unlock();
        Present(frame, width, height);
        lock.lock();
        presenting_ = false;
        presented_.notify_all();
        continue;
      }
      if (needShow_ && eos_) needShow_ = false;  // a film without pictures
      retarget_ = false;
      presented_.notify_all();

      if (mode_ == TMode::Running && !pictures_.empty()) {
        const int64_t wait = std::clamp<int64_t>(pictures_.front().us - pos, 1000, kMaxWaitUs);
        wake_.wait_for(lock, std::chrono::microseconds(wait));
      } else if (mode_ == TMode::Running && !eos_) {
        wake_.wait_for(lock, std::chrono::microseconds(kMaxWaitUs));
      } else {
        resting_ = true;
        presented_.notify_all();
        wake_.wait(lock);
        resting_ = false;
      }
    }
  }

  std::unique_ptr<TVideoWindow> window_;
  std::unique_ptr<TSoundVoice> voice_;
  TFilmDecoder decoder_;
  bool valid_ = false;
  bool hasVideo_ = false;
  bool hasSound_ = false;
  int64_t durationUs_ = -1;

  std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable presented_;
  std::thread thread_;
  bool quit_ = false;
  TMode mode_ = TMode::Stopped;
  int64_t baseUs_ = 0;
  TSteady::time_point anchor_ = TSteady::now();
  int64_t seekTo_ = -1;
  uint64_t generation_ = 0;
  std::deque<TQueuedPicture> pictures_;
  bool eos_ = false;
  int64_t endUs_ = 0;
  bool needShow_ = true;
  bool retarget_ = false;
  bool presenting_ = false;
  bool resting_ = false;  // waiting for a clock that does not run, nothing more to decode
  int32_t targetWidth_ = 0, targetHeight_ = 0;
};

TDirectShowPlayer::TDirectShowPlayer(TMovieOwner owner) : owner_(std::move(owner)) {}

TDirectShowPlayer::~TDirectShowPlayer() { Close(); }

void TDirectShowPlayer::Reset() {
  Close();
  x_ = y_ = 0;
  width_ = height_ = 200;
  volume_ = 255;
}

int32_t TDirectShowPlayer::VolumeToHundredthsDb(int32_t volume) {
  const double f = std::clamp(volume, 0, 255) / 255.0;
  if (f < 0.0001) return -10000;
  return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(1000.0 * std::log10(f)), -10000, 0));
}

int32_t TDirectShowPlayer::Open(const std::filesystem::path& file) {
  Reset();
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return 0;
  fileName_ = file;
  graph_ = std::make_unique<TGraph>(owner_);
  open_ = true;
  loaded_ = true;
  // A file the decoder cannot take leaves a graph that never runs.
  if (graph_->Start(file)) {
    nativeWidth_ = graph_->NativeWidth();
    nativeHeight_ = graph_->NativeHeight();
  }
  deviceVolume_ = VolumeToHundredthsDb(volume_);
  if (TSoundVoice* voice = graph_->Voice()) voice->SetVolume(deviceVolume_);
  if (TVideoWindow* window = graph_->Window()) {
    window->SetVisible(false);
    window->SetBounds(x_, y_, nativeWidth_, nativeHeight_);
  }
  graph_->SetTarget(nativeWidth_, nativeHeight_);
  return 1;
}

void TDirectShowPlayer::Play() {
  if (!loaded_) return;
  if (TVideoWindow* window = graph_->Window()) window->SetVisible(true);
  graph_->SetMode(TGraph::TMode::Running);
}

void TDirectShowPlayer::Pause() {
  if (!loaded_) return;
  graph_->SetMode(TGraph::TMode::Paused);
}

void TDirectShowPlayer::Stop() {
  if (!loaded_) return;
  graph_->SetMode(TGraph::TMode::Stopped);
  if (TVideoWindow* window = graph_->Window()) window->SetVisible(false);
}

void TDirectShowPlayer::SetPosition(int32_t x, int32_t y) {
  x_ = x;
  y_ = y;
  if (!loaded_) return;
  if (TVideoWindow* window = graph_->Window()) window->SetBounds(x_, y_, width_, height_);
  graph_->SetTarget(width_, height_);
  // A playing film is left paused.
  graph_->SetMode(TGraph::TMode::Stopped);
  graph_->SetMode(TGraph::TMode::Paused);
}

void TDirectShowPlayer::SetSize(int32_t width, int32_t height) {
  width_ = std::min(width, kMaxSide);
  height_ = std::min(height, kMaxSide);
  if (!loaded_) return;
  const int32_t w = width_ > 0 && height_ > 0 ? width_ : 0;
  const int32_t h = w > 0 ? height_ : 0;
  if (TVideoWindow* window = graph_->Window()) window->SetBounds(x_, y_, w, h);
  graph_->SetTarget(w, h);
  graph_->SetMode(TGraph::TMode::Stopped);
  graph_->SetMode(TGraph::TMode::Paused);
}

void TDirectShowPlayer::SetVolume(int32_t volume) {
  volume_ = std::clamp(volume, 0, 255);
  if (!loaded_) return;
  deviceVolume_ = VolumeToHundredthsDb(volume_);
  if (TSoundVoice* voice = graph_->Voice()) voice->SetVolume(deviceVolume_);
}

void TDirectShowPlayer::Seek(int32_t ms) {
  if (!loaded_) return;
  graph_->Seek(int64_t{ms} * 1000);
}

int32_t TDirectShowPlayer::GetState() {
  if (!loaded_ || !graph_->Valid() || IsFinished()) return 0;
  switch (graph_->Mode()) {
    case TGraph::TMode::Running: return 2;
    case TGraph::TMode::Paused: return 1;
    default: return 0;
  }
}

int32_t TDirectShowPlayer::GetPosition() {
  if (!loaded_) return 0;
  return static_cast<int32_t>(std::min<int64_t>(graph_->PositionUs() / 1000, INT32_MAX));
}

int32_t TDirectShowPlayer::GetDuration() {
  if (!loaded_) return 0;
  return static_cast<int32_t>(std::min<int64_t>(graph_->StopUs() / 1000, INT32_MAX));
}

bool TDirectShowPlayer::IsFinished() {
  if (!loaded_ || !graph_->Valid()) return false;
  return graph_->Finished();
}

void TDirectShowPlayer::Close() {
  if (!open_) return;
  if (graph_) {
    graph_->SetMode(TGraph::TMode::Stopped);
    if (TVideoWindow* window = graph_->Window()) window->SetVisible(false);
  }
  graph_.reset();
  // The decoder's buffers were freed on its own thread, whose heap keeps them mapped: hand them
  // back now rather than carry them into the pages that follow the film.
  malloc_trim(0);
  open_ = false;
  loaded_ = false;
  fileName_.clear();
  nativeWidth_ = nativeHeight_ = 0;
}

TVideoWindow* TDirectShowPlayer::Window() const { return graph_ ? graph_->Window() : nullptr; }

int64_t TDirectShowPlayer::WaitDecodedAhead(int32_t timeoutMs) {
  return loaded_ ? graph_->WaitDecodedAhead(timeoutMs) : -1;
}

bool TDirectShowPlayer::WaitPresented(int32_t timeoutMs) {
  return loaded_ && graph_->WaitPresented(timeoutMs);
}

}  // namespace zel
