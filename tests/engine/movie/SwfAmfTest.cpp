// The AMF0 reader over hand-made bytes: each value the format has (and the AMF3 values its
// switch brings), read as a film gets it from a stream's metadata (the value stands as the member "v" of the metadata object), and bytes
// cut short, broken or nested too deep, which give no metadata at all. A LocalConnection's
// message goes through the same reader: objects met twice arrive as one object.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// AMF0 bytes written by hand.
struct TAmf {
  Bytes B;
  TAmf& Byte(uint8_t b) {
    B.push_back(b);
    return *this;
  }
  TAmf& Be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) B.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  TAmf& Raw(const std::string& s) {
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
  // A member's name, or a short string's text: a 16-bit length, then the bytes.
  TAmf& Name(const std::string& s) { return Be(s.size(), 2).Raw(s); }
  TAmf& Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Be(bits, 8);
  }
  TAmf& Num(double d) { return Byte(0).Double(d); }
  TAmf& Str(const std::string& s) { return Byte(2).Name(s); }
  TAmf& Object() { return Byte(3); }
  TAmf& End() { return Be(9, 3); }
  TAmf& Ref(uint16_t i) { return Byte(7).Be(i, 2); }
  TAmf& Then(const TAmf& more) {
    B.insert(B.end(), more.B.begin(), more.B.end());
    return *this;
  }
};

void Be(Bytes& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A video file of one data tag: "onMetaData" and an object whose member "v" is the value;
// unclosed, the tag ends right after the value.
Bytes FlvWith(const TAmf& value, bool closed) {
  TAmf body;
  body.Str("onMetaData").Object().Name("v").Then(value);
  if (closed) body.End();
  Bytes out = {'F', 'L', 'V', 1, 1};
  Be(out, 9, 4);
  Be(out, 0, 4);
  out.push_back(18);
  Be(out, static_cast<uint32_t>(body.B.size()), 3);
  Be(out, 0, 4);
  Be(out, 0, 3);
  out.insert(out.end(), body.B.begin(), body.B.end());
  Be(out, static_cast<uint32_t>(body.B.size() + 11), 4);
  Be(out, 9, 1);  // a video tag of one key frame
  Be(out, 2, 3);
  Be(out, 0, 7);
  out.insert(out.end(), {0x12, 0});
  Be(out, 13, 4);
  return out;
}

// Pt is registered for the typed objects; the metadata is kept in "meta", its "v" described by
// its type ("t"), what it is an instance of ("date", "array", "xml"), its number ("n") and
// whether its members a and b are one object ("same").
Bytes Film() {
  A first;
  first.Str("Pt").Function("", {}, A()).Op(kSetVariable);
  first.Get("Pt").Str("prototype").Op(kGetMember).Str("kind").Str("pt").Op(kSetMember);
  first.Get("Pt").Str("Pt").Int(2).Get("Object").Str("registerClass").Op(kCallMethod).Op(kPop);
  first.Str("nc").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
  first.Null().Int(1).Get("nc").Str("connect").Op(kCallMethod).Op(kPop);
  first.Str("ns").Get("nc").Int(1).Str("NetStream").Op(kNewObject).Op(kSetVariable);
  A meta;
  meta.Str("/:meta").Get("m").Op(kSetVariable);
  meta.Str("/:t").Get("m").Str("v").Op(kGetMember).Op(kTypeOf).Op(kSetVariable);
  for (const char* cls : {"Date", "Array", "XML"}) {
    std::string var = std::string("/:") + cls;
    meta.Str(var).Get("m").Str("v").Op(kGetMember).Get(cls).Op(kInstanceOf).Op(kSetVariable);
  }
  meta.Str("/:n").Get("m").Str("v").Op(kGetMember).Op(kToNumber).Op(kSetVariable);
  meta.Str("/:same").Get("m").Str("v").Op(kGetMember).Str("a").Op(kGetMember);
  meta.Get("m").Str("v").Op(kGetMember).Str("b").Op(kGetMember).Op(kEquals2).Op(kSetVariable);
  first.Get("ns").Str("onMetaData").Function("", {"m"}, meta).Op(kSetMember);
  first.Str("v.flv").Int(1).Get("ns").Str("play").Op(kCallMethod).Op(kPop);
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

// What the film made of "v": its type and the classes it is an instance of; empty when no
// metadata came.
std::string Kind(TSwfFilm& p) {
  std::string kind = p.GetVariable("t");
  for (const char* cls : {"Date", "Array", "XML"})
    if (p.GetVariable(cls) == "true") kind += std::string(" ") + cls;
  return kind;
}

TAmf Nested(int depth) {
  TAmf v;
  for (int i = 0; i < depth; ++i) v.Object().Name("a");
  v.Num(1);
  for (int i = 0; i < depth; ++i) v.End();
  return v;
}

TEST(SwfAmfTest, ReadsEachValue) {
  const double date = 1672531200000;
  std::string deepPath = "meta.v";
  for (int i = 0; i < 40; ++i) deepPath += ".a";
  const struct {
    const char* name;
    TAmf value;
    const char* kind;
    std::vector<std::pair<std::string, std::string>> checks;  // variables, as the film reads them
  } cases[] = {
      {"number", TAmf().Num(2.5), "number", {{"meta.v", "2.5"}}},
      {"true: any byte but zero", TAmf().Byte(1).Byte(7), "boolean", {{"meta.v", "true"}}},
      {"false", TAmf().Byte(1).Byte(0), "boolean", {{"meta.v", "false"}}},
      {"string", TAmf().Str("h\xC3\xA9llo"), "string", {{"meta.v", "h\xC3\xA9llo"}}},
      {"empty string", TAmf().Str(""), "string", {{"meta.v", ""}}},
      {"long string", TAmf().Byte(12).Be(3, 4).Raw("abc"), "string", {{"meta.v", "abc"}}},
      {"object", TAmf().Object().Name("a").Num(1).Name("b").Str("x").End(), "object",
       {{"meta.v.a", "1"}, {"meta.v.b", "x"}}},
      {"null", TAmf().Byte(5), "null", {}},
      {"undefined", TAmf().Byte(6), "undefined", {}},
      {"unsupported", TAmf().Byte(13), "undefined", {}},
      {"movie clip: never written, no bytes of its own", TAmf().Byte(4), "undefined", {}},
      {"record set: never written, no bytes of its own", TAmf().Byte(14), "undefined", {}},
      {"ECMA array: its count only a hint", TAmf().Byte(8).Be(7, 4).Name("0").Str("x").Name("k").Str("y").End(),
       "object Array", {{"meta.v.0", "x"}, {"meta.v.k", "y"}, {"meta.v.length", "1"}}},
      {"strict array", TAmf().Byte(10).Be(3, 4).Num(1).Str("two").Byte(6), "object Array",
       {{"meta.v.length", "3"}, {"meta.v.0", "1"}, {"meta.v.1", "two"}, {"meta.v.2", ""}}},
      {"empty strict array", TAmf().Byte(10).Be(0, 4), "object Array", {{"meta.v.length", "0"}}},
      {"date: its zone not read", TAmf().Byte(11).Double(date).Be(0xFFC4, 2), "object Date",
       {{"n", "1672531200000"}}},
      {"XML document", TAmf().Byte(15).Be(14, 4).Raw("<a b=\"1\">t</a>"), "object XML",
       {{"meta.v.firstChild.nodeName", "a"}, {"meta.v.firstChild.attributes.b", "1"},
        {"meta.v.firstChild.firstChild.nodeValue", "t"}}},
      {"typed object of a registered class", TAmf().Byte(16).Name("Pt").Name("x").Num(1).End(), "object",
       {{"meta.v.kind", "pt"}, {"meta.v.x", "1"}}},
      {"typed object of a class not registered", TAmf().Byte(16).Name("Nope").Name("x").Num(1).End(), "object",
       {{"meta.v.kind", ""}, {"meta.v.x", "1"}}},
      // The metadata object is the first object read (0), "v" the second.
      {"reference to an object read before", TAmf().Object().Name("a").Object().Name("x").Num(7).End().Name("b").Ref(2).End(),
       "object", {{"same", "true"}, {"meta.v.b.x", "7"}}},
      {"reference to an array read before", TAmf().Object().Name("a").Byte(10).Be(1, 4).Num(3).Name("b").Ref(2).End(),
       "object", {{"same", "true"}, {"meta.v.b.0", "3"}}},
      {"reference to the object being read", TAmf().Object().Name("a").Ref(1).Name("b").Ref(1).Name("c").Num(3).End(),
       "object", {{"same", "true"}, {"meta.v.a.a.a.c", "3"}}},
      {"reference to the object around it", TAmf().Ref(0), "object", {{"meta.v.v.v", "[object Object]"}}},
      {"dates are no objects to refer to", TAmf().Object().Name("a").Byte(11).Double(1).Be(0, 2).Name("b").Ref(2).End(),
       "", {}},
      {"nested deep, within the bound", Nested(40), "object", {{deepPath, "1"}}},
      {"nested past the bound", Nested(100), "", {}},
      {"arrays nested past the bound", [] {
         TAmf v;
         for (int i = 0; i < 100; ++i) v.Byte(10).Be(1, 4);
         return v.Num(1);
       }(), "", {}},
      {"object end standing as a value", TAmf().Byte(9), "", {}},
      {"AMF3: undefined, null, false, true", TAmf().Byte(10).Be(4, 4).Byte(17).Byte(0).Byte(17).Byte(1).Byte(17).Byte(2).Byte(17).Byte(3),
       "object Array", {{"meta.v.0", ""}, {"meta.v.1", "null"}, {"meta.v.2", "false"}, {"meta.v.3", "true"}}},
      {"AMF3 integer in one byte", TAmf().Byte(17).Byte(4).Byte(0x7F), "number", {{"meta.v", "127"}}},
      {"AMF3 integer in two bytes", TAmf().Byte(17).Byte(4).Byte(0x81).Byte(0x00), "number", {{"meta.v", "128"}}},
      {"AMF3 integer in four bytes, signed", TAmf().Byte(17).Byte(4).Be(0xFFFFFFFF, 4), "number", {{"meta.v", "-1"}}},
      {"AMF3 largest integer", TAmf().Byte(17).Byte(4).Be(0xBFFFFFFF, 4), "number", {{"meta.v", "268435455"}}},
      {"AMF3 double", TAmf().Byte(17).Byte(5).Double(-0.5), "number", {{"meta.v", "-0.5"}}},
      // Strings kept: "a" 0, "hi" 1, "b" 2; the empty class name is not.
      {"AMF3 object, its strings referred back to",
       TAmf().Byte(17).Byte(10).Byte(0x0B).Byte(1).Byte(3).Raw("a").Byte(6).Byte(5).Raw("hi").Byte(3).Raw("b").Byte(6).Byte(2).Byte(1),
       "object", {{"meta.v.a", "hi"}, {"meta.v.b", "hi"}}},
      {"AMF3 array: named members, then elements",
       TAmf().Byte(17).Byte(9).Byte(5).Byte(3).Raw("k").Byte(6).Byte(3).Raw("y").Byte(1).Byte(4).Byte(1).Byte(6).Byte(3).Raw("x"),
       "object Array", {{"meta.v.length", "2"}, {"meta.v.0", "1"}, {"meta.v.1", "x"}, {"meta.v.k", "y"}}},
      // The array is object 0, the first Pt object 1; the second Pt takes the first's traits.
      {"AMF3 typed objects: sealed members, traits and objects referred back to",
       TAmf().Byte(17).Byte(9).Byte(7).Byte(1)
           .Byte(10).Byte(0x13).Byte(5).Raw("Pt").Byte(3).Raw("x").Byte(4).Byte(1)
           .Byte(10).Byte(1).Byte(4).Byte(2)
           .Byte(10).Byte(2),
       "object Array", {{"meta.v.0.kind", "pt"}, {"meta.v.0.x", "1"}, {"meta.v.1.kind", "pt"}, {"meta.v.1.x", "2"},
                        {"meta.v.2.x", "1"}}},
      {"AMF3 date", TAmf().Byte(17).Byte(8).Byte(1).Double(date), "object Date", {{"n", "1672531200000"}}},
      {"AMF3 XML document", TAmf().Byte(17).Byte(7).Byte(9).Raw("<a/>"), "object XML", {{"meta.v.firstChild.nodeName", "a"}}},
      {"AMF3 XML", TAmf().Byte(17).Byte(11).Byte(9).Raw("<b/>"), "object XML", {{"meta.v.firstChild.nodeName", "b"}}},
      {"AMF3 byte array: nothing of ActionScript 2", TAmf().Byte(17).Byte(12).Byte(3).Byte(0), "", {}},
      {"AMF3 object that writes itself", TAmf().Byte(17).Byte(10).Byte(7).Byte(5).Raw("Pt"), "", {}},
      {"AMF3 string never read referred to", TAmf().Byte(17).Byte(6).Byte(0), "", {}},
      {"AMF3 traits never read referred to", TAmf().Byte(17).Byte(10).Byte(5), "", {}},
      {"AMF3 arrays nested past the bound", [] {
         TAmf v;
         v.Byte(17);
         for (int i = 0; i < 100; ++i) v.Byte(9).Byte(3).Byte(1);
         return v.Byte(1);
       }(), "", {}},
      {"unknown marker", TAmf().Byte(18), "", {}},
      {"reference to an object not read", TAmf().Ref(9), "", {}},
      {"strict array counting past the bytes", TAmf().Byte(10).Be(100000, 4).Num(1), "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm p;
    const Bytes video = FlvWith(c.value, true);
    p.SetFileAccess([video](const std::string&, std::vector<uint8_t>& out, std::string&) {
      out = video;
      return true;
    });
    ASSERT_TRUE(p.Load(Film())) << p.Error;
    EXPECT_EQ(Kind(p), c.kind);
    for (const auto& [name, want] : c.checks) EXPECT_EQ(p.GetVariable(name), want) << name;
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// Every value cut anywhere short of its end reads as nothing: no metadata, nothing read past
// the bytes.
TEST(SwfAmfTest, ValuesCutShortGiveNothing) {
  const TAmf values[] = {
      TAmf().Num(2.5),
      TAmf().Byte(1).Byte(1),
      TAmf().Str("text"),
      TAmf().Byte(12).Be(4, 4).Raw("text"),
      TAmf().Object().Name("a").Num(1).End(),
      TAmf().Ref(0),
      TAmf().Byte(8).Be(1, 4).Name("a").Num(1).End(),
      TAmf().Byte(10).Be(2, 4).Num(1).Num(2),
      TAmf().Byte(11).Double(5).Be(0, 2),
      TAmf().Byte(15).Be(4, 4).Raw("<a/>"),
      TAmf().Byte(16).Name("Pt").Name("x").Num(1).End(),
      TAmf().Byte(17).Byte(4).Be(0xFFFFFFFF, 4),
      TAmf().Byte(17).Byte(5).Double(1),
      TAmf().Byte(17).Byte(6).Byte(5).Raw("hi"),
      TAmf().Byte(17).Byte(8).Byte(1).Double(1),
      TAmf().Byte(17).Byte(9).Byte(3).Byte(3).Raw("k").Byte(0).Byte(1).Byte(2),
      TAmf().Byte(17).Byte(10).Byte(0x1B).Byte(5).Raw("Pt").Byte(3).Raw("x").Byte(2).Byte(3).Raw("y").Byte(3).Byte(1),
      TAmf().Byte(17).Byte(11).Byte(9).Raw("<a/>"),
  };
  for (const TAmf& whole : values) {
    for (size_t keep = 0; keep < whole.B.size(); ++keep) {
      SCOPED_TRACE(::testing::Message() << "marker " << int(whole.B[0]) << ", " << keep << " bytes kept");
      TAmf cut;
      cut.B.assign(whole.B.begin(), whole.B.begin() + static_cast<long>(keep));
      TSwfFilm p;
      const Bytes video = FlvWith(cut, false);
      p.SetFileAccess([video](const std::string&, std::vector<uint8_t>& out, std::string&) {
        out = video;
        return true;
      });
      ASSERT_TRUE(p.Load(Film())) << p.Error;
      EXPECT_EQ(Kind(p), "");
      EXPECT_TRUE(p.Halted().empty()) << p.Halted();
    }
  }
}

// A LocalConnection's message is written and read back: an object sent twice, or holding
// itself, arrives as one object that holds itself.
TEST(SwfAmfTest, ALocalConnectionMessageKeepsItsReferences) {
  // lc.m = function (a, b) { r = (a == b) + "," + (a.self == a) + "," + a.k; }; lc.connect("x");
  // o = {k: 5}; o.self = o; new LocalConnection().send("x", "m", o, o);
  A body;
  body.Str("r").Get("a").Get("b").Op(kEquals2).Str(",").Op(kAdd2);
  body.Get("a").Str("self").Op(kGetMember).Get("a").Op(kEquals2).Op(kAdd2).Str(",").Op(kAdd2);
  body.Get("a").Str("k").Op(kGetMember).Op(kAdd2).Op(kSetVariable);
  A a;
  a.Str("lc").Int(0).Str("LocalConnection").Op(kNewObject).Op(kSetVariable);
  a.Get("lc").Str("m").Function("", {"a", "b"}, body).Op(kSetMember);
  a.Str("x").Int(1).Get("lc").Str("connect").Op(kCallMethod).Op(kPop);
  a.Str("o").Str("k").Int(5).Int(1).Op(kInitObject).Op(kSetVariable);
  a.Get("o").Str("self").Get("o").Op(kSetMember);
  a.Get("o").Get("o").Str("m").Str("x").Int(4);
  a.Str("s").Int(0).Str("LocalConnection").Op(kNewObject).Op(kSetVariable);
  a.Get("s").Str("send").Op(kCallMethod).Op(kPop);
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TSwfFilm p;
  ASSERT_TRUE(p.Load(w.Finish(false)));
  p.StepFrame();
  EXPECT_EQ(p.GetVariable("r"), "true,true,5");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

}  // namespace
}  // namespace zel::swftest
