// Opening and closing databases, their headers, the in-use mark and the list
// of open databases.
#include <algorithm>
#include <cassert>
#include <new>

#include "db/storage/data_file_hold.h"
#include "db/storage/database_files.h"
#include "db/storage/db_file.h"
#include "db/storage/file_system.h"
#include "db/storage/headers.h"
#include "db/database.h"
#include "db/frame.h"
#include "db/journal/journal.h"
#include "db/open_checks.h"
#include "db/storage/pool.h"
#include "db/status.h"

namespace wolbrin {

namespace {

struct OpenEntry {
  std::uint32_t id;
  std::unique_ptr<Database> db;
};
std::vector<OpenEntry> gOpen;  // in the order of opening
std::uint32_t gNextId = 1;     // never reused, so a stale handle finds nothing

// Runs a cleanup step whatever the status and keeps the failure that led here.
template <typename F>
void keepingStatus(F step) {
  DbStatus saved = engineStatus();
  statusReset();
  step();
  engineStatus() = saved;
}

bool closeDataFile(DbFile& file) {
  const FileId id = file.id;
  const bool closed = closeFile(file);
  relockDataFiles(id);
  return closed;
}

void closeDatabaseFiles(Database& db) {
  dropDatabasePages(db);
  if (db.indexCount >= 1) closeFile(db.indexFile);
  closeDataFile(db.dataFile);
}

// Opens NAME.DAT and NAME.IX and loads both headers; nullptr on failure with
// everything it opened closed again.
std::unique_ptr<Database> openDataAndIndex(const BaseNames& names, const ModeRules& rules) {
  const bool readOnly = rules.files == FileAccess::read;
  std::unique_ptr<Database> db(new (std::nothrow) Database);
  if (!db) {
    fail(dberr::kNoDatabaseMemory);
    return nullptr;
  }
  prepareFile(db->dataFile, composeFileName(names.data, "DAT"));
  db->dataFile.window = &db->recordWindow;
  openFile(db->dataFile, readOnly);
  if (!statusOk()) return nullptr;
  // Before anything is read: another program may be in the middle of a
  // change. A writer excludes everyone, a reader only writers.
  if (rules.lock != LockKind::none) lockFile(db->dataFile, rules.lock == LockKind::exclusive);
  if (!statusOk()) {
    closeDataFile(db->dataFile);
    return nullptr;
  }
  std::uint8_t bytes[data_header::kSize] = {};
  readAt(db->dataFile, 0, sizeof bytes, bytes);
  const DataHeader h = decodeDataHeader(bytes);
  if (statusOk()) {
    if (h.indexCount < 0 || h.indexCount > kMaxIndexes) {
      fail(dberr::kTooManyIndexes);
    } else if (h.recordLength < data_header::kSize || h.recordLength > 0xFFFF) {
      // Records would overlap the header, or exceed what a caller can hold.
      fail(dberr::kDamagedFile);
    } else {
      db->indexCount = h.indexCount;
    }
  }
  if (!statusOk()) {
    closeDataFile(db->dataFile);
    return nullptr;
  }
  db->indexes.resize(static_cast<std::size_t>(db->indexCount) + 1);
  if (db->indexCount >= 1) {
    prepareFile(db->indexFile, composeFileName(names.index, "IX"));
    openFile(db->indexFile, readOnly);
    if (!statusOk()) {
      std::uint16_t n = statusNumber();
      if (n != dberr::kTooManyFiles && n != dberr::kDriveNotReady) {
        fail(dberr::kIndexFileOrInUse, true);
      }
      closeDataFile(db->dataFile);
      return nullptr;
    }
  }
  DataDescriptor& d = db->data;
  d.freeRecordHead = h.freeRecordHead;
  d.freeRecordCount = h.freeRecordCount;
  d.recordCount = h.recordCount;
  d.recordLength = h.recordLength;
  for (int k = 1; k <= db->indexCount && statusOk(); ++k) {
    IndexDescriptor& ix = db->index(k);
    ix.slotOffset = db->blockSize;
    std::uint8_t x[index_header::kSize];
    readAt(db->indexFile, ix.slotOffset, sizeof x, x);
    if (!statusOk()) break;
    const IndexHeader xh = decodeIndexHeader(x);
    ix.pageSize = xh.pageSize;
    int keyLength = keyLengthFromPageSize(ix.pageSize);
    if (!statusOk()) break;
    ix.keyLength = static_cast<std::uint8_t>(keyLength);
    takeIndexHeader(ix, xh);
    db->blockSize += ix.pageSize;
    if (static_cast<std::int32_t>(ix.pageCount) > static_cast<std::int32_t>(db->blockCount)) {
      db->blockCount = ix.pageCount;
    }
  }
  if (statusOk() && h.inUseMark != 0) fail(dberr::kIndexFileOrInUse);
  if (!statusOk()) {
    closeDatabaseFiles(*db);
    return nullptr;
  }
  return db;
}

}  // namespace

// ---------------------------------------------------------------- registry

DatabaseHandle registerDatabase(std::unique_ptr<Database> db) {
  db->signature = kDatabaseSignature;
  std::uint32_t id = gNextId++;
  gOpen.push_back(OpenEntry{id, std::move(db)});
  return DatabaseHandle{id};
}

Database* databaseFor(DatabaseHandle handle) {
  for (auto& e : gOpen) {
    if (e.id == handle.id && handle.id != 0) {
      return e.db->signature == kDatabaseSignature ? e.db.get() : nullptr;
    }
  }
  return nullptr;
}

bool isRegistered(const Database* db) {
  return std::any_of(gOpen.begin(), gOpen.end(), [&](const OpenEntry& e) { return e.db.get() == db; });
}

void unregisterDatabase(Database* db) {
  db->signature = 0;
  std::erase_if(gOpen, [&](const OpenEntry& e) { return e.db.get() == db; });
}

void relockDataFiles(const FileId& id) {
  if (!id.known) return;
  relockHeldFiles(id);
  for (Database* db : openDatabasesInOrder()) {
    const LockKind lock = db->rules().lock;
    if (!(db->dataFile.id == id) || !db->dataFile.isOpen() || lock == LockKind::none) continue;
    std::int64_t holder = 0;
    lockDataFile(db->dataFile.handle, lock == LockKind::exclusive, holder);
  }
}

std::vector<Database*> openDatabasesInOrder() {
  std::vector<Database*> out;
  for (auto& e : gOpen) out.push_back(e.db.get());
  return out;
}

void forgetAllDatabases() { gOpen.clear(); }

// ---------------------------------------------------------------- headers

int keyLengthFromPageSize(std::uint32_t pageSize) {
  // Exactly 6 + 62 x (k + 9): no arithmetic that can wrap.
  if (pageSize < 6 + 62 * 9 || (pageSize - 6) % 62 != 0) {
    fail(dberr::kPageSizeForm);
    return 0;
  }
  std::uint32_t k = (pageSize - 6) / 62 - 9;
  if (k < 1 || k > static_cast<std::uint32_t>(kMaxKeyLength)) {
    fail(dberr::kKeyLengthRange);
    return 0;
  }
  return static_cast<int>(k);
}

DataHeader dataHeaderOf(const Database& db) {
  DataHeader h;
  h.freeRecordHead = db.data.freeRecordHead;
  h.freeRecordCount = db.data.freeRecordCount;
  h.recordCount = db.data.recordCount;
  h.recordLength = db.data.recordLength;
  h.indexCount = db.indexCount;
  h.inUseMark = 0;
  return h;
}

void takeIndexHeader(IndexDescriptor& ix, const IndexHeader& h) {
  ix.freePageHead = h.freePageHead;
  ix.freePageCount = h.freePageCount;
  ix.pageCount = h.pageCount;
  ix.rootPage = h.rootPage;
  ix.allowDuplicates = h.allowDuplicates;
  ix.entryCount = h.entryCount;
}

IndexHeader indexHeaderOf(const Database& db, int k) {
  const IndexDescriptor& ix = db.index(k);
  IndexHeader h;
  h.freePageHead = ix.freePageHead;
  h.freePageCount = ix.freePageCount;
  h.pageCount = ix.pageCount;
  h.pageSize = ix.pageSize;
  h.rootPage = ix.rootPage;
  h.allowDuplicates = ix.allowDuplicates;
  h.entryCount = ix.entryCount;
  return h;
}

HeaderImage dataHeaderImage(const Database& db) { return imageOf(dataHeaderOf(db)); }
HeaderImage indexHeaderImage(const Database& db, int k) { return imageOf(indexHeaderOf(db, k)); }

void writeDataHeader(Database& db) {
  assert(modeAllows(db, EngineWrite::pageOrHeader));
  statusReset();
  std::uint8_t b[data_header::kSize];
  encodeDataHeader(dataHeaderOf(db), b);
  writeAt(db.dataFile, 0, sizeof b, b);
}

void settleJournaledDataHeader(Database& db) {
  if (!db.journaling() || !db.data.headerChanged) return;
  writeDataHeader(db);
  if (!statusOk()) return;
  db.data.headerChanged = false;
  commitFile(db.dataFile);
}

void writeIndexHeader(Database& db, int k) {
  assert(modeAllows(db, EngineWrite::pageOrHeader));
  statusReset();
  std::uint8_t b[index_header::kSize];
  encodeIndexHeader(indexHeaderOf(db, k), b);
  writeAt(db.indexFile, db.index(k).slotOffset, sizeof b, b);
}

void setInUseMark(Database& db) {
  if (!statusOk() || db.inUseMarkSet) return;
  if (!db.journaling()) {
    assert(modeAllows(db, EngineWrite::inUseMark));
    std::uint8_t one = 1;
    writeAt(db.dataFile, data_header::kInUseMark, 1, &one);
    if (!statusOk()) return;  // not marked: the next change tries again
  }
  db.inUseMarkSet = true;
}

// ---------------------------------------------------------------- open

void openDatabase(DatabaseHandle& handle, std::string_view name, const OpenOptions& options) {
  statusReset();
  lastLockHolder() = 0;
  openDamage().clear();
  openJournalNotCreated().clear();
  if (!engineInitialized()) return fail(dberr::kNotInitialized);
  const ModeRules* found = rulesForOptions(options);
  if (!found) return fail(dberr::kOpenModeRefused);
  const ModeRules& rules = *found;
  // A dry run writes nothing: its files are opened for reading, and its
  // lock is a reader's, which keeps writers out all the same.
  const bool filesReadOnly = rules.files == FileAccess::read;
  const bool journaling = rules.journal == JournalUse::eachOperation;

  BaseNames names = splitDatabaseName(name);
  DbFile journal;
  prepareFile(journal, composeFileName(names.data, "DIA"));
  bool existed = true;

  // Cleanup A: the journal this call opened or created goes again.
  auto cleanupA = [&] {
    keepingStatus([&] {
      closeFile(journal);
      if (!existed) deleteFile(journal);
    });
  };

  openFile(journal, filesReadOnly);
  if (!statusOk() && statusNumber() == dberr::kNotFound) {
    existed = false;
    statusReset();
    if (journaling) {
      createFile(journal);
      std::uint8_t filler = 0;
      writeAt(journal, 0, 1, &filler);
      bool closed = closeFile(journal);
      if (statusOk() && closed) openFile(journal, false);
      if (!statusOk()) openJournalNotCreated() = composeFileName(names.data, "DIA");
    }
  }
  if (!statusOk()) return cleanupA();

  std::unique_ptr<Database> db = openDataAndIndex(names, rules);
  if (!db) return cleanupA();

  // Cleanup B: the database files close, then as A.
  auto cleanupB = [&] {
    keepingStatus([&] { closeDatabaseFiles(*db); });
    cleanupA();
  };

  JournalState state = JournalState::kClean;
  if (existed) {
    state = examineJournal(*db, journal, filesReadOnly);
  } else if (journaling) {
    state = JournalState::kEmpty;
  }
  if (!statusOk()) return cleanupB();

  db->journalFile = journal;
  db->mode = rules.mode;

  if (state == JournalState::kNeedsRecovery) {
    recoverDatabase(*db);
    if (!statusOk()) return cleanupB();
  }
  checkHeadersAgainstFiles(*db, rules.changes != ChangeWay::refusedByHost);
  if (!statusOk()) return cleanupB();
  if (journaling) {
    // The journal stays open; records are appended at its end. A clean
    // journal (an end mark left by another program) is cut back first: a
    // replay stops at the end mark and would never reach records behind it;
    // so is one cut inside its first record, which holds nothing to replay.
    if (state != JournalState::kNeedsRecovery && existed) {
      truncateJournal(*db);
      if (!statusOk()) return cleanupB();
    }
  } else {
    // A journal left behind has been replayed; an opening that may write
    // removes it. Failing to do so does not fail the opening.
    keepingStatus([&] {
      closeFile(db->journalFile);
      if (!filesReadOnly && existed) deleteFile(db->journalFile);
    });
    db->journalFile.handle = kNoFileHandle;
  }
  if (holdsChanges(rules)) {
    startBulkRun(*db, options.bulkBudget, options.commitSeconds);
    if (!statusOk()) {
      openJournalNotCreated() = composeFileName(names.data, "DIA");
      return cleanupB();
    }
  }
  if (rules.caches && db->indexCount >= 1) {
    // A bulk run counts the cache in its budget and a commit never shrinks
    // it: a cache that could fill the budget would make every line a commit.
    std::size_t capacity = BlockCache::kDefaultCapacity;
    if (db->bulk) capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, db->bulk->budget / 4));
    db->indexCache.enable(capacity);
  }
  handle = registerDatabase(std::move(db));
}

std::int64_t lockHolderPid() { return lastLockHolder(); }

std::string damageFound() { return openDamage(); }

std::string journalNotCreated() { return openJournalNotCreated(); }

bool databaseMarkedInUse(std::string_view name) {
  RelockingFile file;  // this program's openings of it keep their locks
  const std::string data = composeFileName(splitDatabaseName(name).data, "DAT");
  if (file.open(data, HostOpen::read) != 0) return false;
  std::uint8_t bytes[data_header::kSize];
  std::size_t got = 0;
  if (file.file().readAt(0, bytes, sizeof bytes, got) != 0 || got != sizeof bytes) return false;
  return decodeDataHeader(bytes).inUseMark != 0;
}

// ---------------------------------------------------------------- close

void closeDatabaseWork(Database& db, DatabaseHandle& handle) {
  if (!isRegistered(&db)) return fail(dberr::kNotInOpenList);
  DbStatus bulkOutcome;
  if (db.bulk) {
    // The last commit point, or for a dry run or a failed run none: either
    // way the database closes.
    endBulkRun(db);
    bulkOutcome = engineStatus();
    statusReset();
  } else if (db.rules().changes == ChangeWay::written && !db.journaling()) {
    if (db.indexCount >= 1) flushDatabase(db, true);
    if (statusOk()) writeDataHeader(db);
    if (!statusOk()) return;  // still open: a later close tries again
  }
  bool closedAll = true;
  if (db.journaling()) closedAll = closeFile(db.journalFile) && closedAll;
  dropDatabasePages(db);
  if (db.indexCount >= 1) closedAll = closeFile(db.indexFile) && closedAll;
  closedAll = closeDataFile(db.dataFile) && closedAll;
  unregisterDatabase(&db);
  handle = DatabaseHandle{};
  if (!closedAll) fail(dberr::kCloseFailed, true);
  if (!bulkOutcome.ok) engineStatus() = bulkOutcome;
}

void closeAllDatabases() {
  std::uint16_t first = 0;
  for (Database* db : openDatabasesInOrder()) {
    statusReset();
    DatabaseHandle ignored;
    closeDatabaseWork(*db, ignored);
    if (!statusOk() && first == 0) first = statusNumber() ? statusNumber() : dberr::kCloseFailed;
  }
  statusReset();
  if (first != 0) fail(first);
}

void closeDatabase(DatabaseHandle& handle) {
  Database* db = beginCall(handle);
  if (!db) return;
  closeDatabaseWork(*db, handle);
}

}  // namespace wolbrin
