#include "platform/host_read_map.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host_error.h"
#include "platform/host_file.h"
#include "platform/host_file_doubles.h"

namespace wolbrin {
namespace {

class MappedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/read-map-XXXXXX";
    fd_ = ::mkstemp(name);
    ASSERT_GE(fd_, 0);
    path_ = name;
    bytes_.resize(3 * 4096 + 100);
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>(i * 7 + 3);
    ASSERT_EQ(::pwrite(fd_, bytes_.data(), bytes_.size(), 0), static_cast<ssize_t>(bytes_.size()));
  }
  void TearDown() override {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd_ = -1;
  std::string path_;
  std::string bytes_;
};

TEST_F(MappedFile, CopiesWhatTheFileHoldsAndFollowsLaterWrites) {
  auto map = HostReadMap::open(fd_, bytes_.size());
  ASSERT_NE(map, nullptr);
  std::string out(5000, '\0');
  ASSERT_EQ(map->copy(4000, out.data(), out.size()), 0);
  EXPECT_EQ(out, bytes_.substr(4000, 5000));
  // A write through another handle shows at once.
  ASSERT_EQ(::pwrite(fd_, "xyz", 3, 8190), 3);
  std::string again(3, '\0');
  ASSERT_EQ(map->copy(8190, again.data(), 3), 0);
  EXPECT_EQ(again, "xyz");
}

TEST_F(MappedFile, APageGoneFromTheFileIsAReadErrorNotASignal) {
  auto map = HostReadMap::open(fd_, bytes_.size());
  ASSERT_NE(map, nullptr);
  // Another program cuts the file: the pages behind the new end are gone.
  ASSERT_EQ(::ftruncate(fd_, 4096), 0);
  std::string out(200, '\0');
  EXPECT_EQ(map->copy(2 * 4096 + 10, out.data(), out.size()),
            hostErrorCode(EIO, HostOperation::read));
  // The same thread goes on reading what is still there, and fails again
  // where nothing is (the signal is not left blocked).
  ASSERT_EQ(map->copy(10, out.data(), 100), 0);
  EXPECT_EQ(out.substr(0, 100), bytes_.substr(10, 100));
  EXPECT_NE(map->copy(3 * 4096, out.data(), 50), 0);
}

void otherHandler(int) {}

TEST_F(MappedFile, AHandlerSetAfterwardsDoesNotTakeTheGuardsPlace) {
  auto first = HostReadMap::open(fd_, bytes_.size());
  ASSERT_NE(first, nullptr);
  // As the crash report does when the full-screen program starts later.
  struct sigaction other {}, before {};
  other.sa_handler = otherHandler;
  sigemptyset(&other.sa_mask);
  ASSERT_EQ(::sigaction(SIGBUS, &other, &before), 0);
  auto map = HostReadMap::open(fd_, bytes_.size());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(::ftruncate(fd_, 4096), 0);
  std::string out(10, '\0');
  EXPECT_NE(map->copy(2 * 4096, out.data(), out.size()), 0);
  ::sigaction(SIGBUS, &before, nullptr);
}

TEST(HostReadMap, OnlyTheHostsOwnFilesAreMapped) {
  EXPECT_EQ(HostReadMap::open(-1, 4096), nullptr);
  char name[] = "/tmp/read-map-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  EXPECT_EQ(HostReadMap::open(fd, 0), nullptr);
  EXPECT_NE(posixHostFileSystem().mapForReading(fd, 3), nullptr);
  // A double's reads must all pass through read(), where it counts and fails them.
  MemoryHostFileSystem mem;
  FaultHostFileSystem faults(posixHostFileSystem());
  EXPECT_EQ(mem.mapForReading(fd, 3), nullptr);
  EXPECT_EQ(faults.mapForReading(fd, 3), nullptr);
  ::close(fd);
  ::unlink(name);
}

}  // namespace
}  // namespace wolbrin
