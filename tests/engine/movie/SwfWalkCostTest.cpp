// What XML's walks up a tree, its entity decoding, deletes of members and the AMF writer cost a
// film: each is paid for by what it walks, so a script repeating one on a deep tree stops at its
// budget, and each keeps what it gives for honest films however large their data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

int64_t StillClock() { return 0; }

Bytes Film(const A& script, int frames = 1) {
  TMovieWriter w(8, Stage(40, 40), 12);
  w.Tag(12, script.Finish());
  for (int i = 0; i < frames; ++i) w.ShowFrame();
  return w.Finish(false);
}

// name = name + name, so many times.
A& Double(A& a, const std::string& name, int times) {
  for (int i = 0; i < times; ++i) a.Str(name).Get(name).Get(name).Op(kAdd2).Op(kSetVariable);
  return a;
}
// target = new XML(the text on the stack).
A& NewXml(A& a, const std::string& target) {
  return a.Str(target).Op(kStackSwap).Int(1).Str("XML").Op(kNewObject).Op(kSetVariable);
}
A& Member(A& a, const std::string& object, const std::string& name) {
  return a.Get(object).Str(name).Op(kGetMember);
}
// object.method(one text).
A& CallText(A& a, const std::string& object, const std::string& method, const std::string& arg) {
  return a.Str(arg).Int(1).Get(object).Str(method).Op(kCallMethod);
}
A& Increment(A& a, const std::string& name) {
  return a.Str(name).Get(name).Op(kIncrement).Op(kSetVariable);
}

class SwfWalkCost : public ::testing::Test {
 protected:
  SwfWalkCost() : clock_(TSwfFilm::ScriptClock) { TSwfFilm::ScriptClock = StillClock; }
  ~SwfWalkCost() override { TSwfFilm::ScriptClock = clock_; }
  int64_t (*clock_)();
};

// A node under 2,049 ancestors whose root declares a prefix: what the reads find, then the
// namespace read without end. Each read pays for the ancestors it passes.
TEST_F(SwfWalkCost, NamespaceLookupsPayForTheAncestorsTheyPass) {
  A a;
  a.Set("s", "<a>");
  Double(a, "s", 11);
  a.Set("t", "</a>");
  Double(a, "t", 11);
  a.Str("<r xmlns:p=\"u\">").Get("s").Op(kAdd2).Get("t").Op(kAdd2).Str("</r>").Op(kAdd2);
  NewXml(a, "x");
  a.Str("d").Get("x").Op(kSetVariable).Set("depth", 0);
  a.Label("down");
  Member(a, "d", "firstChild").Null().Op(kEquals2).If("bottom");
  a.Str("d");
  Member(a, "d", "firstChild").Op(kSetVariable);
  Increment(a, "depth").Jump("down");
  a.Label("bottom");
  a.Str("r");
  Member(a, "d", "nodeName").Str(",").Op(kAdd2);
  Member(a, "d", "namespaceURI").Op(kAdd2).Str(",").Op(kAdd2);
  CallText(a, "d", "getNamespaceForPrefix", "p").Op(kAdd2).Str(",").Op(kAdd2);
  CallText(a, "d", "getPrefixForNamespace", "u").Op(kAdd2).Str(",").Op(kAdd2);
  a.Get("depth").Op(kAdd2).Op(kSetVariable);
  a.Set("n", 0);
  a.Label("read");
  CallText(a, "d", "getNamespaceForPrefix", "p").Op(kPop);
  Increment(a, "n").Jump("read");
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(a))) << p.Error;
  // A node's own namespace is settled when it is parsed: reading it walks nothing.
  EXPECT_EQ(p.GetVariable("r"), "a,,u,p,2049");
  EXPECT_NE(p.ScriptStopped().find("work"), std::string::npos) << p.ScriptStopped();
  // A script's budget of 3,000,000 units over lookups of a quarter unit per ancestor.
  const int reads = std::stoi(p.GetVariable("n"));
  EXPECT_LE(reads, 6000);
  EXPECT_GE(reads, 3000);
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A chain grown by appending a new node to the last, without end: each append's check that the
// node is no ancestor of its new parent pays for the ancestors, so the chain stops growing
// thousands deep, not tens of thousands.
TEST_F(SwfWalkCost, AppendingUnderADeepChainPaysForItsCheck) {
  A a;
  a.Str("");
  NewXml(a, "x");
  a.Str("d").Get("x").Op(kSetVariable).Set("n", 0);
  a.Label("grow");
  a.Str("c");
  CallText(a, "x", "createElement", "c").Op(kSetVariable);
  a.Get("c").Int(1).Get("d").Str("appendChild").Op(kCallMethod).Op(kPop);
  a.Str("d").Get("c").Op(kSetVariable);
  Increment(a, "n").Jump("grow");
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(a))) << p.Error;
  EXPECT_NE(p.ScriptStopped().find("work"), std::string::npos) << p.ScriptStopped();
  const int appended = std::stoi(p.GetVariable("n"));
  EXPECT_LE(appended, 5000);
  EXPECT_GE(appended, 1000);
}

TEST_F(SwfWalkCost, EntitiesDecodeWithinTheirLength) {
  struct TCase {
    std::string Text, Value;
  } cases[] = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"a&#65;&#x42;c", "aABc"},
      {"&#00000065;", "A"},                 // ten characters from & to ;
      {"&#000000065;", "&#000000065;"},     // eleven: no entity
      {"&nope;&;&amp", "&nope;&;&amp"},
      {"&&&&&&&&&&&&&&&&&&&&&lt;", "&&&&&&&&&&&&&&&&&&&&<"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    A a;
    a.Str("<a>" + c.Text + "</a>");
    NewXml(a, "x");
    a.Str("r").Get("x").Str("firstChild").Op(kGetMember).Str("firstChild").Op(kGetMember).Str("nodeValue");
    a.Op(kGetMember).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(Film(a))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.Value);
  }
  // 32 KB of ampersands, each looked at once.
  A a;
  a.Set("s", "&");
  Double(a, "s", 15);
  a.Str("<a>").Get("s").Op(kAdd2).Str("</a>").Op(kAdd2);
  NewXml(a, "x");
  a.Str("r").Get("x").Str("firstChild").Op(kGetMember).Str("firstChild").Op(kGetMember).Str("nodeValue");
  a.Op(kGetMember).Get("s").Op(kEquals2).Op(kSetVariable);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(a))) << p.Error;
  EXPECT_EQ(p.GetVariable("r"), "true");
  EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
}

// An object of 65,000 members, all but every thousandth deleted in the first frame, some made
// again in the second: the rest keep the order they were made in.
TEST_F(SwfWalkCost, ManyDeletesKeepTheOrderOfTheRest) {
  A a;
  a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable).Set("i", 0);
  a.Label("make");
  a.Get("o").Str("m").Get("i").Op(kAdd2).Get("i").Op(kSetMember);
  Increment(a, "i").Get("i").Num(65000).Op(kLess2).If("make");
  a.Set("i", 0);
  a.Label("drop");
  a.Get("i").Num(1000).Op(kModulo).Num(0).Op(kEquals2).If("kept");
  a.Get("o").Str("m").Get("i").Op(kAdd2).Op(kDelete).Op(kPop);
  a.Label("kept");
  Increment(a, "i").Get("i").Num(65000).Op(kLess2).If("drop");
  // Made again: m1 and m2 go last, m1000 keeps its place.
  for (const char* m : {"m2", "m1000", "m1"}) a.Get("o").Str(m).Num(-1).Op(kSetMember);
  // r: the names in for-in order (newest first), joined.
  a.Set("r", "");
  a.Get("o").Op(kEnumerate2);
  a.Label("next");
  a.Op(kPushDuplicate).Null().Op(kEquals2).If("done");
  a.Str("r").Op(kStackSwap).Get("r").Op(kStackSwap).Str(" ").Op(kAdd2).Op(kAdd2).Op(kSetVariable).Jump("next");
  a.Label("done");
  a.Op(kPop);
  TSwfFilm p;
  ASSERT_TRUE(p.Load(Film(a))) << p.Error;
  std::string want;
  for (int i = 0; i < 65000; i += 1000) want = "m" + std::to_string(i) + " " + want;
  want = "m1 m2 " + want;
  EXPECT_EQ(p.GetVariable("r"), want);
  EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
}

// nc.call("m", null, a, b[0], c[39999]) with a = [b, c], each of those holding 40,000 new
// objects: b[0] goes as a reference to the third object written; c[39999], written past the
// numbers a reference can hold, goes again in full.
TEST_F(SwfWalkCost, RemoteCallsReferToObjectsByTheirFirstWriting) {
  A a;
  a.Str("nc").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
  a.Str("http://host/gateway").Int(1).Get("nc").Str("connect").Op(kCallMethod).Op(kPop);
  for (const std::string list : {"b", "c"}) {
    a.Str(list).Int(0).Op(kInitArray).Op(kSetVariable).Set("i", 0);
    a.Label("make" + list);
    a.Get(list).Get("i").Int(0).Op(kInitObject).Op(kSetMember);
    Increment(a, "i").Get("i").Num(40000).Op(kLess2).If("make" + list);
  }
  a.Str("a").Get("c").Get("b").Int(2).Op(kInitArray).Op(kSetVariable);
  a.Get("c").Num(39999).Op(kGetMember).Get("b").Num(0).Op(kGetMember).Get("a").Null().Str("m").Int(5);
  a.Get("nc").Str("call").Op(kCallMethod).Op(kPop);
  std::vector<TSwfFilm::TRequest> sent;
  TSwfFilm p;
  p.OnRequest = [&](const TSwfFilm::TRequest& r) { sent.push_back(r); };
  ASSERT_TRUE(p.Load(Film(a))) << p.Error;
  ASSERT_EQ(sent.size(), 1u) << p.ScriptStopped();
  const std::string& body = sent[0].Body;
  const std::string tail = std::string("\x07\0\x02\x03\0\0\x09", 7);
  ASSERT_GE(body.size(), tail.size());
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
  // Before it, every object in full: no reference.
  EXPECT_EQ(body.find('\x07'), body.size() - tail.size());
}

}  // namespace
}  // namespace zel::swftest
