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

LogicalState logicalState(MemoryHostFileSystem& mem) {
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
 public:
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
  // Records 1 to 3 in use, filled with 'a', 'b' and 'c'.
  void withThreeRecords() {
    DatabaseHandle h = open();
    for (char c : {'a', 'b', 'c'}) {
      std::vector<std::uint8_t> rec(32, static_cast<std::uint8_t>(c));
      RecordRef n = 0;
      addRecord(h, rec.data(), n);
    }
    closeDatabase(h);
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
  faults.failNth(HostOp::write, 2);  // 1: the header image, 2: the record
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

// Each journaled operation below, run once cleanly to count its requests,
// then again with each request failed once (the call reports the operation's
// "undone" number and nothing changed), failed from then on (reopening
// restores the files), and with a crash at each change (the reopened
// database is as before or as after). Only a failed forcing of the journal's
// final cut leaves the operation done.
struct JournaledOperation {
  const char* name;
  void (*prepare)(JournalTest&);  // the files before, from a fresh database
  void (*run)(DatabaseHandle&);
  std::uint16_t undone;           // what a failure that was undone reports
  std::uint32_t usedAfterUndo;    // usedRecordCount then
  bool wholeDataFile;             // compares every byte of the data file, free slots too
};

std::vector<std::uint8_t> flat(const LogicalState& s) {
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (std::uint32_t v : s.header) u32(v);
  u32(0xFFFFFFFF);
  for (std::uint32_t v : s.chain) u32(v);
  u32(0xFFFFFFFF);
  for (const auto& [n, bytes] : s.records) {
    u32(n);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  u32(0xFFFFFFFF);
  out.insert(out.end(), s.index.begin(), s.index.end());
  return out;
}

void addN(DatabaseHandle& h) {
  std::vector<std::uint8_t> rec(32, 'N');
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
}

const JournaledOperation kJournaledOperations[] = {
    {"addRecord from the chain", [](JournalTest& t) { t.withDeletedRecord(); }, addN,
     dberr::kAddRecordUndone, 2, false},
    {"addRecord of a new record", [](JournalTest&) {}, addN, dberr::kAddRecordUndone, 0, false},
    {"deleteRecord",
     [](JournalTest& t) { t.withThreeRecords(); },
     [](DatabaseHandle& h) { deleteRecord(h, 2); }, dberr::kDeleteRecordUndone, 3, true},
};

TEST_F(JournalTest, EveryFailureAndCrashOfAJournaledOperation) {
  const Files fresh = mem.snapshot();
  for (const JournaledOperation& o : kJournaledOperations) {
    SCOPED_TRACE(o.name);
    mem.restore(fresh);
    o.prepare(*this);
    auto state = [&] { return o.wholeDataFile ? dat() : flat(logicalState(mem)); };
    const Files start = mem.snapshot();
    const auto before = state();
    DatabaseHandle h = open("DB", true);
    faults.reset();
    o.run(h);
    ASSERT_TRUE(dbStatus().ok) << err();
    std::array<long, static_cast<int>(HostOp::count)> counts{};
    for (int op = 0; op < static_cast<int>(HostOp::count); ++op) counts[op] = faults.count(HostOp(op));
    const long changes = faults.changeCount();
    closeDatabase(h);
    const auto after = state();
    ASSERT_NE(after, before);
    restart();

    for (int op = 0; op < static_cast<int>(HostOp::count); ++op) {
      for (long nth = 1; nth <= counts[op]; ++nth) {
        for (bool sticky : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "op " << op << " nth " << nth << " sticky " << sticky);
          mem.restore(start);
          h = open("DB", true);
          faults.reset();
          faults.failNth(HostOp(op), nth, kHostHardwareFailure, sticky);
          o.run(h);
          const bool lastFlush = op == static_cast<int>(HostOp::sync) && nth == counts[op];
          if (lastFlush) {
            EXPECT_TRUE(dbStatus().ok);
            EXPECT_EQ(state(), after);
          } else if (!sticky) {
            EXPECT_EQ(err(), o.undone);
            EXPECT_EQ(usedRecordCount(h), o.usedAfterUndo);
            EXPECT_EQ(state(), before);
          } else {
            EXPECT_FALSE(dbStatus().ok);
          }
          restart();
          reopenAndClose(false);
          EXPECT_EQ(state(), lastFlush ? after : before);
          restart();
        }
      }
    }

    for (long nth = 1; nth <= changes + 1; ++nth) {
      SCOPED_TRACE(::testing::Message() << "crash at change " << nth);
      mem.restore(start);
      h = open("DB", true);
      faults.reset();
      faults.crashAtChange(nth);
      o.run(h);
      restart();
      reopenAndClose(false);
      const auto s = state();
      EXPECT_TRUE(s == before || s == after);
      restart();
    }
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
