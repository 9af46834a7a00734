// A record and its keys are one unit: a fault at every file request of one
// store unit, an addition and an overwrite that moves a key, in the bulk run
// and the write-through run alike, leaves the database sound with the line
// whole or not at all, and a line that was undone is named.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/known_layouts.h"
#include "platform/host_file_doubles.h"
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

constexpr int kAhead = 3000;

struct StoreUnitFaultTest : test::DatabaseTest<ArticleRecord> {
  FaultHostFileSystem faults{posixHostFileSystem()};
  void TearDown() override { setHostFileSystem(nullptr); }

  // A database of kAhead articles, made once: trees of several levels on
  // disk, more pages than the pool and the bulk run's index cache hold, so
  // the unit's key operations read pages from the file.
  void prepare() {
    if (std::filesystem::exists(base + ".ahead.DAT")) return;
    std::string text;
    for (int i = 1; i <= kAhead; ++i) {
      std::string number("P"), match("p");  // appended: g++ 12 misreports + under -Wrestrict
      number.append(std::to_string(i));
      match.append(std::to_string(i % 13));
      text += article(number, match);
    }
    writeFile(src, text);
    ui.choices = {'A'};
    ASSERT_EQ(importArticles(c, src, base).recordsAdded, static_cast<std::uint32_t>(kAhead));
    std::filesystem::copy_file(base + ".DAT", base + ".ahead.DAT");
    std::filesystem::copy_file(base + ".IX", base + ".ahead.IX");
  }
  // Line 2 adds Q9999, line 3 overwrites P1500 with a new match code
  // (index 2 moves), each on leaves no line before touched; the requests of
  // a unit are those up to the next line.
  ConversionOutcome run(bool bulk, std::uint32_t faultLine, HostOp op, long nth) {
    prepare();
    for (const char* ext : {".DAT", ".IX", ".DIA"}) std::filesystem::remove(base + ext);
    std::filesystem::copy_file(base + ".ahead.DAT", base + ".DAT");
    std::filesystem::copy_file(base + ".ahead.IX", base + ".IX");
    c.options.mode = bulk ? RunMode::bulk : RunMode::writeThrough;
    c.options.memoryBudget = 64 << 10;  // an index cache of a few pages
    writeFile(src, article("A1", "m1") + article("Q9999", "q5") + article("P1500", "px") + article("A3", "m3"));
    faults.reset();
    setHostFileSystem(&faults);
    counted = -1;
    ui.onLine = [&, faultLine, op, nth](std::uint32_t line) {
      if (line == faultLine) {
        start = faults.count(op);
        if (nth > 0) faults.failNth(op, start + nth);
      }
      if (line == faultLine + 1) counted = faults.count(op) - start;
    };
    ui.choices = {'A'};
    ConversionOutcome out = importArticles(c, src, base);
    setHostFileSystem(nullptr);
    ui.onLine = nullptr;
    return out;
  }
  long start = 0, counted = 0;
};

struct Unit {
  const char* name;
  bool bulk;
  std::uint32_t line;
  HostOp op;
};

const Unit kUnits[] = {
    {"addition, bulk run, reads", true, 2, HostOp::read},
    {"addition, bulk run, writes", true, 2, HostOp::write},
    {"overwrite, bulk run, reads", true, 3, HostOp::read},
    {"overwrite, bulk run, writes", true, 3, HostOp::write},
    {"addition, write-through run, reads", false, 2, HostOp::read},
    {"addition, write-through run, writes", false, 2, HostOp::write},
    {"overwrite, write-through run, reads", false, 3, HostOp::read},
    {"overwrite, write-through run, writes", false, 3, HostOp::write},
};

TEST_F(StoreUnitFaultTest, AFaultAtEveryRequestOfOneUnitLeavesItWholeOrOut) {
  long faults = 0;
  for (const Unit& u : kUnits) {
    run(u.bulk, u.line, u.op, 0);
    const long requests = counted;
    faults += requests;
    for (long n = 1; n <= requests; ++n) {
      SCOPED_TRACE(std::string(u.name) + ", request " + std::to_string(n) + " of " +
                   std::to_string(requests));
      ConversionOutcome out = run(u.bulk, u.line, u.op, n);
      CheckReport check = checkDatabase(base, knownLayouts());
      ASSERT_TRUE(check.opened && check.keysCompared);
      EXPECT_TRUE(check.recordProblems.empty()) << check.recordProblems[0];
      EXPECT_TRUE(check.problems.empty()) << check.problems[0];
      EXPECT_TRUE(check.sound());
      auto stored = byNumber();
      for (int i = 1; i <= kAhead; ++i) {
        std::string number("P");
        ASSERT_TRUE(stored.count(number.append(std::to_string(i)))) << i;
      }
      const std::string match(stored.at("P1500").text(article::matchcode));
      EXPECT_TRUE(match == "p5" || match == "px") << match;
      const bool unitIn = u.line == 2 ? stored.count("Q9999") == 1 : match == "px";
      if (!unitIn && out.storeFailures != 0 && !out.linesUndone) {
        bool named = false;
        for (const std::string& w : out.warnings) {
          named = named || w.find("Zeile " + std::to_string(u.line)) != std::string::npos;
        }
        EXPECT_TRUE(named || out.engineStop != 0) << "the undone line is not named";
      }
    }
  }
  EXPECT_GE(faults, 10) << "the units made too few requests to be tested";
}

}  // namespace
}  // namespace wolbrin
