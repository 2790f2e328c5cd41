#pragma once

// The keyboard and mouse state of the game window for the scripts and the system screens,
// polled once per frame. Keys are asked for by KeyCode: bits 0-11 the key, 0x1000 Ctrl,
// 0x2000 Alt, 0x4000 Shift, bits 16-19 the query mode.

#include <array>
#include <cstdint>
#include <functional>

#include "base/StringList.h"

namespace zel {

class TInputWindow;

class TInput {
 public:
  static constexpr int32_t kKeys = 272;
  enum : int32_t {
    kmPressed = 0x00000,
    kmReleased = 0x10000,
    kmPressedOrRepeat = 0x20000,
    kmRepeat = 0x30000,
    kmHeld = 0x40000,
  };

  // The window may be null (no keys, no mouse); the clock gives milliseconds.
  TInput(TInputWindow* window, std::function<int64_t()> clock);
  ~TInput();
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;

  void Update();
  void Reset();
  void SetMouseMapping(int32_t offsetX, int32_t offsetY, float scale);
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  bool CheckKey(int32_t code) const;
  TStringList GetKeyList(int32_t mode) const;
  void SendKey(int32_t code);
  void SetMousePosition(int32_t x, int32_t y);
  void SetCursorHideTime(int32_t ms);
  void SetCursorVisible(bool visible);
  // The screen cursor back to the arrow (a dialog became active); the next poll hides it again
  // when it should be hidden.
  void ShowDefaultCursor();
  // The window's wheel events (the last of a frame wins).
  void OnWheel(int32_t delta);
  // This poll's mouse-button edges belong to a child of the window (the Flash film): the
  // engine sees no press or release of them.
  void TakeMouseButtons();
  // A child of the window (the Flash film) hides the cursor while it is over it.
  void SetChildCursorHidden(bool hidden);
  // Whether the key is down in this poll, whatever modifiers are held.
  bool KeyHeld(int32_t key) const { return key >= 0 && key < kKeys && current_[static_cast<size_t>(key)]; }

  int32_t MouseX = 0, MouseY = 0;
  int32_t WheelDelta = 0;
  // Shift 1, Alt 2, Ctrl 4, left 8, right 0x10, middle 0x20.
  uint8_t Modifiers = 0;
  int32_t PressCount = 0;
  int32_t PressX = 0, PressY = 0;
  int32_t ClickRadius = 16;
  int32_t RepeatDelay = 500;
  int32_t DeadTime = 0;
  bool CursorHidden() const { return cursorHidden_; }

 private:
  bool ModifierRule(int32_t code) const;
  bool Pressed(int32_t code) const;
  bool Released(int32_t code, bool click) const;
  bool Held(int32_t code) const;
  bool Repeating(int32_t code) const;
  bool Test(int32_t code, int32_t mode, bool click) const;
  void ReadMouse(bool active);
  void UpdateCursor();
  // The same, with the window's activity the caller has just read.
  void UpdateCursor(bool active);
  int64_t Now() const;

  TInputWindow* window_;
  std::function<int64_t()> clock_;
  std::array<uint8_t, kKeys> current_{}, previous_{};
  std::array<int64_t, kKeys> changed_{};
  int64_t now_ = 0, lastPoll_ = 0;
  int32_t received_ = 0;
  int32_t clipLeft_ = 0, clipTop_ = 0, clipRight_ = 0, clipBottom_ = 0;
  int32_t offsetX_ = 0, offsetY_ = 0;
  float scale_ = 1.0f;
  bool wasActive_ = false;
  int32_t hideTime_ = 10000;
  int64_t idle_ = 0;
  bool visible_ = true;
  bool cursorHidden_ = false;
  bool childHidden_ = false;
};

}  // namespace zel
