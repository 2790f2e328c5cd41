#pragma once

// One film played in a window of the game window: decoding on a thread of its own, pictures
// converted to the window's size as they fall due, sound through a voice of the sound device.
// Positions are milliseconds from the film's start; the clock is the steady clock, so a film
// keeps time without a sound card.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zel {

class TSoundDevice;
class TVideoWindow;

// What a film is shown through: a maker of its window (null gives a film without pictures) and
// the sound device (null: silent).
struct TMovieOwner {
  std::function<std::unique_ptr<TVideoWindow>()> MakeWindow;
  TSoundDevice* Sound = nullptr;
  // The render target's size in pixels (the frame the window is placed in).
  std::function<void(int32_t& width, int32_t& height)> RenderTargetSize;
};

class TDirectShowPlayer {
 public:
  explicit TDirectShowPlayer(TMovieOwner owner);
  virtual ~TDirectShowPlayer();
  TDirectShowPlayer(const TDirectShowPlayer&) = delete;
  TDirectShowPlayer& operator=(const TDirectShowPlayer&) = delete;

  // 1 when the file exists and was taken (a file that is no film gives a film that never
  // plays), 0 when it does not exist.
  virtual int32_t Open(const std::filesystem::path& file);
  virtual void Play();
  virtual void Pause();
  virtual void Stop();
  virtual void SetPosition(int32_t x, int32_t y);
  virtual void SetSize(int32_t width, int32_t height);
  virtual void SetVolume(int32_t volume);
  virtual void Seek(int32_t ms);
  // 0 nothing loaded, stopped or finished; 1 paused; 2 running.
  virtual int32_t GetState();
  virtual int32_t GetPosition();
  virtual int32_t GetDuration();
  virtual bool IsFinished();
  virtual void Close();

  // The native picture size (0 x 0 for a file that is no film).
  int32_t NativeWidth() const { return nativeWidth_; }
  int32_t NativeHeight() const { return nativeHeight_; }
  bool Loaded() const { return loaded_; }
  const std::filesystem::path& FileName() const { return fileName_; }
  // The volume the sound plays at, in hundredths of a decibel (−10000 .. 0).
  int32_t DeviceVolume() const { return deviceVolume_; }
  // The window the pictures show in (null before a film is opened or without a maker).
  TVideoWindow* Window() const;
  // Waits until the decoder has shown the picture due at the current position (tests and
  // benchmarks; false after the timeout).
  bool WaitPresented(int32_t timeoutMs);

  // Each side of the window is capped; 0 or less shows nothing.
  static constexpr int32_t kMaxSide = 8192;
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
