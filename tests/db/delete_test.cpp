/*
 * Deletes entries from small index trees and checks the pages and header fields that reach the
 * file. A page holds at most 62 items and a leaf below the root at least 31, so the tests choose
 * key counts that push a leaf just under that minimum and force a borrow or a merge. The index is
 * closed before the file is inspected; walk() reads the tree while it is still open.
 */
#include <gtest/gtest.h>

#include "key_fixture.h"

namespace wolbrin {
namespace {

class DeleteTest : public KeyFixture {
 protected:
  // Leaves of the given sizes under one root, keys numbered in order.
  void buildTwoLeaves(int total) {
    create({{3, false}});
    open();
    for (int i = 1; i <= total; ++i) ASSERT_EQ(add(1, num3(i), static_cast<RecordRef>(i)), 0);
  }
};

TEST_F(DeleteTest, OnlyEntryLeavesAnEmptyIndexAndItsPageIsReused) {
  create({{5, false}});
  open();
  ASSERT_EQ(add(1, "X", 1), 0);
  ASSERT_EQ(del(1, "X", 1), 0);
  close();
  HeaderFields h = header(1);
  EXPECT_EQ(h.rootPage, 0u);
  EXPECT_EQ(h.entryCount, 0u);
  EXPECT_EQ(h.freePageHead, 1u);
  EXPECT_EQ(h.freePageCount, 1u);
  // Page 1 starts one page size into the file, and as the only free page its link is the end mark.
  EXPECT_EQ(getU32(mem.contents("T.IX").data(), pageSizeFor(5)), 0xFFFFFFFFu);
  open();
  ASSERT_EQ(add(1, "Y", 2), 0);
  close();
  h = header(1);
  EXPECT_EQ(h.rootPage, 1u);
  EXPECT_EQ(h.freePageHead, 0xFFFFFFFFu);
  // Still one page: the addition took page 1 off the chain instead of growing the file.
  EXPECT_EQ(h.pageCount, 1u);
}

TEST_F(DeleteTest, BorrowFromRightSibling) {
  // 63 keys: leaves 001-031 | 032 | 033-063; 9 more to the right leaf: 40 items.
  buildTwoLeaves(72);
  // The left leaf drops to 30. With the separator and the right leaf's 40 that makes 71 items; one
  // goes up as the new separator and 35 stay on each side.
  ASSERT_EQ(del(1, num3(5), 5), 0);
  close();
  IndexPage root = page(1, header(1).rootPage);
  ASSERT_EQ(root.itemCount, 1);
  EXPECT_EQ(root.item(1).key.str(), "037") << "the sibling's fifth item";
  EXPECT_EQ(page(1, root.firstChild).itemCount, 35);
  EXPECT_EQ(page(1, root.item(1).child).itemCount, 35);
}

TEST_F(DeleteTest, MergeWithSiblingOf31ShrinksTheRoot) {
  buildTwoLeaves(63);
  // 30 items, the separator 032 and the sibling's 31 make exactly 62, a full page, so the two
  // leaves become one and the root loses its only item.
  ASSERT_EQ(del(1, num3(1), 1), 0);
  close();
  HeaderFields h = header(1);
  EXPECT_EQ(h.rootPage, 1u) << "the merged leaf is the new root";
  IndexPage root = page(1, 1);
  ASSERT_EQ(root.itemCount, 62);
  EXPECT_EQ(root.item(1).key.str(), "002");
  // The old separator, now between the items of both leaves.
  EXPECT_EQ(root.item(31).key.str(), "032");
  EXPECT_EQ(root.item(62).key.str(), "063");
  // Freed in this order: the right leaf (2), then the old root (3).
  EXPECT_EQ(h.freePageHead, 3u);
  EXPECT_EQ(h.freePageCount, 2u);
  const std::uint32_t ps = static_cast<std::uint32_t>(pageSizeFor(3));
  // The chain runs from the page freed last to the one freed first: 3, then 2, then the end.
  EXPECT_EQ(getU32(mem.contents("T.IX").data(), 3 * ps), 2u);
  EXPECT_EQ(getU32(mem.contents("T.IX").data(), 2 * ps), 0xFFFFFFFFu);
  EXPECT_EQ(h.entryCount, 62u);
}

TEST_F(DeleteTest, MergeWithLeftSibling) {
  buildTwoLeaves(63);
  // The last leaf has no right sibling and joins the left one. Page 1 survives again, so the free
  // chain comes out as in the test before.
  ASSERT_EQ(del(1, num3(63), 63), 0);
  close();
  IndexPage root = page(1, header(1).rootPage);
  ASSERT_EQ(root.itemCount, 62);
  EXPECT_EQ(root.item(62).key.str(), "062");
  EXPECT_EQ(header(1).rootPage, 1u);
  EXPECT_EQ(header(1).freePageHead, 3u);
}

TEST_F(DeleteTest, InnerEntryIsReplacedByItsPredecessor) {
  buildTwoLeaves(80);
  // The right leaf holds 033 to 080, 48 items. Together with 30 on the left and the separator that
  // is 79; less the new separator, 39 remain on each side.
  ASSERT_EQ(del(1, "032", 32), 0);
  std::vector<Entry> all = walk(1);
  ASSERT_EQ(all.size(), 79u);
  // Strictly rising keys and the right total show that nothing was lost or stored twice.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].key, all[i].key);
  close();
  IndexPage root = page(1, header(1).rootPage);
  // 031 moved up, left 30 items behind and borrowed 9 from the right leaf.
  EXPECT_EQ(root.item(1).key.str(), "041");
  IndexPage left = page(1, root.firstChild);
  ASSERT_EQ(left.itemCount, 39);
  EXPECT_EQ(left.item(31).key.str(), "031");
  EXPECT_EQ(page(1, root.item(1).child).itemCount, 39);
}

TEST_F(DeleteTest, NotFoundCases) {
  create({{5, false}, {5, true}});
  open();
  ASSERT_EQ(add(1, "A", 1), 0);
  ASSERT_EQ(add(2, "A", 1), 0);
  // With duplicates allowed, an entry is found by key and record together, so the wrong record
  // does not match.
  EXPECT_EQ(del(2, "A", 2), 10220);
  EXPECT_EQ(del(1, "B", 1), 10220);
  EXPECT_EQ(del(1, "A", 99), 0) << "without duplicates the RecordRef plays no part";
  close();
  EXPECT_EQ(header(1).entryCount, 0u);
  EXPECT_EQ(header(2).entryCount, 1u);
}

}  // namespace
}  // namespace wolbrin
