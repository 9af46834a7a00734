// The ASCII article import and export, end to end through the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "convert/conversions.h"
#include "convert/frame.h"
#include "convert/line_format.h"
#include "convert/records.h"
#include "db/storage/file_system.h"
#include "platform/host_file_doubles.h"
#include "encoding/numbers.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::readFile;
using test::Line;
using test::TempDir;
using test::writeFile;

// Drives importArticles and exportArticles with built lines of 2341 characters and checks records,
// keys, counts, questions, messages and exported bytes. Positions are 1-based as in the line
// format, so checks on exported text subtract one. article() builds a line, ArticleTest::import
// writes it to src and sets the answer before the run, and byNumber() or records() read base
// afterwards. Where a value cannot come in through a text line, a test opens the database itself,
// changes the record and closes it before the export.
constexpr std::size_t kPrice = 455, kOptional = 576, kMatch = 30, kFlags = 2332;
std::size_t textBlockPos(int part, int line) { return 55 + ((part - 1) * 5 + (line - 1)) * 25; }
// Rows start at -4 and have twelve columns of 19 characters. Row -3, column 2 is at 736 + 13 * 19
// = 983; row 0, column 12 is at 1857 and ends just before code10 at 1876.
std::size_t valueTablePos(int row, int col) { return 736 + ((row + 4) * 12 + col - 1) * 19; }

Line article(std::string_view number, std::string_view match, std::string_view price = "1.00") {
  Line l(2341);
  l.at(1, number).at(kMatch, match).num(kPrice, price);
  return l;
}

struct ArticleTest : test::DatabaseTest<ArticleRecord> {
  // The answers used here are 'A' to overwrite existing articles, 'B' to leave them alone and 27
  // for Esc. src stays on disk after the call, and later steps may use it again.
  ConversionOutcome import(const std::string& text, int choice) {
    writeFile(src, text);
    ui.choices = {choice};
    return importArticles(c, src, base);
  }
};

TEST_F(ArticleTest, LinePositionsMatchTheTable) {
  // Adds up the field widths from position 1, which checks the hand-written positions of this file
  // against the field table. A name that is not in the table yields 0 from start[] and fails the
  // comparison.
  std::size_t pos = 1;
  std::map<std::string, std::size_t> start;
  for (const LineField& f : articleLine()) {
    start[f.name] = pos;
    pos += f.width;
  }
  EXPECT_EQ(start["price"], kPrice);
  EXPECT_EQ(start["optionalValue"], kOptional);
  EXPECT_EQ(start["textBlock[2][1]"], textBlockPos(2, 1));
  EXPECT_EQ(start["valueTable[-3][2]"], valueTablePos(-3, 2));
  EXPECT_EQ(start["extraFlags[1]"], kFlags);
  EXPECT_EQ(start["code10"], 1876u);
  EXPECT_EQ(start["extraValues[1]"], 2142u);
}

TEST_F(ArticleTest, ImportReadsEveryFieldKind) {
  // The leading blanks belong to the number, which is looked up as "  A1" below. Position 2342 is
  // the first one past the last column; the text there must not count as another line.
  Line full = article("  A1", "MATCH", "12.50");
  full.at(textBlockPos(2, 1), "part two").num(kOptional, "-7.25").num(valueTablePos(0, 12), "3")
      .at(600, "3").at(kFlags, "TtF").at(kFlags + 9, "T").at(2342, "ignored");
  Line blankOptional = article("B2", "");
  ConversionOutcome out = import(full.crlf() + blankOptional.crlf() + "C3\r\n", 'A');
  EXPECT_EQ(out.linesRead, 3u);
  EXPECT_EQ(out.recordsAdded, 3u);
  auto m = byNumber();
  ASSERT_EQ(m.size(), 3u);
  const ArticleRecord& a = m["  A1"];
  EXPECT_EQ(a.freeLink(), 0u);
  EXPECT_EQ(a.text(article::matchcode), "MATCH");
  EXPECT_EQ(toDouble(a.real(article::price)), 12.5);
  EXPECT_EQ(a.text(article::textBlock(2, 1)), "part two");
  EXPECT_EQ(toDouble(a.real(article::optionalValue)), -7.25);
  EXPECT_EQ(toDouble(a.real(article::valueTable(0, 12))), 3);
  EXPECT_EQ(a.text(article::taxKey), "3");
  EXPECT_TRUE(a.flag(article::extraFlags(1)));
  EXPECT_FALSE(a.flag(article::extraFlags(2)));  // lower-case t
  EXPECT_FALSE(a.flag(article::extraFlags(3)));
  // Flag 10 is the last character of the line, 2332 + 9 = 2341.
  EXPECT_TRUE(a.flag(article::extraFlags(10)));
  EXPECT_EQ(m["B2"].real(article::optionalValue), NoValue);
  EXPECT_EQ(toDouble(m["B2"].real(article::value1)), 0);  // blanks elsewhere give 0
  // A short line: the cut optional field gives 0, not NoValue.
  EXPECT_EQ(toDouble(m["C3"].real(article::optionalValue)), 0);
  EXPECT_EQ(m["C3"].text(article::matchcode), "");
  // One question for the whole run, not one for each line.
  EXPECT_EQ(ui.askedVariants, std::vector<int>{kExistingRecords});
  EXPECT_EQ(ui.titles, std::vector<std::string>{" Import Artikel "});
  test::expectKeysInStep<ArticleRecord>(base, articleKeyFields);
}

TEST_F(ArticleTest, ExistingArticlesOverwrittenOrLeftAlone) {
  c.options.priceJumps = PriceJumps::apply;  // 1.00 to 9.00 is a jump by ten (price_guard.h)
  import(article("A1", "OLD", "1.00").crlf() + article("A2", "KEEP", "2.00").crlf(), 'A');
  // Answer B: A1 stays, A3 is added; the duplicate A3 within the file counts as existing.
  ConversionOutcome b = import(article("A1", "NEW", "9.00").crlf() + article("A3", "X").crlf() +
                                   article("A3", "Y").crlf(), 'B');
  EXPECT_EQ(b.recordsAdded, 1u);
  // A1, and the second A3, which finds the record stored by the line before it.
  EXPECT_EQ(b.recordsLeftAlone, 2u);
  auto m = byNumber();
  EXPECT_EQ(m["A1"].text(article::matchcode), "OLD");
  EXPECT_EQ(m["A3"].text(article::matchcode), "X");
  // Answer A: the later line wins, keys follow the changed match codes.
  ConversionOutcome a = import(article("A1", "NEW", "9.00").crlf() + article("A3", "Z").crlf() +
                                   article("A3", "W").crlf(), 'A');
  // Counts overwriting lines, not records: A1 once and A3 twice.
  EXPECT_EQ(a.recordsOverwritten, 3u);
  m = byNumber();
  EXPECT_EQ(m["A1"].text(article::matchcode), "NEW");
  EXPECT_EQ(toDouble(m["A1"].real(article::price)), 9);
  EXPECT_EQ(m["A3"].text(article::matchcode), "W");
  EXPECT_EQ(m["A2"].text(article::matchcode), "KEEP");
  EXPECT_EQ(m.size(), 3u);
  test::expectKeysInStep<ArticleRecord>(base, articleKeyFields);
}

TEST_F(ArticleTest, LeadingBlankMakesAnotherArticleAndEmptyLineAnEmptyNumber) {
  import(article("12", "a").crlf() + article(" 12", "b").crlf() + "\r\n" + "\r\n", 'A');
  // Four lines give three articles, because the second empty line overwrites the article with the
  // empty number.
  auto m = byNumber();
  EXPECT_EQ(m.size(), 3u);
  // count() instead of [], which would insert a missing number and hide the failure.
  EXPECT_TRUE(m.count("12") && m.count(" 12") && m.count(""));
  test::expectKeysInStep<ArticleRecord>(base, articleKeyFields);
}

TEST_F(ArticleTest, EscStoresNothingAndMessagesForMissingFiles) {
  ConversionOutcome out = import(article("A1", "M").crlf(), 27);
  EXPECT_TRUE(out.cancelled);
  // Esc ends the run before the first progress value is shown.
  EXPECT_TRUE(ui.percents.empty());
  EXPECT_TRUE(records().empty());

  ui.messages.clear();
  importArticles(c, dir / "missing.txt", base);
  EXPECT_EQ(ui.messages, std::vector<int>{1});
  // src is still there from the cancelled import, so this time the database is what is missing:
  // message 2 joins the 1 already in the list.
  importArticles(c, src, dir / "NoSuchDb");
  EXPECT_EQ(ui.messages, (std::vector<int>{1, 2}));
}

TEST_F(ArticleTest, DatabaseOfAnotherRecordLengthIsRefused) {
  TempDir other;
  std::string wrong = other / "Artik_4";
  // An article database by name, but with the record layout of the addresses. Both directions
  // answer with the same message 2 as for a missing database.
  test::createDatabase(wrong, addressLayout());
  writeFile(src, article("A1", "M").crlf());
  ConversionOutcome out = importArticles(c, src, wrong);
  EXPECT_EQ(out.message, 2);
  // The refusal comes before the question about existing records.
  EXPECT_TRUE(ui.askedVariants.empty());
  out = exportArticles(c, wrong, txt);
  EXPECT_EQ(out.message, 2);
  EXPECT_TRUE(test::indexEntries(wrong, 1).empty());
}

TEST_F(ArticleTest, FileShorterThanOneLineShowsZeroPercentAndGoesOn) {
  ConversionOutcome out = import("A1\r\n", 'A');
  EXPECT_EQ(out.recordsAdded, 1u);
  // The 4 bytes of the source are far less than one line of 2343. Progress still shows 0 between
  // the -1 at the start and the -2 at the end, and the record is stored.
  EXPECT_EQ(ui.percents, (std::vector<std::int16_t>{-1, 0, -2}));
  EXPECT_EQ(ui.counts[1], 1u);
}

TEST_F(ArticleTest, FailedAddRecordAddsNoKey) {
  c.options.mode = RunMode::writeThrough;  // a write of the write-through run fails in a line
  FaultHostFileSystem faults(posixHostFileSystem());
  setHostFileSystem(&faults);
  ui.onLine = [&](std::uint32_t line) {
    if (line == 2) faults.failNth(HostOp::write, faults.count(HostOp::write) + 1);
  };
  ConversionOutcome out =
      import(article("A1", "m1").crlf() + article("A2", "m2").crlf() + article("A3", "m3").crlf(),
             'A');
  // Taken out before byNumber() reads the database, and before faults goes out of scope and leaves
  // a dangling pointer behind.
  setHostFileSystem(nullptr);
  // A1 and A3: the failed store of A2 is counted and the run goes on with the next line.
  EXPECT_EQ(out.recordsAdded, 2u);
  EXPECT_EQ(out.storeFailures, 1u);
  auto m = byNumber();
  EXPECT_EQ(m.size(), 2u);
  EXPECT_TRUE(m.count("A1") && m.count("A3"));
  test::expectKeysInStep<ArticleRecord>(base, articleKeyFields);
}

TEST_F(ArticleTest, ExportFormatsFieldsInIndexOrder) {
  Line l = article("B", "mb", "12.5");
  l.num(557, "-3").num(kOptional, "0").at(26, "ab").at(kFlags, "TFT");
  import(l.crlf() + article("A", "ma", "0.125").crlf() + article("C", "mc").crlf(), 'A');
  ConversionOutcome out = exportArticles(c, base, txt);
  ASSERT_EQ(out.ioError, 0);
  EXPECT_EQ(out.recordsWritten, 3u);
  std::string file = readFile(txt);
  ASSERT_EQ(file.size(), 3u * 2343);
  // The lines were imported as B, A, C and come out as A, B, C. The second starts at 2341 + 2 =
  // 2343.
  std::string a = file.substr(0, 2341), b = file.substr(2343, 2341);
  EXPECT_EQ(a.substr(0, 25), std::string("A").append(24, ' '));
  // Two decimals, rounded: 0.125 becomes 0.13, right-aligned in 19 characters.
  EXPECT_EQ(a.substr(kPrice - 1, 19), std::string(15, ' ') + "0.13");
  EXPECT_EQ(a.substr(kOptional - 1, 19), std::string(19, ' '));  // NoValue
  EXPECT_EQ(b.substr(kPrice - 1, 19), std::string(14, ' ') + "12.50");
  EXPECT_EQ(b.substr(556, 19), std::string(14, ' ') + "-3.00");
  // A stored zero is written as 0.00, while NoValue leaves the column blank, so the import can
  // tell the two apart.
  EXPECT_EQ(b.substr(kOptional - 1, 19), std::string(15, ' ') + "0.00");
  EXPECT_EQ(b.substr(25, 4), "ab  ");
  // Flags without a T are written as F, never as a blank.
  EXPECT_EQ(b.substr(kFlags - 1, 10), "TFTFFFFFFF");
  EXPECT_EQ(file.substr(2341, 2), "\r\n");
  EXPECT_EQ(ui.titles.back(), " Export Artikel ");
}

TEST_F(ArticleTest, ExportQuestionReplaceAppendEsc) {
  import(article("A", "m").crlf(), 'A');
  writeFile(txt, "old\r\n");
  // Each export below meets an existing file and takes one answer: Esc leaves it as it is, 'A'
  // replaces it, 'B' appends to it.
  ui.choices = {27};
  exportArticles(c, base, txt);
  EXPECT_EQ(readFile(txt), "old\r\n");
  ui.choices = {'A'};
  exportArticles(c, base, txt);
  EXPECT_EQ(readFile(txt).size(), 2343u);
  ui.choices = {'B'};
  exportArticles(c, base, txt);
  std::string twice = readFile(txt);
  EXPECT_EQ(twice.size(), 2u * 2343);
  EXPECT_EQ(twice.substr(0, 2343), twice.substr(2343));
  // The 1 comes from the import at the top, each 2 from one of the three exports.
  EXPECT_EQ(ui.askedVariants, (std::vector<int>{1, 2, 2, 2}));
}

TEST_F(ArticleTest, EmptyDatabaseExportsEmptyFile) {
  ConversionOutcome out = exportArticles(c, base, txt);
  EXPECT_EQ(out.recordsWritten, 0u);
  EXPECT_EQ(readFile(txt), "");
  EXPECT_EQ(ui.percents, (std::vector<std::int16_t>{-1, -2}));
}

TEST_F(ArticleTest, RoundTripIntoEmptyDatabase) {
  // The export cuts 1234.5678 to 1234.57 and -0.004 to zero; the blank optional value has to come
  // back as NoValue.
  Line l = article("R1", "round", "1234.5678");
  l.at(textBlockPos(3, 5), "  lead").num(kOptional, "").at(1876, "code10").num(2142, "-0.004");
  Line m = article("R2", "", "-99999999.99");
  m.num(kOptional, "12.345").num(valueTablePos(-4, 1), "7").at(kFlags + 4, "T");
  import(l.crlf() + m.crlf(), 'A');
  // Values too wide for the columns survive in exponent form.
  {
    DatabaseHandle db;
    openDatabase(db, base, {});
    RecordRef ref = 0;
    findKey(db, 1, ref, KeyString("R2"));
    ArticleRecord r;
    getRecord(db, ref, r.data());
    // With two decimals 3.5e20 would need 24 characters, five more than the column has.
    r.setReal(article::value2, fromDouble(3.5e20));
    r.setReal(article::value3, NoValue);
    r.setText(article::info1, "trail   ");
    putRecord(db, ref, r.data());
    // Closed before exportArticles opens the same database.
    closeDatabase(db);
  }
  exportArticles(c, base, txt);
  TempDir other;
  std::string copy = other / "Artik_4";
  test::createDatabase(copy, articleLayout());
  ui.choices = {'A'};
  importArticles(c, txt, copy);
  // Both sides are in the order of index 1, so the records can be compared pair by pair.
  auto before = records(), after = test::recordsByIndex1<ArticleRecord>(copy);
  ASSERT_EQ(before.size(), after.size());
  auto b = before.begin();
  for (auto a = after.begin(); a != after.end(); ++a, ++b) {
    for (const LineField& f : articleLine()) {
      const ArticleRecord &x = b->second, &y = a->second;
      switch (f.kind) {
        case FieldKind::text:
          // The blanks after "trail" cannot be told from the padding of the column and are lost.
          EXPECT_EQ(trimRight(x.text({f.offset, f.width})), y.text({f.offset, f.width})) << f.name;
          break;
        case FieldKind::flag:
          EXPECT_EQ(x.flag(f.offset), y.flag(f.offset)) << f.name;
          break;
        default: {
          Real48 xv = x.real(f.offset), yv = y.real(f.offset);
          // Only an optional number keeps NoValue as such; in other number fields it is compared
          // like an ordinary value.
          if (f.kind == FieldKind::optionalNumber && xv == NoValue) {
            EXPECT_EQ(yv, NoValue) << f.name;
          } else {
            double d = toDouble(xv);
            // Below 1e15 the text carries two decimals, so the expected value is rounded the same
            // way. Larger ones are compared unrounded.
            double want = std::abs(d) < 1e15 ? std::round(d * 100) / 100 : d;
            // The relative part allows for the limited digits of a Real48, the absolute part for
            // values at or near zero.
            EXPECT_NEAR(toDouble(yv), want, std::abs(want) * 1e-10 + 1e-9) << f.name;
          }
        }
      }
    }
  }
  test::expectKeysInStep<ArticleRecord>(copy, articleKeyFields);
}

TEST_F(ArticleTest, TextsWithCrOrCtrlZAreWrittenAndNamed) {
  import(article("A", "m").crlf(), 'A');
  {
    DatabaseHandle db;
    openDatabase(db, base, {});
    RecordRef ref = 0;
    findKey(db, 1, ref, KeyString("A"));
    ArticleRecord r;
    getRecord(db, ref, r.data());
    // Stored directly, because an import takes Ctrl-Z as the end of the file and could not bring
    // such a text in.
    r.setText(article::textBlock(1, 2), "x\ry");
    r.setText(article::extraTexts(3), "z\x1A");
    putRecord(db, ref, r.data());
    closeDatabase(db);
  }
  ConversionOutcome out = exportArticles(c, base, txt);
  std::string file = readFile(txt);
  EXPECT_EQ(file.substr(textBlockPos(1, 2) - 1, 3), "x\ry");
  // One warning for each affected field, in field order, with the article number in quotes.
  ASSERT_EQ(out.warnings.size(), 2u);
  EXPECT_NE(out.warnings[0].find("textBlock[1][2]"), std::string::npos);
  EXPECT_NE(out.warnings[1].find("extraTexts[3]"), std::string::npos);
  EXPECT_NE(out.warnings[0].find("\"A\""), std::string::npos);
}

TEST_F(ArticleTest, BadInputNeverCrashesAndStaysInItsFiles) {
  std::string garbage;
  // A fixed start value makes the same bytes in each run. The unsigned arithmetic wraps at 32
  // bits, and the top byte is taken.
  std::uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(x >> 24));
  }
  struct Case { std::string bytes; bool refused; std::uint32_t lines; };
  const Case cases[] = {
      {"", false, 0},
      {"A1\nA2\nA3\r\n", false, 1},                     // LF before the CR: one long line
      {"Z1" + std::string(100, ' ') + "\x1A" "rest\r\n", false, 1},  // Ctrl-Z mid-line ends the file
      {std::string(3, '\0') + "\r\n", true, 0},
      {std::string(50000, 'L') + "\r\n" + "Q\r\n", true, 0},
      {garbage, true, 0},
  };
  // The cases share one database, so records of earlier cases are still there in later ones.
  for (const Case& k : cases) {
    ConversionOutcome out = import(k.bytes, 'A');
    EXPECT_EQ(out.ioError, 0);
    EXPECT_EQ(out.message, k.refused ? kArticleSourceRefused : 0) << out.cause;
    EXPECT_EQ(out.linesRead, k.lines);
  }
  auto m = byNumber();
  // Only the second and third case leave a record. The Q line after the overlong one is missing
  // because a refused source stores nothing.
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m["A1\nA2\nA3"].text(article::articleNumber), "A1\nA2\nA3");
  EXPECT_EQ(m.count("Z1"), 1u);
  test::expectKeysInStep<ArticleRecord>(base, articleKeyFields);
  auto files = test::listDir(dir.path());
  // Only the source and files whose names start with Artik_4 may be left; rfind with position 0
  // tests for that prefix.
  for (const std::string& f : files)
    EXPECT_TRUE(f == "in.txt" || f.rfind("Artik_4", 0) == 0) << f;
}

}  // namespace
}  // namespace wolbrin
