// One file of a database and the requests on it. Every request reports through
// the engine status (status.h) with the engine's error numbers, and does
// nothing when the status already holds a failure... except close, which the
// cleanup paths need to run after a failure (see closeFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/storage/file_system.h"

namespace wolbrin {

constexpr int kNoFileHandle = -1;

class HeldFile;
struct ReadCache;

struct DbFile {
  int handle = kNoFileHandle;
  std::string path;  // the composed name (NameRule::dos: at most 64 characters)
  FileId id;         // learnt when opened or created
  // A bulk run's image of the file (write_back.h): reads and writes go to it
  // instead of the disk, commits of it are left to the bulk run.
  HeldFile* held = nullptr;
  // The read cache kept of this file (ReadCache below), whose bytes tell the
  // image what a record held before a write.
  const ReadCache* window = nullptr;
  bool isOpen() const { return handle != kNoFileHandle; }
};

// Handle closed, path = name (NameRule::dos: its first 64 characters).
void prepareFile(DbFile& file, std::string_view name);

void createFile(DbFile& file);
void openFile(DbFile& file, bool readOnly);
// Runs whatever the status; on failure records the error only when the status
// is still ok and returns false. The handle is closed in any case (a handle
// whose close failed is not used again).
bool closeFile(DbFile& file);
// Locks the whole open file against other programs until it is closed:
// exclusive for a writer, shared for a reader. 10480 when another program
// holds a lock that excludes this one; its process id goes to
// lastLockHolder() (0 where the host does not tell).
void lockFile(DbFile& file, bool exclusive);
std::int64_t& lastLockHolder();
void deleteFile(const DbFile& file);
std::uint64_t fileSize(DbFile& file);
void readAt(DbFile& file, std::uint64_t offset, std::uint64_t count, void* buffer);
// count 0 sets the end of the file at offset.
void writeAt(DbFile& file, std::uint64_t offset, std::uint64_t count, const void* buffer);
void zeroFill(DbFile& file, std::uint64_t offset, std::uint64_t count);

// The largest single transfer of a request.
constexpr std::uint64_t kLargestTransfer = 65520;
// A write of file whose bytes reach the disk later, from another thread (a
// bulk run's records behind the committed end): the caches learn of it now,
// as of a write that succeeded whole.
void noteWriteLater(DbFile& file, std::uint64_t offset, std::uint64_t count, const void* buffer);
// The outcome of such a write once it is known, as writeAt would have set
// the status: false with the status set on failure.
bool tellWriteOutcome(int platformError, std::size_t put, std::size_t count);

// A window of one file kept in memory for reads that walk the file forwards,
// and the range the last read outside the window gave. The window is filled
// only when a read starts where the previous one ended. A write through this
// layer to the same file patches both where it covers them, a write to a
// file known to be another leaves them as they are; anything else (a failed
// write, a cut, a file created or removed, the file system replaced, a file
// whose identity is unknown) gives them up. A read served from them thus
// gives exactly what the file holds. Not for files another program may change.
struct ReadCache {
  static constexpr std::uint64_t kWindow = 65536;
  ReadCache();
  ~ReadCache();
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;
  FileId file;                   // the file both were read from
  std::vector<std::uint8_t> bytes;
  std::uint64_t start = 0;
  std::uint64_t valid = 0;       // bytes of the window the file had
  std::uint64_t generation = 0;  // fileChangeCount() when true; 0: empty
  std::uint64_t lastEnd = UINT64_MAX;
  std::vector<std::uint8_t> last;  // the last read outside the window
  std::uint64_t lastStart = 0;
  std::uint64_t lastGeneration = 0;
  // The bytes of [offset, offset + count) when the window or the last read
  // holds them true now, else nullptr.
  const std::uint8_t* holding(std::uint64_t offset, std::uint64_t count) const;
};
// readAt with the same outcome, bytes and error numbers, served from the
// window when the whole range lies in it.
void readAtCached(DbFile& file, ReadCache& cache, std::uint64_t offset, std::uint64_t count,
                  void* buffer);
void commitFile(DbFile& file);

// "data;index" split (a name without ";" gives the same base twice); under
// NameRule::dos after removing every blank.
struct BaseNames {
  std::string data;
  std::string index;
};
BaseNames splitDatabaseName(std::string_view name);
// Replaces the base's extension (a "." not followed by "\") or appends one;
// under NameRule::dos at most 64 characters.
std::string composeFileName(std::string_view base, std::string_view extension);

}  // namespace wolbrin
