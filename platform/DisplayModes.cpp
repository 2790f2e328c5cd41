/*
 * Offers display modes worked out from the window's screen size, not read from the device. The
 * list holds the screen's own size first, then each listed size that fits inside it, each at 32,
 * 24, 16 and 15 bits. SetFullScreenMode only checks the request against that list and shows the
 * window full screen. Entering full screen records the windowed position and title-bar height.
 * SetWindowedMode uses them to bring the window back within the screen.
 */
#include "platform/DisplayModes.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "platform/Display.h"

namespace zel {

namespace {

QSize ScreenSize(QWidget* window) {
  QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  // Without a screen, 800 by 600 stands in.
  return screen ? screen->geometry().size() : QSize(800, 600);
}

}  // namespace

std::vector<TDisplayMode> TScreenDisplayDevice::ModesForScreen(int screenWidth, int screenHeight) {
  static const int kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                                  {1280, 720},  {1280, 800},  {1280, 960},  {1280, 1024},
                                  {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200},
                                  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440},
                                  {3840, 2160}};
  std::vector<TDisplayMode> modes;
  auto add = [&](int w, int h) {
    for (int bits : {32, 24, 16, 15}) modes.push_back({w, h, bits});
  };
  // For example, a 1920×1080 screen lists 1920×1080 first. It skips 1920×1200 (too tall) and does
  // not repeat its own size.
  if (screenWidth > 0 && screenHeight > 0) add(screenWidth, screenHeight);
  for (const auto& s : kSizes)
    if (s[0] <= screenWidth && s[1] <= screenHeight && !(s[0] == screenWidth && s[1] == screenHeight))
      add(s[0], s[1]);
  return modes;
}

std::vector<TDisplayMode> TScreenDisplayDevice::EnumDisplayModes() {
  QSize size = ScreenSize(window_);
  return ModesForScreen(size.width(), size.height());
}

bool TScreenDisplayDevice::HasFullScreenMode(int width, int height, int bitCount) {
  for (const TDisplayMode& m : EnumDisplayModes())
    if (m.Width == width && m.Height == height && m.BitCount == bitCount) return true;
  return false;
}

bool TScreenDisplayDevice::SetFullScreenMode(int width, int height, int bitCount) {
  if (!window_ || !HasFullScreenMode(width, height, bitCount)) return false;
  if (!window_->isFullScreen()) {
    normalPos_ = window_->geometry().topLeft();
    // The gap between the client area's top and the frame's top, kept so the title bar can be kept
    // on screen later.
    titleHeight_ = std::max(0, window_->geometry().top() - window_->frameGeometry().top());
    hasNormalPos_ = true;
  }
  // Lifts the fixed size that SetWindowedMode sets; otherwise the window could not grow to full
  // screen.
  window_->setMinimumSize(0, 0);
  window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window_->showFullScreen();
  return true;
}

void TScreenDisplayDevice::SetWindowedMode(int width, int height) {
  if (!window_ || width <= 0 || height <= 0) return;
  const bool leaving = window_->isFullScreen();
  if (leaving) window_->showNormal();
  window_->setFixedSize(width, height);
  if (leaving && hasNormalPos_) {
    // Back where it was, its title bar on the screen (the screen may have changed meanwhile).
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    QPoint pos = normalPos_;
    if (screen) {
      const QRect area = screen->availableGeometry();
      // Enough of the title bar stays on the screen to take hold of it.
      constexpr int kGrip = 100;
      // For example, with the area starting at 0 and width 640, x may go down to -540, leaving 100
      // pixels showing. Its upper bound keeps 100 pixels from the right edge.
      pos.setX(std::clamp(pos.x(), area.left() - width + kGrip, std::max(area.left(), area.right() - kGrip)));
      pos.setY(std::clamp(pos.y(), area.top() + titleHeight_,
                          std::max(area.top() + titleHeight_, area.bottom() - kGrip / 2)));
    }
    window_->setGeometry(QRect(pos, QSize(width, height)));
  }
}

}  // namespace zel
