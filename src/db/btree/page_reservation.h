// The new pages an insertion takes, handed out before any page of the tree
// changes. The insertion first works out how many it will need (a split at
// each full level that cannot pass items to a neighbour, two for a root
// split); then the free-chain links it will follow are read and checked,
// the blocks the index file must grow by are appended, and the pages are
// handed out. A full disk or a broken free chain therefore fails the
// insertion while the tree is still as it was, also without a journal. The
// page numbers and the bytes written are the same as when each page is
// taken at its split.
#pragma once

#include <array>
#include <span>

#include "db/database.h"
#include "db/btree/index_page.h"

namespace wolbrin {

// Up to this many new pages are handed out ahead; with the page, its parent
// and a sibling they fit into the pool's 8 buffers. Only a tree of more than
// two million entries needs more, and then gets its further pages as the
// splits happen (takeNewPage).
constexpr int kMaxReservedPages = 5;

// The pages handed out ahead, in the order the insertion uses them.
struct ReservedPages {
  std::array<PageRef, kCursorLevels + 1> pages{};
  int count = 0;
  int next = 0;  // the next one takeNewPage gives
};

// Makes sure `needed` new pages of index k can be had: the free-chain links
// to be taken are each a counted page off the way down (wayDown: the pages
// from the root to the leaf), none twice, the walk bounded by the chain's
// count (10470 otherwise); then the index file grows by the blocks the rest
// need, exactly as the page allocation would. False with the status set.
bool reservePages(Database& db, int k, std::span<const PageRef> wayDown, int needed);

// Hands out the `needed` pages (none above kMaxReservedPages: those come one
// by one at their splits) into `reserved`. When one cannot be had, the ones
// handed out go back to the free chain as they were and nothing else has
// changed. On a journaled database the header image from before the
// operation (`before`) is journaled, with one image per page taken from the
// free chain, each carrying the link that page held (journalChainTakes).
bool handOutAhead(Database& db, int k, const HeaderImage& before, int needed,
                  ReservedPages& reserved);

// Keeps the pages not yet used among the most recently used buffers.
bool touchReserved(Database& db, int k, const ReservedPages& reserved);

// The next new page: the next one handed out ahead, else a page taken now
// (its header image journaled with the link it held). nullptr on failure.
IndexPage* takeNewPage(Database& db, int k, const HeaderImage& before, ReservedPages& reserved,
                       PageRef& number);

}  // namespace wolbrin
