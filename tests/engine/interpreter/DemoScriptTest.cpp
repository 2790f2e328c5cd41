#include "ScriptTestSupport.h"

#include "base/Stream.h"
#include "engine/graphics/ARGB8888CellDrawLib.h"
#include "engine/graphics/ZelGraphicLib.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelPath.h"
#include "engine/shell/SystemData.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/script/ZelSystemKey.h"
#include "platform/TextCodec.h"

namespace zel::test {
namespace {

// The demo game's start script, as the build packs it (UTF-8 source turned into CP932).
// A file of the demo game as its bytes.
std::string DemoFile(const std::string& name) {
  Bytes bytes;
  EXPECT_TRUE(ReadWholeFile(std::filesystem::path(ZEL_TEST_DEMO_DIR) / name, bytes));
  return std::string(bytes.begin(), bytes.end());
}

std::string DemoStartUp() {
  Bytes bytes;
  EXPECT_TRUE(ReadWholeFile(std::filesystem::path(ZEL_TEST_DEMO_DIR) / "StartUp.s", bytes));
  auto text = FromUtf8(std::string(bytes.begin(), bytes.end()), "CP932");
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

class DemoScriptTest : public ScriptTest {
 protected:
  // The engine's own set-up: real objects and object commands instead of the fake scene, and a
  // sound system without an output (the music's decoder counts frames).
  void SetUp() override {
    ScriptTest::SetUp();
    savedData_ = CurrentSystemData;
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    VorbisFile = MakeFakeVorbis();
    sound_ = std::make_unique<TSound>(nullptr, 16384);
    TZelScript::TSetupParts parts;
    parts.Sound = sound_.get();
    ASSERT_TRUE(thread_.SetupScript(parts, nullptr));
  }
  void TearDown() override {
    sound_.reset();
    VorbisFile.reset();
    CurrentSystemData = savedData_;
    ScriptTest::TearDown();
  }
  TSystemData savedData_;
  // Runs the script until its scene is over (or it errs), drawing every frame.
  void RunDemo(const std::string& script) {
    TMemoryStream click;  // one frame of a 44100 Hz stereo WAVE
    click.WriteString("RIFF");
    click.WriteU32(40);
    click.WriteString("WAVEfmt ");
    for (uint32_t v : {16u, 0x00020001u, 44100u, 176400u, 0x00100004u}) click.WriteU32(v);
    click.WriteString("data");
    click.WriteU32(4);
    click.WriteU32(0x10001000);
    Mount({{"StartUp.s", script},
           {"System\\bg\\title.png", DemoFile("System/bg/title.png")},
           {"System\\bg\\room.png", DemoFile("System/bg/room.png")},
           {"System\\chara\\girl.png", DemoFile("System/chara/girl.png")},
           {"System\\rule\\wipe.png", DemoFile("System/rule/wipe.png")},
           {"Sound\\bgm.ogg", MakeFakeOgg(44100, 2, 441000, "COMMENT=*looptime,0,2,8,-1")->AsString()},
           {"Sound\\click.wav", click.AsString()}});
    thread_.ExecuteCommands("\\go,@@top,\"StartUp.s\"");
    for (int i = 0; i < 400 && !ErrorFlag; ++i) {
      // The text pages wait for a click each: the player clicks.
      const TScriptRoutine* routine = thread_.CurrentRoutine();
      if (thread_.Reader->LabelName() == "@@talk" && routine && routine->WaitKind == wkClick) {
        thread_.Click(-65536, -65536, 0);
        ++pageClicks_;
      }
      thread_.StepFrame(16, 1, 1);
      thread_.Redraw(false, true, 0xFFFF);
      if (i > 10 && thread_.Reader->LabelName() == "@@idle") break;
    }
  }

  std::unique_ptr<TSound> sound_;
  int pageClicks_ = 0;
};

TEST_F(DemoScriptTest, RunsToItsEndWithoutErrors) {
  RunDemo(DemoStartUp());
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(Int("DemoDone"), 1);
  EXPECT_EQ(Int("Total"), 55);
  // "02/正解/42デモ/9/ゼルヴァリン/Hello Demo/ABC/007-ok/3青赤"
  EXPECT_EQ(ToUtf8(Str("Trace"), "CP932"),
            "02/\xe6\xad\xa3\xe8\xa7\xa3/42\xe3\x83\x87\xe3\x83\xa2/9/"
            "\xe3\x82\xbc\xe3\x83\xab\xe3\x83\xb4\xe3\x82\xa1\xe3\x83\xaa\xe3\x83\xb3/Hello Demo/"
            "ABC/007-ok/3\xe9\x9d\x92\xe8\xb5\xa4/System\\bg\\title.png");
  EXPECT_EQ(thread_.Paths->Count(), 0);
  EXPECT_EQ(thread_.Reader->LabelName(), "@@idle");
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  // The music loops from its start; the click sound waits in its channel for a click.
  EXPECT_EQ(sound_->Streams->GetPlayState(0), 3);
  EXPECT_EQ(sound_->Streams->Channel(0)->Loops[0].Trigger, 8.0f);
  EXPECT_NE(sound_->Statics->GetFileName(0), "");
  ASSERT_EQ(thread_.SystemKeys->Bindings().size(), 1u);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[0].KeyCode, 0x10001);
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkClick);
  // Two pages of text, each ended by a click; the second page stays in its window.
  EXPECT_EQ(pageClicks_, 2);
  auto* window = dynamic_cast<TZelObjectDataMessage*>(thread_.ObjectManager->Find(Str("Msg")));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Message.HasPageText());
  // "クリック"
  EXPECT_NE(ToUtf8(window->Message.PageLogText, "CP932")
                .find("\xe3\x82\xaf\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf"),
            std::string::npos);
}

TEST_F(DemoScriptTest, TheSceneEndsWithTheFigureOnTheSecondBackground) {
  RunDemo(DemoStartUp());
  ASSERT_EQ(AllErrors(), "");
  TARGB8888 girl, room;
  TMemoryStream girlFile(DemoFile("System/chara/girl.png").data(), DemoFile("System/chara/girl.png").size());
  TMemoryStream roomFile(DemoFile("System/bg/room.png").data(), DemoFile("System/bg/room.png").size());
  ASSERT_TRUE(girl.LoadPngFromStream(&girlFile));
  ASSERT_TRUE(room.LoadPngFromStream(&roomFile));
  const TARGB8888& screen = *thread_.Compositor->ScreenImage;
  ASSERT_EQ(screen.GetWidth(), 800);
  int off = 0;
  for (int y = 0; y < girl.GetHeight(); ++y)
    for (int x = 0; x < girl.GetWidth(); ++x)
      off += (screen.Bitmap()->Row(180 + y)[480 + x] & 0xFFFFFF) != (girl.Bitmap()->Row(y)[x] & 0xFFFFFF);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(screen.Bitmap()->Row(500)[50] & 0xFFFFFF, room.Bitmap()->Row(500)[50] & 0xFFFFFF);
  EXPECT_EQ(thread_.Screen->S.Kind, 0);
}

TEST_F(DemoScriptTest, BrokenCopyWritesThePositionLines) {
  std::string script = DemoStartUp();
  const std::string marker = "\\cal,DemoDone=1";
  const size_t at = script.find(marker);
  ASSERT_NE(at, std::string::npos);
  script.insert(at, "\\cal,Broken=1\r\n");
  // The broken line's number in the file: lines before it, plus one.
  const size_t line = static_cast<size_t>(std::count(script.begin(), script.begin() + at, '\n')) + 1;
  std::filesystem::create_directories(dir_ / "GameData/Data0");
  std::ofstream(dir_ / "GameData/Data0/StartUp.s", std::ios::binary) << script;
  RunDemo(script);
  EXPECT_EQ(ErrorFlag, 1);
  EXPECT_EQ(Int("DemoDone"), 0);
  const auto& lines = ErrorLines();
  ASSERT_GE(lines.size(), 5u);
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 4], "");
  EXPECT_EQ(lines[n - 3], "[\x83X\x83\x8c\x83""b\x83h\x96\xbc]:GameThread");
  EXPECT_EQ(lines[n - 2], "[\x83t\x83@\x83""C\x83\x8b\x8f\xe3\x82\xcc\x88\xca\x92u]:"
                          "GameData\\Data0\\startup.s (" + std::to_string(line) + "\x8ds)");
  EXPECT_EQ(lines[n - 1].rfind("[\x8c\xbb\x8d\xdd\x82\xcc\x8f\xda\x8d\xd7\x82\xc8\x88\xca\x92u]:"
                               "startup.s @@top(" + std::to_string(line) + "\x8ds,",
                               0),
            0u)
      << lines[n - 1];
}

}  // namespace
}  // namespace zel::test
