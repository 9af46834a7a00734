#include "db/check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "key_fixture.h"

namespace wolbrin {
namespace {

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
  std::uint64_t at(PageRef p) { return pageOffset(p, blockSize(), 0); }
  bool reports(const std::string& part) {
    CheckReport r = checkDatabase(kBase);
    for (const std::string& line : r.problems) {
      if (line.find(part) != std::string::npos) return true;
    }
    ADD_FAILURE() << "no line with \"" << part << "\"; first: "
                  << (r.problems.empty() ? "(none)" : r.problems.front());
    return false;
  }
};

TEST_F(CheckTest, SoundDatabaseAndUnreadableOne) {
  build();
  CheckReport r = checkDatabase(kBase);
  EXPECT_TRUE(r.sound());
  EXPECT_FALSE(checkDatabase("MISSING").opened);
}

TEST_F(CheckTest, ReportsEachKindOfDamage) {
  struct Case {
    const char* name;
    std::function<void(CheckTest&)> damage;
    const char* line;
  };
  const Case cases[] = {
      {"in-use mark", [](CheckTest& t) { t.mem.contents("T.DAT")[20] = 1; }, "Belegt-Marke"},
      {"entry count", [](CheckTest& t) { putU32(t.ix().data(), 22, 64); }, "63 Einträge im Baum, im Kopf 64"},
      {"page twice", [](CheckTest& t) { putU32(t.ix().data(), t.at(3) + 6 + 4, 1); }, "zweimal"},
      {"leaked page", [](CheckTest& t) {
         t.ix().resize(5 * t.blockSize());
         putU32(t.ix().data(), 8, 4);
       }, "weder im Baum noch frei"},
      {"free and in use", [](CheckTest& t) {
         putU32(t.ix().data(), 0, 2);
         putU32(t.ix().data(), 4, 1);
       }, "frei und zugleich im Baum"},
      {"free chain cycle", [](CheckTest& t) {
         t.ix().resize(5 * t.blockSize());
         putU32(t.ix().data(), 8, 4);  // pages 4 and 5 free, 5 -> 4 -> 5
         putU32(t.ix().data(), 0, 4);
         putU32(t.ix().data(), 4, 2);
         putU32(t.ix().data(), t.at(4), 4);
       }, "Schleife"},
      {"order", [](CheckTest& t) { t.ix()[t.at(1) + 6 + 8 + 1] = 'z'; }, "Schlüsselfolge"},
      {"wrong subtree", [](CheckTest& t) { t.ix()[t.at(2) + 6 + 8 + 2] = '0'; }, "Teilbaum"},
      {"data chain outside", [](CheckTest& t) {
         putU32(t.mem.contents("T.DAT").data(), 0, 9);
         putU32(t.mem.contents("T.DAT").data(), 4, 1);
       }, "Datenfreikette"},
      {"journal with records", [](CheckTest& t) { t.mem.contents("T.DIA") = std::vector<std::uint8_t>(35, 0); },
       "Journal"},
      {"item count", [](CheckTest& t) { putU16(t.ix().data(), t.at(2), 63); }, "über 62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.erase("T.DIA");
    build();
    c.damage(*this);
    reports(c.line);
  }
}

TEST_F(CheckTest, DumpListsEntriesInOrderWithEscapes) {
  create({{5, true}});
  open();
  ASSERT_EQ(add(1, "B\\x", 2), 0);
  ASSERT_EQ(add(1, std::string("A\t\xE4"), 1), 0);
  close();
  std::vector<DumpEntry> entries;
  std::string message;
  ASSERT_EQ(dumpIndex(kBase, 1, entries, message), 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].recordRef, 1u);
  EXPECT_EQ(escapeKey(entries[0].key), "A\\x09\\xE4");
  EXPECT_EQ(escapeKey(entries[1].key), "B\\x5Cx");
  EXPECT_EQ(dumpIndex(kBase, 2, entries, message), 2);
  putU16(mem.contents("T.IX").data(), pageSizeFor(5), 0);
  EXPECT_EQ(dumpIndex(kBase, 1, entries, message), 1);
}

// The tools on real files.
TEST(CheckToolTest, ExitCodesAndOutput) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("wolbrin_check_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string base = (dir / "DB").string();
  MemoryFileSystem mem;
  makeEmptyDatabase(mem, "DB", 32, {{4, false}});
  for (const char* ext : {".DAT", ".IX"}) {
    std::ofstream out(base + ext, std::ios::binary);
    auto& bytes = mem.contents(std::string("DB") + ext);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  char prog[] = "wolbrin";
  char check[] = "check";
  char dump[] = "dump";
  char opt[] = "--index";
  char one[] = "1";
  std::string baseArg = base;
  std::string missing = (dir / "NONE").string();
  char* argsSound[] = {prog, check, baseArg.data()};
  testing::internal::CaptureStdout();
  EXPECT_EQ(runCheckTool(3, argsSound), 0);
  char* argsDump[] = {prog, dump, baseArg.data(), opt, one};
  EXPECT_EQ(runDumpTool(5, argsDump), 0);
  char* argsMissing[] = {prog, check, missing.data()};
  EXPECT_EQ(runCheckTool(3, argsMissing), 2);
  {
    std::fstream f(base + ".DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put(1);
  }
  EXPECT_EQ(runCheckTool(3, argsSound), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Belegt-Marke"), std::string::npos) << out;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace wolbrin
