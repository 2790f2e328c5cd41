#pragma once

// Drives, as the installer sees them: the mounted file system that holds a path.

#include <cstdint>
#include <string>

namespace zel {

// The mount point holding the path (or the nearest existing folder above it); "" when none.
std::string DriveOf(const std::string& pathUtf8);
// Free bytes for the user on that file system; 0 when it cannot be read.
uint64_t FreeBytesOf(const std::string& pathUtf8);
// A local, mounted, writable file system (what the installer accepts as a target disk).
bool IsFixedDisk(const std::string& pathUtf8);

}  // namespace zel
