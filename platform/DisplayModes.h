#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace zel {

class TFrameView;

struct TDisplayMode {
  int Width = 0;
  int Height = 0;
  int BitCount = 0;
};

// The display-mode operations of the original display component: enumerate the modes, test
// and switch to a full-screen mode, switch to a window.
class IDisplayDevice {
 public:
  virtual ~IDisplayDevice() = default;
  virtual std::vector<TDisplayMode> EnumDisplayModes() = 0;
  virtual bool HasFullScreenMode(int width, int height, int bitCount) = 0;
  virtual bool SetFullScreenMode(int width, int height, int bitCount) = 0;
  virtual void SetWindowedMode(int width, int height) = 0;
};

// The stand-in on today's desktops, where a program does not switch the monitor's mode: the
// modes offered are the screen's own size and the usual sizes that fit in it, at 32, 24, 16 and
// 15 bits; "full screen in mode W x H" is a full-screen window in which the frame is scaled to
// fit, keeping the game's own shape, and centred with black bars. Leaving it puts the window
// back where it was.
class TScreenDisplayDevice : public IDisplayDevice {
 public:
  TScreenDisplayDevice(QWidget* window, TFrameView* view) : window_(window), view_(view) {}

  std::vector<TDisplayMode> EnumDisplayModes() override;
  bool HasFullScreenMode(int width, int height, int bitCount) override;
  bool SetFullScreenMode(int width, int height, int bitCount) override;
  void SetWindowedMode(int width, int height) override;

  // The modes a screen of this size offers (the screen's own size first).
  static std::vector<TDisplayMode> ModesForScreen(int screenWidth, int screenHeight);

 private:
  QPointer<QWidget> window_;
  TFrameView* view_;
  // Where the window's client area was before full screen, and the height of its title bar.
  QPoint normalPos_;
  int titleHeight_ = 0;
  bool hasNormalPos_ = false;
};

}  // namespace zel
