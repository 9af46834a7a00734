/*
 * Gives the program file access by handle and offset, with host errors turned into its own error
 * numbers. PosixHostFileSystem makes the system calls; HostFile adds a position and ownership of
 * the handle, and goes through whichever file system was current when it was opened. On top of
 * these, a replacement writes a new file beside the target and renames it over the target only
 * after its contents have been synced and closed. The order is begin, write, then commit or
 * abandon.
 */
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/host_lock.h"
#include "platform/host_write_back.h"

namespace wolbrin {

namespace {
void startHostWriteBack(int handle, std::uint64_t offset, std::uint64_t count) {
  // Where the call is unknown or refused (a pipe, another file system) the
  // sync does all the work.
  (void)::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(count),
                          SYNC_FILE_RANGE_WRITE);
}
// Never destroyed: a writer thread still at work when the program exits
// must not find it gone, and a hint left over then is nothing lost.
HostWriteBack& writeBack() {
  static HostWriteBack* const kWriteBack = new HostWriteBack(startHostWriteBack);
  return *kWriteBack;
}
PosixHostFileSystem gPosix;
HostFileSystem* gCurrent = &gPosix;
// Raised by noteHostFileChange, which a switch of file system calls too; a reader compares two
// values to learn whether something was noted in between.
std::uint64_t gChangeCount = 1;

// createNew differs from createUpdate in O_EXCL: an existing file is refused with EEXIST and left
// as it is, where O_TRUNC would empty it. The replacement names rely on this.
int openFlags(HostOpen mode) {
  switch (mode) {
    case HostOpen::read: return O_RDONLY;
    case HostOpen::update: return O_RDWR;
    case HostOpen::create: return O_WRONLY | O_CREAT | O_TRUNC;
    case HostOpen::createUpdate: return O_RDWR | O_CREAT | O_TRUNC;
    case HostOpen::createNew: return O_RDWR | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

bool diskFull(int e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; }

// "a/b.txt" gives "a", "/x" gives "/" and a bare "x" gives ".", so the result can always be opened
// as a directory.
std::string directoryOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

HostFileSystem& hostFileSystem() { return *gCurrent; }
// Null brings the POSIX one back. The pointer is kept, not owned, and open HostFiles go on using
// the file system they were opened with, so that one must outlive them.
void setHostFileSystem(HostFileSystem* fs) {
  noteHostFileChange();  // other files behind the same names
  gCurrent = fs ? fs : &gPosix;
}
std::uint64_t hostFileChangeCount() { return gChangeCount; }
void noteHostFileChange() { ++gChangeCount; }
HostFileSystem& posixHostFileSystem() { return gPosix; }

// ---------------------------------------------------------------- POSIX

int PosixHostFileSystem::open(const std::string& path, HostOpen mode, int& handle) {
  const int fd = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC, 0666);
  if (fd < 0) return hostErrorCode(errno, HostOperation::open, path);
  // Linux lets a directory be opened read-only, so it has to be found out here; the modes that
  // write are already refused by open itself. handle is set only on success.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kHostAccessDenied;
  }
  handle = fd;
  return 0;
}

int PosixHostFileSystem::close(int handle) {
  // Must come while the number still names this file: after the close, the next open may be given
  // the same number.
  writeBack().settle(handle);
  // Not retried on EINTR: the descriptor is gone either way on Linux.
  if (::close(handle) != 0) return hostErrorCode(errno, HostOperation::close);
  return 0;
}

// Reads until count bytes are there or the file ends, so got < count with result 0 means end of
// file. After an error, got still tells how much arrived before it.
int PosixHostFileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                              std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  bool inOrder = false;
  while (got < count) {
    const ssize_t n = inOrder ? ::read(handle, p + got, count - got)
                              : ::pread(handle, p + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A pipe has no offsets and refuses pread with ESPIPE. From then on plain read takes the
      // bytes as they come, and offset no longer counts.
      if (errno == ESPIPE && !inOrder) {
        inOrder = true;
        continue;
      }
      return hostErrorCode(errno, HostOperation::read);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixHostFileSystem::write(int handle, std::uint64_t offset, const void* buffer,
                               std::size_t count, std::size_t& put) {
  put = 0;
  const auto* p = static_cast<const char*>(buffer);
  bool inOrder = false;
  while (put < count) {
    const ssize_t n = inOrder ? ::write(handle, p + put, count - put)
                              : ::pwrite(handle, p + put, count - put, static_cast<off_t>(offset + put));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ESPIPE && !inOrder) {
        inOrder = true;
        continue;
      }
      // A full disk is success with put < count here, and HostFile makes the error of it: of 4096
      // bytes 1000 fit, put is 1000, and the caller of HostFile::write gets kHostWriteError.
      if (diskFull(errno)) return 0;  // short write
      return hostErrorCode(errno, HostOperation::write);
    }
    // No progress without an error would otherwise loop for ever.
    if (n == 0) break;
    put += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixHostFileSystem::size(int handle, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return hostErrorCode(errno, HostOperation::read);
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int PosixHostFileSystem::truncate(int handle, std::uint64_t size) {
  int r;
  do {
    r = ::ftruncate(handle, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r != 0 && diskFull(errno)) return 0;  // the size not reached tells it
  return r == 0 ? 0 : hostErrorCode(errno, HostOperation::write);
}

int PosixHostFileSystem::sync(int handle) {
  writeBack().settle(handle);
  if (::fsync(handle) != 0) {
    if (errno == EINVAL || errno == EROFS) return 0;  // nothing to force on this file
    return hostErrorCode(errno, HostOperation::write);
  }
  return 0;
}

void PosixHostFileSystem::startWriteBack(int handle, std::uint64_t offset, std::uint64_t count) {
  // Without it the kernel keeps the dirty pages of a commit until the sync,
  // which then waits for all of them at once.
  writeBack().start(handle, offset, count);
}

int PosixHostFileSystem::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return hostErrorCode(errno, HostOperation::open, path);
  return 0;
}

int PosixHostFileSystem::rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return hostErrorCode(errno, HostOperation::write, errno == ENOENT ? from : to);
  }
  return 0;
}

// Takes the path of a file, not of the directory. Syncing the directory is what makes a rename in
// it last through a power cut; the file's own sync does not cover its name.
int PosixHostFileSystem::syncDirectory(const std::string& path) {
  const std::string dir = directoryOf(path);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return hostErrorCode(errno, HostOperation::open, dir);
  int e = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
    e = hostErrorCode(errno, HostOperation::write);
  ::close(fd);
  return e;
}

int PosixHostFileSystem::status(const std::string& path, HostFileStatus& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return hostErrorCode(errno, HostOperation::open, path);
  out = HostFileStatus{};
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.permissions = static_cast<unsigned>(st.st_mode & 07777);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  // Whether the file is writable is found by really opening it, which also takes in a read-only
  // medium and access rules beyond the mode bits. Other kinds are not tried, since opening a
  // device can have effects of its own.
  if (out.regular) {
    // The permission check comes before the host refuses a running
    // program's file with ETXTBSY, so that one may be replaced.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    out.writable = fd >= 0 || errno == ETXTBSY;
  }
  return 0;
}

// Works on the open file, so it holds even when the name has since been given to another one.
// writable is not determined here and keeps its default.
int PosixHostFileSystem::handleStatus(int handle, HostFileStatus& out) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return hostErrorCode(errno, HostOperation::open);
  out = HostFileStatus{};
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.permissions = static_cast<unsigned>(st.st_mode & 07777);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

int PosixHostFileSystem::lock(int handle, bool exclusive, std::int64_t& holder) {
  return lockHostFile(handle, exclusive, holder);
}

int PosixHostFileSystem::setPermissions(int handle, unsigned permissions) {
  if (::fchmod(handle, static_cast<mode_t>(permissions & 07777)) != 0)
    return hostErrorCode(errno, HostOperation::write);
  return 0;
}

// ---------------------------------------------------------------- HostFile

HostFile::~HostFile() { close(); }

// The source is left with a null fs_, which marks it closed, so its destructor does not close the
// handle a second time.
HostFile::HostFile(HostFile&& other) noexcept
    : fs_(std::exchange(other.fs_, nullptr)),
      handle_(std::exchange(other.handle_, -1)),
      position_(other.position_),
      path_(std::move(other.path_)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    // The handle held so far has to go first, or it would be overwritten and stay open.
    close();
    fs_ = std::exchange(other.fs_, nullptr);
    handle_ = std::exchange(other.handle_, -1);
    position_ = other.position_;
    path_ = std::move(other.path_);
  }
  return *this;
}

// The members are set only after success, so a failed open leaves the object closed, whatever it
// held before. fs_ is remembered because a handle means something only to the file system that
// gave it out.
int HostFile::open(const std::string& path, HostOpen mode) {
  close();
  HostFileSystem& fs = hostFileSystem();
  int handle = -1;
  if (int e = fs.open(path, mode, handle)) return e;
  fs_ = &fs;
  handle_ = handle;
  position_ = 0;
  path_ = path;
  return 0;
}

int HostFile::close() {
  if (!fs_) return 0;
  const int e = fs_->close(handle_);
  // Cleared even when the close failed, so a second close returns 0 and does not touch a number
  // that may by then belong to another file. path_ stays.
  fs_ = nullptr;
  handle_ = -1;
  return e;
}

int HostFile::readAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  if (!fs_) return kHostBadHandle;
  return fs_->read(handle_, offset, buffer, count, got);
}

int HostFile::read(void* buffer, std::size_t count, std::size_t& got) {
  const int e = readAt(position_, buffer, count, got);
  // Moves by what really arrived, also after an error, so the next read goes on behind it. readAt
  // leaves the position alone.
  position_ += got;
  return e;
}

int HostFile::writeAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  if (!fs_) return kHostBadHandle;
  std::size_t put = 0;
  if (int e = fs_->write(handle_, offset, buffer, count, put)) return e;
  return put < count ? kHostWriteError : 0;
}

int HostFile::write(const void* buffer, std::size_t count) {
  if (!fs_) return kHostBadHandle;
  std::size_t put = 0;
  const int e = fs_->write(handle_, position_, buffer, count, put);
  // Advances before the error is looked at, so after a short write the position stands behind the
  // bytes that got through. writeAt does not move it.
  position_ += put;
  if (e) return e;
  return put < count ? kHostWriteError : 0;
}

int HostFile::size(std::uint64_t& size) {
  size = 0;
  return fs_ ? fs_->size(handle_, size) : kHostBadHandle;
}

int HostFile::truncate(std::uint64_t size) { return fs_ ? fs_->truncate(handle_, size) : kHostBadHandle; }

int HostFile::sync() { return fs_ ? fs_->sync(handle_) : kHostBadHandle; }

int HostFile::setPermissions(unsigned permissions) {
  return fs_ ? fs_->setPermissions(handle_, permissions) : kHostBadHandle;
}

int HostFile::status(HostFileStatus& status) {
  return fs_ ? fs_->handleStatus(handle_, status) : kHostBadHandle;
}

int HostFile::lock(bool exclusive, std::int64_t& holder) {
  holder = 0;
  return fs_ ? fs_->lock(handle_, exclusive, holder) : kHostBadHandle;
}

// On an error, out may hold the pieces read so far. A file larger than maxSize is reported as
// kHostOutOfMemory.
int readWholeFile(const std::string& path, std::string& out, std::uint64_t maxSize) {
  out.clear();
  HostFile file;
  if (int e = file.open(path, HostOpen::read)) return e;
  char piece[1 << 16];
  for (;;) {
    std::size_t got = 0;
    if (int e = file.read(piece, sizeof piece, got)) return e;
    if (out.size() + got > maxSize) return kHostOutOfMemory;
    out.append(piece, got);
    // read fills the piece unless the file ends, so a short piece is the last. A file of exactly
    // 65536 bytes takes a second round that gets 0.
    if (got < sizeof piece) break;
  }
  return file.close();
}

// ---------------------------------------------------------------- replace

std::string replacementName(const std::string& target) { return target + ".tmp"; }

namespace {
// Enough names for any number of left-overs a user lets pile up.
constexpr int kReplacementNames = 1000;

// Tries target.tmp, then target.tmp1 up to target.tmp999. Only a name already taken leads to the
// next one; success or another error ends the search.
int createReplacementFile(HostFile& file, const std::string& target) {
  const std::string first = replacementName(target);
  for (int n = 0; n < kReplacementNames; ++n) {
    const int e = file.open(n == 0 ? first : first + std::to_string(n), HostOpen::createNew);
    if (e != kHostFileExists) return e;
  }
  return kHostAccessDenied;  // no new file can be made beside the target
}
}  // namespace

int beginReplacement(HostFile& file, const std::string& target) {
  if (int e = createReplacementFile(file, target)) return e;
  HostFileStatus old;
  // When there is no target yet, status fails and the new file keeps the mode it was created with.
  if (hostFileSystem().status(target, old) == 0) {  // rule 3
    if (int e = file.setPermissions(old.permissions)) {
      abandonReplacement(file, target);
      return e;
    }
  }
  return 0;
}

// The sync must come before the rename: otherwise a crash could leave the target's name on a file
// whose contents never reached the disk. Until the rename the old target is untouched, and the
// rename swaps the two in one step.
int commitReplacement(HostFile& file, const std::string& target) {
  if (!file.isOpen()) return kHostBadHandle;
  const std::string temp = file.path();
  int e = file.sync();
  // Closed even when the sync failed, and the first error is the one reported.
  const int closed = file.close();
  if (e == 0) e = closed;
  if (e == 0) e = hostFileSystem().rename(temp, target);
  if (e != 0) {
    hostFileSystem().remove(temp);  // rule 1
    return e;
  }
  // An error from here comes after the rename, so the target already has the new contents though
  // the call reports failure.
  return hostFileSystem().syncDirectory(target);  // rule 2
}

// Takes the name from the file itself, since it may be one of the numbered ones. After a commit
// the file is closed, so a later call does nothing and cannot remove the result.
void abandonReplacement(HostFile& file, const std::string& /*target*/) {
  if (!file.isOpen()) return;
  const std::string temp = file.path();
  file.close();
  hostFileSystem().remove(temp);
}

FileReplacement::~FileReplacement() { abandon(); }

// An early return leaves the clean-up to r's destructor, which calls abandon(). With size 0
// nothing is written and the target becomes an empty file.
int replaceFile(const std::string& target, const void* data, std::size_t size) {
  FileReplacement r(target);
  if (int e = r.begin()) return e;
  if (int e = r.file().write(data, size)) return e;
  return r.commit();
}

}  // namespace wolbrin
