#pragma once

// The button: a text window whose caption is shown at once, with a click, a check and a lock
// state. Every visual state is a motion of its animation, chosen by name with short fallbacks.

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/scene/ZelMessageLib.h"

namespace zel {

class TButtonLib : public TMessageLib {
 public:
  static constexpr size_t kBlockSize = 132;

  explicit TButtonLib(TSound* sound);

  void UpdateMouseMotion(uint8_t buttons) override;
  void Clear() override;
  void Update(int32_t kindMask, int32_t ms) override;

  bool ClickAt(int32_t kindMask, int32_t x, int32_t y);
  void SetChecked(bool flag);
  void SetLocked(bool flag);

  void SaveState(TStream* stream);
  void LoadState(TStream* stream);

  std::function<void(TButtonLib&)> OnCheck, OnUncheck, OnClick;

  uint8_t Checked = 0;
  uint8_t Locked = 0;
  int32_t ClickCountdown = 0;  // 4 after a click, down by one per update

 private:
  void FirstOf(std::string_view a, std::string_view b, std::string_view c);
  void StateMotion(std::string_view prefix, const std::string& current, bool hit, bool down);
};

}  // namespace zel
