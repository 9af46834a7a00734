// The undo journal NAME.DIA.
//
// Rules the journal keeps:
//  (1) A before-image is appended before the first change of the header or
//      page it protects, and at most one per page within one operation
//      (JournalTouches), so a replay restores the state from before the
//      operation. A header gets one image per operation, except that each
//      further slot taken from its free chain adds a record restoring that
//      slot's link, followed by the first image again: the last header
//      record replayed is always the state from before the operation.
//  (2) Write-ahead: the journal is committed before any page it protects is
//      written to the index file (the pool checks the journaled mark) and
//      before a data record is written by addRecord.
//  (3) The journal is truncated to its 1-byte filler only after the database
//      files have been committed; a truncation that could not be written
//      counts as a failed operation and is undone by a replay.
//  (4) A replay writes the images back in the order they were appended, then
//      commits the database files, then truncates. A record cut short at the
//      end is ignored as the end of the journal.
//  (5) The replay trusts nothing in the journal: a file number, index number,
//      item count or page number outside the database fails with 10180
//      before anything is written for that record.
//  (6) A replay first drops every page the pool holds for the database, so no
//      later write-back overwrites a restored page.
#include "db/journal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/pool.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

namespace {

constexpr std::uint16_t kHeaderRecord = 1000;
constexpr std::uint16_t kEndMark = 2000;

// A failed append is cut off again where possible, so that no part of it
// can be replayed.
void append(Database& db, const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t end = fileSize(db.journalFile);
  writeAt(db.journalFile, end, count, bytes);
  if (statusOk()) return;
  DbStatus failure = engineStatus();
  statusReset();
  writeAt(db.journalFile, end, 0, nullptr);
  engineStatus() = failure;
}

bool alreadyJournaled(const Database& db, int k, PageRef n) {
  const auto& pages = db.touched.pages;
  return std::find(pages.begin(), pages.end(), std::make_pair(k, n)) != pages.end();
}

// Restores one page image; v is its item count. Rule (5).
void restorePage(Database& db, std::uint64_t& pos, std::uint16_t v) {
  std::uint8_t kb[2];
  readAt(db.journalFile, pos, 2, kb);
  if (!statusOk()) return;
  pos += 2;
  int k = getU16(kb, 0);
  if (k < 1 || k > db.indexCount || v < 1 || v > MaxItemsPerPage) {
    return fail(dberr::kRecoveryFailed);
  }
  const IndexDescriptor& ix = db.index(k);
  std::size_t len = usedPageBytes(v, ix.keyLength);
  std::vector<std::uint8_t> rec(len + 8);  // the stored page, then its number and firstChild
  putU16(rec.data(), 0, v);
  readAt(db.journalFile, pos, len + 4, rec.data() + 4);
  if (!statusOk()) return;
  pos += len + 4;
  PageRef n = getU32(rec.data(), len);
  std::memcpy(rec.data() + 2, rec.data() + len + 4, 4);
  if (n == 0 || n > db.blockCount) return fail(dberr::kRecoveryFailed);
  writeAt(db.indexFile, db.pageOffset(k, n), len, rec.data());
}

void restoreHeader(Database& db, std::uint64_t& pos) {
  std::uint8_t r[32];
  readAt(db.journalFile, pos, 32, r);
  if (!statusOk()) return;
  pos += 32;
  int f = getU16(r, 0);
  const std::uint8_t* image = r + 2;
  std::uint32_t repair = getU32(r, 28);
  if (f > db.indexCount) return fail(dberr::kRecoveryFailed);
  if (f == 0) {
    std::uint32_t head = getU32(image, data_header::kFreeRecordHead);
    std::uint32_t length = getU32(image, data_header::kRecordLength);
    if (length != db.data.recordLength ||
        static_cast<std::int8_t>(image[data_header::kIndexCount]) != db.indexCount) {
      return fail(dberr::kRecoveryFailed);
    }
    if (repair != kNoChainRepair) {
      if (head == kEndOfChain || head == 0 || head > getU32(image, data_header::kRecordCount)) {
        return fail(dberr::kRecoveryFailed);
      }
      db.data.freeRecordHead = repair;
      releaseSlot(db, 0, head);
      if (!statusOk()) return;
    }
    db.data.freeRecordHead = head;
    db.data.freeRecordCount = getU32(image, data_header::kFreeRecordCount);
    db.data.recordCount = getU32(image, data_header::kRecordCount);
    writeDataHeader(db);
    if (statusOk()) db.data.headerChanged = false;
    return;
  }
  IndexDescriptor& ix = db.index(f);
  std::uint32_t head = getU32(image, index_header::kFreePageHead);
  std::uint32_t pageCount = getU32(image, index_header::kPageCount);
  if (getU32(image, index_header::kPageSize) != ix.pageSize || pageCount > db.blockCount) {
    return fail(dberr::kRecoveryFailed);
  }
  if (repair != kNoChainRepair) {
    if (head == kEndOfChain || head == 0 || head > pageCount) {
      return fail(dberr::kRecoveryFailed);
    }
    ix.freePageHead = repair;
    releaseSlot(db, f, head);
    if (!statusOk()) return;
  }
  ix.freePageHead = head;
  ix.freePageCount = getU32(image, index_header::kFreePageCount);
  ix.pageCount = pageCount;
  ix.rootPage = getU32(image, index_header::kRootPage);
  ix.allowDuplicates = image[index_header::kAllowDuplicates];
  ix.entryCount = getU32(image, index_header::kEntryCount);
  ix.cursorValid = false;
  ix.cursorDepth = 0;
  writeIndexHeader(db, f);
  if (statusOk()) ix.headerChanged = false;
}

enum class ReplayEnd { kEndMark, kEndOfJournal, kFailed };

ReplayEnd replay(Database& db) {
  statusReset();
  dropDatabasePages(db);  // rule (6)
  std::uint8_t filler = 0;
  writeAt(db.journalFile, 0, 1, &filler);
  if (!statusOk()) {
    fail(dberr::kRecoveryFailed, true);
    return ReplayEnd::kFailed;
  }
  std::uint64_t pos = 1;
  for (;;) {
    std::uint8_t vb[2];
    readAt(db.journalFile, pos, 2, vb);
    if (!statusOk()) break;
    pos += 2;
    std::uint16_t v = getU16(vb, 0);
    if (v >= 1 && v <= MaxItemsPerPage) {
      restorePage(db, pos, v);
    } else if (v == kHeaderRecord) {
      restoreHeader(db, pos);
    } else if (v == kEndMark) {
      return ReplayEnd::kEndMark;
    } else {
      fail(dberr::kRecoveryFailed);
    }
    if (!statusOk()) break;
  }
  return statusNumber() == dberr::kShortRead ? ReplayEnd::kEndOfJournal : ReplayEnd::kFailed;
}

}  // namespace

JournalState examineJournal(Database& db, DbFile& journal, bool readOnly) {
  if (!statusOk()) return JournalState::kNeedsRecovery;
  std::uint64_t size = fileSize(journal);
  if (!statusOk()) return JournalState::kNeedsRecovery;
  JournalState state = JournalState::kNeedsRecovery;
  std::uint64_t clean = static_cast<std::uint64_t>((db.indexCount + 1) / 8) + 1 + 3;
  if (size == 1) {
    state = JournalState::kEmpty;
  } else if (size == clean) {
    std::uint8_t v[2];
    readAt(journal, 1, 2, v);
    if (!statusOk()) return JournalState::kNeedsRecovery;
    if (getU16(v, 0) == kEndMark) return JournalState::kClean;
  }
  if (readOnly) fail(dberr::kReadOnlyJournal);
  return state;
}

void beginJournaledOperation(Database& db) { db.touched.clear(); }

void journalPage(IndexPage& page) {
  if (!statusOk()) return;
  Database& db = ownerOf(page);
  if (!db.journaling) return;
  int k = indexNumberOf(page);
  PageRef n = pageNumberOf(page);
  if (alreadyJournaled(db, k, n)) return;  // rule (1)
  const IndexDescriptor& ix = db.index(k);
  std::vector<std::uint8_t> rec(PageMemorySize + 8);
  std::size_t len = packPage(page, ix.keyLength, rec.data());
  std::uint8_t firstChild[4];
  std::memcpy(firstChild, rec.data() + 2, 4);
  putU16(rec.data(), 2, static_cast<std::uint16_t>(k));
  putU32(rec.data(), len, n);
  std::memcpy(rec.data() + len + 4, firstChild, 4);
  append(db, rec.data(), len + 8);
  if (!statusOk()) return;
  db.touched.pages.emplace_back(k, n);
  markPageJournaled(page);
}

namespace {

void putHeaderRecord(std::uint8_t* rec, int f, const std::array<std::uint8_t, 26>& image,
                     std::uint32_t chainRepair) {
  putU16(rec, 0, kHeaderRecord);
  putU16(rec, 2, static_cast<std::uint16_t>(f));
  std::memcpy(rec + 4, image.data(), 26);
  putU32(rec, 30, chainRepair);
}

}  // namespace

void journalHeader(Database& db, int f, const std::array<std::uint8_t, 26>& image,
                   std::uint32_t chainRepair) {
  if (!statusOk() || !db.journaling) return;
  if (f < 0 || f > db.indexCount) return fail(dberr::kDamagedFile);
  JournalTouches& t = db.touched;
  const auto i = static_cast<std::size_t>(f);
  if (!t.headers[i]) {
    std::uint8_t rec[34];
    putHeaderRecord(rec, f, image, chainRepair);
    append(db, rec, sizeof rec);
    if (!statusOk()) return;
    t.headers[i] = true;
    t.firstImage[i] = image;
    t.firstRepair[i] = t.lastRepair[i] = chainRepair;
    t.taken[i] = chainRepair == kNoChainRepair ? 0 : 1;
    return;
  }
  // Rule (1): the header keeps its first image. A further slot taken from
  // the chain loses its link as well when it is written: a record for the
  // chain as it stood before that slot was taken restores the link, and the
  // first image, appended again behind it, stays the one a replay ends with.
  if (chainRepair == kNoChainRepair || t.lastRepair[i] == kNoChainRepair ||
      chainRepair == t.lastRepair[i]) {
    return;
  }
  std::array<std::uint8_t, 26> step = t.firstImage[i];
  const std::size_t headAt = f == 0 ? data_header::kFreeRecordHead : index_header::kFreePageHead;
  const std::size_t countAt = f == 0 ? data_header::kFreeRecordCount : index_header::kFreePageCount;
  putU32(step.data(), headAt, t.lastRepair[i]);
  putU32(step.data(), countAt, getU32(step.data(), countAt) - t.taken[i]);
  // Both in one append: a replay must never end with the step alone.
  std::uint8_t recs[68];
  putHeaderRecord(recs, f, step, chainRepair);
  putHeaderRecord(recs + 34, f, t.firstImage[i], t.firstRepair[i]);
  append(db, recs, sizeof recs);
  if (!statusOk()) return;
  t.lastRepair[i] = chainRepair;
  ++t.taken[i];
}

void commitJournal(Database& db) { commitFile(db.journalFile); }

void truncateJournal(Database& db) {
  writeAt(db.journalFile, 1, 0, nullptr);
  commitJournal(db);
}

void recoverDatabase(Database& db) {
  if (db.readOnly) return fail(dberr::kRecoveryReadOnly, true);
  ReplayEnd end = replay(db);
  if (end == ReplayEnd::kEndMark) {
    if (db.data.headerChanged || !db.journaling) {
      db.data.headerChanged = false;
      writeDataHeader(db);
    }
    commitFile(db.dataFile);
    if (db.indexCount >= 1) commitFile(db.indexFile);
    if (!statusOk()) return fail(dberr::kRecoveryFailed, true);
    truncateJournal(db);
  } else if (end == ReplayEnd::kEndOfJournal) {
    statusReset();
    // Rule (4): the restored images reach the disk before the journal goes.
    commitFile(db.dataFile);
    if (db.indexCount >= 1) commitFile(db.indexFile);
    if (!statusOk()) return fail(dberr::kRecoveryFailed, true);
    truncateJournal(db);
  } else {
    fail(dberr::kRecoveryFailed, true);
    return;
  }
  if (!statusOk()) fail(dberr::kRecoveryFailed, true);
  db.touched.clear();
}

void finishJournaledOperation(Database& db, std::uint16_t undoneNumber) {
  if (!db.journaling) return;
  if (statusOk()) {
    // Rule (3): while the images are still in the journal, a failed cut is
    // a failed operation. Once the cut is written, the change is complete
    // and committed; a failing flush of the cut alone does not undo it (a
    // crash before the flush leaves the state from before the operation).
    writeAt(db.journalFile, 1, 0, nullptr);
    if (statusOk()) {
      commitJournal(db);
      statusReset();
      clearJournaledMarks();
      return;
    }
  }
  if (statusNumber() == 0) {
    // A failure without a number changed nothing; the journal holds at
    // most the header image, which is cut back. The failed status would
    // make the cut's own requests skip, so it is cleared for the cut.
    statusReset();
    truncateJournal(db);
    if (statusOk()) failWithoutNumber();
    clearJournaledMarks();
    return;
  }
  recoverDatabase(db);
  if (statusOk()) fail(undoneNumber);
  clearJournaledMarks();
}

}  // namespace wolbrin
