// A bulk import killed in the middle, through the program itself: the next
// opening finds a sound database holding the first lines of the run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "run_binary.h"

namespace wolbrin::test {
namespace {

class BulkKill : public BinaryTest {
 protected:
  // The record count of the data header: what the last commit holds.
  std::uint32_t committedCount(const std::string& dat) {
    std::ifstream in(dat, std::ios::binary);
    unsigned char b[12] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    return in ? static_cast<std::uint32_t>(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24) : 0;
  }
};

std::string number(int i) { return std::string("N").append(std::to_string(i)); }

TEST_F(BulkKill, KilledImportLeavesItsLastCommitPoint) {
  ASSERT_EQ(run({"create", "articles", dir()}).status, 0);
  const std::string src = path("articles.txt");
  constexpr int kLines = 40000;
  {
    std::ofstream out(src, std::ios::binary);
    for (int i = 0; i < kLines; ++i) out << articleLine(number(i), "M");
  }
  const std::string dat = path("Artik_4.DAT");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::freopen("/dev/null", "w", stdout);
    // A small budget: many commit points before the kill.
    ::execl(WOLBRIN_BINARY, WOLBRIN_BINARY, "import", "articles", src.c_str(), dir().c_str(),
            "--memory", "1M", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Killed once a commit of 3000 lines or more is complete (its header read,
  // then its journal seen cut back), in the middle of the run.
  const std::string dia = path("Artik_4.DIA");
  while (!(committedCount(dat) >= 3000u && std::filesystem::exists(dia) &&
           std::filesystem::file_size(dia) == 1) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it could be killed";

  // The journal left behind holds nothing to replay: the export reads past
  // it, check calls the database sound, and repair removes it and gives
  // back the room of the records written ahead of the commit that never
  // came, saying how much.
  const std::string base = path("Artik_4");
  Outcome e = run({"export", "articles", dir(), path("out.txt")});
  ASSERT_EQ(e.status, 0) << e.err;
  Outcome c = run({"check", base});
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  const std::uint32_t committed = committedCount(dat);
  const std::uint64_t killedSize = std::filesystem::file_size(dat);
  Outcome fixed = run({"repair", base});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_FALSE(std::filesystem::exists(dia));
  EXPECT_EQ(std::filesystem::file_size(dat), (std::uint64_t{committed} + 1) * 1331);
  if (killedSize > (std::uint64_t{committed} + 1) * 1331) {
    EXPECT_NE(fixed.out.find("Bytes freigegeben"), std::string::npos) << fixed.out;
  }
  EXPECT_EQ(run({"check", base}).status, 0);

  // The articles held are exactly those of the first lines of the run.
  const std::string text = readWholeFile(path("out.txt"));
  const std::size_t held = text.size() / 2343;
  EXPECT_GE(held, 3000u);
  EXPECT_LT(held, static_cast<std::size_t>(kLines));
  std::set<std::string> exported, expected;
  for (std::size_t i = 0; i < held; ++i) {
    std::string n = text.substr(i * 2343, 25);
    exported.insert(n.substr(0, n.find(' ')));
    expected.insert(number(static_cast<int>(i)));
  }
  EXPECT_EQ(exported, expected);

  // The database takes the rest of the import.
  Outcome again = run({"import", "articles", src, dir(), "--existing", "ignore"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(run({"check", base}).status, 0);
}

}  // namespace
}  // namespace wolbrin::test
