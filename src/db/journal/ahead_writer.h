// Writes a bulk run's new records behind the data file's committed end on a
// thread of its own, in the order they were handed over, while the run goes
// on parsing and storing. Those bytes belong to no committed file until the
// next commit, which drains the writer before it writes anything else, so a
// crash or a failure in between loses nothing that was committed.
//
// The first failure stops the writing: the pieces after it are dropped, and
// the failure waits for the next drain.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host_error.h"

namespace wolbrin {

class AheadWriter {
 public:
  // A write of the file layer: 0 or a host error, put the bytes accepted.
  using Write = std::function<int(std::uint64_t offset, const std::uint8_t* bytes,
                                  std::size_t count, std::size_t& put)>;
  struct Outcome {
    int error = 0;
    std::size_t put = 0;
    std::size_t count = 0;
    bool ok() const { return error == 0 && put == count; }
    // The failure as a host error, a short write as a failed one.
    int hostError() const { return error != 0 ? error : (ok() ? 0 : kHostWriteError); }
  };

  // At most `waiting` pieces wait at a time; add() blocks beyond that, which
  // bounds the memory the writer holds.
  explicit AheadWriter(Write write, std::size_t waiting = 4);
  ~AheadWriter();  // writes what was handed over, then ends the thread
  AheadWriter(const AheadWriter&) = delete;
  AheadWriter& operator=(const AheadWriter&) = delete;

  void add(std::uint64_t offset, std::vector<std::uint8_t> bytes);
  // Waits until every piece handed over is written or dropped, and tells
  // the first failure since the last drain.
  Outcome drain();
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  void run();

  Write write_;
  std::size_t waiting_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> queue_;
  bool busy_ = false;  // the thread is writing a piece it took off the queue
  bool stop_ = false;
  Outcome failure_;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace wolbrin
