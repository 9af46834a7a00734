// What a reader asks to tell a whole walk of an index from a damaged one.
#include "db/frame.h"
#include "db/status.h"
#include "db/storage/slots.h"
#include "encoding/bytes.h"

namespace wolbrin {

namespace {

// The chain of deleted records, followed as far as its count says; 10470
// where a link leaves the counted records, loops or runs on.
std::unique_ptr<SlotSet> followRecordChain(Database& db) {
  auto set = std::make_unique<SlotSet>();
  std::uint32_t p = db.data.freeRecordHead;
  for (std::uint32_t taken = 0; taken < db.data.freeRecordCount; ++taken) {
    if (p == kEndOfChain || p == 0 || p > db.data.recordCount || set->contains(p)) {
      fail(dberr::kDamagedFile);
      return nullptr;
    }
    set->insert(p);
    std::uint8_t link[4];
    readAt(db.dataFile, slotOffset(db, 0, p), sizeof link, link);
    if (!statusOk()) return nullptr;
    p = getU32(link, 0);
  }
  if (p != kEndOfChain) {
    fail(dberr::kDamagedFile);
    return nullptr;
  }
  return set;
}

}  // namespace

int indexCount(DatabaseHandle handle) {
  Database* db = databaseFor(handle);
  return db ? db->indexCount : -1;
}

std::uint32_t entryCount(DatabaseHandle handle, int index) {
  Database* db = databaseFor(handle);
  if (!db || index < 1 || index > db->indexCount) return 0;
  return db->index(index).entryCount;
}

bool recordInUse(DatabaseHandle handle, RecordRef record) {
  Database* db = beginCall(handle);
  if (!db) return false;
  if (record == 0 || record > db->data.recordCount) return false;
  if (!db->freeRecords) db->freeRecords = followRecordChain(*db);
  const bool inUse = db->freeRecords && !db->freeRecords->contains(record);
  endCall(db);
  return inUse && statusOk();
}

}  // namespace wolbrin
