#include <gtest/gtest.h>

#include <filesystem>

#include "engine/text/ARGB8888Font.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/text/MessageText.h"
#include "base/Edition.h"
#include "platform/TextCodec.h"
#include "support/SavePng.h"

namespace zel {
namespace {

std::string Sj(const char* utf8) { return *FromUtf8(utf8, "CP932"); }

class TPlacingText : public TMessageText {
 public:
  struct TPlaced {
    std::string glyph;
    int32_t x, y;
  };
  std::vector<TPlaced> placed;
  bool PlaceGlyph(std::string_view glyph) override {
    const int32_t x = PenX, y = PenY, before = GlyphsOnLine;
    if (!TMessageText::PlaceGlyph(glyph)) return false;
    if (GlyphsOnLine > before) placed.push_back({std::string(glyph), x, y});
    return true;
  }
};

// Real Japanese text through the system font: ruby, a hanging full stop and a hanging opening
// bracket, typed into a frame that is saved beside the build for a person to look at.
TEST(TextFrame, JapaneseTextWithRubyAndKinsoku) {
  InitFontSlots();
  TARGB8888 frame;
  frame.SetSize(480, 200);
  frame.FillRect(0, 0, 480, 200, 0xFF203048u);
  TPlacingText text;
  text.Surface = &frame;
  text.RectRight = 480;
  text.RectBottom = 200;
  text.LineStart = 24;
  text.PendingText = "[p,24,20][s,24,24][pi,0,16][rc,$FFFFC0A0]" +
                     Sj("何でも薄暗いじめじめした所で泣いた。") + "[rb," + Sj("吾輩,わがはい") +
                     "]" + Sj("は猫である。名前はまだ無い。") + "[n][c,$FFFFFF80]" +
                     Sj("「どこで生れたかとんと見当がつかぬ。」");
  text.RunToEnd();
  EXPECT_EQ(text.MessageState, 0);
  EXPECT_EQ(text.LastRubyLayout, 2);

  // The full stop hangs past the line end; the next glyph starts the second line.
  ASSERT_GE(text.placed.size(), 20u);
  EXPECT_EQ(text.placed[17].glyph, Sj("。"));
  EXPECT_EQ(text.placed[17].x, 24 + 17 * 24);
  EXPECT_EQ(text.placed[17].y, 20);
  EXPECT_EQ(text.placed[18].x, 24);
  EXPECT_EQ(text.placed[18].y, 20 + 24 + 16);
  // The opening bracket of the last line hangs into the indent.
  const auto bracket = std::find_if(text.placed.begin(), text.placed.end(),
                                    [](const auto& p) { return p.glyph == Sj("「"); });
  ASSERT_NE(bracket, text.placed.end());
  EXPECT_EQ(bracket->x, 0);
  EXPECT_EQ((bracket + 1)->x, 24);

  // Ink of the ruby above its base, in the ruby colour.
  const int32_t baseY = text.placed[18].y;
  int ruby = 0;
  for (int32_t y = baseY - 8; y < baseY + 4; ++y)
    for (int32_t x = 0; x < 96; ++x)
      if ((frame.Bitmap()->Row(y)[x] & 0xFFFFFF) == 0xFFC0A0 ||
          ((frame.Bitmap()->Row(y)[x] >> 16) & 0xFF) > 0x80)
        ++ruby;
  EXPECT_GT(ruby, 10);

  const std::filesystem::path out =
      std::filesystem::path(ZEL_TEST_GAME_DIR).parent_path() / "text-frame.png";
  EXPECT_TRUE(test::SavePng(out.string(), frame.GetWidth(), frame.GetHeight(),
                            frame.Bitmap()->Pixels()));
}

// The ruby's ink and its base's, as rows of the frame: the gap between the ruby's lowest row and
// the base's highest one (negative where they share rows).
int32_t RubyGap(TEdition edition, const std::string& sizes, const char* base, const char* ruby) {
  SetEdition(edition);
  InitFontSlots();
  const char* code = edition == TEdition::Japanese ? "CP932" : "GBK";
  TARGB8888 frame;
  frame.SetSize(240, 120);
  frame.FillRect(0, 0, 240, 120, 0xFF000000u);
  TMessageText text;
  text.Surface = &frame;
  text.RectRight = 240;
  text.RectBottom = 120;
  text.PendingText = sizes + "[p,24,40][rc,$FFFF0000][c,$FF0000FF][rb," + *FromUtf8(base, code) +
                     "," + *FromUtf8(ruby, code) + "]";
  text.RunToEnd();
  int32_t rubyBottom = -1, baseTop = 120;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 240; ++x) {
      const uint32_t p = frame.Bitmap()->Row(y)[x];
      if (((p >> 16) & 0xFF) > 0x40) rubyBottom = std::max(rubyBottom, y);
      if ((p & 0xFF) > 0x40) baseTop = std::min(baseTop, y);
    }
  EXPECT_GE(rubyBottom, 0) << "no ruby drawn";
  return baseTop - rubyBottom - 1;
}

// Pinyin over a Chinese edition's text keeps the gap kana have over Japanese text, through the
// system faces: its letters reach the bottom of their box and the Chinese characters the top of
// theirs, where kana and kanji leave room inside both.
TEST(TextFrame, PinyinRubyKeepsTheJapaneseGap) {
  struct TEditionBack {
    ~TEditionBack() {
      SetEdition(TEdition::Japanese);
      InitFontSlots();
    }
  } back;
  for (const char* sizes : {"", "[s,24,24][rs,10,10]", "[rs,16,16]"}) {
    SCOPED_TRACE(sizes);
    const int32_t japanese = RubyGap(TEdition::Japanese, sizes, "物語", "ものがたり");
    for (const char* pinyin : {"gù shi", "gu shi"}) {
      SCOPED_TRACE(pinyin);
      const int32_t chinese = RubyGap(TEdition::Chinese, sizes, "故事", pinyin);
      EXPECT_GE(chinese, japanese);
      EXPECT_LE(chinese, japanese + 1);
    }
  }
}

}  // namespace
}  // namespace zel
