// The configuration object's commands on a thread set up by the engine's own set-up: writes with
// their rules, the "?" and "d" queries, and when the apply callback runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/SystemData.h"
#include "support/EngineFolderTest.h"
#include "support/ScriptProbe.h"

namespace zel::test {
namespace {

// Each test runs script commands against a configuration object and checks three things: the
// global CurrentSystemData slots, what the queries leave in ResultInt or ResultStr, and how often
// the apply hook fired. SetUp gives every test fresh current and default settings. It also builds
// a script thread whose variables C and L name a configuration object and a list object.
// DefaultSystemData is global and tests overwrite its slots, so it is saved in SetUp and restored
// in TearDown.
class ConfigCommandsTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData = TSystemData::Initial();
    CurrentSystemData.ScreenWidth = 64;
    CurrentSystemData.ScreenHeight = 48;
    DefaultSystemData = TSystemData::Initial();
    savedDefaults_ = DefaultSystemData;
    ASSERT_TRUE(game_.SetupScript({}, nullptr));
    // Counting calls lets a row show that a write whose stored value equals the current one does
    // not apply.
    game_.ApplyConfigHook = [this] { ++applied_; };
    game_.ExecuteCommands("\\gvar,cfg,C\\gvar,list,L");
    ASSERT_EQ(TakeErrors(), "");
  }
  void TearDown() override {
    DefaultSystemData = savedDefaults_;
    TEngineFolderTest::TearDown();
  }
  // Runs the commands on the configuration object; the errors they logged.
  std::string Run(const std::string& commands) {
    game_.ExecuteCommands("\\scp,C" + commands);
    // Draining the log here makes each call report only its own errors, so an empty string means
    // the commands succeeded.
    return TakeErrors();
  }
  int32_t Int(const std::string& e) { return QuietValue(game_, e).Number; }
  std::string Str(const std::string& e) { return QuietValue(game_, e).Text; }

  TZelScript game_{"GameThread"};
  int applied_ = 0;
  TSystemData savedDefaults_;
};

TEST_F(ConfigCommandsTest, PlainSettingsWriteQueryAndDefault) {
  struct Row {
    const char* word;
    int slot;
    int32_t initial;  // current value before the write
    int32_t written;
    int32_t stored;
    bool applies;
  };
  // The stored column shows each word's clamp: ma turns 300 into 255 and -5 into 0, and sb keeps
  // at least 8192 and at most 1048576 and turns 100003 into 100000. For fs, initial 1 and written
  // 2 store 1, which equals the current value, so nothing applies. sb never applies, even when its
  // value changes.
  const Row rows[] = {
      {"ma", ssMessageAlpha, 10, 300, 255, true},
      {"ma", ssMessageAlpha, 10, -5, 0, true},
      {"ma", ssMessageAlpha, 10, 10, 10, false},  // unchanged: no apply
      {"sb", ssStreamLength, 65536, 100, 8192, false},
      {"sb", ssStreamLength, 65536, 2000000000, 1048576, false},  // capped
      {"sb", ssStreamLength, 65536, 100003, 100000, false},       // whole samples
      {"vb", ssBGMVolume, 0, 999, 255, true},
      {"vv", ssVOICEVolume, 0, 128, 128, true},
      {"vs", ssSEVolume, 5, -1, 0, true},
      {"vbm", ssBGMMute, 0, 7, 1, true},
      {"vvm", ssVOICEMute, 1, 1, 1, false},
      {"vsm", ssSEMute, 1, 0, 0, true},
      {"md", ssMovieDecoder, 1, 1, 1, false},
      {"il", ssInterlace, 0, 3, 1, true},
      {"cm", ssColorMode, 0, 1, 1, true},
      {"sm", ssSurfaceMemory, 0, -3, 1, false},
      {"cs", ssCacheSize, 100, -1, 0, true},
      {"fs", ssFullScreen, 0, 2, 1, true},
      {"fs", ssFullScreen, 1, 2, 1, false},
      {"ms", ssMessageSpeed, 0, -40, -40, false},
      {"a43", ssForce43AspectMode, 0, 1, 1, true},
      {"crc", ssCRCCheck, 1, 0, 0, true},
      {"ttm", ssTaskTrayMode, 0, 9, 3, false},
      {"fps", ssFPSLimit, 60, 5, 10, false},
      {"mcw", ssAutoPlayClickTime, 0, -5, -5, false},
      {"mtw", ssAutoPlayWaitTime, 0, 40, 40, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.word);
    CurrentSystemData.Slot(r.slot) = r.initial;
    // A default unlike every initial and stored value lets the d query prove it reads
    // DefaultSystemData, not the current slot.
    DefaultSystemData.Slot(r.slot) = 4321;
    applied_ = 0;
    const std::string w = r.word;
    EXPECT_EQ(Run("\\" + w + "," + std::to_string(r.written)), "");
    EXPECT_EQ(CurrentSystemData.Slot(r.slot), r.stored);
    EXPECT_EQ(applied_, r.applies ? 1 : 0);
    EXPECT_EQ(Run("\\?" + w), "");
    EXPECT_EQ(Int("ResultInt[0]"), r.stored);
    if (w != "a43") {
      EXPECT_EQ(Run("\\d" + w), "");
      EXPECT_EQ(Int("ResultInt[0]"), 4321);
    }
  }
  // Frame skip: clamped, written every time, and its query answers the default.
  DefaultSystemData.Slot(ssScriptFrameSkip) = 2;
  applied_ = 0;
  Run("\\sfs,40\\?sfs");
  EXPECT_EQ(CurrentSystemData.Slot(ssScriptFrameSkip), 10);
  EXPECT_EQ(Int("ResultInt[0]"), 2);
  EXPECT_EQ(applied_, 0);
}

TEST_F(ConfigCommandsTest, QueriesClearResultsExceptTheFullScreenDefault) {
  DefaultSystemData.Slot(ssFullScreen) = 1;
  // ResultInt[3] is set to 77 so the two default queries show which one clears results beyond slot
  // 0: dfs keeps it, dma resets it.
  game_.ExecuteCommands("\\cal,ResultInt[3]=77");
  Run("\\dfs");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
  EXPECT_EQ(Int("ResultInt[3]"), 77);
  Run("\\dma");
  EXPECT_EQ(Int("ResultInt[3]"), 0);
}

TEST_F(ConfigCommandsTest, FontSlotsByListAndByIndex) {
  TSystemData& d = CurrentSystemData;
  for (int i = 0; i < 8; ++i) DefaultSystemData.Slot(ssFontAA + i) = i + 1;
  applied_ = 0;
  // The empty middle argument skips slot 1, so only slots 0 and 2 change, and the command as a
  // whole applies once.
  EXPECT_EQ(Run("\\faa,2,,1\\?faa"), "");
  EXPECT_EQ(d.Slot(ssFontAA + 0), 2);
  EXPECT_EQ(d.Slot(ssFontAA + 2), 1);
  EXPECT_EQ(Int("ResultInt[0]"), 2);
  EXPECT_EQ(Int("ResultInt[2]"), 1);
  EXPECT_EQ(applied_, 1);
  Run("\\dfaa");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Int("ResultInt[" + std::to_string(i) + "]"), i + 1);

  // The forms ending in 2 take a slot index first: fsc2 writes style colour 3 and fst2 style 7.
  // Index 8 is past the eight font slots, so it logs an error.
  Run("\\fsc2,3,$7F112233\\fst2,7,9");
  EXPECT_EQ(d.Slot(ssFontStyleColor + 3), 0x112233) << "low 24 bits";
  EXPECT_EQ(d.Slot(ssFontStyle + 7), 9);
  EXPECT_NE(Run("\\faa2,8,1"), "") << "no slot 8";

  d.FontName[1] = "Alpha";
  applied_ = 0;
  // The empty first name leaves slot 0 alone, and Beta changing slot 2 is what makes apply run
  // once.
  Run("\\fn,\"\",\"ALPHA\",\"Beta\"");
  EXPECT_EQ(d.FontName[1], "Alpha") << "equal by name comparison: kept";
  EXPECT_EQ(d.FontName[2], "Beta");
  EXPECT_EQ(applied_, 1);
  Run("\\fn2,4,\"Gamma\"\\?fn");
  EXPECT_EQ(Str("ResultStr[4]"), "Gamma");
  EXPECT_EQ(Str("ResultStr[2]"), "Beta");
  // A control byte in a face name (a line break would split the settings file's line).
  auto* config = game_.ObjectManager->Find(Str("C"));
  ASSERT_NE(config, nullptr);
  TStringList byIndex, byList;
  for (const char* f : {"fn2", "5", "\"Bad\nFace=1\""}) byIndex.Add(f);
  for (const char* f : {"fn", "", "", "", "", "", "\"Bad\rFace\""}) byList.Add(f);
  // RunObjectCommand takes arguments already split, so names holding a line feed or carriage
  // return reach the command whole. Both forms aim at slot 5, fn's sixth argument after five empty
  // ones, and neither stores the name nor logs an error.
  EXPECT_TRUE(RunObjectCommand(game_, *config, PackCommand("fn2"), byIndex));
  EXPECT_TRUE(RunObjectCommand(game_, *config, PackCommand("fn"), byList));
  EXPECT_EQ(d.FontName[5], "");
  EXPECT_EQ(TakeErrors(), "");
  // The error for a negative index names both the command and the rejected value.
  const std::string error = Run("\\fn2,-1,\"X\"");
  EXPECT_NE(error.find("\\fn2:"), std::string::npos);
  EXPECT_NE(error.find(":-1"), std::string::npos);
}

TEST_F(ConfigCommandsTest, FontChoiceListIsCopiedIntoAListObject) {
  CurrentSystemData.FontChoiceList[2].Add("FaceA");
  CurrentSystemData.FontChoiceList[2].Add("FaceB");
  EXPECT_EQ(Run("\\fnl,2,L"), "");
  auto* list = dynamic_cast<TZelObjectDataStringList*>(
      game_.ObjectManager->Find(QuietValue(game_, "L").Text));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->List.Count(), 2u);
  // Index 9 and C, which is not a list object, log nothing, while a string naming no object logs
  // an error.
  EXPECT_EQ(Run("\\fnl,9,L\\fnl,1,C"), "") << "another kind or index: ignored silently";
  EXPECT_NE(Run("\\fnl,1,\"nothing\""), "");
}

TEST_F(ConfigCommandsTest, GroupVolumesAndMutes) {
  TSystemData& d = CurrentSystemData;
  applied_ = 0;
  // Group 0 is the BGM volume and group 2 the SE mute. Groups from 3 on reach the extra slots, so
  // group 4 is ssExVolume + 1 and group 15 is ssExMute + 12. Each of the five commands applies,
  // group 20 included, and querying group 20 answers 0.
  Run("\\vtv,0,70\\vtv,4,300\\vtv,20,5\\vtm,2,1\\vtm,15,1");
  EXPECT_EQ(d.Slot(ssBGMVolume), 70);
  EXPECT_EQ(d.Slot(ssExVolume + 1), 255) << "volumes kept to 0..255";
  EXPECT_EQ(d.Slot(ssSEMute), 1);
  EXPECT_EQ(d.Slot(ssExMute + 12), 1);
  EXPECT_EQ(applied_, 5) << "a group outside 0..15 stores nothing but still applies";
  Run("\\?vtv,4");
  EXPECT_EQ(Int("ResultInt[0]"), 255);
  Run("\\?vtv,20");
  EXPECT_EQ(Int("ResultInt[0]"), 0);
  Run("\\?vtm,2");
  EXPECT_EQ(Int("ResultInt[0]"), 1);
}

TEST_F(ConfigCommandsTest, ActorVolumesByName) {
  TSystemData& d = CurrentSystemData;
  for (auto& names : d.ActorNames) names.Clear();
  d.ActorNames[1].Add("Aoi");
  d.ActorNames[3].Add("*");
  DefaultSystemData.Slot(ssActorVolume + 3) = 99;
  applied_ = 0;
  // AOI finds Aoi regardless of case, and 500 is clamped to 255. Neither the writes nor the query
  // call the apply hook.
  EXPECT_EQ(Run("\\cvv,\"AOI\",500\\cvm,\"Someone\",1\\?cvv,\"aoi\""), "");
  EXPECT_EQ(d.Slot(ssActorVolume + 1), 255);
  EXPECT_EQ(d.Slot(ssActorMute + 3), 1) << "\"*\" matches every name";
  EXPECT_EQ(Int("ResultInt[0]"), 255);
  EXPECT_EQ(applied_, 0);
  // Only the * entry in slot 3 matches Other, so the default query answers that slot's default,
  // 99.
  Run("\\dcvv,\"Other\"");
  EXPECT_EQ(Int("ResultInt[0]"), 99);

  d.ActorNames[3].Clear();
  // With the * entry gone, an unknown name finds no slot, and the error names both the command and
  // the name.
  const std::string error = Run("\\?cvm,\"Nobody\"");
  EXPECT_NE(error.find("\\?cvm"), std::string::npos);
  EXPECT_NE(error.find("Nobody"), std::string::npos);
}

}  // namespace
}  // namespace zel::test
