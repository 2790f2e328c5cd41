#include "ScriptTestSupport.h"

#include "base/Stream.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/text/ARGB8888Font.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelSaveData.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ConfigSettings.h"
#include "engine/system/ZelConfig.h"
#include "engine/anim/AnimationBMP.h"
#include "engine/input/FakeInputWindow.h"
#include "engine/audio/FakeVorbis.h"
#include "engine/input/InputDevice.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/script/ZelScriptObjectDLL.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/movie/ZelFlashLib.h"
#include "tools/DemoFilm.h"
#include "platform/TextCodec.h"
#include "tests/support/DemoLibrary.h"
#include "tests/support/DemoPictures.h"
#include "tests/support/SavePng.h"
#include "engine/movie/FilmFixtures.h"
#include "engine/movie/ZelDirectShow.h"

#include <QSlider>

#include <fstream>
#include <functional>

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

// A point the player clicks.
struct TPoint {
  int32_t x, y;
};

class DemoScriptTest : public ScriptTest {
 protected:
  // The engine's own set-up: real objects and object commands instead of the fake scene, and a
  // sound system without an output (the music's decoder counts frames).
  void SetUp() override {
    ScriptTest::SetUp();
    InitFontSlots();  // as the program starts: the text is drawn with the real fonts
    savedData_ = CurrentSystemData;
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    VorbisFile = MakeFakeVorbis();
    sound_ = std::make_unique<TSound>(nullptr, 16384);
    TZelScript::TSetupParts parts;
    parts.Sound = sound_.get();
    parts.Backlog = &backlog_;
    // The demo's own script-object library, as its settings name it.
    ASSERT_TRUE(PutDemoLibrary(dir_.Path()));
    libraries_ = std::make_unique<TZelDLLCustomObject>(CurrentSystemData);
    ASSERT_EQ(libraries_->Count(), 1) << "the demo's library loads";
    parts.Libraries = libraries_.get();
    parts.Flash = &flash_;
    // The opening film plays through the real player, without a window or sound.
    movie_ = std::make_unique<TZelDirectShowPlayer>(TMovieOwner{});
    parts.MoviePlayer = movie_.get();
    if (withInput_) {
      window_.x = window_.y = -4096;  // the pointer away from every object until a test moves it
      input_ = std::make_unique<TInput>(&window_, [this] { return clock_ += 16; });
      input_->Update();
      parts.Input = input_.get();
    }
    ASSERT_TRUE(thread_.SetupScript(parts, nullptr));
  }
  void TearDown() override {
    if (thread_.ObjectManager) thread_.ObjectManager->Clear();  // the library's objects go first
    libraries_.reset();
    movie_.reset();
    sound_.reset();
    input_.reset();
    VorbisFile.reset();
    CurrentSystemData = savedData_;
    ScriptTest::TearDown();
  }
  TSystemData savedData_;
  TZelLogData backlog_;
  std::unique_ptr<TZelDLLCustomObject> libraries_;
  TZelFlashLib flash_;
  // The demo's pack, its title film and its opening film (`filmFrames` pictures at 25 a second)
  // in the engine folder.
  void MountDemo(const std::string& script, int32_t filmFrames = 5) {
    TMemoryStream click;  // one frame of a 44100 Hz stereo WAVE
    click.WriteString("RIFF");
    click.WriteU32(40);
    click.WriteString("WAVEfmt ");
    for (uint32_t v : {16u, 0x00020001u, 44100u, 176400u, 0x00100004u}) click.WriteU32(v);
    click.WriteString("data");
    click.WriteU32(4);
    click.WriteU32(0x10001000);
    std::map<std::string, std::string> files{{"StartUp.s", script},
           {"System\\bg\\title.png", DemoFile("System/bg/title.png")},
           {"System\\bg\\room.png", DemoFile("System/bg/room.png")},
           {"System\\chara\\girl.png", DemoFile("System/chara/girl.png")},
           {"System\\rule\\wipe.png", DemoFile("System/rule/wipe.png")},
           {"System\\ui\\thumb.png", DemoFile("System/ui/thumb.png")},
           {"System\\ui\\track.b", DemoFile("System/ui/track.b")},
           {"Sound\\bgm.ogg", MakeFakeOgg(44100, 2, 441000, "COMMENT=*looptime,0,2,8,-1")->AsString()},
           {"Sound\\voice.ogg", MakeFakeOgg(44100, 1, 52920, "")->AsString()},
           {"Sound\\click.wav", click.AsString()}};
    AddDemoStoryPictures(files);
    Mount(files);
    // The title film lies on disk below "GameData\movie\", as the build lays it out.
    std::filesystem::create_directories(dir_ / "GameData/movie");
    const Bytes film = swf::DemoFilm();
    std::ofstream(dir_ / "GameData/movie/title.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    MakeTestFilm(DataFolder / "movie" / "opening.mpg", filmFrames, 25, false);
  }
  // Runs the script to the end of its story (or to an error), drawing every frame. The player
  // clicks whatever waits for a click, and at each button wait clicks the point `choice`, or
  // the next of `buttons` when given. `look` sees the screen at every click wait, before the
  // click, with the wait's label.
  void RunDemo(const std::string& script, std::vector<TPoint> buttons = {},
               const std::function<void(const std::string&)>& look = {}) {
    MountDemo(script);
    thread_.ExecuteCommands("\\go,@@top,\"StartUp.s\"");
    size_t nextButton = 0;
    int buttonFrames = 0;  // the buttons take input once a frame has placed them
    for (int i = 0; i < 6000 && !ErrorFlag; ++i) {
      const TScriptRoutine* routine = thread_.CurrentRoutine();
      const std::string label = thread_.Reader->LabelName();
      // Back on the title after the ending, its two buttons wait.
      if (Int("DemoDone") == 2 && routine && routine->WaitKind == wkButton) break;
      if (routine && routine->WaitKind == wkClick) {
        if (look) look(label);
        thread_.Click(-65536, -65536, 0);
        clickedAt_.push_back(label);
      } else if (routine && routine->WaitKind == wkButton && ++buttonFrames > 2) {
        buttonFrames = 0;
        if (look) look(label);
        if (nextButton >= buttons.size()) break;  // the player stops here
        thread_.Click(buttons[nextButton].x, buttons[nextButton].y, 0);
        clickedAt_.push_back(label);
        ++nextButton;
      }
      thread_.StepFrame(16, 1, 1);
      thread_.Redraw(false, true, 0xFFFF);
    }
  }

  uint32_t Pixel(int x, int y) const {
    return thread_.Compositor->ScreenImage->Bitmap()->Row(y)[x] & 0xFFFFFF;
  }
  // Pixels of the rectangle that differ from `colour`: the ink of text on a plain ground.
  int Inked(int left, int top, int right, int bottom, uint32_t colour) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Pixel(x, y) != colour;
    return n;
  }
  TZelObjectDataMessage* Window() {
    return dynamic_cast<TZelObjectDataMessage*>(thread_.ObjectManager->Find(Str("Msg")));
  }
  // The page on screen: the demo hands each page to the backlog as it shows it.
  std::string PageText() { return backlog_.Count() ? ToUtf8(backlog_.PlainLogText(0), "CP932") : ""; }

  void PlayBranch(const struct TBranch& branch);

  std::unique_ptr<TSound> sound_;
  std::unique_ptr<TZelDirectShowPlayer> movie_;
  std::vector<std::string> clickedAt_;
  // A game window and its input, for the tests that press and move the pointer.
  bool withInput_ = false;
  test::TFakeWindow window_;
  int64_t clock_ = 0;  // ms; each poll of the input is a frame later
  std::unique_ptr<TInput> input_;
};

// Where the demo's buttons are: the title's "はじめから" and "つづきから", "決める", then the
// two choices.
constexpr TPoint kStart{400, 414}, kContinue{400, 474}, kOk{260, 384}, kGarden{280, 218},
    kLibrary{280, 308};

// The demo saves its scene before the choice; after the ending the title offers to continue,
// which loads it back, and the story goes on from the choice to the other branch.
TEST_F(DemoScriptTest, ContinueOnTheTitleLoadsTheSceneSavedBeforeTheChoice) {
  RunDemo(DemoStartUp(), {kStart, kOk, kGarden});
  ASSERT_EQ(Int("DemoDone"), 2);
  ASSERT_TRUE(std::filesystem::is_regular_file(dir_ / "SaveData" / "Choice.svd"));
  EXPECT_EQ(thread_.Reader->LabelName(), "@@title");
  EXPECT_EQ(ToUtf8(Str("Newest"), "CP932"), "Choice.svd");
  for (int i = 0; i < 3; ++i) {
    thread_.StepFrame(16, 1, 1);
    thread_.Redraw(false, true, 0xFFFF);
  }
  thread_.Click(kContinue.x, kContinue.y, 0);
  for (int i = 0; i < 2000 && (thread_.Reader->LabelName() != "@@choice" ||
                               thread_.CurrentRoutine()->WaitKind != wkButton); ++i) {
    thread_.StepFrame(16, 1, 1);
    thread_.Redraw(false, true, 0xFFFF);
  }
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(Int("DemoDone"), 1) << "the variables as they were before the choice";
  EXPECT_EQ(thread_.Reader->LabelName(), "@@choice");
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkButton) << "the two choices wait again";
  EXPECT_EQ(Int("Music"), 160);
  EXPECT_EQ(sound_->Streams->GetPlayState(0), 3) << "the music plays on";
  for (int i = 0; i < 3; ++i) {
    thread_.StepFrame(16, 1, 1);
    thread_.Redraw(false, true, 0xFFFF);
  }
  thread_.Click(kLibrary.x, kLibrary.y, 0);
  for (int i = 0; i < 200 && Int("Route") != 2; ++i) thread_.StepFrame(16, 1, 1);
  EXPECT_EQ(Int("Route"), 2) << "the other branch this time";
}

TEST_F(DemoScriptTest, RunsToItsEndWithoutErrors) {
  RunDemo(DemoStartUp(), {kStart, kOk, kGarden});
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(Int("DemoDone"), 2);
  EXPECT_EQ(Int("Total"), 55);
  // "02/正解/42デモ/9/ゼルヴァリン/Hello Demo/ABC/007-ok/3青赤"
  EXPECT_EQ(ToUtf8(Str("Trace"), "CP932"),
            "02/\xe6\xad\xa3\xe8\xa7\xa3/42\xe3\x83\x87\xe3\x83\xa2/9/"
            "\xe3\x82\xbc\xe3\x83\xab\xe3\x83\xb4\xe3\x82\xa1\xe3\x83\xaa\xe3\x83\xb3/Hello Demo/"
            "ABC/007-ok/3\xe9\x9d\x92\xe8\xb5\xa4/System\\bg\\title.png");
  EXPECT_EQ(thread_.Paths->Count(), 0);
  EXPECT_EQ(thread_.Reader->LabelName(), "@@title");
  EXPECT_EQ(thread_.CallStack->Count(), 1);
  // The music loops from its start, at the volume the bar gave; the click sound waits in its
  // channel; the voice line was loaded into its own stream.
  EXPECT_EQ(sound_->Streams->GetPlayState(0), 3);
  EXPECT_EQ(sound_->Streams->Channel(0)->Loops[0].Trigger, 8.0f);
  EXPECT_EQ(Int("Music"), 160);
  EXPECT_EQ(sound_->Streams->GetVolume(0), 160);
  EXPECT_NE(sound_->Statics->GetFileName(0), "");
  EXPECT_NE(sound_->Streams->GetFileName(1).find("voice.ogg"), std::string::npos);
  // Left click and Enter both advance the text; C opens the configuration dialog, a right
  // click the system menu, W the quick-load list, F the font settings,
  // G the screen mode.
  ASSERT_EQ(thread_.SystemKeys->Bindings().size(), 7u);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[0].KeyCode, 0x10001);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[1].KeyCode, 0x1000D);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[2].KeyCode, 0x10043);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[2].ActionWord, "config");
  EXPECT_EQ(thread_.SystemKeys->Bindings()[3].KeyCode, 0x10002);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[3].ActionWord, "menu");
  EXPECT_EQ(thread_.SystemKeys->Bindings()[4].KeyCode, 0x10057);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[4].ActionWord, "quickload");
  EXPECT_EQ(thread_.SystemKeys->Bindings()[5].KeyCode, 0x10046);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[5].LabelText, "@@FONT");
  EXPECT_EQ(thread_.SystemKeys->Bindings()[6].KeyCode, 0x10047);
  EXPECT_EQ(thread_.SystemKeys->Bindings()[6].ActionWord, "screen");
  EXPECT_EQ(thread_.CurrentRoutine()->WaitKind, wkButton);
  // Every page and button in order: the opening film (skipped), the title, two pages, the
  // volume, the choice, the branch, the end.
  EXPECT_EQ(clickedAt_, (std::vector<std::string>{"@@openingwait", "@@title", "@@talk", "@@talk", "@@volume",
                                                    "@@choice", "@@garden", "@@ending"}));
  // Back on the title, the text window hidden and empty, the title's two buttons over the
  // picture.
  TARGB8888 title;
  const std::string titleFile = DemoFile("System/bg/title.png");
  TMemoryStream titleStream(titleFile.data(), titleFile.size());
  ASSERT_TRUE(title.LoadPngFromStream(&titleStream));
  int off = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const bool buttons = x >= 280 && x < 520 && y >= 390 && y < 498;
      off += !buttons && Pixel(x, y) != (title.Bitmap()->Row(y)[x] & 0xFFFFFF);
    }
  EXPECT_EQ(off, 0);
  // Both plates lit: a save exists, so "つづきから" can be pressed.
  EXPECT_EQ(Pixel(284, 394), 0x304070u);
  EXPECT_EQ(Pixel(284, 454), 0x304070u);
  EXPECT_GT(Inked(292, 398, 516, 434, 0x304070), 50) << "the caption of the first";
  EXPECT_FALSE(Window()->Message.IsVisible());
  EXPECT_FALSE(Window()->Message.HasPageText());
  EXPECT_EQ(thread_.Screen->S.Kind, 0);
}

// A save made while a page waits for its click is captioned with that page: the page reaches
// the backlog when it is shown, and a save's header takes the newest backlog entry.
TEST_F(DemoScriptTest, ASaveMadeOnAPageIsCaptionedWithThatPage) {
  struct TPage {
    const char* label;
    const char* words;  // the beginning of the page's text
  };
  const TPage pages[] = {
      {"@@talk", "\xe3\x82\x88\xe3\x81\x86\xe3\x81\x93\xe3\x81\x9d"},              // ようこそ
      {"@@talk", "\xe3\x80\x8c\xe3\x81\xaf\xe3\x81\x98\xe3\x82\x81\xe3\x81\xbe"},  // 「はじめま
      {"@@garden", "\xe5\xba\xad\xe3\x81\xa7\xe3\x81\xaf"},                           // 庭では
      {"@@ending", "\xe3\x81\x8a\xe3\x82\x8f\xe3\x82\x8a"},                           // おわり
  };
  std::vector<std::string> captions, shown;
  size_t page = 0;
  RunDemo(DemoStartUp(), {kStart, kOk, kGarden}, [&](const std::string& label) {
    if (page >= std::size(pages) || label != pages[page].label) return;
    const std::string file = "Page" + std::to_string(page) + ".svd";
    ASSERT_TRUE(thread_.SaveGameState(file, true));
    TZelSaveData save(CurrentSystemData.CodeKey);
    ASSERT_TRUE(save.LoadFromFile(dir_ / "SaveData" / file, false, false));
    captions.push_back(ToUtf8(save.Text(), "CP932"));
    shown.push_back(PageText());
    ++page;
  });
  EXPECT_EQ(AllErrors(), "");
  ASSERT_EQ(captions.size(), std::size(pages));
  for (size_t i = 0; i < captions.size(); ++i) {
    EXPECT_EQ(captions[i].rfind(pages[i].words, 0), 0u) << "page " << i << ": " << captions[i];
    EXPECT_EQ(shown[i].find(pages[i].words), 0u) << "page " << i << " on screen: " << shown[i];
  }
}

// The player drags the volume bar's thumb along its track: the bar follows the pointer while
// the left button is held, and the value it is left at becomes the music's volume.
class DemoScriptDragTest : public DemoScriptTest {
 protected:
  void SetUp() override {
    withInput_ = true;
    DemoScriptTest::SetUp();
  }
  // One frame with the pointer at (x, y), the left button held or not.
  void Frame(int32_t x, int32_t y, bool held) {
    window_.x = x;
    window_.y = y;
    if (held) window_.Down(1); else window_.Up(1);
    input_->Update();
    thread_.StepFrame(16, 1, 1);
    thread_.Redraw(false, true, 0xFFFF);
  }
};

TEST_F(DemoScriptDragTest, DraggingTheVolumeBarSetsTheMusicVolume) {
  // The track spans x 100..420 at y 250..262; the thumb's centre runs from 110 to 410.
  int32_t pressed = -1, dragged = -1, released = -1;
  RunDemo(DemoStartUp(), {kStart, kOk, kGarden}, [&](const std::string& label) {
    if (label != "@@volume" || pressed >= 0) return;
    auto* bar = dynamic_cast<TZelObjectDataScrollBar*>(thread_.ObjectManager->Find(Str("Slider")));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->Bar.Value, 160);
    // The input ignores the mouse for a moment after it starts; let that pass.
    for (int i = 0; i < 100 && input_->DeadTime > 0; ++i) input_->Update();
    Frame(260, 256, true);
    pressed = bar->Bar.Value;
    Frame(350, 256, true);
    dragged = bar->Bar.Value;
    Frame(350, 256, false);
    Frame(200, 256, false);  // a move without the button leaves the bar alone
    released = bar->Bar.Value;
    Frame(-4096, -4096, false);
  });
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(pressed, 128);   // 150 of 300 pixels, of 255
  EXPECT_EQ(dragged, 204);   // 240 of 300 pixels
  EXPECT_EQ(released, 204);
  EXPECT_EQ(Int("DemoDone"), 2);
  EXPECT_EQ(Int("Music"), 204);
  EXPECT_EQ(sound_->Streams->GetVolume(0), 204);
}

// The opening film is skipped by a left click through the real input: the demo binds the button
// to "click" before the film starts. Without the click the film (30 s here) plays on.
TEST_F(DemoScriptDragTest, ALeftClickSkipsTheOpeningFilm) {
  MountDemo(DemoStartUp(), 750);
  thread_.ExecuteCommands("\\go,@@top,\"StartUp.s\"");
  for (int i = 0; i < 100 && input_->DeadTime > 0; ++i) input_->Update();
  for (int i = 0; i < 20; ++i) Frame(400, 300, false);
  ASSERT_EQ(AllErrors(), "");
  ASSERT_EQ(thread_.Reader->LabelName(), "@@openingwait");
  ASSERT_EQ(movie_->GetState(), 2) << "the film plays";
  Frame(400, 300, true);
  Frame(400, 300, true);
  for (int i = 0; i < 10; ++i) Frame(400, 300, false);
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(movie_->GetState(), 0) << "the click closed the film";
  EXPECT_EQ(thread_.Reader->LabelName(), "@@title") << "the game goes on to its title";
}

// The choice branches the story: each button leads to its own scene, shown with its ground and
// its text typed in the window.
struct TBranch {
  TPoint button;
  int route;
  const char* label;
  uint32_t ground;
  const char* words;  // a word of the branch's text
};

void DemoScriptTest::PlayBranch(const TBranch& c) {
  int choiceInk = 0, branchGround = 0, branchInk = 0;
  std::string branchText;
  RunDemo(DemoStartUp(), {kStart, kOk, c.button}, [&](const std::string& label) {
    if (label == "@@choice") {
      // Both buttons are drawn in their colours, their captions inked on them.
      EXPECT_EQ(Pixel(124, 194), 0x3A7040u);
      EXPECT_EQ(Pixel(124, 284), 0x704A30u);
      choiceInk = Inked(136, 200, 436, 242, 0x3A7040);
      const std::filesystem::path shot =
          std::filesystem::path(ZEL_TEST_GAME_DIR).parent_path() / "demo-choice.png";
      EXPECT_TRUE(test::SavePng(shot.string(), 800, 600, thread_.Compositor->ScreenImage->Bitmap()->Pixels()));
    }
    if (label == c.label) {
      branchGround = static_cast<int>(Pixel(20, 20) == c.ground) + (Pixel(780, 380) == c.ground);
      branchInk = Inked(40, 420, 760, 590, c.ground);
      branchText = PageText();
    }
  });
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(Int("Route"), c.route);
  EXPECT_EQ(Int("EndCount"), 1);  // counted by the demo's library object
  EXPECT_GT(choiceInk, 50);
  EXPECT_EQ(branchGround, 2);
  EXPECT_GT(branchInk, 500);
  EXPECT_NE(branchText.find(c.words), std::string::npos) << branchText;
  EXPECT_EQ(Int("DemoDone"), 2);
}

TEST_F(DemoScriptTest, TheFirstChoiceLeadsToTheGarden) {
  PlayBranch({kGarden, 1, "@@garden", 0x8CC8E8, "\xe5\xba\xad"});  // "庭"
}

TEST_F(DemoScriptTest, TheSecondChoiceLeadsToTheLibrary) {
  PlayBranch({kLibrary, 2, "@@library", 0x4A3020, "\xe5\x9b\xb3"});  // "図"
}

// In the library the camera closes in on the girl: 20 pixels to the right and 6 % nearer over
// three seconds, so her picture (160 x 240 at 480, 180) is drawn moved and grown, and the
// ground still covers the whole screen.
TEST_F(DemoScriptTest, TheLibraryCameraPansAndZoomsOntoTheGirl) {
  int left = -1, right = -1, top = -1, ground = 0, windowEdges = 0;
  RunDemo(DemoStartUp(), {kStart, kOk, kLibrary}, [&](const std::string& label) {
    if (label != "@@library" || left >= 0) return;
    for (int i = 0; i < 400 && (thread_.Camera->X != 20 || thread_.Camera->ZoomX != 1060); ++i)
      thread_.StepFrame(16, 1, 1);
    thread_.Redraw(false, true, 0xFFFF);
    EXPECT_EQ(thread_.Camera->X, 20);
    EXPECT_EQ(thread_.Camera->ZoomY, 1060);
    ground = static_cast<int>(Pixel(0, 0) == 0x4A3020u) + (Pixel(799, 300) == 0x4A3020u);
    // The text window is not the camera's: its plate keeps its place and size (20..780 across),
    // where the camera would have moved its left edge off the screen.
    windowEdges = static_cast<int>(Pixel(19, 500) == 0x4A3020u) + (Pixel(21, 500) != 0x4A3020u) +
                  (Pixel(778, 500) != 0x4A3020u) + (Pixel(781, 500) == 0x4A3020u);
    // The box of what is not the library's ground above the text window.
    left = 800, top = 600;
    for (int y = 0; y < 410; ++y)
      for (int x = 0; x < 800; ++x)
        if (Pixel(x, y) != 0x4A3020u) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
        }
  });
  EXPECT_EQ(AllErrors(), "");
  EXPECT_EQ(Int("Route"), 2);
  EXPECT_EQ(ground, 2) << "the ground still fills the screen";
  EXPECT_EQ(windowEdges, 4) << "the text window at its own place";
  // Screen x = (x - 420) * 1.06 + 400, screen y = (y - 300) * 1.06 + 300.
  EXPECT_NEAR(left, 464, 2) << "480 without the camera";
  EXPECT_NEAR(right, 633, 2) << "639 without the camera";
  EXPECT_NEAR(top, 173, 2) << "180 without the camera";
}

// The first page: the figure stands on the second background, the text typed under it.
TEST_F(DemoScriptTest, TheFirstPageShowsTheFigureOnTheSecondBackground) {
  TARGB8888 girl, room;
  TMemoryStream girlFile(DemoFile("System/chara/girl.png").data(), DemoFile("System/chara/girl.png").size());
  TMemoryStream roomFile(DemoFile("System/bg/room.png").data(), DemoFile("System/bg/room.png").size());
  ASSERT_TRUE(girl.LoadPngFromStream(&girlFile));
  ASSERT_TRUE(room.LoadPngFromStream(&roomFile));
  int off = -1, looks = 0;
  std::string page;
  RunDemo(DemoStartUp(), {kStart}, [&](const std::string& label) {
    if (label != "@@talk" || looks++ > 0) return;
    const TARGB8888& screen = *thread_.Compositor->ScreenImage;
    ASSERT_EQ(screen.GetWidth(), 800);
    off = 0;
    for (int y = 0; y < girl.GetHeight(); ++y)
      for (int x = 0; x < girl.GetWidth(); ++x)
        off += Pixel(480 + x, 180 + y) != (girl.Bitmap()->Row(y)[x] & 0xFFFFFF);
    EXPECT_EQ(Pixel(50, 300), room.Bitmap()->Row(300)[50] & 0xFFFFFF);
    page = PageText();
  });
  ASSERT_EQ(AllErrors(), "");
  EXPECT_EQ(off, 0);
  // "物語", the word under the ruby
  EXPECT_NE(page.find("\xe7\x89\xa9\xe8\xaa\x9e"), std::string::npos) << page;
  // Without button clicks the player stays at the volume bar.
  EXPECT_EQ(thread_.Reader->LabelName(), "@@volume");
}

// The text window's plate follows the opacity the player sets in the settings dialog (its
// track bar in tenths); the page's text stays whole.
TEST_F(DemoScriptTest, TheWindowPlateFollowsTheOpacitySetting) {
  const int32_t savedAlpha = MessageAlpha;
  TConfigSettings settings;
  settings.Bind(&thread_, nullptr, sound_.get());
  TZelConfig dialog(nullptr, settings);
  dialog.LoadControls();  // as it opens: the bars at the player's settings
  // A point of the plate left of the text, below the name plate.
  constexpr int kX = 30, kY = 500;
  std::map<int, uint32_t> shown;  // by the track bar's position
  int looks = 0;
  RunDemo(DemoStartUp(), {kStart}, [&](const std::string& label) {
    if (label != "@@talk" || looks++ > 0) return;
    for (int tenths : {0, 3, 10}) {
      dialog.TrackBar[5]->setValue(tenths);
      thread_.Redraw(false, true, 0xFFFF);
      shown[tenths] = Pixel(kX, kY);
    }
  });
  MessageAlpha = savedAlpha;
  ASSERT_EQ(AllErrors(), "");
  ASSERT_EQ(shown.size(), 3u);
  const auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  int strongest = 0;
  for (int shift : {0, 8, 16}) {
    const int ground = channel(shown[0], shift), whole = channel(shown[10], shift);
    strongest = std::max(strongest, std::abs(whole - ground));
    // 3 of 10 is 76 of 255.
    EXPECT_NEAR(channel(shown[3], shift), ground + (whole - ground) * 76 / 255, 2) << shift;
  }
  EXPECT_GE(strongest, 40) << "the whole plate stands out from the scene behind it";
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
