// Key deletion (deleteKey's work).
//
// Entries leave the tree from a leaf; an entry of an inner page is replaced
// by the greatest entry of its left subtree. A page left with 30 items
// borrows from its neighbour through the parent, or is merged with a
// neighbour of 31 into one full page; an emptied root gives way to its only
// child.
//
// The deletion first walks the tree without changing it: the way down, and
// each neighbour a page left underfull will turn to, are read and checked,
// so that a damaged index fails before anything changes. Pages that leave
// the tree go onto the free chain only after the tree itself is complete
// (and, when journaling, after the journal holding their before-images has
// been committed), in the order in which they left it; the chain and the
// page numbers are the same as when each is freed at once.
//
// Without a journal, the deletion keeps its own before-images of the pages
// it changes and of the index header; a request that fails once the tree
// has begun to change (a page read or an evicted page's write-back on the
// way up, or the link written when a freed page goes onto the chain) puts
// them back, so that no page is left neither in the tree nor free. A
// successful deletion writes the same bytes as without them.
#include <algorithm>
#include <array>
#include <vector>

#include "db/storage/db_file.h"
#include "db/journal/journal.h"
#include "db/btree/key_ops.h"
#include "db/storage/pool.h"
#include "db/btree/search.h"
#include "db/status.h"

namespace wolbrin {

namespace {

struct Level {
  PageRef page = 0;
  int i = 0;  // the child taken to the level below: childAfter(i)
};

struct BeforeImage {
  PageRef number = 0;
  IndexPage page;
};

struct Deletion {
  Database& db;
  int k;
  IndexDescriptor& ix;
  const KeyString& key;
  RecordRef ref;
  std::array<Level, kCursorLevels> path{};
  int depth = 0;
  int foundLevel = -1;  // level of the page holding the entry
  int foundItem = 0;
  std::vector<PageRef> toFree;
  std::vector<BeforeImage> before;  // without a journal: each changed page as it was
};

// Journals the page, or without a journal keeps its first image.
void notePage(Deletion& d, IndexPage& page) {
  if (d.db.journaling()) {
    journalPage(page);
    return;
  }
  const PageRef n = pageNumberOf(page);
  auto same = [n](const BeforeImage& b) { return b.number == n; };
  if (std::any_of(d.before.begin(), d.before.end(), same)) return;
  if (d.before.empty()) d.before.reserve(4);
  d.before.push_back({n, page});
}

bool inPool(const Database& db, int k, PageRef n) {
  for (const PoolEntry& e : poolContents()) {
    if (e.owner == &db && e.index == k && e.page == n) return true;
  }
  return false;
}

// Puts the pages and the header back as they were before the deletion: a
// page still held in the pool gets its image there (written back with the
// others), any other is written at once; a freed page whose link went out
// thus gets its bytes back. The failure stays the one that happened.
void undoWithoutJournal(Deletion& d, const IndexDescriptor& was) {
  const DbStatus failure = dbStatus();
  statusReset();
  // A request failing here too does not stop the others being put back.
  std::vector<std::uint8_t> bytes(PageMemorySize);
  for (const BeforeImage& b : d.before) {
    statusReset();
    IndexPage* page = inPool(d.db, d.k, b.number) ? fetchPage(d.db, d.k, b.number) : nullptr;
    if (page) {
      *page = b.page;
      markPageChanged(*page);
      continue;
    }
    const std::size_t used = packPage(b.page, d.ix.keyLength, bytes.data());
    writeAt(d.db.indexFile, d.db.pageOffset(d.k, b.number), used, bytes.data());
  }
  statusReset();
  d.ix.rootPage = was.rootPage;
  d.ix.entryCount = was.entryCount;
  d.ix.freePageHead = was.freePageHead;
  d.ix.freePageCount = was.freePageCount;
  d.ix.headerChanged = was.headerChanged;
  engineStatus() = failure;
}

IndexPage* fetchLevel(Deletion& d, int j) {
  return fetchTreePage(d.db, d.k, d.path[static_cast<std::size_t>(j)].page);
}

// The way down to the leaf the entry leaves from. Returns false when the
// entry is absent (failure without number) or on an error.
bool findWay(Deletion& d) {
  PageRef p = d.ix.rootPage;
  bool leafSeen = false;
  while (p != 0) {
    if (d.depth >= kCursorLevels || onPath(d.path, d.depth, p)) return failDamaged() != nullptr;
    IndexPage* page = fetchTreePage(d.db, d.k, p);
    if (!page) return false;
    if (d.depth > 0 && page->itemCount < MinItemsPerPage) return failDamaged() != nullptr;
    leafSeen = page->isLeaf();
    int i = 0;
    if (d.foundLevel >= 0) {
      i = page->itemCount;  // rightmost way to the predecessor
    } else {
      PageSearch s = searchPage(*page, d.key, d.ref, d.ix.allowDuplicates != 0);
      i = s.r;
      if (s.found) {
        d.foundLevel = d.depth;
        d.foundItem = s.m;
      }
    }
    d.path[static_cast<std::size_t>(d.depth++)] = Level{p, i};
    p = leafSeen ? 0 : page->childAfter(i);
  }
  if (d.foundLevel < 0) {
    failWithoutNumber();
    return false;
  }
  return true;
}

IndexPage* fetchNeighbour(Deletion& d, PageRef s, bool leaf) {
  if (onPath(d.path, d.depth, s)) return failDamaged();
  IndexPage* page = fetchTreePage(d.db, d.k, s);
  if (!page) return nullptr;
  if (page->isLeaf() != leaf || page->itemCount < MinItemsPerPage) return failDamaged();
  return page;
}

// Reads and checks every neighbour the deletion will borrow from or merge
// with, before anything changes.
bool checkNeighbours(Deletion& d) {
  IndexPage* leaf = fetchLevel(d, d.depth - 1);
  if (!leaf) return false;
  const bool leafIsLeaf = leaf->isLeaf();
  bool underfull = leaf->itemCount - 1 < MinItemsPerPage;
  for (int j = d.depth - 2; j >= 0 && underfull; --j) {
    IndexPage* parent = fetchLevel(d, j);
    if (!parent) return false;
    const int parentCount = parent->itemCount;
    bool right = false;
    const PageRef s = neighbourOf(*parent, d.path[static_cast<std::size_t>(j)].i, right);
    // Pages one level below j are leaves exactly when j is the level above the leaf.
    IndexPage* sib = fetchNeighbour(d, s, leafIsLeaf && j == d.depth - 2);
    if (!sib) return false;
    const int give = (sib->itemCount - 30) / 2;
    underfull = give == 0 && parentCount - 1 < MinItemsPerPage;
  }
  return true;
}

void noteAll(Deletion& d, IndexPage* a, IndexPage* b, IndexPage* c) {
  notePage(d, *a);
  notePage(d, *b);
  notePage(d, *c);
}

// Page u, child i of parent pp, holds 30 items. Returns the underfull flag.
bool rebalance(Deletion& d, PageRef ppNum, int i, PageRef uNum) {
  IndexPage* pp = fetchTreePage(d.db, d.k, ppNum);
  if (!pp) return false;
  IndexPage* u = fetchTreePage(d.db, d.k, uNum);
  if (!u) return false;
  if (u->itemCount != MinItemsPerPage - 1) return failDamaged() != nullptr;
  bool underfull = false;
  if (i < pp->itemCount) {
    const PageRef bNum = pp->item(i + 1).child;
    IndexPage* b = fetchNeighbour(d, bNum, u->isLeaf());
    if (!b) return false;
    noteAll(d, pp, u, b);
    if (!statusOk()) return false;
    const int give = (b->itemCount - 30) / 2;
    IndexItem t = pp->item(i + 1);
    t.child = b->firstChild;
    u->item(31) = t;
    if (give > 0) {
      for (int a = 1; a <= give - 1; ++a) u->item(31 + a) = b->item(a);
      IndexItem sep = b->item(give);
      b->firstChild = sep.child;
      sep.child = bNum;
      pp->item(i + 1) = sep;
      for (int a = give + 1; a <= b->itemCount; ++a) b->item(a - give) = b->item(a);
      b->itemCount = static_cast<std::uint16_t>(b->itemCount - give);
      u->itemCount = static_cast<std::uint16_t>(30 + give);
      markPageChanged(*b);
    } else {
      for (int a = 1; a <= 31; ++a) u->item(31 + a) = b->item(a);
      for (int a = i + 2; a <= pp->itemCount; ++a) pp->item(a - 1) = pp->item(a);
      u->itemCount = MaxItemsPerPage;
      pp->itemCount -= 1;
      d.toFree.push_back(bNum);
      underfull = pp->itemCount < MinItemsPerPage;
    }
    markPageChanged(*u);
  } else {
    const PageRef aNum = pp->childAfter(i - 1);
    IndexPage* a = fetchNeighbour(d, aNum, u->isLeaf());
    if (!a) return false;
    noteAll(d, pp, u, a);
    if (!statusOk()) return false;
    const int ac = a->itemCount;
    const int give = (ac - 30) / 2;
    IndexItem t = pp->item(i);
    if (give > 0) {
      for (int x = 30; x >= 1; --x) u->item(x + give) = u->item(x);
      t.child = u->firstChild;
      u->item(give) = t;
      for (int x = 1; x <= give - 1; ++x) u->item(x) = a->item(ac - give + 1 + x);
      IndexItem sep = a->item(ac - give + 1);
      u->firstChild = sep.child;
      sep.child = uNum;
      pp->item(i) = sep;
      a->itemCount = static_cast<std::uint16_t>(ac - give);
      u->itemCount = static_cast<std::uint16_t>(30 + give);
      markPageChanged(*u);
    } else {
      t.child = u->firstChild;
      a->item(32) = t;
      for (int x = 1; x <= 30; ++x) a->item(32 + x) = u->item(x);
      a->itemCount = MaxItemsPerPage;
      pp->itemCount -= 1;
      d.toFree.push_back(uNum);
      underfull = pp->itemCount < MinItemsPerPage;
    }
    markPageChanged(*a);
  }
  markPageChanged(*pp);
  return underfull;
}

// Takes the entry out of its leaf (or moves the predecessor into its place)
// and rebalances from the leaf up. Returns the underfull flag of the root.
bool removeEntry(Deletion& d) {
  const int leafLevel = d.depth - 1;
  IndexPage* leaf = fetchLevel(d, leafLevel);
  if (!leaf) return false;
  if (d.foundLevel == leafLevel) {
    notePage(d, *leaf);
    if (!statusOk()) return false;
    const int m = d.foundItem;
    for (int a = m + 1; a <= leaf->itemCount; ++a) leaf->item(a - 1) = leaf->item(a);
    leaf->itemCount -= 1;
    markPageChanged(*leaf);
  } else {
    IndexPage* p = fetchLevel(d, d.foundLevel);
    if (!p) return false;
    leaf = fetchLevel(d, leafLevel);
    if (!leaf) return false;
    notePage(d, *p);
    notePage(d, *leaf);
    if (!statusOk()) return false;
    IndexItem moved = leaf->item(leaf->itemCount);
    moved.child = p->item(d.foundItem).child;
    p->item(d.foundItem) = moved;
    leaf->itemCount -= 1;
    markPageChanged(*p);
    markPageChanged(*leaf);
  }
  bool underfull = leaf->itemCount < MinItemsPerPage;
  for (int j = leafLevel - 1; j >= 0 && underfull; --j) {
    const Level& up = d.path[static_cast<std::size_t>(j)];
    underfull = rebalance(d, up.page, up.i, d.path[static_cast<std::size_t>(j + 1)].page);
    if (!statusOk()) return false;
  }
  return underfull;
}

// The tree's change, the header's and the freeing of the pages that left it.
void changeTree(Deletion& d) {
  Database& db = d.db;
  const bool underfull = removeEntry(d);
  if (!statusOk()) return;
  if (underfull) {
    IndexPage* root = fetchPage(db, d.k, d.ix.rootPage);
    if (!root) return;
    if (root->itemCount == 0) {
      notePage(d, *root);
      if (!statusOk()) return;
      d.toFree.push_back(d.ix.rootPage);
      d.ix.rootPage = root->firstChild;
      d.ix.headerChanged = true;
    }
  }
  if (db.journaling()) {
    commitJournal(db);
    if (!statusOk()) return;
    clearJournaledMarks();
  }
  d.ix.entryCount -= 1;
  d.ix.headerChanged = true;
  for (PageRef n : d.toFree) {
    IndexPage* page = fetchPage(db, d.k, n);
    if (!page) return;
    freePage(*page);
    if (!statusOk()) return;
  }
}

}  // namespace

void deleteKeyWork(Database& db, int index, RecordRef record, const KeyString& key) {
  setInUseMark(db);
  if (!statusOk()) return;
  Deletion d{db, index, db.index(index), key, record, {}, 0, -1, 0, {}, {}};
  d.ix.cursorValid = false;
  if (!findWay(d) || !checkNeighbours(d)) return;
  // Nothing has changed so far; an absent entry leaves the journal empty.
  if (db.journaling()) {
    beginJournaledOperation(db);
    journalHeader(db, index, indexHeaderImage(db, index), kNoChainRepair);
    if (!statusOk()) return;
  }
  const IndexDescriptor was = d.ix;
  changeTree(d);
  if (!statusOk()) {
    // With a journal, the call's frame undoes the deletion from it.
    if (!db.journaling()) undoWithoutJournal(d, was);
    return;
  }
  if (db.journaling()) {
    flushDatabase(db, false);
    if (!statusOk()) return;
    commitFile(db.indexFile);
  }
}

}  // namespace wolbrin
