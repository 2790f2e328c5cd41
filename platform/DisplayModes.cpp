#include "platform/DisplayModes.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/Display.h"

namespace zel {

namespace {

QSize ScreenSize(QWidget* window) {
  QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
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
  if (view_) view_->SetAspect(QSize(width, height));
  window_->setMinimumSize(0, 0);
  window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window_->showFullScreen();
  return true;
}

void TScreenDisplayDevice::SetWindowedMode(int width, int height) {
  if (!window_ || width <= 0 || height <= 0) return;
  if (view_) view_->SetAspect(QSize());
  if (window_->isFullScreen()) window_->showNormal();
  window_->setFixedSize(width, height);
}

}  // namespace zel
