/*
 * Stands in for the platform window in input tests. TInput reads the public fields through the
 * overrides, and the test sets those fields directly or through Down and Up. The test then reads
 * back `hidden`, the cursor position and `sent` to see what TInput did.
 */
#pragma once

// A game window whose keys, buttons, cursor and focus the test sets.

#include <utility>
#include <vector>

#include "platform/InputWindow.h"

namespace zel::test {

class TFakeWindow : public TInputWindow {
 public:
  bool active = true;
  int32_t w = 800, h = 600, x = 400, y = 300;
  uint8_t keys[256] = {};
  bool hidden = false;
  std::vector<std::pair<int32_t, bool>> sent;

  bool IsActive() override { return active; }
  void ClientSize(int32_t& width, int32_t& height) override { width = w, height = h; }
  void CursorPos(int32_t& cx, int32_t& cy) override { cx = x, cy = y; }
  void KeyboardState(uint8_t* state) override {
    for (int i = 0; i < 256; ++i) state[i] = keys[i];
  }
  // Bit 1 comes from key 16, bit 2 from key 18 and bit 4 from key 17; with 16 and 17 held the
  // result is 5.
  uint8_t Modifiers() override {
    return static_cast<uint8_t>((keys[16] ? 1 : 0) | (keys[18] ? 2 : 0) | (keys[17] ? 4 : 0));
  }
  void SetCursorHidden(bool h2) override { hidden = h2; }
  void SetCursorPos(int32_t cx, int32_t cy) override { x = cx, y = cy; }
  void SendKey(int32_t vk, bool down) override { sent.push_back({vk, down}); }
  // Wheel motion is recorded as a key-down of 240 for a positive delta and 241 otherwise.
  void SendWheel(int32_t delta) override { sent.push_back({delta > 0 ? 240 : 241, true}); }
  void Down(int k) { keys[k] = 0x80; }
  void Up(int k) { keys[k] = 0; }
};

}  // namespace zel::test
