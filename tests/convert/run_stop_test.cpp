// Runs that end early: a stop request between two lines, and the engine
// saying stop (disk full, damage). Each must close its files as a normal end
// does and say how far it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "convert/conversions.h"
#include "convert/records.h"
#include "db/tools/check.h"
#include "db/tools/create_tool.h"
#include "db/storage/file_system.h"
#include "platform/host_file_doubles.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::readFile;
using test::ScriptedUi;
using test::TempDir;
using test::writeFile;

using Converter = ConversionOutcome (*)(ConversionContext&, std::string_view, std::string_view);

std::string threeLines(const std::function<Line(int)>& line) {
  return line(1).crlf() + line(2).crlf() + line(3).crlf();
}

// The numbers of the lines, 0 to 99, as texts that need no allocation.
std::string_view number(int i) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (int n = 0; n < 100; ++n) t.push_back(std::to_string(n));
    return t;
  }();
  return texts.at(static_cast<std::size_t>(i));
}

Line articleLine(int i) { return Line(2341).at(1, "A").at(2, number(i)).at(30, "m"); }
Line addressLine(int i) { return Line(1693).at(1, "D").at(2, number(i)); }

// One conversion of three lines or records; `prepare` fills the directory.
struct StopCase {
  const char* name;
  Converter run;
  const char* source;  // leaf names in the test directory
  const char* target;
  const char* database;  // "" for the entry conversions
  std::function<void(ConversionContext&, const TempDir&)> prepare;
};

void importedArticles(ConversionContext& c, const TempDir& d) {
  writeFile(d / "in.txt", threeLines(articleLine));
  importArticles(c, d / "in.txt", d / "Artik_4");
}
void importedAddresses(ConversionContext& c, const TempDir& d) {
  writeFile(d / "in.txt", threeLines(addressLine));
  importAddresses(c, d / "in.txt", d / "Debito_4");
}
auto source(std::function<Line(int)> line) {
  return [line](ConversionContext&, const TempDir& d) { writeFile(d / "in.txt", threeLines(line)); };
}

const StopCase kStopCases[] = {
    {"articles", importArticles, "in.txt", "Artik_4", "Artik_4", source(articleLine)},
    {"addresses", importAddresses, "in.txt", "Debito_4", "Debito_4", source(addressLine)},
    {"entries", importEntries, "in.txt", "Erfass_4.PTX", "",
     source([](int i) { return Line(117).at(39, number(i)); })},
    {"unielektro", importUniElektro, "in.txt", "Artik_4", "Artik_4",
     source([](int i) { return Line(80).at(1, "\"A").at(3, number(i)); })},
    {"datanorm", importDatanorm, "in.txt", "Artik_4", "Artik_4",
     source([](int i) { return Line(128).at(1, "A").at(3, number(i)); })},
    {"datapreis", importDatapreis, "in.txt", "Artik_4", "Artik_4",
     source([](int i) { return Line(128).at(1, "P").at(3, number(i)); })},
    {"article export", exportArticles, "Artik_4", "out.txt", "Artik_4", importedArticles},
    {"address export", exportAddresses, "Debito_4", "out.txt", "Debito_4", importedAddresses},
    {"entry export", exportEntries, "Erfass_4.PTK", "out.txt", "",
     [](ConversionContext&, const TempDir& d) { writeFile(d / "Erfass_4.PTK", std::string(3 * 84, '\0')); }},
};

// Both databases, and the case's files made by its prepare step.
struct CaseFixture {
  TempDir dir;
  ScriptedUi ui;
  ConversionContext c{ui, NameForm::host};
  explicit CaseFixture(const StopCase& k) {
    test::createDatabase(dir / "Artik_4", articleLayout());
    test::createDatabase(dir / "Debito_4", addressLayout());
    ui.choices = {'A'};
    k.prepare(c, dir);
    ui.percents.clear();
    ui.choices = {'A'};
  }
};

class StopRequestTest : public ::testing::TestWithParam<int> {};

TEST_P(StopRequestTest, StopsBetweenTwoLinesAndClosesAsAtTheEnd) {
  const StopCase& k = kStopCases[GetParam()];
  SCOPED_TRACE(k.name);
  CaseFixture f(k);
  auto& [dir, ui, c] = f;
  volatile std::sig_atomic_t stop = 0;
  c.options.stopRequested = &stop;
  ui.onLine = [&](std::uint32_t line) {
    if (line == 1) stop = SIGTERM;
  };
  const bool isExport = std::string_view(k.target) == "out.txt";
  if (isExport) writeFile(dir / k.target, "alt\r\n");
  ConversionOutcome out = k.run(c, dir / k.source, dir / k.target);
  EXPECT_EQ(out.stopSignal, SIGTERM);
  if (isExport) {
    // A stopped export leaves the previous file, not a part of the new one.
    EXPECT_EQ(readFile(dir / k.target), "alt\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt.tmp"));
  }
  EXPECT_EQ(out.linesRead, 1u);
  EXPECT_EQ(out.ioError, 0);
  EXPECT_EQ(out.storeFailures, 0u);
  ASSERT_FALSE(ui.percents.empty());
  EXPECT_EQ(ui.percents.back(), kProgressClose);
  if (*k.database != '\0') {
    // Closed as at the end: the in-use mark is cleared and the files agree.
    CheckReport report = checkDatabase(dir / k.database);
    EXPECT_TRUE(report.sound()) << (report.problems.empty() ? "not opened" : report.problems[0]);
    DatabaseHandle db;
    openDatabase(db, dir / k.database, {});
    EXPECT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
    closeDatabase(db);
  }
  if (std::string_view(k.target) == "Erfass_4.PTX") {
    EXPECT_EQ(readFile(dir / k.target).size(), 84u);
  }
}

INSTANTIATE_TEST_SUITE_P(AllConversions, StopRequestTest,
                         ::testing::Range(0, static_cast<int>(std::size(kStopCases))));

using ArticleRunTest = test::DatabaseTest<ArticleRecord>;

TEST_F(ArticleRunTest, NoStopRequestRunsToTheEnd) {
  volatile std::sig_atomic_t stop = 0;
  c.options.stopRequested = &stop;
  writeFile(src, threeLines(articleLine));
  ui.choices = {'A'};
  ConversionOutcome out = importArticles(c, src, base);
  EXPECT_EQ(out.stopSignal, 0);
  EXPECT_EQ(out.linesRead, 3u);
  EXPECT_EQ(out.recordsAdded, 3u);
}

// A target in a directory that does not exist: the error of its creation,
// marked as one from the start, before anything was read or stored.
TEST(TargetNotCreatedTest, ExportsAndEntryImportTellTheStart) {
  for (int i : {2, 6, 7, 8}) {
    const StopCase& k = kStopCases[i];
    SCOPED_TRACE(k.name);
    CaseFixture f(k);
    auto& [dir, ui, c] = f;
    ConversionOutcome out = k.run(c, dir / k.source, dir / (std::string("fehlt/") + k.target));
    EXPECT_EQ(out.ioError, 3);
    EXPECT_TRUE(out.targetNotCreated);
    EXPECT_EQ(out.linesRead, 0u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.percents.empty());
  }
}

// The byte offset of the index page that holds a key: a stored item is the
// key's length byte and bytes, 14 bytes behind the page start for item 1.
std::size_t pageOfFirstItem(const std::string& ix, const std::string& key) {
  std::string stored = std::string(1, static_cast<char>(key.size())) + key;
  std::size_t at = ix.find(stored);
  EXPECT_NE(at, std::string::npos);
  return at - 14;
}

TEST_F(ArticleRunTest, DamagedIndexEndsTheImportAtTheFirstLine) {
  writeFile(src, Line(2341).at(1, "A0").at(30, "MATCHZZ").crlf());
  ui.choices = {'A'};
  importArticles(c, src, base);
  // An item count above 62 on index 2's only page: index 1 stays usable.
  std::string ix = readFile(base + ".IX");
  const std::size_t page = pageOfFirstItem(ix, "MATCHZZ");
  ix[page] = 100;
  ix[page + 1] = 0;
  writeFile(base + ".IX", ix);

  writeFile(src, threeLines(articleLine));
  ui.choices = {'A'};
  ConversionOutcome out = importArticles(c, src, base);
  EXPECT_EQ(out.engineStop, dberr::kDamagedFile);
  EXPECT_EQ(out.linesRead, 1u);
  EXPECT_EQ(out.recordsAdded, 0u);  // its index 2 key is missing
  EXPECT_EQ(out.storeFailures, 1u);
  EXPECT_NE(out.cause.find("Artik_4"), std::string::npos) << out.cause;
  EXPECT_NE(out.cause.find("Zeile 1"), std::string::npos) << out.cause;
  EXPECT_EQ(ui.percents.back(), kProgressClose);
  DatabaseHandle db;
  openDatabase(db, base, {});
  EXPECT_TRUE(dbStatus().ok) << "left marked in use: " << dbStatus().errorNumber;
  closeDatabase(db);
}

TEST_F(ArticleRunTest, DamagedIndexEndsTheExport) {
  writeFile(src, threeLines(articleLine));
  ui.choices = {'A'};
  importArticles(c, src, base);
  std::string ix = readFile(base + ".IX");
  const std::size_t page = pageOfFirstItem(ix, "A1");
  ix[page] = 100;
  ix[page + 1] = 0;
  writeFile(base + ".IX", ix);
  writeFile(txt, "alt\r\n");
  ui.choices = {'A'};
  ConversionOutcome out = exportArticles(c, base, txt);
  EXPECT_EQ(out.engineStop, dberr::kDamagedFile);
  EXPECT_EQ(out.recordsWritten, 0u);
  EXPECT_EQ(readFile(txt), "alt\r\n");
  EXPECT_NE(out.cause.find("Artik_4"), std::string::npos) << out.cause;
}

// A disk that fills up: the database lives in memory with a size limit,
// the text files on the host.
struct FullDiskTest : test::DatabaseTest<ArticleRecord> {
  MemoryHostFileSystem mem;
  test::TextsOnTheHost texts{mem};
  void SetUp() override {
    setHostFileSystem(&texts);
    DatabaseTest::SetUp();
  }
  void TearDown() override { setHostFileSystem(nullptr); }
};

TEST_F(FullDiskTest, FirstShortWriteEndsTheImport) {
  c.options.mode = RunMode::writeThrough;  // the write-through run meets the full disk at a record
  // One article first, so that each index has its page: forty keys fit in
  // it, and only the data file grows.
  writeFile(src, articleLine(0).crlf());
  ui.choices = {'A'};
  importArticles(c, src, base);
  std::string text;
  for (int i = 1; i <= 40; ++i) text += articleLine(i).crlf();
  writeFile(src, text);
  mem.maxFileSize = std::max<std::uint64_t>(mem.view(base + ".IX").size(),
                                            mem.view(base + ".DAT").size() + 5 * ArticleRecord::size);
  ui.choices = {'A'};
  ConversionOutcome out = importArticles(c, src, base);
  EXPECT_EQ(out.engineStop, dberr::kShortWrite);
  // Room for five more records: the sixth line's addRecord finds the disk full.
  EXPECT_EQ(out.linesRead, 6u);
  EXPECT_EQ(out.storeFailures, 1u);
  EXPECT_EQ(out.recordsAdded, 5u);
  EXPECT_NE(out.cause.find("voll"), std::string::npos) << out.cause;
  EXPECT_NE(out.cause.find("Zeile " + std::to_string(out.linesRead)), std::string::npos)
      << out.cause;
  mem.maxFileSize = UINT64_MAX;
  // Every record counted as added is reachable through both indexes.
  EXPECT_EQ(test::indexEntries(base, 1).size(), out.recordsAdded + 1);
  EXPECT_EQ(test::indexEntries(base, 2).size(), out.recordsAdded + 1);
  CheckReport report = checkDatabase(base);
  EXPECT_TRUE(report.sound()) << (report.problems.empty() ? "not opened" : report.problems[0]);
}

}  // namespace
}  // namespace wolbrin
