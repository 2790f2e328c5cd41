// XML in films and files a film loads through the Flash control's file access.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/shell/ErrorLog.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

Bytes ScriptFilm(const A& script, int frames = 1) {
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  for (int i = 1; i < frames; ++i) w.ShowFrame();
  return w.Finish(false);
}

// r = new XML(text).<method>()
A ParsedThen(const std::string& text, const std::string& method) {
  A a;
  a.Str("r").Int(0).Str(text).Int(1).Str("XML").Op(kNewObject).Str(method).Op(kCallMethod);
  a.Op(kSetVariable);
  return a;
}

TEST(SwfXml, ParsesAndWritesOut) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"<a><b/>t</a>", "<a><b />t</a>"},
      {"<a x=\"1\">&lt;&amp;</a>", "<a x=\"1\">&lt;&amp;</a>"},
      {"<!-- c --><a/>", "<a />"},
      {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a />"},
      {"<a><![CDATA[<x>]]></a>", "<a>&lt;x&gt;</a>"},
      {"<a><b></a>", "<a><b /></a>"},
      {"<a y='1' x='2'/>", "<a y=\"1\" x=\"2\" />"},
      // A character by number takes the digits it starts with; one without is left as text.
      {"<a>&#229;&#0228;&#x41;</a>", "<a>\xC3\xA5\xC3\xA4" "A</a>"},
      {"<a>&#229e2;&#76e9;&#ee229;&#fee;&#97;</a>", "<a>\xC3\xA5L&amp;#ee229;&amp;#fee;a</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(ParsedThen(c.text, "toString"))));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// appendChild moves a node from elsewhere to the end, but a node appended again to the node
// that holds it stays where it is.
TEST(SwfXml, AppendChildOfAChildAlreadyThere) {
  const struct {
    const char* text;
    const char* path;  // the node appended to the document, from its first child
    const char* expected;
  } cases[] = {
      {"<a/><b/>", "", "<a /><b />"},
      {"<a><b/></a><c/>", "firstChild", "<a /><c /><b />"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    A a;
    a.Str("x").Str(c.text).Int(1).Str("XML").Op(kNewObject).Op(kSetVariable);
    a.Get("x").Str("firstChild").Op(kGetMember);
    if (*c.path) a.Str(c.path).Op(kGetMember);
    a.Int(1).Get("x").Str("appendChild").Op(kCallMethod).Op(kPop);
    a.Str("r").Int(0).Get("x").Str("toString").Op(kCallMethod).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// A node's namespace comes from the first declaration in document order, on it or above it.
TEST(SwfXml, NamespacesAreLookedUpThroughTheAncestors) {
  const struct {
    const char* member;
    const char* expected;
  } cases[] = {
      {"namespaceURI", "d"}, {"prefix", ""}, {"localName", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    A a;
    a.Str("r").Str("<p:a xmlns:p='u' xmlns:='d' xmlns='e'><b/></p:a>").Int(1).Str("XML").Op(kNewObject);
    a.Str("firstChild").Op(kGetMember).Str("firstChild").Op(kGetMember).Str(c.member).Op(kGetMember);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Asked with nothing, the namespace queries answer nothing, in every version (before Flash 7
// undefined as text is the empty prefix, which would find the default namespace).
TEST(SwfXml, NamespaceQueriesOfNothing) {
  const struct {
    int version;
    const char* method;
    bool given;
    const char* expected;
  } cases[] = {
      {6, "getNamespaceForPrefix", false, "undefined:"}, {8, "getNamespaceForPrefix", false, "undefined:undefined"},
      {6, "getPrefixForNamespace", false, "undefined:"}, {6, "getNamespaceForPrefix", true, "string:d"},
      {6, "getPrefixForNamespace", true, "string:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " in " + std::to_string(c.version));
    A a;
    a.Str("r");
    if (c.given) a.Str(std::string(c.method) == "getNamespaceForPrefix" ? "" : "d");
    a.Int(c.given ? 1 : 0);
    a.Str("<a xmlns='d'/>").Int(1).Str("XML").Op(kNewObject).Str("firstChild").Op(kGetMember);
    a.Str(c.method).Op(kCallMethod).StoreRegister(0).Op(kTypeOf).Str(":").Op(kAdd2).Reg(0).Op(kAdd2);
    a.Op(kSetVariable);
    TMovieWriter w(c.version, Stage(40, 40), 10);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Pushes the members named by a dotted path, read one after another from what is on the stack.
void Members(A& a, const std::string& dotted) {
  for (size_t at = 0; at < dotted.size();) {
    size_t dot = dotted.find('.', at);
    if (dot == std::string::npos) dot = dotted.size();
    a.Str(dotted.substr(at, dot - at)).Op(kGetMember);
    at = dot + 1;
  }
}

// r = typeof(v) + ":" + v, for the value on the stack
void TypeAndValue(A& a) {
  a.StoreRegister(0).Op(kTypeOf).Str(":").Op(kAdd2).Reg(0).Op(kAdd2);
}

// A node's members are properties of XMLNode.prototype read from the node's own state: the
// tree's links, its names by their prefix, and null where the node's type has none.
TEST(SwfXml, NodeMembersReadTheTree) {
  const struct {
    const char* text;
    const char* path;  // from the document
    const char* expected;
  } cases[] = {
      {"<a b='1'>t</a>", "firstChild.nodeName", "string:a"},
      {"<a b='1'>t</a>", "firstChild.nodeType", "number:1"},
      {"<a b='1'>t</a>", "firstChild.nodeValue", "null:null"},
      {"<a b='1'>t</a>", "firstChild.firstChild.nodeName", "null:null"},
      {"<a b='1'>t</a>", "firstChild.firstChild.nodeValue", "string:t"},
      {"<a b='1'>t</a>", "firstChild.firstChild.nodeType", "number:3"},
      {"<a b='1'>t</a>", "firstChild.attributes.b", "string:1"},
      {"<a b='1'>t</a>", "firstChild.firstChild.parentNode.nodeName", "string:a"},
      {"<a b='1'>t</a>", "firstChild.childNodes.length", "number:1"},
      {"<a/><b/><c/>", "firstChild.nextSibling.nodeName", "string:b"},
      {"<a/><b/><c/>", "lastChild.previousSibling.nodeName", "string:b"},
      {"<a/><b/><c/>", "firstChild.previousSibling", "null:null"},
      {"<a/><b/><c/>", "lastChild.nextSibling", "null:null"},
      {"<a/>", "parentNode", "null:null"},
      {"<a/>", "nodeName", "null:null"},
      {"<p:a xmlns:p='u'/>", "firstChild.prefix", "string:p"},
      {"<p:a xmlns:p='u'/>", "firstChild.localName", "string:a"},
      {"<p:a xmlns:p='u'/>", "firstChild.namespaceURI", "string:u"},
      {"<p:q:a/>", "firstChild.localName", "string:q:a"},
      {"<:a/>", "firstChild.prefix", "string:"},
      {"<a:/>", "firstChild.localName", "string:a:"},
      {"<a:/>", "firstChild.prefix", "string:"},
      {"<a/>", "firstChild.namespaceURI", "string:"},
      {"t", "firstChild.namespaceURI", "null:null"},
      {"t", "firstChild.prefix", "null:null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.path);
    A a;
    a.Str("r").Str(c.text).Int(1).Str("XML").Op(kNewObject);
    Members(a, c.path);
    TypeAndValue(a);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// Which members are whose: the node's on XMLNode.prototype, the document's on XML.prototype
// once a document is made; a node owns none of them.
TEST(SwfXml, MembersBelongToThePrototypes) {
  const struct {
    const char* on;  // a global's path
    const char* name;
    bool own;
  } cases[] = {
      {"XMLNode.prototype", "firstChild", true}, {"XMLNode.prototype", "attributes", true},
      {"XMLNode.prototype", "nodeValue", true},  {"XMLNode.prototype", "namespaceURI", true},
      {"XMLNode.prototype", "status", false},    {"XML.prototype", "status", true},
      {"XML.prototype", "loaded", true},         {"XML.prototype", "xmlDecl", true},
      {"XML.prototype", "ignoreWhite", true},    {"XML.prototype", "onLoad", true},
      {"XML.prototype", "nodeName", false},      {"x", "status", false},
      {"x", "loaded", false},                    {"x", "nodeName", false},
      {"x", "childNodes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.on) + "." + c.name);
    A a;
    a.Str("x").Str("<a/>").Int(1).Str("XML").Op(kNewObject).Op(kSetVariable);
    a.Str("r").Str(c.name).Int(1);
    const std::string on = c.on;
    const size_t dot = on.find('.');
    a.Get(on.substr(0, dot));
    if (dot != std::string::npos) Members(a, on.substr(dot + 1));
    a.Str("hasOwnProperty").Op(kCallMethod).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.own ? "true" : "false");
  }
}

// A member a film put on XML.prototype before the first document stays there in place of
// the document's property: ignoreWhite set there is every document's.
TEST(SwfXml, APrototypeMemberSetFirstStays) {
  A a;
  a.Get("XML").Str("prototype").Op(kGetMember).Str("ignoreWhite").Bool(true).Op(kSetMember);
  a.Str("r").Int(0).Str("<a> <b/> </a>").Int(1).Str("XML").Op(kNewObject).Str("toString").Op(kCallMethod);
  a.Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  EXPECT_EQ(p.GetVariable("r"), "<a><b /></a>");
}

// What a film writes to the properties: names and values become strings, a status a 32-bit
// integer (what does not fit its least), loaded a boolean; the links are not written.
TEST(SwfXml, WritingTheProperties) {
  const struct {
    const char* path;  // from x = new XML("<a>t</a>")
    const char* member;
    double value;  // NaN: the string "s"
    const char* expected;
  } cases[] = {
      {"", "status", 7, "number:7"},
      {"", "status", -1, "number:-1"},
      {"", "status", std::nan(""), "number:-2147483648"},
      {"", "status", 3.4e46, "number:-2147483648"},
      {"", "status", -2147483648.0, "number:-2147483648"},
      {"", "status", 2147483647.9, "number:2147483647"},
      {"", "loaded", 1, "boolean:true"},
      {"", "loaded", 0, "boolean:false"},
      {"", "xmlDecl", 5, "string:5"},
      {"", "contentType", 5, "string:5"},
      {"", "ignoreWhite", std::nan(""), "boolean:true"},
      {"firstChild", "nodeValue", 4, "string:4"},
      {"firstChild", "nodeName", 4, "string:4"},
      {"firstChild.firstChild", "nodeValue", std::nan(""), "string:s"},
      {"firstChild", "nodeType", 3, "number:1"},
      {"firstChild", "firstChild", 3, "object:t"},
      {"firstChild", "childNodes", 3, "object:t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.member);
    A a;
    a.Str("x").Str("<a>t</a>").Int(1).Str("XML").Op(kNewObject).Op(kSetVariable);
    a.Get("x");
    if (*c.path) Members(a, c.path);
    a.Str(c.member);
    if (std::isnan(c.value))
      a.Str("s");
    else
      a.Num(c.value);
    a.Op(kSetMember);
    a.Str("r").Get("x");
    if (*c.path) Members(a, c.path);
    a.Str(c.member).Op(kGetMember);
    TypeAndValue(a);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// childNodes is written again from the children at each change: what a film pushed on it
// itself is gone after the next appendChild, and lastChild never saw it.
TEST(SwfXml, ChildNodesFollowTheChildren) {
  A a;
  a.Str("x").Str("<a/><b/>").Int(1).Str("XML").Op(kNewObject).Op(kSetVariable);
  a.Str("junk").Int(1).Get("x").Str("childNodes").Op(kGetMember).Str("push").Op(kCallMethod).Op(kPop);
  a.Str("n1").Get("x").Str("childNodes").Op(kGetMember).Str("length").Op(kGetMember).Op(kSetVariable);
  a.Str("last").Get("x").Str("lastChild").Op(kGetMember).Str("nodeName").Op(kGetMember).Op(kSetVariable);
  a.Str("c").Int(1).Get("x").Str("createElement").Op(kCallMethod);
  a.Int(1).Get("x").Str("appendChild").Op(kCallMethod).Op(kPop);
  a.Str("n2").Get("x").Str("childNodes").Op(kGetMember).Str("length").Op(kGetMember).Op(kSetVariable);
  a.Str("r").Int(0).Get("x").Str("toString").Op(kCallMethod).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  EXPECT_EQ(p.GetVariable("n1"), "3");
  EXPECT_EQ(p.GetVariable("last"), "b");
  EXPECT_EQ(p.GetVariable("n2"), "3");
  EXPECT_EQ(p.GetVariable("r"), "<a /><b /><c />");
}

// Writing out: attributes in the order for-in lists them (the newest first, parsed ones in the
// text's order), an element named "" as "< />" and one named null or undefined as its children
// alone; declarations parsed add to those the document had.
TEST(SwfXml, WritingOutNamesAndAttributes) {
  const struct {
    const char* text;
    const char* extra;  // an attribute set on the first child, none for ""
    const char* expected;
  } cases[] = {
      {"<a y='1' x='2'/>", "", "<a y=\"1\" x=\"2\" />"},
      {"<a y='1' x='2'/>", "z", "<a z=\"z\" y=\"1\" x=\"2\" />"},
      {"<?xml a?><?xml b?><r/>", "", "<?xml a?><?xml b?><r />"},
      {"<!DOCTYPE d><r/>", "", "<!DOCTYPE d><r />"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    A a;
    a.Str("x").Str(c.text).Int(1).Str("XML").Op(kNewObject).Op(kSetVariable);
    if (*c.extra)
      a.Get("x").Str("firstChild").Op(kGetMember).Str("attributes").Op(kGetMember).Str(c.extra).Str(c.extra).Op(kSetMember);
    a.Str("r").Int(0).Get("x").Str("toString").Op(kCallMethod).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
  const struct {
    int args;  // XMLNode(1[, name])
    const char* name;
    const char* expected;
  } named[] = {{2, "", "< />"}, {2, "e", "<e />"}, {1, "", ""}};
  for (const auto& c : named) {
    SCOPED_TRACE(c.args);
    A a;
    a.Str("r").Int(0);
    if (c.args == 2) a.Str(c.name);
    a.Int(1).Int(c.args).Str("XMLNode").Op(kNewObject).Str("toString").Op(kCallMethod).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
  }
}

// addRequestHeader keeps _customHeaders on the object: made by the first call, given string
// pairs and the elements of an array, and left alone when a film put something else there.
TEST(SwfXml, RequestHeadersGoOnTheObject) {
  A a;
  a.Str("x").Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
  auto add = [&](auto&& pushArgs) {
    pushArgs();
    a.Get("x").Str("addRequestHeader").Op(kCallMethod).Op(kPop);
    a.Str("h").Get("h").Str("|").Op(kAdd2).Get("x").Str("_customHeaders").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  };
  a.Str("h").Str("").Op(kSetVariable);
  add([&] { a.Int(0); });
  add([&] { a.Str("v").Str("n").Int(2); });
  add([&] { a.Int(5).Int(3).Int(2); });
  add([&] { a.Int(6).Str("s").Int(2); });
  add([&] { a.Str("b").Str("a").Int(2).Op(kInitArray).Int(1); });
  a.Get("x").Str("_customHeaders").Int(3).Op(kSetMember);
  add([&] { a.Str("v").Str("n").Int(2); });
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  EXPECT_EQ(p.GetVariable("h"), "||n,v|n,v|n,v|n,v,a,b|3");
}

// Parsed nodes take XMLNode.prototype as the film left it.
TEST(SwfXml, NodesTakeTheCurrentPrototype) {
  A a;
  a.Get("XMLNode").Str("prototype").Str("mark").Str("m").Int(1).Op(kInitObject).Op(kSetMember);
  a.Str("r").Str("<a/>").Int(1).Str("XML").Op(kNewObject).Str("firstChild").Op(kGetMember);
  a.Str("mark").Op(kGetMember).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  EXPECT_EQ(p.GetVariable("r"), "m");
}

// Deep nesting and a flood of nodes neither recurse nor run past the film's bounds: the film
// halts with a reason or goes on, and the engine stays.
TEST(SwfXml, HostileTextIsBounded) {
  for (const char* unit : {"<", "<a>", "<a/>", "<a x='1' y='2'>t"}) {
    SCOPED_TRACE(unit);
    // The unit doubled 17 times: up to 2 MB of text, 131,072 tags.
    A a;
    a.Str("s").Str(unit).Op(kSetVariable);
    for (int i = 0; i < 17; ++i) a.Str("s").Get("s").Get("s").Op(kAdd2).Op(kSetVariable);
    a.Str("r").Int(0).Get("s").Int(1).Str("XML").Op(kNewObject).Str("toString").Op(kCallMethod);
    a.Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a, 3)));
    p.Advance(300);
    EXPECT_TRUE(p.Halted().empty() || p.Halted().find("objects") != std::string::npos ||
                p.Halted().find("budget") != std::string::npos)
        << p.Halted();
  }
}

class XmlLoad : public ::testing::Test {
 protected:
  XmlLoad() { ClearErrorLog(); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  test::TTempDir dir_;
  TFlashPlayer control_;
};

// x = new XML(); x.onLoad = <sets r to ok + its first child's name>; x.load(url)
A LoadingFilm(const std::string& url) {
  A a;
  a.Str("x").Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
  a.Str("r").Str("waiting").Op(kSetVariable);
  a.Get("x").Str("onLoad");
  A body;
  body.Str("r").Get("ok").Op(kToString).Str(":").Op(kAdd2);
  body.Get("x").Str("firstChild").Op(kGetMember).Str("nodeName").Op(kGetMember).Op(kAdd2);
  body.Op(kSetVariable);
  a.Function("", {"ok"}, body);
  a.Op(kSetMember);
  a.Str(url).Int(1).Get("x").Str("load").Op(kCallMethod).Op(kPop);
  return a;
}

TEST_F(XmlLoad, AFilmLoadsAFileBesideItOnALaterFrame) {
  Write("data.xml", "<top><b/></top>");
  ASSERT_TRUE(control_.Open(Write("film.swf", [] {
    const Bytes b = ScriptFilm(LoadingFilm("data.xml"), 3);
    return std::string(b.begin(), b.end());
  }())));
  control_.Play();
  control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("r"), "waiting");
  control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("r"), "true:top");
}

// Flash 6 and later read a loaded file as UTF-8 and leave its byte order mark out; a film of
// Flash 5 takes the bytes as they are, the mark a text before the first element.
TEST_F(XmlLoad, AByteOrderMarkIsTextToFlash5) {
  Write("bom.xml", "\xEF\xBB\xBF<top/>");
  for (const auto& [version, expected] : {std::pair{5, "true:null"}, std::pair{6, "true:top"}}) {
    SCOPED_TRACE(version);
    TMovieWriter w(version, Stage(40, 40), 10);
    w.Tag(12, LoadingFilm("bom.xml").Finish());
    for (int i = 0; i < 3; ++i) w.ShowFrame();
    const Bytes b = w.Finish(false);
    ASSERT_TRUE(control_.Open(Write("film.swf", std::string(b.begin(), b.end()))));
    control_.Play();
    for (int i = 0; i < 3; ++i) control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("r"), expected);
  }
}

// A document's loaded is its property's on XML.prototype, while it waits and once it came;
// the document never owns one.
TEST_F(XmlLoad, TheDocumentsLoadedStaysAProperty) {
  Write("a.xml", "<a/>");
  A a;
  a.Str("x").Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
  A body;
  body.Str("r").Get("r").Str(",").Op(kAdd2).Get("x").Str("loaded").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  a.Get("x").Str("onLoad").Function("", {"ok"}, body).Op(kSetMember);
  a.Str("a.xml").Int(1).Get("x").Str("load").Op(kCallMethod).Op(kPop);
  a.Str("r").Get("x").Str("loaded").Op(kGetMember).Op(kSetVariable);
  a.Str("own").Str("loaded").Int(1).Get("x").Str("hasOwnProperty").Op(kCallMethod).Op(kSetVariable);
  ASSERT_TRUE(control_.Open(Write("film.swf", [&a] {
    const Bytes b = ScriptFilm(a, 3);
    return std::string(b.begin(), b.end());
  }())));
  control_.Play();
  for (int i = 0; i < 4; ++i) control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("r"), "false,true");
  EXPECT_EQ(control_.GetVariable("own"), "false");
}

TEST_F(XmlLoad, OtherSchemesAndPathsOutsideAreRefused) {
  for (const char* url : {"http://example.com/a.xml", "../a.xml", "/etc/hostname"}) {
    SCOPED_TRACE(url);
    ClearErrorLog();
    ASSERT_TRUE(control_.Open(Write("film.swf", [url] {
      const Bytes b = ScriptFilm(LoadingFilm(url), 3);
      return std::string(b.begin(), b.end());
    }())));
    control_.Play();
    control_.Tick(100);
    control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("r"), "false:undefined");
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_NE(ErrorLines()[0].find("is not loaded"), std::string::npos);
  }
}

// A clip loader whose film is missing hears onLoadError with its target at the end of the frame
// that asked; a file that is no film is refused the same way.
TEST_F(XmlLoad, ClipLoaderHearsItsFilmDidNotCome) {
  Write("there.swf", "FWS");
  for (const char* url : {"missing.swf", "there.swf"}) {
    SCOPED_TRACE(url);
    A a;
    a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
    A body;
    body.Str("r").Get("target").Str(",").Op(kAdd2).Get("code").Op(kAdd2).Op(kSetVariable);
    a.Get("l").Str("onLoadError").Function("", {"target", "code"}, body).Op(kSetMember);
    a.Get("this").Str(url).Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
    ClearErrorLog();
    ASSERT_TRUE(control_.Open(Write("film.swf", [&a] {
      const Bytes b = ScriptFilm(a, 3);
      return std::string(b.begin(), b.end());
    }())));
    control_.Play();
    control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("r"), "_level0,URLNotFound");
    EXPECT_EQ(ErrorLines().size(), 1u);
  }
}

// What a clip loader's listeners hear of a file: one that is neither a film nor a picture loads
// as nothing, like any load; one missing, or a film that cannot be read, is an error with the
// target, its code and an HTTP status of 0, and no start.
TEST_F(XmlLoad, ClipLoaderEventsByWhatCame) {
  Write("notes.txt", "a=1&b=2");
  Write("broken.swf", "FWS");
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"notes.txt", "|onLoadStart|onLoadProgress:7:7|onLoadComplete:0|onLoadInit"},
      {"missing.swf", "|onLoadError:URLNotFound:0"},
      {"broken.swf", "|onLoadError:URLNotFound:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    A a;
    a.Str("r").Str("").Op(kSetVariable);
    a.Int(1).Str("t").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
    a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
    for (const char* event : {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError"}) {
      // r += "|" + event + (":" + each argument after the target)
      A body;
      body.Str("r").Get("r").Str("|").Op(kAdd2).Str(event).Op(kAdd2);
      for (const char* arg : {"p", "q"}) {
        body.Get(arg).Op(kTypeOf).Str("undefined").Op(kEquals2).Op(kNot).If(std::string("has_") + arg);
        body.Jump(std::string("no_") + arg);
        body.Label(std::string("has_") + arg).Str(":").Op(kAdd2).Get(arg).Op(kAdd2);
        body.Label(std::string("no_") + arg);
      }
      body.Op(kSetVariable);
      a.Get("l").Str(event).Function("", {"target", "p", "q"}, body).Op(kSetMember);
    }
    a.Str("t").Str(c.url).Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
    ASSERT_TRUE(control_.Open(Write("film.swf", [&a] {
      const Bytes b = ScriptFilm(a, 3);
      return std::string(b.begin(), b.end());
    }())));
    control_.Play();
    for (int i = 0; i < 3; ++i) control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("r"), c.expected);
  }
}

// Two MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz (417 bytes each), after an ID3 tag
// of the given size.
std::string Mp3(size_t tag) {
  std::string out;
  if (tag) {
    out = std::string("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0}) out += static_cast<char>((tag >> shift) & 127);
    out += std::string(tag, '\0');
  }
  for (int i = 0; i < 2; ++i) {
    std::string frame(417, '\0');
    frame[0] = '\xFF', frame[1] = '\xFB', frame[2] = '\x90', frame[3] = '\x00';
    out += frame;
  }
  return out;
}

// loadSound reads the file: onLoad hears whether it came, and a sound that came tells its
// length in milliseconds (the frames' samples at their rate) and its size.
TEST_F(XmlLoad, LoadedSoundsTellTheirLength) {
  Write("two.mp3", Mp3(0));
  Write("tagged.mp3", Mp3(20));
  Write("notes.txt", "a=1");
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"two.mp3", "true,52,834,52"},
      {"tagged.mp3", "true,52,864,52"},
      {"notes.txt", "false,undefined,undefined,undefined"},
      {"missing.mp3", "false,undefined,undefined,undefined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    A a;
    a.Str("s").Int(0).Str("Sound").Op(kNewObject).Op(kSetVariable);
    A body;
    body.Str("r").Get("ok").Op(kToString).Str(",").Op(kAdd2).Get("s").Str("duration").Op(kGetMember).Op(kAdd2);
    body.Str(",").Op(kAdd2).Int(0).Get("s").Str("getBytesTotal").Op(kCallMethod).Op(kAdd2);
    body.Str(",").Op(kAdd2).Int(0).Get("s").Str("getDuration").Op(kCallMethod).Op(kAdd2).Op(kSetVariable);
    a.Get("s").Str("onLoad").Function("", {"ok"}, body).Op(kSetMember);
    a.Bool(false).Str(c.url).Int(2).Get("s").Str("loadSound").Op(kCallMethod).Op(kPop);
    ASSERT_TRUE(control_.Open(Write("film.swf", [&a] {
      const Bytes b = ScriptFilm(a, 3);
      return std::string(b.begin(), b.end());
    }())));
    control_.Play();
    for (int i = 0; i < 3; ++i) control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("r"), c.expected);
  }
}

// onLoad is heard from within loadSound. A streaming sound plays as it loads, an event sound
// once started; either tells its end after its length of the film's time, standing at its end.
TEST_F(XmlLoad, LoadedSoundsPlayToTheirEnd) {
  Write("two.mp3", Mp3(0));
  const struct {
    const char* name;
    bool streaming, start;
    const char* expected;
  } cases[] = {
      {"streaming", true, false, "load:true,after,end:52,"},
      {"an event sound not started", false, false, "load:true,after,"},
      {"an event sound started", false, true, "load:true,after,end:52,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    a.Set("r", "");
    a.Str("s").Int(0).Str("Sound").Op(kNewObject).Op(kSetVariable);
    A onLoad;
    onLoad.Str("r").Get("r").Str("load:").Op(kAdd2).Get("ok").Op(kAdd2).Str(",").Op(kAdd2).Op(kSetVariable);
    a.Get("s").Str("onLoad").Function("", {"ok"}, onLoad).Op(kSetMember);
    A onEnd;
    onEnd.Str("r").Get("r").Str("end:").Op(kAdd2).Get("s").Str("position").Op(kGetMember).Op(kAdd2);
    onEnd.Str(",").Op(kAdd2).Op(kSetVariable);
    a.Get("s").Str("onSoundComplete").Function("", {}, onEnd).Op(kSetMember);
    a.Bool(c.streaming).Str("two.mp3").Int(2).Get("s").Str("loadSound").Op(kCallMethod).Op(kPop);
    a.Str("r").Get("r").Str("after,").Op(kAdd2).Op(kSetVariable);
    if (c.start) a.Int(0).Get("s").Str("start").Op(kCallMethod).Op(kPop);
    ASSERT_TRUE(control_.Open(Write("film.swf", [&a] {
      const Bytes b = ScriptFilm(a, 3);
      return std::string(b.begin(), b.end());
    }())));
    control_.Play();
    for (int i = 0; i < 3; ++i) control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("r"), c.expected);
  }
}

}  // namespace
}  // namespace zel::swftest
