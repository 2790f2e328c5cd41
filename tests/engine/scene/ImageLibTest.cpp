/*
 * Checks TImageLib's saved block at fixed byte offsets, including the values stored for zero
 * speed, sound group and curve strength. It also checks how zeroed or overlong fields load and how
 * the "rect,..." pseudo-file draws. Further tests cover the reload rules and private "$$$" names,
 * showing and disabling with and without a *Disable motion, hover motions, alignment, level gain
 * and tweens. Files come from a test::TVirtualFiles whose map the fixture exposes as files_, so a
 * test can add, replace or erase a file between loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/Codecs.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MathTables.h"
#include "engine/shell/SystemData.h"
#include "tests/engine/anim/AnimationFixtures.h"

namespace zel {
namespace {

using test::BmpItem;
using test::Key;
using test::MakeLayer;
using test::SolidBmp;

// Reads a little-endian int32 from the given byte offset.
int32_t I32At(const Bytes& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t{b[at + i]} << (8 * i);
  return static_cast<int32_t>(u);
}

// Files served to the game file layer by name.
class ImageLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    files_["pic.bmp"] = SolidBmp(200, 100, 0xFF00FF00);
    // Motions: 0 "Main", 1 "*Disable", 2 "*OnMouse", 3 "*OffMouse".
    abmp::File f;
    f.width = 40;
    f.height = 30;
    for (const char* name : {"Main", "*Disable", "*OnMouse", "*OffMouse"}) {
      abmp::Motion m;
      m.name = name;
      m.layers.push_back(MakeLayer("L", {Key(0, 2), Key(1000, 2)}));
      f.motions.push_back(std::move(m));
    }
    f.images.push_back(BmpItem(40, 30, 0xFFFF0000));
    files_["anim.b"] = abmp::Write(f);
    // Without *Disable, plain.b's motions are Main, *OnMouse and *OffMouse.
    f.motions.erase(f.motions.begin() + 1);  // no "*Disable"
    files_["plain.b"] = abmp::Write(f);
  }
  void TearDown() override {
  }
  test::TVirtualFiles virtual_;
  // A reference to the map inside virtual_, so edits through files_ change what the loader sees.
  std::map<std::string, Bytes>& files_ = virtual_.files;
};

TEST_F(ImageLibTest, StateBlockLayoutAndSentinels) {
  TImageLib image;
  ASSERT_TRUE(image.LoadFiles("pic.bmp"));
  image.MoveTo(11, 22, 33, 50, 150, 90, 0);
  image.FadeAlpha(128, 400);
  image.SetMoveCurve(3, 0);
  image.SetHitMask(0x12);
  image.SetSoundGroup(5);
  image.S.UserStrings[1] = "abc";
  image.SetSpeed(0);
  image.Effects[3] = "effect";
  TMemoryStream out;
  image.SaveState(out);
  const Bytes b(out.Memory(), out.Memory() + out.Size());
  // The fixed block must be followed by at least 32 more bytes.
  ASSERT_GE(b.size(), ImageStateBlock::kSize + 16 * 2);
  EXPECT_EQ(I32At(b, 2058), 11);
  EXPECT_EQ(I32At(b, 2062), 22);
  EXPECT_EQ(I32At(b, 2066), 33);
  EXPECT_EQ(b[2082], 7);  // "pic.bmp"
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[2083]), 7), "pic.bmp");
  EXPECT_EQ(I32At(b, 2414), 128);   // alpha target
  EXPECT_EQ(I32At(b, 2422), 400);   // alpha duration
  EXPECT_EQ(b[2426], 3);            // curve
  EXPECT_EQ(b[2443 + 64], 3);       // user string 1
  EXPECT_EQ(I32At(b, 2707), 0x12);  // hit mask
  EXPECT_EQ(I32At(b, 2711), 255);   // draw mask
  EXPECT_EQ(I32At(b, 3120), -1);    // speed 0
  EXPECT_EQ(I32At(b, 3142), 6);     // group + 1
  EXPECT_EQ(I32At(b, 3146), -1);    // strength 0
  EXPECT_EQ(I32At(b, 3150 + 12), 1000 * 3);  // zoom y target: 150 % -> 3000
  EXPECT_EQ(I32At(b, 3174 + 8), 500);        // rotation target: 90 degrees
  // Every byte from 3570 to the end of the fixed block must be zero.
  for (size_t i = 3570; i < ImageStateBlock::kSize; ++i) ASSERT_EQ(b[i], 0) << i;

  out.Seek(0);
  TImageLib back;
  ASSERT_TRUE(back.LoadState(out));
  EXPECT_EQ(back.S.X, 11);
  EXPECT_EQ(back.S.AlphaTarget, 128);
  // The stored sentinels load back as zero curve strength and zero speed, and the animation speed
  // is set to 0.0 as well.
  EXPECT_EQ(back.S.CurveStrength, 0);
  EXPECT_EQ(back.S.SoundGroup, 5);
  EXPECT_EQ(back.S.Speed, 0);
  EXPECT_EQ(back.Animation().Speed, 0.0);
  EXPECT_EQ(back.Effects[3], "effect");
  EXPECT_EQ(back.S.MainName, "pic.bmp");
  EXPECT_EQ(back.GetWidth(), 200);
  // The whole stream is consumed, the trailing data included.
  EXPECT_EQ(out.Position(), out.Size());
}

TEST_F(ImageLibTest, LoadOfZeroFieldsAndOverlongLengths) {
  TImageLib image;
  TMemoryStream out;
  image.SaveState(out);
  Bytes b(out.Memory(), out.Memory() + out.Size());
  // Zeroing the speed, sound group, curve strength and zoom fields makes the loader use 100, 2,
  // 100 and 2000.
  for (size_t at : {3120u, 3142u, 3146u, 3150u}) std::memset(&b[at], 0, 4);
  b[2082] = 200;  // a length past the 127-byte field
  std::memset(&b[2083], 'x', 127);
  // An overlong length is cut to its field, so the main name loads with 127 bytes and user string
  // 0 with 63.
  b[2443] = 255;  // user string 0
  TMemoryStream in(b);
  TImageLib back;
  ASSERT_TRUE(back.LoadState(in));
  EXPECT_EQ(back.S.Speed, 100);
  EXPECT_EQ(back.S.SoundGroup, 2);
  EXPECT_EQ(back.S.CurveStrength, 100);
  EXPECT_EQ(back.S.ZoomX, 2000);
  EXPECT_EQ(back.S.MainName.size(), 127u);
  EXPECT_EQ(back.S.UserStrings[0].size(), 63u);

  // A 100-byte stream is too short for the block, so LoadState fails.
  TMemoryStream cut(Bytes(b.begin(), b.begin() + 100));
  EXPECT_FALSE(back.LoadState(cut));
}

TEST_F(ImageLibTest, RectPseudoFileAndFileRules) {
  TImageLib image;
  // The pseudo-file fills x 10 to 109 and y 20 to 69 with red at alpha 0x80.
  ASSERT_TRUE(image.LoadFiles("rect,10,20,110,70,$80FF0000", false));
  image.Show();
  image.Update(255, 0);
  TARGB8888CellDraw compositor;
  compositor.SetSize(200, 120);
  image.Draw(&compositor, 255, 0, 0, 1, 1, 0);
  CurrentSystemData.ScreenWidth = 200;
  CurrentSystemData.ScreenHeight = 120;
  compositor.ClearCommands();
  image.Draw(&compositor, 255, 0, 0, 1, 1, 0);
  compositor.RenderFrame(0xFF000000, false, 0, 0, 1, 1, 0xFFFF);
  const TARGB8888& screen = *compositor.ScreenImage;
  const auto rgb = [&](int x, int y) { return screen.Bitmap()->Row(y)[x] & 0xFFFFFF; };
  for (auto [x, y] : {std::pair{10, 20}, std::pair{109, 69}}) {  // half red over black
    EXPECT_NEAR(static_cast<int>(rgb(x, y) >> 16), 0x80, 1);
    EXPECT_EQ(rgb(x, y) & 0xFFFF, 0u);
  }
  // The right edge x = 110 and the bottom edge y = 70 are not filled.
  EXPECT_EQ(rgb(109, 70), 0u);
  EXPECT_EQ(rgb(110, 20), 0u);

  // Three fields are a file name, and no such file exists.
  EXPECT_FALSE(image.LoadFiles("rect,1,2", false));
  // A failed load clears the main name.
  EXPECT_TRUE(image.S.MainName.empty());

  ASSERT_TRUE(image.LoadFiles("pic.bmp"));
  files_["pic.bmp"] = SolidBmp(20, 10, 0xFF00FF00);
  // The file now holds a 20 x 10 picture, but the unforced load keeps the old 200-pixel width.
  EXPECT_TRUE(image.LoadFiles("pic.bmp"));  // same names, no force: nothing reloaded
  EXPECT_EQ(image.GetWidth(), 200);
  EXPECT_TRUE(image.LoadFiles("pic.bmp", true));
  EXPECT_EQ(image.GetWidth(), 20);
  files_.erase("pic.bmp");
  // A forced reload of a file that no longer exists fails and leaves the width at 0.
  EXPECT_FALSE(image.LoadFiles("pic.bmp", true));
  EXPECT_EQ(image.GetWidth(), 0);
}

TEST_F(ImageLibTest, PrivateNamesReloadWithoutTouchingTheGameRandomTable) {
  files_["$$$shot.bmp"] = SolidBmp(8, 8, 0x80FFFFFF);
  TImageLib image;
  // Loading the same private name twice must leave the random index where it was set.
  SetRandomIndex(17);
  ASSERT_TRUE(image.LoadFiles("$$$shot.bmp"));
  ASSERT_TRUE(image.LoadFiles("$$$shot.bmp"));
  EXPECT_EQ(RandomIndex(), 17);
  // The in-memory picture survives a save without its source, with its alpha.
  TMemoryStream saved;
  image.SaveState(saved);
  files_.erase("$$$shot.bmp");
  saved.Seek(0);
  TImageLib back;
  ASSERT_TRUE(back.LoadState(saved));
  // The picture is restored from the saved block even though its file is gone, alpha 0x80
  // included.
  EXPECT_EQ(back.GetWidth(), 8);
  ASSERT_NE(back.Animation().Images, nullptr);
  ASSERT_FALSE(back.Animation().Images->Items.empty());
  EXPECT_EQ(back.Animation().Images->Items[0]->GetImage()->Bitmap()->Row(0)[0] >> 24, 0x80u);
}

TEST_F(ImageLibTest, ShowEnableDisableAndMotions) {
  TImageLib image;
  ASSERT_TRUE(image.LoadFiles("anim.b"));
  image.Show();
  image.Disable();  // visible, with "*Disable": plays it and stays visible
  EXPECT_TRUE(image.IsVisible());
  EXPECT_FALSE(image.IsEnabled());
  EXPECT_EQ(image.GetMotionName(), "*Disable");
  image.PlayMotion(0, true);  // a visible object that is not enabled is hidden
  EXPECT_FALSE(image.IsVisible());
  image.Enable();
  EXPECT_TRUE(image.IsVisible() && image.IsEnabled());

  TImageLib plain;
  ASSERT_TRUE(plain.LoadFiles("plain.b"));
  plain.Show();
  plain.Disable();
  // Without a *Disable motion, disabling hides the object.
  EXPECT_FALSE(plain.IsVisible());
}

TEST_F(ImageLibTest, MouseMotionsFollowTheHitArea) {
  TImageLib image;
  ASSERT_TRUE(image.LoadFiles("anim.b"));
  image.Show();
  // The point (150, 150) is inside the hit area and (10, 10) is outside.
  image.SetHitRect(100, 100, 200, 200);
  image.Update(255, 16);
  image.SetMousePos(1, 0, 150, 150);
  EXPECT_EQ(image.GetMotionName(), "*OnMouse");
  image.SetMousePos(1, 8, 150, 150);  // no "*OnMouseDown": falls back to "*OnMouse"
  EXPECT_EQ(image.GetMotionName(), "*OnMouse");
  image.SetMousePos(1, 0, 10, 10);
  EXPECT_EQ(image.GetMotionName(), "*OffMouse");
  // With mask 2, HitTest misses for 1 and hits for 2 at the same point.
  image.SetHitMask(2);
  EXPECT_FALSE(image.HitTest(1, 150, 150));
  EXPECT_TRUE(image.HitTest(2, 150, 150));
}

TEST_F(ImageLibTest, AlignmentEdgesAndLevelGain) {
  TImageLib image;
  ASSERT_TRUE(image.LoadFiles("pic.bmp"));
  image.MoveTo(300, 200, 0, 100, 100, 0, 0);
  // The picture is 200 x 100 at (300, 200). With alignment (1, 1), GetX(0) gives 300 - 100 = 200
  // and GetY(2) gives 200 + 50 = 250.
  image.SetAlign(1, 1);
  EXPECT_EQ(image.GetX(0), 200);
  EXPECT_EQ(image.GetY(2), 250);
  // Gain 0 sets the animation's gain to 1.0, and -5 is stored as 0.
  image.SetLevelGain(0);
  EXPECT_EQ(image.Animation().LevelGain, 1.0);
  image.SetLevelGain(-5);
  EXPECT_EQ(image.S.LevelGain, 0);
}

TEST_F(ImageLibTest, TweensReachTheirTargets) {
  struct Case {
    int32_t curve;
    int32_t p;
    int32_t expect;
  };
  // p runs to 1024, so 512 is halfway: curve 1 gives 50. Curves 3 to 5 reach 100 at 1024, curve 2
  // gives the start 0 at p = -1, and curves 0 and 9 reach 100 already at p = 10.
  for (const Case& c : {Case{1, 512, 50}, Case{1, 1024, 100}, Case{3, 1024, 100},
                        Case{4, 1024, 100}, Case{5, 1024, 100}, Case{2, -1, 0}, Case{0, 10, 100},
                        Case{9, 10, 100}})
    EXPECT_EQ(TImageLib::Tween(0, 100, true, c.curve, 100, c.p), c.expect) << c.curve;

  TImageLib image;
  image.MoveTo(100, 0, 0, 100, 100, 0, 1000);
  image.FadeAlpha(0, 1000);
  // After 500 of 1000 ms, x is halfway at 50 and alpha is 128. The next 600 ms run past the end,
  // so both values settle on their targets.
  image.Update(255, 500);
  EXPECT_EQ(image.S.X, 50);
  EXPECT_EQ(image.S.Alpha, 128);
  image.Update(255, 600);
  EXPECT_EQ(image.S.X, 100);
  EXPECT_EQ(image.S.Alpha, 0);
  EXPECT_EQ(image.S.MoveRemain, 0);
}

}  // namespace
}  // namespace zel
