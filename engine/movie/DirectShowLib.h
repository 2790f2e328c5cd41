#pragma once

// One film played in a window of the game window: decoding on a thread of its own, pictures
// converted to the window's size as they fall due, sound through a voice of the sound device.
// Positions are milliseconds from the film's start; the clock is the steady clock, so a film
// keeps time without a sound card. Part of the media library (MediaModule.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/movie/FilmPlayer.h"

namespace zel {

class TDirectShowPlayer : public TFilmPlayer {
 public:
  explicit TDirectShowPlayer(TMovieOwner owner);
  ~TDirectShowPlayer() override;
  TDirectShowPlayer(const TDirectShowPlayer&) = delete;
  TDirectShowPlayer& operator=(const TDirectShowPlayer&) = delete;

  int32_t Open(const std::filesystem::path& file) override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void SetPosition(int32_t x, int32_t y) override;
  void SetSize(int32_t width, int32_t height) override;
  void SetVolume(int32_t volume) override;
  void Seek(int32_t ms) override;
  int32_t GetState() override;
  int32_t GetPosition() override;
  int32_t GetDuration() override;
  bool IsFinished() override;
  void Close() override;

  int32_t NativeWidth() const override { return nativeWidth_; }
  int32_t NativeHeight() const override { return nativeHeight_; }
  bool Loaded() const { return loaded_; }
  const std::filesystem::path& FileName() const { return fileName_; }
  int32_t DeviceVolume() const override { return deviceVolume_; }
  TVideoWindow* Window() const override;
  bool WaitPresented(int32_t timeoutMs) override;
  // Waits until the decoder of a film whose clock stands has decoded as far ahead as it may,
  // and answers the bytes of the pictures then waiting (tests; -1 after the timeout).
  int64_t WaitDecodedAhead(int32_t timeoutMs);

  // How far ahead of the clock pictures and sound are decoded: enough to ride out a slow
  // picture, few enough that the waiting pictures stay small.
  static constexpr int64_t kDecodeAheadUs = 200000;
  // The pictures decoded ahead of the clock hold at most this many bytes (and one more
  // picture): 30 of an honest film's pictures fit, a few of the largest.
  static constexpr size_t kMaxQueuedPictureBytes = size_t{64} << 20;

  // Hundredths of a decibel for a volume 0..255.
  static int32_t VolumeToHundredthsDb(int32_t volume);

 private:
  class TGraph;
  void Reset();

  TMovieOwner owner_;
  std::unique_ptr<TGraph> graph_;
  bool open_ = false;
  bool loaded_ = false;
  std::filesystem::path fileName_;
  int32_t x_ = 0, y_ = 0, width_ = 200, height_ = 200;
  int32_t volume_ = 255;
  int32_t deviceVolume_ = 0;
  int32_t nativeWidth_ = 0, nativeHeight_ = 0;
};

}  // namespace zel
