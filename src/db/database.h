// The in-memory record of one open database: its files, the data file's
// descriptor and one descriptor per index with the index's cursor. The
// header layouts on disk and their codecs are in headers.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/storage/block_cache.h"
#include "db/storage/database_files.h"
#include "db/storage/db_file.h"
#include "db/engine.h"
#include "db/storage/headers.h"
#include "db/journal/write_back.h"
#include "db/open_mode.h"

namespace wolbrin {

constexpr std::uint32_t kDatabaseSignature = 0x11195851;
constexpr int kMaxKeyLength = 30;
constexpr int kCursorLevels = 8;

// Bytes of one page slot for a key length: 6 + 62 x (keyLength + 9).
constexpr std::uint32_t pageSizeForKeyLength(int keyLength) {
  return 6 + 62 * static_cast<std::uint32_t>(keyLength + 9);
}

struct DataDescriptor {
  std::uint32_t freeRecordHead = kEndOfChain;
  std::uint32_t freeRecordCount = 0;
  std::uint32_t recordCount = 0;
  std::uint32_t recordLength = 0;
  bool headerChanged = false;
  bool lastFromFreeList = false;
};

struct CursorLevel {
  PageRef page = 0;
  std::uint8_t item = 0;  // 0 to itemCount
};

struct IndexDescriptor {
  std::uint32_t entryCount = 0;
  std::uint32_t freePageHead = kEndOfChain;
  std::uint32_t freePageCount = 0;
  std::uint32_t pageCount = 0;
  std::uint32_t pageSize = 0;
  PageRef rootPage = 0;
  std::uint8_t allowDuplicates = 0;  // non-zero: equal keys allowed
  bool headerChanged = false;
  bool lastFromFreeList = false;
  bool cursorValid = false;
  std::uint8_t keyLength = 0;  // 1 to 30
  std::uint32_t slotOffset = 0;
  std::array<CursorLevel, kCursorLevels> cursorPath{};  // [0] is level 1, the root
  std::uint8_t cursorDepth = 0;                          // 0 to 8
};

// What one journaled operation has journaled so far, so that each page and
// header gets at most one before-image per operation (journal.h).
struct JournalTouches {
  std::vector<std::pair<int, PageRef>> pages;  // (index, page)
  std::array<bool, kMaxIndexes + 1> headers{};  // by file number
  // Per file: the header image journaled first, its chain repair value, the
  // last repair value journaled and the slots taken from the chain since.
  std::array<std::array<std::uint8_t, 26>, kMaxIndexes + 1> firstImage{};
  std::array<std::uint32_t, kMaxIndexes + 1> firstRepair{};
  std::array<std::uint32_t, kMaxIndexes + 1> lastRepair{};
  std::array<std::uint32_t, kMaxIndexes + 1> taken{};
  void clear() {
    pages.clear();
    headers.fill(false);
  }
};

struct Database {
  std::uint32_t signature = 0;
  DbFile dataFile;
  DbFile indexFile;
  BlockCache indexCache{indexFile};  // page slots read before (not with shared access)
  DbFile journalFile;
  std::int8_t indexCount = 0;
  std::uint32_t blockSize = 0;   // sum of the page sizes
  std::uint32_t blockCount = 0;  // page blocks after block 0
  DataDescriptor data;           // descriptor 0
  // indexes[k] for k = 1 to indexCount; indexes[0] is unused.
  std::vector<IndexDescriptor> indexes;
  bool inUseMarkSet = false;
  OpenMode mode = OpenMode::writeThrough;  // what this opening may do (open_mode.h)
  ReadCache recordWindow;     // getRecord's reads of the data file
  JournalTouches touched;
  std::unique_ptr<BulkRun> bulk;  // set for a bulk run (write_back.h)
  // Record numbers above the count and beyond the data file that an index
  // entry names (found at opening): addRecord never hands them out.
  SlotSet namedBeyondFile;
  // The records on the chain of deleted records, for recordInUse; built when
  // first asked, dropped by every change of the chain.
  std::unique_ptr<SlotSet> freeRecords;

  const ModeRules& rules() const { return *modeRules(mode); }
  // Every operation's before-images go to NAME.DIA (the journaled mode).
  bool journaling() const { return rules().journal == JournalUse::eachOperation; }

  IndexDescriptor& index(int k) { return indexes[static_cast<std::size_t>(k)]; }
  const IndexDescriptor& index(int k) const { return indexes[static_cast<std::size_t>(k)]; }
  // File offset of page n of index k.
  std::uint64_t pageOffset(int k, PageRef n) const {
    return static_cast<std::uint64_t>(n) * blockSize + index(k).slotOffset;
  }
};

// The open database behind a handle, nullptr when it is not open.
Database* databaseFor(DatabaseHandle handle);

// Header writes (each begins with a status reset).
void writeDataHeader(Database& db);
void writeIndexHeader(Database& db, int k);
// After a journaled change of the data file's slots: the changed header is
// written and the file committed at once, so the journal can be cut.
void settleJournaledDataHeader(Database& db);
// The headers as they are written, from the descriptors (in-use mark 0).
DataHeader dataHeaderOf(const Database& db);
IndexHeader indexHeaderOf(const Database& db, int k);
// The reverse: a header read or restored takes over the descriptor's counts,
// links and duplicates flag (page size and key length are the opening's).
void takeIndexHeader(IndexDescriptor& ix, const IndexHeader& h);
// Their images as the journal keeps them.
HeaderImage dataHeaderImage(const Database& db);
HeaderImage indexHeaderImage(const Database& db, int k);
// Writes the in-use mark on the first change since opening (not journaled).
void setInUseMark(Database& db);

// Key length from a page size: 10121 unless pageSize = 6 + 62 x (k + 9),
// 10120 unless k lies in 1 to 30. Returns 0 on failure.
int keyLengthFromPageSize(std::uint32_t pageSize);

}  // namespace wolbrin
