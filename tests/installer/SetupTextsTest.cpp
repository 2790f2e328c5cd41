/*
 * Tests the setup-text helpers and the executable tail reader. ExpandText fills "%%%" placeholders
 * from a TExpandContext, but only those allowed at the given level. TStringList answers key
 * lookups and yields package blocks. Small parsers handle commas, numbers, booleans and quotes.
 * ReadExeTail and TailRangeValid find the marker and pack start appended after a program image.
 */
#include <gtest/gtest.h>

#include "installer/ExeTail.h"
#include "installer/SetupTexts.h"

using namespace zel;

TEST(SetupTexts, PlaceholdersByLevel) {
  TExpandContext c;
  // The M cases below expect "       2" for both this size and the needed 2.5 MiB, right-aligned
  // in eight columns; the B case shows the raw 1572864.
  c.freeSpace = 3 * 1024 * 1024 / 2;  // 1.5 MiB
  c.needSize = 5 * 1024 * 1024 / 2;   // 2.5 MiB
  c.applicationTitle = "App";
  c.formCaption = "Caption";
  c.destDirectory = "Maker\\";
  c.installDrive = "/";
  // Only 38 and 43 give a folder; any other number gives an empty string, so "%%%CSIDL{x}" expands
  // to nothing and leaves "\\Maker".
  c.specialFolder = [](int32_t n) { return n == 38 ? std::string("/pf") : n == 43 ? std::string("/common") : std::string(); };
  // Placeholder names match in any case. A placeholder above the given level stays as written:
  // FreeSpaceM at level 2 stays, but NeedSpaceM at level 2 expands. "%%%n" becomes "\n\r".
  const struct {
    const char* text;
    int level;
    const char* expected;
  } cases[] = {
      {"%%%FreeSpaceM", 3, "       2"},
      {"%%%needspacem", 3, "       2"},
      {"%%%NeedSpaceM", 2, "       2"},
      {"%%%FreeSpaceM", 2, "%%%FreeSpaceM"},
      {"%%%FreeSpaceB", 3, " 1572864"},
      {"a%%%nb", 0, "a\n\rb"},
      {"%%%ApplicationName/%%%FORMCAPTION", 0, "App/Caption"},
      {"%%%Programfiles\\x", 1, "/pf\\x"},
      {"%%%ProgramfilesCommon", 1, "/common"},
      {"%%%Programfiles\\x", 0, "%%%Programfiles\\x"},
      {"%%%CSIDL{38}\\Maker", 1, "/pf\\Maker"},
      {"%%%CSIDL{x}\\Maker", 1, "\\Maker"},
      {"%%%DestDirectory", 0, "Maker\\"},
  };
  for (const auto& t : cases) EXPECT_EQ(ExpandText(t.text, t.level, c), t.expected) << t.text;
}

TEST(SetupTexts, PackageBlocksAndKeys) {
  TStringList data;
  // Package 0's block drops the "//" lines and the blank line and trims its entries. Package 1's
  // empty braces give nothing. Package 2, without braces, takes the single following line. Package
  // 3 does not exist.
  data.SetText(
      "KeyName=demo\r\n"
      "installtypelist=Full,Small\r\n"
      "package0=\r\n"
      "{\r\n"
      "  1,Data\\,0  \r\n"
      "// 1,x,0\r\n"
      "//{ 1,y,0\r\n"
      "\r\n"
      "1,game,0\r\n"
      "  }  \r\n"
      "after=1\r\n"
      "package1=\r\n"
      "{\r\n"
      "}\r\n"
      "package2=\r\n"
      "1,open,0\r\n");
  EXPECT_EQ(data.Value("INSTALLTYPELIST"), "Full,Small");
  EXPECT_EQ(data.Value("Missing"), "");
  EXPECT_EQ(GetPackageList(data, 0), (std::vector<std::string>{"1,Data\\,0", "1,game,0"}));
  EXPECT_TRUE(GetPackageList(data, 1).empty());
  EXPECT_EQ(GetPackageList(data, 2), std::vector<std::string>{"1,open,0"});
  EXPECT_TRUE(GetPackageList(data, 3).empty());
  EXPECT_EQ(SplitCommas("Full,,Small"), (std::vector<std::string>{"Full", "", "Small"}));
  // Trailing junk makes TextToInt return the default. Surrounding spaces and values beyond 32 bits
  // are accepted.
  EXPECT_EQ(TextToInt("12x", 0), 0);
  EXPECT_EQ(TextToInt(" 3000000000 ", 0), 3000000000LL);
  EXPECT_TRUE(IsTrueText("TRUE"));
  EXPECT_FALSE(IsTrueText("yes"));
  EXPECT_EQ(Unquote("  \"/a b/c\" "), "/a b/c");
}

TEST(ExeTail, ReadsMarkersAndRejectsOthers) {
  // 100 bytes with no tail and a 5-byte file are both rejected.
  std::vector<uint8_t> image(100, 0x90);
  EXPECT_FALSE(ReadExeTail(image));
  EXPECT_FALSE(ReadExeTail(std::vector<uint8_t>(5)));
  for (uint32_t marker : {InstallerMarker, DirectInstallerMarker, UninstallerMarker}) {
    auto file = image;
    const auto tail = ExeTailBytes(60, marker);
    file.insert(file.end(), tail.begin(), tail.end());
    const auto t = ReadExeTail(file);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->marker, marker);
    EXPECT_EQ(t->packStart, 60u);
    EXPECT_TRUE(TailRangeValid(*t, file.size()));
  }
  // A pack start past the file size, or one that leaves no bytes before the tail, is refused.
  EXPECT_FALSE(TailRangeValid({1000, InstallerMarker}, 112));
  EXPECT_FALSE(TailRangeValid({100, InstallerMarker}, 112));  // no room for any pack
}
