/*
 * A queue served by one worker thread. Callers add ranges and wake the worker through work_; it
 * runs start_ on them in order and reports each end through done_, on which settle waits. The
 * mutex guards queue_, busy_ and stop_.
 */
#include "platform/host_write_back.h"

#include <algorithm>

namespace wolbrin {

HostWriteBack::~HostWriteBack() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void HostWriteBack::start(int handle, std::uint64_t offset, std::uint64_t count) {
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    // A range that follows the last one waiting joins it.
    if (!queue_.empty() && queue_.back().handle == handle &&
        queue_.back().offset + queue_.back().count == offset) {
      // With {h, 0, 4096} waiting, start(h, 4096, 4096) leaves the single range {h, 0, 8192}.
      queue_.back().count += count;
    } else {
      queue_.push_back({handle, offset, count});
    }
  }
  work_.notify_one();
}

// The caller must hold mutex_.
bool HostWriteBack::holds(int handle) const {
  return busy_ == handle || std::any_of(queue_.begin(), queue_.end(),
                                        [&](const Range& r) { return r.handle == handle; });
}

void HostWriteBack::settle(int handle) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return !holds(handle); });
}

void HostWriteBack::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    // An empty queue here means stop_ is set, so queued ranges are finished before the thread
    // ends.
    if (queue_.empty()) return;
    const Range r = queue_.front();
    queue_.pop_front();
    busy_ = r.handle;
    // Unlocked during the call so that others can queue meanwhile; busy_ keeps settle waiting for
    // the range already popped.
    lock.unlock();
    start_(r.handle, r.offset, r.count);
    lock.lock();
    busy_ = -1;
    done_.notify_all();
  }
}

}  // namespace wolbrin
