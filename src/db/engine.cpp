// Engine start and end, the call frame and the record operations.
#include <cassert>
#include <cstdlib>

#include "db/storage/data_file_hold.h"
#include "db/engine.h"
#include "db/engine_testing.h"
#include "db/frame.h"
#include "db/journal/journal.h"
#include "db/storage/pool.h"
#include "db/storage/slots.h"
#include "db/status.h"

namespace wolbrin {

void forgetAllDatabases();  // open_close.cpp

namespace {

bool gInitialized = false;
// Stays set through exitEngine, so that starting the engine again does not register the exit step
// twice.
bool gEndStepRegistered = false;

void endOfProgramStep() { closeAllAtProgramEnd(); }

}  // namespace

bool engineInitialized() { return gInitialized; }

// The initialization check comes first, so before initEngine any handle gives 10455 rather than
// 10445. A null result means the status already holds the error.
Database* beginCall(DatabaseHandle handle) {
  statusReset();
  if (!gInitialized) {
    fail(dberr::kNotInitialized);
    return nullptr;
  }
  Database* db = databaseFor(handle);
  if (!db) fail(dberr::kBadDatabaseHandle);
  return db;
}

Database* beginKeyCall(DatabaseHandle handle, int index) {
  Database* db = beginCall(handle);
  if (db && (index < 1 || index > db->indexCount)) {
    fail(dberr::kBadIndexNumber);
    return nullptr;
  }
  return db;
}

// Runs after the file work, since it translates the number that work left: 10140 becomes 10397,
// but only in modes whose writes the host refuses. A null db is accepted.
void endCall(const Database* db) {
  if (db && db->rules().changes == ChangeWay::refusedByHost &&
      statusNumber() == dberr::kPlatformOther) {
    fail(dberr::kReadOnlyPlatform, true);
  }
}

// ---------------------------------------------------------------- engine

std::uint32_t initEngine(std::int32_t memoryRequest) {
  statusReset();
  if (gInitialized) {
    fail(dberr::kAlreadyInitialized);
    return 0;
  }
  if (!gEndStepRegistered) {
    gEndStepRegistered = true;
    std::atexit(endOfProgramStep);
  }
  forgetAllDatabases();
  std::uint32_t limit = 65535;
  std::uint64_t reserve = 0;
  // For example 0x40000000 + 1000 gives 8 buffers at most and 1000 bytes kept free; zero or a
  // negative request gives the 65535 limit and no reserve.
  if (memoryRequest >= 0x40000000) {
    limit = 8;
    reserve = static_cast<std::uint64_t>(memoryRequest - 0x40000000);
  } else if (memoryRequest > 0) {
    reserve = static_cast<std::uint64_t>(memoryRequest);
  }
  std::uint32_t made = createPool(limit, reserve);
  if (made < 8) {
    releasePool();
    fail(dberr::kTooFewBuffers);
    return 0;
  }
  gInitialized = true;
  return made;
}

// The pool is released only after every database has closed, because closing writes back changed
// pages. On a failure the engine stays initialized and the caller can try again.
void exitEngine() {
  statusReset();
  if (!gInitialized) return fail(dberr::kNotInitialized);
  closeAllDatabases();
  if (!statusOk()) return;
  gInitialized = false;
  releasePool();
}

void closeAllAtProgramEnd() {
  if (!gInitialized) return;
  closeAllDatabases();
  statusReset();
}

// Unlike exitEngine this closes no database through closeAllDatabases; it drops the engine's state
// and leaves it ready for a new initEngine.
void abandonEngineState() {
  forgetAllDatabases();
  forgetAllHolds();
  releasePool();
  gInitialized = false;
  statusReset();
}

// ---------------------------------------------------------------- records

void getRecord(DatabaseHandle handle, RecordRef record, void* buffer) {
  Database* db = beginCall(handle);
  if (!db) return;
  const std::uint64_t offset = slotOffset(*db, 0, record);
  // Without caches another program may be changing the file, so the read must not be served from
  // the record window.
  if (!db->rules().caches) {
    readAt(db->dataFile, offset, db->data.recordLength, buffer);
  } else {
    readAtCached(db->dataFile, db->recordWindow, offset, db->data.recordLength, buffer);
  }
  endCall(db);
}

void putRecord(DatabaseHandle handle, RecordRef record, const void* buffer) {
  Database* db = beginCall(handle);
  if (!db || refusedAfterFailedCommit(*db)) return;
  if (record == 0) {
    fail(dberr::kRecordZero);
  } else {
    assert(modeAllows(*db, EngineWrite::record));
    writeAt(db->dataFile, slotOffset(*db, 0, record), db->data.recordLength, buffer);
    if (statusOk() && db->journaling()) commitFile(db->dataFile);
  }
  endCall(db);
}

namespace {

void addRecordWork(Database& db, const void* buffer, RecordRef& record) {
  setInUseMark(db);
  if (!statusOk()) return;
  beginJournaledOperation(db);
  // Must be taken before allocateSlot, which changes the head and counts that a replay has to
  // bring back.
  auto image = dataHeaderImage(db);
  std::uint32_t oldHead = db.data.freeRecordHead;
  RecordRef n = allocateSlot(db, 0);
  if (!statusOk()) return;
  record = n;
  bool fromChain = db.data.lastFromFreeList;
  bool writeFailed = false;
  if (db.journaling()) {
    // A record taken from the chain held the link to the next free one, and the new record's bytes
    // will overwrite it. With a chain 7, 3 the new record is 7, the head is now 3, and 3 is
    // journaled as the link to write back into record 7.
    journalHeader(db, 0, image, fromChain ? db.data.freeRecordHead : kNoChainRepair);
    if (!statusOk()) {
      // No record has been written yet, so it is enough to put the descriptor back: the old head
      // and count, or one record fewer at the end.
      if (fromChain) {
        db.data.freeRecordHead = oldHead;
        ++db.data.freeRecordCount;
      } else {
        --db.data.recordCount;
      }
      return;
    }
    commitJournal(db);  // write-ahead: the image is on disk before the record
    // A failed commit skips the record write, since the old state could not be restored from the
    // journal.
    writeFailed = !statusOk();
  }
  if (!writeFailed) {
    assert(modeAllows(db, EngineWrite::record));
    writeAt(db.dataFile, slotOffset(db, 0, n), db.data.recordLength, buffer);
    writeFailed = !statusOk();
  }
  if (writeFailed) {
    if (fromChain) {
      db.data.freeRecordHead = oldHead;
      ++db.data.freeRecordCount;
    } else {
      --db.data.recordCount;
    }
    return;
  }
  settleJournaledDataHeader(db);
}

}  // namespace

void addRecord(DatabaseHandle handle, const void* buffer, RecordRef& record) {
  Database* db = beginCall(handle);
  if (!db || refusedAfterFailedCommit(*db)) return;
  statusReset();
  addRecordWork(*db, buffer, record);
  // Reached after every early return of addRecordWork too, so a failed addition on a journaled
  // database can be undone and reported as 10001.
  finishJournaledOperation(*db, dberr::kAddRecordUndone);
  endCall(db);
}

std::uint32_t usedRecordCount(DatabaseHandle handle) {
  Database* db = beginCall(handle);
  if (!db) return 0;
  // recordCount includes deleted records: 10 handed out with 3 on the free chain gives 7.
  return db->data.recordCount - db->data.freeRecordCount;
}

std::uint16_t recordLength(DatabaseHandle handle) {
  // Looks the handle up directly instead of through beginCall, which would reset the status of the
  // previous operation.
  Database* db = databaseFor(handle);
  return db ? static_cast<std::uint16_t>(db->data.recordLength) : 0;
}

}  // namespace wolbrin
