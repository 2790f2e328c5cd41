/*
 * Turns the game window's keyboard, mouse and wheel into per-frame key states that scripts query
 * by key code. Update must run once per poll before any query: it moves current_ into previous_,
 * rebuilds current_ from the window, and stamps changed_. Pressed, Released, Held and Repeating
 * compare those two arrays under ModifierRule, and CheckKey and GetKeyList pick one of them by the
 * mode bits. Mouse movement and poll time drive idle_, which UpdateCursor uses to hide the cursor.
 */
#include "engine/input/InputDevice.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/Numbers.h"
#include "platform/InputWindow.h"

namespace zel {

namespace {
// Milliseconds after each Reset during which Update reads no keys, wheel or modifiers; the mouse
// is still read.
constexpr int32_t kDeadTime = 250;
// Codes 16..18 and 160..165 count as modifier keys, which ModifierRule lets match with no modifier
// bits in the query.
bool IsModifierKey(int32_t k) { return (k >= 16 && k <= 18) || (k >= 160 && k <= 165); }
}  // namespace

TInput::TInput(TInputWindow* window, std::function<int64_t()> clock)
    : window_(window), clock_(std::move(clock)) {
  // The destructor clears this hook again, so the window never calls into a destroyed object.
  if (window_) window_->OnWheel = [this](int32_t delta) { OnWheel(delta); };
  Reset();
}

TInput::~TInput() {
  if (window_) window_->OnWheel = nullptr;
}

// Masking to 31 bits keeps times non-negative; if the clock wraps, the negative step is counted as
// no time passing.
int64_t TInput::Now() const { return clock_() & 0x7FFFFFFF; }

void TInput::Reset() {
  lastPoll_ = now_ = Now();
  int32_t w = 0, h = 0;
  if (window_) window_->ClientSize(w, h);
  MouseX = w / 2;
  MouseY = h / 2;
  PressX = MouseX;
  PressY = MouseY;
  PressCount = 0;
  Modifiers = 0;
  current_.fill(0);
  previous_.fill(0);
  // Repeat delays count from the reset for every key.
  changed_.fill(now_);
  DeadTime = kDeadTime;
}

void TInput::SetMouseMapping(int32_t offsetX, int32_t offsetY, float scale) {
  offsetX_ = offsetX;
  offsetY_ = offsetY;
  // ReadMouse divides by the scale, so a zero or negative scale is replaced by 1.
  scale_ = scale > 0 ? scale : 1.0f;
}

// The clip only applies when right > left and bottom > top, so the all-zero default disables it.
void TInput::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  clipLeft_ = left;
  clipTop_ = top;
  clipRight_ = right;
  clipBottom_ = bottom;
}

void TInput::OnWheel(int32_t delta) {
  // Only the last delta before a poll is kept, and none while the window is inactive.
  if (window_ && window_->IsActive()) received_ = delta;
}

void TInput::Update() {
  if (window_) window_->Latch();
  const bool active = window_ && window_->IsActive();
  // Regaining activity runs Reset, which also restarts DeadTime.
  if (active && !wasActive_) Reset();
  wasActive_ = active;
  now_ = Now();
  previous_ = current_;
  // Rebuilt from nothing each poll, so during DeadTime every key reads as up.
  current_.fill(0);
  const int64_t step = now_ - lastPoll_;
  // idle_ stops at hideTime_, e.g. 10000 ms of polls without mouse movement.
  idle_ = std::min<int64_t>(idle_ + std::max<int64_t>(step, 0), hideTime_);
  UpdateCursor(active);
  // With DeadTime 250 and 100 ms polls, it goes 150, 50, 0, and keys are read from the third poll.
  if (step > 0) DeadTime = static_cast<int32_t>(std::max<int64_t>(DeadTime - step, 0));
  ReadMouse(active);
  if (DeadTime == 0) {
    // A wheel turn sets 240 (up) or 241 (down) for one poll, so it answers Pressed like a key.
    if (received_ > 0) current_[240] = 1;
    if (received_ < 0) current_[241] = 1;
    WheelDelta = received_;
    received_ = 0;
    if (active) {
      uint8_t state[256] = {};
      window_->KeyboardState(state);
      // Only codes 0..183 are read, 20..26 excepted; a key is down when its state byte has the
      // high bit set.
      for (int32_t k = 0; k <= 183; ++k)
        if ((k <= 19 || k >= 27) && (state[k] & 0x80)) current_[static_cast<size_t>(k)] = 1;
    }
    // A key held across both polls keeps the stamp of its press, which Repeating measures
    // RepeatDelay from.
    for (int32_t k = 0; k < kKeys; ++k)
      if (!(previous_[static_cast<size_t>(k)] && current_[static_cast<size_t>(k)]))
        changed_[static_cast<size_t>(k)] = now_;
    const uint8_t held = active ? window_->Modifiers() : 0;
    // The window's modifier bits 0-2 are kept, and buttons 1, 2 and 4 add 8, 0x10 and 0x20.
    Modifiers = static_cast<uint8_t>((held & 7) | (current_[1] ? 8 : 0) | (current_[2] ? 0x10 : 0) |
                                     (current_[4] ? 0x20 : 0));
    // Released(code, true) measures its click distance from this press position.
    if (Pressed(1) || Pressed(2) || Pressed(4)) {
      PressX = MouseX;
      PressY = MouseY;
      ++PressCount;
    }
  }
  lastPoll_ = now_;
}

void TInput::TakeMouseButtons() {
  // Copying this poll's button states into previous_ leaves no edge for Pressed or Released to
  // see.
  for (size_t k : {size_t{1}, size_t{2}, size_t{4}}) previous_[k] = current_[k];
}

void TInput::ReadMouse(bool active) {
  if (!active) return;
  int32_t wx = 0, wy = 0, w = 0, h = 0;
  window_->CursorPos(wx, wy);
  window_->ClientSize(w, h);
  // The position is clamped into the client area, then into the clip rect, whose right and bottom
  // edges are exclusive.
  wx = std::clamp(wx, 0, std::max(w - 1, 0));
  wy = std::clamp(wy, 0, std::max(h - 1, 0));
  if (clipRight_ > clipLeft_ && clipBottom_ > clipTop_) {
    wx = std::clamp(wx, clipLeft_, clipRight_ - 1);
    wy = std::clamp(wy, clipTop_, clipBottom_ - 1);
  }
  // With scale 2 and offset 0, a window x of 300 gives 150.
  const int32_t x = static_cast<int32_t>(RoundHalfEven(wx * (1.0 / scale_) + offsetX_));
  const int32_t y = static_cast<int32_t>(RoundHalfEven(wy * (1.0 / scale_) + offsetY_));
  if (x != MouseX || y != MouseY) {
    idle_ = 0;
    MouseX = x;
    MouseY = y;
    UpdateCursor(active);
  }
}

void TInput::UpdateCursor() { UpdateCursor(window_ && window_->IsActive()); }

void TInput::UpdateCursor(bool active) {
  // Hidden only while active and either turned off, hidden by a child, or idle for hideTime_; a
  // hideTime_ of 0 never hides for idleness.
  const bool hidden = active && (!visible_ || childHidden_ || (hideTime_ > 0 && idle_ >= hideTime_));
  if (hidden == cursorHidden_) return;
  cursorHidden_ = hidden;
  if (window_) window_->SetCursorHidden(hidden);
}

void TInput::SetCursorHideTime(int32_t ms) {
  if (ms == hideTime_) return;
  hideTime_ = std::max(ms, 0);
  idle_ = std::min<int64_t>(idle_, hideTime_);
  UpdateCursor();
}

void TInput::SetCursorVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // Restarting the idle count keeps the cursor from vanishing right after it is shown.
  if (visible) idle_ = 0;
  UpdateCursor();
}

void TInput::SetChildCursorHidden(bool hidden) {
  if (hidden == childHidden_) return;
  childHidden_ = hidden;
  UpdateCursor();
}

void TInput::ShowDefaultCursor() {
  // visible_ and the other flags are left alone, so the next UpdateCursor hides the cursor again
  // if it should be hidden.
  cursorHidden_ = false;
  if (window_) window_->SetCursorHidden(false);
}

// The query's Ctrl, Alt and Shift bits must equal the held ones exactly, e.g. 0x1041 passes only
// with Ctrl alone held.
bool TInput::ModifierRule(int32_t code) const {
  const int32_t bits = code & 0x7000;
  if (IsModifierKey(code & 0xFFF) && bits == 0) return true;
  const int32_t held = ((Modifiers & 4) ? 0x1000 : 0) | ((Modifiers & 2) ? 0x2000 : 0) |
                       ((Modifiers & 1) ? 0x4000 : 0);
  return bits == held;
}

bool TInput::Pressed(int32_t code) const {
  const size_t k = static_cast<size_t>(code & 0xFFF);
  return k < kKeys && ModifierRule(code) && !previous_[k] && current_[k];
}

bool TInput::Released(int32_t code, bool click) const {
  const int32_t key = code & 0xFFF;
  const size_t k = static_cast<size_t>(key);
  if (k >= kKeys || !ModifierRule(code) || !previous_[k] || current_[k]) return false;
  // For example, with radius 16 and a press at x 100, a release at 115 counts as a click and one
  // at 116 does not.
  if (click && (key == 1 || key == 2 || key == 4))
    return std::abs(PressX - MouseX) < ClickRadius && std::abs(PressY - MouseY) < ClickRadius;
  return true;
}

bool TInput::Held(int32_t code) const {
  const size_t k = static_cast<size_t>(code & 0xFFF);
  return k < kKeys && ModifierRule(code) && current_[k];
}

bool TInput::Repeating(int32_t code) const {
  // True on every poll once the key has been held RepeatDelay ms since its press.
  return Held(code) && now_ >= changed_[static_cast<size_t>(code & 0xFFF)] + RepeatDelay;
}

bool TInput::Test(int32_t code, int32_t mode, bool click) const {
  switch (mode) {
    case kmPressed: return Pressed(code);
    case kmReleased: return Released(code, click);
    case kmPressedOrRepeat: return Pressed(code) || Repeating(code);
    case kmRepeat: return Repeating(code);
    case kmHeld: return Held(code);
    default: return false;
  }
}

bool TInput::CheckKey(int32_t code) const {
  if ((code & 0xFFF) >= kKeys) return false;
  // Key and modifier bits go on as the code, bits 16-19 as the mode, with the click test on.
  return Test(code & 0xFFFF, code & 0xF0000, true);
}

TStringList TInput::GetKeyList(int32_t mode) const {
  TStringList list;
  const bool shift = Held(16), alt = Held(18), ctrl = Held(17);
  const int32_t mods = (shift ? 0x4000 : 0) | (alt ? 0x2000 : 0) | (ctrl ? 0x1000 : 0) | (mode & 0xF0000);
  for (int32_t k = 0; k < kKeys; ++k) {
    if (k >= 16 && k <= 18) continue;
    if (Test(k, mode & 0xF0000, false)) list.Add(std::to_string(k | mods));
  }
  // When nothing else qualifies, held modifiers are listed by their own codes.
  if (list.Count() == 0) {
    if (shift) list.Add("16");
    if (alt) list.Add("18");
    if (ctrl) list.Add("17");
  }
  return list;
}

void TInput::SendKey(int32_t code) {
  if (!window_) return;
  const int32_t key = code & 0xFFF, mode = code & 0xF0000;
  const bool ctrl = code & 0x1000, alt = code & 0x2000, shift = code & 0x4000;
  if (ctrl) window_->SendKey(17, true);
  if (alt) window_->SendKey(18, true);
  if (shift) window_->SendKey(16, true);
  // The wheel codes send one wheel step instead of a key.
  if (key == 240) {
    window_->SendWheel(1);
  } else if (key == 241) {
    window_->SendWheel(-1);
  } else if (mode == kmPressed) {
    window_->SendKey(key, true);
  } else if (mode == kmReleased) {
    window_->SendKey(key, false);
  } else if (mode == kmPressedOrRepeat || mode == kmRepeat || mode == kmHeld) {
    window_->SendKey(key, true);
    window_->SendKey(key, false);
  }
  // Synthetic modifiers are let go again, so they never stay held.
  if (shift) window_->SendKey(16, false);
  if (alt) window_->SendKey(18, false);
  if (ctrl) window_->SendKey(17, false);
}

void TInput::SetMousePosition(int32_t x, int32_t y) {
  if (!window_) return;
  int32_t wx = static_cast<int32_t>(RoundHalfEven(x * scale_ - offsetX_));
  int32_t wy = static_cast<int32_t>(RoundHalfEven(y * scale_ - offsetY_));
  if (clipRight_ > clipLeft_ && clipBottom_ > clipTop_) {
    // For a clip of 0..640 the x range is 1..639; max keeps the range valid when the rect is
    // narrow.
    wx = std::clamp(wx, clipLeft_ + 1, std::max(clipRight_ - 1, clipLeft_ + 1));
    wy = std::clamp(wy, clipTop_ + 1, std::max(clipBottom_ - 1, clipTop_ + 1));
  }
  window_->SetCursorPos(wx, wy);
}

}  // namespace zel
