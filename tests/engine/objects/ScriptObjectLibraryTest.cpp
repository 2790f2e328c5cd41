// Script-object libraries through the real controller, with the project's counter library.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/Fatal.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelScriptObjectDLL.h"
#include "engine/system/ZelSystem.h"
#include "platform/Library.h"
#include "support/ScriptProbe.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/engine/system/ControllerTestSupport.h"

namespace zel::test {
namespace {

// "未定義の命令" (undefined command)
const std::string kUndefined = "\x96\xa2\x92\xe8\x8b`\x82\xcc\x96\xbd\x97\xdf";
// "オブジェクトのスワップに失敗しました:" (the objects could not be swapped)
const std::string kSwapFailed =
    "\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xcc\x83X\x83\x8f\x83" "b\x83v\x82\xc9\x8e\xb8\x94s\x82"
    "\xb5\x82\xdc\x82\xb5\x82\xbd:";

class ScriptObjectLibraryTest : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    std::filesystem::create_directories(dir_ / "DLL");
    ASSERT_TRUE(std::filesystem::exists(GameFolder() / "DLL" / "Counter.so"))
        << "build the Counter target";
    std::filesystem::copy_file(GameFolder() / "DLL" / "Counter.so", dir_ / "DLL" / "Counter.so");
    Mount({{"StartUp.s", "@@top\r\n"}});
  }
  void Setting(int i, const std::string& library, const std::string& name) {
    CurrentSystemData.DLLObjectLibrary[static_cast<size_t>(i)] = library;
    CurrentSystemData.DLLObjectTypeName[static_cast<size_t>(i)] = name;
  }
  void Start() {
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    ASSERT_TRUE(system_->InitSystem(nullptr));
  }
  TZelScript& T() { return *system_->GameThread; }
  void Run(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) T().ExecuteLine(line);
  }
  int32_t Int(int i) { return QuietValue(T(), "ResultInt[" + std::to_string(i) + "]").Number; }
  std::string Str(int i) { return QuietValue(T(), "ResultStr[" + std::to_string(i) + "]").Text; }
};

TEST_F(ScriptObjectLibraryTest, CommandsReachTheLibraryAndResultsComeBack) {
  Setting(0, "DLL\\Counter.dll", "Counter");
  Setting(3, "DLL\\Missing.dll", "ghost");  // no file: skipped silently
  Start();
  ASSERT_EQ(system_->ObjectLibraries->Count(), 1);
  Run({"\\gvar,counter,A", "\\scp,A", "\\set,5", "\\add,3", "\\get"});
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_EQ(Int(0), 8);
  EXPECT_EQ(Str(0), "8");
  // Result 1 leaves the results as they were.
  Run({"\\add,1"});
  EXPECT_EQ(Int(0), 8);
  // Result 2 with a zero and an empty text clears them.
  T().SetResultInt("ResultInt", 0, 44);
  Run({"\\?name"});
  EXPECT_EQ(Int(0), 0);
  EXPECT_EQ(Str(0), "");
  Run({"\\name,\"Bob\"", "\\?name"});
  EXPECT_EQ(Str(0), "Bob");
  // A text that fills its slot without a terminator is read no further than the slot.
  Run({"\\long"});
  EXPECT_EQ(Str(0), std::string(256, 'x'));
  EXPECT_EQ(Int(1), 7);
  EXPECT_EQ(TakeErrors(), "");
  // A word the library does not handle is undefined, under the library's object name.
  Run({"\\nothing"});
  const std::string errors = TakeErrors();
  EXPECT_NE(errors.find(kUndefined), std::string::npos) << errors;
  EXPECT_NE(errors.find("(counter)"), std::string::npos) << errors;
}

// "\\swap" of two library objects of one kind trades what the library holds for them; a library
// object and an object of another kind cannot be swapped.
TEST_F(ScriptObjectLibraryTest, TwoObjectsOfALibrarySwap) {
  Setting(0, "DLL\\Counter.dll", "Counter");
  Start();
  Run({"\\gvar,counter,A,B", "\\gvar,list,L", "\\scp,A", "\\set,5", "\\scp,B", "\\set,9",
       "\\swap,A,B", "\\scp,A", "\\get"});
  EXPECT_EQ(TakeErrors(), "");
  EXPECT_EQ(Int(0), 9);
  Run({"\\scp,B", "\\get"});
  EXPECT_EQ(Int(0), 5);
  Run({"\\swap,A,L"});
  EXPECT_NE(TakeErrors().find(kSwapFailed + "A/L"), std::string::npos);
  Run({"\\scp,A", "\\get"});
  EXPECT_EQ(Int(0), 9);
}

TEST_F(ScriptObjectLibraryTest, EntriesAreCalledInOrderAndObjectsGoBeforeTheLibrary) {
  Setting(0, "DLL\\Counter.dll", "Counter");
  Start();
  // Keep the module mapped after the engine lets it go, to read its record.
  void* module = dlopen((dir_ / "DLL" / "Counter.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto calls = reinterpret_cast<const char* (*)()>(dlsym(module, "ZelCounterCalls"));
  ASSERT_NE(calls, nullptr);
  Run({"\\gvar,counter,A", "\\gvar,counter,B", "\\del,A"});
  system_.reset();
  const std::string record = calls();
  dlclose(module);
  EXPECT_EQ(record.rfind("init create(1) create(2) destroy(1) ", 0), 0u) << record;
  EXPECT_NE(record.find("destroy(2) final "), std::string::npos) << record;
  EXPECT_EQ(record.substr(record.size() - 6), "final ") << record;
}

TEST_F(ScriptObjectLibraryTest, NamesOutsideTheDllFolderAreRefused) {
  std::filesystem::create_directories(dir_ / "Other");
  std::filesystem::copy_file(dir_ / "DLL" / "Counter.so", dir_ / "Other" / "Counter.so");
  Setting(0, "Other\\Counter.dll", "counter");
  Setting(1, "DLL\\..\\Other\\Counter.dll", "counter");
  Start();
  EXPECT_EQ(system_->ObjectLibraries->Count(), 0);
}

// Game settings name their libraries in any case, as every other game file.
TEST_F(ScriptObjectLibraryTest, LibraryNamesMatchWithoutRegardToCase) {
  for (const char* name : {"DLL\\Counter.dll", "dll\\COUNTER.DLL", "Dll\\counter.Dll"}) {
    SCOPED_TRACE(name);
    system_.reset();
    Setting(0, name, "counter");
    Start();
    ASSERT_EQ(system_->ObjectLibraries->Count(), 1);
    EXPECT_EQ(TLibrary::EngineLibraryPath(name), (dir_ / "DLL" / "Counter.so").string());
  }
}

TEST_F(ScriptObjectLibraryTest, ALibraryWithoutTheEntriesEndsTheStart) {
  std::filesystem::copy_file(GameFolder() / "DLL" / "SystemInfo.so", dir_ / "DLL" / "Plain.so");
  Setting(0, "DLL\\Plain.dll", "plain");
  system_ = std::make_unique<TZelSystem>(clock_.Clock());
  try {
    system_->InitSystem(nullptr);
    ADD_FAILURE() << "the start went on";
  } catch (const EFatal& e) {
    EXPECT_NE(e.Text.find("(_DLLInitialize)"), std::string::npos) << e.Text;
  }
}

}  // namespace
}  // namespace zel::test
