// The repair on the host's own files: no other program gets in while it
// runs, and the rebuilt files keep the old ones' permission bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "db/tools/repair.h"
#include "db_fixture.h"
#include "platform/host_lock.h"

namespace wolbrin::testing {
namespace {

constexpr std::uint32_t kLength = 64;
const std::vector<RepairLayout> kLayouts = {{kLength, {{12, false}}, {{4, 12}}}};

// The outcome of a writer's opening tried by a child process: the engine's
// error number (0: it got in).
std::uint16_t openWriterInChild(const std::string& base) {
  int result[2];
  if (::pipe(result) != 0) return 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    setHostFileSystem(nullptr);
    abandonEngineState();
    initEngine(0x40004E20);
    DatabaseHandle h;
    openDatabase(h, base, {});
    const std::uint16_t got = dbStatus().errorNumber;
    if (dbStatus().ok) closeDatabase(h);
    if (::write(result[1], &got, sizeof got) != sizeof got) std::_Exit(2);
    std::_Exit(0);
  }
  ::close(result[1]);
  std::uint16_t got = 1;
  if (::read(result[0], &got, sizeof got) != sizeof got) got = 1;
  ::close(result[0]);
  ::waitpid(pid, nullptr, 0);
  return got;
}

// The host's files, with a writer from another process trying to open the
// database before every opening, creation, removal, sync and rename of the
// repair, and after every rename.
class ProbingFileSystem : public PosixHostFileSystem {
 public:
  std::string base;
  bool armed = false;
  std::vector<std::uint16_t> outcomes;

  int open(const std::string& path, HostOpen mode, int& handle) override {
    probe();
    return PosixHostFileSystem::open(path, mode, handle);
  }
  int remove(const std::string& path) override {
    probe();
    return PosixHostFileSystem::remove(path);
  }
  int sync(int handle) override {
    probe();
    return PosixHostFileSystem::sync(handle);
  }
  int rename(const std::string& from, const std::string& to) override {
    probe();
    const int e = PosixHostFileSystem::rename(from, to);
    probe();
    return e;
  }

 private:
  void probe() {
    if (armed) outcomes.push_back(openWriterInChild(base));
  }
};

class RepairHostTest : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    abandonEngineState();
    setHostFileSystem(nullptr);
    char tmpl[] = "/tmp/wolbrin-repairXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(initEngine(0x40004E20), 8u);
    std::string message;
    ASSERT_TRUE(createEmptyDatabase(base(), kLength, {{12, false}}, message)) << message;
    DatabaseHandle db;
    openDatabase(db, base(), {});
    ASSERT_TRUE(dbStatus().ok);
    for (int i = 1; i <= 40; ++i) {
      std::vector<std::uint8_t> rec(kLength, 0);
      const std::string key = std::string("K").append(std::to_string(i * 37 % 41));
      putText(rec.data(), 4, 12, key);
      RecordRef ref = 0;
      addRecord(db, rec.data(), ref);
      addKey(db, 1, ref, KeyString(key));
      ASSERT_TRUE(dbStatus().ok) << i;
    }
    closeDatabase(db);
    ASSERT_TRUE(dbStatus().ok);
    // Damage that only a rebuild mends: the in-use mark and half the index.
    std::FILE* f = std::fopen(file("DB.DAT").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 20, SEEK_SET);
    std::fputc(1, f);
    std::fclose(f);
    std::filesystem::resize_file(file("DB.IX"), std::filesystem::file_size(file("DB.IX")) / 2);
  }
  void TearDown() override {
    setHostFileSystem(nullptr);
    abandonEngineState();
    std::filesystem::remove_all(dir);
  }
  std::string base() const { return dir + "/DB"; }
  std::string file(const char* name) const { return dir + "/" + name; }
  unsigned bitsOf(const char* name) const {
    struct stat st {};
    return ::stat(file(name).c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
  }
};

// A writer starting at any moment of the repair is refused, also once the
// new data file has taken the name; afterwards it gets in.
TEST_F(RepairHostTest, NoWriterGetsInWhileItRuns) {
  ProbingFileSystem probing;
  probing.base = base();
  setHostFileSystem(&probing);
  probing.armed = true;
  const RepairReport r = repairDatabase(base(), kLayouts);
  probing.armed = false;
  setHostFileSystem(nullptr);
  ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
  ASSERT_GT(probing.outcomes.size(), 20u);
  // The first comes before the repair's own opening of the data file.
  for (std::size_t i = 1; i < probing.outcomes.size(); ++i) {
    EXPECT_EQ(probing.outcomes[i], dberr::kLockedByOtherProgram) << "probe " << i;
  }
  EXPECT_EQ(openWriterInChild(base()), 0);
}

// The rebuilt files and the backups have the permission bits of the files
// they stand for, not those of a newly made file.
TEST_F(RepairHostTest, PermissionBitsAreCarriedOver) {
  const mode_t before = ::umask(022);
  ASSERT_EQ(::chmod(file("DB.DAT").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(file("DB.IX").c_str(), 0604), 0);
  const RepairReport r = repairDatabase(base(), kLayouts);
  ::umask(before);
  ASSERT_EQ(r.outcome, RepairReport::Outcome::kRebuilt) << r.error;
  EXPECT_EQ(bitsOf("DB.DAT"), 0640u);
  EXPECT_EQ(bitsOf("DB.DAT.bak"), 0640u);
  EXPECT_EQ(bitsOf("DB.IX"), 0604u);
  EXPECT_EQ(bitsOf("DB.IX.bak"), 0604u);
}

// A program that has the data file locked when the repair starts: refused,
// with its process id, nothing changed.
TEST_F(RepairHostTest, ADatabaseInUseIsRefused) {
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    const int fd = ::open(file("DB.DAT").c_str(), O_RDWR);
    std::int64_t holder = 0;
    const char ok = fd >= 0 && lockHostFile(fd, true, holder) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) std::_Exit(2);
    char c;
    while (::read(hold[0], &c, 1) > 0) {
    }
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char ok = 'n';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  const RepairReport r = repairDatabase(base(), kLayouts);
  ::close(hold[1]);
  ::close(ready[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(r.outcome, RepairReport::Outcome::kFailed);
  EXPECT_EQ(r.error, file("DB.DAT") + ": Datenbank wird gerade von einem anderen Programm benutzt (Prozess " +
                         std::to_string(pid) + ")");
  EXPECT_FALSE(std::filesystem::exists(file("DB.DAT.bak")));
  EXPECT_EQ(repairDatabase(base(), kLayouts).outcome, RepairReport::Outcome::kRebuilt);
}

}  // namespace
}  // namespace wolbrin::testing
