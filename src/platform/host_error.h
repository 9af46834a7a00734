// Host (POSIX) errno values as the DOS-style error numbers that the program
// reports: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 8 out of memory, 100 read error,
// 101 write error / disk full.
#pragma once

#include <string>

namespace wolbrin {

enum class HostOperation { open, read, write, close };

// The error number for errno `err` after `op` on `path` (the path is looked at
// only to tell a missing file (2) from a missing directory (3)).
int hostErrorCode(int err, HostOperation op, const std::string& path = {});

}  // namespace wolbrin
