// A Flash 8 film with a text field, a blend mode and a filter, played by the "flash" family
// through the real controller set-up and drawn over the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/movie/SwfFixtures.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/system/ZelSystem.h"
#include "support/ScriptProbe.h"
#include "tools/SwfPictureWriter.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

using namespace swftest;

// 40 x 30 on grey: a red square (0..10 px) multiplied over the ground, a text field at x 20
// showing "AA" in blue boxes of a font 3, a 5 px red square at (10, 20) blurred by 4 px.
Bytes PictureFilm() {
  TMovieWriter w(8, Stage(40, 30), 10);
  w.Tag(9, SetBackgroundColor(0x808080));
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  TPlace3 multiply;
  multiply.Depth = 1;
  multiply.CharacterId = 1;
  multiply.BlendMode = 3;
  w.Tag(70, PlaceObject3(multiply));
  TFontDef font;
  font.Name = "Boxes";
  TShapeBuilder box;
  box.Rect(0, -15360, 10240, 0, 1);
  font.Glyphs = {box};
  font.Codes = {'A'};
  font.Advances = {10240};
  font.Ascent = 15360;
  font.Descent = 5120;
  w.Tag(75, DefineFont23(2, font, true));
  TEditText field;
  field.Bounds = {400, 800, 0, 300};
  field.FontId = 2;
  field.FontHeight = 200;
  field.Colour = 0x0000FFFF;
  field.Variable = "t";
  field.HasText = true;
  field.Text = "AA";
  w.Tag(37, DefineEditText(3, field));
  w.Tag(26, PlaceObject2(PlaceAt(2, 3)));
  w.Tag(32, DefineShape(3, 4, {0, 100, 0, 100}, SolidRect(0, 0, 100, 100, 0xFF0000FF)));
  TTagList inner;
  inner.Tag(26, PlaceObject2(PlaceAt(1, 4)));
  inner.ShowFrame();
  w.Tag(39, DefineSprite(5, 1, inner.Finish()));
  TPlace3 blurred;
  blurred.Depth = 3;
  blurred.CharacterId = 5;
  blurred.HasMatrix = true;
  blurred.Matrix.Tx = 200;
  blurred.Matrix.Ty = 400;
  TFilter blur;
  blur.Kind = TFilter::Blur;
  blur.BlurX = blur.BlurY = 4;
  blurred.Filters = {blur};
  w.Tag(70, PlaceObject3(blurred));
  w.ShowFrame();
  w.Tag(12, TActions().Stop().Finish());
  w.ShowFrame();
  return w.Finish(true);
}

const char kStartUp[] =
    "@@top\r\n"
    "\\gvar,flash,Film\r\n"
    "\\scp,Film\r\n"
    "\\l,\"pictures.swf\"\r\n"
    "\\pp,100,50\r\n"
    "\\ss,80,60\r\n"
    "\\p\r\n"
    "@@idle\r\n"
    "\\wait,100\r\n"
    "\\jmp,@@idle\r\n"
    "@@reset\r\n"
    "\\jmp,@@top\r\n";

class FlashPicturesWiring : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 320;
    CurrentSystemData.ScreenHeight = 240;
    CurrentSystemData.Slot(ssFPSLimit) = 50;
    CurrentSystemData.Slot(ssScriptFrameSkip) = 0;
    CurrentSystemData.SkipMode = 0;
    window_.w = 320;
    window_.h = 240;
    std::filesystem::create_directories(dir_ / "GameData/movie");
    const Bytes film = PictureFilm();
    std::ofstream(dir_ / "GameData/movie/pictures.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    ASSERT_NO_FATAL_FAILURE(Mount({{"StartUp.s", kStartUp}, {"SysStartUp.s", "@@x\r\n"}}));
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->InputWindow = &window_;
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    system_->LastFrameTime = clock_.now;
  }
  void TearDown() override {
    system_.reset();
    TEngineFolderTest::TearDown();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) system_->SystemTick();
  }
  uint32_t Screen(int x, int y) {
    return system_->GameThread->Compositor->ScreenImage->GetPixel(x, y) & 0xFFFFFF;
  }

  TFakeClock clock_;
  TFakeWindow window_;
  std::unique_ptr<TZelSystem> system_;
};

TEST_F(FlashPicturesWiring, TextBlendModeAndFilterReachTheScreen) {
  Ticks(20);
  EXPECT_EQ(TakeErrors(), "");
  ASSERT_EQ(system_->Flash->GetState(), 1) << "played to its stop";
  // Twice the stage's size at (100, 50). Red multiplied over grey.
  EXPECT_EQ(Screen(110, 60), 0x800000u);
  // The field's first box: stage (22..27, 2..9.5).
  EXPECT_EQ(Screen(100 + 2 * 24, 50 + 2 * 6), 0x0000FFu);
  EXPECT_EQ(Screen(100 + 2 * 24, 50 + 2 * 12), 0x808080u);
  // The blurred square (stage 10..15, 20..25): reddish at its middle, softened beyond its edge.
  const uint32_t middle = Screen(100 + 2 * 12 + 1, 50 + 2 * 22 + 1);
  EXPECT_GT((middle >> 16) & 0xFF, 0xA0u);
  const uint32_t beyond = Screen(100 + 2 * 16 + 1, 50 + 2 * 22 + 1);
  EXPECT_NE(beyond, 0x808080u);
  EXPECT_GT((beyond >> 16) & 0xFF, (beyond >> 8) & 0xFF);
  // The script's variable changes what the field shows.
  system_->Flash->SetVariable("t", "");
  Ticks(2);
  EXPECT_EQ(Screen(100 + 2 * 24, 50 + 2 * 6), 0x808080u);
}

}  // namespace
}  // namespace zel::test
