// Supplier files as suppliers send them: the ";" layouts of DATANORM 4 and 5,
// DATPREIS 4 and 5, code pages, line ends, deletion and renumbering records,
// and the files that are refused before anything is stored.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "convert/conversions.h"
#include "convert/records.h"
#include "convert/supplier_source.h"
#include "encoding/numbers.h"
#include "platform/host_file_doubles.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::readFile;
using test::writeFile;

namespace a = article;

// Each call of a helper overwrites the source file src but imports into the same database base, so
// within one test a later file meets the articles the earlier ones stored. The tests for
// overwriting, withdrawal and renumbering rest on that.
struct FormatTest : test::DatabaseTest<ArticleRecord> {
  void keysInStep() { test::expectKeysInStep<ArticleRecord>(base, articleKeyFields); }
  ConversionOutcome datanorm(const std::string& bytes) {
    writeFile(src, bytes);
    return importDatanorm(c, src, base);
  }
  // The operator[] gives an unstored number a default-constructed record instead of failing, so
  // tests for an absent article ask byNumber().count() and not this helper.
  std::string text(const std::string& number, TextField f) {
    return std::string(byNumber()[number].text(f));
  }
  double price(const std::string& number) { return toDouble(byNumber()[number].real(a::price)); }
  // Looks for a part of the text only, so a test can pin the line number and the field name and
  // leave the rest of the wording free.
  bool hasWarning(const ConversionOutcome& out, const std::string& part) {
    for (const std::string& w : out.warnings)
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
};

// The fixed-column header of DATANORM 4: version and currency at 124-128.
std::string dn4Header() { return Line(128).at(1, "V").at(3, "261224").at(9, "Lieferant").at(124, "04EUR").crlf(); }

// Builds one article record of the fixed-width layout. The price is eight digits in hundredths
// ("00001490" is 14.90). Position 101, between kind and unit, is not set here; a test that needs a
// price unit there must put it in itself.
std::string dn3Article(char flag, std::string_view number, std::string_view text1,
                       std::string_view text2, char kind, std::string_view unit,
                       std::string_view price8) {
  // Positions count from 1. Text 1 has the 40 columns 20-59 before text 2 begins at 60, so callers
  // must cut a longer text themselves.
  Line l(128);
  l.at(1, "A").at(2, std::string(1, flag)).at(3, number).at(20, text1).at(60, text2)
      .at(100, std::string(1, kind)).at(102, unit).at(106, price8);
  return l.crlf();
}

TEST_F(FormatTest, Datanorm4StoresWhatTheFixedWidthLayoutStores) {
  // Set once before both imports, so the tax key cannot be a reason for the two databases to
  // differ.
  c.vatKey = '2';
  // Short text 1 of 40 characters: 25 go where positions 20-44 go, 15 where 45-59 go.
  const std::string long1 = "Kabelbinder schwarz 200x4,8 UV-bestaendig";
  ConversionOutcome out = datanorm(
      dn4Header() + "A;N;XY-1001;00;" + long1 + ";weiss;2;0;Stck;1490;R12;03;;\r\n" +
      "B;N;XY-1001;KABELBINDER;;;0;0;0;4012345000016;;0301;0;100;;;\r\n" +
      "A;N;XY-1002;00;Schraube;;1;0;St;25;;;;\r\n" +
      "T;N;TXT1;;01;;Langtext Zeile 1;02;;Zeile 2;\r\n" +
      "P;A;XY-1001;1;2990;;;;;;;\r\n");  // prices belong to the DATAPREIS import
  EXPECT_EQ(out.sourceLayout, "DATANORM 4");
  EXPECT_EQ(out.recordsAdded, 2u);
  // The T record and the P record are the two unused lines. The B record counts as used, because
  // it brings the match code of XY-1001.
  EXPECT_EQ(out.unusedLines, 2u);
  EXPECT_TRUE(out.warnings.empty()) << out.warnings[0];
  const std::string fromSplit = readFile(base + ".DAT"), splitIndex = readFile(base + ".IX");

  // The same articles in the fixed-width layout, into a second database.
  test::TempDir other;
  const std::string base2 = other / "Artik_4";
  test::createDatabase(base2, articleLayout());
  // long1 is 41 characters long and the fixed columns hold 40, so its last letter goes here. The
  // files can only be equal if the import of the ";" layout drops that letter too.
  const std::string padded = long1.substr(0, 40);
  writeFile(src, dn3Article('N', "XY-1001", padded, "weiss", '2', "Stck", "00001490") +
                     Line(0).at(1, "B").at(2, "N").at(3, "XY-1001").at(18, "KABELBINDER").crlf() +
                     dn3Article('N', "XY-1002", "Schraube", "", '1', "St", "00000025"));
  // Called directly because the helper datanorm() would import into base, whose files are the
  // other side of the comparison.
  importDatanorm(c, src, base2);
  // Compares whole files byte for byte, index included. Both sources must therefore bring the
  // articles in the same order, or record places and index pages could differ although every
  // article is right.
  EXPECT_EQ(readFile(base2 + ".DAT"), fromSplit);
  EXPECT_EQ(readFile(base2 + ".IX"), splitIndex);
  EXPECT_EQ(text("XY-1001", a::textBlock(1, 1)), long1.substr(0, 25));
  EXPECT_EQ(text("XY-1001", a::textBlock(2, 1)), long1.substr(25, 15));
  EXPECT_EQ(text("XY-1002", a::priceText), "0.25");
  keysInStep();
}

TEST_F(FormatTest, PricePerQuantityUnit) {
  // The field before the unit is a code for the quantity the price is for: 0 is 1, 2 is 100, 3 is
  // 1000. So 1490 with code 2 is 14.90 / 100 = 0.149, and 12345 with code 3 is 123.45 / 1000 =
  // 0.12345. The field before the code is the price kind: kind 1 is read back from priceText, kind
  // 2 from price.
  ConversionOutcome out = datanorm(
      dn4Header() + "A;N;K-100;00;Kabel NYM-J 3x1,5;;1;2;m;1490;;;;\r\n" +
      "A;N;K-101;00;Kabel NYM-J 5x2,5;;2;2;m;1490;;;;\r\n" +
      "A;N;K-102;00;Stecker;;1;3;St;12345;;;;\r\n" +
      "A;N;K-103;00;Dose;;1;0;St;999;;;;\r\n" +
      "A;N;K-104;00;Kappe;;1;7;St;100;;;;\r\n");
  EXPECT_EQ(text("K-100", a::priceText), "0.149");
  EXPECT_EQ(text("K-100", a::unit), "m");
  // The expected value takes the same way through textToReal as a stored price, since 0.149 has no
  // exact binary form and a plain literal could differ in the last bits. Values such as 7.5 or 6.5
  // are exact and are compared directly.
  EXPECT_EQ(price("K-101"), toDouble(textToReal("0.149").value));
  EXPECT_EQ(text("K-102", a::priceText), "0.12345");
  EXPECT_EQ(text("K-103", a::priceText), "9.99");
  EXPECT_EQ(text("K-104", a::priceText), "1.00");  // unknown code: per 1, with a warning
  EXPECT_TRUE(hasWarning(out, "Zeile 6, Feld Preiseinheit"));
  // The fixed-width layout keeps its position 101 unread, but says so.
  out = datanorm(dn3Article('N', "K-200", "Kabel", "", '1', "m", "00001490").replace(100, 1, 1, '2'));
  // Index 100 of the string is position 101, where the line above puts code 2. The price stays
  // 14.90 and does not become 0.149.
  EXPECT_EQ(text("K-200", a::priceText), "14.90");
  EXPECT_TRUE(hasWarning(out, "Zeile 1, Feld Preiseinheit: Preis je 100 nicht umgerechnet"));
}

TEST_F(FormatTest, Datanorm5MergedRecordsWithdrawnAndRenumbered) {
  // In this version the price unit is the quantity itself and not a code: 1490 with 100 is 14.90 /
  // 100 = 0.149.
  const std::string head = "V;050;A;20261224;EUR;Lieferant;;;\r\n";
  ConversionOutcome out = datanorm(
      head +
      "A;N;XY-1001;Kabelbinder schwarz;UV;PCE;1;100;1490;R12;03;0301;KABELBINDER;;;;;;;;;;0;;;;;;;\r\n" +
      "A;N;XY-0999;Alt;;PCE;2;1;500;;;;ALT;;;;;;;;;;0;;;;;;;\r\n" +
      "A;N;XY-2001;Belegt;;PCE;2;1;700;;;;;;;;;;;;;;0;;;;;;;\r\n" +
      "A;N;XY-3001;Umzug;;MTR;2;1;800;;;;UMZUG;;;;;;;;;;0;;;;;;;\r\n");
  EXPECT_EQ(out.sourceLayout, "DATANORM 5");
  EXPECT_EQ(out.recordsAdded, 4u);
  EXPECT_EQ(text("XY-1001", a::matchcode), "KABELBINDER");
  EXPECT_EQ(text("XY-1001", a::priceText), "0.149");
  EXPECT_EQ(text("XY-3001", a::unit), "MTR");
  out = datanorm(head + "B;L;XY-0999;;;\r\n" + "B;X;XY-3001;XY-4001;;\r\n" +
                 "B;X;XY-1001;XY-2001;;\r\n" + "B;L;XY-5555;;;\r\n" +
                 "A;A;XY-2001;;;;2;1;750;;;;;;;;;;;;;;;;;;;;;\r\n" + "E;6;;\r\n");
  EXPECT_EQ(out.withdrawn, 1u);
  EXPECT_EQ(out.removed, 0u);
  EXPECT_EQ(out.renumbered, 1u);
  EXPECT_EQ(out.unknownArticles, 1u);
  EXPECT_EQ(out.unusedLines, 1u);  // the end record
  EXPECT_TRUE(hasWarning(out, "Zeile 4: Artikel \"XY-1001\" nicht umnummeriert, \"XY-2001\" ist schon vergeben"));
  auto m = byNumber();
  EXPECT_EQ(m.count("XY-0999"), 1u);  // kept by default
  EXPECT_EQ(m.count("XY-3001"), 0u);
  EXPECT_EQ(m["XY-4001"].text(a::matchcode), "UMZUG");
  EXPECT_EQ(m["XY-4001"].text(a::unit), "MTR");
  // The change record has empty text fields, and these must leave the stored text alone while its
  // price of 750 becomes 7.50. The text is padded to the 25 characters of a text block: 6 letters
  // and 19 blanks.
  EXPECT_EQ(m["XY-2001"].text(a::textBlock(1, 1)), "Belegt" + std::string(19, ' '));  // flag A
  EXPECT_EQ(price("XY-2001"), 7.5);
  EXPECT_EQ(m.count("XY-5555"), 0u);
  keysInStep();
  // The option stays set for the rest of the test, so the same withdrawal record that kept XY-0999
  // before now deletes it.
  c.options.withdrawn = WithdrawnArticles::remove;
  out = datanorm(head + "B;L;XY-0999;;;\r\n");
  EXPECT_EQ(out.removed, 1u);
  EXPECT_EQ(byNumber().count("XY-0999"), 0u);
  keysInStep();
  // The freed slot is taken again by the next new article.
  DatabaseHandle db;
  openDatabase(db, base, {});
  const std::uint32_t used = usedRecordCount(db);
  closeDatabase(db);
  // Four articles were added. Renumbering moved one to a new number without adding a record, and
  // the removal took one away, which leaves three.
  EXPECT_EQ(used, 3u);
  datanorm(head + "A;N;XY-6001;Neu;;PCE;2;1;100;;;;;;;;;;;;;;0;;;;;;;\r\n");
  keysInStep();
}

// The fixed-width layout and DATANORM 4 withdraw an article with an A record of flag L, DATANORM 5
// with a B record of flag L. W-9 is never created, so each withdrawal file also holds one unknown
// article.
TEST_F(FormatTest, WithdrawnArticleInEveryVersion) {
  struct Case {
    const char* name;
    std::string create, withdraw;
  } cases[] = {
      {"fixed", dn3Article('N', "W-1", "Ware", "", '2', "St", "00000100"),
       dn3Article('L', "W-1", "", "", ' ', "", "") + dn3Article('L', "W-9", "", "", ' ', "", "")},
      {"dn4", dn4Header() + "A;N;W-1;00;Ware;;2;0;St;100;;;;\r\n",
       dn4Header() + "A;L;W-1;;;;;;;;;;;\r\n" + "A;L;W-9;;;;;;;;;;;\r\n"},
      {"dn5", "V;050;A;20261224;EUR;\r\nA;N;W-1;Ware;;St;2;1;100;;;;;;;;;;;;;;0;;;;;;;\r\n",
       "V;050;A;20261224;EUR;\r\nB;L;W-1;;;\r\nB;L;W-9;;;\r\n"},
  };
  for (const Case& k : cases) {
    // The order matters: the keep pass leaves W-1 stored, the create file of the remove pass
    // overwrites it, and the withdrawal then deletes it. Each version therefore starts without
    // W-1.
    for (WithdrawnArticles mode : {WithdrawnArticles::keep, WithdrawnArticles::remove}) {
      c.options.withdrawn = mode;
      datanorm(k.create);
      // Taken between creation and withdrawal. The withdrawal record carries blanks in its other
      // fields, and the comparison of all bytes below shows that none of them reached the stored
      // article.
      const ArticleRecord before = byNumber()["W-1"];
      ConversionOutcome out = datanorm(k.withdraw);
      EXPECT_EQ(out.withdrawn, 1u) << k.name;
      EXPECT_EQ(out.unknownArticles, 1u) << k.name;
      EXPECT_EQ(out.recordsAdded, 0u) << k.name;  // never creates
      auto m = byNumber();
      EXPECT_EQ(m.count("W-9"), 0u) << k.name;
      if (mode == WithdrawnArticles::keep) {
        EXPECT_EQ(m["W-1"].bytes, before.bytes) << k.name;  // never blanks
      } else {
        EXPECT_EQ(m.count("W-1"), 0u) << k.name;
      }
      keysInStep();
    }
  }
}

TEST_F(FormatTest, SameArticleTextInEveryCodePage) {
  // "Größe Ø5 Muffe" as short text 1.
  struct Case {
    const char* page;
    // The literals are split behind an escape where the next character, an e or a 5, would
    // otherwise be read as a further hex digit of it.
    std::string text;
  } cases[] = {{"CP850", "Gr\x94\xE1" "e \x9D" "5 Muffe"},
               {"Windows-1252", "Gr\xF6\xDF" "e \xD8" "5 Muffe"},
               {"UTF-8", "Gr\xC3\xB6\xC3\x9F" "e \xC3\x98" "5 Muffe"}};
  for (const Case& k : cases) {
    ConversionOutcome out = datanorm(dn4Header() + "A;N;M-1;00;" + k.text + ";;2;0;St;100;;;;\r\n");
    EXPECT_EQ(out.sourceEncoding, k.page);
    // The stored text is code page 437, which has ö (94) and ß (E1) but no Ø, so the Ø becomes O.
    // The text has 14 characters, and 11 blanks fill it up to 25.
    EXPECT_EQ(text("M-1", a::textBlock(1, 1)), "Gr\x94\xE1" "e O5 Muffe" + std::string(11, ' '));
    ASSERT_EQ(out.warnings.size(), 1u) << k.page;
    // The warning names the Unicode character and not the source byte, which is why one text fits
    // all three code pages.
    EXPECT_EQ(out.warnings[0], "Zeile 2, Feld Kurztext 1: Zeichen U+00D8 durch \"O\" ersetzt");
  }
  // --encoding overrides the guess.
  c.options.encoding = SourceEncoding::cp437;
  datanorm(dn4Header() + "A;N;M-1;00;" + cases[1].text + ";;2;0;St;100;;;;\r\n");
  // The Windows-1252 bytes F6 and DF, declared to be code page 437, are already in the database's
  // code page and are stored unchanged.
  EXPECT_EQ(text("M-1", a::textBlock(1, 1)).substr(0, 4), "Gr\xF6\xDF");
  // The fixed-width layout keeps code page 437 bytes as they are, positions
  // included, and reads UTF-8 by characters.
  c.options.encoding = SourceEncoding::automatic;
  ConversionOutcome out = datanorm(dn3Article('N', "M-2", "Gr\x94\xE1" "e \x9D", "", '2', "St", "00000100"));
  EXPECT_EQ(out.sourceEncoding, "CP437");
  EXPECT_EQ(text("M-2", a::textBlock(1, 1)).substr(0, 7), "Gr\x94\xE1" "e \x9D");
  std::string utf = dn3Article('N', "M-3", "Gr\xC3\xB6\xC3\x9F" "e", "", '2', "St", "00000100");
  // dn3Article() places its fields by bytes, and ö and ß take two bytes each, so unit and price
  // stand two characters too far left. Two blanks inside the columns of short text 1 bring them
  // back to positions 102 and 106.
  utf.insert(40, "  ");  // two bytes more than characters: positions count characters
  out = datanorm(utf);
  EXPECT_EQ(out.sourceEncoding, "UTF-8");
  EXPECT_EQ(text("M-3", a::unit), "St");
  EXPECT_EQ(price("M-3"), 1);
}

TEST_F(FormatTest, LineEndsAndEndOfFile) {
  const std::string lines[] = {"V;050;A;20261224;EUR;", "A;N;L-1;Eins;;St;2;1;100;;;;;;;;;;;;;;0;;;;;;;",
                               "", "A;N;L-2;Zwei;;St;2;1;200;;;;;;;;;;;;;;0;;;;;;;"};
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    // Four lines, of which the third is empty.
    std::string bytes;
    for (const std::string& l : lines) bytes += l + end;
    for (const std::string& tail : {std::string(), std::string("\x1A"), std::string("\x1A") + end + "A;N;L-3;;"}) {
      // The last line end is cut off, so the L-2 line ends at the end of the file or at the byte
      // 1A. With the third tail an article follows the 1A, and it must not be read.
      ConversionOutcome out = datanorm(bytes.substr(0, bytes.size() - end.size()) + tail);
      // The empty line counts as read, and the 1A does not make a fifth line.
      EXPECT_EQ(out.linesRead, 4u);
      // The first pass adds both articles and the later ones overwrite them, so only the sum is
      // the same in every pass.
      EXPECT_EQ(out.recordsAdded + out.recordsOverwritten, 2u);
      EXPECT_EQ(price("L-2"), 2);
      EXPECT_EQ(byNumber().count("L-3"), 0u);
    }
  }
  // A DATANORM 5 line may be long; 1,024 characters are read.
  std::string longLine = "A;N;L-4;Lang;;St;2;1;400;;;;;;;;;;;;;;0;;;;;;;" + std::string(900, ' ') + "X";
  ConversionOutcome out = datanorm(lines[0] + "\n" + longLine + "\n");
  EXPECT_EQ(price("L-4"), 4);
  EXPECT_TRUE(out.warnings.empty()) << out.warnings[0];
  // With 200 blanks more the line passes the limit. The three lines read show that its remainder
  // is skipped and not taken for a line of its own.
  out = datanorm(lines[0] + "\n" + longLine + std::string(200, ' ') + "\n" + lines[3] + "\n");
  // Message texts hold umlauts as single code page bytes: \x84 is ä, and \x81 in other tests is ü.
  EXPECT_TRUE(hasWarning(out, "Zeile 2: l\x84nger als 1.024 Zeichen"));
  EXPECT_EQ(out.linesRead, 3u);
}

TEST_F(FormatTest, HeadersFoundWhereWritersPutThem) {
  // 04EUR ending at column 116, and a file without header (decided from its records).
  std::string misplaced = Line(111).at(1, "V").at(3, "261224").at(9, "Name").s + "04EUR\r\n";
  ConversionOutcome out = datanorm(misplaced + "A;N;H-1;00;Eins;;2;0;St;100;;;;\r\n");
  EXPECT_EQ(out.sourceLayout, "DATANORM 4");
  EXPECT_EQ(price("H-1"), 1);
  EXPECT_TRUE(out.warnings.empty()) << out.warnings[0];
  // The UTF-8 byte order mark must be skipped before the record type is looked at. The literal is
  // split because the A behind \xBF would be read as a hex digit.
  out = datanorm("\xEF\xBB\xBF" "A;N;H-2;00;Zwei;;2;0;St;200;;;;\n");
  EXPECT_EQ(out.sourceLayout, "DATANORM 4");
  EXPECT_EQ(price("H-2"), 2);
  EXPECT_TRUE(hasWarning(out, "kein Kopfsatz (V)"));
  // Without a header the shape of the record decides: the price is the ninth field here and the
  // tenth in the H-2 line above.
  out = datanorm("A;N;H-3;Drei;;St;2;1;300;;;;;;;;;;;;;;0;;;;;;;\n");
  EXPECT_EQ(out.sourceLayout, "DATANORM 5");
  EXPECT_EQ(price("H-3"), 3);
}

TEST_F(FormatTest, FilesOfNoKnownLayoutAreRefusedWithNothingStored) {
  datanorm(dn4Header() + "A;N;R-1;00;Eins;;2;0;St;100;;;;\r\n");
  // Taken after one good import, so the comparison below is made against a database that has
  // something to lose.
  const std::string dat = readFile(base + ".DAT"), ix = readFile(base + ".IX");
  std::string binary = "PK\x03\x04";
  // 37 and 32 have no common factor, so the bytes run through all control values 0 to 31, CR and
  // LF among them.
  for (int i = 0; i < 600; ++i) binary.push_back(static_cast<char>(i * 37 % 32));
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"csv", "Artikelnummer;Bezeichnung;Preis\r\n1001;Kabel;14,90\r\n", "Zeile 1"},
      {"comma", "Artikelnummer,Bezeichnung,Preis\r\n1001,Kabel,14.90\r\n", "passt zu keinem"},
      {"binary", binary, "Bin\x84rdatei"},
      // A first line longer than the survey's 64 KiB: the bytes seen count.
      {"zeros without a line end", std::string(70000, '\0'), "Bin\x84rdatei"},
      {"control bytes without a line end", std::string(70000, '\x01'), "Bin\x84rdatei"},
      {"dn5 header, dn4 shape", "V;040;A;\r\nA;N;R-2;;\r\n", "unbekannter Version"},
      {"dn4 header, dn5 record", dn4Header() + "A;N;R-2;x;;St;2;1;300;;;;;;;;;;;;;;0;;;;;;;\r\n",
       "passt nicht zu DATANORM 4"},
  };
  for (const Case& k : cases) {
    ui.messages.clear();
    ui.titles.clear();
    ConversionOutcome out = datanorm(k.bytes);
    EXPECT_EQ(out.message, kDatanormSourceRefused) << k.name;
    EXPECT_EQ(ui.messages, std::vector<int>{kDatanormSourceRefused}) << k.name;
    EXPECT_NE(out.cause.find(src), std::string::npos) << out.cause;
    EXPECT_NE(out.cause.find(k.why), std::string::npos) << out.cause;
    EXPECT_TRUE(ui.titles.empty()) << k.name;  // no progress box
    EXPECT_EQ(readFile(base + ".DAT"), dat) << k.name;
    EXPECT_EQ(readFile(base + ".IX"), ix) << k.name;
    writeFile(src, k.bytes);
    // The price import must refuse the same bytes as well, under its own message number.
    EXPECT_EQ(importDatapreis(c, src, base).message, kDatapreisSourceRefused) << k.name;
  }
}

TEST_F(FormatTest, Datpreis4And5) {
  datanorm(dn4Header() + "A;N;P-1;00;Kabel;;1;2;m;1490;;;;\r\n" + "A;N;P-2;00;Dose;;2;0;St;500;;;;\r\n");
  // DATPREIS 4: units from DATANORM.001 beside it (any letter case); one
  // article twice (kinds 1 and 2), an unknown one counted.
  writeFile(dir / "datanorm.001", dn4Header() + "A;N;P-1;00;Kabel;;1;2;m;1490;;;;\r\n");
  const std::string dp = dir / "DATPREIS.001";
  // One P line holds up to three prices here, each a group of nine fields that begins with number,
  // kind and price. P-1 comes once with kind 1, which sets the price text, and once with kind 2,
  // which sets the price.
  writeFile(dp, dn4Header() + "P;A;P-1;1;2990;;;;;;;P-1;2;1990;;;;;;;P-9;2;100;;;;;;;\r\n" +
                    "P;A;P-2;2;650;;;;;;;\r\n");
  ConversionOutcome out = importDatapreis(c, dp, base);
  EXPECT_EQ(out.pricesApplied, 3u);
  EXPECT_EQ(out.unknownArticles, 1u);
  EXPECT_TRUE(hasWarning(out, "Zeile 2: Preis f\x81r unbekannten Artikel \"P-9\""));
  // datanorm.001 gives P-1 the code 2, so 2990 is 29.90 / 100 = 0.299. P-2 is not in that file,
  // and its 650 counts for one unit: 6.50.
  EXPECT_EQ(text("P-1", a::priceText), "0.299");
  EXPECT_EQ(price("P-1"), toDouble(textToReal("0.199").value));
  EXPECT_EQ(price("P-2"), 6.5);
  // Without the DATANORM file the price is taken as given, with a warning
  // (a hundredfold: the jump guard would hold it back, tested on its own).
  c.options.priceJumps = PriceJumps::apply;
  std::filesystem::remove(dir / "datanorm.001");
  out = importDatapreis(c, dp, base);
  EXPECT_EQ(text("P-1", a::priceText), "29.90");
  EXPECT_TRUE(hasWarning(out, "keine DATANORM-Datei"));
  // --datanorm names it.
  writeFile(dir / "units.txt", dn4Header() + "A;N;P-1;00;Kabel;;1;3;m;1490;;;;\r\n");
  c.options.datanormFile = dir / "units.txt";
  importDatapreis(c, dp, base);
  // The named file gives code 3, so the same 2990 is now 29.90 / 1000 = 0.0299.
  EXPECT_EQ(text("P-1", a::priceText), "0.0299");
  // A --datanorm file that is not there refuses the run before it stores anything.
  c.options.datanormFile = dir / "fehlt.001";
  out = importDatapreis(c, dp, base);
  EXPECT_EQ(out.message, kDatanormSourceMissing);
  EXPECT_EQ(out.cause, "Datei nicht gefunden: " + (dir / "fehlt.001")) << out.cause;
  EXPECT_EQ(out.pricesApplied, 0u);
  EXPECT_EQ(text("P-1", a::priceText), "0.0299");
  // Back to a file that exists, or the next import would be refused as well.
  c.options.datanormFile = dir / "units.txt";
  // DATPREIS 5: one article per line with its own unit, with or without a flag.
  writeFile(dp, "V;050;P;20261224;EUR;\r\nP;P-1;1;100;4990;R12;;;;;;;\r\nP;A;P-2;2;10;300;;;;;;;;\r\n");
  // The quantity stands in the line itself: 4990 for 100 is 49.90 / 100 = 0.499, and 300 for 10 is
  // 3.00 / 10 = 0.30. The first line has no flag before the number, the second has an A there,
  // which moves its fields by one.
  out = importDatapreis(c, dp, base);
  EXPECT_EQ(out.pricesApplied, 2u);
  EXPECT_EQ(text("P-1", a::priceText), "0.499");
  EXPECT_EQ(price("P-2"), toDouble(textToReal("0.30").value));
  keysInStep();
}

TEST_F(FormatTest, FixedWidthDeletionNeverMakesAnEmptyArticle) {
  datanorm(dn3Article('N', "D-1", "Ware", "", '2', "St", "00000100"));
  const ArticleRecord before = byNumber()["D-1"];
  ConversionOutcome out = datanorm(dn3Article('L', "D-1", "", "", ' ', "", "") +
                                   dn3Article('L', "D-2", "", "", ' ', "", ""));
  EXPECT_EQ(byNumber()["D-1"].bytes, before.bytes);
  EXPECT_EQ(byNumber().count("D-2"), 0u);
  EXPECT_EQ(out.withdrawn, 1u);
  EXPECT_EQ(out.unknownArticles, 1u);
}

TEST_F(FormatTest, UniElektroUnitAsRead) {
  Line l(80);
  l.at(1, "\"A").at(3, "U1").at(9, "Text").at(40, "000000100");
  // The second line stops right behind the unit: type in columns 1-2, number in 3-8, text in 9-38
  // and the m in column 39. It has no price and ends with a bare LF.
  writeFile(src, l.crlf() + "\"A" + "U2    " + std::string(30, 't') + "m\n");
  ui.choices = {'A'};
  ConversionOutcome out = importUniElektro(c, src, base);
  EXPECT_EQ(text("U1", a::unit), " ");  // a blank unit stays one blank
  EXPECT_EQ(text("U2", a::unit), "m");  // and the LF ends the second line
  EXPECT_EQ(out.linesRead, 2u);
}

TEST_F(FormatTest, UniElektroRefusesABinaryFileAndAReadErrorEndsTheSurvey) {
  std::string binary = "\x7f" "ELF";
  binary.append(200, '\0');
  writeFile(src, binary);
  ui.choices = {'A'};
  ConversionOutcome out = importUniElektro(c, src, base);
  EXPECT_EQ(out.message, kUniElektroSourceRefused);
  EXPECT_TRUE(ui.askedVariants.empty());  // refused before the question
  // A read error while the file is surveyed ends the import before the
  // database is opened.
  writeFile(src, dn4Header() + "A;N;E-1;00;Eins;;2;0;St;100;;;;\r\n");
  FaultHostFileSystem faults(posixHostFileSystem());
  faults.failOn(HostOp::read, src, kHostHardwareFailure, 1);
  setHostFileSystem(&faults);
  out = importDatanorm(c, src, base);
  // faults is a local object, so the global pointer to it must be reset before the test body ends.
  setHostFileSystem(nullptr);
  EXPECT_EQ(out.ioError, kHostHardwareFailure);
  EXPECT_TRUE(ui.titles.empty());
  EXPECT_TRUE(byNumber().empty());
}

// Text files that are no UNI-Elektro file are refused before the question;
// a file with one article line among other kinds still goes in.
TEST_F(FormatTest, UniElektroRefusesFilesOfAnotherLayout) {
  Line article(80);
  article.at(1, "\"A").at(3, "U1").at(9, "Kabel").at(39, "m").at(40, "000001490");
  writeFile(src, article.crlf());
  ui.choices = {'A'};
  // An import that works comes first: it shows that this article line is accepted and fills the
  // database that the refused files must leave as it is.
  ASSERT_EQ(importUniElektro(c, src, base).message, 0);
  const std::string dat = readFile(base + ".DAT"), ix = readFile(base + ".IX");
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"csv", "Artikelnummer;Bezeichnung;Preis\r\n1001;Kabel;14,90\r\n", "(\"A am Anfang)"},
      {"quoted csv", "\"Artikel\";\"Preis\"\r\n\"A-1\";\"14,90\"\r\n", "festen UNI-Elektro-Spalten"},
      {"quoted, comma", "\"Artikel\",\"Preis\"\r\n", "festen UNI-Elektro-Spalten"},
      {"letters at the prices",
       "\"Artikelnummer Bezeichnung                      Einheit Preis Rabatt\r\n",
       "festen UNI-Elektro-Spalten"},
      {"dn4", dn4Header() + "A;N;R-1;00;Eins;;2;0;St;100;;;;\r\n", "(\"A am Anfang)"},
  };
  for (const Case& k : cases) {
    ui.messages.clear();
    ui.askedVariants.clear();
    writeFile(src, k.bytes);
    ConversionOutcome out = importUniElektro(c, src, base);
    EXPECT_EQ(out.message, kUniElektroSourceRefused) << k.name;
    EXPECT_EQ(ui.messages, std::vector<int>{kUniElektroSourceRefused}) << k.name;
    EXPECT_NE(out.cause.find(src), std::string::npos) << out.cause;
    EXPECT_NE(out.cause.find(k.why), std::string::npos) << k.name << ": " << out.cause;
    EXPECT_TRUE(ui.askedVariants.empty()) << k.name;
    EXPECT_EQ(readFile(base + ".DAT"), dat) << k.name;
    EXPECT_EQ(readFile(base + ".IX"), ix) << k.name;
  }
  // Headers of other kinds, a bare article line, a UTF-8 text that moves the
  // prices' bytes: all UNI-Elektro.
  Line header(80);
  header.at(1, "\"V").at(3, "Lieferant GmbH  Preise 2026");
  Line utf8(80);
  // The Ø takes two bytes, so in a file laid out by characters the price digits begin at byte 41
  // instead of 40.
  utf8.at(1, "\"A").at(3, "U3").at(9, "Rohr \xC3\x98 80 mm").at(39, "m").at(41, "000000100");
  for (const std::string& bytes : {header.crlf() + header.crlf() + article.crlf(),
                                   std::string("\"A\r\n"), utf8.crlf()}) {
    ui.messages.clear();
    ui.choices = {'A'};
    writeFile(src, bytes);
    EXPECT_EQ(importUniElektro(c, src, base).message, 0) << bytes;
    EXPECT_TRUE(ui.messages.empty()) << bytes;
  }
}

// A dry run writes nothing, so a journal left by a stopped run, which a
// writing run replays first, refuses it and says why.
TEST_F(FormatTest, ADryRunIsRefusedByAJournalToReplay) {
  datanorm(dn4Header() + "A;N;J-1;00;Eins;;2;0;St;100;;;;\r\n");
  const std::string dat = readFile(base + ".DAT"), ix = readFile(base + ".IX");
  const std::string journal = test::journalToReplay(dat);
  writeFile(base + ".DIA", journal);
  c.options.mode = RunMode::dryRun;
  ConversionOutcome out = datanorm(dn4Header() + "A;N;J-2;00;Zwei;;2;0;St;200;;;;\r\n");
  EXPECT_NE(out.message, 0);
  EXPECT_NE(out.cause.find("Journal eines abgebrochenen Laufs"), std::string::npos) << out.cause;
  EXPECT_EQ(readFile(base + ".DAT"), dat);
  EXPECT_EQ(readFile(base + ".IX"), ix);
  // The journal must survive the refusal, because the next writing run still needs it to repair
  // the database.
  EXPECT_EQ(readFile(base + ".DIA"), journal);
}

struct ExchangeTest : test::DatabaseTest<ArticleRecord> {};

TEST_F(ExchangeTest, LineFeedsOnlyAreRefusedUnlessAsked) {
  Line l(0);
  l.at(1, "E1");
  const std::string lf = l.s + "\n" + Line(0).at(1, "E2").s + "\n";
  writeFile(src, lf);
  ui.choices = {'A'};
  ConversionOutcome out = importArticles(c, src, base);
  EXPECT_EQ(out.message, kArticleSourceLineEnds);
  EXPECT_NE(out.cause.find("nur mit LF"), std::string::npos);
  EXPECT_TRUE(ui.askedVariants.empty());
  EXPECT_TRUE(byNumber().empty());
  c.options.lfLines = true;
  // The refused import ended before the question, and this run does ask it, so an answer is set
  // again.
  ui.choices = {'A'};
  out = importArticles(c, src, base);
  EXPECT_EQ(out.linesRead, 2u);
  EXPECT_EQ(byNumber().count("E2"), 1u);
  // One CR anywhere: the file is read by the CR rule, as it always was.
  c.options.lfLines = false;
  writeFile(src, lf + "\r\n");
  ui.choices = {'A'};
  out = importArticles(c, src, base);
  EXPECT_EQ(out.message, 0);
  // By the CR rule an LF ends no line, so E1, E2 and both their LFs are one line up to the single
  // CR.
  EXPECT_EQ(out.linesRead, 1u);
}

// The ";" split as plainly as it can be said, against the split eight bytes
// at a time: fields at every offset of a word, blanks to trim, empty fields,
// bytes that differ from ";" in one bit, and more fields than are kept.
TEST(SplitFields, SplitsAsAPlainSplit) {
  // The reference split. Once one field less than the limit has been cut, further ";" stay in the
  // text, so the last field holds the whole rest of the line. An empty line gives one empty field.
  const auto plain = [](std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != ';' || fields.size() + 1 == SplitLine::kMaxFields) continue;
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
    fields.push_back(line.substr(start));
    for (std::string_view& f : fields) {
      while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
      while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    }
    return fields;
  };
  // The fixed seed makes each run test the same lines, so a failure can be repeated.
  std::mt19937 rng(59);
  // ";" is 3B and stands twice to come up more often. 3A, 1B, 7B and BB each differ from it in one
  // bit; 3A matters most, since a word-wide search for a byte can take such a neighbour of a real
  // match for another match.
  const char pieces[] = {';', ';', ' ', 'a', '\x3A', '\x1B', '\xBB', '\0', '\x7B'};
  for (int round = 0; round < 2000; ++round) {
    // The length is drawn from 0 to 39 in the first thousand rounds and from 0 to 159 after that,
    // so lines shorter than one word and the empty line occur too.
    std::string line(rng() % (round < 1000 ? 40 : 160), ' ');
    for (char& ch : line) ch = pieces[rng() % sizeof pieces];
    SplitLine split;
    splitFields(line, split);
    const std::vector<std::string_view> expected = plain(line);
    ASSERT_EQ(split.count, expected.size()) << line;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(split.field[i], expected[i]) << "field " << i << " of " << line;
      // A field must be a view into the line itself; equal text at another address would pass the
      // comparison above. Empty fields are exempt, because it does not matter where an empty view
      // points.
      EXPECT_TRUE(split.field[i].empty() || split.field[i].data() == expected[i].data()) << line;
    }
  }
}

}  // namespace
}  // namespace wolbrin
