// Key insertion (addKey's work).
//
// The tree grows at the leaves. A full page first passes items to a
// neighbour through its parent and is split only when that neighbour is full
// too or when it is the root. New pages are handed out in the order the
// splits happen, from the leaf up, the new root last.
//
// Before any page changes, the insertion works out how many new pages it
// will need and makes sure they can be had: the free-chain links it will
// follow are read and checked, and the blocks the index file must grow by
// are appended. A full disk or a broken free chain therefore fails the
// insertion while the tree is still as it was, also without a journal. The
// page numbers and the bytes written are the same as without this step.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "db/db_file.h"
#include "db/journal.h"
#include "db/key_ops.h"
#include "db/pool.h"
#include "db/search.h"
#include "db/status.h"
#include "encoding/bytes.h"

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
  std::array<std::uint8_t, 26> headerImage{};
  std::array<Level, kCursorLevels> path{};
  int depth = 0;
  IndexItem pending;
  // Pages handed out before the tree changes, in the order they are used.
  std::array<PageRef, kCursorLevels + 1> reserved{};
  int reservedCount = 0;
  int nextReserved = 0;
};

// Up to this many new pages are handed out before the change; with the
// page, its parent and a sibling they fit into the pool's 8 buffers. Only a
// tree of more than two million entries needs more, and then gets its
// further pages as the splits happen.
constexpr int kMaxReserved = 5;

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

// Makes sure `needed` pages can be handed out: follows and checks the free
// chain links that will be taken, then grows the index file by the blocks
// that the rest will need, exactly as the page allocation would.
bool reservePages(Insertion& in, int needed) {
  Database& db = in.db;
  IndexDescriptor& ix = in.ix;
  PageRef head = ix.freePageHead;
  std::uint32_t left = ix.freePageCount;
  // The links to be taken: each a counted page off the tree's path, none
  // twice (a loop would hand one page out twice), the walk bounded by the
  // chain's count.
  std::array<PageRef, kCursorLevels + 1> seen{};
  int taken = 0;
  for (; taken < needed && head != kEndOfChain; ++taken) {
    const auto upTo = seen.begin() + taken;
    if (head == 0 || head > ix.pageCount || left == 0 || onPath(in.path, in.depth, head) ||
        taken >= static_cast<int>(seen.size()) || std::find(seen.begin(), upTo, head) != upTo) {
      return failDamaged() != nullptr;
    }
    seen[static_cast<std::size_t>(taken)] = head;
    std::uint8_t link[4];
    readAt(db.indexFile, db.pageOffset(in.k, head), 4, link);
    if (!statusOk()) return false;
    head = getU32(link, 0);
    --left;
  }
  // The counts are compared as signed 32-bit values where the file grows.
  const auto grown = static_cast<std::uint32_t>(needed - taken);
  if (grown > 0 && ix.pageCount > 0x7FFFFFFE - grown) return failDamaged() != nullptr;
  for (std::uint32_t j = 1; j <= grown; ++j) {
    if (static_cast<std::uint64_t>(ix.pageCount) + j <= db.blockCount) continue;
    zeroFill(db.indexFile, static_cast<std::uint64_t>(db.blockCount + 1) * db.blockSize,
             db.blockSize);
    if (!statusOk()) return false;
    ++db.blockCount;
  }
  return true;
}

// Hands out the new pages the insertion will use, in the order it will use
// them. When one cannot be had, the ones handed out go back to the free
// chain as they were (a page added above the high-water mark is taken back
// by lowering the mark again) and nothing else has changed.
//
// On a journaling database each page taken from the free chain gets its own
// header image, carrying the link that page held, so that a replay mends
// every link the new pages overwrite, not only the first. The images are
// appended latest first and in one piece; the replay therefore ends with
// the header as it was before the operation.
bool handOutAhead(Insertion& in, int needed) {
  if (needed > kMaxReserved) return true;
  IndexDescriptor& ix = in.ix;
  const IndexDescriptor before = ix;
  std::array<HeaderImage, kMaxReserved> images{};
  std::array<std::uint32_t, kMaxReserved> links{};
  int fromChain = 0;
  for (int j = 0; j < needed; ++j) {
    images[static_cast<std::size_t>(j)] = indexHeaderImage(in.db, in.k);
    PageRef number = 0;
    if (newPage(in.db, in.k, number)) {
      in.reserved[static_cast<std::size_t>(in.reservedCount++)] = number;
      if (ix.lastFromFreeList) links[static_cast<std::size_t>(fromChain++)] = ix.freePageHead;
      continue;
    }
    const DbStatus failure = dbStatus();
    statusReset();
    for (int u = in.reservedCount - 1; u >= 0; --u) {
      IndexPage* page = fetchPage(in.db, in.k, in.reserved[static_cast<std::size_t>(u)]);
      if (page) freePage(*page);
    }
    ix.freePageHead = before.freePageHead;
    ix.freePageCount = before.freePageCount;
    ix.pageCount = before.pageCount;
    ix.lastFromFreeList = before.lastFromFreeList;
    ix.headerChanged = before.headerChanged;
    engineStatus() = failure;
    return false;
  }
  if (needed == 0 || !in.db.journaling) return true;
  if (fromChain == 0) {
    journalHeader(in.db, in.k, in.headerImage, kNoChainRepair);
    return statusOk();
  }
  // A page taken from the chain is written without a before-image of its
  // own; its link must be in the journal on disk before that can happen.
  if (fromChain == 1) {
    journalHeader(in.db, in.k, in.headerImage, links[0]);
    if (statusOk()) commitJournal(in.db);
    return statusOk();
  }
  // One append for all images: a journal that holds only some of them would
  // replay to a header from the middle of the operation.
  std::array<HeaderImageRecord, kMaxReserved> records{};
  for (int j = 0; j < fromChain; ++j) {
    const auto u = static_cast<std::size_t>(j);
    records[u] = HeaderImageRecord{static_cast<std::uint16_t>(in.k), images[u], links[u]};
  }
  journalChainTakes(in.db, in.k, std::span(records.data(), static_cast<std::size_t>(fromChain)));
  if (!statusOk()) return false;
  commitJournal(in.db);
  return statusOk();
}

// Keeps the pages handed out ahead among the most recently used buffers.
bool touchReserved(Insertion& in) {
  for (int u = in.nextReserved; u < in.reservedCount; ++u) {
    if (!fetchPage(in.db, in.k, in.reserved[static_cast<std::size_t>(u)])) return false;
  }
  return true;
}

IndexPage* takeNewPage(Insertion& in, PageRef& number) {
  if (in.nextReserved < in.reservedCount) {
    number = in.reserved[static_cast<std::size_t>(in.nextReserved++)];
    return fetchPage(in.db, in.k, number);
  }
  IndexPage* q = newPage(in.db, in.k, number);
  if (!q) return nullptr;
  journalHeader(in.db, in.k, in.headerImage,
                in.ix.lastFromFreeList ? in.ix.freePageHead : kNoChainRepair);
  return statusOk() ? q : nullptr;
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
  IndexPage* q = takeNewPage(in, qNum);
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
    if (!touchReserved(in)) return false;
    pending = place(in, j);
    if (!statusOk()) return false;
  }
  if (pending) {
    const PageRef oldRoot = in.ix.rootPage;
    PageRef number = 0;
    IndexPage* root = takeNewPage(in, number);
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
  Insertion in{db, index, db.index(index), key, record, {}, {}, 0, {}};
  if (db.journaling) {
    beginJournaledOperation(db);
    in.headerImage = indexHeaderImage(db, index);
  }
  in.ix.cursorValid = false;
  if (!descend(in)) return;
  int needed = 0;
  if (!pagesNeeded(in, needed) || !reservePages(in, needed) || !handOutAhead(in, needed)) return;
  if (!insert(in)) return;
  if (db.journaling) {
    journalHeader(db, index, in.headerImage, kNoChainRepair);
    commitJournal(db);
    if (!statusOk()) return;
    clearJournaledMarks();
  }
  in.ix.entryCount += 1;
  in.ix.headerChanged = true;
  if (db.journaling) {
    flushDatabase(db, false);
    if (!statusOk()) return;
    commitFile(db.indexFile);
  }
}

}  // namespace wolbrin
