// `wolbrin repair` through the program itself, on a database left by an
// import that was killed in the middle.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "run_binary.h"

namespace wolbrin::test {
namespace {

class Repair : public BinaryTest {
 protected:
  std::uint64_t sizeOf(const std::string& file) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? 0 : n;
  }
  std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  }
  // An article import into a new database, killed once a few thousand
  // records are in the data file. False when it ended before.
  bool killImport(const std::vector<std::string>& flags) {
    EXPECT_EQ(run({"create", "articles", dir()}).status, 0);
    const std::string src = path("articles.txt");
    {
      std::ofstream out(src, std::ios::binary);
      for (int i = 0; i < 40000; ++i) out << articleLine(std::string("N").append(std::to_string(i * 7919 % 40000)), "M");
    }
    std::vector<std::string> args = {WOLBRIN_BINARY, "import", "articles", src, dir()};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::freopen("/dev/null", "w", stdout);
      ::execv(WOLBRIN_BINARY, argv.data());
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The header takes the first slot: wait for it and 3000 whole records.
    while (sizeOf(path("Artik_4.DAT")) < (3000u + 1) * 1331 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
  }
  // The repaired database is sound, index 1 reaches every counted record,
  // and the rest of the import goes in. Returns the record count.
  std::uint32_t expectUsable() {
    const std::string base = path("Artik_4");
    Outcome c = run({"check", base});
    EXPECT_EQ(c.status, 0) << c.out;
    const std::uint32_t count = u32At(readWholeFile(path("Artik_4.DAT")), 8);
    Outcome d = run({"dump", base, "--index", "1"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(std::count(d.out.begin(), d.out.end(), '\n')), count);
    Outcome again = run({"import", "articles", path("articles.txt"), dir(), "--existing", "ignore"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(run({"check", base}).status, 0);
    EXPECT_EQ(u32At(readWholeFile(path("Artik_4.DAT")), 8), 40000u);
    return count;
  }
};

// Without the journal the stopped run leaves the in-use mark and records the
// header does not count: both files are rebuilt, every whole record kept.
TEST_F(Repair, WriteThroughImportKilledInTheMiddle) {
  ASSERT_TRUE(killImport({"--no-journal"})) << "the import ended before it could be killed";
  const std::string base = path("Artik_4");
  EXPECT_EQ(run({"check", base}).status, 1);
  Outcome r = run({"repair", base});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("neu aufgebaut"), std::string::npos) << r.out;
  const std::uint64_t slots = sizeOf(path("Artik_4.DAT")) / 1331 - 1;
  EXPECT_EQ(sizeOf(path("Artik_4.DAT.bak")) / 1331 - 1, slots);
  EXPECT_GT(sizeOf(path("Artik_4.IX.bak")), 0u);
  EXPECT_GE(slots, 3000u);
  EXPECT_EQ(expectUsable(), slots);
}

// A journaled run stopped at any point: the repair replays its journal (the
// run is undone as a whole) or finds nothing to do, and the rest goes in.
TEST_F(Repair, JournaledImportKilledInTheMiddle) {
  ASSERT_TRUE(killImport({})) << "the import ended before it could be killed";
  Outcome r = run({"repair", path("Artik_4")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expectUsable();
}


TEST_F(Repair, StaleMarkAndSoundDatabase) {
  ASSERT_EQ(run({"create", "articles", dir()}).status, 0);
  const std::string base = path("Artik_4");
  Outcome r = run({"repair", base});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("keine Fehler"), std::string::npos) << r.out;
  {
    std::fstream f(path("Artik_4.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put(1);
  }
  r = run({"repair", base});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Belegt-Marke gelöscht"), std::string::npos) << r.out;
  EXPECT_EQ(run({"check", base}).status, 0);
  r = run({"repair", path("Nichts")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nicht repariert: Datei nicht gefunden: " + path("Nichts.DAT")),
            std::string::npos) << r.err;
  r = run({"repair", path("weg/Artik_4")});
  EXPECT_NE(r.err.find("nicht repariert: Verzeichnis nicht gefunden: " + path("weg")),
            std::string::npos) << r.err;
  EXPECT_EQ(run({"repair"}).status, 2);
}

}  // namespace
}  // namespace wolbrin::test
