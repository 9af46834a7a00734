/*
 * Backs the real clock with steady_clock, so intervals between nowMs values are unaffected when
 * the system time is changed.
 */
#include "kit/clock.h"

#include <chrono>
#include <thread>

namespace wolbrin::kit {

std::uint64_t SystemClock::nowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::sleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace wolbrin::kit
