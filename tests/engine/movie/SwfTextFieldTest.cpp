// Text fields as the actions see them: their members and methods, TextFormat, Selection and
// typing into input fields, for fields placed by the timeline and made by createTextField.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <span>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFilmFixtures.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using TPush = std::function<void(A&)>;

// Pushers append actions that leave one value on the stack: S a string, N a number, V the value of
// the named variable.
TPush S(const std::string& s) { return [s](A& a) { a.Str(s); }; }
TPush N(double n) { return [n](A& a) { a.Num(n); }; }
TPush V(const std::string& name) { return [name](A& a) { a.Get(name); }; }
// The object goes on first and then the member name, which the get-member action takes from the
// top.
TPush M(TPush on, const std::string& name) {
  return [on, name](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}
// Arguments go on last first, then their count, the object and the method name, and the call
// leaves its result. Call(kField, "replaceText", {N(1), N(3), S("-")}) pushes "-", 3, 1, 3, the
// field and "replaceText".
TPush Call(TPush on, const std::string& method, const std::vector<TPush>& args = {}) {
  return [on, method, args](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size()));
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}
// Uses the same argument order as Call, with the constructor name on top; the new object stays on
// the stack.
TPush New(const std::string& ctor, const std::vector<TPush>& args = {}) {
  return [ctor, args](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(args.size())).Str(ctor).Op(kNewObject);
  };
}
// Replaces the value with its type name, so a row can tell undefined or null from strings that
// spell them.
TPush TypeOf(TPush v) {
  return [v](A& a) {
    v(a);
    a.Op(kTypeOf);
  };
}
// SetM and SetV consume everything they push and leave the stack as it was; Do drops a call's
// result.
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
void Do(A& a, TPush call) {
  call(a);
  a.Op(kPop);
}

// kField reads the variable t, the field MakeField creates on _root at depth 1 before every row's
// script. kSelection reads the Selection object.
const TPush kField = V("t");
const TPush kSelection = V("Selection");

// _root.createTextField("t", 1, 10, 20, 100, 50)
void MakeField(A& a) { Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(10), N(20), N(100), N(50)})); }

// A film of one frame holding only the script. The version given becomes the film's version, which
// decides several behaviours the rows check.
Bytes ScriptFilm(uint8_t version, const A& script) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// One row of a table test: a film version, a script that runs after t is made, the pusher whose
// value becomes r, and r's expected text.
struct TCase {
  const char* name;
  uint8_t version;
  std::function<void(A&)> script;  // after the field t is made
  TPush result;
  const char* expected;
};

// Each row gets a fresh script, film and player. r is stored without conversion, so the expected
// text is what GetVariable makes of the value. The halt check ensures an undefined result comes
// from the read itself, not from a script that stopped.
void RunCases(std::span<const TCase> cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    MakeField(a);
    c.script(a);
    a.Str("r");
    c.result(a);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(c.version, a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// Several rows differ from a neighbour only in version, marking behaviour that changes with it.
// replaceText exists from 7, and member names match case from 7. createTextField returns the field
// from 8, and a Flash 5 film sees a field as a movie clip.
TEST(SwfTextFieldTest, MembersAndMethodsOfAFieldMadeByTheActions) {
  const TCase cases[] = {
      {"text", 8, [](A& a) { SetM(a, kField, "text", S("hello")); }, M(kField, "text"), "hello"},
      {"length", 8, [](A& a) { SetM(a, kField, "text", S("hello")); }, M(kField, "length"), "5"},
      {"place", 8, [](A&) {}, M(kField, "_x"), "10"},
      {"size", 8, [](A&) {}, M(kField, "_width"), "100"},
      {"width changes the box, not the scale", 8, [](A& a) { SetM(a, kField, "_width", N(30)); },
       M(kField, "_xscale"), "100"},
      {"made dynamic", 8, [](A&) {}, M(kField, "type"), "dynamic"},
      {"no maxChars is null", 8, [](A&) {}, M(kField, "maxChars"), "null"},
      {"maxChars keeps a negative number", 8, [](A& a) { SetM(a, kField, "maxChars", N(-6)); },
       M(kField, "maxChars"), "-6"},
      {"no variable is null", 8, [](A&) {}, M(kField, "variable"), "null"},
      {"textColor keeps 24 bits", 8, [](A& a) { SetM(a, kField, "textColor", N(0x1FF0000)); },
       M(kField, "textColor"), "16711680"},
      {"backgroundColor of -1", 8, [](A& a) { SetM(a, kField, "backgroundColor", N(-1)); },
       M(kField, "backgroundColor"), "16777215"},
      {"autoSize true is left", 8, [](A& a) { SetM(a, kField, "autoSize", [](A& x) { x.Bool(true); }); },
       M(kField, "autoSize"), "left"},
      {"autoSize of an unknown name", 8, [](A& a) { SetM(a, kField, "autoSize", S("middle")); },
       M(kField, "autoSize"), "none"},
      {"a single-line field takes no paragraph ends from tags", 8,
       [](A& a) {
         // html must be on before htmlText is set; otherwise the markup stays plain text, as the
         // row "HTML in a plain field is text" shows.
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         // In a single-line field the two paragraphs join with no break, and &amp; becomes &,
         // giving "a&bc".
         SetM(a, kField, "htmlText", S("<p><b>a&amp;b</b></p><p>c</p>"));
       },
       M(kField, "text"), "a&bc"},
      {"a line end in the HTML is a paragraph's", 8,
       [](A& a) {
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         // Even with multiline off, the \n ends a paragraph and appears in text as \r.
         SetM(a, kField, "htmlText", S("a\nb"));
       },
       M(kField, "text"), "a\rb"},
      {"a multiline field keeps its last paragraph's end", 8,
       [](A& a) {
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         SetM(a, kField, "multiline", [](A& x) { x.Bool(true); });
         // A multiline field keeps the \r after its last paragraph too: "a\rc\r".
         SetM(a, kField, "htmlText", S("<p>a</p><p>c</p>"));
       },
       M(kField, "text"), "a\rc\r"},
      {"plain text in an HTML field", 8,
       [](A& a) {
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         // Plain text set on an HTML field is escaped when read back as htmlText, so "<a>" comes
         // out as &lt;a&gt; inside the default paragraph and font.
         SetM(a, kField, "text", S("<a>"));
       },
       M(kField, "htmlText"),
       "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
       "KERNING=\"0\">&lt;a&gt;</FONT></P>"},
      {"HTML stops at a value without quotes", 7,
       [](A& a) {
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         // At version 7 the unquoted attribute ends parsing, and only the "a" before the tag
         // reaches the text.
         SetM(a, kField, "htmlText", S("a<font color=#00FF00>b</font>c"));
       },
       M(kField, "text"), "a"},
      {"quoted either way", 7,
       [](A& a) {
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         // Single quotes parse like double ones, and spaces before a tag's closing bracket are
         // allowed, so all three letters arrive.
         SetM(a, kField, "htmlText", S("a<font color='#00FF00'>b</font><b  >c</b>"));
       },
       M(kField, "text"), "abc"},
      {"HTML in a plain field is text", 8, [](A& a) { SetM(a, kField, "htmlText", S("<b>x</b>")); },
       M(kField, "text"), "<b>x</b>"},
      {"a field names its path", 8, [](A&) {}, kField, "_level0.t"},
      {"a field is an object", 8, [](A&) {}, TypeOf(kField), "object"},
      {"from Flash 6", 6, [](A&) {}, TypeOf(kField), "object"},
      {"replaceText came with Flash 7", 6, [](A&) {}, TypeOf(M(M(V("TextField"), "prototype"), "replaceText")),
       "undefined"},
      {"and is there from 7", 7, [](A&) {}, TypeOf(M(M(V("TextField"), "prototype"), "replaceText")), "function"},
      // Scales and the turn read back as set.
      {"a turn keeps the scale", 8, [](A& a) { SetM(a, kField, "_rotation", N(10)); },
       [](A& a) { M(kField, "_xscale")(a); a.Num(100).Op(kEquals2); }, "true"},
      {"a scale of 201 reads 201", 6, [](A& a) { SetM(a, kField, "_yscale", N(201)); },
       [](A& a) { M(kField, "_yscale")(a); a.Num(201).Op(kEquals2); }, "true"},
      {"a mirrored scale", 7, [](A& a) { SetM(a, kField, "_xscale", N(-50)); }, M(kField, "_xscale"), "-50"},
      {"a turn within a half circle", 8, [](A& a) { SetM(a, kField, "_rotation", N(370)); }, M(kField, "_rotation"),
       "10"},
      {"type named in any case", 7,
       [](A& a) {
         // "InPuT" sets the type whatever its case. "static" is then not taken, so the type stays
         // input.
         SetM(a, kField, "type", S("InPuT"));
         SetM(a, kField, "type", S("static"));
       },
       M(kField, "type"), "input"},
      {"an empty replaceSel keeps the selection before 8", 7,
       [](A& a) {
         SetM(a, kField, "text", S("abcdef"));
         Do(a, Call(kSelection, "setFocus", {kField}));
         Do(a, Call(kSelection, "setSelection", {N(1), N(4)}));
         // With an empty string, version 7 leaves the text whole. The next row, at version 8,
         // deletes the selected "bcd" and leaves "aef".
         Do(a, Call(kField, "replaceSel", {S("")}));
       },
       M(kField, "text"), "abcdef"},
      {"and deletes it from 8", 8,
       [](A& a) {
         SetM(a, kField, "text", S("abcdef"));
         Do(a, Call(kSelection, "setFocus", {kField}));
         Do(a, Call(kSelection, "setSelection", {N(1), N(4)}));
         Do(a, Call(kField, "replaceSel", {S("")}));
       },
       M(kField, "text"), "aef"},
      // The names a clip answers that a field shares, and those it has not.
      {"the player's sound buffer", 7, [](A&) {}, M(kField, "_soundbuftime"), "5"},
      {"set through a field for all", 7, [](A& a) { SetM(a, kField, "_soundbuftime", N(9)); },
       M(V("_root"), "_soundbuftime"), "9"},
      {"quality", 8, [](A&) {}, M(kField, "_highquality"), "1"},
      {"quality by name", 8, [](A&) {}, M(kField, "_QUALITY"), "HIGH"},
      {"the film's URL", 6, [](A&) {},
       [](A& a) { M(kField, "_url")(a); M(V("_root"), "_url")(a); a.Op(kEquals2); }, "true"},
      {"the pointer in its space", 8, [](A&) {}, TypeOf(M(kField, "_ymouse")), "number"},
      {"no focus rectangle", 8, [](A& a) { SetM(a, kField, "_focusrect", N(1)); }, TypeOf(M(kField, "_focusrect")),
       "null"},
      {"no frames, nothing kept", 8, [](A& a) { SetM(a, kField, "_currentframe", N(6)); },
       TypeOf(M(kField, "_currentframe")), "undefined"},
      {"a _parent set stands in for its clip", 7, [](A& a) { SetM(a, kField, "_parent", N(23)); },
       [](A& a) {
         // The number set as _parent reads back as 23, while _target still gives the field's own
         // "/t". kAdd2 joins the values as strings because " " is a string.
         M(kField, "_parent")(a);
         a.Str(" ").Op(kAdd2);
         M(kField, "_target")(a);
         a.Op(kAdd2);
       },
       "23 /t"},
      {"no drop target", 6, [](A&) {}, TypeOf(M(kField, "_droptarget")), "undefined"},
      {"a Flash 5 film's field is seen as a clip", 5, [](A&) {}, TypeOf(kField), "movieclip"},
      {"and is no TextField", 5, [](A&) {},
       [](A& a) { a.Get("t").Get("TextField").Op(kInstanceOf); }, "false"},
      {"its prototype is Object's", 5, [](A&) {},
       [](A& a) { a.Get("t").Str("__proto__").Op(kGetMember).Get("Object").Str("prototype").Op(kGetMember).Op(kEquals2); },
       "true"},
      {"created fields come back from 8", 8, [](A&) {},
       TypeOf(Call(V("_root"), "createTextField", {S("u"), N(2), N(0), N(0), N(10), N(10)})), "object"},
      {"a made box is cut to whole pixels", 8,
       [](A& a) { Do(a, Call(V("_root"), "createTextField", {S("u"), N(2), N(10.87), N(-3.7), N(0.0 / 0.0), N(50.74)})); },
       [](A& a) {
         // Starting from "" makes each kAdd2 concatenate. The made box is cut toward zero to whole
         // pixels: 10.87 becomes 10, -3.7 becomes -3, the NaN width 0, and 50.74 becomes 50.
         a.Str("");
         for (const char* p : {"_x", "_y", "_width", "_height"}) {
           M(V("u"), p)(a);
           a.Op(kAdd2).Str(" ").Op(kAdd2);
         }
       },
       "10 -3 0 50 "},
      {"nothing comes back before 8", 7, [](A&) {},
       TypeOf(Call(V("_root"), "createTextField", {S("u"), N(2), N(0), N(0), N(10), N(10)})), "undefined"},
      {"getDepth", 8, [](A&) {}, Call(kField, "getDepth"), "1"},
      {"removeTextField", 8, [](A& a) { Do(a, Call(kField, "removeTextField")); }, TypeOf(V("t")), "undefined"},
      {"a TextField", 8, [](A&) {}, M(M(kField, "__proto__"), "replaceSel"), "[type Function]"},
      {"names without case up to 6", 6, [](A& a) { SetM(a, kField, "TEXT", S("q")); }, M(kField, "text"), "q"},
      {"names with case from 7", 7, [](A& a) { SetM(a, kField, "TEXT", S("q")); }, M(kField, "text"), ""},
      {"setTextFormat", 8,
       [](A& a) {
         SetV(a, "f", New("TextFormat"));
         SetM(a, V("f"), "size", N(20));
         SetM(a, V("f"), "align", S("center"));
         // Given only a format, setTextFormat applies it to the whole text. getTextFormat then
         // reads size 20 and align "center", and kAdd2 joins a number and a string as text.
         Do(a, Call(kField, "setTextFormat", {V("f")}));
       },
       [](A& a) {
         M(Call(kField, "getTextFormat"), "size")(a);
         M(Call(kField, "getTextFormat"), "align")(a);
         a.Op(kAdd2);
       },
       "20center"},
      {"a new TextFormat is empty", 8, [](A&) {}, M(New("TextFormat"), "size"), "null"},
      {"TextFormat's arguments", 8, [](A&) {}, M(New("TextFormat", {S("Arial"), N(14), N(255)}), "color"), "255"},
      {"TextFormat's font is cut", 8, [](A&) {}, M(M(New("TextFormat", {S(std::string(80, 'x'))}), "font"), "length"), "64"},
      {"TextFormat's display", 8,
       [](A& a) {
         SetV(a, "f", New("TextFormat"));
         SetM(a, V("f"), "display", S("Inline"));
       },
       M(V("f"), "display"), "block"},
      {"TextFormat's constructor cuts", 8, [](A& a) { SetV(a, "f", New("TextFormat", {S("a"), N(2.9), N(-1)})); },
       [](A& a) {
         // size 2.9 is cut to 2, and color -1 reads as the unsigned 32-bit value 4294967295. The
         // "," makes the adds join text.
         M(V("f"), "size")(a);
         a.Str(",").Op(kAdd2);
         M(V("f"), "color")(a);
         a.Op(kAdd2);
       },
       "2,4294967295"},
      {"TextFormat's setters round to even from 8", 8,
       [](A& a) {
         SetV(a, "f", New("TextFormat"));
         SetM(a, V("f"), "size", N(2.5));
         SetM(a, V("f"), "indent", N(-1.5));
         SetM(a, V("f"), "leftMargin", N(-4));
       },
       [](A& a) {
         // Three strings are pushed, and two adds join the last two and then the first with them:
         // "2" + ("-2" + "0"). size 2.5 rounds to 2 and indent -1.5 to -2, both to the even
         // neighbour, while leftMargin -4 reads 0.
         for (const char* m : {"size", "indent", "leftMargin"}) {
           M(V("f"), m)(a);
           a.Op(kToString);
         }
         a.Op(kAdd2).Op(kAdd2);
       },
       "2-20"},
      {"TextFormat's setters cut before 8", 7,
       [](A& a) {
         SetV(a, "f", New("TextFormat"));
         SetM(a, V("f"), "size", N(1.9));
         SetM(a, V("f"), "indent", N(-3));
       },
       [](A& a) {
         // At 7, size 1.9 is cut to 1. The numeric add gives "1", so the indent set to -3 adds
         // nothing to it.
         M(V("f"), "size")(a);
         M(V("f"), "indent")(a);
         a.Op(kAdd2);
       },
       "1"},
      {"an alignment TextFormat does not know", 8,
       [](A& a) {
         SetV(a, "f", New("TextFormat"));
         SetM(a, V("f"), "align", S("Right"));
         SetM(a, V("f"), "align", S("middle"));
         // "Right" is stored in lower case. "middle" and null are both ignored, so align stays
         // "right".
         SetM(a, V("f"), "align", [](A& x) { x.Null(); });
       },
       M(V("f"), "align"), "right"},
      {"the field's variable shows", 8,
       [](A& a) {
         SetM(a, kField, "variable", S("v"));
         // Setting v after the binding changes what the field shows.
         a.Set("v", "abc");
       },
       M(kField, "text"), "abc"},
      {"the field's text sets its variable", 8,
       [](A& a) {
         SetM(a, kField, "variable", S("v"));
         // Setting the field's text writes through to its variable.
         SetM(a, kField, "text", S("xyz"));
       },
       V("v"), "xyz"},
      {"focus", 8, [](A& a) { Do(a, Call(kSelection, "setFocus", {kField})); }, Call(kSelection, "getFocus"),
       "_level0.t"},
      {"focus by path", 8, [](A& a) { Do(a, Call(kSelection, "setFocus", {S("t")})); },
       Call(kSelection, "getFocus"), "_level0.t"},
      {"no focus", 8, [](A&) {}, Call(kSelection, "getFocus"), "null"},
      {"replaceSel at the caret", 8,
       [](A& a) {
         // With "ab" and the caret at 1, replaceSel inserts "XY" there and moves the caret past it
         // to 3, giving "aXYb3".
         SetM(a, kField, "text", S("ab"));
         Do(a, Call(kSelection, "setFocus", {kField}));
         Do(a, Call(kSelection, "setSelection", {N(1), N(1)}));
         Do(a, Call(kField, "replaceSel", {S("XY")}));
       },
       [](A& a) {
         M(kField, "text")(a);
         Call(kSelection, "getCaretIndex")(a);
         a.Op(kAdd2);
       },
       "aXYb3"},
      {"replaceText", 8,
       [](A& a) {
         SetM(a, kField, "text", S("abcd"));
         Do(a, Call(kField, "replaceText", {N(1), N(3), S("-")}));
       },
       M(kField, "text"), "a-d"},
      // Places in a field's text count UTF-16 units: a character past U+FFFF is two.
      {"length of Japanese and a wide character", 8, [](A& a) { SetM(a, kField, "text", S("日本語𠮷")); },
       M(kField, "length"), "5"},
      {"replaceSel in Japanese", 8,
       [](A& a) {
         // Each of the three Japanese characters is one UTF-16 unit, so the range 1..2 is 本. The
         // caret lands at 3, after "XY".
         SetM(a, kField, "text", S("日本語"));
         Do(a, Call(kSelection, "setFocus", {kField}));
         Do(a, Call(kSelection, "setSelection", {N(1), N(2)}));
         Do(a, Call(kField, "replaceSel", {S("XY")}));
       },
       [](A& a) {
         M(kField, "text")(a);
         Call(kSelection, "getCaretIndex")(a);
         a.Op(kAdd2);
       },
       "日XY語3"},
      {"the focus selects all units", 8,
       [](A& a) {
         // 𠮷 is two units, so "a𠮷b" has four, and focusing selects 0..4.
         SetM(a, kField, "text", S("a𠮷b"));
         Do(a, Call(kSelection, "setFocus", {kField}));
       },
       [](A& a) {
         Call(kSelection, "getBeginIndex")(a);
         a.Str(",").Op(kAdd2);
         Call(kSelection, "getEndIndex")(a);
         a.Op(kAdd2);
       },
       "0,4"},
      {"setSelection is held to the units", 8,
       [](A& a) {
         SetM(a, kField, "text", S("日本語"));
         Do(a, Call(kSelection, "setFocus", {kField}));
         // The end of 9 is held to the text's three units.
         Do(a, Call(kSelection, "setSelection", {N(2), N(9)}));
       },
       [](A& a) {
         Call(kSelection, "getBeginIndex")(a);
         a.Str(",").Op(kAdd2);
         Call(kSelection, "getEndIndex")(a);
         a.Op(kAdd2);
       },
       "2,3"},
      {"setSelection given one place changes nothing", 8,
       [](A& a) {
         SetM(a, kField, "text", S("日本語"));
         Do(a, Call(kSelection, "setFocus", {kField}));
         // This two-argument call moves the selection to 1..2. The one-argument and three-argument
         // calls after it leave it there.
         Do(a, Call(kSelection, "setSelection", {N(1), N(2)}));
         Do(a, Call(kSelection, "setSelection", {N(0)}));
         Do(a, Call(kSelection, "setSelection", {N(0), N(3), N(3)}));
       },
       [](A& a) {
         Call(kSelection, "getBeginIndex")(a);
         a.Str(",").Op(kAdd2);
         Call(kSelection, "getEndIndex")(a);
         a.Op(kAdd2);
       },
       "1,2"},
      {"replaceText in Japanese", 8,
       [](A& a) {
         SetM(a, kField, "text", S("日本語"));
         // The range covers one unit, 本, and the replacement may be longer: two characters take
         // its place.
         Do(a, Call(kField, "replaceText", {N(1), N(2), S("ほん")}));
       },
       M(kField, "text"), "日ほん語"},
      {"replaceText over half a wide character takes all of it", 8,
       [](A& a) {
         SetM(a, kField, "text", S("a𠮷b"));
         // The range 1..2 covers only the first unit of 𠮷. The replacement takes the whole
         // character, leaving "a-b".
         Do(a, Call(kField, "replaceText", {N(1), N(2), S("-")}));
       },
       M(kField, "text"), "a-b"},
      {"replaceSel in an HTML field after a wide character", 8,
       [](A& a) {
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         // In units, 𠮷 is 0 and 1, 本 is 2 and 語 is 3. Selecting 2..3 replaces 本 with X and keeps
         // the bold 𠮷 whole.
         SetM(a, kField, "htmlText", S("<b>𠮷本</b>語"));
         Do(a, Call(kSelection, "setFocus", {kField}));
         Do(a, Call(kSelection, "setSelection", {N(2), N(3)}));
         Do(a, Call(kField, "replaceSel", {S("X")}));
       },
       M(kField, "text"), "𠮷X語"},
      {"getTextFormat places count units", 8,
       [](A& a) {
         SetM(a, kField, "html", [](A& x) { x.Bool(true); });
         SetM(a, kField, "htmlText", S("<b>𠮷</b>語"));
       },
       [](A& a) {
         // Reads bold at units 0, 1 and 2: both halves of the bold 𠮷 read true and 語 reads false.
         // Starting from "" makes the adds concatenate.
         a.Str("");
         for (int i = 0; i < 3; ++i) {
           M(Call(kField, "getTextFormat", {N(i)}), "bold")(a);
           a.Op(kAdd2);
         }
       },
       "truetruefalse"},
  };
  RunCases(cases);
}

// A list of numbers as an array literal pushes them.
TPush List(const std::vector<TPush>& items) {
  // Items go on last first, then their count, so the init-array action puts the first item at
  // index 0.
  return [items](A& a) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)(a);
    a.Int(static_cast<int32_t>(items.size())).Op(kInitArray);
  };
}

// An object whose valueOf answers n.
TPush ValueOf(double n) {
  // Builds an object literal with one member: the name, a function returning n, then the pair
  // count 1 for the init-object action.
  return [n](A& a) {
    A body;
    body.Num(n).Op(kReturn);
    a.Str("valueOf").Function("", {}, body).Int(1).Op(kInitObject);
  };
}

TEST(SwfTextFieldTest, TextFormatMembersAndHtmlWhiteSpace) {
  // tf is the TextFormat each row creates through format before setting its members.
  const TPush kFormat = V("tf");
  auto format = [](A& a) { SetV(a, "tf", New("TextFormat")); };
  // An HTML field that folds white space, given htmlText.
  auto condensed = [](const std::string& html) {
    return [html](A& a) {
      SetM(a, kField, "html", [](A& x) { x.Bool(true); });
      SetM(a, kField, "condenseWhite", [](A& x) { x.Bool(true); });
      SetM(a, kField, "htmlText", S(html));
    };
  };
  const TCase cases[] = {
      {"tabStops take whole numbers, valueOf run", 7,
       [&](A& a) {
         format(a);
         // Each stop becomes a whole number: the object's valueOf gives 6, 7.9 is cut to 7, "3"
         // reads 3 and "x" becomes 0.
         SetM(a, kFormat, "tabStops", List({ValueOf(6), N(7.9), S("3"), S("x")}));
       },
       Call(M(kFormat, "tabStops"), "toString"), "6,7,3,0"},
      {"tabStops are a copy", 8,
       [&](A& a) {
         format(a);
         SetV(a, "l", List({N(1), N(2)}));
         SetM(a, kFormat, "tabStops", V("l"));
         // Changing l after the assignment leaves tabStops at 1,2, so the setter keeps its own
         // array.
         SetM(a, V("l"), "0", N(5));
       },
       Call(M(kFormat, "tabStops"), "toString"), "1,2"},
      {"tabStops of null", 6,
       [&](A& a) {
         format(a);
         SetM(a, kFormat, "tabStops", List({N(1)}));
         // Setting null clears tabStops back to null.
         SetM(a, kFormat, "tabStops", [](A& x) { x.Null(); });
       },
       TypeOf(M(kFormat, "tabStops")), "null"},
      {"the members are the prototype's own", 6,
       [](A& a) {
         // Sets Object.prototype.hasOwnProperty to what ASnative returns for the two numbers. The
         // row's result then calls hasOwnProperty on TextFormat.prototype.
         SetM(a, M(V("Object"), "prototype"), "hasOwnProperty",
              [](A& x) { x.Int(5).Int(101).Int(2).Str("ASnative").Op(kCallFunction); });
       },
       Call(M(V("TextFormat"), "prototype"), "hasOwnProperty", {S("tabStops")}), "true"},
      {"condensed white space keeps one space at the start before 8", 7, condensed("  a \n  b"),
       M(kField, "text"), " a b"},
      {"as in 6", 6, condensed("\t\ta  b"), M(kField, "text"), " a b"},
      {"from 8 none at a paragraph's start", 8, condensed("  a \n  b"), M(kField, "text"), "a b"},
      {"Japanese and wider characters count in UTF-16 units", 8, condensed("  \xE6\x97\xA5  \xF0\x9F\x98\x80 "),
       M(kField, "length"), "5"},
  };
  RunCases(cases);
}

// An input field bound to v that counts its changes; a Selection listener keeps the names the
// focus moved between.
A InputFieldScript() {
  A a;
  MakeField(a);
  // t becomes an input field bound to v that takes at most four characters, each from a to z.
  SetM(a, kField, "type", S("input"));
  SetM(a, kField, "variable", S("v"));
  SetM(a, kField, "maxChars", N(4));
  SetM(a, kField, "restrict", S("a-z"));
  // changes starts at 0, so the first onChanged call makes it 1.
  a.Set("changes", 0);
  A count;
  // onChanged's body adds one to changes. Only accepted edits call it: six characters typed with
  // two refused leave it at 4.
  count.Str("changes").Get("changes").Op(kIncrement).Op(kSetVariable);
  SetM(a, kField, "onChanged", [count](A& x) { x.Function("", {}, count); });
  SetV(a, "l", New("Object"));
  A heard;
  // onSetFocus is given the old and the new focus and stores them joined by ">" in moves.
  heard.Str("moves").Get("old").Str(">").Op(kAdd2).Get("now").Op(kAdd2).Op(kSetVariable);
  SetM(a, V("l"), "onSetFocus", [heard](A& x) { x.Function("", {"old", "now"}, heard); });
  // The listener is added before setFocus, so the focus move itself is heard. moves reads
  // "null>_level0.t", null standing for no earlier focus.
  Do(a, Call(kSelection, "addListener", {V("l")}));
  Do(a, Call(kSelection, "setFocus", {kField}));
  return a;
}

TEST(SwfTextFieldTest, TypingAndKeysReachTheFocusedInputField) {
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(8, InputFieldScript())));
  // The keyboard and text calls reach the film through the TFlashFilm reference to p.
  TFlashFilm& control = p;
  EXPECT_EQ(p.GetVariable("moves"), "null>_level0.t");
  // In "a1Bcde", 1 is outside a-z, B comes in as b, and e would be a fifth character. The four
  // accepted characters call onChanged four times.
  for (char ch : std::string("a1Bcde")) control.TextInput(static_cast<uint8_t>(ch));
  EXPECT_EQ(p.GetVariable("v"), "abcd") << "1 is restricted, B comes in as b, e is past maxChars";
  EXPECT_EQ(p.GetVariable("changes"), "4");
  // Backspace deletes d before the caret, leaving "abc". Left then puts the caret before c, so z
  // goes in there: "abzc".
  control.KeyDown(8, 8);  // backspace
  control.KeyUp(8, 8);
  control.KeyDown(37, 0);  // left
  control.TextInput('z');
  EXPECT_EQ(p.GetVariable("v"), "abzc");
  // Home and then Delete remove a, giving "bzc". Backspace, z and Delete are three more changes,
  // seven in all.
  control.KeyDown(36, 0);  // home
  control.KeyDown(46, 0);  // delete
  EXPECT_EQ(p.GetVariable("v"), "bzc");
  EXPECT_EQ(p.GetVariable("changes"), "7");
  // The variable set from outside is what the field holds and edits.
  p.SetVariable("v", "q");
  // End goes past the "q" set from outside, so r follows it.
  control.KeyDown(35, 0);  // end
  control.TextInput('r');
  EXPECT_EQ(p.GetVariable("v"), "qr");
  // The carriage return is dropped because the field is not multiline.
  control.TextInput('\r');
  EXPECT_EQ(p.GetVariable("v"), "qr") << "a single-line field takes no new line";
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

TEST(SwfTextFieldTest, TypingAndKeysEditWholeCharacters) {
  A a;
  MakeField(a);
  SetM(a, kField, "type", S("input"));
  SetM(a, kField, "variable", S("v"));
  SetM(a, kField, "maxChars", N(4));
  Do(a, Call(kSelection, "setFocus", {kField}));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(8, a)));
  TFlashFilm& control = p;
  // Each key is pressed and released. Backspace passes 8 as its second value, every other key 0.
  auto key = [&](int32_t code) {
    control.KeyDown(code, code == 8 ? 8 : 0);
    control.KeyUp(code, code == 8 ? 8 : 0);
  };
  // Three characters of one unit each fill three of the four places maxChars allows.
  for (uint32_t c : {0x65E5u, 0x672Cu, 0x8A9Eu}) control.TextInput(c);
  EXPECT_EQ(p.GetVariable("v"), "日本語");
  // 𠮷 needs two units, which would make five, so it is refused whole.
  control.TextInput(0x20BB7);
  EXPECT_EQ(p.GetVariable("v"), "日本語") << "two units more are past maxChars";
  key(8);
  EXPECT_EQ(p.GetVariable("v"), "日本") << "Backspace takes a Japanese character whole";
  // Backspace has freed a place, so 𠮷 now fits: four units, which t.length reports.
  control.TextInput(0x20BB7);
  EXPECT_EQ(p.GetVariable("v"), "日本𠮷");
  EXPECT_EQ(p.GetVariable("t.length"), "4");
  control.TextInput('x');
  EXPECT_EQ(p.GetVariable("v"), "日本𠮷") << "maxChars counts units";
  // One Left moves past both units of 𠮷, so Delete removes the whole character.
  key(37);  // left: over both halves
  key(46);  // delete
  EXPECT_EQ(p.GetVariable("v"), "日本");
  control.TextInput(0x20BB7);
  key(8);
  EXPECT_EQ(p.GetVariable("v"), "日本") << "Backspace takes both halves";
  // Home, then Right past 日, then Delete removes 本.
  key(36);  // home
  key(39);  // right
  key(46);
  EXPECT_EQ(p.GetVariable("v"), "日");
  // A lone high surrogate is refused even though the field has room.
  control.TextInput(0xD842);
  EXPECT_EQ(p.GetVariable("v"), "日") << "a lone half is never typed";
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();

  // restrict takes ranges of Japanese characters.
  A b;
  MakeField(b);
  SetM(b, kField, "type", S("input"));
  SetM(b, kField, "variable", S("v"));
  // The restrict range runs over hiragana. Of the four characters typed, only the first and last
  // fall in it, so 日 and a are refused.
  SetM(b, kField, "restrict", S("ぁ-ん"));
  Do(b, Call(kSelection, "setFocus", {kField}));
  TSwfFilm q;
  ASSERT_TRUE(q.Load(ScriptFilm(8, b)));
  for (uint32_t c : {0x3042u, 0x65E5u, 0x61u, 0x3093u}) q.TextInput(c);
  EXPECT_EQ(q.GetVariable("v"), "あん");

  // A copy that ends inside a character past U+FFFF takes all of it.
  A c;
  MakeField(c);
  SetM(c, kField, "text", S("a𠮷b"));
  Do(c, Call(kSelection, "setFocus", {kField}));
  // The selection 0..2 ends between the two units of 𠮷, and Copy extends it to the whole
  // character.
  Do(c, Call(kSelection, "setSelection", {N(0), N(2)}));
  TSwfFilm r;
  ASSERT_TRUE(r.Load(ScriptFilm(8, c)));
  r.TextControl("Copy");
  EXPECT_EQ(r.Clipboard(), "a𠮷");
}

TEST(SwfTextFieldTest, AKeyAClipAnswersTypesNothing) {
  // A button answers the key "a": its character never reaches the focused field.
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(32, DefineShape(3, 1, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  // The button's action is tied to the key a and sets pressed. The script that follows makes and
  // focuses the counting input field.
  w.Tag(34, DefineButton2(3, {{0x0F, 1, 1, TMatrix{}}}, {{'a' << 1, A().Set("pressed", 1).Finish()}}));
  w.Tag(26, PlaceObject2(PlaceAt(2, 3)));
  w.Tag(12, InputFieldScript().Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  // Each key goes down with its upper-case key code and its character, and then the character is
  // typed. The button takes a, so only b reaches v.
  for (char ch : std::string("ab")) {
    p.KeyDown(ch - 'a' + 'A', ch);
    p.TextInput(static_cast<uint8_t>(ch));
  }
  EXPECT_EQ(p.GetVariable("pressed"), "1");
  EXPECT_EQ(p.GetVariable("v"), "b");
}

TEST(SwfTextFieldTest, DynamicFieldsAndFieldsWithoutFocusTakeNoTyping) {
  A a;
  MakeField(a);
  SetM(a, kField, "text", S("fixed"));
  Do(a, Call(kSelection, "setFocus", {kField}));
  // The second createTextField at depth 1 replaces the focused field with a new dynamic one.
  // Typing and Backspace then leave its text empty.
  MakeField(a);  // a second field at the same depth takes the first one's place
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(8, a)));
  p.TextInput('x');
  p.KeyDown(8, 8);
  EXPECT_EQ(p.GetVariable("t.text"), "");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

TEST(SwfTextFieldTest, TimelineFieldsAreTheSameObjectsAndDrawWhatTheActionsSet) {
  TSwfFilm player;
  TMovieWriter w(8, Stage(40, 40), 12);
  w.Tag(9, SetBackgroundColor(0xFFFFFF));
  TFontDef font = BoxFont({'A', 'B'}, true);
  w.Tag(75, DefineFont23(1, font, true));
  TEditText t;
  // The box is 600 twips, 30 px, square. (35, 35) therefore lies outside it on the white stage,
  // while (25, 25) is inside on the green background.
  t.Bounds = {0, 600, 0, 600};
  t.FontId = 1;
  t.FontHeight = 200;
  t.Colour = 0x0000FFFF;
  t.HasText = true;
  t.Text = "A";
  w.Tag(37, DefineEditText(2, t));
  TPlace place = PlaceAt(1, 2);
  place.Name = "shown";
  w.Tag(26, PlaceObject2(place));
  A a;
  a.Str("r");
  // r takes the tag's text before the script changes it.
  M(V("shown"), "text")(a);
  a.Op(kSetVariable);
  SetM(a, V("shown"), "text", S("AB"));
  // The glyph pixels checked after rendering take this colour, not the tag's.
  SetM(a, V("shown"), "textColor", N(0xFF0000));
  SetM(a, V("shown"), "background", [](A& x) { x.Bool(true); });
  SetM(a, V("shown"), "backgroundColor", N(0x00FF00));
  w.Tag(12, a.Finish());
  w.ShowFrame();
  ASSERT_TRUE(player.Load(w.Finish(false))) << player.Error;
  EXPECT_EQ(player.GetVariable("r"), "A");
  const auto px = Render(player, 40, 40);
  // Glyph boxes 5 px wide from x = 2, rows 3..8, on the green background.
  EXPECT_EQ(At(px, 4, 7), 0xFFFF0000u);
  EXPECT_EQ(At(px, 9, 7), 0xFFFF0000u);
  EXPECT_EQ(At(px, 25, 25), 0xFF00FF00u);
  EXPECT_EQ(At(px, 35, 35), kWhite);
}

TEST(SwfTextFieldTest, TextMeasuresInWholeTwipsAGlyph) {
  // Glyphs of 6753/20480 em: 65.95 twips at 10 px, laid out as 65 each; forty make 130 px.
  TMovieWriter w(8, Stage(40, 40), 12);
  w.Tag(75, DefineFont23(1, BoxFont({'A'}, true, 6753.0 / 20480), true));
  TEditText t;
  t.Bounds = {0, 20000, 0, 800};
  t.FontId = 1;
  t.FontHeight = 400;
  w.Tag(37, DefineEditText(2, t));
  TPlace place = PlaceAt(1, 2);
  place.Name = "t";
  w.Tag(26, PlaceObject2(place));
  A a;
  SetM(a, kField, "text", S(std::string(40, 'A')));
  SetV(a, "f", New("TextFormat"));
  // setTextFormat applies size 10 to the whole text, replacing the tag's 400-twip, 20 px, height,
  // so the line reads 10 high.
  SetM(a, V("f"), "size", N(10));
  Do(a, Call(kField, "setTextFormat", {V("f")}));
  a.Str("r");
  M(kField, "textWidth")(a);
  a.Str(",").Op(kAdd2);
  M(kField, "textHeight")(a);
  a.Op(kAdd2).Op(kSetVariable);
  // The same text measured by a TextFormat: a bare object of whole pixels.
  SetV(a, "e", Call(New("TextFormat", {S("Boxes"), N(10)}), "getTextExtent", {S("AAAA")}));
  a.Str("x");
  bool first = true;
  // The loop joins six members with a "," after each. The first is pushed and gets its ","; each
  // later one is added to the string so far, then its own "," is, so the result ends in ",".
  for (const char* m : {"ascent", "descent", "width", "height", "textFieldWidth", "textFieldHeight"}) {
    M(V("e"), m)(a);
    a.Op(kToString);
    if (!first) a.Op(kAdd2);
    a.Str(",").Op(kAdd2);
    first = false;
  }
  // Adding the extent object itself, and then the type of its __proto__, appends "undefined" twice
  // after the numbers.
  V("e")(a);
  a.Op(kAdd2);
  TypeOf(M(V("e"), "__proto__"))(a);
  a.Op(kAdd2).Op(kSetVariable);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("r"), "130,10");
  // Flash 8 gives the font's measures in twips. Without a prototype it has no valueOf: joined
  // to text it is undefined.
  EXPECT_EQ(p.GetVariable("x"), "7.5,2.5,13,10,17,14,undefinedundefined");
}

// A system face advances whole pixels a glyph (here the embedded namesake's 3.3 px, as 3), and
// letter spacing that would leave a glyph no advance is not applied to it.
TEST(SwfTextFieldTest, SystemFacesAdvanceWholePixelsAGlyph) {
  const struct {
    int spacing;
    const char* expected;  // textWidth of four glyphs
  } cases[] = {{0, "12"}, {1, "16"}, {-2, "4"}, {-3, "12"}, {-5, "12"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spacing);
    TMovieWriter w(8, Stage(40, 40), 12);
    w.Tag(75, DefineFont23(1, BoxFont({'A'}, true, 0.33), true));
    TEditText t;
    t.Bounds = {0, 4000, 0, 800};
    t.FontId = 1;
    t.FontHeight = 200;
    t.UseOutlines = false;
    t.Html = true;
    w.Tag(37, DefineEditText(2, t));
    TPlace place = PlaceAt(1, 2);
    place.Name = "t";
    w.Tag(26, PlaceObject2(place));
    A a;
    SetM(a, kField, "htmlText", S("<font letterspacing=\"" + std::to_string(c.spacing) + "\">AAAA</font>"));
    a.Str("r");
    M(kField, "textWidth")(a);
    a.Op(kSetVariable);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Dragging the pointer in a field selects from where it went down to where it is, past the
// field's edges too. The field's system face is one the film embeds, so it measures with the
// embedded advances: 10 px a character from x 2, whatever faces this system has.
TEST(SwfTextFieldTest, DraggingThePointerSelectsText) {
  TMovieWriter w(8, Stage(200, 200), 12);
  w.Tag(75, DefineFont23(1, BoxFont({'A', ' '}, true), true));
  TEditText t;
  t.Bounds = {0, 4000, 0, 2000};
  t.FontId = 1;
  t.FontHeight = 400;
  t.UseOutlines = false;
  t.Multiline = true;
  t.ReadOnly = false;
  t.HasText = true;
  // Glyphs are 10 px apart from x 2, so the gap nearest to x is (x - 2) / 10 rounded. x 23 gives
  // gap 2, x 66 gap 6, x 14 gap 1, x 34 gap 3 and x 5 gap 0. On the second line these add 10.
  t.Text = "AAAA AAAA\rAAAA";  // the second line starts at 10
  w.Tag(37, DefineEditText(2, t));
  TPlace place = PlaceAt(1, 2);
  place.Name = "t";
  w.Tag(26, PlaceObject2(place));
  // The first frame stops. The second frame's script, which stores the selection's begin and end
  // in r, runs only when the test moves there after the drag.
  w.Tag(12, A().Op(kStop).Finish());
  w.ShowFrame();
  A a;
  a.Str("r");
  Call(kSelection, "getBeginIndex")(a);
  a.Str(",").Op(kAdd2);
  Call(kSelection, "getEndIndex")(a);
  a.Op(kAdd2).Op(kSetVariable);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  const Bytes film = w.Finish(false);
  // Begin and end read the lower and the higher index whichever way the drag went, so dragging
  // back from 66 on line one to 14 on line two gives 6,11.
  const struct {
    const char* name;
    double downX, downY, toX, toY;
    const char* expected;  // the selection's first and last index
  } cases[] = {
      {"within a line, to the nearest gap", 23, 10, 66, 10, "2,6"},
      {"back from the next line", 66, 10, 14, 30, "6,11"},
      {"below the text, to the last line's end", 23, 10, 190, 190, "2,14"},
      {"above the text, to the first line", 34, 30, 5, 0, "0,13"},
      {"a click puts the caret where it went down", 23, 10, 23, 10, "2,2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(film)) << p.Error;
    Render(p, 200, 200);
    p.MouseMove(c.downX, c.downY);
    p.MouseButton(true);
    p.MouseMove(c.toX, c.toY);
    p.MouseButton(false);
    p.MouseMove(100, 100);  // moves after the release select nothing more
    // Moves to the second frame, whose script reads the selection left by the drag.
    p.GotoFrame(1);
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

TEST(SwfTextFieldTest, ScrollKeepsToTheLinesThatFit) {
  // Five lines of 10 px in a field with room for two.
  TMovieWriter w(8, Stage(40, 40), 12);
  w.Tag(75, DefineFont23(1, BoxFont({'A'}, true), true));
  TEditText t;
  // 80 + 400 + 50 twips is 26.5 px, room for two 10 px lines but not three.
  t.Bounds = {0, 1000, 0, 80 + 400 + 50};
  t.FontId = 1;
  t.FontHeight = 200;
  t.Multiline = true;
  w.Tag(37, DefineEditText(2, t));
  TPlace place = PlaceAt(1, 2);
  place.Name = "t";
  w.Tag(26, PlaceObject2(place));
  A a;
  SetM(a, kField, "text", S("A\rA\rA\rA\rA"));
  // keep sets scroll when it is given a value, then stores "scroll,bottomScroll" under name. The
  // first call passes nullptr to read the start without setting anything.
  auto keep = [&](const std::string& name, TPush value) {
    if (value) SetM(a, kField, "scroll", value);
    a.Str(name);
    M(kField, "scroll")(a);
    a.Str(",").Op(kAdd2);
    M(kField, "bottomScroll")(a);
    a.Op(kAdd2).Op(kSetVariable);
  };
  a.Str("max");
  M(kField, "maxscroll")(a);
  a.Op(kSetVariable);
  keep("top", nullptr);
  keep("past", N(100));
  keep("before", N(-10));
  keep("second", N(2.9));
  keep("wrapped", N(767100486418432.0));
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_EQ(p.GetVariable("max"), "4");
  EXPECT_EQ(p.GetVariable("top"), "1,2");
  EXPECT_EQ(p.GetVariable("past"), "4,5");
  EXPECT_EQ(p.GetVariable("before"), "1,2");
  EXPECT_EQ(p.GetVariable("second"), "2,3");
  EXPECT_EQ(p.GetVariable("wrapped"), "4,5") << "the lowest 32-bit number is past the end";
}

TEST(SwfTextFieldTest, AutoSizeFitsTheBoxToTheTextFromTheSideItNames) {
  // Four 10 px glyphs in a 100 px field at x = 50: 44 px with the gutters, 24 px high. No text
  // leaves the gutters.
  const struct {
    const char* text;
    const char* autoSize;
    const char* expected;  // _x, _width, _height, then the field in its parent's bounds
  } cases[] = {
      {"AAAA", "none", "50,100,40,50,150"},
      {"AAAA", "left", "50,44,24,50,94"},
      {"AAAA", "center", "78,44,24,78,122"},
      {"AAAA", "right", "106,44,24,106,150"},
      {"", "left", "50,4,4,50,54"},
      {"", "center", "98,4,4,98,102"},
      {"", "right", "146,4,4,146,150"},
  };
  // The field is 2000 twips, 100 px, wide, placed at 1000 twips, 50 px. The text makes it 44 px
  // wide. left keeps x 50, center moves it to 50 + (100 - 44) / 2 = 78, and right to 50 + 100 - 44
  // = 106. An empty text is 4 wide, giving 98 and 146. none keeps the 800-twip, 40 px, height.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + c.autoSize);
    TMovieWriter w(8, Stage(40, 40), 12);
    w.Tag(75, DefineFont23(1, BoxFont({'A'}, true), true));
    TEditText t;
    t.Bounds = {0, 2000, 0, 800};
    t.FontId = 1;
    t.FontHeight = 400;
    w.Tag(37, DefineEditText(2, t));
    TPlace place = PlaceAt(1, 2, 1000, 0);
    place.Name = "t";
    w.Tag(26, PlaceObject2(place));
    A a;
    SetM(a, kField, "text", S(c.text));
    SetM(a, kField, "autoSize", S(c.autoSize));
    SetV(a, "b", Call(V("_root"), "getBounds", {V("_root")}));
    a.Str("r");
    bool first = true;
    // Each value becomes a string. From the second value on, "," is pushed and swapped under it,
    // so two adds make so-far + ("," + value).
    for (const auto& [on, m] : std::vector<std::pair<TPush, const char*>>{
             {kField, "_x"}, {kField, "_width"}, {kField, "_height"}, {V("b"), "xMin"}, {V("b"), "xMax"}}) {
      M(on, m)(a);
      a.Op(kToString);
      if (!first) a.Str(",").Op(kStackSwap).Op(kAdd2).Op(kAdd2);
      first = false;
    }
    a.Op(kSetVariable);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Pushes the joined values of the pushers, "," between them.
static void PushJoined(A& a, const std::vector<std::function<void(A&)>>& parts) {
  bool first = true;
  for (const auto& part : parts) {
    part(a);
    a.Op(kToString);
    // The first value starts the string. Swapping "," under each later value lets two adds append
    // "," and the value in that order.
    if (!first) a.Str(",").Op(kStackSwap).Op(kAdd2).Op(kAdd2);
    first = false;
  }
}

TEST(SwfTextFieldTest, AFieldTheActionsMadeKeepsItsBoxUntilGivenText) {
  for (const char* autoSize : {"left", "center", "right"}) {
    SCOPED_TRACE(autoSize);
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    // Setting autoSize alone leaves the made field's 100 × 100 box. The box is fitted only once
    // text is set, and an empty text leaves just the 4 px gutters.
    SetM(a, V("t"), "autoSize", S(autoSize));
    a.Str("before");
    PushJoined(a, {M(V("t"), "_width"), M(V("t"), "_height")});
    a.Op(kSetVariable);
    SetM(a, V("t"), "text", S(""));
    a.Str("after");
    PushJoined(a, {M(V("t"), "_width"), M(V("t"), "_height")});
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(8, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("before"), "100,100");
    EXPECT_EQ(p.GetVariable("after"), "4,4") << "no text leaves the gutters";
  }
}

TEST(SwfTextFieldTest, FieldsAreChargedToTheFilmsBounds) {
  // Fields made in a loop are paid for as clips are: a thousand play, three thousand halt.
  for (int n : {1000, 3000}) {
    SCOPED_TRACE(n);
    A a;
    a.Set("i", 0);
    a.Label("loop");
    // The loop makes fields named f at depths 0 up to n - 1, one per pass, and the If jumps back
    // while i < n.
    Do(a, Call(V("_root"), "createTextField", {S("f"), V("i"), N(0), N(0), N(10), N(10)}));
    a.Str("i").Get("i").Op(kIncrement).Op(kSetVariable);
    a.Get("i").Num(n).Op(kLess2).If("loop");
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(8, a)));
    // A thousand fields run to the end, while three thousand halt the script, so Halted is empty
    // only for 1000.
    EXPECT_EQ(p.Halted().empty(), n == 1000) << p.Halted();
  }
  // A text too long for a field is cut to the bound.
  A b;
  MakeField(b);
  b.Set("s", "0123456789");
  // Thirteen doublings of ten characters make 10 × 2^13 = 81920, which the field cuts to 65535.
  for (int i = 0; i < 13; ++i) b.Str("s").Get("s").Get("s").Op(kAdd2).Op(kSetVariable);
  SetM(b, kField, "text", V("s"));
  b.Str("r");
  M(kField, "length")(b);
  b.Op(kSetVariable);
  TSwfFilm q;
  ASSERT_TRUE(q.Load(ScriptFilm(8, b)));
  EXPECT_EQ(q.GetVariable("r"), "65535");
}

TEST(SwfTextFieldTest, KeysTypedInTheEngineReachAnInputField) {
  test::TTempDir dir;
  const auto path = dir / "typing.swf";
  const Bytes film = ScriptFilm(8, InputFieldScript());
  // TFlashPlayer opens a film by path, so the film's bytes are first written to a file in the
  // temporary folder.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
  TFlashPlayer control;
  ASSERT_TRUE(control.Open(path.string()));
  control.Play();
  control.Tick(20);
  // Keyboard takes the held state of all 256 keys. Each key is marked held and sent, then cleared
  // and sent again, making a press and a release.
  std::array<bool, 256> held{};
  for (int key : {'A', 'B', '1'}) {
    held[static_cast<size_t>(key)] = true;
    control.Keyboard(held);
    held[static_cast<size_t>(key)] = false;
    control.Keyboard(held);
  }
  // A and B give a and b and call onChanged twice, while restrict refuses 1.
  EXPECT_EQ(control.GetVariable("v"), "ab") << "1 is restricted";
  EXPECT_EQ(control.GetVariable("changes"), "2");
}

TEST(SwfTextFieldTest, GetTextExtentOfASystemFaceWrapsAsTheFilmsVersionDoes) {
  // Whatever the face: whole pixels a character, two pixels of gutter each side, and a word
  // too long for a line broken anywhere from Flash 8, before only where two characters fit.
  const struct {
    int version;
    const char* expected;  // lines at 5 px, the width given, gutters, "aa" - 2 "a", gutters
  } cases[] = {
      {7, "1,5,4,0,4,true"},
      {8, "5,5,4,0,4,true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    A a;
    // The face named matches no font, so the rows check only ratios and differences that hold for
    // whatever face is used.
    SetV(a, "f", New("TextFormat", {S("no such face"), N(12)}));
    SetV(a, "e1", Call(V("f"), "getTextExtent", {S("Hello")}));
    SetV(a, "e5", Call(V("f"), "getTextExtent", {S("Hello"), N(5)}));
    SetV(a, "a1", Call(V("f"), "getTextExtent", {S("a")}));
    SetV(a, "a2", Call(V("f"), "getTextExtent", {S("aa")}));
    a.Str("r");
    // Pushes x.m - y.n × times: the product is computed first and then subtracted from x.m.
    auto sub = [](TPush x, const char* m, TPush y, const char* n, double times = 1) {
      return [=](A& b) {
        M(x, m)(b);
        M(y, n)(b);
        b.Num(times).Op(kMultiply).Op(kSubtract);
      };
    };
    // The first value is e5's height over e1's. At 8 "Hello" at width 5 breaks into five
    // one-character lines; at 7 it stays one line, since no two characters fit in 5 px.
    PushJoined(a, {[](A& b) {
                     M(V("e5"), "height")(b);
                     M(V("e1"), "height")(b);
                     b.Op(kDivide);
                   },
                   [](A& b) { M(V("e5"), "textFieldWidth")(b); }, sub(V("e1"), "textFieldWidth", V("e1"), "width"),
                   sub(V("a2"), "width", V("a1"), "width", 2), sub(V("e1"), "textFieldHeight", V("e1"), "height"),
                   [](A& b) {
                     M(V("e1"), "width")(b);
                     b.Num(0).Op(kGreater);
                   }});
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(c.version, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

TEST(SwfTextFieldTest, ReplaceTextTakesNoIndexBeforeTheText) {
  const struct {
    double from, to;
    const char* expected;
  } cases[] = {
      {0, 0, "xabc"}, {1, 2, "axc"}, {1, 99, "ax"}, {-1, 2, "abc"}, {1, -1, "abc"}, {2, 1, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.to));
    A a;
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    SetM(a, V("t"), "text", S("abc"));
    Do(a, Call(V("t"), "replaceText", {N(c.from), N(c.to), S("x")}));
    SetV(a, "r", M(V("t"), "text"));
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(8, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

TEST(SwfTextFieldTest, CreateTextFieldRunsTheGlobalTextFieldOnTheNewField) {
  // A film's own TextField makes the fields: its prototype, its body run on each, given nothing.
  for (int version : {6, 7, 8}) {
    SCOPED_TRACE(version);
    A a;
    A body;
    // The constructor's body marks this and records how many arguments it was given.
    SetM(body, V("this"), "made", S("yes"));
    SetV(body, "args", M(V("arguments"), "length"));
    a.Str("ctor").Function("", {}, body).Op(kSetVariable);
    SetM(a, V("ctor"), "prototype", New("Object", {}));
    SetM(a, M(V("ctor"), "prototype"), "kind", S("own"));
    // _global.TextField is replaced before createTextField, so the new field gets ctor's prototype
    // and ctor's body runs on it with no arguments.
    SetM(a, V("_global"), "TextField", V("ctor"));
    Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
    a.Str("r");
    PushJoined(a, {M(M(V("_root"), "t"), "made"), M(M(V("_root"), "t"), "kind"), V("args")});
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(version, a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), "yes,own,0");
  }
}

TEST(SwfTextFieldTest, AVariableOfAnObjectIsReadWhenSetAndWrittenWithTheText) {
  A a;
  Do(a, Call(V("_root"), "createTextField", {S("t"), N(1), N(0), N(0), N(100), N(100)}));
  SetV(a, "o", New("Object", {}));
  SetM(a, V("o"), "v", S("from object"));
  // The variable is a path to an object's member. The field reads "from object" when bound but
  // does not follow later changes to o.v, and setting the field's text writes back to o.v.
  SetM(a, V("t"), "variable", S("_level0.o.v"));
  SetV(a, "read", M(V("t"), "text"));
  SetM(a, V("o"), "v", S("changed"));
  SetV(a, "kept", M(V("t"), "text"));
  SetM(a, V("t"), "text", S("from field"));
  SetV(a, "written", M(V("o"), "v"));
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(8, a))) << p.Error;
  EXPECT_EQ(p.GetVariable("read"), "from object");
  EXPECT_EQ(p.GetVariable("kept"), "from object") << "an object's member is not followed";
  EXPECT_EQ(p.GetVariable("written"), "from field");
}

}  // namespace
}  // namespace zel::swftest
