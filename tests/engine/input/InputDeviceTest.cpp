/*
 * Drives TInput through TFakeWindow, one Update per Step, with a clock the fixture advances by
 * hand, and checks what CheckKey, the mouse fields and the window calls show. As these tests use
 * them, codes carry a key in the low bits and a mode above it: 0 for the press frame, 0x10000 for
 * release, 0x20000 for press or repeat, 0x30000 for repeat only and 0x40000 for held, with 0x4000
 * asking for Shift.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/InputDevice.h"
#include "engine/input/FakeInputWindow.h"

namespace zel {
namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = std::make_unique<TInput>(&window_, [this] { return now_; });
    Step(0);       // activation: a reset and its dead time
    Step(300);     // past the dead time
  }
  void Step(int64_t ms) {
    now_ += ms;
    input_->Update();
  }
  int64_t now_ = 5000;
  test::TFakeWindow window_;
  std::unique_ptr<TInput> input_;
};

TEST_F(InputTest, PressedKeysAndModifiers) {
  window_.Down(65);
  Step(16);
  EXPECT_TRUE(input_->CheckKey(65));
  EXPECT_FALSE(input_->CheckKey(0x4041));
  Step(16);
  EXPECT_FALSE(input_->CheckKey(65));  // one frame only
  window_.Up(65);
  window_.Down(16);
  window_.Down(160);
  Step(16);
  EXPECT_TRUE(input_->CheckKey(16));
  window_.Down(65);
  Step(16);
  // With Shift held, the press matches only its Shift form; the plain code wants no modifiers.
  EXPECT_TRUE(input_->CheckKey(0x4041));
  EXPECT_FALSE(input_->CheckKey(65));
  EXPECT_TRUE(input_->CheckKey(0x40010));   // Shift held, whatever else
  EXPECT_TRUE(input_->CheckKey(0x44010));   // Shift alone
  window_.Down(17);
  Step(16);
  EXPECT_TRUE(input_->CheckKey(0x40010));
  EXPECT_FALSE(input_->CheckKey(0x44010));
  EXPECT_FALSE(input_->CheckKey(0x41000 | 300));  // no such key
  EXPECT_FALSE(input_->CheckKey(0x50000 | 65));   // no such mode
}

TEST_F(InputTest, RepeatAfterTheDelay) {
  window_.Down(65);
  Step(16);
  EXPECT_TRUE(input_->CheckKey(0x20041));
  EXPECT_FALSE(input_->CheckKey(0x30041));
  // At 400 ms after the press, neither repeat form fires, so the delay is more than 400 ms and at
  // most 500 ms.
  Step(400);
  EXPECT_FALSE(input_->CheckKey(0x20041));
  EXPECT_FALSE(input_->CheckKey(0x30041));
  Step(100);  // 500 ms after the press
  EXPECT_TRUE(input_->CheckKey(0x30041));
  EXPECT_TRUE(input_->CheckKey(0x20041));
  Step(16);
  // Once the delay has passed, the repeat still fires 16 ms later.
  EXPECT_TRUE(input_->CheckKey(0x30041));
  window_.Up(65);
  Step(16);
  EXPECT_TRUE(input_->CheckKey(0x10041));
}

TEST_F(InputTest, ClickRadius) {
  struct Case {
    int dx;
    bool click;
  } cases[] = {{20, false}, {10, true}, {15, true}, {16, false}};
  // Each case presses at x 100 and releases dx further on. Up to 15 pixels the release reads as a
  // click (0x10001), and from 16 on it does not, yet every press counts in PressCount. The last
  // Step lets the release frame pass before the next case.
  for (const Case& c : cases) {
    window_.x = 100;
    window_.Down(1);
    Step(16);
    window_.x = 100 + c.dx;
    window_.Up(1);
    Step(16);
    EXPECT_EQ(input_->CheckKey(0x10001), c.click) << c.dx;
    Step(16);
  }
  EXPECT_EQ(input_->PressCount, 4);
}

TEST_F(InputTest, WheelDeadTimeAndCentre) {
  // A positive wheel step reads as code 240, with a WheelDelta of 120, for one frame only.
  window_.OnWheel(120);
  Step(16);
  EXPECT_TRUE(input_->CheckKey(240));
  EXPECT_EQ(input_->WheelDelta, 120);
  Step(16);
  EXPECT_FALSE(input_->CheckKey(240));
  EXPECT_EQ(input_->WheelDelta, 0);

  // Key 65 goes down while the window is inactive, so the first active Update resets and starts
  // the 250 ms dead time. The held key shows after 260 ms but not after 200.
  window_.active = false;
  Step(16);
  window_.Down(65);
  window_.active = true;
  Step(16);  // just activated: reset and dead time
  EXPECT_EQ(input_->DeadTime, 250);
  Step(200);
  EXPECT_FALSE(input_->CheckKey(0x40041));
  Step(60);
  EXPECT_TRUE(input_->CheckKey(0x40041));

  window_.w = 641;
  window_.h = 481;
  // Reset centres the mouse on the client area; the odd 641 by 481 gives 320, 240.
  input_->Reset();
  EXPECT_EQ(input_->MouseX, 320);
  EXPECT_EQ(input_->MouseY, 240);
}

TEST_F(InputTest, CursorHidesWhenIdle) {
  // The cursor hides after between 9000 and 10000 ms without movement. A 5-pixel move shows it
  // again, a hide time of 0 keeps it shown, and SetCursorVisible acts at once, without an Update.
  Step(9000);
  EXPECT_FALSE(window_.hidden);
  Step(1000);
  EXPECT_TRUE(window_.hidden);
  window_.x += 5;
  Step(16);
  EXPECT_FALSE(window_.hidden);
  input_->SetCursorHideTime(0);
  Step(20000);
  EXPECT_FALSE(window_.hidden);
  input_->SetCursorVisible(false);
  EXPECT_TRUE(window_.hidden);
}

TEST_F(InputTest, KeyListsAndMapping) {
  window_.Down(17);
  window_.Down(162);
  Step(16);
  // Keys 17 and 162 held together give one entry, 266402 = 0x410A2, with 162 in its low byte; once
  // 162 is up, only "17" remains.
  auto list = input_->GetKeyList(0x40000);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0], "266402");
  window_.Up(162);
  Step(16);
  list = input_->GetKeyList(0x40000);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0], "17");

  window_.Up(17);
  // Offsets of -100, -50 put the window pointer into a 640 by 480 clip rectangle: (5, 700) becomes
  // (-95, 650) and is clamped to (0, 479). SetMousePosition maps back the other way, giving 10 +
  // 100 and 20 + 50.
  input_->SetMouseMapping(-100, -50, 1.0f);
  input_->SetClipRect(100, 50, 740, 530);
  window_.x = 5;
  window_.y = 700;
  Step(16);
  EXPECT_EQ(input_->MouseX, 0);
  EXPECT_EQ(input_->MouseY, 479);
  input_->SetMousePosition(10, 20);
  EXPECT_EQ(window_.x, 110);
  EXPECT_EQ(window_.y, 70);

  // The 0x4000 flag makes SendKey send Shift (16) down before the key itself.
  input_->SendKey(0x4000 | 65);
  ASSERT_GE(window_.sent.size(), 3u);
  EXPECT_EQ(window_.sent[0], (std::pair<int32_t, bool>{16, true}));
  EXPECT_EQ(window_.sent[1], (std::pair<int32_t, bool>{65, true}));
}

}  // namespace
}  // namespace zel
