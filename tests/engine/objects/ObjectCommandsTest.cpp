// Object commands through the engine's own set-up: the routing by type code, the path and "tcp"
// families, the reports of unknown objects and commands, and the swap of two objects.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectFactory.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"
#include "support/EngineFolderTest.h"
#include "support/ScriptProbe.h"

namespace zel::test {
namespace {

// "未定義の命令：" and "未定義のオブジェクト："
const std::string kUnknownCommand = "\x96\xa2\x92\xe8\x8b`\x82\xcc\x96\xbd\x97\xdf\x81""F";
const std::string kUnknownObject =
    "\x96\xa2\x92\xe8\x8b`\x82\xcc\x83I\x83u\x83W\x83""F\x83N\x83g\x81""F";
// "オブジェクトのスワップに失敗しました:"
const std::string kSwapFailed =
    "\x83I\x83u\x83W\x83""F\x83N\x83g\x82\xcc\x83X\x83\x8f\x83""b\x83v\x82\xc9\x8e\xb8\x94s\x82"
    "\xb5\x82\xdc\x82\xb5\x82\xbd:";

// Fixture with two script threads, where system_ takes game_ as its parent for the
// UseParentObjects tests.
class ObjectCommandsTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 64;
    CurrentSystemData.ScreenHeight = 48;
    ASSERT_TRUE(game_.SetupScript({}, nullptr));
    // game_ is set up first and then handed to system_ as its parent.
    ASSERT_TRUE(system_.SetupScript({}, &game_));
  }
  // Runs each line, as the line loop does.
  static void Run(TZelScript& thread, std::initializer_list<const char*> lines) {
    for (const char* line : lines) thread.ExecuteLine(line);
  }
  static TReturnValue Value(TZelScript& t, const std::string& expression) {
    return QuietValue(t, expression);
  }
  // Each log line ends with a newline, so an empty log gives "" and a failed comparison prints
  // every line.
  static std::string Errors() {
    std::string s;
    for (const auto& l : ErrorLines()) s += l + "\n";
    return s;
  }
  // dynamic_cast yields null when the named object is not a T, so callers check before use.
  template <class T>
  T* Object(TZelScript& t, const std::string& variable) {
    return dynamic_cast<T*>(t.ObjectManager->Find(Value(t, variable).Text));
  }

  TZelScript game_{"GameThread"};
  TZelScript system_{"SystemThread"};
};

TEST_F(ObjectCommandsTest, PathCommandsReachTheThreadsSearchFolders) {
  // "bg" gains a trailing backslash, "se\" keeps its single one, and "BG" adds nothing, so the
  // list ends as {"bg\", "se\"}.
  Run(game_, {"\\scp,path", "\\a,\"bg\"", "\\a,\"se\\\"", "\\a,\"BG\"", "\\lk,1", "\\?lk"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(game_.Paths->Items(), (std::vector<std::string>{"bg\\", "se\\"}));
  EXPECT_EQ(Value(game_, "ResultInt[0]").Number, 1);

  // \d,"Se" removes "se\" even though the case differs; a \lk of 2 then reads back as 0.
  Run(game_, {"\\d,\"Se\"", "\\lk,2", "\\?lk"});
  EXPECT_EQ(game_.Paths->Items(), (std::vector<std::string>{"bg\\"}));
  EXPECT_EQ(Value(game_, "ResultInt[0]").Number, 0);

  Run(game_, {"\\lk,1", "\\I"});
  EXPECT_EQ(game_.Paths->Count(), 0);
  EXPECT_EQ(game_.Paths->PathFlag, 0) << "clearing the folders clears the flag";
  EXPECT_EQ(Errors(), "");
}

TEST_F(ObjectCommandsTest, WithParentObjectsTheParentsPathsAreAddressed) {
  // With parent objects on, the path object named in the system thread is the game thread's. The
  // folder therefore lands there, and system_ keeps none.
  system_.Status.UseParentObjects = 1;
  Run(system_, {"\\scp,path", "\\a,\"menu\""});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(game_.Paths->Items(), (std::vector<std::string>{"menu\\"}));
  EXPECT_EQ(system_.Paths->Count(), 0);
}

TEST_F(ObjectCommandsTest, TcpTakesEveryCommand) {
  // The tcp object takes unknown and long command names without writing to the error log.
  Run(game_, {"\\scp,tcp", "\\open,\"host\",80", "\\zz", "\\longname,1"});
  EXPECT_EQ(Errors(), "");
}

TEST_F(ObjectCommandsTest, UnknownCommandsNameTheObjectsOwnTag) {
  struct Case {
    const char* declaration;
    const char* tag;
  };
  const Case cases[] = {{"\\gvar,list,Obj", "list"}, {"\\gvar,file,Obj", "file"},
                        {"\\gvar,img,Obj", "img"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // Each round resets the script and clears the log so lines[0] comes from this round's command.
    game_.ResetScript();
    ClearErrorLog();
    ErrorFlag = 0;
    Run(game_, {c.declaration, "\\scp,Obj,path", "\\nosuch,1"});
    const std::string name = Value(game_, "Obj").Text;
    ASSERT_FALSE(name.empty());
    // Both scope objects receive the command, each reporting it with its own tag.
    const auto& lines = ErrorLines();
    ASSERT_GE(lines.size(), 2u) << Errors();
    // For the list round the line reads "[ERROR]:", then the unknown-command text, the generated
    // name, "(list)" and ".\nosuch,1".
    EXPECT_EQ(lines[0], "[ERROR]:" + kUnknownCommand + name + "(" + c.tag + ").\\nosuch,1");
    EXPECT_EQ(lines[1], "[ERROR]:" + kUnknownCommand + Value(game_, "path").Text +
                            "(path).\\nosuch,1");
  }
}

TEST_F(ObjectCommandsTest, AMissingScopeObjectIsReportedAndTheNextIsServed) {
  // The quoted name "gone" matches no object. It is logged by name, and the path object after it
  // still receives \a.
  Run(game_, {"\\scp,\"gone\",path", "\\a,\"bg\""});
  ASSERT_FALSE(ErrorLines().empty());
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:" + kUnknownObject + "gone");
  EXPECT_EQ(game_.Paths->Items(), (std::vector<std::string>{"bg\\"}));
}

TEST_F(ObjectCommandsTest, LibraryObjectsAreNamedByTheirRegisteredName) {
  // A library object reports the name it was registered under, not a built-in tag.
  TZelObjectDataDLLObject object("x", nullptr, "movie2");
  EXPECT_EQ(ObjectTypeTag(object), "movie2");
  TZelObjectDataPath path("p");
  EXPECT_EQ(ObjectTypeTag(path), "path");
}

TEST_F(ObjectCommandsTest, SwapExchangesListsAndFiles) {
  Run(game_, {"\\gvar,list,A,B", "\\gvar,file,F,G", "\\gvar,img,I"});
  ASSERT_EQ(Errors(), "");
  auto* a = Object<TZelObjectDataStringList>(game_, "A");
  auto* b = Object<TZelObjectDataStringList>(game_, "B");
  ASSERT_TRUE(a && b);
  a->List.Add("one");
  a->List.Add("two");
  b->List.Add("three");
  // A now holds B's one line and B holds A's two, each ending in CRLF as Text() gives them.
  Run(game_, {"\\swap,A,B"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(a->List.Text(), "three\r\n");
  EXPECT_EQ(b->List.Text(), "one\r\ntwo\r\n");
  // The names stay where they were: only the contents moved.
  EXPECT_EQ(game_.ObjectManager->Find(Value(game_, "A").Text), a);

  // F loads this file before the swap, so the swap can be seen moving its name and values to G.
  std::ofstream(dir_ / "values.txt") << "key=7\r\n";
  auto* f = Object<TZelObjectDataFile>(game_, "F");
  auto* g = Object<TZelObjectDataFile>(game_, "G");
  ASSERT_TRUE(f && g);
  ASSERT_TRUE(f->File.LoadFile("values.txt"));
  Run(game_, {"\\swap,F,G"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(f->File.FileName(), "");
  EXPECT_EQ(g->File.FileName(), "values.txt");
  EXPECT_EQ(g->File.GetValue("key"), "7");

  // Different kinds, or one object with itself: the swap fails with its message.
  for (const char* line : {"\\swap,A,F", "\\swap,A,A", "\\swap,I,I"}) {
    SCOPED_TRACE(line);
    ClearErrorLog();
    ErrorFlag = 0;
    game_.ExecuteLine(line);
    ASSERT_FALSE(ErrorLines().empty());
    // substr(6) strips "\swap," and the two one-letter names are joined by a slash, so "\swap,A,F"
    // expects "A/F".
    const std::string args = std::string(line).substr(6);
    EXPECT_EQ(ErrorLines()[0],
              "[ERROR]:" + kSwapFailed + args.substr(0, 1) + "/" + args.substr(2, 1));
  }
  // None of the failed swaps touched A's list.
  EXPECT_EQ(a->List.Text(), "three\r\n");
}

// Images, text windows, buttons, their system kinds and scroll bars swap their whole scene part:
// afterwards each name shows what the other showed, and keeps its own camera.
TEST_F(ObjectCommandsTest, SwapExchangesTheScenePartsOfEveryVisualKind) {
  // Each kind gets its own pair of names, so objects from earlier rounds do not clash.
  for (const std::string type : {"img", "msg", "btn", "simg", "sbtn", "bar"}) {
    SCOPED_TRACE(type);
    ClearErrorLog();
    ErrorFlag = 0;
    const std::string a = "Swap" + type + "A", b = "Swap" + type + "B";
    game_.ExecuteLine("\\gvar," + type + "," + a + "," + b);
    game_.ExecuteLine("\\scp," + a);
    game_.ExecuteLine("\\p,11,12,1");
    game_.ExecuteLine("\\scp," + b);
    game_.ExecuteLine("\\p,21,22,2");
    ASSERT_EQ(Errors(), "");
    TZelObjectDataCustom* first = game_.ObjectManager->Find(Value(game_, a).Text);
    ASSERT_NE(first, nullptr);
    first->Camera.X = 5.0f;
    game_.ExecuteLine("\\swap," + a + "," + b);
    EXPECT_EQ(Errors(), "");
    // A now reports B's position 21, 22, and B reports A's 11, 12.
    for (const auto& [name, x, y] : {std::tuple{a, 21, 22}, std::tuple{b, 11, 12}}) {
      game_.ExecuteLine("\\scp," + name);
      game_.ExecuteLine("\\?p");
      EXPECT_EQ(Value(game_, "ResultInt[0]").Number, x) << name;
      EXPECT_EQ(Value(game_, "ResultInt[1]").Number, y) << name;
    }
    TZelObjectDataCustom* named = game_.ObjectManager->Find(Value(game_, a).Text);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Camera.X, 5.0f);
    EXPECT_EQ(game_.ObjectManager->Find(Value(game_, b).Text)->Camera.X, 0.0f);
  }
  // Another kind still fails.
  ClearErrorLog();
  // The failure message joins the two full names with a slash.
  game_.ExecuteLine("\\swap,SwapimgA,SwapmsgA");
  ASSERT_FALSE(ErrorLines().empty());
  EXPECT_EQ(ErrorLines()[0], "[ERROR]:" + kSwapFailed + "SwapimgA/SwapmsgA");
}

// "\bsv" under UseParentObjects sets the weights of the parent, whose objects they weigh.
TEST_F(ObjectCommandsTest, NavigationWeightsGoToTheObjectsThread) {
  system_.Status.UseParentObjects = 1;
  // The system thread's own weights are recorded first to show that they stay untouched.
  const int32_t along = system_.Status.NavigationAlong, across = system_.Status.NavigationAcross;
  Run(system_, {"\\scp,inp", "\\bsv,3,70", "\\?bsv"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(game_.Status.NavigationAlong, 3);
  EXPECT_EQ(game_.Status.NavigationAcross, 70);
  EXPECT_EQ(system_.Status.NavigationAlong, along);
  EXPECT_EQ(system_.Status.NavigationAcross, across);
  // The query reads the parent's weights, but its answer still lands in the issuing thread's
  // ResultInt.
  EXPECT_EQ(Value(system_, "ResultInt[0]").Number, 3);
  EXPECT_EQ(Value(system_, "ResultInt[1]").Number, 70);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// Records the masks the scene hands an object.
class TProbeObject : public TZelObjectDataCustom {
 public:
  // Every probe passes the same fixed 6 and differs only in kind, so what the scene serves can
  // depend on kind alone.
  TProbeObject(std::string_view name, uint8_t kind) : TZelObjectDataCustom(name, 6, kind) {}
  // Each call appends its mask, so a one-entry list proves exactly one call in the pass.
  void Update(int32_t mask, int32_t) override { updates.push_back(mask); }
  void Draw(TARGB8888CellDraw*, int32_t mask) override { draws.push_back(mask); }
  std::vector<int32_t> updates, draws;
};

TEST_F(ObjectCommandsTest, TheSceneHandsTheThreadsMasksToTheKindsItServes) {
  struct Probe {
    const char* name;
    uint8_t kind;
    bool served, servedInView;
  };
  // Plain objects get neither call. Images and movies get both in either mode. The system button
  // is drawn in both modes but updated only in normal mode.
  const Probe probes[] = {{"plain", kindPlain, false, false},
                          {"image", kindImage, true, true},
                          {"sysbutton", kindSysButton, true, false},
                          {"movie", kindMovie, true, true}};
  std::vector<TProbeObject*> objects;
  for (const Probe& p : probes) {
    auto object = std::make_unique<TProbeObject>(p.name, p.kind);
    objects.push_back(object.get());
    ASSERT_TRUE(game_.ObjectManager->Add(std::move(object)));
  }
  // The masks 0x15 and 0x2A share no bits, so each record shows which one reached Update and which
  // reached Draw.
  game_.Status.HitMask = 0x15;
  game_.Status.DrawMask = 0x2A;
  game_.Status.LockMask = 0;  // the locks would cancel view mode
  for (const uint8_t mode : {pmNormal, pmView}) {
    SCOPED_TRACE(int(mode));
    // Records are cleared for each mode so the second pass sees only its own calls.
    for (TProbeObject* o : objects) o->updates.clear(), o->draws.clear();
    game_.Status.PlayMode = mode;
    game_.StepFrame(16, 1, 1);
    game_.Redraw(false, true, 0xFFFF);
    for (size_t i = 0; i < objects.size(); ++i) {
      SCOPED_TRACE(probes[i].name);
      const bool served = mode == pmView ? probes[i].servedInView : probes[i].served;
      // The draw check uses probes[i].served in both modes, so view mode changes only which
      // objects are updated.
      EXPECT_EQ(objects[i]->updates, served ? std::vector<int32_t>{0x15} : std::vector<int32_t>{});
      EXPECT_EQ(objects[i]->draws, probes[i].served ? std::vector<int32_t>{0x2A}
                                                    : std::vector<int32_t>{});
    }
  }
}

}  // namespace
}  // namespace zel::test
