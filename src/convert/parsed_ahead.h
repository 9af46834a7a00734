// Parsing on a second thread for the imports of a bulk run: one thread reads
// and parses the text file into batches of lines, the converter's thread
// stores them, one at a time and in the order of the lines. The text file is
// only touched by the parsing thread while it runs (its errors included), the
// database, the face and the outcome only by the storing thread, so a run
// gives the same results as one that reads and stores in turn.
//
// A batch is handed over whole and comes back empty to be filled again, so
// that its buffers are allocated once. It offers clear(), full(), size(),
// keep(bytesRead) (the line the reading function staged counts, with the
// bytes of the text file read after it), line(i), what the storing thread
// gets of line i, and bytesRead(i).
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

template <typename Batch>
class ParsedAhead {
 public:
  ParsedAhead() = default;
  ParsedAhead(const ParsedAhead&) = delete;
  ParsedAhead& operator=(const ParsedAhead&) = delete;
  ~ParsedAhead() { stop(); }

  // readLine(TextFile&, Batch&) stages one line and skips the rest of it;
  // makeBatch() gives an empty batch.
  template <typename ReadLine, typename MakeBatch>
  void start(TextFile& text, ReadLine readLine, MakeBatch makeBatch) {
    for (std::size_t i = 0; i < kBatches; ++i) free_.push_back(makeBatch());
    worker_ = std::thread([this, &text, readLine] { parse(text, readLine); });
  }
  // Moves to the next line, false at the end of the text or at a read error;
  // batch().line(at()) is valid until the next call.
  bool next() {
    if (current_ && at_ < current_->size()) {
      ++at_;
      return true;
    }
    std::unique_lock lock(mutex_);
    if (current_) {
      free_.push_back(std::move(current_));
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !full_.empty() || finished_; });
    if (full_.empty()) return false;
    current_ = std::move(full_.front());
    full_.pop_front();
    at_ = 0;
    lock.unlock();
    return next();
  }
  const Batch& batch() const { return *current_; }
  std::size_t at() const { return at_ - 1; }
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
  static constexpr std::size_t kBatches = 8;  // the bound of the queue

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
      batch->clear();
      int e = 0;
      while (!batch->full()) {
        // A stop request ends the text here: the run stops at this batch.
        if (text.stopRequested() || text.atEndOfFile()) {
          e = text.ioResult();
          end = true;
          break;
        }
        readLine(text, *batch);
        if ((e = text.ioResult()) != 0) {
          end = true;
          break;
        }
        batch->keep(text.bytesRead());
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

// A batch of whole work records, for lines that parse into one each.
template <typename Record>
class RecordBatch {
 public:
  void clear() { count_ = 0; }
  bool full() const { return count_ == kLines; }
  std::size_t size() const { return count_; }
  Record& staged() { return lines_[count_].record; }
  void keep(std::uint64_t bytesRead) { lines_[count_++].bytesRead = bytesRead; }
  const Record& line(std::size_t i) const { return lines_[i].record; }
  std::uint64_t bytesRead(std::size_t i) const { return lines_[i].bytesRead; }

 private:
  static constexpr std::size_t kLines = 64;  // lines handed over at once
  struct Line {
    Record record;
    std::uint64_t bytesRead = 0;  // of the text file after this line
  };
  std::vector<Line> lines_ = std::vector<Line>(kLines);
  std::size_t count_ = 0;
};

// The lines of a run as the parsing thread hands them over.
template <typename Batch, typename ReadLine, typename MakeBatch>
class AheadLines {
 public:
  AheadLines(ReadLine& readLine, MakeBatch& makeBatch)
      : readLine_(readLine), makeBatch_(makeBatch) {}
  void start(TextFile& text) { ahead_.start(text, readLine_, makeBatch_); }
  // Waits for the next line; false at the end of the text or a read error.
  bool more() { return ahead_.next(); }
  bool take() { return true; }
  decltype(auto) line() const { return ahead_.batch().line(ahead_.at()); }
  std::uint64_t bytesRead() const { return ahead_.batch().bytesRead(ahead_.at()); }
  // A read error behind the line the run stopped at was never the run's.
  int error(bool wholeText) { return wholeText ? ahead_.error() : 0; }
  void stop() { ahead_.stop(); }

 private:
  ReadLine& readLine_;
  MakeBatch& makeBatch_;
  ParsedAhead<Batch> ahead_;
};

// runImportInto with the lines parsed on a second thread into batches:
// readLine(TextFile&, Batch&) and makeBatch() as above, storeLine(
// target.handle(), batch line, ConversionOutcome&) stores one.
template <typename Batch, typename Target, typename ReadLine, typename MakeBatch,
          typename StoreLine>
ConversionOutcome runImportAheadInto(ConversionContext& c, const ImportKind& k,
                                     std::string_view sourceName, Target& target,
                                     ReadLine readLine, MakeBatch makeBatch,
                                     StoreLine&& storeLine) {
  AheadLines<Batch, ReadLine, MakeBatch> lines(readLine, makeBatch);
  return runImportLines(c, k, sourceName, target, lines, [&](DatabaseHandle db, ConversionOutcome& o) {
    storeLine(db, lines.line(), o);
  });
}

// runImport with the lines parsed on a second thread: readLine(TextFile&,
// Record&) reads one line's fields and skips the rest, storeLine(
// DatabaseHandle, const Record&, ConversionOutcome&) stores one.
template <typename Record, typename ReadLine, typename StoreLine>
ConversionOutcome runImportParsedAhead(ConversionContext& c, const ImportKind& k,
                                       std::string_view sourceName,
                                       std::string_view targetBaseName, ReadLine readLine,
                                       StoreLine&& storeLine) {
  DatabaseTarget target(k, targetBaseName);
  ConversionOutcome out = runImportAheadInto<RecordBatch<Record>>(
      c, k, sourceName, target,
      [readLine](TextFile& text, RecordBatch<Record>& batch) {
        readLine(text, batch.staged());
      },
      [] { return std::make_unique<RecordBatch<Record>>(); }, storeLine);
  noteImportEnd(c, target, out);
  return out;
}

}  // namespace wolbrin
