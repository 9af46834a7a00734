// The imports as bulk runs: the same database bytes as the write-through run
// for every import at every budget, a dry run that changes no byte, and runs
// that end early holding the lines up to their last commit point.
#include <gtest/gtest.h>

#include <csignal>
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

// text followed by a number (operator+ on a literal trips a false -Wrestrict in g++ 12).
template <typename N>
std::string tagged(const char* text, N n) {
  return std::string(text).append(std::to_string(n));
}

using test::Line;
using test::TempDir;
using test::writeFile;

// A repeatable stream of small numbers.
struct Numbers {
  unsigned x;
  unsigned operator()(unsigned below) {
    x = x * 1103515245u + 12345u;
    return ((x >> 8) & 0xFFFFFF) % below;
  }
};

std::string num(unsigned n) { return std::to_string(1000 + n); }

// Article lines: numbers repeat (overwrites) and matchcodes change (index 2
// entries move: deletions and insertions in one run).
std::string articleLines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string price = std::to_string(r(9000)) + tagged(".", r(90) + 10);
    text += Line(2341).at(1, num(r(220))).at(30, tagged("M", r(40))).num(455, price).crlf();
  }
  return text;
}

std::string addressLines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += Line(1693).at(1, num(r(220)).substr(1)).at(6, tagged("Name", r(30)))
                .at(131, tagged("Ort", r(12))).crlf();
  }
  return text;
}

std::string uniLines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += Line(80).at(1, "\"A").at(3, num(r(220))).at(9, tagged("Text", r(50)))
                .at(39, "m").at(40, "0000" + std::to_string(10000 + r(80000)))
                .at(49, "000000099").crlf();
  }
  return text;
}

// Two price blocks a line, for article numbers below numbers.
std::string datapreisLines(unsigned seed, int count, unsigned numbers = 220) {
  Numbers r{seed};
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += Line(128).at(1, "P").at(3, num(r(numbers))).at(18, "1")
                .at(19, "000" + std::to_string(10000 + r(80000)))
                .at(42, num(r(numbers))).at(57, "2")
                .at(58, "000" + std::to_string(10000 + r(80000)))
                .crlf();
  }
  return text;
}

// The supplier files in every layout, with what makes warnings: characters
// code page 437 lacks ("€" in UTF-8), lines beyond the reader's limit, prices
// of articles the database does not hold, units of unknown codes. Some
// thousand lines: more than the parsing thread holds ahead.
constexpr int kSupplierLines = 2600;
const std::string kEuro = "\xE2\x82\xAC";

std::string dn4Header() {
  return Line(128).at(1, "V").at(3, "261224").at(9, "Lieferant").at(124, "04EUR").crlf();
}

// Text for an article: now and then a "€", now and then long enough to cut the line.
std::string supplierText(Numbers& r, std::size_t longer) {
  const unsigned pick = r(40);
  if (pick == 0) return "Kabel 5" + kEuro + " " + tagged("T", r(50));
  if (pick == 1) return std::string(longer, 'x');
  return tagged("Text", r(50));
}

std::string datanorm4Lines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text = dn4Header();
  for (int i = 0; i < count; ++i) {
    const unsigned kind = r(8);
    const std::string n = num(r(240));
    if (kind == 0) {
      text += "B;N;" + n + tagged(";MATCH", r(30)) + ";;;0;0;0;4012345000016;;0301;0;100;;;\r\n";
    } else if (kind == 1) {
      text += tagged("T;N;TXT", r(6)) + ";;01;;Langtext " + tagged("L", r(9)) + ";02;;Zeile 2;\r\n";
    } else if (kind == 2) {
      text += "A;L;" + n + ";00;;;;;;;;;;\r\n";
    } else {
      text += "A;N;" + n + ";00;" + supplierText(r, 1100) + ";;" + tagged("", 1 + r(2)) + ";" +
              tagged("", r(9)) + ";m;" + tagged("", 100 + r(9000)) + tagged(";R", r(3)) +
              tagged(";03;TXT", r(6)) + ";\r\n";
    }
  }
  return text;
}

std::string datanorm5Lines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text = "V;050;A;20261224;EUR;Lieferant;;;\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = num(r(240));
    if (r(10) == 0) {
      text += "A;L;" + n + ";;;PCE;1;1;;;;;;;;;;;;;;;0;;;;;;;\r\n";
      continue;
    }
    text += "A;N;" + n + ";" + supplierText(r, 1100) + ";UV;PCE;1;100;" +
            tagged("", 100 + r(9000)) + tagged(";R", r(3)) + ";03;0301;" + tagged("M", r(30)) +
            ";;;;;;;;;;0;;;;;;;\r\n";
  }
  return text;
}

std::string datanormFixedLines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text;
  for (int i = 0; i < count; ++i) {
    const unsigned kind = r(3);
    if (kind == 0) {
      text += Line(0).at(1, "B").at(3, num(r(240))).at(18, tagged("MATCH", r(30))).crlf();
    } else {
      text += Line(128).at(1, "A").at(2, kind == 1 ? "N" : "A").at(3, num(r(240)))
                  .at(20, supplierText(r, 300)).at(100, "1").at(101, tagged("", r(4)))
                  .at(102, "m").at(106, "000" + std::to_string(10000 + r(80000))).crlf();
    }
  }
  return text;
}

std::string datapreis4Lines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text = dn4Header();
  for (int i = 0; i < count; ++i) {
    text += "P;A;" + num(r(300)) + ";1;" + tagged("", 100 + r(9000)) + ";;;;;;;" + num(r(300)) +
            ";2;" + tagged("", 100 + r(9000)) + ";;;;;;;\r\n";
  }
  return text;
}

std::string datapreis5Lines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text = "V;050;P;20261224;EUR;\r\n";
  for (int i = 0; i < count; ++i) {
    text += "P;" + num(r(300)) + ";" + tagged("", 1 + r(2)) + ";100;" +
            tagged("", 100 + r(9000)) + tagged(";R", r(3)) +
            (r(60) == 0 ? std::string(1101, 'y').replace(0, 1, ";") : std::string()) + ";;;;;;;\r\n";
  }
  return text;
}

std::string datapreisFixedLines(unsigned seed, int count) {
  return datapreisLines(seed, count, 300);
}

std::string uniSupplierLines(unsigned seed, int count) {
  Numbers r{seed};
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += Line(80).at(1, r(30) == 0 ? "\"X" : "\"A").at(3, num(r(240)))
                .at(9, supplierText(r, 300)).at(39, "m")
                .at(40, "0000" + std::to_string(10000 + r(80000))).at(49, "000000099").crlf();
  }
  return text;
}

using Converter = ConversionOutcome (*)(ConversionContext&, std::string_view, std::string_view);

// Runs of one import: each step writes a source and runs a converter with
// the answer given (for the imports that ask).
struct Step {
  Converter run;
  std::function<std::string()> source;
  int answer;
};

struct Scenario {
  const char* name;
  const DatabaseLayout& (*layout)();
  std::vector<Step> steps;
};

std::vector<Scenario> scenarios() {
  return {
      {"articles", articleLayout,
       {{importArticles, [] { return articleLines(1, 260); }, 'A'},
        {importArticles, [] { return articleLines(2, 160); }, 'A'},
        {importArticles, [] { return articleLines(3, 60); }, 'B'}}},
      {"addresses", addressLayout,
       {{importAddresses, [] { return addressLines(4, 240); }, 'A'},
        {importAddresses, [] { return addressLines(5, 120); }, 'A'}}},
      {"unielektro", articleLayout,
       {{importUniElektro, [] { return uniLines(6, 240); }, 'A'},
        {importUniElektro, [] { return uniLines(7, 120); }, 'A'}}},
      {"datanorm", articleLayout,
       {{importDatanorm, [] { return datanormFixedLines(8, 300); }, 0},
        {importDatanorm, [] { return datanormFixedLines(9, 200); }, 0}}},
      {"datapreis", articleLayout,
       {{importDatanorm, [] { return datanormFixedLines(10, 260); }, 0},
        {importDatapreis, [] { return datapreisLines(11, 150); }, 0}}},
  };
}

// Each supplier layout on a database the DATANORM file of its kind filled.
std::vector<Scenario> supplierScenarios() {
  const auto lines = [](std::string (*make)(unsigned, int), unsigned seed) {
    return [make, seed] { return make(seed, kSupplierLines); };
  };
  return {
      {"UNI-Elektro", articleLayout,
       {{importUniElektro, lines(uniSupplierLines, 21), 'A'},
        {importUniElektro, lines(uniSupplierLines, 22), 'B'}}},
      {"DATANORM 4", articleLayout,
       {{importDatanorm, lines(datanorm4Lines, 23), 0},
        {importDatanorm, lines(datanorm4Lines, 24), 0}}},
      {"DATANORM 5", articleLayout,
       {{importDatanorm, lines(datanorm5Lines, 25), 0},
        {importDatanorm, lines(datanorm5Lines, 26), 0}}},
      {"DATANORM fixed", articleLayout,
       {{importDatanorm, lines(datanormFixedLines, 27), 0},
        {importDatanorm, lines(datanormFixedLines, 28), 0}}},
      {"DATPREIS 4", articleLayout,
       {{importDatanorm, lines(datanorm4Lines, 29), 0},
        {importDatapreis, lines(datapreis4Lines, 30), 0}}},
      {"DATPREIS 5", articleLayout,
       {{importDatanorm, lines(datanorm5Lines, 31), 0},
        {importDatapreis, lines(datapreis5Lines, 32), 0}}},
      {"DATPREIS fixed", articleLayout,
       {{importDatanorm, lines(datanormFixedLines, 33), 0},
        {importDatapreis, lines(datapreisFixedLines, 34), 0}}},
  };
}

// The engine's files in memory (a commit's forcing costs nothing there);
// the source texts on the host.
class BulkRunTest : public ::testing::Test {
 protected:
  MemoryHostFileSystem mem;
  FaultHostFileSystem faults{mem};
  TempDir dir;
  test::ScriptedUi ui;
  ConversionContext c{ui, NameForm::host};
  const std::string base = "/bulk/Artik_4";

  test::TextsOnTheHost texts{faults};

  void SetUp() override { setHostFileSystem(&texts); }
  void TearDown() override { setHostFileSystem(nullptr); }

  void freshDatabase(const Scenario& s) {
    for (const char* ext : {".DAT", ".IX", ".DIA"}) {
      if (mem.exists(base + ext)) mem.erase(base + ext);
    }
    std::string message;
    ASSERT_TRUE(createEmptyDatabase(base, s.layout().recordLength, s.layout().indexes, message))
        << message;
  }
  ConversionOutcome play(const Step& step) {
    writeFile(dir / "in.txt", step.source());
    ui.choices = {step.answer};
    return step.run(c, dir / "in.txt", base);
  }
  // All steps with the given options; the outcomes of each.
  std::vector<ConversionOutcome> playAll(const Scenario& s, const RunOptions& options,
                                         std::size_t steps = SIZE_MAX) {
    freshDatabase(s);
    c.options = options;
    // The work records keep their bytes between runs: each play starts alike.
    c.article = {};
    c.oldArticle = {};
    c.address = {};
    c.oldAddress = {};
    std::vector<ConversionOutcome> outs;
    for (std::size_t i = 0; i < s.steps.size() && i < steps; ++i) outs.push_back(play(s.steps[i]));
    return outs;
  }
  std::vector<std::uint8_t> file(const char* ext) { return mem.view(base + ext); }
};

RunOptions writeThrough() {
  RunOptions o;
  o.mode = RunMode::writeThrough;
  return o;
}

RunOptions bulk(std::uint64_t budget) {
  RunOptions o;
  o.memoryBudget = budget;
  return o;
}

TEST_F(BulkRunTest, EveryImportLeavesTheWriteThroughBytesAtEveryBudget) {
  for (const Scenario& s : scenarios()) {
    const auto plainOuts = playAll(s, writeThrough());
    const ArticleRecord plainWork = c.article;  // parsed in turn, as the run left it
    const auto dat = file(".DAT");
    const auto ix = file(".IX");
    // 1 byte: a commit after every line; 64 KiB: one every few dozen lines.
    for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{64} << 10, std::uint64_t{64} << 20}) {
      faults.reset();
      const auto outs = playAll(s, bulk(budget));
      {
        auto got = file(".DAT");
        std::size_t d = 0;
        while (d < got.size() && d < dat.size() && got[d] == dat[d]) ++d;
        EXPECT_EQ(got.size(), dat.size()) << "first difference at " << d;
        EXPECT_TRUE(got == dat) << s.name << " " << budget << " first difference at " << d;
      }
      EXPECT_EQ(file(".IX"), ix) << s.name << " " << budget;
      EXPECT_FALSE(mem.exists(base + ".DIA")) << s.name;
      EXPECT_EQ(c.article.bytes, plainWork.bytes) << s.name;  // parsed ahead on a thread
      for (std::size_t i = 0; i < outs.size(); ++i) {
        EXPECT_EQ(outs[i].recordsAdded, plainOuts[i].recordsAdded) << s.name;
        EXPECT_EQ(outs[i].recordsOverwritten, plainOuts[i].recordsOverwritten) << s.name;
        EXPECT_EQ(outs[i].linesCommitted, outs[i].linesRead) << s.name;
        EXPECT_EQ(outs[i].storeFailures, 0u) << s.name;
      }
      // Four forcings a commit, a journal's at the opening.
      if (budget == 1) {
        EXPECT_GT(faults.count(HostOp::sync), 4 * 100) << s.name;
      }
    }
    EXPECT_GT(plainOuts[1].recordsOverwritten, 0u) << s.name;
  }
}

// What a run shows and counts, all but its commit points.
void expectSameOutcome(const ConversionOutcome& a, const ConversionOutcome& b) {
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.ioError, b.ioError);
  EXPECT_EQ(a.stopSignal, b.stopSignal);
  EXPECT_EQ(a.linesRead, b.linesRead);
  EXPECT_EQ(a.recordsAdded, b.recordsAdded);
  EXPECT_EQ(a.recordsOverwritten, b.recordsOverwritten);
  EXPECT_EQ(a.recordsLeftAlone, b.recordsLeftAlone);
  EXPECT_EQ(a.storeFailures, b.storeFailures);
  EXPECT_EQ(a.warnings, b.warnings);
  EXPECT_EQ(a.warningsDropped, b.warningsDropped);
  EXPECT_EQ(a.sourceLayout, b.sourceLayout);
  EXPECT_EQ(a.sourceEncoding, b.sourceEncoding);
  EXPECT_EQ(a.withdrawn, b.withdrawn);
  EXPECT_EQ(a.renumbered, b.renumbered);
  EXPECT_EQ(a.pricesApplied, b.pricesApplied);
  EXPECT_EQ(a.unusedLines, b.unusedLines);
  EXPECT_EQ(a.unknownArticles, b.unknownArticles);
  EXPECT_EQ(a.articlesNew, b.articlesNew);
  EXPECT_EQ(a.articlesChanged, b.articlesChanged);
  EXPECT_EQ(a.pricesHeld, b.pricesHeld);
  EXPECT_EQ(a.longTexts, b.longTexts);
  EXPECT_EQ(a.withdrawnArticles, b.withdrawnArticles);
}

// The supplier lines a bulk run reads on a second thread: the bytes, the
// warnings (line numbers and order), the counts and the progress of the run
// that reads each line in turn, to the end and when a stop comes mid-file.
TEST_F(BulkRunTest, SupplierImportsParsedAheadDoWhatTheRunInTurnDoes) {
  struct Played {
    std::vector<ConversionOutcome> outs;
    std::vector<std::uint8_t> dat, ix;
    std::vector<std::uint32_t> counts;
    ArticleRecord work;
  };
  for (const Scenario& s : supplierScenarios()) {
    for (const std::uint32_t stopAt : {0u, 1300u}) {
      SCOPED_TRACE(std::string(s.name) + (stopAt ? ", stopped" : ""));
      const auto playIn = [&](RunOptions options) {
        volatile std::sig_atomic_t stop = 0;
        options.stopRequested = &stop;
        ui.titles.clear();
        ui.counts.clear();
        ui.onLine = [&](std::uint32_t line) {  // in the last step only
          if (line == stopAt && ui.titles.size() == s.steps.size()) stop = SIGTERM;
        };
        Played p;
        p.outs = playAll(s, options);
        ui.onLine = nullptr;
        p.dat = file(".DAT");
        p.ix = file(".IX");
        p.counts = ui.counts;
        p.work = c.article;
        return p;
      };
      const Played inTurn = playIn(writeThrough());
      const Played ahead = playIn(RunOptions{});
      EXPECT_TRUE(ahead.dat == inTurn.dat);
      EXPECT_TRUE(ahead.ix == inTurn.ix);
      EXPECT_FALSE(mem.exists(base + ".DIA"));
      EXPECT_EQ(ahead.counts, inTurn.counts);
      EXPECT_EQ(ahead.work.bytes, inTurn.work.bytes);
      ASSERT_EQ(ahead.outs.size(), inTurn.outs.size());
      for (std::size_t i = 0; i < ahead.outs.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameOutcome(ahead.outs[i], inTurn.outs[i]);
      }
      // The fixtures do what they are for.
      const ConversionOutcome& last = inTurn.outs.back();
      EXPECT_EQ(last.stopSignal, stopAt ? SIGTERM : 0);
      const bool header = std::string_view(s.name).find_first_of("45") != std::string_view::npos;
      EXPECT_EQ(last.linesRead, stopAt ? stopAt : kSupplierLines + (header ? 1u : 0u));
      EXPECT_GT(last.warnings.size(), stopAt ? 10u : 30u);
    }
  }
}

TEST_F(BulkRunTest, DryRunTellsWhatWouldChangeAndChangesNoByte) {
  for (const Scenario& s : scenarios()) {
    // The last step first as a preview on the database the others left.
    playAll(s, writeThrough(), s.steps.size() - 1);
    const Step& last = s.steps.back();
    const auto before = mem.snapshot();
    RunOptions preview;
    preview.mode = RunMode::dryRun;
    c.options = preview;
    ConversionOutcome dry = play(last);
    EXPECT_EQ(mem.snapshot(), before) << s.name;
    c.options = writeThrough();
    ConversionOutcome real = play(last);
    EXPECT_EQ(dry.recordsAdded, real.recordsAdded) << s.name;
    EXPECT_EQ(dry.recordsOverwritten, real.recordsOverwritten) << s.name;
    EXPECT_EQ(dry.linesCommitted, 0u) << s.name;
    if (s.layout().recordLength == ArticleRecord::size && real.recordsOverwritten > 0) {
      bool priceShown = false, countShown = false;
      for (const std::string& w : dry.warnings) {
        priceShown = priceShown || w.find("Preis ") != std::string::npos;
        countShown = countShown || w.find("Preise w") != std::string::npos;
      }
      EXPECT_TRUE(priceShown && countShown) << s.name;
    }
  }
}

// A database the user may read but not write: the preview runs whole, the
// real run is refused; a journal to replay refuses the preview.
TEST_F(BulkRunTest, DryRunOnADatabaseWithoutWriteAccess) {
  for (const Scenario& s : scenarios()) {
    playAll(s, writeThrough(), s.steps.size() - 1);
    const auto before = mem.snapshot();
    mem.writeProtected = {base + ".DAT", base + ".IX", base + ".DIA"};
    RunOptions preview;
    preview.mode = RunMode::dryRun;
    c.options = preview;
    ConversionOutcome dry = play(s.steps.back());
    EXPECT_EQ(dry.message, 0) << s.name << ": " << dry.cause;
    EXPECT_EQ(dry.storeFailures, 0u) << s.name;
    EXPECT_EQ(mem.snapshot(), before) << s.name;
    c.options = writeThrough();
    EXPECT_NE(play(s.steps.back()).message, 0) << s.name;
    mem.writeProtected.clear();
    ConversionOutcome real = play(s.steps.back());
    EXPECT_EQ(dry.recordsAdded, real.recordsAdded) << s.name;
    EXPECT_EQ(dry.recordsOverwritten, real.recordsOverwritten) << s.name;
  }
  const std::vector<std::uint8_t> data = mem.view(base + ".DAT");
  const std::string journal = test::journalToReplay(std::string(data.begin(), data.end()));
  mem.contents(base + ".DIA") = std::vector<std::uint8_t>(journal.begin(), journal.end());
  const auto journaled = mem.snapshot();
  RunOptions preview;
  preview.mode = RunMode::dryRun;
  c.options = preview;
  EXPECT_NE(play(scenarios().back().steps.back()).message, 0);
  EXPECT_EQ(mem.snapshot(), journaled);
}

// A dry run holds every change to its end: passing the budget is said once.
TEST_F(BulkRunTest, ADryRunBeyondItsBudgetSaysHowMuchItHolds) {
  struct Case {
    std::size_t scenario;
    std::uint64_t budget;
    bool warned;
  };
  for (const Case& k : {Case{0, 64 << 10, true}, Case{1, 64 << 10, true},
                        Case{0, std::uint64_t{64} << 20, false}}) {
    const Scenario s = scenarios()[k.scenario];
    freshDatabase(s);
    const auto before = mem.snapshot();
    RunOptions preview = bulk(k.budget);
    preview.mode = RunMode::dryRun;
    c.options = preview;
    ConversionOutcome out = play(s.steps[0]);
    EXPECT_EQ(mem.snapshot(), before) << s.name;
    int said = 0;
    for (const std::string& w : out.warnings) {
      if (w.find("Probelauf h\x84lt ") == std::string::npos) continue;
      ++said;
      EXPECT_NE(w.find(" MiB im Speicher"), std::string::npos) << w;
    }
    EXPECT_EQ(said, k.warned ? 1 : 0) << s.name << " " << k.budget;
  }
}

TEST_F(BulkRunTest, AFailedCommitEndsTheRunAtThePreviousCommitPoint) {
  const Scenario s = scenarios()[0];
  freshDatabase(s);
  c.options = bulk(8 << 10);  // commits every few lines
  // Only new articles, in order, so that the records counted are the lines held.
  std::string text;
  for (int i = 0; i < 400; ++i) text += Line(2341).at(1, num(static_cast<unsigned>(i))).at(30, "m").crlf();
  writeFile(dir / "in.txt", text);
  // The disk fills up in the middle of the run.
  mem.maxFileSize = 250 * ArticleRecord::size;
  ui.choices = {'A'};
  ConversionOutcome out = importArticles(c, dir / "in.txt", base);
  mem.maxFileSize = UINT64_MAX;
  EXPECT_EQ(out.engineStop, dberr::kShortWrite);
  EXPECT_GT(out.linesCommitted, 0u);
  EXPECT_LT(out.linesCommitted, 250u);
  EXPECT_NE(out.cause.find(tagged("bis ", out.linesCommitted)), std::string::npos)
      << out.cause;
  EXPECT_LT(out.linesRead, 400u);  // the run stopped at the failed commit
  EXPECT_FALSE(mem.exists(base + ".DIA"));
  DatabaseHandle db;
  openDatabase(db, base, {});
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(usedRecordCount(db), out.linesCommitted);
  closeDatabase(db);
  EXPECT_TRUE(checkDatabase(base).sound());
}

// A disk that fills up: the summary counts what the database holds after
// the undo, the files are cut back to their committed lengths, and the disk
// has room for the next small run again.
TEST_F(BulkRunTest, AFullDiskLeavesTheCountsAndLengthsOfTheLastCommit) {
  const Scenario s = scenarios()[0];
  struct Case {
    std::uint64_t budget;
    bool commitsBefore;  // the run commits before the disk is full
  };
  for (const Case& k : {Case{std::uint64_t{64} << 20, false}, Case{std::uint64_t{64} << 10, true}}) {
    freshDatabase(s);
    c.options = bulk(k.budget);
    std::string text;
    for (int i = 0; i < 1600; ++i) text += Line(2341).at(1, num(static_cast<unsigned>(i))).at(30, "m").crlf();
    writeFile(dir / "in.txt", text);
    const std::size_t datBefore = mem.view(base + ".DAT").size();
    const std::size_t ixBefore = mem.view(base + ".IX").size();
    mem.maxTotalSize = datBefore + ixBefore + (std::uint64_t{3} << 19);  // 1.5 MiB free
    ui.choices = {'A'};
    ConversionOutcome out = importArticles(c, dir / "in.txt", base);
    EXPECT_EQ(out.engineStop, dberr::kShortWrite) << k.budget;
    EXPECT_EQ(out.linesCommitted > 0, k.commitsBefore) << k.budget;
    EXPECT_EQ(out.recordsAdded, out.linesCommitted) << k.budget;
    EXPECT_EQ(out.recordsOverwritten + out.recordsLeftAlone, 0u) << k.budget;
    EXPECT_LE(out.storeFailures, 1u) << k.budget;  // the failed closing, if it was that commit
    EXPECT_NE(out.cause.find(tagged("bis ", out.linesCommitted)), std::string::npos) << out.cause;
    EXPECT_NE(out.cause.find("zur\x81" "ckgenommen"), std::string::npos) << out.cause;
    EXPECT_EQ(mem.view(base + ".DAT").size(),
              datBefore + std::size_t{out.linesCommitted} * ArticleRecord::size) << k.budget;
    if (!k.commitsBefore) {
      EXPECT_EQ(mem.view(base + ".IX").size(), ixBefore);
    }
    EXPECT_TRUE(checkDatabase(base).sound()) << k.budget;
    // The next small run fits on what is left of the disk.
    std::string small;
    for (int i = 0; i < 20; ++i) small += Line(2341).at(1, num(static_cast<unsigned>(5000 + i))).at(30, "m").crlf();
    writeFile(dir / "in.txt", small);
    ui.choices = {'A'};
    ConversionOutcome next = importArticles(c, dir / "in.txt", base);
    mem.maxTotalSize = UINT64_MAX;
    EXPECT_EQ(next.engineStop, 0u) << k.budget << " " << next.cause;
    EXPECT_EQ(next.message, 0u) << k.budget << " " << next.cause;
    EXPECT_EQ(next.recordsAdded, 20u) << k.budget;
    DatabaseHandle db;
    openDatabase(db, base, {});
    ASSERT_TRUE(dbStatus().ok);
    EXPECT_EQ(usedRecordCount(db), out.linesCommitted + 20u) << k.budget;
    closeDatabase(db);
  }
}

TEST_F(BulkRunTest, AStoppedRunHoldsEveryLineItRead) {
  const Scenario s = scenarios()[0];
  freshDatabase(s);
  c.options = bulk(std::uint64_t{64} << 20);
  volatile std::sig_atomic_t stop = 0;
  c.options.stopRequested = &stop;
  ui.onLine = [&](std::uint32_t line) {
    if (line == 70) stop = 15;
  };
  std::string text;
  for (int i = 0; i < 200; ++i) text += Line(2341).at(1, num(static_cast<unsigned>(i))).at(30, "m").crlf();
  writeFile(dir / "in.txt", text);
  ui.choices = {'A'};
  ConversionOutcome out = importArticles(c, dir / "in.txt", base);
  ui.onLine = nullptr;
  EXPECT_EQ(out.stopSignal, 15);
  EXPECT_EQ(out.linesCommitted, out.linesRead);
  // The lines parsed ahead of the stop leave no trace in the work record.
  EXPECT_EQ(c.article.text(article::articleNumber), num(out.linesRead - 1));
  DatabaseHandle db;
  openDatabase(db, base, {});
  ASSERT_TRUE(dbStatus().ok);
  EXPECT_EQ(usedRecordCount(db), out.linesRead);
  closeDatabase(db);
}

}  // namespace
}  // namespace wolbrin

namespace wolbrin {
namespace {

// A journal the run cannot create (a directory that takes no new files
// beside database files that may be written) refuses the run before
// anything is stored, and the cause names the journal and the way out.
TEST_F(BulkRunTest, AJournalThatCannotBeCreatedIsNamedWithTheWayOut) {
  const std::vector<Scenario> all = scenarios();
  const Scenario& s = all.front();
  freshDatabase(s);
  mem.writeProtected = {base + ".DIA"};
  const auto before = mem.snapshot();
  c.options = bulk(1);
  ConversionOutcome out = play(s.steps.front());
  EXPECT_NE(out.message, 0);
  EXPECT_NE(out.cause.find("Artik_4.DIA"), std::string::npos) << out.cause;
  EXPECT_NE(out.cause.find("--no-journal"), std::string::npos) << out.cause;
  EXPECT_EQ(mem.snapshot(), before);
  mem.writeProtected.clear();
  c.options = writeThrough();
  EXPECT_EQ(play(s.steps.front()).message, 0);
}

}  // namespace
}  // namespace wolbrin
