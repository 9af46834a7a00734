#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/host_file.h"
#include "platform/host_file_doubles.h"

namespace wolbrin {
namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so it needs a modifiable string,
    // and dir_ is set only after it succeeded.
    std::string tmpl = (fs::temp_directory_path() / "wolbrin-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early and can skip its own reset. Without this call the global
    // pointer would still refer to a double that lived on that test's stack.
    setHostFileSystem(nullptr);
    // The error code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }
  void put(const std::string& leaf, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // when put returns. Like get, it uses standard streams and so bypasses an installed double.
    std::ofstream(path(leaf), std::ios::binary) << bytes;
  }
  std::string get(const std::string& leaf) const {
    // A missing file reads as an empty string, so tests that care about existence ask fs::exists
    // as well.
    std::ifstream f(path(leaf), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(HostFiles, OpenModesAndPositions) {
  HostFile f;
  ASSERT_EQ(f.open(path("a"), HostOpen::create), 0);
  EXPECT_EQ(f.write("hello", 5), 0);
  EXPECT_EQ(f.writeAt(1, "E", 1), 0);
  EXPECT_EQ(f.position(), 5u);  // writeAt leaves the position alone
  char buf[8] = {};
  // Starts with a value that no read below can return, as the largest request is 8 bytes.
  std::size_t got = 9;
  EXPECT_NE(f.readAt(0, buf, 5, got), 0);  // write only
  EXPECT_EQ(f.close(), 0);
  EXPECT_EQ(get("a"), "hEllo");

  ASSERT_EQ(f.open(path("a"), HostOpen::update), 0);
  std::uint64_t size = 0;
  EXPECT_EQ(f.size(size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(f.read(buf, 3, got), 0);
  EXPECT_EQ(std::string(buf, got), "hEl");
  // The previous read moved the position to 3, so of the 8 bytes requested only the last two of
  // "hEllo" are left.
  EXPECT_EQ(f.read(buf, 8, got), 0);  // the end: fewer bytes, no error
  EXPECT_EQ(std::string(buf, got), "lo");
  EXPECT_EQ(f.truncate(2), 0);
  EXPECT_EQ(f.sync(), 0);
  EXPECT_EQ(f.close(), 0);
  EXPECT_EQ(get("a"), "hE");
  EXPECT_EQ(f.close(), 0);  // nothing open
  // Closing twice is harmless, but reading from a closed file is an error of its own.
  EXPECT_EQ(f.readAt(0, buf, 1, got), kHostBadHandle);

  ASSERT_EQ(f.open(path("a"), HostOpen::createUpdate), 0);  // emptied
  EXPECT_EQ(f.size(size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(HostFiles, OpenFailuresUseTheOneTable) {
  put("plain", "x");
  // The table separates a missing file in an existing directory from a missing or unusable
  // directory on the way to it; the two give different codes.
  struct Case {
    std::string path;
    HostOpen mode;
    int want;
  } cases[] = {{path("missing"), HostOpen::read, kHostNotFound},
               {path("nodir/x"), HostOpen::read, kHostPathNotFound},
               {path("nodir/x"), HostOpen::create, kHostPathNotFound},
               {path("plain/x"), HostOpen::read, kHostPathNotFound},  // ENOTDIR
               {dir_.string(), HostOpen::read, kHostAccessDenied},   // a directory
               {dir_.string(), HostOpen::update, kHostAccessDenied},
               {path("plain"), HostOpen::createNew, kHostFileExists}};
  for (const Case& c : cases) {
    HostFile f;
    EXPECT_EQ(f.open(c.path, c.mode), c.want) << c.path;
    // A failed open must leave the object closed, whatever the reason.
    EXPECT_FALSE(f.isOpen());
  }
}

TEST_F(HostFiles, PipesAreReadAndWrittenInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  HostFileSystem& host = posixHostFileSystem();
  std::size_t put = 0;
  EXPECT_EQ(host.write(fds[1], 1000, "abc", 3, put), 0);  // no positions on a pipe
  EXPECT_EQ(put, 3u);
  host.startWriteBack(fds[1], 0, 10);  // refused by a pipe, harmless
  EXPECT_EQ(host.close(fds[1]), 0);    // after the hint is settled
  char buf[8];
  std::size_t got = 0;
  EXPECT_EQ(host.read(fds[0], 1000, buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "abc");
  ::close(fds[0]);
}

// A hint only: the bytes stay what was written (a pipe's: above).
TEST_F(HostFiles, StartingWriteBackChangesNoByte) {
  HostFileSystem& host = posixHostFileSystem();
  int handle = -1;
  ASSERT_EQ(host.open(path("w"), HostOpen::createUpdate, handle), 0);
  const std::string bytes(100000, 'x');
  std::size_t put = 0;
  ASSERT_EQ(host.write(handle, 5, bytes.data(), bytes.size(), put), 0);
  host.startWriteBack(handle, 0, 50000);
  host.startWriteBack(handle, 90000, 1 << 20);  // past the end
  host.startWriteBack(handle, 0, 0);
  EXPECT_EQ(host.sync(handle), 0);
  EXPECT_EQ(host.close(handle), 0);
  EXPECT_EQ(get("w"), std::string(5, '\0') + bytes);
}

TEST_F(HostFiles, AFullDeviceIsAShortWrite) {
  // The device exists on Linux and refuses all writes for lack of space; elsewhere the test is
  // skipped.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  HostFile f;
  ASSERT_EQ(f.open("/dev/full", HostOpen::create), 0);
  EXPECT_EQ(f.write("x", 1), kHostWriteError);
  EXPECT_EQ(f.sync(), 0);  // a device counts as forced
}

TEST_F(HostFiles, ReadWholeFile) {
  std::string big(200000, 'q');
  // One odd byte far into the file makes a lost, repeated or misplaced block visible, which a
  // uniform filling would hide.
  big[123456] = 'Z';
  put("big", big);
  std::string out;
  EXPECT_EQ(readWholeFile(path("big"), out), 0);
  EXPECT_EQ(out, big);
  // The third argument limits the size: 200000 bytes against 1000 is refused instead of being cut
  // short.
  EXPECT_EQ(readWholeFile(path("big"), out, 1000), kHostOutOfMemory);
  EXPECT_EQ(readWholeFile(path("none"), out), kHostNotFound);
}

TEST_F(HostFiles, StatusTellsKindSizePermissionsAndWritability) {
  put("f", "12345");
  ::chmod(path("f").c_str(), 0640);
  HostFileStatus st;
  ASSERT_EQ(hostFileSystem().status(path("f"), st), 0);
  EXPECT_TRUE(st.regular);
  EXPECT_EQ(st.size, 5u);
  EXPECT_EQ(st.permissions, 0640u);
  EXPECT_TRUE(st.writable);
  ASSERT_EQ(hostFileSystem().status(dir_.string(), st), 0);
  EXPECT_FALSE(st.regular);
  EXPECT_EQ(hostFileSystem().status(path("none"), st), kHostNotFound);
}

TEST_F(HostFiles, ReplaceWritesBesideAndKeepsPermissionBits) {
  put("t", "old");
  ::chmod(path("t").c_str(), 0751);
  ASSERT_EQ(replaceFile(path("t"), "new bytes", 9), 0);
  EXPECT_EQ(get("t"), "new bytes");
  struct stat st {};
  ASSERT_EQ(::stat(path("t").c_str(), &st), 0);
  // The mask drops the file type, which st_mode holds together with the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_FALSE(fs::exists(path("t.tmp")));
  // A target that does not exist yet is created; a left-over .tmp is kept.
  put("n.tmp", "left over from a crash, longer than the new file");
  ASSERT_EQ(replaceFile(path("n"), "fresh", 5), 0);
  EXPECT_EQ(get("n"), "fresh");
  EXPECT_EQ(get("n.tmp"), "left over from a crash, longer than the new file");
}

// Files named like the new file belong to the user: the replacement takes
// the next free name, succeeding or failing, and removes only its own.
TEST_F(HostFiles, AReplacementNeverTouchesAFileOfTheSameName) {
  put("t", "old");
  put("t.tmp", "notes");
  put("t.tmp1", "more notes");
  {
    // Never committed: leaving the block runs the destructor, which must remove t.tmp2 and leave
    // the two older files alone.
    FileReplacement r(path("t"));
    ASSERT_EQ(r.begin(), 0);
    // Names are tried in the order t.tmp, t.tmp1, t.tmp2, and the first free one is taken.
    EXPECT_EQ(r.file().path(), path("t.tmp2"));
  }
  EXPECT_FALSE(fs::exists(path("t.tmp2")));
  // One failure while the new file is being filled and one at the final step; the temporary file
  // must be gone after both.
  for (HostOp op : {HostOp::write, HostOp::rename}) {
    FaultHostFileSystem faults(posixHostFileSystem());
    faults.failNth(op, 1, kHostHardwareFailure);
    setHostFileSystem(&faults);
    EXPECT_EQ(replaceFile(path("t"), "new", 3), kHostHardwareFailure) << int(op);
    // Detached before the end of the iteration, because faults is destroyed there.
    setHostFileSystem(nullptr);
    EXPECT_FALSE(fs::exists(path("t.tmp2"))) << int(op);
  }
  ASSERT_EQ(replaceFile(path("t"), "new", 3), 0);
  EXPECT_EQ(get("t"), "new");
  EXPECT_EQ(get("t.tmp"), "notes");
  EXPECT_EQ(get("t.tmp1"), "more notes");
  EXPECT_FALSE(fs::exists(path("t.tmp2")));
  // Two replacements of one target at once each have a file of their own.
  FileReplacement a(path("t")), b(path("t"));
  ASSERT_EQ(a.begin(), 0);
  ASSERT_EQ(b.begin(), 0);
  EXPECT_NE(a.file().path(), b.file().path());
  EXPECT_EQ(a.file().write("a", 1), 0);
  EXPECT_EQ(b.file().write("b", 1), 0);
  EXPECT_EQ(a.commit(), 0);
  EXPECT_EQ(get("t"), "a");
  // A commit renames over whatever the target is at that moment, so the later one wins: first "a",
  // then "b".
  EXPECT_EQ(b.commit(), 0);
  EXPECT_EQ(get("t"), "b");
  EXPECT_EQ(get("t.tmp"), "notes");
}

// Every request of a replacement failing in turn: before the rename the old
// file stays whole and the new one is gone; a failing directory sync after
// it is reported with the new file in place.
TEST_F(HostFiles, AFailingReplaceLeavesTheOldFile) {
  struct Case {
    HostOp op;
    // Whether the target already holds the new bytes when the error is returned. This is true only
    // for the directory sync, which comes after the rename.
    bool replaced;
  } cases[] = {{HostOp::open, false},  {HostOp::setPermissions, false}, {HostOp::write, false},
               {HostOp::sync, false},  {HostOp::close, false},          {HostOp::rename, false},
               {HostOp::syncDirectory, true}};
  for (const Case& c : cases) {
    // Written afresh for each case, since the last one does replace the target.
    put("t", "old contents");
    FaultHostFileSystem faults(posixHostFileSystem());
    faults.failNth(c.op, 1, kHostHardwareFailure);
    setHostFileSystem(&faults);
    EXPECT_EQ(replaceFile(path("t"), "new", 3), kHostHardwareFailure) << int(c.op);
    setHostFileSystem(nullptr);
    // A count of 1 proves that the replacement really makes this request and does not repeat it
    // after the failure.
    EXPECT_EQ(faults.count(c.op), 1) << int(c.op);
    EXPECT_EQ(get("t"), c.replaced ? "new" : "old contents") << int(c.op);
    EXPECT_FALSE(fs::exists(path("t.tmp"))) << int(c.op);
  }
  // A full disk while writing the new file.
  put("t", "old contents");
  FaultHostFileSystem faults(posixHostFileSystem());
  // Here the write is cut short instead of failing with a given code, and the caller must still
  // see a write error.
  faults.shortWriteNth(1);
  setHostFileSystem(&faults);
  EXPECT_EQ(replaceFile(path("t"), "new", 3), kHostWriteError);
  setHostFileSystem(nullptr);
  EXPECT_EQ(get("t"), "old contents");
}

TEST_F(HostFiles, AReplacementNotCommittedIsRemoved) {
  put("t", "old");
  {
    FileReplacement r(path("t"));
    ASSERT_EQ(r.begin(), 0);
    EXPECT_EQ(r.file().write("half", 4), 0);
    EXPECT_TRUE(fs::exists(path("t.tmp")));
  }
  EXPECT_FALSE(fs::exists(path("t.tmp")));
  EXPECT_EQ(get("t"), "old");
  // Streamed: begin, write in pieces, commit.
  FileReplacement r(path("t"));
  ASSERT_EQ(r.begin(), 0);
  EXPECT_EQ(r.file().write("ab", 2), 0);
  EXPECT_EQ(r.file().write("cd", 2), 0);
  // Written pieces stay in the temporary file, so readers of the target see the old contents until
  // commit.
  EXPECT_EQ(get("t"), "old");
  EXPECT_EQ(r.commit(), 0);
  EXPECT_EQ(get("t"), "abcd");
}

TEST(MemoryHostFiles, BehavesAsTheHostDoes) {
  MemoryHostFileSystem mem;
  setHostFileSystem(&mem);
  HostFile f;
  EXPECT_EQ(f.open("x", HostOpen::read), kHostNotFound);
  ASSERT_EQ(f.open("x", HostOpen::createNew), 0);
  EXPECT_EQ(HostFile().open("x", HostOpen::createNew), kHostFileExists);
  EXPECT_EQ(f.write("abc", 3), 0);
  // A renamed or removed file stays reachable through an open handle.
  EXPECT_EQ(mem.rename("x", "y"), 0);
  char buf[4];
  std::size_t got = 0;
  EXPECT_EQ(f.readAt(0, buf, 4, got), 0);
  EXPECT_EQ(std::string(buf, got), "abc");
  EXPECT_EQ(f.close(), 0);
  EXPECT_FALSE(mem.exists("x"));
  EXPECT_EQ(mem.text("y"), "abc");
  mem.setFilePermissions("y", 0444);
  EXPECT_EQ(f.open("y", HostOpen::update), kHostAccessDenied);
  HostFileStatus st;
  ASSERT_EQ(mem.status("y", st), 0);
  EXPECT_FALSE(st.writable);
  mem.maxFileSize = 2;
  ASSERT_EQ(f.open("z", HostOpen::create), 0);
  EXPECT_EQ(f.write("abc", 3), kHostWriteError);
  EXPECT_EQ(mem.text("z"), "ab");
  f.close();
  EXPECT_EQ(mem.openHandleCount(), 0);
  mem.maxFileSize = UINT64_MAX;
  EXPECT_EQ(replaceFile("y", "new", 3), 0);  // permission bits of a read-only target too
  EXPECT_EQ(mem.text("y"), "new");
  // Every name beside the target taken: refused, and none of them touched.
  for (int n = 0; n < 1000; ++n) {
    std::string name = "y.tmp";
    if (n) name += std::to_string(n);
    mem.contents(name).assign(1, 'u');
  }
  EXPECT_EQ(replaceFile("y", "newer", 5), kHostAccessDenied);
  EXPECT_EQ(mem.text("y"), "new");
  EXPECT_EQ(mem.text("y.tmp999"), "u");
  setHostFileSystem(nullptr);
}

TEST(FaultHostFiles, CountsFailsByTurnAndByName) {
  MemoryHostFileSystem mem;
  FaultHostFileSystem faults(mem);
  setHostFileSystem(&faults);
  faults.failNth(HostOp::write, 2, kHostReadError, true);
  faults.failOn(HostOp::open, "locked", kHostAccessDenied);
  HostFile f;
  EXPECT_EQ(f.open("locked", HostOpen::create), kHostAccessDenied);
  ASSERT_EQ(f.open("free", HostOpen::create), 0);
  EXPECT_EQ(f.write("a", 1), 0);
  EXPECT_EQ(f.write("b", 1), kHostReadError);
  EXPECT_EQ(f.write("c", 1), kHostReadError);  // sticky
  EXPECT_EQ(faults.count(HostOp::write), 3);
  EXPECT_EQ(faults.count(HostOp::open), 2);
  faults.reset();
  EXPECT_EQ(f.write("d", 1), 0);
  EXPECT_EQ(mem.text("free"), "ad");
  setHostFileSystem(nullptr);
}

// Changes are counted together; from the crash on each one is reported done
// and none reaches a file, as on a machine that lost power.
TEST(FaultHostFiles, ACrashDropsEveryChangeFromItsTurnOn) {
  MemoryHostFileSystem mem;
  FaultHostFileSystem faults(mem);
  mem.setText("old", "keep");
  HostFile f;
  setHostFileSystem(&faults);
  ASSERT_EQ(f.open("new", HostOpen::createUpdate), 0);
  faults.crashAtChange(3);
  EXPECT_EQ(f.writeAt(0, "abcd", 4), 0);   // change 1
  EXPECT_EQ(f.truncate(2), 0);             // change 2
  EXPECT_FALSE(faults.crashed());
  EXPECT_EQ(f.writeAt(2, "xy", 2), 0);     // change 3: lost
  EXPECT_TRUE(faults.crashed());
  EXPECT_EQ(faults.rename("new", "old"), 0);  // lost
  EXPECT_EQ(faults.remove("old"), 0);         // lost
  EXPECT_EQ(faults.changeCount(), 4);
  EXPECT_EQ(mem.text("new"), "ab");
  EXPECT_EQ(mem.text("old"), "keep");
  f.close();
  setHostFileSystem(nullptr);
}

// Locks exclude each other between programs only, as the host's do.
TEST(MemoryHostFiles, LocksBetweenProgramsAndIdentity) {
  MemoryHostFileSystem mem;
  mem.setText("db", "x");
  int a = -1, b = -1, c = -1;
  ASSERT_EQ(mem.open("db", HostOpen::update, a), 0);
  ASSERT_EQ(mem.open("db", HostOpen::read, b), 0);
  mem.process = 2;
  ASSERT_EQ(mem.open("db", HostOpen::read, c), 0);
  std::int64_t holder = -1;
  EXPECT_EQ(mem.lock(a, true, holder), 0);
  EXPECT_EQ(mem.lock(b, false, holder), 0);  // the same program
  EXPECT_EQ(mem.lock(c, false, holder), kHostLocked);
  EXPECT_EQ(holder, 1);
  HostFileStatus sa, sc;
  ASSERT_EQ(mem.handleStatus(a, sa), 0);
  ASSERT_EQ(mem.handleStatus(c, sc), 0);
  EXPECT_TRUE(sa.sameFile(sc));
  mem.close(a);
  EXPECT_EQ(mem.lock(c, false, holder), 0);  // b's shared lock lets another reader in
  EXPECT_EQ(mem.lock(c, true, holder), kHostLocked);
}

}  // namespace
}  // namespace wolbrin
