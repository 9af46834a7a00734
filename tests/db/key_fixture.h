// Test support for the key operations: empty databases made in memory, an
// engine over a fault-injecting in-memory file system, and readers for the
// index file's headers and pages as they stand in the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/engine.h"
#include "db/engine_testing.h"
#include "db/storage/file_system.h"
#include "platform/host_file_doubles.h"
#include "db/btree/index_page.h"
#include "encoding/bytes.h"

namespace wolbrin {

// Describes one index. The same list that creates the files later tells KeyFixture where each
// index lies in them.
struct TestIndex {
  int keyLength = 10;
  bool duplicates = false;
};

// NAME.DAT with an empty header record and NAME.IX with one empty index per
// TestIndex, as the application creates them.
inline void makeEmptyDatabase(MemoryHostFileSystem& mem, const std::string& base,
                                std::uint32_t recordLength, const std::vector<TestIndex>& specs) {
  // The record must hold at least the 21 header bytes that state() reads.
  std::vector<std::uint8_t> dat(recordLength, 0);
  putU32(dat.data(), 0, 0xFFFFFFFF);
  putU32(dat.data(), 12, recordLength);
  putI32(dat.data(), 16, static_cast<std::int32_t>(specs.size()));
  mem.contents(base + ".DAT") = dat;
  if (specs.empty()) return;
  std::uint32_t block = 0;
  // The index file starts with a block that has one slot per index, each as long as that index's
  // page. Two indexes of key length 1 give a block of 1252 bytes with headers at 0 and 626.
  for (const TestIndex& s : specs) block += static_cast<std::uint32_t>(pageSizeFor(s.keyLength));
  std::vector<std::uint8_t> ix(block, 0);
  std::uint32_t off = 0;
  for (const TestIndex& s : specs) {
    putU32(ix.data(), off + 0, 0xFFFFFFFF);
    putU32(ix.data(), off + 12, static_cast<std::uint32_t>(pageSizeFor(s.keyLength)));
    ix[off + 20] = s.duplicates ? 1 : 0;
    off += static_cast<std::uint32_t>(pageSizeFor(s.keyLength));
  }
  mem.contents(base + ".IX") = ix;
}

struct Entry {
  std::string key;
  RecordRef ref = 0;
  bool operator==(const Entry&) const = default;
};

// header() fills this by position, so the order of the fields must match the order of its reads.
struct HeaderFields {
  std::uint32_t freePageHead, freePageCount, pageCount, pageSize, rootPage, entryCount;
};

// What must survive a failed operation: both headers and the used bytes of
// every page in each tree (stale bytes of slots and free pages may differ).
struct DbState {
  std::vector<std::uint8_t> dataHeader;
  std::vector<std::vector<std::uint8_t>> indexHeaders;
  // Keyed by index number, counted from 1, and page.
  std::map<std::pair<int, PageRef>, std::vector<std::uint8_t>> livePages;
  bool operator==(const DbState&) const = default;
};

class KeyFixture : public ::testing::Test {
 public:
  static constexpr const char* kBase = "T";
  MemoryHostFileSystem mem;
  // The engine works through this wrapper, while the tests read and restore mem directly and so
  // neither meet nor count faults.
  FaultHostFileSystem faults{mem};
  DatabaseHandle db;
  // Offsets are computed from this list, so it must describe the files in mem; create() sets both
  // together.
  std::vector<TestIndex> specs;

  void SetUp() override {
    setHostFileSystem(&faults);
    ASSERT_GE(initEngine(0x40004E20), 8u);
  }
  // Faults are cleared first so that closing is not disturbed. The file system is detached last,
  // after the engine has let go of it and before mem and faults are destroyed.
  void TearDown() override {
    faults.reset();
    if (db.id != 0) closeDatabase(db);
    exitEngine();
    abandonEngineState();
    setHostFileSystem(nullptr);
  }
  void create(std::vector<TestIndex> s, std::uint32_t recordLength = 32) {
    specs = std::move(s);
    makeEmptyDatabase(mem, kBase, recordLength, specs);
  }
  // A failed ASSERT returns from this helper only; the calling test continues.
  void open(bool journaling = false) {
    openDatabase(db, kBase, {.mode = journaling ? OpenMode::journaled : OpenMode::writeThrough});
    ASSERT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
  }
  void close() {
    closeDatabase(db);
    ASSERT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
  }
  void reopen(bool journaling = false) {
    close();
    open(journaling);
  }
  // Takes the key before the reference, unlike addKey(). Returns 0 on success.
  std::uint16_t add(int index, std::string_view key, RecordRef ref) {
    addKey(db, index, ref, KeyString(key));
    return dbStatus().errorNumber;
  }
  std::uint16_t del(int index, std::string_view key, RecordRef ref) {
    deleteKey(db, index, ref, KeyString(key));
    return dbStatus().errorNumber;
  }
  // Collects entries up to the first status that is not ok. That must be 10250, the end of the
  // index; another error is recorded as a failure, and the entries read so far are still returned.
  std::vector<Entry> walk(int index) {
    std::vector<Entry> out;
    // Without this the walk would go on from wherever the cursor stands.
    clearKey(db, index);
    RecordRef ref = 0;
    KeyString key;
    for (;;) {
      nextKey(db, index, ref, key);
      if (!dbStatus().ok) break;
      out.push_back({key.str(), ref});
    }
    EXPECT_EQ(dbStatus().errorNumber, 10250);
    return out;
  }
  std::uint32_t slotOffsetOf(int index) const {
    std::uint32_t off = 0;
    for (int i = 1; i < index; ++i) off += static_cast<std::uint32_t>(pageSizeFor(specs[i - 1].keyLength));
    return off;
  }
  // The slot after the last index would start where the block ends, so its offset is the sum of
  // all page sizes.
  std::uint32_t blockSize() const { return slotOffsetOf(static_cast<int>(specs.size()) + 1); }
  // From the file as it stands (close the database first to see everything).
  HeaderFields header(int index) {
    const std::uint8_t* p = mem.contents(std::string(kBase) + ".IX").data() + slotOffsetOf(index);
    return {getU32(p, 0), getU32(p, 4), getU32(p, 8), getU32(p, 12), getU32(p, 16), getU32(p, 22)};
  }
  // A page that lies beyond the end of the file is recorded as a failure and comes back as a
  // default IndexPage, so nothing is read past the buffer.
  IndexPage page(int index, PageRef n) {
    auto& ix = mem.contents(std::string(kBase) + ".IX");
    const std::uint64_t off = pageOffset(n, blockSize(), slotOffsetOf(index));
    const int kl = specs[static_cast<std::size_t>(index - 1)].keyLength;
    IndexPage pg;
    EXPECT_LE(off + pageSizeFor(kl), ix.size());
    if (off + pageSizeFor(kl) <= ix.size()) unpackPage(ix.data() + off, pageSizeFor(kl), kl, pg);
    return pg;
  }
  // Reads the files as they stand and follows each tree from its root. Pages that no link reaches,
  // such as free ones, are left out, so they cannot make two states differ.
  DbState state() {
    DbState s;
    auto& dat = mem.contents("T.DAT");
    s.dataHeader.assign(dat.begin(), dat.begin() + 21);
    auto& ix = mem.contents("T.IX");
    for (int k = 1; k <= static_cast<int>(specs.size()); ++k) {
      const std::uint32_t off = slotOffsetOf(k);
      // The header's last field, entryCount, takes bytes 22 to 25, hence 26.
      std::vector<std::uint8_t> h(ix.begin() + off, ix.begin() + off + 26);
      h[21] = 0;  // never read
      s.indexHeaders.push_back(h);
      const int kl = specs[static_cast<std::size_t>(k - 1)].keyLength;
      std::vector<PageRef> todo{header(k).rootPage};
      std::set<PageRef> seen;
      while (!todo.empty()) {
        PageRef p = todo.back();
        todo.pop_back();
        // Page 0 means no child. The set keeps a loop of links from running forever, and the limit
        // bounds the work on a damaged tree.
        if (p == 0 || !seen.insert(p).second || seen.size() > 1000) continue;
        IndexPage pg = page(k, p);
        const std::uint64_t at = pageOffset(p, blockSize(), off);
        // The length follows from the page's item count, so bytes left over from removed items are
        // not compared.
        s.livePages[{k, p}].assign(ix.begin() + static_cast<std::ptrdiff_t>(at),
                                   ix.begin() + static_cast<std::ptrdiff_t>(at + usedPageBytes(pg.itemCount, kl)));
        todo.push_back(pg.firstChild);
        for (int i = 1; i <= pg.itemCount; ++i) todo.push_back(pg.item(i).child);
      }
    }
    return s;
  }

  static std::vector<std::string> keysOf(const IndexPage& p) {
    std::vector<std::string> out;
    for (int i = 1; i <= p.itemCount; ++i) out.push_back(p.item(i).key.str());
    return out;
  }
};

// The leading zeros make the order of the strings match that of the numbers up to 999: 7 becomes
// "007" and sorts before "063".
inline std::string num3(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", i);
  return buf;
}

}  // namespace wolbrin
