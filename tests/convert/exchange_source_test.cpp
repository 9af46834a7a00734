// The ASCII article, address and entry imports recognise their source
// before anything is stored: files of other kinds are refused with nothing
// touched, files in another code page are read in code page 437 and store
// what the same file in code page 437 stores.
#include <gtest/gtest.h>

#include <map>

#include "convert/conversions.h"
#include "convert/exchange_source.h"
#include "convert/frame.h"
#include "convert/line_format.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::readFile;
using test::TempDir;
using test::writeFile;

using Importer = ConversionOutcome (*)(ConversionContext&, std::string_view, std::string_view);

// One exchange layout with what its import needs.
struct Layout {
  const char* name;
  ExchangeLayout layout;
  const std::vector<LineField>& (*fields)();
  Importer run;
  const DatabaseLayout* database;  // nullptr: the entry file
  const char* target;
  ConversionMessageCode refusal;
};

const Layout kArticles{"articles", ExchangeLayout::articles, articleLine, importArticles,
                       &articleLayout(), "Artik_4", kArticleSourceRefused};
const Layout kAddresses{"addresses", ExchangeLayout::addresses, addressLine, importAddresses,
                        &addressLayout(), "Debito_4", kAddressSourceRefused};
const Layout kEntries{"entries", ExchangeLayout::entries, entryLine, importEntries, nullptr,
                      "Erfass_4.PTX", kEntrySourceRefused};

// A line as an export writes it: every number (0.00 unless given), the
// optional ones blank, flags F; `given` by field name.
std::string exportLine(const Layout& l, const std::map<std::string, std::string>& given) {
  std::string line;
  for (const LineField& f : l.fields()) {
    auto it = given.find(f.name);
    std::string v = it == given.end() ? "" : it->second;
    switch (f.kind) {
      case FieldKind::text: v.resize(f.width, ' '); break;
      case FieldKind::number:
        if (v.empty()) v = "0.00";
        [[fallthrough]];
      case FieldKind::optionalNumber: v = std::string(f.width - v.size(), ' ') + v; break;
      case FieldKind::smallNumber: v = std::string(3 - v.size(), ' ') + v; break;
      case FieldKind::flag:
        if (v.empty()) v = "F";
        break;
    }
    line += v;
  }
  return line;
}

// A run of one import on one source, in a directory of its own with an
// empty target.
struct ImportRun {
  TempDir dir;
  test::ScriptedUi ui;
  ConversionContext c{ui, NameForm::host};
  std::string src = dir / "in.txt";
  std::string target;
  explicit ImportRun(const Layout& l) : target(dir / l.target) {
    if (l.database) test::createDatabase(target, *l.database);
  }
  ConversionOutcome import(const Layout& l, const std::string& bytes) {
    writeFile(src, bytes);
    ui.choices = {'A'};
    return l.run(c, src, target);
  }
  // What the target's files hold.
  std::string stored(const Layout& l) const {
    if (!l.database) return readFile(target);
    return readFile(target + ".DAT") + "|" + readFile(target + ".IX");
  }
};

// --------------------------------------------------------------- code pages

// The letters of the lines in each code page. Ø and × are not in code page
// 437: its file holds their fallbacks O and x.
struct Letter {
  char placeholder;
  const char* cp437;
  const char* utf8;
  const char* cp1252;
  const char* cp850;
};
constexpr Letter kLetters[] = {
    {'\x01', "\x84", "\xC3\xA4", "\xE4", "\x84"},  // ä
    {'\x02', "\x94", "\xC3\xB6", "\xF6", "\x94"},  // ö
    {'\x03', "\x81", "\xC3\xBC", "\xFC", "\x81"},  // ü
    {'\x04', "\xE1", "\xC3\x9F", "\xDF", "\xE1"},  // ß
    {'\x05', "\x99", "\xC3\x96", "\xD6", "\x99"},  // Ö
    {'\x06', "O", "\xC3\x98", "\xD8", "\x9D"},     // Ø
    {'\x07', "x", "\xC3\x97", "\xD7", "\x9E"},     // ×
};

enum class Page { cp437, utf8, utf8Bom, cp1252, cp850 };

std::string encoded(const std::string& text, Page page) {
  std::string out = page == Page::utf8Bom ? "\xEF\xBB\xBF" : "";
  for (char ch : text) {
    const Letter* l = nullptr;
    for (const Letter& x : kLetters)
      if (x.placeholder == ch) l = &x;
    if (!l) {
      out.push_back(ch);
      continue;
    }
    switch (page) {
      case Page::cp437: out += l->cp437; break;
      case Page::utf8:
      case Page::utf8Bom: out += l->utf8; break;
      case Page::cp1252: out += l->cp1252; break;
      case Page::cp850: out += l->cp850; break;
    }
  }
  return out;
}

// Two lines of each layout with the letters in a text in front of numbers
// and texts, so that a shifted field would show. Placeholders as above.
std::string lettersFile(const Layout& l) {
  const std::string text = "Gr\x02\x04" "e \x06 3\x07" "1,5 s\x03\x04";
  std::map<std::string, std::string> a, b;
  if (l.layout == ExchangeLayout::articles) {
    a = {{"articleNumber", "A1"}, {"matchcode", "M\x01TCH"}, {"textBlock[1][1]", text},
         {"price", "12.50"}, {"unit", "St\x01"}, {"taxKey", "3"}, {"extraTexts[10]", "\x05l"}};
    b = {{"articleNumber", "B\x03"}, {"textBlock[3][5]", text}, {"price", "1.50"}};
  } else if (l.layout == ExchangeLayout::addresses) {
    a = {{"addressNumber", "1"}, {"lines[1]", text}, {"lines[6]", "K\x02ln"},
         {"value1", "12.50"}, {"code6", "\x04"}};
    b = {{"addressNumber", "2"}, {"longText1", text}, {"smallNumber", "7"}};
  } else {
    a = {{"value1", "12.50"}, {"code6a", "\x01" "b"}, {"value3", "-1"}, {"text30", text}};
    b = {{"value2", "3"}, {"code8", "\x06"}, {"text30", "\x03"}};
  }
  return exportLine(l, a) + "\r\n" + exportLine(l, b) + "\r\n";
}

TEST(ExchangeCodePages, EveryCodePageStoresWhatCodePage437Stores) {
  struct Case {
    Page page;
    const char* shown;  // the code page the summary names; empty: none converted
  };
  const Case pages[] = {{Page::utf8, "UTF-8"},
                        {Page::utf8Bom, "UTF-8"},
                        {Page::cp1252, "Windows-1252"},
                        {Page::cp850, "CP850"}};
  for (const Layout* l : {&kArticles, &kAddresses, &kEntries}) {
    const std::string logical = lettersFile(*l);
    ImportRun reference(*l);
    ConversionOutcome base = reference.import(*l, encoded(logical, Page::cp437));
    ASSERT_EQ(base.message, 0) << l->name << " " << base.cause;
    EXPECT_EQ(base.linesRead, 2u);
    EXPECT_EQ(base.sourceEncoding, "") << l->name;  // the bytes as they are
    EXPECT_TRUE(base.warnings.empty()) << l->name;
    for (const Case& k : pages) {
      SCOPED_TRACE(std::string(l->name) + " " + k.shown);
      ImportRun run(*l);
      ConversionOutcome out = run.import(*l, encoded(logical, k.page));
      ASSERT_EQ(out.message, 0) << out.cause;
      EXPECT_EQ(out.linesRead, 2u);
      EXPECT_EQ(out.sourceEncoding, k.shown);
      EXPECT_EQ(run.stored(*l), reference.stored(*l));
      // Ø and × have no place in code page 437: one warning each, naming
      // the line and the field.
      const std::size_t fallbacks = std::count(logical.begin(), logical.end(), '\x06') +
                                    std::count(logical.begin(), logical.end(), '\x07');
      EXPECT_EQ(out.warnings.size(), fallbacks);
      ASSERT_FALSE(out.warnings.empty());
      EXPECT_NE(out.warnings[0].find("Zeile 1, Feld "), std::string::npos) << out.warnings[0];
      EXPECT_NE(out.warnings[0].find(": Zeichen U+00D8 durch \"O\" ersetzt"), std::string::npos)
          << out.warnings[0];
    }
  }
}

TEST(ExchangeCodePages, NamedCodePageOverridesTheDetection) {
  const std::string logical = lettersFile(kArticles);
  ImportRun reference(kArticles);
  reference.import(kArticles, encoded(logical, Page::cp437));
  {  // the UTF-8 bytes taken as code page 437 shift the numbers out of their columns
    ImportRun run(kArticles);
    const std::string before = run.stored(kArticles);
    run.c.options.encoding = SourceEncoding::cp437;
    ConversionOutcome out = run.import(kArticles, encoded(logical, Page::utf8));
    EXPECT_EQ(out.message, kArticleSourceRefused);
    EXPECT_NE(out.cause.find("Zeile 1, Spalten 557-575 (value2): keine Zahl"), std::string::npos)
        << out.cause;
    EXPECT_EQ(run.stored(kArticles), before);
  }
  // A Windows file with one letter, too few to be told: its byte as it
  // stands, or named, its letter.
  const std::string one =
      exportLine(kArticles, {{"articleNumber", "A1"}, {"textBlock[1][1]", "Gr\xF6" "sse"}}) +
      "\r\n";
  for (SourceEncoding e : {SourceEncoding::automatic, SourceEncoding::cp1252}) {
    ImportRun run(kArticles);
    run.c.options.encoding = e;
    ConversionOutcome out = run.import(kArticles, one);
    const bool named = e == SourceEncoding::cp1252;
    EXPECT_EQ(out.sourceEncoding, named ? "Windows-1252" : "");
    auto records = test::recordsByIndex1<ArticleRecord>(run.target);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->second.text(article::textBlock(1, 1)),
              named ? "Gr\x94sse" : "Gr\xF6sse");
  }
}

TEST(ExchangeCodePages, DetectionOfTheFixedWidthFiles) {
  struct Case {
    const char* bytes;
    CodePage page;
  };
  for (const Case& k : {Case{"Gr\x94\xE1" "e \x84\x81", CodePage::cp437},
                        Case{"Gr\xC3\xB6\xC3\x9F" "e", CodePage::utf8},
                        Case{"Gr\xF6\xDF" "e", CodePage::cp1252},
                        Case{"Gr\xF6" "e", CodePage::cp437},  // one letter tells nothing
                        Case{"\x9D 20 \x84 3\x9E" "1", CodePage::cp850},
                        Case{"\x9D 20 \x84", CodePage::cp437},  // a lone Ø (¥ in 437)
                        Case{"plain", CodePage::cp437}}) {
    ByteCensus census;
    census.add(k.bytes);
    EXPECT_EQ(exchangeCodePage(census), k.page) << k.bytes;
  }
}

// ----------------------------------------------------------------- refusals

std::string bytesOf(std::size_t n, std::uint32_t seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s.push_back(static_cast<char>(seed >> 24));
  }
  return s;
}

TEST(ExchangeRefusal, FilesOfOtherKindsAreRefusedWithNothingTouched) {
  const std::string dn4 = "V 010126Lieferant" + std::string(106, ' ') + "04EUR\r\n" +
                          "A;N;4711;00;Kabel NYM;3x1,5;1;0;m;1490;;;;\r\n";
  const std::string dn5 = "V;050;A;20261224;EUR;\r\nA;N;X1;Kabel;;PCE;1;100;1490;;;;MC;;;\r\n";
  const std::string dn3 = Line(128).at(1, "V 010126Lieferant").crlf() +
                          Line(128).at(1, "AN4711").at(20, "Kabel").at(106, "00001490").crlf();
  const std::string uni = Line(80).at(1, "\"A4711  Kabel").at(40, "000001490").crlf();
  const std::string csv = "Artikelnummer;Bezeichnung;Preis\r\n1001;Kabel;14,90\r\n";
  std::string prose;
  for (int i = 0; i < 3; ++i)
    prose += std::string(20, ' ') + "Ein Text in langen Zeilen, der von nichts als Kabeln und "
             "Leitungen erz\x84hlt, Zeile f\x81r Zeile, bis er l\x84nger als eine Artikelzeile "
             "bis zu ihrem Preis ist, und dann noch ein gutes St\x81" "ck weiter, weil Texte "
             "eben so sind: lang, und ohne eine einzige Zahl an der richtigen Stelle. " +
             std::string(300, '.') + "\r\n";
  std::string control;  // no CR, LF or Ctrl-Z in its first 70,000 bytes
  for (std::size_t i = 0; control.size() < 70000; ++i) {
    const char ch = static_cast<char>(i * 7 % 256);
    if (ch != '\r' && ch != '\n' && ch != '\x1a') control.push_back(ch);
  }
  const std::string articles = exportLine(kArticles, {{"articleNumber", "A1"}}) + "\r\n";
  const std::string addresses = exportLine(kAddresses, {{"addressNumber", "1"}}) + "\r\n";
  const std::string entries = exportLine(kEntries, {{"value1", "1"}}) + "\r\n";
  struct Case {
    const Layout* layout;
    std::string bytes;
    std::string why;
  };
  const std::vector<Case> cases = {
      {&kArticles, bytesOf(20000, 7), "Bin\x84rdatei"},
      {&kEntries, bytesOf(300, 9), "Bin\x84rdatei"},
      {&kArticles, control, "Bin\x84rdatei"},  // one line longer than the part looked at
      {&kArticles, std::string("\xFF\xFEV\0;\0", 6), "UTF-16"},
      {&kArticles, dn4, "Zeile 1 ist ein DATANORM-Kopfsatz, keine Artikeldatei"},
      {&kEntries, dn4, "Zeile 1 ist ein DATANORM-Kopfsatz, keine Erfassen-Datei"},
      {&kArticles, dn5, "Zeile 1 ist ein DATANORM-Satz (\"V;\" am Anfang), keine Artikeldatei"},
      {&kAddresses, "P;A;4711;1;1490;1;;\r\n", "Zeile 1 ist ein DATPREIS-Satz"},
      {&kArticles, dn3, "DATANORM-Kopfsatz"},
      {&kArticles, uni, "UNI-Elektro-Artikelzeile"},
      {&kArticles, csv, "Zeile 1 ist eine mit \";\" getrennte Liste, keine Artikeldatei"},
      {&kEntries, csv, "getrennte Liste, keine Erfassen-Datei"},
      {&kArticles, entries, "eine Erfassen-Datei (Zeilen von 117 Zeichen), keine Artikeldatei"},
      {&kArticles, addresses, "eine Adressdatei (Zeilen von 1693 Zeichen)"},
      {&kAddresses, articles, "eine Artikeldatei (Zeilen von 2341 Zeichen), keine Adressdatei"},
      {&kEntries, articles, "eine Artikeldatei"},
      {&kArticles, prose, "Zeile 1, Spalten 455-473 (price): keine Zahl"},
      {&kArticles, std::string(70000, 'x') + "\r\n",
       "Zeile 1 hat mehr als 65536 Zeichen, eine Artikelzeile hat 2341"},
      {&kEntries, "abc\r\n", "Zeile 1, Spalten 1-19 (value1): keine Zahl (\"abc\")"},
  };
  for (const Case& k : cases) {
    const Layout& l = *k.layout;
    SCOPED_TRACE(std::string(l.name) + ": " + k.why);
    ImportRun run(l);
    if (!l.database) writeFile(run.target, "old records");
    const std::string before = run.stored(l);
    ConversionOutcome out = run.import(l, k.bytes);
    EXPECT_EQ(out.message, l.refusal);
    EXPECT_EQ(run.ui.messages, std::vector<int>{l.refusal});
    EXPECT_EQ(out.cause.rfind(run.src + ": ", 0), 0u) << out.cause;
    EXPECT_NE(out.cause.find(k.why), std::string::npos) << out.cause;
    EXPECT_EQ(out.linesRead, 0u);
    EXPECT_TRUE(run.ui.askedVariants.empty());
    EXPECT_TRUE(run.ui.percents.empty());
    EXPECT_EQ(run.stored(l), before);
  }
}

// Lines that stop after their last filled field and are recognisably nothing
// else are the layout's, as before; the same lengths that are another kind of
// file are not.
TEST(ExchangeRefusal, ShortLinesAreTheLayoutsUnlessTheyAreSomethingElse) {
  // Number, short code, match code, text: the first import's sample file.
  const std::string sample = Line(0).at(1, "4711").at(30, "KABEL").at(55, "Mantelleitung").crlf() +
                             Line(0).at(1, "4712").at(30, "DOSE").at(55, "Abzweigdose").crlf();
  const std::string names = Line(0).at(1, "1").at(6, "Meier; Bonn").crlf();
  struct Case {
    const Layout* layout;
    std::string bytes;
    ConversionMessageCode message;
    std::uint32_t lines;
  };
  const Case cases[] = {
      {&kArticles, sample, 0, 2},
      {&kAddresses, names, 0, 1},  // one ";" is no list
      {&kEntries, sample, kEntrySourceRefused, 0},  // "4711" left-aligned is no number
      {&kArticles, Line(0).num(1, "12.50").at(88, "Text").crlf(), kArticleSourceRefused, 0},
      {&kArticles, "A;N;4711;00;Kabel;;1;0;m;1490;;;;\r\n", kArticleSourceRefused, 0},
  };
  for (const Case& k : cases) {
    const Layout& l = *k.layout;
    SCOPED_TRACE(std::string(l.name) + ": " + k.bytes.substr(0, 20));
    ImportRun run(l);
    ConversionOutcome out = run.import(l, k.bytes);
    EXPECT_EQ(out.message, k.message) << out.cause;
    EXPECT_EQ(out.linesRead, k.lines);
  }
}

// Lines as they come back from an editor or another program: trailing blanks
// removed, the last line without its end, a Ctrl-Z behind it, LF alone with
// the option that reads it.
TEST(ExchangeRefusal, EditedFilesStillImportAsBefore) {
  struct Fields {
    const Layout* layout;
    std::vector<std::map<std::string, std::string>> lines;
  };
  // Fields whose blanks a stripped line loses read the same either way;
  // optional numbers at the end of a line are given, so none is cut.
  const Fields files[] = {
      {&kArticles,
       {{{"articleNumber", "A1"}, {"price", "1.50"}, {"optionalValue", "2"},
         {"extraTexts[3]", "x"}},
        {{"articleNumber", "A2"}, {"matchcode", "M2"}, {"optionalValue", "-1"}}}},
      {&kAddresses, {{{"addressNumber", "1"}, {"lines[1]", "Meier"}}, {{"addressNumber", "2"}}}},
      {&kEntries,
       {{{"value1", "1"}, {"value2", "2"}, {"value3", "3"}},
        {{"value1", "4"}, {"value2", "5"}, {"value3", "6"}, {"text30", "Text"}}}},
  };
  for (const Fields& f : files) {
    const Layout& l = *f.layout;
    std::vector<std::string> lines;
    for (const auto& given : f.lines) {
      std::string line = exportLine(l, given);
      if (l.layout == ExchangeLayout::articles) line.replace(2331, 10, 10, ' ');  // flags blank
      lines.push_back(line);
    }
    auto join = [&](bool strip, const std::string& end, bool lastEnd) {
      std::string text;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        text += strip ? std::string(trimRight(lines[i])) : lines[i];
        if (i + 1 < lines.size() || lastEnd) text += end;
      }
      return text;
    };
    ImportRun reference(l);
    ASSERT_EQ(reference.import(l, join(false, "\r\n", true)).linesRead, 2u) << l.name;
    struct Variant {
      const char* what;
      std::string bytes;
      bool lfLines;
    };
    const Variant variants[] = {
        {"trailing blanks removed", join(true, "\r\n", true), false},
        {"last line without its end", join(false, "\r\n", false), false},
        {"both", join(true, "\r\n", false), false},
        {"CR alone, a Ctrl-Z at the end", join(true, "\r", true) + "\x1a", false},
        {"LF alone, read with --lf-lines", join(true, "\n", false), true},
    };
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(l.name) + ": " + v.what);
      ImportRun run(l);
      run.c.options.lfLines = v.lfLines;
      ConversionOutcome out = run.import(l, v.bytes);
      EXPECT_EQ(out.message, 0) << out.cause;
      EXPECT_EQ(out.linesRead, 2u);
      EXPECT_EQ(run.stored(l), reference.stored(l));
    }
  }
}

}  // namespace
}  // namespace wolbrin
