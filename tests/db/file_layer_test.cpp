/*
 * Checks how database names turn into file names, how reads and writes behave at the end of a file
 * or at the size limit, and how platform errors become engine numbers. Most cases run on an
 * in-memory host file system with injected faults; the last one works on real files in a temporary
 * directory. Results come back through a shared status, so the tests reset it before the calls
 * they judge. The name rule and the installed host file system are process-wide too, and a test
 * that changes them sets them back.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db/storage/db_file.h"
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

struct ComposeCase {
  const char* base;
  const char* ext;
  const char* want;
};

TEST(ComposeFileName, ReplacesOrAppendsTheExtension) {
  // A dot counts as the start of an extension only behind the last separator: DATA.1 and a.b stay
  // whole, while ARTIK_4.OLD loses its ending.
  const ComposeCase cases[] = {
      {"DATEN", "IX", "DATEN.IX"},
      {"ARTIK_4", "DAT", "ARTIK_4.DAT"},
      {"ARTIK_4.OLD", "DAT", "ARTIK_4.DAT"},
      {"C:\\DATA.1\\ARTIK_4", "DAT", "C:\\DATA.1\\ARTIK_4.DAT"},
      {"/home/a.b/Artik_4", "DIA", "/home/a.b/Artik_4.DIA"},
      {"ERFASS_4.PTX", "DAT", "ERFASS_4.DAT"},
  };
  for (const auto& c : cases) EXPECT_EQ(composeFileName(c.base, c.ext), c.want) << c.base;
  // 62 characters and ".DAT" make 66; the cut at 64 leaves only ".D" of the extension.
  std::string base62(62, 'A');
  std::string out = composeFileName(base62, "DAT");
  EXPECT_EQ(out.size(), 64u);
  EXPECT_EQ(out.substr(62), ".D");
}

TEST(SplitDatabaseName, BlanksAndSemicolons) {
  // Blanks go everywhere, inside the name too, and a name without a semicolon serves both data and
  // index.
  auto a = splitDatabaseName(" ARTIK 4 ");
  EXPECT_EQ(a.data, "ARTIK4");
  EXPECT_EQ(a.index, "ARTIK4");
  // What follows a second semicolon is dropped.
  auto b = splitDatabaseName("C:\\DATEN\\ARTIK_4;D:\\INDEX\\ARTIK_4;REST");
  EXPECT_EQ(b.data, "C:\\DATEN\\ARTIK_4");
  EXPECT_EQ(b.index, "D:\\INDEX\\ARTIK_4");
  auto c = splitDatabaseName("A;B");
  EXPECT_EQ(c.data, "A");
  EXPECT_EQ(c.index, "B");
}

// The host's rule keeps blanks and length; the application's rule stays the
// default for every name the engine composes.
TEST(NameRules, HostKeepsBlanksAndLength) {
  const std::string longBase = "/tmp/" + std::string(120, 'x') + "/Z\x81rich Daten/Artik_4";
  EXPECT_EQ(nameRule(), NameRule::dos);
  setNameRule(NameRule::host);
  auto a = splitDatabaseName(" ARTIK 4 ");
  EXPECT_EQ(a.data, " ARTIK 4 ");
  auto b = splitDatabaseName("Zu Hause/A;Index Dir/A");
  EXPECT_EQ(b.data, "Zu Hause/A");
  EXPECT_EQ(b.index, "Index Dir/A");
  EXPECT_EQ(composeFileName(longBase, "DAT"), longBase + ".DAT");
  DbFile f;
  prepareFile(f, longBase + ".IX");
  EXPECT_EQ(f.path, longBase + ".IX");
  // The rule is global: left on host, it would change the names composed by later tests.
  setNameRule(NameRule::dos);
  EXPECT_EQ(composeFileName(longBase, "DAT").size(), 64u);
  prepareFile(f, longBase + ".IX");
  EXPECT_EQ(f.path.size(), 64u);
}

class FileLayerTest : public EngineTest {};

TEST_F(FileLayerTest, ShortReadAndShortWrite) {
  mem.contents("F") = std::vector<std::uint8_t>(140, 7);
  DbFile f;
  prepareFile(f, "F");
  statusReset();
  openFile(f, false);
  ASSERT_TRUE(statusOk());
  std::uint8_t buf[100];
  readAt(f, 100, 100, buf);  // only 40 bytes remain
  EXPECT_EQ(statusNumber(), dberr::kShortRead);
  statusReset();
  // 20 bytes from offset 140 would end at 160, so only 10 fit under the limit.
  mem.maxFileSize = 150;
  writeAt(f, 140, 20, buf);
  EXPECT_EQ(statusNumber(), dberr::kShortWrite);
  closeFile(f);
}

// A write far behind the limit (a damaged header's offset) is a full disk
// and leaves the file as it was instead of growing it to that offset.
TEST(EngineFilesInMemory, NoWriteGrowsAFilePastTheLimit) {
  MemoryHostFileSystem mem;
  mem.maxFileSize = 1000;
  setHostFileSystem(&mem);
  FileSystem& fs = fileSystem();
  int h = -1;
  ASSERT_EQ(fs.create("F", h), 0);
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    std::uint64_t offset;
    std::size_t count, put, size;
  };
  // The rows build on one file, so their order matters: the second fills it from 995 to the limit.
  // UINT64_MAX - 3 plus 8 wraps round to 4, so a limit check on the plain sum would let that write
  // pass.
  const Case cases[] = {
      {0, 8, 8, 8},  {995, 8, 5, 1000}, {1000, 8, 0, 1000}, {std::uint64_t{1} << 40, 8, 0, 1000},
      {UINT64_MAX - 3, 8, 0, 1000}, {2000, 0, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // A value no row expects, so a write that leaves put unset is noticed.
    std::size_t put = 99;
    // A full disk is no error code here: the call returns 0 and only put tells how much was
    // written.
    EXPECT_EQ(fs.write(h, c.offset, bytes, c.count, put), 0);
    EXPECT_EQ(put, c.put);
    EXPECT_EQ(mem.view("F").size(), c.size);
  }
  fs.close(h);
  // mem is local, so the global pointer must let go of it before the test returns.
  setHostFileSystem(nullptr);
}

TEST_F(FileLayerTest, LargeTransfersGoInPiecesAndEmptyWriteSetsTheEnd) {
  DbFile f;
  prepareFile(f, "F");
  statusReset();
  createFile(f);
  std::vector<std::uint8_t> big(70000, 1);
  faults.reset();
  writeAt(f, 0, big.size(), big.data());
  ASSERT_TRUE(statusOk());
  EXPECT_EQ(faults.count(HostOp::write), 2);  // 65520 + 4480
  EXPECT_EQ(mem.contents("F").size(), 70000u);
  // A write of no bytes cuts the file at its offset, here from 70000 bytes to 1; no buffer is
  // needed for it.
  writeAt(f, 1, 0, nullptr);
  EXPECT_TRUE(statusOk());
  EXPECT_EQ(mem.contents("F").size(), 1u);
  closeFile(f);
}

TEST_F(FileLayerTest, OpenErrorsMapToEngineNumbers) {
  DbFile f;
  prepareFile(f, "MISSING");
  statusReset();
  openFile(f, false);
  EXPECT_EQ(statusNumber(), dberr::kNotFound);
  // Asking for the contents creates an empty F, so the next opening fails for want of handles and
  // not for a missing file.
  mem.contents("F");
  mem.maxOpenFiles = 0;
  prepareFile(f, "F");
  statusReset();
  openFile(f, false);
  EXPECT_EQ(statusNumber(), dberr::kTooManyFiles);
  EXPECT_FALSE(f.isOpen());
  mem.maxOpenFiles = 64;
  struct Case {
    int platform;
    std::uint16_t want;
  } cases[] = {{kHostBadAccessMode, dberr::kAccessMode},
               {kHostAccessDenied, dberr::kPlatformOther},
               {kHostDriveNotReady, dberr::kDriveNotReady},
               {kHostHardwareFailure, dberr::kPlatformOther},
               {150, dberr::kPlatformOther},    // a read-only medium
               {162, dberr::kPlatformOther}};   // a hardware failure
  for (auto c : cases) {
    // Restarts the request count, so that the first open after it is the one that fails.
    faults.reset();
    faults.failNth(HostOp::open, 1, c.platform);
    statusReset();
    openFile(f, false);
    EXPECT_EQ(statusNumber(), c.want) << c.platform;
  }
}

TEST_F(FileLayerTest, DriveNotReadyDuringReadReportsOnlyThatAndClears) {
  mem.contents("F") = std::vector<std::uint8_t>(10, 0);
  DbFile f;
  prepareFile(f, "F");
  statusReset();
  openFile(f, false);
  // Hits one read only; the ten-byte read further down must succeed with nothing left over from
  // this failure.
  faults.failNth(HostOp::read, 1, kHostDriveNotReady);
  std::uint8_t buf[20];
  readAt(f, 0, 20, buf);  // would also be short
  EXPECT_EQ(statusNumber(), dberr::kDriveNotReady);
  EXPECT_FALSE(driveNotReadyFlag());
  statusReset();
  readAt(f, 0, 10, buf);
  EXPECT_TRUE(statusOk());
  closeFile(f);
}

// Different errno values share a code where the engine makes no difference between them: EMFILE
// and ENFILE both give 4, EACCES and EPERM both give 5.
TEST(PosixErrors, ErrnoMapping) {
  struct Case {
    int e;
    int want;
  } cases[] = {{ENOENT, 2},  {EMFILE, 4},  {ENFILE, 4},   {EACCES, 5},  {EPERM, 5},
               {EROFS, 150}, {EBADF, 6},   {EINVAL, 12},  {ENOMEDIUM, kHostDriveNotReady},
               {ENXIO, kHostDriveNotReady}, {EIO, 162}};
  for (auto c : cases) EXPECT_EQ(hostErrorCode(c.e, HostOperation::open), c.want) << c.e;
}

TEST(PosixFiles, CaseInsensitiveOpenMissingDirectoryAndTruncate) {
  setHostFileSystem(nullptr);
  // mkdtemp overwrites the X's in place, hence an array. The path is kept short because names are
  // cut at 64 characters: 21 here and 12 for "/ARTIK_4.DAT" make 33.
  char tmpl[] = "/tmp/wolbrin-dbXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  { std::ofstream(dir + "/artik_4.dat") << "hello"; }
  DbFile f;
  // The file on disk is in lower case; opening it by this upper-case name has to find it.
  prepareFile(f, dir + "/ARTIK_4.DAT");
  statusReset();
  openFile(f, false);
  ASSERT_TRUE(statusOk()) << statusNumber();
  writeAt(f, 2, 0, nullptr);
  EXPECT_EQ(fileSize(f), 2u);
  commitFile(f);
  EXPECT_TRUE(statusOk());
  EXPECT_TRUE(closeFile(f));

  DbFile g;
  // The same missing directory gives two numbers: creating reports the path, opening just a file
  // not found.
  prepareFile(g, dir + "/nodir/X.DAT");
  statusReset();
  createFile(g);
  EXPECT_EQ(statusNumber(), dberr::kCreatePathMissing);
  statusReset();
  openFile(g, false);
  EXPECT_EQ(statusNumber(), dberr::kNotFound);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace wolbrin::testing
