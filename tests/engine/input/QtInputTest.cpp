/*
 * Runs TInput against a real QWidget through TQtInputWindow, sending Qt key and mouse events
 * synchronously with QApplication::sendEvent between Update calls on a hand-advanced clock. The
 * table test plays whole taps and clicks before one frame, then checks frame by frame that the
 * press shows first and the release shows in a later frame. The other tests check held-key repeat
 * and the dead time after a reset. Each test is skipped when the window cannot become active.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/input/InputDevice.h"
#include "platform/QtInputWindow.h"

namespace zel {
namespace {

// The game window's real events through the real input: presses and releases that come and go
// between two frames still reach the frames.
class QtInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(800, 600);
    window_.show();
    window_.activateWindow();
    QApplication::processEvents();
    if (!window_.isActiveWindow()) GTEST_SKIP() << "the platform gives no active window";
    qtInput_ = std::make_unique<TQtInputWindow>(&window_, nullptr);
    input_ = std::make_unique<TInput>(qtInput_.get(), [this] { return now_; });
    Frame(0);
    Frame(300);  // past the dead time of the activation
  }
  void Frame(int64_t ms = 16) {
    now_ += ms;
    input_->Update();
  }
  void Key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(type, qtKey, mods);
    QApplication::sendEvent(&window_, &e);
  }
  void Mouse(QEvent::Type type, Qt::MouseButton button, int x, int y) {
    // Both positions are the widget point. On a release the buttons still held are none, otherwise
    // just the given button, so a move passed Qt::NoButton carries no buttons.
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(&window_, &e);
  }

  int64_t now_ = 10000;
  QWidget window_;
  std::unique_ptr<TQtInputWindow> qtInput_;
  std::unique_ptr<TInput> input_;
};

// Each value names an event sequence that the table test plays, through the switch below, before
// its first frame.
enum Ev { kTapA, kTapTwiceA, kShiftTapA, kClickL, kClickR, kClickMoveL, kDragL, kDblClickL };

// The cases share one fixture and run in turn, so each ends on an empty frame to leave nothing for
// the next. A second tap waits for later frames. The Shift tap's release reads without its Shift
// form, so 0x14041 stays false.
TEST_F(QtInputTest, PressAndReleaseBetweenTwoFramesAreBothSeen) {
  struct Case {
    const char* name;
    Ev events;
    // Codes true in each frame after the events; every other code listed in any frame is false.
    std::vector<std::vector<int32_t>> frames;
    int32_t presses;  // mouse presses counted
  } cases[] = {
      {"tapped key", kTapA, {{65, 0x20041, 0x40041}, {0x10041}, {}}, 0},
      {"key tapped twice", kTapTwiceA, {{65}, {0x10041}, {65}, {0x10041}, {}}, 0},
      {"Shift and a tapped key", kShiftTapA, {{0x4041, 16}, {0x10041, 0x10010}, {}}, 0},
      {"short left click", kClickL, {{1}, {0x10001}, {}}, 1},
      {"short right click", kClickR, {{2}, {0x10002}, {}}, 1},
      // The pointer moves on before the frame that sees the release: still a click.
      {"short left click, then a move", kClickMoveL, {{1}, {0x10001}, {}}, 1},
      {"a drag is no click", kDragL, {{1}, {}, {}}, 1},
      {"double click: two clicks", kDblClickL, {{1}, {0x10001}, {1}, {0x10001}, {}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PressCount accumulates across cases, so only the difference is compared.
    const int32_t pressCount = input_->PressCount;
    switch (c.events) {
      case kTapA:
        Key(QEvent::KeyPress, Qt::Key_A);
        Key(QEvent::KeyRelease, Qt::Key_A);
        break;
      case kTapTwiceA:
        for (int i = 0; i < 2; ++i) {
          Key(QEvent::KeyPress, Qt::Key_A);
          Key(QEvent::KeyRelease, Qt::Key_A);
        }
        break;
      case kShiftTapA:
        Key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        Key(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier);
        Key(QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier);
        Key(QEvent::KeyRelease, Qt::Key_Shift);
        break;
      case kClickL:
      case kClickR: {
        const Qt::MouseButton b = c.events == kClickL ? Qt::LeftButton : Qt::RightButton;
        Mouse(QEvent::MouseButtonPress, b, 300, 200);
        Mouse(QEvent::MouseButtonRelease, b, 300, 200);
        break;
      }
      case kClickMoveL:
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 300, 200);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 300, 200);
        Mouse(QEvent::MouseMove, Qt::NoButton, 500, 400);
        break;
      case kDragL:
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 300, 200);
        // Released 60 pixels from the press, beyond the click radius: no release code follows,
        // though the press still counts.
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 360, 200);
        break;
      case kDblClickL:
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 300, 200);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 300, 200);
        // The double-click event counts as a second press, giving two clicks.
        Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, 300, 200);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 300, 200);
        break;
    }
    // Every code named in any frame, plus a fixed set covering the plain and Shift forms of A and
    // both buttons, is checked in every frame. Each code must be true only where that frame lists
    // it, so extra or early codes fail.
    std::vector<int32_t> all;
    for (const auto& f : c.frames) all.insert(all.end(), f.begin(), f.end());
    for (int32_t code : {65, 0x10041, 0x4041, 0x14041, 1, 0x10001, 2, 0x10002}) all.push_back(code);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      Frame();
      for (int32_t code : all) {
        const bool want = std::find(c.frames[i].begin(), c.frames[i].end(), code) != c.frames[i].end();
        EXPECT_EQ(input_->CheckKey(code), want) << "frame " << i << " code 0x" << std::hex << code;
      }
    }
    EXPECT_EQ(input_->PressCount - pressCount, c.presses);
  }
}

// A key held across frames is unchanged by the latching: pressed once, repeating after the
// delay, released once.
TEST_F(QtInputTest, HeldKeysStillRepeat) {
  Key(QEvent::KeyPress, Qt::Key_Z);
  Frame();
  EXPECT_TRUE(input_->CheckKey(90));
  // 250 ms after the press frame, neither press nor repeat shows; after another 250 ms, the repeat
  // and held forms both do.
  Frame(250);
  EXPECT_FALSE(input_->CheckKey(90));
  EXPECT_FALSE(input_->CheckKey(0x30000 | 90));
  Frame(250);
  EXPECT_TRUE(input_->CheckKey(0x30000 | 90));
  EXPECT_TRUE(input_->CheckKey(0x40000 | 90));
  Key(QEvent::KeyRelease, Qt::Key_Z);
  // The release reads for one frame only.
  Frame();
  EXPECT_TRUE(input_->CheckKey(0x10000 | 90));
  Frame();
  EXPECT_FALSE(input_->CheckKey(0x10000 | 90));
}

// What comes during the dead time after a reset is gone once it ends.
TEST_F(QtInputTest, TapsInTheDeadTimeAreNotSeenLater) {
  input_->Reset();
  Key(QEvent::KeyPress, Qt::Key_A);
  Key(QEvent::KeyRelease, Qt::Key_A);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 10, 10);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 10, 10);
  // The two 100 ms frames fall within the dead time. The four frames after it show neither press
  // nor release of A or the left button, so nothing was held back for later.
  Frame(100);
  Frame(100);
  for (int i = 0; i < 4; ++i) {
    Frame(100);
    for (int32_t code : {65, 0x10041, 1, 0x10001}) EXPECT_FALSE(input_->CheckKey(code)) << code;
  }
}

}  // namespace
}  // namespace zel
