#include "platform/host_write_back.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace wolbrin {
namespace {

using Call = std::tuple<int, std::uint64_t, std::uint64_t>;
std::mutex gMutex;
std::vector<Call> gCalls;
std::atomic<bool> gHold{false};  // a start waits while set
std::atomic<bool> gEntered{false};

void record(int handle, std::uint64_t offset, std::uint64_t count) {
  gEntered = true;
  while (gHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a settle must wait for this
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.emplace_back(handle, offset, count);
}

std::vector<Call> calls() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}

TEST(HostWriteBack, SettlingWaitsForTheHandlesRangesAndJoinsThoseThatFollowEachOther) {
  gCalls.clear();
  HostWriteBack writeBack(record);
  gHold = true;
  gEntered = false;
  writeBack.start(3, 0, 100);  // taken by the thread, which then waits
  writeBack.start(4, 0, 0);    // nothing to start: not queued
  while (!gEntered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  writeBack.start(3, 100, 50);
  writeBack.start(3, 150, 50);  // joins the one before
  writeBack.start(4, 0, 10);
  writeBack.start(3, 500, 10);  // not behind the last one waiting
  gHold = false;
  writeBack.settle(3);
  const std::vector<Call> got = calls();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], Call(3, 0, 100));
  EXPECT_EQ(got[1], Call(3, 100, 100));
  EXPECT_EQ(got[2], Call(4, 0, 10));
  EXPECT_EQ(got[3], Call(3, 500, 10));
}

TEST(HostWriteBack, EndingStartsWhatIsQueued) {
  gCalls.clear();
  {
    HostWriteBack writeBack(record);
    for (std::uint64_t i = 0; i < 5; ++i) writeBack.start(7, i * 1000, 10);
  }
  EXPECT_EQ(calls().size(), 5u);
  HostWriteBack unused(record);
  unused.settle(7);  // no thread yet: returns at once
}

}  // namespace
}  // namespace wolbrin
