// A database another program holds, through the program itself: the batch
// refuses with the conversion's message, names the holder and changes nothing.
#include <fcntl.h>
#include <unistd.h>

#include "run_binary.h"

namespace wolbrin::test {
namespace {

class Locked : public BinaryTest {
 protected:
  // The host's record lock on the whole file, as another program holds it.
  int holdLock(const std::string& file, bool exclusive) {
    const int fd = ::open(file.c_str(), exclusive ? O_RDWR : O_RDONLY);
    struct flock l {};
    l.l_type = exclusive ? F_WRLCK : F_RDLCK;
    l.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_SETLK, &l), 0);
    return fd;
  }
};

TEST_F(Locked, ImportExportCheckAndRepairNameTheHolder) {
  ASSERT_EQ(run({"create", "articles", dir()}).status, 0);
  const std::string dat = path("Artik_4.DAT");
  const std::string before = readWholeFile(dat);
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  const std::string holder = "(Prozess " + std::to_string(::getpid()) + ")";

  const int writer = holdLock(dat, true);
  Outcome r = run({"import", "articles", path("a.txt"), dir()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Datenbank wird gerade von einem anderen Programm benutzt"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find(holder), std::string::npos) << r.err;
  r = run({"export", "articles", dir(), path("out.txt")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(holder), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(path("out.txt")));
  r = run({"check", path("Artik_4")});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.out.find(holder) != std::string::npos || r.err.find(holder) != std::string::npos)
      << r.out << r.err;
  r = run({"repair", path("Artik_4")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(holder), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(std::filesystem::exists(path("Artik_4.DAT.bak")));
  ::close(writer);
  EXPECT_EQ(readWholeFile(dat), before);

  // A reader lets readers (an export among them) in and keeps writers out.
  const int reader = holdLock(dat, false);
  r = run({"import", "articles", path("a.txt"), dir()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(holder), std::string::npos) << r.err;
  EXPECT_EQ(run({"check", path("Artik_4")}).status, 0);
  r = run({"export", "articles", dir(), path("out.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0 Datens\u00e4tze geschrieben"), std::string::npos) << r.out;
  ::close(reader);
  EXPECT_EQ(readWholeFile(dat), before);
}

// The journal's filler byte that a stopped run leaves holds nothing to
// replay: a reading opening passes it and leaves it, check notes it, and
// repair (as the next writing opening would) removes it.
TEST_F(Locked, AnExportAfterAStoppedRunPassesItsEmptyJournal) {
  ASSERT_EQ(run({"create", "articles", dir()}).status, 0);
  writeWholeFile(path("a.txt"), articleLine("A1", "M1"));
  ASSERT_EQ(run({"import", "articles", path("a.txt"), dir()}).status, 0);
  writeWholeFile(path("Artik_4.DIA"), "U");
  Outcome r = run({"export", "articles", dir(), path("out.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readWholeFile(path("out.txt")).size(), 2343u);
  EXPECT_TRUE(std::filesystem::exists(path("Artik_4.DIA")));
  Outcome checked = run({"check", path("Artik_4")});
  EXPECT_EQ(checked.status, 0);
  EXPECT_NE(checked.out.find("Journal ohne etwas einzuspielen"), std::string::npos) << checked.out;
  r = run({"repair", path("Artik_4")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("entfernt"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(path("Artik_4.DIA")));
}

}  // namespace
}  // namespace wolbrin::test
