// The built-in backlog screen through the real controller: a right click bound to "log" opens
// it from its layout in a pack, its rows show the backlog entries the script pushed, the wheel,
// keys and layout keys move and close it, and a click on a row replays the row's voice on the
// last streamed slot of OpenAL's loopback device.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggWuvorbisLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/input/InputDevice.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/scene/ZelScrollBarLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelLog.h"
#include "engine/system/ZelMenu.h"
#include "engine/system/ZelSystem.h"
#include "platform/SoundDevice.h"
#include "tests/engine/anim/AnimationFixtures.h"
#include "tests/engine/input/FakeInputWindow.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

constexpr int kLastSlot = 15;

// Right click released asks for the backlog; the script pushes `entries` pages first.
std::string StartUp(int entries, const std::string& extra = "") {
  std::string s =
      "@@top\r\n"
      "\\scp,skey\r\n"
      "\\a,65538,\"log\",\"\",0\r\n"
      "\\scp,log\r\n";
  for (int i = 0; i < entries; ++i)
    s += "\\o,\"\",\"page " + std::to_string(i) + "\",\"\",255,0\r\n";
  s += extra;
  s += "\\scp\r\n"
       "@@idle\r\n"
       "\\wait,100\r\n"
       "\\jmp,@@idle\r\n"
       "@@reset\r\n"
       "\\jmp,@@top\r\n";
  return s;
}

const char kSysStartUp[] =
    "@@LOG\r\n"
    "\\wait,1000\r\n";

// One 10-pixel line a row (10 + 2 pixels of space), room for 20 rows.
std::string Layout(const std::string& extra = "") {
  return "DefaultViewCount=4\r\n"
         "msg.position=20,10\r\n"
         "msg.TextSize=0,0,300,240\r\n"
         "msg.HitSize=20,10,300,230\r\n"
         "msg.Space=2\r\n"
         "Font.Size=10,10\r\n"
         "EmptyText=nothing yet\r\n"
         "VoiceIconImage=icon.bmp\r\n"
         "scrollbar.button.filename=thumb.bmp\r\n"
         "scrollbar.bar.filename=track.bmp\r\n"
         "scrollbar.type=1\r\n"
         "ScrollBar.Position=340,10,5\r\n" +
         extra;
}

class BacklogScreen : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    VorbisFile = MakeFakeVorbis();
  }
  void TearDown() override {
    system_.reset();
    device_.reset();
    VorbisFile.reset();
    TControllerTest::TearDown();
  }
  void Start(const std::string& startUp, const std::string* layout,
             const std::map<std::string, std::string>& more = {}) {
    system_.reset();  // before its sound device
    const Bytes icon = SolidBmp(8, 8, 0xFFF0C040);
    const Bytes thumb = SolidBmp(10, 20, 0xFF8080FF);
    const Bytes track = SolidBmp(10, 200, 0xFF202040);
    std::map<std::string, std::string> files = {
        {"StartUp.s", startUp},
        {"SysStartUp.s", kSysStartUp},
        {"System\\Log\\icon.bmp", std::string(icon.begin(), icon.end())},
        {"System\\Log\\thumb.bmp", std::string(thumb.begin(), thumb.end())},
        {"System\\Log\\track.bmp", std::string(track.begin(), track.end())},
        {"voice.ogg", MakeFakeOgg(44100, 2, 44100, "")->AsString()},
    };
    if (layout) files["System\\Log\\Layout.dat"] = *layout;
    files.insert(more.begin(), more.end());
    ASSERT_NO_FATAL_FAILURE(Mount(files));
    device_ = OpenLoopbackSoundDevice();
    ASSERT_NE(device_, nullptr);
    // Outside the row list.
    window_.x = 310;
    window_.y = 235;
    ASSERT_NO_FATAL_FAILURE(StartUnlocked(device_.get()));
  }
  void Wheel(int delta) {
    system_->Input->OnWheel(delta);
    Ticks(1);
  }
  void OpenLog() {
    Press(2);
    ASSERT_EQ(system_->SystemMode, TZelSystem::smLog);
    Ticks(1);
    ASSERT_TRUE(system_->Log->IsOpen);
  }
  TMessageSelect& Rows() { return *system_->Log->Rows(); }
  std::vector<int32_t> ShownEntries() {
    TMessageSelect& rows = Rows();
    return std::vector<int32_t>(rows.Entries.begin(), rows.Entries.begin() + rows.RowCount);
  }

  std::unique_ptr<TLoopbackSoundDevice> device_;
};

TEST_F(BacklogScreen, RunsTheLogLabelWithoutALayoutAndOpensOnTheModesFirstTickWithOne) {
  Start(StartUp(1), nullptr);
  Press(2);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smLog);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smSystem);
  EXPECT_EQ(system_->SystemThread->Reader->LabelName(), "@@log");
  EXPECT_FALSE(system_->Log->IsOpen);

  const std::string layout = Layout();
  Start(StartUp(1), &layout);
  Press(2);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smLog);
  EXPECT_FALSE(system_->Log->IsOpen) << "the screen opens on the mode's first tick";
  Ticks(1);
  EXPECT_TRUE(system_->Log->IsOpen);
  ASSERT_NE(system_->Log->Background, nullptr);
  EXPECT_EQ(system_->Log->Background->GetWidth(), 320);
  // Escape takes the player back to the game.
  Press(27);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_FALSE(system_->Log->IsOpen);
  EXPECT_EQ(system_->Log->Background, nullptr) << "the capture goes with the screen";
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

// Which entries the rows show as the player scrolls: entry 0 is the newest, rows run oldest
// first, and the rows stop after the newest.
TEST_F(BacklogScreen, RowsFollowTheScrollValue) {
  const std::string layout = Layout();
  Start(StartUp(10), &layout);
  ASSERT_NO_FATAL_FAILURE(OpenLog());
  EXPECT_EQ(system_->Log->ScrollMaximum(), 9);
  EXPECT_EQ(system_->Log->ScrollValue(), 6);
  EXPECT_EQ(ShownEntries(), (std::vector<int32_t>{3, 2, 1, 0})) << "the four newest";

  const struct {
    const char* what;
    int key;     // a key pressed, or 0 for the wheel
    int wheel;   // wheel delta
    int32_t value;
    std::vector<int32_t> entries;
  } steps[] = {
      {"wheel up", 0, 120, 5, {4, 3, 2, 1, 0}},
      {"up", 38, 0, 4, {5, 4, 3, 2, 1, 0}},
      {"home", 36, 0, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"page down", 34, 0, 5, {4, 3, 2, 1, 0}},
      {"wheel down", 0, -120, 6, {3, 2, 1, 0}},
      {"down", 40, 0, 7, {2, 1, 0}},
      {"page up", 33, 0, 2, {7, 6, 5, 4, 3, 2, 1, 0}},
      {"end", 35, 0, 9, {0}},
      {"page down at the end", 34, 0, 9, {0}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.key)
      Press(s.key);
    else
      Wheel(s.wheel);
    Ticks(1);
    EXPECT_EQ(system_->Log->ScrollValue(), s.value);
    EXPECT_EQ(ShownEntries(), s.entries);
    EXPECT_EQ(system_->SystemMode, TZelSystem::smLog) << "without WheelDownReturnGame";
  }
}

TEST_F(BacklogScreen, AnEmptyBacklogShowsTheEmptyText) {
  const std::string layout = Layout("no[0]=0,$FF112233\r\n");
  Start(StartUp(0), &layout);
  ASSERT_NO_FATAL_FAILURE(OpenLog());
  Ticks(1);
  EXPECT_EQ(Rows().RowCount, 1);
  EXPECT_EQ(Rows().Entries[0], 0);
  EXPECT_EQ(Rows().Voices[0], "");
  EXPECT_NE(Rows().PageLogText.find("nothing yet"), std::string::npos);
  EXPECT_EQ(Rows().Colour, 0xFF112233u) << "in character slot 0's text colour";
}

// "WheelDownReturnGame" 1: the wheel (or Down, End, Page Down) past the newest entry closes the
// screen; with 0 it stays.
TEST_F(BacklogScreen, WheelDownAtTheNewestEndClosesOnlyWhenTheLayoutSaysSo) {
  for (const char* flag : {"0", "1"}) {
    SCOPED_TRACE(flag);
    const std::string layout = Layout(std::string("WheelDownReturnGame=") + flag + "\r\n");
    Start(StartUp(3), &layout);
    ASSERT_NO_FATAL_FAILURE(OpenLog());
    Press(35);  // End: the newest entry alone at the top
    Ticks(1);
    ASSERT_EQ(system_->Log->ScrollValue(), 2);
    ASSERT_EQ(system_->SystemMode, TZelSystem::smLog) << "End moves to the end first";
    Wheel(-120);
    Ticks(2);
    EXPECT_EQ(system_->SystemMode, flag[0] == '1' ? TZelSystem::smGame : TZelSystem::smLog);
  }
}

// The speaker's name split at "/" shows its second part in the row's prefix, with the
// character's text colour; character slots match names without regard to case, "*" matches all.
TEST_F(BacklogScreen, NamePrefixAndCharacterSlots) {
  const std::string layout = Layout(
      "DivideNameText=/\r\n"
      "DivideNameIndex=1\r\n"
      "DivideNameFormat=<%%%name %%%actcolor>\r\n"
      "no[0]=$40FF0000,$FF102030,0,,bob,Aoi/Blue\r\n"
      "no[1]=$40000000,$FFFFFFFF,0,,*\r\n");
  Start(StartUp(0,
                "\\o,\"aoi/BLUE\",\"hello\",\"\",255,0\r\n"
                "\\o,\"Other\",\"there\",\"\",255,0\r\n"
                "\\o,\"\",\"plain\",\"\",255,0\r\n"),
        &layout);
  ASSERT_NO_FATAL_FAILURE(OpenLog());
  EXPECT_EQ(system_->Log->CharacterIndex("AOI/blue"), 0);
  EXPECT_EQ(system_->Log->CharacterIndex("Aoi"), 1) << "the whole name is matched";
  EXPECT_EQ(system_->Log->CharacterIndex(""), 31);
  const std::string& text = Rows().PageLogText;
  EXPECT_NE(text.find("<BLUE $FF102030>hello"), std::string::npos) << text;
  EXPECT_NE(text.find("<Other $FFFFFFFF>there"), std::string::npos)
      << "no second part: the whole name";
  EXPECT_EQ(text.find("<>"), std::string::npos) << "no prefix without a name";
  ASSERT_EQ(Rows().RowCount, 3);
  EXPECT_EQ(Rows().Colours[0], 0x40FF0000u);
  EXPECT_EQ(Rows().Colours[1], 0x40000000u);
  EXPECT_EQ(Rows().Colours[2], 0u) << "slot 31";
}

// A colour tag inside a backlog text changes the row's colour unless "LockColor" is TRUE.
TEST_F(BacklogScreen, LockColorIgnoresColourTags) {
  for (const char* lock : {"FALSE", "true"}) {
    SCOPED_TRACE(lock);
    const std::string layout = Layout(std::string("LockColor=") + lock + "\r\n");
    Start(StartUp(0, "\\o,\"\",\"[c,$FFFF0000]red\",\"\",255,0\r\n"), &layout);
    ASSERT_NO_FATAL_FAILURE(OpenLog());
    ASSERT_EQ(Rows().RowCount, 1);
    EXPECT_EQ(Rows().Colour, lock[0] == 't' ? 0xFFFFFFFFu : 0xFFFF0000u);
  }
}

// A click on a row with a voice replays it on the last streamed slot at entry volume x actor
// volume / 255; closing fades it out; a row without a voice plays nothing.
TEST_F(BacklogScreen, AClickedRowReplaysItsVoiceAndClosingFadesIt) {
  const std::string layout = Layout("msg.Space=10\r\n");
  Start(StartUp(0,
                "\\o,\"\",\"silent\",\"\",255,0\r\n"
                "\\o,\"Aoi\",\"spoken\",\"voice.ogg\",200,0\r\n"
                "\\o,\"\",\"missing\",\"gone.ogg\",255,0\r\n"),
        &layout);
  CurrentSystemData.Slot(ssActorVolume + TZelLogData::SpeakerIndex("Aoi", CurrentSystemData)) = 128;
  ASSERT_NO_FATAL_FAILURE(OpenLog());
  TMessageSelect& rows = Rows();
  ASSERT_EQ(rows.RowCount, 3);
  EXPECT_EQ(rows.Voices[0], "");
  EXPECT_NE(rows.Voices[1], "");
  EXPECT_EQ(rows.Voices[2], "") << "a voice that does not resolve";
  TSSound& streams = *system_->Sound->Streams;
  auto clickRow = [&](int row) {
    window_.x = 100;
    window_.y = 10 + (rows.Bounds[static_cast<size_t>(row)] + rows.Bounds[static_cast<size_t>(row) + 1]) / 2;
    Ticks(2);
    Press(1);
  };
  clickRow(0);
  EXPECT_EQ(streams.GetFileName(kLastSlot), "");
  clickRow(1);
  EXPECT_NE(streams.GetFileName(kLastSlot).find("voice.ogg"), std::string::npos);
  EXPECT_EQ(streams.GetPlayState(kLastSlot), 2);
  EXPECT_EQ(streams.GetVolume(kLastSlot), 200 * 128 / 255);
  EXPECT_EQ(streams.Record(kLastSlot)->Group, 1) << "the voice group";
  EXPECT_EQ(rows.Clicked[1], 0) << "the flag was consumed";
  EXPECT_EQ(system_->SystemMode, TZelSystem::smLog) << "the screen stays open";
  Press(2);
  Ticks(1);
  EXPECT_EQ(system_->SystemMode, TZelSystem::smGame);
  EXPECT_EQ(streams.GetVolume(kLastSlot), 0) << "fading out";
  EXPECT_EQ(streams.Record(kLastSlot)->Fade, 500);
  EXPECT_EQ(ErrorFlag, 0) << ErrorLines()[0];
}

// The menu's "log" button opens the built-in backlog when its layout exists.
TEST_F(BacklogScreen, TheMenusLogButtonOpensIt) {
  const std::string layout = Layout();
  Start(StartUp(2, "\\scp,skey\r\n\\a,65603,\"menu\",\"\",0\r\n"), &layout,
        {{"System\\Menu\\Layout.dat",
          "ButtonCount=1\r\nbtn[0].Action=log\r\nbtn[0].HitSize=0,0,100,100\r\n"}});
  Press(67);  // C
  ASSERT_EQ(system_->SystemMode, TZelSystem::smMenu);
  Ticks(1);
  ASSERT_TRUE(system_->Menu->IsOpen);
  window_.x = 50;
  window_.y = 50;
  Ticks(1);
  Press(1);
  Ticks(1);
  ASSERT_EQ(system_->SystemMode, TZelSystem::smLog);
  Ticks(1);
  EXPECT_TRUE(system_->Log->IsOpen);
  EXPECT_EQ(ShownEntries(), (std::vector<int32_t>{1, 0}));
}

}  // namespace
}  // namespace zel::test
