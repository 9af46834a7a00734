#include "db/open_checks.h"

#include <vector>

#include "db/btree/index_page.h"
#include "db/storage/slots.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

namespace {

struct ChainView {
  std::uint32_t head;
  std::uint32_t count;
  std::uint32_t mark;
  PageRef root;  // 0 for the data file
};

ChainView chainView(const Database& db, int f) {
  if (f == 0) return {db.data.freeRecordHead, db.data.freeRecordCount, db.data.recordCount, 0};
  const IndexDescriptor& ix = db.index(f);
  return {ix.freePageHead, ix.freePageCount, ix.pageCount, ix.rootPage};
}

// Bounded by the count, so a loop costs no more than a sound chain: a chain
// that loops never reaches its end, and one that reaches it after exactly
// `count` links holds no slot twice.
void walkFreeChain(Database& db, int f) {
  const ChainView c = chainView(db, f);
  DbFile& file = f == 0 ? db.dataFile : db.indexFile;
  std::uint32_t p = c.head;
  for (std::uint32_t taken = 0; taken < c.count && statusOk(); ++taken) {
    if (p == kEndOfChain || p == 0 || p > c.mark || (c.root != 0 && p == c.root)) {
      return fail(dberr::kDamagedFile);
    }
    std::uint8_t link[4];
    readAt(file, slotOffset(db, f, p), sizeof link, link);
    p = getU32(link, 0);
  }
  if (statusOk() && p != kEndOfChain) fail(dberr::kDamagedFile);
}

// An entry naming a record above the count whose slot the data file holds:
// the count lost records the index still reaches, and the next addition
// would hand one of them out again. (An entry naming a slot beyond the file
// overwrites nothing when that number is handed out.) The root is a sample
// that costs one read; a root that is not a sound page is left to the key
// operations, which check every page they read.
void checkRootEntries(Database& db, int k, std::uint64_t dataSize) {
  const IndexDescriptor& ix = db.index(k);
  if (ix.rootPage == 0) return;
  std::vector<std::uint8_t> slot(ix.pageSize);
  readAt(db.indexFile, db.pageOffset(k, ix.rootPage), slot.size(), slot.data());
  if (!statusOk()) return;
  IndexPage root;
  unpackPage(slot.data(), slot.size(), ix.keyLength, root);
  const std::uint64_t recordsInFile = dataSize / db.data.recordLength;  // 0 included
  for (int i = 1; i <= root.itemCount; ++i) {
    const RecordRef r = root.item(i).recordRef;
    if (r > db.data.recordCount && r < recordsInFile) return fail(dberr::kDamagedFile);
  }
}

}  // namespace

void checkHeadersAgainstFiles(Database& db, bool mayWrite) {
  if (!statusOk()) return;
  const std::uint64_t dataSize = fileSize(db.dataFile);
  if (!statusOk()) return;
  if (!dataHeaderFits(dataHeaderOf(db), dataSize)) return fail(dberr::kDamagedFile);
  if (db.indexCount >= 1) {
    const std::uint64_t indexSize = fileSize(db.indexFile);
    if (!statusOk()) return;
    for (int k = 1; k <= db.indexCount; ++k) {
      if (!indexHeaderFits(indexHeaderOf(db, k), indexSize, db.blockSize, db.index(k).slotOffset)) {
        return fail(dberr::kDamagedFile);
      }
    }
  }
  if (!mayWrite) return;
  walkFreeChain(db, 0);
  for (int k = 1; k <= db.indexCount && statusOk(); ++k) {
    walkFreeChain(db, k);
    checkRootEntries(db, k, dataSize);
  }
}

}  // namespace wolbrin
