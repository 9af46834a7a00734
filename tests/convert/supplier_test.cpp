// The UNI-Elektro, DATANORM and DATAPREIS imports, end to end.
#include <gtest/gtest.h>

#include "convert/conversions.h"
#include "convert/records.h"
#include "encoding/numbers.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::writeFile;

// Base for the end-to-end tests. They write src and call the importers themselves, because several
// of them also pass a path that does not exist.
struct SupplierTest : test::DatabaseTest<ArticleRecord> {
  void keysInStep() { test::expectKeysInStep<ArticleRecord>(base, articleKeyFields); }
};

// --- UNI-Elektro ---

Line uni(std::string_view number, std::string_view text, std::string_view unit,
         std::string_view p1, std::string_view p2) {
  // Columns of a UNI-Elektro article: number 3 to 8, text 9 to 38, unit 39, then two prices of
  // nine digits at 40 and 49. The Line is returned unfinished, so the caller chooses the line end.
  Line l(80);
  l.at(1, "\"A").at(3, number).at(9, text).at(39, unit).at(40, p1).at(49, p2);
  return l;
}

// Mixes a foreign header line, two full articles, a bare article mark and a line that stops within
// the text. The lines that are too short still give articles, with the missing fields empty or
// zero.
TEST_F(SupplierTest, UniElektroBuildsWholeArticles) {
  c.vatKey = '7';
  // This text has 31 characters. It is cut to 30 when the line is built, since the next column
  // already holds the unit.
  std::string text30 = "Kabel NYM 3x1,5 Ring 50m  abcde";
  writeFile(src, "\"K header line\r\n" +
                     uni("12", text30.substr(0, 30), "m", "000012345", "000000099").crlf() +
                     uni("13", "Kabel NYM 3x1,5 Ring 50m  xyz", "", "000000000", "000000000").crlf() +
                     "\"A\r\n" + "\"A14    short text\r\n");
  ui.choices = {'A'};
  ConversionOutcome out = importUniElektro(c, src, base);
  // The "K line is read and counted but gives no article, hence five lines and four records.
  EXPECT_EQ(out.linesRead, 5u);
  EXPECT_EQ(out.recordsAdded, 4u);
  auto m = byNumber();
  const ArticleRecord& a = m["12"];
  // Match code and first text line take the same 25 characters from the front of the 30-character
  // text.
  EXPECT_EQ(a.text(article::matchcode), text30.substr(0, 25));
  EXPECT_EQ(a.text(article::textBlock(1, 1)), text30.substr(0, 25));
  EXPECT_EQ(a.text(article::unit), "m");
  // The first price goes to the numeric field and the second to the text field, both in
  // hundredths: 000012345 is 123.45 and 000000099 is "0.99".
  EXPECT_EQ(toDouble(a.real(article::price)), toDouble(fromDouble(123.45)));
  EXPECT_EQ(a.text(article::priceText), "0.99");
  EXPECT_EQ(a.text(article::taxKey), "7");
  EXPECT_EQ(a.text(article::mark1), "0");
  EXPECT_EQ(a.text(article::mark2), "");
  EXPECT_EQ(toDouble(a.real(article::optionalValue)), 0);
  EXPECT_EQ(m["13"].text(article::priceText), "0.00");
  // Nine zeros give "0.00", but a line that ends before the price columns gives "0.". The bare
  // article mark is stored under the empty number.
  EXPECT_EQ(m[""].text(article::priceText), "0.");
  EXPECT_EQ(toDouble(m[""].real(article::price)), 0);
  EXPECT_EQ(m["14"].text(article::matchcode), "short text");
  keysInStep();
  EXPECT_EQ(ui.titles, std::vector<std::string>{" Import UniElektro "});
}

// Covers a price cut short by the end of the line, and the two answers to the question about
// articles that already exist.
TEST_F(SupplierTest, UniElektroShortPriceAndAnswerB) {
  Line l(0);
  l.at(1, "\"A").at(3, "20").at(9, std::string(30, 't')).at(39, "m").at(40, "12345");
  writeFile(src, l.crlf());
  ui.choices = {'A'};
  importUniElektro(c, src, base);
  // The line ends after five of the nine price digits, and these count as whole units: 12345, not
  // 123.45.
  EXPECT_EQ(toDouble(byNumber()["20"].real(article::price)), 12345);
  c.vatKey = '1';
  writeFile(src, uni("20", "other", "k", "000000100", "").crlf());
  ui.choices = {'B'};
  importUniElektro(c, src, base);
  // Answer B leaves the stored article alone; the same file with answer A then replaces it, tax
  // key included.
  EXPECT_EQ(byNumber()["20"].text(article::unit), "m");
  ui.choices = {'A'};
  importUniElektro(c, src, base);
  EXPECT_EQ(byNumber()["20"].text(article::unit), "k");
  EXPECT_EQ(byNumber()["20"].text(article::taxKey), "1");
  keysInStep();
  importUniElektro(c, dir / "missing", base);
  // One entry in total, so the three imports before the missing file gave no message.
  EXPECT_EQ(ui.messages, std::vector<int>{31});
}

// --- DATANORM ---

Line dnA(char flag, std::string_view number, std::string_view text1, char kind,
         std::string_view unit, std::string_view price) {
  // Same columns as the fixed-width DATANORM article: kind at 100, unit at 102, eight price digits
  // at 106. Text 2 and column 101 stay blank.
  Line l(128);
  l.at(1, "A").at(2, std::string(1, flag)).at(3, number).at(20, text1)
      .at(100, std::string(1, kind)).at(102, unit).at(106, price);
  return l;
}

// The kind decides where 00001250 goes: 2 fills the numeric price with 12.5, 1 fills the text
// price with "12.50", and 4 fills neither. The lower-case "a" line is counted as read but is no
// article record.
TEST_F(SupplierTest, DatanormNewArticleAndPriceKinds) {
  c.vatKey = '2';
  writeFile(src, dnA('N', "123", "Wort", '2', "m", "00001250").crlf() +
                     dnA('N', "124", "Wort", '1', "m", "00001250").crlf() +
                     dnA('N', "125", "Wort", '4', "m", "00001250").crlf() +
                     dnA('N', "126", "", '1', "", "        ").crlf() + "a lower\r\n");
  ConversionOutcome out = importDatanorm(c, src, base);
  // Unlike the UNI-Elektro import, this one asks nothing; the flag in the record says what to do
  // with an existing article.
  EXPECT_TRUE(ui.askedVariants.empty());
  EXPECT_EQ(out.linesRead, 5u);
  auto m = byNumber();
  ASSERT_EQ(m.size(), 4u);
  const ArticleRecord& a = m["123"];
  EXPECT_EQ(a.text(article::textBlock(1, 1)), "Wort" + std::string(21, ' '));
  EXPECT_EQ(a.text(article::unit), "m");
  EXPECT_EQ(toDouble(a.real(article::price)), 12.5);
  EXPECT_EQ(a.text(article::taxKey), "2");
  EXPECT_EQ(a.text(article::mark1), "N");
  EXPECT_EQ(a.text(article::mark2), "N");
  EXPECT_EQ(a.text(article::code10), "000000");
  EXPECT_EQ(a.text(article::matchcode), "");
  EXPECT_EQ(toDouble(m["124"].real(article::price)), 0);
  EXPECT_EQ(m["124"].text(article::priceText), "12.50");
  EXPECT_EQ(toDouble(m["125"].real(article::price)), 0);
  EXPECT_EQ(m["125"].text(article::priceText), "");
  // Kind 1 with eight blanks still writes the text price, as "0.", whereas kind 4 leaves it empty.
  EXPECT_EQ(m["126"].text(article::priceText), "0.");
  keysInStep();
}

// One article goes through creation, change, a short change and replacement. vatKey differs
// between the runs, so the stored tax key tells whether an article was changed in place or built
// anew.
TEST_F(SupplierTest, DatanormChangeReplaceAndMatchcodes) {
  c.vatKey = '1';
  writeFile(src, dnA('N', "300", "Erst", '2', "st", "00000100").crlf() +
                     Line(0).at(1, "B").at(3, "300").at(18, "MATCH300").crlf() +
                     Line(0).at(1, "B").at(3, "999").at(18, "NOPE").crlf());
  importDatanorm(c, src, base);
  auto m = byNumber();
  EXPECT_EQ(m["300"].text(article::matchcode), "MATCH300");
  // The B record for 999 finds no article and must not create one.
  EXPECT_EQ(m.size(), 1u);
  keysInStep();
  // Flag A on an existing article changes texts, unit and price only.
  c.vatKey = '5';
  writeFile(src, dnA('A', "300", "Neu", '2', "kg", "00000200").crlf());
  importDatanorm(c, src, base);
  m = byNumber();
  EXPECT_EQ(m["300"].text(article::matchcode), "MATCH300");
  // Still the key from creation although vatKey is now 5: a change record leaves the tax key
  // alone.
  EXPECT_EQ(m["300"].text(article::taxKey), "1");
  EXPECT_EQ(m["300"].text(article::unit), "kg");
  EXPECT_EQ(toDouble(m["300"].real(article::price)), 2);
  // A short change line never clears fields it does not carry.
  writeFile(src, "AA300\r\n");
  importDatanorm(c, src, base);
  m = byNumber();
  EXPECT_EQ(m["300"].text(article::textBlock(1, 1)), "Neu" + std::string(22, ' '));
  EXPECT_EQ(m["300"].text(article::unit), "kg");
  // Another flag replaces the whole article; its match code entry moves to the empty key.
  writeFile(src, dnA('N', "300", "Ganz", '3', "m", "00000300").crlf());
  importDatanorm(c, src, base);
  m = byNumber();
  EXPECT_EQ(m["300"].text(article::matchcode), "");
  // The replacement builds the article anew and so takes the current key 5; the match code is lost
  // for the same reason.
  EXPECT_EQ(m["300"].text(article::taxKey), "5");
  auto idx2 = test::indexEntries(base, 2);
  // A single entry with an empty key means that the old MATCH300 entry was taken out of the index
  // and not just joined by a new one. ASSERT guards the access to idx2[0].
  ASSERT_EQ(idx2.size(), 1u);
  EXPECT_EQ(idx2[0].first, "");
  // Flag A for an article that does not exist creates it.
  writeFile(src, dnA('A', "301", "X", '2', "m", "00000100").crlf());
  importDatanorm(c, src, base);
  EXPECT_EQ(byNumber().count("301"), 1u);
  keysInStep();
}

// Lines that are too long, contain NUL bytes or end after the record letter each have to give one
// article and leave the next line intact.
TEST_F(SupplierTest, DatanormOddLines) {
  std::string longLine = dnA('N', "400", "Lang", '2', "m", "00000100").s + std::string(400, 'Z');
  Line nul = dnA('N', "401", "", '2', "m", "00000100");
  // Index 19 is column 20 and index 101 is column 102, the first bytes of text 1 and unit. A NUL
  // there empties the field, yet the price at column 106 is still read.
  nul.s[19] = '\0';  // no text line 1
  nul.s[101] = '\0';  // no unit
  writeFile(src, longLine + "\r\n" + nul.crlf() + "A\r\n" + std::string("\x1A") + "A 402\r\n");
  ConversionOutcome out = importDatanorm(c, src, base);
  // The 528-character line counts once, and reading stops at the 0x1A byte, so the 402 record is
  // not seen.
  EXPECT_EQ(out.linesRead, 3u);
  auto m = byNumber();
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m["401"].text(article::textBlock(1, 1)), "");
  EXPECT_EQ(m["401"].text(article::unit), "");
  EXPECT_EQ(toDouble(m["401"].real(article::price)), 1);
  EXPECT_EQ(m.count(""), 1u);
  keysInStep();
  importDatanorm(c, dir / "missing", base);
  EXPECT_EQ(ui.messages, std::vector<int>{41});
}

TEST_F(SupplierTest, DatanormManyArticlesInAscendingOrder) {
  // Ascending numbers and one shared empty match code split the index pages
  // at their right edge again and again.
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    char number[16];
    // Zero padding gives the numbers equal length, so their order as text is their order as
    // numbers and each new key lands behind the last one.
    std::snprintf(number, sizeof number, "X%09d", i);
    text += dnA('N', number, "T", '2', "m", "00000100").crlf();
  }
  writeFile(src, text);
  ConversionOutcome out = importDatanorm(c, src, base);
  EXPECT_EQ(out.recordsAdded, 6000u);
  EXPECT_EQ(out.storeFailures, 0u);
  keysInStep();
}

// --- DATAPREIS ---

TEST_F(SupplierTest, DatapreisChangesPricesOfExistingArticles) {
  writeFile(src, dnA('N', "500", "P", '2', "m", "00000100").crlf() +
                     dnA('N', "501", "Q", '1', "m", "00000100").crlf());
  importDatanorm(c, src, base);
  auto before = byNumber();
  // A P line has room for three blocks of 39 columns, starting at 3, 42 and 81. Within a block the
  // kind stands 15 columns behind the start of the number and the price 16 behind.
  Line p(128);
  p.at(1, "P").at(3, "500").at(18, "2").at(19, "00001250")      // block 1
      .at(42, "999").at(57, "2").at(58, "00000001")             // absent article
      .at(81, "501").at(96, "1").at(97, "00001250");            // block 3
  Line q(128);
  q.at(1, "P").at(3, "500").at(18, "3").at(19, "        ");
  writeFile(src, p.crlf() + "X 500\r\n" + "P" + "\r\n");
  ConversionOutcome out = importDatapreis(c, src, base);
  EXPECT_EQ(out.linesRead, 3u);
  auto m = byNumber();
  EXPECT_EQ(toDouble(m["500"].real(article::price)), 12.5);
  // Kind 2 sets the numeric price and leaves the text price as it was before; kind 1, checked on
  // 501, does the reverse.
  EXPECT_EQ(m["500"].text(article::priceText), before["500"].text(article::priceText));
  EXPECT_EQ(m["501"].text(article::priceText), "12.50");
  EXPECT_EQ(toDouble(m["501"].real(article::price)), 0);
  // The unknown 999 in the middle block is passed over without creating an article and without
  // stopping the third block.
  EXPECT_EQ(m.size(), 2u);
  writeFile(src, q.crlf());
  importDatapreis(c, src, base);
  // Kind 3 with a blank price writes to the numeric field as well, so the 12.5 from the run before
  // becomes 0.
  EXPECT_EQ(toDouble(byNumber()["500"].real(article::price)), 0);
  keysInStep();
  importDatapreis(c, dir / "missing", base);
  EXPECT_EQ(ui.messages, std::vector<int>{51});
  EXPECT_EQ(ui.titles.back(), " Import DataPreis ");
}

}  // namespace
}  // namespace wolbrin
