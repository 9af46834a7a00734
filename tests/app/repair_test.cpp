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
};

TEST_F(Repair, ImportKilledInTheMiddle) {
  ASSERT_EQ(run({"create", "articles", dir()}).status, 0);
  const std::string src = path("articles.txt");
  {
    std::ofstream out(src, std::ios::binary);
    for (int i = 0; i < 40000; ++i) out << articleLine("N" + std::to_string(i * 7919 % 40000), "M");
  }
  const std::string dat = path("Artik_4.DAT");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::freopen("/dev/null", "w", stdout);
    // The write-through run: a bulk run killed leaves its last commit point.
    ::execl(WOLBRIN_BINARY, WOLBRIN_BINARY, "import", "articles", src.c_str(), dir().c_str(),
            "--no-journal", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Killed once a few thousand records are in the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sizeOf(dat) < 3000u * 1331 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it could be killed";

  const std::string base = path("Artik_4");
  EXPECT_EQ(run({"check", base}).status, 1);
  Outcome r = run({"repair", base});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("neu aufgebaut"), std::string::npos) << r.out;
  Outcome c = run({"check", base});
  EXPECT_EQ(c.status, 0) << c.out;

  // Every whole record slot the import wrote is kept and reached by index 1.
  const std::string bytes = readWholeFile(dat);
  const std::uint32_t count = u32At(bytes, 8);
  EXPECT_EQ(count, bytes.size() / 1331 - 1);
  EXPECT_GE(count, 3000u);
  Outcome d = run({"dump", base, "--index", "1"});
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(std::count(d.out.begin(), d.out.end(), '\n')), count);
  EXPECT_EQ(sizeOf(dat + ".bak") / 1331, bytes.size() / 1331);
  EXPECT_GT(sizeOf(path("Artik_4.IX.bak")), 0u);

  // The repaired database takes the rest of the import.
  Outcome again = run({"import", "articles", src, dir(), "--existing", "ignore"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(run({"check", base}).status, 0);
  EXPECT_EQ(sizeOf(dat) / 1331 - 1, 40000u);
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
  EXPECT_EQ(run({"repair", path("Nichts")}).status, 1);
  EXPECT_EQ(run({"repair"}).status, 2);
}

}  // namespace
}  // namespace wolbrin::test
