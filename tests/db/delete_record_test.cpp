// deleteRecord: the record goes on the free chain and is taken again; on a
// journaling database every failure and every crash leaves the data file
// as it was before or as it is after, the record's own bytes included.
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

class DeleteRecordTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 32, {{12, false}});
    DatabaseHandle h = open();
    for (char c : {'a', 'b', 'c'}) {
      std::vector<std::uint8_t> rec(32, static_cast<std::uint8_t>(c));
      RecordRef n = 0;
      addRecord(h, rec.data(), n);
    }
    closeDatabase(h);
  }
  void restart() {
    abandonEngineState();
    mem.dropHandles();
    faults.reset();
    init();
  }
  // Opens without journal (a left journal is replayed first) and closes.
  void settle() {
    DatabaseHandle h = open();
    closeDatabase(h);
  }
};

TEST_F(DeleteRecordTest, TheSlotIsTakenAgain) {
  DatabaseHandle h = open();
  deleteRecord(h, 2);
  ASSERT_TRUE(dbStatus().ok) << err();
  EXPECT_EQ(usedRecordCount(h), 2u);
  deleteRecord(h, 0);
  EXPECT_EQ(err(), dberr::kRecordZero);
  deleteRecord(h, 4);
  EXPECT_EQ(err(), dberr::kDamagedFile);
  std::vector<std::uint8_t> rec(32, 'n');
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
  EXPECT_EQ(n, 2u);
  addRecord(h, rec.data(), n);
  EXPECT_EQ(n, 4u);
  closeDatabase(h);
  EXPECT_EQ(getU32(dat().data(), 0), 0xFFFFFFFFu);  // chain empty again
  EXPECT_EQ(getU32(dat().data(), 8), 4u);
}

TEST_F(DeleteRecordTest, EveryFailureAndCrashOfAJournaledDeletion) {
  const Files start = mem.snapshot();
  const std::vector<std::uint8_t> before = dat();
  DatabaseHandle h = open("DB", true);
  faults.reset();
  deleteRecord(h, 2);
  ASSERT_TRUE(dbStatus().ok) << err();
  std::array<long, static_cast<int>(HostOp::count)> counts{};
  for (int op = 0; op < static_cast<int>(HostOp::count); ++op) counts[op] = faults.count(HostOp(op));
  const long changes = faults.changeCount();
  closeDatabase(h);
  const std::vector<std::uint8_t> after = dat();
  EXPECT_EQ(getU32(after.data(), 0), 2u);  // the head
  EXPECT_EQ(getU32(after.data(), 4), 1u);
  restart();

  for (int op = 0; op < static_cast<int>(HostOp::count); ++op) {
    for (long nth = 1; nth <= counts[op]; ++nth) {
      for (bool sticky : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "op " << op << " nth " << nth << " sticky " << sticky);
        mem.restore(start);
        h = open("DB", true);
        faults.reset();
        faults.failNth(HostOp(op), nth, kHostHardwareFailure, sticky);
        deleteRecord(h, 2);
        const bool lastFlush = op == static_cast<int>(HostOp::sync) && nth == counts[op];
        if (lastFlush) {
          EXPECT_TRUE(dbStatus().ok);  // only the flush of the journal's cut failed
        } else if (!sticky) {
          EXPECT_EQ(err(), dberr::kDeleteRecordUndone);
          EXPECT_EQ(usedRecordCount(h), 3u);
          EXPECT_EQ(dat(), before);
        } else {
          EXPECT_FALSE(dbStatus().ok);
        }
        restart();
        settle();
        if (!lastFlush) {
          EXPECT_EQ(dat(), before);
        }
        restart();
      }
    }
  }
  for (long nth = 1; nth <= changes + 1; ++nth) {
    SCOPED_TRACE(::testing::Message() << "crash at write " << nth);
    mem.restore(start);
    h = open("DB", true);
    faults.reset();
    faults.crashAtChange(nth);
    deleteRecord(h, 2);
    restart();
    settle();
    EXPECT_TRUE(dat() == before || dat() == after);
    restart();
  }
}

}  // namespace
}  // namespace wolbrin::testing
