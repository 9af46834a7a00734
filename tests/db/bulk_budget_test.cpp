// A bulk run's budget holds its changes and the index file's cache together:
// the cache must leave the changes room, or a commit follows every line.
#include <string>

#include "db/journal/write_back.h"
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

class BulkBudgetTest : public EngineTest {};

TEST_F(BulkBudgetTest, AnIndexLargerThanTheBudgetKeepsCommitsFew) {
  init();
  makeDatabase("DB", 48, {{20, false}});
  DatabaseHandle h;
  constexpr std::uint64_t kBudget = 64 << 10;
  openDatabase(h, "DB", {.mode = OpenMode::bulk, .bulkBudget = kBudget});
  ASSERT_TRUE(dbStatus().ok) << err();
  constexpr int kLines = 6000;
  int commits = 0;
  std::uint8_t record[48] = {};
  for (int i = 0; i < kLines; ++i) {
    // Scattered keys, so the index spreads over many pages the cache keeps.
    const std::string key = std::string("K").append(std::to_string((i * 7919) % 100003 + 100000));
    RecordRef ref = 0;
    addRecord(h, record, ref);
    ASSERT_TRUE(dbStatus().ok) << err();
    addKey(h, 1, ref, KeyString(key));
    ASSERT_TRUE(dbStatus().ok) << err();
    if (commitPoint(h)) ++commits;
    ASSERT_TRUE(dbStatus().ok) << err();
  }
  EXPECT_GT(ix().size(), kBudget);  // the index alone outgrows the budget
  // 6000 records of 48 bytes and their index pages fill the budget a few
  // dozen times at most; a commit per line would be thousands.
  EXPECT_LT(commits, kLines / 20) << commits;
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok) << err();
}

}  // namespace
}  // namespace wolbrin::testing
