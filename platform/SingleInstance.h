#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zel {

// The single-instance guard: an exclusive lock on the file "Application_" + the lower-cased
// file name of the engine, in $XDG_RUNTIME_DIR; without it, in a folder private to the user
// ("zelvarine-" + uid in $TMPDIR or /tmp, else in the user's cache folder). The kernel drops the
// lock when the process dies, so a crashed engine never blocks the next start.
// A named mutex lives in the namespace of one session, so the lock is kept per user and per
// display: on another X display (or Wayland display) the same program is another instance; on
// the same display any folder's program of the same file name is the same one.
// Returns false when another process holds the lock.
bool AcquireSingleInstance(const std::string& lowerCasedExeName);
void ReleaseSingleInstance();

// The folder of the lock file ("" when there is none to use), and the lock file's path (its
// name carries the display, "@:0", when there is one).
std::string SingleInstanceLockFolder();
std::string SingleInstanceLockPath(const std::string& lowerCasedExeName);
// The display this process's windows go to, as the lock's name carries it: "host:number" from
// $DISPLAY without its screen ("unix:0.1" and ":0" both give ":0"), else "wayland-" + the
// Wayland display's name, else "".
std::string SingleInstanceDisplay();

// What the copy holding the lock wrote into it: its process id and its folder.
struct TRunningInstance {
  long Pid = 0;
  std::string Folder;
};
std::optional<TRunningInstance> ReadRunningInstance(const std::string& lowerCasedExeName);

// A second start asks the copy holding the lock to bring its window forward; false when no copy
// listens (one still starting listens once its window exists and then answers).
bool AskRunningInstanceForward(const std::string& lowerCasedExeName);

// In the copy holding the lock, once its QCoreApplication exists: `forward` runs on the main
// thread for every second start that asked.
void ListenForSecondStarts(std::function<void()> forward);

}  // namespace zel
