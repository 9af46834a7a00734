// Why a host path cannot be used, found by looking at it and its
// directories (nothing is opened or changed): for messages that name the
// file or directory concerned and the cause in plain words.
#pragma once

#include <cstddef>
#include <string>

namespace wolbrin {

enum class PathFault {
  none,
  notFound,          // the file is missing, its directory is there
  directoryMissing,  // place: the first directory of the path that is missing
  notADirectory,     // place: a part of the path that is a file
  isADirectory,      // a file was expected
  noReadPermission,  // place: the file, or a directory that cannot be searched
  noWritePermission, // place: the file, or the directory a new file would go into
  pathTooLong,       // limit: the host's longest path
  nameTooLong,       // place: the part of the path; limit: the host's longest name
};

struct PathProbe {
  PathFault fault = PathFault::none;
  std::string place;      // the path or the part of it concerned
  std::size_t limit = 0;  // pathTooLong, nameTooLong
};

// An existing file to read, or to read and write (forWriting).
PathProbe probeExistingFile(const std::string& hostPath, bool forWriting);
// A file to be created or replaced: its directory must be there and take it.
PathProbe probeNewFile(const std::string& hostPath);

}  // namespace wolbrin
