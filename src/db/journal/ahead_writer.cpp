/*
 * A bounded queue passes pieces to one thread, which writes them with the mutex released, so
 * callers can queue more meanwhile.
 */
#include "db/journal/ahead_writer.h"

namespace wolbrin {

// Zero becomes 1, since add() could never find a queue shorter than 0. thread_ is declared last,
// so run() starts with the other members built.
AheadWriter::AheadWriter(Write write, std::size_t waiting)
    : write_(std::move(write)), waiting_(waiting == 0 ? 1 : waiting), thread_([this] { run(); }) {}

AheadWriter::~AheadWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void AheadWriter::add(std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return queue_.size() < waiting_; });
  if (failed_.load(std::memory_order_relaxed)) return;  // dropped: the failure is told at the drain
  queue_.emplace_back(offset, std::move(bytes));
  lock.unlock();
  work_.notify_one();
}

AheadWriter::Outcome AheadWriter::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return queue_.empty() && !busy_; });
  Outcome told = failure_;
  failure_ = Outcome{};
  failed_.store(false, std::memory_order_relaxed);
  return told;
}

void AheadWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped, and everything handed over is written
    auto [offset, bytes] = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop; otherwise drain() could see an empty queue while this
    // piece is still unwritten.
    busy_ = true;
    // After a failure, pieces are still taken off, unwritten, so waiters in add() and drain()
    // wake.
    const bool skip = failed_.load(std::memory_order_relaxed);
    lock.unlock();
    Outcome out{0, 0, bytes.size()};
    if (!skip) out.error = write_(offset, bytes.data(), bytes.size(), out.put);
    lock.lock();
    busy_ = false;
    if (!skip && !out.ok()) {
      failure_ = out;
      failed_.store(true, std::memory_order_relaxed);
    }
    room_.notify_all();
  }
}

}  // namespace wolbrin
