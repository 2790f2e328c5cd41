#pragma once

#include <string>

namespace zel {

// The single-instance guard: an exclusive lock on the file "Application_" + the lower-cased
// file name of the engine, in $XDG_RUNTIME_DIR (else /tmp). The kernel drops the lock when the
// process dies, so a crashed engine never blocks the next start.
// Returns false when another process holds the lock.
bool AcquireSingleInstance(const std::string& lowerCasedExeName);
void ReleaseSingleInstance();

// The lock file's path for a name (for tests and messages).
std::string SingleInstanceLockPath(const std::string& lowerCasedExeName);

}  // namespace zel
