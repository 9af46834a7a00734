// A walk over one index of a database's files (database_files.h) in entry
// order, telling every rule of the tree it finds broken. Bounded whatever the
// files hold: a page is visited at most once, the tree at most 8 levels deep,
// a chain at most once around; memory grows with the pages visited only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/storage/database_files.h"

namespace wolbrin {

class TreeWalk {
 public:
  TreeWalk(DatabaseFiles& files, int k) : files_(files), k_(k), L_(files.index(k)) {}
  std::function<void(const std::string&)> onProblem;
  // Every entry of the pages that could be read, in the order of the tree,
  // with the page it stands on.
  std::function<void(const IndexItem&, PageRef)> onEntry;
  std::uint64_t entries = 0;
  bool damaged = false;

  // The tree from the root.
  void run();
  // After run(): the free chain (loops, links outside, pages also in the tree).
  void checkFreeChain();
  // After both: pages neither in the tree nor free, the counts in the header.
  void checkLeaks();

 private:
  DatabaseFiles& files_;
  int k_;
  const IndexHeaderFields& L_;
  SlotSet inTree_, free_, seen_;  // seen_: in the tree or free
  int leafDepth_ = 0;

  std::uint64_t pagesInFile() const;
  std::string at(PageRef p) const;
  void problem(const std::string& line);
  void visit(PageRef p, int depth, const IndexItem* low, const IndexItem* high);
  void checkPage(PageRef p, int depth, const IndexPage& page, const IndexItem* low,
                 const IndexItem* high);
};

}  // namespace wolbrin
