// A headerless file of fixed-length records (Erfass_4.PTX, Erfass_4.PTK),
// read and written a whole record at a time through a buffer. Errors are the
// program's error numbers of platform/host_error.h (2 not found, 5 access
// denied, 101 disk full ...).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_file.h"

namespace wolbrin {

class RecordFile {
 public:
  explicit RecordFile(std::size_t recordSize) : recordSize_(recordSize) {}
  ~RecordFile() = default;  // closes without flushing
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  int openForReading(const std::string& hostName);
  int create(const std::string& hostName);  // created or emptied
  // Opened for writing behind its last whole record; a partial record at the
  // end is overwritten by the next record.
  int openForAppending(const std::string& hostName);

  std::uint64_t recordCount() const { return count_; }  // whole records (reading)
  // Reads the next record; false at the end, error in err.
  bool read(std::uint8_t* record, int& err);
  int write(const std::uint8_t* record);
  int close();  // flushes; 0 when nothing was open

 private:
  int flush();
  std::size_t recordSize_;
  HostFile file_;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;  // bytes in buffer_ (writing) or read position (reading)
  std::size_t filled_ = 0;
  bool writing_ = false;
};

}  // namespace wolbrin
