// The open modes: options the table does not hold are refused before any
// file is touched, and each mode does with a change what its row says.
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

class OpenModeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 64, {{12, false}});
  }
  std::uint32_t recordCountOnDisk() { return getU32(dat().data(), data_header::kRecordCount); }
};

TEST_F(OpenModeTest, OptionsOutsideTheTableAreRefusedAndTouchNothing) {
  const struct {
    const char* name;
    OpenOptions options;
  } cases[] = {
      {"bulk without a budget", {.mode = OpenMode::bulk}},
      {"dry run without a budget", {.mode = OpenMode::dryRun}},
      {"write-through with a budget", {.mode = OpenMode::writeThrough, .bulkBudget = 1}},
      {"journaled with a budget", {.mode = OpenMode::journaled, .bulkBudget = 1 << 20}},
      {"read-only with a budget", {.mode = OpenMode::readOnly, .bulkBudget = 1}},
      {"shared reader with a budget", {.mode = OpenMode::sharedReader, .bulkBudget = 1}},
      {"no mode at all", {.mode = static_cast<OpenMode>(6)}},
  };
  mem.contents("DB.DIA") = {0x55};  // what an opening that may write would replay and remove
  const auto before = mem.snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults.reset();
    DatabaseHandle h{77};
    openDatabase(h, "DB", c.options);
    EXPECT_EQ(err(), dberr::kOpenModeRefused);
    EXPECT_EQ(h, DatabaseHandle{77});
    EXPECT_EQ(faults.totalCount(), 0);
    EXPECT_EQ(mem.openHandleCount(), 0);
    EXPECT_EQ(mem.snapshot(), before);
  }
}

// One record added while open: where it is on disk before and after
// closing, the in-use mark and the journal while open.
TEST_F(OpenModeTest, EachModeDoesWithAChangeWhatItsRowSays) {
  const struct {
    OpenOptions options;
    std::uint16_t addOutcome;     // addRecord's error number
    bool markedWhileOpen;         // in-use mark on disk
    bool journalWhileOpen;        // NAME.DIA exists
    std::uint32_t countWhileOpen;  // recordCount on disk
    std::uint32_t countAfter;
  } cases[] = {
      {{.mode = OpenMode::writeThrough}, 0, true, false, 0, 1},
      {{.mode = OpenMode::journaled}, 0, false, true, 1, 1},
      {{.mode = OpenMode::bulk, .bulkBudget = 1 << 20}, 0, false, true, 0, 1},
      {{.mode = OpenMode::dryRun, .bulkBudget = 1 << 20}, 0, false, false, 0, 0},
      {{.mode = OpenMode::readOnly}, dberr::kReadOnlyPlatform, false, false, 0, 0},
      {{.mode = OpenMode::sharedReader}, dberr::kReadOnlyPlatform, false, false, 0, 0},
  };
  const auto start = mem.snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.options.mode));
    mem.restore(start);
    DatabaseHandle h;
    openDatabase(h, "DB", c.options);
    ASSERT_TRUE(dbStatus().ok) << err();
    std::vector<std::uint8_t> rec(64, 'r');
    RecordRef n = 0;
    addRecord(h, rec.data(), n);
    EXPECT_EQ(err(), c.addOutcome);
    EXPECT_EQ(dat()[data_header::kInUseMark] != 0, c.markedWhileOpen);
    EXPECT_EQ(mem.exists("DB.DIA"), c.journalWhileOpen);
    EXPECT_EQ(recordCountOnDisk(), c.countWhileOpen);
    closeDatabase(h);
    EXPECT_TRUE(dbStatus().ok) << err();
    EXPECT_EQ(recordCountOnDisk(), c.countAfter);
    EXPECT_EQ(dat()[data_header::kInUseMark], 0);
    if (c.countAfter == 0) {
      EXPECT_EQ(mem.snapshot(), start);
    }
  }
}

// The engine itself never writes back headers of a database whose changes
// the host refuses; a debug build stops at such a write.
TEST_F(OpenModeTest, AWriteTheModeDoesNotAllowStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (OpenMode mode : {OpenMode::readOnly, OpenMode::sharedReader}) {
    DatabaseHandle h;
    openDatabase(h, "DB", {.mode = mode});
    ASSERT_TRUE(dbStatus().ok) << err();
    Database& db = *databaseFor(h);
    EXPECT_DEBUG_DEATH(writeDataHeader(db), "modeAllows");
    EXPECT_DEBUG_DEATH(writeIndexHeader(db, 1), "modeAllows");
    closeDatabase(h);
  }
}

}  // namespace
}  // namespace wolbrin::testing
