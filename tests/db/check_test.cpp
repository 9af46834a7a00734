/*
 * Builds small databases, damages single header fields, links or key bytes in the stored files,
 * and expects the check to name the damage. The fixture's builders go through the engine and close
 * the database first, so the damage falls on finished files that the check then opens afresh.
 * Structural damage is looked for among the problem lines, while mismatches between index entries
 * and records may also turn up as record problems or notes. The last test uses real files on disk,
 * because its index file is far too large for memory.
 */
#include "db/tools/check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "key_fixture.h"

namespace wolbrin {
namespace {

// A page holds at most 62 items, so the 63rd key forces the split that gives build() two leaves
// and a root. The keys name records 1 to 63 although no record is ever added, which concerns the
// record check but not the structure.
class CheckTest : public KeyFixture {
 public:
  // Leaves 1 and 2 under root 3 (63 keys), one freed page 4 after that.
  void build() {
    create({{3, false}});
    open();
    for (int i = 1; i <= 63; ++i) ASSERT_EQ(add(1, num3(i), static_cast<RecordRef>(i)), 0);
    close();
  }
  std::vector<std::uint8_t>& ix() { return mem.contents("T.IX"); }
  // Block 0 of this single-index file is the header, so page p begins p blocks into the file.
  std::uint64_t at(PageRef p) { return pageOffset(p, blockSize(), 0); }
  bool reports(const std::string& part) {
    CheckReport r = checkDatabase(kBase);
    for (const std::string& line : r.problems) {
      if (line.find(part) != std::string::npos) return true;
    }
    // The failure is recorded here, so a caller may ignore the returned false.
    ADD_FAILURE() << "no line with \"" << part << "\"; first: "
                  << (r.problems.empty() ? "(none)" : r.problems.front());
    return false;
  }
};

TEST_F(CheckTest, SoundDatabaseAndUnreadableOne) {
  build();
  CheckReport r = checkDatabase(kBase);
  EXPECT_TRUE(r.structureSound());  // keys without records
  EXPECT_FALSE(checkDatabase("MISSING").opened);
}

TEST_F(CheckTest, ReportsEachKindOfDamage) {
  struct Case {
    const char* name;
    std::function<void(CheckTest&)> damage;
    const char* line;
  };
  // A page has 6 leading bytes and then items of 12 bytes: a record number, a child page, a length
  // byte and 3 key bytes. So +6+4 is the first item's child, and +6+8+1 is the first character of
  // its key. In the wrong subtree case a first key such as 033 becomes 003, still in order on its
  // own page but below the root's key that separates the leaves.
  const Case cases[] = {
      {"in-use mark", [](CheckTest& t) { t.mem.contents("T.DAT")[20] = 1; }, "Belegt-Marke"},
      {"entry count", [](CheckTest& t) { putU32(t.ix().data(), 22, 64); }, "63 Einträge im Baum, im Kopf 64"},
      {"page twice", [](CheckTest& t) { putU32(t.ix().data(), t.at(3) + 6 + 4, 1); }, "zweimal"},
      {"leaked page", [](CheckTest& t) {
         // Five blocks are the header and pages 1 to 4; with the page count raised to 4, page 4 is
         // counted but reached from nowhere.
         t.ix().resize(5 * t.blockSize());
         putU32(t.ix().data(), 8, 4);
       }, "weder im Baum noch frei"},
      {"free and in use", [](CheckTest& t) {
         // Offsets 0 and 4 hold the head and the length of the free page chain, and page 2 is a
         // leaf still hanging under the root.
         putU32(t.ix().data(), 0, 2);
         putU32(t.ix().data(), 4, 1);
       }, "frei und zugleich im Baum"},
      {"free chain cycle", [](CheckTest& t) {
         t.ix().resize(5 * t.blockSize());
         putU32(t.ix().data(), 8, 4);  // pages 4 and 5 free, 5 -> 4 -> 5
         putU32(t.ix().data(), 0, 4);
         putU32(t.ix().data(), 4, 2);
         // Page 4 links to itself, so a walk of the two counted steps meets it twice.
         putU32(t.ix().data(), t.at(4), 4);
       }, "Schleife"},
      {"order", [](CheckTest& t) { t.ix()[t.at(1) + 6 + 8 + 1] = 'z'; }, "Schlüsselfolge"},
      {"wrong subtree", [](CheckTest& t) { t.ix()[t.at(2) + 6 + 8 + 2] = '0'; }, "Teilbaum"},
      {"data chain outside", [](CheckTest& t) {
         // Record 9 cannot be free, because the data file holds no records at all.
         putU32(t.mem.contents("T.DAT").data(), 0, 9);
         putU32(t.mem.contents("T.DAT").data(), 4, 1);
       }, "Datenfreikette"},
      {"journal with records", [](CheckTest& t) { t.mem.contents("T.DIA") = std::vector<std::uint8_t>(35, 0); },
       "Journal"},
      {"item count", [](CheckTest& t) { putU16(t.ix().data(), t.at(2), 63); }, "über 62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal case leaves a T.DIA behind, which the build for the next case must not meet.
    mem.erase("T.DIA");
    build();
    c.damage(*this);
    reports(c.line);
  }
}

// Records 1 to 10 of 32 bytes, each under its number in index 1.
class RecordCheckTest : public CheckTest {
 public:
  // The data header takes the place of record 0, so record n begins at n * 32 and ten records make
  // a file of 11 * 32 bytes.
  void buildWithRecords() {
    create({{3, false}});
    open();
    for (int i = 1; i <= 10; ++i) {
      std::uint8_t rec[32] = {};
      rec[4] = static_cast<std::uint8_t>(i);
      RecordRef ref = 0;
      addRecord(db, rec, ref);
      ASSERT_TRUE(dbStatus().ok);
      ASSERT_EQ(add(1, num3(i), ref), 0);
    }
    close();
  }
  std::vector<std::uint8_t>& dat() { return mem.contents("T.DAT"); }
  static bool has(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(RecordCheckTest, EntriesAgainstRecordsAndSizesAgainstHeaders) {
  struct Case {
    const char* name;
    std::function<void(RecordCheckTest&)> change;
    bool sound;
    const char* line;  // in problems, recordProblems or notes
    // The first number is whole records in the file behind the header's count, the second is
    // counted records that no index entry names.
    std::uint64_t beyond, unreachable;
  };
  const Case cases[] = {
      {"as built", [](RecordCheckTest&) {}, true, "", 0, 0},
      {"count too low", [](RecordCheckTest& t) { putU32(t.dat().data(), 8, 7); }, false,
       "3 Einträge zeigen hinter die Satzzahl 7 (erster: Satz 8, Schlüssel \"008\")", 3, 0},
      {"entry at a free record", [](RecordCheckTest& t) {
         putU32(t.dat().data(), 0, 4);  // record 4 alone on the chain
         putU32(t.dat().data(), 4, 1);
         // A free record's first four bytes are its link, and 0xFFFFFFFF ends the chain.
         putU32(t.dat().data(), 4 * 32, 0xFFFFFFFF);
       }, false, "1 Einträge zeigen auf freie Sätze (erster: Satz 4, Schlüssel \"004\")", 0, 0},
      {"records in no index", [](RecordCheckTest& t) {
         t.dat().resize(13 * 32);  // records 11 and 12 of zeros, counted
         putU32(t.dat().data(), 8, 12);
       }, false, "2 Sätze sind über keinen Index erreichbar (erster: Satz 11)", 0, 2},
      {"data file shorter", [](RecordCheckTest& t) { t.dat().resize(9 * 32); }, false,
       "10 Sätze gezählt, die Datei enthält nur 8", 0, 0},
      {"records behind the count", [](RecordCheckTest& t) { t.dat().resize(13 * 32); }, true,
       "2 ganze Sätze hinter der Satzzahl 10", 2, 0},
      {"part of a record at the end", [](RecordCheckTest& t) { t.dat().resize(11 * 32 + 5); }, true,
       "5 Bytes eines unvollständigen Satzes", 0, 0},
      {"index file longer", [](RecordCheckTest& t) { t.ix().resize(t.ix().size() + 3 * t.blockSize() + 7); },
       true, "3 Blöcke hinter der höchsten Seitenzahl", 0, 0},
      {"no root but entries", [](RecordCheckTest& t) { putU32(t.ix().data(), 16, 0); }, false,
       "keine Wurzelseite", 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buildWithRecords();
    c.change(*this);
    CheckReport r = checkDatabase(kBase);
    EXPECT_EQ(r.sound(), c.sound) << (r.problems.empty() ? "" : r.problems.front());
    // The undamaged case has an empty line and so nothing to search for.
    if (*c.line) {
      EXPECT_TRUE(has(r.problems, c.line) || has(r.recordProblems, c.line) || has(r.notes, c.line))
          << c.line;
    }
    EXPECT_EQ(r.recordsBeyondCount, c.beyond);
    EXPECT_EQ(r.unreachableRecords, c.unreachable);
    // None of these cases sets the mark, so the answer must be false even where the database is
    // sound.
    EXPECT_FALSE(r.onlyInUseMark());
  }
}

TEST_F(RecordCheckTest, OnlyInUseMarkIsToldApart) {
  buildWithRecords();
  dat()[20] = 1;
  CheckReport r = checkDatabase(kBase);
  EXPECT_TRUE(r.inUseMark);
  EXPECT_TRUE(r.onlyInUseMark());
  // 12 * 32 bytes are the header and 11 records, one more than counted. Surplus records leave a
  // database sound in the test above, yet here they must be enough to end the answer that only the
  // mark is wrong.
  dat().resize(12 * 32);  // one record written after the header was
  EXPECT_FALSE(checkDatabase(kBase).onlyInUseMark());
}

TEST_F(CheckTest, DumpListsEntriesInOrderWithEscapes) {
  create({{5, true}});
  open();
  // The larger key goes in first, so the order of the dump has to come from the keys and not from
  // the insertions.
  ASSERT_EQ(add(1, "B\\x", 2), 0);
  ASSERT_EQ(add(1, std::string("A\t\xE4"), 1), 0);
  close();
  std::vector<DumpEntry> entries;
  std::string message;
  ASSERT_EQ(dumpIndex(kBase, 1, entries, message), 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].recordRef, 1u);
  EXPECT_EQ(escapeKey(entries[0].key), "A\\x09\\xE4");
  // The backslash is escaped as well, so a literal \x in a key cannot be mistaken for an escape.
  EXPECT_EQ(escapeKey(entries[1].key), "B\\x5Cx");
  // The database has one index, and asking for a second returns 2, apart from the 1 for a damaged
  // page below.
  EXPECT_EQ(dumpIndex(kBase, 2, entries, message), 2);
  // Page 1 follows the one header block and, with two keys, is the root; an item count of 0 there
  // makes the dump fail.
  putU16(mem.contents("T.IX").data(), pageSizeFor(5), 0);
  EXPECT_EQ(dumpIndex(kBase, 1, entries, message), 1);
}

// A header claiming two thousand million pages over a sparse index file of
// that size: the check reads the pages it reaches and keeps a bit per page
// visited, so it ends at once without reading or allocating the claim.
TEST(CheckToolTest, HugeSparseIndexFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("wolbrin_huge_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string base = (dir / "DB").string();
  // Memory serves here only to compose the two small files, which are then copied to disk.
  MemoryHostFileSystem mem;
  makeEmptyDatabase(mem, "DB", 32, {{4, false}});
  putU32(mem.contents("DB.IX").data(), 8, 0x7FFFFFF0);  // pageCount
  for (const char* ext : {".DAT", ".IX"}) {
    std::ofstream out(base + ext, std::ios::binary);
    auto& bytes = mem.contents(std::string("DB") + ext);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::error_code ec;
  // One block more than the page count, for the header. With 6 + 62 * 13 = 812 bytes a block, the
  // file claims about 1.7 TB, so a file system without room for such a size skips the test.
  fs::resize_file(base + ".IX", std::uint64_t{0x7FFFFFF1} * pageSizeFor(4), ec);
  if (ec) GTEST_SKIP() << "no sparse file of that size here: " << ec.message();
  CheckReport r = checkDatabase(base);
  EXPECT_TRUE(r.opened);
  bool leaks = false;
  for (const std::string& line : r.problems) {
    // 2147483632 is 0x7FFFFFF0: the tree and the free chain are both empty, so every page counted
    // is a leak.
    leaks = leaks || line.find("2147483632 Seiten sind weder im Baum noch frei") != std::string::npos;
  }
  EXPECT_TRUE(leaks) << (r.problems.empty() ? "(none)" : r.problems.front());
  std::vector<DumpEntry> entries;
  std::string message;
  EXPECT_EQ(dumpIndex(base, 1, entries, message), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace wolbrin
