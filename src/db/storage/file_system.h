// The engine's only way to the operating system's files.
//
// FileSystem is the interface; the engine uses whatever setFileSystem() last
// installed (the POSIX one by default). Three implementations:
//
//   PosixFileSystem   the host's files, through platform/host_file.h (its
//                     calls and its one errno table). Names come in the
//                     program's own form (code page 437, "\" separators) and
//                     are converted with hostName(); open() and remove() fall
//                     back to the entry that matches ignoring letter case.
//   MemoryFileSystem  files held in memory, names taken literally; for tests.
//   FaultFileSystem   wraps another FileSystem and fails chosen requests:
//
//     MemoryFileSystem mem;
//     FaultFileSystem faults(mem);
//     setFileSystem(&faults);
//     faults.failNth(FileOp::kWrite, 3);             // 3rd write fails once
//     faults.failNth(FileOp::kRead, 1, kPlatformError, true);  // every read from now on
//     faults.crashAtWrite(5);                        // writes 5, 6, ... are lost
//     faults.count(FileOp::kWrite);                  // requests seen so far
//     faults.reset();
//
//   A "crash" drops every write (and truncation) from the Nth on while
//   reporting success, as a machine that lost power would; the test then
//   forgets the engine's state (engine_testing.h) and reopens from `mem`.
//
// Each request returns 0 or a platform error code (the DOS codes below); the
// file layer (db_file.h) turns them into the engine's error numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wolbrin {

constexpr int kPlatformNotFound = 2;
constexpr int kPlatformPathNotFound = 3;
constexpr int kPlatformTooManyFiles = 4;
constexpr int kPlatformAccessDenied = 5;
constexpr int kPlatformBadHandle = 6;
constexpr int kPlatformBadAccessMode = 12;
constexpr int kPlatformLocked = 33;  // another program holds a lock that excludes this one
constexpr int kPlatformDriveNotReady = 152;  // the medium is gone
constexpr int kPlatformError = 999;          // anything else the host reports

enum class FileOp { kCreate, kOpen, kClose, kRemove, kSize, kRead, kWrite, kCommit, kCount };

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
  virtual ~FileSystem() = default;
  // Creates or cuts to length 0; opened for reading and writing.
  virtual int create(const std::string& name, int& handle) = 0;
  virtual int open(const std::string& name, bool readOnly, int& handle) = 0;
  virtual int close(int handle) = 0;
  virtual int remove(const std::string& name) = 0;
  virtual int size(int handle, std::uint64_t& size) = 0;
  // got < count without an error: the file ended.
  virtual int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                   std::size_t& got) = 0;
  // put < count without an error: the disk is full. count 0 sets the end of
  // the file at offset.
  virtual int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
                    std::size_t& put) = 0;
  // Data and size reach the disk.
  virtual int commit(int handle) = 0;
  // Not a request of its own: a fault file system neither counts nor fails
  // it. The default knows nothing.
  virtual FileId identity(int /*handle*/) { return {}; }
  // Puts the closed file `from` in the place of `to` at once (a file named
  // `to` before is replaced, never half there) and forces the directory's
  // entries to the disk. The default cannot.
  virtual int rename(const std::string& /*from*/, const std::string& /*to*/) {
    return kPlatformError;
  }
  // Locks the whole file for as long as the handle stays open: shared (for
  // reading) or exclusive (for writing). Locks exclude each other between
  // programs only; two handles of one program never do. 0, or
  // kPlatformLocked with the holder's process id in `holder` where the host
  // tells it (0 where not). Where the host cannot lock the file at all (some
  // network file systems) nothing is locked and the result is 0. Not a
  // request of its own (as identity); the default knows no locks.
  virtual int lock(int /*handle*/, bool /*exclusive*/, std::int64_t& holder) {
    holder = 0;
    return 0;
  }
  // The permission bits (07777) of an open file, and the file given them.
  // Not requests of their own (as identity); the default knows none.
  virtual int permissions(int /*handle*/, unsigned& bits) {
    bits = 0;
    return kPlatformError;
  }
  virtual int setPermissions(int /*handle*/, unsigned /*bits*/) { return kPlatformError; }
};

FileSystem& fileSystem();
// nullptr restores the POSIX file system.
void setFileSystem(FileSystem* fs);
// Grows with every change to any file through the engine (and with direct
// changes to a MemoryFileSystem); read windows (db_file.h) filled before a
// change are stale. Never 0.
std::uint64_t fileChangeCount();
void noteFileChange();

class PosixFileSystem : public FileSystem {
 public:
  int create(const std::string& name, int& handle) override;
  int open(const std::string& name, bool readOnly, int& handle) override;
  int close(int handle) override;
  int remove(const std::string& name) override;
  int size(int handle, std::uint64_t& size) override;
  int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) override;
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put) override;
  int commit(int handle) override;
  FileId identity(int handle) override;
  int rename(const std::string& from, const std::string& to) override;
  int lock(int handle, bool exclusive, std::int64_t& holder) override;
  int permissions(int handle, unsigned& bits) override;
  int setPermissions(int handle, unsigned bits) override;
};

// errno of a failed host call to a platform error code (hostErrorCode()).
int platformErrorFromErrno(int errnoValue);

class MemoryFileSystem : public FileSystem {
 public:
  int create(const std::string& name, int& handle) override;
  int open(const std::string& name, bool readOnly, int& handle) override;
  int close(int handle) override;
  int remove(const std::string& name) override;
  int size(int handle, std::uint64_t& size) override;
  int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) override;
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put) override;
  int commit(int handle) override;
  FileId identity(int handle) override;
  int rename(const std::string& from, const std::string& to) override;
  // Emulates the host's locks between programs: a handle belongs to the
  // program whose id `process` held when it was opened or created.
  int lock(int handle, bool exclusive, std::int64_t& holder) override;
  std::int64_t process = 1;

  // Direct access for test setup and inspection (contents, erase and restore
  // count as changes of the files).
  bool exists(const std::string& name) const;
  std::vector<std::uint8_t>& contents(const std::string& name);  // creates when absent
  // Looks without counting as a change; the file must exist.
  const std::vector<std::uint8_t>& view(const std::string& name) const { return *files_.at(name); }
  void erase(const std::string& name);
  std::map<std::string, std::vector<std::uint8_t>> snapshot() const;
  void restore(const std::map<std::string, std::vector<std::uint8_t>>& files);
  int openHandleCount() const { return static_cast<int>(handles_.size()); }
  // Forgets every open handle, as the end of a process does.
  void dropHandles() { handles_.clear(); }
  // open() and create() fail with error 4 once this many handles are open.
  int maxOpenFiles = 64;
  // Writes fail short (disk full) once a file would grow beyond this; no
  // write or cut makes a file longer.
  std::uint64_t maxFileSize = UINT64_MAX;
  // The same for all files together, as on a disk they share.
  std::uint64_t maxTotalSize = UINT64_MAX;
  // Files the program may read but not write (as a file of another user):
  // opening one for writing, or creating it anew, fails with error 5.
  std::set<std::string> writeProtected;

 private:
  struct Handle {
    std::string name;
    bool readOnly;
    std::int64_t process = 1;
    int lock = 0;  // 0 none, 1 shared, 2 exclusive
  };
  std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> files_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 5;
  std::vector<std::uint8_t>* file(int handle);
  // The length a file may grow to under both limits.
  std::uint64_t sizeLimit(const std::vector<std::uint8_t>& f) const;
};

class FaultFileSystem : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& inner) : inner_(inner) {}
  // The nth request of kind op (counted from 1 since the last reset) fails
  // with error; sticky: that one and every later one of this kind.
  void failNth(FileOp op, long nth, int error = kPlatformError, bool sticky = false);
  // The nth write counted over all writes, and every later one, is dropped.
  void crashAtWrite(long nth);
  bool crashed() const { return crashed_; }
  long count(FileOp op) const { return counts_[static_cast<int>(op)]; }
  long totalCount() const;
  // Clears counts, planned failures and the crash.
  void reset();

  int create(const std::string& name, int& handle) override;
  int open(const std::string& name, bool readOnly, int& handle) override;
  int close(int handle) override;
  int remove(const std::string& name) override;
  int size(int handle, std::uint64_t& size) override;
  int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) override;
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put) override;
  int commit(int handle) override;
  FileId identity(int handle) override { return inner_.identity(handle); }
  int lock(int handle, bool exclusive, std::int64_t& holder) override {
    return inner_.lock(handle, exclusive, holder);
  }
  int permissions(int handle, unsigned& bits) override { return inner_.permissions(handle, bits); }
  int setPermissions(int handle, unsigned bits) override { return inner_.setPermissions(handle, bits); }
  // Counted and failed as a write; lost after a crash.
  int rename(const std::string& from, const std::string& to) override;

 private:
  struct Plan {
    long nth = 0;
    int error = 0;
    bool sticky = false;
  };
  FileSystem& inner_;
  std::array<long, static_cast<int>(FileOp::kCount)> counts_{};
  std::array<Plan, static_cast<int>(FileOp::kCount)> plans_{};
  long crashAt_ = 0;
  bool crashed_ = false;
  // Counts the request and tells the error it must fail with, 0 for none.
  int planned(FileOp op);
};

}  // namespace wolbrin
