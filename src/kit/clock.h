// The kit's time source. The program uses the real clock; tests use the fake
// one, whose pauses pass at once and only move its time on.
#pragma once

#include <cstdint>

namespace wolbrin::kit {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t nowMs() = 0;       // milliseconds since some fixed point
  virtual void sleepMs(unsigned ms) = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t nowMs() override;
  void sleepMs(unsigned ms) override;
};

class FakeClock final : public Clock {
 public:
  std::uint64_t nowMs() override { return now_; }
  void sleepMs(unsigned ms) override {
    now_ += ms;
    slept_ += ms;
  }
  void advance(std::uint64_t ms) { now_ += ms; }
  std::uint64_t totalSlept() const { return slept_; }

 private:
  std::uint64_t now_ = 0;
  std::uint64_t slept_ = 0;
};

}  // namespace wolbrin::kit
