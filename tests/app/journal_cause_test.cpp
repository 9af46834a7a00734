// A directory the user may not write, with database files the user may:
// the journaled import is refused naming the journal file, its directory
// and the way out (--no-journal), which then works. As root, which passes
// every permission check, the program runs as the user nobody (setpriv).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_binary.h"

namespace wolbrin::test {
namespace {

namespace fs = std::filesystem;

class JournalCause : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "wolbrin-journal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::permissions(dir_, fs::perms::all);  // nobody must reach it
  }
  void TearDown() override {
    std::error_code e;
    fs::permissions(dir_ / "ro", fs::perms::owner_all, e);
    fs::remove_all(dir_, e);
  }
  // The program as a user whom permissions bind, its output in files of dir_.
  Outcome run(const std::string& args) {
    std::string cmd = shellQuoted(WOLBRIN_BINARY) + " " + args;
    if (::geteuid() == 0) cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " + cmd;
    const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
    const int rc = std::system((cmd + " >" + shellQuoted(out) + " 2>" + shellQuoted(err)).c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readWholeFile(out), readWholeFile(err)};
  }
  fs::path dir_;
};

TEST_F(JournalCause, AReadOnlyDirectoryNamesTheJournalAndTheWayOut) {
  if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "root without setpriv passes every permission check";
  const fs::path ro = dir_ / "ro";
  fs::create_directories(ro);
  ASSERT_EQ(runProgram({"create", "articles", ro.string()}, dir_).status, 0);
  fs::permissions(ro / "Artik_4.DAT", fs::perms::all);
  fs::permissions(ro / "Artik_4.IX", fs::perms::all);
  const std::string source = (dir_ / "a.txt").string();
  writeWholeFile(source, "4711\r\n4712\r\n");
  fs::permissions(source, fs::perms::all);
  fs::permissions(ro, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                            fs::perms::others_write);

  const std::string args = shellQuoted(source) + " " + shellQuoted(ro.string());
  Outcome r = run("import articles " + args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Auftrag Datenbank Artikel nicht vorhanden !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Journal " + (ro / "Artik_4.DIA").string() + " kann nicht angelegt werden "
                       "(keine Schreibrechte: " + ro.string() + ")"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("`--no-journal`"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(ro / "Artik_4.DIA"));

  r = run("import articles " + args + " --no-journal");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2 hinzugef"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace wolbrin::test
