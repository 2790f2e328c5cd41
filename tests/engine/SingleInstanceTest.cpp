#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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

}  // namespace
}  // namespace zel
