/*
 * Checks the file that keeps ten remembered directories and ten file names between runs. It is one
 * record of 1620 bytes: 20 fields of 81, each a length byte and 80 characters, directories first.
 * The tests write or read real files in a directory of their own and compare raw bytes, so a
 * change of layout shows up even if reading and writing still agree. Writing returns an error
 * number, while reading reports nothing and leaves empty what it could not get. For failures a
 * real disk seldom gives, a faulty host file system is installed globally and has to be taken out
 * again.
 */
#include "shell/path_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/host_file_doubles.h"

namespace wolbrin {
namespace {

namespace fs = std::filesystem;

class PathMemoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() /
           ("wolbrin_pfd_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "Wolbrin.pfd").string();
  }
  void TearDown() override {
    // One test takes away the write permission; without it the files inside could not be removed.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  std::vector<std::uint8_t> bytes() const {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void writeBytes(const std::vector<std::uint8_t>& b) const {
    std::ofstream out(file_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  fs::path dir_;
  std::string file_;
};

TEST_F(PathMemoryFile, MissingFileLeavesEverySlotEmpty) {
  PathMemory m;
  readPathMemory(m, file_);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_TRUE(m.path(k).empty());
    EXPECT_TRUE(m.fileName(k).empty());
  }
}

TEST_F(PathMemoryFile, WrittenFileIsOneRecordOfTwentyFieldsAtTheirOffsets) {
  PathMemory m;
  m.path(1).assign("/daten/");
  m.path(10).assign("ten/");
  m.fileName(1).assign("artikel.txt");
  m.fileName(6).assign("preise.dat");
  m.fileName(10).assign("x");
  ASSERT_EQ(writePathMemory(m, file_), 0);
  auto b = bytes();
  ASSERT_EQ(b.size(), 1620u);
  // Reads a field straight from the bytes: the length at its offset, the characters behind it.
  auto field = [&](std::size_t off) {
    return std::string(reinterpret_cast<const char*>(&b[off + 1]), b[off]);
  };
  EXPECT_EQ(field(0), "/daten/");
  // Field n, counted from 0, starts at n * 81: 9 * 81 = 729 is the tenth path, 10 * 81 = 810 the
  // first file name.
  EXPECT_EQ(field(729), "ten/");
  EXPECT_EQ(field(810), "artikel.txt");
  EXPECT_EQ(field(1215), "preise.dat");
  EXPECT_EQ(field(1539), "x");
  EXPECT_EQ(b[81], 0);  // paths[2] empty
}

TEST_F(PathMemoryFile, ReadAndWriteAgainKeepsEveryByte) {
  std::vector<std::uint8_t> b(1620);
  // The pattern also fills the bytes behind each text's end, which have to survive the round trip
  // too.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t f = 0; f < 20; ++f) b[f * 81] = static_cast<std::uint8_t>(f * 4);  // lengths <= 80
  writeBytes(b);
  PathMemory m;
  readPathMemory(m, file_);
  ASSERT_EQ(writePathMemory(m, file_), 0);
  EXPECT_EQ(bytes(), b);
}

TEST_F(PathMemoryFile, ShortFileFillsOnlyTheFieldsItHolds) {
  // 100 bytes: paths[1] whole, paths[2] from its length byte at 81 and 18 characters.
  std::vector<std::uint8_t> b(100, 'a');
  b[0] = 5;
  b[81] = 10;
  writeBytes(b);
  PathMemory m;
  readPathMemory(m, file_);
  EXPECT_EQ(m.path(1).str(), "aaaaa");
  EXPECT_EQ(m.path(2).str(), "aaaaaaaaaa");
  EXPECT_TRUE(m.path(3).empty());
  EXPECT_TRUE(m.fileName(1).empty());
}

TEST_F(PathMemoryFile, LengthAboveEightyIsTakenAsEighty) {
  std::vector<std::uint8_t> b(1620, 'z');
  for (std::size_t f = 0; f < 20; ++f) b[f * 81] = 0;
  // Taken literally, 200 would reach beyond the 80 characters into the following fields.
  b[0] = 200;
  writeBytes(b);
  PathMemory m;
  readPathMemory(m, file_);
  EXPECT_EQ(m.path(1).length(), 80u);
  EXPECT_EQ(m.path(1).str(), std::string(80, 'z'));
}

TEST_F(PathMemoryFile, BytesBehindTheRecordAreNotRead) {
  std::vector<std::uint8_t> b(1700, 0);
  b[810] = 3;
  b[811] = 'a';
  b[812] = 'b';
  b[813] = 'c';
  // Would be the length byte of a 21st field if reading went on past 1620.
  b[1620] = 9;
  writeBytes(b);
  PathMemory m;
  readPathMemory(m, file_);
  EXPECT_EQ(m.fileName(1).str(), "abc");
  ASSERT_EQ(writePathMemory(m, file_), 0);
  EXPECT_EQ(bytes().size(), 1620u);
}

TEST_F(PathMemoryFile, WriteFailuresReportTheErrorNumber) {
  PathMemory m;
  // A missing directory gives 3, path not found, although ENOENT by itself maps to 2.
  EXPECT_EQ(writePathMemory(m, (dir_ / "missing" / "Wolbrin.pfd").string()), 3);
  // Root is not held back by permission bits, so the check would fail there.
  if (::geteuid() != 0) {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(writePathMemory(m, file_), 5);
  }
  // A full device: /dev/full refuses every write with ENOSPC.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(writePathMemory(m, "/dev/full"), 101);
  }
}

// Every failing request of the writing gives its number for the fatal error
// report; the reading stays silent and keeps what it got.
TEST_F(PathMemoryFile, FailingRequestsGiveTheirNumbers) {
  PathMemory m;
  m.path(1).assign("C:\\DATEN\\");
  struct Case {
    HostOp op;
    int error;
  } cases[] = {{HostOp::open, 150}, {HostOp::open, 5}, {HostOp::write, 162},
               {HostOp::write, 101}, {HostOp::close, 162}};
  for (const Case& c : cases) {
    FaultHostFileSystem faults(posixHostFileSystem());
    faults.failOn(c.op, file_, c.error);
    setHostFileSystem(&faults);
    EXPECT_EQ(writePathMemory(m, file_), c.error) << int(c.op) << " " << c.error;
    // Taken out before the local object it points to goes out of scope.
    setHostFileSystem(nullptr);
  }
  FaultHostFileSystem faults(posixHostFileSystem());
  faults.shortWriteNth(1);  // a full disk
  setHostFileSystem(&faults);
  // A write that stores fewer bytes than asked counts as a full disk, even without an error from
  // the host.
  EXPECT_EQ(writePathMemory(m, file_), 101);
  setHostFileSystem(nullptr);

  // Written through the real file system, so that the next read fails only because of the fault
  // set for it.
  ASSERT_EQ(writePathMemory(m, file_), 0);
  faults.reset();
  faults.failOn(HostOp::read, file_, 162);
  setHostFileSystem(&faults);
  PathMemory back;
  readPathMemory(back, file_);
  setHostFileSystem(nullptr);
  EXPECT_EQ(back.path(1).str(), "");
  // The same file reads well once the fault is gone, so the empty slot came from the failed read.
  readPathMemory(back, file_);
  EXPECT_EQ(back.path(1).str(), "C:\\DATEN\\");
}

TEST(FileErrorNumber, MapsHostErrorsOntoTheReportNumbers) {
  struct Case { int host; int number; };
  for (Case c : {Case{ENOENT, 2}, Case{ENOTDIR, 3}, Case{EMFILE, 4}, Case{EACCES, 5},
                 Case{EBADF, 6}, Case{ENOSPC, 101}, Case{EROFS, 150}})
    EXPECT_EQ(fileErrorNumber(c.host), c.number) << c.host;
}

}  // namespace
}  // namespace wolbrin
