#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SingleInstance.h"
#include "support/TempDir.h"

extern char** environ;

namespace zel {
namespace {

// Runs a program and gives its exit code, or -1 when it had not ended after a generous limit
// (a second copy that went on to open its window never ends by itself).
int RunAndWait(const std::string& program) {
  pid_t pid;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -2;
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

TEST(SingleInstance, SecondCopyEndsAtOnceWithExitCodeZero) {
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

// Without a runtime folder the lock lives in a folder of the user's own, never under a fixed
// name in the shared temporary folder where another user could hold it.
TEST(SingleInstance, WithoutARuntimeFolderTheLockIsInAPrivateFolder) {
  namespace fs = std::filesystem;
  test::TTempDir temp, cache;
  TEnvironment env;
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

}  // namespace
}  // namespace zel
