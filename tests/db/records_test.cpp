/*
 * Exercises how data-file records and index pages are handed out, reused and refused, by setting
 * header bytes or in-memory counters directly and comparing results with the raw file bytes. Freed
 * places form a linked chain that is used up before a file grows, and both the record chain and
 * the page chains are checked this way. Engine state and the in-memory files are set up anew for
 * each test.
 */
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

class RecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 64, {{12, false}, {12, true}});
  }
  // recordCount 100, chain 7 -> 3.
  void withChain() {
    // Must run before the database is opened, since it writes the header straight into the file:
    // chain head at 0, chain length at 4, record count at 8. Slot 0 is the header, so 100 records
    // need 101 slots; a free record keeps its successor's number in its first four bytes.
    auto& f = dat();
    f.resize(101 * 64, 0xAA);
    putU32(f.data(), 0, 7);
    putU32(f.data(), 4, 2);
    putU32(f.data(), 8, 100);
    putU32(f.data(), 7 * 64, 3);
    putU32(f.data(), 3 * 64, 0xFFFFFFFF);
  }
};

TEST_F(RecordsTest, FreeChainIsConsumedBeforeTheFileGrows) {
  withChain();
  DatabaseHandle h = open();
  // 100 records less the 2 on the chain.
  EXPECT_EQ(usedRecordCount(h), 98u);
  std::vector<std::uint8_t> rec(64, 'n');
  std::vector<RecordRef> got;
  for (int i = 0; i < 3; ++i) {
    RecordRef n = 0;
    addRecord(h, rec.data(), n);
    ASSERT_TRUE(dbStatus().ok);
    got.push_back(n);
  }
  // The third add finds the chain empty and appends, so the count goes from 100 to 101.
  EXPECT_EQ(got, (std::vector<RecordRef>{7, 3, 101}));
  EXPECT_EQ(usedRecordCount(h), 101u);
  std::vector<std::uint8_t> back(64);
  getRecord(h, 101, back.data());
  EXPECT_EQ(back, rec);
  closeDatabase(h);
  EXPECT_EQ(getU32(dat().data(), 0), 0xFFFFFFFFu);
  EXPECT_EQ(getU32(dat().data(), 4), 0u);
  EXPECT_EQ(getU32(dat().data(), 8), 101u);
}

TEST_F(RecordsTest, RecordZeroAndBeyondTheEnd) {
  DatabaseHandle h = open();
  std::vector<std::uint8_t> buf(64, 9);
  faults.reset();
  putRecord(h, 0, buf.data());
  EXPECT_EQ(err(), dberr::kRecordZero);
  EXPECT_EQ(faults.changeCount(), 0);
  getRecord(h, 0, buf.data());
  EXPECT_TRUE(dbStatus().ok);
  // Reading record 0 is allowed and yields the header, whose bytes 12 to 15 hold the record
  // length.
  EXPECT_EQ(getU32(buf.data(), 12), 64u);
  getRecord(h, 5, buf.data());
  EXPECT_EQ(err(), dberr::kShortRead);
  getRecord(h, 0xFFFFFFFF, buf.data());  // far beyond any file: no wrap to a small offset
  EXPECT_EQ(err(), dberr::kShortRead);
  closeDatabase(h);
}

TEST_F(RecordsTest, DamagedChainsAreRefused) {
  struct Case {
    std::uint32_t head, count, records;
  } cases[] = {{0, 1, 5}, {6, 1, 5}, {3, 0, 5}, {0x7FFFFFFF, 1, 5}};
  for (auto c : cases) {
    makeDatabase("D2", 64, {});
    auto& f = dat("D2");
    f.resize(6 * 64);
    putU32(f.data(), 8, c.records);
    auto before = f;
    // The opening refuses such a header; a chain changed while the database
    // is open (by another program, with shared access) meets the same check.
    DatabaseHandle h = open("D2");
    Database& db = *databaseFor(h);
    db.data.freeRecordHead = c.head;
    db.data.freeRecordCount = c.count;
    std::vector<std::uint8_t> rec(64, 1);
    RecordRef n = 0;
    addRecord(h, rec.data(), n);
    EXPECT_EQ(err(), dberr::kDamagedFile) << c.head;
    abandonEngineState();
    init();
    f[20] = 0;  // the in-use mark was written; the rest is untouched
    EXPECT_EQ(f, before);
    mem.erase("D2.DAT");
  }
}

TEST_F(RecordsTest, SlotsOfIndexesShareTheBlocks) {
  DatabaseHandle h = open();
  Database& db = *databaseFor(h);
  ASSERT_EQ(db.blockSize, 2616u);
  db.blockCount = 9;
  db.index(1).pageCount = 9;
  db.index(2).pageCount = 9;
  ix().resize(10 * 2616);
  statusReset();
  EXPECT_EQ(allocateSlot(db, 1), 10u);
  EXPECT_EQ(ix().size(), 11u * 2616);
  EXPECT_EQ(db.blockCount, 10u);
  // Index 2 also goes from 9 to 10 pages, but block 10 already exists, so the file does not grow.
  EXPECT_EQ(allocateSlot(db, 2), 10u);
  EXPECT_EQ(ix().size(), 11u * 2616);
  EXPECT_TRUE(db.index(1).headerChanged);
  db.index(1).freePageHead = 5;
  db.index(1).freePageCount = 1;
  releaseSlot(db, 1, 10);
  // The released page stores the former head, 5, at its start; index 1's page lies at the start of
  // the block.
  EXPECT_EQ(getU32(ix().data(), 10 * 2616), 5u);
  EXPECT_EQ(db.index(1).freePageHead, 10u);
  EXPECT_EQ(db.index(1).freePageCount, 2u);
  ASSERT_TRUE(statusOk());
  // Counts from the writes already made, so the very next write would fail.
  faults.failNth(HostOp::write, faults.count(HostOp::write) + 1);
  EXPECT_EQ(allocateSlot(db, 1), 10u);  // the chain's head; its link is read, nothing written
  EXPECT_TRUE(statusOk());
  EXPECT_EQ(db.index(1).freePageHead, 5u);
  EXPECT_TRUE(db.index(1).lastFromFreeList);
  faults.reset();
  std::uint32_t before = db.index(2).pageCount;
  // Index 2 now has 10 pages in 10 blocks, so another page needs a new block; neither count may
  // advance when that write fails.
  faults.failNth(HostOp::write, 1);
  allocateSlot(db, 2);  // the growth fails
  EXPECT_FALSE(statusOk());
  EXPECT_EQ(db.index(2).pageCount, before);
  EXPECT_EQ(db.blockCount, 10u);
}

}  // namespace
}  // namespace wolbrin::testing
