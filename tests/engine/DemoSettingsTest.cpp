/*
 * Checks the demo's real settings files against the engine's readers. Each file is read from the
 * demo folder, converted from UTF-8 to CP932 as the pack supplies it, and handed as a memory
 * stream to the game-settings, user-config or message-table loader. The last test instead reads
 * the message table and the Chinese translation table as raw UTF-8 and checks their texts line by
 * line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
  // A character with no CP932 form makes the conversion fail, which the next line reports with the
  // file's name.
  const auto cp932 = FromUtf8(std::string(utf8.begin(), utf8.end()), "CP932");
  EXPECT_TRUE(cp932.has_value()) << name;
  return TMemoryStream(cp932->data(), cp932->size());
}

TEST(DemoSettings, GameSettingsAndDefaultsRead) {
  // Game.dat is read over the engine's starting data, while the user config below is read into a
  // default-constructed TSystemData.
  TSystemData game = TSystemData::Initial();
  TMemoryStream gameDat = DemoFile("Game.dat");
  LoadGameSettings(game, &gameDat);
  // Either of the two screen sizes is accepted.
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
  // MessageTable is global state read by MessageText, so it is emptied before the next test.
  MessageTable.Clear();
}

// What the message boxes show: file names as this system writes them ("DLL/SystemInfo.so"), and
// no second line that starts with a blank; in the Japanese table and in its Chinese translations.
TEST(DemoSettings, MessagesNameFilesWithSlashesAndStartNoLineWithABlank) {
  Bytes utf8;
  const auto root = std::filesystem::path(ZEL_TEST_DEMO_DIR);
  ASSERT_TRUE(ReadWholeFile(root / "System" / "etc" / "Message.txt", utf8));
  std::vector<std::string> texts;
  std::string all(utf8.begin(), utf8.end());
  // Splits on '\n'; the last line need not end in one.
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    // Keeps lines that do not start with // and that contain '=', the table's KEY=text entries.
    if (line.rfind("//", 0) != 0 && line.find('=') != std::string::npos) texts.push_back(line);
    at = end + 1;
  }
  // A copy of the Japanese lines alone, used as the key list while texts grows with the
  // translations.
  const std::vector<std::string> messages = texts;
  // The translation table sits in a chs folder beside the demo folder.
  ASSERT_TRUE(ReadWholeFile(root / ".." / "chs" / "texts.txt", utf8));
  all.assign(utf8.begin(), utf8.end());
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    const size_t tab = line.find('\t');
    // Lines that start with # or have no tab are skipped; the text after the first tab is the
    // translation.
    if (line.rfind("#", 0) == 0 || tab == std::string::npos) {
      at = end + 1;
      continue;
    }
    // Only the table's own lines ("KEY=text"), not the script's.
    const std::string translation = line.substr(tab + 1);
    for (const std::string& m : messages)
      if (translation.rfind(m.substr(0, m.find('=') + 1), 0) == 0) {
        texts.push_back(translation);
        break;
      }
    at = end + 1;
  }
  // More texts than Japanese lines shows that at least one translation matched a key.
  ASSERT_GT(texts.size(), messages.size());
  for (const std::string& t : texts) {
    // No backslash anywhere, so no file path is written with backslashes.
    EXPECT_EQ(t.find('\\'), std::string::npos) << t;
    // Each pattern is checked in the Japanese lines and in the matched translations alike.
    for (const char* blank : {"%%%n ", "%%%n\xE3\x80\x80", "\\n "})
      EXPECT_EQ(t.find(blank), std::string::npos) << t;
  }
}

}  // namespace
}  // namespace zel
