// deleteRecord: a data record handed back to the data file's free chain.
//
// releaseSlot writes the chain link over the record's first four bytes. On a
// journaled database the operation is undoable in whole: before the link is
// written, the journal gets the header image from before the operation and,
// behind it in replay order, an image naming the record as chain head with
// the four bytes it held as the link to write back, so a replay restores the
// record's bytes and then the header.
#include "db/engine.h"
#include "db/frame.h"
#include "db/journal/journal.h"
#include "db/storage/pool.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

namespace {

void deleteRecordWork(Database& db, RecordRef n) {
  if (n == 0) return fail(dberr::kRecordZero);
  if (n > db.data.recordCount) return fail(dberr::kDamagedFile);
  setInUseMark(db);
  if (!statusOk()) return;
  beginJournaledOperation(db);
  if (db.journaling()) {
    std::uint8_t bytes[4];
    readAt(db.dataFile, slotOffset(db, 0, n), 4, bytes);
    if (!statusOk()) return;
    DataHeader before = dataHeaderOf(db);
    DataHeader named = before;
    named.freeRecordHead = n;
    ++named.freeRecordCount;
    const HeaderImageRecord records[2] = {{0, imageOf(before), kNoChainRepair},
                                          {0, imageOf(named), getU32(bytes, 0)}};
    journalChainTakes(db, 0, records);
    if (!statusOk()) return;
    commitJournal(db);  // write-ahead: the images are on disk before the link
    if (!statusOk()) return;
  }
  releaseSlot(db, 0, n);
  if (!statusOk()) return;
  settleJournaledDataHeader(db);
}

}  // namespace

void deleteRecord(DatabaseHandle handle, RecordRef record) {
  Database* db = beginCall(handle);
  if (!db || refusedAfterFailedCommit(*db)) return;
  statusReset();
  deleteRecordWork(*db, record);
  finishJournaledOperation(*db, dberr::kDeleteRecordUndone);
  endCall(db);
}

}  // namespace wolbrin
