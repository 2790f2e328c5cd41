#include <gtest/gtest.h>

#include <optional>

#include "engine/shell/SystemData.h"
#include "engine/system/GameSetup.h"
#include "support/EngineFolderTest.h"
#include "support/FileText.h"

namespace zel::test {
namespace {

class TGameSetupTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    savedDefaults_ = DefaultSystemData;
    CurrentSystemData = TSystemData::Initial();
    DefaultSystemData = TSystemData{};
  }
  void TearDown() override {
    DefaultSystemData = savedDefaults_;
    TEngineFolderTest::TearDown();
  }
  TSystemData savedDefaults_;
};

// A first start (no player file yet) begins with the settings the game ships in its Config.txt,
// the same ones its reset buttons give back; a game without one begins with the record's initial
// values; the player's file, once there, wins.
TEST_F(TGameSetupTest, FirstStartTakesTheGamesShippedSettings) {
  struct TCase {
    const char* name;
    std::optional<std::string> shipped;  // the game's "System\etc\Config.txt"
    std::optional<std::string> player;   // "GameData\System\config.txt"
    int speed, alpha, fps, bgm;
  };
  const std::string shipped =
      "// initial values\r\nFPSLimit=60\r\nBGMVolume=200\r\nMessageSpeed=30\r\nMessageAlpha=200\r\n";
  const TCase cases[] = {
      {"shipped settings, first start", shipped, std::nullopt, 30, 200, 60, 200},
      {"shipped settings, the player's own", shipped, "MessageSpeed=50\r\nBGMVolume=100\r\n", 50, 255, 40, 100},
      {"no shipped settings, first start", std::nullopt, std::nullopt, 10, 255, 40, 255},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentSystemData = TSystemData::Initial();
    DefaultSystemData = TSystemData{};
    std::error_code ec;
    std::filesystem::remove_all(dir_ / "GameData/System", ec);
    std::map<std::string, std::string> files = {{"System\\etc\\Game.dat", "GameTitle=Test\r\n"}};
    if (c.shipped) files["System\\etc\\Config.txt"] = *c.shipped;
    ASSERT_NO_FATAL_FAILURE(Mount(files));
    if (c.player) Put(dir_ / "GameData/System/config.txt", *c.player);

    // The start-up sequence's steps with the settings files.
    TGameSetupWindow setup;
    ASSERT_TRUE(LoadGameSetup(setup));
    LoadUserConfigFile(CurrentSystemData);
    ASSERT_TRUE(SaveUserConfigFile(CurrentSystemData));

    const TSystemData& d = CurrentSystemData;
    EXPECT_EQ(d.Slot(ssMessageSpeed), c.speed);
    EXPECT_EQ(d.Slot(ssMessageAlpha), c.alpha);
    EXPECT_EQ(d.Slot(ssFPSLimit), c.fps);
    EXPECT_EQ(d.Slot(ssBGMVolume), c.bgm);
    const std::string saved = "\r\n" + Get(dir_ / "GameData/System/config.txt");
    EXPECT_NE(saved.find("\r\nMessageSpeed=" + std::to_string(c.speed) + "\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nFPSLimit=" + std::to_string(c.fps) + "\r\n"), std::string::npos);
    if (c.shipped && !c.player) {
      // What the reset buttons give back is what the first start began with.
      for (int slot : {int(ssMessageSpeed), int(ssMessageAlpha), int(ssFPSLimit), int(ssBGMVolume)})
        EXPECT_EQ(DefaultSystemData.Slot(slot), d.Slot(slot)) << slot;
    }
  }
}

}  // namespace
}  // namespace zel::test
