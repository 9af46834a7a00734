// A record and its keys are one unit: a fault at every file request of one
// store unit, an addition and an overwrite that moves a key, in the bulk run
// and the write-through run alike, leaves the database sound with the line
// whole or not at all, and a line that was undone is named.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/known_layouts.h"
#include "db/storage/file_system.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::writeFile;

std::string article(std::string_view number, std::string_view match) {
  Line l(2341);
  l.at(1, number).at(30, match);
  return l.crlf();
}

constexpr std::uint32_t kAhead = 150;

struct StoreUnitFaultTest : test::DatabaseTest<ArticleRecord> {
  PosixFileSystem posix;
  FaultFileSystem faults{posix};
  void TearDown() override { setFileSystem(nullptr); }

  // Line 2 adds A2, line 3 overwrites A1 with a new match code (index 2
  // moves); the requests of a unit are those up to the next line.
  ConversionOutcome run(bool bulk, std::uint32_t faultLine, FileOp op, long nth) {
    for (const char* ext : {".DAT", ".IX", ".DIA"}) std::filesystem::remove(base + ext);
    test::createDatabase(base, Kind::layout());
    c.options.journal = bulk;
    c.options.memoryBudget = 64 << 10;  // an index cache of a few pages
    // Trees of several levels ahead of the unit, more pages than the pool
    // holds: the unit's key operations read pages from the file.
    std::string text;
    for (int i = 1; i <= kAhead; ++i) text += article("P" + std::to_string(i), "p" + std::to_string(i % 13));
    writeFile(src, text + article("A1", "m1") + article("A2", "m2") + article("A1", "m1x") + article("A3", "m3"));
    faults.reset();
    setFileSystem(&faults);
    counted = -1;
    ui.onLine = [&, faultLine, op, nth](std::uint32_t line) {
      if (line == faultLine + kAhead) {
        start = faults.count(op);
        if (nth > 0) faults.failNth(op, start + nth);
      }
      if (line == faultLine + kAhead + 1) counted = faults.count(op) - start;
    };
    ui.choices = {'A'};
    ConversionOutcome out = importArticles(c, src, base);
    setFileSystem(nullptr);
    return out;
  }
  long start = 0, counted = 0;
};

struct Unit {
  const char* name;
  bool bulk;
  std::uint32_t line;
  FileOp op;
};

const Unit kUnits[] = {
    {"addition, bulk run, reads", true, 2, FileOp::kRead},
    {"addition, bulk run, writes", true, 2, FileOp::kWrite},
    {"overwrite, bulk run, reads", true, 3, FileOp::kRead},
    {"overwrite, bulk run, writes", true, 3, FileOp::kWrite},
    {"addition, write-through run, reads", false, 2, FileOp::kRead},
    {"addition, write-through run, writes", false, 2, FileOp::kWrite},
    {"overwrite, write-through run, reads", false, 3, FileOp::kRead},
    {"overwrite, write-through run, writes", false, 3, FileOp::kWrite},
};

TEST_F(StoreUnitFaultTest, AFaultAtEveryRequestOfOneUnitLeavesItWholeOrOut) {
  for (const Unit& u : kUnits) {
    run(u.bulk, u.line, u.op, 0);
    const long requests = counted;
    for (long n = 1; n <= requests; ++n) {
      SCOPED_TRACE(std::string(u.name) + ", request " + std::to_string(n) + " of " +
                   std::to_string(requests));
      ConversionOutcome out = run(u.bulk, u.line, u.op, n);
      CheckReport check = checkDatabase(base, knownLayouts());
      ASSERT_TRUE(check.sound() && check.keysCompared)
          << (check.problems.empty() ? (check.recordProblems.empty() ? "?" : check.recordProblems[0])
                                     : check.problems[0]);
      auto stored = byNumber();
      ASSERT_TRUE(stored.count("A1"));
      const std::string match(stored.at("A1").text(article::matchcode));
      EXPECT_TRUE(match == "m1" || match == "m1x") << match;
      const bool unitIn = u.line == 2 ? stored.count("A2") == 1 : match == "m1x";
      if (!unitIn && out.storeFailures != 0 && !out.linesUndone) {
        bool named = false;
        for (const std::string& w : out.warnings) {
          named = named || w.find("Zeile " + std::to_string(u.line + kAhead)) != std::string::npos;
        }
        EXPECT_TRUE(named || out.engineStop != 0) << "the undone line is not named";
      }
    }
  }
}

}  // namespace
}  // namespace wolbrin

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new wolbrin::test::EngineEnvironment);
  return RUN_ALL_TESTS();
}
