// Style sheets and the text fields that hold them, and the field measurements and formats that
// depend on the film's version.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFilmFixtures.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using TPush = std::function<void(A&)>;

// Each helper returns a closure that emits the actions pushing one value, so nested expressions
// are built first and written out later in the stack order the actions need.
TPush S(const std::string& s) { return [s](A& a) { a.Str(s); }; }
TPush N(double n) { return [n](A& a) { a.Num(n); }; }
TPush V(const std::string& name) { return [name](A& a) { a.Get(name); }; }
TPush B(bool b) { return [b](A& a) { a.Bool(b); }; }
TPush Undef() { return [](A& a) { a.Undefined(); }; }
// Pushes the object through `on`, then the name, so GetMember leaves `on.name` on the stack.
TPush M(TPush on, const std::string& name) {
  return [on, name](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}
// Arguments go on last-first, then their count, then the receiver and the method name, the order
// CallMethod pops them in. For example, `Call(V("s"), "getStyle", {S("a")})` emits Str "a", Int 1,
// Get s, Str "getStyle", CallMethod.
TPush Call(TPush on, const std::string& method, const std::vector<TPush>& args = {}) {
  return [on, method, args](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size()));
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}
// Builds `new TextField.StyleSheet()`: a zero argument count, the TextField object, the member
// name, then NewMethod.
TPush NewSheet() {
  return [](A& a) { a.Int(0).Get("TextField").Str("StyleSheet").Op(kNewMethod); };
}
// Name/value pairs are pushed in the given order, then the pair count, which InitObject needs in
// order to know how many pairs to pop.
TPush NewObj(const std::vector<std::pair<std::string, TPush>>& members) {
  return [members](A& a) {
    for (const auto& [n, v] : members) {
      a.Str(n);
      v(a);
    }
    a.Int(static_cast<int32_t>(members.size())).Op(kInitObject);
  };
}
// Joins the parts' string values with "|" and no trailing separator. With two parts p0 and p1, i=0
// pushes p0 and adds "|", then i=1 pushes p1 and adds it on, giving "p0|p1". A single part is left
// as it is.
TPush Join(const std::vector<TPush>& parts) {
  return [parts](A& a) {
    for (size_t i = 0; i < parts.size(); ++i) {
      parts[i](a);
      if (i) a.Op(kAdd2);
      if (i + 1 < parts.size()) a.Str("|").Op(kAdd2);
    }
  };
}
// Pushes object, name and value in the order SetMember pops them; nothing is left on the stack.
void SetM(A& a, TPush on, const std::string& name, TPush value) {
  on(a);
  a.Str(name);
  value(a);
  a.Op(kSetMember);
}
// SetVariable takes the name below the value, so the name is pushed first.
void SetV(A& a, const std::string& name, TPush value) {
  a.Str(name);
  value(a);
  a.Op(kSetVariable);
}
// Runs a call only for its side effects; the pop keeps its result from piling up on the stack.
void Do(A& a, TPush call) {
  call(a);
  a.Op(kPop);
}

// Tag 12 is DoAction, so the script runs in the first frame. Each extra frame is an empty
// ShowFrame, giving later frames for work that finishes after the script.
Bytes Film(const std::function<void(TMovieWriter&)>& tags, const A& script, uint8_t version = 8, int frames = 1) {
  TMovieWriter w(version, Stage(100, 100), 12);
  tags(w);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  for (int i = 1; i < frames; ++i) w.ShowFrame();
  return w.Finish(false);
}

// Used by films that need no definitions ahead of their script.
void NoTags(TMovieWriter&) {}

TEST(SwfStyleSheetTest, CssIsReadIntoStylesThatAreCopiedInAndOut) {
  A a;
  SetV(a, "s", NewSheet());
  // The comment block is skipped, and "p.x, b" gives one block to two selectors. The CSS name
  // font-size is read back as fontSize, and the names are sorted before joining, so the order does
  // not depend on storage.
  SetV(a, "ok", Call(V("s"), "parseCSS", {S("/* c */ a { color: blue }\np.x, b { font-style: italic; font-size:10px; }")}));
  SetV(a, "a", M(Call(V("s"), "getStyle", {S("a")}), "color"));
  SetV(a, "b", M(Call(V("s"), "getStyle", {S("b")}), "fontSize"));
  SetV(a, "names", Call(Call(Call(V("s"), "getStyleNames"), "sort"), "join", {S(",")}));
  // Broken text changes nothing; a selector read again takes its new block whole.
  SetV(a, "bad", Call(V("s"), "parseCSS", {S("a { color: red }\nc no block")}));
  // Read after the failed parse: "blue " shows that the earlier style survived.
  SetV(a, "kept", M(Call(V("s"), "getStyle", {S("a")}), "color"));
  // The new block for b has no font-size, so the old fontSize is gone rather than merged, giving
  // "undefined|red ".
  Do(a, Call(V("s"), "parseCSS", {S("b { color: red }")}));
  SetV(a, "replaced", Join({M(Call(V("s"), "getStyle", {S("b")}), "fontSize"), M(Call(V("s"), "getStyle", {S("b")}), "color")}));
  // getStyle hands out a copy; setStyle keeps one.
  SetV(a, "o", NewObj({{"color", S("#FF0000")}}));
  // Both the later change to o and the change made through getStyle's result leave the stored
  // colour at "#FF0000".
  Do(a, Call(V("s"), "setStyle", {S(".red"), V("o")}));
  SetM(a, V("o"), "color", S("changed"));
  SetM(a, Call(V("s"), "getStyle", {S(".red")}), "color", S("changed"));
  SetV(a, "copy", M(Call(V("s"), "getStyle", {S(".red")}), "color"));
  // Setting a style to null removes it, so getStyle then gives null.
  Do(a, Call(V("s"), "setStyle", {S("a"), [](A& x) { x.Null(); }}));
  SetV(a, "gone", Call(V("s"), "getStyle", {S("a")}));
  Do(a, Call(V("s"), "clear"));
  // After clear, getStyleNames is an empty array, so its length is 0.
  SetV(a, "cleared", M(Call(V("s"), "getStyleNames"), "length"));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(NoTags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("ok"), "true");
  EXPECT_EQ(p.GetVariable("a"), "blue ") << "a value keeps the white space before the brace";
  EXPECT_EQ(p.GetVariable("b"), "10px");
  EXPECT_EQ(p.GetVariable("names"), "a,b,p.x");
  EXPECT_EQ(p.GetVariable("bad"), "false");
  EXPECT_EQ(p.GetVariable("kept"), "blue ");
  EXPECT_EQ(p.GetVariable("replaced"), "undefined|red ");
  EXPECT_EQ(p.GetVariable("copy"), "#FF0000");
  EXPECT_EQ(p.GetVariable("gone"), "null");
  EXPECT_EQ(p.GetVariable("cleared"), "0");
}

TEST(SwfStyleSheetTest, TransformReadsEachPropertyAsFlashDoes) {
  // One case per row: the key and value of a style object handed to transform, the TextFormat
  // member read back, and its expected string. For example, "#faFAfa" reads as hex FAFAFA, that is
  // 250·65536 + 250·256 + 250 = 16448250, while "#456" and a leading space both give null.
  const struct {
    const char* property;
    TPush value;
    const char* member;  // of the TextFormat made
    const char* expected;
  } cases[] = {
      {"color", S("#faFAfa"), "color", "16448250"},
      {"color", S("#456"), "color", "null"},
      {"color", S(" #faFAfa"), "color", "null"},
      {"color", N(4), "color", "null"},
      {"display", S("inline"), "display", "inline"},
      {"display", S("Inline"), "display", "block"},
      {"fontFamily", S("  Font1  ,   Font2 ,, Font3 "), "font", "Font1  ,Font2 ,Font3 "},
      {"fontFamily", N(0), "font", "null"},
      {"fontFamily", B(true), "font", "true"},
      {"fontSize", S("42px"), "size", "42"},
      {"fontSize", N(1.9), "size", "1"},
      {"fontSize", N(-5), "size", "null"},
      {"fontSize", S("- 10"), "size", "null"},
      {"fontStyle", S("italic"), "italic", "true"},
      {"fontStyle", S("Italic"), "italic", "null"},
      {"fontWeight", S("normal"), "bold", "false"},
      {"kerning", S("true"), "kerning", "true"},
      {"kerning", B(true), "kerning", "false"},
      {"kerning", N(-1.5), "kerning", "true"},
      {"kerning", N(0.5), "kerning", "false"},
      {"leading", S("x"), "leading", "0"},
      {"leading", S("\t\n-10\t"), "leading", "-10"},
      {"leading", N(0), "leading", "null"},
      {"letterSpacing", S("x"), "letterSpacing", "NaN"},
      {"letterSpacing", N(-1.9), "letterSpacing", "-1"},
      {"marginLeft", N(-5), "leftMargin", "0"},
      {"marginRight", S("10 suffix"), "rightMargin", "10"},
      {"textAlign", S("CenTeR"), "align", "center"},
      {"textAlign", S(" center"), "align", "null"},
      {"textDecoration", S("underline"), "underline", "true"},
      {"textDecoration", S("Underline"), "underline", "null"},
      {"textIndent", N(5), "indent", "null"},
  };
  // Each case loads its own film, so one case's failure cannot touch the next one's variables.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " -> " + c.member);
    A a;
    SetV(a, "r", M(Call(NewSheet(), "transform", {NewObj({{c.property, c.value}})}), c.member));
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(NoTags, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
  A a;
  // transform(undefined) gives null. A number yields a format whose display and kerning keep their
  // defaults, block and false.
  SetV(a, "none", Call(NewSheet(), "transform", {Undef()}));
  SetV(a, "plain", Join({M(Call(NewSheet(), "transform", {N(4)}), "display"), M(Call(NewSheet(), "transform", {N(4)}), "kerning")}));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(NoTags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("none"), "null");
  EXPECT_EQ(p.GetVariable("plain"), "block|false");
}

// A field holding a sheet reads text and htmlText as HTML, gives back the HTML as set, and
// formats an HTML field's text by the sheet's classes; its html flag stays as it was.
TEST(SwfStyleSheetTest, AFieldWithASheetReadsItsTextAsHtml) {
  A a;
  SetV(a, "s", NewSheet());
  Do(a, Call(V("s"), "setStyle", {S(".red"), NewObj({{"color", S("#FF0000")}})}));
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
  // The text is set before any sheet, so it is stored as plain text; once the sheet is set,
  // htmlText shows it escaped inside the default P and FONT tags.
  SetM(a, V("t"), "text", S("x<y"));
  SetM(a, V("t"), "styleSheet", V("s"));
  SetV(a, "written", M(V("t"), "htmlText"));
  // With the sheet held, this plain-text assignment is parsed as HTML. htmlText gives back the
  // markup as set, text is "ab", the html flag stays false, and styleSheet is strictly the same
  // object.
  SetM(a, V("t"), "text", S("<span class=\"red\">a</span>b"));
  SetV(a, "styled", Join({M(V("t"), "htmlText"), M(V("t"), "text"), M(V("t"), "html"),
                          [](A& x) { x.Get("t").Str("styleSheet").Op(kGetMember).Get("s").Op(kStrictEquals); }}));
  // A non-sheet value drops the sheet: htmlText then reads as the bare text "ab" and styleSheet is
  // undefined.
  SetM(a, V("t"), "styleSheet", N(4));
  SetV(a, "dropped", Join({M(V("t"), "htmlText"), M(V("t"), "styleSheet")}));
  Do(a, Call(V("_root"), "createTextField", {S("u"), N(2), N(0), N(0), N(100), N(100)}));
  SetM(a, V("u"), "html", B(true));
  SetM(a, V("u"), "styleSheet", V("s"));
  // Field u is an HTML field, so the span's class applies: character 0 takes the red colour,
  // FF0000 or 16711680, and character 1 stays 0.
  SetM(a, V("u"), "htmlText", S("<span class=\"red\">a</span>b"));
  SetV(a, "colours", Join({M(Call(V("u"), "getTextFormat", {N(0), N(1)}), "color"),
                           M(Call(V("u"), "getTextFormat", {N(1), N(2)}), "color")}));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(NoTags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("written"),
            "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
            "KERNING=\"0\">x&lt;y</FONT></P>");
  EXPECT_EQ(p.GetVariable("styled"), "<span class=\"red\">a</span>b|ab|false|true");
  EXPECT_EQ(p.GetVariable("dropped"), "ab|undefined");
  EXPECT_EQ(p.GetVariable("colours"), "16711680|0");
}

// Writes files into a temporary directory so that a film opened from disk can load them by bare
// name.
class SwfStyleSheetLoad : public ::testing::Test {
 protected:
  // Writes the bytes in binary mode and returns the full path, which is what Open takes.
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  test::TTempDir dir_;
  TFlashPlayer control_;
};

// The file comes on a later frame through the sheet's own parse, which a film may replace.
TEST_F(SwfStyleSheetLoad, ASheetLoadsAFileOfTheGame) {
  // good.css parses; bad.css lacks its closing brace, so parsing it fails.
  Write("good.css", "a { color: red }");
  Write("bad.css", "a { color: green");
  for (const char* name : {"good.css", "bad.css", "missing.css"}) {
    SCOPED_TRACE(name);
    A a;
    SetV(a, "s", NewSheet());
    SetV(a, "r", S("waiting"));
    A onLoad;
    // onLoad records the success flag, a's colour after the load, and whether the film's own parse
    // wrapper ran.
    SetV(onLoad, "r", Join({V("ok"), M(Call(V("s"), "getStyle", {S("a")}), "color"), V("parsed")}));
    SetM(a, V("s"), "onLoad", [&](A& x) { x.Function("", {"ok"}, onLoad); });
    SetV(a, "parsed", S("no"));
    // The original parse is saved before it is replaced; the wrapper then calls through it.
    SetV(a, "parse", M(V("s"), "parse"));
    // The film's parse stands in front of the sheet's own: parse.call(s, css).
    A wrapper;
    SetV(wrapper, "parsed", S("yes"));
    // Pushes css, then s, then the count 2, so the call is `parse.call(s, css)`, and its result is
    // returned as the sheet's parse result.
    wrapper.Get("css").Get("s").Int(2).Get("parse").Str("call").Op(kCallMethod).Op(kReturn);
    SetM(a, V("s"), "parse", [&](A& x) { x.Function("", {"css"}, wrapper); });
    // load answers true for all three names, even the missing file; failure shows only in onLoad.
    SetV(a, "asked", Call(V("s"), "load", {S(name)}));
    // Three frames keep the film running long enough for the load to complete.
    ASSERT_TRUE(control_.Open(Write("film.swf", [&] {
      const Bytes b = Film(NoTags, a, 8, 3);
      return std::string(b.begin(), b.end());
    }())));
    control_.Play();
    control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("asked"), "true");
    // After the first tick the load has not yet called onLoad.
    EXPECT_EQ(control_.GetVariable("r"), "waiting");
    control_.Tick(100);
    const std::string name_(name);
    // The good file parses red through the wrapper. The bad file reaches the wrapper but fails.
    // The missing file never reaches parse, so "parsed" stays "no".
    EXPECT_EQ(control_.GetVariable("r"), name_ == "good.css" ? "true|red |yes"
                                         : name_ == "bad.css" ? "false|undefined|yes"
                                                              : "false|undefined|no");
  }
}

// Trailing spaces widen a line at the left; from Flash 8 on, not one set right or centred.
TEST(SwfStyleSheetTest, TrailingSpacesCountWhereTheLineStartsAtTheLeft) {
  const struct {
    uint8_t version;
    const char* align;
    const char* expected;
  } cases[] = {
      {8, "left", "20"}, {8, "right", "10"}, {8, "center", "10"}, {7, "right", "20"}, {7, "center", "20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.align);
    // Tag 75 is DefineFont3, here a box font with glyphs for 'a' and space that the field embeds.
    auto tags = [](TMovieWriter& w) { w.Tag(75, DefineFont23(1, BoxFont({'a', ' '}, true), true)); };
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    SetM(a, V("t"), "embedFonts", B(true));
    // Arguments are pushed last-first, so this is `new TextFormat("Boxes", 20)`.
    SetV(a, "f", [](A& x) { x.Int(20).Str("Boxes").Int(2).Str("TextFormat").Op(kNewObject); });
    SetM(a, V("f"), "align", S(c.align));
    Do(a, Call(V("t"), "setNewTextFormat", {V("f")}));
    SetM(a, V("t"), "text", S("a "));
    // Each glyph is 10 wide at this size, so 20 counts the trailing space and 10 does not.
    SetV(a, "r", M(V("t"), "textWidth"));
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(tags, a, c.version))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Before Flash 8 HTML starts its paragraphs at the left; a field made plain again does too.
TEST(SwfStyleSheetTest, TheAlignmentHtmlLeavesAField) {
  const struct {
    uint8_t version;
    bool html;  // HTML set, or the html flag turned off again
    const char* expected;
  } cases[] = {{7, true, "left"}, {8, true, "center"}, {7, false, "left"}, {8, false, "left"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.html ? " html" : " plain"));
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    SetV(a, "f", [](A& x) { x.Int(0).Str("TextFormat").Op(kNewObject); });
    SetM(a, V("f"), "align", S("center"));
    // html is switched on before the format is set, so the later htmlText or html=false step
    // decides what alignment the new-text format keeps.
    SetM(a, V("t"), "html", B(true));
    Do(a, Call(V("t"), "setNewTextFormat", {V("f")}));
    if (c.html) SetM(a, V("t"), "htmlText", S("a"));
    else SetM(a, V("t"), "html", B(false));
    SetV(a, "r", M(Call(V("t"), "getNewTextFormat"), "align"));
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(NoTags, a, c.version))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// From Flash 8 a field's filters are its own: copies come out, and a duplicate has none.
TEST(SwfStyleSheetTest, AFieldKeepsItsFilters) {
  A a;
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
  SetM(a, V("t"), "filters", [](A& x) {
    // Sets filters to an array holding one `new flash.filters.BlurFilter()` built with no
    // arguments.
    x.Int(0).Get("flash").Str("filters").Op(kGetMember).Str("BlurFilter").Op(kNewMethod).Int(1).Op(kInitArray);
  });
  // Two reads of filters are not equal, since each read gives a new array; the blur keeps its
  // default blurX of 4.
  SetV(a, "r", Join({M(M(V("t"), "filters"), "length"),
                     [](A& x) { x.Get("t").Str("filters").Op(kGetMember).Get("t").Str("filters").Op(kGetMember).Op(kEquals2); },
                     M(M(M(V("t"), "filters"), "0"), "blurX")}));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(NoTags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("r"), "1|false|4");
}

// A turned field's size is its box as the parent sees it; outlines asked for with no font
// embedded show nothing and take no room, and an autoSized box fits again when resized.
TEST(SwfStyleSheetTest, FieldBoxesTurnedMissingOrResized) {
  A a;
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(12), N(13)}));
  SetM(a, V("t"), "_xscale", N(200));
  SetM(a, V("t"), "_yscale", N(150));
  SetM(a, V("t"), "_rotation", N(5));
  // The 12×13 box scaled to 24×19.5 and turned 5° has parent-space bounds of 24·cos5°+19.5·sin5° ≈
  // 25.6 wide and 24·sin5°+19.5·cos5° ≈ 21.5 high.
  SetV(a, "turned", Join({M(V("t"), "_width"), M(V("t"), "_height")}));
  Do(a, Call(V("_root"), "createTextField", {S("u"), N(2), N(-4), N(16), N(12), N(13)}));
  SetM(a, V("u"), "autoSize", S("right"));
  // No font is defined in this film, so embedded outlines show nothing and textWidth reads 0.
  SetM(a, V("u"), "embedFonts", B(true));
  SetM(a, V("u"), "text", S("abc"));
  // After _width is set, autoSize right fits the box again, giving the width 4 and the x position
  // 19 that are expected.
  SetM(a, V("u"), "_width", N(19));
  SetV(a, "missing", Join({M(V("u"), "textWidth"), M(V("u"), "_width"), M(V("u"), "_x")}));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(NoTags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("turned"), "25.6|21.5");
  EXPECT_EQ(p.GetVariable("missing"), "0|4|19");
}

// Text an input method composes shows in the focused field without a change heard; it is typed
// when the field loses the focus, which leaves the field no selection.
TEST(SwfStyleSheetTest, InputMethodTextIsTypedWhenTheFocusGoes) {
  A a;
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(30)}));
  SetM(a, V("t"), "type", S("input"));
  SetM(a, V("t"), "variable", S("v"));
  SetV(a, "changed", S("no"));
  A changed;
  SetV(changed, "changed", V("v"));
  SetM(a, V("t"), "onChanged", [&](A& x) { x.Function("", {}, changed); });
  Do(a, Call(V("Selection"), "setFocus", {V("t")}));
  A b;
  Do(b, Call(V("Selection"), "setFocus", {[](A& x) { x.Null(); }}));
  Do(b, Call(V("t"), "replaceSel", {S("|")}));
  b.Op(kStop);
  // The film is built by hand because its script spans two frames.
  TMovieWriter w(8, Stage(100, 100), 12);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  w.Tag(12, b.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  // The second pre-edit replaces the first composition, so v shows only "q" and onChanged has not
  // fired.
  p.ImePreedit("xy", 1);
  p.ImePreedit("q", -1);
  EXPECT_EQ(p.GetVariable("v"), "q");
  EXPECT_EQ(p.GetVariable("changed"), "no");
  // Frame two drops the focus, which commits "q" and fires onChanged. replaceSel then finds no
  // selection and inserts at the start, giving "|q".
  p.Advance(100);
  EXPECT_EQ(p.GetVariable("changed"), "q");
  EXPECT_EQ(p.GetVariable("v"), "|q");
}

// The CR ending a paragraph is a run of its own format, written with no text; paragraph tags
// do not nest, and the CR a P's end makes takes the last FONT of the paragraph, nothing more.
TEST(SwfStyleSheetTest, TheCrEndingAParagraphKeepsAFormat) {
  const std::string font = "FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\"";
  // Even with multiline off, a newline becomes a CR that ends its paragraph. In the second case
  // that CR keeps its own colour as an empty FONT, and the nested P in the last case is flattened
  // into one paragraph, "ab".
  const struct {
    bool multiline;
    const char* html;
    std::string expected;  // htmlText, then "|" and the text
  } cases[] = {
      {false, "<b>\n</b>", "<P ALIGN=\"LEFT\"><FONT " + font + "><B></B></FONT></P>|\r"},
      {false, "<font color=\"#111111\">a</font>\nb",
       "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#111111\" LETTERSPACING=\"0\" "
       "KERNING=\"0\">a<FONT COLOR=\"#000000\"></FONT></FONT></P><P ALIGN=\"LEFT\"><FONT " + font + ">b</FONT></P>|a\rb"},
      {true, "<p><font color=\"#111111\"></font></p>",
       "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#111111\" LETTERSPACING=\"0\" "
       "KERNING=\"0\"></FONT></P>|\r"},
      {true, "<b><p align=\"right\"></p></b>", "<P ALIGN=\"RIGHT\"><FONT " + font + "></FONT></P>|\r"},
      {true, "<p>a<p>b</p></p>", "<P ALIGN=\"LEFT\"><FONT " + font + ">ab</FONT></P>|ab\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    SetM(a, V("t"), "html", B(true));
    SetM(a, V("t"), "multiline", B(c.multiline));
    SetM(a, V("t"), "htmlText", S(c.html));
    // Joins htmlText and text so that both the markup and the CR runs are checked together.
    SetV(a, "r", Join({M(V("t"), "htmlText"), M(V("t"), "text")}));
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(NoTags, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// A click on a link to "asfunction:" calls the function the field's clip names, with the text
// after the first comma; a click beside the link calls nothing.
TEST(SwfStyleSheetTest, AsfunctionLinksCallTheirFunction) {
  auto tags = [](TMovieWriter& w) { w.Tag(75, DefineFont23(1, BoxFont({'a', 'b'}, true), true)); };
  A a;
  SetV(a, "r", S("none"));
  A hit;
  // Records the link's argument and whether `this` is _root, the clip the field belongs to.
  SetV(hit, "r", Join({V("arg"), [](A& x) { x.Get("this").Get("_root").Op(kEquals2); }}));
  SetV(a, "hit", [&](A& x) { x.Function("", {"arg"}, hit); });
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
  SetM(a, V("t"), "embedFonts", B(true));
  SetM(a, V("t"), "html", B(true));
  Do(a, Call(V("t"), "setNewTextFormat", {[](A& x) { x.Int(20).Str("Boxes").Int(2).Str("TextFormat").Op(kNewObject); }}));
  // Plain "ab" spans x 2 to 22 after the gutter, and the linked "ab" spans 22 to 42.
  SetM(a, V("t"), "htmlText", S("ab<a href=\"asfunction:hit,one,two\">ab</a>"));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
  p.Advance(100);
  Render(p, 100, 100);  // the pointer is placed through the last frame drawn
  // Each box is 10 pixels wide, after the field's 2-pixel gutter.
  p.MouseMove(10, 10);
  p.MouseButton(true);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("r"), "none");
  // x 30 lands inside the link, so hit receives everything after the first comma, "one,two".
  p.MouseMove(30, 10);
  p.MouseButton(true);
  p.MouseButton(false);
  EXPECT_EQ(p.GetVariable("r"), "one,two|true");
}

}  // namespace
}  // namespace zel::swftest
