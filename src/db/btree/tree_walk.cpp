/*
 * Walks one index tree depth first, tells broken rules as German text lines, and then compares the
 * pages it met with the free chain and the header's counts. visit reads a page, has checkPage test
 * its items against the bounds handed down by the parent, passes the entries on and descends
 * between them. The three public steps share the page sets: run fills inTree_ and seen_,
 * checkFreeChain tests against the first and adds to the second, and checkLeaks would count free
 * pages as lost if it ran before them.
 */
#include "db/btree/tree_walk.h"

#include <algorithm>

#include "db/database.h"

namespace wolbrin {

namespace {
std::string str(std::uint64_t v) { return std::to_string(v); }
}  // namespace

// The header may claim more pages than the file has blocks for, so the smaller number bounds the
// pages that are read.
std::uint64_t TreeWalk::pagesInFile() const {
  return std::min<std::uint64_t>(L_.pageCount, files_.pageBlocksInFile());
}

std::string TreeWalk::at(PageRef p) const {
  return "Index " + std::to_string(k_) + ", Seite " + str(p) + ": ";
}

// Sets damaged even when no onProblem is attached, so the flag alone tells whether the walk found
// a fault.
void TreeWalk::problem(const std::string& line) {
  damaged = true;
  if (onProblem) onProblem(line);
}

void TreeWalk::run() {
  if (L_.rootPage != 0) {
    visit(L_.rootPage, 1, nullptr, nullptr);
  } else if (L_.entryCount != 0) {
    problem("Index " + std::to_string(k_) + ": keine Wurzelseite, im Kopf " + str(L_.entryCount) +
            " Einträge");
  }
}

// low and high are the entries around this subtree, both exclusive; nullptr leaves that side open,
// as at the root. In a page of 40 items the child of item 3 lies between items 3 and 4, and the
// child of item 40 inherits the page's own high. The pointers lead into the page in the caller's
// frame, which lives until the recursion returns.
void TreeWalk::visit(PageRef p, int depth, const IndexItem* low, const IndexItem* high) {
  if (depth > kCursorLevels) return problem(at(p) + "der Baum ist tiefer als 8 Ebenen");
  if (p == 0 || p > L_.pageCount) {
    return problem(at(p) + "Seitennummer außerhalb 1 bis " + str(L_.pageCount));
  }
  if (p > pagesInFile()) return problem(at(p) + "liegt hinter dem Dateiende");
  if (inTree_.contains(p)) return problem(at(p) + "wird im Baum zweimal erreicht");
  // Marked before the read, so that an unreadable page is not told a second time as a lost one.
  inTree_.insert(p);
  seen_.insert(p);
  IndexPage page;
  PageDamage dmg;
  std::uint16_t stored = 0;
  if (!files_.readPage(k_, p, page, dmg, stored)) return problem(at(p) + "nicht lesbar");
  if (dmg.itemCountTooHigh) problem(at(p) + "Anzahl der Einträge " + str(stored) + " über 62");
  if (dmg.keyTooLong) problem(at(p) + "Schlüssellänge über " + std::to_string(L_.keyLength));
  if (page.itemCount == 0) return problem(at(p) + "Seite ohne Einträge im Baum");
  checkPage(p, depth, page, low, high);
  const bool leaf = page.isLeaf();
  if (!leaf) visit(page.firstChild, depth + 1, low, &page.item(1));
  for (int i = 1; i <= page.itemCount; ++i) {
    ++entries;
    if (onEntry) onEntry(page.item(i), p);
    if (!leaf && page.item(i).child != 0) {
      visit(page.item(i).child, depth + 1, &page.item(i),
            i < page.itemCount ? &page.item(i + 1) : high);
    }
  }
}

void TreeWalk::checkPage(PageRef p, int depth, const IndexPage& page, const IndexItem* low,
                         const IndexItem* high) {
  // The root, at depth 1, may hold fewer than 31 entries.
  if (depth > 1 && page.itemCount < MinItemsPerPage) {
    problem(at(p) + "nur " + str(page.itemCount) + " Einträge (mindestens 31)");
  }
  const bool leaf = page.isLeaf();
  for (int i = 1; i <= page.itemCount; ++i) {
    if ((page.item(i).child == 0) != leaf) {
      problem(at(p) + (leaf ? "Blattseite mit Verweis in Eintrag " : "innere Seite ohne Verweis in Eintrag ") +
              std::to_string(i));
      break;
    }
  }
  if (leaf) {
    // Depth starts at 1, so 0 means that no leaf was met yet; the first one sets the depth the
    // later ones are held to.
    if (leafDepth_ == 0) leafDepth_ = depth;
    if (depth != leafDepth_) {
      problem(at(p) + "Blatt in Tiefe " + std::to_string(depth) + ", andere in Tiefe " +
              std::to_string(leafDepth_));
    }
  }
  const bool dup = L_.allowDuplicates;
  for (int i = 1; i <= page.itemCount; ++i) {
    const IndexItem& it = page.item(i);
    // An equal neighbour breaks the order too, hence >= 0 and not > 0.
    if (i > 1 && compareEntry(page.item(i - 1).key, page.item(i - 1).recordRef, it, dup) >= 0) {
      problem(at(p) + "Eintrag " + std::to_string(i) + " steht nicht in Schlüsselfolge");
    }
    if ((low && compareEntry(low->key, low->recordRef, it, dup) >= 0) ||
        (high && compareEntry(it.key, it.recordRef, *high, dup) >= 0)) {
      problem(at(p) + "Eintrag " + std::to_string(i) + " gehört nicht in diesen Teilbaum");
    }
  }
}

void TreeWalk::checkFreeChain() {
  const std::string where = "Index " + std::to_string(k_) + ", Freikette: ";
  std::uint32_t p = L_.freePageHead;
  std::uint64_t length = 0;
  // Ends for a looping chain as well, since a page already in free_ stops it. A link of 0 is no
  // end mark but a fault.
  while (p != kEndOfChain) {
    if (p == 0 || p > L_.pageCount || p > pagesInFile()) {
      return problem(where + "Glied " + str(length + 1) + " zeigt auf Seite " + str(p) +
                     " außerhalb der Datei");
    }
    if (free_.contains(p)) return problem(where + "Schleife bei Seite " + str(p));
    if (inTree_.contains(p)) return problem(where + "Seite " + str(p) + " ist frei und zugleich im Baum");
    free_.insert(p);
    seen_.insert(p);
    ++length;
    // p names the page to read and then receives the link found there.
    if (!files_.readPageLink(k_, p, p)) return problem(where + "Seite nicht lesbar");
  }
  if (length != L_.freePageCount) {
    problem(where + str(length) + " Seiten in der Kette, im Kopf " + str(L_.freePageCount));
  }
}

void TreeWalk::checkLeaks() {
  const std::string where = "Index " + std::to_string(k_) + ": ";
  const std::uint64_t pages = pagesInFile();
  if (L_.pageCount > pages) {
    problem(where + str(L_.pageCount) + " Seiten gezählt, die Datei hat Platz für " + str(pages));
  }
  std::uint64_t first = 0;
  // Lost pages are counted into one line naming the first, however many there are.
  const std::uint64_t leaked = seen_.countMissing(pages, first);
  if (leaked == 1) {
    problem(where + "Seite " + str(first) + " ist weder im Baum noch frei");
  } else if (leaked > 1) {
    problem(where + str(leaked) + " Seiten sind weder im Baum noch frei (erste: Seite " + str(first) +
            ")");
  }
  if (entries != L_.entryCount) {
    problem(where + str(entries) + " Einträge im Baum, im Kopf " + str(L_.entryCount));
  }
}

}  // namespace wolbrin
