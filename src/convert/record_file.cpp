#include "convert/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_error.h"

namespace wolbrin {
namespace {
constexpr std::size_t kBufferRecords = 780;  // about 64 KiB of entry records
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RecordFile::openForReading(const std::string& hostName) {
  name_ = hostName;
  fd_ = ::open(hostName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return hostErrorCode(errno, HostOperation::open, hostName);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? 5 : hostErrorCode(errno, HostOperation::open, hostName);
    ::close(fd_);
    fd_ = -1;
    return err;
  }
  count_ = static_cast<std::uint64_t>(st.st_size) / recordSize_;
  next_ = 0;
  buffer_.assign(recordSize_ * kBufferRecords, 0);
  used_ = filled_ = 0;
  return 0;
}

int RecordFile::create(const std::string& hostName) {
  name_ = hostName;
  fd_ = ::open(hostName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return hostErrorCode(errno, HostOperation::open, hostName);
  buffer_.assign(recordSize_ * kBufferRecords, 0);
  used_ = 0;
  writing_ = true;
  return 0;
}

int RecordFile::openForAppending(const std::string& hostName) {
  name_ = hostName;
  fd_ = ::open(hostName.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return hostErrorCode(errno, HostOperation::open, hostName);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return hostErrorCode(errno, HostOperation::open, hostName);
  off_t end = static_cast<off_t>(static_cast<std::uint64_t>(st.st_size) / recordSize_ * recordSize_);
  if (::lseek(fd_, end, SEEK_SET) < 0) return hostErrorCode(errno, HostOperation::write, hostName);
  buffer_.assign(recordSize_ * kBufferRecords, 0);
  used_ = 0;
  writing_ = true;
  return 0;
}

bool RecordFile::read(std::uint8_t* record, int& err) {
  err = 0;
  if (next_ >= count_) return false;
  if (used_ + recordSize_ > filled_) {
    // Refill with whole records only; the tail of a partial record is never read.
    std::uint64_t left = count_ - next_;
    std::size_t want = static_cast<std::size_t>(
        (left < kBufferRecords ? left : kBufferRecords) * recordSize_);
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::read(fd_, buffer_.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = hostErrorCode(errno, HostOperation::read, name_);
        return false;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got < recordSize_) {
      err = 100;  // the file shrank under us
      return false;
    }
    used_ = 0;
    filled_ = got / recordSize_ * recordSize_;
  }
  std::memcpy(record, buffer_.data() + used_, recordSize_);
  used_ += recordSize_;
  ++next_;
  return true;
}

int RecordFile::write(const std::uint8_t* record) {
  if (fd_ < 0) return 103;
  if (used_ + recordSize_ > buffer_.size())
    if (int e = flush()) return e;
  std::memcpy(buffer_.data() + used_, record, recordSize_);
  used_ += recordSize_;
  return 0;
}

int RecordFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hostErrorCode(errno, HostOperation::write, name_);
    if (n == 0) return 101;
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return 0;
}

int RecordFile::close() {
  if (fd_ < 0) return 0;
  int err = 0;
  if (writing_ && used_ > 0) err = flush();  // written records wait in the buffer
  if (::close(fd_) != 0 && err == 0) err = hostErrorCode(errno, HostOperation::close, name_);
  fd_ = -1;
  writing_ = false;
  used_ = filled_ = 0;
  return err;
}

}  // namespace wolbrin
