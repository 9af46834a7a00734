// Long random sequences of key operations against a plain ordered model,
// with the database closed, checked and reopened (with or without journal)
// in between.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <set>

#include "db/tools/check.h"
#include "key_fixture.h"

namespace wolbrin {
namespace {

// Runs the same random operations on a real index and on a std::set, and compares error numbers,
// delivered keys and refs after the calls. ModelTest::step picks one operation, predicts its
// outcome from the IndexModel of that index, and updates entries and expected cursor along with
// the engine. After 1000 steps a full walk must equal the set, then the files are closed, checked
// and opened again. Two fixed-seed tests follow: one grows and shrinks a deep tree, the other
// compares the files written with and without a journal.
struct ModelOrder {
  bool duplicates;
  bool operator()(const Entry& a, const Entry& b) const {
    IndexItem item;
    item.key.assign(b.key);
    item.recordRef = b.ref;
    return compareEntry(KeyString(a.key), a.ref, item, duplicates) < 0;
  }
};
using Model = std::set<Entry, ModelOrder>;

// An empty position means that next starts at the first entry. varRef and varKey are the caller's
// variables which the engine reads and overwrites; they outlive a change or a reopening, and while
// lost is set the expected position comes from them instead of from position.
struct IndexModel {
  int keyLength;
  Model entries;
  std::optional<Entry> position;  // next delivers the first entry after it
  bool lost = true;               // cursor to be rebuilt from the variables
  RecordRef varRef = 0;
  KeyString varKey;
};

class ModelTest : public KeyFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  std::mt19937 rng;
  std::vector<IndexModel> models;
  std::string lastOp;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  std::string randomKey(int keyLength) {
    // Lengths run from 0, the empty key, to keyLength. For indexes of 12 and more, two draws in
    // three replace the length by keyLength minus 0 to 2, even one just made too long.
    int len = pick(keyLength + 1);
    if (pick(40) == 0) len = keyLength + 1;  // too long for the index
    if (keyLength >= 12 && pick(3) != 0) len = keyLength - pick(3);
    static const char alphabet[] = {'A', 'B', 'C', 'a', '0', '\xE4', ' '};
    std::string key;
    // Only the first two characters use the whole alphabet; the rest come from A, B and C, so that
    // long keys share prefixes and short ones collide often.
    for (int i = 0; i < len; ++i) key += alphabet[pick(i < 2 ? 7 : 3)];
    return key;
  }

  const Entry* after(IndexModel& m, const std::optional<Entry>& pos) {
    auto it = pos ? m.entries.upper_bound(*pos) : m.entries.begin();
    return it == m.entries.end() ? nullptr : &*it;
  }

  void expectDelivered(int index, IndexModel& m, const Entry* want, std::uint16_t endError) {
    if (want) {
      // A failed ASSERT returns from this helper alone, with position and lost not updated; the
      // test loop has to look at HasFatalFailure.
      ASSERT_EQ(dbStatus().errorNumber, 0) << "index " << index;
      EXPECT_EQ(m.varKey.str(), want->key);
      EXPECT_EQ(m.varRef, want->ref);
      m.position = *want;
    } else {
      ASSERT_EQ(dbStatus().errorNumber, endError) << "index " << index;
      // Running off the end empties the position, so a following next begins again at the first
      // entry.
      m.position.reset();
    }
    m.lost = false;
  }

  void step(int index) {
    IndexModel& m = models[static_cast<std::size_t>(index - 1)];
    const bool dup = m.entries.key_comp().duplicates;
    const int op = pick(100);
    lastOp = std::to_string(op) + " index " + std::to_string(index);
    const std::string key = KeyString(randomKey(m.keyLength)).str();  // cut to 30
    const RecordRef ref = static_cast<RecordRef>(1 + pick(40));
    const Entry e{key, ref};
    // In the index of length 30 this cannot be true, because KeyString has already cut the key to
    // 30.
    const bool tooLong = static_cast<int>(key.size()) > m.keyLength;
    if (op < 45) {
      const std::uint16_t got = add(index, key, ref);
      if (tooLong) {
        ASSERT_EQ(got, 10125);
        // A refused key leaves lost as it was: the cursor is expected to survive this error,
        // whereas a refused duplicate below does set lost.
        return;
      }
      const bool present = m.entries.count(e) != 0;
      ASSERT_EQ(got, present ? 10230 : 0) << "add " << key << " " << ref;
      if (!present) m.entries.insert(e);
      m.lost = true;
    } else if (op < 75) {
      Entry target = e;
      if (!m.entries.empty() && pick(3) != 0) {  // mostly delete something present
        target = *std::next(m.entries.begin(), pick(static_cast<int>(m.entries.size())));
        // Refs are drawn from 1 to 40, so one above 1000 matches no stored entry. In an index
        // without duplicates the delete must still succeed, and ModelOrder makes count and erase
        // agree.
        if (!dup && pick(4) == 0) target.ref += 1000;  // the ref plays no part
      }
      const bool present = m.entries.count(target) != 0;
      ASSERT_EQ(del(index, target.key, target.ref), present ? 0 : 10220) << "delete " << target.key;
      m.entries.erase(target);
      m.lost = true;
    } else if (op < 83) {
      findKey(db, index, m.varRef, KeyString(key));
      // Stored refs start at 1, so ref 0 sorts before them and lower_bound gives the first of
      // several equal keys.
      auto it = m.entries.lower_bound(Entry{key, 0});
      const bool hit = it != m.entries.end() && it->key == KeyString(key).str();
      if (hit) {
        ASSERT_EQ(dbStatus().errorNumber, 0) << "find " << key;
        EXPECT_EQ(m.varRef, it->ref);
        m.position = *it;
      } else {
        ASSERT_EQ(dbStatus().errorNumber, 10200) << "find " << key;
        // After a miss the two kinds of index differ. With AC and B stored, a find of AB leaves a
        // duplicates index on AC, so next delivers B; a unique index stands at AB itself, so next
        // delivers AC.
        if (dup) {
          m.position = it == m.entries.end() ? std::nullopt : std::optional<Entry>(*it);
          if (it != m.entries.end()) {
            EXPECT_EQ(m.varRef, it->ref);
          }
        } else {
          m.position = Entry{key, 0};
        }
      }
      m.lost = false;
    } else if (op < 90) {
      m.varKey.assign(key);
      searchKey(db, index, m.varRef, m.varKey);
      auto it = m.entries.lower_bound(Entry{m.varKey.str(), 0});
      expectDelivered(index, m, it == m.entries.end() ? nullptr : &*it, 10210);
    } else if (op < 98) {
      // Worked out before the call, because nextKey overwrites both variables. After a find,
      // varRef may be new while varKey still holds an older key; the pair is used as it stands.
      const std::optional<Entry> pos =
          m.lost ? std::optional<Entry>(Entry{m.varKey.str(), m.varRef}) : m.position;
      const Entry* want = after(m, pos);
      nextKey(db, index, m.varRef, m.varKey);
      expectDelivered(index, m, want, 10250);
    } else {
      clearKey(db, index);
      ASSERT_TRUE(dbStatus().ok);
      m.position.reset();
      m.lost = false;
    }
  }

  void verifyClosed() {
    close();
    CheckReport r = checkDatabase(kBase);
    ASSERT_TRUE(r.structureSound()) << (r.problems.empty() ? "not opened" : r.problems.front());
    for (std::size_t i = 0; i < models.size(); ++i) {
      EXPECT_EQ(header(static_cast<int>(i + 1)).entryCount, models[i].entries.size());
    }
  }
};

TEST_P(ModelTest, RandomOperationsAgreeWithTheModel) {
  rng.seed(GetParam());
  // Odd and even seeds swap which indexes allow duplicates, so each key length is run both ways.
  const bool flip = GetParam() % 2 == 1;
  create({{1, flip}, {5, !flip}, {12, flip}, {25, !flip}, {30, flip}});
  for (const TestIndex& s : specs) {
    models.push_back(IndexModel{s.keyLength, Model(ModelOrder{s.duplicates}), {}, true, 0, {}});
  }
  open();
  for (int round = 0; round < 20; ++round) {
    for (int n = 0; n < 1000; ++n) {
      step(1 + pick(5));
      // The ASSERTs in step leave only step, so the loop must stop here itself.
      if (HasFatalFailure()) return;
      if (mem.exists("T.DIA")) {
        ASSERT_EQ(mem.contents("T.DIA").size(), 1u) << "journal left behind, step " << n << " op " << lastOp;
      }
    }
    for (int k = 1; k <= 5; ++k) {
      std::vector<Entry> all = walk(k);
      auto& model = models[static_cast<std::size_t>(k - 1)].entries;
      ASSERT_EQ(all, std::vector<Entry>(model.begin(), model.end())) << "index " << k;
      models[static_cast<std::size_t>(k - 1)].position.reset();
      models[static_cast<std::size_t>(k - 1)].lost = false;
    }
    verifyClosed();
    if (HasFatalFailure()) return;
    open(pick(3) == 0);
    // The cursor does not outlive closing, so the first next after reopening goes by the variables
    // kept from the round before.
    for (IndexModel& m : models) m.lost = true;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelTest, ::testing::Values(1u, 2u, 3u, 4u));

// A deep tree in one index: many adds, then most of them deleted again.
TEST_F(KeyFixture, ThreeLevelTreeGrowsAndShrinksSoundly) {
  create({{4, false}});
  open();
  std::mt19937 gen(7);
  std::vector<int> keys(6000);
  for (int i = 0; i < 6000; ++i) keys[static_cast<std::size_t>(i)] = i;
  std::shuffle(keys.begin(), keys.end(), gen);
  auto name = [](int i) {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", i);
    return std::string(b);
  };
  for (int i : keys) ASSERT_EQ(add(1, name(i), static_cast<RecordRef>(i + 1)), 0);
  close();
  ASSERT_TRUE(checkDatabase(kBase).structureSound());
  IndexPage root = page(1, header(1).rootPage);
  // The root's first child has a child of its own, so it is not a leaf and the tree has at least
  // three levels.
  EXPECT_NE(page(1, root.firstChild).firstChild, 0u) << "three levels";
  open(true);
  std::shuffle(keys.begin(), keys.end(), gen);
  // Ref 1 serves for all keys since the index has no duplicates and ignores it; 5990 of 6000
  // deletes leave the 10 entries expected below.
  for (std::size_t n = 0; n < 5990; ++n) ASSERT_EQ(del(1, name(keys[n]), 1), 0);
  close();
  CheckReport r = checkDatabase(kBase);
  ASSERT_TRUE(r.structureSound()) << r.problems.front();
  EXPECT_EQ(header(1).entryCount, 10u);
  open();
  EXPECT_EQ(walk(1).size(), 10u);
}

}  // namespace
}  // namespace wolbrin

namespace wolbrin {
namespace {

// The same changes with and without journal give the same bytes.
TEST_F(KeyFixture, JournalingWritesTheSameBytes) {
  std::map<bool, DbState> result;
  for (bool journaling : {false, true}) {
    mem.erase("T.DIA");
    create({{5, false}, {12, true}});
    open(journaling);
    // The same seed in both passes gives the same calls. Results are ignored, as refused adds and
    // deletes are part of the sequence.
    std::mt19937 gen(11);
    for (int n = 0; n < 3000; ++n) {
      const int index = 1 + static_cast<int>(gen() % 2);
      std::string key(1 + gen() % 5, 'A');
      for (char& c : key) c = static_cast<char>('A' + gen() % 4);
      const RecordRef ref = 1 + gen() % 30;
      if (gen() % 3 != 0) {
        add(index, key, ref);
      } else {
        del(index, key, ref);
      }
    }
    close();
    result[journaling] = state();
  }
  EXPECT_EQ(result[false], result[true]);
  // Guards against a run too small to split pages, where equal bytes would prove little.
  EXPECT_GT(result[false].livePages.size(), 3u);
}

}  // namespace
}  // namespace wolbrin
