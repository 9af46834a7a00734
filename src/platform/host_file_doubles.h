// Stand-ins for the host's files in tests (see host_file.h).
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
//     faults.count(HostOp::write);                            // requests seen so far
//     faults.reset();
//
//   A test that needs one request to behave differently subclasses
//   FaultHostFileSystem (every request is virtual) and overrides that one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_file.h"

namespace wolbrin {

class MemoryHostFileSystem : public HostFileSystem {
 public:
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

  bool exists(const std::string& path) const { return files_.count(path) != 0; }
  // The bytes of a file; created empty when absent.
  std::string& contents(const std::string& path);
  // Permission bits of an existing file; one without any write bit refuses
  // to be opened for writing (5).
  void setFilePermissions(const std::string& path, unsigned permissions);
  int openHandleCount() const { return static_cast<int>(handles_.size()); }
  // Writes fail short (disk full) once a file would grow beyond this.
  std::uint64_t maxFileSize = UINT64_MAX;

 private:
  struct File {
    std::string bytes;
    unsigned permissions = 0644;
  };
  struct Handle {
    std::shared_ptr<File> file;  // a removed or renamed file stays reachable
    bool mayRead;
    bool mayWrite;
  };
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  Handle* find(int handle);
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
  long count(HostOp op) const { return counts_[static_cast<int>(op)]; }
  // Clears counts and planned failures.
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
  // Counts the request and tells the error it must fail with, 0 for none.
  int planned(HostOp op, const std::string& path);
};

}  // namespace wolbrin
