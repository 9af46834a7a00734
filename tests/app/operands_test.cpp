// One operand convention and the help of every command, through the program
// itself: check, dump and repair take the database's directory as the
// conversions do (a base name still works), a usage error shows the usage
// of the command called and no other, and --help explains every flag.
#include <regex>
#include <sstream>
#include <set>

#include "run_binary.h"

namespace wolbrin::test {
namespace {

class Operands : public BinaryTest {};

TEST_F(Operands, CheckDumpAndRepairTakeTheDirectory) {
  ASSERT_EQ(run({"create", "articles", dir()}).status, 0);
  ASSERT_EQ(run({"create", "addresses", dir()}).status, 0);
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  ASSERT_EQ(run({"import", "articles", path("a.txt"), dir()}).status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string out;  // the whole of stdout
  };
  const std::string articles = path("Artik_4"), addresses = path("Debito_4");
  const Case cases[] = {
      {{"check", dir()}, articles + ": keine Fehler gefunden\n"},
      {{"check", dir() + "/"}, articles + ": keine Fehler gefunden\n"},
      {{"check", dir(), "--kind", "articles"}, articles + ": keine Fehler gefunden\n"},
      {{"check", "--kind=addresses", dir()}, addresses + ": keine Fehler gefunden\n"},
      {{"check", articles}, articles + ": keine Fehler gefunden\n"},  // the base name as before
      {{"dump", dir(), "--index", "1"}, "1\tA1\n"},
      {{"dump", dir(), "--index", "2"}, "1\tM1\n"},
      {{"dump", articles, "--index", "1"}, "1\tA1\n"},
      {{"dump", dir(), "--index", "4", "--kind", "addresses"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  Outcome r = run({"repair", dir(), "--kind", "addresses"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = run({"repair", dir()});
  EXPECT_EQ(r.status, 0) << r.err;

  // A directory named with --kind that is not there: the files cannot be
  // read (status 2 for check and dump, 1 for repair), the reason names it.
  r = run({"check", path("weg"), "--kind", "addresses"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Verzeichnis nicht gefunden: " + path("weg")), std::string::npos) << r.err;
  r = run({"repair", path("weg"), "--kind", "articles"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(path("weg/Artik_4") + ": nicht repariert"), std::string::npos) << r.err;
  for (const char* cmd : {"check", "repair"}) {
    r = run({cmd, dir(), "--kind", "entries"});
    EXPECT_EQ(r.status, 2) << cmd;
    EXPECT_NE(r.err.find("--kind entries: erwartet articles oder addresses"), std::string::npos);
  }
}

// The usage a wrong call prints is the usage of the command called: one
// conversion's synopsis for a conversion, the verb's when the kind is
// unknown, and each database tool its own.
TEST_F(Operands, AUsageErrorShowsThatCommandOnly) {
  const std::string d = dir(), src = path("a.txt");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;     // synopses that must be there
    std::vector<std::string> notShown;  // and some that must not
  };
  const Case cases[] = {
      {{"import", "datanorm", src, d, "--lf-lines"},
       {"wolbrin import datanorm "},
       {"wolbrin import articles ", "wolbrin import datapreis ", "wolbrin export"}},
      {{"import", "articles", src},
       {"wolbrin import articles "},
       {"wolbrin import addresses ", "wolbrin import entries "}},
      {{"import", "--bogus", "entries", src, d}, {"wolbrin import entries "}, {"wolbrin import articles "}},
      {{"export", "addresses", d, src, "--existing", "overwrite"},
       {"wolbrin export addresses "},
       {"wolbrin export articles ", "wolbrin import"}},
      {{"import", "books", src, d},
       {"wolbrin import articles ", "wolbrin import datapreis "},
       {"wolbrin export"}},
      {{"check"}, {"wolbrin check "}, {"wolbrin dump", "wolbrin repair", "wolbrin import"}},
      {{"dump", d}, {"wolbrin dump "}, {"wolbrin check", "wolbrin repair"}},
      {{"repair", d, d}, {"wolbrin repair "}, {"wolbrin check", "wolbrin dump"}},
      {{"show", d}, {"wolbrin show "}, {"wolbrin find"}},
      {{"find", d, "X", "--kind", "articles"}, {"wolbrin find "}, {"wolbrin show"}},
      {{"create", "books", d}, {"wolbrin create "}, {"wolbrin check"}},
  };
  for (const Case& c : cases) {
    std::string call;
    for (const std::string& a : c.args) call += a + " ";
    SCOPED_TRACE(call);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Aufruf:\n"), std::string::npos) << r.err;
    for (const std::string& s : c.shown) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    for (const std::string& s : c.notShown) EXPECT_EQ(r.err.find(s), std::string::npos) << s << "\n" << r.err;
  }
}

// Every flag a command's synopsis names has a line of its own under
// "Optionen:" that says what it does; every line there names a flag the
// synopsis has.
TEST_F(Operands, HelpExplainsEveryFlagInOneLine) {
  const std::regex flag("--[a-z][a-z-]*");
  for (const char* cmd :
       {"import", "export", "create", "check", "dump", "repair", "show", "find", "helpdb"}) {
    SCOPED_TRACE(cmd);
    Outcome r = run({cmd, "--help"});
    ASSERT_EQ(r.status, 0);
    const std::size_t options = r.out.find("Optionen:\n");
    const std::string synopsis = r.out.substr(0, options);
    std::set<std::string> named, explained;
    for (std::sregex_iterator i(synopsis.begin(), synopsis.end(), flag), end; i != end; ++i)
      named.insert(i->str());
    if (options != std::string::npos) {
      std::istringstream lines(r.out.substr(options + 10));
      for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex("^  (--[a-z][a-z-]*)(?: \\S+)?  +\\S")))
            << "not a flag with its meaning: " << line;
        explained.insert(m[1]);
      }
    }
    EXPECT_EQ(named, explained) << r.out;
  }
  // Each conversion takes what its synopsis names.
  Outcome r = run({"export", "--help"});
  EXPECT_NE(r.out.find("--format fixed|csv"), std::string::npos) << r.out;
  r = run({"import", "--help"});
  EXPECT_NE(r.out.find("--existing overwrite|ignore"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--existing replace|append"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace wolbrin::test
