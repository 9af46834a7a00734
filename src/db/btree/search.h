// Shared pieces of the key operations: fetching a page as a tree page (with
// the checks that keep a damaged index from leading the engine astray) and
// the exact search that positions an index's cursor.
#pragma once

#include <array>
#include <cstddef>

#include "db/database.h"
#include "db/btree/index_page.h"

namespace wolbrin {

// Page n of index k, checked as a tree page must be (1 to 62 items, keys
// within the key length, leaf or inner page throughout). A page that is not
// fails with 10470 (dberr::kDamagedFile) and gives nullptr.
IndexPage* fetchTreePage(Database& db, int k, PageRef n);

// Fails with 10470; returns nullptr for convenience.
IndexPage* failDamaged();

// Exact search for (key, ref) from the root, leaving the cursor on the entry
// found or on the greatest entry before it. Returns whether it was found;
// record receives the found entry's RecordRef. A file error or a damaged
// page ends it with that error (cursor not valid).
bool exactSearch(Database& db, int k, const KeyString& key, RecordRef ref, RecordRef& record);

// Whether page p stands on the first `depth` levels of a way down the tree
// (the cursor path, or the way an insertion or deletion took): a page met
// twice on one way means a damaged index.
template <typename Level, std::size_t N>
bool onPath(const std::array<Level, N>& path, int depth, PageRef p) {
  for (int j = 0; j < depth; ++j) {
    if (path[static_cast<std::size_t>(j)].page == p) return true;
  }
  return false;
}

// The neighbour of child i of parent that a full page passes items to and an
// underfull one borrows from or merges with: the right one (right true)
// unless child i is the parent's last.
PageRef neighbourOf(const IndexPage& parent, int i, bool& right);

// One step of the cursor to the next entry, rebuilding a lost cursor from
// (record, key) first. Returns whether an entry was delivered; at the end of
// the index fails with 10250.
bool stepToNext(Database& db, int k, RecordRef& record, KeyString& key);

}  // namespace wolbrin
