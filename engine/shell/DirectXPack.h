#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zel {

class IDisplayDevice;
class TDisplay;

// The display-mode holder: applies the display settings (windowed at the game's screen size,
// or full screen in a mode matching the desktop's shape or 4:3) and tells the controller before
// and after every change.
class TDirectXPack {
 public:
  TDirectXPack(IDisplayDevice* device, TDisplay* display);

  // Applies the current settings; always true.
  bool ApplyDisplayMode();
  // "FullScreen" := "FullScreen" XOR 1, then ApplyDisplayMode.
  bool ToggleFullScreen();

  TDisplay* Display() const { return display_; }
  IDisplayDevice* Device() const { return device_; }

  // The settings in effect after the last change.
  int32_t AppliedForce43AspectMode = 0;
  int32_t AppliedFullScreen = 0;
  int32_t AppliedColorMode = 0;
  std::function<void(TDirectXPack*)> OnBeforeChange;
  std::function<void(TDirectXPack*)> OnAfterChange;
  uint8_t Applying = 0;  // 0 while a change is being applied, 1 after
  uint8_t Changed = 0;   // set by every change; its readers clear it
  // The "FullScreenError" message (the dialog, or a fake in tests).
  std::function<void(const std::string& text, const std::string& caption)> ShowMessage;

 private:
  void ApplyScreenMode();

  IDisplayDevice* device_;
  TDisplay* display_;
};

// Remembers the desktop size the full-screen shape is matched against; ignored for a width
// below 320, a height below 240 or a width more than twice the height.
void RecordDesktopSize(int width, int height);
void RecordedDesktopSize(int& width, int& height);

// The smallest offered mode of the aspect's shape that holds the game screen, or 0 x 0.
void FindDisplayMode(IDisplayDevice& device, int& width, int& height, int aspectWidth,
                     int aspectHeight);

}  // namespace zel
