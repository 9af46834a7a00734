// A read-only view of the first bytes of an open file, for readers that jump
// about a large file and would otherwise pay a system call per record.
//
// The view follows the file: bytes written through any handle show in it at
// once. A page that cannot be read (a disk error, or a file cut shorter by
// another program) would stop the process with SIGBUS; copy() catches that
// signal on its own thread and returns the read error instead, so a mapped
// read fails the way a plain read does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace wolbrin {

class HostReadMap {
 public:
  ~HostReadMap();
  HostReadMap(const HostReadMap&) = delete;
  HostReadMap& operator=(const HostReadMap&) = delete;

  // The first `size` bytes of the file of handle; nullptr when the host
  // cannot map it (the caller then reads as before).
  static std::unique_ptr<HostReadMap> open(int handle, std::uint64_t size);
  std::uint64_t size() const { return size_; }
  // Copies [offset, offset + count), which must lie within size(): 0, or the
  // host error of a failed read.
  int copy(std::uint64_t offset, void* out, std::size_t count) const;

 private:
  HostReadMap(const std::uint8_t* base, std::uint64_t size) : base_(base), size_(size) {}
  const std::uint8_t* base_;
  std::uint64_t size_;
};

}  // namespace wolbrin
