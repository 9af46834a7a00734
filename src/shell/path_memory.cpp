/*
 * Turns the remembered paths and file names into one fixed-size byte image and back, and moves
 * that image to and from a file on the host. Reading puts up with a short or missing file, while
 * writing reports its error.
 */
#include "shell/path_memory.h"

#include <algorithm>
#include <cstring>

#include "platform/host_error.h"
#include "platform/host_file.h"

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
      // A file cut at 100 bytes fills the first field with 81 and copies 19 into the second; the
      // fields after it are left alone.
      std::memcpy(t.image.data(), image + offset, n);
      // The clamp keeps a damaged length byte from claiming more text than the field has room for.
      if (t.image[0] > PathText::capacity) t.image[0] = PathText::capacity;
      offset += kFieldSize;
    }
  }
}

int fileErrorNumber(int hostErrno) { return hostErrorCode(hostErrno, HostOperation::write); }

void readPathMemory(PathMemory& memory, const std::string& hostFile) {
  HostFile file;
  if (file.open(hostFile, HostOpen::read) != 0) return;
  std::array<std::uint8_t, PathMemory::kFileSize> image{};
  std::size_t got = 0;
  file.read(image.data(), image.size(), got);  // a failed read keeps what came before
  memory.fromImage(image.data(), got);
}

int writePathMemory(const PathMemory& memory, const std::string& hostFile) {
  HostFile file;
  if (int e = file.open(hostFile, HostOpen::create)) return e;
  std::array<std::uint8_t, PathMemory::kFileSize> image{};
  memory.toImage(image);
  const int error = file.write(image.data(), image.size());
  // Closed even after a failed write; the write error is then the one returned.
  const int closed = file.close();
  return error ? error : closed;
}

}  // namespace wolbrin
