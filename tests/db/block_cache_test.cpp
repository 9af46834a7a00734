// The index file's block cache must give what the file holds at the moment of
// every read, with the error numbers of a plain read, whatever was written,
// failed, cut or grown before, and through whichever file handle.
#include <random>
#include <set>

#include "db/storage/block_cache.h"
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

constexpr std::uint64_t kSlot = 300;  // the slot reads a pool would make
constexpr std::size_t kCapacity = 12 * kSlot;

class BlockCacheTest : public EngineTest {
 protected:
  DbFile ix, ixAgain, other;
  std::mt19937 rng{20251222};

  void SetUp() override {
    EngineTest::SetUp();
    auto& f = mem.contents("IX");
    f.resize(60 * kSlot + 77);
    for (auto& b : f) b = static_cast<std::uint8_t>(rng());
    mem.contents("OTHER").assign(5000, 1);
    for (auto [file, name] : {std::pair{&ix, "IX"}, {&ixAgain, "IX"}, {&other, "OTHER"}}) {
      prepareFile(*file, name);
      openFile(*file, false);
      ASSERT_TRUE(statusOk());
    }
  }
  void TearDown() override {
    for (DbFile* f : {&ix, &ixAgain, &other}) closeFile(*f);
    EngineTest::TearDown();
  }

  std::uint64_t ixSize() const { return mem.view("IX").size(); }
  std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }

  // Reads through the cache and compares with what a plain read of the file
  // gives now: the bytes the file has of the range, the rest of the buffer
  // as it was, and 0 or 10070.
  void readAndCompare(BlockCache& cache, std::uint64_t offset, std::uint64_t count, int step) {
    std::vector<std::uint8_t> got(count, 0xA5), want(count, 0xA5);
    const auto& f = mem.view("IX");
    const std::uint64_t have = offset >= f.size() ? 0 : std::min(count, f.size() - offset);
    std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(offset), have, want.begin());
    statusReset();
    cache.read(ix, offset, count, got.data());
    ASSERT_EQ(statusNumber(), have < count ? dberr::kShortRead : 0)
        << "step " << step << " offset " << offset << " count " << count;
    ASSERT_EQ(got, want) << "step " << step << " offset " << offset << " count " << count;
    for (const auto& [start, bytes] : cache.contents()) {
      ASSERT_LE(start + bytes.size(), f.size()) << "step " << step;
      ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(start)))
          << "step " << step << " cached range at " << start;
    }
    ASSERT_LE(cache.cachedBytes(), kCapacity);
  }

  // A write of n random bytes through file at offset, failing or short as asked.
  void write(DbFile& file, std::uint64_t offset, std::size_t n) {
    auto bytes = randomBytes(n);
    statusReset();
    writeAt(file, offset, n, bytes.data());
  }
};

TEST_F(BlockCacheTest, ReadsGiveWhatTheFileHoldsThroughEveryKindOfChange) {
  BlockCache cache(ix);
  cache.enable(kCapacity);
  for (int step = 0; step < 20000; ++step) {
    const int what = static_cast<int>(rng() % 100);
    const std::uint64_t size = ixSize();
    const std::uint64_t slots = size / kSlot + 2;  // the last ones lie (partly) beyond the end
    if (what < 50) {
      if (rng() % 5) {
        readAndCompare(cache, (rng() % slots) * kSlot, kSlot, step);
      } else {
        readAndCompare(cache, rng() % (size + 400), rng() % (2 * kSlot) + 1, step);
      }
      if (HasFailure()) return;
    } else if (what < 62) {  // the cached file's own writes, of slots and across them
      const std::uint64_t at = rng() % 2 ? (rng() % slots) * kSlot : rng() % (size + 100);
      write(ix, at, rng() % (2 * kSlot) + 1);
      ASSERT_TRUE(statusOk());
    } else if (what < 68) {  // own writes that fail: the file keeps its bytes
      faults.failNth(HostOp::write, faults.count(HostOp::write) + 1,
                     rng() % 2 ? kHostHardwareFailure : kHostDriveNotReady);
      write(ix, (rng() % slots) * kSlot + rng() % 50, rng() % kSlot + 1);
      ASSERT_FALSE(statusOk());
      faults.reset();
    } else if (what < 71) {  // a full disk: only the part inside the file is written
      mem.maxFileSize = size;
      write(ix, size > 200 ? size - rng() % 200 : 0, 400);
      mem.maxFileSize = UINT64_MAX;
      ASSERT_EQ(statusNumber(), dberr::kShortWrite);
    } else if (what < 75) {  // cut
      statusReset();
      writeAt(ix, size - std::min<std::uint64_t>(size, rng() % (3 * kSlot)), 0, nullptr);
      ASSERT_TRUE(statusOk());
    } else if (what < 79) {  // grown, with zeros or bytes
      statusReset();
      if (rng() % 2) {
        zeroFill(ix, size, rng() % (3 * kSlot) + 1);
      } else {
        write(ix, size + rng() % 50, rng() % (2 * kSlot) + 1);
      }
      ASSERT_TRUE(statusOk());
    } else if (what < 86) {  // the same file through another handle
      write(ixAgain, rng() % (size + 10), rng() % kSlot + 1);
      ASSERT_TRUE(statusOk());
    } else if (what < 93) {  // another file: the cache may stay
      write(other, rng() % 4000, rng() % 500 + 1);
      ASSERT_TRUE(statusOk());
    } else if (what < 97) {  // a change behind the engine's back
      auto& f = mem.contents("IX");
      if (!f.empty()) f[rng() % f.size()] ^= 0xFF;
    } else {  // the file recreated
      statusReset();
      closeFile(ixAgain);
      createFile(ixAgain);
      ASSERT_TRUE(statusOk());
      write(ixAgain, 0, static_cast<std::size_t>(rng() % (40 * kSlot)));
      ASSERT_TRUE(statusOk());
    }
  }
}

TEST_F(BlockCacheTest, ARepeatedReadNeedsNoRequestUntilTheFileMayHaveChanged) {
  BlockCache cache(ix);
  cache.enable(kCapacity);
  std::vector<std::uint8_t> buf(kSlot);
  auto reads = [&](std::uint64_t slot) {
    const long before = faults.count(HostOp::read);
    statusReset();
    cache.read(ix, slot * kSlot, kSlot, buf.data());
    EXPECT_TRUE(statusOk());
    return faults.count(HostOp::read) - before;
  };
  EXPECT_EQ(reads(3), 1);
  EXPECT_EQ(reads(3), 0);
  write(ix, 3 * kSlot + 10, 20);  // updated in place
  EXPECT_EQ(reads(3), 0);
  write(other, 0, 10);
  EXPECT_EQ(reads(3), 0);
  write(ixAgain, 0, 1);
  EXPECT_EQ(reads(3), 1);
  statusReset();
  writeAt(ix, 3 * kSlot + 5, 0, nullptr);  // cut inside the slot
  writeAt(ix, 20 * kSlot, 0, nullptr);      // and grown again with zeros
  EXPECT_EQ(reads(3), 1);
  for (std::uint64_t s = 0; s <= 12; ++s) reads(s);  // one slot more than it holds
  EXPECT_EQ(cache.cachedBytes(), kCapacity);
  EXPECT_EQ(reads(12), 0);
  EXPECT_EQ(reads(0), 1);  // the least recently used went first
}

TEST_F(BlockCacheTest, AFailedReadFailsAsAPlainReadAndIsNotKept) {
  struct Case {
    int platformError;
    std::uint16_t number;
  };
  BlockCache cache(ix);
  cache.enable(kCapacity);
  std::vector<std::uint8_t> buf(kSlot);
  for (Case c : {Case{kHostHardwareFailure, dberr::kPlatformOther},
                 Case{kHostBadHandle, dberr::kBadHandle},
                 Case{kHostDriveNotReady, dberr::kDriveNotReady}}) {
    faults.reset();
    faults.failNth(HostOp::read, 1, c.platformError);
    statusReset();
    cache.read(ix, 5 * kSlot, kSlot, buf.data());
    EXPECT_EQ(statusNumber(), c.number);
    EXPECT_EQ(cache.cachedBytes(), 0u);
  }
  faults.reset();
  readAndCompare(cache, ixSize() - 10, kSlot, 0);  // 10070, from the file each time
  readAndCompare(cache, ixSize() - 10, kSlot, 1);
  EXPECT_EQ(faults.count(HostOp::read), 2);
}

// The engine's use of it: with and without journal, through key operations
// whose writes fail and are undone from the journal, the cached slots always
// equal the index file, and the keys found are those stored.
TEST_F(EngineTest, IndexCacheFollowsTheFileThroughKeyOperationsAndReplays) {
  init();
  std::mt19937 rng(4242);
  for (bool journaling : {false, true}) {
    mem.restore(Files{});
    makeDatabase("DB", 30, {{6, false}, {9, true}});
    DatabaseHandle h = open("DB", journaling);
    Database* db = databaseFor(h);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->indexCache.enabled());
    db->indexCache.enable(20 * pageSizeFor(9));  // small enough to evict
    std::set<std::string> stored;
    int served = 0, undone = 0;
    for (int step = 0; step < 3000; ++step) {
      const std::string key = std::to_string(rng() % 900);
      const bool adding = rng() % 3 != 0;
      const bool failing = journaling && rng() % 8 == 0;
      if (failing) faults.failNth(HostOp::write, faults.count(HostOp::write) + 1 + rng() % 4);
      if (adding) {
        addKey(h, 1, static_cast<RecordRef>(std::stoi(key) + 1), KeyString(key));
        if (dbStatus().ok) stored.insert(key);
      } else {
        deleteKey(h, 1, static_cast<RecordRef>(std::stoi(key) + 1), KeyString(key));
        if (dbStatus().ok) stored.erase(key);
      }
      const std::uint16_t e = err();
      faults.reset();
      SCOPED_TRACE("journaling " + std::to_string(journaling) + " step " + std::to_string(step));
      if (!failing) {
        ASSERT_TRUE(e == 0 || e == 10220 || e == 10230) << e;
      } else if (e != 0) {  // undone, or failed where the journal could not help
        if (e == dberr::kAddKeyUndone || e == dberr::kDeleteKeyUndone) ++undone;
        RecordRef ref = 0;
        findKey(h, 1, ref, KeyString(key));
        if (dbStatus().ok) {
          stored.insert(key);
        } else {
          stored.erase(key);
        }
      }
      const auto& f = mem.view("DB.IX");
      for (const auto& [start, bytes] : db->indexCache.contents()) {
        ASSERT_LE(start + bytes.size(), f.size());
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(start)))
            << "cached range at " << start;
        ++served;
      }
      if (step % 100 == 0) {
        RecordRef ref = 0;
        for (int i = 0; i < 900; i += 7) {
          const std::string probe = std::to_string(i);
          findKey(h, 1, ref, KeyString(probe));
          ASSERT_EQ(dbStatus().ok, stored.count(probe) == 1) << probe;
        }
      }
    }
    EXPECT_GT(served, 0);
    if (journaling) {
      EXPECT_GT(undone, 0);
    }
    closeDatabase(h);
    ASSERT_TRUE(dbStatus().ok);
  }
}

TEST_F(EngineTest, AnIndexOpenedForSharedAccessIsNotCached) {
  init();
  makeDatabase("DB", 30, {{6, false}});
  for (bool shared : {false, true}) {
    DatabaseHandle h;
    openDatabase(h, "DB", {.mode = shared ? OpenMode::sharedReader : OpenMode::writeThrough});
    ASSERT_TRUE(dbStatus().ok);
    EXPECT_EQ(databaseFor(h)->indexCache.enabled(), !shared);
    closeDatabase(h);
  }
}

}  // namespace
}  // namespace wolbrin::testing
