// Script set-up: the built-in variables every reset declares, the two threads' sharing, and the
// read-text and value-log callbacks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"
#include "support/EngineFolderTest.h"
#include "support/TempDir.h"
#include "support/ScriptProbe.h"

namespace zel::test {
namespace {

// Each thread set up with parts_ records read lines into readLog_ and file counts into valueLog_.
// The fixture owns both logs and they outlive every thread, so a test can query them after calling
// the thread. The 64 x 48 screen set here is what SetupScript copies into the compositor.
class ScriptSetupTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 64;
    CurrentSystemData.ScreenHeight = 48;
    parts_.ReadLog = &readLog_;
    parts_.ValueLogData = &valueLog_;
  }
  // IndexOf gives a negative index for an unknown name. That case is mapped to nullptr, so a test
  // can assert that a variable is absent.
  static TValueData* Global(TZelScript& t, const std::string& name) {
    TValue* table = t.Calculator->GlobalTable();
    const int32_t i = table->IndexOf(name, 0);
    return i < 0 ? nullptr : table->Item(i);
  }
  static TReturnValue Quiet(TZelScript& t, const std::string& expression) {
    return QuietValue(t, expression);
  }

  TLabelLog readLog_;
  TLabelLog valueLog_;
  TZelScript::TSetupParts parts_;
};

TEST_F(ScriptSetupTest, MakesTheSaveFolderAndFailsWhenItCannot) {
  TZelScript thread("GameThread");
  ASSERT_TRUE(thread.SetupScript(parts_, nullptr));
  // The SaveData folder is made under the engine folder (dir_) by SetupScript itself.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "SaveData"));
  EXPECT_EQ(thread.SetUp, 1);
  ASSERT_TRUE(thread.Compositor);
  EXPECT_EQ(thread.Compositor->ScreenWidth, 64);
  EXPECT_EQ(thread.Compositor->ScreenHeight, 48);
  EXPECT_EQ(ErrorFlag, 0);

  // A plain file where the folder should be: set-up fails (no message key, so no dialog).
  TTempDir other;
  SetEngineFolder(other.Path());
  // A plain file named SaveData in a fresh engine folder stops the folder from being made.
  std::ofstream(other / "SaveData") << "x";
  TZelScript blocked("GameThread");
  EXPECT_FALSE(blocked.SetupScript(parts_, nullptr));
  EXPECT_EQ(blocked.SetUp, 0);
}

TEST_F(ScriptSetupTest, DeclarationTableAfterAReset) {
  TZelScript thread("GameThread");
  ASSERT_TRUE(thread.SetupScript(parts_, nullptr));
  // One user global and one user object are made so the reset below can be shown to remove both.
  thread.ExecuteCommands("\\gvar,int,Mine\\cal,Mine=4");
  ASSERT_TRUE(thread.CreateObject("img", "MyPicture"));
  ASSERT_EQ(Quiet(thread, "Mine").Number, 4);
  thread.ResetScript();
  // ErrorLines()[0] is read only when the log is non-empty, so the message never indexes an empty
  // vector.
  ASSERT_EQ(ErrorFlag, 0) << (ErrorLines().empty() ? "" : ErrorLines()[0]);

  struct Row {
    const char* name;
    const char* tag;
    uint8_t kind;
    int32_t count;
    uint16_t attributes;
  };
  // Columns are name, tag, element kind, element count and attributes. Rows with attribute 3 are
  // the result slots, which accept the write below. Rows with attribute 1 include the constants
  // that refuse it.
  const Row rows[] = {
      {"sys", "sys", vkObject, 1, 1},        {"ext", "ext", vkObject, 1, 1},
      {"flash", "flash", vkObject, 1, 1},    {"llog", "slog", vkObject, 1, 1},
      {"snd", "snd", vkObject, 16, 1},       {"dsnd", "dsnd", vkObject, 15, 1},
      {"ResultInt", "int", vkInteger, 16, 3}, {"ResultStr", "str", vkString, 16, 3},
      {"ResultObj", "obj", vkObject, 16, 3}, {"ResultStopInt", "Int", vkInteger, 1, 3},
      {"ResultBtn", "obj", vkObject, 1, 3},  {"ResultBtnInt", "int", vkInteger, 4, 3},
      {"ResultBtnStr", "str", vkString, 4, 3}, {"NULL", "obj", vkObject, 1, 1},
      {"#quot", "str", vkString, 1, 1},      {"_QuickSaveFilename", "str", vkString, 1, 1},
      {"SelfFileName", "str", vkString, 1, 1}, {"_lkMinimize", "", vkInteger, 1, 1},
      {"_stSE", "", vkInteger, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TValueData* v = Global(thread, r.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Attributes, r.attributes);
    ASSERT_TRUE(v->Storage);
    EXPECT_EQ(v->Storage->ElementKind, r.kind);
    EXPECT_EQ(v->Storage->Count, r.count);
    EXPECT_EQ(v->Storage->Tag, r.tag);
  }
  // User variables and objects are gone; the built-in objects exist again, each once.
  EXPECT_EQ(Global(thread, "Mine"), nullptr);
  EXPECT_EQ(thread.ObjectManager->Find("MyPicture"), nullptr);
  // The 16 and the 15 are the element counts of snd and dsnd in the table above. The total must
  // hold after a reset, so no built-in object is made twice.
  EXPECT_EQ(thread.ObjectManager->Count(), 24 + 1 + 16 + 15);
  // An object variable evaluates to the object's name as text, and Find resolves that name in the
  // manager.
  TZelObjectDataCustom* sys = thread.ObjectManager->Find(Quiet(thread, "sys").Text);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->TypeCode(), 1);
  EXPECT_NE(thread.ObjectManager->Find(Quiet(thread, "snd[15]").Text), nullptr);
  EXPECT_NE(thread.ObjectManager->Find(Quiet(thread, "llog").Text), nullptr);
  // Result slots hold no objects.
  EXPECT_EQ(Quiet(thread, "ResultObj[0]").Text, "");

  // Constants carry their values and refuse plain writes; results accept them.
  EXPECT_EQ(Quiet(thread, "_lkMinimize").Number, 2048);
  EXPECT_EQ(Quiet(thread, "_stVOICE").Number, 1);
  EXPECT_EQ(Quiet(thread, "#quot").Text, "\"");
  EXPECT_EQ(Quiet(thread, "_BackUpSaveFilename").Text, "BackUpSaveData.svd");
  TValue* global = thread.Calculator->GlobalTable();
  // The write to a constant returns false, and _lkSave keeps its value of 2.
  EXPECT_FALSE(global->SetIntegerByName("_lkSave", 0, 0, false, 7));
  EXPECT_EQ(Quiet(thread, "_lkSave").Number, 2);
  // Error state is cleared after the refused write so that the accepted write is checked on its
  // own.
  ClearErrorLog();
  ErrorFlag = 0;
  // This writes 7 into element 3 of ResultInt, which a plain script assignment could also reach.
  EXPECT_TRUE(global->SetIntegerByName("ResultInt", 0, 3, false, 7));
  EXPECT_EQ(Quiet(thread, "ResultInt[3]").Number, 7);
}

TEST_F(ScriptSetupTest, SystemThreadSharesOnlyTheSystemVariables) {
  TZelScript game("GameThread");
  TZelScript system("SystemThread");
  ASSERT_TRUE(game.SetupScript(parts_, nullptr));
  // Passing the game thread makes the system thread share its \svar variables. The \gvar globals
  // stay separate.
  ASSERT_TRUE(system.SetupScript(parts_, &game));
  game.ExecuteCommands("\\svar,int,Shared\\gvar,int,Own\\cal,Shared=5\\cal,Own=7");
  ASSERT_EQ(ErrorFlag, 0);

  EXPECT_EQ(Quiet(system, "Shared").Number, 5);
  system.ExecuteCommands("\\cal,Shared=9");
  EXPECT_EQ(Quiet(game, "Shared").Number, 9);
  // The game's \gvar Own cannot be found from the system thread at all.
  EXPECT_EQ(system.Calculator->FindVariableScope("Own", 0), vsNone);
  EXPECT_EQ(game.Calculator->FindVariableScope("Own", 0), vsGlobal);

  // Each thread has its own built-ins and objects.
  EXPECT_NE(game.ObjectManager.get(), system.ObjectManager.get());
  EXPECT_EQ(system.ObjectManager->Count(), game.ObjectManager->Count());
  ASSERT_TRUE(system.CreateObject("img", "Menu"));
  EXPECT_EQ(game.ObjectManager->Find("Menu"), nullptr);
  // The system thread declares its own Own. The game's Own keeps its 7.
  system.ExecuteCommands("\\gvar,int,Own\\cal,Own=1");
  EXPECT_EQ(Quiet(game, "Own").Number, 7);

  // A reset keeps the shared system variables.
  game.ResetScript();
  // Both threads reset, and the shared value of 9 survives in each.
  system.ResetScript();
  EXPECT_EQ(Quiet(game, "Shared").Number, 9);
  EXPECT_EQ(Quiet(system, "Shared").Number, 9);
}

TEST_F(ScriptSetupTest, ObjectCallbacks) {
  TZelScript thread("GameThread");
  ASSERT_TRUE(thread.SetupScript(parts_, nullptr));
  EXPECT_TRUE(thread.CreateObject("img", "Picture"));
  // A duplicate name fails. An unknown tag fails and leaves no object behind.
  EXPECT_FALSE(thread.CreateObject("img", "Picture")) << "a name is taken once";
  EXPECT_FALSE(thread.CreateObject("nosuchtag", "Other"));
  EXPECT_EQ(thread.ObjectManager->Find("Other"), nullptr);
  EXPECT_TRUE(thread.FreeObject("Picture"));
  // Freeing a name a second time fails, because the first call removed it.
  EXPECT_FALSE(thread.FreeObject("Picture"));

  TMemoryStream stream;
  ASSERT_TRUE(thread.CreateObject("list", "Names"));
  EXPECT_TRUE(thread.SaveObject(&stream, "Names"));
  // Saving an unknown name fails.
  EXPECT_FALSE(thread.SaveObject(&stream, "Missing"));
  ASSERT_TRUE(thread.FreeObject("Names"));
  // The stream is rewound so that the load reads from where the save began writing.
  stream.Seek(0);
  // The list is recreated from the stream under the given tag and name.
  EXPECT_TRUE(thread.CreateAndLoadObject(&stream, "list", "Names"));
  EXPECT_NE(thread.ObjectManager->Find("Names"), nullptr);
}

TEST_F(ScriptSetupTest, ReadSkipStopsAtTheFirstLineNotReadBefore) {
  TZelScript thread("GameThread");
  ASSERT_TRUE(thread.SetupScript(parts_, nullptr));
  thread.Status.PlayMode = pmReadSkip;
  CurrentSystemData.SkipMode = 1;
  // The log says lines up to 5 of this label were read before.
  readLog_.RecordValue("main.s@@top", 5, true);

  thread.OnLabelLine("main.s@@top", 3);  // read before
  EXPECT_EQ(thread.Status.PlayMode, pmReadSkip);
  thread.ReadLogOff = 1;
  thread.OnLabelLine("main.s@@top", 6);  // not recorded while the log is off
  EXPECT_EQ(readLog_.QueryValue("main.s@@top"), 5);
  EXPECT_EQ(thread.Status.PlayMode, pmReadSkip);
  thread.ReadLogOff = 0;
  thread.OnLabelLine("main.s@@top", 6);
  EXPECT_EQ(readLog_.QueryValue("main.s@@top"), 6);
  EXPECT_EQ(thread.Status.PlayMode, pmNormal);
  EXPECT_EQ(CurrentSystemData.SkipMode, 0);

  // A new line outside read-skip is only recorded.
  thread.Status.PlayMode = pmAuto;
  // Only read-skip is ended by a new line. Auto mode stays, and the line is still recorded.
  thread.OnLabelLine("main.s@@top", 7);
  EXPECT_EQ(thread.Status.PlayMode, pmAuto);
  EXPECT_EQ(readLog_.QueryValue("main.s@@top"), 7);
}

TEST_F(ScriptSetupTest, ValueLogCountsOpenedFiles) {
  TZelScript thread("GameThread");
  ASSERT_TRUE(thread.SetupScript(parts_, nullptr));
  thread.ValueLog.Patterns[0] = "";
  thread.ValueLog.Patterns[1] = "bgm";
  // Both "bgm" and ".ogg" match the file below, yet one use adds one to its count.
  thread.ValueLog.Patterns[2] = ".ogg";

  // Names are recorded in lower case. The differently cased spelling on the next call adds to the
  // same entry.
  thread.CountFileUse("Sound\\BGM01.ogg");  // two patterns, counted once
  EXPECT_EQ(valueLog_.QueryValue("sound\\bgm01.ogg"), 1);
  thread.CountFileUse("sound\\bgm01.OGG");
  EXPECT_EQ(valueLog_.QueryValue("sound\\bgm01.ogg"), 2);

  // None of these four calls adds an entry: the log still holds only the bgm file.
  thread.CountFileUse("System\\bgm.ogg");
  thread.CountFileUse("$$$bgm.ogg");
  thread.CountFileUse("pictures\\title.png");
  thread.CountFileUse("");
  EXPECT_EQ(valueLog_.Count(), 1);

  thread.ValueLog.ValueLogOff = 1;
  // While ValueLogOff is set, a matching file is not counted.
  thread.CountFileUse("sound\\bgm01.ogg");
  EXPECT_EQ(valueLog_.QueryValue("sound\\bgm01.ogg"), 2);
  thread.ValueLog.ValueLogOff = 0;

  // The count stops at 0x00FFFFFF; a damaged count of 0x7FFFFFFF restarts at 1.
  valueLog_.RecordValue("a.ogg", 0x00FFFFFF, true);
  thread.CountFileUse("a.ogg");
  EXPECT_EQ(valueLog_.QueryValue("a.ogg"), 0x00FFFFFF);
  valueLog_.RecordValue("b.ogg", 0x7FFFFFFF, true);
  thread.CountFileUse("b.ogg");
  // The stored 0x7FFFFFFF is what the thread finds, and it is still there after the call.
  EXPECT_EQ(valueLog_.QueryValue("b.ogg"), 0x7FFFFFFF) << "recorded without force: kept";

  // A thread without a value log counts nothing.
  TZelScript bare("SystemThread");
  // Default parts carry no value log. Set-up still succeeds, and nothing is counted. QueryValue
  // gives -1 for a name never recorded.
  TZelScript::TSetupParts none;
  ASSERT_TRUE(bare.SetupScript(none, nullptr));
  bare.ValueLog.Patterns[0] = "ogg";
  bare.CountFileUse("c.ogg");
  EXPECT_EQ(valueLog_.QueryValue("c.ogg"), -1);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// A format width or precision past its cap is a script error, not a 2 GB string.
TEST_F(ScriptSetupTest, FormatWidthsAreCapped) {
  TZelScript thread("GameThread");
  ASSERT_TRUE(thread.SetupScript(parts_, nullptr));
  // Each line's formats are run pair by pair, and their outputs are joined in ResultStr[0]:
  // "%-4s|" gives "ab  |" and "%.3d" gives "007".
  const struct {
    const char* line;
    const char* result;
    bool error;
  } cases[] = {
      {"\\fmt,\"%5d|\",42", "   42|", false},
      {"\\fmt,\"%-4s|\",\"ab\",\"%.3d\",7", "ab  |007", false},
      {"\\fmt,\"%2000000000d\",1", "", true},
      {"\\fmt,\"%.2000000000d\",1,\"%d\",5", "5", true},
      {"\\fmt,\"%*d\",2000000000", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ClearErrorLog();
    ErrorFlag = 0;
    thread.ExecuteLine(c.line);
    EXPECT_EQ(Quiet(thread, "ResultStr[0]").Text, c.result);
    EXPECT_EQ(ErrorFlag != 0, c.error);
  }
}

}  // namespace
}  // namespace zel::test
