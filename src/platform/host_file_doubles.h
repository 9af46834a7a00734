// Stand-ins for the host's files in tests (see host_file.h); the engine's
// tests use the same two through its FileSystem (db/storage/file_system.h).
//
//   MemoryHostFileSystem  files held in memory under their names, taken
//                         literally; directories are not modelled.
//   FaultHostFileSystem   forwards to another HostFileSystem and fails
//                         chosen requests:
//
//     MemoryHostFileSystem mem;             // or posixHostFileSystem()
//     FaultHostFileSystem faults(mem);
//     setHostFileSystem(&faults);
//     faults.failNth(HostOp::write, 3);                       // 3rd write fails once
//     faults.failNth(HostOp::read, 2, kHostReadError, true);  // every read from the 2nd on
//     faults.failOn(HostOp::open, "x.txt");                   // only requests on that name
//     faults.failOn(HostOp::read, "x.txt", kHostReadError, 2);  // its reads from the 2nd on
//     faults.shortWriteNth(4);                                // 4th write: disk full
//     faults.crashAtChange(5);                                // changes 5, 6, ... are lost
//     faults.count(HostOp::write);                            // requests seen so far
//     faults.reset();
//
//   A "crash" drops every change (write, truncate, rename, remove) from the
//   Nth change on while reporting success, as a machine that lost power
//   would; the test then forgets the program's state (for the engine:
//   db/engine_testing.h) and reopens from the memory double.
//
//   A test that needs one request to behave differently subclasses
//   FaultHostFileSystem (every request is virtual) and overrides that one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file.h"

namespace wolbrin {

class MemoryHostFileSystem : public HostFileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  int open(const std::string& path, HostOpen mode, int& handle) override;
  int close(int handle) override;
  int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) override;
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put) override;
  int size(int handle, std::uint64_t& size) override;
  int truncate(int handle, std::uint64_t size) override;
  int sync(int handle) override;
  int remove(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int syncDirectory(const std::string& path) override;
  int status(const std::string& path, HostFileStatus& status) override;
  int setPermissions(int handle, unsigned permissions) override;
  int handleStatus(int handle, HostFileStatus& status) override;
  // Emulates the host's locks between programs: a handle belongs to the
  // program whose id `process` held when it was opened.
  int lock(int handle, bool exclusive, std::int64_t& holder) override;
  std::int64_t process = 1;

  // Direct access for test setup and inspection; contents, erase and
  // restore count as changes of the files (noteHostFileChange).
  bool exists(const std::string& path) const { return files_.count(path) != 0; }
  // The bytes of a file; created empty when absent.
  Bytes& contents(const std::string& path);
  // Looks without counting as a change; the file must exist.
  const Bytes& view(const std::string& path) const { return files_.at(path)->bytes; }
  // The same as text, and text put in as the whole file.
  std::string text(const std::string& path) const;
  void setText(const std::string& path, std::string_view text);
  void erase(const std::string& path);
  std::map<std::string, Bytes> snapshot() const;
  // The files as they were at a snapshot; open handles stay valid.
  void restore(const std::map<std::string, Bytes>& files);
  // Permission bits of an existing file; one without any write bit refuses
  // to be opened for writing (5).
  void setFilePermissions(const std::string& path, unsigned permissions);
  int openHandleCount() const { return static_cast<int>(handles_.size()); }
  // Forgets every open handle, as the end of a process does.
  void dropHandles() { handles_.clear(); }

  // open() fails with 4 once this many handles are open.
  int maxOpenFiles = 64;
  // Writes fail short (disk full) once a file would grow beyond this; no
  // write or cut makes a file longer.
  std::uint64_t maxFileSize = UINT64_MAX;
  // The same for all files together, as on a disk they share.
  std::uint64_t maxTotalSize = UINT64_MAX;
  // Files the program may read but not write (as a file of another user):
  // opening one for writing, or creating it anew, fails with 5.
  std::set<std::string> writeProtected;

 private:
  struct File {
    Bytes bytes;
    unsigned permissions = 0644;
  };
  struct Handle {
    std::shared_ptr<File> file;  // a removed or renamed file stays reachable
    bool mayRead;
    bool mayWrite;
    std::int64_t process = 1;
    int lock = 0;  // 0 none, 1 shared, 2 exclusive
  };
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  Handle* find(int handle);
  // The length a file may grow to under both limits.
  std::uint64_t sizeLimit(const Bytes& f) const;
};

class FaultHostFileSystem : public HostFileSystem {
 public:
  explicit FaultHostFileSystem(HostFileSystem& inner) : inner_(inner) {}
  // The nth request of kind op (counted from 1 since the last reset) fails
  // with error; sticky: that one and every later one of this kind.
  void failNth(HostOp op, long nth, int error = kHostHardwareFailure, bool sticky = false);
  // Requests of kind op on this name fail with error, from the fromNth one
  // on that name (counted since the last reset) on.
  void failOn(HostOp op, const std::string& path, int error = kHostHardwareFailure,
              long fromNth = 1);
  // The nth write (and every later one) is accepted only in part, as on a full disk.
  void shortWriteNth(long nth);
  // The nth change (writes, truncations and renames counted together) and
  // every later change is dropped while reported done.
  void crashAtChange(long nth);
  bool crashed() const { return crashed_; }
  long count(HostOp op) const { return counts_[static_cast<int>(op)]; }
  long changeCount() const { return changes_; }
  long totalCount() const;
  // Clears counts, planned failures and the crash.
  void reset();

  int open(const std::string& path, HostOpen mode, int& handle) override;
  int close(int handle) override;
  int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) override;
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put) override;
  int size(int handle, std::uint64_t& size) override;
  int truncate(int handle, std::uint64_t size) override;
  int sync(int handle) override;
  int remove(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int syncDirectory(const std::string& path) override;
  int status(const std::string& path, HostFileStatus& status) override;
  int setPermissions(int handle, unsigned permissions) override;
  int handleStatus(int handle, HostFileStatus& status) override {
    return inner_.handleStatus(handle, status);
  }
  int lock(int handle, bool exclusive, std::int64_t& holder) override {
    return inner_.lock(handle, exclusive, holder);
  }

 protected:
  HostFileSystem& inner() { return inner_; }
  // The name an open handle was opened under; empty when unknown.
  const std::string& nameOf(int handle) const;

 private:
  struct Plan {
    long nth = 0;
    int error = 0;
    bool sticky = false;
  };
  HostFileSystem& inner_;
  std::array<long, static_cast<int>(HostOp::count)> counts_{};
  std::array<Plan, static_cast<int>(HostOp::count)> plans_{};
  struct NamePlan {
    int error = 0;
    long fromNth = 1;
    long seen = 0;
  };
  std::map<std::pair<int, std::string>, NamePlan> byName_;
  std::map<int, std::string> names_;  // handle -> name, for failOn
  long shortWriteAt_ = 0;
  long changes_ = 0;
  long crashAt_ = 0;
  bool crashed_ = false;
  // Counts the request and tells the error it must fail with, 0 for none.
  int planned(HostOp op, const std::string& path);
  // Counts a change that passed its plan; true once it is to be dropped.
  bool lost();
};

}  // namespace wolbrin
