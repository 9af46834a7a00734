// Locking between programs: a writer excludes every other program, a reader
// excludes writers, and a refused opening changes nothing. In memory through
// MemoryHostFileSystem's emulated programs, and with two real processes on the
// host's files.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "db_fixture.h"
#include "db/tools/check.h"

namespace wolbrin::testing {
namespace {

class LockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    makeDatabase("DB", 64, {{12, false}});
  }
};

TEST_F(LockTest, WritersExcludeEveryoneReadersOnlyWriters) {
  struct Case {
    const char* name;
    OpenOptions holder, second;
    bool refused;
  } cases[] = {
      {"writer, then writer", {}, {}, true},
      {"writer, then reader", {}, {.mode = OpenMode::readOnly}, true},
      {"journaled writer, then writer", {.mode = OpenMode::journaled}, {.mode = OpenMode::journaled}, true},
      {"journaled writer, then reader", {.mode = OpenMode::journaled}, {.mode = OpenMode::readOnly}, true},
      {"reader, then writer", {.mode = OpenMode::readOnly}, {}, true},
      {"reader, then journaled writer", {.mode = OpenMode::readOnly}, {.mode = OpenMode::journaled}, true},
      {"reader, then reader", {.mode = OpenMode::readOnly}, {.mode = OpenMode::readOnly}, false},
      {"writer, then one with shared access", {}, {.mode = OpenMode::sharedReader}, false},
      // A dry run writes nothing: it locks as a reader does.
      {"dry run, then writer", {.mode = OpenMode::dryRun, .bulkBudget = 1}, {}, true},
      {"dry run, then reader", {.mode = OpenMode::dryRun, .bulkBudget = 1}, {.mode = OpenMode::readOnly}, false},
      {"dry run, then dry run", {.mode = OpenMode::dryRun, .bulkBudget = 1},
       {.mode = OpenMode::dryRun, .bulkBudget = 1}, false},
      {"writer, then dry run", {}, {.mode = OpenMode::dryRun, .bulkBudget = 1}, true},
  };
  const auto start = mem.snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.restore(start);  // a journaling opening leaves its empty journal behind
    mem.process = 1;
    DatabaseHandle first;
    openDatabase(first, "DB", c.holder);
    ASSERT_TRUE(dbStatus().ok) << err();
    const int handlesOfFirst = mem.openHandleCount();
    const auto files = mem.snapshot();

    mem.process = 2;
    DatabaseHandle second;
    openDatabase(second, "DB", c.second);
    if (c.refused) {
      EXPECT_EQ(err(), dberr::kLockedByOtherProgram);
      EXPECT_EQ(lockHolderPid(), 1);
      EXPECT_EQ(second, DatabaseHandle{});
      EXPECT_EQ(mem.openHandleCount(), handlesOfFirst);
      EXPECT_EQ(mem.snapshot(), files);  // no journal made, none removed
    } else {
      EXPECT_TRUE(dbStatus().ok) << err();
      EXPECT_EQ(lockHolderPid(), 0);
      closeDatabase(second);
    }
    closeDatabase(first);
    ASSERT_TRUE(dbStatus().ok);
    // The lock goes with the holder's files.
    mem.erase("DB.DIA");
    openDatabase(second, "DB", c.second);
    EXPECT_TRUE(dbStatus().ok) << err();
    closeDatabase(second);
  }
}

TEST_F(LockTest, CheckWaitsForNoWriterAndSaysWhoHasIt) {
  DatabaseHandle writer = open();
  mem.process = 7;
  CheckReport r = checkDatabase("DB");
  ASSERT_FALSE(r.problems.empty());
  EXPECT_EQ(r.problems.front(),
            "DB.DAT: Datenbank wird gerade von einem anderen Programm benutzt (Prozess 1)");
  mem.process = 1;
  closeDatabase(writer);
  mem.process = 7;
  EXPECT_TRUE(checkDatabase("DB").sound());
}

TEST_F(LockTest, OneProgramMayOpenADatabaseTwice) {
  DatabaseHandle a = open();
  DatabaseHandle b = open();
  closeDatabase(a);
  closeDatabase(b);
  EXPECT_TRUE(dbStatus().ok);
}

// The host's own locks, held by another process.
class HostLockTest : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    abandonEngineState();
    setHostFileSystem(nullptr);
    char tmpl[] = "/tmp/wolbrin-lockXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(initEngine(0x40004E20), 8u);
    std::string message;
    ASSERT_TRUE(createEmptyDatabase(base(), 64, {{12, false}}, message)) << message;
  }
  void TearDown() override {
    abandonEngineState();
    std::filesystem::remove_all(dir);
  }
  std::string base() const { return dir + "/DB"; }

  // A child process that opens the database with `options`, says so through
  // a pipe and holds it until the parent closes its end of the second pipe.
  pid_t holdInChild(const OpenOptions& options, int& release) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      abandonEngineState();
      initEngine(0x40004E20);
      DatabaseHandle h;
      openDatabase(h, base(), options);
      const char ok = dbStatus().ok ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) std::_Exit(2);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      closeDatabase(h);
      std::_Exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char ok = 'n';
    if (::read(ready[0], &ok, 1) != 1 || ok != 'y') {
      ::close(hold[1]);
      ::close(ready[0]);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    ::close(ready[0]);
    release = hold[1];
    return pid;
  }
  // The outcome of an opening tried by a child process: its error number
  // and the holder it was told.
  std::pair<std::uint16_t, std::int64_t> openInChild(const OpenOptions& options) {
    int result[2];
    if (::pipe(result) != 0) return {0, 0};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(result[0]);
      abandonEngineState();
      initEngine(0x40004E20);
      DatabaseHandle h;
      openDatabase(h, base(), options);
      const std::pair<std::uint16_t, std::int64_t> got{dbStatus().errorNumber, lockHolderPid()};
      if (::write(result[1], &got, sizeof got) != sizeof got) std::_Exit(2);
      std::_Exit(0);
    }
    ::close(result[1]);
    std::pair<std::uint16_t, std::int64_t> got{0, 0};
    if (::read(result[0], &got, sizeof got) != sizeof got) got = {1, 0};
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    return got;
  }
  static void letGo(pid_t pid, int release) {
    ::close(release);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
};

TEST_F(HostLockTest, AWriterInAnotherProcessIsNamed) {
  int release = -1;
  const pid_t child = holdInChild({}, release);
  ASSERT_GT(child, 0);
  for (const OpenOptions& o : {OpenOptions{}, OpenOptions{.mode = OpenMode::readOnly}}) {
    DatabaseHandle h;
    openDatabase(h, base(), o);
    EXPECT_EQ(dbStatus().errorNumber, dberr::kLockedByOtherProgram);
    EXPECT_EQ(lockHolderPid(), child);
  }
  letGo(child, release);
  DatabaseHandle h;
  openDatabase(h, base(), {});
  EXPECT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
  closeDatabase(h);
}

TEST_F(HostLockTest, ReadersShareAndExcludeAWriter) {
  int release = -1;
  const pid_t child = holdInChild({.mode = OpenMode::readOnly}, release);
  ASSERT_GT(child, 0);
  DatabaseHandle reader;
  openDatabase(reader, base(), {.mode = OpenMode::readOnly});
  EXPECT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
  closeDatabase(reader);
  DatabaseHandle writer;
  openDatabase(writer, base(), {.mode = OpenMode::journaled});
  EXPECT_EQ(dbStatus().errorNumber, dberr::kLockedByOtherProgram);
  EXPECT_EQ(lockHolderPid(), child);
  EXPECT_FALSE(std::filesystem::exists(dir + "/DB.DIA"));  // the journal it made is gone
  letGo(child, release);
}

// The host's locks belong to the process, and closing any handle of a file
// ends them: the openings still open take theirs again.
TEST_F(HostLockTest, ClosingOneOpeningKeepsTheOthersLocked) {
  DatabaseHandle a, b;
  openDatabase(a, base(), {});
  openDatabase(b, base(), {});
  ASSERT_TRUE(dbStatus().ok);
  closeDatabase(a);
  const std::pair<std::uint16_t, std::int64_t> refused{dberr::kLockedByOtherProgram, ::getpid()};
  EXPECT_EQ(openInChild({.mode = OpenMode::readOnly}), refused);
  EXPECT_TRUE(checkDatabase(base()).sound());  // opens the data file and closes it again
  EXPECT_EQ(openInChild({.mode = OpenMode::readOnly}), refused);
  DatabaseHandle failed;
  openDatabase(failed, dir + "/DB;" + dir + "/NONE", {});  // opens the data file, then fails
  EXPECT_EQ(dbStatus().errorNumber, dberr::kIndexFileOrInUse);
  EXPECT_EQ(openInChild({}), refused);
  closeDatabase(b);
  EXPECT_EQ(openInChild({}), (std::pair<std::uint16_t, std::int64_t>{0, 0}));
}

}  // namespace
}  // namespace wolbrin::testing
