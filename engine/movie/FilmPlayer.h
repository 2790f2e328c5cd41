#pragma once

// What the engine asks of one film's player: open, play, pause, stop, place, size, volume,
// seek and state. The player that decodes films lives in the media library, which the engine
// binds when a game first opens a film (MediaModule.h); tests may put in a player of their own.
// Positions are milliseconds from the film's start.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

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

class TFilmPlayer {
 public:
  // Each side of the window is capped; 0 or less shows nothing.
  static constexpr int32_t kMaxSide = 8192;

  virtual ~TFilmPlayer() = default;

  // 1 when the file exists and was taken (a file that is no film gives a film that never
  // plays), 0 when it does not exist.
  virtual int32_t Open(const std::filesystem::path& file) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void SetPosition(int32_t x, int32_t y) = 0;
  virtual void SetSize(int32_t width, int32_t height) = 0;
  virtual void SetVolume(int32_t volume) = 0;
  virtual void Seek(int32_t ms) = 0;
  // 0 nothing loaded, stopped or finished; 1 paused; 2 running.
  virtual int32_t GetState() = 0;
  virtual int32_t GetPosition() = 0;
  virtual int32_t GetDuration() = 0;
  virtual bool IsFinished() = 0;
  virtual void Close() = 0;

  // The native picture size (0 x 0 for a file that is no film).
  virtual int32_t NativeWidth() const = 0;
  virtual int32_t NativeHeight() const = 0;
  // The volume the sound plays at, in hundredths of a decibel (−10000 .. 0).
  virtual int32_t DeviceVolume() const = 0;
  // The window the pictures show in (null before a film is opened or without a maker).
  virtual TVideoWindow* Window() const = 0;
  // Waits until the decoder has shown the picture due at the current position (tests and
  // benchmarks; false after the timeout).
  virtual bool WaitPresented(int32_t timeoutMs) = 0;
};

}  // namespace zel
