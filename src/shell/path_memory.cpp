#include "shell/path_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host_error.h"

namespace wolbrin {

void PathMemory::toImage(std::array<std::uint8_t, kFileSize>& out) const {
  std::uint8_t* p = out.data();
  for (const auto* slots : {&paths, &fileNames}) {
    for (const PathText& t : *slots) {
      std::memcpy(p, t.image.data(), kFieldSize);
      p += kFieldSize;
    }
  }
}

void PathMemory::fromImage(const std::uint8_t* image, std::size_t size) {
  std::size_t offset = 0;
  for (auto* slots : {&paths, &fileNames}) {
    for (PathText& t : *slots) {
      if (offset >= size) return;
      std::size_t n = std::min(kFieldSize, size - offset);
      std::memcpy(t.image.data(), image + offset, n);
      if (t.image[0] > PathText::capacity) t.image[0] = PathText::capacity;
      offset += kFieldSize;
    }
  }
}

int fileErrorNumber(int hostErrno) { return hostErrorCode(hostErrno, HostOperation::write); }

void readPathMemory(PathMemory& memory, const std::string& hostFile) {
  int fd = ::open(hostFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::array<std::uint8_t, PathMemory::kFileSize> image{};
  std::size_t got = 0;
  while (got < image.size()) {
    ssize_t n = ::read(fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  memory.fromImage(image.data(), got);
}

int writePathMemory(const PathMemory& memory, const std::string& hostFile) {
  // A missing directory part reports 3, as the old system did for a path.
  int fd = ::open(hostFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENOENT ? 3 : fileErrorNumber(errno);
  std::array<std::uint8_t, PathMemory::kFileSize> image{};
  memory.toImage(image);
  std::size_t put = 0;
  int error = 0;
  while (put < image.size()) {
    ssize_t n = ::write(fd, image.data() + put, image.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = fileErrorNumber(errno);
      break;
    }
    if (n == 0) {
      error = 101;
      break;
    }
    put += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = fileErrorNumber(errno);
  return error;
}

}  // namespace wolbrin
