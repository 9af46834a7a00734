/*
 * Checks the files that the creation tool writes byte by byte, then lets the engine open them.
 * Further tests make sure that creation never replaces a file already there and removes what it
 * wrote when a later write fails. These run on the in-memory file system of the fixture, whereas
 * the letter case test works in a temporary directory on disk and therefore sets up and ends the
 * engine itself.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

class CreateToolTest : public EngineTest {};

TEST_F(CreateToolTest, ArticleAndAddressLayouts) {
  struct Case {
    const DatabaseLayout* layout;
    std::vector<std::uint32_t> pageSizes;
    std::vector<std::uint8_t> duplicates;
  } cases[] = {{&articleLayout(), {2114, 2114}, {0, 1}},
               {&addressLayout(), {874, 2114, 2114, 2114}, {0, 1, 1, 1}}};
  for (const auto& c : cases) {
    const std::string base = c.layout->baseName;
    makeDatabase(base, c.layout->recordLength, c.layout->indexes);
    const auto& d = dat(base);
    ASSERT_EQ(d.size(), c.layout->recordLength);
    // In order: an empty free chain (end mark, length 0), record count 0, the record length, the
    // index count and a cleared in-use mark, with the low byte first. A length of 1331, which is
    // 0x0533, is stored as 33 05 00 00. The header fills one whole record slot, so the rest must
    // be zero.
    const std::uint8_t head[21] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                                   static_cast<std::uint8_t>(c.layout->recordLength),
                                   static_cast<std::uint8_t>(c.layout->recordLength >> 8), 0, 0,
                                   static_cast<std::uint8_t>(c.pageSizes.size()), 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 21, d.begin())) << base;
    EXPECT_TRUE(std::all_of(d.begin() + 21, d.end(), [](std::uint8_t b) { return b == 0; }));
    const auto& x = ix(base);
    // The headers lie one behind the other, each filling a block of its own index's page size. For
    // the address layout they start at 0, 874, 2988 and 5102, and the file ends at 7216.
    std::uint32_t slot = 0;
    for (std::size_t k = 0; k < c.pageSizes.size(); ++k) {
      const std::uint8_t* h = x.data() + slot;
      EXPECT_EQ(getU32(h, 0), 0xFFFFFFFFu);
      EXPECT_EQ(getU32(h, 4), 0u);
      EXPECT_EQ(getU32(h, 8), 0u);
      EXPECT_EQ(getU32(h, 12), c.pageSizes[k]);
      EXPECT_EQ(getU32(h, 16), 0u);
      EXPECT_EQ(h[20], c.duplicates[k]);
      EXPECT_EQ(h[21], 0);
      EXPECT_EQ(getU32(h, 22), 0u);
      slot += c.pageSizes[k];
    }
    EXPECT_EQ(x.size(), slot);
    // The engine opens what the tool wrote.
    init();
    DatabaseHandle hd = open(base);
    EXPECT_EQ(usedRecordCount(hd), 0u);
    closeDatabase(hd);
    EXPECT_TRUE(dbStatus().ok);
    // The next layout calls init() again and needs an engine without leftovers.
    abandonEngineState();
  }
}

TEST_F(CreateToolTest, RefusesToOverwrite) {
  for (const char* existing : {"X.DAT", "X.IX", "X.DIA"}) {
    mem.contents(existing) = {1, 2, 3};
    std::string message;
    EXPECT_FALSE(createEmptyDatabase("X", 100, {{5, false}}, message));
    EXPECT_NE(message.find(existing), std::string::npos);
    EXPECT_EQ(mem.contents(existing), (std::vector<std::uint8_t>{1, 2, 3}));
    // All three names are cleared, so each round has exactly one file in the way.
    mem.erase("X.DAT");
    mem.erase("X.IX");
    mem.erase("X.DIA");
  }
}

TEST_F(CreateToolTest, FailedWriteLeavesNothingBehind) {
  // The data file is written first and succeeds, so the tool has to remove a finished file as well
  // as the failed one.
  faults.failNth(HostOp::write, 2);  // the index file
  std::string message;
  EXPECT_FALSE(createEmptyDatabase("X", 100, {{5, false}}, message));
  EXPECT_FALSE(mem.exists("X.DAT"));
  EXPECT_FALSE(mem.exists("X.IX"));
}

// Files copied from DOS machines come in any letter case: all three files of
// a database are found whatever their case; a new journal takes the name
// as composed.
TEST(HostFiles, OpenIgnoresLetterCase) {
  abandonEngineState();
  // With no substitute installed, the engine works on the real file system.
  setHostFileSystem(nullptr);
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char tmpl[] = "/tmp/wolbrin-caseXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::string message;
  ASSERT_TRUE(createEmptyDatabase(dir + "/artik_4", 1331, articleLayout().indexes, message));
  ASSERT_EQ(initEngine(0x40004E20), 8u);
  DatabaseHandle h;
  openDatabase(h, dir + "/ARTIK_4", {.mode = OpenMode::journaled});
  ASSERT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
  EXPECT_TRUE(std::filesystem::exists(dir + "/ARTIK_4.DIA"));
  std::vector<std::uint8_t> rec(1331, 'x');
  RecordRef n = 0;
  addRecord(h, rec.data(), n);
  EXPECT_TRUE(dbStatus().ok);
  EXPECT_EQ(n, 1u);
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok);
  std::filesystem::rename(dir + "/ARTIK_4.DIA", dir + "/Artik_4.dia");
  openDatabase(h, dir + "/ARTIK_4", {});  // removes the journal
  ASSERT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
  EXPECT_EQ(usedRecordCount(h), 1u);
  closeDatabase(h);
  EXPECT_FALSE(std::filesystem::exists(dir + "/Artik_4.dia"));
  // One slot for the header and one for the record added above, all in the file that was created
  // in lower case.
  EXPECT_EQ(std::filesystem::file_size(dir + "/artik_4.DAT"), 2u * 1331);
  exitEngine();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace wolbrin::testing
