/*
 * Checks starting and ending the engine and opening and closing databases on files held in memory.
 * The tests patch header bytes, journals or write protection directly in mem, call the engine, and
 * then look at the error number, the raw bytes and the count of open host handles. The faults
 * object counts host operations and makes a chosen one fail, which shows what stays open or
 * pending after an error. Refused openings must leave no handle behind, and a failed close must be
 * repeatable.
 */
#include "db_fixture.h"
#include "db/journal/journal.h"

namespace wolbrin::testing {
namespace {

// Each test starts with a closed database DB of 64-byte records and two indexes: key length 12
// without duplicates and key length 30 with them. Their headers lie at offsets 0 and 1308 of the
// index file, which is what setIndexHeader takes as slot.
class OpenCloseTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 64, {{12, false}, {30, true}});
  }
  void setIndexHeader(std::size_t slot, std::size_t field, std::uint32_t v) {
    putU32(ix().data(), slot + field, v);
  }
};

MemoryInfo sixBuffers() {
  MemoryInfo m;
  // The low part of 0x40004E20 is 20000, the bytes to be left free, so the remainder pays for six
  // buffers and the odd 100 bytes buy nothing.
  m.totalFree = 20000 + 6 * kBufferCost + 100;
  m.largestBlock = m.totalFree;
  return m;
}

TEST_F(EngineTest, EngineLifecycle) {
  DatabaseHandle h;
  openDatabase(h, "X", {});
  EXPECT_EQ(err(), dberr::kNotInitialized);
  exitEngine();
  EXPECT_EQ(err(), dberr::kNotInitialized);
  setMemoryProbe(sixBuffers);
  EXPECT_EQ(initEngine(0x40004E20), 0u);
  EXPECT_EQ(err(), dberr::kTooFewBuffers);
  // The failed start left the engine uninitialized, and that is tested before the null buffer
  // would matter.
  getRecord(h, 1, nullptr);
  EXPECT_EQ(err(), dberr::kNotInitialized);
  setMemoryProbe(nullptr);
  EXPECT_EQ(initEngine(0x40004E20), 8u);
  // A second start returns 0 and an error, yet the running pool keeps its eight buffers.
  EXPECT_EQ(initEngine(0x40004E20), 0u);
  EXPECT_EQ(err(), dberr::kAlreadyInitialized);
  EXPECT_EQ(poolSize(), 8u);
  exitEngine();
  EXPECT_TRUE(dbStatus().ok);
  usedRecordCount(h);
  EXPECT_EQ(err(), dberr::kNotInitialized);
}

TEST_F(OpenCloseTest, HeadersGeometryAndCloseWritesCleanHeader) {
  // The indexes claim 5 and 9 pages; blockCount takes the larger. A block holds one page of each
  // index, 1308 + 2424 = 3732 bytes, and the header block comes first, so the file needs 10
  // blocks.
  setIndexHeader(0, index_header::kPageCount, 5);
  setIndexHeader(1308, index_header::kPageCount, 9);
  ix().resize(10 * 3732);  // the blocks the counts name
  DatabaseHandle h = open();
  Database* db = databaseFor(h);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->indexCount, 2);
  EXPECT_EQ(db->index(1).keyLength, 12);
  EXPECT_EQ(db->index(2).keyLength, 30);
  EXPECT_EQ(db->index(1).slotOffset, 0u);
  EXPECT_EQ(db->index(2).slotOffset, 1308u);
  EXPECT_EQ(db->blockSize, 3732u);
  EXPECT_EQ(db->blockCount, 9u);
  EXPECT_EQ(recordLength(h), 64);
  std::vector<std::uint8_t> rec(64, 'r');
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(dat()[20], 1);                       // in-use mark written at once
  EXPECT_EQ(getU32(dat().data(), 8), 0u);        // header itself stale
  closeDatabase(h);
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(h, DatabaseHandle{});
  // From offset 8 these are the record count 1, the record length 64 and the index count 2, four
  // bytes each with the low byte first, then the in-use mark back at 0.
  const std::uint8_t want[21] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0,
                                 2,    0,    0,    0,    0};
  EXPECT_EQ(std::vector<std::uint8_t>(dat().begin(), dat().begin() + 21),
            std::vector<std::uint8_t>(want, want + 21));
  EXPECT_EQ(mem.openHandleCount(), 0);
}

TEST_F(OpenCloseTest, PutRecordLeavesTheInUseMarkAlone) {
  DatabaseHandle h = open();
  std::vector<std::uint8_t> rec(64, 'p');
  // Writing a record by number leaves byte 20 at 0, while addRecord sets it to 1.
  putRecord(h, 1, rec.data());
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(dat()[20], 0);
  closeDatabase(h);
}

TEST_F(OpenCloseTest, IndexCountRange) {
  for (std::uint8_t v : {std::uint8_t{11}, std::uint8_t{0xFF}}) {
    // Only the low byte of the index count is replaced, giving 11 and 255. The data file is
    // already open when the count is read, hence the look at the handle count.
    dat()[16] = v;
    DatabaseHandle h;
    openDatabase(h, "DB", {});
    EXPECT_EQ(err(), dberr::kTooManyIndexes);
    EXPECT_EQ(mem.openHandleCount(), 0);
  }
}

TEST_F(OpenCloseTest, NoIndexFileWithoutIndexes) {
  // With an index count of 0, neither opening nor closing may ask for the index file or create it.
  dat()[16] = 0;
  mem.erase("DB.IX");
  DatabaseHandle h = open();
  faults.reset();
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok);
  EXPECT_FALSE(mem.exists("DB.IX"));
}

TEST(KeyLength, FromPageSize) {
  // A valid size is 6 + 62 x (k + 9) with k from 1 to 30: 626 gives 1, 1308 gives 12, 2424 gives
  // 30. Sizes off that pattern give 10121, as 1309 does; 564 and 2486 fit it with k = 0 and k = 31
  // and give 10120. Size 6 would mean k = -9 and counts as off the pattern.
  struct Case {
    std::uint32_t pageSize;
    int want;
    std::uint16_t error;
  } cases[] = {{1308, 12, 0},      {626, 1, 0},        {2424, 30, 0},
               {1309, 0, 10121},   {564, 0, 10120},    {2486, 0, 10120},
               {0, 0, 10121},      {6, 0, 10121},      {0xFFFFFFFF, 0, 10121},
               // 6 + 62 x (k + 9) wrapping in 32-bit arithmetic must not pass
               {6 + 62 * 109, 0, 10120}, {6 + 62 * 1000009, 0, 10120}, {69273666, 0, 10121}};
  for (auto c : cases) {
    // The error comes back through the shared status, so each case starts from a cleared one.
    statusReset();
    EXPECT_EQ(keyLengthFromPageSize(c.pageSize), c.want) << c.pageSize;
    EXPECT_EQ(statusNumber(), c.error) << c.pageSize;
  }
}

TEST_F(OpenCloseTest, BadPageSizeClosesEverything) {
  // The second index is the damaged one, so the opening fails after the first header has been
  // accepted and has to undo more.
  setIndexHeader(1308, index_header::kPageSize, 1309);
  DatabaseHandle h;
  openDatabase(h, "DB", {});
  EXPECT_EQ(err(), dberr::kPageSizeForm);
  EXPECT_EQ(mem.openHandleCount(), 0);
  EXPECT_EQ(h, DatabaseHandle{});
}

TEST_F(OpenCloseTest, InUseMarkRefused) {
  dat()[20] = 1;
  DatabaseHandle h;
  openDatabase(h, "DB", {});
  // The same number is given for a missing index file, so callers cannot tell the two causes apart
  // by it.
  EXPECT_EQ(err(), dberr::kIndexFileOrInUse);
  EXPECT_EQ(mem.openHandleCount(), 0);
}

TEST_F(OpenCloseTest, MissingIndexFileGives10010) {
  mem.erase("DB.IX");
  DatabaseHandle h;
  openDatabase(h, "DB", {});
  EXPECT_EQ(err(), dberr::kIndexFileOrInUse);
  EXPECT_EQ(mem.openHandleCount(), 0);
}

TEST_F(OpenCloseTest, DamagedRecordLength) {
  putU32(dat().data(), 12, 3);
  DatabaseHandle h;
  openDatabase(h, "DB", {});
  EXPECT_EQ(err(), dberr::kDamagedFile);
  EXPECT_EQ(mem.openHandleCount(), 0);
}

// A journal with nothing to replay (its filler byte, or cut inside its first
// record) refuses no reader and stays for the next writing opening, which
// removes it; one with a whole record refuses a reader.
TEST_F(OpenCloseTest, LeftoverJournalWithNothingToReplay) {
  std::vector<std::uint8_t> headerRecord(1 + journal_record::kHeaderImageSize, 0);
  DataHeader current = decodeDataHeader(dat().data());
  // The image is that of the present header, so replaying it changes nothing and the next case
  // starts from an equal database. The record begins behind the filler byte, at offset 1.
  encodeHeaderImageRecord({0, imageOf(current), kNoChainRepair}, headerRecord.data() + 1);
  const std::vector<std::uint8_t> cut(headerRecord.begin(), headerRecord.end() - 1);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> journal;
    bool refusesReader;
  } cases[] = {{"filler byte only", {0x55}, false},
               {"cut inside its first record", cut, false},
               {"one whole record", headerRecord, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.contents("DB.DIA") = c.journal;
    const auto before = mem.snapshot();
    DatabaseHandle h;
    openDatabase(h, "DB", {.mode = OpenMode::readOnly});
    EXPECT_EQ(err(), c.refusesReader ? dberr::kReadOnlyJournal : 0);
    if (dbStatus().ok) closeDatabase(h);
    // The snapshot includes the journal, so this also shows that a reader neither shortens nor
    // removes it.
    EXPECT_EQ(mem.snapshot(), before);
    h = open();
    EXPECT_FALSE(mem.exists("DB.DIA"));
    closeDatabase(h);
  }
}

TEST_F(OpenCloseTest, CleanJournalKeptByReadOnlyOpening) {
  // The low byte comes first: 0xD0 is 208, and 208 + 7 x 256 = 2000.
  mem.contents("DB.DIA") = {0, 0xD0, 0x07, 0};  // 2000 at offset 1, 4 bytes
  DatabaseHandle h = open("DB", false, true);
  EXPECT_TRUE(mem.exists("DB.DIA"));
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok);
}

// A dry run on files the program may not write (another user's) runs whole
// and leaves every byte; a journal it would have to replay refuses it.
TEST_F(OpenCloseTest, DryRunNeedsNoWriteAccess) {
  mem.writeProtected = {"DB.DAT", "DB.IX", "DB.DIA"};
  const auto before = mem.snapshot();
  DatabaseHandle h;
  // A normal opening must fail first, to show that the write protection really takes effect.
  openDatabase(h, "DB", {});
  EXPECT_NE(err(), 0);
  openDatabase(h, "DB", {.mode = OpenMode::dryRun, .bulkBudget = 1});
  ASSERT_TRUE(dbStatus().ok) << err();
  std::vector<std::uint8_t> rec(64, 'd');
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
  EXPECT_TRUE(dbStatus().ok) << err();
  addKey(h, 1, n, KeyString("D"));
  EXPECT_TRUE(dbStatus().ok) << err();
  EXPECT_FALSE(commitPoint(h, true));
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok) << err();
  EXPECT_EQ(mem.snapshot(), before);
  // Lifted so that the refusal below can only come from the journal and not from missing access.
  mem.writeProtected.clear();
  // Left behind with a record: to be replayed by a writing run first.
  std::vector<std::uint8_t> journal(1 + journal_record::kHeaderImageSize, 0);
  encodeHeaderImageRecord({0, imageOf(decodeDataHeader(dat().data())), kNoChainRepair},
                          journal.data() + 1);
  mem.contents("DB.DIA") = journal;
  const auto journaled = mem.snapshot();
  openDatabase(h, "DB", {.mode = OpenMode::dryRun, .bulkBudget = 1});
  EXPECT_EQ(err(), dberr::kReadOnlyJournal);
  EXPECT_EQ(mem.snapshot(), journaled);
}

TEST_F(OpenCloseTest, JournalingOpeningCutsACleanJournalBack) {
  mem.contents("DB.DIA") = {0, 0xD0, 0x07, 0};
  DatabaseHandle h = open("DB", true);
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u);
  closeDatabase(h);
}

MemoryInfo hundredBuffers() {
  MemoryInfo m;
  // The extra byte does not make another buffer. Without 0x40000000 in the argument all 100 are
  // taken; with it the pool stops at eight.
  m.totalFree = 100 * kBufferCost + 1;
  m.largestBlock = m.totalFree;
  return m;
}

TEST_F(EngineTest, PoolWithoutTheEightBufferLimit) {
  setMemoryProbe(hundredBuffers);
  EXPECT_EQ(initEngine(0), 100u);
  exitEngine();
  EXPECT_EQ(initEngine(0x40000000), 8u);
}

TEST_F(OpenCloseTest, JournalingOpeningCreatesAndOnFailureRemovesTheJournal) {
  DatabaseHandle h = open("DB", true);
  ASSERT_TRUE(mem.exists("DB.DIA"));
  EXPECT_EQ(mem.contents("DB.DIA").size(), 1u);
  closeDatabase(h);
  EXPECT_TRUE(mem.exists("DB.DIA"));
  // Erased so that a journal found after the refused opening could only have come from that
  // opening.
  mem.erase("DB.DIA");
  dat()[20] = 1;
  openDatabase(h, "DB", {.mode = OpenMode::journaled});
  EXPECT_EQ(err(), dberr::kIndexFileOrInUse);
  EXPECT_FALSE(mem.exists("DB.DIA"));
  EXPECT_EQ(mem.openHandleCount(), 0);
}

TEST_F(OpenCloseTest, SplitNameUsesDataBaseForTheJournal) {
  makeDatabase("A", 64, {});
  // A was made without indexes, so its count is set to 2 to match the index file copied to B.IX.
  // The name before the semicolon gives the data file and the journal, the one after it the index
  // file.
  putI32(dat("A").data(), 16, 2);
  mem.contents("B.IX") = ix();
  DatabaseHandle h = open("A;B", true);
  EXPECT_TRUE(mem.exists("A.DIA"));
  EXPECT_FALSE(mem.exists("B.DIA"));
  closeDatabase(h);
}

TEST_F(OpenCloseTest, ClosedAndStaleHandles) {
  DatabaseHandle a = open();
  DatabaseHandle b = open();
  // closeDatabase empties the handle it is given, so a copy is needed to try the old value again.
  DatabaseHandle copy = a;
  closeDatabase(a);
  ASSERT_TRUE(dbStatus().ok);
  closeDatabase(copy);
  EXPECT_EQ(err(), dberr::kBadDatabaseHandle);
  std::vector<std::uint8_t> buf(64);
  getRecord(copy, 0, buf.data());
  EXPECT_EQ(err(), dberr::kBadDatabaseHandle);
  getRecord(DatabaseHandle{}, 0, buf.data());
  EXPECT_EQ(err(), dberr::kBadDatabaseHandle);
  getRecord(b, 0, buf.data());
  EXPECT_TRUE(dbStatus().ok);
  // Record 0 is the file header itself; its bytes from 12 on hold the record length.
  EXPECT_EQ(getU32(buf.data(), 12), 64u);
  closeDatabase(b);
}

TEST_F(OpenCloseTest, BadIndexNumberTouchesNoFile) {
  DatabaseHandle h = open();
  faults.reset();
  RecordRef r = 0;
  for (int index : {0, 3, -1}) {
    findKey(h, index, r, KeyString("A"));
    EXPECT_EQ(err(), dberr::kBadIndexNumber);
    addKey(h, index, 1, KeyString("A"));
    EXPECT_EQ(err(), dberr::kBadIndexNumber);
  }
  // The index number is checked before any host call, so not even a read is counted.
  EXPECT_EQ(faults.totalCount(), 0);
  closeDatabase(h);
}

TEST_F(OpenCloseTest, ReadOnlyPlatformFailureIs10397) {
  DatabaseHandle h = open("DB", false, true);
  std::vector<std::uint8_t> rec(64, 1);
  putRecord(h, 1, rec.data());  // the handle is read-only: the host refuses
  EXPECT_EQ(err(), dberr::kReadOnlyPlatform);
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
  EXPECT_EQ(err(), dberr::kReadOnlyPlatform);
  // Closing succeeds after two refused writes because the engine writes back no headers for a
  // database opened this way.
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok);
}

TEST_F(OpenCloseTest, ExitEngineReportsTheFirstCloseFailureAndClosesBoth) {
  DatabaseHandle a = open();
  DatabaseHandle b = open();
  faults.reset();
  // Only the first host close fails. The engine must go on with the other files and still report
  // this error at the end, with no database or host handle left.
  faults.failNth(HostOp::close, 1);
  exitEngine();
  EXPECT_EQ(err(), dberr::kCloseFailed);
  EXPECT_EQ(databaseFor(a), nullptr);
  EXPECT_EQ(databaseFor(b), nullptr);
  EXPECT_EQ(mem.openHandleCount(), 0);
  exitEngine();  // the engine stayed initialized; now nothing is open
  EXPECT_TRUE(dbStatus().ok);
}

TEST_F(OpenCloseTest, AFailedInUseMarkIsWrittenByTheNextChange) {
  DatabaseHandle h = open();
  std::vector<std::uint8_t> rec(64, 1);
  RecordRef n = 0;
  faults.reset();
  // The first write of the change is the one that sets the mark. Its failure must stop the add
  // before the count moves, and the mark must not be remembered as set, or later changes would go
  // to disk without it.
  faults.failNth(HostOp::write, 1);
  addRecord(h, rec.data(), n);
  EXPECT_EQ(err(), dberr::kPlatformOther);
  EXPECT_EQ(dat()[20], 0);
  EXPECT_EQ(usedRecordCount(h), 0u);
  addRecord(h, rec.data(), n);
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(dat()[20], 1);
  closeDatabase(h);
}

TEST_F(OpenCloseTest, AFailedIndexHeaderWriteIsTriedAgain) {
  DatabaseHandle h = open();
  Database& db = *databaseFor(h);
  db.index(2).entryCount = 5;
  // The count is altered only in memory and flagged, so closing has a header to write. The failed
  // write must keep the flag, or the second close would succeed without storing the 5.
  db.index(2).headerChanged = true;
  faults.reset();
  faults.failNth(HostOp::write, 1);
  closeDatabase(h);
  EXPECT_EQ(err(), dberr::kPlatformOther);
  closeDatabase(h);
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(getU32(ix().data(), 1308 + index_header::kEntryCount), 5u);
}

TEST_F(OpenCloseTest, FailedHeaderWriteKeepsTheDatabaseOpen) {
  DatabaseHandle h = open();
  std::vector<std::uint8_t> rec(64, 1);
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
  faults.reset();
  faults.failNth(HostOp::write, 1);
  DatabaseHandle copy = h;
  closeDatabase(h);
  EXPECT_EQ(err(), dberr::kPlatformOther);
  // The handle is emptied only by a close that succeeds, so the caller can try again. Here
  // closeAllAtProgramEnd does so, writing the count and clearing the mark.
  EXPECT_EQ(h, copy);
  closeAllAtProgramEnd();
  EXPECT_EQ(databaseFor(copy), nullptr);
  EXPECT_EQ(getU32(dat().data(), 8), 1u);
  EXPECT_EQ(dat()[20], 0);
}

}  // namespace
}  // namespace wolbrin::testing
