/*
 * Gives the engine its file access through a replaceable current file system, implemented on POSIX
 * calls, on byte vectors in memory, or as a wrapper that injects failures and simulated crashes
 * into another one. Operations return 0 or a platform error number and pass results back through
 * reference parameters. A read or write that moves fewer bytes than asked can still return 0, so
 * callers have to compare the count as well. Offsets come with each call, so no file position is
 * shared between users of a handle. A change count goes up here when the current file system is
 * set or memory files are altered without a handle.
 */
#include "db/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host_path.h"

namespace wolbrin {

namespace {
PosixFileSystem gPosix;
FileSystem* gCurrent = &gPosix;
std::uint64_t gChangeCount = 1;
}  // namespace

FileSystem& fileSystem() { return *gCurrent; }
// Null selects the POSIX file system again. The pointer is stored without taking ownership, so the
// object must live for as long as it is current.
void setFileSystem(FileSystem* fs) {
  noteFileChange();
  gCurrent = fs ? fs : &gPosix;
}
std::uint64_t fileChangeCount() { return gChangeCount; }
void noteFileChange() { ++gChangeCount; }

// ---------------------------------------------------------------- POSIX

int platformErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return kPlatformNotFound;
    case ENOTDIR:
      return kPlatformPathNotFound;
    case EMFILE:
    case ENFILE:
      return kPlatformTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPlatformAccessDenied;
    case EBADF:
      return kPlatformBadHandle;
    case EINVAL:
      return kPlatformBadAccessMode;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
    case ESTALE:
      return kPlatformDriveNotReady;
    default:
      return kPlatformError;
  }
}

namespace {

// ENOENT where the directory itself is missing is DOS error 3.
int notFoundKind(const std::string& hostPath) {
  auto slash = hostPath.find_last_of('/');
  // A bare name, or one directly under the root, has no directory part worth testing. For
  // "/data/x.dat" the stat goes to "/data", and its absence turns the result into path not found.
  if (slash == std::string::npos || slash == 0) return kPlatformNotFound;
  struct stat st {};
  std::string dir = hostPath.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPlatformPathNotFound;
  return kPlatformNotFound;
}

// The errno comes in as a value because the stat in notFoundKind may overwrite errno itself.
int errorFor(int e, const std::string& hostPath) {
  if (e == ENOENT) return notFoundKind(hostPath);
  return platformErrorFromErrno(e);
}

// The composed name if it exists, else the directory entry that matches it
// ignoring letter case (files copied from DOS machines come in any case).
std::string existingHostName(const std::string& name) {
  return findIgnoringCase(hostName(name));
}

}  // namespace

int PosixFileSystem::create(const std::string& name, int& handle) {
  std::string path = hostName(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errorFor(errno, path);
  handle = fd;
  return 0;
}

int PosixFileSystem::open(const std::string& name, bool readOnly, int& handle) {
  std::string path = existingHostName(name);
  int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return errorFor(errno, path);
  struct stat st {};
  // The host lets a directory be opened for reading, so success of open does not prove this is a
  // file. The descriptor is closed before the refusal so that it does not leak, and the caller's
  // handle stays unset.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kPlatformAccessDenied;
  }
  handle = fd;
  return 0;
}

int PosixFileSystem::close(int handle) {
  if (::close(handle) != 0) return platformErrorFromErrno(errno);
  return 0;
}

int PosixFileSystem::remove(const std::string& name) {
  std::string path = existingHostName(name);
  if (::unlink(path.c_str()) != 0) return errorFor(errno, path);
  return 0;
}

int PosixFileSystem::size(int handle, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return platformErrorFromErrno(errno);
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int PosixFileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                          std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  // pread may deliver less than asked, so the loop goes on until the count is met or 0 signals the
  // end of the file. Reading 50 bytes at offset 80 of a 100-byte file gets 20, then 0, and returns
  // success with got at 20.
  while (got < count) {
    ssize_t n = ::pread(handle, p + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return platformErrorFromErrno(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFileSystem::write(int handle, std::uint64_t offset, const void* buffer,
                           std::size_t count, std::size_t& put) {
  put = 0;
  // A write of no bytes sets the file's length to the offset, cutting or extending it, as the DOS
  // write call does.
  if (count == 0) {
    if (::ftruncate(handle, static_cast<off_t>(offset)) != 0) {
      return errno == ENOSPC || errno == EFBIG ? 0 : platformErrorFromErrno(errno);
    }
    return 0;
  }
  const auto* p = static_cast<const char*>(buffer);
  // Running out of space is reported through put, not the return value. If 4096 of 8192 bytes fit
  // and the next pwrite fails with ENOSPC, the caller sees 0 with put at 4096.
  while (put < count) {
    ssize_t n = ::pwrite(handle, p + put, count - put, static_cast<off_t>(offset + put));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;  // short write
      return platformErrorFromErrno(errno);
    }
    if (n == 0) break;
    put += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFileSystem::commit(int handle) {
  if (::fsync(handle) != 0) {
    if (errno == EINVAL || errno == EROFS) return 0;  // nothing to force on this file
    return platformErrorFromErrno(errno);
  }
  return 0;
}

FileId PosixFileSystem::identity(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return {};
  // Device and inode together name the file itself, so handles opened through different paths or
  // links to it compare equal.
  return FileId{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// ---------------------------------------------------------------- memory

std::vector<std::uint8_t>* MemoryFileSystem::file(int handle) {
  // A handle leads to its file by name at each call. Once the name is removed, its open handles
  // yield null here, and if a file of that name is created again they refer to the new one.
  auto h = handles_.find(handle);
  if (h == handles_.end()) return nullptr;
  auto f = files_.find(h->second.name);
  if (f == files_.end()) return nullptr;
  return f->second.get();
}

int MemoryFileSystem::create(const std::string& name, int& handle) {
  // The limit is tested before the map is touched, so a refused create neither adds a file nor
  // empties an existing one.
  if (static_cast<int>(handles_.size()) >= maxOpenFiles) return kPlatformTooManyFiles;
  auto& f = files_[name];
  if (!f) f = std::make_shared<std::vector<std::uint8_t>>();
  f->clear();
  // Numbers count upward and are not taken back on close, so a stale handle does not match a file
  // opened later.
  handle = nextHandle_++;
  handles_[handle] = Handle{name, false};
  return 0;
}

int MemoryFileSystem::open(const std::string& name, bool readOnly, int& handle) {
  if (!files_.count(name)) return kPlatformNotFound;
  if (static_cast<int>(handles_.size()) >= maxOpenFiles) return kPlatformTooManyFiles;
  handle = nextHandle_++;
  handles_[handle] = Handle{name, readOnly};
  return 0;
}

int MemoryFileSystem::close(int handle) {
  if (!handles_.erase(handle)) return kPlatformBadHandle;
  return 0;
}

int MemoryFileSystem::remove(const std::string& name) {
  if (!files_.erase(name)) return kPlatformNotFound;
  return 0;
}

int MemoryFileSystem::size(int handle, std::uint64_t& size) {
  auto* f = file(handle);
  if (!f) return kPlatformBadHandle;
  size = f->size();
  return 0;
}

int MemoryFileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                           std::size_t& got) {
  got = 0;
  auto* f = file(handle);
  if (!f) return kPlatformBadHandle;
  // Reading at or past the end succeeds with no bytes. The test also keeps the subtraction below
  // from wrapping around.
  if (offset >= f->size()) return 0;
  got = static_cast<std::size_t>(std::min<std::uint64_t>(count, f->size() - offset));
  if (got) std::memcpy(buffer, f->data() + offset, got);
  return 0;
}

int MemoryFileSystem::write(int handle, std::uint64_t offset, const void* buffer,
                            std::size_t count, std::size_t& put) {
  put = 0;
  auto* f = file(handle);
  if (!f) return kPlatformBadHandle;
  // The lookup by index cannot add an entry here, since file() has already found this handle.
  if (handles_[handle].readOnly) return kPlatformAccessDenied;
  if (count == 0) {
    if (offset > maxFileSize) return 0;
    f->resize(static_cast<std::size_t>(offset));
    return 0;
  }
  std::uint64_t end = offset + count;
  // A write that crosses the size limit is cut short like one on a full disk. With a limit of
  // 1000, 200 bytes at offset 900 give end 1000 and put 100.
  if (end > maxFileSize) end = std::max<std::uint64_t>(offset, maxFileSize);
  put = static_cast<std::size_t>(end - offset);
  // Growing fills a gap between the old end and the offset with zeros. It may also move the bytes,
  // so data() must be taken afterwards.
  if (end > f->size()) f->resize(static_cast<std::size_t>(end));
  if (put) std::memcpy(f->data() + offset, buffer, put);
  return 0;
}

int MemoryFileSystem::commit(int handle) { return file(handle) ? 0 : kPlatformBadHandle; }

FileId MemoryFileSystem::identity(int handle) {
  auto* f = file(handle);
  if (!f) return {};
  // The vector's address serves as the identity. Emptying or refilling a file in place keeps it,
  // while removing and creating the file again may change it.
  return FileId{true, 0, reinterpret_cast<std::uintptr_t>(f)};
}

bool MemoryFileSystem::exists(const std::string& name) const { return files_.count(name) != 0; }

// Creates an empty file when the name is missing. The reference is to the live bytes, so open
// handles see changes at once, and it should not be kept past the file's removal.
std::vector<std::uint8_t>& MemoryFileSystem::contents(const std::string& name) {
  noteFileChange();  // the caller may change the bytes
  auto& f = files_[name];
  if (!f) f = std::make_shared<std::vector<std::uint8_t>>();
  return *f;
}

void MemoryFileSystem::erase(const std::string& name) {
  noteFileChange();
  files_.erase(name);
}

// Copies the bytes, not the shared pointers, so later writes leave the snapshot as it was and it
// can be given to restore.
std::map<std::string, std::vector<std::uint8_t>> MemoryFileSystem::snapshot() const {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const auto& [name, f] : files_) out[name] = *f;
  return out;
}

void MemoryFileSystem::restore(const std::map<std::string, std::vector<std::uint8_t>>& files) {
  noteFileChange();
  // Keep the shared vectors so that open handles stay valid.
  for (auto it = files_.begin(); it != files_.end();) {
    if (!files.count(it->first)) {
      it = files_.erase(it);
    } else {
      ++it;
    }
  }
  // Assigning into the existing vector keeps its address, so identity() answers the same before
  // and after for files that survive.
  for (const auto& [name, data] : files) contents(name) = data;
}

// ---------------------------------------------------------------- faults

void FaultFileSystem::failNth(FileOp op, long nth, int error, bool sticky) {
  // The number is compared with the running count of that operation, not counted from this call:
  // after three writes, the next one is number 4. A new plan replaces the operation's earlier one,
  // and nth 0 turns it off.
  plans_[static_cast<int>(op)] = Plan{nth, error, sticky};
}

void FaultFileSystem::crashAtWrite(long nth) { crashAt_ = nth; }

long FaultFileSystem::totalCount() const {
  long n = 0;
  for (long c : counts_) n += c;
  return n;
}

void FaultFileSystem::reset() {
  counts_.fill(0);
  plans_.fill(Plan{});
  crashAt_ = 0;
  crashed_ = false;
}

// Counts the call before looking at the plan, so calls that are made to fail count too. With nth
// 3, call 3 fails; if sticky, so do 4, 5 and those after.
int FaultFileSystem::planned(FileOp op) {
  int i = static_cast<int>(op);
  long n = ++counts_[i];
  const Plan& p = plans_[i];
  if (p.nth == 0) return 0;
  if (n == p.nth || (p.sticky && n > p.nth)) return p.error;
  return 0;
}

int FaultFileSystem::create(const std::string& name, int& handle) {
  if (int e = planned(FileOp::kCreate)) return e;
  return inner_.create(name, handle);
}
int FaultFileSystem::open(const std::string& name, bool readOnly, int& handle) {
  if (int e = planned(FileOp::kOpen)) return e;
  return inner_.open(name, readOnly, handle);
}
int FaultFileSystem::close(int handle) {
  int e = planned(FileOp::kClose);
  int r = inner_.close(handle);  // the handle is gone either way
  return e ? e : r;
}
int FaultFileSystem::remove(const std::string& name) {
  if (int e = planned(FileOp::kRemove)) return e;
  // After the simulated crash a removal claims success but leaves the file in place, as a stopped
  // process could not have deleted it.
  if (crashed_) return 0;
  return inner_.remove(name);
}
int FaultFileSystem::size(int handle, std::uint64_t& size) {
  if (int e = planned(FileOp::kSize)) return e;
  return inner_.size(handle, size);
}
int FaultFileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                          std::size_t& got) {
  got = 0;
  if (int e = planned(FileOp::kRead)) return e;
  return inner_.read(handle, offset, buffer, count, got);
}
int FaultFileSystem::write(int handle, std::uint64_t offset, const void* buffer,
                           std::size_t count, std::size_t& put) {
  put = 0;
  if (int e = planned(FileOp::kWrite)) return e;
  // Relies on planned() having counted this write already. With crashAt_ 3, writes 1 and 2 reach
  // the inner file system, while the third and later ones report their full count and are dropped.
  // If write 3 has a planned error it returns earlier, and the comparison with >= starts the crash
  // at write 4.
  if (crashAt_ != 0 && counts_[static_cast<int>(FileOp::kWrite)] >= crashAt_) crashed_ = true;
  if (crashed_) {
    put = count;
    return 0;
  }
  return inner_.write(handle, offset, buffer, count, put);
}
int FaultFileSystem::commit(int handle) {
  if (int e = planned(FileOp::kCommit)) return e;
  return inner_.commit(handle);
}

}  // namespace wolbrin
