// What the fuzz targets share: a reader that takes values off the input, and
// the engine over a file system in memory whose files cannot grow past a few
// megabytes, whatever a damaged header asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine.h"
#include "db/storage/file_system.h"
#include "platform/host_file_doubles.h"

namespace wolbrin::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  std::uint8_t u8() { return p_ == end_ ? 0 : *p_++; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
  std::vector<std::uint8_t> bytes(std::size_t n) {
    n = std::min(n, left());
    std::vector<std::uint8_t> out(p_, p_ + n);
    p_ += n;
    return out;
  }
  std::string text(std::size_t n) {
    std::vector<std::uint8_t> b = bytes(n);
    return std::string(b.begin(), b.end());
  }
  std::vector<std::uint8_t> rest() { return bytes(left()); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Stops the run with a message: libFuzzer keeps the input that did it.
[[noreturn]] inline void broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz oracle: %s %s\n", what, detail.c_str());
  std::abort();
}

// The engine, started once, over a fresh memory file system per run.
class EngineInMemory {
 public:
  static constexpr std::uint64_t kFileLimit = std::uint64_t{4} << 20;
  EngineInMemory() {
    static const bool started = [] {
      initEngine(0x40004E20);
      return true;
    }();
    (void)started;
    mem.maxFileSize = kFileLimit;
    setHostFileSystem(&mem);
  }
  ~EngineInMemory() {
    closeAllAtProgramEnd();
    setHostFileSystem(nullptr);
  }
  MemoryHostFileSystem mem;
};

}  // namespace wolbrin::fuzz
