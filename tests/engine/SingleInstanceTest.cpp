#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SingleInstance.h"
#include "support/FileText.h"
#include "support/TempDir.h"

extern char** environ;

namespace zel {
namespace {

// Runs a program and gives its exit code, or -1 when it had not ended after a generous limit
// (a second copy that went on to open its window never ends by itself).
// With `errors`, the program's standard error goes to that file.
int RunAndWait(const std::string& program, const std::string& errors = "") {
  pid_t pid;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -2;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Sets environment variables for one test and puts the old values back.
class TEnvironment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~TEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Each test holds the lock in a runtime folder of its own, so that tests run side by side
// (and a game played on this machine) do not hold each other's.
struct TOwnRuntime {
  test::TTempDir folder;
  TEnvironment env;
  TOwnRuntime() { env.Set("XDG_RUNTIME_DIR", folder.Path().c_str()); }
};

TEST(SingleInstance, SecondCopyEndsAtOnceWithExitCodeZero) {
  TOwnRuntime runtime;
  const char* gameDir = std::getenv("ZEL_GAME_DIR");
  ASSERT_NE(gameDir, nullptr);
  std::filesystem::path engine = std::filesystem::path(gameDir) / "zelvarine";
  ASSERT_TRUE(std::filesystem::exists(engine));

  // This process plays the first copy.
  ASSERT_TRUE(AcquireSingleInstance("zelvarine"));
  EXPECT_EQ(RunAndWait(engine.string()), 0);

  // The same program under a name differing in ASCII case is the same instance.
  test::TTempDir dir;
  std::filesystem::copy_file(engine, dir / "ZelVarine");
  EXPECT_EQ(RunAndWait((dir / "ZelVarine").string()), 0);
  ReleaseSingleInstance();
}

// The second start is not silent: the running copy (this process, listening as the engine does
// once its window exists) is asked to bring its window forward, and the second copy's line names
// the running one.
TEST(SingleInstance, ASecondStartBringsTheRunningWindowForwardAndSaysWhy) {
  TOwnRuntime runtime;
  const char* gameDir = std::getenv("ZEL_GAME_DIR");
  ASSERT_NE(gameDir, nullptr);
  const std::filesystem::path engine = std::filesystem::path(gameDir) / "zelvarine";
  test::TTempDir dir;
  const std::string errors = (dir / "errors.txt").string();

  ASSERT_TRUE(AcquireSingleInstance("zelvarine"));
  const std::optional<TRunningInstance> note = ReadRunningInstance("zelvarine");
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->Pid, static_cast<long>(::getpid()));
  int asked = 0;
  ListenForSecondStarts([&asked] { ++asked; });
  EXPECT_EQ(RunAndWait(engine.string(), errors), 0);
  // The knock waits in the pipe; the event loop hands it over.
  for (int i = 0; i < 100 && asked == 0; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(asked, 1);
  const std::string said = test::Get(errors);
  EXPECT_NE(said.find("already running"), std::string::npos) << said;
  EXPECT_NE(said.find("process " + std::to_string(::getpid())), std::string::npos) << said;
  EXPECT_NE(said.find("brought forward"), std::string::npos) << said;

  // Without a listener (the running copy still starting) the knock waits for it.
  ListenForSecondStarts({});
  EXPECT_TRUE(AskRunningInstanceForward("zelvarine"));
  ListenForSecondStarts([&asked] { ++asked; });
  for (int i = 0; i < 100 && asked == 1; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(asked, 2);
  ReleaseSingleInstance();

  // Once the running copy has ended there is no one to ask.
  EXPECT_FALSE(AskRunningInstanceForward("zelvarine"));
}


// Without a runtime folder the lock lives in a folder of the user's own, never under a fixed
// name in the shared temporary folder where another user could hold it.
TEST(SingleInstance, WithoutARuntimeFolderTheLockIsInAPrivateFolder) {
  namespace fs = std::filesystem;
  test::TTempDir temp, cache;
  TEnvironment env;
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  env.Set("TMPDIR", temp.Path().c_str());
  env.Set("XDG_CACHE_HOME", cache.Path().c_str());
  const fs::path own = temp / ("zelvarine-" + std::to_string(::geteuid()));
  auto privateTo = [](const fs::path& folder) {
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
  };

  EXPECT_EQ(SingleInstanceLockPath("zelvarine"), (own / "Application_zelvarine").string());
  EXPECT_TRUE(privateTo(own));
  ASSERT_TRUE(AcquireSingleInstance("zelvarine"));
  ReleaseSingleInstance();

  // A folder of ours left open to others is closed again.
  ::chmod(own.c_str(), 0777);
  EXPECT_EQ(SingleInstanceLockFolder(), own.string());
  EXPECT_TRUE(privateTo(own));

  // A link in its place (another user may have put it there) is not used: the cache folder is.
  fs::remove_all(own);
  fs::create_directory(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", own);
  const fs::path fallback = cache / ("zelvarine-" + std::to_string(::geteuid()));
  EXPECT_EQ(SingleInstanceLockFolder(), fallback.string());
  EXPECT_TRUE(privateTo(fallback));
  if (::geteuid() == 0) {
    // Root can play the other user: a folder owned by someone else is not used either.
    fs::remove(own);
    fs::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(SingleInstanceLockFolder(), fallback.string());
  }
  ASSERT_TRUE(AcquireSingleInstance("zelvarine"));
  ReleaseSingleInstance();

  // The runtime folder, when there is one, is used as it stands.
  env.Set("XDG_RUNTIME_DIR", temp.Path().c_str());
  EXPECT_EQ(SingleInstanceLockPath("x"), (temp / "Application_x").string());
}

// A named mutex is kept per session: the lock's name carries the display, so the same program
// on another display is another instance, and the same display written another way is not.
TEST(SingleInstance, TheLockIsKeptPerDisplay) {
  struct TCase {
    const char* x;
    const char* wayland;
    const char* display;
  };
  const TCase cases[] = {
      {":0", nullptr, ":0"},          {":0.1", nullptr, ":0"},
      {"unix:0", nullptr, ":0"},      {"host:10.0", nullptr, "host:10"},
      {":1", "wayland-0", ":1"},      {nullptr, "wayland-0", "wayland-wayland-0"},
      {nullptr, nullptr, ""},         {"", nullptr, ""},
  };
  test::TTempDir runtime;
  TEnvironment env;
  env.Set("XDG_RUNTIME_DIR", runtime.Path().c_str());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.x ? c.x : "(none)");
    env.Set("DISPLAY", c.x);
    env.Set("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(SingleInstanceDisplay(), c.display);
    const std::string suffix = *c.display ? std::string("@") + c.display : std::string();
    EXPECT_EQ(SingleInstanceLockPath("zelvarine"), (runtime / ("Application_zelvarine" + suffix)).string());
  }
  // Held on one display, the lock is free on another and taken on the same one.
  env.Set("WAYLAND_DISPLAY", nullptr);
  env.Set("DISPLAY", ":7");
  ASSERT_TRUE(AcquireSingleInstance("zelvarine"));
  const std::string held = SingleInstanceLockPath("zelvarine");
  auto free = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return locked;
  };
  EXPECT_FALSE(free(held));
  env.Set("DISPLAY", ":8");
  EXPECT_TRUE(free(SingleInstanceLockPath("zelvarine")));
  env.Set("DISPLAY", "unix:7.0");
  EXPECT_EQ(SingleInstanceLockPath("zelvarine"), held);
  ReleaseSingleInstance();
}

}  // namespace
}  // namespace zel
