#pragma once

// What the keyboard and mouse input asks of the game window. Key numbers are the virtual-key
// codes the scripts use (1, 2, 4 the mouse buttons; 16-18 Shift, Ctrl, Alt; 160-165 their left
// and right keys); positions are in pixels of the window's client area.

#include <cstdint>
#include <functional>

namespace zel {

class TInputWindow {
 public:
  virtual ~TInputWindow() = default;
  virtual bool IsActive() = 0;
  // Called once a frame before the state below is read: hands the frame the presses and
  // releases that came since the last call, in order, each key changing at most once, so a
  // press and release between two frames is seen as a press and then a release.
  virtual void Latch() {}
  virtual void ClientSize(int32_t& width, int32_t& height) = 0;
  virtual void CursorPos(int32_t& x, int32_t& y) = 0;
  // 256 bytes, the high bit set for each key down.
  virtual void KeyboardState(uint8_t* state) = 0;
  // Shift 1, Alt 2, Ctrl 4 held now.
  virtual uint8_t Modifiers() = 0;
  virtual void SetCursorHidden(bool hidden) = 0;
  virtual void SetCursorPos(int32_t x, int32_t y) = 0;
  // Synthetic input, delivered to this window only.
  virtual void SendKey(int32_t virtualKey, bool down) = 0;
  virtual void SendWheel(int32_t delta) = 0;

  // Set by the input: called with each wheel event's delta (120 a notch).
  std::function<void(int32_t delta)> OnWheel;
};

}  // namespace zel
