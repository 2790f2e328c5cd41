// XML in films and files a film loads through the Flash control's file access.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zel::swftest
