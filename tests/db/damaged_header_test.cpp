// Headers that do not fit their files: the opening refuses them with 10470
// and changes nothing; headers that a crash can leave behind in a sound
// database open as before.
#include <functional>

#include "db_fixture.h"
#include "db/journal/journal.h"

namespace wolbrin::testing {
namespace {

constexpr std::uint32_t kLength = 32;
// An item is 4 bytes of record number, 4 of child page, 1 of key length and 10 of key, so a page
// takes 1184 bytes.
constexpr std::uint32_t kPage = 6 + 62 * 19;  // key length 10
// More than the 62 items of one page, so the tree has leaves below its root and page 1 is a leaf.
constexpr int kRecords = 200;

// Starts each test from a closed, sound database of 200 records with one key each. The helpers
// patch the stored files directly and are public because the case table outside the class calls
// them.
class DamagedHeaderTest : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", kLength, {{10, false}});
    DatabaseHandle h = open();
    for (int i = 1; i <= kRecords; ++i) {
      // Records are filled with letters so that their first four bytes cannot pass for a link.
      // Record 5 is all 'f', which read as a record number is 0x66666666, far beyond 200.
      std::vector<std::uint8_t> rec(kLength, static_cast<std::uint8_t>('a' + i % 26));
      RecordRef n = 0;
      addRecord(h, rec.data(), n);
      ASSERT_TRUE(dbStatus().ok);
      std::string key = "K";
      key += std::to_string(1000 + i);
      addKey(h, 1, n, KeyString(key));
      ASSERT_TRUE(dbStatus().ok);
    }
    closeDatabase(h);
    ASSERT_TRUE(dbStatus().ok);
  }
  using EngineTest::dat;
  using EngineTest::ix;
  std::uint32_t ixField(std::size_t at) { return getU32(ix().data(), at); }
  void setIx(std::size_t at, std::uint32_t v) { putU32(ix().data(), at, v); }
  void setDat(std::size_t at, std::uint32_t v) { putU32(dat().data(), at, v); }
  std::uint32_t pages() { return ixField(index_header::kPageCount); }
  // Appends `count` zero blocks to the index file and counts them as pages.
  PageRef addBlocks(std::uint32_t count) {
    // Taken before the count is raised. It is the number of the first appended block only as long
    // as the file ends exactly with its last counted page, as it does after SetUp.
    const PageRef first = pages() + 1;
    ix().resize(ix().size() + count * kPage, 0);
    setIx(index_header::kPageCount, pages() + count);
    return first;
  }
  // A free page keeps the number of the next one in its first four bytes. With a single index,
  // page n starts at n * kPage.
  void setLink(PageRef page, std::uint32_t next) { setIx(page * kPage, next); }
};

struct Case {
  const char* name;
  std::function<void(DamagedHeaderTest&)> apply;
  bool readOnly;
  std::uint16_t expected;  // 0: the database opens
};

// The refused cases break one of these rules: counts must fit the file, a chain must have exactly
// its counted length and end with the end mark, and entries need a root. Files longer than their
// counts are accepted, since surplus space harms nothing.
const Case kCases[] = {
    {"page count 0xFFFFFFFF", [](auto& t) { t.setIx(index_header::kPageCount, 0xFFFFFFFF); },
     false, dberr::kDamagedFile},
    {"page count 0x7FFFFFF0", [](auto& t) { t.setIx(index_header::kPageCount, 0x7FFFFFF0); },
     false, dberr::kDamagedFile},
    {"page count one beyond the file",
     [](auto& t) { t.setIx(index_header::kPageCount, t.pages() + 1); }, false, dberr::kDamagedFile},
    {"page count beyond the file, read-only",
     [](auto& t) { t.setIx(index_header::kPageCount, 0x7FFFFFF0); }, true, dberr::kDamagedFile},
    {"record count 0 while the index names the file's records",
     [](auto& t) { t.setDat(data_header::kRecordCount, 0); }, false, dberr::kDamagedFile},
    {"record count 0xFFFFFFF0", [](auto& t) { t.setDat(data_header::kRecordCount, 0xFFFFFFF0); },
     false, dberr::kDamagedFile},
    {"record count one beyond the file",
     [](auto& t) { t.setDat(data_header::kRecordCount, kRecords + 1); }, false, dberr::kDamagedFile},
    {"data chain head at a record in use",
     [](auto& t) {
       // The length matches a chain of one, so what gives this away is the link read from record 5
       // itself.
       t.setDat(data_header::kFreeRecordHead, 5);
       t.setDat(data_header::kFreeRecordCount, 1);
     },
     false, dberr::kDamagedFile},
    {"data chain head beyond the records",
     [](auto& t) {
       // Record 201 is the first number past the end, the nearest wrong value.
       t.setDat(data_header::kFreeRecordHead, kRecords + 1);
       t.setDat(data_header::kFreeRecordCount, 1);
     },
     false, dberr::kDamagedFile},
    {"data chain longer than the records",
     [](auto& t) { t.setDat(data_header::kFreeRecordCount, kRecords + 1); }, false,
     dberr::kDamagedFile},
    {"page chain into the tree (01 00 00 00 01 00 00 00)",
     [](auto& t) {
       // Page 1 is a leaf full of keys; handing it out as a free page would overwrite them.
       t.setIx(index_header::kFreePageHead, 1);
       t.setIx(index_header::kFreePageCount, 1);
     },
     false, dberr::kDamagedFile},
    {"page chain into the tree, read-only: nothing is handed out",
     [](auto& t) {
       // The same damage as before, but a read-only database takes no page from the chain, so its
       // entries stay readable.
       t.setIx(index_header::kFreePageHead, 1);
       t.setIx(index_header::kFreePageCount, 1);
     },
     true, 0},
    {"page chain at the root",
     [](auto& t) {
       // The root's number is read from the header, so the case does not depend on how the splits
       // numbered the pages.
       t.setIx(index_header::kFreePageHead, t.ixField(index_header::kRootPage));
       t.setIx(index_header::kFreePageCount, 1);
     },
     false, dberr::kDamagedFile},
    {"page chain looping",
     [](auto& t) {
       const PageRef a = t.addBlocks(2);
       t.setLink(a, a + 1);
       t.setLink(a + 1, a);
       t.setIx(index_header::kFreePageHead, a);
       // Three steps visit a, a + 1 and a again without reaching the end mark. The count stays
       // below the number of pages, so it is not refused for its size alone.
       t.setIx(index_header::kFreePageCount, 3);
     },
     false, dberr::kDamagedFile},
    {"page chain longer than its count",
     [](auto& t) {
       const PageRef a = t.addBlocks(2);
       t.setLink(a, a + 1);
       t.setLink(a + 1, kEndOfChain);
       t.setIx(index_header::kFreePageHead, a);
       // After the one counted page the link should be the end mark, but it names a + 1.
       t.setIx(index_header::kFreePageCount, 1);
     },
     false, dberr::kDamagedFile},
    {"page chain head with count 0",
     [](auto& t) {
       const PageRef a = t.addBlocks(1);
       t.setLink(a, kEndOfChain);
       // The free page count stays 0 from SetUp, which contradicts a chain that has a head.
       t.setIx(index_header::kFreePageHead, a);
     },
     false, dberr::kDamagedFile},
    {"root page 0 with entries", [](auto& t) { t.setIx(index_header::kRootPage, 0); }, false,
     dberr::kDamagedFile},
    // What a sound database may hold.
    {"sound page chain of two",
     [](auto& t) {
       const PageRef a = t.addBlocks(2);
       t.setLink(a, a + 1);
       t.setLink(a + 1, kEndOfChain);
       t.setIx(index_header::kFreePageHead, a);
       // Differs from the refused chains above only in that links, end mark and count agree, so
       // the rules are shown not to reject a proper chain.
       t.setIx(index_header::kFreePageCount, 2);
     },
     false, 0},
    {"a record beyond the count, left by an addition that was undone",
     [](auto& t) { t.dat().resize(t.dat().size() + kLength, 'x'); }, false, 0},
    {"records beyond the count that no index names",
     [](auto& t) { t.dat().resize(t.dat().size() + 50 * kLength + 7, 'x'); }, false, 0},
    {"an index file longer than its pages",
     [](auto& t) { t.ix().resize(t.ix().size() + 3 * kPage, 0); }, false, 0},
};

TEST_F(DamagedHeaderTest, OpeningChecksTheHeadersAgainstTheFiles) {
  const auto sound = mem.snapshot();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mem.restore(sound);
    c.apply(*this);
    // Taken after the damage, so the comparison below shows that a refused opening wrote nothing,
    // not even a repair.
    const auto files = mem.snapshot();
    DatabaseHandle h;
    openDatabase(h, "DB", {.mode = c.readOnly ? OpenMode::readOnly : OpenMode::writeThrough});
    EXPECT_EQ(err(), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(h, DatabaseHandle{});
      EXPECT_EQ(mem.snapshot(), files);
      EXPECT_EQ(mem.openHandleCount(), 0);
      continue;
    }
    std::vector<std::uint8_t> rec(kLength, 'n');
    RecordRef n = 0;
    // An opening that succeeds must also leave a database that can be written to, which a
    // read-only one cannot show.
    if (!c.readOnly) {
      addRecord(h, rec.data(), n);
      EXPECT_TRUE(dbStatus().ok) << err();
      addKey(h, 1, n, KeyString("NEU"));
      EXPECT_TRUE(dbStatus().ok) << err();
      // The new number follows from the record count and not from the file's length, so it is 201
      // even where 50 stray records lie behind the count.
      EXPECT_EQ(n, static_cast<RecordRef>(kRecords + 1));
    }
    closeDatabase(h);
    EXPECT_TRUE(dbStatus().ok);
  }
}

// A journal's data header image is checked as the index header images are:
// one that its file cannot hold fails the replay, and nothing changes.
TEST_F(DamagedHeaderTest, JournalDataHeaderImageMustFitTheFile) {
  struct ImageCase {
    std::uint32_t recordCount, freeHead, freeCount;
    std::uint16_t expected;
  } cases[] = {{0xFFFFFFF0, kEndOfChain, 0, dberr::kRecoveryFailed},
               {kRecords + 1, kEndOfChain, 0, dberr::kRecoveryFailed},
               {kRecords, kRecords + 1, 1, dberr::kRecoveryFailed},
               {kRecords, kEndOfChain, 3, dberr::kRecoveryFailed},
               {kRecords, kEndOfChain, 0, 0}};
  const auto sound = mem.snapshot();
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.recordCount);
    mem.restore(sound);
    DataHeader image;
    image.freeRecordHead = c.freeHead;
    image.freeRecordCount = c.freeCount;
    image.recordCount = c.recordCount;
    image.recordLength = kLength;
    image.indexCount = 1;
    // The image record starts at the second byte; the byte before it stays zero.
    std::vector<std::uint8_t> journal(1 + journal_record::kHeaderImageSize, 0);
    encodeHeaderImageRecord({0, imageOf(image), kNoChainRepair}, journal.data() + 1);
    mem.contents("DB.DIA") = journal;
    const auto files = mem.snapshot();
    DatabaseHandle h;
    openDatabase(h, "DB", {});
    EXPECT_EQ(err(), c.expected);
    if (c.expected != 0) {
      // The journal is part of the snapshot, so a failed replay must leave it in place too.
      EXPECT_EQ(mem.snapshot(), files);
      continue;
    }
    EXPECT_EQ(getU32(dat().data(), data_header::kRecordCount), c.recordCount);
    // A journal that was replayed is removed by the same opening.
    EXPECT_FALSE(mem.exists("DB.DIA"));
    closeDatabase(h);
  }
}

// A chain changed under an open database (another program with shared
// access) meets the same rules when a slot is taken: nothing is handed out
// and nothing grows.
TEST_F(DamagedHeaderTest, AllocationRefusesWhatTheOpeningWouldHave) {
  const auto files = mem.snapshot();
  DatabaseHandle h = open();
  // The header values are changed in the open database's memory, past the checks made when it was
  // opened.
  Database& db = *databaseFor(h);
  std::vector<std::uint8_t> rec(kLength, 'z');
  RecordRef n = 0;

  db.data.freeRecordHead = 5;  // a record in use: its first bytes are no link
  db.data.freeRecordCount = 1;
  addRecord(h, rec.data(), n);
  EXPECT_EQ(err(), dberr::kDamagedFile);
  // The chain is put back so that the second half can fail for the page count alone.
  db.data.freeRecordHead = kEndOfChain;
  db.data.freeRecordCount = 0;

  const std::uint32_t pageCount = db.index(1).pageCount;
  db.index(1).pageCount = 0x7FFFFFFE;  // nothing above it can be handed out
  for (int i = 0; i < 80; ++i) {        // enough for a split
    // These keys sort before all the K keys, so they gather in the leftmost leaf. It holds at most
    // 62 items, so 80 more must split it and ask for a new page.
    std::string key = "A";
    key += std::to_string(i);
    addKey(h, 1, 1, KeyString(key));
    // Stopping at the first failure keeps its status for the check below.
    if (!dbStatus().ok) break;
  }
  EXPECT_EQ(err(), dberr::kDamagedFile);
  // The refusal has to come before the file is extended for the new page.
  EXPECT_EQ(ix().size(), files.at("DB.IX").size());
  db.index(1).pageCount = pageCount;
  abandonEngineState();
}

}  // namespace
}  // namespace wolbrin::testing
