// The write-back layer's face: a bulk run's start, commit points and end;
// its rules are listed in write_back.h.
#include "db/journal/write_back.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "db/database.h"
#include "db/frame.h"
#include "db/journal/bulk_commit.h"
#include "db/storage/block_cache.h"
#include "db/storage/memory_probe.h"
#include "db/storage/pool.h"
#include "db/storage/slots.h"
#include "db/status.h"

namespace wolbrin {

namespace {

constexpr std::uint64_t kWriteAhead = std::uint64_t{4} << 20;  // appended records written ahead

}  // namespace

// The run is built in a local pointer and handed to db.bulk only after the header images, the file
// sizes and the journal have succeeded. A failure before that returns with db.bulk untouched, so
// commitPoint and endBulkRun see no half-started run.
void startBulkRun(Database& db, std::uint64_t budget, std::uint32_t commitSeconds) {
  if (!statusOk()) return;
  auto run = std::unique_ptr<BulkRun>(new (std::nothrow) BulkRun);
  if (!run) return fail(dberr::kNoDatabaseMemory);
  run->budget = budget;
  // With a budget of 64 MiB and 1 GiB free, the index part may hold up to 256 MiB; with 100 MiB
  // free, the budget itself is the ceiling.
  run->indexCeiling = std::max<std::uint64_t>(budget, probeMemory().totalFree / 4);
  run->commitSeconds = commitSeconds;
  run->lastCommit = std::chrono::steady_clock::now();
  run->committedHeader[0] = dataHeaderImage(db);
  for (int k = 1; k <= db.indexCount; ++k) run->committedHeader[k] = indexHeaderImage(db, k);
  const std::uint64_t dataSize = fileSize(db.dataFile);
  const std::uint64_t indexSize = db.indexCount >= 1 ? fileSize(db.indexFile) : 0;
  if (!statusOk()) return;
  if (db.mode != OpenMode::dryRun) {
    createFile(db.journalFile);
    std::uint8_t filler = 0;
    // Replay reads its first record at offset 1, so a journal of this one byte holds nothing to
    // replay.
    writeAt(db.journalFile, 0, 1, &filler);
    commitFile(db.journalFile);
    if (!statusOk()) {
      keepingFailure([&] {
        closeFile(db.journalFile);
        deleteFile(db.journalFile);
      });
      return;
    }
  }
  db.bulk = std::move(run);
  // Short records share a chunk of about 4 KiB.
  const std::uint64_t length = db.data.recordLength;
  // A chunk is a whole number of records: if kIndexChunk is 4096, a length of 100 gives 40
  // records, 4000 bytes. From 512 bytes on, each record has its own chunk.
  const std::uint64_t dataChunk = length >= 512 ? length : length * (HeldFile::kIndexChunk / length);
  db.bulk->data.start(db.dataFile, dataSize, dataGeometry(db), dataChunk);
  if (db.indexCount >= 1) {
    // When every index has the same page size, a chunk is one page slot: a
    // changed page then holds its slot and nothing of its neighbours.
    std::uint64_t indexChunk = db.index(1).pageSize;
    for (int k = 2; k <= db.indexCount; ++k) {
      if (db.index(k).pageSize != indexChunk) indexChunk = HeldFile::kIndexChunk;
    }
    db.bulk->index.start(db.indexFile, indexSize, indexGeometry(db), indexChunk);
  }
}


// The status of the last commit is saved before the cleanup and put back at the very end, so
// resets and failures while closing the journal do not replace it. A dry run, or a run that
// already failed, skips the commit and ends with a fresh status.
void endBulkRun(Database& db) {
  if (!db.bulk) return;
  BulkRun& r = *db.bulk;
  DbStatus outcome;
  if (db.mode != OpenMode::dryRun && !r.failed) {
    flushDatabase(db, true);
    // The flushed pages and the header must be in the images before the commit writes those out,
    // so each step runs only if the one before succeeded.
    if (statusOk()) writeDataHeader(db);
    if (statusOk()) commitBulkRun(db);
    outcome = engineStatus();
  }
  // The images live inside the BulkRun, so they must leave the files before db.bulk is reset.
  attachImages(db, false);
  noteFileChange();  // a dry run's images never reached the files
  statusReset();
  if (db.journalFile.isOpen()) {
    const std::uint64_t size = fileSize(db.journalFile);
    // An unreadable size counts as holding something, so the journal is kept.
    const bool holdsNothing = statusOk() && size <= 1;
    statusReset();
    closeFile(db.journalFile);
    // A journal that still holds images stays for the next opening.
    if (holdsNothing) deleteFile(db.journalFile);
    statusReset();
  }
  db.bulk.reset();
  engineStatus() = outcome;
}

bool refusedAfterFailedCommit(const Database& db) {
  if (!db.bulk || !db.bulk->failed) return false;
  fail(dberr::kBulkRunFailed);
  return true;
}

// False means either that no commit was due or that something failed; only the engine status tells
// the two apart. Without a bulk run the answer is true.
bool commitPoint(DatabaseHandle handle, bool force) {
  Database* db = beginCall(handle);
  if (!db) return false;
  if (!db->bulk) return true;
  BulkRun& r = *db->bulk;
  if (db->mode == OpenMode::dryRun || refusedAfterFailedCommit(*db)) return false;
  assert(modeAllows(*db, EngineWrite::commit));  // records written ahead reach the file
  // A budget of 8 MiB gives pieces of 2 MiB plus one byte; from 16 MiB on the 4 MiB limit applies.
  // The added 1 keeps the size above zero for a tiny budget.
  r.data.writeAhead(std::min<std::uint64_t>(kWriteAhead, r.budget / 4 + 1));
  if (!statusOk()) {
    undoCommit(*db, false);
    return false;
  }
  const auto age = std::chrono::steady_clock::now() - r.lastCommit;
  if (db->indexCount >= 1) {
    r.index.keepCleanBelow(r.index.size() >= BulkRun::kIndexApart ? r.indexAllowance() : 0);
  }
  const bool full = r.full(db->indexCache.cachedBytes());
  // With commitSeconds 10 and a last commit that took 5 seconds, the next falls due after 20
  // seconds.
  if (!force && !full && !commitDueByAge(age, r.commitSeconds, r.lastCommitTook)) return false;
  commitBulkRun(*db);
  return statusOk();
}

// Both images and the cache are summed here even when the index counts apart, so the total may
// exceed the budget with no commit due.
std::uint64_t heldBytes(DatabaseHandle handle) {
  Database* db = beginCall(handle);
  if (!db || !db->bulk) return 0;
  return db->bulk->heldBytes() + db->indexCache.cachedBytes();
}

// Both buffers are reused for each record, so the pointers given to f hold that record only until
// f returns. A failed read ends the visit early and shows only in the status.
void visitChangedRecords(
    DatabaseHandle handle,
    const std::function<void(RecordRef, const std::uint8_t*, const std::uint8_t*)>& f) {
  Database* db = beginCall(handle);
  if (!db || !db->bulk) return;
  const std::size_t length = db->data.recordLength;
  std::vector<std::uint8_t> before(length), now(length);
  for (const auto& [kind, n] : db->bulk->data.changedSlots()) {
    readCommitted(db->dataFile, slotOffset(*db, 0, n), length, before.data());
    readAt(db->dataFile, slotOffset(*db, 0, n), length, now.data());
    if (!statusOk()) return;
    f(n, before.data(), now.data());
  }
}


}  // namespace wolbrin
