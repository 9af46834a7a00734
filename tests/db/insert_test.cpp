/*
 * Adds keys to an open database and then examines the tree in the index file: where the entries
 * went, which pages were taken and what the header counts. Each test closes the database before it
 * reads header() or page(), while walk() runs on the open one. A page holds 62 items, so one more
 * entry forces a split, unless the left sibling has room to take some of them.
 */
#include <gtest/gtest.h>

#include "key_fixture.h"

namespace wolbrin {
namespace {

class InsertTest : public KeyFixture {};

TEST_F(InsertTest, FirstKeyMakesARootWithOneItem) {
  create({{5, false}});
  open();
  EXPECT_EQ(add(1, "AB", 7), 0);
  close();
  HeaderFields h = header(1);
  EXPECT_EQ(h.rootPage, 1u);
  EXPECT_EQ(h.entryCount, 1u);
  EXPECT_EQ(h.pageCount, 1u);
  IndexPage root = page(1, 1);
  ASSERT_EQ(root.itemCount, 1);
  EXPECT_EQ(root.firstChild, 0u);
  EXPECT_EQ(root.item(1).recordRef, 7u);
  EXPECT_EQ(root.item(1).key.str(), "AB");
  // Only the used part is written: 6 + 1 x (5 + 9) bytes, stale bytes after.
  EXPECT_EQ(mem.contents("T.IX").size(), 2u * pageSizeFor(5));
}

TEST_F(InsertTest, AscendingKeysSplitThenPassToTheLeftSibling) {
  create({{3, false}});
  open();
  // Key 063 meets a full page 1. The middle one of the 63 entries, 032, goes up into a new root;
  // 001 to 031 stay and 033 to 063 move to page 2.
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(add(1, num3(i), static_cast<RecordRef>(i)), 0);
  close();
  HeaderFields h = header(1);
  IndexPage root = page(1, h.rootPage);
  ASSERT_EQ(keysOf(root), std::vector<std::string>{"032"});
  EXPECT_EQ(h.rootPage, 3u) << "leaf split took page 2, the new root page 3";
  EXPECT_EQ(root.firstChild, 1u);
  IndexPage left = page(1, root.firstChild);
  IndexPage right = page(1, root.item(1).child);
  ASSERT_EQ(left.itemCount, 31);
  EXPECT_EQ(left.item(1).key.str(), "001");
  EXPECT_EQ(left.item(31).key.str(), "031");
  ASSERT_EQ(right.itemCount, 31);
  EXPECT_EQ(right.item(1).key.str(), "033");
  EXPECT_EQ(right.item(31).key.str(), "063");

  open();
  // Keys 064 to 094 fill the right leaf to 62. With 095 there are 31 + 1 + 63 = 95 entries in both
  // leaves and the separator; one stays separator and 94 are shared 47 and 47, which makes 048 the
  // new one.
  for (int i = 64; i <= 95; ++i) ASSERT_EQ(add(1, num3(i), static_cast<RecordRef>(i)), 0);
  close();
  h = header(1);
  EXPECT_EQ(h.pageCount, 3u) << "passing items takes no page";
  EXPECT_EQ(h.entryCount, 95u);
  root = page(1, h.rootPage);
  ASSERT_EQ(keysOf(root), std::vector<std::string>{"048"});
  left = page(1, root.firstChild);
  right = page(1, root.item(1).child);
  ASSERT_EQ(left.itemCount, 47);
  EXPECT_EQ(left.item(47).key.str(), "047");
  ASSERT_EQ(right.itemCount, 47);
  EXPECT_EQ(right.item(1).key.str(), "049");
  EXPECT_EQ(right.item(47).key.str(), "095");
  // The separator is a whole entry, so its record ref has to move along with its key.
  EXPECT_EQ(root.item(1).recordRef, 48u);
}

// With duplicates allowed, only the same key with the same ref is refused; otherwise the key alone
// decides.
TEST_F(InsertTest, PresentEntriesAndTooLongKeys) {
  create({{20, true}, {20, false}, {30, false}});
  open();
  EXPECT_EQ(add(1, "MAIER", 5), 0);
  EXPECT_EQ(add(1, "MAIER", 5), 10230);
  EXPECT_EQ(add(1, "MAIER", 6), 0);
  EXPECT_EQ(add(2, "MAIER", 5), 0);
  EXPECT_EQ(add(2, "MAIER", 6), 10230);
  // A key over the length of its own index is refused, not shortened to fit.
  EXPECT_EQ(add(2, std::string(21, 'x'), 1), 10125);
  EXPECT_EQ(add(3, std::string(35, 'y'), 1), 0) << "cut to 30 characters";
  EXPECT_EQ(walk(1), (std::vector<Entry>{{"MAIER", 5}, {"MAIER", 6}}));
  EXPECT_EQ(walk(3), (std::vector<Entry>{{std::string(30, 'y'), 1}}));
  close();
  EXPECT_EQ(header(1).entryCount, 2u);
  EXPECT_EQ(header(2).entryCount, 1u);
}

TEST_F(InsertTest, RootSplitMakesTheOldRootTheFirstChild) {
  create({{4, true}});
  open();
  // Equal keys are ordered by ref, so each add goes to the front of the page. Ref 100 then goes to
  // the end of the full page, and ref 32 is the middle of the 63.
  for (int i = 62; i >= 1; --i) ASSERT_EQ(add(1, "K", static_cast<RecordRef>(i)), 0);
  ASSERT_EQ(add(1, "K", 100), 0);
  close();
  HeaderFields h = header(1);
  EXPECT_EQ(h.rootPage, 3u);
  IndexPage root = page(1, 3);
  EXPECT_EQ(root.firstChild, 1u);
  EXPECT_EQ(root.item(1).recordRef, 32u);
  EXPECT_EQ(root.item(1).child, 2u);
}

TEST_F(InsertTest, BlocksAreSharedByAllIndexes) {
  create({{12, false}, {30, false}});
  open();
  ASSERT_EQ(add(1, "A", 1), 0);
  // A block holds one page of each index, 1308 + 2424 = 3732 bytes, and block 0 lies ahead of the
  // block with page 1.
  EXPECT_EQ(mem.contents("T.IX").size(), 2u * 3732);
  ASSERT_EQ(add(2, "B", 1), 0);
  EXPECT_EQ(mem.contents("T.IX").size(), 2u * 3732) << "page 1 of index 2 is in block 1 already";
  close();
  EXPECT_EQ(page(2, 1).item(1).key.str(), "B");
}

}  // namespace
}  // namespace wolbrin
