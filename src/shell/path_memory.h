// The remembered directories and file names of the prompts, and their file
// "Wolbrin.pfd": one record of twenty ShortString<80> fields (ten paths, then
// ten file names), 81 bytes each, 1,620 bytes, no header.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "encoding/short_string.h"

namespace wolbrin {

using PathText = ShortString<80>;

struct PathMemory {
  static constexpr std::size_t kSlots = 10;
  static constexpr std::size_t kFieldSize = PathText::imageSize;           // 81
  static constexpr std::size_t kFileSize = 2 * kSlots * kFieldSize;        // 1620

  // Index 0 is slot 1. The bytes behind each length byte's text are kept as
  // they stand, so a file read and written again keeps them too.
  std::array<PathText, kSlots> paths{};
  std::array<PathText, kSlots> fileNames{};

  // Slots numbered from 1 as the commands name them.
  PathText& path(int slot) { return paths.at(static_cast<std::size_t>(slot - 1)); }
  PathText& fileName(int slot) { return fileNames.at(static_cast<std::size_t>(slot - 1)); }

  // The record image, field by field in file order.
  void toImage(std::array<std::uint8_t, kFileSize>& out) const;
  // Fills the fields from the first `size` bytes of image; fields (and the
  // part of a field) behind size keep what they hold. Length bytes above 80
  // are taken as 80.
  void fromImage(const std::uint8_t* image, std::size_t size);
};

inline constexpr const char* kPathMemoryFile = "Wolbrin.pfd";

// Reads the file (a host name) into memory, which the caller has emptied.
// Every failure is silent: what could be read stays, the rest stays empty.
void readPathMemory(PathMemory& memory, const std::string& hostFile = kPathMemoryFile);

// Creates or empties the file and writes the record. Returns 0, or the error
// number of the first failed step (3 path not found, 5 access denied,
// 101 disk full, 150 read-only medium, ...) for the fatal error report.
int writePathMemory(const PathMemory& memory, const std::string& hostFile = kPathMemoryFile);

// The error number the program reports for a host errno of a file request
// (the one table of platform/host_error.h).
int fileErrorNumber(int hostErrno);

}  // namespace wolbrin
