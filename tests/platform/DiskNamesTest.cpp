#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>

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

// Sets a folder's modification time an hour back, as a folder untouched for a while.
void MakeSettled(const std::filesystem::path& folder) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Names looked up in a folder that then changes: every answer follows the folder as it is now,
// whether or not the folder's names were kept from an earlier lookup.
TEST_F(DiskNamesTest, MissingNamesFollowTheFolderAsItChanges) {
  const std::filesystem::path save = dir_ / "SaveData";
  std::filesystem::create_directories(save);
  for (int n = 0; n < 50; n += 2) std::ofstream(save / ("QuickSaveData" + std::to_string(n) + ".SVD")) << "x";
  struct Step {
    const char* action;  // "settle", "add NAME", "remove NAME", "rename FROM TO" or "" (none)
    const char* name;
    const char* expected;  // below SaveData
  };
  const Step steps[] = {
      {"", "quicksavedata4.svd", "QuickSaveData4.SVD"},
      {"", "quicksavedata5.svd", "quicksavedata5.svd"},
      {"settle", "QUICKSAVEDATA6.svd", "QuickSaveData6.SVD"},
      {"", "quicksavedata7.svd", "quicksavedata7.svd"},
      {"add QuickSaveData7.Svd", "quicksavedata7.svd", "QuickSaveData7.Svd"},
      {"settle", "quicksavedata9.svd", "quicksavedata9.svd"},
      {"remove QuickSaveData8.SVD", "quicksavedata8.svd", "quicksavedata8.svd"},
      {"settle", "quicksavedata8.svd", "quicksavedata8.svd"},
      {"rename QuickSaveData10.SVD QUICKSAVEDATA11.svd", "quicksavedata11.svd",
       "QUICKSAVEDATA11.svd"},
      {"", "quicksavedata10.svd", "quicksavedata10.svd"},
      {"settle", "QuickSaveData12.svd", "QuickSaveData12.SVD"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.action) + " / " + step.name);
    const std::string action = step.action;
    if (action == "settle") {
      MakeSettled(save);
    } else if (action.rfind("add ", 0) == 0) {
      std::ofstream(save / action.substr(4)) << "x";
    } else if (action.rfind("remove ", 0) == 0) {
      std::filesystem::remove(save / action.substr(7));
    } else if (action.rfind("rename ", 0) == 0) {
      const size_t space = action.find(' ', 7);
      std::filesystem::rename(save / action.substr(7, space - 7), save / action.substr(space + 1));
    }
    // Twice: the second answer may come from the names kept by the first.
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(ResolveDiskName(dir_.Path(), std::string("savedata\\") + step.name),
                save / step.expected);
  }
}

TEST_F(DiskNamesTest, TwoEntriesOfOneNameResolveToTheOneTheFolderListsFirst) {
  const std::filesystem::path folder = dir_ / "Twins";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Save.svd") << "x";
  std::ofstream(folder / "SAVE.svd") << "x";
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    first = entry.path().filename().string();
    break;
  }
  MakeSettled(folder);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(ResolveDiskName(dir_.Path(), "twins\\save.SVD"), folder / first);
}

// A folder held open for a ring of names finds each one as the resolver finds "folder\name",
// before and after it has read the folder's names; what stands there but does not open is still
// there, and a name cannot leave the folder.
TEST_F(DiskNamesTest, AFolderHeldOpenFindsNamesAsTheResolverDoes) {
  const std::filesystem::path save = dir_ / "SaveData";
  std::filesystem::create_directories(save / "Sub");
  std::ofstream(save / "Exact.svd") << "exact";
  std::ofstream(save / "UPPER.SVD") << "upper";
  std::ofstream(save / "Twin.svd") << "Twin";
  std::ofstream(save / "TWIN.svd") << "TWIN";
  std::ofstream(save / "Sub/x.svd") << "x";
  std::filesystem::create_symlink(save / "nowhere", save / "Gone.svd");
  std::ofstream(dir_ / "outside.svd") << "outside";
  std::string firstTwin;
  for (const auto& entry : std::filesystem::directory_iterator(save)) {
    const std::string name = entry.path().filename().string();
    if (name == "Twin.svd" || name == "TWIN.svd") {
      firstTwin = name.substr(0, 4);
      break;
    }
  }
  struct Case {
    const char* name;
    bool exists;
    const char* content;  // what reads from it; "" = not a file that reads, null = the first twin
    bool asResolver;      // the resolver's answer for "savedata\\" + name is the same
  };
  const Case cases[] = {
      {"Exact.svd", true, "exact", true},
      {"EXACT.svd", true, "exact", true},
      {"upper.svd", true, "upper", true},
      {"Twin.svd", true, "Twin", true},
      {"TWIN.svd", true, "TWIN", true},
      {"twin.svd", true, nullptr, true},
      {"missing.svd", false, "", true},
      {"gone.svd", false, "", true},
      {"sub", true, "", true},
      {"Sub\\x.svd", false, "", false},
      {"..\\outside.svd", false, "", false},
      {"", false, "", false},
  };
  // A folder for each name, one for all of them, and one for all of them once the folder's
  // names are kept from an earlier reading.
  for (const char* mode : {"one each", "one for all", "settled"}) {
    if (std::string(mode) == "settled") MakeSettled(save);
    for (const char* folderName : {"SaveData\\", "savedata"}) {
      auto shared = std::make_unique<TDiskFolder>(dir_.Path(), folderName);
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(mode) + " / " + folderName + " / " + c.name);
        if (std::string(mode) == "one each")
          shared = std::make_unique<TDiskFolder>(dir_.Path(), folderName);
        const TDiskFolder::TOpened got = shared->OpenRead(c.name);
        EXPECT_EQ(got.Exists, c.exists);
        std::string read;
        if (got.Fd >= 0) {
          char buffer[16];
          const ssize_t n = ::read(got.Fd, buffer, sizeof buffer);
          if (n > 0) read.assign(buffer, static_cast<size_t>(n));
          ::close(got.Fd);
        }
        EXPECT_EQ(read, c.content ? c.content : firstTwin);
        if (c.asResolver) {
          std::error_code ec;
          EXPECT_EQ(std::filesystem::exists(
                        ResolveDiskName(dir_.Path(), std::string("savedata\\") + c.name), ec),
                    c.exists);
        }
      }
    }
  }
  TDiskFolder none(dir_.Path(), "NoFolder\\");
  EXPECT_FALSE(none.OpenRead("Exact.svd").Exists);
}

TEST_F(DiskNamesTest, MissingFolderKeepsTheRestAsWritten) {
  EXPECT_EQ(ResolveDiskName(dir_.Path(), "nofolder\\x.svd"), dir_ / "nofolder/x.svd");
  std::ofstream(dir_ / "NotAFolder") << "x";
  EXPECT_EQ(ResolveDiskName(dir_.Path(), "notafolder\\x.svd"), dir_ / "NotAFolder/x.svd");
}

}  // namespace
}  // namespace zel
