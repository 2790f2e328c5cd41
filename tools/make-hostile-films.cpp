// Writes films that try to hold the game's main thread or its memory, each to be played as a
// game's title film (scripts/hostile-titles): make-hostile-films <folder>
// Each film loops on its own; none ever tells the game it has ended.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/SwfActionAsm.h"
#include "tools/SwfPictureWriter.h"
#include "tools/SwfWriter.h"

namespace fs = std::filesystem;
using namespace zel::swf;

namespace {

using A = TActionAsm;

// The player's bounds these films press against (see TSwfFilm): a script's work in units, a
// unit per 64 bytes copied.
constexpr double kScriptUnits = 3000000;
constexpr double kBytesPerUnit = 64;

A& Root(A& a, const std::string& name) { return a.Get("_root").Str(name).Op(kGetMember); }
A& Inc(A& a, const std::string& name) { return a.Str(name).Get(name).Op(kIncrement).Op(kSetVariable); }
// _root.method(args...), the arguments pushed by the caller last first, the result dropped.
A& RootCall(A& a, const std::string& method, int count) {
  return a.Int(count).Get("_root").Str(method).Op(kCallMethod).Op(kPop);
}
// for (i = 0; i < n; i++) body
A& Repeat(A& a, const std::string& i, double n, const std::function<void(A&)>& body) {
  static int labels = 0;
  const std::string top = "top" + std::to_string(labels++);
  a.Set(i, 0).Label(top);
  body(a);
  Inc(a, i);
  return a.Get(i).Num(n).Op(kLess2).If(top);
}

// Work just under one script's budget: a text of 32 KB copied again and again.
A& Spin(A& a, double share = 0.45) {
  const double rounds = std::floor(kScriptUnits * share / (32768 / kBytesPerUnit));
  a.Set("s", "x");
  for (int i = 0; i < 15; ++i) a.Str("s").Get("s").Get("s").Op(kAdd2).Op(kSetVariable);
  return Repeat(a, "k", rounds, [](A& b) { b.Str("t").Get("s").Str("y").Op(kAdd2).Op(kSetVariable); });
}

// A film of one frame per script (the last loops back to itself when it does not stop).
Bytes Film(const std::vector<A>& frames, int pictures = 0) {
  TMovieWriter w(8, TRect{0, 160 * 20, 0, 120 * 20}, 30);
  const std::vector<uint32_t> clear(size_t{2048} * 2048, 0);
  for (int i = 0; i < pictures; ++i) w.Tag(36, DefineBitsLossless(static_cast<uint16_t>(100 + i), 2048, 2048, clear, true));
  for (const A& a : frames) {
    w.Tag(12, a.Finish());
    w.ShowFrame();
  }
  return w.Finish(true);
}

// _root.onEnterFrame = function () { body }
A EveryFrame(const A& body) {
  A a;
  a.Get("_root").Str("onEnterFrame").Function("", {}, body).Op(kSetMember);
  return a.Op(kStop);
}

// Loads file into 60 clips once (the films loaded see _root.started and load nothing).
A LoadInto60(const std::string& file) {
  A a;
  Root(a, "started").If("done");
  a.Get("_root").Str("started").Int(1).Op(kSetMember);
  for (int i = 0; i < 60; ++i) {
    const std::string name = "c" + std::to_string(i);
    a.Int(i + 1).Str(name).Int(2).Get("this").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
    a.Str(file).Int(1).Get(name).Str("loadMovie").Op(kCallMethod).Op(kPop);
  }
  return a.Label("done").Op(kStop);
}

// lineStyle(width, red, 100), then count curves to points spread over the stage.
A Curves(int width, double count) {
  A a;
  a.Int(100).Int(0xFF0000).Int(width);
  RootCall(a, "lineStyle", 3);
  Repeat(a, "i", count, [](A& b) {
    b.Get("i").Int(97).Op(kMultiply).Int(3200).Op(kModulo);
    b.Get("i").Int(61).Op(kMultiply).Int(2400).Op(kModulo);
    b.Get("i").Int(37).Op(kMultiply).Int(3200).Op(kModulo);
    b.Get("i").Int(53).Op(kMultiply).Int(2400).Op(kModulo);
    RootCall(b, "curveTo", 4);
  });
  return a.Op(kStop);
}

// A filled star of edges meeting at its centre, point (x, y) pushed by the caller's lambda.
A& Star(A& a, double edges, const std::function<void(A&)>& point) {
  a.Int(100).Int(0x00FF00);
  RootCall(a, "beginFill", 2);
  a.Int(60).Int(80);
  RootCall(a, "moveTo", 2);
  return Repeat(a, "i", edges / 2, [&point](A& b) {
    point(b);
    RootCall(b, "lineTo", 2);
    b.Int(60).Int(80);
    RootCall(b, "lineTo", 2);
  });
}
void RoundPoint(A& b) {
  // y then x: the centre plus 50 * (sin i, cos i)
  b.Get("i").Int(1).Get("Math").Str("cos").Op(kCallMethod).Int(50).Op(kMultiply).Int(60).Op(kAdd2);
  b.Get("i").Int(1).Get("Math").Str("sin").Op(kCallMethod).Int(50).Op(kMultiply).Int(80).Op(kAdd2);
}

struct TFilm {
  const char* Name;
  const char* What;
  Bytes Bytes_;
};

std::vector<TFilm> Films() {
  std::vector<TFilm> out;
  // 1. Pictures: 33.5 M pixels of lossless pictures in a film loading itself into 60 clips;
  // a 4096 x 4096 PNG loaded into 60 clips.
  out.push_back({"pictures-self", "a film of 33.5 M pixels loading itself into 60 clips",
                 Film({LoadInto60("pictures-self.swf")}, 8)});
  out.push_back({"png-60", "a 4096x4096 PNG loaded into 60 clips", Film({LoadInto60("big.png")})});
  // 2. Drawn lines.
  out.push_back({"thick-curves", "20,000 curves 100 px wide", Film({Curves(100, 20000)})});
  out.push_back({"thin-curves", "120,000 hairline curves", Film({Curves(0, 120000)})});
  // 3. Fills of edges meeting at a point.
  {
    A a;
    Star(a, 100000, RoundPoint).Op(kStop);
    out.push_back({"star", "a filled star of 100,000 edges", Film({a})});
  }
  {
    A body;
    body.Str("i").Get("_root").Str("n").Op(kGetMember).Op(kSetVariable);
    RoundPoint(body);
    RootCall(body, "lineTo", 2);
    body.Int(60).Int(80);
    RootCall(body, "lineTo", 2);
    body.Get("_root").Str("n").Get("_root").Str("n").Op(kGetMember).Op(kIncrement).Op(kSetMember);
    A first;
    Star(first, 20000, RoundPoint);
    first.Get("_root").Str("n").Int(20000).Op(kSetMember);
    first.Get("_root").Str("onEnterFrame").Function("", {}, body).Op(kSetMember).Op(kStop);
    out.push_back({"star-growing", "a filled star of 20,000 edges growing 2 edges a frame", Film({first})});
  }
  {
    A a;
    Star(a, 100000, [](A& b) { b.Num(NAN).Num(1e300); }).Op(kStop);
    out.push_back({"star-nan", "100,000 edges to NaN and 1e300 under a fill", Film({a})});
  }
  // 4. Load handlers each spinning just under a script's budget and asking again.
  {
    A handler;
    Spin(handler);
    handler.Str("missing.xml").Int(1).Get("this").Str("load").Op(kCallMethod).Op(kPop);
    A a;
    for (int i = 0; i < 64; ++i) {
      const std::string x = "x" + std::to_string(i);
      a.Str(x).Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
      a.Get(x).Str("onData").Function("", {}, handler).Op(kSetMember);
      a.Str("missing.xml").Int(1).Get(x).Str("load").Op(kCallMethod).Op(kPop);
    }
    out.push_back({"xml-ondata", "64 XML.onData spinning and loading a missing file again", Film({a.Op(kStop)})});
  }
  {
    A handler;
    Spin(handler);
    handler.Get("target").Str("missing.swf").Int(2).Get("_root").Str("l").Op(kGetMember)
        .Str("loadClip").Op(kCallMethod).Op(kPop);
    A a;
    a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
    a.Get("l").Str("onLoadError").Function("", {"target"}, handler).Op(kSetMember);
    for (int i = 0; i < 64; ++i) {
      const std::string name = "c" + std::to_string(i);
      a.Int(i + 1).Str(name).Int(2).Get("this").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
      a.Get(name).Str("missing.swf").Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
    }
    out.push_back({"mcl-error", "64 MovieClipLoader.onLoadError spinning and loading again",
                   Film({a.Op(kStop)})});
  }
  // 5. XML walks: a 16,384-deep tree read 300 times a frame; a 30,000-deep chain of appendChild.
  {
    A a;
    // t = "<a xmlns:p='u'>" + "<a>" * 16383 + "</a>" * 16384
    a.Set("open", "<a>").Set("close", "</a>");
    for (int i = 0; i < 14; ++i) {
      a.Str("open").Get("open").Get("open").Op(kAdd2).Op(kSetVariable);
      a.Str("close").Get("close").Get("close").Op(kAdd2).Op(kSetVariable);
    }
    // Frame 2 parses it, frame 3 walks down to the leaf, each under a script's work.
    A parse;
    parse.Str("x").Str("<a xmlns:p='u'>").Get("open").Op(kAdd2).Get("close").Op(kAdd2).Str("</a>").Op(kAdd2)
        .Int(1).Str("XML").Op(kNewObject).Op(kSetVariable);
    A walk;
    walk.Str("d").Get("x").Op(kSetVariable);
    Repeat(walk, "i", 16400, [](A& b) {
      b.Get("d").Str("firstChild").Op(kGetMember).Op(kPushDuplicate).Op(kNot).If("leaf");
      b.Str("d").Op(kStackSwap).Op(kSetVariable).Jump("next").Label("leaf").Op(kPop).Label("next");
    });
    A body;
    Repeat(body, "j", 300, [](A& b) {
      b.Str("r").Get("_root").Str("d").Op(kGetMember).Str("namespaceURI").Op(kGetMember).Op(kSetVariable);
      b.Str("p").Str("u").Int(1).Get("_root").Str("d").Op(kGetMember).Str("getPrefixForNamespace")
          .Op(kCallMethod).Op(kSetVariable);
    });
    walk.Get("_root").Str("onEnterFrame").Function("", {}, body).Op(kSetMember).Op(kStop);
    out.push_back({"xml-deep", "a 16,384-deep tree whose leaf's namespace is read 300 times a frame", 
                   Film({a, parse, walk})});
  }
  {
    A a;
    a.Str("x").Int(0).Str("XML").Op(kNewObject).Op(kSetVariable);
    a.Str("d").Get("x").Op(kSetVariable);
    Repeat(a, "i", 30000, [](A& b) {
      b.Str("n").Str("a").Int(1).Get("x").Str("createElement").Op(kCallMethod).Op(kSetVariable);
      b.Get("n").Int(1).Get("d").Str("appendChild").Op(kCallMethod).Op(kPop);
      b.Str("d").Get("n").Op(kSetVariable);
    });
    out.push_back({"xml-chain", "a 30,000-deep chain built by appendChild", Film({a.Op(kStop)})});
  }
  // 6. 65,000 members made and deleted every frame.
  {
    A body;
    body.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    Repeat(body, "i", 65000, [](A& b) { b.Get("o").Get("i").Get("i").Op(kSetMember); });
    Repeat(body, "i", 65000, [](A& b) { b.Get("o").Get("i").Op(kDelete).Op(kPop); });
    out.push_back({"deletes", "65,000 members made and deleted every frame", Film({EveryFrame(body)})});
  }
  // 7. AMF: 3 remote calls a frame of 65,000 objects; XML of 64 KB of '&' parsed every frame.
  {
    A a;
    a.Str("nc").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
    a.Str("http://host/gateway").Int(1).Get("nc").Str("connect").Op(kCallMethod).Op(kPop);
    a.Str("b").Int(0).Op(kInitArray).Op(kSetVariable);
    Repeat(a, "i", 65000, [](A& b) { b.Get("b").Get("i").Int(0).Op(kInitObject).Op(kSetMember); });
    A body;
    for (int i = 0; i < 3; ++i)
      body.Get("_root").Str("b").Op(kGetMember).Null().Str("m").Int(3).Get("_root").Str("nc").Op(kGetMember)
          .Str("call").Op(kCallMethod).Op(kPop);
    a.Get("_root").Str("onEnterFrame").Function("", {}, body).Op(kSetMember).Op(kStop);
    out.push_back({"amf", "3 remote calls a frame of 65,000 objects", Film({a})});
  }
  {
    A a;
    a.Set("s", "&");
    for (int i = 0; i < 16; ++i) a.Str("s").Get("s").Get("s").Op(kAdd2).Op(kSetVariable);
    A body;
    body.Str("x").Str("<a>").Get("_root").Str("s").Op(kGetMember).Op(kAdd2).Str("</a>").Op(kAdd2).Int(1)
        .Str("XML").Op(kNewObject).Op(kSetVariable);
    a.Get("_root").Str("onEnterFrame").Function("", {}, body).Op(kSetMember).Op(kStop);
    out.push_back({"entities", "64 KB of '&' parsed as XML every frame", Film({a})});
  }
  // 8. 400 clips each spinning just under a script's budget every frame.
  {
    A spin;
    Spin(spin);
    A a;
    a.Function("f", {}, spin);
    Repeat(a, "i", 400, [](A& b) {
      b.Num(1000).Get("i").Op(kAdd2).Str("c").Get("i").Op(kAdd2).Int(2).Get("_root");
      b.Str("createEmptyMovieClip").Op(kCallMethod).Str("onEnterFrame").Get("f").Op(kSetMember);
    });
    out.push_back({"many-scripts", "400 clips each spinning just under a script's budget every frame",
                   Film({a.Op(kStop)})});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-hostile-films <folder>\n");
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  auto write = [&dir](const std::string& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("big.png", EncodePng(4096, 4096, std::vector<uint32_t>(size_t{4096} * 4096, 0)));
  for (const TFilm& f : Films()) {
    write(std::string(f.Name) + ".swf", f.Bytes_);
    std::printf("%s\t%s\n", f.Name, f.What);
  }
  return 0;
}
