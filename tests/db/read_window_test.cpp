// getRecord keeps a window of the data file for reads that walk forwards. It
// must give what the file holds at the moment of the call, whatever was
// written before, with the error numbers of a plain read.
#include <random>

#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

constexpr std::uint32_t kLength = 100;  // does not divide the window: records cross its end

class ReadWindowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", kLength, {{12, false}});
    auto& f = dat();
    f.resize((kRecords + 1) * kLength);
    for (std::size_t i = kLength; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    putU32(f.data(), 8, kRecords);
  }
  static constexpr std::uint32_t kRecords = 2000;

  // What a plain read of record n finds in the file now: the bytes the file
  // has of it (the rest of `before` unchanged) and 0 or 10070.
  std::pair<std::vector<std::uint8_t>, std::uint16_t> expected(RecordRef n,
                                                               std::vector<std::uint8_t> before) {
    const auto& f = mem.view("DB.DAT");
    const std::uint64_t off = static_cast<std::uint64_t>(n) * kLength;
    std::uint64_t have = off >= f.size() ? 0 : std::min<std::uint64_t>(kLength, f.size() - off);
    std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(off), have, before.begin());
    return {before, have < kLength ? dberr::kShortRead : 0};
  }
};

TEST_F(ReadWindowTest, ReadsGiveWhatTheFileHoldsThroughEveryKindOfChange) {
  DatabaseHandle h = open();
  std::mt19937 rng(20240611);
  std::vector<std::uint8_t> buf(kLength, 0x5A), rec(kLength);
  RecordRef next = 1;
  for (int step = 0; step < 6000; ++step) {
    const int what = static_cast<int>(rng() % 100);
    if (what < 70) {  // mostly forward runs, sometimes a jump
      if (what < 5) next = rng() % (kRecords + 40) + 1;
      auto want = expected(next, buf);
      getRecord(h, next, buf.data());
      ASSERT_EQ(err(), want.second) << "step " << step << " record " << next;
      ASSERT_EQ(buf, want.first) << "step " << step << " record " << next;
      ++next;
    } else if (what < 80) {
      for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
      putRecord(h, rng() % kRecords + 1, rec.data());
      ASSERT_TRUE(dbStatus().ok);
    } else if (what < 85) {
      RecordRef n = 0;
      addRecord(h, rec.data(), n);
      ASSERT_TRUE(dbStatus().ok);
    } else if (what < 92) {  // another writer of the same bytes
      auto& f = dat();
      f[rng() % f.size()] ^= 0xFF;
    } else if (what < 94) {  // the file shrinks or grows behind the engine
      auto& f = dat();
      f.resize(f.size() - rng() % 3000 + rng() % 3000);
    } else {
      next = next > 30 ? next - rng() % 30 : 1;  // backwards
    }
  }
  closeDatabase(h);
}

TEST_F(ReadWindowTest, AFailedWindowReadFailsAsAPlainReadWould) {
  struct Case {
    int platformError;
    std::uint16_t number;
  };
  for (Case c : {Case{kHostHardwareFailure, dberr::kPlatformOther},
                 Case{kHostBadHandle, dberr::kBadHandle},
                 Case{kHostDriveNotReady, dberr::kDriveNotReady}}) {
    DatabaseHandle h = open();
    std::vector<std::uint8_t> buf(kLength);
    getRecord(h, 1, buf.data());
    ASSERT_TRUE(dbStatus().ok);
    faults.reset();
    faults.failNth(HostOp::read, 1, c.platformError);
    for (RecordRef n = 2; n < 1000; ++n) {  // the first read beyond the window fails
      getRecord(h, n, buf.data());
      if (!dbStatus().ok) break;
    }
    EXPECT_EQ(err(), c.number);
    EXPECT_EQ(faults.count(HostOp::read), 1);
    faults.reset();
    getRecord(h, 999, buf.data());
    EXPECT_TRUE(dbStatus().ok);
    EXPECT_EQ(buf, expected(999, buf).first);
    closeDatabase(h);
  }
}

TEST_F(ReadWindowTest, ForwardReadsShareRequestsButSharedAccessReadsEachTime) {
  for (bool shared : {false, true}) {
    DatabaseHandle h;
    openDatabase(h, "DB", {.mode = shared ? OpenMode::sharedReader : OpenMode::writeThrough});
    ASSERT_TRUE(dbStatus().ok);
    std::vector<std::uint8_t> buf(kLength);
    faults.reset();
    for (RecordRef n = 1; n <= 600; ++n) {
      getRecord(h, n, buf.data());
      ASSERT_TRUE(dbStatus().ok);
    }
    if (shared) {
      EXPECT_EQ(faults.count(HostOp::read), 600);
    } else {
      EXPECT_LT(faults.count(HostOp::read), 10);
    }
    closeDatabase(h);
  }
}

// An overwrite walks the file: each record read, changed and written back.
// The window is patched by the writes, so it still serves the next records,
// and a read after a write gives the written bytes, with and without a bulk
// run below.
TEST_F(ReadWindowTest, AnOverwriteWalkReadsEachRecordOnceAndSeesItsWrites) {
  for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{64} << 20}) {
    DatabaseHandle h;
    openDatabase(h, "DB", {.mode = budget ? OpenMode::bulk : OpenMode::writeThrough,
                           .bulkBudget = budget});
    ASSERT_TRUE(dbStatus().ok) << err();
    std::vector<std::uint8_t> buf(kLength), again(kLength);
    faults.reset();
    for (RecordRef n = 1; n <= 600; ++n) {
      getRecord(h, n, buf.data());
      ASSERT_TRUE(dbStatus().ok);
      buf[n % kLength] ^= 0x3C;
      putRecord(h, n, buf.data());
      ASSERT_TRUE(dbStatus().ok);
      if (n % 7 == 0) {  // back to the record just written
        getRecord(h, n, again.data());
        ASSERT_EQ(again, buf) << budget << " record " << n;
      }
    }
    // A bulk run's image reads each 4000-byte chunk once when a record in
    // it is first written: 15 chunks.
    EXPECT_LT(faults.count(HostOp::read), budget ? 30 : 10) << budget;
    closeDatabase(h);
    ASSERT_TRUE(dbStatus().ok);
  }
}

}  // namespace
}  // namespace wolbrin::testing
