// The command line through the program itself: one convention for every
// subcommand, strict values, and the exit statuses of the table.
#include <fstream>

#include "run_binary.h"

namespace wolbrin::test {
namespace {

class Commands : public BinaryTest {
 protected:
  // A database directory holding an empty article database.
  std::string articles() {
    EXPECT_EQ(run({"create", "articles", dir()}).status, 0);
    return dir();
  }
  void patch(const std::string& file, std::size_t offset, std::initializer_list<unsigned char> bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    for (unsigned char b : bytes) f.put(static_cast<char>(b));
  }
};

TEST_F(Commands, EverySubcommandHasItsHelp) {
  for (const char* cmd : {"import", "export", "create", "check", "dump", "helpdb"}) {
    for (const char* flag : {"--help", "-h"}) {
      Outcome r = run({cmd, flag});
      EXPECT_EQ(r.status, 0) << cmd << " " << flag;
      EXPECT_EQ(r.out.rfind("Aufruf:\n", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(std::string("wolbrin ") + cmd), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  Outcome r = run({"import", "datapreis", "--help"});
  EXPECT_EQ(r.status, 0);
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
      {"import", "articles", src, d, "--encoding", "cp850"},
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
    EXPECT_TRUE(r.status == 0 || r.status == 1) << args[1] << ": " << r.status << r.err;
    EXPECT_EQ(r.err.find("Aufruf"), std::string::npos) << r.err;
  }
  // Flags may stand anywhere; "--" ends them.
  Outcome r = run({"import", "--existing", "overwrite", "articles", path("a.txt"), d});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 \u00fcberschrieben"), std::string::npos) << r.out;
  writeWholeFile(path("-a.txt"), articleLine("A2", "M2"));
  r = run({"import", "articles", "--", path("-a.txt"), d});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Commands, CreateWritesOnceAndRefusesAnExistingDatabase) {
  Outcome r = run({"create", "addresses", dir()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(path("Debito_4.DAT")), 931u);
  EXPECT_EQ(std::filesystem::file_size(path("Debito_4.IX")), 874u + 3 * 2114);
  r = run({"create", "addresses", dir()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("existiert bereits"), std::string::npos) << r.err;
  EXPECT_EQ(std::filesystem::file_size(path("Debito_4.DAT")), 931u);
  r = run({"create", "articles", path("nowhere")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Verzeichnis nicht gefunden"), std::string::npos) << r.err;
}

TEST_F(Commands, CheckAndDumpStatuses) {
  const std::string base = articles() + "/Artik_4";
  writeWholeFile(path("a.txt"), articleLine("A1", "M1") + articleLine("A2", "M2"));
  ASSERT_EQ(run({"import", "articles", path("a.txt"), dir()}).status, 0);
  Outcome r = run({"check", base});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, base + ": keine Fehler gefunden\n");
  r = run({"dump", base, "--index", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\tA1\n2\tA2\n");
  r = run({"dump", "--index=2", base});
  EXPECT_EQ(r.out, "1\tM1\n2\tM2\n");
  EXPECT_EQ(run({"dump", base, "--index", "3"}).status, 2);  // the database has 2
  EXPECT_EQ(run({"check", path("NONE")}).status, 2);
  patch(base + ".DAT", 20, {1});  // the in-use mark
  r = run({"check", base});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Belegt-Marke"), std::string::npos) << r.out;
  patch(base + ".IX", 4228, {0xFF, 0xFF});  // index 1, page 1: 65535 entries
  r = run({"dump", base, "--index", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Seite 1"), std::string::npos) << r.err;
}

TEST_F(Commands, HelpDbStatuses) {
  writeWholeFile(path("h.txt"), ".context EINS\nText\n");
  EXPECT_EQ(run({"helpdb", path("h.txt"), path("H.HLP")}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(path("H.HLP")));
  writeWholeFile(path("bad.txt"), "Text vor dem ersten Kontext\n");
  Outcome r = run({"helpdb", path("bad.txt"), path("B.HLP")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("wolbrin helpdb: " + path("bad.txt") + ":1: ", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(path("B.HLP")));
}

// The exit statuses of a conversion, each through the cause that gives it.
TEST_F(Commands, ConversionExitStatuses) {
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
  EXPECT_EQ(run({"check", d + "/Artik_4"}).status, 0);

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
    EXPECT_EQ(readWholeFile(d + "/alle Artikel.txt").size(), 2u * 2343);
    r = run({"create", "articles", d});
    EXPECT_EQ(r.status, 2);  // it is there, under exactly that name
  }
  EXPECT_GT(deep.size(), 64u * 5);
}

}  // namespace
}  // namespace wolbrin::test
