/*
 * Checks which motion TButtonLib plays, its clicks, lock, check events and saved state, and how
 * TImageScrollBar turns pointer positions into values and saves and loads its block. Each test
 * reads animation files that the fixture builds in memory and serves by name through the
 * VirtualFileExists and VirtualFileOpen hooks. SetUp installs the hooks and TearDown clears them.
 * One scroll bar test patches a saved maximum of 0 or below into the block and checks that
 * loading, clicking and placing still work.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/scene/ZelButtonLib.h"
#include "engine/scene/ZelScrollBarLib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "tests/engine/anim/AnimationFixtures.h"

namespace zel {
namespace {

using test::BmpItem;
using test::Key;
using test::MakeLayer;

// Animations served by name: a button with a chosen set of motions, a 220 x 20 track and a
// 20 x 20 thumb.
class ButtonScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    // Both hooks capture this and read files_, so each test sees only the files of its own
    // fixture; TearDown resets them, so no later test calls into a destroyed fixture.
    VirtualFileExists = [this](const std::string& n) { return files_.count(n) != 0; };
    VirtualFileOpen = [this](const std::string& n) -> std::unique_ptr<TMemoryStream> {
      auto it = files_.find(n);
      if (it == files_.end()) return nullptr;
      return std::make_unique<TMemoryStream>(it->second);
    };
    // full.b has every motion name the button tests ask for; mouse.b has only the hover motions.
    files_["full.b"] = Anim(100, 40, {"Main", "*OnMouse", "*OnMouseDown", "*OffMouse", "*OnClick",
                                      "*OnLock", "*OnLockOnMouse", "*OffLock", "*OnCheck",
                                      "*OnCheckOnMouse", "*OnCheckOffMouse", "*OffCheck"});
    files_["mouse.b"] = Anim(100, 40, {"Main", "*OnMouse", "*OffMouse"});
    files_["track.b"] = Anim(220, 20, {"Main"});
    files_["thumb.b"] = Anim(20, 20, {"Main"});
    // long.b is as wide as the track, so used as a thumb it fills the track.
    files_["long.b"] = Anim(220, 20, {"Main"});
  }
  void TearDown() override {
    VirtualFileExists = nullptr;
    VirtualFileOpen = nullptr;
  }
  // Each motion gets one layer with two keys, at 0 and 1000, and the file holds a single solid red
  // image of the given size.
  static Bytes Anim(int32_t w, int32_t h, std::vector<const char*> names) {
    abmp::File f;
    f.width = w;
    f.height = h;
    for (const char* name : names) {
      abmp::Motion m;
      m.name = name;
      m.layers.push_back(MakeLayer("L", {Key(0, 2), Key(1000, 2)}));
      f.motions.push_back(std::move(m));
    }
    f.images.push_back(BmpItem(w, h, 0xFFFF0000));
    return abmp::Write(f);
  }
  // EXPECT_TRUE reports a failed load without stopping the test. The hit rectangle is 100 x 40 at
  // the origin, so x = 50 is inside and x = 500 is outside.
  std::unique_ptr<TButtonLib> Button(const char* file) {
    auto b = std::make_unique<TButtonLib>(nullptr);
    EXPECT_TRUE(b->LoadFiles(file));
    b->Show();
    b->SetHitRect(0, 0, 100, 40);
    b->Update(255, 16);
    return b;
  }
  std::map<std::string, Bytes> files_;
};

TEST_F(ButtonScrollBarTest, MotionChoiceWithFullAndPartialSets) {
  struct TStep {
    const char* file;
    bool locked, checked;
    int32_t x;
    uint8_t buttons;
    const char* motion;
  } steps[] = {
      {"full.b", false, false, 50, 0, "*OnMouse"},
      {"full.b", false, false, 50, 8, "*OnMouseDown"},
      {"full.b", true, false, 50, 0, "*OnLockOnMouse"},
      {"full.b", true, false, 50, 8, "*OnLockOnMouse"},  // no "*OnLockOnMouseDown"
      {"full.b", true, false, 500, 0, "*OnLock"},          // no "*OnLockOffMouse"
      {"full.b", false, true, 50, 0, "*OnCheckOnMouse"},
      {"full.b", false, true, 500, 0, "*OnCheckOffMouse"},
      {"mouse.b", false, true, 50, 0, "*OnMouse"},  // nothing to show a check with
      {"mouse.b", true, false, 50, 0, "*OnMouse"},
  };
  for (const TStep& s : steps) {
    auto b = Button(s.file);
    // The pointer is first placed inside with no button held, and only then do the lock, the check
    // and the case's position apply.
    b->SetMousePos(1, 0, 50, 20);
    b->SetLocked(s.locked);
    b->SetChecked(s.checked);
    b->SetMousePos(1, s.buttons, s.x, 20);
    EXPECT_EQ(b->GetMotionName(), s.motion) << s.file << " " << s.locked << s.checked << " "
                                            << s.x << " " << int(s.buttons);
  }
}

TEST_F(ButtonScrollBarTest, ButtonClickLockCheckAndState) {
  auto b = Button("full.b");
  int clicks = 0, checks = 0;
  b->OnClick = [&](TButtonLib&) { ++clicks; };
  b->OnCheck = [&](TButtonLib&) { ++checks; };
  // A hit returns true and starts *OnClick; the miss below returns false.
  EXPECT_TRUE(b->ClickAt(1, 50, 20));
  EXPECT_EQ(b->GetMotionName(), "*OnClick");
  EXPECT_FALSE(b->ClickAt(1, 500, 20));  // misses
  // The countdown starts at 4 after a click and drops by one on each Update until it reaches 0.
  for (int frame = 4; frame > 0; --frame) {
    EXPECT_EQ(b->ClickCountdown, frame);
    b->Update(255, 16);
  }
  EXPECT_EQ(b->ClickCountdown, 0);

  b->SetLocked(true);
  // A locked button ignores the click.
  EXPECT_FALSE(b->ClickAt(1, 50, 20));
  // The pointer is moved outside while the button is still locked, so unlocking it plays *OffLock.
  b->SetMousePos(1, 0, 500, 20);
  b->SetLocked(false);
  EXPECT_EQ(b->GetMotionName(), "*OffLock");
  b->SetChecked(true);
  // A second SetChecked(true) fires no event, and clicks stays 1 because the missed and locked
  // clicks fired nothing.
  b->SetChecked(true);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(clicks, 1);

  b->SetLocked(true);
  b->AddText("OK");
  TMemoryStream saved;
  b->SaveState(&saved);
  saved.Seek(0);
  TButtonLib back(nullptr);
  back.LoadState(&saved);
  EXPECT_TRUE(back.Checked);
  EXPECT_TRUE(back.Locked);
  EXPECT_EQ(back.PageLogText, b->PageLogText);
  // LoadState must read exactly what SaveState wrote, leaving nothing behind.
  EXPECT_EQ(saved.Position(), saved.Size());
}

TEST_F(ButtonScrollBarTest, ScrollBarValueFromThePointer) {
  TImageScrollBar bar(nullptr);
  ASSERT_TRUE(bar.LoadImages("thumb.b", "track.b", false));
  bar.Enable();
  bar.Track->SetHitRect(0, 0, 220, 20);
  bar.Update(255, 0);
  // The thumb is 20 wide on a 220 track, so values map from x 10 to x 210; x = 110 gives (110 -
  // 10) * 100 / 200 = 50.
  EXPECT_EQ(bar.Start(), 10);
  EXPECT_EQ(bar.End(), 210);
  int changes = 0;
  bar.OnChange = [&](TImageScrollBar&) { ++changes; };

  struct TCase {
    int32_t x, y;
    int32_t value;
  } cases[] = {{110, 10, 50}, {5, 10, 0}, {215, 10, 100}, {111, 10, 50}, {110, 300, 50}};
  // 111 gives 50.5, which rounds to even; a point below the track changes nothing.
  bar.SetValue(100);
  changes = 0;
  for (const TCase& c : cases) {
    bar.Click(1, c.x, c.y);
    EXPECT_EQ(bar.Value, c.value) << c.x << "," << c.y;
  }
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(bar.ClickCountdown, 4);
  // The thumb's left edge is Start + 200 * Value / 100 minus half the thumb's width.
  EXPECT_EQ(bar.Thumb->S.TargetX, 10 + 200 * 50 / 100 - 10);

  bar.MouseMove(1, 0, 60, 10);  // no button held
  EXPECT_EQ(bar.Value, 50);
  // With button 8 held the move drags: (60 - 10) * 100 / 200 = 25. This is the fifth change; the
  // SetValue(25) after it adds none.
  bar.MouseMove(1, 8, 60, 10);
  EXPECT_EQ(bar.Value, 25);
  bar.SetValue(25);
  EXPECT_EQ(changes, 5);

  // A maximum of 0 is refused, so Max stays 100. SetMax(10) then clamps the value 25 down to 10.
  bar.SetMax(0);
  EXPECT_EQ(bar.Max, 100);
  bar.SetMax(10);
  EXPECT_EQ(bar.Value, 10);
}

TEST_F(ButtonScrollBarTest, ScrollBarStateAndBadMaximum) {
  TImageScrollBar bar(nullptr);
  ASSERT_TRUE(bar.LoadImages("thumb.b", "track.b", false));
  bar.MoveTo(30, 40, 5, 0);
  bar.SetValue(70);
  bar.FadeAlpha(128, 0);
  bar.SetHitMask(6);
  bar.UserStrings[2] = "volume";
  bar.UserInts[3] = -9;
  TMemoryStream saved;
  ASSERT_TRUE(bar.SaveState(saved));
  ASSERT_GE(saved.Size(), TImageScrollBar::kBlockSize);
  saved.Seek(0);
  TImageScrollBar back(nullptr);
  ASSERT_TRUE(back.LoadState(saved));
  EXPECT_EQ(back.X, 30);
  EXPECT_EQ(back.Y, 40);
  EXPECT_EQ(back.Value, 70);
  EXPECT_EQ(back.Alpha, 128);
  EXPECT_EQ(back.HitMask, 6u);
  EXPECT_EQ(back.UserStrings[2], "volume");
  EXPECT_EQ(back.UserInts[3], -9);
  EXPECT_EQ(back.Thumb->S.TargetX, bar.Thumb->S.TargetX);

  // A saved maximum of 0 or below: placing and the pointer never divide by it.
  uint8_t* block = saved.Memory();
  for (int32_t max : {0, -5}) {
    for (int i = 0; i < 4; ++i) block[280 + i] = static_cast<uint8_t>(uint32_t(max) >> (8 * i));
    saved.Seek(0);
    TImageScrollBar odd(nullptr);
    ASSERT_TRUE(odd.LoadState(saved));
    odd.Enable();
    odd.Track->SetHitRect(0, 0, 220, 20);
    odd.Update(255, 16);
    // The bar sits at y 40, so y = 45 is on the track. With the maximum at 0 or below the value
    // stays 0, and the thumb sits at 30 + 10 - 10.
    odd.Click(255, 100, 45);
    odd.SetValue(5);  // nothing above a maximum of 0
    EXPECT_EQ(odd.Value, 0) << max;
    EXPECT_EQ(odd.Thumb->S.TargetX, 30 + 10 - 10) << max;
  }
}

TEST_F(ButtonScrollBarTest, ThumbAsLongAsTheTrack) {
  TImageScrollBar bar(nullptr);
  ASSERT_TRUE(bar.LoadImages("long.b", "track.b", false));
  bar.Enable();
  bar.Track->SetHitRect(0, 0, 220, 20);
  bar.Update(255, 0);
  // A thumb as long as the track leaves a range one pixel wide: x = 111 gives the maximum and x =
  // 109 gives 0.
  EXPECT_EQ(bar.End(), bar.Start() + 1);
  bar.Click(1, 111, 10);
  EXPECT_EQ(bar.Value, 100);
  bar.Click(1, 109, 10);
  EXPECT_EQ(bar.Value, 0);
}

}  // namespace
}  // namespace zel
