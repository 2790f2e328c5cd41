// The message, button and scroll-bar command families through the engine's own set-up.

#include <gtest/gtest.h>

#include <map>

#include "base/Edition.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/scene/ZelMessageLib.h"
#include "engine/scene/ZelScrollBarLib.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"
#include "support/TempDir.h"
#include "tests/engine/anim/AnimationFixtures.h"
#include "support/ScriptProbe.h"

namespace zel::test {
namespace {

// Expected log text for a failed image load. It starts with the command name and is found by
// substring search, with the file names after it joined by a colon.
const std::string kLoadFailed =
    "\\l\x81\x46\x89\xe6\x91\x9c\x82\xcc\x83\x8d\x81\x5b\x83\x68\x82\xc9\x8e\xb8\x94\x73\x81\x46";
// Expected reason for an out-of-range argument; the failures table puts the command and a colon
// before it.
const std::string kOutOfRange =
    "\x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x82\xf0\x8e\x77\x92"
    "\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

class MessageCommandsTest : public ::testing::Test {
 protected:
  // The folder and system data are saved before they are overwritten so TearDown can restore them.
  // The log and flag are cleared before set-up, and a failed set-up ends the test through
  // ASSERT_TRUE.
  void SetUp() override {
    SetEdition(TEdition::Japanese);
    savedFolder_ = EngineFolder();
    savedData_ = CurrentSystemData;
    SetEngineFolder(dir_.Path());
    CurrentSystemData.ScreenWidth = 64;
    CurrentSystemData.ScreenHeight = 48;
    files_["pic.bmp"] = SolidBmp(20, 10, 0xFF00FF00);
    // Both hooks read files_ through this, so "pic.bmp" is the only file that exists; any other
    // name is reported missing and opens as null.
    VirtualFileExists = [this](const std::string& n) { return files_.count(n) != 0; };
    VirtualFileOpen = [this](const std::string& n) -> std::unique_ptr<TMemoryStream> {
      auto it = files_.find(n);
      return it == files_.end() ? nullptr : std::make_unique<TMemoryStream>(it->second);
    };
    ClearErrorLog();
    ErrorFlag = 0;
    ASSERT_TRUE(game_.SetupScript({}, nullptr));
  }
  void TearDown() override {
    // The hooks are cleared first so nothing run later reaches this fixture's file map.
    VirtualFileExists = nullptr;
    VirtualFileOpen = nullptr;
    ClearErrorLog();
    ErrorFlag = 0;
    CurrentSystemData = savedData_;
    SetEngineFolder(savedFolder_);
  }
  // Lines run in order. A failure is not returned but written to the error log, which Errors()
  // reads back.
  void Run(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) game_.ExecuteLine(line);
  }
  TReturnValue Value(const std::string& expression) {
    return QuietValue(game_, expression);
  }
  // Query commands leave their answers in ResultInt and ResultStr, so these read slot i of either
  // array.
  int32_t Int(int i) { return Value("ResultInt[" + std::to_string(i) + "]").Number; }
  std::string Str(int i) { return Value("ResultStr[" + std::to_string(i) + "]").Text; }
  std::string Errors() {
    return TakeErrors();
  }
  // The variable holds the object's generated name, which the manager then looks up; a missing
  // object counts as a test failure and comes back as null.
  TZelObjectDataCustom* Object(const char* variable) {
    auto* object = game_.ObjectManager->Find(Value(variable).Text);
    EXPECT_NE(object, nullptr);
    return object;
  }

  std::map<std::string, Bytes> files_;
  TTempDir dir_;
  std::filesystem::path savedFolder_;
  TSystemData savedData_;
  TZelScript game_{"GameThread"};
};

TEST_F(MessageCommandsTest, MessageWindowTakesTextAndAnswersQueries) {
  Run({"\\gvar,msg,M", "\\scp,M", "\\ts,0,0,400,100", "\\ns,8", "\\ac,\"Aoi\"", "\\t,abc",
       "\\n,0", "\\o,12", "\\oc,255", "\\orb,\"x\",\"y\"", "\\kwd,1", "\\as,1", "\\ap,1"});
  EXPECT_EQ(Errors(), "");
  auto& window = dynamic_cast<TZelObjectDataMessage&>(*Object("M")).Message;
  EXPECT_TRUE(window.UseSystemSpeed);
  // Only the tail of PendingText is checked because the window may hold earlier text. The commands
  // add inline tags in order; for example \oc,255 writes its colour in hex as [c,$ff].
  const std::string added = window.PendingText.substr(window.PendingText.size() - 40);
  EXPECT_NE(added.find("abc[n,0]12[c,$ff][rb,x,y]"), std::string::npos) << added;
  EXPECT_EQ(window.LineStart, 8);
  EXPECT_EQ(window.RectRight, 400);

  struct TQuery {
    const char* line;
    int32_t int0;
    const char* str0;
  } queries[] = {
      {"\\?ns", 8, ""},  {"\\?nsw", 0, "Aoi"}, {"\\?kwd", 1, ""}, {"\\?as", 1, ""},
      {"\\?ap", 1, ""},  {"\\?mc", 1, ""},
      {"\\gt", 1, "stale"},  // no query: the other results stay
  };
  // ResultStr[0] is set to "stale" before each query. A query that writes an empty string then
  // differs from one that writes nothing, as the \gt row shows.
  for (const TQuery& q : queries) {
    game_.SetResultStr("ResultStr", 0, "stale");
    Run({q.line});
    EXPECT_EQ(Int(0), q.int0) << q.line;
    EXPECT_EQ(Str(0), q.str0) << q.line;
  }
  Run({"\\mc", "\\?mc"});  // a click finishes the page
  EXPECT_EQ(Int(0), 0);
  Run({"\\cc", "\\gt"});
  EXPECT_EQ(Int(0), 0);
  Run({"\\?tp"});
  EXPECT_EQ(Int(0), 8);
}

TEST_F(MessageCommandsTest, ButtonFamilyAndTheLowByteOfFlags) {
  // \lk,256 leaves the button unlocked because only the low byte counts: 256 is 0x100, whose low
  // byte is 0. The same rule lets the later \ck,256 clear the check.
  Run({"\\gvar,btn,B", "\\scp,B", "\\l,\"pic.bmp\"", "\\e,1", "\\ck,1", "\\lk,256"});
  EXPECT_EQ(Errors(), "");
  auto& button = dynamic_cast<TZelObjectDataButton&>(*Object("B")).Button;
  EXPECT_TRUE(button.Checked);
  EXPECT_FALSE(button.Locked);
  Run({"\\ck,256", "\\?ck"});
  EXPECT_EQ(Int(0), 0);
  Run({"\\?lk"});
  EXPECT_EQ(Int(0), 0);
  button.ClickCountdown = 3;
  Run({"\\?bc"});
  EXPECT_EQ(Int(0), 1);
  EXPECT_EQ(button.ClickCountdown, 1);
  // The image and message families serve buttons too.
  Run({"\\p,5,6,7,0", "\\t,OK", "\\?p"});
  EXPECT_EQ(Int(0), 5);
  EXPECT_EQ(Errors(), "");
}

TEST_F(MessageCommandsTest, ScrollBarFamilyFailuresAndHiddenQueries) {
  Run({"\\gvar,bar,S", "\\scp,S", "\\mv,50", "\\v,20", "\\ui,1,,3", "\\us,\"a\",\"b\"",
       "\\p,4,5,6,0", "\\mi,1", "\\in,", "\\out,6", "\\mm,3"});
  EXPECT_EQ(Errors(), "");
  auto& bar = dynamic_cast<TZelObjectDataScrollBar&>(*Object("S")).Bar;
  EXPECT_EQ(bar.Max, 50);
  EXPECT_EQ(bar.Value, 20);
  EXPECT_EQ(bar.UserInts, (std::array<int32_t, 4>{1, 0, 3, 0}));

  struct TQuery {
    const char* line;
    int32_t int0;
    const char* str0;
  } queries[] = {
      {"\\?v", 0, ""},   // hidden: nothing
      {"\\?mv", 0, ""},  // hidden: nothing
      {"\\?p", 4, ""},  {"\\?mi", 1, ""}, {"\\?in", 255, ""}, {"\\?out", 6, ""},
      {"\\?mm", 3, ""}, {"\\?us", 0, "a"}, {"\\?ui", 1, ""},
  };
  for (const TQuery& q : queries) {
    Run({q.line});
    EXPECT_EQ(Int(0), q.int0) << q.line;
    EXPECT_EQ(Str(0), q.str0) << q.line;
  }
  // After \e the same query reports the stored 20, so the value was kept while the hidden queries
  // answered 0.
  Run({"\\e", "\\?v"});
  EXPECT_EQ(Int(0), 20);

  struct TFailure {
    const char* line;
    std::string message;
  } failures[] = {
      {"\\dc,15", "\\dc:" + kOutOfRange},
      {"\\sc,-1", "\\sc:" + kOutOfRange},
      {"\\l,\"none.bmp\",\"pic.bmp\",0", kLoadFailed + "none.bmp:pic.bmp"},
  };
  // Each failure is found by substring search, since the log holds more text around the expected
  // message.
  for (const TFailure& f : failures) {
    Run({f.line});
    EXPECT_NE(Errors().find(f.message), std::string::npos) << f.line;
  }
}

}  // namespace
}  // namespace zel::test
