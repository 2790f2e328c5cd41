#pragma once

// The engine's one Flash player: finds the film below the data folder's "movie\" folder,
// places the control in game coordinates, converts variables and commands to the engine's
// text, and keeps the state a save game records.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/movie/FlashPlayer.h"

namespace zel {

class TStream;

// The saved state: 2198 bytes, little-endian, written and read field by field.
struct FlashStateRecord {
  static constexpr size_t kSize = 2198;
  static constexpr size_t kMaxName = 127;
  uint8_t State = 0;  // 0 nothing loaded, 1 loaded and stopped, 2 playing
  std::string Name;   // up to 127 bytes
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  int32_t Frame = 0;

  void Write(TStream& stream) const;
  // False (record unchanged) when fewer than kSize bytes are left.
  bool Read(TStream& stream);
};

class TZelFlashLib {
 public:
  TZelFlashLib();
  virtual ~TZelFlashLib();
  TZelFlashLib(const TZelFlashLib&) = delete;
  TZelFlashLib& operator=(const TZelFlashLib&) = delete;

  virtual void Reset();
  // 1 when the film's file exists below "movie\" (even when it cannot be read), else 0.
  int32_t Open(const std::string& name);
  void Play();
  void Pause();
  void SetPosition(int32_t x, int32_t y);
  void SetSize(int32_t width, int32_t height);
  void GotoFrame(int32_t frame);
  int32_t GetCurrentFrame() const;
  int32_t GetTotalFrames() const;
  int32_t GetState() const;
  // In the engine's text; cut at 65,535 bytes.
  std::string GetVariable(const std::string& name);
  void SetVariable(const std::string& name, const std::string& value);
  void SaveState(TStream& stream);
  void LoadState(TStream& stream);

  // The control's place in the window: the game position plus half the difference between
  // the render target and the game screen.
  int32_t ControlLeft() const;
  int32_t ControlTop() const;

  // Film text (UTF-8 from version 6 on) to the engine's text and back.
  std::string FromFilm(const std::string& text) const;
  std::string ToFilm(const std::string& text) const;

  // The host's hooks: the render target's size, and the FSCommand event (engine text).
  std::function<void(int32_t& width, int32_t& height)> RenderTargetSize;
  std::function<void(const std::string& command, const std::string& arguments)> OnFSCommand;

  FlashStateRecord Record;
  TFlashPlayer Player;

 private:
  int32_t GameWidth() const;
  int32_t GameHeight() const;
};

}  // namespace zel
