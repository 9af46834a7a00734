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
//      item count or page number outside the database, a page outside the
//      index file, or a header image that does not fit its file (headers.h)
//      fails with 10180 before anything is written for that record.
//  (6) A replay first drops every page the pool holds for the database, so no
//      later write-back overwrites a restored page.
#include "db/journal/journal.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "db/storage/pool.h"
#include "db/storage/slots.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

namespace {

// A failed append is cut off again where possible, so that no part of it
// can be replayed.
void append(Database& db, const std::uint8_t* bytes, std::size_t count) {
  assert(modeAllows(db, EngineWrite::journalImage));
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

// A replay under way: the read position and the sizes of the database files,
// which no image may reach beyond (an image is of a state the files held,
// and they never shrink).
struct Replay {
  Database& db;
  std::uint64_t pos = 1;
  std::uint64_t dataSize = 0;
  std::uint64_t indexSize = 0;
};

// Restores one page image; v is its item count. Rule (5).
void restorePage(Replay& rp, std::uint16_t v) {
  Database& db = rp.db;
  std::uint64_t& pos = rp.pos;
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
  std::vector<std::uint8_t> rec(pageImageRecordSize(len));
  putU16(rec.data(), 0, v);
  std::memcpy(rec.data() + 2, kb, 2);
  readAt(db.journalFile, pos, len + 4, rec.data() + 4);
  if (!statusOk()) return;
  pos += len + 4;
  int named = 0;
  PageRef n = 0;
  decodePageImageRecord(rec.data(), len, named, n);
  if (n == 0 || n > db.blockCount || db.pageOffset(k, n) + ix.pageSize > rp.indexSize) {
    return fail(dberr::kRecoveryFailed);
  }
  writeAt(db.indexFile, db.pageOffset(k, n), len, rec.data());
}

void restoreDataHeader(Replay& rp, const HeaderImageRecord& r) {
  Database& db = rp.db;
  const DataHeader image = decodeDataHeader(r.image.data());
  if (image.recordLength != db.data.recordLength || image.indexCount != db.indexCount ||
      !dataHeaderFits(image, rp.dataSize)) {
    return fail(dberr::kRecoveryFailed);
  }
  const std::uint32_t head = image.freeRecordHead;
  if (r.chainRepair != kNoChainRepair) {
    if (head == kEndOfChain || head == 0 || head > image.recordCount) {
      return fail(dberr::kRecoveryFailed);
    }
    db.data.freeRecordHead = r.chainRepair;
    releaseSlot(db, 0, head);
    if (!statusOk()) return;
  }
  db.data.freeRecordHead = head;
  db.data.freeRecordCount = image.freeRecordCount;
  db.data.recordCount = image.recordCount;
  writeDataHeader(db);
  if (statusOk()) db.data.headerChanged = false;
}

void restoreIndexHeader(Replay& rp, int f, const HeaderImageRecord& r) {
  Database& db = rp.db;
  IndexDescriptor& ix = db.index(f);
  const IndexHeader image = decodeIndexHeader(r.image.data());
  const std::uint32_t head = image.freePageHead;
  if (image.pageSize != ix.pageSize || image.pageCount > db.blockCount ||
      !indexHeaderFits(image, rp.indexSize, db.blockSize, ix.slotOffset)) {
    return fail(dberr::kRecoveryFailed);
  }
  if (r.chainRepair != kNoChainRepair) {
    if (head == kEndOfChain || head == 0 || head > image.pageCount) {
      return fail(dberr::kRecoveryFailed);
    }
    ix.freePageHead = r.chainRepair;
    releaseSlot(db, f, head);
    if (!statusOk()) return;
  }
  takeIndexHeader(ix, image);
  ix.cursorValid = false;
  ix.cursorDepth = 0;
  writeIndexHeader(db, f);
  if (statusOk()) ix.headerChanged = false;
}

void restoreHeader(Replay& rp) {
  Database& db = rp.db;
  std::uint64_t& pos = rp.pos;
  std::uint8_t rec[journal_record::kHeaderImageSize];
  putU16(rec, 0, journal_record::kHeaderImage);
  readAt(db.journalFile, pos, sizeof rec - 2, rec + 2);
  if (!statusOk()) return;
  pos += sizeof rec - 2;
  const HeaderImageRecord r = decodeHeaderImageRecord(rec);
  if (r.file > db.indexCount) return fail(dberr::kRecoveryFailed);
  if (r.file == 0) return restoreDataHeader(rp, r);
  restoreIndexHeader(rp, r.file, r);
}

// Restores a whole slot of the data file or an index, or (part) the bytes
// of one that a bulk run's commit changed. Rule (5).
void restoreSlot(Replay& rp, bool part) {
  Database& db = rp.db;
  std::uint8_t h[journal_record::kSlotPartHeaderSize - 2];
  const std::size_t headerSize = slotRecordHeaderSize(part) - 2;
  readAt(db.journalFile, rp.pos, headerSize, h);
  if (!statusOk()) return;
  rp.pos += headerSize;
  const SlotRecordHeader r = decodeSlotRecordHeader(part, h);
  const int f = r.file;
  const std::uint32_t n = r.slot;
  if (f > db.indexCount || n == 0) return fail(dberr::kRecoveryFailed);
  if (n > (f == 0 ? db.data.recordCount : db.blockCount)) return fail(dberr::kRecoveryFailed);
  const std::size_t slotSize = f == 0 ? db.data.recordLength : db.index(f).pageSize;
  const std::size_t from = r.from;
  const std::size_t size = part ? r.count : slotSize;
  if (from + size > slotSize) return fail(dberr::kRecoveryFailed);
  const std::uint64_t at = slotOffset(db, f, n);
  if (at + slotSize > (f == 0 ? rp.dataSize : rp.indexSize)) return fail(dberr::kRecoveryFailed);
  std::vector<std::uint8_t> bytes(size);
  readAt(db.journalFile, rp.pos, size, bytes.data());
  if (!statusOk()) return;
  rp.pos += size;
  writeAt(f == 0 ? db.dataFile : db.indexFile, at + from, size, bytes.data());
}

enum class ReplayEnd { kEndMark, kEndOfJournal, kFailed };

ReplayEnd replay(Database& db) {
  assert(modeAllows(db, EngineWrite::replay));
  statusReset();
  dropDatabasePages(db);  // rule (6)
  std::uint8_t filler = 0;
  writeAt(db.journalFile, 0, 1, &filler);
  if (!statusOk()) {
    fail(dberr::kRecoveryFailed, true);
    return ReplayEnd::kFailed;
  }
  Replay rp{db};
  rp.dataSize = fileSize(db.dataFile);
  if (db.indexCount >= 1) rp.indexSize = fileSize(db.indexFile);
  if (!statusOk()) {
    fail(dberr::kRecoveryFailed, true);
    return ReplayEnd::kFailed;
  }
  for (;;) {
    std::uint8_t vb[2];
    readAt(db.journalFile, rp.pos, 2, vb);
    if (!statusOk()) break;
    rp.pos += 2;
    const std::uint16_t v = getU16(vb, 0);
    switch (journalRecordKind(v)) {
      case JournalRecordKind::kPageImage:
        restorePage(rp, v);
        break;
      case JournalRecordKind::kHeaderImage:
        restoreHeader(rp);
        break;
      case JournalRecordKind::kSlotImage:
        restoreSlot(rp, false);
        break;
      case JournalRecordKind::kSlotPart:
        restoreSlot(rp, true);
        break;
      case JournalRecordKind::kEndMark:
        return ReplayEnd::kEndMark;
      case JournalRecordKind::kDamaged:
        fail(dberr::kRecoveryFailed);
        break;
    }
    if (!statusOk()) break;
  }
  return statusNumber() == dberr::kShortRead ? ReplayEnd::kEndOfJournal : ReplayEnd::kFailed;
}

}  // namespace

namespace {

}  // namespace

std::uint64_t firstJournalRecordLength(const std::uint8_t* head, std::size_t got,
                                       std::uint32_t recordLength,
                                       std::span<const std::uint32_t> pageSizes) {
  if (got < 4) return 4;  // not even its kind and file number: cut
  const std::uint16_t first = getU16(head, 0);
  const std::uint16_t f = getU16(head, 2);
  const bool index = f >= 1 && f <= pageSizes.size();
  const std::uint32_t pageSize = index ? pageSizes[f - 1] : 0;
  switch (journalRecordKind(first)) {
    case JournalRecordKind::kPageImage:
      if (!index || pageSize < pageSizeFor(1)) return 0;
      return pageImageRecordSize(usedPageBytes(first, static_cast<int>((pageSize - 6) / 62 - 9)));
    case JournalRecordKind::kHeaderImage: return journal_record::kHeaderImageSize;
    case JournalRecordKind::kSlotImage:
      if (f == 0) return journal_record::kSlotImageHeaderSize + recordLength;
      return index ? journal_record::kSlotImageHeaderSize + pageSize : 0;
    case JournalRecordKind::kSlotPart:
      if (got < journal_record::kSlotPartHeaderSize) return journal_record::kSlotPartHeaderSize;
      return journal_record::kSlotPartHeaderSize + getU16(head, 10);
    default: return 0;
  }
}

namespace {

// The file ends inside its first record: nothing would be replayed.
bool holdsNoWholeRecord(const Database& db, DbFile& journal, std::uint64_t size) {
  std::uint8_t head[journal_record::kSlotPartHeaderSize] = {};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size - 1));
  readAt(journal, 1, want, head);
  if (!statusOk()) return false;
  std::array<std::uint32_t, kMaxIndexes> pageSizes{};
  for (int k = 1; k <= db.indexCount; ++k) pageSizes[static_cast<std::size_t>(k - 1)] = db.index(k).pageSize;
  const std::uint64_t length = firstJournalRecordLength(
      head, want, db.data.recordLength,
      std::span<const std::uint32_t>(pageSizes.data(), static_cast<std::size_t>(db.indexCount)));
  return length != 0 && size - 1 < length;
}

}  // namespace

JournalState examineJournal(Database& db, DbFile& journal, bool readOnly) {
  if (!statusOk()) return JournalState::kNeedsRecovery;
  std::uint64_t size = fileSize(journal);
  if (!statusOk()) return JournalState::kNeedsRecovery;
  JournalState state = JournalState::kNeedsRecovery;
  if (size <= 1) {
    state = JournalState::kEmpty;
  } else if (size == cleanJournalSize(db.indexCount)) {
    std::uint8_t v[2];
    readAt(journal, 1, 2, v);
    if (!statusOk()) return JournalState::kNeedsRecovery;
    if (journalRecordKind(getU16(v, 0)) == JournalRecordKind::kEndMark) {
      return JournalState::kClean;
    }
  }
  if (state == JournalState::kNeedsRecovery) {
    const bool nothing = holdsNoWholeRecord(db, journal, size);
    if (!statusOk()) return JournalState::kNeedsRecovery;
    if (nothing) state = JournalState::kEmpty;
  }
  // Readers and dry runs pass a journal with nothing to replay: it changes
  // nothing, and the next writing opening removes it.
  if (readOnly && state == JournalState::kNeedsRecovery) fail(dberr::kReadOnlyJournal);
  return state;
}

void beginJournaledOperation(Database& db) { db.touched.clear(); }

void journalPage(IndexPage& page) {
  if (!statusOk()) return;
  Database& db = ownerOf(page);
  if (!db.journaling()) return;
  int k = indexNumberOf(page);
  PageRef n = pageNumberOf(page);
  if (alreadyJournaled(db, k, n)) return;  // rule (1)
  const IndexDescriptor& ix = db.index(k);
  std::vector<std::uint8_t> rec(pageImageRecordSize(PageMemorySize));
  const std::size_t len = packPage(page, ix.keyLength, rec.data());
  encodePageImageRecord(rec.data(), len, k, n);
  append(db, rec.data(), pageImageRecordSize(len));
  if (!statusOk()) return;
  db.touched.pages.emplace_back(k, n);
  markPageJournaled(page);
}

namespace {

// The one writer of header image records: all of them in one append.
void appendHeaderRecords(Database& db, std::span<const HeaderImageRecord> records) {
  std::vector<std::uint8_t> bytes(records.size() * journal_record::kHeaderImageSize);
  for (std::size_t j = 0; j < records.size(); ++j) {
    encodeHeaderImageRecord(records[j], bytes.data() + j * journal_record::kHeaderImageSize);
  }
  append(db, bytes.data(), bytes.size());
}

// Rule (1): what the header of file f has in the journal so far.
void noteHeaderJournaled(Database& db, std::size_t f, const HeaderImage& first,
                         std::uint32_t firstRepair, std::uint32_t lastRepair,
                         std::uint32_t taken) {
  JournalTouches& t = db.touched;
  t.headers[f] = true;
  t.firstImage[f] = first;
  t.firstRepair[f] = firstRepair;
  t.lastRepair[f] = lastRepair;
  t.taken[f] = taken;
}

}  // namespace

void journalHeader(Database& db, int f, const HeaderImage& image, std::uint32_t chainRepair) {
  if (!statusOk() || !db.journaling()) return;
  if (f < 0 || f > db.indexCount) return fail(dberr::kDamagedFile);
  JournalTouches& t = db.touched;
  const auto i = static_cast<std::size_t>(f);
  const auto file = static_cast<std::uint16_t>(f);
  if (!t.headers[i]) {
    const HeaderImageRecord record{file, image, chainRepair};
    appendHeaderRecords(db, {&record, 1});
    if (!statusOk()) return;
    noteHeaderJournaled(db, i, image, chainRepair, chainRepair,
                        chainRepair == kNoChainRepair ? 0 : 1);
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
  HeaderImage step = t.firstImage[i];
  const std::size_t headAt = f == 0 ? data_header::kFreeRecordHead : index_header::kFreePageHead;
  const std::size_t countAt = f == 0 ? data_header::kFreeRecordCount : index_header::kFreePageCount;
  putU32(step.data(), headAt, t.lastRepair[i]);
  putU32(step.data(), countAt, getU32(step.data(), countAt) - t.taken[i]);
  // Both in one append: a replay must never end with the step alone.
  const HeaderImageRecord records[2] = {{file, step, chainRepair},
                                        {file, t.firstImage[i], t.firstRepair[i]}};
  appendHeaderRecords(db, records);
  if (!statusOk()) return;
  t.lastRepair[i] = chainRepair;
  ++t.taken[i];
}

void journalChainTakes(Database& db, int f, std::span<const HeaderImageRecord> records) {
  if (!statusOk() || !db.journaling() || records.empty()) return;
  const auto i = static_cast<std::size_t>(f);
  if (f < 0 || f > db.indexCount || db.touched.headers[i]) return fail(dberr::kDamagedFile);
  std::vector<HeaderImageRecord> latestFirst(records.rbegin(), records.rend());
  appendHeaderRecords(db, latestFirst);
  if (!statusOk()) return;
  noteHeaderJournaled(db, i, records.front().image, records.front().chainRepair,
                      records.back().chainRepair, static_cast<std::uint32_t>(records.size()));
}

void commitJournal(Database& db) { commitFile(db.journalFile); }

void truncateJournal(Database& db) {
  assert(modeAllows(db, EngineWrite::journalCut));
  writeAt(db.journalFile, 1, 0, nullptr);
  commitJournal(db);
}

void recoverDatabase(Database& db) {
  if (db.rules().files == FileAccess::read) return fail(dberr::kRecoveryReadOnly, true);
  ReplayEnd end = replay(db);
  if (end == ReplayEnd::kEndMark) {
    if (db.data.headerChanged || !db.journaling()) {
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
  if (!db.journaling()) return;
  if (statusOk()) {
    // Rule (3): while the images are still in the journal, a failed cut is
    // a failed operation. Once the cut is written, the change is complete
    // and committed; a failing flush of the cut alone does not undo it (a
    // crash before the flush leaves the state from before the operation).
    assert(modeAllows(db, EngineWrite::journalCut));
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
