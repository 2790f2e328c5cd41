/*
 * A button built on the message layer: a click plays a motion, arms a short countdown and calls
 * OnClick, while the locked and checked flags choose which named motions play as the mouse enters,
 * presses and leaves. UpdateMouseMotion picks the lock, check or plain path, lock taking
 * precedence, and compares motion names in their normalised form. SaveState and LoadState append a
 * fixed block after the base class's state, so both must write and read it in the same order.
 */
#include "engine/scene/ZelButtonLib.h"

#include "base/TextRoutines.h"

namespace zel {

// Clear runs last so Checked, Locked and ClickCountdown start at 0.
TButtonLib::TButtonLib(TSound* sound) : TMessageLib(sound, nullptr) {
  PageWait = 0;
  Instant = 1;
  FadeInOnAdd = 0;
  DefaultDelay = -1;
  Clear();
}

void TButtonLib::Clear() {
  TMessageLib::Clear();
  Checked = Locked = 0;
  ClickCountdown = 0;
}

void TButtonLib::Update(int32_t kindMask, int32_t ms) {
  TMessageLib::Update(kindMask, ms);
  // Counts Update calls, not milliseconds: the 4 set by a click reaches 0 after four updates.
  if (ClickCountdown > 0) --ClickCountdown;
}

bool TButtonLib::ClickAt(int32_t kindMask, int32_t x, int32_t y) {
  // Stored before the checks, so a refused click still leaves its position for the motion code.
  S.MouseX = x;
  S.MouseY = y;
  if (!IsEnabled() || (static_cast<uint32_t>(kindMask) & S.HitMask) == 0 || Locked ||
      !HitTest(kindMask, x, y))
    return false;
  const char* motion = Checked ? "*OnCheckClick" : "*OnClick";
  if (FindMotion(motion) >= 0) PlayMotionByName(motion, true);
  ClickCountdown = 4;
  if (OnClick) OnClick(*this);
  return true;
}

void TButtonLib::SetLocked(bool flag) {
  // An unchanged state returns early, so no motion restarts and no callback fires.
  if (Locked == (flag ? 1 : 0)) return;
  Locked = flag ? 1 : 0;
  UpdateMouseMotion(0);
}

void TButtonLib::SetChecked(bool flag) {
  if (Checked == (flag ? 1 : 0)) return;
  Checked = flag ? 1 : 0;
  UpdateMouseMotion(0);
  if (Checked && OnCheck) OnCheck(*this);
  if (!Checked && OnUncheck) OnUncheck(*this);
}

// Plays the first of a and b that exists; c is played without checking.
void TButtonLib::FirstOf(std::string_view a, std::string_view b, std::string_view c) {
  for (std::string_view name : {a, b})
    if (FindMotion(name) >= 0) {
      PlayMotionByName(name, false);
      return;
    }
  PlayMotionByName(c, false);
}

// The locked and checked states share one pattern under their own prefix ("Lock", "Check").
void TButtonLib::StateMotion(std::string_view prefix, const std::string& current, bool hit,
                             bool down) {
  const std::string p(prefix);
  const std::string on = "*On" + p, lower = NormalizeName(on);
  // rfind at 0 is a prefix test: the state's own motion starts only if the current one is not
  // already a variant of it.
  if (current.rfind(lower, 0) != 0) PlayMotionByName(on, true);
  if (hit) {
    // With prefix Check and the button down this tries *OnCheckOnMouseDown, then *OnCheckOnMouse,
    // else *OnCheck.
    if (down)
      FirstOf(on + "OnMouseDown", on + "OnMouse", on);
    else
      FirstOf(on + "OnMouse", on + "OnMouse", on);
  } else if (current == lower + "onmouse" || current == lower + "onmousedown") {
    FirstOf(on + "OffMouse", on + "OffMouse", on);
  }
}

void TButtonLib::UpdateMouseMotion(uint8_t buttons) {
  const std::string current = NormalizeName(GetMotionName());
  // Read before PollMousePos, so hit tests use the previously stored position, such as one set by
  // ClickAt.
  const int32_t x = S.MouseX, y = S.MouseY;
  PollMousePos();
  const bool down = (buttons & 8) != 0;
  if (Locked) {
    StateMotion("Lock", current, HitTest(0xFFFFFF, x, y), down);
  } else if (Checked) {
    StateMotion("Check", current, HitTest(0xFFFFFF, x, y), down);
  } else {
    // Leaving the locked or checked state plays its exit motion before the base class handles
    // hover.
    if (current.rfind("*onlock", 0) == 0)
      FirstOf("*OffLock", "*OffLock", "*OffMouse");
    else if (current.rfind("*oncheck", 0) == 0)
      FirstOf("*OffCheck", "*OffCheck", "*OffMouse");
    else if (current == "*onclick")
      PlayMotionByName("*OffMouse", false);
    TImageLib::UpdateMouseMotion(buttons);
  }
}

void TButtonLib::SaveState(TStream* stream) {
  if (!stream) return;
  TMessageLib::SaveState(stream);
  // Zero-filled; byte 0 holds Checked, byte 1 Locked, bytes 2 to 5 ClickCountdown, lowest byte
  // first.
  uint8_t block[kBlockSize] = {};
  block[0] = Checked;
  block[1] = Locked;
  for (int i = 0; i < 4; ++i)
    block[2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(ClickCountdown) >> (8 * i));
  stream->Write(block, sizeof block);
}

void TButtonLib::LoadState(TStream* stream) {
  if (!stream) return;
  TMessageLib::LoadState(stream);
  uint8_t block[kBlockSize];
  // A short read leaves the flags and countdown as they were.
  if (!stream->ReadExact(block, sizeof block)) return;
  Checked = block[0] ? 1 : 0;
  Locked = block[1] ? 1 : 0;
  // Clamped to 0..4, the range ClickAt and Update keep; a value with the top bit set reads
  // negative and becomes 0.
  ClickCountdown = std::clamp(
      static_cast<int32_t>(uint32_t{block[2]} | uint32_t{block[3]} << 8 |
                           uint32_t{block[4]} << 16 | uint32_t{block[5]} << 24),
      0, 4);
}

}  // namespace zel
