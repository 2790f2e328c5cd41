#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace zel {
namespace {
int gLockFd = -1;
int gFifoFd = -1;      // the read end where second starts knock
int gFifoKeepFd = -1;  // our own write end: the read end never sees the last writer leave
std::string gFifoPath;
QPointer<QSocketNotifier> gNotifier;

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

std::string SingleInstanceDisplay() {
  const char* x = std::getenv("DISPLAY");
  if (x && *x) {
    std::string d = x;
    const size_t colon = d.rfind(':');
    if (colon != std::string::npos) {
      const size_t dot = d.find('.', colon);
      if (dot != std::string::npos) d.erase(dot);
      if (d.compare(0, colon, "unix") == 0) d.erase(0, colon);
    }
    for (char& c : d)
      if (c == '/') c = '_';
    return d.substr(0, 128);
  }
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (w && *w) {
    std::string d = std::string("wayland-") + w;
    for (char& c : d)
      if (c == '/') c = '_';
    return d.substr(0, 128);
  }
  return {};
}

std::string SingleInstanceLockPath(const std::string& lowerCasedExeName) {
  const std::string folder = SingleInstanceLockFolder();
  if (folder.empty()) return {};
  const std::string display = SingleInstanceDisplay();
  return folder + "/Application_" + lowerCasedExeName + (display.empty() ? "" : "@" + display);
}

namespace {

std::string OwnFolder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// The holder's note in its lock file: its process id and folder, one line each.
void WriteNote(int fd) {
  const std::string note = std::to_string(::getpid()) + "\n" + OwnFolder() + "\n";
  if (::ftruncate(fd, 0) == 0) {
    const ssize_t written = ::pwrite(fd, note.data(), note.size(), 0);
    (void)written;  // a note that could not be written only leaves the second start less to say
  }
}

void CloseFifo() {
  delete gNotifier.data();
  if (gFifoFd >= 0) ::close(gFifoFd);
  if (gFifoKeepFd >= 0) ::close(gFifoKeepFd);
  gFifoFd = gFifoKeepFd = -1;
  if (!gFifoPath.empty()) ::unlink(gFifoPath.c_str());
  gFifoPath.clear();
}

// The knocking place beside the lock file; its read end is open from the start, so a knock
// that comes before the window exists waits there.
void OpenFifo(const std::string& lockPath) {
  const std::string path = lockPath + ".fifo";
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()))
    return;  // not ours to use
  if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return;
  gFifoFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (gFifoFd < 0) return;
  gFifoKeepFd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  gFifoPath = path;
}

}  // namespace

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
  WriteNote(fd);
  OpenFifo(path);
  return true;
}

void ReleaseSingleInstance() {
  CloseFifo();
  if (gLockFd >= 0) ::close(gLockFd);
  gLockFd = -1;
}

std::optional<TRunningInstance> ReadRunningInstance(const std::string& lowerCasedExeName) {
  const std::string path = SingleInstanceLockPath(lowerCasedExeName);
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string note(buffer, static_cast<size_t>(n));
  const size_t end = note.find('\n');
  if (end == std::string::npos || end == 0) return std::nullopt;
  TRunningInstance running;
  for (size_t i = 0; i < end; ++i) {
    if (note[i] < '0' || note[i] > '9' || running.Pid > 100000000) return std::nullopt;
    running.Pid = running.Pid * 10 + (note[i] - '0');
  }
  const size_t folderEnd = note.find('\n', end + 1);
  running.Folder = note.substr(end + 1, folderEnd == std::string::npos ? std::string::npos : folderEnd - end - 1);
  return running;
}

bool AskRunningInstanceForward(const std::string& lowerCasedExeName) {
  const std::string path = SingleInstanceLockPath(lowerCasedExeName);
  if (path.empty()) return false;
  const std::string fifo = path + ".fifo";
  struct stat st;
  if (::lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  // Without a reader (a copy that has ended) the open fails at once instead of waiting.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool knocked = ::write(fd, "F", 1) == 1;
  ::close(fd);
  return knocked;
}

void ListenForSecondStarts(std::function<void()> forward) {
  delete gNotifier.data();
  if (gFifoFd < 0 || !QCoreApplication::instance()) return;
  auto* notifier = new QSocketNotifier(gFifoFd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [forward = std::move(forward)] {
    char buffer[256];
    bool asked = false;
    for (int i = 0; i < 64; ++i) {  // knocks are single bytes; a bounded drain per wake-up
      const ssize_t n = ::read(gFifoFd, buffer, sizeof buffer);
      if (n <= 0) break;
      asked = true;
    }
    if (asked && forward) forward();
  });
  gNotifier = notifier;
}

}  // namespace zel
