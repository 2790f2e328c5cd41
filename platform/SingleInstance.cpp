#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zel {
namespace {
int gLockFd = -1;

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value && value[0] == '/') ? std::string(value) : std::string();
}

// A folder only this user can enter: made with mode 0700 when missing; an existing one must be a
// real folder (no link) owned by this user, and is closed to others when it is not yet.
bool PrivateFolder(const std::string& folder) {
  if (folder.empty()) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

std::string SingleInstanceLockFolder() {
  const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime;
  // Without a runtime folder, a folder of this user's own: a fixed name in the shared
  // temporary folder could be taken by another user and stop the engine from starting.
  const std::string user = "zelvarine-" + std::to_string(::geteuid());
  std::string temp = AbsoluteEnv("TMPDIR");
  if (temp.empty()) temp = "/tmp";
  if (PrivateFolder(temp + "/" + user)) return temp + "/" + user;
  std::string cache = AbsoluteEnv("XDG_CACHE_HOME");
  if (cache.empty() && !AbsoluteEnv("HOME").empty()) cache = AbsoluteEnv("HOME") + "/.cache";
  if (!cache.empty()) {
    ::mkdir(cache.c_str(), 0700);
    if (PrivateFolder(cache + "/" + user)) return cache + "/" + user;
  }
  return {};
}

std::string SingleInstanceLockPath(const std::string& lowerCasedExeName) {
  const std::string folder = SingleInstanceLockFolder();
  return folder.empty() ? std::string() : folder + "/Application_" + lowerCasedExeName;
}

bool AcquireSingleInstance(const std::string& lowerCasedExeName) {
  ReleaseSingleInstance();
  std::string path = SingleInstanceLockPath(lowerCasedExeName);
  if (path.empty()) return true;  // no place for a lock: run rather than refuse to start
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  gLockFd = fd;
  return true;
}

void ReleaseSingleInstance() {
  if (gLockFd >= 0) ::close(gLockFd);
  gLockFd = -1;
}

}  // namespace zel
