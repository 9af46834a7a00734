// deleteRecord: the record goes on the free chain and is taken again. Its
// failures and crashes on a journaling database are rows of the journal's
// scenario table (journal_test.cpp).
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

TEST_F(DeleteRecordTest, AJournaledDeletionPutsTheRecordAtTheChainHead) {
  DatabaseHandle h = open("DB", true);
  deleteRecord(h, 2);
  ASSERT_TRUE(dbStatus().ok) << err();
  closeDatabase(h);
  EXPECT_EQ(getU32(dat().data(), 0), 2u);  // the head
  EXPECT_EQ(getU32(dat().data(), 4), 1u);
}

}  // namespace
}  // namespace wolbrin::testing
