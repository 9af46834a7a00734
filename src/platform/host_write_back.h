// Starts the host's write-back of file ranges on a thread of its own: the
// kernel's work of sending a range of dirty pages to the disk then runs
// beside the writes that follow, instead of in front of them.
//
// Only a hint to the host: what reaches the disk, and when, is told by the
// file's sync alone. A handle's hints are settled before it is synced or
// closed, so that no hint outlives its file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace wolbrin {

class HostWriteBack {
 public:
  using Start = void (*)(int handle, std::uint64_t offset, std::uint64_t count);
  explicit HostWriteBack(Start start) : start_(start) {}
  ~HostWriteBack();  // starts what is queued, then ends the thread
  HostWriteBack(const HostWriteBack&) = delete;
  HostWriteBack& operator=(const HostWriteBack&) = delete;

  // Queues the range; the thread is made at the first one.
  void start(int handle, std::uint64_t offset, std::uint64_t count);
  // Returns once no range of handle is queued or being started.
  void settle(int handle);

 private:
  struct Range {
    int handle;
    std::uint64_t offset, count;
  };
  void run();
  bool holds(int handle) const;

  Start start_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Range> queue_;
  int busy_ = -1;  // the handle whose range the thread is starting
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace wolbrin
