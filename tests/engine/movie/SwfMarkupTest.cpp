// The one escaper of markup and the writers that use it: XML's texts and attribute values, a
// field's htmlText, ExternalInterface's strings, each writing & < > " ' as entities; names
// ExternalInterface writes go unescaped.
#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "engine/movie/swf/display/SwfText.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Push = std::function<void(A&)>;

TEST(SwfMarkupTest, EscapesTheFiveCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\"", "&quot;"},
      {"'", "&apos;"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"&amp; again", "&amp;amp; again"},
      {"\xC3\xA9\xE2\x82\xAC\t\r\n", "\xC3\xA9\xE2\x82\xAC\t\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SwfEscapeMarkup(c.in), c.out);
    std::string out = "kept:";
    SwfEscapeMarkup(c.in, out);
    EXPECT_EQ(out, std::string("kept:") + c.out) << "added to what is there";
  }
  const std::string nul("a\0<", 3);
  EXPECT_EQ(SwfEscapeMarkup(nul), std::string("a\0&lt;", 6));
}

void Args(A& a, const std::vector<Push>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  a.Int(static_cast<int32_t>(args.size()));
}

Push S(const std::string& s) { return [s](A& a) { a.Str(s); }; }
Push V(const std::string& name) { return [name](A& a) { a.Get(name); }; }

Push Call(Push on, const std::string& method, std::vector<Push> args = {}) {
  return [=](A& a) {
    Args(a, args);
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}

Push Member(Push on, const std::string& name) {
  return [=](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}

// name = value
Push Let(const std::string& name, Push value) {
  return [=](A& a) {
    a.Str(name);
    value(a);
    a.Op(kSetVariable);
  };
}

// on.name = value
Push Assign(Push on, const std::string& name, Push value) {
  return [=](A& a) {
    on(a);
    a.Str(name);
    value(a);
    a.Op(kSetMember);
  };
}

// The result dropped.
Push Do(Push call) {
  return [=](A& a) {
    call(a);
    a.Op(kPop);
  };
}

TEST(SwfMarkupTest, WritersEscapeWhatTheyWrite) {
  const std::string text = "<&'\">";
  const std::string escaped = "&lt;&amp;&apos;&quot;&gt;";
  Push external = [](A& a) { a.Get("flash").Str("external").Op(kGetMember).Str("ExternalInterface").Op(kGetMember); };
  const struct {
    const char* name;
    std::vector<Push> setup;
    Push result;
    std::string want;
  } cases[] = {
      {"an XML text",
       {Let("x", [](A& a) { a.Int(0).Str("XML").Op(kNewObject); }),
        Do(Call(V("x"), "appendChild", {Call(V("x"), "createTextNode", {S(text)})}))},
       Call(V("x"), "toString"), escaped},
      {"an XML attribute value",
       {Let("x", [](A& a) { a.Int(0).Str("XML").Op(kNewObject); }),
        Let("e", Call(V("x"), "createElement", {S("a")})), Assign(Member(V("e"), "attributes"), "k", S(text)),
        Do(Call(V("x"), "appendChild", {V("e")}))},
       Call(V("x"), "toString"), "<a k=\"" + escaped + "\" />"},
      {"a field's htmlText",
       {Do(Call(V("_root"), "createTextField", {S("f"), [](A& a) { a.Int(1); }, [](A& a) { a.Int(0); },
                                                 [](A& a) { a.Int(0); }, [](A& a) { a.Int(100); },
                                                 [](A& a) { a.Int(20); }})),
        Assign(V("f"), "html", [](A& a) { a.Bool(true); }), Assign(V("f"), "text", S(text)),
        Let("h", Member(V("f"), "htmlText"))},
       Call(V("h"), "substr", {Call(V("h"), "indexOf", {S("&lt;")}), [](A& a) { a.Int(25); }}), escaped},
      {"ExternalInterface's escape", {}, Call(external, "_escapeXML", {S(text)}), escaped},
      {"ExternalInterface's names go unescaped",
       {Let("o", [](A& a) { a.Int(0).Op(kInitObject); }), Assign(V("o"), text, S(text))},
       Call(external, "_objectToXML", {V("o")}),
       "<object><property id=\"" + text + "\"><string>" + escaped + "</string></property></object>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    for (const Push& step : c.setup) step(a);
    Let("r", c.result)(a);
    TMovieWriter w(8, Stage(40, 40), 10);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TSwfFilm p;
    ASSERT_TRUE(p.Load(w.Finish(false))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.want);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

}  // namespace
}  // namespace zel::swftest
