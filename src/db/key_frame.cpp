// The public key operations: the call frame around the index work functions,
// the mapping of their outcomes to error numbers, and the journal's ending of
// a change.
#include "db/frame.h"
#include "db/journal/journal.h"
#include "db/btree/key_ops.h"
#include "db/status.h"

namespace wolbrin {

namespace {

// The searches' own outcomes lie in the hundred numbers from 10200 on.
bool inSearchRange(std::uint16_t n) {
  return n == 0 || (n >= dberr::kKeyNotFound && n < dberr::kKeyNotFound + 100);
}

// A failure without a number becomes `number`.
void numberBareFailure(std::uint16_t number) {
  if (!statusOk() && statusNumber() == 0) fail(number, true);
}

}  // namespace

void clearKey(DatabaseHandle handle, int index) {
  Database* db = beginKeyCall(handle, index);
  if (!db) return;
  clearKeyWork(*db, index);
  endCall(db);
}

void nextKey(DatabaseHandle handle, int index, RecordRef& record, KeyString& key) {
  Database* db = beginKeyCall(handle, index);
  if (!db) return;
  nextKeyWork(*db, index, record, key);
  numberBareFailure(dberr::kEndOfIndex);
  endCall(db);
}

void findKey(DatabaseHandle handle, int index, RecordRef& record, const KeyString& key) {
  Database* db = beginKeyCall(handle, index);
  if (!db) return;
  findKeyWork(*db, index, record, key);
  if (!statusOk() && inSearchRange(statusNumber())) fail(dberr::kKeyNotFound, true);
  endCall(db);
}

void searchKey(DatabaseHandle handle, int index, RecordRef& record, KeyString& key) {
  Database* db = beginKeyCall(handle, index);
  if (!db) return;
  searchKeyWork(*db, index, record, key);
  if (!statusOk() && inSearchRange(statusNumber())) fail(dberr::kNoKeyAtOrAfter, true);
  endCall(db);
}

void addKey(DatabaseHandle handle, int index, RecordRef record, const KeyString& key) {
  Database* db = beginKeyCall(handle, index);
  if (!db || refusedAfterFailedCommit(*db)) return;
  if (key.length() > db->index(index).keyLength) {
    fail(dberr::kKeyTooLong);
  } else {
    beginJournaledOperation(*db);
    addKeyWork(*db, index, record, key);
    finishJournaledOperation(*db, dberr::kAddKeyUndone);
    numberBareFailure(dberr::kEntryPresent);
  }
  endCall(db);
}

void deleteKey(DatabaseHandle handle, int index, RecordRef record, const KeyString& key) {
  Database* db = beginKeyCall(handle, index);
  if (!db || refusedAfterFailedCommit(*db)) return;
  beginJournaledOperation(*db);
  deleteKeyWork(*db, index, record, key);
  finishJournaledOperation(*db, dberr::kDeleteKeyUndone);
  numberBareFailure(dberr::kDeleteNotFound);
  endCall(db);
}

}  // namespace wolbrin
