#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace zel {
namespace {
int gLockFd = -1;
}

std::string SingleInstanceLockPath(const std::string& lowerCasedExeName) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = (dir && *dir) ? dir : "/tmp";
  return folder + "/Application_" + lowerCasedExeName;
}

bool AcquireSingleInstance(const std::string& lowerCasedExeName) {
  ReleaseSingleInstance();
  std::string path = SingleInstanceLockPath(lowerCasedExeName);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // no place for a lock: run rather than refuse to start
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
