#include "db/journal/journal.h"
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

// What a database holds for its user: the header fields, every record in use
// and the chain of deleted records (the rest of a free slot means nothing).
struct LogicalState {
  std::vector<std::uint32_t> header;
  std::vector<std::uint32_t> chain;
  std::map<std::uint32_t, std::vector<std::uint8_t>> records;
  std::vector<std::uint8_t> index;
  bool operator==(const LogicalState&) const = default;
};

LogicalState logicalState(MemoryFileSystem& mem) {
  LogicalState s;
  const auto& f = mem.contents("DB.DAT");
  const std::uint8_t* p = f.data();
  for (std::size_t off : {0, 4, 8, 12, 16}) s.header.push_back(getU32(p, off));
  s.header.push_back(p[20]);
  std::uint32_t length = getU32(p, 12);
  std::uint32_t head = getU32(p, 0);
  std::set<std::uint32_t> free;
  while (head != 0xFFFFFFFF && free.size() < 100 && (head + 1) * length <= f.size()) {
    s.chain.push_back(head);
    free.insert(head);
    head = getU32(p, head * length);
  }
  for (std::uint32_t n = 1; n <= getU32(p, 8); ++n) {
    if (free.count(n)) continue;
    std::size_t off = n * length;
    if (off + length <= f.size()) s.records[n] = std::vector<std::uint8_t>(p + off, p + off + length);
  }
  s.index = mem.contents("DB.IX");
  return s;
}

class JournalTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 32, {{12, false}});
  }
  // recordCount 3, records 1 and 3 in use, record 2 deleted.
  void withDeletedRecord() {
    auto& f = dat();
    f.resize(4 * 32);
    for (int n = 1; n <= 3; ++n) std::fill(f.begin() + n * 32, f.begin() + n * 32 + 32, 'a' + n);
    putU32(f.data(), 0, 2);
    putU32(f.data(), 4, 1);
    putU32(f.data(), 8, 3);
    putU32(f.data(), 2 * 32, 0xFFFFFFFF);
  }
  // One journaled addRecord from a freshly opened database; the status after it.
  DbStatus addOne(bool journaling = true) {
    DatabaseHandle h;
    openDatabase(h, "DB", {.mode = journaling ? OpenMode::journaled : OpenMode::writeThrough});
    EXPECT_TRUE(dbStatus().ok) << err();
    std::vector<std::uint8_t> rec(32, 'N');
    RecordRef n = 0;
    addRecord(h, rec.data(), n);
    DbStatus out = dbStatus();
    return out;
  }
  // The process ends without closing anything; the next run opens again.
  void restart() {
    abandonEngineState();
    mem.dropHandles();
    faults.reset();
    init();
  }
  void reopenAndClose(bool journaling) {
    DatabaseHandle h = open("DB", journaling);
    closeDatabase(h);
    ASSERT_TRUE(dbStatus().ok) << err();
  }
};

TEST_F(JournalTest, SuccessfulAddRecordLeavesAOneByteJournalAndAWrittenHeader) {
  withDeletedRecord();
  ASSERT_TRUE(addOne().ok);
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u);
  EXPECT_EQ(getU32(dat().data(), 0), 0xFFFFFFFFu);  // header written at once
  EXPECT_EQ(getU32(dat().data(), 4), 0u);
  EXPECT_EQ(dat()[20], 0);  // journaling databases carry no in-use mark
}

TEST_F(JournalTest, HeaderImageThenCutRecordRestoresTheHeader) {
  withDeletedRecord();
  auto before = logicalState(mem);
  putU32(dat().data(), 8, 77);  // a change the journal undoes
  std::vector<std::uint8_t> j{0};
  std::uint8_t rec[34] = {};
  putU16(rec, 0, 1000);
  putU16(rec, 2, 0);
  putU32(rec, 4, 2);
  putU32(rec, 8, 1);
  putU32(rec, 12, 3);
  putU32(rec, 16, 32);
  putI32(rec, 20, 1);
  putU32(rec, 30, kNoChainRepair);
  j.insert(j.end(), rec, rec + 34);
  const std::uint8_t cut[4] = {5, 0, 1, 0};  // 20 bytes of a page image record: 5 items, index 1
  j.insert(j.end(), cut, cut + 4);
  j.insert(j.end(), 16, 0x33);
  mem.contents("DB.DIA") = j;
  DatabaseHandle h = open("DB", true);
  EXPECT_EQ(logicalState(mem), before);
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u);
  closeDatabase(h);
  EXPECT_TRUE(mem.exists("DB.DIA"));
  reopenAndClose(false);
  EXPECT_FALSE(mem.exists("DB.DIA"));
}

TEST_F(JournalTest, UnknownRecordKindFailsTheOpeningAndKeepsTheJournal) {
  mem.contents("DB.DIA") = {0, 0xE7, 0x03, 1, 2, 3};  // 999
  DatabaseHandle h;
  openDatabase(h, "DB", {});
  EXPECT_EQ(err(), dberr::kRecoveryFailed);
  EXPECT_EQ(mem.contents("DB.DIA").size(), 6u);
  EXPECT_EQ(mem.openHandleCount(), 0);
}

TEST_F(JournalTest, DamagedRecordsAreRefusedBeforeAnyWrite) {
  auto ixBefore = ix();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> journal;
  } cases[] = {
      {"index 7", {0, 1, 0, 7, 0}},
      {"file 3", {0, 0xE8, 0x03, 3, 0}},
  };
  for (auto& c : cases) {
    std::vector<std::uint8_t> j = c.journal;
    j.resize(80, 0);
    mem.contents("DB.DIA") = j;
    DatabaseHandle h;
    openDatabase(h, "DB", {});
    EXPECT_EQ(err(), dberr::kRecoveryFailed) << c.what;
    EXPECT_EQ(ix(), ixBefore) << c.what;
  }
}

TEST_F(JournalTest, PageImageRoundTripAndChainRepair) {
  putU32(ix().data(), index_header::kPageCount, 3);
  ix().resize(4 * 1308);
  DatabaseHandle h = open("DB", true);
  Database& db = *databaseFor(h);
  IndexPage leaf = leafWith(5, 10);
  putPage(db, 1, 2, leaf);
  statusReset();
  beginJournaledOperation(db);
  IndexPage* p = fetchPage(db, 1, 2);
  ASSERT_NE(p, nullptr);
  auto image = indexHeaderImage(db, 1);
  journalHeader(db, 1, image, kNoChainRepair);
  journalPage(*p);
  ASSERT_TRUE(statusOk());
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u + 34 + 119);
  auto slot = std::vector<std::uint8_t>(ix().begin() + 2 * 1308, ix().begin() + 2 * 1308 + 111);
  p->itemCount = 1;
  p->item(1).recordRef = 999;
  markPageChanged(*p);
  db.index(1).rootPage = 2;
  db.index(1).headerChanged = true;
  flushDatabase(db, false);
  ASSERT_TRUE(statusOk());
  restart();
  reopenAndClose(true);
  EXPECT_EQ(std::vector<std::uint8_t>(ix().begin() + 2 * 1308, ix().begin() + 2 * 1308 + 111), slot);
  EXPECT_EQ(getU32(ix().data(), index_header::kRootPage), 0u);

  // A header image whose chain head was taken: the link is written back.
  std::uint8_t rec[34] = {};
  putU16(rec, 0, 1000);
  putU16(rec, 2, 1);
  putU32(rec, 4, 3);   // chain head in the image
  putU32(rec, 8, 1);
  putU32(rec, 12, 3);
  putU32(rec, 16, 1308);
  putU32(rec, 30, 0xFFFFFFFF);  // the link page 3 held
  std::vector<std::uint8_t> j{0};
  j.insert(j.end(), rec, rec + 34);
  mem.contents("DB.DIA") = j;
  putU32(ix().data(), 3 * 1308, 0x12345678);  // overwritten by the failed change
  reopenAndClose(false);
  EXPECT_EQ(getU32(ix().data(), 3 * 1308), 0xFFFFFFFFu);
  EXPECT_EQ(getU32(ix().data(), index_header::kFreePageHead), 3u);
  EXPECT_EQ(getU32(ix().data(), index_header::kFreePageCount), 1u);
}

TEST_F(JournalTest, FailedRecordWriteIsUndone) {
  withDeletedRecord();
  auto before = logicalState(mem);
  DatabaseHandle h = open("DB", true);
  faults.reset();
  faults.failNth(FileOp::kWrite, 2);  // 1: the header image, 2: the record
  std::vector<std::uint8_t> rec(32, 'N');
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
  EXPECT_EQ(err(), dberr::kAddRecordUndone);
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u);
  EXPECT_EQ(usedRecordCount(h), 2u);
  EXPECT_EQ(logicalState(mem), before);
  addRecord(h, rec.data(), n);  // the database goes on working
  EXPECT_TRUE(dbStatus().ok);
  EXPECT_EQ(n, 2u);
  closeDatabase(h);
}

// Every request of a journaled addRecord, failed once: the call reports
// 10001 and nothing changed; failed from then on: reopening restores it.
TEST_F(JournalTest, EveryFailurePointOfAJournaledAddRecord) {
  for (bool fromChain : {true, false}) {
    SCOPED_TRACE(fromChain ? "record from the chain" : "new record");
    if (fromChain) withDeletedRecord();
    const Files start = mem.snapshot();
    const auto before = logicalState(mem);
    // A clean run counts the requests.
    DatabaseHandle h = open("DB", true);
    faults.reset();
    std::vector<std::uint8_t> rec(32, 'N');
    RecordRef n = 0;
    addRecord(h, rec.data(), n);
    ASSERT_TRUE(dbStatus().ok);
    std::array<long, static_cast<int>(FileOp::kCount)> counts{};
    for (int op = 0; op < static_cast<int>(FileOp::kCount); ++op) counts[op] = faults.count(FileOp(op));
    const auto after = logicalState(mem);
    restart();

    for (int op = 0; op < static_cast<int>(FileOp::kCount); ++op) {
      for (long nth = 1; nth <= counts[op]; ++nth) {
        for (bool sticky : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "op " << op << " nth " << nth << " sticky " << sticky);
          mem.restore(start);
          h = open("DB", true);
          faults.reset();
          faults.failNth(FileOp(op), nth, kPlatformError, sticky);
          addRecord(h, rec.data(), n);
          const bool lastFlush = op == static_cast<int>(FileOp::kCommit) && nth == counts[op];
          if (lastFlush) {
            // Only the flush of the journal's cut failed: the record stands.
            EXPECT_TRUE(dbStatus().ok);
            EXPECT_EQ(logicalState(mem), after);
            restart();
            continue;
          }
          if (!sticky) {
            EXPECT_EQ(err(), dberr::kAddRecordUndone);
            EXPECT_EQ(logicalState(mem), before);
            EXPECT_EQ(usedRecordCount(h), fromChain ? 2u : 0u);
          } else {
            EXPECT_FALSE(dbStatus().ok);
          }
          restart();
          reopenAndClose(false);
          EXPECT_EQ(logicalState(mem), before);
          restart();
        }
      }
    }

    // A crash at every write: the reopened database is as before or after.
    for (long nth = 1; nth <= counts[static_cast<int>(FileOp::kWrite)] + 1; ++nth) {
      SCOPED_TRACE(::testing::Message() << "crash at write " << nth);
      mem.restore(start);
      h = open("DB", true);
      faults.reset();
      faults.crashAtWrite(nth);
      addRecord(h, rec.data(), n);
      restart();
      reopenAndClose(false);
      auto s = logicalState(mem);
      EXPECT_TRUE(s == before || s == after);
      restart();
    }
    mem.restore(start);
    mem.erase("DB.DIA");
    makeDatabase("FRESH", 32, {{12, false}});
    mem.contents("DB.DAT") = mem.contents("FRESH.DAT");
    mem.contents("DB.IX") = mem.contents("FRESH.IX");
    mem.erase("FRESH.DAT");
    mem.erase("FRESH.IX");
  }
}

// An operation that takes two pages from a free chain and overwrites both:
// the replay gives both their links back and ends with the first image.
TEST_F(JournalTest, EveryPageTakenFromTheChainGetsItsLinkBack) {
  auto& f = ix();
  f.resize(4 * 1308);
  putU32(f.data(), index_header::kFreePageHead, 3);
  putU32(f.data(), index_header::kFreePageCount, 2);
  putU32(f.data(), index_header::kPageCount, 3);
  putU32(f.data(), 3 * 1308, 2);
  putU32(f.data(), 2 * 1308, 0xFFFFFFFF);
  const std::vector<std::uint8_t> header(f.begin(), f.begin() + 26);
  DatabaseHandle h = open("DB", true);
  Database& db = *databaseFor(h);
  statusReset();
  beginJournaledOperation(db);
  auto image = indexHeaderImage(db, 1);
  for (PageRef want : {3u, 2u}) {
    EXPECT_EQ(allocateSlot(db, 1), want);
    journalHeader(db, 1, image, db.index(1).freePageHead);
  }
  journalHeader(db, 1, image, kNoChainRepair);  // the end of the operation: nothing more
  ASSERT_TRUE(statusOk());
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u + 34 + 68);
  commitJournal(db);
  putU32(ix().data(), 3 * 1308, 0x00010001);  // the new pages reach the file
  putU32(ix().data(), 2 * 1308, 0x00020002);
  restart();
  reopenAndClose(false);
  EXPECT_EQ(std::vector<std::uint8_t>(ix().begin(), ix().begin() + 26), header);
  EXPECT_EQ(getU32(ix().data(), 3 * 1308), 2u);
  EXPECT_EQ(getU32(ix().data(), 2 * 1308), 0xFFFFFFFFu);
}

TEST_F(JournalTest, RecoveryRefusedReadOnly) {
  DatabaseHandle h = open("DB", false, true);
  Database& db = *databaseFor(h);
  statusReset();
  recoverDatabase(db);
  EXPECT_EQ(statusNumber(), dberr::kRecoveryReadOnly);
}

// A refusal (failure without a number) after a header image was appended:
// the image is cut off, not left for a replay at the next opening.
TEST_F(JournalTest, RefusalAfterAnImageCutsTheJournalBack) {
  DatabaseHandle h = open("DB", true);
  Database& db = *databaseFor(h);
  statusReset();
  journalHeader(db, 1, indexHeaderImage(db, 1), kNoChainRepair);
  ASSERT_TRUE(statusOk());
  ASSERT_GT(mem.contents("DB.DIA").size(), 1u);
  failWithoutNumber();
  finishJournaledOperation(db, 10003);
  EXPECT_FALSE(statusOk());
  EXPECT_EQ(statusNumber(), 0);
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u);
}

TEST_F(JournalTest, RefusedDuplicateKeyLeavesTheJournalCutBack) {
  DatabaseHandle h = open("DB", true);
  addKey(h, 1, 5, KeyString("ABC"));
  ASSERT_TRUE(dbStatus().ok) << err();
  auto index = ix();
  addKey(h, 1, 6, KeyString("ABC"));
  EXPECT_EQ(err(), 10230);
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u);  // no image left to replay later
  EXPECT_EQ(ix(), index);
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok) << err();
}

}  // namespace
}  // namespace wolbrin::testing
