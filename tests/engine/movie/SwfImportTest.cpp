// Films that take characters other films export (ImportAssets, ImportAssets2), through the Flash
// control's file access and the real player.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/SwfFilmFixtures.h"
#include "engine/shell/ErrorLog.h"
#include "support/TempDir.h"
#include "tools/SwfActionAsm.h"
#include "tools/SwfPictureWriter.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

Bytes ImportTag(bool two, const std::string& url, uint16_t id, const std::string& name) {
  TBitWriter b;
  b.String(url);
  if (two) {
    b.U8(1);
    b.U8(0);
  }
  b.U16(1);
  b.U16(id);
  b.String(name);
  return b.Take();
}

Bytes ExportTag(uint16_t id, const std::string& name) {
  TBitWriter b;
  b.U16(1);
  b.U16(id);
  b.String(name);
  return b.Take();
}

// A SWF 6 library exporting "thing": a sprite (id 1) whose action reaches the root of whatever
// film shows it, placing its own sprite (id 5, which initialises) named "kid". The importer defines a shape under 5,
// so the kid is a sprite only when the library's own dictionary places it. A film named in
// `imports` is imported first (to make cycles).
Bytes Library(const std::string& imports = "") {
  TMovieWriter w(6, Stage(40, 40), 10);
  if (!imports.empty()) w.Tag(57, ImportTag(false, imports, 9, "thing"));
  TTagList kid;
  kid.Tag(12, A().Set("kidRan", "1").Finish());
  kid.ShowFrame();
  w.Tag(39, DefineSprite(5, 1, kid.Finish()));
  TTagList body;
  TPlace p = PlaceAt(1, 5);
  p.Name = "kid";
  body.Tag(26, PlaceObject2(p));
  A a;
  a.Str("_root").Op(kGetVariable).Str("fromLib").Str("yes").Op(kSetMember);
  a.Str("u").Str("").Get("nothing").Op(kAdd2).Op(kSetVariable);  // "" below Flash 7
  body.Tag(12, a.Finish());
  body.ShowFrame();
  w.Tag(39, DefineSprite(1, 1, body.Finish()));
  w.Tag(56, ExportTag(1, "thing"));
  // Every sprite's initialising actions run on the importer's root, imported or not.
  Bytes init = {5, 0};
  const Bytes code = A().Set("initRan", "1").Finish();
  init.insert(init.end(), code.begin(), code.end());
  w.Tag(59, init);
  w.ShowFrame();
  return w.Finish(false);
}

// The importing film (SWF 8): imports `name` from `url` under id 7 and places it as "imp".
Bytes Importer(bool two, const std::string& url, const std::string& name) {
  TMovieWriter w(two ? 8 : 7, Stage(40, 40), 10);
  w.Tag(two ? 71 : 57, ImportTag(two, url, 7, name));
  w.Tag(2, DefineShape(1, 5, {0, 200, 0, 200}, SolidRect(0, 0, 200, 200, 0xFF0000FF)));
  TPlace p = PlaceAt(1, 7);
  p.Name = "imp";
  w.Tag(26, PlaceObject2(p));
  w.ShowFrame();
  w.ShowFrame();
  return w.Finish(false);
}

class SwfImport : public ::testing::Test {
 protected:
  SwfImport() { ClearErrorLog(); }
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream((dir_ / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  test::TTempDir dir_;
};

struct TImportCase {
  const char* what;
  bool two;          // ImportAssets2 (SWF 8) rather than ImportAssets
  const char* url;   // the film imported
  const char* name;  // the name asked for
  bool works;
  bool read;         // the film was read: its sprites initialise
  const char* said;  // what the log line says when it does not work
};

// The imported sprite runs its actions by its own film's version, sees the importer's _root and
// places its own film's characters; a missing, broken or cyclic import or an unexported name
// leaves the id undefined with one line in the log.
TEST_F(SwfImport, ImportedCharactersComeFromTheirOwnFilm) {
  const TImportCase cases[] = {
      {"ImportAssets2", true, "lib.swf", "thing", true, true, ""},
      {"ImportAssets", false, "lib.swf", "thing", true, true, ""},
      {"missing file", true, "none.swf", "thing", false, false, "none.swf"},
      {"not a film", true, "bad.swf", "thing", false, false, "bad.swf"},
      {"name not exported", true, "lib.swf", "other", false, true, "exports no \"other\""},
      {"imports itself", true, "film.swf", "thing", false, false, "import each other"},
      {"address outside", true, "http://example.com/lib.swf", "thing", false, false, "own files"},
  };
  Write("lib.swf", Library());
  Write("bad.swf", Bytes{'F', 'W', 'S', 8, 40, 0, 0, 0, 1, 2, 3});
  for (const TImportCase& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrorLog();
    Write("film.swf", Importer(c.two, c.url, c.name));
    TFlashPlayer control;
    ASSERT_TRUE(control.Open((dir_ / "film.swf").string()));
    control.Play();
    for (int i = 0; i < 3; ++i) control.Tick(100);
    EXPECT_EQ(control.GetVariable("initRan"), c.read ? "1" : "");
    if (c.works) {
      EXPECT_EQ(control.GetVariable("fromLib"), "yes");
      EXPECT_EQ(control.GetVariable("imp.u"), "");
      EXPECT_EQ(control.GetVariable("imp.kid.kidRan"), "1");
      EXPECT_TRUE(ErrorLines().empty());
    } else {
      EXPECT_EQ(control.GetVariable("fromLib"), "");
      EXPECT_EQ(control.GetVariable("imp._name"), "");
      ASSERT_EQ(ErrorLines().size(), 1u);
      EXPECT_NE(ErrorLines()[0].find(c.said), std::string::npos) << ErrorLines()[0];
    }
  }
}

// Two films importing each other: the loop is cut where it closes, and what the first film
// imports still works.
TEST_F(SwfImport, FilmsImportingEachOtherStop) {
  Write("lib.swf", Library("film.swf"));
  Write("film.swf", Importer(true, "lib.swf", "thing"));
  TFlashPlayer control;
  ASSERT_TRUE(control.Open((dir_ / "film.swf").string()));
  control.Play();
  for (int i = 0; i < 3; ++i) control.Tick(100);
  EXPECT_EQ(control.GetVariable("fromLib"), "yes");
  EXPECT_EQ(control.GetVariable("imp.kid.kidRan"), "1");
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_NE(ErrorLines()[0].find("import each other"), std::string::npos) << ErrorLines()[0];
}

// A chain of films each importing the next stops a few films deep.
TEST_F(SwfImport, NestedImportsAreBounded) {
  for (int i = 0; i < 8; ++i) Write("lib" + std::to_string(i) + ".swf", Library("lib" + std::to_string(i + 1) + ".swf"));
  Write("film.swf", Importer(true, "lib0.swf", "thing"));
  TFlashPlayer control;
  ASSERT_TRUE(control.Open((dir_ / "film.swf").string()));
  control.Play();
  for (int i = 0; i < 3; ++i) control.Tick(100);
  EXPECT_EQ(control.GetVariable("fromLib"), "yes");
  bool said = false;
  for (const std::string& line : ErrorLines()) said = said || line.find("deep") != std::string::npos;
  EXPECT_TRUE(said);
}

// An imported font sets the importer's text: a field defined with it, and one asking for it by
// name.
TEST_F(SwfImport, ImportedFontsSetTheImportersText) {
  TMovieWriter lib(6, Stage(40, 40), 10);
  lib.Tag(75, DefineFont23(4, BoxFont({'A'}, true), true));
  lib.Tag(56, ExportTag(4, "boxes"));
  lib.ShowFrame();
  Write("fonts.swf", lib.Finish(false));
  for (const char* from : {"fonts.swf", "none.swf"}) {
    SCOPED_TRACE(from);
    TMovieWriter w(8, Stage(40, 40), 10);
    w.Tag(71, ImportTag(true, from, 3, "boxes"));
    TEditText t;
    t.Bounds = {0, 4000, 0, 800};
    t.FontId = 3;
    t.FontHeight = 400;
    t.HasText = true;
    t.Text = "AAAA";
    w.Tag(37, DefineEditText(2, t));
    TPlace place = PlaceAt(1, 2);
    place.Name = "t";
    w.Tag(26, PlaceObject2(place));
    A a;
    a.Int(40).Int(200).Int(0).Int(0).Int(2).Str("u").Int(6).Get("this").Str("createTextField").Op(kCallMethod).Op(kPop);
    a.Get("u").Str("embedFonts").Bool(true).Op(kSetMember);
    a.Get("u").Str("text").Str("AA").Op(kSetMember);
    a.Int(20).Str("Boxes").Int(2).Str("TextFormat").Op(kNewObject).Int(1).Get("u").Str("setTextFormat")
        .Op(kCallMethod).Op(kPop);
    a.Str("r").Get("t").Str("textWidth").Op(kGetMember).Str(",").Op(kAdd2).Get("u").Str("textWidth")
        .Op(kGetMember).Op(kAdd2).Op(kSetVariable);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    Write("film.swf", w.Finish(false));
    TFlashPlayer control;
    ASSERT_TRUE(control.Open((dir_ / "film.swf").string()));
    control.Play();
    control.Tick(100);
    if (std::string(from) == "fonts.swf")
      EXPECT_EQ(control.GetVariable("r"), "40,20");
    else
      EXPECT_EQ(control.GetVariable("r"), "0,0");
  }
}

}  // namespace
}  // namespace zel::swftest
