// Key search and traversal: findKey, searchKey, nextKey and clearKey, and
// the exact search and cursor step that insertion and deletion build on.
//
// The cursor of an index is cursorPath[0 .. cursorDepth-1] (root first);
// after a completed operation the deepest level's item (1 based) is the
// current entry, and cursorDepth 0 stands before the first entry. Every walk
// is bounded by the 8 levels of the path, so a damaged index whose children
// lead back up the tree fails with 10470 instead of looping.
#include <cstring>

#include "db/btree/key_ops.h"
#include "db/storage/pool.h"
#include "db/btree/search.h"
#include "db/status.h"

namespace wolbrin {

IndexPage* failDamaged() {
  fail(dberr::kDamagedFile);
  return nullptr;
}

PageRef neighbourOf(const IndexPage& parent, int i, bool& right) {
  right = i < parent.itemCount;
  return right ? parent.item(i + 1).child : parent.childAfter(i - 1);
}

namespace {

IndexPage* checkedTreePage(Database& db, int k, IndexPage* page) {
  // A page is changed only through markPageChanged, which forgets the check.
  if (pageChecked(*page)) return page;
  if (!pageIsSound(*page, db.index(k).keyLength)) return failDamaged();
  markPageChecked(*page);
  return page;
}

}  // namespace

IndexPage* fetchTreePage(Database& db, int k, PageRef n) {
  IndexPage* page = fetchPage(db, k, n);
  return page ? checkedTreePage(db, k, page) : nullptr;
}

namespace {

// One level of a lookup: the page searched where it lies when the pool does
// not hold it decoded, which spares decoding a page for a few compares.
bool searchLevel(Database& db, int k, PageRef p, const KeyString& key, RecordRef ref,
                 PackedSearch& s) {
  IndexDescriptor& ix = db.index(k);
  const bool dup = ix.allowDuplicates != 0;
  IndexPage* page = nullptr;
  if (const std::uint8_t* bytes = fetchPacked(db, k, p, page)) {
    if (searchPacked(bytes, ix.pageSize, ix.keyLength, key, ref, dup, s)) return true;
    failDamaged();
    return false;
  }
  if (!page || !checkedTreePage(db, k, page)) return false;
  s = PackedSearch{};
  s.at = searchPage(*page, key, ref, dup);
  if (s.at.found) {
    s.record = page->item(s.at.m).recordRef;
  } else {
    s.next = page->childAfter(s.at.r);
  }
  return true;
}

CursorLevel& deepest(IndexDescriptor& ix) {
  return ix.cursorPath[static_cast<std::size_t>(ix.cursorDepth - 1)];
}

// Appends page p to the cursor path; false (10470) when the path would grow
// beyond 8 levels or p already stands on it.
bool pushLevel(IndexDescriptor& ix, PageRef p) {
  if (ix.cursorDepth >= kCursorLevels || onPath(ix.cursorPath, ix.cursorDepth, p)) {
    failDamaged();
    return false;
  }
  ix.cursorDepth += 1;
  deepest(ix) = CursorLevel{p, 0};
  return true;
}

bool sameKey(const KeyString& a, const KeyString& b) {
  return a.length() == b.length() && std::memcmp(a.data() + 1, b.data() + 1, a.length()) == 0;
}

}  // namespace

bool exactSearch(Database& db, int k, const KeyString& key, RecordRef ref, RecordRef& record) {
  IndexDescriptor& ix = db.index(k);
  ix.cursorValid = false;
  ix.cursorDepth = 0;
  PageRef p = ix.rootPage;
  bool found = false;
  while (p != 0 && !found) {
    if (!pushLevel(ix, p)) return false;
    PackedSearch s;
    if (!searchLevel(db, k, p, key, ref, s)) return false;
    if (s.at.found) {
      record = s.record;
      deepest(ix).item = static_cast<std::uint8_t>(s.at.m);
      found = true;
    } else {
      deepest(ix).item = static_cast<std::uint8_t>(s.at.r);
      p = s.next;
    }
  }
  if (!found) {
    while (ix.cursorDepth > 0 && deepest(ix).item == 0) ix.cursorDepth -= 1;
  }
  ix.cursorValid = true;
  if (!found) failWithoutNumber();
  return found;
}

bool stepToNext(Database& db, int k, RecordRef& record, KeyString& key) {
  IndexDescriptor& ix = db.index(k);
  if (!ix.cursorValid) {
    RecordRef ignored = 0;
    exactSearch(db, k, key, record, ignored);
    if (statusNumber() != 0) return false;
    statusReset();
  }
  ix.cursorValid = false;
  PageRef p = ix.rootPage;
  // The page of the deepest level, kept from its fetch (nothing is fetched
  // in between, so it is still in its buffer).
  IndexPage* page = nullptr;
  if (ix.cursorDepth > 0) {
    page = fetchTreePage(db, k, deepest(ix).page);
    if (!page) return false;
    if (deepest(ix).item > page->itemCount) return failDamaged() != nullptr;
    p = page->childAfter(deepest(ix).item);
  }
  while (p != 0) {
    if (!pushLevel(ix, p)) return false;
    page = fetchTreePage(db, k, p);
    if (!page) return false;
    p = page->firstChild;
  }
  if (ix.cursorDepth > 0) {
    while (ix.cursorDepth > 1 && deepest(ix).item >= page->itemCount) {
      ix.cursorDepth -= 1;
      page = fetchTreePage(db, k, deepest(ix).page);
      if (!page) return false;
    }
    if (deepest(ix).item < page->itemCount) {
      deepest(ix).item += 1;
      const IndexItem& it = page->item(deepest(ix).item);
      key = it.key;
      record = it.recordRef;
    } else {
      ix.cursorDepth = 0;
    }
  }
  ix.cursorValid = true;
  if (ix.cursorDepth == 0) {
    fail(dberr::kEndOfIndex);
    return false;
  }
  return true;
}

void clearKeyWork(Database& db, int index) {
  IndexDescriptor& ix = db.index(index);
  ix.cursorDepth = 0;
  ix.cursorValid = true;
}

void nextKeyWork(Database& db, int index, RecordRef& record, KeyString& key) {
  stepToNext(db, index, record, key);
}

void findKeyWork(Database& db, int index, RecordRef& record, const KeyString& key) {
  record = 0;
  if (exactSearch(db, index, key, 0, record)) return;
  if (statusNumber() != 0 || db.index(index).allowDuplicates == 0) return;
  statusReset();
  KeyString next = key;
  if (!stepToNext(db, index, record, next)) return;
  if (!sameKey(next, key)) failWithoutNumber();
}

void searchKeyWork(Database& db, int index, RecordRef& record, KeyString& key) {
  record = 0;
  if (exactSearch(db, index, key, 0, record)) return;
  if (statusNumber() != 0) return;
  statusReset();
  stepToNext(db, index, record, key);
}

}  // namespace wolbrin
