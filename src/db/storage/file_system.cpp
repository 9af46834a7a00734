/*
 * Passes the engine's file requests on to the installed host file system, converting names on the
 * way. Requests that need an existing file look its name up ignoring letter case, while those that
 * make one use the converted name directly. The change count is the host layer's own, so changes
 * noted there and here make the same caches stale.
 */
#include "db/storage/file_system.h"

#include "platform/host_path.h"

namespace wolbrin {

namespace {

FileSystem gFileSystem;

// Fetched anew for each request, so a replaced host file system takes effect with the next one.
HostFileSystem& host() { return hostFileSystem(); }

// The composed name if it exists, else the directory entry that matches it
// ignoring letter case (files copied from DOS machines come in any case).
std::string existingHostName(const std::string& name) {
  return findIgnoringCase(hostName(name));
}

// The modes whose name must be taken as given, since the file need not exist yet.
bool creates(HostOpen mode) {
  return mode == HostOpen::create || mode == HostOpen::createUpdate || mode == HostOpen::createNew;
}

}  // namespace

FileSystem& fileSystem() { return gFileSystem; }
std::uint64_t fileChangeCount() { return hostFileChangeCount(); }
void noteFileChange() { noteHostFileChange(); }

int FileSystem::create(const std::string& name, int& handle) {
  return host().open(hostName(name), HostOpen::createUpdate, handle);
}

int FileSystem::open(const std::string& name, bool readOnly, int& handle) {
  return host().open(existingHostName(name), readOnly ? HostOpen::read : HostOpen::update, handle);
}

int FileSystem::openFile(const std::string& name, HostOpen mode, HostFile& file) {
  return file.open(creates(mode) ? hostName(name) : existingHostName(name), mode);
}

int FileSystem::close(int handle) { return host().close(handle); }

int FileSystem::remove(const std::string& name) { return host().remove(existingHostName(name)); }

int FileSystem::size(int handle, std::uint64_t& size) { return host().size(handle, size); }

std::unique_ptr<HostReadMap> FileSystem::mapForReading(int handle, std::uint64_t size) {
  return host().mapForReading(handle, size);
}

bool FileSystem::takesRequestsFromAnyThread() { return host().takesRequestsFromAnyThread(); }

int FileSystem::read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
                     std::size_t& got) {
  return host().read(handle, offset, buffer, count, got);
}

int FileSystem::write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
                      std::size_t& put) {
  // The truncating branch does not set put, so it must be 0 here. It then equals the count of 0
  // and the caller sees a whole write.
  put = 0;
  if (count == 0) return host().truncate(handle, offset);
  return host().write(handle, offset, buffer, count, put);
}

int FileSystem::commit(int handle) { return host().sync(handle); }

void FileSystem::startWriteBack(int handle, std::uint64_t offset, std::uint64_t count) {
  host().startWriteBack(handle, offset, count);
}

int FileSystem::rename(const std::string& from, const std::string& to) {
  noteFileChange();
  const std::string target = hostName(to);
  // The target's name is not looked up ignoring case. The directory is synced only after the
  // rename succeeded, and an error of either step is returned.
  if (int e = host().rename(existingHostName(from), target)) return e;
  return host().syncDirectory(target);
}

int FileSystem::lock(int handle, bool exclusive, std::int64_t& holder) {
  holder = 0;
  // Only a conflicting lock is reported; every other answer of the host comes back as 0.
  return host().lock(handle, exclusive, holder) == kHostLocked ? kHostLocked : 0;
}

FileId FileSystem::identity(int handle) {
  HostFileStatus st;
  // A failure gives an unknown identity, not an error, and the file can still be used without its
  // writes being patched into the caches.
  if (host().handleStatus(handle, st) != 0) return {};
  return FileId{true, st.device, st.inode};
}

}  // namespace wolbrin
