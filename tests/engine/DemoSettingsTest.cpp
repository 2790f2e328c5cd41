#include <gtest/gtest.h>

#include <filesystem>

#include "base/Stream.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "platform/TextCodec.h"

namespace zel {
namespace {

// The demo's settings files as the pack gives them to the engine: converted to CP932.
TMemoryStream DemoFile(const char* name) {
  const auto path = std::filesystem::path(ZEL_TEST_DEMO_DIR) / "System" / "etc" / name;
  Bytes utf8;
  EXPECT_TRUE(ReadWholeFile(path, utf8)) << path;
  const auto cp932 = FromUtf8(std::string(utf8.begin(), utf8.end()), "CP932");
  EXPECT_TRUE(cp932.has_value()) << name;
  return TMemoryStream(cp932->data(), cp932->size());
}

TEST(DemoSettings, GameSettingsAndDefaultsRead) {
  TSystemData game = TSystemData::Initial();
  TMemoryStream gameDat = DemoFile("Game.dat");
  LoadGameSettings(game, &gameDat);
  EXPECT_TRUE((game.ScreenWidth == 800 && game.ScreenHeight == 600) ||
              (game.ScreenWidth == 640 && game.ScreenHeight == 480));
  EXPECT_FALSE(game.GameTitle.empty());
  EXPECT_EQ(game.DefaultFont, kDefaultFontName);
  EXPECT_TRUE(game.ConfigStartupSkip);

  TSystemData defaults;
  TMemoryStream config = DemoFile("Config.txt");
  LoadUserConfig(defaults, &config);
  EXPECT_EQ(defaults.Slot(ssFPSLimit), 60);
  EXPECT_EQ(defaults.Slot(ssMessageSpeed), 30);
  EXPECT_EQ(defaults.Slot(ssFontStyle), 4);
  EXPECT_EQ(defaults.FontName[0], "");
}

TEST(DemoSettings, MessageTableHoldsTheShellKeys) {
  TMemoryStream messages = DemoFile("Message.txt");
  LoadMessageTable(&messages);
  for (const char* key :
       {"OK", "APPCLOSE_Text", "APPCLOSE_Exit", "APPCLOSE_Reset", "APPCLOSE_Cancel",
        "SystemInfoDLLERROR", "OggVorbisDLLERROR", "BREGEXPDLLERROR", "DirectDrawERROR",
        "DirectSoundERROR", "EngineSetupERROR", "CRCCHECKERROR", "FullScreenError",
        "CONFIGRESET_Text", "CONFIGRESET_Yes", "CONFIGRESET_No"})
    EXPECT_FALSE(MessageText(key).empty()) << key;
  MessageTable.Clear();
}

}  // namespace
}  // namespace zel
