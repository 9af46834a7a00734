// The program's way to the host's files: text files, the entry record
// files, the settings block, the remembered paths, the help database, the
// help writer and the record-database engine (whose FileSystem,
// db/storage/file_system.h, only adds its name rules and locks on top) all go
// through here, so that the program's files are opened, read, written and
// replaced in one place, with one error table and one seam for tests.
//
// HostFileSystem is the seam; everything uses whatever setHostFileSystem()
// last installed (the POSIX one by default). Implementations:
//
//   PosixHostFileSystem   the host's files; names are host names (UTF-8,
//                         "/" separators), taken as they are.
//   MemoryHostFileSystem  files in memory, for tests (host_file_doubles.h).
//   FaultHostFileSystem   wraps another one and fails chosen requests
//                         (host_file_doubles.h):
//
//     FaultHostFileSystem faults(posixHostFileSystem());
//     setHostFileSystem(&faults);
//     faults.failNth(HostOp::read, 3, kHostHardwareFailure);  // 3rd read fails
//     ...
//     setHostFileSystem(nullptr);
//
// Every request returns 0 or an error number of the one table in
// host_error.h (2 not found, 3 path not found, 5 access denied, 101 disk
// full, 150 write protected, 152 drive not ready, 162 hardware failure ...).
// No request retries on its caller's behalf beyond EINTR, which is handled
// here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/host_error.h"
#include "platform/host_read_map.h"

namespace wolbrin {

enum class HostOpen {
  read,          // an existing file, read only
  update,        // an existing file, read and write
  create,        // created or emptied, write only
  createUpdate,  // created or emptied, read and write
  createNew,     // created, read and write; 80 when the name is taken
};

enum class HostOp {
  open, close, read, write, size, truncate, sync, remove, rename, syncDirectory,
  status, setPermissions, count
};

// What status() tells of a name.
struct HostFileStatus {
  bool regular = false;     // a plain file (not a directory, device or pipe)
  std::uint64_t size = 0;
  unsigned permissions = 0; // the permission bits (07777)
  // Could be opened for writing now, or is the file of a running program
  // (which the host refuses to write but lets be replaced by rename).
  bool writable = false;
  // The file's identity on the host; 0 where the file system does not tell.
  std::uint64_t device = 0, inode = 0;
  bool sameFile(const HostFileStatus& other) const {
    return inode != 0 && inode == other.inode && device == other.device;
  }
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  // Opening a directory fails with 5 whatever the mode. A created file gets
  // the permission bits 0666 less the process's umask.
  virtual int open(const std::string& path, HostOpen mode, int& handle) = 0;
  // The handle is gone afterwards, also when the close reports an error.
  virtual int close(int handle) = 0;
  // got < count without an error: the file ended. On a file without
  // positions (a pipe, a terminal) the offset is not looked at and the
  // bytes come in order.
  virtual int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                   std::size_t& got) = 0;
  // put < count without an error: the disk is full. Positions as for read.
  virtual int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
                    std::size_t& put) = 0;
  virtual int size(int handle, std::uint64_t& size) = 0;
  // Sets the end of the file at size. A full disk that keeps a file from
  // growing so far is no error: the size not reached tells it, as a short
  // write does.
  virtual int truncate(int handle, std::uint64_t size) = 0;
  // Data and size reach the disk. A file that cannot be forced (a device, a
  // read-only mount) counts as forced.
  virtual int sync(int handle) = 0;
  // Lets the host start writing [offset, offset + count) of the file to the
  // disk now, so that a later sync finds less left to wait for. Promises
  // nothing and fails never: sync alone tells whether the bytes got there.
  // No request of its own, as lock().
  virtual void startWriteBack(int handle, std::uint64_t offset, std::uint64_t count) {
    (void)handle;
    (void)offset;
    (void)count;
  }
  virtual int remove(const std::string& path) = 0;
  // Puts `from` in the place of `to` at once: a file named `to` before is
  // replaced, never half written; open handles keep the file they had.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // The entries of the directory that holds `path` reach the disk.
  virtual int syncDirectory(const std::string& path) = 0;
  // Follows links.
  virtual int status(const std::string& path, HostFileStatus& status) = 0;
  virtual int setPermissions(int handle, unsigned permissions) = 0;
  // What status() tells, of an open file (writable is left false). Like
  // lock(), no request of its own: a fault double neither counts nor fails it.
  virtual int handleStatus(int handle, HostFileStatus& status) = 0;
  // Locks between programs on the whole file of handle (host_lock.h tells
  // the rules): 0, or kHostLocked with the holder's process id where known.
  virtual int lock(int handle, bool exclusive, std::int64_t& holder) = 0;
  // A view of the first `size` bytes of the file (host_read_map.h), or
  // nullptr where reads must go through read(): only the host's own files
  // are mapped, so the doubles see, count and fail every read.
  virtual std::unique_ptr<HostReadMap> mapForReading(int handle, std::uint64_t size) {
    (void)handle;
    (void)size;
    return nullptr;
  }
  // Whether requests may come from more than one thread at a time; the
  // doubles count and fail requests in order, so they say no.
  virtual bool takesRequestsFromAnyThread() const { return false; }
};

// Grows with every change to any file made through the engine or directly
// to a memory double; caches filled before a change are stale. Never 0.
std::uint64_t hostFileChangeCount();
void noteHostFileChange();

HostFileSystem& hostFileSystem();
// nullptr restores the POSIX one.
void setHostFileSystem(HostFileSystem* fs);
// The POSIX one itself, whatever is installed (for wrappers and the engine).
HostFileSystem& posixHostFileSystem();

class PosixHostFileSystem : public HostFileSystem {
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
  void startWriteBack(int handle, std::uint64_t offset, std::uint64_t count) override;
  int remove(const std::string& path) override;
  int rename(const std::string& from, const std::string& to) override;
  int syncDirectory(const std::string& path) override;
  int status(const std::string& path, HostFileStatus& status) override;
  int setPermissions(int handle, unsigned permissions) override;
  int handleStatus(int handle, HostFileStatus& status) override;
  int lock(int handle, bool exclusive, std::int64_t& holder) override;
  std::unique_ptr<HostReadMap> mapForReading(int handle, std::uint64_t size) override {
    return HostReadMap::open(handle, size);
  }
  bool takesRequestsFromAnyThread() const override { return true; }
};

// One open file of the installed HostFileSystem, closed by its destructor
// (an error of that close is lost: call close() to learn it). It keeps a
// position of its own for read() and write(); readAt() and writeAt() leave
// that position alone. A HostFile stays with the file system it was opened
// on, even when another one is installed meanwhile.
class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;

  // A file still open is closed first (its error is lost). The position
  // starts at 0.
  int open(const std::string& path, HostOpen mode);
  bool isOpen() const { return fs_ != nullptr; }
  const std::string& path() const { return path_; }
  // 0 when nothing was open.
  int close();

  // Fewer than count bytes without an error: the file ended. 6 when not open.
  int readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
  int read(void* buffer, std::size_t count, std::size_t& got);
  // All count bytes or an error; fewer accepted is 101 (disk full).
  int writeAt(std::uint64_t offset, const void* buffer, std::size_t count);
  int write(const void* buffer, std::size_t count);

  std::uint64_t position() const { return position_; }
  void seek(std::uint64_t position) { position_ = position; }
  int size(std::uint64_t& size);
  int truncate(std::uint64_t size);
  int sync();
  int setPermissions(unsigned permissions);
  // As HostFileSystem::handleStatus and HostFileSystem::lock.
  int status(HostFileStatus& status);
  int lock(bool exclusive, std::int64_t& holder);

 private:
  HostFileSystem* fs_ = nullptr;
  int handle_ = -1;
  std::uint64_t position_ = 0;
  std::string path_;
};

// The whole file (at most maxSize bytes, else 8) into out.
int readWholeFile(const std::string& path, std::string& out,
                  std::uint64_t maxSize = std::uint64_t{1} << 30);

// ---------------------------------------------------------------- replace
//
// Atomic replace: a new version of `target` is written as the file
// replacementName(target) beside it (same directory, so that rename can put
// it in place), forced to the disk, renamed over the target, and the
// directory forced, in this order. Contract:
//   1. Until commitReplacement() has renamed the new file, the target is as
//      it was: every failure before (creating, writing, forcing the new
//      file, the rename itself) leaves the old file whole and removes the
//      new one.
//   2. After a successful commit the target holds the new bytes, and they
//      survive a crash of the machine (file and directory were forced). A
//      failure of the directory's sync is reported, though the new file is
//      in place by then.
//   3. The new file takes the target's permission bits when the target
//      exists, else those of a created file.
//   4. A link named as target is replaced by the file, not followed: resolve
//      it first to replace the file it points to.
//   5. The new file is always one this run created: a file already named
//      replacementName(target) (a left-over, or the user's own) is left
//      alone and the next free name of replacementName(target) + "1", "2",
//      ... is taken. Only the file created here is ever removed, and two
//      replacements of one target at the same time get a new file each.

// target + ".tmp": the first name tried for the new file.
std::string replacementName(const std::string& target);
// Creates the new file (read and write) into file; file.path() names it.
int beginReplacement(HostFile& file, const std::string& target);
// Forces and closes file, renames it over target, forces the directory. On
// any failure before the rename the new file is removed.
int commitReplacement(HostFile& file, const std::string& target);
// Closes and removes the new file; the target stays as it was.
void abandonReplacement(HostFile& file, const std::string& target);

// The same as an object: abandoned by the destructor unless committed.
class FileReplacement {
 public:
  explicit FileReplacement(std::string target) : target_(std::move(target)) {}
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  int begin() { return beginReplacement(file_, target_); }
  HostFile& file() { return file_; }
  int commit() { return commitReplacement(file_, target_); }
  void abandon() { abandonReplacement(file_, target_); }

 private:
  std::string target_;
  HostFile file_;
};

// Replaces target by these bytes (begin, write, commit).
int replaceFile(const std::string& target, const void* data, std::size_t size);

}  // namespace wolbrin
