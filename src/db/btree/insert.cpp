// Key insertion (addKey's work).
//
// The tree grows at the leaves. A full page first passes items to a
// neighbour through its parent and is split only when that neighbour is full
// too or when it is the root. New pages are handed out in the order the
// splits happen, from the leaf up, the new root last.
//
// Before any page changes, the insertion works out how many new pages it
// will need and has them handed out (page_reservation.h): a full disk or a broken
// free chain therefore fails the insertion while the tree is still as it
// was, also without a journal.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "db/storage/db_file.h"
#include "db/journal/journal.h"
#include "db/btree/key_ops.h"
#include "db/btree/page_reservation.h"
#include "db/storage/pool.h"
#include "db/btree/search.h"
#include "db/status.h"

namespace wolbrin {

namespace {

struct Level {
  PageRef page = 0;
  int r = 0;  // items of the page before the new entry; the child taken is childAfter(r)
};

struct Insertion {
  Database& db;
  int k;
  IndexDescriptor& ix;
  const KeyString& key;
  RecordRef ref;
  HeaderImage headerImage{};
  std::array<Level, kCursorLevels> path{};
  int depth = 0;
  IndexItem pending;
  ReservedPages reserved;
};

// The pages of the way down, root first.
std::array<PageRef, kCursorLevels> wayDown(const Insertion& in) {
  std::array<PageRef, kCursorLevels> pages{};
  for (int j = 0; j < in.depth; ++j) {
    pages[static_cast<std::size_t>(j)] = in.path[static_cast<std::size_t>(j)].page;
  }
  return pages;
}

// Walks from the root to the leaf. Returns false when the entry is present
// (failure without number) or on an error.
bool descend(Insertion& in) {
  PageRef p = in.ix.rootPage;
  while (p != 0) {
    if (in.depth >= kCursorLevels || onPath(in.path, in.depth, p)) return failDamaged() != nullptr;
    IndexPage* page = fetchTreePage(in.db, in.k, p);
    if (!page) return false;
    PageSearch s = searchPage(*page, in.key, in.ref, in.ix.allowDuplicates != 0);
    if (s.found) {
      failWithoutNumber();
      return false;
    }
    in.path[static_cast<std::size_t>(in.depth++)] = Level{p, s.r};
    p = page->childAfter(s.r);
  }
  return true;
}

// Reads a sibling page and checks it against the page it neighbours.
IndexPage* fetchSibling(Insertion& in, PageRef s, const IndexPage& beside, PageRef besidePage) {
  if (s == besidePage || onPath(in.path, in.depth, s)) return failDamaged();
  IndexPage* sp = fetchTreePage(in.db, in.k, s);
  if (!sp) return nullptr;
  if (sp->isLeaf() != beside.isLeaf()) return failDamaged();
  return sp;
}

// How many new pages the insertion will take, found by reading the pages it
// will work on without changing them.
bool pagesNeeded(Insertion& in, int& needed) {
  needed = 0;
  if (in.depth == 0) {
    needed = 1;
    return true;
  }
  for (int j = in.depth - 1; j >= 0; --j) {
    const Level& lv = in.path[static_cast<std::size_t>(j)];
    IndexPage* page = fetchTreePage(in.db, in.k, lv.page);
    if (!page) return false;
    if (page->itemCount < MaxItemsPerPage) return true;
    if (j == 0) {
      needed += 2;  // the split root and the new root
      return true;
    }
    const Level& up = in.path[static_cast<std::size_t>(j - 1)];
    IndexPage* parent = fetchTreePage(in.db, in.k, up.page);
    if (!parent) return false;
    bool right = false;
    PageRef s = neighbourOf(*parent, up.r, right);
    page = fetchTreePage(in.db, in.k, lv.page);
    if (!page) return false;
    IndexPage* sp = fetchSibling(in, s, *page, lv.page);
    if (!sp) return false;
    if (sp->itemCount < MaxItemsPerPage) return true;
    needed += 1;
  }
  return true;
}

// The 63 items of a full page with x inserted after item r.
std::array<IndexItem, MaxItemsPerPage + 1> withInserted(const IndexPage& p, int r,
                                                         const IndexItem& x) {
  std::array<IndexItem, MaxItemsPerPage + 1> v{};
  std::size_t n = 0;
  for (int i = 1; i <= r; ++i) v[n++] = p.item(i);
  v[n++] = x;
  for (int i = r + 1; i <= p.itemCount; ++i) v[n++] = p.item(i);
  return v;
}

// Passes items of the full page at level j (x to go after item r) to a
// sibling through the parent. False without failure when the sibling is full.
bool passToSibling(Insertion& in, int j, IndexPage& p, const IndexItem& x) {
  const Level& lv = in.path[static_cast<std::size_t>(j)];
  const Level& up = in.path[static_cast<std::size_t>(j - 1)];
  IndexPage* pp = fetchTreePage(in.db, in.k, up.page);
  if (!pp) return false;
  const int i = up.r;
  bool right = false;
  const PageRef sNum = neighbourOf(*pp, i, right);
  const int tPos = right ? i + 1 : i;
  IndexPage* s = fetchSibling(in, sNum, p, lv.page);
  if (!s) return false;
  if (s->itemCount >= MaxItemsPerPage) return false;
  journalPage(*pp);
  journalPage(*s);
  if (!statusOk()) return false;

  const int sc = s->itemCount;
  const auto v = withInserted(p, lv.r, x);
  IndexItem t = pp->item(tPos);
  // T comes down and takes the old firstChild of the page to its right.
  t.child = right ? s->firstChild : p.firstChild;
  std::array<IndexItem, 2 * MaxItemsPerPage + 1> seq{};
  std::size_t n = 0;
  if (right) {
    for (const IndexItem& it : v) seq[n++] = it;
    seq[n++] = t;
    for (int a = 1; a <= sc; ++a) seq[n++] = s->item(a);
  } else {
    for (int a = 1; a <= sc; ++a) seq[n++] = s->item(a);
    seq[n++] = t;
    for (const IndexItem& it : v) seq[n++] = it;
  }
  const int leftCount = right ? (sc + 64) / 2 : (sc + 63) / 2;  // ceil / floor of (s+63)/2
  IndexPage& lp = right ? p : *s;
  IndexPage& rp = right ? *s : p;
  const PageRef rpNum = right ? sNum : lv.page;
  IndexItem sep = seq[static_cast<std::size_t>(leftCount)];
  const int rightCount = static_cast<int>(n) - leftCount - 1;
  for (int a = 1; a <= leftCount; ++a) lp.item(a) = seq[static_cast<std::size_t>(a - 1)];
  lp.itemCount = static_cast<std::uint16_t>(leftCount);
  rp.firstChild = sep.child;
  for (int a = 1; a <= rightCount; ++a) {
    rp.item(a) = seq[static_cast<std::size_t>(leftCount + a)];
  }
  rp.itemCount = static_cast<std::uint16_t>(rightCount);
  sep.child = rpNum;
  pp->item(tPos) = sep;
  markPageChanged(*s);
  markPageChanged(*pp);
  return true;
}

// Places the pending item into the page at level j. Returns whether an item
// is still pending for the level above.
bool place(Insertion& in, int j) {
  const Level& lv = in.path[static_cast<std::size_t>(j)];
  IndexPage* p = fetchTreePage(in.db, in.k, lv.page);
  if (!p) return false;
  journalPage(*p);
  if (!statusOk()) return false;
  const int r = lv.r;
  if (p->itemCount < MaxItemsPerPage) {
    for (int a = p->itemCount; a > r; --a) p->item(a + 1) = p->item(a);
    p->item(r + 1) = in.pending;
    p->itemCount += 1;
    markPageChanged(*p);
    return false;
  }
  if (j > 0) {
    if (passToSibling(in, j, *p, in.pending)) {
      markPageChanged(*p);
      return false;
    }
    if (!statusOk()) return false;
  }
  PageRef qNum = 0;
  IndexPage* q = takeNewPage(in.db, in.k, in.headerImage, in.reserved, qNum);
  if (!q) return false;
  const auto v = withInserted(*p, r, in.pending);
  for (int a = 1; a <= MinItemsPerPage; ++a) p->item(a) = v[static_cast<std::size_t>(a - 1)];
  p->itemCount = MinItemsPerPage;
  for (int a = 1; a <= MinItemsPerPage; ++a) q->item(a) = v[static_cast<std::size_t>(a + 31)];
  q->itemCount = MinItemsPerPage;
  q->firstChild = v[31].child;
  in.pending = v[31];
  in.pending.child = qNum;
  markPageChanged(*q);
  markPageChanged(*p);
  return true;
}

bool insert(Insertion& in) {
  in.pending = IndexItem{in.ref, 0, in.key};
  bool pending = true;
  for (int j = in.depth - 1; j >= 0 && pending; --j) {
    if (!touchReserved(in.db, in.k, in.reserved)) return false;
    pending = place(in, j);
    if (!statusOk()) return false;
  }
  if (pending) {
    const PageRef oldRoot = in.ix.rootPage;
    PageRef number = 0;
    IndexPage* root = takeNewPage(in.db, in.k, in.headerImage, in.reserved, number);
    if (!root) return false;
    in.ix.rootPage = number;
    in.ix.headerChanged = true;
    root->itemCount = 1;
    root->firstChild = oldRoot;
    root->item(1) = in.pending;
    markPageChanged(*root);
  }
  return true;
}

}  // namespace

void addKeyWork(Database& db, int index, RecordRef record, const KeyString& key) {
  setInUseMark(db);
  if (!statusOk()) return;
  Insertion in{db, index, db.index(index), key, record, {}, {}, 0, {}, {}};
  if (db.journaling()) {
    beginJournaledOperation(db);
    in.headerImage = indexHeaderImage(db, index);
  }
  in.ix.cursorValid = false;
  if (!descend(in)) return;
  int needed = 0;
  if (!pagesNeeded(in, needed)) return;
  const auto way = wayDown(in);
  if (!reservePages(db, index, std::span(way.data(), static_cast<std::size_t>(in.depth)), needed) ||
      !handOutAhead(db, index, in.headerImage, needed, in.reserved)) {
    return;
  }
  if (!insert(in)) return;
  if (db.journaling()) {
    journalHeader(db, index, in.headerImage, kNoChainRepair);
    commitJournal(db);
    if (!statusOk()) return;
    clearJournaledMarks();
  }
  in.ix.entryCount += 1;
  in.ix.headerChanged = true;
  if (db.journaling()) {
    flushDatabase(db, false);
    if (!statusOk()) return;
    commitFile(db.indexFile);
  }
}

}  // namespace wolbrin
