#include "db/storage/file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host_file.h"
#include "platform/host_lock.h"
#include "platform/host_path.h"

namespace wolbrin {

namespace {
PosixFileSystem gPosix;
FileSystem* gCurrent = &gPosix;
std::uint64_t gChangeCount = 1;
}  // namespace

FileSystem& fileSystem() { return *gCurrent; }
void setFileSystem(FileSystem* fs) {
  noteFileChange();
  gCurrent = fs ? fs : &gPosix;
}
std::uint64_t fileChangeCount() { return gChangeCount; }
void noteFileChange() { ++gChangeCount; }

// ---------------------------------------------------------------- POSIX
//
// The host's calls and the errno table are the platform layer's
// (platform/host_file.h); this part adds the program's name forms and the
// engine's reading of a full disk.

int platformErrorFromErrno(int e) { return hostErrorCode(e, HostOperation::open); }

static_assert(kPlatformNotFound == kHostNotFound && kPlatformPathNotFound == kHostPathNotFound &&
              kPlatformTooManyFiles == kHostTooManyFiles &&
              kPlatformAccessDenied == kHostAccessDenied && kPlatformBadHandle == kHostBadHandle &&
              kPlatformBadAccessMode == kHostBadAccessMode &&
              kPlatformDriveNotReady == kHostDriveNotReady);

namespace {

HostFileSystem& host() { return posixHostFileSystem(); }

// The composed name if it exists, else the directory entry that matches it
// ignoring letter case (files copied from DOS machines come in any case).
std::string existingHostName(const std::string& name) {
  return findIgnoringCase(hostName(name));
}

}  // namespace

int PosixFileSystem::create(const std::string& name, int& handle) {
  return host().open(hostName(name), HostOpen::createUpdate, handle);
}

int PosixFileSystem::open(const std::string& name, bool readOnly, int& handle) {
  return host().open(existingHostName(name), readOnly ? HostOpen::read : HostOpen::update, handle);
}

int PosixFileSystem::close(int handle) { return host().close(handle); }

int PosixFileSystem::remove(const std::string& name) {
  return host().remove(existingHostName(name));
}

int PosixFileSystem::size(int handle, std::uint64_t& size) { return host().size(handle, size); }

int PosixFileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                          std::size_t& got) {
  return host().read(handle, offset, buffer, count, got);
}

int PosixFileSystem::write(int handle, std::uint64_t offset, const void* buffer,
                           std::size_t count, std::size_t& put) {
  put = 0;
  if (count == 0) return host().truncate(handle, offset);
  return host().write(handle, offset, buffer, count, put);
}

int PosixFileSystem::commit(int handle) { return host().sync(handle); }

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  const std::string target = hostName(to);
  if (int e = host().rename(existingHostName(from), target)) return e;
  return host().syncDirectory(target);
}

int PosixFileSystem::lock(int handle, bool exclusive, std::int64_t& holder) {
  return lockHostFile(handle, exclusive, holder) == kHostLocked ? kPlatformLocked : 0;
}

int PosixFileSystem::permissions(int handle, unsigned& bits) {
  struct stat st {};
  bits = 0;
  if (::fstat(handle, &st) != 0) return platformErrorFromErrno(errno);
  bits = static_cast<unsigned>(st.st_mode & 07777);
  return 0;
}

int PosixFileSystem::setPermissions(int handle, unsigned bits) { return host().setPermissions(handle, bits); }

FileId PosixFileSystem::identity(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return {};
  return FileId{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// ---------------------------------------------------------------- memory

std::vector<std::uint8_t>* MemoryFileSystem::file(int handle) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return nullptr;
  auto f = files_.find(h->second.name);
  if (f == files_.end()) return nullptr;
  return f->second.get();
}

int MemoryFileSystem::create(const std::string& name, int& handle) {
  if (static_cast<int>(handles_.size()) >= maxOpenFiles) return kPlatformTooManyFiles;
  if (writeProtected.count(name)) return kPlatformAccessDenied;
  auto& f = files_[name];
  if (!f) f = std::make_shared<std::vector<std::uint8_t>>();
  f->clear();
  handle = nextHandle_++;
  handles_[handle] = Handle{name, false, process};
  return 0;
}

int MemoryFileSystem::open(const std::string& name, bool readOnly, int& handle) {
  if (!files_.count(name)) return kPlatformNotFound;
  if (static_cast<int>(handles_.size()) >= maxOpenFiles) return kPlatformTooManyFiles;
  if (!readOnly && writeProtected.count(name)) return kPlatformAccessDenied;
  handle = nextHandle_++;
  handles_[handle] = Handle{name, readOnly, process};
  return 0;
}

int MemoryFileSystem::lock(int handle, bool exclusive, std::int64_t& holder) {
  holder = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return kPlatformBadHandle;
  Handle& mine = it->second;
  for (const auto& [h, other] : handles_) {
    if (h == handle || other.name != mine.name || other.process == mine.process) continue;
    if (other.lock == 2 || (other.lock == 1 && exclusive)) {
      holder = other.process;
      return kPlatformLocked;
    }
  }
  mine.lock = exclusive ? 2 : 1;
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
  if (handles_[handle].readOnly) return kPlatformAccessDenied;
  const std::uint64_t limit = sizeLimit(*f);
  if (count == 0) {
    if (offset > limit) return 0;
    f->resize(static_cast<std::size_t>(offset));
    return 0;
  }
  if (offset >= limit) return 0;  // full: nothing written, the file as it was
  const std::uint64_t end = offset + std::min<std::uint64_t>(count, limit - offset);
  put = static_cast<std::size_t>(end - offset);
  if (end > f->size()) f->resize(static_cast<std::size_t>(end));
  if (put) std::memcpy(f->data() + offset, buffer, put);
  return 0;
}

std::uint64_t MemoryFileSystem::sizeLimit(const std::vector<std::uint8_t>& f) const {
  if (maxTotalSize == UINT64_MAX) return maxFileSize;
  std::uint64_t total = 0;
  for (const auto& entry : files_) total += entry.second->size();
  const std::uint64_t room = total < maxTotalSize ? maxTotalSize - total : 0;
  return std::min<std::uint64_t>(maxFileSize, f.size() + room);
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return kPlatformNotFound;
  noteFileChange();
  auto bytes = it->second;
  files_.erase(it);
  files_[to] = bytes;
  return 0;
}

int MemoryFileSystem::commit(int handle) { return file(handle) ? 0 : kPlatformBadHandle; }

FileId MemoryFileSystem::identity(int handle) {
  auto* f = file(handle);
  if (!f) return {};
  return FileId{true, 0, reinterpret_cast<std::uintptr_t>(f)};
}

bool MemoryFileSystem::exists(const std::string& name) const { return files_.count(name) != 0; }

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
  for (const auto& [name, data] : files) contents(name) = data;
}

// ---------------------------------------------------------------- faults

void FaultFileSystem::failNth(FileOp op, long nth, int error, bool sticky) {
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
  if (crashAt_ != 0 && counts_[static_cast<int>(FileOp::kWrite)] >= crashAt_) crashed_ = true;
  if (crashed_) {
    put = count;
    return 0;
  }
  return inner_.write(handle, offset, buffer, count, put);
}
int FaultFileSystem::rename(const std::string& from, const std::string& to) {
  if (int e = planned(FileOp::kWrite)) return e;
  if (crashAt_ != 0 && counts_[static_cast<int>(FileOp::kWrite)] >= crashAt_) crashed_ = true;
  if (crashed_) return 0;
  return inner_.rename(from, to);
}

int FaultFileSystem::commit(int handle) {
  if (int e = planned(FileOp::kCommit)) return e;
  return inner_.commit(handle);
}

}  // namespace wolbrin
