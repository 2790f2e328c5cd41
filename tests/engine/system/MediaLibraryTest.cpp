// The media library (films and Flash films) bound at its first use through the real controller
// set-up: with the engine's own "DLL/zelmedia.so" films and Flash films play; without it, or
// with a file in its place that cannot serve, one line in the log says why, both kinds of film
// are passed over without a script error, and the game goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ControllerTestSupport.h"
#include "engine/movie/FilmFixtures.h"
#include "engine/movie/MediaEntries.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/system/ZelSystem.h"

namespace zel::test {
namespace {

namespace fs = std::filesystem;
using namespace swftest;

const fs::path kBuiltLibraries = fs::path(ZEL_TEST_GAME_DIR) / "DLL";

struct TLibraryCase;

class MediaLibrary : public TControllerTest {
 protected:
  void Play(const TLibraryCase& c);
  void SetUp() override {
    TControllerTest::SetUp();
    CurrentSystemData.Slot(ssMovieDecoder) = 1;
    // This program links the media code itself; here the engine loads it as a game does.
    UseLinkedMedia(nullptr);
  }
  void TearDown() override {
    TControllerTest::TearDown();
    UseLinkedMedia(&LinkedMediaEntries());
  }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(Mount({{"StartUp.s", "@@top\r\n@@reset\r\n"}, {"SysStartUp.s", "@@x\r\n"}}));
    MakeTestFilm(DataFolder / "movie" / "w.mpg", 25, 25, false);
    TMovieWriter w(6, Stage(40, 30), 10);
    w.Tag(9, SetBackgroundColor(0xFF0000));
    w.ShowFrame();
    w.ShowFrame();
    const Bytes film = w.Finish(true);
    std::ofstream(DataFolder / "movie" / "f.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(film.data()), static_cast<std::streamsize>(film.size()));
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    auto log = std::make_shared<TFakeVideoWindow::TLog>();
    system_->MakeVideoWindow = [log] { return std::make_unique<TFakeVideoWindow>(log); };
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
  }
  static int LinesNaming(const std::string& text) {
    int n = 0;
    for (const std::string& line : ErrorLines()) n += line.find(text) != std::string::npos;
    return n;
  }
};

struct TLibraryCase {
  const char* name;
  // What lies at DLL/zelmedia.so: a library of the build, or bytes, or nothing.
  const char* from;
  const char* bytes;
  bool binds;
  const char* why;
};

void MediaLibrary::Play(const TLibraryCase& c) {
  SCOPED_TRACE(c.name);
  fs::create_directories(dir_ / "DLL");
  fs::remove(dir_ / "DLL" / "zelmedia.so");
  if (c.from) fs::copy_file(kBuiltLibraries / c.from, dir_ / "DLL" / "zelmedia.so");
  if (c.bytes) std::ofstream(dir_ / "DLL" / "zelmedia.so") << c.bytes;
  UseLinkedMedia(nullptr);
  ClearErrorLog();
  ErrorFlag = 0;
  ASSERT_NO_FATAL_FAILURE(Start());
  TZelScript& game = *system_->GameThread;
  game.ExecuteCommands("\\gvar,flash,Film");
  // Twice each: the library is tried once.
  for (int i = 0; i < 2; ++i) {
    game.ExecuteCommands("\\scp,show\\l,\"w.mpg\"\\p\\scp,Film\\i\\l,\"f.swf\"\\p");
    EXPECT_EQ(ErrorFlag, 0) << "films are passed over, not script errors";
    EXPECT_EQ(system_->MoviePlayerState(), c.binds ? 2 : 0);
    EXPECT_EQ(system_->MoviePlayer->FilmsOff(), !c.binds);
    EXPECT_EQ(system_->Flash->Player.Control != nullptr, c.binds);
    EXPECT_EQ(system_->Flash->GetState(), c.binds ? 2 : 0);
    system_->SystemTick();
  }
  EXPECT_EQ(LinesNaming("Films and Flash films are not played"), c.binds ? 0 : 1);
  if (!c.binds) {
    EXPECT_EQ(LinesNaming(c.why), 1) << ErrorLines().front();
  }
  // The game goes on.
  game.ExecuteCommands("\\gvar,int,After\\cal,After=7");
  TReturnValue v;
  game.Calculator->Evaluate("After", game.Level(), v);
  EXPECT_EQ(v.Number, 7);
  system_.reset();
  CloseDataPacks();
  FlushFileCache();
}

TEST_F(MediaLibrary, FilmsPlayThroughTheEnginesOwnLibrary) {
  Play({"the engine's own library", "zelmedia.so", nullptr, true, ""});
}

TEST_F(MediaLibrary, WithoutAUsableLibraryFilmsArePassedOverWithOneLine) {
  // A library once loaded stays loaded under its path: the one loaded here comes last.
  const TLibraryCase cases[] = {
      {"no library", nullptr, nullptr, false, "zelmedia.so"},
      {"a file that is no library", nullptr, "not a library", false, "not a shared library"},
      {"a library without the entry", "Counter.so", nullptr, false, "has no entry"},
  };
  for (const TLibraryCase& c : cases) Play(c);
}

}  // namespace
}  // namespace zel::test
