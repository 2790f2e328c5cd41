#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

// A byte seam that fails from byte `at` of every file on: reads and writes before it pass.
enum class TFault { ReadError, ReadEndsEarly, WriteError };
TInstall::TFileIO FailingAt(TFault fault, off_t at) {
  TInstall::TFileIO io;
  io.read = [fault, at](int fd, void* buf, size_t n, off_t pos) -> ssize_t {
    if (fault != TFault::WriteError && pos + static_cast<off_t>(n) > at) {
      if (pos < at) return ::pread(fd, buf, static_cast<size_t>(at - pos), pos);
      if (fault == TFault::ReadEndsEarly) return 0;
      errno = EIO;
      return -1;
    }
    return ::pread(fd, buf, n, pos);
  };
  io.write = [fault, at](int fd, const void* buf, size_t n, off_t pos) -> ssize_t {
    if (fault == TFault::WriteError && pos + static_cast<off_t>(n) > at) {
      if (pos < at) return ::pwrite(fd, buf, static_cast<size_t>(at - pos), pos);
      errno = ENOSPC;
      return -1;
    }
    return ::pwrite(fd, buf, n, pos);
  };
  return io;
}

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
  // An earlier install left a file that this one overwrites and its uninstaller, and the user
  // made a file.
  WriteFile(s.dst / "Data/a.txt", "earlier");
  WriteFile(s.dst / "Data/mine.txt", "user's");
  WriteFile(s.dst / "UnInstall.exe", "earlier uninstaller");
  const auto before = Snapshot(s.dst);
  TInstall in;
  in.StartInstall(s.Src(), s.Dst(), kPackage, "");
  // Copy until the big file is half written, then cancel.
  while (in.State() == TInstall::Copying && in.CopiedBytes() < TInstall::kChunk) in.GuardedStep();
  ASSERT_EQ(in.State(), TInstall::Copying);
  EXPECT_FALSE(fs::exists(s.dst / "Data/sub/b.bin"));  // a file takes its name only when complete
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
  un.SetOwnKey(zel::HKEY_LOCAL_MACHINE, key);
  un.StartUninstall((dir / "game").string(),
                    {"reg,HKEY_LOCAL_MACHINE," + key, "reg,HKEY_LOCAL_MACHINE," + key + ",Other"});
  RunToEnd(un);
  EXPECT_FALSE(reg.KeyExists(key));
  unsetenv("ZELVARINE_REGISTRY_DIR");
}

// A read or write that fails part-way through a file is a failure that names the file and says
// which it was; the file never appears short under its name, and the rollback restores the
// file it was replacing.
TEST(InstallThread, AFileCutShortIsAFailureNotAShortFile) {
  const struct {
    TFault fault;
    off_t at;
    bool reading;
  } cases[] = {
      {TFault::ReadError, static_cast<off_t>(TInstall::kChunk + 100), true},
      {TFault::ReadError, 0, true},
      {TFault::ReadEndsEarly, static_cast<off_t>(TInstall::kChunk + TInstall::kChunk / 2), true},
      {TFault::WriteError, static_cast<off_t>(TInstall::kChunk / 2), false},
      {TFault::WriteError, static_cast<off_t>(2 * TInstall::kChunk), false},
  };
  for (const auto& c : cases) {
    zel::test::TTempDir dir;
    WriteFile(dir / "src/first", "one");
    WriteFile(dir / "src/big", std::string(2 * TInstall::kChunk + 7, 'n'));
    WriteFile(dir / "dst/big", "earlier");
    const auto before = Snapshot(dir / "dst");
    TInstall in;
    in.SetFileIO(FailingAt(c.fault, c.at));
    in.StartInstall((dir / "src").string(), (dir / "dst").string(), {"-1,big,0"}, "");
    RunToEnd(in);
    ASSERT_EQ(in.State(), TInstall::Failed) << c.at;
    EXPECT_EQ(in.FailedName(), "big");
    EXPECT_EQ(in.FailedReading(), c.reading);
    EXPECT_FALSE(fs::exists(dir / "dst/big"));  // the earlier file is aside, the new one never arrived
    in.CancelInstall();
    RunToEnd(in);
    EXPECT_EQ(in.State(), TInstall::RemovalDone);
    EXPECT_EQ(Snapshot(dir / "dst"), before) << c.at;
  }
}

// Killed part-way through a reinstall: the next run puts back the files the interrupted one had
// replaced or hidden, so that cancelling it, or completing it, loses none of them.
TEST(InstallThread, AnInterruptedReinstallIsRepairedByTheNextRun) {
  for (const bool complete : {false, true}) {
    TSource s;
    WriteFile(s.dst / "game", "good program");
    WriteFile(s.dst / "Data/sub/b.bin", "good data");
    WriteFile(s.dst / "UnInstall.exe", "earlier uninstaller");
    const auto before = Snapshot(s.dst);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TInstall in;
      in.StartInstall(s.Src(), s.Dst(), {"-1,game,0", "1,Data\\,0"}, "");
      while (in.State() == TInstall::Copying && in.CopiedBytes() < 7 + TInstall::kChunk) in.GuardedStep();
      ::_exit(in.State() == TInstall::Copying && fs::exists(s.dst / "Data/sub/.b.bin.pakset-new") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(s.dst / "game"), "program");  // the killed run had replaced it
    EXPECT_FALSE(fs::exists(s.dst / "Data/sub/b.bin"));

    TInstall in;
    in.StartInstall(s.Src(), s.Dst(), {"-1,game,0", "1,Data\\,0"}, "");
    if (!complete) {
      in.CancelInstall();
      RunToEnd(in);
    } else {
      RunToEnd(in);
      ASSERT_EQ(in.State(), TInstall::CopyDone);
      in.Commit();
    }
    auto after = Snapshot(s.dst);
    for (const auto& [name, content] : after)
      EXPECT_EQ(name.find(".pakset-"), std::string::npos) << name;
    if (!complete) {
      // Files the killed run added stay (its log died with it); every earlier file is back.
      for (const auto& [name, content] : before) EXPECT_EQ(after[name], content) << name;
    } else {
      EXPECT_EQ(after["game"], "program");
      EXPECT_EQ(after["Data/sub/b.bin"].size(), TInstall::kChunk + 1);
      EXPECT_EQ(after.count("UnInstall.exe"), 0u);  // the new one is the form's to write
    }
  }
}

TEST(InstallThread, AFileNameHoldingABackslashFailsTheInstall) {
  zel::test::TTempDir dir;
  WriteFile(dir / "src/Data/ok", "x");
  WriteFile(dir / "src/Data/a\\b", "y");
  TInstall in;
  in.StartInstall((dir / "src").string(), (dir / "dst").string(), {"-1,Data\\,0"}, "");
  RunToEnd(in);
  EXPECT_EQ(in.State(), TInstall::Failed);
  EXPECT_EQ(in.FailedName(), "Data\\a\\b");
  EXPECT_TRUE(in.FailedReading());
}

// Removal reaches shortcuts only below the shortcut folders without a symbolic link on the
// way, and registry entries only at or below this game's own key.
TEST(InstallThread, RemovalReachesOnlyItsShortcutsAndItsKey) {
  zel::test::TTempDir dir;
  setenv("ZELVARINE_REGISTRY_DIR", (dir / "reg").c_str(), 1);
  const fs::path apps = dir / "apps", desk = dir / "desk", other = dir / "other";
  WriteFile(apps / "Zel/a.desktop", "menu");
  WriteFile(desk / "b.desktop", "desktop");
  WriteFile(desk / "notes.txt", "not a shortcut");
  WriteFile(other / "c.desktop", "elsewhere");
  fs::create_directory_symlink(other, desk / "via");
  const struct {
    std::string line;
    fs::path file;
    bool removed;
  } links[] = {
      {"link," + (apps / "Zel/a.desktop").string(), apps / "Zel/a.desktop", true},
      {"link," + (apps / "Zel").string() + "/", apps / "Zel", true},
      {"link," + (desk / "b.desktop").string(), desk / "b.desktop", true},
      {"link," + (desk / "notes.txt").string(), desk / "notes.txt", false},
      {"link," + (other / "c.desktop").string(), other / "c.desktop", false},
      {"link," + (desk / "via/c.desktop").string(), other / "c.desktop", false},
      {"link," + (desk / "../other/c.desktop").string(), other / "c.desktop", false},
      {"link," + desk.string() + "/", desk, false},
  };
  const std::string uninstall = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const std::string own = uninstall + "\\demo";
  zel::TRegistry machine(zel::HKEY_LOCAL_MACHINE), user(zel::HKEY_CURRENT_USER);
  const struct {
    std::string line;
    zel::TRegistry* reg;
    std::string key, value;
    bool removed;
  } regs[] = {
      {"reg,HKEY_LOCAL_MACHINE," + own + ",Other", &machine, own, "Other", true},
      {"reg,HKEY_LOCAL_MACHINE," + own + "\\Sub", &machine, own + "\\Sub", "v", true},
      {"reg,HKEY_LOCAL_MACHINE," + uninstall + "\\another_game", &machine, uninstall + "\\another_game", "v",
       false},
      {"reg,HKEY_LOCAL_MACHINE," + own + "x", &machine, own + "x", "v", false},
      {"reg,HKEY_LOCAL_MACHINE,\\\\SOFTWARE\\\\Microsoft", &machine, "\\SOFTWARE\\Microsoft\\Kept", "v",
       false},
      {"reg,HKEY_CURRENT_USER," + own, &user, own, "v", false},
      {"reg,NOT_A_ROOT," + own + "\\Sub2", &user, own + "\\Sub2", "v", false},
  };
  for (const auto& r : regs) ASSERT_TRUE(r.reg->WriteString(r.key, r.value, "x")) << r.line;
  std::vector<std::string> log;
  for (const auto& r : regs) log.push_back(r.line);
  for (const auto& l : links) log.push_back(l.line);
  std::reverse(log.begin(), log.end());  // replayed last line first: in the tables' order

  TInstall un;
  un.SetLinkFolders({apps.string(), desk.string()});
  un.SetOwnKey(zel::HKEY_LOCAL_MACHINE, own);
  un.StartUninstall((dir / "game").string(), log);
  RunToEnd(un);
  EXPECT_EQ(un.State(), TInstall::RemovalDone);
  for (const auto& l : links) EXPECT_EQ(fs::exists(l.file), !l.removed) << l.line;
  for (const auto& r : regs) EXPECT_EQ(r.reg->ValueExists(r.key, r.value), !r.removed) << r.line;

  TInstall none;  // no key of its own: no registry line is replayed
  none.StartUninstall((dir / "game").string(), {"reg,HKEY_LOCAL_MACHINE," + uninstall + "\\another_game"});
  RunToEnd(none);
  EXPECT_TRUE(machine.KeyExists(uninstall + "\\another_game"));
  unsetenv("ZELVARINE_REGISTRY_DIR");
}
