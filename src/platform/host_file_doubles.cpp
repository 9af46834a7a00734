#include "platform/host_file_doubles.h"

#include <algorithm>
#include <cstring>

namespace wolbrin {

// ---------------------------------------------------------------- memory

MemoryHostFileSystem::Handle* MemoryHostFileSystem::find(int handle) {
  auto h = handles_.find(handle);
  return h == handles_.end() ? nullptr : &h->second;
}

// The checks that can refuse come before the name is added or the bytes are cleared, so a refused
// open changes nothing. Emptying keeps the file object and its permission bits, and handles
// already open on it see the empty file.
int MemoryHostFileSystem::open(const std::string& path, HostOpen mode, int& handle) {
  const bool creates = mode == HostOpen::create || mode == HostOpen::createUpdate ||
                       mode == HostOpen::createNew;
  const bool writes = mode != HostOpen::read;
  auto it = files_.find(path);
  if (it != files_.end() && mode == HostOpen::createNew) return kHostFileExists;
  if (it == files_.end() && !creates) return kHostNotFound;
  if (static_cast<int>(handles_.size()) >= maxOpenFiles) return kHostTooManyFiles;
  if (writes && writeProtected.count(path)) return kHostAccessDenied;
  if (it == files_.end()) {
    it = files_.emplace(path, std::make_shared<File>()).first;
  } else if (writes && (it->second->permissions & 0222) == 0) {
    return kHostAccessDenied;
  }
  if (creates) it->second->bytes.clear();
  handle = nextHandle_++;
  // Rights are fixed here: later changes of the permission bits or of process do not touch an open
  // handle. Mode create alone gives no right to read.
  handles_[handle] = Handle{it->second, mode != HostOpen::create, writes, process};
  return 0;
}

int MemoryHostFileSystem::close(int handle) {
  return handles_.erase(handle) ? 0 : kHostBadHandle;
}

int MemoryHostFileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                               std::size_t& got) {
  got = 0;
  Handle* h = find(handle);
  if (!h) return kHostBadHandle;
  if (!h->mayRead) return kHostAccessDenied;
  const Bytes& b = h->file->bytes;
  // At or past the end is no error, just got 0; it also keeps the subtraction below from wrapping.
  // With 10 bytes, offset 8 and count 5 give got 2.
  if (offset >= b.size()) return 0;
  got = static_cast<std::size_t>(std::min<std::uint64_t>(count, b.size() - offset));
  if (got) std::memcpy(buffer, b.data() + offset, got);
  return 0;
}

// Room left on the shared disk is added to the file's present length. With maxTotalSize 100 and
// files of 30 and 50 bytes, room is 20, so the first may grow to 50. On a full disk room is 0 and
// a file can still be rewritten within its length.
std::uint64_t MemoryHostFileSystem::sizeLimit(const Bytes& f) const {
  if (maxTotalSize == UINT64_MAX) return maxFileSize;
  std::uint64_t total = 0;
  for (const auto& entry : files_) total += entry.second->bytes.size();
  const std::uint64_t room = total < maxTotalSize ? maxTotalSize - total : 0;
  return std::min<std::uint64_t>(maxFileSize, f.size() + room);
}

int MemoryHostFileSystem::write(int handle, std::uint64_t offset, const void* buffer,
                                std::size_t count, std::size_t& put) {
  put = 0;
  Handle* h = find(handle);
  if (!h) return kHostBadHandle;
  if (!h->mayWrite) return kHostAccessDenied;
  Bytes& b = h->file->bytes;
  const std::uint64_t limit = sizeLimit(b);
  if (count == 0 || offset >= limit) return 0;  // full: nothing written, the file as it was
  // Clamping count before adding keeps offset + count from overflowing. With limit 10, offset 8
  // and count 5, end is 10 and put is 2.
  const std::uint64_t end = offset + std::min<std::uint64_t>(count, limit - offset);
  put = static_cast<std::size_t>(end - offset);
  // Grows only, filling a gap between the old end and offset with zeros.
  if (end > b.size()) b.resize(static_cast<std::size_t>(end));
  std::memcpy(b.data() + offset, buffer, put);
  return 0;
}

int MemoryHostFileSystem::size(int handle, std::uint64_t& size) {
  Handle* h = find(handle);
  if (!h) return kHostBadHandle;
  size = h->file->bytes.size();
  return 0;
}

int MemoryHostFileSystem::truncate(int handle, std::uint64_t size) {
  Handle* h = find(handle);
  if (!h) return kHostBadHandle;
  if (!h->mayWrite) return kHostAccessDenied;
  // Growth is all or nothing: past the limit the length stays as it was and the caller learns it
  // from size(). Cutting is never refused for lack of room.
  if (size > h->file->bytes.size() && size > sizeLimit(h->file->bytes)) return 0;  // full
  h->file->bytes.resize(static_cast<std::size_t>(size));
  return 0;
}

int MemoryHostFileSystem::sync(int handle) { return find(handle) ? 0 : kHostBadHandle; }

int MemoryHostFileSystem::remove(const std::string& path) {
  return files_.erase(path) ? 0 : kHostNotFound;
}

int MemoryHostFileSystem::rename(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return kHostNotFound;
  // This copy keeps the file alive while its old name is erased, and makes renaming a name to
  // itself harmless.
  std::shared_ptr<File> f = it->second;
  files_.erase(it);
  files_[to] = std::move(f);
  return 0;
}

int MemoryHostFileSystem::syncDirectory(const std::string&) { return 0; }

int MemoryHostFileSystem::status(const std::string& path, HostFileStatus& status) {
  auto it = files_.find(path);
  if (it == files_.end()) return kHostNotFound;
  status = HostFileStatus{};
  status.regular = true;
  status.size = it->second->bytes.size();
  status.permissions = it->second->permissions;
  status.writable = (it->second->permissions & 0222) != 0;
  // The object's address serves as identity, and handleStatus() gives the same one, so sameFile()
  // can match a name with an open handle.
  status.inode = reinterpret_cast<std::uintptr_t>(it->second.get());
  return 0;
}

int MemoryHostFileSystem::setPermissions(int handle, unsigned permissions) {
  Handle* h = find(handle);
  if (!h) return kHostBadHandle;
  h->file->permissions = permissions & 07777;
  return 0;
}

int MemoryHostFileSystem::handleStatus(int handle, HostFileStatus& status) {
  Handle* h = find(handle);
  if (!h) return kHostBadHandle;
  status = HostFileStatus{};
  status.regular = true;
  status.size = h->file->bytes.size();
  status.permissions = h->file->permissions;
  status.inode = reinterpret_cast<std::uintptr_t>(h->file.get());
  return 0;
}

// Conflicts are looked for by file object, not by name, and only between handles of different
// processes. Shared locks go together; an exclusive one on either side conflicts. A refused
// request leaves the handle's earlier lock in place, a granted one replaces it, and closing the
// handle drops it.
int MemoryHostFileSystem::lock(int handle, bool exclusive, std::int64_t& holder) {
  holder = 0;
  Handle* mine = find(handle);
  if (!mine) return kHostBadHandle;
  for (const auto& [h, other] : handles_) {
    if (h == handle || other.file != mine->file || other.process == mine->process) continue;
    if (other.lock == 2 || (other.lock == 1 && exclusive)) {
      holder = other.process;
      return kHostLocked;
    }
  }
  mine->lock = exclusive ? 2 : 1;
  return 0;
}

MemoryHostFileSystem::Bytes& MemoryHostFileSystem::contents(const std::string& path) {
  noteHostFileChange();  // the caller may change the bytes
  auto& f = files_[path];
  if (!f) f = std::make_shared<File>();
  return f->bytes;
}

std::string MemoryHostFileSystem::text(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return {};
  const Bytes& b = it->second->bytes;
  return std::string(b.begin(), b.end());
}

void MemoryHostFileSystem::setText(const std::string& path, std::string_view text) {
  // Goes through contents(), so the file object stays: open handles see the new text and the
  // permissions are kept.
  contents(path).assign(text.begin(), text.end());
}

void MemoryHostFileSystem::erase(const std::string& path) {
  noteHostFileChange();
  files_.erase(path);
}

std::map<std::string, MemoryHostFileSystem::Bytes> MemoryHostFileSystem::snapshot() const {
  std::map<std::string, Bytes> out;
  for (const auto& [name, f] : files_) out[name] = f->bytes;
  return out;
}

// Names absent from the snapshot are erased; the others get their bytes back inside the existing
// objects, which is why open handles see them. Permission bits are not part of a snapshot.
void MemoryHostFileSystem::restore(const std::map<std::string, Bytes>& files) {
  noteHostFileChange();
  for (auto it = files_.begin(); it != files_.end();) {
    it = files.count(it->first) ? std::next(it) : files_.erase(it);
  }
  for (const auto& [name, data] : files) contents(name) = data;
}

void MemoryHostFileSystem::setFilePermissions(const std::string& path, unsigned permissions) {
  auto it = files_.find(path);
  if (it != files_.end()) it->second->permissions = permissions & 07777;
}

// ---------------------------------------------------------------- faults

void FaultHostFileSystem::failNth(HostOp op, long nth, int error, bool sticky) {
  plans_[static_cast<int>(op)] = Plan{nth, error, sticky};
}

void FaultHostFileSystem::failOn(HostOp op, const std::string& path, int error, long fromNth) {
  // Setting a plan again for the same kind and name starts its own count at 0.
  byName_[{static_cast<int>(op), path}] = NamePlan{error, fromNth, 0};
}

void FaultHostFileSystem::shortWriteNth(long nth) { shortWriteAt_ = nth; }

void FaultHostFileSystem::crashAtChange(long nth) { crashAt_ = nth; }

long FaultHostFileSystem::totalCount() const {
  long n = 0;
  for (long c : counts_) n += c;
  return n;
}

// names_ is kept, because handles may still be open and failOn() must go on recognising them.
void FaultHostFileSystem::reset() {
  counts_.fill(0);
  plans_.fill(Plan{});
  byName_.clear();
  shortWriteAt_ = 0;
  changes_ = 0;
  crashAt_ = 0;
  crashed_ = false;
}

const std::string& FaultHostFileSystem::nameOf(int handle) const {
  static const std::string none;
  auto it = names_.find(handle);
  return it == names_.end() ? none : it->second;
}

int FaultHostFileSystem::planned(HostOp op, const std::string& path) {
  const int i = static_cast<int>(op);
  const long n = ++counts_[i];
  // Counted before any plan is looked at, so a change that is made to fail still uses up a number.
  // Removals are not counted.
  if (op == HostOp::write || op == HostOp::truncate || op == HostOp::rename) ++changes_;
  auto named = byName_.find({i, path});
  // A plan by name wins over one by kind and keeps failing once reached: with fromNth 2 the first
  // request passes, the second and later ones fail.
  if (named != byName_.end() && ++named->second.seen >= named->second.fromNth)
    return named->second.error;
  const Plan& p = plans_[i];
  if (p.nth == 0) return 0;
  if (n == p.nth || (p.sticky && n > p.nth)) return p.error;
  return 0;
}

bool FaultHostFileSystem::lost() {
  // The crash latches until reset(). planned() has already counted the current change, so with
  // crashAt_ 5 the fifth is the first one dropped.
  if (crashAt_ != 0 && changes_ >= crashAt_) crashed_ = true;
  return crashed_;
}

int FaultHostFileSystem::open(const std::string& path, HostOpen mode, int& handle) {
  if (int e = planned(HostOp::open, path)) return e;
  const int e = inner_.open(path, mode, handle);
  if (e == 0) names_[handle] = path;
  return e;
}

int FaultHostFileSystem::close(int handle) {
  // The name must be looked up before it is erased. A planned error is reported, but the inner
  // handle is closed all the same, as the interface demands.
  const int e = planned(HostOp::close, nameOf(handle));
  names_.erase(handle);
  const int r = inner_.close(handle);  // the handle is gone either way
  return e ? e : r;
}

int FaultHostFileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                              std::size_t& got) {
  got = 0;
  if (int e = planned(HostOp::read, nameOf(handle))) return e;
  return inner_.read(handle, offset, buffer, count, got);
}

int FaultHostFileSystem::write(int handle, std::uint64_t offset, const void* buffer,
                               std::size_t count, std::size_t& put) {
  put = 0;
  if (int e = planned(HostOp::write, nameOf(handle))) return e;
  if (lost()) {
    // Claims full success while the wrapped file stays untouched.
    put = count;
    return 0;
  }
  if (shortWriteAt_ != 0 && counts_[static_cast<int>(HostOp::write)] >= shortWriteAt_) {
    // Half the bytes, rounded down, are offered: 7 become 3, and 1 becomes 0.
    return inner_.write(handle, offset, buffer, count / 2, put);
  }
  return inner_.write(handle, offset, buffer, count, put);
}

int FaultHostFileSystem::size(int handle, std::uint64_t& size) {
  if (int e = planned(HostOp::size, nameOf(handle))) return e;
  return inner_.size(handle, size);
}

int FaultHostFileSystem::truncate(int handle, std::uint64_t size) {
  if (int e = planned(HostOp::truncate, nameOf(handle))) return e;
  if (lost()) return 0;
  return inner_.truncate(handle, size);
}

int FaultHostFileSystem::sync(int handle) {
  if (int e = planned(HostOp::sync, nameOf(handle))) return e;
  return inner_.sync(handle);
}

int FaultHostFileSystem::remove(const std::string& path) {
  if (int e = planned(HostOp::remove, path)) return e;
  // Tests the flag alone: a removal cannot set off the crash, but is dropped once a counted change
  // has.
  if (crashed_) return 0;
  return inner_.remove(path);
}

int FaultHostFileSystem::rename(const std::string& from, const std::string& to) {
  // Plans by name match the new name, not the old one.
  if (int e = planned(HostOp::rename, to)) return e;
  if (lost()) return 0;
  return inner_.rename(from, to);
}

int FaultHostFileSystem::syncDirectory(const std::string& path) {
  if (int e = planned(HostOp::syncDirectory, path)) return e;
  if (crashed_) return 0;
  return inner_.syncDirectory(path);
}

int FaultHostFileSystem::status(const std::string& path, HostFileStatus& status) {
  if (int e = planned(HostOp::status, path)) return e;
  return inner_.status(path, status);
}

int FaultHostFileSystem::setPermissions(int handle, unsigned permissions) {
  if (int e = planned(HostOp::setPermissions, nameOf(handle))) return e;
  return inner_.setPermissions(handle, permissions);
}

}  // namespace wolbrin
