/*
 * Tests the engine's pool of eight page buffers: which page is evicted, when changed pages reach
 * the file, and what stays in the pool after an error. Pages are packed straight into the index
 * file, fetched and changed through the pool, and then compared with the raw bytes at page number
 * x 1308. poolContents lists buffers from the most recently used to the least, free ones last, so
 * positions in it show the order of use. The journaled fixture repeats the setup with a journal to
 * check that it reaches the disk before any page.
 */
#include "db/journal/journal.h"
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

// prepare sets h and db to the database it opened last, and fetch goes through db; a test with two
// databases has to switch db itself.
class PoolTest : public EngineTest {
 protected:
  DatabaseHandle h;
  Database* db = nullptr;
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 64, {{12, false}});
    prepare("DB", false);
  }
  // Pages 1 to 12 of index 1, page n a leaf with n items.
  void prepare(const std::string& base, bool journaling) {
    // Set before opening, because the header is read then. The 13 slots are the header slot and
    // pages 1 to 12; the pages may be filled in after opening as none has been fetched yet.
    putU32(ix(base).data(), index_header::kPageCount, 12);
    ix(base).resize(13 * 1308);
    h = open(base, journaling);
    db = databaseFor(h);
    ASSERT_NE(db, nullptr);
    // Refs count up from n x 100, so item i of page n has ref n x 100 + i - 1; item 2 of page 3
    // has 301.
    for (PageRef n = 1; n <= 12; ++n) putPageTo(base, n, leafWith(static_cast<int>(n), n * 100));
  }
  void putPageTo(const std::string& base, PageRef n, const IndexPage& page) {
    std::vector<std::uint8_t> buf(PageMemorySize + 8);
    std::size_t used = packPage(page, 12, buf.data());
    // Copies the used bytes only, so whatever the test put in the rest of the slot stays there.
    std::memcpy(ix(base).data() + n * 1308, buf.data(), used);
  }
  IndexPage* fetch(PageRef n) {
    statusReset();
    IndexPage* p = fetchPage(*db, 1, n);
    EXPECT_NE(p, nullptr) << n << " " << statusNumber();
    return p;
  }
};

TEST_F(PoolTest, SecondFetchIsServedFromThePool) {
  faults.reset();
  IndexPage* a = fetch(3);
  IndexPage* b = fetch(3);
  EXPECT_EQ(a, b);
  EXPECT_EQ(faults.count(HostOp::read), 1);
  EXPECT_EQ(a->itemCount, 3);
  EXPECT_EQ(a->item(2).recordRef, 301u);
}

TEST_F(PoolTest, LeastRecentlyUsedIsReusedAndWrittenBackFirst) {
  IndexPage* first = fetch(1);
  first->item(1).recordRef = 4242;
  markPageChanged(*first);
  for (PageRef n = 2; n <= 8; ++n) fetch(n);
  faults.reset();
  fetch(9);  // evicts page 1, written back before its buffer is reused
  EXPECT_EQ(faults.count(HostOp::write), 1);
  // Page 1 starts at 1308 and its first item's ref lies behind the 6-byte page head.
  EXPECT_EQ(getU32(ix().data(), 1308 + 6), 4242u);
  fetch(1);
  EXPECT_EQ(faults.count(HostOp::read), 2);  // 9, then 1 again
  auto pool = poolContents();
  ASSERT_EQ(pool.size(), 8u);
  EXPECT_EQ(pool[0].page, 1u);
  EXPECT_EQ(pool[1].page, 9u);
  EXPECT_EQ(pool[7].page, 3u);  // 2 went for page 1
}

TEST_F(PoolTest, ChangedPageIsWrittenWithItsUsedLengthOnly) {
  // The filling makes the unused rest of the slot recognizable; the page is then packed over its
  // beginning.
  std::fill(ix().begin() + 5 * 1308, ix().begin() + 6 * 1308, 0xEE);
  putPageTo("DB", 5, leafWith(5, 500));
  IndexPage* p = fetch(5);
  p->item(5).key = KeyString("CHANGED");
  markPageChanged(*p);
  faults.reset();
  flushDatabase(*db, false);
  ASSERT_TRUE(statusOk());
  EXPECT_EQ(faults.count(HostOp::write), 1);
  // An item takes 12 + 9 = 21 bytes, so item 5 starts at 6 + 4 x 21 = 90. Its length byte is at
  // 98, its text fills 99 to 105, and the item ends at 110.
  EXPECT_EQ(ix()[5 * 1308 + 98], 7);      // item 5's key length byte
  EXPECT_EQ(ix()[5 * 1308 + 105], 'D');
  EXPECT_NE(ix()[5 * 1308 + 110], 0xEE);  // last of the 111 bytes used
  EXPECT_EQ(ix()[5 * 1308 + 111], 0xEE);  // stale rest of the slot untouched
  // A flush with false keeps the pages in the pool; without this the fetch would not read the file
  // back.
  dropDatabasePages(*db);
  IndexPage* again = fetch(5);
  EXPECT_EQ(again->itemCount, 5);
  EXPECT_EQ(again->item(5).key.str(), "CHANGED");
  EXPECT_EQ(again->item(4).recordRef, 503u);
}

TEST_F(PoolTest, FreePageWritesOnlyTheLinkAndFreesTheBuffer) {
  IndexPage* p = fetch(4);
  p->itemCount = 1;
  markPageChanged(*p);
  fetch(6);
  auto before = ix();
  faults.reset();
  statusReset();
  freePage(*p);
  ASSERT_TRUE(statusOk());
  EXPECT_EQ(faults.count(HostOp::write), 1);
  // The chain was empty, so the link is the end mark and page 4 becomes the head. The changed item
  // count is dropped with the page, as the comparison from byte 4 on shows.
  EXPECT_EQ(getU32(ix().data(), 4 * 1308), 0xFFFFFFFFu);
  EXPECT_TRUE(std::equal(ix().begin() + 4 * 1308 + 4, ix().end(), before.begin() + 4 * 1308 + 4));
  EXPECT_EQ(db->index(1).freePageHead, 4u);
  auto pool = poolContents();
  EXPECT_EQ(pool[0].page, 6u);
  EXPECT_EQ(pool[1].owner, nullptr);  // free buffers follow the owned ones
}

TEST_F(PoolTest, FlushTouchesOnlyItsDatabaseAndReleaseFreesItsBuffers) {
  makeDatabase("OTHER", 64, {{12, false}});
  Database* mine = db;
  DatabaseHandle mineHandle = h;
  prepare("OTHER", false);
  Database* other = db;
  db = mine;
  IndexPage* a = fetch(2);
  markPageChanged(*a);
  db = other;
  IndexPage* b = fetch(3);
  markPageChanged(*b);
  // With true the flush writes the pages and also gives their buffers back; the other database's
  // change must stay pending.
  flushDatabase(*mine, true);
  ASSERT_TRUE(statusOk());
  auto pool = poolContents();
  EXPECT_EQ(pool[0].owner, other);
  EXPECT_TRUE(pool[0].changed);
  for (std::size_t i = 1; i < pool.size(); ++i) EXPECT_EQ(pool[i].owner, nullptr);
  closeDatabase(mineHandle);
}

TEST_F(PoolTest, NewPageKeepsTheOldBytesAndGrowsTheFile) {
  IndexPage* p = fetch(7);
  for (PageRef n = 1; n <= 7; ++n) {
    // Page 7 is skipped so that it ages. After page 8 all eight buffers are taken and 7 is the
    // next to go.
    if (n != 7) fetch(n);
  }
  fetch(8);  // 7's buffer is now the least recently used... after 7 others
  PageRef number = 0;
  IndexPage* fresh = newPage(*db, 1, number);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(number, 13u);
  EXPECT_EQ(fresh, p);
  // newPage does not clear the buffer: the item count is still that of page 7, so a caller must
  // set the contents itself.
  EXPECT_EQ(fresh->itemCount, 7);
  EXPECT_EQ(ix().size(), 14u * 1308);
}

TEST_F(PoolTest, PagesOutsideTheIndexAreDamage) {
  faults.reset();
  statusReset();
  EXPECT_EQ(fetchPage(*db, 1, 0), nullptr);
  EXPECT_EQ(statusNumber(), dberr::kDamagedFile);
  statusReset();
  EXPECT_EQ(fetchPage(*db, 1, 13), nullptr);
  EXPECT_EQ(statusNumber(), dberr::kDamagedFile);
  EXPECT_EQ(faults.count(HostOp::read), 0);
  // A page holds at most 62 items. This damage shows only after reading, and the buffer must then
  // be free again.
  putU16(ix().data(), 2 * 1308, 63);  // item count beyond a page
  statusReset();
  EXPECT_EQ(fetchPage(*db, 1, 2), nullptr);
  EXPECT_EQ(statusNumber(), dberr::kDamagedFile);
  for (const auto& e : poolContents()) EXPECT_EQ(e.owner, nullptr);
}

TEST_F(PoolTest, AFreeChainNamingAPageInUseIsDamage) {
  fetch(4);
  db->index(1).freePageHead = 4;
  db->index(1).freePageCount = 1;
  // The link is made a proper chain end, so that only page 4 being held in the pool gives the
  // damage away.
  putU32(ix().data(), 4 * 1308, 0xFFFFFFFF);
  PageRef number = 0;
  EXPECT_EQ(newPage(*db, 1, number), nullptr);
  EXPECT_EQ(statusNumber(), dberr::kDamagedFile);
  EXPECT_EQ(poolContents()[0].page, 4u);
}

TEST_F(PoolTest, FailedWriteBackKeepsTheChange) {
  IndexPage* p = fetch(2);
  p->item(1).recordRef = 77;
  markPageChanged(*p);
  faults.reset();
  faults.failNth(HostOp::write, 1);
  flushDatabase(*db, true);
  EXPECT_EQ(statusNumber(), dberr::kPlatformOther);
  // The first flush had to keep the page and its change mark although it was told to release
  // buffers; otherwise nothing would be left to write here.
  flushDatabase(*db, true);
  EXPECT_TRUE(statusOk());
  EXPECT_EQ(getU32(ix().data(), 2 * 1308 + 6), 77u);
}

TEST_F(PoolTest, FailedReadLeavesTheBufferFree) {
  faults.reset();
  faults.failNth(HostOp::read, 1);
  statusReset();
  EXPECT_EQ(fetchPage(*db, 1, 2), nullptr);
  // Had the failed read left the buffer assigned to page 2, this fetch would deliver its contents
  // without the second read counted below.
  IndexPage* p = fetch(2);
  EXPECT_EQ(p->itemCount, 2);
  EXPECT_EQ(faults.count(HostOp::read), 2);
}

TEST_F(PoolTest, ALookupsFetchKeepsThePoolsOrderAndAFetchDecodesItLater) {
  IndexPage* first = fetch(1);
  first->item(1).recordRef = 4242;
  markPageChanged(*first);
  IndexPage* decoded = nullptr;
  for (PageRef n = 2; n <= 8; ++n) {
    statusReset();
    // Returns the packed bytes with decoded null, or null with decoded set if the page is already
    // held decoded. A null result is therefore not an error by itself.
    const std::uint8_t* bytes = fetchPacked(*db, 1, n, decoded);
    ASSERT_NE(bytes, nullptr) << n;
    EXPECT_EQ(decoded, nullptr);
    EXPECT_EQ(getU16(bytes, 0), n) << "the page's stored bytes";
  }
  faults.reset();
  statusReset();
  ASSERT_NE(fetchPacked(*db, 1, 9, decoded), nullptr);
  EXPECT_EQ(faults.count(HostOp::write), 1) << "page 1 evicted as a fetch would have";
  EXPECT_EQ(getU32(ix().data(), 1308 + 6), 4242u);
  statusReset();
  EXPECT_NE(fetchPacked(*db, 1, 9, decoded), nullptr) << "held packed, read again in place";
  EXPECT_EQ(decoded, nullptr);
  IndexPage* nine = fetch(9);
  EXPECT_EQ(nine->itemCount, 9);
  EXPECT_EQ(nine->item(9).recordRef, 908u);
  statusReset();
  EXPECT_EQ(fetchPacked(*db, 1, 9, decoded), nullptr);
  EXPECT_EQ(decoded, nine) << "held decoded";
  auto pool = poolContents();
  ASSERT_EQ(pool.size(), 8u);
  for (std::size_t i = 0; i < pool.size(); ++i) {
    // Pages 2 to 9 remain: 9 comes first, then 8 down to 2, so position i holds 9 - i.
    EXPECT_EQ(pool[i].page, i == 0 ? 9u : 9 - i) << "most recent first";
  }
}

TEST_F(PoolTest, APageHeldPackedThatFailsToDecodeFreesItsBuffer) {
  IndexPage* decoded = nullptr;
  ASSERT_NE(fetchPacked(*db, 1, 2, decoded), nullptr);
  putU16(ix().data(), 2 * 1308, MaxItemsPerPage + 1);  // damaged behind the pool's back
  // Bytes kept from the earlier read would hide the damage just made in the file.
  db->indexCache.clear();
  statusReset();
  EXPECT_EQ(fetchPage(*db, 1, 2), nullptr);
  EXPECT_EQ(statusNumber(), dberr::kDamagedFile);
  auto pool = poolContents();
  EXPECT_EQ(pool.back().owner, nullptr) << "free, and first to be reused";
  putU16(ix().data(), 2 * 1308, 2);
  IndexPage* p = fetch(2);
  EXPECT_EQ(p->itemCount, 2);
}

class JournaledPoolTest : public PoolTest {
 protected:
  void SetUp() override {
    // Calls EngineTest's SetUp and not PoolTest's, which would already open DB without a journal.
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 64, {{12, false}});
    prepare("DB", true);
  }
};

TEST_F(JournaledPoolTest, WriteAheadCommitsTheJournalFirst) {
  beginJournaledOperation(*db);
  IndexPage* p = fetch(5);
  journalPage(*p);
  journalPage(*p);  // once per operation
  ASSERT_TRUE(statusOk());
  // The filler byte, the 6 + 5 x 21 = 111 used bytes of page 5 and 8 bytes more for the record. A
  // second image would add another 119.
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u + 111 + 8);
  IndexPage* q = fetch(6);
  journalPage(*q);
  p->itemCount = 4;
  markPageChanged(*p);
  faults.reset();
  faults.failNth(HostOp::sync, 1);
  flushDatabase(*db, false);
  EXPECT_EQ(statusNumber(), dberr::kPlatformOther);
  EXPECT_EQ(faults.changeCount(), 0);  // no page before the journal is on disk
  // Page 6 was fetched later, so page 5 is at position 1; its change must survive the failed sync.
  EXPECT_TRUE(poolContents()[1].changed);
  flushDatabase(*db, false);
  ASSERT_TRUE(statusOk());
  // One sync covers the whole journal, so the mark also goes from page 6, which was journaled but
  // not changed.
  for (const auto& e : poolContents()) EXPECT_FALSE(e.journaled);
  EXPECT_EQ(getU16(ix().data(), 5 * 1308), 4u);
}

}  // namespace
}  // namespace wolbrin::testing
