#include "db/btree/page_reservation.h"

#include <algorithm>

#include "db/storage/db_file.h"
#include "db/journal/journal.h"
#include "db/storage/pool.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

bool reservePages(Database& db, int k, std::span<const PageRef> wayDown, int needed) {
  IndexDescriptor& ix = db.index(k);
  PageRef head = ix.freePageHead;
  std::uint32_t left = ix.freePageCount;
  // The links to be taken: each a counted page off the tree's path, none
  // twice (a loop would hand one page out twice), the walk bounded by the
  // chain's count.
  std::array<PageRef, kCursorLevels + 1> seen{};
  int taken = 0;
  for (; taken < needed && head != kEndOfChain; ++taken) {
    const auto upTo = seen.begin() + taken;
    if (head == 0 || head > ix.pageCount || left == 0 ||
        std::find(wayDown.begin(), wayDown.end(), head) != wayDown.end() ||
        taken >= static_cast<int>(seen.size()) || std::find(seen.begin(), upTo, head) != upTo) {
      fail(dberr::kDamagedFile);
      return false;
    }
    seen[static_cast<std::size_t>(taken)] = head;
    std::uint8_t link[4];
    readAt(db.indexFile, db.pageOffset(k, head), 4, link);
    if (!statusOk()) return false;
    head = getU32(link, 0);
    --left;
  }
  // The counts are compared as signed 32-bit values where the file grows.
  const auto grown = static_cast<std::uint32_t>(needed - taken);
  if (grown > 0 && ix.pageCount > 0x7FFFFFFE - grown) {
    fail(dberr::kDamagedFile);
    return false;
  }
  for (std::uint32_t j = 1; j <= grown; ++j) {
    if (static_cast<std::uint64_t>(ix.pageCount) + j <= db.blockCount) continue;
    zeroFill(db.indexFile, static_cast<std::uint64_t>(db.blockCount + 1) * db.blockSize,
             db.blockSize);
    if (!statusOk()) return false;
    ++db.blockCount;
  }
  return true;
}

// A page added above the high-water mark is taken back by lowering the mark
// again. Each page taken from the free chain gets its own header image, so
// that a replay mends every link the new pages overwrite, not only the
// first.
bool handOutAhead(Database& db, int k, const HeaderImage& before, int needed,
                  ReservedPages& reserved) {
  if (needed > kMaxReservedPages) return true;
  IndexDescriptor& ix = db.index(k);
  const IndexDescriptor was = ix;
  std::array<HeaderImage, kMaxReservedPages> images{};
  std::array<std::uint32_t, kMaxReservedPages> links{};
  int fromChain = 0;
  for (int j = 0; j < needed; ++j) {
    images[static_cast<std::size_t>(j)] = indexHeaderImage(db, k);
    PageRef number = 0;
    if (newPage(db, k, number)) {
      reserved.pages[static_cast<std::size_t>(reserved.count++)] = number;
      if (ix.lastFromFreeList) links[static_cast<std::size_t>(fromChain++)] = ix.freePageHead;
      continue;
    }
    const DbStatus failure = dbStatus();
    statusReset();
    for (int u = reserved.count - 1; u >= 0; --u) {
      IndexPage* page = fetchPage(db, k, reserved.pages[static_cast<std::size_t>(u)]);
      if (page) freePage(*page);
    }
    ix.freePageHead = was.freePageHead;
    ix.freePageCount = was.freePageCount;
    ix.pageCount = was.pageCount;
    ix.lastFromFreeList = was.lastFromFreeList;
    ix.headerChanged = was.headerChanged;
    engineStatus() = failure;
    return false;
  }
  if (needed == 0 || !db.journaling()) return true;
  if (fromChain == 0) {
    journalHeader(db, k, before, kNoChainRepair);
    return statusOk();
  }
  // A page taken from the chain is written without a before-image of its
  // own; its link must be in the journal on disk before that can happen.
  if (fromChain == 1) {
    journalHeader(db, k, before, links[0]);
    if (statusOk()) commitJournal(db);
    return statusOk();
  }
  // One append for all images: a journal that holds only some of them would
  // replay to a header from the middle of the operation.
  std::array<HeaderImageRecord, kMaxReservedPages> records{};
  for (int j = 0; j < fromChain; ++j) {
    const auto u = static_cast<std::size_t>(j);
    records[u] = HeaderImageRecord{static_cast<std::uint16_t>(k), images[u], links[u]};
  }
  journalChainTakes(db, k, std::span(records.data(), static_cast<std::size_t>(fromChain)));
  if (!statusOk()) return false;
  commitJournal(db);
  return statusOk();
}

bool touchReserved(Database& db, int k, const ReservedPages& reserved) {
  for (int u = reserved.next; u < reserved.count; ++u) {
    if (!fetchPage(db, k, reserved.pages[static_cast<std::size_t>(u)])) return false;
  }
  return true;
}

IndexPage* takeNewPage(Database& db, int k, const HeaderImage& before, ReservedPages& reserved,
                       PageRef& number) {
  if (reserved.next < reserved.count) {
    number = reserved.pages[static_cast<std::size_t>(reserved.next++)];
    return fetchPage(db, k, number);
  }
  IndexPage* q = newPage(db, k, number);
  if (!q) return nullptr;
  const IndexDescriptor& ix = db.index(k);
  journalHeader(db, k, before, ix.lastFromFreeList ? ix.freePageHead : kNoChainRepair);
  return statusOk() ? q : nullptr;
}

}  // namespace wolbrin
