// The command line through the program itself: one convention for every
// subcommand, strict values, and the exit statuses of the table.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "run_binary.h"

namespace wolbrin::test {
namespace {

// The tests run the program through run() and judge it by exit status, stdout and stderr. What one
// call leaves behind reaches the next through the files in the test's directory, so the order of
// the steps within a test matters.
class Commands : public BinaryTest {
 protected:
  // A database directory holding an empty article database.
  std::string articles() {
    // An EXPECT, as gtest's ASSERT macros return without a value and do not compile in a function
    // that returns a string.
    EXPECT_EQ(run({"create", "articles", dir()}).status, 0);
    return dir();
  }
  // Overwrites bytes in place: opened for reading and writing, the file keeps its other contents,
  // and a missing one is not created. The tests use it to spoil headers and index pages at known
  // offsets.
  void patch(const std::string& file, std::size_t offset, std::initializer_list<unsigned char> bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    for (unsigned char b : bytes) f.put(static_cast<char>(b));
  }
};

TEST_F(Commands, EverySubcommandHasItsHelp) {
  for (const char* cmd : {"import", "export", "create", "check", "dump", "helpdb", "repair"}) {
    for (const char* flag : {"--help", "-h"}) {
      Outcome r = run({cmd, flag});
      EXPECT_EQ(r.status, 0) << cmd << " " << flag;
      // rfind from position 0 can match at the start and nowhere else, so this demands that the
      // usage opens the output.
      EXPECT_EQ(r.out.rfind("Aufruf:\n", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(std::string("wolbrin ") + cmd), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  Outcome r = run({"import", "datapreis", "--help"});
  EXPECT_EQ(r.status, 0);
  // The help covers import as a whole: --withdrawn must be named here although the next test has
  // datapreis refuse it.
  for (const char* flag : {"--encoding", "--withdrawn", "--datanorm", "--lf-lines", "--memory",
                           "--no-journal", "--dry-run", "--vat", "--existing"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
  r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* cmd : {"import", "export", "create", "check", "dump", "helpdb"})
    EXPECT_NE(r.out.find(std::string("wolbrin ") + cmd), std::string::npos) << cmd;
}

// Every wrong call ends with status 2 and the subcommand's usage on stderr,
// before anything is opened.
TEST_F(Commands, WrongArgumentsAreRefusedWithStatus2) {
  const std::string src = path("a.txt"), d = dir();
  // Neither the source nor a database exists here, so a call that got past its arguments would
  // fail in another way. The index values try 0 and 11, a sign, a blank, a trailing letter,
  // nothing at all and a number too large for 64 bits. Other cases give a flag twice, without its
  // value, or to a subcommand or kind that does not take it.
  const std::vector<std::vector<std::string>> cases = {
      {"dump", d, "--index", "0"},
      {"dump", d, "--index", "11"},
      {"dump", d, "--index", "1x"},
      {"dump", d, "--index", "-1"},
      {"dump", d, "--index", " 1"},
      {"dump", d, "--index", ""},
      {"dump", d, "--index", "99999999999999999999999"},
      {"dump", d},
      {"dump", d, "--index"},
      {"check"},
      {"check", ""},
      {"create", "articles", ""},
      {"import", "articles", src, ""},
      {"import", "articles", "", d},
      {"export", "articles", d, ""},
      {"check", d, d},
      {"check", d, "--index", "1"},
      {"create", "books", d},
      {"create", "articles"},
      {"helpdb", src},
      {"import", "articles", src, d, "--memory", "64m"},
      {"import", "articles", src, d, "--memory", "0"},
      {"import", "articles", src, d, "--memory", "1.5G"},
      {"import", "articles", src, d, "--memory", "64MB"},
      {"import", "articles", src, d, "--memory", "-64M"},
      {"import", "articles", src, d, "--memory", "512K"},  // below 1M
      {"import", "articles", src, d, "--memory", "2048G"},
      {"import", "datanorm", src, d, "--vat", "3x"},
      {"import", "datanorm", src, d, "--vat", "3", "--vat", "4"},
      {"import", "datanorm", src, d, "--encoding", "latin1"},
      {"import", "datanorm", src, d, "--encoding", "UTF-8"},
      {"import", "datanorm", src, d, "--withdrawn", "remove"},
      {"import", "datanorm", src, d, "--lf-lines"},
      {"import", "articles", src, d, "--datanorm", src},
      {"import", "articles", src, d, "--encoding", "latin1"},
      {"export", "articles", d, src, "--encoding", "cp850"},
      {"import", "entries", src, d, "--dry-run"},
      {"import", "entries", src, d, "--memory", "64M"},
      {"import", "datapreis", src, d, "--withdrawn", "keep"},
      {"import", "datapreis", src, d, "--datanorm", ""},
      {"import", "datapreis", src, d, "--dry-run", "--no-journal"},
      {"import", "datapreis", src, d, "--memory", "8M", "--no-journal"},
      {"export", "articles", d, src, "--dry-run"},
      {"export", "articles", d, src, "--lf-lines"},
      {"import", "articles", src, d, "-x"},
      {"import", "articles", src, d, "--existing"},
  };
  for (const auto& args : cases) {
    Outcome r = run(args);
    std::string call;
    for (const std::string& a : args) call += a + " ";
    EXPECT_EQ(r.status, 2) << call << r.err;
    // Status 2 is shared with files that cannot be read or already exist; the usage text tells a
    // wrong call from those.
    EXPECT_NE(r.err.find("Aufruf:\n"), std::string::npos) << call << r.err;
    EXPECT_EQ(r.out, "") << call;
  }
}

TEST_F(Commands, NewFlagsAreAcceptedWhereTheyApply) {
  const std::string d = articles();
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  const std::vector<std::vector<std::string>> cases = {
      {"import", "articles", path("a.txt"), d, "--lf-lines", "--memory", "64M"},
      {"import", "articles", path("a.txt"), d, "--no-journal", "--existing", "overwrite"},
      {"import", "addresses", path("missing"), d, "--memory", "1G", "--lf-lines"},
      {"import", "unielektro", path("missing"), d, "--encoding", "iso8859-15", "--vat", "7"},
      {"import", "datanorm", path("missing"), d, "--encoding", "utf-8", "--withdrawn", "delete"},
      {"import", "datapreis", path("missing"), d, "--datanorm", path("DATANORM.001"),
       "--encoding", "cp1252", "--memory", "1048576"},
      {"import", "entries", path("missing"), d, "--lf-lines", "--existing", "append"},
  };
  for (const auto& args : cases) {
    Outcome r = run(args);
    // Five of the seven sources are missing, so status 1 is as good as 0: what counts is that the
    // flags are not answered with the usage.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << args[1] << ": " << r.status << r.err;
    EXPECT_EQ(r.err.find("Aufruf"), std::string::npos) << r.err;
  }
  // Flags may stand anywhere; "--" ends them.
  Outcome r = run({"import", "--existing", "overwrite", "articles", path("a.txt"), d});
  // A1 is in the database since the first case above, so the import reports one record overwritten
  // rather than added.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 \u00fcberschrieben"), std::string::npos) << r.out;
  writeWholeFile(path("-a.txt"), articleLine("A2", "M2"));
  // If "--" were itself taken as an argument, the call would have one too many and be refused with
  // status 2.
  r = run({"import", "articles", "--", path("-a.txt"), d});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Commands, CreateWritesOnceAndRefusesAnExistingDatabase) {
  Outcome r = run({"create", "addresses", dir()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without records the data file is one slot of the address record length, 931 bytes, which the
  // header takes up. The index file comes to 874 + 3 * 2114 = 7216 bytes.
  EXPECT_EQ(std::filesystem::file_size(path("Debito_4.DAT")), 931u);
  EXPECT_EQ(std::filesystem::file_size(path("Debito_4.IX")), 874u + 3 * 2114);
  r = run({"create", "addresses", dir()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("existiert bereits"), std::string::npos) << r.err;
  EXPECT_EQ(std::filesystem::file_size(path("Debito_4.DAT")), 931u);
  // The existing file is found even when its name differs in case, and the message gives the
  // spelling on disk. Otherwise a case-sensitive file system would let two databases stand side by
  // side.
  std::filesystem::rename(path("Debito_4.DAT"), path("DEBITO_4.DAT"));
  r = run({"create", "addresses", dir()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wolbrin: Datei existiert bereits: " + path("DEBITO_4.DAT") + "\n");
  r = run({"create", "articles", path("nowhere")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Verzeichnis nicht gefunden"), std::string::npos) << r.err;
}

TEST_F(Commands, CheckAndDumpStatuses) {
  // The database is read in good order first and spoiled at the end, since the patches are not
  // undone.
  const std::string base = articles() + "/Artik_4";
  writeWholeFile(path("a.txt"), articleLine("A1", "M1") + articleLine("A2", "M2"));
  ASSERT_EQ(run({"import", "articles", path("a.txt"), dir()}).status, 0);
  Outcome r = run({"check", base});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, base + ": keine Fehler gefunden\n");
  r = run({"dump", base, "--index", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A line is a number, a tab and the key. Index 1 holds the first argument of articleLine, index
  // 2 the second.
  EXPECT_EQ(r.out, "1\tA1\n2\tA2\n");
  r = run({"dump", "--index=2", base});
  EXPECT_EQ(r.out, "1\tM1\n2\tM2\n");
  EXPECT_EQ(run({"dump", base, "--index", "3"}).status, 2);  // the database has 2
  // Files that cannot be read: status 2, the reason on stderr.
  const std::vector<std::pair<std::vector<std::string>, std::string>> unreadable = {
      {{"check", path("NONE")}, "Datei nicht gefunden: " + path("NONE.DAT")},
      {{"dump", path("weg/Artik_4"), "--index", "1"}, "Verzeichnis nicht gefunden: " + path("weg")},
      {{"check", path("\u20acuro/Artik_4")}, "kennt: " + path("\u20acuro/Artik_4") + " (U+20AC)\n"},
      {{"dump", path("\u20acuro/Artik_4"), "--index", "1"}, "Codepage 437"},
  };
  for (const auto& [args, cause] : unreadable) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
  }
  // With the .DAT alone copied, the check finds the data file and has to name the index as the
  // missing one.
  std::filesystem::copy_file(base + ".DAT", path("NOIX.DAT"));
  r = run({"check", path("NOIX")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Datei nicht gefunden: " + path("NOIX.IX")), std::string::npos) << r.err;
  patch(base + ".DAT", 20, {1});  // the in-use mark
  r = run({"check", base});
  // Status 1 means that the files were read and a fault was found; the 2 above was for files that
  // could not be read.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Belegt-Marke"), std::string::npos) << r.out;
  patch(base + ".IX", 4228, {0xFF, 0xFF});  // index 1, page 1: 65535 entries
  // 65535 entries cannot fit in a page of 2114 bytes, so dump has to stop with status 1 and name
  // the page. The in-use mark set above is still there and does not keep it from getting that far.
  r = run({"dump", base, "--index", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Seite 1"), std::string::npos) << r.err;
}

TEST_F(Commands, HelpDbStatuses) {
  writeWholeFile(path("h.txt"), ".context EINS\nText\n");
  EXPECT_EQ(run({"helpdb", path("h.txt"), path("H.HLP")}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(path("H.HLP")));
  // Text is allowed after a .context line, so this file fails on its very first line, the number
  // that the message carries behind the file name.
  writeWholeFile(path("bad.txt"), "Text vor dem ersten Kontext\n");
  Outcome r = run({"helpdb", path("bad.txt"), path("B.HLP")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("wolbrin helpdb: " + path("bad.txt") + ":1: ", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(path("B.HLP")));
  r = run({"helpdb", path("fehlt.txt"), path("C.HLP")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wolbrin helpdb: Datei nicht gefunden: " + path("fehlt.txt") + "\n");
  r = run({"helpdb", path("h.txt"), path("weg/C.HLP")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wolbrin helpdb: Verzeichnis nicht gefunden: " + path("weg") + "\n");
}

// The exit statuses of a conversion, each through the cause that gives it.
TEST_F(Commands, ConversionExitStatuses) {
  // The steps share one database and go through status 0, 1, 2, 4 and 3. The damaged index comes
  // last because nothing repairs it afterwards.
  const std::string d = articles();
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  Outcome r = run({"import", "articles", path("a.txt"), d});
  EXPECT_EQ(r.status, 0) << r.err;

  r = run({"import", "articles", path("missing.txt"), d});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nicht vorhanden"), std::string::npos) << r.err;

  writeWholeFile(path("out.txt"), "keep\r\n");
  r = run({"export", "articles", d, path("out.txt")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(readWholeFile(path("out.txt")), "keep\r\n");

  // A missing export directory is the text-file error 3, not "store failed".
  r = run({"export", "articles", d, path("no/such/dir/out.txt")});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("Nummer  : 3\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Pfad nicht gefunden."), std::string::npos) << r.err;
  // check reports an in-use mark as a fault, so status 0 shows that the failed export left none
  // behind.
  EXPECT_EQ(run({"check", d + "/Artik_4"}).status, 0);

  // A write error in the middle names the file after the error's text.
  if (std::filesystem::exists("/dev/full")) {
    // Writes to /dev/full fail as if the disk were full. The path exists, so --existing append is
    // needed to get past the status 2 that an existing target gives.
    r = run({"export", "articles", d, "/dev/full", "--existing", "append"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("Nummer  : 101\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wolbrin: Datei: /dev/full\n"), std::string::npos) << r.err;
  }

  // Index 2's only page claims 65535 entries: its keys cannot be stored.
  patch(d + "/Artik_4.IX", 4228 + 2114, {0xFF, 0xFF});
  writeWholeFile(path("b.txt"), articleLine("B1", "N1"));
  r = run({"import", "articles", path("b.txt"), d});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
}

// Names as Linux has them: create, import, export, check and dump reach the
// same files in a directory with blanks and umlauts and in one whose path is
// far beyond the application's 64 characters.
TEST_F(Commands, BlanksAndLongPathsReachTheSameFiles) {
  std::string deep = path("Z\u00fcrich Daten");
  // Six names of 60 letters add 6 * 61 = 366 characters: each name is within the limit for one
  // file name while the path as a whole grows long.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
  for (const std::string& d : {path("Z\u00fcrich Daten"), path(" f\u00fchrend und hinten "), deep}) {
    SCOPED_TRACE(d);
    std::filesystem::create_directories(d);
    Outcome r = run({"create", "articles", d});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(d + "/Artik_4.DAT"));
    EXPECT_TRUE(std::filesystem::exists(d + "/Artik_4.IX"));
    writeWholeFile(d + "/neue Artikel.txt", articleLine("A1", "M1") + articleLine("A2", "M2"));
    r = run({"import", "articles", d + "/neue Artikel.txt", d});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 hinzugef\u00fcgt"), std::string::npos) << r.out;
    r = run({"check", d + "/Artik_4"});
    EXPECT_EQ(r.status, 0) << r.out;
    r = run({"dump", d + "/Artik_4", "--index", "1"});
    EXPECT_EQ(r.out, "1\tA1\n2\tA2\n");
    r = run({"export", "articles", d, d + "/alle Artikel.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One article is a text record of 2343 bytes, so two make 4686.
    EXPECT_EQ(readWholeFile(d + "/alle Artikel.txt").size(), 2u * 2343);
    r = run({"create", "articles", d});
    EXPECT_EQ(r.status, 2);  // it is there, under exactly that name
  }
  EXPECT_GT(deep.size(), 64u * 5);
}

// After the conversion's own message, the file concerned and the cause.
TEST_F(Commands, MessagesSayWhy) {
  // The directories made below each fail in one way: adr has no article database, kind holds an
  // address database under the article name, noix lacks the index, busy carries the in-use mark
  // and bad claims eleven indexes. The names leer and weg are never created.
  const std::string d = articles();
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  // 15 + 4 + 98 = 117 characters and the line end form one entry line, so that the import of
  // entries fails on its target and not on its source.
  writeWholeFile(path("erf.txt"), std::string(15, ' ') + "1.00" + std::string(98, ' ') + "\r\n");
  std::filesystem::create_directories(path("adr"));
  ASSERT_EQ(run({"create", "addresses", path("adr")}).status, 0);
  std::filesystem::create_directories(path("kind"));
  for (const char* ext : {".DAT", ".IX"})
    std::filesystem::copy_file(path("adr/Debito_4") + ext, path("kind/Artik_4") + ext);
  std::filesystem::create_directories(path("noix"));
  std::filesystem::copy_file(d + "/Artik_4.DAT", path("noix/Artik_4.DAT"));
  std::filesystem::create_directories(path("busy"));
  for (const char* ext : {".DAT", ".IX"})
    std::filesystem::copy_file(d + "/Artik_4" + ext, path("busy/Artik_4") + ext);
  patch(path("busy/Artik_4.DAT"), 20, {1});
  std::filesystem::create_directories(path("bad"));
  for (const char* ext : {".DAT", ".IX"})
    std::filesystem::copy_file(d + "/Artik_4" + ext, path("bad/Artik_4") + ext);
  patch(path("bad/Artik_4.DAT"), 16, {11});  // eleven indexes
  const std::string longName(300, 'n');
  // Names of 200 characters are allowed one by one, so it is the whole path, at least 4200 long,
  // that breaks the limit of 4095.
  std::string longPath = dir();
  while (longPath.size() < 4200) longPath += "/" + std::string(200, 'p');

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string cause;
  };
  // Causes at the source or the database give 1, a missing directory for the file to be written
  // gives 4. Characters outside code page 437 come back as one question mark each, with their code
  // points listed once: the euro sign stands twice in the name of the articles export, but U+20AC
  // appears a single time.
  const std::vector<Case> cases = {
      {{"import", "articles", path("fehlt.txt"), d}, 1,
       "Datei nicht gefunden: " + path("fehlt.txt")},
      {{"import", "articles", path("weg/a.txt"), d}, 1, "Verzeichnis nicht gefunden: " + path("weg")},
      {{"import", "articles", path("a.txt/b.txt"), d}, 1, "kein Verzeichnis: " + path("a.txt")},
      {{"import", "articles", dir(), d}, 1, "ein Verzeichnis, keine Datei: " + dir()},
      {{"import", "articles", path(longName), d}, 1,
       "Name zu lang: " + longName + " (h\u00f6chstens 255 Zeichen)"},
      {{"import", "articles", longPath, d}, 1,
       "Pfad zu lang: " + longPath + " (h\u00f6chstens 4095 Zeichen)"},
      {{"import", "articles", path("a.txt"), path("leer")}, 1,
       "Verzeichnis nicht gefunden: " + path("leer")},
      {{"import", "articles", path("a.txt"), path("adr")}, 1,
       "Datei nicht gefunden: " + path("adr/Artik_4.DAT")},
      {{"import", "articles", path("a.txt"), path("noix")}, 1,
       "Datei nicht gefunden: " + path("noix/Artik_4.IX")},
      {{"import", "articles", path("a.txt"), path("busy")}, 1,
       path("busy/Artik_4") +
           ": Datenbank ist als belegt markiert (nicht ordnungsgem\u00e4\u00df geschlossen); "
           "`wolbrin repair` hilft"},
      {{"import", "articles", path("a.txt"), path("kind")}, 1,
       path("kind/Artik_4") + ": Datensatzl\u00e4nge 931, Artikel brauchen 1331"},
      {{"import", "articles", path("a.txt"), path("bad")}, 1,
       path("bad/Artik_4") + ": Datenbank ist besch\u00e4digt"},
      {{"import", "articles", path("a.txt"), path("\u20acuro")}, 1,
       "Name mit Zeichen, die Codepage 437 nicht kennt: " + path("?uro/Artik_4")},
      {{"export", "articles", path("\u20acuro \u0141\u20acx"), path("x.txt")}, 1,
       "Name mit Zeichen, die Codepage 437 nicht kennt: " + path("?uro ??x") +
           "/Artik_4 (U+20AC, U+0141)\n"},
      {{"export", "entries", d, path("e.txt")}, 1,
       "Datei nicht gefunden: " + d + "/Erfass_4.PTK"},
      {{"export", "articles", d, path("weg/x.txt")}, 4,
       "Verzeichnis nicht gefunden: " + path("weg")},
      {{"import", "entries", path("erf.txt"), path("weg")}, 4,
       "Verzeichnis nicht gefunden: " + path("weg")},
  };
  for (const Case& c : cases) {
    // The trace reads args[3], so a new case needs at least four arguments.
    SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[3]);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find("wolbrin: " + c.cause), std::string::npos) << r.err;
  }
}

// Permissions are not looked at for root, who may read and write anything.
TEST_F(Commands, MissingPermissionsAreNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root passes every permission check";
  const std::string d = articles();
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  std::filesystem::permissions(d + "/Artik_4.DAT", std::filesystem::perms::owner_read);
  Outcome r = run({"import", "articles", path("a.txt"), d});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("keine Schreibrechte: " + d + "/Artik_4.DAT"), std::string::npos) << r.err;
  // The database is still read-only at this point; the message has to name the source all the
  // same.
  std::filesystem::permissions(path("a.txt"), std::filesystem::perms::none);
  r = run({"import", "articles", path("a.txt"), d});
  EXPECT_NE(r.err.find("keine Leserechte: " + path("a.txt")), std::string::npos) << r.err;
  std::filesystem::create_directories(path("ro"));
  // Read and enter but not write: the directory is found, but no new file can be made in it. The
  // read-only data file is enough for an export.
  std::filesystem::permissions(path("ro"), std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
  r = run({"export", "articles", d, path("ro/x.txt")});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("keine Schreibrechte: " + path("ro")), std::string::npos) << r.err;
}

// Bytes the process has read so far (all its reads, the source's among them).
std::uint64_t bytesRead(pid_t pid) {
  // The file has lines such as "rchar: 4096", so key and value are read in pairs, the colon
  // staying with the key. rchar counts what read calls returned, whether it came from the disk or
  // from the cache.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  // Also the result when the file cannot be opened, which the waiting loop takes as not yet far
  // enough.
  return 0;
}

// A signal in the middle of an import: the run stops between two lines, the
// database is closed as after a full run, the summary says where, and the
// status is 128 + the signal. The source is millions of empty lines, so that
// the run is long if nothing stops it.
TEST_F(Commands, SignalStopsTheImportBetweenTwoLines) {
  if (!std::filesystem::exists("/proc/self/io")) GTEST_SKIP() << "no /proc/PID/io";
  const std::string d = articles();
  writeWholeFile(path("cr.txt"), std::string(4'000'000, '\r'));
  // The second pass opens the same database again, so the first must have closed it. The statuses
  // expected are 128 + 2 = 130 for SIGINT and 128 + 15 = 143 for SIGTERM.
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string out = path("out"), err = path("err");
    // Spawned here directly because the signal needs the process id while the program runs. The
    // two actions send its stdout and stderr to files, which O_TRUNC empties for each pass.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string src = path("cr.txt");
    // argv points into these strings, so args must stay alive and unchanged until the spawn.
    std::vector<std::string> args = {WOLBRIN_BINARY, "import", "articles", src, d};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, WOLBRIN_BINARY, &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // Once the first 64 KiB are read, the lines are being converted (the handlers
    // are in place before the first one).
    for (int i = 0; i < 20000 && bytesRead(pid) < (1u << 16); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A normal exit shows that the program caught the signal and ended by its own path, which is
    // what writes the summary read below.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << readWholeFile(err);
    const std::string summary = readWholeFile(out);
    const auto at = summary.find("abgebrochen nach ");
    ASSERT_NE(at, std::string::npos) << summary;
    // "abgebrochen nach " is 17 characters long, so stoul starts at the number and stops at the
    // first character that is no digit.
    const unsigned long lines = std::stoul(summary.substr(at + 17));
    EXPECT_LT(lines, 4'000'000u);
    EXPECT_EQ(summary.find(std::to_string(lines) + " Zeilen gelesen"), 0u) << summary;
    Outcome r = run({"check", d + "/Artik_4"});
    EXPECT_EQ(r.status, 0) << r.out;  // closed: no in-use mark, sound
  }
}

// An export told to replace a file it reads (a slip of the directory name)
// leaves it as it is.
TEST_F(Commands, AnExportNeverReplacesTheFilesItReads) {
  const std::string d = articles();
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  ASSERT_EQ(run({"import", "articles", path("a.txt"), d}).status, 0);
  // articles() returns dir(), so this entry file lies beside the database, where the export of
  // entries looks for it.
  writeWholeFile(path("Erfass_4.PTK"), std::string(84, '\0'));
  for (const std::string& own : {path("Artik_4.DAT"), path("Artik_4.IX"), path("Erfass_4.PTK")}) {
    SCOPED_TRACE(own);
    const std::string before = readWholeFile(own);
    // The entry file is put to the export of entries, the two database files to that of articles,
    // so that each run is aimed at a file it reads itself.
    const char* kind = own == path("Erfass_4.PTK") ? "entries" : "articles";
    for (const char* how : {"replace", "append"}) {
      Outcome r = run({"export", kind, d, own, "--existing", how});
      EXPECT_EQ(r.status, 4) << r.out << r.err;
      EXPECT_NE(r.err.find("wolbrin: " + own + ": die Datei, aus der exportiert wird"),
                std::string::npos) << r.err;
      EXPECT_EQ(readWholeFile(own), before);
      // The refusal must come before a temporary file is made, or at least leave none.
      EXPECT_FALSE(std::filesystem::exists(own + ".tmp"));
    }
  }
  EXPECT_EQ(run({"check", d + "/Artik_4"}).status, 0);
}

// stdout and stderr into one file, as a log of the run: the summary comes
// first and its warnings behind it.
TEST_F(Commands, WarningsFollowTheSummaryInOneLog) {
  const std::string d = articles();
  // The pieces put in are as long as those they replace, so the record keeps its 128 columns: AN
  // at 0, the number 4711 at 2, Kabel at 19.
  std::string dn = std::string(128, ' ');  // a fixed-width A record, no header: one warning
  dn.replace(0, 2, "AN").replace(2, 4, "4711").replace(19, 5, "Kabel");
  writeWholeFile(path("DATANORM.001"), dn + "\r\n");
  const std::string log = path("run.log");
  // 2>&1 after the redirection makes both streams share one open file, so the log keeps the order
  // of writing. As stdout is usually buffered when it goes to a file, the summary has to be
  // flushed before the first warning is written.
  const std::string cmd = shellQuoted(WOLBRIN_BINARY) + " import datanorm " +
                          shellQuoted(path("DATANORM.001")) + " " + shellQuoted(d) + " >" +
                          shellQuoted(log) + " 2>&1 </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string text = readWholeFile(log);
  const std::size_t summary = text.find("1 Zeilen gelesen");
  const std::size_t warning = text.find("wolbrin: Warnung:");
  // npos is the largest value, so without these two checks a missing warning would pass the
  // comparison below.
  ASSERT_NE(summary, std::string::npos) << text;
  ASSERT_NE(warning, std::string::npos) << text;
  EXPECT_LT(summary, warning) << text;
}

}  // namespace
}  // namespace wolbrin::test
