#include <gtest/gtest.h>

#include "engine/movie/SwfFilmFixtures.h"
#include "engine/movie/swf/display/SwfText.h"
#include "tools/SwfActionAsm.h"

namespace zel {
namespace {

using namespace swftest;

TEST(SwfTextTest, StaticTextInADefineFont3FontWithAlpha) {
  // Font 3 glyphs are in a 20480-unit em: a 200-twip run makes 5 x 7.5 px boxes.
  for (bool v3 : {false, true}) {
    SCOPED_TRACE(v3);
    TSwfFilm player;
    Load40(player, [v3](TMovieWriter& w) {
      w.Tag(v3 ? 75 : 48, DefineFont23(1, BoxFont({'A'}, v3), v3));
      w.Tag(73, DefineFontAlignZones(1, 1));
      w.Tag(88, DefineFontName(1, "Boxes Regular", "(c) nobody"));
      w.Tag(33, DefineText2(2, {0, 800, 0, 800},
                            {{1, 0xFF000080, 100, 400, 200, {{0, 160}, {0, 160}}}}));
      w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
    });
    const auto px = Render(player, 40, 40);
    // Half-transparent red over white.
    ExpectNear(At(px, 7, 17), Argb(255, 127, 127), 1, "first glyph");
    ExpectNear(At(px, 15, 17), Argb(255, 127, 127), 1, "second glyph");
    EXPECT_EQ(At(px, 11, 17), kWhite);
    EXPECT_EQ(At(px, 7, 21), kWhite);
    EXPECT_EQ(At(px, 7, 11), kWhite);
    const TSwfFont& font = *player.Movie().Characters.at(1).FontData;
    EXPECT_EQ(font.Name, "Boxes") << "the full name of DefineFontName is not the one fields use";
    EXPECT_EQ(font.EmSquare, v3 ? 20480 : 1024);
  }
}

TEST(SwfTextTest, FontInfoGivesCodesAndName) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    TShapeBuilder g;
    g.Rect(0, -1024, 512, 0, 1);
    w.Tag(10, DefineFont(1, {g, g}));
    w.Tag(62, DefineFontInfo(1, "Serif", {'x', 'y'}, true));
  });
  const TSwfFont& font = *player.Movie().Characters.at(1).FontData;
  EXPECT_EQ(font.Name, "Serif");
  ASSERT_EQ(font.Codes.size(), 2u);
  EXPECT_EQ(font.IndexOf.at('y'), 1u);
}

// A field of embedded box glyphs for "A" (a box) and " " (nothing), 200-twip text.
TEditText BoxField(const std::string& variable, const std::string& text) {
  TEditText t;
  t.Bounds = {0, 800, 0, 800};
  t.FontId = 1;
  t.FontHeight = 200;
  t.Colour = 0x0000FFFF;
  t.Variable = variable;
  t.HasText = !text.empty();
  t.Text = text;
  t.Multiline = true;
  return t;
}

TFontDef FieldFont() {
  TFontDef f = BoxFont({'A', 'B'}, true);
  TShapeBuilder space;
  space.MoveTo(0, 0);
  f.Glyphs.push_back(space);
  f.Codes.push_back(' ');
  f.Advances.push_back(10240);
  return f;
}

TEST(SwfTextTest, FieldBoundToAVariableFollowsItsChanges) {
  TSwfFilm player;
  TMovieWriter w(8, Stage(40, 40), 12);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  w.Tag(75, DefineFont23(1, FieldFont(), true));
  w.Tag(37, DefineEditText(2, BoxField("shown", "")));
  w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  w.ShowFrame();
  // The script sets the variable in the second frame.
  w.Tag(12, TActions().PushString("shown").PushString("AAA").Op(0x1D).Op(0x07).Finish());
  w.ShowFrame();
  ASSERT_TRUE(player.Load(w.Finish(false))) << player.Error;
  // Glyph boxes: 5 px wide, advancing 5 px, from x = 2 (the field's 2 px gutter), rows 3..8.
  auto glyphs = [&]() {
    const auto px = Render(player, 40, 40);
    int n = 0;
    for (int i = 0; i < 6; ++i) n += At(px, 2 + 5 * i + 2, 7) == 0xFF0000FFu;
    return n;
  };
  EXPECT_EQ(glyphs(), 0);
  player.SetVariable("shown", "AA");
  EXPECT_EQ(glyphs(), 2);
  player.Play();
  player.StepFrame();
  EXPECT_EQ(glyphs(), 3);
  player.SetVariable("shown", "A A");
  EXPECT_EQ(glyphs(), 2);
}

// A field bound to a variable the film has not set gives it its initial text when it is
// placed, before the frame's actions run (a Flash 5 score field starting at "0"); a value the
// film set first is kept, and a field with no text leaves its variable unset.
TEST(SwfTextTest, AFieldsInitialTextSetsItsUnsetVariable) {
  struct TCase {
    const char* name;
    uint8_t version;
    std::string variable, text;
    bool setFirst;        // the film sets "score" to "7" a frame before the field comes
    bool inSprite;        // the field lies in a sprite and names its variable by path
    const char* score;    // as the host reads it
    const char* kind;     // typeof score, in the placing frame's actions
  };
  const TCase cases[] = {
      {"a Flash 5 score field", 5, "score", "0", false, false, "0", "string"},
      {"the film's own value wins", 6, "score", "0", true, false, "7", "string"},
      {"no initial text", 6, "score", "", false, false, "", "undefined"},
      {"a path from inside a sprite", 6, "/:score", "12", false, true, "12", "string"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMovieWriter w(c.version, Stage(40, 40), 12);
    w.Tag(75, DefineFont23(1, FieldFont(), true));
    w.Tag(37, DefineEditText(2, BoxField(c.variable, c.text)));
    if (c.setFirst) {
      w.Tag(12, TActions().PushString("score").PushString("7").Op(0x1D).Finish());
      w.ShowFrame();
    }
    if (c.inSprite) {
      TTagList inner;
      inner.Tag(26, PlaceObject2(PlaceAt(1, 2)));
      inner.ShowFrame();
      w.Tag(39, DefineSprite(3, 1, inner.Finish()));
      w.Tag(26, PlaceObject2(PlaceAt(1, 3)));
    } else {
      w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
    }
    TActionAsm look;
    look.Str("kind").Get("score").Op(kTypeOf).Op(kSetVariable).Op(kStop);
    w.Tag(12, look.Finish());
    w.ShowFrame();
    TSwfFilm player;
    ASSERT_TRUE(player.Load(w.Finish(false))) << player.Error;
    player.Play();
    for (int i = 0; i < 3; ++i) player.StepFrame();
    EXPECT_EQ(player.GetVariable("score"), c.score);
    EXPECT_EQ(player.GetVariable("kind"), c.kind);
  }
}

TEST(SwfTextTest, FieldShowsItsInitialTextAndBorder) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(75, DefineFont23(1, FieldFont(), true));
    TEditText t = BoxField("", "AB");
    t.Bounds = {100, 700, 100, 700};
    t.Border = true;
    w.Tag(37, DefineEditText(2, t));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  }, 0x808080);
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 2, 20), 0xFF808080u);  // outside the field
  EXPECT_EQ(At(px, 30, 30), kWhite);      // its background
  EXPECT_LT(Channel(At(px, 5, 20), 0), 0x90u);  // its border, a pixel line on the edge
  EXPECT_EQ(At(px, 9, 11), 0xFF0000FFu);  // first glyph at 5 + 2 px
  EXPECT_EQ(At(px, 14, 11), 0xFF0000FFu);
  EXPECT_EQ(At(px, 19, 11), kWhite);
}

// Layout cases: x of each glyph (twips) in a 0..4000 field with 200-twip text (box 100 wide).
TEST(SwfTextTest, LayoutOfAlignmentMarginsWrapAndHtml) {
  TSwfMovie movie;
  movie.Version = 8;
  {
    TSwfFilm player;
    ASSERT_TRUE(player.Load(Film40([](TMovieWriter& w) { w.Tag(75, DefineFont23(1, FieldFont(), true)); })));
    movie = player.Movie();
  }
  struct TCase {
    const char* name;
    std::string text;
    bool html, wrap;
    uint8_t align;
    uint16_t left, right, indent;
    int16_t leading;
    std::vector<std::pair<double, double>> glyphs;  // x, baseline
  };
  // Ascent 150, descent 50 at 200 twips; gutter 40.
  const std::vector<TCase> cases = {
      {"left", "AB", false, false, 0, 0, 0, 0, 0, {{40, 190}, {140, 190}}},
      {"right", "AB", false, false, 1, 0, 0, 0, 0, {{3760, 190}, {3860, 190}}},
      {"centre", "AB", false, false, 2, 0, 0, 0, 0, {{1900, 190}, {2000, 190}}},
      {"margins and indent (each paragraph's first line)", "A\rA", false, false, 0, 100, 0, 60, 0, {{200, 190}, {200, 390}}},
      {"leading", "A\nA", false, false, 0, 0, 0, 0, 40, {{40, 190}, {40, 430}}},
      {"wrap at the space", std::string(38, 'A') + " B", false, true, 0, 0, 0, 0, 0, {}},
      {"html paragraphs", "<p align=\"right\">A</p><p>B<br>A</p>", true, false, 0, 0, 0, 0, 0,
       {{3860, 190}, {40, 390}, {40, 590}}},
      {"html entities and font", "<font size=\"20\" color=\"#FF0000\">A</font>&lt;", true, false, 0, 0, 0, 0, 0,
       {{40, 340}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfEditText f;
    f.Bounds = {0, 4000, 0, 4000};
    f.HasFont = true;
    f.FontId = 1;
    f.Height = 200;
    f.UseOutlines = true;
    f.Multiline = true;
    f.Html = c.html;
    f.WordWrap = c.wrap;
    f.Align = c.align;
    f.LeftMargin = c.left;
    f.RightMargin = c.right;
    f.Indent = c.indent;
    f.Leading = c.leading;
    const TSwfTextLayout l = LayOutSwfText(movie, f, c.text);
    if (c.wrap) {
      // 38 boxes and a space fill 3900 of the 3920 twips; "B" goes to the second line.
      ASSERT_EQ(l.Glyphs.size(), 39u);
      EXPECT_EQ(l.Lines, 2);
      EXPECT_DOUBLE_EQ(l.Glyphs.back().X, 40);
      EXPECT_DOUBLE_EQ(l.Glyphs.back().Y, 390);
      continue;
    }
    ASSERT_EQ(l.Glyphs.size(), c.glyphs.size());
    for (size_t i = 0; i < c.glyphs.size(); ++i) {
      EXPECT_DOUBLE_EQ(l.Glyphs[i].X, c.glyphs[i].first) << i;
      EXPECT_DOUBLE_EQ(l.Glyphs[i].Y, c.glyphs[i].second) << i;
    }
  }
}

TEST(SwfTextTest, SystemFacesAreHandedWholeCharacters) {
  // The machine writes surrogate halves as forms of their own: a pair shows its character, a
  // lone half U+FFFD, never bytes that are no UTF-8.
  TSwfMovie movie;
  movie.Version = 8;
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> shown;
  } cases[] = {
      {"Japanese", "日本", {"日", "本"}},
      {"a character past U+FFFF", "a𠮷", {"a", "𠮷"}},
      {"the same as two halves", "\xED\xA1\x82\xED\xBE\xB7", {"𠮷"}},
      {"a lone half", "\xED\xA1\x82" "b", {"\xEF\xBF\xBD", "b"}},
      {"a byte that starts nothing", "\x93z", {"\xEF\xBF\xBD", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfEditText f;
    f.Bounds = {0, 4000, 0, 4000};
    f.Height = 200;
    const TSwfTextLayout l = LayOutSwfText(movie, f, c.text);
    std::vector<std::string> shown;
    for (const TSwfPlacedGlyph& g : l.Glyphs) shown.push_back(g.Utf8);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(SwfTextTest, HtmlFontColourAndSizeReachThePixels) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    w.Tag(75, DefineFont23(1, FieldFont(), true));
    TEditText t = BoxField("", "<font color=\"#00FF00\">A</font><b>A</b>");
    t.Html = true;
    w.Tag(37, DefineEditText(2, t));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  const auto px = Render(player, 40, 40);
  EXPECT_EQ(At(px, 4, 7), 0xFF00FF00u);
  EXPECT_EQ(At(px, 9, 7), 0xFF0000FFu);  // bold without a bold font: the same glyphs
}

TEST(SwfTextTest, DeviceTextIsDrawnThroughSystemFaces) {
  TSwfFilm player;
  Load40(player, [](TMovieWriter& w) {
    TFontDef f;
    f.Name = "sans-serif";
    f.HasLayout = false;
    w.Tag(48, DefineFont23(1, f, false));
    TEditText t = BoxField("", "WWWW");
    t.UseOutlines = false;
    t.FontHeight = 400;
    t.Colour = 0x000000FF;
    w.Tag(37, DefineEditText(2, t));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
  });
  const auto px = Render(player, 40, 40);
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) dark += Channel(At(px, x, y), 0) < 128;
  EXPECT_GT(dark, 20);
}

}  // namespace
}  // namespace zel
