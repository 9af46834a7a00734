// The engine's way to the host's files: a thin layer over the one seam of
// platform/host_file.h that adds only what the engine's names and locks need.
// Names come in the program's own form (code page 437, "\" separators) and
// become host names with hostName(); open(), remove() and rename() fall back
// to the directory entry that matches ignoring letter case. Everything else
// is the installed HostFileSystem's, so the tests of the engine run on the
// platform's doubles (platform/host_file_doubles.h):
//
//     MemoryHostFileSystem mem;
//     FaultHostFileSystem faults(mem);
//     setHostFileSystem(&faults);
//     faults.failNth(HostOp::write, 3);   // 3rd write fails once
//     faults.crashAtChange(5);            // changes 5, 6, ... are lost
//
// Each request returns 0 or an error number of platform/host_error.h; the
// file layer (db_file.h) turns them into the engine's error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_error.h"
#include "platform/host_file.h"

namespace wolbrin {

// Which file an open handle reaches, so that two handles can be told to be
// different files (device and inode on the host). Unknown tells nothing.
struct FileId {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileId&) const = default;
};

class FileSystem {
 public:
  // Creates or cuts to length 0; opened for reading and writing.
  int create(const std::string& name, int& handle);
  int open(const std::string& name, bool readOnly, int& handle);
  int close(int handle);
  int remove(const std::string& name);
  int size(int handle, std::uint64_t& size);
  // got < count without an error: the file ended.
  int read(int handle, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
  // put < count without an error: the disk is full. count 0 sets the end of
  // the file at offset.
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put);
  // As HostFileSystem::mapForReading and takesRequestsFromAnyThread.
  std::unique_ptr<HostReadMap> mapForReading(int handle, std::uint64_t size);
  bool takesRequestsFromAnyThread();
  // Data and size reach the disk.
  int commit(int handle);
  // As HostFileSystem::startWriteBack: a commit's writes may go to the disk
  // before the commit forces them.
  void startWriteBack(int handle, std::uint64_t offset, std::uint64_t count);
  FileId identity(int handle);
  // Puts the closed file `from` in the place of `to` at once (a file named
  // `to` before is replaced, never half there) and forces the directory's
  // entries to the disk.
  int rename(const std::string& from, const std::string& to);
  // Locks the whole file for as long as the handle stays open: shared (for
  // reading) or exclusive (for writing); platform/host_lock.h tells the
  // rules. 0, or kHostLocked with the holder's process id in `holder`.
  int lock(int handle, bool exclusive, std::int64_t& holder);
  // A file of the engine's name opened as a HostFile of the installed seam
  // (for the tools that copy and rebuild whole files).
  int openFile(const std::string& name, HostOpen mode, HostFile& file);
};

FileSystem& fileSystem();
// Grows with every change to any file through the engine (and with direct
// changes to a memory double); read windows (db_file.h) filled before a
// change are stale. Never 0.
std::uint64_t fileChangeCount();
void noteFileChange();

}  // namespace wolbrin
