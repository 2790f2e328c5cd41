#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/Edition.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/text/MessageText.h"
#include "platform/TextCodec.h"
#include "engine/text/FakeGlyphs.h"

namespace zel {
namespace {

std::string Sj(const char* utf8) { return *FromUtf8(utf8, "CP932"); }

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (std::string_view t = NextMarkupToken(text, pos); !t.empty();
       t = NextMarkupToken(text, pos))
    out.emplace_back(t);
  return out;
}

TEST(MessageMarkup, Tokeniser) {
  using V = std::vector<std::string>;
  const std::string bar = Sj("ー");  // 83 5B: second byte "["
  const std::string zo = Sj("ゾ");   // 83 5D: second byte "]"
  EXPECT_EQ(Tokens("a[c,1]b"), (V{"a", "[c,1]", "b"}));
  EXPECT_EQ(Tokens(bar + zo), (V{bar, zo}));
  EXPECT_EQ(Tokens("[rb," + bar + "," + zo + "]x"), (V{"[rb," + bar + "," + zo + "]", "x"}));
  EXPECT_EQ(Tokens("[pc,[c,$FFFF0000]title]z"), (V{"[pc,[c,$FFFF0000]title]", "z"}));
  EXPECT_EQ(Tokens("ab[p,10"), (V{"a", "b", "[p,10"}));
  EXPECT_EQ(Tokens("x]"), (V{"x", "]"}));
}

TEST(MessageMarkup, DefaultSetsHoldTheGivenBytes) {
  EXPECT_EQ(DefaultLineStartForbidden().size(), 132u);
  EXPECT_EQ(DefaultLineEndForbidden().size(), 24u);
  EXPECT_EQ(DefaultHangingOpeners(), "\x81\x75\x81\x69");
  EXPECT_TRUE(InGlyphSet(Sj("。"), DefaultLineStartForbidden()));
  EXPECT_TRUE(InGlyphSet(Sj("ッ"), DefaultLineStartForbidden()));
  EXPECT_FALSE(InGlyphSet(Sj("あ"), DefaultLineStartForbidden()));
  // A trail byte never matches a single-byte glyph: "u" (0x75) is the second byte of "「".
  EXPECT_FALSE(InGlyphSet("u", DefaultLineEndForbidden()));
  EXPECT_TRUE(InGlyphSet("(", DefaultLineEndForbidden()));
}

TEST(MessageMarkup, ChineseEditionsGetTheSetsInGbk) {
  SetEdition(TEdition::Chinese);
  const std::string start = DefaultLineStartForbidden();
  const std::string openers = DefaultHangingOpeners();
  const std::string space = FullWidthSpace();
  SetEdition(TEdition::Japanese);
  const std::string stop = *FromUtf8("。", "GBK");
  EXPECT_TRUE(InGlyphSet(stop, start));
  EXPECT_TRUE(InGlyphSet(*FromUtf8("」", "GBK"), start));
  EXPECT_EQ(openers, *FromUtf8("「（", "GBK"));
  EXPECT_EQ(space, "\xA1\xA1");
  EXPECT_FALSE(InGlyphSet(Sj("。"), start));
}

struct TTagCase {
  const char* markup;
  std::function<void(const TMessageText&)> check;
};

TEST(MessageMarkup, TagArguments) {
  const TTagCase cases[] = {
      {"[s,abc,10]", [](auto& t) { EXPECT_EQ(t.GlyphWidth, 32); EXPECT_EQ(t.GlyphHeight, 10); }},
      {"[s,16,20][s]", [](auto& t) { EXPECT_EQ(t.GlyphWidth, 32); EXPECT_EQ(t.PrevGlyphWidth, 16); }},
      {"[sp,50,200]", [](auto& t) { EXPECT_EQ(t.GlyphWidth, 16); EXPECT_EQ(t.GlyphHeight, 64); }},
      {"[f,9]", [](auto& t) { EXPECT_EQ(t.FontSlot, 0); }},
      {"[f,3][f]", [](auto& t) { EXPECT_EQ(t.FontSlot, 0); EXPECT_EQ(t.PrevFontSlot, 3); }},
      {"[c,$FF0000FF]", [](auto& t) { EXPECT_EQ(t.Colour, 0xFF0000FFu); }},
      {"[c,$FF0000FF][c][c]", [](auto& t) { EXPECT_EQ(t.Colour, 0xFF0000FFu); }},
      {"[c,$1FF0000FF]", [](auto& t) { EXPECT_EQ(t.Colour, 0xFF0000FFu); }},
      {"[N]", [](auto& t) { EXPECT_EQ(t.PenY, 32); }},
      {"[np,50]", [](auto& t) { EXPECT_EQ(t.PenY, 16); }},
      {"[i,40][nn]", [](auto& t) { EXPECT_EQ(t.PenX, 0); EXPECT_EQ(t.PenY, 32); }},
      {"[p,10,20]", [](auto& t) { EXPECT_EQ(t.PenX, 10); EXPECT_EQ(t.PenY, 20); }},
      {"[p,-5,9999]", [](auto& t) { EXPECT_EQ(t.PenX, 0); EXPECT_EQ(t.PenY, 320); }},
      {"[p,50,50][p,10", [](auto& t) { EXPECT_EQ(t.PenX, 0); EXPECT_EQ(t.PenY, 0); }},
      {"[pp,50,25]", [](auto& t) { EXPECT_EQ(t.PenX, 160); EXPECT_EQ(t.PenY, 80); }},
      {"[i,20][i,-50]", [](auto& t) { EXPECT_EQ(t.PenX, 0); }},
      {"[ip,50]", [](auto& t) { EXPECT_EQ(t.PenX, 16); }},
      {"[pi,4,8]", [](auto& t) { EXPECT_EQ(t.GlyphPitch, 4); EXPECT_EQ(t.PenY, 8); }},
      {"[w,abc]", [](auto& t) { EXPECT_EQ(t.Wait, 100); EXPECT_EQ(t.MessageState, 1); }},
      {"[spd,20]", [](auto& t) { EXPECT_EQ(t.Speed, 20); }},
      {"[spd,20][spd]", [](auto& t) { EXPECT_EQ(t.Speed, -1); }},
      {"[lim,100]", [](auto& t) { EXPECT_EQ(t.LineLimit, 100); }},
      {"[rs]", [](auto& t) { EXPECT_EQ(t.RubyWidth, 12); EXPECT_EQ(t.RubyHeight, 12); }},
      {"[rs,x,y]", [](auto& t) { EXPECT_EQ(t.RubyWidth, 32); }},
      {"[rp]", [](auto& t) { EXPECT_EQ(t.RubyOffsetY, -12); }},
      {"[rp,3,4]", [](auto& t) { EXPECT_EQ(t.RubyOffsetX, 3); EXPECT_EQ(t.RubyOffsetY, 4); }},
      {"[rf,2][rf]", [](auto& t) { EXPECT_EQ(t.RubyFont, 7); }},
      {"[rc,$FF00FF00]", [](auto& t) { EXPECT_EQ(t.RubyColour, 0xFF00FF00u); }},
      {"[rpi,2,3]", [](auto& t) { EXPECT_EQ(t.RubyPitch, 2); EXPECT_EQ(t.RubyLinePitch, 3); }},
      {"[xyz,1][][s,1", [](auto& t) { EXPECT_EQ(t.GlyphWidth, 32); EXPECT_EQ(t.PenX, 0); }},
  };
  test::TFakeGlyphs glyphs;
  for (const TTagCase& c : cases) {
    TMessageText t;
    t.RectRight = t.RectBottom = 320;
    t.PendingText = c.markup;
    t.StepText(false);
    SCOPED_TRACE(c.markup);
    c.check(t);
  }
}

TEST(MessageMarkup, MaskedTagsAreConsumedWithoutEffect) {
  TMessageText t;
  t.RectRight = t.RectBottom = 320;
  t.TagMask = tmColour | tmNewLine;
  t.PendingText = "[c,$FF0000FF][n][s,8,8]";
  t.RunToEnd();
  EXPECT_EQ(t.Colour, 0xFFFFFFFFu);
  EXPECT_EQ(t.PenY, 0);
  EXPECT_EQ(t.GlyphWidth, 8);
  EXPECT_EQ(t.ReadPos, t.PendingText.size());
}

TEST(MessageMarkup, WaitStopsTypingUnlessInstant) {
  test::TFakeGlyphs glyphs;
  TMessageText t;
  t.RectRight = t.RectBottom = 320;
  t.PendingText = "[w,500]" + Sj("あ");
  t.StepText(false);
  EXPECT_EQ(t.Wait, 500);
  t.StepText(false);
  EXPECT_EQ(t.PenX, 0);  // still waiting
  t.StepText(true);      // finishing cancels the wait
  EXPECT_EQ(t.PenX, 32);

  TMessageText instant;
  instant.RectRight = instant.RectBottom = 320;
  instant.Instant = 1;
  instant.PendingText = "[w,500]";
  instant.StepText(false);
  EXPECT_EQ(instant.Wait, 0);
}

// Where each placed glyph went.
class TRecordingText : public TMessageText {
 public:
  struct TPlaced {
    std::string glyph;
    int32_t x, y;
  };
  std::vector<TPlaced> placed;
  bool PlaceGlyph(std::string_view glyph) override {
    const int32_t x = PenX, y = PenY;
    const size_t before = GlyphsOnLine;
    if (!TMessageText::PlaceGlyph(glyph)) return false;
    if (GlyphsOnLine > static_cast<int32_t>(before)) placed.push_back({std::string(glyph), x, y});
    return true;
  }
};

TEST(MessageMarkup, LineBreakingInATenGlyphRectangle) {
  const std::string a8 = Sj("ああああああああ");
  const struct {
    const char* what;
    std::string text;
    bool kinsokuOff;
    int32_t lineStart;
    std::vector<std::pair<int32_t, int32_t>> last;  // positions of the final glyphs
  } cases[] = {
      {"ordinary ninth glyph breaks", a8 + Sj("あ"), false, 0, {{0, 32}}},
      {"opening bracket moves down", a8 + Sj("「"), false, 0, {{0, 32}}},
      {"full stop hangs", a8 + Sj("。あ"), false, 0, {{256, 0}, {0, 32}}},
      {"small kana hangs", a8 + Sj("っ"), false, 0, {{256, 0}}},
      {"one overhang per line", a8 + Sj("。。"), false, 0, {{256, 0}, {0, 32}}},
      {"kinsoku off breaks before a full stop", a8 + Sj("。"), true, 0, {{0, 32}}},
      {"spaces hang with kinsoku off", a8 + Sj("　"), true, 0, {{256, 0}}},
      {"hanging bracket at an indented line", Sj("あ") + "[n]" + Sj("「あ") + "[n]" + Sj("あ"),
       false, 16, {{0, 32}, {32, 32}, {16, 64}}},
      {"half-width letters", "abcdefghijklmnopqrs", false, 0, {{0, 32}, {16, 32}}},
  };
  test::TFakeGlyphs glyphs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordingText t;
    t.RectRight = t.RectBottom = 320;
    t.KinsokuOff = c.kinsokuOff;
    t.LineStart = c.lineStart;
    t.PendingText = c.text;
    t.RunToEnd();
    ASSERT_GE(t.placed.size(), c.last.size());
    const size_t first = t.placed.size() - c.last.size();
    for (size_t i = 0; i < c.last.size(); ++i) {
      EXPECT_EQ(t.placed[first + i].x, c.last[i].first) << i;
      EXPECT_EQ(t.placed[first + i].y, c.last[i].second) << i;
    }
  }
}

TEST(MessageMarkup, LimitDropsGlyphsPastIt) {
  test::TFakeGlyphs glyphs;
  TRecordingText t;
  t.RectRight = t.RectBottom = 320;
  t.PendingText = "[lim,100]" + Sj("ああああ");
  t.RunToEnd();
  EXPECT_EQ(t.placed.size(), 2u);
  EXPECT_EQ(t.MessageState, 0);
}

TEST(MessageMarkup, CentredTextCountsItsInnerTagsAndTypesThem) {
  test::TFakeGlyphs glyphs;
  TARGB8888 surface;
  surface.SetSize(320, 64);
  TRecordingText t;
  t.Surface = &surface;
  t.RectRight = 320;
  t.RectBottom = 64;
  t.PendingText = "[pc,[c,$FFFF0000]title]";
  t.RunToEnd();
  ASSERT_EQ(t.placed.size(), 5u);
  // 18 half-width characters of 16 pixels: (320 - 288) / 2.
  EXPECT_EQ(t.placed[0].x, 16);
  EXPECT_EQ(surface.Bitmap()->Row(4)[20], 0xFFFF0000u);
}

TEST(MessageMarkup, RubyLayoutChoice) {
  const struct {
    std::string base, ruby;
    int32_t layout;
  } cases[] = {
      {Sj("字"), Sj("じ"), 0},        // one ruby glyph per base glyph
      {Sj("漢字"), Sj("かんじ"), 1},  // base 64 >= padded ruby 48: spread
      {Sj("字"), Sj("かんじ"), 2},    // base 32 < 48: centred at natural spacing
  };
  test::TFakeGlyphs glyphs;
  for (const auto& c : cases) {
    TARGB8888 surface;
    surface.SetSize(320, 96);
    TRecordingText t;
    t.Surface = &surface;
    t.RectRight = 320;
    t.RectBottom = 96;
    t.RubyColour = 0xFF00FF00u;
    t.Colour = 0xFFFFFFFFu;
    t.PenY = 20;
    t.PenX = 40;
    t.PendingText = "[rb," + c.base + "," + c.ruby + "]";
    t.StepText(false);  // the ruby is drawn; the step ends
    EXPECT_EQ(t.LastRubyLayout, c.layout);
    EXPECT_TRUE(t.placed.empty());
    t.RunToEnd();  // then the base is typed
    EXPECT_EQ(t.placed.size(), c.base.size() / 2);
    if (c.layout == 0) {
      // Centred over the base glyph: start = end = 40 + 16, minus half the ruby width.
      EXPECT_EQ(surface.Bitmap()->Row(14)[50], 0xFF00FF00u);
      EXPECT_EQ(surface.Bitmap()->Row(14)[49], 0u);
      EXPECT_EQ(surface.Bitmap()->Row(14)[61], 0xFF00FF00u);
      EXPECT_EQ(surface.Bitmap()->Row(14)[62], 0u);
    }
  }
}

TEST(MessageMarkup, RubyWaitsForTheNextLine) {
  test::TFakeGlyphs glyphs;
  TRecordingText t;
  t.RectRight = 320;
  t.RectBottom = 320;
  t.PendingText = Sj("ああああああああ") + "[rb," + Sj("漢字,かんじ") + "]";
  t.RunToEnd();
  ASSERT_EQ(t.placed.size(), 10u);
  EXPECT_EQ(t.placed[8].x, 0);
  EXPECT_EQ(t.placed[8].y, 32);
}

TEST(MessageMarkup, VerticalColumnsRunRightToLeft) {
  test::TFakeGlyphs glyphs;
  TRecordingText t;
  t.RectRight = 320;
  t.RectBottom = 160;
  t.Vertical = 1;
  t.PenX = 288;
  t.PendingText = Sj("あいう") + "[n]" + Sj("え");
  t.RunToEnd();
  ASSERT_EQ(t.placed.size(), 4u);
  EXPECT_EQ(t.placed[1].x, 288);
  EXPECT_EQ(t.placed[1].y, 32);
  EXPECT_EQ(t.placed[3].x, 256);
  EXPECT_EQ(t.placed[3].y, 0);
}

}  // namespace
}  // namespace zel
