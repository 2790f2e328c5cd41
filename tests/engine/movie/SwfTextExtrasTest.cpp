// Text beyond a field's own members: snapshots of static text, duplicated fields, the host's
// clipboard and editing commands, and how high laid-out text is.
#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using TPush = std::function<void(A&)>;

// Each helper returns a pusher, a function that appends actions leaving one value on the script's
// stack. Values can then be built ahead and emitted in whatever order a case needs. S, N and B
// push a constant, and V pushes the value of the named variable.
TPush S(const std::string& s) { return [s](A& a) { a.Str(s); }; }
TPush N(double n) { return [n](A& a) { a.Num(n); }; }
TPush V(const std::string& name) { return [name](A& a) { a.Get(name); }; }
TPush B(bool b) { return [b](A& a) { a.Bool(b); }; }
// The object's pusher runs before the member name is pushed, because the get-member action takes
// the name from the top of the stack and the object from beneath it.
TPush M(TPush on, const std::string& name) {
  return [on, name](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}
// Arguments go on last first, so the first argument sits right under the count. The object and the
// method name then go on top, the order the call action pops them in, and the call leaves the
// method's result. For Call(o, "f", {x, y}) the stack reads y, x, 2, o, "f" from the bottom.
TPush Call(TPush on, const std::string& method, const std::vector<TPush>& args = {}) {
  return [on, method, args](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size()));
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}
// Uses the same argument order as Call, with the constructor's name in place of the object and
// method. The new object is left on the stack.
TPush New(const std::string& ctor, const std::vector<TPush>& args = {}) {
  return [ctor, args](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size())).Str(ctor).Op(kNewObject);
  };
}
// SetM and SetV push a target, a name and a value, and the set action consumes all three, so the
// stack ends as it began. The value's pusher runs after the name so that the value is on top.
void SetM(A& a, TPush on, const std::string& name, TPush value) {
  on(a);
  a.Str(name);
  value(a);
  a.Op(kSetMember);
}
void SetV(A& a, const std::string& name, TPush value) {
  a.Str(name);
  value(a);
  a.Op(kSetVariable);
}
// Drops the value a call leaves, so statements made only for their effect keep the stack empty
// between them.
void Do(A& a, TPush call) {
  call(a);
  a.Op(kPop);
}

// A film of one frame: the tags given, then the script.
Bytes Film(const std::function<void(TMovieWriter&)>& tags, const A& script, uint8_t version = 8) {
  // The given tags are written before the script's tag in the one frame, so the placements they
  // make are there when the script reads the placed objects by name.
  TMovieWriter w(version, Stage(100, 100), 12);
  tags(w);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// Glyphs of a box font for the codes given, one a character, each 10 px wide at 20 px.
TGlyphRun Glyphs(const std::vector<uint16_t>& font, const std::string& text, int32_t y) {
  TGlyphRun r{1, 0x000000FF, 0, y, 400, {}};
  for (char c : text) {
    // A character's glyph index is its position in the font's code list. A character missing from
    // the list yields font.size(), one past the last glyph, so texts use only codes the font was
    // built with. Every glyph gets the same second value, 200.
    const auto at = std::find(font.begin(), font.end(), static_cast<uint16_t>(c)) - font.begin();
    r.Glyphs.push_back({static_cast<uint32_t>(at), 200});
  }
  return r;
}

// The root holds "ABC" and "DE" as one text at depth 1 and "FG" at depth 2. The root's count of 7
// covers only these; the sprite s shows its own "FG", which is not counted. Ranges end before
// their second index, so getText(1, 4) over "ABCDEFG" gives B, C and D.
TEST(SwfTextExtrasTest, ASnapshotReadsTheStaticTextOfItsClip) {
  const std::vector<uint16_t> codes = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'x'};
  auto tags = [&](TMovieWriter& w) {
    w.Tag(75, DefineFont23(1, BoxFont(codes, true), true));
    // Two lines in the first text, one in the second; a sprite holds a text of its own.
    w.Tag(33, DefineText2(2, {0, 2000, 0, 2000}, {Glyphs(codes, "ABC", 400), Glyphs(codes, "DE", 800)}));
    w.Tag(33, DefineText2(3, {0, 2000, 0, 2000}, {Glyphs(codes, "FG", 400)}));
    // The sprite's one frame places text 3 at depth 1, so s shows the same "FG" as the root's
    // depth-2 text.
    TTagList inner;
    inner.Tag(26, PlaceObject2(PlaceAt(1, 3)));
    inner.ShowFrame();
    w.Tag(39, DefineSprite(4, 1, inner.Finish()));
    w.Tag(26, PlaceObject2(PlaceAt(1, 2)));
    w.Tag(26, PlaceObject2(PlaceAt(2, 3)));
    TPlace sprite = PlaceAt(3, 4);
    sprite.Name = "s";
    w.Tag(26, PlaceObject2(sprite));
  };
  // ts is read by name in each case; the script built in the loop creates it from _root before
  // pushing the result.
  const TPush ts = V("ts");
  const struct {
    const char* name;
    TPush result;
    const char* expected;
  } cases[] = {
      {"count", Call(ts, "getCount"), "7"},
      {"a range", Call(ts, "getText", {N(1), N(4)}), "BCD"},
      {"with line ends", Call(ts, "getText", {N(0), N(100), B(true)}), "ABC\nDE\nFG"},
      {"an end before the start is one character", Call(ts, "getText", {N(4), N(1)}), "E"},
      {"past the end is the last", Call(ts, "getText", {N(50), N(60)}), "G"},
      {"one argument is no range", Call(ts, "getText", {N(1)}), "undefined"},
      {"found", Call(ts, "findText", {N(0), S("de"), B(false)}), "3"},
      {"found with case", Call(ts, "findText", {N(0), S("de"), B(true)}), "-1"},
      {"found from", Call(ts, "findText", {N(4), S("F"), B(true)}), "5"},
      {"nothing selected", Call(ts, "getSelected", {N(0), N(7)}), "false"},
      {"a clip's own", Call(Call(V("s"), "getTextSnapshot"), "getText", {N(0), N(10)}), "FG"},
      {"no clip, nothing", Call(New("TextSnapshot"), "getCount"), "undefined"},
      {"a point hits nothing", Call(ts, "hitTestTextNearPos", {N(0), N(1)}), "-1"},
      {"a point and a distance", Call(ts, "hitTestTextNearPos", {N(0), N(10), B(true)}), "-1"},
      {"a point alone is no point", Call(ts, "hitTestTextNearPos", {N(0)}), "undefined"},
      {"four arguments are too many", Call(ts, "hitTestTextNearPos", {N(0), N(10), N(10), S("a")}), "undefined"},
  };
  // Each case builds its own script, film and player, so no snapshot, selection or variable
  // carries over from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    SetV(a, "ts", New("TextSnapshot", {V("_root")}));
    // r's name goes on before the result because the set-variable action takes the value from the
    // top and the name from beneath it. The result is converted to a string inside the script, so
    // the stored value is the text the cases list.
    a.Str("r");
    c.result(a);
    a.Op(kToString).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    // Halted must be empty. An undefined result must then come from the method itself, not from a
    // script that stopped.
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }

  // Selection marks characters; a duplicate takes the text from the clip it copies.
  A a;
  SetV(a, "ts", New("TextSnapshot", {V("_root")}));
  // setSelected(1, 3, true) marks B and C, indices 1 and 2. getSelected(2, 5) is then true because
  // C lies in that range. getSelected(3, 5) is false because D and E are unmarked.
  Do(a, Call(ts, "setSelected", {N(1), N(3), B(true)}));
  SetV(a, "selected", Call(ts, "getSelectedText", {B(false)}));
  SetV(a, "any", Call(ts, "getSelected", {N(2), N(5)}));
  SetV(a, "none", Call(ts, "getSelected", {N(3), N(5)}));
  // old reads s before the duplicate and still gives "FG" afterward. A snapshot of s made after
  // the duplicate finds no text, and the copy's snapshot has it.
  SetV(a, "old", New("TextSnapshot", {V("s")}));
  Do(a, Call(V("s"), "duplicateMovieClip", {S("copy"), N(5)}));
  SetV(a, "kept", Call(V("old"), "getText", {N(0), N(9)}));
  SetV(a, "source", Call(New("TextSnapshot", {V("s")}), "getText", {N(0), N(9)}));
  // Replaces source with its type name. The expectation "undefined" then means getText returned
  // undefined, rather than a string spelling it.
  a.Str("source").Get("source").Op(kTypeOf).Op(kSetVariable);
  SetV(a, "copy", Call(New("TextSnapshot", {V("copy")}), "getText", {N(0), N(9)}));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("selected"), "BC");
  EXPECT_EQ(p.GetVariable("any"), "true");
  EXPECT_EQ(p.GetVariable("none"), "false");
  EXPECT_EQ(p.GetVariable("kept"), "FG") << "a snapshot keeps what it read";
  EXPECT_EQ(p.GetVariable("source"), "undefined") << "its copy holds the text now";
  EXPECT_EQ(p.GetVariable("copy"), "FG");
}

// The field's box starts at 100, 200 twips in its tag, and the field is placed 400 twips to the
// right. before therefore reads 500 twips, 25 px, and its _y is 200 twips, 10 px. The duplicate u
// stands where t stands after the script moves it, x 50 and y 10. u's text and border come from
// the tag, not from the script's changes to t.
TEST(SwfTextExtrasTest, ADuplicatedFieldIsItsCharacterWhereTheOriginalStands) {
  auto tags = [](TMovieWriter& w) {
    TEditText t;
    t.Bounds = {100, 1100, 200, 800};
    t.Text = "first";
    t.HasText = true;
    w.Tag(37, DefineEditText(2, t));
    TPlace place = PlaceAt(1, 2, 400, 0);
    place.Name = "t";
    w.Tag(26, PlaceObject2(place));
  };
  A a;
  SetV(a, "before", M(V("t"), "_x"));
  SetM(a, V("t"), "text", S("changed"));
  SetM(a, V("t"), "border", B(true));
  SetM(a, V("t"), "_x", N(50));
  // duplicateMovieClip(t, "u", 3)
  a.Get("t").Str("u").Num(3).Op(kCloneSprite);
  // A field made by the actions copies as a bare one.
  Do(a, Call(V("_root"), "createTextField", {S("m"), N(4), N(7), N(8), N(30), N(30)}));
  SetM(a, V("m"), "text", S("made"));
  // Cloning m gives n with empty text and a width of 0, while _x keeps the 7 that createTextField
  // gave m.
  a.Get("m").Str("n").Num(5).Op(kCloneSprite);
  // Each pair names the variable a reading is stored in; all are read after both clones exist.
  const std::pair<const char*, TPush> read[] = {
      {"text", M(V("u"), "text")}, {"border", M(V("u"), "border")}, {"x", M(V("u"), "_x")},
      {"y", M(V("u"), "_y")},      {"made", M(V("n"), "text")},     {"madeX", M(V("n"), "_x")},
      {"madeWidth", M(V("n"), "_width")}};
  for (const auto& [name, v] : read) SetV(a, name, v);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("before"), "25") << "a field stands where its box starts";
  EXPECT_EQ(p.GetVariable("text"), "first");
  EXPECT_EQ(p.GetVariable("border"), "false");
  EXPECT_EQ(p.GetVariable("x"), "50");
  EXPECT_EQ(p.GetVariable("y"), "10");
  EXPECT_EQ(p.GetVariable("made"), "");
  EXPECT_EQ(p.GetVariable("madeX"), "7");
  EXPECT_EQ(p.GetVariable("madeWidth"), "0");
}

// t is bound to v and focused by the script, so the host's TextControl commands go to it once the
// film is loaded. SelectAll then Paste replaces the whole text.
TEST(SwfTextExtrasTest, TheHostsClipboardAndEditingCommandsReachTheFocusedField) {
  A a;
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(30)}));
  SetM(a, V("t"), "type", S("input"));
  SetM(a, V("t"), "variable", S("v"));
  SetV(a, "v", S("one"));
  Do(a, Call(V("Selection"), "setFocus", {V("t")}));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film([](TMovieWriter&) {}, a)));
  p.TextControl("SelectAll");
  p.TextControl("Copy");
  EXPECT_EQ(p.Clipboard(), "one");
  p.SetClipboard("two");
  p.TextControl("Paste");
  EXPECT_EQ(p.GetVariable("v"), "two");
  // With an empty clipboard, Paste leaves the text and its selection as they were. The following
  // Cut therefore still takes all of "two", puts it on the clipboard and empties v.
  p.SetClipboard("");
  p.TextControl("SelectAll");
  p.TextControl("Paste");
  EXPECT_EQ(p.GetVariable("v"), "two") << "nothing pasted leaves the selection";
  p.TextControl("Cut");
  EXPECT_EQ(p.GetVariable("v"), "");
  EXPECT_EQ(p.Clipboard(), "two");

  // A password field gives nothing out; restrict and maxChars hold for what is pasted.
  A b;
  Do(b, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(30)}));
  SetM(b, V("t"), "type", S("input"));
  SetM(b, V("t"), "variable", S("v"));
  SetM(b, V("t"), "password", B(true));
  SetM(b, V("t"), "restrict", S("a-c"));
  SetM(b, V("t"), "maxChars", N(3));
  Do(b, Call(V("Selection"), "setFocus", {V("t")}));
  TSwfFilm q;
  ASSERT_TRUE(q.Load(Film([](TMovieWriter&) {}, b)));
  // From "xAbCbb", x lies outside a-c and is dropped, and A and C come in lower case. maxChars 3
  // stops after "abc", so the last two b's are left out.
  q.SetClipboard("xAbCbb");
  q.TextControl("Paste");
  EXPECT_EQ(q.GetVariable("v"), "abc") << "a letter comes in the case restrict takes";
  // On the password field, Copy and Cut change neither the clipboard, which keeps "kept", nor the
  // text.
  q.SetClipboard("kept");
  q.TextControl("SelectAll");
  q.TextControl("Copy");
  q.TextControl("Cut");
  EXPECT_EQ(q.Clipboard(), "kept");
  EXPECT_EQ(q.GetVariable("v"), "abc");
}

// With size 20 and leading 5, one line reads 25, its leading included. With more lines, only the
// last line's leading is dropped: two lines make 25 + 20 = 45 and three make 25 + 25 + 20 = 70.
// autoSize then makes _height 4 more than textHeight, and an empty text has no line at all.
TEST(SwfTextExtrasTest, TextHeightCountsTheLeadingBetweenLines) {
  const struct {
    const char* text;
    bool multiline;
    const char* expected;  // textHeight, then the autoSized _height
  } cases[] = {
      {"AA", false, "25,29"},        // one line keeps its leading
      {"AA\rAA", true, "45,49"},     // the last line's does not count
      {"A\rA\rA", true, "70,74"},
      {"", true, "0,4"},             // no text is no line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto tags = [](TMovieWriter& w) { w.Tag(75, DefineFont23(1, BoxFont({'A'}, true), true)); };
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    SetM(a, V("t"), "embedFonts", B(true));
    SetM(a, V("t"), "multiline", B(c.multiline));
    SetV(a, "f", New("TextFormat", {S("Boxes"), N(20)}));
    SetM(a, V("f"), "leading", N(5));
    // The new text format is set before the text, so the text set next takes the Boxes face at 20
    // with leading 5. autoSize is set only after the text.
    Do(a, Call(V("t"), "setNewTextFormat", {V("f")}));
    SetM(a, V("t"), "text", S(c.text));
    SetM(a, V("t"), "autoSize", S("left"));
    // The stored value "textHeight,_height" is built by string adds on the stack, under r's name.
    a.Str("r");
    M(V("t"), "textHeight")(a);
    a.Str(",").Op(kStringAdd);
    M(V("t"), "_height")(a);
    a.Op(kStringAdd).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Formatted text lays each paragraph out with its own margins, indent and bullet, and letter
// spacing widens its characters; a box glyph is 10 px wide at 20 px.
TEST(SwfTextExtrasTest, ParagraphsOfHtmlTextLayOutWithTheirOwnSpacing) {
  // The field is 200 px wide with 2 px gutters. "AAAAAAAA AAAAAAAA" is 17 glyphs, 170 px, and fits
  // on one 20 px line. A list item's indent makes it wrap after the space, so the widest line is
  // "AAAAAAAA " at 90 and there are two lines, 40. Letter spacing 2 makes three glyphs 3 × 12 = 36
  // wide. A leading of 7 on the first of three one-line paragraphs gives 3 × 20 + 7 = 67.
  const struct {
    const char* name;
    const char* html;
    const char* expected;  // textWidth (a wrapped line's trailing space counts), then textHeight
  } cases[] = {
      {"a line that fits", "<p>AAAAAAAA AAAAAAAA</p>", "170,20"},
      {"a list item stands in half an inch", "<li>AAAAAAAA AAAAAAAA</li>", "90,40"},
      {"a left margin narrows its paragraph only", "<textformat leftmargin=\"120\"><p>AAAA AAAA</p></textformat><p>AAAA AAAA</p>", "90,60"},
      {"a block indent narrows too", "<textformat blockindent=\"120\"><p>AAAA AAAA</p></textformat>", "50,40"},
      {"an indent moves the first line alone", "<textformat indent=\"100\"><p>AAAAAAAA AAAAAAAA</p></textformat>", "90,40"},
      {"a right margin narrows from the right", "<textformat rightmargin=\"100\"><p>AAAAAAAA AAAAAAAA</p></textformat>", "90,40"},
      {"letter spacing widens each character", "<font letterspacing=\"2\">AAA</font>", "36,20"},
      {"each paragraph has its own leading", "<textformat leading=\"7\"><p>A</p></textformat><p>A</p><p>A</p>", "10,67"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tags = [](TMovieWriter& w) { w.Tag(75, DefineFont23(1, BoxFont({'A', ' '}, true), true)); };
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(200), N(200)}));
    SetM(a, V("t"), "embedFonts", B(true));
    SetM(a, V("t"), "multiline", B(true));
    SetM(a, V("t"), "wordWrap", B(true));
    SetM(a, V("t"), "html", B(true));
    Do(a, Call(V("t"), "setNewTextFormat", {New("TextFormat", {S("Boxes"), N(20)})}));
    // The case's markup is wrapped in a font tag naming Boxes, the embedded face the new text
    // format also names at 20.
    SetM(a, V("t"), "htmlText", S(std::string("<font face=\"Boxes\">") + c.html + "</font>"));
    a.Str("r");
    M(V("t"), "textWidth")(a);
    a.Str(",").Op(kStringAdd);
    M(V("t"), "textHeight")(a);
    a.Op(kStringAdd).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// An HTML field's text is kept with its formats and written back in Flash's markup.
TEST(SwfTextExtrasTest, HtmlTextIsReadAndWrittenAsFlashDoes) {
  // The opening tag of the default font, which fields made here start with. Cases splice it in
  // wherever no font member differs from the default.
  const std::string font = "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">";
  const struct {
    const char* name;
    bool multiline;
    const char* html;
    std::string expected;  // htmlText, then "|" and the text
    // Cases that leave the version out run at 8.
    uint8_t version = 8;
  } cases[] = {
      {"a line end is a paragraph", false, "a\nb",
       "<P ALIGN=\"LEFT\">" + font + "a</FONT></P><P ALIGN=\"LEFT\">" + font + "b</FONT></P>|a\rb"},
      {"tags end no paragraph in a single line", false, "<p>a</p> <p>b</p>",
       "<P ALIGN=\"LEFT\">" + font + "a b</FONT></P>|a b"},
      {"a multiline field ends its paragraphs", true, "<p align=\"right\">a</p>",
       "<P ALIGN=\"RIGHT\">" + font + "a</FONT></P>|a\r"},
      {"fonts nest and close back", false, "<font color=\"#ff0000\">a<font size=\"20\">b</font></font>c<b>d</b>",
       // The first character's font is the paragraph's.
       "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#FF0000\" LETTERSPACING=\"0\" "
       "KERNING=\"0\">a<FONT SIZE=\"20\">b<FONT SIZE=\"12\" COLOR=\"#000000\">c<B>d</B></FONT></FONT></FONT></P>|abcd"},
      {"colours keep their last six digits", false, "<font color=\"#123456789\">x</font><font color=\"#g1\">y</font>",
       "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#456789\" LETTERSPACING=\"0\" "
       "KERNING=\"0\">x<FONT COLOR=\"#000000\">y</FONT></FONT></P>|xy"},
      {"spacing and lists", true, "<textformat leading=\"2\" indent=\"3\"><li>x</li></textformat>",
       "<TEXTFORMAT INDENT=\"3\" LEADING=\"2\"><LI>" + font + "x</FONT></LI></TEXTFORMAT>|x\r"},
      {"links and entities", false, "<a href=\"u\" target=\"t\">&lt;&#65;</a>",
       "<P ALIGN=\"LEFT\">" + font + "<A HREF=\"u\" TARGET=\"t\">&lt;A</A></FONT></P>|<A"},
      {"no text writes nothing", false, "", "|"},
      {"an end tag closes only the innermost tag", false, "<b>a<i>b</b>c</i>d</b>e",
       "<P ALIGN=\"LEFT\">" + font + "<B>a</B><B><I>bc</I></B><B>d</B>e</FONT></P>|abcde"},
      {"font sizes stay within 1 and 127", false, "<font size=\"200\">a<font size=\"-300\">b</font></font>",
       "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"127\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
       "KERNING=\"0\">a<FONT SIZE=\"1\">b</FONT></FONT></P>|ab"},
      {"a paragraph ends in the last font closed", true, "<p>a<font color=\"#ff0000\"></font></p><p>b</p>",
       "<P ALIGN=\"LEFT\">" + font + "a<FONT COLOR=\"#FF0000\"></FONT></FONT></P><P ALIGN=\"LEFT\">" + font +
           "b<FONT COLOR=\"#FF0000\"></FONT></FONT></P>|a\rb\r"},
      {"a list item ends in the format in force", true, "<li><font color=\"#ff0000\">a</font></li>",
       "<LI><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#FF0000\" LETTERSPACING=\"0\" KERNING=\"0\">a"
       "<FONT COLOR=\"#000000\"></FONT></FONT></LI>|a\r"},
      {"a paragraph end inside a list item keeps the item's format", true, "<p><li><p>a</p></li></p>",
       "<LI>" + font + "a</FONT></LI><LI>" + font + "</FONT></LI>|a\r\r"},
      {"blank text between tags counts from version 8", false, "<b>a</b> <b>b</b>\n",
       "<P ALIGN=\"LEFT\">" + font + "<B>a</B> <B>b</B></FONT></P>|a b\r"},
      {"before version 8 blank text between tags is dropped", false, "<b>a</b> <b>b</b>\n",
       "<P ALIGN=\"LEFT\">" + font + "<B>ab</B></FONT></P>|ab", 7},
      {"before version 8 fonts have no kerning", false, "<font kerning=\"1\">a</font>",
       "<P ALIGN=\"LEFT\">" + font + "a</FONT></P>|a", 7},
  };
  // Each case uses a fresh field and player at the case's version. r holds htmlText and text
  // joined by "|", so one case checks both the markup written back and the plain text parsed from
  // the input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    SetM(a, V("t"), "html", B(true));
    SetM(a, V("t"), "multiline", B(c.multiline));
    // htmlText is set after html and multiline, since the cases show that multiline decides
    // whether the last paragraph's end stays in the text.
    SetM(a, V("t"), "htmlText", S(c.html));
    a.Str("r");
    M(V("t"), "htmlText")(a);
    a.Str("|").Op(kStringAdd);
    M(V("t"), "text")(a);
    a.Op(kStringAdd).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film([](TMovieWriter&) {}, a, c.version)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Formats over a range: read with null where they differ, set on those characters only.
TEST(SwfTextExtrasTest, TextFormatsOverRangesOfAnHtmlField) {
  // "ab<b>cd</b>" makes c and d bold. A range whose characters differ in a member reads null for
  // it: 0..4 mixes bold and plain, 2..4 is all bold, and getTextFormat(1) reads b alone.
  A a;
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
  SetM(a, V("t"), "html", B(true));
  SetM(a, V("t"), "htmlText", S("ab<b>cd</b>"));
  SetV(a, "mixed", M(Call(V("t"), "getTextFormat", {N(0), N(4)}), "bold"));
  SetV(a, "bold", M(Call(V("t"), "getTextFormat", {N(2), N(4)}), "bold"));
  SetV(a, "one", M(Call(V("t"), "getTextFormat", {N(1)}), "bold"));
  SetV(a, "f", New("TextFormat"));
  SetM(a, V("f"), "color", N(0xFF));
  // setTextFormat(1, 3, f) formats b and c, the end being exclusive. It changes only color, the
  // one member f has set, so c stays bold, as the markup read back shows.
  Do(a, Call(V("t"), "setTextFormat", {N(1), N(3), V("f")}));
  SetV(a, "colour", M(Call(V("t"), "getTextFormat", {N(1), N(3)}), "color"));
  SetV(a, "colours", M(Call(V("t"), "getTextFormat"), "color"));
  // getNewTextFormat still reads 0: formatting a range leaves the format for new text alone.
  SetV(a, "fresh", M(Call(V("t"), "getNewTextFormat"), "color"));
  SetV(a, "html", M(V("t"), "htmlText"));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film([](TMovieWriter&) {}, a)));
  EXPECT_EQ(p.GetVariable("mixed"), "null");
  EXPECT_EQ(p.GetVariable("bold"), "true");
  EXPECT_EQ(p.GetVariable("one"), "false");
  EXPECT_EQ(p.GetVariable("colour"), "255");
  EXPECT_EQ(p.GetVariable("colours"), "null");
  EXPECT_EQ(p.GetVariable("fresh"), "0") << "the format for new text stays";
  EXPECT_EQ(p.GetVariable("html"),
            "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
            "KERNING=\"0\">a<FONT COLOR=\"#0000FF\">b<B>c</B></FONT><B>d</B></FONT></P>");
}

// A field never HTML gives its text as htmlText; one that was keeps its markup; an HTML
// field placed by the timeline takes no weight from its font.
TEST(SwfTextExtrasTest, HtmlTextOfFieldsThatAreNotHtml) {
  // h is placed from a tag with Html set and a bold font, yet its getTextFormat reads bold as
  // false.
  auto tags = [](TMovieWriter& w) {
    TFontDef bold = BoxFont({'a'}, true);
    bold.Bold = true;
    w.Tag(75, DefineFont23(1, bold, true));
    TEditText t;
    t.Bounds = {0, 2000, 0, 400};
    t.FontId = 1;
    t.Html = true;
    t.HasText = true;
    t.Text = "a";
    w.Tag(37, DefineEditText(2, t));
    TPlace place = PlaceAt(1, 2);
    place.Name = "h";
    w.Tag(26, PlaceObject2(place));
  };
  A a;
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(2), N(0), N(0), N(100), N(100)}));
  // While t has never been HTML, htmlText gives back the text as set, markup and all. After html
  // is turned on, given markup and turned off again, htmlText still writes the parsed markup in
  // full.
  SetM(a, V("t"), "text", S("<b>x</b>"));
  SetV(a, "plain", M(V("t"), "htmlText"));
  SetM(a, V("t"), "html", B(true));
  SetM(a, V("t"), "htmlText", S("<b>x</b>"));
  SetM(a, V("t"), "html", B(false));
  SetV(a, "was", M(V("t"), "htmlText"));
  SetV(a, "weight", M(Call(V("h"), "getTextFormat"), "bold"));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("plain"), "<b>x</b>");
  EXPECT_EQ(p.GetVariable("was"),
            "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
            "KERNING=\"0\"><B>x</B></FONT></P>");
  EXPECT_EQ(p.GetVariable("weight"), "false");
}

// A field's indent is signed, in its tag and as the actions set it.
TEST(SwfTextExtrasTest, IndentsAreSigned) {
  auto tags = [](TMovieWriter& w) {
    TEditText t;
    t.Bounds = {0, 2000, 0, 400};
    t.HasLayout = true;
    t.Indent = 0xFF38;  // -200 twips
    w.Tag(37, DefineEditText(2, t));
    TPlace place = PlaceAt(1, 2);
    place.Name = "h";
    w.Tag(26, PlaceObject2(place));
  };
  A a;
  // The tag's indent is read as a signed 16-bit twip value: 0xFF38 is -200 twips, which reads as
  // -10 px.
  SetV(a, "placed", M(Call(V("h"), "getNewTextFormat"), "indent"));
  SetV(a, "f", New("TextFormat"));
  // A value set by the actions is not wrapped to 16 bits and reads back as given.
  SetM(a, V("f"), "indent", N(64010));
  Do(a, Call(V("h"), "setNewTextFormat", {V("f")}));
  SetV(a, "set", M(Call(V("h"), "getNewTextFormat"), "indent"));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(tags, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("placed"), "-10");
  EXPECT_EQ(p.GetVariable("set"), "64010");
}

}  // namespace
}  // namespace zel::swftest
