// What supplier prices mean and what the imports keep of a delivery: net
// prices from discounts, the price-jump guard, long texts, units, withdrawn
// articles and counts per article. Expected values are worked out by hand
// from the formulas in discounts.h and price_guard.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "convert/discounts.h"
#include "convert/price_guard.h"
#include "convert/records.h"
#include "convert/supplier_layouts.h"
#include "convert/warning_log.h"
#include "encoding/numbers.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::readFile;
using test::writeFile;

namespace a = article;

std::string dn4Header() { return Line(128).at(1, "V").at(3, "261224").at(9, "Lieferant").at(124, "04EUR").crlf(); }

struct PriceTest : test::DatabaseTest<ArticleRecord> {
  void keysInStep() { test::expectKeysInStep<ArticleRecord>(base, articleKeyFields); }
  ConversionOutcome datanorm(const std::string& bytes) {
    writeFile(src, bytes);
    return importDatanorm(c, src, base);
  }
  ConversionOutcome datapreis(const std::string& bytes) {
    writeFile(dir / "DATPREIS.001", bytes);
    return importDatapreis(c, dir / "DATPREIS.001", base);
  }
  std::string text(const std::string& number, TextField f) {
    return std::string(byNumber()[number].text(f));
  }
  double price(const std::string& number) { return toDouble(byNumber()[number].real(a::price)); }
  static double real(const char* t) { return toDouble(textToReal(t).value); }
  bool hasWarning(const ConversionOutcome& out, const std::string& part) {
    for (const std::string& w : out.warnings)
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
};

std::string padded(std::string t, std::size_t n) {
  t.resize(n, ' ');
  return t;
}

// --- net prices

TEST(NetPrice, HandComputedCases) {
  struct Case {
    const char* name;
    std::uint64_t listCents;
    std::vector<Discount> steps;
    std::uint64_t netCents;
  } cases[] = {
      // 1490 * 0.65 = 968.5: half a cent rounds up.
      {"35 %", 1490, {{'1', 3500}}, 969},
      // 10000 * 0.80 * 0.900 * 1.05 = 7560 exactly; rounded only at the end.
      {"percent, multiplier, surcharge", 10000, {{'1', 2000}, {'2', 900}, {'3', 500}}, 7560},
      // 999 * 0.333 = 332.667
      {"multiplier", 999, {{'2', 333}}, 333},
      // 1 * 0.5 = 0.5: up to 1
      {"half a cent", 1, {{'1', 5000}}, 1},
      // 1234 * 1.125 = 1388.25
      {"surcharge", 1234, {{'3', 1250}}, 1388},
      {"100 %", 5000, {{'1', 10000}}, 0},
      {"none", 4711, {}, 4711},
  };
  for (const Case& k : cases) {
    std::uint64_t net = 0;
    ASSERT_TRUE(netPrice(k.listCents * 1000, k.steps, net)) << k.name;
    EXPECT_EQ(net, k.netCents * 1000) << k.name;
  }
  std::uint64_t net = 0;
  EXPECT_FALSE(netPrice(100000, std::vector<Discount>{{'1', 10001}}, net));
  EXPECT_FALSE(netPrice(100000, std::vector<Discount>{{'4', 100}}, net));
}

TEST(NetPrice, DiscountValuesHaveTheirImpliedDecimals) {
  struct Case {
    char kind;
    const char* text;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {'1', "5500", true, 5500}, {'1', "55,5", true, 5550}, {'3', "2.25", true, 225},
      {'2', "850", true, 850},   {'2', "0,85", true, 850},  {'2', "1.2345", true, 1234},
      {'1', "", false, 0},       {'1', "5%", false, 0},     {'0', "R12", false, 0},
  };
  for (const Case& k : cases) {
    Discount d;
    EXPECT_EQ(readDiscount(k.kind, k.text, d), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(d.value, k.value) << k.text;
    }
  }
}

// A DATANORM 4 delivery: a T block before its A record and one after it, a
// list price per 100 with a discount group found in DATANORM.RAB beside the
// file, a group the discount file lacks, and a B record for an article the
// same file created.
TEST_F(PriceTest, Datanorm4DeliveryWithDiscountGroupsAndLongTexts) {
  writeFile(dir / "datanorm.rab", "R;;R12;1;3500;Kabel;\r\nR;;R20;2;850;Dosen;\r\n");
  ConversionOutcome out = datanorm(
      dn4Header() + "T;N;LT1;;01;;Kabel fuer feste Verlegung;02;;in trockenen Raeumen;\r\n" +
      "A;N;K-1;10;Kabel NYM-J 3x1,5;Ring 100 m;1;2;Stck;8570;R12;03;LT1;\r\n" +
      "B;N;K-1;NYMJ3X15;;;0;0;0;;;;;;;;\r\n" +
      "A;N;K-2;10;Dose;;1;0;St;250;R99;03;LT2;\r\n" +
      "T;N;LT2;;01;;Aufputz-Abzweigdose;02;;grau IP54;\r\n");
  EXPECT_TRUE(out.warnings.empty()) << out.warnings[0];
  EXPECT_EQ(out.articlesNew, 2u);
  EXPECT_EQ(out.articlesChanged, 0u);  // B and the late long text reach articles of this run
  EXPECT_EQ(out.netPrices, 1u);
  EXPECT_EQ(out.groupsWithoutDiscount, 1u);  // R99
  EXPECT_EQ(out.longTexts, 2u);
  EXPECT_EQ(out.unusedLines, 0u);
  // 85.70 per 100: list 0.857 per piece; net 8570 * 0.65 = 5570.5 -> 5571 cents per 100.
  EXPECT_EQ(text("K-1", a::priceText), "0.857");
  EXPECT_EQ(price("K-1"), real("0.5571"));
  EXPECT_EQ(text("K-1", a::unit), "Stk");
  EXPECT_EQ(text("K-1", a::matchcode), "NYMJ3X15");
  // "Kabel fuer feste Verlegung in trockenen Raeumen": 47 characters, one line of 25 + 22.
  EXPECT_EQ(text("K-1", a::textBlock(1, 3)), "Kabel fuer feste Verlegun");
  EXPECT_EQ(text("K-1", a::textBlock(2, 3)), "g in trockenen Raeumen");
  EXPECT_EQ(text("K-1", a::textBlock(3, 3)), "");
  EXPECT_EQ(text("K-1", a::textBlock(1, 4)), "");
  // The short texts stay where they were.
  EXPECT_EQ(text("K-1", a::textBlock(1, 1)), padded("Kabel NYM-J 3x1,5", 25));
  // R99 is not in the discount file: the net price stays as stored (0, new).
  EXPECT_EQ(text("K-2", a::priceText), "2.50");
  EXPECT_EQ(price("K-2"), 0);
  EXPECT_EQ(text("K-2", a::textBlock(1, 3)), "Aufputz-Abzweigdose grau ");
  EXPECT_EQ(text("K-2", a::textBlock(2, 3)), "IP54");
  keysInStep();

  // Again as a change of existing articles: counted as changed, once each.
  out = datanorm(dn4Header() + "A;A;K-1;10;;;1;2;;8990;R12;;;\r\n" +
                 "B;A;K-1;NYMJ-3X1,5;;;;;;;;;;;;;\r\n" + "A;A;K-2;10;;;;;;;;;;\r\n");
  EXPECT_EQ(out.articlesNew, 0u);
  EXPECT_EQ(out.articlesChanged, 1u);  // K-2's record carries nothing new
  EXPECT_EQ(out.recordsOverwritten, 3u);
  EXPECT_EQ(out.pricesApplied, 2u);  // list and net price of K-1
  // 8990 * 0.65 = 5843.5 -> 5844 cents per 100.
  EXPECT_EQ(price("K-1"), real("0.5844"));
  EXPECT_EQ(text("K-1", a::textBlock(1, 3)), "Kabel fuer feste Verlegun");  // no T: kept
  keysInStep();
}

TEST_F(PriceTest, WithoutADiscountFileTheNetPriceStays) {
  datanorm(dn4Header() + "A;N;G-1;00;Ware;;2;0;St;700;;;;\r\n");
  ConversionOutcome out = datanorm(dn4Header() + "A;A;G-1;00;;;1;0;;1000;R12;;;\r\n" +
                                   "A;N;G-2;00;Ware;;1;0;St;1000;R12;;;\r\n" +
                                   "A;N;G-3;00;Ware;;1;0;St;1000;R13;;;\r\n");
  EXPECT_EQ(price("G-1"), 7);
  EXPECT_EQ(text("G-1", a::priceText), "10.00");
  EXPECT_EQ(out.groupsWithoutDiscount, 2u);  // R12 and R13, each once
  EXPECT_EQ(out.netPrices, 0u);
  // --discounts names the file; one that is not there refuses the run.
  writeFile(dir / "rabatt.txt", "R;R12;1;1000;;\r\n");  // DATANORM 5 form
  c.options.discountFile = dir / "rabatt.txt";
  out = datanorm(dn4Header() + "A;A;G-1;00;;;1;0;;1000;R12;;;\r\n");
  EXPECT_EQ(price("G-1"), 9);
  c.options.discountFile = dir / "fehlt.rab";
  out = datanorm(dn4Header() + "A;A;G-1;00;;;1;0;;2000;R12;;;\r\n");
  EXPECT_EQ(out.message, kDatanormSourceMissing);
  EXPECT_EQ(text("G-1", a::priceText), "10.00");
}

// DATPREIS 4 blocks with discount kinds 0 to 3, units from the DATANORM
// file beside it.
TEST_F(PriceTest, Datpreis4DiscountKinds) {
  const std::string articles = dn4Header() + "A;N;P-1;00;Kabel;;1;2;m;9000;;;;\r\n" +
                               "A;N;P-2;00;Dose;;1;0;St;1900;;;;\r\n" +
                               "A;N;P-3;00;Schalter;;1;0;St;900;;;;\r\n" +
                               "A;N;P-4;00;Rahmen;;1;0;St;4800;;;;\r\n" +
                               "A;N;P-5;00;Binder;;1;2;St;1400;;;;\r\n";
  datanorm(articles);
  writeFile(dir / "DATANORM.001", articles);
  writeFile(dir / "DATANORM.RAB", "R;;R12;1;3500;;\r\n");
  ConversionOutcome out = datapreis(
      dn4Header() + "P;A;P-1;1;10000;1;2000;2;900;3;500;P-2;1;2000;0;R12;;;;;P-3;1;1000;0;;;;;;\r\n" +
      "P;A;P-4;1;5000;1;3000;;;;;P-4;2;3333;;;;;;;P-5;1;1490;1;3500;;;;;\r\n");
  EXPECT_TRUE(out.warnings.empty()) << out.warnings[0];
  // P-1: 100.00 per 100 -> 1.00; net 10000 * 0.8 * 0.9 * 1.05 = 7560 -> 0.756.
  EXPECT_EQ(text("P-1", a::priceText), "1.00");
  EXPECT_EQ(price("P-1"), real("0.756"));
  // P-2: group R12 by kind 0: 2000 * 0.65 = 1300 -> 13.00.
  EXPECT_EQ(text("P-2", a::priceText), "20.00");
  EXPECT_EQ(price("P-2"), 13);
  // P-3: kind 0 without a group: the list price only.
  EXPECT_EQ(text("P-3", a::priceText), "10.00");
  EXPECT_EQ(price("P-3"), 0);
  // P-4: the line's own net price wins over 5000 * 0.7.
  EXPECT_EQ(text("P-4", a::priceText), "50.00");
  EXPECT_EQ(price("P-4"), real("33.33"));
  // P-5: 14.90 per 100, 35 %: 968.5 -> 969 cents per 100 -> 0.0969.
  EXPECT_EQ(text("P-5", a::priceText), "0.149");
  EXPECT_EQ(price("P-5"), real("0.0969"));
  EXPECT_EQ(out.netPrices, 3u);
  EXPECT_EQ(out.pricesApplied, 9u);
  EXPECT_EQ(out.articlesChanged, 5u);
  EXPECT_EQ(out.recordsOverwritten, 6u);  // per block
  keysInStep();
}

// A DN4 DATPREIS price whose unit nobody knows is named, article by article.
TEST_F(PriceTest, UnknownPriceUnitsAreNamed) {
  datanorm(dn4Header() + "A;N;U-1;00;Kabel;;1;0;m;100;;;;\r\n" + "A;N;U-2;00;Dose;;1;0;St;100;;;;\r\n");
  ConversionOutcome out = datapreis(dn4Header() + "P;A;U-1;1;120;;;;;;;U-2;1;130;;;;;;;\r\n");
  EXPECT_TRUE(hasWarning(out, "Zeile 2: Artikel \"U-1\": Preiseinheit unbekannt (keine DATANORM-Datei), Preis je 1 angenommen"));
  EXPECT_TRUE(hasWarning(out, "Zeile 2: Artikel \"U-2\": Preiseinheit unbekannt (keine DATANORM-Datei)"));
  writeFile(dir / "DATANORM.001", dn4Header() + "A;N;U-1;00;Kabel;;1;0;m;100;;;;\r\n");
  out = datapreis(dn4Header() + "P;A;U-1;1;120;;;;;;;U-2;1;130;;;;;;;\r\n");
  EXPECT_FALSE(hasWarning(out, "\"U-1\": Preiseinheit"));
  EXPECT_TRUE(hasWarning(out, "Zeile 2: Artikel \"U-2\": Preiseinheit unbekannt (nicht in der DATANORM-Datei)"));
  EXPECT_EQ(text("U-2", a::priceText), "1.30");
}

// --- the price-jump guard

TEST(PriceJump, FactorsWithinFifteenPercent) {
  struct Case {
    double now, before;
    int factor;
  } cases[] = {
      {857, 8.57, 100}, {8.57, 857, -100}, {10, 1, 10},    {8.6, 1, 10},   {8.4, 1, 0},
      {11.5, 1, 10},    {11.6, 1, 0},      {0.1, 1, -10},  {0.0869, 1, -10}, {0.0849, 1, 0},
      {1000, 1, 1000},  {1140, 1, 1000},   {2, 1, 0},      {50, 1, 0},     {0, 5, 0},
      {5, 0, 0},        {1, 1, 0},         {0.00087, 1, -1000},
  };
  for (const Case& k : cases)
    EXPECT_EQ(priceJumpFactor(k.now, k.before), k.factor) << k.now << " / " << k.before;
}

TEST_F(PriceTest, AJumpByAHundredIsHeldBack) {
  datanorm(dn4Header() + "A;N;J-1;00;Kabel;;1;0;m;857;;;;\r\n" +
           "A;N;J-2;00;Dose;;2;0;St;1200;;;;\r\n");
  // No DATANORM file: 857.00 per 100 m is taken as the price of one metre.
  ConversionOutcome out = datapreis(dn4Header() + "P;A;J-1;1;85700;;;;;;;J-2;2;1300;;;;;;;\r\n");
  EXPECT_EQ(text("J-1", a::priceText), "8.57");
  EXPECT_EQ(price("J-2"), 13);
  EXPECT_EQ(out.pricesHeld, 1u);
  EXPECT_EQ(out.pricesApplied, 1u);
  EXPECT_TRUE(hasWarning(out, "Zeile 2: Artikel J-1: Listenpreis 857.00 statt 8.57 - Faktor 100, Preiseinheit?"));
  // A net price jump of a DATANORM change, and one against the other kind:
  // J-1 has no net price, so its list price is the reference.
  out = datanorm(dn4Header() + "A;A;J-2;00;;;2;0;;12;;;;\r\n" + "A;A;J-1;00;;;2;0;;8600;;;;\r\n");
  EXPECT_EQ(price("J-2"), 13);
  EXPECT_EQ(price("J-1"), 0);
  EXPECT_EQ(out.pricesHeld, 2u);
  EXPECT_TRUE(hasWarning(out, "Zeile 2: Artikel J-2: Preis 0.12 statt 13.00 - Faktor 1/100, Preiseinheit?"));
  EXPECT_TRUE(hasWarning(out, "Zeile 3: Artikel J-1: Preis 86.00 statt 8.57 - Faktor 10, Preiseinheit?"));
  // --price-jumps apply takes them.
  c.options.priceJumps = PriceJumps::apply;
  out = datapreis(dn4Header() + "P;A;J-1;1;85700;;;;;;;\r\n");
  EXPECT_EQ(out.pricesHeld, 0u);
  EXPECT_EQ(text("J-1", a::priceText), "857.00");
}

TEST_F(PriceTest, TheAsciiArticleImportHoldsJumpsToo) {
  auto line = [](const char* number, const char* price, const char* list) {
    return Line(2341).at(1, number).num(455, price).at(474, list).crlf();
  };
  ui.choices = {'A'};
  importArticles(c, (writeFile(src, line("A1", "1.00", "2.00") + line("A2", "5.00", "")), src), base);
  ui.choices = {'A'};
  ConversionOutcome out =
      importArticles(c, (writeFile(src, line("A1", "10.00", "2.50") + line("A2", "0.05", "")), src), base);
  EXPECT_EQ(price("A1"), 1);
  EXPECT_EQ(text("A1", a::priceText), "2.50");
  EXPECT_EQ(price("A2"), 5);
  EXPECT_EQ(out.pricesHeld, 2u);
  EXPECT_TRUE(hasWarning(out, "Zeile 2: Artikel A2: Preis 0.05 statt 5.00 - Faktor 1/100"));
  keysInStep();
}

TEST_F(PriceTest, ADryRunShowsBothPriceKinds) {
  datanorm(dn4Header() + "A;N;D-1;00;Ware;;1;0;St;100;;;;\r\n" + "A;N;D-2;00;Ware;;2;0;St;300;;;;\r\n");
  const std::string dat = readFile(base + ".DAT");
  c.options.mode = RunMode::dryRun;
  ConversionOutcome out = datapreis("V;050;P;20261224;EUR;\r\nP;D-1;1;1;150;;;;;;;;\r\nP;D-2;2;1;3000;;;;;;;;\r\n");
  EXPECT_TRUE(hasWarning(out, "Probelauf: Artikel \"D-1\": Preis (Liste) 1.00 -> 1.50"));
  EXPECT_TRUE(hasWarning(out, "Zeile 3: Artikel D-2: Preis 30.00 statt 3.00 - Faktor 10"));
  EXPECT_EQ(readFile(base + ".DAT"), dat);
}

// --- long texts

TEST_F(PriceTest, LongTextsWrapCutAndStay) {
  const std::string words = "wort wort wort wort wort wort wort wort";  // 8 words, 39 characters
  std::string block;
  for (int i = 0; i < 8; ++i) block += "T;N;LT9;;01;;" + words + ";02;;" + words + ";\r\n";
  ConversionOutcome out = datanorm(dn4Header() + "A;N;W-1;40;Ware;;2;0;St;100;;;LT9;\r\n" + block);
  // 128 words of 4: 15 to a line of 75, three lines, then cut.
  const std::string line = "wort wort wort wort wort wort wort wort wort wort wort wort wort wort wort";
  for (int l = 3; l <= 5; ++l) {
    EXPECT_EQ(text("W-1", a::textBlock(1, l)), line.substr(0, 25)) << l;
    EXPECT_EQ(text("W-1", a::textBlock(2, l)), line.substr(25, 25)) << l;
    EXPECT_EQ(text("W-1", a::textBlock(3, l)), line.substr(50)) << l;
  }
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_EQ(out.warnings[0], "Zeile 2: Artikel \"W-1\": Langtext l\x84nger als 3 Zeilen, der Rest ist abgeschnitten");
  // Flag A without a long text keeps lines 3 to 5; a new one replaces them.
  datanorm(dn4Header() + "A;A;W-1;00;Neu;;;;;;;;;\r\n");
  EXPECT_EQ(text("W-1", a::textBlock(1, 5)), line.substr(0, 25));
  datanorm(dn4Header() + "A;A;W-1;00;;;;;;;;;LT1;\r\n" + "T;N;LT1;;01;;Kurz;;;;\r\n");
  EXPECT_EQ(text("W-1", a::textBlock(1, 3)), "Kurz");
  EXPECT_EQ(text("W-1", a::textBlock(1, 4)), "");
  // --long-texts none: lines 3 to 5 stay, even for a whole article (flag N).
  c.options.longTexts = LongTexts::none;
  out = datanorm(dn4Header() + "A;N;W-1;00;Ganz;;2;0;St;100;;;LT2;\r\n" + "T;N;LT2;;01;;Anders;;;;\r\n");
  EXPECT_EQ(text("W-1", a::textBlock(1, 3)), "Kurz");
  EXPECT_EQ(text("W-1", a::textBlock(1, 1)), padded("Ganz", 25));
  EXPECT_EQ(out.unusedLines, 1u);
  keysInStep();
}

TEST_F(PriceTest, Datanorm5LongTextsAfterTheirArticles) {
  ConversionOutcome out = datanorm(
      "V;050;A;20261224;EUR;\r\n"
      "A;N;L-1;Rohr;;MTR;2;1;500;;;;;;;;;;;;;;1;TX1;;;;;;\r\n"
      "A;N;L-2;Muffe;;PCE;2;1;100;;;;;;;;;;;;;;1;TX1;;;;;;\r\n"
      "T;N;TX1;1;01;Kupferrohr hart;\r\nT;N;TX1;1;02;in Stangen;\r\n"
      "T;N;TX3;1;01;niemand;\r\nE;7;;\r\n");
  EXPECT_EQ(text("L-1", a::textBlock(1, 3)), "Kupferrohr hart in Stange");
  EXPECT_EQ(text("L-1", a::textBlock(2, 3)), "n");
  EXPECT_EQ(text("L-2", a::textBlock(1, 3)), "Kupferrohr hart in Stange");
  EXPECT_EQ(out.longTexts, 2u);
  EXPECT_EQ(out.unusedLines, 2u);  // TX3, which no article names, and the end record
}

// DATANORM 4 D records: the free-text lines of an article whose text flag
// names dimension texts (2, 3, 5, 6; with a long text the long text wins).
TEST_F(PriceTest, DimensionTextsWhereTheTextFlagAsks) {
  ConversionOutcome out = datanorm(
      dn4Header() + "A;N;M-1;20;Rohr;;2;0;m;100;;;;\r\n" +
      "D;N;M-1;01;F;;Breite 20 mm;02;F;;Hoehe 10 mm;\r\n" +
      "D;N;M-1;03;T;BLOCK1;;04;F;;Wand 1 mm;\r\n" +
      "A;N;M-2;00;Rohr;;2;0;m;100;;;;\r\n" + "D;N;M-2;01;F;;Breite 30 mm;;;;;\r\n" +
      "A;N;M-3;30;Rohr;;2;0;m;100;;;LT3;\r\n" + "T;N;LT3;;01;;Langtext;;;;\r\n" +
      "D;N;M-3;01;F;;Breite 40 mm;;;;;\r\n");
  // "Breite 20 mm Hoehe 10 mm Wand 1 mm": the 25th character is the blank.
  EXPECT_EQ(text("M-1", a::textBlock(1, 3)), "Breite 20 mm Hoehe 10 mm ");
  EXPECT_EQ(text("M-1", a::textBlock(2, 3)), "Wand 1 mm");
  EXPECT_EQ(text("M-2", a::textBlock(1, 3)), "");  // text flag 0: no dimension text
  EXPECT_EQ(text("M-3", a::textBlock(1, 3)), "Langtext");
  EXPECT_EQ(out.longTexts, 2u);
  EXPECT_EQ(out.unusedLines, 2u);  // the D records of M-2 and M-3
}

// An article removed before its text comes gets none, and its free slot is
// left alone (the next new article takes it).
TEST_F(PriceTest, ALongTextForARemovedArticleIsDropped) {
  c.options.withdrawn = WithdrawnArticles::remove;
  datanorm(dn4Header() + "A;N;Z-1;00;Ware;;2;0;St;100;;;LT1;\r\n" + "A;L;Z-1;;;;;;;;;;;\r\n" +
           "T;N;LT1;;01;;Text;;;;\r\n" + "A;N;Z-2;00;Neu;;2;0;St;100;;;;\r\n");
  auto m = byNumber();
  EXPECT_EQ(m.count("Z-1"), 0u);
  EXPECT_EQ(m["Z-2"].text(a::textBlock(1, 3)), "");
  keysInStep();
}

// Held texts stay within a 32nd of the budget: the oldest go first.
TEST_F(PriceTest, LongTextsBeyondTheBudgetGoOldestFirst) {
  c.options.memoryBudget = 32 * 1000;
  std::string bytes = dn4Header();
  for (int k = 0; k < 10; ++k)
    bytes += "T;N;K" + std::to_string(k) + ";;01;;Text Nummer " + std::to_string(k) + ";;;;\r\n";
  bytes += "A;N;B-0;00;x;;2;0;St;100;;;K0;\r\nA;N;B-9;00;x;;2;0;St;100;;;K9;\r\n";
  ConversionOutcome out = datanorm(bytes);
  EXPECT_EQ(text("B-0", a::textBlock(1, 3)), "");
  EXPECT_EQ(text("B-9", a::textBlock(1, 3)), "Text Nummer 9");
  EXPECT_TRUE(hasWarning(out, "Langtexte \x81" "ber dem Speicherrahmen (--memory) verworfen")) << out.warnings.size();
  EXPECT_GT(out.unusedLines, 0u);
}

// --- units, withdrawn articles, files of the wrong kind

TEST_F(PriceTest, LongUnitsByTheTable) {
  ConversionOutcome out = datanorm(
      dn4Header() + "A;N;E-1;00;x;;2;0;Stck;100;;;;\r\n" + "A;N;E-2;00;x;;2;0;STCK;100;;;;\r\n" +
      "A;N;E-3;00;x;;2;0;St\x81" "ck;100;;;;\r\n" + "A;N;E-4;00;x;;2;0;Rolle;100;;;;\r\n" +
      "A;N;E-5;00;x;;2;0;Meter;100;;;;\r\n" + "A;N;E-6;00;x;;2;0;Gebinde;100;;;;\r\n" +
      "A;N;E-7;00;x;;2;0;Gebinde;100;;;;\r\n" + "A;N;E-8;00;x;;2;0;Paar;100;;;;\r\n");
  EXPECT_EQ(text("E-1", a::unit), "Stk");
  EXPECT_EQ(text("E-2", a::unit), "STK");
  EXPECT_EQ(text("E-3", a::unit), "Stk");
  EXPECT_EQ(text("E-4", a::unit), "Rl");
  EXPECT_EQ(text("E-5", a::unit), "m");
  EXPECT_EQ(text("E-6", a::unit), "Geb");
  EXPECT_EQ(text("E-8", a::unit), "Pr");
  ASSERT_EQ(out.warnings.size(), 1u);  // one per unit, not per line
  EXPECT_EQ(out.warnings[0], "Zeile 7, Feld Mengeneinheit: \"Gebinde\" auf \"Geb\" gek\x81rzt (nicht in der Tabelle)");
}

TEST_F(PriceTest, WithdrawnArticlesAreNamed) {
  datanorm("V;050;A;20261224;EUR;\r\nA;N;W-1;Alte Ware;;St;2;1;100;;;;;;;;;;;;;;0;;;;;;;\r\n");
  ConversionOutcome out = datanorm("V;050;A;20261224;EUR;\r\nB;L;W-1;;;\r\n");
  ASSERT_EQ(out.withdrawnArticles.size(), 1u);
  EXPECT_EQ(out.withdrawnArticles[0], "Zeile 2: \"W-1\" \"Alte Ware\"");
  EXPECT_NE(warningLogText(out).find("Zeile 2: \"W-1\" \"Alte Ware\""), std::string::npos);
  EXPECT_EQ(byNumber().count("W-1"), 1u);
}

TEST_F(PriceTest, DiscountAndGroupFilesAreNamedForWhatTheyAre) {
  datanorm(dn4Header() + "A;N;R-1;00;Eins;;2;0;St;100;;;;\r\n");
  const std::string dat = readFile(base + ".DAT");
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {dn4Header() + "R;;R12;1;3500;Kabel;\r\nR;;R13;1;2000;Dosen;\r\n", "Rabattdatei (R-S\x84tze"},
      {"R;R12;1;3500;Kabel;\r\n", "als --discounts DATEI angeben"},
      {dn4Header() + "S;;03;Kabel;0301;Installationskabel;\r\n", "Warengruppendatei (S-S\x84tze"},
      {"S;;03;Kabel;;\r\nR;;R12;1;3500;;\r\n", "Rabatt- und Warengruppendatei"},
  };
  for (const Case& k : cases) {
    ConversionOutcome out = datanorm(k.bytes);
    EXPECT_EQ(out.message, kDatanormSourceRefused) << k.why;
    EXPECT_NE(out.cause.find(k.why), std::string::npos) << out.cause;
    EXPECT_NE(out.cause.find("keine Artikeldatei"), std::string::npos) << out.cause;
    out = datapreis(k.bytes);
    EXPECT_EQ(out.message, kDatapreisSourceRefused) << k.why;
    EXPECT_NE(out.cause.find("keine Preisdatei"), std::string::npos) << out.cause;
    EXPECT_EQ(readFile(base + ".DAT"), dat);
  }
}

// --- the layout tables

TEST(SupplierLayouts, WarningsNameTheTablesFields) {
  const std::string fixedA = Line(128).at(1, "AN").at(3, "X").s;
  EXPECT_EQ(fieldNameAt(SupplierLayout::fixedWidth, false, fixedA, 104), "Mengeneinheit");
  EXPECT_EQ(fieldNameAt(SupplierLayout::fixedWidth, false, fixedA, 18), "Spalte 19");
  EXPECT_EQ(fieldNameAt(SupplierLayout::fixedWidth, true, "P" + std::string(60, ' '), 56), "Preiskennzeichen");
  const std::string dn4 = "A;N;X;00;a;b;1;2;Stck;1490;R12;03;LT;";
  EXPECT_EQ(fieldNameAt(SupplierLayout::datanorm4, false, dn4, dn4.find("R12")), "Rabattgruppe");
  const std::string dp4 = "P;A;X;1;100;;;;;;;Y;1;100;1;5500;;;;;";
  EXPECT_EQ(fieldNameAt(SupplierLayout::datanorm4, true, dp4, dp4.find("5500")), "Rabatt 1");
  EXPECT_EQ(fieldNameAt(SupplierLayout::datanorm5, false, "T;N;K;1;01;Text;", 12), "Text");
  // Every table names each field once, at one place.
  for (const RecordLayout* r : allRecordLayouts())
    for (const FieldSpec& f : r->fields) EXPECT_EQ(r->find(f.field), &f) << f.name;
}

TEST(SupplierLayouts, TheReadmeShowsTheTables) {
  std::ifstream f(std::string(WOLBRIN_SOURCE_DIR) + "/README.md", std::ios::binary);
  const std::string readme((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string begin = "<!-- supplier layout tables -->\n", end = "<!-- end of the tables -->";
  const std::size_t from = readme.find(begin), to = readme.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), layoutTablesMarkdown());
}

}  // namespace
}  // namespace wolbrin
