/*
 * Carries out an engine request on one database file and reports the outcome as an engine status.
 * A request first checks that the status is ok, then goes to the held image or the disk, and its
 * platform error passes through driveNotReady before being mapped to an engine number. Large
 * transfers are cut into pieces. Writes advance the shared file change count, and a read cache is
 * true only while its generation equals that count. A successful write therefore has to patch and
 * re-stamp the registered caches, or they turn stale.
 */
#include "db/storage/db_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "db/storage/block_cache.h"
#include "db/storage/data_file_hold.h"
#include "db/storage/data_file_hold.h"
#include "db/storage/file_system.h"
#include "db/status.h"
#include "db/journal/write_back.h"

namespace wolbrin {

namespace {

// Runs after every request: a vanished medium decides the outcome alone.
bool driveNotReady(int platformError) {
  // The flag can fail a request whose platform error is 0. It is cleared here so that one vanished
  // medium is reported once and does not fail the next request too.
  if (driveNotReadyFlag() || platformError == kHostDriveNotReady) {
    driveNotReadyFlag() = false;
    fail(dberr::kDriveNotReady);
    return true;
  }
  return false;
}

// Errors 6 and "any other" as most requests map them.
void failCommon(int e) { fail(e == kHostBadHandle ? dberr::kBadHandle : dberr::kPlatformOther); }

// A transfer's outcome as the status: false on an error or a short one.
bool tellTransfer(int platformError, std::size_t done, std::size_t count,
                  std::uint16_t shortError) {
  // The order matters: a missing drive outranks the platform error, and the byte count is looked
  // at only when there was no error at all.
  if (driveNotReady(platformError)) return false;
  if (platformError) {
    failCommon(platformError);
    return false;
  }
  if (done < count) {
    fail(shortError);
    return false;
  }
  return true;
}

bool readPiece(DbFile& f, std::uint64_t offset, std::uint64_t count, void* buffer) {
  std::size_t got = 0;
  const auto n = static_cast<std::size_t>(count);
  // The held image may contain writes the disk does not have yet, so it must answer whenever there
  // is one.
  int e = f.held ? f.held->read(offset, buffer, n, got)
                 : fileSystem().read(f.handle, offset, buffer, n, got);
  return tellTransfer(e, got, n, dberr::kShortRead);
}

// A function-local static exists before the first cache has finished registering, whatever the
// order in which static objects are built, and it outlives static caches at exit.
std::vector<ReadCache*>& liveCaches() {
  static std::vector<ReadCache*> caches;
  return caches;
}

void patch(std::vector<std::uint8_t>& bytes, std::uint64_t start, std::uint64_t valid,
           std::uint64_t offset, std::uint64_t count, const std::uint8_t* in) {
  // Copies only the overlap of the cached range and the write. With start 4096, valid 8192, offset
  // 4000 and count 200, from is 4096 and to is 4200: 104 bytes go to bytes[0], taken from in + 96.
  // Without an overlap from is not below to and nothing is copied.
  const std::uint64_t from = std::max(start, offset);
  const std::uint64_t to = std::min(start + valid, offset + count);
  if (from < to) std::memcpy(bytes.data() + (from - start), in + (from - offset), to - from);
}

// The read caches after a write to f that began at change count before and
// succeeded whole (ok): patched where they hold f, kept where they hold a
// file known to be another; else they are stale already.
void noteCacheWrite(const DbFile& f, std::uint64_t before, std::uint64_t offset,
                    std::uint64_t count, const void* buffer, bool ok) {
  // Returning here leaves the old generations in place, so each cache is stale from now on. A
  // count of 0 moves the end of the file, which patching bytes cannot express.
  if (!ok || !f.id.known || count == 0) return;
  const std::uint64_t now = fileChangeCount();
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  for (ReadCache* c : liveCaches()) {
    if (!c->file.known) continue;
    const bool same = c->file == f.id;
    // Only a cache that was true right before this write may be carried forward. One with an older
    // generation has missed some other change and must stay stale.
    if (c->generation == before) {
      if (same) patch(c->bytes, c->start, c->valid, offset, count, in);
      c->generation = now;
    }
    // The last read has a generation of its own, since it can be true while the window is empty or
    // stale, and the reverse.
    if (c->lastGeneration == before) {
      if (same) patch(c->last, c->lastStart, c->last.size(), offset, count, in);
      c->lastGeneration = now;
    }
  }
}

bool writePiece(DbFile& f, std::uint64_t offset, std::uint64_t count, const void* buffer) {
  const std::uint64_t before = fileChangeCount();
  // The old bytes must be looked up before noteFileChange(), because holding() compares
  // generations with the current count and would give nullptr afterwards. They stay the old bytes
  // during the write, as the window is patched only after it.
  const std::uint8_t* known = f.held && f.window && f.window->file == f.id && f.id.known
                                  ? f.window->holding(offset, count)
                                  : nullptr;
  noteFileChange();  // also when it fails: part of it may have been written
  std::size_t put = 0;
  const auto n = static_cast<std::size_t>(count);
  int e = f.held ? f.held->write(offset, buffer, n, put, known)
                 : fileSystem().write(f.handle, offset, buffer, n, put);
  // The flag is only looked at here. It is cleared in tellWriteOutcome below, which still has to
  // report it.
  const bool whole = e == 0 && put == count && !driveNotReadyFlag();
  BlockCache::noteWrite(f, before, offset, count, buffer, whole);
  noteCacheWrite(f, before, offset, count, buffer, whole);
  return tellWriteOutcome(e, put, n);
}

NameRule gNameRule = NameRule::dos;

// The application's limit of a composed file name; none under the host's rule.
std::string_view cutToDosLength(std::string_view name) {
  return gNameRule == NameRule::dos ? name.substr(0, 64) : name;
}

}  // namespace

void setNameRule(NameRule rule) { gNameRule = rule; }
NameRule nameRule() { return gNameRule; }

// An open handle would be forgotten here, not closed, so the file must be closed before. The held
// image and the window are left as they are.
void prepareFile(DbFile& file, std::string_view name) {
  file.handle = kNoFileHandle;
  file.path = std::string(cutToDosLength(name));
  file.id = FileId{};
}

void createFile(DbFile& file) {
  if (!statusOk()) return;
  int h = kNoFileHandle;
  // Counted before the request, so cached bytes are given up even when the request then fails.
  noteFileChange();  // an existing file is cut to length 0
  int e = fileSystem().create(file.path, h);
  if (driveNotReady(e)) return;
  if (e == kHostPathNotFound) return fail(dberr::kCreatePathMissing);
  if (e == kHostTooManyFiles) return fail(dberr::kTooManyFiles);
  if (e) return fail(dberr::kPlatformOther);
  // The handle is stored only on success. After a failure the file still holds what prepareFile
  // gave it and closeFile has nothing to do.
  file.handle = h;
  file.id = fileSystem().identity(h);
}

void openFile(DbFile& file, bool readOnly) {
  if (!statusOk()) return;
  int h = kNoFileHandle;
  int e = fileSystem().open(file.path, readOnly, h);
  if (driveNotReady(e)) return;
  if (e == kHostNotFound || e == kHostPathNotFound) return fail(dberr::kNotFound);
  if (e == kHostTooManyFiles) return fail(dberr::kTooManyFiles);
  if (e == kHostBadAccessMode) return fail(dberr::kAccessMode);
  if (e) return fail(dberr::kPlatformOther);
  file.handle = h;
  // The identity lets the read caches tell this file from others. While it is unknown, a write to
  // the file makes all of them stale.
  file.id = fileSystem().identity(h);
}

namespace {
std::int64_t gLockHolder = 0;
}  // namespace

void lockFile(DbFile& file, bool exclusive) {
  if (!statusOk()) return;
  std::int64_t holder = 0;
  if (lockDataFile(file.handle, exclusive, holder) == 0) return;
  // Set only on a refusal, so a later successful lock leaves the earlier holder in place.
  gLockHolder = holder;
  fail(dberr::kLockedByOtherProgram);
}

std::int64_t& lastLockHolder() { return gLockHolder; }

bool closeFile(DbFile& file) {
  if (!file.isOpen()) return true;
  int e = fileSystem().close(file.handle);
  // Cleared before the error is examined, so a second call returns true without another request,
  // even after a failed close.
  file.handle = kNoFileHandle;
  // An error already in the status is the cause the caller should see, so a failing close during
  // cleanup does not replace it.
  bool wasOk = statusOk();
  if (e == kHostDriveNotReady) {
    if (wasOk) fail(dberr::kDriveNotReady);
    return false;
  }
  if (e) {
    if (wasOk) failCommon(e);
    return false;
  }
  return true;
}

void deleteFile(const DbFile& file) {
  if (!statusOk()) return;
  // Counted before the removal, whatever its outcome. The file is removed by its path, and the
  // handle is not touched.
  noteFileChange();
  int e = fileSystem().remove(file.path);
  if (driveNotReady(e)) return;
  if (e == kHostNotFound || e == kHostPathNotFound) return fail(dberr::kNotFound);
  if (e) fail(dberr::kPlatformOther);
}

// A result of 0 means an empty file or a failure; only the status tells them apart. With a held
// image the size is the image's.
std::uint64_t fileSize(DbFile& file) {
  if (!statusOk()) return 0;
  if (file.held) return file.held->size();
  std::uint64_t size = 0;
  int e = fileSystem().size(file.handle, size);
  if (driveNotReady(e)) return 0;
  if (e) {
    failCommon(e);
    return 0;
  }
  return size;
}

void readAt(DbFile& file, std::uint64_t offset, std::uint64_t count, void* buffer) {
  if (!statusOk()) return;
  auto* p = static_cast<std::uint8_t*>(buffer);
  // A count of 140000 becomes pieces of 65520, 65520 and 8960. The first failing piece ends the
  // read, and the pieces before it stay in the buffer.
  while (count > kLargestTransfer) {
    if (!readPiece(file, offset, kLargestTransfer, p)) return;
    offset += kLargestTransfer;
    p += kLargestTransfer;
    count -= kLargestTransfer;
  }
  readPiece(file, offset, count, p);
}

void writeAt(DbFile& file, std::uint64_t offset, std::uint64_t count, const void* buffer) {
  if (!statusOk()) return;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  // The test must be ">" and not ">=": with a count of exactly 65520 the loop would otherwise
  // leave a remainder of 0, and the last call would cut the file right behind the bytes just
  // written. So only a caller's own count of 0 sets the end.
  while (count > kLargestTransfer) {
    if (!writePiece(file, offset, kLargestTransfer, p)) return;
    offset += kLargestTransfer;
    p += kLargestTransfer;
    count -= kLargestTransfer;
  }
  // A remainder of 0 sets the end of the file here.
  writePiece(file, offset, count, p);
}

void zeroFill(DbFile& file, std::uint64_t offset, std::uint64_t count) {
  // The file ends up the same as after 1024-byte pieces, in fewer requests.
  static const std::array<std::uint8_t, kLargestTransfer> zeros{};
  if (!statusOk()) return;
  // The same remainder rule as in writeAt holds: 100000 bytes become 65520 and 34480, and a count
  // of 0 sets the end of the file at offset.
  while (count > zeros.size()) {
    if (!writePiece(file, offset, zeros.size(), zeros.data())) return;
    offset += zeros.size();
    count -= zeros.size();
  }
  writePiece(file, offset, count, zeros.data());
}

void noteWriteLater(DbFile& file, std::uint64_t offset, std::uint64_t count, const void* buffer) {
  // Taken before the count grows, because the caches that were true until now are recognised by
  // this value.
  const std::uint64_t before = fileChangeCount();
  noteFileChange();
  BlockCache::noteWrite(file, before, offset, count, buffer, true);
  noteCacheWrite(file, before, offset, count, buffer, true);
}

bool tellWriteOutcome(int platformError, std::size_t put, std::size_t count) {
  return tellTransfer(platformError, put, count, dberr::kShortWrite);
}

ReadCache::ReadCache() { liveCaches().push_back(this); }

// The constructor registered this address, so find() always succeeds. Copying is deleted because a
// copy would not be in the list.
ReadCache::~ReadCache() {
  auto& caches = liveCaches();
  caches.erase(std::find(caches.begin(), caches.end(), this));
}

const std::uint8_t* ReadCache::holding(std::uint64_t offset, std::uint64_t count) const {
  const std::uint64_t now = fileChangeCount();
  // Needs the whole range inside the window: start 4096, valid 8192, offset 5000 and count 100
  // give the byte at index 904. A generation of 0 never matches, since the change count is never
  // 0. The pointer holds only until the cache is next filled.
  if (generation == now && offset >= start && offset + count <= start + valid) {
    return bytes.data() + (offset - start);
  }
  if (lastGeneration == now && offset >= lastStart && offset + count <= lastStart + last.size()) {
    return last.data() + (offset - lastStart);
  }
  return nullptr;
}

void readAtCached(DbFile& file, ReadCache& cache, std::uint64_t offset, std::uint64_t count,
                  void* buffer) {
  if (!statusOk()) return;
  // lastEnd starts at UINT64_MAX, so a first read does not normally count as forwards. It is
  // updated before the lookup, so reads served from memory continue the sequence as well.
  const bool forwards = offset == cache.lastEnd;
  cache.lastEnd = offset + count;
  if (!(cache.file == file.id)) {
    cache.generation = cache.lastGeneration = 0;
    cache.file = file.id;
  }
  if (const std::uint8_t* held = cache.holding(offset, count)) {
    std::memcpy(buffer, held, count);
    return;
  }
  // Taken before the read, so a change counted while it runs leaves the new copy stale.
  const std::uint64_t now = fileChangeCount();
  constexpr std::uint64_t kAlign = 4096;
  // The window starts up to 4095 bytes below offset. With at most 61440 bytes asked for, the range
  // ends no later than byte 65535 of the 65536, so one fill covers it.
  if (!forwards || count == 0 || count > ReadCache::kWindow - kAlign) {
    cache.lastGeneration = 0;
    readAt(file, offset, count, buffer);
    // A range larger than the window is not kept, which bounds the memory of the last read.
    if (!statusOk() || count > ReadCache::kWindow) return;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    cache.last.assign(p, p + count);
    cache.lastStart = offset;
    cache.lastGeneration = now;
    return;
  }
  // One request for the window instead of one for the range; its outcome is
  // that of the range: the same error numbers, and at the end of the file the
  // bytes the file has of the range followed by 10070.
  cache.generation = 0;
  cache.bytes.resize(ReadCache::kWindow);
  // Rounds down to a multiple of 4096: offset 10000 gives start 8192 and a skip of 1808.
  const std::uint64_t start = offset & ~(kAlign - 1);
  std::size_t got = 0;
  int e = file.held ? file.held->read(start, cache.bytes.data(), ReadCache::kWindow, got)
                    : fileSystem().read(file.handle, start, cache.bytes.data(), ReadCache::kWindow, got);
  if (driveNotReady(e)) return;
  if (e) return failCommon(e);
  // A short fill is kept too, with valid telling how much of the window is real.
  cache.start = start;
  cache.valid = got;
  cache.generation = now;
  const std::uint64_t skip = offset - start;
  // With skip 1808, count 4000 and got 5000, the range would end at 5808, so 3192 bytes are copied
  // and the short read is reported. At or past the end of the file nothing is copied.
  if (skip + count > got) {
    if (got > skip) std::memcpy(buffer, cache.bytes.data() + skip, got - skip);
    return fail(dberr::kShortRead);
  }
  std::memcpy(buffer, cache.bytes.data() + skip, count);
}

void commitFile(DbFile& file) {
  if (!statusOk() || file.held) return;  // a bulk run commits its images itself
  int e = fileSystem().commit(file.handle);
  if (driveNotReady(e)) return;
  if (e) failCommon(e);
}

BaseNames splitDatabaseName(std::string_view name) {
  std::string s;
  if (gNameRule == NameRule::host) {
    s.assign(name);
  } else {
    // The limit of 192 counts the blanks, as the cut comes before they are dropped.
    for (char c : name.substr(0, 192)) {
      if (c != ' ') s += c;
    }
  }
  auto semi = s.find(';');
  if (semi == std::string::npos) return {s, s};
  std::string data = s.substr(0, semi);
  std::string rest = s.substr(semi + 1);
  auto semi2 = rest.find(';');
  // Text after a second ";" is ignored: "A;B;C" gives data "A" and index "B".
  return {data, semi2 == std::string::npos ? rest : rest.substr(0, semi2)};
}

std::string composeFileName(std::string_view base, std::string_view extension) {
  std::string b(cutToDosLength(base));
  std::string ext(cutToDosLength(extension));
  auto dot = b.find_last_of('.');
  // A dot before a separator belongs to a directory: "C:\A.B\NAME" with "DAT" gives
  // "C:\A.B\NAME.DAT", while "NAME.OLD" gives "NAME.DAT". The extension is passed without its dot.
  bool hasExtension = dot != std::string::npos && b.find_first_of("\\/", dot) == std::string::npos;
  std::string out = hasExtension ? b.substr(0, dot + 1) + ext : b + "." + ext;
  return std::string(cutToDosLength(out));
}

}  // namespace wolbrin
