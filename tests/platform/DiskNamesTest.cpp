#include <gtest/gtest.h>

#include <fstream>

#include "base/Edition.h"
#include "platform/DiskNames.h"
#include "support/TempDir.h"

namespace zel {
namespace {

class DiskNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEdition(TEdition::Japanese);
    std::filesystem::create_directories(dir_ / "GameData/System");
    std::ofstream(dir_ / "GameData/System/Config.txt") << "x";
    // U+8868 is 0x95 0x5C in CP932: its trail byte is a backslash.
    std::filesystem::create_directories(dir_ / "\xE8\xA1\xA8");
    std::ofstream(dir_ / "\xE8\xA1\xA8/a.txt") << "x";
  }
  test::TTempDir dir_;
};

TEST_F(DiskNamesTest, ResolvesComponentsWithoutRegardToAsciiCase) {
  struct Case {
    const char* name;
    const char* expected;  // relative to the folder; "" = refused
  };
  const Case cases[] = {
      {"GameData\\System\\config.txt", "GameData/System/Config.txt"},
      {"gamedata\\SYSTEM\\CONFIG.TXT", "GameData/System/Config.txt"},
      {"gamedata/system/config.txt", "GameData/System/Config.txt"},
      {"GameData\\.\\System\\\\Config.txt", "GameData/System/Config.txt"},
      // Missing parts are kept as written, below the found ones.
      {"gamedata\\System\\config.txt.bak", "GameData/System/config.txt.bak"},
      {"gamedata\\New\\x.txt", "GameData/New/x.txt"},
      {"\x95\x5C\\A.TXT", "\xE8\xA1\xA8/a.txt"},
      // Names that could leave the folder are refused.
      {"..\\secret", ""},
      {"GameData\\..\\..\\etc\\passwd", ""},
      {"\\etc\\passwd", ""},
      {"/etc/passwd", ""},
      {"C:\\Windows", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ResolveDiskName(dir_.Path(), c.name);
    if (*c.expected == 0)
      EXPECT_TRUE(got.empty()) << got;
    else
      EXPECT_EQ(got, dir_ / c.expected);
  }
}

TEST_F(DiskNamesTest, EmbeddedNulIsRefused) {
  std::string name("GameData\0..\\x", 13);
  EXPECT_TRUE(ResolveDiskName(dir_.Path(), name).empty());
}

}  // namespace
}  // namespace zel
