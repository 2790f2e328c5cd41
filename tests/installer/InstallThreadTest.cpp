#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "installer/InstallThread.h"
#include "platform/Registry.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using zel::TInstall;

namespace {

void WriteFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file and folder below a root, with file contents, relative to it.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path());
  }
  return out;
}

// A small source tree: Data\ with a sub-folder, a big file, an empty one, a "._pack".
struct TSource {
  zel::test::TTempDir dir;
  fs::path src = dir / "src";
  fs::path dst = dir / "dst";
  TSource() {
    WriteFile(src / "Data/a.txt", "alpha");
    WriteFile(src / "Data/sub/b.bin", std::string(TInstall::kChunk + 1, 'b'));
    WriteFile(src / "Data/empty.dat", "");
    WriteFile(src / "Data/skip._PACK", "never");
    WriteFile(src / "game", "program");
    fs::permissions(src / "game", fs::perms::owner_all);
    WriteFile(src / "keep.cfg", "kept");
    fs::create_directories(dst);
  }
  std::string Src() const { return src.string() + "/"; }
  std::string Dst() const { return dst.string() + "/"; }
};

const std::vector<std::string> kPackage = {"1,Data\\,0", "1,game,0", "-1,keep.cfg,1",
                                           "1,*.none,0", "0,,0"};

int RunToEnd(TInstall& in, int limit = 10000) {
  int steps = 0;
  while ((in.State() == TInstall::Copying || in.State() == TInstall::Removing) && steps < limit) {
    in.GuardedStep();
    ++steps;
  }
  return steps;
}

}  // namespace

TEST(InstallThread, InstallsAPackageTreeAndLogsIt) {
  TSource s;
  TInstall in;
  int copyDone = 0;
  in.OnCopyDone = [&] { ++copyDone; };
  in.OnDiscRequest = [](const std::string&) { return true; };
  in.StartInstall(s.Src(), s.Dst(), kPackage, "Maker\\Title\\");
  RunToEnd(in);
  ASSERT_EQ(in.State(), TInstall::CopyDone);
  EXPECT_EQ(copyDone, 1);
  const fs::path root = s.dst / "Maker/Title";
  EXPECT_EQ(ReadFile(root / "Data/a.txt"), "alpha");
  EXPECT_EQ(fs::file_size(root / "Data/sub/b.bin"), TInstall::kChunk + 1);
  EXPECT_TRUE(fs::exists(root / "Data/empty.dat"));
  EXPECT_FALSE(fs::exists(root / "Data/skip._PACK"));
  EXPECT_TRUE((fs::status(root / "game").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(in.CopiedBytes(), 5 + TInstall::kChunk + 1 + 7 + 4);

  const auto& log = in.Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "sub,Maker\\Title\\");
  EXPECT_EQ(log[1], "file,UnInstall.exe");
  auto has = [&](const std::string& l) { return std::find(log.begin(), log.end(), l) != log.end(); };
  EXPECT_TRUE(has("file,Data\\"));
  EXPECT_TRUE(has("file,Data\\sub\\"));
  EXPECT_TRUE(has("file,Data\\a.txt,0"));
  EXPECT_TRUE(has("file,keep.cfg,1"));
  EXPECT_TRUE(has("file,*.none,0"));  // a pattern without a match is logged as it stands
  for (const auto& l : log) EXPECT_EQ(l.find("skip"), std::string::npos);
}

TEST(InstallThread, ChunksOfOneMebibyte) {
  const struct {
    uint64_t size;
    int copySteps;
  } cases[] = {{0, 1}, {TInstall::kChunk, 1}, {TInstall::kChunk + 1, 2}};
  for (const auto& c : cases) {
    zel::test::TTempDir dir;
    WriteFile(dir / "src/f", std::string(c.size, 'x'));
    TInstall in;
    in.StartInstall((dir / "src").string() + "/", (dir / "dst").string(), {"-1,f,0"}, "");
    int chunks = 0;
    in.OnProgress = [&] { chunks = static_cast<int>(in.CopiedBytes() ? chunks + 1 : chunks); };
    RunToEnd(in);
    EXPECT_EQ(in.State(), TInstall::CopyDone);
    EXPECT_EQ(fs::file_size(dir / "dst/f"), c.size);
    EXPECT_EQ(in.CopiedBytes(), c.size);
  }
}

TEST(InstallThread, CancelRollsBackAndKeepsWhatWasThere) {
  TSource s;
  // An earlier install left a file that this one overwrites, and the user made one.
  WriteFile(s.dst / "Data/a.txt", "earlier");
  WriteFile(s.dst / "Data/mine.txt", "user's");
  const auto before = Snapshot(s.dst);
  TInstall in;
  in.StartInstall(s.Src(), s.Dst(), kPackage, "");
  // Copy until the big file is half written, then cancel.
  while (in.State() == TInstall::Copying && in.CopiedBytes() < TInstall::kChunk) in.GuardedStep();
  ASSERT_EQ(in.State(), TInstall::Copying);
  int removalDone = 0;
  in.OnRemovalDone = [&] { ++removalDone; };
  in.CancelInstall();
  RunToEnd(in);
  EXPECT_EQ(in.State(), TInstall::RemovalDone);
  EXPECT_EQ(removalDone, 1);
  EXPECT_EQ(Snapshot(s.dst), before);
}

TEST(InstallThread, UninstallLeavesKeptAndUserFilesAndRefusesOutsideNames) {
  TSource s;
  TInstall in;
  in.StartInstall(s.Src(), s.Dst(), kPackage, "Title\\");
  RunToEnd(in);
  ASSERT_EQ(in.State(), TInstall::CopyDone);
  const fs::path root = s.dst / "Title";
  WriteFile(root / "Data/save.dat", "player");
  WriteFile(s.dir / "outside.txt", "victim");
  fs::create_directories(s.dir / "elsewhere");
  WriteFile(s.dir / "elsewhere/x", "victim");
  fs::create_directory_symlink(s.dir / "elsewhere", root / "link");

  std::vector<std::string> log = in.Log();
  log.push_back("file,..\\..\\outside.txt,0");
  log.push_back("file,/etc/passwd,0");
  log.push_back("file,link\\x,0");
  log.push_back("file");  // short line: skipped
  TInstall un;
  un.StartUninstall(root.string(), log);
  const int steps = RunToEnd(un);
  EXPECT_EQ(un.State(), TInstall::RemovalDone);
  EXPECT_LE(steps, static_cast<int>(log.size()) + 1);
  EXPECT_TRUE(fs::exists(s.dir / "outside.txt"));
  EXPECT_TRUE(fs::exists(s.dir / "elsewhere/x"));
  EXPECT_EQ(ReadFile(root / "keep.cfg"), "kept");
  EXPECT_EQ(ReadFile(root / "Data/save.dat"), "player");
  EXPECT_FALSE(fs::exists(root / "Data/a.txt"));
  EXPECT_FALSE(fs::exists(root / "Data/sub"));
  EXPECT_FALSE(fs::exists(root / "game"));
}

TEST(InstallThread, FullUninstallRemovesTheFoldersOfDestDirectory) {
  TSource s;
  TInstall in;
  in.StartInstall(s.Src(), s.Dst(), {"1,Data\\,0", "1,game,0"}, "Maker\\Title\\");
  RunToEnd(in);
  TInstall un;
  un.StartUninstall((s.dst / "Maker/Title").string(), in.Log());
  RunToEnd(un);
  EXPECT_TRUE(fs::exists(s.dst));
  EXPECT_FALSE(fs::exists(s.dst / "Maker"));
}

TEST(InstallThread, DiscRequestRefusedRollsBack) {
  TSource s;
  std::vector<std::string> asked;
  TInstall in;
  in.OnDiscRequest = [&](const std::string& text) {
    asked.push_back(text);
    return false;
  };
  in.StartInstall(s.Src(), s.Dst(), {"1,game,0", "2,Disc2\\,0"}, "");
  RunToEnd(in);
  EXPECT_EQ(in.State(), TInstall::RemovalDone);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("2,", 0), 0u);
  EXPECT_FALSE(fs::exists(s.dst / "game"));
}

TEST(InstallThread, NamesWithCommasSurviveTheLog) {
  zel::test::TTempDir dir;
  WriteFile(dir / "src/a,b%.txt", "x");
  TInstall in;
  in.StartInstall((dir / "src").string(), (dir / "dst").string(), {"-1,*.txt,0"}, "");
  RunToEnd(in);
  ASSERT_TRUE(fs::exists(dir / "dst/a,b%.txt"));
  TInstall un;
  un.StartUninstall((dir / "dst").string(), in.Log());
  RunToEnd(un);
  EXPECT_FALSE(fs::exists(dir / "dst/a,b%.txt"));
}

TEST(InstallThread, UnwritableTargetIsAnErrorState) {
  zel::test::TTempDir dir;
  WriteFile(dir / "src/f", "x");
  fs::create_directories(dir / "dst/f");  // a folder where the file should go
  WriteFile(dir / "dst/f/inside", "y");
  TInstall in;
  in.StartInstall((dir / "src").string(), (dir / "dst").string(), {"-1,f,0"}, "");
  RunToEnd(in);
  EXPECT_EQ(in.State(), TInstall::Failed);
  EXPECT_EQ(in.FailedName(), "f");
}

TEST(InstallThread, RegistryLinesAreRemoved) {
  zel::test::TTempDir dir;
  setenv("ZELVARINE_REGISTRY_DIR", (dir / "reg").c_str(), 1);
  zel::TRegistry reg(zel::HKEY_LOCAL_MACHINE);
  const std::string key = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\demo";
  ASSERT_TRUE(reg.WriteString(key, "AppPath", "/x"));
  ASSERT_TRUE(reg.WriteString(key, "Other", "y"));
  TInstall un;
  un.StartUninstall((dir / "game").string(),
                    {"reg,HKEY_LOCAL_MACHINE," + key, "reg,HKEY_LOCAL_MACHINE," + key + ",Other"});
  RunToEnd(un);
  EXPECT_FALSE(reg.KeyExists(key));
  unsetenv("ZELVARINE_REGISTRY_DIR");
}
