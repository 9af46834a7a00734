// Text files with the application's line and end-of-file rules: CR ends a
// line (a LF right after it belongs to the line end when skipping), Ctrl-Z or
// the physical end ends the file for every reading operation. Operations never
// stop the program: each leaves an error code that the caller reads with
// ioResult() (reading clears it). Codes: the host's 2, 3, 4, 5, 6 ... as
// platform/host_error.h gives them (the files go through platform/host_file.h,
// so tests can make any request fail); 101 disk full, 103 not open, 104 not
// open for reading, 105 not open for writing.
#pragma once

#include <cstddef>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "encoding/real48.h"
#include "encoding/short_string.h"

namespace wolbrin {

// Which bytes end a line when reading. cr: the application's rule above.
// crOrLf: CR, LF or CR LF each end a line (supplier files and LF-only
// exchange files read on request).
enum class LineEnds { cr, crOrLf };

class TextFile {
 public:
  TextFile();
  ~TextFile();  // closes without reporting
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Names are host names (already converted for the OS).
  void openForReading(const std::string& hostName);
  void createText(const std::string& hostName);
  void openForAppending(const std::string& hostName);
  // Written as hostName + ".tmp" (or the next free name after it) and put
  // in the place of hostName by
  // closeText (forced to the disk, renamed, the directory forced; see
  // platform/host_file.h). When any operation on the file failed since, or
  // the file is closed otherwise (reopened, destroyed), the new file is
  // removed and the old one stays as it was.
  void createReplacement(const std::string& hostName);
  // The same for appending: the replacement starts as a copy of hostName,
  // then follows the rule of openForAppending (a Ctrl-Z among the last 128
  // bytes goes, with everything behind it).
  void appendReplacement(const std::string& hostName);
  // Closes without putting a replacement in place (it is removed, the old
  // file stays as it was); any other file is closed as by closeText.
  void abandonText();
  void closeText();
  // Kept across opens; cr until set.
  void setLineEnds(LineEnds ends);

  // Up to n bytes of the current line; stops in front of CR, Ctrl-Z, the end.
  std::string readField(std::size_t n);
  // The same into dest (room for n bytes), without allocating; returns the
  // number of bytes taken.
  std::size_t readField(char* dest, std::size_t n);
  template <std::size_t N>
  ShortString<N> readField() {
    ShortString<N> s;
    std::size_t len = readField(reinterpret_cast<char*>(s.data() + 1), N);
    s.data()[0] = static_cast<std::uint8_t>(len);
    return s;
  }
  void skipLine();
  bool atEndOfFile();
  // A flag a signal handler sets to ask for a stop: skipLine gives up the
  // rest of a line when it finds the flag set, so that a line that never
  // ends (a device, a file of zeros) cannot hold the run. nullptr: none.
  void setStopFlag(const volatile std::sig_atomic_t* flag);
  bool stopRequested() const;

  void writeText(std::string_view text, int width = 0);
  void writeChar(char c, int width = 0);
  void writeInteger(std::int32_t v, int width = 0);
  void writeReal(const Real48& x, int width, int decimals);
  void endLine();

  // Bytes consumed so far by reading (for progress displays).
  std::uint64_t bytesRead() const;
  bool isOpen() const;

  // The error code of the failed operations since the last call; clears it.
  int ioResult();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wolbrin
