// Key operations under failing and crashing file requests, and on damaged
// index files.
#include <gtest/gtest.h>

#include <functional>

#include "db/tools/check.h"
#include "key_fixture.h"

namespace wolbrin {
namespace {

// One key operation and the database it runs on. Each test builds that database once, learns the
// states before and after from a clean run, then repeats the operation with one fault per round.
struct Scenario {
  const char* name;
  std::vector<TestIndex> specs;
  std::function<void(KeyFixture&)> setup;  // builds the database (no journal)
  bool isAdd;
  std::string key;
  RecordRef ref;
  // The loop without journal also fails every write request.
  bool writesWithoutJournal = false;
};

class KeyFaultTest : public KeyFixture, public ::testing::WithParamInterface<int> {
 protected:
  // The files as build() left them, closed. Each round restores them, so that counting requests
  // starts from the same files.
  std::map<std::string, std::vector<std::uint8_t>> base;

  void build(const Scenario& sc) {
    create(sc.specs);
    open();
    sc.setup(*this);
    close();
    base = mem.snapshot();
  }
  std::uint16_t runOp(const Scenario& sc) {
    return sc.isAdd ? add(1, sc.key, sc.ref) : del(1, sc.key, sc.ref);
  }
  // The problem list can be empty when the database did not open, so front() is called only after
  // a check.
  void expectSound() {
    CheckReport r = checkDatabase(kBase);
    EXPECT_TRUE(r.structureSound()) << (r.problems.empty() ? "not opened" : r.problems.front());
  }
};

// Both ends are included, and the record reference equals the number in the key. A failed ASSERT
// leaves only this function, so the caller still goes on.
void addRange(KeyFixture& f, int from, int to) {
  for (int i = from; i <= to; ++i) {
    addKey(f.db, 1, static_cast<RecordRef>(i), KeyString(num3(i)));
    ASSERT_TRUE(dbStatus().ok);
  }
}

// A leaf holds 62 items and splits at the 63rd: 001 to 031 stay, 032 moves to the root, 033 to 063
// go to the new leaf. With 94 keys the right leaf is therefore full while the left has 31 and
// still has room. With 72 the right leaf holds 40 and can lend. With 63 both hold 31, so a
// deletion has to merge them.
const Scenario kScenarios[] = {
    {"split and new root", {{3, false}}, [](KeyFixture& f) { addRange(f, 1, 62); }, true, "063", 63},
    {"pass to sibling", {{3, false}}, [](KeyFixture& f) { addRange(f, 1, 94); }, true, "095", 95},
    {"split from the free chain",
     {{3, false}, {5, true}},
     [](KeyFixture& f) {
       addRange(f, 1, 63);
       // The 62 entries left fill the one remaining page, so adding 001 again splits it and needs
       // two pages, which the chain can supply.
       deleteKey(f.db, 1, 1, KeyString("001"));  // merge and root shrink free pages 2 and 3
       ASSERT_TRUE(dbStatus().ok);
     },
     true, "001", 1},
    {"borrow", {{3, false}}, [](KeyFixture& f) { addRange(f, 1, 72); }, false, "005", 5},
    {"merge and shrink the root", {{3, false}}, [](KeyFixture& f) { addRange(f, 1, 63); }, false, "001", 1},
    {"inner entry", {{3, false}}, [](KeyFixture& f) { addRange(f, 1, 80); }, false, "032", 32},
    // Two leaves merge under a root that keeps its other children; the freed
    // leaf's link is the last request.
    {"merge two leaves", {{3, false}}, [](KeyFixture& f) { addRange(f, 1, 126); }, false, "070", 70,
     true},
};

TEST_P(KeyFaultTest, EveryFailedRequestIsUndoneFromTheJournal) {
  const Scenario& sc = kScenarios[GetParam()];
  build(sc);
  const DbState before = state();
  // A run without faults gives the state that a successful round must reach.
  open(true);
  ASSERT_EQ(runOp(sc), 0);
  close();
  const DbState after = state();
  // If the operation changed nothing, the comparisons below could not tell an undone operation
  // from a finished one.
  ASSERT_NE(before, after);
  const std::uint16_t undone = sc.isAdd ? 10003 : 10004;
  mem.maxOpenFiles = 1 << 20;
  for (HostOp kind : {HostOp::open, HostOp::read, HostOp::write, HostOp::truncate, HostOp::size,
                      HostOp::sync}) {
    // The number of requests need not be known: n grows until a round ends before its nth request
    // of this kind. That last round ran without a fault and must succeed.
    for (long n = 1;; ++n) {
      mem.restore(base);
      open(true);
      faults.reset();
      faults.failNth(kind, n);
      const std::uint16_t err = runOp(sc);
      // Read before reset(), which clears the fault settings; the reset in turn comes before
      // close(), so that only the operation meets the fault.
      const bool hit = faults.count(kind) >= n;
      faults.reset();
      SCOPED_TRACE(std::string(sc.name) + " request kind " + std::to_string(static_cast<int>(kind)) +
                   " n " + std::to_string(n));
      if (hit) {
        // A failed request need not fail the operation. If it reports success, the complete result
        // is required below; otherwise the old state is.
        EXPECT_TRUE(err == 0 || err == undone) << err;
      } else {
        EXPECT_EQ(err, 0);
      }
      close();
      if (err == undone) {
        EXPECT_EQ(state(), before);
      }
      if (err == 0) {
        EXPECT_EQ(state(), after);
      }
      expectSound();
      // Stopping at the first failure keeps one defect from being reported again for each later n.
      if (!hit || HasFailure()) break;
    }
  }
}

TEST_P(KeyFaultTest, CrashAtEveryWriteLeavesBeforeOrAfter) {
  const Scenario& sc = kScenarios[GetParam()];
  build(sc);
  const DbState before = state();
  open(true);
  ASSERT_EQ(runOp(sc), 0);
  close();
  const DbState after = state();
  mem.maxOpenFiles = 1 << 20;
  for (long n = 1;; ++n) {
    mem.restore(base);
    open(true);
    faults.reset();
    faults.crashAtChange(n);
    // The error number is ignored, because only the files left behind count after a crash. No
    // close() follows, so the crash points are those of the operation itself.
    runOp(sc);
    const bool crashed = faults.crashed();
    // Stands for the death of the program: the engine's memory is dropped without closing the
    // database. The handle is emptied as well, since it belongs to the dropped engine, and the
    // faults are cleared so that recovery can reach the files.
    abandonEngineState();
    faults.reset();
    db = DatabaseHandle{};
    ASSERT_GE(initEngine(0x40004E20), 8u);
    open(false);  // replays what the journal holds
    close();
    SCOPED_TRACE(std::string(sc.name) + " crash at write " + std::to_string(n));
    const DbState now = state();
    EXPECT_TRUE(now == before || now == after);
    EXPECT_FALSE(mem.exists("T.DIA"));
    expectSound();
    // The first round that gets through the operation without a crash is the last one.
    if (!crashed || HasFailure()) break;
  }
}

TEST_P(KeyFaultTest, WithoutJournalAFailedReadLeavesTheIndexAsItWas) {
  const Scenario& sc = kScenarios[GetParam()];
  build(sc);
  const DbState before = state();
  open();
  ASSERT_EQ(runOp(sc), 0);
  close();
  const DbState after = state();
  std::vector<HostOp> kinds{HostOp::read};
  // Without a journal, failed writes are tried only where the scenario asks for them.
  if (sc.writesWithoutJournal) kinds.push_back(HostOp::write);
  for (HostOp kind : kinds) {
    for (long n = 1;; ++n) {
      mem.restore(base);
      open();
      faults.reset();
      faults.failNth(kind, n);
      const std::uint16_t err = runOp(sc);
      const bool hit = faults.count(kind) >= n;
      faults.reset();
      close();
      SCOPED_TRACE(std::string(sc.name) + " request kind " + std::to_string(static_cast<int>(kind)) +
                   " n " + std::to_string(n));
      // Any error number will do here, but it must go with the old state, and 0 with the new one.
      EXPECT_EQ(state(), err == 0 ? after : before) << err;
      expectSound();
      if (!hit || HasFailure()) break;
    }
  }
}

// The upper bound is excluded, so this runs entries 0 to 6. It must grow with kScenarios, or added
// scenarios are not run.
INSTANTIATE_TEST_SUITE_P(Scenarios, KeyFaultTest, ::testing::Range(0, 7));

class KeyFullDiskTest : public KeyFixture {};

TEST_F(KeyFullDiskTest, SplitOnAFullDiskChangesNothing) {
  create({{3, false}});
  open();
  addRange(*this, 1, 62);
  close();
  const auto files = mem.snapshot();
  // Room for one more block: the leaf's split page fits, the new root does not.
  mem.maxFileSize = mem.contents("T.IX").size() + blockSize();
  open();
  EXPECT_EQ(add(1, "063", 63), 10075);
  EXPECT_EQ(walk(1).size(), 62u);
  close();
  // The split needs two pages, a leaf and a root. Having got only one, it must not count that one
  // in the header either.
  EXPECT_EQ(header(1).pageCount, 1u);
  EXPECT_EQ(header(1).entryCount, 62u);
  auto now = mem.snapshot();
  EXPECT_EQ(now["T.DAT"], files.at("T.DAT"));
  std::vector<std::uint8_t> ix = now["T.IX"];
  ix.resize(files.at("T.IX").size());  // a zero block may have been appended
  EXPECT_EQ(ix, files.at("T.IX"));
  CheckReport r = checkDatabase(kBase);
  EXPECT_TRUE(r.structureSound()) << r.problems.front();
  // The same key must go in once there is room, which shows that the failed attempt left nothing
  // in the way. The tree then has two leaves and a root.
  mem.maxFileSize = UINT64_MAX;
  open();
  EXPECT_EQ(add(1, "063", 63), 0);
  close();
  EXPECT_EQ(header(1).pageCount, 3u);
}

// Damaged index files: each fails the key operations that meet the damage
// with 10470, changes nothing in the files and is reported by check.
// Key length 1, pages of 626 bytes. Tree of 63 keys: leaves 1 (" " to ">")
// and 2 ("@" to "]", "~") under root 3 ("?"). Tree of 62 keys: root leaf 1.
struct Damage {
  const char* name;
  int keys;
  std::function<void(std::vector<std::uint8_t>& ix)> apply;
  bool add, del, find, walk;  // which of them must fail with 10470
  // When set, the test ends after the refused opening and does not look at the four flags above.
  bool atOpen = false;         // a header value the opening refuses (10470)
};

// With a single index the block is one page of 626 bytes and the index's slot starts at 0.
std::uint64_t at(PageRef p) { return pageOffset(p, 626, 0); }

// Page layout for the offsets below: item count at 0, first child at 2, then from 6 on items of 10
// bytes, each with record reference (4), child (4), key length (1) and key (1). So at(3) + 6 + 4
// is the child of the root's first item, and at(1) + 6 + 8 is the length byte of the first key in
// leaf 1. In the index header, 0 and 4 are the free chain's head and count, 16 the root page.
const Damage kDamages[] = {
    {"item count above 62", 63, [](auto& ix) { putU16(ix.data(), at(3), 100); }, true, true, true, true},
    {"tree page without items", 63, [](auto& ix) { putU16(ix.data(), at(1), 0); }, true, true, true, true},
    {"key length above the index's", 63, [](auto& ix) { ix[at(1) + 6 + 8] = 9; }, true, true, true, true},
    {"child back to the root", 63, [](auto& ix) { putU32(ix.data(), at(3) + 2, 3); }, true, true, true, true},
    {"inner page with a child 0", 63, [](auto& ix) { putU32(ix.data(), at(3) + 6 + 4, 0); },
     true, true, true, true},
    {"child above pageCount", 63, [](auto& ix) { putU32(ix.data(), at(3) + 2, 77); }, true, true, true, true},
    {"root above pageCount", 63, [](auto& ix) { putU32(ix.data(), 16, 50); }, true, true, true, true,
     true},
    {"free chain outside the file", 62, [](auto& ix) {
       putU32(ix.data(), 0, 40);
       putU32(ix.data(), 4, 1);
     }, true, false, false, false, true},
    {"free chain into the tree", 62, [](auto& ix) {
       // Page 1 is the root leaf, so taking it from the chain would overwrite live keys.
       putU32(ix.data(), 0, 1);
       putU32(ix.data(), 4, 1);
     }, true, false, false, false, true},
    // The tree then reaches fewer entries than its header counts: lost keys,
    // which an import would add again as twins.
    {"underfull leaf", 63, [](auto& ix) { putU16(ix.data(), at(1), 20); }, false, true, false, false,
     true},
};

class KeyDamageTest : public KeyFixture, public ::testing::WithParamInterface<int> {};

TEST_P(KeyDamageTest, FailsCleanlyAndCheckReportsIt) {
  const Damage& dmg = kDamages[GetParam()];
  SCOPED_TRACE(dmg.name);
  create({{1, false}});
  open();
  for (int i = 0; i < 62; ++i) ASSERT_EQ(add(1, std::string(1, static_cast<char>(' ' + i)), 1 + i), 0);
  if (dmg.keys == 63) {
    ASSERT_EQ(add(1, "~", 99), 0);
  }
  close();
  // Changes the file's bytes in place while the database is closed; the snapshot that follows
  // therefore includes the damage.
  dmg.apply(mem.contents("T.IX"));
  const auto files = mem.snapshot();
  CheckReport r = checkDatabase(kBase);
  EXPECT_TRUE(r.opened);
  EXPECT_FALSE(r.problems.empty());
  std::vector<DumpEntry> entries;
  std::string message;
  // The result is not compared: the dump only has to come back from a damaged index.
  dumpIndex(kBase, 1, entries, message);

  if (dmg.atOpen) {
    openDatabase(db, kBase, {});
    EXPECT_EQ(dbStatus().errorNumber, 10470);
    EXPECT_EQ(db.id, 0u);
    EXPECT_EQ(mem.snapshot(), files);
    return;
  }
  open();
  // "!" goes into the left leaf (or the full root leaf, which must split).
  const std::uint16_t addErr = add(1, dmg.keys == 62 ? "~" : "!", 500);
  if (dmg.add) {
    EXPECT_EQ(addErr, 10470);
  }
  const std::uint16_t delErr = del(1, " ", 1);
  if (dmg.del) {
    EXPECT_EQ(delErr, 10470);
  }
  RecordRef ref = 0;
  findKey(db, 1, ref, KeyString(" "));
  if (dmg.find) {
    EXPECT_EQ(dbStatus().errorNumber, 10470);
  }
  KeyString key;
  clearKey(db, 1);
  // The limit lies well above the 63 keys, so a walk caught in a loop of pages still ends.
  for (int i = 0; i < 200 && dbStatus().ok; ++i) nextKey(db, 1, ref, key);
  if (dmg.walk) {
    EXPECT_EQ(dbStatus().errorNumber, 10470);
  }
  // Called directly because the fixture's close() asserts success.
  closeDatabase(db);
  // Where one of the two operations may succeed, the files may rightly change.
  if (dmg.add && dmg.del) {
    auto now = mem.snapshot();
    EXPECT_EQ(now["T.IX"], files.at("T.IX"));
    EXPECT_EQ(now["T.DAT"], files.at("T.DAT"));
  }
}

// Covers entries 0 to 9 of kDamages; the bound must follow the table's length.
INSTANTIATE_TEST_SUITE_P(Damages, KeyDamageTest, ::testing::Range(0, 10));

}  // namespace
}  // namespace wolbrin

namespace wolbrin {
namespace {

// A chain of nine inner pages over one leaf: deeper than the cursor path.
TEST_F(KeyFullDiskTest, TreeDeeperThanEightLevelsFailsCleanly) {
  create({{1, false}});
  auto& ix = mem.contents("T.IX");
  // One header block and ten pages.
  ix.resize(11 * 626, 0);
  for (PageRef p = 1; p <= 10; ++p) {
    std::uint8_t* pg = ix.data() + p * 626;
    putU16(pg, 0, 1);
    // Both links of an inner page lead to the next page, so the descent is equally deep whichever
    // side a key falls on. Page 10 has no children and is the leaf.
    putU32(pg, 2, p < 10 ? p + 1 : 0);
    putU32(pg, 6, p);                   // recordRef
    putU32(pg, 10, p < 10 ? p + 1 : 0);  // child
    pg[14] = 1;
    pg[15] = static_cast<std::uint8_t>('A' + p);
  }
  putU32(ix.data(), 8, 10);   // pageCount
  putU32(ix.data(), 16, 1);   // rootPage
  // One entry per page. The header agrees with the pages, so open() succeeds and the depth is what
  // the operations stumble over.
  putU32(ix.data(), 22, 10);  // entryCount
  const auto files = mem.snapshot();
  CheckReport r = checkDatabase(kBase);
  EXPECT_FALSE(r.problems.empty());
  open();
  RecordRef ref = 0;
  findKey(db, 1, ref, KeyString("A"));
  EXPECT_EQ(dbStatus().errorNumber, 10470);
  KeyString key;
  clearKey(db, 1);
  nextKey(db, 1, ref, key);
  EXPECT_EQ(dbStatus().errorNumber, 10470);
  EXPECT_EQ(add(1, "A", 1), 10470);
  // The keys run from "B" on page 1 to "K" on page 10. "B" is thus found in the root itself, while
  // "A" sorts before them all and leads down the first children.
  EXPECT_EQ(del(1, "B", 1), 10470);
  close();
  EXPECT_EQ(mem.snapshot(), files);
}

}  // namespace
}  // namespace wolbrin
