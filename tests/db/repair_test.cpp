#include "db/tools/repair.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/tools/check.h"
#include "db/tools/dump.h"
#include "key_fixture.h"

namespace wolbrin {
namespace {

// Records of 40 bytes: a unique 10-character key at offset 4 (index 1) and
// one that may repeat at offset 15 (index 2), as the article layout has them.
constexpr std::uint32_t kLength = 40;
const std::vector<RepairLayout> kLayouts = {
    {kLength, {{10, false}, {10, true}}, {{4, 10}, {15, 10}}}};

std::vector<std::uint8_t> recordFor(int i) {
  std::vector<std::uint8_t> rec(kLength, 0);
  putText(rec.data(), 4, 10, std::string("A").append(num3(i)));
  putText(rec.data(), 15, 10, std::string("M").append(std::to_string(i % 7)));
  rec[30] = static_cast<std::uint8_t>(i);
  return rec;
}

using Files = std::map<std::string, std::vector<std::uint8_t>>;

class RepairTest : public KeyFixture {
 public:
  // Adds records from..to with their keys as an import does.
  void addRecords(int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::vector<std::uint8_t> rec = recordFor(i);
      RecordRef ref = 0;
      addRecord(db, rec.data(), ref);
      ASSERT_TRUE(dbStatus().ok) << i;
      ASSERT_EQ(add(1, std::string("A").append(num3(i)), ref), 0);
      ASSERT_EQ(add(2, std::string("M").append(std::to_string(i % 7)), ref), 0);
    }
  }
  // The same without looking at the outcome, for runs that crash.
  void addRecordsBlindly(int from, int to) {
    for (int i = from; i <= to; ++i) {
      std::vector<std::uint8_t> rec = recordFor(i);
      RecordRef ref = 0;
      addRecord(db, rec.data(), ref);
      add(1, std::string("A").append(num3(i)), ref);
      add(2, std::string("M").append(std::to_string(i % 7)), ref);
    }
  }
  void build(int records) {
    create({{10, false}, {10, true}}, kLength);
    open();
    addRecords(1, records);
    close();
  }
  RepairReport repair() { return repairDatabase(kBase, kLayouts); }
  std::vector<DumpEntry> entries(int index) {
    std::vector<DumpEntry> out;
    std::string message;
    EXPECT_EQ(dumpIndex(kBase, index, out, message), 0) << message;
    return out;
  }
  void expectSound() {
    CheckReport r = checkDatabase(kBase);
    EXPECT_TRUE(r.sound()) << (r.problems.empty() ? (r.recordProblems.empty() ? "not opened" : r.recordProblems.front())
                                                  : r.problems.front());
  }
  // Every record 1..count holds recordFor(its number) and index 1 reaches it.
  void expectRecords(int count) {
    const std::vector<std::uint8_t>& dat = mem.view("T.DAT");
    ASSERT_EQ(getU32(dat.data(), 8), static_cast<std::uint32_t>(count));
    for (int i = 1; i <= count; ++i) {
      std::vector<std::uint8_t> want = recordFor(i);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), dat.begin() + i * kLength)) << i;
    }
    EXPECT_EQ(entries(1).size(), static_cast<std::size_t>(count));
  }
};

TEST_F(RepairTest, SoundDatabaseIsLeftAlone) {
  build(20);
  const Files before = mem.snapshot();
  RepairReport r = repair();
  EXPECT_EQ(r.outcome, RepairReport::Outcome::kSound);
  EXPECT_EQ(mem.snapshot(), before);
}

TEST_F(RepairTest, StaleMarkAloneIsCleared) {
  build(20);
  mem.contents("T.DAT")[20] = 1;
  Files want = mem.snapshot();
  want["T.DAT"][20] = 0;
  RepairReport r = repair();
  EXPECT_EQ(r.outcome, RepairReport::Outcome::kMarkCleared) << r.error;
  EXPECT_EQ(mem.snapshot(), want);
}

// The rebuilt files are byte for byte what the engine wrote for the same
// records added in the same order, whatever damage the index had.
TEST_F(RepairTest, RebuildGivesWhatTheEngineWrites) {
  build(300);
  const Files engine = mem.snapshot();
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>& ix)> damage;
    bool headersKept;
  };
  const Case cases[] = {
      {"index file cut in half", [](std::vector<std::uint8_t>& ix) { ix.resize(ix.size() / 2); }, true},
      {"index file gone to its header", [](std::vector<std::uint8_t>& ix) { ix.resize(30); }, false},
      {"root page zeroed", [this](std::vector<std::uint8_t>& ix) {
         const std::uint32_t root = getU32(ix.data(), 16);
         std::fill_n(ix.begin() + static_cast<std::ptrdiff_t>(root * blockSize()), 100, 0);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.restore(engine);
    c.damage(mem.contents("T.IX"));
    const Files damaged = mem.snapshot();
    RepairReport r = repair();
    ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
    EXPECT_EQ(r.recordsKept, 300u);
    EXPECT_EQ(r.entries, (std::vector<std::uint64_t>{300, 300}));
    EXPECT_EQ(mem.view("T.DAT"), engine.at("T.DAT"));
    EXPECT_EQ(mem.view("T.IX"), engine.at("T.IX"));
    EXPECT_EQ(mem.view("T.DAT.bak"), damaged.at("T.DAT"));
    EXPECT_EQ(mem.view("T.IX.bak"), damaged.at("T.IX"));
    EXPECT_FALSE(mem.exists("T~R.DAT"));
    EXPECT_NE(r.lines.front().find("Indexdatei unbrauchbar"), c.headersKept ? 0 : std::string::npos);
    expectSound();
  }
}

// A run of adds stopped dead at every write: whatever the files hold then,
// the repair gives a sound database that keeps every record written whole.
TEST_F(RepairTest, ImportStoppedAtEveryWrite) {
  build(40);
  const Files start = mem.snapshot();
  open();
  faults.reset();
  addRecords(41, 140);
  close();
  const long writes = faults.changeCount();
  ASSERT_GT(writes, 100);
  int rebuilt = 0;
  for (long n = 1; n <= writes; n += 2) {
    SCOPED_TRACE(n);
    mem.restore(start);
    mem.dropHandles();
    faults.reset();
    open();
    faults.crashAtChange(n);
    addRecordsBlindly(41, 140);
    abandonEngineState();
    faults.reset();
    mem.dropHandles();
    ASSERT_GE(initEngine(0x40004E20), 8u);
    const std::uint64_t whole = mem.view("T.DAT").size() / kLength - 1;
    RepairReport r = repair();
    ASSERT_NE(r.outcome, RepairReport::Outcome::kFailed) << r.error;
    rebuilt += r.outcome == RepairReport::Outcome::kRebuilt && r.recordsRecovered > 0;
    expectSound();
    expectRecords(static_cast<int>(whole));
  }
  EXPECT_GT(rebuilt, 40);
}

TEST_F(RepairTest, FreeChainDecidesWhereItIsSound) {
  build(10);
  // Records 4 and 8 deleted by the application: 8 -> 4 -> end, without keys.
  auto free = [this](std::uint32_t head, std::uint32_t link4, std::uint32_t link8) {
    std::vector<std::uint8_t>& dat = mem.contents("T.DAT");
    putU32(dat.data(), 0, head);
    putU32(dat.data(), 4, 2);
    putU32(dat.data(), 4 * kLength, link4);
    putU32(dat.data(), 8 * kLength, link8);
    mem.contents("T.IX").resize(kLength);  // the index is lost
  };
  free(8, kEndOfChain, 4);
  RepairReport r = repair();
  ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
  EXPECT_EQ(r.freeSlots, 2u);
  EXPECT_EQ(r.recordsKept, 8u);
  expectSound();
  EXPECT_EQ(entries(1).size(), 8u);

  // A chain whose second link was overwritten by a record (0): 8 stays free,
  // 4 is kept as a record.
  build(10);
  free(8, 0, 4);
  r = repair();
  ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
  EXPECT_EQ(r.freeSlots, 1u);
  EXPECT_EQ(getU32(mem.view("T.DAT").data(), 8 * kLength), kEndOfChain);
  expectSound();
  EXPECT_EQ(entries(1).size(), 9u);
}

TEST_F(RepairTest, RecordsBehindTheCountAndTheTornEnd) {
  build(10);
  std::vector<std::uint8_t>& dat = mem.contents("T.DAT");
  putU32(dat.data(), 8, 0);   // the header as a stopped import leaves it
  dat[20] = 1;
  dat.resize(dat.size() + 3 * kLength, 0);  // three slots of zeros
  dat.resize(dat.size() + 17, 0xAB);        // and part of a record
  RepairReport r = repair();
  ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
  EXPECT_EQ(r.recordsRecovered, 10u);
  EXPECT_EQ(r.emptySlotsDropped, 3u);
  EXPECT_EQ(r.bytesDropped, 17u);
  expectSound();
  expectRecords(10);
}

TEST_F(RepairTest, DuplicateKeysStayInTheDataFile) {
  build(5);
  std::vector<std::uint8_t>& dat = mem.contents("T.DAT");
  putText(dat.data(), 3 * kLength + 4, 10, "A001");  // record 3 takes record 1's key
  mem.contents("T.IX").resize(100);
  RepairReport r = repair();
  ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
  EXPECT_EQ(r.refused, (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(r.recordsKept, 5u);
  CheckReport c = checkDatabase(kBase);
  EXPECT_TRUE(c.structureSound());
  EXPECT_EQ(entries(2).size(), 5u);  // record 3 is still reached through index 2
}

TEST_F(RepairTest, JournalLeftBehindIsReplayed) {
  build(60);
  open(true);
  faults.crashAtChange(faults.changeCount() + 3);
  addRecordsBlindly(61, 62);
  abandonEngineState();
  faults.reset();
  mem.dropHandles();
  ASSERT_GE(initEngine(0x40004E20), 8u);
  ASSERT_TRUE(checkDatabase(kBase).journalPending);
  RepairReport r = repair();
  EXPECT_EQ(r.outcome, RepairReport::Outcome::kJournalReplayed) << r.error;
  expectSound();
  EXPECT_FALSE(mem.exists("T.DIA"));
}

// The index file under a base of its own ("data;index"), and gone: it is made
// anew from the layout's definitions, beside its own name.
TEST_F(RepairTest, IndexFileElsewhereAndMissing) {
  build(30);
  const Files engine = mem.snapshot();
  mem.erase("T.IX");
  mem.contents("T.DAT")[20] = 1;
  RepairReport r = repairDatabase("T;U", kLayouts);
  ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
  EXPECT_EQ(mem.view("U.IX"), engine.at("T.IX"));
  EXPECT_EQ(mem.view("T.DAT"), engine.at("T.DAT"));
  EXPECT_FALSE(mem.exists("U.IX.bak"));
  EXPECT_FALSE(mem.exists("T~R.DAT") || mem.exists("U~R.IX"));
  EXPECT_TRUE(checkDatabase("T;U").sound());
}

TEST_F(RepairTest, UnknownLayoutChangesNothing) {
  create({{10, false}}, 50);
  mem.contents("T.DAT")[20] = 1;
  mem.contents("T.DAT").resize(2 * 50);
  const Files before = mem.snapshot();
  RepairReport r = repair();
  EXPECT_EQ(r.outcome, RepairReport::Outcome::kFailed);
  EXPECT_NE(r.error.find("50 Bytes"), std::string::npos) << r.error;
  EXPECT_EQ(mem.snapshot(), before);
}

// The repair itself stopped at every write: each of the two names holds a
// whole file, old or new, and a second repair finishes the work.
TEST_F(RepairTest, RepairStoppedAtEveryWrite) {
  build(80);
  mem.contents("T.IX").resize(mem.view("T.IX").size() / 3);
  const Files damaged = mem.snapshot();
  faults.reset();
  ASSERT_EQ(repair().outcome, RepairReport::Outcome::kRebuilt);
  const Files repaired = mem.snapshot();
  const long writes = faults.changeCount();
  ASSERT_GT(writes, 10);
  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    mem.restore(damaged);
    faults.reset();
    faults.crashAtChange(n);
    repair();
    abandonEngineState();
    faults.reset();
    mem.dropHandles();
    ASSERT_GE(initEngine(0x40004E20), 8u);
    const auto& dat = mem.view("T.DAT");
    EXPECT_TRUE(dat == damaged.at("T.DAT") || dat == repaired.at("T.DAT"));
    const auto& ix = mem.view("T.IX");
    EXPECT_TRUE(ix == damaged.at("T.IX") || ix == repaired.at("T.IX"));
    RepairReport again = repair();
    ASSERT_NE(again.outcome, RepairReport::Outcome::kFailed) << again.error;
    EXPECT_EQ(mem.view("T.DAT"), repaired.at("T.DAT"));
    EXPECT_EQ(mem.view("T.IX"), repaired.at("T.IX"));
  }
}

// Every request of the repair failing once: a failed repair leaves the
// database as it was (unless the data file had been put in place already,
// which it says), and a second repair finishes the work.
TEST_F(RepairTest, EveryFailedRequest) {
  build(50);
  mem.contents("T.IX").resize(mem.view("T.IX").size() / 2);
  mem.contents("T.DIA") = std::vector<std::uint8_t>(40, 7);  // a journal that cannot be replayed
  const Files damaged = mem.snapshot();
  faults.reset();
  ASSERT_EQ(repair().outcome, RepairReport::Outcome::kRebuilt);
  const Files repaired = mem.snapshot();
  for (HostOp op : {HostOp::open, HostOp::read, HostOp::write, HostOp::truncate, HostOp::rename,
                    HostOp::sync}) {
    mem.restore(damaged);
    faults.reset();
    repair();
    const long requests = faults.count(op);
    for (long n = 1; n <= requests; ++n) {
      SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(op) << " request " << n);
      mem.restore(damaged);
      faults.reset();
      faults.failNth(op, n);
      RepairReport r = repair();
      faults.reset();
      mem.dropHandles();
      abandonEngineState();
      ASSERT_GE(initEngine(0x40004E20), 8u);
      if (r.outcome == RepairReport::Outcome::kFailed) {
        const bool dataInPlace = r.error.find("noch einmal") != std::string::npos;
        EXPECT_EQ(mem.view("T.DAT"), dataInPlace ? repaired.at("T.DAT") : damaged.at("T.DAT"));
        EXPECT_EQ(mem.view("T.IX"), damaged.at("T.IX"));
        EXPECT_EQ(mem.exists("T.DIA"), !dataInPlace);
      }
      RepairReport again = repair();
      ASSERT_NE(again.outcome, RepairReport::Outcome::kFailed) << again.error;
      EXPECT_EQ(mem.view("T.DAT"), repaired.at("T.DAT"));
      EXPECT_EQ(mem.view("T.IX"), repaired.at("T.IX"));
    }
  }
}

// A repair stopped between its two renames (killed, or the second one
// refused): the data file is new, the index file old. The next repair keeps
// the backups of the files before the first one instead of copying the new
// data file over them.
TEST_F(RepairTest, SecondRunKeepsTheBackupsOfAnUnfinishedOne) {
  build(60);
  mem.contents("T.IX").resize(mem.view("T.IX").size() / 2);
  mem.contents("T.DAT")[20] = 1;  // the in-use mark, so that the data file changes too
  const Files damaged = mem.snapshot();
  faults.reset();
  ASSERT_EQ(repair().outcome, RepairReport::Outcome::kRebuilt);
  const Files repaired = mem.snapshot();
  const long lastChange = faults.changeCount();        // the index file's rename
  const long lastRename = faults.count(HostOp::rename);
  struct Case {
    const char* name;
    std::function<void()> stop;
  } cases[] = {
      {"killed before the second rename", [&] { faults.crashAtChange(lastChange); }},
      {"second rename refused", [&] { faults.failNth(HostOp::rename, lastRename); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.restore(damaged);
    faults.reset();
    c.stop();
    repair();
    abandonEngineState();
    faults.reset();
    mem.dropHandles();
    ASSERT_GE(initEngine(0x40004E20), 8u);
    ASSERT_EQ(mem.view("T.DAT"), repaired.at("T.DAT"));
    ASSERT_EQ(mem.view("T.IX"), damaged.at("T.IX"));
    RepairReport again = repair();
    ASSERT_EQ(again.outcome, RepairReport::Outcome::kRebuilt) << again.error;
    EXPECT_EQ(mem.view("T.DAT"), repaired.at("T.DAT"));
    EXPECT_EQ(mem.view("T.IX"), repaired.at("T.IX"));
    EXPECT_EQ(mem.view("T.DAT.bak"), damaged.at("T.DAT"));
    EXPECT_EQ(mem.view("T.IX.bak"), damaged.at("T.IX"));
    EXPECT_FALSE(mem.exists("T~R.DAT") || mem.exists("T~R.IX"));
    // Once finished, a later repair backs up what it replaces again.
    mem.contents("T.IX").resize(100);
    const Files later = mem.snapshot();
    ASSERT_EQ(repair().outcome, RepairReport::Outcome::kRebuilt);
    EXPECT_EQ(mem.view("T.IX.bak"), later.at("T.IX"));
  }
}

// The database usable again without a rebuild after an unfinished repair
// (its old index file fits the new data file): the leftover new index file
// goes, and a later repair backs up what it replaces.
TEST_F(RepairTest, AnUnfinishedRepairMadeMootLeavesNoMark) {
  build(30);
  mem.contents("T.DAT")[20] = 1;
  mem.contents("T.IX").resize(mem.view("T.IX").size() / 2);
  faults.reset();
  ASSERT_EQ(repair().outcome, RepairReport::Outcome::kRebuilt);
  const Files repaired = mem.snapshot();
  mem.contents("T~R.IX") = repaired.at("T.IX");  // as the stopped run left it
  RepairReport r = repair();
  EXPECT_EQ(r.outcome, RepairReport::Outcome::kSound);
  EXPECT_FALSE(mem.exists("T~R.IX"));
  mem.contents("T.DAT")[20] = 1;
  mem.contents("T.IX").resize(100);
  const Files later = mem.snapshot();
  ASSERT_EQ(repair().outcome, RepairReport::Outcome::kRebuilt);
  EXPECT_EQ(mem.view("T.DAT.bak"), later.at("T.DAT"));
  EXPECT_EQ(mem.view("T.IX.bak"), later.at("T.IX"));
}

}  // namespace
}  // namespace wolbrin
