// The batch command line of the conversions, run as the program itself.
#include <gtest/gtest.h>

#include "../app/run_binary.h"
#include "db/tools/create_tool.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::Line;
using test::Outcome;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Runs the conversions as separate processes and checks exit status, both output streams and the
// files left behind. A test first creates a database or writes a source into its own temporary
// directory, then calls run(), whose Outcome holds status, out and err. Status 0 is success, 1 a
// refused or missing file, 2 a wrong call and 5 an import that held prices back. Later steps of a
// test build on what earlier runs stored, so their order matters.
struct BatchTest : ::testing::Test {
  TempDir dir;
  Outcome run(const std::vector<std::string>& args) { return test::runProgram(args, dir.path()); }
  std::string articleLine(const std::string& number, const std::string& match) {
    return Line(2341).at(1, number).at(30, match).crlf();
  }
};

TEST_F(BatchTest, ArticleImportDefaultsToIgnoreAndOverwritesOnRequest) {
  ASSERT_EQ(run({"create", "articles", dir.path().string()}).status, 0);
  writeFile(dir / "a.txt", articleLine("A1", "M1") + articleLine("A2", "M2"));
  Outcome r = run({"import", "articles", dir / "a.txt", dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole of stdout is compared, so any change of wording or counters in the summary shows up
  // here.
  EXPECT_EQ(r.out, "2 Zeilen gelesen, 2 hinzugefügt, 0 überschrieben, 0 belassen, "
                   "0 Speicheroperationen fehlgeschlagen\n");
  EXPECT_EQ(r.err, "");  // no progress bar when stderr is no terminal
  r = run({"import", "articles", dir / "a.txt", dir.path().string()});
  // Without --existing an import leaves stored articles alone, so the same file adds nothing the
  // second time.
  EXPECT_NE(r.out.find("0 hinzugefügt, 0 überschrieben, 2 belassen"), std::string::npos) << r.out;
  r = run({"import", "articles", dir / "a.txt", dir.path().string(), "--existing", "overwrite"});
  EXPECT_NE(r.out.find("2 überschrieben"), std::string::npos) << r.out;
  EXPECT_EQ(run({"check", dir / "Artik_4"}).status, 0);
}

TEST_F(BatchTest, ExistingTextTargetNeedsAnAnswer) {
  ASSERT_EQ(run({"create", "articles", dir.path().string()}).status, 0);
  writeFile(dir / "out.txt", "keep\r\n");
  // No --existing for a target that is already there: the run ends as a wrong call and the file
  // keeps its bytes.
  Outcome r = run({"export", "articles", dir.path().string(), dir / "out.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--existing"), std::string::npos);
  EXPECT_EQ(readFile(dir / "out.txt"), "keep\r\n");
  r = run({"export", "articles", dir.path().string(), dir / "out.txt", "--existing", "replace"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The database has no articles, so replacing leaves an empty file.
  EXPECT_EQ(readFile(dir / "out.txt"), "");
}

TEST_F(BatchTest, MessagesAndArgumentErrors) {
  Outcome r = run({"import", "articles", dir / "missing.txt", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  // Two lines on stderr: the message of the conversion, then the cause with the path.
  EXPECT_EQ(r.err, "wolbrin: ASCII Datenfile Artikel nicht vorhanden !\n"
                   "wolbrin: Datei nicht gefunden: " + (dir / "missing.txt") + "\n");
  writeFile(dir / "a.txt", "x\r\n");
  // No address database was created in this directory. The second line names the missing file and
  // the command that creates it.
  r = run({"import", "addresses", dir / "a.txt", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wolbrin: Auftrag Datenbank Adressen nicht vorhanden !\n"
                   "wolbrin: Datei nicht gefunden: " + (dir / "Debito_4.DAT") +
                   "; `wolbrin create addresses " + dir.path().string() +
                   "/` legt eine leere Datenbank an\n");
  struct Case { std::vector<std::string> args; };
  // The files a and b do not exist either, yet the status is 2 and not 1: the arguments are
  // checked before a file is opened. "replace" is an answer for exports, while an import takes
  // "overwrite".
  for (const Case& c : {Case{{"import"}}, Case{{"import", "things", "a", "b"}},
                        Case{{"import", "articles", "a"}},
                        Case{{"import", "datanorm", "a", "b", "--existing", "ignore"}},
                        Case{{"import", "articles", "a", "b", "--existing", "replace"}},
                        Case{{"import", "datapreis", "a", "b", "--vat", "5"}},
                        Case{{"import", "datanorm", "a", "b", "--vat", "12"}},
                        Case{{"export", "entries", "a", "b", "--bogus"}}}) {
    r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.size();
    EXPECT_NE(r.err.find("Aufruf"), std::string::npos);
  }
}

TEST_F(BatchTest, EntryFilesAreFoundRegardlessOfCaseAndPathsAreNotConverted) {
  std::filesystem::path sub = dir.path() / "Zürich";  // UTF-8 on the command line
  std::filesystem::create_directory(sub);
  // Two records of 84 bytes under a name in capitals, which the export has to find. Each becomes
  // 119 bytes of text.
  writeFile((sub / "ERFASS_4.PTK").string(), std::string(84, '\0') + std::string(84, '\0'));
  Outcome r = run({"export", "entries", sub.string(), (sub / "ä.txt").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile((sub / "ä.txt").string()).size(), 2u * 119);
  r = run({"import", "entries", (sub / "ä.txt").string(), sub.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The import writes Erfass_4.PTX and leaves the .PTK file that the export read alone, so no
  // --existing is needed the first time.
  EXPECT_EQ(readFile((sub / "Erfass_4.PTX").string()).size(), 2u * 84);
  r = run({"import", "entries", (sub / "ä.txt").string(), sub.string(), "--existing", "append"});
  // Appending the same two records doubles the file.
  EXPECT_EQ(readFile((sub / "Erfass_4.PTX").string()).size(), 4u * 84);
  ASSERT_EQ(run({"create", "articles", sub.string()}).status, 0);
  // Source and directory both have umlauts in their names; the run succeeds only if the UTF-8
  // bytes of the path reach the file system unchanged.
  writeFile((sub / "ü.txt").string(), articleLine("U1", "x"));
  r = run({"import", "articles", (sub / "ü.txt").string(), sub.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 hinzugefügt"), std::string::npos);
}

TEST_F(BatchTest, VatKeyReachesTheRecords) {
  ASSERT_EQ(run({"create", "articles", dir.path().string()}).status, 0);
  std::string line = "\"A777   Text";
  line.resize(80, ' ');
  writeFile(dir / "u.txt", line + "\r\n");
  ASSERT_EQ(run({"import", "unielektro", dir / "u.txt", dir.path().string(), "--vat", "7"}).status, 0);
  Outcome r = run({"export", "articles", dir.path().string(), dir / "out.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Offset 599 is position 600, the tax key. The 7 comes from --vat, the 0 after it belongs to the
  // next field.
  EXPECT_EQ(readFile(dir / "out.txt").substr(599, 2), "70");  // taxKey, mark1
}

TEST_F(BatchTest, SupplierFilesRefusedOrCountedPerRecordKind) {
  ASSERT_EQ(run({"create", "articles", dir.path().string()}).status, 0);
  // Kept to show that the refused list below changes not a single byte of the data file.
  const std::string before = readFile(dir / "Artik_4.DAT");
  writeFile(dir / "liste.csv", "Artikelnummer;Bezeichnung;Preis\r\n1001;Kabel;14,90\r\n");
  Outcome r = run({"import", "datanorm", dir / "liste.csv", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wolbrin: Datanorm Datenfile: Format unbekannt !\nwolbrin: " +
                       (dir / "liste.csv") +
                       ": Zeile 1 ist eine mit \";\" getrennte Liste, keine DATANORM-Datei\n");
  EXPECT_EQ(readFile(dir / "Artik_4.DAT"), before);
  // One line for each counter: A adds article X1, B names X9, which is not in the database, and T
  // is a record kind that is only counted. The LF line ends are accepted here, unlike in the
  // exchange files below.
  writeFile(dir / "D.001",
            "V;050;A;20261224;EUR;\n"
            "A;N;X1;Gr\xC3\xB6\xC3\x9F" "e \xC3\x98;;PCE;1;100;1490;;;;MC;;;;;;;;;;0;;;;;;;\n"
            "B;L;X9;;;\nT;N;1;1;01;Text;\n");
  r = run({"import", "datanorm", dir / "D.001", dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("DATANORM 5, UTF-8: 1 Artikel neu, 0 ge\u00e4ndert, 0 zur\u00fcckgezogen "
                       "(0 gel\u00f6scht), 0 umnummeriert, 0 Preise \u00fcbernommen, 1 Zeilen "
                       "anderer Satzarten, 1 S\u00e4tze f\u00fcr unbekannte Artikel, 2 Warnungen"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Zeile 2, Feld Kurztext 1: Zeichen U+00D8 durch \"O\" ersetzt"),
            std::string::npos);
  // An exchange file with LF line ends only.
  writeFile(dir / "lf.txt", articleLine("L1", "x").substr(0, 2341) + "\n");
  // The line is complete apart from its CR. It is refused until --lf-lines allows such line ends.
  r = run({"import", "articles", dir / "lf.txt", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Zeilenende nur LF"), std::string::npos);
  r = run({"import", "articles", dir / "lf.txt", dir.path().string(), "--lf-lines"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 hinzugef\u00fcgt"), std::string::npos);
}

TEST_F(BatchTest, ExchangeFilesAreRecognisedBeforeAnythingIsStored) {
  ASSERT_EQ(run({"create", "articles", dir.path().string()}).status, 0);
  // Both files are compared after the two refused imports, so neither may touch the data or the
  // index.
  const std::string dat = readFile(dir / "Artik_4.DAT"), ix = readFile(dir / "Artik_4.IX");
  std::string binary;
  // 251 is prime and does not divide 7919, so the bytes run through the values 0 to 250 and then
  // repeat, control characters included.
  for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>(i * 7919 % 251));
  writeFile(dir / "bild.bin", binary);
  Outcome r = run({"import", "articles", dir / "bild.bin", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wolbrin: ASCII Datenfile Artikel: Format passt nicht !\nwolbrin: " +
                       (dir / "bild.bin") + ": Bin\u00e4rdatei: Steuerzeichen statt Textzeilen\n");
  // Nothing on stdout: a refused source gives no summary line.
  EXPECT_EQ(r.out, "");
  writeFile(dir / "D.001", "V;050;A;20261224;EUR;\r\nA;N;X1;Kabel;;PCE;1;100;1490;;;;\r\n");
  r = run({"import", "entries", dir / "D.001", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Zeile 1 ist ein DATANORM-Satz (\"V;\" am Anfang), keine Erfassen-Datei"),
            std::string::npos) << r.err;
  // The refusal comes before the target file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "Erfass_4.PTX"));
  EXPECT_EQ(readFile(dir / "Artik_4.DAT"), dat);
  EXPECT_EQ(readFile(dir / "Artik_4.IX"), ix);
  // UTF-8, as editors save it: read in code page 437, with --encoding too.
  std::string line = Line(2341).at(1, "U1").at(55, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC").s;
  line.replace(455 - 1 + 4, 19, Line(19).num(1, "1.50").s);  // four bytes more than characters
  writeFile(dir / "u8.txt", line + "\r\n");
  // The second pass finds U1 already stored by the first; --existing overwrite makes both passes
  // write it.
  for (const char* encoding : {"auto", "utf-8"}) {
    SCOPED_TRACE(encoding);
    r = run({"import", "articles", dir / "u8.txt", dir.path().string(), "--encoding", encoding,
             "--existing", "overwrite"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Quelle in UTF-8 gelesen, in Codepage 437 umgesetzt\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "wolbrin: Warnung: Zeile 1, Feld textBlock[1][1]: Zeichen U+20AC durch "
                     "\"E\" ersetzt\n");
  }
  r = run({"export", "articles", dir.path().string(), dir / "out.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string exported = readFile(dir / "out.txt");
  EXPECT_EQ(exported.substr(54, 9), "Gr\x94\xE1" "e E  ");
  // The price is back at position 455, which shows that the import counted characters.
  EXPECT_EQ(exported.substr(454, 19), std::string(15, ' ') + "1.50");
}

TEST_F(BatchTest, WriteErrorEndsWithTheErrorReportAndClosesTheDatabase) {
  // Writes to this device fail as if the disk were full; systems without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(run({"create", "articles", dir.path().string()}).status, 0);
  writeFile(dir / "a.txt", articleLine("A1", "M1"));
  // The export needs at least one article, or it would have nothing to write and could not fail.
  ASSERT_EQ(run({"import", "articles", dir / "a.txt", dir.path().string()}).status, 0);
  Outcome r = run({"export", "articles", dir.path().string(), "/dev/full", "--existing", "replace"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Fehler bei Dateibearbeitung !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("101"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Fehler beim Schreiben auf die Diskette."), std::string::npos);
  // The failed export must not leave the database in a state that check rejects.
  EXPECT_EQ(run({"check", dir / "Artik_4"}).status, 0);
}

// Prices held back end with status 5 and a third summary line; the flags of
// the supplier imports reach the run.
TEST_F(BatchTest, HeldPricesEndWithStatusFive) {
  ASSERT_EQ(run({"create", "articles", dir.path().string()}).status, 0);
  const std::string head = "V;050;A;20261224;EUR;\n";
  // J1 gets the list price 8.57, given as 857, and the discount group R12 that the .RAB file
  // defines. That makes the one net price in the summary.
  writeFile(dir / "D.001", head + "A;N;J1;Kabel;;m;1;1;857;R12;;;;;;;;;;;;;;;;;;;;\n");
  writeFile(dir / "R.RAB", "R;R12;1;1000;;\n");
  Outcome r = run({"import", "datanorm", dir / "D.001", dir.path().string(), "--discounts",
                   dir / "R.RAB"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0 Preise zur\u00fcckgehalten (Preisspr\u00fcnge), 1 Nettopreise aus Rabatten, "
                       "0 Rabattgruppen ohne Rabatt, 0 Langtexte"),
            std::string::npos) << r.out;
  // 85700 is 857.00, a hundred times the stored 8.57, so the price is held back and the run ends
  // with 5.
  writeFile(dir / "P.001", "V;050;P;20261224;EUR;\nP;J1;1;1;85700;;;;;;;;\n");
  r = run({"import", "datapreis", dir / "P.001", dir.path().string()});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("Zeile 2: Artikel J1: Listenpreis 857.00 statt 8.57 - Faktor 100, Preiseinheit?"),
            std::string::npos) << r.err;
  // The same file again, now with the jump allowed: no price is held back and the status is 0.
  r = run({"import", "datapreis", dir / "P.001", dir.path().string(), "--price-jumps", "apply"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A wrong option is a wrong call and gives 2, and so does an unknown value for --price-jumps. A
  // discount file that does not exist gives 1, like other missing files.
  EXPECT_EQ(run({"import", "datapreis", dir / "P.001", dir.path().string(), "--long-texts", "none"}).status, 2);
  EXPECT_EQ(run({"import", "datanorm", dir / "D.001", dir.path().string(), "--price-jumps", "maybe"}).status, 2);
  EXPECT_EQ(run({"import", "datanorm", dir / "D.001", dir.path().string(), "--discounts", dir / "fehlt"}).status, 1);
  // Withdraws J1, which is in the database. The summary then names the line, the number and the
  // short text, so the user sees which article is meant.
  writeFile(dir / "W.001", head + "B;L;J1;;;\n");
  r = run({"import", "datanorm", dir / "W.001", dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("zur\u00fcckgezogen: Zeile 2: \"J1\" \"Kabel\""), std::string::npos) << r.out;
}

}  // namespace
}  // namespace wolbrin
