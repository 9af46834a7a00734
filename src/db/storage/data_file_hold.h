// A program's own exclusive lock on a data file, beyond its openings of it:
// the repair holds one while it reads, rebuilds and replaces the files, so
// that no other program starts writing in the middle.
//
// The host's record locks belong to the process, end with any close of the
// file in it, and a shared lock taken by the same process weakens an
// exclusive one. So while a hold exists on a file, every lock this program
// takes on that file takes the hold's exclusive lock instead, and every
// close of the file is followed by taking it again (relockDataFiles).
#pragma once

#include <cstdint>
#include <string>

#include "db/storage/file_system.h"

namespace wolbrin {

class DataFileHold {
 public:
  DataFileHold() = default;
  DataFileHold(const DataFileHold&) = delete;
  DataFileHold& operator=(const DataFileHold&) = delete;
  ~DataFileHold() { release(); }
  // Opens the file (for writing where the host lets it, else for reading,
  // which gives a shared lock: still no writer) and locks it. 0 when held;
  // kHostLocked with the other program's id in holder (0 when the host
  // does not tell); any other failure of the opening as it came.
  int take(const std::string& name, std::int64_t& holder);
  bool held() const { return handle_ >= 0; }
  void release();
  // Takes the lock again (after a close of the file in this program).
  void relock();
  const FileId& id() const { return id_; }
  bool exclusive() const { return exclusive_; }

 private:
  int handle_ = -1;
  bool exclusive_ = false;
  FileId id_;
};

// The lock an opening of this program takes on its data file: the hold's,
// where one exists on the same file and is no weaker, else the one asked
// for.
int lockDataFile(int handle, bool exclusive, std::int64_t& holder);
int lockDataFile(HostFile& file, bool exclusive, std::int64_t& holder);
// Which file an open HostFile reaches; unknown when the host does not tell.
FileId identityOf(HostFile& file);
// After a close of file id in this program: every hold on it locks again.
void relockHeldFiles(const FileId& id);
// Forgets every hold without closing its file, as the end of the process
// does (abandonEngineState; a forked process holds none of its parent's).
void forgetAllHolds();

}  // namespace wolbrin
