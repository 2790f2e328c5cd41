// A film and a Flash film held by a save game and across a display-mode change, through the real
// controller: films written into the data folder's "movie\", driven and saved by script lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/input/FakeInputWindow.h"
#include "engine/movie/FilmFixtures.h"
#include "engine/movie/SwfFixtures.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelSystem.h"
#include "support/ScriptProbe.h"

#include "ControllerTestSupport.h"

namespace zel::test {
namespace {

using namespace swftest;

// A 40 x 30 film of 10 frames, one colour each, that never stops by itself.
Bytes TenFrames() {
  TMovieWriter w(6, Stage(40, 30), 10);
  for (int i = 0; i < 10; ++i) {
    w.Tag(9, SetBackgroundColor(0x101010u * static_cast<uint32_t>(i)));
    w.ShowFrame();
  }
  return w.Finish(true);
}

class SaveMedia : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    CurrentSystemData.Slot(ssMovieDecoder) = 1;
    CurrentSystemData.ThumWidth = 32;
    CurrentSystemData.ThumHeight = 24;
    ASSERT_NO_FATAL_FAILURE(Mount({{"StartUp.s", "@@top\r\n@@reset\r\n"},
                                   {"SysStartUp.s", "@@x\r\n"}}));
    MakeTestFilm(DataFolder / "movie" / "w.mpg", 50, 25, false, 64, 48, "mpeg", 1, true);  // 2 s
    const Bytes swf = TenFrames();
    std::ofstream(DataFolder / "movie" / "ten.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(swf.data()), static_cast<std::streamsize>(swf.size()));
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    system_->InputWindow = &window_;
    auto log = log_;
    system_->MakeVideoWindow = [log] { return std::make_unique<TFakeVideoWindow>(log); };
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
    Run("\\gvar,flash,F");
  }
  void TearDown() override {
    ClearErrorLog();
    ErrorFlag = 0;
    TControllerTest::TearDown();
  }
  int32_t Run(const std::string& line) {
    TZelScript& game = *system_->GameThread;
    game.ExecuteCommands(line);
    EXPECT_EQ(TakeErrors(), "") << line;
    return QuietValue(game, "ResultInt[0]").Number;
  }
  TZelDirectShowPlayer& Movie() { return *system_->MoviePlayer; }
  TZelFlashLib& Flash() { return *system_->Flash; }

  std::shared_ptr<TFakeVideoWindow::TLog> log_ = std::make_shared<TFakeVideoWindow::TLog>();
};

// Both films come back from a save: where they were, their place and size, paused or playing.
TEST_F(SaveMedia, ASaveGameBringsBothFilmsBackAsTheyWere) {
  struct TCase {
    const char* what;
    bool moviePlays;
    bool flashPlays;
  };
  for (const TCase& c : {TCase{"film paused, Flash playing", false, true},
                         TCase{"film playing, Flash stopped", true, false}}) {
    SCOPED_TRACE(c.what);
    Run("\\scp,show\\l,\"w.mpg\"\\pp,10,20\\ss,32,24\\v,128\\sk,1200");
    if (c.moviePlays) Run("\\scp,show\\p");
    Run("\\scp,F\\l,\"ten.swf\"\\pp,100,50\\ss,80,60\\sk,5");
    if (c.flashPlays) Run("\\scp,F\\p");
    const int32_t moviePosition = Movie().GetPosition();
    ASSERT_GE(moviePosition, 1200);
    ASSERT_EQ(Flash().GetCurrentFrame(), 5);
    ASSERT_EQ(Run("\\scp,dat\\s,\"media.svd\""), 1);

    // The game moves on: other places, other frames, other states.
    Run("\\scp,show\\sk,0\\pp,0,0\\ss,64,48\\v,255");
    if (!c.moviePlays) Run("\\scp,show\\p");
    Run("\\scp,F\\sk,1\\pp,0,0\\ss,40,30");
    Run(c.flashPlays ? "\\scp,F\\s" : "\\scp,F\\p");

    ASSERT_EQ(Run("\\scp,dat\\l,\"media.svd\""), 1);
    EXPECT_EQ(Movie().GetState(), c.moviePlays ? 2 : 1);
    if (c.moviePlays)
      EXPECT_GE(Movie().GetPosition(), moviePosition);
    else
      EXPECT_EQ(Movie().GetPosition(), moviePosition);
    EXPECT_EQ(Movie().Record().Name, "w.mpg");
    EXPECT_EQ(Movie().Record().X, 10);
    EXPECT_EQ(Movie().Record().Width, 32);
    EXPECT_EQ(Movie().Record().Volume, 128);
    EXPECT_EQ(Flash().GetState(), c.flashPlays ? 2 : 1);
    EXPECT_EQ(Flash().GetCurrentFrame(), 5);
    EXPECT_EQ(Flash().Record.Name, "ten.swf");
    EXPECT_EQ(Flash().Record.X, 100);
    EXPECT_EQ(Flash().Player.Width, 80);
    EXPECT_EQ(system_->GameThread->Status.FlashStateSaved, 1);
    system_->ResetGame();
    Run("\\gvar,flash,F");
  }
}

// A save made with no film open loads back to no film, whatever plays at the load.
TEST_F(SaveMedia, ASaveWithoutFilmsClosesThePlayingOnes) {
  ASSERT_EQ(Run("\\scp,dat\\s,\"quiet.svd\""), 1);
  Run("\\scp,show\\l,\"w.mpg\"\\p");
  Run("\\scp,F\\l,\"ten.swf\"\\p");
  ASSERT_EQ(Movie().GetState(), 2);
  ASSERT_EQ(Flash().GetState(), 2);
  ASSERT_EQ(Run("\\scp,dat\\l,\"quiet.svd\""), 1);
  EXPECT_EQ(Movie().GetState(), 0);
  EXPECT_EQ(Movie().Record().Name, "");
  EXPECT_EQ(Flash().GetState(), 0);
  EXPECT_EQ(Flash().Record.Name, "");
}

// A display-mode change takes both players down and brings them back, the same objects, where
// they were.
TEST_F(SaveMedia, ADisplayModeChangeKeepsBothFilms) {
  Run("\\scp,show\\l,\"w.mpg\"\\pp,10,20\\ss,32,24\\sk,800");
  Run("\\scp,F\\l,\"ten.swf\"\\pp,100,50\\ss,80,60\\sk,3\\p");
  TZelDirectShowPlayer* movie = system_->MoviePlayer.get();
  TZelFlashLib* flash = system_->Flash.get();
  const int32_t position = movie->GetPosition();

  system_->SaveMediaState();
  EXPECT_EQ(movie->GetState(), 0);
  EXPECT_EQ(flash->GetState(), 0) << "the control goes away with the old display";
  ASSERT_NE(system_->MovieStateStream, nullptr);
  ASSERT_NE(system_->FlashStateStream, nullptr);
  system_->RestoreMediaState();
  EXPECT_EQ(system_->MovieStateStream, nullptr);
  EXPECT_EQ(system_->FlashStateStream, nullptr);
  EXPECT_EQ(system_->MoviePlayer.get(), movie);
  EXPECT_EQ(system_->Flash.get(), flash);
  EXPECT_EQ(movie->GetState(), 1);
  EXPECT_EQ(movie->GetPosition(), position);
  EXPECT_EQ(movie->Record().Width, 32);
  EXPECT_EQ(flash->GetState(), 2);
  EXPECT_EQ(flash->GetCurrentFrame(), 3);
  EXPECT_EQ(flash->Record.X, 100);
  EXPECT_EQ(flash->Player.Height, 60);

  // With nothing open the change leaves nothing open.
  system_->ResetGame();
  system_->SaveMediaState();
  system_->RestoreMediaState();
  EXPECT_EQ(movie->GetState(), 0);
  EXPECT_EQ(flash->GetState(), 0);
  EXPECT_EQ(flash->Record.Name, "");
}

}  // namespace
}  // namespace zel::test
