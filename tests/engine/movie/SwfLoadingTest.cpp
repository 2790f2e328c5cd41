// Films, pictures and variables a film loads into its clips and levels, through the Flash
// control's file access and the real player.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/shell/ErrorLog.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"
#include "tools/SwfPictureWriter.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

Bytes ScriptFilm(const A& script, uint8_t version = 8, int frames = 3) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  for (int i = 1; i < frames; ++i) w.ShowFrame();
  return w.Finish(false);
}

// this.createEmptyMovieClip(name, depth)
A& MakeClip(A& a, const std::string& name, int depth) {
  return a.Int(depth).Str(name).Int(2).Get("this").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
}

// getURL(url, target) as loadMovie, loadVariables and loadMovieNum compile to it.
A& GetUrl2(A& a, const std::string& url, const std::string& target, uint8_t flags) {
  return a.Str(url).Str(target).OpWith(kGetUrl2, {flags});
}

class SwfLoading : public ::testing::Test {
 protected:
  SwfLoading() { ClearErrorLog(); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::string Write(const std::string& name, const std::string& text) {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  // Opens the film and plays it for some frames.
  void Play(const A& script, int ticks = 3, uint8_t version = 8) {
    ASSERT_TRUE(control_.Open(Write("film.swf", ScriptFilm(script, version))));
    control_.Play();
    for (int i = 0; i < ticks; ++i) control_.Tick(100);
  }
  test::TTempDir dir_;
  TFlashPlayer control_;
};

// The loaded film runs in the clip by its own version's rules, with the address's query as its
// first variables; the clip keeps its name and place, the parent its own rules.
TEST_F(SwfLoading, AFilmLoadedIntoAClipRunsByItsOwnVersion) {
  A child;
  child.Str("u").Str("").Get("nothing").Op(kAdd2).Op(kSetVariable);  // "" below Flash 7
  child.Str("got").Get("x").Op(kSetVariable);
  child.Str("where").Get("this").Op(kToString).Op(kSetVariable);
  Write("child.swf", ScriptFilm(child, 6, 1));
  A a;
  MakeClip(a, "c", 1);
  a.Get("c").Str("_x").Int(7).Op(kSetMember);
  a.Str("pu").Str("").Get("nothing").Op(kAdd2).Op(kSetVariable);
  GetUrl2(a, "child.swf?x=1", "c", 0x40);
  Play(a);
  EXPECT_EQ(control_.GetVariable("c.got"), "1");
  EXPECT_EQ(control_.GetVariable("c.u"), "");
  EXPECT_EQ(control_.GetVariable("pu"), "undefined");
  EXPECT_EQ(control_.GetVariable("c.where"), "_level0.c");
  EXPECT_EQ(control_.GetVariable("c._x"), "7");
  EXPECT_EQ(control_.GetVariable("c._url"), "file:///child.swf?x=1");
}

// Levels are made by loading into them and go when unloaded; _levelN and _root name them.
TEST_F(SwfLoading, LevelsAreMadeAndRemoved) {
  A child;
  child.Str("root").Get("_root").Op(kToString).Op(kSetVariable);
  Write("child.swf", ScriptFilm(child, 8, 1));
  {
    A a;
    GetUrl2(a, "child.swf", "_level2", 0);
    Play(a);
    EXPECT_EQ(control_.GetVariable("_level2.root"), "_level2");
  }
  {
    A a;
    GetUrl2(a, "child.swf", "_level2", 0);
    A later;  // on the second frame: the level goes
    later.Str("").Str("_level2").OpWith(kGetUrl2, {0});
    TMovieWriter w(8, Stage(40, 40), 10);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    w.Tag(12, later.Finish());
    w.ShowFrame();
    w.ShowFrame();
    ASSERT_TRUE(control_.Open(Write("film.swf", w.Finish(false))));
    control_.Play();
    for (int i = 0; i < 3; ++i) control_.Tick(100);
    EXPECT_EQ(control_.GetVariable("_level2.root"), "");
  }
}

// A MovieClipLoader hears start, progress and completion, then the film's first frame runs,
// then init; a missing film gives only an error. A later load for the same clip, or its
// unloading, cancels a film not yet come: it only starts.
TEST_F(SwfLoading, ClipLoaderEventsInOrder) {
  A child;
  child.Str("_root.r").Get("_root.r").Str("frame,").Op(kAdd2).Op(kSetVariable);
  Write("child.swf", ScriptFilm(child, 8, 1));
  const struct {
    const char* url;
    bool unloadAfter;
    const char* expected;
  } cases[] = {
      {"child.swf", false, "onLoadStart,onLoadProgress,onLoadComplete,frame,onLoadInit,"},
      {"missing.swf", false, "onLoadError,"},
      {"child.swf", true, "onLoadStart,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    A a;
    a.Set("r", "");
    MakeClip(a, "c", 1);
    a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
    for (const char* event : {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError"}) {
      A body;
      body.Str("_root.r").Get("_root.r").Str(std::string(event) + ",").Op(kAdd2).Op(kSetVariable);
      a.Get("l").Str(event).Function("", {"target"}, body).Op(kSetMember);
    }
    a.Get("c").Str(c.url).Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
    if (c.unloadAfter) a.Int(0).Get("c").Str("unloadMovie").Op(kCallMethod).Op(kPop);
    Play(a);
    EXPECT_EQ(control_.GetVariable("r"), c.expected);
  }
}

// A load asked of a loader while it tells the end of its earlier load into the same clip (from
// onLoadInit or onLoadError) is heard progressing twice: the earlier load, still on the
// loader's list, hears it too. Another loader or another clip hears it once.
TEST_F(SwfLoading, ALoadBegunAsTheLoadersLastEndsIsHeardTwice) {
  A child;
  child.Set("x", "1");
  Write("child.swf", ScriptFilm(child, 8, 1));
  const char* once = "onLoadStart,onLoadProgress,onLoadComplete,onLoadInit,";
  const char* twice = "onLoadStart,onLoadProgress,onLoadProgress,onLoadComplete,onLoadInit,";
  const struct {
    const char* first;   // loaded first into c by l
    const char* loader;  // which loader the next load is asked of
    const char* clip;    // and where it goes
    std::string expected;
  } cases[] = {
      {"child.swf", "l", "c", std::string(once) + twice},
      {"missing.swf", "l", "c", std::string("onLoadError,") + twice},
      {"child.swf", "m", "c", std::string(once) + once},
      {"child.swf", "l", "d", std::string(once) + once},
  };
  const char* events[] = {"onLoadStart", "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.loader + " " + c.clip);
    A a;
    a.Set("r", "");
    MakeClip(a, "c", 1);
    MakeClip(a, "d", 2);
    for (const char* name : {"l", "m"}) {
      a.Str(name).Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
      for (const char* event : events) {
        A body;
        body.Str("_root.r").Get("_root.r").Str(std::string(event) + ",").Op(kAdd2).Op(kSetVariable);
        a.Get(name).Str(event).Function("", {"target"}, body).Op(kSetMember);
      }
    }
    // The first end heard asks for the next load, once: the handlers put their plain selves back.
    for (const char* event : {"onLoadInit", "onLoadError"}) {
      A body;
      body.Str("_root.r").Get("_root.r").Str(std::string(event) + ",").Op(kAdd2).Op(kSetVariable);
      for (const char* undo : {"onLoadInit", "onLoadError"})
        body.Get("_root.l").Str(undo).Get("_root.m").Str(undo).Op(kGetMember).Op(kSetMember);
      body.Get(std::string("_root.") + c.clip).Str("child.swf").Int(2).Get(std::string("_root.") + c.loader)
          .Str("loadClip").Op(kCallMethod).Op(kPop);
      a.Get("l").Str(event).Function("", {"target"}, body).Op(kSetMember);
    }
    a.Get("c").Str(c.first).Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
    Play(a, 5);
    EXPECT_EQ(control_.GetVariable("r"), c.expected);
  }
}

// While the loader hears of the bytes arriving, getProgress of the target answers the same
// bytes, not those of what the clip still shows; data that is no film counts the same.
TEST_F(SwfLoading, ClipLoaderProgressIsTheArrivingBytes) {
  A child;
  child.Set("x", "1");
  Write("child.swf", ScriptFilm(child, 8, 1));
  Write("notes.txt", "a=1&b=2");
  for (const char* url : {"child.swf", "notes.txt"}) {
    SCOPED_TRACE(url);
    A a;
    a.Set("r", "");
    MakeClip(a, "c", 1);
    a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
    // r += (loaded == getProgress(target).bytesLoaded) + "/" + (total == ...bytesTotal) + ","
    A body;
    body.Str("_root.r").Get("_root.r");
    for (const char* which : {"bytesLoaded", "bytesTotal"}) {
      body.Get(which == std::string("bytesLoaded") ? "loaded" : "total");
      body.Get("target").Int(1).Get("this").Str("getProgress").Op(kCallMethod).Str(which).Op(kGetMember);
      body.Op(kEquals2).Op(kAdd2).Str(which == std::string("bytesLoaded") ? "/" : ",").Op(kAdd2);
    }
    body.Op(kSetVariable);
    a.Get("l").Str("onLoadProgress").Function("", {"target", "loaded", "total"}, body).Op(kSetMember);
    a.Get("c").Str(url).Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
    Play(a);
    EXPECT_EQ(control_.GetVariable("r"), "true/true,");
  }
}

// loadClip takes only text for its address: any other value, even one that would turn into
// text, is refused at once.
TEST_F(SwfLoading, ClipLoaderTakesOnlyTextForAnAddress) {
  Write("child.swf", ScriptFilm(A(), 8, 1));
  const struct {
    const char* name;
    std::function<void(A&)> url;
    const char* expected;
  } cases[] = {
      {"text", [](A& a) { a.Str("child.swf"); }, "true"},
      {"a number", [](A& a) { a.Num(9); }, "false"},
      {"true", [](A& a) { a.Bool(true); }, "false"},
      {"null", [](A& a) { a.Null(); }, "false"},
      {"undefined", [](A& a) { a.Undefined(); }, "false"},
      {"an array", [](A& a) { a.Int(0).Op(kInitArray); }, "false"},
      {"an object with toString",
       [](A& a) {
         A body;
         body.Str("child.swf").Op(kReturn);
         a.Str("toString").Function("", {}, body).Int(1).Op(kInitObject);
       },
       "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    MakeClip(a, "c", 1);
    a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
    a.Str("r").Get("c");
    c.url(a);
    a.Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kSetVariable);
    Play(a, 1);
    EXPECT_EQ(control_.GetVariable("r"), c.expected);
  }
}

// Variables come form-encoded into the clip, which hears onData; a picture becomes the clip's
// content at its size.
TEST_F(SwfLoading, VariablesAndPictures) {
  // Broken UTF-8 is read as Flash reads it: a lead takes its bytes whatever they are, a
  // stray byte stands for itself.
  Write("vars.txt", std::string("a=1&b=x%20y+z&c&d=\xC4\xD6\x95"));
  Write("pic.png", EncodePng(3, 2, std::vector<uint32_t>(6, 0xFF00FF00u)));
  A a;
  MakeClip(a, "v", 1);
  MakeClip(a, "p", 2);
  A onData;
  onData.Str("_root.heard").Str("yes").Op(kSetVariable);
  a.Get("v").Str("onData").Function("", {}, onData).Op(kSetMember);
  GetUrl2(a, "vars.txt", "v", 0xC0);
  a.Str("pic.png").Int(1).Get("p").Str("loadMovie").Op(kCallMethod).Op(kPop);
  Play(a);
  EXPECT_EQ(control_.GetVariable("v.a"), "1");
  EXPECT_EQ(control_.GetVariable("v.b"), "x y z");
  EXPECT_EQ(control_.GetVariable("v.c"), "");
  EXPECT_EQ(control_.GetVariable("v.d"), "\xC5\x96\xC2\x95");
  EXPECT_EQ(control_.GetVariable("heard"), "yes");
  EXPECT_EQ(control_.GetVariable("p._width"), "3");
  EXPECT_EQ(control_.GetVariable("p._height"), "2");
}

// A placed clip's event actions stay with it when a film is loaded into it: they hear the data
// come, then load, once more.
TEST_F(SwfLoading, AClipsEventActionsHearItsFilmCome) {
  Write("child.swf", ScriptFilm(A().Set("inside", "1"), 8, 1));
  auto note = [](const std::string& what) {
    A a;
    a.Str("/:r").Get("/:r").Str(what + ",").Op(kAdd2).Op(kSetVariable);
    return a.Finish();
  };
  TMovieWriter w(8, Stage(40, 40), 10);
  TTagList inner;
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  TPlace c = PlaceAt(1, 2, 0, 0);
  c.Name = "c";
  w.Tag(12, A().Set("r", "").Finish());
  w.Tag(26, PlaceObject2Events(c, {{0x01, note("load")}, {0x100, note("data")}}));
  A a;
  a.Str("child.swf").Int(1).Get("c").Str("loadMovie").Op(kCallMethod).Op(kPop).Op(0x07);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  w.ShowFrame();
  ASSERT_TRUE(control_.Open(Write("film.swf", w.Finish(false))));
  control_.Play();
  for (int i = 0; i < 3; ++i) control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("r"), "load,data,load,");
  EXPECT_EQ(control_.GetVariable("c.inside"), "1");
}

// Each film loaded runs its sprites' initialising actions once, on its own root, whatever the
// film around it has run under the same sprite ids.
TEST_F(SwfLoading, EachLoadedFilmInitialisesItsOwnSprites) {
  auto withInit = [](const std::string& who) {
    TMovieWriter w(8, Stage(40, 40), 10);
    TTagList inner;
    inner.ShowFrame();
    w.Tag(39, DefineSprite(2, 1, inner.Finish()));
    A init;
    init.Str("_root.inits").Get("_root.inits").Str(who).Op(kAdd2).Op(kSetVariable);
    init.Str("mine").Get("this").Op(kToString).Op(kSetVariable);
    w.Tag(59, DoInitAction(2, init.Finish()));
    w.ShowFrame();
    return w.Finish(false);
  };
  Write("child.swf", withInit("child,"));
  A a;
  a.Set("inits", "");
  MakeClip(a, "c", 1);
  MakeClip(a, "d", 2);
  GetUrl2(a, "child.swf", "c", 0x40);
  GetUrl2(a, "child.swf", "d", 0x40);
  TMovieWriter w(8, Stage(40, 40), 10);
  TTagList inner;
  inner.ShowFrame();
  w.Tag(39, DefineSprite(2, 1, inner.Finish()));
  A init;
  init.Str("_root.inits").Str("parent,").Op(kSetVariable);
  w.Tag(59, DoInitAction(2, init.Finish()));
  w.Tag(12, a.Finish());
  w.ShowFrame();
  w.ShowFrame();
  ASSERT_TRUE(control_.Open(Write("film.swf", w.Finish(false))));
  control_.Play();
  for (int i = 0; i < 3; ++i) control_.Tick(100);
  EXPECT_EQ(control_.GetVariable("inits"), "child,child,");
  EXPECT_EQ(control_.GetVariable("c.mine"), "_level0.c");
  EXPECT_EQ(control_.GetVariable("d.mine"), "_level0.d");
}

// A film runs by its own version beside films of others: members hidden from older films and
// the case of names follow the film whose code runs, so a film before 7 under a later root
// still finds the root's built-ins in any case.
TEST_F(SwfLoading, LoadedFilmsSeeMembersByTheirOwnVersion) {
  const struct {
    uint8_t version;
    const char* seen;   // a member hidden from films before 8
    const char* upper;  // ASSetPropFlags named in other letters
  } cases[] = {{5, "false", "function"}, {6, "false", "function"}, {7, "false", "undefined"}, {8, "true", "undefined"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.version));
    A child;
    child.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    child.Get("o").Str("t").Int(42).Op(kSetMember);
    child.Int(4096).Str("t").Get("o").Int(3).Str("ASSetPropFlags").Op(kCallFunction).Op(kPop);
    child.Str("_root.seen").Get("o").Str("t").Op(kGetMember).Int(42).Op(kStrictEquals).Op(kSetVariable);
    child.Str("_root.upper").Get("asSETpropFLAGS").Op(kTypeOf).Op(kSetVariable);
    Write("child.swf", ScriptFilm(child, c.version, 1));
    A a;
    MakeClip(a, "c", 1);
    GetUrl2(a, "child.swf", "c", 0x40);
    Play(a, 3, 8);
    EXPECT_EQ(control_.GetVariable("seen"), c.seen);
    EXPECT_EQ(control_.GetVariable("upper"), c.upper);
  }
}

// A film loaded into level 0 brings its version's rules: a Flash 5 root takes closures away
// from the functions the old root made, from the moment the film starts to come.
TEST_F(SwfLoading, ALevelZeroFilmBringsItsRules) {
  const struct {
    uint8_t version;
    const char* heard;  // the closure's variable at each event
  } cases[] = {{5, "start:d,init:,"}, {6, "start:d,init:d,"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.version));
    Write("child.swf", ScriptFilm(A(), c.version, 1));
    // function go() { var d = "d"; l.onLoadStart = function() { this.r += "start:" + d + ","; }; ... }
    // with onLoadInit leaving what the loader heard on the new root.
    A go;
    go.Str("d").Str("d").Op(kDefineLocal);
    for (const char* event : {"onLoadStart", "onLoadInit"}) {
      const bool init = std::string(event) == "onLoadInit";
      A body;
      body.Get("this").Str("r").Get("this").Str("r").Op(kGetMember).Str(init ? "init:" : "start:").Op(kAdd2)
          .Get("d").Op(kAdd2).Str(",").Op(kAdd2).Op(kSetMember);
      if (init) body.Str("_root.r").Get("this").Str("r").Op(kGetMember).Op(kSetVariable);
      go.Get("l").Str(event).Function("", {}, body).Op(kSetMember);
    }
    go.Str("_root").Str("child.swf").Int(2).Get("l").Str("loadClip").Op(kCallMethod).Op(kPop);
    A a;
    a.Str("l").Int(0).Str("MovieClipLoader").Op(kNewObject).Op(kSetVariable);
    a.Get("l").Str("r").Str("").Op(kSetMember);
    a.Function("go", {}, go);
    a.Int(0).Str("go").Op(kCallFunction).Op(kPop);
    Play(a, 3, 7);
    EXPECT_EQ(control_.GetVariable("r"), c.heard);
  }
}

// Films from the game's files are in the local sandbox; a web address loads nothing, even
// when the game has a folder named like its host.
TEST_F(SwfLoading, FilmsOfTheGameAreLocalAndWebAddressesLoadNothing) {
  std::filesystem::create_directories(dir_ / "localhost");
  A child;
  child.Str("_root.box").Get("System").Str("security").Op(kGetMember).Str("sandboxType").Op(kGetMember)
      .Op(kSetVariable);
  const Bytes film = ScriptFilm(child, 7, 1);
  Write("localhost/site.swf", film);
  Write("local.swf", film);
  const struct {
    const char* url;
    const char* box;
  } cases[] = {{"http://localhost:8000/site.swf", ""},
               {"HTTPS://localhost/site.swf?x=1", ""},
               {"local.swf", "localWithFile"},
               {"http://localhost:8000/local.swf", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    A a;
    a.Str("own").Get("System").Str("security").Op(kGetMember).Str("sandboxType").Op(kGetMember).Op(kSetVariable);
    MakeClip(a, "c", 1);
    GetUrl2(a, c.url, "c", 0x40);
    Play(a);
    EXPECT_EQ(control_.GetVariable("box"), c.box);
    EXPECT_EQ(control_.GetVariable("own"), "localWithFile");
  }
}

// Only the game's own files load; a film loading itself into its clips without end stops at
// the nesting bound with a line in the log, and the engine goes on.
TEST_F(SwfLoading, RefusedAndRunawayLoadsAreBounded) {
  for (const auto& [url, why] : {std::pair{"file:///etc/a.swf", "own files"}, {"http:///a.swf", "own files"},
                                 {"http://example.com/a.swf", "own files"}}) {
    SCOPED_TRACE(url);
    ClearErrorLog();
    A a;
    MakeClip(a, "c", 1);
    GetUrl2(a, url, "c", 0x40);
    Play(a);
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_NE(ErrorLines()[0].find(why), std::string::npos) << ErrorLines()[0];
  }
  ClearErrorLog();
  {
    A a;
    MakeClip(a, "c", 1);
    GetUrl2(a, "film.swf", "c", 0x40);
    a.Set("here", "1").Op(0x07);
    Play(a, 30);
    bool said = false;
    for (const std::string& line : ErrorLines()) said = said || line.find("deep") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(control_.GetVariable("c.c.c.c.c.c.c.c.here"), "1");
    EXPECT_EQ(control_.GetVariable("c.c.c.c.c.c.c.c.c.here"), "");
  }
}

}  // namespace
}  // namespace zel::swftest
