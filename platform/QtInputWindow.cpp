#include "platform/QtInputWindow.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/Display.h"

namespace zel {

namespace {

struct KeyRow {
  int qt;
  int vk;
};

// The one table from Qt keys to virtual-key codes. Shifted symbols of a US keyboard name the
// key they are on.
constexpr KeyRow kKeys[] = {
    {Qt::Key_Backspace, 8},   {Qt::Key_Tab, 9},         {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},      {Qt::Key_Return, 13},     {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},      {Qt::Key_Control, 17},    {Qt::Key_Alt, 18},
    {Qt::Key_AltGr, 18},      {Qt::Key_Pause, 19},      {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},     {Qt::Key_Space, 32},      {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},   {Qt::Key_End, 35},        {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},       {Qt::Key_Up, 38},         {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},       {Qt::Key_Select, 41},     {Qt::Key_Printer, 42},
    {Qt::Key_Execute, 43},    {Qt::Key_Print, 44},      {Qt::Key_SysReq, 44},
    {Qt::Key_Insert, 45},     {Qt::Key_Delete, 46},     {Qt::Key_Help, 47},
    {Qt::Key_ParenRight, 48}, {Qt::Key_Exclam, 49},     {Qt::Key_At, 50},
    {Qt::Key_NumberSign, 51}, {Qt::Key_Dollar, 52},     {Qt::Key_Percent, 53},
    {Qt::Key_AsciiCircum, 54}, {Qt::Key_Ampersand, 55}, {Qt::Key_ParenLeft, 57},
    {Qt::Key_Meta, 91},       {Qt::Key_Super_L, 91},    {Qt::Key_Super_R, 92},
    {Qt::Key_Menu, 93},       {Qt::Key_Sleep, 95},      {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145}, {Qt::Key_Semicolon, 186}, {Qt::Key_Colon, 186},
    {Qt::Key_Equal, 187},     {Qt::Key_Comma, 188},     {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},     {Qt::Key_Underscore, 189}, {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},   {Qt::Key_Slash, 191},     {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192}, {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219}, {Qt::Key_Backslash, 220}, {Qt::Key_Bar, 220},
    {Qt::Key_yen, 220},       {Qt::Key_BracketRight, 221}, {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222}, {Qt::Key_QuoteDbl, 222},
};

// Keypad keys as Qt reports them with the keypad modifier.
constexpr KeyRow kKeypad[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107}, {Qt::Key_Minus, 109},
    {Qt::Key_Period, 110},   {Qt::Key_Comma, 110}, {Qt::Key_Slash, 111},
    {Qt::Key_Enter, 13},
};

constexpr size_t kMaxChanges = 512;

}  // namespace

int VirtualKeyFromQt(int qtKey, bool keypad, uint32_t nativeKey) {
  switch (nativeKey) {  // X keysyms of the left and right modifier keys
    case 0xffe1: return 160;
    case 0xffe2: return 161;
    case 0xffe3: return 162;
    case 0xffe4: return 163;
    case 0xffe9: return 164;
    case 0xffea: return 165;
    default: break;
  }
  if (keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
    for (const KeyRow& r : kKeypad)
      if (r.qt == qtKey) return r.vk;
  }
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 48 + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 65 + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  if (qtKey == Qt::Key_Asterisk) return 56;
  if (qtKey == Qt::Key_Plus) return 187;
  for (const KeyRow& r : kKeys)
    if (r.qt == qtKey) return r.vk;
  return 0;
}

int QtKeyFromVirtualKey(int vk) {
  if (vk >= 48 && vk <= 57) return Qt::Key_0 + (vk - 48);
  if (vk >= 65 && vk <= 90) return Qt::Key_A + (vk - 65);
  if (vk >= 112 && vk <= 135) return Qt::Key_F1 + (vk - 112);
  if (vk >= 96 && vk <= 105) return Qt::Key_0 + (vk - 96);
  switch (vk) {
    case 160: case 161: return Qt::Key_Shift;
    case 162: case 163: return Qt::Key_Control;
    case 164: case 165: return Qt::Key_Alt;
    default: break;
  }
  for (const KeyRow& r : kKeys)
    if (r.vk == vk) return r.qt;
  return 0;
}

TQtInputWindow::TQtInputWindow(QWidget* window, TFrameView* view, std::optional<bool> realPointer)
    : window_(window),
      view_(view),
      realPointer_(realPointer ? *realPointer
                               : QGuiApplication::platformName() != QLatin1String("offscreen")) {
  if (window_) window_->installEventFilter(this);
  if (view_) {
    view_->installEventFilter(this);
    view_->setMouseTracking(true);
  }
  if (window_) window_->setMouseTracking(true);
}

TQtInputWindow::~TQtInputWindow() = default;

bool TQtInputWindow::IsActive() { return window_ && window_->isActiveWindow(); }

void TQtInputWindow::ClientSize(int32_t& width, int32_t& height) {
  width = height = 0;
  if (view_ && view_->Frame()) {
    width = view_->Frame()->width();
    height = view_->Frame()->height();
  } else if (window_) {
    width = window_->width();
    height = window_->height();
  }
}

QPoint TQtInputWindow::ToClient(const QPoint& widgetPoint, QWidget* from) const {
  if (view_ && view_->Frame()) {
    const QPoint inView = from == view_ ? widgetPoint : view_->mapFrom(from, widgetPoint);
    return view_->ViewToFrame(inView);
  }
  return widgetPoint;
}

void TQtInputWindow::CursorPos(int32_t& x, int32_t& y) {
  QPoint p = lastPos_;
  if (heldPos_)
    p = *heldPos_;
  else if (!hasPos_)
    p = QPoint(0, 0);
  x = p.x();
  y = p.y();
}

void TQtInputWindow::AskPointer() {
  if (!window_ || !realPointer_) return;
  lastPos_ = ToClient(window_->mapFromGlobal(QCursor::pos()), window_);
  hasPos_ = true;
}

void TQtInputWindow::KeyboardState(uint8_t* state) {
  for (size_t i = 0; i < latched_.size(); ++i) state[i] = latched_[i];
}

uint8_t TQtInputWindow::Modifiers() {
  return static_cast<uint8_t>((latched_[16] ? 1 : 0) | (latched_[18] ? 2 : 0) | (latched_[17] ? 4 : 0));
}

void TQtInputWindow::Latch() {
  std::array<bool, 256> changed{};
  std::optional<QPoint> pos;
  while (!changes_.empty()) {
    const TKeyChange& c = changes_.front();
    // A key's second change waits for the next frame, and everything after it with it.
    if (changed[c.key]) break;
    if (latched_[c.key] != c.state) {
      latched_[c.key] = c.state;
      changed[c.key] = true;
      if (c.pos) pos = c.pos;
    }
    changes_.pop_front();
  }
  // The frame that hands over a button change sees the mouse where that change happened (a
  // release handed over a frame late is where the button came up, not where the pointer went
  // since); a frame without one, once nothing waits, sees the pointer where it is.
  if (pos)
    heldPos_ = pos;
  else if (changes_.empty())
    heldPos_.reset();
}

void TQtInputWindow::SetCursorHidden(bool hidden) {
  QWidget* target = view_ ? static_cast<QWidget*>(view_) : window_.data();
  if (!target) return;
  if (hidden)
    target->setCursor(Qt::BlankCursor);
  else
    target->unsetCursor();
}

void TQtInputWindow::SetCursorPos(int32_t x, int32_t y) {
  if (!window_) return;
  QPoint p(x, y);
  if (view_ && view_->Frame()) {
    const QRect target = view_->TargetRect();
    const double sx = double(target.width()) / std::max(view_->Frame()->width(), 1);
    const double sy = double(target.height()) / std::max(view_->Frame()->height(), 1);
    p = view_->mapToGlobal(QPoint(target.x() + int(x * sx), target.y() + int(y * sy)));
  } else {
    p = window_->mapToGlobal(p);
  }
  QCursor::setPos(p);
  hasPos_ = true;
  lastPos_ = QPoint(x, y);
}

void TQtInputWindow::SendKey(int32_t virtualKey, bool down) {
  if (!window_) return;
  const int qtKey = QtKeyFromVirtualKey(virtualKey);
  if (qtKey == 0) return;
  QCoreApplication::postEvent(
      window_, new QKeyEvent(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier));
}

void TQtInputWindow::SendWheel(int32_t delta) {
  if (OnWheel) OnWheel(delta);
}

void TQtInputWindow::SetKey(int key, bool down, std::optional<QPoint> pos) {
  if (key <= 0 || key >= 256) return;
  const std::array<uint8_t, 256> before = keys_;
  keys_[static_cast<size_t>(key)] = down ? 0x80 : 0;
  // The generic modifier follows either of its two keys.
  auto generic = [this](int g, int l, int r) {
    keys_[static_cast<size_t>(g)] = (keys_[static_cast<size_t>(l)] || keys_[static_cast<size_t>(r)]) ? 0x80 : 0;
  };
  if (key >= 160 && key <= 165) {
    generic(16, 160, 161);
    generic(17, 162, 163);
    generic(18, 164, 165);
  }
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (keys_[k] == before[k]) continue;
    // Frames that stop coming (a modal loop, a stalled engine) must not let the queue grow:
    // the oldest change is then handed over without its edge.
    if (changes_.size() >= kMaxChanges) {
      latched_[changes_.front().key] = changes_.front().state;
      changes_.pop_front();
    }
    changes_.push_back({static_cast<uint8_t>(k), keys_[k], pos});
  }
}

bool TQtInputWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* e = static_cast<QKeyEvent*>(event);
      if (e->isAutoRepeat()) break;
      const bool down = event->type() == QEvent::KeyPress;
      const int vk = VirtualKeyFromQt(e->key(), e->modifiers() & Qt::KeypadModifier,
                                      e->nativeVirtualKey());
      if (vk >= 160 && vk <= 165) {
        SetKey(vk, down);
      } else if (vk == 16 || vk == 17 || vk == 18) {
        // No side reported: the left key stands for it.
        SetKey(vk == 16 ? 160 : vk == 17 ? 162 : 164, down);
      } else {
        SetKey(vk, down);
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      const bool down = event->type() != QEvent::MouseButtonRelease;
      const int vk = e->button() == Qt::LeftButton    ? 1
                     : e->button() == Qt::RightButton ? 2
                     : e->button() == Qt::MiddleButton ? 4
                     : e->button() == Qt::XButton1    ? 5
                     : e->button() == Qt::XButton2    ? 6
                                                      : 0;
      lastPos_ = ToClient(e->position().toPoint(), widget);
      hasPos_ = true;
      SetKey(vk, down, lastPos_);
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      lastPos_ = ToClient(e->position().toPoint(), widget);
      hasPos_ = true;
      break;
    }
    case QEvent::Enter: {
      auto* e = static_cast<QEnterEvent*>(event);
      lastPos_ = ToClient(e->position().toPoint(), widget);
      hasPos_ = true;
      break;
    }
    case QEvent::Leave:
      // Outside the window no event follows the pointer: where it left to is asked once.
      if (widget == window_.data()) AskPointer();
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowUnblocked:
    case QEvent::WindowActivate:
      // The pointer may stand still while the client area moves under it, or have moved while
      // a dialog held the events.
      if (widget == window_.data()) AskPointer();
      break;
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      // A wheel event the view ignores reaches the window too: count it once.
      if (widget != (view_ ? static_cast<QWidget*>(view_) : window_.data())) break;
      if (OnWheel && e->angleDelta().y() != 0) OnWheel(e->angleDelta().y());
      break;
    }
    case QEvent::WindowDeactivate:
      // Keys released while another window has the focus are never reported: forget them.
      keys_.fill(0);
      latched_.fill(0);
      changes_.clear();
      heldPos_.reset();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace zel
