// The movie player reached through the real controller set-up: the "show" commands of a
// script thread, the controller's answer to the main window, a reset, and a display-mode change
// that closes the film and brings it back in the same player.
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "engine/movie/FilmFixtures.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"

namespace zel::test {
namespace {

class MovieWiring : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    CurrentSystemData.Slot(ssMovieDecoder) = 1;
    ASSERT_NO_FATAL_FAILURE(Mount({{"StartUp.s", "@@top\r\n@@reset\r\n"}, {"SysStartUp.s", "@@x\r\n"}}));
    MakeTestFilm(DataFolder / "movie" / "w.mpg", 50, 25, false, 64, 48, "mpeg", 1, true);  // 2 s
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    auto log = log_;
    system_->MakeVideoWindow = [log] { return std::make_unique<TFakeVideoWindow>(log); };
    ASSERT_TRUE(system_->InitSystem(nullptr));
    system_->StartGame();
  }
  TReturnValue Value(const std::string& expression) {
    TReturnValue v;
    TZelScript& game = *system_->GameThread;
    game.Calculator->Evaluate(expression, game.Level(), v);
    return v;
  }
  static std::string AllErrors() {
    std::string s;
    for (const std::string& line : ErrorLines()) s += line + "\n";
    return s;
  }
  std::shared_ptr<TFakeVideoWindow::TLog> log_ = std::make_shared<TFakeVideoWindow::TLog>();
};

TEST_F(MovieWiring, ShowCommandsDriveTheControllersPlayer) {
  TZelScript& game = *system_->GameThread;
  game.ExecuteCommands("\\scp,show\\l,\"w.mpg\"\\pp,10,20\\ss,32,24\\v,128\\?pp");
  ASSERT_EQ(ErrorFlag, 0) << AllErrors();
  EXPECT_EQ(Value("ResultInt[0]").Number, 10);
  EXPECT_EQ(Value("ResultInt[1]").Number, 20);
  EXPECT_EQ(game.HoldFrames, 2) << "\\l holds the line loop";
  game.ExecuteCommands("\\scp,show\\?ss");
  EXPECT_EQ(Value("ResultInt[0]").Number, 32);
  EXPECT_EQ(Value("ResultInt[1]").Number, 24);
  game.ExecuteCommands("\\scp,show\\?l");
  EXPECT_EQ(Value("ResultStr[0]").Text, "w.mpg");
  game.ExecuteCommands("\\scp,show\\?tt");
  EXPECT_NEAR(Value("ResultInt[0]").Number, 2000, 100);
  game.ExecuteCommands("\\scp,show\\?p");
  EXPECT_EQ(Value("ResultInt[0]").Number, 0) << "opened paused";
  EXPECT_EQ(system_->MoviePlayerState(), 1);

  game.ExecuteCommands("\\scp,show\\sk,1000\\p\\?p");
  EXPECT_EQ(Value("ResultInt[0]").Number, 1);
  EXPECT_EQ(system_->MoviePlayerState(), 2);
  {
    std::lock_guard g(log_->lock);
    EXPECT_TRUE(log_->visible);
    EXPECT_EQ(log_->x, 10);
  }
  game.ExecuteCommands("\\scp,show\\?sk");
  EXPECT_GE(Value("ResultInt[0]").Number, 1000);

  // A display-mode change closes the film and brings it back playing in the same player.
  TZelDirectShowPlayer* player = system_->MoviePlayer.get();
  const int32_t before = player->GetPosition();
  system_->SaveMediaState();
  EXPECT_EQ(player->GetState(), 0);
  EXPECT_NE(system_->MovieStateStream, nullptr);
  system_->RestoreMediaState();
  EXPECT_EQ(system_->MovieStateStream, nullptr);
  EXPECT_EQ(system_->MoviePlayer.get(), player);
  EXPECT_EQ(player->GetState(), 2);
  EXPECT_GE(player->GetPosition(), before);
  EXPECT_EQ(player->Record().Width, 32);

  game.ExecuteCommands("\\scp,show\\s\\?p");
  EXPECT_EQ(Value("ResultInt[0]").Number, 0);
  EXPECT_EQ(system_->MoviePlayerState(), 1);

  // A reset closes the film.
  system_->ResetGame();
  EXPECT_EQ(system_->MoviePlayerState(), 0);
  EXPECT_EQ(player->Record().Name, "");
}

TEST_F(MovieWiring, AFilmThatCannotBeFoundIsAScriptError) {
  for (const char* name : {"missing.mpg", "..\\\\GameData\\\\movie\\\\w.mpg"}) {
    ClearErrorLog();
    ErrorFlag = 0;
    system_->GameThread->ExecuteCommands(std::string("\\scp,show\\l,\"") + name + "\"");
    EXPECT_EQ(ErrorFlag, 1) << name;
    // "\l:ムービーファイルのロードに失敗：" + the name
    EXPECT_NE(AllErrors().find("\\l:\x83\x80\x81\x5b\x83\x72\x81\x5b\x83\x74\x83\x40\x83\x43\x83\x8b"),
              std::string::npos);
    EXPECT_EQ(system_->MoviePlayerState(), 0);
  }
  ErrorFlag = 0;
}

// With the player's film decoder off, a film that is there is passed over in silence and the
// script goes on; a film missing from the game stays an error either way.
TEST_F(MovieWiring, WithTheDecoderOffFilmsArePassedOver) {
  struct Case {
    int32_t decoder;
    const char* name;
    int32_t error;
  } cases[] = {{0, "w.mpg", 0}, {0, "missing.mpg", 1}, {1, "w.mpg", 0}, {1, "missing.mpg", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(c.decoder);
    CurrentSystemData.Slot(ssMovieDecoder) = c.decoder;
    ClearErrorLog();
    ErrorFlag = 0;
    TZelScript& game = *system_->GameThread;
    game.ExecuteCommands(std::string("\\scp,show\\l,\"") + c.name + "\"\\p\\?p");
    EXPECT_EQ(ErrorFlag, c.error) << AllErrors();
    if (c.decoder == 0) {
      EXPECT_EQ(Value("ResultInt[0]").Number, 0) << "nothing plays";
      EXPECT_EQ(system_->MoviePlayerState(), 0);
    }
    game.ExecuteCommands("\\scp,show\\i");
  }
  ErrorFlag = 0;
}

}  // namespace
}  // namespace zel::test
