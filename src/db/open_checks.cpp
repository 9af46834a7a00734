/*
 * Compares the loaded descriptors with the file sizes and, for an opening that may write, follows
 * the free chains and then walks the index trees. Each stage runs only while the status is good.
 * The data file's chain comes before the trees because their walk needs the complete set of
 * deleted records. Damage found here sets kDamagedFile and leaves a German text behind
 * openDamage(), which openDatabase clears at its start.
 */
#include "db/open_checks.h"

#include <vector>

#include "db/btree/index_page.h"
#include "db/btree/reach_walk.h"
#include "db/storage/slots.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin {

namespace {

struct ChainView {
  std::uint32_t head;
  std::uint32_t count;
  // The highest slot number a link may name; the walk refuses 0 as well.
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
// free: where the chain's slots are noted, when given.
void walkFreeChain(Database& db, int f, SlotSet* free = nullptr) {
  const ChainView c = chainView(db, f);
  DbFile& file = f == 0 ? db.dataFile : db.indexFile;
  std::uint32_t p = c.head;
  for (std::uint32_t taken = 0; taken < c.count && statusOk(); ++taken) {
    // Tested before the read, so slotOffset only gets numbers from 1 to the mark. An end marker
    // here means the chain is shorter than its count.
    if (p == kEndOfChain || p == 0 || p > c.mark || (c.root != 0 && p == c.root)) {
      openDamage() = (f == 0 ? std::string("Datenfreikette") : "Index " + std::to_string(f) + ", Freikette") +
                     ": Glied " + std::to_string(taken + 1) + " zeigt auf " + std::to_string(p);
      return fail(dberr::kDamagedFile);
    }
    if (free) free->insert(p);
    std::uint8_t link[4];
    readAt(file, slotOffset(db, f, p), sizeof link, link);
    p = getU32(link, 0);
  }
  // With count 2, the chain 5, 3, end leaves p at the end marker; with count 1, p is still 3 and
  // the chain is too long. A count of 0 requires the head itself to be the end marker.
  if (statusOk() && p != kEndOfChain) {
    openDamage() = (f == 0 ? std::string("Datenfreikette") : "Index " + std::to_string(f) + ", Freikette") +
                   ": l\x84nger als " + std::to_string(c.count) + " Glieder";
    fail(dberr::kDamagedFile);
  }
}

}  // namespace

std::string& openDamage() {
  static std::string text;
  return text;
}

std::string& openJournalNotCreated() {
  static std::string name;
  return name;
}

void checkHeadersAgainstFiles(Database& db, bool mayWrite) {
  if (!statusOk()) return;
  const std::uint64_t dataSize = fileSize(db.dataFile);
  if (!statusOk()) return;
  if (!dataHeaderFits(dataHeaderOf(db), dataSize)) {
    openDamage() = "Dateikopf der Datendatei passt nicht zur Datei";
    return fail(dberr::kDamagedFile);
  }
  if (db.indexCount >= 1) {
    const std::uint64_t indexSize = fileSize(db.indexFile);
    if (!statusOk()) return;
    for (int k = 1; k <= db.indexCount; ++k) {
      if (!indexHeaderFits(indexHeaderOf(db, k), indexSize, db.blockSize, db.index(k).slotOffset)) {
        openDamage() = "Kopf von Index " + std::to_string(k) + " passt nicht zur Indexdatei";
        return fail(dberr::kDamagedFile);
      }
    }
  }
  // A dry run goes on from here too: openDatabase passes false only for modes whose changes are
  // refusedByHost.
  if (!mayWrite) return;
  SlotSet freeRecords;
  walkFreeChain(db, 0, &freeRecords);
  for (int k = 1; k <= db.indexCount && statusOk(); ++k) walkFreeChain(db, k);
  for (int k = 1; k <= db.indexCount && statusOk(); ++k) {
    std::string fault = findReachFault(db, k, freeRecords, db.namedBeyondFile);
    if (!statusOk()) return;
    if (!fault.empty()) {
      openDamage() = std::move(fault);
      return fail(dberr::kDamagedFile);
    }
  }
}

}  // namespace wolbrin
