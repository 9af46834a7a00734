// Small databases in memory for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/tools/create_tool.h"
#include "db/database.h"
#include "db/engine.h"
#include "db/engine_testing.h"
#include "db/storage/file_system.h"
#include "platform/host_file_doubles.h"
#include "db/btree/index_page.h"
#include "db/storage/pool.h"
#include "db/status.h"
#include "encoding/bytes.h"

namespace wolbrin::testing {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Runs the engine on files in memory, with a layer between that can make chosen operations fail.
// Tests call init() themselves, because the creation tool also has to work without a started
// engine.
class EngineTest : public ::testing::Test {
 protected:
  MemoryHostFileSystem mem;
  // Refers to mem and so must be declared after it.
  FaultHostFileSystem faults{mem};

  void SetUp() override {
    abandonEngineState();
    setMemoryProbe(nullptr);
    setHostFileSystem(&faults);
  }
  void TearDown() override {
    // The engine is dropped while the file system it used is still installed; both end with this
    // object, so the global pointer must be reset before then.
    abandonEngineState();
    setHostFileSystem(nullptr);
    setMemoryProbe(nullptr);
  }

  void init() { ASSERT_EQ(initEngine(0x40004E20), 8u) << dbStatus().errorNumber; }

  // An empty database DB with the given record length and indexes.
  void makeDatabase(const std::string& base, std::uint32_t recordLength,
                    const std::vector<IndexSpec>& indexes) {
    std::string message;
    ASSERT_TRUE(createEmptyDatabase(base, recordLength, indexes, message)) << message;
  }
  std::vector<std::uint8_t>& dat(const std::string& base = "DB") { return mem.contents(base + ".DAT"); }
  std::vector<std::uint8_t>& ix(const std::string& base = "DB") { return mem.contents(base + ".IX"); }

  // Read-only wins if both flags are set. A failed opening marks the test as failed but still
  // returns the handle.
  DatabaseHandle open(const std::string& name = "DB", bool journaling = false, bool readOnly = false) {
    DatabaseHandle h;
    openDatabase(h, name, {.mode = readOnly     ? OpenMode::readOnly
                             : journaling ? OpenMode::journaled
                                          : OpenMode::writeThrough});
    EXPECT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
    return h;
  }
  std::uint16_t err() const { return dbStatus().errorNumber; }

  // Writes page n of index k (given key length and slot geometry) to NAME.IX.
  void putPage(Database& db, int k, PageRef n, const IndexPage& page) {
    std::vector<std::uint8_t> buf(PageMemorySize + 8);
    std::size_t used = packPage(page, db.index(k).keyLength, buf.data());
    // This is always DB.IX, so db must be the database named DB.
    auto& f = ix();
    std::uint64_t off = db.pageOffset(k, n);
    // The file grows to the end of the whole page, although the packed items may fill less of it.
    if (f.size() < off + db.index(k).pageSize) f.resize(off + db.index(k).pageSize);
    std::memcpy(f.data() + off, buf.data(), used);
  }
};

// Items count from 1, and leafWith(3, 5) gives K101 to K103 for records 5 to 7. Starting at 100
// keeps the numbers three digits wide, so the keys are in ascending order for any page of up to 62
// items.
inline IndexPage leafWith(int items, RecordRef firstRef = 1) {
  IndexPage p;
  p.itemCount = static_cast<std::uint16_t>(items);
  for (int i = 1; i <= items; ++i) {
    p.item(i).recordRef = firstRef + static_cast<RecordRef>(i) - 1;
    std::string key = "K";
    key += std::to_string(100 + i);  // (operator+ trips a false -Wrestrict in g++ 12)
    p.item(i).key = KeyString(key);
  }
  return p;
}

}  // namespace wolbrin::testing
