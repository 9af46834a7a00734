// Parsing on a second thread for the fixed-width imports: one thread reads
// and parses the text file into work records, the converter's thread stores
// them, one at a time and in the order of the lines. The text file is only
// touched by the parsing thread while it runs (its errors included), the
// database, the face and the outcome only by the storing thread, so a run
// gives the same results as one that reads and stores in turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/import_run.h"

namespace wolbrin {

template <typename Record>
class ParsedAhead {
 public:
  struct Line {
    Record record;
    std::uint64_t bytesRead = 0;  // of the text file after this line
  };

  ParsedAhead() = default;
  ParsedAhead(const ParsedAhead&) = delete;
  ParsedAhead& operator=(const ParsedAhead&) = delete;
  ~ParsedAhead() { stop(); }

  // readLine(TextFile&, Record&) reads one line's fields and skips the rest.
  template <typename ReadLine>
  void start(TextFile& text, ReadLine readLine) {
    for (std::size_t i = 0; i < kBatches; ++i) free_.push_back(std::make_unique<Batch>());
    worker_ = std::thread([this, &text, readLine] { parse(text, readLine); });
  }
  // The next line, nullptr at the end of the text or at a read error; valid
  // until the next call.
  const Line* next() {
    if (current_ && at_ < current_->count) return &current_->lines[at_++];
    std::unique_lock lock(mutex_);
    if (current_) {
      free_.push_back(std::move(current_));
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !full_.empty() || finished_; });
    if (full_.empty()) return nullptr;
    current_ = std::move(full_.front());
    full_.pop_front();
    at_ = 0;
    lock.unlock();
    return next();
  }
  // The text-file error that ended the parsing, 0 at the end of the text.
  int error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  // Ends the parsing early and waits for the thread.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
  }

 private:
  static constexpr std::size_t kBatchLines = 64;  // lines handed over at once
  static constexpr std::size_t kBatches = 8;      // the bound of the queue
  struct Batch {
    std::vector<Line> lines = std::vector<Line>(kBatchLines);
    std::size_t count = 0;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> free_, full_;
  std::unique_ptr<Batch> current_;
  std::size_t at_ = 0;
  bool finished_ = false, stopping_ = false;
  int error_ = 0;
  std::thread worker_;

  template <typename ReadLine>
  void parse(TextFile& text, ReadLine& readLine) {
    for (bool end = false; !end;) {
      std::unique_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || stopping_; });
        if (stopping_) break;
        batch = std::move(free_.front());
        free_.pop_front();
      }
      batch->count = 0;
      int e = 0;
      while (batch->count < kBatchLines) {
        // A stop request ends the text here: the run stops at this batch.
        if (text.stopRequested() || text.atEndOfFile()) {
          e = text.ioResult();
          end = true;
          break;
        }
        Line& l = batch->lines[batch->count];
        readLine(text, l.record);
        if ((e = text.ioResult()) != 0) {
          end = true;
          break;
        }
        l.bytesRead = text.bytesRead();
        ++batch->count;
      }
      std::lock_guard lock(mutex_);
      full_.push_back(std::move(batch));
      error_ = e;
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
};

// The lines of a run as the parsing thread hands them over.
template <typename Record, typename ReadLine>
class AheadLines {
 public:
  explicit AheadLines(ReadLine& readLine) : readLine_(readLine) {}
  void start(TextFile& text) { ahead_.start(text, readLine_); }
  // Waits for the next line; false at the end of the text or a read error.
  bool more() {
    line_ = ahead_.next();
    return line_ != nullptr;
  }
  bool take() { return true; }
  const Record& record() const { return line_->record; }
  std::uint64_t bytesRead() const { return line_->bytesRead; }
  // A read error behind the line the run stopped at was never the run's.
  int error(bool wholeText) { return wholeText ? ahead_.error() : 0; }
  void stop() { ahead_.stop(); }

 private:
  ReadLine& readLine_;
  ParsedAhead<Record> ahead_;
  const typename ParsedAhead<Record>::Line* line_ = nullptr;
};

// runImport with the lines parsed on a second thread: readLine(TextFile&,
// Record&) as above, storeLine(DatabaseHandle, const Record&,
// ConversionOutcome&) stores one.
template <typename Record, typename ReadLine, typename StoreLine>
ConversionOutcome runImportParsedAhead(ConversionContext& c, const ImportKind& k,
                                       std::string_view sourceName,
                                       std::string_view targetBaseName, ReadLine readLine,
                                       StoreLine&& storeLine) {
  DatabaseTarget target(k, targetBaseName);
  AheadLines<Record, ReadLine> lines(readLine);
  ConversionOutcome out = runImportLines(
      c, k, sourceName, target, lines,
      [&](DatabaseHandle db, ConversionOutcome& o) { storeLine(db, lines.record(), o); });
  noteImportEnd(c, target, out);
  return out;
}

}  // namespace wolbrin
