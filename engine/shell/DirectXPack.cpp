/*
 * Remembers the desktop size, picks full-screen modes by aspect ratio, and applies the windowed or
 * full-screen setting held in the system data. When full screen cannot be set, it switches to
 * windowed mode.
 */
#include "engine/shell/DirectXPack.h"

#include <cmath>

#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "platform/DisplayModes.h"

namespace zel {
namespace {
int gDesktopWidth = 800;
int gDesktopHeight = 600;
constexpr size_t kMaxModes = 511;
}  // namespace

void RecordDesktopSize(int width, int height) {
  // Rejects sizes below 320x240 or wider than 2:1 and keeps the last accepted size, which is
  // 800x600 at start.
  if (width < 320 || height < 240 || width > 2 * height) return;
  gDesktopWidth = width;
  gDesktopHeight = height;
}

void RecordedDesktopSize(int& width, int& height) {
  width = gDesktopWidth;
  height = gDesktopHeight;
}

void FindDisplayMode(IDisplayDevice& device, int& width, int& height, int aspectWidth,
                     int aspectHeight) {
  width = 0;
  height = 0;
  if (aspectWidth <= 0 || aspectHeight <= 0) return;
  // Shapes compare as width/height times 100, truncated: 800x600 gives 133, and 1920x1080 gives
  // 177.
  const int64_t target =
      static_cast<int64_t>(std::trunc(double(aspectWidth) / double(aspectHeight) * 100));
  const int screenWidth = CurrentSystemData.ScreenWidth;
  const int screenHeight = CurrentSystemData.ScreenHeight;
  // No mode of this area or more can win.
  int64_t smallest = 16777216;
  std::vector<TDisplayMode> modes = device.EnumDisplayModes();
  if (modes.size() > kMaxModes) modes.resize(kMaxModes);
  for (const TDisplayMode& m : modes) {
    if (m.Width <= 0 || m.Height <= 0) continue;  // a mode of no size is never divided by
    const int64_t shape = static_cast<int64_t>(std::trunc(double(m.Width) / double(m.Height) * 100));
    const int64_t area = int64_t(m.Width) * m.Height;
    // The smallest mode of the same shape that still covers the current screen size wins; when
    // there is none, width and height stay 0.
    if (shape == target && m.Width >= screenWidth && m.Height >= screenHeight && area < smallest) {
      smallest = area;
      width = m.Width;
      height = m.Height;
    }
  }
}

TDirectXPack::TDirectXPack(IDisplayDevice* device, TDisplay* display)
    : device_(device), display_(display) {}

bool TDirectXPack::ApplyDisplayMode() {
  // Applying stays 0 while the mode changes and OnBeforeChange runs.
  Applying = 0;
  if (OnBeforeChange) OnBeforeChange(this);
  ApplyScreenMode();
  Applying = 1;
  Changed = 1;
  // Recorded after ApplyScreenMode, so they show full screen off when it had to fall back.
  AppliedFullScreen = CurrentSystemData.Slot(ssFullScreen);
  AppliedColorMode = CurrentSystemData.Slot(ssColorMode);
  AppliedForce43AspectMode = CurrentSystemData.Slot(ssForce43AspectMode);
  if (OnAfterChange) OnAfterChange(this);
  return true;
}

bool TDirectXPack::ToggleFullScreen() {
  CurrentSystemData.Slot(ssFullScreen) ^= 1;
  return ApplyDisplayMode();
}

void TDirectXPack::ApplyScreenMode() {
  TSystemData& d = CurrentSystemData;
  // Sizes of 0 or less are as invalid as oversized ones: they would reach a division.
  ClampScreenSize(d);
  if (d.Slot(ssFullScreen) != 0) d.Slot(ssFullScreen) = 1;
  if (!device_) return;

  if (d.Slot(ssFullScreen) == 0) {
    device_->SetWindowedMode(d.ScreenWidth, d.ScreenHeight);
    return;
  }
  int width = 0;
  int height = 0;
  if (d.Slot(ssForce43AspectMode) != 0) {
    FindDisplayMode(*device_, width, height, 800, 600);
  } else {
    // The desktop's shape is tried first, then 4:3.
    FindDisplayMode(*device_, width, height, gDesktopWidth, gDesktopHeight);
    if (width == 0) FindDisplayMode(*device_, width, height, 800, 600);
  }
  bool switched = false;
  if (width > 0) {
    // Color mode 1 tries 32 and then 24 bits; any other mode tries 16 and then 15.
    const int first = d.Slot(ssColorMode) == 1 ? 32 : 16;
    const int second = d.Slot(ssColorMode) == 1 ? 24 : 15;
    int bits = device_->HasFullScreenMode(width, height, first)    ? first
               : device_->HasFullScreenMode(width, height, second) ? second
                                                                    : 0;
    switched = bits != 0 && device_->SetFullScreenMode(width, height, bits);
  }
  if (switched) return;
  if (ShowMessage) ShowMessage(MessageText("FullScreenError"), MessageText("OK"));
  // Retries in windowed mode; this recursion ends at once because full screen is now 0.
  d.Slot(ssFullScreen) = 0;
  ApplyScreenMode();
}

}  // namespace zel
