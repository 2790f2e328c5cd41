// Paths as the variable and target actions read them: slash, colon and dot forms and their
// mixtures, through clips and through objects, the parts every clip answers, ".." past the
// root, empty parts, and targets that are not there.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// On the root: a clip "mc" holding a clip "mc" (mc.mem = "mc1", mc.mc.mem = "mc2", mc.mc.o an
// object), an object obj = {m: "o"} and a variable v = "root".
void Scene(A& a) {
  a.Str("mc").Num(1).Str("mc").Int(2).Get("_root").Str("createEmptyMovieClip").Op(kCallMethod).Op(kSetVariable);
  a.Num(1).Str("mc").Int(2).Get("mc").Str("createEmptyMovieClip").Op(kCallMethod).Op(kPop);
  a.Get("mc").Str("mem").Str("mc1").Op(kSetMember);
  a.Get("mc").Str("mc").Op(kGetMember).Str("mem").Str("mc2").Op(kSetMember);
  a.Get("mc").Str("mc").Op(kGetMember).Str("o").Int(0).Op(kInitObject).Op(kSetMember);
  a.Str("obj").Str("m").Str("o").Int(1).Op(kInitObject).Op(kSetVariable);
  a.Set("v", "root");
}

// The film's variables after the scene and the script have run on the root.
std::string PathFilm(uint8_t version, const std::function<void(A&)>& script, const std::string& read) {
  TMovieWriter w(version, Stage(100, 100), 10);
  A a;
  Scene(a);
  script(a);
  a.Op(kStop);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TSwfFilm p;
  EXPECT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  return p.GetVariable(read);
}

// typeof and text of what GetVariable(path) gives, as "type value" ("undefined" alone).
std::string Read(uint8_t version, const std::string& path) {
  return PathFilm(version, [&](A& a) {
    a.Str("/:out").Get(path).Op(kTypeOf).Op(kSetVariable);
    a.Get("/:out").Str("undefined").Op(kEquals2).If("done");
    a.Str("/:out").Get("/:out").Str(" ").Op(kAdd2).Get(path).Op(kAdd2).Op(kSetVariable);
    a.Label("done");
  }, "out");
}

TEST(SwfPathTest, VariablePathsReadWhatTheyName) {
  const struct {
    const char* path;
    const char* is;
  } cases[] = {
      {"v", "string root"},
      {"_root.v", "string root"},
      {"_level0.v", "string root"},
      {"this.v", "string root"},
      // The names every clip answers hold anywhere in a path through clips; a level is
      // named only where the path starts.
      {"this._root.v", "string root"},
      {"this._root._level0.v", "undefined"},
      {"_level0.mc._root.v", "string root"},
      {"mc._root.v", "string root"},
      {"mc.mc._parent._parent.v", "string root"},
      {"/:v", "string root"},
      {":v", "string root"},
      // Through an object: the part before a colon may name any object.
      {"obj:m", "string o"},
      {"obj.m", "string o"},
      {"obj/:m", "string o"},
      {"obj::m", "string o"},
      {"obj..m", "string o"},
      {"::obj:m", "string o"},
      {"::obj::m", "string o"},
      {"::obj.m", "string o"},
      // A slash path without a variable names a clip.
      {"/mc/mc", "movieclip _level0.mc.mc"},
      {"/mc/mc/", "movieclip _level0.mc.mc"},
      {"mc/mc", "movieclip _level0.mc.mc"},
      {"mc.mc", "movieclip _level0.mc.mc"},
      {"/mc/mc:mem", "string mc2"},
      {"mc/mc:mem", "string mc2"},
      {"/mc/mc/..:mem", "string mc1"},
      {"/mc/mc/../mc:mem", "string mc2"},
      {"mc.mc.mem", "string mc2"},
      // What names nothing.
      {"/mc/mc:", "undefined"},
      {"/mc/mc/:", "undefined"},
      {"/mc/mc/mem", "undefined"},
      {"/mc/mc/o", "undefined"},
      {"/nothing", "undefined"},
      {"../:v", "undefined"},
      {"...:v", "undefined"},
      {"...:mc", "undefined"},
      {"obj:::m", "undefined"},
      {"obj::::m", "undefined"},
      {"mc//mc:mem", "undefined"},
      {"obj..x.m", "undefined"},
      // An object has no _root, this or levels of its own; a level is no clip's variable.
      {"obj._root.v", "undefined"},
      {"obj.this.m", "undefined"},
      {"mc._level0", "undefined"},
      {"nothing:v", "undefined"},
  };
  for (const uint8_t version : {6, 7, 8}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.path);
      SCOPED_TRACE(static_cast<int>(version));
      EXPECT_EQ(Read(version, k.path), k.is);
    }
  }
}

// Names are in any case before Flash 7: "this" and the clip's own names too.
TEST(SwfPathTest, PartsTakeTheirCaseFromTheVersion) {
  const struct {
    uint8_t version;
    const char* path;
    const char* is;
  } cases[] = {
      {6, "THIS.v", "string root"},
      {6, "_ROOT.mc.MEM", "string mc1"},
      {6, "MC/MC:mem", "string mc2"},
      {7, "THIS.v", "undefined"},
      {8, "mc.MEM", "undefined"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    SCOPED_TRACE(static_cast<int>(k.version));
    EXPECT_EQ(Read(k.version, k.path), k.is);
  }
}

TEST(SwfPathTest, VariablePathsSetWhatTheyName) {
  const struct {
    const char* path;   // set to "w"
    const char* read;   // then read as a plain path
    const char* is;
  } cases[] = {
      {"obj:m2", "obj.m2", "w"},
      {"obj::m2", "obj.m2", "w"},
      {"obj.m2", "obj.m2", "w"},
      {"/mc/mc:m2", "mc.mc.m2", "w"},
      {"mc.mc.m2", "mc.mc.m2", "w"},
      {"/:m2", "m2", "w"},
      // A broken or unknown holder takes nothing, and no variable of that name is made.
      {"obj:::m2", "obj.m2", ""},
      {"obj:::m2", "_root.obj:::m2", ""},
      {"../:m2", "m2", ""},
      {"../m2", "m2", ""},
      {"nothing:m2", "nothing:m2", ""},
      {"/mc/mc:", "mc.mc.", ""},
      // A slash path without a variable is a plain name, read back as written.
      {"nothing/m2", "nothing/m2", "w"},
  };
  for (const uint8_t version : {6, 8}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.path);
      SCOPED_TRACE(static_cast<int>(version));
      const std::string got = PathFilm(version, [&](A& a) {
        a.Set(k.path, "w");
        a.Str("/:out").Get(k.read).Op(kSetVariable);
      }, "out");
      EXPECT_EQ(got, k.is);
    }
  }
}

// tellTarget to a path: the clip it names; to one that is not there, none: names are still the
// timeline's (_target reads its own) and getProperty("", _target) reads undefined.
TEST(SwfPathTest, TargetsFollowThePathRules) {
  const struct {
    const char* target;
    const char* is;  // _target, then getProperty("", 11)'s type
  } cases[] = {
      {"mc", "/mc string"},
      {"/mc/mc", "/mc/mc string"},
      {"mc/mc/", "/mc/mc string"},
      {"_root.mc.mc", "/mc/mc string"},
      {"mc:mc", "/mc/mc string"},
      {"/", "/ string"},
      {"...:mc", "/ undefined"},
      {"../mc", "/ undefined"},
      {"nothing", "/ undefined"},
      {"obj", "/ undefined"},
  };
  for (const uint8_t version : {6, 8}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.target);
      SCOPED_TRACE(static_cast<int>(version));
      std::vector<uint8_t> name(k.target, k.target + std::strlen(k.target) + 1);
      const std::string got = PathFilm(version, [&](A& a) {
        a.OpWith(0x8B, name);
        a.Str("/:out").Get("_target").Str(" ").Op(kAdd2).Str("").Int(11).Op(kGetProperty).Op(kTypeOf).Op(kAdd2);
        a.Op(kSetVariable);
        a.OpWith(0x8B, {0});
      }, "out");
      EXPECT_EQ(got, k.is);
    }
  }
}

}  // namespace
}  // namespace zel::swftest
