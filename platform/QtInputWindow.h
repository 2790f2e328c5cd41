#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <deque>
#include <optional>

#include "platform/InputWindow.h"

namespace zel {

class TFrameView;

// The virtual-key code of a Qt key (0 for keys without one). nativeKey is the X keysym when the
// platform gives one; it tells left from right Shift, Ctrl and Alt.
int VirtualKeyFromQt(int qtKey, bool keypad, uint32_t nativeKey = 0);
// The Qt key that stands for a virtual-key code in synthetic events (0 for none).
int QtKeyFromVirtualKey(int virtualKey);

// The keyboard and mouse of the game window, as its events report them: only events sent to
// this window count.
class TQtInputWindow : public QObject, public TInputWindow {
 public:
  // The view is the client area (the frame, which may be scaled); null means the window.
  // realPointer: whether the platform has a pointer outside the window's events to ask for
  // (not so on the offscreen platform); by default, what the platform is.
  TQtInputWindow(QWidget* window, TFrameView* view, std::optional<bool> realPointer = std::nullopt);
  ~TQtInputWindow() override;

  bool IsActive() override;
  void ClientSize(int32_t& width, int32_t& height) override;
  void CursorPos(int32_t& x, int32_t& y) override;
  void KeyboardState(uint8_t* state) override;
  uint8_t Modifiers() override;
  void SetCursorHidden(bool hidden) override;
  void SetCursorPos(int32_t x, int32_t y) override;
  void SendKey(int32_t virtualKey, bool down) override;
  void SendWheel(int32_t delta) override;
  void Latch() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TKeyChange {
    uint8_t key;
    uint8_t state;
    std::optional<QPoint> pos;  // where a mouse button changed
  };
  void SetKey(int key, bool down, std::optional<QPoint> pos = std::nullopt);
  QPoint ToClient(const QPoint& widgetPoint, QWidget* from) const;
  // Asks the window system where the pointer is: a round trip to the X server, so only when
  // events cannot tell (the pointer left the window, the window moved or was blocked).
  void AskPointer();

  QPointer<QWidget> window_;
  TFrameView* view_;
  // keys_ as the events left them; latched_ as the frames see them, one change behind another
  // in changes_.
  std::array<uint8_t, 256> keys_{};
  std::array<uint8_t, 256> latched_{};
  std::deque<TKeyChange> changes_;
  // In the frame that hands over a button change, and while later changes wait, the mouse stays
  // where the last button change handed over happened.
  std::optional<QPoint> heldPos_;
  QPoint lastPos_;
  bool hasPos_ = false;
  // The pointer comes from the window's events; on the offscreen platform there is no other
  // pointer, and the last position set stands in. The platform is chosen once, before any window.
  const bool realPointer_;
};

}  // namespace zel
