// The pack tool and the demo's pack. The tool is found beside the test build (the build tree's
// tools/zelpack, from ZEL_GAME_DIR = <build>/game); the tests skip when it is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/FilePack.h"
#include "base/Stream.h"
#include "base/TextRoutines.h"

using namespace zel;
namespace fs = std::filesystem;

namespace {

// Yields the parent of ZEL_GAME_DIR, or an empty path when the variable is unset; each test then
// skips.
fs::path BuildDir() {
  const char* game = std::getenv("ZEL_GAME_DIR");
  return game ? fs::path(game).parent_path() : fs::path();
}

void Write(const fs::path& p, const std::string& bytes) {
  // Parent folders are made first so that WriteFileAtomic gets a folder that exists; a failed
  // ASSERT here ends only this helper, not the calling test.
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(WriteFileAtomic(p, bytes));
}

}  // namespace

TEST(Zelpack, PacksAFolderWithConversion) {
  const fs::path tool = BuildDir() / "tools" / "zelpack";
  if (BuildDir().empty() || !fs::exists(tool)) GTEST_SKIP() << "zelpack not built";
  // The process id keeps parallel runs apart; anything an earlier run left is removed first.
  const fs::path dir = fs::temp_directory_path() / ("zelpack-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  Write(dir / "src" / "System" / "Start.s", "\xE3\x81\x82\r\n");           // "あ" in UTF-8
  Write(dir / "src" / "\xE7\x94\xBB\xE5\x83\x8F" / "A.bin", std::string("\x00\xE3\x81\x82", 4));  // 画像\A.bin
  Write(dir / "src" / "notes.txt", std::string("\xFF\xFE", 2));           // not UTF-8: kept
  // A folder whose name starts with a dot: the checks below expect the pack to leave it out.
  Write(dir / "src" / ".hidden" / "x.txt", "x");
  // Each format version in turn; the pack's version code is expected to be ten times it, e.g. 2
  // gives 20.
  for (int version : {1, 2, 3}) {
    const fs::path out = dir / ("v" + std::to_string(version)) / "data0.pack";
    const std::string cmd = tool.string() + " --version " + std::to_string(version) +
                            " --compress --encipher --hash --encode CP932 " + (dir / "src").string() + " " +
                            out.string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // With --hash, the tool writes a data0.hash beside the pack, which SideIndex must then report.
    ASSERT_TRUE(fs::exists(dir / ("v" + std::to_string(version)) / "data0.hash"));
    THashFilePack pack(out, true, false);
    ASSERT_FALSE(pack.Error());
    ASSERT_TRUE(pack.SideIndex());
    EXPECT_EQ(pack.Pack()->VersionCode(), version * 10);
    // Three entries: Start.s, A.bin and notes.txt, without the hidden folder's file.
    EXPECT_EQ(pack.Pack()->Count(), 3);
    // Asked with other letter case than the file on disk, so this passes only if lookup ignores
    // case.
    auto script = pack.OpenEntry("SYSTEM\\start.S");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->AsString(), "\x82\xA0\r\n");  // "あ" in CP932
    auto bin = pack.OpenEntry("\x89\xE6\x91\x9C\\a.bin");  // 画像 in CP932
    ASSERT_TRUE(bin);
    // A.bin holds the same UTF-8 bytes as the script but must come back unchanged.
    EXPECT_EQ(bin->AsString(), std::string("\x00\xE3\x81\x82", 4));
    EXPECT_EQ(pack.OpenEntry("notes.txt")->AsString(), "\xFF\xFE");
    EXPECT_FALSE(pack.Contains(".hidden\\x.txt"));
  }
  fs::remove_all(dir);
}

TEST(Zelpack, DemoPackIsAProjectPack) {
  const fs::path demo = BuildDir() / "game" / "GameData" / "data0.pack";
  if (BuildDir().empty() || !fs::exists(demo)) GTEST_SKIP() << "demo pack not built";
  TFilePack pack(demo, false);
  ASSERT_FALSE(pack.Error());
  // Version code 30, the value version 3 gives under the rule above.
  EXPECT_EQ(pack.VersionCode(), 30);
  EXPECT_GT(pack.Count(), 0);
  for (int32_t i = 0; i < pack.Count(); ++i) EXPECT_TRUE(pack.ReadEntry(i)) << pack.EntryName(i);
}

TEST(Zelpack, FailuresAreReportedAndLeaveNoTemporaryFile) {
  const fs::path tool = BuildDir() / "tools" / "zelpack";
  if (BuildDir().empty() || !fs::exists(tool)) GTEST_SKIP() << "zelpack not built";
  const fs::path dir = fs::temp_directory_path() / ("zelpack-fail-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  Write(dir / "src" / "A.txt", "1");
  // A.txt and a.TXT give the same entry name once letter case is ignored.
  Write(dir / "src" / "a.TXT", "2");  // the same entry name under the name rule
  Write(dir / "ok" / "b.txt", "3");
  // A plain file where the output's folder would go, so that folder cannot be made.
  Write(dir / "blocker", "not a folder");
  struct Case {
    const char* name;
    fs::path source, out;
  };
  const Case cases[] = {
      {"two files under one entry name", dir / "src", dir / "out" / "data0.pack"},
      {"output folder cannot be made", dir / "ok", dir / "blocker" / "data0.pack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cmd = tool.string() + " " + c.source.string() + " " + c.out.string() +
                            " > /dev/null 2> " + (dir / "stderr.txt").string();
    const int status = std::system(cmd.c_str());
    // False when the tool was ended by a signal rather than by exiting.
    ASSERT_TRUE(WIFEXITED(status)) << "the tool did not end by itself";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    Bytes message;
    ASSERT_TRUE(ReadWholeFile(dir / "stderr.txt", message));
    // rfind from position 0 tests whether the message starts with the prefix.
    EXPECT_EQ(std::string(message.begin(), message.end()).rfind("zelpack: ", 0), 0u);
    EXPECT_FALSE(fs::exists(c.out));
    fs::path tmp = c.out;
    tmp += ".tmp";
    std::error_code ec;
    // The error_code form is used because, under a path through a plain file, exists would
    // otherwise throw.
    EXPECT_FALSE(fs::exists(tmp, ec));
  }
  fs::remove_all(dir);
}
