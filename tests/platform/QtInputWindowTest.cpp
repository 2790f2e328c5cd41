#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QWidget>
#include <QWheelEvent>

#include "platform/QtInputWindow.h"

namespace zel {
namespace {

TEST(QtInputWindow, KeyTable) {
  struct Case {
    int qt;
    bool keypad;
    uint32_t native;
    int vk;
  } cases[] = {
      {Qt::Key_A, false, 0, 65},          {Qt::Key_Z, false, 0, 90},
      {Qt::Key_5, false, 0, 53},          {Qt::Key_5, true, 0, 101},
      {Qt::Key_Exclam, false, 0, 49},     {Qt::Key_Return, false, 0, 13},
      {Qt::Key_Escape, false, 0, 27},     {Qt::Key_Space, false, 0, 32},
      {Qt::Key_Left, false, 0, 37},       {Qt::Key_Down, false, 0, 40},
      {Qt::Key_F1, false, 0, 112},        {Qt::Key_F10, false, 0, 121},
      {Qt::Key_Shift, false, 0xffe2, 161}, {Qt::Key_Control, false, 0xffe3, 162},
      {Qt::Key_Shift, false, 0, 16},      {Qt::Key_Plus, true, 0, 107},
      {Qt::Key_Comma, false, 0, 188},     {Qt::Key_unknown, false, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VirtualKeyFromQt(c.qt, c.keypad, c.native), c.vk) << std::hex << c.qt;
  EXPECT_EQ(QtKeyFromVirtualKey(65), Qt::Key_A);
  EXPECT_EQ(QtKeyFromVirtualKey(13), Qt::Key_Return);
  EXPECT_EQ(QtKeyFromVirtualKey(3000), 0);
}

TEST(QtInputWindow, EventsOfItsWindowMakeTheState) {
  QWidget window;
  window.resize(320, 240);
  TQtInputWindow input(&window, nullptr);
  uint8_t state[256];

  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(&window, &press);
  input.Latch();
  input.KeyboardState(state);
  EXPECT_EQ(state[65], 0x80);
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(&window, &repeat);  // auto-repeat releases do not count
  input.Latch();
  input.KeyboardState(state);
  EXPECT_EQ(state[65], 0x80);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(&window, &release);
  input.Latch();
  input.KeyboardState(state);
  EXPECT_EQ(state[65], 0);

  QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(&window, &shift);
  input.Latch();
  input.KeyboardState(state);
  EXPECT_EQ(state[16], 0x80);
  EXPECT_EQ(state[160], 0x80);
  EXPECT_EQ(input.Modifiers(), 1);

  QMouseEvent down(QEvent::MouseButtonPress, QPointF(30, 40), QPointF(30, 40), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &down);
  input.Latch();
  input.KeyboardState(state);
  EXPECT_EQ(state[1], 0x80);
  int32_t x = 0, y = 0;
  input.CursorPos(x, y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);

  int32_t wheel = 0;
  input.OnWheel = [&wheel](int32_t d) { wheel = d; };
  QWheelEvent turn(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&window, &turn);
  EXPECT_EQ(wheel, 120);

  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(&window, &deactivate);  // keys let go elsewhere are forgotten
  input.Latch();
  input.KeyboardState(state);
  EXPECT_EQ(state[1], 0);
  EXPECT_EQ(state[16], 0);
}

// Changes between two frames reach the frames one by one, in order; a frame that never comes
// does not let them pile up without end.
TEST(QtInputWindow, ChangesBetweenFramesAreHandedOverInOrder) {
  QWidget window;
  window.resize(320, 240);
  TQtInputWindow input(&window, nullptr);
  auto key = [&window](QEvent::Type type, int qtKey) {
    QKeyEvent e(type, qtKey, Qt::NoModifier);
    QApplication::sendEvent(&window, &e);
  };
  auto frame = [&input](int vk) {
    uint8_t state[256];
    input.Latch();
    input.KeyboardState(state);
    return state[vk];
  };
  key(QEvent::KeyPress, Qt::Key_A);
  key(QEvent::KeyRelease, Qt::Key_A);
  key(QEvent::KeyPress, Qt::Key_A);
  key(QEvent::KeyRelease, Qt::Key_A);
  for (int want : {0x80, 0, 0x80, 0, 0}) EXPECT_EQ(frame(65), want);

  // A click whose button went down and up elsewhere, the pointer moving on before the next
  // frame: the frame of each change sees the mouse where that change happened, and the frame
  // after them where the pointer is.
  auto mouse = [&window](QEvent::Type type, int x) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(x, 10), QPointF(x, 10), button,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &e);
  };
  mouse(QEvent::MouseButtonPress, 20);
  mouse(QEvent::MouseButtonRelease, 90);
  mouse(QEvent::MouseMove, 150);
  int32_t x = 0, y = 0;
  EXPECT_EQ(frame(1), 0x80);
  input.CursorPos(x, y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(frame(1), 0);
  input.CursorPos(x, y);
  EXPECT_EQ(x, 90) << "where the button came up";
  EXPECT_EQ(frame(1), 0);
  input.CursorPos(x, y);
  EXPECT_EQ(x, 150);

  for (int i = 0; i < 5000; ++i) {
    key(QEvent::KeyPress, Qt::Key_B);
    key(QEvent::KeyRelease, Qt::Key_B);
  }
  int frames = 0, still = 0;
  for (; frames < 20000 && still < 2; ++frames) still = frame(66) == 0 ? still + 1 : 0;
  EXPECT_LT(frames, 1000) << "the waiting changes have a bound";
  EXPECT_EQ(frame(66), 0) << "the last state is what stays";
}

// With a real pointer (an X server), a frame takes the pointer from the window's events and
// asks the window system only when they cannot tell: after the pointer left the window, or the
// window moved under it. The offscreen platform's cursor stands in for the server's.
TEST(QtInputWindow, ThePointerComesFromEventsAndIsAskedOnlyWhenTheyCannotTell) {
  QWidget window;
  window.setGeometry(100, 100, 320, 240);
  window.show();
  TQtInputWindow input(&window, nullptr, /*realPointer=*/true);
  auto at = [&input] {
    int32_t x = 0, y = 0;
    input.CursorPos(x, y);
    return QPoint(x, y);
  };
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), window.mapToGlobal(QPointF(30, 40)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &move);
  QCursor::setPos(QPoint(20, 10));  // the server's pointer, no event handled yet
  EXPECT_EQ(at(), QPoint(30, 40)) << "a frame does not ask the server";
  EXPECT_EQ(at(), QPoint(30, 40));

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&window, &leave);
  EXPECT_EQ(at(), window.mapFromGlobal(QPoint(20, 10))) << "where it went is asked on leaving";

  QEnterEvent enter(QPointF(50, 60), QPointF(50, 60), window.mapToGlobal(QPointF(50, 60)));
  QApplication::sendEvent(&window, &enter);
  EXPECT_EQ(at(), QPoint(50, 60));

  QCursor::setPos(window.mapToGlobal(QPoint(70, 80)));
  QMoveEvent moved(QPoint(100, 100), QPoint(90, 90));
  QApplication::sendEvent(&window, &moved);
  EXPECT_EQ(at(), QPoint(70, 80)) << "a window moved under the pointer asks once";
}

}  // namespace
}  // namespace zel
