#include "db/btree/reach_walk.h"

#include <vector>

#include "db/btree/index_page.h"
#include "db/status.h"

namespace wolbrin {

namespace {

std::string str(std::uint64_t v) { return std::to_string(v); }

class ReachWalk {
 public:
  ReachWalk(Database& db, int k, const SlotSet& freeRecords, SlotSet& beyondFile)
      : db_(db), k_(k), ix_(db.index(k)), free_(freeRecords), beyond_(beyondFile),
        recordsInFile_(fileSize(db.dataFile) / db.data.recordLength) {}

  std::string run() {
    if (ix_.rootPage != 0) visit(ix_.rootPage, 1);
    if (fault_.empty() && statusOk() && !structureDamaged_ && entries_ != ix_.entryCount) {
      // Code page 437: 0x84 ä.
      fault_ = where() + str(entries_) + " Eintr\x84ge im Baum, im Kopf " + str(ix_.entryCount);
    }
    return fault_;
  }

 private:
  Database& db_;
  int k_;
  const IndexDescriptor& ix_;
  const SlotSet& free_;
  SlotSet& beyond_;
  std::uint64_t recordsInFile_;  // record 0 included
  SlotSet pages_;
  std::uint64_t entries_ = 0;
  bool structureDamaged_ = false;
  std::string fault_;
  std::vector<std::uint8_t> slot_;  // the page being read; unpacked before the walk goes deeper

  std::string where() const { return "Index " + std::to_string(k_) + ": "; }
  std::string at(PageRef p) const { return "Index " + std::to_string(k_) + ", Seite " + str(p) + ": "; }
  bool stopped() const { return !fault_.empty() || !statusOk(); }

  void checkEntry(PageRef p, const IndexItem& it) {
    const RecordRef r = it.recordRef;
    // Made only for a fault: the walk meets every entry of the tree.
    auto entry = [&] { return at(p) + "Eintrag \"" + it.key.str() + "\" nennt Satz " + str(r); };
    if (r > db_.data.recordCount && r >= recordsInFile_) {
      beyond_.insert(r);  // overwrites nothing, unless an addition takes it
    } else if (r == 0 || r > db_.data.recordCount) {
      fault_ = entry() + ", die Satzzahl ist " + str(db_.data.recordCount);
    } else if (free_.contains(r)) {
      fault_ = entry() + ", einen freien Satz";
    }
  }

  // A page that is no sound page of this tree (a number outside the file, a
  // page reached twice, bytes that are no page, a tree deeper than 8 levels)
  // is left to the key operations, which refuse it when they reach it; the
  // walk then cannot count the entries beneath it.
  void visit(PageRef p, int depth) {
    if (depth > kCursorLevels || p == 0 || p > ix_.pageCount || pages_.contains(p)) {
      structureDamaged_ = true;
      return;
    }
    pages_.insert(p);
    slot_.resize(ix_.pageSize);
    std::vector<std::uint8_t>& slot = slot_;
    readAt(db_.indexFile, db_.pageOffset(k_, p), slot.size(), slot.data());
    if (!statusOk()) return;
    IndexPage page;
    const PageDamage damage = unpackPage(slot.data(), slot.size(), ix_.keyLength, page);
    if (damage.any() || page.itemCount == 0) {
      structureDamaged_ = true;
      return;
    }
    const bool leaf = page.isLeaf();
    for (int i = 1; i <= page.itemCount && !stopped(); ++i) {
      if ((page.item(i).child == 0) != leaf) structureDamaged_ = true;
      ++entries_;
      checkEntry(p, page.item(i));
    }
    if (leaf) return;
    visit(page.firstChild, depth + 1);
    for (int i = 1; i <= page.itemCount && !stopped(); ++i) {
      if (page.item(i).child != 0) visit(page.item(i).child, depth + 1);
    }
  }
};

}  // namespace

std::string findReachFault(Database& db, int k, const SlotSet& freeRecords, SlotSet& beyondFile) {
  return ReachWalk(db, k, freeRecords, beyondFile).run();
}

}  // namespace wolbrin
