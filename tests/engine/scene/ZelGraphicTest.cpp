/*
 * Tests of TZelGraphic's screen capture, transitions and saved state, run against a 64 x 48 screen
 * set in the global system data. Each test builds a scene that is one full-screen colour
 * rectangle, red or blue by `red_`, which TZelGraphic draws through OnRenderScene. A typical test
 * captures the screen, switches the scene colour, starts a transition, then alternates Scene() and
 * AdvanceTransition() before checking `S.Kind` and pixels. Files such as the rule bitmap and the
 * animation are served from virtual files held by the fixture.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/scene/ZelGraphicLib.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "tests/engine/anim/AnimationFixtures.h"

namespace zel {
namespace {

using test::SolidBmp;

// Drops the alpha byte so that checks compare colour only: 0xFF0000FF reads as 0x0000FF.
uint32_t Rgb(TARGB8888* image, int x, int y) { return image->Bitmap()->Row(y)[x] & 0xFFFFFF; }

class ZelGraphicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CurrentSystemData is global, so it is copied here and restored in TearDown; without that,
    // later tests would still see the 64 x 48 screen.
    saved_ = CurrentSystemData;
    CurrentSystemData.ScreenWidth = 64;
    CurrentSystemData.ScreenHeight = 48;
    files_["rule.bmp"] = SolidBmp(64, 48, 0xFFFFFFFF, 0xFF000000, true);
    screen_ = std::make_unique<TZelGraphic>();
    // The scene: red while "red_" is set, else blue.
    screen_->OnRenderScene = [this](int32_t depth) { Scene(depth); };
  }
  void TearDown() override {
    CurrentSystemData = saved_;
  }
  // "wipe.b": one motion over a 1 s run, a single green item.
  void AddWipeAnimation() {
    abmp::File f;
    f.width = 64;
    f.height = 48;
    // A length of 1000 played over the 500 ms run that the animated test asks for gives the
    // expected speed of 2.0.
    f.length = 1000;
    abmp::Motion m;
    m.name = "Wipe";
    m.layers.push_back(test::MakeLayer("L", {test::Key(0, 2), test::Key(1000, 2)}));
    f.motions.push_back(std::move(m));
    f.images.push_back(test::BmpItem(64, 48, 0xFF00FF00));
    files_["wipe.b"] = abmp::Write(f);
  }
  void Scene(int32_t depth) {
    // The rectangle covers the whole screen, so every pixel reads red or blue unless a transition
    // layer lies over it.
    screen_->Compositor->AddColorRect(red_ ? 0xFFFF0000 : 0xFF0000FF, 2, 0, 0, 64, 48, 10, 0);
    screen_->RenderScreen(false, 0, 0, 1, 1, depth);
  }
  test::TVirtualFiles virtual_;
  // Refers to `virtual_`'s map, so it must stay declared after `virtual_`, which is initialised
  // first.
  std::map<std::string, Bytes>& files_ = virtual_.files;
  TSystemData saved_;
  std::unique_ptr<TZelGraphic> screen_;
  bool red_ = true;
};

TEST_F(ZelGraphicTest, CaptureFreezesTheComposedFrame) {
  screen_->CaptureScreen(0xFFFF);
  EXPECT_EQ(screen_->S.Kind, tkFrozen);
  EXPECT_EQ(Rgb(screen_->Captured.get(), 5, 5), 0xFF0000u);
  red_ = false;
  Scene(0xFFFF);  // the frozen picture stays on top
  EXPECT_EQ(Rgb(screen_->GetScreenImage(), 5, 5), 0xFF0000u);
  // The scene has turned blue by now, so the capture still reading red shows that the frozen
  // picture was not replaced.
  screen_->CaptureScreen(0xFFFF);  // already frozen: nothing
  EXPECT_EQ(Rgb(screen_->Captured.get(), 5, 5), 0xFF0000u);
}

TEST_F(ZelGraphicTest, TransitionsEndInTheirStates) {
  struct Case {
    const char* what;
    std::function<void(TZelGraphic&)> start;
    uint8_t kindAtEnd;
    uint32_t pixelAtEnd;  // of the screen image after the last frame
  };
  const Case cases[] = {
      {"fade in", [](TZelGraphic& g) { g.StartFadeIn(100, 0xFFFF); }, tkNone, 0x0000FF},
      {"fade out", [](TZelGraphic& g) { g.StartFadeOut(100, 0xFFFF); }, tkFrozen, 0xFF0000},
      {"rule in", [](TZelGraphic& g) { g.StartRuleWipeIn(100, 0xFFFF, "rule.bmp", 9); }, tkNone,
       0x0000FF},
      {"colour to clear",
       [](TZelGraphic& g) { g.StartColourFade(100, 0xFFFF, 0x00FFFFFF, 0); }, tkNone, 0x0000FF},
      {"colour to opaque",
       [](TZelGraphic& g) { g.StartColourFade(100, 0xFFFF, 0xFF00FF00, 0); }, tkColour,
       0x00FF00},
      {"fade in below the top", [](TZelGraphic& g) { g.StartFadeIn(100, 500); }, tkNone,
       0x0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    red_ = true;
    // Each case starts from a red captured picture and a blue live scene. Two 60 ms steps add up
    // to 120 ms, which passes the 100 ms duration, so every transition has ended by the last
    // check.
    screen_->Reset();
    screen_->CaptureScreen(0xFFFF);
    red_ = false;
    c.start(*screen_);
    Scene(0xFFFF);
    screen_->AdvanceTransition(60);
    Scene(0xFFFF);
    screen_->AdvanceTransition(60);
    Scene(0xFFFF);
    EXPECT_EQ(screen_->S.Kind, c.kindAtEnd);
    EXPECT_EQ(Rgb(screen_->GetScreenImage(), 40, 20), c.pixelAtEnd);
  }
  EXPECT_EQ(screen_->S.Smoothing, 0);  // the colour fade leaves the rule's smoothing alone
}

TEST_F(ZelGraphicTest, FadeDispatchByFile) {
  screen_->FadeIn(100, 0xFFFF, "", 0);
  EXPECT_EQ(screen_->S.Kind, tkFadeIn);
  // With a file name the rule variant is chosen, and the argument 9 is stored as smoothing 3.
  screen_->FadeIn(100, 0xFFFF, "rule.bmp", 9);
  EXPECT_EQ(screen_->S.Kind, tkRuleIn);
  EXPECT_EQ(screen_->S.Smoothing, 3);
  EXPECT_EQ(screen_->S.FileName, "rule.bmp");
  screen_->FadeOut(100, 0xFFFF, "rule.bmp", 2);
  EXPECT_EQ(screen_->S.Kind, tkRuleOut);
  screen_->FadeOut(100, 0xFFFF, "", 0);
  EXPECT_EQ(screen_->S.Kind, tkFadeOut);
  // A name with an animation's extension still gives a plain fade-out. No animation is added in
  // this test.
  screen_->FadeOut(100, 0xFFFF, "wipe.B", 0);  // an animation does not fade out
  EXPECT_EQ(screen_->S.Kind, tkFadeOut);
}

TEST_F(ZelGraphicTest, AnimatedTransitionPlaysOverTheCapturedPicture) {
  AddWipeAnimation();
  screen_->StartAnimatedTransition(500, 0xFFFF, "wipe.b");
  // The call comes before any capture, yet it already reaches the animated kind.
  EXPECT_EQ(screen_->S.Kind, tkAnimated) << "a capture exists from the start";
  screen_->CaptureScreen(0xFFFF);
  red_ = false;
  screen_->StartAnimatedTransition(500, 0xFFFF, "wipe.b");
  ASSERT_EQ(screen_->S.Kind, tkAnimated);
  TAnimationBMP& animation = screen_->TransitionImage->Animation();
  ASSERT_TRUE(animation.Images && !animation.Images->Items.empty());
  // The animation's first image holds the captured frame, which is red.
  EXPECT_EQ(animation.Images->Items[0]->GetImage()->Bitmap()->Row(5)[5] & 0xFFFFFF, 0xFF0000u);
  screen_->AdvanceTransition(250);
  EXPECT_EQ(screen_->S.Kind, tkAnimated);
  EXPECT_DOUBLE_EQ(animation.Speed, 2.0);  // length 1000 played in 500 ms
  // 250 + 300 = 550 ms passes the 500 ms run, so the transition ends.
  screen_->AdvanceTransition(300);
  EXPECT_EQ(screen_->S.Kind, tkNone);
}

TEST_F(ZelGraphicTest, EndingAFadeOutKeepsTheFrozenPicture) {
  screen_->CaptureScreen(0xFFFF);
  screen_->StartFadeOut(50, 0xFFFF);
  red_ = false;
  Scene(0xFFFF);
  screen_->AdvanceTransition(50);
  ASSERT_EQ(screen_->S.Kind, tkFrozen);
  // Ending a fade-out clears the kind, but the compositor's screen image keeps the frozen red
  // frame.
  screen_->EndTransition();
  EXPECT_EQ(screen_->S.Kind, tkNone);
  EXPECT_EQ(Rgb(screen_->Compositor->ScreenImage.get(), 5, 5), 0xFF0000u);
}

TEST_F(ZelGraphicTest, StateBlockAndPictureEntries) {
  screen_->SetBackgroundColour(0x123456);
  screen_->CaptureScreen(0xFFFF);
  screen_->StartRuleWipeIn(300, 0xFFFF, "rule.bmp", 5);
  screen_->AdvanceTransition(100);
  TMemoryStream out;
  screen_->SaveState(out);
  const uint8_t* b = out.Memory();
  ASSERT_GT(out.Size(), ScreenStateBlock::kSize + ImageStateBlock::kSize);
  // The first four bytes are read little-endian: the colour 0x123456 is stored with an opaque
  // alpha byte.
  EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24, 0xFF123456u);
  EXPECT_EQ(b[5], 8);
  EXPECT_EQ(b[133], tkRuleIn);
  EXPECT_EQ(b[134], 100);
  EXPECT_EQ(b[138] | b[139] << 8, 300);
  EXPECT_EQ(b[153] | b[154] << 8, 0xFFFF);
  EXPECT_EQ(b[157], 1);  // Capture.jpg follows
  EXPECT_EQ(b[158], 1);  // Buffer.jpg follows
  EXPECT_EQ(b[161], 5);
  // Every byte after the last used field, up to the block's fixed size, must be zero.
  for (size_t i = 165; i < ScreenStateBlock::kSize; ++i) ASSERT_EQ(b[i], 0) << i;

  out.Seek(0);
  TZelGraphic back;
  ASSERT_TRUE(back.LoadState(out));
  EXPECT_EQ(back.S.Kind, tkRuleIn);
  EXPECT_EQ(back.S.Elapsed, 100);
  EXPECT_EQ(back.S.FileName, "rule.bmp");
  const uint32_t captured = Rgb(back.Captured.get(), 40, 20);
  // JPEG is lossy, so only a high red channel is required, not an exact value.
  EXPECT_GT(captured >> 16, 0xF0u);  // red, through JPEG
  EXPECT_EQ(back.Captured->Bitmap()->Row(20)[40] >> 24, 0xFFu);  // the rule's white half
  // Reaching the end shows that both picture entries were read in full.
  EXPECT_EQ(out.Position(), out.Size());

  // Without a transition only the last frame is kept.
  screen_->EndTransition();
  TMemoryStream plain;
  screen_->SaveState(plain);
  EXPECT_EQ(plain.Memory()[157], 0);
  EXPECT_EQ(plain.Memory()[158], 1);
  TMemoryStream cut(plain.Memory(), 100);
  // A stream cut to 100 bytes is shorter than the state block, and loading it reports failure.
  EXPECT_FALSE(back.LoadState(cut));
}

// Once a transition has ended, the captured picture and the output read opaque black wherever
// they are used next, whatever they held before (here a red capture and a green colour fade).
TEST_F(ZelGraphicTest, LayersReadBlackAfterATransitionEnded) {
  AddWipeAnimation();

  struct Case {
    const char* what;
    std::function<uint32_t(TZelGraphic&)> read;  // one pixel (0xAARRGGBB) of the layer used
  };
  // Renders one frame, then reads the output pixel at (40,20) with its alpha.
  auto shownAfterAFrame = [this](TZelGraphic& g) {
    Scene(0xFFFF);
    return g.GetScreenImage()->Bitmap()->Row(20)[40];
  };
  const Case cases[] = {
      {"fade in starts from it",
       [&](TZelGraphic& g) { g.StartFadeIn(100, 0xFFFF); return shownAfterAFrame(g); }},
      {"rule wipe starts from it",
       [&](TZelGraphic& g) {
         g.StartRuleWipeIn(100, 0xFFFF, "rule.bmp", 0);
         return shownAfterAFrame(g);
       }},
      {"fade below the top draws it",
       [&](TZelGraphic& g) {
         g.StartFadeIn(100, 500);
         Scene(0xFFFF);
         return g.Compositor->ScreenImage->Bitmap()->Row(20)[40];
       }},
      {"output shown before any frame",
       [](TZelGraphic& g) {
         g.StartColourFade(100, 0xFFFF, 0xFF00FF00, 0);
         return g.GetScreenImage()->Bitmap()->Row(20)[40];
       }},
      {"animated transition takes it",
       [](TZelGraphic& g) {
         g.StartAnimatedTransition(500, 0xFFFF, "wipe.b");
         TAnimationBMP& animation = g.TransitionImage->Animation();
         // Returning 0 makes the expectation fail instead of touching an empty image list.
         if (!animation.Images || animation.Images->Items.empty()) return 0u;
         return animation.Images->Items[0]->GetImage()->Bitmap()->Row(20)[40];
       }},
      {"a save keeps it",
       [](TZelGraphic& g) {
         g.StartFadeIn(100, 0xFFFF);
         TMemoryStream saved;
         g.SaveState(saved);
         saved.Seek(0);
         TZelGraphic back;
         if (!back.LoadState(saved)) return 0u;
         const uint32_t p = back.Captured->Bitmap()->Row(20)[40];
         // Through JPEG: near black counts as black.
         return (p & 0xF0F0F0u) == 0 ? p & 0xFF000000u : p;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    red_ = true;
    screen_->Reset();
    screen_->CaptureScreen(0xFFFF);
    // This builds a red capture and a green colour-fade output, then resets. Each case therefore
    // checks that Reset left none of these colours behind.
    screen_->StartColourFade(100, 0xFFFF, 0xFF00FF00, 0);
    Scene(0xFFFF);
    screen_->AdvanceTransition(100);
    Scene(0xFFFF);
    ASSERT_EQ(Rgb(screen_->GetScreenImage(), 40, 20), 0x00FF00u);
    screen_->Reset();
    red_ = false;
    // The expected 0xFF000000 is opaque black.
    EXPECT_EQ(c.read(*screen_), 0xFF000000u);
  }
}

// A saved picture entry fills a picture of the screen's size: a JPEG declaring a bigger picture
// (a few bytes can declare 64 Mi pixels) is not decoded, and the picture stays black.
TEST_F(ZelGraphicTest, APictureEntryBiggerThanTheScreenIsNotDecoded) {
  Scene(0xFFFF);
  TMemoryStream saved;
  screen_->SaveState(saved);
  const Bytes original(saved.Memory(), saved.Memory() + saved.Size());
  const std::string text(original.begin(), original.end());
  const size_t entry = text.find("Buffer.jpg");
  ASSERT_NE(entry, std::string::npos);
  // JPEG frame header layout: marker (2 bytes), length (2), precision (1), then height and width
  // as big-endian 16-bit values, at offsets +5 and +7.
  const size_t frame = text.find("\xFF\xC0", entry);  // the JPEG's frame header
  ASSERT_NE(frame, std::string::npos);
  struct TCase {
    uint16_t width, height;
    bool decoded;
  };
  // 64 x 48 matches the screen and is decoded. One pixel more in either direction is refused, as
  // is the large 8192 x 8192 case.
  for (const TCase& c : {TCase{64, 48, true}, TCase{65, 48, false}, TCase{64, 49, false},
                         TCase{8192, 8192, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Bytes bytes = original;
    bytes[frame + 5] = static_cast<uint8_t>(c.height >> 8);
    bytes[frame + 6] = static_cast<uint8_t>(c.height);
    bytes[frame + 7] = static_cast<uint8_t>(c.width >> 8);
    bytes[frame + 8] = static_cast<uint8_t>(c.width);
    TMemoryStream in(bytes);
    TZelGraphic back;
    // Loading still succeeds and consumes the whole stream even when the picture itself is
    // skipped.
    ASSERT_TRUE(back.LoadState(in));
    EXPECT_EQ(in.Position(), in.Size());
    const uint32_t pixel = Rgb(back.Compositor->ScreenImage.get(), 40, 20);
    // When decoded, the red saved frame reappears. When skipped, the picture stays black, so its
    // colour reads 0.
    if (c.decoded)
      EXPECT_GT(pixel >> 16, 0xF0u);
    else
      EXPECT_EQ(pixel, 0u);
  }
  // The limit ends with the entry: a bigger picture reads again afterwards.
  EXPECT_TRUE(ImageSizeAcceptable(8192, 8192));
}

}  // namespace
}  // namespace zel
