#pragma once

#include <string>

namespace zel {

// The single-instance guard: an exclusive lock on the file "Application_" + the lower-cased
// file name of the engine, in $XDG_RUNTIME_DIR; without it, in a folder private to the user
// ("zelvarine-" + uid in $TMPDIR or /tmp, else in the user's cache folder). The kernel drops the
// lock when the process dies, so a crashed engine never blocks the next start.
// Returns false when another process holds the lock.
bool AcquireSingleInstance(const std::string& lowerCasedExeName);
void ReleaseSingleInstance();

// The folder of the lock file ("" when there is none to use), and the lock file's path.
std::string SingleInstanceLockFolder();
std::string SingleInstanceLockPath(const std::string& lowerCasedExeName);

}  // namespace zel
