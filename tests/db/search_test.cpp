/*
 * Drives ordered lookup in a database's indexes through a small set of calls: searchKey lands on
 * the first entry at or after a key, findKey wants an exact match, and nextKey steps on from
 * there. Each test creates its indexes as pairs of key length and a flag that allows duplicate
 * keys, opens the database, then fills it through add. Results come back in ref and key, while the
 * outcome is read from dbStatus, which the next call replaces. The last test goes below these
 * calls and damages a page directly in memory.
 */
#include <gtest/gtest.h>

#include "db/storage/pool.h"
#include "db/btree/search.h"
#include "db/status.h"
#include "key_fixture.h"

namespace wolbrin {
namespace {

class SearchTest : public KeyFixture {};

TEST_F(SearchTest, EmptyIndexEndsAtOnceUntilAnEntryIsAdded) {
  create({{5, false}});
  open();
  RecordRef ref = 0;
  KeyString key;
  // Reaching the end puts a walk back at its start, so on an empty index each restart has to meet
  // the end again.
  for (int i = 0; i < 3; ++i) {
    nextKey(db, 1, ref, key);
    EXPECT_EQ(dbStatus().errorNumber, 10250);
  }
  ASSERT_EQ(add(1, "A", 4), 0);
  clearKey(db, 1);
  nextKey(db, 1, ref, key);
  EXPECT_TRUE(dbStatus().ok);
  EXPECT_EQ(ref, 4u);
  EXPECT_EQ(key.str(), "A");
}

TEST_F(SearchTest, WalkOfAThousandEntriesThenStartsAgain) {
  create({{4, false}});
  open();
  // Adding from 1000 down to 1 keeps insertion order from passing for key order; the zero padding
  // makes byte order equal numeric order.
  for (int i = 1000; i >= 1; --i) {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", i);
    ASSERT_EQ(add(1, b, static_cast<RecordRef>(i)), 0);
  }
  std::vector<Entry> all = walk(1);  // ends with 10250
  ASSERT_EQ(all.size(), 1000u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].ref, i + 1);
  RecordRef ref = 0;
  KeyString key;
  nextKey(db, 1, ref, key);
  EXPECT_EQ(ref, 1u) << "after the end the walk starts again";
}

TEST_F(SearchTest, UniqueIndexOrdersByLengthFirst) {
  create({{5, false}});
  open();
  ASSERT_EQ(add(1, "10", 10), 0);
  ASSERT_EQ(add(1, "11", 11), 0);
  ASSERT_EQ(add(1, "9", 9), 0);
  EXPECT_EQ(walk(1), (std::vector<Entry>{{"9", 9}, {"10", 10}, {"11", 11}}));
  // "2" passes over nothing and lands on "9", the only key of one character; "12" follows "11" and
  // "100" is longer than every key, so both run off the end. The empty key comes before all.
  struct Case {
    const char* key;
    std::uint16_t error;
    const char* delivered;
  } cases[] = {{"2", 0, "9"}, {"100", 10210, ""}, {"12", 10210, ""}, {"10", 0, "10"}, {"", 0, "9"}};
  for (const Case& c : cases) {
    RecordRef ref = 0;
    KeyString key(c.key);
    searchKey(db, 1, ref, key);
    EXPECT_EQ(dbStatus().errorNumber, c.error) << c.key;
    if (c.error == 0) {
      EXPECT_EQ(key.str(), c.delivered) << c.key;
    }
  }
}

TEST_F(SearchTest, FindWithDuplicatesGivesTheLowestRecordRef) {
  create({{5, true}});
  open();
  ASSERT_EQ(add(1, "A", 9), 0);
  ASSERT_EQ(add(1, "A", 5), 0);
  ASSERT_EQ(add(1, "B", 2), 0);
  // 77 belongs to no entry, so the 5 below must come from the index.
  RecordRef ref = 77;
  findKey(db, 1, ref, KeyString("A"));
  EXPECT_TRUE(dbStatus().ok);
  EXPECT_EQ(ref, 5u);
  KeyString key;
  nextKey(db, 1, ref, key);
  EXPECT_EQ(ref, 9u);
  // This index allows duplicates and places "AB" between "A" and "B"; by length first it would
  // come after "B".
  findKey(db, 1, ref, KeyString("AB"));
  EXPECT_EQ(dbStatus().errorNumber, 10200);
  EXPECT_EQ(ref, 2u) << "the cursor stands on the entry after the key";
  nextKey(db, 1, ref, key);
  EXPECT_EQ(dbStatus().errorNumber, 10250);
  findKey(db, 1, ref, KeyString("C"));
  EXPECT_EQ(dbStatus().errorNumber, 10200);
}

TEST_F(SearchTest, LostCursorContinuesAfterTheCallersEntry) {
  create({{3, false}});
  open();
  // Odd numbers leave gaps, so 54 can later be added between 53 and 55.
  for (int i = 1; i <= 150; i += 2) ASSERT_EQ(add(1, num3(i), static_cast<RecordRef>(i)), 0);
  RecordRef ref = 0;
  KeyString key(num3(51));
  searchKey(db, 1, ref, key);
  ASSERT_EQ(ref, 51u);
  ASSERT_EQ(del(1, num3(51), 51), 0);
  // ref and key still hold the deleted entry 51, and the walk finds its place again from them, so
  // a caller must pass them on unaltered.
  nextKey(db, 1, ref, key);
  EXPECT_EQ(key.str(), num3(53)) << "the entry after the deleted one";
  ASSERT_EQ(add(1, num3(54), 54), 0);
  nextKey(db, 1, ref, key);
  EXPECT_EQ(key.str(), num3(54)) << "the entry added right after the current one";
  // After a reopen the cursor is lost as well.
  reopen();
  nextKey(db, 1, ref, key);
  EXPECT_EQ(key.str(), num3(55));
}

TEST_F(SearchTest, FindCutsTheKeyAndChecksTheIndexNumber) {
  create({{30, false}});
  open();
  ASSERT_EQ(add(1, std::string(30, 'k'), 3), 0);
  RecordRef ref = 0;
  findKey(db, 1, ref, KeyString(std::string(35, 'k')));
  EXPECT_TRUE(dbStatus().ok);
  EXPECT_EQ(ref, 3u);
  // With one index defined, 0 and 2 are the numbers just outside the valid range.
  findKey(db, 0, ref, KeyString("k"));
  EXPECT_EQ(dbStatus().errorNumber, 10164);
  findKey(db, 2, ref, KeyString("k"));
  EXPECT_EQ(dbStatus().errorNumber, 10164);
}

// A page found sound once is checked again after every change: a page left
// empty or with a key too long in memory is refused like one read so.
TEST_F(SearchTest, AChangedPageInThePoolIsCheckedAgain) {
  create({{5, false}});
  open();
  ASSERT_EQ(add(1, "A", 1), 0);
  ASSERT_EQ(add(1, "B", 2), 0);
  Database& d = *databaseFor(db);
  const PageRef root = d.index(1).rootPage;
  // Each repair puts back the exact value its damage replaced, so the cases can share one page.
  // The first byte of a key image is its length: 6 is one over the limit of 5.
  struct Damage {
    const char* name;
    void (*apply)(IndexPage&);
    void (*repair)(IndexPage&);
  };
  const Damage damages[] = {
      {"no items", [](IndexPage& p) { p.itemCount = 0; }, [](IndexPage& p) { p.itemCount = 2; }},
      {"key too long", [](IndexPage& p) { p.item(2).key.image[0] = 6; },
       [](IndexPage& p) { p.item(2).key.image[0] = 1; }},
      {"child in a leaf", [](IndexPage& p) { p.item(1).child = 7; },
       [](IndexPage& p) { p.item(1).child = 0; }},
  };
  for (const Damage& dm : damages) {
    SCOPED_TRACE(dm.name);
    statusReset();
    IndexPage* page = fetchTreePage(d, 1, root);
    ASSERT_NE(page, nullptr);
    // The second fetch meets a page already found sound, so the refusal below shows that
    // markPageChanged discards that finding.
    ASSERT_EQ(fetchTreePage(d, 1, root), page);
    dm.apply(*page);
    markPageChanged(*page);
    EXPECT_EQ(fetchTreePage(d, 1, root), nullptr);
    EXPECT_EQ(statusNumber(), dberr::kDamagedFile);
    statusReset();
    EXPECT_EQ(fetchTreePage(d, 1, root), nullptr) << "refused again, not remembered as sound";
    dm.repair(*page);
    markPageChanged(*page);
    statusReset();
    EXPECT_EQ(fetchTreePage(d, 1, root), page);
  }
  statusReset();
  EXPECT_EQ(walk(1).size(), 2u);
}

}  // namespace
}  // namespace wolbrin
