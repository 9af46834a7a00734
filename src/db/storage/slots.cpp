// Slot allocation.
//
// Rules the chains keep:
//  (1) Only a counted slot (1 to the high-water mark) is taken from a chain,
//      and only while the chain's count is not 0.
//  (2) A slot is taken only when its link goes on with a chain as long as
//      the count says: the last one ends it, every other one names another
//      counted slot. A head at a record or a tree page in use, whose first
//      bytes are no link, fails here before anything changes.
//  (3) A slot goes onto a chain only when it is counted and not its head
//      already, so no release makes a chain loop on itself.
//  (4) The high-water mark stays below 0x7FFFFFFF: the counts are compared
//      as signed 32-bit values where the index file grows.
//  (5) A new record number is never one that an index entry names: the
//      opening notes the numbers above the count that entries name
//      (open_checks.h), and the mark does not pass one of them.
// Anything else is a damaged file (10470).
#include "db/storage/slots.h"

#include <cassert>

#include "db/storage/db_file.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

std::uint64_t slotOffset(const Database& db, int f, std::uint32_t n) {
  if (f == 0) return static_cast<std::uint64_t>(n) * db.data.recordLength;
  return db.pageOffset(f, n);
}

namespace {

struct Chain {
  std::uint32_t& head;
  std::uint32_t& count;
  std::uint32_t& mark;
  bool& headerChanged;
  bool& lastFromFreeList;
};

Chain chainOf(Database& db, int f) {
  if (f == 0) {
    DataDescriptor& d = db.data;
    return {d.freeRecordHead, d.freeRecordCount, d.recordCount, d.headerChanged,
            d.lastFromFreeList};
  }
  IndexDescriptor& x = db.index(f);
  return {x.freePageHead, x.freePageCount, x.pageCount, x.headerChanged, x.lastFromFreeList};
}

}  // namespace

std::uint32_t allocateSlot(Database& db, int f) {
  if (!statusOk()) return 0;
  if (f < 0 || f > db.indexCount) {
    fail(dberr::kDamagedFile);
    return 0;
  }
  Chain c = chainOf(db, f);
  c.headerChanged = true;
  if (f == 0) db.freeRecords.reset();
  if (c.head == kEndOfChain) {
    if (c.mark >= 0x7FFFFFFF || (f == 0 && db.namedBeyondFile.contains(c.mark + 1))) {  // rules (4), (5)
      fail(dberr::kDamagedFile);
      return 0;
    }
    c.lastFromFreeList = false;
    std::uint32_t n = ++c.mark;
    if (f >= 1 && static_cast<std::int32_t>(n) > static_cast<std::int32_t>(db.blockCount)) {
      zeroFill(db.indexFile, static_cast<std::uint64_t>(db.blockCount + 1) * db.blockSize,
               db.blockSize);
      if (!statusOk()) {
        --c.mark;
        return 0;
      }
      ++db.blockCount;
    }
    return n;
  }
  std::uint32_t n = c.head;
  if (n == 0 || n > c.mark || c.count == 0) {  // rule (1)
    fail(dberr::kDamagedFile);
    return 0;
  }
  std::uint8_t link[4];
  readAt(f == 0 ? db.dataFile : db.indexFile, slotOffset(db, f, n), 4, link);
  if (!statusOk()) return 0;
  const std::uint32_t next = getU32(link, 0);
  // Rule (2): the link must go on with a chain as long as the count says;
  // else the slot is no free one (a record or a tree page in use).
  const bool chainEnds = c.count == 1;
  if (chainEnds != (next == kEndOfChain) ||
      (!chainEnds && (next == 0 || next > c.mark || next == n))) {
    fail(dberr::kDamagedFile);
    return 0;
  }
  c.head = next;
  c.lastFromFreeList = true;
  --c.count;
  return n;
}

void releaseSlot(Database& db, int f, std::uint32_t n) {
  if (!statusOk()) return;
  if (f < 0 || f > db.indexCount) {
    fail(dberr::kDamagedFile);
    return;
  }
  Chain c = chainOf(db, f);
  if (n == 0 || n > c.mark || n == c.head) {  // rule (3)
    fail(dberr::kDamagedFile);
    return;
  }
  assert(modeAllows(db, f == 0 ? EngineWrite::record : EngineWrite::pageOrHeader));
  c.headerChanged = true;
  if (f == 0) db.freeRecords.reset();
  std::uint8_t link[4];
  putU32(link, 0, c.head);
  writeAt(f == 0 ? db.dataFile : db.indexFile, slotOffset(db, f, n), 4, link);
  if (!statusOk()) return;
  c.head = n;
  ++c.count;
}

}  // namespace wolbrin
