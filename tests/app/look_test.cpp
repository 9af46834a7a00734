// `wolbrin show`, `wolbrin find` and the CSV form of the exports through
// the program itself: texts of code page 437 come out as UTF-8, numbers as
// plain numbers, the "not given" marker as an empty field.
#include "run_binary.h"

namespace wolbrin::test {
namespace {

// Code page 437: 0x81 ü, 0x84 ä, 0x94 ö, 0xE1 ß.
constexpr const char* kGruen = "Kabel gr\x81n";
// The text of kGruen after conversion: its single byte 0x81 becomes the two bytes 0xC3 0xBC.
constexpr const char* kGruenUtf8 = "Kabel gr\u00fcn";

// The tests write fixed-width lines, let the program import them and compare what it prints or
// exports; the static helpers take that output apart without calling the program.
class Look : public BinaryTest {
 protected:
  // An article line: number, match code, the first text line's first part,
  // the price and the optional value (19 blanks: not given) at their columns.
  static std::string article(const std::string& number, const std::string& match,
                             const std::string& text, const std::string& price,
                             const std::string& optional) {
    // 2341 columns plus CR LF make the 2343 bytes per record that the fixed export is checked
    // against below.
    std::string l(2341, ' ');
    // Columns count from 1, so column 30 is offset 29. Overwriting as many characters as s has
    // keeps every later column in place; a text longer than its field would spill into the next
    // one.
    auto put = [&](std::size_t column, const std::string& s) { l.replace(column - 1, s.size(), s); };
    // Right-aligns a number: "12.50" gets 14 blanks in front. The text may have at most 19
    // characters, because the unsigned subtraction would wrap beyond that.
    auto number19 = [](const std::string& s) { return std::string(19 - s.size(), ' ') + s; };
    put(1, number);
    put(30, match);
    put(55, text);
    put(455, number19(price));
    if (!optional.empty()) put(576, number19(optional));
    return l + "\r\n";
  }

  // Creates the database in dir() before filling it. A failed ASSERT leaves only this helper, so
  // the calling test still runs on and reports its own failures too.
  void importArticles(const std::string& lines) {
    ASSERT_EQ(run({"create", "articles", dir()}).status, 0);
    writeWholeFile(path("a.txt"), lines);
    ASSERT_EQ(run({"import", "articles", path("a.txt"), dir()}).status, 0);
  }

  // The fields of one CSV line (";" between them, quotes around a field
  // that holds ";" or a quote, a quote in it doubled).
  static std::vector<std::string> csvFields(const std::string& line) {
    // One empty field exists from the start, so n separators give n + 1 fields and a ";" at the
    // end of the line yields a last empty one.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // The doubled quote must be tested before the single one, which would toggle the state. In
      // the three quotes that end "Mantel; ""rot""" the first two give one quote character and the
      // third closes the field.
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ';' && !quoted) {
        out.emplace_back();
      } else {
        out.back() += c;
      }
    }
    return out;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // Splits at CR LF only; a lone LF stays inside its line. After the last pair, at stands just
    // behind it, which equals the text's size only if nothing follows.
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      out.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "a line without CR LF at the end";
    return out;
  }

  // The value on the line of a field in the output of show: the name at
  // the line's start, blanks, the value.
  static std::string valueOf(const std::string& out, const std::string& name) {
    // The blank after the name keeps "value1" from matching a longer name that begins with it. The
    // first line has no line feed before it and so needs the prefix test; elsewhere the hit is the
    // line feed itself, which the next step skips.
    std::size_t at = out.rfind(name + " ", 0) == 0 ? 0 : out.find("\n" + name + " ");
    if (at == std::string::npos) return "<none>";
    if (at != 0) ++at;
    const std::size_t v = out.find_first_not_of(' ', at + name.size());
    const std::size_t end = out.find('\n', at);
    return v >= end ? std::string() : out.substr(v, end - v);
  }

  // Looking fields up by name spares the tests fixed column numbers. An unknown name fails the
  // test but returns 0, which is still a valid index for the caller's row.
  static std::size_t column(const std::vector<std::string>& header, const std::string& name) {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return i;
    ADD_FAILURE() << "no field " << name;
    return 0;
  }
};

TEST_F(Look, ShowPrintsEveryFieldByNameInUtf8) {
  importArticles(article("A1", "KABEL", kGruen, "12.50", "") +
                 article("A2", "KABELX", "Mantel", "-3", "7.25"));
  Outcome r = run({"show", dir(), "A1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(valueOf(r.out, "articleNumber"), "A1");
  EXPECT_EQ(valueOf(r.out, "matchcode"), "KABEL");
  EXPECT_EQ(valueOf(r.out, "textBlock[1][1]"), kGruenUtf8);
  EXPECT_EQ(valueOf(r.out, "price"), "12.5");
  EXPECT_EQ(valueOf(r.out, "optionalValue"), "");  // not given
  // The input line is blank at these fields too, yet only optionalValue comes out empty: value1
  // reads as 0 and the flag as F.
  EXPECT_EQ(valueOf(r.out, "value1"), "0");
  EXPECT_EQ(valueOf(r.out, "extraFlags[10]"), "F");
  r = run({"show", "--kind", "articles", dir(), "A2"});
  EXPECT_EQ(valueOf(r.out, "price"), "-3");
  EXPECT_EQ(valueOf(r.out, "optionalValue"), "7.25");

  // A well-formed call that finds nothing ends with status 1 and an empty stdout; the calls at the
  // end of this test are usage errors and end with status 2.
  r = run({"show", dir(), "A3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Artikel A3 nicht gefunden"), std::string::npos) << r.err;
  // No address database in the directory: the conversions' message and cause.
  r = run({"show", dir(), "10001", "--kind", "addresses"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Auftrag Datenbank Adressen nicht vorhanden !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Datei nicht gefunden: " + path("Debito_4.DAT")), std::string::npos) << r.err;
  EXPECT_EQ(run({"show", dir(), "A1", "--kind", "entries"}).status, 2);
  EXPECT_EQ(run({"show", dir()}).status, 2);
}

TEST_F(Look, ShowAnAddress) {
  ASSERT_EQ(run({"create", "addresses", dir()}).status, 0);
  std::string l(1693, ' ');
  l.replace(0, 5, "10001");
  l.replace(5, 12, "M\x81ller GmbH");
  l.replace(381, 3, "  7");
  writeWholeFile(path("adr.txt"), l + "\r\n");
  ASSERT_EQ(run({"import", "addresses", path("adr.txt"), dir()}).status, 0);
  Outcome r = run({"show", dir(), "10001", "--kind", "addresses"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(valueOf(r.out, "addressNumber"), "10001");
  EXPECT_EQ(valueOf(r.out, "lines[1]"), "M\u00fcller GmbH");
  EXPECT_EQ(valueOf(r.out, "smallNumber"), "7");
  // Nothing was put into this table in the input line, and its blank number is shown as 0.
  EXPECT_EQ(valueOf(r.out, "valueTable[0][12]"), "0");
}

TEST_F(Look, FindListsTheArticlesWhoseMatchCodeStartsWithTheText) {
  importArticles(article("A1", "KABEL", kGruen, "1", "") + article("B7", "ZANGE", "Zange", "1", "") +
                 article("A2", "KABELX", "Mantel", "1", "") + article("A3", "kabel", "klein", "1", ""));
  Outcome r = run({"find", dir(), "KAB"});
  EXPECT_EQ(r.status, 0) << r.err;
  // KABEL and KABELX both begin with KAB. The article with match code "kabel" is missing because
  // upper and lower case differ.
  EXPECT_EQ(r.out, std::string("A1\t") + kGruenUtf8 + "\nA2\tMantel\n");
  r = run({"find", dir(), "ZANGE"});
  EXPECT_EQ(r.out, "B7\tZange\n");
  // One character longer than the stored KABELX: a code that is merely the beginning of the text
  // sought is no hit.
  r = run({"find", dir(), "KABELXY"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The short text is the whole first text line, its three parts in one.
  std::string wide = article("C1", "LANG", "", "1", "");
  wide.replace(54, 25, std::string(24, 'x') + " ");    // [1][1]: a blank at its end
  // Part [2][1] lies five fields of 25 behind [1][1], at offset 179. The blank that ends the first
  // part must survive the joining, hence the expected 24 x, one blank, "weit"; the blanks after it
  // are not printed.
  wide.replace(54 + 5 * 25, 4, "weit");               // [2][1]
  std::filesystem::create_directory(path("w"));
  ASSERT_EQ(run({"create", "articles", path("w")}).status, 0);
  writeWholeFile(path("w.txt"), wide);
  ASSERT_EQ(run({"import", "articles", path("w.txt"), path("w")}).status, 0);
  r = run({"find", path("w"), "L"});
  EXPECT_EQ(r.out, "C1\t" + std::string(24, 'x') + " weit\n");
}

TEST_F(Look, CsvExportOfArticles) {
  importArticles(article("A1", "KABEL", kGruen, "12.50", "") +
                 article("A2", "KABELX", "Mantel; \"rot\"", "-3", "7.25"));
  Outcome r = run({"export", "articles", dir(), path("a.csv"), "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string csv = readWholeFile(path("a.csv"));
  ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u) << "the UTF-8 byte-order mark";
  // Skips the three bytes of the mark, which would otherwise stick to the first field name.
  const std::vector<std::string> rows = lines(csv.substr(3));
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> header = csvFields(rows[0]);
  EXPECT_EQ(header.size(), 130u);
  EXPECT_EQ(header[0], "articleNumber");
  EXPECT_EQ(header[2], "matchcode");
  EXPECT_EQ(header.back(), "extraFlags[10]");
  const std::vector<std::string> a1 = csvFields(rows[1]), a2 = csvFields(rows[2]);
  // Checked first because column() returns positions in the header, which index these rows below.
  ASSERT_EQ(a1.size(), header.size());
  ASSERT_EQ(a2.size(), header.size());
  EXPECT_EQ(a1[column(header, "articleNumber")], "A1");
  EXPECT_EQ(a1[column(header, "textBlock[1][1]")], kGruenUtf8);
  // The CSV form writes a decimal comma where show prints a point: 12.50 becomes 12,5 here and
  // 12.5 there.
  EXPECT_EQ(a1[column(header, "price")], "12,5");
  EXPECT_EQ(a1[column(header, "optionalValue")], "");
  EXPECT_EQ(a1[column(header, "value1")], "0");
  EXPECT_EQ(a1[column(header, "extraFlags[1]")], "F");
  EXPECT_EQ(a2[column(header, "textBlock[1][1]")], "Mantel; \"rot\"");
  // The raw line is checked as well, since csvFields has already undone the quoting in the
  // comparison above.
  EXPECT_NE(rows[2].find("\"Mantel; \"\"rot\"\"\""), std::string::npos) << rows[2];
  EXPECT_EQ(a2[column(header, "price")], "-3");
  EXPECT_EQ(a2[column(header, "optionalValue")], "7,25");

  // Appending adds records, not a second header.
  r = run({"export", "articles", dir(), path("a.csv"), "--format=csv", "--existing", "append"});
  ASSERT_EQ(r.status, 0) << r.err;
  csv = readWholeFile(path("a.csv"));
  // One header, two records of the first export and two appended ones.
  EXPECT_EQ(lines(csv.substr(3)).size(), 5u);
  EXPECT_EQ(csv.find("\xEF\xBB\xBF", 3), std::string::npos);
  // The header's own articleNumber occupies bytes 3 to 15, so a search from 20 can only meet a
  // repeated one.
  EXPECT_EQ(csv.find("articleNumber", 20), std::string::npos);

  // The fixed form stays the default and reads back.
  r = run({"export", "articles", dir(), path("a.txt2")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readWholeFile(path("a.txt2")).size(), 2u * 2343);
  // The format's name is case-sensitive, and import takes no such option at all; both are usage
  // errors.
  EXPECT_EQ(run({"export", "articles", dir(), path("x.csv"), "--format", "CSV"}).status, 2);
  EXPECT_EQ(run({"import", "articles", path("a.txt"), dir(), "--format", "csv"}).status, 2);
}

TEST_F(Look, CsvExportOfAnEmptyDatabaseIsItsHeader) {
  ASSERT_EQ(run({"create", "addresses", dir()}).status, 0);
  ASSERT_EQ(run({"export", "addresses", dir(), path("d.csv"), "--format", "csv"}).status, 0);
  const std::vector<std::string> rows = lines(readWholeFile(path("d.csv")).substr(3));
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<std::string> header = csvFields(rows[0]);
  EXPECT_EQ(header.front(), "addressNumber");
  EXPECT_EQ(header.back(), "code6");
}

TEST_F(Look, CsvExportOfEntries) {
  // An entry line: value1 not given, value2 1.5, the codes, value3 0, the text.
  std::string l = std::string(19, ' ') + std::string(16, ' ') + "1.5" + "AB    " + "\x94l      " +
                  std::string(6, ' ') + std::string(6, ' ') + "    " + std::string(18, ' ') + "0" +
                  "Gr\x81\xE1" "e";
  // The pieces before the text are 19, 19, 6, 8, 6, 6, 4 and 19 bytes wide. The text's literal is
  // split because "e" is a hex digit and would be taken into the escape \xE1.
  writeWholeFile(path("e.txt"), l + "\r\n");
  ASSERT_EQ(run({"import", "entries", path("e.txt"), dir()}).status, 0);
  // No create precedes the import, which writes Erfass_4.PTX itself; the rename throws if that
  // file is not there. The export then runs on the entries under the name Erfass_4.PTK.
  std::filesystem::rename(path("Erfass_4.PTX"), path("Erfass_4.PTK"));
  Outcome r = run({"export", "entries", dir(), path("e.csv"), "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines(readWholeFile(path("e.csv")).substr(3));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "value1;value2;code6a;code8;code6b;code6c;code4;value3;text30");
  // The blank value1 gives an empty field while the written 0 of value3 stays 0; the three blank
  // codes between them are empty as well.
  EXPECT_EQ(rows[1], ";1,5;AB;\u00f6l;;;;0;Gr\u00fc\u00dfe");
}

}  // namespace
}  // namespace wolbrin::test
